// Whether a stored rule holds for a cell, and the partial format a holding rule lays over it.
// Nothing here raises: every failure makes the rule false.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <typeinfo>

#include "engine/condfmt/cf_rule.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/value_conversions.h"
#include "engine/core/wildcard_match.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_errors.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/operator_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/functions/function_helpers.h"
#include "engine/functions/math_functions.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/dxf_records.h"
#include "platform/rtl/date_time.h"

namespace tabulon {

namespace {

// The plain search in ContainsLiteral and the wildcard searches share this one mode. Because they
// ignore case alike, a pattern without wildcards can take the cheaper path and still get the same
// answer.
constexpr std::int32_t kOrdinalIgnoreCase = TStringComparison::OrdinalIgnoreCase;

std::u16string TextOf(const TCellValue& v) { return TbnConvert::ToString(v); }

std::u16string Upper(const std::u16string& s) { return String_ToUpperInvariant(s); }

// The run's evaluation state while nothing else holds it, else one of its own.
class TStateLease {
 public:
  // TakeState answers null while an outer evaluation holds the run's state, which happens when a
  // rule formula being evaluated leads to another cell read through the same run. The lease then
  // builds a state of its own, so the inner work does not disturb the outer one.
  explicit TStateLease(TCfRun& run) : run_(run), state_(run.TakeState()) {
    if (state_ == nullptr) state_ = &own_.emplace();
  }
  ~TStateLease() {
    // A state held in own_ dies with the lease. One borrowed from the run goes back together with
    // the untouched mark, which tells the run whether the next TakeState has to reset it.
    if (!own_) run_.GiveBackState(untouched_);
  }
  // Nothing evaluated a formula with the state: the next use need not set it back.
  void Untouched() { untouched_ = true; }
  // A copy would give the same borrowed state back twice, so the lease cannot be copied.
  TStateLease(const TStateLease&) = delete;
  TStateLease& operator=(const TStateLease&) = delete;
  TCalcState& Get() { return *state_; }

 private:
  TCfRun& run_;
  TCalcState* state_;
  std::optional<TCalcState> own_;
  bool untouched_ = false;
};

// A rule formula starts from a state as new, as every top-level evaluation does.
TFormulaValue EvaluateRuleFormula(TParsedTokenList& tokens, TWorkbookInfo& info, TCfRun& run) {
  // Failures become error values instead of leaving the function: a floating-point failure reads
  // as #NUM!, anything else as #N/A. ToBool and Compare both answer false for an error value, so
  // the rule simply does not hold.
  try {
    TStateLease state(run);
    return tokens.EvaluateAll(info, TErr2Aggregate::Instance(), state.Get(), TCalcStack::Create());
  } catch (const ETabulonException&) {
    return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
  } catch (const EFloatMathError&) {
    return TFormulaValue(TTbnFormulaErrorValue::ErrNum);
  } catch (...) {
    return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
  }
}

// The constant a formula is, when it is one token and nothing else.
const TDataToken* LoneLiteral(const TParsedTokenList* formula) {
  // The count is tested before the token is fetched, so an absent or empty formula answers null.
  // So does a formula with a second token, such as a sign or parentheses around the constant.
  if (formula == nullptr || formula->Get_Count() != 1) return nullptr;
  const TBaseParsedToken* token = formula->GetToken(0);
  if (token == nullptr) return nullptr;
  // Asked for every cell: a literal class found by its id and exact type costs a compare, where
  // the general cast walks the class tree; anything else takes the cast.
  const std::type_info& type = typeid(*token);
  const std::type_info* literal = nullptr;
  switch (token->GetId()) {
    case 0x1F:
      literal = &typeid(TNumDataToken);
      break;
    case 0x1E:
      literal = &typeid(TIntDataToken);
      break;
    case 0x17:
      literal = &typeid(TStrDataToken);
      break;
    case 0x1D:
      literal = &typeid(TBoolDataToken);
      break;
    case 0x1C:
      literal = &typeid(TErrDataToken);
      break;
    default:
      break;
  }
  // An exact type match makes the static cast valid. An id from the list on a token of another
  // class fails the match and falls through to the dynamic cast, which answers null when the token
  // is no data token.
  if (literal != nullptr && type == *literal) return static_cast<const TDataToken*>(token);
  return dynamic_cast<const TDataToken*>(token);
}

// A lone text constant, in place.
bool LoneText(const TDataToken* literal, std::u16string_view& text) {
  if (literal == nullptr) return false;
  const TFormulaValue& v = literal->Value;
  // The value has to be a 1 by 1 array holding a string. A numeric literal or a larger array is
  // refused, and the caller then computes the text by way of FormulaValue.
  if (v.Tag != TFormulaValue::kTagSingle || v.Items == nullptr || v.Items->size() != 1 ||
      v.Items->front().size() != 1 || !v.Items->front().front().IsString())
    return false;
  // The view points into the token's own text, so it may be used only while the formula keeps that
  // token.
  text = v.Items->front().front().Text;
  return true;
}

// Only a to z change, by the fixed distance of 32 between the two cases in ASCII. That is enough
// here, since the exponent mark is the one letter a number's text can have.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool HasWildcards(std::u16string_view pattern) {
  return pattern.find_first_of(u"*?~") != std::u16string_view::npos;
}

// A pattern without wildcards found anywhere in the text, as the wildcard search finds it, without
// splitting the pattern for every cell.
bool ContainsLiteral(std::u16string_view text, std::u16string_view pattern) {
  if (pattern.size() > text.size()) return false;
  for (std::size_t q = 0; q + pattern.size() <= text.size(); ++q)
    if (String_Equals(text.substr(q, pattern.size()), pattern, kOrdinalIgnoreCase)) return true;
  return false;
}

// The text of a finite number holds only digits, a minus, the decimal separator and an exponent
// mark: any other character means no number contains the pattern.
bool NumberTextMayContain(std::u16string_view pattern) {
  // The separator comes from the current format settings. With a comma as separator, "1,5" may be
  // in a number's text while "1.5" is ruled out at the point.
  const char16_t separator = UpperAscii(TTabulonFormatSettings::Current().Settings().DecimalSeparator);
  for (const char16_t c : pattern) {
    const char16_t u = UpperAscii(c);
    if ((u < u'0' || u > u'9') && u != u'-' && u != u'E' && u != separator) return false;
  }
  return true;
}

// Whether the number's text, as the cell shows it unformatted, holds the searched text. Whole
// numbers below 15 digits are written without going through the general number formatting,
// which gives them the same digits.
bool NumberContains(double v, std::u16string_view searched) {
  // Digits alone, what is mostly searched for in numbers, hold no wildcard and no separator.
  const bool digitsOnly =
      std::all_of(searched.begin(), searched.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  if (!digitsOnly) {
    // Wildcards have to be dealt with before the character test below: "1*5" holds a character
    // that no number's text has, yet it matches 125.
    if (HasWildcards(searched))
      return TWildcardMatch::IndexOf(searched, TextOf(TCellValue(v)), 0, kOrdinalIgnoreCase) >= 0;
    if (std::isfinite(v) && !NumberTextMayContain(searched)) return false;
  }
  // NaN and infinities fail the first comparison and end up in the general text search at the
  // bottom, so the casts to integers below get only values that fit.
  if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
    // One digit, the commonest search: the number's digits are walked without writing them.
    if (digitsOnly && searched.size() == 1) {
      // For 120 and a search for "2", the loop looks at 0, then 2, and stops. The sign plays no
      // part because the searched character is a digit. The body runs before the test of x, so the
      // number 0 is found to contain "0".
      const auto digit = static_cast<std::uint64_t>(searched[0] - u'0');
      auto x = static_cast<std::uint64_t>(std::fabs(v));
      do {
        if (x % 10 == digit) return true;
        x /= 10;
      } while (x != 0);
      return false;
    }
    // Below 1e15 a whole number takes at most 15 digits and a minus, so 24 characters are enough
    // and to_chars has no failure to handle.
    char digits[24];
    const auto n = static_cast<std::size_t>(
        std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(v)).ptr - digits);
    // Digits and a minus have no case: the plain search finds what the case-blind one does, and
    // a pattern with an exponent mark is in no whole number's text either way.
    const std::size_t m = searched.size();
    // Each start position is tried in turn. For -1205 and "20" the text is "-1205"; positions 0
    // and 1 fail on their first or second character and position 2 matches. A pattern longer than
    // the text never enters the loop and answers false.
    for (std::size_t q = 0; q + m <= n; ++q) {
      std::size_t k = 0;
      while (k < m && static_cast<char16_t>(digits[q + k]) == searched[k]) ++k;
      if (k == m) return true;
    }
    return false;
  }
  return ContainsLiteral(TextOf(TCellValue(v)), searched);
}

