// The number step of the section walk: digit placeholders, decimal point, grouping and scaling
// commas, percent, exponent form and fractions.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/value_conversions.h"
#include "engine/format/number_format_walk.h"

namespace tabulon::format_detail {

namespace {

struct TDigitCollection {
  std::vector<std::uint32_t> Positions;
  std::int32_t DecimalIndex = -1;
  std::int32_t DecimalPos = -1;
  std::int32_t Count() const { return static_cast<std::int32_t>(Positions.size()); }
};

struct TFraction {
  std::int32_t DivPos = -1;
  std::int32_t DenStart = -1, DenEnd = -1;
  bool DenBroken = false;
  std::int32_t NumStart = -1, NumEnd = -1;
  double FixedDen = -1;
  std::int32_t FixedDenEnd = -1;
  std::u16string_view Format;
  std::int32_t StartPos = 0;
  bool HasQuot = false;
  double Quot = 0, Num = 0, Den = 0;
  // Section positions of the placeholders before the "/" and of those after it.
  std::vector<std::int32_t> NumMarks, DenMarks;

  bool IsFixed() const { return FixedDen > 0; }

  void AddToNum(std::int32_t q) {
    NumMarks.push_back(q);
    if (NumEnd >= 0 && NumEnd != q - 1) {
      HasQuot = true;
      NumStart = q;
    }
    if (NumStart < 0) NumStart = q;
    NumEnd = q;
  }
  void AddToDen(std::int32_t q) {
    DenMarks.push_back(q);
    if (DenStart < 0) {
      DenStart = DenEnd = q;
    } else if (!DenBroken && DenEnd == q - 1) {
      DenEnd = q;
    } else {
      DenBroken = true;
    }
  }
  std::int64_t MaxDen() const {
    std::int32_t digits = DenEnd - DenStart + 1;
    if (digits < 1) digits = 1;
    if (digits > 15) digits = 15;
    std::int64_t m = 1;
    for (std::int32_t i = 0; i < digits; ++i) m *= 10;
    return m - 1;
  }
  std::u16string_view Sub(std::int32_t from, std::int32_t to) const {
    const std::int32_t n = static_cast<std::int32_t>(Format.size());
    if (from < 0) from = 0;
    if (to > n) to = n;
    if (from >= to) return {};
    return Format.substr(from, to - from);
  }
  std::u16string_view FormatQuot() const { return Sub(StartPos, NumStart); }
  // Last placeholder of the whole part; what stands between it and the numerator separates them.
  std::int32_t QuotEnd() const {
    std::int32_t e = -1;
    for (const std::int32_t q : NumMarks)
      if (q < NumStart) e = q;
    return e;
  }
  bool Has(char16_t c, bool whole, bool num, bool den) const {
    for (const std::int32_t q : NumMarks)
      if (Format[q] == c && (q < NumStart ? whole : num)) return true;
    if (den)
      for (const std::int32_t q : DenMarks)
        if (q <= DenEnd && Format[q] == c) return true;
    return false;
  }
  std::u16string_view FormatNum() const { return Sub(HasQuot ? NumStart : StartPos, DivPos); }
  // The numerator text with its last placeholder written "0": a zero numerator that shows at all
  // shows its digit in the units place.
  std::u16string FormatNumWithZero() const {
    std::u16string num(FormatNum());
    const std::int32_t from = HasQuot ? NumStart : StartPos;
    if (NumEnd >= from && NumEnd - from < static_cast<std::int32_t>(num.size()))
      num[static_cast<std::size_t>(NumEnd - from)] = u'0';
    return num;
  }
  std::u16string FormatDen() const {
    if (DenStart < 0 || DenStart < DivPos) return {};
    if (IsFixed()) {
      std::u16string den(1, u'#');
      den += Sub(DivPos + 1, DenStart);
      return den;
    }
    return std::u16string(Sub(DivPos + 1, DenEnd + 1));
  }
  std::u16string_view FormatLast() const {
    if (IsFixed()) return Sub(FixedDenEnd + 1, static_cast<std::int32_t>(Format.size()));
    if (DenEnd < 0) return {};
    return Sub(DenEnd + 1, static_cast<std::int32_t>(Format.size()));
  }

