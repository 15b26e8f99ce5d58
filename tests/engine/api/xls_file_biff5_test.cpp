// Excel 5.0 and 95 workbooks from other programs opened through the workbook object: what an
// independent reader sees in them, their formulas recalculated, values shown through their formats,
// and their saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/notes.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/xls/old_file_objects.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/engine/support/dropped_content_reports.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

// Both names serve as the file name under xlstest::kFolder and as the key into the expected data.
// Saved copies append to the whole name, giving for example testEXCEL_5.xls.saved.xlsx.
const char* const kBiff5Files[] = {"testEXCEL_5.xls", "testEXCEL_95.xls"};

// xlrd's view of a cell: 1 text, 2 number (3 with a date format), 4 Boolean, 5 error.
int TypeOf(const TCellValue& value) {
  // A formula counts by its cached result, so a formula that yields text is 1, the same as a typed
  // text.
  const TCellValue v = value.IsFormula() ? TCellValue::FromFormulaValue(value.FormulaResult) : value;
  if (v.IsString()) return 1;
  if (v.IsBoolean()) return 4;
  if (v.IsError()) return 5;
  // Dates come back as 2 and not as xlrd's 3, so this result is good for telling filled cells from
  // blank ones and for comparing two cells read here, not for equality with xlrd's own type.
  if (v.IsNumber() || v.IsDateTime()) return 2;
  // 0 means the cell holds nothing the reader would list; the counting loop below relies on it.
  return 0;
}

TEST(XlsFileBiff5, SharedFilesMatchTheIndependentReaderAndRecalculate) {
  if (!std::filesystem::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  // Shown strings such as "$169.00" depend on the culture, so it is fixed before a workbook is
  // opened.
  rtl::FormatSettingsScope culture(EnUs());
  auto expected = xlstest::Expected();
  for (const char* file : kBiff5Files) {
    SCOPED_TRACE(file);
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / file).string()));
    const auto& sheets = expected[file]["xlrd"].Items;
    // Asserted, not just expected, because the loop below uses the expected list's size to address
    // sheets of the workbook.
    ASSERT_EQ(xls.Get_SheetCount(), static_cast<std::int32_t>(sheets.size()));
    for (std::size_t s = 0; s < sheets.size(); ++s) {
      // The workbook object counts sheets from 1, the expected list from 0.
      const std::int32_t sheet = static_cast<std::int32_t>(s) + 1;
      EXPECT_EQ(xls.GetSheetName(sheet), sheets[s]["name"].Str);
      // The count catches cells that were loaded but that the reader does not have; walking the
      // expected cells alone would pass over them. An expected cell beyond row 60 or column 30
      // would make the counts differ.
      std::size_t found = 0;
      for (std::int32_t r = 1; r <= 60; ++r) {
        for (std::int32_t c = 1; c <= 30; ++c) {
          std::int32_t xf = 0;
          if (TypeOf(xls.GetCellValue(sheet, r, c, xf)) != 0) ++found;
        }
      }
      EXPECT_EQ(found, sheets[s]["cells"].Items.size());
      for (const xlstest::TJson& cell : sheets[s]["cells"].Items) {
        // An expected cell is an array of row, column, type and value, with row and column counted
        // from 0, so [6, 4, ...] is row 7, column 5 here.
        const std::int32_t row = static_cast<std::int32_t>(cell.Items[0].Num) + 1;
        const std::int32_t col = static_cast<std::int32_t>(cell.Items[1].Num) + 1;
        std::int32_t xf = 0;
        const TCellValue value = xls.GetCellValue(sheet, row, col, xf);
        const int type = static_cast<int>(cell.Items[2].Num);
        SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
        if (type == 1) {
          // Text goes through GetStringFromCell, so rich text and text results of formulas are
          // compared by their characters, without regard to how the value is held.
          EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStringFromCell(sheet, row, col).Value()),
                    rtl::Utf16ToUtf8(cell.Items[3].Str));
        } else {
          // The other types are compared as numbers; a formula is first replaced by its cached
          // result, since the expected data holds values, not formulas.
          const TCellValue v = value.IsFormula() ? TCellValue::FromFormulaValue(value.FormulaResult) : value;
          EXPECT_NEAR(v.NumberValue, cell.Items[3].Num, 1e-9);
        }
      }
    }
    // Every formula's cached result is what the engine calculates.
    std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, TCellValue>> cached;
    // The cached results have to be collected before Recalc, which replaces them; afterwards there
    // would be nothing independent to compare with.
    for (std::int32_t r = 1; r <= 60; ++r) {
      for (std::int32_t c = 1; c <= 30; ++c) {
        std::int32_t xf = 0;
        const TCellValue v = xls.GetCellValue(1, r, c, xf);
        if (v.IsFormula()) cached.push_back({{r, c}, TCellValue::FromFormulaValue(v.FormulaResult)});
      }
    }
    // A fixed count keeps the comparison below from passing on an empty list, as it would if
    // formulas had been loaded as plain values.
    EXPECT_EQ(cached.size(), 37u);
    xls.Recalc(true);
    for (const auto& [at, before] : cached) {
      std::int32_t xf = 0;
      const TCellValue after = xls.GetCellValue(1, at.first, at.second, xf);
      // The result is read again by position, because the earlier value is a copy taken before the
      // recalculation.
      EXPECT_NEAR(TCellValue::FromFormulaValue(after.FormulaResult).NumberValue, before.NumberValue, 1e-9)
          << at.first << "," << at.second;
    }
    // Checked after the recalculation, so these show the calculated value and the cell's number
    // format together: 1.55 in E7 appears as 155.00%, and 169 in E18 as $169.00.
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStringFromCell(1, 7, 5).Value()), "155.00%");
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStringFromCell(1, 18, 5).Value()), "$169.00");
  }
}

TEST(XlsFileBiff5, SharedFilesSaveAndReopenWithTheSameCells) {
  if (!std::filesystem::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  for (const char* file : kBiff5Files) {
    SCOPED_TRACE(file);
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / file).string()));
    // Both saves come from the same loaded workbook, so the .xlsx save also depends on the .xls
    // save having left the cells as they were.
    for (TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
      std::unique_ptr<TXlsFile> again = SavedAndReopened(xls, format);
      ASSERT_EQ(again->Get_SheetCount(), xls.Get_SheetCount());
      // Blank cells in this block are compared too: both sides must then give type 0 and the same
      // shown string, which catches cells that a save adds.
      for (std::int32_t r = 1; r <= 25; ++r) {
        for (std::int32_t c = 1; c <= 6; ++c) {
          std::int32_t xf = 0;
          const TCellValue a = xls.GetCellValue(1, r, c, xf);
          // The format index goes to the same variable as for the first read and is not compared;
          // formats are checked through the shown strings instead.
          const TCellValue b = again->GetCellValue(1, r, c, xf);
          EXPECT_EQ(TypeOf(a), TypeOf(b)) << r << "," << c;
          EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStringFromCell(1, r, c).Value()),
                    rtl::Utf16ToUtf8(again->GetStringFromCell(1, r, c).Value()))
              << r << "," << c;
        }
      }
    }
  }
}

