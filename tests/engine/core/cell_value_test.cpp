/*
 * Checks the value a cell can hold: empty, number, date-time, text, boolean, error or formula. The
 * kind decides how the shared number field is read, which accessor is allowed, and how two values
 * compare. A formula carries its text and a cached result, and conversions, text output and
 * sorting work from that result, while equality looks at the text and span. The last tests cover
 * the array length helper and the formula spans and unsupported formula list that go with these
 * values.
 */
#include "engine/core/cell_value.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Gives the rich text runs below a font, so that a string with a run differs from the same plain
// string.
TTbnFont BoldFont() {
  TTbnFont f;
  f.Name = u"Arial";
  f.Size20 = 200;
  f.Style = TTbnFontStyles::Bold;
  return f;
}

TEST(CellValue, BooleansAndErrors) {
  EXPECT_TRUE(TCellValue(true).AsBoolean());
  EXPECT_EQ(TCellValue(false).NumberValue, 0.0);
  TCellValue b(false);
  // A boolean is kept in NumberValue, where anything but zero counts as true, negative numbers
  // included.
  b.NumberValue = -3;
  EXPECT_TRUE(b.AsBoolean());
  const TCellValue e(TTbnFormulaErrorValue::ErrDiv0);
  EXPECT_EQ(U8(e.ToString().Value()), "#DIV/0!");
  EXPECT_EQ(e.AsError(), TTbnFormulaErrorValue::ErrDiv0);
}

TEST(CellValue, EqualityAndHash) {
  EXPECT_EQ(TCellValue(), TCellValue::Empty());
  // Equality takes in the kind: the same 1.0 as a number, a date-time or a boolean gives three
  // different values. An integer is stored as a number, so 3 equals 3.0.
  EXPECT_NE(TCellValue(1.0), TCellValue::CreateDateTime(1.0));
  EXPECT_NE(TCellValue(1.0), TCellValue(true));
  EXPECT_EQ(TCellValue(std::int64_t{3}), TCellValue(3.0));
  const TRTFRun run = TRTFRun::Create(1, BoldFont());
  const TCellValue plain(u"abc");
  const TCellValue rich(TRichString(u"abc", std::span<const TRTFRun>(&run, 1)));
  EXPECT_NE(plain, rich);
  // The hash leaves out the runs. Unequal values may share a hash; what must hold is that equal
  // ones do.
  EXPECT_EQ(plain.GetHashCode(), rich.GetHashCode());
  EXPECT_EQ(TCellValue().GetHashCode(), 17);
  // Formulas compare text and span, not the cached result.
  EXPECT_EQ(TCellValue(TFormula::Create(u"=A1", TSingleFormulaValue(1.0))),
            TCellValue(TFormula::Create(u"=A1", TSingleFormulaValue(2.0))));
  EXPECT_NE(TCellValue(TFormula::Create(u"=A1")),
            TCellValue(TFormula::Create(u"=A1", {}, TFormulaSpan::Create(2, 1, true))));
}

TEST(CellValue, TextForms) {
  // Separators and date order come from the current format settings, so the expected texts hold
  // only with these fixed.
  rtl::FormatSettingsScope scope{rtl::TFormatSettings::Invariant()};
  EXPECT_EQ(U8(TCellValue(TFormula::Create(u"=1+2", TSingleFormulaValue(3.0))).ToString().Value()), "3");
  EXPECT_EQ(U8(TCellValue().ToString().Value()), "");
  EXPECT_EQ(U8(TCellValue(true).ToSimpleString()), "TRUE");
  // The sum is stored as 0.30000000000000004; the text is rounded to fewer digits and reads 0.3.
  EXPECT_EQ(U8(TCellValue(0.1 + 0.2).ToSimpleString()), "0.3");
  // Day 45418 is 6 May 2024, printed month first, and the half is noon. A whole number prints no
  // time at all.
  EXPECT_EQ(U8(TCellValue::CreateDateTime(45418.5).ToSimpleString()), "05/06/2024 12:00:00");
  EXPECT_EQ(U8(TCellValue::CreateDateTime(45418).ToSimpleString()), "05/06/2024");
  const TRTFRun run = TRTFRun::Create(1, BoldFont());
  const TCellValue rich(TRichString(u"abc", std::span<const TRTFRun>(&run, 1)));
  EXPECT_EQ(rich.ToString().Get_RTFRunCount(), 1);
  EXPECT_EQ(rich.ToStringInvariant().Get_RTFRunCount(), 1);
  EXPECT_EQ(U8(rich.ToSimpleString()), "abc");
  TCellValue odd;
  // No kind has the number 9. Text output answers ERROR for it and does not raise.
  odd.Kind = static_cast<TCellValueKind>(9);
  EXPECT_EQ(U8(odd.ToSimpleString()), "ERROR");
  rtl::TFormatSettings comma;
  comma.DecimalSeparator = u',';
  // Takes over from the outer scope for the rest of the test. ToSimpleString follows it and prints
  // a comma, while ToStringInvariant keeps the point.
  rtl::FormatSettingsScope commaScope(comma);
  EXPECT_EQ(U8(TCellValue(2.5).ToSimpleString()), "2,5");
  EXPECT_EQ(U8(TCellValue(2.5).ToStringInvariant().Value()), "2.5");
}

