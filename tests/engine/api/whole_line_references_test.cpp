// References over every row of some columns (A:A) or every column of some rows (1:1), in cell
// formulas, names and the formulas and ranges of conditional formats and validations. Lines
// inserted at the sheet's first row or column, or deleted there, leave them over every line, so a
// number written into the new first cell is counted, formatted and validated; on a new workbook and
// on one saved as .xls and opened again; and the series of charts of either format.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_options.h"
#include "engine/charts/xls_chart.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/formula_messages.h"
#include "engine/core/named_range.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/range_edit_states.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

using apitest::Cells1;
using apitest::LastCol;
using apitest::LastRow;

// The references, each summed by a cell formula at row kFirstFormulaRow + its index of column H,
// and, written absolute, by a name summed at the same row of column I. The last two start one line
// in from the sheet's first row or column.
const char16_t* const kRefs[] = {u"A:A",         u"$A:$A",   u"A:B",         u"1:1",    u"$1:$1",
                                 u"A1:A1048576", u"A1:XFD1", u"A2:A1048576", u"B1:XFD1"};
constexpr int kRefCount = static_cast<int>(std::size(kRefs));
constexpr int kFirstFormulaRow = 20;
constexpr int kFormulaCol = 8;

// A1:A5 hold 1..5, B1:D1 20, 30, 40.
void FillSheet(TXlsFile& xls) {
  for (int r = 1; r <= 5; ++r) xls.SetCellValue(r, 1, static_cast<double>(r), -1);
  for (int c = 2; c <= 4; ++c) xls.SetCellValue(1, c, c * 10.0, -1);
}

// "A4:XFD4" as a name holds it: "$A$4:$XFD$4".
std::u16string Absolute(const std::u16string& ref) {
  if (ref.find(u'#') != std::u16string::npos) return ref;
  std::u16string out;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    const char16_t c = ref[i];
    const bool letter = c >= u'A' && c <= u'Z', digit = c >= u'0' && c <= u'9';
    const char16_t before = i == 0 ? u':' : ref[i - 1];
    const bool startsRun = (letter || digit) &&
                           (before == u':' || before == u'$' || (digit && before >= u'A' && before <= u'Z'));
    if (startsRun) out += u'$';
    if (c != u'$') out += c;
  }
  return out;
}

std::u16string NameOf(int k) { return u"Whole" + rtl::Utf8ToUtf16(std::to_string(k)); }

std::unique_ptr<TXlsFile> FormulaBook() {
  auto xls = std::make_unique<TXlsFile>(true);
  xls->NewFile(1);
  FillSheet(*xls);
  for (int k = 0; k < kRefCount; ++k) {
    const int row = kFirstFormulaRow + k;
    xls->SetCellValue(row, kFormulaCol, TFormula::Create(u"=SUM(" + std::u16string(kRefs[k]) + u")"), -1);
    xls->SetNamedRange(TXlsNamedRange::Create(NameOf(k), 0, 0, u"Sheet1!" + Absolute(kRefs[k])));
    xls->SetCellValue(row, kFormulaCol + 1, TFormula::Create(u"=SUM(" + NameOf(k) + u")"), -1);
  }
  return xls;
}

struct TFormulaCase {
  const char* Name;
  std::function<void(TXlsFile&)> Edit;
  // Where the edit takes the formulas.
  int RowShift;
  int ColShift;
  // For each reference in order, "text value": what it reads after the edit, and its sum once 100
  // is written into A1 (or the error it gives).
  const char* Expected;
};

const TTbnInsertMode kRowsDown = TTbnInsertMode::ShiftRowDown;
const TTbnInsertMode kColsRight = TTbnInsertMode::ShiftColRight;
const TTbnInsertMode kCellsDown = TTbnInsertMode::ShiftRangeDown;
const TTbnInsertMode kCellsRight = TTbnInsertMode::ShiftRangeRight;

