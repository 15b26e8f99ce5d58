/*
 * Checks gradient stops, linear and rectangular gradients, and their reading from the binary
 * extended-format layout. TwoStops supplies a plain red stop and a tinted theme stop for the
 * equality and cloning tests. GradientBytes builds raw input by appending, so its constructor,
 * Count and Stop must run in that order to give header, stop count and stops. The resulting buffer
 * goes to FromBiff8 with a start offset, and what comes back is compared with a gradient made by
 * the creation functions.
 */
#include "engine/styles/gradients.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

const TExcelColor kGradientRed = TExcelColor::FromArgb(0xFFFF0000u);

std::vector<TGradientStop> TwoStops() {
  return {TGradientStop::Create(0, kGradientRed),
          TGradientStop::Create(1, TExcelColor::FromTheme(TThemeColor::Accent1, -0.25))};
}

// Binary gradient data in the extended-format layout.
class GradientBytes {
 public:
  // The header takes 44 bytes: two words and five doubles. Count adds 4 and each Stop 22, so a
  // gradient with two stops occupies 92 bytes.
  GradientBytes(std::uint16_t type, double angle, double left, double right, double top, double bottom) {
    Word(type), Word(0), Double(angle), Double(left), Double(right), Double(top), Double(bottom);
  }
  void Count(std::uint16_t n) { Word(n), Word(0); }
  void Stop(std::uint16_t colorType, std::uint32_t value, double position, double tint) {
    Word(colorType);
    // The value goes out lowest byte first, so 0x000000FF becomes FF 00 00 00 and a reader taking
    // red first sees full red.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    Double(position), Double(tint);
  }
  std::vector<std::uint8_t> bytes;

 private:
  void Word(std::uint16_t v) { bytes.push_back(v & 0xFF), bytes.push_back(v >> 8); }
  void Double(double d) {
    // The double is copied in the host's byte order, which agrees with the low-byte-first words on
    // a little-endian machine.
    std::uint8_t b[8];
    std::memcpy(b, &d, 8);
    bytes.insert(bytes.end(), b, b + 8);
  }
};

TEST(TGradientStop, PositionIsChecked) {
  EXPECT_EQ(TGradientStop::Create(1, kGradientRed).Position, 1);
  for (double bad : {1.0001, -0.1}) {
    try {
      TGradientStop::Create(bad, kGradientRed);
      FAIL() << bad;
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 5);
      // Searching backwards from position 0 can match at the start of the text alone, so this
      // tests the prefix and leaves the rest of the message open.
      EXPECT_EQ(U8(e.Message()).rfind("Invalid value for parameter \"Position\": ", 0), 0u)
          << U8(e.Message());
    }
  }
  TGradientStop s = TGradientStop::Create(0.5, kGradientRed);
  // The setter applies the same range check and throws before storing, so the stop still holds 0.5
  // afterwards.
  EXPECT_THROW(s.Set_Position(2), ETabulonCoreException);
  EXPECT_EQ(s.Position, 0.5);
}

TEST(TExcelGradient, EqualityAndHash) {
  auto a = TExcelLinearGradient_Create({}, 45);
  auto b = TExcelLinearGradient_Create({}, 45);
  EXPECT_TRUE(a->Equals(b.get()));
  EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
  // Angles are compared without a tolerance: a difference of 0.0000001 is enough to make two
  // gradients unequal.
  EXPECT_FALSE(a->Equals(TExcelLinearGradient_Create({}, 45.0000001).get()));
  const auto stops = TwoStops();
  auto lin = TExcelLinearGradient_Create(stops, 0);
  auto rect = TExcelRectangularGradient_Create(stops, 0, 0, 0, 0);
  // Identical stops do not make gradients of different kinds equal, and the answer must be the
  // same from both sides.
  EXPECT_FALSE(lin->Equals(rect.get()));
  EXPECT_FALSE(rect->Equals(lin.get()));
  EXPECT_FALSE(lin->Equals(TExcelLinearGradient_Create({}, 0).get()));
  EXPECT_FALSE(TExcelLinearGradient_Create({}, 0)->Equals(lin.get()));
  EXPECT_TRUE(lin->Equals(TExcelLinearGradient_Create(stops, 0).get()));
  auto other = TwoStops();
  // The tint stays at -0.25 and the theme slot alone changes, so equality has to look inside each
  // stop's colour.
  other[1].Color = TExcelColor::FromTheme(TThemeColor::Accent2, -0.25);
  EXPECT_FALSE(lin->Equals(TExcelLinearGradient_Create(other, 0).get()));
  // An empty stop array counts as no stops.
  auto created = TExcelRectangularGradient_Create();
  created->CreateStops(0);
  EXPECT_TRUE(created->Equals(TExcelRectangularGradient_Create().get()));
  EXPECT_THROW(TExcelRectangularGradient_Create(stops, 0.5, 0.5, 1.5, 0.5), ETabulonCoreException);
}

