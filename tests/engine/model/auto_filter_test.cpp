// A sheet's sort and autofilter: save order and sizes, where loaded records go, and setting,
// finding and removing an autofilter through the sheet's merged cells, names and drop-downs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "engine/core/tabulon_exception.h"
#include "engine/model/auto_filter.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;

namespace autofiltertest {

// Each test builds a sheet's TSortAndFilter in memory, drives it and compares the outcome with
// literal record ids, counts or ranges. Saved bytes are captured and split back into ids, while
// loading is fed hand-made records whose last or first byte is a mark, so a test can tell which
// record ended up where. Setting and removing an autofilter goes through fakes for merged cells,
// names and drop-downs, grouped in TLinked, which keep what they were told and hand it back. The
// range is held by the names fake, so the tests read it back through GetAutoFilterRange.
std::vector<int> RecordIds(const Bytes& bytes) {
  std::vector<int> ids;
  // A record is a little-endian id word, a little-endian length word and then the body, so the
  // step is 4 plus the length. With 90 00 08 00 at 0, the next header is at 12. The loop ends when
  // fewer than 4 bytes are left for a header.
  for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4 + (bytes[p + 2] | bytes[p + 3] << 8))
    ids.push_back(bytes[p] | bytes[p + 1] << 8);
  return ids;
}

// Runs a real save into memory, so the ids, the sizes and the copies are all checked against the
// same bytes.
Bytes SaveFilters(const TSortAndFilter& sf, bool isMacro) {
  TSaveData sd;
  return Capture([&](IDataStream& s) { sf.SaveToStream(s, sd, isMacro); });
}

std::unique_ptr<TxBaseRecord> Rec(int id, Bytes body) {
  return std::make_unique<TxBaseRecord>(id, std::move(body));
}

// SORTDATA of a kind: the kind sits in bits 3-5 of the word at 12.
std::unique_ptr<TxBaseRecord> SortData(int kind, std::uint8_t mark) {
  // Twenty bytes leave room for the kind at 12 and for a mark in the last byte, which the load
  // test reads back as Data[19]. Kind 2 is stored as 2 << 3, that is 0x10.
  Bytes body(20, 0);
  body[12] = static_cast<std::uint8_t>(kind << 3);
  body[19] = mark;
  return Rec(kSortDataId, body);
}

// Differs from a default TGuid only in D1, which is enough for SameGuid to tell the views apart as
// long as b is not 0.
TGuid GuidOf(std::uint8_t b) {
  TGuid g;
  g.D1 = b;
  return g;
}

// AUTOFILTER12 of the sheet filter (list id 0xFFFFFFFF) or of a table, for a view's GUID.
std::unique_ptr<TxBaseRecord> AutoFilter12(bool sheetFilter, const TGuid& view, std::uint8_t mark) {
  // The list id takes bytes 40 to 43 and the GUID starts at 44. Only the low byte of D1 is
  // written, so this matches GuidOf values, whose other fields keep their defaults, but not a GUID
  // in general. The mark sits in the last byte, 63.
  Bytes body(64, 0);
  if (sheetFilter)
    for (int i = 40; i < 44; ++i) body[i] = 0xFF;
  body[44] = static_cast<std::uint8_t>(view.D1);
  body[63] = mark;
  return Rec(kAutoFilter12Id, body);
}

// Stands in for the sheet's custom views. A default GUID leads to the sheet's own autofilter,
// GuidOf(7) to the view held here, and other GUIDs to null, which stands for a view that does not
// exist. It keeps a reference to the sheet's autofilter, so the TSortAndFilter has to outlive it.
class TFakeViews : public ICustomViewAutoFilters {
 public:
  explicit TFakeViews(TAutoFilter& sheet) : sheet_(sheet) {}
  TAutoFilter* GetCustomViewAutoFilter(const TGuid& guid) override {
    if (SameGuid(guid, TGuid())) return &sheet_;
    return SameGuid(guid, GuidOf(7)) ? &view : nullptr;
  }
  TAutoFilter view;

 private:
  TAutoFilter& sheet_;
};

// Answers with the first listed range that holds the cell, or with the cell alone as a 1 x 1
// range. Callers therefore get a usable range for unmerged cells too.
class TFakeMerged : public IMergedCellBounds {
 public:
  std::vector<TXlsCellRange> ranges;
  TXlsCellRange CellMergedBounds(std::int32_t row, std::int32_t col) const override {
    for (const TXlsCellRange& r : ranges)
      if (r.HasRow(row) && r.HasCol(col)) return r;
    return TXlsCellRange::Create(row, col, row, col);
  }
};

