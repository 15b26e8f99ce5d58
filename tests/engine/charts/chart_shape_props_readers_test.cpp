// The product readers of the drawing properties chart records carry: the DrawingML shape
// properties of SHAPEPROPSSTREAM and the OfficeArt property table of GELFRAME, and what series and
// frames take from them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_option_readers.h"
#include "engine/charts/chart_options.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_shape_props.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_group.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/object_properties.h"
#include "engine/styles/drawing_color.h"
#include "engine/xlsx/xlsx_chart_shape_props.h"
#include "tests/engine/charts/chart_test_support.h"
#include "tests/engine/xlsx/picture_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {

// Each test runs with the two product readers and a counting error handler in place. The scopes
// are members, so they last exactly as long as the fixture that gtest builds anew for every test.
// Tests can then parse real XML and real property tables through the chart records, without any
// setup of their own.
class ChartShapePropsReaders : public ::testing::Test {
 protected:
  // Declared before heard_, whose handler increments it, so the counter exists before the handler
  // can run and is destroyed after it.
  int reports = 0;
  const morvane::testing::TChartShapePropsScope spPr_{std::make_unique<TXlsxChartShapePropsReader>()};
  const morvane::testing::TChartGelFrameScope gelFrame_{std::make_unique<TChartGelFrameReader>()};
  const morvane::testing::TErrorHandlerScope heard_{[this](const TTabulonErrorInfo&) { ++reports; }};
};

namespace {

using charttest::Bytes;
using charttest::Zeros;

// Both prefixes must be bound here, because the fragments use a: names without declaring them. The
// element is left open: SpPr closes it, and the refusal test uses it unclosed.
constexpr char kSpPrOpen[] =
    "<c:spPr xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";

// A SHAPEPROPSSTREAM body: future-record header, context, checksum, XML length, XML.
Bytes ShapeStream(std::uint16_t context, const std::string& xml) {
  // The fixed part is 24 bytes: the header at 0, the context at 12, the checksum at 16 (left zero)
  // and the length at 20. The XML starts at 24.
  Bytes body = Zeros(24);
  // The future-record header repeats the record's own identifier, 0x08A4, low byte first.
  body[0] = 0xA4;
  body[1] = 0x08;
  // Only the low byte of the context is written, so this helper serves contexts 0 to 255; the
  // tests use 0 for the line and 1 for the marker.
  body[12] = static_cast<std::uint8_t>(context);
  // The length is four bytes, low byte first: 300 bytes of XML (0x12C) would give 2C 01 00 00.
  for (int i = 0; i < 4; ++i)
    body[static_cast<std::size_t>(20 + i)] = static_cast<std::uint8_t>(xml.size() >> (8 * i));
  body.insert(body.end(), xml.begin(), xml.end());
  return body;
}

std::string SpPr(const std::string& inside) { return std::string(kSpPrOpen) + inside + "</c:spPr>"; }

// A red fill and a green line of one point (12,700 EMU) with the given dashing.
std::string RedFillGreenLine(const std::string& dash) {
  // The fill precedes prstDash because the DrawingML schema fixes that order inside a:ln. The dash
  // name is pasted in unescaped, so it has to be a plain preset name.
  return SpPr(
      "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
      "<a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill><a:prstDash val=\"" +
      dash + "\"/></a:ln>");
}

TEST_F(ChartShapePropsReaders, AShapePropertiesStreamRefinesALineWithColourWidthAndDashing) {
  struct TCase {
    const char* Dash;
    TChartLineStyle Style;
  };
  // DrawingML has more presets than the chart line styles used here, so several fold into one:
  // dash, lgDash and sysDash all read as Dash, while lgDashDot and dashDot both read as DashDot.
  const TCase cases[] = {
      {"solid", TChartLineStyle::Solid},     {"dash", TChartLineStyle::Dash},
      {"lgDash", TChartLineStyle::Dash},     {"sysDot", TChartLineStyle::Dot},
      {"sysDash", TChartLineStyle::Dash},    {"lgDashDot", TChartLineStyle::DashDot},
      {"dashDot", TChartLineStyle::DashDot}, {"sysDashDotDot", TChartLineStyle::DashDotDot},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Dash);
    // The record takes its identifier and its body separately; the four-byte record header is not
    // part of the body.
    const TChartShapePropsStreamRecord record(0x08A4, ShapeStream(0, RedFillGreenLine(c.Dash)));
    const auto* props = TChartObjectProperties::Of(record.ObjectProperties().get());
    ASSERT_NE(props, nullptr);
    // The line starts blue and three points wide, so the green colour and the width of one point
    // below can only come from the stream.
    TChartLineOptions line(TUIColor::FromArgb(0, 0, 255), TChartLineStyle::DashDotDot, 3);
    record.FillLine(line);
    EXPECT_EQ(line.LineColor.ToArgb(), TUIColor::FromArgb(0, 255, 0).ToArgb());
    // Line weights are in points: 12,700 EMU divided by 12,700 EMU per point is 1.0.
    EXPECT_EQ(line.LineWeight, 1.0);
    EXPECT_EQ(line.LineStyle, c.Style);
  }
  // The counter is not reset between the cases, so this one check covers the whole table.
  EXPECT_EQ(reports, 0);
}

