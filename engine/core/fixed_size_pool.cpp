/*
 * Hands out memory blocks of up to 512 KiB cut from 2 MiB mappings, and takes them back. A request
 * is rounded up to a class; Allocate pops that class's free list or moves next_ towards end_, and
 * Free pushes the block back or makes it the new range to carve. Lists, range and counts are
 * shared state: the helpers that change them take no lock, so Allocate and Free hold lock_ around
 * them. Freeing the last live block returns the mappings together, and the pool starts afresh.
 */
#include "engine/core/fixed_size_pool.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <thread>

#include "platform/rtl/large_blocks.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TABULON_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TABULON_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TABULON_POOL_POISON(p, n) ((void)(p), (void)(n))
#define TABULON_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tabulon {

// ---- TSmallBlockPool

TSmallBlockPool::~TSmallBlockPool() {
  if (live_ == 0) ReleaseAll();
}

void TSmallBlockPool::ReleaseAll() noexcept {
  while (blocks_ != nullptr) {
    void* block = blocks_;
    // The link lives inside the mapping, so it must be read before the block is unmapped.
    blocks_ = *static_cast<void**>(block);
    TABULON_POOL_UNPOISON(block, TFixedSizePool::kBlockSize);
    rtl::UnmapAligned(block, TFixedSizePool::kBlockSize, TFixedSizePool::kBlockSize);
  }
  // The free lists and the carving range point into the mappings just returned, so none of them
  // may survive.
  for (void*& head : free_) head = nullptr;
  next_ = end_ = nullptr;
  blockCount_ = 0;
}

// Size 40 gives class 2 and 48 bytes. Size 5000 has shift 13 and above 3; it fits in 6144, three
// quarters of 8192, so medium is 5 and the block has 6144 bytes.
std::size_t TSmallBlockPool::ClassOf(std::size_t size, std::size_t& bytes) {
  if (size <= kMaxSize) {
    const std::size_t cls = (size - 1) / kGranule;
    bytes = (cls + 1) * kGranule;
    return cls;
  }
  // size lies in (2^(shift-1), 2^shift]: the class of three quarters of 2^shift when that holds it.
  const int shift = std::bit_width(size - 1);
  const int above = shift - std::bit_width(kMinMediumSize - 1);
  std::size_t medium = 0;
  // Sizes 513 to 1024 leave above at 0 and share the first medium class.
  if (above > 0)
    medium = 2 * static_cast<std::size_t>(above) - ((size <= (std::size_t{3} << (shift - 2))) ? 1 : 0);
  bytes = MediumBytes(medium);
  return kSmallClasses + medium;
}

// Each piece has exactly the size of a class, so a later Allocate can use all of it. A rest of
// 5008 bytes becomes 4096, then 512, then 400. The range only moves in multiples of 16, so nothing
// is left over.
void TSmallBlockPool::KeepRest() noexcept {
  while (static_cast<std::size_t>(end_ - next_) >= kGranule) {
    const auto rest = static_cast<std::size_t>(end_ - next_);
    std::size_t bytes = std::min(rest, kMaxSize) / kGranule * kGranule;
    if (rest >= kMinMediumSize) {
      const std::size_t room = std::min(rest, kMaxMediumSize);
      bytes = std::bit_floor(room);
      if (bytes < kMaxMediumSize && room >= bytes / 2 * 3) bytes = bytes / 2 * 3;
    }
    const std::size_t cls = ClassOf(bytes, bytes);
    void* p = next_;
    next_ += bytes;
    // Only the link is written: the rest stays poisoned until the block is handed out.
    TABULON_POOL_UNPOISON(p, sizeof(void*));
    *static_cast<void**>(p) = free_[cls];
    free_[cls] = p;
  }
}

bool TSmallBlockPool::CarveFromFreed(std::size_t bytes) noexcept {
  // Goes from the largest class down, so the first class too small for the request ends the
  // search. The old range is overwritten here, hence KeepRest must have run before.
  for (std::size_t medium = kMediumClasses; medium-- > 0;) {
    const std::size_t have = MediumBytes(medium);
    if (have < bytes) return false;
    void* p = free_[kSmallClasses + medium];
    if (p == nullptr) continue;
    TABULON_POOL_UNPOISON(p, sizeof(void*));
    free_[kSmallClasses + medium] = *static_cast<void**>(p);
    TABULON_POOL_POISON(p, sizeof(void*));
    next_ = static_cast<char*>(p);
    end_ = next_ + have;
    return true;
  }
  return false;
}

bool TSmallBlockPool::CarveFromFreedNow(void* p, std::size_t bytes) noexcept {
  // Refusing a block no larger than the present range keeps the bigger one for carving; the caller
  // then puts p on its free list.
  if (bytes < kMinMediumSize || bytes <= static_cast<std::size_t>(end_ - next_)) return false;
  KeepRest();
  TABULON_POOL_POISON(p, bytes);
  next_ = static_cast<char*>(p);
  end_ = next_ + bytes;
  return true;
}

