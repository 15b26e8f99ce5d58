#pragma once
// The one-argument SUM shorthand of binary formulas: an attribute token (id 0x19) that evaluates as
// a call of SUM with one operand. One process-wide instance; lists never free it.
#include <cstdint>

#include "engine/formula/function_tokens.h"

namespace tabulon {

// Until SUM has a class of its own it evaluates as the function table's SUM does.
class TAttrSumToken : public TUnsupportedFunction {
 public:
  static TAttrSumToken* Instance();

  TTokenPtr MemberwiseClone() const override { return TTokenPtr(const_cast<TAttrSumToken*>(this)); }
  TTokenPtr Clone() override { return TTokenPtr(this); }
  TTokenPtr FullClone(TFunctionCache*) override { return TTokenPtr(this); }
  bool IsCached() const override { return false; }
  bool IsStatic() const override { return true; }
  // The shorthand has one form only.
  TBaseParsedToken* SetId(std::int32_t, TFunctionCache*) override { return this; }
  bool Same(const TBaseParsedToken* other) const override { return other == this; }

 private:
  TAttrSumToken();
};

}  // namespace tabulon
