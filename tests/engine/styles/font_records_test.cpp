/*
 * Checks how font records are read and written, and how the font list hands out indexes. Bodies
 * built by FontBody go through the reading constructor, and the bytes written back are compared
 * with values spelt out by hand. FontListTest gives each test its own empty list, and Fill loads
 * it with fonts that differ only in size, so a returned size tells which position was used. Those
 * tests depend on call order, since AddFont answers from what earlier calls added, changed or
 * deleted. The last test creates platform fonts through a substitute graphics factory.
 */
#include "engine/styles/font_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/graphics/test_graphics_factory.h"
#include "tests/engine/styles/palette_workbook.h"

namespace tabulon {
namespace {

using testing::TPaletteWorkbook;

TTbnFont Named(const char16_t* name, std::int32_t size20 = 200) {
  TTbnFont f = TTbnFont::Create();
  f.Name = name;
  f.Size20 = size20;
  return f;
}

// A BIFF8 body: height 240, the given flags, weight and escapement, colour index 10, "Ab".
std::vector<std::uint8_t> FontBody(std::uint16_t flags, std::uint16_t weight, std::uint16_t escapement,
                                   std::uint8_t underline, std::uint8_t reserved = 0) {
  // Bytes 0 to 13 are the fixed part. Byte 14 is the name length in characters, and the 0 in byte
  // 15 says the name has one byte per character, which the reader must widen.
  return {0xF0,
          0x00,
          static_cast<std::uint8_t>(flags),
          static_cast<std::uint8_t>(flags >> 8),
          0x0A,
          0x00,
          static_cast<std::uint8_t>(weight),
          static_cast<std::uint8_t>(weight >> 8),
          static_cast<std::uint8_t>(escapement),
          0x00,
          underline,
          0x02,
          0xEE,
          reserved,
          0x02,
          0x00,
          'A',
          'b'};
}

TEST(TFontRecord, ArialWritesTwentySixBodyBytes) {
  TPaletteWorkbook wb;
  TFontRecord r(TTbnFont::Create());
  std::vector<std::uint8_t> body;
  r.SaveToBiff8(&wb, body);
  // The fixed 14 bytes hold height 200, no flags, colour 0x7FFF and weight 400 (0x0190). Length 5
  // and option byte 1 follow, then five 16-bit characters: 14 + 2 + 10 = 26.
  const std::vector<std::uint8_t> want = {0xC8, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x90, 0x01, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x01, 'A',  0,
                                          'r',  0,    'i',  0,    'a',  0,    'l',  0};
  EXPECT_EQ(body, want);
  EXPECT_EQ(r.TotalSizeNoHeaders(), 26);
  EXPECT_EQ(r.TotalSize(), 30);
  MemOle2 out;
  TSaveData save;
  save.ExcelFile = &wb;
  r.SaveToStream(out, save, 0);
  const std::vector<std::uint8_t> bytes = out.GetBytes();
  ASSERT_EQ(bytes.size(), 30u);
  EXPECT_EQ(bytes[0], 0x31);
  // The size field counts the body without the 4-byte header, so 26 here goes with 30 bytes in the
  // stream.
  EXPECT_EQ(bytes[2], 26);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end()), want);
}

