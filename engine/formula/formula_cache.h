#pragma once
// The formula cells of one sheet in the order they were stored, linked through the records
// themselves, and the sheet's recalculation over them.
#include <cstdint>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/records/cell_record.h"

namespace tabulon {

class ICellList;
class TDeletedRanges;
class TExcelFile;
class TFormulaRecord;
class TSheetInfo;
class TXlsCellRange;

class TFormulaCache final : public IFormulaCache {
 public:
  // Only formula records of this layer are listed; anything else raises core error 0.
  void Add(TCellRecord* formula) override;
  void Delete(TCellRecord* formula) override;
  // Forgets every record without touching them (the cell list is being emptied).
  void Clear() {
    first_ = nullptr;
    last_ = nullptr;
    count_ = 0;
  }
  TFormulaRecord* Get_First() const { return first_; }
  TFormulaRecord* Get_Last() const { return last_; }
  std::int64_t Get_Count() const { return count_; }

  // Every formula of the sheet (1-based sheetIndex), each once; formulas met in a circle are
  // calculated again while iteration is on, until no number moves by more than the workbook's
  // maximum change or the passes run out. The workbook's lookup cache lives and its aggregate
  // cache runs only while this does.
  void Recalc(ICellList& cells, TExcelFile* xls, std::int32_t sheetIndex);
  void CleanFlags();
  void ClearResults();
  // The 1-based cells that carry a data table's TABLE record, in list order.
  std::vector<TCellAddress> GetTables() const;
  // Whether a formula names a data table that no TABLE record describes.
  bool HasTableCellsWithoutTable(const ICellList& cells) const;

  // Every formula follows count times range's rows (columns) inserted, deleted for a negative
  // count; formulas whose bounds show the change cannot touch them are not walked.
  void ArrangeInsertRangeRows(const TXlsCellRange& range, std::int32_t count, const TSheetInfo& sheetInfo);
  void ArrangeInsertRangeCols(const TXlsCellRange& range, std::int32_t count, const TSheetInfo& sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo& sheetInfo);
  void ArrangeInsertSheet(const TSheetInfo& sheetInfo);
  // The name clean-up's walk; a token list that several cells share is walked once.
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  // Sheets inserted or deleted renumber the sheets of 3-D references without a walk, which leaves
  // every formula's bounds stale: the next edit walks each formula again.
  void ClearBounds();

 private:
  TFormulaRecord* first_ = nullptr;
  TFormulaRecord* last_ = nullptr;
  std::int64_t count_ = 0;
};

}  // namespace tabulon
