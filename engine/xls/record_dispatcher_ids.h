/*
 * Turns a record's numeric identifier into a routing choice, and its base pointer into the class
 * the chosen branch needs. A branch is picked by one of the constants or by one of the two pivot
 * tests, and may then pass the record through Take, which hands over ownership only when the class
 * fits. Failures leave as exceptions through XlsMessages: XlsErr 0 for a wrong class, XlsErr 4
 * from Invalid. Nothing here keeps state between calls.
 */
#pragma once
// The record identifiers the dispatcher routes by, and its small helpers; private to engine/xls.
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"

namespace tabulon::dispatch {

// Being noreturn, it lets a caller go on to use a pointer it has just tested without a return
// after the call, as the XFEXT and XFCRC branch of LoadIntoWorkbook does.
[[noreturn]] inline void Invalid() { XlsMessages::ThrowException(XlsErr{4}); }

// The record as the class its identifier promises; another class is a fault of the loader.
template <typename T>
std::unique_ptr<T> Take(std::unique_ptr<TBaseRecord>& record) {
  T* typed = nullptr;
  // A final class is matched exactly by its type, which costs less than a cast on every cell.
  if constexpr (std::is_final_v<T>) {
    // The null test has to come before typeid, which throws std::bad_typeid on a dereferenced null
    // pointer; with it, a null record ends in XlsErr 0 below like a wrong class.
    if (const TBaseRecord* r = record.get(); r != nullptr && typeid(*r) == typeid(T))
      typed = static_cast<T*>(record.get());
  } else {
    // A class that is not final may be represented by a derived one, which dynamic_cast accepts
    // and an exact type comparison would refuse. A null record gives null here too.
    typed = dynamic_cast<T*>(record.get());
  }
  if (typed == nullptr) XlsMessages::ThrowException(XlsErr{0});
  // Ownership moves only after the class check: when the throw above is taken, the caller's
  // pointer still owns the record and frees it. After success the caller's pointer is null, so it
  // must not be read again.
  static_cast<void>(record.release());
  return std::unique_ptr<T>(typed);
}

// The underlying type is that of the identifiers passed around, so the constants serve as case
// labels and in comparisons without a cast.
enum : std::int32_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kCalcCount = 0x000C,
  kCalcMode = 0x000D,
  kRefMode = 0x000F,
  kDelta = 0x0010,
  kIteration = 0x0011,
  kProtect = 0x0012,
  kPassword = 0x0013,
  kHeader = 0x0014,
  kFooter = 0x0015,
  kVPageBreaks = 0x001A,
  kHPageBreaks = 0x001B,
  kNote = 0x001C,
  kSelection = 0x001D,
  kArrayOld = 0x0021,
  k1904 = 0x0022,
  kLeftMargin = 0x0026,
  kRightMargin = 0x0027,
  kTopMargin = 0x0028,
  kBottomMargin = 0x0029,
  kPrintHeaders = 0x002A,
  kPrintGridLines = 0x002B,
  kPrintSize = 0x0033,
  kWindow1 = 0x003D,
  kPane = 0x0041,
  kPls = 0x004D,
  kDCon = 0x0050,
  kDConRef = 0x0051,
  kDConName = 0x0052,
  kDefColWidth = 0x0055,
  kWriteAccess = 0x005C,
  kSaveRecalc = 0x005F,
  kIntl = 0x0061,
  kObjProtect = 0x0063,
  kColInfo = 0x007D,
  kGuts = 0x0080,
  kWsBool = 0x0081,
  kGridSet = 0x0082,
  kHCenter = 0x0083,
  kVCenter = 0x0084,
  kPalette = 0x0092,
  kSync = 0x0097,
  kLpr = 0x0098,
  kStandardWidth = 0x0099,
  kFilterMode = 0x009B,
  kAutoFilterInfo = 0x009D,
  kScl = 0x00A0,
  kSetup = 0x00A1,
  kScenMan = 0x00AE,
  kScenario = 0x00AF,
  kRString = 0x00D6,
  kScenProtect = 0x00DD,
  kMergedCells = 0x00E5,
  kBitmap = 0x00E9,
  kRRSort = 0x013F,
  kLRng = 0x015F,
  kUserSViewBegin = 0x01AA,
  kQsi = 0x01AD,
  kCondFmt = 0x01B0,
  kCF = 0x01B1,
  kDVal = 0x01B2,
  kDConBin = 0x01B5,
  kHLink = 0x01B8,
  kCodeName = 0x01BA,
  kDV = 0x01BE,
  kDimensions = 0x0200,
  kLabel = 0x0204,
  kString = 0x0207,
  kRow = 0x0208,
  kArray = 0x0221,
  kDefaultRowHeight = 0x0225,
  kTable = 0x0236,
  kWindow2 = 0x023E,
  kFormulaBiff4 = 0x0406,
  kBigName = 0x0418,
  kShrFmla = 0x04BC,
  kHLinkTooltip = 0x0800,
  kWebPub = 0x0801,
  kSheetExt = 0x0862,
  kHFPicture = 0x0866,
  kFeatHdr = 0x0867,
  kFeat = 0x0868,
  kFeatHdr11 = 0x0871,
  kFeat11 = 0x0872,
  kList12 = 0x0877,
  kFeat12 = 0x0878,
  kCondFmt12 = 0x0879,
  kCF12 = 0x087A,
  kCFEx = 0x087B,
  kXFCRC = 0x087C,
  kXFExt = 0x087D,
  kAutoFilter12 = 0x087E,
  kPlv = 0x088B,
  kSortData = 0x0895,
  kHeaderFooter = 0x089C,
  kUnits = 0x1001,
  kChart = 0x1002,
  kSxView = 0x00B0,
  kSxViewLink = 0x0858,
  kPivotChartBits = 0x0859,
  kSBaseRef = 0x1048,
};

// Pivot-cache and pivot records that may belong to the query table a QSI opened.
inline bool IsQueryOrPivotId(std::int32_t id) {
  // The range takes both its ends, and 0x080A stands apart from it: 0x0807 and 0x080A pass, 0x0808
  // and 0x0801 (kWebPub) do not.
  return id == 0x00CD || id == 0x00DC || id == 0x0864 || id == 0x0881 || (id >= 0x0802 && id <= 0x0807) ||
         id == 0x080A;
}

// The pivot records of a sheet: its pivot views.
inline bool IsPivotViewId(std::int32_t id) {
  // Shares no identifier with IsQueryOrPivotId, so the order in which a caller asks the two does
  // not matter. The list has gaps: 0x00B2 passes, 0x00B3 does not.
  switch (id) {
    case 0x00B1:
    case 0x00B2:
    case 0x00B4:
    case 0x00B5:
    case 0x00B6:
    case 0x00C5:
    case 0x00F0:
    case 0x00F1:
    case 0x00F2:
    case 0x00F4:
    case 0x00F5:
    case 0x00F7:
    case 0x00FB:
    case 0x0100:
    case 0x080C:
    case 0x080D:
    case 0x080E:
    case 0x080F:
    case 0x0810:
    case 0x00D0:
    case 0x00D1:
    case 0x00D2:
    case 0x00D5:
    case 0x00E3:
    case kSxView:
    case kSxViewLink:
    case kPivotChartBits:
    case kSBaseRef:
      return true;
    default:
      return false;
  }
}

}  // namespace tabulon::dispatch
