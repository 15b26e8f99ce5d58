/*
 * Checks the value type that formulas compute with, in its two layers. The inner type holds one
 * value with a kind; the outer one holds either such a value directly or a shared grid of them.
 * Many rules concern the border between the two: a 1x1 grid reads like its element but is still an
 * array, a larger grid refuses the simple readers, and copies share their grid until it is cloned.
 * The outer and inner readers also raise different exceptions, which the tests tell apart.
 */
#include "engine/core/formula_value.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Supplies the sheet names that address texts need. An index that is not in the map throws from
// at().
class TNamedSheets : public testing::TFakeExcelFile {
 public:
  std::map<std::int32_t, std::u16string> names;
  std::u16string GetSheetName(std::int32_t index) override { return names.at(index); }
};

// Returns the message of a plain runtime exception. An engine exception gives a fixed text
// instead, so a test that gets the expected message also knows it was not an ETabulonException.
template <typename F>
std::string PlainMessage(F f) {
  try {
    f();
  } catch (const ETabulonException&) {
    return "engine exception";
  } catch (const rtl::Exception& e) {
    return U8(e.Message());
  }
  return "no exception";
}

// Builds an array value from rows of cells; the outer list is the rows. Numbers, strings, booleans
// and errors convert to cells implicitly.
TFormulaValue Grid(std::initializer_list<std::initializer_list<TSingleFormulaValue>> rows) {
  auto grid = std::make_shared<TFormulaValueGrid>();
  for (const auto& r : rows) grid->emplace_back(r);
  return TFormulaValue(grid);
}

// A number gets a tag of its own, while a string is kept as a single value under kTagSingle.
// Neither allocates a grid, so Items stays null.
TEST(FormulaValue, DirectKindsAreStoredWithoutAGrid) {
  const TFormulaValue n(TSingleFormulaValue(2.5));
  EXPECT_EQ(n.Tag, 1);
  EXPECT_EQ(n.Items, nullptr);
  const TFormulaValue s(TSingleFormulaValue(u"abc"));
  EXPECT_EQ(s.Tag, TFormulaValue::kTagSingle);
  EXPECT_TRUE(s.IsString());
  EXPECT_FALSE(s.IsArray());
  EXPECT_EQ(U8(s.AsString()), "abc");
  // Booleans and errors are re-encoded by kind.
  TSingleFormulaValue b(true);
  // Puts a number into the boolean that its constructor would not store; the wrapped value must
  // still hold 1.0.
  b.Num = 5;
  EXPECT_EQ(TFormulaValue(b).Num, 1.0);
  EXPECT_EQ(TFormulaValue(TTbnFormulaErrorValue::ErrNA).AsError(), TTbnFormulaErrorValue::ErrNA);
  EXPECT_EQ(TFormulaValue(TTbnFormulaErrorValue::ErrNA).ToString(), u"#N/A");
}

// IsArray and IsNumber are both true here, so code that branches on the type must choose which to
// ask first.
TEST(FormulaValue, OneByOneArrayLooksThrough) {
  const TFormulaValue a = Grid({{7.0}});
  EXPECT_TRUE(a.IsArray());
  EXPECT_TRUE(a.IsNumber());
  EXPECT_EQ(a.AsNumber(), 7.0);
  EXPECT_EQ(a.GetValueType(), TFormulaValueKind::Number);
}

// Dimension 0 counts rows and dimension 1 columns, here 2 and 3. In the text each row has its own
// parentheses, and an empty cell leaves nothing after its comma.
TEST(FormulaValue, LargerArray) {
  const TFormulaValue a =
      Grid({{1.0, 2.0, u"x"}, {true, TTbnFormulaErrorValue::ErrDiv0, TSingleFormulaValue()}});
  EXPECT_EQ(a.GetLength(0), 2);
  EXPECT_EQ(a.GetLength(1), 3);
  EXPECT_FALSE(a.IsNumber());
  EXPECT_FALSE(a.IsEmpty());
  EXPECT_EQ(PlainMessage([&] { a.AsNumber(); }), "Formula value is an array. Expecting simple type.");
  EXPECT_EQ(PlainMessage([&] { a.GetValueType(); }), "Formula value is an array. Expecting simple type.");
  EXPECT_EQ(PlainMessage([&] { a.GetLength(2); }), "Dimension must be 0 or 1");
  EXPECT_EQ(U8(a.ToString()), "{(1, 2, x), (TRUE, #DIV/0!, )}");
  EXPECT_EQ(U8(Grid({{1.0, 2.0}, {3.0, 4.0}}).ToString()), "{(1, 2), (3, 4)}");
}

