#include "engine/core/scratch_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/rtl/large_blocks.h"

namespace tabulon {
namespace {

constexpr std::size_t kBig = std::size_t{800} << 10;

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// A pass over many blocks: the second block's array lands in the pages the first one left, and
// the pages go back to the system when the pass ends.
TEST(ScratchMemory, AScopeKeepsFreedArraysForTheNextAndReleasesThemAtItsEnd) {
  ASSERT_EQ(ScratchKeptBytes(), 0u);
  {
    TScratchScope pass;
    void* first = ScratchAllocate(kBig);
    std::memset(first, 0x5A, kBig);
    EXPECT_GE(ScratchUsedBytes(), kBig);
    ScratchFree(first, kBig);
    EXPECT_GE(ScratchKeptBytes(), kBig);
    EXPECT_EQ(ScratchUsedBytes(), 0u);
    {
      // A nested scope leaves the kept memory to the outer one.
      TScratchScope inner;
      void* smaller = ScratchAllocate(kBig / 2);
      EXPECT_EQ(smaller, first);
      EXPECT_EQ(ScratchKeptBytes(), 0u);
      ScratchFree(smaller, kBig / 2);
    }
    EXPECT_GE(ScratchKeptBytes(), kBig);
    // Larger than anything kept: fresh memory, the kept mapping stays for later.
    void* larger = ScratchAllocate(std::size_t{5} << 20);
    EXPECT_NE(larger, first);
    EXPECT_GE(ScratchKeptBytes(), kBig);
    ScratchFree(larger, std::size_t{5} << 20);
  }
  EXPECT_EQ(ScratchKeptBytes(), 0u);
  EXPECT_EQ(ScratchUsedBytes(), 0u);
}

TEST(ScratchMemory, OutsideAScopeNothingIsKeptAndSmallArraysUseTheHeap) {
  void* big = ScratchAllocate(kBig);
  // Large arrays start on a huge page boundary, so the kernel can back them with huge pages.
  EXPECT_EQ(Addr(big) % rtl::kHugePageSize, 0u);
  ScratchFree(big, kBig);
  EXPECT_EQ(ScratchKeptBytes(), 0u);
  TScratchScope pass;
  void* small = ScratchAllocate(100);
  EXPECT_EQ(ScratchUsedBytes(), 0u);
  ScratchFree(small, 100);
  EXPECT_EQ(ScratchKeptBytes(), 0u);
}

TEST(ScratchMemory, VectorsGrowAndKeepTheirElements) {
  TScratchScope pass;
  TScratchVector<std::int64_t> values;
  for (std::int64_t i = 0; i < 300000; ++i) values.push_back(i * 3);
  for (std::int64_t i = 0; i < 300000; i += 997) ASSERT_EQ(values[static_cast<std::size_t>(i)], i * 3);
  TScratchVector<std::int64_t> copy = values;
  EXPECT_EQ(copy, values);
}

}  // namespace
}  // namespace tabulon