// The number a value is, as AsNumber answers it, without asking a plain number its kind twice.
bool NumberOf(const TFormulaValue& v, double& number) {
  // The tag test is the quick way for a plain number. Other representations of a number go through
  // IsNumber and AsNumber, and number is left unchanged when the answer is false.
  if (v.Tag == static_cast<std::int32_t>(TFormulaValueKind::Number)) {
    number = v.Num;
    return true;
  }
  if (!v.IsNumber()) return false;
  number = v.AsNumber();
  return true;
}

// A function's answer as CheckedResult leaves a number: false for anything else, and for a number
// that is not finite, which it makes #NUM!.
bool FiniteNumberOf(const TFormulaValue& v, double& number) {
  return NumberOf(v, number) && std::isfinite(number);
}

}  // namespace

// ---- the cell under the rules

namespace {

// The one cell of a one-cell area read: a number comes as the plain number.
class TOneCellReader final : public IAreaCellReader {
 public:
  // The reader writes straight into the variables it is given. When neither callback comes,
  // isNumber stays false and stored stays without a value, and that is how TCfCell recognises an
  // empty cell.
  TOneCellReader(bool& isNumber, double& number, std::optional<TCellValue>& stored)
      : isNumber_(isNumber), number_(number), stored_(stored) {}
  void Number(std::int32_t, std::int32_t, std::int32_t, double value) override {
    isNumber_ = true;
    number_ = value;
  }
  void Value(std::int32_t, std::int32_t, std::int32_t, TCellValue value) override {
    stored_.emplace(std::move(value));
  }

 private:
  bool& isNumber_;
  double& number_;
  std::optional<TCellValue>& stored_;
};

// The cells of part of a row: a number as the plain number, anything else only noted, to be read
// alone.
class TRowCellReader final : public IAreaCellReader {
 public:
  TRowCellReader(std::int32_t first, std::vector<std::uint8_t>& kinds, std::vector<double>& numbers,
                 std::uint8_t number, std::uint8_t other)
      : first_(first), kinds_(kinds), numbers_(numbers), number_(number), other_(other) {}
  // Columns arrive counted from 1 while first counts from 0: with first 2, column 3 lands at index
  // 0. A column before the range turns into a huge unsigned index, so the single upper bound test
  // refuses both sides.
  void Number(std::int32_t, std::int32_t col, std::int32_t, double value) override {
    const std::size_t i = Index(col);
    if (i >= kinds_.size()) return;
    kinds_[i] = number_;
    numbers_[i] = value;
  }
  // The value is dropped and only its kind is kept. sawOther_ is set before the bounds test, so
  // the state counts as used even if the column lies outside the row being kept.
  void Value(std::int32_t, std::int32_t col, std::int32_t, TCellValue) override {
    sawOther_ = true;
    const std::size_t i = Index(col);
    if (i < kinds_.size()) kinds_[i] = other_;
  }
  bool SawOther() const { return sawOther_; }

 private:
  std::size_t Index(std::int32_t col) const { return static_cast<std::size_t>(col - 1 - first_); }
  std::int32_t first_;
  std::vector<std::uint8_t>& kinds_;
  std::vector<double>& numbers_;
  std::uint8_t number_;
  std::uint8_t other_;
  bool sawOther_ = false;
};

}  // namespace

// Reads columns first to last of one row in a single pass, so that TCfCell::Read can get plain
// numbers from the run instead of reading cell by cell. Row and columns count from 0, and last
// must not be less than first, since the count of cells is taken from their difference.
void TCfRun::ReadRow(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t first,
                     std::int32_t last) {
  // The sheet is cleared before the read and set again only after it succeeded. A read that throws
  // halfway therefore leaves no sheet recorded for the partly filled arrays, and the cells can
  // still be read singly.
  rowSheet_ = 0;
  const auto count = static_cast<std::size_t>(last - first + 1);
  // Neither callback comes for an empty cell, so what these arrays start with is what such a cell
  // keeps.
  rowKinds_.assign(count, kRowEmpty);
  rowNumbers_.assign(count, 0);
  try {
    TStateLease state(*this);
    TRowCellReader reader(first, rowKinds_, rowNumbers_, kRowNumber, kRowOther);
    xls.ReadAreaCells(sheet, TXlsCellRange::Create(row + 1, first + 1, row + 1, last + 1), state.Get(),
                      TCalcStack::Create(), reader);
    // As for one cell: numbers and empty cells come without a formula evaluated.
    if (!reader.SawOther()) state.Untouched();
  } catch (...) {
    return;
  }
  rowSheet_ = sheet;
  row_ = row;
  rowFirst_ = first;
  rowLast_ = last;
}

// Tries the row held by the run first and reads the cell singly when that has no answer for it.
// read_ is set before the attempt, so a cell whose read failed is not read again; the failure is
// kept instead.
void TCfCell::Read() {
  read_ = true;
  if (run_ != nullptr && run_->RowNumber(Sheet, Row, Col, isNumber_, number_)) return;
  ReadAlone();
}

