// The chart interface over a chart section: settings read at creation, chart groups, series read,
// set, added and deleted, and the checks of positions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_option_readers.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xls_chart.h"
#include "engine/core/formula_messages.h"
#include "engine/model/workbook.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/charts/chart_test_support.h"

namespace tabulon {
namespace {

using charttest::Bytes;
using charttest::TRecords;
using charttest::Zeros;

// An empty chart block.
Bytes EmptyChart() { return TRecords().Add(0x1002, Zeros(16)).Begin().End().Get(); }

struct TChartFixture {
  // A workbook of one sheet "Sheet1" holding 1..3 in A1:A3 and 10, 20, 30 in B1:B3.
  TChartFixture() {
    Xls.NewFile(1, TExcelFileFormat::v2003);
    for (int r = 1; r <= 3; ++r) {
      Xls.SetCellValue(r, 1, TCellValue(r), 0);
      Xls.SetCellValue(r, 2, TCellValue(10 * r), 0);
    }
  }
  // The chart block given (CHART to its END) as a chart section of the workbook.
  std::unique_ptr<TTbnChart> Section(const Bytes& block) {
    auto chart = std::make_unique<TTbnChart>(&Xls.Workbook().Globals(), NewSheetGuid());
    if (!block.empty()) {
      charttest::TStreamChartReader reader(block, &Xls);
      chart->Def().LoadFromStream(reader, reader.ReadChartRecord());
    }
    return chart;
  }
  // A chart of n series: series i over column B + i, rows 1 to 3, with categories A1:A3.
  std::unique_ptr<TTbnChart> WithSeries(std::int32_t n) {
    auto chart = Section(EmptyChart());
    TChartReadContext context;
    context.Xls = &Xls;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::u16string col(1, static_cast<char16_t>(u'B' + i));
      auto series = TChartSeries_Create(u"", u"=Sheet1!$" + col + u"$1:$" + col + u"$3", u"=Sheet1!$A$1:$A$3",
                                        {}, {}, {}, {}, {}, 0, i, i);
      chart->Def().AddSeries(TChartOptionReaders::CreateSeries(context, *series, &chart->Def().Get_Cache()));
    }
    return chart;
  }
  TXlsFile Xls;
};

// A chart whose one axis group holds the given chart-group records (CHARTFORMAT and its block).
Bytes ChartWithGroups(const std::vector<std::pair<std::uint16_t, Bytes>>& typeRecords) {
  TRecords r;
  r.Add(0x1002, Zeros(16)).Begin();
  r.Add(0x1041, Zeros(18)).Begin();
  std::int32_t z = static_cast<std::int32_t>(typeRecords.size());
  for (const auto& [id, body] : typeRecords) {
    Bytes format = Zeros(20);
    format[18] = static_cast<std::uint8_t>(--z);
    r.Add(0x1014, format).Begin().Add(id, body).End();
  }
  r.End().End();
  return r.Get();
}

std::int32_t CoreError(const std::function<void()>& action, std::u16string* message = nullptr) {
  try {
    action();
  } catch (const ETabulonCoreException& e) {
    if (message != nullptr) *message = e.Message();
    return e.ErrorCode();
  }
  return -1;
}

TEST(XlsChart, AChartWithoutRecordsAnswersTheDefaults) {
  TChartFixture f;
  auto section = f.Section({});
  TXlsChart chart(&f.Xls, section.get());
  const auto groups = chart.Get_ChartOptions();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->Get_ChartType(), TChartType::Unknown);
  EXPECT_TRUE(chart.GetChartAxis().empty());
  EXPECT_EQ(chart.GetChartLegend(), nullptr);
  EXPECT_EQ(chart.Get_SeriesCount(), 0);
  EXPECT_EQ(chart.Get_DefaultFont().Font.Name, u"Arial");
  EXPECT_EQ(chart.Get_DefaultFont().Font.Size20, 200);
  EXPECT_EQ(chart.Get_DefaultFont().Scale, 1.0);
  EXPECT_EQ(chart.Get_DefaultLabelFont().Font, chart.Get_DefaultFont().Font);
  EXPECT_EQ(chart.Get_DefaultAxisFont().Font, f.Xls.GetFormat(0).Font);
  EXPECT_EQ(chart.Get_XScale(), 1.0);
  EXPECT_EQ(chart.Get_YScale(), 1.0);
  std::u16string message;
  EXPECT_EQ(CoreError([&] { chart.GetSeries(1); }, &message), 6);
  EXPECT_NE(message.find(u"SeriesIndex"), std::u16string::npos);
}

