/*
 * Rounds, formats and parses numbers and counts days between date-times, with fixed rules for
 * halves, limits and signs. Round relies on nearbyint, which follows the current floating-point
 * rounding mode, so halves go to the even neighbour only under the default mode. TryParse reports
 * bad text through its result, while HexToNumber and a digits argument out of range raise. The
 * functions keep no state; FloatToStrGeneral takes its decimal separator from the settings passed
 * in.
 */
#include "engine/core/numeric_helpers.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/core/core_errors.h"
#include "engine/core/tabulon_format_settings.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

double TbnMath::Truncate(double x) { return std::trunc(x); }

// Truncation goes toward zero, so only negative fractions need the extra step: -2.5 truncates to
// -2 and becomes -3.
double TbnMath::Floor(double x) {
  const double t = std::trunc(x);
  return x < t ? t - 1 : t;
}

double TbnMath::Ceiling(double x) {
  const double t = std::trunc(x);
  return x > t ? t + 1 : t;
}

double TbnMath::Round(double x) { return std::nearbyint(x); }

double TbnMath::Round(double x, int digits) {
  if (digits < -20 || digits > 20) RaiseRangeError();
  // Zero (of either sign) rounds to itself; colours compare their tints this way by the thousand.
  if (x == 0) return x;
  // Scaled in extended precision so that the halves seen are those of the decimal value.
  const long double factor = std::pow(10.0L, static_cast<long double>(digits < 0 ? -digits : digits));
  // The factor is a power of ten of at least 1 in both branches, which avoids inexact factors such
  // as 0.01. Round(0.125, 2) goes through 12.5 and 12 to 0.12; Round(1250, -2) goes through 12.5
  // and 12 to 1200.
  if (digits >= 0) return static_cast<double>(std::nearbyintl(static_cast<long double>(x) * factor) / factor);
  return static_cast<double>(std::nearbyintl(static_cast<long double>(x) / factor) * factor);
}

double TbnMath::Round(double x, bool halfUp) {
  if (halfUp) {
    const double frac = x - std::trunc(x);
    // The tolerance also catches values just off a half through binary error. Adding 0.1 moves 2.5
    // to 2.6, which rounds to 3; a negative x has a negative fraction and never gets here.
    if (std::fabs(frac - 0.5) <= 0.5e-12) return Round(x + 0.1);
  }
  return Round(x);
}

// The quotient is truncated, so the result takes the sign of a: -7 and 2 give -3.5, then -0.5,
// then -1. A zero b gives NaN.
double TbnMath::Modulus(double a, double b) {
  const double q = a / b;
  return b * (q - std::trunc(q));
}

double TbnMath::Exp(double x) {
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  if (x < -745.1332191019411) return 0.0;
  return std::exp(x);
}

std::u16string TbnMath::FloatToStrGeneral(double x, int precision, int digits,
                                          const TTabulonFormatSettings& settings) {
  if (std::isnan(x)) return u"NAN";
  if (std::isinf(x)) return x > 0 ? u"INF" : u"-INF";
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  if (digits < 0) digits = 0;
  if (digits > 4) digits = 4;
  // Negative zero also ends here, so it is written without a sign.
  if (x == 0) return u"0";

  char buf[64];
  // The digits are rounded once, here, and later steps only place them. The exponent already
  // reflects a carry: 999.9 with precision 3 becomes 1.00e+03, so the result is 1E+3 when digits
  // is 0 or 1.
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, precision - 1);
  std::string sci(buf, res.ptr);
  const bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  const std::size_t ePos = sci.find('e');
  int exponent = std::stoi(sci.substr(ePos + 1));
  std::string mantissa;
  for (std::size_t i = 0; i < ePos; ++i) {
    if (sci[i] != '.') mantissa.push_back(sci[i]);
  }
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();

  const char16_t sep = settings.Settings().DecimalSeparator;
  std::u16string out;
  if (negative) out.push_back(u'-');
  // Plain notation needs the integer digits to fit the precision and an exponent of at least -5:
  // 0.00001 stays plain, 0.000001 gets an exponent.
  if (exponent + 1 <= precision && exponent >= -5) {
    if (exponent < 0) {
      out += u"0";
      out.push_back(sep);
      out.append(static_cast<std::size_t>(-exponent - 1), u'0');
      for (char c : mantissa) out.push_back(char16_t(c));
    } else {
      // Puts back trailing zeros trimmed from the mantissa: 1200 has mantissa 12 and exponent 3
      // and is written 1, 2, 0, 0.
      for (int i = 0; i <= exponent; ++i) {
        out.push_back(i < static_cast<int>(mantissa.size()) ? char16_t(mantissa[i]) : u'0');
      }
      if (static_cast<int>(mantissa.size()) > exponent + 1) {
        out.push_back(sep);
        for (std::size_t i = exponent + 1; i < mantissa.size(); ++i) out.push_back(char16_t(mantissa[i]));
      }
    }
    return out;
  }
  out.push_back(char16_t(mantissa[0]));
  if (mantissa.size() > 1) {
    out.push_back(sep);
    for (std::size_t i = 1; i < mantissa.size(); ++i) out.push_back(char16_t(mantissa[i]));
  }
  out.push_back(u'E');
  // The general text shows no sign for positive exponents; this helper always wants one.
  out.push_back(exponent < 0 ? u'-' : u'+');
  std::u16string expDigits = rtl::Utf8ToUtf16(std::to_string(exponent < 0 ? -exponent : exponent));
  if (static_cast<int>(expDigits.size()) < digits) expDigits.insert(0, digits - expDigits.size(), u'0');
  out += expDigits;
  return out;
}

