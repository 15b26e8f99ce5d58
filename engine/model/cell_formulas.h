#pragma once
// The formula layer behind a sheet's cell store: it makes the store's formula records and keeps
// them in the sheet's recalculation list.
#include <cstdint>
#include <memory>

#include "engine/formula/formula_cache.h"
#include "engine/model/cell_list.h"

namespace tabulon {

class TCellFormulas final : public ICellFormulas {
 public:
  IFormulaCache& Get_Cache() override { return cache_; }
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

 private:
  TFormulaCache cache_;
};

}  // namespace tabulon
