/*
 * Holds a sheet's print, gutter, default row height and page break settings, and copies, measures
 * and writes them as records. The records held by pointer are optional: a null one is left out of
 * the copy, the size and the stream alike, while the setters create the default row height when it
 * is missing. Saving first brings the gutters up to date from the cells and columns, then writes
 * in a fixed order. Measuring covers the same records as writing, so a record added to one has to
 * be added to the other.
 */
#include "engine/model/sheet_globals.h"

#include "engine/core/cell_range.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/records/base_record.h"
#include "engine/records/calc_option_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

constexpr std::int32_t kCustomHeight = 0x01;
constexpr std::int32_t kHiddenByDefault = 0x02;

// MemberwiseClone hands back a base pointer, so ownership is released and taken up again as T; the
// unchecked cast relies on the clone having its source's type.
template <class T>
std::unique_ptr<T> CloneOf(const std::unique_ptr<T>& record) {
  if (!record) return nullptr;
  return std::unique_ptr<T>(static_cast<T*>(record->MemberwiseClone().release()));
}

}  // namespace

TSheetGlobals::TSheetGlobals() = default;
TSheetGlobals::~TSheetGlobals() = default;

std::unique_ptr<TSheetGlobals> TSheetGlobals::Clone() const {
  auto result = std::make_unique<TSheetGlobals>();
  result->PrintHeaders = PrintHeaders;
  result->PrintGridLines = PrintGridLines;
  result->GridSet = GridSet;
  result->Guts = CloneOf(Guts);
  result->DefRowHeight = CloneOf(DefRowHeight);
  result->WsBool = WsBool;
  result->Sync = CloneOf(Sync);
  result->Lpr = CloneOf(Lpr);
  result->HPageBreaks.CopyFrom(&HPageBreaks);
  result->VPageBreaks.CopyFrom(&VPageBreaks);
  return result;
}

void TSheetGlobals::EnsureRequiredRecords() {
  if (!Guts) Guts = std::make_unique<TGutsRecord>(kGutsId, std::vector<std::uint8_t>(8, 0));
  if (!DefRowHeight) DefRowHeight = std::make_unique<TDefaultRowHeightRecord>();
}

void TSheetGlobals::PrepareToSave(const TCellList* cells, const TColInfoList* columns) {
  if (!Guts || !Guts->NeedsRecalc) return;
  if (cells) cells->CalcRowGuts(*Guts);
  if (columns) columns->CalcGuts(*Guts);
  // Cleared after both walks, so an exception in either leaves the gutters due for the next save.
  Guts->NeedsRecalc = false;
}

void TSheetGlobals::SaveToStream(const TCellList* cells, const TColInfoList* columns,
                                 const TXlsCellRange& range, TSaveData& saveData, IDataStream& stream) {
  // Has to come before GUTS is written, as it may change that record.
  PrepareToSave(cells, columns);
  TPrintHeadersRecord::SaveRecord(stream, PrintHeaders);
  TPrintGridLinesRecord::SaveRecord(stream, PrintGridLines);
  TGridSetRecord::SaveRecord(stream, GridSet);
  if (Guts) Guts->SaveToStream(stream, saveData, 0);
  if (DefRowHeight) DefRowHeight->SaveToStream(stream, saveData, 0);
  TWsBoolRecord::SaveWsBool(stream, WsBool);
  if (Sync) Sync->SaveToStream(stream, saveData, 0);
  if (Lpr) Lpr->SaveToStream(stream, saveData, 0);
  HPageBreaks.SaveToStream(stream, saveData, range);
  VPageBreaks.SaveToStream(stream, saveData, range);
}

std::int32_t TSheetGlobals::TotalSize(const TXlsCellRange& range) {
  std::int32_t size = Guts ? Guts->TotalSize() : 0;
  // The three are print headings, gridlines and GRIDSET, all counted at the size of the first.
  size = rtl::CheckedAdd(size, 3 * TPrintHeadersRecord::StandardSize());
  if (DefRowHeight) size = rtl::CheckedAdd(size, DefRowHeight->TotalSize());
  size = rtl::CheckedAdd(size, TWsBoolRecord::StandardSize());
  if (Sync) size = rtl::CheckedAdd(size, Sync->TotalSize());
  if (Lpr) size = rtl::CheckedAdd(size, Lpr->TotalSize());
  size = rtl::CheckedAdd(size, HPageBreaks.TotalSize(range));
  return rtl::CheckedAdd(size, VPageBreaks.TotalSize(range));
}

void TSheetGlobals::Set_DefRowHeight(std::int32_t height) {
  // May add an empty GUTS too, so setting a height can bring two new records into the next save.
  EnsureRequiredRecords();
  DefRowHeight->Set_Height(height);
}

void TSheetGlobals::Set_DefRowFlags(std::int32_t flags) {
  EnsureRequiredRecords();
  DefRowHeight->Set_Flags(flags);
}

// Hidden wins over the rest: flags 0x03 give 0 whatever the height. With useFontHeight set, flags
// 0 give fontRowHeight, while flags 0x01 and a height of 400 give 400.
std::int32_t TSheetGlobals::VisualDefRowHeight(bool useFontHeight, std::int32_t fontRowHeight) const {
  if (!DefRowHeight) return 255;
  const std::int32_t flags = DefRowHeight->Get_Flags();
  if ((flags & kHiddenByDefault) != 0) return 0;
  if (useFontHeight && (flags & kCustomHeight) == 0) return fontRowHeight;
  return DefRowHeight->Get_Height();
}

}  // namespace tabulon
