/*
 * Decodes chart record fields that need a bounds check, clears reserved bytes, and copies records
 * whose contents name fonts or number formats. The bytes stay raw in Data and the readers decode
 * them at fixed offsets on each call. A CopyTo here takes the base class's copy first, then
 * rewrites the index inside that copy, so the source record keeps its own numbering.
 */
#include "engine/charts/chart_type_records.h"

#include <algorithm>
#include <cstring>

#include "engine/charts/chart_copy_fixups.h"
#include "engine/core/model_bases.h"
#include "engine/core/xls_messages.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/font_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

// ---- CHARTFORMAT

TChartChartFormatRecord::TChartChartFormatRecord(std::int32_t id, std::vector<std::uint8_t> data,
                                                 std::unique_ptr<TContinueRecord>& chain)
    : TTypedRawRecord(id, std::move(data), chain) {
  ClearReserved();
}

TChartChartFormatRecord::TChartChartFormatRecord(std::int32_t id, std::vector<std::uint8_t> data)
    : TTypedRawRecord(id, std::move(data)) {
  ClearReserved();
}

// Edits the stored bytes themselves, from both constructors. Byte 16 keeps bit 0 alone, so flags
// 0x0003 become 0x0001. A body under 18 bytes stays as read, and bytes from 18 on are not touched.
void TChartChartFormatRecord::ClearReserved() {
  if (Data.size() < 18) return;
  std::fill_n(Data.begin(), 16, std::uint8_t{0});
  Data[16] &= 1;
  Data[17] = 0;
}

// ---- sheet properties, axes

std::int32_t TChartShtPropsRecord::Get_PlotEmptyCells() const {
  rtl::CheckSpan(Data.size(), 2, 1);
  return Data[2];
}

TUIRectangle TChartAxisParentRecord::Get_Rect() const {
  return TUIRectangle::Create(static_cast<double>(GetCardinal(2)), static_cast<double>(GetCardinal(6)),
                              static_cast<double>(GetCardinal(10)), static_cast<double>(GetCardinal(14)));
}

double TChartValueRangeRecord::Double(std::int32_t pos) const {
  // The span is checked before memcpy, which also copes with a position that is not aligned for a
  // double.
  rtl::CheckSpan(Data.size(), pos, 8);
  double value = 0;
  std::memcpy(&value, Data.data() + pos, 8);
  return value;
}

std::int32_t TChartTickRecord::Byte(std::int32_t pos) const {
  rtl::CheckSpan(Data.size(), pos, 1);
  return Data[static_cast<std::size_t>(pos)];
}

std::unique_ptr<TBaseRecord> TChartIFmtRecord::CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const {
  std::unique_ptr<TBaseRecord> copy = TxChartBaseRecord::CopyTo(cache, sheetInfo);
  auto& format = static_cast<TChartIFmtRecord&>(*copy);
  format.SetWord(0, TChartCopyFixups::CopyNumberFormat(Get_FormatIndex(), sheetInfo));
  return copy;
}

// ---- FBI

std::unique_ptr<TBaseRecord> TChartFBIRecord::MemberwiseClone() const {
  auto copy = std::make_unique<TChartFBIRecord>(Id, Data);
  copy->Globals = Globals;
  return copy;
}

std::unique_ptr<TBaseRecord> TChartFBIRecord::CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const {
  if (Globals == nullptr) XlsMessages::ThrowException(XlsErr{0});
  std::unique_ptr<TBaseRecord> copy = TxChartBaseRecord::CopyTo(cache, sheetInfo);
  auto& fbi = static_cast<TChartFBIRecord&>(*copy);
  TWorkbookGlobals* target = Globals;
  if (sheetInfo != nullptr && sheetInfo->DestGlobals != nullptr) {
    if (auto* dest = dynamic_cast<TWorkbookGlobals*>(sheetInfo->DestGlobals)) target = dest;
  }
  TFontRecordList& sourceFonts = Globals->Get_Fonts();
  // Font ids skip 4, so higher ids sit one place lower in the list: id 3 is position 3, id 5 is
  // position 4. Id 4 and positions outside the list fall back to the first font.
  std::int32_t position = Get_FontId();
  if (position == 4) {
    position = 0;
  } else if (position > 4) {
    --position;
  }
  if (position < 0 || position >= sourceFonts.Get_Count()) position = 0;
  std::int32_t index = 0;
  if (sourceFonts.Get_Count() > 0) {
    std::unique_ptr<TBaseRecord> font = sourceFonts.Get_Item(position)->MemberwiseClone();
    auto* record = static_cast<TFontRecord*>(font.release());
    record->Reusable = false;
    index = target->Get_Fonts().AddNotReusableFont(std::unique_ptr<TFontRecord>(record));
  }
  fbi.Set_FontId(index);
  // A later copy of this copy looks the font id up through Globals, so it must name the workbook
  // that received the font.
  fbi.Globals = target;
  return copy;
}

// ---- CRTMLFRT

std::int32_t TCrtMlFrtRecord::CalcMarkerType(std::int32_t defaultType) const {
  // The size test comes first, so the reads after it stay inside the body. A value of 0x24 gives
  // kTypes[1], which is 2; values outside 0x23 to 0x2C give defaultType.
  if (Data.size() != 30 || GetWord(18) != 0x13 || GetWord(22) != 0x22) return defaultType;
  static constexpr std::int32_t kTypes[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9};
  const std::int32_t value = GetWord(24);
  if (value < 0x23 || value > 0x2C) return defaultType;
  return kTypes[value - 0x23];
}

}  // namespace tabulon
