/*
 * Implements linear and rectangular gradients behind their interfaces and decodes them from the
 * BIFF8 layout. The factories and the decoder create an object, then fill it through the interface
 * setters, which check rectangle edges and stop positions against 0 to 1. The stops live in a
 * vector held by shared pointer, so whoever holds that pointer sees changes to it; Clone and the
 * factories that take stops make a separate vector. A missing vector and an empty one mean the
 * same when gradients are compared or hashed.
 */
#include "engine/styles/gradients.h"

#include <cstring>

#include "engine/core/core_errors.h"
#include "engine/core/hash_coder.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"

namespace tabulon {

namespace {

void CheckRange01(const char16_t* name, double value) {
  // Written as a negated test so that NaN, for which both comparisons are false, is rejected too.
  // 0 and 1 themselves pass.
  if (!(value >= 0 && value <= 1)) TTbnMessages::ThrowException(TbnErr{5}, {name, value, 0, 1});
}

// The position is 64-bit so that adding field offsets to a large start cannot wrap around before
// the bounds test.
std::uint16_t ReadGradientWord(std::span<const std::uint8_t> data, std::int64_t pos) {
  if (pos < 0 || pos + 2 > static_cast<std::int64_t>(data.size())) RaiseRangeError();
  return static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
}

double ReadGradientDouble(std::span<const std::uint8_t> data, std::int64_t pos) {
  if (pos < 0 || pos + 8 > static_cast<std::int64_t>(data.size())) RaiseRangeError();
  std::uint64_t bits = 0;
  // Starts with the last byte, the most significant one, so the result does not depend on the
  // host's byte order. The bytes 00 00 00 00 00 00 E0 3F become 0x3FE0000000000000, which is 0.5.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | data[static_cast<std::size_t>(pos + i)];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Holds the stops and type common to both gradients. The interface is a virtual base because the
// concrete classes also reach it through their own interfaces; sharing one base lets the methods
// here implement it for both.
class TExcelGradient : public virtual IExcelGradient {
 public:
  explicit TExcelGradient(TGradientType type) : type_(type) {}

  std::shared_ptr<IExcelGradient> Clone() const override {
    std::shared_ptr<TExcelGradient> c = MemberwiseClone();
    // MemberwiseClone has copied just the pointer; without this step, editing the clone's stops
    // would change the original. A null pointer stays null.
    if (stops_) c->stops_ = std::make_shared<std::vector<TGradientStop>>(*stops_);
    return c;
  }
  TGradientType Get_GradientType() const override { return type_; }
  const TGradientStops& Get_Stops() const override { return stops_; }
  // Keeps the vector it is given without copying, so a caller that holds on to the pointer shares
  // the stops.
  void Set_Stops(TGradientStops stops) override { stops_ = std::move(stops); }
  // Installs a new vector instead of resizing the old one, so earlier holders of the pointer keep
  // the old stops. A negative count gives an empty vector, not a null one.
  void CreateStops(std::int32_t count) override {
    stops_ = std::make_shared<std::vector<TGradientStop>>(static_cast<std::size_t>(count < 0 ? 0 : count));
  }

  // Stops are compared in order and positions exactly, so the same stops in another order are
  // unequal.
  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TExcelGradient*>(other);
    if (o == nullptr || o->type_ != type_) return false;
    const bool mine = stops_ && !stops_->empty();
    const bool theirs = o->stops_ && !o->stops_->empty();
    if (!mine) return !theirs;
    if (!theirs || stops_->size() != o->stops_->size()) return false;
    for (std::size_t i = 0; i < stops_->size(); ++i) {
      const TGradientStop& a = (*stops_)[i];
      const TGradientStop& b = (*o->stops_)[i];
      if (a.Position != b.Position || !(a.Color == b.Color)) return false;
    }
    return true;
  }
  std::int32_t GetHashCode() const override {
    std::int32_t h = 0;
    // Null and empty stops both leave h at 0, as Equals treats them alike. Chaining h makes the
    // hash depend on the order of the stops.
    if (stops_) {
      for (const TGradientStop& s : *stops_) h = HashCoder::GetHashObj({h, s.GetHashCode()});
    }
    return HashCoder::GetHashObj({static_cast<std::int32_t>(type_), h});
  }

 protected:
  virtual std::shared_ptr<TExcelGradient> MemberwiseClone() const = 0;
  // Shares the stops; Clone separates them afterwards. The type is not copied because the
  // constructor of the concrete class sets it.
  void CopyBase(const TExcelGradient& from) { stops_ = from.stops_; }

  TGradientStops stops_;
  TGradientType type_;
};

class TExcelLinearGradient : public TExcelGradient, public IExcelLinearGradient {
 public:
  TExcelLinearGradient() : TExcelGradient(TGradientType::Linear) {}
  double Get_RotationAngle() const override { return angle_; }
  // The angle has no range check and is compared as stored, so 0 and 360 make unequal gradients.
  void Set_RotationAngle(double value) override { angle_ = value; }

  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TExcelLinearGradient*>(other);
    return o != nullptr && TExcelGradient::Equals(other) && o->angle_ == angle_;
  }
  std::int32_t GetHashCode() const override {
    return HashCoder::GetHashObj({TExcelGradient::GetHashCode(), angle_});
  }

