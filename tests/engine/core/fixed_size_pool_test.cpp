#include "engine/core/fixed_size_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace tabulon {
namespace {

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Blocks of every class apart, 16-aligned, intact, carved from shared 2 MiB blocks; a freed block
// is reused by its own class only, and everything goes back once nothing is live.
TEST(SmallBlockPool, ClassesShareBlocksAndReuseOnlyTheirOwn) {
  TSmallBlockPool pool;
  const std::size_t sizes[] = {1, 16, 17, 104, 512};
  std::vector<std::pair<unsigned char*, std::size_t>> held;
  // Enough to run past the first 2 MiB block.
  for (std::size_t i = 0; i < 16000; ++i) {
    const std::size_t size = sizes[i % 5];
    auto* p = static_cast<unsigned char*>(pool.Allocate(size));
    EXPECT_EQ(Addr(p) % 16, 0u);
    std::memset(p, static_cast<int>(i & 0xFF), size);
    held.emplace_back(p, size);
    if (i == 4) {
      EXPECT_EQ(pool.BlockCount(), 1u);  // one of each class, one block
    }
  }
  EXPECT_EQ(pool.BlockCount(), 2u);
  for (std::size_t i = 0; i < held.size(); ++i) {
    const auto [p, size] = held[i];
    ASSERT_TRUE(std::all_of(p, p + size, [&](unsigned char b) { return b == (i & 0xFF); })) << i;
  }
  // 104 and 112 bytes are one class, 17 and 32 another; 16 is not 17's.
  pool.Free(held[3].first, 104);
  EXPECT_EQ(pool.Allocate(112), held[3].first);
  pool.Free(held[2].first, 17);
  void* sixteen = pool.Allocate(16);
  EXPECT_NE(sixteen, held[2].first);
  EXPECT_EQ(pool.Allocate(32), held[2].first);
  pool.Free(sixteen, 16);
  EXPECT_EQ(pool.LiveCount(), held.size());
  for (const auto& [p, size] : held) pool.Free(p, size);
  EXPECT_EQ(pool.LiveCount(), 0u);
  EXPECT_EQ(pool.BlockCount(), 0u);
  EXPECT_THROW(pool.Allocate(0), std::bad_alloc);
  EXPECT_THROW(pool.Allocate(TSmallBlockPool::kMaxMediumSize + 1), std::bad_alloc);
}

// Past 512 bytes the classes go in steps of a half (1 KiB, 1.5 KiB, 2 KiB, ...), so a list of 8, 16,
// 24 or 48-byte entries grown by doubling fills its block exactly. A block carved right after
// another shows the other's class.
TEST(SmallBlockPool, MediumClassesGoInStepsOfAHalf) {
  TSmallBlockPool pool;
  const std::pair<std::size_t, std::size_t> cases[] = {
      {513, 1024},  {1024, 1024}, {1025, 1536},     {1536, 1536},     {1537, 2048},
      {3000, 3072}, {3073, 4096}, {393216, 393216}, {393217, 524288}, {524288, 524288},
  };
  std::vector<std::pair<unsigned char*, std::size_t>> held;
  for (const auto& [size, bytes] : cases) {
    auto* p = static_cast<unsigned char*>(pool.Allocate(size));
    auto* next = static_cast<unsigned char*>(pool.Allocate(16));
    EXPECT_EQ(Addr(p) % 16, 0u) << size;
    EXPECT_EQ(Addr(next) - Addr(p), bytes) << size;
    std::memset(p, static_cast<int>(size & 0xFF), size);
    std::memset(next, 16, 16);
    held.emplace_back(p, size);
    held.emplace_back(next, 16);
  }
  EXPECT_EQ(pool.BlockCount(), 1u);
  for (const auto& [p, size] : held) {
    ASSERT_TRUE(std::all_of(p, p + size, [&](unsigned char b) { return b == (size & 0xFF); })) << size;
    pool.Free(p, size);
  }
  EXPECT_EQ(pool.LiveCount(), 0u);
  EXPECT_EQ(pool.BlockCount(), 0u);
}

// A list freed as it grows is carved for the blocks made after it, when it is larger than what is
// left of the block being carved; what is left of a block when carving moves on is kept for later
// requests, not lost.
TEST(SmallBlockPool, AnOutgrownListIsCarvedForWhatComesAfterIt) {
  TSmallBlockPool pool;
  constexpr std::size_t kHalfMiB = std::size_t{512} << 10;
  // Three 512 KiB blocks and one of 384 KiB leave 128 KiB less a link's 16 bytes to carve.
  void* big[3];
  for (void*& p : big) p = pool.Allocate(kHalfMiB);
  void* list = pool.Allocate(384 << 10);
  EXPECT_EQ(pool.BlockCount(), 1u);
  pool.Free(list, 384 << 10);
  void* small = pool.Allocate(40);
  EXPECT_EQ(small, list);
  // 384 KiB less 48 bytes are left in the freed list: a 512 KiB block needs a new 2 MiB block, and the
  // list's rest serves a 256 KiB block right after the small one.
  void* fourth = pool.Allocate(kHalfMiB);
  EXPECT_EQ(pool.BlockCount(), 2u);
  void* quarter = pool.Allocate(256 << 10);
  EXPECT_EQ(Addr(quarter), Addr(list) + 48);
  EXPECT_EQ(pool.BlockCount(), 2u);
  pool.Free(quarter, 256 << 10);
  pool.Free(fourth, kHalfMiB);
  pool.Free(small, 40);
  for (void* p : big) pool.Free(p, kHalfMiB);
  EXPECT_EQ(pool.LiveCount(), 0u);
  EXPECT_EQ(pool.BlockCount(), 0u);
}

TEST(SmallBlockPool, TwoThreadsNeverShareABlock) {
  TSmallBlockPool pool;
  constexpr int kRounds = 20000;
  std::vector<std::pair<void*, std::size_t>> kept[2];
  auto work = [&](int id) {
    auto& mine = kept[id];
    for (int i = 0; i < kRounds; ++i) {
      const std::size_t size = 16 + static_cast<std::size_t>(i % 3) * 40;
      auto* p = static_cast<std::uint64_t*>(pool.Allocate(size));
      p[0] = static_cast<std::uint64_t>(id);
      mine.emplace_back(p, size);
      // Free every third one at once, so the threads reuse each other's freed blocks.
      if (i % 3 == 0) {
        pool.Free(mine.back().first, mine.back().second);
        mine.pop_back();
      }
    }
  };
  std::thread other(work, 1);
  work(0);
  other.join();
  std::set<void*> seen;
  for (int id = 0; id < 2; ++id)
    for (const auto& [v, size] : kept[id]) {
      EXPECT_EQ(*static_cast<std::uint64_t*>(v), static_cast<std::uint64_t>(id));
      EXPECT_TRUE(seen.insert(v).second);
    }
  EXPECT_EQ(pool.LiveCount(), seen.size());
  for (int id = 0; id < 2; ++id)
    for (const auto& [p, size] : kept[id]) pool.Free(p, size);
  EXPECT_EQ(pool.BlockCount(), 0u);
}

}  // namespace
}  // namespace tabulon
