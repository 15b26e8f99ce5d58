#pragma once
// Failures raised inside formula evaluation that the token list turns into error values.
#include <string>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

// A floating-point fault while computing (overflow, invalid operation, division by zero); the
// token list turns it into #NUM!.
class EFloatMathError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const noexcept override { return "EFloatMathError"; }
};

// Raises EFloatMathError unless x is finite; returns x.
double CheckFloat(double x);

// What the engine cannot do yet, named; an engine error, so evaluation shows #N/A.
[[noreturn]] void RaiseFormulaNotSupported(const std::u16string& what);

}  // namespace tabulon
