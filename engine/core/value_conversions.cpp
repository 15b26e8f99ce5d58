/*
 * Reduces cell and formula values to the kinds a cell may hold, and reads or compares them as
 * numbers, text and bytes. GetNumberFromObject first sends its value through
 * ConvertToAllowedObject, so dates and formulas are judged by what they convert to. Number text is
 * split into marks and digits by TNumberFormat before the digits are parsed. The fraction code has
 * a core that handles the whole value and a wrapper that can take the integer part out first. The
 * functions keep no state between calls.
 */
#include "engine/core/value_conversions.h"

#include <cmath>
#include <cstdint>

#include "engine/core/formula_messages.h"
#include "engine/core/hashed_switches.h"
#include "engine/core/messages.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/format/text_to_number.h"

namespace tabulon {

void TExcelTypes::ConvertToAllowedObject(const TCellValue& value, bool dates1904, TCellValue& result) {
  switch (value.Kind) {
    case TCellValueKind::DateTime:
      result = TCellValue(TTbnDateTime::ToOADate(dates1904, value.NumberValue));
      break;
    case TCellValueKind::Formula:
      result = TCellValue::FromFormulaValue(value.FormulaResult);
      break;
    default:
      result = value;
      break;
  }
}

TFormulaValue TExcelTypes::ConvertToAllowedObject(const TFormulaValue& value, bool dates1904) {
  if (value.IsArray()) {
    const TFormulaValueGrid& grid = *value.Items;
    // Both levels are checked because a grid may have rows that hold no columns.
    if (grid.empty() || grid[0].empty()) return TFormulaValue::Empty();
    return TFormulaValue(grid[0][0]);
  }
  switch (value.GetValueType()) {
    case TFormulaValueKind::DateTime:
      return TFormulaValue(TTbnDateTime::ToOADate(dates1904, value.AsDateTime()));
    case TFormulaValueKind::MissingArg:
      return TFormulaValue(0.0);
    default:
      return value;
  }
}

TSingleFormulaValue TExcelTypes::ConvertToAllowedObject(const TSingleFormulaValue& value, bool dates1904) {
  if (value.Kind == TFormulaValueKind::DateTime)
    return TSingleFormulaValue(TTbnDateTime::ToOADate(dates1904, value.Num));
  return value;
}

double TExcelTypes::GetNumberFromObject(const TCellValue& value, TCellValueKind& kind,
                                        std::int32_t& errorCode) {
  TCellValue v;
  ConvertToAllowedObject(value, true, v);
  // This is the kind after conversion, so a date-time is reported as a Number.
  kind = v.Kind;
  errorCode = 255;
  switch (v.Kind) {
    case TCellValueKind::Number:
      return v.NumberValue;
    case TCellValueKind::Error:
      errorCode = static_cast<std::int32_t>(v.AsError());
      return 0;
    case TCellValueKind::Boolean:
      return v.AsBoolean() ? 1 : 0;
    case TCellValueKind::StringValue:
      return v.Text.Value().empty() ? 0 : 1;
    default:
      return 0;
  }
}

bool ConvertToNumber(std::u16string_view text, bool current, double& number, TNumberFormat& format) {
  const TTabulonFormatSettings& culture =
      current ? TTabulonFormatSettings::Current() : TTabulonFormatSettings::Invariant();
  std::u16string cleaned;
  format = TNumberFormat::Create(text, culture, &cleaned);
  // The findings only say where the currency text stands; the number reader needs it gone.
  if (format.HasCurrency) {
    const std::u16string& currency = culture.Settings().CurrencyString;
    cleaned.erase(cleaned.find(currency), currency.size());
  }
  double v;
  // On failure number keeps what the caller had in it, while format has already been overwritten.
  if (!TryStrToFloatEx(cleaned, v, culture.Settings())) return false;
  // "50%" is parsed as 50 and returned as 0.5.
  number = format.HasPercent ? v / 100 : v;
  return true;
}

bool ConvertToNumber(std::u16string_view text, bool current, double& number) {
  TNumberFormat format;
  return ConvertToNumber(text, current, number, format);
}

std::u16string TbnConvert::ToString(const TCellValue& value) {
  switch (value.Kind) {
    case TCellValueKind::Empty:
      return {};
    case TCellValueKind::Boolean:
      return std::u16string(TFormulaMessages::TokenString(value.AsBoolean() ? TFormulaToken::tokTrue
                                                                            : TFormulaToken::tokFalse));
    default:
      return value.ToSimpleString();
  }
}

bool TbnConvert::ToXlsxBoolean(std::u16string_view text) {
  switch (CoreSwitch::HashToXlsxBoolean(text)) {
    case CoreSwitch::Bool_true:
    case CoreSwitch::Bool_1:
    case CoreSwitch::Bool_on:
      return true;
    case CoreSwitch::Bool_false:
    case CoreSwitch::Bool_0:
    case CoreSwitch::Bool_off:
      return false;
    default:
      // No return follows, so this call has to raise.
      TTbnMessages::ThrowException(TbnErr{1}, {text});
  }
}

bool TbnUtils::CompareMem(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return SameBytes(a, b);
}

bool TbnUtils::CompareMem(std::span<const std::uint8_t> a, std::int32_t startA,
                          std::span<const std::uint8_t> b, std::int32_t startB, std::int32_t count) {
  // Negative values must be turned away before they reach the iterator arithmetic below.
  if (startA < 0 || startB < 0 || count < 0) return false;
  const auto fits = [count](std::span<const std::uint8_t> s, std::int32_t start) {
    // The sum is taken in 64 bits, as start + count could overflow 32. A count of 0 fits even when
    // start equals the size, and then compares equal.
    return static_cast<std::int64_t>(s.size()) >= static_cast<std::int64_t>(start) + count;
  };
  if (!fits(a, startA) || !fits(b, startB)) return false;
  return std::equal(a.begin() + startA, a.begin() + startA + count, b.begin() + startB);
}

std::int32_t TbnUtils::CompareArray(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Length outranks content, so {9} sorts before {1, 2}.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

std::int32_t TbnUtils::CompareArray(std::span<const std::u16string> a, std::span<const std::u16string> b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::int32_t c = String_Compare(a[i], b[i], Ordinal);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

// Adding b and reducing again moves a remainder of the wrong sign into the divisor's range: -1 and
// 3 give 2, 5 and -3 give -1.
double TbnUtils::MathMod(double a, double b) { return TbnMath::Modulus(TbnMath::Modulus(a, b) + b, b); }

double TbnUtils::RoundForCompare(double value) { return TbnMath::Round(value, 8); }

namespace {
// Saturating: a fraction of a value beyond 64-bit integers has no meaningful parts anyway.
std::int64_t ToInt64Sat(double v) {
  // The negated test also catches NaN, which ends up as INT64_MAX. The limit lies just below 2^63,
  // because casting a double outside the integer range is undefined.
  if (!(std::fabs(v) < 9.2e18)) return v < 0 ? INT64_MIN : INT64_MAX;
  return static_cast<std::int64_t>(v);
}
}  // namespace

void MathUtils::CalcFraction(double value, std::int64_t bound, std::int64_t& numerator,
                             std::int64_t& denominator) {
  // These seeds make the first step yield the whole part over 1. They also stay as the result when
  // no step is taken: a value that is not finite, or a bound below 1, gives a denominator of 0 and
  // a numerator of 1 or, for a negative value, -1.
  double num = 1, den = 0, prevNum = 0, prevDen = 1;
  if (std::isfinite(value)) {
    double a = std::fabs(value), b = 1;
    for (;;) {
      // The remainder is exact; the quotient must agree with it (a / b rounds up to a whole when
      // b divides a but for the last bit, while fmod still leaves almost all of b).
      const double r = std::fmod(a, b);
      const double q = std::nearbyint((a - r) / b);
      const double nextDen = den * q + prevDen;
      // The test comes before the assignments, so num and den keep the last pair that fitted. For
      // 0.375 the steps are 0/1, 1/2, 1/3 and 3/8; a bound of 10 reaches 3/8, a bound of 5 stops
      // at 1/3.
      if (!(nextDen <= static_cast<double>(bound))) break;
      const double nextNum = num * q + prevNum;
      prevNum = num;
      prevDen = den;
      num = nextNum;
      den = nextDen;
      // The expansion is exact here, and going on would make the next fmod divide by zero.
      if (r == 0) break;
      a = b;
      b = r;
    }
  }
  numerator = ToInt64Sat(value < 0 ? -num : num);
  denominator = ToInt64Sat(den);
}

void MathUtils::CalcFraction(double value, std::int64_t bound, bool wantWhole, std::int64_t& whole,
                             std::int64_t& numerator, std::int64_t& denominator) {
  whole = 0;
  if (!wantWhole || !std::isfinite(value)) {
    CalcFraction(value, bound, numerator, denominator);
    return;
  }
  // The split works on the magnitude because floor of a negative value moves away from zero: -2.5
  // would give -3 instead of 2 and a half.
  const double magnitude = std::fabs(value);
  const double w = std::floor(magnitude);
  CalcFraction(magnitude - w, bound, numerator, denominator);
  whole = ToInt64Sat(w);
  if (value < 0) {
    // An integer zero cannot carry a sign, so the numerator takes it then: -2.5 gives -2 and 1/2,
    // while -0.5 gives 0 and -1/2.
    if (whole != 0)
      whole = -whole;
    else
      numerator = -numerator;
  }
}

bool CharUtils::IsSurrogatePair(std::u16string_view text, std::int32_t position) {
  // The position is 0-based, and the negative check must come first because the cast would turn -1
  // into a huge index.
  if (position < 0 || static_cast<std::size_t>(position) >= text.size()) return false;
  return Char_IsSurrogatePair0(text, position);
}

char16_t CharUtils::GetUniFromWin1252(std::uint8_t b) {
  static constexpr char16_t k80[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  // The range test guards the table, since b - 0x80 is a valid index only for these 32 bytes.
  return b >= 0x80 && b <= 0x9F ? k80[b - 0x80] : static_cast<char16_t>(b);
}

std::u16string TbnUtils::UnQuote(std::u16string_view text, char16_t quote) {
  // A lone quote has no partner to close it and comes back unchanged.
  if (text.size() < 2 || text[0] != quote) return std::u16string(text);
  std::u16string result;
  const std::size_t last = text.size() - 1;
  for (std::size_t i = 1; i < last; ++i) {
    if (text[i] != quote) {
      result.push_back(text[i]);
      continue;
    }
    // The last character is left out of the pairing because it counts as the closing quote. With a
    // double quote, "a""b" gives a"b.
    if (i + 1 < last && text[i + 1] == quote) {
      result.push_back(quote);
      ++i;
      continue;
    }
    // The tail is copied through the very last character, so "ab"cd" gives abcd" with its final
    // quote kept.
    result.append(text.substr(i + 1));
    return result;
  }
  return result;
}

}  // namespace tabulon
