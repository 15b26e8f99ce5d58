// The formula each newer rule kind is written as in a classic CF record, so that a reader that
// knows only value and formula rules still formats the same cells. The formulas are built as text
// for cell A1 and parsed, which gives the spaces and IF attributes the formula writer expects.
#include <span>
#include <string>

#include "engine/condfmt/cf_records.h"
#include "engine/core/cell_address.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {
namespace {

std::u16string AbsoluteRange(const TXlsCellRange& r) {
  const auto cell = [](std::int32_t row, std::int32_t col) {
    std::u16string text(1, u'$');
    text += TCellAddress::EncodeColumn(col + 1);
    text += u'$';
    text += IntToString(row + 1);
    return text;
  };
  return cell(r.Top, r.Left) + u":" + cell(r.Bottom, r.Right);
}

// The block's areas as a list of arguments: "$A$1:$A$5,$C$1:$C$5".
std::u16string AbsoluteRanges(std::span<const TXlsCellRange> ranges) {
  std::u16string text;
  for (const TXlsCellRange& r : ranges) {
    if (!text.empty()) text += u',';
    text += AbsoluteRange(r);
  }
  return text;
}

// The rule's text operand as formula text for A1, without "=".
std::u16string OperandText(const TConditionalFormatRuleDXF& rule, TExcelFile* xls) {
  if (rule.Formula1 == nullptr) return u"\"\"";
  std::u16string text = TFormulaConvertInternalToText::AsString(*rule.Formula1, 0, 0, xls);
  if (!text.empty() && text[0] == u'=') text.erase(0, 1);
  return text;
}

std::u16string TimePeriodText(TTimePeriod period) {
  switch (period) {
    case TTimePeriod::Today:
      return u"FLOOR(A1,1)=TODAY()";
    case TTimePeriod::Yesterday:
      return u"FLOOR(A1,1)=TODAY()-1";
    case TTimePeriod::Tomorrow:
      return u"FLOOR(A1,1)=TODAY()+1";
    case TTimePeriod::Last7Days:
      return u"AND(TODAY()-FLOOR(A1,1)<=6,FLOOR(A1,1)<=TODAY())";
    case TTimePeriod::ThisMonth:
      return u"AND(MONTH(A1)=MONTH(TODAY()),YEAR(A1)=YEAR(TODAY()))";
    case TTimePeriod::LastMonth:
      return u"OR(AND(MONTH(A1)=MONTH(TODAY())-1,YEAR(A1)=YEAR(TODAY())),AND(MONTH(A1)=12,MONTH(TODAY())=1,"
             u"YEAR(A1)=YEAR(TODAY())-1))";
    case TTimePeriod::NextMonth:
      return u"OR(AND(MONTH(A1)=MONTH(TODAY())+1,YEAR(A1)=YEAR(TODAY())),AND(MONTH(A1)=1,MONTH(TODAY())=12,"
             u"YEAR(A1)=YEAR(TODAY())+1))";
    case TTimePeriod::ThisWeek:
      return u"AND(TODAY()-ROUNDDOWN(A1,0)<=WEEKDAY(TODAY())-1,ROUNDDOWN(A1,0)-TODAY()<=7-WEEKDAY(TODAY()))";
    case TTimePeriod::LastWeek:
      return u"AND(TODAY()-ROUNDDOWN(A1,0)>=(WEEKDAY(TODAY())),TODAY()-ROUNDDOWN(A1,0)<(WEEKDAY(TODAY())+7))";
    case TTimePeriod::NextWeek:
      return u"AND(ROUNDDOWN(A1,0)-TODAY()>(7-WEEKDAY(TODAY())),ROUNDDOWN(A1,0)-TODAY()<(15-WEEKDAY(TODAY()))"
             u")";
  }
  return u"";
}

// Rules over the whole range name every area of a block of several: functions that take a list
// take it as arguments, COUNTIF counts area by area, and the average that leaves out errors and
// blanks takes each area's values. LARGE and SMALL would need the areas' union, which no
// conditional-format formula may hold: a top rule over several areas has no formula.
std::u16string StandardFormulaText(const TConditionalFormatRuleDXF& rule, TExcelFile* xls,
                                   std::span<const TXlsCellRange> ranges) {
  const std::u16string r = AbsoluteRanges(ranges);
  const bool several = ranges.size() > 1;
  const std::u16string n = IntToString(rule.Rank);
  switch (rule.RuleType) {
    case TConditionalFormatKind::TopN: {
      if (several) return u"";
      const std::u16string pick = rule.Bottom ? u"SMALL" : u"LARGE";
      const std::u16string cmp = rule.Bottom ? u">=" : u"<=";
      if (!rule.Percent) return pick + u"((" + r + u"), MIN(" + n + u",COUNT(" + r + u")))" + cmp + u"A1";
      const std::u16string count = u"INT(COUNT(" + r + u")*" + n + u"%)";
      return u"IF(" + count + u">0," + pick + u"(" + r + u"," + count + u"), " +
             (rule.Bottom ? u"MIN" : u"MAX") + u"(" + r + u"))" + cmp + u"A1";
    }
    case TConditionalFormatKind::UniqueValues:
    case TConditionalFormatKind::DuplicateValues: {
      std::u16string count;
      for (const TXlsCellRange& area : ranges)
        count += (count.empty() ? u"COUNTIF(" : u"+COUNTIF(") + AbsoluteRange(area) + u", A1)";
      return u"AND(" + count + (rule.RuleType == TConditionalFormatKind::UniqueValues ? u"=1" : u">1") +
             u",NOT(ISBLANK(A1)))";
    }
    case TConditionalFormatKind::ContainsText:
      return u"NOT(ISERROR(SEARCH(" + OperandText(rule, xls) + u",A1)))";
    case TConditionalFormatKind::NotContainsText:
      return u"ISERROR(SEARCH(" + OperandText(rule, xls) + u",A1))";
    case TConditionalFormatKind::BeginsWith:
    case TConditionalFormatKind::EndsWith: {
      const std::u16string t = OperandText(rule, xls);
      return (rule.RuleType == TConditionalFormatKind::BeginsWith ? u"LEFT" : u"RIGHT") +
             std::u16string(u"(A1,LEN(") + t + u"))=" + t;
    }
    case TConditionalFormatKind::ContainsBlanks:
      return u"LEN(TRIM(A1))=0";
    case TConditionalFormatKind::NotContainsBlanks:
      return u"LEN(TRIM(A1))>0";
    case TConditionalFormatKind::ContainsErrors:
      return u"ISERROR(A1)";
    case TConditionalFormatKind::NotContainsErrors:
      return u"NOT(ISERROR(A1))";
    case TConditionalFormatKind::TimePeriod:
      return TimePeriodText(rule.TimePeriod);
    case TConditionalFormatKind::AboveAverage: {
      if (rule.StdDevCount != 0) {
        const std::u16string sd = IntToString(rule.StdDevCount);
        return u"(A1-AVERAGE(" + r + u"))" +
               (rule.BelowAverage ? u"<=STDEVP(" + r + u")*(-" + sd + u")"
                                  : u">=STDEVP(" + r + u")*(" + sd + u")");
      }
      std::u16string cmp = rule.BelowAverage ? u"<" : u">";
      if (rule.EqualAverage) cmp += u"=";
      std::u16string values;
      for (const TXlsCellRange& area : ranges) {
        const std::u16string a = AbsoluteRange(area);
        if (!values.empty()) values += u',';
        values += u"IF(ISERROR(" + a + u"), \"\",IF(ISBLANK(" + a + u"), \"\", " + a + u"))";
      }
      return u"A1" + cmp + u"AVERAGE(" + values + u")";
    }
    default:
      return u"";
  }
}

}  // namespace

const TParsedTokenList* TCFRecord::GetStandardFormula(const TConditionalFormatRuleDXF& rule, TExcelFile* xls,
                                                      std::span<const TXlsCellRange> ranges,
                                                      std::unique_ptr<TParsedTokenList>& owned) {
  owned.reset();
  if (rule.RuleType == TConditionalFormatKind::Expression) return rule.Formula1.get();
  if (ranges.empty()) return nullptr;
  const std::u16string text = StandardFormulaText(rule, xls, ranges);
  if (text.empty()) return nullptr;
  bool external = false;
  owned = TConditionalFormatRuleDXF::GetFormulaTokens(u"=" + text, xls, 0, 0, false, external);
  return owned.get();
}

}  // namespace tabulon