// Holds one rectangle for the whole workbook. Reading ignores the sheet index and fills the four
// outputs even when it returns false, so a caller that skipped the result would see a plausible
// range. Writing counts the calls and reports a name afterwards only if the sheet index was 2,
// which catches a wrong index.
class TFilterFakeNames : public IFilterDatabaseNames {
 public:
  bool has = false;
  int rect[4] = {0, 0, 0, 0};
  int sets = 0;
  bool GetFilterDatabase(std::int32_t, std::int32_t& top, std::int32_t& left, std::int32_t& bottom,
                         std::int32_t& right) const override {
    top = rect[0];
    left = rect[1];
    bottom = rect[2];
    right = rect[3];
    return has;
  }
  void SetFilterDatabase(std::int32_t sheetIndex, std::int32_t row, std::int32_t firstCol,
                         std::int32_t lastCol) override {
    ++sets;
    has = sheetIndex == 2;
    rect[0] = row;
    rect[1] = firstCol;
    // The bottom is the header row itself, so a range set through this fake is one row high.
    rect[2] = row;
    rect[3] = lastCol;
  }
};

// Records the drop-downs in the order they are added, which the tests compare exactly. A removal
// clears them all and is counted, so a test can tell "removed" from "there were none".
class TFilterFakeDropDowns : public IFilterDropDowns {
 public:
  std::vector<std::tuple<int, int, int>> items;
  int removals = 0;
  void RemoveFilterDropDowns() override {
    ++removals;
    items.clear();
  }
  void AddFilterDropDown(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol) override {
    items.emplace_back(row, firstCol, lastCol);
  }
};

struct TLinked {
  TFakeMerged merged;
  TFilterFakeNames names;
  TFilterFakeDropDowns dropDowns;
  // The links point at this object's own members, so they are valid only while the TLinked lives.
  TAutoFilterLinks Links() { return {&merged, &names, &dropDowns}; }
};

