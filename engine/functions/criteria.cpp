/*
 * Turns a criteria value such as ">=5", "a*" or TRUE into an object that tests cells, and wraps a
 * criteria formula in one that is evaluated per record. The factory splits off the operator, then
 * picks the class by what the rest reads as: number, logical or text. The operator decides which
 * comparison is called, and the class decides how. Orderings are taken as criterion against cell,
 * so the sign is the reverse of the operator's wording. Stored texts go through parallel methods
 * that take the string directly, and those must agree with the general ones.
 */
#include "engine/functions/criteria.h"

#include <algorithm>
#include <cmath>

#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/wildcard_match.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/parsed_tokens.h"
#include "platform/rtl/float_format.h"

namespace tabulon {

namespace {

// Numbers in criteria read under the engine's current culture.
bool ReadsAsNumber(std::u16string_view text, double& number) {
  // An empty text is no number, so it is not mistaken for 0.
  if (text.empty()) return false;
  if (rtl::TryStrToFloat(text, number, rtl::FormatSettings())) return true;
  // A percent: ">3%" is greater than 0.03.
  if (text.size() < 2 || text.back() != u'%') return false;
  if (!rtl::TryStrToFloat(text.substr(0, text.size() - 1), number, rtl::FormatSettings())) return false;
  // "3%" loses its last character, reads as 3 and becomes 0.03; a lone "%" was turned away above.
  number /= 100;
  return true;
}

// Strips every character up to U+0020, tabs and control characters included. The result is a view
// into the caller's text and must not outlive it.
std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

// -1, 0 or 1 for a less than, equal to or greater than b, equal within 1e-12 relative (and never
// less than 1e-12 absolute).
std::int32_t CompareNumbers(double a, double b) {
  // The smaller magnitude sets the scale: for 5 and 5.0000000000001 the tolerance is 5e-12 and the
  // gap about 1e-13, so they count as equal. Near zero the floor of 1e-12 takes over.
  const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  if (std::fabs(a - b) <= tolerance) return 0;
  return a < b ? -1 : 1;
}

std::int32_t CompareTexts(const std::u16string& a, const std::u16string& b) {
  // Culture comparison can ignore control characters, so two single ones are ordered by code
  // instead.
  if (a.size() == 1 && b.size() == 1 && a[0] < 0x20 && b[0] < 0x20) return (a[0] > b[0]) - (a[0] < b[0]);
  const std::int32_t c = String_Compare(a, b, CurrentCultureIgnoreCase);
  // Reduced to -1, 0 or 1 because the operator switches test for exactly those values.
  return (c > 0) - (c < 0);
}

std::u16string TextOf(const TFormulaValue& value) {
  if (value.IsNumber()) return TBaseParsedToken::ToText(value.ToSingleValue());
  return value.IsEmpty() ? std::u16string() : value.ToString();
}

// An empty criteria value: only the number 0 is equal to it.
class TNullCriteria final : public TValueCriteria {
 public:
  TNullCriteria(TCriteriaOperator op, std::int32_t column) : TValueCriteria(op, column) {}
  // Nothing can be ordered against an empty value, so the four ordering operators fail.
  bool Compare(const TFormulaValue&, std::int32_t&) const override { return false; }
  bool CompareEqual(const TFormulaValue& value) const override {
    return value.IsNumber() && value.AsNumber() == 0;
  }
  bool CompareEqualText(const std::u16string&) const override { return false; }
};

class TDoubleCriteria final : public TValueCriteria {
 public:
  TDoubleCriteria(TCriteriaOperator op, std::int32_t column, double number)
      : TValueCriteria(op, column), number_(number) {}
  bool Compare(const TFormulaValue& value, std::int32_t& order) const override {
    if (!value.IsNumber()) return false;
    // The criterion is the left side: for ">5" and a cell of 7 this compares 5 with 7 and gives
    // -1, which the Greater case looks for.
    order = CompareNumbers(number_, value.AsNumber());
    return true;
  }
  // Text that reads as the number also matches, so "5" meets a criterion of 5. Equality here is
  // exact, without the tolerance used for ordering; blanks and errors are turned away before any
  // text is made.
  bool CompareEqual(const TFormulaValue& value) const override {
    if (value.IsNumber()) return value.AsNumber() == number_;
    if (value.IsEmpty() || value.IsError()) return false;
    double number = 0;
    return ReadsAsNumber(TextOf(value), number) && number == number_;
  }
  bool CompareEqualText(const std::u16string& text) const override {
    double number = 0;
    return ReadsAsNumber(text, number) && number == number_;
  }

