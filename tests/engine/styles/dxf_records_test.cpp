// Differential formats: the DXF record's bytes both ways, overlays, value equality and hash, and
// the list that finds an equal format without scanning.
#include "engine/styles/dxf_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/bit_ops.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/styles/palette_workbook.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TPaletteWorkbook;

// The workbook may be null; colours are then written as zeros, while properties that need no
// palette are written as usual.
Bytes SaveDxf(const TDXFRecord& r, TExcelFile* workbook) {
  MemOle2 out;
  TSaveData save;
  save.ExcelFile = workbook;
  r.SaveToStream(out, save, 0);
  return out.GetBytes();
}

// The properties of a saved record: type and data, after checking the header and fixed fields.
struct TDxfProp {
  std::int32_t Type;
  // Holds the data alone, without the four bytes of type and length in front of it.
  Bytes Data;
};
// Reads a saved record back without using the class under test. The first four bytes are the
// record id and the length of the rest, the property count stands at 20 and the properties start
// at 22. The checks use EXPECT because the ASSERT macros return without a value and do not compile
// in a function that returns a vector.
std::vector<TDxfProp> DxfProps(const Bytes& rec) {
  std::vector<TDxfProp> out;
  EXPECT_EQ(BitOps::GetWord(rec, 0), kDXFRecordId);
  EXPECT_EQ(BitOps::GetWord(rec, 2) + 4, static_cast<std::int32_t>(rec.size()));
  EXPECT_EQ(BitOps::GetWord(rec, 4), kDXFRecordId);
  EXPECT_EQ(BitOps::GetWord(rec, 16), 3);
  const std::int32_t count = BitOps::GetWord(rec, 20);
  std::int32_t p = 22;
  for (std::int32_t i = 0; i < count; ++i) {
    // The length word counts its own four header bytes, so a length of 5 means one byte of data,
    // and the next property starts len bytes further on.
    const std::int32_t len = BitOps::GetWord(rec, p + 2);
    out.push_back({BitOps::GetWord(rec, p), Bytes(rec.begin() + p + 4, rec.begin() + p + len)});
    p += len;
  }
  // The properties must end exactly where the record ends; a wrong count or length shows up here.
  EXPECT_EQ(p, static_cast<std::int32_t>(rec.size()));
  return out;
}

// The constructor takes the body without the four-byte record header, so the header of a saved
// record is cut off first.
std::unique_ptr<TDXFRecord> Reload(const Bytes& rec) {
  return std::make_unique<TDXFRecord>(kDXFRecordId, std::span<const std::uint8_t>(rec).subspan(4));
}

std::unique_ptr<TDXFRecord> SolidFill(const TExcelColor& color) {
  auto r = std::make_unique<TDXFRecord>();
  TTbnFillPattern f = TTbnFillPattern::Create();
  f.Pattern = TTbnPatternStyle::Solid;
  f.FgColor = color;
  // The flags select pattern, foreground and background in that order. The background is left
  // unselected, and several tests below depend on that.
  r->SetFill(f, true, true, false);
  return r;
}

TEST(DXFRecord, EmptyRecordIs22Bytes) {
  TDXFRecord r;
  const Bytes b = SaveDxf(r, nullptr);
  ASSERT_EQ(b.size(), 22u);
  EXPECT_EQ(r.TotalSize(), 22);
  // The length word is 18, which is 22 less the four header bytes. The id is repeated at the start
  // of the body, 3 stands at offset 16, and the last word is the property count, zero.
  const Bytes expected = {0x8D, 0x08, 18, 0, 0x8D, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
  EXPECT_EQ(b, expected);
  EXPECT_TRUE(Reload(b)->Equals(&r));
}

TEST(DXFRecord, SolidRedFillWritesPatternAndForeground) {
  TPaletteWorkbook wb;
  auto r = SolidFill(TExcelColor::FromArgb(0xFF, 0, 0, 0));
  const Bytes b = SaveDxf(*r, &wb);
  // TotalSize is asked apart from saving and must match the number of bytes that SaveToStream
  // writes.
  EXPECT_EQ(r->TotalSize(), static_cast<std::int32_t>(b.size()));
  const std::vector<TDxfProp> p = DxfProps(b);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].Type, 0x00);
  EXPECT_EQ(p[0].Data, Bytes{1});
  EXPECT_EQ(p[1].Type, 0x01);
  // A colour takes eight bytes. The first is 1 | (2 << 1) = 5, a set low bit with the colour kind
  // above it; then come 0xFF, a zero word, red, green, blue and a closing 0xFF.
  EXPECT_EQ(p[1].Data, (Bytes{1 | (2 << 1), 0xFF, 0, 0, 0xFF, 0, 0, 0xFF}));
  auto back = Reload(b);
  EXPECT_EQ(back->FillPattern.Pattern, TTbnPatternStyle::Solid);
  EXPECT_TRUE(back->ApplyFill.Pattern && back->ApplyFill.FgColor && !back->ApplyFill.BgColor);
  EXPECT_EQ(back->FillPattern.FgColor, r->FillPattern.FgColor);
  EXPECT_TRUE(back->Equals(r.get()));
}

