// Worksheet tables through the workbook: shared packages with tables load, recalculate their
// structured references, save back with the same tables as other programs read them, and leave
// the tables out of binary saves with one report per sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/support/process_slots.h"

namespace apitest {
namespace {

using namespace tabulon;
namespace fs = std::filesystem;

// The first entry also serves as the sign that the shared test data is there at all: the test
// skips when it does not exist, while the others are skipped one by one.
constexpr const char* kTableFiles[] = {"ExcelTables.xlsx", "StructuredReferences.xlsx", "WithTable.xlsx",
                                       "ExcelPivotTableSample.xlsx"};

// openpyxl's view of every table of the originals (orig_*) and of our saves (saved_*), and whether
// every table part of a save is well-formed XML.
constexpr const char* kTablesScript = R"(
import json, glob, zipfile, xml.dom.minidom
out = {}
bad = []
for f in sorted(glob.glob('saved_*.xlsx')):
    with zipfile.ZipFile(f) as z:
        for n in z.namelist():
            if n.startswith('xl/tables/') or n.startswith('xl/worksheets/sheet'):
                try:
                    xml.dom.minidom.parseString(z.read(n))
                except Exception as e:
                    bad.append(f + ':' + n + ':' + str(e))
import shutil, subprocess, os
if shutil.which('xmllint'):
    for f in sorted(glob.glob('saved_*.xlsx')):
        d = 'x_' + f[:-5]
        with zipfile.ZipFile(f) as z:
            z.extractall(d)
        for n in glob.glob(d + '/xl/tables/*.xml') + glob.glob(d + '/xl/worksheets/*.xml'):
            p = subprocess.run(['xmllint', '--noout', n], capture_output=True, text=True)
            if p.returncode != 0:
                bad.append(n + ':' + p.stderr)
open('wellformed.txt', 'w').write('\n'.join(bad))
# LibreOffice opens the saves: each sheet's cells as it shows them, beside the original's.
lo = []
for f in sorted(glob.glob('orig_*.xlsx')):
    saved = 'saved_' + f[len('orig_'):]
    a, b = f + '.csv', saved + '.csv'
    if not convert(f, a, 'Text - txt - csv (StarCalc)', '44,34,76,1,,1033,false,true,true'):
        break
    if not convert(saved, b, 'Text - txt - csv (StarCalc)', '44,34,76,1,,1033,false,true,true'):
        lo.append(saved + ': not converted')
    elif open(a, encoding='utf-8', errors='replace').read() != open(b, encoding='utf-8', errors='replace').read():
        lo.append(saved + ': cells differ')
    else:
        lo.append(saved + ': same')
open('libreoffice.txt', 'w').write('\n'.join(lo))
try:
    import openpyxl
except ImportError:
    openpyxl = None
if openpyxl is not None:
    for f in sorted(glob.glob('*.xlsx')):
        wb = openpyxl.load_workbook(f)
        tables = []
        for ws in wb.worksheets:
            for t in sorted(ws.tables.values(), key=lambda t: t.displayName):
                cols = []
                for c in t.tableColumns:
                    calc = c.calculatedColumnFormula
                    cols.append([c.name, c.totalsRowFunction, c.totalsRowLabel,
                                 None if calc is None else str(getattr(calc, 'attr_text', calc))])
                si = t.tableStyleInfo
                tables.append([ws.title, t.name, t.displayName, t.ref, t.headerRowCount, t.totalsRowCount,
                               t.totalsRowShown, None if t.autoFilter is None else t.autoFilter.ref,
                               None if si is None else [si.name, si.showFirstColumn, si.showLastColumn,
                                                        si.showRowStripes, si.showColumnStripes], cols])
        out[f] = tables
    with open('openpyxl.txt', 'w') as o:
        for f in sorted(out):
            o.write(f + '\t' + json.dumps(out[f], default=str) + '\n')
# The binary save's cells as xlrd reads them, beside the original's cached values.
def plain(v):
    if v is None:
        return ''
    if isinstance(v, float) and v == int(v):
        return int(v)
    return v
try:
    import xlrd
except ImportError:
    xlrd = None
if xlrd is not None and openpyxl is not None and glob.glob('saved_ExcelTables.xls'):
    book = xlrd.open_workbook('saved_ExcelTables.xls')
    ws = openpyxl.load_workbook('orig_ExcelTables.xlsx', data_only=True).worksheets[0]
    want = [[plain(c.value) for c in row] for row in ws.iter_rows()]
    sh = book.sheet_by_index(0)
    got = [[plain(sh.cell_value(r, c)) for c in range(sh.ncols)] for r in range(sh.nrows)]
    open('xlrd.txt', 'w').write(json.dumps(got) + '\n' + json.dumps(want) + '\n')
)";

// Puts each workbook into the batch's folder twice, as it was and as saved by this library. The
// prefixes orig_ and saved_ in front of the same name are what the script and the test use to pair
// them, so they have to change together.
void ProduceTableFiles(const fs::path& dir) {
  for (const char* name : kTableFiles) {
    const fs::path source = xlstest::kFolder / name;
    if (!fs::exists(source)) continue;
    fs::copy_file(source, dir / (std::string("orig_") + name), fs::copy_options::overwrite_existing);
    TXlsFile xls;
    xls.Open(U16(source));
    xls.Save(U16(dir / (std::string("saved_") + name)));
    // The same open workbook is saved a second time in the binary format, after its package save.
    // The script looks for exactly this name before it starts the comparison with xlrd.
    if (std::string(name) == "ExcelTables.xlsx") xls.Save(U16(dir / "saved_ExcelTables.xls"));
  }
}

// Ties the name "tables" to the script and to the function that makes its input; ReaderBatch is
// asked for the batch by this same name.
const TReaderBatchProducer kTablesProducer("tables", kTablesScript, ProduceTableFiles);

// A file that cannot be opened gives an empty string, not an error. The tests rely on it: an
// output that the script had no reason to write reads as "", so a check that must not pass by
// accident has to ask for more than that.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The JSON text of one file's tables (one line per file: name, tab, JSON).
std::string Entry(const std::string& lines, const std::string& file) {
  std::istringstream in(lines);
  // The tab is part of the prefix, so only a line with the complete file name matches. Without
  // such a line the result is empty, which differs from "[]", the entry of a file that has no
  // tables.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(file + "\t")) return line.substr(file.size() + 1);
  return {};
}

TEST(XlsFileTables, SharedPackagesSaveTheirTablesAsOtherProgramsReadThem) {
  if (!fs::exists(xlstest::kFolder / kTableFiles[0])) GTEST_SKIP() << "shared testdata not present";
  const TReaderBatchResult& batch = ReaderBatch("tables");
  ASSERT_EQ(batch.ProduceError, "");
  // A failure while making the files is checked before this, so it is reported even where the
  // script could not run.
  if (!batch.Ran) GTEST_SKIP() << "python3 not available";
  EXPECT_EQ(ReadAll(batch.Dir / "reader.err"), "");
  EXPECT_EQ(ReadAll(batch.Dir / "wellformed.txt"), "");
  // xlrd reads the binary save's cells as the original holds them.
  std::istringstream xlrd(ReadAll(batch.Dir / "xlrd.txt"));
  std::string got, want;
  // The script writes two lines, first what xlrd reads from the binary save and then the values
  // openpyxl finds in the original. Where either library is absent the file is not written, the
  // first getline fails and the comparison is left out.
  if (std::getline(xlrd, got) && std::getline(xlrd, want)) {
    EXPECT_EQ(got, want);
    // Looks for a text known to be in the workbook, so that two equally empty readings do not pass
    // for a match.
    EXPECT_NE(got.find("Bertha"), std::string::npos);
  }
  // LibreOffice shows the saves' cells as it shows the originals' (when it is there).
  const std::string lo = ReadAll(batch.Dir / "libreoffice.txt");
  std::istringstream loLines(lo);
  // The script stops at the first original that cannot be converted, so without LibreOffice there
  // are no lines and the loop checks nothing. Otherwise a line ending in "cells differ" or "not
  // converted" fails with the file's name.
  for (std::string line; std::getline(loLines, line);) EXPECT_TRUE(line.ends_with(": same")) << line;
  if (!fs::exists(batch.Dir / "openpyxl.txt")) GTEST_SKIP() << "openpyxl not available";
  const std::string json = ReadAll(batch.Dir / "openpyxl.txt");
  for (const char* name : kTableFiles) {
    if (!fs::exists(xlstest::kFolder / name)) continue;
    const std::string original = Entry(json, std::string("orig_") + name);
    // An original that openpyxl did not list, or in which it saw no tables, would make the
    // comparison below equal for the wrong reason.
    EXPECT_NE(original, "") << name;
    EXPECT_NE(original, "[]") << name;
    // Compares the JSON as text: names, ranges, row counts, filter range, style and every column
    // with its totals and calculated formula. The script sorts the tables of a sheet by display
    // name, so their order in the package does not matter.
    EXPECT_EQ(Entry(json, std::string("saved_") + name), original) << name;
  }
}

TEST(XlsFileTables, StructuredReferencesOfALoadedPackageCalculate) {
  TXlsFile xls;
  const fs::path path = xlstest::kFolder / "StructuredReferences.xlsx";
  if (!fs::exists(path)) GTEST_SKIP() << "shared testdata not present";
  xls.Open(U16(path));
  xls.Recalc(true);
  const std::int32_t formulas = xls.GetSheetIndex(u"Formulas");
  const std::int32_t table = xls.GetSheetIndex(u"Table");
  // Sheet numbers count from 1, so a positive result means the sheet was found; going on with
  // anything else would only produce misleading failures.
  ASSERT_GT(formulas, 0);
  ASSERT_GT(table, 0);
  std::int32_t xf = 0;
  // Gives the result of a formula cell and the plain value of any other, so the checks below need
  // not know which of the two a cell is.
  const auto value = [&](std::int32_t sheet, std::int32_t row, std::int32_t col) {
    TCellValue v = xls.GetCellValue(sheet, row, col, xf);
    return v.IsFormula() ? TCellValue::FromFormulaValue(v.AsFormula().Result) : v;
  };
  EXPECT_EQ(value(formulas, 1, 1), TCellValue(209.0));
  EXPECT_EQ(value(formulas, 2, 1), TCellValue(u"one"));
  EXPECT_EQ(value(formulas, 3, 1), TCellValue(u"two"));
  const double squares[] = {1, 4, 9, 25, 49, 121};
  // The first row is the header, so the value at index i stands in row i + 2: index 0 is row 2
  // with 1, index 5 is row 7 with 121.
  for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(value(table, i + 2, 1), TCellValue(squares[i])) << i;
}

// A calculated column written without the table name takes the name of the table it lies in, and
// formulas on every sheet follow the table's column renames and growth.
TEST(XlsFileTables, PlainColumnReferencesAreCompletedAndEverySheetFollowsTheTable) {
  TXlsFile xls;
  xls.Open(U16(fs::path(MORVANE_FIXTURES) / "xlsx" / "table_plain_column_refs.xlsx"));
  // A cell without a formula gives a text that no expected formula equals, so the failure shows
  // what happened instead of throwing.
  const auto text = [&](std::int32_t sheet, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    const TCellValue v = xls.GetCellValue(sheet, row, col, xf);
    return v.IsFormula() ? rtl::Utf16ToUtf8(v.AsFormula().Text) : std::string("(no formula)");
  };
  // Calculates the one cell and returns its value, so these checks need no recalculation of the
  // whole workbook after each edit.
  const auto value = [&](std::int32_t sheet, std::int32_t row, std::int32_t col) {
    return xls.RecalcCell(sheet, row, col, true);
  };
  EXPECT_EQ(text(1, 2, 3), "=Table1[@[Amount]]*2");
  EXPECT_EQ(value(1, 3, 3), TCellValue(6.0));
  xls.Set_ActiveSheet(1);
  // This overload has no sheet number and writes to the active sheet. B1 is the header cell of the
  // column, and changing its text is what renames the column from Amount to Total.
  xls.SetCellValue(1, 2, TCellValue(std::u16string(u"Total")), -1);
  // Shifts only columns 1 to 3 from row 3 on, within the table, so the table grows by a row. The
  // next line fills the new row's Total cell with 100.
  xls.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 3, 3), 3, 1, 1, TTbnInsertMode::ShiftRangeDown, 2);
  xls.SetCellValue(3, 2, TCellValue(100.0), -1);
  EXPECT_EQ(text(1, 2, 3), "=Table1[@[Total]]*2");
  // Row 7 is where the sum lies after the insertion; it was in row 6 before. Both it and the
  // formula on sheet 2 have to show the new column name.
  EXPECT_EQ(text(1, 7, 1), "=SUM(Table1[Total])");
  EXPECT_EQ(text(2, 1, 1), "=SUM(Table1[Total])");
  // The new row brings 100 to the 9 of the rows that were there before. That the sum includes it
  // shows that the reference follows the table's growth, on this sheet and on the other one.
  EXPECT_EQ(value(1, 7, 1), TCellValue(109.0));
  EXPECT_EQ(value(2, 1, 1), TCellValue(109.0));
}

