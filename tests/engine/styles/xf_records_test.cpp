/*
 * Checks how cell and style formats become XF records, how those are written to and read from BIFF
 * bytes, and how the lists behind them share equal entries. TXFRecord::Create turns a format into
 * indexes into the font, fill, border and number format lists of the style globals, so those lists
 * change as records are made. Saving gives style XFs their file numbers and then uses that map for
 * the parents named by cell XFs. On reading, TBiff8XFMap leads the file numbers back to list
 * positions. MakeStandard has to run before a save, as it supplies the Normal style and the first
 * cell XF.
 */
#include "engine/styles/xf_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/bit_ops.h"
#include "engine/core/tabulon_exception.h"
#include "engine/records/future_storage.h"
#include "engine/records/mem_ole2.h"
#include "engine/styles/xf_ext_records.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/styles/style_globals_fixture.h"

namespace tabulon {
namespace {

using testing::TTestStyleGlobals;
using Bytes = std::vector<std::uint8_t>;

struct TXFRec {
  std::int32_t Id;
  Bytes Body;
};

// Cuts a saved stream into id and body by the size word of each header, so a test can address a
// record by its file number.
std::vector<TXFRec> XFRecords(const Bytes& stream) {
  std::vector<TXFRec> out;
  for (std::size_t p = 0; p + 4 <= stream.size();) {
    const std::int32_t id = BitOps::GetWord(stream, static_cast<std::int32_t>(p));
    const std::int32_t size = BitOps::GetWord(stream, static_cast<std::int32_t>(p + 2));
    out.push_back({id, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(p + 4),
                             stream.begin() + static_cast<std::ptrdiff_t>(p + 4 + size))});
    p += 4 + static_cast<std::size_t>(size);
  }
  return out;
}

// Gives the error code f throws, or -1 when it throws nothing. Exceptions of other types pass
// through and fail the test.
std::int32_t XFXlsCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// The default outline body: a locked style XF linked to nothing but its font, colours 64 and 65.
const Bytes kOutline = {0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0x00, 0x00, 0xF4,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20};

// A locked cell XF under style 0, bottom-aligned, with only its number format not linked.
const Bytes kCell = {0x00, 0x00, 0xA4, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00, 0x04,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20};

// map leads style positions to file numbers. A cell XF needs it to name its parent; a style XF is
// written with a null map.
Bytes Write(TTestStyleGlobals& g, const TXFRecord& r, const std::vector<std::int32_t>* map) {
  TSaveData save = g.SaveData();
  return r.SaveToBiff8(save, g, map);
}

TEST(TXFRecord, BodiesReadAndWriteBack) {
  TTestStyleGlobals g;
  g.Fonts.AddFont(TTbnFont::Create());
  const std::vector<std::int32_t> map = {0};
  for (const Bytes& body : {kOutline, kCell}) {
    const auto r = TXFRecord::CreateFromBiff8(kXFRecordId, body, g.Borders, g.Patterns, nullptr);
    // Reading and writing again has to give the same 20 bytes, so this covers fields that the
    // checks below do not name.
    EXPECT_EQ(Write(g, *r, r->IsStyle ? nullptr : &map), body);
  }
  const auto style = TXFRecord::CreateFromBiff8(kXFRecordId, kOutline, g.Borders, g.Patterns, nullptr);
  EXPECT_TRUE(style->IsStyle);
  EXPECT_TRUE(style->Get_Locked());
  EXPECT_EQ(style->Parent, kStyleXFParent);
  // The flags start at bit 2 of byte 9, and a clear bit means linked. In 0xF4 only bit 3, the
  // font's, is clear among them; 0x04 in the cell body sets bit 2 alone, so only its number format
  // is not linked.
  EXPECT_TRUE(style->LinkedStyle.LinkedFont);
  EXPECT_FALSE(style->LinkedStyle.LinkedNumberFormat || style->LinkedStyle.LinkedFill);
  const auto cell = TXFRecord::CreateFromBiff8(kXFRecordId, kCell, g.Borders, g.Patterns, nullptr);
  EXPECT_FALSE(cell->IsStyle);
  EXPECT_EQ(cell->FormatIndex, 164);
  EXPECT_FALSE(cell->LinkedStyle.LinkedNumberFormat);
  EXPECT_TRUE(cell->LinkedStyle.LinkedFont && cell->LinkedStyle.LinkedAlignment &&
              cell->LinkedStyle.LinkedBorder && cell->LinkedStyle.LinkedFill &&
              cell->LinkedStyle.LinkedProtection);
  // Bits 4 to 6 of byte 6 hold the vertical alignment: 0x20 gives 2, which is Bottom.
  EXPECT_EQ(cell->Get_VAlignment(), TVTbnAlignment::Bottom);
  // Both bodies share the empty border set and the empty fill.
  EXPECT_EQ(style->BorderIndex, cell->BorderIndex);
  // Four reads used the empty set: two in the loop and two after it. The loop's records are gone
  // by now, so destroying a record does not give its use back.
  EXPECT_EQ(g.Borders.UseCount(style->BorderIndex), 4u);
  // A body of 19 bytes is one short of the 20 that are read.
  EXPECT_THROW(TXFRecord::CreateFromBiff8(kXFRecordId, Bytes(19, 0), g.Borders, g.Patterns, nullptr),
               rtl::ERangeError);
  // The record protocol's own save is not the way XFs are written.
  MemOle2 out;
  TSaveData save;
  // Writing an XF takes the style globals and the parent map, and this call has no way to pass
  // them.
  EXPECT_THROW(cell->SaveToStream(out, save, 0), ETabulonCoreException);
}

TEST(TXFRecord, WrittenFields) {
  TTestStyleGlobals g;
  g.MakeStandard();
  const std::vector<std::int32_t> map = {0};
  // Makes a new record from the current state of f on each call. The steps below share f, so they
  // reset what they changed before the next one.
  const auto body = [&](const TTbnFormat& f) {
    const auto r = TXFRecord::Create(f, g, false, false);
    return Write(g, *r, &map);
  };
  TTbnFormat f = TTestStyleGlobals::Plain();

  f.Indent = 20;
  // The body has four bits for the indent, so 20 is held at 15 instead of being cut to its low
  // bits, which would give 4.
  EXPECT_EQ(BitOps::GetWord(body(f), 8) & 0xF, 15);
  f.Indent = 0;

  f.Borders.Left = TTbnOneBorder::Create(TTbnBorderStyle::Thin, TExcelColor::Automatic());
  Bytes b = body(f);
  EXPECT_EQ(b[10] & 0xF, 1);
  // An automatic border colour is written as 64.
  EXPECT_EQ(BitOps::GetWord(b, 12) & 0x7F, 64);
  f.Borders = TTbnBorders::Create();

  // The body has no room for a gradient. It gets a solid fill in the colour of the first stop, and
  // palette entry 3 is written as 10.
  const TGradientStop stops[] = {TGradientStop::Create(0, TExcelColor::FromIndex(3)),
                                 TGradientStop::Create(1, TExcelColor::FromIndex(5))};
  f.FillPattern.Set_Gradient(TExcelLinearGradient_Create(stops, 90));
  b = body(f);
  EXPECT_EQ(BitOps::GetCardinal(b, 14) >> 26, 1);              // solid
  EXPECT_EQ(BitOps::GetWord(b, 18) & 0x7F, 3 + 7);             // the first stop
  EXPECT_EQ((BitOps::GetWord(b, 18) >> 7) & 0x7F, 64);         // automatic background
  EXPECT_EQ(BitOps::GetCardinal(b, 14) & (1 << 25), 1 << 25);  // the gradient goes to XFEXT
  f.FillPattern = TTbnFillPattern::Create();

  // A font number the body cannot hold is refused, not cut to 16 bits.
  auto many = TXFRecord::Create(f, g, false, false);
  many->FontIndex = 65536;
  TSaveData save = g.SaveData();
  EXPECT_THROW(many->SaveToBiff8(save, g, &map), ETabulonException);
  // 65535 is the highest number that 16 bits can hold and must still pass.
  many->FontIndex = 65535;
  EXPECT_EQ(BitOps::GetWord(many->SaveToBiff8(save, g, &map), 0), 65535);

  f.HAlignment = THTbnAlignment::Right;
  f.WrapText = true;
  f.Rotation = 255;
  f.ReadingOrder = TTbnReadingOrder::RightToLeft;
  f.ShrinkToFit = true;
  b = body(f);
  // One byte holds three fields: Right is 3, wrapping adds 0x08 and the bottom alignment 0x20,
  // together 0x2B.
  EXPECT_EQ(b[6], 0x20 | 0x08 | 3);
  EXPECT_EQ(b[7], 255);
  // The reading order takes the top two bits, where RightToLeft gives 0x80, and shrinking to fit
  // is 0x10.
  EXPECT_EQ(b[8] & 0xF0, 0x80 | 0x10);
}

TEST(TXFRecord, PocketExcelForm) {
  TTestStyleGlobals g;
  g.MakeStandard();
  TTbnFormat f = TTestStyleGlobals::Plain();
  f.Locked = true;
  f.WrapText = true;
  f.HAlignment = THTbnAlignment::Center;
  f.VAlignment = TVTbnAlignment::Bottom;
  f.Borders.Top = TTbnOneBorder::Create(TTbnBorderStyle::Thin, TExcelColor::FromIndex(1));
  f.Format = u"m/d";
  const auto r = TXFRecord::Create(f, g, false, false);
  const Bytes pxl = r->GetPxlBytes(g);
  // This form has its own layout with words at odd offsets, so positions from the 20-byte body do
  // not apply. The size is asserted first because the reads below need it.
  ASSERT_EQ(pxl.size(), 23u);
  EXPECT_EQ(pxl[0], 0xE0);
  EXPECT_EQ(BitOps::GetWord(pxl, 3), 17);
  EXPECT_EQ(BitOps::GetWord(pxl, 9), 2);
  EXPECT_EQ(BitOps::GetWord(pxl, 11), 0x013A);
  EXPECT_EQ(BitOps::GetWord(pxl, 13), 0x00FF);
  EXPECT_EQ(BitOps::GetWord(pxl, 15), 0xFF);
}

TEST(TXFRecord, BiffFiveOrientationAndFields) {
  TTestStyleGlobals g;
  struct Case {
    std::uint8_t orientation;
    std::uint8_t rotation;
  };
  // BIFF5 knows four orientations, and they become rotation values: 1 is stacked text, kept as
  // 255, 2 is 90 and 3 is 180.
  for (const Case c : {Case{0, 0}, Case{1, 255}, Case{2, 90}, Case{3, 180}}) {
    Bytes body(16, 0);
    // The parent starts at bit 4: 0x21 shifted right by 4 is 2, and the lowest bit is the lock.
    body[4] = 0x21;  // locked, parent 2
    // The orientation shares its byte with the link flags. Bit 3 is set, so the font is not
    // linked, while the clear bit 2 leaves the number format linked.
    body[7] = static_cast<std::uint8_t>(c.orientation | 0x08);
    // The pattern is in the low bits and the bottom border starts at bit 6, so the byte is 0x81.
    body[10] = 0x01 | (2 << 6);  // solid; bottom medium
    const auto r = TXFRecord::CreateFromBiff5(kXFRecordId, body, g.Borders, g.Patterns, nullptr);
    EXPECT_EQ(r->Get_Rotation(), c.rotation);
    EXPECT_FALSE(r->LinkedStyle.LinkedFont);
    EXPECT_TRUE(r->LinkedStyle.LinkedNumberFormat);
    EXPECT_EQ(r->Parent, 2);
    EXPECT_EQ(g.Patterns.Item(r->FillIndex).Pattern, TTbnPatternStyle::Solid);
    EXPECT_EQ(g.Borders.Item(r->BorderIndex).Bottom.Style, TTbnBorderStyle::Medium);
  }
}

TEST(TXFRecord, FontIndexesAndWrapping) {
  TFontRecordList fonts;
  for (int i = 0; i < 6; ++i) fonts.Add(std::make_unique<TFontRecord>(TTbnFont::Create()));
  TXFRecord r(kXFRecordId);
  // From 4 on, a font index is one higher than its list position: 4 gives 3 and 5 gives 4. Index 7
  // would be position 6 in a list of six, so it falls back to font 0, as -1 does.
  for (const auto& [index, position] : {std::pair{3, 3}, {4, 3}, {5, 4}, {-1, 0}, {7, 0}}) {
    r.FontIndex = index;
    EXPECT_EQ(r.GetActualFontIndex(fonts), position) << index;
  }
  r.Alignment.HAlignment = THTbnAlignment::Right;
  EXPECT_TRUE(r.Wraps(THTbnAlignment::Right));
  EXPECT_FALSE(r.Get_WillWrap());
  // Distributed vertical alignment wraps the text although WrapText was never set.
  r.Alignment.VAlignment = TVTbnAlignment::Distributed;
  EXPECT_TRUE(r.Get_WillWrap());
}

TEST(TXFRecord, EqualityAndHash) {
  TXFRecord a(kXFRecordId), b(kXFRecordId);
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  // GetHashCode has just stored its result in b. A record that changes afterwards must drop it, or
  // it would be looked up under its old value.
  b.InvalidateCachedHashCode();
  b.Alignment.JustifyLastLine = true;
  EXPECT_FALSE(a.Equals(&b));
  b.Alignment.JustifyLastLine = false;
  // The link flags count for equality, so two XFs that look the same but follow their parent
  // differently stay apart.
  b.LinkedStyle.LinkedFill = false;
  EXPECT_FALSE(a.Equals(&b));
  const auto copy = a.DoCopyTo(nullptr);
  EXPECT_TRUE(a.Equals(copy.get()));
  // Kept spreadsheetML children count for equality, not for the hash; copies own theirs.
  TXFRecord kept(kXFRecordId);
  kept.AddFutureStorage(std::make_unique<TFutureStorageRecord>(u"<x:extLst/>"));
  EXPECT_FALSE(kept.Equals(&a));
  // Equal hash codes for unequal records are allowed; the lookup then has to rely on Equals to
  // tell them apart.
  EXPECT_EQ(kept.GetHashCode(), a.GetHashCode());
  const auto keptCopy = kept.MemberwiseClone();
  const auto* k = static_cast<const TXFRecord*>(keptCopy.get());
  ASSERT_NE(k->FutureStorage, nullptr);
  EXPECT_NE(k->FutureStorage.get(), kept.FutureStorage.get());
}

TEST(TXFBuilder, AnEqualFormatAddedTwiceGivesOneXF) {
  TTestStyleGlobals g;
  g.MakeStandard();
  // Looks for an equal XF first and adds the new one only if there is none. FindFormat sets p to
  // the position found, and a record that is not added is simply destroyed.
  const auto add = [&](const TTbnFormat& f) {
    auto r = TXFRecord::Create(f, g, true, false);
    std::int32_t p = -1;
    if (g.CellXFs.FindFormat(r.get(), p)) return p;
    g.CellXFs.Add(std::move(r));
    return g.CellXFs.Get_Count() - 1;
  };
  TTbnFormat f = TTestStyleGlobals::Plain();
  f.Format = u"0.000";
  f.Borders.SetAllBorders(TTbnBorderStyle::Thin, TExcelColor::FromIndex(2));
  const std::int32_t first = add(f);
  const std::uint32_t uses = g.Borders.UseCount(g.CellXFs.Get_Item(first)->BorderIndex);
  EXPECT_EQ(add(f), first);
  EXPECT_EQ(g.CellXFs.Get_Count(), 2);
  // The second record was thrown away, yet Create had already counted its use of the border set,
  // so the count is one higher.
  EXPECT_EQ(g.Borders.UseCount(g.CellXFs.Get_Item(first)->BorderIndex), uses + 1);
  // The first number format that is not built in gets number 164.
  EXPECT_EQ(g.CellXFs.Get_Item(first)->FormatIndex, 164);
  // Read back as the format it came from.
  const TTbnFormat back =
      g.CellXFs.Get_Item(first)->TbnFormat(g.Styles, g.Fonts, g.Patterns, g.Borders, g.Formats);
  EXPECT_EQ(back.Format, u"0.000");
  EXPECT_EQ(back.Borders, f.Borders);
  EXPECT_EQ(back.ParentStyle, u"Normal");
}

TEST(TXFBuilder, MissingBuiltInParentIsCreatedAndLinksAreWorkedOut) {
  TTestStyleGlobals g;
  g.MakeStandard();
  TTbnFormat f = TTestStyleGlobals::Plain();
  f.ParentStyle = u"Good";
  // The globals know only Normal here, so Create adds the style Good and its XF, at position 1,
  // before it can set the parent.
  const auto r = TXFRecord::Create(f, g, true, false);
  ASSERT_EQ(g.StyleXFs.Get_Count(), 2);
  EXPECT_EQ(r->Parent, 1);
  EXPECT_EQ(g.Styles.GetStyle(u"Good"), 1);
  // Create has settled the link flags by now and turned the automatic choice off.
  EXPECT_FALSE(r->LinkedStyle.AutomaticChoice);

  // Same font as the parent, another fill.
  TTbnFormat c = TBuiltInStyles::GetDefaultStyle(26, 0);
  // The format was taken from a style, so it has to be turned into a cell format before it can
  // name Good as its parent.
  c.IsStyle = false;
  c.ParentStyle = u"Good";
  c.FillPattern = TTbnFillPattern::Create();
  // Asks Create to compare the format with its parent part by part: the same font stays linked,
  // and the different fill does not.
  c.LinkedStyle.AutomaticChoice = true;
  const auto linked = TXFRecord::Create(c, g, true, false);
  EXPECT_TRUE(linked->LinkedStyle.LinkedFont);
  EXPECT_FALSE(linked->LinkedStyle.LinkedFill);

  f.ParentStyle = u"Not built in";
  // A parent name that is neither present nor built in gives Normal, position 0, instead of an
  // error.
  EXPECT_EQ(TXFRecord::Create(f, g, true, false)->Parent, 0);
}

TEST(TXFRecordList, CacheFollowsDeletionsInsertionsAndChanges) {
  TXFRecordList list;
  for (int i = 0; i < 9; ++i) {
    auto r = std::make_unique<TXFRecord>(kXFRecordId);
    // Positions 3 and 7 get the same font and so become equal records; the others differ from each
    // other.
    r->FontIndex = i == 7 ? 3 : i;
    list.Add(std::move(r));
  }
  TXFRecord probe(kXFRecordId);
  probe.FontIndex = 3;
  std::int32_t p = -1;
  ASSERT_TRUE(list.FindFormat(&probe, p));
  // With two equal records the cache leads to the one added last.
  EXPECT_EQ(p, 7);
  list.InvalidateCache(3, [](TXFRecord&) {});  // the cache now points at 3
  ASSERT_TRUE(list.FindFormat(&probe, p));
  EXPECT_EQ(p, 3);
  // This removes the record the cache points at. The lookup has to find its twin instead, which
  // has moved from 7 to 6.
  list.Delete(3);
  ASSERT_TRUE(list.FindFormat(&probe, p));
  EXPECT_EQ(p, 6);

  list.Insert(0, std::make_unique<TXFRecord>(kXFRecordId));  // equal to the one at 1 now
  ASSERT_TRUE(list.FindFormat(&probe, p));
  EXPECT_EQ(p, 7);
  // The change is made inside the callback, so the list can take the record out under its old
  // value and enter it under the new one. Changing it directly would leave the old entry behind.
  list.InvalidateCache(7, [](TXFRecord& x) { x.FontIndex = 40; });
  EXPECT_FALSE(list.FindFormat(&probe, p));
  EXPECT_EQ(p, -1);
  TXFRecord changed(kXFRecordId);
  changed.FontIndex = 40;
  ASSERT_TRUE(list.FindFormat(&changed, p));
  EXPECT_EQ(p, 7);
  // Replacing a record removes the old one from the lookup, so font 40 is no longer found.
  list.SetThis(7, std::make_unique<TXFRecord>(kXFRecordId));
  EXPECT_FALSE(list.FindFormat(&changed, p));
  TXFRecord last(kXFRecordId);
  // Font 8 started at 8, went to 7 with the deletion and back to 8 with the insertion, so the
  // cached positions followed both moves.
  last.FontIndex = 8;
  ASSERT_TRUE(list.FindFormat(&last, p));
  EXPECT_EQ(p, 8);
}

TEST(TXFRecordList, AnEmptiedSlotLeavesTheOtherPositionsAlone) {
  TXFRecordList list;
  for (int i = 0; i < 4; ++i) {
    auto r = std::make_unique<TXFRecord>(kXFRecordId);
    r->FontIndex = i;
    list.Add(std::move(r));
  }
  auto twin = std::make_unique<TXFRecord>(kXFRecordId);
  twin->FontIndex = 1;
  list.Add(std::move(twin));  // position 4, equal to position 1
  // Setting null empties the slot and keeps the list at five entries. Font 1 is then found at its
  // twin, position 4, and no other position changes.
  list.SetThis(1, nullptr);
  ASSERT_EQ(list.Get_Count(), 5);
  // Where the list finds a record of that font; -1 when it finds none.
  const auto found = [&list](int font) {
    TXFRecord probe(kXFRecordId);
    probe.FontIndex = font;
    std::int32_t p = -1;
    list.FindFormat(&probe, p);
    return p;
  };
  for (int font : {0, 2, 3}) EXPECT_EQ(found(font), font);
  EXPECT_EQ(found(1), 4);
  // A real deletion still moves the later positions down.
  list.Delete(1);
  // Removing the empty slot for good moves font 3 from 3 to 2 and the twin from 4 to 3.
  EXPECT_EQ(found(3), 2);
  EXPECT_EQ(found(1), 3);
}

TEST(TXFRecordList, SizeMatchesTheBytesWhenAStyleNamesAnXFPastTheList) {
  TTestStyleGlobals g;
  g.MakeStandard();
  // The size calculation and the save must treat the missing XF in the same way, or the announced
  // size would differ from the bytes written.
  g.Styles.SetStyle(u"RowLevel_1", 40);  // no such style XF: a default outline is written
  MemOle2 out;
  TSaveData save = g.SaveData();
  g.StyleXFs.SaveAllToStream(out, save, g.CellXFs, g);
  // The offset is added to the number of style XFs and the cell position: 0 + 1 + 14 puts cell XF
  // 0 at number 15.
  EXPECT_EQ(save.CellXFOffsets.at(0), 14);
  EXPECT_EQ(g.StyleXFs.SizeWithXFExt(g, g.CellXFs), static_cast<std::int64_t>(out.GetBytes().size()));
}

TEST(TXFRecordList, NormalAndTwoUserStylesWriteFourteenDefaultOutlines) {
  TTestStyleGlobals g;
  g.MakeStandard();
  TTbnFormat s = TTestStyleGlobals::Plain();
  s.Format = u"0.0";
  g.Styles.SetStyle(u"First", g.AddStyleFormat(s, u"First"));
  s.Format = u"0.00%";
  g.Styles.SetStyle(u"Second", g.AddStyleFormat(s, u"Second"));
  TTbnFormat c = TTestStyleGlobals::Plain();
  c.ParentStyle = u"Second";
  g.CellXFs.Add(TXFRecord::Create(c, g, false, false));

  MemOle2 out;
  TSaveData save = g.SaveData();
  g.StyleXFs.SaveAllToStream(out, save, g.CellXFs, g);
  const std::vector<TXFRec> recs = XFRecords(out.GetBytes());
  // Normal, 14 default outlines, cell XF 0, the two user styles and the last cell XF make 19
  // records.
  ASSERT_EQ(recs.size(), 1u + 14 + 1 + 2 + 1);
  for (std::size_t k = 1; k <= 14; ++k) EXPECT_EQ(recs[k].Body, kOutline) << k;
  EXPECT_EQ(save.CellXFOffsets.at(0), 14);
  // The user styles follow cell XF 0, which has number 15, so they get 16 and 17 and not the
  // numbers after Normal.
  EXPECT_EQ(save.StyleXFMap, (std::vector<std::int32_t>{0, 16, 17}));
  // Cell XF 0 is number 15 and names Normal; cell XF 1 is number 1 + 3 + 14 = 18 and names 17.
  EXPECT_EQ(BitOps::GetWord(recs[15].Body, 4) >> 4, 0);
  EXPECT_EQ(BitOps::GetWord(recs[16].Body, 2), 164);
  // 0.00% is a built-in format with number 10, so it does not take the next number after 164.
  EXPECT_EQ(BitOps::GetWord(recs[17].Body, 2), 10);
  // The parent is in the upper 12 bits of this word and is a file number: 17, not the style's list
  // position 2.
  EXPECT_EQ(BitOps::GetWord(recs[18].Body, 4) >> 4, 17);
  EXPECT_EQ(g.StyleXFs.SizeWithXFExt(g, g.CellXFs), static_cast<std::int64_t>(out.GetBytes().size()));
  for (const TXFRec& r : recs) EXPECT_EQ(r.Id, kXFRecordId);
}

TEST(TXFRecordList, AnOutlineStyleTakesItsFixedNumber) {
  TTestStyleGlobals g;
  g.MakeStandard();
  // RowLevel_2 has the fixed file number 3 and takes the place of the default outline there. Only
  // 13 defaults remain, which keeps cell XF 0 at 0 + 2 + 13 = 15.
  g.Styles.SetStyle(u"RowLevel_2", g.AddStyleFormat(TTestStyleGlobals::Plain(), u"RowLevel_2"));
  MemOle2 out;
  TSaveData save = g.SaveData();
  g.StyleXFs.SaveAllToStream(out, save, g.CellXFs, g);
  EXPECT_EQ(save.StyleXFMap, (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(save.CellXFOffsets.at(0), 13);
  const std::vector<TXFRec> recs = XFRecords(out.GetBytes());
  ASSERT_EQ(recs.size(), 16u);
  EXPECT_NE(recs[3].Body, kOutline);
  EXPECT_EQ(recs[4].Body, kOutline);
}

TEST(TXFRecordList, AtMostFourThousandXFs) {
  TTestStyleGlobals g;
  g.MakeStandard();
  // One style XF and one cell XF exist already, so counting from 2 brings both lists together to
  // exactly 4000. The 14 default outlines written as well do not count towards the limit.
  for (int i = 2; i < 4000; ++i) g.CellXFs.Add(std::make_unique<TXFRecord>(kXFRecordId));
  MemOle2 out;
  TSaveData save = g.SaveData();
  g.StyleXFs.SaveAllToStream(out, save, g.CellXFs, g);
  g.CellXFs.Add(std::make_unique<TXFRecord>(kXFRecordId));
  MemOle2 out2;
  EXPECT_EQ(XFXlsCode([&] { g.StyleXFs.SaveAllToStream(out2, save, g.CellXFs, g); }), 72);
  // The limit is tested before the first byte goes out, so a refused save leaves the stream empty.
  EXPECT_EQ(out2.GetBytes().size(), 0u);
  // The list cannot give its size alone; SizeWithXFExt takes the globals and the cell XFs for
  // that.
  EXPECT_THROW(g.CellXFs.Get_TotalSize(), ETabulonCoreException);
}

TEST(TXFRecordList, StylesChangedOrDeletedReachTheirCellXFs) {
  TTestStyleGlobals g;
  g.MakeStandard();
  TTbnFormat s = TTestStyleGlobals::Plain();
  g.Styles.SetStyle(u"Mine", g.AddStyleFormat(s, u"Mine"));
  TTbnFormat c = TTestStyleGlobals::Plain();
  c.ParentStyle = u"Mine";
  // Keeps the link flags as they are. With the automatic choice on, the differing format 0.0 would
  // have unlinked the number format, and the style change below would not reach this cell.
  c.LinkedStyle.AutomaticChoice = false;
  c.Format = u"0.0";
  g.CellXFs.Add(TXFRecord::Create(c, g, false, false));
  s.Format = u"0.00000";
  g.AddStyleFormat(s, u"Mine");
  // The cell XF now has the style's new number format in place of its own. AddFormat serves as a
  // lookup here, as the format is already in the list.
  EXPECT_EQ(g.CellXFs.Get_Item(1)->FormatIndex, g.Formats.AddFormat(u"0.00000"));
  g.Styles.DeleteStyle(u"Mine", g.CellXFs);
  // Cell XFs of a deleted style go back to Normal, position 0, and do not keep a parent that is
  // gone.
  EXPECT_EQ(g.CellXFs.Get_Item(1)->Parent, 0);
}

TEST(TBorderAndPatternLists, UseCountsAndReservedFills) {
  TPatternList fills;
  // Puts the two reserved fills at positions 0 and 1, so the first fill added afterwards gets
  // position 2.
  fills.EnsureRequiredFills();
  ASSERT_EQ(fills.Get_Count(), 2);
  EXPECT_EQ(fills.Item(1).Pattern, TTbnPatternStyle::Gray125);
  TTbnFillPattern solid = TTbnFillPattern::Create();
  solid.Pattern = TTbnPatternStyle::Solid;
  // Position 1 is never changed in place.
  EXPECT_EQ(fills.AddOrReplacePattern(1, solid), 2);
  // Used once and not reserved: changed in place.
  EXPECT_EQ(fills.AddOrReplacePattern(2, TTbnFillPattern::Create()), 2);
  EXPECT_EQ(fills.UseCount(1), 0u);
  TTbnFillPattern bad = TTbnFillPattern::Create();
  // A gradient pattern without a gradient cannot be stored and is refused with error 84.
  bad.Pattern = TTbnPatternStyle::Gradient;
  EXPECT_EQ(XFXlsCode([&] { fills.Add(bad); }), 84);

  TBorderList borders;
  TTbnBorders thin = TTbnBorders::Create();
  thin.SetAllBorders(TTbnBorderStyle::Thin, TExcelColor::FromIndex(2));
  EXPECT_EQ(borders.Add(TTbnBorders::Create()), 0);
  EXPECT_EQ(borders.Add(thin), 1);
  // AddForced does not look for an equal entry, so positions 1 and 2 now hold the same borders
  // with one use each.
  EXPECT_EQ(borders.AddForced(thin), 2);
  // Moves the use of position 1 over to its twin: position 1 ends with no use and position 2 with
  // two.
  EXPECT_EQ(borders.MakeUnique(1), 2);
  EXPECT_EQ(borders.UseCount(1), 0u);
  EXPECT_EQ(borders.UseCount(2), 2u);
  // Position 2 has two users, so changing it in place would alter both. The empty set already
  // exists at 0, so that position is returned and one use is taken from 2.
  EXPECT_EQ(borders.AddOrReplaceBorder(2, TTbnBorders::Create()), 0);
  EXPECT_EQ(borders.UseCount(2), 1u);
}

TEST(TBiff8XFMap, FileNumbersToListPositions) {
  TXFRecordList styles, cells;
  TBiff8XFMap map(styles, cells);
  // Styles and cells alternate, so file numbers 0 and 2 become style positions 0 and 1, and
  // numbers 1 and 3 become cell positions 0 and 1.
  for (bool isStyle : {true, false, true, false}) {
    auto r = std::make_unique<TXFRecord>(kXFRecordId);
    r->IsStyle = isStyle;
    map.Add(std::move(r));
  }
  EXPECT_EQ(map.Get_Count(), 4);
  EXPECT_EQ(map.GetCellXF2007(3), 1);
  // Number 2 is a style XF, so asking for it as a cell XF gives the default position 0, as an
  // unknown number does.
  EXPECT_EQ(map.GetCellXF2007(2), 0);
  EXPECT_EQ(map.GetStyleXF2007(2), 1);
  EXPECT_EQ(map.GetStyleXF2007(3), 0);
  EXPECT_EQ(map.GetCellXF2007(9), 0);
  bool isStyle = true;
  EXPECT_EQ(map.GetXF2007(9, isStyle), 0);
  // An unknown number is reported as a cell XF, and the caller's earlier value of isStyle is
  // overwritten.
  EXPECT_FALSE(isStyle);
}

TEST(TXFRecordList, UsedColorsAndPaletteOptimisation) {
  TTestStyleGlobals g;
  g.MakeStandard();
  TTbnFormat f = TTestStyleGlobals::Plain();
  f.FillPattern.Pattern = TTbnPatternStyle::Solid;
  f.FillPattern.FgColor = TExcelColor::FromIndex(10);
  g.CellXFs.Add(TXFRecord::Create(f, g, false, false));
  std::vector<bool> used;
  // The result has one flag for each index from 0 to 56, and a palette index is used directly as
  // the position.
  g.CellXFs.GetUsedColors(57, g.Fonts, used, g.Patterns, g.Borders);
  ASSERT_EQ(used.size(), 57u);
  for (std::size_t i = 0; i < used.size(); ++i) EXPECT_EQ(used[i], i == 10) << i;

  f.FillPattern.FgColor = TExcelColor::FromArgb(0x12, 0x34, 0x56, 0);
  g.CellXFs.Add(TXFRecord::Create(f, g, false, false));
  g.CellXFs.OptimizeColorPalette(56, g, &g.Workbook);
  ASSERT_FALSE(g.PaletteWrites.empty());
  // Entries 1 and 2 stay; the first free entry from 3 on takes the first colour used.
  EXPECT_EQ(g.PaletteWrites[0].first, 2);
}

}  // namespace
}  // namespace tabulon
