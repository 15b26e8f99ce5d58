// Range edits and sheet operations that must leave the workbook whole: tables grow, move or refuse
// the edit, a sort refuses to cut merged cells, inserted rows join the outline group around them,
// deleting sheets keeps a visible sheet active and turns references to their tables into #REF!,
// and a sheet copied in front of itself takes the workbook names that refer to it. Every edited
// workbook is saved as .xlsx and read by openpyxl and LibreOffice once for the whole program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/table_definition.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/workbook.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

TCellValue Text(const char16_t* text) { return TCellValue(std::u16string(text)); }
// The text is passed with its leading "=", as the callers write it. ValueAt gives it back in the
// same form.
TCellValue Formula(const char16_t* text) { return TCellValue(TFormula::Create(text)); }

// Reads a cell for comparison as text: a formula gives its own text rather than its result, and a
// number loses any fraction, so 2.5 would read "2". The tests therefore keep to whole numbers. The
// format index the getter hands back in xf is ignored.
std::string ValueAt(TXlsFile& xls, int sheet, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = xls.GetCellValue(sheet, row, col, xf);
  if (v.IsFormula()) return rtl::Utf16ToUtf8(v.AsFormula().Text);
  if (v.IsNumber()) return std::to_string(static_cast<long long>(v.AsNumber()));
  return rtl::Utf16ToUtf8(v.ToStringInvariant().Value());
}

// Calculates the cell before reading it, so an edit just made counts. An error, a text or an empty
// result comes back as -1, which therefore can't serve as an expected value.
double NumberAt(TXlsFile& xls, int sheet, int row, int col) {
  const TCellValue v = xls.RecalcCell(sheet, row, col, true);
  return v.IsNumber() ? v.AsNumber() : -1;
}

// A1:C4 on the first sheet, a table named BigCity: City, Lat, Lon over three cities.
void AddCityTable(TXlsFile& xls) {
  const char16_t* headers[] = {u"City", u"Lat", u"Lon"};
  for (int c = 0; c < 3; ++c) xls.SetCellValue(1, 1, c + 1, Text(headers[c]), -1);
  const char16_t* cities[] = {u"Oslo", u"Rome", u"Lima"};
  for (int r = 0; r < 3; ++r) {
    xls.SetCellValue(1, r + 2, 1, Text(cities[r]), -1);
    // Lat is 10, 20, 30 down the rows, which is where the 60 expected of SUM(BigCity[Lat]) comes
    // from. Lon is ten times as large, so reading the wrong column would give 600.
    xls.SetCellValue(1, r + 2, 2, 10.0 * (r + 1), -1);
    xls.SetCellValue(1, r + 2, 3, 100.0 * (r + 1), -1);
  }
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = u"BigCity";
  // The range counts the header row: row 1 holds the names and rows 2 to 4 the cities. No column
  // names are set here, yet the tests expect those of the header cells, so the cells are filled
  // before the table is added.
  d->Range = TXlsCellRange::Create(1, 1, 4, 3);
  d->HasHeaderRow = true;
  d->Style.Name = u"TableStyleMedium9";
  // AddTable is given no sheet, so the first sheet is made active beforehand. Callers with several
  // sheets find sheet 1 active afterwards.
  xls.Set_ActiveSheet(1);
  xls.AddTable(*d);
}

// Positions count from 0, and the comma goes in front of every name but the first, so the result
// compares directly with lists such as "City,Lat,Lon".
std::string ColumnNames(const TTableDefinition& table) {
  std::string names;
  for (std::int32_t i = 0; i < table.ColumnCount(); ++i) {
    if (i > 0) names += ',';
    names += rtl::Utf16ToUtf8(table.ColumnFromPos(i).Name);
  }
  return names;
}

// Every cell of the first sheet's A1:H12 as text, and the table's range: what a refused edit must
// leave as it found.
std::string Snapshot(TXlsFile& xls) {
  std::string s;
  // The area takes in the table at A1:C4, the loose numbers in A8:B8 and E8:F11, where one refused
  // move would have put its cells. The "|" after each cell keeps a text that slid into its
  // neighbour from giving the same string.
  for (int r = 1; r <= 12; ++r)
    for (int c = 1; c <= 8; ++c) s += ValueAt(xls, 1, r, c) + "|";
  // The table is used without a null check, so a snapshot needs a workbook that still has its
  // table.
  const std::shared_ptr<TTableDefinition> table = xls.GetTable(1);
  const TXlsCellRange& r = table->Range;
  return s + std::to_string(r.Top) + "," + std::to_string(r.Left) + ":" + std::to_string(r.Bottom) + "," +
         std::to_string(r.Right) + " " + ColumnNames(*table);
}

// Ranges are given as top, left, bottom, right, so this runs from row 1 to the last row: Cols(2,
// 3) is the whole of B:C.
TXlsCellRange Cols(int first, int last) {
  return TXlsCellRange::Create(1, first, TTbnConsts::Max_Rows() + 1, last);
}
// The same for whole rows: Rows(4, 5) is rows 4 and 5 over the full width of the sheet.
TXlsCellRange Rows(int first, int last) {
  return TXlsCellRange::Create(first, 1, last, TTbnConsts::Max_Columns() + 1);
}