TEST_F(ChartShapePropsReaders, WhatTheLineDoesNotStateStaysAndALineWithoutFillIsNone) {
  // No width, no dashing: only the colour changes.
  const TChartShapePropsStreamRecord colourOnly(
      0x08A4, ShapeStream(0, SpPr("<a:ln><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></a:ln>")));
  // FillLine changes an existing line in place. These starting values stand for what a LINEFORMAT
  // would have given, and the style and weight must survive a stream that states neither.
  TChartLineOptions line(TUIColor::FromArgb(255, 0, 0), TChartLineStyle::Dot, 2);
  colourOnly.FillLine(line);
  EXPECT_EQ(line.LineColor.ToArgb(), TUIColor::FromArgb(0, 0, 255).ToArgb());
  EXPECT_EQ(line.LineStyle, TChartLineStyle::Dot);
  EXPECT_EQ(line.LineWeight, 2);

  const TChartShapePropsStreamRecord hidden(0x08A4,
                                            ShapeStream(0, SpPr("<a:ln w=\"25400\"><a:noFill/></a:ln>")));
  // The same line is refined a second time, so its style goes from Dot to None. A stated width of
  // 25,400 EMU, two points, does not keep a line visible once its fill is a:noFill.
  hidden.FillLine(line);
  EXPECT_EQ(line.LineStyle, TChartLineStyle::None);

  // A fill alone leaves the line as it was.
  const TChartShapePropsStreamRecord fillOnly(
      0x08A4, ShapeStream(0, SpPr("<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>")));
  // The a:solidFill here belongs to the shape's area and not to its line, so even the colour has
  // to stay at 1, 2, 3.
  TChartLineOptions untouched(TUIColor::FromArgb(1, 2, 3), TChartLineStyle::Dash, 3);
  fillOnly.FillLine(untouched);
  EXPECT_EQ(untouched.LineColor.ToArgb(), TUIColor::FromArgb(1, 2, 3).ToArgb());
  EXPECT_EQ(untouched.LineStyle, TChartLineStyle::Dash);
  EXPECT_EQ(untouched.LineWeight, 3);
}

TEST_F(ChartShapePropsReaders, XmlTheDrawingReaderRefusesGivesNoPropertiesAndOneReport) {
  // The first case breaks off with its elements still open; the second has a root element that is
  // not spPr. The braced list lives for the whole loop, so the reference to each string stays
  // valid.
  for (const std::string& xml :
       {std::string(kSpPrOpen) + "<a:ln w=\"12700\">", std::string("<a:notSpPr/>")}) {
    SCOPED_TRACE(xml);
    // Reset for each case, so that the count below belongs to one record alone.
    reports = 0;
    const TChartShapePropsStreamRecord record(0x08A4, ShapeStream(0, xml));
    EXPECT_EQ(record.ObjectProperties(), nullptr);
    TChartLineOptions line(TUIColor::FromArgb(1, 2, 3), TChartLineStyle::Dash, 3);
    // Refining from a refused stream must leave the line as it was and must not throw.
    record.FillLine(line);
    EXPECT_EQ(line.LineStyle, TChartLineStyle::Dash);
    // The properties were asked for twice, directly and through FillLine, yet only one report is
    // expected: the second request must not report the same failure again.
    EXPECT_EQ(reports, 1);
  }
}

