// The chart object model: what its setters store, copies that outlive their source, fonts,
// legend sizes and the ordering of chart groups.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/charts/chart_options.h"

namespace tabulon {
namespace {

// Builds chart option objects through their factory functions and compares what getters and public
// fields answer with literal values. The tests share no fixture and no state. The angle test
// drives one object twice, through its constructor and then through its setter. The ordering test
// sets groups of different types against one another, and the clone test destroys the source
// before it reads the copy.
TEST(ChartOptions, FirstSliceAngleKeepsTheRemainderWithTheSignOfTheValue) {
  struct TCase {
    std::int32_t Given;
    std::int32_t Stored;
  };
  // The C++ remainder truncates towards zero, so -370 % 360 is -10 and not 350, while 400 leaves
  // 40. 359 and 360 stand on the two sides of the wrap.
  const TCase cases[] = {{360, 0}, {-370, -10}, {400, 40}, {-30, -30}, {359, 359}};
  for (const TCase& c : cases) {
    auto pie =
        TPieChartOptions_Create(0, false, 0, nullptr, nullptr, c.Given, 0, false, false, nullptr, nullptr);
    EXPECT_EQ(pie->Get_FirstSliceAngle(), c.Stored) << "constructed with " << c.Given;
    // The object already holds the reduced angle here, so a setter that stored 400 as given would
    // answer 400 and fail.
    pie->Set_FirstSliceAngle(c.Given);
    EXPECT_EQ(pie->Get_FirstSliceAngle(), c.Stored) << "set to " << c.Given;
  }
}

TEST(ChartOptions, NullAndCreatedFontsAnswerOpposite) {
  const TTbnChartFont null = TTbnChartFont::Null();
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(null.HasValue());
  EXPECT_EQ(null.Scale, -1.0);
  const TTbnChartFont created = TTbnChartFont::Create();
  EXPECT_FALSE(created.IsNull());
  EXPECT_TRUE(created.HasValue());
  EXPECT_EQ(created.Font.Name, u"Arial");
  EXPECT_EQ(created.Font.Size20, 200);
  // Zero is the scale of a created font and -1 that of the null one, so a zero scale does not mean
  // a missing font.
  EXPECT_EQ(created.Scale, 0.0);
}

TEST(ChartOptions, LegendSizeInPointsScalesChartUnitsByTheChartSize) {
  auto legend = TChartLegend_Create(TChartLegendPos::Right, false, nullptr, nullptr, 0, 0, 1000, 2000);
  // Sizes count in 1/4000 of the chart: 1000 / 4000 * 400 gives 100, and below 2000 / 4000 * 300
  // gives 150.
  EXPECT_DOUBLE_EQ(legend->WidthInPoints(400), 100);
  EXPECT_DOUBLE_EQ(legend->HeightInPoints(300), 150);
}

TEST(ChartOptions, ChartGroupsCompareAndHashByZOrderWhateverTheirType) {
  auto bar = TBarChartOptions_Create(0, false, 3, nullptr, nullptr, 0, 1.5, false, TStackedMode::None, false,
                                     nullptr, nullptr);
  // The type and the first two arguments differ from the bar's; the shared z-order 3 alone has to
  // make the two equal.
  auto pie = TPieChartOptions_Create(1, true, 3, nullptr, nullptr, 0, 0, false, false, nullptr, nullptr);
  auto area =
      TAreaChartOptions_Create(0, false, 1, nullptr, nullptr, TStackedMode::Stacked, false, nullptr, nullptr);
  EXPECT_EQ(bar->CompareTo(*pie), 0);
  EXPECT_TRUE(bar->Equals(pie.get()));
  EXPECT_EQ(bar->GetHashCode(), pie->GetHashCode());
  EXPECT_GT(bar->CompareTo(*area), 0);
  EXPECT_LT(area->CompareTo(*bar), 0);
  EXPECT_FALSE(bar->Equals(area.get()));
  // Anything that is not chart-group options is a different value.
  TTabulonObject other;
  EXPECT_NE(bar->CompareTo(&other), 0);
  EXPECT_FALSE(bar->Equals(&other));

  // The bar with z-order 3 goes in first, so the area with z-order 1 reaches the front by sorting
  // alone. std::sort is not stable, so equal z-orders would leave no fixed order to check.
  std::vector<std::shared_ptr<IChartOptions>> groups{bar, area};
  std::sort(groups.begin(), groups.end(), TChartOptionsComparer());
  EXPECT_EQ(groups[0]->Get_ChartType(), TChartType::Area);
}

TEST(ChartOptions, UnknownGroupKeepsNothing) {
  auto unknown = TUnknownChartOptions_Create();
  EXPECT_EQ(unknown->Get_ChartType(), TChartType::Unknown);
  EXPECT_EQ(unknown->Get_ZOrder(), -1);
  EXPECT_EQ(unknown->Get_AxisNumber(), 0);
  EXPECT_EQ(unknown->Get_SeriesOptions(), nullptr);
  EXPECT_EQ(unknown->Get_PlotArea(), nullptr);
  EXPECT_EQ(unknown->Get_DefaultLabel(), nullptr);
}

TEST(ChartOptions, ASeriesFormatCloneOutlivesItsSource) {
  const TUIColor red = TUIColor::FromArgb(255, 0, 0);
  const TChartSeriesFillOptions fill(red, TUIColor::Empty(), TChartPatternStyle::Solid, true, true);
  const TChartSeriesLineOptions line(red, TChartLineStyle::Dash, 2, true);
  const TChartSeriesPieOptions pie(25);
  // The marker takes ownership of its border line, which puts that line two levels below the
  // series options: the clone has to copy deeper than its direct parts.
  const TChartSeriesMarkerOptions marker(std::make_unique<TChartLineOptions>(red, TChartLineStyle::Solid, 3),
                                         nullptr, static_cast<TChartMarkerType>(2), true, false, true, false,
                                         140, TUISize::Create(4, 5));
  const TChartSeriesMiscOptions misc(true, false, true);
  auto source = std::make_unique<TChartSeriesOptions>(4, &fill, &line, &pie, &marker, &misc);
  source->HasExtendedFormat = true;
  std::unique_ptr<TChartSeriesOptions> copy = source->Clone();
  // With the source gone before the first check, a copy that still pointed into parts owned by the
  // source would read freed memory.
  source.reset();

  EXPECT_EQ(copy->PointNumber, 4);
  EXPECT_TRUE(copy->HasExtendedFormat);
  ASSERT_NE(copy->FillOptions, nullptr);
  EXPECT_EQ(copy->FillOptions->ForeColor, red);
  EXPECT_TRUE(copy->FillOptions->InvertIfNegative);
  ASSERT_NE(copy->LineOptions, nullptr);
  EXPECT_EQ(copy->LineOptions->LineStyle, TChartLineStyle::Dash);
  EXPECT_TRUE(copy->LineOptions->AutomaticColors);
  ASSERT_NE(copy->PieOptions, nullptr);
  EXPECT_EQ(copy->PieOptions->PercentSliceDistance, 25);
  ASSERT_NE(copy->MarkerOptions, nullptr);
  ASSERT_NE(copy->MarkerOptions->BorderLine, nullptr);
  EXPECT_EQ(copy->MarkerOptions->BorderLine->LineWeight, 3);
  EXPECT_EQ(copy->MarkerOptions->MarkerSize, 140);
  EXPECT_EQ(copy->MarkerOptions->PictureSize, TUISize::Create(4, 5));
  EXPECT_TRUE(copy->MarkerOptions->NoFill);
  ASSERT_NE(copy->MiscOptions, nullptr);
  EXPECT_TRUE(copy->MiscOptions->SmoothedLine);
  EXPECT_TRUE(copy->MiscOptions->HasShadow);
}

TEST(ChartOptions, AMissingAxisBecomesADefaultOne) {
  auto group = TChartAxis_Create(1, TUIRectangle::Create(1, 2, 3, 4), nullptr, nullptr);
  auto* category = dynamic_cast<TCategoryAxis*>(&group->Get_CategoryAxis());
  ASSERT_NE(category, nullptr);
  // 0xEF has the low eight bits set except 0x10, while the value axis below gets 0x1F, the low
  // five bits, so the two defaults cannot stand in for each other.
  EXPECT_EQ(category->Options, 0xEF);
  EXPECT_TRUE(category->Font.IsNull());
  EXPECT_EQ(group->Get_ValueAxis().Options, 0x1F);
  EXPECT_EQ(group->Get_Index(), 1);
}

}  // namespace
}  // namespace tabulon
