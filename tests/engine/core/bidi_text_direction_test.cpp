/*
 * Checks how text direction is decided, from single characters up to whole strings. The first
 * tests pin the bidirectional class of individual UTF-16 units and the shape of the sorted run
 * table that holds the classes. The later ones check which character of a string settles its
 * direction, and how that result becomes a reading order unless the caller has given one.
 */
#include <gtest/gtest.h>

#include "engine/core/bidi_reference.h"
#include "engine/core/text_direction.h"

namespace tabulon {
namespace {

TEST(BidiReference, ClassesOfUnicode40) {
  using B = BidiReference;
  // Several cases sit on run edges, such as 0x0603 (AL) next to 0x0604 (L). Surrogate halves are
  // looked up as single units and come out as L.
  struct Case {
    char16_t c;
    std::uint8_t want;
  } cases[] = {
      {u'A', B::L},     {0x05D0, B::R},   {0x0627, B::AL},  {0x0660, B::AN},  {u'0', B::EN},
      {0x0300, B::NSM}, {u'\t', B::S},    {u'\n', B::B},    {u' ', B::WS},    {0xFEFF, B::BN},
      {0x2029, B::B},   {0x200F, B::R},   {u'+', B::ET},    {u'-', B::ET},    {u'/', B::ES},
      {0x00A0, B::CS},  {0x00AD, B::ON},  {0x180E, B::WS},  {0x0600, B::AL},  {0x0603, B::AL},
      {0x05C5, B::L},   {0x0604, B::L},   {0x0358, B::L},   {0x2B0E, B::L},   {0xFFFF, B::L},
      {0xD800, B::L},   {0xDFFF, B::L},   {0xE000, B::L},   {0xFDD0, B::L},   {0x202A, B::LRE},
      {0x202D, B::LRO}, {0x202B, B::RLE}, {0x202E, B::RLO}, {0x202C, B::PDF}, {u'%', B::ET},
      {u',', B::CS},    {u'.', B::CS},    {u'!', B::ON},    {0x0000, B::BN},  {0xFFFE, B::L},
  };
  // The character is streamed in hexadecimal so that a failure names the code unit that went
  // wrong.
  for (const Case& c : cases)
    EXPECT_EQ(BidiReference::Direction(c.c), c.want) << std::hex << static_cast<int>(c.c);
}

TEST(BidiReference, TableIsAscendingRunsEndingAtFFFF) {
  EXPECT_EQ(BidiReference::kPairCount, 576);
  // Runs start at 0 and the last one starts at 0xFFFF, so the table spans the whole char16_t
  // range.
  EXPECT_EQ(BidiReference::kPairs[0].First, 0);
  EXPECT_EQ(BidiReference::kPairs[0].Type, BidiReference::BN);
  EXPECT_EQ(BidiReference::kPairs[575].First, 0xFFFF);
  EXPECT_EQ(BidiReference::kPairs[575].Type, BidiReference::L);
  for (int i = 1; i < BidiReference::kPairCount; ++i) {
    // The order must be strict: two runs with the same start would leave the class of that
    // character ambiguous.
    EXPECT_LT(BidiReference::kPairs[i - 1].First, BidiReference::kPairs[i].First) << i;
    // Neighbouring runs differ; the closing pair may repeat the class before it.
    if (i + 1 < BidiReference::kPairCount) {
      EXPECT_NE(BidiReference::kPairs[i - 1].Type, BidiReference::kPairs[i].Type) << i;
    }
    EXPECT_LE(BidiReference::kPairs[i].Type, BidiReference::ON) << i;
  }
}

TEST(TTextAndUnicodeInfo, FirstDecidingCharacter) {
  // Spaces, ASCII digits and brackets are passed over, while $, %, comma and full stop settle the
  // text as left to right. An Arabic digit does the same unless the flag skips it, which is why
  // U+0661 before a Hebrew letter gives false, then true. Text with no deciding character is not
  // right to left.
  struct Case {
    const char16_t* text;
    bool rtl, rtlSkippingArabicDigits;
  } cases[] = {
      {u"\u05D0bc", true, true},  {u"\u0627", true, true},    {u"abc\u05D0", false, false},
      {u"12 \u05D0", true, true}, {u"$\u05D0", false, false}, {u"%\u05D0", false, false},
      {u",\u05D0", false, false}, {u".\u05D0", false, false}, {u"\u0661\u05D0", false, true},
      {u"\u0661a", false, false}, {u"", false, false},        {u"  ", false, false},
      {u"(\u05D0)", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TTextAndUnicodeInfo::IsTextRightToLeft(c.text, false), c.rtl);
    EXPECT_EQ(TTextAndUnicodeInfo::IsTextRightToLeft(c.text, true), c.rtlSkippingArabicDigits);
  }
}

TEST(TTextAndUnicodeInfo, ReadingOrderAndStartDirection) {
  // Order 0 asks for the order to be worked out. The Arabic digit settles it as 1, yet the start
  // direction skips that digit, reaches the Hebrew letter and becomes 2, so the two results may
  // disagree.
  TTextAndUnicodeInfo digitFirst = TTextAndUnicodeInfo::Create(TRichString(u"\u0661\u05D0"), 0);
  EXPECT_EQ(digitFirst.DefinedReadingOrder(), 1);
  EXPECT_TRUE(digitFirst.Get_TextStartsRightToLeft());
  EXPECT_EQ(digitFirst.ResolvedOrder, 1);
  EXPECT_EQ(digitFirst.StartDirection, 2);
  EXPECT_EQ(digitFirst.Get_Length(), 2);

  // A given order wins without the text being looked at.
  TTextAndUnicodeInfo given = TTextAndUnicodeInfo::Create(TRichString(u"abc"), 2);
  EXPECT_EQ(given.DefinedReadingOrder(), 2);
  // ResolvedOrder stays 0 because a given order is returned without being stored there.
  EXPECT_EQ(given.ResolvedOrder, 0);
  // The start direction still comes from the text, so "abc" starts left to right despite the given
  // order of 2.
  EXPECT_FALSE(given.Get_TextStartsRightToLeft());

  TTextAndUnicodeInfo hebrew = TTextAndUnicodeInfo::Create(TRichString(u"\u05D0"), 0);
  EXPECT_EQ(hebrew.DefinedReadingOrder(), 2);
  TTextAndUnicodeInfo empty = TTextAndUnicodeInfo::Create(TRichString(), 0);
  EXPECT_EQ(empty.DefinedReadingOrder(), 1);

  EXPECT_EQ(TTextAndUnicodeInfo::SampleMg().Text.Value(), u"Mg");
  EXPECT_EQ(TTextAndUnicodeInfo::SampleMg().ReadingOrder, 1);
  EXPECT_EQ(TTextAndUnicodeInfo::SampleM().Text.Value(), u"M");
}

}  // namespace
}  // namespace tabulon