// ---------------------------------------------------------------- the edits the readers see

struct TEditedBook {
  // Serves as file name and as the first word of each line exchanged with the reader. It must end
  // in .xlsx to be picked up, and must hold no space, because both sides split their lines at
  // spaces.
  const char* File;
  // Is handed a newly constructed workbook and has to call NewFile itself. An rtl::Exception it
  // throws is recorded against the file, and the other books are still made.
  std::function<void(TXlsFile&)> Make;
  // Cells whose values LibreOffice reports: "sheet!A1" (sheet 1-based).
  std::vector<std::string> Cells;
};

// The producer and the test walk this same list, so a book added here is written, read and
// expected to load in LibreOffice without further registration. Values and table layouts still
// need their own expectations in the test.
const std::vector<TEditedBook>& EditedBooks() {
  static const std::vector<TEditedBook> books = {
      {"columns_in_table.xlsx",
       [](TXlsFile& xls) {
         xls.NewFile(1);
         AddCityTable(xls);
         // Two whole columns go in front of B, inside the table. City stays in A while Lat and Lon
         // move to D and E, so the table should grow from A1:C4 to A1:E4.
         xls.InsertAndCopyRange(Cols(2, 3), 1, 2, 1, TTbnInsertMode::ShiftColRight, 2);
       },
       {}},
      {"moved_table.xlsx",
       [](TXlsFile& xls) {
         xls.NewFile(1);
         AddCityTable(xls);
         // H1 lies outside both the old place A1:C4 and the new one B10:D13, so the formula stays
         // where it is and must still find the table after the move.
         xls.SetCellValue(1, 1, 8, Formula(u"=SUM(BigCity[Lat])"), -1);
         // The target is given by its top left cell: four rows by three columns from row 10,
         // column 2 end at row 13, column 4, which is B10:D13.
         xls.MoveRange(TXlsCellRange::Create(1, 1, 4, 3), 10, 2, TTbnInsertMode::NoneDown, true);
       },
       {"1!H1"}},
      {"deleted_sheet_tables.xlsx",
       [](TXlsFile& xls) {
         xls.NewFile(2);
         AddCityTable(xls);
         // The formula sits on the sheet that survives. Once sheet 1 is gone this sheet is number
         // 1, hence the cells "1!A1" and "1!A2" below.
         xls.SetCellValue(2, 1, 1, Formula(u"=SUM(BigCity[Lat])"), -1);
         // A plain number beside the broken reference shows that the rest of the surviving sheet
         // is still read.
         xls.SetCellValue(2, 2, 1, 7.0, -1);
         // DeleteSheet starts at the active sheet and its argument is a count, so the sheet to
         // remove has to be made active first.
         xls.Set_ActiveSheet(1);
         xls.DeleteSheet(1);
       },
       {"1!A1", "1!A2"}},
      {"names_of_copy.xlsx",
       [](TXlsFile& xls) {
         xls.NewFile(1);
         xls.Set_SheetName(u"Data");
         // Without a sheet number the call writes to the active sheet: row, column, value, format.
         // The five-argument form used after the copy starts with the sheet.
         xls.SetCellValue(1, 1, 3.0, -1);
         apitest::AddName(xls, u"myName", u"=Data!$A$1");
         xls.SetCellValue(1, 2, Formula(u"=myName*2"), -1);
         // Copies sheet 1 in front of sheet 1, once. The copy becomes sheet 1 and the source moves
         // to 2.
         xls.InsertAndCopySheets(1, 1, 1);
         // Changes A1 on the copy only, so the two sheets give different results, 10 and 6, and
         // show which A1 each one's myName reads.
         xls.SetCellValue(1, 1, 1, 5.0, -1);
       },
       {"1!B1", "2!B1"}},
      {"hidden_after_deleted.xlsx",
       [](TXlsFile& xls) {
         xls.NewFile(3);
         // Hides the sheet right behind the one to be deleted, so that the next in line can't
         // simply become the active one. Visibility is set on the active sheet, which is why the
         // active sheet goes to 2 and back to 1.
         xls.Set_ActiveSheet(2);
         xls.Set_SheetVisible(TXlsSheetVisible::Hidden);
         xls.Set_ActiveSheet(1);
         xls.DeleteSheet(1);
       },
       {}},
      {"rows_in_group.xlsx",
       [](TXlsFile& xls) {
         xls.NewFile(1);
         for (int r = 1; r <= 6; ++r) xls.SetCellValue(r, 1, static_cast<double>(r), -1);
         xls.SetRowOutlineLevel(2, 5, 1);
         // Rows 2-5 form the group and two rows go in front of row 4, inside it. The group should
         // then cover rows 2-7, which the reader reports as 011111100 for rows 1-9.
         xls.InsertAndCopyRange(Rows(4, 5), 4, 1, 1, TTbnInsertMode::ShiftRowDown, 2);
       },
       {}},
      {"rows_in_collapsed_group.xlsx",
       [](TXlsFile& xls) {
         xls.NewFile(1);
         for (int r = 1; r <= 9; ++r) xls.SetCellValue(r, 1, static_cast<double>(r), -1);
         xls.SetRowOutlineLevel(2, 7, 1);
         // Row 8 is the summary row under the group, so collapsing it hides rows 2-7. Two rows
         // inserted at 3 should be hidden too, making rows 2-9 hidden.
         xls.CollapseOutlineNodeRow(8, true);
         xls.InsertAndCopyRange(Rows(3, 4), 3, 1, 1, TTbnInsertMode::ShiftRowDown, 2);
       },
       {}},
  };
  return books;
}