 private:
  double number_;
};

class TBoolCriteria final : public TValueCriteria {
 public:
  TBoolCriteria(TCriteriaOperator op, std::int32_t column, bool value)
      : TValueCriteria(op, column), value_(value) {}
  bool Compare(const TFormulaValue& value, std::int32_t& order) const override {
    if (!value.IsBoolean()) return false;
    // FALSE is 0 and TRUE is 1, so the difference is already -1, 0 or 1.
    order = static_cast<std::int32_t>(value_) - static_cast<std::int32_t>(value.AsBoolean());
    return true;
  }
  bool CompareEqual(const TFormulaValue& value) const override {
    return value.IsBoolean() && value.AsBoolean() == value_;
  }
  bool CompareEqualText(const std::u16string&) const override { return false; }

 private:
  bool value_;
};

class TStringCriteria : public TValueCriteria {
 public:
  TStringCriteria(TCriteriaOperator op, std::int32_t column, std::u16string text)
      : TValueCriteria(op, column), text_(std::move(text)) {}
  // Ordering is between texts only, so a number or a blank meets neither "<m" nor ">m".
  bool Compare(const TFormulaValue& value, std::int32_t& order) const override {
    if (!value.IsString()) return false;
    order = CompareTexts(text_, value.AsString());
    return true;
  }
  bool CompareEqual(const TFormulaValue& value) const override {
    // Past this test, a blank cell becomes an empty text and so equals an empty criterion, as an
    // empty text does.
    if (ShownNonEmpty(value)) return false;
    return String_Compare(TextOf(value), text_, CurrentCultureIgnoreCase) == 0;
  }
  // Overrides a base version that refuses all texts, which makes text criteria the ones that can
  // order a stored text.
  bool CompareText(const std::u16string& text, std::int32_t& order) const override {
    order = CompareTexts(text_, text);
    return true;
  }
  bool CompareEqualText(const std::u16string& text) const override {
    return String_Compare(text, text_, CurrentCultureIgnoreCase) == 0;
  }

 protected:
  // An empty text matches only what shows as nothing; a number, logical or error never does, so
  // it need not be turned into text (a whole column of numbers against "").
  bool ShownNonEmpty(const TFormulaValue& value) const {
    return text_.empty() && (value.IsNumber() || value.IsBoolean() || value.IsError());
  }

  std::u16string text_;
};

// Whether a pattern holds a "*" or "?" that "~" does not make literal.
bool HasWildcards(std::u16string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'~' && i + 1 < pattern.size() && (pattern[i + 1] == u'*' || pattern[i + 1] == u'?'))
      ++i;
    else if (pattern[i] == u'*' || pattern[i] == u'?')
      return true;
  }
  return false;
}

class TStringWithWildcardsCriteria final : public TStringCriteria {
 public:
  TStringWithWildcardsCriteria(TCriteriaOperator op, std::int32_t column, std::u16string text)
      : TStringCriteria(op, column, std::move(text)), textOnly_(HasWildcards(text_)) {}
  bool CompareEqual(const TFormulaValue& value) const override {
    // A real pattern matches texts only: "*" passes neither blank cells nor numbers.
    if (textOnly_) return value.IsString() && CompareEqualText(value.AsString());
    if (ShownNonEmpty(value)) return false;
    // Even without wildcards the pattern goes through the matcher, so an escaped "~*" can be taken
    // as a literal "*".
    return TWildcardMatch::Matches(text_, TextOf(value), CurrentCultureIgnoreCase, false);
  }
  // The exact negation of equality: the inherited version would compare the pattern as literal
  // text. So "<>a*" passes numbers and blanks as well.
  bool CompareNotEqual(const TFormulaValue& value) const override { return !CompareEqual(value); }
  bool CompareEqualText(const std::u16string& text) const override {
    return TWildcardMatch::Matches(text_, text, CurrentCultureIgnoreCase, false);
  }
  bool CompareNotEqualText(const std::u16string& text) const override { return !CompareEqualText(text); }

 private:
  bool textOnly_;
};

// The criterion "=" alone: blank cells only, not even an empty text.
class TBlankCriteria final : public TValueCriteria {
 public:
  explicit TBlankCriteria(std::int32_t column) : TValueCriteria(TCriteriaOperator::Equal, column) {}
  bool Compare(const TFormulaValue&, std::int32_t&) const override { return false; }
  bool CompareEqual(const TFormulaValue& value) const override { return value.IsEmpty(); }
  bool CompareEqualText(const std::u16string&) const override { return false; }
};