 protected:
  std::shared_ptr<TExcelGradient> MemberwiseClone() const override {
    auto c = std::make_shared<TExcelLinearGradient>();
    c->CopyBase(*this);
    c->angle_ = angle_;
    return c;
  }

 private:
  double angle_ = 0;
};

class TExcelRectangularGradient : public TExcelGradient, public IExcelRectangularGradient {
 public:
  TExcelRectangularGradient() : TExcelGradient(TGradientType::Rectangular) {}
  double Get_Top() const override { return top_; }
  // The check runs before the assignment, so a rejected value leaves the old edge in place. The
  // other three setters work the same way.
  void Set_Top(double value) override { CheckRange01(u"Top", value), top_ = value; }
  double Get_Left() const override { return left_; }
  void Set_Left(double value) override { CheckRange01(u"Left", value), left_ = value; }
  double Get_Bottom() const override { return bottom_; }
  void Set_Bottom(double value) override { CheckRange01(u"Bottom", value), bottom_ = value; }
  double Get_Right() const override { return right_; }
  void Set_Right(double value) override { CheckRange01(u"Right", value), right_ = value; }

  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TExcelRectangularGradient*>(other);
    return o != nullptr && TExcelGradient::Equals(other) && o->top_ == top_ && o->left_ == left_ &&
           o->bottom_ == bottom_ && o->right_ == right_;
  }
  std::int32_t GetHashCode() const override {
    return HashCoder::GetHashObj({TExcelGradient::GetHashCode(), top_, left_, bottom_, right_});
  }

 protected:
  std::shared_ptr<TExcelGradient> MemberwiseClone() const override {
    auto c = std::make_shared<TExcelRectangularGradient>();
    c->CopyBase(*this);
    c->top_ = top_;
    c->left_ = left_;
    c->bottom_ = bottom_;
    c->right_ = right_;
    return c;
  }

 private:
  double top_ = 0, left_ = 0, bottom_ = 0, right_ = 0;
};

// Copies the stops so that the gradient does not depend on the caller's storage. An empty span
// gives null.
TGradientStops CopyStops(std::span<const TGradientStop> stops) {
  if (stops.empty()) return nullptr;
  return std::make_shared<std::vector<TGradientStop>>(stops.begin(), stops.end());
}

}  // namespace

TGradientStop TGradientStop::Create(double position, const TExcelColor& color) {
  TGradientStop s;
  s.Set_Position(position);
  s.Color = color;
  return s;
}

void TGradientStop::Set_Position(double value) {
  CheckRange01(u"Position", value);
  Position = value;
}