TEST(TFontRecord, StylesMapOntoTheBody) {
  // The first four fields are fed to FontBody, style and readUnderline are what the reader must
  // make of them, and the written fields are what a save must give. Input and output differ
  // wherever the record normalises a value.
  struct Case {
    std::uint16_t flags, weight, escapement;
    std::uint8_t underline;
    std::uint16_t style;
    TTbnUnderline readUnderline;
    std::uint16_t writtenFlags, writtenWeight, writtenEscapement;
  };
  // Weight becomes a yes or no: 700 reads as bold, while 600 and 800 do not and are written back
  // as 400. A single underline sets flag bit 2 on writing (0x0000 becomes 0x0004), but the
  // accounting underlines 0x21 and 0x22 leave it clear. In the last row the high flag byte is
  // dropped, and the unknown underline 9 reads as none.
  const Case cases[] = {
      {0x0002, 700, 0, 0, Bold | Italic, TTbnUnderline::None, 0x0002, 700, 0},
      {0x0000, 600, 3, 0, 0, TTbnUnderline::None, 0x0000, 400, 0},  // 600 is not bold; 3 is no escapement
      {0x0000, 800, 1, 1, Superscript, TTbnUnderline::Single, 0x0004, 400, 1},
      {0x00F8, 400, 2, 0x22, StrikeOut | Outline | Shadow | Condense | Extend | Subscript,
       TTbnUnderline::DoubleAccounting, 0x00F8, 400, 2},
      {0x0001, 400, 0, 0x21, 0, TTbnUnderline::SingleAccounting, 0x0001, 400, 0},  // bit 0 survives
      {0x0004, 400, 0, 0, 0, TTbnUnderline::None, 0x0000, 400, 0},  // bit 2 comes from the underline
      {0xFF00, 400, 0, 9, 0, TTbnUnderline::None, 0x0000, 400, 0},
  };
  TPaletteWorkbook wb;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const std::vector<std::uint8_t> in = FontBody(c.flags, c.weight, c.escapement, c.underline, 0x5A);
    TFontRecord r(kFontRecordId, in, nullptr);
    EXPECT_EQ(r.Style, c.style);
    EXPECT_EQ(r.Underline, c.readUnderline);
    EXPECT_EQ(r.Name, u"Ab");
    EXPECT_EQ(r.Size20, 240);
    // Colour index 10 in the file is palette entry 3 counted from 1, because the palette starts at
    // file index 8.
    EXPECT_EQ(r.Color, TExcelColor::FromIndex(3));
    EXPECT_EQ(r.Family, 2);
    EXPECT_EQ(r.CharSet, 0xEE);
    std::vector<std::uint8_t> out;
    r.SaveToBiff8(&wb, out);
    EXPECT_EQ(out[2] | (out[3] << 8), c.writtenFlags);
    EXPECT_EQ(out[6] | (out[7] << 8), c.writtenWeight);
    EXPECT_EQ(out[8], c.writtenEscapement);
    EXPECT_EQ(out[4], 0x0A);
    EXPECT_EQ(out[13], 0x5A);  // the reserved byte is written back
  }
  // With both escapement styles set the file has room for just one value, and subscript (2) wins.
  TTbnFont both = Named(u"X");
  both.Style = Superscript | Subscript;
  std::vector<std::uint8_t> out;
  TFontRecord(both).SaveToBiff8(&wb, out);
  EXPECT_EQ(out[8], 2);
}

TEST(TFontRecord, EightBitNamesAndLongNames) {
  std::vector<std::uint8_t> body = FontBody(0, 400, 0, 0);
  TFontRecord r(kFontRecordId, body, nullptr);
  EXPECT_EQ(r.Name, u"Ab");
  TPaletteWorkbook wb;
  std::vector<std::uint8_t> out;
  TFontRecord(Named(u"")).SaveToBiff8(&wb, out);
  // An empty name still writes its length and option bytes, so the body is 14 + 2 = 16 bytes.
  EXPECT_EQ(out.size(), 16u);
  // The length field is a single byte, so 255 characters is the most it can express and 256 must
  // be refused rather than wrapped to 0.
  TFontRecord tooLong(Named(std::u16string(256, u'x').c_str()));
  try {
    tooLong.SaveToBiff8(&wb, out);
    // Reached only if the save did not throw. Without it a missing exception would let the test
    // pass.
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 15);
    EXPECT_EQ(rtl::Utf16ToUtf8(e.Message()), "Invalid String. Probably too long.");
  }
}

TEST(TFontRecord, EqualityHashAndCopies) {
  TFontRecord a(Named(u"Arial")), b(Named(u"Arial")), c(Named(u"arial"));
  // The reserved members differ between a and b, yet the records must stay equal and hash alike,
  // or the list would store the same font twice. Name comparison is case-sensitive, so "arial" is
  // another font.
  b.Reserved1 = true;
  b.Reserved = 7;
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  EXPECT_FALSE(a.Equals(&c));
  TRefCountObject other;
  EXPECT_FALSE(a.Equals(&other));
  a.Reusable = false;
  a.CopiedIndex = 9;
  const auto copy = a.DoCopyTo(nullptr);
  const auto* f = dynamic_cast<const TFontRecord*>(copy.get());
  ASSERT_NE(f, nullptr);
  // A copy takes the font but not the list bookkeeping: Reusable goes back to true and CopiedIndex
  // to -1, whatever the source held.
  EXPECT_TRUE(f->Reusable);
  EXPECT_EQ(f->CopiedIndex, -1);
  EXPECT_TRUE(f->SameFont(a));
  TFontRecordEqualityComparer cmp;
  EXPECT_TRUE(cmp.Equals(nullptr, nullptr));
  EXPECT_FALSE(cmp.Equals(nullptr, &a));
}

