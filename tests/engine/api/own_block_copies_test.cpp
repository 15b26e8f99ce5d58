// Copies of a block of the active sheet onto the same sheet at a place that overlaps the block, or
// inserted into the block's own rows or columns: the copies hold the block as it stood before the
// copy, and the rest of the sheet is what the insertion alone leaves. The reference is the same
// copy made from an identical workbook, whose block nothing touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/image_properties.h"
#include "engine/core/tabulon_exception.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/data_validation.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

TXlsCellRange Cells1(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

// The block every case copies: A1:E10.
const TXlsCellRange kBlock = Cells1(1, 1, 10, 5);

const apitest::Bytes& Picture() {
  static const apitest::Bytes bytes =
      apitest::ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.png");
  return bytes;
}

// A1:D10 hold row x 100 + column, column B with a number format of its own; E1:E9 add A and B of
// their row, E10 reads H20 outside the block. B2:C2 are merged (unless not asked); a note on C4, a link on
// D6, a picture over B7:C8; a conditional format (bold above 500) and a validation (below 900) over A1:D10.
// Cells outside the block: G2, G12, A14, F15, H20, K5.
void MakeBook(TXlsFile& xls, bool merged = true) {
  xls.NewFile(1);
  TTbnFormat fixed = xls.GetFormat(0);
  fixed.Format = u"0.0";
  const std::int32_t fixedXf = xls.AddFormat(fixed);
  for (int r = 1; r <= 10; ++r) {
    for (int c = 1; c <= 4; ++c) xls.SetCellValue(r, c, r * 100.0 + c, c == 2 ? fixedXf : -1);
    const std::u16string row = rtl::Utf8ToUtf16(std::to_string(r));
    xls.SetCellValue(r, 5, TFormula::Create(r < 10 ? u"=A" + row + u"+B" + row : u"=A10+H20"), -1);
  }
  xls.SetCellValue(2, 7, u"g2", -1);
  xls.SetCellValue(12, 7, 12.0, -1);
  xls.SetCellValue(14, 1, 14.0, -1);
  xls.SetCellValue(15, 6, 15.0, -1);
  xls.SetCellValue(20, 8, 7.0, -1);
  xls.SetCellValue(5, 11, 5.0, -1);
  if (merged) xls.MergeCells(2, 2, 2, 3);
  xls.SetComment(4, 3, TRichString(u"n"), u"Ann", nullptr);
  xls.AddHyperLink(Cells1(6, 4, 6, 4),
                   THyperLink::Create(THyperLinkType::Url, u"https://example.com/d6", u"", u"", u""));
  TImageProperties picture;
  picture.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 7, 0, 2, 0, 8, 0, 3, 0);
  xls.AddImage(Picture(), TXlsImgType::Png, picture);
  auto rule = TConditionalExpressionRule::Create(1, false, u"=A1>500");
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  xls.AddConditionalFormat(TConditionalFormat::Create({Cells1(1, 1, 10, 4)}, {rule}, false));
  TDataValidationInfo below;
  below.ValidationType = TDataValidationDataType::Custom;
  below.FirstFormula = u"=A1<900";
  xls.AddDataValidation(Cells1(1, 1, 10, 4), below);
}

// The area every check reads: as far as the largest copy pushes.
constexpr int kRows = 50;
constexpr int kCols = 26;

std::string CellText(TXlsFile& xls, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = xls.GetCellValue(row, col, xf);
  std::string text;
  if (v.IsFormula())
    text = rtl::Utf16ToUtf8(v.AsFormula().Text);
  else if (v.IsNumber())
    text = std::to_string(v.AsNumber());
  else if (v.Kind == TCellValueKind::StringValue)
    text = rtl::Utf16ToUtf8(v.Text.ToString());
  if (xf > 0) text += " [" + rtl::Utf16ToUtf8(xls.GetFormat(xf).Format) + "]";
  return text;
}

