/*
 * Sets the starting capacity and key comparer of the named tables, and turns a list of doubles
 * into a one-column array value.
 */
#include "engine/core/keyed_lists.h"

#include <algorithm>

#include "engine/core/formula_messages.h"
#include "engine/core/formula_value.h"
#include "engine/core/hash_comparers.h"

namespace tabulon {

namespace {
constexpr std::int32_t kInitialSlots = 17;
}

void TDoubleList::Sort() { std::sort(list_.begin(), list_.end()); }

void TDoubleList::ToFormulaValue(TFormulaValue& value) const {
  auto grid = std::make_shared<TFormulaValueGrid>();
  grid->reserve(static_cast<std::size_t>(list_.Count()));
  // The values 1.5 and 2 give two rows of one cell each; an empty list gives a grid without rows.
  for (double d : list_) grid->push_back(TFormulaValueRow{TSingleFormulaValue(d)});
  value = TFormulaValue(std::move(grid));
}

// With the ordinal comparer "a" and "A" are separate keys.
StringIntHashtable::StringIntHashtable()
    : TFDictionary<std::u16string, std::int32_t>(kInitialSlots, TTbnStringComparer::Ordinal()) {}

StringStringHashtable::StringStringHashtable()
    : TFDictionary<std::u16string, std::u16string>(kInitialSlots, TTbnStringComparer::Ordinal()) {}

// No comparer is passed, so the dictionary falls back to its default one for integers.
IntStringHashtable::IntStringHashtable() : TFDictionary<std::int32_t, std::u16string>(kInitialSlots) {}

TCaseInsensitiveHashtableStrInt::TCaseInsensitiveHashtableStrInt()
    : TFDictionary<std::u16string, std::int32_t>(kInitialSlots, TCaseInsensitiveStringComparer::Instance()) {}

bool TTbnFormulaErrorValueRTTI(std::int32_t code) { return TFormulaMessages::IsErrorCode(code); }

}  // namespace tabulon