// Another program's Excel 95 copies of shared workbooks, and of an Open XML book calling an add-in
// function, EDATE, written as an external name of an add-in EXTERNSHEET.
constexpr char kBiff7Writer[] = R"py(import os, shutil, subprocess
def biff7(source, target):
    subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff7", source, target],
                   capture_output=True, timeout=300)
if shutil.which("ssconvert"):
    for line in open("sources.txt", encoding="utf-8").read().splitlines():
        name, path = line.split("=", 1)
        biff7(path, name + ".b7.xls")
        # The first sheet of the copy as LibreOffice reads it: shown values, and formulas as texts.
        if os.path.exists(name + ".b7.xls"):
            convert(name + ".b7.xls", name + ".b7.lo.csv", "Text - txt - csv (StarCalc)",
                    "44,34,76,1,,1033,false,true,true,true")
    try:
        import openpyxl
        wb = openpyxl.Workbook()
        wb.active["A1"] = 40000
        wb.active["A2"] = "=EDATE(A1,1)"
        wb.save("edate.xlsx")
        biff7("edate.xlsx", "edate.b7.xls")
    except ImportError:
        pass
# This object's saves of the Excel 95 workbooks, as the independent readers see them: one line
# "row,col value" per cell of the first sheet (0-based, numbers as %.12g).
def shown(v):
    return "%.12g" % v if isinstance(v, (int, float)) else str(v)
for line in open("saved.txt", encoding="utf-8").read().splitlines():
    try:
        if line.endswith(".xls"):
            import xlrd
            sheet = xlrd.open_workbook(line).sheet_by_index(0)
            cells = [(r, c, sheet.cell_value(r, c)) for r in range(sheet.nrows) for c in range(sheet.ncols)
                     if sheet.cell_type(r, c) not in (0, 6)]
        else:
            import openpyxl
            sheet = openpyxl.load_workbook(line, data_only=True).worksheets[0]
            cells = [(c.row - 1, c.column - 1, c.value) for row in sheet.iter_rows() for c in row
                     if c.value is not None]
        with open(line + ".txt", "w", encoding="utf-8") as out:
            for r, c, v in cells:
                print("%d,%d %s" % (r, c, shown(v)), file=out)
    except ImportError:
        pass
)py";

// Notes of this object's own writing, which the other program copies into NOTE records.
void SaveBookWithNotes(const std::filesystem::path& path) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(1, 1, TCellValue(u"Statement"), 0);
  // The model counts sheets, rows and columns from 0, while the workbook object counts from 1. The
  // note at (3, 2) is therefore on C4 and is read back with GetComment(4, 3).
  TNoteList& notes = xls.Workbook().Sheets().Get_Item(0)->Notes;
  notes.AddNewComment(3, 2, TNoteBoxLayout(), u"Ann", TRichString(u"Checked against the bank"));
  // The line break inside this text is deliberate test data: the tests look for it again after the
  // conversion to Excel 95 and after later saves.
  notes.AddNewComment(9, 0, TNoteBoxLayout(), u"Ann", TRichString(u"Two\nlines"));
  xls.Save(rtl::Utf8ToUtf16(path.string()));
}

void ProduceBiff7Sources(const std::filesystem::path& dir) {
  // One "name=path" line per source; the script splits at the first "=" and writes the copy as
  // name.b7.xls in the batch folder.
  std::ofstream out(dir / "sources.txt");
  // Opened before the early return below, because the script opens saved.txt unconditionally:
  // without shared workbooks it must still find the file, if only an empty one.
  std::ofstream saved(dir / "saved.txt");
  // The notes book needs no shared workbooks, so it is listed before the check for them and the
  // notes test can run without them.
  SaveBookWithNotes(dir / "ournotes.xls");
  out << "ournotes=" << (dir / "ournotes.xls").string() << "\n";
  if (!std::filesystem::exists(xlstest::kFolder / "EXPECTED.jsonl")) return;
  for (const char* name : {"3dFormulas", "testNames", "testEXCEL_4"})
    out << name << "=" << (xlstest::kFolder / (std::string(name) + ".xls")).string() << "\n";
  for (const char* file : kBiff5Files) {
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / file).string()));
    for (const char* extension : {".xls", ".xlsx"}) {
      // The script writes what it reads to this same path with .txt appended, so the test that
      // looks for those files has to build the name in the same way.
      const std::filesystem::path path = dir / (std::string(file) + ".saved" + extension);
      xls.Save(rtl::Utf8ToUtf16(path.string()));
      saved << path.string() << "\n";
    }
  }
}

// Ties the name "biff7" to its script and its producer. The tests ask for the batch by this name,
// so the two spellings must agree.
const TReaderBatchProducer kBiff7Producer("biff7", kBiff7Writer, ProduceBiff7Sources);

// Every shown value and formula text of the first rows, and the user names with their scopes in
// name order (the other program adds print settings as built-in names, and sorts names its own way).
std::vector<std::string> Seen(TXlsFile& xls) {
  // The order of the lines matters to the caller: a sheet's own line comes before its cells, the
  // cells go row by row, and the names of the workbook follow after the last sheet.
  std::vector<std::string> out;
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) {
    out.push_back("sheet " + rtl::Utf16ToUtf8(xls.GetSheetName(s)));
    for (std::int32_t r = 1; r <= 20; ++r) {
      for (std::int32_t c = 1; c <= 10; ++c) {
        std::int32_t xf = 0;
        const TCellValue v = xls.GetCellValue(s, r, c, xf);
        // Blank cells are left out, so a copy that stores formatted blanks still compares equal to
        // a source without them.
        if (v.IsEmpty()) continue;
        std::string line = std::to_string(r) + "," + std::to_string(c) + " " +
                           rtl::Utf16ToUtf8(xls.GetStringFromCell(s, r, c).Value());
        // The formula text follows the shown value on the same line, as in "2,1 15 =A1*3", so a
        // difference in either one shows up as a differing line.
        if (v.IsFormula()) {
          line += ' ';
          line += rtl::Utf16ToUtf8(v.Text.Value());
        }
        out.push_back(line);
      }
    }
  }
  TNameRecordList& names = xls.Workbook().Globals().Get_Names();
  std::vector<std::string> userNames;
  for (std::int32_t i = 0; i < names.Get_Count(); ++i) {
    const std::u16string& name = names.Get_Item(i)->Get_Name();
    // A built-in name is stored as a single control character. Those are skipped, since the copy
    // has more of them than the source.
    if (name.size() == 1 && name[0] < u' ') continue;
    // The scope is part of the line, so two names spelled alike but belonging to different sheets
    // stay apart, and a name that changes its scope is noticed.
    userNames.push_back("name " + rtl::Utf16ToUtf8(name) + " " + std::to_string(names.Get_Item(i)->Sheet));
  }
  // Sorting removes the order of the NAME records from the comparison; the cell lines before them
  // keep their sheet order.
  std::sort(userNames.begin(), userNames.end());
  out.insert(out.end(), userNames.begin(), userNames.end());
  return out;
}

