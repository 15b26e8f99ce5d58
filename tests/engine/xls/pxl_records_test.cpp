// Pocket Excel records rebuilt as BIFF8 bodies: record lengths by version, the header check,
// colours, and each rebuilt record on hand-made bodies (row heights and column widths in pixels
// for version 1, hidden and frozen flags, the XF layout of both versions).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/xls_messages.h"
#include "engine/xls/pxl_records.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;

namespace pxlrecordstest {

using Bytes = std::vector<std::uint8_t>;
using modeltest::XlsErrorOf;

TEST(PxlRecords, LengthsIdsAndVersions) {
  struct Case {
    std::uint8_t id;
    std::uint16_t biff8;
    int length1, length2;
  };
  const Case cases[] = {
      {0x01, 0x0201, 5, 5}, {0x06, 0x0006, 16, 16}, {0x09, 0x0809, 4, 4}, {0x0A, 0x000A, 0, 0},
      {0x18, 0x0018, 5, 7}, {0x3E, 0x023E, 3, 5},   {0x7D, 0x007D, 6, 9}, {0xE0, 0x00E0, 22, 22},
      {0x1E, 0x041E, 1, 1}, {0x31, 0x0031, 15, 15}, {0x85, 0x0085, 2, 2}, {0x2F, 0x002F, 14, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pxl::GetId(c.id), c.biff8) << int(c.id);
    EXPECT_EQ(pxl::GetLength(c.id, pxl::kVersion1), c.length1) << int(c.id);
    EXPECT_EQ(pxl::GetLength(c.id, pxl::kVersion2), c.length2) << int(c.id);
  }
  std::u16string message;
  EXPECT_EQ(XlsErrorOf([] { pxl::GetLength(0x02, pxl::kVersion2); }, &message), 59);
  EXPECT_NE(message.find(u"\"0x2\""), std::u16string::npos);
  EXPECT_EQ(XlsErrorOf([] { pxl::GetId(0xFF); }), 59);

  EXPECT_EQ(pxl::VersionOf(9), pxl::kVersion1);
  EXPECT_EQ(pxl::VersionOf(0x010E), pxl::kVersion2);
  EXPECT_EQ(pxl::VersionOf(0x010F), pxl::kVersion2);
  EXPECT_EQ(XlsErrorOf([] { pxl::VersionOf(0x0600); }), 58);

  const std::vector<std::pair<Bytes, bool>> headers = {
      {{0x09, 0x09, 0x00, 0x05, 0x00}, true},  {{0x09, 0x0F, 0x01, 0x05, 0x00, 0x42}, true},
      {{0x09, 0x0E, 0x01, 0x05, 0x00}, true},  {{0x09, 0x09, 0x00, 0x10, 0x00}, false},  // a sheet
      {{0x09, 0x00, 0x06, 0x05, 0x00}, false}, {{0x08, 0x09, 0x00, 0x05, 0x00}, false},
      {{0x09, 0x09, 0x00, 0x05}, false},
  };
  for (const auto& [bytes, valid] : headers) EXPECT_EQ(pxl::CheckHeader(bytes), valid) << bytes.size();
}

TEST(PxlRecords, ColoursMoveByEightAndHighOnesAreAutomatic) {
  const std::pair<std::uint8_t, std::uint16_t> cases[] = {{0, 8},   {1, 9},    {119, 127}, {120, 0},
                                                          {127, 7}, {128, 64}, {200, 64},  {255, 64}};
  for (const auto& [stored, index] : cases) EXPECT_EQ(pxl::GetColor(stored), index) << int(stored);
}

TEST(PxlRecords, RowsColumnsAndWindows) {
  struct Case {
    const char* name;
    Bytes got;
    Bytes want;
  };
  const double colMult = 36.57;
  const auto w = static_cast<std::uint16_t>(std::trunc(64 * colMult + 0.00001));
  const Case cases[] = {
      {"BOF of a sheet",
       pxl::GetBofData(Bytes{0x0F, 0x01, 0x10, 0x00}),
       {0x00, 0x06, 0x10, 0x00, 0xD3, 0x18, 0xCD, 0x07, 0, 0, 0, 0, 0x06, 0x03, 0, 0}},
      {"a version 1 row 20 pixels high",
       pxl::GetRowData(Bytes{5, 0, 20, 0, 0, 0, 9, 0}, pxl::kVersion1, 17),
       {5, 0, 0, 0, 0, 0, 0x2C, 0x01, 0, 0, 0, 0, 0xC0, 0, 17, 0, 0, 0, 0, 0}},
      {"a hidden version 2 row in twips",
       pxl::GetRowData(Bytes{5, 0, 0x2C, 0x01, 1, 0, 9, 0}, pxl::kVersion2, 3),
       {5, 0, 0, 0, 0, 0, 0x2C, 0x01, 0, 0, 0, 0, 0xE0, 0, 3, 0, 0, 0, 0, 0}},
      {"a version 1 column of 64 pixels",
       pxl::GetColInfoData(Bytes{2, 0, 64, 0, 0, 0}, pxl::kVersion1, colMult, 4),
       {2, 0, 2, 0, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), 4, 0, 0, 0, 0, 0}},
      {"a hidden version 1 column",
       pxl::GetColInfoData(Bytes{2, 0, 64, 0x40, 0, 0}, pxl::kVersion1, colMult, 4),
       {2, 0, 2, 0, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), 4, 0, 1, 0, 0, 0}},
      {"hidden version 2 columns",
       pxl::GetColInfoData(Bytes{1, 0, 3, 0, 0x00, 0x09, 7, 0, 1}, pxl::kVersion2, colMult, 6),
       {1, 0, 3, 0, 0x00, 0x09, 6, 0, 1, 0, 0, 0}},
      {"a selection",
       pxl::GetSelectionData(Bytes{2, 0, 1, 4, 0, 3, 3, 0, 2}),
       {3, 3, 0, 2, 0, 0, 0, 1, 0, 2, 0, 4, 0, 1, 3}},
      {"the workbook window",
       pxl::GetWindow1Data(Bytes{0, 0, 2, 0}),
       {0, 0, 0, 0, 0, 0, 0, 0, 0x38, 0, 2, 0, 0, 0, 0, 0, 0x58, 0x02}},
      {"a version 1 sheet window",
       pxl::GetWindow2Data(Bytes{10, 0, 3}, pxl::kVersion1),
       {0xB6, 0, 10, 0, 3, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a frozen version 2 sheet window without split",
       pxl::GetWindow2Data(Bytes{10, 0, 3, 0x08, 0x01}, pxl::kVersion2),
       {0xBE, 0x01, 10, 0, 3, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"hidden default rows", pxl::GetDefaultRowHeightData(Bytes{1, 0, 0xFF, 0}), {2, 0, 0xFF, 0}},
      {"default rows", pxl::GetDefaultRowHeightData(Bytes{0, 0, 0xFF, 0}), {0, 0, 0xFF, 0}},
      {"the default column width", pxl::GetDefColWidthData(Bytes{0, 0, 0, 8, 0, 0}), {8, 0}},
      {"a pane", pxl::GetPaneData(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}), {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(PxlRecords, FontsAndNames) {
  const Bytes body = {0xC8, 0, 0x02, 0, 0, 0x55, 0xBC, 0x02, 0, 0, 1, 2, 0, 0, 5};
  Bytes want = {0xC8, 0, 0x02, 0, 8, 0, 0xBC, 0x02, 0, 0, 1, 2, 0, 0, 5, 0, 'A', 'r', 'i', 'a', 'l'};
  EXPECT_EQ(pxl::GetFontData(body, u"Arial"), want);
  Bytes automatic = body;
  automatic[4] = 200;
  want[4] = 64;
  EXPECT_EQ(pxl::GetFontData(automatic, u"Arial"), want);

  bool twoByte = true;
  EXPECT_EQ(pxl::NameBytes(u"Ab", twoByte), (Bytes{'A', 'b'}));
  EXPECT_FALSE(twoByte);
  EXPECT_EQ(pxl::NameBytes(u"\u03A9b", twoByte), (Bytes{0xA9, 0x03, 'b', 0}));
  EXPECT_TRUE(twoByte);
}

TEST(PxlRecords, CellFormatsOfBothVersions) {
  // Version 2: font 3, format 7, alignment centre/bottom, top and right thin, solid fill.
  Bytes v2(22, 0);
  v2[0] = 3;
  v2[2] = 7;
  v2[10] = 0x32;  // centre (2), stored vertical 3 -> bottom (2)
  v2[11] = 0x09;  // top and right
  v2[14] = 2;     // fill colour 2 -> index 10
  v2[16] = 0;     // top colour 0 -> 8
  v2[17] = 1;
  v2[18] = 2;
  v2[19] = 128;  // right: automatic
  const Bytes x2 = pxl::GetXFData(v2, pxl::kVersion2);
  EXPECT_EQ(x2, (Bytes{3, 0, 7, 0, 1, 0, 0x22, 0, 0, 0xFC, 0x10, 0x01, 9, 0x20, 8, 5, 0, 0x04, 0x8A, 0x20}));
  // Version 1: the same fields two bytes later, no fill, every border colour automatic.
  Bytes v1(22, 0);
  v1[0] = 3;
  v1[4] = 7;
  v1[12] = 0x12;  // left, stored vertical 1 -> top (0)
  v1[13] = 0x06;  // left and bottom
  v1[14] = 0xFF;
  const Bytes x1 = pxl::GetXFData(v1, pxl::kVersion1);
  EXPECT_EQ(x1,
            (Bytes{3, 0, 7, 0, 1, 0, 0x02, 0, 0, 0xFC, 0x01, 0x10, 64, 0x20, 64, 0x20, 0, 0, 0xC0, 0x20}));
}

}  // namespace pxlrecordstest
