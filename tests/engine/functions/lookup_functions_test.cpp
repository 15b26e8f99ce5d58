// VLOOKUP, HLOOKUP, MATCH and LOOKUP over ranges and arrays, sorted and exact, and the lookup
// cache a recalculation lends VLOOKUP.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/excel_file.h"
#include "engine/formula/lookup_cache.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Evaluates lookup formulas over cells and inline arrays and compares the printed answers,
// covering argument checks, exact, sorted and wildcard searches, and arrays of keys. Many tables
// hold repeated or unsorted keys on purpose, because only there do the searches give different
// positions. The last two tests lend the workbook a lookup cache, evaluate through it and take it
// away again; one counts cell reads, the other changes a key while the cache is in place.
class LookupFunctions : public FunctionTest {
 protected:
  // Writes the values downwards from the given row. An empty value writes nothing but still uses
  // up its row, which is how a test leaves a gap in a key column.
  void Column(int col, std::initializer_list<TCellValue> values, int row = 1) {
    for (const TCellValue& v : values) {
      if (!v.IsEmpty()) Put(row, col, v);
      ++row;
    }
  }
};

TEST_F(LookupFunctions, VLookupArgumentsAndExactSearch) {
  // The keys mix numbers and texts, and A4 holds a real asterisk. The pattern a* therefore stops
  // at ABC in row 2, which comes first, and only a~* reaches A4.
  Column(1, {5.0, TCellValue(u"ABC"), 7.0, TCellValue(u"a*")});
  Column(2, {TCellValue(u"five"), TCellValue(u"abc row"), TCellValue(u"seven"), TCellValue(u"star")});
  // The column index is cut to a whole number, so 2.9 reads column 2. Below 1 it gives #VALUE!,
  // past the table's width #REF!, and a number too large for a 32-bit integer, such as 3E10, gives
  // #NUM!. An index of 2147483647 still fits, so it must end as #REF!. Patterns ignore case: Bla*
  // passes over Blue and takes blank, whose answer is 2.
  const TCase cases[] = {
      {"=VLOOKUP(5,A1:B10,3)", "#REF!"},
      {"=VLOOKUP(5,A1:B10,0)", "#VALUE!"},
      {"=VLOOKUP(5,A1:B10,\"x\")", "#VALUE!"},
      {"=VLOOKUP(5,A1:B10,3E10)", "#NUM!"},
      // An index past the table gives #REF!, with no overflow on the way.
      {"=VLOOKUP(5,A1:B10,2147483647)", "#REF!"},
      {"=VLOOKUP(5,A1:B10,2147483647,FALSE)", "#REF!"},
      {"=HLOOKUP(5,A1:B10,2147483647,FALSE)", "#REF!"},
      {"=HLOOKUP(5,A1:B10,2147483647)", "#REF!"},
      {"=VLOOKUP(5,A1:B10,-2147483648)", "#VALUE!"},
      {"=VLOOKUP(5,{5,1},2147483647,FALSE)", "#REF!"},
      {"=VLOOKUP(5,A1:B10,1E300)", "#NUM!"},
      {"=VLOOKUP(5,A1:B10,1E300*1E300)", "#NUM!"},
      {"=VLOOKUP(5,A1:B10,2,\"x\")", "#VALUE!"},
      {"=VLOOKUP(5,A1:B10,1/0,FALSE)", "#DIV/0!"},
      {"=VLOOKUP(#N/A,A1:B10,2,FALSE)", "#N/A"},
      {"=VLOOKUP(7,A1:B10,2,FALSE)", "\"seven\""},
      {"=VLOOKUP(\"abc\",A1:B10,2,FALSE)", "\"abc row\""},
      // A text key is a pattern: * any run, ? one character, ~ takes the next one as written.
      {"=VLOOKUP(\"a*\",A1:B10,2,FALSE)", "\"abc row\""},
      {"=VLOOKUP(\"a?c\",A1:B10,2,FALSE)", "\"abc row\""},
      {"=VLOOKUP(\"a~*\",A1:B10,2,FALSE)", "\"star\""},
      {"=VLOOKUP(\"?\",A1:B10,2,FALSE)", "#N/A"},
      {"=VLOOKUP(\"*\",A1:B10,2,FALSE)", "\"abc row\""},
      {"=VLOOKUP(\"Bla*\",{\"Blue\",1;\"blank\",2;\"Black\",3},2,FALSE)", "2"},
      {"=HLOOKUP(\"s*\",{\"x\",\"seven\";1,2},2,FALSE)", "2"},
      {"=VLOOKUP(\"\",A1:B10,2,FALSE)", "#N/A"},
      {"=VLOOKUP(H1,A1:B10,2,FALSE)", "#N/A"},
      {"=VLOOKUP(6,A1:B10,2,FALSE)", "#N/A"},
      {"=VLOOKUP(5,A1:B10,2.9,FALSE)", "\"five\""},
      {"=VLOOKUP(\"B\",{\"a\",1;\"b\",2},2,FALSE)", "2"},
      {"=VLOOKUP(\"b\",{\"a\",1;\"b\",2},3,FALSE)", "#REF!"},
      {"=HLOOKUP(\"b\",{\"a\",\"b\";1,2},2,FALSE)", "2"},
      {"=HLOOKUP(7,A1:B10,2,FALSE)", "#N/A"},
  };
  EXPECT_CASES(cases);
}