void* TSmallBlockPool::Allocate(std::size_t size) {
  // Freed blocks are reused first; otherwise carved from the current 2 MiB block, which is
  // replaced when it has no room.
  const auto slowly = [](TSmallBlockPool & pool, std::size_t n) __attribute__((noinline))->void* {
    // Tested before ClassOf, whose arithmetic holds only for sizes from 1 to kMaxMediumSize.
    if (n == 0 || n > kMaxMediumSize) throw std::bad_alloc();
    std::size_t bytes = 0;
    const std::size_t cls = ClassOf(n, bytes);
    std::lock_guard<TPoolLock> guard(pool.lock_);
    // The fast path may have dropped the lock on its way here, so another thread may have changed
    // the lists and the range: both are looked at again.
    void* p = pool.free_[cls];
    if (p != nullptr) {
      TABULON_POOL_UNPOISON(p, bytes);
      pool.free_[cls] = *static_cast<void**>(p);
    } else {
      if (static_cast<std::size_t>(pool.end_ - pool.next_) < bytes) {
        pool.KeepRest();
        if (!pool.CarveFromFreed(bytes)) {
          void* block = rtl::MapAligned(TFixedSizePool::kBlockSize, TFixedSizePool::kBlockSize,
                                        rtl::TPageAdvice::HugeOnceReturned);
          *static_cast<void**>(block) = pool.blocks_;
          pool.blocks_ = block;
          ++pool.blockCount_;
          // The first 16 bytes hold the link to the older mapping; skipping a whole granule keeps
          // the carved blocks aligned to 16.
          pool.next_ = static_cast<char*>(block) + kGranule;
          pool.end_ = static_cast<char*>(block) + TFixedSizePool::kBlockSize;
          TABULON_POOL_POISON(pool.next_, TFixedSizePool::kBlockSize - kGranule);
        }
      }
      p = pool.next_;
      pool.next_ += bytes;
      TABULON_POOL_UNPOISON(p, bytes);
    }
    ++pool.live_;
    return p;
  };
  // Most requests are small blocks that a free list or the current block serves: that path is
  // kept free of calls, so it saves no registers.
  if (size - 1 >= kMaxSize) return slowly(*this, size);
  const std::size_t cls = (size - 1) / kGranule;
  const std::size_t bytes = (cls + 1) * kGranule;
  lock_.lock();
  void* p = free_[cls];
  if (p != nullptr) {
    TABULON_POOL_UNPOISON(p, bytes);
    free_[cls] = *static_cast<void**>(p);
  } else if (static_cast<std::size_t>(end_ - next_) >= bytes) {
    p = next_;
    next_ += bytes;
    TABULON_POOL_UNPOISON(p, bytes);
  } else {
    lock_.unlock();
    return slowly(*this, size);
  }
  ++live_;
  lock_.unlock();
  return p;
}

void TSmallBlockPool::Free(void* p, std::size_t size) noexcept {
  // The last live block frees every 2 MiB block; a medium block may become the one carved from.
  const auto slowly = [](TSmallBlockPool & pool, void* q, std::size_t n) __attribute__((noinline)) {
    std::size_t bytes = 0;
    const std::size_t cls = ClassOf(n, bytes);
    std::lock_guard<TPoolLock> guard(pool.lock_);
    // Decided anew under this lock, as other threads may have allocated since the fast path
    // looked. ReleaseAll unmaps q too, so q must not be touched afterwards.
    if (--pool.live_ == 0) {
      pool.ReleaseAll();
      return;
    }
    if (pool.CarveFromFreedNow(q, bytes)) return;
    *static_cast<void**>(q) = pool.free_[cls];
    pool.free_[cls] = q;
    TABULON_POOL_POISON(static_cast<char*>(q) + sizeof(void*), bytes - sizeof(void*));
  };
  if (p == nullptr) return;
  if (size - 1 >= kMaxSize) return slowly(*this, p, size);
  // A small block that is not the last live one only goes to its free list.
  const std::size_t cls = (size - 1) / kGranule;
  lock_.lock();
  // The count is left alone here because the slow path lowers it itself.
  if (live_ <= 1) {
    lock_.unlock();
    return slowly(*this, p, size);
  }
  --live_;
  *static_cast<void**>(p) = free_[cls];
  free_[cls] = p;
  TABULON_POOL_POISON(static_cast<char*>(p) + sizeof(void*), (cls + 1) * kGranule - sizeof(void*));
  lock_.unlock();
}

std::size_t TSmallBlockPool::LiveCount() const {
  std::lock_guard<TPoolLock> guard(lock_);
  return live_;
}

std::size_t TSmallBlockPool::BlockCount() const {
  std::lock_guard<TPoolLock> guard(lock_);
  return blockCount_;
}

}  // namespace tabulon
