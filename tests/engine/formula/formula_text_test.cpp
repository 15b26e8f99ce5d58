// Formula text read into tokens and written back: a round-trip corpus, the error codes of bad
// text, the nesting limit and the R1C1 reader installed into the core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/formula_messages.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_formula_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/formula/parser_workbook.h"

namespace tabulon::testing {
namespace {

std::u16string U(std::string_view s) { return rtl::Utf8ToUtf16(s); }
std::string N(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

class FormulaTextTest : public ::testing::Test {
 protected:
  // The added sheet names need quotes in a formula, each for its own reason: a space, an
  // apostrophe, a name made of digits. Local belongs to sheet 1, so the corpus writes it with that
  // sheet. The table's numbers are its 1-based top, left, bottom and right, so 10, 1, 20, 3 covers
  // A10:C20.
  FormulaTextTest() {
    xls.Sheets.push_back(u"My Sheet");
    xls.Sheets.push_back(u"It's");
    xls.Sheets.push_back(u"1");
    xls.AddNameText(u"MyName");
    xls.AddNameText(u"Local", 1);
    xls.AddTable(u"Table1", 1, 10, 1, 20, 3, {u"Col1", u"Col2", u"Col 3"});
  }

  std::unique_ptr<TParsedTokenList> Parse(const std::u16string& text, bool xlsx = false, bool r1c1 = false,
                                          int row = 0, int col = 0) {
    return ParseFormulaText(&xls, 1, text, xlsx, row, col, r1c1);
  }
  // Writes the low byte of each token's id in stored order, which is postfix: =1+2*3 gives 1E 1E
  // 1E 05 03, the three integers, then the product, then the sum. The mask keeps each id to two
  // digits, so it fits the small buffer.
  static std::string Ids(TParsedTokenList& list) {
    std::string r;
    char buf[8];
    for (int i = 0; i < list.Get_Count(); ++i) {
      std::snprintf(buf, sizeof buf, "%s%02X", i == 0 ? "" : " ", list.GetToken(i)->GetId() & 0xFF);
      r += buf;
    }
    return r;
  }
  // Gives -1 when the text parses, so a bad text that is accepted fails the comparison. Exceptions
  // of other types are not caught and fail the test.
  int ErrorOf(const std::u16string& text, bool xlsx = false) {
    try {
      Parse(text, xlsx);
    } catch (const ETabulonCoreException& e) {
      return e.ErrorCode();
    }
    return -1;
  }

  TParserWorkbook xls;
};

// Text is both the input and the expected output. With Xlsx set it has no leading equals sign,
// because the Open XML form is printed without one; the loop adds it for the parser.
struct TRoundTrip {
  const char* Text;
  const char* Ids;
  bool Xlsx = false;
  bool R1C1 = false;
};

TEST_F(FormulaTextTest, TextToTokensToTextIsIdentical) {
  // An operand's id carries its class: 24, 44 and 64 are a cell reference in reference, value and
  // array class, and 25, 45 and 65 an area. A1 alone is 44, but 24 as an argument of SUM.
  // Whitespace is a token of its own, 19, stored before the token it belongs to: in =A1 + B1 the
  // first 19 is the blank before B1 and the second the blank before the plus, whose token comes
  // last.
  const std::vector<TRoundTrip> cases = {
      // Operators, precedence, parentheses
      {"=1+2*3", "1E 1E 1E 05 03"},
      {"=(1+2)*3", "1E 1E 03 15 1E 05"},
      {"=-2^2", "1E 13 1E 07"},
      {"=2^3^2", "1E 1E 07 1E 07"},
      {"=-+A1", "44 12 13"},
      {"=A1%", "44 14"},
      {"=A1&\"x\"", "44 17 08"},
      {"=A1<>B1", "44 44 0E"},
      {"=A1<=1", "44 1E 0A"},
      {"=A1>=1", "44 1E 0C"},
      {"=A1=1", "44 1E 0B"},
      {"=A1<1", "44 1E 09"},
      {"=A1>1", "44 1E 0D"},
      {"=A1/B1-C1", "44 44 06 44 04"},
      // Constants
      {"=1.5", "1F"},
      {"=65536", "1F"},
      {"=65535", "1E"},
      {"=\"a\"\"b\"", "17"},
      {"=TRUE", "1D"},
      {"=FALSE", "1D"},
      {"=#N/A", "1C"},
      {"=#DIV/0!", "1C"},
      {"=#REF!", "4A"},
      // Array constants
      {"={1,2;3,4}", "40"},
      {"={\"a\",TRUE;#N/A,-1.5}", "40"},
      {"={1,,3}", "40"},
      // Whitespace kinds 0 to 5
      {"= A1", "19 44"},
      {"=A1 + B1", "44 19 44 19 03"},
      {"=A1+\nB1", "44 19 44 03"},
      {"= (1)", "1E 19 15"},
      {"=\n(1)", "1E 19 15"},
      {"=(1 )", "1E 19 15"},
      {"=(1\n)", "1E 19 15"},
      {"=SUM(1 )", "1E 19 42"},
      {"=PI( )", "19 41"},
      {"=SUM( A1,\n B2)", "19 24 19 19 24 42"},
      // Calls, missing arguments
      {"=PI()", "41"},
      {"=SUM(A1:A3)", "25 42"},
      {"=IF(A1,,2)", "44 16 1E 42"},
      {"=IF(,)", "16 16 42"},
      {"=SUM(1,)", "1E 16 42"},
      {"=ROUND(SUM(A1:B2)/3,2)", "25 42 1E 06 1E 41"},
      {"=DBCS(A1)", "44 41"},
      // References
      {"=$B$3", "44"},
      {"=B$3+$C4", "44 44 03"},
      {"=A:A", "45"},
      {"=$A:$C", "45"},
      {"=1:3", "45"},
      {"=$1:$1", "45"},
      {"=B2:A1", "45"},
      {"=XFD1048576", "44"},
      {"=SUM(A1:B2 B1:C3)", "25 25 0F 42"},
      // An intersection whose right operand starts with "$"; after an operator, an open parenthesis
      // or a separator the space is only a space.
      {"=SUM($A$1:$B$2 $B$1:$C$2)", "25 25 0F 42"},
      {"=SUM($A$1:$C$1 $B:$B)", "25 25 0F 42"},
      {"=$A$1:$B$2 $B$1", "25 24 0F"},
      {"=A1:B2 $B1:C2", "25 25 0F"},
      {"=SUM(Sheet1!$A$1:$B$2 $B$1:$C$2)", "3B 25 0F 42"},
      {"=SUM($A$1:$B$2 Sheet1!$B$1:$C$2 $B$2)", "25 3B 0F 24 0F 42"},
      {"=1+ $A$1", "1E 19 44 03"},
      {"=SUM( $A$1)", "19 24 42"},
      {"=SUM(A1, $B$1)", "24 19 24 42"},
      {"=SUM((A1,B1))", "24 24 10 15 42"},
      {"=A1:B2:C3", "25 24 11"},
      // Sheets, spans, quoting, books
      {"=Sheet1!A1", "5A"},
      {"=Sheet1:Sheet3!B2", "5A"},
      {"='My Sheet'!A1:B2", "5B"},
      {"='It''s'!$A$1", "5A"},
      {"='1'!A1", "5A"},
      {"=Sheet2!#REF!", "5C"},
      {"=[1]Sheet1!A1", "5A"},
      {"=[Book1.xlsx]Sheet1!$A$1:$B$2", "5B"},
      {"='[My Book.xlsx]Sheet1'!A1", "5A"},
      {"=SUM('[link-external-workbook-a.xlsx]Sheet0'!A1:B1)", "3B 42"},
      {"=[1]!Total", "59"},
      {"=SUM(Sheet2!A:A)", "3B 42"},
      // A deleted sheet
      {"=#REF!A1", "5A"},
      {"=#REF!$B$3:C4", "5B"},
      {"=SUM(#REF!A1:B2)", "3B 42"},
      {"=#REF!#REF!", "5C"},
      {"=#REF!1:3", "5B"},
      {"=#REF!A1+#REF!B2", "5A 5A 03"},
      {"=#REF!+1", "4A 1E 03"},
      // Names
      {"=MyName", "43"},
      {"=Sheet1!Local+1", "59 1E 03"},
      // Structured references, display form
      {"=Table1[Col1]", "1C"},
      {"=Table1[]", "1C"},
      {"=Table1[#All]", "1C"},
      {"=Table1[[#Headers],[Col1]]", "1C"},
      {"=Table1[[Col1]:[Col2]]", "1C"},
      {"=Table1[[#Data],[Col1]:[Col2]]", "1C"},
      {"=Table1[@[Col1]]", "1C"},
      {"=Table1[Col 3]", "1C"},
      {"=Table1[ [#Headers], [Col1] ]", "1C"},
      {"=SUM(Table1[Col1])", "1C 42"},
      // Structured references and future functions in Open XML text
      {"Table1[[#This Row],[Col1]]", "1C", true},
      {"_xlfn.CONCAT(\"a\",\"b\")", "17 17 42", true},
      {"SUM(A1:A3)+_xlfn.CONCAT(A1)", "25 42 24 42 03", true},
      {"_xlfn.XLOOKUP(A1,B1:B3,C1:C3)", "39 24 25 25 42", true},
      {"_xlfn.XMATCH(A1,B1:B3)+1", "39 24 25 42 1E 03", true},
      // R1C1 (the cell is row 5, column 3)
      {"=R[-1]C+RC[2]", "44 44 03", false, true},
      {"=R2C3", "44", false, true},
      {"=SUM(R1C1:R[1]C[1])", "25 42", false, true},
      {"=R2", "45", false, true},
      {"=C[1]", "45", false, true},
      {"=R1:R3", "25 25 11", false, true},
      {"=Sheet2!R1C1:R2C2", "5B", false, true},
      {"=#REF!R1C1", "5A", false, true},
  };
  for (const TRoundTrip& c : cases) {
    SCOPED_TRACE(c.Text);
    std::u16string text = U(c.Text);
    std::unique_ptr<TParsedTokenList> list;
    // R1C1 texts are parsed and printed from row index 4 and column index 2, the cell C5, where
    // =R[-1]C+RC[2] means C4 and E5. Both directions must use the same cell, or the offsets would
    // come back changed.
    if (c.Xlsx)
      list = Parse(u"=" + text, true);
    else
      list = Parse(text, false, c.R1C1, c.R1C1 ? 4 : 0, c.R1C1 ? 2 : 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Ids(*list), c.Ids);
    TFormulaTextOptions options;
    options.ForXlsx = c.Xlsx;
    options.R1C1 = c.R1C1;
    EXPECT_EQ(
        N(TFormulaConvertInternalToText::AsString(*list, c.R1C1 ? 4 : 0, c.R1C1 ? 2 : 0, &xls, options)),
        c.Text);
  }
}

TEST_F(FormulaTextTest, OpenXmlFormsDifferFromDisplayForms) {
  auto list = Parse(u"=_xlfn.CONCAT(\"a\")+Table1[[#This Row],[Col1]]", true);
  EXPECT_EQ(N(TFormulaConvertInternalToText::AsString(*list, 0, 0, &xls)), "=CONCAT(\"a\")+Table1[@[Col1]]");
  // Typed text knows no future prefix.
  EXPECT_EQ(ErrorOf(u"=_xlfn.CONCAT(\"a\")"), 24);
  // Case of typed names and functions is normalised.
  auto typed = Parse(u"=sum(a1:b2)+sheet1!a1");
  EXPECT_EQ(N(TFormulaConvertInternalToText::AsString(*typed, 0, 0, &xls)), "=SUM(A1:B2)+Sheet1!A1");
}

// A binary file groups by the order of its tokens alone, with no parenthesis tokens: the text puts
// the parentheses that grouping needs (and no others), so it reads back to tokens of the same order.
TEST_F(FormulaTextTest, TokensGroupedWithoutParenthesesPrintTheirGrouping) {
  struct TCase {
    const char* Grouped;  // parsed, then its parenthesis tokens dropped
    const char* Printed;
  };
  // The sign binds tighter than the power, so (-2)^2 needs no parentheses while -(2^2) does.
  // Operators of equal rank group from the left: 2^3^2 already means (2^3)^2, but 1-(2-3) must
  // keep its parentheses.
  const std::vector<TCase> cases = {
      {"=(1+2)*3", "=(1+2)*3"},
      {"=1-(2-3)", "=1-(2-3)"},
      {"=2^(3^2)", "=2^(3^2)"},
      {"=-(2^2)", "=-(2^2)"},
      {"=-(A1%)", "=-(A1%)"},
      {"=(1+2)%", "=(1+2)%"},
      {"=1&(2=3)", "=1&(2=3)"},
      {"=(1=2)&3", "=(1=2)&3"},
      // Groupings the reader makes by itself stay bare.
      {"=(-2)^2", "=-2^2"},
      {"=(1*2)+(3/4)", "=1*2+3/4"},
      {"=((2^3)^2)", "=2^3^2"},
      // Reference operators meeting are grouped whichever order a reader applies them in.
      {"=(A1 B1):C1", "=(A1 B1):C1"},
      {"=(A1:INDEX(B:B,1)) C1", "=(A1:INDEX(B:B,1)) C1"},
      {"=(A1,B1) C1", "=(A1,B1) C1"},
      {"=A1,(B1,C1)", "=A1,(B1,C1)"},
      {"=(A1,B1),C1", "=A1,B1,C1"},
      {"=(A1 B1),C1", "=A1 B1,C1"},
      {"=(A1:INDEX(B:B,1)),C1", "=A1:INDEX(B:B,1),C1"},
      // A union in a call is one argument only in parentheses.
      {"=SUM((A1,B1),C1)", "=SUM((A1,B1),C1)"},
  };
  // Going from the end keeps the indexes still to be visited valid after a removal. MoveTo sets
  // the position that RemoveToken acts on. 0x15 is the parenthesis token, which records what was
  // typed and does not change the order of evaluation.
  auto withoutParentheses = [](TParsedTokenList& list) {
    for (int i = list.Get_Count() - 1; i >= 0; --i)
      if (list.GetToken(i)->GetBaseId() == 0x15) {
        list.MoveTo(i);
        list.RemoveToken();
      }
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Grouped);
    auto list = Parse(U(c.Grouped));
    withoutParentheses(*list);
    const std::u16string printed = TFormulaConvertInternalToText::AsString(*list, 0, 0, &xls);
    EXPECT_EQ(N(printed), c.Printed);
    // The printed text parses to tokens that hold parentheses again, and printing those must give
    // the same text, so the writer may not add a second pair around them. They are then dropped
    // once more, because the first list has none to compare with.
    auto again = Parse(printed);
    EXPECT_EQ(N(TFormulaConvertInternalToText::AsString(*again, 0, 0, &xls)), c.Printed);
    withoutParentheses(*again);
    EXPECT_EQ(Ids(*again), Ids(*list));
  }
}

TEST_F(FormulaTextTest, ArrayFormulaGivesArrayClassInsideCalls) {
  // The braces mark an array formula and are not printed back. The areas multiplied inside SUM
  // take array class, 65, where the area in a plain =SUM(A1:A3) has reference class, 25.
  TFormulaConvertTextToInternal parser(&xls, 1, u"{=SUM(A1:A3*B1:B3)}", true);
  parser.Parse();
  EXPECT_TRUE(parser.IsArrayFormula);
  auto list = parser.GetTokens();
  EXPECT_EQ(Ids(*list), "65 65 05 42");
  EXPECT_EQ(N(TFormulaConvertInternalToText::AsString(*list, 0, 0, &xls)), "=SUM(A1:A3*B1:B3)");
  EXPECT_EQ(parser.GetTokens(), nullptr);
}

TEST_F(FormulaTextTest, RelativeNStoresOffsets) {
  TFormulaConvertTextToInternal parser(&xls, 1, u"=A1+$A$1+Sheet1!A1", true, true);
  // The start cell must be set before Parse, since the offsets are counted from it. From row 2,
  // column 1, both 0-based, A1 at 0, 0 is stored as -2 and -1. The absolute $A$1 is not stored as
  // an offset token.
  parser.SetStartForRelativeRefs(2, 1);
  parser.Parse();
  auto list = parser.GetTokens();
  auto* n = dynamic_cast<TRefNToken*>(list->GetToken(0));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Row, -2);
  EXPECT_EQ(n->Col, -1);
  EXPECT_EQ(dynamic_cast<TRefNToken*>(list->GetToken(1)), nullptr);
  EXPECT_EQ(N(TFormulaConvertInternalToText::AsString(*list, 2, 1, &xls)), "=A1+$A$1+Sheet1!A1");
}

TEST_F(FormulaTextTest, UnknownNamesAndFunctionsWhenAllowed) {
  EXPECT_EQ(ErrorOf(u"=NoSuchName"), 13);
  xls.AllowUnknown = true;
  auto list = Parse(u"=NoSuchName+MYFUNC(1,2)");
  EXPECT_EQ(N(TFormulaConvertInternalToText::AsString(*list, 0, 0, &xls)), "=NoSuchName+MYFUNC(1,2)");
  // Open XML text: the call becomes USER.DEFINED with the function's name as first operand.
  xls.AllowUnknown = false;
  // The switch is off again to show that Open XML text accepts the unknown function without it. 39
  // is the function's name as an external-name operand, 24 the argument A1 and 42 the call, so
  // this call with one argument has two operands.
  auto fromFile = Parse(u"=OTHERFUNC(A1)", true);
  EXPECT_EQ(Ids(*fromFile), "39 24 42");
  EXPECT_EQ(N(TFormulaConvertInternalToText::AsString(*fromFile, 0, 0, &xls)), "=OTHERFUNC(A1)");
}

// A reference to a deleted sheet reads back to the deleted sheet's own entry, not to a sheet.
TEST_F(FormulaTextTest, DeletedSheetReferencesUseTheDeletedSheetEntry) {
  // 0xFFFF asks for the deleted sheet's entry. Asking before the texts are parsed gives the index
  // they must all use, and asking again at the end must still give that index.
  const std::int32_t deleted = xls.AddSheetRef(0xFFFF);
  for (const char* text : {"=#REF!A1", "=SUM(#REF!A1:B2)", "=#REF!#REF!", "=Sheet1!A1+#REF!$B$3:C4"}) {
    SCOPED_TRACE(text);
    auto list = Parse(U(text));
    std::vector<std::int32_t> sheets;
    for (int i = 0; i < list->Get_Count(); ++i)
      if (auto* ref = dynamic_cast<TBaseRefToken*>(list->GetToken(i)); ref != nullptr)
        sheets.push_back(ref->Get_ExternSheet());
    ASSERT_FALSE(sheets.empty());
    // The last reference is the one to check: the final text has a reference to a live sheet
    // before the deleted one.
    EXPECT_EQ(sheets.back(), deleted);
  }
  EXPECT_EQ(xls.AddSheetRef(0xFFFF), deleted);
}

TEST_F(FormulaTextTest, BadTextsRaiseTheirCoreErrors) {
  const std::string longString = "=\"" + std::string(8200, 'a') + "\"";
  // An unclosed parenthesis or array is 17, an end where an operand is due is 20, and a text that
  // does not start with the equals sign, even by one blank, is 21. In =1 $B$1 the blank is no
  // intersection, as its left side is a number, so the reference after it is unexpected, 14.
  const std::vector<std::pair<std::string, int>> cases = {
      {longString, 10},
      {"=\"abc", 12},
      {"='Sheet1!A1", 12},
      {"={\"a,1}", 12},
      {"=#NUL", 13},
      {"=NoSuchName", 13},
      {"=$", 13},
      {"=2E", 13},
      {"=A1 ", 14},
      {"=SUM(1;2)", 14},
      {"=1,2", 14},
      {"=A1<>>B1", 14},
      {"=A1)", 14},
      {"=1 $B$1", 14},
      {"=SUM(1 $B$1)", 14},
      {"=#REF!Total", 14},
      {"=#REF!A1B", 14},
      {"=NoTable[Col1]", 15},
      {"=(1+2", 17},
      {"={1,2", 17},
      {"=NOW(1)", 19},
      {"=SUM(", 20},
      {"=1+", 20},
      {"{=A1", 20},
      {"A1", 21},
      {" =A1", 21},
      {"=NOSUCHFUNC(1)", 24},
      {"=NoSheet!A1", 27},
      {"={1,2;3}", 100},
      {"={#BAD}", 103},
      {"=Table1[NoCol]", 197},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(ErrorOf(U(text)), code);
  }
  try {
    TStructRefToken::ParseArgs(u"[abc", nullptr, -1, nullptr, u"T");
    ADD_FAILURE();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 18);
  }
}