// ---------------------------------------------------------------- column formulas through edits

// Sales on B2:E6 of Sheet1: Scaled's calculated column C3*Data!$A$1+$F$1, Amount's totals formula
// SUM($F$1:$F$2)+Data!$B$2, Share's calculated column naming Sales; its filter sorted by C3:C5.
const fs::path kColumnFormulas = fs::path(MORVANE_FIXTURES) / "xlsx" / "table_column_formulas.xlsx";

// A column formula of the table as a save writes it; empty without one.
std::string ColumnFormula(TXlsFile& xls, const std::u16string& table, std::int32_t column, bool totals) {
  // The bracketed texts tell a table or column that was not found from a column that has no
  // formula, which gives an empty string. This keeps a mistyped name from looking like a formula
  // that was lost.
  TXlsxTable* t = nullptr;
  if (!xls.Workbook().Globals().Get_TableCache().TryGetTable(table, t)) return "(no table)";
  if (column < 0 || column >= t->Columns->Get_Count()) return "(no column)";
  const TXlsxTableColumn& c = *t->Columns->Get_Item(column);
  TTableTotalFormula* f = (totals ? c.TotalsRowFormula : c.CalculatedColumnFormula).get();
  if (f == nullptr || f->Get_IsEmpty()) return {};
  // In the form of a package the this-row reference is written out, as Sales[[#This
  // Row],[Amount]], while the text of a cell shows it as Sales[@[Amount]]. Expected texts for this
  // function therefore use the long form, without the equal sign.
  TFormulaTextOptions options;
  options.ForXlsx = true;
  options.OmitEqualSign = true;
  return rtl::Utf16ToUtf8(TFormulaConvertInternalToText::AsString(*f->Formula, 0, 0, &xls, options));
}

