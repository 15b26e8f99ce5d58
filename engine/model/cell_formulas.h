/*
 * Forwards the calls that shift ranges, count formulas or clear the list to one TFormulaCache, and
 * pairs them with the calls that build formula records from text or tokens and read them back. The
 * cell store holds this object behind ICellFormulas and passes its cache to every row list it
 * creates, so the object has to stay alive until those rows have been cleared. Structural edits of
 * the sheet reach the formulas only through the Arrange calls and UpdateDeletedRanges.
 */
#pragma once
// The formula layer behind a sheet's cell store: it makes the store's formula records and keeps
// them in the sheet's recalculation list.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/formula/formula_cache.h"
#include "engine/model/cell_list.h"

namespace tabulon {

class TCellFormulas final : public ICellFormulas {
 public:
  IFormulaCache& Get_Cache() override { return cache_; }
  // The same object as Get_Cache returns, typed as the concrete class for callers that need more
  // than the interface offers.
  TFormulaCache& Get_FormulaCache() { return cache_; }
  void ClearCache() override { cache_.Clear(); }
  std::unique_ptr<TCellRecord> CreateFromText(TExcelFile* workbook, const TCellValue& formula,
                                              std::int32_t row, std::int32_t col, bool dates1904) override;
  std::unique_ptr<TCellRecord> CreateFromTokens(std::unique_ptr<TParsedTokenList> tokens, std::int32_t row,
                                                std::int32_t col, bool dates1904) override;
  void SetResult(TCellRecord& formula, const TCellValue& value) override;
  const TParsedTokenList* GetData(const TCellRecord& formula) override;
  std::unique_ptr<TParsedTokenList> GetTokens(const TCellRecord& formula, TExcelFile* workbook) override;
  // The cell owns the ARRAY (TABLE) record of its array formula (data table).
  bool HasArray(const TCellRecord& formula) override;
  bool HasTable(const TCellRecord& formula) override;
  void ArrangeInsertRangeRows(const TXlsCellRange& range, std::int32_t count,
                              const TSheetInfo& sheetInfo) override {
    cache_.ArrangeInsertRangeRows(range, count, sheetInfo);
  }
  void ArrangeInsertRangeCols(const TXlsCellRange& range, std::int32_t count,
                              const TSheetInfo& sheetInfo) override {
    cache_.ArrangeInsertRangeCols(range, count, sheetInfo);
  }
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo& sheetInfo) override {
    cache_.ArrangeMoveRange(range, newRow, newCol, sheetInfo);
  }
  void ArrangeInsertSheet(const TSheetInfo& sheetInfo) override { cache_.ArrangeInsertSheet(sheetInfo); }
  void UpdateDeletedRanges(TDeletedRanges& deleted) override { cache_.UpdateDeletedRanges(deleted); }
  std::int64_t Get_FormulaCount() const override { return cache_.Get_Count(); }
  void GetBlocks(std::vector<TXlsCellRange>& arrays, std::vector<TXlsCellRange>& tables) override;

 private:
  // Held by value, so a reference handed out by either getter is good only as long as this object
  // lives.
  TFormulaCache cache_;
};

}  // namespace tabulon
