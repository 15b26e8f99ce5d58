/*
 * Converts between date-time values and calendar fields, formats them by pattern and reads the
 * clock. Decoding goes through a TimeStamp, which rounds to whole milliseconds before splitting
 * day from time, so both halves agree; DecodeDay then turns the day number into year, month and
 * day. Encoding runs the other way and joins the time to the day with the day's sign.
 * DateFormatter decodes once, then walks the pattern and expands the formats named in the settings
 * by recursion. Now and Today answer from the fixed time while a TNowScope is in force, otherwise
 * from the system clock through per-thread caches.
 */
#include "platform/rtl/date_time.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

constexpr std::int64_t kMSecsPerDay = 86400000;
constexpr std::int64_t kDateDelta = 693594;  // day number of 1899-12-30, counting 0001-01-01 as 1
// Days in 1, 4, 100 and 400 years: 365, 1461, 36524 and 146097. A century lacks one leap day, and
// every fourth century gets it back.
constexpr int kD1 = 365, kD4 = kD1 * 4 + 1, kD100 = kD4 * 25 - 1, kD400 = kD100 * 4 + 1;

const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

struct TimeStamp {
  std::int64_t date = 0;  // day number, 0001-01-01 = 1; 0 or less when the value is out of range
  std::int64_t time = 0;  // milliseconds into the day
};

// Whole milliseconds, then whole days toward zero: a negative value's fraction is a time of day
// counted forward from the start of its (negative) integral day.
TimeStamp ToTimeStamp(TDateTime dt) {
  TimeStamp ts;
  // NaN, infinities and huge values give the empty stamp, which decodes to year, month and day 0.
  // The bound also keeps the product below (at most 8.64e16) within 64 bits for llrint.
  if (!std::isfinite(dt) || std::fabs(dt) > 1e9) return ts;
  // Rounding comes before the split, so a time just short of midnight carries into the next day:
  // 1.999999999 becomes 172800000 ms, which is day 2 at 00:00, not day 1 at 24:00.
  const std::int64_t ms = std::llrint(dt * double(kMSecsPerDay));
  ts.date = kDateDelta + ms / kMSecsPerDay;
  // For -1.25, ms is -108000000: the division gives day -1, and the remainder of the absolute
  // value is 21600000, which is 06:00.
  ts.time = (ms < 0 ? -ms : ms) % kMSecsPerDay;
  return ts;
}

// Peels off whole 400-, 100-, 4- and 1-year cycles from a zero-based day count, then walks the
// month table. Day numbers of 0 or less give 0 for all three fields.
void DecodeDay(std::int64_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber <= 0) {
    year = month = day = 0;
    return;
  }
  std::int64_t t = dayNumber - 1;
  std::int64_t y = 1 + (t / kD400) * 400;
  t %= kD400;
  std::int64_t i = t / kD100, d = t % kD100;
  // The last day of a 400-year cycle lies past four even centuries. For 2000-12-31 the remainder
  // is 146096, so i is 4 and d is 0; it is moved back to the fourth century as its day 36524.
  if (i == 4) {
    --i;
    d += kD100;
  }
  y += i * 100;
  i = d / kD4;
  d %= kD4;
  y += i * 4;
  i = d / kD1;
  d %= kD1;
  // The same correction for the 366th day of a leap year: remainder 1460 gives i = 4, d = 0, and
  // becomes day 365 (zero-based) of the fourth year.
  if (i == 4) {
    --i;
    d += kD1;
  }
  y += i;
  const int* table = kMonthDays[IsLeapYear(int(y)) ? 1 : 0];
  int m = 0;
  while (m < 11 && d >= table[m]) d -= table[m++];
  year = int(y);
  month = m + 1;
  day = int(d) + 1;
}

// Pads with zeros to at least the given digits; a longer number is written whole, so month 12 with
// one digit gives 12.
void AppendNumber(std::u16string& out, int value, int digits) {
  std::u16string s;
  std::string a = std::to_string(value);
  s.assign(a.begin(), a.end());
  if (static_cast<int>(s.size()) < digits) out.append(static_cast<std::size_t>(digits) - s.size(), u'0');
  out += s;
}

