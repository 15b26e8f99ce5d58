// 600,000 formulas (60,000 rows x 10 formula columns over three number columns) as the office
// suite saves them in a binary workbook, as shared formulas: read into a workbook and recalculated,
// beside the independent Python reader opening the same file and the office suite recalculating
// it, in the same run. The file is made once per run in the folder given (openpyxl, then the office
// suite's conversion). Prints times, peak resident sizes and bytes per formula cell, and the time
// the formula list takes to follow a row inserted at the top and one below the data. The file is
// loaded by the recalculation harness, whose workbook is recalculated and saved, and opened through
// the workbook interface from its name, which is what a user gets.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/office_start.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/formula/formula_cache.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "tests/engine/xls/recalc_book.h"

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

constexpr char kXlrdScript[] = R"(import resource, sys, time
import xlrd
t = time.time()
b = xlrd.open_workbook('formulas.xls')
s = b.sheet_by_index(0)
n = 0
for r in range(s.nrows):
    n += len(s.row_values(r))
u = resource.getrusage(resource.RUSAGE_SELF)
print('%.3f %.3f %d %d' % (time.time() - t, u.ru_utime + u.ru_stime, u.ru_maxrss, n))
)";

const std::string kCalcScript = bench::OfficeStartScript("morvane_bench") + R"(hidden = PropertyValue()
hidden.Name = 'Hidden'
hidden.Value = True
t = time.time()
doc = desktop.loadComponentFromURL('file://' + here + '/formulas.xls', '_blank', 0, (hidden,))
load = time.time() - t
t = time.time()
doc.calculateAll()
calc = time.time() - t
t = time.time()
doc.Sheets.getByIndex(0).Rows.insertByIndex(1, 1)
insert = time.time() - t
print('%.3f %.3f %.3f' % (load, calc, insert))
doc.close(True)
)" + bench::OfficeStopScript();

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// User plus system time of this process: the machine is shared, so wall time says little.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The resident size now, unlike the peak, which the save raises.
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

}  // namespace

