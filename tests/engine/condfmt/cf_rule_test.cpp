/*
 * Checks how public conditional formatting rules are converted to the stored form a workbook
 * keeps, and back. EveryKind supplies sample rules, and several tests pick from it by position. A
 * test creates a TCfBook, gives a rule to FromPublicRule together with that book's Xls and
 * Globals, then inspects the stored fields or calls ToPublicRule and compares. A cell format is
 * stored as an index into the workbook's differential formats, so such a stored rule must be read
 * with the same Globals until Clone carries it to another workbook.
 */
#include <gtest/gtest.h>

#include "engine/condfmt/cf_rule.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/styles/dxf_records.h"
#include "tests/engine/condfmt/cf_test_support.h"

namespace {

using namespace tabulon;

// The order is part of the contract: tests index 0 for the expression, 1 for the cell comparison,
// 3 for the data bar and 4 for the icon set. Append new kinds at the end, and raise the expected
// count of 18 in the round-trip test. The first Create argument runs from 1 to 18, so it differs
// in all the rules.
std::vector<TConditionalFormatRulePtr> EveryKind() {
  std::vector<TConditionalFormatRulePtr> rules;
  auto expression = TConditionalExpressionRule::Create(1, true, u"=$A1>B$2");
  expression->Get_FormatDef().ApplyFill = TCondFmtApplyFill::Create(true);
  expression->Get_FormatDef().Fill.Pattern = TTbnPatternStyle::Solid;
  expression->Get_FormatDef().Fill.FgColor = TExcelColor::FromArgb(0xFF0000);
  rules.push_back(expression);
  // Between takes two operands, so this rule fills both stored formulas; the second holds a
  // function call over a range rather than a plain number.
  auto cellIs = TConditionalCellIsRule::Create(2, false, TConditionType::Between, u"=10", u"=SUM(A1:A3)");
  cellIs->Get_FormatDef().ApplyNumberFormat = true;
  cellIs->Get_FormatDef().NumberFormat = u"0.00%";
  cellIs->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  cellIs->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  rules.push_back(cellIs);
  auto scale = TConditionalColorScaleRule::Create(3, u"");
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Min, u""));
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Percentile, u"=50"));
  // One colour is added per value, in the same order, so red goes with Min and blue with the 50
  // percentile.
  scale->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromArgb(0xFF0000));
  scale->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromArgb(0x0000FF));
  rules.push_back(scale);
  auto bar = TConditionalDataBarRule::Create(4, u"");
  bar->Get_FormatDef().MinValue = TConditionalFormatValueObject::Create(false, TCfvoType::Number, u"=0");
  bar->Get_FormatDef().MaxValue = TConditionalFormatValueObject::Create(false, TCfvoType::Max, u"");
  bar->Get_FormatDef().MinLength = 10;
  bar->Get_FormatDef().MaxLength = 90;
  rules.push_back(bar);
  auto icons = TConditionalIconSetRule::Create(5, u"=A1>0");
  icons->Get_FormatDef().IconSet = TCondFmtIconSet::Flags3;
  // Only two thresholds are given for three flags. The lowest one is implied here and is added
  // when the rule is stored.
  icons->Get_FormatDef().Values->Add(TConditionalFormatValueObject::Create(true, TCfvoType::Percent, u"=33"));
  icons->Get_FormatDef().Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Percent, u"=67"));
  rules.push_back(icons);
  rules.push_back(TConditionalTopNRule::Create(6, false, 10, true, true));
  rules.push_back(TConditionalUniqueValuesRule::Create(7, false));
  rules.push_back(TConditionalDuplicateValuesRule::Create(8, true));
  rules.push_back(TConditionalContainsTextRule::Create(9, false, u"abc"));
  rules.push_back(TConditionalNotContainsTextRule::Create(10, false, u"=B1"));
  // Only a leading equals sign makes the text a formula, so this one, with the sign in the middle,
  // is a constant, while =B1 above is a formula.
  rules.push_back(TConditionalBeginsWithTextRule::Create(11, false, u"x=y"));
  rules.push_back(TConditionalEndsWithTextRule::Create(12, false, u"z"));
  rules.push_back(TConditionalContainsBlanksRule::Create(13, false));
  rules.push_back(TConditionalNotContainsBlanksRule::Create(14, false));
  rules.push_back(TConditionalContainsErrorsRule::Create(15, false));
  rules.push_back(TConditionalNotContainsErrorsRule::Create(16, false));
  rules.push_back(TConditionalTimePeriodRule::Create(17, false, TTimePeriod::LastWeek));
  rules.push_back(TConditionalAboveAverageRule::Create(18, false, true, true, 2));
  return rules;
}

