#include "engine/core/scratch_memory.h"

#include <algorithm>
#include <cstdint>

#include "platform/rtl/large_blocks.h"

namespace tabulon {

namespace {

// Below this the heap's own free lists serve as well.
constexpr std::size_t kMappedFrom = std::size_t{64} << 10;
// From this on an array takes whole huge pages: zeroing one costs less than the faults of a
// quarter of it in small pages.
constexpr std::size_t kHugeFrom = std::size_t{256} << 10;
// More is given back at once rather than kept.
constexpr std::size_t kMostKept = std::size_t{256} << 20;
constexpr std::size_t kPage = 4096;

struct TMapping {
  void* Data;
  std::size_t Length;
};

struct TScratchState {
  std::int32_t Depth = 0;
  std::vector<TMapping> Kept;
  std::vector<TMapping> Used;
  std::size_t KeptBytes = 0;
  std::size_t UsedBytes = 0;
  ~TScratchState() {
    for (const TMapping& m : Kept) Unmap(m);
  }
  static std::size_t Alignment(std::size_t length) {
    return length >= kHugeFrom ? rtl::kHugePageSize : kPage;
  }
  static void Unmap(const TMapping& m) noexcept { rtl::UnmapAligned(m.Data, m.Length, Alignment(m.Length)); }
};

thread_local TScratchState state;

std::size_t MappedLength(std::size_t bytes) {
  const std::size_t unit = bytes >= kHugeFrom ? rtl::kHugePageSize : kPage;
  if (bytes > static_cast<std::size_t>(-1) - unit) throw std::bad_alloc();
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

TScratchScope::TScratchScope() noexcept { ++state.Depth; }

TScratchScope::~TScratchScope() {
  if (--state.Depth > 0) return;
  for (const TMapping& m : state.Kept) TScratchState::Unmap(m);
  state.Kept.clear();
  state.KeptBytes = 0;
}

void* ScratchAllocate(std::size_t bytes) {
  if (bytes < kMappedFrom) return ::operator new(bytes);
  const std::size_t length = MappedLength(bytes);
  TScratchState& s = state;
  // The smallest kept mapping that is large enough: its pages are already there.
  auto best = s.Kept.end();
  for (auto it = s.Kept.begin(); it != s.Kept.end(); ++it)
    if (it->Length >= length && (best == s.Kept.end() || it->Length < best->Length)) best = it;
  s.Used.reserve(s.Used.size() + 1);
  TMapping m{};
  if (best != s.Kept.end()) {
    m = *best;
    s.Kept.erase(best);
    s.KeptBytes -= m.Length;
  } else {
    m = TMapping{rtl::MapAligned(length, TScratchState::Alignment(length), rtl::TPageAdvice::Huge), length};
  }
  s.Used.push_back(m);
  s.UsedBytes += m.Length;
  return m.Data;
}

void ScratchFree(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kMappedFrom) {
    ::operator delete(p);
    return;
  }
  TScratchState& s = state;
  const auto it = std::find_if(s.Used.begin(), s.Used.end(), [&](const TMapping& m) { return m.Data == p; });
  if (it == s.Used.end()) {
    // Made on another thread: only a mapping made for this size can come back here.
    TScratchState::Unmap(TMapping{p, MappedLength(bytes)});
    return;
  }
  const TMapping m = *it;
  s.Used.erase(it);
  s.UsedBytes -= m.Length;
  if (s.Depth > 0 && s.KeptBytes + m.Length <= kMostKept) {
    try {
      s.Kept.push_back(m);
      s.KeptBytes += m.Length;
      return;
    } catch (...) {
    }
  }
  TScratchState::Unmap(m);
}

std::size_t ScratchKeptBytes() noexcept { return state.KeptBytes; }
std::size_t ScratchUsedBytes() noexcept { return state.UsedBytes; }

}  // namespace tabulon
