#pragma once
// One fuzz input read as formula text in every mode (typed A1, typed R1C1, Open XML, array
// formula, relative offsets) and, when it is accepted, written back. Bad text may only raise the
// engine's errors. Shared by the fuzz target and its corpus replay test.
#include <string>

#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/formula/parser_workbook.h"

namespace fuzz_formula_text {

inline void Run(const std::u16string& input) {
  using tabulon::testing::TParserWorkbook;
  for (int mode = 0; mode < 4; ++mode) {
    TParserWorkbook xls;
    xls.AddNameText(u"Name1");
    xls.AddTable(u"Table1", 1, 1, 1, 5, 2, {u"A", u"B"});
    xls.AllowUnknown = mode == 3;
    const std::u16string text = input.empty() || input[0] == u'=' || input[0] == u'{' ? input : u"=" + input;
    try {
      tabulon::TFormulaConvertTextToInternal parser(&xls, 1, text, mode != 3, mode == 3);
      parser.SetStartForRelativeRefs(2, 1);
      if (mode == 1) parser.SetR1C1(true);
      if (mode == 2) parser.SetReadingXlsx();
      parser.Parse();
      auto list = parser.GetTokens();
      tabulon::TFormulaTextOptions options;
      options.ForXlsx = mode == 2;
      options.R1C1 = mode == 1;
      tabulon::TFormulaConvertInternalToText::AsString(*list, 2, 1, &xls, options);
    } catch (const rtl::Exception&) {
    }
  }
}

}  // namespace fuzz_formula_text
