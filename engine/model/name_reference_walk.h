#pragma once
// The walk over every formula of a workbook that a defined-name clean-up needs: which names are in
// use, and, once names were deleted, every name reference renumbered.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/name_record_list.h"

namespace tabulon {

class ITableNameMap;
class TParsedTokenList;
class TSheet;
class TWorkbook;

// The sheet's share: cell formulas (each shared or array formula's tokens once) and data
// validations.
void UpdateSheetDeletedNames(TSheet& sheet, TDeletedRanges& deleted);

// Content kept as it was read whose formulas the engine does not model yet (binary conditional
// formats and drawings, and the Open XML conditional formats, validations, drawings and tables of
// a sheet) may use names the walk cannot see or renumber: the not-supported error, naming the sheet.
void CheckNamesWalkable(const TSheet& sheet, std::int32_t sheetIndex);

// The workbook's walker: the globals' names first, then the sheets.
class TWorkbookNameWalker final : public INameReferenceWalker {
 public:
  explicit TWorkbookNameWalker(TWorkbook& workbook);
  ~TWorkbookNameWalker() override;

  // Tables about to go with their sheets: the walk turns structured references to them into
  // #REF!, as references to the sheets become.
  void SetLostTables(std::vector<std::u16string> displayNames);

  // Raises the not-supported error of CheckNamesWalkable for any sheet outside the span.
  std::unique_ptr<TDeletedRanges> FindUnreferencedRanges(std::int32_t firstSheet,
                                                         std::int32_t count) override;
  void UpdateDeletedRanges(std::int32_t firstSheet, std::int32_t count, TDeletedRanges& deleted) override;

 private:
  TWorkbook& workbook_;
  std::unique_ptr<ITableNameMap> lostTables_;
};

}  // namespace tabulon
