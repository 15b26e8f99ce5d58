#pragma once
// The analysis add-ins: worksheet functions outside the built-in table, called as user-defined
// functions and registered ahead of any a workbook or program registers.
#include "engine/core/excel_file.h"

namespace tabulon {

// Adds the 48 add-ins to list in their fixed order; NETWORKDAYS.INTL and WORKDAY.INTL with their
// "_xlfn." internal names and location Internal, the others External.
void GetBuiltInUserDefFunctions(TCustomFormulaList& list);

}  // namespace tabulon
