// Sheet names and bound sheets: valid names, default names that skip those in use, the case-blind
// name index kept in step with the records, visibility, and the sheet tab ids of RRTABID.
#include <gtest/gtest.h>

#include "engine/model/bound_sheets.h"
#include "engine/records/carried_records.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using namespace modeltest;

namespace boundsheetstest {

// Builds small sheet lists, changes them through TBoundSheetList and compares names, option bits,
// tab ids and saved bytes with literal values. The list keeps the records, an index from name to
// position and the tab ids side by side, and an insert or a delete has to change all three. The
// tests therefore check the index against the records after most changes, and failed changes are
// followed by a check that the names stayed as they were.
void AddSheets(TBoundSheetList& list, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names) list.AddFromFile(std::make_unique<TBoundSheetRecord>(0, 0, n));
}

std::vector<std::u16string> Names(const TBoundSheetList& list) {
  std::vector<std::u16string> out;
  for (std::int32_t i = 0; i < list.Get_Count(); ++i) out.push_back(list.Get_Records().GetSheetName(i));
  return out;
}

// Every name maps to its record's position.
void ExpectIndexInStep(TBoundSheetList& list) {
  // The equal count catches names left behind by a rename or a delete, which the loop over the
  // records would not notice.
  EXPECT_EQ(list.Get_SheetNames().Get_Count(), list.Get_Count());
  for (std::int32_t i = 0; i < list.Get_Count(); ++i)
    EXPECT_EQ(list.Get_SheetNames().Get_Item(list.Get_Records().GetSheetName(i)), i);
}

// A colon becomes a period and the other forbidden characters an underscore. An apostrophe is
// replaced only at the end, an empty name becomes one space, and the length is cut to 31.
TEST(SheetNames, MakeValidSheetName) {
  const std::u16string forty(40, u'x');
  const std::u16string thirtyOneEndingInQuote = std::u16string(30, u'y') + u"'";
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"a/b:c", u"a_b.c"},
      {u"\\?[]*", u"_____"},
      {u"", u" "},
      {u"Tom's'", u"Tom's_"},
      {forty, std::u16string(31, u'x')},
      {thirtyOneEndingInQuote, std::u16string(30, u'y') + u"_"},
      // Cut before the replacements: the 32nd character never reaches the result.
      {std::u16string(31, u'z') + u"/", std::u16string(31, u'z')},
      {u"Data 2024", u"Data 2024"},
  };
  for (const auto& c : cases) EXPECT_EQ(TSheetNameList::MakeValidSheetName(c.in), c.out);
}

// With two sheets the search starts at 3, but "sheet3" is in use when case is ignored, so the new
// one is Sheet4. With three sheets it starts at 4, which is now taken, and gives Sheet5.
TEST(SheetNames, InsertedSheetTakesTheFirstFreeNumberFromCountPlusOne) {
  TBoundSheetList list;
  AddSheets(list, {u"Sheet1", u"sheet3"});
  list.InsertSheet(1, 0, u"Sheet");
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Sheet1", u"Sheet4", u"sheet3"}));
  ExpectIndexInStep(list);
  EXPECT_EQ(list.Get_Records().Get_Item(1)->GetOffset(), 0);
  list.InsertSheet(0, 0, u"Sheet");
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Sheet5", u"Sheet1", u"Sheet4", u"sheet3"}));
  ExpectIndexInStep(list);
}

