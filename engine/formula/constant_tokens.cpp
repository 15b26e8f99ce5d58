/*
 * Evaluates and compares the literal operands of formulas. Plain constants hand back their stored
 * value and ignore the policy, while an array constant gives the policy a fresh copy of its grid.
 * Array tokens are not altered in place: a new class or another cache means a new interned token
 * around the same shared elements.
 */
#include "engine/formula/constant_tokens.h"

#include "engine/core/messages.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/formula_errors.h"
#include "engine/formula/function_cache.h"

namespace tabulon {

TFormulaValue TDataToken::Evaluate(TParsedTokenList&, TWorkbookInfo&, TBaseAggregate*, TCalcState&,
                                   TCalcStack) {
  return Value;
}

TFormulaValue TDataToken::EvaluateRef(TParsedTokenList&, TWorkbookInfo&, TCalcState&, TCalcStack) {
  if (Value.IsError()) return Value;
  return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
}

bool TDataToken::Same(const TBaseParsedToken* other) const {
  if (!TBaseParsedToken::Same(other)) return false;
  const TFormulaValue& otherValue = static_cast<const TDataToken*>(other)->Value;
  // Empty is tested apart from ==, so an empty other matches just an empty Value.
  if (otherValue.IsEmpty()) return Value.IsEmpty();
  return otherValue == Value;
}

TStrDataToken::TStrDataToken(const std::u16string& text, const std::u16string& formulaText, bool checkLength)
    : TDataToken(TFormulaValue(text)) {
  // The length counts UTF-16 code units, and a text exactly at the limit passes. The formula text
  // serves only the error message.
  if (checkLength && static_cast<std::int64_t>(text.size()) > TTbnConsts::Max_FormulaStringConstant()) {
    TTbnMessages::ThrowException(TbnErr(164), {text, formulaText});
  }
}

std::u16string TStrDataToken::GetData() const { return ToText(Value.ToSingleValue()); }

bool TStrDataToken::SoleText(const TParsedTokenList* tokens, std::u16string& text) {
  if (tokens == nullptr || tokens->Get_Count() != 1) return false;
  auto* s = dynamic_cast<const TStrDataToken*>(tokens->GetToken(0));
  if (s == nullptr) return false;
  text = s->GetData();
  return true;
}

TMissingArgDataToken* TMissingArgDataToken::Instance() {
  static TMissingArgDataToken instance;
  return &instance;
}

TFormulaValue TMissingArgDataToken::Evaluate(TParsedTokenList&, TWorkbookInfo&, TBaseAggregate*, TCalcState&,
                                             TCalcStack) {
  return TFormulaValue::MissingArg();
}

TFormulaValue TArrayDataToken::Evaluate(TParsedTokenList&, TWorkbookInfo&, TBaseAggregate* policy,
                                        TCalcState&, TCalcStack) {
  // A missing grid, one without rows or one whose first row is empty gives #VALUE! before the
  // policy is used; past this line policy must not be null.
  if (!Data || Data->empty() || (*Data)[0].empty()) return TFormulaValue(TTbnFormulaErrorValue::ErrValue);
  return policy->AggArray(FormulaValueArrayClone(Data));
}

TTokenPtr TArrayDataToken::FullClone(TFunctionCache* cache) {
  // The other workbook's cache owns the copy; its elements are shared, as no one changes them.
  if (cache == nullptr) RaiseFormulaNotSupported(u"copying an array constant without a token cache");
  return TTokenPtr(cache->AddArrayToken(std::make_unique<TArrayDataToken>(Id, Data)));
}

TBaseParsedToken* TArrayDataToken::SetId(std::int32_t id, TFunctionCache* cache) {
  // Keeping the class needs neither a cache nor a new token. Otherwise, say from 0x20 to 0x40, the
  // caller must go on with the returned token, as this one keeps its id.
  if (id == Id) return this;
  if (cache == nullptr)
    RaiseFormulaNotSupported(u"changing the class of an array constant without a token cache");
  return cache->AddArrayToken(std::make_unique<TArrayDataToken>(id, Data));
}

bool TArrayDataToken::Same(const TBaseParsedToken* other) const {
  // Has to come first: the cast below relies on other being an array token.
  if (!TBaseParsedToken::Same(other)) return false;
  const auto* o = static_cast<const TArrayDataToken*>(other);
  if (!Data || !o->Data) return !Data && !o->Data;
  const TFormulaValueGrid& a = *Data;
  const TFormulaValueGrid& b = *o->Data;
  if (a.size() != b.size()) return false;
  for (std::size_t r = 0; r < a.size(); ++r) {
    // Lengths are compared row by row, so that indexing b stays within its row.
    if (a[r].size() != b[r].size()) return false;
    for (std::size_t c = 0; c < a[r].size(); ++c) {
      if (!(a[r][c] == b[r][c])) return false;
    }
  }
  return true;
}

}  // namespace tabulon
