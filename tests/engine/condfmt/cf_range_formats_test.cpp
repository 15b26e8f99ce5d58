/*
 * Checks what range-dependent rules make of real cell values: colours of a scale, limits of top
 * and percentile rules, data bars and icons. The tests fill column 1 of a workbook, turn public
 * rules into a stored block over that column, and then ask single rules to format one cell. Scales
 * change a cell format in place, while bars and icons return a drawing that can be handed on to
 * the next rule. Thresholds are held as cached values, so a test that changes their types must
 * recalculate the block before asking again.
 */
#include <gtest/gtest.h>

#include "engine/styles/tbn_format.h"
#include "tests/engine/condfmt/cf_test_support.h"

namespace {

using namespace tabulon;
using cftest::Range;
using cftest::TCfBook;

// Stops and colours go into two parallel lists, matched by position, so a caller passes as many
// colours as stops.
std::shared_ptr<TConditionalColorScaleRule> Scale(std::vector<std::pair<TCfvoType, std::u16string>> stops,
                                                  std::vector<std::int32_t> colors) {
  auto rule = TConditionalColorScaleRule::Create(1);
  for (const auto& [type, value] : stops)
    rule->Get_FormatDef().ValuesAndColors->Values->Add(
        TConditionalFormatValueObject::Create(false, type, value));
  for (std::int32_t rgb : colors)
    rule->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromArgb(rgb));
  return rule;
}

// The fill colour a scale gives the 1-based cell of column 1; the empty colour when it changes nothing.
TUIColor ScaledColor(TCfBook& book, const TConditionalFormatDXF& block, std::int32_t row) {
  TTbnFormat format = TTbnFormat::Create();
  // The format starts without a pattern, so a solid fill after the call can only come from the
  // rule. That is how a painted cell is told from one left alone.
  format.FillPattern.Pattern = TTbnPatternStyle::None;
  // Callers count rows from 1 but the rule takes them from 0, hence row - 1 and column 0 for the
  // first column.
  block.Rules[0]->ModifyFormatColorScale(book.Xls, 1, row - 1, 0, format);
  if (format.FillPattern.Pattern != TTbnPatternStyle::Solid) return TUIColor::Empty();
  return format.FillPattern.FgColor.ToColor(&book.Xls);
}

TEST(CfRangeFormats, TwoColourScaleInterpolatesAndTruncates) {
  TCfBook book;
  book.Column(1, {0, 5, 10});
  auto block = book.Block({Range(1, 1, 3, 1)},
                          {Scale({{TCfvoType::Min, u""}, {TCfvoType::Max, u""}}, {0xFF0000, 0x0000FF})});
  EXPECT_EQ(ScaledColor(book, *block, 1), TUIColor::FromArgb(255, 0, 0));
  // 5 lies halfway between 0 and 10, so red and blue both come to 127.5, and the fraction is cut
  // off, not rounded up to 128.
  EXPECT_EQ(ScaledColor(book, *block, 2), TUIColor::FromArgb(127, 0, 127));
  EXPECT_EQ(ScaledColor(book, *block, 3), TUIColor::FromArgb(0, 0, 255));
}

TEST(CfRangeFormats, ThreeColourScaleTakesEachStopExactly) {
  TCfBook book;
  // 50 hits the middle stop and gives pure green. 75 is halfway to the last stop, so green falls
  // and blue rises to 127. -10 and 120 lie outside the stops and take the nearest end colour.
  book.Column(1, {50, 75, -10, 120});
  auto block = book.Block(
      {Range(1, 1, 4, 1)},
      {Scale({{TCfvoType::Number, u"=0"}, {TCfvoType::Number, u"=50"}, {TCfvoType::Number, u"=100"}},
             {0xFF0000, 0x00FF00, 0x0000FF})});
  EXPECT_EQ(ScaledColor(book, *block, 1), TUIColor::FromArgb(0, 255, 0));
  EXPECT_EQ(ScaledColor(book, *block, 2), TUIColor::FromArgb(0, 127, 127));
  EXPECT_EQ(ScaledColor(book, *block, 3), TUIColor::FromArgb(255, 0, 0));
  EXPECT_EQ(ScaledColor(book, *block, 4), TUIColor::FromArgb(0, 0, 255));
}

