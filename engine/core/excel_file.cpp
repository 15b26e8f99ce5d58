/*
 * Supplies the parts of the workbook interface that need no knowledge of how cells are stored: an
 * area walk, the format fallback and a range check, built on the virtual calls or on none. It also
 * implements the list of user-defined functions, where one map owns the containers and a second
 * points into it for functions whose display name differs.
 */
#include "engine/core/excel_file.h"

#include <algorithm>

#include "engine/core/hash_coder.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/aggregate_cache.h"
#include "engine/formula/lookup_cache.h"

namespace tabulon {

// Constructor and destructor are defined here because the header only forward-declares the cache
// classes, and unique_ptr needs the complete type to delete them.
TExcelFile::TExcelFile() : aggregateCache_(std::make_unique<TAggregateCache>()) {}
TExcelFile::~TExcelFile() = default;

void TExcelFile::ReadAreaCells(std::int32_t sheet, const TXlsCellRange& area, TCalcState& calcState,
                               TCalcStack calcStack, IAreaCellReader& reader) {
  // Cut to the used rows, so an area spanning whole columns ends at the last one.
  const std::int32_t lastRow = std::min(area.Bottom, GetRowCount(sheet));
  for (std::int32_t row = NextRowWithCells(sheet, area.Top); row <= lastRow;
       row = NextRowWithCells(sheet, row + 1)) {
    const std::int32_t first = ColToIndex(sheet, row, area.Left);
    if (first <= 0) continue;
    for (std::int32_t index = first;; ++index) {
      const std::int32_t col = ColFromIndex(sheet, row, index);
      if (col <= 0 || col > area.Right) break;
      // The starting index may lead to a cell left of the area; such cells are passed over until
      // the area begins.
      if (col < area.Left) continue;
      std::int32_t XF = -1;
      TCellValue value = GetCellValueAndRecalc(sheet, row, col, XF, &calcState, calcStack);
      // A formula answers its result; its cell keeps the format.
      if (XF < 0) XF = GetCellFormat(sheet, row, col);
      if (value.IsNumber())
        reader.Number(row, col, XF, value.NumberValue);
      else
        reader.Value(row, col, XF, std::move(value));
    }
  }
}

// Hashes the upper-cased name, because names that the comparison below treats as equal must land
// on the same hash.
std::size_t TCustomFormulaList::Key::operator()(const std::u16string& s) const {
  return static_cast<std::size_t>(static_cast<std::uint32_t>(HashCoder::Hash(String_ToUpperInvariant(s))));
}
bool TCustomFormulaList::Key::operator()(const std::u16string& a, const std::u16string& b) const {
  return String_Equals(a, b, InvariantCultureIgnoreCase);
}

// The container must hold a function. The display entry is made first, while container still has
// the pointer; moving the ownership leaves the object at the same address.
void TCustomFormulaList::Add(std::unique_ptr<TUserDefinedFunctionContainer> container) {
  TUserDefinedFunction& f = *container->Function;
  if (f.Name != f.InternalName) byDisplayName_[f.Name] = container.get();
  byInternalName_[f.InternalName] = std::move(container);
}

TUserDefinedFunctionContainer* TCustomFormulaList::GetValue(const std::u16string& name) const {
  const auto it = byInternalName_.find(name);
  return it == byInternalName_.end() ? nullptr : it->second.get();
}

TUserDefinedFunctionContainer* TCustomFormulaList::GetValueFromDisplayName(const std::u16string& name) const {
  const auto it = byDisplayName_.find(name);
  if (it != byDisplayName_.end()) return it->second;
  TUserDefinedFunctionContainer* c = GetValue(name);
  // Reached when no display entry exists. A function shown as Foo but stored as x.Foo is not found
  // by x.Foo here, only through GetValue.
  if (c != nullptr && c->Function->Name == c->Function->InternalName) return c;
  return nullptr;
}

// Takes the internal name. Both names are copied first, since erasing the container destroys the
// function that holds them.
bool TCustomFormulaList::Remove(const std::u16string& name) {
  TUserDefinedFunctionContainer* c = GetValue(name);
  if (c == nullptr) return false;
  const std::u16string displayName = c->Function->Name;
  const std::u16string internalName = c->Function->InternalName;
  const auto d = byDisplayName_.find(displayName);
  // Another function may have taken over the same display name since, so the entry goes only if it
  // still points to this container.
  if (d != byDisplayName_.end() && d->second == c) byDisplayName_.erase(d);
  byInternalName_.erase(internalName);
  return true;
}

void TCustomFormulaList::Clear() {
  byDisplayName_.clear();
  byInternalName_.clear();
}

std::int32_t TExcelFile::GetCellVisibleFormat(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  std::int32_t XF = GetCellFormat(sheet, row, col);
  // The test is for negative values because 0 is a real format, the default one.
  if (XF < 0) XF = GetRowFormat(sheet, row);
  if (XF < 0) XF = GetColFormat(sheet, col);
  if (XF < 0) XF = Get_DefaultFormatId();
  return XF;
}

void TExcelFile::CheckRange(std::int32_t value, std::int32_t minValue, std::int32_t maxValue,
                            TbnParam param) {
  const std::u16string name = TTbnParamRTTI(static_cast<std::int32_t>(param));
  // Tested first: with an empty range every value would fail the next test and be blamed instead
  // of the limits. Both limits are themselves allowed.
  if (minValue > maxValue) TTbnMessages::ThrowException(TbnErr{6}, {name, value});
  if (value < minValue || value > maxValue)
    TTbnMessages::ThrowException(TbnErr{5}, {name, value, minValue, maxValue});
}

}  // namespace tabulon