void TCfCell::ReadAlone() {
  try {
    // A state as new, as every top-level read gets.
    TStateLease state(Run());
    TOneCellReader reader(isNumber_, number_, stored_);
    // The cell's own coordinates count from 0 and the range counts from 1, hence the added ones. A
    // cell at row 0, column 0 reads the range from (1, 1) to (1, 1).
    Xls.ReadAreaCells(Sheet, TXlsCellRange::Create(Row + 1, Col + 1, Row + 1, Col + 1), state.Get(),
                      TCalcStack::Create(), reader);
    // A number, or nothing, comes without a formula evaluated: the state is still as new.
    if (!stored_) state.Untouched();
    // A formula's result is converted once and kept beside the stored cell: Value answers the
    // converted result, while Numeric goes on working from stored_.
    if (stored_ && stored_->IsFormula()) value_.emplace(TCellValue::FromFormulaValue(stored_->FormulaResult));
  } catch (...) {
    // The exception is kept so that the two readers can treat it differently: Value throws it
    // again for Evaluate to catch, and Numeric turns it into the Error kind.
    failure_ = std::current_exception();
  }
}

// The reference points into this cell object and lasts as long as it does. A kept failure comes
// first, then a formula's converted result, then the stored or newly made value.
const TCellValue& TCfCell::Value() {
  if (!read_) Read();
  if (failure_) std::rethrow_exception(failure_);
  if (value_) return *value_;
  // A number or an empty cell is made into a value only here.
  if (!stored_) stored_.emplace(isNumber_ ? TCellValue(number_) : TCellValue());
  return *stored_;
}

// Answers the cell as a number plus a kind without throwing for a failed read. Callers must look
// at kind before using the number, because text, empty cells and errors come back as 0 or 1 too.
double TCfCell::Numeric(TCellValueKind& kind, std::int32_t& errorCode) {
  if (!read_) Read();
  // 255 means that there is no error code. The two error rules in Evaluate test for it, and a read
  // that failed keeps it although its kind is Error.
  errorCode = 255;
  if (failure_) {
    kind = TCellValueKind::Error;
    return 0;
  }
  // This test has to stay ahead of stored_: once Value has been called for a plain number, both
  // are set, and isNumber_ still gives the answer directly.
  if (isNumber_) {
    kind = TCellValueKind::Number;
    return number_;
  }
  if (!stored_) {
    kind = TCellValueKind::Empty;
    return 0;
  }
  // As the cell store answers a number: the stored value, not a formula's converted result.
  const TCellValue& stored = *stored_;
  kind = stored.Kind;
  switch (stored.Kind) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
    case TCellValueKind::Boolean:
      return stored.NumberValue;
    case TCellValueKind::StringValue:
      // Text answers 1 when it has characters and 0 when it has none, with the kind still telling
      // the caller that it is text. TopN, time period and average rules refuse it by that kind.
      return stored.Text.Value().empty() ? 0 : 1;
    case TCellValueKind::Error:
      errorCode = static_cast<std::int32_t>(stored.NumberValue);
      return 0;
    default:
      // Reached among others when Value has already put an empty value into stored_, so an empty
      // cell reports the same kind before and after that call.
      kind = TCellValueKind::Empty;
      return 0;
  }
}

// Hands out the run's single state, or null while it is lent. The state is created at first use
// and reset only when the previous holder may have evaluated something, which spares the reset for
// long runs of plain numbers.
TCalcState* TCfRun::TakeState() {
  if (stateTaken_) return nullptr;
  if (!state_) {
    state_.emplace();
  } else if (!stateFresh_) {
    state_->Reset();
  }
  // Assumed used until the holder says otherwise. The state must be given back before it can be
  // lent again; TStateLease does that in its destructor, also when an exception passes.
  stateFresh_ = false;
  stateTaken_ = true;
  return &*state_;
}

const TCfRun::TToday& TCfRun::Today() {
  const double t = rtl::Today();
  // The current day is asked for on each call and compared with the kept one, so the weekday and
  // the month limits are worked out again when the date changes during a long run.
  if (known_ && t == today_.Day) return today_;
  known_ = true;
  today_ = TToday();
  today_.Day = t;
  today_.WeekDay = rtl::DayOfWeek(t);
  int ty = 0, tm = 0, td = 0;
  rtl::DecodeDate(t, ty, tm, td);
  // The three shifts fill index 0 with last month, 1 with this month and 2 with next month. In
  // January the shift of -1 gives month 0, which becomes December of the year before; in December
  // the shift of 1 gives 13, which becomes January of the next year.
  for (std::int32_t shift = -1; shift <= 1; ++shift) {
    std::int32_t month = tm + shift;
    std::int32_t year = ty;
    if (month < 1) {
      month += 12;
      --year;
    } else if (month > 12) {
      month -= 12;
      ++year;
    }
    const auto i = static_cast<std::size_t>(shift + 1);
    double first = 0, last = 0;
    // The first and last day are stored together or not at all. A month outside the dates the
    // encoding accepts keeps the values TToday starts with.
    if (month >= 1 && month <= 12 && rtl::TryEncodeDate(year, month, 1, first) &&
        rtl::TryEncodeDate(year, month, rtl::DaysInMonth(year, month), last)) {
      today_.MonthFirst[i] = first;
      today_.MonthLast[i] = last;
    }
  }
  return today_;
}

// ---- duplicate cells as bits

