/*
 * Pins down the value behaviour of cell formats and their parts: which fields count for equality
 * and hash codes, what the null and default values hold, what a copy shares with its source, and
 * which colours change when a format moves to another workbook. Fill and Gradient build inputs
 * that may hold colours their pattern does not show, and the tests then compare such values. The
 * tests keep no state between them; they share only the three colour constants. The gradient
 * behind a fill is held by pointer, which is why copying has a test of its own.
 */
#include "engine/styles/tbn_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/styles/palette_workbook.h"

namespace tabulon {
namespace {

const TExcelColor kRed = TExcelColor::FromArgb(0xFFFF0000u);
const TExcelColor kBlue = TExcelColor::FromArgb(0xFF0000FFu);
const TExcelColor kGreen = TExcelColor::FromArgb(0xFF00FF00u);

// Both colours are set whatever the pattern is, so a case can differ in a colour that the pattern
// hides.
TTbnFillPattern Fill(TTbnPatternStyle p, const TExcelColor& fg, const TExcelColor& bg) {
  TTbnFillPattern f = TTbnFillPattern::Create();
  f.Pattern = p;
  f.FgColor = fg;
  f.BgColor = bg;
  return f;
}

// The single red stop is the same in every call, so the angle alone decides whether two of these
// gradients are equal.
std::shared_ptr<IExcelGradient> Gradient(double angle) {
  return TExcelLinearGradient_Create(std::vector<TGradientStop>{TGradientStop::Create(0, kRed)}, angle);
}

TEST(TTbnFormat, Standard2007) {
  const TTbnFormat f = TTbnFormat::CreateStandard2007();
  EXPECT_TRUE(f.HasValue());
  // Font heights are in twentieths of a point, so 220 is 11 points.
  EXPECT_EQ(f.Font, TTbnFont::Create(u"Calibri", 220, TExcelColor::FromTheme(TThemeColor::Dark1), 0,
                                     TTbnUnderline::None, 2, 0, TFontScheme::Minor));
  EXPECT_EQ(f.FillPattern.Pattern, TTbnPatternStyle::None);
  EXPECT_EQ(f.FillPattern.Get_Gradient(), nullptr);
  // The standard format has a real, empty border set, while TTbnFormat::Create leaves its borders
  // null, as the next test shows.
  EXPECT_TRUE(f.Borders.HasValue());
  EXPECT_EQ(f.Borders, TTbnBorders::Create());
  EXPECT_EQ(f.VAlignment, TVTbnAlignment::Bottom);
  EXPECT_EQ(f.HAlignment, THTbnAlignment::General);
  EXPECT_TRUE(f.Locked);
  EXPECT_FALSE(f.Hidden || f.WrapText || f.ShrinkToFit || f.QuotePrefix || f.IsStyle);
  EXPECT_EQ(f.LinkedStyle, TLinkedStyle::Create());
  EXPECT_EQ(f.Get_NotNullParentStyle(), u"Normal");
}

TEST(TTbnFormat, NullAndCreate) {
  const TTbnFormat n = TTbnFormat::Null();
  EXPECT_TRUE(n.IsNull());
  EXPECT_TRUE(n.Font.IsNull());
  EXPECT_EQ(n.Font.Size20, -1);
  const TTbnFormat c = TTbnFormat::Create();
  EXPECT_FALSE(c.IsNull());
  // A created format is not null itself but its font and borders are, so code that reads those
  // parts has to test them first.
  EXPECT_TRUE(c.Font.IsNull());
  EXPECT_TRUE(c.Borders.IsNull());
  EXPECT_TRUE(c.LinkedStyle.AutomaticChoice);
  TTbnFormat good = c;
  good.ParentStyle = u"Good";
  EXPECT_EQ(good.Get_NotNullParentStyle(), u"Good");
}

TEST(TTbnFont, DefaultAndNull) {
  EXPECT_EQ(TTbnFont::Create(),
            TTbnFont::Create(u"Arial", 200, TExcelColor::FromAutomatic(TAutomaticColor::Font), 0,
                             TTbnUnderline::None, 0, 0, TFontScheme::None));
  // Font names are compared with their case: Arial and arial make two different fonts.
  EXPECT_NE(TTbnFont::Create(),
            TTbnFont::Create(u"arial", 200, TExcelColor::FromAutomatic(TAutomaticColor::Font), 0,
                             TTbnUnderline::None, 0, 0, TFontScheme::None));
  // The font colour takes part with full colour equality.
  TTbnFont other = TTbnFont::Create();
  // Both colours are automatic and still count as different here; borders, in contrast, treat this
  // same pair as equal.
  other.Color = TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground);
  EXPECT_NE(other, TTbnFont::Create());
  EXPECT_TRUE(TTbnFont::Null().IsNull());
}

// The pattern decides which colours count: None ignores both, Solid ignores the background, and
// MediumGray compares both. None and Zero stay different patterns even when their colours match.
TEST(TTbnFillPattern, EqualityAndHashLaws) {
  struct Case {
    TTbnFillPattern a, b;
    bool equal;
  };
  const Case cases[] = {
      {Fill(TTbnPatternStyle::Solid, kRed, kBlue), Fill(TTbnPatternStyle::Solid, kRed, kGreen), true},
      {Fill(TTbnPatternStyle::MediumGray, kRed, kBlue), Fill(TTbnPatternStyle::MediumGray, kRed, kGreen),
       false},
      {Fill(TTbnPatternStyle::None, kRed, kBlue), Fill(TTbnPatternStyle::None, kGreen, kGreen), true},
      {Fill(TTbnPatternStyle::Solid, kRed, kBlue), Fill(TTbnPatternStyle::Solid, kBlue, kBlue), false},
      {Fill(TTbnPatternStyle::Solid, kRed, kRed), Fill(TTbnPatternStyle::DarkGrid, kRed, kRed), false},
      {Fill(TTbnPatternStyle::None, kRed, kRed), Fill(TTbnPatternStyle::Zero, kRed, kRed), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    // The reversed comparison proves symmetry, which a rule that looked at the pattern of one side
    // only could break.
    EXPECT_EQ(c.b == c.a, c.equal);
    // Hash codes are compared for equal pairs only, because unequal values may share a hash code.
    if (c.equal) {
      EXPECT_EQ(c.a.GetHashCode(), c.b.GetHashCode());
    }
  }
  TTbnFillPattern g1 = TTbnFillPattern::Create(), g2 = TTbnFillPattern::Create();
  g1.Set_Gradient(Gradient(45));
  g2.Set_Gradient(Gradient(45));
  // A gradient fill ignores its foreground colour, so g2 stays equal to g1 until its angle changes
  // from 45 to 46.
  g2.FgColor = kRed;
  EXPECT_EQ(g1, g2);
  EXPECT_EQ(g1.GetHashCode(), g2.GetHashCode());
  g2.Set_Gradient(Gradient(46));
  EXPECT_NE(g1, g2);
}

TEST(TTbnFillPattern, GradientProperty) {
  TTbnFillPattern f = Fill(TTbnPatternStyle::Solid, kRed, kRed);
  f.StoredGradient = Gradient(10);  // a stale gradient of a solid fill is not read
  EXPECT_EQ(f.Get_Gradient(), nullptr);
  auto g = Gradient(20);
  f.Set_Gradient(g);
  // Set_Gradient also switches the pattern, here from Solid to Gradient; without that Get_Gradient
  // would go on answering null.
  EXPECT_EQ(f.Pattern, TTbnPatternStyle::Gradient);
  EXPECT_NE(f.Get_Gradient(), g);  // stored as a clone
  EXPECT_TRUE(f.Get_Gradient()->Equals(g.get()));
  // Setting null clears the gradient but leaves the pattern at Gradient. Such a fill can therefore
  // exist, and TPatternList::Add refuses one with that pattern and no gradient.
  f.Set_Gradient(nullptr);
  EXPECT_EQ(f.Pattern, TTbnPatternStyle::Gradient);
  EXPECT_EQ(f.StoredGradient, nullptr);
  // Clone drops a stale gradient and keeps the pattern.
  TTbnFillPattern stale = Fill(TTbnPatternStyle::Solid, kRed, kRed);
  stale.StoredGradient = Gradient(10);
  const TTbnFillPattern clone = stale.Clone();
  EXPECT_EQ(clone.StoredGradient, nullptr);
  EXPECT_EQ(clone.Pattern, TTbnPatternStyle::Solid);
}

TEST(TTbnFormat, CloneSharesNothingButAssignmentSharesTheGradient) {
  TTbnFormat source = TTbnFormat::CreateStandard2007();
  source.FillPattern.Set_Gradient(Gradient(0));
  TTbnFormat clone = source.Clone();
  // Plain assignment copies the pointer, so source and assigned now edit one gradient, while clone
  // has its own.
  TTbnFormat assigned = source;
  (*clone.FillPattern.Get_Gradient()->Get_Stops())[0].Color = kBlue;
  EXPECT_EQ((*source.FillPattern.Get_Gradient()->Get_Stops())[0].Color, kRed);
  (*assigned.FillPattern.Get_Gradient()->Get_Stops())[0].Color = kGreen;
  // Green was written through assigned and shows up in source, unlike the blue written through
  // clone.
  EXPECT_EQ((*source.FillPattern.Get_Gradient()->Get_Stops())[0].Color, kGreen);
  // CloneTo has to give its target a separate gradient too, just as Clone does.
  TTbnFormat into;
  source.CloneTo(into);
  EXPECT_NE(into.FillPattern.Get_Gradient(), source.FillPattern.Get_Gradient());
}

TEST(TTbnBorders, EqualityIgnoresWhatDoesNotShow) {
  struct Case {
    TTbnOneBorder a, b;
    bool equal;
  };
  // Font and DefaultForeground are two automatic colours that a border treats as one. Black given
  // as RGB is not folded into them.
  const TExcelColor font = TExcelColor::FromAutomatic(TAutomaticColor::Font);
  const TExcelColor fg = TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground);
  const TExcelColor black = TExcelColor::FromArgb(0xFF000000u);
  const Case cases[] = {
      {{TTbnBorderStyle::None, kRed}, {TTbnBorderStyle::None, kBlue}, true},
      {{TTbnBorderStyle::Thin, font}, {TTbnBorderStyle::Thin, fg}, true},
      {{TTbnBorderStyle::Thin, font}, {TTbnBorderStyle::Thin, black}, false},
      {{TTbnBorderStyle::Thin, kRed}, {TTbnBorderStyle::Thick, kRed}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    if (c.equal) {
      EXPECT_EQ(c.a.GetHashCode(), c.b.GetHashCode());
    }
  }
  TTbnBorders a = TTbnBorders::Create(), b = TTbnBorders::Create();
  a.Left = {TTbnBorderStyle::Thin, font};
  b.Left = {TTbnBorderStyle::Thin, fg};
  b.HasValueMarker = false;  // the marker takes no part
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  // The diagonal direction counts although neither set was given a diagonal line.
  b.DiagonalStyle = TTbnDiagonalBorder::Both;
  EXPECT_NE(a, b);

  TTbnBorders d = TTbnBorders::Create();
  d.Diagonal = {TTbnBorderStyle::Dotted, kBlue};
  // SetAllBorders leaves the diagonal as it was: the dotted blue line is still there afterwards.
  d.SetAllBorders(TTbnBorderStyle::Thick, kRed);
  EXPECT_EQ(d.Top, (TTbnOneBorder{TTbnBorderStyle::Thick, kRed}));
  EXPECT_EQ(d.Diagonal, (TTbnOneBorder{TTbnBorderStyle::Dotted, kBlue}));
}

TEST(TLinkedStyle, AssignAndSameDataLeaveAutomaticChoiceOut) {
  TLinkedStyle target = TLinkedStyle::Create();
  TLinkedStyle source{};
  source.LinkedFont = true;
  // Assign copies the link flags but keeps the target's own AutomaticChoice. SameData skips that
  // flag as well, while Equals and the hash code include it, so the two objects match by one test
  // and differ by the other.
  target.Assign(source);
  EXPECT_TRUE(target.AutomaticChoice);
  EXPECT_FALSE(target.LinkedFill);
  EXPECT_TRUE(target.SameData(source));
  EXPECT_FALSE(target.Equals(source));
  EXPECT_NE(target.GetHashCode(), source.GetHashCode());
}

TEST(TTbnFormat, FixColorsMovesPaletteColoursOnly) {
  testing::TPaletteWorkbook source, dest;
  // Only entry 10 differs between the two palettes. A colour pointing at it becomes RGB 010203 to
  // keep its look, while entry 11 is the same in both and stays an index.
  source.SetColor(10, TUIColor::FromArgb(1, 2, 3));
  TTbnFormat f = TTbnFormat::CreateStandard2007();
  f.Font.Color = TExcelColor::FromIndex(10);
  f.FillPattern.FgColor = TExcelColor::FromIndex(11);
  // The diagonal is a field apart from the four sides, so its conversion is checked separately.
  f.Borders.Diagonal.Color = TExcelColor::FromIndex(10);
  f.FixColors(&source, &dest);
  EXPECT_EQ(f.Font.Color, TExcelColor::FromArgb(0xFF010203u));
  EXPECT_EQ(f.Borders.Diagonal.Color, TExcelColor::FromArgb(0xFF010203u));
  EXPECT_EQ(f.FillPattern.FgColor, TExcelColor::FromIndex(11));
}

}  // namespace
}  // namespace tabulon
