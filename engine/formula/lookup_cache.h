#pragma once
// Exact-match lookups over worksheet ranges during one recalculation: for each range scanned, the
// first row of every distinct value met and how far the range has been read.
#include <cstdint>
#include <memory>

#include "engine/core/dictionary.h"
#include "engine/core/formula_value.h"
#include "engine/core/hash_comparers.h"
#include "engine/core/root_object.h"

namespace tabulon {

struct TLookupCacheKey {
  // 1-based, corners ordered.
  std::int32_t Sheet = 0;
  std::int32_t Row1 = 0;
  std::int32_t Col1 = 0;
  std::int32_t Row2 = 0;
  std::int32_t Col2 = 0;

  static TLookupCacheKey Create(std::int32_t sheet, std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                std::int32_t col2) {
    return TLookupCacheKey{sheet, row1, col1, row2, col2};
  }
  friend bool operator==(const TLookupCacheKey&, const TLookupCacheKey&) = default;
  std::int32_t GetHashCode() const;
};

// When two cell values are the same lookup value: texts ignoring case, folded for the equality
// and the hash alike, so values that compare equal always meet in the dictionary; other kinds by
// formula-value equality. An exact-match scan compares cells with SameValue, so a cached answer is
// the row the scan finds.
class TCalcState;

class TLookupCacheValueComparer : public IEqualityComparer<TFormulaValue> {
 public:
  bool Equals(const TFormulaValue& a, const TFormulaValue& b) const override { return SameValue(a, b); }
  std::int32_t GetHashCode(const TFormulaValue& value) const override { return Hash(value); }

  static bool SameValue(const TFormulaValue& a, const TFormulaValue& b);
  static std::int32_t Hash(const TFormulaValue& value);
};

// Formula values are keyed by lookup sameness wherever a dictionary is not given a comparer.
template <>
struct TDefaultEqualityComparer<TFormulaValue> {
  static bool Equals(const TFormulaValue& a, const TFormulaValue& b) {
    return TLookupCacheValueComparer::SameValue(a, b);
  }
  static std::int32_t GetHashCode(const TFormulaValue& key) { return TLookupCacheValueComparer::Hash(key); }
};

class TLookupCacheValue : public TTabulonObject {
 public:
  explicit TLookupCacheValue(std::int32_t row1);
  // The first row not yet scanned.
  std::int32_t LastRow;
  // Each distinct value met to the first row holding it.
  TFDictionary<TFormulaValue, std::int32_t> Values;
};

class TLookupCache : public TTabulonObject {
 public:
  // The first row holding a value equal to value; Row is -1 when the range has no entry.
  bool TryGetValue(std::int32_t sheet, std::int32_t row1, std::int32_t col1, std::int32_t row2,
                   std::int32_t col2, const TFormulaValue& value, std::int32_t& row) const;
  // Where a scan of the range resumes.
  std::int32_t GetLastRow(std::int32_t sheet, std::int32_t row1, std::int32_t col1, std::int32_t row2,
                          std::int32_t col2) const;
  // Records that the scan read value at row. Empty values and ranges of five rows or fewer are
  // not recorded, nor anything while the state has met an iterated circle.
  void AddVal(std::int32_t sheet, std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
              std::int32_t row, const TFormulaValue& value, const TCalcState* state = nullptr);

 private:
  TFVDictionary<TLookupCacheKey, TLookupCacheValue> ranges_;
};

}  // namespace tabulon