TEST(CfStoredRule, EveryKindComesBackEqualFromItsStoredForm) {
  cftest::TCfBook book;
  const auto rules = EveryKind();
  ASSERT_EQ(rules.size(), 18u);
  for (const auto& rule : rules) {
    // Adds the kind number to failure messages, since the loop runs the same checks for all the
    // samples.
    SCOPED_TRACE(static_cast<int>(rule->Get_Kind()));
    auto stored = TConditionalFormatRuleDXF::FromPublicRule(*rule, &book.Xls, book.Globals());
    EXPECT_EQ(stored->RuleType, rule->Get_Kind());
    // Converts back with the same book, because the differential format index in the stored rule
    // has meaning only in that book's Globals.
    const TConditionalFormatRulePtr back = stored->ToPublicRule(&book.Xls, book.Globals());
    EXPECT_TRUE(back->Equals(rule.get()));
  }
}

TEST(CfStoredRule, FormulasAreReadAsForCellA1AndPrintedBack) {
  cftest::TCfBook book;
  auto stored = TConditionalFormatRuleDXF::FromPublicRule(*EveryKind()[1], &book.Xls, book.Globals());
  EXPECT_EQ(stored->Formula1Text(&book.Xls), u"=10");
  EXPECT_EQ(stored->Formula2Text(&book.Xls), u"=SUM(A1:A3)");
  auto expression = TConditionalFormatRuleDXF::FromPublicRule(*EveryKind()[0], &book.Xls, book.Globals());
  // The mixed reference covers both directions: $A1 has a relative row and B$2 a relative column.
  // Reading and printing must assume the same base cell, or one of them would come back shifted.
  EXPECT_EQ(expression->Formula1Text(&book.Xls), u"=$A1>B$2");
}

TEST(CfStoredRule, IconSetsGainALowestThresholdAndBarsAutomaticEnds) {
  cftest::TCfBook book;
  auto icons = TConditionalFormatRuleDXF::FromPublicRule(*EveryKind()[4], &book.Xls, book.Globals());
  // The sample has two thresholds, 33 and 67 percent, and the stored set has three, because a 0
  // percent entry is put in front. The assertion stops the test before Get_Item is used on a list
  // of another size.
  ASSERT_EQ(icons->IconSet->Values->Get_Count(), 3);
  const TConditionalFormatValueObjectDXF& head = icons->IconSet->Values->Get_Item(0);
  EXPECT_EQ(head.CfvoType, TCfvoType::Percent);
  EXPECT_TRUE(head.GreaterOrEqual);
  EXPECT_EQ(head.ValueText(&book.Xls), u"=0");

  // With no minimum or maximum set, the stored bar still has two values, automatic ones that carry
  // no formula.
  auto bare = TConditionalDataBarRule::Create(1);
  auto bar = TConditionalFormatRuleDXF::FromPublicRule(*bare, &book.Xls, book.Globals());
  ASSERT_EQ(bar->DataBar->Values->Get_Count(), 2);
  EXPECT_EQ(bar->DataBar->Values->Get_Item(0).CfvoType, TCfvoType::AutoMin);
  EXPECT_EQ(bar->DataBar->Values->Get_Item(1).CfvoType, TCfvoType::AutoMax);
  EXPECT_FALSE(bar->DataBar->Values->Get_Item(0).Value);
  // Stop-if-true of a range format never reaches the public rule.
  bar->StopIfTrue = true;
  EXPECT_FALSE(bar->ToPublicRule(&book.Xls, book.Globals())->Get_StopIfTrue());
}

// One text and what is expected of it: whether it is parsed as a formula, whether it needs the
// 2010 form, and the text the public rule shows after the round trip.
struct TextCase {
  const char16_t* text;
  bool formula;
  bool needs2010;
  const char16_t* publicText;
};

TEST(CfStoredRule, TextRulesStoreFormulasOrConstants) {
  cftest::TCfBook book;
  const TextCase cases[] = {
      {u"=A1", true, true, u"=A1"},
      {u"abc", false, false, u"abc"},
      {u"a=b", false, false, u"a=b"},
      // An empty text is a constant too, but its public form is the formula text.
      {u"", false, false, u"=\"\""},
  };
  for (const TextCase& c : cases) {
    // Narrows the text one character at a time for the trace message, which works because the
    // cases are plain ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    auto stored = TConditionalFormatRuleDXF::FromPublicRule(
        *TConditionalContainsTextRule::Create(1, false, c.text), &book.Xls, book.Globals());
    ASSERT_TRUE(stored->Formula1);
    // The token count matters for constants only: they must parse to exactly one token, and that
    // includes the empty text.
    const bool isConstant = stored->Formula1->Get_Count() == 1 && !c.formula;
    EXPECT_EQ(isConstant, !c.formula);
    EXPECT_EQ(stored->RuleNeeds2010(), c.needs2010);
    EXPECT_EQ(stored->NeedsToBeSaved(true), c.needs2010);
    // The cast gives null if another kind of rule comes back, so the assertion below must precede
    // the use of Text.
    auto back = std::dynamic_pointer_cast<TConditionalContainsTextRule>(
        stored->ToPublicRule(&book.Xls, book.Globals()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Text, c.publicText);
  }
}

