// The chart record tree: which class each identifier becomes, the children a BEGIN block gives,
// writing back, the caches of series and data links, and copies.
#include <gtest/gtest.h>

#include <string>
#include <typeindex>

#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_siindex_record.h"
#include "engine/charts/chart_text_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/packed_cell.h"
#include "engine/model/row_col_list.h"
#include "engine/xls/chart_cell_reader.h"
#include "engine/xls/record_id_table.h"
#include "tests/engine/charts/chart_test_support.h"

namespace tabulon {
namespace {

using charttest::Bytes;
using charttest::TRecords;
using charttest::Zeros;

// Feeds hand-built record bytes to the chart loader and checks the objects, the caches and the
// bytes written back. A table of identifiers and classes is held against both the loader's own
// table and the objects it builds. The tree tests mostly share one small chart: they load it,
// delete from it or copy it, then count the data links and series in the cache of the list that
// owns the tree. The last tests fill a record of cached cells directly and from a stream, outside
// any tree.
struct TIdClass {
  std::uint16_t Id;
  const char* Class;
  std::type_index Type;
};

// The identifiers of a chart substream and the class each one is built as.
const TIdClass kChartClasses[] = {
    {0x0852, "TStartBlockRecord", typeid(TStartBlockRecord)},
    {0x0853, "TEndBlockRecord", typeid(TEndBlockRecord)},
    {0x086B, "TChartDataLabExtContentsRecord", typeid(TChartDataLabExtContentsRecord)},
    {0x089D, "TCrtLayout12Record", typeid(TCrtLayout12Record)},
    {0x089E, "TCrtMlFrtRecord", typeid(TCrtMlFrtRecord)},
    {0x08A4, "TChartShapePropsStreamRecord", typeid(TChartShapePropsStreamRecord)},
    {0x08A7, "TCrtLayout12ARecord", typeid(TCrtLayout12ARecord)},
    {0x1002, "TChartChartRecord", typeid(TChartChartRecord)},
    {0x1003, "TChartSeriesRecord", typeid(TChartSeriesRecord)},
    {0x1006, "TChartDataFormatRecord", typeid(TChartDataFormatRecord)},
    {0x1007, "TChartLineFormatRecord", typeid(TChartLineFormatRecord)},
    {0x1009, "TChartMarkerFormatRecord", typeid(TChartMarkerFormatRecord)},
    {0x100A, "TChartAreaFormatRecord", typeid(TChartAreaFormatRecord)},
    {0x100B, "TChartPieFormatRecord", typeid(TChartPieFormatRecord)},
    {0x100C, "TChartAttachedLabelRecord", typeid(TChartAttachedLabelRecord)},
    {0x100D, "TChartSeriesTextRecord", typeid(TChartSeriesTextRecord)},
    {0x1014, "TChartChartFormatRecord", typeid(TChartChartFormatRecord)},
    {0x1015, "TChartLegendRecord", typeid(TChartLegendRecord)},
    {0x1017, "TChartBarRecord", typeid(TChartBarRecord)},
    {0x1018, "TChartLineRecord", typeid(TChartLineRecord)},
    {0x1019, "TChartPieRecord", typeid(TChartPieRecord)},
    {0x101A, "TChartAreaRecord", typeid(TChartAreaRecord)},
    {0x101B, "TChartScatterRecord", typeid(TChartScatterRecord)},
    {0x101C, "TChartChartLineRecord", typeid(TChartChartLineRecord)},
    {0x101D, "TChartAxisRecord", typeid(TChartAxisRecord)},
    {0x101E, "TChartTickRecord", typeid(TChartTickRecord)},
    {0x101F, "TChartValueRangeRecord", typeid(TChartValueRangeRecord)},
    {0x1020, "TChartCatSerRangeRecord", typeid(TChartCatSerRangeRecord)},
    {0x1021, "TChartAxisLineFormatRecord", typeid(TChartAxisLineFormatRecord)},
    {0x1024, "TChartDefaultTextRecord", typeid(TChartDefaultTextRecord)},
    {0x1025, "TChartTextRecord", typeid(TChartTextRecord)},
    {0x1026, "TChartFontXRecord", typeid(TChartFontXRecord)},
    {0x1027, "TChartObjectLinkRecord", typeid(TChartObjectLinkRecord)},
    {0x1032, "TChartFrameRecord", typeid(TChartFrameRecord)},
    {0x1033, "TBeginRecord", typeid(TBeginRecord)},
    {0x1034, "TEndRecord", typeid(TEndRecord)},
    {0x1035, "TChartPlotAreaRecord", typeid(TChartPlotAreaRecord)},
    {0x103D, "TChartDropBarRecord", typeid(TChartDropBarRecord)},
    {0x103E, "TChartRadarRecord", typeid(TChartRadarRecord)},
    {0x103F, "TChartSurfaceRecord", typeid(TChartSurfaceRecord)},
    {0x1041, "TChartAxisParentRecord", typeid(TChartAxisParentRecord)},
    {0x1043, "TChartLegendXnRecord", typeid(TChartLegendXnRecord)},
    {0x1044, "TChartShtPropsRecord", typeid(TChartShtPropsRecord)},
    {0x104A, "TChartSerParentRecord", typeid(TChartSerParentRecord)},
    {0x104E, "TChartIFmtRecord", typeid(TChartIFmtRecord)},
    {0x104F, "TChartPosRecord", typeid(TChartPosRecord)},
    {0x1050, "TChartALRunsRecord", typeid(TChartALRunsRecord)},
    {0x1051, "TChartAIRecord", typeid(TChartAIRecord)},
    {0x105B, "TChartSerAuxErrBarRecord", typeid(TChartSerAuxErrBarRecord)},
    {0x105D, "TChartSerFmtRecord", typeid(TChartSerFmtRecord)},
    {0x1062, "TChartAxcExtRecord", typeid(TChartAxcExtRecord)},
    {0x1064, "TChartPlotGrowthRecord", typeid(TChartPlotGrowthRecord)},
    {0x1066, "TChartGelFrameRecord", typeid(TChartGelFrameRecord)},
};

// Wraps the body in a record header and parses it without a workbook. ReadHeader has to come
// first, since LoadChartRecord builds the record from the header the loader currently holds.
std::unique_ptr<TBaseRecord> LoadOne(std::uint16_t id, const Bytes& body) {
  Bytes data = TRecords().Add(id, body).Get();
  TMemoryRecordStream stream(data);
  TXlsRecordLoader loader(stream, TRecordLoaderContext(), nullptr, nullptr, nullptr);
  loader.ReadHeader();
  return loader.LoadChartRecord(nullptr);
}

TEST(ChartRecordIds, TheTableNamesEveryChartClassAndTheLoaderBuildsIt) {
  // A copy, because the CHART row from the other table is appended to it below.
  std::vector<TXlsChartIdRow> rows(TXlsRecordIdTable::ChartRows().begin(),
                                   TXlsRecordIdTable::ChartRows().end());
  // CHART stands with the sheet's records: the sheet reader meets it first.
  for (const TXlsRecordIdRow& row : TXlsRecordIdTable::Rows())
    if (std::string(row.Name) == "CHART") rows.push_back({row.Ids[0], row.Name, row.How, row.Class});
  // Equal counts together with the lookup of each distinct identifier below make the match work
  // both ways: a row added to the loader's table without an entry here fails too.
  ASSERT_EQ(rows.size(), std::size(kChartClasses));
  for (const TIdClass& expected : kChartClasses) {
    auto row =
        std::find_if(rows.begin(), rows.end(), [&](const TXlsChartIdRow& r) { return r.Id == expected.Id; });
    ASSERT_NE(row, rows.end()) << std::hex << expected.Id;
    EXPECT_STREQ(row->Class, expected.Class);
    // Forty zero bytes serve as one body for all the classes, so each constructor has to accept a
    // zeroed body of that length.
    std::unique_ptr<TBaseRecord> record = LoadOne(expected.Id, Zeros(40));
    // typeid of the dereferenced pointer gives the dynamic type, so a class derived from the
    // expected one would not pass. The class name checked above is only text in the table; this
    // checks what the loader really builds.
    EXPECT_EQ(std::type_index(typeid(*record)), expected.Type) << expected.Class;
  }
}

TEST(ChartRecordIds, UnknownIdentifiersAreRawRecords) {
  // The two raw classes differ in use: TxChartBaseRecord can hold a BEGIN block, as the tree test
  // below shows, while a BEGIN after a TxBaseRecord is an error. 0x1000 shares its high byte with
  // 0x1070 and still becomes the plain kind.
  EXPECT_EQ(std::type_index(typeid(*LoadOne(0x1070, {1, 2}))), std::type_index(typeid(TxChartBaseRecord)));
  EXPECT_EQ(std::type_index(typeid(*LoadOne(0x1000, {1, 2}))), std::type_index(typeid(TxBaseRecord)));
  EXPECT_EQ(std::type_index(typeid(*LoadOne(0x0870, {1}))), std::type_index(typeid(TxBaseRecord)));
}

// CHART { unknown 0x1070 { FRAME } SERIES { BRAI } }.
Bytes SmallChart() {
  // Twelve records, counting each BEGIN and END. The series holds two 0x1051 records that differ
  // in their first byte, so swapping them would show in the written bytes.
  return TRecords()
      .Add(0x1002, Zeros(16))
      .Begin()
      .Add(0x1070, {9, 8, 7})
      .Begin()
      .Add(0x1032, {0, 0, 3, 0})
      .End()
      .Add(0x1003, Zeros(12))
      .Begin()
      .Add(0x1051, {1, 0, 0, 0, 0, 0, 0, 0})
      .Add(0x1051, {2, 0, 0, 0, 0, 0, 0, 0})
      .End()
      .End()
      .Get();
}

TEST(ChartRecordTree, AnUnknownChartRecordKeepsItsBlockAndWritesBackUnchanged) {
  const Bytes stream = SmallChart();
  std::int32_t count = 0;
  auto tree = charttest::LoadTree(stream, nullptr, &count);
  // The loader counts the records of all levels, BEGIN and END included, although the list itself
  // ends up with one item.
  EXPECT_EQ(count, 12);
  ASSERT_EQ(tree->Get_Count(), 1);
  auto* chart = dynamic_cast<TChartChartRecord*>(tree->Get_Item(0));
  ASSERT_NE(chart, nullptr);
  ASSERT_NE(chart->Children(), nullptr);
  // BEGIN, the unknown record, SERIES, END.
  ASSERT_EQ(chart->Children()->Get_Count(), 4);
  // BEGIN is kept as child 0, so the first real child stands at index 1.
  auto* unknown = dynamic_cast<TxChartBaseRecord*>(chart->Children()->Get_Item(1));
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->Id, 0x1070);
  ASSERT_NE(unknown->Children(), nullptr);
  EXPECT_NE(unknown->FindRec<TChartFrameRecord>(), nullptr);
  // BEGIN is at 0, FRAME at 1 and END at 2: the closing record is stored as a child as well.
  EXPECT_EQ(unknown->FindRecPos<TEndRecord>(), 2);
  EXPECT_EQ(charttest::Save(*tree), stream);
  // The size takes in headers and nested records: twelve headers of 4 bytes make 48, the bodies 16
  // + 3 + 4 + 12 + 8 + 8 make 51, together 99.
  EXPECT_EQ(tree->Get_TotalSize(), static_cast<std::int64_t>(stream.size()));
  // The links lie two blocks down, so records at that depth still register in the cache of the
  // top-level list.
  EXPECT_EQ(tree->GetCache()->Links().Get_Count(), 2);
  EXPECT_EQ(tree->GetCache()->Series().Get_Count(), 1);
}

TEST(ChartRecordTree, ABeginAfterAPlainRawRecordMakesTheChartInvalid) {
  // 0x0870 loads as a plain raw record, which has no place for children, so the BEGIN right after
  // it has no owner.
  const Bytes stream = TRecords().Add(0x1002, Zeros(16)).Begin().Add(0x0870, {1}).Begin().End().End().Get();
  try {
    charttest::LoadTree(stream);
    // By default FAIL records the failure and returns rather than throwing, so the catch below
    // sees nothing but the loader's own exception.
    FAIL() << "no error";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 66);
  }
}

