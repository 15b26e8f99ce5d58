// Evaluation of =A1*2+B1/3-1 as a cell formula, the cells read through a workbook that answers
// two numbers.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/formula/aggregate_policy.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/operator_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "tests/engine/support/fake_excel_file.h"

namespace {

using namespace tabulon;

// Answers by column alone: 21 for column 1 and 9 for any other, whatever the sheet and row. So A1
// is 21 and B1 is 9.
class TTwoCells : public testing::TFakeExcelFile {
 public:
  bool Get_OptionsDates1904() override { return false; }
  TCellValue GetCellValueAndRecalc(std::int32_t, std::int32_t, std::int32_t col, std::int32_t&, TCalcState*,
                                   TCalcStack) override {
    return TCellValue(col == 1 ? 21.0 : 9.0);
  }
};

// One cell of the formula's sheet, read through the policy as references are.
class TCellToken : public TBaseParsedToken {
 public:
  TCellToken(int row, int col) : TBaseParsedToken(0), row_(row), col_(col) {}
  std::int32_t GetId() const override { return 0x44; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TCellToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                         TCalcStack stack) override {
    // Giving the same corner twice makes a range of one cell, on the sheet that the context names.
    return policy->Agg(context, context.SheetIndex, context.SheetIndex, row_, col_, row_, col_, state, stack);
  }

 private:
  int row_, col_;
};

void BM_EvaluateCellFormula(benchmark::State& bench) {
  // The tokens stand in postfix order, A1 2 * B1 3 / + 1 -, so an operator follows both of its
  // operands. Operands are made for their place, while operators come from Instance().
  std::vector<TTokenPtr> tokens;
  tokens.push_back(MakeToken<TCellToken>(1, 1));
  tokens.push_back(MakeToken<TIntDataToken>(2));
  tokens.emplace_back(TMulToken::Instance());
  tokens.push_back(MakeToken<TCellToken>(1, 2));
  tokens.push_back(MakeToken<TIntDataToken>(3));
  tokens.emplace_back(TDivToken::Instance());
  tokens.emplace_back(TAddToken::Instance());
  tokens.push_back(MakeToken<TIntDataToken>(1));
  tokens.emplace_back(TSubToken::Instance());
  TParsedTokenList formula(std::move(tokens));
  TTwoCells book;
  TWorkbookInfo context(&book, 1, 2, 2, 0, 0, false);
  // The state is shared by all iterations, while each evaluation starts with a fresh stack.
  TCalcState state;
  double check = 0;
  for (auto _ : bench) {
    const TFormulaValue v = formula.EvaluateAll(context, state, TCalcStack::Create());
    check += v.Num;
  }
  // Each evaluation must give 21 * 2 + 9 / 3 - 1 = 42 + 3 - 1 = 44. The exact comparison holds
  // because these values, and a sum of 44,000,000 after a million iterations, are whole numbers
  // that a double stores without rounding.
  if (check != 44.0 * static_cast<double>(bench.iterations())) bench.SkipWithError("wrong result");
}
BENCHMARK(BM_EvaluateCellFormula)->Iterations(1000000);

}  // namespace
