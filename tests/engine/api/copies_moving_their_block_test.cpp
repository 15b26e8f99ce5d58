// Copies inserted as cells down (right) at their block's own first row (column), or above (left of)
// the block in its first column (row): the insertion moves the whole block and the copies land where
// it stood. Each copy reads what the block read before the edit, moved by the copy's offset, as a
// clipboard copy of the block would; the moved block keeps its readings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/named_range.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// The block, 1-based: C8:G10.
const TXlsCellRange kBlock = TXlsCellRange::Create(8, 3, 10, 7);

// The block's columns D:G, as formulas of the cell they stand in: {R} is its row, {C+n} the column n
// right of it. D reads column A of its row and row 1 of its column on the same sheet, E the same on
// another sheet, F a name, G a whole column and a whole row; each reads column C of the block too.
const char* const kFormulas[] = {
    "=$A{R}+{C-1}{R}+{C}$1",
    "=Model!$A{R}+Model!{C}$1+{C-2}{R}",
    "=Rate*{C-3}{R}",
    "=SUM({C-5}:{C-5})+SUM({R-5}:{R-5})+{C-4}{R}",
};

std::string ColumnName(int col) { return rtl::Utf16ToUtf8(TCellAddress::EncodeColumn(col)); }

// The formula of the block's column col (1-based, D..G) written for the cell (row, at).
std::string FormulaAt(int col, int row, int at) {
  const std::string pattern = kFormulas[col - 4];
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') {
      text += pattern[i];
      continue;
    }
    const std::size_t end = pattern.find('}', i);
    const std::string part = pattern.substr(i + 1, end - i - 1);
    const int shift = part.size() > 1 ? std::stoi(part.substr(1)) : 0;
    text += part[0] == 'R' ? std::to_string(row + shift) : ColumnName(at + shift);
    i = end;
  }
  return text;
}

// Data: column A holds its row, row 1 its column x 100, B2:B6 and row 3 a few numbers; C8:C10 hold
// 1000 + their row, D8:G10 the formulas. Model: column A its row x 3, row 1 its column x 7, and B2
// the cell the name Rate reads.
void MakeBook(TXlsFile& xls) {
  xls.NewFile(2);
  xls.Set_ActiveSheet(2);
  xls.Set_SheetName(u"Model");
  for (int i = 1; i <= 30; ++i) {
    xls.SetCellValue(i, 1, i * 3.0, -1);
    xls.SetCellValue(1, i, i * 7.0, -1);
  }
  xls.SetCellValue(2, 2, 0.5, -1);
  xls.Set_ActiveSheet(1);
  xls.Set_SheetName(u"Data");
  for (int i = 2; i <= 30; ++i) xls.SetCellValue(i, 1, i * 1.0, -1);
  for (int i = 1; i <= 26; ++i) xls.SetCellValue(1, i, i * 100.0, -1);
  for (int i = 2; i <= 6; ++i) xls.SetCellValue(i, 2, i * 11.0, -1);
  xls.SetCellValue(3, 4, 33.0, -1);
  xls.SetNamedRange(TXlsNamedRange::Create(u"Rate", 0, 0, u"Model!$B$2"));
  for (int r = kBlock.Top; r <= kBlock.Bottom; ++r) {
    xls.SetCellValue(r, 3, 1000.0 + r, -1);
    for (int c = 4; c <= kBlock.Right; ++c)
      xls.SetCellValue(r, c, TFormula::Create(rtl::Utf8ToUtf16(FormulaAt(c, r, c))), -1);
  }
}

struct TMovingCase {
  const char* Name;
  int Row;
  int Col;
  int Count;
  TTbnInsertMode Mode;
};

const TMovingCase kCases[] = {
    {"cells down at the block's first row", 8, 3, 1, TTbnInsertMode::ShiftRangeDown},
    {"twice, cells down at the block's first row", 8, 3, 2, TTbnInsertMode::ShiftRangeDown},
    {"cells down above the block in its first column", 6, 3, 1, TTbnInsertMode::ShiftRangeDown},
    {"twice, cells down above the block in its first column", 6, 3, 2, TTbnInsertMode::ShiftRangeDown},
    {"cells right at the block's first column", 8, 3, 1, TTbnInsertMode::ShiftRangeRight},
    {"twice, cells right at the block's first column", 8, 3, 2, TTbnInsertMode::ShiftRangeRight},
    {"cells right left of the block in its first row", 8, 2, 1, TTbnInsertMode::ShiftRangeRight},
    {"twice, cells right left of the block in its first row", 8, 2, 2, TTbnInsertMode::ShiftRangeRight},
    {"whole rows at the block's first row", 8, 1, 1, TTbnInsertMode::ShiftRowDown},
    {"twice, whole rows at the block's first row", 8, 1, 2, TTbnInsertMode::ShiftRowDown},
    {"whole rows above the block", 6, 1, 1, TTbnInsertMode::ShiftRowDown},
    {"twice, whole rows above the block", 6, 1, 2, TTbnInsertMode::ShiftRowDown},
    {"whole columns at the block's first column", 1, 3, 1, TTbnInsertMode::ShiftColRight},
    {"twice, whole columns at the block's first column", 1, 3, 2, TTbnInsertMode::ShiftColRight},
    {"whole columns left of the block", 1, 2, 1, TTbnInsertMode::ShiftColRight},
    {"twice, whole columns left of the block", 1, 2, 2, TTbnInsertMode::ShiftColRight},
    // Controls, which read right before too.
    {"cells down above the block in another column", 6, 4, 1, TTbnInsertMode::ShiftRangeDown},
    {"cells down between the block's rows", 9, 3, 1, TTbnInsertMode::ShiftRangeDown},
};