TEST(ChartRecordTree, ARecordWithChildrenIsCopiedOnlyThroughTheTree) {
  auto tree = charttest::LoadTree(SmallChart());
  try {
    // Clone refuses a record that has children. The copy test below goes through CopyFrom and
    // CopyTo instead, and a childless record such as TChartSIIndexRecord does pass through Clone.
    TBaseRecord::Clone(tree->Get_Item(0), nullptr);
    FAIL() << "no error";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 0);
  }
}

TEST(ChartRecordTree, DeletingARecordTakesItsWholeSubtreeOutOfTheCaches) {
  auto tree = charttest::LoadTree(SmallChart());
  // The reference is taken before the deletions and read after them, so the checks follow one
  // cache as it shrinks.
  TChartCache& cache = *tree->GetCache();
  auto* chart = static_cast<TChartBaseRecord*>(tree->Get_Item(0));
  auto* series = chart->FindRec<TChartSeriesRecord>();
  ASSERT_NE(series, nullptr);
  // One data link alone.
  series->Children()->Delete(1);
  // Child 1 is the first link, since BEGIN is child 0. Links go from 2 to 1 while the series stays
  // registered.
  EXPECT_EQ(cache.Links().Get_Count(), 1);
  EXPECT_EQ(cache.Series().Get_Count(), 1);
  // The series with its remaining link.
  chart->Children()->Delete(chart->FindRecPos<TChartSeriesRecord>());
  EXPECT_EQ(cache.Links().Get_Count(), 0);
  EXPECT_EQ(cache.Series().Get_Count(), 0);
  // And a whole chart.
  auto again = charttest::LoadTree(SmallChart());
  // Deleting the single top-level item has to unregister records two blocks below it.
  again->Delete(0);
  EXPECT_EQ(again->GetCache()->Links().Get_Count(), 0);
  EXPECT_EQ(again->GetCache()->Series().Get_Count(), 0);
}

