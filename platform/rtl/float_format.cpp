/*
 * Converts doubles to text and back, rounding on decimal digits held in a string. FormatFloat
 * picks a section of the pattern, ScanSection counts its placeholders, RoundFor rounds the value
 * to what they can show, and SectionWriter walks the same section again to print it. The two walks
 * must agree on quotes, points and exponents, or digits land in the wrong places. FloatToStr lays
 * out the general form and also serves non-finite values and empty patterns. Parsing rewrites the
 * text as plain ASCII for std::from_chars.
 */
#include "platform/rtl/float_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace rtl {

namespace {

// A decimal form of |value|: 0.digits x 10^exponent; digits has no trailing zeros and is empty
// for zero.
struct Decimal {
  std::string digits;
  // 1234.5 is "12345" with exponent 4, and 0.05 is "5" with exponent -1.
  int exponent = 0;
};

void StripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// |value| correctly rounded to `precision` significant digits (1..18).
Decimal ToDecimal(double value, int precision) {
  Decimal d;
  value = std::fabs(value);
  if (value == 0) return d;
  char buf[64];
  // Scientific form has one digit before the point, so precision - 1 after it gives `precision`
  // digits in all.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
  int e = 0;
  // std::from_chars accepts a minus but no plus, so a plus is stepped over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e);
  // The printed form is d.ddd while Decimal is 0.dddd, hence one more: 1.2345e+03 becomes exponent
  // 4.
  d.exponent = e + 1;
  StripTrailingZeros(d);
  return d;
}

// Keeps `keep` leading digits, rounding half away from zero on the digit after them.
void RoundToDigits(Decimal& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  // The value lies below a tenth of the last kept place, so it cannot round up. With keep equal to
  // 0 it still can: 0.6 in whole units becomes 1.
  if (keep < 0) {
    d = Decimal();
    return;
  }
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9')
      d.digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++d.digits[static_cast<std::size_t>(i)];
    } else {
      // The carry ran past the first digit: 9.96 kept to two digits goes from "99" to "00", then
      // "100" with exponent 2, which strips to "1", that is 10.
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  StripTrailingZeros(d);
}

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Splits a pattern into sections at ';' outside quotes; an unclosed quote runs to the end.
std::vector<std::u16string_view> SplitSections(std::u16string_view pattern) {
  std::vector<std::u16string_view> sections;
  std::size_t start = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    if (c == u'"' || c == u'\'') {
      auto close = pattern.find(c, i + 1);
      i = close == std::u16string_view::npos ? pattern.size() : close;
    } else if (c == u';') {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last section is added even when empty, so the result has at least one element.
  sections.push_back(pattern.substr(start));
  return sections;
}

struct SectionInfo {
  int digitCount = 0;    // '0' and '#' placeholders (exponent zeros excluded)
  int decimalIndex = 0;  // placeholders before the decimal point
  int minInt = 0;        // integer places forced by '0'
  int minFrac = 0;       // fraction places forced by '0'
  bool thousands = false;
  bool scientific = false;
};

// Counts what the section can show before anything is written. "#,##0.00" gives digitCount 6,
// decimalIndex 4, minInt 1 and minFrac 2, with thousands on.
SectionInfo ScanSection(std::u16string_view s) {
  SectionInfo info;
  int decimalIndex = -1, firstZero = -1, lastZero = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    switch (c) {
      case u'"':
      case u'\'': {
        auto close = s.find(c, i + 1);
        i = close == std::u16string_view::npos ? s.size() : close;
        break;
      }
      case u',':
        if (decimalIndex < 0) info.thousands = true;
        break;
      case u'.':
        // The first point fixes the split between integer and fraction; later ones are ignored.
        if (decimalIndex < 0) decimalIndex = info.digitCount;
        break;
      case u'E':
      case u'e':
        // An E without a sign after it is ordinary text. The zeros of a real exponent are skipped
        // so that they don't count as mantissa digits.
        if (!info.scientific && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
          info.scientific = true;
          ++i;
          while (i + 1 < s.size() && s[i + 1] == u'0') ++i;
        }
        break;
      case u'#':
        ++info.digitCount;
        break;
      case u'0':
        if (firstZero < 0) firstZero = info.digitCount;
        ++info.digitCount;
        lastZero = info.digitCount;
        break;
      default:
        break;
    }
  }
  info.decimalIndex = decimalIndex < 0 ? info.digitCount : decimalIndex;
  // A '#' to the right of the first '0' is forced as well: "0##" asks for three integer places.
  info.minInt = firstZero >= 0 && firstZero < info.decimalIndex ? info.decimalIndex - firstZero : 0;
  info.minFrac = lastZero > info.decimalIndex ? lastZero - info.decimalIndex : 0;
  return info;
}

// Writes one section for a rounded decimal value.
class SectionWriter {
 public:
  // Both arguments are held by reference and must outlive the writer.
  SectionWriter(const SectionInfo& info, const TFormatSettings& fs) : info_(info), fs_(fs) {}

