/*
 * Checks the selection types that copy chosen parts of a font, border set, fill or cell format
 * from a source into a target. A test builds a selection, sets its flags and calls Apply with the
 * target first; the target is changed in place and the result tells whether anything changed. That
 * is why a repeated call on the same pair is expected to return false. Other tests cover
 * emptiness, equality, cloning and hashing of these selections and of related value types.
 */
#include "engine/styles/apply_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace tabulon {
namespace {

// Starts from the defaults of Create, so two fonts made here differ just in name and style, and a
// change seen after Apply comes from what the test set.
TTbnFont Font(const char16_t* name, std::uint16_t style) {
  TTbnFont f = TTbnFont::Create();
  f.Name = name;
  f.Style = style;
  return f;
}

// Both forms select nothing and so count as empty; HasValue is what tells a null selection from a
// created one.
TEST(TTbnApplyFont, CreateAndNullAreEmpty) {
  EXPECT_TRUE(TTbnApplyFont::Create().Get_IsEmpty());
  EXPECT_TRUE(TTbnApplyFont::Null().Get_IsEmpty());
  EXPECT_TRUE(TTbnApplyFont::Create().HasValue());
  EXPECT_FALSE(TTbnApplyFont::Null().HasValue());
}

TEST(TTbnApplyFont, SelectedStyleBitsOnly) {
  TTbnApplyFont bold = TTbnApplyFont::Create();
  bold.Style = Bold;
  TTbnFont target = Font(u"Arial", Bold | Italic);
  const TTbnFont source = Font(u"Times", Italic);
  // A selected bit is copied even when it is clear in the source: Bold | Italic with a source of
  // Italic loses Bold and keeps Italic.
  EXPECT_TRUE(bold.Apply(target, source));
  EXPECT_EQ(target.Style, Italic);
  EXPECT_EQ(target.Name, u"Arial");
  // The bold bits agree now, so there is no change to report although the names still differ.
  EXPECT_FALSE(bold.Apply(target, source));

  TTbnApplyFont italic = TTbnApplyFont::Create();
  italic.Style = Italic;
  EXPECT_NE(bold, italic);
  EXPECT_NE(bold.GetHashCode(), italic.GetHashCode());
  EXPECT_FALSE(bold.GetFullStyle());
  // Bold alone is selected, which is enough here: selecting one of the two bits answers for the
  // pair.
  EXPECT_TRUE(bold.HasStyleBoldAndItalic());
  EXPECT_FALSE(bold.HasStyleSubSuperscript());
  TTbnApplyFont all = TTbnApplyFont::Create();
  all.Style = 0x1FF;
  EXPECT_TRUE(all.GetFullStyle());
}

TEST(TTbnApplyFont, NamesAndColoursCompareExactly) {
  TTbnApplyFont a = TTbnApplyFont::Create();
  // The names differ just in the case of the first letter, so the fonts end up equal only if that
  // difference is copied too.
  a.Name = a.Color = true;
  TTbnFont target = Font(u"arial", 0);
  TTbnFont source = Font(u"Arial", 0);
  source.Color = TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground);
  EXPECT_TRUE(a.Apply(target, source));
  EXPECT_EQ(target, source);
}

