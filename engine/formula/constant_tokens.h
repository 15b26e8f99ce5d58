#pragma once
// Literal operands of a formula: numbers, texts, booleans, errors, the missing argument and array
// constants.
#include <cstdint>
#include <string>

#include "engine/formula/parsed_tokens.h"

namespace tabulon {

class TDataToken : public TBaseParsedToken {
 public:
  explicit TDataToken(TFormulaValue value) : TBaseParsedToken(0), Value(std::move(value)) {}
  TFormulaValue Value;

  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // The constant's own error, else #N/A.
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;
  bool Same(const TBaseParsedToken* other) const override;
};

class TIntDataToken : public TDataToken {
 public:
  explicit TIntDataToken(std::int32_t value) : TDataToken(TFormulaValue(value)) {}
  std::int32_t GetId() const override { return 0x1E; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TIntDataToken>(*this); }
  double GetData() const { return Value.AsNumber(); }
};

class TNumDataToken : public TDataToken {
 public:
  explicit TNumDataToken(double value) : TDataToken(TFormulaValue(value)) {}
  std::int32_t GetId() const override { return 0x1F; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TNumDataToken>(*this); }
  double GetData() const { return Value.AsNumber(); }
};

class TStrDataToken : public TDataToken {
 public:
  // With checkLength, a text longer than the formula text-constant limit raises core error 164.
  TStrDataToken(const std::u16string& text, const std::u16string& formulaText, bool checkLength);
  std::int32_t GetId() const override { return 0x17; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TStrDataToken>(*this); }
  std::u16string GetData() const;
  // The text of a formula that is one text constant alone; false for any other formula, or none.
  static bool SoleText(const TParsedTokenList* tokens, std::u16string& text);
};

class TBoolDataToken : public TDataToken {
 public:
  explicit TBoolDataToken(bool value) : TDataToken(TFormulaValue(value)) {}
  std::int32_t GetId() const override { return 0x1D; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TBoolDataToken>(*this); }
  bool GetData() const { return Value.AsBoolean(); }
};

class TErrDataToken : public TDataToken {
 public:
  explicit TErrDataToken(TTbnFormulaErrorValue code) : TDataToken(TFormulaValue(code)) {}
  std::int32_t GetId() const override { return 0x1C; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TErrDataToken>(*this); }
  TTbnFormulaErrorValue GetData() const { return Value.AsError(); }
};

// The empty argument of a function call, shared by every formula.
class TMissingArgDataToken : public TStaticToken {
 public:
  static TMissingArgDataToken* Instance();
  std::int32_t GetId() const override { return 0x16; }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

 private:
  TMissingArgDataToken() : TStaticToken(0) {}
};

// An array constant; interned in the workbook's token cache and shared by formulas, which never
// free it.
class TArrayDataToken : public TBaseParsedToken {
 public:
  // id carries the operand class (0x20, 0x40 or 0x60); the array is shared, not copied.
  TArrayDataToken(std::int32_t id, TFormulaValueArray data)
      : TBaseParsedToken(0), Id(id), Data(std::move(data)) {}
  const std::int32_t Id;
  const TFormulaValueArray Data;

  std::int32_t GetId() const override { return Id; }
  // Each evaluation hands a copy of the array to the policy, so operators may write into it.
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TTokenPtr MemberwiseClone() const override { return TTokenPtr(const_cast<TArrayDataToken*>(this)); }
  TTokenPtr Clone() override { return TTokenPtr(this); }
  // A copy interned in the cache given, which owns it.
  TTokenPtr FullClone(TFunctionCache* cache) override;
  TBaseParsedToken* SetId(std::int32_t id, TFunctionCache* cache) override;
  bool IsCached() const override { return true; }
  bool IsStatic() const override { return true; }
  // The same elements; the id is not compared.
  bool Same(const TBaseParsedToken* other) const override;
};

}  // namespace tabulon
