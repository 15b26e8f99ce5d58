/*
 * Chains formula records through links the records themselves carry, and does the work that
 * concerns them all by walking that chain from first to last. Recalculation is one walk over the
 * chain, followed, when the workbook allows circular references, by repeated passes over just the
 * records found in a circle. Structural edits are handed to each record, which adjusts itself.
 */
#include "engine/formula/formula_cache.h"

#include <cmath>
#include <memory>
#include <typeinfo>
#include <unordered_set>

#include "engine/core/excel_file.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/aggregate_cache.h"
#include "engine/formula/array_record.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/lookup_cache.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/token_manipulator.h"

namespace tabulon {

namespace {

TFormulaRecord& AsFormula(TCellRecord* record) {
  // The class is final, so comparing the type is exact; a cast cost more than the rest of storing a
  // formula cell.
  if (record == nullptr || typeid(*record) != typeid(TFormulaRecord)) TTbnMessages::ThrowException(TbnErr{0});
  return static_cast<TFormulaRecord&>(*record);
}

}  // namespace

// Appends at the end. The record's old links are overwritten unchecked, so it must not be in a
// chain already.
void TFormulaCache::Add(TCellRecord* record) {
  TFormulaRecord& f = AsFormula(record);
  f.PrevFormula = last_;
  f.NextFormula = nullptr;
  if (first_ == nullptr)
    first_ = &f;
  else
    last_->NextFormula = &f;
  last_ = &f;
  ++count_;
}

void TFormulaCache::Delete(TCellRecord* record) {
  TFormulaRecord& f = AsFormula(record);
  // A null link must mean the matching end of the chain: a record without a predecessor that is
  // not the head raises the error before anything changes.
  if (f.PrevFormula == nullptr) {
    if (first_ != &f) TTbnMessages::ThrowException(TbnErr{0});
    first_ = f.NextFormula;
  } else {
    f.PrevFormula->NextFormula = f.NextFormula;
  }
  if (f.NextFormula == nullptr) {
    if (last_ != &f) TTbnMessages::ThrowException(TbnErr{0});
    last_ = f.PrevFormula;
  } else {
    f.NextFormula->PrevFormula = f.PrevFormula;
  }
  --count_;
}

void TFormulaCache::Recalc(ICellList& cells, TExcelFile* xls, std::int32_t sheetIndex) {
  // Both caches live just as long as this call; the destructor drops them also when a calculation
  // throws. Without a workbook there are none.
  struct TCaches {
    explicit TCaches(TExcelFile* x) : xls(x) {
      if (xls == nullptr) return;
      xls->LookupCache = std::make_unique<TLookupCache>();
      xls->AggregateCache().Start();
    }
    ~TCaches() {
      if (xls == nullptr) return;
      xls->AggregateCache().Stop();
      xls->LookupCache.reset();
    }
    TExcelFile* xls;
  } caches(xls);
  // True only with a workbook, which is why the repeated passes below use xls without a null test.
  const bool iterate = xls != nullptr && xls->Get_OptionsRecalcCircularReferences();
  std::vector<TFormulaRecord*> circle;

  TFormulaRecord* f = first_;
  while (f != nullptr) {
    if (xls != nullptr)
      xls->SetUnsupportedFormulaCellAddress(TCellAddress::Create(
          xls->GetSheetName(sheetIndex), f->Get_Row() + 1, f->Get_Col() + 1, false, false));
    // A new state per record, so that CircularFound speaks of this one alone.
    auto state = TCalcState::Create();
    // Read before the calculation, as the anchor for finding the place in the chain again.
    TFormulaRecord* previous = f->PrevFormula;
    // The cell's own result, not the last one a data table had from it.
    f->SetWhatIf(0, 0, 0);
    f->Recalc(cells, xls, sheetIndex, *state, TCalcStack::Create());
    if (state->CircularFound && iterate) circle.push_back(f);
    // Taken from the list as it is now, so a calculation that changed the list does not strand us.
    TFormulaRecord* current = previous == nullptr ? first_ : previous->NextFormula;
    f = current != nullptr ? current->NextFormula : nullptr;
  }

  if (circle.empty()) return;
  // The walk above counts as the first iteration: a maximum of 100 leaves 99 passes, and 1 leaves
  // none.
  const std::int32_t passes = xls->Get_OptionsRecalcMaxIterations() - 1;
  const double maxChange = xls->Get_OptionsRecalcMaxChange();
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    bool settled = true;
    for (TFormulaRecord* r : circle) {
      auto state = TCalcState::Create();
      const TSingleFormulaValue old = r->Get_FormulaValue();
      r->SetWhatIf(0, 0, 0);
      r->NotRecalculated();
      r->Recalc(cells, xls, sheetIndex, *state, TCalcStack::Create());
      const TSingleFormulaValue& now = r->Get_FormulaValue();
      // Only a change between two numbers keeps the passes going. With a limit of 0.001, going
      // from 5 to 5.002 asks for another pass; a step equal to the limit does not, and a text or
      // an error counts as settled.
      if (old.IsNumber() && now.IsNumber() && std::fabs(now.Num - old.Num) > maxChange) settled = false;
    }
    if (settled) break;
  }
}