bool Down(const TMovingCase& c) {
  return c.Mode == TTbnInsertMode::ShiftRangeDown || c.Mode == TTbnInsertMode::ShiftRowDown;
}

bool WholeLines(const TMovingCase& c) {
  return c.Mode == TTbnInsertMode::ShiftRowDown || c.Mode == TTbnInsertMode::ShiftColRight;
}

// The sheet the copy must leave: the insertion alone, then the block (its whole rows or columns for
// whole lines) typed in again at each copy, each formula written for the cell it lands on.
void MakeExpected(TXlsFile& xls, const TMovingCase& c) {
  TXlsFile original;
  MakeBook(original);
  MakeBook(xls);
  xls.InsertAndCopyRange(kBlock, c.Row, c.Col, c.Count, c.Mode, kCopyModeNoContents);
  const bool whole = WholeLines(c);
  const int top = whole && !Down(c) ? 1 : kBlock.Top;
  const int bottom = whole && !Down(c) ? 30 : kBlock.Bottom;
  const int left = whole && Down(c) ? 1 : kBlock.Left;
  const int right = whole && Down(c) ? 30 : kBlock.Right;
  const int rowOffset = c.Row - top;
  const int colOffset = c.Col - left;
  for (int k = 0; k < c.Count; ++k)
    for (int r = top; r <= bottom; ++r)
      for (int col = left; col <= right; ++col) {
        const int row = r + rowOffset + (Down(c) ? k * (bottom - top + 1) : 0);
        const int at = col + colOffset + (Down(c) ? 0 : k * (right - left + 1));
        if (kBlock.HasRow(r) && col > kBlock.Left && col <= kBlock.Right) {
          xls.SetCellValue(row, at, TFormula::Create(rtl::Utf8ToUtf16(FormulaAt(col, row, at))), -1);
          continue;
        }
        std::int32_t xf = -1;
        const TCellValue v = original.GetCellValue(1, r, col, xf);
        if (!v.IsEmpty()) xls.SetCellValue(row, at, v, -1);
      }
}

// "Sheet!A1 formula = value" for every cell of both sheets that is not empty, calculated.
std::vector<std::string> SheetLines(TXlsFile& xls) {
  xls.Recalc();
  std::vector<std::string> lines;
  for (int sheet = 1; sheet <= 2; ++sheet)
    for (int r = 1; r <= 30; ++r)
      for (int col = 1; col <= 30; ++col) {
        std::int32_t xf = -1;
        const TCellValue v = xls.GetCellValue(sheet, r, col, xf);
        if (v.IsEmpty()) continue;
        std::string line = std::to_string(sheet) + "!" + apitest::CellName({r, col}) + " ";
        if (v.IsFormula()) line += rtl::Utf16ToUtf8(v.Text.Value()) + " = ";
        lines.push_back(line + apitest::ValueText(v));
      }
  return lines;
}

TEST(CopiesMovingTheirBlock, CopiesReadWhatTheBlockReadMovedByTheirOffsetAndTheBlockKeepsItsReadings) {
  for (const TMovingCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TXlsFile expected;
    MakeExpected(expected, c);
    const std::vector<std::string> lines = SheetLines(expected);
    TXlsFile xls;
    MakeBook(xls);
    xls.InsertAndCopyRange(kBlock, c.Row, c.Col, c.Count, c.Mode, 0, nullptr, 0);
    std::unique_ptr<TXlsFile> xlsx = apitest::SavedAndReopened(xls, TFileFormats::Xlsx);
    std::unique_ptr<TXlsFile> biff = apitest::SavedAndReopened(xls, TFileFormats::Xls);
    {
      SCOPED_TRACE("in the workbook");
      apitest::ExpectSameLines(SheetLines(xls), lines);
    }
    {
      SCOPED_TRACE(".xlsx");
      apitest::ExpectSameLines(SheetLines(*xlsx), lines);
    }
    {
      SCOPED_TRACE(".xls");
      apitest::ExpectSameLines(SheetLines(*biff), lines);
    }
  }
}

