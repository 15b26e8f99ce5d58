// The defined-name list: finding names by text and scope, positions kept without needless
// renumbering, comments and add-in names, and the clean-ups that go through the workbook's formula
// walker (a fake here that says which names formulas use).
#include <gtest/gtest.h>

#include <set>

#include "engine/model/deleted_ranges.h"
#include "engine/model/name_record_list.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using namespace modeltest;

namespace namelisttest {

// A name with a formula (the error constant #NAME?) or without one.
std::unique_ptr<TNameRecord> Name(const std::u16string& text, std::int32_t sheet, bool formula = true) {
  std::unique_ptr<TNameRecord> r = TNameRecord::CreateTempName(text, sheet);
  if (!formula) return r;
  // The tokens come from copying an add-in record. The cast relies on DoCopyTo handing back a
  // TNameRecord, and the flags and the sheet must be reset, or the copy would keep those of the
  // add-in name.
  std::unique_ptr<TBaseRecord> withTokens = TNameRecord::CreateAddin(text, true)->DoCopyTo(nullptr);
  std::unique_ptr<TNameRecord> n(static_cast<TNameRecord*>(withTokens.release()));
  n->OptionFlags = 0;
  n->Sheet = sheet;
  return n;
}

// Takes the place of the walk over the workbook's formulas: a test lists the 0-based positions in
// use, and the list's clean-ups decide from that what may go. Both calls ignore their two sheet
// arguments.
class TFakeWalker : public INameReferenceWalker {
 public:
  explicit TFakeWalker(TNameRecordList& list) : list_(list) {}
  std::set<std::int32_t> used;
  std::vector<std::int32_t> renumbered;  // offsets handed to the renumbering walk
  std::int32_t walks = 0;

  std::unique_ptr<TDeletedRanges> FindUnreferencedRanges(std::int32_t, std::int32_t) override {
    auto d = std::make_unique<TDeletedRanges>(list_.Get_Count(), nullptr, &list_);
    for (std::int32_t p : used) d->Reference(p);
    return d;
  }
  // Offset(i) counts the names removed at positions up to and including i. With names 0 and 3 of
  // four gone, the result is 1, 1, 1, 2. Clearing first leaves just the last walk's offsets.
  void UpdateDeletedRanges(std::int32_t, std::int32_t, TDeletedRanges& d) override {
    ++walks;
    renumbered.clear();
    for (std::int32_t i = 0; i < d.Get_NamesCount(); ++i) renumbered.push_back(d.Offset(i));
  }

 private:
  TNameRecordList& list_;
};

std::vector<std::u16string> Texts(TNameRecordList& list) {
  std::vector<std::u16string> out;
  for (std::int32_t i = 0; i < list.Get_Count(); ++i) out.push_back(list.Get_Item(i)->Get_Name());
  return out;
}

// GetNamePos takes the scope as stored, -1 for the workbook, and wants that very scope;
// GetNamedRangeIndex takes the sheet 1-based, with 0 for the workbook. Sheet 3 therefore finds the
// name stored with sheet 2, while sheet 1 has no Total of its own and falls back to the workbook
// name at 0.
TEST(NameList, SameTextInTwoScopes) {
  TNameRecordList list(nullptr);
  list.Add(Name(u"Total", -1));
  list.Add(Name(u"Total", 2));
  list.Add(Name(u"Only", -1));
  EXPECT_EQ(list.GetNamePos(-1, u"total"), 0);
  EXPECT_EQ(list.GetNamePos(2, u"TOTAL"), 1);
  EXPECT_EQ(list.GetNamePos(1, u"Total"), -1);
  const struct {
    std::u16string text;
    std::int32_t sheet;
    bool fallBack;
    std::int32_t want;
  } cases[] = {{u"Total", 3, false, 1}, {u"Total", 1, true, 0}, {u"Only", 3, true, 2},
               {u"Only", 3, false, -1}, {u"Only", 0, false, 2}, {u"None", 3, true, -1}};
  for (const auto& c : cases) EXPECT_EQ(list.GetNamedRangeIndex(c.text, c.sheet, c.fallBack), c.want);
  EXPECT_EQ(list.GetNameSheet(1), 3);
  EXPECT_EQ(list.GetNameSheet(0), 0);
}

TEST(NameList, OnlyAnInsertInTheMiddleRenumbers) {
  TNameRecordList list(nullptr);
  for (const char16_t* t : {u"A", u"B", u"C"}) list.Add(Name(t, -1));
  EXPECT_TRUE(list.Get_Cache().IndexesValid);
  EXPECT_EQ(list.GetNamePos(-1, u"C"), 2);
  // The list is now A X B C: B and C have moved, so the cached positions are stale until the next
  // lookup renumbers them.
  list.Insert(1, Name(u"X", -1));
  EXPECT_FALSE(list.Get_Cache().IndexesValid);
  EXPECT_EQ(list.GetNamePos(-1, u"C"), 3);
  EXPECT_TRUE(list.Get_Cache().IndexesValid);
  list.Delete(3);  // the last one: positions stay valid
  EXPECT_TRUE(list.Get_Cache().IndexesValid);
  EXPECT_EQ(list.GetNamePos(-1, u"C"), -1);
  std::int32_t position = -1;
  // Scope and text, ignoring case, decide whether a name exists: x for the workbook is X at 1,
  // while x on sheet 0 is new and goes after A, X and B, at 3.
  EXPECT_FALSE(list.AddNameIfNotExists(Name(u"x", -1), position));
  EXPECT_EQ(position, 1);
  EXPECT_TRUE(list.AddNameIfNotExists(Name(u"x", 0), position));
  EXPECT_EQ(position, 3);
}

TEST(NameList, NamesOfADeletedSheetGoOrBecomeWorkbookNames) {
  TNameRecordList list(nullptr);
  list.Add(Name(u"Total", -1));  // 0
  list.Add(Name(u"Total", 1));   // 1, used by a formula on another sheet
  list.Add(Name(u"Local", 1));   // 2, unused
  list.Add(Name(u"Other", 3));   // 3
  TFakeWalker walker(list);
  walker.used = {1};
  // Total on the deleted sheet is in use, so it survives with scope -1 under a prefixed text;
  // Local is unused and goes. The offsets are 1 from Local's old position on, and Other also drops
  // from sheet 3 to 2.
  list.DeleteSheets(1, 1, walker);
  EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"Total", u"ref?0_Total", u"Other"}));
  EXPECT_EQ(list.Get_Item(1)->Sheet, -1);
  EXPECT_EQ(list.Get_Item(2)->Sheet, 2);
  EXPECT_EQ(walker.renumbered, (std::vector<std::int32_t>{0, 0, 1, 1}));
  EXPECT_EQ(list.GetNamePos(-1, u"REF?0_TOTAL"), 1);
  EXPECT_EQ(list.GetNamePos(2, u"Other"), 2);
}

