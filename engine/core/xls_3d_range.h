#pragma once
// A rectangle of cells over a span of sheets, as 3-D references hand it to user-defined functions.
#include <cstdint>

namespace tabulon {

struct TXls3DRange {
  bool IsSet = false;
  std::int32_t Top = 0;
  std::int32_t Left = 0;
  std::int32_t Bottom = 0;
  std::int32_t Right = 0;
  std::int32_t FirstSheet = 0;
  std::int32_t LastSheet = 0;

  static TXls3DRange Create(std::int32_t firstSheet, std::int32_t lastSheet, std::int32_t top,
                            std::int32_t left, std::int32_t bottom, std::int32_t right) {
    return TXls3DRange{true, top, left, bottom, right, firstSheet, lastSheet};
  }
  static TXls3DRange Null() { return TXls3DRange{}; }
  bool IsOneCell() const { return IsSet && Top == Bottom && Left == Right && FirstSheet == LastSheet; }
  bool Equals(const TXls3DRange& other) const { return *this == other; }
  friend bool operator==(const TXls3DRange&, const TXls3DRange&) = default;
};

}  // namespace tabulon