TEST(TTbnApplyBorders, SelectionsAndMerge) {
  EXPECT_NE(TTbnApplyBorders::Create(true), TTbnApplyBorders::Create(false));
  TTbnApplyBorders r = TTbnApplyBorders::Create(false);
  r.Right = true;
  EXPECT_NE(r, TTbnApplyBorders::Create(false));
  EXPECT_EQ(TTbnApplyBorders::Create(false), TTbnApplyBorders::Null());  // the marker is not compared

  TTbnApplyBorders left = TTbnApplyBorders::Create();
  left.Left = true;
  TTbnBorders target = TTbnBorders::Create(), source = TTbnBorders::Create();
  target.Left = {TTbnBorderStyle::Thin, TExcelColor::FromAutomatic(TAutomaticColor::Font)};
  source.Left = {TTbnBorderStyle::Thin, TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground)};
  // With the same Thin style, two automatic colours of different kinds count as no change, so the
  // target keeps its own colour.
  EXPECT_FALSE(left.Apply(target, source));
  EXPECT_EQ(target.Left.Color, TExcelColor::FromAutomatic(TAutomaticColor::Font));
  source.Left = {TTbnBorderStyle::Thick, TExcelColor::FromIndex(3)};
  // Top gets the same thick border but is not selected, so it must stay None in the target.
  source.Top = source.Left;
  EXPECT_TRUE(left.Apply(target, source));
  EXPECT_EQ(target.Left.Color, TExcelColor::FromIndex(3));
  EXPECT_EQ(target.Top.Style, TTbnBorderStyle::None);
}

TEST(TTbnApplyFillPattern, GradientSelectionClearsButKeepsPattern) {
  TTbnApplyFillPattern g;
  g.Gradient = true;
  TTbnFillPattern target = TTbnFillPattern::Create();
  target.Set_Gradient(TExcelLinearGradient_Create());
  TTbnFillPattern source = TTbnFillPattern::Create();
  // The source is solid and has no gradient. With just the gradient selected, the target loses its
  // stored gradient but must not take over Solid.
  source.Pattern = TTbnPatternStyle::Solid;
  EXPECT_TRUE(g.Apply(target, source));
  EXPECT_EQ(target.StoredGradient, nullptr);
  EXPECT_EQ(target.Pattern, TTbnPatternStyle::Gradient);
  // A present gradient is cloned into the target and makes it a gradient fill.
  TTbnFillPattern solid = TTbnFillPattern::Create();
  solid.Pattern = TTbnPatternStyle::Solid;
  TTbnFillPattern withGradient = TTbnFillPattern::Create();
  withGradient.Set_Gradient(TExcelLinearGradient_Create({}, 30));
  EXPECT_TRUE(g.Apply(solid, withGradient));
  EXPECT_EQ(solid.Pattern, TTbnPatternStyle::Gradient);
  // Different pointers show that the target owns its own copy; the next call still returns false
  // because gradients are compared by content.
  EXPECT_NE(solid.StoredGradient, withGradient.StoredGradient);
  EXPECT_FALSE(g.Apply(solid, withGradient));
}

TEST(TTbnApplyFormat, ParentStyleComparesNotNullNamesAndLinks) {
  TTbnApplyFormat a;
  a.ParentStyle = true;
  TTbnFormat target = TTbnFormat::Create();
  TTbnFormat source = TTbnFormat::Create();
  source.ParentStyle = u"Normal";
  // An empty style name and Normal count as the same style, so nothing is copied and the target's
  // name stays empty.
  EXPECT_FALSE(a.Apply(target, source));
  EXPECT_EQ(target.ParentStyle, u"");

  source.ParentStyle = u"Good";
  source.LinkedStyle.LinkedFont = false;
  // This flag is cleared in the source but must stay true in the target: the link flags travel
  // with the parent style, the automatic choice does not.
  source.LinkedStyle.AutomaticChoice = false;
  EXPECT_TRUE(a.Apply(target, source));
  EXPECT_EQ(target.ParentStyle, u"Good");
  EXPECT_FALSE(target.LinkedStyle.LinkedFont);
  EXPECT_TRUE(target.LinkedStyle.AutomaticChoice);

  // Only the links differ: the links and the source's text (empty here) are copied.
  TTbnFormat t2 = TTbnFormat::Create();
  t2.ParentStyle = u"Normal";
  TTbnFormat s2 = TTbnFormat::Create();
  s2.LinkedStyle.LinkedFill = false;
  EXPECT_TRUE(a.Apply(t2, s2));
  EXPECT_EQ(t2.ParentStyle, u"");
  EXPECT_FALSE(t2.LinkedStyle.LinkedFill);
}