TEST(DXFRecord, ColourKindsAndWithoutWorkbookZeros) {
  TPaletteWorkbook wb;
  struct Case {
    TExcelColor Color;
    std::uint8_t Byte0, Byte1;
  };
  // Kind 1 is an indexed colour, 2 is RGB and 3 is a theme colour. The second byte depends on the
  // kind: index 3 is written as 10, Accent2 as 5, and RGB has 0xFF there.
  const Case cases[] = {
      {TExcelColor::FromIndex(3), 1 | (1 << 1), 10},
      {TExcelColor::FromTheme(TThemeColor::Accent2, -1), 1 | (3 << 1), 5},
      {TExcelColor::FromArgb(0x10, 0x20, 0x30, 0), 1 | (2 << 1), 0xFF},
  };
  for (const Case& c : cases) {
    auto r = std::make_unique<TDXFRecord>();
    r->EnsureFont();
    r->Font.Color = c.Color;
    r->ApplyFont.Color = true;
    const std::vector<TDxfProp> p = DxfProps(SaveDxf(*r, &wb));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].Type, 0x05);
    EXPECT_EQ(p[0].Data[0], c.Byte0);
    EXPECT_EQ(p[0].Data[1], c.Byte1);
    EXPECT_EQ(p[0].Data[7], 0xFF);
    EXPECT_EQ(Reload(SaveDxf(*r, &wb))->Font.Color, c.Color);
    // Without a workbook the property is still written at full length, but its eight data bytes
    // are zero.
    EXPECT_EQ(DxfProps(SaveDxf(*r, nullptr))[0].Data, Bytes(8, 0));
  }
}

TEST(DXFRecord, TintEncoding) {
  // The tint is scaled by 32767: 0.5 gives 16383.5, which is rounded to 16384. Values outside -1
  // to 1 are clamped first, so -1.5 gives -32767, stored as 0x8001, and the range is the same on
  // both sides of zero.
  EXPECT_EQ(TDXFRecord::EncodeTint(1.5), 0x7FFF);
  EXPECT_EQ(static_cast<std::uint16_t>(TDXFRecord::EncodeTint(-1.5)), 0x8001);
  EXPECT_EQ(TDXFRecord::EncodeTint(0.5), 16384);
  EXPECT_EQ(TDXFRecord::EncodeTint(-0.5), -16384);
  EXPECT_EQ(TDXFRecord::EncodeTint(1), 32767);
}

TEST(DXFRecord, BackgroundOnlyReadsSolid) {
  // Count 1, property 0x02 with an RGB colour.
  Bytes body(18, 0);
  body[0] = 0x8D;
  body[1] = 0x08;
  body[16] = 1;
  // The length 12 covers the four header bytes and the eight colour bytes.
  const Bytes prop = {0x02, 0, 12, 0, 1 | (2 << 1), 0xFF, 0, 0, 0, 0, 0xFF, 0xFF};
  body.insert(body.end(), prop.begin(), prop.end());
  const TDXFRecord r(kDXFRecordId, body);
  // With a background and no pattern property, the fill reads as Solid, yet the pattern is not
  // marked as selected. Code that asks for the pattern must look at the selection too.
  EXPECT_EQ(r.FillPattern.Pattern, TTbnPatternStyle::Solid);
  EXPECT_TRUE(!r.ApplyFill.Pattern && !r.ApplyFill.FgColor && r.ApplyFill.BgColor);
  EXPECT_EQ(r.FillPattern.BgColor, TExcelColor::FromArgb(0, 0, 0xFF, 0));
}

