#pragma once
// The date and time functions. Dates are serial numbers of the workbook's 1900 or 1904 system.
#include <cstdint>

#include "engine/functions/math_functions.h"
#include "engine/functions/text_functions.h"

namespace tabulon {

TABULON_ONE_NUMBER_TOKEN(TDayToken)
TABULON_ONE_NUMBER_TOKEN(TMonthToken)
TABULON_ONE_NUMBER_TOKEN(TYearToken)
TABULON_ONE_NUMBER_TOKEN(THourToken)
TABULON_ONE_NUMBER_TOKEN(TMinuteToken)
TABULON_ONE_NUMBER_TOKEN(TSecondToken)

TABULON_ONE_TEXT_TOKEN(TDateValueToken)
TABULON_ONE_TEXT_TOKEN(TTimeValueToken)

TABULON_N_NUMBER_TOKEN(TDateToken)
TABULON_N_NUMBER_TOKEN(TTimeToken)
TABULON_N_NUMBER_TOKEN(TWeekDayToken, void InitializeValues(std::vector<double>& values) const override;)

TABULON_OWN_NUMBER_TOKEN(TDays360Token)
TABULON_OWN_NUMBER_TOKEN(TNowToken)
TABULON_OWN_NUMBER_TOKEN(TTodayToken)

// DATEDIF(start, end, unit); units "d", "m", "y", "ym", "yd", "md" in any case.
TABULON_TEXT_ROW_TOKEN(
    TDateDifToken, TTextRowToken,
    TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                           TCalcState& state, TCalcStack stack) override;
    // The difference of two serials in a unit; #NUM! for start after end or an unknown unit.
    static TFormulaValue Calculate(double start, double end, const std::u16string& unit, bool dates1904);
    protected
    : void Arguments(TArgKinds& kinds, TArgValues& defaults) const override;)

}  // namespace tabulon
