// Dates and times in a number section: elapsed-time tags, date and time letters, and the regional
// formats that stand for the built-in date and date-time formats.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/tbn_date_time.h"
#include "engine/format/number_format.h"
#include "engine/format/number_format_walk.h"
#include "platform/rtl/date_time.h"

namespace tabulon::format_detail {

namespace {

constexpr double kMsPerDay = 86400000.0;

// Milliseconds of |days|, rounded to the unit the section's second fraction shows (whole seconds
// without one), so that a fraction that rounds up carries into the seconds and minutes.
double RoundedMs(double days, std::int32_t secondDigits) {
  // Indexed by the digits shown: 59.6 seconds without a fraction become 60000 ms, a full minute,
  // and 1.234 seconds with two digits become 1230 ms. Other digit counts round to 1 ms.
  static const double kUnit[] = {1000, 100, 10, 1};
  const double unit = secondDigits >= 0 && secondDigits <= 3 ? kUnit[secondDigits] : 1;
  return std::round(std::fabs(days) * kMsPerDay / unit) * unit;
}

// Takes a double because an elapsed count can pass the range of int; 400 characters hold the
// longest fixed form of a double. digits is a minimum: 7 in 2 gives 07, while 125 in 2 stays 125.
std::u16string Padded(double whole, std::int32_t digits) {
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
  std::u16string s;
  for (const char* c = buf; c < res.ptr; ++c) s.push_back(static_cast<char16_t>(*c));
  if (static_cast<std::int32_t>(s.size()) < digits)
    s.insert(0, static_cast<std::size_t>(digits) - s.size(), u'0');
  return s;
}

enum class TTok { Literal, Month, MonthInitial, Minute, Hour, Day, Year, Second, AmPm, CDateTime };

struct TToken {
  TTok Kind;
  std::int32_t Width = 0;
  // The characters to show for a literal, or the marker as written for AmPm; empty for the other
  // kinds.
  std::u16string Text;
  std::int32_t End = 0;  // where the letters end in the section
  bool Elapsed = false;  // an hour, minute or second letter whose unit an elapsed tag showed before

  TToken(TTok kind, std::int32_t width, std::u16string text = {})
      : Kind(kind), Width(width), Text(std::move(text)) {}
};

// The marker in the letter case of the culture's AM and PM texts.
std::u16string GetAmPmCase(std::u16string_view marker, const std::u16string& am, const std::u16string& pm) {
  std::u16string out(marker);
  if (am.empty() || pm.empty()) {
    for (char16_t& c : out) c = UpAscii(c);
    return out;
  }
  // The first a or p in the culture's text decides; a text with neither counts as upper case.
  auto caseOf = [](const std::u16string& t, char16_t lower) {
    for (char16_t c : t) {
      if (c == lower) return false;
      if (c == UpAscii(lower)) return true;
    }
    return true;
  };
  const bool amUpper = caseOf(am, u'a'), pmUpper = caseOf(pm, u'p');
  // Switches at a and p, so the m behind each follows its own half: with the texts "am" and "PM",
  // "AM/PM" becomes "am/PM".
  bool pmPart = false;
  for (char16_t& c : out) {
    if (c == u'a' || c == u'A') pmPart = false;
    if (c == u'p' || c == u'P') pmPart = true;
    const bool upper = pmPart ? pmUpper : amUpper;
    if (c >= u'a' && c <= u'z' && upper) c = UpAscii(c);
    if (c >= u'A' && c <= u'Z' && !upper) c = static_cast<char16_t>(c + 32);
  }
  return out;
}

// For a run of one or two "m" ending before q: a seconds letter follows before any other date or
// time letter.
bool NextIsSecond(std::u16string_view up, std::int32_t q) {
  // up must be upper-cased. In MM:SS the search from 2 gives true, in MM/DD false. Quoted and
  // escaped characters are passed over because they are text, and a bracket ends the search.
  const std::int32_t n = static_cast<std::int32_t>(up.size());
  while (q < n) {
    const char16_t c = up[q];
    if (c == u'"') {
      ++q;
      while (q < n && up[q] != u'"') ++q;
      ++q;
      continue;
    }
    if (c == u'\\') {
      q += 2;
      continue;
    }
    if (c == u'S') return true;
    if (c == u'[' || c == u']' || c == u'D' || c == u'M' || c == u'Y' || c == u'H') return false;
    ++q;
  }
  return false;
}

// Hour letters ending before q show the 12-hour clock when the first "a" after them (outside
// quotes, before any other hour letter) starts an AM/PM or A/P marker. The whole section is looked
// at: a fraction of a second ends the run before the marker.
bool TwelveHourClock(std::u16string_view s, std::int32_t q) {
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  while (q < n) {
    const char16_t c = UpAscii(s[q]);
    if (c == u'"') {
      ++q;
      while (q < n && s[q] != u'"') ++q;
      ++q;
      continue;
    }
    if (c == u'\\') {
      q += 2;
      continue;
    }
    if (c == u'H') return false;
    // The first a settles it: if it starts no marker, later ones are not looked for.
    if (c == u'A')
      return StartsWithNoCase(s, static_cast<std::size_t>(q), u"AM/PM") ||
             StartsWithNoCase(s, static_cast<std::size_t>(q), u"A/P");
    ++q;
  }
  return false;
}

std::int32_t RunLength(std::u16string_view up, std::int32_t p, char16_t letter) {
  std::int32_t q = p;
  while (q < static_cast<std::int32_t>(up.size()) && up[q] == letter) ++q;
  return q - p;
}

}  // namespace

std::int32_t SecondFractionDigits(std::u16string_view section) {
  const std::int32_t n = static_cast<std::int32_t>(section.size());
  bool inQuote = false;
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    const char16_t c = section[i];
    if (c == u'"') inQuote = !inQuote;
    if (inQuote) continue;
    if (c == u'\\') {
      ++i;
      continue;
    }
    if (c == u'.' && section[i + 1] == u'0' && i > 0) {
      const char16_t before = UpAscii(section[i - 1]);
      if (before != u'S' && before != u']') continue;
      std::int32_t digits = 0;
      while (i + 1 + digits < n && section[i + 1 + digits] == u'0' && digits < 3) ++digits;
      return digits;
    }
  }
  return 0;
}

