#include "engine/core/tabulon_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash_coder.h"

namespace tabulon {
namespace {

TEST(TabulonHash, KnownVectors) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t seed;
    uint32_t hash;
  } cases[] = {
      {{}, 0, 0},
      {{}, 1, 0x514E28B7u},
      {{0, 0, 0, 0}, 0, 0x2362F9DEu},
      {{0x21, 0x43, 0x65, 0x87}, 0, 0xF55B516Bu},
      {{0x21, 0x43, 0x65}, 0, 0x7E4A8634u},
      {{0x21, 0x43}, 0, 0xA0F7B07Au},
      {{0x21}, 0, 0x72661CF4u},
      {{}, 0xFFFFFFFFu, 0x81F16F39u},
  };
  for (const auto& c : cases) EXPECT_EQ(TabulonHash(c.bytes.data(), c.bytes.size(), c.seed), c.hash);
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(TabulonHash(fox.data(), fox.size(), 0), 0x2E4FF723u);
}

TEST(TabulonHash, TextIsHashedAsUtf16LeBytes) {
  EXPECT_EQ(TabulonHash(u""), 0u);
  EXPECT_EQ(TabulonHash(u"Sheet1"), 0x34C1D398u);
  EXPECT_EQ(SwitchHash(u"Sheet1"), 0x34C1D398u);
  // Odd and even numbers of code units against the byte form.
  for (const std::u16string s : {u"a", u"ab", u"abc", u"\u00E9t\u00E9", u"\U0001F600x"}) {
    std::vector<uint8_t> le;
    for (char16_t c : s) {
      le.push_back(static_cast<uint8_t>(c & 0xFF));
      le.push_back(static_cast<uint8_t>(c >> 8));
    }
    EXPECT_EQ(TabulonHash(s), TabulonHash(le.data(), le.size(), 0));
  }
}

TEST(HashCoder, Combiners) {
  EXPECT_EQ(HashCoder::Hash(u""), 0);
  EXPECT_EQ(HashCoder::HashCaseInsensitive(u""), 0);
  EXPECT_EQ(HashCoder::Hash(std::span<const uint8_t>()), 0);
  EXPECT_EQ(HashCoder::Hash(u"Sheet1"), static_cast<int32_t>(0x34C1D398u));
  EXPECT_EQ(HashCoder::HashCaseInsensitive(u"SHEET1"), HashCoder::Hash(u"sheet1"));
  EXPECT_EQ(HashCoder::Hash(true), 1);
  EXPECT_EQ(HashCoder::Hash(false), 0);
  // Mantissa in [0.5, 1) as 8 bytes, then the binary exponent as 4 bytes seeded with that hash.
  EXPECT_EQ(HashCoder::Hash(0.0), HashCoder::Hash(-0.0));
  EXPECT_EQ(HashCoder::Hash(0.0), -275227671);
  EXPECT_EQ(HashCoder::Hash(1.5), -2033021020);
  EXPECT_EQ(HashCoder::Hash(-2.75), -1879086135);
  EXPECT_EQ(HashCoder::Hash(1e300), 440463251);
  // GetHash starts from 17 and folds each integer as 4 little-endian bytes.
  const uint8_t one[4] = {1, 0, 0, 0};
  const uint8_t two[4] = {2, 0, 0, 0};
  const uint32_t h1 = TabulonHash(one, 4, 17);
  EXPECT_EQ(HashCoder::GetHash({1}), static_cast<int32_t>(h1));
  EXPECT_EQ(HashCoder::GetHash({1, 2}), static_cast<int32_t>(TabulonHash(two, 4, h1)));
  EXPECT_EQ(HashCoder::GetHash({}), 17);
  EXPECT_EQ(HashCoder::IncrementalHash(17, 1), HashCoder::GetHashIncremental(17, 1));
  const uint8_t i64[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(HashCoder::Hash(int64_t{1}), static_cast<int32_t>(TabulonHash(i64, 8, 0)));
  const std::u16string texts[] = {u"a", u"b"};
  EXPECT_EQ(HashCoder::Hash(std::span<const std::u16string>(texts)),
            HashCoder::GetHashIncremental(HashCoder::GetHashIncremental(7, HashCoder::Hash(u"a")),
                                          HashCoder::Hash(u"b")));
  // Mixed values: an integer is itself, a text its hash, a null object 0.
  EXPECT_EQ(HashCoder::GetHashObj({5, u"a", static_cast<const TTabulonObject*>(nullptr)}),
            HashCoder::GetHash({5, HashCoder::Hash(u"a"), 0}));
  EXPECT_EQ(HashCoder::GetHashObj({'a'}), HashCoder::GetHash({HashCoder::Hash(u"a")}));
  // A wide character is not folded in: it counts as 0, not as its code.
  EXPECT_EQ(HashCoder::GetHashCode(u'a'), 0);
  EXPECT_EQ(HashCoder::GetHashObj({u'a', 5}), HashCoder::GetHash({0, 5}));
}

}  // namespace
}  // namespace tabulon
