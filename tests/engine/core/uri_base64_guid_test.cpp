/*
 * Checks path and escape handling for URIs, Base64 text in MIME lines, GUID text forms and the
 * lookup of embedded resources. Most cases compare a whole result with a literal. The resource
 * test reads through the returned stream, then looks at the stored entry to see that a compressed
 * resource comes out unpacked.
 */
#include "engine/core/uri_base64_guid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/embedded_resources.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace tabulon {
namespace {

// Takes the characters as raw bytes, without a terminating zero.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(TUri, UnescapeAndRelativePaths) {
  EXPECT_EQ(TUri::UnescapeDataString(u"a%20b"), u"a b");
  EXPECT_EQ(TUri::UnescapeDataString(u"plain/text"), u"plain/text");
  // One code unit per escape: a UTF-8 sequence is not combined.
  EXPECT_EQ(TUri::UnescapeDataString(u"%C3%a9"), std::u16string(u"\u00C3\u00A9"));
  // Two hex digits must follow each percent sign; wrong or missing ones raise.
  EXPECT_THROW(TUri::UnescapeDataString(u"a%zzb"), rtl::EConvertError);
  EXPECT_THROW(TUri::UnescapeDataString(u"a%2"), rtl::EConvertError);

  struct Case {
    const char16_t *base, *target, *want;
  } cases[] = {
      {u"/xl/worksheets/sheet1.xml", u"/xl/media/image1.png", u"../media/image1.png"},
      {u"/xl/workbook.xml", u"/xl/styles.xml", u"styles.xml"},
      {u"/xl/workbook.xml", u"/docProps/app.xml", u"../docProps/app.xml"},
      {u"a.xml", u"/b.xml", u"b.xml"},
      {u"", u"x/y.xml", u"x/y.xml"},
  };
  // The path starts from the folder of base. From /xl/worksheets/sheet1.xml to
  // /xl/media/image1.png they share /xl, so one step up and then media/image1.png. A base without
  // a folder counts as the root, and an empty base returns the target unchanged.
  for (const Case& c : cases) EXPECT_EQ(TUri::MakeRelativeUri(c.base, c.target), c.want);

  const TUri u = TUri::Create(u"../media/a.png", 2);
  EXPECT_EQ(u.ToString(), u"../media/a.png");
  EXPECT_EQ(u.Kind, 2);
  EXPECT_TRUE(TUri::Empty().Text.empty());
  EXPECT_EQ(TUri::Empty().Kind, 0);
}

