/*
 * Follows a text and its formatting runs through joining, replacing, cutting out a part, the
 * binary run array and comparison. A run gives the character where a font begins, so an operation
 * that moves text has to move the runs along with it. RunsOf turns a result into pairs of position
 * and font, which makes run order and repeats count in the comparison. The binary form holds font
 * indexes instead of fonts, so the book that wrote it must also read it back; TFontListBook plays
 * that part.
 */
#include "engine/core/rich_string.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/lists.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

TTbnFont Font(const char16_t* name, std::uint16_t style = 0) {
  TTbnFont f;
  f.Name = name;
  f.Size20 = 200;
  f.Style = style;
  return f;
}

const TTbnFont kBold = Font(u"Arial", TTbnFontStyles::Bold);
const TTbnFont kItalic = Font(u"Arial", TTbnFontStyles::Italic);
const TTbnFont kMono = Font(u"Courier");

TRichString Rich(std::u16string text, std::vector<TRTFRun> runs) {
  return TRichString(std::move(text), runs);
}

// (first character, font name and style) of each run, for comparing run lists at a glance.
std::vector<std::pair<std::int32_t, TTbnFont>> RunsOf(const TRichString& r) {
  std::vector<std::pair<std::int32_t, TTbnFont>> out;
  for (const TRTFRun& run : r.Runs()) out.emplace_back(run.FirstChar, run.Font);
  return out;
}
using Runs = std::vector<std::pair<std::int32_t, TTbnFont>>;

// A font list that adds fonts it has not seen and reads them back by index.
class TFontListBook : public testing::TFakeExcelFile {
 public:
  // Index 0 is taken from the start, so the first new font gets index 1.
  std::vector<TTbnFont> fonts{Font(u"Default")};
  TTbnFont GetFont(std::int32_t index) override {
    // An index outside the list falls back to the first font instead of failing.
    return index >= 0 && index < static_cast<std::int32_t>(fonts.size()) ? fonts[index] : fonts[0];
  }
  std::int32_t AddFont(const TTbnFont& font) override {
    // An equal font gives back its old index, so adding it twice does not grow the list.
    for (std::size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i] == font) return static_cast<std::int32_t>(i);
    fonts.push_back(font);
    return static_cast<std::int32_t>(fonts.size() - 1);
  }
};

TEST(RichString, Concatenation) {
  // Runs of the right text move by the length of the left one: 0 + 3 = 3.
  const TRichString joined = TRichString(u"abc") + Rich(u"def", {{0, kBold}});
  EXPECT_EQ(U8(joined.Value()), "abcdef");
  EXPECT_EQ(RunsOf(joined), (Runs{{3, kBold}}));
  // An empty left text drops its own runs.
  const TRichString left = Rich(u"", {{0, kItalic}}) + Rich(u"x", {{0, kBold}});
  EXPECT_EQ(RunsOf(left), (Runs{{0, kBold}}));
  const TRichString right = Rich(u"ab", {{1, kItalic}}) + Rich(u"", {{0, kBold}});
  EXPECT_EQ(RunsOf(right), (Runs{{1, kItalic}}));
  // Nothing is merged or sorted.
  const TRichString both = Rich(u"ab", {{1, kItalic}, {0, kBold}}) + Rich(u"cd", {{0, kItalic}});
  EXPECT_EQ(RunsOf(both), (Runs{{1, kItalic}, {0, kBold}, {2, kItalic}}));
}

TEST(RichString, Replace) {
  struct Case {
    const char* what;
    TRichString source;
    const char16_t* oldText;
    const char16_t* newText;
    bool ignoreCase;
    const char* text;
    Runs runs;
  };
  // Runs after a match shift by the change in length: b to xyz adds 2, so a run at 2 moves to 4. A
  // run at the match stays at its start, and one inside is dropped. Removing both a's from aab
  // brings the runs at 0 and 1 together at 0, where the later one wins. A run at the very end,
  // position 3 of abc, is kept unless the last match reaches the end as well.
  const Case cases[] = {
      {"run after the match moves", Rich(u"abcd", {{2, kBold}}), u"b", u"xyz", false, "axyzcd", {{4, kBold}}},
      {"run at the match formats the new text",
       Rich(u"abcd", {{1, kBold}}),
       u"b",
       u"xyz",
       false,
       "axyzcd",
       {{1, kBold}}},
      {"run inside the match is dropped",
       Rich(u"abcdef", {{0, kBold}, {3, kItalic}}),
       u"bcd",
       u"X",
       false,
       "aXef",
       {{0, kBold}}},
      {"runs landing together keep the later",
       Rich(u"aab", {{0, kBold}, {1, kItalic}}),
       u"a",
       u"",
       false,
       "b",
       {{0, kItalic}}},
      {"ignore case keeps the text around",
       Rich(u"one Two two", {{4, kBold}}),
       u"TWO",
       u"2",
       true,
       "one 2 2",
       {{4, kBold}}},
      {"case matters by default", Rich(u"aA", {}), u"A", u"b", false, "ab", {}},
      {"run at the end survives when no match ends the text",
       Rich(u"abc", {{3, kMono}}),
       u"a",
       u"xx",
       false,
       "xxbc",
       {{4, kMono}}},
      {"run at the end goes when a match ends the text",
       Rich(u"abc", {{3, kMono}}),
       u"c",
       u"z",
       false,
       "abz",
       {}},
      {"runs past the end are dropped", Rich(u"ab", {{9, kMono}}), u"a", u"c", false, "cb", {}},
  };
  for (const Case& c : cases) {
    const TRichString r = c.source.Replace(c.oldText, c.newText, c.ignoreCase);
    EXPECT_EQ(U8(r.Value()), c.text) << c.what;
    EXPECT_EQ(RunsOf(r), c.runs) << c.what;
  }
  // An empty text loses its runs here, since a text that kept them would not count as empty.
  EXPECT_TRUE(Rich(u"", {{0, kBold}}).Replace(u"a", u"b").IsEmpty());
  // An empty search text matches nowhere.
  EXPECT_EQ(U8(TRichString(u"abc").Replace(u"", u"x").Value()), "abc");
}

