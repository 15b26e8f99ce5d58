/*
 * Checks the public conditional-format model: the code CheckIsValid gives, what
 * AddConditionalFormat raises for the same input, and how rules compare, copy and count their
 * icons. A table of cases drives the validation test, which builds the format, checks its code and
 * then adds it to a new workbook, so both paths are held to one expectation. The remaining tests
 * work on rules and value lists alone and need no workbook.
 */
#include <gtest/gtest.h>

#include "engine/condfmt/cf_public.h"
#include "engine/core/messages.h"
#include "engine/core/tabulon_exception.h"
#include "tests/engine/condfmt/cf_test_support.h"

namespace {

using namespace tabulon;
using cftest::Range;

// The thresholds are all alike, since only their number matters to the cases. Three arrows need
// two borders between them, so 2 values pass and 3 give code 10.
TConditionalFormatRulePtr IconRule(TCondFmtIconSet set, std::int32_t values) {
  auto rule = TConditionalIconSetRule::Create(1);
  rule->Get_FormatDef().IconSet = set;
  for (std::int32_t i = 0; i < values; ++i)
    rule->Get_FormatDef().Values->Add(
        TConditionalFormatValueObject::Create(true, TCfvoType::Percent, u"=50"));
  return rule;
}

// Stops and colours are counted apart so that a case can make the two lists disagree, as
// ScaleRule(2, 3) does for code 13. Equal counts are not enough either: one of both gives code 12.
TConditionalFormatRulePtr ScaleRule(std::int32_t values, std::int32_t colors) {
  auto rule = TConditionalColorScaleRule::Create(1);
  for (std::int32_t i = 0; i < values; ++i)
    rule->Get_FormatDef().ValuesAndColors->Values->Add(
        TConditionalFormatValueObject::Create(false, TCfvoType::Min, u""));
  for (std::int32_t i = 0; i < colors; ++i)
    rule->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromArgb(0xFF0000));
  return rule;
}

struct ValidationCase {
  const char* name;
  std::vector<TXlsCellRange> ranges;
  std::vector<TConditionalFormatRulePtr> rules;
  // 0 means valid. Another value is compared with CheckIsValid and also picks the message expected
  // from the exception.
  std::int32_t code;
  // What AddConditionalFormat raises: the validation message, or a core error of the range check.
  std::int32_t coreError;
};

std::vector<ValidationCase> ValidationCases() {
  const auto plain = [] { return TConditionalCellIsRule::Create(1, false, TConditionType::Equal, u"=1"); };
  const std::int32_t maxRow = TTbnConsts::MaxRowCount();
  // Cases with two faults fix the order of the checks: with neither ranges nor rules the answer is
  // 1, not 2. Bounds in the wrong order have a coreError of 0, so for them the add must raise the
  // validation message.
  return {
      {"valid", {Range(1, 1, 3, 3)}, {plain()}, 0, 0},
      {"no rules", {Range(1, 1, 3, 3)}, {}, 2, 0},
      {"neither ranges nor rules", {}, {}, 1, 0},
      {"row 0", {Range(0, 1, 3, 3)}, {plain()}, 3, 3},
      {"last row past the grid", {Range(1, 1, maxRow + 1, 3)}, {plain()}, 4, 3},
      {"top below bottom", {Range(5, 1, 3, 3)}, {plain()}, 5, 0},
      {"column 0", {Range(1, 0, 3, 3)}, {plain()}, 6, 4},
      {"left right of right", {Range(1, 5, 3, 3)}, {plain()}, 8, 0},
      {"priority 0 passes",
       {Range(1, 1, 3, 3)},
       {TConditionalCellIsRule::Create(0, false, TConditionType::Equal, u"=1")},
       0,
       0},
      {"3 arrows with 3 values", {Range(1, 1, 3, 3)}, {IconRule(TCondFmtIconSet::Arrows3, 3)}, 10, 0},
      {"3 arrows with 2 values", {Range(1, 1, 3, 3)}, {IconRule(TCondFmtIconSet::Arrows3, 2)}, 0, 0},
      {"icon set 0 before its values", {Range(1, 1, 3, 3)}, {IconRule(TCondFmtIconSet::None, 7)}, 11, 0},
      {"scale with one value", {Range(1, 1, 3, 3)}, {ScaleRule(1, 1)}, 12, 0},
      {"2 values and 3 colours", {Range(1, 1, 3, 3)}, {ScaleRule(2, 3)}, 13, 0},
      {"first failing rule decides",
       {Range(1, 1, 3, 3)},
       {plain(), ScaleRule(2, 3), IconRule(TCondFmtIconSet::None, 0)},
       13,
       0},
  };
}