TEST(DXFRecord, PropertyPastTheEndRaises) {
  Bytes body(18, 0);
  body[16] = 1;
  const Bytes prop = {0x24, 0, 8, 0, 1, 2};  // size wants four bytes, two are there
  body.insert(body.end(), prop.begin(), prop.end());
  // The constructor does the parsing, so a property that runs past the body raises there and no
  // half-read record is left behind.
  EXPECT_THROW(TDXFRecord(kDXFRecordId, body), rtl::ERangeError);
}

TEST(DXFRecord, FontPropertiesRoundTrip) {
  TPaletteWorkbook wb;
  TDXFRecord r;
  r.EnsureFont();
  r.Font.Name = u"Calibri";
  r.Font.Size20 = 240;
  r.Font.Underline = TTbnUnderline::DoubleAccounting;
  r.Font.Style = TTbnFontStyles::Bold | TTbnFontStyles::Subscript | TTbnFontStyles::Shadow;
  r.Font.Scheme = TFontScheme::Minor;
  r.ApplyFont.Name = r.ApplyFont.Size20 = r.ApplyFont.Underline = r.ApplyFont.Scheme = true;
  // Italic is selected but not set in the style above, so the record must say that italic is off,
  // which differs from saying nothing about it.
  r.ApplyFont.Style =
      TTbnFontStyles::Bold | TTbnFontStyles::Subscript | TTbnFontStyles::Shadow | TTbnFontStyles::Italic;
  const Bytes b = SaveDxf(r, &wb);
  const std::vector<TDxfProp> p = DxfProps(b);
  std::vector<std::int32_t> types;
  for (const TDxfProp& x : p) types.push_back(x.Type);
  // Eight properties come from four selected fields and four selected style bits. They are written
  // in ascending order of type, not in the order in which the test set them.
  EXPECT_EQ(types, (std::vector<std::int32_t>{0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1F, 0x24, 0x25}));
  EXPECT_EQ(p[1].Data, (Bytes{0xBC, 0x02}));  // 700
  EXPECT_EQ(p[2].Data, (Bytes{0x22, 0}));
  EXPECT_EQ(p[3].Data, (Bytes{2, 0}));
  EXPECT_EQ(p[6].Data, (Bytes{240, 0, 0, 0}));
  EXPECT_EQ(p[7].Data, Bytes{2});
  auto back = Reload(b);
  EXPECT_EQ(back->Font.Name, u"Calibri");
  EXPECT_EQ(back->Font.Size20, 240);
  EXPECT_EQ(back->Font.Underline, TTbnUnderline::DoubleAccounting);
  EXPECT_EQ(back->Font.Scheme, TFontScheme::Minor);
  // Subscript and superscript share one property, so reading it back selects both bits. The
  // selection is therefore wider than the one saved, and this test compares fields instead of
  // whole records.
  EXPECT_EQ(back->ApplyFont.Style, TTbnFontStyles::Bold | TTbnFontStyles::Subscript |
                                       TTbnFontStyles::Superscript | TTbnFontStyles::Shadow |
                                       TTbnFontStyles::Italic);
  // Italic was selected as off and must come back clear. The mask leaves out the bits that are not
  // being checked here.
  EXPECT_EQ(back->Font.Style & (TTbnFontStyles::Bold | TTbnFontStyles::Subscript | TTbnFontStyles::Italic),
            TTbnFontStyles::Bold | TTbnFontStyles::Subscript);
}

