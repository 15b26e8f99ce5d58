// The conditional aggregates and the database functions over a workbook whose rows answer in
// constant time: COUNTIF(A:A,"") over 10,000 stored cells, SUMIFS with two pairs over 100,000 rows
// beside SUM of its value column, and DSUM over 10,000 records. The goal: SUMIFS at most 4 times
// SUM's time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/formula/constant_tokens.h"
#include "engine/formula/function_catalogue.h"
#include "engine/formula/function_tokens.h"
#include "engine/functions/criteria_aggregates.h"
#include "engine/functions/database_functions.h"
#include "engine/functions/range_aggregates.h"
#include "tests/engine/support/fake_excel_file.h"

namespace {

using namespace tabulon;

// The last row of an .xlsx sheet, 2 to the power 20, so that an area down to it stands for a whole
// column.
constexpr int kLastRow = 1048576;

// Rows 1 to Rows hold: A the row number, B "a" or "b" by turns, C the row number modulo 10, D half
// the row number. With a header, row 1 holds field names instead and F1:F2 the criteria Cat = a.
class TTableBook : public testing::TFakeExcelFile {
 public:
  // The count of rows includes the header row, so 10,000 records need 10,001.
  TTableBook(int rows, bool header) : rows_(rows), header_(header) {}
  bool Get_OptionsDates1904() override { return false; }
  std::int32_t GetRowCount(std::int32_t) override { return rows_; }
  bool GetRowHidden(std::int32_t, std::int32_t) override { return false; }
  // Finds the position of the first stored cell at or after col, or one past the last when there
  // is none; a row outside the table gives 0. In row 1 with a header the stored columns are 1, 2,
  // 3, 4 and 6, so column 5 gives position 5 and column 7 gives 6.
  std::int32_t ColToIndex(std::int32_t, std::int32_t row, std::int32_t col) override {
    if (row < 1 || row > rows_) return 0;
    const int stored = Stored(row);
    int index = 1;
    while (index <= stored && ColFromIndex(1, row, index) < col) ++index;
    return index;
  }
  // The reverse of ColToIndex: position 5 is column 6, as column 5 is never stored. A position or
  // row out of range gives 0.
  std::int32_t ColFromIndex(std::int32_t, std::int32_t row, std::int32_t index) override {
    if (row < 1 || row > rows_ || index < 1 || index > Stored(row)) return 0;
    return index <= 4 ? index : 6;
  }
  TCellValue GetCellValueAndRecalc(std::int32_t, std::int32_t row, std::int32_t col, std::int32_t&,
                                   TCalcState*, TCalcStack) override {
    return Cell(row, col);
  }
  TCellValue GetCellValue(std::int32_t, std::int32_t row, std::int32_t col, std::int32_t&) override {
    return Cell(row, col);
  }
  double GetCellValueNumericAndRecalc(std::int32_t, std::int32_t row, std::int32_t col, TCalcState*,
                                      TCalcStack, TCellValueKind& kind, std::int32_t& errorCode) override {
    // Set on each call, before the cell is looked at. A cell that is not a number returns 0, so
    // only kind tells it from a stored zero.
    errorCode = 255;
    const TCellValue cell = Cell(row, col);
    kind = cell.Kind;
    return cell.Kind == TCellValueKind::Number ? cell.NumberValue : 0;
  }

 private:
  // The two rows that hold the criteria in column 6 have five cells, the others four. This must
  // agree with what Cell returns, since the positions are counted from it.
  int Stored(int row) const { return header_ && row <= 2 ? 5 : 4; }
  // The header cases come before the switch, which knows only the four data columns. Row 2 is both
  // a record and the row of the criteria value, so only its column 6 is special: A2 is 2, B2 "a",
  // C2 2 and D2 1.
  TCellValue Cell(int row, int col) const {
    if (row < 1 || row > rows_) return {};
    if (header_ && row == 1) {
      static const char16_t* const kNames[] = {u"Num", u"Cat", u"Mod", u"Val", u"", u"Cat"};
      return col >= 1 && col <= 6 && col != 5 ? TCellValue(std::u16string(kNames[col - 1])) : TCellValue();
    }
    if (header_ && row == 2 && col == 6) return TCellValue(std::u16string(u"a"));
    switch (col) {
      case 1:
        return TCellValue(static_cast<double>(row));
      case 2:
        return TCellValue(std::u16string(row % 2 == 0 ? u"a" : u"b"));
      case 3:
        return TCellValue(static_cast<double>(row % 10));
      case 4:
        return TCellValue(row * 0.5);
      default:
        return {};
    }
  }
  int rows_;
  bool header_;
};

// A rectangle of sheet 1, as reference tokens give one.
class TAreaRefToken : public TBaseParsedToken {
 public:
  TAreaRefToken(int row1, int col1, int row2, int col2)
      : TBaseParsedToken(0), row1_(row1), col1_(col1), row2_(row2), col2_(col2) {}
  std::int32_t GetId() const override { return 0x25; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TAreaRefToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                         TCalcStack stack) override {
    return policy->Agg(context, 1, 1, row1_, col1_, row2_, col2_, state, stack);
  }
  // Hands over the two corner addresses as a range instead of a result that a policy has worked
  // out.
  TFormulaValue EvaluateRef(TParsedTokenList&, TWorkbookInfo& context, TCalcState&, TCalcStack) override {
    return TFormulaValue::Create(TAddress::Create(context.Xls, 1, row1_, col1_),
                                 TAddress::Create(context.Xls, 1, row2_, col2_), true);
  }