  // The result is moved out and decimalDone_ stays set, so a writer serves one call.
  std::u16string Write(std::u16string_view section, const Decimal& d, int shownExponent) {
    d_ = d;
    shownExponent_ = shownExponent;
    const int maxFrac = info_.digitCount - info_.decimalIndex;
    if (info_.scientific) {
      // 12345 under "0.00E+00" arrives as digits "123" with shown exponent 4: one integer digit
      // and two fraction digits, printed as 1.23E+04.
      intCount_ = info_.decimalIndex;
      // The mantissa shows all of its integer places, padded with zeros.
      if (d_.digits.empty()) d_.digits.push_back('0');
      d_.digits.resize(std::max<std::size_t>(d_.digits.size(), std::size_t(intCount_)), '0');
      int significantFrac = static_cast<int>(d_.digits.size()) - intCount_;
      fracCount_ = std::min(maxFrac, std::max(info_.minFrac, significantFrac));
    } else {
      intCount_ = std::max(d_.exponent, 0);
      // Leading fraction zeros count too: 0.05 has one digit and exponent -1, so it needs two
      // places.
      int significantFrac = static_cast<int>(d_.digits.size()) - d_.exponent;
      fracCount_ = std::min(maxFrac, std::max(info_.minFrac, std::max(significantFrac, 0)));
    }

    int place = info_.decimalIndex;  // place of the next integer placeholder (1 = units)
    int fracIndex = 0;
    bool first = true;
    bool exponentDone = false;
    for (std::size_t i = 0; i < section.size(); ++i) {
      char16_t c = section[i];
      switch (c) {
        case u'0':
        case u'#':
          if (place > 0) {
            // The first placeholder also prints the digits the pattern has no room for. 1234567
            // under "#,##0" prints places 7 to 5 here, then place 4 as usual, giving 1,234,567.
            if (first && intCount_ > info_.decimalIndex)
              for (int p = intCount_; p > info_.decimalIndex; --p) PutIntDigit(p);
            if (place <= intCount_) {
              // Pads up to the forced width: 5 under "000" gives 005.
              PutIntDigit(place);
            } else if (place <= info_.minInt && !info_.scientific) {
              PutChar(u'0', place);
            }
            --place;
          } else {
            // With no integer placeholder, the whole part is printed ahead of the first fraction
            // placeholder: 12.5 under ".00" gives 12.50.
            if (first && info_.decimalIndex == 0)
              for (int p = intCount_; p > 0; --p) PutIntDigit(p);
            if (fracIndex < fracCount_) {
              // The separator waits for a fraction digit, so 5 under "0.##" prints as 5 with no
              // trailing point.
              if (!decimalDone_) out_.push_back(fs_.DecimalSeparator);
              decimalDone_ = true;
              out_.push_back(FracDigit(fracIndex));
            }
            ++fracIndex;
          }
          first = false;
          break;
        case u'.':
        case u',':
          break;
        case u'"':
        case u'\'': {
          auto close = section.find(c, i + 1);
          std::size_t end = close == std::u16string_view::npos ? section.size() : close;
          out_.append(section.substr(i + 1, end - i - 1));
          i = end;
          break;
        }
        case u'E':
        case u'e':
          if (info_.scientific && !exponentDone && i + 1 < section.size() &&
              (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            exponentDone = true;
            out_.push_back(c);
            // Steps onto the sign as well as reading it; with "E-" a positive exponent prints no
            // sign.
            const bool alwaysSign = section[++i] == u'+';
            int zeros = 0;
            while (i + 1 < section.size() && section[i + 1] == u'0') {
              ++zeros;
              ++i;
            }
            if (shownExponent_ < 0) {
              out_.push_back(u'-');
            } else if (alwaysSign) {
              out_.push_back(u'+');
            }
            std::u16string digits = Ascii(std::to_string(std::abs(shownExponent_)));
            // Zeros in the pattern set a minimum width, capped at four; longer exponents print in
            // full.
            if (static_cast<int>(digits.size()) < std::min(zeros, 4))
              out_.append(static_cast<std::size_t>(std::min(zeros, 4)) - digits.size(), u'0');
            out_ += digits;
          } else {
            out_.push_back(c);
          }
          break;
        default:
          out_.push_back(c);
          break;
      }
    }
    return std::move(out_);
  }

 private:
  char16_t IntDigit(int place) const {
    // Places beyond the stored digits read as zero: 1200 is kept as "12" with exponent 4, so
    // places 2 and 1 fall outside.
    std::size_t index = static_cast<std::size_t>(intCount_ - place);
    return index < d_.digits.size() ? char16_t(d_.digits[index]) : u'0';
  }
  char16_t FracDigit(int j) const {
    // A negative index is a zero right after the point: 0.05 has exponent -1, so j = 0 gives '0'
    // and j = 1 gives '5'.
    int index = (info_.scientific ? intCount_ : d_.exponent) + j;
    return index >= 0 && index < static_cast<int>(d_.digits.size()) ? char16_t(d_.digits[std::size_t(index)])
                                                                    : u'0';
  }
  void PutIntDigit(int place) { PutChar(IntDigit(place), place); }
  void PutChar(char16_t c, int place) {
    out_.push_back(c);
    // place is the digit just written, so separators follow places 4, 7, 10 and so on, never the
    // units.
    if (info_.thousands && !info_.scientific && fs_.ThousandSeparator != 0 && place > 1 &&
        (place - 1) % 3 == 0)
      out_.push_back(fs_.ThousandSeparator);
  }

  const SectionInfo& info_;
  const TFormatSettings& fs_;
  Decimal d_;
  int shownExponent_ = 0;
  int intCount_ = 0;
  int fracCount_ = 0;
  bool decimalDone_ = false;
  std::u16string out_;
};

// Rounds |value| as the section shows it; the shown exponent is set for scientific sections.
Decimal RoundFor(const SectionInfo& info, double value, int& shownExponent) {
  shownExponent = 0;
  if (info.scientific) {
    // Rounds straight to the number of placeholders; the clamp keeps the precision within
    // ToDecimal's range.
    Decimal d = ToDecimal(value, std::clamp(info.digitCount, 1, 18));
    // The exponent drops by the integer places shown: 12345 under "00.0E+0" has 5 - 2 = 3 and
    // prints 12.3E+3. Zero keeps exponent 0.
    if (!d.digits.empty()) shownExponent = d.exponent - info.decimalIndex;
    return d;
  }
  // Takes 18 digits first so that halves are judged near the stored binary value: 2.675 is held as
  // 2.67499999999999982 and gives 2.67 under "0.00".
  Decimal d = ToDecimal(value, 18);
  if (!d.digits.empty()) RoundToDigits(d, d.exponent + (info.digitCount - info.decimalIndex));
  return d;
}

bool SectionIsEmpty(const std::vector<std::u16string_view>& sections, std::size_t i) {
  return i >= sections.size() || sections[i].empty();
}

}  // namespace

std::u16string FormatFloat(std::u16string_view pattern, double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return FloatToStr(value, fs);
  const auto sections = SplitSections(pattern);
  std::size_t chosen = value > 0 ? 0 : value < 0 ? 1 : 2;
  // A missing or empty section falls back to the first one.
  if (SectionIsEmpty(sections, chosen)) chosen = 0;
  if (sections[chosen].empty()) return FloatToStr(value, fs);

  SectionInfo info = ScanSection(sections[chosen]);
  int shownExponent = 0;
  Decimal d = RoundFor(info, value, shownExponent);
  bool negative = value < 0;
  // With "0.00;(0.00)", -0.001 rounds to nothing and prints 0.00, without brackets.
  if (d.digits.empty() && value != 0) {
    // Rounded away to nothing: shown as zero, never as a negative zero.
    negative = false;
    if (!SectionIsEmpty(sections, 2)) {
      chosen = 2;
    } else {
      chosen = 0;
    }
    // The section may have changed, and its counts with it, so it is scanned again before zero is
    // laid out.
    info = ScanSection(sections[chosen]);
    d = RoundFor(info, 0.0, shownExponent);
  }
  std::u16string out;
  if (negative && chosen == 0) out.push_back(u'-');
  out += SectionWriter(info, fs).Write(sections[chosen], d, shownExponent);
  return out;
}

std::u16string FloatToStr(double value, const TFormatSettings& fs) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
  // Fifteen digits hide binary noise: 0.1 + 0.2 prints as 0.3. The text may therefore not read
  // back as the same double.
  Decimal d = ToDecimal(value, 15);
  if (d.digits.empty()) return u"0";
  std::u16string out;
  if (value < 0) out.push_back(u'-');
  const std::u16string digits = Ascii(d.digits);
  const int n = static_cast<int>(digits.size());
  // Decimal's exponent is one above the printed one: 1E15 has 16 and 1E-5 has -4, both scientific,
  // while 0.0001 has -3 and stays plain.
  if (d.exponent > 15 || d.exponent < -3) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back(fs.DecimalSeparator);
      out.append(digits, 1);
    }
    out.push_back(u'E');
    out += Ascii(std::to_string(d.exponent - 1));
  } else if (d.exponent <= 0) {
    out.push_back(u'0');
    out.push_back(fs.DecimalSeparator);
    out.append(static_cast<std::size_t>(-d.exponent), u'0');
    out += digits;
  } else {
    out.append(digits, 0, static_cast<std::size_t>(std::min(n, d.exponent)));
    // Restores the stripped zeros of a whole number: 1200 is "12" with exponent 4, so two are
    // added.
    if (n < d.exponent) out.append(static_cast<std::size_t>(d.exponent - n), u'0');
    if (n > d.exponent) {
      out.push_back(fs.DecimalSeparator);
      out.append(digits, static_cast<std::size_t>(d.exponent));
    }
  }
  return out;
}