  void Calc(double a) {
    if (IsFixed()) {
      Den = FixedDen;
      if (HasQuot) {
        Quot = std::floor(a);
        Num = std::nearbyint((a - Quot) * Den);
        if (Num >= Den) {
          Quot += 1;
          Num -= Den;
        }
      } else {
        Quot = 0;
        Num = std::nearbyint(a * Den);
      }
      return;
    }
    std::int64_t q = 0, n = 0, d = 1;
    MathUtils::CalcFraction(a, MaxDen(), HasQuot, q, n, d);
    if (HasQuot && d > 0 && n >= d) {  // a fraction that rounds to a whole (1.999 as 1 1/1) carries
      q += n / d;
      n %= d;
    }
    Quot = static_cast<double>(q);
    Num = static_cast<double>(n);
    Den = static_cast<double>(d);
  }
};

double Pow10(std::int32_t e) {
  static const double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (e >= 0 && e <= 22) return kExact[e];
  return std::pow(10.0, e);
}

// x / 10^e with the fewest rounding steps; in two steps where 10^e alone would overflow.
double Scale(double x, std::int32_t e) {
  if (e > 300) return Scale(x / Pow10(300), e - 300);
  if (e < -300) return Scale(x * Pow10(300), e + 300);
  return e >= 0 ? x / Pow10(e) : x * Pow10(-e);
}

// Rounds the digit string (the first standing for 10^exp10) to keep digits, halves away from zero.
void RoundDigits(std::string& digits, std::int32_t& exp10, std::int32_t keep) {
  if (keep < 0) {
    digits.clear();
    return;
  }
  if (static_cast<std::size_t>(keep) >= digits.size()) return;
  const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
  digits.resize(static_cast<std::size_t>(keep));
  if (!up) return;
  std::int32_t i = keep - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i >= 0) {
    ++digits[i];
  } else {
    digits.insert(digits.begin(), '1');
    ++exp10;
  }
}

// x (finite, >= 0) in fixed notation with decimals digits after the point, from its 15 significant
// digits (as a cell holds a number), halves rounded away from zero; "0.5" comes back as ".5" and 0
// as "" (no leading zeros).
std::u16string FixedDigits(double x, std::int32_t decimals) {
  std::string digits;  // significant digits, the first standing for 10^exp10
  std::int32_t exp10 = 0;
  if (x != 0) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 40);
    const std::string sci(buf, res.ptr);
    const std::size_t e = sci.find('e');
    exp10 = std::atoi(sci.c_str() + e + 1);
    for (std::size_t i = 0; i < e; ++i)
      if (sci[i] != '.') digits.push_back(sci[i]);
    RoundDigits(digits, exp10, 15);
    RoundDigits(digits, exp10, exp10 + 1 + decimals);
  }
  std::u16string s;
  // Whole part: digits standing for 10^exp10 .. 10^0.
  for (std::int32_t pos = exp10; pos >= 0; --pos) {
    const std::int32_t idx = exp10 - pos;
    const char c = idx < static_cast<std::int32_t>(digits.size()) ? digits[idx] : '0';
    if (s.empty() && c == '0') continue;
    s.push_back(static_cast<char16_t>(c));
  }
  if (decimals > 0) {
    s.push_back(u'.');
    for (std::int32_t k = 1; k <= decimals; ++k) {
      const std::int32_t idx = exp10 + k;  // 10^-k
      const char c = idx >= 0 && idx < static_cast<std::int32_t>(digits.size()) ? digits[idx] : '0';
      s.push_back(static_cast<char16_t>(c));
    }
  }
  return s;
}

struct TScan {
  std::u16string Pattern;
  TDigitCollection Mant, Exp;
  bool InExp = false;
  std::vector<std::int32_t> Commas;
  std::int32_t ExpPos = -1;
  bool ExpMinus = false;
  TFraction Fraction;
  double A = 0;
  TSettingsInForce Settings;