TEST(DXFRecord, SkippedTypesAreDroppedByTheirLength) {
  Bytes body(18, 0);
  body[12] = 0x55;  // ignored when read, written as 3
  body[16] = 4;
  // The reader moves on by each length word, here 7, 5, 4 and 6 bytes, whether or not it can use
  // the data. If it stopped or stepped by a fixed size, the hidden flag in second place would be
  // lost.
  const Bytes props = {0x0D, 0, 7, 0, 9, 9, 9,  // an unknown length
                       0x2C, 0, 5, 0, 1,        // hidden
                       0x17, 0, 4, 0,           // no data
                       0x2E, 0, 6, 0, 1, 2};
  body.insert(body.end(), props.begin(), props.end());
  const TDXFRecord r(kDXFRecordId, body);
  EXPECT_TRUE(r.Protection.Hidden && r.ApplyProtection.Hidden);
  const Bytes b = SaveDxf(r, nullptr);
  const std::vector<TDxfProp> p = DxfProps(b);
  // Properties that were skipped in reading are not kept for saving, so the new count is one.
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].Type, 0x2C);
}

TEST(DXFRecord, UnknownUnderlineReadsAsNone) {
  // The repeated record id at the start of the body is left at zero here; reading does not depend
  // on it.
  Bytes body(18, 0);
  body[16] = 1;
  const Bytes prop = {0x1A, 0, 6, 0, 7, 0};
  body.insert(body.end(), prop.begin(), prop.end());
  const TDXFRecord r(kDXFRecordId, body);
  EXPECT_EQ(r.Font.Underline, TTbnUnderline::None);
  // The unknown value 7 is replaced by None, but the underline still counts as selected.
  EXPECT_TRUE(r.ApplyFont.Underline);
}

TEST(DXFRecord, ProtectionAlignmentAndNumberFormat) {
  TDXFRecord r;
  r.Protection.Hidden = true;
  // Locked is selected without being set because it is true by default; the last check expects it
  // to come back true.
  r.ApplyProtection.Locked = r.ApplyProtection.Hidden = true;
  r.Alignment.HAlignment = THTbnAlignment::Distributed;
  r.ApplyAlignment.HAlignment = true;
  r.Alignment.RelativeIndent = 3;
  r.ApplyAlignment.RelativeIndent = true;
  // The record takes ownership of the number format.
  r.SetFormat(std::make_unique<TFormatRecord>(u"0.00%", 170, false, u""));
  const Bytes b = SaveDxf(r, nullptr);
  std::vector<std::int32_t> types;
  for (const TDxfProp& x : DxfProps(b)) types.push_back(x.Type);
  // The number format alone gives two of these properties, 0x26 for its text and 0x29 for its id.
  EXPECT_EQ(types, (std::vector<std::int32_t>{0x0F, 0x15, 0x26, 0x29, 0x2A, 0x2B, 0x2C}));
  auto back = Reload(b);
  EXPECT_TRUE(back->Equals(&r));
  ASSERT_NE(back->NumberFormat, nullptr);
  EXPECT_EQ(back->NumberFormat->FormatString, u"0.00%");
  EXPECT_EQ(back->NumberFormat->FormatId, 170);
  EXPECT_TRUE(back->Protection.Locked && back->Protection.Hidden);
}

TEST(DXFRecord, ABuiltInFormatIdAloneSurvivesASave) {
  Bytes body(18, 0);
  body[16] = 1;
  const Bytes prop = {0x29, 0, 6, 0, 43, 0};  // a built-in accounting format, no text
  body.insert(body.end(), prop.begin(), prop.end());
  const TDXFRecord r(kDXFRecordId, body);
  ASSERT_NE(r.NumberFormat, nullptr);
  EXPECT_EQ(r.NumberFormat->FormatId, 43);
  EXPECT_EQ(r.NumberFormat->FormatString, u"");
  const Bytes b = SaveDxf(r, nullptr);
  const std::vector<TDxfProp> p = DxfProps(b);
  // The empty text is not written as a property of its own; the id alone must be enough to restore
  // the format.
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].Type, 0x29);
  EXPECT_EQ(p[0].Data, (Bytes{43, 0}));
  EXPECT_TRUE(Reload(b)->Equals(&r));
  // Text without an id still sets no number format.
  Bytes textOnly(18, 0);
  textOnly[16] = 1;
  // The length 8 is four header bytes, two for the character count of 1, and two for the single
  // UTF-16 character.
  const Bytes text = {0x26, 0, 8, 0, 1, 0, u'0', 0};
  textOnly.insert(textOnly.end(), text.begin(), text.end());
  EXPECT_EQ(TDXFRecord(kDXFRecordId, textOnly).NumberFormat, nullptr);
}

