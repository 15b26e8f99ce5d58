// Formats over ranges, named styles, the theme and the palette through the workbook object.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/graphics/ui_color.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/future_storage.h"
#include "engine/shapes/theme.h"
#include "engine/shapes/theme_fonts.h"
#include "engine/styles/apply_format.h"
#include "engine/styles/drawing_color.h"
#include "engine/styles/style_records.h"
#include "engine/styles/tbn_format.h"
#include "engine/styles/theme_record.h"
#include "engine/styles/xf_records.h"
#include "tests/engine/api/api_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;

// Changes a workbook's cell formats, named styles, theme and colour palette through the workbook
// object and reads them back, partly from saved and reopened files. A format travels as a
// TTbnFormat that AddFormat or SetCellFormat turns into an index in the workbook's list; the cell
// holds the index and GetFormat turns it back into a format. Fixture tests start from a new
// one-sheet workbook built in SetUp. Failing calls are checked by numeric error code, often
// followed by a check that nothing was changed on the way.
class XlsFileStyles : public ::testing::Test {
 protected:
  void SetUp() override { xls.NewFile(1); }
  // Resolves the cell's format index to the whole format. GetCellFormat gives -1 where there is no
  // cell, so use this only on cells the test has already given a format.
  TTbnFormat FormatAt(std::int32_t row, std::int32_t col) {
    return xls.GetFormat(xls.GetCellFormat(row, col));
  }
  // The model's sheet list counts from 0, while the workbook object's own calls count sheets, rows
  // and columns from 1.
  TSheet& Sheet1() { return *xls.Workbook().Sheets().Get_Item(0); }
  // A built-in style the new workbook does not hold (it holds many of them).
  std::u16string MissingBuiltInStyle() {
    // Ids 0 to 2 are Normal, RowLevel and ColLevel, and the names of the last two depend on a
    // level. From 3 on the search passes level 0 throughout.
    for (std::int32_t id = 3; id < TBuiltInStyles::kCount; ++id) {
      const std::u16string name = TXlsFile::GetBuiltInStyleName(id, 0);
      if (xls.Workbook().Globals().Get_Styles().GetStyle(name) < 0) return name;
    }
    // ADD_FAILURE records a failure without leaving the function, so a name still has to be
    // returned and the calling test runs on with an empty one.
    ADD_FAILURE() << "the workbook holds every built-in style";
    return {};
  }
  // Starts from format 0, so a cell formatted with the result differs from the workbook's default
  // in its borders alone.
  TTbnFormat Thin() {
    TTbnFormat f = xls.GetFormat(0);
    f.Borders.SetAllBorders(TTbnBorderStyle::Thin, TExcelColor::FromIndex(8));
    return f;
  }

  TXlsFile xls;
};

// --- formats over ranges ---

TEST_F(XlsFileStyles, ExteriorBordersGoOnlyToTheOutlineAndLeaveTheCentreAlone) {
  TTbnApplyFormat apply;
  apply.Borders = TTbnApplyBorders::Create(true);
  // The final true asks for borders on the outline only. In the range 2,2 to 4,4 the cell 2,2
  // takes left and top, 2,3 takes only the top, and 3,3 takes none.
  xls.SetCellFormat(2, 2, 4, 4, Thin(), apply, true);

  struct TCase {
    std::int32_t Row, Col;
    bool Left, Right, Top, Bottom;
  };
  // The eight cells of the outline in row order. The ninth cell of the range, 3,3, is checked
  // after the loop because it must not exist.
  const TCase cases[] = {
      {2, 2, true, false, true, false},  {2, 3, false, false, true, false}, {2, 4, false, true, true, false},
      {3, 2, true, false, false, false}, {3, 4, false, true, false, false}, {4, 2, true, false, false, true},
      {4, 3, false, false, false, true}, {4, 4, false, true, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Row << "," << c.Col);
    const TTbnBorders b = FormatAt(c.Row, c.Col).Borders;
    // Each side is reduced to whether it is thin, so a false in the table also catches a line
    // drawn on an inner side.
    EXPECT_EQ(b.Left.Style == TTbnBorderStyle::Thin, c.Left);
    EXPECT_EQ(b.Right.Style == TTbnBorderStyle::Thin, c.Right);
    EXPECT_EQ(b.Top.Style == TTbnBorderStyle::Thin, c.Top);
    EXPECT_EQ(b.Bottom.Style == TTbnBorderStyle::Thin, c.Bottom);
    EXPECT_EQ(b.Diagonal.Style, TTbnBorderStyle::None);
  }
  // The centre and the cells around the range get no cell at all.
  for (const auto& [row, col] : std::vector<std::pair<int, int>>{{3, 3}, {1, 2}, {5, 4}, {3, 1}, {3, 5}})
    EXPECT_EQ(xls.GetCellFormat(row, col), -1) << row << "," << col;
}

