/*
 * Joins the texts of cells, arrays and single values into one string, with a list of delimiters
 * used in rotation. Evaluate reads the flag for empty texts, then the delimiters, and hands both
 * to DoJoin; when IsConcat is set there are neither, and every argument is text. DoJoin evaluates
 * each text argument with a TTextJoinAggregate as the policy, so cells can be folded in during
 * evaluation, while arrays and single values are added afterwards. The text, the place in the
 * delimiter rotation and the fold count live in that aggregate, one per join. Helpers that return
 * a TFormulaValue without a value report success, not an empty result.
 */
#include "engine/functions/text_join.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_errors.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

const TFormulaValue kTooLong{TErr::ErrValue};

std::size_t Index(std::int32_t i) { return static_cast<std::size_t>(i); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The join

TTextJoinAggregate::TTextJoinAggregate(std::vector<std::u16string> separators, bool ignoreEmpty)
    : separators_(std::move(separators)), ignoreEmpty_(ignoreEmpty) {
  // Also true for an empty list, since all_of holds over nothing, so a join without delimiters
  // skips missing cells too.
  emptySep_ =
      std::all_of(separators_.begin(), separators_.end(), [](const std::u16string& s) { return s.empty(); });
}

// Needs a non-empty list, both for the index and for the modulo; AddSep checks that first. With
// delimiters "," and ";" the texts a, b, c, d become "a,b;c,d".
const std::u16string& TTextJoinAggregate::NextSep() {
  const std::u16string& sep = separators_[nextSep_];
  nextSep_ = (nextSep_ + 1) % separators_.size();
  return sep;
}

// The first accepted text takes no delimiter and does not advance the rotation. The flag is
// cleared even if that text is empty, so with empties counted, "" and "b" joined by "," give ",b".
void TTextJoinAggregate::AddSep() {
  if (!nothingAdded_ && !separators_.empty()) text_ += NextSep();
  nothingAdded_ = false;
}

// An ignored empty text returns before AddSep, so it uses up no delimiter. False means the limit
// is passed, delimiters included; text_ is then already too long and the join must be abandoned.
bool TTextJoinAggregate::Append(const std::u16string& text) {
  if (ignoreEmpty_ && text.empty()) return true;
  AddSep();
  text_ += text;
  return text_.size() <= kMaxLength;
}

TFormulaValue TTextJoinAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                      std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                      std::int32_t col2, TCalcState& state, TCalcStack stack) {
  // Tells DoJoin that this argument's text has already been added here.
  ++folds_;
  OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  TExcelFile& xls = *context.Xls;
  // Missing cells still take their delimiter when empties count; with only empty delimiters
  // they add nothing, so they are not walked.
  const bool countMissing = !ignoreEmpty_ && !emptySep_;
  // Adds one empty text per missing cell. It runs only when some delimiter is non-empty, so the
  // text grows at least once per rotation and a huge blank range stops at the length limit.
  const auto missing = [&](std::int64_t count) {
    for (std::int64_t k = 0; k < count; ++k) {
      if (!Append(std::u16string())) return false;
    }
    return true;
  };
  for (std::int32_t sheet = sheet1; sheet <= sheet2; ++sheet) {
    const std::int32_t lastRow = std::min(row2, xls.GetRowCount(sheet));
    for (std::int32_t row = row1; row <= row2; ++row) {
      // Rows past the sheet's last used row hold no cells: either the rest of the sheet is
      // skipped, or each row counts as col2 - col1 + 1 empty texts.
      if (row > lastRow) {
        if (!countMissing) break;
        if (!missing(static_cast<std::int64_t>(col2) - col1 + 1)) return kTooLong;
        continue;
      }
      if (state.IgnoreHiddenRows && xls.GetRowHidden(sheet, row)) continue;
      // The first column not yet accounted for. For columns 2 to 6 with cells in 3 and 5, the gaps
      // are 3 - 2 = 1, 5 - 4 = 1 and, after the loop, 6 - 6 + 1 = 1.
      std::int32_t nextCol = col1;
      for (std::int32_t index = xls.ColToIndex(sheet, row, col1);; ++index) {
        const std::int32_t col = xls.ColFromIndex(sheet, row, index);
        if (col == 0 || col > col2) break;
        if (col < col1) continue;
        if (countMissing && !missing(col - nextCol)) return kTooLong;
        nextCol = col + 1;
        const TSingleFormulaValue v =
            ConvertToAllowedObject(ReadCell(context, sheet, row, col, state, stack), context.Dates1904)
                .ToSingleValue();
        if (v.IsError()) {
          // nextCol has already moved past this cell, so an ignored error adds neither text nor
          // delimiter.
          if (state.IgnoreErrors) continue;
          return TFormulaValue(v);
        }
        if (!Append(TBaseParsedToken::ToText(v))) return kTooLong;
      }
      if (countMissing && !missing(static_cast<std::int64_t>(col2) - nextCol + 1)) return kTooLong;
    }
  }
  return TFormulaValue();
}