std::function<void(TXlsFile&)> Insert(TXlsCellRange band, int count, TTbnInsertMode mode) {
  return
      [=](TXlsFile& x) { x.InsertAndCopyRange(band, band.Top, band.Left, count, mode, kCopyModeNoContents); };
}

std::function<void(TXlsFile&)> Delete(TXlsCellRange band, TTbnInsertMode mode) {
  return [=](TXlsFile& x) { x.DeleteRange(band, mode); };
}

const std::vector<TFormulaCase>& FormulaCases() {
  static const std::vector<TFormulaCase> cases = {
      {"one whole row at row 1", Insert(Cells1(1, 1, 1, LastCol()), 1, kRowsDown), 1, 0,
       "A:A 115, $A:$A 115, A:B 135, 2:2 91, $2:$2 91, A:A 115, 2:2 91, A3:A1048576 14, B2:XFD2 90"},
      {"two whole rows at row 1", Insert(Cells1(1, 1, 1, LastCol()), 2, kRowsDown), 2, 0,
       "A:A 115, $A:$A 115, A:B 135, 3:3 91, $3:$3 91, A:A 115, 3:3 91, A4:A1048576 14, B3:XFD3 90"},
      {"cells A1:A2 inserted down", Insert(Cells1(1, 1, 2, 1), 1, kCellsDown), 0, 0,
       "A:A 115, $A:$A 115, A:B 135, 1:1 190, $1:$1 190, A:A 115, 1:1 190, A4:A1048576 14, B1:XFD1 90"},
      {"one whole column at column A", Insert(Cells1(1, 1, LastRow(), 1), 1, kColsRight), 0, 1,
       "B:B 15, $B:$B 15, B:C 35, 1:1 191, $1:$1 191, B:B 15, 1:1 191, B2:B1048576 14, C1:XFD1 90"},
      {"two whole columns at column A", Insert(Cells1(1, 1, LastRow(), 1), 2, kColsRight), 0, 2,
       "C:C 15, $C:$C 15, C:D 35, 1:1 191, $1:$1 191, C:C 15, 1:1 191, C2:C1048576 14, D1:XFD1 90"},
      {"cells A1:B1 inserted right", Insert(Cells1(1, 1, 1, 2), 1, kCellsRight), 0, 0,
       "A:A 114, $A:$A 114, A:B 114, 1:1 191, $1:$1 191, A:A 114, 1:1 191, A2:A1048576 14, D1:XFD1 90"},
      // Controls: lines inserted past the first one, and lines deleted at the first one.
      {"a whole row at row 2", Insert(Cells1(2, 1, 2, LastCol()), 1, kRowsDown), 1, 0,
       "A:A 114, $A:$A 114, A:B 134, 1:1 190, $1:$1 190, A:A 114, 1:1 190, A3:A1048576 14, B1:XFD1 90"},
      {"a whole column at column B", Insert(Cells1(1, 2, LastRow(), 2), 1, kColsRight), 0, 1,
       "A:A 114, $A:$A 114, A:C 134, 1:1 190, $1:$1 190, A:A 114, 1:1 190, A2:A1048576 14, C1:XFD1 90"},
      {"row 1 deleted", Delete(Cells1(1, 1, 1, LastCol()), kRowsDown), -1, 0,
       "A:A 112, $A:$A 112, A:B 112, #REF! #REF!, #REF! #REF!, A:A 112, #REF! #REF!, A:A 112, #REF! #REF!"},
      {"column A deleted", Delete(Cells1(1, 1, LastRow(), 1), kColsRight), 0, -1,
       "#REF! #REF!, #REF! #REF!, A:A 100, 1:1 170, $1:$1 170, #REF! #REF!, 1:1 170, #REF! #REF!, 1:1 170"},
  };
  return cases;
}

std::string ValueText(const TCellValue& v) {
  if (!v.IsFormula()) return "not a formula";
  const TSingleFormulaValue& result = v.AsFormula().Result;
  if (result.Kind == TFormulaValueKind::Error)
    return rtl::Utf16ToUtf8(std::u16string(TFormulaMessages::ErrString(result.AsError())));
  if (result.Kind != TFormulaValueKind::Number) return "not a number";
  return std::to_string(std::llround(result.AsNumber()));
}