// With a fill selected next to the outline borders, the centre does need a cell. It must carry the
// fill and still show no border, unlike the borders-only case where it stays absent.
TEST_F(XlsFileStyles, ExteriorBordersBesideOtherPartsFormatTheInnerCellsWithoutBorders) {
  TTbnFormat f = Thin();
  f.FillPattern.Pattern = TTbnPatternStyle::Solid;
  f.FillPattern.FgColor = TExcelColor::FromIndex(13);
  TTbnApplyFormat apply;
  apply.Borders = TTbnApplyBorders::Create(true);
  // Only parts whose flag is set are taken from the format. Pattern and foreground colour have
  // separate flags, so both are switched on here.
  apply.FillPattern.Pattern = apply.FillPattern.FgColor = true;
  xls.SetCellFormat(3, 3, 1, 1, f, apply, true);  // corners the other way round

  const TTbnFormat centre = FormatAt(2, 2);
  EXPECT_EQ(centre.FillPattern.Pattern, TTbnPatternStyle::Solid);
  EXPECT_EQ(centre.Borders.Left.Style, TTbnBorderStyle::None);
  EXPECT_EQ(centre.Borders.Top.Style, TTbnBorderStyle::None);
  // Although 3,3 was passed as the first corner, it is the bottom right of the range 1,1 to 3,3,
  // so it has a right line and no left one.
  const TTbnFormat corner = FormatAt(3, 3);
  EXPECT_EQ(corner.FillPattern.Pattern, TTbnPatternStyle::Solid);
  EXPECT_EQ(corner.Borders.Right.Style, TTbnBorderStyle::Thin);
  EXPECT_EQ(corner.Borders.Left.Style, TTbnBorderStyle::None);
}

