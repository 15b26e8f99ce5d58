/*
 * Fixes the behaviour of the list family: capacity growth, index checks, ownership, sorting and
 * searching. Three kinds of list matter here: TFList holds values, TFVList owns the objects behind
 * its pointers, and TFOList only refers to them. Ownership is observed through Tracked, whose
 * destructor writes to a log, so both the number and the order of frees can be compared.
 * Capacities are checked exactly, since callers see the same growth steps whichever way items are
 * added singly.
 */
#include "engine/core/lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

// Counts frees so that ownership rules can be checked.
struct Tracked : TTabulonObject {
  // The log is borrowed and must outlive the object, which is why the tests declare the vector
  // before the lists and objects.
  Tracked(int v, std::vector<int>* log) : value(v), freed(log) {}
  ~Tracked() override { freed->push_back(value); }
  int value;
  std::vector<int>* freed;
};

// Checks the message as well as the type. An exception of another type passes through and fails
// the calling test, while FAIL leaves only this helper, so the test goes on after it.
template <typename F>
void ExpectIndexOutOfBounds(F f) {
  try {
    f();
    FAIL() << "no exception";
  } catch (const rtl::EArgumentOutOfRangeException& e) {
    EXPECT_EQ(e.Message(), u"Index out of bounds");
  }
}

// Starts at 4, doubles below 1000 and adds 1000 from there on; both rules give 2000 at the border.
// The last row lands exactly on INT32_MAX, and one more raises instead of wrapping.
TEST(GetNextCapacity, Table) {
  struct Case {
    int32_t n, next;
  } cases[] = {{0, 4},       {4, 8},       {8, 16},      {512, 1024},  {999, 1998},
               {1000, 2000}, {1024, 2024}, {2000, 3000}, {2024, 3024}, {INT32_MAX - 1000, INT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(GetNextCapacity(c.n), c.next) << c.n;
  EXPECT_THROW(GetNextCapacity(INT32_MAX - 999), rtl::EIntOverflow);
}

TEST(TFList, CapacitySequenceOfAppends) {
  TFList<int> list;
  EXPECT_EQ(list.GetCapacity(), 0);
  std::vector<int32_t> seen{list.GetCapacity()};
  for (int i = 0; i < 3024; ++i) {
    list.Add(i);
    // Records a capacity only when it changes, so the vector holds the growth steps and not one
    // entry per Add.
    if (list.GetCapacity() != seen.back()) seen.push_back(list.GetCapacity());
  }
  const std::vector<int32_t> expected{0, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2024, 3024};
  EXPECT_EQ(seen, expected);
  // A full list of 3,024 grows by 1,000, not by doubling.
  list.Add(0);
  EXPECT_EQ(list.GetCapacity(), 4024);
  EXPECT_EQ(list.GetItem(3023), 3023);
}

TEST(TFList, IndexChecksAndCapacityRules) {
  TFList<int> list;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.Add(i * 10), i);
  EXPECT_EQ(list.GetCapacity(), 8);  // the fifth Add grew 4 -> 8
  ExpectIndexOutOfBounds([&] { list.GetItem(5); });
  ExpectIndexOutOfBounds([&] { list.GetItem(-1); });
  ExpectIndexOutOfBounds([&] { list.SetItem(5, 1); });
  list.SetCapacity(2);  // never below count
  EXPECT_EQ(list.GetCapacity(), 5);
  list.SetCapacity(20);
  EXPECT_EQ(list.GetCapacity(), 20);
  EXPECT_EQ(list.ToArray(), (std::vector<int>{0, 10, 20, 30, 40}));
  // ToArray trimmed the spare room: the capacity was 20 just before and now equals the count.
  EXPECT_EQ(list.GetCapacity(), 5);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetCapacity(), 0);
  EXPECT_EQ(ListCreator<int>::Create(7)->GetCapacity(), 7);
}

