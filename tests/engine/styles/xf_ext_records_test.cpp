/*
 * Checks the extension records that carry what the 20-byte body of an XF cannot hold: RGB and
 * theme colours with tints, large indents and font schemes. On the way out, a set of style globals
 * is filled, its XFs are saved to a memory stream and the stream is cut back into records. On the
 * way in, extension bodies are read property by property or applied to XFs already in the lists.
 * Properties start at byte 20 of the body, and each begins with a type word and a length word that
 * counts those four bytes too. Applying an extension changes a listed XF, so the list's lookup by
 * value has to follow.
 */
#include "engine/styles/xf_ext_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/bit_ops.h"
#include "engine/core/tabulon_exception.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/styles/style_globals_fixture.h"

namespace tabulon {
namespace {

using testing::TTestStyleGlobals;
using Bytes = std::vector<std::uint8_t>;

struct TXFExtRec {
  std::int32_t Id;
  Bytes Body;
};

// Walks the stream by the size word of each header and stops when fewer than four bytes are left.
// The bodies are expected to be complete.
std::vector<TXFExtRec> XFExtRecords(const Bytes& stream) {
  std::vector<TXFExtRec> out;
  for (std::size_t p = 0; p + 4 <= stream.size();) {
    const std::int32_t id = BitOps::GetWord(stream, static_cast<std::int32_t>(p));
    const std::int32_t size = BitOps::GetWord(stream, static_cast<std::int32_t>(p + 2));
    out.push_back({id, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(p + 4),
                             stream.begin() + static_cast<std::ptrdiff_t>(p + 4 + size))});
    p += 4 + static_cast<std::size_t>(size);
  }
  return out;
}

// Compares the computed size with the bytes really written as well, so each test that saves
// through here also checks SizeWithXFExt.
std::vector<TXFExtRec> SavedXFExtList(TTestStyleGlobals& g) {
  MemOle2 out;
  TSaveData save = g.SaveData();
  g.StyleXFs.SaveAllToStream(out, save, g.CellXFs, g);
  EXPECT_EQ(g.StyleXFs.SizeWithXFExt(g, g.CellXFs), static_cast<std::int64_t>(out.GetBytes().size()));
  return XFExtRecords(out.GetBytes());
}

// Bit 25 of the four-byte value at offset 14 says that the XF has an extension record.
bool Bit25(const Bytes& body) { return (BitOps::GetCardinal(body, 14) & (1 << 25)) != 0; }

TEST(TXFCRCRecord, TableAndChecksum) {
  const auto& t = TXFCRCRecord::CrcCache();
  EXPECT_EQ(t[0], 0u);
  EXPECT_EQ(t[1], 0xAFu);
  std::uint32_t crc = 0;
  // Empty input leaves the checksum alone. From 0, the single byte 1 picks table entry 1 and gives
  // 0xAF.
  TXFCRCRecord::UpdateCRC({}, crc);
  EXPECT_EQ(crc, 0u);
  const Bytes one = {1};
  TXFCRCRecord::UpdateCRC(one, crc);
  EXPECT_EQ(crc, 0xAFu);
  // The XF count is the word at offset 14, here 0x12 or 18, and the checksum is the four bytes at
  // 16, low byte first: 78 56 34 12 reads as 0x12345678.
  const Bytes body = {0x7C, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x00, 0x78, 0x56, 0x34, 0x12};
  const TXFCRCRecord r(body);
  EXPECT_EQ(r.XFCount, 0x12);
  EXPECT_EQ(r.Crc, 0x12345678u);
  // The record can be read but neither sized nor copied as a record; both calls throw.
  EXPECT_THROW(r.TotalSize(), ETabulonCoreException);
  EXPECT_THROW(r.DoCopyTo(nullptr), ETabulonCoreException);
}

TEST(TXFExtRecords, PaletteOnlyWorkbooksWriteNone) {
  TTestStyleGlobals g;
  g.MakeStandard();
  for (const TXFExtRec& r : SavedXFExtList(g)) EXPECT_EQ(r.Id, kXFRecordId);
}

TEST(TXFExtRecords, AnRgbFillWritesChecksumAndOneExtension) {
  TTestStyleGlobals g;
  g.MakeStandard();
  TTbnFormat f = TTestStyleGlobals::Plain();
  f.FillPattern.Pattern = TTbnPatternStyle::Solid;
  f.FillPattern.FgColor = TExcelColor::FromArgb(0x11, 0x22, 0x33, 0);
  g.CellXFs.Add(TXFRecord::Create(f, g, false, false));
  const std::vector<TXFExtRec> recs = SavedXFExtList(g);
  // One style XF, 14 default outlines and two cell XFs come first, then the checksum and one
  // extension: 19 records.
  ASSERT_EQ(recs.size(), 1u + 14 + 2 + 2);
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    EXPECT_EQ(recs[i].Id, kXFRecordId);
    EXPECT_EQ(Bit25(recs[i].Body), i == 16) << i;
    // The checksum runs over the bodies in file order, without their headers and with bit 25
    // already set in the last one. Setting the bit after the sum would make the two disagree.
    TXFCRCRecord::UpdateCRC(recs[i].Body, crc);
  }
  ASSERT_EQ(recs[17].Id, kXFCRCRecordId);
  const TXFCRCRecord check(recs[17].Body);
  EXPECT_EQ(check.XFCount, 17);
  EXPECT_EQ(check.Crc, crc);
  ASSERT_EQ(recs[18].Id, kXFExtRecordId);
  const Bytes& ext = recs[18].Body;
  ASSERT_EQ(ext.size(), 40u);
  EXPECT_EQ(BitOps::GetWord(ext, 0), kXFExtRecordId);
  EXPECT_EQ(BitOps::GetWord(ext, 14), 16);  // cell XF 1 after 1 + 14 + 1 style and default numbers
  EXPECT_EQ(BitOps::GetWord(ext, 18), 1);
  // Type 4, length 20, colour kind 2 for RGB, tint 0, then red, green, blue and 0xFF, with eight
  // zeros at the end. With the 20 bytes before it, this makes the body 40 long.
  const Bytes prop = {4, 0, 20, 0, 2, 0, 0, 0, 0x11, 0x22, 0x33, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(ext.begin() + 20, ext.end()), prop);

