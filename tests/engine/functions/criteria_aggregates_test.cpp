// The conditional aggregates through formula text: missing cells, the value range laid over the
// criteria range, criteria arrays, and the errors of the IFS family.
#include <gtest/gtest.h>

#include <vector>

#include "engine/formula/function_catalogue.h"
#include "engine/functions/criteria_aggregates.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/formula/token_test_support.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// The formula workbook taking the functions newer files store under future names.
class TFutureWorkbook : public TFormulaWorkbook {
 public:
  void EnsureAddInInternalName(const std::u16string& name, bool, std::int32_t& nameIndex) override {
    for (std::size_t i = 0; i < Names.size(); ++i) {
      if (Names[i].IsAddin && Names[i].Text == name) {
        nameIndex = static_cast<std::int32_t>(i);
        return;
      }
    }
    nameIndex = AddAddinName(name) - 1;
  }
};

class CriteriaAggregates : public FunctionTest {
 protected:
  CriteriaAggregates() {
    // A1:A10 holds three stored cells: 5, an empty text and the text x.
    Put(2, 1, 5);
    Put(4, 1, u"");
    Put(6, 1, u"x");
    // C1:C4 and D1:D4: a small table with an error among the values.
    Put(1, 3, u"a");
    Put(2, 3, u"b");
    Put(3, 3, u"a");
    Put(4, 3, u"a");
    Put(1, 4, 1);
    Put(2, 4, 2);
    Put(3, 4, TTbnFormulaErrorValue::ErrDiv0);
    Put(4, 4, 8);
    // B5:B7 for the resized value range.
    Put(5, 2, 10);
    Put(6, 2, 20);
    Put(7, 2, 40);
    Put(1, 5, 1);
    Put(2, 5, 2);
    Put(3, 5, 3);
    Put(1, 6, 0.00001);
    Put(2, 6, 0.00002);
    Put(3, 6, 1e-10);
  }
  void Put(int row, int col, TCellValue v) { book.Set(1, row, col, std::move(v)); }
  TFormulaValue Calc(std::string_view text) {
    auto list = ParseFormulaText(&book, 1, U(text), true, 99, 25);
    return EvalIn(book, *list, 99, 25, 1);
  }
  std::string Show(std::string_view text) { return Describe(Calc(text)); }