TEST_F(FormulaTextTest, DeepNestingRaisesInsteadOfOverflowing) {
  // A text can nest deeper than the call stack allows, so the parser must refuse it before that
  // with an ordinary error, 14. Calls are tried as well as parentheses, as their arguments nest
  // too.
  const std::u16string parens = u"=" + std::u16string(8000, u'(') + u"1" + std::u16string(8000, u')');
  EXPECT_EQ(ErrorOf(parens), 14);
  std::u16string calls = u"=";
  for (int i = 0; i < 2000; ++i) calls += u"ABS(";
  calls += u"1" + std::u16string(2000, u')');
  EXPECT_EQ(ErrorOf(calls), 14);
  // Long chains of operators are read without recursion.
  std::u16string signs = u"=" + std::u16string(8000, u'-') + u"1";
  auto list = Parse(signs);
  EXPECT_EQ(list->Get_Count(), 8001);
  std::u16string sums = u"=1";
  for (int i = 0; i < 4000; ++i) sums += u"+1";
  EXPECT_EQ(TFormulaConvertInternalToText::AsString(*Parse(sums), 0, 0, &xls), sums);
  // Nesting at the limit still parses.
  const int depth = TBaseFormulaParser::kMaxNesting - 2;
  // The depth is taken from the parser's constant, so the test follows a changed limit. It stays
  // two below it, and the text must come back with every parenthesis.
  const std::u16string ok = u"=" + std::u16string(depth, u'(') + u"1" + std::u16string(depth, u')');
  EXPECT_EQ(TFormulaConvertInternalToText::AsString(*Parse(ok), 0, 0, &xls), ok);
}