TEST(TExcelGradient, CloneOwnsItsStopsWhileSetStopsShares) {
  auto source = TExcelLinearGradient_Create(TwoStops(), 30);
  auto clone = source->Clone();
  EXPECT_TRUE(clone->Equals(source.get()));
  (*clone->Get_Stops())[0].Color = TExcelColor::FromIndex(4);
  EXPECT_EQ((*source->Get_Stops())[0].Color, kGradientRed);
  EXPECT_FALSE(clone->Equals(source.get()));

  auto shared = std::make_shared<std::vector<TGradientStop>>(TwoStops());
  // Set_Stops keeps the caller's vector instead of copying it, so the write made through shared
  // afterwards is visible in source.
  source->Set_Stops(shared);
  (*shared)[0].Color = TExcelColor::FromIndex(4);
  EXPECT_EQ((*source->Get_Stops())[0].Color, TExcelColor::FromIndex(4));
}

TEST(TBiff8GradientConverter, ReadsRectangularGradient) {
  GradientBytes g(1, 0, 0.5, 0.5, 0.5, 0.5);
  g.Count(2);
  g.Stop(2, 0x000000FF, 0, 0);  // bytes red, green, blue, unused
  g.Stop(3, 4, 1, -0.25);
  // Three filler bytes in front show that the start offset is honoured; a reader starting at 0
  // would take 0xAAAA as the type.
  std::vector<std::uint8_t> data(3, 0xAA);  // the gradient starts at 3
  data.insert(data.end(), g.bytes.begin(), g.bytes.end());
  auto read = TBiff8GradientConverter::FromBiff8(data, 3);
  ASSERT_NE(read, nullptr);
  auto want = TExcelRectangularGradient_Create(
      std::vector<TGradientStop>{
          TGradientStop::Create(0, TExcelColor::FromArgb(0xFF, 0, 0, 0)),
          TGradientStop::Create(1, TExcelColor::FromTheme(TThemeColor::Accent1, -0.25))},
      0.5, 0.5, 0.5, 0.5);
  EXPECT_TRUE(read->Equals(want.get()));
  // One byte short of the last stop.
  data.pop_back();
  // The buffer now has 94 bytes where 3 + 92 are needed, so reading the last tint runs past the
  // end.
  EXPECT_THROW(TBiff8GradientConverter::FromBiff8(data, 3), rtl::ERangeError);
}

TEST(TBiff8GradientConverter, LinearUnknownAndEmpty) {
  GradientBytes lin(0, 90, 0, 0, 0, 0);
  lin.Count(0);
  // Type 0 must produce the linear kind; the cast gives null for a gradient of another kind.
  auto g = std::dynamic_pointer_cast<IExcelLinearGradient>(TBiff8GradientConverter::FromBiff8(lin.bytes, 0));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Get_RotationAngle(), 90);
  EXPECT_TRUE(g->Equals(TExcelLinearGradient_Create({}, 90).get()));
  GradientBytes unknown(2, 0, 0, 0, 0, 0);
  unknown.Count(5);  // no stops follow: none are read
  EXPECT_EQ(TBiff8GradientConverter::FromBiff8(unknown.bytes, 0), nullptr);
  // The left value of 2 is well-formed data but out of range, so the error is the core exception
  // of the gradient's own check, not the range error of a short buffer.
  GradientBytes badRect(1, 0, 2, 0, 0, 0);
  badRect.Count(0);
  EXPECT_THROW(TBiff8GradientConverter::FromBiff8(badRect.bytes, 0), ETabulonCoreException);
}

}  // namespace
}  // namespace tabulon
