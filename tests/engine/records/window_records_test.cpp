/*
 * Pins the binary form of the records for workbook and sheet windows, zoom, panes, tab colours and
 * custom views. Most tests build a record from its constructor or from a raw body without header,
 * then compare what Saved() returns: a 4-byte header (id and size, low byte first) followed by the
 * body. Some values are corrected in the setters and others only while saving, so tests look at
 * both the record and its output. SaveToPxl is checked separately because the Pocket Excel layout
 * differs from the desktop one.
 */
#include "engine/records/window_records.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

using testing::Bytes;
using testing::Saved;

// Nine 16-bit values, low byte first. Offset 4 holds the width 0x51F9, offset 8 the options 0x38,
// offset 12 the first visible tab, offset 14 the number of selected sheets and offset 16 the tab
// ratio 0x0258 = 600.
const Bytes kDefaultWindow1 = {0, 0, 0, 0, 0xF9, 0x51, 0x47, 0x31, 0x38, 0, 0, 0, 0, 0, 1, 0, 0x58, 0x02};

TEST(Window1RecordTest, DefaultBodyIsByteExact) {
  TWindow1Record w;
  EXPECT_EQ(w.Data, kDefaultWindow1);
  EXPECT_EQ(Saved(w), testing::Concat({{0x3D, 0, 18, 0}, kDefaultWindow1}));
  EXPECT_EQ(w.Get_dxWin(), 0x51F9);
  EXPECT_EQ(w.Get_Options(), 0x38);
  EXPECT_EQ(w.Get_TabRatio(), 600);
}

// The corrections are made on the way out: getters and saved bytes show 1 for a zero width or
// height, while Data keeps the bytes that were read.
TEST(Window1RecordTest, ZeroSizesSaveAsOneAndHighOptionByteCleared) {
  Bytes read = kDefaultWindow1;
  read[0] = 0xFE;  // positions are signed
  read[1] = 0xFF;
  read[4] = read[5] = read[6] = read[7] = 0;
  read[9] = 0x7F;
  TWindow1Record w(0x3D, read);
  EXPECT_EQ(w.Get_xWin(), -2);
  EXPECT_EQ(w.Get_dxWin(), 1);
  EXPECT_EQ(w.Get_dyWin(), 1);
  Bytes expected = read;
  expected[4] = 1;
  expected[6] = 1;
  expected[9] = 0;
  EXPECT_EQ(Saved(w), testing::Concat({{0x3D, 0, 18, 0}, expected}));
  EXPECT_EQ(w.Data, read);

  // With this save data the record writes nothing, not even its header.
  TSaveData repeatable(nullptr, nullptr, nullptr, 0, 0, 4, true);
  EXPECT_TRUE(Saved(w, repeatable).empty());
}

TEST(Window1RecordTest, ActiveSheetShowsFirstTabAndSelectsOneSheet) {
  Bytes read = kDefaultWindow1;
  read[12] = 2;
  read[14] = 3;
  TWindow1Record w(0x3D, read);
  w.Set_ActiveSheet(3);
  EXPECT_EQ(w.Get_ActiveSheet(), 3);
  EXPECT_EQ(w.Get_FirstSheetVisible(), 0);
  // Three sheets were selected in the body that was read; activating one brings the count back to
  // 1.
  EXPECT_EQ(w.GetWord(14), 1);

  testing::TBytePxlStream pxl;
  w.SaveToPxl(pxl, 0, testing::UnusedPxlSaveData());
  EXPECT_EQ(pxl.bytes, (Bytes{0x3D, 0, 0, 3, 0}));
}

TEST(Window1RecordTest, CopiesOwnTheirFutureStorage) {
  TWindow1Record w;
  w.AddFutureStorage(std::make_unique<TFutureStorageRecord>(u"<ext uri=\"x\"/>"));
  auto copy = TBaseRecord::Clone(&w, nullptr);
  auto& c = static_cast<TWindow1Record&>(*copy);
  ASSERT_NE(c.FutureStorage, nullptr);
  ASSERT_EQ(c.FutureStorage->Get_Count(), 1);
  // The clone must have a storage object of its own, since each record owns its storage and a
  // change in one copy must not reach the other.
  EXPECT_NE(c.FutureStorage.get(), w.FutureStorage.get());
  EXPECT_EQ(c.FutureStorage->Get_Item(0)->Xml, u"<ext uri=\"x\"/>");
  EXPECT_EQ(Saved(c), Saved(w));  // nothing of it in the binary file
}