// Orders by position first; the colour decides between stops at the same position.
std::int32_t TGradientStop::CompareTo(const TGradientStop& other) const {
  if (Position != other.Position) return Position < other.Position ? -1 : 1;
  return Color.CompareTo(other.Color);
}

std::int32_t TGradientStop::GetHashCode() const {
  return HashCoder::GetHashObj({Position, Color.GetHashCode()});
}

std::shared_ptr<IExcelLinearGradient> TExcelLinearGradient_Create() {
  return std::make_shared<TExcelLinearGradient>();
}

std::shared_ptr<IExcelLinearGradient> TExcelLinearGradient_Create(std::span<const TGradientStop> stops,
                                                                  double angle) {
  auto g = std::make_shared<TExcelLinearGradient>();
  g->Set_Stops(CopyStops(stops));
  g->Set_RotationAngle(angle);
  return g;
}

std::shared_ptr<IExcelRectangularGradient> TExcelRectangularGradient_Create() {
  return std::make_shared<TExcelRectangularGradient>();
}

// The edges come as top, left, bottom, right, while the binary layout has left, right, top,
// bottom. An edge outside 0 to 1 throws and no gradient is returned.
std::shared_ptr<IExcelRectangularGradient> TExcelRectangularGradient_Create(
    std::span<const TGradientStop> stops, double top, double left, double bottom, double right) {
  auto g = std::make_shared<TExcelRectangularGradient>();
  g->Set_Stops(CopyStops(stops));
  g->Set_Top(top);
  g->Set_Left(left);
  g->Set_Bottom(bottom);
  g->Set_Right(right);
  return g;
}

// From pos: type word at 0, angle at 4, edges from 12 to 43, stop count at 44 and stops of 22
// bytes from 48, so two stops need 92 bytes. Data that ends too early raises the range error, and
// an edge or position outside 0 to 1 throws.
std::shared_ptr<IExcelGradient> TBiff8GradientConverter::FromBiff8(std::span<const std::uint8_t> data,
                                                                   std::int32_t pos) {
  std::shared_ptr<IExcelGradient> result;
  const std::int64_t p = pos;
  switch (ReadGradientWord(data, p)) {
    case 0: {
      auto g = TExcelLinearGradient_Create();
      g->Set_RotationAngle(ReadGradientDouble(data, p + 4));
      result = g;
      break;
    }
    case 1: {
      auto g = TExcelRectangularGradient_Create();
      g->Set_Left(ReadGradientDouble(data, p + 12));
      g->Set_Right(ReadGradientDouble(data, p + 20));
      g->Set_Top(ReadGradientDouble(data, p + 28));
      g->Set_Bottom(ReadGradientDouble(data, p + 36));
      result = g;
      break;
    }
    default:
      // An unknown type gives null before any stops are read, so callers must test the result.
      return nullptr;
  }
  const std::uint16_t count = ReadGradientWord(data, p + 44);
  // Must precede the dereference below, because a new gradient has no stop vector.
  result->CreateStops(count);
  std::vector<TGradientStop>& stops = *result->Get_Stops();
  for (std::int32_t i = 0; i < count; ++i) {
    // The second stop starts at 48 + 22 = 70 from pos; its position takes bytes 6 to 13 of the
    // stop, here 76 to 83.
    const std::int64_t q = p + 48 + 22 * std::int64_t{i};
    stops[static_cast<std::size_t>(i)].Set_Position(ReadGradientDouble(data, q + 6));
    // Reading the position has proved the data up to byte 13 of the stop, while the colour also
    // takes fields from byte 14 on.
    if (q + 22 > static_cast<std::int64_t>(data.size())) RaiseRangeError();
    const auto at = static_cast<std::int32_t>(q);
    stops[static_cast<std::size_t>(i)].Color =
        TExcelColor::FromBiff8(data, at, at + 14, -1, false, at + 2, at + 2);
  }
  return result;
}

}  // namespace tabulon
