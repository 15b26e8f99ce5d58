/*
 * Remembers, for a range on a sheet, the row where a value was first met and the row from which a
 * scan can go on. AddVal makes the entries as rows are reported to it, TryGetValue answers from
 * them, and GetLastRow tells where to resume. Texts match without regard to case.
 */
#include "engine/formula/lookup_cache.h"

#include <string>

#include "engine/core/hash_coder.h"
#include "engine/formula/calc_context.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The one case folding of lookup texts: both the equality and the hash go through it.
std::u16string Fold(const std::u16string& text) { return LocaleLowerCaseFull(text); }

}  // namespace

std::int32_t TLookupCacheKey::GetHashCode() const {
  return HashCoder::GetHash({Sheet, Row1, Col1, Row2, Col2});
}

bool TLookupCacheValueComparer::SameValue(const TFormulaValue& a, const TFormulaValue& b) {
  // Hash folds texts in the same way, so Total and TOTAL are equal and also hash alike, as the
  // dictionary needs.
  if (a.IsString()) return b.IsString() && Fold(a.AsString()) == Fold(b.AsString());
  if (b.IsString()) return false;
  return a == b;
}

std::int32_t TLookupCacheValueComparer::Hash(const TFormulaValue& value) {
  switch (value.GetValueType()) {
    case TFormulaValueKind::Empty:
      return 0;
    case TFormulaValueKind::Number:
      return HashCoder::Hash(value.AsNumber());
    case TFormulaValueKind::DateTime:
      return HashCoder::Hash(value.AsDateTime());
    case TFormulaValueKind::StringValue:
      return static_cast<std::int32_t>(TabulonHash(Fold(value.AsString())));
    case TFormulaValueKind::Boolean:
      return HashCoder::Hash(value.AsBoolean());
    case TFormulaValueKind::Error:
      return HashCoder::Hash(static_cast<std::int64_t>(value.AsError()));
    // From here on, all values of a kind share one constant. Equality still tells them apart, so
    // this costs speed and not correctness.
    case TFormulaValueKind::MissingArg:
      return -1;
    case TFormulaValueKind::CellAddress:
      return -2;
    case TFormulaValueKind::CellRange:
      return -3;
    case TFormulaValueKind::Range3D:
      return -4;
    case TFormulaValueKind::Average:
      return -5;
  }
  return 0;
}

TLookupCacheValue::TLookupCacheValue(std::int32_t row1)
    : LastRow(row1), Values(std::make_shared<const TLookupCacheValueComparer>()) {}

// False does not prove that the value is absent: the range may be unread, partly read or too short
// to be stored.
bool TLookupCache::TryGetValue(std::int32_t sheet, std::int32_t row1, std::int32_t col1, std::int32_t row2,
                               std::int32_t col2, const TFormulaValue& value, std::int32_t& row) const {
  row = -1;
  TLookupCacheValue* entry = nullptr;
  if (!ranges_.TryGetValue(TLookupCacheKey::Create(sheet, row1, col1, row2, col2), entry)) return false;
  return entry->Values.TryGetValue(value, row);
}

std::int32_t TLookupCache::GetLastRow(std::int32_t sheet, std::int32_t row1, std::int32_t col1,
                                      std::int32_t row2, std::int32_t col2) const {
  TLookupCacheValue* entry = nullptr;
  // An unknown range answers its first row, the same start that a fresh entry has.
  if (!ranges_.TryGetValue(TLookupCacheKey::Create(sheet, row1, col1, row2, col2), entry)) return row1;
  return entry->LastRow;
}

// Rows must be reported in ascending order, since LastRow is overwritten without a comparison.
// Rows 10 to 14 differ by 4 and are not stored; rows 10 to 15 are enough.
void TLookupCache::AddVal(std::int32_t sheet, std::int32_t row1, std::int32_t col1, std::int32_t row2,
                          std::int32_t col2, std::int32_t row, const TFormulaValue& value,
                          const TCalcState* state) {
  if (value.IsEmpty() || (state != nullptr && state->CircularFound)) return;
  // Scanning a few rows costs less than the dictionaries.
  if (rtl::CheckedSub(row2, row1) < 5) return;
  const TLookupCacheKey key = TLookupCacheKey::Create(sheet, row1, col1, row2, col2);
  TLookupCacheValue* entry = nullptr;
  if (!ranges_.TryGetValue(key, entry)) {
    auto made = std::make_unique<TLookupCacheValue>(row1);
    entry = made.get();
    ranges_.Add(key, std::move(made));
  }
  // The first occurrence wins.
  if (!entry->Values.ContainsKey(value)) entry->Values.Add(value, row);
  // Moves on even when the value was known: met at row 12 and again at row 15, it keeps row 12
  // while LastRow becomes 16. Values turned away at the top leave LastRow as it was.
  entry->LastRow = rtl::CheckedAdd(row, 1);
}

}  // namespace tabulon
