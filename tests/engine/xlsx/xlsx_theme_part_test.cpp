// The theme part: the default theme, kept XML at its six levels, and the binary format's package.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/package/zip.h"
#include "engine/records/encryption_data.h"
#include "engine/records/future_storage.h"
#include "engine/shapes/theme.h"
#include "engine/styles/theme_record.h"
#include "engine/xlsx/xlsx_theme_package.h"
#include "platform/rtl/text_file.h"
#include "tests/engine/xlsx/drawing_test_support.h"
#include "tests/engine/xlsx/package_test_support.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

// Puts whole theme parts through the drawing writer and loader and compares what goes out with
// what comes back. A theme is written into a package in memory, its theme1.xml is taken out as
// text, and that text is searched directly or parsed into a fresh record and written once more.
// The record gives access to the theme being filled and holds the unknown XML beside it, so both
// travel together from pass to pass. Two passes are judged equal by a text made from the written
// XML and the fragment counts. The binary format's package goes through handlers that have to be
// installed before its writer or loader is used.
const std::filesystem::path kThemeFixtures = std::filesystem::path(MORVANE_FIXTURES) / "xlsx";

// Rewinds the package first, so several entries can be taken from one stream in turn, whatever
// position the last read or write left. The name has to be that of an entry in the package. The
// string gets the size the entry reports and is then filled by a single read.
std::string Entry(rtl::TMemoryStream& package, const std::u16string& name) {
  package.SetPosition(0);
  TZippyReader zip;
  zip.Open(package, false);
  auto s = zip.GetFile(name);
  std::string bytes(static_cast<std::size_t>(s->GetSize()), '\0');
  s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// The theme written as the theme part of an XLSX package of sheetCount sheets.
struct TWrittenTheme {
  // Stays with the object after the writers are gone, so a test can take further entries from it,
  // such as the workbook's relationships or the content types.
  rtl::TMemoryStream Package;
  std::string Part;
  // A null record writes the theme alone, with no kept fragments. The sheet count is handed on to
  // WriteTheme, so two parts that are to be compared as text are written with the same count.
  TWrittenTheme(const ITheme& theme, const TThemeRecord* kept, std::int32_t sheetCount) {
    {
      TOpenXmlWriter w(&Package, true, TOpenXmlNamespaces::GetNamespaces(false));
      TXlsxDrawingWriter d(w);
      d.WriteTheme(theme, kept, sheetCount, false);
      // Close completes the package; a zip file has its directory at the end, so Entry could find
      // nothing in it before this. The block then ends both writers before the stream is read.
      w.Close();
    }
    Part = Entry(Package, u"xl/theme/theme1.xml");
  }
};

// Reads a theme part's XML into a fresh theme and record.
struct TReadTheme {
  TThemeRecord Record;
  // Parses the bare XML, with no package around it. Passing the record along with its own theme is
  // what lets the loader put unknown XML next to the model it fills.
  TReadTheme(const std::string& xml) {
    rtl::TMemoryStream ms;
    ms.Write(xml.data(), static_cast<std::int32_t>(xml.size()));
    ms.SetPosition(0);
    TOpenXmlReader r(ms);
    // The loader works from the element the reader stands on, so the reader has to be moved to the
    // root tag first.
    r.NextTag();
    TXlsxDrawingLoader(r).ReadThemeElement(*Record.Theme(), &Record);
  }
  ITheme& Theme() { return *Record.Theme(); }
  const IThemeFormatScheme& Formats() { return *Theme().Elements()->FormatScheme(); }
};

// Fill elements at the top level of a style list (colours and stops hold no fills).
std::size_t CountFills(const std::string& list) {
  std::size_t n = 0;
  // Each name is matched with its opening bracket but without what follows it, so an element
  // counts once whether it is empty, has attributes or has children: the closing tag has a slash
  // after the bracket and does not match.
  for (const char* f : {"<a:noFill", "<a:solidFill", "<a:gradFill", "<a:pattFill", "<a:grpFill"})
    n += Count(list, f);
  return n;
}

// What follows the start tag of the first element named, up to its end.
std::string ThemeInner(const std::string& text, const std::string& name) {
  // The bracket is searched from the start tag on, which skips the attributes: from <a:x
  // n="1">ab</a:x> comes ab. If the tag is missing, the inner search gives npos, the outer one
  // then starts past the end and gives npos too, and the result is empty.
  const std::size_t a = text.find(">", text.find("<" + name));
  const std::size_t b = text.find("</" + name + ">");
  if (a == std::string::npos || b == std::string::npos) return {};
  return text.substr(a + 1, b - a - 1);
}

// Both markers belong to the result, where ThemeInner leaves the tags out. The end marker is
// searched from the start marker on, so an earlier one does not count. If either is missing the
// result is empty, and a count taken over it is 0.
std::string ThemeBetween(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t a = text.find(from);
  const std::size_t b = text.find(to, a);
  if (a == std::string::npos || b == std::string::npos) return {};
  return text.substr(a, b + to.size() - a);
}

// The theme as written without its kept fragments, the effect list's content and the number of kept
// fragments at each level: equal for equal models.
std::string Summary(const ITheme& theme, const TThemeRecord& record) {
  // Null in place of the record keeps the fragments out of the text; they enter further down as
  // numbers.
  const std::string xml = TWrittenTheme(theme, nullptr, 0).Part;
  // Joins three pieces: the text before the effect list, the content of that list, and the text
  // from the background fills on. The list's own tags drop out, so a namespace declared on its
  // start tag cannot make equal models differ. The background fills have to be present, as substr
  // throws on npos.
  std::string s = xml.substr(0, xml.find("<a:effectStyleLst")) + ThemeInner(xml, "a:effectStyleLst") +
                  xml.substr(xml.find("<a:bgFillStyleLst>"));
  // A level with no storage counts 0, the same as an empty one, so creating an empty storage on
  // the way does not change the summary. The order of the levels is fixed because the numbers
  // carry no labels.
  for (const TFutureStorage* level :
       {record.FutureStorage.get(), record.ElementsFutureStorage.get(), record.ColorFutureStorage.get(),
        record.FontFutureStorage.get(), record.MajorFontFutureStorage.get(),
        record.MinorFontFutureStorage.get()})
    s += " " + std::to_string(level == nullptr ? 0 : level->Get_Count());
  // Kept fragments may space their attributes differently once read again.
  for (std::size_t i = s.find(" = \""); i != std::string::npos; i = s.find(" = \"", i)) s.replace(i, 3, "=");
  return s;
}

}  // namespace

