// Charts embedded in worksheets of binary files read into the chart model.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_options.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xls_chart.h"
#include "engine/core/client_anchor.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_streams.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_properties.h"
#include "engine/storage/ole2_file.h"
#include "engine/xls/xls_embedded_chart.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace {

using namespace tabulon;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The charts embedded in the active sheet, in object id order; null for one kept as read.
std::vector<TTbnChart*> EmbeddedCharts(TXlsFile& xls) {
  std::vector<TTbnChart*> out;
  // The active sheet counts from 1 and the sheet list from 0, hence the -1.
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(xls.Get_ActiveSheet() - 1);
  // A sheet without a drawing has no objects to look through and gives an empty list.
  if (sheet.ObjectDrawing == nullptr) return out;
  // Probing ids 1 to 99 in turn gives the id order; an id that no object uses yields null data and
  // is passed over.
  for (std::int32_t id = 1; id < 100; ++id) {
    TEscherClientDataRecord* data = sheet.ObjectDrawing->FindObjId(id);
    auto* obj = data == nullptr ? nullptr : dynamic_cast<TMsObj*>(data->ClientData());
    // Objects without a chart add no entry, so a position in the result is not an object id.
    if (obj == nullptr || obj->Chart() == nullptr) continue;
    auto* chart = dynamic_cast<TXlsEmbeddedChart*>(obj->Chart());
    // A chart of some other class still adds an entry, a null one, so callers can tell it from a
    // chart that is absent.
    out.push_back(chart == nullptr ? nullptr : chart->Chart());
  }
  return out;
}

// Flattens the data formulas of all series into one list, chart by chart in the order of
// EmbeddedCharts. A null chart adds the word "kept", which makes a comparison with expected
// formulas fail instead of dereferencing null.
std::vector<std::string> SeriesData(TXlsFile& xls) {
  std::vector<std::string> out;
  for (TTbnChart* chart : EmbeddedCharts(xls)) {
    if (chart == nullptr) {
      out.push_back("kept");
      continue;
    }
    TXlsChart api(&xls, chart);
    for (std::int32_t s = 1; s <= api.Get_SeriesCount(); ++s)
      out.push_back(rtl::Utf16ToUtf8(api.GetSeries(s)->Get_DataDefinition()));
  }
  return out;
}

