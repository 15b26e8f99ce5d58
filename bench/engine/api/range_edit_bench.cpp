// Range edits of the 600,000-formula workbook (60,000 rows x 10 formula columns) through the
// workbook interface, beside the office suite making the same edits in the same run: a row
// inserted at row 2, rows 2-4 deleted, a column inserted at B. Prints each edit's time and the
// resident sizes after the load, the row edits and the column insertion. The file is the one the
// formula benchmark makes (bench_xls_formulas) in the folder given; it is made here when missing.
// First, on a new workbook with values in A1:D6, whole-row copies, cells-down copies and insertions
// placed at row 1,000 and at the grid's last rows, which should cost about the same.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/office_start.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/tbn_consts.h"
#include "engine/model/range_list.h"

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

constexpr char kMakeScript[] = R"(import openpyxl
shapes = ['=A{r}*2+1', '=IF(A{r}>B{r},A{r},B{r})', '=SUM(A{r}:C{r})', '=ROUND(A{r}/3,2)', '=MAX(A{r},B{r},C{r})',
          '=A{r}&"x"', '=LEN(A{r}&B{r})', '=A{r}+B{r}*C{r}', '=SUM(A{r},B{r})*2',
          '=IF(LEN(A{r})>3,ROUND(A{r},1),MAX(B{r},1))']
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet()
for r in range(1, 60001):
    ws.append([r * 0.5, r % 97, r % 13 + 0.25, None] + [s.replace('{r}', str(r)) for s in shapes])
wb.save('formulas.xlsx')
)";

const std::string kOfficeScript =
    bench::OfficeStartScript("morvane_range_bench") + R"(hidden = PropertyValue()
hidden.Name = 'Hidden'
hidden.Value = True
doc = desktop.loadComponentFromURL('file://' + here + '/formulas.xls', '_blank', 0, (hidden,))
sheet = doc.Sheets.getByIndex(0)
t = time.time()
sheet.Rows.insertByIndex(1, 1)
insert = time.time() - t
t = time.time()
sheet.Rows.removeByIndex(1, 3)
delete = time.time() - t
t = time.time()
sheet.Columns.insertByIndex(1, 1)
column = time.time() - t
print('%.3f %.3f %.3f' % (insert, delete, column))
doc.close(True)
)" + bench::OfficeStopScript();

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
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

// The median of runs of edit, each on a new workbook with values in A1:D6 (made untimed), in ms.
double EdgeMs(const std::function<void(TXlsFile&)>& edit) {
  constexpr int kRuns = 5;
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    TXlsFile xls(true);
    xls.NewFile(1);
    for (std::int32_t r = 1; r <= 6; ++r)
      for (std::int32_t c = 1; c <= 4; ++c) xls.SetCellValue(r, c, r * 10.0 + c, -1);
    const auto t0 = std::chrono::steady_clock::now();
    edit(xls);
    times.push_back(Since(t0) * 1000);
  }
  std::sort(times.begin(), times.end());
  return times[kRuns / 2];
}

// Each edit at row 1,000 and at the last rows it fits in.
void EdgeRowEdits() {
  const std::int32_t lastCol = TTbnConsts::Max_Columns() + 1;
  const std::int32_t lastRow = TTbnConsts::Max_Rows() + 1;
  struct TEdit {
    const char* Name;
    std::int32_t Height;  // rows the edit places
    std::function<void(TXlsFile&, std::int32_t)> Make;
  };
  const TEdit edits[] = {
      {"whole rows 2-3 copied 4 times", 8,
       [&](TXlsFile& xls, std::int32_t row) {
         xls.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 3, lastCol), row, 1, 4,
                                TTbnInsertMode::ShiftRowDown, 0);
       }},
      {"A2:B3 copied as cells down", 2,
       [](TXlsFile& xls, std::int32_t row) {
         xls.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 3, 2), row, 1, 1, TTbnInsertMode::ShiftRangeDown,
                                0);
       }},
      {"2 rows inserted", 2,
       [&](TXlsFile& xls, std::int32_t row) {
         xls.InsertAndCopyRange(TXlsCellRange::Create(row, 1, row + 1, lastCol), row, 1, 1,
                                TTbnInsertMode::ShiftRowDown, kCopyModeNoContents);
       }},
      {"A:B cells inserted down, 2 rows", 2,
       [](TXlsFile& xls, std::int32_t row) {
         xls.InsertAndCopyRange(TXlsCellRange::Create(row, 1, row + 1, 2), row, 1, 1,
                                TTbnInsertMode::ShiftRangeDown, kCopyModeNoContents);
       }},
  };
  for (const TEdit& e : edits) {
    const std::int32_t last = lastRow - e.Height + 1;
    const double near = EdgeMs([&](TXlsFile& xls) { e.Make(xls, 1000); });
    const double edge = EdgeMs([&](TXlsFile& xls) { e.Make(xls, last); });
    std::printf("%s: at row 1000 %.3f ms, at row %d %.3f ms (bound %.3f ms)\n", e.Name, near, last, edge,
                2 * near + 10);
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
  EdgeRowEdits();
  fs::create_directories(dir);
  if (!fs::exists(dir / "formulas.xls")) {
    std::ofstream(dir / "make.py") << kMakeScript;
    Run(dir, "/usr/bin/python3 make.py");
    Run(dir, "HOME='" + dir.string() + "' soffice --headless -env:UserInstallation=file://" + dir.string() +
                 "/profile --convert-to xls formulas.xlsx");
  }
  std::ofstream(dir / "office_edits.py") << kOfficeScript;
  const std::string office = oursOnly ? "skipped" : Run(dir, "/usr/bin/python3 office_edits.py");

  TXlsFile xls(true);
  xls.Open((dir / "formulas.xls").u16string());
  const long afterLoad = ResidentKiB();
  const std::int32_t lastCol = TTbnConsts::Max_Columns() + 1;
  const std::int32_t lastRow = TTbnConsts::Max_Rows() + 1;

  auto t0 = std::chrono::steady_clock::now();
  xls.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 2, lastCol), 2, 1, 1, TTbnInsertMode::ShiftRowDown, 2);
  const double insert = Since(t0);
  t0 = std::chrono::steady_clock::now();
  xls.DeleteRange(TXlsCellRange::Create(2, 1, 4, lastCol), TTbnInsertMode::ShiftRowDown);
  const double remove = Since(t0);
  const long afterRows = ResidentKiB();
  t0 = std::chrono::steady_clock::now();
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 2, lastRow, 2), 1, 2, 1, TTbnInsertMode::ShiftColRight, 2);
  const double column = Since(t0);
  const long afterColumn = ResidentKiB();
  std::int32_t xf = -1;
  const TCellValue probe = xls.GetCellValue(2, 6, xf);

  std::printf("ours: row inserted at 2 %.3f s, rows 2-4 deleted %.3f s, column inserted at B %.3f s\n",
              insert, remove, column);
  std::printf(
      "resident: after the load %ld KiB, after the row edits %ld KiB (%.2fx), after the column %ld KiB "
      "(%.2fx)\n",
      afterLoad, afterRows, static_cast<double>(afterRows) / static_cast<double>(afterLoad), afterColumn,
      static_cast<double>(afterColumn) / static_cast<double>(afterLoad));
  std::printf("probe: F2 holds a %s\n", probe.Kind == TCellValueKind::Formula ? "formula" : "non-formula");
  std::printf("office suite: row inserted at 2, rows 2-4 deleted, column inserted at B, seconds: %s\n",
              office.c_str());
  return 0;
}