TEST(XlsFileBiff5, SavedCopiesReadAsTheSourcesInTheIndependentReaders) {
  const TReaderBatchResult& batch = ReaderBatch("biff7");
  // A failure while the producer ran is reported here as such, before missing output could be
  // taken for a missing reader and skipped.
  ASSERT_EQ(batch.ProduceError, "");
  if (!std::filesystem::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  auto expected = xlstest::Expected();
  for (const char* file : kBiff5Files) {
    // The expected cells are written in the notation of the script's output: 0-based "row,col
    // value". The two lists can then be compared as plain strings.
    std::vector<std::string> want;
    for (const xlstest::TJson& cell : expected[file]["xlrd"].Items[0]["cells"].Items) {
      char number[32];
      // %.12g is also what the script uses for numbers, so equal values give equal text: 1.55
      // becomes "1.55" on both sides. The buffer is filled for text cells too, but their own
      // string is used instead.
      std::snprintf(number, sizeof number, "%.12g", cell.Items[3].Num);
      want.push_back(std::to_string(static_cast<int>(cell.Items[0].Num)) + "," +
                     std::to_string(static_cast<int>(cell.Items[1].Num)) + " " +
                     (cell.Items[2].Num == 1 ? rtl::Utf16ToUtf8(cell.Items[3].Str) : std::string(number)));
    }
    // Both lists are sorted as strings, which puts "10,0" before "2,0"; that does no harm as long
    // as the two sides are sorted alike.
    std::sort(want.begin(), want.end());
    for (const char* extension : {".xls", ".xlsx"}) {
      SCOPED_TRACE(std::string(file) + extension);
      const std::filesystem::path seen = batch.Dir / (std::string(file) + ".saved" + extension + ".txt");
      // GTEST_SKIP leaves the whole test, so the remaining files and formats are not looked at
      // once one output is missing.
      if (!std::filesystem::exists(seen)) GTEST_SKIP() << "python3-xlrd and openpyxl are needed";
      std::ifstream in(seen);
      std::vector<std::string> got;
      std::string text;
      for (std::string line; std::getline(in, line);) {
        // A text cell may hold a line break: its next line continues it.
        if (!got.empty() && (line.empty() || line.find(',') == std::string::npos ||
                             !std::isdigit(static_cast<unsigned char>(line[0])))) {
          // For example, a cell "Two\nlines" at row 3, column 2 is printed as "3,2 Two" and
          // "lines". The second line has no comma, so it is joined back to the first with its line
          // break.
          got.back() += "\n" + line;
          continue;
        }
        got.push_back(line);
      }
      // Sorted after the continuation lines have been joined; sorting the raw lines would part
      // them from their cells.
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want);
    }
  }
}

// The cells of LibreOffice's CSV of a sheet within rows x cols: "row,col text" (1-based), formulas
// in this object's notation (its "$Sheet." references and ";" separators become "Sheet!" and ",").
std::vector<std::string> LibreOfficeCells(const std::filesystem::path& csv, int rows, int cols) {
  std::vector<std::string> out;
  std::ifstream in(csv);
  std::string line;
  // Matches a sheet prefix such as $Sheet1. and captures the bare name. The dot at the end is
  // required, so the dollar signs of an absolute reference like $A$1 are left alone.
  const std::regex sheetRef(R"(\$([A-Za-z_][A-Za-z0-9_]*)\.)");
  // The row number advances for lines without content as well, so it stays in step with the
  // sheet's rows.
  for (int row = 1; row <= rows && std::getline(in, line); ++row) {
    int col = 1;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      // The loop runs one step past the end, where a made-up comma closes the last field. The line
      // a,b thus gives two fields without separate code after the loop.
      const char ch = i < line.size() ? line[i] : ',';
      if (quoted) {
        // The doubled quote has to be tested before the closing one: inside quotes, "" stands for
        // one quote character, and the extra step of i passes over its second half.
        if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else if (ch == '"') {
          quoted = false;
        } else {
          field += ch;
        }
      } else if (ch == '"') {
        quoted = true;
      } else if (ch == ',') {
        if (!field.empty() && col <= cols) {
          // Only fields that begin with "=" are rewritten, so semicolons in ordinary text survive.
          // As an example, =SUM($Sheet1.A1;B2) becomes =SUM(Sheet1!A1,B2).
          if (field[0] == '=') {
            field = std::regex_replace(field, sheetRef, "$1!");
            std::replace(field.begin(), field.end(), ';', ',');
          }
          out.push_back(std::to_string(row) + "," + std::to_string(col) + " " + field);
        }
        field.clear();
        // The column advances for empty fields too, although they add nothing to the result;
        // otherwise the cells after a gap would get the wrong column.
        ++col;
      } else {
        field += ch;
      }
    }
  }
  return out;
}

