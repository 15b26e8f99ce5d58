// Reading and writing back 100,000 varied formula texts: operators, calls, sheets, arrays, names
// and structured references, with row and column numbers that change from one to the next.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "tests/engine/formula/parser_workbook.h"

namespace {

using namespace tabulon;

// Builds the texts from the index alone, so each run gets the same list. For i = 9 the shape is 9
// % 8 = 1, r is "11" and c is "29", giving =SUM(A11:D29)+AVERAGE(Sheet2!B11:B29). r can exceed c:
// i = 17 gives A91:D37.
std::vector<std::u16string> Formulas(int count) {
  static const char16_t* const kShapes[] = {
      u"=A{r}+B{c}*2-C{r}/3",
      u"=SUM(A{r}:D{c})+AVERAGE(Sheet2!B{r}:B{c})",
      u"=IF(A{r}>0,\"pos\",IF(A{r}<0,\"neg\",\"zero\"))",
      u"=VLOOKUP($A${r},'My Sheet'!$A$1:$D${c},3,FALSE)",
      u"=ROUND(Table1[[#This Row],[Col1]]*{r}%,2)",
      u"=SUMPRODUCT({1,2,3;4,5,6}*A{r}:C{c})",
      u"=MyName&\" \"&TEXT(B{c},\"0.00\")",
      u"= ( A{r} + B{c} ) * ( C{r} - 1 )",
  };
  std::vector<std::u16string> result;
  result.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The 8 is the number of shapes and has to change with the array.
    std::u16string text = kShapes[i % 8];
    // The empty string in front makes each + append a character instead of adding two numbers. The
    // first digit runs from 1 to 9, so no number starts with a zero.
    const std::u16string r = std::u16string(u"") + char16_t(u'1' + i % 9) + char16_t(u'0' + (i / 9) % 10);
    const std::u16string c = std::u16string(u"") + char16_t(u'1' + (i / 7) % 9) + char16_t(u'0' + i % 10);
    for (std::size_t p; (p = text.find(u"{r}")) != std::u16string::npos;) text.replace(p, 3, r);
    for (std::size_t p; (p = text.find(u"{c}")) != std::u16string::npos;) text.replace(p, 3, c);
    result.push_back(std::move(text));
  }
  return result;
}

void BM_ParseAndPrintFormulas(benchmark::State& state) {
  testing::TParserWorkbook xls;
  // The sheet, the name and the table that the shapes mention must exist before the texts are
  // parsed.
  xls.Sheets.push_back(u"My Sheet");
  xls.AddNameText(u"MyName");
  xls.AddTable(u"Table1", 1, 1, 1, 100, 3, {u"Col1", u"Col2", u"Col3"});
  const std::vector<std::u16string> formulas = Formulas(100000);
  std::size_t chars = 0;
  for (auto _ : state) {
    for (const std::u16string& text : formulas) {
      TFormulaConvertTextToInternal parser(&xls, 1, text, true);
      // The start cell is set before Parse, and AsString gets the same 0, 0, so relative
      // references are written back from the place they were read at.
      parser.SetStartForRelativeRefs(0, 0);
      parser.Parse();
      auto list = parser.GetTokens();
      chars += TFormulaConvertInternalToText::AsString(*list, 0, 0, &xls).size();
    }
  }
  benchmark::DoNotOptimize(chars);
  // 100,000 formulas make 0.1 here; a pass of 0.5 s gives 0.2, inverted 5 microseconds per
  // formula.
  state.counters["us_per_formula"] =
      benchmark::Counter(static_cast<double>(formulas.size()) / 1e6,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseAndPrintFormulas)->Unit(benchmark::kMillisecond);

}  // namespace
