#pragma once
// The workbook's token cache: it owns the function tokens, whitespace tokens and array constants
// that its formulas share instead of copying.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/core/root_object.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/function_tokens.h"

namespace tabulon {

struct TFunctionKey {
  std::int32_t FunctionIndex = 0;
  // With the operand class: one function in three classes gives three keys.
  std::int32_t Id = 0;
  std::int32_t ArgCount = 0;

  static TFunctionKey Create(std::int32_t functionIndex, std::int32_t id, std::int32_t argCount) {
    return TFunctionKey{functionIndex, id, argCount};
  }
  friend bool operator==(const TFunctionKey&, const TFunctionKey&) = default;
  std::int32_t GetHashCode() const;
};

// One whitespace token per kind (0..6), count (0..255) and volatile mark, made on first demand.
class TAttrSpaceCache : public TTabulonObject {
 public:
  static constexpr std::int32_t kKinds = 7;
  static constexpr std::int32_t kCounts = 256;
  using TTable = std::vector<std::vector<std::unique_ptr<TAttrSpaceToken>>>;

  TAttrSpaceCache();
  // A kind of 7 or more raises the run-time range error.
  bool TryGetValue(std::uint8_t kind, std::uint8_t count, bool isVolatile, TAttrSpaceToken*& token) const;
  TAttrSpaceToken* Add(std::uint8_t kind, std::uint8_t count, bool isVolatile,
                       std::unique_ptr<TAttrSpaceToken> token);

  static void CreateValueCache(TTable& table);
  // Frees every token of the table; the slots stay, empty.
  static void FreeArray(TTable& table);
  void Clear() {
    FreeArray(ValueCache);
    FreeArray(VolatileValueCache);
  }

 private:
  std::unique_ptr<TAttrSpaceToken>& Slot(std::uint8_t kind, std::uint8_t count, bool isVolatile);
  const std::unique_ptr<TAttrSpaceToken>& Slot(std::uint8_t kind, std::uint8_t count, bool isVolatile) const;

  TTable ValueCache;
  TTable VolatileValueCache;
};

class TFunctionCache : public TTabulonObject {
 public:
  TFunctionCache() = default;
  ~TFunctionCache() override;

  bool TryGetValue(std::int32_t functionIndex, std::int32_t id, std::int32_t argCount,
                   TBaseFunctionToken*& token) const;
  // Takes the token over; a key that is present raises "Duplicated key in uDictionary" and the
  // token is freed.
  void Add(std::int32_t functionIndex, std::int32_t id, std::int32_t argCount,
           std::unique_ptr<TBaseFunctionToken> token);
  // Stored without looking for an equal one: two equal array constants are two entries.
  TArrayDataToken* AddArrayToken(std::unique_ptr<TArrayDataToken> token);
  TAttrSpaceToken* GetAttrSpaceToken(std::uint8_t kind, std::uint8_t count, bool isVolatile);

  std::int32_t FunctionCount() const { return Functions.Count(); }
  std::int32_t ArrayTokenCount() const { return ArrayTokens.Count(); }

 private:
  TFVDictionary<TFunctionKey, TBaseFunctionToken> Functions;
  TAttrSpaceCache SpaceTokens;
  TFVDictionary<const TArrayDataToken*, TArrayDataToken> ArrayTokens;
};

}  // namespace tabulon
