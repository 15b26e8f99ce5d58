#pragma once
// The token list of a defined name: its formula text read by the formula parser, or the 3-D cell
// or area of a name given by a rectangle.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/named_range.h"
#include "engine/formula/function_tokens.h"

namespace tabulon {

class TNameFormulaTokens : public INameFormulaTokens {
 public:
  // Read with the name's sheet forced onto plain references, in reference class.
  void AddParsedFormula(std::u16string_view text, TExcelFile* workbook, std::int32_t activeSheet,
                        const std::u16string& sheetName) override;
  void AddRef3d(std::int32_t externSheet, std::int32_t row, std::int32_t col) override;
  void AddArea3d(std::int32_t externSheet, std::int32_t row1, std::int32_t col1, std::int32_t row2,
                 std::int32_t col2) override;
  // The caller owns the list; null when the name has no formula.
  std::unique_ptr<TParsedTokenList> ToParsedTokenList();

  // GetFormulaData in the form that answers the list.
  static std::unique_ptr<TParsedTokenList> GetFormulaData(const TXlsNamedRange& name, TExcelFile* workbook,
                                                          std::int32_t base);

 private:
  std::unique_ptr<TParsedTokenList> parsed_;
  TParsedTokenListBuilder builder_;
};

}  // namespace tabulon