void CheckFormulas(TXlsFile& xls, const TFormulaCase& c) {
  xls.SetCellValue(1, 1, 100.0, -1);
  xls.Recalc(true);
  std::istringstream expected(c.Expected);
  for (int k = 0; k < kRefCount; ++k) {
    std::string textUtf8, value;
    expected >> textUtf8 >> value;
    if (value.ends_with(',')) value.pop_back();
    const std::u16string text = rtl::Utf8ToUtf16(textUtf8);
    SCOPED_TRACE(rtl::Utf16ToUtf8(kRefs[k]));
    const int row = kFirstFormulaRow + k + c.RowShift, col = kFormulaCol + c.ColShift;
    std::int32_t xf = -1;
    const TCellValue cell = xls.GetCellValue(row, col, xf);
    EXPECT_EQ(rtl::Utf16ToUtf8(cell.IsFormula() ? cell.AsFormula().Text : u""),
              rtl::Utf16ToUtf8(u"=SUM(" + text + u")"));
    EXPECT_EQ(ValueText(cell), value);
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetNamedRange(k + 1).RangeFormula),
              rtl::Utf16ToUtf8(u"Sheet1!" + Absolute(text)));
    EXPECT_EQ(ValueText(xls.GetCellValue(row, col + 1, xf)), value);
  }
}

TEST(WholeLineReferences, FormulasAndNamesOverEveryLineKeepThemWhenLinesGoInOrOutAtTheFirst) {
  for (const TFormulaCase& c : FormulaCases()) {
    SCOPED_TRACE(c.Name);
    for (const bool viaXls : {false, true}) {
      SCOPED_TRACE(viaXls ? "after an .xls save and open" : "new workbook");
      std::unique_ptr<TXlsFile> xls = FormulaBook();
      if (viaXls) xls = apitest::SavedAndReopened(*xls, TFileFormats::Xls);
      c.Edit(*xls);
      CheckFormulas(*xls, c);
    }
  }
}

// A rule over every row of column A and a validation over every row of B, or over every column of
// rows 1 and 2. The rule formats a cell equal to the count of the line's numbers; the validation
// takes only that count.
struct TRuleCase {
  const char* Name;
  std::function<void(TXlsFile&)> Edit;
  bool Columns;
  // The count once a number is written into the first cell.
  int Count;
};

const std::vector<TRuleCase>& RuleCases() {
  static const std::vector<TRuleCase> cases = {
      {"one whole row at row 1", Insert(Cells1(1, 1, 1, LastCol()), 1, kRowsDown), true, 6},
      {"two whole rows at row 1", Insert(Cells1(1, 1, 1, LastCol()), 2, kRowsDown), true, 6},
      {"cells A1:B2 inserted down", Insert(Cells1(1, 1, 2, 2), 1, kCellsDown), true, 6},
      {"three whole rows deleted at row 1", Delete(Cells1(1, 1, 3, LastCol()), kRowsDown), true, 2},
      {"cells A1:B3 deleted up", Delete(Cells1(1, 1, 3, 2), kCellsDown), true, 2},
      {"one whole column at column A", Insert(Cells1(1, 1, LastRow(), 1), 1, kColsRight), false, 5},
      {"two whole columns at column A", Insert(Cells1(1, 1, LastRow(), 1), 2, kColsRight), false, 5},
      {"cells A1:B2 inserted right", Insert(Cells1(1, 1, 2, 2), 1, kCellsRight), false, 5},
      {"two whole columns deleted at column A", Delete(Cells1(1, 1, LastRow(), 2), kColsRight), false, 2},
      {"cells A1:B2 deleted left", Delete(Cells1(1, 1, 2, 2), kCellsRight), false, 2},
      // Controls: lines inserted past the first one.
      {"a whole row at row 2", Insert(Cells1(2, 1, 2, LastCol()), 1, kRowsDown), true, 5},
      {"a whole column at column B", Insert(Cells1(1, 2, LastRow(), 2), 1, kColsRight), false, 4},
  };
  return cases;
}