// The accessors never convert. Even a number read as a date-time raises, though both hold a
// number, so callers have to check the kind first.
TEST(CellValue, AccessorOfAnotherKindRaises) {
  try {
    TCellValue(1.0).AsString();
    FAIL() << "no exception";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(U8(e.Message()),
              "The TCellValue contains a Number and it can't be automatically converted to StringValue");
  }
  EXPECT_THROW(TCellValue(u"x").AsNumber(), ETabulonCoreException);
  EXPECT_THROW(TCellValue().AsBoolean(), ETabulonCoreException);
  EXPECT_THROW(TCellValue(1.0).AsDateTime(), ETabulonCoreException);
  EXPECT_THROW(TCellValue(1.0).AsFormula(), ETabulonCoreException);
  const TFormula f = TCellValue(TFormula::Create(u"=B2", TSingleFormulaValue(u"r"))).AsFormula();
  EXPECT_EQ(U8(f.Text), "=B2");
  EXPECT_EQ(U8(f.Result.AsString()), "r");
}

// Kinds that a cell cannot hold, such as a missing argument, an average or a 3D range, turn into
// an empty cell.
TEST(CellValue, FormulaValueConversions) {
  struct Case {
    TSingleFormulaValue from;
    TCellValue to;
  };
  const Case cases[] = {
      {TSingleFormulaValue(), TCellValue()},
      {TSingleFormulaValue(2.0), TCellValue(2.0)},
      {TSingleFormulaValue::CreateDateTime(3.0), TCellValue::CreateDateTime(3.0)},
      {TSingleFormulaValue(u"t"), TCellValue(u"t")},
      {TSingleFormulaValue(true), TCellValue(true)},
      {TSingleFormulaValue(TTbnFormulaErrorValue::ErrRef), TCellValue(TTbnFormulaErrorValue::ErrRef)},
      {TSingleFormulaValue::MissingArg(), TCellValue()},
      {TSingleFormulaValue(TAverageValue::Create(1, 1)), TCellValue()},
      {TSingleFormulaValue::Create(TXls3DRange::Create(1, 1, 1, 1, 1, 1)), TCellValue()},
  };
  for (const Case& c : cases) EXPECT_EQ(TCellValue::FromFormulaValue(c.from), c.to) << U8(c.from.ToString());

  const TRTFRun run = TRTFRun::Create(0, BoldFont());
  const TCellValue rich(TRichString(u"abc", std::span<const TRTFRun>(&run, 1)));
  // A formula value holds plain text, so the run is lost on the way.
  EXPECT_EQ(rich.ToSingleFormulaValue(), TSingleFormulaValue(u"abc"));
  // A formula passes on its cached result and not its text.
  EXPECT_EQ(TCellValue(TFormula::Create(u"=1", TSingleFormulaValue(1.0))).ToSingleFormulaValue(),
            TSingleFormulaValue(1.0));
  EXPECT_TRUE(TCellValue(4.0).ToFormulaValue() == TFormulaValue(4.0));
  EXPECT_TRUE(TCellValue(u"s").ToFormulaValue().IsString());
  EXPECT_EQ(TCellValue::FromFormulaValue(TFormulaValue(5.0)), TCellValue(5.0));
}