// `out` is written on success alone. The text is copied to `ascii` with '.' as the point and no
// leading plus, because std::from_chars takes no other point and rejects a plus.
bool TryStrToFloat(std::u16string_view s, double& out, const TFormatSettings& fs) {
  std::size_t i = 0, n = s.size();
  while (i < n && s[i] == u' ') ++i;
  while (n > i && s[n - 1] == u' ') --n;
  std::string ascii;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) {
    if (s[i] == u'-') ascii.push_back('-');
    ++i;
  }
  int mantissaDigits = 0;
  // "123.4" gives 3 and "0.001" gives -2. It serves to tell underflow from overflow below.
  int leadingExponent = 0;  // decimal exponent of the first significant digit, roughly
  bool seenNonZero = false, seenPoint = false;
  for (; i < n; ++i) {
    char16_t c = s[i];
    if (IsAsciiDigit(c)) {
      ++mantissaDigits;
      if (c != u'0') seenNonZero = true;
      if (seenNonZero && !seenPoint) ++leadingExponent;
      if (!seenNonZero && seenPoint) --leadingExponent;
      ascii.push_back(char(c));
    } else if (c == fs.DecimalSeparator && !seenPoint) {
      seenPoint = true;
      ascii.push_back('.');
    } else {
      break;
    }
  }
  // Refuses text without a digit before the exponent, such as "-", "." or "E5".
  if (mantissaDigits == 0) return false;
  long long exponent = 0;
  if (i < n && (s[i] == u'E' || s[i] == u'e')) {
    ascii.push_back('e');
    ++i;
    bool negativeExponent = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
      negativeExponent = s[i] == u'-';
      ascii.push_back(char(s[i++]));
    }
    std::size_t start = i;
    for (; i < n && IsAsciiDigit(s[i]); ++i) {
      ascii.push_back(char(s[i]));
      // Stops growing once past 100000, so a long run of digits cannot overflow; the sum below
      // needs no more than its sign and rough size.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - u'0');
    }
    if (i == start) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return false;
  double v = 0;
  const char* begin = ascii.data();
  auto res = std::from_chars(begin, begin + ascii.size(), v, std::chars_format::general);
  // std::from_chars reports too small and too large alike, so the estimated exponent decides:
  // 1E-400 gives 1 - 400 < 0 and reads as zero, while 1E400 fails.
  if (res.ec == std::errc::result_out_of_range) {
    if (!seenNonZero || leadingExponent + exponent < 0) {
      out = ascii[0] == '-' ? -0.0 : 0.0;  // too small: reads as zero
      return true;
    }
    return false;  // too large
  }
  if (res.ec != std::errc() || res.ptr != begin + ascii.size()) return false;
  out = v;
  return true;
}

double StrToFloat(std::u16string_view s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs))
    throw EConvertError(u"'" + std::u16string(s) + u"' is not a valid floating point value");
  return v;
}

// A number too large for a double also yields def, while one too small yields zero.
double StrToFloatDef(std::u16string_view s, double def, const TFormatSettings& fs) {
  double v;
  return TryStrToFloat(s, v, fs) ? v : def;
}

}  // namespace rtl
