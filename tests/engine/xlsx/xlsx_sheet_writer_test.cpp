// The worksheet part writer and its rows and cells: what each kind of cell writes, the row
// envelope, the sheet's children and their order, and the content kept from a read file put back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "engine/condfmt/cf_list.h"
#include "engine/core/cell_value.h"
#include "engine/core/formula_value.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/col_info.h"
#include "engine/model/label_records.h"
#include "engine/model/row_record.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/storage/protection_records.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/engine/xlsx/xlsx_sheet_test_support.h"

namespace tabulon::test {
namespace {

// Checks the XML a sheet is saved as, by filling a sheet held in memory and comparing the text
// that comes out. Tests put cells, rows, columns, merges, links or protection on the fixture's
// sheet and world, then call SheetData for the bare cell rows or SheetPart for the sheet's part
// taken out of a saved package. Both number the shared strings first, because a text cell is
// written as its index in the string table. The last test saves a workbook with its own strings
// part and has xmllint and openpyxl read it back from disk.
class XlsxSheetWriterTest : public ::testing::Test {
 protected:
  TSheetWorld world;
  // Declared after world because it is built from world's globals; members are destroyed in
  // reverse order, so the sheet goes before the globals it was made with.
  std::unique_ptr<TSheet> sheet = world.NewSheet();