TEST(XlsChart, PlotGrowthGivesTheScalesAndTheSmallerIsTheFontScale) {
  TChartFixture f;
  TRecords r;
  r.Add(0x1002, Zeros(16)).Begin().Add(0x1064, {0, 0, 2, 0, 0, 0, 1, 0}).End();
  auto section = f.Section(r.Get());
  TXlsChart chart(&f.Xls, section.get());
  EXPECT_EQ(chart.Get_XScale(), 2.0);
  EXPECT_EQ(chart.Get_YScale(), 1.0);
  EXPECT_EQ(chart.FontScale(), 1.0);
}

TEST(XlsChart, ChartGroupsFollowTheirTypeRecords) {
  TChartFixture f;
  // Overlap -50, gap 150; scatter flags 2; a radar group.
  auto section = f.Section(ChartWithGroups(
      {{0x1017, {0xCE, 0xFF, 150, 0, 0, 0}}, {0x101B, {100, 0, 1, 0, 2, 0}}, {0x103E, {0, 0}}}));
  TXlsChart chart(&f.Xls, section.get());
  const auto groups = chart.Get_ChartOptions();
  ASSERT_EQ(groups.size(), 3u);
  // By z-order: the radar group (unknown, -1) first, then scatter (1), then bar (2).
  EXPECT_EQ(groups[0]->Get_ChartType(), TChartType::Unknown);
  EXPECT_EQ(groups[0]->Get_ZOrder(), -1);
  auto* scatter = dynamic_cast<TScatterChartOptions*>(groups[1].get());
  ASSERT_NE(scatter, nullptr);
  EXPECT_TRUE(scatter->Get_ShowNegativeBubbles());
  EXPECT_FALSE(scatter->Get_IsBubbleChart());
  EXPECT_FALSE(scatter->Get_BubblesHaveShadow());
  EXPECT_EQ(scatter->Get_BubbleSizeType(), TBubbleSizeType::Area);
  auto* bar = dynamic_cast<TBarChartOptions*>(groups[2].get());
  ASSERT_NE(bar, nullptr);
  EXPECT_DOUBLE_EQ(bar->Get_BarOverlap(), -0.5);
  EXPECT_DOUBLE_EQ(bar->Get_CategoriesGap(), 1.5);
  EXPECT_EQ(bar->Get_ZOrder(), 2);
}

TEST(XlsChart, SeriesPositionsAreChecked) {
  TChartFixture f;
  auto section = f.WithSeries(2);
  TXlsChart chart(&f.Xls, section.get());
  for (const std::int32_t index : {0, 3}) {
    std::u16string message;
    EXPECT_EQ(CoreError([&] { chart.GetSeries(index); }, &message), 5) << index;
    EXPECT_NE(message.find(u"SeriesIndex"), std::u16string::npos);
    EXPECT_EQ(CoreError([&] { chart.DeleteSeries(index); }), 5) << index;
  }
  TXlsChart detached(&f.Xls, nullptr);
  EXPECT_EQ(CoreError([&] { detached.Get_SeriesCount(); }), 2);
}

TEST(XlsChart, SeriesReadSetAddedAndDeleted) {
  TChartFixture f;
  auto section = f.WithSeries(2);
  TXlsChart chart(&f.Xls, section.get());
  auto first = chart.GetSeries(1);
  EXPECT_EQ(first->Get_DataDefinition(), u"=Sheet1!$B$1:$B$3");
  EXPECT_EQ(first->Get_CategoriesDefinition(), u"=Sheet1!$A$1:$A$3");
  ASSERT_EQ(first->Get_DataValues().size(), 3u);
  EXPECT_EQ(first->Get_DataValues()[2].AsNumber(), 30);
  EXPECT_EQ(chart.GetSeries(2)->Get_SeriesIndex(), 1);

  auto added = TChartSeries_Create();
  added->Set_DataDefinition(u"=Sheet1!$A$2:$A$3");
  added->Set_TitleDefinition(u"Added");
  EXPECT_EQ(chart.AddSeries(*added), 2);
  EXPECT_EQ(chart.Get_SeriesCount(), 3);
  auto third = chart.GetSeries(3);
  EXPECT_EQ(third->Get_DataDefinition(), u"=Sheet1!$A$2:$A$3");
  EXPECT_EQ(third->Get_TitleDefinition(), u"Added");
  ASSERT_EQ(third->Get_DataValues().size(), 2u);
  EXPECT_EQ(third->Get_DataValues()[0].AsNumber(), 2);

  auto changed = TChartSeries_Create();
  changed->Set_DataDefinition(u"=Sheet1!$B$2:$B$3");
  chart.SetSeries(1, *changed);
  EXPECT_EQ(chart.GetSeries(1)->Get_DataDefinition(), u"=Sheet1!$B$2:$B$3");
  EXPECT_EQ(chart.GetSeries(1)->Get_CategoriesDefinition(), u"");

  chart.DeleteSeries(1);
  EXPECT_EQ(chart.Get_SeriesCount(), 2);
  EXPECT_EQ(chart.GetSeries(1)->Get_DataDefinition(), u"=Sheet1!$C$1:$C$3");
  EXPECT_EQ(chart.GetSeries(1)->Get_SeriesIndex(), 0);
}

