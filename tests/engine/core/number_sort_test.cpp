#include "engine/core/number_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "engine/core/scratch_memory.h"

using namespace tabulon;

namespace {

struct TTagged {
  double Value = 0;
  std::size_t Index = 0;
};

}  // namespace

TEST(NumberSort, KeysOrderAsTheNumbers) {
  const std::vector<double> ascending = {-1e300, -2.5, -1, -1e-300, -0.0, 0.0, 1e-300, 1, 2.5, 1e300};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
    EXPECT_LT(NumberSortKey(ascending[i]), NumberSortKey(ascending[i + 1])) << ascending[i];
}

// Short lists take the comparison sort, long ones the passes: both sort, keep every item once
// and leave equal numbers in their order.
TEST(NumberSort, SortsStablyShortAndLongLists) {
  std::mt19937 random(80);
  std::uniform_int_distribution<int> kind(0, 5), small(-40, 40);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  for (const std::size_t n :
       {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{700}, std::size_t{20000}}) {
    std::vector<TTagged> items;
    for (std::size_t i = 0; i < n; ++i) {
      double v = 0;
      switch (kind(random)) {
        case 0:
          v = small(random);  // many equal whole numbers
          break;
        case 1:
          v = i % 2 == 0 ? 0.0 : -0.0;
          break;
        case 2:
          v = real(random) * 1e-200;
          break;
        default:
          v = real(random);
          break;
      }
      items.push_back(TTagged{v, i});
    }
    std::vector<TTagged> expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](const TTagged& a, const TTagged& b) {
      return NumberSortKey(a.Value) < NumberSortKey(b.Value);
    });
    SortByNumber(items, [](const TTagged& t) { return t.Value; });
    ASSERT_EQ(items.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(items[i].Index, expected[i].Index) << "n " << n << ", position " << i;
      if (i > 0) {
        EXPECT_LE(items[i - 1].Value, items[i].Value);
      }
    }
  }
}

namespace {

// The digit passes that order something: the sort ends in its spare copy after an odd count.
int OrderingPasses(const std::vector<double>& values) {
  int passes = 0;
  for (int shift = 0; shift < 64; shift += 11) {
    std::set<std::uint64_t> digits;
    for (const double v : values) digits.insert((NumberSortKey(v) >> shift) & 0x7FF);
    if (digits.size() > 1) ++passes;
  }
  return passes;
}

template <typename Items>
void ExpectSortedLikeStableSort(const std::vector<double>& values) {
  Items items;
  for (std::size_t i = 0; i < values.size(); ++i) items.push_back(TTagged{values[i], i});
  std::vector<TTagged> expected(items.begin(), items.end());
  std::stable_sort(expected.begin(), expected.end(), [](const TTagged& a, const TTagged& b) {
    return NumberSortKey(a.Value) < NumberSortKey(b.Value);
  });
  SortByNumber(items, [](const TTagged& t) { return t.Value; });
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].Index, expected[i].Index) << i;
}

}  // namespace

// Whole numbers share their low digits, so the passes that order them may be odd or even in
// count: either way the sorted items end in the caller's list, ordinary or scratch.
TEST(NumberSort, EndsInTheCallersListAfterAnOddOrEvenCountOfPasses) {
  std::mt19937 random(81);
  std::uniform_int_distribution<int> whole(0, 40), steps(0, 255);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::vector<std::vector<double>> sets(3);
  for (int i = 0; i < 3000; ++i) {
    sets[0].push_back(whole(random));
    // One exponent and eight mantissa bits: a single digit orders them.
    sets[1].push_back(1 + steps(random) / 256.0);
    sets[2].push_back(real(random));
  }
  std::set<int> parities;
  for (const std::vector<double>& values : sets) {
    parities.insert(OrderingPasses(values) % 2);
    ExpectSortedLikeStableSort<std::vector<TTagged>>(values);
    ExpectSortedLikeStableSort<TScratchVector<TTagged>>(values);
  }
  EXPECT_EQ(parities.size(), 2u);
}
