/*
 * Gathers the tokens of one defined name as the name reports them. Parsed text is kept as a
 * finished list, while a 3-D cell or area is added to a builder. GetFormulaData lets the name fill
 * a local collector and then takes the result from it, so adding comes before ToParsedTokenList.
 */
#include "engine/formula/name_formula_tokens.h"

#include "engine/core/formula_messages.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/reference_tokens.h"

namespace tabulon {

void TNameFormulaTokens::AddParsedFormula(std::u16string_view text, TExcelFile* workbook,
                                          std::int32_t activeSheet, const std::u16string& sheetName) {
  // Relative references in a name are offsets from the cell that uses it, as the binary reader makes them.
  TFormulaConvertTextToInternal parser(
      workbook, activeSheet,
      std::u16string(TFormulaMessages::TokenString(TFormulaToken::tokFormulaStart)) + std::u16string(text),
      true, true, true, sheetName, TFmReturnType::Reference);
  // The constructor was given the formula start token in front of text, so callers pass the
  // formula without it.
  parser.Parse();
  parsed_ = parser.GetTokens();
}

void TNameFormulaTokens::AddRef3d(std::int32_t externSheet, std::int32_t row, std::int32_t col) {
  builder_.Add(MakeToken<TRef3dToken>(0x3A, externSheet, row, col, true, true));
}

void TNameFormulaTokens::AddArea3d(std::int32_t externSheet, std::int32_t row1, std::int32_t col1,
                                   std::int32_t row2, std::int32_t col2) {
  builder_.Add(MakeToken<TArea3dToken>(0x3B, externSheet, row1, col1, true, true, row2, col2, true, true));
}

std::unique_ptr<TParsedTokenList> TNameFormulaTokens::ToParsedTokenList() {
  // A parsed list wins over anything in the builder. The move leaves parsed_ null, so the list can
  // be taken only once.
  if (parsed_ != nullptr) return std::move(parsed_);
  if (builder_.Get_Count() == 0) return nullptr;
  return builder_.ToParsedTokenList();
}

std::unique_ptr<TParsedTokenList> TNameFormulaTokens::GetFormulaData(const TXlsNamedRange& name,
                                                                     TExcelFile* workbook,
                                                                     std::int32_t base) {
  TNameFormulaTokens tokens;
  name.GetFormulaData(workbook, base, tokens);
  return tokens.ToParsedTokenList();
}

}  // namespace tabulon