TEST_F(LookupFunctions, SortedSearchesSkipEmptyCellsAndCheckTheKind) {
  // A3 stays empty while B3 holds a text. Looking up 3 must fall back to the key 2 and answer
  // "two"; taking the gap for a match would answer "three".
  Column(1, {1.0, 2.0, TCellValue(), 4.0, 5.0});
  Column(2, {TCellValue(u"one"), TCellValue(u"two"), TCellValue(u"three"), TCellValue(u"four"),
             TCellValue(u"five")});
  Put(10, 1, 1.0);
  Put(10, 2, 3.0);
  Put(10, 3, 5.0);
  Put(11, 1, TCellValue(u"x"));
  Put(11, 2, TCellValue(u"y"));
  Put(11, 3, TCellValue(u"z"));
  // For the first of the ten-key tables below, positions run from 0 to 9. The probe at 4 finds
  // 100, too large, so the range becomes 0 to 3; the probe at 1 finds 33 and the walk goes on over
  // 2 and 3 until 100 stops it, giving "r3". With 100 at position 5 instead, the first probe at 4
  // already hits 33, the next key differs, and the answer is "r4". A change to the rounding or to
  // the walk shows up in these cases.
  const TCase cases[] = {
      {"=VLOOKUP(3,A1:B5,2)", "\"two\""},
      {"=VLOOKUP(3,A1:B5,2,TRUE)", "\"two\""},
      {"=VLOOKUP(5,A1:B5,2)", "\"five\""},
      {"=VLOOKUP(99,A1:B5,2)", "\"five\""},
      {"=VLOOKUP(0,A1:B5,2)", "#N/A"},
      {"=VLOOKUP(\"x\",A1:B5,2)", "#N/A"},
      {"=HLOOKUP(4,A10:C11,2)", "\"y\""},
      {"=HLOOKUP(5,A10:C11,2,TRUE)", "\"z\""},
      {"=VLOOKUP(2.5,{1,\"a\";2,\"b\";3,\"c\"},2)", "\"b\""},
      {"=VLOOKUP(0.5,{1,\"a\";2,\"b\"},2)", "#N/A"},
      // A binary search: among equal keys the last is found, and unsorted keys are not all read.
      {"=VLOOKUP(30,{10,1;30,2;30,3;40,4},2,TRUE)", "3"},
      {"=VLOOKUP(30,{10,1;30,2;30,3;30,4;30,5;40,6},2)", "5"},
      {"=HLOOKUP(30,{10,30,30,40;1,2,3,4},2)", "3"},
      {"=MATCH(30,{10,30,30,40},1)", "3"},
      {"=MATCH(30,{40,30,30,10},-1)", "3"},
      {"=LOOKUP(30,{10,30,30,40},{1,2,3,4})", "3"},
      {"=VLOOKUP(5,{1,\"a\";9,\"b\";2,\"c\";3,\"d\";4,\"e\"},2)", "\"e\""},
      {"=MATCH(5,{1,9,2,3,4},1)", "5"},
      {"=VLOOKUP(\"b \",{\"a\",1;\"b \",2;\"c\",3},2)", "2"},
      {"=MATCH(\"b \",{\"a\",\"b \",\"c\"},1)", "2"},
      {"=VLOOKUP(2,{\"id\",0;1,1;2,2;3,3},2)", "2"},
      // Keys out of order: the probe halves the positions rounding down, stops at the first key
      // equal to the one sought and walks on over the equal keys right after it.
      {"=VLOOKUP(33,{33,\"r0\";33,\"r1\";33,\"r2\";33,\"r3\";100,\"r4\";33,\"r5\";33,\"r6\";33,\"r7\";"
       "33,\"r8\";33,\"r9\"},2,TRUE)",
       "\"r3\""},
      {"=VLOOKUP(33,{33,\"r0\";33,\"r1\";33,\"r2\";33,\"r3\";33,\"r4\";100,\"r5\";33,\"r6\";33,\"r7\";"
       "33,\"r8\";33,\"r9\"},2,TRUE)",
       "\"r4\""},
      {"=MATCH(33,{33,33,33,33,100,33,33,33,33,33},1)", "4"},
      {"=HLOOKUP(5,{1,5,5,9,2,5;0,1,2,3,4,5},2)", "2"},
      {"=LOOKUP(5,{1,5,5,9,2,5},{0,1,2,3,4,5})", "2"},
  };
  EXPECT_CASES(cases);
}