TEST_F(FormulaTextTest, R1C1ReaderIsInstalledInTheCore) {
  InstallFormulaTextReaders();
  ASSERT_NE(IR1C1ReferenceReader::Reader(), nullptr);
  std::size_t pos = 0;
  TR1C1RefPart row;
  TR1C1RefPart col;
  // Reading stops after the reference: R[-2]C7 is seven characters, so pos becomes 7 and the rest
  // of the text is left alone. Brackets give a signed offset, here -2, and a bare number an
  // absolute row or column, here 7.
  ASSERT_TRUE(IR1C1ReferenceReader::Reader()->ReadR1C1Reference(u"R[-2]C7 rest", pos, row, col));
  EXPECT_EQ(pos, 7u);
  EXPECT_TRUE(row.Present);
  EXPECT_FALSE(row.Absolute);
  EXPECT_EQ(row.Value, -2);
  EXPECT_TRUE(col.Absolute);
  EXPECT_EQ(col.Value, 7);
  // The read above moved pos to 7, so it has to start at 0 again. An unclosed bracket is answered
  // with false, not with an exception.
  pos = 0;
  EXPECT_FALSE(IR1C1ReferenceReader::Reader()->ReadR1C1Reference(u"R[1", pos, row, col));
}

}  // namespace
}  // namespace tabulon::testing

