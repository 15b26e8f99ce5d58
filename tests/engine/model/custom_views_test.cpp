// Custom views: records read inside a view stay with it, and each view writes one
// USERSVIEWBEGIN..USERSVIEWEND block in load order, without selections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/model/custom_views.h"
#include "engine/records/header_footer_records.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;

namespace customviewstest {

// Steps from one record header to the next. A header is four bytes, the id and then the body
// length, both low byte first, so 14 00 03 00 yields id 0x0014 and a jump of 7 bytes. Fewer than
// four bytes left over end the walk.
std::vector<int> BlockIds(const Bytes& bytes) {
  std::vector<int> ids;
  for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4 + (bytes[p + 2] | bytes[p + 3] << 8))
    ids.push_back(bytes[p] | bytes[p + 1] << 8);
  return ids;
}

// Cuts each body out by its stated length without checking it against the end, so the bytes must
// hold whole records.
std::vector<std::unique_ptr<TxBaseRecord>> ReadRecords(const Bytes& bytes) {
  std::vector<std::unique_ptr<TxBaseRecord>> records;
  for (std::size_t p = 0; p + 4 <= bytes.size();) {
    const std::size_t len = bytes[p + 2] | bytes[p + 3] << 8;
    records.push_back(std::make_unique<TxBaseRecord>(
        bytes[p] | bytes[p + 1] << 8, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(p + 4 + len))));
    p += 4 + len;
  }
  return records;
}

// Puts b at both ends of the GUID, in D1 and in the last byte of D4, so a test can check the first
// and the last stored byte.
TGuid ViewGuid(std::uint8_t b) {
  TGuid g;
  g.D1 = b;
  g.D4[7] = b;
  return g;
}