TEST(CfRangeFormats, AThresholdThatCannotBeComputedLeavesTheCell) {
  TCfBook book;
  book.Column(1, {0, 5, 10});
  auto block =
      book.Block({Range(1, 1, 3, 1)},
                 {Scale({{TCfvoType::Min, u""}, {TCfvoType::Percent, u"=150"}}, {0xFF0000, 0x0000FF})});
  // A percent of 150 gives no usable threshold. The whole scale then drops out, even for the cell
  // that sits on the known minimum.
  for (std::int32_t row = 1; row <= 3; ++row) EXPECT_TRUE(ScaledColor(book, *block, row).IsEmpty()) << row;
}

TEST(CfRangeFormats, PercentilesInterpolateBetweenNeighbours) {
  struct Case {
    std::vector<double> values;
    const char16_t* percent;
    double expected;
  };
  // The place in the sorted values is percent times (count - 1). For 1 2 3 4 at 50 that is 1.5,
  // halfway between 2 and 3, so 2.5; for 1 to 5 at 25 it is exactly 1, so 2. The first two inputs
  // are unsorted on purpose.
  const Case cases[] = {{{4, 1, 3, 2}, u"=50", 2.5},
                        {{3, 1, 2}, u"=50", 2},
                        {{10, 20}, u"=0", 10},
                        {{10, 20}, u"=100", 20},
                        {{1, 2, 3, 4, 5}, u"=25", 2}};
  for (const Case& c : cases) {
    TCfBook book;
    book.Column(1, c.values);
    const auto n = static_cast<std::int32_t>(c.values.size());
    // The maximum stop and the zero colours only complete the scale; the test reads nothing but
    // the first threshold.
    auto block = book.Block({Range(1, 1, n, 1)},
                            {Scale({{TCfvoType::Percentile, c.percent}, {TCfvoType::Max, u""}}, {0, 0})});
    double value = 0;
    ASSERT_TRUE(block->Rules[0]->ColorScale->ValuesAndColors->Values->Get_Item(0).GetCachedValue(value));
    EXPECT_DOUBLE_EQ(value, c.expected);
  }
}

TEST(CfRangeFormats, EveryLimitOfABlockReadsTheValuesAsSorted) {
  TCfBook book;
  // Scrambled, with a tie; sorted: 1 2 3 3 5 6 7 8 9 10 11 12.
  book.Column(1, {7, 3, 11, 3, 9, 1, 12, 5, 8, 2, 10, 6});
  // Collects the cached thresholds of one colour scale in stop order. A value that cannot be read
  // fails the test but still adds a 0, so later positions stay in line. EXPECT is used because a
  // fatal ASSERT cannot stand in a function that returns a value.
  const auto thresholds = [](const TConditionalFormatDXF& block, std::size_t rule) {
    std::vector<double> values;
    const TConditionalFormatValueListDXF& list = *block.Rules[rule]->ColorScale->ValuesAndColors->Values;
    for (std::int32_t i = 0; i < list.Get_Count(); ++i) {
      double value = 0;
      EXPECT_TRUE(list.Get_Item(i).GetCachedValue(value)) << i;
      values.push_back(value);
    }
    return values;
  };
  auto constants = book.Block({Range(1, 1, 12, 1)}, {TConditionalTopNRule::Create(1, false, 3, false, false),
                                                     TConditionalTopNRule::Create(2, false, 25, true, true),
                                                     Scale({{TCfvoType::Min, u""},
                                                            {TCfvoType::Percentile, u"=10"},
                                                            {TCfvoType::Percentile, u"=75"},
                                                            {TCfvoType::Max, u""}},
                                                           {0, 0, 0, 0})});
  // The three largest values are 12, 11 and 10, so the limit is 10.
  EXPECT_EQ(constants->Rules[0]->TopNValue, 10);
  // 25 percent of 12 cells are 3 cells, and the third smallest value is the first 3 of the tie.
  EXPECT_EQ(constants->Rules[1]->TopNValue, 3);
  const std::vector<double> stops = thresholds(*constants, 2);
  // The size must hold before the elements are indexed, so this one is fatal.
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_EQ(stops[0], 1);
  // 10 percent of 11 steps is 1.1, which lies a tenth of the way from 2 to 3. For 75 percent the
  // place is 8.25, a quarter of the way from 9 to 10.
  EXPECT_DOUBLE_EQ(stops[1], 2.1);
  EXPECT_DOUBLE_EQ(stops[2], 9.25);
  EXPECT_EQ(stops[3], 12);
  // A percent computed by a formula is known only when the threshold is.
  auto computed =
      book.Block({Range(1, 1, 12, 1)},
                 {Scale({{TCfvoType::Percentile, u"=25*2"}, {TCfvoType::Percentile, u"=100"}}, {0, 0})});
  // 25*2 makes the median: place 5.5, between 6 and 7. The 100 percent stop is the largest value.
  EXPECT_EQ(thresholds(*computed, 0), (std::vector<double>{6.5, 12}));
}