TEST(SheetNames, NamesAreUniqueInAnyLetterCase) {
  TBoundSheetList list;
  AddSheets(list, {u"Data", u"Other"});
  std::u16string message;
  // Even the sheet's own name in other letters is refused with error 35, since the index finds
  // "Data" for "DATA". Only the identical text, tried further down, passes.
  EXPECT_EQ(XlsErrorOf([&] { list.SetSheetName(0, u"DATA"); }, &message), 35);
  EXPECT_EQ(message, u"Sheet name already exists: \"DATA\"");
  EXPECT_EQ(XlsErrorOf([&] { list.SetSheetName(1, u"data"); }), 35);
  // The check also covers names read from a file, and the refused sheet must not leave a record
  // behind.
  EXPECT_EQ(XlsErrorOf([&] { AddSheets(list, {u"OTHER"}); }), 35);
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Data", u"Other"}));
  ExpectIndexInStep(list);

  // Renaming to the same text is no change; a rename takes the valid form.
  list.SetSheetName(0, u"Data");
  list.SetSheetName(1, u"a/b:c");
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Data", u"a_b.c"}));
  ExpectIndexInStep(list);
  // The index offers two lookups that differ on an unknown name: Get_Item returns -1, while
  // GetSheet raises error 9.
  EXPECT_EQ(list.Get_SheetNames().GetSheet(u"A_B.C"), 1);
  EXPECT_EQ(list.Get_SheetNames().Get_Item(u"Other"), -1);
  try {
    list.Get_SheetNames().GetSheet(u"Other");
    ADD_FAILURE() << "an unknown name must raise";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 9);
    EXPECT_EQ(e.Message(), u"Sheet does not exist: \"Other\"");
  }
}

// Removing B at 1 moves C from 2 to 1 and D from 3 to 2, in the index too. Three sheets remain, so
// position 3 is out of range and raises error 34.
TEST(SheetNames, DeletingMovesTheLaterSheetsDown) {
  TBoundSheetList list;
  AddSheets(list, {u"A", u"B", u"C", u"D"});
  list.DeleteSheet(1);
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"A", u"C", u"D"}));
  ExpectIndexInStep(list);
  EXPECT_EQ(XlsErrorOf([&] { list.DeleteSheet(3); }), 34);
}

// Visibility takes the two lowest option bits: 0 visible, 1 hidden, 2 very hidden. 0x02FC has both
// clear and several others set, so a write that replaced the whole word would show.
TEST(BoundSheets, VisibilityKeepsTheOtherOptionBits) {
  TBoundSheetList list;
  list.AddFromFile(std::make_unique<TBoundSheetRecord>(0x02FC, 0, u"Macro"));
  TBoundSheetRecordList& r = list.Get_Records();
  const struct {
    TXlsSheetVisible set;
    std::int32_t bits;
  } cases[] = {{TXlsSheetVisible::Hidden, 0x02FD},
               {TXlsSheetVisible::VeryHidden, 0x02FE},
               {TXlsSheetVisible::Visible, 0x02FC}};
  for (const auto& c : cases) {
    r.SetSheetVisible(0, c.set);
    EXPECT_EQ(r.Get_Item(0)->Get_OptionFlags(), c.bits);
    EXPECT_EQ(r.GetSheetVisible(0), c.set);
  }
  // Bits 3 read as visible.
  r.Get_Item(0)->Set_OptionFlags1(0x03);
  EXPECT_EQ(r.GetSheetVisible(0), TXlsSheetVisible::Visible);
}

TEST(BoundSheets, OneSheetSaveWritesOnlyThatRecord) {
  TBoundSheetList list;
  AddSheets(list, {u"One", u"Two"});
  TSaveData sd;
  const Bytes all = Capture([&](IDataStream& s) { list.SaveToStream(s, sd); });
  EXPECT_EQ(static_cast<std::int64_t>(all.size()), list.TotalSize());
  const Bytes one = Capture([&](IDataStream& s) { list.SaveRangeToStream(s, sd, 1); });
  // The body is 11 bytes: 4 for the offset, 2 for the options, 1 for the length of the name, 1
  // string flag and 3 letters. The header adds 4, which gives the 15 expected from TotalRangeSize.
  EXPECT_EQ(one, (Bytes{0x85, 0, 11, 0, 0, 0, 0, 0, 0, 0, 3, 0, 'T', 'w', 'o'}));
  EXPECT_EQ(list.TotalRangeSize(1), 15);
  std::u16string message;
  EXPECT_EQ(XlsErrorOf([&] { list.TotalRangeSize(2); }, &message), 34);
  EXPECT_EQ(message, u"Sheet number \"2\" invalid. Must be between 0 and 1");
}

