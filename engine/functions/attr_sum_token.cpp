/*
 * Builds the single shared token for the SUM shorthand from SUM's entry in the function table, at
 * the first call of Instance.
 */
#include "engine/functions/attr_sum_token.h"

namespace tabulon {

namespace {
constexpr std::int32_t kSumFunction = 4;
constexpr std::int32_t kAttrId = 0x19;
}  // namespace

TAttrSumToken::TAttrSumToken()
    : TUnsupportedFunction(1, kAttrId,
                           TFunctionParams::Create(TXlsFunction::GetData(kSumFunction), nullptr)) {}

TAttrSumToken* TAttrSumToken::Instance() {
  static TAttrSumToken instance;
  return &instance;
}

}  // namespace tabulon