// Filled while the books are produced and read by the test, keyed by file name. As a function's
// static it is built on first use, so it doesn't depend on the order in which namespace-scope
// objects are set up.
std::map<std::string, std::string>& ProduceErrors() {
  static std::map<std::string, std::string> errors;
  return errors;
}

// One line a file: "<file> openpyxl <sheet>:<table>=<ref>:<columns>;... levels <outline levels>",
// "<file> hidden <h for each hidden row of 1-11>",
// "<file> office loaded|failed", and "<file> <cell> <value>" for the cells LibreOffice computed.
constexpr char kReader[] = R"py(import os
g = convert.__globals__
out = open('read.txt', 'w', encoding='utf-8')
cells = {}
for line in open('cells.txt', encoding='utf-8').read().splitlines():
    name, cell = line.split(' ', 1)
    cells.setdefault(name, []).append(cell)
for name in sorted(n for n in os.listdir('.') if n.endswith('.xlsx')):
    wb = shared_load('openpyxl', name)
    parts = []
    for ws in wb.worksheets:
        for t in ws.tables.values():
            parts.append('%s:%s=%s:%s' % (ws.title, t.name, t.ref, ','.join(c.name for c in t.tableColumns)))
    levels = ''.join(str(wb.worksheets[0].row_dimensions[r].outline_level or 0) for r in range(1, 10))
    print(name, 'openpyxl', ';'.join(parts), 'levels', levels, file=out)
    print(name, 'hidden', ''.join('h' if wb.worksheets[0].row_dimensions[r].hidden else '.' for r in range(1, 12)),
          file=out)
    if office_desktop() is None:
        continue
    import uno
    doc = None
    try:
        doc = office_desktop().loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(name)), '_blank', 0,
                                                    (g['prop']('Hidden', True),))
    except Exception:
        doc = None
    print(name, 'office', 'loaded' if doc is not None else 'failed', file=out)
    if doc is None:
        continue
    try:
        doc.calculateAll()
        for cell in cells.get(name, []):
            sheet, address = cell.split('!')
            c = doc.Sheets.getByIndex(int(sheet) - 1).getCellRangeByName(address)
            print(name, cell, c.getString(), file=out)
    finally:
        doc.close(True)
)py";

// Writes the list of cells to read and then every workbook into the batch's directory. The list is
// complete on disk only when this function returns and the stream closes, so the reader has to
// start after that.
void ProduceEditedBooks(const std::filesystem::path& dir) {
  std::ofstream cells(dir / "cells.txt");
  for (const TEditedBook& book : EditedBooks()) {
    for (const std::string& cell : book.Cells) cells << book.File << " " << cell << "\n";
    // The catch is inside the loop, so a book that fails costs only its own file. Its lines in
    // cells.txt do no harm, since the reader goes by the .xlsx files it finds.
    try {
      TXlsFile xls;
      book.Make(xls);
      xls.Save(apitest::U16(dir / book.File));
    } catch (const rtl::Exception& e) {
      ProduceErrors()[book.File] = rtl::Utf16ToUtf8(e.Message());
    }
  }
}

// Constructing this object ties the script and the producer to the key "keepwhole". The test asks
// for its batch by the same string, so the two must change together.
const apitest::TReaderBatchProducer kEditedProducer("keepwhole", kReader, ProduceEditedBooks);

std::map<std::string, std::string> ReadLines(const std::filesystem::path& path) {
  std::map<std::string, std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    // Drops lines with fewer than two spaces. With no space at all, first + 1 wraps round to 0 and
    // the second search fails as well, so that case ends here too.
    if (second == std::string::npos) continue;
    lines[line.substr(0, second)] = line.substr(second + 1);
  }
  return lines;
}

