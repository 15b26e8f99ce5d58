#pragma once
// A running sum with the number of values in it: partial results of counting and averaging
// aggregates, divided only when shown.
#include <cstdint>
#include <string>

namespace tabulon {

struct TAverageValue {
  double Sum = 0;
  std::int64_t Count = 0;

  static TAverageValue Create() { return {}; }
  static TAverageValue Create(double sum, std::int64_t count) { return {sum, count}; }

  // The count addition is checked (rtl::EIntOverflow).
  static TAverageValue Add(const TAverageValue& a, const TAverageValue& b);
  // Products keep their running product in Sum; an empty side leaves the other unchanged.
  static TAverageValue Mult(const TAverageValue& a, const TAverageValue& b);
  // Partial sums of differences taken against one mean merge as sums; the mean is not needed.
  static TAverageValue AddSquaredDiff(const TAverageValue& a, const TAverageValue& b, double mean);
  static TAverageValue AddNSquaredDiff(const TAverageValue& a, const TAverageValue& b, double mean);
  static TAverageValue AddModDiff(const TAverageValue& a, const TAverageValue& b, double mean);

  friend bool operator==(const TAverageValue&, const TAverageValue&) = default;

  // #DIV/0! when there is nothing counted, else Sum / Count as general number text.
  std::u16string ToString() const;
  std::u16string ToStringInvariant() const;
};

}  // namespace tabulon