TXlsCellRange Column(int col) { return Cells1(1, col, LastRow(), col); }
TXlsCellRange Row(int row) { return Cells1(row, 1, row, LastCol()); }

std::unique_ptr<TXlsFile> RuleBook(bool columns) {
  auto xls = std::make_unique<TXlsFile>(true);
  xls->NewFile(1);
  FillSheet(*xls);
  const std::u16string line = columns ? u"$A:$A" : u"$1:$1";
  auto rule = TConditionalExpressionRule::Create(1, false, u"=A1=COUNT(" + line + u")");
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  xls->AddConditionalFormat(TConditionalFormat::Create({columns ? Column(1) : Row(1)}, {rule}, false));
  TDataValidationInfo count;
  count.ValidationType = TDataValidationDataType::WholeNumber;
  count.Condition = TDataValidationConditionType::EqualTo;
  count.FirstFormula = u"=COUNT(" + line + u")";
  xls->AddDataValidation(columns ? Column(2) : Row(2), count);
  return xls;
}

bool Bold(TXlsFile& xls, int row, int col) {
  return xls.ConditionallyModifyFormat(xls.GetFormat(0), row, col).Font.Style ==
         static_cast<std::uint16_t>(TTbnFontStyles::Bold);
}

bool Takes(TXlsFile& xls, int row, int col, int value) {
  return xls.CheckDataValidation(row, col, TCellValue(static_cast<double>(value)), false) < 0;
}

void CheckRules(TXlsFile& xls, const TRuleCase& c) {
  const std::u16string line = c.Columns ? u"$A:$A" : u"$1:$1";
  ASSERT_EQ(xls.Get_ConditionalFormatCount(), 1);
  const TConditionalFormat format = xls.GetConditionalFormat(1);
  std::vector<std::string> ranges;
  for (const TXlsCellRange& r : format.Ranges) ranges.push_back(apitest::Ref(r));
  EXPECT_EQ(ranges, std::vector<std::string>{apitest::Ref(c.Columns ? Column(1) : Row(1))});
  ASSERT_EQ(format.Rules.size(), 1u);
  const auto* rule = dynamic_cast<const TConditionalExpressionRule*>(format.Rules[0].get());
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rtl::Utf16ToUtf8(rule->Formula), rtl::Utf16ToUtf8(u"=A1=COUNT(" + line + u")"));
  ASSERT_EQ(xls.Get_DataValidationCount(), 1);
  ranges.clear();
  for (const TXlsCellRange& r : xls.GetDataValidationRanges(1)) ranges.push_back(apitest::Ref(r));
  EXPECT_EQ(ranges, std::vector<std::string>{apitest::Ref(c.Columns ? Column(2) : Row(2))});
  const TDataValidationInfo info = xls.GetDataValidationInfo(1);
  EXPECT_EQ(rtl::Utf16ToUtf8(info.FirstFormula), rtl::Utf16ToUtf8(u"=COUNT(" + line + u")"));

  // The new first cell is counted, formatted and validated; then the last cell, counted too, is
  // formatted (written last: it makes the line's reads walk the whole grid).
  xls.SetCellValue(1, 1, static_cast<double>(c.Count), -1);
  EXPECT_TRUE(Bold(xls, 1, 1)) << "first cell formatted";
  const int validatedRow = c.Columns ? 1 : 2, validatedCol = c.Columns ? 2 : 1;
  EXPECT_TRUE(Takes(xls, validatedRow, validatedCol, c.Count)) << "first cell validated";
  EXPECT_FALSE(Takes(xls, validatedRow, validatedCol, c.Count - 1)) << "first cell validated";
  const int lastRow = c.Columns ? LastRow() : 1, lastCol = c.Columns ? 1 : LastCol();
  xls.SetCellValue(lastRow, lastCol, static_cast<double>(c.Count + 1), -1);
  EXPECT_TRUE(Bold(xls, lastRow, lastCol)) << "last cell formatted";
}