TEST_F(XlsFileStyles, OnlyTheSelectedPartsChangeAndEachCellKeepsTheRest) {
  // Two formats that differ from the default in different parts: a number format for the cells in
  // columns 1 and 2, and a bold font for the one in column 3. The later call must keep both
  // differences.
  TTbnFormat money = xls.GetFormat(0);
  money.Format = u"0.00";
  const std::int32_t moneyXF = xls.AddFormat(money);
  TTbnFormat bold = xls.GetFormat(0);
  bold.Font.Style = TTbnFontStyles::Bold;
  const std::int32_t boldXF = xls.AddFormat(bold);
  xls.SetCellValue(1, 1, 1.5, moneyXF);
  xls.SetCellValue(1, 2, 2.5, moneyXF);
  xls.SetCellValue(1, 3, u"x", boldXF);

  TTbnFormat centred = xls.GetFormat(0);
  centred.HAlignment = THTbnAlignment::Center;
  centred.Format = u"0.000";  // not selected: must not arrive
  TTbnApplyFormat apply;
  // Alignment is the only selected part, so each cell's own format is read, given the new
  // alignment and stored under the index of the merged result.
  apply.HAlignment = true;
  xls.SetCellFormat(1, 1, 1, 4, centred, apply, false);

  EXPECT_EQ(FormatAt(1, 1).Format, u"0.00");
  EXPECT_EQ(FormatAt(1, 1).HAlignment, THTbnAlignment::Center);
  // Both cells began with moneyXF and took the same change, so they must end on one shared index
  // instead of two equal formats.
  EXPECT_EQ(xls.GetCellFormat(1, 2), xls.GetCellFormat(1, 1));
  EXPECT_EQ(FormatAt(1, 3).Font.Style, TTbnFontStyles::Bold);
  EXPECT_EQ(FormatAt(1, 3).HAlignment, THTbnAlignment::Center);
  // A cell that did not exist gets one, with the default format and the selected part.
  EXPECT_EQ(FormatAt(1, 4).HAlignment, THTbnAlignment::Center);
  // Cell 1,4 had no format of its own to keep, so its number format comes from format 0 and not
  // from the unselected 0.000.
  EXPECT_EQ(FormatAt(1, 4).Format, xls.GetFormat(0).Format);

  // Applied again, nothing changes and no format is added.
  const std::int32_t count = xls.Get_FormatCount();
  const std::int32_t first = xls.GetCellFormat(1, 1);
  // Each cell already has the selected alignment, so the merged format equals the one it holds. A
  // larger count afterwards would mean that equal formats are being stored twice.
  xls.SetCellFormat(1, 1, 1, 4, centred, apply, false);
  EXPECT_EQ(xls.Get_FormatCount(), count);
  EXPECT_EQ(xls.GetCellFormat(1, 1), first);
}

TEST_F(XlsFileStyles, RangeFormattingChecksTheWorkbookAndBothCorners) {
  TTbnApplyFormat apply;
  apply.HAlignment = true;
  const TTbnFormat f = xls.GetFormat(0);
  EXPECT_EQ(CoreErrorOf([&] { xls.SetCellFormat(0, 1, 2, 2, f, apply, false); }), 3);
  // The last valid row is 1048576 and the last valid column 16384, so these two calls go one past
  // each. A bad row gives 3 and a bad column gives 4.
  EXPECT_EQ(CoreErrorOf([&] { xls.SetCellFormat(1, 1, 1048577, 2, f, apply, false); }), 3);
  EXPECT_EQ(CoreErrorOf([&] { xls.SetCellFormat(1, 1, 2, 16385, f, apply, false); }), 4);
  // The first corner was valid in the last two calls, yet 1,1 has no cell: both corners are
  // checked before any cell is written.
  EXPECT_EQ(xls.GetCellFormat(1, 1), -1);
  // NewFile was never called on this object, so it holds no workbook and the call raises 2,
  // although its range is valid.
  TXlsFile closed;
  EXPECT_EQ(CoreErrorOf([&] { closed.SetCellFormat(1, 1, 2, 2, f, apply, false); }), 2);
}