TEST(TTbnApplyFormat, AppliesOnlySelectedParts) {
  TTbnApplyFormat a;
  a.Locked = a.Format = a.Indent = true;
  a.FillPattern.FgColor = true;
  TTbnFormat target = TTbnFormat::CreateStandard2007();
  TTbnFormat source = TTbnFormat::Create();
  source.Locked = false;
  source.Format = u"0.00";
  source.Indent = 2;
  // WrapText is set in the source without being selected. It must not reach the target, just as
  // the target's Calibri must survive.
  source.WrapText = true;
  source.FillPattern.FgColor = TExcelColor::FromIndex(5);
  EXPECT_TRUE(a.Apply(target, source));
  EXPECT_FALSE(target.Locked);
  EXPECT_EQ(target.Format, u"0.00");
  EXPECT_EQ(target.Indent, 2);
  EXPECT_FALSE(target.WrapText);
  EXPECT_EQ(target.FillPattern.FgColor, TExcelColor::FromIndex(5));
  EXPECT_EQ(target.Font.Name, u"Calibri");
  EXPECT_FALSE(a.Apply(target, source));
}

TEST(TTbnApplyFormat, HasOnlyBorders) {
  TTbnApplyFormat empty;
  // An empty selection passes too: the question is whether something other than borders is
  // selected, not whether a border is.
  EXPECT_TRUE(empty.Get_HasOnlyBorders());
  EXPECT_TRUE(empty.IsEmptyWithBorders(true));
  TTbnApplyFormat borders;
  borders.Borders = TTbnApplyBorders::Create(true);
  EXPECT_TRUE(borders.Get_HasOnlyBorders());
  EXPECT_FALSE(borders.IsEmptyWithBorders(true));
  borders.Locked = true;
  EXPECT_FALSE(borders.Get_HasOnlyBorders());
  TTbnApplyFormat font;
  font.Font.Style = Bold;
  EXPECT_FALSE(font.Get_HasOnlyBorders());
}

TEST(TTbnOutsideBorders, EqualityCloneAndHash) {
  TTbnOutsideBorders a;
  a.Horizontal = {TTbnBorderStyle::Thin, TExcelColor::FromIndex(2)};
  a.HasHorizontal = true;
  const auto b = a.Clone();
  EXPECT_TRUE(a.Equals(b.get()));
  EXPECT_EQ(a.GetHashCode(), b->GetHashCode());
  EXPECT_FALSE(a.IsEmpty());
  EXPECT_TRUE(TTbnOutsideBorders().IsEmpty());
  b->HasVertical = true;
  EXPECT_FALSE(a.Equals(b.get()));
  TRefCountObject unrelated;
  // An object of another type compares as unequal instead of raising.
  EXPECT_FALSE(a.Equals(&unrelated));
}

TEST(TTbnCellAlignment, ValuesCompareAndHash) {
  TTbnCellAlignment a = TTbnCellAlignment::Create(), b = TTbnCellAlignment::Create();
  EXPECT_EQ(a.HAlignment, THTbnAlignment::General);
  EXPECT_EQ(a.VAlignment, TVTbnAlignment::Top);
  b.RelativeIndent = 1;
  EXPECT_NE(a, b);
  EXPECT_NE(a.GetHashCode(), b.GetHashCode());
  // One flag is set in each, in swapped places, so a hash that merely counted the set flags would
  // give both the same value.
  const TTbnProtection locked{true, false}, hidden{false, true};
  EXPECT_NE(locked, hidden);
  EXPECT_NE(locked.GetHashCode(), hidden.GetHashCode());
  TTbnApplyCellAlignment s = TTbnApplyCellAlignment::Create();
  s.ReadingOrder = true;
  EXPECT_NE(s, TTbnApplyCellAlignment::Create());
}

}  // namespace
}  // namespace tabulon