TEST_F(LookupFunctions, MatchTypesOverArraysAndRanges) {
  Column(1, {1.0, 2.0, 2.0});
  Column(3, {TCellValue(u"apple"), TCellValue(u"banana"), TCellValue(u"cherry")});
  Column(5, {30.0, 20.0, 10.0});
  // The repeated 2 in A2:A3 tells the match types apart: type 1 gives position 3, type 0 gives 2.
  // Type -1 needs descending keys: for 15 in 30, 20, 10 the last key not below it is 20, at
  // position 2, and 35 has none. A table of several rows and columns gives #N/A. An error as match
  // type is not simply passed on: #VALUE! becomes #REF!, while #N/A stays.
  const TCase cases[] = {
      {"=MATCH(2.5,{1,2,3},1)", "2"},       {"=MATCH(0,{1,2,3},1)", "#N/A"},
      {"=MATCH(5,{1,2,3},1)", "3"},         {"=MATCH(5,{1},1)", "1"},
      {"=MATCH(2,{1,2,3},0)", "2"},         {"=MATCH(4,{1,2,3},0)", "#N/A"},
      {"=MATCH(2,A1:A3,1)", "3"},           {"=MATCH(2,A1:A3)", "3"},
      {"=MATCH(2,A1:A3,0)", "2"},           {"=MATCH(\"b*\",C1:C3,0)", "2"},
      {"=MATCH(\"b*\",C1:C3,1)", "2"},      {"=MATCH(\"*RR*\",C1:C3,0)", "3"},
      {"=MATCH(15,E1:E3,-1)", "2"},         {"=MATCH(35,E1:E3,-1)", "#N/A"},
      {"=MATCH(1,A1:B2,0)", "#N/A"},        {"=MATCH(1,A1:A3,\"a\")", "#VALUE!"},
      {"=MATCH(1,A1:A3,#VALUE!)", "#REF!"}, {"=MATCH(1,A1:A3,#N/A)", "#N/A"},
      {"=MATCH(\"x\",A1:A3,1)", "#N/A"},    {"=MATCH(1,{1,2;3,4},0)", "#N/A"},
  };
  EXPECT_CASES(cases);
}

