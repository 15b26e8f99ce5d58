#include "engine/model/sheet_list.h"

#include "engine/core/core_errors.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/name_reference_walk.h"
#include "engine/model/sheet.h"
#include "engine/records/base_record.h"

namespace tabulon {

TSheetList::TSheetList() = default;
TSheetList::~TSheetList() { Clear(); }

void TSheetList::Clear() {
  // Later sheets first, as a list frees its items.
  while (!items_.empty()) items_.pop_back();
}

TSheet* TSheetList::Get_Item(std::int32_t index) const {
  if (index < 0 || index >= Get_Count()) RaiseArgEx();
  return items_[static_cast<std::size_t>(index)].get();
}

void TSheetList::SetThis(std::int32_t index, std::unique_ptr<TSheet> sheet) {
  if (index < 0 || index >= Get_Count()) RaiseArgEx();
  std::unique_ptr<TSheet>& slot = items_[static_cast<std::size_t>(index)];
  if (slot.get() == sheet.get()) {
    (void)sheet.release();  // already owned by the slot
    return;
  }
  slot = std::move(sheet);
}

std::int32_t TSheetList::Add(std::unique_ptr<TSheet> sheet) {
  items_.push_back(std::move(sheet));
  return Get_Count() - 1;
}

void TSheetList::Insert(std::int32_t index, std::unique_ptr<TSheet> sheet) {
  if (index < 0 || index > Get_Count()) RaiseArgEx();
  items_.insert(items_.begin() + index, std::move(sheet));
}

void TSheetList::DeleteSheets(std::int32_t index, std::int32_t count) {
  if (index < 0) RaiseArgEx();
  for (std::int32_t i = 0; i < count; ++i) {
    if (index >= Get_Count()) continue;
    items_.erase(items_.begin() + index);
  }
}

void TSheetList::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  for (const std::unique_ptr<TSheet>& sheet : items_) {
    saveData.CurrentSheet = sheet.get();
    sheet->SaveToStream(stream, saveData);
  }
}

std::int32_t TSheetList::FindSheetID(const TGuid& guid) const {
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    if (SameGuid(items_[static_cast<std::size_t>(i)]->SheetGuid, guid)) return i;
  }
  return -1;
}

namespace {
[[noreturn]] void RaiseRangeEditsNotSupported() {
  throw ETabulonException(u"Range edits that adjust the formulas of other sheets are not supported yet.");
}
}  // namespace

void TSheetList::InsertAndCopyRange(TSheetInfo&) { RaiseRangeEditsNotSupported(); }
void TSheetList::DeleteRange(TSheetInfo&) { RaiseRangeEditsNotSupported(); }
void TSheetList::MoveRange(TSheetInfo&) { RaiseRangeEditsNotSupported(); }

void TSheetList::UpdateDeletedRanges(std::int32_t firstSheet, std::int32_t sheetCount,
                                     TDeletedRanges& deleted) {
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    if (i >= firstSheet && i < firstSheet + sheetCount) continue;
    UpdateSheetDeletedNames(*Get_Item(i), deleted);
  }
}

}  // namespace tabulon