  // This writer version leaves out the checksum and the extension together with bit 25, so no XF
  // points to an extension that is not there.
  g.WriterVersion = 1;
  const std::vector<TXFExtRec> plain = SavedXFExtList(g);
  ASSERT_EQ(plain.size(), 17u);
  for (const TXFExtRec& r : plain) EXPECT_FALSE(Bit25(r.Body));
}

TEST(TXFExtRecords, PropertiesInOrderWithTintsAndIndents) {
  TTbnFillPattern fill = TTbnFillPattern::Create();
  fill.Pattern = TTbnPatternStyle::Solid;
  fill.FgColor = TExcelColor::FromArgb(0xFF, 0x00, 0x00, 0.5);
  TTbnBorders borders = TTbnBorders::Create();
  borders.Bottom =
      TTbnOneBorder::Create(TTbnBorderStyle::Thin, TExcelColor::FromTheme(TThemeColor::Accent2, -1));
  std::int32_t count = 0;
  // Three properties are counted: the fill colour and the bottom border with 20 bytes each and the
  // indent with 6. With the 20 bytes in front they make 66. The automatic font colour and the
  // missing scheme add nothing.
  const std::int32_t length = TXFRecord::XFExtLen(fill, borders, TExcelColor::Automatic(), count, true, true,
                                                  true, TTbnApplyBorders::Create(true),
                                                  TCondFmtApplyFill::Create(true), 20, TFontScheme::None);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(length, 66);
  MemOle2 out;
  TXFRecord::SaveXFExt(21, out, fill, true, true, true, TTbnApplyBorders::Create(true),
                       TCondFmtApplyFill::Create(true), true, 20, TFontScheme::None, TExcelColor::Automatic(),
                       borders);
  const std::vector<TXFExtRec> recs = XFExtRecords(out.GetBytes());
  ASSERT_EQ(recs.size(), 1u);
  const TXFExtRecord ext(kXFExtRecordId, recs[0].Body);
  EXPECT_EQ(ext.Get_XF(), 21);
  ASSERT_EQ(ext.Get_Count(), 3);
  // GetProp moves pos past the property it returns: 20, 40, 60 and at last 66, the end of the
  // body.
  std::int32_t pos = 20;
  const TXFExtProp fg = ext.GetProp(pos);
  EXPECT_EQ(fg.ExtType, TXFExtType::FillForeground);
  EXPECT_EQ(BitOps::GetWord(fg.Data, 2), 16384);  // 0.5 x 32767 rounded to even
  const TXFExtProp bottom = ext.GetProp(pos);
  EXPECT_EQ(bottom.ExtType, TXFExtType::BorderBottom);
  // A tint of -1 becomes -32767, not -32768. GetWord gives an unsigned value, so the cast brings
  // the sign back.
  EXPECT_EQ(static_cast<std::int16_t>(BitOps::GetWord(bottom.Data, 2)), -32767);
  // Colour kind 3 means a theme colour, and the value at offset 4 is then the theme index instead
  // of RGB bytes.
  EXPECT_EQ(BitOps::GetWord(bottom.Data, 0), 3);
  EXPECT_EQ(BitOps::GetWord(bottom.Data, 4), static_cast<std::int32_t>(TThemeColor::Accent2));
  const TXFExtProp indent = ext.GetProp(pos);
  EXPECT_EQ(indent.ExtType, TXFExtType::Indent);
  EXPECT_EQ(BitOps::GetWord(indent.Data, 0), 20);
  EXPECT_EQ(pos, 66);

  MemOle2 big;
  // An indent of 255 is cut to 250 before it is written.
  TXFRecord::WriteSpecialIdent(big, 255);
  EXPECT_EQ(big.GetBytes(), (Bytes{15, 0, 6, 0, 250, 0}));
  MemOle2 none;
  // An indent of 15 still fits the four bits in the XF body, so no property is needed; 16 is the
  // first that does not fit.
  TXFRecord::WriteSpecialIdent(none, 15);
  TXFRecord::WriteSpecialFont(none, TFontScheme::None);
  EXPECT_TRUE(none.GetBytes().empty());
}

