// Chart sections: a chart substream read through the binary reader into a chart section, the
// records a chart must have, writing back, and the series data.
#include <gtest/gtest.h>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/tbn_chart.h"
#include "engine/model/page_setup.h"
#include "engine/model/row_col_list.h"
#include "engine/model/workbook.h"
#include "engine/records/mem_ole2.h"
#include "engine/records/stream_records.h"
#include "tests/engine/charts/chart_test_support.h"

namespace tabulon {
namespace {

using charttest::Bytes;
using charttest::TRecords;
using charttest::Zeros;

// Reads chart substreams into a chart section, writes them back and checks the records a chart
// must have and its cached series values. ChartSubstream builds the input, LoadChartSection turns
// it into a TTbnChart, SectionBytes saves a section, and Ids reduces the saved bytes to record
// identifiers where only their order matters. A section cannot be saved without its BOF and EOF,
// so a chart made from nothing goes through EnsureRequiredRecords first.
const Bytes kChartBof = {0x00, 0x06, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Also checks that TotalSize announces exactly the number of bytes written, so every test saving
// through here covers the size calculation as well.
Bytes SectionBytes(TTbnChart& chart, TExcelFile* xls) {
  MemOle2 out;
  TSaveData save;
  save.ExcelFile = xls;
  chart.SaveToStream(out, save);
  EXPECT_EQ(chart.TotalSize(save), static_cast<std::int64_t>(out.GetBytes().size()));
  return out.GetBytes();
}

// The identifiers of a stream's records, in order.
std::vector<std::uint16_t> Ids(const Bytes& stream) {
  std::vector<std::uint16_t> ids;
  // Each record has a header of four bytes, identifier then body length, both low byte first. A
  // header 01 10 02 00 gives identifier 0x1001 and a step of 4 + 2 = 6. The loop stops when fewer
  // than four bytes are left.
  for (std::size_t p = 0; p + 4 <= stream.size(); p += 4 + (stream[p + 2] | stream[p + 3] << 8))
    ids.push_back(static_cast<std::uint16_t>(stream[p] | stream[p + 1] << 8));
  return ids;
}

// Declared first in each test, so that the workbook outlives the charts built on its globals.
struct TChartBook {
  TChartBook() { Xls.NewFile(1, TExcelFileFormat::v2003); }
  TWorkbookGlobals* Globals() { return &Xls.Workbook().Globals(); }
  TXlsFile Xls;
};

TEST(TbnChart, MissingSeriesKindsAreAddedAfterThoseRead) {
  struct TCase {
    std::vector<std::int32_t> Read;
    std::vector<std::int32_t> After;
  };
  // With {2, 3} the missing 1 goes to the end and not into numeric order. Three records of kind 2
  // are left as they are, while a lone 7 stays and does not stand in for 1, 2 or 3.
  const TCase cases[] = {{{}, {1, 2, 3}}, {{2, 3}, {2, 3, 1}}, {{2, 2, 2}, {2, 2, 2}}, {{7}, {7, 1, 2, 3}}};
  for (const TCase& c : cases) {
    TSeriesData data(TXlsCellRange::Null());
    for (std::int32_t kind : c.Read) data.Add(std::make_unique<TChartSIIndexRecord>(kind));
    data.EnsureRequiredRecords();
    std::vector<std::int32_t> kinds;
    for (std::int32_t i = 0; i < data.Get_Count(); ++i) kinds.push_back(data.Get_Item(i).DataKind());
    EXPECT_EQ(kinds, c.After);
    // The data starts from a null range; the call has to turn it into the single cell at row 0,
    // column 0.
    EXPECT_EQ(data.DataRange.Top, 0);
    EXPECT_EQ(data.DataRange.Bottom, 0);
    EXPECT_EQ(data.DataRange.Right, 0);
  }
}

TEST(TbnChart, ANewChartWritesPrintSizeThreeUnlessItHasOne) {
  TChartBook book;
  // -1 means that no print size is set and is replaced by 3; a size already there, 1 here, is
  // kept.
  for (const std::int32_t printSize : {-1, 1}) {
    TTbnChart chart(book.Globals(), NewSheetGuid());
    chart.PageSetup->PrintSize = printSize;
    // Supplies the BOF and EOF without which SaveToStream throws.
    chart.EnsureRequiredRecords();
    EXPECT_EQ(chart.PageSetup->PrintSize, printSize == -1 ? 3 : 1);
    const Bytes saved = SectionBytes(chart, &book.Xls);
    const std::vector<std::uint16_t> ids = Ids(saved);
    // A DIMENSIONS of one cell and the three SIINDEX kinds follow UNITS.
    const auto units = std::find(ids.begin(), ids.end(), 0x1001);
    ASSERT_NE(units, ids.end());
    EXPECT_EQ(std::vector<std::uint16_t>(units + 1, units + 5),
              (std::vector<std::uint16_t>{0x0200, 0x1065, 0x1065, 0x1065}));
    // 0x0033 is PRINTSIZE, which is written for the default and for the size set by hand.
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x0033), ids.end());
  }
}

// A chart sheet's substream: FBI before the chart block, a one-series chart, cached values of two
// series in SIINDEX 1 and a CONTINUE behind the EOF.
Bytes ChartSubstream(bool continueAfterEof) {
  TRecords r;
  r.Add(0x0809, kChartBof);
  r.Add(0x0014, {}).Add(0x0015, {}).Add(0x0083, {0, 0}).Add(0x0084, {0, 0});
  r.Add(0x00A1, Zeros(34));
  r.Add(0x0033, {3, 0});
  r.Add(0x1060, {0xa0, 0x0e, 0xc4, 0x09, 0xc8, 0, 0, 0, 5, 0});
  r.Add(0x1001, {0, 0});
  r.Add(0x1002, Zeros(16)).Begin().Add(0x1003, Zeros(12)).Begin().End().End();
  r.Add(0x0200, {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0});
  // Values of series 0 (column 0) and series 1 (column 1), row 0.
  r.Add(0x1065, {1, 0});
  r.Add(0x0203, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x40});
  r.Add(0x0203, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x40});
  r.Add(0x1065, {2, 0});
  r.Add(0x1065, {3, 0});
  r.Add(0x023E, {0xa0, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0});
  r.Add(0x000A, {});
  // The piece comes after the EOF record, so a reader that stops at the EOF would not see it.
  if (continueAfterEof) r.Add(0x003C, {1, 2, 3});
  return r.Get();
}

