#pragma once
// Stable merge sort with one scratch array per sort. Comparers return <0, 0 or >0; ties keep the
// earlier item first.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tabulon {

struct MergeSort {
  template <typename T, typename Cmp>
  static void Sort(std::vector<T>& items, Cmp cmp) {
    Sort(items.data(), static_cast<int32_t>(items.size()), cmp);
  }

  template <typename T, typename Cmp>
  static void Sort(T* items, int32_t n, Cmp cmp) {
    if (n <= 1) return;
    auto scratch = std::make_unique<T[]>(static_cast<std::size_t>(n));
    Sort(items, scratch.get(), cmp, 0, n);
  }

  // Sorts the half-open range [low, high).
  template <typename T, typename Cmp>
  static void Sort(T* items, T* scratch, Cmp& cmp, int32_t low, int32_t high) {
    if (high - low <= 1) return;
    const int32_t middle = (low + high) / 2;
    Sort(items, scratch, cmp, low, middle);
    Sort(items, scratch, cmp, middle, high);
    MergeResults(items, scratch, cmp, low, middle, high);
  }

  // Merges the sorted runs [low, middle) and [middle, high).
  template <typename T, typename Cmp>
  static void MergeResults(T* items, T* scratch, Cmp& cmp, int32_t low, int32_t middle, int32_t high) {
    int32_t i = low, j = middle, k = 0;
    while (i < middle && j < high) {
      if (cmp(items[i], items[j]) > 0) {
        scratch[k++] = std::move(items[j++]);
      } else {
        scratch[k++] = std::move(items[i++]);
      }
    }
    while (j < high) scratch[k++] = std::move(items[j++]);
    while (i < middle) scratch[k++] = std::move(items[i++]);
    for (int32_t m = 0; m < high - low; ++m) items[low + m] = std::move(scratch[m]);
  }
};

}  // namespace tabulon