// Saves to memory in the binary format, so the tests can reopen or parse the result without
// touching the disk.
Bytes SaveXls(TXlsFile& xls) {
  rtl::TMemoryStream out;
  xls.Save(out, TFileFormats::Xls);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The records of each chart substream inside a worksheet's substream, id and body, but those the
// model writes as its own.
std::vector<std::vector<std::pair<std::uint16_t, Bytes>>> ChartSubstreams(const Bytes& file) {
  auto source = TMemoryStream_Create(file);
  TOle2File ole(*source);
  ole.SelectStream(u"Workbook");
  Bytes data(static_cast<std::size_t>(ole.Get_Length()));
  if (!data.empty()) ole.Read(data.data(), static_cast<std::int32_t>(data.size()));
  std::vector<std::vector<std::pair<std::uint16_t, Bytes>>> out;
  // depth counts the substreams open at this point; chartDepth is the depth of the chart being
  // collected, or 0 outside one.
  std::int32_t depth = 0, chartDepth = 0;
  // Each record starts with four bytes, a little-endian id and a little-endian body length: 09 08
  // 10 00 is id 0x0809 with 16 bytes of body. Fewer than four bytes left end the walk.
  for (std::size_t pos = 0; pos + 4 <= data.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
    const std::size_t len = static_cast<std::size_t>(data[pos + 2] | (data[pos + 3] << 8));
    // The end is clamped to the stream, so a length that runs past it gives a shorter body rather
    // than a read out of bounds.
    const Bytes body(data.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                     data.begin() + static_cast<std::ptrdiff_t>(std::min(pos + 4 + len, data.size())));
    pos += 4 + len;
    if (id == 0x0809) {
      ++depth;
      // A chart BOF inside a worksheet's substream opens an embedded chart.
      if (depth == 2 && body.size() >= 4 && (body[2] | (body[3] << 8)) == 0x20) {
        // The globals and each sheet open at depth 1 and close back to 0, so a chart inside a
        // worksheet is at depth 2. A chart sheet's own BOF is at depth 1 and is not collected.
        chartDepth = depth;
        out.emplace_back();
      }
    }
    // The writer names itself in the BOF and writes the header and footer settings from the model:
    // reserved flags zeroed, a record of default settings left out; both as for every sheet.
    if (chartDepth > 0 && id != 0x0809 && id != 0x089C) out.back().emplace_back(id, body);
    // The EOF was already added to the chart's list above, so a complete list ends with it. The
    // depth is compared before it is lowered, because the EOF belongs to the substream that is
    // still open.
    if (id == 0x000A) {
      if (depth == chartDepth) chartDepth = 0;
      --depth;
    }
  }
  return out;
}

// Binary mode keeps the bytes from newline translation. A file that cannot be opened gives an
// empty result.
Bytes ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names of the objects inside each chart of the active sheet.
std::vector<std::vector<std::u16string>> ChartObjectNames(TXlsFile& xls) {
  // One inner list per chart, in the order of EmbeddedCharts; a chart without objects keeps its
  // place with an empty list, so two sheets compare chart by chart.
  std::vector<std::vector<std::u16string>> out;
  for (TTbnChart* chart : EmbeddedCharts(xls)) {
    TXlsChart api(&xls, chart);
    std::vector<std::u16string> names;
    for (std::int32_t i = 1; i <= api.Get_ObjectCount(); ++i)
      names.push_back(api.GetObjectProperties(i, u"")->ShapeName());
    out.push_back(std::move(names));
  }
  return out;
}

TEST(XlsEmbeddedChart, ChartsOfOtherProgramsAreModelledAndWrittenBackRecordForRecord) {
  struct TCase {
    const char* File;
    std::int32_t Charts;
  };
  for (const TCase& c :
       {TCase{"SimpleChart.xls", 1}, TCase{"WithTwoCharts.xls", 2}, TCase{"45538_classic_Header.xls", 2}}) {
    SCOPED_TRACE(c.File);
    const fs::path file = xlstest::kFolder / c.File;
    // The skip leaves the whole test, not just this round of the loop.
    if (!fs::exists(file)) GTEST_SKIP() << "no shared workbooks";
    const Bytes original = ReadFile(file);
    TXlsFile xls;
    auto in = TMemoryStream_Create(original);
    xls.Open(*in);
    std::int32_t modelled = 0;
    for (std::int32_t sheet = 1; sheet <= xls.Get_SheetCount(); ++sheet) {
      // EmbeddedCharts looks only at the active sheet, so each sheet is made active in turn.
      xls.Set_ActiveSheet(sheet);
      for (TTbnChart* chart : EmbeddedCharts(xls)) {
        // Null marks a chart that was not modelled; the assert stops before the next line would
        // dereference it.
        ASSERT_NE(chart, nullptr);
        EXPECT_TRUE(chart->Embedded);
        ++modelled;
      }
    }
    EXPECT_EQ(modelled, c.Charts);
    const auto before = ChartSubstreams(original);
    // Checking the count in the original first means the comparison below cannot pass on two empty
    // lists.
    ASSERT_EQ(static_cast<std::int32_t>(before.size()), c.Charts);
    // Equality covers the number of charts, the order of their records, and each record's id and
    // body.
    EXPECT_EQ(ChartSubstreams(SaveXls(xls)), before);
  }
}

TEST(XlsEmbeddedChart, SeriesFollowRowsInsertedAboveTheirDataAndKeepThemInTheFile) {
  const fs::path file = xlstest::kFolder / "SimpleChart.xls";
  if (!fs::exists(file)) GTEST_SKIP() << "no shared workbooks";
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(file.string()));
  EXPECT_EQ(SeriesData(xls), std::vector<std::string>{"=Sheet1!$B$1:$B$25"});
  // Rows 1 to 2 are inserted once at row 1, pushing the data down by two: B1:B25 becomes B3:B27.
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 16384), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
  EXPECT_EQ(SeriesData(xls), std::vector<std::string>{"=Sheet1!$B$3:$B$27"});

  // A second workbook reads the saved bytes, which shows that the shifted reference reached the
  // file and not only the model.
  TXlsFile back;
  auto in = TMemoryStream_Create(SaveXls(xls));
  back.Open(*in);
  EXPECT_EQ(SeriesData(back), std::vector<std::string>{"=Sheet1!$B$3:$B$27"});
}

