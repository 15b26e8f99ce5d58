#pragma once
// A set as a dictionary of present keys; enumeration follows the dictionary's slot order.
#include "engine/core/dictionary.h"

namespace tabulon {

template <typename T>
class HashSet {
 public:
  using Comparer = typename TuDictionary<T, bool>::Comparer;
  HashSet() = default;
  explicit HashSet(Comparer comparer) : dict_(std::move(comparer)) {}
  // Room for about capacity items before the first growth.
  explicit HashSet(int32_t capacity, Comparer comparer = nullptr) : dict_(capacity, std::move(comparer)) {}

  // Room for n items before the next growth; only an unused set takes it.
  void Reserve(int32_t n) { dict_.Reserve(n); }
  // Adding a present item changes nothing.
  void Add(const T& item) {
    if (!dict_.ContainsKey(item)) dict_.Add(item, true);
  }
  bool Contains(const T& item) const { return dict_.ContainsKey(item); }
  void Remove(const T& item) { dict_.Remove(item); }
  int32_t Count() const { return dict_.Count(); }
  void Clear() { dict_.Clear(); }
  auto begin() const { return dict_.Keys().begin(); }
  auto end() const { return dict_.Keys().end(); }

 private:
  TuDictionary<T, bool> dict_;
};

}  // namespace tabulon