TEST(XlsFileEditsKeepWhole, EditedWorkbooksOpenInOpenpyxlAndLibreOfficeAsEdited) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("keepwhole");
  ASSERT_EQ(batch.ProduceError, "");
  // Reported before the skip below, so a workbook that couldn't be made or saved fails the test
  // even where Python is absent.
  for (const auto& [file, message] : ProduceErrors()) ADD_FAILURE() << file << ": " << message;
  if (!batch.Ran) GTEST_SKIP() << "python3 not run";
  // The presence of reader.err is taken as a failed script, and its content becomes the failure
  // message.
  if (std::filesystem::exists(batch.Dir / "reader.err")) {
    std::ifstream err(batch.Dir / "reader.err");
    std::stringstream text;
    text << err.rdbuf();
    FAIL() << text.str();
  }
  // Not const, because operator[] is used for the lookups: a line the reader never wrote comes
  // back as an empty string and fails its comparison.
  std::map<std::string, std::string> read = ReadLines(batch.Dir / "read.txt");
  EXPECT_EQ(read["columns_in_table.xlsx openpyxl"],
            "Sheet1:BigCity=A1:E4:City,Column4,Column5,Lat,Lon levels 000000000");
  EXPECT_EQ(read["moved_table.xlsx openpyxl"], "Sheet1:BigCity=B10:D13:City,Lat,Lon levels 000000000");
  // With no tables the script prints an empty field between two spaces. The split takes the first
  // of them, so the value begins with the other one.
  EXPECT_EQ(read["deleted_sheet_tables.xlsx openpyxl"], " levels 000000000");
  EXPECT_EQ(read["rows_in_group.xlsx openpyxl"], " levels 011111100");
  EXPECT_EQ(read["rows_in_collapsed_group.xlsx hidden"], ".hhhhhhhh..");
  bool office = false;
  // The script writes an "office" line only when it has a LibreOffice desktop, so one such key is
  // enough. This has to run before the lookups of "office" keys below, which would insert those
  // keys themselves.
  for (const auto& [key, value] : read) office = office || key.ends_with(" office");
  if (!office) GTEST_SKIP() << "LibreOffice is not installed";
  for (const TEditedBook& book : EditedBooks())
    EXPECT_EQ(read[std::string(book.File) + " office"], "loaded") << book.File;
  EXPECT_EQ(read["moved_table.xlsx 1!H1"], "60");
  EXPECT_EQ(read["deleted_sheet_tables.xlsx 1!A1"], "#REF!");
  EXPECT_EQ(read["deleted_sheet_tables.xlsx 1!A2"], "7");
  // The copy's name reads the copy: 5 * 2 there, 3 * 2 on the source.
  EXPECT_EQ(read["names_of_copy.xlsx 1!B1"], "10");
  EXPECT_EQ(read["names_of_copy.xlsx 2!B1"], "6");
}

// ---------------------------------------------------------------- tables