bool IsTokenText(std::u16string_view text, std::u16string_view token) {
  return String_Compare(text, token, CurrentCultureIgnoreCase) == 0;
}

}  // namespace

// Removes the operator from text in place and leaves the operand: ">=5" gives GreaterOrEqual and
// "5". Text without an operator is untouched and means Equal.
TCriteriaOperator CalcCriteria(std::u16string& text) {
  if (text.empty()) return TCriteriaOperator::Equal;
  const auto take = [&](std::size_t n, TCriteriaOperator op) {
    text.erase(0, n);
    return op;
  };
  const char16_t second = text.size() > 1 ? text[1] : u'\0';
  switch (text[0]) {
    case u'=':
      return take(1, TCriteriaOperator::Equal);
    case u'<':
      // The two-character operators must be tried first, or "<>5" would be read as Less with the
      // operand ">5".
      if (second == u'>') return take(2, TCriteriaOperator::NotEqual);
      if (second == u'=') return take(2, TCriteriaOperator::LessOrEqual);
      return take(1, TCriteriaOperator::Less);
    case u'>':
      if (second == u'=') return take(2, TCriteriaOperator::GreaterOrEqual);
      return take(1, TCriteriaOperator::Greater);
    default:
      return TCriteriaOperator::Equal;
  }
}

std::unique_ptr<TValueCriteria> TValueCriteria::Create(const TFormulaValue& value0, std::int32_t column,
                                                       bool wildcards) {
  TCriteriaOperator op = TCriteriaOperator::Equal;
  TFormulaValue value = value0;
  if (value0.IsString()) {
    // Caught before the operator is removed, because afterwards "=" would look the same as an
    // empty text.
    if (value0.AsString() == u"=") return std::make_unique<TBlankCriteria>(column);
    std::u16string text = value0.AsString();
    op = CalcCriteria(text);
    // A bare "<=" or ">=" has nothing to be equal to: not even an empty text meets it, while the
    // texts that are more than nothing still meet ">=".
    if (text.empty() && op == TCriteriaOperator::LessOrEqual) op = TCriteriaOperator::Less;
    if (text.empty() && op == TCriteriaOperator::GreaterOrEqual) op = TCriteriaOperator::Greater;
    value = TFormulaValue(std::move(text));
  }
  if (value.IsEmpty()) return std::make_unique<TNullCriteria>(op, column);
  if (value.IsNumber()) return std::make_unique<TDoubleCriteria>(op, column, value.AsNumber());
  const std::u16string text = TextOf(value);
  double number = 0;
  // Numbers are tried before logicals and texts. Blanks are trimmed for this reading alone: " 5 "
  // becomes the number 5, while a text criterion keeps its blanks.
  if (ReadsAsNumber(TrimBlanks(text), number)) return std::make_unique<TDoubleCriteria>(op, column, number);
  if (value.IsBoolean()) return std::make_unique<TBoolCriteria>(op, column, value.AsBoolean());
  if (IsTokenText(text, u"TRUE")) return std::make_unique<TBoolCriteria>(op, column, true);
  if (IsTokenText(text, u"FALSE")) return std::make_unique<TBoolCriteria>(op, column, false);
  if (wildcards) return std::make_unique<TStringWithWildcardsCriteria>(op, column, text);
  return std::make_unique<TStringCriteria>(op, column, text);
}

bool TValueCriteria::CompareNotEqual(const TFormulaValue& value) const {
  std::int32_t order = 0;
  // A value that cannot be compared with the criterion counts as different, so "<>5" passes a text
  // cell.
  return !Compare(value, order) || order != 0;
}

// The default for criteria that are not text: a stored text fails ">5", and through
// CompareNotEqualText it passes "<>5".
bool TValueCriteria::CompareText(const std::u16string&, std::int32_t&) const { return false; }

bool TValueCriteria::CompareNotEqualText(const std::u16string& text) const {
  std::int32_t order = 0;
  return !CompareText(text, order) || order != 0;
}

