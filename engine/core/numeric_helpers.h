#pragma once
// Numeric operations whose rounding and range behaviour must match spreadsheet conventions.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon {

class TTabulonFormatSettings;

struct TbnMath {
  static double Truncate(double x);
  static double Floor(double x);
  static double Ceiling(double x);
  // Halves to the even neighbour.
  static double Round(double x);
  // To digits decimal places (negative: tens, hundreds, ...); digits outside -20..20 raise the range error.
  static double Round(double x, int digits);
  // With halfUp, positive halves go up (2.5 -> 3) while negative halves keep the even rule (-2.5 -> -2).
  static double Round(double x, bool halfUp);
  // b times the fractional part of a / b.
  static double Modulus(double a, double b);
  // Infinity above 709.782712893384, 0 below -745.1332191019411.
  static double Exp(double x);
  // General text with precision significant digits and at least digits exponent digits; "E+" for
  // positive exponents (1E+20).
  static std::u16string FloatToStrGeneral(double x, int precision, int digits,
                                          const TTabulonFormatSettings& settings);
};

struct TbnMisc {
  static double DecimalFromOACurrency(int64_t c);
  // Raises the conversion error when the text is not a hexadecimal integer.
  static int32_t HexToNumber(std::u16string_view text);
  static bool TryParse(std::u16string_view text, int32_t& value);
  static bool TryParse(std::u16string_view text, int64_t& value);
};

bool IsInfinity(double x);
// Whole days between two date-times, negative when a is earlier than b.
int32_t DaysBetweenSign(double a, double b);

}  // namespace tabulon
