/*
 * Creates formula records from text or tokens, stores their results and reads back their tokens,
 * arrays and tables. Records arrive as the general TCellRecord, and the accessors pass through one
 * checked cast to TFormulaRecord. GetBlocks takes no record: it follows the chain of formulas that
 * starts in cache_.
 */
#include "engine/model/cell_formulas.h"

#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/array_record.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/table_record.h"

namespace tabulon {

namespace {

// A record of any other type raises error 0 instead of being read as a formula.
const TFormulaRecord& Formula(const TCellRecord& record) {
  const auto* f = dynamic_cast<const TFormulaRecord*>(&record);
  if (f == nullptr) TTbnMessages::ThrowException(TbnErr{0});
  return *f;
}

}  // namespace

// Parses against the active sheet, or sheet 1 without a workbook, and keeps the result that came
// with the value.
std::unique_ptr<TCellRecord> TCellFormulas::CreateFromText(TExcelFile* workbook, const TCellValue& formula,
                                                           std::int32_t row, std::int32_t col, bool) {
  const std::int32_t sheet = workbook != nullptr ? workbook->Get_ActiveSheet() : 1;
  auto tokens = ParseFormulaText(workbook, sheet, formula.Text.Value(), false, row, col);
  return TFormulaRecord::Create(row, col, std::move(tokens), formula.FormulaResult, 0, false);
}

// Takes over the tokens; the result is a default one until SetResult is called.
std::unique_ptr<TCellRecord> TCellFormulas::CreateFromTokens(std::unique_ptr<TParsedTokenList> tokens,
                                                             std::int32_t row, std::int32_t col, bool) {
  return TFormulaRecord::Create(row, col, std::move(tokens), TSingleFormulaValue(), 0, false);
}

void TCellFormulas::SetResult(TCellRecord& formula, const TCellValue& value) {
  // Casting const away is legal because the caller passed a non-const record.
  auto& record = const_cast<TFormulaRecord&>(Formula(formula));
  // A cell the file gives no value has no result yet, not the 0 the record would make of it.
  if (value.IsEmpty())
    record.ClearResult();
  else
    record.SetFormulaResult(value.ToSingleFormulaValue());
}

// The tokens still belong to the record; GetTokens gives a copy the caller owns.
const TParsedTokenList* TCellFormulas::GetData(const TCellRecord& formula) {
  return &Formula(formula).GetData();
}

std::unique_ptr<TParsedTokenList> TCellFormulas::GetTokens(const TCellRecord& formula, TExcelFile*) {
  return Formula(formula).CloneData();
}

bool TCellFormulas::HasArray(const TCellRecord& formula) {
  return Formula(formula).Get_ArrayRecord() != nullptr;
}

bool TCellFormulas::HasTable(const TCellRecord& formula) {
  return Formula(formula).Get_TableRecord() != nullptr;
}

// Appends to both lists without emptying them first.
void TCellFormulas::GetBlocks(std::vector<TXlsCellRange>& arrays, std::vector<TXlsCellRange>& tables) {
  // The ends are inclusive: an array of 4 rows and 2 columns owned by row 3, column 2 ends at row
  // 6, column 3.
  for (const TFormulaRecord* f = cache_.Get_First(); f != nullptr; f = f->NextFormula) {
    // The cell owning the record is the block's top-left cell wherever the record says it was.
    if (const TArrayRecord* array = f->Get_ArrayRecord())
      arrays.push_back(TXlsCellRange::Create(f->Get_Row(), f->Get_Col(), f->Get_Row() + array->RowCount() - 1,
                                             f->Get_Col() + array->ColCount() - 1));
    // Unlike an array, a table takes its bounds from its own record, not from the owning cell.
    if (const TTableRecord* table = f->Get_TableRecord())
      tables.push_back(
          TXlsCellRange::Create(table->F.FirstRow, table->F.FirstCol, table->F.LastRow, table->F.LastCol));
  }
}

}  // namespace tabulon
