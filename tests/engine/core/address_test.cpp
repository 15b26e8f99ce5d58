/*
 * Exercises the value types that name cells and ranges, the sum-and-count value behind averages,
 * and the conversion between A1 text and addresses. Values are built through factory functions and
 * then compared, merged, printed or parsed, so equality carries most of the checks. The
 * table-driven tests put accepted and refused inputs side by side, right at the edges of the grid.
 * No test depends on another having run.
 */
#include "engine/core/address.h"

#include <gtest/gtest.h>

#include "engine/core/average_value.h"
#include "engine/core/cell_address.h"
#include "engine/core/xls_3d_range.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

TEST(Address, NullAndEquality) {
  testing::TFakeExcelFile book;
  EXPECT_TRUE(TAddress::Null().IsNull());
  EXPECT_FALSE(TAddress::Null().HasValue());
  const TAddress a = TAddress::Create(&book, 1, 1, 1);
  EXPECT_FALSE(a.IsNull());
  EXPECT_TRUE(a.HasValue());
  EXPECT_EQ(a, TAddress::Create(&book, 1, 1, 1));
  // The book and the three numbers match here, so the file name alone has to make the addresses
  // differ.
  EXPECT_NE(a, TAddress::Create(&book, u"Other.xlsx", 1, 1, 1));
  EXPECT_NE(a, TAddress::Create(nullptr, 1, 1, 1));
}

TEST(Address, Lists) {
  testing::TFakeExcelFile book;
  const TAddressArray three{TAddress::Create(&book, 1, 1, 1), TAddress::Create(&book, 1, 2, 2),
                            TAddress::Create(&book, 1, 3, 3)};
  // Three separate cells on one sheet count as 1, so this is not the number of elements in the
  // array.
  EXPECT_EQ(TAddressList::Count(three), 1);
  EXPECT_FALSE(TAddressList::Has3dRef(three));
  const TAddressArray twoSheets{TAddress::Create(&book, 1, 1, 1), TAddress::Create(&book, 2, 1, 1)};
  EXPECT_TRUE(TAddressList::Has3dRef(twoSheets));
  const TAddressArray joined = TAddressList::AddAddressRange(three, twoSheets);
  ASSERT_EQ(joined.size(), 5u);
  // The second list is appended after indices 0 to 2 of the first. Its first address equals
  // three[0] and is still kept, so joining does not drop duplicates.
  EXPECT_EQ(joined[3], twoSheets[0]);
}

TEST(Address, OneCellRef) {
  // One unusable coordinate is enough to make the reference empty: zero in the first place here, a
  // negative number in the second place below.
  EXPECT_TRUE(TOneCellRef::Create(0, 5).IsEmpty());
  EXPECT_TRUE(TOneCellRef::Create(3, -1).IsEmpty());
  EXPECT_FALSE(TOneCellRef::Create(3, 5).IsEmpty());
  EXPECT_TRUE(TOneCellRef::Create(3, 5).IsCell(3, 5));
  EXPECT_FALSE(TOneCellRef::Create(3, 5).IsCell(5, 3));
}

TEST(Xls3DRange, NullAndOneCell) {
  EXPECT_FALSE(TXls3DRange::Null().IsOneCell());
  EXPECT_TRUE(TXls3DRange::Create(2, 2, 4, 4, 4, 4).IsOneCell());
  // The first pair of numbers differs, 2 against 3, so the range is more than one cell although
  // the other four agree.
  EXPECT_FALSE(TXls3DRange::Create(2, 3, 4, 4, 4, 4).IsOneCell());
  EXPECT_NE(TXls3DRange::Create(1, 1, 1, 1, 1, 1), TXls3DRange::Create(1, 1, 1, 1, 1, 2));
}

TEST(AverageValue, MergesAndText) {
  // ToString depends on the current format settings, so they are pinned here to make the decimal
  // separator in "2.5" predictable.
  rtl::FormatSettingsScope scope{rtl::TFormatSettings::Invariant()};
  EXPECT_EQ(TAverageValue::Add({1, 2}, {3, 4}), TAverageValue::Create(4, 6));
  // A count of zero marks a side with no values. Mult then returns the other side unchanged
  // instead of multiplying by its zero sum.
  EXPECT_EQ(TAverageValue::Mult({0, 0}, {3, 4}), TAverageValue::Create(3, 4));
  EXPECT_EQ(TAverageValue::Mult({2, 1}, {0, 0}), TAverageValue::Create(2, 1));
  // Mult multiplies the sums and adds the counts: 2 * 3 = 6 and 1 + 1 = 2.
  EXPECT_EQ(TAverageValue::Mult({2, 1}, {3, 1}), TAverageValue::Create(6, 2));
  EXPECT_EQ(TAverageValue::AddSquaredDiff({1, 1}, {2, 1}, 99), TAverageValue::Create(3, 2));
  // The counts would reach INT64_MAX + 1, which has to raise instead of wrapping to a negative
  // count.
  EXPECT_THROW(TAverageValue::Add({0, INT64_MAX}, {0, 1}), rtl::EIntOverflow);
  EXPECT_EQ(U8(TAverageValue::Create(10, 4).ToString()), "2.5");
  EXPECT_EQ(U8(TAverageValue::Create(10, 0).ToStringInvariant()), "#DIV/0!");
}

