// SUBTOTAL: the function numbers, hidden rows and SUBTOTAL cells read as empty.
#include <gtest/gtest.h>

#include "engine/core/named_range.h"
#include "engine/formula/formula_lookups.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

class Subtotal : public FunctionTest {
 protected:
  Subtotal() {
    Put(1, 1, 2.0);
    Put(2, 1, 100.0);
    xls.RowHeights[{1, 2}] = 0;
    Put(3, 1, 4.0);
    PutFormula(4, 1, "=SUBTOTAL(9,A1:A3)");
  }
};

TEST_F(Subtotal, NumbersHiddenRowsAndNestedSubtotals) {
  const TCase cases[] = {
      {"=SUBTOTAL(9,A1:A4)", "106"},
      {"=SUBTOTAL(109,A1:A4)", "6"},
      {"=SUBTOTAL(101,A1:A4)", "3"},
      {"=SUBTOTAL(1,A1:A4)", "35.3333333333333"},
      {"=SUBTOTAL(2,A1:A4)", "3"},
      {"=SUBTOTAL(3,A1:A4)", "3"},
      {"=SUBTOTAL(4,A1:A4)", "100"},
      {"=SUBTOTAL(104,A1:A4)", "4"},
      {"=SUBTOTAL(5,A1:A4)", "2"},
      {"=SUBTOTAL(6,A1:A3)", "800"},
      {"=SUBTOTAL(9,A1,A3)", "6"},
      {"=SUBTOTAL(9.9,A1:A3)", "106"},
      {"=SUM(A1:A4)", "212"},
      {"=A4", "106"},
      {"=SUBTOTAL(12,A1:A3)", "#VALUE!"},
      {"=SUBTOTAL(-1,A1:A3)", "#VALUE!"},
      {"=SUBTOTAL(1/0,A1:A3)", "#DIV/0!"},
      {"=SUBTOTAL(9,A1:A3)+SUBTOTAL(109,A1:A3)", "112"},
  };
  EXPECT_CASES(cases);
}

// Rows 3 to 5 and 8 hidden: a table over D1:D6 and the sheet's autofilter over F1:F5 (header row 1)
// hid rows 3 to 5; row 8, below both, was hidden by hand.
class TFilteredWorkbook : public TFormulaWorkbook, public IFormulaTables {
 public:
  const TTableDefinition* GetTable(std::u16string_view) override { return nullptr; }
  std::int32_t GetTableSheet(std::u16string_view) override { return -1; }
  std::u16string GetTableName(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    return sheet == 1 && col == 4 && row <= 6 ? u"Sales" : u"";
  }
};

class FilteredSubtotal : public FunctionTest {
 protected:
  FilteredSubtotal() {
    for (int row = 1; row <= 8; ++row) {
      book.Set(1, row, 4, TCellValue(row * 10.0));
      book.Set(1, row, 6, TCellValue(row * 100.0));
    }
    for (int row : {3, 4, 5, 8}) book.RowHeights[{1, row}] = 0;
    book.AddNamedRange(TXlsNamedRange::GetInternalName(13), 1, u"=Sheet1!$F$1:$F$5");
  }
  std::string Show(std::string_view text) {
    auto list = ParseFormulaText(&book, 1, U(text), true, 99, 25);
    return Describe(EvalIn(book, *list, 99, 25, 1));
  }
  TFilteredWorkbook book;
};

TEST_F(FilteredSubtotal, OneToElevenSkipRowsAFilterHid) {
  const TCase cases[] = {
      {"=SUBTOTAL(9,D1:D6)", "90"},
      {"=SUBTOTAL(109,D1:D6)", "90"},
      {"=SUBTOTAL(2,D1:D6)", "3"},
      {"=SUBTOTAL(1,D1:D6)", "30"},
      {"=SUBTOTAL(4,D2:D5)", "20"},
      {"=SUBTOTAL(7,D1:D6)", "26.4575131106459"},
      {"=SUBTOTAL(9,F1:F5)", "300"},
      // Below both, row 8 was hidden by hand: 1 to 11 count it, 101 to 111 do not.
      {"=SUBTOTAL(9,D7:D8)", "150"},
      {"=SUBTOTAL(109,D7:D8)", "70"},
      {"=SUBTOTAL(9,F6:F8)", "2100"},
      {"=SUM(D1:D6)", "210"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Show(c.Formula), c.Expected) << c.Formula;
}

// AGGREGATE's options that ignore hidden rows skip the filtered ones and those hidden by hand; the
// others count both (LibreOffice agrees on an autofiltered sheet).
TEST_F(FilteredSubtotal, AggregateSkipsFilteredRowsOnlyWithTheHiddenRowOptions) {
  const TCase cases[] = {
      {"=AGGREGATE(9,0,D1:D6)", "210"}, {"=AGGREGATE(9,1,D1:D6)", "90"},   {"=AGGREGATE(9,4,D1:D6)", "210"},
      {"=AGGREGATE(9,5,D1:D6)", "90"},  {"=AGGREGATE(9,6,F1:F5)", "1500"}, {"=AGGREGATE(9,7,F1:F5)", "300"},
      {"=AGGREGATE(9,4,D7:D8)", "150"}, {"=AGGREGATE(9,3,D7:D8)", "70"},   {"=AGGREGATE(14,5,D1:D6,2)", "20"},
      {"=AGGREGATE(12,1,D1:D6)", "20"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Show(c.Formula), c.Expected) << c.Formula;
}

TEST_F(Subtotal, ZeroIsReportedAsUnsupported) {
  EXPECT_EQ(Show("=SUBTOTAL(0,A1)"), "#VALUE!");
  ASSERT_EQ(xls.Unsupported.size(), 1u);
  EXPECT_EQ(N(xls.Unsupported[0].second), "SUBTOTAL");
}

TEST_F(Subtotal, TheFormulaStateIsNotChanged) {
  auto list = ParseFormulaText(&xls, 1, u"=SUBTOTAL(109,A1:A3)", true, 99, 25);
  TWorkbookInfo context(&xls, 1, 99, 25, 0, 0, false);
  TCalcState state;
  EXPECT_EQ(list->EvaluateAll(context, state, TCalcStack::Create()).AsNumber(), 6);
  EXPECT_FALSE(state.IgnoreHiddenRows);
  EXPECT_FALSE(state.IgnoreSubtotals);
}

}  // namespace
}  // namespace tabulon::testing
