// Rounding to a multiple, AGGREGATE, DAYS, ISOWEEKNUM, the bit functions, reciprocal trigonometry,
// COMBINA, PERMUTATIONA and MUNIT.
#include <gtest/gtest.h>

#include "engine/functions/newer_functions.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Checks worksheet functions by evaluating formula text and comparing the printed result, error
// codes included. Tables of formula and expected text go through EXPECT_CASES, while ShowArray
// evaluates in array mode to show results element by element. The Aggregate fixture adds sheet
// data with an error, a hidden row and a nested SUBTOTAL, which the option tests depend on. Two
// tests go below the text level, to the parsed token and to the calculation state, for rules a
// printed result can't reveal.
class NewerFunctions : public FunctionTest {
 protected:
  // Parses and evaluates at the same zero-based row 99 and column 25, well clear of the cells the
  // fixtures fill. The last argument of EvalIn turns on array evaluation.
  std::string ShowArray(std::string_view text) {
    auto list = ParseFormulaText(&xls, 1, U(text), true, 99, 25);
    return Describe(EvalIn(xls, *list, 99, 25, 1, true));
  }
};

// The sign of the multiple plays no part: 4.3 with -2 still rounds up to 6. Only the .MATH forms
// take a third argument, and it matters for negative numbers: nonzero sends CEILING.MATH(-4.3,2)
// from -4 to -6 and FLOOR.MATH from -6 to -4.
TEST_F(NewerFunctions, RoundingToAMultipleWhateverTheSigns) {
  // In doubles 0.7/0.1 comes out just under 7, so a bare floor would give 0.6 instead of 0.7. The
  // last row overflows: 1.7 rounds up to 2, and 2 times 1E308 is past the largest double, hence
  // #NUM!.
  const TCase cases[] = {
      {"=CEILING.PRECISE(-4.3,2)", "-4"},
      {"=FLOOR.PRECISE(-4.3,2)", "-6"},
      {"=CEILING.PRECISE(4.3,-2)", "6"},
      {"=FLOOR.PRECISE(4.3,-2)", "4"},
      {"=CEILING.PRECISE(4.3)", "5"},
      {"=CEILING.PRECISE(5,0)", "0"},
      {"=CEILING.PRECISE(0,3)", "0"},
      {"=ISO.CEILING(-4.3,2)", "-4"},
      {"=CEILING.MATH(-4.3,2,1)", "-6"},
      {"=CEILING.MATH(-4.3,2)", "-4"},
      {"=CEILING.MATH(-4.3,2,0)", "-4"},
      {"=FLOOR.MATH(-4.3,2,1)", "-4"},
      {"=FLOOR.MATH(-4.3,2)", "-6"},
      {"=FLOOR.MATH(4.3,,1)", "4"},
      // Quotients a few last bits off a whole number are that number.
      {"=CEILING.PRECISE(0.3,0.1)", "0.3"},
      {"=FLOOR.MATH(0.7,0.1)", "0.7"},
      {"=CEILING.PRECISE(-0.5,1)", "0"},
      {"=CEILING.PRECISE(\"x\")", "#VALUE!"},
      {"=FLOOR.PRECISE(1/0,2)", "#DIV/0!"},
      {"=CEILING.PRECISE(1.7E308,1E308)", "#NUM!"},
  };
  EXPECT_CASES(cases);
  EXPECT_EQ(ShowArray("=CEILING.PRECISE({1.5,-1.5},1)"), "{(2, -1)}");
}

