// A workbook of an older binary format, 16,384 rows x 10 cells (5 numbers, 5 texts of 5,000
// distinct), made by the workload script the build names (an Excel 95 workbook written by gnumeric
// from the workbook biff7_workload.py makes, or an Excel 4.0 worksheet file biff4_workload.py
// writes in the layouts of that format), read through the workbook object: open by
// file name, then the value of every cell. "xlrd" times the independent Python reader on the same
// file instead (open_workbook, row_values of every row). One reader per run, so that the peak
// resident size (printed, or /usr/bin/time -v) is that reader's alone; alternate runs to compare.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/xls_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

constexpr char kXlrdScript[] = R"(import resource, sys, time
import xlrd
t = time.time()
b = xlrd.open_workbook(sys.argv[1])
s = b.sheet_by_index(0)
n = 0
for r in range(s.nrows):
    n += len(s.row_values(r))
u = resource.getrusage(resource.RUSAGE_SELF)
print('xlrd: %.3f s (%.3f s CPU), peak %d KiB, %d values' % (time.time() - t, u.ru_utime + u.ru_stime, u.ru_maxrss, n))
)";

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s work-folder [xlrd]\n", argv[0]);
    return 2;
  }
  const fs::path dir = fs::absolute(argv[1]);
  fs::create_directories(dir);
  const fs::path xls = dir / MORVANE_BENCH_FILE;
  if (!fs::exists(xls)) {
    const fs::path script = fs::path(MORVANE_BENCH_SOURCE_DIR) / MORVANE_BENCH_SCRIPT;
    const std::string make = "/usr/bin/python3 '" + script.string() + "' '" + dir.string() + "' >/dev/null";
    if (std::system(make.c_str()) != 0 || !fs::exists(xls)) {
      std::fprintf(stderr, "could not make %s (%s)\n", xls.c_str(), MORVANE_BENCH_NEEDS);
      return 1;
    }
  }
  if (argc == 3 && std::string(argv[2]) == "xlrd") {
    std::ofstream(dir / "xlrd_read.py") << kXlrdScript;
    const std::string run =
        "/usr/bin/python3 '" + (dir / "xlrd_read.py").string() + "' '" + xls.string() + "'";
    return std::system(run.c_str()) == 0 ? 0 : 1;
  }

  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds();
  double numbers = 0;
  long textUnits = 0;
  long values = 0;
  {
    TXlsFile book;
    book.Open(xls.u16string());
    const std::int32_t rows = book.Get_RowCount();
    const std::int32_t cols = book.Get_ColCount();
    for (std::int32_t r = 1; r <= rows; ++r)
      for (std::int32_t c = 1; c <= cols; ++c) {
        const TCellValue v = book.GetCellValue(r, c);
        if (v.IsEmpty()) continue;
        ++values;
        if (v.IsString())
          textUnits += static_cast<long>(v.Text.Value().size());
        else
          numbers += v.NumberValue;
      }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("ours: %.3f s (%.3f s CPU), peak %ld KiB, %ld values (sum %.1f, %ld text units)\n", seconds,
              CpuSeconds() - c0, PeakKiB(), values, numbers, textUnits);
  return 0;
}