TEST(RichString, PartOfARichString) {
  const TRichString source = Rich(u"hello world", {{0, kBold}, {8, kItalic}});
  // The last argument is where the part starts in the source. Bold from 0 is still in force at 6
  // and becomes a run at 0; italic moves from 8 to 8 - 6 = 2.
  const TRichString part(u"world", source, 6);
  EXPECT_EQ(RunsOf(part), (Runs{{0, kBold}, {2, kItalic}}));
  // A run starting exactly at the start needs no extra run; runs at or after the end go.
  const TRichString exact(u"wo", Rich(u"hello world", {{6, kItalic}, {8, kBold}}), 6);
  EXPECT_EQ(RunsOf(exact), (Runs{{0, kItalic}}));
  // Of two runs at the same place before the start, the first one is in force.
  const TRichString tie(u"c", Rich(u"abc", {{0, kBold}, {0, kItalic}}), 2);
  EXPECT_EQ(RunsOf(tie), (Runs{{0, kBold}}));
  EXPECT_EQ(TRichString(u"x", TRichString(u"axb"), 1).Get_RTFRunCount(), 0);
}

TEST(RichString, BinaryRunArray) {
  TFontListBook book;
  // Out of order and with position 5 twice, to show that writing sorts the runs and keeps one for
  // each position.
  const std::vector<TRTFRun> runs{{5, kBold}, {0, kItalic}, {5, kMono}};
  const std::vector<std::uint8_t> bytes = TRTFRun::ToRawByteArray(book, runs);
  // Two runs of four bytes each: the first character in two bytes, then the font index in two, low
  // byte first.
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[4], 5);
  EXPECT_EQ(bytes[5], 0);
  const TRTFRunArray back = TRTFRun_ToRTFRunArray(book, bytes);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], TRTFRun::Create(0, kItalic));
  EXPECT_EQ(back[1].FirstChar, 5);
  // Which of the two runs at 5 survives is left open.
  EXPECT_TRUE(back[1].Font == kBold || back[1].Font == kMono);

  // Little-endian fields; two trailing bytes are ignored; unknown font indexes read as the workbook says.
  const std::vector<std::uint8_t> raw{0x34, 0x12, 0x01, 0x00, 0x02, 0x00, 0x63, 0x00, 0xFF, 0xFF};
  // Needs the fonts that the writing above added to the book, as the first run refers to index 1.
  // The second refers to 0x63, or 99, which the book answers with its first font. Position 0x1234
  // is kept although the text has four characters.
  const TRichString r(u"text", raw, book);
  ASSERT_EQ(r.Get_RTFRunCount(), 2);
  EXPECT_EQ(r.RTFRun(0).FirstChar, 0x1234);
  EXPECT_EQ(r.RTFRun(0).Font, book.fonts[1]);
  EXPECT_EQ(r.RTFRun(1).Font, book.fonts[0]);
  EXPECT_THROW(r.RTFRun(2), rtl::ERangeError);
  EXPECT_THROW(r.RTFRun(-1), rtl::ERangeError);
}

TEST(RichString, EqualityEmptinessAndSharing) {
  // Runs alone are enough to make a text not empty; Clear has to remove them too.
  EXPECT_FALSE(Rich(u"", {{0, kBold}}).IsEmpty());
  TRichString r = Rich(u"", {{0, kBold}});
  r.Clear();
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_TRUE(TRichString().IsEmpty());
  EXPECT_EQ(Rich(u"ab", {{0, kBold}}), Rich(u"ab", {{0, kBold}}));
  // Runs are compared in order and one by one: the same runs swapped differ, and so does an extra
  // bold run that changes nothing to the eye.
  EXPECT_FALSE(Rich(u"ab", {{0, kBold}, {1, kItalic}}) == Rich(u"ab", {{1, kItalic}, {0, kBold}}));
  EXPECT_FALSE(Rich(u"ab", {{0, kBold}}) == Rich(u"ab", {{0, kBold}, {1, kBold}}));
  EXPECT_FALSE(TRichString(u"ab") == TRichString(u"AB"));

  const TRichString shared =
      TRichString::CreateWithoutCopy(u"x", std::make_shared<const TRTFRunArray>(TRTFRunArray{{0, kBold}}));
  const TRichString copy = shared;
  // Compares the run arrays by identity: a plain copy shares the array, while Clone makes its own
  // with equal content.
  EXPECT_EQ(copy.GetRuns(), shared.GetRuns());
  EXPECT_NE(shared.Clone().GetRuns(), shared.GetRuns());
  EXPECT_EQ(shared.Clone(), shared);

  TFList<TRTFRun> list;
  list.Add({2, kMono});
  EXPECT_EQ(RunsOf(TRichString(u"abc", &list)), (Runs{{2, kMono}}));
  // A null list means no runs; the cast picks the overload.
  EXPECT_EQ(TRichString(u"abc", static_cast<const TFList<TRTFRun>*>(nullptr)).Get_RTFRunCount(), 0);
  EXPECT_EQ(TRTFRun::Create(), (TRTFRun{0, TTbnFont{}}));
}

}  // namespace
}  // namespace tabulon
