#pragma once
// Function-call tokens, interned per workbook in its token cache, and the builder through which
// the converters collect a formula's tokens and obtain operator and function tokens.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/formula/function_catalogue.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {

struct TFunctionParams {
  // Neither is owned; the cache may be null.
  TFunctionCache* Cache = nullptr;
  const TCellFunctionData* FunctionData = nullptr;

  static TFunctionParams Create(const TCellFunctionData* functionData, TFunctionCache* cache) {
    return TFunctionParams{cache, functionData};
  }
};

// A call of a function. Made through New, which registers it in the cache of the params: the
// cache owns it then and formulas share it (Clone answers the token itself). A token made without
// a cache belongs to the one list that holds it, like any unshared token.
class TBaseFunctionToken : public TBaseParsedToken {
 public:
  // Every function token class has a constructor with exactly these arguments.
  TBaseFunctionToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TBaseParsedToken(argCount), Id(id), FunctionData(params.FunctionData) {}

  // With the operand class: 0x21/0x41/0x61 fixed argument count, 0x22/0x42/0x62 variable.
  std::int32_t Id;
  // Shared, never owned: descriptors live for the process.
  const TCellFunctionData* FunctionData;

  template <class T>
  static TTokenPtr New(std::int32_t argCount, std::int32_t id, const TFunctionParams& params) {
    return Register(std::make_unique<T>(argCount, id, params), params.Cache);
  }

  const TCellFunctionData* GetFunctionData() const { return FunctionData; }
  std::int32_t GetId() const override { return Id; }
  TTokenPtr Clone() override;
  // The cache's token of the same function, id and argument count, made there when missing.
  TTokenPtr FullClone(TFunctionCache* cache) override;
  bool IsCached() const override { return cached_; }
  bool IsStatic() const override { return cached_; }
  // A shared token is never changed: the cache's token with the new id is answered instead. A
  // token made without a cache takes the id itself. Without a cache the answer for a shared token
  // is a new token its caller owns.
  TBaseParsedToken* SetId(std::int32_t id, TFunctionCache* cache) override;
  bool Same(const TBaseParsedToken* other) const override;

  std::int32_t FunctionIndex() const;

 protected:
  // A copy is not in any cache.
  TBaseFunctionToken(const TBaseFunctionToken& other)
      : TBaseParsedToken(other), Id(other.Id), FunctionData(other.FunctionData) {}
  // Hands the token to the cache (null: to the caller).
  static TTokenPtr Register(std::unique_ptr<TBaseFunctionToken> token, TFunctionCache* cache);

 private:
  std::unique_ptr<TBaseFunctionToken> CopyWithId(std::int32_t id) const;
  bool cached_ = false;
};

// A function the engine does not calculate: reported (kind 1) and #N/A.
class TUnsupportedFunction : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TUnsupportedFunction>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

using TFunctionTokenFactory = TTokenPtr (*)(std::int32_t argCount, std::int32_t id,
                                            const TFunctionParams& params);
// The class that evaluates a function identifier; null for the identifiers the engine does not
// calculate (every identifier above 610 among them).
TFunctionTokenFactory FunctionTokenClass(std::int32_t functionIndex);
// Makes a class evaluate an identifier from now on (0 to 610); the worksheet-function families
// install theirs through one call at start-up (InstallWorksheetFunctions).
void InstallFunctionTokenClass(std::int32_t functionIndex, TFunctionTokenFactory make);

// Released by a list that must not free them: the builder keeps the tokens.
struct TBorrowedListRelease {
  void operator()(TParsedTokenList* list) const noexcept;
};
using TBorrowedTokenList = std::unique_ptr<TParsedTokenList, TBorrowedListRelease>;

class TParsedTokenListBuilder : public TTabulonObject {
 public:
  void Add(TTokenPtr token) { tokens_.push_back(std::move(token)); }
  // Releases the token (shared tokens are kept).
  void RemoveAt(std::int32_t index);
  void Clear() { tokens_.clear(); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(tokens_.size()); }
  TBaseParsedToken* Get_Item(std::int32_t index) const;
  // Puts token in the slot and hands the one it replaces to the caller.
  [[nodiscard]] TTokenPtr Set_Item(std::int32_t index, TTokenPtr token);

  // The list takes the tokens over; the builder is empty afterwards.
  std::unique_ptr<TParsedTokenList> ToParsedTokenList();
  // A view of the tokens built so far; the builder keeps them, and the view frees none of them.
  TBorrowedTokenList ToParsedTokenListNoClear() const;

  // The shared operator token of a code, or a new unsupported token of two operands.
  static TTokenPtr GetParsedOp(std::uint8_t ptg);
  // The cache's token for the function, id and argument count, made and registered when missing.
  static TTokenPtr GetParsedFormula(std::int32_t id, const TCellFunctionData* functionData,
                                    std::uint8_t argCount, TFunctionCache* cache);
  // A new token of the class that evaluates the descriptor's function.
  static TTokenPtr GetNewParsedFunction(std::int32_t id, const TFunctionParams& params,
                                        std::uint8_t argCount);

 private:
  std::vector<TTokenPtr> tokens_;
};

}  // namespace tabulon
