/*
 * Exercises the static helpers that function tokens use to turn operands into numbers, booleans,
 * text, grids and ranges. Some tests pass values straight to a helper, while the argument and
 * range readers get a hand-built postfix list and take their operands from its end, so the last
 * token listed is the first one read. Those tests have to move the list to its last token
 * themselves before the first read. The element-wise driver is reached through a small adding
 * token evaluated like a formula. Failures show up either as a false result with an error code, or
 * as an error value.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/core/tbn_date_time.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/formula/token_test_support.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;
using V = TSingleFormulaValue;
using T = TBaseParsedToken;

// Each inner list is one row. The rows are taken by value, so moving them into the shared grid
// leaves the caller's data alone. Nothing checks that they have equal lengths.
TFormulaValue OperandGrid(std::vector<std::vector<V>> rows) {
  auto grid = std::make_shared<TFormulaValueGrid>();
  for (auto& r : rows) grid->push_back(std::move(r));
  return TFormulaValue(grid);
}

class TokenOperands : public ::testing::Test {
 protected:
  // Held as a member so that the invariant settings last for the whole test. Texts such as 12.5
  // and 2024-05-06 are converted while they are in force.
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

TEST_F(TokenOperands, NumberAndBooleanConversions) {
  double d = -1;
  EXPECT_TRUE(T::GetDouble(V(u"12.5"), false, d));
  EXPECT_EQ(d, 12.5);
  // Empty text is refused, while the empty value further down converts to 0.
  EXPECT_FALSE(T::GetDouble(V(u""), false, d));
  // The percent sign divides by 100, so 12.5 becomes 0.125.
  EXPECT_TRUE(T::GetDouble(V(u"12.5%"), false, d));
  EXPECT_EQ(d, 0.125);
  // A date text is its serial in the workbook's date system.
  double d1904 = 0;
  ASSERT_TRUE(T::GetDouble(V(u"2024-05-06"), false, d));
  ASSERT_TRUE(T::GetDouble(V(u"2024-05-06"), true, d1904));
  EXPECT_EQ(d, 45418);
  // The 1904 system starts 1462 days later, so the same text gives 45418 in one system and 43956
  // in the other.
  EXPECT_EQ(d - d1904, 1462);
  // A date-time value is refused although it holds a number and although date text is accepted.
  EXPECT_FALSE(T::GetDouble(V::CreateDateTime(45000), false, d));
  EXPECT_FALSE(T::GetDouble(V(E::ErrNA), false, d));
  EXPECT_TRUE(T::GetDouble(V(), false, d));
  EXPECT_EQ(d, 0);
  EXPECT_TRUE(T::GetDouble(V(true), false, d));
  EXPECT_EQ(d, 1);
  // A grid converts only when it has a single element: the 1 x 2 grid fails, and the 1 x 1 grid
  // gives 3.
  EXPECT_FALSE(T::GetDouble(OperandGrid({{1.0, 2.0}}), false, d));
  EXPECT_TRUE(T::GetDouble(OperandGrid({{3.0}}), false, d));
  EXPECT_EQ(d, 3);

  bool b = false;
  EXPECT_TRUE(T::ExtToBool(V(u"true"), b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(T::ExtToBool(V(u"False"), b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(T::ExtToBool(V(u"yes"), b));
  // An empty value is not a boolean here, whereas an argument left out counts as false.
  EXPECT_FALSE(T::ExtToBool(V(), b));
  EXPECT_TRUE(T::ExtToBool(V::MissingArg(), b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(T::ExtToBool(V(2.0), b));
  EXPECT_TRUE(b);

  // A date-time is no number until it is made an element value: then its serial.
  const TFormulaValue date = TFormulaValue::CreateDateTime(45000);
  // The expected serial is calculated with the 1904 flag off instead of being written as a number.
  double serial = 0;
  ASSERT_TRUE(TTbnDateTime::TryToOADate(false, 45000, serial));
  EXPECT_EQ(T::ConvertToAllowedObject(date, false), TFormulaValue(serial));
  EXPECT_EQ(T::ConvertToAllowedObject(TFormulaValue::MissingArg(), false), TFormulaValue(0.0));
  // A larger grid is reduced to its top left element, here the text a.
  EXPECT_EQ(T::ConvertToAllowedObject(OperandGrid({{u"a", 2.0}}), false), TFormulaValue(u"a"));
}

TEST_F(TokenOperands, IntegerRules) {
  // The result is compared only when ok is true and the error only when it is false, so the other
  // field of a row is just a filler.
  struct Case {
    V value;
    bool ok;
    std::int64_t result;
    E error;
  };
  // The fraction is dropped towards zero, so -0.5 gives 0. The range is judged before that:
  // 2147483647.9 fails with ErrNum although its whole part would fit. An error operand is reported
  // as ErrValue, not as the ErrRef it holds.
  const Case ints[] = {
      {V(2147483647.9), false, 0, E::ErrNum}, {V(-2147483648.0), true, -2147483648LL, E::ErrValue},
      {V(-0.5), true, 0, E::ErrValue},        {V(u""), false, 0, E::ErrValue},
      {V(u"12"), true, 12, E::ErrValue},      {V(E::ErrRef), false, 0, E::ErrValue},
      {V(true), true, 1, E::ErrValue}};
  for (const Case& c : ints) {
    std::int32_t r = 0;
    // No row expects ErrNull, so a helper that fails without setting the error is noticed.
    E error = E::ErrNull;
    EXPECT_EQ(T::GetInt(c.value, r, error), c.ok);
    if (c.ok) {
      EXPECT_EQ(r, c.result);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
  // The sign is tested before the fraction is dropped: -0.5 fails with ErrValue although it would
  // truncate to 0. Too large a number gives ErrNum instead, and 3.9 becomes 3.
  const Case uints[] = {{V(-0.5), false, 0, E::ErrValue},
                        {V(4294967296.0), false, 0, E::ErrNum},
                        {V(2147483647.0), true, 2147483647, E::ErrValue},
                        {V(3.9), true, 3, E::ErrValue}};
  for (const Case& c : uints) {
    std::int32_t r = 0;
    E error = E::ErrNull;
    EXPECT_EQ(T::GetUInt(c.value, r, error), c.ok);
    if (c.ok) {
      EXPECT_EQ(r, c.result);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
  std::int64_t l = 0;
  E error = E::ErrNull;
  EXPECT_TRUE(T::GetLong(V(3.0), false, 0, 10, l, error));
  EXPECT_EQ(l, 3);
  // With the flag off a fraction is an error; with it on, 3.5 is cut to 3. The two numbers after
  // the flag are the bounds, so 11 fails against 0 to 10.
  EXPECT_FALSE(T::GetLong(V(3.5), false, 0, 10, l, error));
  EXPECT_EQ(error, E::ErrNum);
  EXPECT_TRUE(T::GetLong(V(3.5), true, 0, 10, l, error));
  EXPECT_EQ(l, 3);
  EXPECT_FALSE(T::GetLong(V(11.0), true, 0, 10, l, error));
  EXPECT_EQ(error, E::ErrNum);
  // 1e19 is above the largest 64-bit integer, about 9.22e18, so it has to be refused before a cast
  // even when the bounds are as wide as the type.
  EXPECT_FALSE(T::GetLong(V(1e19), true, std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max(), l, error));
  EXPECT_EQ(error, E::ErrNum);
}

TEST_F(TokenOperands, ArgumentReaders) {
  TWorkbookInfo context;
  auto state = TCalcState::Create();
  TArrayConstants arrays;
  // Listed in reverse order of use: the empty value goes to the boolean reader, x to the integer
  // reader, ErrRef to the double reader, and the array and the missing argument to the two string
  // reads.
  auto list = List({TMissingArgDataToken::Instance(), arrays.Add({{1.0, 2.0}}), E::ErrRef, u"x",
                    MakeToken<TValueToken>(TFormulaValue())});
  // Each reader takes one operand and moves the position on, so the calls below must stay in this
  // order.
  list->ResetPositionToLast();
  TFormulaValueArray grid;
  bool b = true;
  EXPECT_EQ(T::GetBoolArgument(*list, context, *state, TCalcStack::Create(), b, grid), Err(E::ErrValue));
  std::int32_t i = 0;
  EXPECT_EQ(T::GetIntArgument(*list, context, *state, TCalcStack::Create(), i, grid), Err(E::ErrValue));
  double d = 0;
  EXPECT_EQ(T::GetDoubleArgument(*list, context, *state, TCalcStack::Create(), d, grid), Err(E::ErrRef));
  std::u16string s = u"default";
  // An empty return value means no error. The operand was an array, so it comes back in grid and s
  // keeps its old text.
  EXPECT_TRUE(T::GetStringArgument(*list, context, *state, TCalcStack::Create(), s, grid).IsEmpty());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(TFormulaValue(grid), OperandGrid({{1.0, 2.0}}));
  EXPECT_EQ(s, u"default");
  // A missing argument also leaves the default in s. The grid is reset to null, so a caller can
  // tell the two cases apart even when it reuses the variable.
  EXPECT_TRUE(T::GetStringArgument(*list, context, *state, TCalcStack::Create(), s, grid).IsEmpty());
  EXPECT_EQ(grid, nullptr);
  EXPECT_EQ(s, u"default");
}

TEST_F(TokenOperands, ElementReaders) {
  const TFormulaValue row = OperandGrid({{1.0, u"x", V(E::ErrDiv0)}});
  // A single row stands for any row asked for, so row 5 still finds x. Column 3 lies beyond the
  // three columns and gives ErrNA.
  EXPECT_EQ(T::GetItem(row, 5, 1), TFormulaValue(u"x"));
  EXPECT_EQ(T::GetItem(row, 0, 3), Err(E::ErrNA));
  EXPECT_TRUE(T::GetItem(TFormulaValue(), 2, 2).IsEmpty());

  // The readers write to the result only on failure. After the three calls the first cell is still
  // empty, the text has become ErrValue, and the ErrDiv0 element has been passed on as it is.
  TFormulaValueArray result = FormulaValueArrayCreate(1, 3);
  double d = 0;
  EXPECT_TRUE(T::GetDoubleItem(result, row.Items, 0, 0, d, false));
  EXPECT_FALSE(T::GetDoubleItem(result, row.Items, 0, 1, d, false));
  EXPECT_FALSE(T::GetDoubleItem(result, row.Items, 0, 2, d, false));
  EXPECT_EQ(TFormulaValue(result), OperandGrid({{V(), V(E::ErrValue), V(E::ErrDiv0)}}));
  V out;
  // Asking for the String kind turns the number 1.0 into the text 1.
  EXPECT_TRUE(T::GetObjectItem(result, row.Items, 0, 0, V(), out, TArgumentKind::String, false));
  EXPECT_EQ(out, V(u"1"));
}

// Adds its arguments, element by element through the driver.
class TAddArgsToken : public TValueToken {
 public:
  // The base constructor sets the operand count to 0, so it is set here afterwards. Evaluate sizes
  // its buffers from it.
  explicit TAddArgsToken(int n) : TValueToken(TFormulaValue()) { ArgCount = n; }
  // Receives one value per argument. They were requested as Double, which is why AsNumber can be
  // used without a test.
  TFormulaValue DoOneArg(TWorkbookInfo&, TArgValues& args) override {
    double sum = 0;
    for (const V& a : args) sum += a.AsNumber();
    return TFormulaValue(sum);
  }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*, TCalcState& state,
                         TCalcStack stack) override {
    TArgValues args(static_cast<std::size_t>(ArgCount), V(0.0));
    // One kind per argument. Double makes the driver turn text that is not a number into ErrValue
    // before DoOneArg sees it.
    const TArgKinds kinds(static_cast<std::size_t>(ArgCount), TArgumentKind::Double);
    return DoArguments(list, context, state, stack, ArgCount, args, kinds, false);
  }
};

TEST_F(TokenOperands, ElementWiseDriver) {
  TArrayConstants arrays;
  // No workbook is needed because the operands are constants. The last flag marks an array
  // formula.
  const TEval arrayFormula{nullptr, 1, 0, 0, true};
  auto spread =
      List({arrays.Add({{1.0}, {2.0}}), arrays.Add({{10.0, 20.0, 30.0}}), MakeToken<TAddArgsToken>(2)});
  // A single column and a single row are both repeated to fill 2 x 3 cells; the last one is 2 + 30
  // = 32.
  EXPECT_EQ(arrayFormula(*spread), OperandGrid({{11.0, 21.0, 31.0}, {12.0, 22.0, 32.0}}));
  auto mismatch =
      List({arrays.Add({{1.0, 1.0}, {1.0, 1.0}}),
            arrays.Add({{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}}), MakeToken<TAddArgsToken>(2)});
  const V na(E::ErrNA);
  // Neither operand is a single row or column, so nothing is repeated. The result takes the larger
  // size, and cells outside the 2 x 2 operand are ErrNA.
  EXPECT_EQ(arrayFormula(*mismatch), OperandGrid({{2.0, 2.0, na}, {2.0, 2.0, na}, {na, na, na}}));
  auto scalars = List({1, 2, 3, MakeToken<TAddArgsToken>(3)});
  EXPECT_EQ(Eval(*scalars), TFormulaValue(6.0));
  // An error stops the driver; the arguments not read are skipped.
  auto stopped = List({9, 1, u"x", 3, MakeToken<TAddArgsToken>(3), MakeToken<TCollectToken>(2)});
  // Read from the end, 3 is fine and x fails, which leaves 1 unread. It must still be stepped
  // over, or the collecting token would take 1 instead of 9 as its first operand.
  EXPECT_EQ(Eval(*stopped), OperandGrid({{9.0, V(E::ErrValue)}}));
}

TEST_F(TokenOperands, CompareValues) {
  // Folds a comparison into one integer. Errors become 100 plus their code, which keeps them apart
  // from -1, 0 and 1.
  const auto sign = [](const TFormulaValue& v) {
    if (v.IsError()) return 100 + static_cast<int>(v.AsError());
    return v.AsNumber() < 0 ? -1 : (v.AsNumber() > 0 ? 1 : 0);
  };
  // The rows show numbers sorting before text and text before booleans, whatever the content: 5 is
  // below the text 5. An empty value takes on the type of the other side, so it equals false and
  // is above -1. Of two errors the first one wins, and a missing argument gives ErrNA.
  struct Case {
    V a, b;
    int expected;
  };
  // Numbers are equal when they agree to 15 significant digits.
  const Case cases[] = {{V(1.0), V(1.0 + 1e-13), -1},
                        {V(1.0), V(1.0 + 1e-15), 0},
                        {V(123456789.0), V(123456789.0000001), 0},
                        {V(123456789.0), V(123456789.000001), -1},
                        {V(u"a"), V(u"B"), -1},
                        {V(5.0), V(u"5"), -1},
                        {V(true), V(u"x"), 1},
                        {V(), V(false), 0},
                        {V(), V(), 0},
                        {V(), V(-1.0), 1},
                        {V(u"b"), V(), 1},
                        {V(E::ErrDiv0), V(E::ErrNA), 100 + 7},
                        {V(1.0), V(E::ErrNA), 100 + 42},
                        {V(false), V(true), -1},
                        {V(u"\x01"), V(u"\x03"), -1},
                        {V::MissingArg(), V(1.0), 100 + 42}};
  // 123456789 uses nine of the 15 digits, leaving six decimals: a difference of 0.0000001 is lost
  // and 0.000001 is seen.
  for (const Case& c : cases) {
    // The streamed value is the index of the failing row.
    EXPECT_EQ(sign(T::CompareValues(c.a, c.b)), c.expected) << (&c - cases);
  }
  // A match counts as equal and ignores case. Without a match the result is an ordering, as for b*
  // below.
  EXPECT_EQ(T::CompareWithWildcards(TFormulaValue(u"Apple"), TFormulaValue(u"a*e"), true, false),
            TFormulaValue(0.0));
  EXPECT_EQ(T::CompareWithWildcards(TFormulaValue(u"Apple"), TFormulaValue(u"b*"), true, false),
            TFormulaValue(-1.0));
  // With wildcards off the asterisk is an ordinary character that sorts before the p.
  EXPECT_EQ(sign(T::CompareWithWildcards(TFormulaValue(u"a*e"), TFormulaValue(u"Apple"), false, false)), -1);
  // An empty value goes with a number, yet two empty values are not the same type.
  EXPECT_TRUE(T::SameType(TFormulaValue(3.0), TFormulaValue()));
  EXPECT_FALSE(T::SameType(TFormulaValue(), TFormulaValue()));
  EXPECT_FALSE(T::SameType(TFormulaValue(u"a"), TFormulaValue(1.0)));
}

TEST_F(TokenOperands, ShapesAndRounding) {
  EXPECT_EQ(T::UnPack(OperandGrid({{4.0}})), TFormulaValue(4.0));
  EXPECT_EQ(T::UnPack(OperandGrid({{4.0, 5.0}})), OperandGrid({{4.0, 5.0}}));
  EXPECT_EQ(T::UnPackToFirstElement(OperandGrid({{4.0, 5.0}})), TFormulaValue(4.0));
  // A single value fits a grid of any shape, but 1 x 2 and 2 x 1 do not fit each other.
  EXPECT_TRUE(T::CompatibleDimensions(OperandGrid({{1.0, 2.0}}), TFormulaValue(1.0)));
  EXPECT_FALSE(T::CompatibleDimensions(OperandGrid({{1.0, 2.0}}), OperandGrid({{1.0}, {2.0}})));
  TFormulaValueArray grid;
  // The first operand is no array, so the grid is taken from the second.
  T::GetArrayObj(TFormulaValue(1.0), OperandGrid({{1.0}, {2.0}}), grid);
  EXPECT_EQ(GetArrayLength(grid, 0), 2);
  EXPECT_TRUE(T::IsFullOfErrors(OperandGrid({{V(E::ErrNA), V(E::ErrRef)}})));
  EXPECT_FALSE(T::IsFullOfErrors(OperandGrid({{V(E::ErrNA), 1.0}})));
  // Errors are tolerated among addresses, but one number is enough to fail. A lone error outside a
  // grid does not count either.
  EXPECT_TRUE(T::IsFullOfAddresses(OperandGrid({{V(E::ErrNA), V(E::ErrRef)}})));
  EXPECT_FALSE(T::IsFullOfAddresses(OperandGrid({{V(E::ErrNA), 1.0}})));
  EXPECT_FALSE(T::IsFullOfAddresses(TFormulaValue(E::ErrNA)));

  // Halves go away from zero in both directions. Negative digits round to the left of the decimal
  // point: with -2, 1234.5678 is scaled to 12.35, rounded to 12 and scaled back to 1200. More than
  // 15 digits are treated as 15.
  const std::tuple<double, double, double> rounds[] = {{2.5, 0, 3},
                                                       {-2.5, 0, -3},
                                                       {1234.5678, 2, 1234.57},
                                                       {1234.5678, -2, 1200},
                                                       {0.1234567890123456789, 20, 0.123456789012346}};
  for (const auto& [x, digits, expected] : rounds) EXPECT_DOUBLE_EQ(T::UpRound(x, digits), expected) << x;
  EXPECT_EQ(T::CalcFactor(20), T::CalcFactor(15));
  EXPECT_EQ(T::CalcFactor(0.7), 0);
  EXPECT_DOUBLE_EQ(T::CalcFactor(-2), 0.01);
}

TEST_F(TokenOperands, RangeOrArray) {
  TGridWorkbook book;
  TWorkbookInfo context(&book, 1, 0, 0, 0, 0, false);
  auto state = TCalcState::Create();
  TArrayConstants arrays;
  // Read last first: a reference, an array constant, a number.
  auto list = List({5, arrays.Add({{1.0, 2.0}}), MakeToken<TTestRefToken>(1, 2, 1, 4, 3)});
  list->ResetPositionToLast();
  TAddress first, last;
  TFormulaValueArray array;
  // The codes are integers, with kNoError for success. A reference fills the two corners and
  // leaves the array null.
  EXPECT_EQ(T::GetRangeOrArray(*list, context, *state, TCalcStack::Create(), first, last, array, true),
            kNoError);
  EXPECT_EQ(first, TAddress::Create(&book, 1, 2, 1));
  EXPECT_EQ(last, TAddress::Create(&book, 1, 4, 3));
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(T::GetRangeOrArray(*list, context, *state, TCalcStack::Create(), first, last, array, true),
            kNoError);
  EXPECT_EQ(TFormulaValue(array), OperandGrid({{1.0, 2.0}}));
  // The corners of the previous read are cleared, so the caller can tell from them which kind of
  // operand it got.
  EXPECT_TRUE(first.IsNull());
  // Reading an array must not leave the array flag of the caller's context switched on.
  EXPECT_FALSE(context.IsArrayFormula);
  TAddressArray addresses;
  bool wasScalar = false;
  // The number 5 is read three times with different flags, so the position before it is kept.
  auto saved = list->SavePosition();
  EXPECT_EQ(T::GetRangeOrArray(*list, context, *state, TCalcStack::Create(), addresses, array, E::ErrRef,
                               true, false, true, wasScalar, false),
            static_cast<int>(E::ErrNA));
  list->RestorePosition(saved);
  // The second flag after ErrRef is the only change from the call above. It admits a single value,
  // which arrives as a 1 x 1 grid with wasScalar set.
  EXPECT_EQ(T::GetRangeOrArray(*list, context, *state, TCalcStack::Create(), addresses, array, E::ErrRef,
                               true, true, true, wasScalar, false),
            kNoError);
  EXPECT_TRUE(wasScalar);
  EXPECT_EQ(TFormulaValue(array), OperandGrid({{5.0}}));
  // Without arrays a constant is not a range.
  list->RestorePosition(saved);
  EXPECT_EQ(T::GetRangeOrArray(*list, context, *state, TCalcStack::Create(), addresses, array, false),
            static_cast<int>(E::ErrNA));
  // Here the error passed in is the one returned.
  EXPECT_EQ(T::GetRange(TFormulaValue(1.0), first, last, E::ErrRef), static_cast<int>(E::ErrRef));
}

TEST_F(TokenOperands, TrimRowsToTheUsedRows) {
  TGridWorkbook book;
  book.Set(1, 7, 1, 1.0);
  book.Set(2, 9, 1, 1.0);
  TAddress first = TAddress::Create(&book, 1, 1, 1);
  TAddress last = TAddress::Create(&book, 1, 1048576, 1);
  T::TrimRows(first, last);
  // Row 7 is the last one with a cell on sheet 1, so the whole-column range shrinks to it.
  EXPECT_EQ(last.Row, 7);
  // The range now runs from sheet 1 to sheet 2. Stopping at row 7 would lose the cell in row 9 of
  // the second sheet.
  last = TAddress::Create(&book, 2, 1048576, 1);
  T::TrimRows(first, last);
  EXPECT_EQ(last.Row, 9);
}

}  // namespace
}  // namespace tabulon::testing