// Cells without a format of their own show that of their row or column. The test sets one format
// on a cell, one on a row and one on a column, then asks for alignment, wrapping and number format
// at points that reach each of them.
TEST_F(XlsFileStyles, AlignmentAndWrappingComeFromTheFormatTheCellShows) {
  TTbnFormat wrapped = xls.GetFormat(0);
  wrapped.WrapText = true;
  wrapped.HAlignment = THTbnAlignment::Right;
  const std::int32_t wrappedXF = xls.AddFormat(wrapped);
  TTbnFormat centred = xls.GetFormat(0);
  centred.HAlignment = THTbnAlignment::Center;
  centred.Format = u"0.0%";
  const std::int32_t centredXF = xls.AddFormat(centred);
  xls.SetCellFormat(1, 1, wrappedXF);
  Sheet1().SetRowFormat(1, centredXF, false);  // row 2
  Sheet1().SetColFormat(2, wrappedXF, false);  // column C
  // The cell list counts from 0, so 3,3 here is the cell that the table below calls 4,4.
  Sheet1().Cells->SetValue(3, 3, 1.0, 5000);   // an XF beyond the list (from a file) reads as XF 0

  struct TCase {
    std::int32_t Row, Col;
    THTbnAlignment Align;
    bool Wraps;
    std::u16string Format;
  };
  const std::u16string general = xls.GetFormatString(0);
  // The first of cell, row and column that has a format decides. Cell 2,3 does not exist but lies
  // on both row 2 and column C, so it reads as centred, unwrapped and 0.0% from the row.
  const TCase cases[] = {
      {1, 1, THTbnAlignment::Right, true, general},     // the cell's own
      {2, 5, THTbnAlignment::Center, false, u"0.0%"},   // its row's
      {5, 3, THTbnAlignment::Right, true, general},     // its column's
      {2, 3, THTbnAlignment::Center, false, u"0.0%"},   // the row before the column
      {4, 4, THTbnAlignment::General, false, general},  // out of the list
      {9, 9, THTbnAlignment::General, false, general},  // nothing at all
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Row << "," << c.Col);
    EXPECT_EQ(xls.GetFormatHorizontalAlign(1, c.Row, c.Col), c.Align);
    EXPECT_EQ(xls.GetFormatWraps(1, c.Row, c.Col), c.Wraps);
    EXPECT_EQ(xls.GetCellVisibleFormatDef(1, c.Row, c.Col), c.Format);
  }
  // The workbook has one sheet, so sheet 2 raises 34, which is caught by a different helper from
  // the one used for the row and column codes.
  EXPECT_EQ(XlsErrorOf([&] { xls.GetFormatWraps(2, 1, 1); }), 34);
  EXPECT_EQ(CoreErrorOf([&] { xls.GetFormatHorizontalAlign(1, 0, 1); }), 3);
}

// --- named styles ---

TEST_F(XlsFileStyles, AStyleNamesAFormatThatCellFormatsInherit) {
  // A new workbook already holds styles, so later counts are compared with this number and not
  // with fixed values.
  const std::int32_t styles = xls.Get_StyleCount();
  TTbnFormat style = xls.GetFormat(0);
  style.Font.Style = TTbnFontStyles::Bold;
  style.Format = u"0.0";
  xls.SetStyle(u"Mine", style);
  EXPECT_EQ(xls.Get_StyleCount(), styles + 1);
  std::vector<std::u16string> names;
  // Style names are numbered from 1 up to and including the count.
  for (std::int32_t i = 1; i <= xls.Get_StyleCount(); ++i) names.push_back(xls.GetStyleName(i));
  EXPECT_NE(std::find(names.begin(), names.end(), u"Mine"), names.end());

  const TTbnFormat stored = xls.GetStyle(u"Mine");
  EXPECT_TRUE(stored.IsStyle);
  EXPECT_EQ(stored.Font.Style, TTbnFontStyles::Bold);
  // With true as the second argument the result is a format for cells: it is no longer a style
  // itself and names the style as its parent.
  const TTbnFormat asCell = xls.GetStyle(u"Mine", true);
  EXPECT_FALSE(asCell.IsStyle);
  EXPECT_EQ(asCell.ParentStyle, u"Mine");
  const std::int32_t xf = xls.AddFormat(asCell);
  EXPECT_EQ(xls.GetFormat(xf).ParentStyle, u"Mine");
  EXPECT_EQ(xls.GetFormat(xf).Format, u"0.0");

  // Setting the style again replaces it in place: no new style, and its cells follow.
  style.Format = u"0.00";
  // Style names match without regard to case, so "mine" reaches the style stored as "Mine".
  xls.SetStyle(u"mine", style);
  EXPECT_EQ(xls.Get_StyleCount(), styles + 1);
  EXPECT_EQ(xls.GetStyle(u"Mine").Format, u"0.00");
  // The format at xf was added while the style said 0.0 and has not been touched since. It reads
  // 0.00 now because it follows its parent style.
  EXPECT_EQ(xls.GetFormat(xf).Format, u"0.00");

  xls.RenameStyle(u"Mine", u"Ours");
  // A rename has to reach the formats built on the style as well. The old name is then unknown and
  // raises 155.
  EXPECT_EQ(xls.GetFormat(xf).ParentStyle, u"Ours");
  EXPECT_EQ(CoreErrorOf([&] { xls.GetStyle(u"Mine"); }), 155);
  xls.DeleteStyle(u"Ours");
  EXPECT_EQ(xls.Get_StyleCount(), styles);
  // Deleting a style must not leave its formats with a missing parent, so they fall back to Normal
  // and the index xf stays usable.
  EXPECT_EQ(xls.GetFormat(xf).Get_NotNullParentStyle(), u"Normal");
}