TEST(XlsFileBiff5, AnotherProgramsExcel95CopiesReadAsTheirSources) {
  rtl::FormatSettingsScope culture(EnUs());
  const TReaderBatchResult& batch = ReaderBatch("biff7");
  ASSERT_EQ(batch.ProduceError, "");
  // The script makes this copy last, and it takes both ssconvert and openpyxl, so its presence
  // stands for both tools.
  if (!std::filesystem::exists(batch.Dir / "edate.b7.xls"))
    GTEST_SKIP() << "ssconvert and openpyxl are needed";
  for (const char* name : {"3dFormulas", "testNames", "testEXCEL_4"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path copy = batch.Dir / (std::string(name) + ".b7.xls");
    // The copies of shared workbooks are missing where the shared workbooks are; the EDATE check
    // at the end still applies then.
    if (!std::filesystem::exists(copy)) continue;
    TXlsFile source;
    source.Open(rtl::Utf8ToUtf16((xlstest::kFolder / (std::string(name) + ".xls")).string()));
    TXlsFile biff7;
    biff7.Open(rtl::Utf8ToUtf16(copy.string()));
    std::vector<std::string> copied = Seen(biff7);
    std::vector<std::string> read = Seen(source);
    // The other program names the one sheet of an Excel 4.0 file its own way.
    if (std::string(name) == "testEXCEL_4" && !copied.empty() && !read.empty()) {
      // The first entry from Seen is the line of the first sheet. Once the copy's own name for it
      // is confirmed, that entry is dropped from both lists, so that the cells and names are
      // compared without it.
      EXPECT_EQ(copied.front(), "sheet Worksheet");
      copied.erase(copied.begin());
      read.erase(read.begin());
    }
    EXPECT_EQ(copied, read);
  }
  // LibreOffice reads the copies' first sheets alike: each cell's formula, or its shown value.
  for (const char* name : {"3dFormulas", "testNames", "testEXCEL_4"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path csv = batch.Dir / (std::string(name) + ".b7.lo.csv");
    if (!std::filesystem::exists(csv)) continue;
    TXlsFile biff7;
    biff7.Open(rtl::Utf8ToUtf16((batch.Dir / (std::string(name) + ".b7.xls")).string()));
    std::vector<std::string> ours;
    for (std::int32_t r = 1; r <= 20; ++r) {
      for (std::int32_t c = 1; c <= 10; ++c) {
        std::int32_t xf = 0;
        // The CSV was exported with formulas in place of their results, so a formula cell
        // contributes its text here and other cells contribute their shown value.
        const TCellValue v = biff7.GetCellValue(1, r, c, xf);
        std::string text = v.IsFormula() ? rtl::Utf16ToUtf8(v.Text.Value())
                                         : rtl::Utf16ToUtf8(biff7.GetStringFromCell(1, r, c).Value());
        // Sheet names that look like cells are quoted here ('S2'!A1), not in LibreOffice's notation.
        if (v.IsFormula()) std::erase(text, '\'');
        // Empty strings are left out and the block is 20 rows by 10 columns, matching what
        // LibreOfficeCells returns; the two limits have to be changed together.
        if (!text.empty()) ours.push_back(std::to_string(r) + "," + std::to_string(c) + " " + text);
      }
    }
    EXPECT_EQ(ours, LibreOfficeCells(csv, 20, 10));
  }
  // The shared workbooks' copies exist only where the shared testdata does.
  if (std::filesystem::exists(batch.Dir / "3dFormulas.b7.xls")) {
    TXlsFile sum;
    sum.Open(rtl::Utf8ToUtf16((batch.Dir / "3dFormulas.b7.xls").string()));
    // A7 of the first sheet, a sum taken from the copy itself rather than compared with the
    // source, so an equal error in both readings would still show.
    EXPECT_EQ(rtl::Utf16ToUtf8(sum.GetStringFromCell(1, 7, 1).Value()), "165");
  }
  // The add-in call keeps its function, and calculates as the source does.
  TXlsFile edate;
  edate.Open(rtl::Utf8ToUtf16((batch.Dir / "edate.b7.xls").string()));
  std::int32_t xf = 0;
  // The file holds EDATE as an external name of an add-in; loading has to turn it back into a
  // plain function call, with no file or add-in prefix in the text.
  EXPECT_EQ(rtl::Utf16ToUtf8(edate.GetCellValue(1, 2, 1, xf).Text.Value()), "=EDATE(A1,1)");
  edate.Recalc(true);
  // Serial 40000 is 6 July 2009, and a month later is 6 August. July has 31 days, hence 40031.
  EXPECT_EQ(TCellValue::FromFormulaValue(edate.GetCellValue(1, 2, 1, xf).FormulaResult).NumberValue, 40031);
}

TEST(XlsFileBiff5, NotesOfAnExcel95FileReadBackWithTheirBoxes) {
  const TReaderBatchResult& batch = ReaderBatch("biff7");
  ASSERT_EQ(batch.ProduceError, "");
  const std::filesystem::path copy = batch.Dir / "ournotes.b7.xls";
  if (!std::filesystem::exists(copy)) GTEST_SKIP() << "ssconvert is needed";
  // Set up before Open, so that content reported as dropped while loading is collected; the empty
  // list expected below means nothing was reported.
  tabulon::testing::TDroppedContentReports reports;
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(copy.string()));
  EXPECT_EQ(reports.Seen, std::vector<std::string>{});
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetComment(4, 3).Value()), "Checked against the bank");
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetComment(10, 1).Value()), "Two\nlines");
  // A1 has text but no note, and asking for its comment gives an empty string.
  EXPECT_EQ(xls.GetComment(1, 1).Value(), u"");
  // Each note has its own hidden box beside its cell, which the notes model reaches.
  TNoteList& notes = xls.Workbook().Sheets().Get_Item(0)->Notes;
  EXPECT_EQ(notes.NoteCount(), 2);
  // These positions count from 0, as the notes model does: (3, 2) is the cell asked for above as
  // (4, 3).
  for (auto [row, col] : {std::pair{3, 2}, {9, 0}}) {
    const TNoteRecord* note = notes.FindNote(row, col);
    ASSERT_NE(note, nullptr) << row << "," << col;
    // ObjId links the note to its box, and the shapes are asked about the box by that number. The
    // assertion stops the test before a missing box is queried for its state and anchor.
    ASSERT_TRUE(notes.Get_Shapes()->HasBox(note->ObjId));
    EXPECT_TRUE(notes.Get_Shapes()->IsHidden(note->ObjId));
    TClientAnchor anchor;
    ASSERT_TRUE(notes.Get_Shapes()->GetAnchor(note->ObjId, anchor));
    // The box starts one column to the right of its cell: the note in column 2 has its box
    // starting in column 3, the one in column 0 in column 1.
    EXPECT_EQ(anchor.Col1, col + 1);
  }
  // Saved again, the notes go with their boxes.
  for (TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    const std::filesystem::path saved =
        batch.Dir / (format == TFileFormats::Xls ? "ournotes.again.xls" : "ournotes.again.xlsx");
    // The format is passed explicitly. Both saves come from the same workbook, so the second also
    // shows that the first left the notes in place.
    xls.Save(rtl::Utf8ToUtf16(saved.string()), format);
    TXlsFile again;
    again.Open(rtl::Utf8ToUtf16(saved.string()));
    EXPECT_EQ(rtl::Utf16ToUtf8(again.GetComment(4, 3).Value()), "Checked against the bank");
    EXPECT_EQ(rtl::Utf16ToUtf8(again.GetComment(10, 1).Value()), "Two\nlines");
  }
}

// This object's saves of another program's Excel 95 copy of a book with notes, the copy made while
// producing (the batch has one reader run): the notes of the first sheet as the independent readers
// see them, "row,col text" (0-based, line breaks as "|").
constexpr char kBiff7NotesReader[] = R"py(for line in open("saved.txt", encoding="utf-8").read().splitlines():
    try:
        if line.endswith(".xls"):
            import xlrd
            sheet = xlrd.open_workbook(line).sheet_by_index(0)
            notes = [(r, c, n.text) for (r, c), n in sheet.cell_note_map.items()]
        else:
            import openpyxl
            sheet = openpyxl.load_workbook(line).worksheets[0]
            notes = [(c.row - 1, c.column - 1, c.comment.text) for row in sheet.iter_rows() for c in row
                     if c.comment is not None]
        with open(line + ".notes", "w", encoding="utf-8") as out:
            for r, c, text in sorted(notes):
                print("%d,%d %s" % (r, c, text.replace("\n", "|")), file=out)
    except ImportError:
        pass
)py";

