// A sheet of 200,000 cells (20,000 rows x 10) copied into another workbook: 45,000 formulas, 5,000
// of them reading their row of the table Sales (Sales[@Qty]*2), 100 summing a column of the table
// Tb, the rest adding two cells. And 10,000 formula writes of one kind each: two cells added, a
// table column summed, a cell of another workbook read, and one refused (a table the workbook
// lacks). Each iteration makes the destination (not timed) and times the copy or the writes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/table_definition.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

constexpr int kRows = 20000;
constexpr int kCols = 10;
constexpr int kSalesRows = 5000;
constexpr int kTbRows = 1000;
constexpr int kSumEvery = kRows / 100;
constexpr int kWrites = 10000;

std::u16string Num(int n) { return rtl::Utf8ToUtf16(std::to_string(n)); }

void AddTable(TXlsFile& xls, const std::u16string& name, const TXlsCellRange& range) {
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = name;
  d->Range = range;
  d->HasHeaderRow = true;
  xls.AddTable(*d);
}

// Sales over A1:C5001 (Item, Qty, Tot), Tb over E1:F1001 (Key, Amt); numbers in every other cell
// but G and H, which hold the formulas.
std::unique_ptr<TXlsFile> SourceBook() {
  auto xls = std::make_unique<TXlsFile>(true);
  xls->NewFile(1);
  for (int r = 1; r <= kRows; ++r)
    for (int c : {1, 2, 3, 4, 5, 6, 9, 10}) xls->SetCellValue(r, c, r * 16.0 + c, -1);
  const char16_t* headers[] = {u"Item", u"Qty", u"Tot", nullptr, u"Key", u"Amt"};
  for (int c = 1; c <= 6; ++c)
    if (headers[c - 1] != nullptr) xls->SetCellValue(1, c, TCellValue(std::u16string(headers[c - 1])), -1);
  AddTable(*xls, u"Sales", TXlsCellRange::Create(1, 1, kSalesRows + 1, 3));
  AddTable(*xls, u"Tb", TXlsCellRange::Create(1, 5, kTbRows + 1, 6));
  for (int r = 2; r <= kSalesRows + 1; ++r) xls->SetCellValue(r, 3, TFormula::Create(u"=Sales[@Qty]*2"), -1);
  for (int r = 1; r <= kRows; ++r) {
    const std::u16string row = Num(r);
    xls->SetCellValue(r, 7, TFormula::Create(u"=E" + row + u"+F" + row), -1);
    xls->SetCellValue(
        r, 8,
        TFormula::Create(r % kSumEvery == 0 ? std::u16string(u"=SUM(Tb[Amt])") : u"=I" + row + u"+J" + row),
        -1);
  }
  return xls;
}

void BM_SheetWithTablesCopiedIntoAnotherWorkbook(benchmark::State& state) {
  static const std::unique_ptr<TXlsFile> source = SourceBook();
  for (auto _ : state) {
    state.PauseTiming();
    auto dest = std::make_unique<TXlsFile>(true);
    dest->NewFile(1);
    state.ResumeTiming();
    dest->InsertAndCopySheets(1, 2, 1, source.get());
    state.PauseTiming();
    dest.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

enum class TWriteKind { Cells, TableColumn, OtherWorkbook, Refused };

std::u16string WriteText(TWriteKind kind, int row) {
  const std::u16string r = Num(row);
  switch (kind) {
    case TWriteKind::Cells:
      return u"=E" + r + u"+F" + r;
    case TWriteKind::TableColumn:
      return u"=SUM(Sales[Qty])*E" + r;
    case TWriteKind::OtherWorkbook:
      return u"=[Other.xlsx]Data!B" + r + u"*2";
    case TWriteKind::Refused:
      return u"=Nowhere[Qty]*E" + r;
  }
  return {};
}

// A workbook holding Sales (A1:C101) takes 10,000 formulas in H1:H10000, one cell each.
void FormulaWrites(benchmark::State& state, TWriteKind kind) {
  std::vector<TCellValue> values;
  for (int r = 1; r <= kWrites; ++r) values.emplace_back(TFormula::Create(WriteText(kind, r)));
  std::int64_t refused = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto xls = std::make_unique<TXlsFile>(true);
    xls->NewFile(1);
    xls->SetCellValue(1, 1, TCellValue(std::u16string(u"Item")), -1);
    xls->SetCellValue(1, 2, TCellValue(std::u16string(u"Qty")), -1);
    xls->SetCellValue(1, 3, TCellValue(std::u16string(u"Tot")), -1);
    for (int r = 2; r <= 101; ++r) xls->SetCellValue(r, 2, static_cast<double>(r), -1);
    AddTable(*xls, u"Sales", TXlsCellRange::Create(1, 1, 101, 3));
    state.ResumeTiming();
    for (int r = 1; r <= kWrites; ++r) {
      try {
        xls->SetCellValue(1, r, 8, values[static_cast<std::size_t>(r - 1)], -1);
      } catch (const rtl::Exception&) {
        ++refused;
      }
    }
    state.PauseTiming();
    xls.reset();
    state.ResumeTiming();
  }
  state.counters["refused"] =
      benchmark::Counter(static_cast<double>(refused), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * kWrites);
}

void BM_FormulaWritesAddingCells(benchmark::State& state) { FormulaWrites(state, TWriteKind::Cells); }
void BM_FormulaWritesSummingATableColumn(benchmark::State& state) {
  FormulaWrites(state, TWriteKind::TableColumn);
}
void BM_FormulaWritesReadingAnotherWorkbook(benchmark::State& state) {
  FormulaWrites(state, TWriteKind::OtherWorkbook);
}
void BM_FormulaWritesRefused(benchmark::State& state) { FormulaWrites(state, TWriteKind::Refused); }

BENCHMARK(BM_SheetWithTablesCopiedIntoAnotherWorkbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaWritesAddingCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaWritesSummingATableColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaWritesReadingAnotherWorkbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaWritesRefused)->Unit(benchmark::kMillisecond);

}  // namespace
