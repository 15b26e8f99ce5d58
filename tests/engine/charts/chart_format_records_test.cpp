// The typed chart records: the fix-ups made when they are read, the fields their accessors
// report, and the drawing properties they hand to the drawing readers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/charts/chart_format_records.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_text_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/core/warning_listener.h"
#include "engine/styles/theme_record.h"
#include "tests/engine/charts/chart_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {

// Catches what the records hand on: the fake reader copies the XML it is given into seen, and the
// error handler counts reports. Both members stand before the scopes that point at them, so they
// are built earlier and outlive them.
class ChartShapeProps : public ::testing::Test {
 protected:
  charttest::Bytes seen;
  int reports = 0;
  const morvane::testing::TChartShapePropsScope spPr_{std::make_unique<charttest::TFakeSpPrReader>(&seen)};
  // Tests that read a frame's property table install their own reader.
  std::optional<morvane::testing::TChartGelFrameScope> gelFrame_{std::in_place, nullptr};
  const morvane::testing::TErrorHandlerScope heard_{[this](const TTabulonErrorInfo&) { ++reports; }};
};

namespace {

using charttest::Bytes;
using charttest::Zeros;

Bytes Saved(const TBaseRecord& r) {
  Bytes all = charttest::Save(r);
  return Bytes(all.begin() + 4, all.end());
}

// An automatic colour can be marked by bit 0x08 of the flags or by index 77, and reading either
// one has to set the other: flags 0x0001 with index 77 are saved as 0x0009 and 77. With neither
// mark both fields stay as they were.
TEST(ChartFormatRecords, LineFormatKeepsBothAutomaticColourEncodingsInStep) {
  struct Case {
    const char* what;
    std::uint16_t flags, index;
    std::uint16_t savedFlags, savedIndex;
  };
  const Case cases[] = {
      {"automatic colour with index 8", 0x0009, 8, 0x0009, 77},
      {"index 77 without the flag", 0x0001, 77, 0x0009, 77},
      {"neither", 0x0001, 8, 0x0001, 8},
  };
  for (const Case& c : cases) {
    Bytes body = Zeros(12);
    body[8] = static_cast<std::uint8_t>(c.flags);
    body[10] = static_cast<std::uint8_t>(c.index);
    std::unique_ptr<TContinueRecord> none;
    TChartLineFormatRecord record(0x1007, body, none);
    const Bytes saved = Saved(record);
    EXPECT_EQ(saved[8] | (saved[9] << 8), c.savedFlags) << c.what;
    EXPECT_EQ(saved[10] | (saved[11] << 8), c.savedIndex) << c.what;
  }
}

TEST(ChartFormatRecords, LineWeightsReadInPoints) {
  // The code is signed, with -1 for the thinnest line of a quarter point; 7 has no weight of its
  // own and falls back to one point.
  const std::pair<std::int16_t, double> cases[] = {{-1, 0.25}, {0, 1}, {1, 2}, {2, 3}, {7, 1}};
  for (auto [code, points] : cases) {
    Bytes body = Zeros(12);
    body[6] = static_cast<std::uint8_t>(code);
    body[7] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(code) >> 8);
    EXPECT_EQ(TChartLineFormatRecord(0x1007, body).Get_Weight(), points) << code;
  }
}

// The first 16 bytes are filled with junk and must be saved as zeros. Of the flags 0x00FF just bit
// 0 survives, and the order 3 in the last word is kept.
TEST(ChartFormatRecords, ChartFormatClearsReservedBytesAndUnknownFlags) {
  Bytes body(20, 0xAB);
  body[16] = 0xFF;
  body[17] = 0x00;
  body[18] = 3;
  body[19] = 0;
  const TChartChartFormatRecord record(0x1014, body);
  Bytes expected = Zeros(16);
  for (std::uint8_t b : {1, 0, 3, 0}) expected.push_back(b);
  EXPECT_EQ(Saved(record), expected);
  EXPECT_TRUE(record.Get_ChangeColorsOnEachSeries());
  EXPECT_EQ(record.Get_ZOrder(), 3);
}

Bytes MlFrt(std::size_t size, std::uint16_t element, std::uint16_t tag, std::uint16_t value) {
  Bytes body = Zeros(size);
  body[18] = static_cast<std::uint8_t>(element);
  body[22] = static_cast<std::uint8_t>(tag);
  body[24] = static_cast<std::uint8_t>(value);
  return body;
}

