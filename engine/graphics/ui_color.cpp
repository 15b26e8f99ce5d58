/*
 * Packs colour components into one ARGB value and resolves desktop colour codes, either from their
 * own bytes or through the system colour table.
 */
#include "engine/graphics/ui_color.h"

namespace tabulon {

namespace {

// Red, green, blue of the system colours by table index; index 25 is not in the table.
constexpr std::uint32_t kSystemColors[31] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0xFFFFFF, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,
};

}  // namespace

TUIColor TUIColor::FromArgb(std::int32_t alpha, std::int32_t red, std::int32_t green, std::int32_t blue) {
  // The mask wraps instead of clamping: 256 becomes 0 and -1 becomes 255. The unsigned casts keep
  // an alpha of 128 or more from being shifted into a sign bit.
  const std::uint32_t v =
      (static_cast<std::uint32_t>(alpha & 0xFF) << 24) | (static_cast<std::uint32_t>(red & 0xFF) << 16) |
      (static_cast<std::uint32_t>(green & 0xFF) << 8) | static_cast<std::uint32_t>(blue & 0xFF);
  return TUIColor(std::uint64_t{v});
}

TUIColor TUIColor::FromArgb(std::int32_t alpha, TUIColor base) {
  if (base.IsEmpty()) return FromArgb(alpha, 255, 255, 255);
  return FromArgb(alpha, base.R(), base.G(), base.B());
}

TUIColor TUIColor::FromColorCode(std::uint32_t code) {
  // Must precede the top byte test, which would otherwise turn this code into white.
  if (code == 0x1FFFFFFFu) return Empty();
  // 0xFF000005 gives index 5, while 0x80000005 gives 0x81000005, which is above 30 and so ends as
  // white through -1.
  if ((code & 0xFF000000u) != 0) {
    // 0xFF000000 + n names system colour n; the sum wraps in 32 bits.
    const std::uint32_t index = code + 0x01000000u;
    return TUISystemColors::FromIndex(index <= 30 ? static_cast<std::int32_t>(index) : -1);
  }
  return FromArgb(255, static_cast<std::int32_t>(code & 0xFF), static_cast<std::int32_t>((code >> 8) & 0xFF),
                  static_cast<std::int32_t>((code >> 16) & 0xFF));
}

TUIColor TUISystemColors::FromIndex(std::int32_t index) {
  if (index < 0 || index > 30) return TUIColor::FromArgbConst(0xFFFFFFFFu);
  return TUIColor::FromArgbConst(0xFF000000u | kSystemColors[index]);
}

}  // namespace tabulon