TEST(DXFRecord, LongTextsAreCutAndReported) {
  std::vector<std::pair<std::int32_t, std::int32_t>> reports;
  // The scope sits in an optional so that reset can end the listening right after the save, before
  // the results are checked.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        // The handler may be given other kinds of report as well; the cast lets just the cut-text
        // ones through.
        if (const auto* cut = dynamic_cast<const TXlsTextCutError*>(&e))
          reports.emplace_back(cut->Length, cut->SavedLength);
      });
  TDXFRecord r;
  r.EnsureFont();
  r.Font.Name = std::u16string(40, u'x');
  r.ApplyFont.Name = true;
  r.SetFormat(std::make_unique<TFormatRecord>(TFormatRecord::TKeep{}, 170, std::u16string(300, u'0')));
  const Bytes b = SaveDxf(r, nullptr);
  listening.reset();
  const std::vector<TDxfProp> p = DxfProps(b);
  ASSERT_EQ(p.size(), 3u);
  // The name is cut to 32 characters of two bytes after a two-byte count, 2 + 64. The format text
  // is cut to 255 characters in the same way, 2 + 510.
  EXPECT_EQ(p[0].Data.size(), 2u + 64u);
  EXPECT_EQ(p[1].Data.size(), 2u + 510u);
  // The size must be counted from the cut lengths, not from the 40 and 300 characters still held
  // in the record.
  EXPECT_EQ(r.TotalSize(), static_cast<std::int32_t>(b.size()));
  EXPECT_EQ(reports, (std::vector<std::pair<std::int32_t, std::int32_t>>{{40, 32}, {300, 255}}));
}

TEST(DXFRecord, GradientFillWithAndWithoutGradient) {
  TPaletteWorkbook wb;
  const TGradientStop stops[] = {TGradientStop::Create(0, TExcelColor::FromIndex(2)),
                                 TGradientStop::Create(1, TExcelColor::FromIndex(5))};
  TDXFRecord r;
  TTbnFillPattern f = TTbnFillPattern::Create();
  f.Set_Gradient(TExcelLinearGradient_Create(stops, 45));
  r.SetFill(f, true, false, false);
  const Bytes b = SaveDxf(r, &wb);
  std::vector<std::int32_t> types;
  for (const TDxfProp& x : DxfProps(b)) types.push_back(x.Type);
  // A gradient is written as one 0x03 property and a 0x04 property for each stop, two here. The
  // pattern type 0x00 is not written beside them.
  EXPECT_EQ(types, (std::vector<std::int32_t>{0x03, 0x04, 0x04}));
  auto back = Reload(b);
  EXPECT_EQ(back->FillPattern.Pattern, TTbnPatternStyle::Gradient);
  EXPECT_TRUE(back->Equals(&r));

  // A gradient pattern whose gradient is gone writes no fill at all, and is refused as input.
  r.FillPattern.StoredGradient.reset();
  EXPECT_EQ(DxfProps(SaveDxf(r, &wb)).size(), 0u);
  // The size must leave out the fill as well, or it would no longer match the saved bytes.
  EXPECT_EQ(r.TotalSize(), 22);
  TTbnFillPattern empty = TTbnFillPattern::Create();
  empty.Pattern = TTbnPatternStyle::Gradient;
  EXPECT_THROW(r.SetFill(empty, true, false, false), ETabulonException);
  Bytes body(18, 0);
  body[16] = 1;
  const Bytes pattern40 = {0x00, 0, 5, 0, 39};
  body.insert(body.end(), pattern40.begin(), pattern40.end());
  EXPECT_THROW(TDXFRecord(kDXFRecordId, body), ETabulonException);
}

TEST(DXFRecord, ModifyPattern) {
  TDXFRecord blue;
  blue.FillPattern.BgColor = TExcelColor::FromArgb(0, 0, 0xFF, 0);
  blue.ApplyFill.BgColor = true;
  TTbnFillPattern none = TTbnFillPattern::Create();
  // The target has no pattern, so it becomes solid. The record's background goes into the target's
  // foreground, since that is the colour a solid fill is painted with.
  blue.ModifyPattern(none);
  EXPECT_EQ(none.Pattern, TTbnPatternStyle::Solid);
  EXPECT_EQ(none.FgColor, blue.FillPattern.BgColor);

  TTbnFillPattern patterned = TTbnFillPattern::Create();
  patterned.Pattern = TTbnPatternStyle::LightGray;
  const TExcelColor fg = patterned.FgColor;
  // A target that already has a pattern keeps it and its foreground, and the record's background
  // stays a background.
  blue.ModifyPattern(patterned);
  EXPECT_EQ(patterned.Pattern, TTbnPatternStyle::LightGray);
  EXPECT_EQ(patterned.BgColor, blue.FillPattern.BgColor);
  EXPECT_EQ(patterned.FgColor, fg);
}