TEST(Base64, MimeLinesOf76Characters) {
  EXPECT_EQ(Convert::ToBase64String(Bytes("abc")), u"YWJj");
  EXPECT_EQ(Convert::ToBase64String(Bytes("ab")), u"YWI=");
  EXPECT_EQ(Convert::ToBase64String(Bytes("a")), u"YQ==");
  EXPECT_EQ(Convert::ToBase64String({}), u"");
  // 48 bytes make 64 characters, one for each letter of the Base64 alphabet, and stay below the
  // line length.
  const std::vector<std::uint8_t> all = {
      0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8b, 0x30, 0xd3, 0x8f, 0x41, 0x14, 0x93, 0x51,
      0x55, 0x97, 0x61, 0x96, 0x9b, 0x71, 0xd7, 0x9f, 0x82, 0x18, 0xa3, 0x92, 0x59, 0xa7, 0xa2, 0x9a,
      0xab, 0xb2, 0xdb, 0xaf, 0xc3, 0x1c, 0xb3, 0xd3, 0x5d, 0xb7, 0xe3, 0x9e, 0xbb, 0xf3, 0xdf, 0xbf};
  EXPECT_EQ(Convert::ToBase64String(all),
            u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

  // 57 bytes fill one line exactly, as 57 / 3 * 4 = 76.
  const std::vector<std::uint8_t> b57(57, 0xFF);
  const std::u16string line(76, u'/');
  // A full line gets its line end even when nothing follows; a partial last line, as with 58
  // bytes, gets none.
  EXPECT_EQ(Convert::ToBase64String(b57), line + u"\r\n");
  std::vector<std::uint8_t> b58 = b57;
  b58.push_back(0xFF);
  EXPECT_EQ(Convert::ToBase64String(b58), line + u"\r\n" + u"/w==");
  const std::vector<std::uint8_t> b114(114, 0xFF);
  EXPECT_EQ(Convert::ToBase64String(b114), line + u"\r\n" + line + u"\r\n");

  TStringWriter writer;
  writer.Write(u"<");
  // Appends behind what the writer already holds.
  TMimeWriter_WriteBase64(Bytes("abc"), writer);
  EXPECT_EQ(writer.ToString(), u"<YWJj");
}

TEST(Guid, TextFormsAndEquality) {
  const TGuid g{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
  // The first three fields print as whole numbers; the eight bytes of D4 follow in order, split
  // two and six by a hyphen.
  EXPECT_EQ(GuidToStringD(g), u"6b29fc40-ca47-1067-b31d-00dd010662da");
  EXPECT_EQ(GuidToStringD(g).size(), 36u);
  EXPECT_EQ(GuidToStringB(g), u"{6b29fc40-ca47-1067-b31d-00dd010662da}");
  EXPECT_EQ(GuidToStringB(g).size(), 38u);
  EXPECT_EQ(GuidToStringD(TGuid{}), u"00000000-0000-0000-0000-000000000000");
  TGuid h = g;
  EXPECT_TRUE(SameGuid(g, h));
  // Changes only the last byte, so the comparison must run to the end.
  h.D4[7] = 0;
  EXPECT_FALSE(SameGuid(g, h));
}

// Expects a stream at its start that delivers its whole size in a single Read.
std::string ReadAll(rtl::TStream& s) {
  std::string out(static_cast<std::size_t>(s.Size()), '\0');
  EXPECT_EQ(s.Read(out.data(), static_cast<std::int32_t>(out.size())), static_cast<std::int32_t>(out.size()));
  return out;
}

// The test program embeds two files of tests/fixtures/core through the build step.
TEST(EmbeddedResources, FoundByNameWithDotsAsUnderscores) {
  auto plain = GetResourceStream(u"TestSample.txt");
  EXPECT_EQ(ReadAll(*plain), "Embedded sample.\nSecond line.\n");
  auto same = GetResourceStream(u"TestSample_txt");
  EXPECT_EQ(same->Size(), plain->Size());

  auto packed = GetResourceStream(u"TestShapes.xml");
  // Reading gives the unpacked text, although the entry is stored compressed.
  const std::string xml = ReadAll(*packed);
  EXPECT_EQ(xml.substr(0, 21), "<?xml version=\"1.0\"?>");
  EXPECT_NE(xml.find("<shape id=\"199\" name=\"shape199\"/>"), std::string::npos);
  const TEmbeddedResource* r = FindEmbeddedResource(u"TestShapes_xml");
  // Must stop the test on null, because the next lines use the pointer.
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->Compressed);
  EXPECT_LT(r->Size, r->RawSize);
  // RawSize is the length after unpacking, Size the smaller stored length.
  EXPECT_EQ(r->RawSize, xml.size());

  // Resource streams are read-only.
  EXPECT_THROW(plain->Write("x", 1), rtl::EWriteError);
  // ReadAll left the position at the end; 9 is just behind the first word and its space.
  plain->SetPosition(9);
  char word[6] = {};
  EXPECT_EQ(plain->Read(word, 6), 6);
  EXPECT_EQ(std::string(word, 6), "sample");

  try {
    GetResourceStream(u"NoSuch.bin");
    FAIL();
  } catch (const EResNotFound& e) {
    // The message shows the name after its dot became an underscore.
    EXPECT_EQ(e.Message(), u"Resource NoSuch_bin not found");
  }
  // Lookup is case-sensitive.
  EXPECT_THROW(GetResourceStream(u"testsample.txt"), EResNotFound);
}

}  // namespace
}  // namespace tabulon
