#pragma once
// The value of one reference under an aggregate object: how arrays of references (an array
// formula passing several ranges to SUM) and N fold each reference on its own.
#include "engine/formula/aggregate_policy.h"

namespace tabulon {

// The reference read as a range (#REF! when it is none) with the aggregate's Agg applied to it,
// against the reference's own workbook; a reference into a workbook that is not loaded gives #REF!.
TFormulaValue CalcOneIndirect(const TFormulaValue& reference, TWorkbookInfo& context,
                              TBaseAggregate* aggregate, TCalcState& state, TCalcStack stack);

}  // namespace tabulon