// Fills each part with a different byte value, so a swapped or truncated body would show up when
// the copy's bytes are compared.
TEST(AutoFilter, SavesInOrderAndSizeMatchesBytes) {
  TSortAndFilter sf;
  sf.Sort = std::make_unique<TSortRecord>(kSortId, Bytes(8, 1));
  sf.SortData = std::make_unique<TSortDataRecord>(kSortDataId, Bytes(20, 2));
  sf.FilterMode = true;
  sf.DropDownObjIds = std::make_unique<TDropDownObjIdsRecord>(kDropDownObjIdsId, Bytes(14, 3));
  sf.AutoFilter->ArrowCount = 3;
  sf.AutoFilter->AddFilter(Rec(kAutoFilterId, Bytes(24, 4)));
  sf.AutoFilter->AddFilter(Rec(kAutoFilter12Id, Bytes(64, 5)));
  std::unique_ptr<TxBaseRecord> sortData = SortData(2, 6);
  // Kind 2 is the sort data that belongs to the autofilter. It gets the same id, 0x0895, as the
  // sheet's own SortData and is told apart in the file by coming last, after the filters.
  ASSERT_TRUE(sf.AutoFilter->AddFilterSortData(sortData));

  struct Case {
    bool macro;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {false, {0x0090, 0x0895, 0x009B, 0x0874, 0x009D, 0x009E, 0x087E, 0x0895}},
      // A macro sheet never writes FILTERMODE.
      {true, {0x0090, 0x0895, 0x0874, 0x009D, 0x009E, 0x087E, 0x0895}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = SaveFilters(sf, c.macro);
    EXPECT_EQ(RecordIds(bytes), c.ids) << c.macro;
    // TotalSize is worked out apart from the save, so a record left out of one but not of the
    // other shows here. The macro case is 4 bytes shorter, the size of the empty FILTERMODE
    // record.
    EXPECT_EQ(sf.TotalSize(c.macro), static_cast<int>(bytes.size())) << c.macro;
    EXPECT_EQ(SaveFilters(*sf.Clone(nullptr), c.macro), bytes) << c.macro;
  }
  // AUTOFILTERINFO carries the count.
  const Bytes bytes = SaveFilters(sf, false);
  // The records before it take 12 (SORT), 24 (SORTDATA), 4 (FILTERMODE) and 18 bytes (drop-down
  // ids), so AUTOFILTERINFO starts at 58. Its six bytes are the id 0x009D, the length 2 and the
  // count 3.
  EXPECT_EQ(
      Bytes(bytes.begin() + 4 + 8 + 4 + 20 + 4 + 4 + 14, bytes.begin() + 4 + 8 + 4 + 20 + 4 + 4 + 14 + 6),
      (Bytes{0x9D, 0x00, 0x02, 0x00, 0x03, 0x00}));
}

// A fresh object has no autofilter, and a count of 0 is a different state from that. HasAutoFilter
// must tell them apart although neither writes a byte, so a count of 0 cannot stand for "none".
TEST(AutoFilter, ZeroArrowsWriteNoInfoButStillCountAsAutoFilter) {
  TSortAndFilter sf;
  EXPECT_FALSE(sf.HasAutoFilter());
  EXPECT_TRUE(SaveFilters(sf, false).empty());
  EXPECT_EQ(sf.TotalSize(false), 0);
  sf.AutoFilter->ArrowCount = 0;
  EXPECT_TRUE(sf.HasAutoFilter());
  EXPECT_TRUE(SaveFilters(sf, false).empty());
  EXPECT_EQ(sf.TotalSize(false), 0);
}

// Feeds one object a stream of records and checks two things for each: the return value with the
// ownership of the record, and afterwards the place where its mark turned up. A record that is
// taken may still be dropped, so the return value alone does not show that it was kept.
TEST(AutoFilter, LoadedRecordsGoWhereTheyBelong) {
  TSortAndFilter sf;
  TFakeViews views(*sf.AutoFilter);
  TAutoFilter openView;
  struct Step {
    std::unique_ptr<TxBaseRecord> record;
    bool inView;
    bool taken;
  };
  std::vector<Step> steps;
  steps.push_back({Rec(kSortId, Bytes(8, 1)), false, true});
  steps.push_back({Rec(kFilterModeId, {}), false, true});
  steps.push_back({Rec(kDropDownObjIdsId, Bytes(14, 3)), false, true});
  steps.push_back({Rec(kAutoFilterInfoId, {2, 0}), false, true});
  steps.push_back({Rec(kAutoFilterId, Bytes(24, 0xA1)), false, true});
  // From here some records arrive while a view is open. The count 5 and the mark 0xA2 must land in
  // openView and leave the sheet's count of 2 and its 0xA1 alone.
  steps.push_back({Rec(kAutoFilterInfoId, {5, 0}), true, true});
  steps.push_back({Rec(kAutoFilterId, Bytes(24, 0xA2)), true, true});
  // AUTOFILTER12 records go by the GUID inside them, not by an open view. The default GUID leads
  // to the sheet and GuidOf(7) to the fake's view.
  steps.push_back({AutoFilter12(true, TGuid(), 0xB1), false, true});
  steps.push_back({AutoFilter12(true, GuidOf(7), 0xB2), false, true});
  // A view the sheet does not have: dropped.
  steps.push_back({AutoFilter12(true, GuidOf(9), 0xB3), false, true});
  // A table's filter is the sheet's business.
  steps.push_back({AutoFilter12(false, TGuid(), 0xB4), false, false});
  // The kind decides: 0 is the sheet's own sort and 2 the autofilter's. Kinds 1 and 3, further
  // down, are left to the caller.
  steps.push_back({SortData(0, 0xC0), false, true});
  steps.push_back({SortData(2, 0xC1), false, true});
  // Only the first autofilter sort data is kept, and none while a view is read.
  steps.push_back({SortData(2, 0xC2), false, true});
  steps.push_back({SortData(2, 0xC3), true, true});
  steps.push_back({SortData(1, 0xC4), false, false});
  steps.push_back({SortData(3, 0xC5), false, false});
  steps.push_back({Rec(0x0200, Bytes(14, 0)), false, false});
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step& s = steps[i];
    // Read before the call, because a record that is taken leaves s.record null.
    const int id = s.record->Id;
    EXPECT_EQ(sf.LoadRecord(s.record, s.inView ? &openView : nullptr, views), s.taken) << i;
    // A record not taken stays with the caller, whole.
    if (!s.taken) {
      ASSERT_NE(s.record, nullptr) << i;
      EXPECT_EQ(s.record->Id, id) << i;
      EXPECT_FALSE(s.record->Data.empty()) << i;
    } else {
      EXPECT_EQ(s.record, nullptr) << i;
    }
  }
  ASSERT_NE(sf.Sort, nullptr);
  EXPECT_TRUE(sf.FilterMode);
  ASSERT_NE(sf.DropDownObjIds, nullptr);
  ASSERT_NE(sf.SortData, nullptr);
  EXPECT_EQ(sf.SortData->Data[19], 0xC0);
  EXPECT_EQ(sf.AutoFilter->ArrowCount, 2);
  ASSERT_EQ(sf.AutoFilter->Filters->Get_Count(), 2);
  EXPECT_EQ(static_cast<TxBaseRecord*>(sf.AutoFilter->Filters->Get_Item(0))->Data[0], 0xA1);
  // The second filter of the sheet is the AUTOFILTER12 marked 0xB1, behind the AUTOFILTER loaded
  // earlier, so the two kinds share one list in load order.
  EXPECT_EQ(static_cast<TxBaseRecord*>(sf.AutoFilter->Filters->Get_Item(1))->Data[63], 0xB1);
  ASSERT_EQ(sf.AutoFilter->FilterSortData->Get_Count(), 1);
  EXPECT_EQ(static_cast<TxBaseRecord*>(sf.AutoFilter->FilterSortData->Get_Item(0))->Data[19], 0xC1);
  EXPECT_EQ(openView.ArrowCount, 5);
  ASSERT_EQ(openView.Filters->Get_Count(), 1);
  EXPECT_EQ(static_cast<TxBaseRecord*>(openView.Filters->Get_Item(0))->Data[0], 0xA2);
  EXPECT_EQ(openView.FilterSortData->Get_Count(), 0);
  // Only 0xB2 arrived here. 0xB3, for an unknown view, ended up in none of the lists checked.
  ASSERT_EQ(views.view.Filters->Get_Count(), 1);
  EXPECT_EQ(static_cast<TxBaseRecord*>(views.view.Filters->Get_Item(0))->Data[63], 0xB2);
  // Kept as their own classes, so copies stay what they are.
  EXPECT_NE(dynamic_cast<TAutoFilterRecord*>(sf.AutoFilter->Filters->Get_Item(0)), nullptr);
  EXPECT_NE(dynamic_cast<TAutoFilter12Record*>(sf.AutoFilter->Filters->Get_Item(1)), nullptr);
}