TEST(XlsFileEditsKeepWhole, ColumnsInsertedThroughATableAreNewColumnsWithNamesInTheirHeaders) {
  struct TCase {
    const char* name;
    TXlsCellRange range;
    // In these cases 2 gives new columns with generated names, while 0 brings the content of the
    // source range along.
    std::int32_t copyMode;
    TTbnInsertMode mode;
    const char* columns;
  };
  const TCase cases[] = {
      {"whole columns B:C", Cols(2, 3), 2, TTbnInsertMode::ShiftColRight, "City,Column4,Column5,Lat,Lon"},
      {"cells over the table's rows", TXlsCellRange::Create(1, 3, 4, 3), 2, TTbnInsertMode::ShiftRangeRight,
       "City,Lat,Column4,Lon"},
      // The copied header would repeat Lat: the new column takes a name of its own.
      {"a copy of column B", TXlsCellRange::Create(1, 2, 4, 2), 0, TTbnInsertMode::ShiftRangeRight,
       "City,Column4,Lat,Lon"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    xls.NewFile(1);
    AddCityTable(xls);
    // The range is inserted in front of itself, so its left column is also where the first new
    // column lands, and the header check below looks there.
    xls.InsertAndCopyRange(c.range, 1, c.range.Left, 1, c.mode, c.copyMode);
    const std::shared_ptr<TTableDefinition> table = xls.GetTable(1);
    EXPECT_EQ(ColumnNames(*table), c.columns);
    // The table had three columns, so the first new one is the fourth. Its name must stand in the
    // header cell as well as in the table definition, or the two would disagree in the saved file.
    EXPECT_EQ(ValueAt(xls, 1, 1, c.range.Left), "Column4");
    const auto reopened = apitest::SavedAndReopened(xls, TFileFormats::Xlsx);
    ASSERT_EQ(reopened->Get_TableCountInWorkbook(), 1);
    EXPECT_EQ(ColumnNames(*reopened->GetTable(1)), c.columns);
    EXPECT_EQ(reopened->GetTable(1)->Range, table->Range);
  }
}

// ---------------------------------------------------------------- formulas not kept

// A formula's text makes entries as it is read: another book with its sheet, an add-in function
// (CONCAT), its own sheet. A write that is refused, or only tried, takes them away again.
TEST(XlsFileEditsKeepWhole, AFormulaRefusedOrOnlyTriedLeavesNoEntryOfItsText) {
  // NoSuchName is defined nowhere in these books, which is what makes the text fail. It stands
  // last, behind the other book, the add-in function and the sheet reference whose entries must be
  // taken away again.
  const std::u16string refused = u"=[b.xlsx]Data!A1+CONCAT(Sheet1!A1)+NoSuchName";
  struct TCase {
    const char* name;
    std::function<void(TXlsFile&)> edit;
    // What the book holds once the edit is made, the same edit with nothing to read.
    std::function<void(TXlsFile&)> asIfRead;
  };
  const auto none = [](TXlsFile&) {};
  // The edits capture the refused text by reference and run within this test. Where the second
  // function is none, the edit must leave the book exactly as it was made.
  const TCase cases[] = {
      {"a check's trial of another book's cell",
       [](TXlsFile& x) { x.CheckDataValidation(3, 3, Formula(u"=[b.xlsx]Data!A1"), false); }, none},
      {"a check's trial of an add-in function",
       [](TXlsFile& x) { x.CheckDataValidation(3, 3, Formula(u"=CONCAT(A1)"), false); }, none},
      {"a cell", [&](TXlsFile& x) { x.SetCellValue(3, 3, TCellValue(TFormula::Create(refused)), -1); }, none},
      {"an array formula",
       [&](TXlsFile& x) { x.SetCellValue(3, 3, TCellValue(TFormula::Create(u"{" + refused + u"}")), -1); },
       none},
      {"a text that reads as no formula", [&](TXlsFile& x) { x.SetCellFromString(3, 3, refused, -1); },
       [&](TXlsFile& x) { x.SetCellValue(3, 3, refused, -1); }},
      {"a defined name",
       [&](TXlsFile& x) { x.SetNamedRange(TXlsNamedRange::Create(u"Total", 0, 0, refused.substr(1))); },
       none},
      {"a validation",
       [&](TXlsFile& x) {
         TDataValidationInfo dv;
         dv.ValidationType = TDataValidationDataType::Custom;
         dv.FirstFormula = refused;
         // D4 lies apart from C3, where every book already has a validation, so the refused one
         // doesn't meet an existing one.
         x.AddDataValidation(TXlsCellRange::Create(4, 4, 4, 4), dv);
       },
       none},
      {"a rule with a format of its own, after one that reads",
       [&](TXlsFile& x) {
         // This rule reads without error and carries a bold format, the next one an italic format.
         // The expected book has neither, so refusing the second rule must also undo whatever the
         // first one added.
         auto good = TConditionalExpressionRule::Create(1, false, u"=A1>0");
         good->Get_FormatDef().ApplyFont.BoldAndItalic = true;
         good->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
         auto bad = TConditionalExpressionRule::Create(2, false, refused);
         bad->Get_FormatDef().ApplyFont.BoldAndItalic = true;
         bad->Get_FormatDef().Font.Style = TTbnFontStyles::Italic;
         x.AddConditionalFormat(
             TConditionalFormat::Create({TXlsCellRange::Create(2, 2, 3, 2)}, {good, bad}, false));
       },
       none},
  };
  // Gives the edited and the expected book the same start. C3 accepts whole numbers from 0 to 10,
  // so the two trial checks at row 3, column 3 have a validation to work on.
  const auto make = [](TXlsFile& x) {
    x.NewFile(1);
    x.SetCellValue(1, 1, 1.0, -1);
    TDataValidationInfo dv;
    dv.ValidationType = TDataValidationDataType::WholeNumber;
    dv.Condition = TDataValidationConditionType::Between;
    dv.FirstFormula = u"=0";
    dv.SecondFormula = u"=10";
    x.AddDataValidation(TXlsCellRange::Create(3, 3, 3, 3), dv);
  };
  // Turns the whole book into bytes, so an entry left over anywhere in the saved content shows up,
  // not just one in the cells a test would think to read.
  const auto saved = [](TXlsFile& x) {
    x.Recalc();
    rtl::TMemoryStream stream;
    x.SaveForHashing(stream, 0);
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile expected;
    make(expected);
    c.asIfRead(expected);
    TXlsFile xls;
    make(xls);
    // Whether the edit throws is not checked here, since the text case is meant to be stored as
    // plain text. What counts is the state of the book afterwards.
    static_cast<void>(apitest::MessageOf([&] { c.edit(xls); }));
    EXPECT_TRUE(saved(xls) == saved(expected));
    // What the text names is made again by a write that keeps it.
    xls.SetCellValue(5, 5, Formula(u"=[b.xlsx]Data!A1+LEN(CONCAT(A1))"), -1);
    const auto reopened = apitest::SavedAndReopened(xls, TFileFormats::Xlsx);
    EXPECT_EQ(ValueAt(*reopened, 1, 5, 5), "=[b.xlsx]Data!A1+LEN(CONCAT(A1))");
  }
}

TEST(XlsFileEditsKeepWhole, EditsThatWouldCutATableApartAreRefusedBeforeAnyChange) {
  struct TCase {
    const char* name;
    std::function<void(TXlsFile&)> edit;
  };
  // Each edit touches only part of A1:C4. Moving A1:B4, for instance, would leave the Lon column
  // behind, and moving A8:B8 to B1 would overwrite the headers Lat and Lon.
  const TCase cases[] = {
      {"cells inserted sideways through two of its rows",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(TXlsCellRange::Create(2, 2, 3, 2), 2, 2, 1, TTbnInsertMode::ShiftRangeRight, 2);
       }},
      {"cells inserted down through one of its columns",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(TXlsCellRange::Create(2, 2, 2, 2), 2, 2, 1, TTbnInsertMode::ShiftRangeDown, 2);
       }},
      {"cells inserted down through a column left of it and its first",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRangeDown, 2);
       }},
      {"cells deleted sideways in one of its rows",
       [](TXlsFile& x) {
         x.DeleteRange(TXlsCellRange::Create(3, 2, 3, 2), TTbnInsertMode::ShiftRangeRight);
       }},
      {"cells deleted up in one of its columns",
       [](TXlsFile& x) { x.DeleteRange(TXlsCellRange::Create(3, 3, 3, 3), TTbnInsertMode::ShiftRangeDown); }},
      {"its header row deleted with one data row",
       [](TXlsFile& x) { x.DeleteRange(Rows(1, 2), TTbnInsertMode::ShiftRowDown); }},
      {"part of it moved away",
       [](TXlsFile& x) {
         x.MoveRange(TXlsCellRange::Create(1, 1, 4, 2), 8, 5, TTbnInsertMode::NoneDown, true);
       }},
      // Numbers sort before text: the header row would go to the bottom.
      {"a sort of its rows with the header among them",
       [](TXlsFile& x) {
         const std::int32_t keys[] = {2};
         x.Sort(TXlsCellRange::Create(1, 1, 4, 3), true, keys, {}, nullptr, 1);
       }},
      {"cells moved onto its header",
       [](TXlsFile& x) {
         x.MoveRange(TXlsCellRange::Create(8, 1, 8, 2), 1, 2, TTbnInsertMode::NoneDown, true);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    xls.NewFile(1);
    AddCityTable(xls);
    // A8:B8 lie below the table and are the cells the last case moves onto its header. The other
    // cases have them too, so the snapshot also shows loose cells staying put.
    xls.SetCellValue(8, 1, 1.0, -1);
    xls.SetCellValue(8, 2, 2.0, -1);
    const std::string before = Snapshot(xls);
    // Asks for this one error number, so a refusal for some other reason doesn't pass.
    EXPECT_EQ(apitest::XlsErrorOf([&] { c.edit(xls); }), 68);
    EXPECT_EQ(Snapshot(xls), before);
  }
}

