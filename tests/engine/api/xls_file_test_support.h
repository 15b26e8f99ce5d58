#pragma once
// What the workbook-object tests share: the culture they pin whatever the machine's locale, a save
// and reopen in memory (and a check run on the workbook and on both saves), defining a name and a
// validation of whole numbers.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/api/xls_file.h"
#include "engine/core/named_range.h"
#include "engine/core/object_records.h"
#include "engine/formula/name_formula_tokens.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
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

// Runs the check on the workbook and on its .xlsx and .xls saves read back, each traced by where it
// looks.
template <class Check>
void CheckInWorkbookAndBothSaves(tabulon::TXlsFile& xls, Check check) {
  std::unique_ptr<tabulon::TXlsFile> xlsx = SavedAndReopened(xls, tabulon::TFileFormats::Xlsx);
  std::unique_ptr<tabulon::TXlsFile> biff = SavedAndReopened(xls, tabulon::TFileFormats::Xls);
  {
    SCOPED_TRACE("in the workbook");
    check(xls);
  }
  {
    SCOPED_TRACE(".xlsx");
    check(*xlsx);
  }
  {
    SCOPED_TRACE(".xls");
    check(*biff);
  }
}

// Defined as the interface defines names ("=" then the formula); scope is the 0-based sheet, -1 for
// the workbook.
inline void AddName(tabulon::TXlsFile& file, const std::u16string& name, const std::u16string& text,
                    std::int32_t scope = -1) {
  using namespace tabulon;
  const TXlsNamedRange range = TXlsNamedRange::Create(name, scope + 1, 0, text.substr(1));
  file.Workbook().Globals().Get_Names().Add(
      TNameRecord::Create(kNameRecordId, TNameFormulaTokens::GetFormulaData(range, &file, 1), 0, name, {},
                          scope, {}, {}, {}, {}, {}));
}

// A validation of whole numbers between two formulas.
inline tabulon::TDataValidationInfo WholeBetween(const char16_t* low, const char16_t* high) {
  tabulon::TDataValidationInfo info;
  info.ValidationType = tabulon::TDataValidationDataType::WholeNumber;
  info.Condition = tabulon::TDataValidationConditionType::Between;
  info.FirstFormula = low;
  info.SecondFormula = high;
  return info;
}

}  // namespace apitest
