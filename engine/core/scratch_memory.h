#pragma once
// Arrays that live for one pass over many cells (a block's statistics, the sorts over them). While
// a TScratchScope is open on the thread, the memory such an array gives back is kept for the next
// one, so a pass over many blocks touches fresh pages for its largest arrays once rather than for
// every block; an array of megabytes takes whole huge pages, one page fault each.
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace tabulon {

class TScratchScope {
 public:
  TScratchScope() noexcept;
  // The outermost scope of the thread gives the kept memory back to the system.
  ~TScratchScope();
  TScratchScope(const TScratchScope&) = delete;
  TScratchScope& operator=(const TScratchScope&) = delete;
};

// Small arrays come from the heap; std::bad_alloc when the memory cannot be had.
void* ScratchAllocate(std::size_t bytes);
// p and bytes as ScratchAllocate gave and took them; best on the thread that made it, which alone
// can keep it.
void ScratchFree(void* p, std::size_t bytes) noexcept;
// Bytes the thread keeps for its next arrays, and that its arrays hold now, outside the heap.
std::size_t ScratchKeptBytes() noexcept;
std::size_t ScratchUsedBytes() noexcept;

// Elements made without a value are left uninitialised, as a buffer about to be overwritten.
template <typename T>
class TScratchAllocator {
 public:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  using value_type = T;

  TScratchAllocator() noexcept = default;
  template <typename U>
  TScratchAllocator(const TScratchAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(ScratchAllocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { ScratchFree(p, n * sizeof(T)); }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const TScratchAllocator&, const TScratchAllocator&) noexcept { return true; }
};

template <typename T>
using TScratchVector = std::vector<T, TScratchAllocator<T>>;

}  // namespace tabulon
