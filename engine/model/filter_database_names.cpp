/*
 * Reads and writes the defined name that records a sheet's autofilter range. Lookups go by the
 * built-in name within the scope of the sheet, and the workbook resolves the name's formula to a
 * rectangle or builds the formula from one. Setting a range replaces the sheet's existing name or
 * adds a new one, so a sheet does not gain a second name here.
 */
#include "engine/model/filter_database_names.h"

#include <memory>
#include <string>

#include "engine/core/named_range.h"
#include "engine/formula/name_formula_tokens.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"

namespace tabulon {

bool TFilterDatabaseNames::GetFilterDatabase(std::int32_t sheetIndex, std::int32_t& top, std::int32_t& left,
                                             std::int32_t& bottom, std::int32_t& right) const {
  const TNameRecord* name = names_.GetName(sheetIndex, TXlsNamedRange::GetInternalName(kBuiltInCode));
  // Without a name the four outputs are left untouched, so callers must look at the result first.
  // True may still come with -1 in all four.
  if (name == nullptr) return false;
  const TNameRecord::TArea area = name->CalcRC(workbook_);
  const bool here = area.Sheet == sheetIndex;
  top = here ? area.Row1 : -1;
  left = here ? area.Col1 : -1;
  bottom = here ? area.Row2 : -1;
  right = here ? area.Col2 : -1;
  return true;
}

void TFilterDatabaseNames::SetFilterDatabase(std::int32_t sheetIndex, std::int32_t row, std::int32_t firstCol,
                                             std::int32_t lastCol) {
  SetFilterDatabaseRange(sheetIndex, TXlsCellRange::Create(row, firstCol, row, lastCol));
}

bool TFilterDatabaseNames::HasFilterDatabase(std::int32_t sheetIndex) const {
  return names_.GetName(sheetIndex, TXlsNamedRange::GetInternalName(kBuiltInCode)) != nullptr;
}

void TFilterDatabaseNames::SetFilterDatabaseRange(std::int32_t sheetIndex, const TXlsCellRange& cells) {
  std::u16string text = TXlsNamedRange::GetInternalName(kBuiltInCode);
  // The range counts from 1 and the cells from 0: rows 4 to 9 on sheet index 0 become rows 5 to 10
  // on sheet 1. The record below takes the 0-based sheet index.
  const TXlsNamedRange range =
      TXlsNamedRange::Create(text, sheetIndex + 1, sheetIndex + 1, cells.Top + 1, cells.Left + 1,
                             cells.Bottom + 1, cells.Right + 1, kOptions, {});
  auto record = TNameRecord::Create(kNameRecordId, TNameFormulaTokens::GetFormulaData(range, &workbook_, 1),
                                    kOptions, std::move(text), {}, sheetIndex, {}, {}, {}, {}, {});
  // The internal name is asked for again because text was moved into the record.
  const std::int32_t existing = names_.GetNamePos(sheetIndex, TXlsNamedRange::GetInternalName(kBuiltInCode));
  if (existing >= 0) {
    // Replacing in place keeps the positions of the other names.
    names_.SetThis(existing, std::move(record));
    return;
  }
  names_.Add(std::move(record));
  if (names_.Get_Globals() != nullptr) TNameRecordList::CheckInternalNames(kOptions, *names_.Get_Globals());
}

}  // namespace tabulon