// Expects upper-cased text. The letter run has to reach the closing bracket: [HH] counts,
// [MAGENTA] does not, because an A follows its M. The character after \, _ or * is skipped, as it
// is no format letter.
bool HasElapsedTag(std::u16string_view up) {
  const std::int32_t n = static_cast<std::int32_t>(up.size());
  bool inQuote = false;
  for (std::int32_t i = 0; i + 2 < n; ++i) {
    const char16_t c = up[i];
    if (c == u'"') inQuote = !inQuote;
    if (inQuote) continue;
    if (c == u'\\' || c == u'_' || c == u'*') {
      ++i;
      continue;
    }
    if (c != u'[') continue;
    const char16_t letter = up[i + 1];
    if (letter != u'H' && letter != u'M' && letter != u'S') continue;
    const std::int32_t k = RunLength(up, i + 1, letter);
    if (i + 1 + k < n && up[i + 1 + k] == u']') return true;
  }
  return false;
}

// Takes one tag such as [h] or [mm] at w.p and leaves w untouched when there is none. The units of
// the entire value are counted, so 1.5 with [h] gives 36; the number of letters is the least
// number of digits.
void CheckEllapsedTime(TSectionWalk& w) {
  const std::int32_t n = static_cast<std::int32_t>(w.Up.size());
  const std::int32_t p = w.p;
  if (p >= n || w.Up[p] != u'[' || p + 1 >= n) return;
  const char16_t letter = w.Up[p + 1];
  if (letter != u'H' && letter != u'M' && letter != u'S') return;
  const std::int32_t k = RunLength(w.Up, p + 1, letter);
  if (p + 1 + k >= n || w.Up[p + 1 + k] != u']') return;
  w.HasTime = true;
  // Rounded before the floor: with whole seconds shown, 3599.7 seconds count as one hour under
  // [h], in step with the 00:00 that CheckDate gives for the rest.
  const double ms = RoundedMs(w.Value, w.SecondDigits);
  const double per = letter == u'H' ? 3600000.0 : letter == u'M' ? 60000.0 : 1000.0;
  const double whole = std::floor(ms / per);
  // A negative value is a negative duration; the walk puts its sign in front (both systems).
  w.Result += Padded(whole, k);
  // Remembered so that a plain letter of the same unit later shows the running count and not the
  // part within the day.
  if (w.ElapsedUnits.find(letter) == std::u16string::npos) w.ElapsedUnits += letter;
  w.p = p + k + 2;
  // CheckDate compares this with its start, so that the m of ":mm" behind [h] means minutes.
  if (letter == u'H') w.ElapsedHourEnd = w.p;
}