TEST(Window2RecordTest, NewRecordsAreByteExact) {
  TWindow2Record full(false);
  EXPECT_EQ(Saved(full),
            (Bytes{0x3E, 0x02, 18, 0, 0xB6, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(full.TotalSize(), 22);
  TWindow2Record chart(true);
  // A chart sheet's record ends after the colour field: 10 body bytes instead of 18, with no zoom
  // values.
  EXPECT_EQ(Saved(chart), (Bytes{0x3E, 0x02, 10, 0, 0xB6, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}));
  EXPECT_EQ(chart.TotalSizeNoHeaders(), 10);
  EXPECT_TRUE(chart.GetGridLinesColor().IsAutomatic());
}

TEST(Window2RecordTest, ReadAndWrittenBackWithReservedBytesCleared) {
  const Bytes read = {0xB6, 0x06, 5, 0, 3, 0, 0x0A, 0, 0xAA, 0xBB, 60, 0, 85, 0, 0x34, 0x12, 0xCC, 0xDD};
  TWindow2Record w(0x023E, read);
  EXPECT_TRUE(w.Get_Selected());
  EXPECT_EQ(w.FirstRow, 5);
  EXPECT_EQ(w.FirstCol, 3);
  EXPECT_EQ(w.ZoomPageBreak, 60);
  EXPECT_EQ(w.ZoomNormal, 85);
  EXPECT_EQ(w.Reserved, 0x1234);
  // The automatic-colour bit is set: the stored index is not used.
  EXPECT_TRUE(w.GetGridLinesColor().IsAutomatic());
  // The unused index 0x0A is replaced by 0x40, the value written for an automatic colour. The
  // bytes AA BB and CC DD are saved as zero, but 0x1234 is kept.
  EXPECT_EQ(Saved(w), (Bytes{0x3E, 0x02, 18, 0,  0xB6, 0x06, 5, 0,    3,    0, 0x40,
                             0,    0,    0,  60, 0,    85,   0, 0x34, 0x12, 0, 0}));

  w.SetGridLinesColor(TExcelColor::FromIndex(3));
  // An explicit colour must clear the automatic bit 0x20, or the stored index would be ignored on
  // the next read.
  EXPECT_EQ(w.Flags & 0x20, 0);
  EXPECT_EQ(Saved(w)[10], 10);  // palette entry 3 is binary index 10
}

TEST(Window2RecordTest, BodyOfOtherLengthIsRefused) {
  // Only bodies of 10 and 18 bytes are valid, so the lengths tried include the neighbours of both.
  for (std::size_t n : {0u, 9u, 11u, 17u, 19u}) {
    try {
      TWindow2Record w(0x023E, Bytes(n));
      FAIL() << n;
    } catch (const ETabulonXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 4);
    }
  }
}

TEST(Window2RecordTest, FlagsOptionsAndCopies) {
  TWindow2Record w(false);
  w.Set_IsFrozen(true);
  w.Set_Selected(true);
  // Frozen is bit 0x0008; selecting the sheet accounts for 0x0200 and 0x0400.
  EXPECT_EQ(w.Get_Flags() & 0x0608, 0x0608);
  w.Set_Options(0);
  EXPECT_EQ(w.Get_Flags(), 0x0608);  // frozen and selected survive
  // The stored bit 0x10 means that zeros are shown, so the property is its inverse: clear options
  // read as hidden zeros. Get_Options then gives 0x10 alone, without the frozen bit that Get_Flags
  // includes.
  EXPECT_TRUE(w.Get_HideZeroValues());
  w.Set_HideZeroValues(false);
  EXPECT_EQ(w.Get_Options(), 0x10);
  auto copy = TBaseRecord::Clone(&w, nullptr);
  const auto& c = static_cast<const TWindow2Record&>(*copy);
  // A copied sheet must not arrive selected beside its source, so cloning drops the selection but
  // keeps the frozen state.
  EXPECT_FALSE(c.Get_Selected());
  EXPECT_EQ(c.Get_Flags() & 0x0400, 0);
  EXPECT_TRUE(c.Get_IsFrozen());
  EXPECT_TRUE(w.Get_Selected());

  w.Set_IsFrozenButNoSplit(true);
  w.FirstRow = 0x0102;
  w.FirstCol = 7;
  testing::TBytePxlStream pxl;
  w.SaveToPxl(pxl, 0, testing::UnusedPxlSaveData());
  // The id is the single byte 0x3E; the following 02 01 is the row 0x0102, not the rest of an id.
  // The column takes one byte, and of the flags only 0x0108 is written.
  EXPECT_EQ(pxl.bytes, (Bytes{0x3E, 0x02, 0x01, 7, 0x08, 0x01}));
}

TEST(Window2RecordTest, ZoomSetters) {
  TWindow2Record w(false);
  // Zero is let through unchanged; other values are held between 10 and 400.
  const std::pair<int, int> cases[] = {{0, 0}, {9, 10}, {10, 10}, {150, 150}, {400, 400}, {401, 400}};
  for (auto [in, out] : cases) {
    w.Set_SheetZoomNormalView(in);
    w.Set_SheetZoomPageBreakPreview(in);
    EXPECT_EQ(w.ZoomNormal, out) << in;
    EXPECT_EQ(w.ZoomPageBreak, out) << in;
  }
}

TEST(SclRecordTest, Zoom) {
  struct Case {
    int num, den, zoom;
  };
  // The zoom is 100 * num / den, rounded with halves going to the even number: 1/200 is 0.5 and
  // gives 0, 3/200 is 1.5 and gives 2, 1/40 is 2.5 and gives 2. A zero fraction reads as 100.
  for (const Case& c : {Case{3, 4, 75}, Case{1, 3, 33}, Case{0, 0, 100}, Case{1, 200, 0}, Case{3, 200, 2},
                        Case{1, 40, 2}, Case{5, 3, 167}}) {
    TSCLRecord r(0xA0, Bytes{static_cast<std::uint8_t>(c.num), 0, static_cast<std::uint8_t>(c.den), 0});
    EXPECT_EQ(r.Get_Zoom(), c.zoom) << c.num << "/" << c.den;
  }
  EXPECT_EQ(TSCLRecord(5).Data, (Bytes{10, 0, 100, 0}));
  // The requested 1000 is held to 400 = 0x0190, over a denominator of 100.
  EXPECT_EQ(TSCLRecord(1000).Data, (Bytes{0x90, 0x01, 100, 0}));
  EXPECT_EQ(Saved(TSCLRecord(75)), (Bytes{0xA0, 0, 4, 0, 75, 0, 100, 0}));
}

TEST(PlvRecordTest, NewBodyAndOptions) {
  TPlvRecord r(5, true, false, true);
  // The constructor stores the zoom 5 as given, while the setter below raises it to 10. Bit 0x04
  // hides the white space, so showing it clears the bit; with the ruler bit 0x02 the options go
  // from 0x05 to 0x03.
  EXPECT_EQ(r.Data, (Bytes{0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0x05, 0}));
  EXPECT_FALSE(r.Get_ShowWhitespace());
  r.Set_ShowWhitespace(true);
  r.Set_ShowRuler(true);
  EXPECT_EQ(r.Data[14], 0x03);
  r.Set_ZoomPageLayout(5);
  EXPECT_EQ(r.Get_ZoomPageLayout(), 10);
  r.Set_ZoomPageLayout(0);
  EXPECT_EQ(r.Get_ZoomPageLayout(), 0);
}

TEST(PaneRecordTest, BodyAndGridCheck) {
  TPaneRecord p(0x41, Bytes{2, 0, 5, 0, 5, 0, 2, 0, 0, 0});
  EXPECT_EQ(p.X, 2);
  EXPECT_EQ(p.Y, 5);
  EXPECT_EQ(Saved(p), (Bytes{0x41, 0, 10, 0, 2, 0, 5, 0, 5, 0, 2, 0, 0, 0}));
  // Rows end at 65535 and columns at 255 in this format. Fields accept larger values, and the
  // check comes when the record is saved.
  p.FirstRow = 65536;
  try {
    Saved(p);
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 49);
  }
  p.FirstRow = 0;
  p.FirstCol = 256;
  EXPECT_THROW(Saved(p), ETabulonXlsAdapterException);

  TPaneRecord q(0x41, Bytes{1, 0, 2, 0, 3, 0, 4, 0, 3, 0});
  testing::TBytePxlStream pxl;
  q.SaveToPxl(pxl, 0, testing::UnusedPxlSaveData());
  EXPECT_EQ(pxl.bytes, (Bytes{0x41, 1, 0, 2, 0, 3, 0, 4, 0, 3}));
}

TEST(PaneRecordTest, EnsureSelectedVisibleAndSelectionPanes) {
  struct Case {
    int x, y, active, visible, forSelection;
  };
  // Panes are 0 bottom right, 1 top right, 2 bottom left, 3 top left. The visible pane equals the
  // active one with bit 2 added when X is 0 and bit 1 when Y is 0: X=5, Y=0 turns 2 into 3. The
  // selection pane follows from the splits instead, so that same case gives 1.
  for (const Case& c : {Case{0, 0, 0, 3, 3}, Case{0, 5, 0, 2, 2}, Case{5, 0, 0, 1, 1}, Case{5, 5, 0, 0, 0},
                        Case{0, 5, 1, 3, 2}, Case{5, 0, 1, 1, 1}, Case{5, 0, 2, 3, 1}, Case{0, 5, 2, 2, 2},
                        Case{0, 0, 3, 3, 3}, Case{0, 0, 7, 7, 3}}) {
    TPaneRecord p;
    p.X = c.x;
    p.Y = c.y;
    p.ActivePane = c.active;
    p.EnsureSelectedVisible();
    EXPECT_EQ(p.ActivePane, c.visible) << c.x << "," << c.y << "," << c.active;
    EXPECT_EQ(p.ActivePaneForSelection(), c.forSelection);
  }
  TPaneRecord none;
  EXPECT_TRUE(none.IncludesPaneForSelection(3));
  EXPECT_FALSE(none.IncludesPaneForSelection(0));
  none.X = 4;
  EXPECT_TRUE(none.IncludesPaneForSelection(1));
  EXPECT_FALSE(none.IncludesPaneForSelection(2));
  none.X = 0;
  none.Y = 4;
  EXPECT_TRUE(none.IncludesPaneForSelection(2));
  EXPECT_FALSE(none.IncludesPaneForSelection(1));
  none.X = 4;
  // With both splits all four panes exist, so each can hold a selection.
  for (int pane = 0; pane < 4; ++pane) EXPECT_TRUE(none.IncludesPaneForSelection(pane));
}

TEST(PaneRecordTest, ArrangeInsertRangeMovesFrozenSplits) {
  const int lastCol = TTbnConsts::Max_Columns();
  const int lastRow = TTbnConsts::Max_Rows();
  auto frozenAt5 = [] {
    auto p = std::make_unique<TPaneRecord>();
    p->X = 5;
    p->Y = 5;
    p->FirstRow = 5;
    p->FirstCol = 5;
    return p;
  };
  auto p = frozenAt5();
  // One row copied twice above the split pushes it down by 2, from 5 to 7; the first visible row
  // moves with it.
  p->ArrangeInsertRange(2, 0, 2, lastCol, 2, 0, true);
  EXPECT_EQ(p->Y, 7);
  EXPECT_EQ(p->FirstRow, 7);
  EXPECT_EQ(p->X, 5);

  p = frozenAt5();
  // A count of -1 deletes rows 3 to 12. Only rows 3 and 4 lie above the split at 5, so it stops at
  // 3 instead of going down by ten.
  p->ArrangeInsertRange(3, 0, 12, lastCol, -1, 0, true);
  EXPECT_EQ(p->Y, 3);

  p = frozenAt5();
  p->ArrangeInsertRange(2, 1, 2, lastCol, 2, 0, true);  // not every column
  EXPECT_EQ(p->Y, 5);
  p->ArrangeInsertRange(2, 0, 2, lastCol, 2, 0, false);  // not frozen
  EXPECT_EQ(p->Y, 5);
  p->ArrangeInsertRange(6, 0, 6, lastCol, 2, 0, true);  // below the split
  EXPECT_EQ(p->Y, 5);

  p = frozenAt5();
  // Two full columns inserted three times add 6, so the split goes from 5 to 11 while the row
  // split stays.
  p->ArrangeInsertRange(0, 1, lastRow, 2, 0, 3, true);
  EXPECT_EQ(p->X, 11);
  EXPECT_EQ(p->FirstCol, 11);
  EXPECT_EQ(p->Y, 5);
}

TEST(SyncRecordTest, ReadAndWritten) {
  TSyncRecord s(0x97, Bytes{3, 0, 4, 0});
  EXPECT_EQ(Saved(s), (Bytes{0x97, 0, 4, 0, 3, 0, 4, 0}));
  s.Col = 300;
  EXPECT_THROW(Saved(s), ETabulonXlsAdapterException);
}

// Builds a tab colour body: 12 bytes of repeated record header, the length 40 at offset 12, the
// index at 16, options at 20, colour kind at 24, value at 28 and tint at 32. The total is 40 only
// if the caller passes 4 value bytes and 8 tint bytes.
Bytes SheetExtBody(std::uint32_t index, std::uint32_t options, std::uint32_t kind, Bytes value, Bytes tint) {
  Bytes b = {0x62, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0};
  auto put32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(index);
  put32(options);
  put32(kind);
  b.insert(b.end(), value.begin(), value.end());
  b.insert(b.end(), tint.begin(), tint.end());
  return b;
}

const Bytes kZeroTint(8, 0);
// The double 0.5, low byte first.
const Bytes kTintHalf = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};