// DATAFORMAT of the whole series with its LINEFORMAT and MARKERFORMAT, then one stream for the
// line (context 0) and one for the marker (context 1), all inside a CHART block.
std::unique_ptr<TChartRecordList> SeriesFormat() {
  // The leading FF FF is the point number 0xFFFF, which stands for the whole series instead of a
  // single point.
  Bytes dataFormat = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  Bytes lineFormat = Zeros(12);  // black, solid, narrow, not automatic
  Bytes markerFormat = Zeros(20);
  markerFormat[8] = 2;  // a marker, not automatic
  markerFormat[16] = 100;
  charttest::TRecords r;
  // Each Begin opens the children of the record before it, so the two End calls close DATAFORMAT
  // first and then CHART. The two streams differ in context as well as in colours and width, which
  // shows whether either one reaches the wrong target.
  r.Add(0x1002, Zeros(16))
      .Begin()
      .Add(0x1006, dataFormat)
      .Begin()
      .Add(0x1007, lineFormat)
      .Add(0x1009, markerFormat)
      .Add(0x08A4, ShapeStream(0, RedFillGreenLine("dash")))
      .Add(0x08A4, ShapeStream(1, SpPr("<a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>"
                                       "<a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"FF0000\"/>"
                                       "</a:solidFill></a:ln>")))
      .End()
      .End();
  // LoadTree reads from its own copy of the bytes, so the tree does not depend on the local
  // builder.
  return charttest::LoadTree(r.Get());
}

TEST_F(ChartShapePropsReaders, ASeriesFormatTakesItsLineAndMarkerFromTheStreams) {
  // The tree owns the records that the raw pointers below refer to, so it must stay alive until
  // the last check.
  auto tree = SeriesFormat();
  const auto* chart = static_cast<const TChartBaseRecord*>(tree->Get_Item(0));
  // Child 0 is the BEGIN record itself, which the loader stores in the list it opens; DATAFORMAT
  // is therefore child 1.
  const auto* dataFormat = dynamic_cast<const TChartDataFormatRecord*>(chart->Children()->Get_Item(1));
  ASSERT_NE(dataFormat, nullptr);
  const std::unique_ptr<TChartSeriesOptions> options = TChartOptionReaders::GetSeriesOptions(*dataFormat);
  EXPECT_TRUE(options->HasExtendedFormat);
  ASSERT_NE(options->LineOptions, nullptr);
  EXPECT_EQ(options->LineOptions->LineColor.ToArgb(), TUIColor::FromArgb(0, 255, 0).ToArgb());
  EXPECT_EQ(options->LineOptions->LineStyle, TChartLineStyle::Dash);
  // The LINEFORMAT holds only zeros, so the weight of 1.0 comes from the 12,700 EMU of the context
  // 0 stream.
  EXPECT_EQ(options->LineOptions->LineWeight, 1.0);
  ASSERT_NE(options->MarkerOptions, nullptr);
  ASSERT_NE(options->MarkerOptions->BorderLine, nullptr);
  EXPECT_EQ(options->MarkerOptions->BorderLine->LineColor.ToArgb(), TUIColor::FromArgb(255, 0, 0).ToArgb());
  // The marker's stream states 19,050 EMU, and 19,050 / 12,700 = 1.5 points.
  EXPECT_EQ(options->MarkerOptions->BorderLine->LineWeight, 1.5);
  const auto* fill = dynamic_cast<const ISolidFill*>(options->MarkerOptions->Fill.get());
  ASSERT_NE(fill, nullptr);
  // An RGB colour needs no theme to resolve, so no workbook is passed.
  EXPECT_EQ(fill->Color().ToColor(nullptr).ToArgb(), TUIColor::FromArgb(0, 0, 255).ToArgb());
}

