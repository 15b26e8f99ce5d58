// Find and replace over a workbook interface fake: walk orders, start cells, the match rules for
// texts, numbers, dates, formulas and empty values, and how matches are rewritten and counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/search_replace.h"
#include "engine/core/cell_range.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/grid_book.h"

namespace searchreplace {

using namespace tabulon;
using tabulon::testing::TGridBook;

// Runs TSearchAndReplace::Search over grids filled by hand, with a TSearch or TReplace object that
// both says what to look for and receives the outcome. A search leaves an address in Found, which
// AddressText makes comparable. A replace changes the book and leaves a count, so Cells flattens
// the whole grid into one string, which also shows that cells without a match stayed as they were.
// The table-driven tests fill a new book for each case, and the callback test records what it is
// handed before interfering.
std::string Utf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

std::string AddressText(const TCellAddress& a) {
  return a.IsNull() ? "none" : std::to_string(a.Row) + "," + std::to_string(a.Col);
}

// A1 "abc", B1 5 shown as a date, C1 15; A2 "x", B2 "ABC", D2 a formatted blank; A3 a formula
// whose result is "xyz". Rows end at 3.
void FillSearchGrid(TGridBook& book) {
  const std::int32_t date = book.Format(u"yyyy-mm-dd");
  const std::int32_t fixed = book.Format(u"0.00");
  book.Put(1, 1, TCellValue(u"abc"));
  book.Put(1, 2, TCellValue(5.0), date);
  book.Put(1, 3, TCellValue(15.0));
  book.Put(2, 1, TCellValue(u"x"));
  book.Put(2, 2, TCellValue(u"ABC"));
  // A stored cell without a value: it widens the grid to column 4 and is what an empty search by
  // columns finds, passing the unstored 1,4 and 2,3.
  book.Put(2, 4, TCellValue(), fixed);
  // The result is handed in with the formula, so a case-sensitive search for "xy" matches this
  // stored "xyz", not the "XYZ" that UPPER would calculate.
  book.Put(3, 1,
           TCellValue(TFormula::Create(u"=UPPER(\"xyz\")", TSingleFormulaValue(std::u16string(u"xyz")))));
}

class SearchReplaceTest : public ::testing::Test {
 protected:
  // Pins the culture for the whole test, since numbers and texts are converted into each other
  // while matching and rewriting.
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

TEST_F(SearchReplaceTest, FindWalksFromAfterTheStartWithoutWrapping) {
  struct Case {
    const char* what;
    TCellValue value;
    TCellAddress start;
    // With byRows the walk goes down a column before taking the next: from 1,1 it passes the
    // filled 2,1, 3,1, 1,2 and 2,2 and stops at the unstored 3,2. Without it the walk goes along
    // each row.
    bool byRows, caseInsensitive, inFormulas, whole;
    TXlsCellRange range;
    const char* found;
  };
  // A null start lets 1,1 itself match. A start of 1,1 is skipped, so the same search for "abc"
  // ignoring case then gives 2,2.
  const TCellAddress none;
  const TXlsCellRange all = TXlsCellRange::Null();
  const Case cases[] = {
      {"text, ignoring case", TCellValue(u"abc"), none, false, true, false, true, all, "1,1"},
      {"text after the start", TCellValue(u"abc"), TCellAddress::Create(1, 1), false, true, false, true, all,
       "2,2"},
      {"no wrap back to the start", TCellValue(u"abc"), TCellAddress::Create(1, 1), false, false, false, true,
       all, "none"},
      {"whole number misses the date", TCellValue(5.0), none, false, false, false, true, all, "none"},
      {"number as part of a text", TCellValue(5.0), TCellAddress::Create(1, 2), false, false, false, false,
       all, "1,3"},
      {"empty by rows: first unstored position", TCellValue(), TCellAddress::Create(1, 1), true, false, false,
       false, all, "3,2"},
      {"empty by columns: formatted blanks only", TCellValue(), none, false, false, false, false, all, "2,4"},
      {"empty past the last row and column", TCellValue(), TCellAddress::Create(3, 4), true, false, false,
       false, all, "none"},
      {"formula by its result as a part", TCellValue(u"xy"), none, false, false, false, false, all, "3,1"},
      {"formula result never whole", TCellValue(u"xyz"), none, false, false, false, true, all, "none"},
      {"formula text when searched", TCellValue(u"UPPER"), none, false, false, true, false, all, "3,1"},
      {"inside the range only", TCellValue(u"abc"), none, false, true, false, true,
       TXlsCellRange::Create(2, 2, 3, 4), "2,2"},
      {"range whose first row lies past its last", TCellValue(u"x"), none, false, false, false, false,
       TXlsCellRange::Create(3, 1, 2, 4), "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGridBook book;
    FillSearchGrid(book);
    TSearch search(false, c.value, c.caseInsensitive, c.inFormulas, c.whole);
    TSearchAndReplace::Search(book, c.range, c.start, c.byRows, search);
    // Found stays null when nothing matches, which reads as "none".
    EXPECT_EQ(AddressText(search.Found), c.found);
  }
}

// Both cells hold the same number and only the format differs. A1 comes first in the walk, so
// getting 2,1 proves that it was passed over.
TEST_F(SearchReplaceTest, ADateSearchMatchesOnlyCellsShownAsDates) {
  TGridBook book;
  const std::int32_t date = book.Format(u"dd/mm/yyyy");
  book.Put(1, 1, TCellValue(45322.0));
  book.Put(2, 1, TCellValue(45322.0), date);
  TSearch search(false, TCellValue::CreateDateTime(45322.0), false, false, true);
  TSearchAndReplace::Search(book, TXlsCellRange::Null(), TCellAddress(), false, search);
  EXPECT_EQ(AddressText(search.Found), "2,1");
}

// Every stored cell as "row,col=value", texts in brackets.
std::string Cells(const TGridBook& book) {
  std::string out;
  for (const auto& [key, cell] : book.cells) {
    if (!out.empty()) out += ' ';
    out += std::to_string(key.first) + "," + std::to_string(key.second) + "=";
    // Brackets tell the text "1" from the number 1, as in 1,2=1 1,3=[1]. A formula's text brings
    // its own equals sign, hence 2,2==LOWER.
    if (cell.Value.IsString()) {
      out += '[';
      out += Utf8(cell.Value.AsPlainString());
      out += ']';
    } else if (cell.Value.IsFormula()) {
      out += Utf8(cell.Value.Text.Value());
    } else {
      out += Utf8(cell.Value.ToSimpleString());
    }
    // A format of -1 means none was given and is left out. A blank that keeps format 1 reads
    // 1,1=/1.
    if (cell.XF >= 0) {
      out += '/';
      out += std::to_string(cell.XF);
    }
  }
  return out;
}

TEST_F(SearchReplaceTest, ReplaceRewritesEveryMatchAndCountsCells) {
  struct Case {
    const char* what;
    TCellValue oldValue, newValue;
    bool whole;
    // Counts cells, not hits: replacing "a" by "b" hits once in "abc" and three times in "aaa",
    // which makes 2.
    std::int32_t count;
    const char* cells;
  };
  const Case cases[] = {
      {"part of a text", TCellValue(u"b"), TCellValue(u"x"), false, 1,
       "1,1=[axc]/1 1,2=1 1,3=[1] 2,1=[aaa] 2,2==LOWER(\"XYZ\")"},
      {"a whole text by nothing leaves a formatted blank", TCellValue(u"abc"), TCellValue(u""), true, 1,
       "1,1=/1 1,2=1 1,3=[1] 2,1=[aaa] 2,2==LOWER(\"XYZ\")"},
      {"three hits in a cell count once", TCellValue(u"a"), TCellValue(u"b"), false, 2,
       "1,1=[bbc]/1 1,2=1 1,3=[1] 2,1=[bbb] 2,2==LOWER(\"XYZ\")"},
      {"a number directly, a text through conversion", TCellValue(1.0), TCellValue(2.0), false, 2,
       "1,1=[abc]/1 1,2=2 1,3=2 2,1=[aaa] 2,2==LOWER(\"XYZ\")"},
      {"a text starting with = becomes a formula", TCellValue(u"abc"), TCellValue(u"=1+1"), true, 1,
       "1,1==1+1/1 1,2=1 1,3=[1] 2,1=[aaa] 2,2==LOWER(\"XYZ\")"},
      {"an empty old value rewrites nothing", TCellValue(), TCellValue(u"z"), false, 0,
       "1,1=[abc]/1 1,2=1 1,3=[1] 2,1=[aaa] 2,2==LOWER(\"XYZ\")"},
      {"formulas are left alone", TCellValue(u"xyz"), TCellValue(u"q"), false, 0,
       "1,1=[abc]/1 1,2=1 1,3=[1] 2,1=[aaa] 2,2==LOWER(\"XYZ\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must be new for each case, because a replace writes into it and the expected string covers
    // every stored cell.
    TGridBook book;
    const std::int32_t fixed = book.Format(u"0.00");
    book.Put(1, 1, TCellValue(u"abc"), fixed);
    book.Put(1, 2, TCellValue(1.0));
    book.Put(1, 3, TCellValue(u"1"));
    book.Put(2, 1, TCellValue(u"aaa"));
    // Matches by its result "xyz", yet a replace neither rewrites nor counts it.
    book.Put(2, 2,
             TCellValue(TFormula::Create(u"=LOWER(\"XYZ\")", TSingleFormulaValue(std::u16string(u"xyz")))));
    TReplace replace(false, c.oldValue, c.newValue, false, false, c.whole, nullptr);
    TSearchAndReplace::Search(book, TXlsCellRange::Null(), TCellAddress(), false, replace);
    EXPECT_EQ(replace.ReplaceCount, c.count);
    EXPECT_EQ(Cells(book), c.cells);
  }
}

TEST_F(SearchReplaceTest, ACallbackSeesEachReplacementAndMayWriteItself) {
  TGridBook book;
  const std::int32_t fixed = book.Format(u"0.00");
  book.Put(1, 1, TCellValue(u"ab"), fixed);
  book.Put(1, 2, TCellValue(u"cab"));
  book.Put(2, 1, TCellValue(u"abab"));
  std::vector<std::string> seen;
  TReplace replace(false, TCellValue(u"a"), TCellValue(u"z"), false, false, false,
                   [&](TReplaceAction& action) {
                     // Recorded before the changes below, so seen holds the proposed value with
                     // all hits in the cell already replaced: "abab" arrives once, as "zbzb".
                     seen.push_back(std::to_string(action.ReplacementNumber) + ":" +
                                    std::to_string(action.Row) + "," + std::to_string(action.Col) + "=" +
                                    Utf8(action.NewValue.ToSimpleString()) + "/" + std::to_string(action.XF));
                     // Handled leaves the cell to the callback. This one writes nothing, so 2,1
                     // keeps "abab" but still counts towards the 3.
                     if (action.Row == 2) action.Handled = true;
                     // The value left in the action is what gets written, so 1,2 ends as "changed"
                     // instead of "czb".
                     if (action.Col == 2) action.NewValue = TCellValue(u"changed");
                   });
  TSearchAndReplace::Search(book, TXlsCellRange::Null(), TCellAddress(), false, replace);
  EXPECT_EQ(seen, (std::vector<std::string>{"1:1,1=zb/1", "2:1,2=czb/-1", "3:2,1=zbzb/-1"}));
  EXPECT_EQ(replace.ReplaceCount, 3);
  EXPECT_EQ(Cells(book), "1,1=[zb]/1 1,2=[changed] 2,1=[abab]");
}

}  // namespace searchreplace
