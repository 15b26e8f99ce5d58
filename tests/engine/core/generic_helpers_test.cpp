/*
 * Pins down the contracts of the container helpers: positional edits and searches on TFList, the
 * merge sort, null handling, checked casts and array copying. The expectations cover content, the
 * exact exception type and often the capacity, because the growth rule is treated as part of the
 * behaviour. Within a test the steps build on one another: each edit starts from the list the
 * previous line left, so inserting or reordering a step changes later expected values. Calls that
 * must fail are followed in places by a content check, which shows that bounds are tested before
 * anything is moved.
 */
#include "engine/core/generic_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/lists.h"
#include "engine/core/merge_sort.h"
#include "engine/core/nullable.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

// Copies the live items only, so comparisons ignore spare capacity and leave the list itself
// untouched.
std::vector<int> Items(const TFList<int>& list) { return std::vector<int>(list.begin(), list.end()); }

std::unique_ptr<TFList<int>> MakeList(std::initializer_list<int> values) {
  auto list = std::make_unique<TFList<int>>();
  for (int v : values) list->Add(v);
  return list;
}

TEST(ListHelper, PositionalOperations) {
  TFList<int> list;
  for (int v : {1, 2, 3, 4}) list.Add(v);
  ListHelper::Insert(list, 4, 5);  // at count appends, growing 4 -> 8
  EXPECT_EQ(list.GetCapacity(), 8);
  ListHelper::Insert(list, 0, 0);
  EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_THROW(ListHelper::Insert(list, 7, 9), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(ListHelper::Delete(list, 6), rtl::EArgumentOutOfRangeException);  // index = count
  EXPECT_THROW(ListHelper::Delete(list, -1), rtl::EArgumentOutOfRangeException);
  ListHelper::DeleteRange(list, 1000, 0);  // n = 0: not even the index is checked
  // Index 4 is valid for six items, but 4 + 3 = 7 passes the count, so the sum of index and length
  // is what gets checked.
  EXPECT_THROW(ListHelper::DeleteRange(list, 4, 3), rtl::EArgumentOutOfRangeException);
  EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));  // unchanged after failed checks
  ListHelper::DeleteRange(list, 1, 2);
  EXPECT_EQ(Items(list), (std::vector<int>{0, 3, 4, 5}));
  ListHelper::Delete(list, 0);
  // The list is 3, 4, 5 at this point; the five new values go in front of the 4.
  ListHelper::InsertRange(list, 1, std::vector<int>{7, 8, 9, 10, 11});
  EXPECT_EQ(Items(list), (std::vector<int>{3, 7, 8, 9, 10, 11, 4, 5}));
  ListHelper::Remove(list, 9);
  // Removing a value that is not present changes nothing and raises nothing.
  ListHelper::Remove(list, 99);
  ListHelper::Reverse(list);
  EXPECT_EQ(ListHelper::ToArray(list), (std::vector<int>{5, 4, 11, 10, 8, 7, 3}));
}

// A bulk insert grows once, from the final count, instead of stepping through the capacities that
// single Adds would give: 5 items lead to 10, and 1001 items to 1001 + 1000 = 2001.
TEST(ListHelper, InsertRangeGrowsToNextCapacityOfNewCount) {
  TFList<int> list;
  ListHelper::InsertRange(list, 0, std::vector<int>(5, 1));
  EXPECT_EQ(list.GetCapacity(), 10);
  // A repeat count of zero adds nothing.
  ListHelper::AddManyInts(list, 7, 0);
  ListHelper::AddManyInts(list, 7, 996);
  EXPECT_EQ(list.Count(), 1001);
  EXPECT_EQ(list.GetCapacity(), 2001);
  EXPECT_EQ(list.GetItem(1000), 7);
}

TEST(ListHelper, BinarySearchAndSorts) {
  auto list = MakeList({10, 20, 30, 40});
  EXPECT_EQ(ListHelper::BinarySearch(*list, 30), 2);
  // A missing value returns the complement of its insertion point: 25 belongs at index 2, and ~2
  // is -3. The result is therefore negative exactly when the value is absent, even for index 0.
  EXPECT_EQ(ListHelper::BinarySearch(*list, 25), -3);
  EXPECT_EQ(ListHelper::BinarySearch(*list, 5), ~0);
  EXPECT_EQ(ListHelper::BinarySearch(*list, 50), ~4);
  auto dup = MakeList({1, 2, 2, 2, 3});
  // With duplicates the first of the run is returned. The middle index 2 already matches, so the
  // search has to carry on to the left to reach 1.
  EXPECT_EQ(ListHelper::BinarySearch(*dup, 2), 1);
  auto unsorted = MakeList({3, 1, 2});
  // Swapping the operands in the comparer gives descending order.
  ListHelper::Sort(*unsorted, [](int a, int b) { return b - a; });
  EXPECT_EQ(Items(*unsorted), (std::vector<int>{3, 2, 1}));
}

struct Rec {
  int key;
  int seq;
  bool operator==(const Rec&) const = default;
};

