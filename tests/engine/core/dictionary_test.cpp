/*
 * Checks the hash containers of the engine and the comparers they can be built with. Much of it
 * pins exact bucket counts and enumeration order, because both follow from how slots are handed
 * out: entries are walked in slot order, freed slots are taken again last-freed first, and growth
 * keeps the order. The owning dictionary is watched through a small value type that logs its own
 * destruction, so the order and number of frees can be compared with a list. The rest covers the
 * sorted list and the lazily built value.
 */
#include "engine/core/dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/hash_set.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

// Logs its value when destroyed, so a test can see which objects were freed, in what order and
// whether only once. The log is borrowed and must outlive each object that points to it.
struct Tracked {
  Tracked(int v, std::vector<int>* log) : value(v), freed(log) {}
  ~Tracked() { freed->push_back(value); }
  int value;
  std::vector<int>* freed;
};

// Gives a distinct key for each non-negative i: the letter holds i % 26 and the number of trailing
// x holds i / 26. Key(0) is "kA" and Key(27) is "kBx".
std::u16string Key(int i) {
  return u"k" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i / 26, u'x');
}

// Runs f and requires an rtl::Exception with this text. The class name check also rejects a
// derived exception that happens to carry the same message. FAIL returns from the enclosing
// function, so this must stay a void function, and a failure here leaves only the helper, not the
// calling test.
template <typename F>
void ExpectBaseException(F f, const std::u16string& text) {
  try {
    f();
    FAIL() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), text);
    EXPECT_STREQ(e.ClassName(), "Exception");
  }
}

// The expected sizes fit 1.5 * n + 1 with halves rounded to the even number, and never less than
// 17: 17 gives 26.5 and so 26, 139 gives 209.5 and so 210, and 10 gives 16, raised to 17.
TEST(TuBaseDictionary, CalcPrimeTable) {
  struct Case {
    int32_t n, buckets;
  } cases[] = {{0, 17},    {10, 17},   {17, 26},   {26, 40},   {40, 61},    {61, 92},     {92, 139},
               {139, 210}, {210, 316}, {316, 475}, {475, 714}, {714, 1072}, {1072, 1609}, {1609, 2414}};
  for (const auto& c : cases) EXPECT_EQ(TuBaseDictionary::CalcPrime(c.n), c.buckets) << c.n;
  // The next size would not fit in 32 bits, which must raise rather than wrap to a negative count.
  EXPECT_THROW(TuBaseDictionary::CalcPrime(INT32_MAX), rtl::EIntOverflow);
}

// An exact capacity sets the first bucket count as given, except that 0 becomes 1. Twelve ids
// exceed all three capacities, so each round also has to grow.
TEST(TuDictionary, ExactCapacityHoldsItsEntriesThenGrowsAsUsual) {
  for (int32_t capacity : {0, 1, 9}) {
    SCOPED_TRACE(capacity);
    TuDictionary<int32_t, int32_t> d(TExactCapacity{capacity});
    EXPECT_EQ(d.BucketCount(), std::max(capacity, 1));
    // Ids of a shape's properties, which collide in so few buckets.
    const int32_t ids[] = {127, 128, 133, 139, 191, 385, 387, 447, 448, 959, 1000, 1001};
    for (int32_t id : ids) d.Add(id, id * 2);
    for (int32_t id : ids) EXPECT_EQ(d.GetItem(id), id * 2);
    EXPECT_EQ(d.Count(), 12);
    EXPECT_EQ(d.BucketCount(), 17);  // growth takes the usual first step
    d.Remove(385);
    EXPECT_FALSE(d.ContainsKey(385));
    EXPECT_EQ(d.Keys().ToArray().front(), 127);
  }
}

// Records the bucket count each time it changes, so one run shows the whole growth sequence. 2000
// entries pass 1609 and fit in 2414, the last size expected.
TEST(TFDictionary, BucketSequenceAsKeysAreAdded) {
  TFDictionary<std::u16string, int> d;
  EXPECT_EQ(d.BucketCount(), 17);
  std::vector<int32_t> seen{17};
  for (int i = 0; i < 2000; ++i) {
    d.Add(Key(i), i);
    if (d.BucketCount() != seen.back()) {
      seen.push_back(d.BucketCount());
      if (seen.size() == 2) {
        // Growth comes when an entry finds no room, not at a load factor below one: 17 entries
        // fill 17 buckets.
        EXPECT_EQ(d.Count(), 18);  // the 18th insertion grows 17 -> 26
      }
    }
  }
  const std::vector<int32_t> expected{17, 26, 40, 61, 92, 139, 210, 316, 475, 714, 1072, 1609, 2414};
  EXPECT_EQ(seen, expected);
  // Growth must rehash each entry, so the keys added before the twelve growths are looked up
  // again.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(d.GetItem(Key(i)), i);
  // An ordinary capacity goes through the growth rule, unlike an exact one: 100 gives 151.
  EXPECT_EQ((TFDictionary<int, int>(100).BucketCount()), 151);
}