TEST(CellAddress, ColumnsAndA1Text) {
  // Column letters have no zero digit, so the width grows just after 26 (Z to AA) and after 26 +
  // 26 * 26 = 702 (ZZ to AAA). 16384 is the last column: 24 * 676 + 6 * 26 + 4.
  const std::pair<std::int32_t, const char*> cols[] = {{1, "A"},   {26, "Z"},   {27, "AA"},   {52, "AZ"},
                                                       {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
  for (const auto& [col, text] : cols) EXPECT_EQ(U8(TCellAddress::EncodeColumn(col)), text);
  EXPECT_EQ(U8(TCellAddress::Create(1, 1).Get_CellRef()), "A1");
  // The row flag comes before the column flag, while the text shows the column first, so (false,
  // true) gives $A1.
  EXPECT_EQ(U8(TCellAddress::Create(1, 1, false, true).Get_CellRef()), "$A1");
  EXPECT_EQ(U8(TCellAddress::Create(1, 1, true, false).Get_CellRef()), "A$1");
  EXPECT_EQ(U8(TCellAddress::Create(u"My Sheet", 3, 2, true, true).Get_CellRef()), "'My Sheet'!$B$3");
  EXPECT_TRUE(TCellAddress::Empty().IsNull());
  EXPECT_TRUE(TCellAddress::Create(1, 1).HasValue());
}

TEST(CellAddress, SheetQuoting) {
  // A name is quoted when it could be read as something else: a number, TRUE, a lone r or c, or a
  // cell inside the grid. XFE1 and A1048577 lie one step outside the grid and stay bare. After a
  // closed [book] prefix the rest decides, so [a]1 is quoted and [a]b is not.
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"", ""},
      {u"Sheet1", "Sheet1"},
      {u"Sheet 1", "'Sheet 1'"},
      {u"My Sheet", "'My Sheet'"},
      {u"2020", "'2020'"},
      {u"O'Brien", "'O''Brien'"},
      {u"[Book1.xlsx]Sheet1", "[Book1.xlsx]Sheet1"},
      {u"_x.y?", "_x.y?"},
      {u"[a]b", "[a]b"},
      {u"[a]1", "'[a]1'"},
      {u"[ab", "'[ab'"},
      {u"A1", "'A1'"},
      {u"xfd1048576", "'xfd1048576'"},
      {u"XFE1", "XFE1"},
      {u"A1048577", "A1048577"},
      {u"r", "'r'"},
      {u"c", "'c'"},
      {u"TRUE", "'TRUE'"},
      {u"False", "'False'"},
      {u"R1C1", "R1C1"},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(U8(TCellAddress::QuoteSheet(name)), quoted) << U8(name);
}

TEST(CellAddress, A1CellText) {
  // Leading zeros are accepted but row 0 is not. The row with twenty digits exceeds 64 bits and
  // must be refused, not wrapped into a valid number.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"A1", true},        {u"$A$1", true},      {u"a$1", true}, {u"$XFD1048576", true},
      {u"A007", true},      {u"Sheet1!B2", true}, {u"A", false},  {u"1", false},
      {u"A1B", false},      {u"A 1", false},      {u"A0", false}, {u"XFE1", false},
      {u"A1048577", false}, {u"AAAA1", false},    {u"", false},   {u"A99999999999999999999", false},
  };
  for (const auto& [text, ok] : cases) {
    TCellAddress a;
    EXPECT_EQ(a.TrySetCellRef(text), ok) << U8(text);
  }
  TCellAddress a;
  ASSERT_TRUE(a.TrySetCellRef(u"Sheet1!$c$7"));
  // Parsing turns the sheet name into upper case, and the lower-case column letter is accepted as
  // well.
  EXPECT_EQ(U8(a.Sheet), "SHEET1");
  EXPECT_EQ(a.Row, 7);
  EXPECT_EQ(a.Col, 3);
  EXPECT_TRUE(a.RowAbsolute && a.ColAbsolute);
}

TEST(CellAddress, EqualityIgnoresTheSetFlag) {
  // The fields are assigned directly instead of through Create, and the result must still equal a
  // created address.
  TCellAddress blank;
  blank.Row = 2;
  blank.Col = 3;
  EXPECT_EQ(blank, TCellAddress::Create(2, 3));
  // Sheet names are compared by exact case, so code that needs Excel's case-insensitive match
  // cannot rely on this operator.
  EXPECT_FALSE(TCellAddress::Create(u"a", 2, 3, false, false) ==
               TCellAddress::Create(u"A", 2, 3, false, false));
  EXPECT_EQ(TCellAddress::Create(u"S", 2, 3, true, false).GetHashCode(),
            TCellAddress::Create(u"S", 2, 3, true, false).GetHashCode());
}

}  // namespace
}  // namespace tabulon
