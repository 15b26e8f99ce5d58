// Row and column autofit through the workbook object, measured by a render engine with fixed line
// metrics so that no installed font is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/text_direction.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/model/cell_autofit.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/styles/tbn_format.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

// The font carries no metrics of its own; the sizes come from the factory below, so one empty
// object can stand for every font.
class FixedRenderFont final : public TRenderFont {};

class FixedRenderEngine final : public TRenderEngine {
 public:
  // Font and size are ignored and the same member is handed out each time. The reference is valid
  // as long as this engine lives.
  TRenderFont& GetFont(const TTbnFont&, double) override { return font_; }

 private:
  FixedRenderFont font_;
};

class FixedTextLines final : public TTextLines {
 public:
  // Width and height of each line, in that order. SplitTextInLines fills it, and the accessors
  // below index it without a range check, so a caller must stay below LineCount.
  std::vector<std::pair<double, double>> Lines;
  std::int32_t LineCount() const override { return static_cast<std::int32_t>(Lines.size()); }
  double LineWidth(std::int32_t i) const override { return Lines[static_cast<std::size_t>(i)].first; }
  double LineHeight(std::int32_t i) const override { return Lines[static_cast<std::size_t>(i)].second; }
};

// One line per line feed; every character is CharWidth points wide and every line LineHeight high.
class FixedRenderFactory final : public TRenderFactory {
 public:
  // Both metrics are public and can change between calls: a test sets LineHeight through render_
  // before it autofits, and the next split uses the new value.
  double CharWidth = 5;
  double LineHeight = 10;
  std::unique_ptr<TRenderEngine> CreateRenderEngine() override {
    return std::make_unique<FixedRenderEngine>();
  }
  std::unique_ptr<TTextLines> CreateTextLines() override { return std::make_unique<FixedTextLines>(); }
  // Text counts as horizontal whatever the cell's rotation is, so no expected size in this suite
  // includes a rotation.
  double GetTextRotation(std::uint8_t, bool& vertical, bool) override {
    vertical = false;
    return 0;
  }
  // The width limit is ignored, so narrow cells do not wrap here. The extent is added to and not
  // reset: its width is the larger of the caller's value and the widest line, its height grows by
  // LineHeight per line.
  void SplitTextInLines(TRenderEngine&, TTextAndUnicodeInfo& text, double, TRenderFont&, double,
                        TTextLines& lines, TUISize& extent, bool, std::vector<double>&) override {
    // The cast holds because the lines object comes from CreateTextLines of this same factory.
    auto& out = static_cast<FixedTextLines&>(lines);
    std::size_t start = 0;
    const std::u16string& s = text.Text.Value();
    // The last piece is added before the loop ends, so an empty text still gives one line of width
    // 0, and a closing line feed gives an empty line after it. "a\nb\nc" gives three lines, 5 wide
    // each.
    while (true) {
      const std::size_t end = s.find(u'\n', start);
      const std::size_t length = (end == std::u16string::npos ? s.size() : end) - start;
      out.Lines.emplace_back(static_cast<double>(length) * CharWidth, LineHeight);
      extent.Width = std::max(extent.Width, out.Lines.back().first);
      extent.Height += LineHeight;
      if (end == std::u16string::npos) break;
      start = end + 1;
    }
  }
};

// Twips per point and column units per point for Arial 10 at 100 %, as autofit computes them.
constexpr double kRowFactor = 14.83 * 100 / 72;
constexpr double kColFactor = 33.358 * 100 / 72;
// In points. It enters a height twice (top and bottom) and a width four times in the expected
// values below.
constexpr double kCellMargin = 0.72;

class XlsFileAutofit : public ::testing::Test {
 protected:
  // The factors above hold for Arial 10, so the workbook's font 0 is set to it (Size20 counts
  // twentieths of a point). The wrapping format is a copy of format 0 that differs in WrapText
  // alone.
  void SetUp() override {
    xls_.NewFile(1);
    TTbnFont font = xls_.GetFont(0);
    font.Name = u"Arial";
    font.Size20 = 200;
    font.Style = 0;
    xls_.SetFont(0, font);
    TTbnFormat wrap = xls_.GetFormat(0);
    wrap.WrapText = true;
    wrapXF_ = xls_.AddFormat(wrap);
  }

