/*
 * Compares, hashes and collects reports of unsupported formulas. The list owns each report in
 * items_, which keeps the order of arrival, while set_ holds plain pointers to the same objects to
 * find duplicates by content.
 */
#include "engine/core/formula_holders.h"

#include "engine/core/core_errors.h"
#include "engine/core/hash_coder.h"

namespace tabulon {

bool TUnsupportedFormula::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TUnsupportedFormula*>(other);
  return o != nullptr && o->ErrorType == ErrorType && o->Cell == Cell && o->Detail == Detail &&
         o->FileName == FileName;
}

// Hashes the same four fields that Equals compares; a field added to one belongs in the other, or
// duplicates go unnoticed.
std::int32_t TUnsupportedFormula::GetHashCode() const {
  return HashCoder::GetHashObj({static_cast<std::int32_t>(ErrorType), Cell.GetHashCode(),
                                std::u16string_view(Detail), std::u16string_view(FileName)});
}

TUnsupportedFormulaList::TUnsupportedFormulaList() = default;
TUnsupportedFormulaList::~TUnsupportedFormulaList() = default;

void TUnsupportedFormulaList::Add(std::unique_ptr<TUnsupportedFormula> formula) {
  if (!formula || set_.contains(formula.get())) return;
  // The pointer is taken before the move below leaves formula null.
  set_.insert(formula.get());
  items_.push_back(std::move(formula));
}

const TUnsupportedFormula& TUnsupportedFormulaList::operator[](std::int32_t index) const {
  if (index < 0 || index >= Count()) RaiseArgEx();
  return *items_[static_cast<std::size_t>(index)];
}

}  // namespace tabulon