// The length field has 16 bits, so a body must stay below 65536 bytes.
Bytes Record(int id, const Bytes& body) {
  Bytes r{static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
          static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// Builds a 64-byte body whose first 16 bytes are the GUID and whose other 48 are 0x11 filler. For
// b = 1 the GUID bytes are 01, fourteen zeros, 01.
Bytes ViewBegin(std::uint8_t b) {
  Bytes body(64, 0x11);
  const TGuid g = ViewGuid(b);
  // The filler has to be cleared from the GUID's place first: middle bytes left at 0x11 would give
  // a GUID that ViewGuid(b) does not match.
  std::fill(body.begin(), body.begin() + 16, 0);
  body[0] = static_cast<std::uint8_t>(g.D1);
  body[15] = g.D4[7];
  return Record(kUserSViewBeginId, body);
}

// Both flags are set to true so that a test can tell from AlignWithMargins whether the record
// reached a page setup.
Bytes HeaderFooterOf(const TGuid& guid) {
  THeaderAndFooter hf;
  hf.ScaleWithDoc = true;
  hf.AlignWithMargins = true;
  return Capture([&](IDataStream& s) { THeaderFooterExtRecord::SaveRecord(s, guid, hf); });
}

Bytes Margin(int id, double value) {
  Bytes body(8);
  std::memcpy(body.data(), &value, 8);
  return Record(id, body);
}

// The part of a sheet that reads and writes page setup and custom views.
class TViewSheet : public ICustomViewSetups {
 public:
  std::unique_ptr<TPageSetup> setup = std::make_unique<TPageSetup>();
  std::unique_ptr<TCustomViewList> views = std::make_unique<TCustomViewList>();
  // The view now being read, owned by the list; null means that records belong to the sheet's own
  // setup.
  TCustomView* open = nullptr;

  TPageSetup* GetCustomViewSetup(const TGuid& guid) override {
    return views->GetCustomViewSetup(guid, *setup);
  }

  // Routes records by state: a begin record opens a view, an end record closes it, and what comes
  // between goes to that view. A HEADERFOOTER is the exception, placed by the GUID it carries.
  void Load(const Bytes& bytes) {
    for (std::unique_ptr<TxBaseRecord>& r : ReadRecords(bytes)) {
      if (r->Id == kUserSViewBeginId) {
        open = views->Add(std::make_unique<TUserSViewBeginRecord>(r->Id, std::move(r->Data)));
      } else if (r->Id == kUserSViewEndId) {
        open = nullptr;
      } else if (r->Id == kHeaderFooterId) {
        THeaderAndFooter read;
        // Stays null when the GUID names no view in the list, and the record is then dropped.
        TPageSetup* target = nullptr;
        THeaderFooterExtRecord::Parse(r->Data, *this, read, target);
        if (target) {
          // The plain header and footer texts come from other records, so they are carried over
          // before the whole structure is replaced. Without this, "view1" would be lost when the
          // view's HEADERFOOTER is read.
          read.DefaultHeader = target->HeaderFooter.DefaultHeader;
          read.DefaultFooter = target->HeaderFooter.DefaultFooter;
          target->HeaderFooter = read;
        }
      } else {
        // The record is passed by reference so that its taker can keep it. A view leaves a refused
        // record in r, which the failure message then reads.
        const bool taken = open ? open->LoadRecord(r) : setup->LoadRecord(r);
        ASSERT_TRUE(taken) << r->Id;
      }
    }
  }
  // The sheet's setup goes first under the empty GUID, then the views. The first test relies on
  // this order when it cuts the sheet part off by size.
  Bytes Save() const {
    TSaveData sd;
    return Capture([&](IDataStream& s) {
      setup->SaveToStream(s, sd, TGuid());
      views->SaveToStream(s, sd, TXlsCellRange::Null());
    });
  }
};

// Sheet records, then two views: the first with every kind of record a view takes, the second
// with a HEADERFOOTER naming a view that does not exist.
Bytes TwoViewFile() {
  Bytes f;
  auto add = [&](const Bytes& r) { f.insert(f.end(), r.begin(), r.end()); };
  add(Record(kHeaderId, {5, 0, 0, 's', 'h', 'e', 'e', 't'}));
  add(Margin(kLeftMarginId, 0.5));
  add(ViewBegin(1));
  add(Record(kHPageBreaksId, {1, 0, 5, 0, 0, 0, 0xFF, 0}));
  add(Record(kVPageBreaksId, {1, 0, 3, 0, 0, 0, 0xFF, 0xFF}));
  add(Record(kHeaderId, {5, 0, 0, 'v', 'i', 'e', 'w', '1'}));
  add(Margin(kLeftMarginId, 2.0));
  add(Record(kPlsId, {1, 2, 3}));
  add(Record(kSetupId, TSetupRecord().Data));
  // A SELECTION for pane 3 with one range, cell B2. It is read into the view but must be missing
  // from the saved block.
  add(Record(0x001D, {3, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1}));
  add(Record(kAutoFilterInfoId, {2, 0}));
  add(Record(kAutoFilterId, Bytes(24, 0x22)));
  add(HeaderFooterOf(ViewGuid(1)));
  add(Record(kUserSViewEndId, {0, 0}));
  add(ViewBegin(2));
  add(Record(kSetupId, TSetupRecord().Data));
  // GUID 3 belongs to neither view, so this record must change neither view 2 nor the sheet.
  add(HeaderFooterOf(ViewGuid(3)));
  add(Record(kUserSViewEndId, {0, 0}));
  return f;
}

TEST(CustomViews, TwoViewsKeepTheirRecordsAndWriteOneBlockEachWithoutSelections) {
  TViewSheet sheet;
  sheet.Load(TwoViewFile());
  ASSERT_EQ(sheet.views->Get_Count(), 2);
  const Bytes saved = sheet.Save();
  // The order is the writer's own: 0x089C was read after the filter records 0x009D and 0x009E but
  // is written before them. Footer 0x0015, 0x0083 and 0x0084 appear although the input had none,
  // while the left margin 0x0026 is missing from the second view, which was given none.
  const std::vector<int> expected = {// The sheet's own page setup: its header and margin only.
                                     0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x00A1,
                                     // First view, no SELECTION.
                                     0x01AA, 0x001B, 0x001A, 0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x004D,
                                     0x00A1, 0x089C, 0x009D, 0x009E, 0x01AB,
                                     // Second view: the HEADERFOOTER of an unknown view went nowhere.
                                     0x01AA, 0x0014, 0x0015, 0x0083, 0x0084, 0x00A1, 0x01AB};
  EXPECT_EQ(BlockIds(saved), expected);
  EXPECT_EQ(sheet.setup->LeftMargin, 0.5);
  EXPECT_EQ(sheet.setup->HeaderFooter.DefaultHeader, u"sheet");
  // Both HEADERFOOTER records had this flag set, so false shows that neither landed on the sheet.
  EXPECT_FALSE(sheet.setup->HeaderFooter.AlignWithMargins);
  TCustomView* first = sheet.views->Find(ViewGuid(1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->PageSetup->HeaderFooter.DefaultHeader, u"view1");
  EXPECT_EQ(first->PageSetup->LeftMargin, 2.0);
  EXPECT_EQ(first->Selection.GetSelection(3).size(), 1u);
  EXPECT_EQ(first->AutoFilter->ArrowCount, 2);
  EXPECT_FALSE(sheet.views->Find(ViewGuid(2))->PageSetup->HeaderFooter.AlignWithMargins);
  EXPECT_EQ(sheet.views->Find(ViewGuid(3)), nullptr);

  // The view's HEADERFOOTER carries the view's GUID, after the 12-byte future-record header.
  const std::size_t sheetPart = static_cast<std::size_t>(sheet.setup->TotalSize());
  const Bytes viewBytes(saved.begin() + static_cast<std::ptrdiff_t>(sheetPart), saved.end());
  std::size_t p = 0;
  // This search has no end check; it counts on the 0x089C record that the id list above expects.
  while ((viewBytes[p] | viewBytes[p + 1] << 8) != kHeaderFooterId)
    p += 4 + (viewBytes[p + 2] | viewBytes[p + 3] << 8);
  // Four bytes of record header and 12 of future-record header put the GUID at offset 16. Its
  // first and last bytes, 15 apart, are both 1 for ViewGuid(1).
  EXPECT_EQ(viewBytes[p + 4 + 12], 1);
  EXPECT_EQ(viewBytes[p + 4 + 12 + 15], 1);

  EXPECT_EQ(sheet.views->TotalSize(TXlsCellRange::Null()), static_cast<int>(viewBytes.size()));

  // Read back, the writer's form saves byte for byte; a copy writes the same.
  TViewSheet again;
  again.Load(saved);
  EXPECT_EQ(again.Save(), saved);
  TViewSheet copy;
  copy.setup = sheet.setup->Clone();
  copy.views = sheet.views->Clone(nullptr);
  EXPECT_EQ(copy.Save(), saved);
}

// Two views share a GUID with D1 = 4 and differ in the filler after it. The list must keep both
// while lookups answer with the later one.
TEST(CustomViews, ALaterViewWithTheSameGuidHidesTheEarlierFromLookups) {
  TCustomViewList list;
  auto begin = [](std::uint8_t mark) {
    Bytes body(64, mark);
    std::fill(body.begin(), body.begin() + 16, 0);
    body[0] = 4;
    return std::make_unique<TUserSViewBeginRecord>(kUserSViewBeginId, body);
  };
  TCustomView* first = list.Add(begin(0x21));
  TCustomView* second = list.Add(begin(0x22));
  EXPECT_NE(first, second);
  TGuid g;
  g.D1 = 4;
  EXPECT_EQ(list.Find(g), second);
  EXPECT_EQ(list.Get_Count(), 2);
  const auto copy = list.Clone(nullptr);
  // The copy's lookup must lead to the copy's own second view, not to a view of the source list.
  EXPECT_EQ(copy->Find(g), copy->Views[1].get());

  TPageSetup own;
  TAutoFilter ownFilter;
  // The empty GUID stands for the sheet itself, so the caller's own object comes back. An unknown
  // GUID gives null below instead of falling back to the sheet.
  EXPECT_EQ(list.GetCustomViewSetup(TGuid(), own), &own);
  EXPECT_EQ(list.GetCustomViewSetup(g, own), second->PageSetup.get());
  EXPECT_EQ(list.GetCustomViewAutoFilter(TGuid(), ownFilter), &ownFilter);
  EXPECT_EQ(list.GetCustomViewAutoFilter(g, ownFilter), second->AutoFilter.get());
  g.D1 = 5;
  EXPECT_EQ(list.GetCustomViewSetup(g, own), nullptr);
  EXPECT_EQ(list.GetCustomViewAutoFilter(g, ownFilter), nullptr);

  // Both stay in the file.
  TSaveData sd;
  const Bytes bytes = Capture([&](IDataStream& s) { list.SaveToStream(s, sd, TXlsCellRange::Null()); });
  int begins = 0;
  for (const int id : BlockIds(bytes)) begins += id == kUserSViewBeginId;
  EXPECT_EQ(begins, 2);
}

// A refused record must stay with the caller, so r is checked as well as the result. HEADERFOOTER
// is among them because its GUID, not its position, decides where it goes.
TEST(CustomViews, RecordsOfOtherKindsAreLeftToTheSheet) {
  TCustomView view(std::make_unique<TUserSViewBeginRecord>(kUserSViewBeginId, Bytes(64, 0)));
  for (const int id : {0x0200, 0x0090, kHeaderFooterId}) {
    std::unique_ptr<TxBaseRecord> r = std::make_unique<TxBaseRecord>(id, Bytes(20, 0));
    EXPECT_FALSE(view.LoadRecord(r)) << id;
    EXPECT_NE(r, nullptr) << id;
  }
}

}  // namespace customviewstest
