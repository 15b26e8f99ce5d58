// A whole process for an outside timer: 100,000 rows x 10 cells (5 numbers, 5 texts out of 5,000
// distinct) times the first argument put into a new workbook and saved as .xlsx to the second
// argument. bench_xlsxwriter_cells writes the same cells with the C writer, for the same timer.
//   bench_xlsx_write_cells 1 /tmp/ours.xlsx
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/cell_workload.h"
#include "engine/api/xls_file.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;
using namespace tabulon::bench;

int main(int argc, char** argv) {
  const int times = argc > 1 ? std::atoi(argv[1]) : 1;
  const std::string file = argc > 2 ? argv[2] : "/tmp/tbn-write-cells.xlsx";
  if (times < 1) {
    std::fprintf(stderr, "usage: %s TIMES [FILE]\n", argv[0]);
    return 2;
  }
  const int rows = kWorkloadRows * times;
  TXlsFile xls(true);
  xls.NewFile(1);
  SetWorkloadCells(xls, rows);
  xls.Save(rtl::Utf8ToUtf16(file));
  std::printf("%d rows saved, peak %.1f MiB\n", rows, PeakMiB());
  return 0;
}