// Gives the number as two bytes, low byte first: 2 becomes 2, 0.
Bytes SerParent(std::uint16_t parent) {
  return {static_cast<std::uint8_t>(parent), static_cast<std::uint8_t>(parent >> 8)};
}

TEST(ChartRecordTree, PseudoSeriesMoveUnderTheirParentSeries) {
  // Series 0 and 1; series 2 an error bar of series 1 (SERPARENT 2); series 3 names parent 9,
  // past the series left.
  TRecords r;
  r.Add(0x1002, Zeros(16)).Begin();
  r.Add(0x1003, Zeros(12)).Begin().End();
  r.Add(0x1003, Zeros(12)).Begin().End();
  // The stored parent number counts from 1, so 2 means the series at index 1. This series leaves
  // the cache's list and turns up among the related ones of its parent.
  r.Add(0x1003, Zeros(12)).Begin().Add(0x104A, SerParent(2)).End();
  // 9 becomes index 8, which no series has, so this one stays in the list instead of being
  // dropped.
  r.Add(0x1003, Zeros(12)).Begin().Add(0x104A, SerParent(9)).End();
  r.End();
  auto tree = charttest::LoadTree(r.Get());
  TChartSeriesRecordCache& series = tree->GetCache()->Series();
  // Four series are read and one moves under its parent. The one with the unmatched parent slides
  // from index 3 to 2, which is where the next check finds it.
  ASSERT_EQ(series.Get_Count(), 3);
  EXPECT_EQ(series.Get_Item(2)->ParentSeries(), 8);
  ASSERT_EQ(series.Get_Item(1)->Related().size(), 1u);
  // ParentSeries answers from zero, so the stored 2 comes back as 1.
  EXPECT_EQ(series.Get_Item(1)->Related()[0]->ParentSeries(), 1);
  EXPECT_TRUE(series.Get_Item(0)->Related().empty());
  // Writing is not touched by the grouping.
  EXPECT_EQ(charttest::Save(*tree), r.Get());
}

