/*
 * Keeps one process-wide set of format settings and can fill it from the C library's locale data.
 * LoadFormatSettingsFromLocale starts from the invariant values, opens a separate Locale for
 * numbers, times and money, and overwrites what each one supplies, so a locale that is absent or
 * plain "C" leaves the invariant values in place. strftime patterns pass through ConvertStrftime
 * on the way. The shared object has no lock here, so changes must be kept apart from use on other
 * threads.
 */
#include "platform/rtl/format_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rtl/ustring.h"

namespace rtl {

TFormatSettings TFormatSettings::Invariant() { return TFormatSettings(); }

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

const TFormatSettings& InvariantFormatSettings() {
  static const TFormatSettings invariant = TFormatSettings::Invariant();
  return invariant;
}

// saved_ is initialised before the body overwrites the shared settings. Nested scopes must end in
// reverse order, or an older state is put back too early.
FormatSettingsScope::FormatSettingsScope(const TFormatSettings& pinned) : saved_(FormatSettings()) {
  FormatSettings() = pinned;
}

FormatSettingsScope::~FormatSettingsScope() { FormatSettings() = saved_; }

namespace {

// The locale name in force for one category, as the C library would choose it.
std::string LocaleNameFor(const char* category) {
  // LC_ALL overrides the category's own variable, and LANG comes last; an empty value counts as
  // unset.
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

bool IsPlainCLocale(const std::string& name) {
  // rfind with position 0 tests for a prefix, so "C.UTF-8" is plain too, while a name such as
  // "Cxx" is not.
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0 || name.rfind("C@", 0) == 0;
}

// Owns a locale_t; prefers the UTF-8 variant of the name so that the texts decode as UTF-8.
class Locale {
 public:
  Locale(int mask, const std::string& name) {
    // Leaves loc_ null, so the caller's test fails and the invariant values stay.
    if (IsPlainCLocale(name)) return;
    std::string base = name, modifier;
    // The modifier is taken off first, as it follows the code set: "de_DE.ISO-8859-1@euro" splits
    // into "de_DE" and "@euro", and "de_DE.UTF-8@euro" is tried before the original name.
    if (auto at = base.find('@'); at != std::string::npos) {
      modifier = base.substr(at);
      base.resize(at);
    }
    if (auto dot = base.find('.'); dot != std::string::npos) base.resize(dot);
    mask |= LC_CTYPE_MASK;  // the code set of the texts comes from LC_CTYPE
    loc_ = newlocale(mask, (base + ".UTF-8" + modifier).c_str(), locale_t(0));
    if (loc_ == locale_t(0)) loc_ = newlocale(mask, name.c_str(), locale_t(0));
    // Asks the opened locale for its code set, because the fallback name may be of another one.
    if (loc_ != locale_t(0)) utf8_ = std::strcmp(nl_langinfo_l(CODESET, loc_), "UTF-8") == 0;
  }
  ~Locale() {
    if (loc_ != locale_t(0)) freelocale(loc_);
  }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

  explicit operator bool() const { return loc_ != locale_t(0); }
  locale_t get() const { return loc_; }

  // Needs an opened locale, so callers test the object first.
  std::u16string Text(nl_item item) const { return Decode(nl_langinfo_l(item, loc_)); }
  // Month and day names and designators, without the padding some locales give them.
  std::u16string Name(nl_item item) const { return Trim(Text(item)); }
  std::u16string Decode(const char* s) const {
    if (s == nullptr) return {};
    if (utf8_) return Utf8ToUtf16(s);
    std::u16string out;  // 8-bit code sets: read as Latin-1, the best guess without a converter
    // The cast stops a signed char from being sign-extended: byte 0xE9 must become U+00E9, not
    // U+FFE9.
    for (const char* p = s; *p != '\0'; ++p) out.push_back(char16_t(static_cast<unsigned char>(*p)));
    return out;
  }

 private:
  locale_t loc_ = locale_t(0);
  bool utf8_ = false;
};

struct Converted {
  std::u16string pattern;
  char16_t separator = 0;  // the one separator character, when all separators agree
};

// Turns a strftime pattern into the run-time library's date/time pattern. Separator characters
// become the placeholder ('/' or ':') when they are all the same; other literals are quoted.
Converted ConvertStrftime(const std::u16string& in, char16_t placeholder, const Locale& loc, int depth = 0) {
  // First pass: expand composite conversions.
  std::u16string f;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == u'%' && i + 1 < in.size() && depth < 2) {
      char16_t c = in[i + 1];
      const char16_t* expansion = nullptr;
      // Declared outside the switch because `expansion` may point into it until the text is
      // appended.
      std::u16string ampm;
      switch (c) {
        case u'T':
          expansion = u"%H:%M:%S";
          break;
        case u'R':
          expansion = u"%H:%M";
          break;
        case u'D':
          expansion = u"%m/%d/%y";
          break;
        case u'F':
          expansion = u"%Y-%m-%d";
          break;
        case u'r':
          ampm = loc.Text(T_FMT_AMPM);
          if (ampm.empty()) ampm = u"%I:%M:%S %p";
          expansion = ampm.c_str();
          break;
        default:
          break;
      }
      if (expansion != nullptr) {
        f += expansion;
        ++i;
        continue;
      }
      // An unexpanded pair is copied whole, so in "%%T" the second '%' does not start a %T.
      f.push_back(in[i]);
      f.push_back(c);
      ++i;
      continue;
    }
    f.push_back(in[i]);
  }
  // Which literal characters stand between the fields?
  std::u16string literals;
  for (std::size_t i = 0; i < f.size(); ++i) {
    // Skips flags and modifiers to reach the conversion letter, which the loop then steps over, so
    // none of them is taken for a literal.
    if (f[i] == u'%') {
      ++i;
      while (i < f.size() && (f[i] == u'E' || f[i] == u'O' || f[i] == u'-' || f[i] == u'_' || f[i] == u'0' ||
                              f[i] == u'^' || f[i] == u'#'))
        ++i;
      continue;
    }
    // Blanks and commas don't count as separators, so "%a, %d.%m.%Y" still has the single
    // separator '.'.
    if (f[i] != u' ' && f[i] != u',') literals.push_back(f[i]);
  }
  Converted r;
  // "%d.%m.%Y" gives '.' and becomes dd/MM/yyyy. "%Hh%Mm" mixes 'h' and 'm', so separator stays 0
  // and the result is HH"h"mm"m".
  if (!literals.empty() && literals.find_first_not_of(literals[0]) == std::u16string::npos)
    r.separator = literals[0];
  for (std::size_t i = 0; i < f.size(); ++i) {
    char16_t c = f[i];
    if (c != u'%') {
      if (c == r.separator) {
        r.pattern.push_back(placeholder);
      } else if (c == u' ' || c == u',' || c == u'.' || c == u'-') {
        r.pattern.push_back(c);
      } else {
        // Quoted so that a letter in the locale's text is not read as a pattern field.
        r.pattern += u'"';
        r.pattern.push_back(c);
        r.pattern += u'"';
      }
      continue;
    }
    // A lone '%' at the end is dropped.
    if (++i >= f.size()) break;
    // Testing i + 1 keeps f[i] valid for the switch even if the pattern ends in a flag.
    while (i + 1 < f.size() && (f[i] == u'E' || f[i] == u'O' || f[i] == u'-' || f[i] == u'_' ||
                                f[i] == u'0' || f[i] == u'^' || f[i] == u'#'))
      ++i;
    switch (f[i]) {
      case u'Y':
        r.pattern += u"yyyy";
        break;
      case u'y':
        r.pattern += u"yy";
        break;
      // The letter case swaps here: strftime's m is the month and M the minute, while the target
      // writes MM for months and mm for minutes.
      case u'm':
        r.pattern += u"MM";
        break;
      case u'b':
      case u'h':
        r.pattern += u"MMM";
        break;
      case u'B':
        r.pattern += u"MMMM";
        break;
      case u'd':
        r.pattern += u"dd";
        break;
      case u'e':
        r.pattern += u"d";
        break;
      case u'a':
        r.pattern += u"ddd";
        break;
      case u'A':
        r.pattern += u"dddd";
        break;
      // HH is the 24-hour form and hh the 12-hour one; the blank-padded %k and %l map to the
      // single letters.
      case u'H':
        r.pattern += u"HH";
        break;
      case u'k':
        r.pattern += u"H";
        break;
      case u'I':
        r.pattern += u"hh";
        break;
      case u'l':
        r.pattern += u"h";
        break;
      case u'M':
        r.pattern += u"mm";
        break;
      case u'S':
        r.pattern += u"ss";
        break;
      case u'p':
      case u'P':
        r.pattern += u"AMPM";
        break;
      case u'%':
        r.pattern += u"\"%\"";
        break;
      default:
        break;  // time zones, week numbers and the like have no counterpart
    }
  }
  return r;
}

// Drops the seconds from a long time pattern: "ss" with the ':' before it or the quoted text
// after it.
std::u16string ShortTimeFrom(const std::u16string& longTime) {
  std::u16string r = longTime;
  auto p = r.find(u"ss");
  if (p == std::u16string::npos) return r;
  std::size_t start = p, end = p + 2;
  // The ':' is ConvertStrftime's placeholder, so "%H.%M.%S" is handled here too: HH:mm:ss becomes
  // HH:mm. In HH"h"mm"m"ss"s" the closing "s" goes with the seconds instead.
  if (start > 0 && r[start - 1] == u':') {
    --start;
  } else if (end < r.size() && r[end] == u'"') {
    auto close = r.find(u'"', end + 1);
    if (close != std::u16string::npos) end = close + 1;
  }
  r.erase(start, end - start);
  return r;
}

// The run-time library's numbering of negative currency layouts from the POSIX description.
std::uint8_t NegCurrFormatFrom(char precedes, char space, char signPosn) {
  // Any value other than 1 counts as "no", including CHAR_MAX, which localeconv uses for
  // unspecified. An unspecified sign position takes the default branch, the same as position 1: a
  // leading symbol without a space then gives 1.
  const bool pre = precedes == 1, sp = space == 1;
  switch (signPosn) {
    case 0:
      return pre ? (sp ? 14 : 0) : (sp ? 15 : 4);
    case 2:
      return pre ? (sp ? 11 : 3) : (sp ? 10 : 7);
    case 3:
      return pre ? (sp ? 9 : 1) : (sp ? 8 : 6);
    case 4:
      return pre ? (sp ? 12 : 2) : (sp ? 10 : 7);
    default:
      return pre ? (sp ? 9 : 1) : (sp ? 8 : 5);
  }
}

}  // namespace

