/*
 * Merges partial sums and counts, leaving the division to the text methods so that merging never
 * averages averages.
 */
#include "engine/core/average_value.h"

#include "engine/core/formula_messages.h"
#include "engine/core/tabulon_format_settings.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/float_format.h"

namespace tabulon {
namespace {

TAverageValue Merge(const TAverageValue& a, const TAverageValue& b) {
  return {a.Sum + b.Sum, rtl::CheckedAdd(a.Count, b.Count)};
}

std::u16string Text(const TAverageValue& v, const TTabulonFormatSettings& culture) {
  // The test comes before the division, so an empty value shows the error text instead of the
  // result of 0 / 0.
  if (v.Count == 0) return std::u16string(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrDiv0));
  return rtl::FloatToStr(v.Sum / static_cast<double>(v.Count), culture.Settings());
}

}  // namespace

TAverageValue TAverageValue::Add(const TAverageValue& a, const TAverageValue& b) { return Merge(a, b); }

TAverageValue TAverageValue::Mult(const TAverageValue& a, const TAverageValue& b) {
  // An empty value made by default holds Sum 0, and multiplying by it would wipe out the product.
  // With this test (0, 0) and (6, 2) give (6, 2), while (6, 2) and (5, 1) give (30, 3).
  if (a.Count == 0) return b;
  if (b.Count == 0) return a;
  return {a.Sum * b.Sum, rtl::CheckedAdd(a.Count, b.Count)};
}

TAverageValue TAverageValue::AddSquaredDiff(const TAverageValue& a, const TAverageValue& b, double) {
  return Merge(a, b);
}
TAverageValue TAverageValue::AddNSquaredDiff(const TAverageValue& a, const TAverageValue& b, double) {
  return Merge(a, b);
}
TAverageValue TAverageValue::AddModDiff(const TAverageValue& a, const TAverageValue& b, double) {
  return Merge(a, b);
}

std::u16string TAverageValue::ToString() const { return Text(*this, TTabulonFormatSettings::Current()); }
std::u16string TAverageValue::ToStringInvariant() const {
  return Text(*this, TTabulonFormatSettings::Invariant());
}

}  // namespace tabulon