TEST(TFontRecord, PocketExcelForm) {
  TPaletteWorkbook wb;
  TTbnFont font = Named(u"Ab");
  font.Color = TExcelColor::FromIndex(3);
  const std::vector<std::uint8_t> pxl = TFontRecord(font).GetPxlBytes(&wb);
  // One id byte, the 14 fixed bytes, a one-byte length and two 16-bit characters make 20. There is
  // no option byte, so the length sits at 15 and the text starts at 16.
  ASSERT_EQ(pxl.size(), 1u + 14 + 1 + 4);
  EXPECT_EQ(pxl[0], 0x31);
  EXPECT_EQ(pxl[1 + 4], 2);  // the 0-based palette index
  EXPECT_EQ(pxl[15], 2);
  EXPECT_EQ(pxl[16], 'A');
  // Offset 5 is the colour again; a font left at its default colour gives 0xFF there instead of a
  // palette index.
  EXPECT_EQ(TFontRecord(Named(u"Ab")).GetPxlBytes(&wb)[5], 0xFF);
}

class FontListTest : public ::testing::Test {
 protected:
  // n different fonts: sizes 200, 220, ... at list positions 0..n-1.
  void Fill(int n) {
    for (int i = 0; i < n; ++i) list.Add(std::make_unique<TFontRecord>(Named(u"F", 200 + 20 * i)));
  }
  TFontRecordList list;
};

TEST_F(FontListTest, IndexFourIsSkipped) {
  Fill(6);
  struct Case {
    std::int32_t index;
    std::int32_t size20;
  };
  // File indexes have no 4, so indexes above it lie one past their list position: index 5 reads
  // position 4, size 200 + 4 * 20 = 280. Index 4 itself, a negative index and one past the end (7
  // means position 6 of 6 fonts) fall back to the first font.
  const Case cases[] = {{0, 200}, {3, 260}, {4, 200}, {5, 280}, {6, 300}, {7, 200}, {-1, 200}};
  for (const Case& c : cases) EXPECT_EQ(list.GetFont(c.index).Size20, c.size20) << c.index;
  EXPECT_EQ(list.GetFontRecord(6), list.Get_Item(5));
}

TEST_F(FontListTest, AddFontOnFourFontsAnswersFive) {
  Fill(4);
  // The new font lands at position 4, whose file index is 5. Asking again must find it instead of
  // adding a second one.
  EXPECT_EQ(list.AddFont(Named(u"New")), 5);
  EXPECT_EQ(list.AddFont(Named(u"New")), 5);
  EXPECT_EQ(list.Get_Count(), 5);
  EXPECT_EQ(list.AddFont(Named(u"F", 220)), 1);
  EXPECT_EQ(list.AddFont(Named(u"Newer")), 6);
}

TEST_F(FontListTest, EqualFontsMapToTheLowestIndex) {
  list.Add(std::make_unique<TFontRecord>(Named(u"A")));
  list.Add(std::make_unique<TFontRecord>(Named(u"B")));
  list.Add(std::make_unique<TFontRecord>(Named(u"C")));
  list.Add(std::make_unique<TFontRecord>(Named(u"B")));
  EXPECT_EQ(list.AddFont(Named(u"B")), 1);
  // Deleting the later copy keeps the entry; deleting the one it points at drops the cache.
  list.Delete(3);
  EXPECT_EQ(list.AddFont(Named(u"B")), 1);
  list.Delete(1);
  // After both deletions the list is A, C. No B is left, so it is added at position 2, and a stale
  // cache entry would have answered 1.
  EXPECT_EQ(list.AddFont(Named(u"B")), 2);
  EXPECT_EQ(list.Get_Count(), 3);
}

