#pragma once
// The internal rate of return of a list of cash flows, shared by IRR (one period between values)
// and XIRR (dated values).
#include <span>

#include "engine/core/formula_value.h"

namespace tabulon {

// Values one period apart. The rate as a number, or #NUM! / #DIV/0! where the search fails.
TFormulaValue CalcIRR(std::span<const double> values, double guess);
// Values paid on the given dates (serial numbers, years of 365 days). Dates beyond the values are
// ignored; fewer dates than values give #NUM!.
TFormulaValue CalcIRR(std::span<const double> dates, std::span<const double> values, double guess);

}  // namespace tabulon
