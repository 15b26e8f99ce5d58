#pragma once
// The engine's pools: the fixed-size pool of the run-time library (formula records, rows) and blocks
// of many sizes carved from the same huge-page blocks (a row's cells).
#include <cstddef>

#include "platform/rtl/fixed_size_pool.h"

namespace tabulon {

using rtl::PooledDelete;
using rtl::PooledNew;
using rtl::PoolOf;
using rtl::TFixedSizePool;
using rtl::TPoolLock;

// Blocks of up to kMaxSize bytes in classes of 16 bytes, for arrays a load makes by the ten
// thousand in many sizes (a row's cells), and up to kMaxMediumSize in classes a half apart, for
// the lists such a load grows by doubling. Every class carves from the same 2 MiB blocks, so a
// class used once costs no huge page of its own, and a list growing to a few hundred kilobytes
// costs no page fault per 4 KiB. A freed block is reused by its class (a freed list larger than
// what is left to carve is carved next); the 2 MiB blocks go back to the system once nothing carved
// from them is live.
class TSmallBlockPool {
 public:
  static constexpr std::size_t kGranule = 16;
  static constexpr std::size_t kMaxSize = 512;
  static constexpr std::size_t kMaxMediumSize = std::size_t{512} << 10;

  TSmallBlockPool() = default;
  // Returns the blocks when nothing is live; otherwise they are leaked, not freed under their
  // owners.
  ~TSmallBlockPool();
  TSmallBlockPool(const TSmallBlockPool&) = delete;
  TSmallBlockPool& operator=(const TSmallBlockPool&) = delete;

  // size 1..kMaxMediumSize, aligned to 16. Thread-safe; std::bad_alloc when no block can be mapped.
  void* Allocate(std::size_t size);
  // Thread-safe; p and size as given to and by Allocate.
  void Free(void* p, std::size_t size) noexcept;

  std::size_t LiveCount() const;
  std::size_t BlockCount() const;

 private:
  static constexpr std::size_t kSmallClasses = kMaxSize / kGranule;
  // Medium classes: 1 KiB, 1.5 KiB, 2 KiB, 3 KiB, ... 384 KiB, 512 KiB. Lists of 8, 16, 24, 32 or
  // 48-byte entries grown by doubling fill theirs exactly.
  static constexpr std::size_t kMinMediumSize = 1024;
  static constexpr std::size_t kMediumClasses = 19;
  static constexpr std::size_t kClasses = kSmallClasses + kMediumClasses;
  static_assert(kMaxMediumSize == kMinMediumSize << ((kMediumClasses - 1) / 2));
  static std::size_t MediumBytes(std::size_t medium) {
    return medium % 2 == 0 ? kMinMediumSize << (medium / 2) : (kMinMediumSize * 3 / 2) << (medium / 2);
  }
  // The class of a block of size bytes, and the bytes the class hands out.
  static std::size_t ClassOf(std::size_t size, std::size_t& bytes);
  // The rest of the current block goes to the free lists, in the largest blocks that fit, before
  // carving moves to a new block.
  void KeepRest() noexcept;
  // Carving goes on in the largest freed block of a medium class, when one holds bytes.
  bool CarveFromFreed(std::size_t bytes) noexcept;
  // Carving goes on in p, a medium block just freed, when it is larger than what is left to carve:
  // the lists a load outgrew serve the objects made after them instead of fresh memory.
  bool CarveFromFreedNow(void* p, std::size_t bytes) noexcept;
  void ReleaseAll() noexcept;

  mutable TPoolLock lock_;
  // Freed blocks of each class, linked through their first bytes.
  void* free_[kClasses] = {};
  // Mapped 2 MiB blocks, linked through their first word; the newest is carved from.
  void* blocks_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t blockCount_ = 0;
  std::size_t live_ = 0;
};

// The small-block pool of a class hierarchy (Base names it) whose objects of many sizes a load
// makes by the ten thousand; never destroyed, as PoolOf's. Initialised as a constant, so that
// reaching it costs no first-use check at each allocation.
union TImmortalSmallPool {
  TSmallBlockPool pool;
  constexpr TImmortalSmallPool() : pool() {}
  ~TImmortalSmallPool() {}
};

template <typename Base>
constinit inline TImmortalSmallPool immortalSmallPool{};

template <typename Base>
TSmallBlockPool& SmallPoolOf() {
  return immortalSmallPool<Base>.pool;
}

// For the class-level operator new and delete of such a hierarchy (and the lists its objects
// keep): the delete of a class with a virtual destructor is given the size of the object's own
// class. Larger blocks, and every block under the address sanitizer, are plain heap blocks.
template <typename Base>
void* PooledSmallNew(std::size_t size) {
  return rtl::PooledOrHeapNew(size, size <= TSmallBlockPool::kMaxMediumSize,
                              [size] { return SmallPoolOf<Base>().Allocate(size); });
}

template <typename Base>
void PooledSmallDelete(void* p, std::size_t size) noexcept {
  rtl::PooledOrHeapDelete(p, size, size <= TSmallBlockPool::kMaxMediumSize,
                          [p, size]() noexcept { SmallPoolOf<Base>().Free(p, size); });
}

}  // namespace tabulon
