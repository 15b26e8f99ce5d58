// ROMAN, ARABIC, BASE, DECIMAL, UNICHAR and UNICODE.
#include <gtest/gtest.h>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Checks conversions between numbers and text: Roman numerals, digits in a chosen radix, and
// Unicode code points. Cases pair a formula with its printed result, in which text stands in
// quotes and errors appear by name. BASE and DECIMAL use a case type of their own, because one
// expected text is built at run time.
class NumeralFunctions : public FunctionTest {};

// Forms 0 to 4 shorten the numeral step by step. A logical form does not act as 1 or 0: TRUE is
// the classic form and FALSE the shortest. ARABIC is lenient on order and repeats, taking IM as
// 999 and IIII as 4.
TEST_F(NumeralFunctions, RomanFormsAndArabic) {
  const TCase cases[] = {
      {"=ROMAN(499)", "\"CDXCIX\""},
      {"=ROMAN(499,1)", "\"LDVLIV\""},
      {"=ROMAN(499,2)", "\"XDIX\""},
      {"=ROMAN(499,3)", "\"VDIV\""},
      {"=ROMAN(499,4)", "\"ID\""},
      {"=ROMAN(1999)", "\"MCMXCIX\""},
      {"=ROMAN(1999,4)", "\"MIM\""},
      {"=ROMAN(3999)", "\"MMMCMXCIX\""},
      {"=ROMAN(4000)", "#VALUE!"},
      {"=ROMAN(-1)", "#VALUE!"},
      {"=ROMAN(5,5)", "#VALUE!"},
      {"=ROMAN(2.9)", "\"II\""},
      {"=ROMAN(45,TRUE)", "\"XLV\""},
      {"=ROMAN(45,FALSE)", "\"VL\""},
      {"=ROMAN(0)", "\"\""},
      {"=ROMAN(\"x\")", "#VALUE!"},
      {"=ROMAN(1/0)", "#DIV/0!"},
      {"=ROMAN(5,1/0)", "#DIV/0!"},
      {"=ARABIC(\"mcmxcix\")", "1999"},
      {"=ARABIC(\" -XIV \")", "-14"},
      {"=ARABIC(\"-\")", "#NUM!"},
      {"=ARABIC(\"X I\")", "#VALUE!"},
      {"=ARABIC(\"\")", "0"},
      {"=ARABIC(\"IIII\")", "4"},
      {"=ARABIC(\"IM\")", "999"},
      {"=ARABIC(\"MMMMM\")", "5000"},
  };
  EXPECT_CASES(cases);
}

// The length given to BASE is a minimum, so 255 in binary keeps its eight digits when three are
// asked for. Padding to 255 means 252 zeros before 101. A fractional radix is cut: 2.9 reads as 2.
TEST_F(NumeralFunctions, BaseAndDecimal) {
  struct TTextCase {
    const char* Formula;
    std::string Expected;
  };
  const TTextCase cases[] = {
      {"=BASE(255,16)", "\"FF\""},
      {"=BASE(5,2,8)", "\"00000101\""},
      {"=BASE(0,2)", "\"0\""},
      {"=BASE(-1,2)", "#NUM!"},
      {"=BASE(5,37)", "#NUM!"},
      {"=BASE(5,1)", "#NUM!"},
      {"=BASE(35,36)", "\"Z\""},
      {"=BASE(255,2,3)", "\"11111111\""},
      {"=BASE(5,2,255)", "\"" + std::string(252, '0') + "101\""},
      {"=BASE(5,2,256)", "#NUM!"},
      {"=BASE(\"x\",2)", "#VALUE!"},
      {"=BASE(2^53+2,2)", "#NUM!"},
      {"=DECIMAL(\"ff\",16)", "255"},
      {"=DECIMAL(\"12\",2)", "#NUM!"},
      {"=DECIMAL(\"\",10)", "0"},
      {"=DECIMAL(\"Z\",100)", "35"},
      {"=DECIMAL(\"1-\",10)", "#NUM!"},
      {"=DECIMAL(\"101\",2.9)", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(c.Formula), c.Expected) << c.Formula;
}

// Surrogates such as 55296 and noncharacters such as 64976 give #N/A, while 0 and 1114112, one
// past the last code point, give #VALUE!. 128512 takes two UTF-16 units, so LEN is 2 and UNICODE
// must join the pair again.
TEST_F(NumeralFunctions, CharactersAndCodePoints) {
  const TCase cases[] = {
      {"=UNICHAR(65)", "\"A\""},        {"=UNICHAR(0)", "#VALUE!"},
      {"=UNICHAR(55296)", "#N/A"},      {"=UNICHAR(65535)", "#N/A"},
      {"=UNICHAR(57344)", "#N/A"},      {"=UNICHAR(64976)", "#N/A"},
      {"=UNICHAR(1114112)", "#VALUE!"}, {"=UNICODE(\"\")", "#VALUE!"},
      {"=UNICODE(\"Ab\")", "65"},       {"=UNICODE(UNICHAR(128512))", "128512"},
      {"=LEN(UNICHAR(128512))", "2"},   {"=UNICHAR(66.9)", "\"B\""},
  };
  EXPECT_CASES(cases);
}

}  // namespace
}  // namespace tabulon::testing
