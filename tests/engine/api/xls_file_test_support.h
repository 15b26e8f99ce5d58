#pragma once
// What the workbook-object tests share: the culture they pin whatever the machine's locale, and a
// save and reopen in memory.
#include <memory>

#include "engine/api/xls_file.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stream.h"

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

// The workbook as another session finds it after a save in the format.
inline std::unique_ptr<tabulon::TXlsFile> SavedAndReopened(tabulon::TXlsFile& xls,
                                                           tabulon::TFileFormats format) {
  rtl::TMemoryStream saved;
  xls.Save(saved, format);
  saved.SetPosition(0);
  auto reopened = std::make_unique<tabulon::TXlsFile>();
  reopened->Open(saved);
  return reopened;
}

}  // namespace apitest
