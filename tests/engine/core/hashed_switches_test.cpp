/*
 * Checks that a switch over strings, which works by hash and number, accepts its own keys and
 * nothing else. The small arithmetic helpers run MurmurHash3's block step forwards and backwards,
 * which lets Collide build a text whose hash equals that of a real key. The tests then feed in
 * real keys, near misses and such forged texts, where a miss yields 0, and finally walk the key
 * tables of the whole family for clashes.
 */
#include "engine/core/hashed_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/tabulon_hash.h"

namespace tabulon {
namespace {

// The rotation must lie between 1 and 31: 0 would shift by 32 bits, which is undefined for a
// 32-bit value.
uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
uint32_t Rotr(uint32_t x, int r) { return (x >> r) | (x << (32 - r)); }
// Inverse of an odd number modulo 2^32 by Newton's iteration. The start x = a is right in the low
// 3 bits, as an odd square is 1 modulo 8, and each round doubles that: 6, 12, 24, 48. For a = 5
// the result is 0xCCCCCCCD. Even numbers have no inverse.
uint32_t Inverse(uint32_t a) {
  uint32_t x = a;
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}
uint32_t Mix(uint32_t k) { return Rotl(k * 0xCC9E2D51u, 15) * 0x1B873593u; }
// Undoes Mix in reverse order: second factor, rotation, first factor.
uint32_t Unmix(uint32_t m) { return Rotr(m * Inverse(0x1B873593u), 15) * Inverse(0xCC9E2D51u); }
uint32_t Step(uint32_t h, uint32_t k) { return Rotl(h ^ Mix(k), 13) * 5 + 0xE6546B64u; }

// A different text of the same length whose MurmurHash3 equals that of key (at least four code
// units): the first block is changed and the second chosen to bring the state back.
std::u16string Collide(const std::u16string& key) {
  // Packs two UTF-16 code units into a block, the first in the low half.
  auto block = [&](std::size_t i) { return uint32_t{key[2 * i]} | uint32_t{key[2 * i + 1]} << 16; };
  const uint32_t s2 = Step(Step(0, block(0)), block(1));
  const uint32_t a = block(0) ^ 0x00210021u;
  const uint32_t s1 = Step(0, a);
  // Solves Step(s1, b) = s2 for b. From here on the state matches that of the original, and the
  // remaining text and the length are unchanged, so the final hash is equal too.
  const uint32_t b = Unmix(Rotr((s2 - 0xE6546B64u) * Inverse(5), 13) ^ s1);
  std::u16string out = key;
  out[0] = char16_t(a & 0xFFFF);
  out[1] = char16_t(a >> 16);
  out[2] = char16_t(b & 0xFFFF);
  out[3] = char16_t(b >> 16);
  return out;
}

TEST(CoreSwitch, MatchesExactKeysOnly) {
  struct Case {
    std::u16string text;
    int32_t number;
  } cases[] = {
      {u"_xlnm.Print_Area", CoreSwitch::Xlnm_Print_Area},
      {u"_xlnm._FilterDatabase", CoreSwitch::Xlnm_FilterDatabase},
      {u"_xlnm.Consolidate_Area", CoreSwitch::Xlnm_Consolidate_Area},
      {u"_xlnm.print_area", 0},  // case-sensitive
      {u"Print_Area", 0},
      {u"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CoreSwitch::HashGetInternal(c.text), c.number);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"true"), CoreSwitch::Bool_true);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"0"), CoreSwitch::Bool_0);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"off"), CoreSwitch::Bool_off);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"TRUE"), 0);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"_xlnm.Extract"), 0);  // another switch's key
}

TEST(CoreSwitch, TextWithTheSameHashIsNotTakenForTheKey) {
  for (const std::u16string key : {u"true", u"false", u"_xlnm.Print_Area"}) {
    const std::u16string forged = Collide(key);
    ASSERT_NE(forged, key);
    // Proves that the forgery really collides; without this the two checks below could pass for
    // the wrong reason.
    ASSERT_EQ(SwitchHash(forged), SwitchHash(key));
    EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(forged), 0);
    EXPECT_EQ(CoreSwitch::HashGetInternal(forged), 0);
  }
}

TEST(CoreSwitch, FamilyNumbersAreConsistentAndHashesDistinct) {
  std::map<uint32_t, std::u16string_view> byHash;
  std::map<std::u16string_view, int32_t> byText;
  std::map<int32_t, std::u16string_view> byNumber;
  for (const THashedSwitch* s : CoreSwitch::AllSwitches()) {
    for (const auto& k : s->Keys()) {
      // Zero is the answer for no match, so no key may use it.
      EXPECT_GT(k.number, 0);
      // emplace keeps an earlier entry, so a key may occur in several switches provided that its
      // text, hash and number agree.
      auto [h, newHash] = byHash.emplace(k.hash, k.text);
      EXPECT_TRUE(newHash || h->second == k.text) << "hash shared by two keys";
      auto [t, newText] = byText.emplace(k.text, k.number);
      EXPECT_TRUE(newText || t->second == k.number);
      auto [n, newNumber] = byNumber.emplace(k.number, k.text);
      EXPECT_TRUE(newNumber || n->second == k.text);
    }
  }
  // Numbered without gaps from 1.
  EXPECT_EQ(byNumber.begin()->first, 1);
  // Numbers 1, 2, 4 would give a last number of 4 against a size of 3 and fail here.
  EXPECT_EQ(byNumber.rbegin()->first, static_cast<int32_t>(byNumber.size()));
}

}  // namespace
}  // namespace tabulon