  // Looks the list up through sheet at each call, so it stays right in tests that replace the
  // sheet inside a loop. A reference kept across such a replacement would dangle.
  TCellList& Cells() { return *sheet->Cells; }
  // Places a ready-made record in a cell, which lets a test store kinds of content that it does
  // not reach through SetValue. The row gets a record of height 255 first; the tests expect that
  // height to add no attribute to the row element. Row and column count from 0, so row 0, column 0
  // is written as A1.
  void Put(std::int32_t row, std::int32_t col, std::int32_t xf, std::unique_ptr<TBaseRowColRecord> record) {
    Cells().AddRowRecord(row, std::make_unique<TRowRecord>(255));
    Cells().AddRecord(TCell::Create(col, xf, std::move(record), Cells().Get_Records()), row, nullptr);
  }
  // Writes the rows and cells alone inside a root element, so a test can compare the whole text
  // exactly without the other children of a sheet.
  std::string SheetData() {
    world.NumberStrings();
    return WriteInside([&](TOpenXmlWriter& w) {
      TXlsxCellWriter::WriteSheetData(w, Cells(), sheet->DefaultRowHeight(), &world.workbook, false);
    });
  }
  // Goes through a whole package, which also exercises the part's name. PartText gives an empty
  // string for a part that does not exist, so a test that looks for the absence of something
  // should also look for something present.
  std::string SheetPart() {
    world.NumberStrings();
    return PartText(SavePackage(*sheet, world.SaveContext()), u"xl/worksheets/sheet1.xml");
  }
};

// Returns the base pointer so that lambdas ending in this call fit the record factories of the
// test table as well as Put.
std::unique_ptr<TBaseRowColRecord> Number(double v) { return std::make_unique<TNumberRecord>(v); }

// Each case runs on a fresh sheet with one cell in A1, and the entire output is compared, so a
// stray attribute on the row or the cell fails as well.
TEST_F(XlsxSheetWriterTest, EachKindOfCellWritesItsTypeAndValue) {
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    const char* what;
    // A factory and not a finished record: the cell takes ownership of what it is given, and the
    // elements of a const table could not be moved from.
    std::function<std::unique_ptr<TBaseRowColRecord>()> make;
    const char* xml;
  };
  const TCase cases[] = {
      {"whole number", [] { return Number(42); }, "<c r=\"A1\"><v>42</v></c>"},
      {"fraction round-trips", [] { return Number(0.1 + 0.2); },
       "<c r=\"A1\"><v>0.30000000000000004</v></c>"},
      {"beyond 32 bits", [] { return Number(4294967296.0); }, "<c r=\"A1\"><v>4294967296</v></c>"},
      // Readers refuse INF and NaN as numbers.
      {"infinity", [&] { return Number(inf); }, "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>"},
      {"minus infinity", [&] { return Number(-inf); }, "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>"},
      {"not a number", [] { return Number(std::nan("")); }, "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>"},
      {"true", [] { return std::make_unique<TBoolErrRecord>(true); }, "<c r=\"A1\" t=\"b\"><v>1</v></c>"},
      {"error", [] { return TBoolErrRecord::CreateError(0x07); }, "<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>"},
      {"blank", [] { return std::unique_ptr<TBaseRowColRecord>(TBlankRecord::Instance()); },
       "<c r=\"A1\" />"},
      {"shared string",
       [&] {
         // Fills the position before the text under test, so the expected index is 1 and not 0. No
         // cell takes this entry, so its reference is given back at once; the reference from the
         // second AddString goes to the cell with the record.
         world.globals.Get_SST().AddString(TRichString(u"first"), &world.workbook)->ReleaseRef();
         return std::unique_ptr<TBaseRowColRecord>(
             world.globals.Get_SST().AddString(TRichString(u"a<b"), &world.workbook));
       },
       "<c r=\"A1\" t=\"s\"><v>1</v></c>"},
      {"text of a binary file's LABEL",
       [] {
         // Row, column, XF, then a 3-character compressed string.
         return std::make_unique<TLabelRecord>(
             std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 3, 0, 0, ' ', 'x', ' '});
       },
       "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> x </t></is></c>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    sheet = world.NewSheet();
    Put(0, 0, 0, c.make());
    EXPECT_EQ(SheetData(),
              std::string("<root><sheetData><row r=\"1\">") + c.xml + "</row></sheetData></root>");
  }
}

// Fills one sheet with every case and looks for each cell's element in the text, then checks how
// the rows join. The values sit at edges: 536870911 is 2^29 - 1 and -536870912 is -2^29, the ends
// of a 30-bit signed integer, while 2^60 and 2^-20 switch the text to exponent form. Both text
// cells hold "x", share one table entry and so both write index 0.
TEST_F(XlsxSheetWriterTest, NumbersAndSharedTextsSetAsValuesWriteTheirElements) {
  // Cells set as values keep most numbers packed in the cell and texts in the string table.
  struct TCase {
    std::int32_t row, col, xf;
    double number;  // NaN: the text "x"
    const char* xml;
  };
  const double text = std::nan("");
  const TCase cases[] = {
      {0, 0, 0, 0.0, "<c r=\"A1\"><v>0</v></c>"},
      {0, 1, 3, -1.25, "<c r=\"B1\" s=\"3\"><v>-1.25</v></c>"},
      {0, 2, 0, 0.01, "<c r=\"C1\"><v>0.01</v></c>"},
      {0, 3, 0, 536870911.0, "<c r=\"D1\"><v>536870911</v></c>"},
      {0, 4, 0, -536870912.0, "<c r=\"E1\"><v>-536870912</v></c>"},
      {0, 5, 0, std::ldexp(1.0, 60), "<c r=\"F1\"><v>1.152921504606847E+18</v></c>"},
      {0, 6, 0, std::ldexp(1.0, -20), "<c r=\"G1\"><v>9.5367431640625E-07</v></c>"},
      {0, 7, 5, text, "<c r=\"H1\" s=\"5\" t=\"s\"><v>0</v></c>"},
      {0, 16383, 0, text, "<c r=\"XFD1\" t=\"s\"><v>0</v></c>"},
      // Hundredths packed as a whole number: written from their digits.
      {2, 0, 0, 5368709.09, "<c r=\"A3\"><v>5368709.09</v></c>"},
      {2, 1, 0, -5368709.09, "<c r=\"B3\"><v>-5368709.09</v></c>"},
      {2, 2, 0, -4999999.97, "<c r=\"C3\"><v>-4999999.97</v></c>"},
      {2, 3, 0, 21210.26, "<c r=\"D3\"><v>21210.26</v></c>"},
      {2, 4, 0, 3999995.5, "<c r=\"E3\"><v>3999995.5</v></c>"},
      {1048575, 26, 0, 2.5, "<c r=\"AA1048576\"><v>2.5</v></c>"},
  };
  for (const TCase& c : cases) {
    std::int32_t rk = 0;
    // Row 2 holds the hundredths cases. The two low bits of an RK value mean "divided by 100" and
    // "integer", so 3 means both: 5368709.09 is kept as 536870909, just under 2^29. The check
    // proves that these numbers do take the packed form, without which the cases would not test
    // it.
    if (c.row == 2) {
      EXPECT_TRUE(TRKRecord::EncodeRK(rk, c.number) && (rk & 3) == 3) << c.xml;
    }
    // NaN marks the text cases and must be caught with isnan, as it compares unequal even to
    // itself.
    if (std::isnan(c.number))
      Cells().SetValue(c.row, c.col, std::u16string(u"x"), c.xf);
    else
      Cells().SetValue(c.row, c.col, c.number, c.xf);
  }
  const std::string xml = SheetData();
  for (const TCase& c : cases) EXPECT_NE(xml.find(c.xml), std::string::npos) << c.xml << "\n" << xml;
  EXPECT_NE(xml.find("<row r=\"1\"><c r=\"A1\">"), std::string::npos);
  // The last sheet row follows directly on the cells of row 3, so the empty rows between them
  // write no element.
  EXPECT_NE(xml.find("</c></row><row r=\"1048576\"><c r=\"AA1048576\">"), std::string::npos);
  EXPECT_NE(xml.find("</c></row></sheetData></root>"), std::string::npos);
}

TEST_F(XlsxSheetWriterTest, NonFiniteFormulaResultIsWrittenAsNumError) {
  // The infinite result is handed in as the stored value. The writer puts out that value and does
  // not calculate: working out 1/0 would give #DIV/0! instead of the #NUM! expected here. The
  // parser takes the text with its equals sign, and the f element leaves the sign out.
  auto f = TFormulaRecord::Create(0, 0, ParseFormulaText(&world.workbook, 1, u"=1/0", true),
                                  TSingleFormulaValue(std::numeric_limits<double>::infinity()), 0, false);
  Put(0, 0, 0, std::move(f));
  EXPECT_NE(SheetData().find("<c r=\"A1\" t=\"e\"><f>1/0</f><v>#NUM!</v></c>"), std::string::npos);
}

// Tries both sides of the limit, 32767 and 32768 characters, for a shared string and for text held
// in the cell's own record, as the two are written by different elements.
TEST_F(XlsxSheetWriterTest, TextLongerThanACellHoldsRaisesError60) {
  for (const bool inlineText : {false, true}) {
    for (const std::size_t length : {std::size_t{32767}, std::size_t{32768}}) {
      SCOPED_TRACE(std::to_string(length) + (inlineText ? " inline" : " shared"));
      sheet = world.NewSheet();
      const std::u16string text(length, u'x');
      if (inlineText) {
        // The record's bytes by hand: row, column and XF as six zero bytes, the length with its
        // low byte first, then a 0 for one byte per character. For 32768 the length bytes are 0x00
        // and 0x80.
        std::vector<std::uint8_t> body{0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       static_cast<std::uint8_t>(length & 0xFF),
                                       static_cast<std::uint8_t>(length >> 8),
                                       0};
        body.insert(body.end(), length, 'x');
        Put(0, 0, 0, std::make_unique<TLabelRecord>(body));
      } else {
        Cells().SetValue(0, 0, text, 0);
      }
      // Only the writing is inside the lambda, so the error must come from there; storing the
      // longer text beforehand has to succeed. The accepted length is expected to give -1.
      const std::int32_t code = AdapterCode([&] { SheetData(); });
      EXPECT_EQ(code, length == 32767 ? -1 : 60);
    }
  }
}

TEST_F(XlsxSheetWriterTest, RowsCarryTheirOwnSettingsOnly) {
  // An ordinary row for comparison: it writes nothing but its number.
  Put(0, 0, 0, Number(1));
  // A row of its own height, style and marks, and no cells.
  auto tall = std::make_unique<TRowRecord>(4, true, 9000, true, false, true, 2, false, true, false);
  // Heights are in twentieths of a point, so 9000 would be 450 points; the expected text holds it
  // to 409.6, which is 8192 twentieths. The row has no cells but is still written, for the sake of
  // its settings.
  Cells().AddRowRecord(4, std::move(tall));
  Put(1048575, 16383, 3, Number(2));
  // A default-height row flagged not automatic.
  Cells().AddRowRecord(
      7, std::make_unique<TRowRecord>(0, false, 255, true, false, false, 0, false, false, false));
  // Row 8 was added after the last row of the sheet, yet the rows must come out in ascending
  // order. Its height equals the default, so it writes customHeight without ht.
  const std::string xml = SheetData();
  EXPECT_EQ(xml,
            "<root><sheetData>"
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
            "<row r=\"5\" s=\"4\" customFormat=\"1\" ht=\"409.6\" customHeight=\"1\" hidden=\"1\" "
            "outlineLevel=\"2\" thickTop=\"1\" />"
            "<row r=\"8\" customHeight=\"1\" />"
            "<row r=\"1048576\"><c r=\"XFD1048576\" s=\"3\"><v>2</v></c></row>"
            "</sheetData></root>");
}

TEST_F(XlsxSheetWriterTest, RowKeptXmlFollowsTheCells) {
  Put(0, 0, 0, Number(1));
  // Put has already given row 0 a record, which is what the kept XML hangs on. It must come back
  // unchanged and after the last cell, where the format has a row's extLst.
  Cells().CellsConst(0).Get_RowRecord()->AddFutureStorage(
      std::make_unique<TFutureStorageRecord>(u"<extLst><ext uri=\"{X}\" /></extLst>"));
  EXPECT_EQ(SheetData(),
            "<root><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><extLst><ext uri=\"{X}\" /></extLst></row>"
            "</sheetData></root>");
}

TEST_F(XlsxSheetWriterTest, EmptySheetHasDimensionA1AndNothingElseOptional) {
  const std::string xml = SheetPart();
  EXPECT_NE(xml.find("<dimension ref=\"A1\" />"), std::string::npos);
  EXPECT_NE(xml.find("<sheetData />"), std::string::npos);
  // These names prove something only because the two checks above have found the part and its
  // content; in an empty text they would be absent too.
  for (const char* absent : {"<cols", "<mergeCells", "<hyperlinks", "<sheetProtection", "<extLst"})
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
}

TEST_F(XlsxSheetWriterTest, DimensionAndColumns) {
  // Cells at C2 and D20 are opposite corners of the used range, so the dimension is C2:D20 before
  // any column is added.
  Cells().SetValue(1, 2, 1.0, 0);
  Cells().SetValue(19, 3, 2.0, 0);
  EXPECT_NE(SheetPart().find("<dimension ref=\"C2:D20\" />"), std::string::npos);
  // Both limits in one column record: the last column 19999 is cut to 16384, and the width 70000,
  // in 1/256 of a character and so about 273, is cut to 255. It has style 0 and does not stretch
  // the dimension out to XFD.
  sheet->Columns->AddCol(std::make_unique<TColInfo>(16379, 19999, 70000, 0, TColInfo::kCustomWidth, true));
  // Added second but written first, since cols are expected in column order. The width 512 / 256
  // gives 2; the flags 0x1005 come out as hidden, bestFit and collapsed, and the 3 shifted by 8
  // bits as outlineLevel. Style 5 is what pulls the dimension's left edge from C to B.
  sheet->Columns->AddCol(std::make_unique<TColInfo>(1, 1, 512, 5, 0x1005 | (3 << 8), true));
  const std::string xml = SheetPart();
  // A formatted column widens the used range.
  EXPECT_NE(xml.find("<dimension ref=\"B2:D20\" />"), std::string::npos);
  EXPECT_NE(xml.find("<cols><col min=\"2\" max=\"2\" width=\"2\" style=\"5\" hidden=\"1\" bestFit=\"1\" "
                     "outlineLevel=\"3\" collapsed=\"1\" />"
                     "<col min=\"16380\" max=\"16384\" width=\"255\" customWidth=\"1\" /></cols>"),
            std::string::npos)
      << xml;
}

// The options say what a user may do, while the file's attributes say what is locked, so the
// values are turned round: FormatCells = true becomes formatCells="0". An attribute at its default
// is left out, which is why the base case shows neither formatCells nor selectLockedCells.
TEST_F(XlsxSheetWriterTest, ProtectionAttributesSayWhatIsLocked) {
  struct TCase {
    const char* what;
    std::function<void(TSheetProtectionOptions&)> set;
    const char* xml;
  };
  const TCase cases[] = {
      {"a new sheet's defaults", [](TSheetProtectionOptions&) {},
       "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\" />"},
      {"formatting cells allowed", [](TSheetProtectionOptions& o) { o.FormatCells = true; },
       "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\" formatCells=\"0\" />"},
      {"selecting locked cells forbidden", [](TSheetProtectionOptions& o) { o.SelectLockedCells = false; },
       "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\" selectLockedCells=\"1\" />"},
      {"sorting and filters allowed",
       [](TSheetProtectionOptions& o) {
         o.SortCellRange = true;
         o.EditAutoFilters = true;
       },
       "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\" sort=\"0\" autoFilter=\"0\" />"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    sheet = world.NewSheet();
    TSheetProtectionOptions o;
    // The base of each case: contents, objects and scenarios protected, and selecting cells
    // allowed. The case's own change is laid over it.
    o.Contents = o.Objects = o.Scenarios = o.SelectLockedCells = o.SelectUnlockedCells = true;
    c.set(o);
    sheet->SetSheetProtectionOptions(o);
    EXPECT_NE(SheetPart().find(c.xml), std::string::npos);
  }
  // Uses the sheet left by the last case, whose protection is already set. The 16-bit password
  // value is written as four hexadecimal digits, ahead of the sheet attribute.
  sheet->SheetProtection->Password = std::make_unique<TPasswordRecord>(std::uint16_t{0xCC1A});
  EXPECT_NE(SheetPart().find("<sheetProtection password=\"CC1A\" sheet=\"1\""), std::string::npos);
}

TEST_F(XlsxSheetWriterTest, MergedCellsAndHyperlinks) {
  // Arguments run first row, first column, last row, last column, so 4, 4, 4, 6 is E5:G5. The
  // merges and links belong to the world, and SaveContext hands pointers to them to the writer.
  world.merged.MergeCells(0, 0, 1, 1);
  world.merged.MergeCells(4, 4, 4, 6);
  world.links.Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(0, 0, 0, 0),
      THyperLink::Create(THyperLinkType::Url, u"https://example.org/", u"Site", u"", u"", u"Tip")));
  world.links.Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(2, 0, 2, 1),
      THyperLink::Create(THyperLinkType::CurrentWorkbook, u"", u"", u"", u"Sheet1!A1")));
  world.links.Add(
      THLinkRecord::CreateNew(TXlsCellRange::Create(3, 0, 3, 0),
                              THyperLink::Create(THyperLinkType::Unc, u"C:/a.xlsx", u"", u"", u"")));
  world.NumberStrings();
  const auto package = SavePackage(*sheet, world.SaveContext());
  const std::string xml = PartText(package, u"xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find("<mergeCells><mergeCell ref=\"A1:B2\" /><mergeCell ref=\"E5:G5\" /></mergeCells>"),
            std::string::npos)
      << xml;
  // A link inside the workbook takes a number but no relationship.
  EXPECT_NE(xml.find("<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\" tooltip=\"Tip\" display=\"Site\" />"
                     "<hyperlink ref=\"A3:B3\" location=\"Sheet1!A1\" />"
                     "<hyperlink ref=\"A4\" r:id=\"rId3\" /></hyperlinks>"),
            std::string::npos)
      << xml;
  // The relationships are looked at apart from the sheet, since an r:id there is of use only if
  // this part has the same Id. The second link leaves a gap at rId2, and the plain path C:/a.xlsx
  // becomes a file URL marked as external.
  const std::string rels = PartText(package, u"xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos);
  EXPECT_EQ(rels.find("Id=\"rId2\""), std::string::npos);
  EXPECT_NE(rels.find("Target=\"file:///C:/a.xlsx\" TargetMode=\"External\""), std::string::npos) << rels;
}