// Only a search kind left out altogether is the sorted one: written empty, or a blank cell, it is
// the exact search.
TEST_F(LookupFunctions, AnEmptySearchKindIsTheExactSearch) {
  // The key 30 stands in rows 2 and 3, so the answer shows which search ran: the exact one gives
  // "r1", the sorted one "r2". For 35 the exact search finds nothing and the sorted one falls back
  // to "r2". H24 is never filled and serves as the blank cell.
  Column(1, {5.0, 30.0, 30.0, 45.0, 60.0});
  Column(2, {TCellValue(u"r0"), TCellValue(u"r1"), TCellValue(u"r2"), TCellValue(u"r3"), TCellValue(u"r4")});
  const TCase cases[] = {
      {"=VLOOKUP(35,A1:B5,2,)", "#N/A"},
      {"=VLOOKUP(30,A1:B5,2,)", "\"r1\""},
      {"=VLOOKUP(30,A1:B5,2,H24)", "\"r1\""},
      {"=VLOOKUP(30,{5,\"r0\";30,\"r1\";30,\"r2\";45,\"r3\"},2,)", "\"r1\""},
      {"=HLOOKUP(30,{5,30,30,45;\"c0\",\"c1\",\"c2\",\"c3\"},2,)", "\"c1\""},
      {"=HLOOKUP(30,{5,30,30,45;\"c0\",\"c1\",\"c2\",\"c3\"},2,H24)", "\"c1\""},
      {"=MATCH(3,{1,2,4},)", "#N/A"},
      {"=MATCH(30,A1:A5,)", "2"},
      {"=MATCH(3,{1,2,4},H24)", "#N/A"},
      // Left out: the sorted search.
      {"=VLOOKUP(30,A1:B5,2)", "\"r2\""},
      {"=VLOOKUP(35,A1:B5,2)", "\"r2\""},
      {"=VLOOKUP(30,A1:B5,2,TRUE)", "\"r2\""},
      {"=HLOOKUP(30,{5,30,30,45;\"c0\",\"c1\",\"c2\",\"c3\"},2)", "\"c2\""},
      {"=MATCH(3,{1,2,4})", "2"},
      {"=MATCH(30,A1:A5)", "3"},
  };
  EXPECT_CASES(cases);
}

// A key with * or ? finds the first text its pattern matches, whatever the match type; other keys
// keep the sorted search.
TEST_F(LookupFunctions, AWildcardKeyMatchesByPatternInEveryMatchType) {
  // Cedric stands last, out of order, which shows the search in use. Type 0 finds it at 6, but the
  // sorted search probes Ed, then Albert, then Charles, and ends on Albert at position 1.
  Column(3, {TCellValue(u"Albert"), TCellValue(u"Charles"), TCellValue(u"Ed"), TCellValue(u"Greg"),
             TCellValue(u"Ian"), TCellValue(u"Cedric")});
  const TCase cases[] = {
      {"=MATCH(\"ed*\",C1:C6,-1)", "3"},
      {"=MATCH(\"??eg\",C1:C6,-1)", "4"},
      {"=MATCH(\"*Ian*\",C1:C6,-1)", "5"},
      {"=MATCH(\"G?eg\",C1:C6,1)", "4"},
      {"=MATCH(\"G*?eg\",C1:C6,1)", "4"},
      {"=MATCH(\"Ian*\",C1:C6,1)", "5"},
      {"=MATCH(\"G\"&\"?eg\",C1:C6,1)", "4"},
      {"=MATCH(\"*\"&\"Ian\",C1:C6,-1)", "5"},
      {"=MATCH(\"G?eg\",{\"Albert\",\"Charles\",\"Ed\",\"Greg\",\"Ian\",\"Cedric\"},1)", "4"},
      {"=MATCH(\"Z*\",C1:C6,1)", "#N/A"},
      {"=MATCH(\"C*\",C1:C6)", "2"},
      // Without a wildcard: the sorted search, which unsorted texts mislead.
      {"=MATCH(\"Cedric\",C1:C6,1)", "1"},
      {"=MATCH(\"Cedric\",C1:C6,0)", "6"},
      {"=MATCH(\"Greg\",C1:C6,-1)", "#N/A"},
      {"=MATCH(\"Zed\",C1:C6,1)", "6"},
  };
  EXPECT_CASES(cases);
}

