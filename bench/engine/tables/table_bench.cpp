// Filing many tables of one name in the workbook's table cache (10,000, then 20,000), and the
// table-style layer over every cell of a 100,000 x 10 striped TableStyleMedium9 table beside
// reading each cell's format index. Prints the figures and whether they meet their goals.
#include <malloc.h>
#include <time.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/table_definition.h"
#include "engine/core/tbn_strings.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/tbn_format.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"

using namespace tabulon;

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The thread's own processor time: on a shared machine, time spent waiting for a core is not
// filing.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double FileTables(int count) {
  TXlsxTableCache cache;
  std::vector<std::unique_ptr<TXlsxTable>> tables;
  tables.reserve(static_cast<std::size_t>(count));
  // The tables exist before the clock starts: filing is what is timed.
  for (int i = 0; i < count; ++i) {
    tables.push_back(std::make_unique<TXlsxTable>());
    tables.back()->DisplayName = u"Table";
  }
  const double start = ThreadSeconds();
  for (const auto& t : tables) cache.Add(*t);
  return ThreadSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  // "filing N": one filing of N tables and nothing else, for a profiler's counts.
  if (argc == 3 && std::string(argv[1]) == "filing") {
    std::printf("filing %s tables: %.4f s\n", argv[2], FileTables(std::stoi(argv[2])));
    return 0;
  }
  // Memory freed by one run stays with the process, so no run pays the system for fresh pages the
  // other got for free.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  // Each size is filed afresh several times, the sizes taking turns, and the best of each is kept:
  // one cold or interrupted run does not make the figure.
  constexpr int kRuns = 9;
  double small = 1e9;
  double large = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    large = std::min(large, FileTables(20000));
    small = std::min(small, FileTables(10000));
  }
  std::printf("filing 10,000 tables named Table: %.4f s, best of %d (goal < 0.1 s: %s)\n", small, kRuns,
              small < 0.1 ? "met" : "missed");
  std::printf("filing 20,000: %.4f s = %.2fx (goal < 2.2x: %s)\n", large, large / small,
              large < 2.2 * small ? "met" : "missed");
  // "filing": the two filing figures alone, for repeating them.
  if (argc == 2 && std::string(argv[1]) == "filing") return 0;

  constexpr int kRows = 100000;
  constexpr int kCols = 10;
  TXlsFile xls;
  xls.NewFile(1);
  for (int c = 1; c <= kCols; ++c) xls.SetCellValue(1, 1, c, TCellValue(u"H" + IntToString(c)), -1);
  for (int r = 2; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) xls.SetCellValue(1, r, c, TCellValue(static_cast<double>(r + c)), -1);
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  TWorkbookGlobals& globals = xls.Workbook().Globals();
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = u"Big";
  d->Range = TXlsCellRange::Create(1, 1, kRows, kCols);
  d->HasHeaderRow = true;
  d->Style.Name = u"TableStyleMedium9";
  d->Style.ShowRowStripes = true;
  d->Style.ShowColumnStripes = true;
  std::unique_ptr<TXlsxTable> table = TXlsxTable::FromTableDefinition(
      *d, globals.Get_TableCache().GetNextId(), sheet.SheetGuid, *sheet.Cells);
  TXlsxTable& filed = *table;
  sheet.Tables->AddTable(std::move(table));
  globals.Get_TableCache().Add(filed);

  const auto t0 = std::chrono::steady_clock::now();
  long long xfs = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) xfs += xls.GetCellVisibleFormat(r, c);
  const auto t1 = std::chrono::steady_clock::now();
  long long changed = 0;
  TTbnFormat result;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const TTbnFormat& own = xls.GetFormat(xls.GetCellVisibleFormat(r + 1, c + 1));
      static_cast<void>(own);
    }
  const auto t2 = std::chrono::steady_clock::now();
  const TTbnFormat plain = xls.GetFormat(0);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      changed += sheet.Tables->ModifyFormat(plain, r, c, globals, result) ? 1 : 0;
  const auto t3 = std::chrono::steady_clock::now();
  const double read = Seconds(t0, t1);
  const double layer = Seconds(t2, t3);
  std::printf("GetCellVisibleFormat over 1,000,000 cells: %.4f s (xf sum %lld)\n", read, xfs);
  std::printf("GetFormat of each cell's XF: %.4f s\n", Seconds(t1, t2));
  std::printf("ModifyFormat over the same cells: %.4f s = %.1fx (goal < 10x: %s), %lld cells styled\n", layer,
              layer / read, layer < 10 * read ? "met" : "missed", changed);
  return 0;
}