  // The line height that makes a one-line wrapped cell need exactly twips.
  void NeedTwips(std::int32_t twips) { render_->LineHeight = (twips - 0.5) / kRowFactor - 2 * kCellMargin; }

  // Autofit measures with this factory; the one installed before comes back after the test.
  std::unique_ptr<FixedRenderFactory> ownRender_ = std::make_unique<FixedRenderFactory>();
  // The raw pointer must be taken before the next member moves the owner away. Members are
  // initialized in the order of declaration, so swapping the two lines would leave this one null.
  FixedRenderFactory* render_ = ownRender_.get();
  // Declared ahead of the workbook, so it is destroyed after it and the measuring factory outlives
  // xls_.
  const morvane::testing::TRenderFactoryScope renderScope_{std::move(ownRender_)};
  TXlsFile xls_;
  std::int32_t wrapXF_ = 0;
};

// Modes 1 to 5 count back from the last row and modes 6 to 10 count forward from the first, and
// the result stays inside the range. Mode 2 of rows 3 to 9 gives 8; mode 5 of rows 3 to 4 would
// give 0 and is held at 3; mode 10 would give 7 and is held at 4.
TEST(CellAutofitGrow, TheModeChoosesTheRowThatGrows) {
  struct Case {
    std::int32_t first, last, mode, expected;
  };
  for (const Case& c : {Case{3, 9, 2, 8}, Case{3, 4, 5, 3}, Case{3, 9, 7, 4}, Case{3, 4, 10, 4},
                        Case{3, 9, 6, 3}, Case{3, 9, 1, 9}})
    EXPECT_EQ(TCellAutofit::GetCellToGrow(c.first, c.last, c.mode), c.expected) << c.mode;
  for (const std::int32_t bad : {0, 12, -1})
    EXPECT_EQ(apitest::CoreErrorOf([&] { TCellAutofit::GetCellToGrow(3, 9, bad); }), 0) << bad;
}

// The value in row 200 gives the sheet something to paginate. The call must fail before it has
// added a break, hence the count of 0 afterwards.
TEST_F(XlsFileAutofit, PageBreaksAreNotLaidOutByAFactoryThatOnlyMeasuresText) {
  xls_.SetCellValue(200, 1, TCellValue(1.0), -1);
  EXPECT_THROW(xls_.AutoPageBreaks(50, 100), ETabulonException);
  EXPECT_EQ(xls_.Get_HPageBreakCount(), 0);
}

// The three rows hold 900 twips and the text needs 1000. The missing 100 is divided as 33, 33 and
// 34, the last row taking the remainder so that the sum is exact.
TEST_F(XlsFileAutofit, AMergedRangeSpreadsItsExtraHeightEvenly) {
  for (std::int32_t row = 2; row <= 4; ++row) xls_.SetRowHeight(row, 300);
  xls_.SetCellValue(2, 2, u"x", wrapXF_);
  xls_.MergeCells(2, 2, 4, 2);
  // Sets a line height of 999.5 / 20.597 - 1.44, about 47.09 points. Aiming half a twip low lets
  // the rounding up land on 1000 and not on 1001.
  NeedTwips(1000);
  // The minimum of -1 keeps a row from shrinking below its present height, so the starting 300
  // stands and mode 11 shares out just what is missing.
  xls_.AutofitRow(1, 10, true, true, 1, 0, -1, 0, 11);
  EXPECT_EQ(xls_.GetRowHeight(2), 333);
  EXPECT_EQ(xls_.GetRowHeight(3), 333);
  EXPECT_EQ(xls_.GetRowHeight(4), 334);
}

// The same range as above with mode 6, which picks the first row: it takes all 100 missing twips
// and the others stay at 300.
TEST_F(XlsFileAutofit, OneRowOfAMergedRangeGrowsByTheMode) {
  for (std::int32_t row = 2; row <= 4; ++row) xls_.SetRowHeight(row, 300);
  xls_.SetCellValue(2, 2, u"x", wrapXF_);
  xls_.MergeCells(2, 2, 4, 2);
  NeedTwips(1000);
  xls_.AutofitRow(1, 10, true, true, 1, 0, -1, 0, 6);
  EXPECT_EQ(xls_.GetRowHeight(2), 400);
  EXPECT_EQ(xls_.GetRowHeight(3), 300);
  EXPECT_EQ(xls_.GetRowHeight(4), 300);
}

