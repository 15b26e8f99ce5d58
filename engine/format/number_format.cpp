// The number-format renderer: entry points, General, the choice by value kind, text sections and
// the walk over a number section (colour tags, regional tags, bracket blocks, literals, "@").
#include "engine/format/number_format.h"

#include <charconv>
#include <cmath>

#include "engine/core/excel_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/locale_data.h"
#include "engine/core/tbn_date_time.h"
#include "engine/format/format_sections.h"
#include "engine/format/number_format_walk.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/float_format.h"

namespace tabulon::format_detail {

// The copy has the length of the input, so an index into one is valid in the other; FormatNumber
// relies on this when it reads Up at p.
std::u16string UpperAscii(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = UpAscii(c);
  return out;
}

bool StartsWithNoCase(std::u16string_view s, std::size_t at, std::u16string_view what) {
  // Testing at first keeps the unsigned subtraction from wrapping round.
  if (at > s.size() || s.size() - at < what.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i)
    if (UpAscii(s[at + i]) != UpAscii(what[i])) return false;
  return true;
}

// Reads a tag such as "[$€-407]" at pos: the text before the hyphen goes to out and the
// hexadecimal culture id changes the settings. A false result means no tag and nothing changed;
// true means pos is past the tag, even if its id could not be used.
bool CheckRegionalSettings(std::u16string_view s, std::int32_t& pos, std::u16string& out,
                           TSettingsInForce& settings) {
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  // The shortest tag taken here has four characters; a shorter "[$]" at the end is left to
  // CheckOptional.
  if (n - pos < 4 || s[pos] != u'[' || s[pos + 1] != u'$') return false;
  std::int32_t i = pos + 2;
  while (i < n && s[i] != u'-' && s[i] != u']') out.push_back(s[i++]);
  if (i >= n) {  // no "]": the tag takes the rest of the section
    pos = n;
    return true;
  }
  if (s[i] == u']') {
    pos = i + 1;
    return true;
  }
  const std::int32_t idStart = ++i;
  while (i < n && s[i] != u']') ++i;
  const std::int32_t idEnd = i;
  pos = i < n ? i + 1 : n;
  std::int32_t lcid = 0, shift = 0;
  // Read from the last digit backwards and at most four of them, so the low 16 bits count:
  // "1010409" gives 0x0409, built from 9, then 0 shifted by 4, 4 by 8 and 0 by 12.
  for (std::int32_t j = idEnd - 1; j >= idStart && j >= idEnd - 4; --j, shift += 4) {
    const char16_t c = s[j];
    std::int32_t v;
    if (c >= u'0' && c <= u'9')
      v = c - u'0';
    else if (c >= u'a' && c <= u'f')
      v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      v = c - u'A' + 10;
    else
      return true;
    lcid |= v << shift;
  }
  const std::u16string name = GetLocaleNameFromLCID(lcid);
  if (name.empty()) return true;
  try {
    // Copies the settings once; a culture that is not known leaves the copy as it was.
    ApplyCultureNames(name, settings.Edit());
  } catch (...) {
    // Culture data that cannot be read leaves the settings as they were.
  }
  return true;
}

}  // namespace tabulon::format_detail