// Both names parse to one token class, so the flag is all that tells them apart once the text is
// gone.
TEST_F(NewerFunctions, IsoCeilingIsTheSameClassWithItsFlag) {
  auto iso = ParseFormulaText(&xls, 1, u"=ISO.CEILING(1)", true, 0, 0);
  auto precise = ParseFormulaText(&xls, 1, u"=CEILING.PRECISE(1)", true, 0, 0);
  // Tokens stand in postfix order, operands first, so the function is the last token of the list.
  const auto* isoToken = dynamic_cast<const TCeilingPreciseToken*>(iso->GetToken(iso->Get_Count() - 1));
  const auto* preciseToken =
      dynamic_cast<const TCeilingPreciseToken*>(precise->GetToken(precise->Get_Count() - 1));
  ASSERT_NE(isoToken, nullptr);
  ASSERT_NE(preciseToken, nullptr);
  EXPECT_TRUE(isoToken->IsIsoCeiling);
  EXPECT_FALSE(preciseToken->IsIsoCeiling);
  // A clone that dropped the flag would turn a copied ISO.CEILING into CEILING.PRECISE without
  // changing any calculated value, so the flag is checked directly.
  TTokenPtr copy = isoToken->MemberwiseClone();
  EXPECT_TRUE(dynamic_cast<const TCeilingPreciseToken&>(*copy).IsIsoCeiling);
}

// 1, #DIV/0!, 100 in a hidden row, 4; then a nested SUBTOTAL of A1 and a 2 below it.
class Aggregate : public NewerFunctions {
 protected:
  Aggregate() {
    Put(1, 1, 1.0);
    PutFormula(2, 1, "=1/0");
    Put(3, 1, 100.0);
    // The key is sheet, then row; a height of zero is what makes row 3 hidden.
    xls.RowHeights[{1, 3}] = 0;
    Put(4, 1, 4.0);
    // Row 5 stays empty, so A1:A4 and A6:A7 are separate blocks. The nested SUBTOTAL gives 1,
    // which makes A6:A7 add up to 3 with it and 2 without it.
    PutFormula(6, 1, "=SUBTOTAL(9,A1)");
    Put(7, 1, 2.0);
  }
};

// The first argument picks the function and the second what to leave out. Over A1:A4, option 6
// drops only the error and gives 1+100+4 = 105; option 7 also drops the hidden 100 and gives 5;
// option 1 drops the hidden row but still meets the error. Functions 14 to 16 need a further
// argument, so 14 without one is #VALUE!.
TEST_F(Aggregate, OptionsSkipHiddenRowsErrorsAndNestedSubtotals) {
  const TCase cases[] = {
      {"=AGGREGATE(9,3,A1:A4)", "5"},
      {"=AGGREGATE(9,6,A1:A4)", "105"},
      {"=AGGREGATE(9,7,A1:A4)", "5"},
      {"=AGGREGATE(9,0,A1:A4)", "#DIV/0!"},
      {"=AGGREGATE(9,1,A1:A4)", "#DIV/0!"},
      {"=AGGREGATE(9,5,A1,A3:A4)", "5"},
      {"=AGGREGATE(14,6,A1:A4,2)", "4"},
      {"=AGGREGATE(12,7,A1:A4)", "2.5"},
      {"=AGGREGATE(4,6,A1:A4)", "100"},
      {"=AGGREGATE(2,6,A1:A4)", "3"},
      {"=AGGREGATE(1,7,A1:A4)", "2.5"},
      {"=AGGREGATE(15,6,A1:A4,1)", "1"},
      {"=AGGREGATE(16,6,A1:A4,0.5)", "4"},
      {"=AGGREGATE(14,6,A1:A4)", "#VALUE!"},
      // Options 0 to 3 leave out nested SUBTOTAL cells, 4 to 7 count them.
      {"=AGGREGATE(9,0,A6:A7)", "2"},
      {"=AGGREGATE(9,4,A6:A7)", "3"},
      {"=AGGREGATE(20,0,A1)", "#VALUE!"},
      {"=AGGREGATE(0,0,A1)", "#VALUE!"},
      {"=AGGREGATE(9,8,A1)", "#VALUE!"},
      {"=AGGREGATE(9,-1,A1)", "#VALUE!"},
      {"=AGGREGATE(9,\"x\",A1)", "#VALUE!"},
      {"=AGGREGATE(1/0,0,A1)", "#DIV/0!"},
      {"=AGGREGATE(9,NA(),A1)", "#N/A"},
      {"=AGGREGATE(9,4,A1,A4)+1", "6"},
  };
  EXPECT_CASES(cases);
}

