// The name clean-up record: offsets by which references to surviving names are renumbered.
#include <gtest/gtest.h>

#include "engine/model/deleted_ranges.h"
#include "platform/rtl/exceptions.h"

using namespace tabulon;

namespace deletedrangestest {

TEST(DeletedRanges, OffsetsCountTheDeletedNamesAtOrBefore) {
  TDeletedRanges d(5, nullptr, nullptr);
  EXPECT_FALSE(d.Get_NeedsUpdate());
  // The name list deletes from the last name to the first.
  d.AddNameForDelete(3);
  d.AddNameForDelete(1);
  std::vector<std::int32_t> offsets;
  for (std::int32_t i = 0; i < 5; ++i) offsets.push_back(d.Offset(i));
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{0, 1, 1, 2, 2}));
  EXPECT_EQ(4 - d.Offset(4), 2);  // a reference to name 4 becomes 2
  EXPECT_TRUE(d.Get_NeedsUpdate());
}

TEST(DeletedRanges, ReferencesAndBounds) {
  TDeletedRanges d(3, nullptr, nullptr);
  d.Reference(2);
  EXPECT_TRUE(d.Referenced(2));
  EXPECT_FALSE(d.Referenced(0));
  EXPECT_THROW(d.Reference(3), rtl::Exception);
  EXPECT_THROW(d.AddNameForDelete(-1), rtl::Exception);
  EXPECT_FALSE(TDeletedRanges(0, nullptr, nullptr).Get_NeedsUpdate());
}

}  // namespace deletedrangestest