TEST(DXFRecord, ModifyFontAndBorders) {
  TDXFRecord r;
  r.EnsureFont();
  r.Font.Style = TTbnFontStyles::Italic;
  r.Font.Name = u"Other";
  r.ApplyFont.Style = TTbnFontStyles::Bold;
  r.ApplyFont.Name = true;
  TTbnFont target = TTbnFont::Create();
  target.Style = TTbnFontStyles::Bold;
  r.ModifyFont(target);
  EXPECT_EQ(target.Style, TTbnFontStyles::Italic);  // both bits follow either one's selection
  EXPECT_EQ(target.Name, u"Arial");                 // names are not applied

  r.EnsureAllBorders();
  r.Borders.Left = TTbnOneBorder::Create(TTbnBorderStyle::Thick, TExcelColor::FromIndex(3));
  r.Borders.Diagonal = r.Borders.Left;
  r.ApplyBorders.Left = r.ApplyBorders.Diagonal = true;
  TTbnBorders b = TTbnBorders::Create();
  r.ModifyBorders(b);
  EXPECT_EQ(b.Left, r.Borders.Left);
  // The diagonal is set and selected in the record, but ModifyBorders does not carry it over.
  EXPECT_EQ(b.Diagonal.Style, TTbnBorderStyle::None);
}

TEST(DXFRecord, EqualityOnSelectedPartsOnly) {
  auto a = SolidFill(TExcelColor::FromIndex(3));
  auto b = SolidFill(TExcelColor::FromIndex(3));
  a->FillPattern.BgColor = TExcelColor::FromIndex(9);  // not selected
  a->EnsureFont();
  a->Font.Name = u"Unselected";
  a->ApplyFont = TTbnApplyFont::Null();  // a null selection equals an empty one
  b->EnsureFont();
  EXPECT_TRUE(a->Equals(b.get()));
  // The hash must leave out the unselected parts just as Equals does. If it did not, the list
  // would miss an equal format and store it twice.
  EXPECT_EQ(a->GetHashCode(), b->GetHashCode());

  auto c = SolidFill(TExcelColor::FromIndex(3));
  // Code that changes an alignment or protection value makes the record a different format, even
  // without touching the selection.
  c->Alignment.Rotation = 5;  // alignment counts whether selected or not
  EXPECT_FALSE(c->Equals(b.get()));
  auto d = SolidFill(TExcelColor::FromIndex(3));
  d->Protection.Locked = false;
  EXPECT_FALSE(d->Equals(b.get()));
}

// Two solid fills that differ only in their selected background colour are two formats: one
// must not stand for the other in the list.
TEST(DXFRecord, SolidFillsOfOtherBackgroundsDiffer) {
  TDXFRecordList list;
  for (int bg : {10, 12}) {
    auto r = SolidFill(TExcelColor::FromIndex(3));
    r->FillPattern.BgColor = TExcelColor::FromIndex(bg);
    r->ApplyFill.BgColor = true;
    list.Add(std::move(r));
  }
  EXPECT_FALSE(list.Get_Item(0)->Equals(list.Get_Item(1)));
  auto again = SolidFill(TExcelColor::FromIndex(3));
  again->FillPattern.BgColor = TExcelColor::FromIndex(12);
  again->ApplyFill.BgColor = true;
  bool existed = false;
  // The probe must find the second record. If the background did not count, it could be answered
  // with position 0 and a cell would get the wrong colour.
  EXPECT_EQ(list.AddIfNotExists(again, existed), 1);
  EXPECT_TRUE(existed);
}

