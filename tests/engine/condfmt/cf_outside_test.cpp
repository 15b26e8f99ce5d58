// Rule evaluation against another program: every rule kind that files also carry as a plain
// formula is evaluated here and, as that formula, by LibreOffice over the same cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/condfmt/cf_test_support.h"

namespace {

using namespace tabulon;
using cftest::Range;
using cftest::TCfBook;

// A Wednesday, as a serial; the formulas read it where they would call TODAY().
constexpr double kToday = 46372;
// The same day as kToday, spelled as formula text: kToday feeds the numbers and the clock while
// this feeds {D}, so the two have to change together or the period formulas test against another
// day.
constexpr const char* kTodayText = "46372";
// Tied to three other places: the initialisers of kOffsets, the literal $A$1:$A$20 in ProduceCells
// and kBlankRow, which follows the last number.
constexpr std::int32_t kNumbers = 20;
// Day offsets of the 20 numbers: ties, both sides of the week, month and year boundaries.
constexpr std::int32_t kOffsets[kNumbers] = {-47, -40, -16, -15, -11, -10, -4, -3, -3, -1,
                                             0,   0,   1,   3,   4,   10,  11, 15, 16, 47};

// One rule paired with the formula that should give the same answers. Its index k in Kinds() is
// its address in the files too: column k + 2 of the sheet, field k + 1 of a line in lo.csv.
struct OutsideKind {
  // Shown in failure traces, but "not blanks" is also compared literally to drop the error row, so
  // renaming that entry changes which rows are tested.
  const char* name;
  // A factory, so that each run of the test builds its own rule; ProduceCells uses only the
  // formula.
  std::function<TConditionalFormatRulePtr()> rule;
  // The formula with {c} for the tested cell, {R} for the range and {D} for the day.
  std::string formula;
  // Needed where IF runs over the whole range inside AVERAGE: entered as an ordinary formula,
  // ISERROR({R}) would be taken for a single cell instead of for each one.
  bool array;
  // Also evaluated over the blank, the text and the error below the numbers.
  bool cellKinds;
};

// Both ProduceCells and the test call this and match entries by position alone, so the order must
// not depend on anything that differs between calls.
std::vector<OutsideKind> Kinds() {
  using TP = TTimePeriod;
  // The rule gets no day, only the period; the formula gets its day through {D}. With a Wednesday,
  // WEEKDAY({D}) is 4, so this week spans offsets -3 to 3, last week -10 to -4 and next week 4 to
  // 10, and kOffsets has values on both sides of each edge.
  const auto period = [](TP p) {
    return [p] { return TConditionalFormatRulePtr(TConditionalTimePeriodRule::Create(1, false, p)); };
  };
  // n = 0 compares with the plain mean; otherwise the limit lies n standard deviations away. The
  // deviation formulas include the limit whether equal is false (n = 1) or true (n = 2).
  const auto average = [](bool below, bool equal, std::int32_t n) {
    return [=] {
      return TConditionalFormatRulePtr(TConditionalAboveAverageRule::Create(1, false, below, equal, n));
    };
  };
  // With 20 numbers, 10 % is a count of 2, so offsets 16 and 47 hold; bottom 25 % is a count of 5,
  // so the limit is the fifth smallest, offset -11.
  const auto top = [](std::int32_t rank, bool bottom, bool percent) {
    return [=] {
      return TConditionalFormatRulePtr(TConditionalTopNRule::Create(1, false, rank, bottom, percent));
    };
  };
  // The text kinds see the numbers as their digits: offset 3 is 46375.25 and ends with 5.25, while
  // offset 47 is 46419.25 and is the only number not to begin with 463. The repeated offsets -3
  // and 0 are the duplicates.
  return {
      {"top 3", top(3, false, false), "LARGE(({R}), MIN(3,COUNT({R})))<={c}", false, false},
      {"bottom 3", top(3, true, false), "SMALL(({R}), MIN(3,COUNT({R})))>={c}", false, false},
      {"top 10 %", top(10, false, true),
       "IF(INT(COUNT({R})*10%)>0,LARGE({R},INT(COUNT({R})*10%)), MAX({R}))<={c}", false, false},
      {"bottom 25 %", top(25, true, true),
       "IF(INT(COUNT({R})*25%)>0,SMALL({R},INT(COUNT({R})*25%)), MIN({R}))>={c}", false, false},
      {"unique", [] { return TConditionalFormatRulePtr(TConditionalUniqueValuesRule::Create(1, false)); },
       "AND(COUNTIF({R}, {c})=1,NOT(ISBLANK({c})))", false, false},
      {"duplicate",
       [] { return TConditionalFormatRulePtr(TConditionalDuplicateValuesRule::Create(1, false)); },
       "AND(COUNTIF({R}, {c})>1,NOT(ISBLANK({c})))", false, false},
      {"contains",
       [] { return TConditionalFormatRulePtr(TConditionalContainsTextRule::Create(1, false, u"7")); },
       "NOT(ISERROR(SEARCH(\"7\",{c})))", false, true},
      {"not contains",
       [] { return TConditionalFormatRulePtr(TConditionalNotContainsTextRule::Create(1, false, u"7")); },
       "ISERROR(SEARCH(\"7\",{c}))", false, true},
      {"begins",
       [] { return TConditionalFormatRulePtr(TConditionalBeginsWithTextRule::Create(1, false, u"463")); },
       "LEFT({c},LEN(\"463\"))=\"463\"", false, true},
      {"ends",
       [] { return TConditionalFormatRulePtr(TConditionalEndsWithTextRule::Create(1, false, u"5.25")); },
       "RIGHT({c},LEN(\"5.25\"))=\"5.25\"", false, true},
      {"blanks", [] { return TConditionalFormatRulePtr(TConditionalContainsBlanksRule::Create(1, false)); },
       "LEN(TRIM({c}))=0", false, true},
      {"not blanks",
       [] { return TConditionalFormatRulePtr(TConditionalNotContainsBlanksRule::Create(1, false)); },
       "LEN(TRIM({c}))>0", false, true},
      {"errors", [] { return TConditionalFormatRulePtr(TConditionalContainsErrorsRule::Create(1, false)); },
       "ISERROR({c})", false, true},
      {"no errors",
       [] { return TConditionalFormatRulePtr(TConditionalNotContainsErrorsRule::Create(1, false)); },
       "NOT(ISERROR({c}))", false, true},
      {"today", period(TP::Today), "FLOOR({c},1)={D}", false, false},
      {"yesterday", period(TP::Yesterday), "FLOOR({c},1)={D}-1", false, false},
      {"tomorrow", period(TP::Tomorrow), "FLOOR({c},1)={D}+1", false, false},
      {"last 7 days", period(TP::Last7Days), "AND({D}-FLOOR({c},1)<=6,FLOOR({c},1)<={D})", false, false},
      {"this month", period(TP::ThisMonth), "AND(MONTH({c})=MONTH({D}),YEAR({c})=YEAR({D}))", false, false},
      {"last month", period(TP::LastMonth),
       "OR(AND(MONTH({c})=MONTH({D})-1,YEAR({c})=YEAR({D})),AND(MONTH({c})=12,MONTH({D})=1,YEAR({c})=YEAR({D}"
       ")-1))",
       false, false},
      {"next month", period(TP::NextMonth),
       "OR(AND(MONTH({c})=MONTH({D})+1,YEAR({c})=YEAR({D})),AND(MONTH({c})=1,MONTH({D})=12,YEAR({c})=YEAR({D}"
       ")+1))",
       false, false},
      {"this week", period(TP::ThisWeek),
       "AND({D}-ROUNDDOWN({c},0)<=WEEKDAY({D})-1,ROUNDDOWN({c},0)-{D}<=7-WEEKDAY({D}))", false, false},
      {"last week", period(TP::LastWeek),
       "AND({D}-ROUNDDOWN({c},0)>=(WEEKDAY({D})),{D}-ROUNDDOWN({c},0)<(WEEKDAY({D})+7))", false, false},
      {"next week", period(TP::NextWeek),
       "AND(ROUNDDOWN({c},0)-{D}>(7-WEEKDAY({D})),ROUNDDOWN({c},0)-{D}<(15-WEEKDAY({D})))", false, false},
      {"above", average(false, false, 0), "{c}>AVERAGE(IF(ISERROR({R}),\"\",IF(ISBLANK({R}),\"\",{R})))",
       true, false},
      {"above or equal", average(false, true, 0),
       "{c}>=AVERAGE(IF(ISERROR({R}),\"\",IF(ISBLANK({R}),\"\",{R})))", true, false},
      {"below", average(true, false, 0), "{c}<AVERAGE(IF(ISERROR({R}),\"\",IF(ISBLANK({R}),\"\",{R})))", true,
       false},
      {"below or equal", average(true, true, 0),
       "{c}<=AVERAGE(IF(ISERROR({R}),\"\",IF(ISBLANK({R}),\"\",{R})))", true, false},
      {"1 deviation above", average(false, false, 1), "({c}-AVERAGE({R}))>=STDEVP({R})*(1)", false, false},
      {"1 deviation below", average(true, false, 1), "({c}-AVERAGE({R}))<=STDEVP({R})*(-1)", false, false},
      {"2 deviations above", average(false, true, 2), "({c}-AVERAGE({R}))>=STDEVP({R})*(2)", false, false},
  };
}

// Precondition: what is not empty, since an empty string is found at every position and the loop
// would not end.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that contains what is not
  // expanded again.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Rows 1-20 the numbers, 21 blank, 22 a text, 23 an error.
constexpr std::int32_t kBlankRow = 21;
constexpr std::int32_t kTextRow = 22;
// The last row used, and therefore the least number of lines the test demands of lo.csv.
constexpr std::int32_t kErrorRow = 23;

// Shared by the producer and the test, so a cell is compared only if its formula was written.
// Gives 20 rows, 23 with the cell kinds, or 22 for "not blanks".
std::vector<std::int32_t> RowsOf(const OutsideKind& kind, bool notBlanks) {
  std::vector<std::int32_t> rows;
  for (std::int32_t r = 1; r <= kNumbers; ++r) rows.push_back(r);
  if (kind.cellKinds) {
    rows.push_back(kBlankRow);
    rows.push_back(kTextRow);
    // A not-blanks formula tells an error cell apart from what the rule reads.
    if (!notBlanks) rows.push_back(kErrorRow);
  }
  return rows;
}

// Writes one cell per line as row, column, type letter and text, separated by tabs. The letters
// are n for a number, s for a string, f for a formula and a for an array formula; formulas go
// without their equals sign, which the reader adds. Row 21 gets no line for column 1 and so stays
// blank.
void ProduceCells(const std::filesystem::path& dir) {
  std::ofstream out(dir / "cells.tsv");
  // The default six significant digits would cut 46375.25 to one decimal, and the "ends" kind
  // would then have no 5.25 to find.
  out << std::fixed << std::setprecision(2);
  for (std::int32_t r = 1; r <= kNumbers; ++r)
    out << r << "\t1\tn\t" << (kToday + kOffsets[r - 1] + 0.25) << "\n";
  out << kTextRow << "\t1\ts\tabc\n";
  // An error is produced by calculation, 1/0, to match the ErrDiv0 value the test puts in the same
  // row.
  out << kErrorRow << "\t1\tf\t1/0\n";
  const auto kinds = Kinds();
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    // {c} is left for the row loop, as it alone differs by row: "today" becomes FLOOR({c},1)=46372
    // here and FLOOR(A5,1)=46372 in row 5. The range stops at row 20, so the text and the error
    // never enter a mean or a rank.
    const std::string base = Replace(Replace(kinds[k].formula, "{R}", "$A$1:$A$20"), "{D}", kTodayText);
    for (std::int32_t r : RowsOf(kinds[k], std::string(kinds[k].name) == "not blanks"))
      out << r << "\t" << k + 2 << "\t" << (kinds[k].array ? "a" : "f") << "\t"
          << Replace(base, "{c}", "A" + std::to_string(r)) << "\n";
  }
}