// The list goes from 0..5 to 0, 2, 3, 4, 5 after Delete, then slot 0 is replaced by 10, which
// frees the old 0. Taking an item out with DeleteAndNotFree passes ownership to the caller, so the
// log does not grow.
TEST(TFVList, OwnershipFreesExactlyOnce) {
  std::vector<int> freed;
  {
    TFVList<Tracked> list;
    EXPECT_EQ(list.GetCapacity(), 4);
    for (int i = 0; i < 6; ++i) list.Add(std::make_unique<Tracked>(i, &freed));
    list.Delete(1);
    EXPECT_EQ(freed, std::vector<int>{1});
    list.SetItemTyped(0, std::make_unique<Tracked>(10, &freed));
    EXPECT_EQ(freed, (std::vector<int>{1, 0}));
    std::unique_ptr<Tracked> kept = list.DeleteAndNotFree(0);  // 10
    EXPECT_EQ(kept->value, 10);
    EXPECT_EQ(freed.size(), 2u);
    Tracked outside(99, &freed);
    list.RemovePointer(&outside);  // not in the list: nothing changes
    EXPECT_EQ(list.Count(), 4);
    list.RemovePointer(list.GetItemTyped(3));  // 5
    EXPECT_EQ(freed.back(), 5);
    freed.clear();
    list.Clear();  // 2, 3, 4 freed in order
    EXPECT_EQ(freed, (std::vector<int>{2, 3, 4}));
  }
  // kept (10) and outside (99) went at scope end
  EXPECT_EQ(freed, (std::vector<int>{2, 3, 4, 99, 10}));
}

TEST(TFVList, SetCountAndSetButDontDestroyHandBackInsteadOfFreeing) {
  std::vector<int> freed;
  TFVList<Tracked> list;
  for (int i = 0; i < 3; ++i) list.Add(std::make_unique<Tracked>(i, &freed));
  auto old = list.SetButDontDestroy(0, std::make_unique<Tracked>(7, &freed));
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(old->value, 0);
  // Shrinking returns the cut items still alive, in list order; they are freed when the caller
  // clears the vector. The first is 7, which replaced 0 above.
  auto dropped = list.SetCount(0);
  EXPECT_TRUE(freed.empty());
  ASSERT_EQ(dropped.size(), 3u);
  EXPECT_EQ(dropped[0]->value, 7);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetCapacity(), 0);
  dropped.clear();
  EXPECT_EQ(freed.size(), 3u);
}

TEST(TFVList, DestroyingFreesEveryItem) {
  std::vector<int> freed;
  {
    TFVList<Tracked> list;
    for (int i = 0; i < 3; ++i) list.Add(std::make_unique<Tracked>(i, &freed));
  }
  // The destructor frees from the first item to the last.
  EXPECT_EQ(freed, (std::vector<int>{0, 1, 2}));
}

// A run of empty slots opened at once leaves the items, the order and the capacity that as many
// single insertions leave, and frees nothing.
TEST(TFVList, InsertEmptyIsSingleInsertionsInOneMove) {
  struct TCase {
    int32_t count, capacity, index, n;
  };
  // The rows cover an empty list, both ends, the middle, a run of zero, and growth over several
  // steps. For 900 + 2500 single insertions go 1000, 2000, 3000, 4000, so the bulk form must also
  // end at 4000 and not at the 4400 that GetNextCapacity(3400) gives.
  const TCase cases[] = {{0, 4, 0, 3}, {3, 4, 0, 1},           {3, 4, 1, 6},         {3, 4, 3, 2},
                         {5, 8, 2, 0}, {900, 1000, 450, 2500}, {1000, 1000, 999, 1}, {2000, 2500, 1000, 10}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " at " << c.index << " + " << c.n);
    std::vector<int> freed;
    TFVList<Tracked> once;
    TFVList<Tracked> single;
    for (TFVList<Tracked>* list : {&once, &single}) {
      // Set before filling, so both lists start from the capacity given in the row; no row has
      // more items than capacity.
      list->SetCapacity(c.capacity);
      for (int i = 0; i < c.count; ++i) list->Add(std::make_unique<Tracked>(i, &freed));
    }
    once.InsertEmpty(c.index, c.n);
    // Inserting at the same index each time pushes the earlier empty slots right, which leaves one
    // block of n of them.
    for (int i = 0; i < c.n; ++i) single.Insert(c.index, nullptr);
    EXPECT_TRUE(freed.empty());
    ASSERT_EQ(once.Count(), c.count + c.n);
    EXPECT_EQ(once.GetCapacity(), single.GetCapacity());
    for (int32_t i = 0; i < once.Count(); ++i) {
      const Tracked* item = once[i];
      const bool empty = i >= c.index && i < c.index + c.n;
      ASSERT_EQ(item == nullptr, empty) << i;
      if (!empty) EXPECT_EQ(item->value, single[i]->value) << i;
    }
  }
  TFVList<Tracked> list;
  // The index may equal the count but not pass it, and a negative length is refused as well.
  ExpectIndexOutOfBounds([&] { list.InsertEmpty(1, 1); });
  ExpectIndexOutOfBounds([&] { list.InsertEmpty(0, -1); });
}