// Follows the default theme through three steps: written, read back, and written again from what
// was read. Both writes use two sheets, so their parts can be compared as text.
TEST(ThemePart, DefaultThemeWritesThreeOfEachStyleAndTheFixedEffects) {
  const TThemePtr theme = TTheme_Create();
  TWrittenTheme written(*theme, nullptr, 2);
  const std::string& xml = written.Part;
  EXPECT_NE(Entry(written.Package, u"xl/_rels/workbook.xml.rels").find("Id=\"rId5\""), std::string::npos);
  EXPECT_NE(Entry(written.Package, u"[Content_Types].xml")
                .find("application/vnd.openxmlformats-officedocument.theme+xml"),
            std::string::npos);
  // Both searches have to end at the same position: the first theme tag in the part is the one
  // with this namespace and name, in this order.
  EXPECT_EQ(xml.find("<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                     "name=\"Office Theme\">"),
            xml.find("<a:theme"));

  // The tabs in front and the line break behind are part of the piece, so they count in the size
  // and line checks that follow.
  const std::string effects = ThemeBetween(xml, "\t\t\t<a:effectStyleLst>", "</a:effectStyleLst>\r\n");
  // The effect list is pinned by its size, its 40 line breaks and its 6 empty elements, so a
  // change in white space shows as well as one in content.
  EXPECT_EQ(effects.size(), 1192u);
  EXPECT_EQ(Count(effects, "\r\n"), 40u);
  EXPECT_EQ(Count(effects, " />"), 6u);
  // The fill list of a default theme is empty in the model, as the last test here shows, so these
  // three fills are supplied while writing.
  EXPECT_EQ(CountFills(ThemeBetween(xml, "<a:fillStyleLst>", "</a:fillStyleLst>")), 3u);
  EXPECT_EQ(Count(ThemeBetween(xml, "<a:lnStyleLst>", "</a:lnStyleLst>"), "<a:ln "), 3u);
  EXPECT_EQ(CountFills(ThemeBetween(xml, "<a:bgFillStyleLst>", "</a:bgFillStyleLst>")), 3u);

  // Read back: the defaults again, the effects kept as written.
  TReadTheme read(xml);
  EXPECT_EQ(read.Theme().Name(), u"Office Theme");
  EXPECT_EQ(read.Theme().Elements()->ColorScheme()->Colors(), theme->Elements()->ColorScheme()->Colors());
  EXPECT_TRUE(read.Theme().Elements()->FontScheme()->MajorFont()->Equals(
      theme->Elements()->FontScheme()->MajorFont()));
  EXPECT_TRUE(read.Theme().Elements()->FontScheme()->MinorFont()->Equals(
      theme->Elements()->FontScheme()->MinorFont()));
  // The styles read are compared with the static defaults and not with the theme that was written,
  // whose own fill list has nothing at these indexes.
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(FillStylesEqual(read.Formats().FillStyleList().Item(i).get(),
                                TFillStyleList::GetDefaultFillStyle(i).get()));
    EXPECT_TRUE(FillStylesEqual(read.Formats().BkFillStyleList().Item(i).get(),
                                TFillStyleList::GetDefaultBkFillStyle(i).get()));
    EXPECT_EQ(read.Formats().LineStyleList().Item(i)->CompareTo(TLineStyleList::GetDefaultLineStyle(i).get()),
              0);
  }
  // The kept list declares the namespaces it uses, so that it stands alone; its content is as written.
  const std::string keptEffects = rtl::Utf16ToUtf8(read.Formats().EffectStyleList().Text);
  EXPECT_EQ(keptEffects.find(
                "<a:effectStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"),
            0u);
  EXPECT_EQ(ThemeInner(keptEffects, "a:effectStyleLst"), ThemeInner(effects, "a:effectStyleLst"));
  const std::string again = TWrittenTheme(read.Theme(), &read.Record, 2).Part;
  // The parts are compared on both sides of the effect list. The list itself is left out here
  // because its content was compared just above.
  EXPECT_EQ(again.substr(0, again.find("</a:lnStyleLst>")), xml.substr(0, xml.find("</a:lnStyleLst>")));
  EXPECT_EQ(again.substr(again.find("<a:bgFillStyleLst>")), xml.substr(xml.find("<a:bgFillStyleLst>")));
}