// openpyxl stores formulas without results, so what lo.csv holds was calculated by LibreOffice
// during the conversion. A missing program is reported as one word in skip.txt, which the test
// turns into a skip.
constexpr const char* kCellsReader = R"py(
try:
    import openpyxl
except ImportError:
    open('skip.txt', 'w').write('openpyxl')
else:
    wb = openpyxl.Workbook()
    ws = wb.active
    for line in open('cells.tsv', encoding='utf-8'):
        r, c, k, text = line.rstrip('\n').split('\t', 3)
        cell = ws.cell(row=int(r), column=int(c))
        if k == 'n':
            cell.value = float(text)
        elif k == 's':
            cell.value = text
        elif k == 'f':
            cell.value = '=' + text
        else:
            try:
                from openpyxl.worksheet.formula import ArrayFormula
                ws[cell.coordinate] = ArrayFormula(cell.coordinate, '=' + text)
            except ImportError:
                # Before openpyxl 3.1 an array formula is a formula with array attributes.
                cell.value = '=' + text
                ws.formula_attributes[cell.coordinate] = {'t': 'array', 'ref': cell.coordinate}
    wb.save('book.xlsx')
    if not convert('book.xlsx', 'lo.csv', 'Text - txt - csv (StarCalc)', '44,34,76,1,,1033,false,true,false'):
        open('skip.txt', 'w').write('soffice')
)py";

