/*
 * Converts lengths to and from EMU, and orders and hashes coordinates, relative rectangles and
 * gradient stops. The length factories all end in FromUnit, which rounds and range-checks before
 * storing a whole number. Comparisons go field by field and stop at the first difference.
 */
#include "engine/shapes/drawing_values.h"

#include <cmath>

#include "engine/core/core_errors.h"
#include "engine/core/hash_coder.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"

namespace tabulon {

// The unit indexes the factor table, so the From methods depend on its order: 2.54 with unit 1
// gives 2.54 * 360000 = 914400.
TDrawingCoordinate TDrawingCoordinate::FromUnit(double value, std::int32_t unit) {
  static const double kEmuPer[] = {1, 360000, 36000, 914400, 12700, 152400, 152400};
  if (unit < 0 || unit > 6) TTbnMessages::ThrowException(TbnErr{0});
  const double emu = TbnMath::Round(value * kEmuPer[unit]);
  // Written as a negated range so that NaN fails too; the bound lies just inside the 64-bit range,
  // which keeps the cast defined.
  if (!(emu >= -9.2e18 && emu <= 9.2e18)) RaiseRangeError();
  return {static_cast<std::int64_t>(emu)};
}

TDrawingCoordinate TDrawingCoordinate::FromCm(double value) { return FromUnit(value, 1); }
TDrawingCoordinate TDrawingCoordinate::FromMm(double value) { return FromUnit(value, 2); }
TDrawingCoordinate TDrawingCoordinate::FromInches(double value) { return FromUnit(value, 3); }
TDrawingCoordinate TDrawingCoordinate::FromPoints(double value) { return FromUnit(value, 4); }
TDrawingCoordinate TDrawingCoordinate::FromPc(double value) { return FromUnit(value, 5); }
TDrawingCoordinate TDrawingCoordinate::FromPi(double value) { return FromUnit(value, 6); }
// Four pixels make three points: 96 pixels become 72 points, or 914400 EMU.
TDrawingCoordinate TDrawingCoordinate::FromPixels(double value) { return FromPoints(value / (4.0 / 3.0)); }
double TDrawingCoordinate::Get_Pixels() const { return static_cast<double>(Emu) / 12700.0 * 4.0 / 3.0; }

std::int32_t TDrawingCoordinate::CompareTo(const TDrawingCoordinate& other) const {
  const double a = static_cast<double>(Emu);
  const double b = static_cast<double>(other.Emu);
  return a < b ? -1 : a > b ? 1 : 0;
}

std::int32_t TDrawingCoordinate::GetHashCode() const {
  // The hash takes 32-bit input, so a larger coordinate raises instead of being cut down.
  if (Emu < INT32_MIN || Emu > INT32_MAX) RaiseRangeError();
  return HashCoder::GetHash({static_cast<std::int32_t>(Emu)});
}

namespace {
std::int32_t Cmp(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }
}  // namespace

std::int32_t TDrawingRelativeRect::CompareTo(const TDrawingRelativeRect& other) const {
  if (std::int32_t r = Cmp(Left, other.Left)) return r;
  if (std::int32_t r = Cmp(Top, other.Top)) return r;
  if (std::int32_t r = Cmp(Right, other.Right)) return r;
  return Cmp(Bottom, other.Bottom);
}

std::int32_t TDrawingRelativeRect::GetHashCode() const {
  return HashCoder::GetHashObj({Top, Left, Bottom, Right});
}

std::int32_t CompareNullableRect(const TDrawingRelativeRectNullable& a,
                                 const TDrawingRelativeRectNullable& b) {
  // An absent rectangle sorts before a present one, and two absent ones are equal.
  if (a.has_value != b.has_value) return a.has_value ? 1 : -1;
  return a.has_value ? a.value.CompareTo(b.value) : 0;
}

std::int32_t HashNullableRect(const TDrawingRelativeRectNullable& r) {
  // Absent hashes like a default rectangle although the comparison separates them, so equal hashes
  // don't prove equality.
  return r.has_value ? r.value.GetHashCode() : TDrawingRelativeRect{}.GetHashCode();
}

TDrawingGradientStop TDrawingGradientStop::Create(const TDrawingColor& color, double position) {
  TDrawingGradientStop s;
  s.Color = color;
  s.Set_Position(position);
  return s;
}

void TDrawingGradientStop::Set_Position(double value) {
  // Both ends are accepted; the negated test also rejects NaN.
  if (!(value >= 0 && value <= 1)) TTbnMessages::ThrowException(TbnErr{5}, {u"Position", value, 0, 1});
  Position = value;
}

std::int32_t TDrawingGradientStop::CompareTo(const TDrawingGradientStop& other) const {
  if (std::int32_t r = Cmp(Position, other.Position)) return r;
  return Color.CompareTo(other.Color);
}

std::int32_t TDrawingGradientStop::GetHashCode() const {
  // Rounding leaves 0 for positions 0.2 and 0.4 alike, so such stops of one colour share a hash.
  return HashCoder::GetHash({static_cast<std::int32_t>(TbnMath::Round(Position)), Color.GetHashCode()});
}

}  // namespace tabulon