// The DATAFORMAT of a whole series with the given children (id, body), inside a CHART block.
const TChartDataFormatRecord* WholeSeriesFormat(
    std::unique_ptr<TChartRecordList>& tree, const std::vector<std::pair<std::uint16_t, Bytes>>& children) {
  // The returned pointer refers to a record owned by the caller's tree, so it is good only while
  // that tree lives and is not reassigned.
  charttest::TRecords r;
  r.Add(0x1002, Zeros(16)).Begin().Add(0x1006, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}).Begin();
  // The children keep the order given, which is the order the readers meet them in.
  for (const auto& [id, body] : children) r.Add(id, body);
  r.End().End();
  tree = charttest::LoadTree(r.Get());
  const auto* chart = static_cast<const TChartBaseRecord*>(tree->Get_Item(0));
  // The cast gives null when the record is of another type, so callers assert on the result before
  // using it.
  return dynamic_cast<const TChartDataFormatRecord*>(chart->Children()->Get_Item(1));
}

TEST_F(ChartShapePropsReaders, AMarkerWithoutDrawingPropertiesIsFilledWithItsBackgroundColour) {
  Bytes markerFormat = Zeros(20);
  markerFormat[4] = 0x12;  // background 0x563412 as LongRGB: red 0x12, green 0x34, blue 0x56
  markerFormat[5] = 0x34;
  markerFormat[6] = 0x56;
  markerFormat[8] = 2;
  std::unique_ptr<TChartRecordList> tree;
  // With neither a stream nor a GELFRAME among the children, the MARKERFORMAT is the only source
  // of a fill.
  const TChartDataFormatRecord* dataFormat = WholeSeriesFormat(tree, {{0x1009, markerFormat}});
  ASSERT_NE(dataFormat, nullptr);
  const std::unique_ptr<TChartSeriesOptions> options = TChartOptionReaders::GetSeriesOptions(*dataFormat);
  ASSERT_NE(options->MarkerOptions, nullptr);
  const auto* fill = dynamic_cast<const ISolidFill*>(options->MarkerOptions->Fill.get());
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->Color().ToColor(nullptr).ToArgb(), TUIColor::FromArgb(0x12, 0x34, 0x56).ToArgb());
}

// A DATAFORMAT of the whole series: LINEFORMAT and MARKERFORMAT, a line stream (context 0) and a
// marker stream (context 1) of the given shape properties.
const TChartDataFormatRecord* StreamedSeriesFormat(std::unique_ptr<TChartRecordList>& tree,
                                                   const std::string& lineSpPr,
                                                   const std::string& markerSpPr) {
  // Both streams are always present. An empty argument still gives a valid spPr element, one that
  // states nothing.
  Bytes markerFormat = Zeros(20);
  markerFormat[8] = 2;
  return WholeSeriesFormat(tree, {{0x1007, Zeros(12)},
                                  {0x1009, markerFormat},
                                  {0x08A4, ShapeStream(0, SpPr(lineSpPr))},
                                  {0x08A4, ShapeStream(1, SpPr(markerSpPr))}});
}