// Everything of the sheet the copy can change, one line each, in an order of their own.
std::vector<std::string> SheetLines(TXlsFile& xls) {
  std::vector<std::string> lines;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const std::string at = apitest::CellName(apitest::TCell{r, c});
      const std::string text = CellText(xls, r, c);
      if (!text.empty()) lines.push_back(at + " " + text);
      const std::u16string note = xls.GetComment(r, c).ToString();
      if (!note.empty()) lines.push_back(at + " note " + rtl::Utf16ToUtf8(note));
    }
  for (int i = 1; i <= xls.Get_CellMergedListCount(); ++i) {
    const TXlsCellRange m = xls.CellMergedList(i);
    lines.push_back("merged " + apitest::CellName(apitest::TCell{m.Top, m.Left}) + ":" +
                    apitest::CellName(apitest::TCell{m.Bottom, m.Right}));
  }
  for (int i = 1; i <= xls.Get_HyperLinkCount(); ++i) {
    const TXlsCellRange l = xls.GetHyperLinkCellRange(i);
    lines.push_back("link " + apitest::CellName(apitest::TCell{l.Top, l.Left}) + ":" +
                    apitest::CellName(apitest::TCell{l.Bottom, l.Right}) + " " +
                    rtl::Utf16ToUtf8(xls.GetHyperLink(i).Text));
  }
  for (int i = 1; i <= xls.Get_ObjectCount(); ++i) {
    const TClientAnchor a = xls.GetObjectAnchor(i, u"");
    lines.push_back("object " + apitest::CellName(apitest::TCell{a.Row1, a.Col1}) + ":" +
                    apitest::CellName(apitest::TCell{a.Row2, a.Col2}));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

using TCellSet = std::set<std::pair<int, int>>;

TCellSet Covered(const std::vector<TXlsCellRange>& ranges) {
  TCellSet cells;
  for (const TXlsCellRange& r : ranges)
    for (int row = std::max(r.Top, 1); row <= std::min(r.Bottom, kRows); ++row)
      for (int col = std::max(r.Left, 1); col <= std::min(r.Right, kCols); ++col) cells.insert({row, col});
  return cells;
}

TCellSet FormatCells(TXlsFile& xls) {
  std::vector<TXlsCellRange> ranges;
  for (int i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    for (const TXlsCellRange& r : xls.GetConditionalFormat(i).Ranges) ranges.push_back(r);
  return Covered(ranges);
}

TCellSet ValidationCells(TXlsFile& xls) {
  std::vector<TXlsCellRange> ranges;
  for (int i = 1; i <= xls.Get_DataValidationCount(); ++i)
    for (const TXlsCellRange& r : xls.GetDataValidationRanges(i)) ranges.push_back(r);
  return Covered(ranges);
}

struct TCopyCase {
  const char* Name;
  int Row;
  int Col;
  int Count;
  TTbnInsertMode Mode;
};

const TCopyCase kCases[] = {
    {"no shift at B3", 3, 2, 1, TTbnInsertMode::NoneDown},
    {"no shift at A2", 2, 1, 1, TTbnInsertMode::NoneDown},
    {"no shift right at C1", 1, 3, 1, TTbnInsertMode::NoneRight},
    {"whole rows at row 5", 5, 1, 1, TTbnInsertMode::ShiftRowDown},
    {"cells down at B3", 3, 2, 1, TTbnInsertMode::ShiftRangeDown},
    {"cells right at C5", 5, 3, 1, TTbnInsertMode::ShiftRangeRight},
    {"cells down at H5", 5, 8, 1, TTbnInsertMode::ShiftRangeDown},
    // From above (left of) the block, pushing part of it along.
    {"cells down at C1", 1, 3, 1, TTbnInsertMode::ShiftRangeDown},
    {"cells right at A4", 4, 1, 1, TTbnInsertMode::ShiftRangeRight},
    // At the block's own first row (column): the whole block moves along.
    {"cells down at A1", 1, 1, 1, TTbnInsertMode::ShiftRangeDown},
    {"twice, cells right at A1", 1, 1, 2, TTbnInsertMode::ShiftRangeRight},
    {"whole columns at C", 1, 3, 1, TTbnInsertMode::ShiftColRight},
    {"twice, no shift at A5", 5, 1, 2, TTbnInsertMode::NoneDown},
    {"twice, cells down at B3", 3, 2, 2, TTbnInsertMode::ShiftRangeDown},
    {"twice, whole rows at row 4", 4, 1, 2, TTbnInsertMode::ShiftRowDown},
    // Beside the block: the copy reads nothing it wrote.
    {"no shift at M1", 1, 13, 1, TTbnInsertMode::NoneDown},
    {"cells down at A12", 12, 1, 1, TTbnInsertMode::ShiftRangeDown},
};

bool ByRows(TTbnInsertMode mode) {
  return mode == TTbnInsertMode::NoneDown || mode == TTbnInsertMode::ShiftRangeDown ||
         mode == TTbnInsertMode::ShiftRowDown;
}

// Where the copies of the block's cell (1-based) go.
std::vector<std::pair<int, int>> CopiesOf(const TCopyCase& c, int row, int col) {
  const bool wholeRows = c.Mode == TTbnInsertMode::ShiftRowDown;
  const bool wholeCols = c.Mode == TTbnInsertMode::ShiftColRight;
  const int top = wholeCols ? 1 : kBlock.Top;
  const int left = wholeRows ? 1 : kBlock.Left;
  std::vector<std::pair<int, int>> copies;
  for (int k = 0; k < c.Count; ++k) {
    const int step = ByRows(c.Mode) ? k * kBlock.RowCount() : k * kBlock.ColCount();
    copies.push_back(
        {row - top + c.Row + (ByRows(c.Mode) ? step : 0), col - left + c.Col + (ByRows(c.Mode) ? 0 : step)});
  }
  return copies;
}

TEST(OwnBlockCopies, CopiesHoldTheBlockAsItStoodAndTheRestIsWhatTheInsertionLeaves) {
  for (const TCopyCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    MakeBook(xls);
    const TCellSet formatsBefore = FormatCells(xls);
    const TCellSet validationsBefore = ValidationCells(xls);
    // The reference: the same copy from an identical workbook.
    TXlsFile snapshot;
    MakeBook(snapshot);
    TXlsFile expected;
    MakeBook(expected);
    expected.InsertAndCopyRange(kBlock, c.Row, c.Col, c.Count, c.Mode, 0, &snapshot, 1);

    try {
      xls.InsertAndCopyRange(kBlock, c.Row, c.Col, c.Count, c.Mode, 0, nullptr, 0);
    } catch (const rtl::Exception& e) {
      ADD_FAILURE() << rtl::Utf16ToUtf8(e.Message());
      continue;
    }
    expected.Recalc();
    xls.Recalc();
    apitest::ExpectSameLines(SheetLines(xls), SheetLines(expected));
    // The binary save, drawing group included, reads back as the reference's.
    apitest::ExpectSameLines(SheetLines(*apitest::SavedAndReopened(xls, TFileFormats::Xls)),
                             SheetLines(*apitest::SavedAndReopened(expected, TFileFormats::Xls)));

    // Rules follow the insertion and come with the copies as a copy elsewhere on the sheet brings them.
    TCellSet formats = FormatCells(expected);
    TCellSet validations = ValidationCells(expected);
    const bool wholeRows = c.Mode == TTbnInsertMode::ShiftRowDown;
    const bool wholeCols = c.Mode == TTbnInsertMode::ShiftColRight;
    for (const auto& [row, col] : formatsBefore)
      if ((wholeCols || kBlock.HasRow(row)) && (wholeRows || kBlock.HasCol(col)))
        for (const auto& at : CopiesOf(c, row, col)) formats.insert(at);
    for (const auto& [row, col] : validationsBefore)
      if ((wholeCols || kBlock.HasRow(row)) && (wholeRows || kBlock.HasCol(col)))
        for (const auto& at : CopiesOf(c, row, col)) validations.insert(at);
    EXPECT_EQ(FormatCells(xls), formats);
    EXPECT_EQ(ValidationCells(xls), validations);
    // Each rule cell reads its own cell.
    for (const auto& [row, col] : formats) {
      std::int32_t xf = -1;
      const TCellValue v = xls.GetCellValue(row, col, xf);
      if (v.IsFormula()) continue;
      const bool above = v.IsNumber() && v.AsNumber() > 500;
      const bool bold = xls.ConditionallyModifyFormat(xls.GetFormat(0), row, col).Font.Style ==
                        static_cast<std::uint16_t>(TTbnFontStyles::Bold);
      EXPECT_EQ(bold, above) << apitest::CellName(apitest::TCell{row, col});
    }
    for (const auto& [row, col] : validations) {
      EXPECT_EQ(xls.CheckDataValidation(row, col, TCellValue(100.0), false), -1)
          << apitest::CellName(apitest::TCell{row, col});
      EXPECT_NE(xls.CheckDataValidation(row, col, TCellValue(950.0), false), -1)
          << apitest::CellName(apitest::TCell{row, col});
    }
  }
}

// LibreOffice's copyRange of the saved original next to our copy, for each copy that shifts
// nothing: lines "row,col value" of the calculated area in <case>.expected.txt and .actual.txt.
// Later copies go first, so that each reads the block untouched. Without the merged cell, which
// LibreOffice refuses to paste over in part.
constexpr char kCopyRangeReader[] = R"py(import os
def dump(doc, target):
    doc.calculateAll()
    rows = doc.Sheets.getByIndex(0).getCellRangeByPosition(0, 0, 25, 49).getDataArray()
    with open(target, 'w', encoding='utf-8') as out:
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                if v != '':
                    print('%d,%d %s' % (r + 1, c + 1, '%.12g' % v if isinstance(v, float) else v), file=out)
def load(path):
    desktop = office_desktop()
    if desktop is None:
        return None
    return desktop.loadComponentFromURL(url(path), '_blank', 0, (prop('Hidden', True),))
for line in open('cases.txt', encoding='utf-8').read().splitlines():
    name, row, col, count, down = line.split(' ')
    row, col, count = int(row), int(col), int(count)
    doc = load('original.xlsx')
    if doc is None:
        break
    try:
        sheet = doc.Sheets.getByIndex(0)
        block = sheet.getCellRangeByName('A1:E10').getRangeAddress()
        for k in reversed(range(count)):
            r = row - 1 + (10 * k if down == 'down' else 0)
            c = col - 1 + (0 if down == 'down' else 5 * k)
            sheet.copyRange(sheet.getCellByPosition(c, r).getCellAddress(), block)
        dump(doc, name + '.expected.txt')
    finally:
        doc.close(True)
    doc = load(name + '.xlsx')
    try:
        dump(doc, name + '.actual.txt')
    finally:
        doc.close(True)
)py";

void ProduceCopyRangeFiles(const std::filesystem::path& dir) {
  TXlsFile original;
  MakeBook(original, false);
  original.Save(rtl::Utf8ToUtf16((dir / "original.xlsx").string()));
  std::ofstream cases(dir / "cases.txt");
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const TCopyCase& c = kCases[i];
    if (c.Mode != TTbnInsertMode::NoneDown && c.Mode != TTbnInsertMode::NoneRight) continue;
    const std::string name = "case" + std::to_string(i);
    TXlsFile xls;
    MakeBook(xls, false);
    xls.InsertAndCopyRange(kBlock, c.Row, c.Col, c.Count, c.Mode, 0, nullptr, 0);
    xls.Save(rtl::Utf8ToUtf16((dir / (name + ".xlsx")).string()));
    cases << name << " " << c.Row << " " << c.Col << " " << c.Count << " "
          << (c.Mode == TTbnInsertMode::NoneDown ? "down" : "right") << "\n";
  }
}