// Takes a theme with unknown children through reading, writing and reading again. It checks first
// which storage holds each fragment, then where each lands in the written text, and last that a
// second read gives an equal summary.
TEST(ThemePart, KeptXmlGoesBackAtItsLevel) {
  TReadTheme read(rtl::LoadBytesFromFile(rtl::Utf8ToUtf16((kThemeFixtures / "theme_kept.xml").string())));
  const TThemeRecord& kept = read.Record;
  // Gives the first fragment of a level, or an empty text if there is none, so a missing fragment
  // fails the search for its name and not an access through null. Further fragments of the level
  // are not looked at.
  const auto only = [](const TFutureStorage* s) {
    return s != nullptr && s->Get_Count() >= 1 ? rtl::Utf16ToUtf8(s->Get_Item(0)->Xml) : std::string();
  };
  // An unknown child of each font stays with the font its element names.
  EXPECT_NE(only(kept.MajorFontFutureStorage.get()).find("majorNote"), std::string::npos);
  EXPECT_NE(only(kept.MinorFontFutureStorage.get()).find("minorNote"), std::string::npos);
  EXPECT_NE(only(kept.FontFutureStorage.get()).find("fontNote"), std::string::npos);
  EXPECT_NE(only(kept.ColorFutureStorage.get()).find("colourNote"), std::string::npos);
  EXPECT_NE(only(kept.ElementsFutureStorage.get()).find("elementsNote"), std::string::npos);
  ASSERT_NE(kept.FutureStorage, nullptr);
  EXPECT_EQ(kept.FutureStorage->Get_Count(), 3);

  const IThemeElements& el = *read.Theme().Elements();
  EXPECT_EQ(read.Theme().Name(), u"Kept");
  EXPECT_TRUE(el.ColorScheme()->Item(TThemeColor::Accent1) == TDrawingColor::FromRgb(0x11, 0x22, 0x33));
  EXPECT_EQ(el.FontScheme()->MajorFont()->GetFontScripts(), (std::vector<std::u16string>{u"Jpan", u"Hang"}));
  EXPECT_EQ(el.FontScheme()->MajorFont()->Latin().CharSet, 0);
  // Five fills are more than the three a written list is filled up to, and one line or background
  // fill is fewer, so both sides of the padding are met below.
  EXPECT_EQ(read.Formats().FillStyleList().Count(), 5);
  EXPECT_EQ(read.Formats().LineStyleList().Count(), 1);
  EXPECT_EQ(read.Formats().BkFillStyleList().Count(), 1);

  const std::string xml = TWrittenTheme(read.Theme(), &read.Record, 0).Part;
  // Compares first occurrences. Used in pairs it places a fragment between two neighbours, as with
  // folHlink, then colourNote, then the end of clrScheme.
  const auto before = [&](const std::string& a, const std::string& b) {
    return xml.find(a) != std::string::npos && xml.find(a) < xml.find(b);
  };
  EXPECT_TRUE(before("<a:folHlink>", "<k:colourNote")) << xml;
  EXPECT_TRUE(before("<k:colourNote", "</a:clrScheme>"));
  EXPECT_TRUE(before("<a:font script=\"Hang\"", "<k:majorNote"));
  EXPECT_TRUE(before("<k:majorNote", "</a:majorFont>"));
  EXPECT_TRUE(before("<a:font script=\"Arab\"", "<k:minorNote"));
  EXPECT_TRUE(before("</a:minorFont>", "<k:fontNote"));
  EXPECT_TRUE(before("</a:fmtScheme>", "<k:elementsNote"));
  EXPECT_TRUE(before("</a:themeElements>", "<a:objectDefaults"));
  EXPECT_TRUE(before("<a:extraClrSchemeLst", "<a:extLst>"));
  // The format scheme is not among the six levels that keep unknown XML, so this name must be gone
  // from the output.
  EXPECT_EQ(xml.find("droppedFmt"), std::string::npos);
  // Five fills all written; one line and one background fill padded with the defaults.
  EXPECT_EQ(CountFills(ThemeBetween(xml, "<a:fillStyleLst>", "</a:fillStyleLst>")), 5u);
  EXPECT_EQ(Count(ThemeBetween(xml, "<a:lnStyleLst>", "</a:lnStyleLst>"), "<a:ln "), 3u);
  EXPECT_NE(xml.find("<a:ds d=\"100\" sp=\"200\"/></a:custDash></a:ln>"), std::string::npos);
  EXPECT_EQ(CountFills(ThemeBetween(xml, "<a:bgFillStyleLst>", "</a:bgFillStyleLst>")), 3u);
  // The effects as read, byte for byte; fonts as the model has them, without charsets.
  EXPECT_EQ(ThemeInner(xml, "a:effectStyleLst"),
            "<a:effectStyle><a:effectLst/><k:future x=\"1\"/></a:effectStyle>");
  // Its start tag does not declare the prefix the root declares already, so saves stay equal.
  const std::string effectsTag = ThemeBetween(xml, "<a:effectStyleLst", ">");
  EXPECT_EQ(effectsTag.find("xmlns:a="), std::string::npos) << effectsTag;
  EXPECT_NE(xml.find("<a:latin typeface=\"Cambria\" /><a:ea typeface=\"\" /><a:cs typeface=\"\" "
                     "panose=\"020B0604020202020204\" pitchFamily=\"34\" />"),
            std::string::npos);
  EXPECT_EQ(xml.find("charset"), std::string::npos);

  // Read and written again: the same model and the same kept fragments at each level.
  TReadTheme second(xml);
  EXPECT_EQ(Summary(second.Theme(), second.Record), Summary(read.Theme(), read.Record));
}