TEST_F(XlsFileStyles, StyleErrorsLeaveTheStylesAsTheyWere) {
  xls.SetStyle(u"Mine", xls.GetStyle(u"Normal"));
  xls.SetStyle(u"Yours", xls.GetStyle(u"Normal"));
  const std::int32_t styles = xls.Get_StyleCount();
  // Style formats are counted as well as names, so a refused call that had already stored a format
  // before raising would show up here.
  const std::int32_t styleXFs = xls.Workbook().Globals().Get_StyleXFs().Get_Count();
  struct TCase {
    const char* What;
    std::function<void()> Action;
    int Error;
  };
  const TTbnFormat normal = xls.GetStyle(u"Normal");
  const std::u16string tooLong(256, u'a');
  const std::u16string builtIn = MissingBuiltInStyle();
  // The actions capture by reference and run later in the loop, so the names and formats they use
  // must stay alive until it ends. "yours" differs from "Yours" only in case and still counts as
  // taken. Renaming onto a built-in name gives 157 even though the workbook does not hold that
  // style.
  const TCase cases[] = {
      {"empty name", [&] { xls.SetStyle(u"", normal); }, 153},
      {"long name", [&] { xls.SetStyle(tooLong, normal); }, 154},
      {"rename onto a name in use", [&] { xls.RenameStyle(u"Mine", u"yours"); }, 156},
      {"rename a built-in style", [&] { xls.RenameStyle(u"Normal", u"Plain"); }, 157},
      {"rename onto a built-in name", [&] { xls.RenameStyle(u"Mine", builtIn); }, 157},
      {"rename a missing style", [&] { xls.RenameStyle(u"None", u"Some"); }, 155},
      {"delete a built-in style", [&] { xls.DeleteStyle(u"Normal"); }, 158},
      {"delete a missing style", [&] { xls.DeleteStyle(u"None"); }, 155},
      {"style before the first", [&] { xls.GetStyleName(0); }, 5},
      {"style after the last", [&] { xls.GetStyleName(styles + 1); }, 5},
      {"a missing style that is not built in", [&] { xls.GetStyle(u"None"); }, 155},
      {"a built-in id outside the catalogue", [&] { TXlsFile::GetBuiltInStyleName(54, 0); }, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(CoreErrorOf(c.Action), c.Error);
  }
  // These counts are taken after all the actions have run on the same workbook, so a change left
  // by one of them is enough to fail.
  EXPECT_EQ(xls.Get_StyleCount(), styles);
  EXPECT_EQ(xls.Workbook().Globals().Get_StyleXFs().Get_Count(), styleXFs);

  TXlsFile closed;
  EXPECT_EQ(CoreErrorOf([&] { closed.SetStyle(u"Mine", normal); }), 2);
  EXPECT_EQ(CoreErrorOf([&] { closed.GetStyle(u"Normal"); }), 2);
  EXPECT_EQ(CoreErrorOf([&] { closed.DeleteStyle(u"Mine"); }), 2);
}

TEST_F(XlsFileStyles, ABuiltInStyleTheWorkbookDoesNotHoldGivesItsDefinition) {
  const std::u16string name = MissingBuiltInStyle();
  std::int32_t id = -1;
  std::int32_t level = -1;
  ASSERT_TRUE(TXlsFile::TryGetBuiltInStyleType(name, id, level));
  const std::int32_t styles = xls.Get_StyleCount();

  // The name is not in the workbook, but it is in the built-in catalogue, so its definition is
  // returned where an unknown name would raise 155.
  const TTbnFormat style = xls.GetStyle(name);
  const TTbnFormat catalogue = TBuiltInStyles::GetDefaultStyle(id, level);
  EXPECT_TRUE(style.IsStyle);
  EXPECT_EQ(style.Font, catalogue.Font);
  EXPECT_EQ(style.FillPattern, catalogue.FillPattern);
  EXPECT_EQ(style.Borders, catalogue.Borders);
  EXPECT_EQ(style.Format, catalogue.Format);
  // Reading the definition must not add the style; that happens only once a format based on it is
  // added.
  EXPECT_EQ(xls.Get_StyleCount(), styles);

  // As a cell format it brings the style into the workbook when added.
  const std::int32_t xf = xls.AddFormat(xls.GetStyle(name, true));
  EXPECT_EQ(xls.GetFormat(xf).ParentStyle, name);
  EXPECT_EQ(xls.Get_StyleCount(), styles + 1);
}

// Needs no workbook, as both functions are static. It checks the two directions against each
// other: name to id and level, then back to the same name.
TEST(XlsFileBuiltInStyles, NamesAndTypesOfBuiltInStylesMatch) {
  struct TCase {
    const char16_t* Name;
    bool BuiltIn;
    std::int32_t Id, Level;
  };
  // The number in a level name counts from 1 and the level from 0, so RowLevel_3 is id 1 with
  // level 2. Names that are not built in give -1 and 0.
  const TCase cases[] = {
      {u"Normal", true, 0, 0}, {u"RowLevel_3", true, 1, 2}, {u"ColLevel_1", true, 2, 0},
      {u"Good", true, 26, 0},  {u"Mine", false, -1, 0},     {u"", false, -1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.Name));
    // No case expects 99, so an output that the function leaves unwritten fails the checks below.
    std::int32_t id = 99;
    std::int32_t level = 99;
    EXPECT_EQ(TXlsFile::TryGetBuiltInStyleType(c.Name, id, level), c.BuiltIn);
    EXPECT_EQ(id, c.Id);
    EXPECT_EQ(level, c.Level);
    if (c.BuiltIn) {
      EXPECT_EQ(TXlsFile::GetBuiltInStyleName(c.Id, c.Level), c.Name);
    }
  }
}