TEST(DXFRecord, KeptXmlByContent) {
  auto a = std::make_unique<TDXFRecord>();
  auto b = std::make_unique<TDXFRecord>();
  // The two storages are separate objects with the same text, so a comparison by pointer would
  // call the records different.
  a->AddFutureStorage(std::make_unique<TFutureStorageRecord>(u"<extLst/>"));
  b->AddFutureStorage(std::make_unique<TFutureStorageRecord>(u"<extLst/>"));
  EXPECT_TRUE(a->Equals(b.get()));
  EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
  TDXFRecordList list;
  bool existed = false;
  EXPECT_EQ(list.AddIfNotExists(a, existed), 0);
  EXPECT_EQ(list.AddIfNotExists(b, existed), 0);
  EXPECT_TRUE(existed);
  EXPECT_EQ(list.Get_Count(), 1);
}

TEST(DXFRecordList, AddIfNotExistsAnswersExistingPosition) {
  TDXFRecordList list;
  for (int i = 1; i <= 4; ++i) list.Add(SolidFill(TExcelColor::FromIndex(i)));
  bool existed = false;
  auto same = SolidFill(TExcelColor::FromIndex(4));
  // Positions count from zero, so the fourth record is at 3. The pointer is passed without a move,
  // which lets the list leave it with the caller when an equal record is already there.
  EXPECT_EQ(list.AddIfNotExists(same, existed), 3);
  EXPECT_TRUE(existed);
  EXPECT_NE(same, nullptr);  // still the caller's
  EXPECT_EQ(list.Get_Count(), 4);
  auto fresh = SolidFill(TExcelColor::FromIndex(7));
  EXPECT_EQ(list.AddIfNotExists(fresh, existed), 4);
  EXPECT_FALSE(existed);
  EXPECT_EQ(list.Get_Count(), 5);
}

TEST(DXFRecordList, DeletionRepointsTheCache) {
  // The records at 0 and 1 are equal, and either one may be the one the cache points to. Whichever
  // is deleted, the other must be found at 0, and the record with index 6 must move from 2 to 1. A
  // cache that kept old positions would fail one of these checks.
  for (int deleted : {0, 1}) {
    TDXFRecordList list;
    list.Add(SolidFill(TExcelColor::FromIndex(2)));
    list.Add(SolidFill(TExcelColor::FromIndex(2)));
    list.Add(SolidFill(TExcelColor::FromIndex(6)));
    list.Delete(deleted);
    bool existed = false;
    auto probe = SolidFill(TExcelColor::FromIndex(2));
    EXPECT_EQ(list.AddIfNotExists(probe, existed), 0);
    EXPECT_TRUE(existed);
    auto other = SolidFill(TExcelColor::FromIndex(6));
    EXPECT_EQ(list.AddIfNotExists(other, existed), 1);
  }
  TDXFRecordList list;
  list.Add(SolidFill(TExcelColor::FromIndex(2)));
  list.Clear();
  // Starts as true so that the false below shows the call has written it. The position would be 0
  // with a stale cache too; the flag is what proves that Clear emptied the cache.
  bool existed = true;
  auto probe = SolidFill(TExcelColor::FromIndex(2));
  EXPECT_EQ(list.AddIfNotExists(probe, existed), 0);
  EXPECT_FALSE(existed);
}

TEST(DXFRecord, CopyIsDeep) {
  auto r = SolidFill(TExcelColor::FromIndex(3));
  r->SetFormat(std::make_unique<TFormatRecord>(u"0.0", 165, false, u""));
  // This call must come before the next line, which follows the OutsideBorders pointer.
  r->EnsureAllBorders();
  r->OutsideBorders->HasVertical = true;
  auto copy = TBaseRecord::Clone(r.get(), nullptr);
  // Clone answers with a pointer to the base class; the cast down holds because the source is a
  // TDXFRecord.
  auto* c = static_cast<TDXFRecord*>(copy.get());
  EXPECT_TRUE(c->Equals(r.get()));
  // The number format and the outside borders are held by pointer. If the copy shared them, a
  // later change to one record would show in the other.
  EXPECT_NE(c->NumberFormat.get(), r->NumberFormat.get());
  EXPECT_NE(c->OutsideBorders.get(), r->OutsideBorders.get());
}

}  // namespace
}  // namespace tabulon
