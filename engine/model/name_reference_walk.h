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
class TTableRefRelease;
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
  // The walk over every formula for the lost tables alone, names left as they are: references to
  // them become #REF!, or with release what it makes of them from no cell. Content kept as read is
  // not walked, and nothing is refused.
  void WalkLostTables(const TTableRefRelease* release);

 private:
  TWorkbook& workbook_;
  std::unique_ptr<ITableNameMap> lostTables_;
};

// Structured references to the tables of these display names that the workbook no longer holds
// become #REF!, in every formula of it: the tables went with their cells.
void BreakLostTableRefs(TWorkbook& workbook, const std::vector<std::u16string>& displayNames);

// Every structured reference of the workbook to the table release names reads its cells by
// ordinary references instead: cells (from their own row), array formulas, names, rules,
// validations, tables' column and totals formulas, chart series and text links. The table is
// about to go; its cells stay.
void ReleaseTableRefs(TWorkbook& workbook, const TTableRefRelease& release);

}  // namespace tabulon