// --- theme ---

TEST_F(XlsFileStyles, ThemeColoursAndFontsChangeAndTheStoredThemeIsDropped) {
  const TDrawingColor teal = TDrawingColor::FromRgb(0x12, 0x80, 0x80);
  xls.SetColorTheme(TThemeColor::Accent1, teal);
  EXPECT_EQ(xls.GetColorTheme(TThemeColor::Accent1).ToColor(&xls), TUIColor::FromArgb(0x12, 0x80, 0x80));
  // The record can also hold the theme in its stored form. After a colour change that form would
  // no longer match the theme, so it has to be gone.
  EXPECT_EQ(xls.Workbook().Globals().Get_ThemeRecord().Body(), nullptr);

  ASSERT_NE(xls.GetThemeFont(TFontScheme::Major), nullptr);
  // None names no font and reads as null, while setting a font for it raises 5.
  EXPECT_EQ(xls.GetThemeFont(TFontScheme::None), nullptr);
  auto georgia = std::make_unique<TThemeFont>(TThemeTextFont::Create(u"Georgia", u"", 0, 1), TThemeTextFont(),
                                              TThemeTextFont());
  xls.SetThemeFont(TFontScheme::Major, *georgia);
  georgia.reset();  // the workbook keeps its own copy
  EXPECT_EQ(xls.GetThemeFont(TFontScheme::Major)->Latin().Typeface, u"Georgia");
  // The major and minor fonts are separate, so replacing one must leave the other as it was.
  EXPECT_NE(xls.GetThemeFont(TFontScheme::Minor)->Latin().Typeface, u"Georgia");
  EXPECT_EQ(CoreErrorOf([&] { xls.SetThemeFont(TFontScheme::None, TThemeFont()); }), 5);

  TXlsFile closed;
  EXPECT_EQ(CoreErrorOf([&] { closed.SetColorTheme(TThemeColor::Accent1, teal); }), 2);
  EXPECT_EQ(CoreErrorOf([&] { closed.SetThemeFont(TFontScheme::Minor, TThemeFont()); }), 2);
}