  TFutureWorkbook book;
  const rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

TEST_F(CriteriaAggregates, OneRangeAndCriteria) {
  const TCase cases[] = {
      // 7 missing cells and the stored empty text.
      {"=COUNTIF(A1:A10,\"\")", "8"},
      {"=COUNTIF(A1:A10,\"<>\")", "2"},
      // Only the stored texts, the empty one too, match a pattern; "=" is the missing cells alone.
      {"=COUNTIF(A1:A10,\"*\")", "2"},
      {"=COUNTIF(A1:A10,\"=\")", "7"},
      {"=COUNTIFS(A1:A10,\"*\",A1:A10,\"<>x\")", "1"},
      {"=SUMIF(A1:A10,\"*\",D1:D10)", "8"},
      {"=COUNTIF(A1:A10,\"<>5\")", "9"},
      {"=COUNTIF(A1:A10,5)", "1"},
      {"=COUNTIF(C1:C4,\"A\")", "3"},
      {"=COUNTIF(C1:C4,\"?\")", "4"},
      // An empty criteria cell counts zeros, not empty cells.
      {"=COUNTIF(A1:A10,J1)", "0"},
      {"=SUMIF(C1:C4,\"a\",D1:D4)", "9"},
      {"=SUMIF(E1:E3,\">1\",B5)", "60"},
      {"=SUMIF(E1:E3,\">=1\")", "6"},
      {"=SUMIF(C1:C4,\"a\",#REF!)", "#REF!"},
      // A percent reads as its number; numbers never match a pattern.
      {"=COUNTIF(D1:D4,\">150%\")", "2"},
      {"=COUNTIF(D1:D4,\"200%\")", "1"},
      {"=SUMIF(E1:E3,\"<250%\")", "3"},
      {"=COUNTIF(F1:F3,\"0.00001\")", "1"},
      {"=COUNTIF(F1:F3,\"0.0000*\")", "0"},
  };
  EXPECT_CASES(cases);
  const TFormulaValue two = Calc("=SUMIF(C1:C4,{\"a\",\"b\"},D1:D4)");
  ASSERT_TRUE(two.IsArray());
  EXPECT_EQ(Describe(TFormulaValue(two.Items->at(0).at(0))), "9");
  EXPECT_EQ(Describe(TFormulaValue(two.Items->at(0).at(1))), "2");
}

// A bare "<=" or ">=" meets no empty text, stored or calculated: only texts that hold something
// are more than nothing.
TEST_F(CriteriaAggregates, ABareComparisonMeetsNoEmptyText) {
  book.SetFormulaText(1, 8, 1, u"=\"\"");
  const TCase cases[] = {
      {"=COUNTIF(A4,\"<=\")", "0"},
      {"=COUNTIF(A4,\">=\")", "0"},
      {"=COUNTIF(A8,\"<=\")", "0"},
      {"=COUNTIF(A8,\">=\")", "0"},
      {"=COUNTIF(A1:A10,\"<=\")", "0"},
      {"=COUNTIF(A1:A10,\">=\")", "1"},
      // Text, a number and a blank cell.
      {"=COUNTIF(A6,\">=\")", "1"},
      {"=COUNTIF(A6,\"<=\")", "0"},
      {"=COUNTIF(A2,\">=\")", "0"},
      {"=COUNTIF(A2,\"<=\")", "0"},
      {"=COUNTIF(A1,\">=\")", "0"},
      {"=COUNTIF(A1,\"<=\")", "0"},
      // "=", "<>", "<" and ">" as they were.
      {"=COUNTIF(A4,\"=\")", "0"},
      {"=COUNTIF(A1,\"=\")", "1"},
      {"=COUNTIF(A4,\"<>\")", "0"},
      {"=COUNTIF(A6,\"<>\")", "1"},
      {"=COUNTIF(A4,\">\")", "0"},
      {"=COUNTIF(A4,\"<\")", "0"},
      {"=COUNTIF(A6,\">\")", "1"},
  };
  EXPECT_CASES(cases);
}

// Empty criteria cells select their value cells when the criteria match the empty value.
TEST_F(CriteriaAggregates, EmptyCriteriaCellsSelectTheirValues) {
  Put(20, 1, u"k");
  Put(20, 2, 1);
  Put(21, 2, 2);
  Put(22, 2, 4);
  EXPECT_EQ(Show("=SUMIF(A20:A22,\"\",B20:B22)"), "6");
  EXPECT_EQ(Show("=SUMIF(A20:A22,\"k\",B20:B22)"), "1");
  EXPECT_EQ(Show("=SUMIFS(B20:B22,A20:A22,\"\")"), "6");
  EXPECT_EQ(Show("=AVERAGEIFS(B20:B22,A20:A22,\"\")"), "3");
  EXPECT_EQ(Show("=SUMIFS(B20:B22,A20:A22,\"<>k\",B20:B22,\">2\")"), "4");
  EXPECT_EQ(Show("=COUNTIFS(A20:A22,\"\")"), "2");
}

TEST_F(CriteriaAggregates, RangeAndCriteriaPairs) {
  const TCase cases[] = {
      {"=SUMIFS(D1:D4,C1:C4,\"a\")", "9"},          {"=SUMIFS(D1:D4,C1:C4,\"a\",D1:D4,\">1\")", "8"},
      {"=SUMIFS(D1:D3,C1:C4,\"a\")", "#VALUE!"},    {"=COUNTIFS(C1:C4,\"a\",D1:D4)", "#N/A"},
      {"=COUNTIFS(C1:C4,\"a\",D1:D4,\"<5\")", "1"}, {"=COUNTIFS(A1:A10,\"\")", "8"},
      {"=AVERAGEIF(C1:C4,\"a\",D1:D4)", "4.5"},     {"=AVERAGEIF(C1:C4,\"zz\",D1:D4)", "#DIV/0!"},
      {"=AVERAGEIFS(D1:D4,C1:C4,\"a\")", "4.5"},    {"=AVERAGEIFS(D1:D4,C1:C4,\"zz\")", "#DIV/0!"},
      {"=MINIFS(D1:D4,C1:C4,\"a\")", "1"},          {"=MAXIFS(D1:D4,C1:C4,\"a\")", "8"},
      {"=MINIFS(D1:D4,C1:C4,\"zz\")", "0"},
  };
  EXPECT_CASES(cases);
}

// Column A holds the numbers 1 to 10,000 and nothing else is stored: rows answer their cells at once
// and every read of a cell is counted.
class TStoredColumnBook : public TFutureWorkbook {
 public:
  static constexpr int kRows = 10000;
  int CellReads = 0;
  std::int32_t GetRowCount(std::int32_t) override { return kRows; }
  std::int32_t ColToIndex(std::int32_t, std::int32_t row, std::int32_t col) override {
    return row <= kRows ? (col <= 1 ? 1 : 2) : 0;
  }
  std::int32_t ColFromIndex(std::int32_t, std::int32_t row, std::int32_t index) override {
    return row <= kRows && index == 1 ? 1 : 0;
  }
  TCellValue GetCellValueAndRecalc(std::int32_t, std::int32_t row, std::int32_t col, std::int32_t&,
                                   TCalcState*, TCalcStack) override {
    ++CellReads;
    return col == 1 && row <= kRows ? TCellValue(static_cast<double>(row)) : TCellValue();
  }
};

class CriteriaAggregatesWalk : public FunctionTest {};

TEST_F(CriteriaAggregatesWalk, AWholeColumnCostsItsStoredCellsOnly) {
  TStoredColumnBook book;
  const auto calc = [&](const char* text) {
    book.CellReads = 0;
    auto list = ParseFormulaText(&book, 1, U(text), true, 0, 5);
    return Describe(EvalIn(book, *list, 0, 5, 1));
  };
  EXPECT_EQ(calc("=COUNTIF(A:A,\"\")"), "1038576");
  EXPECT_EQ(book.CellReads, TStoredColumnBook::kRows);
  EXPECT_EQ(calc("=COUNTIF(A:A,\">5000\")"), "5000");
  EXPECT_EQ(book.CellReads, TStoredColumnBook::kRows);
}

// An array of references in one row, as OFFSET or INDIRECT give one in an array formula; an entry
// with row 0 is #REF!.
struct TRefEntry {
  int Row1, Col1, Row2, Col2;
};
class TReferenceRowToken : public TBaseParsedToken {
 public:
  explicit TReferenceRowToken(std::vector<TRefEntry> entries)
      : TBaseParsedToken(0), Entries(std::move(entries)) {}
  std::vector<TRefEntry> Entries;
  std::int32_t GetId() const override { return 0x60; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TReferenceRowToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate*, TCalcState& state,
                         TCalcStack) override {
    state.ReferenceArrayReturned = true;
    TFormulaValueArray grid = FormulaValueArrayCreate(1, static_cast<std::int32_t>(Entries.size()));
    for (std::size_t i = 0; i < Entries.size(); ++i) {
      const TRefEntry& e = Entries[i];
      (*grid)[0][i] =
          e.Row1 == 0 ? TSingleFormulaValue(TTbnFormulaErrorValue::ErrRef)
                      : TSingleFormulaValue::Create(TAddress::Create(context.Xls, 1, e.Row1, e.Col1),
                                                    TAddress::Create(context.Xls, 1, e.Row2, e.Col2), true);
    }
    return TFormulaValue(grid);
  }
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override {
    return Evaluate(list, context, nullptr, state, stack);
  }
};

class ArraysOfReferences : public CriteriaAggregates {
 protected:
  static TTokenPtr Refs(std::vector<TRefEntry> entries) {
    return MakeToken<TReferenceRowToken>(std::move(entries));
  }
  template <class T>
  static TTokenPtr Function(int index, int args) {
    return TBaseFunctionToken::New<T>(args, 0x42,
                                      TFunctionParams::Create(TXlsFunction::GetData(index), nullptr));
  }
  // The elements of a one-row result, shown.
  std::vector<std::string> Row(std::vector<TTok> tokens) {
    const TFormulaValue v = EvalIn(book, *List(std::move(tokens)), 99, 25, 1, true);
    if (!v.IsArray()) return {Describe(v)};
    std::vector<std::string> shown;
    for (std::int32_t c = 0; c < v.GetLength(1); ++c)
      shown.push_back(Describe(TFormulaValue(v.GetItems(0, c))));
    return shown;
  }
  using Shown = std::vector<std::string>;
};

TEST_F(ArraysOfReferences, OneRangeAndCriteria) {
  const TRefEntry c12{1, 3, 2, 3}, c34{3, 3, 4, 3}, c14{1, 3, 4, 3}, d12{1, 4, 2, 4}, d34{3, 4, 4, 4},
      d1{1, 4, 1, 4}, ref{0, 0, 0, 0};
  // A plain value range serves every entry from its top-left cell.
  EXPECT_EQ(Row({Refs({c12, c34}), u"a", MakeToken<TRefToken>(0x24, 0, 3, false, false),
                 Function<TSumIfToken>(345, 3)}),
            (Shown{"1", "3"}));
  // Value references of another count: positions past the shorter array are #N/A; the error cell
  // in D3 is skipped.
  EXPECT_EQ(Row({Refs({c12, c34}), u"a", Refs({d12, d34, d1}), Function<TSumIfToken>(345, 3)}),
            (Shown{"1", "8", "#N/A"}));
  EXPECT_EQ(Row({Refs({c14, ref}), u"a", Function<TCountIfToken>(346, 2)}), (Shown{"3", "#REF!"}));
  // A criteria column against a result row is read across; past its end the criteria is FALSE.
  TArrayConstants arrays;
  TArrayDataToken* column = arrays.Add({{TSingleFormulaValue(u"a")}, {TSingleFormulaValue(u"b")}});
  EXPECT_EQ(Row({Refs({c14, c14, c14}), column, Function<TCountIfToken>(346, 2)}), (Shown{"3", "1", "0"}));
  // One entry: a single value.
  EXPECT_EQ(Row({Refs({c14}), u"a", Function<TCountIfToken>(346, 2)}), (Shown{"3"}));
}

TEST_F(ArraysOfReferences, RangeAndCriteriaPairs) {
  const TRefEntry c12{1, 3, 2, 3}, c34{3, 3, 4, 3}, c13{1, 3, 3, 3}, ref{0, 0, 0, 0};
  // D1:D2 over each entry.
  EXPECT_EQ(Row({Refs({c12, c34}), u"a", Function<TCountIfsToken>(481, 2)}), (Shown{"1", "2"}));
  EXPECT_EQ(Row({MakeToken<TAreaToken>(0x25, 0, 3, false, false, 1, 3, false, false), Refs({c12, c34}), u"a",
                 Function<TSumIfsToken>(482, 3)}),
            (Shown{"1", "3"}));
  // Every entry must have the shape of the others; an error entry is #VALUE! at its place.
  EXPECT_EQ(Row({Refs({c12, c13}), u"a", Function<TCountIfsToken>(481, 2)}), (Shown{"#VALUE!"}));
  EXPECT_EQ(Row({Refs({c12, ref}), u"a", Function<TCountIfsToken>(481, 2)}), (Shown{"1", "#VALUE!"}));
}

}  // namespace
}  // namespace tabulon::testing