TEST(SheetExtRecordTest, AutomaticTabColourIsThe40ByteDefault) {
  TSheetExtRecord r{TExcelColor::Automatic()};
  EXPECT_EQ(Saved(r),
            testing::Concat({{0x62, 0x08, 40, 0}, SheetExtBody(0x7F, 0xFF, 0, {0, 0, 0, 0}, kZeroTint)}));
  EXPECT_EQ(r.TotalSize(), 44);
}

TEST(SheetExtRecordTest, ColourKindsRoundTrip) {
  // Palette index 10, RGB with a tint, theme slot 4; each read back and written byte for byte.
  const Bytes bodies[] = {SheetExtBody(10, 10 | 0x80, 1, {10, 0, 0, 0}, kZeroTint),
                          SheetExtBody(0x7F, 0x7F | 0x100, 2, {0x12, 0x34, 0x56, 0xFF}, kTintHalf),
                          SheetExtBody(0x7F, 0x7F | 0x80, 3, {4, 0, 0, 0}, kZeroTint)};
  for (const Bytes& body : bodies) {
    TSheetExtRecord r(0x0862, body);
    EXPECT_EQ(Saved(r), testing::Concat({{0x62, 0x08, 40, 0}, body}));
  }
  TSheetExtRecord rgb(0x0862, bodies[1]);
  EXPECT_EQ(rgb.GetTabColor().Get_RGB() & 0xFFFFFF, 0x123456);
  EXPECT_DOUBLE_EQ(rgb.GetTabColor().Tint(), 0.5);
  EXPECT_FALSE(rgb.CondFmtCalc);
  // Option bit 0x80 stands for CondFmtCalc and 0x100 for NotPublished; this body has only the
  // second.
  EXPECT_TRUE(rgb.NotPublished);
}

