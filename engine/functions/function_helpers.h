#pragma once
// What the function families share: the guard of one element of an element-wise call, and the
// rule that a result no file format can hold (infinite, not a number) is #NUM!.
#include <cmath>

#include "engine/core/formula_value.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_errors.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

// A number result; #NUM! when it is not finite.
inline TFormulaValue FiniteOrNum(long double x) {
  const auto d = static_cast<double>(x);
  if (!std::isfinite(d)) return TFormulaValue(TTbnFormulaErrorValue::ErrNum);
  return d;
}

// A number result checked as FiniteOrNum; other values pass.
inline TFormulaValue CheckedResult(const TFormulaValue& v) {
  if (v.IsNumber() && !std::isfinite(v.AsNumber())) return TFormulaValue(TTbnFormulaErrorValue::ErrNum);
  return v;
}

// One element of an element-wise call: an engine error gives #N/A, a mathematical error #NUM!,
// a conversion error conversionError, anything else #N/A.
template <class F>
TFormulaValue GuardElement(F&& calc, TTbnFormulaErrorValue conversionError = TTbnFormulaErrorValue::ErrNA) {
  try {
    return CheckedResult(calc());
  } catch (const ETabulonException&) {
    return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
  } catch (const EFloatMathError&) {
    return TFormulaValue(TTbnFormulaErrorValue::ErrNum);
  } catch (const rtl::EConvertError&) {
    return TFormulaValue(conversionError);
  } catch (...) {
    return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
  }
}

}  // namespace tabulon
