#pragma once
// Memory for buffers of megabytes (a file read whole, a table of a million entries): mappings
// aligned to and (see TPageAdvice) advised for the system's huge pages, so such a buffer costs one
// page fault per 2 MiB instead of one per 4 KiB, and a buffer that grows is remapped instead of copied.
#include <cstddef>
#include <cstdint>

namespace rtl {

inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Whether a mapping asks for huge pages. On a virtual machine whose memory the host backs on demand,
// the first touch of a huge page the process never had costs two to four times the small pages it
// stands for, more than its fewer faults save; huge pages it gave back and takes again cost little,
// and save translation entries from then on. So the blocks a load or a fill makes (HugeOnceReturned)
// ask for them only once the process has returned a mapping of that size; arrays used pass after
// pass (Huge) always do.
enum class TPageAdvice { None, Huge, HugeOnceReturned };

// size bytes (a multiple of alignment) aligned to alignment (a power of two, at least 4096), read
// as zero until written; std::bad_alloc when the system refuses. Advised for huge pages as advice
// says, where the system has them.
void* MapAligned(std::size_t size, std::size_t alignment, TPageAdvice advice);
// p and size as MapAligned gave and took them.
void UnmapAligned(void* p, std::size_t size, std::size_t alignment) noexcept;
// Whether the process has returned a mapping of a huge page or more.
bool HugeMemoryReturned() noexcept;

// A growable, uninitialised byte block. Below kMapFrom bytes it is heap memory; from there on a
// mapping rounded up to whole huge pages. Moving it hands the memory over.
class TLargeBlock {
 public:
  static constexpr std::size_t kMapFrom = std::size_t{1} << 20;

  TLargeBlock() = default;
  explicit TLargeBlock(std::size_t capacity) { Grow(capacity); }
  ~TLargeBlock();
  TLargeBlock(TLargeBlock&& other) noexcept;
  TLargeBlock& operator=(TLargeBlock&& other) noexcept;
  TLargeBlock(const TLargeBlock&) = delete;
  TLargeBlock& operator=(const TLargeBlock&) = delete;

  std::uint8_t* Data() const { return data_; }
  // At least what was asked for; a mapping is used whole.
  std::size_t Capacity() const { return capacity_; }
  // Keeps the bytes held; the added ones are unspecified. Never shrinks. std::bad_alloc when the
  // memory cannot be had (the block is then unchanged).
  void Grow(std::size_t capacity);
  void Clear() noexcept;

 private:
  void Release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace rtl
