#pragma once
// What the workbook-object tests share: the culture they pin whatever the machine's locale (the
// separators, currency and date and time patterns of English (United States)), and new workbooks.
#include <cstdint>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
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

// A new workbook; false while the workbook object cannot make one yet.
inline bool NewFile(tabulon::TXlsFile& xls, std::int32_t sheets) {
  try {
    xls.NewFile(sheets);
  } catch (const tabulon::ETabulonException& e) {
    if (e.Message().find(u"not supported yet") != std::u16string::npos) return false;
    throw;
  }
  return true;
}

}  // namespace apitest
