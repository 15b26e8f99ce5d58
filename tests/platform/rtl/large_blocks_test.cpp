#include "platform/rtl/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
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
  for (const rtl::TPageAdvice advice :
       {rtl::TPageAdvice::None, rtl::TPageAdvice::Huge, rtl::TPageAdvice::HugeOnceReturned}) {
    for (const std::size_t align : {std::size_t{4096}, rtl::kHugePageSize}) {
      const std::size_t size = 2 * align;
      auto* p = static_cast<std::uint8_t*>(rtl::MapAligned(size, align, advice));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[size - 1], 0);
      std::memset(p, 0xAB, size);
      rtl::UnmapAligned(p, size, align);
    }
  }
  EXPECT_THROW(rtl::MapAligned(4096, 3000, rtl::TPageAdvice::None), std::bad_alloc);
  EXPECT_THROW(rtl::MapAligned(0, 4096, rtl::TPageAdvice::None), std::bad_alloc);
}

// The VmFlags of the system's mapping that holds p, with a space at both ends; nothing where the
// system does not list them.
std::optional<std::string> VmFlagsAt(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8) + " ";
    }
  }
  return std::nullopt;
}

bool AdvisedHuge(const void* p) {
  const std::optional<std::string> flags = VmFlagsAt(p);
  return flags && flags->find(" hg ") != std::string::npos;
}

bool SystemListsFlags() {
  std::ifstream smaps("/proc/self/smaps");
  for (std::string line; std::getline(smaps, line);)
    if (line.rfind("VmFlags:", 0) == 0) return true;
  return false;
}

// A fresh process's first blocks come in small pages: the first touch of huge pages it never had
// made a sheet's cells slower to fill on machines that back memory on demand. Once the process has
// returned such memory, its blocks ask for huge pages again.
TEST(LargeBlock, BlocksAskForHugePagesOnlyOnceTheProcessHasReturnedSome) {
  if (!SystemListsFlags()) GTEST_SKIP() << "the system lists no mapping flags";
  const std::size_t size = 2 * rtl::kHugePageSize;
  // A process of its own, which has returned nothing yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool returnedBefore = rtl::HugeMemoryReturned();
        void* plain = rtl::MapAligned(size, rtl::kHugePageSize, rtl::TPageAdvice::HugeOnceReturned);
        rtl::TLargeBlock block(size);
        std::exit(!returnedBefore && !AdvisedHuge(plain) && !AdvisedHuge(block.Data()) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");

  void* given = rtl::MapAligned(rtl::kHugePageSize, rtl::kHugePageSize, rtl::TPageAdvice::None);
  rtl::UnmapAligned(given, rtl::kHugePageSize, rtl::kHugePageSize);
  EXPECT_TRUE(rtl::HugeMemoryReturned());
  void* none = rtl::MapAligned(size, rtl::kHugePageSize, rtl::TPageAdvice::None);
  void* huge = rtl::MapAligned(size, rtl::kHugePageSize, rtl::TPageAdvice::Huge);
  void* again = rtl::MapAligned(size, rtl::kHugePageSize, rtl::TPageAdvice::HugeOnceReturned);
  rtl::TLargeBlock block(size);
  EXPECT_FALSE(AdvisedHuge(none));
  EXPECT_TRUE(AdvisedHuge(huge));
  EXPECT_TRUE(AdvisedHuge(again));
  EXPECT_TRUE(AdvisedHuge(block.Data()));
  for (void* p : {none, huge, again}) rtl::UnmapAligned(p, size, rtl::kHugePageSize);
}

}  // namespace