TEST(TXFExtRecords, ShortPropertiesAreRefused) {
  // The length counts the property's own four-byte head, so 0 and 3 cannot be valid. Accepting 0
  // would also leave pos where it was, and a loop over the properties would not advance.
  for (std::uint8_t cb : {0, 3}) {
    Bytes body(26, 0);
    body[18] = 1;
    body[20] = 4;
    body[22] = cb;
    const TXFExtRecord ext(kXFExtRecordId, body);
    std::int32_t pos = 20;
    EXPECT_THROW(ext.GetProp(pos), rtl::ERangeError) << int{cb};
  }
  Bytes longer(26, 0);
  longer[20] = 4;
  // From position 20 this claims bytes up to 40, while the body ends at 26.
  longer[22] = 20;  // runs past the body
  std::int32_t pos = 20;
  EXPECT_THROW(TXFExtRecord(kXFExtRecordId, longer).GetProp(pos), rtl::ERangeError);
}

TEST(TXFExtRecords, AnExtensionRefinesAPaletteColourThatSavesAsBefore) {
  TTestStyleGlobals g;
  g.MakeStandard();
  TTbnFormat f = TTestStyleGlobals::Plain();
  f.FillPattern.Pattern = TTbnPatternStyle::Solid;
  f.FillPattern.FgColor = TExcelColor::FromIndex(10);
  f.Indent = 3;
  g.CellXFs.Add(TXFRecord::Create(f, g, false, false));

  TTbnFillPattern rgb = f.FillPattern;
  rgb.FgColor = TExcelColor::FromArgb(0x10, 0x20, 0x30, 0);
  MemOle2 out;
  // 16 is the number this XF gets in the file. AddExt below is given the list position, 1, and
  // does not depend on it.
  TXFRecord::SaveXFExt(16, out, rgb, true, true, true, TTbnApplyBorders::Create(true),
                       TCondFmtApplyFill::Create(true), true, 0, TFontScheme::Major,
                       TExcelColor::FromArgb(1, 2, 3, 0), TTbnBorders::Create());
  const std::vector<TXFExtRec> recs = XFExtRecords(out.GetBytes());
  ASSERT_EQ(recs.size(), 1u);
  Bytes body = recs[0].Body;
  // An indent property as well, and one of a type nobody knows.
  body[18] = static_cast<std::uint8_t>(body[18] + 2);
  // The first six bytes are an indent of 22. The other five have type 99 and length 5, and that
  // length is what lets a reader step over them.
  for (std::uint8_t b : {15, 0, 6, 0, 22, 0, 99, 0, 5, 0, 7}) body.push_back(b);
  const TXFExtRecord ext(kXFExtRecordId, body);
  g.CellXFs.AddExt(ext, 1, g);

  const TXFRecord& xf = *g.CellXFs.Get_Item(1);
  // The fill is looked up through the XF's index after the extension was applied, because a
  // changed fill may sit at another position.
  EXPECT_EQ(g.Patterns.Item(xf.FillIndex).FgColor, rgb.FgColor);
  // The extension's indent replaces the 3 that came from the XF itself.
  EXPECT_EQ(xf.Alignment.Indent, 22);
  const TFontRecord& font = *g.Fonts.Get_Item(xf.GetActualFontIndex(g.Fonts));
  EXPECT_EQ(font.Color, TExcelColor::FromArgb(1, 2, 3, 0));
  EXPECT_EQ(font.Scheme, TFontScheme::Major);
  // The cache keeps it findable by value.
  std::int32_t p = -1;
  // The XF was changed while it was in the list, and its hash code with it. FindFormat works only
  // if the list entered it again under the new value.
  EXPECT_TRUE(g.CellXFs.FindFormat(&xf, p));
  EXPECT_EQ(p, 1);

  // Saved with the palette unchanged: the file's index in the body, the RGB colour in XFEXT.
  TSaveData save = g.SaveData();
  const std::vector<std::int32_t> map = {0};
  const Bytes xfBody = xf.SaveToBiff8(save, g, &map);
  // Palette entries are written with 7 added, so entry 10 appears as 17 in the low seven bits.
  EXPECT_EQ(BitOps::GetWord(xfBody, 18) & 0x7F, 10 + 7);
  EXPECT_TRUE(Bit25(xfBody));
}

