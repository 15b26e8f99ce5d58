#pragma once
// Formula text evaluated in the formula test workbook with the worksheet functions and the formula
// text readers installed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "engine/core/formula_value.h"
#include "engine/formula/formula_parser.h"
#include "engine/functions/worksheet_functions.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/formula/formula_workbook.h"

namespace tabulon::testing {

inline std::u16string U(std::string_view s) { return rtl::Utf8ToUtf16(s); }
inline std::string N(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// Cells are 1-based; formulas stand in Sheet1!Z100 unless placed.
class FunctionTest : public ::testing::Test {
 protected:
  // What start-up installs: the functions, and the R1C1 reader INDIRECT reads text with.
  FunctionTest() {
    InstallWorksheetFunctions();
    InstallFormulaTextReaders();
  }

  void Put(int row, int col, TCellValue v, int sheet = 1) { xls.Set(sheet, row, col, std::move(v)); }
  void PutFormula(int row, int col, std::string_view text, int sheet = 1) {
    xls.SetFormulaText(sheet, row, col, U(text));
  }
  TFormulaValue Calc(std::string_view text, int row = 100, int col = 26, int sheet = 1) {
    auto list = ParseFormulaText(&xls, sheet, U(text), true, row - 1, col - 1);
    return EvalIn(xls, *list, row - 1, col - 1, sheet);
  }
  // The value as a short text: numbers in shortest form, texts quoted, errors by name.
  std::string Show(std::string_view text) { return Describe(Calc(text)); }
  static std::string Describe(const TFormulaValue& v) {
    if (v.IsError()) {
      switch (v.AsError()) {
        case TTbnFormulaErrorValue::ErrNull:
          return "#NULL!";
        case TTbnFormulaErrorValue::ErrDiv0:
          return "#DIV/0!";
        case TTbnFormulaErrorValue::ErrValue:
          return "#VALUE!";
        case TTbnFormulaErrorValue::ErrRef:
          return "#REF!";
        case TTbnFormulaErrorValue::ErrName:
          return "#NAME?";
        case TTbnFormulaErrorValue::ErrNum:
          return "#NUM!";
        case TTbnFormulaErrorValue::ErrNA:
          return "#N/A";
        default:
          return "#?";
      }
    }
    if (v.IsNumber()) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", v.AsNumber());
      return buf;
    }
    if (v.IsBoolean()) return v.AsBoolean() ? "TRUE" : "FALSE";
    if (v.IsString()) return "\"" + N(v.AsString()) + "\"";
    if (v.IsEmpty()) return "(empty)";
    return N(v.ToString());
  }

  TFormulaWorkbook xls;
};

// A formula and the value it must show.
struct TCase {
  const char* Formula;
  const char* Expected;
};

#define EXPECT_CASES(cases)                                            \
  for (const TCase& c : cases) {                                       \
    EXPECT_EQ(Show(c.Formula), c.Expected) << "formula " << c.Formula; \
  }

}  // namespace tabulon::testing