// The text is already gathered in text_, so combining two partial results only passes on the first
// error.
TFormulaValue TTextJoinAggregate::AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool) {
  if (value1.IsError()) return value1;
  if (value2.IsError()) return value2;
  return TFormulaValue();
}

TFormulaValue TTextJoinAggregate::AggArray(TFormulaValueArray values) {
  ++folds_;
  const std::int32_t rows = GetArrayLength(values, 0);
  const std::int32_t cols = GetArrayLength(values, 1);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      const TSingleFormulaValue& v = (*values)[Index(r)][Index(c)];
      if (v.IsError()) return TFormulaValue(v);
      if (!Append(TBaseParsedToken::ToText(v))) return kTooLong;
    }
  }
  return TFormulaValue();
}

// ---------------------------------------------------------------------------------------------
// The token

TTextJoinAndConcatToken::TTextJoinAndConcatToken(std::int32_t argCount, std::int32_t id,
                                                 const TFunctionParams& params)
    : TBaseFunctionToken(argCount, id, params),
      IsConcat(params.FunctionData != nullptr && params.FunctionData->Index() == 598) {}

TFormulaValue TTextJoinAndConcatToken::GetAdrSep(TWorkbookInfo& context, const TAddress& first,
                                                 const TAddress& last, TCalcState& state, TCalcStack stack,
                                                 std::vector<std::u16string>& separators) {
  // Both corners must lie in the same workbook to form a range.
  if (first.Xls != last.Xls || first.BookName != last.BookName) return TFormulaValue(TErr::ErrRef);
  TExcelFile* xls = first.Xls != nullptr ? first.Xls : context.Xls;
  if (xls == nullptr) return TFormulaValue(TErr::ErrRef);
  std::int32_t sheet1 = first.Sheet;
  std::int32_t sheet2 = last.Sheet;
  std::int32_t row1 = first.Row;
  std::int32_t col1 = first.Col;
  std::int32_t row2 = last.Row;
  std::int32_t col2 = last.Col;
  OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  // A delimiter per cell: no more than an array value may hold.
  if (static_cast<std::int64_t>(sheet2 - sheet1 + 1) * (row2 - row1 + 1) * (col2 - col1 + 1) >
      kMaxArrayElements)
    return TFormulaValue(TErr::ErrNum);
  // Sheet, then row, then column: this order fixes the rotation of the delimiters. Each cell adds
  // an entry, even one whose text is empty.
  for (std::int32_t sheet = sheet1; sheet <= sheet2; ++sheet) {
    for (std::int32_t row = row1; row <= row2; ++row) {
      for (std::int32_t col = col1; col <= col2; ++col) {
        std::int32_t format = -1;
        const TSingleFormulaValue v = xls->GetCellValueAndRecalc(sheet, row, col, format, &state, stack)
                                          .ToFormulaValue()
                                          .ToSingleValue();
        if (v.IsError()) return TFormulaValue(v);
        separators.push_back(ToText(v));
      }
    }
  }
  return TFormulaValue();
}

TFormulaValue TTextJoinAndConcatToken::GetArraySep(const TFormulaValueArray& array,
                                                   std::vector<std::u16string>& separators) {
  const std::int32_t rows = GetArrayLength(array, 0);
  const std::int32_t cols = GetArrayLength(array, 1);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      const TSingleFormulaValue& v = (*array)[Index(r)][Index(c)];
      if (v.IsError()) return TFormulaValue(v);
      separators.push_back(ToText(v));
    }
  }
  return TFormulaValue();
}

