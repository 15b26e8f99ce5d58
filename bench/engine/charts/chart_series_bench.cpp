// The values of 10 series of 50,000 points each read through the chart interface, beside reading
// the same cells with GetCellValue in the same run. No installed program reads chart series, so the
// cell reads are the yardstick (goal: at most twice their time).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/api/engine_install.h"
#include "engine/api/xls_file.h"
#include "engine/charts/chart_def.h"
#include "engine/charts/chart_option_readers.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xls_chart.h"
#include "engine/core/tbn_strings.h"
#include "engine/model/sheet_guid.h"
#include "engine/model/workbook.h"

using namespace tabulon;

namespace {

// Fills ten columns with numbers, builds a chart section by hand with one series per column, and
// times reading the series against reading the cells. The order matters: the engine is installed,
// the cells are set, the section gets its empty chart block, and only then are series added. The
// chart object is given pointers to the workbook and the section, so both are declared before it
// and outlive it. Both reads feed one sum, which is printed and so keeps their results in use.
constexpr int kSeries = 10;
constexpr int kPoints = 50000;
constexpr int kRounds = 5;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  InstallTabulon();
  TXlsFile xls;
  xls.NewFile(1, TExcelFileFormat::v2003);
  for (int c = 1; c <= kSeries; ++c)
    for (int r = 1; r <= kPoints; ++r) xls.SetCellValue(r, c, TCellValue(r * 0.5 + c), 0);

  TTbnChart section(&xls.Workbook().Globals(), NewSheetGuid());
  TChartReadContext context;
  context.Xls = &xls;
  {
    // An empty chart block to add the series to.
    auto chart = std::make_unique<TChartChartRecord>(0x1002, std::vector<std::uint8_t>(16, 0));
    // The child list is built on the section's own cache, the one the series are created with
    // below.
    chart->CreateChildren(std::make_unique<TChartRecordList>(&section.Def().Get_Cache()));
    chart->Children()->Add(std::make_unique<TBeginRecord>(kChartBeginRecordId, std::vector<std::uint8_t>()));
    chart->Children()->Add(std::make_unique<TEndRecord>(kChartEndRecordId, std::vector<std::uint8_t>()));
    section.Def().Records().Add(std::move(chart));
    // Runs once the filled chart record has joined the section, and before the first series is
    // added.
    section.Def().FixCachePointers();
  }
  for (int c = 0; c < kSeries; ++c) {
    // One letter per column, A to J here, so more than 26 series would need another way to name
    // columns. For c = 2 the definition is =Sheet1!$C$1:$C$50000.
    std::u16string col(1, static_cast<char16_t>(u'A' + c));
    auto series = TChartSeries_Create();
    series->Set_DataDefinition(u"=Sheet1!$" + col + u"$1:$" + col + u"$" + IntToString(kPoints));
    section.Def().AddSeries(TChartOptionReaders::CreateSeries(context, *series, &section.Def().Get_Cache()));
  }
  TXlsChart chart(&xls, &section);

  // The start value is above any real time, so the first round replaces it; after that the fastest
  // round is kept for each side.
  double seriesTime = 1e30, cellTime = 1e30, sum = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (int s = 1; s <= kSeries; ++s) {
      auto series = chart.GetSeries(s, false, true, false);
      // Only the last value is added: for series 1 that is 50000 * 0.5 + 1 = 25001.
      sum += series->Get_DataValues().back().AsNumber();
    }
    seriesTime = std::min(seriesTime, Seconds(start));
    start = std::chrono::steady_clock::now();
    for (int c = 1; c <= kSeries; ++c)
      for (int r = 1; r <= kPoints; ++r) sum += xls.GetCellValue(r, c).AsNumber();
    cellTime = std::min(cellTime, Seconds(start));
  }
  std::printf("GetSeries values, %d series x %d points: %.3f s\n", kSeries, kPoints, seriesTime);
  std::printf("GetCellValue of the same cells:          %.3f s\n", cellTime);
  std::printf("ratio %.2f (goal at most 2.00); checksum %.1f\n", seriesTime / cellTime, sum);
  return 0;
}