TEST(XlsFileEditsKeepWhole, AMovedBlockTakesTheTableItHoldsAndRowsSortWithinIt) {
  TXlsFile xls;
  xls.NewFile(1);
  AddCityTable(xls);
  xls.SetCellValue(1, 8, Formula(u"=SUM(BigCity[Lat])"), -1);
  xls.MoveRange(TXlsCellRange::Create(1, 1, 4, 3), 10, 2, TTbnInsertMode::NoneDown, true);
  EXPECT_EQ(xls.GetTable(1)->Range, TXlsCellRange::Create(10, 2, 13, 4));
  // The old place must be free as well: A1 no longer belongs to any table.
  EXPECT_EQ(xls.GetTableAtCell(1, 1, 1), nullptr);
  EXPECT_EQ(NumberAt(xls, 1, 1, 8), 60);
  // The data rows of the moved table sort by latitude, highest first; the table stays.
  const std::int32_t keys[] = {3};
  const TSortOrder orders[] = {TSortOrder::Descending};
  // The range starts at row 11, leaving the header in row 10 out. That is the difference from the
  // refused sort above, whose range included the header row.
  xls.Sort(TXlsCellRange::Create(11, 2, 13, 4), true, keys, orders, nullptr, 1);
  // Lat and Lon both rise from Oslo over Rome to Lima, so a descending order puts Lima in row 11
  // and Oslo in row 13.
  EXPECT_EQ(ValueAt(xls, 1, 11, 2), "Lima");
  EXPECT_EQ(ValueAt(xls, 1, 13, 2), "Oslo");
  EXPECT_EQ(xls.GetTable(1)->Range, TXlsCellRange::Create(10, 2, 13, 4));
  const auto reopened = apitest::SavedAndReopened(xls, TFileFormats::Xlsx);
  EXPECT_EQ(reopened->GetTable(1)->Range, TXlsCellRange::Create(10, 2, 13, 4));
  EXPECT_EQ(NumberAt(*reopened, 1, 1, 8), 60);
}

// ---------------------------------------------------------------- sheets

