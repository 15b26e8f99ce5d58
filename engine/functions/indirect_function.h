#pragma once
// INDIRECT: text read as a reference (A1 or R1C1, or a defined name). Another workbook is reached
// only when the caller supplied it (GetSupportingFile); a file named in the text is never opened.
#include <cstdint>
#include <string>

#include "engine/formula/function_tokens.h"

namespace tabulon {

class TIndirectToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TIndirectToken(const TIndirectToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TIndirectToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;

  // One text (or error) as a reference; #REF! when it is neither an address nor a defined range.
  static TFormulaValue EvaluateOneRef(const TSingleFormulaValue& text, bool a1, TWorkbookInfo& context,
                                      TCalcState& state, TCalcStack stack);
  // "'Sheet 1'!Name" gives "'Sheet 1'" and "Name", at the last "!"; no "!" leaves the scope empty.
  static void SplitSheet(const std::u16string& text, std::u16string& scope, std::u16string& name);
  // The range of a defined name, scoped to its sheet first and then to the workbook.
  static TFormulaValue FindNamedRange(const std::u16string& text, TWorkbookInfo& context, TCalcState& state,
                                      TCalcStack stack);
};

}  // namespace tabulon
