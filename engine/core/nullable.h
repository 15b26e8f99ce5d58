#pragma once
// An optional value laid out so that a zero-filled record holds no value. Making it null clears
// the marker only; the stale value is never read.
#include <utility>

#include "engine/core/core_errors.h"

namespace tabulon {

inline constexpr char16_t kNullableNoValue[] = u"Invalid operation, Nullable type has no value";

template <typename T>
struct Nullable {
  T value{};
  bool has_value = false;

  Nullable() = default;
  Nullable(T v) : value(std::move(v)), has_value(true) {}
  static Nullable Create(T v) { return Nullable(std::move(v)); }
  static Nullable GetNull() { return Nullable(); }
  void SetNull() { has_value = false; }

  bool GetHasValue() const { return has_value; }
  bool GetIsNull() const { return !has_value; }
  const T& GetValue() const {
    if (!has_value) RaiseBaseException(kNullableNoValue);
    return value;
  }
  explicit operator T() const { return GetValue(); }
  // The value, or T's empty value.
  T NotNull() const { return has_value ? value : T{}; }

  friend bool operator==(const Nullable& a, const Nullable& b) {
    if (a.has_value && b.has_value) return a.value == b.value;
    return a.has_value == b.has_value;
  }
};

}  // namespace tabulon