TEST(NameList, DeletingANameInUseOnlyClearsItsFormula) {
  TNameRecordList list(nullptr);
  for (const char16_t* t : {u"A", u"B", u"C"}) list.Add(Name(t, -1));
  TFakeWalker walker(list);
  walker.used = {1};
  // B is in use, so its record stays in place with its formula emptied. No position changes, and
  // no renumbering walk is due.
  list.DeleteName(1, walker);
  EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"A", u"B", u"C"}));
  EXPECT_FALSE(list.Get_Item(1)->HasFormulaData());
  EXPECT_EQ(walker.walks, 0);
  list.DeleteName(0, walker);
  EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"B", u"C"}));
  EXPECT_EQ(walker.renumbered, (std::vector<std::int32_t>{1, 1, 1}));
  EXPECT_EQ(list.GetNamePos(-1, u"C"), 1);
  // Two names are left, so 2 is one past the end; both calls refuse a position outside the list
  // with error 31.
  EXPECT_EQ(XlsErrorOf([&] { list.DeleteName(2, walker); }), 31);
  EXPECT_EQ(XlsErrorOf([&] { list.ClearName(-1); }), 31);
}

TEST(NameList, UnusedNamesWithoutFormulaAreCleaned) {
  TNameRecordList list(nullptr);
  list.Add(Name(u"A", -1, false));
  list.Add(Name(u"B", -1, true));
  list.Add(Name(u"C", -1, false));
  list.Add(Name(u"D", -1, false));
  TFakeWalker walker(list);
  walker.used = {2};
  // A name goes only if it is both unused and without a formula: B stays for its formula, C for
  // its use.
  list.CleanUnusedNames(walker);
  EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"B", u"C"}));
  EXPECT_EQ(walker.renumbered, (std::vector<std::int32_t>{1, 1, 1, 2}));

  TNameRecordList none(nullptr);
  TFakeWalker idle(none);
  none.CleanUnusedNames(idle);
  EXPECT_EQ(idle.walks, 0);
}

TEST(NameList, CommentsGoToTheFirstNameWithoutOne) {
  TNameRecordList list(nullptr);
  list.AddComment(TNameCmtRecord(u"N", u"lost"));  // no names: nothing happens
  list.Add(Name(u"N", 0));
  list.Add(Name(u"n", -1));
  list.AddComment(TNameCmtRecord(u"N", u"first"));
  list.AddComment(TNameCmtRecord(u"N", u"second"));
  // Both names match N whatever their scope or case, and both hold a comment by now, so the third
  // is dropped instead of replacing one.
  list.AddComment(TNameCmtRecord(u"N", u"third"));
  EXPECT_EQ(list.Get_Item(0)->Comment, u"first");
  EXPECT_EQ(list.Get_Item(1)->Comment, u"second");
}

TEST(NameList, AddinNamesAreSharedAcrossLetterCase) {
  TNameRecordList list(nullptr);
  list.Add(Name(u"_xlfn.IFS", -1));  // a plain name of the same text is no add-in
  const std::int32_t a = list.AddAddin(u"_xlfn.IFS", true);
  EXPECT_EQ(a, 1);
  // The lookup passes over the plain name at 0 and finds the add-in at 1, so no third entry
  // appears.
  EXPECT_EQ(list.AddAddin(u"_XLFN.ifs", true), a);
  EXPECT_TRUE(list.IsAddinName(a));
  EXPECT_FALSE(list.IsAddinName(0));
  EXPECT_EQ(list.GetNameCount(), 2);
}

}  // namespace namelisttest
