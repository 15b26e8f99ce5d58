#pragma once
// The engine's actual colour: every colour resolved to red, green, blue and alpha travels as one.
#include <cstdint>

namespace tabulon {

class TUIColor {
 public:
  // Transparent black, the value of a zero-filled record.
  constexpr TUIColor() = default;

  // The low 32 bits of the argument as ARGB; the high half of the result is always 0.
  static constexpr TUIColor Create(std::int64_t value) {
    return TUIColor(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
  }
  static constexpr TUIColor FromArgbConst(std::uint32_t argb) { return TUIColor(argb); }
  static TUIColor FromArgb(std::int32_t argb) { return Create(argb); }
  // Opaque.
  static TUIColor FromArgb(std::int32_t red, std::int32_t green, std::int32_t blue) {
    return FromArgb(255, red, green, blue);
  }
  // Each argument is masked to its low 8 bits.
  static TUIColor FromArgb(std::int32_t alpha, std::int32_t red, std::int32_t green, std::int32_t blue);
  // The base's red, green and blue with this alpha; an empty base reads as white.
  static TUIColor FromArgb(std::int32_t alpha, TUIColor base);
  // The classic desktop colour code (red in the low byte; a set top byte names a system colour;
  // 0x1FFFFFFF is no colour).
  static TUIColor FromColorCode(std::uint32_t code);

  static constexpr TUIColor Empty() { return TUIColor(~std::uint64_t{0}); }
  constexpr bool IsEmpty() const { return value_ == ~std::uint64_t{0}; }

  std::uint8_t A() const { return IsEmpty() ? 0 : static_cast<std::uint8_t>(value_ >> 24); }
  // No empty check: the empty colour reads 255 in each.
  std::uint8_t R() const { return static_cast<std::uint8_t>(value_ >> 16); }
  std::uint8_t G() const { return static_cast<std::uint8_t>(value_ >> 8); }
  std::uint8_t B() const { return static_cast<std::uint8_t>(value_); }
  double Rd() const { return R() / 255.0; }
  double Gd() const { return G() / 255.0; }
  double Bd() const { return B() / 255.0; }

  // 0x00FFFFFF for the empty colour, else the low 32 bits.
  std::int32_t ToArgb() const {
    return IsEmpty() ? 0x00FFFFFF : static_cast<std::int32_t>(static_cast<std::uint32_t>(value_));
  }
  explicit operator std::int32_t() const { return ToArgb(); }
  // Sign-extended: alpha 128 and above gives a negative value.
  explicit operator std::int64_t() const { return ToArgb(); }

  // Bytes 0 and 2 exchanged, byte 1 kept, everything from bit 24 up cleared.
  static std::int64_t BgrToRgb(std::int64_t value) {
    return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
  }
  bool IsNamedColor() const { return false; }

  // The raw 64-bit value.
  constexpr std::uint64_t Value() const { return value_; }

  friend constexpr bool operator==(TUIColor a, TUIColor b) { return a.value_ == b.value_; }

 private:
  explicit constexpr TUIColor(std::uint64_t v) : value_(v) {}
  std::uint64_t value_ = 0;
};

// The desktop system colours, all opaque.
struct TUISystemColors {
  // Entry index of the system colour table (0..30); anything else is white.
  static TUIColor FromIndex(std::int32_t index);

  static TUIColor ScrollBar() { return FromIndex(0); }
  static TUIColor ActiveCaption() { return FromIndex(2); }
  static TUIColor InactiveCaption() { return FromIndex(3); }
  static TUIColor Menu() { return FromIndex(4); }
  static TUIColor Window() { return FromIndex(5); }
  static TUIColor WindowFrame() { return FromIndex(6); }
  static TUIColor MenuText() { return FromIndex(7); }
  static TUIColor WindowText() { return FromIndex(8); }
  static TUIColor ActiveCaptionText() { return FromIndex(9); }
  static TUIColor ActiveBorder() { return FromIndex(10); }
  static TUIColor InactiveBorder() { return FromIndex(11); }
  static TUIColor AppWorkspace() { return FromIndex(12); }
  static TUIColor Highlight() { return FromIndex(13); }
  static TUIColor HighlightText() { return FromIndex(14); }
  static TUIColor Control() { return FromIndex(15); }
  static TUIColor ButtonFace() { return FromIndex(15); }
  static TUIColor ControlDarkDark() { return FromIndex(16); }
  static TUIColor ButtonShadow() { return FromIndex(16); }
  static TUIColor GrayText() { return FromIndex(17); }
  static TUIColor ControlText() { return FromIndex(18); }
  static TUIColor InactiveCaptionText() { return FromIndex(19); }
  static TUIColor ButtonHighlight() { return FromIndex(20); }
  static TUIColor ControlLight() { return FromIndex(22); }
  static TUIColor ControlLightLight() { return FromIndex(22); }
  static TUIColor InfoText() { return FromIndex(23); }
  static TUIColor Info() { return FromIndex(24); }
  static TUIColor GradientActiveCaption() { return FromIndex(27); }
  static TUIColor GradientInactiveCaption() { return FromIndex(28); }
  static TUIColor MenuHighlight() { return FromIndex(29); }
  static TUIColor MenuBar() { return FromIndex(30); }
};

}  // namespace tabulon