 private:
  int row1_, col1_, row2_, col2_;
};

TTokenPtr Area(int row1, int col1, int row2, int col2) {
  return MakeToken<TAreaRefToken>(row1, col1, row2, col2);
}
TTokenPtr Text(const char16_t* text) { return MakeToken<TStrDataToken>(text, u"", false); }
// index selects the function's catalogue data, and args is the number of operands it takes from
// the tokens before it, so it must match what the caller has pushed.
template <class T>
TTokenPtr Function(int index, int args, int id) {
  return TBaseFunctionToken::New<T>(args, id, TFunctionParams::Create(TXlsFunction::GetData(index), nullptr));
}

// Evaluates the same token list in each iteration, with one state and a fresh stack. cells only
// divides the time; it does not limit what is read.
void Run(benchmark::State& bench, TTableBook& book, std::vector<TTokenPtr> tokens, int cells) {
  TParsedTokenList formula(std::move(tokens));
  TWorkbookInfo context(&book, 1, 0, 7, 0, 0, false);
  TCalcState state;
  double check = 0;
  for (auto _ : bench) check += formula.EvaluateAll(context, state, TCalcStack::Create()).Num;
  benchmark::DoNotOptimize(check);
  bench.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(cells),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CountIfEmptyWholeColumn(benchmark::State& b) {
  TTableBook book(10000, false);
  std::vector<TTokenPtr> t;
  // The area spans 1,048,576 rows, of which 1,038,576 lie below the last stored one. The time is
  // still divided by the 10,000 stored rows, so visiting the empty ones would show as a much
  // higher figure.
  t.push_back(Area(1, 1, kLastRow, 1));
  t.push_back(Text(u""));
  t.push_back(Function<TCountIfToken>(346, 2, 0x41));
  Run(b, book, std::move(t), 10000);
}

// The range to add comes first, then each tested range with its criterion, five operands in all.
// "a" keeps the even rows and ">4" those whose last digit is 5 or more, which leaves the endings 6
// and 8: 20,000 of the 100,000 rows.
void BM_SumIfsTwoPairs(benchmark::State& b) {
  TTableBook book(100000, false);
  std::vector<TTokenPtr> t;
  t.push_back(Area(1, 4, 100000, 4));
  t.push_back(Area(1, 2, 100000, 2));
  t.push_back(Text(u"a"));
  t.push_back(Area(1, 3, 100000, 3));
  t.push_back(Text(u">4"));
  t.push_back(Function<TSumIfsToken>(482, 5, 0x42));
  Run(b, book, std::move(t), 100000);
}

void BM_SumValueColumn(benchmark::State& b) {
  TTableBook book(100000, false);
  std::vector<TTokenPtr> t;
  // The same area as the value column of BM_SumIfsTwoPairs, so that the two times can be set
  // against each other.
  t.push_back(Area(1, 4, 100000, 4));
  t.push_back(Function<TSumToken>(4, 1, 0x42));
  Run(b, book, std::move(t), 100000);
}

// The operands are the table with its header, the field and the criteria. Field 4 is Val, and Cat
// = a keeps the even rows from 2 to 10,000, that is 5,000 records whose halves add up to
// 12,502,500.
void BM_DSumRecords(benchmark::State& b) {
  TTableBook book(10001, true);
  std::vector<TTokenPtr> t;
  t.push_back(Area(1, 1, 10001, 4));
  t.push_back(MakeToken<TNumDataToken>(4.0));
  t.push_back(Area(1, 6, 2, 6));
  t.push_back(Function<TDSumToken>(41, 3, 0x41));
  Run(b, book, std::move(t), 10000);
}

}  // namespace

BENCHMARK(BM_CountIfEmptyWholeColumn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumIfsTwoPairs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumValueColumn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DSumRecords)->Unit(benchmark::kMicrosecond);
