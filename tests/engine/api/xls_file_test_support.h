#pragma once
// The culture the workbook-object tests pin whatever the machine's locale: the separators,
// currency and date and time patterns of English (United States).
#include "platform/rtl/format_settings.h"

namespace apitest {

inline rtl::TFormatSettings EnUs() {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.DecimalSeparator = u'.';
  fs.ThousandSeparator = u',';
  fs.DateSeparator = u'/';
  fs.TimeSeparator = u':';
  fs.CurrencyString = u"$";
  fs.CurrencyFormat = 0;
  fs.NegCurrFormat = 0;
  fs.CurrencyDecimals = 2;
  fs.ShortDateFormat = u"M/d/yyyy";
  fs.ShortTimeFormat = u"h:mm tt";
  fs.LongTimeFormat = u"h:mm:ss tt";
  fs.TimeAMString = u"AM";
  fs.TimePMString = u"PM";
  return fs;
}

}  // namespace apitest
