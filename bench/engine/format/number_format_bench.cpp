// Rendering speed: 1,000,000 numbers with "#,##0.00" and 1,000,000 date-times with
// "yyyy-mm-dd hh:mm". Read the time per value from the items-per-second figure.
#include <benchmark/benchmark.h>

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

BENCHMARK(BM_NumbersGrouped)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DatesAndTimes)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
