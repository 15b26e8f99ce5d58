#pragma once
// The cell of a what-if data table, the table token of drawing-object formulas, and the token
// that keeps an operator code the engine has no class for.
#include <cstdint>

#include "engine/formula/parsed_tokens.h"

namespace tabulon {

// The formula of each result cell of a data table; Row and Col (0-based) are the table's first
// result cell.
class TTableToken : public TBaseParsedToken {
 public:
  TTableToken(std::int32_t row, std::int32_t col) : TBaseParsedToken(0), Row(row), Col(col) {}
  std::int32_t Row;
  std::int32_t Col;
  std::int32_t GetId() const override { return 0x02; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TTableToken>(*this); }
  // The table's formula cell recalculated with the input cells reading this cell's inputs.
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  bool Same(const TBaseParsedToken* other) const override;
};

// Row and column as read from an object formula, kept for writing back; never evaluated.
class TTableObjToken : public TBaseParsedToken {
 public:
  TTableObjToken(std::int32_t row, std::int32_t col) : TBaseParsedToken(0), Row(row), Col(col) {}
  std::int32_t Row;
  std::int32_t Col;
  std::int32_t GetId() const override { return 0x02; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TTableObjToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  bool Same(const TBaseParsedToken* other) const override;
};

class TUnsupportedToken : public TBaseParsedToken {
 public:
  TUnsupportedToken(std::int32_t argCount, std::int32_t id) : TBaseParsedToken(argCount), Id(id) {}
  // The code as met, class bits included.
  std::int32_t Id;
  std::int32_t GetId() const override { return Id; }
  TBaseParsedToken* SetId(std::int32_t id, TFunctionCache* cache) override;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TUnsupportedToken>(*this); }
  // Reports itself (kind 0), skips its operands and gives #N/A.
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  bool Same(const TBaseParsedToken* other) const override;
};

}  // namespace tabulon
