/*
 * Classifies values by their kind. The element tests share one path: Calc applies the virtual
 * CalcOne to a single value or to each element of an array, so a test needs to handle just one
 * value. TTypeToken and TNaToken stand apart and take their arguments from the token list
 * themselves.
 */
#include "engine/functions/information_functions.h"

#include "engine/formula/parsed_tokens.h"

namespace tabulon {

using TErr = TTbnFormulaErrorValue;

// An array argument gives a result of the same rows and columns before it is unpacked.
TFormulaValue TElementTestToken::Calc(const TFormulaValue& value, TWorkbookInfo&) {
  if (!value.IsArray()) return CalcOne(value.ToSingleValue());
  const std::int32_t rows = GetArrayLength(value.Items, 0);
  const std::int32_t cols = GetArrayLength(value.Items, 1);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          CalcOne(value.GetItems(r, c)).ToSingleValue();
    }
  }
  return UnPack(TFormulaValue(result));
}

// Num carries the error code of an error value. A value that is no error gives #N/A, and so does a
// code not listed in the switch.
TFormulaValue TErrorTypeToken::CalcOne(const TSingleFormulaValue& value) const {
  if (!value.IsError()) return TErr::ErrNA;
  switch (static_cast<TErr>(static_cast<std::int32_t>(value.Num))) {
    case TErr::ErrNull:
      return 1;
    case TErr::ErrDiv0:
      return 2;
    case TErr::ErrValue:
      return 3;
    case TErr::ErrRef:
      return 4;
    case TErr::ErrName:
      return 5;
    case TErr::ErrNum:
      return 6;
    case TErr::ErrNA:
      return 7;
    case TErr::ErrGettingData:
      return 8;
  }
  return TErr::ErrNA;
}

TFormulaValue TIsNAToken::CalcOne(const TSingleFormulaValue& value) const {
  return value.IsError() && static_cast<std::int32_t>(value.Num) == static_cast<std::int32_t>(TErr::ErrNA);
}

TFormulaValue TIsErrorToken::CalcOne(const TSingleFormulaValue& value) const { return value.IsError(); }

// The counterpart of TIsNAToken: the two together cover what TIsErrorToken accepts, with no
// overlap.
TFormulaValue TIsErrToken::CalcOne(const TSingleFormulaValue& value) const {
  return value.IsError() && static_cast<std::int32_t>(value.Num) != static_cast<std::int32_t>(TErr::ErrNA);
}

TFormulaValue TIsTextToken::CalcOne(const TSingleFormulaValue& value) const {
  return value.Kind == TFormulaValueKind::StringValue;
}

TFormulaValue TIsNumberToken::CalcOne(const TSingleFormulaValue& value) const {
  // Dates have a kind of their own and must be named here to count as numbers.
  return value.Kind == TFormulaValueKind::Number || value.Kind == TFormulaValueKind::DateTime;
}

// The empty text is a value, not a blank.
TFormulaValue TIsBlankToken::CalcOne(const TSingleFormulaValue& value) const { return value.IsEmpty(); }

// The exact opposite of TIsTextToken, so blanks and errors give TRUE.
TFormulaValue TIsNonTextToken::CalcOne(const TSingleFormulaValue& value) const {
  return value.Kind != TFormulaValueKind::StringValue;
}

TFormulaValue TIsLogicalToken::CalcOne(const TSingleFormulaValue& value) const {
  return value.Kind == TFormulaValueKind::Boolean;
}

TFormulaValue TTypeToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  const TFormulaValue value = list.EvaluateToken(context, state, stack);
  // Size is tested before unpacking: a 1 by 2 array gives 64 at once, while a 1 by 1 array goes on
  // to be judged by its content.
  if (value.IsArray() && (GetArrayLength(value.Items, 0) > 1 || GetArrayLength(value.Items, 1) > 1))
    return 64;
  TFormulaValue v;
  try {
    v = ConvertToAllowedObject(UnPack(value), false);
  } catch (...) {
    // A value that cannot be converted is reported like an error value, as 16.
    return 16;
  }
  if (v.IsArray()) return 64;
  // A blank counts as a number here, although TIsNumberToken does not accept it.
  if (v.IsEmpty() || v.IsNumber()) return 1;
  if (v.IsString()) return 2;
  if (v.IsBoolean()) return 4;
  return 16;
}

TFormulaValue TNaToken::Evaluate(TParsedTokenList& list, TWorkbookInfo&, TBaseAggregate*, TCalcState&,
                                 TCalcStack) {
  // The arguments are unused but must still leave the list, or the enclosing function would read
  // them as its own.
  for (std::int32_t i = 0; i < ArgCount; ++i) list.Flush();
  return TErr::ErrNA;
}

}  // namespace tabulon
