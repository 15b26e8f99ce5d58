/*
 * Shares function tokens through a workbook's cache, evaluates functions that have no class of
 * their own, and collects tokens into lists. A token is keyed by function index, id and argument
 * count; GetParsedFormula, FullClone and, for a shared token, SetId look for the key first and
 * register a new token when it is missing. Once registered, a token may sit in many formulas, so
 * its key fields must stay as they are. The builder owns its tokens until it hands them over in a
 * list, and can lend them through a view.
 */
#include "engine/formula/function_tokens.h"

#include <string>
#include <utility>

#include "engine/formula/function_cache.h"
#include "engine/formula/operator_tokens.h"
#include "engine/formula/table_tokens.h"
#include "platform/rtl/checked.h"

namespace tabulon {

std::int32_t TBaseFunctionToken::FunctionIndex() const {
  return FunctionData == nullptr ? -1 : FunctionData->Index();
}

TTokenPtr TBaseFunctionToken::Register(std::unique_ptr<TBaseFunctionToken> token, TFunctionCache* cache) {
  if (cache == nullptr) return TTokenPtr(token.release());
  TBaseFunctionToken* shared = token.get();
  // The key is read through shared because token is moved away in this same call. The mark below
  // is set after Add, so it is reached only when the cache has accepted the token.
  cache->Add(shared->FunctionIndex(), shared->Id, shared->ArgCount, std::move(token));
  shared->cached_ = true;
  return TTokenPtr(shared);
}

std::unique_ptr<TBaseFunctionToken> TBaseFunctionToken::CopyWithId(std::int32_t id) const {
  // A copy is not shared yet, so the slot owns it and hands it over.
  std::unique_ptr<TBaseFunctionToken> copy(static_cast<TBaseFunctionToken*>(MemberwiseClone().release()));
  // The id is part of the cache key, so it must be set before Register files the copy. Changing it
  // is allowed here because the copy constructor leaves cached_ false.
  copy->Id = id;
  return copy;
}

TTokenPtr TBaseFunctionToken::Clone() {
  if (cached_) return TTokenPtr(this);
  return MemberwiseClone();
}

// The look-up comes first because adding a second token under the same key raises. Without a cache
// the result is an unshared copy, even when this token is a shared one.
TTokenPtr TBaseFunctionToken::FullClone(TFunctionCache* cache) {
  if (cache != nullptr) {
    TBaseFunctionToken* found = nullptr;
    if (cache->TryGetValue(FunctionIndex(), Id, ArgCount, found)) return TTokenPtr(found);
  }
  return Register(CopyWithId(Id), cache);
}

// When the answer differs from this token, the caller has to put it in this token's place. If a
// shared token with id 0x21 is asked for 0x41, the cache is searched for 0x41 with the same
// function and argument count, and the 0x21 token stays as it was.
TBaseParsedToken* TBaseFunctionToken::SetId(std::int32_t id, TFunctionCache* cache) {
  if (id == Id) return this;
  // No cache files this token under its id, so it can change in place.
  if (!cached_) {
    Id = id;
    return this;
  }
  if (cache != nullptr) {
    TBaseFunctionToken* found = nullptr;
    if (cache->TryGetValue(FunctionIndex(), id, ArgCount, found)) return found;
  }
  return Register(CopyWithId(id), cache).release();
}

// Descriptors are compared by address, which works because the catalogue answers repeated look-ups
// with the same object. A null or a token of another kind gives false.
bool TBaseFunctionToken::Same(const TBaseParsedToken* other) const {
  const auto* o = dynamic_cast<const TBaseFunctionToken*>(other);
  return o != nullptr && o->Id == Id && o->ArgCount == ArgCount && o->FunctionData == FunctionData;
}

TFormulaValue TUnsupportedFunction::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                             TCalcState&, TCalcStack) {
  // Made-up descriptors report their own name, such as Unknown700; the fallback text serves a
  // missing descriptor or an empty name.
  std::u16string name = FunctionData == nullptr ? std::u16string() : FunctionData->Name();
  if (name.empty()) name = u"Unknown Function";
  context.AddUnsupported(TUnsupportedKind::Function, name);
  // The arguments are not evaluated, but skipped, so the enclosing token reads its own operands.
  Flush(list);
  return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
}

// ---------------------------------------------------------------------------------------------
// Builder

