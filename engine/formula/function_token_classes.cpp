// Which token class evaluates each function identifier. This table is the one place that maps
// them: the worksheet-function families add their classes here as they are built; every
// identifier not listed evaluates as an unsupported function.
#include <array>

#include "engine/formula/function_tokens.h"
#include "engine/formula/user_defined_token.h"

namespace tabulon {

namespace {

struct TFunctionTokenClass {
  std::int32_t FunctionIndex;
  TFunctionTokenFactory Make;
};

constexpr std::int32_t kLastCalculatedFunction = 610;

constexpr TFunctionTokenClass kFunctionTokenClasses[] = {
    {255, &TBaseFunctionToken::New<TUserDefinedToken>},  // USER.DEFINED
};

}  // namespace

TFunctionTokenFactory FunctionTokenClass(std::int32_t functionIndex) {
  static const auto byIndex = [] {
    std::array<TFunctionTokenFactory, kLastCalculatedFunction + 1> table{};
    for (const TFunctionTokenClass& entry : kFunctionTokenClasses) {
      table[static_cast<std::size_t>(entry.FunctionIndex)] = entry.Make;
    }
    return table;
  }();
  if (functionIndex < 0 || functionIndex > kLastCalculatedFunction) return nullptr;
  return byIndex[static_cast<std::size_t>(functionIndex)];
}

}  // namespace tabulon