std::string ColumnFormula(TXlsFile& xls, const std::u16string& table, const std::u16string& column,
                          bool totals) {
  // Finds the column by name in the table's definition, so that a test still reaches it after an
  // edit has moved it. If the table is unknown, the loop does not run and the position stays -1;
  // the overload above then answers "(no table)", or "(no column)" when only the name is unknown.
  const TTableDefinition* d = xls.GetTable(table);
  std::int32_t at = -1;
  for (std::int32_t c = 0; d != nullptr && c < d->ColumnCount(); ++c)
    if (d->ColumnFromPos(c).Name == column) at = c;
  return ColumnFormula(xls, table, at, totals);
}

// One edit with all that is expected after it. The same expectations serve twice: against the
// model right after the edit, and against what openpyxl reads from the saved package.
struct TFormulaEdit {
  // Used in the name of the saved file, edit_<Name>.xlsx, and as the first field of the script's
  // line for it, so it must be unique and fit for a file name.
  const char* Name;
  std::function<void(TXlsFile&)> Edit;
  // Where Sales lies afterwards, Scaled's and Amount's formulas, and the ranges of the filter's sort
  // state and its condition.
  const char* Ref;
  const char* Scaled;
  const char* AmountTotal;
  // The sort state's range, a space, and the range of its condition, as the script joins them;
  // "B5:E7 C5:C7" after two rows were inserted above.
  const char* Sort;
};