std::unique_ptr<TDuplicateMarks> TDuplicateMarks::Create(const std::vector<TXlsCellRange>& ranges,
                                                         std::span<const TCellRowAndCol> cells) {
  // 64 Mi cells make 8 MiB of bits: past that the set itself stays the answer.
  constexpr std::size_t kMostCells = std::size_t{1} << 26;
  // Each usable range gets a run of bits, row by row, starting where the previous range's run
  // ended. Ranges and cells have to count rows and columns from the same start, which is 0 because
  // IsDuplicate asks with the cell's own coordinates.
  auto marks = std::make_unique<TDuplicateMarks>();
  std::size_t total = 0;
  for (const TXlsCellRange& r : ranges) {
    if (r.IsNull() || r.Bottom < r.Top || r.Right < r.Left) continue;
    const auto size =
        static_cast<std::size_t>(r.Bottom - r.Top + 1) * static_cast<std::size_t>(r.Right - r.Left + 1);
    // Null tells the caller to keep using the set of cells. The size is tested by itself and again
    // with what is already laid out, before the range is added.
    if (size > kMostCells || total + size > kMostCells) return nullptr;
    marks->areas_.push_back(TArea{r, total});
    total += size;
  }
  // Rounded up to whole 64-bit words: 65 cells take (65 + 63) / 64 = 2 words, 64 cells take 1, and
  // no cells take none.
  marks->bits_.assign((total + 63) / 64, 0);
  for (const TCellRowAndCol& c : cells)
    // A cell in two ranges is marked in both, so the first range that holds it answers.
    for (const TArea& a : marks->areas_) {
      const TXlsCellRange& r = a.Range;
      if (c.Row < r.Top || c.Row > r.Bottom || c.Col < r.Left || c.Col > r.Right) continue;
      // In a range of rows 2 to 4 and columns 1 to 3, cell (3, 2) is (3 - 2) * 3 + (2 - 1) = bit 4
      // after the range's first bit. Contains has to use the same arithmetic, or it would read
      // another cell's mark.
      const std::size_t bit =
          a.First + static_cast<std::size_t>(c.Row - r.Top) * static_cast<std::size_t>(r.Right - r.Left + 1) +
          static_cast<std::size_t>(c.Col - r.Left);
      marks->bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  return marks;
}

bool TDuplicateMarks::Contains(std::int32_t row, std::int32_t col) const {
  for (const TArea& a : areas_) {
    const TXlsCellRange& r = a.Range;
    if (row < r.Top || row > r.Bottom || col < r.Left || col > r.Right) continue;
    const std::size_t bit =
        a.First + static_cast<std::size_t>(row - r.Top) * static_cast<std::size_t>(r.Right - r.Left + 1) +
        static_cast<std::size_t>(col - r.Left);
    // The shift binds tighter than the and, so the wanted bit is moved to the lowest place first
    // and then singled out.
    return (bits_[bit / 64] >> (bit % 64) & 1) != 0;
  }
  return false;
}

// ---- compiled rule formulas

std::unique_ptr<TCfCompiledFormula> TCfCompiledFormula::Compile(const TParsedTokenList& tokens) {
  // Turns a formula of numbers, references, arithmetic, comparisons and numeric functions into
  // steps for a small stack machine. Null means the formula cannot be run this way and the full
  // evaluation has to take it. Lone constants are left out because FormulaValue answers them
  // earlier.
  if (tokens.Get_Count() == 0 || LoneLiteral(&tokens) != nullptr) return nullptr;
  auto compiled = std::make_unique<TCfCompiledFormula>();
  compiled->source_ = &tokens;
  std::size_t depth = 0;
  // Operands are taken from the stack the steps build, in the order the formula writes them.
  const auto take = [&](std::int32_t operands) {
    if (operands < 1 || depth < static_cast<std::size_t>(operands)) return false;
    // An operation takes its operands off and puts one result on, so the depth falls by one less
    // than their number. A1*2>5 is stored as A1, 2, *, 5, > and goes through the depths 1, 2, 1,
    // 2, 1.
    depth -= static_cast<std::size_t>(operands) - 1;
    return true;
  };
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) {
    const TBaseParsedToken* token = tokens.GetToken(i);
    if (token == nullptr) return nullptr;
    // Tokens that produce no step, such as parentheses, are recorded as well, because MadeFrom
    // compares the whole list and its length.
    compiled->tokens_.push_back(token);
    const std::type_info& type = typeid(*token);
    TStep step;
    step.Token = token;
    if (type == typeid(TNumDataToken) || type == typeid(TIntDataToken)) {
      const TFormulaValue& v = static_cast<const TDataToken*>(token)->Value;
      if (!v.IsNumber()) return nullptr;
      step.Kind = TKind::Number;
      step.Number = v.AsNumber();
      ++depth;
    } else if (type == typeid(TRefToken) || type == typeid(TRefNToken)) {
      if (static_cast<const TRefToken*>(token)->IsErr()) return nullptr;
      step.Kind = TKind::Ref;
      ++depth;
    } else if (type == typeid(TUPlusToken) || type == typeid(TParenToken)) {
      // The operand as it is: for a number, the number.
      if (depth == 0) return nullptr;
      continue;
    } else if (dynamic_cast<const TBaseArithOpToken*>(token) != nullptr) {
      if (token->ArgCount != 1 && token->ArgCount != 2) return nullptr;
      step.Kind = TKind::Arith;
      if (!take(token->ArgCount)) return nullptr;
    } else if (dynamic_cast<const TEqualityToken*>(token) != nullptr) {
      if (token->ArgCount != 2) return nullptr;
      step.Kind = TKind::Compare;
      if (!take(2)) return nullptr;
    } else if (dynamic_cast<const TOneDoubleArgToken*>(token) != nullptr) {
      if (token->ArgCount != 1) return nullptr;
      step.Kind = TKind::Func1;
      if (!take(1)) return nullptr;
    } else if (dynamic_cast<const TNDoubleArgToken*>(token) != nullptr) {
      step.Kind = TKind::FuncN;
      if (!take(token->ArgCount)) return nullptr;
    } else {
      return nullptr;
    }
    // Evaluate works on fixed arrays of kMostDepth entries and does not test their bounds. This
    // limit, together with the operand checks in take, is what keeps its indexes inside them.
    if (depth > kMostDepth) return nullptr;
    compiled->steps_.push_back(step);
  }
  // A well-formed formula leaves exactly one value. Evaluate relies on this when it answers with
  // the entry at the bottom of the stack.
  if (depth != 1) return nullptr;
  return compiled;
}

bool TCfCompiledFormula::MadeFrom(const TParsedTokenList* tokens) const {
  // The list has to be the same object with the same token objects in the same places. Replacing,
  // adding or removing a token makes the steps count as outdated, and the callers then evaluate
  // the formula in full. A null list differs from source_ and is refused before its count is asked
  // for.
  if (tokens != source_ || static_cast<std::size_t>(tokens->Get_Count()) != tokens_.size()) return false;
  for (std::size_t i = 0; i < tokens_.size(); ++i)
    if (tokens->GetToken(static_cast<std::int32_t>(i)) != tokens_[i]) return false;
  return true;
}

// False means that no answer could be given here, not that the condition is false. The caller then
// has to evaluate the formula in full, and result is left as it was.
bool TCfCompiledFormula::Evaluate(TCfCell& cell, TCellValue& result) const {
  double number = 0;
  bool logical = false;
  if (!Evaluate(cell, number, logical)) return false;
  result = logical ? TCellValue(number != 0) : TCellValue(number);
  return true;
}