TEST(SheetExtRecordTest, ShortBodyAndDisagreeingIndexes) {
  Bytes shortBody = SheetExtBody(12, 0, 0, {}, {});
  // Twenty bytes end right after the index at 16, so the options are absent and their defaults
  // apply. Binary index 12 is palette entry 5, as the first 7 places are skipped.
  shortBody.resize(20);
  TSheetExtRecord r(0x0862, shortBody);
  EXPECT_EQ(r.GetTabColor().Get_Index(), 5);
  EXPECT_TRUE(r.CondFmtCalc);
  EXPECT_FALSE(r.NotPublished);
  // Saved always with the 40-byte body.
  EXPECT_EQ(Saved(r),
            testing::Concat({{0x62, 0x08, 40, 0}, SheetExtBody(12, 12 | 0x80, 1, {12, 0, 0, 0}, kZeroTint)}));

  // Another application changed the index at 16 only: it wins over the extended colour.
  TSheetExtRecord changed(0x0862, SheetExtBody(12, 10, 1, {10, 0, 0, 0}, kZeroTint));
  EXPECT_EQ(changed.GetTabColor().Get_Index(), 5);
}

TEST(CustomViewRecordsTest, ViewIdentifierAndEnd) {
  // The first three identifier parts are stored low byte first and the last eight bytes in order.
  // The 17th byte, 0xEE, lies outside the identifier and must survive saving.
  Bytes body = {0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0xCD, 0xAB, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE};
  TUserSViewBeginRecord r(0x01AA, body);
  const TGuid g = r.Get_CustomView();
  EXPECT_EQ(g.D1, 0x12345678u);
  EXPECT_EQ(g.D2, 0x1234);
  EXPECT_EQ(g.D3, 0xABCD);
  EXPECT_EQ(g.D4[7], 8);
  EXPECT_EQ(Saved(r), testing::Concat({{0xAA, 0x01, 17, 0}, body}));
  EXPECT_EQ(testing::Written([](IDataStream& s) { TUserSViewEndRecord::SaveRecord(s); }),
            (Bytes{0xAB, 0x01, 2, 0, 1, 0}));
  EXPECT_EQ(TUserSViewEndRecord::StandardSize(), 6);
  TUserSViewEndRecord end(0x01AB, Bytes{1, 0});
  // The end record is written through the static SaveRecord; saving an instance is refused.
  EXPECT_THROW(Saved(end), ETabulonCoreException);
}

}  // namespace
}  // namespace tabulon
