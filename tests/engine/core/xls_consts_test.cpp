/*
 * Checks that format limits follow the active grid version and that formula token bytes are sorted
 * rightly into operands and others.
 */
#include "engine/core/xls_consts.h"

#include <gtest/gtest.h>

#include "engine/core/tbn_consts.h"

#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

TEST(XlsConsts, LimitsFollowTheGrid) {
  EXPECT_EQ(XlsConsts::Get_MaxRowHeight(), 8192);
  EXPECT_EQ(XlsConsts::Get_MaxXFDefs(), 65535);
  // The lambda ends the older grid with its own scope, so the later check runs on the usual grid.
  const std::int32_t xf97 = [] {
    const morvane::testing::TGridVersionScope olderGrid(TExcelVersion::Grid97_2003);
    return XlsConsts::Get_MaxXFDefs();
  }();
  EXPECT_EQ(xf97, 4000);
  EXPECT_EQ(TTabulonConfig::Get_DpiForReadingImages(), 0.0);
}

// 0x24, 0x44 and 0x64 are one token in three classes, differing in bits 0x20 and 0x40.
TEST(XlsTokens, OperandsInEveryClass) {
  for (int t :
       {0x24, 0x44, 0x64, 0x3A, 0x5A, 0x7A, 0x20, 0x40, 0x60, 0x23, 0x39, 0x59, 0x79, 0x3D, 0x5D, 0x7D, 0x2C})
    EXPECT_TRUE(XlsTokens::Is_tk_Operand(static_cast<std::uint8_t>(t))) << std::hex << t;
  for (int t :
       {0x21, 0x41, 0x61, 0x22, 0x1E, 0x7E, 0x7F, 0x26, 0x29, 0x2E, 0x38, 0x00, 0x1F, 0x5E, 0x80, 0xFF})
    EXPECT_FALSE(XlsTokens::Is_tk_Operand(static_cast<std::uint8_t>(t))) << std::hex << t;
}

}  // namespace
}  // namespace tabulon