// Whatever changes the slots (items set or taken, slots added, inserted or removed, at the end or
// among them), the next and the last held slot from every position are those of a plain scan, over
// runs of empty slots longer than 64 and 4,096.
TEST(TFVSparseList, NextAndLastHeldFollowEveryChangeOfTheSlots) {
  std::vector<int> freed;
  TFVSparseList<Tracked> list;
  // Plain model of the list, one flag per slot. Every change below is made to both, so a step
  // applied to just one of them makes the next check fail.
  std::vector<bool> held;
  // Only whether a slot is empty matters here, so all the objects carry the value 0.
  const auto item = [&](bool h) { return h ? std::make_unique<Tracked>(0, &freed) : nullptr; };
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(list.Count(), static_cast<int32_t>(held.size()));
    // Walking backwards, next is the nearest held slot at or after i, or the count if there is
    // none. The second loop mirrors it, with -1 for none at or before i.
    int32_t next = list.Count();
    for (int32_t i = list.Count() - 1; i >= 0; --i) {
      if (held[static_cast<std::size_t>(i)]) next = i;
      ASSERT_EQ(list.NextHeld(i), next) << i;
    }
    int32_t last = -1;
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (held[static_cast<std::size_t>(i)]) last = i;
      ASSERT_EQ(list.LastHeld(i), last) << i;
    }
    // Positions outside the list are allowed: before the start, NextHeld searches from 0, and past
    // the end LastHeld searches from the last slot.
    EXPECT_EQ(list.NextHeld(-5), list.Count() == 0 ? 0 : list.NextHeld(0));
    EXPECT_EQ(list.NextHeld(list.Count() + 3), list.Count());
    EXPECT_EQ(list.LastHeld(list.Count() + 3), list.Count() == 0 ? -1 : list.LastHeld(list.Count() - 1));
    EXPECT_EQ(list.LastHeld(-1), -1);
  };
  const auto add = [&](bool h) {
    list.Add(item(h));
    held.push_back(h);
  };
  const auto set = [&](int32_t i, bool h) {
    list.SetItemTyped(i, item(h));
    held[static_cast<std::size_t>(i)] = h;
  };
  check("empty");
  // The held slots lie on both sides of 4096, at 64 and at the very end, which leaves empty runs
  // such as 4097 to 8998.
  for (int32_t i = 0; i < 9000; ++i) add(i == 3 || i == 64 || i == 4095 || i == 4096 || i == 8999);
  check("added");
  set(4096, false);
  set(130, true);
  // The slot becomes empty although the object lives on in taken.
  std::unique_ptr<Tracked> taken = list.SetButDontDestroy(64, nullptr);
  held[64] = false;
  check("set and taken");
  list.Insert(100, item(true));
  held.insert(held.begin() + 100, true);
  // Slots from 5 on move up by 5000, so the item just inserted at 100 is now at 5100 while the one
  // at 3 stays.
  list.InsertEmpty(5, 5000);
  held.insert(held.begin() + 5, 5000, false);
  check("inserted");
  add(false);
  add(true);
  set(20, true);
  check("added and set after insertions");
  list.Delete(20);
  held.erase(held.begin() + 20);
  // The 300 slots removed here are all empty, but held slots behind them move down by 300.
  list.RemoveRange(7000, 300);
  held.erase(held.begin() + 7000, held.begin() + 7300);
  check("removed among them");
  list.Delete(list.Count() - 1);
  held.pop_back();
  // The cut takes a held slot with it, leaving a long empty run at the end where NextHeld must
  // answer with the new count.
  list.RemoveRange(list.Count() - 10, 10);
  held.resize(held.size() - 10);
  set(list.Count() - 1, false);
  check("removed at the end");
  list.Clear();
  held.clear();
  check("cleared");
  add(false);
  add(true);
  check("added after clearing");
}