TEST_F(LookupFunctions, MatchOverAnArrayKeyGivesAnArray) {
  // The result takes the shape of the key array. The 9 is absent and "x" is of another kind than
  // the numbers, and each gives its own #N/A without disturbing the 2 found beside them.
  auto list = ParseFormulaText(&xls, 1, u"=MATCH({2,9,\"x\"},{1,2,3},0)", true, 0, 0);
  const TFormulaValue v = EvalIn(xls, *list, 0, 0, 1, true);
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 0))), "2");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 1))), "#N/A");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 2))), "#N/A");
}

// Each element of an array key, index or search kind is looked up on its own, in a table that is
// a range or an array alike.
TEST_F(LookupFunctions, AnArrayOfKeysGivesAnArrayOfAnswers) {
  Column(1, {1.0, 2.0, 3.0});
  Column(2, {10.0, 20.0, 30.0});
  // The sum shows that every element was looked up: keys 1 and 3 in A1:B3 give 10 + 30 = 40, and
  // the sorted search for 1.5 and 3.5 falls back to the same two rows. An array of indexes works
  // alike, 1 + 10 = 11. One bad element, such as the index 0, makes the whole sum an error, while
  // COUNT passes over the #N/A and gives 2.
  const TCase cases[] = {
      {"=VLOOKUP(2,{1,\"a\";2,\"b\"},2,FALSE)", "\"b\""},
      {"=SUM(VLOOKUP({1,2},{1,10;2,20},2,FALSE))", "30"},
      {"=SUM(VLOOKUP({1,3},A1:B3,2,FALSE))", "40"},
      {"=SUM(VLOOKUP({1.5,3.5},{1,10;2,20;3,30},2))", "40"},
      {"=SUM(VLOOKUP({1.5,3.5},A1:B3,2))", "40"},
      {"=SUM(HLOOKUP({1,2},{1,2;10,20},2,FALSE))", "30"},
      {"=SUM(LOOKUP({1,2},{1,2},{10,20}))", "30"},
      {"=SUM(LOOKUP({1,2},{1,10;2,20}))", "30"},
      {"=SUM(LOOKUP({1,3},A1:A3,B1:B3))", "40"},
      {"=SUM(VLOOKUP(1,{1,10;2,20},{1,2},FALSE))", "11"},
      {"=SUM(HLOOKUP(1,{1,2;10,20},{1,2},FALSE))", "11"},
      {"=SUM(VLOOKUP({1,2},{1,10;2,20},2,{FALSE,TRUE}))", "30"},
      {"=SUM(IFERROR(VLOOKUP({1,5},{1,10;2,20},2,FALSE),100))", "110"},
      {"=COUNT(VLOOKUP({1,2,9},{1,10;2,20},2,FALSE))", "2"},
      {"=INDEX(VLOOKUP({1;2},{1,10;2,20},2,FALSE),2,1)", "20"},
      {"=SUMPRODUCT(VLOOKUP(A1:A2,{1,10;2,20},2,FALSE))", "30"},
      {"=SUM(VLOOKUP({1,2},{1,10;2,20},{2,0},FALSE))", "#VALUE!"},
  };
  EXPECT_CASES(cases);
}

