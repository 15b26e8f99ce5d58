/*
 * Hashes and orders line ends by the numbers behind their three enum values.
 */
#include "engine/shapes/line_types.h"

#include "engine/core/hash_coder.h"

namespace tabulon {

std::int32_t TLineArrow::GetHashCode() const {
  return HashCoder::GetHash(
      {static_cast<std::int32_t>(Style), static_cast<std::int32_t>(Len), static_cast<std::int32_t>(Width)});
}

std::int32_t TLineArrow::CompareTo(const TLineArrow& other) const {
  const auto cmp = [](auto a, auto b) {
    const auto x = static_cast<std::int32_t>(a);
    const auto y = static_cast<std::int32_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  // A short Triangle against a long Stealth gives -1: style decides, 1 against 2, and length is
  // not looked at.
  if (std::int32_t r = cmp(Style, other.Style)) return r;
  if (std::int32_t r = cmp(Len, other.Len)) return r;
  return cmp(Width, other.Width);
}

}  // namespace tabulon
