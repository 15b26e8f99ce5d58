// Whole rows (columns) copied at their block's own first row (column) or before it: the insertion
// moves the whole block along and the copies land where it stood or above (left of) it. Every cell of
// a conditional format or validation the copies take reads what a clipboard copy of the block as it
// stood would read from there; the cells pushed along keep their readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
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

using Cell = std::pair<int, int>;

constexpr int kGridRows = 1048576;
constexpr int kGridCols = 16384;

TXlsCellRange Cells1(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

// A format (bold) and a validation over Cells (1-based), each comparing a cell with one other: the
// first cell with (Row, Col), the others with the cell at the same offset, rows or columns marked
// absolute excepted.
struct TRule {
  TXlsCellRange Cells;
  int Row;
  int Col;
  bool RowAbs;
  bool ColAbs;
};

// The blocks copied are rows 5:6 and columns E:F. Absolute references read row 1 or column A, which
// no case moves.
const TRule kRules[] = {
    // The row above.
    {Cells1(5, 3, 6, 3), 4, 3, false, false},
    // The column left.
    {Cells1(3, 5, 3, 6), 3, 4, false, false},
    // Row 1, of the cell's column.
    {Cells1(5, 5, 5, 6), 1, 5, true, false},
    // Four rows down and two columns right.
    {Cells1(6, 5, 6, 6), 10, 7, false, false},
    // Column A, of the cell's row: in the rows copied, and below them.
    {Cells1(5, 8, 6, 8), 5, 1, false, true},
    {Cells1(9, 5, 9, 6), 9, 1, false, true},
    // The row above and the column left, over cells of which the block holds some.
    {Cells1(4, 10, 7, 10), 3, 10, false, false},
    {Cells1(8, 4, 8, 7), 8, 3, false, false},
};

std::string Ref(int row, int col, bool rowAbs, bool colAbs) {
  return (colAbs ? "$" : "") + rtl::Utf16ToUtf8(TCellAddress::EncodeColumn(col)) + (rowAbs ? "$" : "") +
         std::to_string(row);
}

int Wrap(int v, int n) { return (v - 1 + n) % n + 1; }

// The rule's formula written for (row, col): conditional formats of the public model are written
// for A1, validations for their first cell.
std::u16string FormulaFor(const TRule& rule, int row, int col) {
  const int readRow = rule.RowAbs ? rule.Row : Wrap(row + rule.Row - rule.Cells.Top, kGridRows);
  const int readCol = rule.ColAbs ? rule.Col : Wrap(col + rule.Col - rule.Cells.Left, kGridCols);
  return rtl::Utf8ToUtf16("=" + Ref(row, col, false, false) + "=" +
                          Ref(readRow, readCol, rule.RowAbs, rule.ColAbs));
}

// Rules over whole lines: column E reads the column left, row 5 the row above. Each line is in one
// block copied, and the two meet, so each goes in a book of its own.
const TRule kColumnRule = {Cells1(1, 5, kGridRows, 5), 1, 4, false, false};
const TRule kRowRule = {Cells1(5, 1, 5, kGridCols), 4, 1, false, false};

// The cells that hold values: every cell of A1:L30 holds row x 1000 + column.
const TXlsCellRange kData = Cells1(1, 1, 30, 12);

void MakeBook(TXlsFile& xls, std::span<const TRule> rules = kRules) {
  xls.NewFile(1);
  for (int r = kData.Top; r <= kData.Bottom; ++r)
    for (int c = kData.Left; c <= kData.Right; ++c) xls.SetCellValue(r, c, r * 1000.0 + c, -1);
  for (const TRule& rule : rules) {
    auto format = TConditionalExpressionRule::Create(1, false, FormulaFor(rule, 1, 1));
    format->Get_FormatDef().ApplyFont.BoldAndItalic = true;
    format->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
    xls.AddConditionalFormat(TConditionalFormat::Create({rule.Cells}, {format}, false));
    TDataValidationInfo same;
    same.ValidationType = TDataValidationDataType::Custom;
    same.FirstFormula = FormulaFor(rule, rule.Cells.Top, rule.Cells.Left);
    xls.AddDataValidation(rule.Cells, same);
  }
}

struct TCopyCase {
  const char* Name;
  // 1-based: the block copied, where its copies go.
  TXlsCellRange Block;
  int Row;
  int Col;
  int Count;
  TTbnInsertMode Mode;
};

const TXlsCellRange kRows = Cells1(5, 1, 6, kGridCols);
const TXlsCellRange kColumns = Cells1(1, 5, kGridRows, 6);

const TCopyCase kCases[] = {
    {"whole rows at the block's first row", kRows, 5, 1, 1, TTbnInsertMode::ShiftRowDown},
    {"twice, whole rows at the block's first row", kRows, 5, 1, 2, TTbnInsertMode::ShiftRowDown},
    {"whole rows above the block", kRows, 3, 1, 1, TTbnInsertMode::ShiftRowDown},
    {"twice, whole rows above the block", kRows, 3, 1, 2, TTbnInsertMode::ShiftRowDown},
    {"whole columns at the block's first column", kColumns, 1, 5, 1, TTbnInsertMode::ShiftColRight},
    {"twice, whole columns at the block's first column", kColumns, 1, 5, 2, TTbnInsertMode::ShiftColRight},
    {"whole columns left of the block", kColumns, 1, 3, 1, TTbnInsertMode::ShiftColRight},
    {"twice, whole columns left of the block", kColumns, 1, 3, 2, TTbnInsertMode::ShiftColRight},
    // Controls, which read right before too.
    {"whole rows below the block", kRows, 9, 1, 1, TTbnInsertMode::ShiftRowDown},
    {"cells down at the block's first row", Cells1(5, 3, 6, 8), 5, 3, 1, TTbnInsertMode::ShiftRangeDown},
};

bool Down(const TCopyCase& c) {
  return c.Mode == TTbnInsertMode::ShiftRowDown || c.Mode == TTbnInsertMode::ShiftRangeDown;
}

// Where the insertion alone puts a cell that stood at x.
Cell Pushed(const TCopyCase& c, Cell x) {
  const bool down = Down(c);
  const int lines = down ? c.Block.RowCount() : c.Block.ColCount();
  const int width = down ? c.Block.ColCount() : c.Block.RowCount();
  const int across = down ? x.second : x.first;
  const int from = down ? c.Col : c.Row;
  if (across < from || across >= from + width) return x;
  int& along = down ? x.first : x.second;
  if (along >= (down ? c.Row : c.Col)) along += lines * c.Count;
  return x;
}

// Every rule cell after the copy and the cell it must read: the cells pushed along (or left) the
// cell they read, moved as the insertion moved it. A copy of an insertion that moves the whole block
// reads what its cell read before the insertion, at the copy's offset, as a clipboard copy of the
// block would; below (right of) the block, what its cell reads once the insertion is made, as the
// copied cells' own formulas do. Only rule cells that stood within seen (1-based) count.
std::map<Cell, Cell> Expected(const TCopyCase& c, std::span<const TRule> rules = kRules,
                              const TXlsCellRange& seen = Cells1(1, 1, kGridRows, kGridCols)) {
  std::map<Cell, Cell> expected;
  const bool down = Down(c);
  const bool movesBlock = down ? c.Row <= c.Block.Top : c.Col <= c.Block.Left;
  for (const TRule& rule : rules) {
    const TXlsCellRange& cells = rule.Cells;
    for (int row = std::max(cells.Top, seen.Top); row <= std::min(cells.Bottom, seen.Bottom); ++row)
      for (int col = std::max(cells.Left, seen.Left); col <= std::min(cells.Right, seen.Right); ++col) {
        const Cell read = {rule.RowAbs ? rule.Row : row + rule.Row - cells.Top,
                           rule.ColAbs ? rule.Col : col + rule.Col - cells.Left};
        expected[Pushed(c, {row, col})] = Pushed(c, read);
        if (!c.Block.Contains(row, col)) continue;
        for (int k = 0; k < c.Count; ++k) {
          const Cell at = {row - c.Block.Top + c.Row + (down ? k * c.Block.RowCount() : 0),
                           col - c.Block.Left + c.Col + (down ? 0 : k * c.Block.ColCount())};
          const Cell from = movesBlock ? Cell{row, col} : Pushed(c, {row, col});
          const Cell to = movesBlock ? read : Pushed(c, read);
          expected[at] = {rule.RowAbs ? to.first : at.first + to.first - from.first,
                          rule.ColAbs ? to.second : at.second + to.second - from.second};
        }
      }
  }
  return expected;
}

std::map<Cell, int> Counted(const std::vector<TXlsCellRange>& ranges) {
  std::map<Cell, int> cells;
  for (const TXlsCellRange& r : ranges)
    for (int row = r.Top; row <= r.Bottom; ++row)
      for (int col = r.Left; col <= r.Right; ++col) ++cells[{row, col}];
  return cells;
}

std::string Name(Cell x) { return apitest::CellName({x.first, x.second}); }

// Given the value of the cell it must read, each expected cell's format applies and its validation
// passes; given one just above it, neither.
void CheckValues(TXlsFile& xls, const std::map<Cell, Cell>& expected) {
  for (const auto& [cell, read] : expected) {
    SCOPED_TRACE(Name(cell) + " reading " + Name(read));
    std::int32_t xf = -1;
    const TCellValue target = xls.GetCellValue(read.first, read.second, xf);
    ASSERT_TRUE(target.IsNumber());
    const TCellValue kept = xls.GetCellValue(cell.first, cell.second, xf);
    for (const bool meets : {true, false}) {
      const double value = target.AsNumber() + (meets ? 0 : 1);
      xls.SetCellValue(cell.first, cell.second, value, -1);
      const bool bold = xls.ConditionallyModifyFormat(xls.GetFormat(0), cell.first, cell.second).Font.Style ==
                        static_cast<std::uint16_t>(TTbnFontStyles::Bold);
      EXPECT_EQ(bold, meets) << value;
      EXPECT_EQ(xls.CheckDataValidation(cell.first, cell.second, value, false) == -1, meets) << value;
    }
    xls.SetCellValue(cell.first, cell.second, kept, -1);
  }
}

// Every expected cell is in one format and one validation, and no other cell is in any; each reads
// the cell expected.
void CheckReadings(TXlsFile& xls, const std::map<Cell, Cell>& expected) {
  std::vector<TXlsCellRange> formats, validations;
  for (int i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    for (const TXlsCellRange& r : xls.GetConditionalFormat(i).Ranges) formats.push_back(r);
  for (int i = 1; i <= xls.Get_DataValidationCount(); ++i)
    for (const TXlsCellRange& r : xls.GetDataValidationRanges(i)) validations.push_back(r);
  std::map<Cell, int> once;
  for (const auto& [cell, read] : expected) once[cell] = 1;
  EXPECT_EQ(Counted(formats), once);
  EXPECT_EQ(Counted(validations), once);
  CheckValues(xls, expected);
}

void Copy(TXlsFile& xls, const TCopyCase& c) {
  xls.InsertAndCopyRange(c.Block, c.Row, c.Col, c.Count, c.Mode, 0, nullptr, 0);
}

TEST(WholeLineRuleCopies, EveryRuleCellReadsAsAClipboardCopyOfTheBlockWouldAndPushedCellsKeepTheirReadings) {
  for (const TCopyCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    MakeBook(xls);
    Copy(xls, c);
    const std::map<Cell, Cell> expected = Expected(c);
    apitest::CheckInWorkbookAndBothSaves(xls, [&](TXlsFile& book) { CheckReadings(book, expected); });
  }
}

// Rules over whole columns (rows) copied with their block at its first column (row): the cells of
// the rules' lines within the data read as for any other rule.
TEST(WholeLineRuleCopies, RulesOverWholeLinesReadAsTheBlockReadWithinTheData) {
  struct TWholeLineCase {
    const TCopyCase& Copy;
    const TRule& Rule;
  };
  const TWholeLineCase cases[] = {
      {kCases[0], kRowRule}, {kCases[1], kRowRule}, {kCases[4], kColumnRule}, {kCases[5], kColumnRule}};
  for (const TWholeLineCase& c : cases) {
    SCOPED_TRACE(c.Copy.Name);
    TXlsFile xls;
    MakeBook(xls, {&c.Rule, 1});
    Copy(xls, c.Copy);
    const std::map<Cell, Cell> expected = Expected(c.Copy, {&c.Rule, 1}, kData);
    apitest::CheckInWorkbookAndBothSaves(xls, [&](TXlsFile& book) { CheckValues(book, expected); });
  }
}

// LibreOffice's own paste with shift: the block taken to its clipboard from our saved original, the
// lines inserted and the clipboard pasted at each copy; next to LibreOffice's reading of our .xlsx and
// .xls of the same copy, and the readings the copy must give. Lines "cell V|F cells read" for every
// validation and format of the cells up to two lines past the last rule cell, read cell by cell from
// LibreOffice's own model: its saves write a validation that copies share with the cells they pushed
// along for the base of the pushed cells.
const std::string kPasteReader = std::string(apitest::kRuleReaderImportsPy) + apitest::kRuleTargetsPy + R"py(
import uno
def load(path):
    return office_desktop().loadComponentFromURL(url(path), '_blank', 0, (prop('Hidden', True),))
def lines_of(doc, rows, cols):
    sheet = doc.Sheets.getByIndex(0)
    lines = []
    def add(name, what, condition, row, col):
        at = condition.getSourcePosition()
        read = targets(condition.getFormula1(), sheet.Name, row, col, at.Row + 1, at.Column + 1)
        lines.append('%s %s %s' % (name, what, ','.join(t or 'gone' for t in read)))
    for row in range(1, rows + 1):
        for col in range(1, cols + 1):
            cell = sheet.getCellByPosition(col - 1, row - 1)
            name = '%s%d' % (get_column_letter(col), row)
            validation = cell.getPropertyValue('Validation')
            if validation.Type.value != 'ANY':
                add(name, 'V', validation, row, col)
            formats = cell.getPropertyValue('ConditionalFormat')
            for i in range(formats.getCount()):
                add(name, 'F', formats.getByIndex(i), row, col)
    return ''.join(l + '\n' for l in sorted(lines))
def paste_with_shift(top, left, bottom, right, row, col, count, rows_read, cols_read, mode):
    doc = load('original.xlsx')
    try:
        sheet = doc.Sheets.getByIndex(0)
        controller = doc.getCurrentController()
        rows = mode == 'rows'
        if rows:
            block = sheet.getCellRangeByPosition(0, top - 1, sheet.Columns.Count - 1, bottom - 1)
        else:
            block = sheet.getCellRangeByPosition(left - 1, 0, right - 1, sheet.Rows.Count - 1)
        controller.select(block)
        clipboard = controller.getTransferable()
        height, width = bottom - top + 1, right - left + 1
        if rows:
            sheet.Rows.insertByIndex(row - 1, height * count)
        else:
            sheet.Columns.insertByIndex(col - 1, width * count)
        for k in range(count):
            controller.select(sheet.getCellByPosition(col - 1 + (0 if rows else k * width),
                                                      row - 1 + (k * height if rows else 0)))
            controller.insertTransferable(clipboard)
        return lines_of(doc, rows_read, cols_read)
    finally:
        doc.close(True)
def read(path, rows, cols):
    doc = load(path)
    try:
        return lines_of(doc, rows, cols)
    finally:
        doc.close(True)
if office_desktop() is None:
    open('skip.txt', 'w').write('soffice')
    raise SystemExit
for line in open('cases.txt'):
    name, mode, *numbers = line.split()
    numbers = [int(x) for x in numbers]
    open(name + '-pasted.txt', 'w').write(paste_with_shift(*numbers, mode))
    for saved in ('xlsx', 'xls'):
        open('%s-%s.txt' % (name, saved), 'w').write(read('%s.%s' % (name, saved), *numbers[-2:]))
)py";

// The cases LibreOffice pastes, by index in kCases.
// Above the block. At its first row LibreOffice gives the cells it pushes along one formula, which
// cannot read both the cells left in place and those pushed with them, and the copies' validations
// the formula of the cells they pushed along.
const int kPastedCases[] = {3};

void ProducePasteFiles(const fs::path& dir) {
  TXlsFile original;
  MakeBook(original);
  apitest::WriteFile(dir / "original.xlsx", apitest::SaveToBytes(original, TFileFormats::Xlsx));
  std::ofstream cases(dir / "cases.txt");
  for (const int index : kPastedCases) {
    const TCopyCase& c = kCases[index];
    const std::string name = "case" + std::to_string(index);
    TXlsFile xls;
    MakeBook(xls);
    Copy(xls, c);
    apitest::WriteFile(dir / (name + ".xlsx"), apitest::SaveToBytes(xls, TFileFormats::Xlsx));
    apitest::WriteFile(dir / (name + ".xls"), apitest::SaveToBytes(xls, TFileFormats::Xls));
    const char* mode = c.Mode == TTbnInsertMode::ShiftRowDown ? "rows" : "columns";
    const std::map<Cell, Cell> readings = Expected(c);
    int rows = 0, cols = 0;
    for (const auto& [cell, read] : readings) {
      rows = std::max(rows, cell.first + 2);
      cols = std::max(cols, cell.second + 2);
    }
    cases << name << " " << mode << " " << c.Block.Top << " " << c.Block.Left << " " << c.Block.Bottom << " "
          << c.Block.Right << " " << c.Row << " " << c.Col << " " << c.Count << " " << rows << " " << cols
          << "\n";
    const std::string sheet = rtl::Utf16ToUtf8(xls.Get_SheetName());
    std::ofstream expected(dir / (name + "-expected.txt"));
    for (const auto& [cell, read] : readings)
      for (const char* what : {"V", "F"})
        expected << Name(cell) << " " << what << " " << sheet << "!" << Name(cell) << "," << sheet << "!"
                 << Name(read) << "\n";
  }
}

const apitest::TReaderBatchProducer kPasteProducer("whole-line-rule-copies", kPasteReader, ProducePasteFiles);

TEST(WholeLineRuleCopies, LibreOfficesPasteWithShiftReadsAsOurCopy) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("whole-line-rule-copies");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(apitest::ReadLines(batch.Dir / "reader.err"));
  if (fs::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "an outside reader is missing";
  for (const int index : kPastedCases) {
    SCOPED_TRACE(kCases[index].Name);
    const std::string name = "case" + std::to_string(index);
    const std::vector<std::string> pasted = apitest::ReadLines(batch.Dir / (name + "-pasted.txt"));
    ASSERT_FALSE(pasted.empty());
    {
      SCOPED_TRACE("LibreOffice's paste, and the readings the copy must give");
      apitest::ExpectSameLines(apitest::ReadLines(batch.Dir / (name + "-expected.txt")), pasted);
    }
    for (const char* saved : {"-xlsx.txt", "-xls.txt"}) {
      SCOPED_TRACE(saved);
      apitest::ExpectSameLines(apitest::ReadLines(batch.Dir / (name + saved)), pasted);
    }
  }
}

}  // namespace
}  // namespace tabulon