  explicit TScan(const TSettingsInForce& settings) : Settings(settings) {}

  TDigitCollection& Cur() { return InExp ? Exp : Mant; }
};

// Appends the character at i (both units of a pair) and returns the units taken.
std::int32_t AppendChar(std::u16string_view s, std::int32_t i, std::u16string& out) {
  const std::int32_t u = CharUnits(s, i);
  out.append(s.substr(i, u));
  return u;
}

bool ScanFormat(std::u16string_view s, std::int32_t pos, TScan& sc) {
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  std::int32_t i = pos;
  while (i < n) {
    std::int32_t at = i;
    if (CheckRegionalSettings(s, at, sc.Pattern, sc.Settings)) {
      i = at;
      continue;
    }
    const char16_t c = s[i];
    TFraction& f = sc.Fraction;
    if (f.DivPos >= 0 && f.DenStart < 0 && c >= u'1' && c <= u'9') {
      double den = 0;
      std::int32_t j = i;
      while (j < n && j - i < 15 && s[j] >= u'0' && s[j] <= u'9') den = den * 10 + (s[j++] - u'0');
      f.FixedDen = den;
      f.DenStart = i;
      f.FixedDenEnd = j - 1;
      i = j;
      continue;
    }
    switch (c) {
      case u'0':
      case u'#':
      case u'?':
        sc.Cur().Positions.push_back(static_cast<std::uint32_t>(sc.Pattern.size()));
        sc.Pattern.push_back(c);
        if (f.DivPos < 0)
          f.AddToNum(i);
        else
          f.AddToDen(i);
        ++i;
        break;
      case u'.':
        if (sc.Cur().DecimalIndex < 0) {
          sc.Cur().DecimalIndex = sc.Cur().Count();
          sc.Cur().DecimalPos = static_cast<std::int32_t>(sc.Pattern.size());
        }
        sc.Pattern.push_back(sc.Settings.Get().DecimalSeparator);
        ++i;
        break;
      case u',':
        // Before any digit placeholder a comma is plain text.
        if (sc.Mant.Count() == 0 && !sc.InExp)
          sc.Pattern.push_back(u',');
        else
          sc.Commas.push_back(static_cast<std::int32_t>(sc.Pattern.size()));
        ++i;
        break;
      case u'%':
        sc.A *= 100;
        sc.Pattern.push_back(u'%');
        ++i;
        break;
      case u'E':
      case u'e':
        if (sc.ExpPos >= 0) {
          // Only the first "E" starts the exponent; a later one is text.
          sc.Pattern.push_back(c);
          ++i;
        } else if (i + 1 < n) {
          sc.ExpMinus = s[i + 1] == u'-';
          sc.InExp = true;
          sc.ExpPos = static_cast<std::int32_t>(sc.Pattern.size());
          sc.Pattern.push_back(c);
          i += 1 + CharUnits(s, i + 1);
        } else {
          ++i;
        }
        break;
      case u'/':
        sc.Pattern.push_back(u'/');
        if (f.DivPos < 0) f.DivPos = i;
        ++i;
        break;
      case u'_':
        // A last "_", "*" or "\" has nothing to take: it shows nothing.
        if (i + 1 < n) sc.Pattern.push_back(u' ');
        i += 1 + CharUnits(s, i + 1);
        break;
      case u'*':
      case u'\\':
        i += 1;
        if (i < n) i += AppendChar(s, i, sc.Pattern);
        break;
      case u'[': {
        // After a placeholder a bracket is text, copied whole (without "]" the rest of the section).
        std::int32_t j = i;
        while (j < n && s[j] != u']') sc.Pattern.push_back(s[j++]);
        if (j < n) sc.Pattern.push_back(s[j++]);
        i = j;
        break;
      }
      case u'"': {
        std::int32_t j = i + 1;
        while (j < n && s[j] != u'"') sc.Pattern.push_back(s[j++]);
        i = j < n ? j + 1 : n;
        break;
      }
      default:
        i += AppendChar(s, i, sc.Pattern);
        break;
    }
  }
  const std::int32_t len = static_cast<std::int32_t>(sc.Pattern.size());
  if (sc.Exp.DecimalIndex < 0) {
    sc.Exp.DecimalIndex = sc.Exp.Count();
    sc.Exp.DecimalPos = len;
  }
  if (sc.Mant.DecimalIndex < 0) {
    sc.Mant.DecimalIndex = sc.Mant.Count();
    sc.Mant.DecimalPos = sc.ExpPos >= 0 ? sc.ExpPos - 1 : len;
  }
  return sc.Mant.Count() > 0 || sc.Exp.Count() > 0;
}

