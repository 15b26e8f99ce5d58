// The sheet window: SELECTION records, which panes keep their selection, freezing, splitting,
// scrolling, zoom and the sheet view.
#include <gtest/gtest.h>

#include "engine/core/tbn_consts.h"
#include "engine/model/sheet_window.h"
#include "engine/records/base_record.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;

namespace {

// Captures the exact bytes a window writes, so the tests can walk the record headers and hold the
// length against TotalSize for the same save data and dialog flag.
Bytes SaveWindow(const TWindow& window, TSaveData& saveData, bool isDialog = false) {
  return Capture([&](IDataStream& s) { window.SaveToStream(s, saveData, isDialog); });
}

// Record ids in a written stream.
std::vector<int> Ids(const Bytes& bytes) {
  std::vector<int> ids;
  // A record is a two-byte id, a two-byte body length, both low byte first, and the body. 1D 00 0F
  // 00 gives id 0x001D and a step of 4 + 15 = 19 bytes.
  for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4 + (bytes[p + 2] | bytes[p + 3] << 8))
    ids.push_back(bytes[p] | bytes[p + 1] << 8);
  return ids;
}

// The body starts at the pane byte, without the four header bytes. The unique_ptr hands the record
// over to AddBiff8Record.
std::unique_ptr<TBiff8SelectionRecord> WindowRecord(const Bytes& body) {
  return std::make_unique<TBiff8SelectionRecord>(kSelectionId, body);
}

}  // namespace

TEST(SheetSelection, WholeColumnWithActiveRowPastTheGridIsClampedNotTruncated) {
  TSheetSelection sel;
  const int lastRow = TTbnConsts::Max_Rows();
  // Active row 70000 does not fit the record's 16 bits: cut to its low half it would be 70000 -
  // 65536 = 4464, so the FF FF expected below can only come from clamping.
  sel.Select(3, {TXlsCellRange::Create(0, 1, lastRow, 1)}, 70000, 1, 0);
  TWindow w;
  // SaveToStream takes the window as well, because the window's pane state decides which panes are
  // written. This one has no PANE record, so pane 3 is saved.
  w.Selection = sel;
  TSaveData sd;
  const Bytes got = Capture([&](IDataStream& s) { sel.SaveToStream(s, sd, w); });
  // After the header: pane 3, active row 0xFFFF, active column 1, active index 0, one range, then
  // rows 0 to 0xFFFF as words and columns 1 to 1 as single bytes.
  const Bytes want = {0x1D, 0x00, 0x0F, 0x00, 0x03, 0xFF, 0xFF, 0x01, 0x00, 0x00,
                      0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x01};
  EXPECT_EQ(got, want);
  EXPECT_EQ(sel.TotalSize(sd, w), static_cast<int>(want.size()));
}

TEST(SheetSelection, ManyRangesSplitIntoRecordsOfAtMost1367) {
  std::vector<TXlsCellRange> ranges;
  // Each range is one cell in a row of its own. The column stays below 200, so it fits the
  // record's single byte unchanged.
  for (int i = 0; i < 3000; ++i) ranges.push_back(TXlsCellRange::Create(i, i % 200, i, i % 200));
  TWindow w;
  w.Selection.Select(3, ranges, 5, 7, 2);
  TSaveData sd;
  const Bytes bytes = SaveWindow(w, sd);
  std::vector<int> counts;
  std::vector<int> lengths;
  // From the record start, the pane is at offset 4, the active row at 5, the active column at 7,
  // the active index at 9 and the range count at 11.
  for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4 + (bytes[p + 2] | bytes[p + 3] << 8)) {
    ASSERT_EQ(bytes[p], 0x1D);
    lengths.push_back(4 + (bytes[p + 2] | bytes[p + 3] << 8));
    counts.push_back(bytes[p + 11] | bytes[p + 12] << 8);
    EXPECT_EQ(bytes[p + 5], 5);  // every chunk repeats the active cell
    EXPECT_EQ(bytes[p + 7], 7);
    EXPECT_EQ(bytes[p + 9], 2);
  }
  // Two full records take 2734 of the 3000 ranges, which leaves 266.
  EXPECT_EQ(counts, (std::vector<int>{1367, 1367, 266}));
  // Each length is 4 header bytes, 9 fixed body bytes and 6 per range: 13 + 6 * 1367 = 8215 and 13
  // + 6 * 266 = 1609.
  EXPECT_EQ(lengths, (std::vector<int>{8215, 8215, 1609}));
  EXPECT_EQ(w.TotalSize(sd, false), static_cast<int>(bytes.size()));
  // A repeatable save that leaves pane selections out writes none.
  TSaveData repeatable;
  repeatable.RepeatableOptions = 2;
  EXPECT_TRUE(SaveWindow(w, repeatable).empty());
  EXPECT_EQ(w.TotalSize(repeatable, false), 0);
}

