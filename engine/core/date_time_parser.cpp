/*
 * Turns text into a day number with the time as its fraction, by trying format patterns until one
 * is used up together with the text. Flexible parsing goes through CoreParse, which picks pattern
 * lists by the culture's date order and combines date and time patterns; exact parsing hands the
 * caller's patterns to the same DoParse. Both take the culture's names from a per-thread cache
 * that is checked against the live settings. ConvertDateToNumber tries elapsed time after a
 * flexible failure, so a clock reading wins over an elapsed one.
 */
#include "engine/core/date_time_parser.h"

#include <array>
#include <cmath>
#include <span>

#include "engine/core/numeric_helpers.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

namespace {

using Names12 = std::array<std::u16string, 12>;
using Names7 = std::array<std::u16string, 7>;

// The culture as the parser reads it.
struct DateTimeFormatInfo {
  // DayMonthPattern decides the order of texts with just a day and a month, DatePattern the list
  // for full dates; Create fills both from the short date format.
  std::u16string DayMonthPattern;
  std::u16string DatePattern;
  std::u16string AmText;
  std::u16string PmText;
  std::u16string TimeSep;
  std::u16string DateSep;
  Names12 LongMonths;
  Names12 ShortMonths;
  Names7 LongDays;  // Sunday first
  Names7 ShortDays;
  // Indexed by the upper case of a unit: whether some name, designator or separator the parser
  // may match holds it. Empty until the cache fills it.
  std::vector<bool> WordLetters;

