// The text functions: positions, searches, substitution, conversions, the currency and fixed
// forms of the culture, and results too long for a cell.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/tbn_consts.h"
#include "engine/formula/biff8_to_tokens.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/functions/function_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon::testing {
namespace {

class TextFunctions : public FunctionTest {
 protected:
  TextFunctions() : culture_(UsEnglish()) {}
  static rtl::TFormatSettings UsEnglish() {
    rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
    fs.CurrencyString = u"$";
    fs.NegCurrFormat = 0;
    return fs;
  }

 private:
  rtl::FormatSettingsScope culture_;
};

TEST_F(TextFunctions, PositionsAndSearches) {
  const TCase cases[] = {
      {"=FIND(\"\",\"abc\",1)", "1"},
      {"=FIND(\"\",\"abc\",4)", "4"},
      {"=FIND(\"\",\"abc\",5)", "#VALUE!"},
      {"=FIND(\"B\",\"abc\")", "#VALUE!"},
      {"=FIND(\"c\",\"abcabc\",4)", "6"},
      {"=FIND(\"c\",\"abc\",0)", "#VALUE!"},
      {"=SEARCH(\"B\",\"abc\")", "2"},
      {"=SEARCH(\"a?c\",\"xxabc\")", "3"},
      {"=SEARCH(\"b*d\",\"abcde\")", "2"},
      {"=SEARCH(\"~*\",\"a*b\")", "2"},
      {"=SEARCH(\"z\",\"abc\")", "#VALUE!"},
      // A number read as text is General's text: 0.00001, not 1E-5.
      {"=SEARCH(\"0001\",0.00001)", "4"},
      {"=\"x\"&0.00001", "\"x0.00001\""},
      {"=-0.000012&\"\"", "\"-0.000012\""},
      {"=0.000000001&\"\"", "\"0.000000001\""},
      {"=1E-10&\"\"", "\"1E-10\""},
      {"=LEN(0.0001234)", "9"},
      {"=MID(\"abc\",4,1)", "\"\""},
      {"=MID(\"abc\",0,1)", "#VALUE!"},
      {"=MID(\"abcdef\",2,3)", "\"bcd\""},
      {"=MID(\"abc\",2,-1)", "#VALUE!"},
      {"=LEFT(\"abc\")", "\"a\""},
      {"=LEFT(\"abc\",5)", "\"abc\""},
      {"=RIGHT(\"abc\",2)", "\"bc\""},
      {"=RIGHT(123,1)", "\"3\""},
      {"=REPLACE(\"abcdef\",2,3,\"X\")", "\"aXef\""},
      {"=REPLACE(\"abc\",5,1,\"X\")", "\"abcX\""},
      {"=REPLACE(\"abc\",0,1,\"X\")", "#VALUE!"},
      {"=LEN(\"abc\")", "3"},
      {"=LEN(TRUE)", "4"},
  };
  EXPECT_CASES(cases);
}

TEST_F(TextFunctions, SubstitutionAndCase) {
  const TCase cases[] = {
      {"=SUBSTITUTE(\"aaa\",\"aa\",\"b\",2)", "\"ab\""},
      {"=SUBSTITUTE(\"aaa\",\"aa\",\"b\",3)", "\"aaa\""},
      {"=SUBSTITUTE(\"aaa\",\"aa\",\"b\")", "\"ba\""},
      {"=SUBSTITUTE(\"a-b-c\",\"-\",\"+\")", "\"a+b+c\""},
      {"=SUBSTITUTE(\"abc\",\"\",\"x\")", "\"abc\""},
      {"=SUBSTITUTE(\"abc\",\"b\",\"x\",0)", "#VALUE!"},
      {"=TRIM(\"  a   b  \")", "\"a b\""},
      {"=CLEAN(\"a\" & CHAR(10) & \"b\")", "\"ab\""},
      {"=PROPER(\"hello wORLD-x2y\")", "\"Hello World-X2Y\""},
      {"=UPPER(\"abc\")", "\"ABC\""},
      {"=LOWER(\"ABC\")", "\"abc\""},
      {"=EXACT(\"a\",\"A\")", "FALSE"},
      {"=EXACT(TRUE,\"TRUE\")", "TRUE"},
      {"=CONCATENATE(\"a\",1,TRUE)", "\"a1TRUE\""},
      {"=REPT(\"ab\",3)", "\"ababab\""},
      {"=REPT(\"ab\",0)", "\"\""},
      {"=REPT(\"ab\",-1)", "#VALUE!"},
      {"=CHAR(65)", "\"A\""},
      {"=CHAR(0)", "#VALUE!"},
      {"=CHAR(256)", "#VALUE!"},
      {"=CODE(\"A\")", "65"},
      {"=CODE(\"\")", "#VALUE!"},
      {"=ASC(\"abc\")", "\"abc\""},
  };
  EXPECT_CASES(cases);
  EXPECT_EQ(Calc("=CHAR(128)").AsString(), u"\u20AC");
  EXPECT_EQ(Calc("=CODE(CHAR(128))").AsNumber(), 128);
}

TEST_F(TextFunctions, ResultsTooLongForACellAreRefusedBeforeTheyAreBuilt) {
  const TCase cases[] = {
      {"=LEN(REPT(\"x\",32767))", "32767"},
      {"=REPT(\"x\",32768)", "#VALUE!"},
      {"=REPT(\"x\",2E9)", "#VALUE!"},
      {"=REPT(\"\",2E9)", "\"\""},
      {"=CONCATENATE(REPT(\"x\",32767),\"y\")", "#VALUE!"},
      {"=SUBSTITUTE(REPT(\"x\",20000),\"x\",\"yy\")", "#VALUE!"},
      {"=SUBSTITUTE(REPT(\"x\",32767),\"x\",\"yy\",1)", "#VALUE!"},
      {"=REPLACE(REPT(\"x\",32767),1,0,\"y\")", "#VALUE!"},
      {"=LEN(REPLACE(REPT(\"x\",32767),1,1,\"y\"))", "32767"},
  };
  EXPECT_CASES(cases);
}

TEST_F(TextFunctions, ConversionsAndTheCultureForms) {
  Put(1, 1, 5.0);
  Put(2, 1, TCellValue(u"t"));
  Put(3, 1, true);
  const TCase cases[] = {
      {"=VALUE(\"12.5\")", "12.5"},
      {"=VALUE(\"50%\")", "0.5"},
      {"=VALUE(\"\")", "#VALUE!"},
      {"=VALUE(TRUE)", "#VALUE!"},
      {"=VALUE(\"abc\")", "#VALUE!"},
      {"=T(\"a\")", "\"a\""},
      {"=T(1)", "\"\""},
      {"=T(A2)", "\"t\""},
      {"=N(A1)", "5"},
      {"=N(A2)", "0"},
      {"=N(A3)", "1"},
      {"=N(1/0)", "#DIV/0!"},
      {"=TEXT(1,\"\")", "\"\""},
      {"=TEXT(1234.5,\"#,##0.00\")", "\"1,234.50\""},
      {"=TEXT(\"12\",\"0.0\")", "\"12.0\""},
      {"=TEXT(1/0,\"0\")", "#DIV/0!"},
      // Seconds round; A/P keeps the case written; "mm" after "hh" and a "." is minutes; a whole
      // result of a fraction format is padded as wide as the fraction and its separator.
      {"=TEXT(4018.9999999999,\"[h]:mm:ss\")", "\"96456:00:00\""},
      {"=TEXT(4018.99999999,\"[h]:mm:ss\")", "\"96456:00:00\""},
      {"=TEXT(TIME(10,59,59)+0.6/86400,\"h:mm:ss\")", "\"11:00:00\""},
      {"=TEXT(TIME(14,35,0),\"h:mm a/p\")", "\"2:35 p\""},
      {"=TEXT(TIME(9,5,0),\"h:mm A/P\")", "\"9:05 A\""},
      {"=TEXT(TIME(15,43,0),\"hh.mm\")", "\"15.43\""},
      {"=TEXT(0,\"# ?/?\")", "\"0    \""},
      {"=TEXT(1.999,\"# ?/?\")", "\"2    \""},
      {"=TEXT(1.25,\"# ?/?\")", "\"1 1/4\""},
      {"=DOLLAR(1234.567)", "\"$1,234.57\""},
      {"=DOLLAR(-1234.567,1)", "\"($1,234.6)\""},
      {"=DOLLAR(1234.567,-2)", "\"$1,200\""},
      {"=DOLLAR(1,128)", "#VALUE!"},
      {"=DOLLAR(\"x\")", "#VALUE!"},
      {"=FIXED(1234.567)", "\"1,234.57\""},
      {"=FIXED(-1234.567,1,TRUE)", "\"-1234.6\""},
      {"=FIXED(1234.5,0)", "\"1,235\""},
      {"=HYPERLINK(\"http://x\",\"site\")", "\"site\""},
      {"=HYPERLINK(\"http://x\")", "\"http://x\""},
      {"=HYPERLINK(1/0,\"site\")", "#DIV/0!"},
  };
  EXPECT_CASES(cases);
  // T takes a reference: a range gives its top-left cell (A1's number), not the cell the
  // formula's row meets, and a range that meets none is no error.
  EXPECT_EQ(Describe(Calc("=T(A1:A2)", 2, 3)), "\"\"");
  EXPECT_EQ(Describe(Calc("=T(A1:C2)", 2, 2)), "\"\"");
  EXPECT_EQ(Calc("=DOLLAR(1234.567,20)").AsString(), u"$1,234.56700000000000000000");
  const morvane::testing::TGridVersionScope olderGrid(TExcelVersion::Grid97_2003);
  EXPECT_EQ(Show("=DOLLAR(-1234.567,1)"), "\"$ -1,234.6\"");
}

// The row of a workbook the spreadsheet saved (L7 a number, M7 and N7 texts, H12 a number, J1391
// empty, J1392 a text), a row of texts L9:N9, errors and a Boolean first, and Sheet2:Sheet3 for
// 3-D references.
class TAndNOfARange : public TextFunctions {
 protected:
  TAndNOfARange() {
    Put(7, 12, 5.0);
    Put(7, 13, TCellValue(u"alphanum"));
    Put(7, 14, TCellValue(u"blanksIncl"));
    Put(12, 8, 3.0);
    Put(1392, 10, TCellValue(u"non-numeric"));
    Put(9, 12, TCellValue(u"l"));
    Put(9, 13, TCellValue(u"m"));
    Put(9, 14, TCellValue(u"n"));
    PutFormula(11, 12, "=1/0");
    Put(11, 13, TCellValue(u"x"));
    Put(13, 12, true);
    Put(13, 13, TCellValue(u"y"));
    Put(7, 12, TCellValue(u"two"), 2);
    Put(8, 12, 2.0, 2);
    Put(7, 12, TCellValue(u"three"), 3);
    Put(8, 12, 3.0, 3);
    xls.ExternSheets[0] = {1, 2, u""};  // Sheet2:Sheet3
  }
  // Read from the binary format's tokens and evaluated at the cell.
  std::string FromTokens(const std::vector<std::uint8_t>& bytes, int row, int col) {
    auto reader = TFormulaConvertBiff8ToInternal::Create();
    auto list = reader.ParseRPN(&xls, row - 1, col - 1, bytes, 0, static_cast<std::int32_t>(bytes.size()),
                                false, &xls.Cache);
    return Describe(EvalIn(xls, *list, row - 1, col - 1));
  }
  std::string InArrayFormula(std::string_view text, int row, int col) {
    auto list = ParseFormulaText(&xls, 1, U(text), true, row - 1, col - 1);
    return Describe(EvalIn(xls, *list, row - 1, col - 1, 1, true));
  }
};

struct TPlacedCase {
  const char* Formula;
  int Row;
  int Col;
  const char* Expected;
};

TEST_F(TAndNOfARange, AReferenceGivesItsTopLeftCellWhereverTheFormulaStands) {
  const TPlacedCase cases[] = {
      // Column M does not cross H:J; N7 and J1392 are the cells an intersection would take.
      {"=T(H12:J12)", 12, 13, "\"\""},
      {"=T(L7:N7)", 8, 14, "\"\""},
      {"=T(J1391:J1393)", 1392, 15, "\"\""},
      {"=N(L7:N7)", 8, 14, "5"},
      {"=T(L9:N9)", 10, 14, "\"l\""},
      {"=T(L9:N10)", 10, 14, "\"l\""},
      {"=T(M9)", 10, 14, "\"m\""},
      {"=N(L7)", 8, 12, "5"},
      {"=T(L11:N11)", 12, 13, "#DIV/0!"},
      {"=N(L11:N11)", 12, 13, "#DIV/0!"},
      {"=N(L13:N13)", 14, 13, "1"},
      {"=N(M13:N13)", 14, 14, "0"},
      // A reference a function hands over is read the same way.
      {"=T(IF(TRUE,L9:N9))", 10, 14, "\"l\""},
      {"=T(INDIRECT(\"L9:N9\"))", 10, 14, "\"l\""},
      // The first sheet of a span, whichever way it is written.
      {"=T(Sheet2:Sheet3!L7:N7)", 8, 14, "\"two\""},
      {"=N(Sheet3:Sheet2!L8)", 8, 14, "2"},
      // A function whose argument is a value, or an operator, still takes the cell the column meets.
      {"=LEN(L7:N7)", 8, 14, "10"},
      {"=T(L9:N9&\"\")", 10, 14, "\"n\""},
  };
  for (const TPlacedCase& c : cases) {
    EXPECT_EQ(Describe(Calc(c.Formula, c.Row, c.Col)), c.Expected)
        << c.Formula << " at row " << c.Row << " column " << c.Col;
  }
  // Array formulas read the range whole and keep its first element, as they always did.
  EXPECT_EQ(InArrayFormula("=T(L9:N9)", 10, 14), "\"l\"");
  EXPECT_EQ(InArrayFormula("=N(L11:N11)", 12, 13), "#DIV/0!");
  EXPECT_EQ(InArrayFormula("=T(L9:N9&\"\")", 10, 14), "\"l\"");
  EXPECT_EQ(Show("=SUMPRODUCT(LEN(T(L9:N9)))"), "1");
}

// As the binary format stores them: T and N with the area in the reference class (as the
// spreadsheet writes it) or in the value class, over one sheet or a span; LEN with a value-class
// area still intersects.
TEST_F(TAndNOfARange, TheFilesTokensReadTheTopLeftCellInEitherClass) {
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    int Row;
    int Col;
    const char* Expected;
  } cases[] = {
      {"T, reference class", {0x25, 6, 0, 6, 0, 11, 0xC0, 13, 0xC0, 0x41, 130, 0}, 8, 14, "\"\""},
      {"T, value class", {0x45, 6, 0, 6, 0, 11, 0xC0, 13, 0xC0, 0x41, 130, 0}, 8, 14, "\"\""},
      {"T down a column", {0x25, 0x6E, 5, 0x70, 5, 9, 0xC0, 9, 0xC0, 0x41, 130, 0}, 1392, 15, "\"\""},
      {"N, value class", {0x45, 6, 0, 6, 0, 11, 0xC0, 13, 0xC0, 0x41, 131, 0}, 8, 14, "5"},
      {"T, 3-D", {0x3B, 0, 0, 6, 0, 6, 0, 11, 0xC0, 13, 0xC0, 0x41, 130, 0}, 8, 14, "\"two\""},
      {"LEN, value class", {0x45, 6, 0, 6, 0, 11, 0xC0, 13, 0xC0, 0x41, 32, 0}, 8, 14, "10"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromTokens(c.Bytes, c.Row, c.Col), c.Expected) << c.Name;
}

TEST_F(TextFunctions, OneTextFamilyIsElementWise) {
  auto list = ParseFormulaText(&xls, 1, u"=LEN({\"ab\",#DIV/0!;\"\",TRUE})", true, 0, 0);
  const TFormulaValue v = EvalIn(xls, *list, 0, 0, 1, true);
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 0))), "2");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 1))), "#DIV/0!");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(1, 0))), "0");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(1, 1))), "4");
}

}  // namespace
}  // namespace tabulon::testing