TEST_F(XlsFileAutofit, TheAdjustmentAndTheBoundsCorrectTheFittedHeight) {
  struct Case {
    double adjustment;
    std::int32_t minHeight, maxHeight, before, expected;
  };
  // The text needs 300 twips. Times 1.1 that is 330, which a maximum of 320 cuts to 320. With a
  // minimum of -1 the old 400 is kept, while a minimum of 0 lets the row shrink to 300. A maximum
  // of 0 sets no limit.
  for (const Case& c : {Case{1.1, 0, 0, 100, 330}, Case{1.1, 0, 320, 100, 320}, Case{1, -1, 0, 400, 400},
                        Case{1, 0, 0, 400, 300}}) {
    // The cases share one workbook, so each sets its own starting height in place of the previous
    // result.
    xls_.SetRowHeight(6, c.before);
    xls_.SetCellValue(6, 1, u"x", wrapXF_);
    NeedTwips(300);
    xls_.AutofitRow(6, 6, true, true, c.adjustment, 0, c.minHeight, c.maxHeight, 0);
    EXPECT_EQ(xls_.GetRowHeight(6), c.expected) << c.adjustment << " " << c.minHeight << " " << c.maxHeight;
  }
}

// Setting a height makes the row a custom one. With the third argument false it is passed over and
// keeps 600; with true it is fitted to 300.
TEST_F(XlsFileAutofit, CustomRowsAreFittedOnlyWhenAskedAndKeepAutomaticDecidesTheirKind) {
  xls_.SetRowHeight(2, 600);
  xls_.SetCellValue(2, 1, u"x", wrapXF_);
  NeedTwips(300);
  xls_.AutofitRow(2, 2, false, true, 1, 0, 0, 0, 0);
  EXPECT_EQ(xls_.GetRowHeight(2), 600);
  // The fourth argument false leaves the fitted row custom. The last call passes true on a row
  // that was made automatic first, and it stays automatic.
  xls_.AutofitRow(2, 2, true, false, 1, 0, 0, 0, 0);
  EXPECT_EQ(xls_.GetRowHeight(2), 300);
  EXPECT_FALSE(xls_.GetAutoRowHeight(2));
  xls_.SetAutoRowHeight(2, true);
  xls_.AutofitRow(2, 2, true, true, 1, 0, 0, 0, 0);
  EXPECT_TRUE(xls_.GetAutoRowHeight(2));
}

// Row 7 has neither a cell nor a height set. Autofit must not create a record for it, which the
// options of 0 show.
TEST_F(XlsFileAutofit, ARowWithoutARowRecordIsNotFitted) {
  NeedTwips(300);
  const std::int32_t before = xls_.GetRowHeight(7);
  xls_.AutofitRow(1, 10, true, true, 1, 0, 0, 0, 0);
  EXPECT_EQ(xls_.GetRowHeight(7), before);
  EXPECT_EQ(xls_.GetRowOptions(7), 0);
}

// Row 2 is marked because of the merged A2:A3 alone, row 3 because of its own cell C3. Only the
// second kind counts as marked, and only that row is fitted.
TEST_F(XlsFileAutofit, MarkedOnlyKeepsARowMarkedOnlyForItsMergedCells) {
  for (std::int32_t row = 2; row <= 3; ++row) xls_.SetRowHeight(row, 300);
  xls_.SetCellValue(2, 1, u"x", wrapXF_);
  xls_.SetCellValue(3, 3, u"y", wrapXF_);
  xls_.MergeCells(2, 1, 3, 1);
  xls_.MarkRowForAutofit(2, true, 0, 0, 0, 0, true);
  xls_.MarkRowForAutofit(3, true, 0, 0, 0, 0, false);
  EXPECT_TRUE(xls_.IsRowMarkedForAutofit(3));
  EXPECT_FALSE(xls_.IsRowMarkedForAutofit(2));
  NeedTwips(200);
  // The text needs 200 twips but row 3 ends at 255, so a height floor above the text's own need
  // applies. The merged range already has more room than it needs, so mode 11 adds nothing to row
  // 2.
  xls_.AutofitMarkedRowsAndCols(true, false, 1, 0, 0, 0, 0, 0, 11);
  EXPECT_EQ(xls_.GetRowHeight(2), 300);
  EXPECT_EQ(xls_.GetRowHeight(3), 255);
}

