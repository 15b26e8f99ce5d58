#pragma once
// The crop of a picture: the four OfficeArt crop properties as stored (fixed-point fractions of the
// picture's size, 16 bits after the point), from top, from bottom, from left and from right.
#include <cstdint>

namespace tabulon {

struct TCropArea {
  std::int32_t CropFromTop = 0;
  std::int32_t CropFromBottom = 0;
  std::int32_t CropFromLeft = 0;
  std::int32_t CropFromRight = 0;

  // No cropping.
  static TCropArea Create() { return {}; }
  static TCropArea Create(std::int32_t top, std::int32_t bottom, std::int32_t left, std::int32_t right) {
    return {top, bottom, left, right};
  }
  static TCropArea Null() { return {-1, -1, -1, -1}; }
  bool IsNull() const {
    return CropFromTop < 0 && CropFromBottom < 0 && CropFromLeft < 0 && CropFromRight < 0;
  }
  bool HasValue() const { return !IsNull(); }
  static bool EqualValues(const TCropArea& a, const TCropArea& b) {
    return a.CropFromTop == b.CropFromTop && a.CropFromBottom == b.CropFromBottom &&
           a.CropFromLeft == b.CropFromLeft && a.CropFromRight == b.CropFromRight;
  }
  friend bool operator==(const TCropArea& a, const TCropArea& b) { return EqualValues(a, b); }
};

}  // namespace tabulon
