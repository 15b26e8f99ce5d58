#pragma once
// The pair under which cells are read while a user-defined function runs: the calculation state
// (owned by the formula evaluation) and the marker passed along with it.
#include <cstdint>

namespace tabulon {

class TCalcState;

// A one-byte marker passed by value next to the calculation state; nothing reads its content.
struct TCalcStack {
  std::uint8_t Marker = 0;
  static TCalcStack Create() { return {}; }
  friend bool operator==(const TCalcStack&, const TCalcStack&) = default;
};

struct TCalcStateAndStack {
  // Not owned.
  TCalcState* CalcState = nullptr;
  TCalcStack CalcStack;

  static TCalcStateAndStack Create(TCalcState* calcState, TCalcStack calcStack) {
    return {calcState, calcStack};
  }
};

}  // namespace tabulon
