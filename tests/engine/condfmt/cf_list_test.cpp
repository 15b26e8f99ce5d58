/*
 * Checks the list that keeps a sheet's conditional-format blocks: how it orders rules, applies
 * them to a cell and follows edits of the sheet. MakeBlock turns public rules into a block, Add
 * hands the block to the list, and Apply asks the list for one cell's changed format and drawing.
 * FixPriorities makes the priorities distinct, and adding, replacing or copying blocks marks them
 * for it again. The list keeps state between answers, such as the index region last found, so
 * several tests ask, change something and ask again. Range and Apply count from 1, the edit calls
 * from 0.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_date_time.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/styles/gradients.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/condfmt/cf_test_support.h"
#include "tests/support/process_slots.h"

namespace {

using namespace tabulon;
using cftest::Range;
using cftest::TCfBook;

// Builds a block in the list's own form from public ranges and rules. The caller owns the result
// until it passes it to a list.
std::unique_ptr<TConditionalFormatDXF> MakeBlock(TCfBook& book, std::vector<TXlsCellRange> ranges,
                                                 std::vector<TConditionalFormatRulePtr> rules) {
  return TConditionalFormatDXF::FromConditionalFormat(
      &book.Xls, book.Globals(), TConditionalFormat::Create(std::move(ranges), std::move(rules), false));
}

// The formula =TRUE holds for all cells of the block, so the colour a cell ends up with tells
// which rule won there.
TConditionalFormatRulePtr FillRule(std::int32_t priority, std::int32_t rgb, bool stopIfTrue = false) {
  auto rule = TConditionalExpressionRule::Create(priority, stopIfTrue, u"=TRUE");
  rule->Get_FormatDef().ApplyFill = TCondFmtApplyFill::Create(true);
  rule->Get_FormatDef().Fill.Pattern = TTbnPatternStyle::Solid;
  // A solid partial fill gives the cell its background colour, as files store it.
  rule->Get_FormatDef().Fill.FgColor = TExcelColor::FromArgb(rgb);
  rule->Get_FormatDef().Fill.BgColor = TExcelColor::FromArgb(rgb);
  return rule;
}

// Reads the priorities in the order of the blocks and of the rules within them, not sorted, so a
// test can see which rule got which number.
std::vector<std::int32_t> Priorities(const TConditionalFormatDXFList& list) {
  std::vector<std::int32_t> result;
  for (std::int32_t i = 0; i < list.Get_Count(); ++i)
    for (const auto& r : list.Get_Item(i).Rules) result.push_back(r->Priority);
  return result;
}

// A two-colour scale from red at the lowest value to blue at the highest.
std::shared_ptr<TConditionalColorScaleRule> RedToBlueScale(std::int32_t priority) {
  auto scale = TConditionalColorScaleRule::Create(priority);
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Min, u""));
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Max, u""));
  // Values and colours pair up by position: the first colour belongs to the minimum, the second to
  // the maximum.
  scale->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromArgb(0xFF0000));
  scale->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromArgb(0x0000FF));
  return scale;
}

// The answer for one cell. Format stays null when no rule changed the format, and Drawing stays
// null when there is nothing such as a data bar to draw.
struct Applied {
  TTbnFormat Format;
  TDrawingConditionalFormatPtr Drawing;
};

// Takes 1-based cells and passes them on 0-based. The font size 220 in the base format lets a test
// tell what the answer took over from the base.
Applied Apply(TCfBook& book, TConditionalFormatDXFList& list, std::int32_t row, std::int32_t col) {
  Applied a;
  TTbnFormat base = TTbnFormat::Create();
  base.Font.Size20 = 220;
  list.ConditionallyModifyFormat(book.Xls, book.Globals(), base, a.Format, a.Drawing, row - 1, col - 1, 1);
  return a;
}

TEST(CfList, PrioritiesBecomeStrictlyIncreasing) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::int32_t>> blocks;
    std::vector<std::int32_t> expected;
  };
  // Priorities are settled in ascending order across all blocks, with ties in block order, and
  // each becomes at least one more than the one before. For {0, 2} and {1} the order is 0, 1, 2,
  // which turns into 1, 2, 3 and reads {1, 3, 2} by position. Gaps such as 2 and 10 are left
  // alone.
  const Case cases[] = {
      {"a tie goes up", {{3, 7}, {7}}, {3, 7, 8}},
      {"0 first becomes 1", {{0, 2}, {1}}, {1, 3, 2}},
      {"a tie keeps the earlier block", {{5}, {5}}, {5, 6}},
      {"gaps stay", {{10}, {2}}, {10, 2}},
      {"negatives and ties cascade", {{-4, 1}, {1, 2}}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCfBook book;
    TConditionalFormatDXFList list;
    for (const auto& priorities : c.blocks) {
      std::vector<TConditionalFormatRulePtr> rules;
      for (std::int32_t p : priorities)
        rules.push_back(TConditionalTopNRule::Create(p, false, 1, false, false));
      list.Add(MakeBlock(book, {Range(1, 1, 2, 2)}, rules));
    }
    // Adding blocks sets the flag and FixPriorities clears it.
    EXPECT_TRUE(list.Get_PrioritiesDirty());
    list.FixPriorities();
    EXPECT_EQ(Priorities(list), c.expected);
    EXPECT_FALSE(list.Get_PrioritiesDirty());
  }
}

TEST(CfList, ReplacingOrCopyingBlocksFixesPrioritiesAgain) {
  TCfBook book;
  TConditionalFormatDXFList list;
  list.Add(MakeBlock(book, {Range(1, 1, 1, 1)}, {FillRule(1, 0xFF0000)}));
  list.FixPriorities();
  // The replacement comes with priority 0, below the smallest allowed, so the list has to be fixed
  // once more and turns it into 1.
  list.SetEntry(0, MakeBlock(book, {Range(1, 1, 1, 1)}, {FillRule(0, 0xFF0000)}));
  EXPECT_TRUE(list.Get_PrioritiesDirty());
  list.FixPriorities();
  EXPECT_EQ(Priorities(list), std::vector<std::int32_t>{1});

  TConditionalFormatDXFList other;
  other.Add(MakeBlock(book, {Range(3, 1, 3, 1)}, {FillRule(1, 0x00FF00)}));
  other.FixPriorities();
  // The copied block also has priority 1. It comes after the existing one, so the tie moves it to
  // 2.
  list.CopyFrom(other, nullptr);
  EXPECT_TRUE(list.Get_PrioritiesDirty());
  list.FixPriorities();
  EXPECT_EQ(Priorities(list), (std::vector<std::int32_t>{1, 2}));
  // Copying a list onto itself is refused. The exception is caught by hand because its error code
  // is checked too.
  try {
    list.CopyFrom(list, nullptr);
    FAIL() << "nothing raised";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 0);
  }
}

TEST(CfList, TheSmallerPriorityNumberWinsAndStopIfTrueHidesTheRest) {
  TCfBook book;
  book.Column(1, {1, 2, 3});
  TConditionalFormatDXFList list;
  auto bar = TConditionalDataBarRule::Create(5);
  // Row 1 meets blue and the bar, row 2 also red, and row 3 also green, which stops the rest. The
  // blocks are added with the largest priority number first, so the order of adding cannot explain
  // the expected winners.
  list.Add(MakeBlock(book, {Range(1, 1, 3, 1)}, {FillRule(3, 0x0000FF), bar}));
  list.Add(MakeBlock(book, {Range(2, 1, 3, 1)}, {FillRule(2, 0xFF0000)}));
  list.Add(MakeBlock(book, {Range(3, 1, 3, 1)}, {FillRule(1, 0x00FF00, true)}));

  const Applied first = Apply(book, list, 1, 1);
  EXPECT_EQ(first.Format.FillPattern.FgColor.ToColor(&book.Xls), TUIColor::FromArgb(0, 0, 255));
  ASSERT_TRUE(first.Drawing);
  // Red with priority 2 beats blue with priority 3. The bar with priority 5 still shows, since it
  // is a drawing and does not compete for the fill.
  const Applied second = Apply(book, list, 2, 1);
  EXPECT_EQ(second.Format.FillPattern.FgColor.ToColor(&book.Xls), TUIColor::FromArgb(255, 0, 0));
  EXPECT_EQ(second.Format.Font.Size20, 220);
  ASSERT_TRUE(second.Drawing);
  // The stop-if-true rule holds: neither the later fills nor the bar apply.
  const Applied third = Apply(book, list, 3, 1);
  EXPECT_EQ(third.Format.FillPattern.FgColor.ToColor(&book.Xls), TUIColor::FromArgb(0, 255, 0));
  EXPECT_FALSE(third.Drawing);
  // A cell outside every range keeps its format.
  EXPECT_TRUE(Apply(book, list, 9, 9).Format.IsNull());
}

TEST(CfList, AScaleAloneChangesOnlyACopysFill) {
  TCfBook book;
  book.Column(1, {1, 2});
  auto scale = RedToBlueScale(1);
  TConditionalFormatDXFList list;
  list.Add(MakeBlock(book, {Range(1, 1, 2, 1)}, {scale}));
  TTbnFormat base = TTbnFormat::Create();
  base.Font.Size20 = 300;
  base.Format = u"0.0";
  TTbnFormat result;
  TDrawingConditionalFormatPtr drawing;
  // Called directly, with the 0-based row 1: the cell with 2, the highest value, which gets the
  // blue end of the scale.
  list.ConditionallyModifyFormat(book.Xls, book.Globals(), base, result, drawing, 1, 0, 1);
  EXPECT_EQ(result.FillPattern.Pattern, TTbnPatternStyle::Solid);
  EXPECT_EQ(result.FillPattern.FgColor.ToColor(&book.Xls), TUIColor::FromArgb(0, 0, 255));
  // The scale sets the pattern and the foreground colour. Background, font, number format and
  // borders come from the base, and the base itself must stay as it was.
  EXPECT_EQ(result.FillPattern.BgColor, base.FillPattern.BgColor);
  EXPECT_EQ(result.Font.Size20, 300);
  EXPECT_EQ(result.Format, u"0.0");
  EXPECT_EQ(result.Borders, base.Borders);
  EXPECT_EQ(base.FillPattern.Pattern, TTbnFormat::Create().FillPattern.Pattern);
}

// The interface answers over a copy of the base format; the answer must be the one over a null
// format, base where nothing changed it, and a changed gradient fill must be the copy's own.
TEST(CfList, AnAnswerOverACopyOfBaseIsTheAnswerOverANullFormat) {
  TCfBook book;
  book.Column(1, {1, 2, 3});
  auto scale = RedToBlueScale(3);
  // With priority 1 this rule is asked before the scale with priority 3. In row 2 it holds and
  // stops, so the scale must not colour that cell.
  auto twos = TConditionalCellIsRule::Create(1, true, TConditionType::Equal, u"=2", u"");
  twos->Get_FormatDef().ApplyNumberFormat = true;
  twos->Get_FormatDef().NumberFormat = u"0.00";
  TConditionalFormatDXFList list;
  // Row 1: the scale; row 2: the number format stops the scale; row 3: only the bar changes
  // nothing of the format (rows 1-3 of column 2 hold no rule at all).
  list.Add(MakeBlock(book, {Range(1, 1, 2, 1)}, {twos, scale}));
  list.Add(MakeBlock(book, {Range(3, 1, 3, 1)}, {TConditionalDataBarRule::Create(2)}));

  TTbnFormat plain = TTbnFormat::Create();
  plain.Font.Size20 = 240;
  TTbnFormat gradient = plain;
  gradient.FillPattern.Set_Gradient(TExcelLinearGradient_Create());
  const TTbnFormat null = TTbnFormat::Null();
  struct Case {
    const char* name;
    const TTbnFormat* base;
  };
  // The null format is a base of its own kind: with it nothing counts as changed, even where a
  // rule holds, although the bar is still drawn.
  for (const Case& c : {Case{"plain", &plain}, Case{"gradient", &gradient}, Case{"null", &null}}) {
    for (std::int32_t row = 0; row < 3; ++row)
      for (std::int32_t col = 0; col < 2; ++col) {
        SCOPED_TRACE(std::string(c.name) + " row " + std::to_string(row) + " col " + std::to_string(col));
        TTbnFormat expected;
        TDrawingConditionalFormatPtr expectedDrawing;
        // ModifyFormat returns false when no rule changed the format, and the answer is then the
        // base itself.
        if (!list.ModifyFormat(book.Xls, book.Globals(), *c.base, expected, expectedDrawing, row, col, 1))
          expected = *c.base;
        // ModifyFormatOverCopy expects result to hold a copy of the base already, and changes it
        // in place.
        TTbnFormat result = *c.base;
        TDrawingConditionalFormatPtr drawing;
        const bool changed =
            list.ModifyFormatOverCopy(book.Xls, book.Globals(), *c.base, result, drawing, row, col, 1);
        // Column 0 has the scale in row 0 and the number format in row 1. The bar in row 2 yields
        // a drawing but does not count as a change of the format.
        EXPECT_EQ(changed, c.base != &null && col == 0 && row < 2);
        EXPECT_EQ(result.HasValueMarker, expected.HasValueMarker);
        EXPECT_EQ(result.Format, expected.Format);
        EXPECT_EQ(result.Font.Size20, expected.Font.Size20);
        EXPECT_EQ(result.FillPattern, expected.FillPattern);
        EXPECT_EQ(drawing != nullptr, expectedDrawing != nullptr);
        EXPECT_EQ(drawing != nullptr, col == 0 && row == 2);
        if (c.base == &gradient) {
          // This compares the stored gradients by identity: an unchanged result still shares the
          // one of the base, a changed one must have another, so that writing to it cannot reach
          // the base.
          EXPECT_EQ(result.FillPattern.StoredGradient == gradient.FillPattern.StoredGradient, !changed);
        }
      }
  }
}

TEST(CfList, DeletingEveryRowOfABlockRemovesIt) {
  TCfBook book;
  TConditionalFormatDXFList list;
  list.Add(MakeBlock(book, {Range(3, 1, 4, 2)}, {TConditionalTopNRule::Create(1, false, 1, false, false)}));
  list.Add(MakeBlock(book, {Range(3, 1, 6, 2)}, {TConditionalTopNRule::Create(2, false, 1, false, false)}));
  // Deletes the 0-based rows 2 and 3. The first block covers just these and disappears; the
  // second, on rows 3 to 6, keeps two rows, which move up to 2 and 3.
  list.DeleteRange(TXlsCellRange::Create(2, 0, 3, TTbnConsts::Max_Columns()), 1, 0, nullptr);
  ASSERT_EQ(list.Get_Count(), 1);
  EXPECT_EQ(list.Get_Item(0).AllRange(), TXlsCellRange::Create(2, 0, 3, 1));
}

// A block whose every cell is covered by moved cells has no range left, which the file cannot hold.
TEST(CfList, MovingCellsOverTheWholeOfABlockRemovesIt) {
  TCfBook book;
  TConditionalFormatDXFList list;
  list.Add(MakeBlock(book, {Range(3, 1, 4, 1)}, {TConditionalTopNRule::Create(1, false, 1, false, false)}));
  list.Add(MakeBlock(book, {Range(3, 2, 4, 2)}, {TConditionalTopNRule::Create(2, false, 1, false, false)}));
  // Moves F1:F10 to B1:B10. That covers B3:B4, all of the second block, while the first block in
  // column A is not touched.
  list.MoveRange(TXlsCellRange::Create(0, 5, 9, 5), 0, 1, nullptr);
  ASSERT_EQ(list.Get_Count(), 1);
  EXPECT_EQ(list.Get_Item(0).AllRange(), TXlsCellRange::Create(2, 0, 3, 0));
}

// Records what the list asks of the formula layer.
class TRecordingAdjuster : public IFormulaAdjuster {
 public:
  // One entry per call: the name of the operation, followed by the arguments the tests look at.
  std::vector<std::string> Calls;
  // Deletions arrive here as well, as an insertion with a negative row or column count.
  void ArrangeInsertAndCopyRange(TParsedTokenList&, const TXlsCellRange&, std::int32_t fmlaRow,
                                 std::int32_t fmlaCol, std::int32_t rowCount, std::int32_t colCount,
                                 std::int32_t, std::int32_t, const TSheetInfo*, bool,
                                 TFormulaBounds*) override {
    Calls.push_back("insert " + std::to_string(fmlaRow) + " " + std::to_string(fmlaCol) + " " +
                    std::to_string(rowCount) + " " + std::to_string(colCount));
  }
  void ArrangeMoveRange(TParsedTokenList&, const TXlsCellRange&, std::int32_t fmlaRow, std::int32_t,
                        std::int32_t newRow, std::int32_t, const TSheetInfo*, TFormulaBounds*) override {
    Calls.push_back("move " + std::to_string(fmlaRow) + " " + std::to_string(newRow));
  }
  void ArrangeInsertSheets(TParsedTokenList&, const TSheetInfo*) override { Calls.push_back("sheets"); }
  // Hands out a real copy of the tokens and records nothing, so copied formulas stay usable.
  std::unique_ptr<TParsedTokenList> CopyTokens(const TParsedTokenList& tokens, const TSheetInfo*) override {
    return tokens.Clone(false, nullptr);
  }
  void UpdateDeletedRanges(TParsedTokenList&, TDeletedRanges&) override { Calls.push_back("names"); }
};

TEST(CfList, RangeEditsAdjustEveryRuleFormulaThroughTheAdjuster) {
  TCfBook book;
  TConditionalFormatDXFList list;
  // Of the two thresholds just the second has a formula. The minimum has none and must cause no
  // call.
  auto scale = TConditionalColorScaleRule::Create(2, u"");
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Min, u""));
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Formula, u"=$C$1"));
  scale->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromIndex(2));
  scale->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromIndex(3));
  list.Add(MakeBlock(
      book, {Range(3, 1, 8, 2)},
      {TConditionalCellIsRule::Create(1, false, TConditionType::Between, u"=A1", u"=$B$2"), scale}));
  auto recorder = std::make_unique<TRecordingAdjuster>();
  // The scope takes over the recorder, so this reference is good until adjuster is reset. The
  // optional allows the scope to end in the middle of the test.
  TRecordingAdjuster& calls = *recorder;
  std::optional<morvane::testing::TFormulaAdjusterScope> adjuster(std::in_place, std::move(recorder));
  // Two formulas of the value rule, one threshold with a formula; relative references belong to
  // the tested cell, so the formulas stand at a cell of the block as it was before each edit: the
  // first the edit keeps.
  list.DeleteRange(TXlsCellRange::Create(2, 0, 3, TTbnConsts::Max_Columns()), 1, 0, nullptr);
  ASSERT_EQ(list.Get_Count(), 1);
  EXPECT_EQ(list.Get_Item(0).AllRange(), TXlsCellRange::Create(2, 0, 5, 1));
  list.MoveRange(TXlsCellRange::Create(2, 0, 5, 1), 20, 0, nullptr);
  list.ArrangeCopySheet(nullptr);
  // Each edit reaches three formulas: both bounds of the cell rule and one threshold. The deletion
  // takes the 0-based rows 2 and 3, so the formulas are placed at row 4, the first that stays,
  // with a row count of -1. The move starts from row 2, the top of the block by then, and goes to
  // row 20.
  EXPECT_EQ(calls.Calls,
            (std::vector<std::string>{"insert 4 0 -1 0", "insert 4 0 -1 0", "insert 4 0 -1 0", "move 2 20",
                                      "move 2 20", "move 2 20", "sheets", "sheets", "sheets"}));
  // Without an adjuster, formulas with cell references refuse before anything changes.
  adjuster.reset();
  const morvane::testing::TFormulaAdjusterScope noAdjuster(nullptr);
  const TXlsCellRange before = list.Get_Item(0).AllRange();
  // After the move the block stands on the 0-based rows 20 to 23, so this deletion would cut off
  // its first row. The unchanged range shows that the refusal came before any edit of the block.
  EXPECT_THROW(list.DeleteRange(TXlsCellRange::Create(20, 0, 20, TTbnConsts::Max_Columns()), 1, 0, nullptr),
               ETabulonException);
  EXPECT_EQ(list.Get_Item(0).AllRange(), before);
}

TEST(CfList, AbsoluteReferencesFollowInsertedRowsAndTheSheetHandsEditsToTheList) {
  TCfBook book;
  TSheet& sheet = *book.Xls.Workbook().Sheets().Get_Item(0);
  // The sheet gives out its own list as the part to adjust, not a copy, so edits of the sheet
  // arrive in the same blocks.
  EXPECT_EQ(sheet.RangePart(TSheetPartKind::ConditionalFormats), sheet.ConditionalFormatList.get());
  TConditionalFormatDXFList& list = *sheet.ConditionalFormatList;
  list.Add(
      MakeBlock(book, {Range(1, 1, 3, 1)}, {TConditionalExpressionRule::Create(1, false, u"=A1>$C$10")}));
  // Two rows inserted at row 5: the block stays, the reference below moves.
  list.ArrangeInsertRange(TXlsCellRange::Create(4, 0, 4, TTbnConsts::Max_Columns()), 2, 0, nullptr);
  // The absolute reference moves by two rows, from 10 to 12. A1 lies above the insertion and keeps
  // its place, as does the block.
  EXPECT_EQ(list.Get_Item(0).Rules[0]->Formula1Text(&book.Xls), u"=A1>$C$12");
  EXPECT_EQ(list.Get_Item(0).AllRange(), TXlsCellRange::Create(0, 0, 2, 0));
}

// A formula compiled for one answer is not the one answered after it changed.
TEST(CfList, AFormulaChangedAfterAnAnswerGivesTheNewAnswer) {
  struct Case {
    const char* name;
    std::function<void(TCfBook&, TConditionalFormatDXFList&)> edit;
  };
  // Three ways to the same formula, =A1>$C$12. The edits act on the list alone, so the cells of
  // the book stay where they were.
  const Case cases[] = {
      {"rows inserted elsewhere",
       [](TCfBook&, TConditionalFormatDXFList& list) {
         list.ArrangeInsertRange(TXlsCellRange::Create(4, 0, 4, TTbnConsts::Max_Columns()), 2, 0, nullptr);
       }},
      {"a range moved elsewhere",
       [](TCfBook&, TConditionalFormatDXFList& list) {
         list.ArrangeMoveRange(TXlsCellRange::Create(9, 2, 9, 2), 11, 2, nullptr);
       }},
      {"formulas set again",
       [](TCfBook& book, TConditionalFormatDXFList& list) {
         list.Get_Item(0).Rules[0]->SetFormulas(u"=A1>$C$12", u"", &book.Xls);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCfBook book;
    book.Cell(1, 1, TCellValue(50.0));
    // Both possible targets are filled with opposite outcomes: 50 is greater than the 1 in C10 but
    // not than the 100 in C12. An answer from the old formula would therefore show.
    book.Cell(10, 3, TCellValue(1.0));
    book.Cell(12, 3, TCellValue(100.0));
    TConditionalFormatDXFList list;
    list.Add(MakeBlock(book, {Range(1, 1, 3, 1)}, {FillRule(1, 0xFF0000)}));
    list.Get_Item(0).Rules[0]->SetFormulas(u"=A1>$C$10", u"", &book.Xls);
    // The first answer has to come before the edit, because it is what leaves a compiled formula
    // behind.
    EXPECT_FALSE(Apply(book, list, 1, 1).Format.IsNull());
    c.edit(book, list);
    EXPECT_EQ(list.Get_Item(0).Rules[0]->Formula1Text(&book.Xls), u"=A1>$C$12");
    EXPECT_TRUE(Apply(book, list, 1, 1).Format.IsNull());
  }
}

// One drawing serves cell after cell once the caller lets it go, never one the caller still holds.
TEST(CfList, ADrawingTheCallerKeepsStaysItsAnswer) {
  TCfBook book;
  book.Column(1, {1, 2, 3});
  book.Cell(4, 1, TCellValue(u"x"));
  TConditionalFormatDXFList list;
  auto bar = TConditionalDataBarRule::Create(1);
  // A spread from 10 to 90 gives the bars of 1 and 3 clearly different widths, so a drawing that
  // was overwritten can be recognised.
  bar->Get_FormatDef().MinLength = 10;
  bar->Get_FormatDef().MaxLength = 90;
  list.Add(MakeBlock(book, {Range(1, 1, 4, 1)}, {bar}));
  const Applied first = Apply(book, list, 1, 1);
  ASSERT_NE(first.Drawing, nullptr);
  const TUIRectangle firstBar = first.Drawing->DataBar().Rect;
  const Applied second = Apply(book, list, 3, 1);
  ASSERT_NE(second.Drawing, nullptr);
  // The first answer is still held, so the second must be another object, and the width read from
  // the first must not have changed.
  EXPECT_NE(second.Drawing, first.Drawing);
  EXPECT_EQ(first.Drawing->DataBar().Rect.Width, firstBar.Width);
  EXPECT_NE(second.Drawing->DataBar().Rect.Width, firstBar.Width);
  // Let go of, it is handed out again; a cell without a bar still gets no drawing.
  TDrawingConditionalFormatPtr drawing = Apply(book, list, 2, 1).Drawing;
  // A bare pointer, kept just to compare addresses after the drawing has been let go; it is not
  // followed.
  const TDrawingConditionalFormat* kept = drawing.get();
  drawing.reset();
  drawing = Apply(book, list, 1, 1).Drawing;
  EXPECT_EQ(drawing.get(), kept);
  EXPECT_EQ(drawing->DataBar().Rect.Width, firstBar.Width);
  drawing.reset();
  // The cell with the text has no bar. A drawing left from the cell before must not be handed out
  // for it.
  EXPECT_EQ(Apply(book, list, 4, 1).Drawing, nullptr);
}

TEST(CfList, CopiesOfWholeRangeRulesBecomeABlockOfTheirOwnOutsideTheSource) {
  TCfBook book;
  TConditionalFormatDXFList list;
  list.Add(MakeBlock(book, {Range(1, 1, 3, 1)}, {TConditionalTopNRule::Create(1, false, 1, false, false)}));
  list.FixPriorities();
  // Rows 1-3 copied (not inserted) to rows 11-13.
  list.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 2, 0), 10, 0, 1, 0, 0, TTbnInsertMode::NoneDown,
                          nullptr);
  // A top rule ranks its whole range, so adding the copy to the same block would change which
  // cells of the source hold. The copy becomes a block of its own and takes the place before the
  // source.
  ASSERT_EQ(list.Get_Count(), 2);
  EXPECT_EQ(list.Get_Item(0).AllRange(), TXlsCellRange::Create(10, 0, 12, 0));
  EXPECT_EQ(list.Get_Item(1).AllRange(), TXlsCellRange::Create(0, 0, 2, 0));
  EXPECT_TRUE(list.Get_PrioritiesDirty());

  // Copied inside its own range, the block grows instead.
  TConditionalFormatDXFList inside;
  inside.Add(MakeBlock(book, {Range(1, 1, 3, 1)}, {TConditionalTopNRule::Create(1, false, 1, false, false)}));
  // Three rows copied to row 2 with a shift down land within the block, which grows from three
  // rows to six, the 0-based rows 0 to 5.
  inside.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 2, 0), 1, 0, 1, 0, 0, TTbnInsertMode::ShiftRowDown,
                            nullptr);
  ASSERT_EQ(inside.Get_Count(), 1);
  EXPECT_EQ(inside.Get_Item(0).AllRange(), TXlsCellRange::Create(0, 0, 5, 0));

  // Rules that read only their own cell simply gain the copied cells.
  TConditionalFormatDXFList plain;
  plain.Add(MakeBlock(book, {Range(1, 1, 3, 1)}, {TConditionalContainsBlanksRule::Create(1, false)}));
  plain.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 2, 0), 10, 0, 1, 0, 0, TTbnInsertMode::NoneDown,
                           nullptr);
  ASSERT_EQ(plain.Get_Count(), 1);
  // The blank rule looks at one cell at a time, so one block with two ranges gives the same
  // answers as two blocks would.
  EXPECT_EQ(plain.Get_Item(0).Ranges().Count(), 2);
}

TEST(CfList, MixMergesRulesByIdAndKeepsTheRestInANewBlock) {
  TCfBook book;
  TConditionalFormatDXFList list;
  auto base = MakeBlock(book, {Range(1, 1, 3, 1)}, {TConditionalDataBarRule::Create(1)});
  base->Rules[0]->Id = u"{ABC}";
  // The pointer is taken before the block moves into the list. It stays valid because the move
  // hands over the block and leaves the rule object where it is.
  std::vector<TConditionalFormatRuleDXF*> ids{base->Rules[0].get()};
  list.Add(std::move(base));
  list.AddIds(ids);

  // Makes a rule as an extension record would bring it: an id to match by, plus bar settings that
  // differ from those of the base rule.
  auto extension = [&](const char16_t* id) {
    auto rule = TConditionalFormatRuleDXF::FromPublicRule(*TConditionalDataBarRule::Create(1), &book.Xls,
                                                          book.Globals());
    rule->Id = id;
    rule->DataBar->Gradient = true;
    rule->DataBar->MinLength = 7;
    return rule;
  };
  std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> known;
  // The ids differ in case and still match. The settings go into the rule already in the list, so
  // no ranges are needed and no block is added.
  known.push_back(extension(u"{abc}"));
  list.Mix(nullptr, false, std::move(known));
  ASSERT_EQ(list.Get_Count(), 1);
  EXPECT_TRUE(list.Get_Item(0).Rules[0]->DataBar->Gradient);
  EXPECT_EQ(list.Get_Item(0).Rules[0]->DataBar->MinLength, 7);

  std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> strangers;
  strangers.push_back(extension(u""));
  strangers.push_back(extension(u"{unknown}"));
  auto ranges = std::make_unique<TRangeValuesList>(512, true, true, false, false);
  ranges->AddForced(std::make_unique<TExcelRange>(5, 0, 6, 0));
  // Neither rule has an id registered with AddIds, so both go together into one new block over the
  // given ranges, and the flag passed here becomes its Pivot.
  list.Mix(std::move(ranges), true, std::move(strangers));
  ASSERT_EQ(list.Get_Count(), 2);
  EXPECT_EQ(list.Get_Item(1).Rules.size(), 2u);
  EXPECT_TRUE(list.Get_Item(1).Pivot);
  list.ClearIds();
}

// Passes everything on to the real quad-tree index and counts the lookups, which shows from
// outside when the list answers from what it remembers.
class TCountingIndex : public IConditionalFormatIndex {
 public:
  // The counter is kept by reference and has to outlive the index, and so the list that owns it.
  // The test therefore declares it before the list.
  explicit TCountingIndex(std::int32_t& finds) : finds_(finds), inner_(CreateQuadTreeIndex()) {}
  void Clear() override { inner_->Clear(); }
  void Add(std::unique_ptr<TExcelRangeAndRules> entry) override { inner_->Add(std::move(entry)); }
  bool Find(std::int32_t row, std::int32_t col, std::vector<TExcelRangeAndRules*>& entries,
            TXlsCellRange& region) override {
    ++finds_;
    return inner_->Find(row, col, entries, region);
  }

 private:
  std::int32_t& finds_;
  std::unique_ptr<IConditionalFormatIndex> inner_;
};

TEST(CfList, CellsOfOneRegionAskTheIndexOnce) {
  TCfBook book;
  std::int32_t finds = 0;
  TConditionalFormatDXFList list(std::make_unique<TCountingIndex>(finds));
  list.Add(MakeBlock(book, {Range(1, 1, 2, 2)}, {FillRule(1, 0xFF0000)}));
  for (std::int32_t row = 1; row <= 2; ++row)
    for (std::int32_t col = 1; col <= 2; ++col) EXPECT_FALSE(Apply(book, list, row, col).Format.IsNull());
  // The first lookup also returns a region in which the same entries apply. The other three cells
  // lie in that region and are answered without a further lookup.
  EXPECT_EQ(finds, 1);
  // A change of the blocks rebuilds index and cache.
  list.Add(MakeBlock(book, {Range(1, 1, 1, 1)}, {FillRule(2, 0x00FF00)}));
  Apply(book, list, 1, 1);
  EXPECT_EQ(finds, 2);
}

TEST(CfList, PeriodRulesFollowTheClockFromOneAnswerToTheNext) {
  const auto serial = [](int year, int month, int day) {
    double s = 0;
    EXPECT_TRUE(TTbnDateTime::TryToOADate(false, rtl::EncodeDate(year, month, day) + 0.4, s));
    return s;
  };
  TCfBook book;
  // One date in December and one in January, on either side of the year end, so that last month
  // has to be found across it.
  book.Cell(1, 1, TCellValue(serial(2026, 12, 20)));
  book.Cell(2, 1, TCellValue(serial(2027, 1, 3)));
  // Gives a rule a solid fill. The cast is needed because the format definition belongs to a class
  // below the public rule type.
  const auto fill = [](TConditionalFormatRulePtr rule, std::int32_t rgb) {
    auto* standard = dynamic_cast<TConditionalFormatStandardDefRule*>(rule.get());
    standard->Get_FormatDef().ApplyFill = TCondFmtApplyFill::Create(true);
    standard->Get_FormatDef().Fill.Pattern = TTbnPatternStyle::Solid;
    standard->Get_FormatDef().Fill.FgColor = TExcelColor::FromArgb(rgb);
    standard->Get_FormatDef().Fill.BgColor = TExcelColor::FromArgb(rgb);
    return rule;
  };
  TConditionalFormatDXFList list;
  list.Add(MakeBlock(book, {Range(1, 1, 2, 1)},
                     {fill(TConditionalTimePeriodRule::Create(1, false, TTimePeriod::ThisMonth), 0xFF0000),
                      fill(TConditionalTimePeriodRule::Create(2, false, TTimePeriod::LastMonth), 0x0000FF)}));
  const auto shown = [&](std::int32_t row) {
    const Applied a = Apply(book, list, row, 1);
    return a.Format.IsNull() ? TUIColor::Empty() : a.Format.FillPattern.FgColor.ToColor(&book.Xls);
  };
  const TUIColor red = TUIColor::FromArgb(255, 0, 0), blue = TUIColor::FromArgb(0, 0, 255);
  struct Day {
    int year, month, day;
    TUIColor first, second;
  };
  // The same list answers on every day: nothing of one day may stay for the next, across a year too.
  const Day days[] = {{2026, 12, 16, red, TUIColor::Empty()},
                      {2027, 1, 5, blue, red},
                      {2027, 1, 31, blue, red},
                      {2027, 2, 1, TUIColor::Empty(), blue},
                      {2026, 12, 16, red, TUIColor::Empty()}};
  for (const Day& d : days) {
    SCOPED_TRACE(d.year * 10000 + d.month * 100 + d.day);
    // 0.99 of a day is shortly before midnight, so a clock rounded up to the next day would give a
    // wrong month on January 31.
    rtl::TNowScope clock(rtl::EncodeDate(d.year, d.month, d.day) + 0.99);
    EXPECT_EQ(shown(1), d.first);
    EXPECT_EQ(shown(2), d.second);
  }
}

TEST(CfList, DeviationRulesSeeTheDeviationWhereverTheyStand) {
  // Over 1..5 the mean is 3 and the deviation sqrt(2): one deviation above holds for 5 only.
  struct Case {
    const char* name;
    // Rules placed before and after the one under test in the same block, since the others need
    // different statistics of the same values.
    std::vector<TConditionalFormatRulePtr> before;
    std::vector<TConditionalFormatRulePtr> after;
  };
  const auto deviation = [] { return TConditionalAboveAverageRule::Create(1, false, false, false, 1); };
  const Case cases[] = {
      {"alone", {}, {}},
      {"before a plain average rule", {}, {TConditionalAboveAverageRule::Create(9, false, false, false, 0)}},
      {"after top N and duplicates",
       {TConditionalTopNRule::Create(8, false, 1, false, false),
        TConditionalDuplicateValuesRule::Create(9, false)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCfBook book;
    book.Column(1, {1, 2, 3, 4, 5});
    std::vector<TConditionalFormatRulePtr> rules = c.before;
    rules.push_back(deviation());
    rules.insert(rules.end(), c.after.begin(), c.after.end());
    auto block = book.Block({Range(1, 1, 5, 1)}, rules);
    // The position of the tested rule is the number of rules before it. The boundary is 3 + 1.41 =
    // 4.41, so 4 fails and 5 holds.
    const std::size_t at = c.before.size();
    for (std::int32_t row = 1; row <= 5; ++row)
      EXPECT_EQ(TCfBook::Holds(book.Xls, *block, row, 1, at), row == 5) << row;
  }
}

}  // namespace

// Side-by-side and overlapping ranges in one region: cells asked along rows, down columns and back
// meet exactly the rules of their own columns and rows.
TEST(CfList, EveryCellMeetsTheRulesOfItsOwnColumnsInAnyOrder) {
  TCfBook book;
  TConditionalFormatDXFList list;
  // Columns 1 and 2 are red, rows 2 to 5 of columns 2 to 4 green, and column 4 and one cell in
  // column 6 blue. Cell (3, 2) lies in red and green, and green wins with priority 2 over 3.
  list.Add(MakeBlock(book, {Range(1, 1, 6, 2)}, {FillRule(3, 0xFF0000)}));
  list.Add(MakeBlock(book, {Range(2, 2, 5, 4)}, {FillRule(2, 0x00FF00)}));
  list.Add(MakeBlock(book, {Range(1, 4, 6, 4), Range(3, 6, 3, 6)}, {FillRule(1, 0x0000FF)}));
  // Far to the right: the index's region may now span more columns than a table of them holds.
  list.Add(MakeBlock(book, {Range(1, 1500, 6, 1500)}, {FillRule(4, 0xFFFF00)}));
  // A plain model of the expected answer: one range with the colour its rule gives.
  struct TBlockAt {
    TXlsCellRange Range;
    TUIColor Color;
  };
  // By priority.
  const std::vector<TBlockAt> blocks = {{Range(1, 4, 6, 4), TUIColor::FromArgb(0, 0, 255)},
                                        {Range(3, 6, 3, 6), TUIColor::FromArgb(0, 0, 255)},
                                        {Range(2, 2, 5, 4), TUIColor::FromArgb(0, 255, 0)},
                                        {Range(1, 1, 6, 2), TUIColor::FromArgb(255, 0, 0)},
                                        {Range(1, 1500, 6, 1500), TUIColor::FromArgb(255, 255, 0)}};
  std::vector<std::pair<std::int32_t, std::int32_t>> cells;
  for (std::int32_t row = 1; row <= 7; ++row)
    for (const std::int32_t col : {1, 2, 3, 4, 5, 6, 7, 1499, 1500, 1501}) cells.emplace_back(row, col);
  // The second pass goes down the columns from the right and up the rows, against the direction of
  // the first, so anything remembered from the cell before is met from the other side.
  std::vector<std::pair<std::int32_t, std::int32_t>> downAndBack;
  for (const std::int32_t col : {1501, 1500, 7, 6, 5, 4, 3, 2, 1})
    for (std::int32_t row = 7; row >= 1; --row) downAndBack.emplace_back(row, col);
  cells.insert(cells.end(), downAndBack.begin(), downAndBack.end());
  for (const auto& [row, col] : cells) {
    SCOPED_TRACE(testing::Message() << "row " << row << ", column " << col);
    // The blocks are sorted by priority, so the first range that contains the cell decides. A cell
    // in none of them must get no format.
    const TBlockAt* winner = nullptr;
    for (const TBlockAt& b : blocks)
      if (b.Range.Top <= row && row <= b.Range.Bottom && b.Range.Left <= col && col <= b.Range.Right) {
        winner = &b;
        break;
      }
    // All cells ask the same list. What it keeps from one cell is in place when the next is asked,
    // which a new list per cell would hide.
    const Applied a = Apply(book, list, row, col);
    if (winner == nullptr) {
      EXPECT_TRUE(a.Format.IsNull());
      continue;
    }
    ASSERT_FALSE(a.Format.IsNull());
    EXPECT_EQ(a.Format.FillPattern.FgColor.ToColor(&book.Xls), winner->Color);
  }
}

// A caller asking cells along rows has a row read at once: every kind of cell answers as when
// asked alone, and a value set between two cells of a row is the one the next answer reads.
TEST(CfList, CellsAskedAlongRowsAnswerAsCellsAskedAlone) {
  TCfBook book;
  const std::vector<TCellValue> values = {TCellValue(150.0),
                                          TCellValue(u"150"),
                                          TCellValue(),
                                          TCellValue(TFormula::Create(u"=A1")),
                                          TCellValue(TFormula::Create(u"=\"1\"&A1")),
                                          TCellValue(TTbnFormulaErrorValue::ErrDiv0),
                                          TCellValue(true),
                                          TCellValue(99.0)};
  const auto count = static_cast<std::int32_t>(values.size());
  for (std::int32_t row = 1; row <= 3; ++row)
    for (std::int32_t col = 1; col <= count; ++col)
      if (!values[static_cast<std::size_t>(col - 1)].IsEmpty())
        book.Cell(row, col, values[static_cast<std::size_t>(col - 1)]);
  book.Xls.Recalc(true);
  // 150 satisfies this rule and also contains 15. Both rules set a number format, and this one
  // wins with priority 1.
  auto between = TConditionalCellIsRule::Create(1, false, TConditionType::Between, u"=100", u"=200");
  between->Get_FormatDef().ApplyNumberFormat = true;
  between->Get_FormatDef().NumberFormat = u"0.00";
  auto contains = TConditionalContainsTextRule::Create(2, false, u"15");
  contains->Get_FormatDef().ApplyNumberFormat = true;
  contains->Get_FormatDef().NumberFormat = u"0.0";
  book.Xls.AddConditionalFormat(TConditionalFormat::Create({Range(1, 1, 3, count)}, {between}, false));
  book.Xls.AddConditionalFormat(TConditionalFormat::Create({Range(1, 1, 3, count)}, {contains}, false));
  const TTbnFormat base = TTbnFormat::Create();
  // Goes through the workbook's public call, so the rules are read from the sheet's own list and
  // the number format tells which rule held.
  const auto shown = [&](std::int32_t row, std::int32_t col) {
    return book.Xls.ConditionallyModifyFormat(base, row, col).Format;
  };
  // Asked alone: down the columns, no two cells of a row one after the other.
  std::vector<std::u16string> alone;
  for (std::int32_t col = 1; col <= count; ++col)
    for (std::int32_t row = 1; row <= 3; ++row) alone.push_back(shown(row, col));
  // One answer per column: 150, the text 150, empty, =A1, the formula that puts 1 before A1, the
  // error, TRUE and 99. Text is not between numbers but contains 15, and so does the formula's
  // 1150. The formulas name A1 in all three rows, so they have the same results there.
  const std::vector<std::u16string> expected = {u"0.00", u"0.0", u"", u"0.00", u"0.0", u"", u"", u""};
  for (std::int32_t col = 1; col <= count; ++col)
    for (std::int32_t row = 1; row <= 3; ++row) {
      SCOPED_TRACE(testing::Message() << "alone: row " << row << ", column " << col);
      // The answers were stored column by column, three rows each, which gives the index (col - 1)
      // * 3 + row - 1.
      EXPECT_EQ(alone[static_cast<std::size_t>((col - 1) * 3 + row - 1)],
                expected[static_cast<std::size_t>(col - 1)]);
    }
  // Along the rows, as a renderer asks.
  for (std::int32_t row = 1; row <= 3; ++row)
    for (std::int32_t col = 1; col <= count; ++col) {
      SCOPED_TRACE(testing::Message() << "along: row " << row << ", column " << col);
      EXPECT_EQ(shown(row, col), expected[static_cast<std::size_t>(col - 1)]);
    }
  // The rest of the row is read with its second cell; the cells after it change before they are
  // asked.
  EXPECT_EQ(shown(2, 1), u"0.00");
  EXPECT_EQ(shown(2, 2), u"0.0");
  // The cell was empty when its row was read. If the values read then were used, the answer would
  // still be no format.
  book.Cell(2, 3, TCellValue(120.0));
  EXPECT_EQ(shown(2, 3), u"0.00");
  // This replaces a formula whose result was 150. 7 is not between the bounds and does not contain
  // 15, so no rule holds any more.
  book.Cell(2, 4, TCellValue(7.0));
  EXPECT_EQ(shown(2, 4), u"");
  EXPECT_EQ(shown(2, 5), u"0.0");
}

// Blocks over the same ranges take the values the block before read, whatever order its sort or
// selection left them in; a block over other ranges reads its own, and the next one reads again.
TEST(CfList, BlocksOverTheSameRangesAnswerAsBlocksRecalculatedAlone) {
  TCfBook book;
  book.Column(1, {5, 9, 1, 7, 3, 20, 9});
  const auto top = [](std::int32_t rank, bool bottom) {
    return TConditionalTopNRule::Create(1, false, rank, bottom, false);
  };
  const auto deviation = [] { return TConditionalAboveAverageRule::Create(1, false, false, false, 1); };
  const auto all = Range(1, 1, 7, 1);
  // The rules come from functions, so the list and the lone blocks below get separate rule
  // objects. The ranges go from all seven rows to three and back, with rankings from both ends
  // between the deviation rules.
  const std::vector<std::pair<TXlsCellRange, std::function<TConditionalFormatRulePtr()>>> blocks = {
      {all, [&] { return top(2, false); }},
      {all, deviation},
      {all, [&] { return top(2, true); }},
      {Range(1, 1, 3, 1), [&] { return top(1, false); }},
      {all, [&] { return top(1, false); }},
      {all, [&] { return TConditionalDuplicateValuesRule::Create(1, false); }},
      {all, deviation}};
  TConditionalFormatDXFList list;
  for (const auto& [range, rule] : blocks) list.Add(MakeBlock(book, {range}, {rule()}));
  // Recalculates the blocks one after another, which is where a block can take over the values
  // read for the one before it.
  list.Recalc(book.Xls, 1);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // The reference: the same rule over the same range in a block of its own, with no block before
    // it to take values from.
    auto alone = book.Block({blocks[b].first}, {blocks[b].second()});
    for (std::int32_t row = 1; row <= 7; ++row)
      EXPECT_EQ(TCfBook::Holds(book.Xls, list.Get_Item(static_cast<std::int32_t>(b)), row, 1),
                TCfBook::Holds(book.Xls, *alone, row, 1))
          << "block " << b << ", row " << row;
  }
  // The top of the first three rows is their own 9, not the 20 further down.
  EXPECT_TRUE(TCfBook::Holds(book.Xls, list.Get_Item(3), 2, 1));
  // Row 2 holds 9. Over all seven rows the largest value is 20, so 9 fails here although it led
  // the three rows of the block before.
  EXPECT_FALSE(TCfBook::Holds(book.Xls, list.Get_Item(4), 2, 1));
}
