// Checking cell values against data validations, on a workbook whose cells and formulas the
// formula engine evaluates.
#include <gtest/gtest.h>

#include "engine/core/cell_address.h"
#include "engine/core/model_bases.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/functions/worksheet_functions.h"
#include "engine/model/data_validation.h"
#include "engine/model/workbook_globals.h"
#include "tests/engine/formula/formula_workbook.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using namespace std::string_literals;

namespace {

// Formula texts evaluated in a cell, and the ranges a formula refers to.
class TDvWorkbook : public tabulon::testing::TFormulaWorkbook {
 public:
  // Row and column arrive one-based and are lowered by one for the parser and the context, so cell
  // B6 comes in as 6, 2 and is evaluated at 5, 1. Every call parses the text again and starts with
  // a fresh calculation state and stack.
  TCellValue RecalcRelativeFormula(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                   const std::u16string& formula) override {
    auto tokens = ParseFormulaText(this, sheet, formula, true, row - 1, col - 1);
    TWorkbookInfo context(this, sheet, row - 1, col - 1, 0, 0, false);
    auto state = TCalcState::Create();
    return TCellValue::FromFormulaValue(tokens->EvaluateAll(context, *state, TCalcStack::Create()));
  }
  // Evaluates the formula as a reference rather than a value. A result that is neither a range nor
  // an address gives an empty vector, which is how a caller can tell a list typed as text from one
  // held in cells.
  std::vector<TCellAddressRange> RecalcRange(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                             const std::u16string& formula) override {
    auto tokens = ParseFormulaText(this, sheet, formula, true, row - 1, col - 1);
    TWorkbookInfo context(this, sheet, row - 1, col - 1, 0, 0, false);
    auto state = TCalcState::Create();
    const TSingleFormulaValue v =
        tokens->EvaluateAllRef(context, *state, TCalcStack::Create()).ToSingleValue();
    std::vector<TCellAddressRange> result;
    if (!v.IsCellRange() && !v.IsCellAddress()) return result;
    const TAddressArray& a = v.IsCellRange() ? v.AsCellRange() : v.AsCellAddress();
    // Addresses come in pairs of corners, so the step is two. A lone address has no partner: with
    // size 1 the second half of the condition lets i = 0 through, and i = 2 then fails both
    // halves.
    for (std::size_t i = 0; i + 1 < a.size() || (a.size() == 1 && i == 0); i += 2) {
      const TAddress& tl = a[i];
      // A lone address serves as both corners, which makes a range of one cell.
      const TAddress& br = i + 1 < a.size() ? a[i + 1] : a[i];
      result.push_back(TCellAddressRange::Create(
          TCellAddress::Create(GetSheetName(tl.Sheet), tl.Row, tl.Col, false, false),
          TCellAddress::Create(GetSheetName(br.Sheet), br.Row, br.Col, false, false)));
    }
    return result;
  }
};

// Packs a description and turns it into a validation that the caller owns. With list set, the
// first formula holds the items themselves as text; without it, a list rule's formula points at
// cells.
std::unique_ptr<TDataValidation> Rule(TDvWorkbook& xls, TDataValidationDataType type,
                                      TDataValidationConditionType cond, std::u16string first,
                                      std::u16string second, bool ignoreEmpty, bool list = false) {
  TDataValidationInfo info;
  info.ValidationType = type;
  info.Condition = cond;
  info.FirstFormula = std::move(first);
  info.SecondFormula = std::move(second);
  info.IgnoreEmptyCells = ignoreEmpty;
  info.ListFlag = list;
  return TDataValidation::CreateFromData(info, &xls, false, 0, 0, false);
}

// Sheet references stay as they are: the copies below go to a sheet of the same position.
class TKeepReferences : public IFormulaAdjuster {
 public:
  // The edit hooks do nothing, so formulas keep their references; CopyTokens is the one that does
  // work here.
  void ArrangeInsertAndCopyRange(TParsedTokenList&, const TXlsCellRange&, std::int32_t, std::int32_t,
                                 std::int32_t, std::int32_t, std::int32_t, std::int32_t, const TSheetInfo*,
                                 bool, TFormulaBounds*) override {}
  void ArrangeMoveRange(TParsedTokenList&, const TXlsCellRange&, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t, const TSheetInfo*, TFormulaBounds*) override {}
  void ArrangeInsertSheets(TParsedTokenList&, const TSheetInfo*) override {}
  // Into another workbook the tokens come from that workbook's cache, as the formula layer's do.
  std::unique_ptr<TParsedTokenList> CopyTokens(const TParsedTokenList& tokens,
                                               const TSheetInfo* info) override {
    // The target's globals are used when the copy goes to a different workbook and they really are
    // a TWorkbookGlobals. In any other case dest is null and the plain clone below is made.
    auto* dest = info != nullptr && info->DiffWorkbook() ? dynamic_cast<TWorkbookGlobals*>(info->DestGlobals)
                                                         : nullptr;
    // Cloning into the target's cache lets the copy outlive the source workbook, which the last
    // test of this file depends on.
    return dest != nullptr ? tokens.Clone(true, &dest->Get_FunctionCache()) : tokens.Clone(false, nullptr);
  }
  void UpdateDeletedRanges(TParsedTokenList&, TDeletedRanges&) override {}
};

using Type = TDataValidationDataType;
using Cond = TDataValidationConditionType;

}  // namespace