bool TCfCompiledFormula::Evaluate(TCfCell& cell, double& number, bool& isLogical) const {
  double stack[kMostDepth];
  // Comparisons answer TRUE or FALSE; as an operand they would be taken otherwise than numbers.
  bool logical[kMostDepth];
  std::size_t depth = 0;
  try {
    // The steps come in the order Compile laid down, operands before their operation. As soon as
    // something other than a plain number would be needed, the evaluation gives up, so conversions
    // and errors remain the business of the full evaluation.
    for (const TStep& step : steps_) {
      switch (step.Kind) {
        case TKind::Number:
          logical[depth] = false;
          stack[depth++] = step.Number;
          break;
        case TKind::Ref: {
          // As the reference reads it: relative parts count from the cell under the rule.
          const auto* ref = static_cast<const TRefToken*>(step.Token);
          const std::int32_t r = ref->GetRow(ref->Row, ref->RowAbs, 0, cell.Row, ref->RowAbs);
          const std::int32_t c = ref->GetCol(ref->Col, ref->ColAbs, 0, cell.Col, ref->ColAbs);
          if (r < 0 || r > TTbnConsts::Max_Rows() || c < 0 || c > TTbnConsts::Max_Columns()) return false;
          TCellValueKind kind;
          std::int32_t error;
          double v = 0;
          // The cell under the rule has usually been read already, so its kept value is used.
          // Another cell gets a reader of its own that shares the run, and with it the row read
          // ahead and the evaluation state.
          if (r == cell.Row && c == cell.Col) {
            v = cell.Numeric(kind, error);
          } else {
            TCfCell other(cell.Xls, cell.Sheet, r, c, &cell.Run());
            v = other.Numeric(kind, error);
          }
          // Empty cells, text, TRUE or FALSE, dates and errors all stop here, since an operator
          // may convert them in ways these steps do not follow.
          if (kind != TCellValueKind::Number) return false;
          logical[depth] = false;
          stack[depth++] = v;
          break;
        }
        case TKind::Arith: {
          // Op takes the right operand first; a sign or percent takes its one operand twice.
          const auto* op = static_cast<const TBaseArithOpToken*>(step.Token);
          const std::size_t n = static_cast<std::size_t>(op->ArgCount);
          // With one operand both indexes name the same entry; with two they name the right and
          // the left one. For 10-4 the stack holds 10 and 4, and Op gets 4 first and 10 second.
          if (logical[depth - 1] || logical[depth - n]) return false;
          double v = 0;
          if (!NumberOf(op->Op(stack[depth - 1], stack[depth - n]), v)) return false;
          depth -= n;
          logical[depth] = false;
          stack[depth++] = v;
          break;
        }
        case TKind::Compare: {
          if (logical[depth - 1] || logical[depth - 2]) return false;
          const double right = stack[depth - 1], left = stack[depth - 2];
          // As two numbers compare in formulas: equal to 15 digits, else as the doubles they are.
          std::int32_t order = 0;
          // The order is that of the right operand against the left one. For 7>5 the right side 5
          // is less than the left side 7, so order is -1, and the token's Op decides from that
          // sign whether the comparison holds.
          if (!TBaseParsedToken::EqualTo15Digits(right, left)) order = right < left ? -1 : 1;
          depth -= 2;
          logical[depth] = true;
          stack[depth++] = static_cast<const TEqualityToken*>(step.Token)->Op(order) ? 1 : 0;
          break;
        }
        case TKind::Func1: {
          if (logical[depth - 1]) return false;
          const auto* fn = static_cast<const TOneDoubleArgToken*>(step.Token);
          double v = 0;
          if (!FiniteNumberOf(fn->Calc(cell.Xls.Get_OptionsDates1904(), stack[depth - 1]), v)) return false;
          // One operand goes and one result comes, so the entry is overwritten in place. Its
          // logical mark is already known to be false.
          stack[depth - 1] = v;
          break;
        }
        case TKind::FuncN: {
          const auto* fn = static_cast<const TNDoubleArgToken*>(step.Token);
          const auto n = static_cast<std::size_t>(fn->ArgCount);
          // The list has at least 4 places even for fewer arguments. InitializeValues has to run
          // before the loop, so that what it sets remains for arguments the formula leaves out
          // while the given ones replace the rest.
          args_.assign(std::max<std::size_t>(n, 4), 0);
          fn->InitializeValues(args_);
          for (std::size_t k = 0; k < n; ++k) {
            if (logical[depth - n + k]) return false;
            args_[k] = stack[depth - n + k];
          }
          double v = 0;
          if (!FiniteNumberOf(fn->Calc(args_, cell.Xls.Get_OptionsDates1904()), v)) return false;
          depth -= n;
          logical[depth] = false;
          stack[depth++] = v;
          break;
        }
      }
    }
  } catch (...) {
    return false;
  }
  number = stack[0];
  isLogical = logical[0];
  return true;
}

void TConditionalFormatRuleDXF::CompileFormulas() {
  // Run this again after changing a formula to get its quick forms back. Until then, a replaced
  // list or token no longer matches what was recorded here, and evaluation takes the slower way.
  compiled1_ = Formula1 ? TCfCompiledFormula::Compile(*Formula1) : nullptr;
  compiled2_ = Formula2 ? TCfCompiledFormula::Compile(*Formula2) : nullptr;
  const TParsedTokenList* formulas[2] = {Formula1.get(), Formula2.get()};
  for (std::size_t i = 0; i < 2; ++i) {
    literals_[i] = TLiteralSeen();
    const TParsedTokenList* formula = formulas[i];
    if (formula == nullptr || formula->Get_Count() != 1) continue;
    // The answer is kept even when it is null, so a single token that is no constant, such as a
    // lone reference, is not tested for its class again for every cell.
    literals_[i] = TLiteralSeen{formula, formula->GetToken(0), LoneLiteral(formula)};
  }
}

const TDataToken* TConditionalFormatRuleDXF::LoneLiteralOf(const TParsedTokenList* formula) const {
  if (formula == nullptr || formula->Get_Count() != 1) return nullptr;
  // A remembered answer counts only while both the list and its one token are the same objects.
  // Otherwise the question is asked afresh.
  for (const TLiteralSeen& seen : literals_)
    if (seen.Source == formula && seen.Token == formula->GetToken(0)) return seen.Literal;
  return LoneLiteral(formula);
}

double CellNumericValue(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                        TCellValueKind& kind, std::int32_t& errorCode) {
  TCfCell cell(xls, sheet, row, col);
  return cell.Numeric(kind, errorCode);
}

TCellValue TConditionalFormatRuleDXF::FormulaValue(const TParsedTokenList* formula, TExcelFile& xls,
                                                   std::int32_t sheet, std::int32_t row,
                                                   std::int32_t col) const {
  TCfCell cell(xls, sheet, row, col);
  return FormulaValue(formula, cell);
}

// Tries the cheapest way first: a lone constant, then compiled steps, then the formula engine. An
// absent formula answers #N/A, which makes a comparison or a truth test of it false.
TCellValue TConditionalFormatRuleDXF::FormulaValue(const TParsedTokenList* formula, TCfCell& cell) const {
  if (formula == nullptr) return TCellValue(TTbnFormulaErrorValue::ErrNA);
  // A lone literal ("=100") is its own value for every cell: no evaluation state to set up.
  if (const TDataToken* literal = LoneLiteralOf(formula))
    return TCellValue::FromFormulaValue(TFormulaRecord::ArrayToNum(literal->Value));
  // The formula may be either of the rule's two, so both compiled forms are asked whether they
  // were made from it. One that matches but cannot answer for this cell leaves the work to the
  // full evaluation below.
  for (const TCfCompiledFormula* compiled : {compiled1_.get(), compiled2_.get()}) {
    TCellValue value;
    if (compiled != nullptr && compiled->MadeFrom(formula) && compiled->Evaluate(cell, value)) return value;
  }
  // The cell's position goes in with the workbook and the sheet, so relative references are
  // resolved from the cell under the rule.
  TWorkbookInfo info(&cell.Xls, cell.Sheet, cell.Row, cell.Col, 0, 0, false);
  const TFormulaValue v = EvaluateRuleFormula(const_cast<TParsedTokenList&>(*formula), info, cell.Run());
  return TCellValue::FromFormulaValue(TFormulaRecord::ArrayToNum(v));
}