// Six bytes reach neither the kind at 12 nor the list id at 40, so the record cannot be sorted and
// stays with the caller. A one-byte AUTOFILTERINFO is taken all the same and counts as 0 arrows,
// which is still an autofilter.
TEST(AutoFilter, ShortRecordsAreLeftToTheSheetOrReadAsZero) {
  TSortAndFilter sf;
  TFakeViews views(*sf.AutoFilter);
  for (const int id : {kSortDataId, kAutoFilter12Id}) {
    std::unique_ptr<TxBaseRecord> r = Rec(id, Bytes(6, 0));
    EXPECT_FALSE(sf.LoadRecord(r, nullptr, views)) << id;
    EXPECT_NE(r, nullptr) << id;
  }
  std::unique_ptr<TxBaseRecord> info = Rec(kAutoFilterInfoId, {1});
  EXPECT_TRUE(sf.LoadRecord(info, nullptr, views));
  EXPECT_EQ(sf.AutoFilter->ArrowCount, 0);
}

// Walks the header row, row 4 of sheet 2, and expects a drop-down for each merged block or single
// cell that starts inside the columns. ArrowCount follows the columns instead: 2 to 5 gives 4
// arrows even when one merged header leaves a single drop-down.
TEST(AutoFilter, SetAutoFilterMakesOneDropDownPerMergedBlock) {
  struct Case {
    const char* name;
    std::vector<TXlsCellRange> merged;
    int first;
    int last;
    std::vector<std::tuple<int, int, int>> dropDowns;
    int arrows;
  };
  const Case cases[] = {
      {"plain cells", {}, 1, 3, {{4, 1, 1}, {4, 2, 2}, {4, 3, 3}}, 3},
      {"one merged header over 2..5", {TXlsCellRange::Create(4, 2, 4, 5)}, 2, 5, {{4, 2, 5}}, 4},
      // The first columns belong to a range that starts further left: no drop-down for it.
      {"starts inside a merged range",
       {TXlsCellRange::Create(3, 0, 4, 3)},
       2,
       6,
       {{4, 4, 4}, {4, 5, 5}, {4, 6, 6}},
       5},
      {"columns right to left",
       {TXlsCellRange::Create(4, 3, 4, 4)},
       5,
       2,
       {{4, 2, 2}, {4, 3, 4}, {4, 5, 5}},
       4},
  };
  for (const Case& c : cases) {
    TLinked l;
    l.merged.ranges = c.merged;
    // A leftover drop-down that must be gone afterwards, since setting an autofilter replaces the
    // drop-downs and does not add to them.
    l.dropDowns.items.emplace_back(0, 9, 9);
    TSortAndFilter sf;
    sf.SetAutoFilter(l.Links(), 2, 4, c.first, c.last);
    EXPECT_EQ(l.dropDowns.items, c.dropDowns) << c.name;
    EXPECT_EQ(sf.AutoFilter->ArrowCount, c.arrows) << c.name;
    EXPECT_EQ(l.names.sets, 1) << c.name;
    // The columns come back in ascending order, so the case given as 5 to 2 reads as 2 to 5.
    EXPECT_EQ(sf.GetAutoFilterRange(l.names, 2),
              TXlsCellRange::Create(4, std::min(c.first, c.last), 4, std::max(c.first, c.last)))
        << c.name;
  }
}

