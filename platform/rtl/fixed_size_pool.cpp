/*
 * Hands out equal-sized slots from 2 MiB blocks that begin with their own TBlock header, so
 * masking a slot's address leads to its bookkeeping. Allocate works on the head of available_, a
 * list of blocks with room; a block leaves the list when it fills and Free puts it back. An
 * emptied block becomes the spare or is unmapped. One lock guards the list, the spare and the
 * counters.
 */
#include "platform/rtl/fixed_size_pool.h"

#include <cstdint>
#include <new>
#include <thread>

#include "platform/rtl/large_blocks.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define RTL_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define RTL_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define RTL_POOL_POISON(p, n) ((void)(p), (void)(n))
#define RTL_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace rtl {

// Kept out of line: the pools' callers inline lock() and pay nothing for the wait they seldom have.
__attribute__((noinline)) void TPoolLock::LockContended() noexcept {
  // Waiting on a plain load avoids writing the flag's cache line until it looks free; the exchange
  // then decides which waiter gets it.
  do {
    while (busy_.load(std::memory_order_relaxed)) std::this_thread::yield();
  } while (busy_.exchange(true, std::memory_order_acquire));
}

struct TFixedSizePool::TBlock {
  TBlock* prev = nullptr;
  TBlock* next = nullptr;
  // Freed slots, linked through their first bytes.
  void* freeList = nullptr;
  std::size_t used = 0;
  // Slots handed out at least once; the rest of the block is untouched.
  std::size_t carved = 0;
  bool listed = false;
};

namespace {

std::size_t RoundUp(std::size_t n, std::size_t align) { return (n + align - 1) / align * align; }

}  // namespace

TFixedSizePool::TFixedSizePool(std::size_t slotSize, std::size_t slotAlign) {
  if (slotAlign < alignof(void*)) slotAlign = alignof(void*);
  if (slotAlign > 4096 || (slotAlign & (slotAlign - 1)) != 0) throw std::bad_alloc();
  // A free slot stores the list link in itself, so it must hold an aligned pointer. With 8-byte
  // pointers, size 20 and alignment 8 give 24-byte slots.
  slotSize_ = RoundUp(slotSize < sizeof(void*) ? sizeof(void*) : slotSize, slotAlign);
  firstSlot_ = RoundUp(sizeof(TBlock), slotAlign);
  // firstSlot_ is at most 4096 here, so the subtraction cannot wrap, and passing this test
  // guarantees at least one slot per block.
  if (slotSize_ > kBlockSize - firstSlot_) throw std::bad_alloc();
  slotsPerBlock_ = (kBlockSize - firstSlot_) / slotSize_;
}

TFixedSizePool::~TFixedSizePool() {
  if (spare_ != nullptr) UnmapBlock(spare_);
}

TFixedSizePool::TBlock* TFixedSizePool::MapBlock() {
  return new (MapAligned(kBlockSize, kBlockSize, TPageAdvice::HugeOnceReturned)) TBlock();
}

void TFixedSizePool::UnmapBlock(TBlock* b) noexcept {
  void* mem = b;
  // Lifts the poison from the whole range, since a later mapping may reuse these addresses.
  RTL_POOL_UNPOISON(mem, kBlockSize);
  b->~TBlock();
  UnmapAligned(mem, kBlockSize, kBlockSize);
}

void TFixedSizePool::Unlink(TBlock* b) {
  if (!b->listed) return;
  if (b->prev != nullptr)
    b->prev->next = b->next;
  else
    available_ = b->next;
  if (b->next != nullptr) b->next->prev = b->prev;
  b->prev = b->next = nullptr;
  b->listed = false;
}

void TFixedSizePool::PushAvailable(TBlock* b) {
  b->prev = nullptr;
  b->next = available_;
  if (available_ != nullptr) available_->prev = b;
  available_ = b;
  b->listed = true;
}

void* TFixedSizePool::Allocate() {
  std::lock_guard<TPoolLock> guard(lock_);
  if (available_ == nullptr) {
    TBlock* b = spare_;
    spare_ = nullptr;
    // The spare is already counted in blocks_, so the count grows just for a new mapping.
    if (b == nullptr) {
      b = MapBlock();
      ++blocks_;
      // The slots are unowned until handed out.
      RTL_POOL_POISON(reinterpret_cast<char*>(b) + firstSlot_, kBlockSize - firstSlot_);
    }
    PushAvailable(b);
  }
  TBlock* b = available_;
  void* p;
  if (b->freeList != nullptr) {
    p = b->freeList;
    // Unpoison first: the next line reads the link stored inside the slot.
    RTL_POOL_UNPOISON(p, slotSize_);
    b->freeList = *static_cast<void**>(p);
  } else {
    // carved equals used plus the free list's length, so a listed block with an empty free list
    // still has an uncarved slot.
    p = reinterpret_cast<char*>(b) + firstSlot_ + b->carved * slotSize_;
    RTL_POOL_UNPOISON(p, slotSize_);
    ++b->carved;
  }
  if (++b->used == slotsPerBlock_) Unlink(b);
  ++live_;
  return p;
}

void TFixedSizePool::Free(void* p) noexcept {
  if (p == nullptr) return;
  auto* b = reinterpret_cast<TBlock*>(reinterpret_cast<std::uintptr_t>(p) & ~(kBlockSize - 1));
  std::lock_guard<TPoolLock> guard(lock_);
  *static_cast<void**>(p) = b->freeList;
  b->freeList = p;
  RTL_POOL_POISON(p, slotSize_);
  --live_;
  if (--b->used > 0) {
    // An unlisted block was full until now; at the head, it serves the next Allocate.
    if (!b->listed) PushAvailable(b);
    return;
  }
  Unlink(b);
  // A block that becomes the spare stays in blocks_.
  if (live_ > 0 && spare_ == nullptr) {
    // Start the spare afresh: its slots are carved again in order.
    b->freeList = nullptr;
    b->carved = 0;
    spare_ = b;
    return;
  }
  UnmapBlock(b);
  --blocks_;
  // With no live slots left the spare goes too, so an idle pool holds no blocks.
  if (live_ == 0 && spare_ != nullptr) {
    UnmapBlock(spare_);
    spare_ = nullptr;
    --blocks_;
  }
}

std::size_t TFixedSizePool::LiveSlots() const {
  std::lock_guard<TPoolLock> guard(lock_);
  return live_;
}

std::size_t TFixedSizePool::BlockCount() const {
  std::lock_guard<TPoolLock> guard(lock_);
  return blocks_;
}

}  // namespace rtl