void LoadFormatSettingsFromLocale() {
  // Everything is gathered in a local copy, so an exception on the way leaves the shared settings
  // as they were.
  TFormatSettings fs = TFormatSettings::Invariant();

  if (Locale num(LC_NUMERIC_MASK, LocaleNameFor("LC_NUMERIC")); num) {
    std::u16string dec = num.Text(RADIXCHAR), thou = num.Text(THOUSEP);
    if (!dec.empty()) fs.DecimalSeparator = dec[0];
    // A missing group separator, or one equal to the decimal separator, is replaced so that the
    // two always differ: a decimal ',' gets '.', and others get ','.
    if (!thou.empty() && thou[0] != fs.DecimalSeparator) {
      fs.ThousandSeparator = thou[0];
    } else {
      fs.ThousandSeparator = fs.DecimalSeparator == u',' ? u'.' : u',';
    }
    // A list of numbers would be ambiguous if ',' were both, so a decimal comma moves the list
    // separator to ';'.
    fs.ListSeparator = fs.DecimalSeparator == u',' ? u';' : u',';
  }

  if (Locale tm(LC_TIME_MASK, LocaleNameFor("LC_TIME")); tm) {
    Converted date = ConvertStrftime(tm.Text(D_FMT), u'/', tm);
    // An empty pattern keeps the invariant format together with its separator, so the two stay
    // matched.
    if (!date.pattern.empty()) {
      fs.ShortDateFormat = date.pattern;
      fs.DateSeparator = date.separator != 0 ? date.separator : u'/';
    }
    Converted time = ConvertStrftime(tm.Text(T_FMT), u':', tm);
    if (!time.pattern.empty()) {
      fs.LongTimeFormat = time.pattern;
      fs.ShortTimeFormat = ShortTimeFrom(time.pattern);
      fs.TimeSeparator = time.separator != 0 ? time.separator : u':';
    }
    std::u16string am = tm.Name(AM_STR), pm = tm.Name(PM_STR);
    // Replaced as a pair; locales with a 24-hour clock often leave them empty.
    if (!am.empty() && !pm.empty()) {
      fs.TimeAMString = am;
      fs.TimePMString = pm;
    }
    // The items are listed out because their numeric values need not be consecutive.
    static constexpr nl_item kMon[] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                       MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    static constexpr nl_item kAbMon[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                         ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    // DAY_1 is Sunday, so index 0 of the day names is Sunday.
    static constexpr nl_item kDay[] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
    static constexpr nl_item kAbDay[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
    for (int i = 0; i < 12; ++i) {
      if (auto s = tm.Name(kMon[i]); !s.empty()) fs.LongMonthNames[i] = s;
      if (auto s = tm.Name(kAbMon[i]); !s.empty()) fs.ShortMonthNames[i] = s;
    }
    for (int i = 0; i < 7; ++i) {
      if (auto s = tm.Name(kDay[i]); !s.empty()) fs.LongDayNames[i] = s;
      if (auto s = tm.Name(kAbDay[i]); !s.empty()) fs.ShortDayNames[i] = s;
    }
  }

  if (Locale mon(LC_MONETARY_MASK, LocaleNameFor("LC_MONETARY")); mon) {
    // localeconv takes no locale and reports the thread's current one, so this thread is switched
    // over for the call. The switch back below must come before `mon` goes out of scope and frees
    // the locale.
    locale_t previous = uselocale(mon.get());
    const lconv* lc = localeconv();
    std::u16string symbol = mon.Decode(lc->currency_symbol);
    // Without a symbol, the layouts and decimals stay invariant as well.
    if (!symbol.empty()) {
      fs.CurrencyString = symbol;
      const bool pre = lc->p_cs_precedes == 1, sp = lc->p_sep_by_space == 1;
      // A leading symbol gives 0 and a trailing one 1; a space between symbol and amount adds 2.
      fs.CurrencyFormat = pre ? (sp ? 2 : 0) : (sp ? 3 : 1);
      fs.NegCurrFormat = NegCurrFormatFrom(lc->n_cs_precedes, lc->n_sep_by_space, lc->n_sign_posn);
      // CHAR_MAX means the locale does not specify the digits, so the invariant count stays.
      if (lc->frac_digits != CHAR_MAX) fs.CurrencyDecimals = static_cast<std::uint8_t>(lc->frac_digits);
    }
    uselocale(previous);
  }

  FormatSettings() = fs;
}

}  // namespace rtl