// Works in two passes: the scan from w.p makes tokens up to a bracket, a fraction of a second or
// the end, then the tokens are rendered into w.Result. The meaning of an m or an hour can depend
// on what comes later, and a regional tag can change the names, so nothing is rendered during the
// scan.
void CheckDate(TSectionWalk& w) {
  const std::u16string_view s = w.S;
  const std::u16string_view up = w.Up;
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  const std::int32_t start = w.p;
  if (start >= n) return;
  TSettingsInForce settings(w.Settings);
  const rtl::TFormatSettings* fsp = &settings.Get();
  bool afterHour = w.ElapsedHourEnd == start;
  // "m" right after seconds ("ss:mm") is minutes too.
  bool afterSecond = false;
  const auto shownElapsed = [&](char16_t letter) {
    return w.ElapsedUnits.find(letter) != std::u16string::npos;
  };
  std::int32_t fractionDigits = 0;
  bool counts = false, fraction = false;
  std::vector<TToken> toks;
  auto literal = [&](std::u16string_view t) {
    if (!toks.empty() && toks.back().Kind == TTok::Literal)
      toks.back().Text += t;
    else
      toks.emplace_back(TToken{TTok::Literal, 0, std::u16string(t)});
  };
  std::int32_t p = start;
  while (p < n) {
    {
      std::int32_t at = p;
      std::u16string text;
      if (CheckRegionalSettings(s, at, text, settings)) {
        // The tag may have changed the settings in force. Separators are taken from them during
        // the scan, while names are looked up after it with the last settings.
        fsp = &settings.Get();
        literal(text);
        p = at;
        continue;
      }
    }
    const char16_t c = up[p];
    if (c == u'M') {
      const std::int32_t k = RunLength(up, p, u'M');
      const bool elapsed = k <= 2 && shownElapsed(u'M');
      // After an hour, m of any length means minutes; otherwise one or two letters do when seconds
      // come before or next, or when [m] was shown. So h:mm and mm:ss hold minutes, mm/dd a month.
      // afterHour lasts until an m uses it up.
      if (afterHour || (k <= 2 && (afterSecond || elapsed || NextIsSecond(up, p + k)))) {
        if (afterHour || afterSecond || elapsed)
          w.HasTime = true;
        else
          w.HasDate = true;  // "mm:ss" counts as both
        toks.emplace_back(TToken{TTok::Minute, k});
        toks.back().Elapsed = elapsed;
        afterHour = false;
        afterSecond = false;
      } else {
        w.HasDate = true;
        toks.emplace_back(TToken{k == 5 ? TTok::MonthInitial : TTok::Month, k});
      }
      p += k;
      counts = true;
    } else if (StartsWithNoCase(s, static_cast<std::size_t>(p), u"AM/PM")) {
      toks.emplace_back(TToken{TTok::AmPm, 5, std::u16string(s.substr(p, 5))});
      p += 5;
      counts = true;
    } else if (StartsWithNoCase(s, static_cast<std::size_t>(p), u"A/P")) {
      toks.emplace_back(TToken{TTok::AmPm, 3, std::u16string(s.substr(p, 3))});
      p += 3;
      counts = true;
    } else if (c == u'H' || c == u'D' || c == u'Y' || c == u'S') {
      const std::int32_t k = RunLength(up, p, c);
      const TTok kind = c == u'H'   ? TTok::Hour
                        : c == u'D' ? TTok::Day
                        : c == u'Y' ? TTok::Year
                                    : TTok::Second;
      if (c == u'H') afterHour = true;
      // An hour, day or year letter resets this, so the mm in "ss yy mm" is a month again.
      afterSecond = c == u'S';
      if (c == u'H' || c == u'S')
        w.HasTime = true;
      else
        w.HasDate = true;
      toks.emplace_back(TToken{kind, k});
      toks.back().End = p + k;
      toks.back().Elapsed = (c == u'H' || c == u'S') && shownElapsed(c);
      p += k;
      counts = true;
    } else if (c == u'F' || c == u'Z' || c == u'T' || c == u'G') {
      literal(s.substr(p, 1));
      ++p;
    } else if (c == u'\\' || c == u'*') {
      ++p;
      if (p < n) {
        const std::int32_t u = CharUnits(s, p);
        literal(s.substr(p, u));
        p += u;
      }
    } else if (c == u'"' || c == u'\'') {
      const std::size_t close = s.find(c, static_cast<std::size_t>(p) + 1);
      // An unclosed quote runs to the end of the section.
      const std::int32_t e = close == std::u16string_view::npos ? n : static_cast<std::int32_t>(close);
      literal(s.substr(p + 1, e - p - 1));
      p = e < n ? e + 1 : n;
    } else if (c == u'[') {
      // The run stops in front of the bracket, so that an elapsed tag there can be taken on its
      // own.
      break;
    } else if (c == u'.' && (counts || w.HasDate || w.HasTime)) {
      ++p;
      // Zeros after the dot show a fraction of up to 3 digits; further zeros are passed over. In
      // [ss].00 this run has no letter of its own, and HasTime from the tag is what lets the dot
      // in.
      if (p < n && s[p] == u'0') {
        literal(std::u16string(1, rtl::FormatSettings().DecimalSeparator));
        while (p < n && s[p] == u'0') {
          if (fractionDigits < 3) ++fractionDigits;
          ++p;
        }
        fraction = true;
      } else {
        // A plain "." is a literal inside the run: "hh.mm" keeps "mm" as the minutes.
        literal(u".");
        counts = true;
        continue;
      }
      counts = true;
      // A fraction ends the run, which is why its digits can be added after all tokens.
      break;
    } else if (c == u'_') {
      literal(u" ");
      p += 1 + CharUnits(s, p + 1);
    } else if (c == u'/') {
      literal(std::u16string(1, fsp->DateSeparator));
      ++p;
    } else if (c == u':') {
      literal(std::u16string(1, fsp->TimeSeparator));
      ++p;
    } else if (c == u'C') {
      toks.emplace_back(TToken{TTok::CDateTime, 1});
      ++p;
    } else if (c == u'N') {
      const std::int32_t k = RunLength(up, p, u'N');
      toks.emplace_back(TToken{TTok::Minute, k});
      p += k;
    } else {
      const std::int32_t u = CharUnits(s, p);
      literal(s.substr(p, u));
      p += u;
    }
  }
  // Nothing counted as a date or time, so w.p and w.Result stay as they were.
  if (!counts) return;
  w.p = p;

  double serial = w.Value;
  // With 1904 dates or an elapsed tag a negative value is shown by its size. Otherwise, or when
  // the date is out of range, kNoRoom replaces the whole result, including text put there earlier,
  // and Final is set.
  if ((w.Dates1904 || w.Elapsed) && serial < 0) serial = -serial;
  if (serial < 0 || !TTbnDateTime::IsValidDate(w.Dates1904, serial)) {
    w.Result = kNoRoom;
    w.Final = true;
    return;
  }
  const double dt = TTbnDateTime::FromOADate(w.Dates1904, serial);
  const std::int32_t digits = fraction ? fractionDigits : w.SecondDigits;
  // Rounded before the split into day and time, so a carry can reach the date: 0.999999 is 86399.9
  // seconds, which without a fraction becomes 86400 and shows as 00:00:00 of the next day.
  const double total = RoundedMs(dt, digits);
  const double days = std::floor(total / kMsPerDay);
  const double msOfDay = total - days * kMsPerDay;
  int year = 0, month = 0, day = 0;
  rtl::DecodeDate(days, year, month, day);
  int weekDay = rtl::DayOfWeek(days);  // 1 Sunday
  if (!w.Dates1904 && days < 62) {
    // The 1900 system's own days: serial 0 is 1900-01-00, 60 is 29 February 1900, and the
    // weekdays before it follow those serials.
    const double serialDay = serial < 60 ? days - 1 : days;
    if (serialDay == 0) {
      year = 1900;
      // Month 1 and not 0, because the month names below are indexed with month - 1.
      month = 1;
      day = 0;
    } else if (serialDay == 60) {
      year = 1900;
      month = 2;
      day = 29;
    }
    // Serial day 1 gives fmod(7, 7) + 1 = 1, a Sunday, and day 0 gives 7, a Saturday.
    if (serial < 60) weekDay = static_cast<int>(std::fmod(serialDay + 6, 7)) + 1;
  }
  const int hour = static_cast<int>(msOfDay / 3600000);
  const int minute = static_cast<int>(std::fmod(std::floor(msOfDay / 60000), 60));
  const int second = static_cast<int>(std::fmod(std::floor(msOfDay / 1000), 60));
  const int ms = static_cast<int>(std::fmod(msOfDay, 1000));
  // Whole hours, minutes or seconds of the duration, for a unit an elapsed tag showed.
  const auto elapsedCount = [&](double per, std::int32_t width) {
    // Counts from w.Value and not from dt, which can be a day ahead for early 1900 serials. For
    // 1.5, an h after [h] shows 36 where the time of day would be 12.
    return Padded(std::floor(RoundedMs(w.Value, w.SecondDigits) / per), width == 1 ? 1 : 2);
  };

  const rtl::TFormatSettings& fs = settings.Get();
  std::u16string out;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const TToken& t = toks[i];
    switch (t.Kind) {
      case TTok::Literal:
        out += t.Text;
        break;
      case TTok::Month:
        if (t.Width == 1)
          out += Padded(month, 1);
        else if (t.Width == 2)
          out += Padded(month, 2);
        else if (t.Width == 3)
          out += fs.ShortMonthNames[month - 1];
        else
          out += fs.LongMonthNames[month - 1];
        break;
      case TTok::MonthInitial:
        if (!fs.LongMonthNames[month - 1].empty()) out += fs.LongMonthNames[month - 1].substr(0, 1);
        break;
      case TTok::Minute:
        out += t.Elapsed ? elapsedCount(60000.0, t.Width) : Padded(minute, t.Width == 1 ? 1 : 2);
        break;
      case TTok::Hour: {
        if (t.Elapsed) {
          out += elapsedCount(3600000.0, t.Width);
          break;
        }
        // The 12-hour clock when the next "a" after these letters (before another hour) is a marker.
        const bool twelve = TwelveHourClock(s, t.End);
        int h = hour;
        if (twelve) {
          // Hours 0 and 12 both become 12, and 13 becomes 1.
          h = hour % 12;
          if (h == 0) h = 12;
        }
        out += Padded(h, t.Width == 1 ? 1 : 2);
        break;
      }
      case TTok::Day:
        // One or two letters show the number, three or four the weekday name; five take the
        // culture's short date pattern and more the long one.
        if (t.Width <= 2)
          out += Padded(day, t.Width);
        else if (t.Width == 3)
          out += weekDay >= 1 ? fs.ShortDayNames[weekDay - 1] : u"";
        else if (t.Width == 4)
          out += weekDay >= 1 ? fs.LongDayNames[weekDay - 1] : u"";
        else
          out += rtl::FormatDateTime(t.Width == 5 ? fs.ShortDateFormat : fs.LongDateFormat, days, fs);
        break;
      case TTok::Year:
        out += t.Width <= 2 ? Padded(year % 100, 2) : Padded(year, 4);
        break;
      case TTok::Second:
        out += t.Elapsed ? elapsedCount(1000.0, t.Width) : Padded(second, t.Width == 1 ? 1 : 2);
        break;
      case TTok::AmPm: {
        // A/P keeps the letter case written; AM/PM takes the culture's.
        const std::u16string m =
            t.Width == 3 ? t.Text : GetAmPmCase(t.Text, fs.TimeAMString, fs.TimePMString);
        // The half before the slash is for hours 0 to 11, the other for 12 to 23.
        const std::size_t slash = m.find(u'/');
        out += hour < 12 ? m.substr(0, slash) : m.substr(slash + 1);
        break;
      }
      case TTok::CDateTime:
        out += rtl::FormatDateTime(fs.ShortDateFormat, days, fs);
        // Exact midnight shows the date alone. The time comes from the rounded total, so it
        // belongs to the same moment as days.
        if (msOfDay != 0) out += u" " + rtl::FormatDateTime(fs.LongTimeFormat, total / kMsPerDay, fs);
        break;
    }
  }
  if (fraction && fractionDigits > 0) {
    static const int kDiv[] = {1000, 100, 10, 1};
    // ms is already rounded to this unit, so the division drops nothing: 1.236 seconds with two
    // digits are 1240 ms, and 240 / 10 gives 24.
    out += Padded(ms / kDiv[fractionDigits], fractionDigits);
  }
  w.Result += out;
}

}  // namespace tabulon::format_detail

