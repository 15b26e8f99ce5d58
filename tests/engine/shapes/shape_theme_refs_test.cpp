/*
 * Checks the references a shape keeps to theme fills, lines, fonts and effects. A reference can
 * carry its own style, a theme index and a colour; resolving it takes the own style first, then
 * the workbook theme's entry at that index, then a built-in default. The tests resolve against a
 * fake workbook that exposes its theme for editing, and also cover the index numbering, cloning
 * and equality.
 */
#include "engine/shapes/shape_theme_refs.h"

#include <gtest/gtest.h>

#include "engine/shapes/theme.h"
#include "tests/engine/support/fake_excel_file.h"

namespace tabulon {
namespace {

// Hands out its theme object itself, so a change a test makes to the theme is visible the next
// time a fill or line is resolved.
class TThemeWorkbook : public testing::TFakeExcelFile {
 public:
  std::shared_ptr<ITheme> GetThemeNoClone() override { return theme; }
  TThemePtr theme = TTheme_Create();
};

const TDrawingColor kRed = TDrawingColor::FromRgb(255, 0, 0);

TEST(TShapeFill, ReferenceIndex) {
  struct Case {
    bool hasFill;
    std::int32_t style;
    bool background;
    std::int32_t idx;
  };
  // Style numbers start at 0 and reference indexes at 1, with background references moved up by
  // 1000: style 2 gives 2 + 1 + 1000 = 1003. Without a fill the style is ignored and only the base
  // remains, 1000 or 0.
  const Case cases[] = {
      {true, 2, true, 1003}, {false, 2, true, 1000}, {true, 0, false, 1}, {false, 4, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(TShapeFill_Create(nullptr, c.hasFill, c.style, kRed, c.background)->GetIdx(), c.idx);
  }
  // Lines use the same shift by one, 2 becoming 3, and fall to 0 when there is no line.
  EXPECT_EQ(TShapeLine_Create(true, nullptr, kRed, 2)->GetIdx(), 3);
  EXPECT_EQ(TShapeLine_Create(false, nullptr, kRed, 2)->GetIdx(), 0);
}

TEST(TShapeFill, ResolvesAgainstTheTheme) {
  TThemeWorkbook workbook;
  // Own fill first.
  const TFillStylePtr own = TSolidFill_Create(kRed);
  // Pointer equality: an own fill is returned as the same object, and neither the theme nor a
  // colour comes into it.
  EXPECT_EQ(TShapeFill_Create(true, own)->GetFill(&workbook), own);
  // No own fill and no theme colour: the empty fill.
  EXPECT_EQ(TShapeFill_Create(true, nullptr)->GetFill(&workbook)->FillStyleType(), TFillStyleType::NoFill);
  // Theme fill 0 is a solid placeholder fill: it takes the colour.
  const TFillStylePtr themed = TShapeFill_Create(nullptr, true, 0, kRed, false)->GetFill(&workbook);
  const auto* solid = dynamic_cast<const ISolidFill*>(themed.get());
  ASSERT_NE(solid, nullptr);
  // The mask drops the alpha byte and leaves the red, green and blue parts.
  EXPECT_EQ(solid->Color().Get_RGB() & 0xFFFFFF, 0xFF0000);
  // Past the list: the built-in default of that index (no fill from 3 on).
  EXPECT_EQ(TShapeFill_Create(nullptr, true, 7, kRed, false)->GetFill(&workbook)->FillStyleType(),
            TFillStyleType::NoFill);
  // The background reference reads the background list.
  TFillStyleList& bk = workbook.theme->Elements()->FormatScheme()->BkFillStyleList();
  while (bk.Count() < 2) bk.Add(TSolidFill_Create(kRed));
  bk.Add(TGroupFill_Create());
  EXPECT_EQ(TShapeFill_Create(nullptr, true, bk.Count() - 1, kRed, true)->GetFill(&workbook)->FillStyleType(),
            TFillStyleType::Group);
  // The same index without the background flag reads the ordinary fill list, which the additions
  // above did not touch.
  EXPECT_NE(
      TShapeFill_Create(nullptr, true, bk.Count() - 1, kRed, false)->GetFill(&workbook)->FillStyleType(),
      TFillStyleType::Group);
}

TEST(TShapeLine, ResolvesAgainstTheTheme) {
  TThemeWorkbook workbook;
  // With neither an own style nor a theme colour there is nothing to resolve, and the line fill is
  // null, whereas a shape fill gives the empty fill.
  EXPECT_EQ(TShapeLine_Create(true, nullptr)->GetLineFill(&workbook), nullptr);
  const TShapeLinePtr themed = TShapeLine_Create(true, nullptr, kRed, 1);
  ASSERT_NE(themed->GetLineFill(&workbook), nullptr);
  // 25400 is the width of the built-in line style 1; the theme's own line list is empty.
  EXPECT_EQ(themed->GetWidth(&workbook, 1), 25400);
  // Neither the own nor the theme style sets a join; the theme style sets a solid dash.
  EXPECT_EQ(themed->GetJoin(&workbook), TLineJoin::Miter);
  EXPECT_EQ(themed->GetDashing(&workbook), TLineDashing::Solid);
  EXPECT_TRUE(themed->GetHeadArrow(&workbook) == TLineArrow::GetNone());
  // The own style wins where it has the setting.
  const TShapeLinePtr own = TShapeLine_Create(
      true, TLineStyle_Create(nullptr, {}, {}, {}, {}, TLineDashing::DashSys, TLineJoin::Round, {}, {}), kRed,
      1);
  EXPECT_EQ(own->GetDashing(&workbook), TLineDashing::DashSys);
  EXPECT_EQ(own->GetJoin(&workbook), TLineJoin::Round);
  // The own style sets dash and join but no width, so the width still comes from theme style 1.
  // Settings are resolved one by one, not style by style.
  EXPECT_EQ(own->GetWidth(&workbook, 1), 25400);
  // Past the list: the default style of width 0.
  EXPECT_EQ(TShapeLine_Create(true, nullptr, kRed, 5)->GetWidth(&workbook, 1), 0);
}

TEST(TShapeLine, DefaultLineAndArrows) {
  const TShapeLinePtr line = TShapeLine_Create();
  EXPECT_TRUE(line->HasLine());
  EXPECT_FALSE(line->ThemeColor().has_value);
  const auto* solid = dynamic_cast<const ISolidFill*>(line->LineStyle()->Fill().get());
  ASSERT_NE(solid, nullptr);
  EXPECT_EQ(solid->Color().Get_RGB() & 0xFFFFFF, 0);
  // A line with its own fill resolves without a workbook.
  EXPECT_EQ(line->GetLineFill(nullptr), line->LineStyle()->Fill());
  EXPECT_EQ(TLineArrow::GetNone().Len, TArrowLen::Medium);
  EXPECT_EQ(TLineArrow::GetNone().Width, TArrowWidth::Medium);
}

TEST(TShapeThemeRefs, CloneAndEquality) {
  const TShapeLinePtr line =
      TShapeLine_Create(true, TLineStyle_Create(TSolidFill_Create(kRed), 100), kRed, 1);
  const TShapeLinePtr lineCopy = line->Clone();
  // Cloning a line copies its style object, while the fill clone below shares the style pointer
  // with its source.
  EXPECT_NE(lineCopy->LineStyle(), line->LineStyle());
  EXPECT_TRUE(line->Equals(lineCopy.get()));
  lineCopy->SetThemeStyle(2);
  EXPECT_FALSE(line->Equals(lineCopy.get()));

  const TShapeFillPtr fill = TShapeFill_Create(TSolidFill_Create(kRed), true, 1, kRed, false);
  const TShapeFillPtr fillCopy = fill->Clone();
  EXPECT_EQ(fillCopy->FillStyle(), fill->FillStyle());
  EXPECT_TRUE(fill->Equals(fillCopy.get()));
  // Equal references must hash alike.
  EXPECT_EQ(fill->GetHashCode(), fillCopy->GetHashCode());
  fillCopy->SetThemeColor(TDrawingColorNullable());
  EXPECT_FALSE(fill->Equals(fillCopy.get()));
  // Comparing with a reference of another type gives false instead of failing.
  EXPECT_FALSE(fill->Equals(line.get()));

  const TShapeFontPtr font = TShapeFont_Create(TFontScheme::Minor, kRed);
  const TShapeFontPtr fontCopy = font->Clone();
  EXPECT_TRUE(font->Equals(fontCopy.get()));
  fontCopy->SetThemeScheme(TFontScheme::Major);
  EXPECT_FALSE(font->Equals(fontCopy.get()));
  // Changing the scheme of the copy leaves the source font alone.
  EXPECT_EQ(font->ThemeScheme(), TFontScheme::Minor);

  const TShapeEffectsPtr effects = TShapeEffects_Create(2, kRed);
  EXPECT_TRUE(effects->Equals(effects->Clone().get()));
  EXPECT_FALSE(effects->Equals(TShapeEffects_Create(1, kRed).get()));
}

}  // namespace
}  // namespace tabulon