TEST(ChartRecordTree, ACopyRegistersInItsOwnCache) {
  auto tree = charttest::LoadTree(SmallChart());
  TChartRecordList copy;
  copy.CopyFrom(tree.get(), nullptr);
  EXPECT_EQ(copy.GetCache()->Links().Get_Count(), 2);
  EXPECT_EQ(copy.GetCache()->Series().Get_Count(), 1);
  // Equal counts alone would also hold if the copy registered the source's records; different
  // pointers rule that out.
  EXPECT_NE(copy.GetCache()->Links().Get_Item(0), tree->GetCache()->Links().Get_Item(0));
  EXPECT_EQ(charttest::Save(copy), SmallChart());
  // Grouping starts afresh on the copy.
  EXPECT_TRUE(copy.GetCache()->Series().Get_Item(0)->Related().empty());
  // A record copied alone, outside any chart, registers nowhere and writes the same bytes.
  const auto* chart = static_cast<const TChartBaseRecord*>(tree->Get_Item(0));
  EXPECT_EQ(charttest::Save(*chart->CopyTo(nullptr, nullptr)), SmallChart());
}

TEST(ChartSIIndex, WritesItsKindThenTheCachedCells) {
  // The temporary bytes die at the end of this statement, so the record has to take its kind out
  // of them in the constructor; the next line reads it afterwards.
  const TChartSIIndexRecord read(std::span<const std::uint8_t>(Bytes{2, 0}));
  EXPECT_EQ(read.DataKind(), 2);
  TChartSIIndexRecord index(1);
  // Row 3, column 1: 2.5.
  Bytes number = {3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x40};
  // Column and row are passed as arguments beside the record: column 1 goes to the cell, row 3 to
  // the list.
  index.Cells().AddRecord(
      TCell::Create(1, 0, TNumberRecord::Create(TxBaseRecord(0x0203, number)), index.Cells().Get_Records()),
      3);
  // The index record alone takes six bytes, a header of four and the kind in two. The cells have
  // to follow it as records of their own.
  Bytes expected = TRecords().Add(0x1065, {1, 0}).Get();
  const Bytes saved = charttest::Save(index);
  // Stops the test before the fixed offsets below could read past the end of a stream without
  // cells.
  ASSERT_GT(saved.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved.begin()));
  // The cell as a NUMBER record at row 3, column 1.
  EXPECT_EQ(saved[6] | (saved[7] << 8), 0x0203);
  // The cell record starts at offset 6 and its header takes four bytes, which puts the row at 10
  // and the column at 12.
  EXPECT_EQ(saved[10], 3);
  EXPECT_EQ(saved[12], 1);
  // The total counts the cell records that follow as well as the index record.
  EXPECT_EQ(index.TotalSize(), static_cast<std::int32_t>(saved.size()));
  auto copy = TBaseRecord::Clone(&index, nullptr);
  EXPECT_EQ(charttest::Save(*copy), saved);
  // Deleting series 1 leaves the kind alone.
  index.DeleteSeries(1);
  // A series is a column of the cached cells. The one cell sat in column 1, so deleting series 1
  // leaves just the six bytes of the index record.
  EXPECT_EQ(charttest::Save(index), expected);
}

