/*
 * Turns results that are not finite, and operations the engine cannot do, into exceptions for
 * formula evaluation to handle.
 */
#include "engine/formula/formula_errors.h"

#include <cmath>

namespace tabulon {

double CheckFloat(double x) {
  if (!std::isfinite(x))
    throw EFloatMathError(std::isnan(x) ? u"Invalid floating point operation" : u"Floating point overflow");
  return x;
}

void RaiseFormulaNotSupported(const std::u16string& what) {
  throw ETabulonException(u"Not supported: " + what);
}

}  // namespace tabulon
