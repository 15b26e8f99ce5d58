// The charts of workbooks other programs wrote: each one read into a record tree writes back the
// bytes it was read from, and its data links evaluate against the workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/api/engine_install.h"
#include "engine/api/xls_file.h"
#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_options.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_shape_props.h"
#include "engine/shapes/object_properties.h"
#include "engine/storage/ole2_file.h"
#include "engine/xlsx/xlsx_chart_shape_props.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/charts/chart_test_support.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using charttest::Bytes;

fs::path Workbooks() { return fs::path(MORVANE_SHARED_TESTDATA) / "workbooks"; }

Bytes WorkbookStream(const fs::path& file) {
  rtl::TFileStream stream(rtl::Utf8ToUtf16(file.string()), rtl::TFileMode::OpenRead);
  TOle2File ole(stream, true);
  if (ole.NotOle2() || !ole.SelectStream(u"Workbook", true)) return {};
  Bytes bytes(static_cast<std::size_t>(ole.Get_Length()));
  ole.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

struct TRecordAt {
  std::uint16_t Id;
  std::size_t Offset;
};

std::vector<TRecordAt> Records(const Bytes& stream) {
  std::vector<TRecordAt> records;
  for (std::size_t pos = 0; pos + 4 <= stream.size();) {
    records.push_back({static_cast<std::uint16_t>(stream[pos] | (stream[pos + 1] << 8)), pos});
    pos += 4 + (stream[pos + 2] | (stream[pos + 3] << 8));
  }
  return records;
}

// The records of the substream around record i (its BOF to the matching EOF), and of the chart
// block that starts at i (CHART to its END).
std::pair<std::int32_t, std::int32_t> Counts(const std::vector<TRecordAt>& records, std::size_t i) {
  std::size_t bof = i;
  while (records[bof].Id != 0x0809) --bof;
  std::int32_t substream = 0;
  for (std::size_t k = bof, depth = 0;; ++k) {
    ++substream;
    if (records[k].Id == 0x0809) ++depth;
    if (records[k].Id == 0x000A && --depth == 0) break;
  }
  std::int32_t block = 1;
  for (std::size_t k = i + 1, depth = 0;; ++k) {
    ++block;
    if (records[k].Id == 0x1033) ++depth;
    if (records[k].Id == 0x1034 && --depth == 0) break;
  }
  return {substream, block};
}

// Where each CHART record starts in the stream.
std::vector<std::size_t> ChartOffsets(const Bytes& stream) {
  std::vector<std::size_t> offsets;
  for (std::size_t pos = 0; pos + 4 <= stream.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(stream[pos] | (stream[pos + 1] << 8));
    const std::size_t size = stream[pos + 2] | (stream[pos + 3] << 8);
    if (id == 0x1002) offsets.push_back(pos);
    pos += 4 + size;
  }
  return offsets;
}

struct TChartFile {
  const char* Name;
  // The records of each chart's substream, BOF to EOF.
  std::vector<std::int32_t> Records;
  // Of all its charts: SHAPEPROPSSTREAM records, those holding XML, GELFRAME records.
  std::int32_t ShapeStreams;
  std::int32_t WithXml;
  std::int32_t GelFrames;
};

const TChartFile kChartFiles[] = {
    {"SimpleChart.xls", {91}, 0, 0, 0},
    {"WithTwoCharts.xls", {197, 197}, 18, 0, 4},
    {"45538_classic_Header.xls", {305, 281}, 17, 17, 0},
};

struct TDrawingPropsSeen {
  std::int32_t ShapeStreams = 0;
  std::int32_t WithXml = 0;
  std::int32_t GelFrames = 0;
  // The lines the XML states, as a series line refined by them reads: weight and colour.
  std::vector<std::pair<double, std::uint32_t>> Lines;
};

// Reads the drawing properties of every SHAPEPROPSSTREAM and GELFRAME in the tree with the
// installed readers; each one must give properties with a fill.
void ReadDrawingProps(const TChartBaseRecordList& list, TDrawingPropsSeen& seen) {
  for (std::int32_t i = 0; i < list.Get_Count(); ++i) {
    TBaseRecord* r = list.Get_Item(i);
    if (auto* stream = dynamic_cast<TChartShapePropsStreamRecord*>(r)) {
      ++seen.ShapeStreams;
      if (!stream->XmlBytes().empty()) {
        ++seen.WithXml;
        const auto* props = TChartObjectProperties::Of(stream->ObjectProperties().get());
        EXPECT_TRUE(props != nullptr && props->ShapeFill != nullptr);
        TChartLineOptions line;
        stream->FillLine(line);
        seen.Lines.emplace_back(line.LineWeight, static_cast<std::uint32_t>(line.LineColor.ToArgb()));
      }
    } else if (auto* gel = dynamic_cast<TChartGelFrameRecord*>(r)) {
      ++seen.GelFrames;
      const std::shared_ptr<TTabulonObject> answer = gel->ShapeProperties(list, i);
      const TObjectProperties* props = TChartObjectProperties::Of(answer.get());
      EXPECT_TRUE(props != nullptr && props->ShapeFill != nullptr);
    }
    if (const auto* chartRecord = dynamic_cast<const TChartBaseRecord*>(r))
      if (chartRecord->Children() != nullptr) ReadDrawingProps(*chartRecord->Children(), seen);
  }
}

TEST(ChartSharedFiles, EveryChartReadsIntoATreeAndWritesBackByteForByte) {
  if (!fs::exists(Workbooks())) GTEST_SKIP() << "shared testdata not present";
  // Copies of the data links go through the engine's reference adjuster; other tests may have
  // emptied the drawing-property slots since start-up.
  InstallTabulon();
  InstallChartShapePropsReaders();
  for (const TChartFile& file : kChartFiles) {
    const Bytes stream = WorkbookStream(Workbooks() / file.Name);
    ASSERT_FALSE(stream.empty()) << file.Name;
    const std::vector<std::size_t> offsets = ChartOffsets(stream);
    ASSERT_EQ(offsets.size(), file.Records.size()) << file.Name;
    const std::vector<TRecordAt> records = Records(stream);
    TDrawingPropsSeen drawingProps;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      const auto at =
          static_cast<std::size_t>(std::find_if(records.begin(), records.end(),
                                                [&](const TRecordAt& r) { return r.Offset == offsets[i]; }) -
                                   records.begin());
      const auto [substream, block] = Counts(records, at);
      EXPECT_EQ(substream, file.Records[i]) << file.Name << " chart " << i;
      std::int32_t count = 0;
      auto tree = charttest::LoadTree(std::span(stream).subspan(offsets[i]), nullptr, &count);
      EXPECT_EQ(count, block) << file.Name << " chart " << i;
      const Bytes saved = charttest::Save(*tree);
      ASSERT_LE(offsets[i] + saved.size(), stream.size());
      EXPECT_TRUE(
          std::equal(saved.begin(), saved.end(), stream.begin() + static_cast<std::ptrdiff_t>(offsets[i])))
          << file.Name << " chart " << i;
      EXPECT_EQ(tree->Get_TotalSize(), static_cast<std::int64_t>(saved.size()));
      // A copy writes the same bytes.
      TChartRecordList copy;
      copy.CopyFrom(tree.get(), nullptr);
      EXPECT_EQ(charttest::Save(copy), saved) << file.Name << " chart " << i;
      ReadDrawingProps(*tree, drawingProps);
    }
    EXPECT_EQ(drawingProps.ShapeStreams, file.ShapeStreams) << file.Name;
    EXPECT_EQ(drawingProps.WithXml, file.WithXml) << file.Name;
    EXPECT_EQ(drawingProps.GelFrames, file.GelFrames) << file.Name;
    if (file.WithXml > 0) {
      // The plot area's border of 3175 EMU (a quarter point), then black lines of one point.
      ASSERT_GE(drawingProps.Lines.size(), 2u);
      EXPECT_EQ(drawingProps.Lines[0].first, 0.25);
      EXPECT_EQ(drawingProps.Lines[1].first, 1.0);
      EXPECT_EQ(drawingProps.Lines[1].second, 0xFF000000u);
    }
  }
}