TEST(WholeLineReferences, RulesOverEveryLineKeepItAndWhatTheyReadWhenLinesGoInOrOutAtTheFirst) {
  for (const TRuleCase& c : RuleCases()) {
    SCOPED_TRACE(c.Name);
    for (const bool viaXls : {false, true}) {
      SCOPED_TRACE(viaXls ? "after an .xls save and open" : "new workbook");
      std::unique_ptr<TXlsFile> xls = RuleBook(c.Columns);
      if (viaXls) xls = apitest::SavedAndReopened(*xls, TFileFormats::Xls);
      c.Edit(*xls);
      CheckRules(*xls, c);
    }
  }
}

// A chart's values over every row of column B, its categories over every column of row 1.
struct TChartCase {
  const char* Name;
  std::function<void(TXlsFile&)> Edit;
  const char16_t* Values;
  const char16_t* Categories;
};

const std::vector<TChartCase>& ChartCases() {
  static const std::vector<TChartCase> cases = {
      {"two whole rows at row 1", Insert(Cells1(1, 1, 1, LastCol()), 2, kRowsDown), u"=Sheet1!$B:$B",
       u"=Sheet1!$3:$3"},
      {"cells B1:B2 inserted down", Insert(Cells1(1, 2, 2, 2), 1, kCellsDown), u"=Sheet1!$B:$B",
       u"=Sheet1!$1:$1"},
      {"two whole columns at column A", Insert(Cells1(1, 1, LastRow(), 1), 2, kColsRight), u"=Sheet1!$D:$D",
       u"=Sheet1!$1:$1"},
      {"cells A1:B1 inserted right", Insert(Cells1(1, 1, 1, 2), 1, kCellsRight), u"=Sheet1!$B:$B",
       u"=Sheet1!$1:$1"},
      // Controls: lines inserted past the first one.
      {"a whole row at row 2", Insert(Cells1(2, 1, 2, LastCol()), 1, kRowsDown), u"=Sheet1!$B:$B",
       u"=Sheet1!$1:$1"},
      {"a whole column at column B", Insert(Cells1(1, 2, LastRow(), 2), 1, kColsRight), u"=Sheet1!$C:$C",
       u"=Sheet1!$1:$1"},
  };
  return cases;
}

TEST(WholeLineReferences, ChartSeriesOverEveryLineKeepItWhenLinesGoInAtTheFirst) {
  for (const char* fixture : {"xls/bar_chart.xls", "xlsx/chart_and_chart_sheet.xlsx"}) {
    SCOPED_TRACE(fixture);
    for (const TChartCase& c : ChartCases()) {
      SCOPED_TRACE(c.Name);
      TXlsFile xls(true);
      xls.Open(apitest::U16(std::filesystem::path(MORVANE_FIXTURES) / fixture));
      xls.Set_ActiveSheet(1);
      ASSERT_NE(xls.GetChart(1, u""), nullptr);
      xls.GetChart(1, u"")->SetSeries(1, *TChartSeries_Create(u"", u"=Sheet1!$B:$B", u"=Sheet1!$1:$1",
                                                              TCellValue(), {}, {}, {}, {}, 0, 0, 0));
      c.Edit(xls);
      const std::shared_ptr<IChartSeries> series = xls.GetChart(1, u"")->GetSeries(1, true, false, false);
      EXPECT_EQ(rtl::Utf16ToUtf8(series->Get_DataDefinition()), rtl::Utf16ToUtf8(c.Values));
      EXPECT_EQ(rtl::Utf16ToUtf8(series->Get_CategoriesDefinition()), rtl::Utf16ToUtf8(c.Categories));
    }
  }
}

}  // namespace
}  // namespace tabulon