void TFormulaCache::CleanFlags() {
  for (TFormulaRecord* f = first_; f != nullptr; f = f->NextFormula) {
    // A data table's last evaluation of the cell would otherwise pass for a new one.
    f->SetWhatIf(0, 0, 0);
    f->NotRecalculating();
    f->NotRecalculated();
  }
}

void TFormulaCache::ClearResults() {
  for (TFormulaRecord* f = first_; f != nullptr; f = f->NextFormula) f->ClearResult();
}

std::vector<TCellAddress> TFormulaCache::GetTables() const {
  std::vector<TCellAddress> tables;
  for (const TFormulaRecord* f = first_; f != nullptr; f = f->NextFormula) {
    if (f->Get_TableRecord() != nullptr)
      tables.push_back(TCellAddress::Create(f->Get_Row() + 1, f->Get_Col() + 1));
  }
  return tables;
}

bool TFormulaCache::HasTableCellsWithoutTable(const ICellList& cells) const {
  for (const TFormulaRecord* f = first_; f != nullptr; f = f->NextFormula) {
    // These receive HasTableFormula's outputs and are thrown away; only its result counts, and the
    // first table cell without a table ends the walk.
    TTableRecord* table = nullptr;
    std::int32_t row = 0, col = 0, rowCount = 0, colCount = 0;
    if (f->IsTableFormula() && !f->HasTableFormula(cells, table, row, col, rowCount, colCount)) return true;
  }
  return false;
}

void TFormulaCache::ArrangeInsertRangeRows(const TXlsCellRange& range, std::int32_t count,
                                           const TSheetInfo& sheetInfo) {
  // One remap goes to each record of the walk, so what is noted in it at one record is there for
  // the next; it ends with the call. The 0 passed below is the column count, as this edit concerns
  // rows.
  TSharedTokensRemap remap;
  for (TFormulaRecord* f = first_; f != nullptr; f = f->NextFormula)
    f->ArrangeInsertRange(f->Get_Row(), range, count, 0, sheetInfo, &remap);
}

void TFormulaCache::ArrangeInsertRangeCols(const TXlsCellRange& range, std::int32_t count,
                                           const TSheetInfo& sheetInfo) {
  TSharedTokensRemap remap;
  for (TFormulaRecord* f = first_; f != nullptr; f = f->NextFormula)
    f->ArrangeInsertRange(f->Get_Row(), range, 0, count, sheetInfo, &remap);
}

void TFormulaCache::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                     const TSheetInfo& sheetInfo) {
  for (TFormulaRecord* f = first_; f != nullptr; f = f->NextFormula)
    f->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
}

void TFormulaCache::ArrangeInsertSheet(const TSheetInfo& sheetInfo) {
  for (TFormulaRecord* f = first_; f != nullptr; f = f->NextFormula) f->ArrangeInsertSheet(sheetInfo);
}

void TFormulaCache::UpdateDeletedRanges(TDeletedRanges& deleted) {
  // Holds the addresses of the lists already done, so that a token list shared by several records
  // is updated once.
  std::unordered_set<const TParsedTokenList*> seen;
  const auto walk = [&](TParsedTokenList& tokens) {
    if (seen.insert(&tokens).second) TTokenManipulator::UpdateDeletedRanges(tokens, deleted);
  };
  for (TFormulaRecord* f = first_; f != nullptr; f = f->NextFormula) {
    walk(f->Get_HeldTokens());
    // The array record's list is walked as well; if it is one already done, the set skips it.
    if (f->Get_ArrayRecord() != nullptr) walk(f->Get_ArrayRecord()->Get_Tokens());
  }
}

void TFormulaCache::ClearBounds() {
  for (TFormulaRecord* f = first_; f != nullptr; f = f->NextFormula) f->ClearBounds();
}

}  // namespace tabulon