TEST(XlsEmbeddedChart, ASheetCopyCopiesItsChartsWhichThenReferToTheCopy) {
  const fs::path file = xlstest::kFolder / "SimpleChart.xls";
  if (!fs::exists(file)) GTEST_SKIP() << "no shared workbooks";
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(file.string()));
  // One copy of sheet 1 goes in at position 2, so the source stays sheet 1 and the copy is sheet
  // 2.
  xls.InsertAndCopySheets(1, 2, 1);
  xls.Set_ActiveSheet(2);
  // The copy's name is asked for rather than assumed, and the expected formulas are built from it.
  const std::string copy = rtl::Utf16ToUtf8(xls.GetSheetName(2));
  EXPECT_EQ(SeriesData(xls), std::vector<std::string>{"=" + copy + "!$B$1:$B$25"});
  // The source must still refer to itself; a copy that shared its chart would show the new name
  // here too.
  xls.Set_ActiveSheet(1);
  EXPECT_EQ(SeriesData(xls), std::vector<std::string>{"=Sheet1!$B$1:$B$25"});

  TXlsFile back;
  auto in = TMemoryStream_Create(SaveXls(xls));
  back.Open(*in);
  back.Set_ActiveSheet(2);
  EXPECT_EQ(SeriesData(back), std::vector<std::string>{"=" + copy + "!$B$1:$B$25"});
}

TEST(XlsEmbeddedChart, ACopyOfASheetCopiesTheShapesInsideItsCharts) {
  // These shapes were kept as read, and a copy that could not give them drawing ids of their own
  // was refused; they are objects of each chart's drawing now.
  const fs::path file = xlstest::kFolder / "WithTwoCharts.xls";
  if (!fs::exists(file)) GTEST_SKIP() << "no shared workbooks";
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(file.string()));
  std::int32_t withCharts = 0;
  // Stops at the first sheet that has a chart; withCharts stays 0 if there is none, which the
  // assert below catches.
  for (std::int32_t s = 1; s <= xls.Get_SheetCount() && withCharts == 0; ++s) {
    xls.Set_ActiveSheet(s);
    if (!EmbeddedCharts(xls).empty()) withCharts = s;
  }
  ASSERT_GT(withCharts, 0);
  // Taken while the source sheet is still active, since the names are read from the active sheet.
  const auto before = ChartObjectNames(xls);
  const std::int32_t sheets = xls.Get_SheetCount();
  xls.InsertAndCopySheets(withCharts, withCharts + 1, 1);
  ASSERT_EQ(xls.Get_SheetCount(), sheets + 1);
  xls.Set_ActiveSheet(withCharts + 1);
  EXPECT_EQ(ChartObjectNames(xls), before);

  TXlsFile back;
  auto in = TMemoryStream_Create(SaveXls(xls));
  back.Open(*in);
  // Source and copy are both checked after the reload, as the copied shapes must not displace the
  // original ones in the file.
  for (const std::int32_t s : {withCharts, withCharts + 1}) {
    back.Set_ActiveSheet(s);
    EXPECT_EQ(ChartObjectNames(back), before) << s;
  }
}

TEST(XlsEmbeddedChart, TheWorkbookObjectHandsOutTheChartOfAnObjectOrOfAChartSheet) {
  const fs::path file = xlstest::kFolder / "SimpleChart.xls";
  if (!fs::exists(file)) GTEST_SKIP() << "no shared workbooks";
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(file.string()));
  xls.Set_ActiveSheet(1);
  // With exactly one object, index 1 is the only valid one, which makes 2 and 0 below the nearest
  // indexes outside the range.
  ASSERT_EQ(xls.Get_ObjectCount(), 1);
  const std::shared_ptr<TXlsChart> chart = xls.GetChart(1, u"");
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(rtl::Utf16ToUtf8(chart->GetSeries(1)->Get_DataDefinition()), "=Sheet1!$B$1:$B$25");
  EXPECT_THROW(xls.GetChart(2, u""), ETabulonException);
  EXPECT_THROW(xls.GetChart(0, u""), ETabulonException);

  // A chart sheet answers with an empty path whatever the index.
  const fs::path sheetFile = xlstest::kFolder / "WithChartSheet.xlsx";
  // Returns instead of skipping, because the worksheet half of the test has already run.
  if (!fs::exists(sheetFile)) return;
  TXlsFile book;
  book.Open(rtl::Utf8ToUtf16(sheetFile.string()));
  std::int32_t chartSheets = 0;
  for (std::int32_t s = 1; s <= book.Get_SheetCount(); ++s) {
    if (book.Workbook().Sheets().Get_Item(s - 1)->Get_SheetType() != kChartSheetKind) continue;
    book.Set_ActiveSheet(s);
    // Index 0, refused on the worksheet above, is accepted here.
    EXPECT_NE(book.GetChart(0, u""), nullptr) << s;
    ++chartSheets;
  }
  // Guards against a workbook in which the loop found no chart sheet and so checked nothing.
  EXPECT_GT(chartSheets, 0);
}