// Covers a theme without a name, and the state of the writer after a theme that fails halfway.
TEST(ThemePart, ThemeWithoutNameAndPrefixRestoredOnFailure) {
  const TThemePtr theme = TTheme_Create(TThemeElements_Create());
  // The start tag closes right behind the namespace, so a missing name leaves the attribute out
  // and does not write it empty.
  EXPECT_NE(TWrittenTheme(*theme, nullptr, 0)
                .Part.find("<a:theme xmlns:a=\"http://schemas.openxmlformats.org/"
                           "drawingml/2006/main\"><a:themeElements>"),
            std::string::npos);

  // A colour transform of no known kind cannot be written.
  theme->Elements()->FormatScheme()->FillStyleList().Add(TSolidFill_Create(
      TDrawingColor::FromRgb(1, 2, 3).AddTransform({{static_cast<TColorTransformType>(40), 0}})));
  rtl::TMemoryStream ms;
  TOpenXmlWriter w(&ms, true, TOpenXmlNamespaces::GetNamespaces(false));
  // A prefix set by hand, so that after the failure a restored value can be told from one that
  // WriteTheme put in its place.
  w.DefaultElementPrefix = u"x";
  TXlsxDrawingWriter d(w);
  EXPECT_THROW(d.WriteTheme(*theme, nullptr, 0, false), ETabulonException);
  EXPECT_EQ(w.DefaultElementPrefix, u"x");
}

