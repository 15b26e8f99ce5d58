/*
 * Tests a pool that hands out slots of one size and alignment from larger blocks. LiveSlots and
 * BlockCount expose its state, so the tests can follow when a block is taken, kept as a spare or
 * given back. A pool with no live slots must hold no blocks, and most tests end on that check. The
 * last one shares a pool between two threads.
 */
#include "platform/rtl/fixed_size_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace rtl {
namespace {

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(FixedSizePool, FreedSlotsAreReusedAndEmptyBlocksGoBack) {
  TFixedSizePool pool(88, 8);
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  void* c = pool.Allocate();
  EXPECT_EQ(pool.LiveSlots(), 3u);
  EXPECT_EQ(pool.BlockCount(), 1u);
  pool.Free(b);
  // The slot freed last is handed out again first.
  EXPECT_EQ(pool.Allocate(), b);
  pool.Free(a);
  pool.Free(b);
  pool.Free(c);
  EXPECT_EQ(pool.LiveSlots(), 0u);
  EXPECT_EQ(pool.BlockCount(), 0u);
}

// Every slot aligned as asked, whole and apart from its neighbours, across a block's edge.
TEST(FixedSizePool, SlotsAreAlignedAndDisjoint) {
  struct Case {
    std::size_t size;
    std::size_t align;
  };
  // The 24/64 case has slots smaller than their alignment, so they must be spaced 64 bytes apart
  // to stay aligned.
  for (const Case& c : {Case{1, 1}, Case{88, 8}, Case{24, 64}, Case{100, 16}, Case{4096, 4096}}) {
    SCOPED_TRACE(::testing::Message() << c.size << "/" << c.align);
    TFixedSizePool pool(c.size, c.align);
    // Two slots more than a block holds force a second block; the cap of 3000 keeps pools of tiny
    // slots quick.
    const std::size_t n = std::min<std::size_t>(pool.SlotsPerBlock() + 2, 3000);
    std::vector<unsigned char*> slots;
    for (std::size_t i = 0; i < n; ++i) {
      auto* p = static_cast<unsigned char*>(pool.Allocate());
      EXPECT_EQ(Addr(p) % c.align, 0u);
      std::memset(p, static_cast<int>(i & 0xFF), c.size);
      slots.push_back(p);
    }
    // Reads back only after all slots are written, so a write that spilled into a neighbour shows
    // up as the wrong value.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < c.size; ++k) ASSERT_EQ(slots[i][k], i & 0xFF) << i;
    if (n > pool.SlotsPerBlock()) {
      EXPECT_EQ(pool.BlockCount(), 2u);
    }
    for (unsigned char* p : slots) pool.Free(p);
    EXPECT_EQ(pool.BlockCount(), 0u);
  }
}

TEST(FixedSizePool, OneEmptyBlockIsKeptWhileOthersAreInUse) {
  TFixedSizePool pool(4096, 4096);
  const std::size_t perBlock = pool.SlotsPerBlock();
  std::vector<void*> first;
  std::vector<void*> second;
  for (std::size_t i = 0; i < perBlock; ++i) first.push_back(pool.Allocate());
  for (std::size_t i = 0; i < perBlock; ++i) second.push_back(pool.Allocate());
  // Opens a third block and stays live throughout, so the pool never becomes empty while the spare
  // is being checked.
  void* third = pool.Allocate();
  ASSERT_EQ(pool.BlockCount(), 3u);
  for (void* p : second) pool.Free(p);
  EXPECT_EQ(pool.BlockCount(), 3u);  // the spare
  // Now two blocks are empty. One is returned, leaving the spare and the block that holds the
  // third slot.
  for (void* p : first) pool.Free(p);
  EXPECT_EQ(pool.BlockCount(), 2u);  // only one spare
  // Filling a block again takes the spare instead of a new one.
  for (std::size_t i = 0; i < perBlock; ++i) first[i] = pool.Allocate();
  EXPECT_EQ(pool.BlockCount(), 2u);
  for (void* p : first) pool.Free(p);
  pool.Free(third);
  EXPECT_EQ(pool.BlockCount(), 0u);
}

TEST(FixedSizePool, TwoThreadsNeverShareASlot) {
  TFixedSizePool pool(16, 8);
  constexpr int kRounds = 20000;
  // Each thread has its own list, so the pool is the only thing they both change.
  std::vector<void*> kept[2];
  auto work = [&](int id) {
    std::vector<void*>& mine = kept[id];
    for (int i = 0; i < kRounds; ++i) {
      auto* p = static_cast<std::uint64_t*>(pool.Allocate());
      // Stamps the owner into the slot; if the other thread were given the same slot, its id would
      // replace this one.
      p[0] = static_cast<std::uint64_t>(id);
      p[1] = static_cast<std::uint64_t>(i);
      mine.push_back(p);
      // Free every third one at once, so the threads reuse each other's freed slots.
      if (i % 3 == 0) {
        pool.Free(mine.back());
        mine.pop_back();
      }
    }
  };
  std::thread other(work, 1);
  work(0);
  // The lists and slots of the other thread may be read only after it has finished.
  other.join();
  std::set<void*> seen;
  for (int id = 0; id < 2; ++id) {
    for (void* v : kept[id]) {
      auto* p = static_cast<std::uint64_t*>(v);
      EXPECT_EQ(p[0], static_cast<std::uint64_t>(id));
      // Insertion fails for an address already seen, which catches a slot handed out twice.
      EXPECT_TRUE(seen.insert(v).second);
    }
  }
  // Of 20000 rounds each thread frees 6667 and keeps 13333, so 26666 slots should be live.
  EXPECT_EQ(pool.LiveSlots(), seen.size());
  for (int id = 0; id < 2; ++id)
    for (void* p : kept[id]) pool.Free(p);
  EXPECT_EQ(pool.LiveSlots(), 0u);
  EXPECT_EQ(pool.BlockCount(), 0u);
}

}  // namespace
}  // namespace rtl
