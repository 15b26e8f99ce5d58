// Strings with formatting runs written as r / rPr / t elements.
#include "engine/package/xlsx_rich_string_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/rich_string.h"
#include "engine/core/tabulon_exception.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/excel_string.h"
#include "platform/rtl/stream.h"
#include "tests/engine/support/fake_excel_file.h"

using namespace tabulon;

namespace {

// Writes what the test needs to see of a font, as the workbook writer's font writer would.
class TFakeFontWriter : public TXlsxFontWriter {
 public:
  // Style is a set of bits, so bold and italic are tested apart. The value true equals the last
  // argument of WriteVal, so the element appears without a val attribute. A font with no style and
  // size 0 writes nothing at all, and the rPr around it then disappears.
  void WriteFont(TOpenXmlWriter& w, const TTbnFont& font) override {
    if ((font.Style & TTbnFontStyles::Bold) != 0) w.WriteVal(u"b", true, true);
    if ((font.Style & TTbnFontStyles::Italic) != 0) w.WriteVal(u"i", true, true);
    if (font.Size20 != 0) {
      w.WriteStartElement(u"sz");
      // Sizes are kept in twentieths, so 220 is written as 11. Dividing by 20.0 and not by 20
      // keeps halves: 210 would give 10.5.
      w.WriteAtt(u"val", font.Size20 / 20.0);
      w.WriteEndElement();
    }
  }
};

class TFontsWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  std::vector<TTbnFont> Fonts;
  // An index outside Fonts raises out_of_range, so a run decoded wrongly fails the test.
  TTbnFont GetFont(std::int32_t index) override { return Fonts.at(static_cast<std::size_t>(index)); }
};

TTbnFont Font(std::uint16_t style, std::int32_t size20 = 0) {
  TTbnFont f;
  f.Name = u"Body";
  f.Style = style;
  f.Size20 = size20;
  return f;
}

std::string Written(const std::function<void(TOpenXmlWriter&)>& body) {
  rtl::TMemoryStream ms;
  // Declared before the writer, which keeps a pointer to it, so that it is destroyed after the
  // writer.
  TFakeFontWriter fonts;
  TOpenXmlWriter w(nullptr, true, TOpenXmlNamespaces::GetNamespaces(false));
  w.FontWriter = &fonts;
  w.CreatePart(ms, false);
  w.WriteStartElement(u"si", u"", u"", false);
  body(w);
  w.WriteEndElement();
  w.Close();
  const std::string text(ms.Bytes().begin(), ms.Bytes().end());
  // The opening si tag takes 4 characters and the closing one 5, hence the 9. The body must write
  // something, or si would be self-closed and these offsets would not fit.
  return text.substr(4, text.size() - 9);
}

}  // namespace

TEST(XlsxRichStringWriter, RunsBecomeRElements) {
  struct Case {
    const char* what;
    std::vector<TRichTextRun> runs;
    std::string expected;
  };
  // A run reaches from its character to the start of the next, and text before the first run gets
  // an r without rPr. Of two runs at character 3 the first covers nothing, so only the second
  // shows. The text has 11 characters, so a run at 20 is left out. With no runs there is no r at
  // all.
  const Case cases[] = {
      {"two runs, the first ending in a space",
       {{0, Font(TTbnFontStyles::Bold)}, {6, Font(TTbnFontStyles::Italic)}},
       "<r><rPr><b /></rPr><t xml:space=\"preserve\">Hello </t></r><r><rPr><i /></rPr><t>world</t></r>"},
      {"two runs at the same character",
       {{3, Font(TTbnFontStyles::Bold)}, {3, Font(TTbnFontStyles::Italic)}},
       "<r><t>Hel</t></r><r><rPr><i /></rPr><t>lo world</t></r>"},
      {"one run after the start",
       {{2, Font(0, 220)}},
       "<r><t>He</t></r><r><rPr><sz val=\"11\" /></rPr><t>llo world</t></r>"},
      {"a run past the end", {{0, Font(0)}, {20, Font(TTbnFontStyles::Bold)}}, "<r><t>Hello world</t></r>"},
      {"no runs", {}, "<t>Hello world</t>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        Written([&](TOpenXmlWriter& w) { TXlsxRichStringWriter::WriteRichText(w, c.runs, u"Hello world"); }),
        c.expected)
        << c.what;
}

TEST(XlsxRichStringWriter, StringTableAndRichStringForms) {
  TFontsWorkbook book;
  // The runs below refer to these by index: 1 is bold and 2 is italic.
  book.Fonts = {Font(0), Font(TTbnFontStyles::Bold), Font(TTbnFontStyles::Italic)};
  // Each run takes four bytes, two numbers of 16 bits with the low byte first: 3, 0, 1, 0 means
  // character 3 and font 1. A lone byte after the last full group is ignored.
  TExcelString s;
  s.Data = u"ab cd";
  s.OptionFlags = 8;
  // Runs at 0 (font 2) and 3 (font 1), and a trailing incomplete group.
  s.RichRuns =
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 0, 2, 0, 3, 0, 1, 0, 9});
  EXPECT_EQ(Written([&](TOpenXmlWriter& w) { w.WriteRichText(s, book); }),
            "<r><rPr><i /></rPr><t xml:space=\"preserve\">ab </t></r><r><rPr><b /></rPr><t>cd</t></r>");
  TExcelString plain;
  plain.Data = u" x";
  EXPECT_EQ(Written([&](TOpenXmlWriter& w) { w.WriteRichText(plain, book); }),
            "<t xml:space=\"preserve\"> x</t>");
  // The run starts at character 1, so the x before it has no formatting.
  const TRTFRun runs[] = {TRTFRun::Create(1, Font(TTbnFontStyles::Bold))};
  EXPECT_EQ(Written([&](TOpenXmlWriter& w) { w.WriteRichText(TRichString(u"xy", runs), book); }),
            "<r><t>x</t></r><r><rPr><b /></rPr><t>y</t></r>");
}

TEST(XlsxRichStringWriter, RunFontsNeedAFontWriter) {
  rtl::TMemoryStream ms;
  TOpenXmlWriter w(nullptr, true, TOpenXmlNamespaces::GetNamespaces(false));
  w.CreatePart(ms, false);
  const TRichTextRun runs[] = {{0, Font(TTbnFontStyles::Bold)}};
  // No FontWriter was set on this writer, so a run that carries a font raises instead of losing
  // its formatting silently.
  EXPECT_THROW(TXlsxRichStringWriter::WriteRichText(w, runs, u"x"), ETabulonException);
}