// Folds ASCII letters only; other characters pass unchanged.
char16_t Up(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// Only s is folded, so what must be given in upper case.
bool StartsNoCase(std::u16string_view s, std::size_t at, std::u16string_view what) {
  if (at + what.size() > s.size()) return false;
  for (std::size_t k = 0; k < what.size(); ++k)
    if (Up(s[at + k]) != what[k]) return false;
  return true;
}

// Serves one call: the fields are decoded in the constructor, and Run moves the result out. It
// holds the settings by reference, so they must outlive it.
class DateFormatter {
 public:
  DateFormatter(TDateTime dt, const TFormatSettings& fs) : fs_(fs), ts_(ToTimeStamp(dt)) {
    DecodeDay(ts_.date, year_, month_, day_);
    std::int64_t t = ts_.time;
    hour_ = int(t / 3600000);
    min_ = int(t / 60000 % 60);
    sec_ = int(t / 1000 % 60);
    msec_ = int(t % 1000);
  }

  std::u16string Run(std::u16string_view pattern) {
    // An empty pattern means short date plus long time, as c does.
    Append(pattern.empty() ? std::u16string_view(u"C") : pattern);
    return std::move(out_);
  }

 private:
  int DayIndex() const {  // 0 = Sunday
    // Day 1 (0001-01-01) is a Monday, so the remainder by 7 counts from Sunday. An out-of-range
    // date gives -1, for which AppendName writes nothing.
    return ts_.date > 0 ? int(ts_.date % 7) : -1;
  }
  void AppendName(const std::u16string* names, int count, int index) {
    if (index >= 0 && index < count) out_ += names[index];
  }

  // The minutes reading of m/mm: after an hour, or when the next field is seconds.
  static bool SecondsFollow(std::u16string_view f, std::size_t i) {
    // The first letter outside quotes decides, so separators and literals are passed over: in m:ss
    // the m is minutes, in m/d it is the month.
    for (; i < f.size(); ++i) {
      char16_t c = f[i];
      if (c == u'"' || c == u'\'') {
        auto close = f.find(c, i + 1);
        if (close == std::u16string_view::npos) return false;
        i = close;
        continue;
      }
      char16_t u = Up(c);
      if (u >= u'A' && u <= u'Z') return u == u'S';
    }
    return false;
  }

  void Append(std::u16string_view f) {
    // Settings formats may themselves contain fields such as ddddd or c, which would recurse
    // without end. The pattern and the formats it names are expanded; anything nested deeper adds
    // nothing.
    if (level_ >= 2) return;
    ++level_;
    // Last letter field seen; separators and quoted text leave it alone, so the m in h:mm still
    // follows an hour. This and use12Hour are local to each level, so an expanded format does not
    // affect the pattern around it.
    char16_t lastToken = u' ';
    bool use12Hour = false;
    std::size_t i = 0;
    while (i < f.size()) {
      const char16_t starter = f[i++];
      char16_t token = Up(starter);
      // Takes the rest of a run and returns its length. It compares with the exact starter, so a
      // change of case starts a new field: Mm is two fields of one letter.
      auto count = [&] {
        int n = 1;
        while (i < f.size() && f[i] == starter) {
          ++i;
          ++n;
        }
        return n;
      };
      if (token >= u'A' && token <= u'Z') {
        // The field is then remembered as N, so a second m after the same hour is not minutes by
        // this rule.
        if (token == u'M' && lastToken == u'H') token = u'N';
        lastToken = token;
      }
      switch (token) {
        case u'Y': {
          int n = count();
          // One or two letters give two digits (2005 gives 05), three or more give at least four.
          if (n <= 2) {
            AppendNumber(out_, year_ % 100, 2);
          } else {
            AppendNumber(out_, year_, 4);
          }
          break;
        }
        case u'M': {
          int n = count();
          if (n <= 2 && SecondsFollow(f, i)) {
            AppendNumber(out_, min_, n);
          } else if (n <= 2) {
            AppendNumber(out_, month_, n);
          } else if (n == 3) {
            AppendName(fs_.ShortMonthNames.data(), 12, month_ - 1);
          } else {
            AppendName(fs_.LongMonthNames.data(), 12, month_ - 1);
          }
          break;
        }
        case u'D': {
          int n = count();
          switch (n) {
            case 1:
            case 2:
              AppendNumber(out_, day_, n);
              break;
            case 3:
              AppendName(fs_.ShortDayNames.data(), 7, DayIndex());
              break;
            case 4:
              AppendName(fs_.LongDayNames.data(), 7, DayIndex());
              break;
            case 5:
              Append(fs_.ShortDateFormat);
              break;
            default:
              Append(fs_.LongDateFormat);
              break;
          }
          break;
        }
        case u'H': {
          int n = count();
          // A 12-hour clock when an am/pm field follows before the next hour field.
          bool quoted = false;
          for (std::size_t p = i; p < f.size(); ++p) {
            char16_t c = f[p];
            if (c == u'"' || c == u'\'') {
              quoted = !quoted;
            } else if (!quoted && (c == u'a' || c == u'A')) {
              if (StartsNoCase(f, p, u"AM/PM") || StartsNoCase(f, p, u"A/P") || StartsNoCase(f, p, u"AMPM"))
                use12Hour = true;
              break;
            } else if (!quoted && (c == u'h' || c == u'H')) {
              break;
            }
          }
          int h = hour_;
          // Midnight shows as 12, 13 becomes 1, and noon stays 12. The flag stays set for later
          // hour fields at this level, so an am/pm field placed before the hour works too.
          if (use12Hour) {
            if (h == 0) {
              h = 12;
            } else if (h > 12) {
              h -= 12;
            }
          }
          AppendNumber(out_, h, std::min(n, 2));
          break;
        }
        case u'N':
          AppendNumber(out_, min_, std::min(count(), 2));
          break;
        case u'S':
          AppendNumber(out_, sec_, std::min(count(), 2));
          break;
        case u'Z':
          AppendNumber(out_, msec_, std::min(count(), 3));
          break;
        case u'T':
          if (count() == 1) {
            Append(fs_.ShortTimeFormat);
          } else {
            Append(fs_.LongTimeFormat);
          }
          break;
        case u'A': {
          // The starter is already consumed, so the match begins one back, and the skips below are
          // one less than the length of the field.
          const std::size_t p = i - 1;
          if (StartsNoCase(f, p, u"AM/PM")) {
            // Copied from the pattern itself, which keeps its letter case: am/pm gives am or pm,
            // AM/PM gives AM or PM. Only ampm takes its text from the settings.
            out_.append(f.substr(hour_ >= 12 ? p + 3 : p, 2));
            i += 4;
            use12Hour = true;
          } else if (StartsNoCase(f, p, u"A/P")) {
            out_.push_back(f[hour_ >= 12 ? p + 2 : p]);
            i += 2;
            use12Hour = true;
          } else if (StartsNoCase(f, p, u"AMPM")) {
            out_ += hour_ < 12 ? fs_.TimeAMString : fs_.TimePMString;
            i += 3;
            use12Hour = true;
          } else if (StartsNoCase(f, p, u"AAAA")) {
            // Tested before the three-letter form, which would also match the start of this one.
            AppendName(fs_.LongDayNames.data(), 7, DayIndex());
            i += 3;
          } else if (StartsNoCase(f, p, u"AAA")) {
            AppendName(fs_.ShortDayNames.data(), 7, DayIndex());
            i += 2;
          } else {
            out_.push_back(starter);
          }
          break;
        }
        case u'C':
          // Repeated letters count as one field.
          count();
          Append(fs_.ShortDateFormat);
          // A value at exactly midnight shows the date alone.
          if (hour_ != 0 || min_ != 0 || sec_ != 0 || msec_ != 0) {
            out_.push_back(u' ');
            Append(fs_.LongTimeFormat);
          }
          break;
        case u'/':
          // A separator of 0 in the settings means none is written.
          if (fs_.DateSeparator != 0) out_.push_back(fs_.DateSeparator);
          break;
        case u':':
          if (fs_.TimeSeparator != 0) out_.push_back(fs_.TimeSeparator);
          break;
        case u'"':
        case u'\'': {
          // Quoted text; an unclosed quote takes the rest (nothing when it is last).
          auto close = f.find(starter, i);
          std::size_t end = close == std::u16string_view::npos ? f.size() : close;
          out_.append(f.substr(i, end - i));
          i = end < f.size() ? end + 1 : end;
          break;
        }
        default:
          out_.push_back(starter);
          break;
      }
    }
    // Undone after each expansion, so several named formats side by side in one pattern are all
    // expanded.
    --level_;
  }

  const TFormatSettings& fs_;
  TimeStamp ts_;
  int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
  int level_ = 0;
  std::u16string out_;
};

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  // An invalid month gives 0 and never reaches the table.
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

// Leaves out untouched when it returns false.
bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  const int* table = kMonthDays[IsLeapYear(year) ? 1 : 0];
  std::int64_t d = day;
  for (int m = 1; m < month; ++m) d += table[m - 1];
  const std::int64_t y = year - 1;
  // Days of the full years before this one with their leap days, plus the day of the year, rebased
  // to 1899-12-30. For 1900-01-01: 693135 + 474 - 18 + 4 + 1 - 693594 = 2.
  out = double(y * 365 + y / 4 - y / 100 + y / 400 + d - kDateDelta);
  return true;
}