void ProduceBiff7NotesSaves(const std::filesystem::path& dir) {
  // Created before the early returns, because the reader script opens this file whether or not a
  // copy could be made.
  std::ofstream saved(dir / "saved.txt");
  // The shell's command -v gives a nonzero status when the program is not found. The producer then
  // returns without an error, and the test skips because notes.b7.xls is missing.
  if (std::system("command -v ssconvert >/dev/null 2>&1") != 0) return;
  SaveBookWithNotes(dir / "notes.xls");
  const std::filesystem::path copy = dir / "notes.b7.xls";
  // The paths are in single quotes so that the shell takes a folder name with spaces as one
  // argument.
  const std::string command = "ssconvert -T Gnumeric_Excel:excel_biff7 '" + (dir / "notes.xls").string() +
                              "' '" + copy.string() + "' >/dev/null 2>&1";
  // Both the status and the file are checked: without a copy there is nothing to open, and
  // saved.txt stays empty.
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(copy)) return;
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(copy.string()));
  for (const char* extension : {".xls", ".xlsx"}) {
    const std::filesystem::path path = dir / (std::string("notes.b7.saved") + extension);
    xls.Save(rtl::Utf8ToUtf16(path.string()));
    // The reader writes its notes beside the listed workbook, under the same path with .notes
    // appended, for instance notes.b7.saved.xls.notes.
    saved << path.string() << "\n";
  }
}

// A batch of its own, because the Excel 95 copy must exist before this object can save it again.
// In the "biff7" batch the copies are made by the script, which is too late for that.
const TReaderBatchProducer kBiff7NotesProducer("biff7notes", kBiff7NotesReader, ProduceBiff7NotesSaves);

TEST(XlsFileBiff5, NotesOfAnExcel95FileSavedReadInTheIndependentReaders) {
  const TReaderBatchResult& batch = ReaderBatch("biff7notes");
  ASSERT_EQ(batch.ProduceError, "");
  if (!std::filesystem::exists(batch.Dir / "notes.b7.xls")) GTEST_SKIP() << "ssconvert is needed";
  // Counts the formats that a reader reported on. One missing Python library leaves the other
  // format checked, and the test skips only when neither left any output.
  int read = 0;
  for (const char* extension : {".xls", ".xlsx"}) {
    SCOPED_TRACE(extension);
    const std::filesystem::path seen = batch.Dir / (std::string("notes.b7.saved") + extension + ".notes");
    if (!std::filesystem::exists(seen)) continue;
    ++read;
    const std::vector<std::string> got = ReadLines(seen);
    // Positions count from 0 as both libraries' output was written, and the "|" stands for the
    // line break, which keeps a note on one line of the file.
    EXPECT_EQ(got, (std::vector<std::string>{"3,2 Checked against the bank", "9,0 Two|lines"}));
  }
  if (read == 0) GTEST_SKIP() << "python3-xlrd and openpyxl are needed";
}

TEST(XlsFileBiff5, OldPicturesGoIntoTheSheetDrawingWhenLoadingEnds) {
  TXlsFile xls;
  xls.NewFile(1);
  TOldFileObjects objects(xls.Workbook(), &xls);
  // An OBJ of a picture, and IMDATA bodies: format, environment, byte count, then the picture.
  std::vector<std::uint8_t> obj(26, 0);
  // The object type sits at byte 4, after the four bytes of the object count; 8 is a picture.
  obj[4] = 8;
  const auto imData = [](std::uint8_t format) {
    // Eight bytes of header and 30 bytes of filler in place of a picture. The byte count in the
    // header has to equal the filler's length.
    std::vector<std::uint8_t> body(8 + 30, 7);
    // The fields are little-endian: a two-byte format, a two-byte environment of 1 and a four-byte
    // count of 30.
    const std::uint8_t head[] = {format, 0, 1, 0, 30, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), body.begin());
    return body;
  };
  tabulon::testing::TDroppedContentReports reports;
  objects.AddPicture(0, obj, imData(2));     // a metafile
  objects.AddPicture(0, obj, imData(0x0E));  // a kind the drawing does not hold
  objects.AddPicture(4, obj, imData(2));     // no such sheet
  // Adding a picture does not yet create an image; that happens in Finish, so the count stays 0
  // until then.
  EXPECT_EQ(xls.Get_ImageCount(), 0);
  objects.Finish();
  EXPECT_EQ(xls.Get_ImageCount(), 1);
  // Two of the three pictures are reported and one is kept. The path begins with the sheet's name
  // where there is such a sheet; for index 4 there is none, so that part stays empty.
  EXPECT_EQ(reports.Seen, (std::vector<std::string>{"Sheet1/pictures", "/pictures"}));
}

// ---- names of the book reached through the book's own EXTERNSHEET entry