int main(int argc, char** argv) {
  // "ours" skips the other programs; "load" stops after the harness's load and "open" does only
  // the workbook interface's open: for profiling our side alone.
  const std::string mode = argc == 3 ? argv[2] : "";
  const bool oursOnly = mode == "ours" || mode == "load" || mode == "open";
  if (argc != 2 && !oursOnly) {
    std::fprintf(stderr, "usage: %s work-folder [ours|load|open]\n", argv[0]);
    return 2;
  }
  const fs::path dir = fs::absolute(argv[1]);
  fs::create_directories(dir);
  if (!fs::exists(dir / "formulas.xls")) {
    std::ofstream(dir / "make.py") << kMakeScript;
    Run(dir, "/usr/bin/python3 make.py");
    Run(dir, "HOME='" + dir.string() + "' soffice --headless -env:UserInstallation=file://" + dir.string() +
                 "/profile --convert-to xls formulas.xlsx");
  }
  std::ofstream(dir / "xlrd_read.py") << kXlrdScript;
  std::ofstream(dir / "office_calc.py") << kCalcScript;
  const std::string xlrd = oursOnly ? "skipped" : Run(dir, "/usr/bin/python3 xlrd_read.py");
  const std::string office = oursOnly ? "skipped" : Run(dir, "/usr/bin/python3 office_calc.py");

  const long before = PeakKiB();
  auto t0 = std::chrono::steady_clock::now();
  double c0 = CpuSeconds();
  if (mode == "open") {
    auto xls = std::make_unique<TXlsFile>(true);
    xls->Open((dir / "formulas.xls").u16string());
    const double open = Since(t0);
    const double openCpu = CpuSeconds() - c0;
    std::printf("ours: open %.3f s (%.3f s CPU), peak %ld KiB (%ld KiB before)\n", open, openCpu, PeakKiB(),
                before);
    std::fflush(stdout);
    std::_Exit(0);  // leaves the teardown out of profiles
  }
  auto t = std::make_unique<xlsrecalc::TLoaded>(dir / "formulas.xls");
  const double load = Since(t0);
  const double loadCpu = CpuSeconds() - c0;
  const long afterLoad = PeakKiB();
  const long residentAfterLoad = ResidentKiB();
  if (mode == "load") {
    std::printf("ours: load %.3f s (%.3f s CPU), peak %ld KiB (%ld KiB before)\n", load, loadCpu, afterLoad,
                before);
    std::fflush(stdout);
    std::_Exit(0);  // leaves the teardown out of profiles
  }
  long formulas = 0;
  TCellList& cells = t->xls.Cells(1);
  for (std::int32_t r = 0; r < cells.Get_Count(); ++r) {
    if (!cells.HasRowList(r)) continue;
    const TCellAndRowRecordList& row = cells.CellsConst(r);
    for (std::int32_t i = 0; i < row.Count(); ++i)
      if (row.Get_Item(i).Get_AsFormula(cells.Get_Records()) != nullptr) ++formulas;
  }
  t0 = std::chrono::steady_clock::now();
  c0 = CpuSeconds();
  t->Recalc();
  const double recalc = Since(t0);
  const double recalcCpu = CpuSeconds() - c0;
  const long afterRecalc = PeakKiB();
  // A digest of the recalculated results, to compare builds.
  double sum = 0;
  long texts = 0;
  for (std::int32_t r = 0; r < cells.Get_Count(); ++r) {
    if (!cells.HasRowList(r)) continue;
    const TCellAndRowRecordList& row = cells.CellsConst(r);
    for (std::int32_t i = 0; i < row.Count(); ++i) {
      const auto* f = dynamic_cast<const TFormulaRecord*>(row.Get_Item(i).Get_AsFormula(cells.Get_Records()));
      if (f == nullptr) continue;
      const TSingleFormulaValue& v = f->Get_FormulaValue();
      if (v.IsString())
        texts += static_cast<long>(v.Text.size());
      else
        sum += v.Num;
    }
  }

  t0 = std::chrono::steady_clock::now();
  c0 = CpuSeconds();
  const std::size_t saved = t->Save().size();
  const double save = Since(t0);
  const double saveCpu = CpuSeconds() - c0;

  // The formulas' side of a row inserted at row 2, then of one below the data, which no formula's
  // references reach (the cells themselves are not moved here: only the formula list is timed).
  auto& formulaCache = static_cast<TCellFormulas&>(*cells.Get_Formulas()).Get_FormulaCache();
  TSheetInfo sheetInfo(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  const std::int32_t lastCol = TTbnConsts::Max_Columns();
  const std::int64_t walks0 = TTokenManipulator::Get_WalkCount();
  t0 = std::chrono::steady_clock::now();
  c0 = CpuSeconds();
  formulaCache.ArrangeInsertRangeRows(TXlsCellRange::Create(1, 0, 1, lastCol), 1, sheetInfo);
  const double insertTop = Since(t0);
  const double insertTopCpu = CpuSeconds() - c0;
  const std::int64_t walks1 = TTokenManipulator::Get_WalkCount();
  t0 = std::chrono::steady_clock::now();
  formulaCache.ArrangeInsertRangeRows(TXlsCellRange::Create(70000, 0, 70000, lastCol), 1, sheetInfo);
  const double insertBelow = Since(t0);
  const std::int64_t walks2 = TTokenManipulator::Get_WalkCount();
  const long afterInsert = ResidentKiB();

  t.reset();

  // The peak is the harness's by now: "open" alone gives the open's own.
  t0 = std::chrono::steady_clock::now();
  c0 = CpuSeconds();
  double open = 0;
  double openCpu = 0;
  {
    TXlsFile xls(true);
    xls.Open((dir / "formulas.xls").u16string());
    open = Since(t0);
    openCpu = CpuSeconds() - c0;
  }

  const auto fileSize = static_cast<double>(fs::file_size(dir / "formulas.xls"));
  std::printf("file: %.0f bytes, %ld formula cells, %.1f file bytes per formula cell\n", fileSize, formulas,
              fileSize / static_cast<double>(formulas));
  std::printf(
      "ours: load %.3f s (%.3f s CPU), peak %ld KiB (%ld KiB before), %.1f bytes of memory per formula cell;"
      " recalculation %.3f s (%.3f s CPU), peak after it %ld KiB\n",
      load, loadCpu, afterLoad, before,
      static_cast<double>(afterLoad - before) * 1024 / static_cast<double>(formulas), recalc, recalcCpu,
      afterRecalc);
  std::printf("save: %.3f s (%.3f s CPU), %zu bytes\n", save, saveCpu, saved);
  std::printf(
      "row inserted at 2 through the formula list: %.3f s (%.3f s CPU), %lld walks; below the data: %.4f s,"
      " %lld walks; resident after them %ld KiB (%ld KiB after the load)\n",
      insertTop, insertTopCpu, static_cast<long long>(walks1 - walks0), insertBelow,
      static_cast<long long>(walks2 - walks1), afterInsert, residentAfterLoad);
  std::printf("ours: open through the workbook interface %.3f s (%.3f s CPU)\n", open, openCpu);
  std::printf("results: sum of numbers %.6f, text characters %ld\n", sum, texts);
  std::printf("xlrd: seconds, CPU seconds, peak KiB, cells read: %s\n", xlrd.c_str());
  std::printf("office suite: load, calculateAll and a row inserted at 2, seconds: %s\n", office.c_str());
  return 0;
}