TFormulaValue TTextJoinAndConcatToken::DoJoin(TParsedTokenList& list, TWorkbookInfo& context,
                                              TCalcState& state, TCalcStack stack,
                                              const std::vector<std::int32_t>& positions,
                                              const std::vector<std::u16string>& separators,
                                              bool ignoreEmpty) const {
  // A new aggregate for each call, so repeated joins start with no text and at the first
  // delimiter.
  const auto join = std::make_unique<TTextJoinAggregate>(separators, ignoreEmpty);
  const std::int32_t firstText = IsConcat ? 0 : 2;
  for (std::int32_t i = firstText; i < ArgCount; ++i) {
    // Positions are stored last argument first: with four arguments, argument 2 is at positions[4
    // - 1 - 2], which is positions[1].
    list.RestorePosition(positions[Index(ArgCount - 1 - i)]);
    const std::int32_t folds = join->Folds();
    TFormulaValue v = list.EvaluateToken(context, join.get(), state, stack);
    if (v.IsError()) return v;
    // A changed count means the aggregate took the cells itself. Going on would append the
    // valueless result as one more text, with an extra delimiter when empties count.
    if (join->Folds() != folds) continue;
    if (v.IsArray()) {
      v = join->AggArray(v.Items);
      if (v.IsError()) return v;
      continue;
    }
    const TSingleFormulaValue single = ConvertToAllowedObject(v, context.Dates1904).ToSingleValue();
    if (single.IsError()) return TFormulaValue(single);
    if (!join->Append(ToText(single))) return kTooLong;
  }
  return TFormulaValue(join->Text());
}

TFormulaValue TTextJoinAndConcatToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context,
                                                TBaseAggregate*, TCalcState& state, TCalcStack stack) {
  std::vector<std::int32_t> positions;
  CalcArgumentsPositions(list, positions);
  // The end of all the arguments. Evaluating them moves the list about, so every return from here
  // on goes through finish, which puts it back for the tokens that follow.
  const std::int32_t end = list.SavePosition();
  const auto finish = [&](const TFormulaValue& result) {
    list.RestorePosition(end);
    return result;
  };
  if (IsConcat) return finish(DoJoin(list, context, state, stack, positions, {}, false));
  if (ArgCount < 3) return finish(TFormulaValue(TErr::ErrNA));

  list.RestorePosition(positions[Index(ArgCount - 2)]);
  bool ignoreEmpty = true;
  TFormulaValueArray ignoreEmptyArray;
  const TFormulaValue boolError = GetBoolArgument(list, context, state, stack, ignoreEmpty, ignoreEmptyArray);
  if (boolError.HasValue()) return finish(boolError);

  list.RestorePosition(positions[Index(ArgCount - 1)]);
  TAddress first;
  TAddress last;
  TFormulaValueArray sepArray;
  const std::int32_t code =
      GetRangeOrArray(list, context, state, stack, first, last, sepArray, TErr::ErrNA, true, true, true);
  if (code != kNoError) return finish(TFormulaValue(static_cast<TErr>(code)));
  std::vector<std::u16string> separators;
  // On an error the delimiters gathered so far are dropped, as the join never starts.
  const TFormulaValue sepError = sepArray ? GetArraySep(sepArray, separators)
                                          : GetAdrSep(context, first, last, state, stack, separators);
  if (sepError.HasValue()) return finish(sepError);

  if (!ignoreEmptyArray)
    return finish(DoJoin(list, context, state, stack, positions, separators, ignoreEmpty));
  const std::int32_t rows = GetArrayLength(ignoreEmptyArray, 0);
  const std::int32_t cols = GetArrayLength(ignoreEmptyArray, 1);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  // An array of flags gives one join per item. The text arguments are evaluated again each time,
  // which works because DoJoin restores each argument's position itself; the delimiters are read
  // once and shared.
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      bool flag = true;
      if (!GetBoolItem(result, ignoreEmptyArray, r, c, flag)) continue;
      (*result)[Index(r)][Index(c)] =
          DoJoin(list, context, state, stack, positions, separators, flag).ToSingleValue();
    }
  }
  return finish(UnPack(TFormulaValue(result)));
}

}  // namespace tabulon
