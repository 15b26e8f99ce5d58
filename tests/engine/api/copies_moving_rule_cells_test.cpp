// Copies inserted as cells down or right that move some cells of a conditional format and a
// validation and copy the same cells: the moved cells read what they read, the copies the cells at
// the copy's offset, checked by writing into every rule cell the value of the cell it must read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/cell_address.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

TXlsCellRange Cells1(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

struct TRuleCopyCase {
  const char* Name;
  // 1-based: the rule's cells, the block copied and where its copies go.
  TXlsCellRange Rule;
  TXlsCellRange Block;
  int Row;
  int Col;
  int Count;
  TTbnInsertMode Mode;
  int CopyMode;
};

bool Down(const TRuleCopyCase& c) {
  return c.Mode == TTbnInsertMode::ShiftRangeDown || c.Mode == TTbnInsertMode::NoneDown;
}

// Rules over cells of column C read column A of their row; over cells of row 3, row 1 of their
// column.
const TRuleCopyCase kCases[] = {
    {"cells down onto its block", Cells1(3, 3, 4, 3), Cells1(1, 2, 6, 4), 2, 2, 1,
     TTbnInsertMode::ShiftRangeDown, 0},
    {"twice, cells down onto its block", Cells1(3, 3, 4, 3), Cells1(1, 2, 6, 4), 2, 2, 2,
     TTbnInsertMode::ShiftRangeDown, 0},
    {"cells down above its block", Cells1(3, 3, 4, 3), Cells1(3, 2, 6, 4), 2, 3, 1,
     TTbnInsertMode::ShiftRangeDown, 0},
    {"twice, cells down above its block", Cells1(3, 3, 4, 3), Cells1(3, 2, 6, 4), 2, 3, 2,
     TTbnInsertMode::ShiftRangeDown, 0},
    // Inserted at the block's own first row (column), which moves the whole block.
    {"cells down at its block's first row", Cells1(3, 3, 4, 3), Cells1(1, 2, 6, 4), 1, 2, 1,
     TTbnInsertMode::ShiftRangeDown, 0},
    {"twice, cells down at its block's first row", Cells1(3, 3, 4, 3), Cells1(1, 2, 6, 4), 1, 2, 2,
     TTbnInsertMode::ShiftRangeDown, 0},
    {"cells down in its block's column above it", Cells1(3, 3, 4, 3), Cells1(3, 2, 6, 4), 2, 2, 1,
     TTbnInsertMode::ShiftRangeDown, 0},
    // The insertion goes between the rule's cells and parts the rule.
    {"cells down between the rule's cells", Cells1(3, 3, 4, 3), Cells1(1, 2, 6, 4), 4, 2, 1,
     TTbnInsertMode::ShiftRangeDown, 0},
    {"cells right onto its block", Cells1(3, 4, 3, 5), Cells1(2, 2, 5, 5), 2, 3, 1,
     TTbnInsertMode::ShiftRangeRight, 0},
    {"twice, cells right onto its block", Cells1(3, 4, 3, 5), Cells1(2, 2, 5, 5), 2, 3, 2,
     TTbnInsertMode::ShiftRangeRight, 0},
    {"cells right left of its block", Cells1(3, 4, 3, 5), Cells1(2, 3, 4, 6), 3, 2, 1,
     TTbnInsertMode::ShiftRangeRight, 0},
    {"cells right at its block's first column", Cells1(3, 4, 3, 5), Cells1(2, 2, 5, 5), 2, 2, 1,
     TTbnInsertMode::ShiftRangeRight, 0},
    {"twice, cells right at its block's first column", Cells1(3, 4, 3, 5), Cells1(2, 2, 5, 5), 2, 2, 2,
     TTbnInsertMode::ShiftRangeRight, 0},
    // Controls, which read right before the change too.
    {"plain insertion", Cells1(3, 3, 4, 3), Cells1(1, 2, 6, 4), 2, 2, 1, TTbnInsertMode::ShiftRangeDown,
     kCopyModeNoContents},
    {"no shift onto its block", Cells1(3, 3, 4, 3), Cells1(1, 2, 6, 4), 2, 2, 1, TTbnInsertMode::NoneDown, 0},
};

// Column A holds row x 1000, row 1 column x 1000; a format (bold) and a validation whose formulas
// compare each cell with column A of its row (cells down) or row 1 of its column (cells right).
void MakeBook(TXlsFile& xls, const TRuleCopyCase& c) {
  xls.NewFile(1);
  for (int i = 1; i <= 40; ++i) {
    if (Down(c)) xls.SetCellValue(i, 1, i * 1000.0, -1);
    if (!Down(c)) xls.SetCellValue(1, i, i * 1000.0, -1);
  }
  // Conditional formats of the public model are written for A1, validations for their first cell.
  auto rule = TConditionalExpressionRule::Create(1, false, Down(c) ? u"=A1=$A1" : u"=A1=A$1");
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  xls.AddConditionalFormat(TConditionalFormat::Create({c.Rule}, {rule}, false));
  const std::u16string row = rtl::Utf8ToUtf16(std::to_string(c.Rule.Top));
  const std::u16string col = TCellAddress::EncodeColumn(c.Rule.Left);
  TDataValidationInfo same;
  same.ValidationType = TDataValidationDataType::Custom;
  same.FirstFormula = u"=" + col + row + u"=" + (Down(c) ? u"$A" + row : col + u"$1");
  xls.AddDataValidation(c.Rule, same);
}

// Each rule cell after the copy and the cell it must read: moved cells (and cells left in place)
// what they read, copies column A of their row (row 1 of their column).
std::map<std::pair<int, int>, apitest::TCell> Expected(const TRuleCopyCase& c) {
  const bool down = Down(c);
  const bool shifting = c.Mode == TTbnInsertMode::ShiftRangeDown || c.Mode == TTbnInsertMode::ShiftRangeRight;
  const auto reads = [&](apitest::TCell x) {
    return down ? apitest::TCell{x.Row, 1} : apitest::TCell{1, x.Col};
  };
  const int shift = (down ? c.Block.RowCount() : c.Block.ColCount()) * c.Count;
  std::map<std::pair<int, int>, apitest::TCell> expected;
  for (int row = c.Rule.Top; row <= c.Rule.Bottom; ++row)
    for (int col = c.Rule.Left; col <= c.Rule.Right; ++col) {
      apitest::TCell at{row, col};
      if (shifting && down && col >= c.Col && col < c.Col + c.Block.ColCount() && row >= c.Row)
        at.Row += shift;
      if (shifting && !down && row >= c.Row && row < c.Row + c.Block.RowCount() && col >= c.Col)
        at.Col += shift;
      expected[{at.Row, at.Col}] = reads({row, col});
    }
  // An insertion between the rule's cells grows the rule over the inserted cells, which read as the
  // cells before them.
  const bool between =
      down ? c.Rule.Top < c.Row && c.Row <= c.Rule.Bottom : c.Rule.Left < c.Col && c.Col <= c.Rule.Right;
  if (shifting && between)
    for (int i = 0; i < shift; ++i)
      for (int j = down ? c.Rule.Left : c.Rule.Top; j <= (down ? c.Rule.Right : c.Rule.Bottom); ++j) {
        const apitest::TCell at = down ? apitest::TCell{c.Row + i, j} : apitest::TCell{j, c.Col + i};
        expected[{at.Row, at.Col}] = reads(at);
      }
  if (c.CopyMode == kCopyModeNoContents) return expected;
  for (int k = 0; k < c.Count; ++k)
    for (int row = c.Rule.Top; row <= c.Rule.Bottom; ++row)
      for (int col = c.Rule.Left; col <= c.Rule.Right; ++col) {
        if (!c.Block.Contains(row, col)) continue;
        const apitest::TCell at{row - c.Block.Top + c.Row + (down ? k * c.Block.RowCount() : 0),
                                col - c.Block.Left + c.Col + (down ? 0 : k * c.Block.ColCount())};
        expected[{at.Row, at.Col}] = reads(at);
      }
  return expected;
}

std::map<std::pair<int, int>, int> RuleCells(const std::vector<TXlsCellRange>& ranges) {
  std::map<std::pair<int, int>, int> cells;
  for (const TXlsCellRange& r : ranges)
    for (int row = r.Top; row <= r.Bottom; ++row)
      for (int col = r.Left; col <= r.Right; ++col) ++cells[{row, col}];
  return cells;
}

// Every cell of the format and of the validation is one expected, once; given the value of the cell
// it must read, the format applies and the validation passes.
void CheckReadings(TXlsFile& xls, const std::map<std::pair<int, int>, apitest::TCell>& expected) {
  std::vector<TXlsCellRange> formats, validations;
  for (int i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    for (const TXlsCellRange& r : xls.GetConditionalFormat(i).Ranges) formats.push_back(r);
  for (int i = 1; i <= xls.Get_DataValidationCount(); ++i)
    for (const TXlsCellRange& r : xls.GetDataValidationRanges(i)) validations.push_back(r);
  std::map<std::pair<int, int>, int> once;
  for (const auto& [cell, target] : expected) once[cell] = 1;
  EXPECT_EQ(RuleCells(formats), once);
  EXPECT_EQ(RuleCells(validations), once);
  for (const auto& [cell, target] : expected) {
    std::int32_t xf = -1;
    const TCellValue read = xls.GetCellValue(target.Row, target.Col, xf);
    ASSERT_TRUE(read.IsNumber()) << apitest::CellName(target);
    xls.SetCellValue(cell.first, cell.second, read.AsNumber(), -1);
  }
  for (const auto& [cell, target] : expected) {
    SCOPED_TRACE(apitest::CellName({cell.first, cell.second}) + " reading " + apitest::CellName(target));
    std::int32_t xf = -1;
    const TCellValue value = xls.GetCellValue(cell.first, cell.second, xf);
    EXPECT_EQ(xls.ConditionallyModifyFormat(xls.GetFormat(0), cell.first, cell.second).Font.Style,
              static_cast<std::uint16_t>(TTbnFontStyles::Bold));
    EXPECT_EQ(xls.CheckDataValidation(cell.first, cell.second, value, false), -1);
  }
}

void Copy(TXlsFile& xls, const TRuleCopyCase& c) {
  xls.InsertAndCopyRange(c.Block, c.Row, c.Col, c.Count, c.Mode, c.CopyMode, nullptr, 0);
}

TEST(CopiesMovingRuleCells, EveryRuleCellReadsWhatItsCellReadOrTheCellAtTheCopysOffset) {
  for (const TRuleCopyCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    MakeBook(xls, c);
    Copy(xls, c);
    const auto expected = Expected(c);
    apitest::CheckInWorkbookAndBothSaves(xls, [&](TXlsFile& book) { CheckReadings(book, expected); });
  }
}

// Deleting the inserted cells again brings the format's and the validation's cells back to what they
// read, though the cells they read lie beside the deleted ones.
TEST(CopiesMovingRuleCells, DeletingTheInsertedCellsGivesTheReadingsBack) {
  const TRuleCopyCase c = {
      "plain insertion",  Cells1(3, 3, 4, 3), Cells1(2, 2, 7, 4), 2, 2, 1, TTbnInsertMode::ShiftRangeDown,
      kCopyModeNoContents};
  TXlsFile xls;
  MakeBook(xls, c);
  Copy(xls, c);
  xls.DeleteRange(c.Block, TTbnInsertMode::ShiftRangeDown);
  CheckReadings(xls, {{{3, 3}, {3, 1}}, {{4, 3}, {4, 1}}});
}

// LibreOffice's view of our .xlsx and .xls of the first case, each converted to .xlsx: lines
// "cell V|F targets" with the cells every formula of a rule reads there, LibreOffice taking the
// top-left cell of a rule's first range for the base of its formulas.
const std::string kReader = std::string(apitest::kRuleReaderImportsPy) + apitest::kRuleTargetsPy +
                            R"py(
def lines_of(path):
    lines = []
    for ws in openpyxl.load_workbook(path).worksheets:
        rules = [('V', [dv.formula1 or ''], list(dv.sqref.ranges)) for dv in ws.data_validations.dataValidation]
        for cf in ws.conditional_formatting:
            rules.extend(('F', list(rule.formula or []), list(cf.sqref.ranges)) for rule in cf.rules)
        for what, formulas, ranges in rules:
            top, left = ranges[0].min_row, ranges[0].min_col
            for r in ranges:
                for row in range(r.min_row, r.max_row + 1):
                    for col in range(r.min_col, r.max_col + 1):
                        for text in formulas:
                            lines.append('%s%d %s %s' % (get_column_letter(col), row, what,
                                                         ','.join(t or 'gone' for t in
                                                                  targets(text, ws.title, row, col, top, left))))
    return sorted(lines)

for name in ('ours.xlsx', 'ours.xls'):
    if not convert(name, 'lo-' + name + '.xlsx', 'Calc MS Excel 2007 XML'):
        open('skip.txt', 'w').write('soffice')
        raise SystemExit
    open(name + '.txt', 'w').write(''.join(l + '\n' for l in lines_of('lo-' + name + '.xlsx')))
)py";

const apitest::TReaderBatchProducer kProducer("copies-moving-rule-cells", kReader, [](const fs::path& dir) {
  const TRuleCopyCase& c = kCases[0];
  TXlsFile xls;
  MakeBook(xls, c);
  Copy(xls, c);
  apitest::WriteFile(dir / "ours.xlsx", apitest::SaveToBytes(xls, TFileFormats::Xlsx));
  apitest::WriteFile(dir / "ours.xls", apitest::SaveToBytes(xls, TFileFormats::Xls));
  const std::string sheet = rtl::Utf16ToUtf8(xls.Get_SheetName());
  std::ofstream out(dir / "expected.txt");
  for (const auto& [cell, target] : Expected(c))
    for (const char* what : {"V", "F"}) {
      const std::string at = apitest::CellName({cell.first, cell.second});
      out << at << " " << what << " " << sheet << "!" << at << "," << sheet << "!"
          << apitest::CellName(target) << "\n";
    }
});

TEST(CopiesMovingRuleCells, LibreOfficeReadsTheSameCellsFromOurSaves) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("copies-moving-rule-cells");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(apitest::ReadLines(batch.Dir / "reader.err"));
  if (fs::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "an outside reader is missing";
  const std::vector<std::string> expected = apitest::ReadLines(batch.Dir / "expected.txt");
  ASSERT_EQ(expected.size(), 8u);
  for (const char* saved : {"ours.xlsx.txt", "ours.xls.txt"}) {
    SCOPED_TRACE(saved);
    apitest::ExpectSameLines(apitest::ReadLines(batch.Dir / saved), expected);
  }
}

}  // namespace
}  // namespace tabulon
