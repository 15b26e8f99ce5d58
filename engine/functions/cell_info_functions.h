#pragma once
// ADDRESS, CELL, SHEET, SHEETS, ISREF, ISFORMULA and FORMULATEXT: functions that build address
// text or tell about a reference and its cells rather than compute with their values.
#include <cstdint>
#include <string>

#include "engine/formula/function_tokens.h"

namespace tabulon {

class TExcelFile;

#define TABULON_CELL_INFO_TOKEN(Name, ...)                                                         \
  class Name : public TBaseFunctionToken {                                                         \
   public:                                                                                         \
    using TBaseFunctionToken::TBaseFunctionToken;                                                  \
    Name(const Name&) = default;                                                                   \
    TTokenPtr MemberwiseClone() const override { return MakeToken<Name>(*this); }                  \
    TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy, \
                           TCalcState& state, TCalcStack stack) override;                          \
    __VA_ARGS__                                                                                    \
  };

// ADDRESS(row, column, [abs_num], [a1], [sheet_text]), element-wise over arrays.
TABULON_CELL_INFO_TOKEN(
    TAddressToken, TFormulaValue DoOneArg(TWorkbookInfo& context, TArgValues& args) override;
    // The address text, or #VALUE! for a row, column or abs_num outside the grid's limits.
    static TFormulaValue CalcAddress(const std::u16string& sheet, double row, double col, bool a1,
                                     double absNum);)
TABULON_CELL_INFO_TOKEN(TCellToken)
TABULON_CELL_INFO_TOKEN(TSheetToken)
TABULON_CELL_INFO_TOKEN(TSheetsToken)
TABULON_CELL_INFO_TOKEN(TIsRefToken)
TABULON_CELL_INFO_TOKEN(TIsFormulaToken, static TSingleFormulaValue AddrIsFormula(const TAddress& address,
                                                                                  TWorkbookInfo& context);)
TABULON_CELL_INFO_TOKEN(TFormulaTextToken, static TSingleFormulaValue FormulaText(const TAddress& address,
                                                                                  TWorkbookInfo& context);)
#undef TABULON_CELL_INFO_TOKEN

}  // namespace tabulon
