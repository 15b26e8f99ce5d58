// Other programs read what the cell store and the column settings write: cells of every kind but
// formulas, widths, hidden columns and row heights, in the tests' minimal workbook. xlrd reads
// values, types, column and row settings; gnumeric's and LibreOffice's CSV hold the same values.
// A whole sheet as the sheet writes it (frozen panes, zoom, margins, page breaks, hidden rows) goes
// through the same programs. Each program is skipped when it is not installed; all run in one batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/cell_range.h"
#include "tests/engine/model/cell_store_fixture.h"
#include "tests/engine/model/minimal_xls.h"
#include "tests/engine/model/outside_readers.h"
#include "tests/engine/model/sheet_fixture.h"

using namespace tabulon;
using namespace modeltest;

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text is a number only if strtod consumes all of it: "12abc" and the empty string leave ok
// false. The value is returned in either case, so callers must look at ok first.
double AsNumber(const std::string& text, bool& ok) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  ok = !text.empty() && end == text.c_str() + text.size();
  return v;
}

// Two numeric fields may differ by 1e-12 of the wanted value, or by 1e-12 outright when that value
// is below 1, so "2.50" matches "2.5". If either side is not a number, the texts are compared
// instead.
bool SameField(const std::string& got, const std::string& want) {
  bool gotNumber, wantNumber;
  const double a = AsNumber(got, gotNumber);
  const double b = AsNumber(want, wantNumber);
  if (gotNumber && wantNumber) return std::abs(a - b) <= 1e-12 * std::max(1.0, std::abs(b));
  // A Boolean cell without a Boolean format may show as 1.
  return got == want || (want == "TRUE" && got == "1");
}

// Rows of comma-separated fields, trailing empty fields dropped.
bool SameCsv(std::string text, const std::vector<std::vector<std::string>>& want) {
  // Lines may end in CR LF; a CR left behind would become part of the last field and spoil its
  // comparison.
  std::erase(text, '\r');
  std::istringstream lines(text);
  std::string line;
  std::size_t row = 0;
  while (std::getline(lines, line)) {
    // Fields are split at each comma with no regard to quotes, so the expected texts must not
    // contain commas.
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    while (!fields.empty() && fields.back().empty()) fields.pop_back();
    // A surplus row fails here, before want[row] could be read past its end; a row too few is
    // caught by the count after the loop. A blank line counts as a row with no fields.
    if (row >= want.size() || fields.size() != want[row].size()) return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!SameField(fields[i], want[row][i])) return false;
    ++row;
  }
  return row == want.size();
}

// Prints each cell as type:value, then the column settings, the row settings and the number format
// of cell (1, 0). formatting_info is needed for the column and row maps and the XF list. Without
// xlrd the script ends with status 0 and writes no output file, which the test takes as the reader
// being absent.
constexpr char kXlrdScript[] = R"(import sys
try:
    import xlrd
except ImportError:
    sys.exit(0)
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
out = []
for r in range(s.nrows):
    out.append('|'.join('%d:%r' % (s.cell_type(r, c), s.cell_value(r, c)) for c in range(s.ncols)))
ci = s.colinfo_map
out.append('cols ' + ' '.join('%d:%d:%d' % (c, ci[c].width, ci[c].hidden) for c in sorted(ci)))
ri = s.rowinfo_map
out.append('rows ' + ' '.join('%d:%d:%d' % (r, ri[r].height, ri[r].hidden) for r in sorted(ri)))
out.append('xf ' + b.format_map[b.xf_list[s.cell_xf_index(1, 0)].format_key].format_str)
open(sys.argv[2], 'w').write('\n'.join(out) + '\n')
)";

// Same arrangement as the script above, but for the sheet's window settings and page breaks. Here
// the values are printed without their types, and of the row settings only the hidden rows'
// numbers.
constexpr char kXlrdSheetScript[] = R"(import sys
try:
    import xlrd
except ImportError:
    sys.exit(0)
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
out = ['|'.join('%r' % v for v in s.row_values(r)) for r in range(s.nrows)]
out.append('frozen %d split %d %d first %d %d' % (s.panes_are_frozen, s.horz_split_pos, s.vert_split_pos,
           s.horz_split_first_visible, s.vert_split_first_visible))
out.append('zoom %d' % s.scl_mag_factor)
out.append('breaks %r %r' % (s.horizontal_page_breaks, s.vertical_page_breaks))
out.append('hidden ' + ' '.join('%d' % r for r in sorted(s.rowinfo_map) if s.rowinfo_map[r].hidden))
open(sys.argv[2], 'w').write('\n'.join(out) + '\n')
)";