// LibreOffice's own paste with shift of the first case: the block taken to its clipboard from our
// saved original, cells inserted down at the block's first row, the clipboard pasted there; next to
// LibreOffice's reading of our .xlsx and .xls of the same copy. Lines "A1 formula = value" of the
// block's sheet, calculated.
constexpr char kPasteReader[] = R"py(import re, uno
# A binary workbook has 256 columns: LibreOffice shows its whole rows as from A to IV.
def whole_rows(text):
    return re.sub(r'\$A(\d+):\$IV(\d+)', r'\1:\2', text)
def dump(doc, target):
    doc.calculateAll()
    sheet = doc.Sheets.getByIndex(0)
    with open(target, 'w', encoding='utf-8') as out:
        for r in range(30):
            for c in range(30):
                cell = sheet.getCellByPosition(c, r)
                kind = cell.getType().value
                if kind == 'EMPTY':
                    continue
                name = cell.AbsoluteName.split('.')[-1].replace('$', '')
                shown = cell.String if cell.getError() != 0 or kind == 'TEXT' else '%.12g' % cell.Value
                if kind == 'FORMULA':
                    out.write('%s %s = %s\n' % (name, whole_rows(cell.Formula), shown))
                else:
                    out.write('%s %s\n' % (name, shown))
def load(path):
    return office_desktop().loadComponentFromURL(url(path), '_blank', 0, (prop('Hidden', True),))
def paste_and_read():
    top, left, bottom, right, row, col = [int(x) for x in open('case.txt').read().split()]
    doc = load('original.xlsx')
    try:
        sheet = doc.Sheets.getByIndex(0)
        controller = doc.getCurrentController()
        controller.select(sheet.getCellRangeByPosition(left - 1, top - 1, right - 1, bottom - 1))
        clipboard = controller.getTransferable()
        band = uno.createUnoStruct('com.sun.star.table.CellRangeAddress')
        band.Sheet, band.StartRow, band.StartColumn = 0, row - 1, col - 1
        band.EndRow, band.EndColumn = row - 1 + bottom - top, col - 1 + right - left
        sheet.insertCells(band, uno.Enum('com.sun.star.sheet.CellInsertMode', 'DOWN'))
        controller.select(sheet.getCellByPosition(col - 1, row - 1))
        controller.insertTransferable(clipboard)
        dump(doc, 'expected.txt')
    finally:
        doc.close(True)
    for name in ('ours.xlsx', 'ours.xls'):
        doc = load(name)
        try:
            dump(doc, name + '.txt')
        finally:
            doc.close(True)
if office_desktop() is None:
    open('skip.txt', 'w').write('soffice')
else:
    paste_and_read()
)py";

void ProducePasteFiles(const fs::path& dir) {
  const TMovingCase& c = kCases[0];
  TXlsFile original;
  MakeBook(original);
  apitest::WriteFile(dir / "original.xlsx", apitest::SaveToBytes(original, TFileFormats::Xlsx));
  TXlsFile xls;
  MakeBook(xls);
  xls.InsertAndCopyRange(kBlock, c.Row, c.Col, c.Count, c.Mode, 0, nullptr, 0);
  apitest::WriteFile(dir / "ours.xlsx", apitest::SaveToBytes(xls, TFileFormats::Xlsx));
  apitest::WriteFile(dir / "ours.xls", apitest::SaveToBytes(xls, TFileFormats::Xls));
  std::ofstream(dir / "case.txt") << kBlock.Top << " " << kBlock.Left << " " << kBlock.Bottom << " "
                                  << kBlock.Right << " " << c.Row << " " << c.Col;
}

const apitest::TReaderBatchProducer kPasteProducer("copies-moving-their-block", kPasteReader,
                                                   ProducePasteFiles);

TEST(CopiesMovingTheirBlock, LibreOfficesPasteWithShiftReadsAsOurCopy) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("copies-moving-their-block");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(apitest::ReadLines(batch.Dir / "reader.err"));
  if (fs::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "LibreOffice not run";
  const std::vector<std::string> expected = apitest::ReadLines(batch.Dir / "expected.txt");
  // The moved block and the copy, every formula of both among them.
  ASSERT_GT(expected.size(), 90u);
  for (const char* saved : {"ours.xlsx.txt", "ours.xls.txt"}) {
    SCOPED_TRACE(saved);
    apitest::ExpectSameLines(apitest::ReadLines(batch.Dir / saved), expected);
  }
}

}  // namespace
}  // namespace tabulon