TEST(ChartSIIndex, ReadsTheCellsThatFollowItUpToAnotherRecord) {
  // Column 0 row 0 a number, column 0 row 1 a label, column 1 row 0 a blank; then a ROW record.
  const Bytes stream = TRecords()
                           .Add(0x0203, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x40})
                           .Add(0x0204, {1, 0, 0, 0, 0, 0, 2, 0, 0, 'N', 'W'})
                           .Add(0x0201, {0, 0, 1, 0, 0, 0})
                           .Add(0x0208, Zeros(16))
                           .Get();
  TMemoryRecordStream memory(stream);
  TXlsRecordLoader loader(memory, TRecordLoaderContext(), nullptr, nullptr, nullptr);
  // The cell reader starts from the header already loaded, so the first NUMBER header has to be
  // read before ReadCells.
  loader.ReadHeader();
  TChartSIIndexRecord index(2);
  TXlsChartCellReader reader(loader);
  index.ReadCells(reader);
  // Reading stops with the ROW header loaded and its body not yet consumed, so a caller can go on
  // from that record.
  EXPECT_EQ(loader.Get_RecordHeader().Id, 0x0208);
  ASSERT_EQ(index.Cells().Get_Count(), 2);
  // The cells are grouped by row: row 0 holds the number and the blank, which makes 2, and row 1
  // holds the label, which makes 1.
  EXPECT_EQ(index.Cells().CopiedRow(0), 2);
  EXPECT_EQ(index.Cells().CopiedRow(1), 1);
  // Series 0 goes: the blank of column 1 becomes column 0.
  index.DeleteSeries(0);
  // The number and the label go with column 0, so row 0 keeps just the blank.
  EXPECT_EQ(index.Cells().CopiedRow(0), 1);
  // Later columns move down by one, which keeps the column numbers in step with the series left
  // after a deletion.
  EXPECT_EQ(index.Cells().Get_Item(0).Get_Item(0).Get_Col(), 0);
}

}  // namespace
}  // namespace tabulon