// Shorthand for the table of edits. Rows and columns count from 1, in the order top, left, bottom,
// right: Cells(1, 2, 6, 6) is B1:F6.
TXlsCellRange Cells(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

const std::vector<TFormulaEdit>& FormulaEdits() {
  // Built once and then shared, so the saved files and the checks of the test come from the same
  // edits.
  static const std::vector<TFormulaEdit> edits = {
      {"rows_above",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells(1, 1, 2, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown, 2); },
       "B4:E8", "C5*Data!$A$1+$F$3", "SUM($F$3:$F$4)+Data!$B$2", "B5:E7 C5:C7"},
      {"column_a_deleted",
       [](TXlsFile& x) { x.DeleteRange(Cells(1, 1, 1, 1), TTbnInsertMode::ShiftColRight); }, "A2:D6",
       "B3*Data!$A$1+$E$1", "SUM($E$1:$E$2)+Data!$B$2", "A3:D5 B3:B5"},
      {"column_inside",
       [](TXlsFile& x) {
         // The new column D lies inside the table, which grows to B2:F6. What was in F1 is now in
         // G1, so that reference moves, while C3 lies to the left of the insertion and stays.
         x.InsertAndCopyRange(Cells(1, 4, 1, 4), 1, 4, 1, TTbnInsertMode::ShiftColRight, 2);
       },
       "B2:F6", "C3*Data!$A$1+$G$1", "SUM($G$1:$G$2)+Data!$B$2", "B3:F5 C3:C5"},
      // The calculated column stays the formula of the first data row whichever cell is there now.
      {"first_data_row_deleted",
       [](TXlsFile& x) { x.DeleteRange(Cells(3, 1, 3, 1), TTbnInsertMode::ShiftRowDown); }, "B2:E5",
       "C3*Data!$A$1+$F$1", "SUM($F$1:$F$2)+Data!$B$2", "B3:E4 C3:C4"},
      {"rows_inserted_at_top",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells(3, 1, 3, 1), 3, 1, 1, TTbnInsertMode::ShiftRowDown, 2); },
       "B2:E7", "C3*Data!$A$1+$F$1", "SUM($F$1:$F$2)+Data!$B$2", "B4:E6 C4:C6"},
      {"data_rows_sorted",
       [](TXlsFile& x) {
         // The range B3:E5 holds the data rows alone, without the header in row 2 and the totals
         // in row 6. Rows change places, yet the column formulas and the sort state must read as
         // before, since they belong to the column and not to one of its cells.
         const std::int32_t keys[] = {3};
         const TSortOrder orders[] = {TSortOrder::Descending};
         x.Sort(Cells(3, 2, 5, 5), true, keys, orders, nullptr, 0);
       },
       "B2:E6", "C3*Data!$A$1+$F$1", "SUM($F$1:$F$2)+Data!$B$2", "B3:E5 C3:C5"},
      {"block_moved",
       [](TXlsFile& x) { x.MoveRange(Cells(1, 2, 6, 6), 10, 8, TTbnInsertMode::NoneDown, true); }, "H11:K15",
       "I12*Data!$A$1+$L$10", "SUM($L$10:$L$11)+Data!$B$2", "H12:K14 I12:I14"},
      {"data_rows",
       [](TXlsFile& x) {
         // Range edits act on the active sheet, so Data is made active first. Sales lies on the
         // other sheet: its own range stays, and only the references to Data move, $A$1 to $A$2
         // and $B$2 to $B$3.
         x.Set_ActiveSheet(2);
         x.InsertAndCopyRange(Cells(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown, 2);
       },
       "B2:E6", "C3*Data!$A$2+$F$1", "SUM($F$1:$F$2)+Data!$B$3", "B3:E5 C3:C5"},
      {"data_columns",
       [](TXlsFile& x) {
         // The same insertion by columns: the references to Data go from $A$1 to $B$1 and from
         // $B$2 to $C$2.
         x.Set_ActiveSheet(2);
         x.InsertAndCopyRange(Cells(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftColRight, 2);
       },
       "B2:E6", "C3*Data!$B$1+$F$1", "SUM($F$1:$F$2)+Data!$C$2", "B3:E5 C3:C5"},
      {"data_moved",
       [](TXlsFile& x) {
         // Moves A1:B2 of Data so that its corner comes to row 5, column 4. A1 is then D5 and B2
         // is E6, which the two formulas have to show.
         x.Set_ActiveSheet(2);
         x.MoveRange(Cells(1, 1, 2, 2), 5, 4, TTbnInsertMode::NoneDown, true);
       },
       "B2:E6", "C3*Data!$D$5+$F$1", "SUM($F$1:$F$2)+Data!$E$6", "B3:E5 C3:C5"},
      {"data_renamed",
       [](TXlsFile& x) {
         // Only the sheet's name in front of the references changes; the cell addresses stay.
         x.Set_ActiveSheet(2);
         x.Set_SheetName(u"Info");
       },
       "B2:E6", "C3*Info!$A$1+$F$1", "SUM($F$1:$F$2)+Info!$B$2", "B3:E5 C3:C5"},
      {"data_deleted",
       [](TXlsFile& x) {
         // The 1 is the number of sheets to delete, starting at the active one. The references
         // lose their sheet, which becomes #REF!, and keep the address behind it.
         x.Set_ActiveSheet(2);
         x.DeleteSheet(1);
       },
       "B2:E6", "C3*#REF!$A$1+$F$1", "SUM($F$1:$F$2)+#REF!$B$2", "B3:E5 C3:C5"},
  };
  return edits;
}

// openpyxl's view of Sales in each edited save, one line each: file, ref, Scaled's and Amount's
// formulas, the sort ranges; and whether LibreOffice opens every save.
constexpr const char* kColumnFormulasScript = R"(
import glob
try:
    import openpyxl
except ImportError:
    openpyxl = None
if openpyxl is not None:
    lines = []
    for f in sorted(glob.glob('edit_*.xlsx')):
        ws = openpyxl.load_workbook(f).worksheets[0]
        t = ws.tables['Sales']
        cols = {c.name: c for c in t.tableColumns}
        def text(formula):
            return '' if formula is None else str(getattr(formula, 'attr_text', formula))
        sort = t.autoFilter.sortState if t.autoFilter is not None else None
        sort_text = '' if sort is None else ' '.join([sort.ref] + [c.ref for c in sort.sortCondition])
        lines.append('\t'.join([f[len('edit_'):-len('.xlsx')], t.ref, text(cols['Scaled'].calculatedColumnFormula),
                                text(cols['Amount'].totalsRowFormula), sort_text]))
    open('openpyxl.txt', 'w').write('\n'.join(lines) + '\n')
lo = []
if convert('orig.xlsx', 'orig.csv', 'Text - txt - csv (StarCalc)', '44,34,76,1,,1033,false,true,true'):
    for f in sorted(glob.glob('edit_*.xlsx')):
        ok = convert(f, f + '.csv', 'Text - txt - csv (StarCalc)', '44,34,76,1,,1033,false,true,true')
        lo.append(f + (': opened' if ok else ': not opened'))
open('libreoffice.txt', 'w').write('\n'.join(lo))
)";