TEST(SheetSelection, LoadedRecordsAddUpAndABadPaneIsDropped) {
  TSheetSelection sel;
  // pane 2, active (4, 1), index 0, one range rows 4..65535 columns 1..255
  sel.AddBiff8Record(WindowRecord({2, 4, 0, 1, 0, 0, 0, 1, 0, 4, 0, 0xFF, 0xFF, 1, 0xFF}));
  // A second record for pane 2 appends its range to the first, while its active cell (9, 3) and
  // index 1 replace the earlier ones.
  sel.AddBiff8Record(WindowRecord({2, 9, 0, 3, 0, 1, 0, 1, 0, 9, 0, 9, 0, 3, 3}));
  sel.AddBiff8Record(WindowRecord({7, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1}));
  // A count larger than the body holds reads only the whole ranges present.
  sel.AddBiff8Record(WindowRecord({1, 0, 0, 0, 0, 0, 0, 9, 0, 2, 0, 2, 0, 2, 2}));

  const auto two = sel.GetSelection(2);
  ASSERT_EQ(two.size(), 2u);
  // The grid limits of the file format, row 65535 and column 255, widen to the model's last row
  // and column. Row 4 and column 1 are below them and stay.
  EXPECT_EQ(two[0], TXlsCellRange::Create(4, 1, TTbnConsts::Max_Rows(), TTbnConsts::Max_Columns()));
  EXPECT_EQ(two[1], TXlsCellRange::Create(9, 3, 9, 3));
  // The record holds zero-based (9, 3), the getter counts from 1, hence (10, 4).
  EXPECT_EQ(sel.GetActiveCellBase1(2), TCellAddress::Create(10, 4));
  EXPECT_EQ(sel.ActiveCellId(2), 1);
  // The record claims nine ranges, but its 15-byte body has room for one after the 9 fixed bytes.
  EXPECT_EQ(sel.GetSelection(1).size(), 1u);
  for (int pane : {0, 3}) EXPECT_EQ(sel.CalcPane(pane), nullptr);
  EXPECT_EQ(sel.CalcPane(7), nullptr);
  EXPECT_TRUE(sel.GetActiveCellBase1(0).Equals(TCellAddress::Empty()));
}

TEST(SheetSelection, WhichPanesAreSavedAndInWhatOrder) {
  struct Case {
    const char* name;
    bool pane;
    bool frozen;
    int x, y;
    std::vector<int> panes;
  };
  const Case cases[] = {
      {"no PANE record: pane 3 only", false, false, 0, 0, {3}},
      {"split both ways: order 3, 1, 2, 0", true, false, 300, 400, {3, 1, 2, 0}},
      {"split by columns", true, false, 300, 0, {3, 1}},
      {"split by rows", true, false, 0, 400, {3, 2}},
      {"frozen both ways: the active pane", true, true, 2, 3, {0}},
      {"frozen rows", true, true, 0, 3, {2}},
  };
  for (const Case& c : cases) {
    TWindow w;
    // Creates Window2, which the next line dereferences.
    w.EnsureRequiredRecords(0);
    w.Window2->Set_IsFrozen(c.frozen);
    if (c.pane) {
      w.AddOrRemovePane(true);
      w.Pane->X = c.x;
      w.Pane->Y = c.y;
    }
    // All four panes get a selection, so a pane absent from the output was left out by the saving
    // rule and not for want of data.
    for (int p = 0; p < 4; ++p) w.Selection.Select(p, {TXlsCellRange::Create(p, p, p, p)}, -1, -1, 0);
    TSaveData sd;
    const Bytes bytes = Capture([&](IDataStream& s) { w.Selection.SaveToStream(s, sd, w); });
    std::vector<int> panes;
    for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4 + (bytes[p + 2] | bytes[p + 3] << 8))
      panes.push_back(bytes[p + 4]);
    EXPECT_EQ(panes, c.panes) << c.name;
    EXPECT_EQ(w.Selection.TotalSize(sd, w), static_cast<int>(bytes.size())) << c.name;
  }
}