Bytes TabIdBytes(TBoundSheetList& list) {
  return Capture([&](IDataStream& s) { list.SaveTabIds(s); });
}

TEST(BoundSheets, TabIdsFromTheFile) {
  const struct {
    Bytes body;
    std::vector<std::uint32_t> ids;
  } cases[] = {
      {{3, 0, 1, 0, 2, 0}, {3, 1, 2}},
      {{3, 0, 0, 0, 2, 0}, {}},   // a 0 drops every id
      {{3, 0, 1, 0, 2}, {3, 1}},  // an odd last byte is no id
      {{}, {}},
  };
  for (const auto& c : cases) {
    TBoundSheetList list;
    // The ids are kept although this list has no sheets, so loading does not compare their number
    // with the sheets.
    list.AddTabIdFromFile(TTabIdRecord(kRRTabIdId, c.body));
    EXPECT_EQ(list.Get_TabIds(), c.ids);
  }
}

TEST(BoundSheets, RRTabIdIsWrittenOnlyWhenEverySheetHasAnId) {
  TBoundSheetList list;
  AddSheets(list, {u"A", u"B", u"C"});
  list.AddTabIdFromFile(TTabIdRecord(kRRTabIdId, {2, 0, 0, 0, 1, 0}));
  EXPECT_EQ(TabIdBytes(list), Bytes{});
  EXPECT_EQ(list.TabIdsTotalSize(), 0);
  // Without stored ids a sheet's tab id is its position plus one, so position 2 gives 3.
  EXPECT_EQ(list.GetTabId(2), 3u);

  list.AddTabIdFromFile(TTabIdRecord(kRRTabIdId, {2, 0, 7, 0}));  // two ids, three sheets
  EXPECT_EQ(TabIdBytes(list), Bytes{});
  // The mismatch costs the two ids that were loaded: after the save attempt the list is empty.
  EXPECT_EQ(list.Get_TabIds().size(), 0u);

  list.AddTabIdFromFile(TTabIdRecord(kRRTabIdId, {2, 0, 7, 0, 1, 0}));
  // Id 0x013D, length 6 for three words, then the ids in sheet order. With the header that makes
  // 10 bytes.
  EXPECT_EQ(TabIdBytes(list), (Bytes{0x3D, 0x01, 6, 0, 2, 0, 7, 0, 1, 0}));
  EXPECT_EQ(list.TabIdsTotalSize(), 10);

  // A new sheet takes the largest id plus one at its place; deleting removes its id.
  list.InsertSheet(1, 0, u"Sheet");
  // The largest id is 7, so the sheet inserted at 1 gets 8. Reusing a smaller free number such as
  // 3 would fail here.
  EXPECT_EQ(list.Get_TabIds(), (std::vector<std::uint32_t>{2, 8, 7, 1}));
  list.DeleteSheet(0);
  EXPECT_EQ(TabIdBytes(list), (Bytes{0x3D, 0x01, 6, 0, 8, 0, 7, 0, 1, 0}));
}

// The largest id 0xFFFE plus one would be 0xFFFF, which is not accepted. All ids are dropped
// instead, the maximum goes back to 0, and the second sheet falls back to its position plus one,
// 2.
TEST(BoundSheets, TabIdsPastTheLargestValueAreDropped) {
  TBoundSheetList list;
  AddSheets(list, {u"A"});
  list.AddTabIdFromFile(TTabIdRecord(kRRTabIdId, {0xFE, 0xFF}));
  EXPECT_EQ(list.Get_MaxTabId(), 0xFFFEu);
  list.InsertSheet(1, 0, u"Sheet");
  EXPECT_TRUE(list.Get_TabIds().empty());
  EXPECT_EQ(list.Get_MaxTabId(), 0u);
  EXPECT_EQ(list.GetTabId(1), 2u);
  EXPECT_EQ(TabIdBytes(list), Bytes{});
}

}  // namespace boundsheetstest