// Opens the fixture anew for every edit, so that no edit builds on the one before. The untouched
// copy orig.xlsx is what the script converts first: only if LibreOffice manages that does it go on
// to the edited saves.
void ProduceColumnFormulaFiles(const fs::path& dir) {
  fs::copy_file(kColumnFormulas, dir / "orig.xlsx", fs::copy_options::overwrite_existing);
  for (const TFormulaEdit& e : FormulaEdits()) {
    TXlsFile xls;
    xls.Open(U16(kColumnFormulas));
    e.Edit(xls);
    xls.Save(U16(dir / (std::string("edit_") + e.Name + ".xlsx")));
  }
}

const TReaderBatchProducer kColumnFormulasProducer("tablecolumnformulas", kColumnFormulasScript,
                                                   ProduceColumnFormulaFiles);

// A table's calculated-column and totals formulas are formulas of its cells: their references follow
// cells inserted, deleted and moved on any sheet, and renamed or deleted sheets, as the cells' do;
// the filter's sort state goes where the table goes. Saves read back so in the other programs.
TEST(XlsFileTables, ColumnFormulasAndTheSortStateFollowRangeEditsAsCellFormulasDo) {
  for (const TFormulaEdit& e : FormulaEdits()) {
    // Adds the edit's name to every failure inside the loop, which otherwise would not tell the
    // edits apart.
    SCOPED_TRACE(e.Name);
    TXlsFile xls;
    xls.Open(U16(kColumnFormulas));
    // Makes sure of the starting point; if the fixture read differently, the expectations after
    // the edit would mean nothing.
    ASSERT_EQ(ColumnFormula(xls, u"Sales", u"Scaled", false), "C3*Data!$A$1+$F$1");
    e.Edit(xls);
    EXPECT_EQ(ColumnFormula(xls, u"Sales", u"Scaled", false), e.Scaled);
    // Scaled and Share only: a column the edit adds has none.
    std::int32_t calculated = 0;
    // Goes by position, not by name, because a column added by the edit has to be looked at as
    // well.
    for (std::int32_t c = 0; c < xls.GetTable(u"Sales")->ColumnCount(); ++c)
      if (!ColumnFormula(xls, u"Sales", c, false).empty()) ++calculated;
    EXPECT_EQ(calculated, 2);
    EXPECT_EQ(ColumnFormula(xls, u"Sales", u"Amount", true), e.AmountTotal);
  }
  const TReaderBatchResult& batch = ReaderBatch("tablecolumnformulas");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 not available";
  EXPECT_EQ(ReadAll(batch.Dir / "reader.err"), "");
  std::istringstream lo(ReadAll(batch.Dir / "libreoffice.txt"));
  for (std::string line; std::getline(lo, line);) EXPECT_TRUE(line.ends_with(": opened")) << line;
  if (!fs::exists(batch.Dir / "openpyxl.txt")) GTEST_SKIP() << "openpyxl not available";
  const std::string read = ReadAll(batch.Dir / "openpyxl.txt");
  // The whole line is searched, tabs included. The tab behind the name keeps "data_rows" from
  // being found in the line of "data_rows_sorted", and the line end keeps a longer sort text from
  // passing.
  for (const TFormulaEdit& e : FormulaEdits())
    EXPECT_NE(read.find(std::string(e.Name) + "\t" + e.Ref + "\t" + e.Scaled + "\t" + e.AmountTotal + "\t" +
                        e.Sort + "\n"),
              std::string::npos)
        << e.Name << "\n"
        << read;
}

// A table of the active sheet: the header at (row, col), one value below it.
void AddOneColumnTable(TXlsFile& xls, const std::u16string& name, const std::u16string& header,
                       std::int32_t row, std::int32_t col, double value) {
  // The cells are written first, so the header text is already in place when the table is added
  // over it. The table covers two rows, the header and one value, and has no totals row.
  xls.SetCellValue(row, col, TCellValue(header), -1);
  xls.SetCellValue(row + 1, col, value, -1);
  std::shared_ptr<TTableDefinition> table = TTableDefinition_Create();
  table->Name = name;
  table->Range = TXlsCellRange::Create(row, col, row + 1, col);
  table->HasHeaderRow = true;
  xls.AddTable(*table);
}

// The copy of a table names itself, not its source, in its own column formulas: in another workbook
// (whose own Sales makes the copy take another name) and in a block copied within the sheet.
TEST(XlsFileTables, ATablesOwnColumnFormulasNameItsCopy) {
  TXlsFile source;
  source.Open(U16(kColumnFormulas));
  // Position 3, counted from 0, is Share, the last column of the table in B to E.
  const std::string share = ColumnFormula(source, u"Sales", 3, false);
  // Unless the formula names its table, the replacing below would change nothing and the checks on
  // the copies would prove nothing.
  ASSERT_NE(share.find("Sales["), std::string::npos);
  // Gives the formula expected of a table with another name: each "Sales[" keeps its bracket and
  // has the 5 characters before it replaced. The search goes on behind the inserted name, so new
  // text is not searched again.
  const auto renamed = [&](const std::u16string& name) {
    std::string text = share;
    const std::string to = rtl::Utf16ToUtf8(name);
    for (std::size_t at = text.find("Sales["); at != std::string::npos;
         at = text.find("Sales[", at + to.size()))
      text.replace(at, 5, to);
    return text;
  };
  {
    TXlsFile dest;
    dest.NewFile(1);
    // The destination has a Sales of its own, so the copied table cannot keep its name and the
    // formula has to change with it.
    AddOneColumnTable(dest, u"Sales", u"Amount", 1, 1, 1.0);
    // Both sheets are copied, as the table's formulas also refer to Data. They go in front of
    // position 2, so the sheet with the table ends up at index 1.
    const std::int32_t sheets[] = {1, 2};
    dest.InsertAndCopySheets(sheets, 2, &source);
    const TXlsxTableList& copied = *dest.Workbook().Sheets().Get_Item(1)->Tables;
    ASSERT_EQ(copied.Get_Count(), 1);
    const std::u16string name = copied.Get_Item(0)->DisplayName;
    EXPECT_NE(name, u"Sales");
    EXPECT_EQ(ColumnFormula(dest, name, 3, false), renamed(name));
  }
  // Copies the block B2:E6, which is the whole table, to B20 on the same sheet. The copy is added
  // behind the original in the sheet's list, hence index 1.
  source.InsertAndCopyRange(TXlsCellRange::Create(2, 2, 6, 5), 20, 2, 1, TTbnInsertMode::NoneDown, 0);
  const std::u16string copy = source.Workbook().Sheets().Get_Item(0)->Tables->Get_Item(1)->DisplayName;
  EXPECT_NE(copy, u"Sales");
  EXPECT_EQ(ColumnFormula(source, copy, 3, false), renamed(copy));
  // Renaming the references of the copy must not reach the formula of the source.
  EXPECT_EQ(ColumnFormula(source, u"Sales", 3, false), share);
}

