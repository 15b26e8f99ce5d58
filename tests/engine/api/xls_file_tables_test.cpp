// Worksheet tables through the workbook: shared packages with tables load, recalculate their
// structured references, save back with the same tables as other programs read them, and leave
// the tables out of binary saves with one report per sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/warning_listener.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;
namespace fs = std::filesystem;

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

void ProduceTableFiles(const fs::path& dir) {
  for (const char* name : kTableFiles) {
    const fs::path source = xlstest::kFolder / name;
    if (!fs::exists(source)) continue;
    fs::copy_file(source, dir / (std::string("orig_") + name), fs::copy_options::overwrite_existing);
    TXlsFile xls;
    xls.Open(U16(source));
    xls.Save(U16(dir / (std::string("saved_") + name)));
    if (std::string(name) == "ExcelTables.xlsx") xls.Save(U16(dir / "saved_ExcelTables.xls"));
  }
}

const TReaderBatchProducer kTablesProducer("tables", kTablesScript, ProduceTableFiles);

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The JSON text of one file's tables (one line per file: name, tab, JSON).
std::string Entry(const std::string& lines, const std::string& file) {
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(file + "\t")) return line.substr(file.size() + 1);
  return {};
}

TEST(XlsFileTables, SharedPackagesSaveTheirTablesAsOtherProgramsReadThem) {
  if (!fs::exists(xlstest::kFolder / kTableFiles[0])) GTEST_SKIP() << "shared testdata not present";
  const TReaderBatchResult& batch = ReaderBatch("tables");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 not available";
  EXPECT_EQ(ReadAll(batch.Dir / "reader.err"), "");
  EXPECT_EQ(ReadAll(batch.Dir / "wellformed.txt"), "");
  // xlrd reads the binary save's cells as the original holds them.
  std::istringstream xlrd(ReadAll(batch.Dir / "xlrd.txt"));
  std::string got, want;
  if (std::getline(xlrd, got) && std::getline(xlrd, want)) {
    EXPECT_EQ(got, want);
    EXPECT_NE(got.find("Bertha"), std::string::npos);
  }
  // LibreOffice shows the saves' cells as it shows the originals' (when it is there).
  const std::string lo = ReadAll(batch.Dir / "libreoffice.txt");
  std::istringstream loLines(lo);
  for (std::string line; std::getline(loLines, line);) EXPECT_TRUE(line.ends_with(": same")) << line;
  if (!fs::exists(batch.Dir / "openpyxl.txt")) GTEST_SKIP() << "openpyxl not available";
  const std::string json = ReadAll(batch.Dir / "openpyxl.txt");
  for (const char* name : kTableFiles) {
    if (!fs::exists(xlstest::kFolder / name)) continue;
    const std::string original = Entry(json, std::string("orig_") + name);
    EXPECT_NE(original, "") << name;
    EXPECT_NE(original, "[]") << name;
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
  ASSERT_GT(formulas, 0);
  ASSERT_GT(table, 0);
  std::int32_t xf = 0;
  const auto value = [&](std::int32_t sheet, std::int32_t row, std::int32_t col) {
    TCellValue v = xls.GetCellValue(sheet, row, col, xf);
    return v.IsFormula() ? TCellValue::FromFormulaValue(v.AsFormula().Result) : v;
  };
  EXPECT_EQ(value(formulas, 1, 1), TCellValue(209.0));
  EXPECT_EQ(value(formulas, 2, 1), TCellValue(u"one"));
  EXPECT_EQ(value(formulas, 3, 1), TCellValue(u"two"));
  const double squares[] = {1, 4, 9, 25, 49, 121};
  for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(value(table, i + 2, 1), TCellValue(squares[i])) << i;
}

// A calculated column written without the table name takes the name of the table it lies in, and
// formulas on every sheet follow the table's column renames and growth.
TEST(XlsFileTables, PlainColumnReferencesAreCompletedAndEverySheetFollowsTheTable) {
  TXlsFile xls;
  xls.Open(U16(fs::path(MORVANE_FIXTURES) / "xlsx" / "table_plain_column_refs.xlsx"));
  const auto text = [&](std::int32_t sheet, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    const TCellValue v = xls.GetCellValue(sheet, row, col, xf);
    return v.IsFormula() ? rtl::Utf16ToUtf8(v.AsFormula().Text) : std::string("(no formula)");
  };
  const auto value = [&](std::int32_t sheet, std::int32_t row, std::int32_t col) {
    return xls.RecalcCell(sheet, row, col, true);
  };
  EXPECT_EQ(text(1, 2, 3), "=Table1[@[Amount]]*2");
  EXPECT_EQ(value(1, 3, 3), TCellValue(6.0));
  xls.Set_ActiveSheet(1);
  xls.SetCellValue(1, 2, TCellValue(std::u16string(u"Total")), -1);
  xls.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 3, 3), 3, 1, 1, TTbnInsertMode::ShiftRangeDown, 2);
  xls.SetCellValue(3, 2, TCellValue(100.0), -1);
  EXPECT_EQ(text(1, 2, 3), "=Table1[@[Total]]*2");
  EXPECT_EQ(text(1, 7, 1), "=SUM(Table1[Total])");
  EXPECT_EQ(text(2, 1, 1), "=SUM(Table1[Total])");
  EXPECT_EQ(value(1, 7, 1), TCellValue(109.0));
  EXPECT_EQ(value(2, 1, 1), TCellValue(109.0));
}

TEST(XlsFileTables, ABinarySaveLeavesTablesOutWithOneReportPerSheet) {
  TXlsFile xls;
  const fs::path path = xlstest::kFolder / "ExcelTables.xlsx";
  if (!fs::exists(path)) GTEST_SKIP() << "shared testdata not present";
  xls.Open(U16(path));
  std::vector<std::u16string> sheetsWithTables;
  for (std::int32_t i = 0; i < xls.Workbook().Sheets().Get_Count(); ++i)
    if (xls.Workbook().Sheets().Get_Item(i)->Tables->Get_Count() > 0)
      sheetsWithTables.push_back(xls.GetSheetName(i + 1));
  ASSERT_FALSE(sheetsWithTables.empty());
  std::vector<std::u16string> reported;
  const bool wasEnabled = TTabulonTrace::Enabled();
  TTabulonTrace::SetEnabled(true);
  TTabulonTrace::SetErrorHandler([&](const TTabulonErrorInfo& e) {
    if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e))
      if (left->Kind == u"the tables") reported.push_back(left->SheetName);
  });
  const fs::path saved = fs::temp_directory_path() / "w78_tables.xls";
  try {
    xls.Save(U16(saved));
  } catch (...) {
    TTabulonTrace::SetErrorHandler(nullptr);
    TTabulonTrace::SetEnabled(wasEnabled);
    throw;
  }
  TTabulonTrace::SetErrorHandler(nullptr);
  TTabulonTrace::SetEnabled(wasEnabled);
  EXPECT_EQ(reported, sheetsWithTables);
  // The cells stay.
  TXlsFile again;
  again.Open(U16(saved));
  std::int32_t xf = 0;
  EXPECT_EQ(again.GetCellValue(1, 1, 1, xf), xls.GetCellValue(1, 1, 1, xf));
  fs::remove(saved);
}

}  // namespace
}  // namespace apitest