// Leaves out untouched on failure. Second 60 is refused, which is why Now caps a leap second at
// 59.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  out = double(std::int64_t(hour) * 3600000 + min * 60000 + sec * 1000 + msec) / double(kMSecsPerDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError(u"Invalid argument to date encode");
  return d;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError(u"Invalid argument to time encode");
  return t;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  const TDateTime d = EncodeDate(year, month, day);
  const TDateTime t = EncodeTime(hour, min, sec, msec);
  // Before the base date the time is subtracted, to keep both parts of one sign: 1899-12-29 06:00
  // is -1 - 0.25 = -1.25, which ToTimeStamp reads back the same way.
  return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  DecodeDay(ToTimeStamp(dt).date, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  const std::int64_t t = ToTimeStamp(dt).time;
  hour = int(t / 3600000);
  min = int(t / 60000 % 60);
  sec = int(t / 1000 % 60);
  msec = int(t % 1000);
}

int DayOfWeek(TDateTime dt) {
  const std::int64_t date = ToTimeStamp(dt).date;
  // One more than the formatter's index, leaving 0 for an out-of-range value.
  return date > 0 ? int(date % 7) + 1 : 0;
}

namespace {
// Shared by all threads, unlike the clock caches in Now and Today, which are per thread.
bool gHasFixedNow = false;
TDateTime gFixedNow = 0;
}  // namespace

