/*
 * Fills, copies and resets the two objects an evaluation carries: the place a formula is
 * calculated at, and the reading rules and data-table inputs in force meanwhile. The place takes
 * its date system from the workbook whenever SetXls runs, so the two stay in step. Copying and
 * resetting are written out field by field, so a new field must be added there by hand.
 */
#include "engine/formula/calc_context.h"

#include "engine/core/excel_file.h"

namespace tabulon {

TWorkbookInfo::TWorkbookInfo(TExcelFile* xls, std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                             std::int32_t rowOffset, std::int32_t colOffset, bool isArrayFormula)
    : SheetIndex(sheetIndex),
      Row(row),
      Col(col),
      RowOffset(rowOffset),
      ColOffset(colOffset),
      IsArrayFormula(isArrayFormula) {
  // Goes through SetXls, not the initializer list, so that Dates1904 is read along with the
  // pointer; a null workbook leaves it false.
  SetXls(xls);
}

void TWorkbookInfo::CopyFieldsFrom(const TWorkbookInfo& other) {
  Xls = other.Xls;
  SheetIndex = other.SheetIndex;
  Row = other.Row;
  Col = other.Col;
  RowOffset = other.RowOffset;
  ColOffset = other.ColOffset;
  ArrayDepth = other.ArrayDepth;
  IsArrayFormula = other.IsArrayFormula;
  ArrayRowCount = other.ArrayRowCount;
  ArrayColCount = other.ArrayColCount;
  Dates1904 = other.Dates1904;
}

// A derived class has to override this, since the object made here is a plain TWorkbookInfo; the
// override can call CopyFieldsFrom for the base fields.
std::unique_ptr<TWorkbookInfo> TWorkbookInfo::MemberwiseClone() const {
  auto copy = std::make_unique<TWorkbookInfo>();
  copy->CopyFieldsFrom(*this);
  return copy;
}

void TWorkbookInfo::SetXls(TExcelFile* xls) {
  Xls = xls;
  Dates1904 = xls != nullptr && xls->Get_OptionsDates1904();
}

void TWorkbookInfo::AddUnsupported(std::int32_t kind, const std::u16string& name) const {
  // The cast is unchecked: the TUnsupportedKind numbers must equal those of the enum.
  if (Xls != nullptr) Xls->AddUnsupported(static_cast<TUnsupportedFormulaErrorType>(kind), name);
}

void TCalcState::Reset() {
  IgnoreHiddenRows = IgnoreFilteredRows = IgnoreErrors = IgnoreSubtotals = EvaluatingFunctionName = false;
  WhatIfRow = WhatIfCol = WhatIfSheet = 0;
  FirstInputCell = SecondInputCell = TOneCellRef();
  // Only data tables set the input values, and clearing an empty one would build a value.
  if (!FirstInputValue.IsEmpty()) FirstInputValue.ClearValue();
  if (!SecondInputValue.IsEmpty()) SecondInputValue.ClearValue();
  CircularFound = InsideRangeFunction = ReferenceArrayReturned = false;
}

std::unique_ptr<TCalcState> TCalcState::Clone() const {
  auto copy = std::make_unique<TCalcState>();
  copy->IgnoreHiddenRows = IgnoreHiddenRows;
  copy->IgnoreFilteredRows = IgnoreFilteredRows;
  copy->IgnoreErrors = IgnoreErrors;
  copy->IgnoreSubtotals = IgnoreSubtotals;
  copy->EvaluatingFunctionName = EvaluatingFunctionName;
  copy->WhatIfRow = WhatIfRow;
  copy->WhatIfCol = WhatIfCol;
  copy->WhatIfSheet = WhatIfSheet;
  copy->FirstInputCell = FirstInputCell;
  copy->SecondInputCell = SecondInputCell;
  copy->FirstInputValue = FirstInputValue;
  copy->SecondInputValue = SecondInputValue;
  return copy;
}

}  // namespace tabulon