double TbnMisc::DecimalFromOACurrency(int64_t c) { return static_cast<double>(c) / 10000.0; }

namespace {

template <typename Int>
bool ParseDecimal(std::u16string_view text, Int& value) {
  value = 0;
  if (text.empty()) return false;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == u'+' || text[0] == u'-') {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i == text.size()) return false;
  // Accumulate negatively so that the minimum value fits.
  Int acc = 0;
  for (; i < text.size(); ++i) {
    if (!rtl::IsAsciiDigit(text[i])) return false;
    const Int d = static_cast<Int>(text[i] - u'0');
    // Tests before multiplying, as signed overflow is undefined. For 32 bits and acc -214748364,
    // digit 8 has the limit -214748364 and passes, while digit 9 has -214748363 and fails.
    if (acc < (std::numeric_limits<Int>::min() + d) / 10) return false;
    acc = acc * 10 - d;
  }
  if (!negative) {
    // The minimum has no positive counterpart: "-2147483648" parses, "2147483648" does not.
    if (acc == std::numeric_limits<Int>::min()) return false;
    acc = -acc;
  }
  value = acc;
  return true;
}

}  // namespace

int32_t TbnMisc::HexToNumber(std::u16string_view text) {
  uint32_t v = 0;
  bool ok = !text.empty() && text.size() <= 8;
  for (char16_t c : text) {
    if (!ok) break;
    uint32_t d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      ok = false;
      break;
    }
    v = v << 4 | d;
  }
  if (!ok) RaiseConvertError(u"'$" + std::u16string(text) + u"' is not a valid integer value");
  // Eight digits fill all 32 bits, so FFFFFFFF comes back as -1.
  return static_cast<int32_t>(v);
}

bool TbnMisc::TryParse(std::u16string_view text, int32_t& value) { return ParseDecimal(text, value); }

bool TbnMisc::TryParse(std::u16string_view text, int64_t& value) { return ParseDecimal(text, value); }

bool IsInfinity(double x) { return std::isinf(x); }

namespace {

// Negative date-times keep the time of day as a positive fraction of the (negative) day.
int64_t DateTimeToMilliseconds(double dt) {
  const double day = std::trunc(dt);
  // Makes the value linear before subtraction: -1.25 is day -1 plus 0.25, so -0.75 days or
  // -64800000 ms.
  const double linear = day + std::fabs(dt - day);
  return static_cast<int64_t>(std::llround(linear * 86400000.0));
}

}  // namespace

int32_t DaysBetweenSign(double a, double b) {
  const int64_t diff = DateTimeToMilliseconds(a) - DateTimeToMilliseconds(b);
  // Division drops the part day toward zero: 36 hours give 1 and -36 hours give -1.
  return static_cast<int32_t>(diff / 86400000);
}

}  // namespace tabulon