// The column-formula fixture with Share given a totals formula that names Sales, a table Rates on
// Data that a cell of Sheet1 names beside Sales's totals, and a cell of Data naming Sales; then
// Sheet1 copied behind Data.
struct TSheetCopyOfATable {
  TXlsFile Xls;
  std::u16string Copy;  // the name of the copy's table

  // The order matters: the package is changed before it is opened, Rates exists before the cell
  // that names it is written, and the sheet is copied last, so that the copy includes all of this.
  TSheetCopyOfATable() {
    const Bytes package =
        PackageWithPartsChanged(ReadFile(kColumnFormulas), [](const std::u16string& name, std::string& text) {
          // The same formula goes into two places, the column's definition in the table part and
          // the cell in the totals row, since the format stores the two separately and both have
          // to name the copy afterwards.
          const std::string totals = "MAX(Sales[Share])*2";
          if (name == u"xl/tables/table1.xml") {
            // 33 is the length of the tag searched for, up to and including its closing bracket. A
            // tag that is not found gives npos, and replace then throws, so a changed fixture
            // shows up at once.
            text.replace(text.find("<tableColumn id=\"4\" name=\"Share\">"), 33,
                         "<tableColumn id=\"4\" name=\"Share\" totalsRowFunction=\"custom\">");
            // Share is the last column, so the last closing tag is its own. The search text ends
            // in the bracket and so does not match the closing tag of tableColumns. The formula
            // lands behind the calculated formula, inside the column.
            text.insert(text.rfind("</tableColumn>"), "<totalsRowFormula>" + totals + "</totalsRowFormula>");
          } else if (name == u"xl/worksheets/sheet1.xml") {
            // Row 6 is the totals row. The new cell is put in front of the row's end, behind the
            // cells already there, which keeps the cells in column order.
            const std::size_t row = text.find("<row r=\"6\"");
            text.insert(text.find("</row>", row), "<c r=\"E6\"><f>" + totals + "</f><v></v></c>");
          }
        });
    auto in = MemoryStream(package);
    Xls.Open(*in);
    Xls.Set_ActiveSheet(2);
    AddOneColumnTable(Xls, u"Rates", u"Rate", 1, 4, 3.0);
    // F1 of Data, a formula on another sheet than the table it names; copying Sheet1 must leave it
    // alone.
    Xls.SetCellValue(1, 6, TCellValue(TFormula::Create(u"=SUM(Sales[Amount])")), -1);
    Xls.Set_ActiveSheet(1);
    // G1 names two tables: Sales, which is copied along with the sheet, and Rates, which is not.
    // In the copy only the first reference may change.
    Xls.SetCellValue(1, 7, TCellValue(TFormula::Create(u"=SUM(Rates[Rate])+Sales[[#Totals],[Amount]]")), -1);
    // One copy of sheet 1 in front of position 3 puts it behind Data, at index 2. The name its
    // table received is read back from the model, since the tests do not assume what it is.
    Xls.InsertAndCopySheets(1, 3, 1);
    Copy = Xls.Workbook().Sheets().Get_Item(2)->Tables->Get_Item(0)->DisplayName;
  }
};

// What each sheet's formulas name, "sheet!cell formula", where the copy's table name is written "@".
const std::map<std::string, std::string> kFormulasAfterTheCopy = {
    {"Sheet1!E3", "Sales[@[Amount]]/SUM(Sales[Amount])"},
    {"Sheet1!D6", "SUBTOTAL(109,Sales[Scaled])"},
    {"Sheet1!E6", "MAX(Sales[Share])*2"},
    {"Sheet1!G1", "SUM(Rates[Rate])+Sales[[#Totals],[Amount]]"},
    {"Data!F1", "SUM(Sales[Amount])"},
    {"Sheet3!E3", "@[@[Amount]]/SUM(@[Amount])"},
    {"Sheet3!D6", "SUBTOTAL(109,@[Scaled])"},
    {"Sheet3!E6", "MAX(@[Share])*2"},
    {"Sheet3!G1", "SUM(Rates[Rate])+@[[#Totals],[Amount]]"},
};

// Turns the placeholder in an expected formula into the name the copy was given: "SUM(@[Amount])"
// with a copy named T becomes "SUM(T[Amount])". A formula without the placeholder, such as those
// of the source, comes back unchanged.
std::string WithTableName(std::string text, const std::string& copy) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + copy.size())) {
    // "[@" is the this-row form, not the table.
    if (at > 0 && text[at - 1] == '[') {
      ++at;
      continue;
    }
    text.replace(at, 1, copy);
  }
  return text;
}