// The options are in force for one AGGREGATE call only. Flags left set in the shared state would
// make later parts of the same formula skip cells as well.
TEST_F(Aggregate, TheFormulaStateIsNotChanged) {
  auto list = ParseFormulaText(&xls, 1, u"=AGGREGATE(9,7,A1:A4)", true, 99, 25);
  TWorkbookInfo context(&xls, 1, 99, 25, 0, 0, false);
  TCalcState state;
  // The sum of 5 shows that option 7 took effect, so the false flags below can't be explained by
  // the option being ignored.
  EXPECT_EQ(list->EvaluateAll(context, state, TCalcStack::Create()).AsNumber(), 5);
  EXPECT_FALSE(state.IgnoreHiddenRows);
  EXPECT_FALSE(state.IgnoreErrors);
  EXPECT_FALSE(state.IgnoreSubtotals);
}

// DAYS cuts both serials to whole days before subtracting: 10 - 3 = 7, not 7.7. An ISO week runs
// from Monday to Sunday and belongs to the year of its Thursday, so Monday 30-Dec-2019 is already
// in week 1 of 2020, and Sunday 13-Dec-2026 closes week 50.
TEST_F(NewerFunctions, DaysAndIsoWeeks) {
  const TCase cases[] = {
      {"=DAYS(10.9,3.2)", "7"},
      {"=DAYS(3,10)", "-7"},
      {"=DAYS(-1,3)", "#NUM!"},
      {"=DAYS(3,-1)", "#NUM!"},
      {"=DAYS(\"x\",1)", "#VALUE!"},
      // 3-Jan-2021 is in the last week of 2020, which has 53; 4-Jan-2021 starts week 1.
      {"=ISOWEEKNUM(DATE(2021,1,3))", "53"},
      {"=ISOWEEKNUM(DATE(2020,12,31))", "53"},
      {"=ISOWEEKNUM(DATE(2021,1,4))", "1"},
      {"=ISOWEEKNUM(DATE(2019,12,30))", "1"},
      {"=ISOWEEKNUM(DATE(2026,12,13))", "50"},
      {"=ISOWEEKNUM(-1)", "#NUM!"},
      {"=ISOWEEKNUM(3000000)", "#NUM!"},
  };
  EXPECT_CASES(cases);
}

// Operands must be whole numbers from 0 to 2^48-1 = 281474976710655, and shifts may go 53 places
// either way. A fraction is an error in an operand but is cut off in a shift count. A negative
// count shifts the other way. The largest shift gives about 2^101, more than a 64-bit integer
// holds. When both arguments are errors, the second one is reported.
TEST_F(NewerFunctions, BitFunctionsCheckTheirLimits) {
  const TCase cases[] = {
      {"=BITAND(12,10)", "8"},
      {"=BITOR(12,10)", "14"},
      {"=BITXOR(5,3)", "6"},
      {"=BITLSHIFT(1,4)", "16"},
      {"=BITLSHIFT(16,-4)", "1"},
      {"=BITRSHIFT(16,4)", "1"},
      {"=BITRSHIFT(1,-4)", "16"},
      {"=BITLSHIFT(1,4.9)", "16"},
      {"=BITLSHIFT(281474976710655,53)", "2.53530120045645e+30"},
      {"=BITAND(281474976710655,281474976710655)", "281474976710655"},
      {"=BITAND(1.5,1)", "#NUM!"},
      {"=BITAND(281474976710656,1)", "#NUM!"},
      {"=BITAND(-1,1)", "#NUM!"},
      {"=BITLSHIFT(1,54)", "#NUM!"},
      {"=BITRSHIFT(1,-54)", "#NUM!"},
      {"=BITOR(\"x\",1)", "#VALUE!"},
      {"=BITOR(\"3\",4)", "7"},
      {"=BITXOR(1/0,NA())", "#N/A"},
      {"=BITXOR(1/0,1)", "#DIV/0!"},
  };
  EXPECT_CASES(cases);
  // A row against a column spreads to a 2 by 2 grid: 12 and 7 with 10 give 8 and 2, then with 3
  // give 0 and 3.
  EXPECT_EQ(ShowArray("=BITAND({12,7},{10;3})"), "{(8, 2), (0, 3)}");
  // A bad shift count spoils only its own element; the rest of the array is still calculated.
  EXPECT_EQ(ShowArray("=BITLSHIFT(1,{1,54,\"a\"})"), "{(2, #NUM!, #VALUE!)}");
  // An array of one element comes out as a plain value, without the braces.
  EXPECT_EQ(ShowArray("=BITOR({5},2)"), "7");
}