// The merged range starts at column 0, left of columns 1 to 3, so no block starts inside them. An
// autofilter without a drop-down is not created, and the old one goes with its filters, its filter
// mode and its drop-downs. The name is not written.
TEST(AutoFilter, NoBlockRemovesTheAutoFilter) {
  TLinked l;
  l.merged.ranges = {TXlsCellRange::Create(4, 0, 4, 3)};
  TSortAndFilter sf;
  sf.AutoFilter->ArrowCount = 2;
  sf.FilterMode = true;
  sf.AutoFilter->AddFilter(Rec(kAutoFilterId, Bytes(24, 0)));
  sf.SetAutoFilter(l.Links(), 2, 4, 1, 3);
  EXPECT_FALSE(sf.HasAutoFilter());
  EXPECT_FALSE(sf.FilterMode);
  EXPECT_EQ(sf.AutoFilter->Filters->Get_Count(), 0);
  EXPECT_EQ(l.dropDowns.removals, 1);
  EXPECT_EQ(l.names.sets, 0);
}

// Pins down the order of work: the links are checked before anything is altered, so after a throw
// the count, the mode, the name and the drop-downs are as they were.
TEST(AutoFilter, ChangesWithoutTheDrawingLayerRaiseNotSupportedAndChangeNothing) {
  TLinked l;
  TAutoFilterLinks noDrawing{&l.merged, &l.names, nullptr};
  TSortAndFilter sf;
  EXPECT_THROW(sf.SetAutoFilter(noDrawing, 2, 0, 0, 3), ETabulonException);
  EXPECT_FALSE(sf.HasAutoFilter());
  EXPECT_EQ(l.names.sets, 0);
  // With no autofilter there is nothing in the drawing to take away.
  sf.FilterMode = true;
  sf.RemoveAutoFilter(nullptr);
  EXPECT_FALSE(sf.FilterMode);
  // Returns without a throw although a rebuild is asked for, because there is no autofilter to
  // rebuild.
  sf.AddNewAutoFilters(noDrawing, 2, 0, 10, 0, 10, true);

  sf.SetAutoFilter(l.Links(), 2, 0, 0, 3);
  sf.FilterMode = true;
  // Now there are four arrows for columns 0 to 3, so removal needs the drawing and fails without
  // it.
  EXPECT_THROW(sf.RemoveAutoFilter(nullptr), ETabulonException);
  EXPECT_EQ(sf.AutoFilter->ArrowCount, 4);
  EXPECT_TRUE(sf.FilterMode);
  // The merged cells are needed as well. The four drop-downs must still be there, so the check
  // comes before the old ones are removed.
  EXPECT_THROW(sf.SetAutoFilter({nullptr, &l.names, &l.dropDowns}, 2, 0, 0, 3), ETabulonException);
  EXPECT_EQ(l.dropDowns.items.size(), 4u);
}

