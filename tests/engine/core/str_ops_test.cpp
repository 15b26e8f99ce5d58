/*
 * Measures, reads, compresses and converts counted strings held in raw record bytes. Such a string
 * is a count of one or two bytes, an option byte, optional run and extra-data sizes, then the
 * characters; the expected values rest on bit 0x01 of the option for two-byte characters, 0x08 for
 * runs and 0x04 for extra data. ReadStr instead follows a chain of linked records, moving the
 * caller's record and position along, so its tests check where it stops as well as the text.
 */
#include "engine/core/str_ops.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_encoding.h"
#include "engine/records/base_record.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(StrOpsTest, GetStrLenTable) {
  struct Case {
    Bytes data;
    bool len16, external;
    std::int64_t length, want;
  };
  // The second row has option 0x0D, so all optional parts are present: 2 count + 1 option + 2 run
  // count + 4 extra size + 5 * 2 characters + 2 * 4 runs + 6 extra bytes = 33. The characters need
  // not be present, since only the header fields are read.
  const std::vector<Case> cases = {
      {{0x05, 0x00, 0x01}, true, false, 0, 13},
      {{0x05, 0x00, 0x0D, 0x02, 0x00, 0x06, 0x00, 0x00, 0x00}, true, false, 0, 33},
      {{0x05, 0x00}, false, false, 0, 7},                    // 8-bit count, option 0
      {{0x08, 0x03, 0x00}, false, true, 4, 1 + 2 + 4 + 12},  // external count, runs only
  };
  for (const auto& c : cases) EXPECT_EQ(StrOps::GetStrLen(c.len16, c.data, 0, c.external, c.length), c.want);
  // Every field is read, so one outside the data raises.
  EXPECT_THROW(StrOps::GetStrLen(true, Bytes{0x05, 0x00, 0x08, 0x01}, 0, false, 0), rtl::ERangeError);
  // The count fits but the option byte does not. GetSimpleString accepts the same layout as an
  // empty string.
  EXPECT_THROW(StrOps::GetStrLen(true, Bytes{0x05, 0x00}, 0, false, 0), rtl::ERangeError);
}

TEST(StrOpsTest, GetSimpleStringTable) {
  struct Case {
    Bytes data;
    bool len16;
    std::u16string text;
    std::int64_t size;
  };
  // In the fifth row the size is 8 header bytes, 2 characters, one 4-byte run and 3 extra bytes.
  // In the last row one byte follows the option, too few for a two-byte run count, so that byte
  // becomes the character.
  const std::vector<Case> cases = {
      {{0x03, 0x00, 0x00, 0x41, 0x42, 0x43}, true, u"ABC", 6},
      {{0x03, 0x00, 0x01, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00}, true, u"ABC", 9},
      {{0x03, 0x00}, true, u"", 2},                 // the count field ends the data
      {{0x05, 0x00, 0x41, 0x42}, false, u"AB", 7},  // cut at the end, size counts all five
      {{0x02, 0x0C, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0xE9, 0x7A}, false, u"\u00E9z", 8 + 2 + 4 + 3},
      {{0x01, 0x08, 0x01}, false, u"\u0001", 3},  // a run count that does not fit is not read
  };
  for (const auto& c : cases) {
    // Both outputs start with stale values, so the empty-string row also proves that they are
    // overwritten.
    std::u16string text = u"old";
    std::int64_t size = -1;
    StrOps::GetSimpleString(c.len16, c.data, 0, false, 0, text, size);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(size, c.size);
  }
  std::u16string text;
  std::int64_t size;
  // Two-byte text that runs past the data raises, whereas one-byte text is cut at the end.
  EXPECT_THROW(StrOps::GetSimpleString(true, Bytes{0x03, 0x00, 0x01, 0x41, 0x00}, 0, false, 0, text, size),
               rtl::ERangeError);
  EXPECT_THROW(StrOps::GetSimpleString(true, Bytes{0x03}, 0, false, 0, text, size), rtl::ERangeError);
}