// The copy of a sheet within its workbook: its table takes another name, and every formula of the
// copy that names the table (its own column and totals formulas, this-row and whole-table
// references in cells) names the copy; the source's formulas, formulas of other sheets and the
// copy's references to a table of another sheet keep theirs.
TEST(XlsFileTables, ASheetCopiedWithinItsWorkbookNamesTheCopyOfItsTable) {
  TSheetCopyOfATable made;
  TXlsFile& xls = made.Xls;
  const std::string copy = rtl::Utf16ToUtf8(made.Copy);
  ASSERT_NE(copy, "Sales");
  // The long this-row form is used here because ColumnFormula writes formulas as a package does,
  // whereas the texts of the cells checked further down have the short form.
  const struct {
    std::u16string table;
    std::string share, shareTotals;
  } tables[] = {{u"Sales", "Sales[[#This Row],[Amount]]/SUM(Sales[Amount])", "MAX(Sales[Share])*2"},
                {made.Copy, WithTableName("@[[#This Row],[Amount]]/SUM(@[Amount])", copy),
                 WithTableName("MAX(@[Share])*2", copy)}};
  for (const auto& t : tables) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(t.table));
    EXPECT_EQ(ColumnFormula(xls, t.table, u"Share", false), t.share);
    EXPECT_EQ(ColumnFormula(xls, t.table, u"Share", true), t.shareTotals);
    // This formula names no table, so it must be the same in both: $F$1 has no sheet name and
    // means the sheet the table lies on, and Data is still the one sheet of that name.
    EXPECT_EQ(ColumnFormula(xls, t.table, u"Scaled", false), "C3*Data!$A$1+$F$1");
  }
  for (const auto& [where, formula] : kFormulasAfterTheCopy) {
    // Splits "Sheet3!E6" into the sheet, which is made active because the call below reads from
    // the active sheet, and the cell address.
    const std::size_t bang = where.find('!');
    xls.Set_ActiveSheet(xls.GetSheetIndex(rtl::Utf8ToUtf16(where.substr(0, bang))));
    const TCellAddress cell = TCellAddress::Create(rtl::Utf8ToUtf16(where.substr(bang + 1)));
    const TCellValue value = xls.GetCellValue(cell.Row, cell.Col);
    ASSERT_TRUE(value.IsFormula()) << where;
    EXPECT_EQ(rtl::Utf16ToUtf8(value.AsFormula().Text), "=" + WithTableName(formula, copy)) << where;
  }
}

// openpyxl's view of the saved copy: "sheet!cell formula" for every formula cell, and "table
// column calculated totals" for every table column; and whether LibreOffice opens it.
constexpr const char* kSheetCopyScript = R"(
try:
    import openpyxl
except ImportError:
    openpyxl = None
if openpyxl is not None:
    lines = []
    book = openpyxl.load_workbook('sheetcopy.xlsx')
    def text(formula):
        return '' if formula is None else str(getattr(formula, 'attr_text', formula))
    for ws in book.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if cell.data_type == 'f':
                    lines.append('%s!%s %s' % (ws.title, cell.coordinate, cell.value))
        for t in ws.tables.values():
            for c in t.tableColumns:
                lines.append('%s %s %s %s' % (t.displayName, c.name, text(c.calculatedColumnFormula),
                                              text(c.totalsRowFormula)))
    open('openpyxl.txt', 'w').write('\n'.join(lines) + '\n')
opened = convert('sheetcopy.xlsx', 'sheetcopy.csv', 'Text - txt - csv (StarCalc)', '44,34,76,1,,1033,false,true,true')
open('libreoffice.txt', 'w').write('opened' if opened else 'not opened')
)";

// Holds the message of a failed producer until the test can report it. As a static inside a
// function it is constructed on first use, so it does not depend on the order in which globals are
// set up.
std::string& SheetCopyFailure() {
  static std::string failure;
  return failure;
}

void ProduceSheetCopy(const fs::path& dir) {
  try {
    TSheetCopyOfATable made;
    made.Xls.Save(U16(dir / "sheetcopy.xlsx"));
    // The test itself never builds this workbook, so the name of the copied table is passed to it
    // in a small file beside the saved package. The stream is a temporary and is closed at the end
    // of the statement.
    std::ofstream(dir / "copy.txt") << rtl::Utf16ToUtf8(made.Copy);
  } catch (const rtl::Exception& e) {
    // The message is kept, and the test compares it with an empty string, so it appears in the
    // failure itself.
    SheetCopyFailure() = rtl::Utf16ToUtf8(e.Message());
  }
}

const TReaderBatchProducer kSheetCopyProducer("tablesheetcopy", kSheetCopyScript, ProduceSheetCopy);

TEST(XlsFileTables, OpenpyxlReadsTheFormulasOfASheetCopiedWithItsTable) {
  const TReaderBatchResult& batch = ReaderBatch("tablesheetcopy");
  ASSERT_EQ(batch.ProduceError, "");
  // Checked before the skip below, so that a failure to copy or save is seen even where python3 is
  // not available.
  ASSERT_EQ(SheetCopyFailure(), "");
  if (!batch.Ran) GTEST_SKIP() << "python3 not available";
  EXPECT_EQ(ReadAll(batch.Dir / "reader.err"), "");
  const std::string lo = ReadAll(batch.Dir / "libreoffice.txt");
  if (!lo.empty()) {
    EXPECT_EQ(lo, "opened");
  }
  if (!fs::exists(batch.Dir / "openpyxl.txt")) GTEST_SKIP() << "openpyxl not available";
  const std::string read = ReadAll(batch.Dir / "openpyxl.txt");
  const std::string copy = ReadAll(batch.Dir / "copy.txt");
  // A package writes the this-row form in full.
  const auto inFile = [&](const std::string& formula) {
    std::string text = WithTableName(formula, copy);
    // Rewrites "Sales[@[Amount]]" as "Sales[[#This Row],[Amount]]". The new text does not contain
    // the searched one, so going on from the same place always ends.
    for (std::size_t at = text.find("[@["); at != std::string::npos; at = text.find("[@[", at))
      text.replace(at, 3, "[[#This Row],[");
    return text;
  };
  // The script prints the cell, a space and the formula with its equal sign. The line end belongs
  // to the search, so a formula with something more behind it does not pass.
  for (const auto& [where, formula] : kFormulasAfterTheCopy)
    EXPECT_NE(read.find(where + " =" + inFile(formula) + "\n"), std::string::npos) << where << "\n" << read;
  // Checks the Share column of both tables with one pattern. For the copy the pattern is built
  // with the placeholder, which inFile then replaces by the copy's name.
  for (const std::string& table : {std::string("Sales"), copy}) {
    const std::string name = table == "Sales" ? "Sales" : "@";
    EXPECT_NE(
        read.find(table + " Share " + inFile(name + "[[#This Row],[Amount]]/SUM(" + name + "[Amount])") +
                  " " + inFile("MAX(" + name + "[Share])*2") + "\n"),
        std::string::npos)
        << table << "\n"
        << read;
  }
}