// Lengths are percentages of the cell width. The fill, negative and axis colours all differ, so a
// test can tell which one was used.
std::shared_ptr<TConditionalDataBarRule> Bar(std::int32_t minLength, std::int32_t maxLength) {
  auto rule = TConditionalDataBarRule::Create(1);
  TConditionalFormatDefDataBar& def = rule->Get_FormatDef();
  def.MinLength = minLength;
  def.MaxLength = maxLength;
  def.ShowValue = true;
  def.Colors->FillColor = TExcelColor::FromArgb(0x00FF00);
  def.Colors->NegativeFillColor = TExcelColor::FromArgb(0xFF0000);
  def.Colors->AxisColor = TExcelColor::FromArgb(0x000000);
  return rule;
}

TDrawingConditionalFormatDataBar BarOf(TCfBook& book, const TConditionalFormatDXF& block, std::int32_t row) {
  const TDrawingConditionalFormatPtr drawing =
      block.Rules[0]->ModifyFormatDataBar(book.Xls, 1, row - 1, 0, nullptr);
  // A rule that returns no drawing gives a newly created bar, so callers can read the fields
  // without a null test.
  return drawing ? drawing->DataBar() : TDrawingConditionalFormatDataBar::Create();
}

TEST(CfRangeFormats, PositiveBarsStartAtTheLeftEdge) {
  TCfBook book;
  book.Column(1, {0, 50, 100});
  auto block = book.Block({Range(1, 1, 3, 1)}, {Bar(10, 90)});
  // The lengths for 0, 50 and 100 are 10, 50 and 90 percent, as the values spread over the 80
  // points between minimum and maximum length. The expected ends lie 0.05 below these.
  const double ends[] = {0.05, 0.45, 0.85};
  for (std::int32_t row = 1; row <= 3; ++row) {
    const TDrawingConditionalFormatDataBar bar = BarOf(book, *block, row);
    ASSERT_TRUE(bar.HasBar);
    EXPECT_DOUBLE_EQ(bar.Rect.Left, 0);
    EXPECT_NEAR(bar.Rect.Right(), ends[row - 1], 1e-12);
    EXPECT_FALSE(bar.HideValue);
    // The rule has an axis colour, but without negative values the bar carries none.
    EXPECT_TRUE(bar.AxisColor.IsEmpty());
    EXPECT_EQ(bar.FillColor, TUIColor::FromArgb(0, 255, 0));
  }
}

TEST(CfRangeFormats, NegativeBarsGrowBackFromTheMiddleAxis) {
  TCfBook book;
  book.Column(1, {-50, 50, -25});
  auto block = book.Block({Range(1, 1, 3, 1)}, {Bar(10, 90)});
  const TDrawingConditionalFormatDataBar bar = BarOf(book, *block, 3);
  // -25 is half of the lowest value -50, so its bar takes half of the 0.45 that a full bar gets on
  // one side of the axis: 0.5 - 0.225 = 0.275.
  EXPECT_NEAR(bar.Rect.Left, 0.275, 1e-12);
  EXPECT_NEAR(bar.Rect.Right(), 0.5, 1e-12);
  EXPECT_EQ(bar.FillColor, TUIColor::FromArgb(255, 0, 0));
  EXPECT_TRUE(bar.RightToLeft);
  EXPECT_EQ(bar.AxisColor, TUIColor::FromArgb(0, 0, 0));
  const TDrawingConditionalFormatDataBar positive = BarOf(book, *block, 2);
  EXPECT_NEAR(positive.Rect.Left, 0.5, 1e-12);
  EXPECT_NEAR(positive.Rect.Right(), 0.95, 1e-12);
  EXPECT_FALSE(positive.RightToLeft);

  // The switch is set on the stored rule and read when the bar is drawn, so no Recalc is needed
  // here.
  block->Rules[0]->DataBar->NegativeBarColorSameAsPositive = true;
  EXPECT_EQ(BarOf(book, *block, 3).FillColor, TUIColor::FromArgb(0, 255, 0));
}