TEST_F(ChartShapePropsReaders, ThemeColoursOfASeriesAreThoseOfTheChartsWorkbook) {
  // A scheme colour is only a name until a workbook's theme gives it a value, so this test needs a
  // real workbook where the RGB tests do not.
  TXlsFile xls;
  xls.NewFile(1);
  std::unique_ptr<TChartRecordList> tree;
  const TChartDataFormatRecord* format =
      StreamedSeriesFormat(tree, "<a:ln><a:solidFill><a:schemeClr val=\"accent2\"/></a:solidFill></a:ln>",
                           "<a:ln><a:solidFill><a:schemeClr val=\"accent6\"/></a:solidFill></a:ln>");
  ASSERT_NE(format, nullptr);
  // The context is how the option readers learn which workbook the chart belongs to.
  TChartReadContext context;
  context.Xls = &xls;
  const std::unique_ptr<TChartSeriesOptions> options =
      TChartOptionReaders::GetSeriesOptions(*format, &context);
  // The expected colours are resolved through the same workbook, so the test does not depend on
  // the particular palette of a new file.
  const TUIColor accent2 = TDrawingColor::FromTheme(TThemeColor::Accent2).ToColor(&xls);
  const TUIColor accent6 = TDrawingColor::FromTheme(TThemeColor::Accent6).ToColor(&xls);
  // If the two accents were equal or empty, the checks below could pass without the theme being
  // used or with line and marker exchanged.
  ASSERT_NE(accent2.ToArgb(), accent6.ToArgb());
  ASSERT_NE(accent2.ToArgb(), TUIColor::Empty().ToArgb());
  ASSERT_NE(options->LineOptions, nullptr);
  EXPECT_EQ(options->LineOptions->LineColor.ToArgb(), accent2.ToArgb());
  ASSERT_NE(options->MarkerOptions, nullptr);
  ASSERT_NE(options->MarkerOptions->BorderLine, nullptr);
  EXPECT_EQ(options->MarkerOptions->BorderLine->LineColor.ToArgb(), accent6.ToArgb());
}

