#pragma once
// The database functions: one field of the records of a database range (field names in its first
// row) aggregated over the records that meet a criteria range. DCOUNT, DCOUNTA, DSUM, DAVERAGE,
// DMIN, DMAX, DPRODUCT, DGET, DVAR, DVARP, DSTDEV and DSTDEVP.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/formula/function_tokens.h"

namespace tabulon {

class ICriteria;

// Per-evaluation state: the criteria rows (OR across rows, AND within one) and the accumulator.
class TDbState : public TTabulonObject {
 public:
  TDbState();
  ~TDbState() override;
  std::vector<std::vector<std::unique_ptr<ICriteria>>> Criteria;
  std::int32_t Count = 0;
  double Value = 0;
  bool First = true;
  TFormulaValue Result;
  // Where LoopRecords found the records (1-based rows) and the field's sheet column.
  std::int32_t Sheet = 0;
  std::int32_t FirstRecord = 0;
  std::int32_t LastRecord = 0;
  std::int32_t FieldCol = 0;
};

class TDbStDevState : public TDbState {
 public:
  double Mean = 0;
  double SumSquares = 0;
  bool FirstPass = true;
};

class TDatabaseBaseToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  // LoopRecords, then FinalValue unless the loop stopped with a value.
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

  // Reads the three arguments, builds the criteria into state and feeds the field of every passing
  // record to Aggregate. The empty value when the loop ran to its end; otherwise an argument error
  // or the stop value of Aggregate.
  TFormulaValue LoopRecords(TParsedTokenList& list, TDbState& state, TWorkbookInfo& context,
                            TCalcState& calcState, TCalcStack stack);
  // One pass over the records with the criteria and the place already in state.
  TFormulaValue CalcValue(TExcelFile& xls, TDbState& state, TCalcState& calcState, TCalcStack stack) const;
  // Sets stop to a non-empty value to end the loop with it.
  virtual void Aggregate(const TFormulaValue& value, TDbState& state, TFormulaValue& stop) const = 0;
  virtual TFormulaValue FinalValue(const TDbState& state) const = 0;

 protected:
  TDatabaseBaseToken(const TDatabaseBaseToken&) = default;
};

#define TABULON_DATABASE_TOKEN(Name, ...)                                                            \
  class Name : public TDatabaseBaseToken {                                                           \
   public:                                                                                           \
    using TDatabaseBaseToken::TDatabaseBaseToken;                                                    \
    Name(const Name&) = default;                                                                     \
    TTokenPtr MemberwiseClone() const override { return MakeToken<Name>(*this); }                    \
    void Aggregate(const TFormulaValue& value, TDbState& state, TFormulaValue& stop) const override; \
    TFormulaValue FinalValue(const TDbState& state) const override;                                  \
    __VA_ARGS__                                                                                      \
  };

TABULON_DATABASE_TOKEN(TDCountToken)
TABULON_DATABASE_TOKEN(TDCountAToken)
TABULON_DATABASE_TOKEN(TDSumToken)
TABULON_DATABASE_TOKEN(TDAverageToken)
TABULON_DATABASE_TOKEN(TDMinToken)
TABULON_DATABASE_TOKEN(TDMaxToken)
TABULON_DATABASE_TOKEN(TDProductToken)
TABULON_DATABASE_TOKEN(TDGetToken)

#undef TABULON_DATABASE_TOKEN

// DVAR, DVARP, DSTDEV, DSTDEVP: two passes (mean, then squared deviations); Correction is 1 for the
// sample forms and 0 for the population ones.
class TDVarStDevToken : public TDatabaseBaseToken {
 public:
  using TDatabaseBaseToken::TDatabaseBaseToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  void Aggregate(const TFormulaValue& value, TDbState& state, TFormulaValue& stop) const override;
  TFormulaValue FinalValue(const TDbState& state) const override;
  virtual std::int32_t Correction() const { return 1; }
  virtual bool SquareRoot() const { return false; }

 protected:
  TDVarStDevToken(const TDVarStDevToken&) = default;
};

#define TABULON_DVAR_TOKEN(Name, correction, root)                                \
  class Name : public TDVarStDevToken {                                           \
   public:                                                                        \
    using TDVarStDevToken::TDVarStDevToken;                                       \
    Name(const Name&) = default;                                                  \
    TTokenPtr MemberwiseClone() const override { return MakeToken<Name>(*this); } \
    std::int32_t Correction() const override { return correction; }               \
    bool SquareRoot() const override { return root; }                             \
  };

TABULON_DVAR_TOKEN(TDVarToken, 1, false)
TABULON_DVAR_TOKEN(TDVarPToken, 0, false)
TABULON_DVAR_TOKEN(TDStDevToken, 1, true)
TABULON_DVAR_TOKEN(TDStDevPToken, 0, true)

#undef TABULON_DVAR_TOKEN

}  // namespace tabulon