TEST(CfPublicModel, ValidationCodesAndWhatAddingRaises) {
  for (const ValidationCase& c : ValidationCases()) {
    SCOPED_TRACE(c.name);
    const TConditionalFormat format = TConditionalFormat::Create(c.ranges, c.rules, false);
    EXPECT_EQ(format.CheckIsValid(), c.code);
    // A new workbook per case keeps the count at exactly 0 or 1, whatever earlier cases added.
    cftest::TCfBook book;
    if (c.code == 0) {
      book.Xls.AddConditionalFormat(format);
      EXPECT_EQ(book.Xls.Get_ConditionalFormatCount(), 1);
      continue;
    }
    try {
      book.Xls.AddConditionalFormat(format);
      ADD_FAILURE() << "nothing raised";
    } catch (const ETabulonCoreException& e) {
      // Handlers are tried in order, so a core error is compared by its number before the message
      // branch can take it.
      EXPECT_EQ(e.ErrorCode(), c.coreError);
    } catch (const ETabulonException& e) {
      // Reaching this branch with a nonzero coreError, as for row 0, means that the range check
      // did not raise first.
      EXPECT_EQ(c.coreError, 0);
      EXPECT_EQ(e.Message(), MessageText(CondFmtError{c.code}));
    }
    // A refused format must leave nothing behind in the workbook.
    EXPECT_EQ(book.Xls.Get_ConditionalFormatCount(), 0);
  }
}

TEST(CfPublicModel, DataBarsDifferingOnlyInDrawingSettingsAreEqual) {
  auto a = TConditionalDataBarRule::Create(1);
  auto b = TConditionalDataBarRule::Create(1);
  a->Get_FormatDef().Colors->FillColor = TExcelColor::FromArgb(0x00FF00);
  b->Get_FormatDef().Colors->FillColor = TExcelColor::FromArgb(0x0000FF);
  b->Get_FormatDef().Gradient = true;
  EXPECT_TRUE(a->Equals(b.get()));
  // The length counts in the comparison while fill colour and gradient do not, so this one change
  // is enough to make the bars differ.
  b->Get_FormatDef().MaxLength = 90;
  EXPECT_FALSE(a->Equals(b.get()));
}

TEST(CfPublicModel, CloneIsDeepAndMemberwiseCloneShares) {
  auto rule = TConditionalCellIsRule::Create(2, true, TConditionType::Between, u"=1", u"=5");
  rule->Get_FormatDef().ApplyNumberFormat = true;
  rule->Get_FormatDef().NumberFormat = u"0.00";
  const TConditionalFormatRulePtr deep = rule->Clone();
  const TConditionalFormatRulePtr shallow = rule->MemberwiseClone();
  EXPECT_TRUE(deep->Equals(rule.get()));
  // The change comes after both copies were taken: the deep one keeps 0.00, the shallow one shares
  // the format and shows 0% as well.
  rule->Get_FormatDef().NumberFormat = u"0%";
  EXPECT_FALSE(deep->Equals(rule.get()));
  EXPECT_TRUE(shallow->Equals(rule.get()));
}

TEST(CfPublicModel, ANullThresholdIsNotAddedAndIconCountsFollowTheSet) {
  TConditionalFormatValueList list;
  list.Add(nullptr);
  EXPECT_EQ(list.Get_Count(), 0);
  EXPECT_EQ(GetIconCount(TCondFmtIconSet::Arrows3), 3);
  EXPECT_EQ(GetIconCount(TCondFmtIconSet::TrafficLights4), 4);
  EXPECT_EQ(GetIconCount(TCondFmtIconSet::Quarters5), 5);
  EXPECT_EQ(GetIconCount(TCondFmtIconSet::Stars3), 3);
  EXPECT_EQ(GetIconCount(TCondFmtIconSet::Boxes5), 5);
  EXPECT_EQ(GetIconCount(TCondFmtIconSet::None), 0);
  // A number cast into the enum from outside the sets tested above gives 0, the same answer as
  // None.
  EXPECT_EQ(GetIconCount(static_cast<TCondFmtIconSet>(21)), 0);
  EXPECT_EQ(IconSetName(TCondFmtIconSet::Boxes5), u"5Boxes");
  EXPECT_EQ(ConditionalFormatKindName(TConditionalFormatKind::TopN), u"top10");
}

}  // namespace