// Each record carries its original position in seq, which the comparer ignores. Key 1 occurs at
// positions 1, 3, 6 and 9, and these must come out in that order.
TEST(ListHelper, StableSortKeepsTiesInOrder) {
  TFList<Rec> list;
  const int keys[] = {3, 1, 2, 1, 3, 2, 1, 0, 3, 1};
  for (int i = 0; i < 10; ++i) list.Add(Rec{keys[i], i});
  ListHelper::StableSort(list, [](const Rec& a, const Rec& b) { return a.key - b.key; });
  // Ten Adds grow the capacity 4, 8, 16; the sort leaves it equal to the count.
  EXPECT_EQ(list.GetCapacity(), 10);
  std::vector<int> seqs;
  for (const Rec& r : list) seqs.push_back(r.seq);
  EXPECT_EQ(seqs, (std::vector<int>{7, 1, 3, 6, 9, 2, 5, 0, 4, 8}));
}

TEST(ListHelper, AddArrayByteIsLittleEndian) {
  TFList<uint32_t> list;
  ListHelper::AddArrayByte(list, {1, 2, 3, 4, 5, 6, 7, 8}, 2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(0), 0x04030201u);
  EXPECT_EQ(list.GetItem(1), 0x08070605u);
  // One 32-bit item needs four bytes, so three bytes are refused.
  EXPECT_THROW(ListHelper::AddArrayByte(list, {1, 2, 3}, 1), rtl::ERangeError);
}

TEST(MergeSort, StableOnRanges) {
  std::vector<std::pair<int, char>> v{{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {0, 'e'}};
  MergeSort::Sort(v, [](const auto& a, const auto& b) { return a.first - b.first; });
  std::string order;
  for (auto& p : v) order.push_back(p.second);
  EXPECT_EQ(order, "ebdac");
  std::vector<int> part{5, 4, 3, 2, 1};
  std::vector<int> scratch(5);
  auto cmp = [](int a, int b) { return a - b; };
  // The end of the range is exclusive: indexes 1 to 3 are sorted, while the 5 and the 1 outside
  // stay put. The scratch buffer is as long as the data.
  MergeSort::Sort(part.data(), scratch.data(), cmp, 1, 4);
  EXPECT_EQ(part, (std::vector<int>{5, 2, 3, 4, 1}));
}

TEST(Nullable, NullRules) {
  Nullable<int> none;
  EXPECT_TRUE(none.GetIsNull());
  // NotNull falls back to the default value of the type, whereas GetValue raises on null.
  EXPECT_EQ(none.NotNull(), 0);
  try {
    none.GetValue();
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid operation, Nullable type has no value");
  }
  Nullable<int> five = 5;
  EXPECT_TRUE(five.GetHasValue());
  EXPECT_EQ(static_cast<int>(five), 5);
  EXPECT_TRUE(Nullable<int>() == Nullable<int>::GetNull());
  EXPECT_FALSE(five == none);
  EXPECT_TRUE(five == Nullable<int>::Create(5));
  five.SetNull();
  // Once set to null, the former 5 no longer takes part in the comparison.
  EXPECT_TRUE(five == none);
  Nullable<std::u16string> text;
  EXPECT_EQ(text.NotNull(), u"");
}

struct Base : TTabulonObject {};
struct Derived : Base {};
struct Other : TTabulonObject {};

// The cast looks at the run-time class: a Derived seen through the root type converts to Base, an
// unrelated class gives null, and null stays null.
TEST(TryCast, ClassChecks) {
  Derived d;
  Other o;
  EXPECT_EQ(TryCast<Base>::Convert(static_cast<TTabulonObject*>(&d)), &d);
  EXPECT_EQ(TryCast<Base>::Convert(static_cast<TTabulonObject*>(&o)), nullptr);
  EXPECT_EQ(TryCast<Base>::Convert(static_cast<TTabulonObject*>(nullptr)), nullptr);
}

TEST(ArrUtils, CopyInitLengthClear) {
  const std::vector<int> src{1, 2, 3, 4};
  std::vector<int> dst;
  ArrUtils::Copy(src, 1, 2, dst);
  EXPECT_EQ(dst, (std::vector<int>{2, 3}));
  // Start 3 plus length 2 is 5, past the four source items.
  EXPECT_THROW(ArrUtils::Copy(src, 3, 2, dst), rtl::Exception);
  std::vector<std::vector<double>> grid;
  // An empty grid has no first row to measure, so its second dimension counts as 0.
  EXPECT_EQ(ArrUtils::GetLength(grid, 1), 0);
  ArrUtils::Init(3, 2, grid);
  EXPECT_EQ(ArrUtils::GetLength(grid, 0), 3);
  EXPECT_EQ(ArrUtils::GetLength(grid, 1), 2);
  try {
    ArrUtils::GetLength(grid, 2);
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Dimension must be 0 or 1");
  }
  std::vector<int> target(3, 9);
  // Reads from source index 2 and writes from target index 1; the 9 at index 0 survives because
  // the target is not resized.
  ArrUtils::CopyFrom(src, 2, target, 1, 2);
  EXPECT_EQ(target, (std::vector<int>{9, 3, 4}));
  EXPECT_THROW(ArrUtils::CopyFrom(src, 3, target, 0, 2), rtl::ERangeError);
  ArrUtils::Clear(target, 0, 2);
  EXPECT_EQ(target, (std::vector<int>{0, 0, 4}));
  struct Plain {
    int a;
    double b;
  } p{3, 4.0};
  ZeroRecord::Init(p);
  EXPECT_EQ(p.a, 0);
  std::vector<std::unique_ptr<int>> objs;
  objs.push_back(std::make_unique<int>(1));
  ArrUtilsObj<int>::DestroyItems(objs);
  // The slot stays in the vector and reads null after its object is freed.
  EXPECT_EQ(objs[0], nullptr);
}

}  // namespace
}  // namespace tabulon