TEST(ThemePart, BinaryFormatPackageRoundTrip) {
  // Fills the shared hooks that Writer() and Loader() return. The two asserts stop the test before
  // either is used as null.
  InstallThemePackageHandlers();
  ASSERT_NE(IThemePackageWriter::Writer(), nullptr);
  ASSERT_NE(IThemePackageLoader::Loader(), nullptr);
  TReadTheme source(rtl::LoadBytesFromFile(rtl::Utf8ToUtf16((kThemeFixtures / "theme_kept.xml").string())));
  const std::vector<std::uint8_t> bytes =
      IThemePackageWriter::Writer()->WriteTheme(source.Theme(), source.Record, nullptr);

  // The stream is made for Entry, which looks inside the package; the loader further down takes
  // the bytes as they are.
  rtl::TMemoryStream package;
  package.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  const std::string rels = Entry(package, u"_rels/.rels");
  EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos);
  EXPECT_NE(rels.find("theme/theme/themeManager.xml"), std::string::npos);
  EXPECT_NE(Entry(package, u"xl/theme/theme/_rels/themeManager.xml.rels").find("Id=\"rId3\""),
            std::string::npos);
  const std::string manager = Entry(package, u"xl/theme/theme/themeManager.xml");
  EXPECT_NE(manager.find("<themeManager xmlns=\"http://schemas.openxmlformats.org/drawingml/2006/main\" />"),
            std::string::npos)
      << manager;

  TThemeRecord loaded;
  IThemePackageLoader::Loader()->LoadTheme(bytes, loaded);
  EXPECT_EQ(loaded.Theme()->Name(), u"Kept");
  EXPECT_TRUE(loaded.Theme()->Elements()->ColorScheme()->Item(TThemeColor::Accent2) ==
              TDrawingColor::FromRgb(0x44, 0x55, 0x66));
  ASSERT_NE(loaded.FutureStorage, nullptr);
  EXPECT_EQ(loaded.FutureStorage->Get_Count(), 3);
  EXPECT_EQ(Summary(*loaded.Theme(), loaded), Summary(source.Theme(), source.Record));
}

TEST(ThemePart, PackageWithoutThemeLeavesTheThemeAlone) {
  const std::string bytes = rtl::LoadBytesFromFile(
      rtl::Utf8ToUtf16((std::filesystem::path(MORVANE_FIXTURES) / "package" / "transitional.xlsx").string()));
  rtl::TMemoryStream ms;
  ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  ms.SetPosition(0);
  bool strict = false;
  TOpenXmlReader r(ms, true, nullptr, u"t.xlsx", 0, false, true, strict);
  const TThemePtr theme = TTheme_Create();
  // Differs from the default name, Office Theme, so a theme that was reset to its defaults would
  // show.
  theme->SetName(u"Mine");
  TXlsxDrawingLoader(r).ReadTheme(*theme, nullptr);
  EXPECT_EQ(theme->Name(), u"Mine");
  // Still empty, so the call did not fill in default styles either.
  EXPECT_EQ(theme->Elements()->FormatScheme()->FillStyleList().Count(), 0);
}
