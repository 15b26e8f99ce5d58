/*
 * Checks how a shape option list yields hyperlinks: from a link stored on the list, from raw bytes
 * passed through the installed link factory, or from the default given by the caller. A fake
 * factory stands in for the real one, decodes the bytes as an address and records what it
 * received, so the tests can inspect both ends of the call.
 */
#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "engine/shapes/shape_options.h"
#include "platform/rtl/ustring.h"
#include "tests/support/process_slots.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

constexpr std::int32_t kPihlShape = 0x382;
constexpr std::int32_t kDescription = 0x381;

// Reads the bytes after the cell range as a UTF-16 address and records what it was given.
class TFakeLinkFactory : public THLinkFactory {
 public:
  void GetHyperlinkProperties(std::span<const std::uint8_t> data, THyperLink& link) override {
    received.assign(data.begin(), data.end());
    std::u16string address;
    // The address starts after the first 8 bytes and is stored low byte first, so 0x68 0x00 is
    // 'h'. Testing i + 1 keeps an odd last byte from being read as half a character.
    for (std::size_t i = 8; i + 1 < data.size(); i += 2)
      address.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    link = THyperLink::FromShapeAddress(address, u"tip", u"");
  }
  std::int32_t CalcHash(std::u16string_view) override { return 0; }
  // Static because the scope object takes ownership of the factory, leaving the tests no instance
  // to ask. Each call overwrites it.
  static inline std::vector<std::uint8_t> received;
};

class TShapeOptionHyperlinks : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so each one gets its own factory scope.
  const morvane::testing::THLinkFactoryScope links_{std::make_unique<TFakeLinkFactory>()};
};

TEST_F(TShapeOptionHyperlinks, StoredDrawingLinkComesFirst) {
  const TShapeOptionListPtr options = TShapeOptionList_Create();
  const TDrawingHyperlink fallback = TDrawingHyperlink::Create(u"default", u"", u"", u"", false, true, false);
  // With nothing stored, the caller's default comes back unchanged.
  EXPECT_TRUE(options->AsHyperLink(kPihlShape, fallback) == fallback);

  const TDrawingHyperlink link =
      TDrawingHyperlink::Create(u"#Sheet2!A1", u"", u"tip", u"", true, false, false);
  options->SetValue(kPihlShape, link);
  EXPECT_TRUE(options->AsHyperLink(kPihlShape, fallback) == link);
  EXPECT_TRUE(options->Keys().empty());  // not an entry
  EXPECT_TRUE(options->Clone()->AsHyperLink(kPihlShape, fallback) == link);
  // Only an option of the hyperlink kind accepts a link; the description is a text option.
  EXPECT_THROW(options->SetValue(kDescription, link), ETabulonException);

  // A null stored link does not hide the default.
  options->SetDrawingHyperLink(TDrawingHyperlink::Create(u"", u"", u"tip", u"", false, false, false));
  EXPECT_TRUE(options->AsHyperLink(kPihlShape, fallback) == fallback);
}

TEST_F(TShapeOptionHyperlinks, BinaryLinkObjectGoesThroughTheFactory) {
  const TShapeOptionListPtr options = TShapeOptionList_Create();
  const std::u16string address = u"https://example.org#part";
  std::vector<std::uint8_t> bytes;
  for (char16_t c : address) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  options->SetByteArray(kPihlShape, bytes, false);
  const TDrawingHyperlink link = options->AsHyperLink(kPihlShape, TDrawingHyperlink::Null());
  EXPECT_EQ(U8(link.Uri), "https://example.org#part");
  EXPECT_EQ(U8(link.Tooltip), "tip");
  // Eight zero bytes go in front of the stored ones, in the place where the factory expects a cell
  // range; the list itself stores only the link.
  ASSERT_EQ(TFakeLinkFactory::received.size(), bytes.size() + 8);
  EXPECT_EQ(
      std::vector<std::uint8_t>(TFakeLinkFactory::received.begin(), TFakeLinkFactory::received.begin() + 8),
      std::vector<std::uint8_t>(8, 0));

  // The single value takes the same route as the list and needs no default.
  EXPECT_EQ(U8(options->Item(kPihlShape).AsHyperlink().Uri), "https://example.org#part");

  // A number entry is no link: the default, and the value itself refuses.
  options->SetLong(0x383, 5, 0);
  EXPECT_TRUE(options->AsHyperLink(0x383, TDrawingHyperlink::Null()).IsNull());
  EXPECT_THROW(options->Item(0x383).AsHyperlink(), ETabulonException);
}

}  // namespace
}  // namespace tabulon
