/*
 * Keeps the results of range aggregates in one dictionary per kind, so that a repeated range can
 * be answered by lookup. A key combines the range with the reading flags of the calculation state.
 * Start must size the tables before anything is kept, and Stop drops all entries. Keys marked not
 * cacheable bypass both lookup and storage.
 */
#include "engine/formula/aggregate_cache.h"

#include <bit>

#include "engine/core/core_errors.h"
#include "engine/formula/calc_context.h"

namespace tabulon {

namespace {

// Null means that the cache is stopped or that this kind has no entry yet; callers treat both as a
// miss. The kind is checked first, so a bad one raises even while stopped.
template <class D>
D* Slot(const std::vector<std::unique_ptr<D>>& slots, std::int32_t kind, std::int32_t size) {
  if (kind < 0 || kind >= size) RaiseRangeError();
  if (slots.empty()) return nullptr;
  return slots[static_cast<std::size_t>(kind)].get();
}

template <class D, class V>
void AddTo(std::vector<std::unique_ptr<D>>& slots, std::int32_t kind, std::int32_t size,
           const TCacheRange& key, const V& value) {
  if (kind < 0 || kind >= size) RaiseRangeError();
  if (key.NotCacheable || slots.empty()) return;
  std::unique_ptr<D>& slot = slots[static_cast<std::size_t>(kind)];
  if (!slot) slot = std::make_unique<D>();
  // A full dictionary evicts nothing and takes no further writes, not even for a key it already
  // holds.
  if (slot->Count() < TAggregateCache::kMaxEntries) slot->SetItem(key, value);
}

}  // namespace

TCacheRange TCacheRange::Create(std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                                std::int32_t col1, std::int32_t row2, std::int32_t col2,
                                const TCalcState& state) {
  return Create(sheet1, sheet2, row1, col1, row2, col2, 0.0, state);
}

TCacheRange TCacheRange::Create(std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                                std::int32_t col1, std::int32_t row2, std::int32_t col2, double extra,
                                const TCalcState& state) {
  TCacheRange key;
  key.Sheet1 = sheet1;
  key.Sheet2 = sheet2;
  key.Row1 = row1;
  key.Col1 = col1;
  key.Row2 = row2;
  key.Col2 = col2;
  key.Extra = extra;
  // The same range read under other rules gets its own entry: ignoring errors and hidden rows
  // gives 1 | 2 = 3, plain reading 0.
  key.Flags = (state.IgnoreErrors ? 1 : 0) | (state.IgnoreHiddenRows ? 2 : 0) |
              (state.IgnoreSubtotals ? 4 : 0) | (state.IgnoreFilteredRows ? 8 : 0);
  // The key holds no what-if position or input cell, so a result calculated under them could not
  // be told from an ordinary one.
  key.NotCacheable = state.WhatIfRow != 0 || state.WhatIfCol != 0 || state.WhatIfSheet != 0 ||
                     state.CircularFound || state.EvaluatingFunctionName || state.FirstInputCell.Row != 0 ||
                     state.FirstInputCell.Col != 0 || state.SecondInputCell.Row != 0 ||
                     state.SecondInputCell.Col != 0;
  return key;
}

bool operator==(const TCacheRange& a, const TCacheRange& b) {
  return a.Sheet1 == b.Sheet1 && a.Sheet2 == b.Sheet2 && a.Row1 == b.Row1 && a.Col1 == b.Col1 &&
         a.Row2 == b.Row2 && a.Col2 == b.Col2 && a.Flags == b.Flags &&
         std::bit_cast<std::uint64_t>(a.Extra) == std::bit_cast<std::uint64_t>(b.Extra) &&
         a.NotCacheable == b.NotCacheable;
}

std::int32_t TCacheRange::GetHashCode() const {
  std::uint32_t h = 17;
  const auto mix = [&h](std::uint32_t v) { h = h * 31u + v; };
  mix(static_cast<std::uint32_t>(Sheet1));
  mix(static_cast<std::uint32_t>(Sheet2));
  mix(static_cast<std::uint32_t>(Row1));
  mix(static_cast<std::uint32_t>(Col1));
  mix(static_cast<std::uint32_t>(Row2));
  mix(static_cast<std::uint32_t>(Col2));
  mix(static_cast<std::uint32_t>(Flags));
  const auto bits = std::bit_cast<std::uint64_t>(Extra);
  // Folding in the high half matters: 1.0 and 2.0 differ only there, their low 32 bits being zero.
  mix(static_cast<std::uint32_t>(bits ^ (bits >> 32)));
  mix(NotCacheable ? 1u : 0u);
  return static_cast<std::int32_t>(h);
}

void TAggregateCache::Start() {
  if (Started()) return;
  valueCaches_.resize(kValueKinds);
  averageCaches_.resize(kAverageKinds);
}

void TAggregateCache::Stop() {
  valueCaches_.clear();
  averageCaches_.clear();
}

bool TAggregateCache::TryGetValue(std::int32_t kind, const TCacheRange& key, double& value) const {
  value = 0;
  const auto* slot = Slot(valueCaches_, kind, kValueKinds);
  if (key.NotCacheable || slot == nullptr) return false;
  return slot->TryGetValue(key, value);
}

bool TAggregateCache::TryGetValue(std::int32_t kind, const TCacheRange& key, TAverageValue& value) const {
  value = TAverageValue::Create();
  const auto* slot = Slot(averageCaches_, kind, kAverageKinds);
  if (key.NotCacheable || slot == nullptr) return false;
  return slot->TryGetValue(key, value);
}

void TAggregateCache::Add(std::int32_t kind, const TCacheRange& key, double value, const TCalcState* state) {
  // The key was marked when it was created; the state is tested again because a circle may be
  // found after that. With a null state only the key's mark counts.
  if (state != nullptr && state->CircularFound) return;
  AddTo(valueCaches_, kind, kValueKinds, key, value);
}

void TAggregateCache::Add(std::int32_t kind, const TCacheRange& key, const TAverageValue& value,
                          const TCalcState* state) {
  if (state != nullptr && state->CircularFound) return;
  AddTo(averageCaches_, kind, kAverageKinds, key, value);
}

}  // namespace tabulon