// A worksheet with frozen panes, zoom 150, margins, page breaks and a hidden row.
std::vector<std::uint8_t> WholeSheetBook() {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  // Rows 0 to 5 hold 0.5 to 5.5 beside "even" or "odd", so a row lost or shifted by a reader shows
  // in both columns.
  for (int r = 0; r < 6; ++r) {
    sheet->Cells->SetValue(r, 0, r + 0.5, -1);
    sheet->Cells->SetValue(r, 1, std::u16string(r % 2 ? u"odd" : u"even"), -1);
  }
  // Bit 0x20 hides the row. It is added to the options already there so that the row's other flags
  // stay as they are.
  sheet->Cells->SetRowOptions(3, sheet->Cells->RowOptions(3) | 0x20);
  // Two rows and one column are frozen, which xlrd reports as "split 2 1".
  sheet->Window->FreezePanes(2, 1);
  sheet->Window->Set_Zoom(150);
  // Margins are set as one structure, so the current ones are fetched first and those not changed
  // here are written back as they were.
  TXlsMargins margins = sheet->PageSetup->Get_Margins();
  margins.Left = 0.25;
  margins.Top = 1.5;
  sheet->PageSetup->Set_Margins(margins);
  // xlrd gives these breaks back with the span they cover: (4, 0, 255) for the row break and (1,
  // 0, 65535) for the column break.
  sheet->SheetGlobals->HPageBreaks.AddBreak(4, false);
  sheet->SheetGlobals->VPageBreaks.AddBreak(1, false);
  return TMinimalXls::BuildWholeSheet(world.globals.Get_SST(),
                                      [&](IDataStream& s, TSaveData& sd) { sheet->SaveToStream(s, sd); });
}

// Cells of every kind but formulas, widths, hidden columns and row heights.
std::vector<std::uint8_t> CellAreaBook() {
  TStoreFixture f;
  f.store.SetValue(0, 0, 1.0, -1);
  f.store.SetValue(0, 1, 1.0 / 3, -1);
  f.store.SetValue(0, 2, std::u16string(u"Hello"), -1);
  f.store.SetValue(0, 3, TCellValue(true), -1);
  f.store.SetValue(0, 4, TCellValue(TTbnFormulaErrorValue::ErrDiv0), -1);
  // An empty value with XF 2 is stored as a blank cell. xlrd reports it as type 6, unlike type 0
  // for a cell that is not there.
  f.store.SetValue(0, 5, TCellValue(), 2);
  // XF 1 is the one whose format string the script prints from this cell, expected as 0.00.
  f.store.SetValue(1, 0, 2.5, 1);
  f.store.SetValue(1, 1, std::u16string(u"Hello"), -1);
  f.store.SetValue(1, 2, std::u16string(u"\u00e9t\u00e9"), -1);
  // Four neighbouring whole numbers followed by -0.01, whose hundredfold is whole: a row made up
  // of values that have an RK form.
  for (int c = 0; c < 4; ++c) f.store.SetValue(2, c, 10.0 + c, -1);
  f.store.SetValue(2, 4, -0.01, -1);
  f.columns.SetColWidth(1, 2, 5000);
  // Hiding gives column 4 a run of its own at the default width, hence "4:2340:1" in the expected
  // text.
  f.columns.SetColHidden(4, 4, true);
  f.store.SetRowHeight(2, 600);
  // Row 4 has settings but no cells: it must appear among the rows read back without adding a line
  // of cells.
  f.store.SetRowOptions(4, 0x20);

  // Column settings come before the cells, the order the file format has for them. The null range
  // stands for the whole sheet.
  return TMinimalXls::Build(f.globals.Get_SST(), [&](IDataStream& s, TSaveData& sd) {
    f.columns.SaveToStream(s, sd, TXlsCellRange::Null());
    f.store.SaveToStream(s, sd, TXlsCellRange::Null());
  });
}

// The file names must match those in the job's commands below. Each stream is a temporary that
// closes at the end of its statement, so the files are complete when this function returns.
void WriteCellStoreBooks(const fs::path& dir) {
  const std::vector<std::uint8_t> xls = CellAreaBook();
  std::ofstream(dir / "book.xls", std::ios::binary)
      .write(reinterpret_cast<const char*>(xls.data()), static_cast<long>(xls.size()));
  std::ofstream(dir / "check.py") << kXlrdScript;
  const std::vector<std::uint8_t> sheetXls = WholeSheetBook();
  std::ofstream(dir / "sheet.xls", std::ios::binary)
      .write(reinterpret_cast<const char*>(sheetXls.data()), static_cast<long>(sheetXls.size()));
  std::ofstream(dir / "check_sheet.py") << kXlrdSheetScript;
}

