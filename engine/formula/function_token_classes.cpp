// Which token class evaluates each function identifier. This slot is the one place that maps
// them: the worksheet-function families install their classes here at start-up; every
// identifier not installed evaluates as an unsupported function.
#include <array>

#include "engine/core/core_errors.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/user_defined_token.h"

namespace tabulon {

namespace {

constexpr std::int32_t kLastCalculatedFunction = 610;
constexpr std::int32_t kUserDefinedFunction = 255;

using TFunctionTokenTable = std::array<TFunctionTokenFactory, kLastCalculatedFunction + 1>;

TFunctionTokenTable& Table() {
  static TFunctionTokenTable table = [] {
    TFunctionTokenTable t{};
    t[kUserDefinedFunction] = &TBaseFunctionToken::New<TUserDefinedToken>;
    return t;
  }();
  return table;
}

}  // namespace

TFunctionTokenFactory FunctionTokenClass(std::int32_t functionIndex) {
  if (functionIndex < 0 || functionIndex > kLastCalculatedFunction) return nullptr;
  return Table()[static_cast<std::size_t>(functionIndex)];
}

void InstallFunctionTokenClass(std::int32_t functionIndex, TFunctionTokenFactory make) {
  if (functionIndex < 0 || functionIndex > kLastCalculatedFunction) RaiseRangeError();
  Table()[static_cast<std::size_t>(functionIndex)] = make;
}

}  // namespace tabulon