TEST(XlsEmbeddedChart, TheDrawingsOfChartsAreReadIntoTheDrawingModel) {
  // They were kept as read, where nothing could reach, copy or renumber them.
  const fs::path file = xlstest::kFolder / "WithTwoCharts.xls";
  if (!fs::exists(file)) GTEST_SKIP() << "no shared workbooks";
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(file.string()));
  std::int32_t charts = 0, drawings = 0;
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) {
    xls.Set_ActiveSheet(s);
    for (TTbnChart* chart : EmbeddedCharts(xls)) {
      ASSERT_NE(chart, nullptr);
      ++charts;
      // The shapes read from the file belong to ObjectDrawing; the chart's other drawing, Drawing,
      // must stay empty.
      EXPECT_EQ(chart->Drawing.Get_Count(), 0);
      ASSERT_NE(chart->ObjectDrawing, nullptr);
      // A root is counted but not required of each chart; the test asks only that at least one has
      // it.
      if (chart->ObjectDrawing->HasRoot()) ++drawings;
    }
  }
  EXPECT_EQ(charts, 2);
  EXPECT_GT(drawings, 0);
}

// Builds a rectangle that the test can recognise by name and anchor after a reload. Its rows 1000
// to 2000 of 4000 span a quarter to half of the chart's height, and its columns 500 to 3500 an
// eighth to seven eighths of its width.
std::shared_ptr<IShapeProperties> ChartNote(const std::u16string& name) {
  std::shared_ptr<IShapeProperties> shape = TShapeProperties_Create();
  shape->SetShapeType(static_cast<TShapeType>(1));
  shape->SetObjectType(TObjectType::Rectangle);
  shape->SetShapeOptions(TShapeOptionList_Create());
  shape->SetShapeName(name);
  // Rows and columns of a chart count 4000 units across the chart area.
  shape->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1000, 0, 500, 0, 2000, 0, 3500, 0));
  return shape;
}

TEST(XlsEmbeddedChart, AShapeAddedToAChartOfRecordsIsWrittenInsideItsSubstream) {
  // It went to a drawing the chart's substream never wrote: lost on save.
  const fs::path file = xlstest::kFolder / "SimpleChart.xls";
  if (!fs::exists(file)) GTEST_SKIP() << "no shared workbooks";
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(file.string()));
  xls.Set_ActiveSheet(1);
  const std::shared_ptr<TXlsChart> chart = xls.GetChart(1, u"");
  ASSERT_NE(chart, nullptr);
  // Starting from no objects, the two shapes added below get indexes 1 and 2.
  ASSERT_EQ(chart->Get_ObjectCount(), 0);
  chart->AddAutoShape(ChartNote(u"Note"));
  chart->AddAutoShape(ChartNote(u"Gone"));
  ASSERT_EQ(chart->Get_ObjectCount(), 2);
  // Removes "Gone" and leaves "Note" as object 1, so index 2 is out of range for the second call.
  chart->DeleteObject(2);
  EXPECT_THROW(chart->DeleteObject(2), ETabulonException);
  // The worksheet's own objects are not the chart's.
  EXPECT_EQ(xls.Get_ObjectCount(), 1);

  TXlsFile back;
  auto in = TMemoryStream_Create(SaveXls(xls));
  back.Open(*in);
  back.Set_ActiveSheet(1);
  const std::shared_ptr<TXlsChart> read = back.GetChart(1, u"");
  ASSERT_NE(read, nullptr);
  // One object back shows both that the added shape was saved and that the deleted one was not.
  ASSERT_EQ(read->Get_ObjectCount(), 1);
  const std::shared_ptr<IShapeProperties> note = read->GetObjectProperties(1, u"");
  EXPECT_EQ(note->ShapeName(), u"Note");
  // The anchor must return in the same units, with no rounding on the way through the file.
  EXPECT_EQ(note->Anchor().Row1, 1000);
  EXPECT_EQ(note->Anchor().Col1, 500);
  EXPECT_EQ(note->Anchor().Row2, 2000);
  EXPECT_EQ(note->Anchor().Col2, 3500);
  // The shape must not turn up among the worksheet's objects either, where the chart is still the
  // only one.
  EXPECT_EQ(back.Get_ObjectCount(), 1);
}

}  // namespace
