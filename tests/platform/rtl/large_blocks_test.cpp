#include "platform/rtl/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Fills [from, to) with bytes that depend on the position.
void Fill(std::uint8_t* p, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) p[i] = static_cast<std::uint8_t>(i ^ (i >> 12));
}

bool Holds(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != static_cast<std::uint8_t>(i ^ (i >> 12))) return false;
  return true;
}

TEST(LargeBlock, GrowingKeepsTheBytesFromHeapToMappingAndOnward) {
  rtl::TLargeBlock block;
  std::size_t filled = 0;
  // Heap, heap again, the first mapping, then mappings that move their pages on.
  for (const std::size_t size : {std::size_t{100}, std::size_t{70000}, rtl::TLargeBlock::kMapFrom + 1,
                                 3 * rtl::kHugePageSize, 7 * rtl::kHugePageSize + 5}) {
    SCOPED_TRACE(size);
    block.Grow(size);
    ASSERT_GE(block.Capacity(), size);
    ASSERT_TRUE(Holds(block.Data(), filled));
    Fill(block.Data(), filled, size);
    filled = size;
    if (size >= rtl::TLargeBlock::kMapFrom) {
      // Whole huge pages, on a huge page's boundary.
      EXPECT_EQ(block.Capacity() % rtl::kHugePageSize, 0u);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Data()) % rtl::kHugePageSize, 0u);
    }
  }
  EXPECT_TRUE(Holds(block.Data(), filled));
  // Asking for less changes nothing.
  std::uint8_t* data = block.Data();
  block.Grow(10);
  EXPECT_EQ(block.Data(), data);

  rtl::TLargeBlock taken(std::move(block));
  EXPECT_EQ(block.Data(), nullptr);
  EXPECT_EQ(block.Capacity(), 0u);
  EXPECT_TRUE(Holds(taken.Data(), filled));
  block = std::move(taken);
  EXPECT_TRUE(Holds(block.Data(), filled));
  block.Clear();
  EXPECT_EQ(block.Capacity(), 0u);
}

TEST(LargeBlock, AlignedMappingsReadAsZeroAndAreAligned) {
  for (const std::size_t align : {std::size_t{4096}, rtl::kHugePageSize}) {
    const std::size_t size = 2 * align;
    auto* p = static_cast<std::uint8_t*>(rtl::MapAligned(size, align));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[size - 1], 0);
    std::memset(p, 0xAB, size);
    rtl::UnmapAligned(p, size, align);
  }
  EXPECT_THROW(rtl::MapAligned(4096, 3000), std::bad_alloc);
  EXPECT_THROW(rtl::MapAligned(0, 4096), std::bad_alloc);
}

}  // namespace