void TBorrowedListRelease::operator()(TParsedTokenList* list) const noexcept {
  // The tokens have to leave the list before it is deleted, or tokens that the builder still owns
  // would be freed with it.
  list->ClearAndNotDestroy();
  std::default_delete<TParsedTokenList>()(list);
}

void TParsedTokenListBuilder::RemoveAt(std::int32_t index) {
  rtl::CheckIndex(index, tokens_.size());
  tokens_.erase(tokens_.begin() + index);
}

TBaseParsedToken* TParsedTokenListBuilder::Get_Item(std::int32_t index) const {
  return rtl::CheckedAt(tokens_, index).get();
}

TTokenPtr TParsedTokenListBuilder::Set_Item(std::int32_t index, TTokenPtr token) {
  TTokenPtr& slot = rtl::CheckedAt(tokens_, index);
  std::swap(slot, token);
  return token;
}

std::unique_ptr<TParsedTokenList> TParsedTokenListBuilder::ToParsedTokenList() {
  auto list = std::make_unique<TParsedTokenList>(std::move(tokens_));
  // A moved-from vector is valid but its content is unspecified; clearing it makes the builder
  // reliably empty for reuse.
  tokens_.clear();
  return list;
}

// The view puts a second owning pointer on each token, which is why it needs its own deleter. It
// does not see tokens added later, and the builder must not free a token while the view is in use.
TBorrowedTokenList TParsedTokenListBuilder::ToParsedTokenListNoClear() const {
  std::vector<TTokenPtr> view;
  view.reserve(tokens_.size());
  for (const TTokenPtr& token : tokens_) view.emplace_back(token.get());
  return TBorrowedTokenList(new TParsedTokenList(std::move(view)));
}

TTokenPtr TParsedTokenListBuilder::GetParsedOp(std::uint8_t ptg) {
  switch (ptg) {
    case 0x03:
      return TTokenPtr(TAddToken::Instance());
    case 0x04:
      return TTokenPtr(TSubToken::Instance());
    case 0x05:
      return TTokenPtr(TMulToken::Instance());
    case 0x06:
      return TTokenPtr(TDivToken::Instance());
    case 0x07:
      return TTokenPtr(TPowerToken::Instance());
    case 0x08:
      return TTokenPtr(TConcatToken::Instance());
    case 0x09:
      return TTokenPtr(TLTToken::Instance());
    case 0x0A:
      return TTokenPtr(TLEToken::Instance());
    case 0x0B:
      return TTokenPtr(TEQToken::Instance());
    case 0x0C:
      return TTokenPtr(TGEToken::Instance());
    case 0x0D:
      return TTokenPtr(TGTToken::Instance());
    case 0x0E:
      return TTokenPtr(TNEToken::Instance());
    case 0x12:
      return TTokenPtr(TUPlusToken::Instance());
    case 0x13:
      return TTokenPtr(TNegToken::Instance());
    case 0x14:
      return TTokenPtr(TPercentToken::Instance());
    default:
      // The reference operators are made by the converters themselves.
      return MakeToken<TUnsupportedToken>(2, ptg);
  }
}

// The descriptor is read without a null test, so it must be given. A miss is registered under the
// same key while the token is made, and the next equal call finds it.
TTokenPtr TParsedTokenListBuilder::GetParsedFormula(std::int32_t id, const TCellFunctionData* functionData,
                                                    std::uint8_t argCount, TFunctionCache* cache) {
  if (cache != nullptr) {
    TBaseFunctionToken* found = nullptr;
    if (cache->TryGetValue(functionData->Index(), id, argCount, found)) return TTokenPtr(found);
  }
  return GetNewParsedFunction(id, TFunctionParams::Create(functionData, cache), argCount);
}

TTokenPtr TParsedTokenListBuilder::GetNewParsedFunction(std::int32_t id, const TFunctionParams& params,
                                                        std::uint8_t argCount) {
  // A macro command such as 0x8005 lies above 610, the last identifier with a class, and so
  // becomes an unsupported token, which is cached like the others.
  const TFunctionTokenFactory make = FunctionTokenClass(params.FunctionData->Index());
  if (make == nullptr) return TBaseFunctionToken::New<TUnsupportedFunction>(argCount, id, params);
  return make(argCount, id, params);
}

}  // namespace tabulon
