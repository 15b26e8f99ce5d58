// The peer of bench_xlsx_write_cells: the same cells written by the C writer, in its constant-memory
// mode unless the third argument is "memory" (then all cells are kept until the save).
//   bench_xlsxwriter_cells 1 /tmp/peer.xlsx [memory]
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/cell_workload.h"

using namespace tabulon::bench;

int main(int argc, char** argv) {
  const int times = argc > 1 ? std::atoi(argv[1]) : 1;
  std::string file = argc > 2 ? argv[2] : "/tmp/tbn-write-cells-peer.xlsx";
  const bool constantMemory = !(argc > 3 && std::strcmp(argv[3], "memory") == 0);
  if (times < 1) {
    std::fprintf(stderr, "usage: %s TIMES [FILE] [memory]\n", argv[0]);
    return 2;
  }
  // The texts as UTF-8, made before the cells as ours are.
  std::vector<std::string> texts;
  for (const std::u16string& t : WorkloadTexts()) texts.emplace_back(t.begin(), t.end());
  lxw_workbook_options options{};
  options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
  lxw_workbook* workbook = workbook_new_opt(file.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  const int rows = kWorkloadRows * times;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kWorkloadCols; ++c) {
      if (IsNumberCell(c))
        worksheet_write_number(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                               WorkloadNumber(r, c), nullptr);
      else
        worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                               texts[static_cast<std::size_t>((r * 5 + c) % kWorkloadTexts)].c_str(),
                               nullptr);
    }
  if (workbook_close(workbook) != LXW_NO_ERROR) {
    std::fprintf(stderr, "the C writer failed\n");
    return 1;
  }
  std::printf("%d rows saved, peak %.1f MiB\n", rows, PeakMiB());
  return 0;
}