Bytes Word(std::int32_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// Appends the parts in the order given. The record builders below depend on that order for their
// field offsets, with Word supplying two bytes, low byte first, so that Word(-1) gives FF FF.
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 3-D reference of a name over one column of the first sheet, absolute.
Bytes Area3dOfFirstSheet(std::int32_t firstRow, std::int32_t lastRow) {
  // The token is 21 bytes: id, the sheet reference of -1 for this workbook, eight reserved bytes,
  // first and last sheet index, first and last row, then one byte per column. The upper bits of
  // the row words are flags for relative references; leaving them clear makes the rows and columns
  // absolute.
  return Joined({{0x3B}, Word(-1), Bytes(8, 0), Word(0), Word(0), Word(firstRow), Word(lastRow), {0, 0}});
}

// tNameX through the 1-based EXTERNSHEET of the substream, negative as for this workbook.
Bytes NameX(std::uint8_t id, std::int32_t externSheet, std::int32_t nameIndex) {
  // For the third EXTERNSHEET entry the word is -3, stored as FD FF. The name index counts from 1,
  // and the reserved bytes bring the token to its fixed 25 bytes, without which the tokens after
  // it would be misread.
  return Joined({{id}, Word(-externSheet), Bytes(8, 0), Word(nameIndex), Bytes(12, 0)});
}

Bytes NameRecord(const std::string& name, std::int32_t sheet, const Bytes& tokens) {
  // The first four bytes are two of options, the shortcut key and the name's length, so a name
  // must be shorter than 256 bytes. The sheet is 0 for a name of the workbook, otherwise the
  // 1-based number of the sheet that owns it.
  return RecordBytes(0x0018, Joined({{0, 0, 0, static_cast<std::uint8_t>(name.size())},
                                     Word(static_cast<std::int32_t>(tokens.size())),
                                     Word(0),
                                     Word(sheet),
                                     Bytes(4, 0),
                                     Bytes(name.begin(), name.end()),
                                     tokens}));
}

// The text begins with its own length byte. The entry {1, 4} is thus one character long, and that
// character is the marker for this workbook.
Bytes ExternSheet(const Bytes& text) { return RecordBytes(0x0017, text); }

Bytes NumberCell(std::int32_t row, std::int32_t col, double value) {
  Bytes body = Joined({Word(row), Word(col), Word(0), Bytes(8, 0)});
  // The value goes after row, column and format index, two bytes each, hence offset 6. It is
  // copied as it lies in memory, which matches the file on a little-endian machine.
  std::memcpy(body.data() + 6, &value, 8);
  return RecordBytes(0x0203, body);
}

Bytes FormulaCell(std::int32_t row, std::int32_t col, double result, const Bytes& tokens) {
  // After the result come two bytes of options and four reserved ones, then the length of the
  // tokens. That length has to match the tokens exactly, since the reader uses it to find their
  // end.
  Bytes body = Joined({Word(row), Word(col), Word(0), Bytes(8, 0), Word(0), Bytes(4, 0),
                       Word(static_cast<std::int32_t>(tokens.size())), tokens});
  std::memcpy(body.data() + 6, &result, 8);
  return RecordBytes(0x0006, body);
}

// The records are complete, header included, and are written in the given order between the
// sheet's BOF and EOF. EXTERNSHEET records therefore go before the formulas that count them.
struct TBiff5Sheet {
  std::string Name;
  std::vector<Bytes> Records;
};

// An Excel 95 book: the globals with the NAME records, then each sheet's substream.
Bytes Biff5Book(const std::vector<Bytes>& names, const std::vector<TBiff5Sheet>& sheets) {
  const Bytes eof = RecordBytes(0x000A, {});
  // The BOF body is version 0x0500 and type 0x0005 for the globals; the sheets below use type
  // 0x0010. Code page 1252 says how the one-byte characters of the names are read.
  Bytes globals = Joined({RecordBytes(0x0809, {0x00, 0x05, 0x05, 0x00}), RecordBytes(0x0042, Word(1252))});
  for (const Bytes& n : names) globals.insert(globals.end(), n.begin(), n.end());
  // BOUNDSHEET records hold absolute positions in the stream, so the start of the first sheet has
  // to be known before they are written: the globals, their EOF and the BOUNDSHEET records
  // themselves.
  std::size_t at = globals.size() + eof.size();
  // Four bytes of record header, seven of fixed fields and the name. With one sheet "Sheet1" and
  // the two names of the fee book this is 92 + 4 + 17, so that sheet starts at 113.
  for (const TBiff5Sheet& s : sheets) at += 4 + 7 + s.Name.size();
  Bytes bound, substreams;
  for (const TBiff5Sheet& s : sheets) {
    const std::size_t offset = at + substreams.size();
    // The offset takes four bytes, written as a low and a high word, because Word keeps just 16
    // bits.
    bound = Joined({bound, RecordBytes(0x0085, Joined({Word(static_cast<std::int32_t>(offset)),
                                                       Word(static_cast<std::int32_t>(offset >> 16)),
                                                       Word(0),
                                                       {static_cast<std::uint8_t>(s.Name.size())},
                                                       Bytes(s.Name.begin(), s.Name.end())}))});
    substreams = Joined({substreams, RecordBytes(0x0809, {0x00, 0x05, 0x10, 0x00})});
    for (const Bytes& r : s.Records) substreams.insert(substreams.end(), r.begin(), r.end());
    substreams = Joined({substreams, eof});
  }
  // This order is what the offsets were calculated for; putting another record into the globals
  // means counting it in the start position as well. Excel 5.0 and 95 keep the workbook in a
  // stream named Book.
  return CompoundFileWith(u"Book", Joined({globals, bound, eof, substreams}));
}

// A one-space tAttrSpace before the next token.
const Bytes kSpace = {0x19, 0x40, 0x00, 0x01};

// One book and what its formula cell must give. Sheet, Row and Col count from 1, and Result is
// both the stored and the recalculated value: 10 + 20 + 30 = 60 for the sum, and 100 in A1 less 7
// in A2 = 93 for the fee. File is also the key under which the reader script looks up the cell, so
// a new book needs an entry there too.
struct TNameXBook {
  const char* File;
  Bytes Content;
  std::int32_t Sheet, Row, Col;
  const char* Formula;
  double Result;
};

// Both as other programs write them: the sheet's EXTERNSHEET list holds this workbook's entry, a
// 0x04 marker alone with no EXTERNNAME after it, and the name index counts the NAME records.
std::vector<TNameXBook> NameXBooks() {
  // The workbook-level Amounts over the first sheet, summed on the second.
  const Bytes sum = Biff5Book(
      {NameRecord("Amounts", 0, Area3dOfFirstSheet(0, 2))},
      {{"Sheet1", {NumberCell(0, 0, 10), NumberCell(1, 0, 20), NumberCell(2, 0, 30)}},
       {"Sheet2",
        {ExternSheet({6, 3, 'S', 'h', 'e', 'e', 't', '1'}), ExternSheet({1, ':'}), ExternSheet({1, 4}),
         FormulaCell(0, 0, 60, Joined({NameX(0x39, 3, 1), {0x42, 0x01, 0x04, 0x00}}))}}});
  // Fee of the workbook beside FEE of the sheet: only the entry of the workbook tells them apart.
  const Bytes fee = Biff5Book(
      {NameRecord("Fee", 0, Joined({{0x3A}, Word(-1), Bytes(8, 0), Word(0), Word(0), Word(1), {0}})),
       NameRecord("FEE", 1, Joined({{0x3A}, Word(-1), Bytes(8, 0), Word(0), Word(0), Word(0), {0}}))},
      {{"Sheet1",
        {ExternSheet({1, 4}), NumberCell(0, 0, 100), NumberCell(1, 0, 7),
         FormulaCell(0, 1, 93,
                     Joined({{0x43}, Word(2), Bytes(12, 0), kSpace, NameX(0x59, 1, 1), kSpace, {0x04}}))}}});
  // The workbook's Fee is shown with this workbook's prefix: bare, it would read as the sheet's FEE.
  return {{"sum_of_name", sum, 2, 1, 1, "=SUM(Amounts)", 60}, {"fee", fee, 1, 1, 2, "=FEE - [0]!Fee", 93}};
}

std::string FormulaTextAt(TXlsFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  std::int32_t xf = -1;
  const TCellValue v = xls.GetCellValue(sheet, row, col, xf);
  // A cell that lost its formula gives a readable marker instead of an empty string, so a failed
  // comparison tells what happened.
  return v.IsFormula() ? rtl::Utf16ToUtf8(v.AsFormula().Text) : "(no formula)";
}

double ResultAt(TXlsFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  std::int32_t xf = -1;
  // Takes the formula's cached result, so before a recalculation it gives the value stored in the
  // file and afterwards the calculated one.
  return TCellValue::FromFormulaValue(xls.GetCellValue(sheet, row, col, xf).FormulaResult).NumberValue;
}

TEST(XlsFileBiff5, ANameOfTheBookReachedThroughTheBooksOwnEntryLoadsAsTheName) {
  rtl::FormatSettingsScope culture(EnUs());
  for (const TNameXBook& b : NameXBooks()) {
    SCOPED_TRACE(b.File);
    TXlsFile xls;
    auto in = MemoryStream(b.Content);
    xls.Open(*in);
    // Pass 0 checks the book as opened, passes 1 and 2 a saved copy of it. The copies are saved
    // after pass 0 has recalculated the book.
    for (const int save : {0, 1, 2}) {
      SCOPED_TRACE(save == 0 ? "as read" : save == 1 ? "saved as .xls" : "saved as .xlsx");
      std::unique_ptr<TXlsFile> reopened;
      if (save > 0) reopened = SavedAndReopened(xls, save == 1 ? TFileFormats::Xls : TFileFormats::Xlsx);
      // The reference picks the reopened copy where there is one. It stays valid through the pass
      // because reopened is declared in the same scope and owns the workbook.
      TXlsFile& book = reopened ? *reopened : xls;
      EXPECT_EQ(FormulaTextAt(book, b.Sheet, b.Row, b.Col), b.Formula);
      // Read before Recalc, this is the result the file carried; the same check after it covers
      // the calculation. A name bound to the wrong cell could pass the first and fail the second.
      EXPECT_EQ(ResultAt(book, b.Sheet, b.Row, b.Col), b.Result);
      book.Recalc(true);
      EXPECT_EQ(ResultAt(book, b.Sheet, b.Row, b.Col), b.Result);
    }
  }
}

// The copies of the two books as the independent readers see the formula's cell, one line each:
// "file reader value formula" (openpyxl the package's formula text and stored value, xlrd the binary
// copy's stored value, LibreOffice its recalculated value and its formula, the source included).
constexpr char kNameXReader[] = R"py(import os
cells = {'sum_of_name': (1, 0, 0), 'fee': (0, 0, 1)}
def shown(v):
    return '%.12g' % v if isinstance(v, (int, float)) else str(v)
out = open('seen.txt', 'w', encoding='utf-8')
for name in sorted(os.listdir('.')):
    book = name.split('.')[0]
    if book not in cells or not name.endswith(('.xls', '.xlsx')):
        continue
    s, r, c = cells[book]
    try:
        if name.endswith('.saved.xlsx'):
            formula = shared_load('openpyxl', name).worksheets[s].cell(r + 1, c + 1).value
            value = shared_load('openpyxl', name, data_only=True).worksheets[s].cell(r + 1, c + 1).value
            print(name, 'openpyxl', shown(value), formula, file=out)
        elif name.endswith('.saved.xls'):
            print(name, 'xlrd', shown(shared_load('xlrd', name).sheet_by_index(s).cell_value(r, c)), file=out)
    except ImportError:
        pass
    desktop = office_desktop()
    if desktop is None:
        continue
    doc = desktop.loadComponentFromURL(url(os.path.abspath(name)), '_blank', 0, (prop('Hidden', True),))
    try:
        doc.calculateAll()
        cell = doc.Sheets.getByIndex(s).getCellByPosition(c, r)
        print(name, 'office', shown(cell.getValue()), cell.getFormula(), file=out)
    finally:
        doc.close(True)
out.close()
)py";

