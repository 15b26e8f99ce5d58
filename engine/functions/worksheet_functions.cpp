#include "engine/functions/worksheet_functions.h"

#include <cstdint>

#include "engine/formula/function_tokens.h"
#include "engine/functions/range_aggregates.h"
#include "engine/functions/subtotal.h"

namespace tabulon {

namespace {

struct TFunctionClass {
  std::int32_t FunctionIndex;
  TFunctionTokenFactory Make;
};

template <class T>
constexpr TFunctionClass Entry(std::int32_t index) {
  return TFunctionClass{index, &TBaseFunctionToken::New<T>};
}

constexpr TFunctionClass kFunctionClasses[] = {
    // Range aggregates.
    Entry<TCountToken>(0),      Entry<TSumToken>(4),     Entry<TAverageToken>(5),
    Entry<TMinToken>(6),        Entry<TMaxToken>(7),     Entry<TCountAToken>(169),
    Entry<TProductToken>(183),  Entry<TSumSqToken>(321), Entry<TCountBlankToken>(347),
    Entry<TAverageAToken>(361), Entry<TMaxAToken>(362),  Entry<TMinAToken>(363),
    Entry<TSubTotalToken>(344),
};

}  // namespace

void InstallWorksheetFunctions() {
  for (const TFunctionClass& entry : kFunctionClasses)
    InstallFunctionTokenClass(entry.FunctionIndex, entry.Make);
}

}  // namespace tabulon