// The token values are mapped, not offset: 0x23 gives 0, 0x24 gives 2 and 0x2C gives 9. One byte
// more, another element or the value 0x2D returns the caller's default, here -5, which none of the
// accepted cases yields.
TEST(ChartFormatRecords, MlFrtNamesAMarkerOnlyInItsOneTokenForm) {
  struct Case {
    std::size_t size;
    std::uint16_t element, tag, value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {30, 0x13, 0x22, 0x24, 2},  {30, 0x13, 0x22, 0x23, 0},  {30, 0x13, 0x22, 0x2C, 9},
      {31, 0x13, 0x22, 0x24, -5}, {30, 0x14, 0x22, 0x24, -5}, {30, 0x13, 0x22, 0x2D, -5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TCrtMlFrtRecord(0x089E, MlFrt(c.size, c.element, c.tag, c.value)).CalcMarkerType(-5),
              c.expected)
        << c.size << " " << c.value;
}

TEST(ChartFormatRecords, DataLabelContentsWithoutFlagsShowNothing) {
  // The body ends after the 12-byte header: flags and separator are missing altogether and must
  // read as off and empty, without reaching past the end.
  const TChartDataLabExtContentsRecord empty(0x086B, Zeros(12));
  EXPECT_FALSE(empty.Get_ShowSeriesName() || empty.Get_ShowCategories() || empty.Get_ShowValues() ||
               empty.Get_ShowPercents() || empty.Get_ShowBubbles());
  EXPECT_EQ(empty.Get_Separator(), u"");
  Bytes body = Zeros(12);
  // Flags 0x0014 set bits 0x04 and 0x10, values and bubbles; then come a length of 2, a zero byte
  // for one-byte characters and the two characters.
  for (std::uint8_t b : Bytes{0x14, 0, 2, 0, 0, ';', ' '}) body.push_back(b);
  const TChartDataLabExtContentsRecord full(0x086B, body);
  EXPECT_TRUE(full.Get_ShowValues());
  EXPECT_TRUE(full.Get_ShowBubbles());
  EXPECT_FALSE(full.Get_ShowPercents());
  EXPECT_EQ(full.Get_Separator(), u"; ");
}

Bytes TextBody(std::int32_t x, std::int32_t y) {
  Bytes body = Zeros(32);
  for (int i = 0; i < 4; ++i) {
    body[static_cast<std::size_t>(8 + i)] =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) >> (8 * i));
    body[static_cast<std::size_t>(12 + i)] =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(y) >> (8 * i));
  }
  body[0] = 4;
  body[1] = 3;
  return body;
}

TEST(ChartFormatRecords, TextPositionsAreClampedToTheChartArea) {
  const TChartTextRecord text(0x1025, TextBody(5000, -20));
  EXPECT_EQ(text.Get_X(), 4000);
  EXPECT_EQ(text.Get_Y(), 0);
  // Width and height: the low halves, unsigned; the high halves do not count.
  struct Case {
    std::uint8_t Low, High, Top;
    std::int32_t Read;
  };
  // 0x8000 is 32768 and clamps to 4000; read as signed it would be negative and clamp to 0. In the
  // last case 0x03E8 is 1000, whatever the top byte says.
  for (const Case& c :
       {Case{0x00, 0x80, 0, 4000}, Case{0xFF, 0xFF, 0xFF, 4000}, Case{0xE8, 0x03, 0xFF, 1000}}) {
    Bytes body = TextBody(0, 0);
    for (const std::size_t at : {16u, 20u}) {
      body[at] = c.Low;
      body[at + 1] = c.High;
      body[at + 3] = c.Top;
    }
    const TChartTextRecord sized(0x1025, body);
    EXPECT_EQ(sized.Get_Width(), c.Read);
    EXPECT_EQ(sized.Get_Height(), c.Read);
  }
  // The stored alignment codes 4 and 3 are translated, not passed on. Without an object link the
  // text has no series, hence -1.
  EXPECT_EQ(text.Get_HAlign(), 5);
  EXPECT_EQ(text.Get_VAlign(), 2);
  EXPECT_EQ(text.SeriesIndex(), -1);
}

TEST(ChartFormatRecords, LegendAndGrowthValuesAreReportedAsStored) {
  Bytes legend = Zeros(20);
  legend[0] = 0x10;
  legend[1] = 0x0E;
  legend[16] = 3;
  const TChartLegendRecord record(0x1015, legend);
  EXPECT_EQ(record.Get_xPos(), 0x0E10);
  EXPECT_EQ(record.Get_LegendType(), 3);
  EXPECT_FALSE(record.Get_CanOverlap());
  // Two four-byte numbers, low byte first, reported raw: read as 16.16 fixed point, 0x10000 is a
  // factor of 1 and 0x18000 is 1.5.
  Bytes growth = {0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0x01, 0x00};
  const TChartPlotGrowthRecord plot(0x1064, growth);
  EXPECT_EQ(plot.Get_XScaling(), 0x10000);
  EXPECT_EQ(plot.Get_YScaling(), 0x18000);
}

