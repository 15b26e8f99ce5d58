// One formula's share of a defined-name clean-up: which names it marks as used (through the names
// it meets too), and how its name references follow deleted names.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/formula/name_record.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_walkers.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/deleted_ranges.h"
#include "engine/model/name_record_list.h"
#include "engine/model/name_reference_walk.h"
#include "engine/model/references.h"

using namespace tabulon;

namespace namewalktest {

// 1-based, as the tokens store it.
TTokenPtr NameRef(std::int32_t index) { return MakeToken<TNameToken>(0x23, index); }
TTokenPtr NameXRef(std::int32_t index, std::int32_t externSheet) {
  return MakeToken<TNameXToken>(0x39, index, externSheet);
}

std::unique_ptr<TParsedTokenList> Tokens(std::vector<TTokenPtr> tokens) {
  return std::make_unique<TParsedTokenList>(std::move(tokens));
}

std::unique_ptr<TNameRecord> Named(const std::u16string& text, std::unique_ptr<TParsedTokenList> tokens) {
  if (tokens == nullptr) tokens = std::make_unique<TParsedTokenList>();
  return TNameRecord::Create(kNameRecordId, std::move(tokens), 0, text, {}, -1, {}, {}, {}, {}, {});
}

std::int32_t IndexAt(const TParsedTokenList& tokens, std::int32_t i) {
  const auto* name = dynamic_cast<const TNameToken*>(tokens.GetToken(i));
  return name != nullptr ? name->NameIndex : -1;
}

// Names A B C D E; B's formula uses C. The formula uses B, E through this workbook's own entry, and
// name 1 of another file (which is not A).
TEST(NameWalk, MarksThroughNamesAndRenumbersOrBreaksReferences) {
  TReferences refs;
  refs.EnsureLocalSupBook(1);
  const std::int32_t local = refs.AddSheet(1, 0);
  const std::int32_t other = refs.AddSheetFromExternalFile(u"other.xls", u"Data", u"Data");
  ASSERT_TRUE(refs.IsLocalSheet(local));
  ASSERT_FALSE(refs.IsLocalSheet(other));

  TNameRecordList names(nullptr);
  std::vector<TTokenPtr> inB;
  inB.push_back(NameRef(3));
  names.Add(Named(u"A", nullptr));
  names.Add(Named(u"B", Tokens(std::move(inB))));
  for (const char16_t* t : {u"C", u"D", u"E"}) names.Add(Named(t, nullptr));
  std::vector<TTokenPtr> f;
  f.push_back(NameRef(2));
  f.push_back(NameXRef(5, local));
  f.push_back(NameXRef(1, other));
  std::unique_ptr<TParsedTokenList> formula = Tokens(std::move(f));

  TDeletedRanges d(names.Get_Count(), &refs, &names);
  TTokenManipulator::UpdateDeletedRanges(*formula, d);
  const bool used[] = {false, true, true, false, true};
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(d.Referenced(i), used[i]) << "name " << i;

  // A unused and C, used, both go: the reference to C has nothing left to point at.
  TParsedTokenList* bTokens = names.Get_Item(1)->EvaluableTokens();
  names.Delete(2);
  d.AddNameForDelete(2);
  names.Delete(0);
  d.AddNameForDelete(0);
  d.Updated = true;
  TTokenManipulator::UpdateDeletedRanges(*formula, d);
  TTokenManipulator::UpdateDeletedRanges(*bTokens, d);
  EXPECT_EQ(IndexAt(*formula, 0), 1);              // B
  EXPECT_EQ(IndexAt(*formula, 1), 3);              // E
  EXPECT_EQ(IndexAt(*formula, 2), 1);              // the other file's name stays
  EXPECT_EQ(bTokens->GetToken(0)->GetId(), 0x1C);  // the #REF! constant
}

// A reference outside the list (a damaged file) marks nothing and is left as it is; a formula
// without names needs no list at all.
TEST(NameWalk, ReferencesOutsideTheListAreLeftAlone) {
  TNameRecordList names(nullptr);
  names.Add(Named(u"A", nullptr));
  std::vector<TTokenPtr> f;
  f.push_back(NameRef(7));
  f.push_back(NameXRef(1, 0));
  std::unique_ptr<TParsedTokenList> formula = Tokens(std::move(f));
  TDeletedRanges d(1, nullptr, &names);
  TTokenManipulator::UpdateDeletedRanges(*formula, d);
  EXPECT_FALSE(d.Referenced(0));
  names.Delete(0);
  d.AddNameForDelete(0);
  d.Updated = true;
  TTokenManipulator::UpdateDeletedRanges(*formula, d);
  EXPECT_EQ(IndexAt(*formula, 0), 7);
  EXPECT_EQ(IndexAt(*formula, 1), 1);
}

// Names 2 and 3 of five deleted: a reference to name 5 names 3, to name 4 names 2, to name 1 stays.
TEST(NameWalk, NamesAfterTheDeletedOnesMoveDown) {
  TNameRecordList names(nullptr);
  for (const char16_t* t : {u"A", u"B", u"C", u"D", u"E"}) names.Add(Named(t, nullptr));
  std::vector<TTokenPtr> f;
  f.push_back(NameRef(5));
  f.push_back(NameRef(4));
  f.push_back(NameRef(1));
  std::unique_ptr<TParsedTokenList> formula = Tokens(std::move(f));
  TDeletedRanges d(names.Get_Count(), nullptr, &names);
  TTokenManipulator::UpdateDeletedRanges(*formula, d);
  for (const std::int32_t gone : {2, 1}) {
    ASSERT_FALSE(d.Referenced(gone));
    names.Delete(gone);
    d.AddNameForDelete(gone);
  }
  d.Updated = true;
  TTokenManipulator::UpdateDeletedRanges(*formula, d);
  EXPECT_EQ(IndexAt(*formula, 0), 3);
  EXPECT_EQ(IndexAt(*formula, 1), 2);
  EXPECT_EQ(IndexAt(*formula, 2), 1);
}

// The workbook's tables as the clean-up asks them: only "Sales" exists.
class TOneTable : public ITableNameMap {
 public:
  std::int32_t GetId(std::u16string_view name) override { return name == u"Sales" ? 1 : -1; }
  std::u16string FindCopiedTo(std::u16string_view name) override { return std::u16string(name); }
};

// A structured reference to a table the workbook lacks becomes #REF! while names are marked; one to
// a table it has, or to a table of another file, stays.
TEST(NameWalk, StructuredReferencesToLostTablesBreak) {
  TReferences refs;
  refs.EnsureLocalSupBook(1);
  const std::int32_t other = refs.AddSheetFromExternalFile(u"other.xls", u"Data", u"Data");
  TOneTable tables;
  std::vector<TTokenPtr> f;
  f.push_back(MakeToken<TStructRefToken>(-1, u"Sales", TStructRefArgs::Create()));
  f.push_back(MakeToken<TStructRefToken>(-1, u"Gone", TStructRefArgs::Create()));
  f.push_back(MakeToken<TStructRefToken>(other, u"Gone", TStructRefArgs::Create()));
  std::unique_ptr<TParsedTokenList> formula = Tokens(std::move(f));
  TDeletedRanges d(0, &refs, nullptr);
  d.Tables = &tables;
  TTokenManipulator::UpdateDeletedRanges(*formula, d);
  EXPECT_EQ(formula->GetToken(0)->GetBaseId(), -1);
  EXPECT_EQ(formula->GetToken(1)->GetId(), 0x2A);
  EXPECT_EQ(formula->GetToken(2)->GetBaseId(), -1);
}

}  // namespace namewalktest
