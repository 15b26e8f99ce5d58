/*
 * Keeps one token for each function call shape and each run of whitespace, so equal ones can be
 * shared, and owns array constants as well. A caller looks a function token up by index, id and
 * argument count and adds it after a miss, whereas whitespace tokens are created here on first
 * request. The raw pointers handed out last only as long as the cache holds their tokens.
 */
#include "engine/formula/function_cache.h"

#include "engine/core/hash_coder.h"
#include "platform/rtl/checked.h"

namespace tabulon {

std::int32_t TFunctionKey::GetHashCode() const { return HashCoder::GetHash({FunctionIndex, Id, ArgCount}); }

// ---------------------------------------------------------------------------------------------

TAttrSpaceCache::TAttrSpaceCache() {
  CreateValueCache(ValueCache);
  CreateValueCache(VolatileValueCache);
}

void TAttrSpaceCache::CreateValueCache(TTable& table) {
  // Dropping the old rows first makes every slot start null; resizing alone would keep tokens
  // already stored.
  table.clear();
  table.resize(kKinds);
  for (auto& row : table) row.resize(kCounts);
}

void TAttrSpaceCache::FreeArray(TTable& table) {
  // Only the tokens go: the rows keep their size, so Slot can still index them.
  for (auto& row : table) {
    for (auto& slot : row) slot.reset();
  }
}

const std::unique_ptr<TAttrSpaceToken>& TAttrSpaceCache::Slot(std::uint8_t kind, std::uint8_t count,
                                                              bool isVolatile) const {
  // The same kind and count can have two tokens, one volatile and one not.
  const TTable& table = isVolatile ? VolatileValueCache : ValueCache;
  return rtl::CheckedAt(rtl::CheckedAt(table, kind), count);
}

std::unique_ptr<TAttrSpaceToken>& TAttrSpaceCache::Slot(std::uint8_t kind, std::uint8_t count,
                                                        bool isVolatile) {
  TTable& table = isVolatile ? VolatileValueCache : ValueCache;
  return rtl::CheckedAt(rtl::CheckedAt(table, kind), count);
}

bool TAttrSpaceCache::TryGetValue(std::uint8_t kind, std::uint8_t count, bool isVolatile,
                                  TAttrSpaceToken*& token) const {
  // A miss overwrites the caller's pointer with null.
  token = Slot(kind, count, isVolatile).get();
  return token != nullptr;
}

TAttrSpaceToken* TAttrSpaceCache::Add(std::uint8_t kind, std::uint8_t count, bool isVolatile,
                                      std::unique_ptr<TAttrSpaceToken> token) {
  std::unique_ptr<TAttrSpaceToken>& slot = Slot(kind, count, isVolatile);
  // A token already in the slot is destroyed here, leaving earlier pointers to it dangling, so
  // look the slot up first.
  slot = std::move(token);
  return slot.get();
}

// ---------------------------------------------------------------------------------------------

TFunctionCache::~TFunctionCache() {
  // Function tokens first, then whitespace, then array constants.
  Functions.Clear();
  SpaceTokens.Clear();
  ArrayTokens.Clear();
}

bool TFunctionCache::TryGetValue(std::int32_t functionIndex, std::int32_t id, std::int32_t argCount,
                                 TBaseFunctionToken*& token) const {
  return Functions.TryGetValue(TFunctionKey::Create(functionIndex, id, argCount), token);
}

void TFunctionCache::Add(std::int32_t functionIndex, std::int32_t id, std::int32_t argCount,
                         std::unique_ptr<TBaseFunctionToken> token) {
  Functions.Add(TFunctionKey::Create(functionIndex, id, argCount), std::move(token));
}

TArrayDataToken* TFunctionCache::AddArrayToken(std::unique_ptr<TArrayDataToken> token) {
  // The address is taken before the move empties the pointer. It is also the key, so two arrays
  // with equal contents stay separate entries.
  TArrayDataToken* stored = token.get();
  ArrayTokens.Add(stored, std::move(token));
  return stored;
}

TAttrSpaceToken* TFunctionCache::GetAttrSpaceToken(std::uint8_t kind, std::uint8_t count, bool isVolatile) {
  TAttrSpaceToken* token = nullptr;
  if (SpaceTokens.TryGetValue(kind, count, isVolatile, token)) return token;
  // The first request for kind 0, count 3 creates the token; later ones get the same pointer.
  return SpaceTokens.Add(kind, count, isVolatile, std::make_unique<TAttrSpaceToken>(kind, count, isVolatile));
}

}  // namespace tabulon
