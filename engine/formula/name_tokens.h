#pragma once
// Defined names in formulas: the name's own formula evaluated in the calling cell, add-in function
// names, and names of other workbooks.
#include <cstdint>
#include <string>

#include "engine/formula/parsed_tokens.h"

namespace tabulon {

class TNameToken : public TBaseParsedToken {
 public:
  // nameIndex is 1-based.
  TNameToken(std::int32_t id, std::int32_t nameIndex) : TBaseParsedToken(0), Id(id), NameIndex(nameIndex) {}

  std::int32_t Id;
  std::int32_t NameIndex;

  std::int32_t GetId() const override { return Id; }
  TBaseParsedToken* SetId(std::int32_t id, TFunctionCache* cache) override;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TNameToken>(*this); }
  bool Same(const TBaseParsedToken* other) const override;

  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;

  // False with the value when the name gives it directly; true with the formula to evaluate.
  virtual bool DoEvaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                          TParsedTokenList*& nameFormula, TFormulaValue& value, TCalcState& state,
                          TCalcStack stack);
  // Reports the name as unsupported with the kind and gives #NAME?.
  static TFormulaValue DoError(const TWorkbookInfo& context, std::int32_t kind, const std::u16string& name);

 protected:
  // The answer for an add-in function name: its text when such a function is registered.
  static TFormulaValue AddinValue(TWorkbookInfo& context, const std::u16string& name);

 private:
  template <class F>
  TFormulaValue Guarded(TWorkbookInfo& context, const TCalcState& state, F&& evaluate);
};

class TNameXToken : public TNameToken {
 public:
  TNameXToken(std::int32_t id, std::int32_t nameIndex, std::int32_t externSheet)
      : TNameToken(id, nameIndex), ExternSheet(externSheet) {}

  std::int32_t ExternSheet;

  std::int32_t Get_ExternSheet() const override { return ExternSheet; }
  void Set_ExternSheet(std::int32_t value) override { ExternSheet = value; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TNameXToken>(*this); }
  bool Same(const TBaseParsedToken* other) const override;
  bool DoEvaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                  TParsedTokenList*& nameFormula, TFormulaValue& value, TCalcState& state,
                  TCalcStack stack) override;
};

}  // namespace tabulon