// The initializers save the state in force before the body replaces it, so nested scopes must end
// in reverse order.
TNowScope::TNowScope(TDateTime fixed) : hadFixed_(gHasFixedNow), previous_(gFixedNow) {
  gHasFixedNow = true;
  gFixedNow = fixed;
}

TNowScope::~TNowScope() {
  gHasFixedNow = hadFixed_;
  gFixedNow = previous_;
}

TDateTime Now() {
  // Answered before the cache is touched, so a fixed time leaves nothing stale behind when its
  // scope ends.
  if (gHasFixedNow) return gFixedNow;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Local fields are the same all through one second and cost far more than reading the clock:
  // callers that ask once per cell (rules on dates) break the second down only once.
  thread_local bool known = false;
  thread_local time_t second = 0;
  thread_local tm local{};
  thread_local TDateTime day = 0;
  if (!known || second != ts.tv_sec) {
    localtime_r(&ts.tv_sec, &local);
    second = ts.tv_sec;
    // tm counts years from 1900 and months from 0.
    day = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    known = true;
  }
  // As EncodeDateTime joins them, with the day encoded once a second.
  const TDateTime t =
      EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), int(ts.tv_nsec / 1000000));
  return day >= 0 ? day + t : day - t;
}

TDateTime Today() {
  // Truncation toward zero drops the time for negative values too: -1.25 gives -1, the same day.
  if (gHasFixedNow) return std::trunc(gFixedNow);
  // The day is the same from one local midnight to the next: callers that ask once per cell
  // (rules on dates) read the coarse clock, which costs a fraction of the exact one. It never runs
  // ahead of the exact clock and lags it by far less than the second kept short of midnight.
  thread_local bool known = false;
  thread_local time_t first = 0;
  thread_local time_t last = 0;
  thread_local TDateTime day = 0;
  timespec coarse{};
  if (known && clock_gettime(CLOCK_REALTIME_COARSE, &coarse) == 0 && coarse.tv_sec >= first &&
      coarse.tv_sec < last)
    return day;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // As Now breaks the same second down.
  day = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  tm start = local;
  start.tm_hour = start.tm_min = start.tm_sec = 0;
  // Lets mktime work out whether daylight saving time holds at that midnight, which may differ
  // from now. Next must be copied after this, so that it inherits the setting.
  start.tm_isdst = -1;
  tm next = start;
  // May run past the end of the month; mktime normalizes it, so January 32 becomes February 1.
  next.tm_mday += 1;
  first = mktime(&start);
  last = mktime(&next) - 1;
  // The range is kept only if both midnights converted sensibly and the present second lies inside
  // it. Otherwise the next call works the day out again; the day returned now does not depend on
  // it.
  known = first != -1 && last > first && first <= ts.tv_sec && ts.tv_sec < last && day >= 0;
  return day;
}

int CurrentYear() {
  int y, m, d;
  // Goes through Now, so it follows a TNowScope.
  DecodeDate(Now(), y, m, d);
  return y;
}

std::u16string FormatDateTime(std::u16string_view pattern, TDateTime dt, const TFormatSettings& fs) {
  return DateFormatter(dt, fs).Run(pattern);
}

int LocalTimeZoneOffsetMinutes() {
  // Reads the real clock even under a TNowScope; the offset includes daylight saving time if that
  // is in force now.
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return int(local.tm_gmtoff / 60);
}

std::uint64_t TickCount64() {
  // Counted from an arbitrary start and unaffected by changes to the wall clock, so only
  // differences between two readings mean anything.
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
}

}  // namespace rtl