// ACOT runs from 0 to pi, so ACOT(-1) is three quarters of pi, where the arctangent of 1/x would
// give a negative angle. ACOTH needs an argument beyond 1 in size. At 800 the hyperbolic cosine
// overflows a double, and the result is #NUM! rather than the limit.
TEST_F(NewerFunctions, ReciprocalTrigonometry) {
  const TCase cases[] = {
      {"=COT(0)", "#DIV/0!"},
      {"=COT(1)", "0.642092615934331"},
      {"=ACOT(1)", "0.785398163397448"},
      {"=ACOT(-1)", "2.35619449019234"},
      {"=COTH(0)", "#DIV/0!"},
      {"=COTH(1)", "1.31303528549933"},
      {"=COTH(800)", "#NUM!"},
      {"=ACOTH(1)", "#NUM!"},
      {"=ACOTH(-0.5)", "#NUM!"},
      {"=ACOTH(3)", "0.346573590279973"},
      {"=CSC(0)", "#DIV/0!"},
      {"=CSC(1)", "1.18839510577812"},
      {"=CSCH(0)", "#DIV/0!"},
      {"=CSCH(1)", "0.850918128239322"},
      {"=SEC(0)", "1"},
      {"=SEC(1)", "1.85081571768093"},
      {"=SECH(1)", "0.648054273663885"},
      {"=SECH(800)", "#NUM!"},
      {"=COT(\"x\")", "#VALUE!"},
  };
  EXPECT_CASES(cases);
}

// COMBINA(n,k) is the ordinary count for n+k-1 over k: 4 and 3 give 6 over 3 = 20. PERMUTATIONA is
// n to the power k, so 10 and 400 overflow to #NUM!. Summing MUNIT(1000) counts its diagonal ones
// at the largest accepted size; 1001 is refused.
TEST_F(NewerFunctions, CountsWithRepetitionAndTheIdentityMatrix) {
  const TCase cases[] = {
      {"=COMBINA(4,3)", "20"},      {"=COMBINA(2,5)", "6"},           {"=COMBINA(4.9,3.9)", "20"},
      {"=COMBINA(0,0)", "1"},       {"=COMBINA(0,2)", "#NUM!"},       {"=COMBINA(-1,2)", "#NUM!"},
      {"=COMBINA(3E9,1)", "#NUM!"}, {"=PERMUTATIONA(3,2)", "9"},      {"=PERMUTATIONA(2,5)", "32"},
      {"=PERMUTATIONA(0,0)", "1"},  {"=PERMUTATIONA(3,-1)", "#NUM!"}, {"=PERMUTATIONA(10,400)", "#NUM!"},
      {"=MUNIT(1)", "1"},           {"=MUNIT(0)", "#VALUE!"},         {"=MUNIT(-3)", "#VALUE!"},
      {"=MUNIT(1001)", "#N/A"},     {"=SUM(MUNIT(1000))", "1000"},
  };
  EXPECT_CASES(cases);
  EXPECT_EQ(ShowArray("=MUNIT(2)"), "{(1, 0), (0, 1)}");
  // The size is cut to a whole number, not rounded: 2.9 still gives 2 by 2.
  EXPECT_EQ(ShowArray("=MUNIT(2.9)"), "{(1, 0), (0, 1)}");
}

}  // namespace
}  // namespace tabulon::testing
