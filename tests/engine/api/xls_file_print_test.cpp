// Clipboard data, headers, footers and print settings through the workbook object, and a sheet of
// merges, outline, panes, names and print settings as other programs read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/cell_value.h"
#include "engine/core/object_records.h"
#include "engine/core/sheet_records.h"
#include "engine/format/html_entities.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, the same as an empty file. The
// reader test relies on this: it reads reader.err without first asking whether it exists.
std::string ReadPrintText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text before a section code belongs to the centre, and the codes may come in any order, so &R
// before &L works. A doubled ampersand is one unit and stays doubled in the result: in "&C&&C&L&&"
// the second C follows such a pair, so it is text and not a section code, which leaves "&&C" in
// the centre and "&&" on the left.
TEST(XlsFilePrint, HeaderAndFooterTextsSplitIntoTheirSections) {
  struct Case {
    std::u16string text, left, center, right;
  };
  for (const Case& c :
       {Case{u"Plain &P text", u"", u"Plain &P text", u""}, Case{u"&Rpage&Ltitle", u"title", u"", u"page"},
        Case{u"&LFish &&Chips&RPage", u"Fish &&Chips", u"", u"Page"}, Case{u"&C&&C&L&&", u"&&", u"&&C", u""},
        Case{u"", u"", u"", u""}}) {
    // The three strings start as "x" so that a section the split forgets to clear shows up as a
    // failure.
    std::u16string left = u"x", center = u"x", right = u"x";
    TXlsFile::FillPageHeaderOrFooter(c.text, left, center, right);
    EXPECT_EQ(left, c.left) << rtl::Utf16ToUtf8(c.text);
    EXPECT_EQ(center, c.center) << rtl::Utf16ToUtf8(c.text);
    EXPECT_EQ(right, c.right) << rtl::Utf16ToUtf8(c.text);
  }
}

TEST(XlsFilePrint, ClipboardWithoutAStreamDoesNothingAndTextIsTabDelimitedUtf16) {
  TXlsFile closed;
  // This workbook never had NewFile called and there is no stream either, so the call must return
  // quietly; an exception here would fail the test.
  closed.CopyToClipboardFormat(TXlsCellRange::Create(1, 1, 2, 2), 0, nullptr);
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(1, 1, u"a", -1);
  xls.SetCellValue(1, 2, 2.5, -1);
  xls.SetCellValue(2, 2, u"\u00e9", -1);
  rtl::TMemoryStream out;
  xls.CopyToClipboardFormat(TXlsCellRange::Create(1, 1, 2, 2), 0, &out);
  // GetSize counts bytes and UTF-16 takes two per unit: the nine units expected below make 18
  // bytes. The empty cell A2 still gives its tab, which is why the second line begins with one.
  std::u16string text(static_cast<std::size_t>(out.GetSize() / 2), u'\0');
  // Writing left the position at the end of the stream, so without this the read would find
  // nothing.
  out.SetPosition(0);
  out.Read(text.data(), static_cast<std::int32_t>(out.GetSize()));
  EXPECT_EQ(text, u"a\t2.5\n\t\u00e9\n");
  rtl::TMemoryStream nothing;
  // A format number the copy does not know, here 7, writes nothing and raises nothing, while
  // format 2 raises an error whose text names the render engine. Format 0 is the text form and 1
  // the binary book.
  xls.CopyToClipboardFormat(TXlsCellRange::Create(1, 1, 2, 2), 7, &nothing);
  EXPECT_EQ(nothing.GetSize(), 0);
  EXPECT_NE(apitest::MessageOf([&] {
              xls.CopyToClipboardFormat(TXlsCellRange::Create(1, 1, 1, 1), 2, &nothing);
            }).find("render engine"),
            std::string::npos);
}

// Neither an empty text nor one made only of line breaks holds a cell, so even a mode that shifts
// cells must leave A1 where it is. Had blank lines counted as rows, the 3 would have moved down
// and the row count would have grown.
TEST(XlsFilePrint, PastingTextWithoutCellsChangesNothing) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(1, 1, 3.0, -1);
  xls.PasteFromTextClipboardFormat(1, 1, u"", TTbnInsertMode::ShiftRangeDown);
  xls.PasteFromTextClipboardFormat(1, 1, u"\r\n\r\n\n", TTbnInsertMode::ShiftRangeDown);
  std::int32_t xf = -1;
  EXPECT_EQ(xls.GetCellValue(1, 1, xf).AsNumber(), 3);
  EXPECT_EQ(xls.Get_RowCount(), 1);
}