// Builds a record holding the first piece, with each later piece as a continuation owned by the
// one before it. At least one piece is required, because pieces[0] is read unconditionally.
std::unique_ptr<TxBaseRecord> Chain(std::vector<Bytes> pieces) {
  auto rec = std::make_unique<TxBaseRecord>(0xFC, pieces[0]);
  // Points at the empty owning slot at the end of the chain, so appending needs no special case
  // for the first continuation.
  std::unique_ptr<TContinueRecord>* tail = &rec->Continue;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    *tail = std::make_unique<TContinueRecord>(0x3C, pieces[i]);
    tail = &(*tail)->Continue;
  }
  return rec;
}

TEST(StrOpsTest, ReadStrSwitchesCharacterWidthAtEachContinuation) {
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;
    std::uint8_t option;
    std::int32_t count;
    std::u16string text;
    std::uint8_t actual;
    std::int32_t endPiece, endPos;
  };
  // In the first row AB comes from piece 0; piece 1 opens with its own option byte 0x01, then
  // three two-byte characters, so reading stops at 1 + 3 * 2 = 7. The actual option keeps the wide
  // bit once any piece has set it, even if a later piece is narrow, and keeps other bits such as
  // 0x08. A piece with nothing but its option byte is passed over.
  const std::vector<Case> cases = {
      {"8 then 16",
       {{0x41, 0x42}, {0x01, 0x43, 0x00, 0x44, 0x00, 0x3A, 0x04}},
       0x00,
       5,
       u"ABCD\u043A",
       0x01,
       1,
       7},
      {"16 then 8", {{0x41, 0x00}, {0x00, 0x42, 0x43, 0x99}}, 0x01, 3, u"ABC", 0x01, 1, 3},
      {"8 then 8 keeps option", {{0x41}, {0x00, 0x42}}, 0x08, 2, u"AB", 0x08, 1, 2},
      {"one piece", {{0x41, 0x42, 0x43}}, 0x00, 2, u"AB", 0x00, 0, 2},
      {"bare flag piece", {{0x41}, {0x01}, {0x00, 0x42}}, 0x00, 2, u"AB", 0x01, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = Chain(c.pieces);
    TxBaseRecord* cur = rec.get();
    std::int32_t pos = 0;
    std::u16string text;
    std::uint8_t actual = c.option;
    StrOps::ReadStr(cur, pos, text, c.option, actual, c.count);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(actual, c.actual);
    TxBaseRecord* expected = rec.get();
    // Walks the links to the expected piece, so the check below compares record identity and not
    // just equal bytes.
    for (int i = 0; i < c.endPiece; ++i) expected = expected->Continue.get();
    EXPECT_EQ(cur, expected);
    EXPECT_EQ(pos, c.endPos);
  }
}

TEST(StrOpsTest, ReadStrPastTheLastPieceRaises) {
  auto rec = Chain({{0x41, 0x42}});
  TxBaseRecord* cur = rec.get();
  std::int32_t pos = 0;
  std::u16string text;
  std::uint8_t actual = 0;
  try {
    StrOps::ReadStr(cur, pos, text, 0, actual, 3);
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 14);
  }
  EXPECT_EQ(text, u"AB");  // what was read stays
  // A start position already beyond the two bytes of the only piece must raise too.
  pos = 3;
  cur = rec.get();
  EXPECT_THROW(StrOps::ReadStr(cur, pos, text, 0, actual, 5), ETabulonXlsAdapterException);
}

TEST(StrOpsTest, CompressAndWidth) {
  const std::u16string text = u"AB\u0416";
  // The 0xEE filler shows which bytes each call touches.
  Bytes d(4, 0xEE);
  // U+0416 does not fit in one byte: the result is false and its slot keeps the filler. The
  // best-effort variant also returns false but writes a question mark, 0x3F, there.
  EXPECT_FALSE(StrOps::CompressUnicode(text, d, 1));
  EXPECT_EQ(d, (Bytes{0xEE, 0x41, 0x42, 0xEE}));
  EXPECT_FALSE(StrOps::CompressBestUnicode(text, d, 1));
  EXPECT_EQ(d, (Bytes{0xEE, 0x41, 0x42, 0x3F}));
  EXPECT_TRUE(StrOps::CompressUnicode(u"\u00FFz", d, 0));
  EXPECT_EQ(d[0], 0xFF);
  // Three characters from offset 2 would need five bytes, and the buffer has four.
  EXPECT_THROW(StrOps::CompressUnicode(u"abc", d, 2), rtl::ERangeError);
  EXPECT_TRUE(StrOps::IsWide(text));
  EXPECT_FALSE(StrOps::IsWide(u"\u00FF"));
  // The requested length of 5 is cut to the two bytes available; a start beyond the data, as
  // below, gives an empty string.
  EXPECT_EQ(StrOps::UnCompressUnicode(Bytes{0x61, 0xE9}, 0, 5), u"a\u00E9");
  EXPECT_EQ(StrOps::UnCompressUnicode(Bytes{0x61}, 3, 5), u"");
}

