#include "engine/core/number_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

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
