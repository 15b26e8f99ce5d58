/*
 * Calculates a data table's result cells and gives #N/A for two kinds of token that have no
 * calculation here. A result cell finds its table through the token's anchor, reads its input
 * values from the heading row and column, then recalculates the table's formula cell under a
 * cloned state carrying those values. The Same methods compare the fields that tell two tokens of
 * a class apart.
 */
#include "engine/formula/table_tokens.h"

#include <memory>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

TOneCellRef InputCell(const TCellAddress& cell) {
  return cell.IsNull() ? TOneCellRef::Create(0, 0) : TOneCellRef::Create(cell.Row, cell.Col);
}

}  // namespace

TFormulaValue TTableToken::Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read a data table from.");
  TExcelFile& xls = *context.Xls;
  const std::int32_t sheet = context.SheetIndex;
  // Context and token positions are 0-based, while the workbook calls below get 1-based ones.
  const std::int32_t cellRow = context.Row + 1;
  const std::int32_t cellCol = context.Col + 1;

  // The cells calculated for this data-table cell see its input values; the caller's state is
  // left as it was.
  std::unique_ptr<TCalcState> inputs = state.Clone();
  inputs->WhatIfRow = cellRow;
  inputs->WhatIfCol = cellCol;
  inputs->WhatIfSheet = sheet;

  TCellAddress firstInput;
  TCellAddress secondInput;
  const TXlsCellRange table = xls.GetWhatIfTable(sheet, Row + 1, Col + 1, firstInput, secondInput);
  // No table stands at the anchor, so the cell gives #N/A.
  if (table.IsNull()) return TFormulaValue(TErr::ErrNA);
  inputs->FirstInputCell = InputCell(firstInput);
  inputs->SecondInputCell = InputCell(secondInput);
  if (table.Top < 1) return TFormulaValue(TErr::ErrRef);

  // The row above the results holds the row inputs, the column left of them the column inputs.
  const std::int32_t headRow = table.Top - 1;
  const std::int32_t headCol = table.Left - 1;
  std::int32_t format = -1;
  std::int32_t readCol = cellCol;
  // Cleared first, so that an input this table lacks does not keep a value cloned from the
  // caller's state.
  inputs->FirstInputValue = TCellValue();
  // For results starting at row 3, column 3, take the cell at row 4, column 5. With only a first
  // input, its value comes from (2, 5) and the formula from (4, 2). With only a second, the value
  // comes from (4, 2) and the formula from (2, 5). With both, the formula is the corner (2, 2).
  if (!inputs->FirstInputCell.IsEmpty()) {
    readCol = headCol;
    // Headings are read under the caller's state, not the clone, whose input values are still
    // being filled in.
    inputs->FirstInputValue = xls.GetCellValueAndRecalc(sheet, headRow, cellCol, format, &state, stack);
  }
  std::int32_t readRow = cellRow;
  inputs->SecondInputValue = TCellValue();
  if (!inputs->SecondInputCell.IsEmpty()) {
    readRow = headRow;
    inputs->SecondInputValue = xls.GetCellValueAndRecalc(sheet, cellRow, headCol, format, &state, stack);
  }
  format = -1;
  // The one read that uses the clone, made once both input values are set.
  return xls.GetCellValueAndRecalc(sheet, readRow, readCol, format, inputs.get(), stack).ToFormulaValue();
}

bool TTableToken::Same(const TBaseParsedToken* other) const {
  if (!TBaseParsedToken::Same(other)) return false;
  const auto* o = static_cast<const TTableToken*>(other);
  // Row and Col are the table's anchor, not the cell's own place, so cells of one table compare
  // equal here.
  return Row == o->Row && Col == o->Col;
}

TFormulaValue TTableObjToken::Evaluate(TParsedTokenList&, TWorkbookInfo&, TBaseAggregate*, TCalcState&,
                                       TCalcStack) {
  // Created with no operands, so there is nothing to skip in the list before returning.
  return TFormulaValue(TErr::ErrNA);
}

bool TTableObjToken::Same(const TBaseParsedToken* other) const {
  if (!TBaseParsedToken::Same(other)) return false;
  const auto* o = static_cast<const TTableObjToken*>(other);
  return Row == o->Row && Col == o->Col;
}

// Changes the code in place and returns the same token; the cache is not used.
TBaseParsedToken* TUnsupportedToken::SetId(std::int32_t id, TFunctionCache*) {
  Id = id;
  return this;
}

TFormulaValue TUnsupportedToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState&, TCalcStack) {
  context.AddUnsupported(TUnsupportedKind::Token, std::u16string());
  // The enclosing token reads its next operand from before this token's whole sub-expression.
  Flush(list);
  return TFormulaValue(TErr::ErrNA);
}

bool TUnsupportedToken::Same(const TBaseParsedToken* other) const {
  if (!TBaseParsedToken::Same(other)) return false;
  const auto* o = static_cast<const TUnsupportedToken*>(other);
  // The operand count matters too: one code met with two and with three operands makes different
  // tokens.
  return ArgCount == o->ArgCount && Id == o->Id;
}

}  // namespace tabulon