TEST(TXFExtRecords, ExtensionsApplyThroughTheFileMap) {
  TTestStyleGlobals g;
  g.Fonts.AddFont(TTbnFont::Create());
  TBiff8XFMap map(g.StyleXFs, g.CellXFs);
  // Bytes 4 and 5 tell the two bodies apart: 0xFFF5 marks a style XF, while 0x0001 is a locked
  // cell XF with parent 0.
  const Bytes style = {0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
  const Bytes cell = {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
  map.Add(TXFRecord::CreateFromBiff8(kXFRecordId, style, g.Borders, g.Patterns, &map));
  map.Add(TXFRecord::CreateFromBiff8(kXFRecordId, cell, g.Borders, g.Patterns, &map));
  TXFExtRecordList list;
  // Extensions name XFs by file number. Number 1 is the cell XF, and 7 is past the two XFs in the
  // map and must be accepted without an error.
  for (std::uint16_t xf : {1, 7}) {
    Bytes body(20, 0);
    body[14] = static_cast<std::uint8_t>(xf);
    body[18] = 1;
    for (std::uint8_t b : {15, 0, 6, 0, 30, 0}) body.push_back(b);
    list.Add(std::make_unique<TXFExtRecord>(kXFExtRecordId, body));
  }
  map.AddExt(list, g);
  // File number 1 leads to position 0 of the cell list, and the style XF at number 0 keeps its
  // indent of 0.
  EXPECT_EQ(g.CellXFs.Get_Item(0)->Alignment.Indent, 30);
  EXPECT_EQ(g.StyleXFs.Get_Item(0)->Alignment.Indent, 0);
}

}  // namespace
}  // namespace tabulon