// The ten characters give (2.88 + 50) * 46.33, rounded up to 2450. The factory breaks at each line
// feed, so that character must be replaced before the text is measured.
TEST_F(XlsFileAutofit, ColumnsTakeTheWidestCellAndAWidthOfZeroLeavesThem) {
  xls_.SetColWidth(2, 1000);
  xls_.SetCellValue(1, 2, u"abc", -1);
  xls_.SetCellValue(2, 2, u"abcdefgh\nx", -1);
  xls_.AutofitCol(2, 3, false, 1, 0, 0, 0, 0);
  // Without wrapping the line feed does not break the line: ten characters.
  EXPECT_EQ(xls_.GetColWidth(2),
            static_cast<std::int32_t>(std::ceil((4 * kCellMargin + 10 * 5) * kColFactor)));
  xls_.SetColWidth(4, 900);
  xls_.SetCellValue(1, 4, u"text", -1);
  // With the third argument true the text is not measured. Counting it would give 1061; the column
  // has no other cell, and the resulting width of 0 leaves it at 900.
  xls_.AutofitCol(4, 4, true, 1, 0, 0, 0, 0);
  EXPECT_EQ(xls_.GetColWidth(4), 900);
}

TEST_F(XlsFileAutofit, AMergedRangeSpreadsItsExtraWidthOverItsColumns) {
  xls_.SetColWidth(2, 3, 1000);
  xls_.SetCellValue(1, 2, std::u16string(40, u'w'), -1);
  xls_.MergeCells(1, 2, 1, 3);
  xls_.AutofitCol(1, 4, false, 1, 0, -1, 0, 11);
  // Forty characters need 9400 units and the two columns hold 2000, so 7400 are missing and each
  // column gets 3700. The second expectation subtracts the half so that an odd remainder would
  // fall to the last column.
  const std::int32_t extra =
      static_cast<std::int32_t>(std::ceil((4 * kCellMargin + 40 * 5) * kColFactor)) - 2000;
  EXPECT_EQ(xls_.GetColWidth(2), 1000 + extra / 2);
  EXPECT_EQ(xls_.GetColWidth(3), 1000 + extra - extra / 2);
}

// Row 2 holds an unmerged cell that would grow to 1000 if rows were fitted one by one. Its
// unchanged 300 shows that mode 12 is refused before that starts.
TEST_F(XlsFileAutofit, AMergedModeOutsideTheTableRaisesBeforeAnyRowChanges) {
  xls_.SetRowHeight(2, 300);
  xls_.SetCellValue(2, 1, u"x", wrapXF_);
  xls_.SetCellValue(3, 1, u"y", wrapXF_);
  xls_.MergeCells(3, 1, 4, 1);
  NeedTwips(1000);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls_.AutofitRow(1, 10, true, true, 1, 0, 0, 0, 12); }), 0);
  EXPECT_EQ(xls_.GetRowHeight(2), 300);
}

// A comment box's pixel height and width.
std::pair<double, double> BoxSize(TXlsFile& xls, const TClientAnchor& box) {
  // Sheets are counted from 0 in this list, so this is the first sheet. Its rows and columns turn
  // the anchor's cell positions back into pixels.
  RowColSize sizes(100, 1, 1, *xls.Workbook().Sheets().Get_Item(0));
  double height = 0, width = 0;
  box.CalcImageCoords(height, width, sizes);
  return {height, width};
}

// The top left corner is in row 2 and column 3, with no offset into either cell. It measures with
// the same kind of RowColSize as BoxSize, so a size given here can be read back there.
TClientAnchor CommentBox(TXlsFile& xls, std::int32_t height, std::int32_t width) {
  RowColSize sizes(100, 1, 1, *xls.Workbook().Sheets().Get_Item(0));
  return TClientAnchor::Create(TTbnAnchorType::NoMoveNoSize, 2, 0, 3, 0, height, width, &sizes);
}