TEST(ChartFormatRecords, ALegendTakesItsTypeAndOverlayFromItsLayoutChildren) {
  Bytes legend = Zeros(20);
  legend[16] = 3;
  Bytes layout = Zeros(26);
  // The type lies above bit 0 of this field, so 7 is stored as 0x0E; it wins over the 3 in the
  // legend's own body.
  layout[16] = 7 << 1;
  // The overlay token: chain of 10 or more, element 15, a boolean token 0x2F set.
  Bytes overlay = Zeros(26);
  overlay[12] = 10;
  overlay[18] = 15;
  overlay[20] = 2;
  overlay[22] = 0x2F;
  overlay[24] = 0;
  auto tree = charttest::LoadTree(
      charttest::TRecords()
          .Add(0x1002, Zeros(16))
          .Begin()
          .Add(0x1015, legend)
          .Begin()
          .Add(0x104F, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 0, 0, 0, 40, 0, 0, 0})
          .Add(0x089D, layout)
          .Add(0x089E, overlay)
          .End()
          .End()
          .Get());
  auto* chart = static_cast<TChartBaseRecord*>(tree->Get_Item(0));
  const TChartLegendRecord* record = chart->FindRec<TChartLegendRecord>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Get_LegendType(), 7);
  EXPECT_EQ(record->Get_xSizeInPoints(), 90);
  EXPECT_EQ(record->Get_ySizeInPoints(), 40);
  // The token says no overlay, whatever the type says.
  EXPECT_FALSE(record->Get_CanOverlap());
}

// Byte 3 tells how the characters are stored: 1 for two bytes each, needed once a character lies
// above U+00FF such as the euro sign, otherwise 0, also for the empty text.
TEST(ChartFormatRecords, SeriesTextsKeepCharactersBeyondLatin1) {
  for (const std::u16string text : {u"Sales", u"Umsatz \u20AC", u""}) {
    const auto record = TChartSeriesTextRecord::CreateFromData(text);
    EXPECT_EQ(record->Get_Text(), text);
    EXPECT_EQ(record->Data[3], text.find(u'\u20AC') != std::u16string::npos ? 1 : 0);
  }
}

TEST(ChartFormatRecords, ErrorBarsAndObjectLinksDecodeTheirFields) {
  // Kinds 1 and 2 have direction 1, kinds 3 and 4 direction 0; within a pair the first has bar
  // type 2 and the second 3. Kind 0 is outside the range and gives zeros.
  const std::pair<std::uint8_t, std::pair<std::int32_t, std::int32_t>> bars[] = {
      {1, {1, 2}}, {2, {1, 3}}, {3, {0, 2}}, {4, {0, 3}}, {0, {0, 0}}};
  for (auto [kind, expected] : bars) {
    Bytes body = Zeros(14);
    body[0] = kind;
    const TChartSerAuxErrBarRecord bar(0x105B, body);
    EXPECT_EQ(bar.Get_Direction(), expected.first) << int(kind);
    EXPECT_EQ(bar.Get_BarType(), expected.second) << int(kind);
  }
  const TChartObjectLinkRecord link(0x1027, Bytes{4, 0, 2, 0, 0xFF, 0xFF});
  EXPECT_EQ(link.Get_DataPointIndex(), -1);
  EXPECT_EQ(link.Get_SeriesIndex(), 2);
}

Bytes SpPrHeader(std::uint16_t context, std::uint32_t xmlLength) {
  Bytes body = Zeros(24);
  body[0] = 0xA4;
  body[1] = 0x08;
  body[12] = static_cast<std::uint8_t>(context);
  for (int i = 0; i < 4; ++i)
    body[static_cast<std::size_t>(20 + i)] = static_cast<std::uint8_t>(xmlLength >> (8 * i));
  return body;
}

// The stored context is reported one higher, 1 as 2 here and 0 as 1 in the long stream below. With
// an XML length of 0 the reader is not called at all, which is why seen stays empty.
TEST_F(ChartShapeProps, AStreamWithoutXmlHasAnAutomaticMarkerAndNoProperties) {
  const TChartShapePropsStreamRecord record(0x08A4, SpPrHeader(1, 0));
  EXPECT_EQ(record.Get_ObjectContext(), 2);
  EXPECT_TRUE(record.HasAutoMarkerShape());
  EXPECT_EQ(record.ObjectProperties(), nullptr);
  EXPECT_TRUE(seen.empty());
}