  static DateTimeFormatInfo Create(const rtl::TFormatSettings& fs) {
    return {fs.ShortDateFormat,
            fs.ShortDateFormat,
            fs.TimeAMString,
            fs.TimePMString,
            std::u16string(1, fs.TimeSeparator),
            std::u16string(1, fs.DateSeparator),
            fs.LongMonthNames,
            fs.ShortMonthNames,
            fs.LongDayNames,
            fs.ShortDayNames,
            {}};
  }
};

// English names and designators, accepted beside the culture's own in non-exact parsing.
const DateTimeFormatInfo& InvariantInfo() {
  // WordLetters stays empty in this instance: it supplies names to compare with and is not itself
  // used to reject a text.
  static const DateTimeFormatInfo info =
      DateTimeFormatInfo::Create(TTabulonFormatSettings::Invariant().Settings());
  return info;
}

// Char_ToUpper, whose case locale is fixed for the run, asked once per ASCII unit: the parser
// compares names unit by unit against dozens of patterns, and the full case mapping dominated it.
char16_t UpperOf(char16_t c) {
  static const std::array<char16_t, 128> ascii = [] {
    std::array<char16_t, 128> table{};
    for (char16_t u = 0; u < 128; ++u) table[u] = Char_ToUpper(u);
    return table;
  }();
  return c < 128 ? ascii[c] : Char_ToUpper(c);
}

// DayMonthPattern needs no comparison because it has the same source as DatePattern, and
// WordLetters is derived from the fields compared here. A field added to the struct from another
// setting has to be compared too, or a stale entry would be taken for a match.
bool SameCulture(const DateTimeFormatInfo& info, const rtl::TFormatSettings& fs) {
  return info.DatePattern == fs.ShortDateFormat && info.TimeSep.size() == 1 &&
         info.TimeSep[0] == fs.TimeSeparator && info.DateSep.size() == 1 &&
         info.DateSep[0] == fs.DateSeparator && info.AmText == fs.TimeAMString &&
         info.PmText == fs.TimePMString && info.LongMonths == fs.LongMonthNames &&
         info.ShortMonths == fs.ShortMonthNames && info.LongDays == fs.LongDayNames &&
         info.ShortDays == fs.ShortDayNames;
}

// The names are matched without regard to case, so their letters are kept upper-cased; the English
// names count as well, as the non-exact reader accepts them beside the culture's own.
void FillWordLetters(DateTimeFormatInfo& info) {
  // One entry for each UTF-16 unit, so any char16_t can index the table without a bounds check.
  // The date separator is not added because ParseDateSeparator refuses letters.
  info.WordLetters.assign(0x10000, false);
  const auto add = [&](std::u16string_view word) {
    for (char16_t c : word) info.WordLetters[UpperOf(c)] = true;
  };
  for (const DateTimeFormatInfo* names : {static_cast<const DateTimeFormatInfo*>(&info), &InvariantInfo()}) {
    for (const std::u16string& n : names->LongMonths) add(n);
    for (const std::u16string& n : names->ShortMonths) add(n);
    for (const std::u16string& n : names->LongDays) add(n);
    for (const std::u16string& n : names->ShortDays) add(n);
    add(names->AmText);
    add(names->PmText);
    add(names->TimeSep);
  }
  add(u"GMT");
}

// Building the name tables costs more than most parses, and the current culture is a live view
// that may change between calls: each thread keeps the few cultures it used last and checks the
// one it takes against the settings before using it.
const DateTimeFormatInfo& CachedInfo(const rtl::TFormatSettings& fs) {
  // Slots are replaced in turn, so a fifth culture overwrites the first one kept. The returned
  // reference points into the slot and holds the right culture until later misses on the same
  // thread reach that slot again; use it for the current parse and do not store it.
  constexpr std::size_t kKept = 4;
  thread_local std::array<DateTimeFormatInfo, kKept> kept;
  thread_local std::size_t used = 0;
  thread_local std::size_t next = 0;
  for (std::size_t i = 0; i < used; ++i)
    if (SameCulture(kept[i], fs)) return kept[i];
  DateTimeFormatInfo& slot = kept[next];
  slot = DateTimeFormatInfo::Create(fs);
  FillWordLetters(slot);
  next = (next + 1) % kKept;
  if (used < kKept) ++used;
  return slot;
}

using PatternList = std::span<const std::u16string_view>;

// Tried from first to last. In flexible parsing a run of f wants exactly that many digits, so
// 10:30:15.5 passes over the longer fractions and is taken by H:m:s.f, while 10:30 is left for
// H:m.
constexpr std::u16string_view kTimePatterns[] = {
    u"H:m:s.fff zzz", u"H:m:s.fffffffzzz", u"H:m:s.fffffff", u"H:m:s.ffffff", u"H:m:s.ffffffzzz",
    u"H:m:s.fffff",   u"H:m:s.ffff",       u"H:m:s.fff",     u"H:m:s.ff",     u"H:m:s.f",
    u"H:m:s tt zzz",  u"H:m:szzz",         u"H:m:s",         u"H:mzzz",       u"H:m",
    u"H tt",          u"H'時'm'分's'秒'",
};
// In the date lists M takes a number, MMM a name, and MMMM either one, and the slash stands for
// nearly any punctuation or for white space. Patterns ending in T serve texts such as
// 2024-05-01T10:30, where the T is used up before the time pattern starts.
constexpr std::u16string_view kGenericDates[] = {
    u"yyyy/M/dT",         u"yyyy/M/d",      u"M/yyyy/dT",    u"M/yyyy/d",
    u"yyyy'年'M'月'd'日", u"yyyy'-'M'-'dT", u"yyyy'-'M'-'d",
};
constexpr std::u16string_view kYearMonthDay[] = {
    u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d", u"yyyy/d/MMM", u"MMMM/d/yyyy",
    u"d/MMM/yyyy", u"MMMM/yyyy/d", u"d/yyyy/MMM",        u"yy/MMMM/d",   u"yy/d/MMM",   u"MMM/yy/d",
};
constexpr std::u16string_view kYearDayMonth[] = {
    u"yyyy/M/dT",   u"M/yyyy/dT",  u"yyyy'年'M'月'd'日", u"yyyy/d/MMMM", u"yyyy/MMM/d",
    u"d/MMMM/yyyy", u"MMM/d/yyyy", u"d/yyyy/MMMM",       u"MMM/yyyy/d",  u"yy/d/M",
};
constexpr std::u16string_view kDayMonthYear[] = {
    u"yyyy/M/dT",   u"M/yyyy/dT",  u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d", u"yyyy/d/MMM",
    u"d/MMMM/yyyy", u"MMM/d/yyyy", u"MMMM/yyyy/d",       u"d/yyyy/MMM",  u"d/MMMM/yy",
    u"yy/MMM/d",    u"d/yy/MMM",   u"yy/d/MMM",          u"MMM/d/yy",    u"MMM/yy/d",
};
// The culture's own order carries MMMM and other orders carry MMM, so 3/4/2024 can be read here as
// March 4 alone, while 3 April 2024 still matches through d/MMM/yyyy.
constexpr std::u16string_view kMonthDayYear[] = {
    u"yyyy/M/dT",   u"M/yyyy/dT",  u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d", u"yyyy/d/MMM",
    u"MMMM/d/yyyy", u"d/MMM/yyyy", u"MMMM/yyyy/d",       u"d/yyyy/MMM",  u"MMMM/d/yy",
    u"MMM/yy/d",    u"d/MMM/yy",   u"yy/MMM/d",          u"d/yy/MMM",    u"yy/d/MMM",
};
constexpr std::u16string_view kMonthDayDayFirst[] = {u"d/MMMM", u"MMM/yy", u"yyyy/MMMM"};
// Month and year ("2/2024") in either order of culture, as the day-first list has it.
constexpr std::u16string_view kMonthDayMonthFirst[] = {u"MMMM/d", u"d/MMM", u"M/yyyy", u"yyyy/MMMM"};

// 0100-01-01: the value of a parse that found nothing.
constexpr double kNoResult = -657434.0;
// 1910-01-01: what a failed attempt leaves.
constexpr double kFailedAttempt = 3653.0;

bool IsWhite(char16_t c) { return Char_IsWhitespace(c); }
bool IsLetterAt(std::u16string_view s, std::size_t i) { return i < s.size() && Char_IsLetter(s[i]); }
bool IsDigitAt(std::u16string_view s, std::size_t i) { return i < s.size() && Char_IsDigit(s[i]); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The text continues at pos with the first maxLength units of value (all of it when maxLength is
// 0), case ignored.
bool ParseString(std::u16string_view s, std::size_t pos, std::size_t maxLength, std::u16string_view value,
                 int& parsed) {
  // Here and in the readers below, parsed is the number of text units used, or -1 for no match.
  parsed = -1;
  // An empty value therefore matches anywhere with length 0, which is why callers test names and
  // designators for emptiness.
  if (maxLength == 0) maxLength = value.size();
  // pos is compared with the size before the subtraction, which is unsigned and would wrap.
  if (maxLength > value.size() || pos > s.size() || s.size() - pos < maxLength) return false;
  for (std::size_t i = 0; i < maxLength; ++i)
    if (s[pos + i] != value[i] && UpperOf(s[pos + i]) != UpperOf(value[i])) return false;
  parsed = static_cast<int>(maxLength);
  return true;
}

// Only 0-9 count as digits here: other scripts' digits would otherwise read as huge values.
int ParseNumber(std::u16string_view s, std::size_t pos, int minDigits, int maxDigits, bool fixed,
                bool innerWhite, int& parsed) {
  parsed = -1;
  if (pos > s.size()) return 0;
  // With inner white space allowed, a fixed width becomes an upper limit, so a two-digit field
  // also accepts one digit.
  if (innerWhite) fixed = false;
  std::size_t digits = static_cast<std::size_t>(maxDigits);
  if (!fixed) {
    digits = 0;
    while (pos + digits < s.size() && digits < static_cast<std::size_t>(maxDigits) &&
           IsAsciiDigit(s[pos + digits]))
      ++digits;
  }
  // Guards the loop below, since a fixed width has not yet been compared with the text that
  // remains. A fixed width of 2 reads 12 from 1205 and fails on a lone 5. The value returned on
  // failure is 0, a legal number, so callers must look at parsed.
  if (digits < static_cast<std::size_t>(minDigits) || s.size() - pos < digits) return 0;
  int number = 0;
  for (std::size_t i = pos; i < pos + digits; ++i) {
    if (!IsAsciiDigit(s[i])) return 0;
    number = number * 10 + (s[i] - u'0');
  }
  parsed = static_cast<int>(digits);
  return number;
}

// Searched from the last name to the first; in non-exact parsing the English name is tried too,
// first when it is the longer one.
int ParseEnum(std::u16string_view s, std::size_t pos, std::span<const std::u16string> values,
              std::span<const std::u16string> invariant, bool exact, int& parsed) {
  // Going backwards lets a later name win over an earlier one that is its prefix. The result is
  // the zero-based index, so month callers add 1 and turn a failure into 0, with parsed still -1.
  for (std::size_t k = values.size(); k-- > 0;) {
    const std::u16string& own = values[k];
    const std::u16string& inv = invariant[k];
    if (!exact && inv.size() > own.size()) {
      if (!inv.empty() && ParseString(s, pos, 0, inv, parsed)) return static_cast<int>(k);
      if (!own.empty() && ParseString(s, pos, 0, own, parsed)) return static_cast<int>(k);
    } else {
      if (!own.empty() && ParseString(s, pos, 0, own, parsed)) return static_cast<int>(k);
      if (!exact && !inv.empty() && ParseString(s, pos, 0, inv, parsed)) return static_cast<int>(k);
    }
  }
  parsed = -1;
  return -1;
}

// ampm: -1 unset, 0 AM, 1 PM.
bool ParseAmPm(std::u16string_view s, std::size_t pos, std::size_t maxLength, const DateTimeFormatInfo& dfi,
               bool exact, int& parsed, int& ampm) {
  parsed = -1;
  // A second designator is refused, so a text cannot be both AM and PM.
  if (ampm != -1) return false;
  if (!IsLetterAt(s, pos)) {
    // A culture without an AM text may leave the designator out: the match then has length 0, and
    // exact parsing counts it as AM.
    if (!dfi.AmText.empty()) return false;
    if (exact) ampm = 0;
    parsed = 0;
    return true;
  }
  const DateTimeFormatInfo& inv = InvariantInfo();
  if ((!exact && ParseString(s, pos, maxLength, inv.PmText, parsed)) ||
      (!dfi.PmText.empty() && ParseString(s, pos, maxLength, dfi.PmText, parsed))) {
    ampm = 1;
  } else if ((!exact && ParseString(s, pos, maxLength, inv.AmText, parsed)) ||
             ParseString(s, pos, maxLength, dfi.AmText, parsed)) {
    // In flexible parsing an empty AM text matches with length 0, and that must not settle the
    // half of the day.
    if (exact || parsed != 0) ampm = 0;
  } else {
    return false;
  }
  return true;
}

bool ParseTimeSeparator(std::u16string_view s, std::size_t pos, const DateTimeFormatInfo& dfi, bool exact,
                        int& parsed) {
  return ParseString(s, pos, 0, dfi.TimeSep, parsed) || (!exact && ParseString(s, pos, 0, u":", parsed));
}

bool ParseDateSeparator(std::u16string_view s, std::size_t pos, const DateTimeFormatInfo& dfi, bool exact,
                        int& parsed) {
  parsed = -1;
  if (pos >= s.size()) return false;
  // Exact parsing demands the culture's separator. Flexible parsing takes one unit of anything
  // that is not a time separator, a digit or a letter, so 2024-5-1 and 2024.5.1 both fit yyyy/M/d
  // in a culture whose time separator is the colon.
  if (exact && !s.substr(pos).starts_with(dfi.DateSep)) return false;
  int sep;
  if (ParseTimeSeparator(s, pos, dfi, exact, sep) || Char_IsDigit(s[pos]) || Char_IsLetter(s[pos]))
    return false;
  parsed = 1;
  return true;
}

std::u16string_view TrimStart(std::u16string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsWhite(s[i])) ++i;
  return s.substr(i);
}

std::u16string_view TrimEnd(std::u16string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsWhite(s[n - 1])) --n;
  return s.substr(0, n);
}

// One attempt: the text against a first and an optional second pattern. incomplete reports text
// left over at a clean boundary, so a longer pattern may still match.
bool DoParse(std::u16string_view s, std::u16string_view firstPart, std::u16string_view secondPart, bool exact,
             const DateTimeFormatInfo& dfi, std::uint32_t styles, double& result, bool& incomplete) {
  incomplete = false;
  // A failed attempt overwrites the caller's result too, so result has meaning only when true is
  // returned.
  result = kFailedAttempt;
  if (styles & DTS_TrimLeading) {
    s = TrimStart(s);
    firstPart = TrimStart(firstPart);
    secondPart = TrimStart(secondPart);
  }
  if (styles & DTS_TrimTrailing) {
    s = TrimEnd(s);
    firstPart = TrimEnd(firstPart);
    secondPart = TrimEnd(secondPart);
  }
  if (firstPart.empty() || s.empty()) return false;
  const DateTimeFormatInfo& inv = InvariantInfo();
  const bool flexible = !exact;
  const bool innerWhite = (styles & DTS_InnerWhite) != 0;

  int day = -1, dayOfWeek = -1, month = -1, year = -1;
  int hour = -1, minute = -1, second = -1;
  double fraction = -1;
  int ampm = -1;
  int zoneSign = -1, zoneHours = -1, zoneMinutes = -1;
  bool isFirstPart = true, afterT = false, with24Hours = false;

  std::u16string_view format = firstPart;
  std::size_t len = format.size();
  std::size_t vp = 0, pos = 0, num = 0;  // text position, pattern position, repeats of the letter

  // A pass uses up text, moves through the pattern, counts a repeated letter or switches to the
  // second pattern. The loop ends when the text or the patterns run out; the checks after it
  // decide whether what is left of either is acceptable.
  for (;;) {
    if (vp >= s.size()) break;
    int parsed = 0;

    // At the start of a pattern, flexible parsing first removes what the patterns do not spell
    // out: zone marks, AM or PM, a weekday name, white space and commas. In "Wed, 1 May 2024" the
    // name sets dayOfWeek to 3, the comma and the space are dropped, and the pattern begins at the
    // 1.
    if (flexible && pos + num == 0) {
      const bool letter = IsLetterAt(s, vp);
      if (letter) {
        int n = 0;
        if (s[vp] == u'Z')
          n = 1;
        else if (!ParseString(s, vp, 0, u"GMT", n))
          n = 0;
        // The mark counts when no letter follows it, so the start of a longer word is not taken
        // for a zone. It is skipped without changing the time.
        if (n > 0 && !IsLetterAt(s, vp + n)) {  // a zone mark
          vp += n;
          continue;
        }
      }
      if (!afterT) {
        int n;
        if (ParseAmPm(s, vp, 0, dfi, false, n, ampm)) {
          if (IsLetterAt(s, vp + n)) {
            // ParseAmPm has already set the half of the day, so it is undone when the letters run
            // on into a longer word.
            ampm = -1;
          } else if (n > 0) {
            vp += n;
            continue;
          }
        }
      }
      if (dayOfWeek == -1 && letter) {
        int n;
        // Long names are tried before short ones, or "Wednesday" would match as "Wed" and then be
        // refused for the letters after it.
        int d = ParseEnum(s, vp, dfi.LongDays, inv.LongDays, false, n);
        if (d == -1) d = ParseEnum(s, vp, dfi.ShortDays, inv.ShortDays, false, n);
        if (d != -1 && !IsLetterAt(s, vp + n)) {
          dayOfWeek = d;
          vp += n;
          continue;
        }
      }
      if (IsWhite(s[vp]) || s[vp] == u',') {
        ++vp;
        continue;
      }
    }

    // The switch to the second part happens even when that part is empty, so that the steps for a
    // pattern start run once more over the rest of the text. This is how "2:30 PM" matches H:m:
    // the pattern ends after 30, then the space and the PM are taken, and the hour becomes 14.
    // With both parts used up the loop ends.
    if (pos + num >= len) {
      if (flexible && num == 0) {
        afterT = isFirstPart && firstPart.back() == u'T';
        if (!isFirstPart && format.empty()) break;
        pos = 0;
        format = isFirstPart ? secondPart : std::u16string_view();
        len = format.size();
        isFirstPart = false;
        continue;
      }
      break;
    }

    const char16_t pc = format[pos];
    // Quoted text must match unit by unit, case included. num starts at 1 for the opening quote,
    // and the step after the loop also passes the closing one.
    if (pc == u'\'' || pc == u'"') {
      num = 1;
      while (pos + num < len) {
        if (format[pos + num] == pc) break;
        if (vp >= s.size() || s[vp] != format[pos + num]) return false;
        ++vp;
        ++num;
      }
      pos += num + 1;
      num = 0;
      continue;
    }
    if (pc == u'\\') {
      pos += num + 1;
      num = 0;
      if (pos >= len || s[vp] != format[pos]) return false;
      ++vp;
      ++pos;
      continue;
    }
    if (pc == u'%') {
      ++pos;
      continue;
    }
    const char16_t tc = s[vp];
    // White space in the text is handled before the pattern letter is looked at. Exact parsing
    // without DTS_InnerWhite pairs one unit in the text with one in the pattern; otherwise whole
    // runs are skipped on both sides, even where the pattern has none.
    if (IsWhite(tc) || (tc == u',' && ((flexible && pc == u'/') || IsWhite(pc)))) {
      ++vp;
      num = 0;
      if (exact && !innerWhite) {
        if (!IsWhite(pc)) return false;
        ++pos;
        continue;
      }
      while (vp < s.size() && (IsWhite(s[vp]) || s[vp] == u',')) ++vp;
      while (pos < len && (IsWhite(format[pos]) || format[pos] == u',')) ++pos;
      // White space may stand for a date separator.
      int n;
      // In "1 May 2024" the space uses up the slash of d/MMM/yyyy, but in "1 / 5" a real separator
      // follows the space, so the slash stays to match it.
      if (flexible && pos < len && format[pos] == u'/' && !ParseDateSeparator(s, vp, dfi, exact, n)) ++pos;
      continue;
    }

    // num counts repeats beyond the first letter: d gives 0, dd gives 1 and yyyy gives 3. The
    // field is read once the run is complete.
    if (pos + num + 1 < len && format[pos + num + 1] == format[pos + num]) {
      ++num;
      continue;
    }

    switch (pc) {
      case u'd':
        // Up to two letters mean the day of the month, three or more the weekday, so each has its
        // own guard against being read twice.
        if ((num < 2 && day != -1) || (num >= 2 && dayOfWeek != -1)) return false;
        if (num == 0)
          day = ParseNumber(s, vp, 1, 2, false, innerWhite, parsed);
        else if (num == 1)
          day = ParseNumber(s, vp, 1, 2, true, innerWhite, parsed);
        else if (num == 2)
          dayOfWeek = ParseEnum(s, vp, dfi.ShortDays, inv.ShortDays, exact, parsed);
        else
          dayOfWeek = ParseEnum(s, vp, dfi.LongDays, inv.LongDays, exact, parsed);
        break;
      case u'M':
        if (month != -1) return false;
        // Flexible parsing takes a number for M and MMMM and a name for MMM and MMMM; the pattern
        // lists depend on this split. Long names come first, as reading "March" by its short form
        // would leave "ch" behind.
        if (flexible) {
          parsed = -1;
          if (num == 0 || num == 3) month = ParseNumber(s, vp, 1, 2, false, innerWhite, parsed);
          if (num > 1 && parsed == -1)
            month = ParseEnum(s, vp, dfi.LongMonths, inv.LongMonths, exact, parsed) + 1;
          if (num > 1 && parsed == -1)
            month = ParseEnum(s, vp, dfi.ShortMonths, inv.ShortMonths, exact, parsed) + 1;
          break;
        }
        if (num == 0)
          month = ParseNumber(s, vp, 1, 2, false, innerWhite, parsed);
        else if (num == 1)
          month = ParseNumber(s, vp, 1, 2, true, innerWhite, parsed);
        else if (num == 2)
          month = ParseEnum(s, vp, dfi.ShortMonths, inv.ShortMonths, exact, parsed) + 1;
        else
          month = ParseEnum(s, vp, dfi.LongMonths, inv.LongMonths, exact, parsed) + 1;
        break;
      case u'y':
        if (year != -1) return false;
        if (num == 0)
          year = ParseNumber(s, vp, 1, 2, false, innerWhite, parsed);
        else if (num < 3)
          year = ParseNumber(s, vp, 1, 2, true, innerWhite, parsed);
        else
          year = ParseNumber(s, vp, exact ? 4 : 3, 4, false, innerWhite, parsed);
        // Years of one or two digits fall in 1930 to 2029: 29 becomes 2029 and 30 becomes 1930.
        // Three or four digits stay as written, so 099 is the year 99.
        if (parsed >= 0 && parsed <= 2) year += year < 30 ? 2000 : 1900;
        break;
      case u'h':
        if (hour != -1) return false;
        hour = ParseNumber(s, vp, 1, 2, num > 0, innerWhite, parsed);
        if (parsed < 0 || hour > 12) return false;
        // Stored as 0 so that the PM step can add 12: 12 PM gives 12 and 12 AM gives 0.
        if (hour == 12) hour = 0;
        break;
      case u'H':
        // Exact parsing does not combine a 24-hour field with a designator that was already read;
        // with24Hours lets the final check see the opposite order.
        if (hour != -1 || (exact && ampm >= 0)) return false;
        hour = ParseNumber(s, vp, 1, 2, num > 0, innerWhite, parsed);
        if (parsed < 0 || hour >= 24) return false;
        with24Hours = true;
        break;
      case u'm':
        if (minute != -1) return false;
        minute = ParseNumber(s, vp, 1, 2, num > 0, innerWhite, parsed);
        if (parsed < 0 || minute >= 60) return false;
        break;
      case u's':
        if (second != -1) return false;
        second = ParseNumber(s, vp, 1, 2, num > 0, innerWhite, parsed);
        if (parsed < 0 || second >= 60) return false;
        break;
      case u'f':
      case u'F': {
        // At most seven digits are read, which also keeps the number well inside an int.
        if (num > 6 || fraction != -1) return false;
        const double digits =
            ParseNumber(s, vp, 0, static_cast<int>(num) + 1, pc == u'f', innerWhite, parsed);
        if (parsed < 0) return false;
        // Divided by the number of digits read, so leading zeros count: 05 gives 0.05. F may read
        // no digit at all, which gives 0.
        fraction = digits / std::pow(10.0, parsed);
        break;
      }
      case u't':
        // A single t compares just the first unit of the designator, tt the whole of it.
        if (!ParseAmPm(s, vp, num > 0 ? 0 : 1, dfi, exact, parsed, ampm)) return false;
        break;
      case u'z': {
        if (zoneSign != -1) return false;
        if (s[vp] == u'+')
          zoneSign = 0;
        else if (s[vp] == u'-')
          zoneSign = 1;
        else
          return false;
        ++vp;
        if (num == 0) {
          zoneHours = ParseNumber(s, vp, 1, 2, false, innerWhite, parsed);
        } else if (num == 1) {
          zoneHours = ParseNumber(s, vp, 1, 2, true, innerWhite, parsed);
        } else {
          zoneHours = ParseNumber(s, vp, 1, 2, true, true, parsed);
          if (parsed < 0) return false;
          // The hours are stepped over here because minutes may follow; parsed goes back to 0 so
          // that the common step below the switch does not move past them again. Minutes may come
          // with a separator or directly, as in +02:00 and +0200.
          vp += parsed;
          parsed = 0;
          int sep = 0;
          if (IsDigitAt(s, vp) || ParseTimeSeparator(s, vp, dfi, exact, sep)) {
            vp += IsDigitAt(s, vp) ? 0 : sep;
            zoneMinutes = ParseNumber(s, vp, 1, 2, true, innerWhite, parsed);
          } else if (exact) {
            return false;
          }
        }
        break;
      }
      case u'K':
        // K also matches nothing: when the text has neither Z nor a sign here, parsed keeps its 0
        // and the pattern moves on.
        if (s[vp] == u'Z') {
          parsed = 1;
        } else if (s[vp] == u'+' || s[vp] == u'-') {
          if (zoneSign != -1) return false;
          zoneSign = s[vp] == u'-' ? 1 : 0;
          ++vp;
          zoneHours = ParseNumber(s, vp, 1, 2, true, innerWhite, parsed);
          if (parsed < 0) return false;
          vp += parsed;
          parsed = 0;
          int sep = 0;
          if (IsDigitAt(s, vp) || ParseTimeSeparator(s, vp, dfi, exact, sep)) {
            vp += IsDigitAt(s, vp) ? 0 : sep;
            zoneMinutes = ParseNumber(s, vp, 1, 2, true, innerWhite, parsed);
          }
        }
        break;
      case u'Z':
        if (s[vp] != u'Z') return false;
        num = 0;
        parsed = 1;
        break;
      case u'G':
        if (s[vp] != u'G') return false;
        if (pos + 2 < len && vp + 2 < s.size() && format[pos + 1] == u'M' && s[vp + 1] == u'M' &&
            format[pos + 2] == u'T' && s[vp + 2] == u'T') {
          // Set to 2 so that the common step passes all three pattern letters of GMT.
          num = 2;
          parsed = 3;
        } else {
          num = 0;
          parsed = 1;
        }
        break;
      case u':':
        if (!ParseTimeSeparator(s, vp, dfi, exact, parsed)) return false;
        break;
      case u'/':
        if (!ParseDateSeparator(s, vp, dfi, exact, parsed)) return false;
        num = 0;
        break;
      case u'.':
        if (s[vp] == u'.') {
          num = 0;
          parsed = 1;
          break;
        }
        // ".FFF" may stand for nothing.
        if (pos + 1 < len && format[pos + 1] == u'F') {
          ++pos;
          while (pos + 1 < len && format[pos + 1] == u'F') ++pos;
          num = 0;
          parsed = 0;
          break;
        }
        return false;
      default:
        if (s[vp] != pc) return false;
        num = 0;
        parsed = 1;
        break;
    }
    // The common end of the cases: a reader that failed left -1, otherwise the text moves by the
    // units read and the pattern by the whole run of its letter.
    if (parsed < 0) return false;
    vp += static_cast<std::size_t>(parsed);
    pos += num + 1;
    num = 0;
  }

  // The text is used up, but an optional fraction or K may remain in the pattern: H:mm:ss.FFF
  // accepts 1:02:03. Anything else left over means the pattern was not met.
  if (pos + 1 < len && format[pos] == u'.' && format[pos + 1] == u'F') {
    ++pos;
    while (pos < len && format[pos] == u'F') ++pos;
  }
  while (pos < len && format[pos] == u'K') ++pos;
  if (pos < len) return false;

  if (vp < s.size()) {
    // Stopping inside a number or a word means the pattern misread the text, so no longer pattern
    // is suggested: yyyy/M/d on 2024/5/123 takes 12 and stops before the 3. With 2024/5/1 10:30 it
    // stops after the space, and incomplete tells the caller to add a time.
    if (vp == 0) return false;
    if (IsDigitAt(s, vp) && IsDigitAt(s, vp - 1)) return false;
    if (IsLetterAt(s, vp) && IsLetterAt(s, vp - 1)) return false;
    incomplete = true;
    return false;
  }

  if (hour == -1) hour = 0;
  if (minute == -1) minute = 0;
  if (second == -1) second = 0;
  if (fraction < 0) fraction = 0;
  if (day == -1 && month == -1 && year == -1) {
    // 1899-12-30 is day zero of the run-time date type, so a text with just a time gives a bare
    // fraction of a day. Without the style flag the time falls on today.
    if (styles & DTS_NoCurrentDate) {
      year = 1899;
      month = 12;
      day = 30;
    } else {
      rtl::DecodeDate(rtl::Today(), year, month, day);
    }
  }
  // Part of a date was given: 5/2024 read as M/yyyy becomes 1 May 2024, and a day and month
  // without a year fall in the current year.
  if (day == -1) day = 1;
  if (month == -1) month = 1;
  if (year == -1) year = rtl::CurrentYear();

  // Flexible patterns read the hour with H, so 12:30 AM arrives as 12 and becomes 0, and 2:30 PM
  // arrives as 2 and becomes 14. Exact parsing refuses a 24-hour field whose hour contradicts the
  // designator.
  if (ampm == 0) {
    if (hour >= 12 && with24Hours && exact) return false;
    if (hour == 12) hour = 0;
  } else if (ampm == 1 && hour < 12) {
    if (with24Hours && exact) return false;
    hour += 12;
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  // The zone offset is checked for range but does not shift the result: 10:00+02:00 stays 10:00.
  if (zoneHours > 23 || zoneMinutes > 59) return false;

  double date;
  if (!rtl::TryEncodeDate(year, month, day, date)) return false;
  // Counted in whole milliseconds, with the fraction rounded: 10:30 is 37800000 ms, or 0.4375 of a
  // day.
  std::int64_t ms = ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 +
                    static_cast<std::int64_t>(std::llround(fraction * 1000));
  if (ms >= 86400000) {  // a fraction rounded up past midnight
    ms -= 86400000;
    date += 1;
  }
  const double time = static_cast<double>(ms) / 86400000.0;
  // Before day zero the fraction still counts forward through the day while the sign belongs to
  // the day number, so 06:00 on day -1 is -1.25.
  const double value = date >= 0 ? date + time : date - time;
  // A weekday in the text must agree with the date. The run-time function counts from 1 for
  // Sunday, the name tables from 0.
  if (dayOfWeek != -1 && dayOfWeek != rtl::DayOfWeek(value) - 1) return false;
  result = value;
  return true;
}

// OrderUndefined says that the culture's date format lacks a day or a month; Parse gives it a
// message of its own, while TryParse treats it like NoMatch.
enum class ParseOutcome { Ok, NoMatch, OrderUndefined };

// Goes by the first position of each letter: M/d/yyyy has m = 0, d = 2, y = 4 and takes the
// month-day-year list, and yyyy-MM-dd takes year-month-day. A format without one of the letters,
// or with the day before the year and the month last, or the year between month and day, falls
// back to the generic list.
PatternList ChooseDateList(std::u16string_view pattern) {
  const std::size_t d = pattern.find(u'd');
  std::size_t m = pattern.find(u'M');
  if (m == std::u16string_view::npos) m = pattern.find(u'm');
  const std::size_t y = pattern.find(u'y');
  if (d == std::u16string_view::npos || m == std::u16string_view::npos || y == std::u16string_view::npos)
    return kGenericDates;
  if (y < m) {
    if (d > m) return kYearMonthDay;
    if (d > y) return kYearDayMonth;
    return kGenericDates;
  }
  if (m > d) return kDayMonthYear;
  if (d < y) return kMonthDayYear;
  return kGenericDates;
}

// Every pattern of the non-exact lists holds a day, year or hour read from 0-9 digits, and a pattern
// matches only when all of it and all of the text were used: a text without such a digit cannot
// match any of them.
bool HasAsciiDigit(std::u16string_view text) {
  for (char16_t c : text)
    if (IsAsciiDigit(c)) return true;
  return false;
}

// Must stay the same test as the one CoreParse makes after the date lists, since the early exit
// there reports the outcome the full search would have reached.
bool DayMonthOrderDefined(const DateTimeFormatInfo& dfi) {
  const std::size_t d = dfi.DayMonthPattern.find(u'd');
  std::size_t m = dfi.DayMonthPattern.find(u'M');
  if (m == std::u16string::npos) m = dfi.DayMonthPattern.find(u'm');
  return d != std::u16string::npos && m != std::u16string::npos;
}

// A letter is used up only by a name, a designator, a separator or a literal of a pattern, never
// by anything else: a letter none of them holds leaves the text unmatched by every pattern.
bool HasLetterOutsideWords(std::u16string_view text, const DateTimeFormatInfo& dfi) {
  // An unfilled table rules nothing out, so the text goes on to the patterns.
  if (dfi.WordLetters.empty()) return false;
  for (char16_t c : text) {
    if (!Char_IsLetter(c) || dfi.WordLetters[UpperOf(c)]) continue;
    // Compared exactly: the zone marks "Z" and "GMT", the "T" before a time, the Japanese literals.
    if (std::u16string_view(u"TZGM\u5e74\u6708\u65e5\u6642\u5206\u79d2").find(c) != std::u16string_view::npos)
      continue;
    return true;
  }
  return false;
}

ParseOutcome CoreParse(std::u16string_view text, const DateTimeFormatInfo& dfi, std::uint32_t styles,
                       double& result) {
  result = kNoResult;
  if (text.empty()) return ParseOutcome::NoMatch;
  if (!HasAsciiDigit(text) || HasLetterOutsideWords(text, dfi)) {
    // What trying every pattern would end with: the undefined order reported, else a failed attempt.
    if (!DayMonthOrderDefined(dfi)) return ParseOutcome::OrderUndefined;
    result = kFailedAttempt;
    return ParseOutcome::NoMatch;
  }
  const PatternList dates = ChooseDateList(dfi.DatePattern);
  bool incomplete;
  // Receives the flag of attempts that have no follow-up, so that it does not overwrite the one
  // that is acted on.
  bool unused;
  // A date alone is tried first; the time patterns are added when the date ended cleanly with text
  // left over. The first match wins, so moving a pattern within a list can change how an ambiguous
  // text is read.
  for (std::u16string_view p : dates) {
    if (DoParse(text, p, {}, false, dfi, styles, result, incomplete)) return ParseOutcome::Ok;
    if (incomplete)
      for (std::u16string_view t : kTimePatterns)
        if (DoParse(text, p, t, false, dfi, styles, result, unused)) return ParseOutcome::Ok;
  }

  const std::size_t d = dfi.DayMonthPattern.find(u'd');
  std::size_t m = dfi.DayMonthPattern.find(u'M');
  if (m == std::u16string::npos) m = dfi.DayMonthPattern.find(u'm');
  if (d == std::u16string::npos || m == std::u16string::npos) {
    result = kNoResult;
    return ParseOutcome::OrderUndefined;
  }
  // Decides texts such as 3/4: April 3 where the day comes first in the culture's format, March 4
  // where the month does.
  const PatternList monthDays = d < m ? PatternList(kMonthDayDayFirst) : PatternList(kMonthDayMonthFirst);
  for (std::u16string_view p : monthDays)
    if (DoParse(text, p, {}, false, dfi, styles, result, unused)) return ParseOutcome::Ok;

  // A time alone comes next, then a time followed by a date, as in "10:30 5/1/2024". Patterns
  // ending in T are left out as second parts because their T introduces a time.
  for (std::u16string_view t : kTimePatterns) {
    if (DoParse(text, t, {}, false, dfi, styles, result, incomplete)) return ParseOutcome::Ok;
    if (!incomplete) continue;
    for (std::u16string_view p : monthDays)
      if (DoParse(text, t, p, false, dfi, styles, result, unused)) return ParseOutcome::Ok;
    for (std::u16string_view p : dates)
      if (!p.ends_with(u'T') && DoParse(text, t, p, false, dfi, styles, result, unused))
        return ParseOutcome::Ok;
  }
  return ParseOutcome::NoMatch;
}

// An hours piece, or minutes between two separators: no leading zero on more than two digits.
bool CalcWithoutDecimals(std::u16string_view text, int& value) {
  if (text.empty()) return false;
  if (text.size() > 2 && text[0] == u'0') return false;
  std::int32_t v;
  if (!TbnMisc::TryParse(text, v)) return false;
  value = v;
  return true;
}

bool CalcWithDecimals(std::u16string_view text, const rtl::TFormatSettings& fs, double& value) {
  value = 0;
  // Nothing after the last separator counts as zero, so "36:" is 36 hours.
  if (text.empty()) return true;
  if (text[0] == fs.DecimalSeparator) return false;
  const std::size_t dp = text.find(fs.DecimalSeparator);
  // A leading zero is accepted as the sole digit before the decimal separator: 0.5 passes, 05.5
  // does not.
  if (dp != std::u16string_view::npos && dp >= 2 && text[0] == u'0') return false;
  return TryStrToFloatEx(text, value, fs);
}

// Texts such as 36:15 or 100:00:30.5: elapsed hours, minutes and seconds rather than a clock time.
bool CheckElapsedTime(std::u16string_view text, const rtl::TFormatSettings& fs, double& result) {
  const std::size_t p1 = text.find(fs.TimeSeparator);
  if (p1 == std::u16string_view::npos || p1 == 0) return false;
  const std::size_t p2 = text.find(fs.TimeSeparator, p1 + 1);
  int whole;
  if (!CalcWithoutDecimals(text.substr(0, p1), whole)) return false;
  double hours = 0, minutes = 0, seconds = 0;
  if (p2 != std::u16string_view::npos) {
    int wholeMinutes;
    if (!CalcWithoutDecimals(text.substr(p1 + 1, p2 - p1 - 1), wholeMinutes)) return false;
    if (!CalcWithDecimals(text.substr(p2 + 1), fs, seconds)) return false;
    // Written as a negated range so that a NaN, which fails every comparison, is refused as well.
    if (!(seconds >= 0 && seconds < 10000)) return false;
    hours = whole;
    minutes = wholeMinutes;
  } else {
    const std::u16string_view rest = text.substr(p1 + 1);
    double value;
    if (!CalcWithDecimals(rest, fs, value)) return false;
    const std::size_t dp = rest.find(fs.DecimalSeparator);
    // With one separator, decimals decide the meaning: 36:15 is 36 hours and 15 minutes, while
    // 36:15.5 is 36 minutes and 15.5 seconds. A decimal separator at the very end does not count
    // as decimals.
    if (dp != std::u16string_view::npos && dp != 0 && dp != rest.size() - 1) {
      minutes = whole;
      seconds = value;
      if (!(seconds >= 0 && seconds < 10000)) return false;
    } else {
      hours = whole;
      minutes = value;
    }
  }
  if (hours < 0 || hours > 9999) return false;
  if (!(minutes >= 0 && minutes < 10000)) return false;
  // The pieces may each be in range and still add up to 10000 hours or more, so the total has its
  // own limit.
  if (!(hours + minutes / 60 + seconds / 3600 < 10000)) return false;
  // For 36:15 the sum is 1.5 + 0.0104, about 1.5104 days.
  return TTbnDateTime::TryFromOADate(false, hours / 24 + minutes / 1440 + seconds / 86400, result);
}

[[noreturn]] void RaiseNotDateTime() {
  throw rtl::EConvertError(u"String was not recognized as a valid DateTime.");
}

}  // namespace

// Throws EConvertError on failure, where TryParse returns false for the same text.
double TDateTimeParser::Parse(std::u16string_view text, const TTabulonFormatSettings& culture,
                              std::uint32_t styles) {
  const DateTimeFormatInfo& dfi = CachedInfo(culture.Settings());
  double result;
  switch (CoreParse(text, dfi, styles, result)) {
    case ParseOutcome::Ok:
      return result;
    case ParseOutcome::OrderUndefined:
      throw rtl::EConvertError(u"Order of month and date is not defined by " + dfi.DayMonthPattern);
    case ParseOutcome::NoMatch:
      break;
  }
  RaiseNotDateTime();
}

bool TDateTimeParser::TryParse(std::u16string_view text, const TTabulonFormatSettings& culture,
                               std::uint32_t styles, double& result) {
  return CoreParse(text, CachedInfo(culture.Settings()), styles, result) == ParseOutcome::Ok;
}

bool TDateTimeParser::TryParseExact(std::u16string_view text, const std::vector<std::u16string>& patterns,
                                    const TTabulonFormatSettings& culture, std::uint32_t styles,
                                    double& result) {
  const DateTimeFormatInfo& dfi = CachedInfo(culture.Settings());
  bool incomplete;
  for (const std::u16string& p : patterns) {
    // A blank pattern is skipped; the others are tried in the caller's order and the first match
    // wins.
    if (TrimStart(p).empty()) continue;
    if (DoParse(text, p, {}, true, dfi, styles, result, incomplete)) return true;
  }
  // Replaces what the last failed attempt left in result.
  result = kNoResult;
  return false;
}

// A null patterns pointer selects flexible parsing with the elapsed-time reading behind it; a
// list, even an empty one, selects exact parsing without it. result may have been changed when
// false is returned.
bool ConvertDateToNumber(std::u16string_view text, const std::vector<std::u16string>* patterns,
                         double& result) {
  result = kNoResult;
  if (text.empty()) return false;
  const TTabulonFormatSettings& culture = TTabulonFormatSettings::Current();
  bool ok;
  if (patterns == nullptr) {
    ok = TDateTimeParser::TryParse(text, culture, DTS_NoCurrentDate, result);
    // Clock hours stop at 23, so 36:15 fails above and is read here as elapsed time.
    if (!ok && text.find(culture.Settings().TimeSeparator) != std::u16string_view::npos)
      ok = CheckElapsedTime(text, culture.Settings(), result);
  } else {
    ok = TDateTimeParser::TryParseExact(text, *patterns, culture, DTS_NoCurrentDate, result);
  }
  double serial;
  // The value must convert with either setting of the flag; the serial itself is not used.
  return ok && TTbnDateTime::TryToOADate(false, result, serial) &&
         TTbnDateTime::TryToOADate(true, result, serial);
}

// Has no elapsed-time reading, so 36:15 fails here although ConvertDateToNumber accepts it.
bool Convert::TryToDateTimeCurrentCulture(std::u16string_view text, double& result) {
  return TDateTimeParser::TryParse(text, TTabulonFormatSettings::Current(), DTS_NoCurrentDate, result);
}

bool Convert::TryToDateTimeCurrentCultureExact(std::u16string_view text,
                                               const std::vector<std::u16string>& patterns, double& result) {
  return TDateTimeParser::TryParseExact(text, patterns, TTabulonFormatSettings::Current(), DTS_NoCurrentDate,
                                        result);
}

// Uses flexible parsing with the invariant culture, so other forms that its patterns match are
// accepted beside ISO ones. Text that does not match raises EConvertError.
double Convert::ToISODateTime(std::u16string_view text) {
  return TDateTimeParser::Parse(text, TTabulonFormatSettings::Invariant(), DTS_NoCurrentDate);
}

}  // namespace tabulon
