/*
 * Checks how the Linux fonts choose a family, measure text and give out their TrueType tables,
 * using fonts really installed on the machine. Some tests go through TUIFont::CreateNew, which
 * reports substitutions, others through the factory or TLinuxUIFont::Create. Measures are tied to
 * the font's design units and scaled by point size and resolution, so another version of the fonts
 * can change the expected numbers.
 */
#include "engine/graphics/linux_font.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/warning_listener.h"
#include "tests/engine/graphics/platform_factory_scope.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

// The families the install script brings: Carlito stands in for Calibri, Liberation for the rest.
class TLinuxUIFontTest : public ::testing::Test {
 protected:
  // Installs the platform's graphics factory, which the font calls below need.
  testing::TPlatformFactoryScope scope;
  // Tests that listen set their handler; it goes when the test ends.
  const morvane::testing::TErrorHandlerScope listening_{nullptr};
};

TEST_F(TLinuxUIFontTest, CalibriIsCarlitoWithOneSubstitutionReport) {
  std::vector<std::u16string> reports;
  // The expected names are checked inside the handler, so a report about another font fails the
  // test as well.
  TTabulonTrace::SetErrorHandler([&](const TTabulonErrorInfo& info) {
    const auto* f = dynamic_cast<const TPdfFontNotFoundError*>(&info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FontName, u"Calibri");
    EXPECT_EQ(f->SubstituteName, u"Carlito");
    reports.push_back(info.Message());
  });
  // The size stays at the 11 points asked for although another family is used.
  auto font = TUIFont::CreateNew(u"Calibri", 0, 11);
  EXPECT_EQ(font->Get_Name(), u"Carlito");
  EXPECT_EQ(font->RequestedName(), u"Calibri");
  EXPECT_EQ(font->Get_SizeInPoints(), 11);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], u"Can't find font \"Calibri\". We will use font \"Carlito\" as a substitute font.");
}

TEST_F(TLinuxUIFontTest, MetricCompatibleStandIns) {
  struct Case {
    const char16_t* asked;
    const char16_t* chosen;
  };
  for (const Case c : {Case{u"Arial", u"Liberation Sans"}, Case{u"Times New Roman", u"Liberation Serif"},
                       Case{u"Courier New", u"Liberation Mono"}, Case{u"Carlito", u"Carlito"}}) {
    // Asked for by its own name, Carlito is returned as it is.
    EXPECT_EQ(TGraphicsFactory::GraphicsFactory().CreateFont(c.asked, 0, 10)->Get_Name(), c.chosen);
  }
}

TEST_F(TLinuxUIFontTest, WidthOfZeroAndScalingWithResolution) {
  auto font = TGraphicsFactory::GraphicsFactory().CreateFont(u"Calibri", 0, 11);
  const double w96 = font->GetWidth(u"0", 96, true);
  // 11 points are 14.67 pixels at 96 dpi, and the digit is a fraction of that which rounds to 7.
  EXPECT_EQ(std::lround(w96), 7);
  // Exactly double at twice the resolution: widths and heights are not rounded to whole pixels at
  // either one.
  EXPECT_DOUBLE_EQ(font->GetWidth(u"0", 192, true), 2 * w96);
  EXPECT_DOUBLE_EQ(font->GetHeight(192), 2 * font->GetHeight(96));
  EXPECT_EQ(font->GetWidth(u"", 96, true), 0);
  EXPECT_GT(font->GetWidth(u"00", 96, true), 1.9 * w96);
  // Line height is ascent + descent + leading of the font, whatever the text.
  EXPECT_DOUBLE_EQ(font->GetHeight(72), font->FontLinespacing());
}

TEST_F(TLinuxUIFontTest, DescentAndLineSpacing) {
  // Create takes the size before the style, while the factory's CreateFont takes the style first.
  auto font = TLinuxUIFont::Create(u"Liberation Sans", 20, 0);
  EXPECT_DOUBLE_EQ(font->FontDescent(), font->Descent());
  EXPECT_DOUBLE_EQ(font->FontLinespacing(), font->Ascent() + font->Descent() + font->Leading());
  // Liberation Sans: ascent 1854, descent 434, line gap 67 in 2,048 units per em.
  EXPECT_NEAR(font->FontDescent(), 434.0 * 20 / 2048, 1e-9);
  // 2355 units at 20 points come to about 23.0 points, of which the descent is about 4.24.
  EXPECT_NEAR(font->FontLinespacing(), (1854.0 + 434 + 67) * 20 / 2048, 1e-9);
}

TEST_F(TLinuxUIFontTest, StyleIsKeptAsAsked) {
  auto bold = TLinuxUIFont::Create(u"Liberation Sans", 10, kUIFontBold | kUIFontItalic);
  // The style comes back with both flags, and the family name without any addition for them.
  EXPECT_EQ(bold->Get_Style(), kUIFontBold | kUIFontItalic);
  EXPECT_EQ(bold->Get_Name(), u"Liberation Sans");
  auto regular = TLinuxUIFont::Create(u"Liberation Sans", 10, 0);
  // The bold face's "t" is wider (0.333 em against 0.278).
  EXPECT_NEAR(bold->GetWidth(u"t", 72, true) - regular->GetWidth(u"t", 72, true), 10 * (0.333 - 0.278), 0.01);
}

TEST_F(TLinuxUIFontTest, TrueTypeTablesAndMemoryFonts) {
  auto font = TLinuxUIFont::Create(u"Liberation Sans", 10, 0);
  EXPECT_TRUE(font->SupportsTTFTables());
  const std::vector<std::uint8_t> head = font->GetTTFTable(u"head");
  // The head table of a TrueType font is 54 bytes long, with the magic number at offset 12.
  ASSERT_EQ(head.size(), 54u);
  EXPECT_EQ(head[12], 0x5F);  // the magic number 0x5F0F3CF5
  EXPECT_EQ(head[13], 0x0F);
  // A tag the font does not have gives an empty table and no exception.
  EXPECT_TRUE(font->GetTTFTable(u"zzzz").empty());
  EXPECT_TRUE(font->GetBytes().empty());

  // One table by itself is not a font, so loading it from memory has to raise.
  EXPECT_THROW(TGraphicsFactory::GraphicsFactory().CreateFontFromMemory(head, 0, 10, u"x"), EInvalidGraphic);
}

}  // namespace
}  // namespace tabulon