TEST_F(ChartShapePropsReaders, AMarkerTakesEveryKindOfFillItsStreamGives) {
  struct TCase {
    const char* Fill;
    // A plain function pointer is enough because the lambdas capture nothing. Each one casts to
    // the interface it expects, and a null fill gives false, so a missing fill fails the case too.
    bool (*Is)(const TTabulonObject*);
  };
  const TCase cases[] = {
      {"<a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>",
       [](const TTabulonObject* f) { return dynamic_cast<const ISolidFill*>(f) != nullptr; }},
      {"<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs><a:gs pos=\"100000\">"
       "<a:srgbClr val=\"0000FF\"/></a:gs></a:gsLst><a:lin ang=\"0\" scaled=\"0\"/></a:gradFill>",
       [](const TTabulonObject* f) { return dynamic_cast<const IGradientFill*>(f) != nullptr; }},
      {"<a:pattFill prst=\"dkDnDiag\"><a:fgClr><a:srgbClr val=\"FF0000\"/></a:fgClr><a:bgClr>"
       "<a:srgbClr val=\"FFFFFF\"/></a:bgClr></a:pattFill>",
       [](const TTabulonObject* f) { return dynamic_cast<const IPatternFill*>(f) != nullptr; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fill);
    std::unique_ptr<TChartRecordList> tree;
    // The line's properties are left empty, so the marker's stream is the only one that states a
    // fill.
    const TChartDataFormatRecord* format = StreamedSeriesFormat(tree, "", c.Fill);
    ASSERT_NE(format, nullptr);
    const std::unique_ptr<TChartSeriesOptions> options = TChartOptionReaders::GetSeriesOptions(*format);
    ASSERT_NE(options->MarkerOptions, nullptr);
    EXPECT_TRUE(c.Is(options->MarkerOptions->Fill.get()));
  }
  EXPECT_EQ(reports, 0);
}

// An OPT record: a solid fill of OfficeArt colour 0x0000FF (red), a line of colour 0x00FF00
// (green) and 12,700 EMU, with its use flags.
using TOptEntries = std::vector<std::pair<std::uint16_t, std::uint32_t>>;

// An OPT record of simple entries (id with its flags, value).
Bytes OptRecord(const TOptEntries& props) {
  // The header packs version 3 into the low four bits and the entry count into the twelve above.
  // Six entries give 63 00, then the type 0xF00B as 0B F0, then the length 6 * 6 = 36. That length
  // is written as a single byte, so the helper holds at most 42 entries.
  const std::uint16_t n = static_cast<std::uint16_t>(std::size(props));
  Bytes opt = {static_cast<std::uint8_t>(0x03 | (n << 4)),
               static_cast<std::uint8_t>(n >> 4),
               0x0B,
               0xF0,
               static_cast<std::uint8_t>(6 * n),
               0,
               0,
               0};
  for (const auto& [id, value] : props) {
    // An entry is six bytes, low byte first: two for the identifier and four for the value. Flag
    // bits travel with the identifier, so 0x4186 is written as 86 41.
    opt.push_back(static_cast<std::uint8_t>(id));
    opt.push_back(static_cast<std::uint8_t>(id >> 8));
    for (int i = 0; i < 4; ++i) opt.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return opt;
}

Bytes GelOpt() {
  // The entries are in ascending order of identifier. In the two switch entries the upper half
  // marks which flags are stated and the lower half gives their values, so 0x00100010 states one
  // flag and turns it on.
  return OptRecord({
      {0x0180, 0},           // fill type: solid
      {0x0181, 0x0000FF},    // fill colour
      {0x01BF, 0x00100010},  // fill on
      {0x01C0, 0x00FF00},    // line colour
      {0x01CB, 12700},       // line width
      {0x01FF, 0x00080008},  // line on
  });
}

TEST_F(ChartShapePropsReaders, AGelFrameTableSplitOverTwoRecordsGivesItsFillAndLine) {
  const Bytes opt = GelOpt();
  TChartRecordList list;
  // The table is 8 + 6 * 6 = 44 bytes. Cutting at 20 leaves the header and two entries here and
  // the other four entries in the second record, so the line is found only if the bodies are
  // joined.
  list.Add(std::make_unique<TChartGelFrameRecord>(0x1066, Bytes(opt.begin(), opt.begin() + 20)));
  list.Add(std::make_unique<TChartGelFrameRecord>(0x1066, Bytes(opt.begin() + 20, opt.end())));
  const auto* gel = static_cast<const TChartGelFrameRecord*>(list.Get_Item(0));
  // The record gets the list and its own index because the rest of its table lies in the record
  // after it. The shared pointer is kept in a variable so that props stays valid.
  const std::shared_ptr<TTabulonObject> answer = gel->ShapeProperties(list, 0);
  const TObjectProperties* props = TChartObjectProperties::Of(answer.get());
  ASSERT_NE(props, nullptr);
  const auto* fill = dynamic_cast<const ISolidFill*>(props->ShapeFill.get());
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->Color().ToColor(nullptr).ToArgb(), TUIColor::FromArgb(255, 0, 0).ToArgb());
  ASSERT_NE(props->ShapeBorder, nullptr);
  // Object properties keep the width in EMU, unlike the chart line options, which hold points.
  EXPECT_EQ(props->ShapeBorder->Width().GetValue(), 12700);
  const auto* lineFill = dynamic_cast<const ISolidFill*>(props->ShapeBorder->Fill().get());
  ASSERT_NE(lineFill, nullptr);
  EXPECT_EQ(lineFill->Color().ToColor(nullptr).ToArgb(), TUIColor::FromArgb(0, 255, 0).ToArgb());
}

TEST_F(ChartShapePropsReaders, AGelFramePictureComesFromTheWorkbooksStoreWhichKeepsIt) {
  TXlsFile xls;
  xls.NewFile(1);
  TImageProperties placed;
  placed.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 0, 1, 0, 3, 0, 3, 0);
  // Placing a picture on the sheet is what puts an entry into the workbook's picture store; the
  // chart below only refers to it by number.
  xls.AddImage(test::kPicturePng, TXlsImgType::Png, placed);
  ASSERT_EQ(xls.Get_ImageCount(), 1);
  // A picture fill (384 = 3) of store entry 1 (390, a picture reference).
  const Bytes opt = OptRecord({{0x0180, 3}, {0x4186, 1}, {0x01BF, 0x00100010}});
  Bytes markerFormat = Zeros(20);
  markerFormat[8] = 2;
  std::unique_ptr<TChartRecordList> tree;
  const TChartDataFormatRecord* format = WholeSeriesFormat(tree, {{0x1066, opt}, {0x1009, markerFormat}});
  ASSERT_NE(format, nullptr);
  TChartReadContext context;
  context.Xls = &xls;
  // The picture store hangs off the workbook globals, so the context needs them as well as the
  // file.
  context.Globals = &xls.Workbook().Globals();
  // A second reading would find no picture if the first had taken the entry out of the store
  // instead of sharing it.
  for (int time = 0; time < 2; ++time) {
    const std::unique_ptr<TChartSeriesOptions> options =
        TChartOptionReaders::GetSeriesOptions(*format, &context);
    const TObjectProperties* read = TChartObjectProperties::Of(options->ShapeProperties.get());
    ASSERT_NE(read, nullptr);
    const auto* picture = dynamic_cast<const IBlipFill*>(read->ShapeFill.get());
    ASSERT_NE(picture, nullptr);
    // The position equals the 1 written as the value of entry 0x4186 in the table.
    EXPECT_EQ(picture->Blip()->BStorePos(), 1);
    EXPECT_EQ(picture->Blip()->ContentType(), u"image/png");
  }
  // Read twice, the store still holds the sheet's picture.
  const TEscherBStoreRecord* store = xls.Workbook().Globals().DrawingGroup->GroupCache().BStore;
  ASSERT_NE(store, nullptr);
  // One entry means that the two readings neither removed the picture nor added a copy.
  EXPECT_EQ(store->ContainedRecords.Count(), 1);
  EXPECT_EQ(xls.Get_ImageCount(), 1);
}

