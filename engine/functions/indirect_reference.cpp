/*
 * Resolves a reference to its workbook and lets the aggregate compute the value over its corners
 * there, cloning the context when the workbook is not the current one.
 */
#include "engine/functions/indirect_reference.h"

#include <memory>

#include "engine/core/excel_file.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {

TFormulaValue CalcOneIndirect(const TFormulaValue& reference, TWorkbookInfo& context,
                              TBaseAggregate* aggregate, TCalcState& state, TCalcStack stack) {
  TAddress first;
  TAddress last;
  const std::int32_t error =
      TBaseParsedToken::GetRange(reference, first, last, TTbnFormulaErrorValue::ErrRef);
  if (error != kNoError) return TFormulaValue(static_cast<TTbnFormulaErrorValue>(error));
  // A reference with neither workbook nor book name belongs to the formula's own workbook.
  if (first.Xls == nullptr && first.BookName.empty()) first.Xls = context.Xls;
  TExcelFile* book = first.Xls;
  if (book == nullptr && context.Xls != nullptr) book = context.Xls->GetSupportingFile(first.BookName);
  if (book == nullptr) return TFormulaValue(TTbnFormulaErrorValue::ErrRef);
  if (book == context.Xls) {
    return aggregate->Agg(context, first.Sheet, last.Sheet, first.Row, first.Col, last.Row, last.Col, state,
                          stack);
  }
  // The aggregate reads cells through the context's workbook, so it gets a repointed clone, which
  // lives until Agg has returned.
  std::unique_ptr<TWorkbookInfo> other = context.ShallowClone();
  other->SetXls(book);
  return aggregate->Agg(*other, first.Sheet, last.Sheet, first.Row, first.Col, last.Row, last.Col, state,
                        stack);
}

}  // namespace tabulon