TEST(CfStoredRule, AKindOutsideTheTableIsAnInvalidRecord) {
  cftest::TCfBook book;
  auto rule = TConditionalTopNRule::Create(1, false, 1, false, false);
  // Starts from a valid rule and overwrites only its kind. The samples end at 17, so 18 is the
  // first value past them.
  rule->Set_Kind(static_cast<TConditionalFormatKind>(18));
  try {
    TConditionalFormatRuleDXF::FromPublicRule(*rule, &book.Xls, book.Globals());
    // Reached only if no exception was thrown. It also returns from the test, so the second half
    // runs only after the first has raised the expected error.
    FAIL() << "nothing raised";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 33);
  }
  // Built directly, since FromPublicRule refuses this kind and so cannot supply a stored rule for
  // testing the way back.
  TConditionalFormatRuleDXF stored(static_cast<TConditionalFormatKind>(18), u"", -1, 1, false);
  EXPECT_THROW(stored.ToPublicRule(&book.Xls, book.Globals()), ETabulonXlsAdapterException);
}

TEST(CfStoredRule, EqualFormatsShareADifferentialFormatRemappedInAnotherWorkbook) {
  cftest::TCfBook book;
  cftest::TCfBook other;
  // A format the other workbook gets first, so the copied one lands at another index.
  TConditionalFormatDefStandard first;
  first.ApplyFont.Color = true;
  first.Font.Color = TExcelColor::FromArgb(0x123456);
  // Takes index 0 in the other workbook, which forces the copied format to index 1 and makes a
  // real remapping visible.
  EXPECT_EQ(TConditionalFormatRuleDXF::GetFormatDXF(first, other.Globals()), 0);

  auto a = TConditionalFormatRuleDXF::FromPublicRule(*EveryKind()[1], &book.Xls, book.Globals());
  // The clone is a separate object with equal content, so sharing an index shows that formats are
  // matched by value, not by identity.
  auto b = TConditionalFormatRuleDXF::FromPublicRule(*EveryKind()[1]->Clone(), &book.Xls, book.Globals());
  EXPECT_GE(a->DxfId, 0);
  EXPECT_EQ(a->DxfId, b->DxfId);
  EXPECT_NE(a->DxfId,
            TConditionalFormatRuleDXF::FromPublicRule(*EveryKind()[0], &book.Xls, book.Globals())->DxfId);

  a->Id = u"{id}";
  TSheetInfo info(0, 0, 0, &book.Globals(), &other.Globals(), nullptr, nullptr, false);
  // Clone uses the two Globals in info to find the format in the source workbook and register it
  // in the target. It also moves the Id: the copy receives it and the source is left with an empty
  // one.
  auto copy = a->Clone(&info);
  EXPECT_EQ(copy->DxfId, 1);
  EXPECT_TRUE(other.Globals().Get_DXFs().Get_Item(1)->Equals(book.Globals().Get_DXFs().Get_Item(a->DxfId)));
  EXPECT_EQ(copy->Id, u"{id}");
  EXPECT_TRUE(a->Id.empty());
  const TConditionalFormatRulePtr back = copy->ToPublicRule(&other.Xls, other.Globals());
  EXPECT_TRUE(back->Equals(EveryKind()[1].get()));
}

TEST(CfStoredRule, WriterDecisions) {
  cftest::TCfBook book;
  const auto rules = EveryKind();
  // Makes a fresh stored rule on each call, so no check depends on what an earlier one did.
  auto stored = [&](std::size_t i) {
    return TConditionalFormatRuleDXF::FromPublicRule(*rules[i], &book.Xls, book.Globals());
  };
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const std::int32_t kind = static_cast<std::int32_t>(rules[i]->Get_Kind());
    // Kinds 2 to 7 and 17 are expected to need copying, the others not. The kind is read from the
    // rule because its number need not match the position in the list.
    EXPECT_EQ(stored(i)->NeedsToBeCopied(), (kind >= 2 && kind <= 7) || kind == 17) << kind;
  }
  // A data bar goes to both blocks unless its formulas name another sheet.
  EXPECT_TRUE(stored(3)->NeedsToBeSaved(false));
  EXPECT_TRUE(stored(3)->NeedsToBeSaved(true));
  auto external = TConditionalFormatRuleDXF::FromPublicRule(
      *TConditionalExpressionRule::Create(1, false, u"=Sheet2!A1>0"), &book.Xls, book.Globals());
  EXPECT_TRUE(external->FormulasHaveExternRefs);
  // The argument selects the block: true for the 2010 one, false for the ordinary one. A reference
  // to Sheet2 sends this rule to the 2010 block alone.
  EXPECT_TRUE(external->NeedsToBeSaved(true));
  EXPECT_FALSE(external->NeedsToBeSaved(false));
  EXPECT_TRUE(TConditionalFormatRuleDXF::IsIconSet2010(TCondFmtIconSet::Boxes5));
  EXPECT_FALSE(TConditionalFormatRuleDXF::IsIconSet2010(TCondFmtIconSet::Arrows5));
}

}  // namespace