TEST(XlsChart, AChartWhoseSheetIsGoneAnswersReferenceErrors) {
  TChartFixture f;
  f.Xls.InsertAndCopySheets(0, 2, 1);
  f.Xls.Set_ActiveSheet(2);
  auto section = f.WithSeries(1);
  TXlsChart chart(&f.Xls, section.get());
  f.Xls.Set_ActiveSheet(2);
  f.Xls.DeleteSheet(1);
  auto series = chart.GetSeries(1);
  EXPECT_EQ(series->Get_DataDefinition(), u"");
  EXPECT_TRUE(series->Get_TitleValue().IsError());
  EXPECT_EQ(series->Get_TitleValue().AsError(), TTbnFormulaErrorValue::ErrRef);
  ASSERT_EQ(series->Get_DataValues().size(), 1u);
  EXPECT_EQ(series->Get_DataValues()[0].AsError(), TTbnFormulaErrorValue::ErrRef);
  ASSERT_EQ(series->Get_CategoriesValues().size(), 1u);
}

TEST(XlsChart, AnObjectPathInAGroupIsNotCheckedAgainstTheObjectCount) {
  TChartFixture f;
  auto section = f.Section({});
  TXlsChart chart(&f.Xls, section.get());
  EXPECT_EQ(chart.Get_ObjectCount(), 0);
  EXPECT_EQ(CoreError([&] { chart.DeleteObject(99); }), 6);
  for (const char16_t* path : {u"@Group", u"\\Group", u"|Group"}) {
    try {
      chart.DeleteObject(99, path);
      FAIL() << "deleted";
    } catch (const ETabulonCoreException&) {
      FAIL() << "checked against the object count";
    } catch (const ETabulonException&) {
    }
  }
}

TEST(XlsChart, AutoScalePlotAreaAnswersWhatWasSet) {
  TChartFixture f;
  // SHTPROPS with "no auto scale" (bit 4), a layout record saying "overlap" (no auto scale).
  TRecords r;
  Bytes layout = Zeros(20);
  layout[16] = 1;
  r.Add(0x1002, Zeros(16)).Begin().Add(0x1044, {0x10, 0, 0, 0}).Add(0x08A7, layout).End();
  auto section = f.Section(r.Get());
  TXlsChart chart(&f.Xls, section.get());
  EXPECT_FALSE(chart.Get_AutoScalePlotArea());
  chart.Set_AutoScalePlotArea(true);
  EXPECT_TRUE(chart.Get_AutoScalePlotArea());
  chart.Set_AutoScalePlotArea(false);
  EXPECT_FALSE(chart.Get_AutoScalePlotArea());
}

TEST(XlsChart, AChartSheetsSeriesFollowRowsInsertedInItsDataSheet) {
  TChartFixture f;
  f.Xls.InsertAndCopySheets(0, 2, 1);
  f.Xls.Set_ActiveSheet(1);
  auto owned = f.WithSeries(1);
  TTbnChart* section = owned.get();
  f.Xls.Workbook().Sheets().Set_Item(1, std::move(owned));
  TXlsChart chart(&f.Xls, section);
  // Two rows above the data.
  f.Xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 256), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
  auto series = chart.GetSeries(1);
  EXPECT_EQ(series->Get_DataDefinition(), u"=Sheet1!$B$3:$B$5");
  EXPECT_EQ(series->Get_CategoriesDefinition(), u"=Sheet1!$A$3:$A$5");
  ASSERT_EQ(series->Get_DataValues().size(), 3u);
  EXPECT_EQ(series->Get_DataValues()[0].AsNumber(), 10);
}

}  // namespace
}  // namespace tabulon
