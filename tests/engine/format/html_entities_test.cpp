/*
 * Checks the conversions between text and HTML in both directions. The entity tests compare the
 * built-in name table with reference data, then decode references and encode texts under different
 * versions and line break styles. The color tests read and write HTML color texts and the &K codes
 * of headers. Most of them run through a table of cases that also holds the limits and malformed
 * input.
 */
#include "engine/format/html_entities.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/core/excel_color.h"
#include "engine/graphics/ui_color.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

TEST(THtmlEntities, TableEqualsTheEntityData) {
  std::ifstream f(std::string(MORVANE_SHARED_REFDATA) + "/html401-entities.tsv");
  // Without the reference data there is nothing to compare with, so the test is skipped rather
  // than failed.
  if (!f) GTEST_SKIP() << "shared refdata not present";
  std::map<std::string, int> data;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string name, code;
    std::getline(in, name, '\t');
    std::getline(in, code);
    data[name] = std::stoi(code);
  }
  ASSERT_EQ(data.size(), 252u);
  ASSERT_EQ(kHtmlEntityNameCount, 252);
  // Maps make the order of the table irrelevant. A name that occurs twice would collapse into one
  // entry and break the comparison with the 252 names.
  std::map<std::string, int> table;
  for (int i = 0; i < kHtmlEntityNameCount; ++i)
    table[rtl::Utf16ToUtf8(kHtmlEntityNames[i].Name)] = kHtmlEntityNames[i].Code;
  EXPECT_EQ(table, data);
  // Every name is found, and every code point writes back its own name.
  for (const auto& [name, code] : data) {
    std::int32_t found = -1;
    EXPECT_TRUE(THtmlEntities::TryNameToCode(rtl::Utf8ToUtf16(name), found)) << name;
    EXPECT_EQ(found, code) << name;
    // Going back to the same name works only if no two names share a code.
    EXPECT_EQ(rtl::Utf16ToUtf8(std::u16string(THtmlEntities::CodeToName(code, false))), name);
  }
}

TEST(THtmlEntities, DecodesReferences) {
  // Names are case-sensitive: Alpha is 913, alpha 945, and AMP is none. Numbers may go up to
  // 0x10FFFF, which is 1114111. Too many digits are refused even if the value is small, as in
  // #x0000041. Zero and surrogates such as 57343 (0xDFFF) are read, but as the replacement
  // character 0xFFFD.
  struct Case {
    const char16_t* reference;
    std::int32_t code;  // -1: no reference
  } cases[] = {
      {u"#x41", 65},
      {u"#X41", 65},
      {u"#65", 65},
      {u"#x", -1},
      {u"#", -1},
      {u"#x110000", -1},
      {u"#1114112", -1},
      {u"#x10FFFF", 0x10FFFF},
      {u"#1114111", 0x10FFFF},
      {u"#x0000041", -1},
      {u"#00000065", -1},
      {u"#x4g", -1},
      {u"#6a", -1},
      {u"Alpha", 913},
      {u"alpha", 945},
      {u"AMP", -1},
      {u"amp", 38},
      {u"apos", -1},
      {u"nbsp", 160},
      {u"euro", 8364},
      {u"", -1},
      // NUL and surrogate halves cannot stand alone in text.
      {u"#0", 0xFFFD},
      {u"#x0", 0xFFFD},
      {u"#xD800", 0xFFFD},
      {u"#57343", 0xFFFD},
      {u"#xE000", 0xE000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.reference));
    std::int32_t code = -1;
    EXPECT_EQ(THtmlEntities::TryNameToCode(c.reference, code), c.code >= 0);
    // After a refused reference the code is not looked at, as only the result counts.
    if (c.code >= 0) {
      EXPECT_EQ(code, c.code);
    }
  }
  EXPECT_EQ(THtmlEntities::Get_MaxNameLength(), 10);
}