TEST_F(FontListTest, NotReusableFontsAreNeverHandedOut) {
  Fill(2);
  EXPECT_EQ(list.AddNotReusableFont(std::make_unique<TFontRecord>(Named(u"Chart"), false)), 2);
  // The chart font at index 2 is equal in value but not reusable, so AddFont passes over it and
  // stores a second record.
  EXPECT_EQ(list.AddFont(Named(u"Chart")), 3);
  EXPECT_EQ(list.Get_Count(), 4);
}

TEST_F(FontListTest, SetFontAndEmptyList) {
  // An empty list has no first font to fall back to, so the default font is returned.
  EXPECT_EQ(list.GetFont(3), TTbnFont::Create());
  Fill(6);
  // Index 4 does not exist and index 9 is past the end. Both calls must change nothing, and in
  // particular must not overwrite the first font, although GetFont falls back to it.
  list.SetFont(4, Named(u"Nope"));
  list.SetFont(9, Named(u"Nope"));
  for (int p = 0; p < 6; ++p) EXPECT_EQ(list.Get_Item(p)->Name, u"F");
  EXPECT_EQ(list.AddFont(Named(u"F", 300)), 6);
  list.SetFont(6, Named(u"G"));
  EXPECT_EQ(list.Get_Item(5)->Name, u"G");
  // The cache follows the change.
  EXPECT_EQ(list.AddFont(Named(u"G")), 6);
  // The old value was replaced by G, so it must no longer be found; it is added at position 6,
  // which is index 7.
  EXPECT_EQ(list.AddFont(Named(u"F", 300)), 7);
}

TEST_F(FontListTest, SchemeChangeInvalidatesTheCache) {
  Fill(2);
  EXPECT_EQ(list.AddFont(Named(u"F", 200)), 0);
  // SetScheme is given the list because the scheme is part of what AddFont compares: after the
  // change the plain font no longer matches record 0, and the one with the minor scheme does.
  list.Get_Item(0)->SetScheme(list, TFontScheme::Minor);
  EXPECT_EQ(list.AddFont(Named(u"F", 200)), 2);
  TTbnFont minor = Named(u"F", 200);
  minor.Scheme = TFontScheme::Minor;
  EXPECT_EQ(list.AddFont(minor), 0);
}

TEST_F(FontListTest, MergeFromPocketExcelMovesRecords) {
  Fill(2);
  TFontRecordList source;
  source.Add(std::make_unique<TFontRecord>(Named(u"P0")));
  source.Add(std::make_unique<TFontRecord>(Named(u"P1")));
  // The first source record replaces position 0, and the later ones are appended: F, F merged with
  // P0, P1 gives P0, F, P1. Ownership moves with the records, which leaves null in the source.
  list.MergeFromPxlFont(source);
  ASSERT_EQ(list.Get_Count(), 3);
  EXPECT_EQ(list.Get_Item(0)->Name, u"P0");
  EXPECT_EQ(list.Get_Item(1)->Name, u"F");
  EXPECT_EQ(list.Get_Item(2)->Name, u"P1");
  EXPECT_EQ(source.Get_Item(0), nullptr);
}

TEST(TExcelFont, FallsBackToASimilarFontAndConvertsStyles) {
  testing::TTestFactoryCounters counters;
  // The scope holds a pointer to counters, so counters is declared first and is destroyed after
  // it.
  testing::TTestFactoryScope scope(&counters);
  auto ok = TExcelFont::CreateFont(u"Arial", kUIFontBold, 10);
  EXPECT_EQ(ok->Get_Name(), u"Arial");
  // The line height is 1.2 times the size, turned from points into pixels: 10 * 1.2 * 96 / 72 =
  // 16.
  EXPECT_EQ(ok->GetHeight(96), 10 * 1.2 * 96 / 72);
  auto similar = TExcelFont::CreateFont(u"Broken", 0, 10);
  EXPECT_EQ(similar->Get_Name(), u"Similar Broken");
  EXPECT_EQ(counters.similarFonts, 1);
  TTbnFont f = TTbnFont::Create();
  f.Style = Bold | Italic | StrikeOut | Subscript;
  // Strike-out and subscript are dropped, as only bold and italic come through the conversion.
  EXPECT_EQ(TExcelFont::ConvertFontStyle(f), kUIFontBold | kUIFontItalic);
}

}  // namespace
}  // namespace tabulon