// The schema fixes the sequence of a worksheet's children, so every optional part used here is
// filled to make its element appear, and each must start later in the text than the one before.
TEST_F(XlsxSheetWriterTest, ChildrenComeInTheFormatsOrder) {
  Cells().SetValue(0, 0, 1.0, 0);
  world.merged.MergeCells(0, 0, 0, 1);
  world.links.Add(
      THLinkRecord::CreateNew(TXlsCellRange::Create(0, 0, 0, 0),
                              THyperLink::Create(THyperLinkType::Url, u"https://e.org/", u"", u"", u"")));
  TSheetProtectionOptions o;
  o.Contents = true;
  sheet->SetSheetProtectionOptions(o);
  sheet->Columns->AddCol(std::make_unique<TColInfo>(0, 0, 512, 0, TColInfo::kCustomWidth, true));
  sheet->Set_CodeName(u"Code");
  const std::string xml = SheetPart();
  std::size_t last = 0;
  // The codeName is part of the first search text because "<sheetPr" alone is also the beginning
  // of "<sheetProtection".
  for (const char* e : {"<sheetPr codeName=\"Code\"", "<dimension", "<sheetViews", "<sheetFormatPr", "<cols",
                        "<sheetData", "<sheetProtection", "<mergeCells", "<hyperlinks"}) {
    const std::size_t at = xml.find(e);
    ASSERT_NE(at, std::string::npos) << e;
    EXPECT_GT(at, last) << e;
    last = at;
  }
}