TEST(TbnChart, AChartSubstreamReadsIntoTheSectionAndWritesBack) {
  TChartBook book;
  const Bytes stream = ChartSubstream(false);
  auto chart = charttest::LoadChartSection(stream, &book.Xls, book.Globals());
  EXPECT_EQ(chart->FontBases.Get_Count(), 1);
  EXPECT_EQ(chart->Def().Get_Cache().Series().Get_Count(), 1);
  EXPECT_EQ(chart->SeriesData->Get_Count(), 3);
  // DIMENSIONS gives its ends as one past the last row and column, here 2 and 2, so the inclusive
  // range ends at 1 and 1.
  EXPECT_EQ(chart->SeriesData->DataRange.Bottom, 1);
  EXPECT_EQ(chart->SeriesData->DataRange.Right, 1);
  Bytes saved = SectionBytes(*chart, &book.Xls);
  // The BOF names this writer.
  ASSERT_EQ(saved.size(), stream.size());
  // Takes bytes 8 to 17, which lie inside the BOF, from the input so that they do not count in the
  // comparison. All other bytes must match; the sizes are asserted first because the copy needs
  // them.
  std::copy(stream.begin() + 8, stream.begin() + 18, saved.begin() + 8);
  EXPECT_EQ(saved, stream);
}

TEST(TbnChart, ContinuationPiecesBehindTheEofAreNotWritten) {
  TChartBook book;
  auto chart = charttest::LoadChartSection(ChartSubstream(true), &book.Xls, book.Globals());
  // The piece is kept apart from the EOF record; left on its Continue, it would be written along
  // with it.
  ASSERT_NE(chart->DetachedEofContinue, nullptr);
  EXPECT_EQ(chart->Get_EOF()->Continue, nullptr);
  const Bytes saved = SectionBytes(*chart, &book.Xls);
  EXPECT_EQ(Ids(saved).back(), 0x000A);
  // The same length as the substream built without the trailing piece, so nothing else was lost or
  // added.
  EXPECT_EQ(saved.size(), ChartSubstream(false).size());
}

TEST(TbnChart, DeletingTheFirstSeriesTakesItsCachedValues) {
  TChartBook book;
  auto chart = charttest::LoadChartSection(ChartSubstream(false), &book.Xls, book.Globals());
  // Item 0 is the SIINDEX of kind 1, the values. The reference is used again after the deletion,
  // which changes this list in place.
  TChartCellList& values = chart->SeriesData->Get_Item(0).Cells();
  ASSERT_EQ(values.Get_Item(0).Count(), 2);
  // Series are numbered from 1 here, while their cached values sit in columns counted from 0. The
  // chart block has a single series, but the cache has two columns, which shows what happens to
  // the one behind.
  chart->DeleteSeries(1);
  EXPECT_EQ(chart->Def().Get_Cache().Series().Get_Count(), 0);
  ASSERT_EQ(values.Get_Item(0).Count(), 1);
  // The second series' value moved to the first column.
  EXPECT_EQ(values.Get_Item(0).Get_Item(0).Get_Col(), 0);
}

TEST(TbnChart, AChartWithoutBofOrEofIsNotWritten) {
  TChartBook book;
  // EnsureRequiredRecords is left out on purpose, so the section has neither BOF nor EOF.
  TTbnChart chart(book.Globals(), NewSheetGuid());
  MemOle2 out;
  TSaveData save;
  try {
    chart.SaveToStream(out, save);
    // FAIL returns from the test and throws nothing, so the handler below cannot hide it.
    FAIL() << "written";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 29);
  }
}

}  // namespace
}  // namespace tabulon