// Runs one rule against one cell per case, so a failure names the kind of rule that broke.
TEST(DataValidationChecks, OneCellAgainstEachKindOfRule) {
  TDvWorkbook xls;
  // Sheet 1 (index 0): B1 empty, B2 text, B3 TRUE, B4 2.5, B5 3, B6 5, B7 1234, B8 Yes, B9 yes,
  // B10 Ye; the list cells D1 Yes and D2 No.
  xls.Set(1, 2, 2, TCellValue(u"text"));
  xls.Set(1, 3, 2, TCellValue(true));
  xls.Set(1, 4, 2, TCellValue(2.5));
  xls.Set(1, 5, 2, TCellValue(3));
  xls.Set(1, 6, 2, TCellValue(5));
  xls.Set(1, 7, 2, TCellValue(1234));
  xls.Set(1, 8, 2, TCellValue(u"Yes"));
  xls.Set(1, 9, 2, TCellValue(u"yes"));
  xls.Set(1, 10, 2, TCellValue(u"Ye"));
  xls.Set(1, 1, 4, TCellValue(u"Yes"));
  xls.Set(1, 2, 4, TCellValue(u"No"));
  // Set takes one-based positions but the check takes zero-based ones, so B6, set as row 6 and
  // column 2, is checked as row 5 and column 1.
  const int b1 = 0, b2 = 1, b3 = 2, b4 = 3, b5 = 4, b6 = 5, b7 = 6, b8 = 7, b9 = 8, b10 = 9;
  struct Case {
    const char* name;
    std::unique_ptr<TDataValidation> rule;
    int row;
    bool passes;
  };
  // List items are divided by a NUL character, hence the s suffix on those literals: without it
  // the text would end at the NUL and lose "No". With bounds 10 and 1, the value 5 fails both
  // comparisons, so "between" refuses it and "not between" accepts it. An empty cell counts as 0,
  // below the lower bound of 1, unless empty cells are ignored.
  Case cases[] = {
      {"empty taken as 0", Rule(xls, Type::WholeNumber, Cond::Between, u"=1", u"=10", false), b1, false},
      {"empty ignored", Rule(xls, Type::WholeNumber, Cond::Between, u"=1", u"=10", true), b1, true},
      {"text under decimal", Rule(xls, Type::Decimal, Cond::GreaterThan, u"=0", u"", false), b2, false},
      {"TRUE is 1", Rule(xls, Type::Decimal, Cond::EqualTo, u"=1", u"", false), b3, true},
      {"2.5 is no whole number", Rule(xls, Type::WholeNumber, Cond::Between, u"=-100", u"=100", false), b4,
       false},
      {"3 between 1 and 10", Rule(xls, Type::WholeNumber, Cond::Between, u"=1", u"=10", false), b5, true},
      {"bounds reversed refuse", Rule(xls, Type::Decimal, Cond::Between, u"=10", u"=1", false), b6, false},
      {"bounds reversed, not between accepts",
       Rule(xls, Type::Decimal, Cond::NotBetween, u"=10", u"=1", false), b6, true},
      {"1234 is four characters", Rule(xls, Type::TextLength, Cond::LessThanOrEqualTo, u"=3", u"", false), b7,
       false},
      {"explicit list Yes", Rule(xls, Type::List, Cond::Between, u"=\"Yes\u0000No\""s, u"", false, true), b8,
       true},
      {"explicit list is case-sensitive",
       Rule(xls, Type::List, Cond::Between, u"=\"Yes\u0000No\""s, u"", false, true), b9, false},
      {"explicit list needs whole items",
       Rule(xls, Type::List, Cond::Between, u"=\"Yes\u0000No\""s, u"", false, true), b10, false},
      {"cell list ignores case", Rule(xls, Type::List, Cond::Between, u"=$D$1:$D$2", u"", false), b9, true},
      {"cell list refuses others", Rule(xls, Type::List, Cond::Between, u"=$D$1:$D$2", u"", false), b10,
       false},
      {"empty list text refuses", Rule(xls, Type::List, Cond::Between, u"=\"\"", u"", false, true), b8,
       false},
      {"empty list text, empty cell ignored", Rule(xls, Type::List, Cond::Between, u"=\"\"", u"", true, true),
       b1, true},
      {"custom true", Rule(xls, Type::Custom, Cond::Between, u"=$B$6>4", u"", false), b6, true},
      {"custom false", Rule(xls, Type::Custom, Cond::Between, u"=$B$6>5", u"", false), b6, false},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.rule->CheckOneDataValidation(xls, 0, c.row, 1, nullptr), c.passes) << c.name;
  }
}