const apitest::TReaderBatchProducer kCopyRangeProducer("ownblockcopies", kCopyRangeReader,
                                                       ProduceCopyRangeFiles);

TEST(OwnBlockCopies, LibreOfficesCopyRangeOfTheOriginalReadsAsOurCopy) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("ownblockcopies");
  ASSERT_EQ(batch.ProduceError, "");
  if (std::filesystem::exists(batch.Dir / "reader.err")) {
    std::ifstream err(batch.Dir / "reader.err");
    std::stringstream text;
    text << err.rdbuf();
    FAIL() << text.str();
  }
  int compared = 0;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const std::filesystem::path expected = batch.Dir / ("case" + std::to_string(i) + ".expected.txt");
    if (!std::filesystem::exists(expected)) continue;
    SCOPED_TRACE(kCases[i].Name);
    const std::vector<std::string> lines = apitest::ReadLines(expected);
    EXPECT_GT(lines.size(), 50u);
    apitest::ExpectSameLines(apitest::ReadLines(batch.Dir / ("case" + std::to_string(i) + ".actual.txt")),
                             lines);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "LibreOffice not run";
}

// The report of drawing objects names the block's own objects once, as they were numbered before
// the copy, and the objects each copy made: as for a copy beside the block.
TEST(OwnBlockCopies, TheObjectReportNamesTheBlocksObjectsAndTheCopies) {
  const auto report = [](int row, int col, TTbnInsertMode mode) {
    TXlsFile xls;
    MakeBook(xls);
    TExcelObjectList objects(true);
    xls.InsertAndCopyRange(kBlock, row, col, 2, mode, 0, nullptr, 0, &objects);
    std::vector<std::string> lines;
    for (const TIdAndShapeId& item : objects.Items) lines.push_back("source " + std::to_string(item.Id));
    for (int k = 1; k <= 2; ++k)
      lines.push_back("copy " + std::to_string(k) + ": " + std::to_string(objects.CopyShapeIds(k).size()));
    return lines;
  };
  const std::vector<std::string> beside = report(1, 13, TTbnInsertMode::NoneDown);
  EXPECT_EQ(report(3, 2, TTbnInsertMode::NoneDown), beside);
  EXPECT_EQ(report(3, 2, TTbnInsertMode::ShiftRangeDown), beside);
  EXPECT_EQ(report(12, 1, TTbnInsertMode::ShiftRangeDown), beside);
}