// A sheet of an unsupported kind gives back an empty part name and uses up no part number: the
// worksheet after it, at position 3, still becomes sheet1.xml.
TEST_F(XlsxSheetWriterTest, UnsupportedSheetWritesNoPart) {
  TTbnUnsupportedSheet other(&world.globals, TGuid());
  rtl::TMemoryStream ms;
  TOpenXmlWriter w(&ms, true, TOpenXmlNamespaces::GetNamespaces(false));
  TXlsxSheetSaveContext context;
  EXPECT_EQ(TXlsxSheetWriter(w, context).WriteSheet(other, 2, kWorkbookUri), u"");
  EXPECT_EQ(TXlsxSheetWriter(w, context).WriteSheet(*sheet, 3, kWorkbookUri), u"/xl/worksheets/sheet1.xml");
  w.Close();
}

// The kind of sheet decides the folder, the root element and which children are written. A macro
// sheet keeps its cells but has its root in a namespace of its own, with the main namespace as the
// default for the children.
TEST_F(XlsxSheetWriterTest, MacroAndDialogSheets) {
  TMacroSheet macro(&world.globals, TGuid());
  macro.EnsureRequiredRecords();
  world.WithFormulas(macro);
  macro.Cells->SetValue(0, 0, 1.0, 0);
  const auto bytes = SavePackage(macro, world.SaveContext());
  const std::string xml = PartText(bytes, u"xl/macrosheets/sheet1.xml");
  EXPECT_NE(xml.find("<xm:macrosheet xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\" "
                     "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r="),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"),
            std::string::npos);

  // This flag alone turns the ordinary sheet into a dialog sheet. The code name and a cell value
  // are set on purpose, so that their absence below comes from the kind of sheet and not from a
  // lack of content.
  sheet->SheetGlobals->WsBool.Dialog = true;
  sheet->Set_CodeName(u"Code");
  Cells().SetValue(0, 0, 1.0, 0);
  const std::string dialog =
      PartText(SavePackage(*sheet, world.SaveContext()), u"xl/dialogsheets/sheet1.xml");
  EXPECT_NE(dialog.find("<dialogsheet"), std::string::npos);
  EXPECT_NE(dialog.find("<sheetFormatPr"), std::string::npos);
  for (const char* absent : {"codeName", "<dimension", "<sheetData", "<cols"})
    EXPECT_EQ(dialog.find(absent), std::string::npos) << absent;
}

