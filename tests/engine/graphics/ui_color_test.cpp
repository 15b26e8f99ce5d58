/*
 * Pins down the colour type's conversions and comparisons, the system and named colour tables, and
 * a few small geometry and gradient types. The tests are independent of each other and work on
 * plain values. Many expectations cover the edges callers can trip over: byte order, sign
 * extension, the empty colour, negative sizes and indexes past the end. The named colours are
 * checked twice, against a data file when it is present and against a few fixed values in any
 * case.
 */
#include "engine/graphics/ui_color.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/graphics/named_colors.h"
#include "engine/graphics/ui_types.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

struct Rgb {
  int r, g, b;
};

void ExpectOpaque(TUIColor c, Rgb want) {
  EXPECT_EQ(c.A(), 255);
  EXPECT_EQ(c.R(), want.r);
  EXPECT_EQ(c.G(), want.g);
  EXPECT_EQ(c.B(), want.b);
}

// The top byte of a code selects its meaning. With 0x00 the rest is a colour with red in the
// lowest byte, so 0x00332211 gives red 0x11, green 0x22, blue 0x33. With 0xFF the low part is an
// index into the system colours: 0xFF00000D is entry 13. An index without an entry gives white.
TEST(TUIColor, ColorCodeConversions) {
  struct Case {
    std::uint32_t code;
    Rgb rgb;
  };
  const Case cases[] = {
      {0x000000FF, {255, 0, 0}},     {0x00FF0000, {0, 0, 255}},     {0x00332211, {0x11, 0x22, 0x33}},
      {0xFF00000D, {51, 153, 255}},  {0xFF000000, {200, 200, 200}}, {0xFF000013, {67, 78, 84}},
      {0xFF000019, {255, 255, 255}},  // index 25 is not in the table
      {0xFF00001F, {255, 255, 255}},  // index 31 is past it
      {0x80000005, {255, 255, 255}},  // top byte 0x80: index far outside the table
      {0xFF000016, {227, 227, 227}},
  };
  for (const Case& c : cases) {
    // Failures inside ExpectOpaque are reported at the helper's own lines, so the trace is needed
    // to tell which code was being converted.
    SCOPED_TRACE(c.code);
    ExpectOpaque(TUIColor::FromColorCode(c.code), c.rgb);
  }
  EXPECT_TRUE(TUIColor::FromColorCode(0x1FFFFFFF).IsEmpty());
}

TEST(TUIColor, EmptyColorReadsAndCompares) {
  const TUIColor e = TUIColor::Empty();
  EXPECT_EQ(e.A(), 0);
  EXPECT_EQ(e.R(), 255);
  EXPECT_EQ(e.G(), 255);
  EXPECT_EQ(e.B(), 255);
  EXPECT_EQ(e.ToArgb(), 0x00FFFFFF);
  // Emptiness is a state apart from the ARGB value: both sides read as 0x00FFFFFF, yet they
  // differ. Comparing ToArgb results instead would mix up the empty colour with transparent white.
  EXPECT_FALSE(e == TUIColor::FromArgb(0x00FFFFFF));
  EXPECT_TRUE(TUIColor::FromArgb(0x00FFFFFF) == TUIColor::Create(0x00FFFFFF));
  // The high half of an argument never survives.
  EXPECT_EQ(TUIColor::Create(static_cast<std::int64_t>(0x12345678FF102030)).Value(), 0xFF102030u);
}

TEST(TUIColor, FromArgbMasksAndTakesBaseColor) {
  // Components are cut to their low eight bits, not clamped: 300 becomes 300 - 256 = 44.
  const TUIColor c = TUIColor::FromArgb(300, 0, 0, 0);
  EXPECT_EQ(c.A(), 44);
  const TUIColor w = TUIColor::FromArgb(128, TUIColor::Empty());
  EXPECT_EQ(w.A(), 128);
  EXPECT_EQ(w.R(), 255);
  EXPECT_EQ(w.G(), 255);
  EXPECT_EQ(w.B(), 255);
  // The new alpha replaces that of the base colour, so 255 gives way to 16 (0x10) and the other
  // three bytes stay.
  const TUIColor keep = TUIColor::FromArgb(16, TUIColor::FromArgb(1, 2, 3));
  EXPECT_EQ(keep.ToArgb(), 0x10010203);
  EXPECT_DOUBLE_EQ(TUIColor::FromArgb(0, 51, 255).Gd(), 0.2);
}

// An alpha of 0x80 or more sets the sign bit, so the 64-bit value is negative too and not
// 4278256131. Code that stores or compares colours as 64-bit integers has to expect this.
TEST(TUIColor, IntegerConversionsSignExtend) {
  const TUIColor c = TUIColor::FromArgb(255, 1, 2, 3);
  EXPECT_EQ(static_cast<std::int32_t>(c), static_cast<std::int32_t>(0xFF010203u));
  EXPECT_EQ(static_cast<std::int64_t>(c), static_cast<std::int64_t>(static_cast<std::int32_t>(0xFF010203u)));
  EXPECT_LT(static_cast<std::int64_t>(c), 0);
  EXPECT_EQ(static_cast<std::int64_t>(TUIColor::FromArgb(0x7F, 1, 2, 3)), 0x7F010203);
}