TEST_F(XlsFileStyles, GetThemeGivesACopyAndSetThemeTakesOne) {
  const TDrawingColor original = xls.GetColorTheme(TThemeColor::Accent3);
  std::shared_ptr<ITheme> copy = xls.GetTheme();
  // Edits the theme that GetTheme returned; the workbook must still show its original colour, or
  // callers could change it unnoticed.
  copy->Elements()->ColorScheme()->SetItem(TThemeColor::Accent3, TDrawingColor::FromRgb(1, 2, 3));
  EXPECT_EQ(xls.GetColorTheme(TThemeColor::Accent3).ToColor(&xls), original.ToColor(&xls));

  xls.SetTheme(*copy);
  EXPECT_EQ(xls.GetColorTheme(TThemeColor::Accent3).ToColor(&xls), TUIColor::FromArgb(1, 2, 3));
  // Checks the other direction: once SetTheme has taken the theme, further edits to the caller's
  // object must not reach the workbook.
  copy->Elements()->ColorScheme()->SetItem(TThemeColor::Accent3, TDrawingColor::FromRgb(4, 5, 6));
  EXPECT_EQ(xls.GetColorTheme(TThemeColor::Accent3).ToColor(&xls), TUIColor::FromArgb(1, 2, 3));
  EXPECT_NE(xls.GetThemeNoClone().get(), copy.get());
}

TEST_F(XlsFileStyles, AChangedThemeTravelsThroughBothSavedFormats) {
  xls.SetColorTheme(TThemeColor::Accent2, TDrawingColor::FromRgb(0x20, 0x40, 0x60));
  xls.SetThemeFont(TFontScheme::Minor, TThemeFont(TThemeTextFont::Create(u"Georgia", u"", 0, 1),
                                                  TThemeTextFont(), TThemeTextFont()));
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(static_cast<int>(format));
    const Bytes saved = SaveToBytes(xls, format);
    // A separate workbook reads the bytes, so the colour and font it shows can only come from the
    // saved file.
    TXlsFile back;
    auto in = MemoryStream(saved);
    back.Open(*in);
    EXPECT_EQ(back.GetColorTheme(TThemeColor::Accent2).ToColor(&back), TUIColor::FromArgb(0x20, 0x40, 0x60));
    EXPECT_EQ(back.GetThemeFont(TFontScheme::Minor)->Latin().Typeface, u"Georgia");
  }
}