TEST_F(ChartShapePropsReaders, AGelFrameThatIsNoPropertyTableIsAdapterError20) {
  Bytes notOpt = GelOpt();
  // Bytes 2 and 3 hold the type, low byte first, so this turns 0xF00B into 0xF00A.
  notOpt[2] = 0x0A;  // an OfficeArt record of another type
  Bytes entriesPastBody = GelOpt();
  // The low digit stays version 3 and the high digit becomes the count, seven. Seven entries need
  // 42 bytes, but only 36 follow the header.
  entriesPastBody[0] = 0x73;  // seven entries in a body of six
  for (const Bytes& body : {notOpt, entriesPastBody}) {
    TChartRecordList list;
    list.Add(std::make_unique<TChartGelFrameRecord>(0x1066, body));
    // The exception is caught by hand because its error code matters, not just its type.
    try {
      static_cast<const TChartGelFrameRecord*>(list.Get_Item(0))->ShapeProperties(list, 0);
      ADD_FAILURE() << "read";
    } catch (const ETabulonXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 20);
    }
  }
}

TEST_F(ChartShapePropsReaders, AFrameLineIsRefinedByItsStream) {
  charttest::TRecords r;
  r.Add(0x1002, Zeros(16))
      .Begin()
      .Add(0x1032, Zeros(4))
      .Begin()
      .Add(0x1007, Zeros(12))
      .Add(0x08A4, ShapeStream(0, RedFillGreenLine("sysDot")))
      .End()
      .End();
  auto tree = charttest::LoadTree(r.Get());
  // As in the series tests, child 0 of CHART is BEGIN, so the FRAME record is child 1.
  const auto* frame = static_cast<const TChartBaseRecord*>(tree->Get_Item(0))->Children()->Get_Item(1);
  const std::shared_ptr<IChartFrameOptions> options =
      TChartOptionReaders::GetFrameOptions(static_cast<const TChartBaseRecord*>(frame)->Children());
  const auto* line = options->Get_LineOptions();
  ASSERT_NE(line, nullptr);
  // Dot comes from the sysDot preset and replaces the solid style of the zeroed LINEFORMAT.
  EXPECT_EQ(line->LineStyle, TChartLineStyle::Dot);
  EXPECT_EQ(line->LineColor.ToArgb(), TUIColor::FromArgb(0, 255, 0).ToArgb());
}

}  // namespace
}  // namespace tabulon