void ProduceNameXCopies(const std::filesystem::path& dir) {
  for (const TNameXBook& b : NameXBooks()) {
    const std::string source = std::string(b.File) + ".xls";
    // The source itself stays in the folder, as LibreOffice is to read it beside the two saves.
    // The script takes the part before the first dot as the book's key, so File must not contain a
    // dot.
    WriteFile(dir / source, b.Content);
    TXlsFile xls;
    xls.Open(U16(dir / source));
    for (const char* extension : {".xls", ".xlsx"})
      xls.Save(U16(dir / (std::string(b.File) + ".saved" + extension)));
  }
}

const TReaderBatchProducer kNameXProducer("biff5namex", kNameXReader, ProduceNameXCopies);

TEST(XlsFileBiff5, ANameOfTheBookReachedThroughTheBooksOwnEntryReadsInTheIndependentReaders) {
  const TReaderBatchResult& batch = ReaderBatch("biff5namex");
  ASSERT_EQ(batch.ProduceError, "");
  // An error file left by the reader run is turned into a failure with its text, so a broken
  // script is not mistaken for missing readers and skipped.
  if (std::filesystem::exists(batch.Dir / "reader.err")) {
    const Bytes error = ReadFile(batch.Dir / "reader.err");
    FAIL() << std::string(error.begin(), error.end());
  }
  // LibreOffice reads a workbook's name hidden by a sheet's name spelled alike as the sheet's,
  // from the Excel 95 source as from the package: there it only has to open the file.
  const auto kept = [](const std::string& line) {
    // Finding the prefix at position 0 means the line starts with it. Such a line is cut after "
    // office", seven characters, which drops the value and the formula but still requires that the
    // file was opened.
    if (line.rfind("fee.xls office", 0) == 0 || line.rfind("fee.saved.xlsx office", 0) == 0)
      return line.substr(0, line.find(" office") + 7);
    return line;
  };
  const auto readerOf = [](const std::string& line) {
    // A line is "file reader value formula", and this takes its second word. For a cut line such
    // as "fee.xls office" there is no second space; the length is then far too large, and substr
    // stops at the end of the line.
    const std::size_t from = line.find(' ') + 1;
    return line.substr(from, line.find(' ', from) - from);
  };
  std::ifstream in(batch.Dir / "seen.txt");
  std::vector<std::string> seen;
  std::set<std::string> readers;
  for (std::string line; std::getline(in, line);) {
    seen.push_back(kept(line));
    readers.insert(readerOf(line));
  }
  if (seen.empty()) GTEST_SKIP() << "openpyxl, python3-xlrd and LibreOffice are missing";
  // The lines stand in the order in which the script writes them: files sorted by name, and within
  // a file the library's line before the office one. The comparison below is ordered, so new lines
  // must keep to that.
  const std::vector<std::string> all = {
      "fee.saved.xls xlrd 93",
      "fee.saved.xls office 93 =FEE-Fee",
      "fee.saved.xlsx openpyxl 93 =FEE - [0]!Fee",
      "fee.saved.xlsx office",
      "fee.xls office",
      "sum_of_name.saved.xls xlrd 60",
      "sum_of_name.saved.xls office 60 =SUM(Amounts)",
      "sum_of_name.saved.xlsx openpyxl 60 =SUM(Amounts)",
      "sum_of_name.saved.xlsx office 60 =SUM(Amounts)",
      "sum_of_name.xls office 60 =SUM(Amounts)",
  };
  // Lines are expected from those readers that reported at least once. A missing reader is
  // tolerated, but one that reported on some files and not on others makes the test fail.
  std::vector<std::string> want;
  for (const std::string& line : all)
    if (readers.count(readerOf(line)) > 0) want.push_back(line);
  EXPECT_EQ(seen, want);
}

