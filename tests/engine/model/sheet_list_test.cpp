// The sheet list: ownership and order of the sheets, deleting past the end, finding a sheet by
// GUID and writing every sheet with the save data pointing at it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/model/sheet_list.h"
#include "tests/engine/model/sheet_fixture.h"

using namespace tabulon;
using modeltest::TSheetWorld;

namespace {

// Only D1 is set, so the same number gives an equal GUID and different numbers give different
// ones.
TGuid GuidOf(std::uint32_t n) {
  TGuid g;
  g.D1 = n;
  return g;
}

// Notes which sheet the save data named while the sheet wrote itself.
class TNotingSheet : public TWorkSheet {
 public:
  // The sheet keeps a reference to the log, which must therefore outlive it.
  TNotingSheet(TWorkbookGlobals* globals, std::uint32_t id, std::vector<const TSheet*>& log)
      : TWorkSheet(globals, GuidOf(id)), log_(log) {}
  void SaveToStream(IDataStream&, TSaveData& saveData) override { log_.push_back(saveData.CurrentSheet); }

 private:
  std::vector<const TSheet*>& log_;
};

// Members are destroyed in reverse order, so list frees its sheets before log goes. The sheets
// refer to log, so it has to stay declared first.
struct TListWorld : TSheetWorld {
  std::vector<const TSheet*> log;
  TSheetList list;
  TSheet* Add(std::uint32_t id) {
    auto s = std::make_unique<TNotingSheet>(&globals, id, log);
    // The address is taken before the move because s is empty afterwards. The list owns the sheet,
    // and p is good only while the list keeps it.
    TSheet* p = s.get();
    list.Add(std::move(s));
    return p;
  }
};

TEST(SheetList, AddInsertAndFindKeepTabOrder) {
  TListWorld w;
  EXPECT_EQ(w.list.Add(std::make_unique<TWorkSheet>(&w.globals, GuidOf(1))), 0);
  TSheet* third = w.Add(3);
  // Inserting at 1 pushes the sheet with id 3 from index 1 to index 2.
  w.list.Insert(1, std::make_unique<TWorkSheet>(&w.globals, GuidOf(2)));
  ASSERT_EQ(w.list.Get_Count(), 3);
  EXPECT_EQ(w.list.Get_Item(2), third);
  EXPECT_EQ(w.list.FindSheetID(GuidOf(2)), 1);
  EXPECT_EQ(w.list.FindSheetID(GuidOf(3)), 2);
  EXPECT_EQ(w.list.FindSheetID(GuidOf(9)), -1);
  try {
    w.list.Get_Item(3);
    FAIL() << "no error past the last sheet";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Index out of bounds");
  }
  EXPECT_THROW(w.list.Insert(4, std::make_unique<TWorkSheet>(&w.globals, GuidOf(4))), rtl::Exception);
}

TEST(SheetList, DeleteSheetsPastTheEndRemovesWhatIsThere) {
  TListWorld w;
  for (std::uint32_t id = 1; id <= 4; ++id) w.Add(id);
  // Only two of the five sheets asked for exist from index 2 on, so ids 3 and 4 go and no error is
  // raised.
  w.list.DeleteSheets(2, 5);
  ASSERT_EQ(w.list.Get_Count(), 2);
  EXPECT_EQ(w.list.FindSheetID(GuidOf(2)), 1);
  w.list.DeleteSheets(0, 1);
  EXPECT_EQ(w.list.FindSheetID(GuidOf(2)), 0);
  // A start past the end removes nothing and does not throw, unlike Get_Item and Insert.
  w.list.DeleteSheets(5, 1);
  EXPECT_EQ(w.list.Get_Count(), 1);
}

TEST(SheetList, SaveWritesEverySheetAsTheCurrentOne) {
  TListWorld w;
  const TSheet* a = w.Add(1);
  const TSheet* b = w.Add(2);
  TSaveData sd = TSheetWorld::SaveData();
  MemOle2 stream;
  // One save data object serves both sheets, so the list has to set CurrentSheet anew before each
  // sheet writes itself.
  w.list.SaveToStream(stream, sd);
  EXPECT_EQ(w.log, (std::vector<const TSheet*>{a, b}));
}

TEST(SheetList, SetThisFreesTheSheetItReplaces) {
  TListWorld w;
  w.Add(1);
  w.list.SetThis(0, std::make_unique<TWorkSheet>(&w.globals, GuidOf(7)));
  EXPECT_EQ(w.list.FindSheetID(GuidOf(7)), 0);
  EXPECT_EQ(w.list.FindSheetID(GuidOf(1)), -1);
}

}  // namespace