TEST(THtmlEntities, EncodesTextForEachEnterStyle) {
  using V = THtmlVersion;
  using E = TEnterStyle;
  // The Vml style wraps blanks that HTML would drop or merge in this span, as no-break spaces.
  const std::u16string sp = u"<span style='mso-spacerun:yes'>";
  // In a row of blanks the first stays plain and the others become &nbsp;, so "a   b" has one
  // plain and two fixed. At the start or end of the text even a single blank is fixed, while
  // CharRef leaves it plain. A carriage return with line feed counts as one break, an unknown
  // version is written like Html, and an unknown style drops the break.
  struct Case {
    std::u16string text;
    V version;
    E style;
    std::u16string html;
  } cases[] = {
      {u"", V::Html, E::Br, u""},
      {u"caf\u00E9 & 'x' <y>", V::Html, E::Br, u"caf&eacute; &amp; 'x' &lt;y&gt;"},
      {u"caf\u00E9 & 'x' \"", V::Html, E::Vml, u"caf\u00E9 &amp; &apos;x&apos; &quot;"},
      {u"caf\u00E9 & \"", V::Html, E::CharRef, u"caf&eacute; &amp; &quot;"},
      {u"a\r\nb", V::XHtml, E::Br, u"a<br />b"},
      {u"a\r\nb", V::Html, E::Br, u"a<br>b"},
      {u"a\nb", static_cast<V>(7), E::Br, u"a<br>b"},
      {u"a\nb", V::Html, E::CharRef, u"a&#x0A;b"},
      {u"a\nb", V::Html, E::Space, u"a b"},
      {u"a\nb", V::Html, E::Vml, u"a<br />b"},
      {u"a\nb", V::Html, static_cast<E>(9), u"ab"},
      {u" ", V::Html, E::Br, u"&nbsp;"},
      {u" ", V::Html, E::Vml, sp + u"\u00A0</span>"},
      {u" ", V::Html, E::CharRef, u" "},
      {u"a   b", V::Html, E::Br, u"a &nbsp;&nbsp;b"},
      {u"a   b", V::Html, E::Vml, u"a " + sp + u"\u00A0\u00A0</span>b"},
      {u" a b ", V::Html, E::Br, u"&nbsp;a b&nbsp;"},
      {u" a ", V::Html, E::Vml, sp + u"\u00A0</span>a" + sp + u"\u00A0</span>"},
      {u"\u2264 \u00A0 \U0001F600", V::Html, E::Br, u"&le; &nbsp; \U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    EXPECT_EQ(THtmlEntities::EncodeAsHtml(c.text, c.version, nullptr, c.style), c.html);
  }
  // Without a style the call encodes as with Br: the inner blank stays and the last one becomes
  // &nbsp;.
  EXPECT_EQ(THtmlEntities::EncodeAsHtml(u"a b ", V::Html, nullptr), u"a b&nbsp;");
  EXPECT_EQ(THtmlEntities::EndOfTag(V::XHtml), u" />");
  EXPECT_EQ(THtmlEntities::EndOfTag(static_cast<V>(2)), u">");
}

TEST(THtmlEntities, AttributeValuesCannotLeaveTheirQuotes) {
  // The single quote is escaped and the double quote is not, so the result fits attributes in
  // single quotes, such as the style of header spans.
  EXPECT_EQ(THtmlEntities::EncodeAttribute(u"Bob's <b>\"Font\" & co"),
            u"Bob&#39;s &lt;b&gt;\"Font\" &amp; co");
}

TEST(THtmlColors, ReadsColorTexts) {
  // Three digits are doubled, so #abc is AA BB CC, or 170, 187, 204. Other short lengths are
  // filled with zeros on the right: #12345 is 12 34 50, or 18, 52, 80, and # alone is black.
  // Digits after the sixth are ignored. Names match in any case but are not trimmed.
  struct Case {
    const char16_t* text;
    TUIColor color;
  } cases[] = {
      {u"#abc", TUIColor::FromArgb(170, 187, 204)},
      {u"#abcdef", TUIColor::FromArgb(171, 205, 239)},
      {u"#ABCDEF12", TUIColor::FromArgb(171, 205, 239)},
      {u"#ab", TUIColor::FromArgb(171, 0, 0)},
      {u"#12345", TUIColor::FromArgb(18, 52, 80)},
      {u"#1", TUIColor::FromArgb(16, 0, 0)},
      {u"#12g", TUIColor::Empty()},
      {u"#12345g", TUIColor::Empty()},
      {u"Red", TUIColor::FromArgb(255, 0, 0)},
      {u"FUCHSIA", TUIColor::FromArgb(255, 0, 255)},
      {u"#", TUIColor::FromArgb(0, 0, 0)},
      {u"", TUIColor::Empty()},
      {u"orange", TUIColor::Empty()},
      {u"red ", TUIColor::Empty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    EXPECT_EQ(THtmlColors::GetColor(c.text), c.color);
  }
}

TEST(THtmlColors, WritesColorTexts) {
  EXPECT_EQ(THtmlColors::GetColor(TUIColor::FromArgb(0, 128, 0)), u"green");
  EXPECT_EQ(THtmlColors::GetColor(TUIColor::FromArgb(0, 255, 255)), u"aqua");
  EXPECT_EQ(THtmlColors::GetColor(TUIColor::FromArgb(0, 128, 1)), u"#008001");
  // With four numbers the first is alpha. It is left out of the text, but it keeps the color from
  // matching the name green.
  EXPECT_EQ(THtmlColors::GetColor(TUIColor::FromArgb(128, 0, 128, 0)), u"#008000");
  EXPECT_EQ(THtmlColors::GetColor(TUIColor::FromArgb(171, 205, 239)), u"#abcdef");
  EXPECT_EQ(THtmlColors::GetColor(TUIColor::Empty()), u"#ffffff");
}

TEST(THtmlColors, ReadsHeaderColorCodes) {
  const TExcelColor automatic = TExcelColor::Automatic();
  // Reading starts at the K, position 1, and ends at 8, after six characters, or at the end of a
  // shorter text. The theme form is two digits, a sign and three digits of percent: 01-025 is
  // theme color 1 with tint -0.25. Theme numbers end at 11, so 12 is refused. A code with no text
  // behind it gives the automatic color.
  struct Case {
    const char16_t* text;
    TExcelColor color;
    std::int32_t end;
  } cases[] = {
      {u"&KFF0000x", TExcelColor::FromArgb(255, 0, 0, 0), 8},
      {u"&K1a2B3cx", TExcelColor::FromArgb(0x1A, 0x2B, 0x3C, 0), 8},
      {u"&K01+050x", TExcelColor::FromTheme(TThemeColor::Dark1, 0.5), 8},
      {u"&K01-025x", TExcelColor::FromTheme(TThemeColor::Dark1, -0.25), 8},
      {u"&K11+000x", TExcelColor::FromTheme(TThemeColor::FollowedHyperLink, 0), 8},
      {u"&KFF0000", automatic, 8},
      {u"&K", automatic, 2},
      // Codes that do not read are the automatic colour, with the position past them.
      {u"&KGG0000x", automatic, 8},
      {u"&K+F0000x", automatic, 8},
      {u"&K12+050x", automatic, 8},
      {u"&Kx1+050x", automatic, 8},
      {u"&K01+0a0x", automatic, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    std::int32_t position = 1;
    // Starts as another color, so a failed read that leaves it untouched is noticed.
    TExcelColor color = TExcelColor::FromIndex(3);
    THtmlColors::ReadHeaderColor(c.text, position, color);
    EXPECT_EQ(color, c.color);
    EXPECT_EQ(position, c.end);
  }
}

TEST(THtmlColors, WritesHeaderColors) {
  // An RGB color needs no workbook. The digits are upper case here, unlike those of GetColor.
  EXPECT_EQ(THtmlColors::WriteHeaderColor(nullptr, TExcelColor::FromArgb(26, 43, 60, 0)), u"#1A2B3C");
}

}  // namespace
}  // namespace tabulon
