// Rendering speed: 1,000,000 numbers with "#,##0.00" and 1,000,000 date-times with
// "yyyy-mm-dd hh:mm". Read the time per value from the items-per-second figure. Then the text of
// 100,000 cells through GetStringFromCell, with "#,##0.00" and with the same format under a
// regional tag, "[$$-0409]#,##0.00" (goal: the tagged cells within twice the untagged).
#include <benchmark/benchmark.h>

#include "engine/api/xls_file.h"
#include "engine/format/number_format.h"
#include "platform/rtl/format_settings.h"

namespace {

constexpr int kValues = 1000000;

void Render(benchmark::State& state, std::u16string_view format, double first, double step) {
  rtl::FormatSettingsScope culture(rtl::TFormatSettings::Invariant());
  for (auto _ : state) {
    double v = first;
    std::size_t length = 0;
    for (int i = 0; i < kValues; ++i, v += step)
      length += tabulon::TTbnNumberFormat::FormatValue(tabulon::TCellValue(v), format, nullptr).size();
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_NumbersGrouped(benchmark::State& state) { Render(state, u"#,##0.00", -500000.125, 1.37); }
void BM_DatesAndTimes(benchmark::State& state) { Render(state, u"yyyy-mm-dd hh:mm", 20000.0, 0.0137); }

constexpr int kCells = 100000;

void CellTexts(benchmark::State& state, const char16_t* format) {
  rtl::FormatSettingsScope culture(rtl::TFormatSettings::Invariant());
  tabulon::TXlsFile xls(true);
  xls.NewFile(1);
  tabulon::TTbnFormat f = xls.GetFormat(0);
  f.Format = format;
  const std::int32_t xf = xls.AddFormat(f);
  for (int r = 1; r <= kCells; ++r) xls.SetCellValue(r, 1, tabulon::TCellValue(r * 1.37 - 5000.125), xf);
  for (auto _ : state) {
    std::size_t length = 0;
    for (int r = 1; r <= kCells; ++r) length += xls.GetStringFromCell(1, r, 1).Value().size();
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

void BM_CellTextUntagged(benchmark::State& state) { CellTexts(state, u"#,##0.00"); }
void BM_CellTextRegionalTag(benchmark::State& state) { CellTexts(state, u"[$$-0409]#,##0.00"); }

BENCHMARK(BM_NumbersGrouped)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DatesAndTimes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CellTextUntagged)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CellTextRegionalTag)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