TEST_F(XlsxSheetWriterTest, KeptBinaryContentIsReportedOncePerKind) {
  // A conditional format over A1 with no rules, there to show that content with a writer of its
  // own is not reported.
  auto ranges = std::make_unique<TRangeValuesList>(512, true, true, false, false);
  ranges->AddForced(std::make_unique<TExcelRange>(0, 0, 0, 0));
  sheet->ConditionalFormatList->Add(std::make_unique<TConditionalFormatDXF>(
      false, std::move(ranges), std::vector<std::unique_ptr<TConditionalFormatRuleDXF>>()));
  sheet->HeaderImages.Add(std::make_unique<TxBaseRecord>(0x0866, std::vector<std::uint8_t>{}));
  std::vector<std::u16string> reported;
  TXlsxSheetSaveContext context = world.SaveContext();
  // The context is a local copy, so the callback is set for this save alone. It may refer to the
  // local vector because the save ends inside this test.
  context.LeftOut = [&](std::u16string_view kind) { reported.emplace_back(kind); };
  SavePackage(*sheet, context);
  // Conditional formats have their writer: only the header pictures are left out.
  EXPECT_EQ(reported, (std::vector<std::u16string>{u"header pictures"}));
}

}  // namespace
}  // namespace tabulon::test

namespace tabulon::test {
namespace {

using xlsxtest::Shell;

// Stricter than its name: the test needs xmllint as well, so both tools must be there or it is
// skipped.
bool HasOpenpyxl() { return xlsxtest::HasOpenpyxl() && xlsxtest::HasTool("xmllint"); }

// A workbook of one sheet with a shared-strings part written out of the table's entries.
std::vector<std::uint8_t> SaveWithStrings(TSheetWorld& world, TSheet& sheet) {
  world.NumberStrings();
  std::int64_t total = 0;
  // The returned list is in the order of the numbers that the cells write. The si elements below
  // have to follow it one for one, or a cell would show another cell's text.
  const std::vector<TSSTEntry*> entries = world.globals.Get_SST().PrepareToSave(false, total);
  rtl::TMemoryStream package;
  {
    TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(kWorkbookUri, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    w.CreateRelationshipFromUri(u"/", w.Namespaces().OfficeDocumentRelType, 1);
    w.WriteStartDocument(u"workbook", true);
    w.WriteStartElement(u"sheets", false);
    w.WriteStartElement(u"sheet", false);
    w.WriteAtt(u"name", u"Sheet1");
    w.WriteAtt(u"sheetId", std::int32_t{1});
    w.WriteRelationship(u"id", 1);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndDocument();
    TXlsxSheetWriter(w, world.SaveContext()).WriteSheet(sheet, 1, kWorkbookUri);
    w.CreatePart(u"/xl/sharedStrings.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
    // Takes id 2 because id 1 already joins the workbook to the sheet.
    w.CreateRelationshipFromUri(kWorkbookUri, w.Namespaces().SharedStringsRelType, 2);
    w.WriteStartDocument(u"sst", false);
    for (const TSSTEntry* e : entries) {
      w.WriteStartElement(u"si", false);
      // Writes the bare text without any formatting runs, which is enough for the plain strings of
      // this test.
      w.WriteElement(u"t", e->Value.Data);
      w.WriteEndElement();
    }
    w.WriteEndDocument();
    w.Close();
  }
  return {package.Bytes().begin(), package.Bytes().end()};
}

// Fills the sheet with one of each feature and lets an independent reader say what it sees, so
// that a mistake shared by the project's own writer and reader would still show.
TEST_F(XlsxSheetWriterTest, OpenpyxlAndXmllintReadTheWrittenSheet) {
  if (!HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl or xmllint missing";
  Cells().SetValue(0, 0, 1.5, 0);
  Cells().SetValue(0, 1, std::u16string(u"text & <more>"), 0);
  Cells().SetValue(0, 2, TCellValue(true), 0);
  Put(0, 3, 0, Number(std::numeric_limits<double>::infinity()));
  // The same text as B1, so two cells refer to one entry of the strings part, and the reader must
  // find it from both.
  Cells().SetValue(1, 0, std::u16string(u"text & <more>"), 0);
  // The stored result 3 matches 1.5 * 2, but the script loads the workbook with formulas, so it
  // prints the formula text for B2.
  Put(1, 1, 0,
      TFormulaRecord::Create(1, 1, ParseFormulaText(&world.workbook, 1, u"=A1*2", true, 1, 1),
                             TSingleFormulaValue(3.0), 0, false));
  Cells().SetValue(1048575, 16383, 7.0, 0);
  // Row index 4 is row 5, and 600 twentieths of a point are the 30.0 the script prints.
  Cells().SetRowHeight(4, 600);
  sheet->Columns->AddCol(std::make_unique<TColInfo>(1, 1, 20 * 256, 0, TColInfo::kCustomWidth, true));
  world.merged.MergeCells(2, 3, 3, 4);
  world.links.Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(2, 0, 2, 0),
      THyperLink::Create(THyperLinkType::Url, u"https://example.org/x", u"", u"", u"")));
  TSheetProtectionOptions o;
  o.Contents = o.Objects = o.Scenarios = o.SelectLockedCells = o.SelectUnlockedCells = true;
  o.FormatCells = true;
  sheet->SetSheetProtectionOptions(o);

  const auto bytes = SaveWithStrings(world, *sheet);
  // A writable array, because mkdtemp replaces the X characters in place with the name of the
  // directory it makes.
  char dir[] = "/tmp/xlsx_sheet_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/out.xlsx";
  {
    // The stream lives in its own block so that it is flushed and closed before a tool opens the
    // file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string sheetFile = std::string(dir) + "/sheet1.xml";
  {
    std::ofstream out(sheetFile, std::ios::binary);
    out << PartText(bytes, u"xl/worksheets/sheet1.xml");
  }
  // With --noout xmllint prints nothing but errors; this shows that the part is well-formed, not
  // that it fits the schema.
  const auto lint = Shell("xmllint --noout " + sheetFile);
  EXPECT_EQ(lint.second, 0) << lint.first;

  const std::string script =
      "import openpyxl,sys\n"
      "wb=openpyxl.load_workbook(sys.argv[1])\n"
      "ws=wb['Sheet1']\n"
      "for ref in ['A1','B1','C1','D1','A2','B2','XFD1048576']:\n"
      "  print(ref, repr(ws[ref].value))\n"
      "print('merged', [str(r) for r in ws.merged_cells.ranges])\n"
      "print('link', ws['A3'].hyperlink.target)\n"
      "print('protection', ws.protection.sheet, ws.protection.formatCells, ws.protection.formatRows)\n"
      "print('width', ws.column_dimensions['B'].width)\n"
      "print('height', ws.row_dimensions[5].height)\n";
  const std::string scriptFile = std::string(dir) + "/read.py";
  // The unnamed stream is destroyed at the end of this statement, so the script is complete on
  // disk before Python starts.
  std::ofstream(scriptFile) << script;
  const auto run = Shell(xlsxtest::Python() + " " + scriptFile + " " + file);
  // Comes before the ASSERT, which leaves the function when it fails and would leave the directory
  // behind.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(run.second, 0) << run.first;
  // formatCells reads False because it was allowed, and formatRows reads True, the locked default
  // that the writer left out. The last cell prints 7 and not 7.0, since the whole number was
  // written without a decimal point.
  EXPECT_EQ(run.first,
            "A1 1.5\n"
            "B1 'text & <more>'\n"
            "C1 True\n"
            "D1 '#NUM!'\n"
            "A2 'text & <more>'\n"
            "B2 '=A1*2'\n"
            "XFD1048576 7\n"
            "merged ['D3:E4']\n"
            "link https://example.org/x\n"
            "protection True False True\n"
            "width 20.0\n"
            "height 30.0\n");
}

}  // namespace
}  // namespace tabulon::test
