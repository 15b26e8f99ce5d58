/*
 * Exercises the concrete list and hashtable types built on the generic containers, together with
 * the conversion of a list of doubles into a formula array. What distinguishes the tables is how
 * they compare string keys, so the same pair of spellings is stored in one and rejected by the
 * other.
 */
#include "engine/core/keyed_lists.h"

#include <gtest/gtest.h>

#include "engine/core/formula_value.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

TEST(TDoubleList, SortAndArrays) {
  TDoubleList list;
  for (double d : {3.0, -1.5, 2.0}) list.Add(d);
  EXPECT_EQ(list.Get_Count(), 3);
  EXPECT_EQ(list.ToArray(), (std::vector<double>{3.0, -1.5, 2.0}));
  list.Sort();
  EXPECT_EQ(list.ToArray(), (std::vector<double>{-1.5, 2.0, 3.0}));

  TFormulaValue v;
  // The values become a single column: three rows of one cell each.
  list.ToFormulaValue(v);
  ASSERT_EQ(v.Tag, TFormulaValue::kTagArray);
  ASSERT_EQ(v.Items->size(), 3u);
  for (const TFormulaValueRow& row : *v.Items) EXPECT_EQ(row.size(), 1u);
  EXPECT_EQ((*v.Items)[2][0].Num, 3.0);

  TDoubleList empty;
  // The variable still holds the earlier array; converting an empty list replaces it with an array
  // of no rows, not with a null pointer.
  empty.ToFormulaValue(v);
  ASSERT_EQ(v.Tag, TFormulaValue::kTagArray);
  ASSERT_NE(v.Items, nullptr);
  EXPECT_TRUE(v.Items->empty());
}

TEST(KeyedLists, IntegerListsKeepCapacityAsSet) {
  UInt32List u;
  u.Add(7);
  u.SetCapacity(10);
  EXPECT_EQ(u.GetCapacity(), 10);
  EXPECT_EQ(u[0], 7u);
  Int32List i;
  i.Add(-3);
  EXPECT_EQ(i.ToArray(), std::vector<std::int32_t>{-3});
}

TEST(KeyedLists, KeyedTablesAndTheirComparers) {
  StringIntHashtable exact;
  exact.Add(u"Sheet", 1);
  exact.Add(u"SHEET", 2);
  EXPECT_EQ(exact.Count(), 2);
  TCaseInsensitiveHashtableStrInt folded;
  folded.Add(u"Sheet", 1);
  EXPECT_TRUE(folded.ContainsKey(u"sHEET"));
  // Under the case-insensitive comparer this is the key already stored, so Add raises instead of
  // overwriting.
  EXPECT_THROW(folded.Add(u"SHEET", 2), rtl::Exception);
  StringStringHashtable texts;
  texts.Add(u"a", u"b");
  EXPECT_FALSE(texts.ContainsKey(u"A"));
  IntStringHashtable names;
  names.Add(42, u"#N/A");
  EXPECT_EQ(names.GetItem(42), u"#N/A");
}

TEST(KeyedLists, ErrorCodesKnownToTheBinaryFormat) {
  for (int code : {0, 7, 15, 23, 29, 36, 42, 43}) EXPECT_TRUE(TTbnFormulaErrorValueRTTI(code)) << code;
  // Values between and beyond the known codes are refused, including negative ones.
  for (int code : {1, 8, 44, -1, 255}) EXPECT_FALSE(TTbnFormulaErrorValueRTTI(code)) << code;
}

}  // namespace
}  // namespace tabulon
