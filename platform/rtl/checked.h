#pragma once
// Overflow-checked integer arithmetic and bounds-checked indexing, for code the system declares
// checked. Overflow raises EIntOverflow "Integer overflow"; a value that does not fit its target
// or a byte span outside its array raises ERangeError "Range check error"; a bad container index
// raises EArgumentOutOfRangeException "Index out of bounds".
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace rtl {

[[noreturn]] void RaiseIntOverflow();
[[noreturn]] void RaiseRangeError();
[[noreturn]] void RaiseIndexOutOfBounds();

template <class T>
concept CheckedInt = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <CheckedInt T>
T CheckedAdd(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}

template <CheckedInt T>
T CheckedSub(T a, T b) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}

template <CheckedInt T>
T CheckedMul(T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}

template <CheckedInt T>
T CheckedNeg(T a) {
  return CheckedSub(T{0}, a);
}

// The value in the target type, or ERangeError when it does not fit.
template <CheckedInt To, CheckedInt From>
To CheckedNarrow(From v) {
  To r;
  if (__builtin_add_overflow(v, From{0}, &r)) RaiseRangeError();
  return r;
}

template <CheckedInt T>
constexpr bool IsNegative(T v) {
  if constexpr (std::is_signed_v<T>) return v < 0;
  return false;
}

// index in [0, count) or EArgumentOutOfRangeException "Index out of bounds".
template <CheckedInt I, CheckedInt N>
void CheckIndex(I index, N count) {
  if (IsNegative(index) || IsNegative(count) ||
      static_cast<std::uint64_t>(index) >= static_cast<std::uint64_t>(count))
    RaiseIndexOutOfBounds();
}

// The element at index of any container with size() and operator[].
template <class C, CheckedInt I>
auto& CheckedAt(C& c, I index) {
  CheckIndex(index, c.size());
  return c[static_cast<std::size_t>(index)];
}

// The span [pos, pos + count) lies inside an array of size bytes, or ERangeError.
template <CheckedInt P, CheckedInt N>
void CheckSpan(std::size_t size, P pos, N count) {
  if (IsNegative(pos) || IsNegative(count) || static_cast<std::uint64_t>(pos) > size ||
      static_cast<std::uint64_t>(count) > size - static_cast<std::uint64_t>(pos))
    RaiseRangeError();
}

}  // namespace rtl