TEST(CellValue, SortOrderAcrossKinds) {
  rtl::FormatSettingsScope scope{rtl::TFormatSettings::Invariant()};
  const TCellValue formula3(TFormula::Create(u"=1+2", TSingleFormulaValue(3.0)));
  struct Case {
    TCellValue a;
    TCellValue b;
    // The exact return value, not just its sign. Text can give a difference of character codes, as
    // in 9 - 65 = -56 for a tab against A, so callers should test the sign and not compare with
    // -1.
    std::int32_t expected;
  };
  const Case cases[] = {
      {TCellValue(5.0), TCellValue(u"a"), -1},
      {TCellValue(u"a"), TCellValue(5.0), 1},
      {TCellValue(u"a"), TCellValue(false), -1},
      {TCellValue(true), TCellValue(TTbnFormulaErrorValue::ErrNull), -1},
      {TCellValue(TTbnFormulaErrorValue::ErrNA), TCellValue(), -1},
      {TCellValue(), TCellValue(1.0), 1},
      {TCellValue(), TCellValue(), 0},
      {TCellValue(u"abc"), TCellValue(u"ABC"), 0},
      {TCellValue(u"a"), TCellValue(u"B"), -1},
      {TCellValue(u"\t"), TCellValue(u"A"), 9 - 65},
      {formula3, TCellValue(3.0), 0},
      {formula3, TCellValue(4.0), -1},
      {TCellValue(1.0), TCellValue(1.0 + 1e-13), 0},
      {TCellValue(2.0), TCellValue(1.0), 1},
      {TCellValue(false), TCellValue(true), -1},
      {TCellValue(true), TCellValue(1.0), 1},
      {TCellValue(TTbnFormulaErrorValue::ErrDiv0), TCellValue(TTbnFormulaErrorValue::ErrNA), -1},
      {TCellValue(TTbnFormulaErrorValue::ErrDiv0), TCellValue(2.0), 1},
      // Date-times are not ordered against the other kinds, and the order is one-sided.
      {TCellValue(1.0), TCellValue::CreateDateTime(1.0), -1},
      {TCellValue::CreateDateTime(1.0), TCellValue(1.0), 0},
      {TCellValue(true), TCellValue::CreateDateTime(1.0), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareCellValues(c.a, c.b), c.expected)
        << U8(c.a.ToSimpleString()) << " / " << U8(c.b.ToSimpleString());
}

TEST(CellValue, NothingRaisesForAnOddErrorPayload) {
  TCellValue e(TTbnFormulaErrorValue::ErrNA);
  // The error code lives in the number field. 1e300 fits no integer type, and a bare cast of it
  // would be undefined behaviour in C++, so the code needs a range check before it is used.
  e.NumberValue = 1e300;
  EXPECT_NO_THROW(e.ToSimpleString());
  EXPECT_NO_THROW(e.GetHashCode());
  EXPECT_NO_THROW(CompareCellValues(e, TCellValue(TTbnFormulaErrorValue::ErrNA)));
  EXPECT_TRUE(e == e);
}

// Dimension 0 counts the rows and 1 the columns. An array without rows has no row to measure and
// gives 0 for both, and so does a dimension that does not exist.
TEST(CellValue, ArrayLength) {
  const TCellValueArray2D none;
  EXPECT_EQ(GetArrayLength(none, 0), 0);
  EXPECT_EQ(GetArrayLength(none, 1), 0);
  const TCellValueArray2D grid{{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};
  EXPECT_EQ(GetArrayLength(grid, 0), 2);
  EXPECT_EQ(GetArrayLength(grid, 1), 3);
  EXPECT_EQ(GetArrayLength(grid, 2), 0);
}

TEST(FormulaHolders, Spans) {
  // A default span reads as one cell that is its own top left, and equals an explicit 1 by 1 span.
  // Code can use it without a check for unset sizes.
  const TFormulaSpan zero;
  EXPECT_EQ(zero.Get_RowSpan(), 1);
  EXPECT_EQ(zero.Get_ColSpan(), 1);
  EXPECT_TRUE(zero.Get_IsTopLeft());
  EXPECT_TRUE(zero.IsOneCell());
  EXPECT_EQ(zero, TFormulaSpan::Create(1, 1, true));
  const TFormulaSpan s = TFormulaSpan::Create(3, 2, false);
  EXPECT_FALSE(s.IsOneCell());
  EXPECT_EQ(s.Get_RowSpan(), 3);
  EXPECT_FALSE(s.Get_IsTopLeft());
  // The position flag is part of equality: two cells of the same 3 by 2 block differ if only one
  // is its top left.
  EXPECT_NE(s, TFormulaSpan::Create(3, 2, true));
}

// Add takes ownership and drops an entry that repeats an earlier one. The kind, sheet and file
// stay the same throughout, so the third and fourth entries get in only through another row and
// another detail text.
TEST(FormulaHolders, UnsupportedFormulasAreListedOncePerCase) {
  const auto kind = static_cast<TUnsupportedFormulaErrorType>(1);
  TUnsupportedFormulaList list;
  list.Add(std::make_unique<TUnsupportedFormula>(kind, TCellAddress::Create(u"S", 1, 1, false, false), u"FOO",
                                                 u"a.xlsx"));
  list.Add(std::make_unique<TUnsupportedFormula>(kind, TCellAddress::Create(u"S", 1, 1, false, false), u"FOO",
                                                 u"a.xlsx"));
  EXPECT_EQ(list.Count(), 1);
  list.Add(std::make_unique<TUnsupportedFormula>(kind, TCellAddress::Create(u"S", 2, 1, false, false), u"FOO",
                                                 u"a.xlsx"));
  list.Add(std::make_unique<TUnsupportedFormula>(kind, TCellAddress::Create(u"S", 1, 1, false, false), u"BAR",
                                                 u"a.xlsx"));
  // An ASSERT, because the lines below index the list and must not run if it is shorter. Entries
  // keep the order in which they were added.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[1].Cell.Row, 2);
  EXPECT_EQ(U8(list[2].Detail), "BAR");
}

}  // namespace
}  // namespace tabulon