TEST(SheetWindow, SavesItsRecordsInOrderAndADialogSheetLeavesOutZoomAndLayout) {
  TWindow w;
  w.EnsureRequiredRecords(0);
  w.SetSheetView({1, true, true, 0, 120, 0});
  w.SplitWindow(500, 0);
  w.Selection.Select(3, {TXlsCellRange::Create(1, 1, 1, 1)}, -1, -1, 0);
  TSaveData sd;
  const Bytes normal = SaveWindow(w, sd);
  // WINDOW2, PLV, SCL, PANE and SELECTION, in that order. The column split would allow panes 3 and
  // 1, but only pane 3 has a selection, so one SELECTION record follows.
  EXPECT_EQ(Ids(normal), (std::vector<int>{0x023E, 0x088B, 0x00A0, 0x0041, 0x001D}));
  EXPECT_EQ(w.TotalSize(sd, false), static_cast<int>(normal.size()));
  const Bytes dialog = SaveWindow(w, sd, true);
  EXPECT_EQ(Ids(dialog), (std::vector<int>{0x023E, 0x0041, 0x001D}));
  EXPECT_EQ(w.TotalSize(sd, true), static_cast<int>(dialog.size()));

  TWindow chart;
  chart.EnsureRequiredRecords(1);
  // 14 bytes are the 4-byte header and a 10-byte body.
  EXPECT_EQ(chart.Window2->TotalSize(), 14);
}

TEST(SheetWindow, FreezingMovesTheSelectionAndUnfreezingMovesItBack) {
  TWindow w;
  w.EnsureRequiredRecords(0);
  w.Selection.Select(3, {TXlsCellRange::Create(5, 5, 6, 6)}, -1, -1, 0);
  // Two rows and three columns are frozen, which makes pane 0 the active one, so the selection has
  // to move there from pane 3.
  w.FreezePanes(2, 3);
  ASSERT_NE(w.Pane, nullptr);
  EXPECT_TRUE(w.Window2->Get_IsFrozen());
  EXPECT_TRUE(w.Window2->Get_IsFrozenButNoSplit());
  EXPECT_EQ(w.GetFrozenPanes(), TCellAddress::Create(2, 3));
  // Frozen panes and a split share the PANE record. Each getter answers (0, 0) while the record is
  // in use for the other.
  EXPECT_EQ(w.GetSplitWindow(), (std::pair<int, int>{0, 0}));
  EXPECT_EQ(w.GetActivePaneForSelection(), 0);
  EXPECT_EQ(w.Pane->FirstRow, 2);
  EXPECT_EQ(w.Pane->FirstCol, 3);
  EXPECT_EQ(w.Selection.GetSelection(0).size(), 1u);
  // The selection is moved and not copied: pane 3 must hold nothing afterwards.
  EXPECT_EQ(w.Selection.CalcPane(3), nullptr);

  // Freezing at (0, 0) unfreezes: the PANE record goes, and the selection returns to pane 3, the
  // only pane left.
  w.FreezePanes(0, 0);
  EXPECT_EQ(w.Pane, nullptr);
  EXPECT_FALSE(w.Window2->Get_IsFrozen());
  EXPECT_EQ(w.Selection.GetSelection(3).size(), 1u);
  for (int p : {0, 1, 2}) EXPECT_EQ(w.Selection.CalcPane(p), nullptr);
  EXPECT_EQ(w.GetActivePaneForSelection(), 3);

  // A split keeps the selection where it is.
  w.SplitWindow(1200, 800);
  EXPECT_EQ(w.GetSplitWindow(), (std::pair<int, int>{1200, 800}));
  EXPECT_EQ(w.GetFrozenPanes(), TCellAddress::Create(0, 0));
  EXPECT_EQ(w.Selection.GetSelection(3).size(), 1u);
  EXPECT_EQ(w.Pane->FirstRow, 1);
  w.SplitWindow(0, 0);
  EXPECT_EQ(w.Pane, nullptr);
}