// The message depends on how the value is stored and on the reader. A direct number read as a date
// is a wrong type, but read as a string it gives the array message. The inner reader raises an
// engine exception that names both kinds.
TEST(FormulaValue, ReaderErrors) {
  const TFormulaValue n(1.0);
  EXPECT_EQ(PlainMessage([&] { n.AsDateTime(); }), "Wrong formula type.");
  EXPECT_EQ(PlainMessage([&] { n.AsString(); }), "Formula value is an array. Expecting simple type.");
  EXPECT_EQ(PlainMessage([&] { TFormulaValue(u"a").AsNumber(); }), "Wrong formula type.");
  try {
    TSingleFormulaValue(u"a").AsNumber();
    FAIL() << "no exception";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(U8(e.Message()), "Formula value is of type StringValue and should be of type Number");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  // Inside a 1x1 array the element's own reader decides.
  EXPECT_THROW(Grid({{u"a"}}).AsNumber(), ETabulonCoreException);
  // 1e10 is beyond the 32-bit maximum of 2147483647 and must raise instead of wrapping.
  EXPECT_THROW(TFormulaValue(1e10).AsInt32(), rtl::ERangeError);
  // Conversion cuts toward zero; rounding or flooring would give -3.
  EXPECT_EQ(TFormulaValue(-2.9).AsInt32(), -2);
}

// The left operand picks the rule, so swapping the operands can change the answer: a grid without
// rows equals Empty, but Empty does not equal it. Do not rely on symmetry when using this
// operator.
TEST(FormulaValue, EqualityIsDecidedFromTheLeft) {
  const TFormulaValue noRows(std::make_shared<TFormulaValueGrid>());
  EXPECT_TRUE(noRows == TFormulaValue::Empty());
  EXPECT_FALSE(TFormulaValue::Empty() == noRows);
  EXPECT_FALSE(Grid({{u"a"}}) == Grid({{u"A"}}));
  EXPECT_TRUE(Grid({{u"a", 1.0}}) == Grid({{u"a", 1.0}}));
  // Equality does not look through a 1x1 array as the readers do, from either side.
  EXPECT_FALSE(TFormulaValue(1.0) == Grid({{1.0}}));
  EXPECT_FALSE(Grid({{1.0}}) == TFormulaValue(1.0));
  EXPECT_FALSE(Grid({{1.0, 2.0}}) == Grid({{1.0}, {2.0}}));
  EXPECT_TRUE(TFormulaValue(TTbnFormulaErrorValue::ErrRef) == TFormulaValue(TTbnFormulaErrorValue::ErrRef));
  // The kind counts as well as the number.
  EXPECT_FALSE(TFormulaValue(1.0) == TFormulaValue::CreateDateTime(1.0));
  EXPECT_TRUE(TSingleFormulaValue::MissingArg() == TSingleFormulaValue::MissingArg());
}

TEST(FormulaValue, TryToDouble) {
  // Fixes the separators, so that the comma in "1,234.5" is a thousand separator and the point a
  // decimal one.
  rtl::FormatSettingsScope scope{rtl::TFormatSettings::Invariant()};
  struct Case {
    TFormulaValue value;
    bool ok;
    double number;
  };
  // Missing and empty values count as 0 and succeed. Dates and errors are refused, even though a
  // date is stored as a number.
  const Case cases[] = {
      {TFormulaValue::CreateDateTime(45000), false, 0},
      {TFormulaValue(u"1,234.5"), true, 1234.5},
      {TFormulaValue(u"x"), false, 0},
      {TFormulaValue::MissingArg(), true, 0},
      {TFormulaValue::Empty(), true, 0},
      {TFormulaValue(true), true, 1},
      {TFormulaValue(TTbnFormulaErrorValue::ErrNum), false, 0},
      {TFormulaValue(3.5), true, 3.5},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the check below proves the output is set to 0 on failure too.
    double v = -1;
    EXPECT_EQ(c.value.TryToDouble(v, true), c.ok) << U8(c.value.ToString());
    EXPECT_EQ(v, c.number);
  }
  double v = -1;
  // The flag allows a 1x1 array to be read as its element. A larger array raises even with the
  // flag, so the Try form is not free of exceptions.
  EXPECT_FALSE(Grid({{1.0}}).TryToDouble(v, false));
  EXPECT_TRUE(Grid({{1.0}}).TryToDouble(v, true));
  EXPECT_THROW(Grid({{1.0, 2.0}}).TryToDouble(v, true), rtl::Exception);
}

TEST(FormulaValue, ItemsAndLengths) {
  TFormulaValue direct(4.0);
  // A direct value ignores the indexes and has length 1 in whatever dimension is asked, so a
  // scalar can be read as if it filled a range.
  EXPECT_EQ(direct.GetItems(9, 9).AsNumber(), 4.0);
  EXPECT_EQ(direct.GetLength(5), 1);
  // Writing to a direct value replaces it whole, including its kind.
  direct.SetItems(0, 0, TSingleFormulaValue(u"t"));
  EXPECT_TRUE(direct.IsString());
  TFormulaValue a = TFormulaValue::Create(2, 2);
  EXPECT_TRUE(a.GetItems(1, 1).IsEmpty());
  // Copied before the write below, to show that the copy sees it.
  const TFormulaValue shared = a;
  a.SetItems(1, 0, TSingleFormulaValue(9.0));
  // The grid is shared by copies.
  EXPECT_EQ(shared.GetItems(1, 0).AsNumber(), 9.0);
  // A real grid checks its indexes, unlike a direct value: 2 is past the end in both dimensions of
  // a 2x2 grid.
  EXPECT_THROW(a.SetItems(2, 0, TSingleFormulaValue(1.0)), rtl::ERangeError);
  EXPECT_THROW(a.GetItems(0, 2), rtl::ERangeError);

  // A null array has one row and no columns.
  EXPECT_EQ(GetArrayLength(nullptr, 0), 1);
  EXPECT_EQ(GetArrayLength(nullptr, 1), 0);
  EXPECT_EQ(TFormulaValue(std::make_shared<TFormulaValueGrid>()).GetLength(1), 1);
  // Cloning a grid without rows gives one empty row, so the clone is not the same shape as its
  // source.
  const TFormulaValueArray clone = FormulaValueArrayClone(std::make_shared<TFormulaValueGrid>());
  ASSERT_EQ(clone->size(), 1u);
  EXPECT_TRUE((*clone)[0].empty());
  // The clone has cells of its own; writing 1.0 to it must leave the 9.0 in the source.
  const TFormulaValueArray copy = FormulaValueArrayClone(a.Items);
  (*copy)[1][0] = TSingleFormulaValue(1.0);
  EXPECT_EQ(a.GetItems(1, 0).AsNumber(), 9.0);
}

// AsArray wraps a direct value in a new 1x1 grid, but gives null for an empty one, so callers must
// check. TryAsArray does not wrap. An empty string is a value and does not count as empty.
TEST(FormulaValue, AsArrayAndShapeTests) {
  EXPECT_EQ(TFormulaValue::Empty().AsArray(), nullptr);
  const TFormulaValueArray one = TFormulaValue(2.0).AsArray();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ((*one)[0][0].AsNumber(), 2.0);
  EXPECT_EQ(TFormulaValue(2.0).TryAsArray(), nullptr);
  EXPECT_TRUE(TFormulaValue(2.0).IsSingleValue());
  EXPECT_FALSE(Grid({{1.0, 2.0}}).IsSingleValue());
  EXPECT_TRUE(Grid({{TSingleFormulaValue()}}).IsEmpty());
  EXPECT_FALSE(TFormulaValue(u"").IsEmpty());
  EXPECT_FALSE(TFormulaValue(TSingleFormulaValue()).HasValue());
}

// With the flag true the addresses are taken in pairs as ranges, so four give two ranges; with
// false each stands alone, separated by commas. A sheet name with a space is quoted.
TEST(FormulaValue, AddressTexts) {
  TNamedSheets book;
  book.names = {{1, u"S"}, {2, u"My Sheet"}};
  const TSharedAddressArray ranges = std::make_shared<const TAddressArray>(
      TAddressArray{TAddress::Create(&book, 1, 1, 1), TAddress::Create(&book, 1, 2, 2),
                    TAddress::Create(&book, 1, 4, 4), TAddress::Create(&book, 1, 5, 5)});
  EXPECT_EQ(U8(TSingleFormulaValue::Create(ranges, true).ToString()), "S!A1:S!B2, S!D4:S!E5");
  const TSingleFormulaValue corners =
      TSingleFormulaValue::Create(TAddress::Create(&book, 2, 1, 1), TAddress::Create(&book, 2, 3, 3), false);
  EXPECT_EQ(U8(corners.ToString()), "'My Sheet'!A1, 'My Sheet'!C3");
  // Built from sheet numbers without a workbook, so the text shows 1:3 and no sheet names.
  const TSingleFormulaValue r3 = TSingleFormulaValue::Create(TXls3DRange::Create(1, 3, 1, 1, 2, 2));
  EXPECT_EQ(U8(r3.ToString()), "[1:3!A1:B2");
  EXPECT_EQ(r3.AsRange3D(), TXls3DRange::Create(1, 3, 1, 1, 2, 2));
  EXPECT_THROW(r3.AsCellRange(), ETabulonCoreException);
}

TEST(FormulaValue, SingleValueTextByKind) {
  rtl::FormatSettingsScope scope{rtl::TFormatSettings::Invariant()};
  EXPECT_EQ(U8(TSingleFormulaValue(1.5).ToString()), "1.5");
  EXPECT_EQ(U8(TSingleFormulaValue(false).ToString()), "FALSE");
  // An average keeps its sum and count and divides only when read: 10 / 4 prints 2.5, and a count
  // of 0 prints an error instead of dividing.
  EXPECT_EQ(U8(TSingleFormulaValue(TAverageValue::Create(10, 4)).ToString()), "2.5");
  EXPECT_EQ(U8(TSingleFormulaValue(TAverageValue::Create(10, 0)).ToString()), "#DIV/0!");
  EXPECT_EQ(U8(TSingleFormulaValue::MissingArg().ToString()), "");
  TSingleFormulaValue bad;
  // Forces a kind the text conversion does not know; it must print a fixed word and not raise.
  bad.Kind = static_cast<TFormulaValueKind>(11);
  EXPECT_EQ(U8(bad.ToString()), "ERROR");
  rtl::TFormatSettings comma;
  comma.DecimalSeparator = u',';
  // From here on the comma is the decimal separator; ToString follows it and ToStringInvariant
  // does not.
  rtl::FormatSettingsScope commaScope(comma);
  EXPECT_EQ(U8(TSingleFormulaValue(1.5).ToString()), "1,5");
  EXPECT_EQ(U8(TSingleFormulaValue(1.5).ToStringInvariant()), "1.5");
  // The fraction is the time of day, 0.75 * 24 = 18 hours. A whole number prints the date alone.
  EXPECT_EQ(U8(TSingleFormulaValue::CreateDateTime(45418.75).ToStringInvariant()), "05/06/2024 18:00:00");
  EXPECT_EQ(U8(TSingleFormulaValue::CreateDateTime(45418).ToStringInvariant()), "05/06/2024");
}

// Address pairs are equal only if both corners match in order and the flag is the same; a single
// address differs from a pair made of it twice.
TEST(FormulaValue, SingleValueEquality) {
  TNamedSheets book;
  const TAddress a1 = TAddress::Create(&book, 1, 1, 1);
  const TAddress b2 = TAddress::Create(&book, 1, 2, 2);
  EXPECT_TRUE(TSingleFormulaValue::Create(a1, b2, true) == TSingleFormulaValue::Create(a1, b2, true));
  EXPECT_FALSE(TSingleFormulaValue::Create(a1, b2, true) == TSingleFormulaValue::Create(a1, b2, false));
  EXPECT_FALSE(TSingleFormulaValue::Create(a1, b2, true) == TSingleFormulaValue::Create(b2, a1, true));
  EXPECT_FALSE(TSingleFormulaValue(a1) == TSingleFormulaValue::Create(a1, a1, false));
  EXPECT_TRUE(TSingleFormulaValue(TAverageValue::Create(1, 2)) ==
              TSingleFormulaValue(TAverageValue::Create(1, 2)));
  // Averages compare by their parts, here the same sum with another count.
  EXPECT_FALSE(TSingleFormulaValue(TAverageValue::Create(1, 2)) ==
               TSingleFormulaValue(TAverageValue::Create(1, 3)));
  EXPECT_FALSE(TSingleFormulaValue(u"a") == TSingleFormulaValue(u"A"));
  TSingleFormulaValue t1(true), t2(true);
  // Booleans compare by truth, so a different non-zero number inside does not matter.
  t2.Num = 3;
  EXPECT_TRUE(t1 == t2);
}

}  // namespace
}  // namespace tabulon