namespace tabulon::testing {
namespace {

class TNameBook : public TParserWorkbook {
 public:
  std::int32_t Get_ActiveSheet() override { return 1; }
  // Sheet codes here are 1-based sheets.
  std::int32_t AddSheetRef(std::int32_t sheet) override {
    return GetExternSheet(GetSheetName(sheet), false, false, false);
  }
};

TEST(NameFormulaTokensTest, NamesReadTheirTextOnTheirSheetOrTheirRectangle) {
  TNameBook xls;
  TXlsNamedRange byText;
  // A1 names no sheet, so it takes the name's own, Sheet3; Sheet1!$B$2 keeps the one it has.
  byText.RangeFormula = u"A1+Sheet1!$B$2";
  byText.NameSheetIndex = 2;  // with base 0, the third sheet
  auto list = TNameFormulaTokens::GetFormulaData(byText, &xls, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(TFormulaConvertInternalToText::AsString(*list, 0, 0, &xls), u"=Sheet3!A1+Sheet1!$B$2");

  // No text is set here, so the range comes from the rectangle. Its numbers are 0-based: sheet 1
  // is Sheet2, rows 1 to 3 are 2 to 4 and columns 1 to 2 are B to C, printed as absolute
  // references.
  TXlsNamedRange byRectangle;
  byRectangle.RangeSheet = 1;
  byRectangle.Top = 1;
  byRectangle.Left = 1;
  byRectangle.Bottom = 3;
  byRectangle.Right = 2;
  list = TNameFormulaTokens::GetFormulaData(byRectangle, &xls, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(TFormulaConvertInternalToText::AsString(*list, 0, 0, &xls), u"=Sheet2!$B$2:$C$4");
}

}  // namespace
}  // namespace tabulon::testing

namespace tabulon::testing {
namespace {

// Table1 covers A10:C20 of Sheet1: header row 10, data rows 11 to 20, no totals row.
TEST_F(FormulaTextTest, StructuredReferencesEvaluateToTheTableCells) {
  struct TCase {
    const char* Text;
    int Row;  // 0-based row of the formula's cell
    const char* Expected;
  };
  // The @ form picks the formula's own row: index 14 is row 15 and gives C15, while index 9 is the
  // header row, not a data row, and gives #VALUE!. Headers and data asked for together join into
  // one range, B10 to B20. Empty brackets mean the data rows alone, and totals of a table without
  // them are #REF!.
  const std::vector<TCase> cases = {
      {"=Table1[Col2]", 0, "B11:B20"},
      {"=Table1[]", 0, "A11:C20"},
      {"=Table1[#All]", 0, "A10:C20"},
      {"=Table1[[#Headers],[Col1]:[Col 3]]", 0, "A10:C10"},
      {"=Table1[[#Headers],[#Data],[Col2]]", 0, "B10:B20"},
      {"=Table1[@[Col 3]]", 14, "C15:C15"},
      {"=Table1[@[Col 3]]", 9, "#VALUE!"},
      {"=Table1[#Totals]", 0, "#REF!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    auto list = Parse(U(c.Text));
    TWorkbookInfo context(&xls, 1, c.Row, 5, 0, 0, false);
    auto state = TCalcState::Create();
    const TFormulaValue v = list->EvaluateAllRef(context, *state, TCalcStack::Create());
    if (v.IsError()) {
      EXPECT_EQ(N(std::u16string(TFormulaMessages::ErrString(v.AsError()))), c.Expected);
      continue;
    }
    ASSERT_TRUE(v.IsCellRange());
    const TAddressArray& range = v.AsCellRange();
    ASSERT_EQ(range.size(), 2u);
    // The range is held as its two corner cells, first and last. Both are printed even when they
    // are equal, so a single cell reads C15:C15.
    const std::u16string text =
        TCellAddress::EncodeColumn(range[0].Col) + TFormulaMessages::FloatToString(range[0].Row) + u":" +
        TCellAddress::EncodeColumn(range[1].Col) + TFormulaMessages::FloatToString(range[1].Row);
    EXPECT_EQ(N(text), c.Expected);
    EXPECT_EQ(range[0].Sheet, 1);
  }
}

}  // namespace
}  // namespace tabulon::testing
