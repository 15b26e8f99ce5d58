#pragma once
// The workbook's sheets in tab order: sheet i is the one BOUNDSHEET i of the globals describes.
// The list owns its sheets and fans whole-workbook operations out to them.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/uri_base64_guid.h"

namespace tabulon {

class IDataStream;
class TDeletedRanges;
class TSheet;
struct TSaveData;

class TSheetList : public TTabulonObject {
 public:
  TSheetList();
  ~TSheetList() override;
  TSheetList(const TSheetList&) = delete;
  TSheetList& operator=(const TSheetList&) = delete;

  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  // "Index out of bounds" outside 0 .. count - 1.
  TSheet* Get_Item(std::int32_t index) const;
  // The sheet that was at index is freed.
  void SetThis(std::int32_t index, std::unique_ptr<TSheet> sheet);
  void Set_Item(std::int32_t index, std::unique_ptr<TSheet> sheet) { SetThis(index, std::move(sheet)); }
  std::int32_t Add(std::unique_ptr<TSheet> sheet);
  // Before index; index may be the count.
  void Insert(std::int32_t index, std::unique_ptr<TSheet> sheet);
  // Frees up to count sheets from index; repetitions past the last sheet do nothing.
  void DeleteSheets(std::int32_t index, std::int32_t count);
  // Frees every sheet.
  void Clear();

  // Every sheet in order, the save data's current sheet set to each first.
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  // -1 when no sheet has the GUID.
  std::int32_t FindSheetID(const TGuid& guid) const;

  // The sheet the context's insertion sheet names edits; then every other sheet, made the
  // context's formula sheet in turn, has its references follow. 0-based.
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, TTbnInsertMode insertMode,
                          std::int32_t copyMode, TSheetInfo& sheetInfo);
  void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                   TSheetInfo& sheetInfo);
  // The other sheets follow only with arrangeAll.
  void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol, bool arrangeAll,
                 TSheetInfo& sheetInfo);
  // Name references of every sheet outside firstSheet .. firstSheet + sheetCount - 1, from the
  // last sheet to the first: marked, or renumbered once deleted.Updated is set.
  void UpdateDeletedRanges(std::int32_t firstSheet, std::int32_t sheetCount, TDeletedRanges& deleted);

 private:
  std::vector<std::unique_ptr<TSheet>> items_;
};

}  // namespace tabulon