// ---- an Excel 95 picture: an old OBJ and its IMDATA, as another program would have read them

// One sheet with the bitmap (a file's bytes, header and all) as a picture over B2:E8, moving and
// sizing with its cells; the IMDATA data runs on in CONTINUE records of 2,080 bytes at most.
Bytes Biff5BookWithBitmap(const Bytes& bitmapFile) {
  // A bitmap file starts with a 14-byte file header that IMDATA does not carry, so the input must
  // be at least that long. What remains is the info header, any colours and the pixels.
  const Bytes dib(bitmapFile.begin() + 14, bitmapFile.end());
  Bytes imData = {9, 0, 1, 0};
  // Appends the byte count lowest byte first: 300 bytes, or 0x012C, become 2C 01 00 00. It counts
  // the bitmap without the eight bytes of this header.
  for (int shift = 0; shift < 32; shift += 8)
    imData.push_back(static_cast<std::uint8_t>(dib.size() >> shift));
  imData.insert(imData.end(), dib.begin(), dib.end());
  Bytes obj(26, 0);
  // Type 8 marks the object as a picture, as in the test of the old objects above. The anchor
  // starts at byte 10, with left column, top row, right column and bottom row at 10, 14, 18 and
  // 22, and the offsets within the cells between them left at 0.
  obj[4] = 8;
  obj[8] = 0x06;
  obj[10] = 1;  // columns 1 to 4, rows 1 to 7, 0-based
  obj[14] = 1;
  obj[18] = 4;
  obj[22] = 7;
  Bytes sheet = RecordBytes(0x0809, {0x00, 0x05, 0x10, 0x00});
  const auto append = [](Bytes& to, const Bytes& r) { to.insert(to.end(), r.begin(), r.end()); };
  append(sheet, RecordBytes(0x005D, obj));
  // The first piece goes into the IMDATA record and the rest into CONTINUE records. With 5,000
  // bytes the pieces are 2,080, 2,080 and 840, and the eight header bytes count towards the first.
  for (std::size_t at = 0; at < imData.size(); at += 2080) {
    const std::size_t end = std::min(imData.size(), at + 2080);
    append(sheet,
           RecordBytes(at == 0 ? 0x007F : 0x003C, Bytes(imData.begin() + static_cast<std::ptrdiff_t>(at),
                                                        imData.begin() + static_cast<std::ptrdiff_t>(end))));
  }
  append(sheet, RecordBytes(0x000A, {}));
  Bytes book = RecordBytes(0x0809, {0x00, 0x05, 0x05, 0x00});
  Bytes boundSheet = RecordBytes(0x0085, {0, 0, 0, 0, 0, 0, 3, 'O', 'l', 'd'});
  const Bytes eof = RecordBytes(0x000A, {});
  // The sheet starts after BOF, BOUNDSHEET and EOF: 8 + 14 + 4 = 26. The offset field begins after
  // the four-byte record header, and its lowest byte is enough while the sum is below 256.
  boundSheet[4] = static_cast<std::uint8_t>(book.size() + boundSheet.size() + eof.size());
  append(book, boundSheet);
  append(book, eof);
  // The sheet has to follow the globals' EOF directly, since that is the position just stored.
  append(book, sheet);
  return CompoundFileWith(u"Book", book);
}

// LibreOffice's package of our binary copy: what its media are and where its picture starts.
constexpr char kBiff5PictureReader[] = R"py(import io, re, zipfile
if convert("old.saved.xls", "old.saved.xlsx", "Calc MS Excel 2007 XML"):
    z = zipfile.ZipFile("old.saved.xlsx")
    out = []
    for name in sorted(n for n in z.namelist() if n.startswith("xl/media/")):
        data = z.read(name)
        out.append("png" if data[:8] == b"\x89PNG\r\n\x1a\n" else "not png")
        try:
            from PIL import Image
            got = Image.open(io.BytesIO(data)).convert("RGB")
            want = Image.open("picture.bmp").convert("RGB")
            out.append("same pixels" if (got.size, got.tobytes()) == (want.size, want.tobytes()) else "other pixels")
        except ImportError:
            pass
    for name in sorted(n for n in z.namelist() if re.match(r"xl/drawings/drawing\d+\.xml$", n)):
        for m in re.finditer(r"<xdr:from><xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>", z.read(name).decode()):
            out.append("from %s,%s" % m.groups())
    open("old.saved.txt", "w").write("\n".join(out) + "\n")
)py";

void ProduceBiff5PictureSave(const std::filesystem::path& dir) {
  const Bytes bitmap = ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.bmp");
  // The original goes into the batch folder as well, because the script compares the pixels of
  // LibreOffice's picture with it.
  WriteFile(dir / "picture.bmp", bitmap);
  TXlsFile xls;
  auto in = MemoryStream(Biff5BookWithBitmap(bitmap));
  xls.Open(*in);
  xls.Save(U16(dir / "old.saved.xls"), TFileFormats::Xls);
}

const TReaderBatchProducer kBiff5PictureProducer("biff5picture", kBiff5PictureReader,
                                                 ProduceBiff5PictureSave);

TEST(XlsFileBiff5, AnExcel95PictureSavedAsXlsIsAPngOfTheSameBitmapForLibreOffice) {
  const TReaderBatchResult& batch = ReaderBatch("biff5picture");
  ASSERT_EQ(batch.ProduceError, "");
  // This file is written by the producer without outside programs, so its absence is a failure and
  // not a reason to skip.
  ASSERT_TRUE(std::filesystem::exists(batch.Dir / "old.saved.xls"));
  // Our own reading first: one picture, a PNG, where the old record put it.
  TXlsFile xls;
  xls.Open(U16(batch.Dir / "old.saved.xls"));
  ASSERT_EQ(xls.Get_ImageCount(), 1);
  const TImageProperties props = xls.GetImageProperties(1);
  ASSERT_TRUE(props.Anchor.has_value());
  // The old object's row 1 and column 1 count from 0, the anchor here from 1, so both become 2,
  // cell B2.
  EXPECT_EQ(props.Anchor->Row1, 2);
  EXPECT_EQ(props.Anchor->Col1, 2);
  const std::filesystem::path seen = batch.Dir / "old.saved.txt";
  // The skip comes after the checks of our own reading, so those run on machines without
  // LibreOffice too.
  if (!std::filesystem::exists(seen)) GTEST_SKIP() << "LibreOffice with python3-uno is needed";
  const std::vector<std::string> lines = ReadLines(seen);
  // The drawing in the package counts columns and rows from 0, so "from 1,1" is the same cell B2
  // as the anchor above. One "png" line also means that the package holds a single media file.
  EXPECT_EQ(lines, (std::vector<std::string>{"png", "same pixels", "from 1,1"}));
}

}  // namespace
}  // namespace apitest
