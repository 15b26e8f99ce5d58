#pragma once
// Conversions shared around the cell value: values a cell or formula may hold, values read as
// numbers, number text with percent, currency and exponent marks, display text, XML Booleans, and
// small byte, text and arithmetic helpers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/cell_value.h"
#include "engine/core/formula_value.h"

namespace tabulon {

struct TNumberFormat;

struct TExcelTypes {
  // A date-time becomes the Number of its serial (raising for one out of range); a formula its
  // cached result; anything else is copied.
  static void ConvertToAllowedObject(const TCellValue& value, bool dates1904, TCellValue& result);
  // An array gives its top-left element (empty without rows or columns), a date-time the number of
  // its serial in the given date system, a missing argument the number 0.
  static TFormulaValue ConvertToAllowedObject(const TFormulaValue& value, bool dates1904);
  static TSingleFormulaValue ConvertToAllowedObject(const TSingleFormulaValue& value, bool dates1904);
  // The value as a number for comparisons and criteria, after the conversion above in the 1904
  // system: errors give 0 and their code, other non-numbers 1 or 0 (TRUE, non-empty text); the
  // error code is 255 when the value is no error.
  static double GetNumberFromObject(const TCellValue& value, TCellValueKind& kind, std::int32_t& errorCode);
};

// Number text in the current culture (current) or the invariant one: percent, currency and
// exponent marks are reported in format, a percent divides by 100. FALSE for text that is no
// number; never raises.
bool ConvertToNumber(std::u16string_view text, bool current, double& number, TNumberFormat& format);
bool ConvertToNumber(std::u16string_view text, bool current, double& number);

struct TbnConvert {
  // Empty gives "", a Boolean the formula word for TRUE or FALSE, anything else ToSimpleString.
  static std::u16string ToString(const TCellValue& value);
  static std::u16string ToStringWithArrays(const TCellValue& value) { return value.ToSimpleString(); }
  // The value of an XML Boolean attribute; any other text raises core error 1.
  static bool ToXlsxBoolean(std::u16string_view text);
};

struct TbnUtils {
  // Same length and bytes.
  static bool CompareMem(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
  // count bytes of each from its start; FALSE when either array is too short.
  static bool CompareMem(std::span<const std::uint8_t> a, std::int32_t startA,
                         std::span<const std::uint8_t> b, std::int32_t startB, std::int32_t count);
  // Shorter first, then the first differing item decides; -1, 0 or 1.
  static std::int32_t CompareArray(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
  static std::int32_t CompareArray(std::span<const std::u16string> a, std::span<const std::u16string> b);
  // The remainder with the sign of the divisor.
  static double MathMod(double a, double b);
  // Rounded to 8 decimals before stored doubles are compared.
  static double RoundForCompare(double value);
  // Text that begins with quote loses its quotes (a doubled quote reads as one); a single quote ends
  // the copy and what follows it is appended as it is. The last character is taken as the closing
  // quote, so an unterminated text loses it. Other text comes back unchanged.
  static std::u16string UnQuote(std::u16string_view text, char16_t quote);
};

struct MathUtils {
  // The closest fraction of |value| whose denominator stays within bound (continued fractions);
  // the numerator takes the value's sign.
  static void CalcFraction(double value, std::int64_t bound, std::int64_t& numerator,
                           std::int64_t& denominator);
  // With wantWhole the whole part is taken out first and carries the sign; without, whole is 0.
  static void CalcFraction(double value, std::int64_t bound, bool wantWhole, std::int64_t& whole,
                           std::int64_t& numerator, std::int64_t& denominator);
};

struct CharUtils {
  static bool IsSurrogatePair(std::u16string_view text, std::int32_t position);
  // Windows-1252 for bytes 80-9F (its five holes keep their number); any other byte maps to itself.
  static char16_t GetUniFromWin1252(std::uint8_t b);
};

}  // namespace tabulon