TEST(TFOList, ClearingFreesNone) {
  std::vector<int> freed;
  Tracked a(1, &freed), b(2, &freed);
  {
    TFOList<Tracked> list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    EXPECT_EQ(list.IndexOfPointer(&a), 0);
    // Only the first occurrence goes, so b moves to index 0 and the second reference to a remains.
    list.RemovePointer(&a);
    EXPECT_EQ(list.GetItemTyped(0), &b);
    // Growing the count fills the new slots with null.
    list.SetCount(5);
    EXPECT_EQ(list.GetItemTyped(4), nullptr);
    list.Clear();
  }
  EXPECT_TRUE(freed.empty());
}

TEST(TFOList, InsertRemoveRangeEnumerateAndSorts) {
  std::vector<int> freed;
  std::vector<std::unique_ptr<Tracked>> store;
  for (int v : {5, 3, 9, 1}) store.push_back(std::make_unique<Tracked>(v, &freed));
  TFOList<Tracked> list([](const Tracked* x, const Tracked* y) { return x->value - y->value; });
  for (auto& p : store) list.Add(p.get());
  list.Insert(4, store[0].get());  // at count appends
  ExpectIndexOutOfBounds([&] { list.Insert(6, nullptr); });
  // Five items shrink to the first three: 5, 3, 9.
  list.RemoveRange(3, 2);
  std::vector<int> walked;
  // The enumerator starts before the first item, so MoveNext has to precede Current; after the end
  // it keeps returning false.
  auto en = list.GetEnumerator();
  while (en.MoveNext()) walked.push_back(en.Current()->value);
  EXPECT_EQ(walked, (std::vector<int>{5, 3, 9}));
  EXPECT_FALSE(en.MoveNext());
  list.Sort();
  EXPECT_EQ(list.GetItemTyped(0)->value, 3);
  EXPECT_EQ(list.BinarySearch(store[1].get()), 0);
  // The object with value 1 was removed from the list; the search compares by value and returns
  // its insertion point 0 as ~0.
  EXPECT_EQ(list.BinarySearch(store[3].get()), ~0);  // 1 would go first
}

TEST(TFVList, StableSortKeepsEqualItemsInOrder) {
  std::vector<int> freed;
  TFVList<Tracked> list;
  const int values[] = {21, 10, 22, 11, 23, 12, 24};  // tens digit is the key
  for (int v : values) list.Add(std::make_unique<Tracked>(v, &freed));
  list.StableSort([](const Tracked* a, const Tracked* b) { return a->value / 10 - b->value / 10; });
  std::vector<int> got;
  for (auto* p : list.ToArray()) got.push_back(p->value);
  EXPECT_EQ(got, (std::vector<int>{10, 11, 12, 21, 22, 23, 24}));
  // Seven Adds grew the capacity from 4 to 8; it ends equal to the count.
  EXPECT_EQ(list.GetCapacity(), 7);
}

TEST(TFOList, WithoutComparerSortsAndSearchesByObjectAddress) {
  std::vector<int> freed;
  // One array, so the objects' addresses follow their positions in it.
  Tracked store[5]{{0, &freed}, {1, &freed}, {2, &freed}, {3, &freed}, {4, &freed}};
  TFOList<Tracked> list;
  for (int i : {3, 0, 4, 1}) list.Add(&store[i]);
  // Without a comparer the pointers themselves are ordered, so the values follow only because the
  // objects share one array.
  list.Sort();
  std::vector<int> got;
  for (auto* p : list.ToArray()) got.push_back(p->value);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(list.BinarySearch(&store[3]), 2);
  EXPECT_EQ(list.BinarySearch(&store[2]), ~2);  // would go between 1 and 3
  // A null comparer is accepted, and the list, already in address order, keeps it.
  list.StableSort(nullptr);
  EXPECT_EQ(list.GetItemTyped(3), &store[4]);
}