namespace tabulon {

namespace {

bool IsDateLetter(char16_t c) {
  c = format_detail::UpAscii(c);
  return c == u'D' || c == u'M' || c == u'Y';
}

}  // namespace

// Reduces the short date pattern to a plain cell format: the first date letter sets the order, the
// letter counts set the widths. dd.MM.yyyy becomes dd\.mm\.yyyy, and a pattern without date
// letters gives mm/dd/yyyy.
std::u16string TTbnNumberFormat::RegionalDateString(const rtl::TFormatSettings& settings) {
  const std::u16string& pattern = settings.ShortDateFormat;
  std::int32_t years = 0, months = 0, days = 0;
  char16_t first = 0;
  for (char16_t c : pattern) {
    const char16_t u = format_detail::UpAscii(c);
    if (u == u'Y') ++years;
    if (u == u'M') ++months;
    if (u == u'D') ++days;
    if (first == 0 && IsDateLetter(c)) first = u;
  }
  if (first == 0) return u"mm/dd/yyyy";
  // The character after the first run of date letters.
  std::u16string sep = u"/";
  std::size_t i = 0;
  while (i < pattern.size() && !IsDateLetter(pattern[i])) ++i;
  while (i < pattern.size() && IsDateLetter(pattern[i])) ++i;
  // A slash stays bare, as CheckDate swaps it for the date separator in force; other characters
  // are escaped to be shown as they are. Just one is taken, so d. M. yyyy gives d\.m\.yyyy.
  if (i < pattern.size()) sep = pattern[i] == u'/' ? u"/" : u"\\" + std::u16string(1, pattern[i]);
  const std::u16string y = years >= 4 ? u"yyyy" : u"yy";
  const std::u16string m = months >= 2 ? u"mm" : u"m";
  const std::u16string d = days >= 2 ? u"dd" : u"d";
  if (first == u'D') return d + sep + m + sep + y;
  if (first == u'M') return m + sep + d + sep + y;
  return y + sep + m + sep + d;
}

// Adds hours and minutes to the regional date and leaves seconds out. From h:mm:ss the time part
// is h:mm, from HH.mm.ss it is hh\.mm. A pattern without an hour gives hhmm.
std::u16string TTbnNumberFormat::RegionalDateTimeString(const rtl::TFormatSettings& settings) {
  const std::u16string& t = settings.LongTimeFormat;
  std::size_t h = 0;
  while (h < t.size() && format_detail::UpAscii(t[h]) != u'H') ++h;
  const bool noHour = h >= t.size();
  const bool doubleDigit = noHour || (h + 1 < t.size() && format_detail::UpAscii(t[h + 1]) == u'H');
  std::u16string sep;
  if (!noHour) {
    std::size_t e = h;
    while (e < t.size() && format_detail::UpAscii(t[e]) == u'H') ++e;
    if (e < t.size()) {
      const char16_t c = t[e];
      const char16_t u = format_detail::UpAscii(c);
      if (u != u'H' && u != u'M' && u != u'S' && u != u'T')
        sep = c == u':' ? u":" : u"\\" + std::u16string(1, c);
    }
  }
  // mm stands behind the hour, so CheckDate reads it as minutes and not as the month.
  return RegionalDateString(settings) + u" " + (doubleDigit ? u"hh" : u"h") + sep + u"mm";
}

std::u16string TTbnNumberFormat::Get_RegionalDateString() {
  return RegionalDateString(rtl::FormatSettings());
}

std::u16string TTbnNumberFormat::Get_RegionalDateTimeString() {
  return RegionalDateTimeString(rtl::FormatSettings());
}

}  // namespace tabulon
