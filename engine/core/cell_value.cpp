/*
 * Converts, prints, compares and hashes a cell value, whose Kind decides which fields count.
 * Numbers, dates, booleans and errors share NumberValue, strings use Text, and formulas use Text
 * together with FormulaResult and FormulaSpan. Code that reads a payload must therefore look at
 * Kind first, as the As methods do by raising on a mismatch. Booleans and error codes are
 * normalised from the double before they are compared or hashed, so both operations agree.
 */
#include "engine/core/cell_value.h"

#include <array>
#include <cmath>
#include <limits>

#include "engine/core/hash_coder.h"
#include "engine/core/string_format.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/float_format.h"

namespace tabulon {
namespace {

// Indexed by the numeric value of TCellValueKind, so the order must follow the enum or error
// messages would name the wrong kind.
constexpr std::array<std::u16string_view, 7> kKindNames = {u"Empty",   u"Number", u"DateTime", u"StringValue",
                                                           u"Boolean", u"Error",  u"Formula"};

[[noreturn]] void RaiseValueType(TCellValueKind has, TCellValueKind asked) {
  throw ETabulonCoreException(
      StringFormat(u"The TCellValue contains a {0} and it can't be automatically converted to {1}",
                   {CellValueKindName(has), CellValueKindName(asked)}));
}

// The match is exact: a DateTime does not pass as a Number although both use NumberValue, nor does
// a Formula whose result is a number.
void CheckKind(const TCellValue& v, TCellValueKind asked) {
  if (v.Kind != asked) RaiseValueType(v.Kind, asked);
}

// Never raises: a payload that is no 32-bit integer gives -1, which is no error code.
std::int32_t ErrorCodeOf(double payload) {
  const double r = std::nearbyint(payload);
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined. The negated form also catches NaN, which fails both comparisons.
  if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
    return -1;
  return static_cast<std::int32_t>(r);
}

std::u16string PlainText(const TCellValue& v, const TTabulonFormatSettings& culture, bool invariant) {
  switch (v.Kind) {
    case TCellValueKind::Empty:
      return {};
    case TCellValueKind::Number:
      return rtl::FloatToStr(v.NumberValue, culture.Settings());
    case TCellValueKind::DateTime:
      return rtl::FormatDateTime(u"c", v.NumberValue, culture.Settings());
    case TCellValueKind::StringValue:
      return v.Text.Value();
    case TCellValueKind::Boolean:
      return TbnboolToStr(v.NumberValue != 0);
    case TCellValueKind::Error:
      return std::u16string(TFormulaMessages::ErrString(ErrorCodeOf(v.NumberValue)));
    case TCellValueKind::Formula:
      // The formula result does its own formatting and takes no culture here, which is why the
      // invariant flag travels beside the settings.
      return invariant ? v.FormulaResult.ToStringInvariant() : v.FormulaResult.ToString();
  }
  return u"ERROR";
}

// A string value is returned as its rich string; going through PlainText would reduce it to its
// bare text, as ToSimpleString does.
TRichString RichText(const TCellValue& v, const TTabulonFormatSettings& culture, bool invariant) {
  if (v.Kind == TCellValueKind::StringValue) return v.Text;
  return TRichString(PlainText(v, culture, invariant));
}

std::int32_t Sign(std::int32_t x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }

}  // namespace

// A kind outside the table gives "ERROR" instead of an out-of-bounds read, so a corrupt Kind can
// still be reported.
std::u16string_view CellValueKindName(TCellValueKind kind) {
  const auto i = static_cast<std::int32_t>(kind);
  if (i < 0 || i >= static_cast<std::int32_t>(kKindNames.size())) return u"ERROR";
  return kKindNames[static_cast<std::size_t>(i)];
}

// Dates need this factory because the constructor taking a double makes a Number.
TCellValue TCellValue::CreateDateTime(double dateTime) {
  TCellValue v;
  v.Kind = TCellValueKind::DateTime;
  v.NumberValue = dateTime;
  return v;
}

TCellValue TCellValue::FromFormulaValue(const TSingleFormulaValue& v) {
  switch (v.Kind) {
    case TFormulaValueKind::Number:
      return TCellValue(v.Num);
    case TFormulaValueKind::DateTime:
      return CreateDateTime(v.Num);
    case TFormulaValueKind::StringValue:
      return TCellValue(v.Text);
    case TFormulaValueKind::Boolean:
      return TCellValue(v.Num != 0);
    // Built by hand to keep the error code as the raw double; passing it to the constructor would
    // make it a Number.
    case TFormulaValueKind::Error: {
      TCellValue e;
      e.Kind = TCellValueKind::Error;
      e.NumberValue = v.Num;
      return e;
    }
    // An address becomes its text, so converting back yields a string and not an address.
    case TFormulaValueKind::CellAddress:
      return TCellValue(v.AsCellAddressString());
    default:
      return {};
  }
}

// The four kinds held in NumberValue set just the result kind and share the copy at the end. The
// others return early: a string passes on its plain text, a formula its stored result without the
// formula text, and an empty value the default result.
TSingleFormulaValue TCellValue::ToSingleFormulaValue() const {
  TSingleFormulaValue r;
  switch (Kind) {
    case TCellValueKind::Number:
      r.Kind = TFormulaValueKind::Number;
      break;
    case TCellValueKind::DateTime:
      r.Kind = TFormulaValueKind::DateTime;
      break;
    case TCellValueKind::Boolean:
      r.Kind = TFormulaValueKind::Boolean;
      break;
    case TCellValueKind::Error:
      r.Kind = TFormulaValueKind::Error;
      break;
    case TCellValueKind::StringValue:
      return TSingleFormulaValue(Text.Value());
    case TCellValueKind::Formula:
      return FormulaResult;
    default:
      return r;
  }
  r.Num = NumberValue;
  return r;
}

double TCellValue::AsNumber() const {
  CheckKind(*this, TCellValueKind::Number);
  return NumberValue;
}
double TCellValue::AsDateTime() const {
  CheckKind(*this, TCellValueKind::DateTime);
  return NumberValue;
}
TRichString TCellValue::AsString() const {
  CheckKind(*this, TCellValueKind::StringValue);
  return Text;
}
bool TCellValue::AsBoolean() const {
  CheckKind(*this, TCellValueKind::Boolean);
  return NumberValue != 0;
}
TTbnFormulaErrorValue TCellValue::AsError() const {
  CheckKind(*this, TCellValueKind::Error);
  // The code is not checked against the known errors; a payload outside 32 bits arrives as -1.
  return static_cast<TTbnFormulaErrorValue>(ErrorCodeOf(NumberValue));
}
TFormula TCellValue::AsFormula() const {
  CheckKind(*this, TCellValueKind::Formula);
  return TFormula::Create(Text.Value(), FormulaResult, FormulaSpan);
}

TRichString TCellValue::ToString() const { return RichText(*this, TTabulonFormatSettings::Current(), false); }
TRichString TCellValue::ToStringInvariant() const {
  return RichText(*this, TTabulonFormatSettings::Invariant(), true);
}
std::u16string TCellValue::ToSimpleString() const {
  return PlainText(*this, TTabulonFormatSettings::Current(), false);
}

// Kinds are compared first, so the number 1, the date 1 and TRUE are all different.
bool operator==(const TCellValue& a, const TCellValue& b) {
  if (a.Kind != b.Kind) return false;
  switch (a.Kind) {
    case TCellValueKind::Empty:
      return true;
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
      return a.NumberValue == b.NumberValue;
    case TCellValueKind::StringValue:
      return a.Text == b.Text;
    case TCellValueKind::Boolean:
      // Any nonzero payload is TRUE, so 1 and 2 are equal here and must hash alike.
      return (a.NumberValue != 0) == (b.NumberValue != 0);
    case TCellValueKind::Error:
      return ErrorCodeOf(a.NumberValue) == ErrorCodeOf(b.NumberValue);
    case TCellValueKind::Formula:
      return a.AsFormula() == b.AsFormula();
  }
  return false;
}

// Must stay in step with operator==: values that compare equal need equal hashes. The reverse is
// not required, so a number and a date with the same payload may collide, as may formulas that
// differ only in their result.
std::int32_t TCellValue::GetHashCode() const {
  switch (Kind) {
    case TCellValueKind::Empty:
      return 17;
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
      return HashCoder::Hash(NumberValue);
    case TCellValueKind::StringValue:
    case TCellValueKind::Formula:
      return HashCoder::Hash(Text.Value());
    case TCellValueKind::Boolean:
      return HashCoder::Hash(NumberValue != 0);
    case TCellValueKind::Error:
      return HashCoder::Hash(static_cast<std::int64_t>(ErrorCodeOf(NumberValue)));
  }
  return 0;
}

// Sorts numbers before strings, strings before booleans, then errors, with empty values last. This
// is looser than operator==: a formula is replaced by its result, so one that yields 5 compares as
// 0 with the number 5 although the two are not equal.
std::int32_t CompareCellValues(const TCellValue& a0, const TCellValue& b0) {
  const TCellValue a = a0.IsFormula() ? TCellValue::FromFormulaValue(a0.FormulaResult) : a0;
  const TCellValue b = b0.IsFormula() ? TCellValue::FromFormulaValue(b0.FormulaResult) : b0;
  if (a.IsEmpty()) return b.IsEmpty() ? 0 : 1;
  if (b.IsEmpty()) return -1;
  if (a.IsError()) {
    if (!b.IsError()) return 1;
    // Two errors are ordered by their numeric codes.
    const std::int32_t x = ErrorCodeOf(a.NumberValue);
    const std::int32_t y = ErrorCodeOf(b.NumberValue);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (b.IsError()) return -1;
  switch (a.Kind) {
    case TCellValueKind::Number:
      return b.IsNumber() ? CompareToValues(a.NumberValue, b.NumberValue) : -1;
    case TCellValueKind::StringValue: {
      if (b.IsNumber()) return 1;
      if (!b.IsString()) return -1;
      const std::u16string& x = a.Text.Value();
      const std::u16string& y = b.Text.Value();
      if (x.size() == 1 && y.size() == 1 && x[0] < u' ') return static_cast<std::int32_t>(x[0]) - y[0];
      // Text order follows the locale of the current settings, so lists sorted under one locale
      // may be out of order under another.
      return Sign(LocaleCompare(TTabulonFormatSettings::Current().LocaleID(), x, y, true));
    }
    case TCellValueKind::Boolean: {
      if (b.IsBoolean()) {
        const bool x = a.NumberValue != 0;
        const bool y = b.NumberValue != 0;
        return x == y ? 0 : (x ? 1 : -1);
      }
      return b.IsNumber() || b.IsString() ? 1 : 0;
    }
    default:
      return 0;
  }
}

// Dimension 0 counts the rows and 1 the columns of the first row, which stands for the rest: 3
// rows of 2 give 3 and 2. Without rows there is no first row to read, hence the empty test.
std::int32_t GetArrayLength(const TCellValueArray2D& array, std::int32_t dimension) {
  if (dimension == 0) return static_cast<std::int32_t>(array.size());
  if (dimension == 1) return array.empty() ? 0 : static_cast<std::int32_t>(array[0].size());
  return 0;
}

}  // namespace tabulon