// The name is the key by which the test asks for the batch, so it has to equal the one given to
// ReaderBatch.
const apitest::TReaderBatchProducer kCellsProducer("condfmt", kCellsReader, ProduceCells);

TEST(CfOutside, EveryKindAgreesWithLibreOfficeOnItsFormula) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("condfmt");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  // An error of the script fails the test, unlike a missing program, which only skips it.
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) {
    std::ifstream why(batch.Dir / "skip.txt");
    std::string missing;
    why >> missing;
    GTEST_SKIP() << missing << " is missing";
  }
  // Indexed by row - 1, then by column - 1.
  std::vector<std::vector<std::string>> lo;
  std::ifstream in(batch.Dir / "lo.csv");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    // Splitting at bare commas is enough because the cells hold numbers, abc, truth values or
    // error names. An empty first field, as in row 21, is kept, so later columns do not shift; an
    // empty last field is dropped.
    for (std::string f; std::getline(s, f, ',');) fields.push_back(f);
    lo.push_back(fields);
  }
  // The rows are indexed without a check further down, so a short file has to stop the test here.
  ASSERT_GE(lo.size(), static_cast<std::size_t>(kErrorRow));

  // Must stay alive while the rules are evaluated, because the period rules are given no day of
  // their own. Noon differs from the numbers' quarter past midnight fraction, so only whole days
  // can match.
  rtl::TNowScope clock(kToday + 0.5);
  TCfBook book;
  // The same values as in cells.tsv; a quarter is exact in binary and in two decimals, so nothing
  // is lost on the way through the file.
  for (std::int32_t r = 1; r <= kNumbers; ++r) book.Cell(r, 1, TCellValue(kToday + kOffsets[r - 1] + 0.25));
  book.Cell(kTextRow, 1, TCellValue(std::u16string(u"abc")));
  book.Cell(kErrorRow, 1, TCellValue(TTbnFormulaErrorValue::ErrDiv0));
  const auto kinds = Kinds();
  std::int32_t compared = 0;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    SCOPED_TRACE(kinds[k].name);
    // The range covers the numbers only, like {R}, although rows 21 to 23 are tested against the
    // block too.
    auto block = book.Block({Range(1, 1, kNumbers, 1)}, {kinds[k].rule()});
    for (std::int32_t r : RowsOf(kinds[k], std::string(kinds[k].name) == "not blanks")) {
      const auto& fields = lo[static_cast<std::size_t>(r - 1)];
      // A line can end before this column when its last fields are empty; that counts as no result
      // and so as false.
      const std::string theirs = k + 1 < fields.size() ? fields[k + 1] : "";
      // An array result comes out as 1 or 0; an error counts as false.
      const bool holds = theirs == "TRUE" || theirs == "1";
      EXPECT_EQ(TCfBook::Holds(book.Xls, *block, r, 1), holds) << "row " << r << ": " << theirs;
      ++compared;
    }
  }
  // Guards against a loop that compares next to nothing: 31 kinds over 20 numbers make 620, and
  // the eight with cell kinds add 7 * 3 + 2 = 23, 643 in all.
  EXPECT_GT(compared, 600);
}

}  // namespace