TEST_F(XlsFileAutofit, ACommentBoxTakesTheHeightOfItsText) {
  // Three lines of 11 points: 44 pixels, times 1.2 as the box leaves room: 52.8.
  render_->LineHeight = 11;
  const TRichString text(u"a\nb\nc");
  const TClientAnchor box = CommentBox(xls_, 75, 130);
  struct Case {
    bool keepSize;
    double heightFactor, extraHeight, height;
  };
  // The text takes 52.8 pixels, shown as 53. Doubled plus 10 it is 115.6. Keeping the size means
  // the larger of text and box: 75 beats 52.8, but the doubled 105.6 beats 75.
  for (const Case& c :
       {Case{false, 1, 0, 53}, Case{false, 2, 10, 116}, Case{true, 1, 0, 75}, Case{true, 2, 0, 106}}) {
    const TClientAnchor fitted = xls_.AutofitComment(text, 0, c.keepSize, c.heightFactor, c.extraHeight, box);
    EXPECT_EQ(fitted.Row1, 2);
    EXPECT_EQ(fitted.Col1, 3);
    EXPECT_EQ(fitted.AnchorType, TTbnAnchorType::NoMoveNoSize);
    // The size is read back from cell positions, so a difference of one pixel is accepted.
    const auto [height, width] = BoxSize(xls_, fitted);
    EXPECT_NEAR(height, c.height, 1) << c.heightFactor << " " << c.keepSize;
    EXPECT_NEAR(width, 130, 1);
  }
}

TEST_F(XlsFileAutofit, ACommentBoxTurnsTowardTheRatioWhileTheWidthChangesEnough) {
  render_->LineHeight = 11;
  const TRichString text(u"a\nb\nc");
  // 53 by 130 toward a square: the same area, 83 by 83; the next turn would change the width by
  // less than 30 pixels, so it stops there.
  auto [height, width] = BoxSize(xls_, xls_.AutofitComment(text, 1, false, 1, 0, CommentBox(xls_, 75, 130)));
  // The factory does not wrap, so the text is 53 high at the new width too. The first turn changes
  // the width by 47 pixels, from 130 to 83. The next would go to about 66, a change of 17.
  EXPECT_NEAR(height, 53, 2);
  EXPECT_NEAR(width, 83, 2);
  // Keeping the size, the width cannot fall below the box's own: every turn gives the fitted box
  // the same height again, and after the fifth the turned shape is the answer.
  std::tie(height, width) =
      BoxSize(xls_, xls_.AutofitComment(text, 1, true, 1, 0, CommentBox(xls_, 40, 130)));
  // The box height of 40 is below the 53 that the text needs, so each turn starts from 53 by 130.
  // The square is 83 by 83, and the width is then raised to the box's 130.
  EXPECT_NEAR(width, 130, 1);
  EXPECT_NEAR(height, 83, 2);
}

// This suite does not use the fixture, so no measuring factory is installed. Without a workbook
// the error is code 2; once there is one, the missing render engine is what is reported.
TEST(XlsFileAutofitWithoutRenderEngine, ACommentBoxCannotBeFitted) {
  TXlsFile xls;
  EXPECT_EQ(apitest::CoreErrorOf(
                [&] { xls.AutofitComment(TRichString(u"x"), 0, false, 1, 0, TClientAnchor::Create()); }),
            2);
  xls.NewFile(1);
  EXPECT_NE(apitest::MessageOf([&] {
              xls.AutofitComment(TRichString(u"x"), 0, false, 1, 0, CommentBox(xls, 75, 130));
            }).find("render engine has not been initialized"),
            std::string::npos);
}

// The recalculation happens before the measuring fails, so the flag is cleared although the
// heights are left as they were.
TEST(XlsFileAutofitWithoutRenderEngine, RaisesTheRenderErrorAndLeavesHeights) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetRowHeight(2, 300);
  xls.SetCellValue(2, 1, u"x", -1);
  xls.Set_NeedsRecalc(true);
  const std::string message = apitest::MessageOf([&] { xls.AutofitRow(1, 5, true, true, 1, 0, 0, 0, 0); });
  EXPECT_NE(message.find("render engine has not been initialized"), std::string::npos) << message;
  EXPECT_EQ(xls.GetRowHeight(2), 300);
  EXPECT_FALSE(xls.Get_NeedsRecalc());
  EXPECT_NE(apitest::MessageOf([&] { xls.AutofitCol(1, 2, false, 1, 0, 0, 0, 0); }).find("render engine"),
            std::string::npos);
}

}  // namespace
}  // namespace tabulon
