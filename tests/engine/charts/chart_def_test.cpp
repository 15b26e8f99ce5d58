// The chart definition: reading a record tree from a chart substream, series added and deleted,
// the axes and the legend read into the chart object model, the legend removed.
#include <gtest/gtest.h>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_def.h"
#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_option_readers.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_text_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/font_records.h"
#include "tests/engine/charts/chart_test_support.h"

namespace tabulon {
namespace {

using charttest::Bytes;
using charttest::TRecords;
using charttest::Zeros;

// Builds a record body from 16-bit words, low byte first, dropping anything above 16 bits: 0x1234
// becomes 34 12. The body is padded with zeros up to size but not cut when the words already take
// more.
Bytes DefWords(std::initializer_list<std::int32_t> words, std::size_t size = 0) {
  Bytes body;
  for (std::int32_t w : words) {
    body.push_back(static_cast<std::uint8_t>(w));
    body.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  if (body.size() < size) body.resize(size, 0);
  return body;
}

Bytes ValueRange(double min, std::int32_t flags) {
  Bytes body(42, 0);
  std::memcpy(body.data(), &min, 8);
  body[40] = static_cast<std::uint8_t>(flags);
  return body;
}

// A series whose whole-series format names index and number i, and a point format when asked.
void AddSeries(TRecords& r, std::int32_t i, bool pointFormat = false) {
  r.Add(0x1003, Zeros(12)).Begin().Add(0x1006, DefWords({0xFFFF, i, i, 0}));
  if (pointFormat) r.Add(0x1006, DefWords({2, i, i, 0}));
  r.End();
}

// A TEXT with an OBJECTLINK of the given kind, series and point.
void AddText(TRecords& r, std::int32_t kind, std::int32_t series, std::int32_t point) {
  r.Add(0x1025, Zeros(32)).Begin().Add(0x1027, DefWords({kind, series, point})).End();
}

std::vector<TChartSeriesRecord*> SeriesOf(const TChartDef& def) {
  return def.ChartRecord()->FindAllRec<TChartSeriesRecord>();
}

// Of series 0, 1 and 2 the first goes, so 1 becomes 0 and 2 becomes 1. Formats and labels that
// name a series by number have to be lowered with it, while the label of the deleted series
// disappears and the title, whose series field is also 0, has to survive.
TEST(ChartDef, DeletingASeriesMovesEveryFormatAndLabelOfTheSeriesAfterIt) {
  TRecords r;
  r.Add(0x1002, Zeros(16)).Begin();
  AddSeries(r, 0);
  AddSeries(r, 1, true);
  AddSeries(r, 2);
  AddText(r, 1, 0, 0);       // the chart title: its series field means nothing
  AddText(r, 4, 0, 1);       // a label of series 0
  AddText(r, 4, 2, 0xFFFF);  // a label of series 2
  r.End();
  auto def = charttest::LoadDef(r.Get());
  ASSERT_EQ(def->Get_Cache().Series().Get_Count(), 3);
  def->DeleteSeries(0);

  EXPECT_EQ(def->Get_Cache().Series().Get_Count(), 2);
  const std::vector<TChartSeriesRecord*> series = SeriesOf(*def);
  ASSERT_EQ(series.size(), 2u);
  // Reads the number from each format in the series, not just the first: the series now at
  // position 0 has a second one for a single point.
  for (std::size_t s = 0; s < series.size(); ++s)
    for (TChartDataFormatRecord* format : series[s]->FindAllRec<TChartDataFormatRecord>())
      EXPECT_EQ(format->Get_SeriesIndex(), static_cast<std::int32_t>(s)) << "series " << s;
  const std::vector<TChartTextRecord*> texts = def->ChartRecord()->FindAllRec<TChartTextRecord>();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->FindRec<TChartObjectLinkRecord>()->Get_LinkType(), 1);
  EXPECT_EQ(texts[1]->FindRec<TChartObjectLinkRecord>()->Get_LinkType(), 4);
  EXPECT_EQ(texts[1]->SeriesIndex(), 1);
}

// The place is checked in the child list, whose item 0 is the BEGIN record. With a series the list
// is BEGIN, 0x1044, series, so the new one lands at 3; without one it goes right after BEGIN, at
// 1, ahead of 0x1044.
TEST(ChartDef, AddedSeriesFollowsTheLastSeriesOrTheChartsBegin) {
  for (const bool withSeries : {false, true}) {
    TRecords r;
    r.Add(0x1002, Zeros(16)).Begin().Add(0x1044, Zeros(4));
    if (withSeries) AddSeries(r, 0);
    r.Add(0x1041, Zeros(18)).End();
    auto def = charttest::LoadDef(r.Get());
    auto added = std::make_unique<TChartSeriesRecord>(kChartSeriesRecordId, Zeros(12));
    // Taken before the move, since the unique_ptr is empty afterwards; the record itself stays at
    // the same address.
    TChartSeriesRecord* record = added.get();
    def->AddSeries(std::move(added));
    const TChartBaseRecordList& children = *def->ChartRecord()->Children();
    EXPECT_EQ(children.Get_Item(withSeries ? 3 : 1), record) << withSeries;
    EXPECT_EQ(def->Get_Cache().Series().Get_Count(), withSeries ? 2 : 1);
    EXPECT_EQ(def->Get_Cache().Series().Get_Item(def->Get_Cache().Series().Get_Count() - 1), record);
  }
}

TEST(ChartDef, WithoutAxisParentThereAreNoAxesAndNoLegend) {
  TRecords r;
  r.Add(0x1002, Zeros(16)).Begin();
  AddSeries(r, 0);
  r.End();
  auto def = charttest::LoadDef(r.Get());
  TChartReadContext context;
  EXPECT_TRUE(def->GetChartAxis(context).empty());
  EXPECT_EQ(def->GetChartLegend(context), nullptr);
  def->RemoveChartLegend();
  EXPECT_EQ(charttest::Save(def->Records()), r.Get());
}

TEST(ChartDef, AxesOfAGroupFollowTheirRecords) {
  // A scatter group: both axes have VALUERANGE. A group with only a value axis.
  TRecords r;
  r.Add(0x1002, Zeros(16)).Begin();
  // The first word of 0x1041 is the group's index; in 0x101D it is the kind of axis, 0 for
  // category and 1 for value.
  r.Add(0x1041, DefWords({0}, 18)).Begin();
  r.Add(0x101D, DefWords({0}, 18)).Begin().Add(0x101F, ValueRange(-5, 0x03)).End();
  r.Add(0x101D, DefWords({1}, 18)).Begin().Add(0x101F, ValueRange(2, 0x1F)).End();
  r.End();
  r.Add(0x1041, DefWords({1}, 18)).Begin();
  r.Add(0x101D, DefWords({1}, 18)).Begin().Add(0x101F, ValueRange(7, 0x01)).End();
  r.End();
  r.End();
  auto def = charttest::LoadDef(r.Get());
  TChartReadContext context;
  const auto groups = def->GetChartAxis(context);
  ASSERT_EQ(groups.size(), 2u);

  // The axis in the category place comes out as a TValueAxis because its record holds a
  // VALUERANGE.
  auto* scatterX = dynamic_cast<TValueAxis*>(&groups[0]->Get_CategoryAxis());
  ASSERT_NE(scatterX, nullptr);
  EXPECT_EQ(scatterX->Min, -5);
  EXPECT_EQ(scatterX->Options, 0x03);
  EXPECT_EQ(groups[0]->Get_ValueAxis().Min, 2);
  // No tick record was written, so these are the defaults: outside major ticks and opaque black
  // labels.
  ASSERT_NE(scatterX->TickOptions, nullptr);
  EXPECT_EQ(scatterX->TickOptions->MajorTickType, TTickType::Outside);
  EXPECT_EQ(scatterX->TickOptions->LabelColor, TUIColor::FromArgbConst(0xFF000000u));

  EXPECT_EQ(groups[1]->Get_Index(), 1);
  // The second group has no category axis record; the reader still supplies one, with default
  // options, so that callers find both axes.
  auto* defaultCategory = dynamic_cast<TCategoryAxis*>(&groups[1]->Get_CategoryAxis());
  ASSERT_NE(defaultCategory, nullptr);
  EXPECT_EQ(defaultCategory->Options, 0xEF);
  EXPECT_EQ(groups[1]->Get_ValueAxis().Min, 7);
}

// Two legends; the first has an open STARTBLOCK of kind 5, and an ENDBLOCK of endKind follows it.
Bytes TwoLegends(std::int32_t endKind) {
  TRecords r;
  r.Add(0x1002, Zeros(16)).Begin();
  r.Add(0x1041, Zeros(18)).Begin();
  r.Add(0x1014, Zeros(20)).Begin().Add(0x1017, Zeros(6));
  Bytes first = Zeros(20);
  // Byte 0 is the low byte of the horizontal position and byte 16 the legend type; the positions
  // 100 and 200 tell the two legends apart later.
  first[0] = 100;
  first[16] = 3;
  r.Add(0x1015, first).Begin().Add(0x0852, DefWords({0x852, 0, 5}, 12)).End();
  // Written after the legend's END, so this record is a sibling of the legend under 0x1014.
  // Deleting the legend and its children alone would leave it behind with nothing to close.
  r.Add(0x0853, DefWords({0x853, 0, endKind}, 12));
  Bytes second = Zeros(20);
  second[0] = 200;
  r.Add(0x1015, second);
  r.End().End().End();
  return r.Get();
}

// Kind 5 closes the block opened inside the legend and goes with it; kind 6 closes something else
// and must stay. In both cases the second legend remains and is the one read next.
TEST(ChartDef, RemovingTheLegendTakesTheEndBlockOfItsOpenBlockOnly) {
  struct TCase {
    std::int32_t EndKind;
    bool EndBlockStays;
  };
  for (const TCase c : {TCase{5, false}, TCase{6, true}}) {
    auto def = charttest::LoadDef(TwoLegends(c.EndKind));
    TChartReadContext context;
    auto legend = def->GetChartLegend(context);
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->Get_X(), 100);
    EXPECT_EQ(legend->Get_Placement(), TChartLegendPos::Right);
    def->RemoveChartLegend();
    auto* format = def->ChartRecord()->FindRec<TChartAxisParentRecord>()->FindRec<TChartChartFormatRecord>();
    EXPECT_EQ(format->FindRec<TEndBlockRecord>() != nullptr, c.EndBlockStays) << c.EndKind;
    EXPECT_EQ(format->FindAllRec<TChartLegendRecord>().size(), 1u);
    auto next = def->GetChartLegend(context);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Get_X(), 200);
  }
}