// A sort makes its scratch row by shifting down only the range's columns: a table below that is
// wider than the range would be cut, so the sort is refused before anything changes. A table below
// that lies within the range's columns moves down whole and back, and the sort is done.
TEST(XlsFileTables, ASortAboveAWiderTableIsRefusedBeforeAnyChange) {
  // Both cases use the same cells, with a table directly below the sorted A1:A3. Only its width
  // differs: A4:B5 reaches beyond the sorted column, A4:A5 does not.
  for (const bool wider : {true, false}) {
    SCOPED_TRACE(wider);
    TXlsFile xls;
    xls.NewFile(1);
    const double unsorted[] = {3, 1, 2};
    for (std::int32_t r = 1; r <= 3; ++r) xls.SetCellValue(r, 1, unsorted[r - 1], -1);
    xls.SetCellValue(4, 1, TCellValue(u"Item"), -1);
    xls.SetCellValue(4, 2, TCellValue(u"Qty"), -1);
    xls.SetCellValue(5, 1, TCellValue(u"x"), -1);
    xls.SetCellValue(5, 2, 7.0, -1);
    std::shared_ptr<TTableDefinition> table = TTableDefinition_Create();
    table->Name = u"Below";
    // The header is in row 4, right under the last sorted row, so a row shifted in for the sort
    // must push the table down.
    table->Range = TXlsCellRange::Create(4, 1, 5, wider ? 2 : 1);
    table->HasHeaderRow = true;
    xls.AddTable(*table);
    const std::int32_t keys[] = {1};
    // Reads A1:A3 from top to bottom, to compare the order of the values in one go.
    const auto column = [&] {
      std::vector<double> values;
      std::int32_t xf = 0;
      for (std::int32_t r = 1; r <= 3; ++r) values.push_back(xls.GetCellValue(1, r, 1, xf).AsNumber());
      return values;
    };
    if (wider) {
      try {
        xls.Sort(TXlsCellRange::Create(1, 1, 3, 1), true, keys, {}, nullptr, 0);
        // Reached only when Sort returns normally; without it a sort that was carried out would be
        // noticed only through the changed values.
        ADD_FAILURE() << "the sort was not refused";
      } catch (const ETabulonXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 68);
        // Only the start of the message is compared, so text that follows it may differ.
        EXPECT_TRUE(e.Message().starts_with(u"Cannot change part of a table."))
            << rtl::Utf16ToUtf8(e.Message());
      }
      // The values are still in their first order, so the refusal came before any row was moved.
      EXPECT_EQ(column(), (std::vector<double>{3, 1, 2}));
    } else {
      xls.Sort(TXlsCellRange::Create(1, 1, 3, 1), true, keys, {}, nullptr, 0);
      EXPECT_EQ(column(), (std::vector<double>{1, 2, 3}));
    }
    // Holds in both cases: a refused sort never shifted the table, and a finished one has removed
    // its scratch row again, so the table is back in rows 4 and 5.
    EXPECT_EQ(xls.GetTable(u"Below")->Range, table->Range);
    std::int32_t xf = 0;
    // The range alone would not show cells left behind by the shift, so the table's header and its
    // value are checked as well.
    EXPECT_EQ(xls.GetCellValue(1, 4, 1, xf), TCellValue(u"Item"));
    EXPECT_EQ(xls.GetCellValue(1, 5, 1, xf), TCellValue(u"x"));
  }
}

TEST(XlsFileTables, ABinarySaveLeavesTablesOutWithOneReportPerSheet) {
  TXlsFile xls;
  const fs::path path = xlstest::kFolder / "ExcelTables.xlsx";
  if (!fs::exists(path)) GTEST_SKIP() << "shared testdata not present";
  xls.Open(U16(path));
  // Collected in sheet order from the model, whose index starts at 0 while GetSheetName counts
  // from 1. Comparing this list with the reports checks the sheets, their order and that each is
  // named only once.
  std::vector<std::u16string> sheetsWithTables;
  for (std::int32_t i = 0; i < xls.Workbook().Sheets().Get_Count(); ++i)
    if (xls.Workbook().Sheets().Get_Item(i)->Tables->Get_Count() > 0)
      sheetsWithTables.push_back(xls.GetSheetName(i + 1));
  ASSERT_FALSE(sheetsWithTables.empty());
  std::vector<std::u16string> reported;
  // The handler is held in an optional so that it can be ended by hand, right after the save, and
  // not at the end of the test.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        // Other reports may arrive during the save. The cast keeps only those about content left
        // out, and the kind then keeps only those about tables.
        if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e))
          if (left->Kind == u"the tables") reported.push_back(left->SheetName);
      });
  const fs::path saved = fs::temp_directory_path() / "w78_tables.xls";
  xls.Save(U16(saved));
  // Listening stops here, so that nothing reported while the file is opened again gets into the
  // list.
  listening.reset();
  EXPECT_EQ(reported, sheetsWithTables);
  // The cells stay.
  TXlsFile again;
  again.Open(U16(saved));
  std::int32_t xf = 0;
  // A1 stands for the cells as a whole: leaving out the tables must not take the values under them
  // along.
  EXPECT_EQ(again.GetCellValue(1, 1, 1, xf), xls.GetCellValue(1, 1, 1, xf));
  fs::remove(saved);
}

}  // namespace
}  // namespace apitest
