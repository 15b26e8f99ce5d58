/*
 * Keeps the workbook's sheets, owns them and carries whole-workbook operations out to them. A
 * range edit has two steps: the sheet at the context's InsSheet makes the edit, then each other
 * sheet gets the matching arrange call so that its references follow. The edit comes first, so
 * when that sheet refuses by throwing, the others have not been touched. The context is shared by
 * both steps and names the visited sheet as formula sheet during the second. Saving works alike,
 * setting the current sheet in the shared save data before each sheet writes.
 */
#include "engine/model/sheet_list.h"

#include "engine/core/core_errors.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/tokens_to_biff8.h"
#include "engine/model/name_reference_walk.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_range_part.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"

namespace tabulon {

TSheetList::TSheetList() = default;
// Goes through Clear so that the sheets are freed from last to first, rather than in an order left
// to the vector.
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
  // Here two owners hold one sheet: without the release the parameter would free it on return and
  // leave the slot dangling.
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
  // The index stays put while later sheets close up behind it. With 4 sheets, index 2 and count 5,
  // two rounds free a sheet and the other three do nothing.
  for (std::int32_t i = 0; i < count; ++i) {
    if (index >= Get_Count()) continue;
    items_.erase(items_.begin() + index);
  }
}

void TSheetList::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  // The entries as the globals were measured and written with them.
  std::vector<std::int32_t> entries;
  if (saveData.Globals != nullptr)
    entries = saveData.Globals->Get_References().LocalSheetEntries(Get_Count());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    saveData.CurrentSheet = items_[i].get();
    // Made anew for each sheet and dropped at the end of its round. Sheet numbers count from 1
    // here, so items_[0] gives 1. The place takes the address of entries, which is why that vector
    // lives outside the loop.
    const TBiff8PlaceScope place(
        TBiff8FormulaPlace{saveData.ExcelFile, static_cast<std::int32_t>(i) + 1, 0, &entries});
    items_[i]->SaveToStream(stream, saveData);
  }
}

// Searches from the first sheet on, so the lowest index wins should two sheets share a GUID.
std::int32_t TSheetList::FindSheetID(const TGuid& guid) const {
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    if (SameGuid(items_[static_cast<std::size_t>(i)]->SheetGuid, guid)) return i;
  }
  return -1;
}

namespace {

// Each other sheet as the context's formula sheet, the context restored afterwards also on failure.
template <class TArrange>
void ForOtherSheets(const std::vector<std::unique_ptr<TSheet>>& items, TSheetInfo& sheetInfo,
                    TArrange&& arrange) {
  const std::int32_t source = sheetInfo.SourceFormulaSheet;
  const std::int32_t dest = sheetInfo.DestFormulaSheet;
  struct TRestore {
    TSheetInfo& info;
    std::int32_t source, dest;
    ~TRestore() {
      info.SourceFormulaSheet = source;
      info.DestFormulaSheet = dest;
    }
  } restore{sheetInfo, source, dest};
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(items.size()); ++i) {
    // The edited sheet went through the change itself in the caller's first step.
    if (i == sheetInfo.InsSheet) continue;
    sheetInfo.SourceFormulaSheet = i;
    sheetInfo.DestFormulaSheet = i;
    arrange(*items[static_cast<std::size_t>(i)]);
  }
}

}  // namespace

void TSheetList::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                    std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                    TTbnInsertMode insertMode, std::int32_t copyMode, TSheetInfo& sheetInfo) {
  Get_Item(sheetInfo.InsSheet)
      ->InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, copyMode, insertMode,
                           &sheetInfo);
  // The other sheets need to know where room was made, not where the copy came from. A block of 3
  // rows inserted twice is passed as the block at its destination with rowCount 2, a push of 6
  // rows.
  const TXlsCellRange destRange = sourceRange.OffsetForIns(destRow, destCol, insertMode);
  ForOtherSheets(items_, sheetInfo,
                 [&](TSheet& sheet) { sheet.ArrangeInsertRange(destRange, rowCount, colCount, &sheetInfo); });
}

void TSheetList::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                             TSheetInfo& sheetInfo) {
  Get_Item(sheetInfo.InsSheet)->DeleteRange(range, rowCount, colCount, &sheetInfo);
  // A deletion is passed on as an insertion with negated counts: rowCount 2 arrives as -2.
  ForOtherSheets(items_, sheetInfo,
                 [&](TSheet& sheet) { sheet.ArrangeInsertRange(range, -rowCount, -colCount, &sheetInfo); });
}

void TSheetList::MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                           bool arrangeAll, TSheetInfo& sheetInfo) {
  Get_Item(sheetInfo.InsSheet)->MoveRange(range, newRow, newCol, &sheetInfo, arrangeAll);
  if (!arrangeAll) return;
  ForOtherSheets(items_, sheetInfo,
                 [&](TSheet& sheet) { sheet.ArrangeMoveRange(range, newRow, newCol, &sheetInfo); });
}

void TSheetList::UpdateDeletedRanges(std::int32_t firstSheet, std::int32_t sheetCount,
                                     TDeletedRanges& deleted) {
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    // The upper bound is exclusive: firstSheet 2 with sheetCount 2 passes over sheets 2 and 3 and
    // resumes at 1.
    if (i >= firstSheet && i < firstSheet + sheetCount) continue;
    UpdateSheetDeletedNames(*Get_Item(i), deleted);
    // The objects' links and the series of embedded charts name names too.
    if (ISheetRangePart* drawing = Get_Item(i)->RangePart(TSheetPartKind::Drawing))
      drawing->UpdateDeletedRanges(deleted);
  }
}

}  // namespace tabulon