// Gives the adapter's error code, or -1 when the stream loads. Other exceptions pass through and
// fail the calling test.
std::int32_t LoadError(const Bytes& stream) {
  try {
    charttest::LoadDef(stream);
  } catch (const ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(ChartDef, BrokenBlocksAreRefused) {
  struct TCase {
    const char* What;
    Bytes Stream;
    std::int32_t Error;
  };
  TRecords plainBefore;
  plainBefore.Add(0x1002, Zeros(16)).Begin().Add(0x0800, Zeros(4)).Begin().End().End();
  TRecords endFirst;
  endFirst.Add(0x1002, Zeros(16)).End();
  TRecords cutShort;
  cutShort.Add(0x1002, Zeros(16)).Begin().Add(0x1044, Zeros(4)).Add(0x000A, {});
  TRecords deep;
  deep.Add(0x1002, Zeros(16));
  // One level more than the limit; the tree below stops exactly at it and closes each block, so
  // the pair fixes where the boundary lies.
  for (int i = 0; i < kChartMaxDepth + 1; ++i) deep.Begin().Add(0x1100, Zeros(2));
  TRecords deepest;
  deepest.Add(0x1002, Zeros(16));
  for (int i = 0; i < kChartMaxDepth; ++i) deepest.Begin().Add(0x1100, Zeros(2));
  for (int i = 0; i < kChartMaxDepth; ++i) deepest.End();
  const TCase cases[] = {{"BEGIN after a plain raw record", plainBefore.Get(), 66},
                         {"END without BEGIN", endFirst.Get(), 4},
                         {"EOF inside the block", cutShort.Get(), 66},
                         {"nesting past the limit", deep.Get(), 66},
                         {"nesting at the limit", deepest.Get(), -1}};
  for (const TCase& c : cases) EXPECT_EQ(LoadError(c.Stream), c.Error) << c.What;
}

TEST(ChartDef, ACloneHasItsOwnTreeAndCache) {
  TRecords r;
  r.Add(0x1002, Zeros(16)).Begin();
  AddSeries(r, 0);
  AddSeries(r, 1);
  r.End();
  auto def = charttest::LoadDef(r.Get());
  // The deletion comes after the cloning, so a record or cache entry shared between the two would
  // show up as a missing series in the copy.
  std::unique_ptr<TChartDef> copy = def->Clone(nullptr);
  def->DeleteSeries(0);
  EXPECT_EQ(copy->Get_Cache().Series().Get_Count(), 2);
  EXPECT_EQ(charttest::Save(copy->Records()), r.Get());
  // The chart record pointer has to lead into the copy's own list; one carried over would point
  // into the original's tree.
  EXPECT_EQ(copy->ChartRecord(), copy->Records().Get_Item(0));
}

TEST(ChartDef, AFontBasisMakesItsFontTheChartsOwn) {
  TXlsFile xls;
  xls.NewFile(1, TExcelFileFormat::v2003);
  TWorkbookGlobals& globals = xls.Workbook().Globals();
  TFontRecordList& fonts = globals.Get_Fonts();
  // Two fonts past the first four: binary indexes 5 and 6 (there is no font 4).
  TTbnFont red = TTbnFont::Create();
  red.Name = u"Red chart font";
  const std::int32_t first = xls.AddFont(red);
  red.Name = u"Other chart font";
  xls.AddFont(red);
  ASSERT_EQ(first, 5);
  // Indexes above 4 are one higher than the position in the list, because 4 is skipped: font 5 is
  // at position 4.
  const std::int32_t position = first - 1;
  for (const std::int32_t fontId : {first, 200}) {
    TRecords r;
    r.Add(0x1002, Zeros(16)).Begin().Add(0x1060, DefWords({0x0EA0, 0x09C4, 0x00C8, 0, fontId})).End();
    // Set anew for each round, as the first round's load clears it; the round with font 200 then
    // shows that an unknown index changes nothing here.
    fonts.GetFontRecord(position)->Reusable = true;
    auto def = charttest::LoadDef(r.Get(), &xls, &globals);
    auto* fbi = def->ChartRecord()->FindRec<TChartFBIRecord>();
    ASSERT_NE(fbi, nullptr) << fontId;
    EXPECT_EQ(fbi->Globals, &globals);
    // A font index outside the list is left alone.
    EXPECT_EQ(fonts.GetFontRecord(position)->Reusable, fontId != first) << fontId;
    EXPECT_EQ(charttest::Save(def->Records()), r.Get());
  }
}

}  // namespace
}  // namespace tabulon
