/*
 * Checks the grid limits, the mapping of compression levels to zlib and the lookup tables for
 * small enumerations. The limits depend on a grid version shared by the whole process and are
 * worked out at each call, so a test that needs the older grid switches it within a scope.
 */
#include "engine/core/tbn_consts.h"

#include "tests/support/process_slots.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace tabulon {
namespace {

using GridScope = morvane::testing::TGridVersionScope;

TEST(TTbnConsts, GridLimitsByVersion) {
  EXPECT_EQ(TTbnConsts::GridVersion(), TExcelVersion::Grid2007);
  // This is the last zero-based row index, one less than the row count below.
  EXPECT_EQ(TTbnConsts::Max_Rows(), 1048575);
  EXPECT_EQ(TTbnConsts::MaxRowCount(), 1048576);
  EXPECT_EQ(TTbnConsts::MaxColCount(), 16384);
  EXPECT_EQ(TTbnConsts::Max_LettersInColumnName(), 3);
  EXPECT_EQ(TTbnConsts::Max_FormulaLen(), 8192);
  EXPECT_EQ(TTbnConsts::CapMaxArgCount(255), 255);
  {
    GridScope old(TExcelVersion::Grid97_2003);
    EXPECT_EQ(TTbnConsts::MaxRowCount(), 65536);
    EXPECT_EQ(TTbnConsts::MaxColCount(), 256);
    EXPECT_EQ(TTbnConsts::Max_Columns(), 255);
    EXPECT_EQ(TTbnConsts::Max_LettersInColumnName(), 2);
    EXPECT_EQ(TTbnConsts::Max_FormulaLen(), 1024);
    // The older grid allows at most 30 arguments: 255 is lowered to 30, while 3 is already below
    // the limit and stays.
    EXPECT_EQ(TTbnConsts::CapMaxArgCount(255), 30);
    EXPECT_EQ(TTbnConsts::CapMaxArgCount(3), 3);
  }
  EXPECT_EQ(TTbnConsts::Max_DvErrorTextLen(), 225);
  EXPECT_EQ(TTbnConsts::RowHeightDivisor(), 15.0);
  EXPECT_EQ(TTbnConsts::DpiForImages(), 96.0);
  EXPECT_EQ(TTbnConsts::DpiForReadingImages(), 0.0);
}

TEST(TTbnConsts, CompressionLevels) {
  struct Case {
    int level, zlib;
  } cases[] = {{0, Z_DEFAULT_COMPRESSION}, {1, Z_BEST_SPEED},          {2, Z_NO_COMPRESSION},
               {3, Z_BEST_COMPRESSION},    {7, Z_DEFAULT_COMPRESSION}, {-1, Z_DEFAULT_COMPRESSION}};
  // Levels are the library's own numbers, not zlib's: 2 means no compression and 3 the best.
  // Values outside the known range, such as 7 and -1, fall back to the default.
  for (const auto& c : cases) EXPECT_EQ(TTbnConsts::ConvertZLibCompressionLevel(c.level), c.zlib) << c.level;
  EXPECT_EQ(TTbnConsts::XlsxCompressionLevelZLib(), Z_DEFAULT_COMPRESSION);
}

TEST(SmallEnumerations, RttiTables) {
  EXPECT_EQ(TTbnParamRTTI(0), u"ActiveSheet");
  EXPECT_EQ(TTbnParamRTTI(16), u"ConditionalFormatIndex");
  EXPECT_EQ(TTbnParamRTTI(26), u"Position");
  EXPECT_EQ(TTbnParamRTTI(29), u"CopyMode");
  // Index 29 is the last named parameter; an index beyond either end gives an empty name instead
  // of raising.
  EXPECT_EQ(TTbnParamRTTI(30), u"");
  EXPECT_EQ(TTbnParamRTTI(-1), u"");
  EXPECT_EQ(TTbnParamRTTI(static_cast<int32_t>(TbnParam::Position)), u"Position");
  EXPECT_TRUE(TInternalNameRangeRTTI(0));
  EXPECT_TRUE(TInternalNameRangeRTTI(13));
  // Valid values run from 0 to 13, so both neighbours of that range are tested.
  EXPECT_FALSE(TInternalNameRangeRTTI(14));
  EXPECT_FALSE(TInternalNameRangeRTTI(-1));
}

}  // namespace
}  // namespace tabulon