// A1 to A10 hold 101 to 110, so the first rule, less than 10, fails in each of the ten cells.
TEST(DataValidationChecks, WholeValidationsCollectFailingCells) {
  TDvWorkbook xls;
  for (int r = 1; r <= 10; ++r) xls.Set(1, r, 1, TCellValue(100 + r));
  TDataValidationList list;
  list.Add(Rule(xls, Type::WholeNumber, Cond::LessThan, u"=10", u"", false));
  list.Item(0).AddRange(TXlsCellRange::Create(0, 0, 9, 0));
  std::vector<TCellAddress> errors;
  // The last argument caps the number of errors collected, so the check stops at three of the ten.
  list.CheckDataValidation(xls, 0, 0, errors, 3);
  EXPECT_EQ(errors.size(), 3u);
  errors.clear();
  // A cap of 0 means no limit.
  list.CheckDataValidation(xls, 0, 0, errors, 0);
  ASSERT_EQ(errors.size(), 10u);
  // Errors name the sheet and use one-based positions, in row order: the fifth failure is A5,
  // which is row 5 and column 1.
  EXPECT_EQ(errors[4].Sheet, u"Sheet1");
  EXPECT_EQ(errors[4].Row, 5);
  EXPECT_EQ(errors[4].Col, 1);

  // The first validation holding a cell decides alone.
  list.Add(Rule(xls, Type::WholeNumber, Cond::GreaterThan, u"=10", u"", false));
  list.Item(1).AddRange(TXlsCellRange::Create(0, 0, 0, 0));
  // The result is the index of the validation that fails, or -1. A1 holds 101, which fails the
  // first rule and would pass the second, so 0 shows that the second was not asked.
  EXPECT_EQ(list.CheckDataValidation(0, 0, 0, xls), 0);
  list.Item(0).Condition = 4;  // greater than 10: passes
  EXPECT_EQ(list.CheckDataValidation(0, 0, 0, xls), -1);
  // A cell that no validation covers also gives -1, the same as a cell that passes.
  EXPECT_EQ(list.CheckDataValidation(0, 50, 50, xls), -1);
}

TEST(DataValidationChecks, ACopyInAnotherWorkbookOwnsItsTokensThere) {
  // Done before the rule with AND, LEN and SUM is parsed.
  InstallWorksheetFunctions();
  const morvane::testing::TFormulaAdjusterScope keepReferences(std::make_unique<TKeepReferences>());
  TWorkbookGlobals sourceGlobals(nullptr);
  // Declared before the copy so that it is destroyed after it: the copied tokens are held by this
  // workbook's cache.
  TWorkbookGlobals destGlobals(nullptr);
  const TFunctionCache& destCache = destGlobals.Get_FunctionCache();
  const std::int32_t functionsBefore = destCache.FunctionCount();
  TDataValidationList copy;
  {
    // Functions, a space and an array constant: tokens the source workbook's cache holds.
    TDvWorkbook source;
    TDataValidationList list;
    // SUM({1,2}) is 3, so the second condition holds whatever the cells contain and the result
    // depends on the length of B1 alone.
    list.Add(Rule(source, Type::Custom, Cond::Between, u"=AND(LEN($B$1)>2, SUM({1,2})=3)", u"", false));
    list.Item(0).AddRange(TXlsCellRange::Create(0, 1, 4, 1));

    // Without the other workbook's cache the copy is refused before anything is copied.
    TSheetInfo noTarget(0, 0, 0, &sourceGlobals, nullptr, nullptr, nullptr, false);
    TDataValidationList refused;
    EXPECT_THROW(refused.CopyFrom(&list, &noTarget), ETabulonException);
    // The refusal must leave the list empty, not with a validation half copied.
    EXPECT_EQ(refused.Count(), 0);

    TSheetInfo toOther(0, 0, 0, &sourceGlobals, &destGlobals, nullptr, nullptr, false);
    copy.CopyFrom(&list, &toOther);
  }
  // The source workbook is gone; its copy still checks cells (ASan sees any token left behind).
  EXPECT_GT(destCache.FunctionCount(), functionsBefore);
  // The one array token is the constant {1,2}, now held by the target's cache.
  EXPECT_EQ(destCache.ArrayTokenCount(), 1);
  TDvWorkbook dest;
  // Four characters are more than 2, so the rule passes; the two characters set next are not, so
  // it fails.
  dest.Set(1, 1, 2, TCellValue(u"abcd"));
  EXPECT_TRUE(copy.Item(0).CheckOneDataValidation(dest, 0, 0, 1, nullptr));
  dest.Set(1, 1, 2, TCellValue(u"ab"));
  EXPECT_FALSE(copy.Item(0).CheckOneDataValidation(dest, 0, 0, 1, nullptr));
  // The ranges come along too: rows 0 to 4 of column 1, zero-based, are reported here as one-based
  // B1:B5.
  EXPECT_EQ(copy.GetDataValidationRange(0, true),
            (std::vector<TXlsCellRange>{TXlsCellRange::Create(1, 2, 5, 2)}));
}
