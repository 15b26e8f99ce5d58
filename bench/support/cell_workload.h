// The 100,000 rows x 10 cells written by the workbook and package benchmarks (and by
// engine/api/openpyxl_write_bench.py): columns 0-4 hold numbers, 5-9 texts out of 5,000 distinct.
#pragma once

#include <string>
#include <vector>

namespace tabulon::bench {

constexpr int kWorkloadRows = 100000;
constexpr int kWorkloadCols = 10;
constexpr int kWorkloadTexts = 5000;

// Rows and columns from 0.
inline bool IsNumberCell(int col) { return col < 5; }
inline double WorkloadNumber(int row, int col) { return row * 10.0 + col + 0.5; }
// The distinct texts, made once so that making them is not counted as the engine's work.
const std::vector<std::u16string>& WorkloadTexts();
inline const std::u16string& WorkloadText(int row, int col) {
  return WorkloadTexts()[static_cast<std::size_t>((row * 5 + col) % kWorkloadTexts)];
}

// The workload's first rows rows set cell by cell into the active sheet of a workbook object (its
// SetCellValue).
template <typename TWorkbookFile>
void SetWorkloadCells(TWorkbookFile& xls, int rows) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kWorkloadCols; ++c) {
      if (IsNumberCell(c))
        xls.SetCellValue(r + 1, c + 1, WorkloadNumber(r, c), -1);
      else
        xls.SetCellValue(r + 1, c + 1, WorkloadText(r, c), -1);
    }
}

// The process's peak resident size so far.
double PeakMiB();

}  // namespace tabulon::bench
