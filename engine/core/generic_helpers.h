/*
 * Stateless template helpers for pointers, plain records and vectors. Indexes arrive as signed
 * 32-bit integers, so the sum of a start and a count is tested in 64 bits, where it cannot
 * overflow. A bad slice or dimension raises a base exception with a message, while a bad length or
 * element index raises the range error.
 */
#pragma once
// Checked downcast, record zeroing and dynamic-array helpers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/core/core_errors.h"

namespace tabulon {

inline constexpr char16_t kDimensionMustBe01[] = u"Dimension must be 0 or 1";
inline constexpr char16_t kSliceBeyondSource[] =
    u"Assertion failed: slice beyond the source array (__TabulonTypes)";

template <typename T>
struct TryCast {
  // The object as T when it is a T or derives from it; null otherwise.
  template <typename U>
  static T* Convert(U* obj) {
    // A null obj gives null. Unless T is U or a base of it, U must be polymorphic for this to
    // compile.
    return dynamic_cast<T*>(obj);
  }
};

struct ZeroRecord {
  // Zero bytes; only for records that refer to nothing that needs releasing.
  template <typename T>
  static void Init(T& r) {
    static_assert(std::is_trivially_copyable_v<T>, "ZeroRecord is for plain records");
    std::memset(static_cast<void*>(&r), 0, sizeof(T));
  }
};

struct ArrUtils {
  template <typename T>
  static void Copy(const std::vector<T>& source, std::vector<T>& dest) {
    dest = source;
  }
  template <typename T>
  static void Copy(const std::vector<T>& source, int32_t start, int32_t n, std::vector<T>& dest) {
    // dest is emptied before the check, so a refused slice leaves it empty, and source and dest
    // must be different vectors. With 5 elements, start 3 and n 2 copy elements 3 and 4; n 3
    // raises because 6 > 5.
    dest.clear();
    if (start < 0 || n < 0 || int64_t{start} + n > static_cast<int64_t>(source.size()))
      RaiseBaseException(kSliceBeyondSource);
    dest.assign(source.begin() + start, source.begin() + start + n);
  }
  template <typename T>
  static void Init(int32_t n, std::vector<T>& arr) {
    if (n < 0) RaiseRangeError();
    // Clearing first makes resize value-initialise each element instead of keeping old ones.
    arr.clear();
    arr.resize(static_cast<std::size_t>(n));
  }
  template <typename T>
  static void Init(int32_t rows, int32_t columns, std::vector<std::vector<T>>& arr) {
    if (rows < 0 || columns < 0) RaiseRangeError();
    arr.clear();
    arr.resize(static_cast<std::size_t>(rows));
    for (auto& row : arr) row.resize(static_cast<std::size_t>(columns));
  }
  template <typename T>
  static int32_t GetLength(const std::vector<std::vector<T>>& arr, int32_t dimension) {
    if (dimension == 0) return static_cast<int32_t>(arr.size());
    if (dimension == 1) return arr.empty() ? 0 : static_cast<int32_t>(arr[0].size());
    RaiseBaseException(kDimensionMustBe01);
  }
  template <typename T>
  static void CopyFrom(const std::vector<T>& source, int32_t sourceIndex, std::vector<T>& dest,
                       int32_t destIndex, int32_t n) {
    // Bounds are tested per element, so a failing copy keeps what it has already written. An n of
    // 0 or less copies nothing.
    for (int32_t i = 0; i < n; ++i) {
      const int64_t s = int64_t{sourceIndex} + i, d = int64_t{destIndex} + i;
      if (s < 0 || s >= static_cast<int64_t>(source.size()) || d < 0 ||
          d >= static_cast<int64_t>(dest.size()))
        RaiseRangeError();
      dest[static_cast<std::size_t>(d)] = source[static_cast<std::size_t>(s)];
    }
  }
  // Sets n elements from start to the empty value.
  template <typename T>
  static void Clear(std::vector<T>& arr, int32_t start, int32_t n) {
    if (n <= 0) return;
    if (start < 0 || int64_t{start} + n > static_cast<int64_t>(arr.size())) RaiseRangeError();
    for (int32_t i = start; i < start + n; ++i) arr[static_cast<std::size_t>(i)] = T{};
  }
};

template <typename T>
struct ArrUtilsObj {
  // Frees from the last to the first, nulling each slot.
  static void DestroyItems(std::vector<std::unique_ptr<T>>& items) {
    // The test reads i before decrementing it, so the unsigned index stops at 0 and an empty
    // vector is skipped. The vector keeps its size.
    for (auto i = items.size(); i-- > 0;) items[i].reset();
  }
};

}  // namespace tabulon