// Freed slots form a stack. Keys 1 and 4 are removed in that order, so the next additions take
// slot 4, then slot 1, and only then a new slot at the end.
TEST(TFDictionary, EnumerationOrderAndSlotReuse) {
  TFDictionary<std::u16string, int> d;
  for (int i = 0; i < 6; ++i) d.Add(Key(i), i);
  d.Remove(Key(1));
  d.Remove(Key(4));
  d.Remove(u"absent");  // nothing happens
  EXPECT_EQ(d.Count(), 4);
  // FullCount still includes the two freed slots: 4 live entries and 2 holes.
  EXPECT_EQ(d.FullCount(), 6);
  d.Add(u"new1", 100);  // takes slot 4, the most recently freed
  d.Add(u"new2", 200);  // then slot 1
  d.Add(u"new3", 300);  // then a fresh slot
  const std::vector<std::u16string> keys = d.Keys().ToArray();
  const std::vector<std::u16string> expected{Key(0), u"new2", Key(2), Key(3), u"new1", Key(5), u"new3"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(d.Values().ToArray(), (std::vector<int>{0, 200, 2, 3, 100, 5, 300}));
  std::vector<int> walked;
  for (const auto& e : d) walked.push_back(e.Value);
  EXPECT_EQ(walked, (std::vector<int>{0, 200, 2, 3, 100, 5, 300}));
}

// 1009 is a prime that does not divide 7919, so the 100 keys are distinct. They start 0, 856, 703,
// so insertion order cannot be mistaken for sorted order while the table grows from 17 to 139.
TEST(TFDictionary, OrderSurvivesGrowth) {
  TFDictionary<int, int> d;
  std::vector<int> keys;
  for (int i = 0; i < 100; ++i) {
    const int k = (i * 7919) % 1009;
    keys.push_back(k);
    d.Add(k, i);
  }
  EXPECT_EQ(d.Keys().ToArray(), keys);
}

TEST(TFDictionary, ErrorsAndReplacement) {
  TFDictionary<std::u16string, int> d;
  d.Add(u"a", 1);
  ExpectBaseException([&] { d.Add(u"a", 2); }, u"Duplicated key in uDictionary");
  // The refused Add must leave the old value in place.
  EXPECT_EQ(d.GetItem(u"a"), 1);
  ExpectBaseException([&] { d.GetItem(u"b"); }, u"Key not found in uDictionary");
  d.SetItem(u"a", 5);
  EXPECT_EQ(d.GetItem(u"a"), 5);
  EXPECT_EQ(d.Count(), 1);
  // Starts at 7 to show that a failed lookup overwrites the output with the default value instead
  // of leaving it alone.
  int v = 7;
  EXPECT_FALSE(d.TryGetValue(u"b", v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(d.TryGetValue(u"a", v));
  EXPECT_EQ(v, 5);
}

// The dictionary owns its values. The log is declared outside the inner block because the
// destructor of d still writes to it.
TEST(TFVDictionary, FreesValuesOnReplaceRemoveClearAndDestroy) {
  std::vector<int> freed;
  {
    TFVDictionary<int, Tracked> d;
    for (int i = 0; i < 20; ++i) d.Add(i, std::make_unique<Tracked>(i, &freed));
    EXPECT_EQ(d.BucketCount(), 26);
    d.SetItem(3, std::make_unique<Tracked>(103, &freed));
    EXPECT_EQ(freed, std::vector<int>{3});
    d.Remove(5);
    EXPECT_EQ(freed, (std::vector<int>{3, 5}));
    // The lookup hands out a borrowed pointer; the dictionary keeps ownership, and a miss sets the
    // pointer to null.
    Tracked* p = nullptr;
    EXPECT_TRUE(d.TryGetValue(3, p));
    EXPECT_EQ(p->value, 103);
    EXPECT_FALSE(d.TryGetValue(5, p));
    EXPECT_EQ(p, nullptr);
    // Drops the frees of 3 and 5, so that what follows is the work of Clear alone.
    freed.clear();
    d.Clear();
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) {
      if (i != 5) expected.push_back(i == 3 ? 103 : i);
    }
    EXPECT_EQ(freed, expected);  // each live value once, in slot order
    // Clear also gives up the grown table and goes back to the first size, and the dictionary can
    // be filled again.
    EXPECT_EQ(d.BucketCount(), 17);
    EXPECT_EQ(d.Count(), 0);
    d.Add(1, std::make_unique<Tracked>(1000, &freed));
  }
  EXPECT_EQ(freed.back(), 1000);
}

TEST(HashSet, AddIsIdempotent) {
  HashSet<std::u16string> set;
  set.Add(u"x");
  set.Add(u"y");
  set.Add(u"x");
  EXPECT_EQ(set.Count(), 2);
  EXPECT_TRUE(set.Contains(u"x"));
  set.Remove(u"x");
  EXPECT_FALSE(set.Contains(u"x"));
  std::vector<std::u16string> items(set.begin(), set.end());
  EXPECT_EQ(items, std::vector<std::u16string>{u"y"});
}

// Characters compare as their two bytes, low byte first. U+0100 is 00 01 and sorts before "A",
// which is 41 00, while U+00FF is FF 00 and comes last. Sorting by code unit would put U+0100 at
// the end.
TEST(StringComparers, OrdinalOrdersByLowByteFirst) {
  const auto& ord = *TTbnStringComparer::Ordinal();
  EXPECT_GT(ord.Compare(u"A", u"\u0100"), 0);  // 0x41 > 0x00 in the first byte
  EXPECT_LT(ord.Compare(u"\u0100", u"A"), 0);
  EXPECT_LT(ord.Compare(u"ab", u"abc"), 0);
  EXPECT_EQ(ord.Compare(u"abc", u"abc"), 0);
  EXPECT_NE(ord.Compare(u"a", u"A"), 0);
  // Sorting a table with it.
  std::vector<std::u16string> v{u"\u0100", u"B", u"A", u"\u00FF", u"a"};
  std::sort(v.begin(), v.end(), [&](const auto& x, const auto& y) { return ord.Compare(x, y) < 0; });
  EXPECT_EQ(v, (std::vector<std::u16string>{u"\u0100", u"A", u"B", u"a", u"\u00FF"}));

  const auto& iord = *TTbnIStringComparer::Ordinal();
  EXPECT_EQ(iord.Compare(u"ABC", u"abc"), 0);
  EXPECT_TRUE(iord.Equals(u"\u00C9t\u00C9", u"\u00E9t\u00E9"));  // beyond a-z too
  // Strings that compare equal must hash alike, or a dictionary would look for them in different
  // buckets.
  EXPECT_EQ(iord.GetHashCode(u"Sheet1"), iord.GetHashCode(u"SHEET1"));
}

// Unlike the ordinal ignore-case comparer above, this one keeps U+00C9 and U+00E9 apart.
TEST(StringComparers, CaseInsensitiveFoldsOnlyAsciiLetters) {
  const auto& ci = *TCaseInsensitiveStringComparer::Instance();
  EXPECT_TRUE(ci.Equals(u"Sheet", u"sHEET"));
  EXPECT_FALSE(ci.Equals(u"\u00C9", u"\u00E9"));
  EXPECT_EQ(ci.GetHashCode(u"abc"), ci.GetHashCode(u"ABC"));
  TFDictionary<std::u16string, int> byCase(TTbnStringComparer::Ordinal());
  TFDictionary<std::u16string, int> noCase(TCaseInsensitiveStringComparer::Instance());
  // With the ignoring comparer the second SetItem finds "Name" and replaces its value, so one
  // entry with 2 is left.
  for (auto* d : {&byCase, &noCase}) {
    d->SetItem(u"Name", 1);
    d->SetItem(u"NAME", 2);
  }
  EXPECT_EQ(byCase.Count(), 2);
  EXPECT_EQ(noCase.Count(), 1);
  EXPECT_EQ(noCase.GetItem(u"name"), 2);
}

TEST(TSortedList, SortedEntries) {
  TSortedList<std::u16string, int> d;
  for (auto* k : {u"b", u"c", u"a"}) d.Add(k, 0);
  std::vector<std::u16string> keys;
  d.SortedEntries(keys);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

// The second Init must return the same object without running the factory. The pointer is borrowed
// from lazy.
TEST(TLazy, BuildsOnce) {
  TLazy<int> lazy;
  int calls = 0;
  auto factory = [&] {
    ++calls;
    return std::make_unique<int>(42);
  };
  int* first = lazy.Init(factory);
  EXPECT_EQ(lazy.Init(factory), first);
  EXPECT_EQ(*first, 42);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tabulon