TEST(CfRangeFormats, AllEqualValuesFillHalfTheCell) {
  for (const double v : {7.0, -7.0}) {
    TCfBook book;
    book.Column(1, {v, v});
    auto block = book.Block({Range(1, 1, 2, 1)}, {Bar(10, 90)});
    // With automatic ends the range is 0..7 or -7..0, so use fixed ends at the value itself.
    block->Rules[0]->DataBar->Values->Get_Item(0).CfvoType = TCfvoType::Min;
    block->Rules[0]->DataBar->Values->Get_Item(1).CfvoType = TCfvoType::Max;
    // The changed threshold types take effect only once the block is recalculated. Both ends then
    // equal the value itself, a range of width zero with nothing to divide by, and the bar is
    // expected to fill the left half for 7 and the right half for -7.
    block->Recalc(book.Xls, 1);
    const TDrawingConditionalFormatDataBar bar = BarOf(book, *block, 1);
    EXPECT_DOUBLE_EQ(bar.Rect.Left, v > 0 ? 0 : 0.5) << v;
    EXPECT_DOUBLE_EQ(bar.Rect.Right(), v > 0 ? 0.5 : 1) << v;
  }
}

TEST(CfRangeFormats, IconThresholdsAndTheirReversal) {
  TCfBook book;
  // The lowest value is 0 and the highest 100, so the percent thresholds 33 and 67 are also the
  // plain values to compare with. 67 and 66.99 then test the border itself.
  book.Column(1, {0, 100, 67, 66.99});
  auto rule = TConditionalIconSetRule::Create(1);
  rule->Get_FormatDef().IconSet = TCondFmtIconSet::TrafficLights1_3;
  rule->Get_FormatDef().Values->Add(TConditionalFormatValueObject::Create(true, TCfvoType::Percent, u"=33"));
  rule->Get_FormatDef().Values->Add(TConditionalFormatValueObject::Create(true, TCfvoType::Percent, u"=67"));
  auto block = book.Block({Range(1, 1, 4, 1)}, {rule});
  auto icon = [&](std::int32_t row) {
    const TDrawingConditionalFormatPtr d =
        block->Rules[0]->ModifyFormatIconSet(book.Xls, 1, row - 1, 0, nullptr);
    // -1 stands for no drawing and cannot be mistaken for an icon, whose positions start at 0.
    return d ? d->IconSet().Icon.IconIndex : -1;
  };
  // The thresholds include their own value, so 67 already belongs to the top band and 66.99 does
  // not.
  EXPECT_EQ(icon(3), 2);
  EXPECT_EQ(icon(4), 1);
  EXPECT_EQ(icon(1), 0);
  block->Rules[0]->IconSet->Reverse = true;
  // Reversal turns position i into 2 - i for three icons: the top becomes 0 and the middle stays
  // 1.
  EXPECT_EQ(icon(3), 0);
  EXPECT_EQ(icon(4), 1);
  // A custom icon of set 0 is passed on as set 0, which draws nothing.
  block->Rules[0]->IconSet->CustomIcons = {
      TConditionalFormatCustomIconDef::Create(TCondFmtIconSet::None, 0),
      TConditionalFormatCustomIconDef::Create(TCondFmtIconSet::Stars3, 2)};
  const TDrawingConditionalFormatPtr d = block->Rules[0]->ModifyFormatIconSet(book.Xls, 1, 0, 0, nullptr);
  EXPECT_EQ(d->IconSet().Icon.IconSet, TCondFmtIconSet::None);
  EXPECT_TRUE(d->IconSet().HideValue);
}

TEST(CfRangeFormats, ABarAndAnIconShareOneDrawing) {
  TCfBook book;
  book.Column(1, {1, 2});
  auto icons = TConditionalIconSetRule::Create(2);
  icons->Get_FormatDef().IconSet = TCondFmtIconSet::Arrows3;
  icons->Get_FormatDef().ShowValue = true;
  icons->Get_FormatDef().Values->Add(TConditionalFormatValueObject::Create(true, TCfvoType::Percent, u"=33"));
  icons->Get_FormatDef().Values->Add(TConditionalFormatValueObject::Create(true, TCfvoType::Percent, u"=67"));
  auto block = book.Block({Range(1, 1, 2, 1)}, {Bar(10, 90), icons});
  // The first call gets no drawing and makes one; the second gets that drawing and adds its icon
  // to it. Handing it on is what keeps the bar, since a null there would start a new drawing.
  const TDrawingConditionalFormatPtr first = block->Rules[0]->ModifyFormatDataBar(book.Xls, 1, 1, 0, nullptr);
  const TDrawingConditionalFormatPtr second = block->Rules[1]->ModifyFormatIconSet(book.Xls, 1, 1, 0, first);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_TRUE(second->DataBar().HasBar);
  EXPECT_TRUE(second->IconSet().HasIcon);
  // The row index 1 is the second cell, whose 2 is the highest value and so lands in the top band.
  EXPECT_EQ(second->IconSet().Icon.IconIndex, 2);
}

}  // namespace