TEST(SheetWindow, ScrollingReachesTheRecordsOfEachPane) {
  TWindow w;
  w.EnsureRequiredRecords(0);
  w.ScrollWindow(0, 40, 50);  // no PANE: nothing applies to pane 0
  EXPECT_EQ(w.GetWindowScroll(0), TCellAddress::Create(0, 0));
  // Pane 3 can scroll without a PANE record, and the position must survive the split that follows.
  w.ScrollWindow(3, 10, 11);
  w.SplitWindow(100, 100);
  w.ScrollWindow(0, 20, 21);
  EXPECT_EQ(w.GetWindowScroll(3), TCellAddress::Create(10, 11));
  EXPECT_EQ(w.GetWindowScroll(0), TCellAddress::Create(20, 21));
  // Panes 1 and 2 were never scrolled themselves. Pane 1 shares its row with pane 3 and its column
  // with pane 0; pane 2 shares its row with pane 0 and its column with pane 3.
  EXPECT_EQ(w.GetWindowScroll(1), TCellAddress::Create(10, 21));
  EXPECT_EQ(w.GetWindowScroll(2), TCellAddress::Create(20, 11));
}

TEST(SheetWindow, ZoomAndViews) {
  TWindow w;
  w.EnsureRequiredRecords(0);
  EXPECT_EQ(w.Get_Zoom(), 100);
  w.Set_Zoom(150);
  EXPECT_EQ(w.Get_Zoom(), 150);
  EXPECT_EQ(w.Window2->ZoomNormal, 150);
  EXPECT_EQ(w.GetViewType(), 0);

  struct Case {
    int kind, zoom, scl;
  };
  // A zoom of 0 falls back to the view's default, 60 for view 2 and 100 for views 0 and 1. The
  // window is reused, so the first case also shows that the earlier 150 is not kept.
  for (const Case c :
       {Case{2, 0, 60}, Case{0, 0, 100}, Case{1, 0, 100}, Case{2, 75, 75}, Case{1, 130, 130}}) {
    TSheetView v;
    v.ViewType = c.kind;
    // All three zooms are equal, so the expected value holds whichever one the view type picks.
    v.ZoomNormal = v.ZoomPageLayout = v.ZoomPageBreakPreview = c.zoom;
    w.SetSheetView(v);
    EXPECT_EQ(w.GetViewType(), c.kind) << c.kind << " " << c.zoom;
    EXPECT_EQ(w.Get_Zoom(), c.scl) << c.kind << " " << c.zoom;
  }
  // The last case of the loop is still in force: view 1 at 130.
  TSheetView v = w.GetSheetView();
  EXPECT_EQ(v.ViewType, 1);
  EXPECT_EQ(v.ZoomPageLayout, 130);
  v.ShowRuler = false;
  v.ShowWhitespace = false;
  w.SetSheetView(v);
  EXPECT_FALSE(w.GetSheetView().ShowRuler);
  EXPECT_FALSE(w.GetSheetView().ShowWhitespace);
  w.Set_Zoom(90);  // page layout: the PLV zoom follows
  EXPECT_EQ(w.Plv->Get_ZoomPageLayout(), 90);

  // Cloned after the zoom change, so the copy has to carry 90 in both the layout record and the
  // current zoom.
  const auto copy = w.Clone();
  EXPECT_EQ(copy->GetSheetView().ZoomPageLayout, 90);
  EXPECT_EQ(copy->Get_Zoom(), 90);
}