// A stored text is tested on its own string, without building a formula value from it. This switch
// and the one in MeetsCriteria must stay in step, or a text would pass in one and fail in the
// other.
bool TValueCriteria::MeetsStoredCell(const TCellValue& cell) const {
  if (cell.Kind != TCellValueKind::StringValue) {
    const TFormulaValue value = cell.ToFormulaValue();
    // A date is unwrapped to its plain value so that number criteria can compare it.
    return MeetsCriteria(value.IsDateTime() ? TFormulaValue(value.AsDateTime()) : value);
  }
  const std::u16string& text = cell.Text.Value();
  std::int32_t order = 0;
  switch (operator_) {
    case TCriteriaOperator::Equal:
      return CompareEqualText(text);
    case TCriteriaOperator::NotEqual:
      return CompareNotEqualText(text);
    case TCriteriaOperator::Greater:
      return CompareText(text, order) && order == -1;
    case TCriteriaOperator::GreaterOrEqual:
      return CompareText(text, order) && order <= 0;
    case TCriteriaOperator::Less:
      return CompareText(text, order) && order == 1;
    case TCriteriaOperator::LessOrEqual:
      return CompareText(text, order) && order >= 0;
  }
  return false;
}

bool TValueCriteria::MeetsCriteria(const TFormulaValue& value) const {
  std::int32_t order = 0;
  switch (operator_) {
    case TCriteriaOperator::Equal:
      return CompareEqual(value);
    case TCriteriaOperator::NotEqual:
      return CompareNotEqual(value);
    case TCriteriaOperator::Greater:
      // Compare must succeed before order is looked at, since on failure it stays 0 and would pass
      // for equal. An order of -1 means the criterion is less than the value, so the value is
      // greater.
      return Compare(value, order) && order == -1;
    case TCriteriaOperator::GreaterOrEqual:
      return Compare(value, order) && order <= 0;
    case TCriteriaOperator::Less:
      return Compare(value, order) && order == 1;
    case TCriteriaOperator::LessOrEqual:
      return Compare(value, order) && order >= 0;
  }
  return false;
}

TFormulaValue CriteriaCellValue(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                                TCalcState& state, TCalcStack stack) {
  // The call needs somewhere to put the cell's format index; it is not used here.
  std::int32_t xf = 0;
  const TFormulaValue value = xls.GetCellValueAndRecalc(sheet, row, col, xf, &state, stack).ToFormulaValue();
  if (value.IsDateTime()) return value.AsDateTime();
  return value;
}

bool TValueCriteria::Evaluate(TExcelFile& xls, TCalcState& state, std::int32_t row, std::int32_t sheet,
                              TCalcStack stack) {
  std::int32_t xf = 0;
  return MeetsStoredCell(xls.GetCellValueAndRecalc(sheet, row, column_, xf, &state, stack));
}

// Takes over the token list and keeps one context for all records, with the first record on the
// row right below headerRow.
TFormulaCriteria::TFormulaCriteria(std::unique_ptr<TParsedTokenList> tokens, TExcelFile* xls,
                                   std::int32_t sheet, std::int32_t row, std::int32_t col,
                                   std::int32_t headerRow)
    : tokens_(std::move(tokens)),
      context_(std::make_unique<TWorkbookInfo>(xls, sheet, row - 1, col - 1, 0, 0, false)),
      firstRecordRow_(headerRow + 1) {}

// Defined here, where the owned types are complete, as unique_ptr needs to delete them.
TFormulaCriteria::~TFormulaCriteria() = default;

std::unique_ptr<TFormulaCriteria> TFormulaCriteria::Create(std::unique_ptr<TParsedTokenList> tokens,
                                                           TExcelFile* xls, std::int32_t sheet,
                                                           std::int32_t row, std::int32_t col,
                                                           std::int32_t headerRow) {
  return std::make_unique<TFormulaCriteria>(std::move(tokens), xls, sheet, row, col, headerRow);
}

// The workbook and sheet come from the stored context, not from the arguments. That context
// changes with each call, so one object can test only one record at a time.
bool TFormulaCriteria::Evaluate(TExcelFile&, TCalcState& state, std::int32_t row, std::int32_t,
                                TCalcStack stack) {
  // Relative references move down one row per record; absolute ones stay.
  context_->RowOffset = row - firstRecordRow_;
  // With headerRow 4 the first record is row 5 and has offset 0; row 7 has offset 2, so a relative
  // reference to row 5 reads row 7.
  const TFormulaValue result = tokens_->EvaluateAll(*context_, state, stack);
  bool passes = false;
  // A result that does not read as a logical fails the record.
  return TBaseParsedToken::ExtToBool(result, passes) && passes;
}

}  // namespace tabulon