TEST(XlsFileEditsKeepWhole, DeletingSheetsLeavesAVisibleSheetActive) {
  struct TCase {
    const char* name;
    std::vector<bool> visible;
    // Counts sheets from 1, and is also where the deletion starts, with count sheets removed from
    // there on.
    int active;
    int count;
    int activeAfter;  // 0: refused
  };
  // In the first case sheets 2 (hidden) and 3 (visible) remain and are renumbered 1 and 2, so 2
  // must be active. In the third, what remains behind sheet 1 is hidden, so the choice has to go
  // back to 1.
  const TCase cases[] = {
      {"a hidden sheet takes the deleted one's place", {true, false, true}, 1, 1, 2},
      {"the last sheet goes and the one before is hidden", {true, false, true}, 3, 1, 1},
      {"two hidden sheets follow", {true, true, false, false}, 2, 1, 1},
      {"only hidden sheets would be left", {false, true, false}, 2, 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    xls.NewFile(static_cast<std::int32_t>(c.visible.size()));
    for (std::size_t i = 0; i < c.visible.size(); ++i) {
      // Both the cell write and the visibility below go to the active sheet, so each sheet is made
      // active in turn. The sheet to delete is selected only after this loop.
      xls.Set_ActiveSheet(static_cast<std::int32_t>(i) + 1);
      xls.SetCellValue(1, 1, static_cast<double>(i + 1), -1);
      if (!c.visible[i]) xls.Set_SheetVisible(TXlsSheetVisible::Hidden);
    }
    xls.Set_ActiveSheet(c.active);
    if (c.activeAfter == 0) {
      EXPECT_EQ(apitest::XlsErrorOf([&] { xls.DeleteSheet(c.count); }), 42);
      // A refused deletion must not have removed anything, so the count is still that of the
      // start.
      EXPECT_EQ(xls.Get_SheetCount(), static_cast<std::int32_t>(c.visible.size()));
      continue;
    }
    xls.DeleteSheet(c.count);
    EXPECT_EQ(xls.Get_ActiveSheet(), c.activeAfter);
    // The workbook model counts sheets from 0 and the API from 1. Both are checked, since a
    // deletion that updated only one of them would leave the two apart.
    EXPECT_EQ(xls.Workbook().Get_ActiveSheet(), c.activeAfter - 1);
    EXPECT_EQ(xls.GetSheetVisible(c.activeAfter), TXlsSheetVisible::Visible);
    const auto reopened = apitest::SavedAndReopened(xls, TFileFormats::Xlsx);
    EXPECT_EQ(reopened->Get_ActiveSheet(), c.activeAfter);
  }
}

TEST(XlsFileEditsKeepWhole, ReferencesToTheTablesOfADeletedSheetBecomeRefErrors) {
  TXlsFile xls;
  xls.NewFile(2);
  AddCityTable(xls);
  xls.SetCellValue(2, 1, 1, Formula(u"=SUM(BigCity[Lat])"), -1);
  // Refers to a cell on its own sheet and must come through the deletion unchanged, unlike the
  // formula that names the table.
  xls.SetCellValue(2, 1, 2, Formula(u"=A1+1"), -1);
  // An indirect way to the table: the cell using Lats holds no table reference itself, so its
  // result turns into an error only if the name's own formula is dealt with.
  apitest::AddName(xls, u"Lats", u"=BigCity[Lat]");
  xls.SetCellValue(2, 1, 3, Formula(u"=SUM(Lats)"), -1);
  // Shows the reference works before the deletion, so the error afterwards comes from the
  // deletion.
  EXPECT_EQ(NumberAt(xls, 2, 1, 1), 60);
  xls.Set_ActiveSheet(1);
  xls.DeleteSheet(1);
  EXPECT_EQ(ValueAt(xls, 1, 1, 1), "=SUM(#REF!)");
  EXPECT_EQ(ValueAt(xls, 1, 1, 2), "=A1+1");
  EXPECT_TRUE(xls.RecalcCell(1, 1, 1, true).IsError());
  EXPECT_TRUE(xls.RecalcCell(1, 1, 3, true).IsError());
  const auto reopened = apitest::SavedAndReopened(xls, TFileFormats::Xlsx);
  EXPECT_EQ(ValueAt(*reopened, 1, 1, 1), "=SUM(#REF!)");
}

TEST(XlsFileEditsKeepWhole, ASheetCopiedInFrontOfItsSourceTakesTheWorkbookNamesThatReferToIt) {
  for (const int insertBefore : {1, 2}) {
    SCOPED_TRACE(insertBefore);
    TXlsFile xls;
    xls.NewFile(1);
    xls.Set_SheetName(u"Data");
    xls.SetCellValue(1, 1, 3.0, -1);
    apitest::AddName(xls, u"myName", u"=Data!$A$1");
    xls.SetCellValue(1, 2, Formula(u"=myName*2"), -1);
    xls.InsertAndCopySheets(1, insertBefore, 1);
    const int copy = insertBefore;
    // There are two sheets, so the source is the other number: with the copy in front it is 2,
    // with the copy behind it is 1.
    const int source = 3 - insertBefore;
    xls.SetCellValue(copy, 1, 1, 5.0, -1);
    // 5 * 2 on the copy and 3 * 2 on the source. If both sheets shared one name the two results
    // would be equal.
    EXPECT_EQ(NumberAt(xls, copy, 1, 2), 10);
    EXPECT_EQ(NumberAt(xls, source, 1, 2), 6);
    const auto reopened = apitest::SavedAndReopened(xls, TFileFormats::Xlsx);
    EXPECT_EQ(NumberAt(*reopened, copy, 1, 2), 10);
    EXPECT_EQ(NumberAt(*reopened, source, 1, 2), 6);
  }
}

// ---------------------------------------------------------------- merged cells and outline

TEST(XlsFileEditsKeepWhole, ASortThatWouldCutMergedCellsIsRefusedBeforeAnyChange) {
  struct TCase {
    const char* name;
    TXlsCellRange merged;
    TXlsCellRange after;  // null: refused
  };
  const TCase cases[] = {
      {"a block over two rows of the sort", TXlsCellRange::Create(2, 1, 3, 1), TXlsCellRange::Null()},
      {"a block reaching right of the range", TXlsCellRange::Create(2, 2, 2, 3), TXlsCellRange::Null()},
      {"a block reaching into the range from above", TXlsCellRange::Create(1, 2, 2, 2),
       TXlsCellRange::Null()},
      // Row a goes from the top to the bottom of the range, and its block with it.
      {"a block within one row of the range", TXlsCellRange::Create(2, 1, 2, 2),
       TXlsCellRange::Create(4, 1, 4, 2)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    xls.NewFile(1);
    // Rows 2-4 sorted by column B, descending: a 1, b 2, c 3 become c, b, a.
    for (int r = 2; r <= 4; ++r) {
      xls.SetCellValue(r, 1, Text(r == 2 ? u"a" : r == 3 ? u"b" : u"c"), -1);
      xls.SetCellValue(r, 2, static_cast<double>(r - 1), -1);
    }
    // Merged only after the values are in, so B2 has its sort key 1 even in the cases where the
    // block covers it.
    xls.MergeCells(c.merged.Top, c.merged.Left, c.merged.Bottom, c.merged.Right);
    const std::int32_t keys[] = {2};
    const TSortOrder orders[] = {TSortOrder::Descending};
    const auto sort = [&] { xls.Sort(TXlsCellRange::Create(2, 1, 4, 2), true, keys, orders, nullptr, 1); };
    if (c.after.IsNull()) {
      // Any error message will do here, unlike the table edits, which are held to one number. The
      // checks after it make sure that neither the values nor the block moved.
      EXPECT_NE(apitest::MessageOf(sort), "");
      EXPECT_EQ(ValueAt(xls, 1, 2, 1), "a");
      EXPECT_EQ(xls.CellMergedBounds(c.merged.Top, c.merged.Left), c.merged);
      EXPECT_EQ(xls.Get_CellMergedListCount(), 1);
      continue;
    }
    sort();
    EXPECT_EQ(ValueAt(xls, 1, 2, 1), "c");
    EXPECT_EQ(xls.CellMergedBounds(c.after.Top, c.after.Left), c.after);
    // Still one block: it must have moved from row 2 to row 4 without leaving a copy behind.
    EXPECT_EQ(xls.Get_CellMergedListCount(), 1);
  }
}

TEST(XlsFileEditsKeepWhole, RowsInsertedStrictlyInsideAnOutlineGroupTakeItsLevel) {
  struct TCase {
    const char* name;
    int at;
    const char* levels;  // rows 1-10 after two rows inserted at the row
  };
  // Rows 2-7 at level 1, rows 4-5 nested at level 2.
  const TCase cases[] = {
      {"inside the nested group", 5, "0112222110"},
      {"between the outer and the nested group", 4, "0111122110"},
      {"at the group's first row", 2, "0001122110"},
      {"right after the group", 8, "0112211000"},
  };
  // In these cases the new rows get the lower of the levels directly above and below the gap. At 4
  // the neighbours have 1 and 2, giving 1; at 2 they have 0 and 1, giving 0.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    xls.NewFile(1);
    xls.SetRowOutlineLevel(2, 7, 1);
    // Has to follow the call for rows 2-7, which would otherwise set the nested rows back to level
    // 1.
    xls.SetRowOutlineLevel(4, 5, 2);
    xls.InsertAndCopyRange(Rows(c.at, c.at + 1), c.at, 1, 1, TTbnInsertMode::ShiftRowDown, 2);
    std::string levels;
    for (int r = 1; r <= 10; ++r) levels += std::to_string(xls.GetRowOutlineLevel(r));
    EXPECT_EQ(levels, c.levels);
  }
}

TEST(XlsFileEditsKeepWhole, RowsInsertedInsideACollapsedGroupAreHiddenWithIt) {
  struct TCase {
    const char* name;
    int collapseNode;  // summary row below the group collapsed before the insertion
    int at;
    const char* hidden;  // rows 1-11 after two rows inserted at the row
  };
  // Rows 2-7 at level 1 with summary row 8, rows 4-5 nested at level 2 with summary row 6.
  const TCase cases[] = {
      {"inside the collapsed nested group", 6, 5, "...hhhh...."},
      {"in front of the collapsed nested group, in the open outer one", 6, 4, ".....hh...."},
      {"inside the collapsed outer group", 8, 3, ".hhhhhhhh.."},
      {"right after the collapsed group", 8, 8, ".hhhhhh...."},
  };
  // Collapsing row 6 hides rows 4-5 and collapsing row 8 hides rows 2-7. Inserting at 5 puts the
  // new rows between two hidden ones, so 4-7 are hidden. Inserting at 4 keeps them visible and
  // pushes the hidden pair down to 6-7.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    xls.NewFile(1);
    for (int r = 1; r <= 9; ++r) xls.SetCellValue(r, 1, static_cast<double>(r), -1);
    xls.SetRowOutlineLevel(2, 7, 1);
    xls.SetRowOutlineLevel(4, 5, 2);
    // Collapsed before the insertion, because the test is about rows that arrive in a group
    // already hidden. The row number is therefore the summary row's place before anything shifts.
    xls.CollapseOutlineNodeRow(c.collapseNode, true);
    xls.InsertAndCopyRange(Rows(c.at, c.at + 1), c.at, 1, 1, TTbnInsertMode::ShiftRowDown, 2);
    std::string hidden;
    for (int r = 1; r <= 11; ++r) hidden += xls.GetRowHidden(r) ? 'h' : '.';
    EXPECT_EQ(hidden, c.hidden);
  }
}

}  // namespace
}  // namespace tabulon
