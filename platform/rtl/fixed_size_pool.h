#pragma once
// Equal-sized slots carved from large aligned blocks, for objects made by the hundred thousand
// (formula records and rows on a workbook load, transaction records on a statement read): no
// per-object malloc header, and blocks big enough for the kernel to back with huge pages, which saves
// most of the page faults of a big load.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>

namespace rtl {

// The pools' critical sections are a few instructions long: one flag costs a fraction of a mutex's
// lock and unlock, which a load making a hundred thousand objects pays for each. A waiter yields.
class TPoolLock {
 public:
  void lock() noexcept {
    if (busy_.exchange(true, std::memory_order_acquire)) LockContended();
  }
  void unlock() noexcept { busy_.store(false, std::memory_order_release); }

 private:
  void LockContended() noexcept;
  std::atomic<bool> busy_{false};
};

class TFixedSizePool {
 public:
  // Blocks are this size and aligned to it, so a slot finds its block by masking its address.
  static constexpr std::size_t kBlockSize = std::size_t{2} << 20;

  // slotAlign: a power of two up to 4096.
  TFixedSizePool(std::size_t slotSize, std::size_t slotAlign);
  // Returns the blocks that are empty; a block with live slots stays (they are leaked, not freed
  // under their owners).
  ~TFixedSizePool();
  TFixedSizePool(const TFixedSizePool&) = delete;
  TFixedSizePool& operator=(const TFixedSizePool&) = delete;

  // Thread-safe. Freed slots are reused first; std::bad_alloc when no block can be mapped.
  void* Allocate();
  // Thread-safe; p came from this pool's Allocate. A block whose last slot is freed goes back to
  // the system, except one spare kept while other blocks are in use.
  void Free(void* p) noexcept;

  std::size_t LiveSlots() const;
  std::size_t BlockCount() const;
  std::size_t SlotsPerBlock() const { return slotsPerBlock_; }

 private:
  struct TBlock;
  void Unlink(TBlock* b);
  void PushAvailable(TBlock* b);
  static TBlock* MapBlock();
  static void UnmapBlock(TBlock* b) noexcept;

  mutable TPoolLock lock_;
  std::size_t slotSize_;
  std::size_t firstSlot_;
  std::size_t slotsPerBlock_;
  // Blocks with a free slot, most recently touched first.
  TBlock* available_ = nullptr;
  // An empty block kept so a caller freeing and allocating around a block's edge does not map and
  // unmap 2 MiB each time.
  TBlock* spare_ = nullptr;
  std::size_t blocks_ = 0;
  std::size_t live_ = 0;
};

// For the class-level operator new and delete of a final class T whose objects a load makes by
// the hundred thousand. The pool is never destroyed: an object held by a static may be freed
// after this pool's statics would be gone; its blocks go back to the system as they empty. Under
// the address sanitizer the objects are plain heap objects, so each keeps its own checks.
template <typename T>
TFixedSizePool& PoolOf() {
  union TImmortal {
    TFixedSizePool pool;
    TImmortal() : pool(sizeof(T), alignof(T)) {}
    ~TImmortal() {}
  };
  static TImmortal holder;
  return holder.pool;
}

// What every pooled class's operator new and delete do: a block the pool takes (pooled) comes from
// take() and goes back through give(), any other from and to the heap. Under the address sanitizer
// every block is a heap block, so that each keeps its checks.
template <typename Take>
void* PooledOrHeapNew(std::size_t size, bool pooled, Take take) {
#if defined(__SANITIZE_ADDRESS__)
  return ::operator new(size);
#else
  return pooled ? take() : ::operator new(size);
#endif
}

template <typename Give>
void PooledOrHeapDelete(void* p, std::size_t size, bool pooled, Give give) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  ::operator delete(p, size);
#else
  if (pooled)
    give();
  else
    ::operator delete(p, size);
#endif
}

template <typename T>
void* PooledNew(std::size_t size) {
  return PooledOrHeapNew(size, size == sizeof(T), [] { return PoolOf<T>().Allocate(); });
}

template <typename T>
void PooledDelete(void* p, std::size_t size) noexcept {
  PooledOrHeapDelete(p, size, size == sizeof(T), [p]() noexcept { PoolOf<T>().Free(p); });
}

}  // namespace rtl