struct TDigitText {
  std::u16string_view S;
  std::int32_t D;      // index of the decimal point in S
  std::int32_t Shift;  // orders the digits of S stand shifted by
};

// The digit of order k (0 units, 1 tens, -1 first decimal) and whether it is significant.
char16_t GetDigit(const TDigitText& t, std::int32_t k, std::int32_t end, bool& significant) {
  std::int64_t j = static_cast<std::int64_t>(t.D) + t.Shift - (k + 1);
  if (j >= t.D) ++j;
  significant = !((k < 0 && j > end) || (k >= 0 && j < 0));
  return j >= 0 && j <= end ? t.S[static_cast<std::size_t>(j)] : u'0';
}

void AddThousands(std::u16string& pattern, std::size_t x, std::int32_t k, const rtl::TFormatSettings& fs) {
  if (fs.ThousandSeparator != 0 && k > 0 && k % 3 == 0) pattern.insert(x + 1, 1, fs.ThousandSeparator);
}

void ReplaceDigits(std::u16string& pattern, const TDigitCollection& c, const TDigitText& t, bool grouping,
                   bool allDigits, bool denominator, const rtl::TFormatSettings& fs) {
  const std::int32_t last = static_cast<std::int32_t>(t.S.size()) - 1;
  std::int32_t end = last;
  while (end > t.D && t.S[end] == u'0') --end;
  for (std::int32_t i = c.Count() - 1; i >= 0; --i) {
    const std::int32_t k = c.DecimalIndex - i - 1;
    bool sig = false;
    const char16_t digit = GetDigit(t, k, end, sig);
    const std::size_t x = c.Positions[i];
    if (sig || allDigits) {
      pattern[x] = digit;
      if (grouping) AddThousands(pattern, x, k, fs);
      continue;
    }
    switch (pattern[x]) {
      case u'#':
        pattern.erase(x, 1);
        break;
      case u'0':
        if (grouping) AddThousands(pattern, x, k, fs);
        break;
      default:  // "?"
        if (denominator) {
          pattern.erase(x, 1);
          pattern.push_back(u' ');
        } else {
          pattern[x] = u' ';
          // The separator a shown digit would have here turns blank too, so columns still line up.
          if (grouping && fs.ThousandSeparator != 0 && k > 0 && k % 3 == 0) pattern.insert(x + 1, 1, u' ');
        }
        break;
    }
  }
  // Whole digits beyond the placeholders go in front of them.
  std::size_t at = c.Count() > 0 ? c.Positions[0] : static_cast<std::size_t>(c.DecimalPos);
  if (c.DecimalPos >= 0 && static_cast<std::size_t>(c.DecimalPos) < at)
    at = static_cast<std::size_t>(c.DecimalPos);
  if (at > pattern.size()) at = pattern.size();
  for (std::int32_t k = c.DecimalIndex;; ++k) {
    bool sig = false;
    const char16_t digit = GetDigit(t, k, last, sig);
    if (!sig) break;
    pattern.insert(at, 1, digit);
    if (grouping) AddThousands(pattern, at, k, fs);
  }
}

bool OnlySpaces(std::u16string_view s) {
  for (char16_t c : s)
    if (c != u' ') return false;
  return true;
}

// Deeper than this a fraction inside the text after a fraction is not looked for again.
constexpr int kMaxFractionDepth = 8;