TEST(TUIColor, BgrToRgb) {
  EXPECT_EQ(TUIColor::BgrToRgb(0x00332211), 0x00112233);
  // Just the low three bytes count: 0xBBCCDD is reversed to 0xDDCCBB, and the byte 0xAA above them
  // is dropped along with the high half.
  EXPECT_EQ(TUIColor::BgrToRgb(static_cast<std::int64_t>(0x12345678AABBCCDD)), 0x00DDCCBB);
  EXPECT_EQ(TUIColor::BgrToRgb(0x0000FF), 0xFF0000);
}

// Some names are aliases of one entry, and not always the pair the names suggest:
// ControlLightLight equals ControlLight but differs from ButtonHighlight.
TEST(TUISystemColors, NamedPropertiesShareEntries) {
  EXPECT_EQ(TUISystemColors::ControlLightLight(), TUISystemColors::ControlLight());
  EXPECT_EQ(TUISystemColors::ControlDarkDark(), TUISystemColors::ButtonShadow());
  EXPECT_NE(TUISystemColors::ControlLightLight(), TUISystemColors::ButtonHighlight());
  ExpectOpaque(TUISystemColors::Highlight(), {51, 153, 255});
  ExpectOpaque(TUISystemColors::Info(), {255, 255, 225});
  ExpectOpaque(TUISystemColors::WindowFrame(), {100, 100, 100});
  EXPECT_EQ(TUISystemColors::MenuHighlight(), TUIColor::FromColorCode(0xFF00001D));
}

// A right edge left of the left edge is kept as a negative width: 5 - 10 = -5. MakePositive then
// moves the origin by the negative amount and flips the sign, so x becomes 10 - 5 = 5 with width
// 5. Each axis is handled by itself, and a zero width leaves x as it was.
TEST(TUIRectangle, LtrbKeepsNegativeWidthUntilMadePositive) {
  TUIRectangle r = TUIRectangle::FromLTRB(10, 10, 5, 20);
  EXPECT_EQ(r.Width, -5);
  EXPECT_EQ(r.Height, 10);
  EXPECT_EQ(r.Right(), 5);
  r.MakePositive();
  EXPECT_EQ(r, TUIRectangle::Create(5, 10, 5, 10));
  TUIRectangle z = TUIRectangle::Create(3, 4, 0, -2);
  z.MakePositive();
  EXPECT_EQ(z, TUIRectangle::Create(3, 2, 0, 2));
}

TEST(TUIColorBlend, StopsAreZeroAndIndexChecked) {
  TUIColorBlend empty(0);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_THROW(empty.Items(0), rtl::ERangeError);
  TUIColorBlend blend(2);
  EXPECT_EQ(blend.Items(1).Color.Value(), 0u);
  blend.SetItems(1, TUIGradientStop::Create(Colors::Red, 0.5));
  EXPECT_EQ(blend.Items(1).Color, Colors::Red);
  EXPECT_EQ(blend.Items(1).Position, 0.5);
  // Index 2 is one past the last of two stops; writing there raises and does not grow the blend.
  EXPECT_THROW(blend.SetItems(2, {}), rtl::ERangeError);
}

// Reading a missing size raises instead of giving a zero size, so GetHasValue has to be asked
// first.
TEST(TUISize, NullableSize) {
  TUISizeNullable none;
  EXPECT_FALSE(none.GetHasValue());
  EXPECT_THROW(none.GetValue(), rtl::Exception);
  TUISizeNullable some = TUISize::Create(2, 3);
  EXPECT_EQ(some.GetValue().Height, 3);
}

// The file and the table must list the colours in the same order, since the nth data line is
// compared with entry n. Each line holds a name, a tab and the hexadecimal RGB value; the opaque
// alpha is added here.
TEST(Colors, TableEqualsTheKeywordData) {
  std::ifstream f(std::string(MORVANE_SHARED_REFDATA) + "/css3-colour-keywords.tsv");
  if (!f) GTEST_SKIP() << "shared refdata not present";
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string name, hex;
    std::getline(in, name, '\t');
    std::getline(in, hex);
    // Stops before a file with too many lines makes the test read past the table; the count after
    // the loop catches a file with too few.
    ASSERT_LT(n, kNamedColorCount);
    EXPECT_EQ(rtl::Utf16ToUtf8(kNamedColors[n].Name), name);
    EXPECT_EQ(kNamedColors[n].Color.ToArgb(),
              static_cast<std::int32_t>(0xFF000000u | std::stoul(hex, nullptr, 16)))
        << name;
    ++n;
  }
  EXPECT_EQ(n, kNamedColorCount);
}

// Needs no data file, so the table's size and these values are still checked when the comparison
// above is skipped.
TEST(Colors, TellingValues) {
  EXPECT_EQ(Colors::AliceBlue.ToArgb(), static_cast<std::int32_t>(0xFFF0F8FFu));
  EXPECT_EQ(Colors::YellowGreen.ToArgb(), static_cast<std::int32_t>(0xFF9ACD32u));
  EXPECT_EQ(Colors::Aqua, Colors::Cyan);
  EXPECT_EQ(Colors::Fuchsia, Colors::Magenta);
  EXPECT_EQ(Colors::Gray.ToArgb(), static_cast<std::int32_t>(0xFF808080u));
  EXPECT_EQ(Colors::Green.ToArgb(), static_cast<std::int32_t>(0xFF008000u));
  EXPECT_EQ(kNamedColorCount, 140);
}

}  // namespace
}  // namespace tabulon