TCellValue TConditionalFormatRuleDXF::Formula1Value(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                                    std::int32_t col) const {
  return FormulaValue(Formula1.get(), xls, sheet, row, col);
}

TCellValue TConditionalFormatRuleDXF::Formula2Value(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                                    std::int32_t col) const {
  return FormulaValue(Formula2.get(), xls, sheet, row, col);
}

bool TConditionalFormatRuleDXF::ToBool(const TCellValue& value) {
  // What the general conversion answers for these, without making a formula value.
  if (value.Kind == TCellValueKind::Number || value.Kind == TCellValueKind::Boolean)
    return value.NumberValue != 0;
  // Empty values and errors do not hold. Text still goes to the general conversion, and text it
  // cannot convert counts as false.
  if (value.IsEmpty() || value.IsError()) return false;
  try {
    bool result = false;
    if (!TBaseParsedToken::ExtToBool(value.ToFormulaValue(), result)) return false;
    return result;
  } catch (...) {
    return false;
  }
}

// Puts the sign of the formula's value against the cell's value into result: negative when the
// formula's value is the smaller. The return value only says whether the two could be compared, so
// a caller must test it before reading result.
bool TConditionalFormatRuleDXF::Compare(const TCellValue& formulaValue, const TCellValue& cellValue,
                                        bool dates1904, double& result) {
  result = 0;
  if (formulaValue.IsError()) return false;
  try {
    const TFormulaValue a =
        TBaseParsedToken::ConvertToAllowedObject(formulaValue.ToFormulaValue(), dates1904);
    const TFormulaValue b = TBaseParsedToken::ConvertToAllowedObject(cellValue.ToFormulaValue(), dates1904);
    const TSingleFormulaValue c = TBaseParsedToken::CompareValues(a, b).ToSingleValue();
    if (!c.IsNumber()) return false;
    result = std::trunc(c.Num);
    return true;
  } catch (...) {
    return false;
  }
}

bool TConditionalFormatRuleDXF::Evaluate(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                         std::int32_t col) const {
  TCfCell cell(xls, sheet, row, col);
  return Evaluate(cell);
}

// The compiled form is tried first; when it is outdated or gives no answer for this cell,
// FormulaValue evaluates the formula and ToBool judges the value.
bool TConditionalFormatRuleDXF::EvaluateExpression(TCfCell& cell) const {
  // The compiled condition, as FormulaValue would take it, without a value made: a number and
  // TRUE or FALSE both hold when not 0.
  double number = 0;
  bool logical = false;
  if (compiled1_ != nullptr && compiled1_->MadeFrom(Formula1.get()) &&
      compiled1_->Evaluate(cell, number, logical))
    return number != 0;
  return ToBool(FormulaValue(Formula1.get(), cell));
}

bool TConditionalFormatRuleDXF::EvaluateRangeFormatCondition(TCfCell& cell) const {
  // Without a formula a colour scale, data bar or icon set applies to the cell unconditionally;
  // with one, the formula decides.
  return IsEmptyFormula1() || ToBool(FormulaValue(Formula1.get(), cell));
}

bool TConditionalFormatRuleDXF::EvaluateUniqueValues(TCfCell& cell) const {
  // Without duplicate information from Recalc nothing can be called unique, so the rule does not
  // hold.
  if (!HasDuplicates() || IsDuplicate(cell)) return false;
  // The stored cell: a formula counts even when its result is empty.
  std::int32_t xf = -1;
  return !cell.Xls.GetCellValue(cell.Sheet, cell.Row + 1, cell.Col + 1, xf).IsEmpty();
}

