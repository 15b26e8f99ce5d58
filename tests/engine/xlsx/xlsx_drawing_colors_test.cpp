// DrawingML colours and their transforms, written and read.
#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "tests/engine/xlsx/drawing_test_support.h"

using namespace tabulon;
using namespace tabulon::test;

// DrawingML colours are compared with their XML in both directions. The writing test passes a
// colour to the drawing writer and compares the exact text, and the reading test loads a fragment
// and compares the resulting colour. The two tables are not mirror images, because the reader
// accepts aliases, percent signs and unknown names that the writer does not produce. The last test
// sends the name tables from value to name and back.
TEST(DrawingColors, Written) {
  struct Case {
    TDrawingColor color;
    std::u16string expected;
  };
  // AddTransform returns a new colour and leaves this one alone, so the cases that start from red
  // do not pile up their transforms.
  const TDrawingColor red = TDrawingColor::FromRgb(0xFF, 0, 0);
  // Fractions are written in units of 1/100000, so 0.5 becomes 50000, and angles in units of
  // 1/60000 degree, so 90 becomes 5400000. Transforms such as comp and inv take no value, and the
  // 0 given for them does not appear. They come out in the order in which they were added.
  const Case cases[] = {
      {red.AddTransform({{TColorTransformType::Alpha, 0.5}, {TColorTransformType::LumMod, 0.75}}),
       u"<srgbClr val=\"FF0000\"><alpha val=\"50000\" /><lumMod val=\"75000\" /></srgbClr>"},
      {red.AddTransform({{TColorTransformType::Hue, 90}}),
       u"<srgbClr val=\"FF0000\"><hue val=\"5400000\" /></srgbClr>"},
      {TDrawingColor::FromTheme(TThemeColor::Light1), u"<schemeClr val=\"lt1\" />"},
      {TDrawingColor::FromTheme(TThemeColor::None), u"<schemeClr val=\"phClr\" />"},
      {TDrawingColor::FromTheme(TThemeColor::FollowedHyperLink), u"<schemeClr val=\"folHlink\" />"},
      {TDrawingColor::FromSystem(TSystemColor::WindowText),
       u"<sysClr val=\"windowText\" lastClr=\"000000\" />"},
      {TDrawingColor::FromSystem(TSystemColor::Window), u"<sysClr val=\"window\" lastClr=\"FFFFFF\" />"},
      {TDrawingColor::FromSystem(TSystemColor::BtnFace), u"<sysClr val=\"btnFace\" lastClr=\"F0F0F0\" />"},
      {TDrawingColor::FromSystem(TSystemColor::DkShadow3d),
       u"<sysClr val=\"3dDkShadow\" lastClr=\"A0A0A0\" />"},
      {TDrawingColor::FromPreset(TPresetColor{25}), u"<prstClr val=\"dkBlue\" />"},
      {TDrawingColor::FromPreset(TPresetColor{140}), u"<prstClr val=\"yellowGreen\" />"},
      {TDrawingColor::FromScRgb(TScRGBColor::Create(0.5, 0, 1)),
       u"<scrgbClr r=\"50000\" g=\"0\" b=\"100000\" />"},
      {red.AddTransform({{TColorTransformType::Comp, 0},
                         {TColorTransformType::Inv, 0},
                         {TColorTransformType::Gray, 0},
                         {TColorTransformType::Gamma, 0},
                         {TColorTransformType::InvGamma, 0}}),
       u"<srgbClr val=\"FF0000\"><comp /><inv /><gray /><gamma /><invGamma /></srgbClr>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Write([&](TXlsxDrawingWriter& d) { d.WriteColor(c.color); }), c.expected)
        << rtl::Utf16ToUtf8(c.expected);
}

TEST(DrawingColors, WritingAnUnknownTransformRaisesTheInternalError) {
  // The cast makes a transform type that the writer has no element for. The colour is built
  // outside CoreCode, so building it must succeed and the error must come from the write, with
  // code 0.
  const TDrawingColor bad =
      TDrawingColor::FromRgb(1, 2, 3).AddTransform({{static_cast<TColorTransformType>(28), 0}});
  EXPECT_EQ(CoreCode([&] { Write([&](TXlsxDrawingWriter& d) { d.WriteColor(bad); }); }), 0);
}

TEST(DrawingColors, Read) {
  struct Case {
    std::u16string inside;
    TDrawingColor expected;
  };
  // Several spellings lead to one colour: bg1 and lt1 are both Light1, and darkBlue reads as the
  // preset that is written as dkBlue. An unknown scheme name gives the theme colour None, while an
  // unknown system colour gives the empty colour. The lastClr value does not affect the result.
  // Both 50% and 50000 mean 0.5.
  const Case cases[] = {
      {u"<schemeClr val=\"bg1\"/>", TDrawingColor::FromTheme(TThemeColor::Light1)},
      {u"<schemeClr val=\"lt1\"/>", TDrawingColor::FromTheme(TThemeColor::Light1)},
      {u"<schemeClr val=\"tx2\"/>", TDrawingColor::FromTheme(TThemeColor::Dark2)},
      {u"<schemeClr val=\"phClr\"/>", TDrawingColor::FromTheme(TThemeColor::None)},
      {u"<schemeClr val=\"nonsense\"/>", TDrawingColor::FromTheme(TThemeColor::None)},
      {u"<prstClr val=\"darkBlue\"/>", TDrawingColor::FromPreset(TPresetColor{25})},
      {u"<prstClr val=\"aliceBlue\"/>", TDrawingColor::FromPreset(TPresetColor{1})},
      {u"<prstClr val=\"black\"/>", TDrawingColor::FromPreset(TPresetColor{8})},
      {u"<prstClr val=\"red\"/>", TDrawingColor::FromPreset(TPresetColor{114})},
      {u"<prstClr val=\"white\"/>", TDrawingColor::FromPreset(TPresetColor{137})},
      {u"<prstClr val=\"yellowGreen\"/>", TDrawingColor::FromPreset(TPresetColor{140})},
      {u"<prstClr val=\"lightGrey\"/>",
       TDrawingColor::FromPreset(TPresetColor{GetPresetColorValue(u"ltGray")})},
      {u"<prstClr val=\"mediumBlue\"/>",
       TDrawingColor::FromPreset(TPresetColor{GetPresetColorValue(u"medBlue")})},
      {u"<sysClr val=\"windowText\" lastClr=\"123456\"/>",
       TDrawingColor::FromSystem(TSystemColor::WindowText)},
      {u"<sysClr val=\"buttonFace\"/>", TXlsxDrawingLoader::EmptyColor()},
      // The graphics layer names no colour: pure red stays an RGB colour.
      {u"<srgbClr val=\"FF0000\"/>", TDrawingColor::FromRgb(0xFF, 0, 0)},
      {u"<srgbClr/>", TXlsxDrawingLoader::EmptyColor()},
      {u"", TXlsxDrawingLoader::EmptyColor()},
      {u"<srgbClr val=\"FF0000\"><alpha val=\"50%\"/><lumMod val=\"75000\"/><hue "
       u"val=\"5400000\"/><comp/></srgbClr>",
       TDrawingColor::FromRgb(0xFF, 0, 0)
           .AddTransform({{TColorTransformType::Alpha, 0.5},
                          {TColorTransformType::LumMod, 0.75},
                          {TColorTransformType::Hue, 90},
                          {TColorTransformType::Comp, 0}})},
      // A later colour replaces the earlier one with its transforms; no colour adds its transforms.
      {u"<srgbClr val=\"FF0000\"><alpha val=\"1000\"/></srgbClr><schemeClr val=\"accent2\"><tint "
       u"val=\"50000\"/>"
       u"</schemeClr><extLst><shade val=\"25000\"/></extLst>",
       TDrawingColor::FromTheme(TThemeColor::Accent2)
           .AddTransform({{TColorTransformType::Tint, 0.5}, {TColorTransformType::Shade, 0.25}})},
  };
  for (const Case& c : cases) {
    // The element after the fill shows where the loader stopped. It must have consumed the closing
    // solidFill tag and nothing beyond it, or a caller would go on reading from the wrong place.
    TXmlFixture xml(u"<solidFill>" + c.inside + u"</solidFill><after/>");
    EXPECT_TRUE(xml.Loader().GetDrawingColor() == c.expected) << rtl::Utf16ToUtf8(c.inside);
    EXPECT_EQ(xml.Reader().RecordLocalName(), u"after") << rtl::Utf16ToUtf8(c.inside);
  }
}

TEST(DrawingColors, PresetAndSlotNamesRoundTrip) {
  // Going from value to name and back also proves the names distinct: if two values shared a name,
  // one of them would come back as the other.
  for (std::int32_t v = 1; v <= 140; ++v) EXPECT_EQ(GetPresetColorValue(GetPresetColorName(v)), v);
  for (std::int32_t v = 1; v <= 30; ++v) EXPECT_EQ(GetSysColorValue(GetSysColorName(v)), v);
  // Theme slots start at -1, one below the first ordinary slot, so the loop starts there too.
  for (std::int32_t v = -1; v <= 11; ++v) EXPECT_EQ(GetThemeColorSlot(GetThemeColorName(v)), v);
  // Values just outside the tables give an empty name rather than an error.
  EXPECT_EQ(GetPresetColorName(0), u"");
  EXPECT_EQ(GetPresetColorName(141), u"");
  EXPECT_EQ(GetThemeColorName(12), u"");
}
