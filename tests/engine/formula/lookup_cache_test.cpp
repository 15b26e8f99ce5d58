/*
 * These tests cover a cache for exact-match lookups that keeps, per cell range, the first row of
 * each value seen and the row where the next scan should resume. A caller asks TryGetValue first,
 * and on a miss scans from GetLastRow on, passing the cells it reads to AddVal in row order. The
 * Lookup helper below plays that caller, and its cached answers are compared with a scan from the
 * top.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/formula/lookup_cache.h"
#include "tests/engine/formula/formula_workbook.h"

namespace tabulon::testing {
namespace {

constexpr int kSheet = 1;

TEST(LookupCache, RangesOfFiveRowsOrFewerAreNotCached) {
  TLookupCache cache;
  int row = 0;
  cache.AddVal(kSheet, 1, 1, 5, 2, 1, TFormulaValue(u"a"));
  // Rows 1 to 5 are five rows, so nothing was stored and the scan starts at the range's first row
  // again.
  EXPECT_EQ(cache.GetLastRow(kSheet, 1, 1, 5, 2), 1);
  EXPECT_FALSE(cache.TryGetValue(kSheet, 1, 1, 5, 2, TFormulaValue(u"a"), row));
  // A miss overwrites the row with -1.
  EXPECT_EQ(row, -1);
  cache.AddVal(kSheet, 1, 1, 6, 2, 1, TFormulaValue(u"a"));
  // Six rows are enough: row 1 was added, so the scan resumes at row 2.
  EXPECT_EQ(cache.GetLastRow(kSheet, 1, 1, 6, 2), 2);
  EXPECT_TRUE(cache.TryGetValue(kSheet, 1, 1, 6, 2, TFormulaValue(u"a"), row));
  EXPECT_EQ(row, 1);
}

TEST(LookupCache, FirstOccurrenceWinsIgnoringCase) {
  TLookupCache cache;
  cache.AddVal(kSheet, 1, 1, 100, 2, 3, TFormulaValue(u"apple"));
  cache.AddVal(kSheet, 1, 1, 100, 2, 4, TFormulaValue(u"APPLE"));
  cache.AddVal(kSheet, 1, 1, 100, 2, 5, TFormulaValue(u"apple"));
  int row = 0;
  EXPECT_TRUE(cache.TryGetValue(kSheet, 1, 1, 100, 2, TFormulaValue(u"Apple"), row));
  EXPECT_EQ(row, 3);
  // Duplicates in rows 4 and 5 do not replace row 3, yet they move the resume row on to 5 + 1 = 6.
  EXPECT_EQ(cache.GetLastRow(kSheet, 1, 1, 100, 2), 6);
  // Another last column is another range.
  EXPECT_FALSE(cache.TryGetValue(kSheet, 1, 1, 100, 3, TFormulaValue(u"apple"), row));
  EXPECT_EQ(cache.GetLastRow(kSheet, 1, 1, 100, 3), 1);
}

TEST(LookupCache, KindsDoNotMix) {
  TLookupCache cache;
  cache.AddVal(kSheet, 1, 1, 10, 1, 1, TFormulaValue(u"1"));
  cache.AddVal(kSheet, 1, 1, 10, 1, 2, TFormulaValue(true));
  cache.AddVal(kSheet, 1, 1, 10, 1, 3, TFormulaValue::CreateDateTime(1.0));
  int row = 0;
  // The text "1", true and the date 1.0 are all stored, and none of them answers for the number
  // 1.0.
  EXPECT_FALSE(cache.TryGetValue(kSheet, 1, 1, 10, 1, TFormulaValue(1.0), row));
  cache.AddVal(kSheet, 1, 1, 10, 1, 4, TFormulaValue(1.0));
  EXPECT_TRUE(cache.TryGetValue(kSheet, 1, 1, 10, 1, TFormulaValue(1.0), row));
  EXPECT_EQ(row, 4);
  EXPECT_TRUE(cache.TryGetValue(kSheet, 1, 1, 10, 1, TFormulaValue(true), row));
  EXPECT_EQ(row, 2);
  EXPECT_TRUE(cache.TryGetValue(kSheet, 1, 1, 10, 1, TFormulaValue(TTbnFormulaErrorValue::ErrNA), row) ==
              false);
}

TEST(LookupCache, EmptyCellsAreReadButNotRecorded) {
  TLookupCache cache;
  cache.AddVal(kSheet, 1, 1, 10, 1, 1, TFormulaValue(u"x"));
  cache.AddVal(kSheet, 1, 1, 10, 1, 2, TFormulaValue());
  // The empty row 2 does not advance the resume row, which stays at 1 + 1 = 2, so a later scan
  // reads that cell again.
  EXPECT_EQ(cache.GetLastRow(kSheet, 1, 1, 10, 1), 2);
  int row = 0;
  EXPECT_FALSE(cache.TryGetValue(kSheet, 1, 1, 10, 1, TFormulaValue(), row));
}

TEST(LookupCache, EqualValuesHashAlike) {
  const TLookupCacheValueComparer comparer;
  const std::u16string pairs[][2] = {{u"apple", u"APPLE"},
                                     {u"\u00C9t\u00E9", u"\u00E9T\u00C9"},
                                     {u"\u0130", u"i\u0307"},
                                     {u"Stra\u00DFe", u"STRASSE"}};
  for (const auto& p : pairs) {
    const TFormulaValue a(p[0]);
    const TFormulaValue b(p[1]);
    // Only one direction is required: values that compare equal must share a hash, or the cache
    // would miss them. The pairs need not all be equal.
    if (comparer.Equals(a, b)) {
      EXPECT_EQ(comparer.GetHashCode(a), comparer.GetHashCode(b));
    }
  }
  EXPECT_TRUE(comparer.Equals(TFormulaValue(u"apple"), TFormulaValue(u"APPLE")));
  EXPECT_FALSE(comparer.Equals(TFormulaValue(u"1"), TFormulaValue(1.0)));
  EXPECT_FALSE(comparer.Equals(TFormulaValue(1.0), TFormulaValue(u"1")));
  EXPECT_EQ(comparer.GetHashCode(TFormulaValue()), 0);
  EXPECT_EQ(comparer.GetHashCode(TFormulaValue::MissingArg()), -1);
}

// The exact-match search as the lookup functions run it: with a cache, answered from it or
// resumed where earlier scans stopped; without one, from the top.
int Lookup(TFormulaWorkbook& xls, TLookupCache* cache, int row1, int row2, const TFormulaValue& value) {
  int row = 0;
  if (cache != nullptr && cache->TryGetValue(kSheet, row1, 1, row2, 2, value, row)) return row;
  // The range may reach below the used rows, as with row 20 over 13 filled rows, so the scan stops
  // at the sheet's last row.
  const int last = std::min(row2, xls.GetRowCount(kSheet));
  const int start = cache != nullptr ? cache->GetLastRow(kSheet, row1, 1, row2, 2) : row1;
  for (int r = start; r <= last; ++r) {
    std::int32_t format = -1;
    const TFormulaValue cell = xls.GetCellValueAndRecalc(kSheet, r, 1, format, nullptr, {}).ToFormulaValue();
    // Recorded before the match is tested, so the matching row is cached as well and the next scan
    // starts after it.
    if (cache != nullptr) cache->AddVal(kSheet, row1, 1, row2, 2, r, cell);
    // An empty cell never matches, whatever value is looked up.
    if (!cell.IsEmpty() && TLookupCacheValueComparer::SameValue(cell, value)) return r;
  }
  return -1;
}

TEST(LookupCache, RepeatedLookupsFindTheRowsOfAFreshScan) {
  TFormulaWorkbook xls;
  // Values recur in other case or kind: 3.0 is in rows 3 and 10, but the text "3" is in row 8.
  const std::vector<TCellValue> column = {u"pear", u"Apple", 3.0, u"APPLE", TCellValue(), true,  u"plum",
                                          u"3",    u"Pear",  3.0, u"kiwi",  TCellValue(), u"fig"};
  for (std::size_t i = 0; i < column.size(); ++i) xls.Set(kSheet, static_cast<int>(i) + 1, 1, column[i]);
  const std::vector<TFormulaValue> wanted = {
      TFormulaValue(u"apple"), TFormulaValue(u"FIG"),  TFormulaValue(3.0),     TFormulaValue(u"3"),
      TFormulaValue(true),     TFormulaValue(u"none"), TFormulaValue(u"PEAR"), TFormulaValue(u"Kiwi"),
      TFormulaValue(u"plum"),  TFormulaValue(false)};
  TLookupCache cache;
  // A fixed seed repeats the same order of lookups in every run, so a failing step can be
  // reproduced.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, wanted.size() - 1);
  // With 200 draws from ten values, most lookups are repeats. The text "none" and false are not in
  // the column, so misses are compared as well.
  for (int i = 0; i < 200; ++i) {
    const TFormulaValue& value = wanted[pick(random)];
    EXPECT_EQ(Lookup(xls, &cache, 1, 20, value), Lookup(xls, nullptr, 1, 20, value)) << i;
  }
  // After a lookup that matched at row 3, a value first met at row 11 is read from row 4 on.
  TLookupCache fresh;
  EXPECT_EQ(Lookup(xls, &fresh, 1, 20, TFormulaValue(3.0)), 3);
  EXPECT_EQ(fresh.GetLastRow(kSheet, 1, 1, 20, 2), 4);
  xls.Reads = 0;
  EXPECT_EQ(Lookup(xls, &fresh, 1, 20, TFormulaValue(u"kiwi")), 11);
  // Rows 4 to 11 are eight cells.
  EXPECT_EQ(xls.Reads, 8);
  xls.Reads = 0;
  EXPECT_EQ(Lookup(xls, &fresh, 1, 20, TFormulaValue(u"plum")), 7);
  // Row 7 was recorded on the way to row 11, so the cache answers without reading a cell.
  EXPECT_EQ(xls.Reads, 0);
}

}  // namespace
}  // namespace tabulon::testing