TEST(TuStack, PushPopPeek) {
  TuStack<std::u16string> stack;
  // Pop and Peek on an empty stack raise the same index error as the lists.
  ExpectIndexOutOfBounds([&] { stack.Pop(); });
  ExpectIndexOutOfBounds([&] { stack.Peek(); });
  for (int i = 0; i < 5; ++i) stack.Push(std::u16string(1, char16_t(u'a' + i)));
  EXPECT_EQ(stack.GetCapacity(), 8);
  EXPECT_EQ(stack.Peek(), u"e");
  EXPECT_EQ(stack.Pop(), u"e");
  EXPECT_EQ(stack.Pop(), u"d");
  EXPECT_EQ(stack.Count(), 3);
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.GetCapacity(), 0);
}

TEST(TuSortedList, KeepsKeysSortedAndRejectsDuplicates) {
  TuSortedList<std::u16string, int> list;
  // In an empty list the insertion point is 0, and ~0 is -1.
  EXPECT_EQ(list.IndexOfKey(u"x"), -1);
  list.Add(u"b", 2);
  list.Add(u"a", 1);
  list.Add(u"c", 3);
  EXPECT_EQ(list.Keys(0), u"a");
  EXPECT_EQ(list.Keys(1), u"b");
  EXPECT_EQ(list.Keys(2), u"c");
  ExpectIndexOutOfBounds([&] { list.Add(u"a", 9); });
  EXPECT_EQ(list.Count(), 3);
  // "bb" sorts between "b" and "c", so its insertion point is 2.
  EXPECT_EQ(list.IndexOfKey(u"bb"), ~2);
  int v = -1;
  EXPECT_TRUE(list.TryGetValue(u"c", v));
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(list.TryGetValue(u"d", v));
  // A failed lookup overwrites the output with the default value; the 3 from the lookup before is
  // gone.
  EXPECT_EQ(v, 0);
  list.Remove(u"b");
  // Removing an absent key raises, unlike RemovePointer on a list, which ignores a pointer it does
  // not hold.
  ExpectIndexOutOfBounds([&] { list.Remove(u"b"); });
  EXPECT_FALSE(list.ContainsKey(u"b"));
  ExpectIndexOutOfBounds([&] { list.Keys(2); });
}

struct Comparable {
  int v;
  // Reads o without a null test, so the comparer has to settle null items before calling it.
  int CompareTo(const Comparable* o) const { return v - o->v; }
};

TEST(TComparableComparer, NullItemsSortLast) {
  Comparable a{2}, b{1};
  // The braces make the argument an object; with empty parentheses the line would declare a
  // function.
  TFOList<Comparable> list(TComparableComparer<Comparable>{});
  list.Add(nullptr);
  list.Add(&a);
  list.Add(nullptr);
  list.Add(&b);
  list.StableSort(TComparableComparer<Comparable>{});
  EXPECT_EQ(list.GetItemTyped(0), &b);
  EXPECT_EQ(list.GetItemTyped(1), &a);
  EXPECT_EQ(list.GetItemTyped(2), nullptr);
  EXPECT_EQ(list.GetItemTyped(3), nullptr);
  // Two nulls must compare equal, or the comparer would give no consistent order for a list with
  // several.
  EXPECT_EQ(TComparableComparer<Comparable>::Compare(nullptr, nullptr), 0);
}

TEST(RootObject, EqualsObjAndSwapNil) {
  std::vector<int> freed;
  auto a = std::make_unique<Tracked>(1, &freed);
  auto b = std::make_unique<Tracked>(2, &freed);
  EXPECT_TRUE(TTabulonObject::EqualsObj(nullptr, nullptr));
  EXPECT_FALSE(TTabulonObject::EqualsObj(nullptr, a.get()));
  EXPECT_FALSE(TTabulonObject::EqualsObj(a.get(), nullptr));
  EXPECT_TRUE(TTabulonObject::EqualsObj(a.get(), a.get()));
  // Frees what a held, moves b's object into a and leaves b null, so the log shows 1 and the
  // object with value 2 survives.
  SwapNil(a, b);
  EXPECT_EQ(freed, std::vector<int>{1});
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(a->value, 2);
  // Frees the object and also clears the pointer, so it cannot be left dangling.
  FreeObj(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(freed, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace tabulon