TEST_F(LookupFunctions, LookupVectorsAndTables) {
  Column(1, {1.0, 2.0, 3.0, 4.0, 5.0});
  Column(2, {10.0, 20.0, 30.0, 40.0, 50.0});
  Put(1, 4, 1.0);
  Put(1, 5, 2.0);
  Put(1, 6, 3.0);
  Put(2, 4, TCellValue(u"a"));
  Put(2, 5, TCellValue(u"b"));
  Put(2, 6, TCellValue(u"c"));
  // A result range supplies only its start and direction: 4 is found at the fourth place, so B1:B2
  // is read on to B4 and gives 40. An array cannot be read past its end and gives #N/A. Without a
  // result vector the shape decides: the tall A1:B5 is searched down its first column and answers
  // from its last, the wide D1:F2 is searched along its first row and answers from its last.
  const TCase cases[] = {
      {"=LOOKUP(4,A1:A5,B1:B2)", "40"},
      {"=LOOKUP(3.5,A1:A5,B1:B5)", "30"},
      {"=LOOKUP(0,A1:A5,B1:B5)", "#N/A"},
      {"=LOOKUP(2,A1:B5)", "20"},
      {"=LOOKUP(2,D1:F2)", "\"b\""},
      {"=LOOKUP(2,{1,2,3},{\"x\",\"y\",\"z\"})", "\"y\""},
      {"=LOOKUP(3,{1,2,3},{\"x\",\"y\"})", "#N/A"},
      {"=LOOKUP(2,{1,\"p\";2,\"q\";3,\"r\"})", "\"q\""},
      {"=LOOKUP(2,A1:A5,B1:C2)", "#N/A"},
      {"=LOOKUP(1/0,A1:A5)", "#DIV/0!"},
  };
  EXPECT_CASES(cases);
}

// The table is read once, in one pass, over all the lookups of a recalculation.
TEST_F(LookupFunctions, CachedExactLookupsReadEachKeyCellOnce) {
  constexpr int kRows = 10000;
  for (int r = 1; r <= kRows; ++r) {
    Put(r, 1, static_cast<double>(r * 3));
    Put(r, 2, static_cast<double>(r));
  }
  std::vector<std::unique_ptr<TParsedTokenList>> formulas;
  for (int k = 0; k < 1000; ++k) {
    // 7919 shares no factor with 10000, so the 1000 keys are all different and scattered over the
    // table: k = 0 asks for row 1 with key 3, k = 1 for row 7920 with key 23760.
    const int key = ((k * 7919) % kRows + 1) * 3;
    formulas.push_back(
        ParseFormulaText(&xls, 1, U("=VLOOKUP(" + std::to_string(key) + ",A1:B10000,2,FALSE)"), true, 0, 3));
  }
  std::vector<std::string> fresh;
  // These answers are taken before the cache exists and serve as the reference for the cached
  // ones.
  for (auto& list : formulas) fresh.push_back(Describe(EvalIn(xls, *list, 0, 3, 1)));
  xls.LookupCache = std::make_unique<TLookupCache>();
  // Reset after the uncached pass, whose reads would otherwise count against the limit below.
  xls.Reads = 0;
  for (std::size_t k = 0; k < formulas.size(); ++k) {
    EXPECT_EQ(Describe(EvalIn(xls, *formulas[k], 0, 3, 1)), fresh[k]);
  }
  // The limit allows one read for each key cell and one for each answer, 11000 in all. Searching
  // the column anew for every formula would break it within a few lookups, as the key in row 7920
  // alone lies 7920 cells down.
  EXPECT_LE(xls.Reads, kRows + 1000);
  xls.LookupCache.reset();
}

TEST_F(LookupFunctions, AFiveRowTableIsNeverCached) {
  Column(1, {1.0, 2.0, 3.0, 4.0, 5.0});
  Column(2, {10.0, 20.0, 30.0, 40.0, 50.0});
  xls.LookupCache = std::make_unique<TLookupCache>();
  EXPECT_EQ(Show("=VLOOKUP(4,A1:B5,2,FALSE)"), "40");
  std::int32_t row = 0;
  // Passes when the cache reports no entry, and also when it reports one with a negative row; only
  // a usable row for the key 2 fails.
  EXPECT_FALSE(xls.LookupCache->TryGetValue(1, 1, 1, 5, 2, TFormulaValue(2.0), row) && row >= 0);
  // The key in A2 changes from 2 to 7 while the cache is still in place. Remembered keys would
  // miss the 7, so the answer 20 shows that the cells were read again.
  Put(2, 1, 7.0);
  EXPECT_EQ(Show("=VLOOKUP(7,A1:B5,2,FALSE)"), "20");
  xls.LookupCache.reset();
}

}  // namespace
}  // namespace tabulon::testing