// 70,000 bytes of XML cut as a writer cuts a long future record: a body of at most 8,223 bytes,
// then CONTINUEFRT12 pieces, each opening with its own 12-byte header.
std::unique_ptr<TChartShapePropsStreamRecord> LongStream(const std::string& xml, int& pieces) {
  Bytes body = SpPrHeader(0, static_cast<std::uint32_t>(xml.size()));
  // The 24-byte header counts towards the first body, so 8,223 - 24 = 8,199 bytes of XML fit in
  // it.
  std::size_t pos = std::min<std::size_t>(xml.size(), TThemeRecord::kMaxFirstPiece - body.size());
  body.insert(body.end(), xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(pos));
  std::unique_ptr<TContinueRecord> head;
  TContinueRecord* last = nullptr;
  pieces = 0;
  while (pos < xml.size()) {
    const std::size_t n = std::min<std::size_t>(xml.size() - pos, TThemeRecord::kMaxContinuePiece);
    Bytes piece = Zeros(12);
    piece[0] = 0x7F;
    piece[1] = 0x08;
    piece.insert(piece.end(), xml.begin() + static_cast<std::ptrdiff_t>(pos),
                 xml.begin() + static_cast<std::ptrdiff_t>(pos + n));
    auto next = std::make_unique<TContinueRecord>(kContinueFrt12RecordId, piece);
    TContinueRecord* added = next.get();
    if (last == nullptr) {
      head = std::move(next);
    } else {
      last->AddContinue(std::move(next));
    }
    last = added;
    pos += n;
    ++pieces;
  }
  return std::make_unique<TChartShapePropsStreamRecord>(0x08A4, body, head);
}

TEST_F(ChartShapeProps, LongXmlIsReadWholeAcrossItsPieces) {
  std::string xml = "<c:spPr>";
  while (xml.size() < 70000 - 9) xml += "<a:x/>";
  // Cuts the overshoot of the loop, so that with the nine-character end tag the text is 70,000
  // bytes. After the first 8,199 the other 61,801 need eight pieces.
  xml.resize(70000 - 9, ' ');
  xml += "</c:spPr>";
  int pieces = 0;
  auto record = LongStream(xml, pieces);
  EXPECT_EQ(pieces, 8);
  EXPECT_NE(record->ObjectProperties(), nullptr);
  EXPECT_EQ(std::string(seen.begin(), seen.end()), xml);
  EXPECT_EQ(record->Get_ObjectContext(), 1);
  EXPECT_FALSE(record->HasAutoMarkerShape());
  EXPECT_EQ(reports, 0);
}

// Asking again after a failure must not parse and report anew: three queries, one report. With
// 8,199 bytes in the record itself, 11,801 remain for two pieces.
TEST_F(ChartShapeProps, RefusedXmlGivesNoPropertiesAndOneReport) {
  std::string xml = "<bad>";
  xml.resize(20000, 'x');
  int pieces = 0;
  auto record = LongStream(xml, pieces);
  EXPECT_EQ(pieces, 2);
  EXPECT_EQ(record->ObjectProperties(), nullptr);
  EXPECT_TRUE(record->HasAutoFillColors());
  EXPECT_EQ(record->ObjectProperties(), nullptr);
  EXPECT_EQ(reports, 1);
}

TEST_F(ChartShapeProps, AGelFramePropertyTableReadsOnIntoTheFollowingRecords) {
  Bytes seenOpt;
  gelFrame_.emplace(std::make_unique<charttest::TFakeOptReader>(&seenOpt));
  // An OPT header announcing 10 bytes, 6 of them in this record and 4 in the next GELFRAME.
  Bytes first = {0x33, 0x00, 0x0B, 0xF0, 10, 0, 0, 0, 1, 2, 3, 4, 5, 6};
  TChartRecordList list;
  list.Add(std::make_unique<TChartGelFrameRecord>(0x1066, first));
  list.Add(std::make_unique<TChartGelFrameRecord>(0x1066, Bytes{7, 8, 9, 10}));
  auto* gel = static_cast<TChartGelFrameRecord*>(list.Get_Item(0));
  // The list and the record's own position are passed so that reading can go on into the next
  // record: 6 + 4 = 10 bytes, behind a single header.
  EXPECT_NE(gel->ShapeProperties(list, 0), nullptr);
  Bytes expected = first;
  for (std::uint8_t b : {7, 8, 9, 10}) expected.push_back(b);
  EXPECT_EQ(seenOpt, expected);
  // Without the second record the table is cut short.
  list.Delete(1);
  // Item 0 is untouched by the deletion, so gel is still valid. Now 6 of the 10 announced bytes
  // are there, and reading must fail instead of handing on a short table.
  try {
    gel->ShapeProperties(list, 0);
    FAIL() << "no error";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 20);
  }
}

}  // namespace
}  // namespace tabulon
