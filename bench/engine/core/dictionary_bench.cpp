// TFDictionary against std::unordered_map: insert and look-up of 1,000,000 string keys.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/dictionary.h"

namespace {

// Times filling TFDictionary and std::unordered_map with the same string keys, and finding those
// keys again. The four benchmarks share one key list, built on first use and kept, and each
// fetches it before its timed loop, so making strings is not measured. The insert pair build a
// fresh table per iteration; the look-up pair fill one table beforehand and only read it while
// timed.
constexpr int kKeys = 1000000;

const std::vector<std::u16string>& Keys() {
  static const std::vector<std::u16string> keys = [] {
    std::vector<std::u16string> k;
    k.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) {
      std::u16string s = u"Sheet";
      // The product wraps modulo 2^32, and as the multiplier is odd, no two values of i give the
      // same number: 1 gives Sheet2654435761, 2 gives Sheet1013904226. So the inserts meet no
      // duplicate key.
      for (char c : std::to_string(i * 2654435761u)) s.push_back(char16_t(c));
      k.push_back(std::move(s));
    }
    return k;
  }();
  return keys;
}

void BM_TFDictionary_Insert(benchmark::State& state) {
  const auto& keys = Keys();
  for (auto _ : state) {
    // Made and destroyed inside the loop, so growing from empty and freeing are timed too.
    tabulon::TFDictionary<std::u16string, int> d;
    for (int i = 0; i < kKeys; ++i) d.Add(keys[i], i);
    benchmark::DoNotOptimize(d.Count());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMap_Insert(benchmark::State& state) {
  const auto& keys = Keys();
  for (auto _ : state) {
    std::unordered_map<std::u16string, int> m;
    for (int i = 0; i < kKeys; ++i) m.emplace(keys[i], i);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_TFDictionary_Lookup(benchmark::State& state) {
  const auto& keys = Keys();
  tabulon::TFDictionary<std::u16string, int> d;
  for (int i = 0; i < kKeys; ++i) d.Add(keys[i], i);
  for (auto _ : state) {
    // One pass adds up to 499,999,500,000, too much for 32 bits.
    long sum = 0;
    int v = 0;
    for (int i = 0; i < kKeys; ++i) {
      d.TryGetValue(keys[i], v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMap_Lookup(benchmark::State& state) {
  const auto& keys = Keys();
  std::unordered_map<std::u16string, int> m;
  for (int i = 0; i < kKeys; ++i) m.emplace(keys[i], i);
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < kKeys; ++i) {
      auto it = m.find(keys[i]);
      sum += it == m.end() ? 0 : it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_TFDictionary_Insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_Insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TFDictionary_Lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_Lookup)->Unit(benchmark::kMillisecond);

}  // namespace