namespace tabulon {

using namespace format_detail;

namespace {

struct TNamedColor {
  std::u16string_view Name;
  std::uint32_t Argb;
};
constexpr TNamedColor kColors[] = {
    {u"BLACK", 0xFF000000},   {u"CYAN", 0xFF00FFFF}, {u"BLUE", 0xFF0000FF},  {u"GREEN", 0xFF008000},
    {u"MAGENTA", 0xFFFF00FF}, {u"RED", 0xFFFF0000},  {u"WHITE", 0xFFFFFFFF}, {u"YELLOW", 0xFFFFFF00},
};

// A colour tag at the start of s: the characters it takes (0 when there is none).
std::int32_t CheckColor(std::u16string_view s, TUIColor& color, TExcelFile* workbook) {
  if (s.empty() || s[0] != u'[') return 0;
  const std::size_t close = s.find(u']');
  if (close == std::u16string_view::npos || close == 0) return 0;
  const std::u16string tag = UpperAscii(s.substr(1, close - 1));
  for (const TNamedColor& c : kColors)
    if (tag == c.Name) {
      color = TUIColor::FromArgbConst(c.Argb);
      return static_cast<std::int32_t>(close) + 1;
    }
  // One to three digits may follow "COLOR", so the index cannot overflow; "[Color10]" asks for
  // palette entry 10. Without a workbook there is no palette and the tag is not taken as a colour.
  if (tag.size() > 5 && tag.size() <= 8 && tag.starts_with(u"COLOR") && workbook != nullptr) {
    std::int32_t index = 0;
    for (std::size_t i = 5; i < tag.size(); ++i) {
      if (tag[i] < u'0' || tag[i] > u'9') return 0;
      index = index * 10 + (tag[i] - u'0');
    }
    if (index < 1 || index > workbook->Get_ColorPaletteCount()) return 0;
    color = workbook->GetColorPalette(index);
    return static_cast<std::int32_t>(close) + 1;
  }
  return 0;
}

// Significant digits of x (finite, not 0) rounded half away from zero to precision digits, and the
// decimal exponent of the first one.
std::string SignificantDigits(double x, int precision, int& exponent) {
  char buf[64];
  // Forty decimals give 41 digits, so precision must not exceed 40 for the rounding digit to
  // exist. The text needs at most 47 characters and fits the buffer.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 40);
  const std::string sci(buf, res.ptr);
  const std::size_t e = sci.find('e');
  exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  // The first dropped digit decides: 2.5 at one digit has "5" next and becomes 3.
  const bool up = digits[static_cast<std::size_t>(precision)] >= '5';
  digits.resize(static_cast<std::size_t>(precision));
  if (up) {
    // Carries through nines. For 9.96 at two digits "99" turns into "00", a 1 goes in front, the
    // last digit is dropped and the exponent grows to 1, which is 10.
    int i = precision - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits;
}

// The General text of a number: precision significant digits, fixed notation when the number of
// whole digits lies between -3 and precision, otherwise scientific.
std::u16string GeneralNumber(double x, int precision, int exponentDigits, const rtl::TFormatSettings& fs) {
  if (!std::isfinite(x)) return std::u16string(TFormulaMessages::ErrString(36));
  // Zero has no first significant digit, so it does not go through SignificantDigits.
  if (x == 0) return u"0";
  int exp10 = 0;
  const std::string digits = SignificantDigits(x, precision, exp10);
  std::u16string out;
  if (x < 0) out.push_back(u'-');
  const int whole = exp10 + 1;
  // 0.00012 has a whole of -3 and is written as "0", the separator, three zeros and "12"; 0.000012
  // has -4 and goes on to the scientific form.
  if (whole >= -3 && whole <= precision) {
    if (whole <= 0) {
      out.push_back(u'0');
      out.push_back(fs.DecimalSeparator);
      out.append(static_cast<std::size_t>(-whole), u'0');
      for (char c : digits) out.push_back(static_cast<char16_t>(c));
    } else {
      // Trailing zeros were trimmed, so 1500 arrives as "15" and the missing whole digits are
      // filled with 0.
      for (int i = 0; i < whole; ++i)
        out.push_back(i < static_cast<int>(digits.size()) ? static_cast<char16_t>(digits[i]) : u'0');
      if (static_cast<int>(digits.size()) > whole) {
        out.push_back(fs.DecimalSeparator);
        for (std::size_t i = static_cast<std::size_t>(whole); i < digits.size(); ++i)
          out.push_back(static_cast<char16_t>(digits[i]));
      }
    }
    return out;
  }
  out.push_back(static_cast<char16_t>(digits[0]));
  if (digits.size() > 1) {
    out.push_back(fs.DecimalSeparator);
    for (std::size_t i = 1; i < digits.size(); ++i) out.push_back(static_cast<char16_t>(digits[i]));
  }
  out.push_back(u'E');
  out.push_back(exp10 < 0 ? u'-' : u'+');
  std::u16string e;
  for (char c : std::to_string(exp10 < 0 ? -exp10 : exp10)) e.push_back(static_cast<char16_t>(c));
  // Widths above 4 do not pad, so the 10 that GeneralText passes leaves an exponent of 5 as a
  // single digit.
  if (exponentDigits <= 4 && static_cast<int>(e.size()) < exponentDigits)
    e.insert(0, static_cast<std::size_t>(exponentDigits) - e.size(), u'0');
  return out + e;
}

std::u16string GeneralText(const TCellValue& v) {
  switch (v.Kind) {
    case TCellValueKind::Error:
      return std::u16string(TFormulaMessages::ErrString(static_cast<std::int32_t>(v.NumberValue)));
    case TCellValueKind::Number: {
      const double a = std::fabs(v.NumberValue);
      // Below 1e11 the precision covers the whole digits, so integers are written in full. From
      // there on six digits are fewer than the whole ones, at least twelve, which forces the
      // scientific form: 123456789012 becomes 1.23457E+11.
      const int p = a < 1e10 ? 10 : a < 1e11 ? 11 : 6;
      return GeneralNumber(v.NumberValue, p, p, rtl::FormatSettings());
    }
    case TCellValueKind::Boolean:
      return std::u16string(TFormulaMessages::TokenString(v.NumberValue != 0 ? 1 : 2));
    default:
      return v.ToSimpleString();
  }
}

// Literal characters of a section: what they show, and the units taken (0: not a literal).
std::int32_t CheckLiteral(std::u16string_view s, std::int32_t p, std::u16string& out) {
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  const char16_t c = s[p];
  if (c < 0xFF) {
    switch (c) {
      case u' ':
      case u'$':
      case u'(':
      case u')':
      case u'!':
      case u'^':
      case u'&':
      case u'\'':
      case u'-':
      case 0xB4:
      case u'~':
      case u'{':
      case u'}':
      case u'=':
      case u'<':
      case u'>':
      case u'/':
        out.push_back(c);
        return 1;
      default:
        break;
    }
    // 0 is missing because it is a digit placeholder, left to CheckNumber.
    if (c >= u'1' && c <= u'9') {
      out.push_back(c);
      return 1;
    }
  }
  // The fill character after "*" is shown once, just like an escaped one.
  if (c == u'\\' || c == u'*') {
    if (p + 1 >= n) return 1;  // nothing left to show
    const std::int32_t u = CharUnits(s, p + 1);
    out.append(s.substr(p + 1, u));
    return 1 + u;
  }
  // The width of the next character is shown as one space, and that character is consumed with it.
  if (c == u'_') {
    if (p + 1 >= n) return 1;
    out.push_back(u' ');
    return 1 + CharUnits(s, p + 1);
  }
  if (c == u'"') {
    const std::size_t close = s.find(u'"', static_cast<std::size_t>(p) + 1);
    if (close == std::u16string_view::npos) {
      out.append(s.substr(p + 1));
      return n - p;
    }
    out.append(s.substr(p + 1, close - p - 1));
    return static_cast<std::int32_t>(close) + 1 - p;
  }
  return 0;
}

// A bracket block at p: skipped, with a currency text of "[$...]" shown. Without "]" it takes the
// rest of the section, so the walk never stands still or steps back.
std::int32_t CheckOptional(std::u16string_view s, std::int32_t p, std::u16string& out) {
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  if (s[p] != u'[') return 0;
  const std::size_t close = s.find(u']', static_cast<std::size_t>(p));
  const std::int32_t end = close == std::u16string_view::npos ? n : static_cast<std::int32_t>(close);
  // From "[$USD-409]" USD is shown; a block such as "[>5]" shows nothing.
  if (p + 1 < end && s[p + 1] == u'$') {
    std::int32_t i = p + 2;
    while (i < end && s[i] != u'-') out.push_back(s[i++]);
  }
  return (close == std::u16string_view::npos ? n : end + 1) - p;
}

// Walks the section with w.p as the cursor. The helpers may move it and add to w.Result; a round
// in which none of them moves it either finds the word General or ends the walk. The minus is put
// in front after the walk.
std::u16string FormatNumber(std::u16string_view section, double v, bool hideSign, bool dates1904,
                            TUIColor& color, TExcelFile* workbook, bool& hasDate, bool& hasTime,
                            const TCellValue& plain) {
  TSectionWalk w;
  w.S = section;
  w.Up = UpperAscii(section);
  w.Value = v;
  w.Dates1904 = dates1904;
  w.SecondDigits = SecondFractionDigits(section);
  w.Elapsed = HasElapsedTag(w.Up);
  const std::int32_t n = static_cast<std::int32_t>(section.size());
  w.p = CheckColor(section, color, workbook);
  bool ended = false;
  bool error = false;
  while (w.p < n && !w.Final) {
    const std::int32_t start = w.p;
    // The order matters. CheckOptional skips whichever bracket block it meets, so the regional
    // tags, which also change the settings, and the elapsed-time tags must have their turn before
    // it.
    CheckRegionalSettings(section, w.p, w.Result, w.Settings);
    CheckEllapsedTime(w);
    if (w.p < n) w.p += CheckOptional(section, w.p, w.Result);
    if (w.p < n) w.p += CheckLiteral(section, w.p, w.Result);
    CheckDate(w);
    if (w.Final) break;
    // Once a date or time part has been met, number placeholders are no longer read.
    if (!w.HasDate && !w.HasTime) {
      CheckNumber(section, v, w.Settings, w.p, w.Result, false, w.NoSignificantDigits, error);
      if (error) return std::u16string(TFormulaMessages::ErrString(36));
    }
    if (w.p < n && section[w.p] == u'@') {
      w.Result += plain.ToSimpleString();
      // Keeps a minus from being put in front of the value's own text.
      w.TextShown = true;
      ++w.p;
    }
    if (w.p != start) continue;
    const std::u16string general = rtl::FloatToStr(std::fabs(v), w.Settings.Get());
    if (StartsWithNoCase(w.Up, static_cast<std::size_t>(w.p), u"GENERAL")) {
      w.Result += general;
      w.NoSignificantDigits = false;
      w.p += 7;
      continue;
    }
    // A character that nothing recognises discards what was built so far and shows the number in
    // its general form.
    w.Result = general;
    ended = true;
    break;
  }
  hasDate = w.HasDate;
  hasTime = w.HasTime;
  if (w.Final) return w.Result;
  (void)ended;
  // No minus for a section that hides it, for "@", for dates and times that are neither elapsed
  // nor in the 1904 system, and for a section without a date that showed no significant digit.
  const bool avoidSign = hideSign || w.TextShown || ((w.HasDate || w.HasTime) && !dates1904 && !w.Elapsed) ||
                         (w.NoSignificantDigits && !w.HasDate && !w.HasTime);
  // Goes in front of the literals too, so a leading "$" comes after the minus.
  if (v < 0 && !avoidSign) w.Result.insert(0, 1, u'-');
  return w.Result;
}

std::u16string FormatText(const TFormatSections& sections, const TCellValue& value, TUIColor& color,
                          TExcelFile* workbook) {
  const std::u16string text = value.Text.Value();
  // With fewer than four sections there is none for text: it is shown unchanged, and the first
  // section can at most lend its colour.
  if (sections.Count < 4) {
    const std::u16string_view s = sections.Sections[0].Text;
    if (!s.empty()) {
      TUIColor copy = color;
      const std::int32_t taken = CheckColor(s, copy, workbook);
      const std::u16string_view rest = s.substr(static_cast<std::size_t>(taken));
      // The colour counts when the tag stands alone or before General: "[Red]" colours the text,
      // "[Red]0" does not.
      if (taken > 0 && (rest.empty() || (rest.size() == 7 && StartsWithNoCase(rest, 0, u"general"))))
        color = copy;
    }
    return text;
  }
  const std::u16string_view s = sections.Sections[3].Text;
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  std::int32_t p = CheckColor(s, color, workbook);
  std::u16string result;
  while (p < n) {
    std::int32_t taken = CheckOptional(s, p, result);
    if (taken == 0) taken = CheckLiteral(s, p, result);
    if (taken == 0 && s[p] == u'@') {
      result += text;
      taken = 1;
    }
    // A character that is no block, literal or "@" ends the walk, and the bare text is shown
    // instead. A section it can read, such as "(@)", turns ab into (ab).
    if (taken == 0) return text;
    p += taken;
  }
  return result;
}

// The long date ([$-F800]) or long time ([$-F400]) form of a section, if it asks for one.
bool LongDateOrTime(std::u16string_view section, double dateTime, bool valid, bool& hasDate, bool& hasTime,
                    std::u16string& out) {
  const std::u16string up = UpperAscii(section);
  // Searched anywhere in the section, whose other content is then ignored; the date wins when both
  // are there.
  const bool date = up.find(u"[$-F800]") != std::u16string::npos;
  const bool time = !date && up.find(u"[$-F400]") != std::u16string::npos;
  if (!date && !time) return false;
  hasDate = date;
  hasTime = time;
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  out = valid ? rtl::FormatDateTime(date ? fs.LongDateFormat : fs.LongTimeFormat, dateTime, fs)
              : std::u16string(kNoRoom);
  return true;
}

std::u16string FormatWithFormat(const TFormatSections& sections, const TCellValue& v, bool dates1904,
                                TUIColor& color, TExcelFile* workbook, bool& hasDate, bool& hasTime) {
  switch (v.Kind) {
    case TCellValueKind::Empty:
      return {};
    case TCellValueKind::Number: {
      const double x = v.NumberValue;
      const auto choice = sections.GetSection(x);
      if (!choice.Found) return std::u16string(kNoRoom);
      if (choice.UseGeneral) return GeneralText(v);
      double dt = 0;
      // An invalid date is no failure yet, because the section may turn out to show a plain
      // number.
      const bool valid = TTbnDateTime::TryFromOADate(dates1904, x, dt);
      std::u16string out;
      if (LongDateOrTime(choice.Text, dt, valid, hasDate, hasTime, out)) return out;
      return FormatNumber(choice.Text, x, choice.HideSign, dates1904, color, workbook, hasDate, hasTime, v);
    }
    case TCellValueKind::DateTime: {
      double serial = 0;
      if (!TTbnDateTime::TryToOADate(dates1904, v.NumberValue, serial)) return std::u16string(kNoRoom);
      const auto choice = sections.GetSection(serial);
      if (!choice.Found) return std::u16string(kNoRoom);
      if (choice.UseGeneral) return v.ToSimpleString();
      std::u16string out;
      if (LongDateOrTime(choice.Text, v.NumberValue, true, hasDate, hasTime, out)) return out;
      // Stands for the value at "@" and is made positive, since the minus is written separately
      // below.
      const TCellValue number(serial < 0 ? -serial : serial);
      if (serial < 0) {
        // Past the long forms, negative dates are shown in the 1904 system alone. The value is
        // passed as positive so that FormatNumber adds no second minus.
        if (!dates1904) return std::u16string(kNoRoom);
        return u"-" + FormatNumber(choice.Text, -serial, choice.HideSign, dates1904, color, workbook, hasDate,
                                   hasTime, number);
      }
      return FormatNumber(choice.Text, serial, choice.HideSign, dates1904, color, workbook, hasDate, hasTime,
                          number);
    }
    case TCellValueKind::StringValue:
      return FormatText(sections, v, color, workbook);
    default:
      return GeneralText(v);
  }
}

}  // namespace

TRichString TTbnNumberFormat::FormatValue(const TCellValue& value, std::u16string_view format,
                                          TUIColor& color, TExcelFile* workbook, bool& hasDate,
                                          bool& hasTime) {
  hasDate = false;
  hasTime = false;
  const TCellValue v = value.IsFormula() ? TCellValue::FromFormulaValue(value.FormulaResult) : value;
  // Comes before the format is looked at, so a hidden zero leaves the colour unchanged and both
  // flags false.
  if (v.IsNumber() && v.NumberValue == 0 && workbook != nullptr && workbook->Get_HideZeroValues()) return {};
  const TFormatSections sections{std::u16string(format)};
  // Rich text keeps its runs and skips the format unless the sections ask for plain text.
  if (v.IsString() && v.Text.Get_RTFRunCount() > 0 && !sections.ConvertRichToString()) return v.Text;
  const bool dates1904 = workbook != nullptr && workbook->Get_OptionsDates1904();
  if (format.empty()) return TRichString(GeneralText(v));
  return TRichString(FormatWithFormat(sections, v, dates1904, color, workbook, hasDate, hasTime));
}

TRichString TTbnNumberFormat::FormatValue(const TCellValue& value, std::u16string_view format,
                                          TUIColor& color, TExcelFile* workbook) {
  bool hasDate = false, hasTime = false;
  return FormatValue(value, format, color, workbook, hasDate, hasTime);
}

std::u16string TTbnNumberFormat::FormatValue(const TCellValue& value, std::u16string_view format,
                                             TExcelFile* workbook) {
  TUIColor color = TUIColor::Empty();
  return FormatValue(value, format, color, workbook).Value();
}

bool TTbnNumberFormat::HasDateOrTime(std::u16string_view format) {
  TUIColor color = TUIColor::Empty();
  bool hasDate = false, hasTime = false;
  // Formats zero, so the section chosen for zero decides. The null workbook matters: one that
  // hides zeros would return before the flags are set.
  FormatValue(TCellValue(0.0), format, color, nullptr, hasDate, hasTime);
  return hasDate || hasTime;
}

}  // namespace tabulon
