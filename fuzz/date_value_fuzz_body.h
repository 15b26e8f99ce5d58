#pragma once
// One fuzz input through the date and time text parser and the number text conversions, under a
// pinned English culture and a day-first one. Shared by the fuzz target and its corpus replay test.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/date_time_parser.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/value_conversions.h"
#include "engine/format/text_to_number.h"
#include "platform/rtl/format_settings.h"

namespace fuzz_date_value {

inline rtl::TFormatSettings Culture(std::u16string shortDate, char16_t decimal, char16_t thousands) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.ShortDateFormat = std::move(shortDate);
  fs.DecimalSeparator = decimal;
  fs.ThousandSeparator = thousands;
  fs.CurrencyString = u"$";
  return fs;
}

inline void Run(std::u16string_view text) {
  using namespace tabulon;
  static const std::vector<std::u16string> patterns = {u"yyyy-MM-ddTHH:mm:ss.FFFK", u"d MMMM yyyy h:mm tt",
                                                       u"dd/MM/yy zzz", u"'at' H\\h m"};
  for (const rtl::TFormatSettings& fs :
       {Culture(u"M/d/yyyy", u'.', u','), Culture(u"dd.MM.yyyy", u',', u'.')}) {
    rtl::FormatSettingsScope pinned(fs);
    double d;
    ConvertDateToNumber(text, nullptr, d);
    ConvertDateToNumber(text, &patterns, d);
    TDateTimeParser::TryParse(text, TTabulonFormatSettings::Current(), DTS_None, d);
    TDateTimeParser::TryParse(text, TTabulonFormatSettings::Current(),
                              DTS_TrimLeading | DTS_TrimTrailing | DTS_InnerWhite, d);
    // Patterns taken from the input itself.
    TDateTimeParser::TryParseExact(text, {std::u16string(text)}, TTabulonFormatSettings::Current(),
                                   DTS_NoCurrentDate | DTS_InnerWhite, d);
    ConvertToNumber(text, true, d);
    ConvertToNumber(text, false, d);
    TNumberFormat::Create(text, TTabulonFormatSettings::Current());
  }
}

}  // namespace fuzz_date_value
