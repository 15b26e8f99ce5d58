// Metrics: the digit width of the default font, with its shortcuts and its cache, the row height a
// font needs, and the DEFCOLWIDTH conversions. Fonts are measured by the test graphics factory.
#include <gtest/gtest.h>

#include "engine/core/client_anchor.h"
#include "engine/core/tbn_font.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/model/excel_metrics.h"
#include "engine/model/workbook_globals.h"
#include "tests/engine/graphics/test_graphics_factory.h"
#include "tests/support/process_slots.h"

using namespace tabulon;

namespace {

// A sheet's size service reduced to what the metrics read; the cache lives in workbook globals.
class TMetricsSheet : public IRowColSize {
 public:
  // The sizes are constants. 2340 is also the width that DefColWidthAdapt gives for 8 characters
  // in the last test.
  std::int32_t DefaultRowHeightVisual(bool) override { return 255; }
  bool IsEmptyRow(std::int32_t) override { return true; }
  std::int32_t GetRowHeight(std::int32_t, bool) override { return 255; }
  std::int32_t GetColWidth(std::int32_t, bool) override { return 2340; }
  // Each sheet object owns its globals, so a new sheet starts with a cache of its own and a test
  // can read the stored entry directly.
  void GetCachedFont0(TCachedFontWidth& cache) override { cache = globals.GetCachedFont0(); }
  void SetCachedFont0(const TCachedFontWidth& cache) override { globals.SetCachedFont0(cache); }
  std::int32_t Get_DefaultColWidth() override { return 2340; }
  void Set_DefaultColWidth(std::int32_t) override {}
  bool Get_ShowFormulaText() override { return showFormulas; }
  void Set_ShowFormulaText(bool value) override { showFormulas = value; }
  void Get_GetDefaultFont(TTbnFont& f) override { f = font; }
  double Get_WidthCorrection() override { return 1; }
  void Set_WidthCorrection(double) override {}
  double Get_HeightCorrection() override { return 1; }
  void Set_HeightCorrection(double) override {}
  std::int32_t Get_ScreenScaling() override { return scaling; }
  void Set_ScreenScaling(std::int32_t value) override { scaling = value; }
  // Hands the sheet itself back to the metrics, which read the font, the cache and the formula
  // switch through this interface.
  double ColMult() override { return TExcelMetrics::ColMult(*this); }

