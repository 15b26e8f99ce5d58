#pragma once
// TEXTJOIN and CONCAT: values, arrays and the cells of references joined into one text of at most
// 32,767 characters, with delimiters used in turn.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/formula/aggregate_policy.h"
#include "engine/formula/function_tokens.h"

namespace tabulon {

// The text of one join. References and array constants are folded straight into it while their
// argument is evaluated, so a large range is walked without building an array.
class TTextJoinAggregate : public TBaseAggregate {
 public:
  static constexpr std::size_t kMaxLength = 32767;

  TTextJoinAggregate(std::vector<std::u16string> separators, bool ignoreEmpty);

  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  // The parts were appended already; only their errors are left to pass on.
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;

  // The delimiter in turn, wrapping after the last.
  const std::u16string& NextSep();
  // The next delimiter unless nothing was added yet.
  void AddSep();
  bool IsEmptySep() const { return emptySep_; }
  // Adds one value's text (skipped when empty and empties are ignored); false past the limit.
  bool Append(const std::u16string& text);

  const std::u16string& Text() const { return text_; }
  // Counts the folds, so the caller knows whether an argument's value was appended already.
  std::int32_t Folds() const { return folds_; }

 private:
  std::vector<std::u16string> separators_;
  std::size_t nextSep_ = 0;
  bool emptySep_ = true;
  bool nothingAdded_ = true;
  bool ignoreEmpty_;
  std::u16string text_;
  std::int32_t folds_ = 0;
};

// TEXTJOIN(delimiter, ignore_empty, text1, ...) and, with IsConcat, CONCAT(text1, ...).
class TTextJoinAndConcatToken : public TBaseFunctionToken {
 public:
  TTextJoinAndConcatToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params);
  TTextJoinAndConcatToken(const TTextJoinAndConcatToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TTextJoinAndConcatToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

  const bool IsConcat;

 private:
  // One join over the text arguments; positions as CalcArgumentsPositions gives them.
  TFormulaValue DoJoin(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
                       const std::vector<std::int32_t>& positions,
                       const std::vector<std::u16string>& separators, bool ignoreEmpty) const;
  // The delimiters of a range's cells, row by row; an error when a cell holds one.
  static TFormulaValue GetAdrSep(TWorkbookInfo& context, const TAddress& first, const TAddress& last,
                                 TCalcState& state, TCalcStack stack,
                                 std::vector<std::u16string>& separators);
  // The delimiters of an array's elements, row by row.
  static TFormulaValue GetArraySep(const TFormulaValueArray& array, std::vector<std::u16string>& separators);
};

}  // namespace tabulon
