// TEXTJOIN and CONCAT over values, arrays and the cells of references.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Checks how TEXTJOIN and CONCAT gather pieces from values, arrays and ranges, and how they choose
// delimiters, treat empties and pass errors on. Ordinary cases go through formula tables; the
// helper here evaluates a text as an array formula instead, at a cell far from the data, so that
// an array given for the ignore-empty argument yields one result per element.
class TextJoin : public FunctionTest {
 protected:
  std::string ShowArray(std::string_view text) {
    auto list = ParseFormulaText(&xls, 1, U(text), true, 99, 25);
    return Describe(EvalIn(xls, *list, 99, 25, 1, true));
  }
};

// Delimiters are used in rotation, and a skipped empty uses none up: "a", x, empty, y, "b" with -
// and + gives a-x+y-b, not a-x+-y+b. Ranges are read row by row, so B1:C2 gives empty, y, +,
// empty.
TEST_F(TextJoin, DelimitersInTurnAndEmptyTexts) {
  Put(1, 1, TCellValue(u"x"));
  Put(1, 3, TCellValue(u"y"));
  Put(2, 1, TCellValue(u"-"));
  Put(2, 2, TCellValue(u"+"));
  Put(3, 2, 1.5);
  Put(3, 3, TCellValue(true));
  const TCase cases[] = {
      {"=TEXTJOIN(\", \",TRUE,\"a\",\"\",\"b\")", "\"a, b\""},
      {"=TEXTJOIN(\", \",FALSE,\"a\",\"\",\"b\")", "\"a, , b\""},
      {"=TEXTJOIN({\"-\",\"+\"},TRUE,1,2,3,4)", "\"1-2+3-4\""},
      {"=TEXTJOIN(A2:B2,TRUE,1,2,3,4)", "\"1-2+3-4\""},
      {"=TEXTJOIN(\"\",TRUE,A1:C1)", "\"xy\""},
      {"=TEXTJOIN(\";\",FALSE,A1:C1)", "\"x;;y\""},
      {"=TEXTJOIN(\";\",TRUE,A1:C1)", "\"x;y\""},
      // The missing cells after the last stored one still take their delimiters.
      {"=TEXTJOIN(\";\",FALSE,A1:E1)", "\"x;;y;;\""},
      {"=TEXTJOIN(\";\",FALSE,B1:C2)", "\";y;+;\""},
      {"=TEXTJOIN(\";\",FALSE,A1:A4)", "\"x;-;;\""},
      {"=TEXTJOIN({\"-\",\"+\"},TRUE,\"a\",A1:C1,\"b\")", "\"a-x+y-b\""},
      {"=TEXTJOIN(\",\",,B3:C3,{\"p\";\"q\"})", "\"1.5,TRUE,p,q\""},
      {"=TEXTJOIN(\",\",TRUE,{1,2}*2)", "\"2,4\""},
      {"=TEXTJOIN(\",\",TRUE,A1,C1)", "\"x,y\""},
      {"=CONCAT(\"a\",{\"b\",\"c\"},1)", "\"abc1\""},
      {"=CONCAT(A1:C2)", "\"xy-+\""},
      {"=CONCAT(TRUE,2.5)", "\"TRUE2.5\""},
      {"=TEXTJOIN(\",\",TRUE,\"a\",1/0)", "#DIV/0!"},
      {"=TEXTJOIN(\",\",TRUE,{\"a\",#N/A})", "#N/A"},
      {"=TEXTJOIN(1/0,TRUE,\"a\")", "#DIV/0!"},
      {"=TEXTJOIN(\",\",\"x\",\"a\")", "#VALUE!"},
      {"=TEXTJOIN(\",\",1/0,\"a\")", "#DIV/0!"},
      {"=CONCAT(1,#REF!)", "#REF!"},
  };
  EXPECT_CASES(cases);
}

TEST_F(TextJoin, ErrorCellsAndTheLengthLimit) {
  Put(1, 1, TCellValue(u"x"));
  PutFormula(1, 2, "=1/0");
  // With the 12767 characters in B2 this makes exactly 32767, the longest text accepted; a single
  // comma between them is already too much.
  Put(2, 1, TCellValue(std::u16string(20000, u'a')));
  Put(2, 2, TCellValue(std::u16string(12767, u'b')));
  const TCase cases[] = {
      {"=TEXTJOIN(\",\",TRUE,A1:B1)", "#DIV/0!"},
      {"=LEN(CONCAT(A2:B2))", "32767"},
      {"=TEXTJOIN(\",\",TRUE,A2:B2)", "#VALUE!"},
      {"=CONCAT(A2:B2,\"c\")", "#VALUE!"},
      {"=LEN(TEXTJOIN(\"\",TRUE,A2,REPT(\"c\",12767)))", "32767"},
      {"=TEXTJOIN(\"\",TRUE,A2,REPT(\"c\",12768))", "#VALUE!"},
      // A join over a whole column stops at the limit instead of walking a million delimiters.
      {"=TEXTJOIN(\",\",FALSE,C:C)", "#VALUE!"},
      {"=TEXTJOIN(\"\",FALSE,A1,C:C)", "\"x\""},
  };
  EXPECT_CASES(cases);
}

// Each element decides for itself: TRUE drops the empty text, FALSE keeps it as a--b, and "x" puts
// #VALUE! in its own place only. A one-element array gives a plain text, not an array.
TEST_F(TextJoin, AnArrayOfIgnoreEmptyJoinsOncePerElement) {
  EXPECT_EQ(ShowArray("=TEXTJOIN(\"-\",{TRUE,FALSE},\"a\",\"\",\"b\")"), "{(a-b, a--b)}");
  EXPECT_EQ(ShowArray("=TEXTJOIN(\"-\",{TRUE},\"a\",\"\",\"b\")"), "\"a-b\"");
  EXPECT_EQ(ShowArray("=TEXTJOIN(\"-\",{TRUE,\"x\"},\"a\")"), "{(a, #VALUE!)}");
}

}  // namespace
}  // namespace tabulon::testing
