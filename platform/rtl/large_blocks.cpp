/*
 * Supplies zero-filled aligned memory and builds a growable byte block on it. MapAligned and
 * UnmapAligned are a pair that must be given the same size and alignment; the second also records
 * that a mapping of huge-page size was returned, which later requests with HugeOnceReturned
 * consult. TLargeBlock uses the heap for small sizes and mappings above a threshold, and mapped_
 * tells Release which of the two to undo.
 */
#include "platform/rtl/large_blocks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Mappings are not scanned for pointers by the leak checker unless registered: a table of owned
// pointers kept in one would report every object it owns as leaked.
#define RTL_LSAN_REGISTER(p, n) __lsan_register_root_region((p), (n))
#define RTL_LSAN_UNREGISTER(p, n) __lsan_unregister_root_region((p), (n))
#else
#define RTL_LSAN_REGISTER(p, n) ((void)(p), (void)(n))
#define RTL_LSAN_UNREGISTER(p, n) ((void)(p), (void)(n))
#endif

namespace rtl {

namespace {

constexpr std::size_t kPage = 4096;

std::size_t RoundUpToBlock(std::size_t n, std::size_t align) {
  // Without this check the sum could wrap and yield a tiny size. For 5000 and 4096 the next line
  // masks 9095 down to 8192, which works only when align is a power of two.
  if (n > SIZE_MAX - (align - 1)) throw std::bad_alloc();
  return (n + align - 1) & ~(align - 1);
}

bool IsPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::atomic<bool> hugeReturned{false};

}  // namespace

void* MapAligned(std::size_t size, std::size_t alignment, TPageAdvice advice) {
  if (size == 0 || alignment < kPage || !IsPowerOfTwo(alignment)) throw std::bad_alloc();
  const std::size_t length = RoundUpToBlock(size, kPage);
#if defined(__linux__)
  // Map the size plus the alignment and trim both ends: mmap aligns to pages only.
  const std::size_t span = RoundUpToBlock(length, kPage) + alignment;
  if (span < length) throw std::bad_alloc();
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  // With a length and alignment of 2 MiB the span is 4 MiB. If mmap returns an address 1 MiB past
  // a 2 MiB boundary, aligned lies 1 MiB further on, and the 1 MiB in front and the 1 MiB behind
  // are given back.
  const std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + span;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  void* mem = reinterpret_cast<void*>(aligned);
  // Advice only: where huge pages are off, the mapping is ordinary pages.
  const bool huge = advice == TPageAdvice::Huge ||
                    (advice == TPageAdvice::HugeOnceReturned && hugeReturned.load(std::memory_order_relaxed));
  if (huge && length >= kHugePageSize) madvise(mem, length, MADV_HUGEPAGE);
#else
  static_cast<void>(advice);
  void* mem = ::operator new (length, std::align_val_t{alignment});
  std::memset(mem, 0, length);
#endif
  RTL_LSAN_REGISTER(mem, length);
  return mem;
}

void UnmapAligned(void* p, std::size_t size, std::size_t alignment) noexcept {
  if (p == nullptr) return;
  const std::size_t length = (size + kPage - 1) & ~(kPage - 1);
  RTL_LSAN_UNREGISTER(p, length);
  // The flag is set and never cleared. Relaxed order is enough, as it only steers advice and
  // guards no other data.
  if (length >= kHugePageSize) hugeReturned.store(true, std::memory_order_relaxed);
#if defined(__linux__)
  static_cast<void>(alignment);
  munmap(p, length);
#else
  ::operator delete (p, std::align_val_t{alignment});
#endif
}

bool HugeMemoryReturned() noexcept { return hugeReturned.load(std::memory_order_relaxed); }

// ---- TLargeBlock

TLargeBlock::~TLargeBlock() { Release(); }

TLargeBlock::TLargeBlock(TLargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

TLargeBlock& TLargeBlock::operator=(TLargeBlock&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

// Leaves the members stale, so a caller that goes on using the block must set all three
// afterwards, as Clear, Grow and the move assignment do.
void TLargeBlock::Release() noexcept {
  if (mapped_)
    UnmapAligned(data_, capacity_, kHugePageSize);
  else
    std::free(data_);
}

void TLargeBlock::Clear() noexcept {
  Release();
  data_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
}

void TLargeBlock::Grow(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // A mapped block never reaches realloc: it holds at least 2 MiB, so any larger request is above
  // kMapFrom. A failed realloc keeps the old bytes.
  if (capacity < kMapFrom) {
    void* next = std::realloc(data_, capacity);
    if (next == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(next);
    capacity_ = capacity;
    return;
  }
  const std::size_t length = RoundUpToBlock(capacity, kHugePageSize);
  // The new mapping is obtained before the old memory is touched, so a throw here leaves the block
  // as it was.
  auto* next = static_cast<std::uint8_t*>(MapAligned(length, kHugePageSize, TPageAdvice::HugeOnceReturned));
  bool moved = false;
#if defined(__linux__)
  if (mapped_) {
    // The pages move to the new place as they are: nothing is copied or faulted in again.
    moved = mremap(data_, capacity_, capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, next) != MAP_FAILED;
    if (moved) RTL_LSAN_UNREGISTER(data_, capacity_);
  }
#endif
  // Release must be skipped after a successful mremap, as the old address range is no longer this
  // block's to unmap.
  if (!moved) {
    if (capacity_ > 0) std::memcpy(next, data_, capacity_);
    Release();
  }
  data_ = next;
  capacity_ = length;
  mapped_ = true;
}

}  // namespace rtl
