// A block of 10,000 rows x 10 cells (8 numbers, 2 formulas reading their row) copied on its own
// sheet: onto a place that overlaps it and inserted into its own rows, which copy from a snapshot of
// the block; the same copies read from an identical block on another sheet, which need none; cells
// inserted at the block's own first row, which move the whole block and take its cells as they
// stood; and copies that meet nothing of the block, made without one. Each iteration builds the workbook (not
// timed) and makes one copy.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/api/xls_file.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

constexpr int kRows = 10000;
constexpr int kCols = 10;

void FillBlock(TXlsFile& xls) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols - 2; ++c) xls.SetCellValue(r, c, r * 16.0 + c, -1);
    const std::u16string row = rtl::Utf8ToUtf16(std::to_string(r));
    xls.SetCellValue(r, kCols - 1, TFormula::Create(u"=A" + row + u"+B" + row), -1);
    xls.SetCellValue(r, kCols, TFormula::Create(u"=SUM(A" + row + u":H" + row + u")"), -1);
  }
}

// The block on every sheet, the first active.
std::unique_ptr<TXlsFile> BlockSheet(int sheets = 1) {
  auto xls = std::make_unique<TXlsFile>(true);
  xls->NewFile(sheets);
  for (int s = sheets; s >= 1; --s) {
    xls->Set_ActiveSheet(s);
    FillBlock(*xls);
  }
  return xls;
}

// fromSheet 2: the same copy read from the second sheet, which holds the same block: what the copy
// costs without the snapshot.
void Copy(benchmark::State& state, int row, int col, TTbnInsertMode mode, int fromSheet = 0) {
  const TXlsCellRange block = TXlsCellRange::Create(1, 1, kRows, kCols);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TXlsFile> xls = BlockSheet(fromSheet == 0 ? 1 : 2);
    state.ResumeTiming();
    xls->InsertAndCopyRange(block, row, col, 1, mode, 0, fromSheet == 0 ? nullptr : xls.get(), fromSheet);
    state.PauseTiming();
    xls.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

// Overlapping: from the snapshot.
void BM_NoShiftOntoTheBlock(benchmark::State& state) { Copy(state, 3, 2, TTbnInsertMode::NoneDown); }
void BM_CellsDownInsideTheBlock(benchmark::State& state) {
  Copy(state, kRows / 2, 2, TTbnInsertMode::ShiftRangeDown);
}
void BM_RowsInsideTheBlock(benchmark::State& state) {
  Copy(state, kRows / 2, 1, TTbnInsertMode::ShiftRowDown);
}
void BM_NoShiftOntoTheBlockFromAnotherSheet(benchmark::State& state) {
  Copy(state, 3, 2, TTbnInsertMode::NoneDown, 2);
}
void BM_CellsDownInsideTheBlockFromAnotherSheet(benchmark::State& state) {
  Copy(state, kRows / 2, 2, TTbnInsertMode::ShiftRangeDown, 2);
}
void BM_RowsInsideTheBlockFromAnotherSheet(benchmark::State& state) {
  Copy(state, kRows / 2, 1, TTbnInsertMode::ShiftRowDown, 2);
}
// Inserted at the block's own first row: the whole block moves and the copy lands where it stood.
void BM_CellsDownAtTheBlocksFirstRow(benchmark::State& state) {
  Copy(state, 1, 1, TTbnInsertMode::ShiftRangeDown);
}
void BM_CellsDownAtTheBlocksFirstRowFromAnotherSheet(benchmark::State& state) {
  Copy(state, 1, 1, TTbnInsertMode::ShiftRangeDown, 2);
}
// Meeting nothing of the block: as before.
void BM_NoShiftBesideTheBlock(benchmark::State& state) {
  Copy(state, 1, kCols + 2, TTbnInsertMode::NoneDown);
}
void BM_CellsDownBelowTheBlock(benchmark::State& state) {
  Copy(state, kRows + 1, 1, TTbnInsertMode::ShiftRangeDown);
}
void BM_RowsBelowTheBlock(benchmark::State& state) {
  Copy(state, kRows + 1, 1, TTbnInsertMode::ShiftRowDown);
}

BENCHMARK(BM_NoShiftOntoTheBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoShiftOntoTheBlockFromAnotherSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoShiftBesideTheBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellsDownInsideTheBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellsDownInsideTheBlockFromAnotherSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellsDownAtTheBlocksFirstRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellsDownAtTheBlocksFirstRowFromAnotherSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellsDownBelowTheBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsInsideTheBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsInsideTheBlockFromAnotherSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsBelowTheBlock)->Unit(benchmark::kMillisecond);

}  // namespace