TEST(ChartSharedFiles, TheValuesLinkOfASimpleChartEvaluatesAgainstItsSheet) {
  const fs::path path = Workbooks() / "SimpleChart.xls";
  if (!fs::exists(path)) GTEST_SKIP() << "shared testdata not present";
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(path.string()));
  const Bytes stream = WorkbookStream(path);
  const std::vector<std::size_t> offsets = ChartOffsets(stream);
  ASSERT_EQ(offsets.size(), 1u);
  auto tree = charttest::LoadTree(std::span(stream).subspan(offsets[0]), &xls);
  TChartAIRecordCache& links = tree->GetCache()->Links();
  const TChartAIRecord* values = nullptr;
  for (std::int32_t i = 0; i < links.Get_Count(); ++i)
    if (links.Get_Item(i)->LinkId == 1 && links.Get_Item(i)->ReferenceType == 2) values = links.Get_Item(i);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->GetDefinition(&xls), u"=Sheet1!$B$1:$B$25");
  bool alongFirst = true;
  const TChartLinkValues got = values->CalcValues(&xls, 1, alongFirst, false, true);
  const double expected[] = {3, 4, 5, 6, 8, 9, 2, 4, 5, 8, 5, 4, 2, 8, 8};
  ASSERT_EQ(got.Values.size(), 25u);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    ASSERT_TRUE(got.Values[i].IsNumber()) << i;
    EXPECT_EQ(got.Values[i].AsNumber(), expected[i]) << i;
  }
  for (std::size_t i = std::size(expected); i < 25; ++i) EXPECT_TRUE(got.Values[i].IsEmpty()) << i;
  EXPECT_EQ(got.Formats.size(), 25u);
  // The tree written with the workbook writes the links from their tokens: the same bytes.
  const Bytes saved = charttest::Save(*tree, &xls);
  EXPECT_TRUE(
      std::equal(saved.begin(), saved.end(), stream.begin() + static_cast<std::ptrdiff_t>(offsets[0])));
}

}  // namespace
}  // namespace tabulon