std::int32_t RenderPiece(std::u16string_view piece, double value, const TSettingsInForce& settings,
                         std::u16string& result, bool denominator, bool& noSignificantDigits, bool& error,
                         int depth) {
  const std::size_t before = result.size();
  std::int32_t p = 0;
  CheckNumber(piece, value, settings, p, result, denominator, noSignificantDigits, error, depth + 1);
  return static_cast<std::int32_t>(result.size() - before);
}

// A whole part, its separator, numerator, "/" and denominator. A part that shows no digit takes
// its separator with it, leaving blanks where "?" keeps room so that a column still lines up; a
// fraction with nothing over shows the whole alone, or "0" for nothing at all.
void RenderMixedFraction(const TFraction& f, const TSettingsInForce& settings, std::u16string& result,
                         bool& noSignificantDigits, bool& error, int depth) {
  const std::int32_t quotEnd = f.QuotEnd();
  const bool blanks = f.Has(u'?', true, true, true);
  const bool fractionShown = f.Num != 0 || f.Has(u'0', false, true, false);
  std::u16string whole(f.Sub(f.StartPos, quotEnd + 1));
  bool wholeShown = f.Quot != 0 || f.Has(u'0', true, false, false);
  if (!wholeShown && f.Quot == 0 && f.Num == 0 && (f.Has(u'?', true, false, false) || !fractionShown)) {
    whole[static_cast<std::size_t>(quotEnd - f.StartPos)] = u'0';
    wholeShown = true;
  }
  RenderPiece(whole, f.Quot, settings, result, false, noSignificantDigits, error, depth);
  const std::size_t sepAt = result.size();
  // The separator is rendered as "#" followed by it, so that only its text shows.
  std::u16string sep(1, u'#');
  sep += f.Sub(quotEnd + 1, f.NumStart);
  const std::int32_t sepWidth =
      RenderPiece(sep, 0, settings, result, false, noSignificantDigits, error, depth);
  if (!wholeShown) {
    result.resize(sepAt);
    if (f.Has(u'?', true, true, false)) result.append(static_cast<std::size_t>(sepWidth), u' ');
  }
  if (!fractionShown && !blanks) {
    result.resize(sepAt);
    return;
  }
  std::u16string num = f.Num == 0 ? f.FormatNumWithZero() : std::u16string(f.FormatNum());
  std::u16string den = f.FormatDen();
  if (!fractionShown) {
    // Nothing over (then the whole always shows): blanks keep the room of the fraction, one for
    // each of its placeholders and characters.
    for (const std::int32_t q : f.NumMarks)
      if (q >= f.NumStart && q < f.DivPos) num[static_cast<std::size_t>(q - f.NumStart)] = u'0';
    if (!f.IsFixed())
      for (const std::int32_t q : f.DenMarks)
        if (q <= f.DenEnd) den[static_cast<std::size_t>(q - f.DivPos - 1)] = u'0';
  }
  RenderPiece(num, f.Num, settings, result, false, noSignificantDigits, error, depth);
  result.push_back(u'/');
  RenderPiece(den, f.Den, settings, result, true, noSignificantDigits, error, depth);
  if (!fractionShown) result.replace(sepAt, std::u16string::npos, result.size() - sepAt, u' ');
}

}  // namespace