// The constant exists for its initializer, which registers the job during static initialization,
// before any test runs. The commands are joined with semicolons, so one that fails does not keep
// the next from running.
const bool kCellStoreReaderJob = RegisterReaderJob(
    {"cell_store_readers",
     WriteCellStoreBooks,
     {{"book.xls", kLibreOfficeCsv, ""}, {"sheet.xls", kLibreOfficeCsv, ""}},
     "/usr/bin/python3 check.py book.xls xlrd.txt; /usr/bin/python3 check_sheet.py sheet.xls sheet_xlrd.txt; "
     "if command -v ssconvert >/dev/null; then ssconvert --export-type=Gnumeric_stf:stf_csv book.xls "
     "gnumeric.csv >/dev/null 2>&1; ssconvert --export-type=Gnumeric_stf:stf_csv sheet.xls "
     "sheet_gnumeric.csv "
     ">/dev/null 2>&1; fi"});

TEST(CellStoreReaders, OtherProgramsReadTheCellArea) {
  const fs::path& dir = ReaderJobDir("cell_store_readers");

  bool anyReader = false;
  if (fs::exists(dir / "xlrd.txt")) {
    anyReader = true;
    // The blank at (0, 5) makes the sheet six columns wide, and xlrd fills shorter rows with type
    // 0 cells. Type 5 with value 7 is #DIV/0!. Row 3 has neither cells nor settings and is missing
    // from the row list.
    EXPECT_EQ(ReadText(dir / "xlrd.txt"),
              "2:1.0|2:0.3333333333333333|1:'Hello'|4:1|5:7|6:''\n"
              "2:2.5|1:'Hello'|1:'\u00e9t\u00e9'|0:''|0:''|0:''\n"
              "2:10.0|2:11.0|2:12.0|2:13.0|2:-0.01|0:''\n"
              "cols 1:5000:0 2:5000:0 4:2340:1\n"
              "rows 0:255:0 1:255:0 2:600:0 4:255:1\n"
              "xf 0.00\n");
  }
  // The CSV writers print numbers in their own ways: fields compare as numbers where they are.
  const std::vector<std::vector<std::string>> expectedCsv = {
      {"1", "0.333333333333333333", "Hello", "TRUE", "#DIV/0!"},
      {"2.5", "Hello", "\u00e9t\u00e9"},
      {"10", "11", "12", "13", "-0.01"},
  };
  for (const char* csv : {"gnumeric.csv", "book.csv"}) {
    if (!fs::exists(dir / csv)) continue;
    anyReader = true;
    EXPECT_TRUE(SameCsv(ReadText(dir / csv), expectedCsv)) << csv << ":\n" << ReadText(dir / csv);
  }
  if (fs::exists(dir / "sheet_xlrd.txt")) {
    // Row 3 is hidden, yet its values are still among the cells read; "first 2 1" is the first row
    // and column shown beyond the frozen part.
    EXPECT_EQ(ReadText(dir / "sheet_xlrd.txt"),
              "0.5|'even'\n1.5|'odd'\n2.5|'even'\n3.5|'odd'\n4.5|'even'\n5.5|'odd'\n"
              "frozen 1 split 2 1 first 2 1\n"
              "zoom 150\n"
              "breaks [(4, 0, 255)] [(1, 0, 65535)]\n"
              "hidden 3\n");
  }
  // The hidden row 3 is expected in the CSV as well, as 3.5 and "odd".
  const std::vector<std::vector<std::string>> sheetCsv = {{"0.5", "even"}, {"1.5", "odd"},  {"2.5", "even"},
                                                          {"3.5", "odd"},  {"4.5", "even"}, {"5.5", "odd"}};
  for (const char* csv : {"sheet_gnumeric.csv", "sheet.csv"}) {
    if (!fs::exists(dir / csv)) continue;
    EXPECT_TRUE(SameCsv(ReadText(dir / csv), sheetCsv)) << csv << ":\n" << ReadText(dir / csv);
  }
  if (!anyReader) GTEST_SKIP() << "neither python3-xlrd, ssconvert nor soffice is installed";
}

}  // namespace
