#pragma once
// Results of range aggregates kept for one sheet's recalculation, keyed by the range and the
// reading rules in force.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/average_value.h"
#include "engine/core/dictionary.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TCalcState;

struct TCacheRange {
  std::int32_t Sheet1 = 0;
  std::int32_t Sheet2 = 0;
  std::int32_t Row1 = 0;
  std::int32_t Col1 = 0;
  std::int32_t Row2 = 0;
  std::int32_t Col2 = 0;
  // Bit 0 IgnoreErrors, bit 1 IgnoreHiddenRows, bit 2 IgnoreSubtotals, bit 3 IgnoreFilteredRows.
  std::int32_t Flags = 0;
  // The aggregate's parameter that changes its result (the mean of squared differences); else 0.
  double Extra = 0;
  bool NotCacheable = false;

  static TCacheRange Create(std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1, std::int32_t col1,
                            std::int32_t row2, std::int32_t col2, const TCalcState& state);
  static TCacheRange Create(std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1, std::int32_t col1,
                            std::int32_t row2, std::int32_t col2, double extra, const TCalcState& state);

  // Extra compares bit for bit.
  friend bool operator==(const TCacheRange& a, const TCacheRange& b);
  std::int32_t GetHashCode() const;
};

class TAggregateCache : public TTabulonObject {
 public:
  static constexpr std::int32_t kValueKinds = 6;
  static constexpr std::int32_t kAverageKinds = 7;
  // Results kept per kind; later ones are calculated every time.
  static constexpr std::int32_t kMaxEntries = 2000;

  // Value kinds.
  static constexpr std::int32_t Sum = 0, Product = 1, MinA = 2, Min = 3, MaxA = 4, Max = 5;
  // Average kinds.
  static constexpr std::int32_t Count = 0, CountBlank = 1, CountA = 2, Average = 3, AverageA = 4,
                                SquaredDiff = 5, SquaredDiff2 = 6;

  TAggregateCache() = default;
  ~TAggregateCache() override { Stop(); }

  // Starting a started cache keeps its entries.
  void Start();
  void Stop();
  bool Started() const { return !valueCaches_.empty(); }

  // A kind outside its table raises the run-time range error.
  bool TryGetValue(std::int32_t kind, const TCacheRange& key, double& value) const;
  bool TryGetValue(std::int32_t kind, const TCacheRange& key, TAverageValue& value) const;
  // Nothing is kept while the state has met an iterated circle: its values are not final yet.
  void Add(std::int32_t kind, const TCacheRange& key, double value, const TCalcState* state = nullptr);
  void Add(std::int32_t kind, const TCacheRange& key, const TAverageValue& value,
           const TCalcState* state = nullptr);

 private:
  std::vector<std::unique_ptr<TuDictionary<TCacheRange, double>>> valueCaches_;
  std::vector<std::unique_ptr<TuDictionary<TCacheRange, TAverageValue>>> averageCaches_;
};

}  // namespace tabulon