// The grid checks come first: a copy whose cells would not fit is refused and nothing changes.
TEST(OwnBlockCopies, ACopyPastTheGridIsRefusedAndChangesNothing) {
  const int lastRow = TTbnConsts::Max_Rows() + 1;
  const int lastCol = TTbnConsts::Max_Columns() + 1;
  const struct {
    const char* Name;
    TXlsCellRange Block;
    int Row, Col;
    TTbnInsertMode Mode;
    int Error;
  } cases[] = {
      {"cells down in the last rows", Cells1(lastRow - 6, 1, lastRow, 4), lastRow - 4, 1,
       TTbnInsertMode::ShiftRangeDown, 43},
      {"whole rows in the last rows", Cells1(lastRow - 6, 1, lastRow, 4), lastRow - 4, 1,
       TTbnInsertMode::ShiftRowDown, 43},
      {"cells right in the last columns", Cells1(1, lastCol - 3, 3, lastCol), 1, lastCol - 1,
       TTbnInsertMode::ShiftRangeRight, 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    xls.NewFile(1);
    for (int r = c.Block.Top; r <= c.Block.Bottom; ++r)
      for (int col = c.Block.Left; col <= c.Block.Right; ++col) xls.SetCellValue(r, col, r * 10.0 + col, -1);
    xls.SetComment(c.Block.Top, c.Block.Left, TRichString(u"n"), u"Ann", nullptr);
    EXPECT_EQ(
        apitest::XlsErrorOf([&] { xls.InsertAndCopyRange(c.Block, c.Row, c.Col, 1, c.Mode, 0, nullptr, 0); }),
        c.Error);
    for (int r = c.Block.Top; r <= c.Block.Bottom; ++r)
      for (int col = c.Block.Left; col <= c.Block.Right; ++col) {
        std::int32_t xf = -1;
        EXPECT_EQ(xls.GetCellValue(r, col, xf).AsNumber(), r * 10.0 + col);
      }
    EXPECT_EQ(xls.GetComment(c.Block.Top, c.Block.Left).ToString(), u"n");
  }
}

// Rules come with copies above or left of their block as with those below or right of it, their
// formulas reading from each copied cell what they read from its source.
TEST(OwnBlockCopies, RulesComeWithACopyAboveTheirBlock) {
  TXlsFile xls;
  MakeBook(xls);
  // Ten empty rows above the block, which moves to A11:E20 with its rules.
  xls.InsertAndCopyRange(Cells1(1, 1, 10, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown, 2, nullptr, 0);
  xls.InsertAndCopyRange(Cells1(11, 1, 20, 5), 1, 8, 1, TTbnInsertMode::NoneDown, 0, nullptr, 0);
  xls.Recalc();
  const TCellSet formats = FormatCells(xls);
  const TCellSet validations = ValidationCells(xls);
  for (int r = 1; r <= 10; ++r)
    for (int col = 8; col <= 11; ++col) {
      SCOPED_TRACE(apitest::CellName(apitest::TCell{r, col}));
      EXPECT_TRUE(formats.contains({r, col}));
      EXPECT_TRUE(validations.contains({r, col}));
      const bool bold = xls.ConditionallyModifyFormat(xls.GetFormat(0), r, col).Font.Style ==
                        static_cast<std::uint16_t>(TTbnFontStyles::Bold);
      EXPECT_EQ(bold, r * 100 + col - 7 > 500);
      EXPECT_EQ(xls.CheckDataValidation(r, col, TCellValue(100.0), false), -1);
      EXPECT_NE(xls.CheckDataValidation(r, col, TCellValue(950.0), false), -1);
    }
}

}  // namespace
}  // namespace tabulon