bool TConditionalFormatRuleDXF::Evaluate(TCfCell& cell) const {
  // Every kind that makes values has a function of its own: asked for every rule of every cell,
  // this one then sets up no frame for values it does not make.
  try {
    TCellValueKind kind;
    std::int32_t error;
    switch (RuleType) {
      case TConditionalFormatKind::Expression:
        return EvaluateExpression(cell);
      case TConditionalFormatKind::CellIs:
        return EvaluateCellIs(cell);
      case TConditionalFormatKind::ColorScale:
      case TConditionalFormatKind::DataBar:
      case TConditionalFormatKind::IconSet:
        return EvaluateRangeFormatCondition(cell);
      case TConditionalFormatKind::TopN: {
        const double v = cell.Numeric(kind, error);
        if (kind != TCellValueKind::Number) return false;
        // Cells equal to the threshold hold as well, so ties can give more cells than the rank.
        // With 1, 3, 3, 5 and a top rank of 2 the threshold is 3, and three cells hold.
        return Bottom ? v <= TopNValue : v >= TopNValue;
      }
      case TConditionalFormatKind::UniqueValues:
        return EvaluateUniqueValues(cell);
      case TConditionalFormatKind::DuplicateValues:
        return HasDuplicates() && IsDuplicate(cell);
      case TConditionalFormatKind::ContainsText:
        return EvaluateContainsText(cell);
      case TConditionalFormatKind::NotContainsText:
        // The negation also covers the cells EvaluateContainsText turns down, so an empty cell or
        // one with an error value holds here. An exception skips the negation and is answered with
        // false below.
        return !EvaluateContainsText(cell);
      case TConditionalFormatKind::BeginsWith:
        return EvaluateBeginsOrEndsWith(cell, true);
      case TConditionalFormatKind::EndsWith:
        return EvaluateBeginsOrEndsWith(cell, false);
      case TConditionalFormatKind::ContainsBlanks:
        cell.Numeric(kind, error);
        return kind == TCellValueKind::Empty;
      case TConditionalFormatKind::NotContainsBlanks:
        cell.Numeric(kind, error);
        return kind != TCellValueKind::Empty;
      case TConditionalFormatKind::ContainsErrors:
        cell.Numeric(kind, error);
        // Only the code matters for the two error rules. It differs from 255 when the stored cell
        // is an error value that brought its own code.
        return error != 255;
      case TConditionalFormatKind::NotContainsErrors:
        cell.Numeric(kind, error);
        return error == 255;
      case TConditionalFormatKind::TimePeriod:
        return EvaluateTimePeriod(cell);
      case TConditionalFormatKind::AboveAverage:
        return EvaluateAboveAverage(cell);
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool TConditionalFormatRuleDXF::IsDuplicate(const TCfCell& cell) const {
  // The bits answer when Recalc was given them; otherwise the set is looked up. IsDuplicate must
  // be called only after HasDuplicates, as both callers do.
  if (DuplicateMarks != nullptr) return DuplicateMarks->Contains(cell.Row, cell.Col);
  return DuplicateCells->Contains(TCellRowAndCol::Create(cell.Row, cell.Col));
}

bool TConditionalFormatRuleDXF::EvaluateCellIs(TCfCell& cell) const {
  // A number, most cells, is compared without a value made for it.
  double number = 0;
  const bool plain = cell.PlainNumber(number);
  const TCellValue* value = plain ? nullptr : &cell.Value();
  // An error in the cell fails whatever the operator is, NotEqual and NotBetween included.
  if (!plain && value->IsError()) return false;
  if (!plain && value->Kind == TCellValueKind::Number) number = value->NumberValue;
  const bool isNumber = plain || value->Kind == TCellValueKind::Number;
  const bool dates1904 = cell.Xls.Get_OptionsDates1904();
  // A number against a constant number ("=100") compares as the formula engine would, without
  // making values to hand it.
  const auto compare = [&](const TParsedTokenList* formula, double& result) {
    const TDataToken* literal = isNumber ? LoneLiteralOf(formula) : nullptr;
    if (literal != nullptr && literal->Value.IsNumber()) {
      const double a = literal->Value.Num;
      // The sign has to agree with Compare: the constant against the cell. For ">100" and a cell
      // of 150, 100 is the smaller, so result is -1 and GreaterThan, which tests c1 < 0, holds.
      result = TBaseParsedToken::EqualTo15Digits(a, number) ? 0 : a < number ? -1 : 1;
      return true;
    }
    return Compare(FormulaValue(formula, cell), plain ? cell.Value() : *value, dates1904, result);
  };
  double c1 = 0, c2 = 0;
  if (!compare(Formula1.get(), c1)) return false;
  if (Operator == TConditionType::Between || Operator == TConditionType::NotBetween) {
    if (!compare(Formula2.get(), c2)) return false;
    // A cell between the bounds gives opposite signs. For 10 and 20, a cell of 15 gives -1 and 1,
    // product -1; a cell of 20 gives 0 and counts as between; 25 gives -1 twice, product 1. The
    // bounds may come in either order, since swapping them leaves the product the same.
    return Operator == TConditionType::Between ? c1 * c2 <= 0 : c1 * c2 > 0;
  }
  switch (Operator) {
    case TConditionType::Equal:
      return c1 == 0;
    case TConditionType::NotEqual:
      return c1 != 0;
    case TConditionType::GreaterThan:
      return c1 < 0;
    case TConditionType::LessThan:
      return c1 > 0;
    case TConditionType::GreaterThanOrEqual:
      return c1 <= 0;
    case TConditionType::LessThanOrEqual:
      return c1 >= 0;
    default:
      return false;
  }
}

bool TConditionalFormatRuleDXF::EvaluateContainsText(TCfCell& cell) const {
  double number = 0;
  const bool plain = cell.PlainNumber(number);
  const TCellValue* value = plain ? nullptr : &cell.Value();
  // An error or an empty cell contains nothing, even when there is no text to search for. This
  // comes before the two tests that answer true for an absent or empty search text.
  if (!plain && (value->IsError() || value->IsEmpty())) return false;
  if (!Formula1) return true;
  std::u16string_view searched;
  // Declared outside the block below because searched may be a view into it and is used until the
  // end of the function.
  std::u16string computed;
  if (!LoneText(LoneLiteralOf(Formula1.get()), searched)) {
    computed = TextOf(FormulaValue(Formula1.get(), cell));
    searched = computed;
  }
  if (searched.empty()) return true;
  // Numbers are searched without first making their full text where possible. Whether the number
  // came as a plain one or inside a value, NumberContains gives the same answer.
  if (plain) return NumberContains(number, searched);
  if (value->Kind == TCellValueKind::Number) return NumberContains(value->NumberValue, searched);
  const std::u16string text = TextOf(*value);
  if (!HasWildcards(searched)) return ContainsLiteral(text, searched);
  return TWildcardMatch::IndexOf(searched, text, 0, kOrdinalIgnoreCase) >= 0;
}

// Compares both texts in upper case and takes wildcards literally, unlike the contains rules. An
// absent or empty search text holds before the cell is looked at, so it holds for empty cells too.
bool TConditionalFormatRuleDXF::EvaluateBeginsOrEndsWith(TCfCell& cell, bool begins) const {
  if (!Formula1) return true;
  const std::u16string searched = Upper(TextOf(FormulaValue(Formula1.get(), cell)));
  if (searched.empty()) return true;
  const TCellValue& value = cell.Value();
  if (value.IsError() || value.IsEmpty()) return false;
  const std::u16string text = Upper(TextOf(value));
  // Besides being the answer for a text that is too short, this keeps the subtraction for the end
  // position from going below zero.
  if (text.size() < searched.size()) return false;
  return begins ? text.compare(0, searched.size(), searched) == 0
                : text.compare(text.size() - searched.size(), searched.size(), searched) == 0;
}

bool TConditionalFormatRuleDXF::EvaluateTimePeriod(TCfCell& cell) const {
  TCellValueKind kind;
  std::int32_t error;
  const double v = cell.Numeric(kind, error);
  if (kind != TCellValueKind::Number) return false;
  double date = 0;
  // The serial is converted under the workbook's date system, so that it can be compared with
  // today's serial. A number that is no valid date makes the rule false.
  if (!TTbnDateTime::TryFromOADate(cell.Xls.Get_OptionsDates1904(), v, date)) return false;
  // The time of day is cut off: a cell showing today at 18:00 is still today.
  const double d = std::trunc(date);
  const TCfRun::TToday& today = cell.Run().Today();
  const double t = today.Day;
  const std::int32_t w = today.WeekDay;
  const double back = std::trunc(t - d);
  const double ahead = std::trunc(d - t);
  // Whole days in a month's first..last serials fall in that month and no others.
  auto inMonth = [&](std::size_t i) { return today.MonthFirst[i] <= d && d <= today.MonthLast[i]; };
  switch (TimePeriod) {
    case TTimePeriod::Today:
      return d == t;
    case TTimePeriod::Yesterday:
      return d == t - 1;
    case TTimePeriod::Tomorrow:
      return d == t + 1;
    case TTimePeriod::Last7Days:
      // Today and the six days before it. The second test keeps out future days, for which back is
      // negative and passes the first.
      return back <= 6 && d <= t;
    case TTimePeriod::ThisMonth:
      return inMonth(1);
    case TTimePeriod::LastMonth:
      return inMonth(0);
    case TTimePeriod::NextMonth:
      return inMonth(2);
    case TTimePeriod::ThisWeek:
      // Weekdays run from 1 to 7, so w - 1 days of the week lie behind today and 7 - w ahead. With
      // w = 4, this week reaches from 3 days back to 3 days ahead, last week covers 4 to 10 days
      // back and next week 4 to 10 days ahead.
      return back <= w - 1 && ahead <= 7 - w;
    case TTimePeriod::LastWeek:
      return w <= back && back <= w + 6;
    case TTimePeriod::NextWeek:
      return 8 - w <= ahead && ahead <= 14 - w;
  }
  return false;
}

bool TConditionalFormatRuleDXF::EvaluateAboveAverage(TCfCell& cell) const {
  // Set by Recalc when the range had at least one number. Without it there is no average to
  // compare with.
  if (!HasAverage) return false;
  TCellValueKind kind;
  std::int32_t error;
  const double v = cell.Numeric(kind, error);
  if (kind != TCellValueKind::Number) return false;
  const double n = StdDevCount;
  // A limit moved by standard deviations includes the limit itself, as does a rule marked for
  // equality; a plain one leaves the average out. With average 50, deviation 10 and a count of 1,
  // above means 60 or more and below means 40 or less.
  const bool inclusive = EqualAverage || StdDevCount != 0;
  if (BelowAverage) return inclusive ? v <= Average - n * StdDeviation : v < Average;
  return inclusive ? v >= Average + n * StdDeviation : v > Average;
}

void TConditionalFormatRuleDXF::Recalc(TExcelFile& xls, std::int32_t sheet,
                                       const TScratchVector<double>* sorted,
                                       const TDuplicateMarks* duplicateMarks,
                                       const TDuplicateCells* duplicates, double minimum, double maximum,
                                       std::int64_t count, double sum, double stdDev) {
  // The pointers are kept, not what they point to, so the marks and the set must outlive the
  // evaluations that follow. Recalc has to run before the cells are tested, because top, average,
  // duplicate and unique rules answer from what it stores.
  DuplicateMarks = duplicateMarks;
  DuplicateCells = duplicates;
  switch (RuleType) {
    case TConditionalFormatKind::TopN:
      if (sorted == nullptr || sorted->empty()) break;
      // The list has to be in rising order at least as far as this position is concerned: the
      // value here must be the one a full sort would put there.
      TopNValue = (*sorted)[TopNPosition(sorted->size())];
      break;
    case TConditionalFormatKind::AboveAverage:
      HasAverage = count > 0;
      Average = count > 0 ? sum / static_cast<double>(count) : 0;
      StdDeviation = stdDev;
      break;
    case TConditionalFormatKind::ColorScale:
      if (ColorScale) ColorScale->ValuesAndColors->Values->UpdateCFVOs(xls, sheet, minimum, maximum, sorted);
      break;
    case TConditionalFormatKind::DataBar:
      if (DataBar) DataBar->Values->UpdateCFVOs(xls, sheet, minimum, maximum, sorted);
      break;
    case TConditionalFormatKind::IconSet:
      if (IconSet) IconSet->Values->UpdateCFVOs(xls, sheet, minimum, maximum, sorted);
      break;
    default:
      break;
  }
}

std::size_t TConditionalFormatRuleDXF::TopNPosition(std::size_t count) const {
  // Gives the place of the threshold in rising order. With 50 numbers and a rank of 10 percent, k
  // is 5 - 1 = 4, so a bottom rule reads position 4 and a top rule 49 - 4 = 45. The count must be
  // at least 1; both callers rule out an empty list.
  const auto n = static_cast<std::int64_t>(count);
  std::int64_t k = Percent ? static_cast<std::int64_t>(std::trunc(static_cast<double>(n) * Rank / 100.0)) - 1
                           : static_cast<std::int64_t>(Rank) - 1;
  // A percentage of a short list can come to nothing: 10 percent of 5 truncates to 0 and k would
  // be -1, so the rule takes one value at least. A rank above the count is brought back to the
  // last position.
  if (k < 0) k = 0;
  if (k > n - 1) k = n - 1;
  if (!Bottom) k = n - 1 - k;
  return static_cast<std::size_t>(k);
}

bool TConditionalFormatRuleDXF::SortedPositions(TExcelFile& xls, std::int32_t sheet, std::size_t count,
                                                std::vector<std::size_t>& positions) const {
  // Adds the positions in the sorted numbers that this rule's thresholds will read. False means
  // that they cannot be told beforehand; positions may then already hold some entries. They are
  // appended without removing repeats, so several rules can collect into one list.
  if (count == 0) return true;
  const TConditionalFormatValueListDXF* values = nullptr;
  switch (RuleType) {
    case TConditionalFormatKind::TopN:
      positions.push_back(TopNPosition(count));
      return true;
    case TConditionalFormatKind::ColorScale:
      if (ColorScale) values = ColorScale->ValuesAndColors->Values.get();
      break;
    case TConditionalFormatKind::DataBar:
      if (DataBar) values = DataBar->Values.get();
      break;
    case TConditionalFormatKind::IconSet:
      if (IconSet) values = IconSet->Values.get();
      break;
    default:
      return true;
  }
  if (values == nullptr) return true;
  for (std::int32_t i = 0; i < values->Get_Count(); ++i) {
    const TConditionalFormatValueObjectDXF& value = values->Get_Item(i);
    // Other kinds of threshold add no position here; only percentiles look up places in the sorted
    // numbers.
    if (value.CfvoType != TCfvoType::Percentile) continue;
    // A formula might answer differently when the threshold is computed.
    if (value.Value != nullptr && LoneLiteral(value.Value.get()) == nullptr) return false;
    std::size_t low = 0, high = 0;
    if (!value.PercentilePositions(xls, sheet, count, low, high)) continue;
    // Both positions are needed because a percentile can fall between two neighbouring numbers.
    positions.push_back(low);
    positions.push_back(high);
  }
  return true;
}

void TConditionalFormatRuleDXF::ModifyFormatDXF(const TWorkbookGlobals& globals, TTbnFormat& format) const {
  // An index outside the table, negative ones included, leaves the format as it is.
  if (DxfId < 0 || DxfId >= globals.Get_DXFs().Get_Count()) return;
  const TDXFRecord* r = globals.Get_DXFs().Get_Item(DxfId);
  if (r == nullptr) return;
  // Only the parts the partial format sets are laid over; the rest of format keeps what the cell
  // or an earlier rule gave it.
  if (r->ApplyFont.HasValue()) r->ModifyFont(format.Font);
  if (r->ApplyBorders.HasValue()) r->ModifyBorders(format.Borders);
  if (!r->ApplyFill.Get_IsEmpty()) r->ModifyPattern(format.FillPattern);
  if (r->NumberFormat) {
    // A record without a format text of its own refers to a number format by id, which is looked
    // up in the workbook's formats.
    format.Format = r->NumberFormat->FormatString.empty()
                        ? globals.Get_Formats().Format(r->NumberFormat->FormatId)
                        : r->NumberFormat->FormatString;
  }
}

}  // namespace tabulon