void CheckNumber(std::u16string_view section, double value, const TSettingsInForce& settings,
                 std::int32_t& pos, std::u16string& result, bool denominator, bool& noSignificantDigits,
                 bool& error, int depth) {
  const std::int32_t n = static_cast<std::int32_t>(section.size());
  if (pos >= n) {
    noSignificantDigits = false;
    return;
  }
  TScan sc(settings);
  sc.A = std::fabs(value);
  sc.Fraction.Format = section;
  sc.Fraction.StartPos = pos;
  if (!ScanFormat(section, pos, sc)) {
    noSignificantDigits = true;
    return;
  }
  TFraction& f = sc.Fraction;
  if (f.DivPos >= 0 && depth < kMaxFractionDepth) {
    if (!std::isfinite(sc.A)) {
      error = true;
      pos = n;
      return;
    }
    f.Calc(sc.A);
    std::int32_t p = 0;
    if (f.HasQuot) {
      RenderMixedFraction(f, sc.Settings, result, noSignificantDigits, error, depth);
    } else {
      const std::size_t before = result.size();
      CheckNumber(f.FormatNum(), f.Num, sc.Settings, p, result, false, noSignificantDigits, error, depth + 1);
      if (OnlySpaces(std::u16string_view(result).substr(before))) {
        result.push_back(u'0');
      } else {
        if (f.Num == 0) {
          result.resize(before);
          p = 0;
          CheckNumber(f.FormatNumWithZero(), 0, sc.Settings, p, result, false, noSignificantDigits, error,
                      depth + 1);
        }
        result.push_back(u'/');
        p = 0;
        CheckNumber(f.FormatDen(), f.Den, sc.Settings, p, result, true, noSignificantDigits, error,
                    depth + 1);
      }
    }
    const std::u16string_view last = f.FormatLast();
    if (!last.empty()) {
      std::u16string rest(1, u'#');
      rest += last;
      p = 0;
      CheckNumber(rest, 0, sc.Settings, p, result, false, noSignificantDigits, error, depth + 1);
    }
    pos = n;
    return;
  }

  const bool exponent = sc.ExpPos >= 0;
  double a = sc.A;
  bool grouping = false;
  // A comma stands in front of the placeholder at its pattern position. Between two whole-part
  // placeholders it groups; after the last whole-part placeholder each one scales by 1000.
  const std::int32_t lastWhole =
      sc.Mant.DecimalIndex > 0 ? static_cast<std::int32_t>(sc.Mant.Positions[sc.Mant.DecimalIndex - 1]) : -1;
  for (const std::int32_t at : sc.Commas) {
    if (at > lastWhole)
      a /= 1000;
    else
      grouping = true;
  }
  if (exponent) a = std::fabs(value);
  if (!std::isfinite(a)) {
    error = true;
    pos = n;
    return;
  }
  const std::int32_t I = sc.Mant.DecimalIndex > 0 ? sc.Mant.DecimalIndex : 1;
  const double L = a == 0 ? 0 : std::log10(a);
  const std::int32_t E = static_cast<std::int32_t>(std::floor(L / I)) * I;
  std::int32_t scaleExp = E;
  std::int32_t shift = exponent ? 0 : E;
  std::int32_t D = (sc.Mant.Count() - sc.Mant.DecimalIndex) + shift;
  if (exponent) {
    if (D < 0) D = 0;
  } else if (D < 0) {
    shift -= D;
    scaleExp -= D;
    D = 0;
  }
  if (D > 15) D = 15;
  std::u16string S = FixedDigits(Scale(a, scaleExp), D);
  for (char16_t c : S)
    if (c != u'0' && c != u'.' && c != u',') {
      noSignificantDigits = false;
      break;
    }
  std::size_t d = S.find(u'.');
  if (d == std::u16string::npos) {
    d = S.size();
    S.push_back(u'.');
  }
  std::u16string& pattern = sc.Pattern;
  if (exponent) {
    std::u16string e;
    for (char ch : std::to_string(E < 0 ? -static_cast<std::int64_t>(E) : E))
      e.push_back(static_cast<char16_t>(ch));
    const std::int32_t ed = static_cast<std::int32_t>(e.size());
    e.push_back(u'.');
    ReplaceDigits(pattern, sc.Exp, {e, ed, 0}, false, false, denominator, sc.Settings.Get());
    const std::size_t signAt = std::min(static_cast<std::size_t>(sc.ExpPos) + 1, pattern.size());
    if (E < 0)
      pattern.insert(signAt, 1, u'-');
    else if (!sc.ExpMinus)
      pattern.insert(signAt, 1, u'+');
  }
  ReplaceDigits(pattern, sc.Mant, {S, static_cast<std::int32_t>(d), shift}, grouping, exponent && value == 0,
                denominator, sc.Settings.Get());
  result += pattern;
  pos = n;
}

}  // namespace tabulon::format_detail