TEST(StrOpsTest, Biff5ToBiff8Conversion) {
  const TEncoding cp1252(1252);
  struct Case {
    const char* name;
    Bytes data;
    bool len16;
    std::int32_t prefix;
    Bytes want;
  };
  // The prefix is copied as is, the count is always written as two bytes and an option byte is
  // inserted after it. Bytes behind the counted characters, such as 0xAA in the first row, are
  // dropped.
  const std::vector<Case> cases = {
      {"8-bit count",
       {1, 2, 3, 4, 0x02, 0x48, 0x69, 0xAA},
       false,
       4,
       {1, 2, 3, 4, 0x02, 0x00, 0x00, 0x48, 0x69}},
      {"16-bit count", {9, 0x02, 0x00, 0x48, 0x69}, true, 1, {9, 0x02, 0x00, 0x00, 0x48, 0x69}},
      // 0x80 is the euro sign in code page 1252, above 255: the string becomes 16-bit.
      {"wide", {0x02, 0x80, 0x41}, false, 0, {0x02, 0x00, 0x01, 0xAC, 0x20, 0x41, 0x00}},
      {"empty", {}, false, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Old content must be replaced, even when the input is empty.
    Bytes result = {0xDE, 0xAD};
    StrOps::GetBiff8StringFromBiff5(c.len16, c.data, c.prefix, &cp1252, result);
    EXPECT_EQ(result, c.want);
  }
  // The string may stand elsewhere than right after the prefix.
  Bytes result;
  // One prefix byte is kept and the string is read at offset 3, so the bytes 8 and 0xFF between
  // them do not reach the result.
  StrOps::GetBiff8StringFromBiff5(false, Bytes{7, 8, 0xFF, 0x01, 0x5A}, 1, 3, &cp1252, result);
  EXPECT_EQ(result, (Bytes{7, 0x01, 0x00, 0x00, 0x5A}));
  // Plain ASCII bytes of a page that shifts on them are decoded, not copied: ESC $ B 0x30 0x21 is one
  // ideograph.
  const TEncoding iso2022(50220);
  // The source count is in bytes, the new one in characters: eight bytes decode to the single
  // U+4E9C, stored low byte first.
  StrOps::GetBiff8StringFromBiff5(false, Bytes{0x08, 0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B'}, 0, &iso2022,
                                  result);
  EXPECT_EQ(result, (Bytes{0x01, 0x00, 0x01, 0x9C, 0x4E}));
}

TEST(StrOpsTest, GetBiff5StringWithAndWithoutEncoding) {
  const TEncoding cp1252(1252);
  std::u16string text;
  StrOps::GetBiff5String(false, Bytes{0x02, 0x80, 0x41}, 0, &cp1252, text);
  EXPECT_EQ(text, u"\u20ACA");
  StrOps::GetBiff5String(true, Bytes{0x02, 0x00, 0x00, 0x80, 0x41}, 0, nullptr, text);
  EXPECT_EQ(text, u"\u0080A");  // no encoding: the current layout, option byte and all
  // This overload takes the count, 2, as an argument, so the data starts directly with the
  // characters.
  StrOps::GetBiff5String(true, Bytes{0x80, 0x41}, 0, 2, &cp1252, text);
  EXPECT_EQ(text, u"\u20ACA");
  StrOps::GetBiff5String(true, Bytes{0x01, 0x41, 0x00}, 0, 1, nullptr, text);
  EXPECT_EQ(text, u"A");
  // With an encoding, a count larger than the data raises instead of cutting the text.
  EXPECT_THROW(StrOps::GetBiff5String(false, Bytes{0x05, 0x41}, 0, &cp1252, text), rtl::ERangeError);
}

}  // namespace
}  // namespace tabulon