// A range is found only if there is an autofilter, the name exists and the name has a usable
// rectangle. A count of 0 arrows passes the first test, -1 does not, and a left column of -1 fails
// the last.
TEST(AutoFilter, RangeComesFromTheFilterDatabaseName) {
  struct Case {
    const char* name;
    int arrows;
    bool hasName;
    std::array<int, 4> rect;
    bool found;
  };
  const Case cases[] = {
      {"no autofilter", -1, true, {1, 1, 5, 3}, false},
      {"no name", 2, false, {1, 1, 5, 3}, false},
      {"name to nothing", 2, true, {1, -1, 5, 3}, false},
      {"usable", 0, true, {1, 1, 5, 3}, true},
  };
  for (const Case& c : cases) {
    TFilterFakeNames names;
    names.has = c.hasName;
    std::copy(c.rect.begin(), c.rect.end(), names.rect);
    TSortAndFilter sf;
    sf.AutoFilter->ArrowCount = c.arrows;
    const TXlsCellRange range = sf.GetAutoFilterRange(names, 2);
    EXPECT_EQ(!range.IsNull(), c.found) << c.name;
    // Row 3, column 2 lies inside rows 1 to 5 and columns 1 to 3. Row 6 and column 4, tried below,
    // each lie just outside one edge.
    EXPECT_EQ(sf.HasAutoFilter(names, 2, 3, 2), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(range, TXlsCellRange::Create(1, 1, 5, 3));
      EXPECT_FALSE(sf.HasAutoFilter(names, 2, 6, 2));
      EXPECT_FALSE(sf.HasAutoFilter(names, 2, 3, 4));
    }
  }
}

// The autofilter sits on row 4, columns 1 to 3, and setting it already counts as one write of the
// name. A second write therefore means it was rebuilt, as with rows 0 to 4 and columns 3 to 9,
// which meet it in column 3 only. When the name is lost there is no range to rebuild from, so the
// autofilter and its three drop-downs are removed.
TEST(AutoFilter, AddNewAutoFiltersRebuildsOrRemoves) {
  struct Case {
    const char* name;
    int firstRow, lastRow, firstCol, lastCol;
    bool rebuild;
    bool nameLost;
    int expectedSets;
    bool kept;
  };
  const Case cases[] = {
      {"header row in the rows, columns overlap", 0, 4, 3, 9, true, false, 2, true},
      {"no rebuild asked", 0, 4, 3, 9, false, false, 1, true},
      {"header row outside", 5, 9, 0, 9, true, false, 1, true},
      {"columns apart", 0, 4, 6, 9, true, false, 1, true},
      {"name gone", 0, 4, 0, 9, true, true, 1, false},
  };
  for (const Case& c : cases) {
    TLinked l;
    TSortAndFilter sf;
    sf.SetAutoFilter(l.Links(), 2, 4, 1, 3);
    if (c.nameLost) l.names.has = false;
    sf.AddNewAutoFilters(l.Links(), 2, c.firstRow, c.lastRow, c.firstCol, c.lastCol, c.rebuild);
    EXPECT_EQ(l.names.sets, c.expectedSets) << c.name;
    EXPECT_EQ(sf.HasAutoFilter(), c.kept) << c.name;
    EXPECT_EQ(l.dropDowns.items.size(), c.kept ? 3u : 0u) << c.name;
  }
}

TEST(AutoFilter, OpenXmlAutoFilterCopiesMoveTheRange) {
  TXlsxAutoFilter source;
  source.Range = TXlsCellRange::Create(2, 1, 10, 4);
  source.FilterColumns.push_back(std::make_unique<TXlsxFilterColumn>());
  source.FilterColumns.push_back(std::make_unique<TXlsxFilterColumn>());
  source.SortState = std::make_unique<TXlsxSortState>();
  // The arguments are a row and a column offset: rows 2 to 10 become 5 to 13 and columns 1 to 4
  // become 0 to 3.
  const auto copy = source.Clone(3, -1);
  EXPECT_EQ(copy->Range, TXlsCellRange::Create(5, 0, 13, 3));
  EXPECT_EQ(copy->FilterColumns.size(), 2u);
  EXPECT_NE(copy->SortState, nullptr);

  TXlsxAutoFilter unset;
  const auto unsetCopy = unset.Clone(3, 3);
  // An unset range must stay null. Adding the offsets to it could turn it into a range that looks
  // real.
  EXPECT_TRUE(unsetCopy->Range.IsNull());
  EXPECT_EQ(unsetCopy->SortState, nullptr);
}

}  // namespace autofiltertest
