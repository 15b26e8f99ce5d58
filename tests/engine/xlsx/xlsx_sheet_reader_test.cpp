// The worksheet part reader and its rows and cells. Most cases read a fragment and write the cells
// back, so that what the model holds shows as the part it saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/core/cell_value.h"
#include "engine/core/warning_listener.h"
#include "engine/model/col_info.h"
#include "engine/model/row_record.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "engine/tables/xlsx_pivot.h"
#include "tests/engine/xlsx/xlsx_sheet_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon::test {
namespace {

// MORVANE_FIXTURES has to come from the build as something a path can be made from; each fixture
// named below is looked up in its xlsx folder.
const std::filesystem::path kFixtures = std::filesystem::path(MORVANE_FIXTURES) / "xlsx";

// Kept XML comes back with blanks around its first attribute's "=".
std::string Unspaced(std::string s) {
  // The match is four characters long and three are replaced, so the quote stays: a = "1" becomes
  // a="1". The next search may start at the same place, since what was just written can no longer
  // match. Text inside values that looks the same is changed too, so tests that compare against
  // their input pass both sides through here where it matters.
  for (std::size_t i = s.find(" = \""); i != std::string::npos; i = s.find(" = \"", i)) s.replace(i, 3, "=");
  return s;
}

// Reads the whole file in binary mode, so no byte is translated on the way. A file that can't be
// opened gives an empty vector, and the failure then shows only where the bytes are used.
std::vector<std::uint8_t> Fixture(const char* name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Gives each test an empty sheet inside its own world. ReadData feeds rows straight to the cell
// reader, ReadChildren feeds a whole worksheet element to the sheet reader, and Written turns the
// cells back into XML. Tests of a saved part go through SavePackage instead. The sheet is made by
// the world and must not outlive it, so a test that needs a second reading calls Fresh to replace
// both.
class XlsxSheetReaderTest : public ::testing::Test {
 protected:
  // The sheet part alone: a drawing is kept as it was read.
  const TDrawingLayerScope noDrawingLayer{nullptr};
  std::unique_ptr<TSheetWorld> world = std::make_unique<TSheetWorld>();
  // Declared after the world on purpose: members are built in this order and destroyed in reverse,
  // so the sheet is made from a live world and goes before it.
  std::unique_ptr<TSheet> sheet = world->NewSheet();

  // Starts over within one test. The old sheet is released first, because assigning the new world
  // destroys the old one. Strings, merged cells and links defined in the old world are gone
  // afterwards, so callers define their strings again.
  void Fresh() {
    sheet.reset();
    world = std::make_unique<TSheetWorld>();
    sheet = world->NewSheet();
  }
  // Takes only the row elements and adds the sheetData around them. Without a context the world's
  // own load context is used; a test passes one when it needs other limits, as the style index
  // test does.
  void ReadData(const std::string& rows, const TXlsxSheetLoadContext* context = nullptr) {
    TXmlText xml("<sheetData>" + rows + "</sheetData>");
    TXlsxCellReader::ReadSheetData(xml.Reader(), *sheet,
                                   context != nullptr ? *context : world->LoadContext());
  }
  // Wraps the given elements in a worksheet root and reads them as a sheet part, so column,
  // protection, view and page settings are reached as well as cells.
  void ReadChildren(const std::string& children) {
    TXmlText xml("<worksheet>" + children + "</worksheet>");
    TXlsxSheetReader::ReadSheet(xml.Reader(), *sheet, world->LoadContext());
  }
  // The cells as the writer puts them back.
  std::string Written() {
    // Must come before the writing: text cells are saved as positions in the shared string list,
    // so the list has to be numbered by then.
    world->NumberStrings();
    const std::string xml = WriteInside([&](TOpenXmlWriter& w) {
      TXlsxCellWriter::WriteSheetData(w, *sheet->Cells, sheet->DefaultRowHeight(), &world->workbook, false);
    });
    // The wrappers as they stand around the rows: WriteInside supplies the root and the cell
    // writer the sheetData. Only their lengths are used to cut the rows out, 17 characters in
    // front and 19 behind.
    const std::string open = "<root><sheetData>", close = "</sheetData></root>";
    // Output shorter than both wrappers, such as a sheetData closed in its own tag, has no rows to
    // return. Without this test the unsigned subtraction below would wrap round to a huge length.
    if (xml.size() < open.size() + close.size()) return {};
    return xml.substr(open.size(), xml.size() - open.size() - close.size());
  }
};

// A cell without r takes the column after the cell before it, so the one after C5 becomes D5. A
// row without r takes the next number, 6 after 5, and its first cell starts again at column A.
TEST_F(XlsxSheetReaderTest, RowsAndCellsWithoutReferencesFollowThePreviousOne) {
  ReadData("<row r=\"5\"><c r=\"C5\"><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>");
  EXPECT_EQ(Written(),
            "<row r=\"5\"><c r=\"C5\"><v>1</v></c><c r=\"D5\"><v>2</v></c></row>"
            "<row r=\"6\"><c r=\"A6\"><v>3</v></c></row>");
}

TEST_F(XlsxSheetReaderTest, EachCellTypeBecomesItsRecord) {
  // One cell as the part has it, and the same cell as the writer returns it. They differ where the
  // model holds the value in another form, as with dates and texts.
  struct TCase {
    const char* cell;
    const char* written;
  };
  // Dates become day numbers with the time as a fraction, so noon on 2020-01-01 is 43831.5. The
  // count starts with 1900-01-01 as 1 and includes a 29 February 1900 as day 60, which is why 1
  // March 1900 is 61 and not 60. Texts that are new to the list come back as position 2, behind
  // the two strings defined below.
  const TCase cases[] = {
      {"<c r=\"A1\"><v>1.5</v></c>", "<c r=\"A1\"><v>1.5</v></c>"},
      {"<c r=\"A1\" t=\"n\"><v>-7</v></c>", "<c r=\"A1\"><v>-7</v></c>"},
      {"<c r=\"A1\" t=\"b\"><v>1</v></c>", "<c r=\"A1\" t=\"b\"><v>1</v></c>"},
      {"<c r=\"A1\" t=\"e\"><v>#N/A</v></c>", "<c r=\"A1\" t=\"e\"><v>#N/A</v></c>"},
      {"<c r=\"A1\" t=\"d\"><v>2020-01-01T00:00:00</v></c>", "<c r=\"A1\"><v>43831</v></c>"},
      {"<c r=\"A1\" t=\"d\"><v>2020-01-01T12:00:00</v></c>", "<c r=\"A1\"><v>43831.5</v></c>"},
      {"<c r=\"A1\" t=\"d\"><v>1900-01-01</v></c>", "<c r=\"A1\"><v>1</v></c>"},
      {"<c r=\"A1\" t=\"d\"><v>1900-03-01</v></c>", "<c r=\"A1\"><v>61</v></c>"},
      // Position 1 of the part's list ("y"); the writer numbers the list again.
      {"<c r=\"A1\" t=\"s\"><v>1</v></c>", "<c r=\"A1\" t=\"s\"><v>1</v></c>"},
      // No save writes a plain text label: text cells of both kinds go to the shared strings.
      {"<c r=\"A1\" t=\"str\"><v>abc</v></c>", "<c r=\"A1\" t=\"s\"><v>2</v></c>"},
      {"<c r=\"A1\" t=\"inlineStr\"><is><t>hi</t></is></c>", "<c r=\"A1\" t=\"s\"><v>2</v></c>"},
      {"<c r=\"A1\" t=\"inlineStr\"><is><r><t>x</t></r><r><rPr /><t>y</t></r></is></c>",
       "<c r=\"A1\" t=\"s\"><v>2</v></c>"},
      {"<c r=\"A1\" s=\"3\" />", "<c r=\"A1\" s=\"3\" />"},
      {"<c r=\"A1\" s=\"3\"><v /></c>", "<c r=\"A1\" s=\"3\" />"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cell);
    // A new world for each case keeps the string list at exactly two entries; texts left by an
    // earlier case would move the expected position 2.
    Fresh();
    world->strings.Define(u"x");
    world->strings.Define(u"y");
    ReadData(std::string("<row r=\"1\">") + c.cell + "</row>");
    EXPECT_EQ(Written(), std::string("<row r=\"1\">") + c.written + "</row>");
  }
  // The inline text with runs is the runs' text; the shared string the part's entry.
  Fresh();
  // The last case of the loop left its own cell and strings behind, so the list is built again
  // with x at position 0 and y at 1.
  world->strings.Define(u"x");
  world->strings.Define(u"y");
  ReadData(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c>"
      "<c r=\"B1\" t=\"s\"><v>1</v></c></row>");
  TCellValue v;
  std::int32_t xf = 0;
  // Rows and columns count from zero here, so 0, 0 is A1 and 0, 1 is B1. The value and the format
  // index come back through v and xf, which later calls overwrite.
  sheet->Cells->GetValue(0, 0, -1, v, xf, nullptr);
  EXPECT_EQ(v.Text.Value(), u"ab");
  sheet->Cells->GetValue(0, 1, -1, v, xf, nullptr);
  EXPECT_EQ(v.Text.Value(), u"y");
}

// Only the first cell's formula text counts. Cells naming the same si get that formula moved by
// their distance from it, so A1+1 becomes A2+1 one row down and A3+1 two rows down. A3 has text of
// its own and it is passed over. On the way back each cell has a full formula and nothing is
// shared.
TEST_F(XlsxSheetReaderTest, SharedFormulasMoveWithTheirCell) {
  ReadData(
      "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\" ref=\"A1:A3\">A1+1</f><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\" /><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\">ignored</f><v>3</v></c></row>");
  EXPECT_EQ(Written(),
            "<row r=\"1\"><c r=\"A1\"><f>A1+1</f><v>1</v></c></row>"
            "<row r=\"2\"><c r=\"A2\"><f>A2+1</f><v>2</v></c></row>"
            "<row r=\"3\"><c r=\"A3\"><f>A3+1</f><v>3</v></c></row>");
}

// The cached result keeps its type beside the formula: text, boolean, error or number. A leading
// equals sign is dropped, so =1+1 comes back as 1+1, and quotes that were plain in the input
// return as entities.
TEST_F(XlsxSheetReaderTest, FormulaResultsAndPlainValuesOfEmptyFormulas) {
  ReadData(
      "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
      "<c r=\"B1\" t=\"b\"><f>TRUE</f><v>1</v></c><c r=\"C1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
      "<c r=\"D1\"><f>=1+1</f><v>2</v></c><c r=\"E1\"><f /><v>5</v></c><c r=\"F1\" "
      "t=\"str\"><f>\"\"</f></c></row>");
  // An f without text is no formula; a text formula without a cached value reads as empty text.
  EXPECT_EQ(Written(),
            "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>&quot;a&quot;&amp;&quot;b&quot;</f><v>ab</v></c>"
            "<c r=\"B1\" t=\"b\"><f>TRUE</f><v>1</v></c><c r=\"C1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
            "<c r=\"D1\"><f>1+1</f><v>2</v></c><c r=\"E1\"><v>5</v></c><c r=\"F1\" "
            "t=\"str\"><f>&quot;&quot;</f><v /></c>"
            "</row>");
}

// The range B2:C3 is rows 1 to 2 and columns 1 to 2 counted from zero. Each of its four cells must
// hold a formula in the model, though the part gives the formula only at B2.
TEST_F(XlsxSheetReaderTest, ArrayFormulaFillsItsRange) {
  ReadData(
      "<row r=\"2\"><c r=\"B2\"><f t=\"array\" ref=\"B2:C3\">A1:B2*2</f><v>1</v></c><c "
      "r=\"C2\"><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"B3\"><v>3</v></c></row>");
  // C3 is not in the part: the expansion made it, with no result to write.
  ASSERT_NE(sheet->Cells->GetCell(2, 2).Get_AsFormula(sheet->Cells->Get_Records()), nullptr);
  // C2 and B3 stand in the part as plain numbers, yet being inside the range makes them members of
  // the array as well.
  for (const auto& [row, col] : {std::pair{1, 2}, std::pair{2, 1}})
    EXPECT_NE(sheet->Cells->GetCell(row, col).Get_AsFormula(sheet->Cells->Get_Records()), nullptr);
  // Only the first cell carries the f element. The members are written by their values alone,
  // since the ref attribute is enough to rebuild them when the part is read again.
  EXPECT_EQ(
      Written(),
      "<row r=\"2\"><c r=\"B2\"><f t=\"array\" ref=\"B2:C3\">A1:B2*2</f><v>1</v></c><c r=\"C2\"><v>2</v></c>"
      "</row><row r=\"3\"><c r=\"B3\"><v>3</v></c><c r=\"C3\" /></row>");
}

TEST_F(XlsxSheetReaderTest, DataTablesKeepTheirDefinition) {
  // The three shapes of a data table: two input cells, one input cell used along the row, and one
  // whose input cell was deleted and so has no r1.
  const char* cases[] = {
      "<f t=\"dataTable\" ref=\"B6:C7\" dt2D=\"1\" r1=\"A1\" r2=\"B1\" />",
      "<f t=\"dataTable\" ref=\"B6:C7\" dtr=\"1\" r1=\"D4\" />",
      "<f t=\"dataTable\" ref=\"B6:C7\" del1=\"1\" />",
  };
  for (const char* f : cases) {
    SCOPED_TRACE(f);
    Fresh();
    // The part holds B6 alone. C6, B7 and C7 have to come from the ref attribute; the check below
    // looks at C7, which is row 6 and column 2 from zero.
    ReadData(std::string("<row r=\"6\"><c r=\"B6\">") + f + "<v>4</v></c></row>");
    // The other cells of the table are members.
    EXPECT_NE(sheet->Cells->GetCell(6, 2).Get_AsFormula(sheet->Cells->Get_Records()), nullptr);
    const std::string written = Written();
    // Compares the text up to the end of the first row, so row 7 is not covered here. C6 had no
    // value in the part and is written with 0.
    EXPECT_EQ(written.substr(0, written.find("</row>")),
              std::string("<row r=\"6\"><c r=\"B6\">") + f + "<v>4</v></c><c r=\"C6\"><v>0</v></c>");
  }
}

TEST_F(XlsxSheetReaderTest, RowSettingsAndKeptRowChildrenComeBack) {
  // Expected to come back character for character, so the attributes stand in the order the writer
  // uses and the extLst follows the cells. The height survives because 409.6 points is a whole
  // number of twentieths, 8192.
  const std::string row =
      "<row r=\"3\" s=\"2\" customFormat=\"1\" ht=\"409.6\" customHeight=\"1\" collapsed=\"1\" hidden=\"1\" "
      "outlineLevel=\"2\" ph=\"1\" thickTop=\"1\" thickBot=\"1\"><c r=\"A3\"><v>1</v></c>"
      "<extLst><ext uri=\"{X}\" /></extLst></row>";
  ReadData(row);
  EXPECT_EQ(Written(), row);
}

TEST_F(XlsxSheetReaderTest, NumbersFromTheFileAreChecked) {
  // Each case names the one error code it expects, in the column of the error type that carries
  // it. The other column holds -1, meaning that this type is not expected.
  struct TCase {
    const char* rows;
    std::int32_t adapter;
    std::int32_t core;
  };
  // Rows run from 1 to 1048576 and columns to XFD, and a row or cell without r that follows the
  // last one falls outside just as a written number does. The array range A1:B1048576 lies within
  // the sheet but would fill 2097152 cells, and is refused. Numbers that are not finite, a height
  // of 1e10 and the 30th of February are refused as well.
  const TCase cases[] = {
      {"<row r=\"0\" />", 4, -1},
      {"<row r=\"1048577\" />", 4, -1},
      {"<row r=\"1048576\" /><row />", 4, -1},
      {"<row r=\"1\"><c r=\"XFE1\" /></row>", 4, -1},
      {"<row r=\"1\"><c r=\"XFD1\" /><c /></row>", 4, -1},
      {"<row r=\"1\"><c r=\"1A\" /></row>", -1, 26},
      {"<row r=\"1\" ht=\"1e10\" />", 4, -1},
      {"<row r=\"1\" ht=\"NaN\" />", 4, -1},
      {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c></row>", 4, -1},
      {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>", 4, -1},
      {"<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:B1048576\">1</f></c></row>", 4, -1},
      {"<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"nonsense\">1</f></c></row>", 4, -1},
      {"<row r=\"1\"><c r=\"A1\"><v>NaN</v></c></row>", 4, -1},
      {"<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2020-02-30</v></c></row>", 4, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.rows);
    Fresh();
    // With two strings defined the valid positions are 0 and 1, which makes 2 the first one past
    // the end.
    world->strings.Define(u"x");
    world->strings.Define(u"y");
    // A core code of 0 or more picks the check for that error type; the other cases are checked as
    // adapter errors. The -1 is therefore never compared.
    if (c.core >= 0)
      EXPECT_EQ(CoreCode([&] { ReadData(c.rows); }), c.core);
    else
      EXPECT_EQ(AdapterCode([&] { ReadData(c.rows); }), c.adapter);
  }
}

TEST_F(XlsxSheetReaderTest, StyleIndexesPastTheListReadAsZero) {
  // A local copy, so that the lower format count applies to this reading alone.
  TXlsxSheetLoadContext context = world->LoadContext();
  // Five formats make 0 to 4 valid. The cell with 4 keeps it, while the cell with 5 and the row
  // with 7 fall back to 0. Index 0 is not written, so their s attribute disappears, but the row's
  // customFormat stays.
  context.CellXFCount = 5;
  ReadData("<row r=\"1\" s=\"7\" customFormat=\"1\"><c r=\"A1\" s=\"4\" /><c r=\"B1\" s=\"5\" /></row>",
           &context);
  EXPECT_EQ(Written(), "<row r=\"1\" customFormat=\"1\"><c r=\"A1\" s=\"4\" /><c r=\"B1\" /></row>");
}

// Column widths are held in 256ths of a character and row heights in twentieths of a point, so a
// width of 10 is 2560 and a height of 15 is 300. Column numbers in the part count from 1, those in
// the model from 0.
TEST_F(XlsxSheetReaderTest, ColumnsAndDefaults) {
  ReadChildren(
      "<sheetFormatPr />"
      "<cols><col min=\"0\" max=\"2\" width=\"5\" /><col min=\"3\" max=\"3\" customWidth=\"1\" />"
      "<col min=\"16380\" max=\"20000\" width=\"10\" customWidth=\"1\" hidden=\"1\" outlineLevel=\"9\" "
      "/></cols>");
  // Digit width 7, base width 8.
  EXPECT_EQ(sheet->Columns->Get_DefColWidth(), 2340);
  // The sheetFormatPr names no height, so the default comes from the load context.
  EXPECT_EQ(sheet->SheetGlobals->Get_DefRowHeight(), world->LoadContext().DefaultRowHeight);
  // Three col elements give two records: the one with min 0 names no valid column and is passed
  // over without an error.
  ASSERT_EQ(sheet->Columns->Get_Count(), 2);
  const TColInfo* third = sheet->Columns->ColumnAtCol(2);
  ASSERT_NE(third, nullptr);
  // The standard width of 8.43 characters: 8.43 * 256 is 2158.08, cut to 2158.
  EXPECT_EQ(third->Width, 2158);
  // customWidth without a width is not a width of its own.
  EXPECT_EQ(third->Options & TColInfo::kCustomWidth, 0);
  const TColInfo* last = sheet->Columns->ColumnAtCol(16383);
  ASSERT_NE(last, nullptr);
  // Column 16380 of the part is index 16379. The end, 20000, is brought back to the last column of
  // a sheet, index 16383.
  EXPECT_EQ(last->First, 16379);
  EXPECT_EQ(last->Last, 16383);
  // The two low bits stand for hidden and a width of its own, and the outline level starts at bit
  // 8. Level 9 comes back as 1, which is what its lowest three bits hold.
  EXPECT_EQ(last->Options, 0x0003 | (1 << 8));

  Fresh();
  ReadChildren(
      "<sheetFormatPr defaultColWidth=\"10\" defaultRowHeight=\"15\" customHeight=\"1\" thickBottom=\"1\" "
      "/>");
  EXPECT_EQ(sheet->Columns->Get_DefColWidth(), 2560);
  EXPECT_EQ(sheet->SheetGlobals->Get_DefRowHeight(), 300);
  // The flags are bits, and 9 is 1 + 8: one for customHeight and one for thickBottom.
  EXPECT_EQ(sheet->SheetGlobals->Get_DefRowFlags(), 9);

  // Widths past what a column holds are read as the widest it holds.
  Fresh();
  // 300 characters would be 76800, more than the 65535 that fit in 16 bits. Cutting off the upper
  // bits would leave 11264, a column of 44 characters, so the width must stop at the limit
  // instead.
  ReadChildren("<cols><col min=\"1\" max=\"1\" width=\"300\" /></cols>");
  ASSERT_NE(sheet->Columns->ColumnAtCol(0), nullptr);
  EXPECT_EQ(sheet->Columns->ColumnAtCol(0)->Width, 0xFFFF);
  Fresh();
  ReadChildren("<sheetFormatPr defaultColWidth=\"71166.5703125\" />");
  EXPECT_EQ(sheet->Columns->Get_DefColWidth(), 0xFFFF);

  // Too wide is corrected, but a width that is not a number or a negative height is refused with
  // code 4.
  for (const char* bad :
       {"<cols><col min=\"1\" max=\"1\" width=\"NaN\" /></cols>", "<sheetFormatPr defaultRowHeight=\"-1\" />",
        "<sheetFormatPr baseColWidth=\"NaN\" />"}) {
    SCOPED_TRACE(bad);
    Fresh();
    EXPECT_EQ(AdapterCode([&] { ReadChildren(bad); }), 4);
  }
}

// In the part these attributes say what is locked, while the options say what the user may do, so
// the two are opposites: formatCells="0" gives FormatCells true, and selectLockedCells="1" gives
// SelectLockedCells false. Contents follows the sheet attribute directly.
TEST_F(XlsxSheetReaderTest, ProtectionAttributesSayWhatIsLocked) {
  ReadChildren(
      "<sheetProtection password=\"CC1A\" sheet=\"1\" formatCells=\"0\" sort=\"0\" selectLockedCells=\"1\" "
      "/>");
  const TSheetProtectionOptions o = sheet->GetSheetProtectionOptions();
  EXPECT_TRUE(o.Contents);
  EXPECT_FALSE(o.Objects);
  EXPECT_TRUE(o.FormatCells);
  EXPECT_TRUE(o.SortCellRange);
  // Attributes left out take the format's defaults, which are not all alike: formatting and
  // inserting rows are locked, but selecting unlocked cells is allowed.
  EXPECT_FALSE(o.FormatRows);
  EXPECT_FALSE(o.InsertRows);
  EXPECT_FALSE(o.SelectLockedCells);
  EXPECT_TRUE(o.SelectUnlockedCells);
  ASSERT_NE(sheet->SheetProtection->Password, nullptr);
  // The password attribute is the hash itself in hexadecimal digits, not a text to be hashed.
  EXPECT_EQ(sheet->SheetProtection->Password->GetHash(), 0xCC1A);
}

// A merged range that can't be read is skipped and the ones around it are still taken, whatever
// the count attribute says. An element unknown to the reader goes to the sheet's future storage.
TEST_F(XlsxSheetReaderTest, MergedCellsAndUnknownChildren) {
  ReadChildren(
      "<dimension ref=\"A1\" /><mergeCells count=\"2\"><mergeCell ref=\"A1:B2\" /><mergeCell ref=\"bad\" />"
      "<mergeCell ref=\"C3:D3\" /></mergeCells><ignoredErrors><ignoredError sqref=\"A1\" /></ignoredErrors>"
      "<futureThing a=\"1\"><x /></futureThing>");
  ASSERT_EQ(world->merged.CellMergedListCount(), 2);
  // The lookup takes any cell of the merged block: B2 finds A1:B2 here, and D3 finds C3:D3 below.
  // The bounds are given as top, left, bottom, right.
  EXPECT_EQ(world->merged.CellMergedBounds(1, 1), TXlsCellRange::Create(0, 0, 1, 1));
  EXPECT_EQ(world->merged.CellMergedBounds(2, 3), TXlsCellRange::Create(2, 2, 2, 3));
  ASSERT_NE(sheet->Get_FutureStorage(), nullptr);
  // One entry only: ignoredErrors is an element of the format and does not land among the unknown
  // ones.
  ASSERT_EQ(sheet->Get_FutureStorage()->Get_Count(), 1);
  EXPECT_EQ(Unspaced(Narrow(sheet->Get_FutureStorage()->Get_Item(0)->Xml)),
            "<futureThing a=\"1\"><x /></futureThing>");
}

// Reads a package, checks what the model took from it, then saves it and checks that modelled and
// kept content stand in the saved part in the right order. Parts nobody changed must come back
// byte for byte.
TEST_F(XlsxSheetReaderTest, KeptContentAndLinksComeBackInPlace) {
  auto read = ReadPackage(Fixture("sheet_kept_content.xlsx"), *world, world->LoadContext());
  ASSERT_EQ(read->Get_SheetType(), kWorksheetKind);
  EXPECT_EQ(read->Get_CodeName(), u"Kept");
  ASSERT_EQ(world->links.Count(), 2);
  const THyperLink url = world->links.Item(0).GetProperties();
  EXPECT_EQ(url.LinkType, THyperLinkType::Url);
  EXPECT_EQ(url.Text, u"https://example.org/");
  const THyperLink file = world->links.Item(1).GetProperties();
  EXPECT_EQ(file.LinkType, THyperLinkType::Unc);
  EXPECT_EQ(file.Text, u"C:/a.xlsx");
  EXPECT_EQ(file.Description, u"file");
  ASSERT_NE(read->XlsxKeep, nullptr);
  ASSERT_EQ(read->XlsxKeep->Parts.size(), 1u);
  // The kept drawing holds on to its relationship id, because the kept XML refers to it by that
  // id. The links saved further down have to number around it.
  EXPECT_EQ(read->XlsxKeep->Parts[0]->Relationship.Id, u"rId1");

  world->NumberStrings();
  const auto saved = SavePackage(*read, world->SaveContext());
  // Carries the place of the last element found. Each one must start after it, because a
  // worksheet's children have a fixed order and a part with the right elements in the wrong places
  // would not be valid.
  std::size_t last = 0;
  const std::string xml = Unspaced(PartText(saved, u"xl/worksheets/sheet1.xml"));
  for (const char* e :
       {"<sheetPr codeName=\"Kept\"", "<sheetViews><sheetView tabSelected=\"1\"", "<sheetData>",
        "<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" dxfId=\"0\" "
        "priority=\"1\" operator=\"greaterThan\"><formula>0</formula></cfRule>",
        "<hyperlinks>", "<pageMargins left=\"0.7\"", "<drawing ", "<futureThing a=\"1\""}) {
    const std::size_t at = xml.find(e);
    ASSERT_NE(at, std::string::npos) << e << "\n" << xml;
    EXPECT_GT(at, last) << e;
    last = at;
  }
  // The empty 2010 block of conditional formats was read, not kept: no extension list is left.
  EXPECT_EQ(xml.find("<extLst>"), std::string::npos);
  // The sheet's own relationships take numbers above the kept ones.
  EXPECT_NE(
      xml.find(
          "<hyperlink ref=\"A1\" r:id=\"rId2\" /><hyperlink ref=\"A2\" r:id=\"rId3\" display=\"file\" />"),
      std::string::npos);
  const std::string rels = PartText(saved, u"xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(rels.find("Target=\"file:///C:/a.xlsx\""), std::string::npos) << rels;
  const std::string original = PartText(Fixture("sheet_kept_content.xlsx"), u"xl/drawings/drawing1.xml");
  EXPECT_EQ(PartText(saved, u"xl/drawings/drawing1.xml"), original);
  EXPECT_EQ(PartText(saved, u"xl/media/image1.png"),
            PartText(Fixture("sheet_kept_content.xlsx"), u"xl/media/image1.png"));
}

// Shows two ends of the same reading: a pivot table without a cache is in the model but not in the
// saved package, while the slicer is written again from the sheet's list.
TEST_F(XlsxSheetReaderTest, APivotTableWithoutCacheGoesWhileItsSheetsSlicerComesBack) {
  auto read = ReadPackage(Fixture("sheet_bound_parts.xlsx"), *world, world->LoadContext());
  ASSERT_NE(read->XlsxKeep, nullptr);
  EXPECT_EQ(read->XlsxKeep->Parts.size(), 1u);
  // The slicer is read into the sheet's list; the pivot table is read, but finds no cache in a
  // workbook without any.
  EXPECT_TRUE(read->XlsxKeep->BoundParts.empty());
  ASSERT_EQ(read->XlsxKeep->Slicers2009.size(), 1u);
  ASSERT_EQ(read->PivotTables->Get_Count(), 1);
  EXPECT_EQ(read->PivotTables->Get_Item(0)->Cache, nullptr);
  std::vector<std::u16string> reported;
  TXlsxSheetSaveContext context = world->SaveContext();
  // Collects the kind of each thing a save reports as left out. The list is expected to stay
  // empty, so the pivot table goes without a report here.
  context.LeftOut = [&](std::u16string_view kind) { reported.emplace_back(kind); };
  world->NumberStrings();
  const auto saved = SavePackage(*read, context);
  EXPECT_TRUE(reported.empty());
  const std::string xml = PartText(saved, u"xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find("slicerList"), std::string::npos);
  // The 2010 block of conditional formats, empty here, goes to the sheet's list, not to the kept ones.
  EXPECT_EQ(xml.find("conditionalFormattings"), std::string::npos);
  EXPECT_EQ(PartText(saved, u"xl/pivotTables/pivotTable1.xml"), "");
  const std::string slicer = PartText(saved, u"xl/slicers/slicer1.xml");
  EXPECT_NE(slicer.find("<slicers"), std::string::npos) << slicer;
  EXPECT_NE(slicer.find("http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"), std::string::npos);
  EXPECT_NE(PartText(saved, u"xl/drawings/drawing1.xml"), "");
}

TEST_F(XlsxSheetReaderTest, SheetKindsComeFromTheRoot) {
  auto read = ReadPackage(Fixture("sheet_kept_content.xlsx"), *world, world->LoadContext());
  EXPECT_EQ(read->Get_SheetType(), kWorksheetKind);
  rtl::TMemoryStream ms;
  const std::vector<std::uint8_t> bytes = Fixture("sheet_kept_content.xlsx");
  ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the stream at its end; the reader has to start at the first byte. The stream
  // also has to stay alive as long as the reader below.
  ms.SetPosition(0);
  bool strict = false, macro = false, isTemplate = false;
  TOpenXmlReader r(ms, true, nullptr, u"t.xlsx", 0, false, true, strict);
  r.SelectWorkbook(macro, isTemplate);
  // A root of no kind the reader models: an unsupported sheet keeping the root and its parts, which
  // no save writes as a sheet part.
  auto chart = ReadPackage(Fixture("chart_sheet.xlsx"), *world, world->LoadContext());
  EXPECT_EQ(chart->Get_SheetType(), kUnsupportedSheetKind);
  ASSERT_NE(chart->Get_FutureStorage(), nullptr);
  // Searching backwards from position 0 can match only at the start, so this asks whether the kept
  // XML begins with the chartsheet root.
  EXPECT_EQ(chart->Get_FutureStorage()->Get_Item(0)->Xml.rfind(u"<chartsheet", 0), 0u);
  ASSERT_NE(chart->XlsxKeep, nullptr);
  EXPECT_EQ(chart->XlsxKeep->Parts.size(), 1u);
  // An empty relationship id gives an empty worksheet.
  auto empty = TXlsxSheetReader::ReadSheetPart(r, u" ", &world->globals, TGuid(), world->LoadContext());
  EXPECT_EQ(empty->Get_SheetType(), kWorksheetKind);
  EXPECT_EQ(empty->Cells->Get_Count(), 0);
}

// Checks a file from another writer against known values. Positions count from zero, so 1, 2 is C2
// and 4, 0 is A5.
TEST_F(XlsxSheetReaderTest, OpenpyxlWorkbookReadsWhatOpenpyxlWrote) {
  auto read = ReadPackage(Fixture("openpyxl_sheet.xlsx"), *world, world->LoadContext());
  TCellValue v;
  std::int32_t xf = 0;
  read->Cells->GetValue(0, 0, -1, v, xf, nullptr);
  EXPECT_EQ(v.NumberValue, 1.5);
  read->Cells->GetValue(0, 1, -1, v, xf, nullptr);
  EXPECT_EQ(v.Text.Value(), u"text");
  read->Cells->GetValue(0, 2, -1, v, xf, nullptr);
  EXPECT_TRUE(v.IsBoolean());
  read->Cells->GetValue(1, 2, -1, v, xf, nullptr);
  EXPECT_EQ(v.NumberValue, 43831);
  // A date is a plain number in the model; only the format index beside it tells it from 43831.
  EXPECT_EQ(xf, 1);
  read->Cells->GetValue(4, 0, -1, v, xf, nullptr);
  EXPECT_EQ(v.NumberValue, -7);
  // The height of 600 is 30 points in twentieths.
  EXPECT_EQ(read->Cells->RowHeight(4, false), 600);
  EXPECT_EQ(read->Columns->ColumnAtCol(1)->Width, 20 * 256);
  EXPECT_EQ(world->merged.CellMergedListCount(), 1);
  ASSERT_EQ(world->links.Count(), 1);
  EXPECT_EQ(world->links.Item(0).GetProperties().Text, u"https://example.org/x");
  const TSheetProtectionOptions o = read->GetSheetProtectionOptions();
  EXPECT_TRUE(o.Contents);
  EXPECT_TRUE(o.FormatCells);
  EXPECT_FALSE(o.FormatColumns);
  // Written works on the fixture's own sheet, so the one just read takes its place. The local
  // pointer is empty from here on.
  sheet = std::move(read);
  // An empty cached value reads as empty text.
  EXPECT_NE(Written().find("<c r=\"A2\" t=\"str\"><f>A1*2</f><v /></c>"), std::string::npos);
}

// The start tag of the first element of that name in the text; "" when there is none.
std::string StartTag(const std::string& xml, const std::string& name) {
  // The blank after the name keeps longer names that begin the same way from matching, but it also
  // means that an element without attributes is not found. The tag ends at the first closing
  // bracket, which is included.
  const std::size_t at = xml.find("<" + name + " ");
  return at == std::string::npos ? std::string() : xml.substr(at, xml.find('>', at) - at + 1);
}

TEST_F(XlsxSheetReaderTest, PageSetupLeftOutTakesTheFormatDefaultsOnTheWayBack) {
  // The children to read, then pieces of text that must and must not be in the saved pageSetup
  // tag. Looking only inside that tag keeps the same words elsewhere in the part from counting.
  struct Case {
    const char* children;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // Settings that equal the default are not written, which is why a scale of 100 disappears and 80
  // stays. The resolution 4294967292 is beyond a signed 32-bit number and so is treated as not
  // given. A false comes back in its other spelling, 0.
  const Case cases[] = {
      // Numbers out of range keep the defaults, never the template's 255 % and 0 paper.
      {"<pageSetup orientation=\"portrait\" horizontalDpi=\"4294967292\" verticalDpi=\"4294967292\"/>",
       {"orientation=\"portrait\""},
       {"scale=", "paperSize=", "horizontalDpi=", "usePrinterDefaults="}},
      // As another spreadsheet program writes it: the paper size and orientation stay.
      {"<pageSetup paperSize=\"9\" scale=\"100\" orientation=\"landscape\" usePrinterDefaults=\"false\" "
       "horizontalDpi=\"300\" verticalDpi=\"300\"/>",
       {"paperSize=\"9\"", "orientation=\"landscape\"", "usePrinterDefaults=\"0\"", "horizontalDpi=\"300\""},
       {"scale="}},
      // No orientation prints upright.
      {"<pageSetup paperSize=\"9\"/>", {"paperSize=\"9\"", "orientation=\"portrait\""}, {"landscape"}},
      {"<pageSetup scale=\"80\" firstPageNumber=\"3\" useFirstPageNumber=\"1\"/>",
       {"scale=\"80\"", "firstPageNumber=\"3\"", "useFirstPageNumber=\"1\""},
       {"paperSize="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    Fresh();
    ReadChildren(std::string("<sheetData/>") + c.children);
    const std::string xml = PartText(SavePackage(*sheet, world->SaveContext()), u"xl/worksheets/sheet1.xml");
    const std::string tag = StartTag(xml, "pageSetup");
    ASSERT_FALSE(tag.empty());
    for (const char* p : c.present) EXPECT_NE(tag.find(p), std::string::npos) << tag;
    for (const char* a : c.absent) EXPECT_EQ(tag.find(a), std::string::npos) << tag;
  }
  // After the loop the sheet is still that of the last case, so the model itself can be checked
  // for its scale of 80.
  EXPECT_EQ(sheet->PageSetup->Setup->Get_Scale(), 80);
}

// A sheet that never mentions headers and footers has alignment with the margins switched on, and
// as that is the default it writes no attribute. Only an explicit 0 turns it off.
TEST_F(XlsxSheetReaderTest, SheetWithoutHeaderFooterKeepsItsDefaults) {
  ReadChildren("<sheetData/>");
  EXPECT_TRUE(sheet->PageSetup->HeaderFooter.AlignWithMargins);
  const std::string xml = PartText(SavePackage(*sheet, world->SaveContext()), u"xl/worksheets/sheet1.xml");
  EXPECT_EQ(xml.find("alignWithMargins"), std::string::npos) << xml;

  Fresh();
  ReadChildren(
      "<sheetData/><headerFooter alignWithMargins=\"0\"><oddHeader>&amp;CTop</oddHeader></headerFooter>");
  EXPECT_FALSE(sheet->PageSetup->HeaderFooter.AlignWithMargins);
  EXPECT_EQ(sheet->PageSetup->HeaderFooter.DefaultHeader, u"&CTop");
}

TEST_F(XlsxSheetReaderTest, InlineTextResultsAndFormulasTheParserRefuses) {
  std::vector<std::u16string> heard;
  {
    // Listens only within this block, so nothing reported by the writing below is heard. Reports
    // of other kinds fail the cast and are passed over.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      if (const auto* r = dynamic_cast<const TRecoveryInvalidFormulaTokens*>(&e)) heard.push_back(r->Text);
    });
    ReadData(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><f>\"\"</f><is><t></t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><f>\"x\"</f><is><t>x</t></is></c>"
        "<c r=\"C1\"><f>1+)</f><v>3</v></c><c r=\"D1\" t=\"str\"><f>SUM(</f><v>kept</v></c>"
        "<c r=\"E1\"><f>2*2</f><v>4</v></c></row>");
  }
  // Formulas the parser refuses leave their last values; the others are read as usual.
  EXPECT_EQ(Written(),
            "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>&quot;&quot;</f><v /></c>"
            "<c r=\"B1\" t=\"str\"><f>&quot;x&quot;</f><v>x</v></c><c r=\"C1\"><v>3</v></c>"
            "<c r=\"D1\" t=\"s\"><v>0</v></c><c r=\"E1\"><f>2*2</f><v>4</v></c></row>");
  // One report for each refused formula, in the order of the cells, with the text as it stood in
  // the part.
  EXPECT_EQ(heard, (std::vector<std::u16string>{u"1+)", u"SUM("}));
}

TEST_F(XlsxSheetReaderTest, NumbersComeBackToTheLastDigit) {
  // Close to a number of hundredths, but not one: no packed form may round it there.
  ReadData(
      "<row r=\"1\"><c r=\"A1\"><v>21210.260000000002</v></c><c r=\"B1\"><v>21210.26</v></c>"
      "<c r=\"C1\"><v>0.30000000000000004</v></c></row>");
  TCellValue v;
  std::int32_t xf = 0;
  sheet->Cells->GetValue(0, 0, -1, v, xf, nullptr);
  // Compared exactly and not within a tolerance: the two numbers are only about 2e-12 apart, and a
  // tolerance would hide the very rounding this test looks for.
  EXPECT_EQ(v.NumberValue, 21210.260000000002);
  EXPECT_NE(v.NumberValue, 21210.26);
  sheet->Cells->GetValue(0, 1, -1, v, xf, nullptr);
  EXPECT_EQ(v.NumberValue, 21210.26);
  sheet->Cells->GetValue(0, 2, -1, v, xf, nullptr);
  EXPECT_EQ(v.NumberValue, 0.30000000000000004);
  EXPECT_NE(Written().find("<v>21210.260000000002</v>"), std::string::npos) << Written();
}

TEST_F(XlsxSheetReaderTest, SheetPropertiesAreReadWholeAndWrittenBack) {
  // Searched for as one piece in the saved part, so its attributes and children stand in the order
  // in which the writer puts them.
  const std::string pr =
      "<sheetPr syncHorizontal=\"1\" syncRef=\"C4\" transitionEvaluation=\"1\" published=\"0\" "
      "codeName=\"Code\" filterMode=\"1\" enableFormatConditionsCalculation=\"0\"><tabColor rgb=\"FF7F2700\" "
      "/>"
      "<outlinePr summaryBelow=\"0\" summaryRight=\"0\" /><pageSetUpPr fitToPage=\"1\" /></sheetPr>";
  ReadChildren(pr + "<sheetData/>");
  EXPECT_FALSE(sheet->SheetGlobals->WsBool.RowSumsBelow);
  EXPECT_TRUE(sheet->SheetGlobals->WsBool.FitToPage);
  std::string xml = PartText(SavePackage(*sheet, world->SaveContext()), u"xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find(pr), std::string::npos) << xml;
  // Defaults write nothing.
  Fresh();
  ReadChildren(
      "<sheetPr><outlinePr summaryBelow=\"1\"/><pageSetUpPr autoPageBreaks=\"1\"/></sheetPr><sheetData/>");
  xml = PartText(SavePackage(*sheet, world->SaveContext()), u"xl/worksheets/sheet1.xml");
  // The word also begins sheetProtection, so neither element may be in the saved part.
  EXPECT_EQ(xml.find("sheetPr"), std::string::npos) << xml;
}

// Protected ranges live in the sheet's list and are written from it; an element the list refuses
// (a name taken twice) is kept as it was read, the list left empty.
TEST_F(XlsxSheetReaderTest, ProtectedRangesAreReadIntoTheSheetUnlessTheListRefusesThem) {
  const std::string ranges =
      "<protectedRanges><protectedRange sqref=\"A1:B2 D4\" name=\"Totals\" password=\"CC1A\" />"
      "<protectedRange sqref=\"C3\" name=\"Other range\" securityDescriptor=\"O:WDG:WDD:(A;;CC;;;WD)\" />"
      "</protectedRanges>";
  ReadChildren("<sheetData/>" + ranges);
  // A reference into the current sheet. Fresh destroys that sheet, so the second half fetches its
  // list anew and must not use this one.
  const TProtectedRangeList& list = *sheet->SheetProtection->ProtectedRanges;
  ASSERT_EQ(list.Get_Count(), 2);
  const TProtectedRange first = list.Get_Item(0);
  EXPECT_EQ(first.Name, u"Totals");
  EXPECT_EQ(first.Get_PasswordHash(), u"CC1A");
  ASSERT_EQ(first.Get_Ranges().size(), 2u);
  // The sqref is a list separated by blanks; its second entry, D4, is row 3 and column 3 from
  // zero.
  EXPECT_EQ(first.Get_Ranges()[1], TXlsCellRange::Create(3, 3, 3, 3));
  EXPECT_EQ(list.Get_Item(1).SecurityDescriptor, u"O:WDG:WDD:(A;;CC;;;WD)");
  std::string xml =
      Unspaced(PartText(SavePackage(*sheet, world->SaveContext()), u"xl/worksheets/sheet1.xml"));
  EXPECT_NE(xml.find(Unspaced(ranges)), std::string::npos) << xml;

  Fresh();
  // The names differ only in case and still count as the same name. One refusal empties the whole
  // list, so that the ranges are not written twice, once from the list and once from the kept
  // element.
  const std::string twice =
      "<protectedRanges><protectedRange sqref=\"A1\" name=\"Same\" /><protectedRange sqref=\"B1\" "
      "name=\"SAME\" /></protectedRanges>";
  ReadChildren("<sheetData/>" + twice);
  EXPECT_EQ(sheet->SheetProtection->ProtectedRanges->Get_Count(), 0);
  xml = Unspaced(PartText(SavePackage(*sheet, world->SaveContext()), u"xl/worksheets/sheet1.xml"));
  EXPECT_NE(xml.find(Unspaced(twice)), std::string::npos) << xml;
}

TEST_F(XlsxSheetReaderTest, TheFirstSheetViewIsReadIntoTheWindowAndWrittenBack) {
  struct Case {
    // Strings and not pointers, because some cases are put together from pieces and a pointer into
    // the temporary text would not outlive the line.
    std::string read, written;
  };
  // In a frozen pane xSplit and ySplit count columns and rows, so 2 and 2 make C3 the first cell
  // that scrolls.
  const std::string frozen =
      "<sheetView tabSelected=\"1\" topLeftCell=\"A1\" zoomScale=\"150\" zoomScaleNormal=\"150\" "
      "workbookViewId=\"0\"><pane xSplit=\"2\" ySplit=\"2\" topLeftCell=\"C3\" activePane=\"bottomRight\" "
      "state=\"frozen\" /><selection pane=\"bottomRight\" activeCell=\"D5\" activeCellId=\"1\" sqref=\"C3 "
      "D5:E6\" /></sheetView>";
  // Without the frozen state the same two attributes are distances in twentieths of a point, so
  // 2400 and 1800 are 120 and 90 points. Each pane has its own selection, and they must come back
  // in the order read.
  const std::string split =
      "<sheetView showGridLines=\"0\" rightToLeft=\"1\" defaultGridColor=\"0\" view=\"pageBreakPreview\" "
      "topLeftCell=\"B10\" colorId=\"10\" zoomScaleSheetLayoutView=\"60\" workbookViewId=\"0\"><pane "
      "xSplit=\"2400\" ySplit=\"1800\" topLeftCell=\"D12\" activePane=\"topRight\" /><selection "
      "pane=\"bottomRight\" activeCell=\"D12\" sqref=\"D12\" /><selection pane=\"topRight\" "
      "activeCell=\"E2\" sqref=\"E2\" /></sheetView>";
  // The first case adds a second view, which has no place in the window. The last one shows the
  // limits: a zoom of 5 becomes 10 and 900 becomes 400. A topLeftCell of A1 is written even though
  // none was read.
  const Case cases[] = {
      {frozen + "<sheetView workbookViewId=\"1\"/>", frozen},
      {split, split},
      // Zooms past their range are brought within it.
      {"<sheetView showRuler=\"0\" view=\"pageLayout\" zoomScale=\"5\" zoomScalePageLayoutView=\"900\" "
       "workbookViewId=\"0\"/>",
       "<sheetView showRuler=\"0\" view=\"pageLayout\" topLeftCell=\"A1\" zoomScale=\"10\" "
       "zoomScalePageLayoutView=\"400\" workbookViewId=\"0\""},
  };
  for (const Case& c : cases) {
    Fresh();
    ReadChildren("<sheetViews>" + c.read + "</sheetViews><sheetData/>");
    // The views must not be kept as XML as well, or there would be two sources for the same
    // element when the sheet is saved.
    EXPECT_TRUE(sheet->XlsxKeep == nullptr || sheet->XlsxKeep->Slot(TXlsxSheetSlot::SheetViews) == nullptr);
    const std::string xml = PartText(SavePackage(*sheet, world->SaveContext()), u"xl/worksheets/sheet1.xml");
    // The expected text is looked for right behind the opening sheetViews tag. What follows it is
    // not compared, so the last case can stop before the end of its tag.
    EXPECT_NE(xml.find("<sheetViews>" + c.written), std::string::npos) << c.read << "\n" << xml;
  }
}

// Names are written as they were read: the _xlfn. prefix is neither dropped nor added, and the
// small letters of myUdf and someNew are not raised.
TEST_F(XlsxSheetReaderTest, FunctionsTheCatalogueDoesNotKnowKeepTheirSpelling) {
  ReadData(
      "<row r=\"1\"><c r=\"A1\"><f>_xlfn.XLOOKUP(1,B1:B2,C1:C2)</f><v>1</v></c>"
      "<c r=\"B1\"><f>myUdf(1)</f><v>2</v></c><c r=\"C1\"><f>_xlfn.someNew(1)</f><v>3</v></c></row>");
  const std::string written = Written();
  for (const char* f : {"<f>_xlfn.XLOOKUP(1,B1:B2,C1:C2)</f>", "<f>myUdf(1)</f>", "<f>_xlfn.someNew(1)</f>"})
    EXPECT_NE(written.find(f), std::string::npos) << f << "\n" << written;
}

// The part has no sheetFormatPr at all. The saved one states the deepest level in use, 2 from the
// rows and 1 from the columns.
TEST_F(XlsxSheetReaderTest, OutlineLevelsReachTheSheetFormat) {
  ReadChildren(
      "<cols><col min=\"2\" max=\"3\" width=\"5\" outlineLevel=\"1\"/></cols><sheetData>"
      "<row r=\"2\" outlineLevel=\"2\"/><row r=\"3\" outlineLevel=\"1\"/></sheetData>");
  const std::string xml = PartText(SavePackage(*sheet, world->SaveContext()), u"xl/worksheets/sheet1.xml");
  const std::size_t at = xml.find("<sheetFormatPr ");
  ASSERT_NE(at, std::string::npos);
  const std::string format = xml.substr(at, xml.find('>', at) - at);
  EXPECT_NE(format.find("outlineLevelRow=\"2\" outlineLevelCol=\"1\""), std::string::npos) << format;
}

// Only breaks marked man are taken, so the one at 12 goes. The others are sorted, 5 before 9, and
// both counts are made from what is left, not copied from the part.
TEST_F(XlsxSheetReaderTest, ManualPageBreaksAreReadIntoTheSheet) {
  ReadChildren(
      "<sheetData/><rowBreaks count=\"3\" manualBreakCount=\"2\"><brk id=\"9\" max=\"16383\" man=\"1\"/>"
      "<brk id=\"12\" max=\"16383\"/><brk id=\"5\" max=\"16383\" man=\"1\"/></rowBreaks>"
      "<colBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"3\" max=\"1048575\" man=\"1\"/></colBreaks>");
  ASSERT_EQ(sheet->SheetGlobals->HPageBreaks.RealCount(), 2);
  ASSERT_EQ(sheet->SheetGlobals->VPageBreaks.RealCount(), 1);
  // Written back from the model, in order; the automatic break is the printer's.
  const std::string xml = PartText(SavePackage(*sheet, world->SaveContext()), u"xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find("<rowBreaks count=\"2\" manualBreakCount=\"2\"><brk id=\"5\" max=\"16383\" man=\"1\" />"
                     "<brk id=\"9\" max=\"16383\" man=\"1\" /></rowBreaks><colBreaks count=\"1\" "
                     "manualBreakCount=\"1\"><brk id=\"3\" max=\"1048575\" man=\"1\" /></colBreaks>"),
            std::string::npos)
      << xml;
}

TEST_F(XlsxSheetReaderTest, TooManyPageBreaksRaiseOrWarnAsTheErrorActionsSay) {
  ReadChildren("<sheetData/>");
  // Added straight to the model, 1030 breaks are more than the check on saving accepts. Each one
  // spans the full width, columns 0 to 16383.
  for (std::int32_t i = 1; i <= 1030; ++i) sheet->SheetGlobals->HPageBreaks.AddBreak(i, 0, 16383, false);
  // The lowest bit of the error actions decides what happens: set, the save stops with error 36;
  // cleared, it warns and goes on.
  world->workbook.ErrorActions |= 1;
  EXPECT_EQ(AdapterCode([&] { SavePackage(*sheet, world->SaveContext()); }), 36);
  world->workbook.ErrorActions &= static_cast<TExcelFileErrorActions>(~1u);
  std::int32_t warned = 0;
  // Held in an optional so that the listening can end right after the save, before the results are
  // checked.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        if (e.ErrorKind() == TabulonError::XlsTooManyPageBreaks) ++warned;
      });
  const std::string xml = PartText(SavePackage(*sheet, world->SaveContext()), u"xl/worksheets/sheet1.xml");
  listening.reset();
  // One warning for the whole save, not one for each break too many.
  EXPECT_EQ(warned, 1);
  std::size_t written = 0;
  // Counts the elements by searching on from one place past each match. All 1030 must be there:
  // with the bit cleared, the limit only warns and cuts nothing off.
  for (std::size_t at = xml.find("<brk "); at != std::string::npos; at = xml.find("<brk ", at + 1)) ++written;
  EXPECT_EQ(written, 1030u);
}

}  // namespace
}  // namespace tabulon::test
