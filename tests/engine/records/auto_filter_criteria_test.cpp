// The criteria of one filtered column in the AUTOFILTER record's layout.
#include "engine/records/auto_filter_criteria.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tabulon {
namespace {

// Column 1; OR, the first condition picked from the list; "ab" equal, then >= 5.
const std::vector<std::uint8_t> kTextOrNumber = {
    0x01, 0x00, 0x05, 0x00,                                      // column, OR + simple 1
    0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00,  // text, =, 2 characters
    0x04, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x40,  // number, >=, 5.0
    0x00, 'a',  'b',                                             // the text, 8-bit
};

TEST(AutoFilterCriteria, ReadsAndWritesTheRecordLayout) {
  const std::optional<TAutoFilterCriteria> read = TAutoFilterCriteria::Decode(kTextOrNumber);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Column, 1);
  EXPECT_TRUE(read->Or);
  EXPECT_FALSE(read->TopN);
  EXPECT_EQ(read->Conditions[0].Kind, TAutoFilterValueKind::Text);
  EXPECT_EQ(read->Conditions[0].Op, TAutoFilterOp::Equal);
  EXPECT_EQ(read->Conditions[0].Text, u"ab");
  EXPECT_TRUE(read->Conditions[0].Simple);
  EXPECT_EQ(read->Conditions[1].Kind, TAutoFilterValueKind::Number);
  EXPECT_EQ(read->Conditions[1].Op, TAutoFilterOp::GreaterOrEqual);
  EXPECT_EQ(read->Conditions[1].Number, 5.0);
  EXPECT_FALSE(read->Conditions[1].Simple);
  std::vector<std::uint8_t> written;
  ASSERT_TRUE(read->Encode(written));
  EXPECT_EQ(written, kTextOrNumber);
}

TEST(AutoFilterCriteria, TopRulesWideTextsAndLimits) {
  TAutoFilterCriteria top;
  top.TopN = true;
  top.Top = false;
  top.Percent = true;
  top.TopCount = 500;
  std::vector<std::uint8_t> body;
  ASSERT_TRUE(top.Encode(body));
  // Bottom, percent, 500 in the top nine bits.
  EXPECT_EQ(body[2] | (body[3] << 8), 0x0010 | 0x0040 | (500 << 7));
  EXPECT_EQ(TAutoFilterCriteria::Decode(body), top);

  TAutoFilterCriteria wide;
  wide.Conditions[0] = {TAutoFilterValueKind::Text, TAutoFilterOp::NotEqual, 0, u"\u0416x"};
  ASSERT_TRUE(wide.Encode(body));
  EXPECT_EQ(std::vector<std::uint8_t>(body.begin() + 24, body.end()),
            (std::vector<std::uint8_t>{0x01, 0x16, 0x04, 'x', 0x00}));
  EXPECT_EQ(TAutoFilterCriteria::Decode(body), wide);

  // Texts the one-byte count cannot hold are refused; a body cut short reads as nothing.
  TAutoFilterCriteria empty;
  empty.Conditions[0] = {TAutoFilterValueKind::Text, TAutoFilterOp::Equal, 0, u""};
  EXPECT_FALSE(empty.Encode(body));
  empty.Conditions[0].Text = std::u16string(256, u'a');
  EXPECT_FALSE(empty.Encode(body));
  EXPECT_FALSE(
      TAutoFilterCriteria::Decode(std::vector<std::uint8_t>(kTextOrNumber.begin(), kTextOrNumber.end() - 1)));
  EXPECT_FALSE(TAutoFilterCriteria::Decode(
      std::vector<std::uint8_t>(kTextOrNumber.begin(), kTextOrNumber.begin() + 23)));
}

}  // namespace
}  // namespace tabulon