// XML kept from the theme a file was read with belongs to that theme: a theme set in its place is
// written without it, while changes to the kept theme itself keep it.
TEST_F(XlsFileStyles, ASetThemeIsSavedWithoutTheOldThemesKeptXml) {
  // Puts kept XML in two places, on the theme itself and on its major font, so that clearing just
  // one of them would be noticed.
  const auto keep = [&] {
    TThemeRecord& record = xls.Workbook().Globals().Get_ThemeRecord();
    record.AddFutureStorage(std::make_unique<TFutureStorageRecord>(u"<k:oldTheme xmlns:k=\"urn:kept\"/>"));
    record.AddMajorMinorFontFutureStorage(
        record.Theme()->Elements()->FontScheme()->MajorFont(),
        std::make_unique<TFutureStorageRecord>(u"<k:oldMajor xmlns:k=\"urn:kept\"/>"));
  };
  // How much of the old theme's kept XML a saved file carries.
  const auto keptIn = [](const Bytes& saved) {
    TXlsFile back;
    auto in = MemoryStream(saved);
    back.Open(*in);
    const TThemeRecord& r = back.Workbook().Globals().Get_ThemeRecord();
    std::int32_t found = 0;
    // Either storage may be null when the file carried nothing for it. Both planted elements have
    // "old" in their names, so a file that kept everything counts 2.
    for (const TFutureStorage* s : {r.FutureStorage.get(), r.MajorFontFutureStorage.get()})
      for (std::int32_t i = 0; s != nullptr && i < s->Get_Count(); ++i)
        if (s->Get_Item(i)->Xml.find(u"old") != std::u16string::npos) ++found;
    return found;
  };
  TXlsFile other;
  other.NewFile(1);
  std::shared_ptr<ITheme> replacement = other.GetTheme();
  replacement->Elements()->ColorScheme()->SetItem(TThemeColor::Accent1, TDrawingColor::FromRgb(9, 8, 7));
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(static_cast<int>(format));
    // SetTheme in the previous round replaced the theme, so each format begins with a new workbook
    // and the XML is planted again.
    xls.NewFile(1);
    keep();
    // Changing a colour edits the theme the XML came with, so both pieces must survive the save.
    // Only SetTheme below brings the count to 0.
    xls.SetColorTheme(TThemeColor::Accent2, TDrawingColor::FromRgb(0x20, 0x40, 0x60));
    EXPECT_EQ(keptIn(SaveToBytes(xls, format)), 2);
    xls.SetTheme(*replacement);
    const Bytes saved = SaveToBytes(xls, format);
    EXPECT_EQ(keptIn(saved), 0);
    TXlsFile back;
    auto in = MemoryStream(saved);
    back.Open(*in);
    EXPECT_EQ(back.GetColorTheme(TThemeColor::Accent1).ToColor(&back), TUIColor::FromArgb(9, 8, 7));
  }
}

// --- palette ---

TEST_F(XlsFileStyles, OptimizingThePaletteGivesUsedColoursAnEntryAndKeepsIndexedOnes) {
  const TUIColor odd = TUIColor::FromArgb(0x12, 0x34, 0x56);
  // The colour must be absent at first, otherwise finding it after the call would prove nothing.
  ASSERT_FALSE(xls.PaletteContainsColor(odd));
  TTbnFormat f = xls.GetFormat(0);
  f.Font.Color = TExcelColor::FromUIColor(odd);
  f.FillPattern.Pattern = TTbnPatternStyle::Solid;
  f.FillPattern.FgColor = TExcelColor::FromIndex(5);
  // The format has to be on a cell, since the optimizer gives entries to colours that are in use.
  xls.SetCellValue(1, 1, 1.0, xls.AddFormat(f));
  std::vector<TUIColor> before;
  // Palette entries count from 1 and the vector from 0, so entry 5 is stored at before[4].
  for (std::int32_t i = 1; i <= 56; ++i) before.push_back(xls.GetColorPalette(i));

  xls.OptimizeColorPalette();
  EXPECT_TRUE(xls.PaletteContainsColor(odd));
  // The palette now holds the exact colour, so the nearest entry is the one it was given. It must
  // lie between 3 and 55 because entries 1, 2 and 56 are not replaced.
  const std::int32_t entry = xls.NearestColorIndex(odd);
  EXPECT_GE(entry, 3);
  EXPECT_LE(entry, 55);
  // Black, white, the entry the fill names and the last entry stay.
  for (const std::int32_t kept : {1, 2, 5, 56})
    EXPECT_EQ(xls.GetColorPalette(kept), before[kept - 1]) << kept;

  TXlsFile closed;
  EXPECT_EQ(CoreErrorOf([&] { closed.OptimizeColorPalette(); }), 2);
}

}  // namespace
}  // namespace apitest