TEST(XlsFilePrint, TabTextPastesItsCellsWithEachInsertMode) {
  // Markers beside the paste at C3 show what each mode moved; 0 as a row: overwritten.
  struct Case {
    TTbnInsertMode mode;
    std::int32_t oldRow, oldCol, rowMarkerRow, colMarkerCol;
  };
  // The pasted block is two rows by two columns, so whatever shifts does so by two. ShiftRowDown
  // moves whole rows: "old" goes from C3 to C5 and the marker in A3 to A5. ShiftRangeDown moves
  // only the columns under the block, so "old" still goes to C5 but A3 stays. The two modes to the
  // right mirror this with columns and the marker in C1.
  const Case cases[] = {
      {TTbnInsertMode::NoneDown, 0, 0, 3, 3},       {TTbnInsertMode::NoneRight, 0, 0, 3, 3},
      {TTbnInsertMode::ShiftRowDown, 5, 3, 5, 3},   {TTbnInsertMode::ShiftColRight, 3, 5, 3, 5},
      {TTbnInsertMode::ShiftRangeDown, 5, 3, 3, 3}, {TTbnInsertMode::ShiftRangeRight, 3, 5, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    TXlsFile xls;
    xls.NewFile(1);
    xls.SetCellValue(3, 3, u"old", -1);
    xls.SetCellValue(3, 1, u"row", -1);
    xls.SetCellValue(1, 3, u"col", -1);
    // The flag is cleared after the cells are set, so that finding it on afterwards proves the
    // paste itself asked for a recalculation.
    xls.Set_NeedsRecalc(false);
    // Quotes let a field hold a tab, and a doubled quote inside them stands for one. Unquoted
    // digits become a number. The line break at the end does not start a third row; if it did, the
    // shifting modes would move "old" to row 6 and not 5.
    xls.PasteFromTextClipboardFormat(3, 3, u"a\t\"b\tc\"\r\n1\t\"x\"\"y\"\r\n", c.mode);
    EXPECT_TRUE(xls.Get_NeedsRecalc());
    std::int32_t xf = -1;
    EXPECT_EQ(xls.GetCellValue(3, 3, xf).AsString(), u"a");
    EXPECT_EQ(xls.GetCellValue(3, 4, xf).AsString(), u"b\tc");
    EXPECT_EQ(xls.GetCellValue(4, 3, xf).AsNumber(), 1);
    EXPECT_EQ(xls.GetCellValue(4, 4, xf).AsString(), u"x\"y");
    // The two modes without a shift write over C3, so there is no "old" left to look for.
    if (c.oldRow > 0) {
      EXPECT_EQ(xls.GetCellValue(c.oldRow, c.oldCol, xf).AsString(), u"old");
    }
    EXPECT_EQ(xls.GetCellValue(c.rowMarkerRow, 1, xf).AsString(), u"row");
    EXPECT_EQ(xls.GetCellValue(1, c.colMarkerCol, xf).AsString(), u"col");
  }
}

// The top left of the copied range lands on the target cell: B2 goes to A5 and C3, one row and one
// column further, to B6. The value in I9 lies outside the copied range, and the row count of 6
// shows that it did not come along.
TEST(XlsFilePrint, ABinaryClipboardBookPastesItsCells) {
  TXlsFile source;
  source.NewFile(1);
  source.SetCellValue(2, 2, 7.0, -1);
  source.SetCellValue(3, 3, u"t", -1);
  source.SetCellValue(9, 9, 1.0, -1);
  rtl::TMemoryStream clip;
  source.CopyToClipboardFormat(TXlsCellRange::Create(2, 2, 3, 3), 1, &clip);
  // The paste reads from the current position, which the copy left at the end of the data.
  clip.SetPosition(0);
  TXlsFile dest;
  dest.NewFile(1);
  dest.Set_NeedsRecalc(false);
  dest.PasteFromXlsClipboardFormat(5, 1, clip, TTbnInsertMode::NoneDown, false);
  EXPECT_TRUE(dest.Get_NeedsRecalc());
  std::int32_t xf = -1;
  EXPECT_EQ(dest.GetCellValue(5, 1, xf).AsNumber(), 7);
  EXPECT_EQ(dest.GetCellValue(6, 2, xf).AsString(), u"t");
  EXPECT_EQ(dest.Get_RowCount(), 6);
}

// A copy of any range of a filtered sheet carries the filter's records: the filter is fitted to
// what is pasted.
TEST(XlsFilePrint, ABinaryClipboardBookFitsItsFilterToThePastedRange) {
  // The source has its filter on row 1, columns 1 to 3. Copying B1:C3 to row 10, column 5 takes
  // the header row along, so the filter is cut to the two copied columns and lands on row 10,
  // columns 5 to 6. Copying from row 2 down leaves the header row behind, and the pasted sheet
  // gets no filter.
  const struct {
    const char* Name;
    TXlsCellRange Copied;
    bool Filtered;
    TXlsCellRange Filter;
  } cases[] = {
      {"the header row and some columns", TXlsCellRange::Create(1, 2, 3, 3), true,
       TXlsCellRange::Create(10, 5, 10, 6)},
      {"rows below the header", TXlsCellRange::Create(2, 1, 3, 3), false, TXlsCellRange::Null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile source;
    source.NewFile(1);
    for (std::int32_t row = 1; row <= 4; ++row)
      for (std::int32_t col = 1; col <= 3; ++col) source.SetCellValue(row, col, row * 10.0 + col, -1);
    source.SetAutoFilter(1, 1, 3);
    rtl::TMemoryStream clip;
    source.CopyToClipboardFormat(c.Copied, 1, &clip);
    clip.SetPosition(0);
    TXlsFile dest;
    dest.NewFile(1);
    dest.PasteFromXlsClipboardFormat(10, 5, clip, TTbnInsertMode::NoneDown, false);
    std::int32_t xf = -1;
    // Each source cell holds ten times its row plus its column, so the first pasted value tells
    // where it came from: 12 for B1 in the first case, 21 for A2 in the second.
    EXPECT_EQ(dest.GetCellValue(10, 5, xf).AsNumber(), c.Copied.Top * 10.0 + c.Copied.Left);
    EXPECT_EQ(dest.HasAutoFilter(), c.Filtered);
    if (c.Filtered) {
      EXPECT_EQ(dest.GetAutoFilterRange(), c.Filter);
      // Column 6 is the last one of the fitted filter, and column 7 is the first outside it.
      EXPECT_TRUE(dest.HasAutoFilter(10, 6));
      EXPECT_FALSE(dest.HasAutoFilter(10, 7));
    }
  }
}

TEST(XlsFilePrint, MarginsHeadersAndPrinterSettingsReadBack) {
  TXlsFile xls;
  // Core error 2 is what a call that needs an active sheet gives before a workbook is created or
  // opened.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetPrintMargins(); }), 2);
  xls.NewFile(1);
  TXlsMargins margins;
  margins.Left = 1.5;
  margins.Top = 2;
  margins.Right = 0.5;
  margins.Bottom = 1;
  margins.Header = 0.25;
  margins.Footer = 0.75;
  xls.SetPrintMargins(margins);
  EXPECT_EQ(xls.GetPrintMargins().Left, 1.5);
  EXPECT_EQ(xls.GetPrintMargins().Footer, 0.75);
  THeaderAndFooter hf;
  hf.DefaultHeader = u"&LLeft&RRight";
  hf.FirstFooter = u"first";
  hf.DifferentFirst = true;
  xls.SetPageHeaderAndFooter(hf);
  EXPECT_EQ(xls.GetPageHeaderAndFooter().DefaultHeader, hf.DefaultHeader);
  EXPECT_TRUE(xls.GetPageHeaderAndFooter().DifferentFirst);
  const std::vector<std::uint8_t> driver{1, 2, 3, 4, 5};
  xls.SetPrinterDriverSettings(TPrinterDriverSettings::Create(driver));
  EXPECT_EQ(xls.GetPrinterDriverSettings().GetData(), driver);
  // Setting the null value removes the stored settings, which then read back as null and not as an
  // empty block.
  xls.SetPrinterDriverSettings(TPrinterDriverSettings::Null());
  EXPECT_TRUE(xls.GetPrinterDriverSettings().IsNull());
  // A section without a picture gives no data.
  TXlsImgType type{};
  EXPECT_TRUE(xls.GetHeaderOrFooterImage(0, 0, type).empty());
}

// The first argument picks the page kind: 0 default, 1 first page, 2 even pages. The second picks
// the section: 0 to 2 are left, centre and right of the header, 3 to 5 the same of the footer.
// First and even texts are rendered although this test does not turn their switches on.
TEST(XlsFilePrint, AHeaderOrFooterSectionRendersAsHtml) {
  TXlsFile xls;
  EXPECT_EQ(apitest::CoreErrorOf(
                [&] { xls.GetPageHeaderOrFooterAsHtml(0, 0, u"", 1, 1, THtmlVersion::Html, nullptr); }),
            2);
  xls.NewFile(1);
  THeaderAndFooter hf;
  hf.DefaultHeader = u"&L&BBold&RPage &P of &N";
  hf.DefaultFooter = u"Fish &&Chips";
  hf.FirstHeader = u"&Cfirst";
  hf.EvenFooter = u"&Reven &G";
  xls.SetPageHeaderAndFooter(hf);
  const auto html = [&](std::int32_t pageKind, std::int32_t section) {
    // The page is 3 of 7, which replaces &P and &N, and the given image tag replaces &G.
    return xls.GetPageHeaderOrFooterAsHtml(pageKind, section, u"<img>", 3, 7, THtmlVersion::Html, nullptr);
  };
  EXPECT_EQ(html(0, 0), u"<span style = 'font-weight:bold;'>Bold</span>");
  EXPECT_EQ(html(0, 1), u"");
  EXPECT_EQ(html(0, 2), u"Page 3 of 7");
  // The doubled ampersand first becomes a single one, which HTML then needs escaped as an entity.
  EXPECT_EQ(html(0, 4), u"Fish &amp;Chips");
  EXPECT_EQ(html(1, 1), u"first");
  // A first-page footer that was not set gives nothing; it does not fall back to the default
  // footer.
  EXPECT_EQ(html(1, 4), u"");
  EXPECT_EQ(html(2, 5), u"even <img>");
  std::string message;
  // The page kind and the section are checked separately. Both give core error 5, so the message
  // is what tells which argument was out of range.
  EXPECT_EQ(apitest::CoreErrorOf([&] { html(3, 0); }, &message), 5);
  EXPECT_NE(message.find("Index"), std::string::npos) << message;
  EXPECT_EQ(apitest::CoreErrorOf([&] { html(0, 6); }, &message), 5);
  EXPECT_NE(message.find("Position"), std::string::npos) << message;
}

// --- the same sheet as xlrd and openpyxl read it ---

const char kSheetReader[] = R"(
try:
    import xlrd
    b = xlrd.open_workbook('sheet.xls', formatting_info=True)
    s = b.sheet_by_index(0)
    with open('xlrd.txt', 'w') as f:
        f.write('merged %s\n' % sorted(s.merged_cells))
        for r in range(1, 9):
            i = s.rowinfo_map.get(r)
            f.write('row %d %d %d\n' % (r, i.outline_level if i else 0, i.hidden if i else 0))
        c = s.colinfo_map.get(3)
        f.write('col 3 %d %d\n' % (c.outline_level, c.hidden))
        f.write('split %d %d %d\n' % (s.panes_are_frozen, s.horz_split_pos, s.vert_split_pos))
        for n in sorted(b.name_obj_list, key=lambda n: n.name):
            f.write('name %s %d\n' % (n.name, n.scope))
        c = xlrd.open_workbook('clip.xls').sheet_by_index(0)
        f.write('clip %s %s %d\n' % (c.cell_value(1, 0), c.cell_value(1, 1), c.nrows))
except ImportError:
    pass
try:
    import openpyxl
    b = openpyxl.load_workbook('sheet.xlsx')
    s = b.worksheets[0]
    with open('openpyxl.txt', 'w') as f:
        f.write('merged %s\n' % sorted(str(r) for r in s.merged_cells.ranges))
        f.write('freeze %s\n' % s.freeze_panes)
        for r in range(1, 9):
            d = s.row_dimensions[r]
            f.write('row %d %d %d\n' % (r, d.outline_level or 0, 1 if d.hidden else 0))
        f.write('header %s\n' % s.oddHeader.left.text)
        f.write('margins %.2f %.2f\n' % (s.page_margins.left, s.page_margins.footer))
        if hasattr(b.defined_names, 'keys'):
            names, local = sorted(b.defined_names.keys()), sorted(s.defined_names.keys())
        else:
            every = b.defined_names.definedName
            names = sorted(n.name for n in every if n.localSheetId is None)
            local = sorted(n.name for n in every if n.localSheetId == 0)
        f.write('names %s\nlocal %s\n' % (names, local))
except ImportError:
    pass
)";

// The file names written here must be those the reader script opens.
void ProduceRowColSheet(const fs::path& dir) {
  TXlsFile xls;
  xls.NewFile(2);
  for (std::int32_t row = 1; row <= 9; ++row) xls.SetCellValue(row, 1, static_cast<double>(row), -1);
  xls.MergeCells(1, 2, 2, 4);
  // Each call sets the level of its whole range, so the wider range has to come first: row 4 gets
  // level 1, then 2, then 3. In the other order the last call would flatten rows 2 to 7 to level
  // 1.
  xls.SetRowOutlineLevel(2, 7, 1);
  xls.SetRowOutlineLevel(3, 6, 2);
  xls.SetRowOutlineLevel(4, 5, 3);
  // Row 6 is the summary row below the level 3 rows, so collapsing it hides rows 4 and 5.
  xls.CollapseOutlineNodeRow(6, true);
  xls.SetColOutlineLevel(4, 4, 1);
  xls.FreezePanes(TCellAddress::Create(3, 3));
  const std::vector<TXlsCellRange> selection{TXlsCellRange::Create(5, 5, 6, 6)};
  xls.SelectCells(selection);
  // The number after the name is its scope: 0 makes it global to the workbook, 1 makes it local to
  // the first sheet.
  xls.SetNamedRange(TXlsNamedRange::Create(u"Book", 0, 1, 1, 1, 2, 2, 0, u""));
  xls.SetNamedRange(TXlsNamedRange::Create(u"Local", 1, 1, 3, 1, 3, 1, 0, u""));
  THeaderAndFooter hf;
  hf.DefaultHeader = u"&LLeft side&CMiddle";
  xls.SetPageHeaderAndFooter(hf);
  // Starting from the margins the sheet already has keeps the four that are not changed here.
  TXlsMargins margins = xls.GetPrintMargins();
  margins.Left = 1.25;
  margins.Footer = 0.4;
  xls.SetPrintMargins(margins);
  xls.Save(rtl::Utf8ToUtf16((dir / "sheet.xls").string()));
  xls.Save(rtl::Utf8ToUtf16((dir / "sheet.xlsx").string()));
  rtl::TMemoryStream clip;
  // This comes after both saves, so the text is in the clipboard book only.
  xls.SetCellValue(2, 2, u"inside", -1);
  xls.CopyToClipboardFormat(TXlsCellRange::Create(2, 1, 3, 3), 1, &clip);
  // The copied stream is itself a complete .xls file. Binary mode keeps bytes that look like line
  // ends unchanged on Windows.
  std::ofstream out(dir / "clip.xls", std::ios::binary);
  out.write(reinterpret_cast<const char*>(clip.Bytes().data()), static_cast<std::streamsize>(clip.GetSize()));
}

// The name given here is the key under which the test below asks for the batch.
const apitest::TReaderBatchProducer kRowColProducer("rowcols", kSheetReader, ProduceRowColSheet);

TEST(XlsFilePrintReaders, MergesOutlinePanesNamesAndMarginsReadBackInOtherPrograms) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("rowcols");
  ASSERT_EQ(batch.ProduceError, "");
  EXPECT_EQ(ReadPrintText(batch.Dir / "reader.err"), "");
  // The script writes a reader's file only after importing that library, so a missing file means
  // it is not installed and its part is passed over.
  if (fs::exists(batch.Dir / "xlrd.txt")) {
    // xlrd counts from zero and gives ranges with an exclusive end: (0, 2, 1, 4) is B1:D2, and its
    // rows 1 to 8 are sheet rows 2 to 9. Hidden rows 3 and 4 are therefore rows 4 and 5. Scope -1
    // is a global name and 0 the first sheet. In the clipboard book the cells keep their source
    // positions, so A2 and B2 are found at (1, 0) and (1, 1), and nothing below row 3 is present.
    EXPECT_EQ(ReadPrintText(batch.Dir / "xlrd.txt"),
              "merged [(0, 2, 1, 4)]\n"
              "row 1 1 0\nrow 2 2 0\nrow 3 3 1\nrow 4 3 1\nrow 5 2 0\nrow 6 1 0\nrow 7 0 0\nrow 8 0 0\n"
              "col 3 1 0\n"
              "split 1 2 2\n"
              "name Book -1\nname Local 0\n"
              "clip 2.0 inside 3\n");
  }
  if (fs::exists(batch.Dir / "openpyxl.txt")) {
    // openpyxl counts rows from one, so the same outline appears one line later than in the xlrd
    // text.
    EXPECT_EQ(ReadPrintText(batch.Dir / "openpyxl.txt"),
              "merged ['B1:D2']\nfreeze C3\n"
              "row 1 0 0\nrow 2 1 0\nrow 3 2 0\nrow 4 3 1\nrow 5 3 1\nrow 6 2 0\nrow 7 1 0\nrow 8 0 0\n"
              "header Left side\nmargins 1.25 0.40\nnames ['Book']\nlocal ['Local']\n");
  }
}

}  // namespace
}  // namespace tabulon
