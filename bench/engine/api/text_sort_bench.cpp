// Delimited text opened and ranges sorted through the workbook interface, beside the office suite
// doing the same in the same run: a 100,000 x 10 CSV (5 numbers, 5 texts of 5,000 distinct) opened
// as text, then its rows sorted by column B; and 100,000 rows of 4 values and 2 formulas on their own
// row sorted by B (the sort's last argument 1: a moved row does not look at other sheets). Prints
// each step's time as it ends, the office suite's first. Files go to the folder given.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/office_start.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/cell_value.h"
#include "engine/core/formula_holders.h"
#include "platform/rtl/ustring.h"

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

constexpr int kRows = 100000;

const std::string kOfficeScript =
    bench::OfficeStartScript("morvane_text_sort_bench") + R"(from com.sun.star.table import TableSortField
def sort_by_b(sheet, rng):
    field = TableSortField()
    field.Field = 1
    field.IsAscending = True
    r = sheet.getCellRangeByName(rng)
    desc = r.createSortDescriptor()
    for d in desc:
        if d.Name == 'SortFields':
            d.Value = uno.Any('[]com.sun.star.table.TableSortField', (field,))
    t = time.time()
    r.sort(desc)
    return time.time() - t
t = time.time()
doc = desktop.loadComponentFromURL('file://' + here + '/data.csv', '_blank', 0,
                                   (prop('Hidden', True), prop('FilterName', 'Text - txt - csv (StarCalc)'),
                                    prop('FilterOptions', '44,34,76,1')))
load = time.time() - t
sheet = doc.Sheets.getByIndex(0)
csv_sort = sort_by_b(sheet, 'A1:J%d' % ROWS)
doc.close(True)
doc = desktop.loadComponentFromURL('private:factory/scalc', '_blank', 0, (prop('Hidden', True),))
sheet = doc.Sheets.getByIndex(0)
rows = tuple((float((r * 7919) % ROWS), float(r % 1000), float(r), r * 0.5,
              '=A%d+B%d' % (r + 1, r + 1), '=C%d*D%d' % (r + 1, r + 1)) for r in range(ROWS))
sheet.getCellRangeByName('A1:F%d' % ROWS).setFormulaArray(rows)
formula_sort = sort_by_b(sheet, 'A1:F%d' % ROWS)
doc.close(True)
print('%.3f %.3f %.3f' % (load, csv_sort, formula_sort))
)" + bench::OfficeStopScript();

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string Run(const fs::path& dir, const std::string& command) {
  const std::string out = (dir / "out.txt").string();
  const std::string full = "cd '" + dir.string() + "' && " + command + " > '" + out + "' 2>/dev/null";
  if (std::system(full.c_str()) != 0) return "failed";
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  return line;
}

void WriteCsv(const fs::path& path) {
  std::ofstream out(path);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < 5; ++c) out << ((r * 7919 + c * 104729) % 100003) * 0.25 << ',';
    for (int c = 0; c < 5; ++c) out << "text" << (r * 31 + c * 17) % 5000 << (c < 4 ? "," : "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s work-folder [ours]\n", argv[0]);
    return 2;
  }
  const bool oursOnly = argc == 3 && std::string(argv[2]) == "ours";
  const fs::path dir = fs::absolute(argv[1]);
  fs::create_directories(dir);
  WriteCsv(dir / "data.csv");

  // The office suite first, so that a slow step of ours cannot keep its figures from being printed.
  std::string office = "skipped";
  if (!oursOnly) {
    std::string script = kOfficeScript;
    script.insert(0, "ROWS = " + std::to_string(kRows) + "\n");
    std::ofstream(dir / "office_text_sort.py") << script;
    office = Run(dir, "/usr/bin/python3 office_text_sort.py");
  }
  std::printf("office suite: CSV loaded, sorted by B, formula rows sorted by B, seconds: %s\n",
              office.c_str());
  std::fflush(stdout);

  TXlsFile csv(true);
  auto t0 = std::chrono::steady_clock::now();
  csv.Open((dir / "data.csv").u16string(), TFileFormats::Text, u',', 1, 1, {});
  std::printf("ours: CSV opened as text %.3f s\n", Since(t0));
  std::fflush(stdout);
  const std::int32_t keys[] = {2};
  t0 = std::chrono::steady_clock::now();
  csv.Sort(TXlsCellRange::Create(1, 1, kRows, 10), true, keys, {}, nullptr, 1);
  std::printf("ours: CSV rows sorted by B %.3f s\n", Since(t0));
  std::fflush(stdout);

  TXlsFile formulas(true);
  formulas.NewFile(1);
  for (std::int32_t r = 1; r <= kRows; ++r) {
    const std::u16string row = rtl::IntToStr(r);
    formulas.SetCellValue(r, 1, TCellValue(static_cast<double>((std::int64_t{r - 1} * 7919) % kRows)), -1);
    formulas.SetCellValue(r, 2, TCellValue(static_cast<double>((r - 1) % 1000)), -1);
    formulas.SetCellValue(r, 3, TCellValue(static_cast<double>(r - 1)), -1);
    formulas.SetCellValue(r, 4, TCellValue((r - 1) * 0.5), -1);
    formulas.SetCellValue(r, 5, TCellValue(TFormula::Create(u"=A" + row + u"+B" + row)), -1);
    formulas.SetCellValue(r, 6, TCellValue(TFormula::Create(u"=C" + row + u"*D" + row)), -1);
  }
  t0 = std::chrono::steady_clock::now();
  formulas.Sort(TXlsCellRange::Create(1, 1, kRows, 6), true, keys, {}, nullptr, 1);
  std::printf("ours: formula rows sorted by B %.3f s\n", Since(t0));
  return 0;
}
