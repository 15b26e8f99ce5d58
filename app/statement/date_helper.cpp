/*
 * Recognises dates in free-form statement text. ConvertDate rewrites the text step by step until
 * day, month and year are parted by slashes, then tries the parts against the known layouts, the
 * wanted one first. A date whose day is above 12 can confirm a layout, and RescanNeeded tells when
 * that differs from the preferred one. FindDate, FindDateRange and TwoDatesTogether cut candidates
 * out of longer text and leave the decision to ConvertDate. Formats, separators and the current
 * year are process-wide state, started by Initialize once the locale settings are loaded, or else
 * on first use.
 */
#include "app/statement/date_helper.h"

#include <cmath>

#include "app/statement/match_helper.h"
#include "app/statement/text_case.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

// The year for dates written without one when the caller passes 0. Initialize sets it again from
// the current year.
int DefaultYearToUse = rtl::CurrentYear();

namespace {

using stmt::IntDef;
using stmt::ReplaceAll;
using stmt::ReplaceFirst;

// English names are enough here, because IsMonthWord translates the word before matching.
constexpr char16_t kMonthWords[] =
    u"\"JAN\",\"FEB\",\"MAR\",\"APR\",\"MAY\",\"JUN\",\"JUL\",\"AUG\",\"SEP\",\"OCT\",\"NOV\",\"DEC\"";
// FindDate matches the raw, untranslated word against this list, hence the extra "DIC".
constexpr char16_t kDateStartWords[] =
    u"\"JAN\",\"FEB\",\"MAR\",\"APR\",\"MAY\",\"JUN\",\"JUL\",\"AUG\",\"SEP\",\"OCT\",\"NOV\",\"DEC\","
    u"\"DIC\"";

constexpr std::u16string_view kShortDays[] = {u"MON", u"TUE", u"WED", u"THU", u"FRI", u"SAT", u"SUN"};
constexpr std::u16string_view kLongDays[] = {u"MONDAY", u"TUESDAY",  u"WEDNESDAY", u"THURSDAY",
                                             u"FRIDAY", u"SATURDAY", u"SUNDAY"};
constexpr std::u16string_view kShortMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::u16string_view kLongMonths[] = {u"January",   u"February", u"March",    u"April",
                                               u"May",       u"June",     u"July",     u"August",
                                               u"September", u"October",  u"November", u"December"};

// Table order matters, since each replacement works on the result of the ones before it. Long
// names stand ahead of their short forms: were "fév" replaced first, "février" would become
// "Febrier" and no longer match.
struct MonthReplacement {
  std::u16string_view from;
  std::u16string_view to;
};

// Afrikaans, Portuguese, Spanish, French, then abbreviations; German follows in MonthToEnglish.
constexpr MonthReplacement kForeignMonths[] = {
    {u"Januarie", u"January"},
    {u"Februarie", u"February"},
    {u"Maart", u"March"},
    {u"Mei", u"May"},
    {u"Junie", u"June"},
    {u"Julie", u"July"},
    {u"Augustus", u"August"},
    {u"Desember", u"December"},
    {u"janeiro", u"January"},
    {u"fevereiro", u"February"},
    {u"mar\u00E7o", u"March"},
    {u"abril", u"April"},
    {u"maio", u"May"},
    {u"junho", u"June"},
    {u"julho", u"July"},
    {u"agosto", u"August"},
    {u"setembro", u"September"},
    {u"outubro", u"October"},
    {u"novembro", u"November"},
    {u"dezembro", u"December"},
    {u"enero", u"January"},
    {u"febrero", u"February"},
    {u"marzo", u"March"},
    {u"abril", u"April"},
    {u"mayo", u"May"},
    {u"junio", u"June"},
    {u"julio", u"July"},
    {u"agosto", u"August"},
    {u"septiembre", u"September"},
    {u"octubre", u"October"},
    {u"noviembre", u"November"},
    {u"diciembre", u"December"},
    {u"janvier", u"January"},
    {u"f\u00E9vrier", u"February"},
    {u"mars", u"March"},
    {u"avril", u"April"},
    {u"mai", u"May"},
    {u"juin", u"June"},
    {u"juillet", u"July"},
    {u"ao\u00FBt", u"August"},
    {u"septembre", u"September"},
    {u"octobre", u"October"},
    {u"novembre", u"November"},
    {u"d\u00E9cembre", u"December"},
    {u"f\u00E9v", u"Feb"},
    {u"fev", u"Feb"},
    {u"avr", u"Apr"},
    {u"ao\u00FB", u"Aug"},
    {u"aou", u"Aug"},
    {u"ago", u"Aug"},
    {u"d\u00E9c", u"Dec"},
    {u"dic", u"Dec"},
    {u"juin", u"Jun"},
    {u"juil", u"Jul"},
};
// Applied after the table above, because "Juni" is the beginning of "junio" and would turn it into
// "Juneo".
constexpr MonthReplacement kGermanMonths[] = {
    {u"M\u00E4rz", u"March"}, {u"MYE", u"May"},         {u"Juni", u"June"},
    {u"Juli", u"July"},       {u"Oktober", u"October"}, {u"Dezember", u"December"},
};

// The two formats hold their initial values only until start-up sets them from the locale. The
// separator list is a cache, valid for the system separator noted in separatorsBuiltFor.
struct State {
  int FCurrentYear = 0;
  std::u16string FPreferredDateFormat = u"M/D/Y";
  std::u16string FConfirmedDateFormat = u"M/D/Y";
  bool FDotAsSeparator = true;
  std::vector<std::u16string> layouts;
  std::vector<std::u16string> separators;
  bool separatorsBuilt = false;
  char16_t separatorsBuiltFor = 0;
};

bool gStarted = false;

// Access without triggering start-up, for the code that start-up itself runs.
State& RawState() {
  static State s;
  return s;
}

State& S() {
  State& s = RawState();
  if (!gStarted) {
    // Set before the work below, because SetPreferredDateFormat comes back through S() and would
    // otherwise recurse without end.
    gStarted = true;
    TDateHelper::InitCurrentYear();
    const std::u16string& sys = rtl::FormatSettings().ShortDateFormat;
    if (!sys.empty() && (sys[0] == u'Y' || sys[0] == u'y'))
      TDateHelper::SetPreferredDateFormat(u"M/D/Y");
    else
      TDateHelper::SetPreferredDateFormat(sys);
  }
  return s;
}

bool IsMonthWord(std::u16string_view x) {
  return TMatchHelper::Match(TDateHelper::MonthToEnglish(x), kMonthWords, true, true, u"");
}

bool HasChar(std::u16string_view s, char16_t c) { return s.find(c) != std::u16string_view::npos; }

// Empty parts are kept, so "1//2" gives three parts and an empty text gives one empty part. The
// result is never an empty vector.
std::vector<std::u16string> SplitAt(std::u16string_view s, char16_t sep) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t p = s.find(sep, start);
    if (p == std::u16string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// An index past the end gives empty text, where substr alone would throw.
std::u16string From(std::u16string_view s, std::size_t index) {
  return index >= s.size() ? std::u16string() : std::u16string(s.substr(index));
}

// A two-digit year is read in a window around the current year; later years are kept as written.
bool WindowYear(int written, int Yc, int& year) {
  bool pass;
  if (written > 1901)
    pass = true;
  else if (written <= 69)
    pass = 2000 + written < Yc + 30;
  else
    pass = 1900 + written < Yc + 30;
  if (!pass) return false;
  year = written;
  // With Yc = 2024, 24 passes because 2024 < 2054 and becomes 2024, 98 becomes 1998, and 2031
  // stays as written.
  if (written < 100) year = written < 50 ? 2000 + written : 1900 + written;
  return true;
}

}  // namespace

// --- start-up and state ---
void TDateHelper::Initialize() {
  // Set first so that the S() calls below do not run the lazy start-up as well.
  gStarted = true;
  InitCurrentYear();
  DefaultYearToUse = RawState().FCurrentYear;
  const std::u16string& sys = rtl::FormatSettings().ShortDateFormat;
  // A year-first system format such as yyyy-mm-dd gives month-first as the preferred layout.
  // ConvertDate still tries y/m/d when the layouts before it fail.
  if (!sys.empty() && rtl::UpperCase(sys.substr(0, 1)) == u"Y")
    SetPreferredDateFormat(u"M/D/Y");
  else
    SetPreferredDateFormat(sys);
}

int TDateHelper::CurrentYear() { return S().FCurrentYear; }
// Moves the window in which two-digit years are accepted. DefaultYearToUse, the year for dates
// without one, is not changed.
void TDateHelper::SetCurrentYear(int value) { S().FCurrentYear = value; }
void TDateHelper::InitCurrentYear() { RawState().FCurrentYear = rtl::CurrentYear(); }

void TDateHelper::ConsiderDotAsSeparator(bool value) {
  State& s = S();
  s.FDotAsSeparator = value;
  // Makes GetDateSeparators rebuild its list with or without the point.
  s.separatorsBuilt = false;
}
bool TDateHelper::IsDotConsideredAsSeparator() { return S().FDotAsSeparator; }

// The order defines the layout indexes: 0 is m/d/y, 1 is d/m/y, 2 is y/m/d. RawState is enough, as
// the list depends on no setting and is needed during start-up.
const std::vector<std::u16string>& TDateHelper::GetDefaultDateFormats() {
  State& s = RawState();
  if (s.layouts.empty()) s.layouts = TMatchHelper::SplitCommaList(u"m/d/y,d/m/y,y/m/d");
  return s.layouts;
}

const std::vector<std::u16string>& TDateHelper::GetDateSeparators() {
  State& s = S();
  const char16_t sys = rtl::FormatSettings().DateSeparator;
  // Rebuilt also when the system separator changed, so a pinned culture is never read stale.
  if (!s.separatorsBuilt || s.separatorsBuiltFor != sys) {
    s.separators.clear();
    // Skips duplicates: with "/" as the system separator it is listed once, in first place.
    // Callers hold a reference to this list, so its contents change under them when a later call
    // rebuilds it.
    auto add = [&s](std::u16string v) {
      for (const auto& x : s.separators)
        if (x == v) return;
      s.separators.push_back(std::move(v));
    };
    add(std::u16string(1, sys));
    add(u"/");
    add(u"-");
    if (s.FDotAsSeparator) add(u".");
    add(u"'");
    s.separatorsBuilt = true;
    s.separatorsBuiltFor = sys;
  }
  return s.separators;
}

// Only the first letter counts: "dd.MM.yyyy" gives 1 and "M/d/yyyy" gives 0. An empty argument
// stands for the preferred format, and an unknown first letter gives -1.
int TDateHelper::GetDateFormatIndex(std::u16string_view aShortDateFormat) {
  std::u16string f(aShortDateFormat);
  if (f.empty()) f = rtl::Trim(S().FPreferredDateFormat);
  if (f.empty()) return -1;
  const std::u16string first = rtl::LowerCase(f.substr(0, 1));
  const auto& layouts = GetDefaultDateFormats();
  for (std::size_t i = 0; i < layouts.size(); ++i)
    if (!layouts[i].empty() && layouts[i][0] == first[0]) return static_cast<int>(i);
  return -1;
}

std::u16string TDateHelper::GetDateFormatByIndex(int i, const std::vector<std::u16string>* list) {
  // Turns the -1 of an unrecognised format into m/d/y. An index past the end gives empty text
  // instead.
  if (i < 0) i = 0;
  if (!list) list = &GetDefaultDateFormats();
  return i < static_cast<int>(list->size()) ? (*list)[static_cast<std::size_t>(i)] : std::u16string();
}

std::u16string TDateHelper::GetCurrentDateFormat() { return GetDateFormatByIndex(GetDateFormatIndex(u"")); }

// Reduces a full pattern to one of the three layouts, so "dd.MM.yyyy" is stored as "d/m/y".
// Setting both formats alike makes RescanNeeded answer false until ConvertDate confirms another
// layout. An empty argument keeps the preferred layout.
void TDateHelper::SetPreferredDateFormat(std::u16string_view s) {
  const std::u16string f = GetDateFormatByIndex(GetDateFormatIndex(s));
  State& st = S();
  st.FPreferredDateFormat = f;
  st.FConfirmedDateFormat = f;
}
std::u16string TDateHelper::PreferredDateFormat() { return S().FPreferredDateFormat; }
void TDateHelper::SetConfirmedDateFormat(std::u16string_view s) { S().FConfirmedDateFormat = s; }
std::u16string TDateHelper::ConfirmedDateFormat() { return S().FConfirmedDateFormat; }
void TDateHelper::SetConfirmedAsPreferredDateFormat() { S().FPreferredDateFormat = S().FConfirmedDateFormat; }
// Compares layout indexes rather than texts, so "M/D/Y" and "m/d/y" count as the same.
bool TDateHelper::RescanNeeded() {
  return GetDateFormatIndex(S().FPreferredDateFormat) != GetDateFormatIndex(S().FConfirmedDateFormat);
}

// Quotes every character other than D, M and Y as literal text: dd/mm/yyyy becomes dd"/"mm"/"yyyy.
// Quotes already present are dropped first, so a second pass gives the same result.
std::u16string TDateHelper::NormalizeDateFormat(std::u16string_view s) {
  std::u16string r;
  for (char16_t c : s) {
    if (c == u'"') continue;
    const char16_t u = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (u == u'D' || u == u'M' || u == u'Y') {
      r.push_back(c);
    } else {
      r.push_back(u'"');
      r.push_back(c);
      r.push_back(u'"');
    }
  }
  return r;
}

// --- month names ---
std::u16string TDateHelper::MonthToEnglish(std::u16string_view s) {
  std::u16string r(s);
  for (const auto& m : kForeignMonths) r = stmt::ReplaceText(r, m.from, m.to, false);
  // "Januar" is also the start of the English name; without this test "January" would become
  // "Januaryy". The same holds for February below.
  if (stmt::UpperCaseText(r).find(u"JANUARY") == std::u16string::npos)
    r = stmt::ReplaceText(r, u"Januar", u"January", false);
  if (stmt::UpperCaseText(r).find(u"FEBRUARY") == std::u16string::npos)
    r = stmt::ReplaceText(r, u"Februar", u"February", false);
  for (const auto& m : kGermanMonths) r = stmt::ReplaceText(r, m.from, m.to, false);
  return r;
}

// Answers 1 to 12, or 0 when the text begins with no known month. Beginnings are compared, so
// "SEPT" is found through "Sep"; the names of the current locale count as well as the English
// ones.
int TDateHelper::LocateMonth(std::u16string_view s) {
  const std::u16string t = rtl::Trim(stmt::UpperCaseText(MonthToEnglish(s)));
  if (t.size() < 3) return 0;
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  auto startsWith = [&t](std::u16string_view name) {
    // An empty locale name would match any text and make it January.
    if (name.empty()) return false;
    const std::u16string u = stmt::UpperCaseText(name);
    return t.compare(0, u.size(), u) == 0;
  };
  for (int m = 1; m <= 12; ++m) {
    const std::size_t i = static_cast<std::size_t>(m - 1);
    if (startsWith(kShortMonths[i]) || startsWith(kLongMonths[i]) || startsWith(fs.ShortMonthNames[i]) ||
        startsWith(fs.LongMonthNames[i]))
      return m;
  }
  return 0;
}

bool TDateHelper::HasMonth(std::u16string_view s) {
  const int m = LocateMonth(s);
  return m >= 1 && m <= 12;
}

// --- the recogniser ---
bool TDateHelper::ConvertDate(std::u16string_view s, TDate& aDate, int YearToUse) {
  return ConvertDate(s, aDate, GetCurrentDateFormat(), YearToUse);
}

// Year 0 lets a text such as "15/3" count as a date with the default year. The call is more than a
// test: through ConvertDate it can change the confirmed format.
bool TDateHelper::IsDate(std::u16string_view s, bool /*ignorealphas*/) {
  TDate scratch = 0;
  return ConvertDate(s, scratch, 0);
}

bool TDateHelper::ConvertDate(std::u16string_view s, TDate& aDate, std::u16string_view aDateFormat,
                              int YearToUse) {
  // aDate stays 0 until a layout succeeds; FindDateRange relies on that to tell a failure.
  aDate = 0;
  State& st = S();
  std::u16string w = rtl::UpperCase(s);
  const int Y0 = rtl::CurrentYear();
  if (w.find(u"BALANCE") != std::u16string::npos) return false;

  // 0 asks for the default year. A negative value, as FindDate passes, stays negative and makes a
  // date without a year fail further down.
  if (YearToUse == 0) YearToUse = DefaultYearToUse;
  const std::u16string format = aDateFormat.empty() ? st.FPreferredDateFormat : std::u16string(aDateFormat);

  // A time of day after the date goes.
  if (const std::size_t colon = w.find(u':'); colon != std::u16string::npos) {
    // Looks for the last blank or T before the first colon and cuts there if at most two
    // characters lie between. In 2020-01-15T10:30 the T is at 10 and the colon at 13, which leaves
    // 2020-01-15. A bare 10:30 leaves an empty text, refused later for want of a digit.
    std::ptrdiff_t mark = -1;
    for (std::size_t i = 0; i < colon; ++i)
      if (w[i] == u' ' || w[i] == u'T') mark = static_cast<std::ptrdiff_t>(i);
    if (static_cast<std::ptrdiff_t>(colon) - mark <= 3)
      w = mark < 0 ? u"" : w.substr(0, static_cast<std::size_t>(mark));
  }
  // A time-zone remark such as "(UTC+01:00)".
  if (const std::size_t blank = w.find(u' '); blank != std::u16string::npos) {
    const std::size_t paren = w.find(u'(', blank);
    if (paren != std::u16string::npos && w.find(u"UTC", paren + 1) != std::u16string::npos)
      w = w.substr(0, blank);
  }
  // The long name goes before the short one, since removing MON first would leave DAY behind from
  // MONDAY.
  for (std::size_t d = 0; d < 7; ++d) {
    w = stmt::ReplaceText(w, kLongDays[d], u"", false);
    w = stmt::ReplaceText(w, kShortDays[d], u"", false);
  }
  w = rtl::Trim(w);

  w = ReplaceAll(w, u"#", u"");
  w = ReplaceFirst(w, u" - ", u"/");
  // Replaces just the first hyphen: 2020-01-15 becomes 2020/01-15 here, and the separator loop
  // further down turns the second one.
  w = ReplaceFirst(w, u"-", u"/");
  w = ReplaceFirst(w, u"/ ", u"/");
  // Meant for 1ST, but AUGUST without an earlier ST also loses its ending; LocateMonth still finds
  // AUGU by its first three letters.
  w = ReplaceFirst(w, u"ST", u"");
  // Must run before the next line, which would otherwise strip "DE " from a split "DE C" and leave
  // a lone C. That next line serves texts such as 15 DE ENERO.
  w = ReplaceAll(w, u"DE C", u"DEC");
  w = ReplaceFirst(w, u"DE ", u"");
  w = ReplaceFirst(w, u"ND", u"");
  w = stmt::ReplaceText(w, u"RD", u"", false);
  for (std::u16string_view th : {u"THURSDAY", u"THUR", u"THU", u"TH"}) w = ReplaceFirst(w, th, u"");
  w = ReplaceFirst(w, u"' ", u"/");
  w = ReplaceFirst(w, u"'", u"/");
  w = ReplaceFirst(w, u"'", u"/");
  // A UTF-8 no-break space read byte by byte shows up as U+00C2 followed by U+00A0; this line and
  // the next remove both.
  w = ReplaceAll(w, u"\u00C2", u"");
  w = ReplaceAll(w, u"\u00A0", u"");
  w = ReplaceAll(w, u"*", u"");
  w = ReplaceAll(w, u", ", u",");

  // A point after a month word or a month number separates the parts (JAN.15.2020, 01.15.2020).
  if (const std::size_t p = w.find(u'.');
      p != std::u16string::npos && p > 0 && !HasChar(w, u'/') && !HasChar(w, u',')) {
    const std::u16string before = w.substr(0, p);
    if ((IsMonthWord(before) || IntDef(before, 99) < 13) && IntDef(rtl::Trim(From(w, p + 2)), 0) < 32)
      w = ReplaceAll(w, u".", u"/");
  }

  // Blanks between day, month and year become separators where the parts look like them.
  auto blankRule = [&w](auto&& applies) {
    // Splits at the first blank and, when the rule accepts the two sides, turns every blank into a
    // slash. Once one rule has fired no blanks are left, so the later ones do nothing.
    const std::size_t b = w.find(u' ');
    if (b == std::u16string::npos || b == 0) return;
    const std::u16string head = w.substr(0, b);
    const std::u16string rest = w.substr(b + 1);
    if (applies(head, rest)) w = ReplaceAll(w, u" ", u"/");
  };
  // The fallback 99 makes a text that is no number fail the month test.
  auto monthLike = [](const std::u16string& x) { return IsMonthWord(x) || IntDef(x, 99) < 13; };
  if (!HasChar(w, u'/') && !HasChar(w, u',')) {
    blankRule([&](const std::u16string& head, const std::u16string& rest) {
      const std::size_t rb = rest.find(u' ');
      return monthLike(rest) && ((rb != std::u16string::npos && rb > 0) || IntDef(head, 99) < 32);
    });
  }
  // Month first with a year at the end: "JAN 15 2020" becomes JAN/15/2020.
  blankRule([&](const std::u16string& head, const std::u16string& rest) {
    const std::size_t rb = rest.find(u' ');
    return monthLike(head) && rb != std::u16string::npos && IntDef(From(rest, rb + 1), 0) > 0;
  });
  // Two parts without a year, in either order: "JAN 15" or "15 JAN".
  blankRule([&](const std::u16string& head, const std::u16string& rest) {
    return (monthLike(head) && IntDef(rest, 99) < 32) || (monthLike(rest) && IntDef(head, 99) < 32);
  });
  // Blanks the rules left are simply dropped, as the split between digits and letters restores the
  // border. "JAN 15, 2020" is "JAN15,2020" here and ends as JAN/15/2020.
  w = ReplaceAll(w, u" ", u"");

  // A month written twice (JAN15/JAN16) keeps the first.
  if (const std::size_t p = w.find(u'/');
      p != std::u16string::npos && p >= 4 && p <= 6 && w.size() >= p + 4) {
    // In JAN15/JAN16 the slash is at 5 and the same three letters follow it, so JAN15 remains. The
    // size test above keeps the second substr within the text.
    const std::u16string head3 = w.substr(0, 3);
    if (head3 == w.substr(p + 1, 3) && IsMonthWord(head3)) w = w.substr(0, p);
  }

  // Currency signs and a plus mark an amount, not a date.
  for (char16_t c : {u'$', u'+', u'\u00A3', u'\u00A4', u'\u00A5'})
    if (HasChar(w, c)) return false;
  // At least one digit from 1 to 9 is required, which refuses a bare month name as well as
  // 00/00/0000.
  bool anyDigit = false;
  for (char16_t c : w)
    if (c >= u'1' && c <= u'9') anyDigit = true;
  if (!anyDigit) return false;

  // Runs of digits and of letters become separate parts (15JAN2020 is 15/JAN/2020).
  w = MonthToEnglish(w);
  {
    std::u16string out;
    int prev = 0;  // 0 none, 1 digit, 2 other
    for (char16_t c : w) {
      const bool breaker = c == u' ' || c == u',' || c == u'-' || c == u'.' || c == u'/';
      const int cls = breaker ? 0 : (rtl::IsAsciiDigit(c) ? 1 : 2);
      // Separators reset prev to 0, so no second slash is put beside an existing one.
      if (cls != 0 && prev != 0 && cls != prev) out.push_back(u'/');
      out.push_back(c);
      prev = cls;
    }
    w = std::move(out);
  }

  if (const std::size_t p = w.find(u'.'); p != std::u16string::npos) {
    // When points do not separate dates, a text that still has one, such as 15.50, is refused.
    if (!st.FDotAsSeparator) return false;
    if (LocateMonth(w.substr(0, p)) > 0) w[p] = u'/';
    if (w.find(u'.') == 2) w = ReplaceAll(w, u".", u"/");
  }
  w = ReplaceAll(w, u", ", u"/");
  w = ReplaceAll(w, u",", u"/");
  for (const auto& sep : GetDateSeparators())
    if (sep != u"/") w = ReplaceAll(w, sep, u"/");

  // Eight digits starting with a year above 1900 are read year first: 20200115 becomes 2020/01/15.
  // 15012020 starts with 1501 and is left for the fixed cuts below.
  if (!HasChar(w, u'/') && w.size() == 8 && IntDef(w.substr(0, 4), -1) > 1900)
    w = w.substr(0, 4) + u"/" + w.substr(4, 2) + u"/" + w.substr(6, 2);

  std::vector<std::u16string> parts = SplitAt(w, u'/');
  if (parts.size() == 2) {
    // The year is appended last, so 15/JAN with 2020 becomes 15, JAN, 2020; without a usable year
    // the text is refused.
    if (YearToUse <= 0) return false;
    parts.push_back(rtl::IntToStr(YearToUse));
  }
  if (parts.size() != 3) {
    // Digits without separators are cut by length: 150120 gives 15, 01, 20 and 15012020 gives 15,
    // 01, 2020.
    if (w.size() == 6)
      parts = {w.substr(0, 2), w.substr(2, 2), w.substr(4, 2)};
    else if (w.size() == 8 && !format.empty() && format[0] == u'Y')
      parts = {w.substr(0, 4), w.substr(4, 2), w.substr(6, 2)};
    else if (w.size() == 8)
      parts = {w.substr(0, 2), w.substr(2, 2), w.substr(4, 4)};
    else
      return false;
  }

  const auto& layouts = GetDefaultDateFormats();
  // The search starts at the wanted layout and wraps round, so d/m/y is followed by y/m/d and
  // m/d/y. A format not in the list starts at the first.
  std::size_t start = 0;
  for (std::size_t i = 0; i < layouts.size(); ++i)
    if (rtl::SameText(layouts[i], format)) {
      start = i;
      break;
    }

  for (std::size_t k = 0; k < layouts.size(); ++k) {
    const std::u16string& layout = layouts[(start + k) % layouts.size()];
    std::size_t dpos = 0, mpos = 0, ypos = 0;
    const std::vector<std::u16string> lp = SplitAt(layout, u'/');
    for (std::size_t i = 0; i < lp.size() && i < 3; ++i) {
      if (lp[i].empty()) continue;
      if (lp[i][0] == u'd') dpos = i;
      if (lp[i][0] == u'm') mpos = i;
      if (lp[i][0] == u'y') ypos = i;
    }

    const std::u16string dayPart = rtl::Trim(parts[dpos]);
    // Keeps a four-digit year from passing as a day. For 2020/01/15, m/d/y fails on month 2020,
    // d/m/y fails here, and y/m/d succeeds.
    if (dayPart.size() > 2) continue;
    const int day = IntDef(dayPart, 0);
    if (day <= 0) continue;

    const std::u16string yearPart = rtl::Trim(parts[ypos]);
    if (yearPart.empty()) continue;
    const int written = IntDef(yearPart, 0);
    int year = 0;
    if (written < 0 || !WindowYear(written, st.FCurrentYear, year)) continue;

    const std::u16string monthPart = rtl::Trim(parts[mpos]);
    if (monthPart.empty()) continue;
    int month = IntDef(monthPart, 0);
    // A month that is not a number is looked up by name; "00" ends as 0 too and fails.
    if (month == 0) month = LocateMonth(monthPart);
    if (month <= 0) continue;

    // 29 February of a common year is no date: the layout fails like any other impossible day.
    TDate d = 0;
    if (!rtl::TryEncodeDate(year, month, day, d)) continue;

    aDate = d;
    const bool separated = HasChar(s, u'/') || HasChar(s, u'.') || HasChar(s, u'-');
    // A day above 12 cannot be a month, so it shows the order of the parts. The text must also
    // look like a real date: a separator or a full year, and a year after 2000 or a recent
    // two-digit one. With the clock at 2024 the latter means 20 to 24. Thus 15/01/2020 read with
    // m/d/y preferred fails there and confirms d/m/y.
    if (day >= 13 && day <= 31 && IntDef(w, 0) == 0 &&
        (separated || (written > 2000 && written < Y0 + 100)) &&
        (written > 2000 || ((Y0 % 100) - 5 < written && written <= Y0 % 100)))
      SetConfirmedDateFormat(layout);
    // Results carry a fixed 13:00, not a time from the text, so two texts for the same day give
    // equal values.
    if (aDate > 0) aDate = std::trunc(aDate) + 13.0 / 24.0;
    return true;
  }
  return false;
}

// --- finding dates in text ---
bool TDateHelper::FindDate(std::u16string_view s, TDate& d1) {
  // Drops leading words until one starts with a digit or matches a month word, then gives the
  // whole remainder to ConvertDate once: "Statement 15 Jan 2020" is tried as "15 Jan 2020". If
  // that fails the search does not go on.
  std::u16string rest(s);
  while (true) {
    const std::size_t b = rest.find(u' ');
    if (b == std::u16string::npos) return ConvertDate(rest, d1, -1);
    const std::u16string word = rest.substr(0, b);
    if ((!word.empty() && rtl::IsAsciiDigit(word[0])) ||
        TMatchHelper::Match(word, kDateStartWords, false, true, u""))
      return ConvertDate(rest, d1, -1);
    rest = rest.substr(b + 1);
  }
}

bool TDateHelper::FindDateRange(std::u16string_view s, TDate& d1, TDate& d2) {
  std::u16string t = rtl::UpperCase(s);
  if (const std::size_t f = t.find(u"FROM"); f != std::u16string::npos) t = rtl::Trim(From(t, f + 4));
  d1 = 0;
  d2 = 0;
  // A single date found serves as both start and end.
  auto fill = [&d1, &d2]() {
    if (d1 == 0) d1 = d2;
    if (d2 == 0) d2 = d1;
  };
  for (std::u16string_view c : {u"TO", u"THROUGH", u"THRU", u"-", u"AU"}) {
    const std::size_t p = t.find(c);
    // A range word at the very start has no first date before it.
    if (p == std::u16string::npos || p == 0) continue;
    FindDate(t.substr(0, p), d1);
    // After a word the blank behind it is skipped too. In "1 JAN 2020 TO 31 JAN 2020" TO is at 11,
    // so the second half starts at 14.
    FindDate(From(t, c == u"-" ? p + 1 : p + c.size() + 1), d2);
    if (d1 > 0 || d2 > 0) {
      fill();
      return true;
    }
  }
  fill();
  return d1 > 0;
}

bool TDateHelper::TwoDatesTogether(std::u16string_view s, std::u16string& d1, std::u16string& d2) {
  const std::vector<std::u16string> words = SplitAt(s, u' ');
  // Exactly four words, as in "15 Jan 16 Jan"; a double blank counts as an extra empty word and
  // fails. d1 and d2 are left untouched on failure.
  if (words.size() != 4) return false;
  if (IntDef(words[0], 0) <= 0 || IntDef(words[2], 0) <= 0) return false;
  const std::u16string a = words[0] + u" " + words[1];
  const std::u16string b = words[2] + u" " + words[3];
  if (!IsDate(a, false) || !IsDate(b, false)) return false;
  d1 = a;
  d2 = b;
  return true;
}