  TWorkbookGlobals globals{nullptr};
  TTbnFont font = TTbnFont::Create();
  std::int32_t scaling = 100;
  bool showFormulas = false;
};

// The size is in twentieths of a point, so 200 is 10 points and 220 is 11.
TTbnFont Font(const std::u16string& name, std::int32_t size20, std::uint16_t style = 0) {
  TTbnFont f = TTbnFont::Create();
  f.Name = name;
  f.Size20 = size20;
  f.Style = style;
  return f;
}

TEST(ExcelMetrics, CommonDefaultFontsNeedNoGraphics) {
  // No graphics factory at all, not even the platform's.
  const morvane::testing::TGraphicsFactoryScope noGraphics(nullptr);
  TMetricsSheet sheet;
  // The lower-case name shows that the match ignores case. Both fonts give 7 pixels, scaled or
  // not, with no factory to measure them.
  for (const TTbnFont& f : {Font(u"Arial", 200), Font(u"calibri", 220)}) {
    sheet.font = f;
    EXPECT_EQ(TExcelMetrics::GetFont0Width(sheet), 7);
    EXPECT_EQ(TExcelMetrics::GetFont0Width(sheet, true), 7);
  }
  // A column unit is 1/256 of a digit width, so one pixel is 256 / 7, about 36.57 units. Showing
  // formulas halves that to about 18.29, which makes columns twice as wide.
  EXPECT_NEAR(TExcelMetrics::ColMult(sheet), 256.0 / 7, 1e-12);
  sheet.showFormulas = true;
  EXPECT_NEAR(TExcelMetrics::ColMult(sheet), 128.0 / 7, 1e-12);
  // Anything else needs the graphics factory.
  sheet.font = Font(u"Arial", 200, 1);
  // The sheet is the one used above, so this also shows that the 7 found for the earlier fonts is
  // not reused once the style differs.
  EXPECT_ANY_THROW(TExcelMetrics::GetFont0Width(sheet));
}

TEST(ExcelMetrics, MeasuredDigitWidthsAndTheirCache) {
  tabulon::testing::TTestFactoryCounters counters;
  tabulon::testing::TTestFactoryScope scope(&counters);
  TMetricsSheet sheet;
  sheet.font = Font(u"Arial", 200, 1);
  EXPECT_EQ(TExcelMetrics::GetFont0Width(sheet), 8);
  EXPECT_EQ(counters.fonts, 1);
  EXPECT_EQ(TExcelMetrics::GetFont0Width(sheet), 8);
  EXPECT_EQ(TExcelMetrics::GetFont0Width(sheet, true), 8);
  // Still the one font made by the first call: at 100 percent the scaled and unscaled widths are
  // both answered from the cache.
  EXPECT_EQ(counters.fonts, 1);

  struct Case {
    std::int32_t scaling;
    double scaled;
  };
  // 144, 120 and 106 dpi.
  const Case cases[] = {{150, 12}, {125, 10}, {110, 9}};
  for (const Case& c : cases) {
    // A new sheet for each case, so that the width is measured at this scaling and not taken from
    // the previous entry.
    TMetricsSheet s;
    s.scaling = c.scaling;
    EXPECT_EQ(TExcelMetrics::GetFont0Width(s, true), c.scaled) << c.scaling;
    // The unscaled width comes from the same entry.
    const int made = counters.fonts;
    // Asking for the scaled width has already stored the unscaled one, so the count taken just
    // before must not move.
    EXPECT_EQ(TExcelMetrics::GetFont0Width(s, false), 7);
    EXPECT_EQ(counters.fonts, made);
    EXPECT_EQ(s.globals.GetCachedFont0().ScreenScaling, c.scaling);
  }
}

TEST(ExcelMetrics, RowHeightOfAFont) {
  struct Case {
    TTbnFont font;
    std::int32_t height;
  };
  // Sizes can share a height: 150 and 159 both give 180. Zero and negative sizes get the same 105
  // as size 50. The upper-case name shows that case is ignored here too.
  const Case cases[] = {
      {Font(u"Arial", 200), 255}, {Font(u"TIMES NEW ROMAN", 200), 255},
      {Font(u"Any", 150), 180},   {Font(u"Any", 159), 180},
      {Font(u"Any", 130), 165},   {Font(u"Any", 50), 105},
      {Font(u"Any", 70), 135},    {Font(u"Any", 0), 105},
      {Font(u"Any", -40), 105},   {Font(u"Any", 60), 120},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TExcelMetrics::GetRowHeightInPixels(c.font), c.height) << c.font.Size20;
  // Size 160 is measured: 8 points at 75 dpi is 10 pixels high.
  const morvane::testing::TGraphicsFactoryScope noGraphics(nullptr);
  // The order matters: with no factory the call must fail, which proves that size 160 has no fixed
  // height, and only then does the test factory come in to measure it.
  EXPECT_ANY_THROW(TExcelMetrics::GetRowHeightInPixels(Font(u"Any", 160)));
  tabulon::testing::TTestFactoryScope scope;
  EXPECT_EQ(TExcelMetrics::GetRowHeightInPixels(Font(u"Any", 160)), 213);
  // With a style set, Arial at 10 points loses its fixed 255 and is measured like other fonts.
  EXPECT_EQ(TExcelMetrics::GetRowHeightInPixels(Font(u"Arial", 200, 1)), 265);
}

TEST(ExcelMetrics, DefaultColumnWidths) {
  // The widths don't grow by a fixed step: 8 to 9 characters adds 291 and 9 to 10 adds 294. No
  // characters still give 120.
  const std::pair<std::int32_t, std::int32_t> adapt[] = {{0, 120},  {1, 399},   {8, 2340},
                                                         {9, 2631}, {10, 2925}, {12, 3468}};
  for (const auto& [chars, width] : adapt) EXPECT_EQ(TExcelMetrics::DefColWidthAdapt(chars), width) << chars;
  // Widths between two table values still map to a whole count. 2560 lies between 2340 for 8 and
  // 2631 for 9 and gives 9; 3000 is past 2925 and still gives 10.
  const std::pair<std::int32_t, std::int32_t> inverse[] = {{0, 0},    {2304, 8},  {2340, 8},
                                                           {2560, 9}, {2925, 10}, {3000, 10}};
  for (const auto& [width, chars] : inverse)
    EXPECT_EQ(TExcelMetrics::InverseDefColWidthAdapt(width), chars) << width;
}

}  // namespace
