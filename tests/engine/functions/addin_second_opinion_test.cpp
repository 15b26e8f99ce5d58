// The add-ins against a second opinion: results LibreOffice computed for the same formulas,
// committed with the rows where this engine differs by choice (addin_second_opinion.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/formula_messages.h"
#include "engine/core/tbn_date_time.h"
#include "tests/engine/functions/addin_workbook.h"

namespace tabulon::testing {
namespace {

// Runs every formula of a tab-separated table through one workbook and compares each result with a
// recorded one. ReadTable turns lines into rows, Show renders the calculated value as text, and
// Same compares the two texts. A filled Choice takes the place of Other as the expected result and
// must come with a Why.
struct TRow {
  std::string Formula, Other, Choice, Why;
};

std::vector<TRow> ReadTable() {
  std::ifstream in(std::string(MORVANE_FIXTURES) + "/functions/addin_second_opinion.tsv");
  std::vector<TRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, '\t')) fields.push_back(field);
    // Short lines are padded with empty fields, so a line holding just a formula and a result has
    // no Choice and is held to Other.
    fields.resize(4);
    rows.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return rows;
}

// Booleans as 1 and 0, dates as serial numbers: the forms the other program reports.
std::string Show(const TFormulaValue& value) {
  const TSingleFormulaValue v = value.ToSingleValue();
  if (v.IsError()) return rtl::Utf16ToUtf8(std::u16string(TFormulaMessages::ErrString(v.AsError())));
  if (v.IsString()) return "\"" + rtl::Utf16ToUtf8(v.AsString()) + "\"";
  // A value of another kind stays NaN, which equals no number in Same.
  double number = v.IsBoolean() ? (v.AsBoolean() ? 1 : 0) : v.IsNumber() ? v.AsNumber() : NAN;
  if (v.IsDateTime()) TTbnDateTime::TryToOADate(false, v.AsDateTime(), number);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", number);
  return buffer;
}

bool Same(const std::string& ours, const std::string& theirs) {
  char* end1 = nullptr;
  char* end2 = nullptr;
  const double a = std::strtod(ours.c_str(), &end1);
  const double b = std::strtod(theirs.c_str(), &end2);
  // Texts compare exactly unless both are numbers to their last character. The quotes added by
  // Show keep the text "10" from matching the number 10.
  if (*end1 != 0 || *end2 != 0 || end1 == ours.c_str() || end2 == theirs.c_str()) return ours == theirs;
  // The tolerance is absolute up to 1 and relative above: 1e-9 for 0.5, 1e-6 for 1000.
  return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fabs(b));
}

TEST(AddinSecondOpinion, ResultsEqualTheOtherProgramsOrTheRecordedChoice) {
  const std::vector<TRow> rows = ReadTable();
  // A table that can't be opened reads as no rows, so this check stops the test from passing with
  // nothing compared.
  ASSERT_GT(rows.size(), 400u);
  TAddinWorkbook xls;
  int choices = 0;
  for (const TRow& row : rows) {
    const std::string ours = Show(xls.Calc(row.Formula));
    if (!row.Choice.empty()) {
      ++choices;
      EXPECT_FALSE(row.Why.empty()) << row.Formula;
      EXPECT_TRUE(Same(ours, row.Choice)) << row.Formula << ": " << ours << ", recorded " << row.Choice;
    } else {
      EXPECT_TRUE(Same(ours, row.Other))
          << row.Formula << ": " << ours << ", the other program " << row.Other;
    }
  }
  // The recorded choices are the exception, not the rule.
  EXPECT_LT(choices, static_cast<int>(rows.size()) / 2);
}

}  // namespace
}  // namespace tabulon::testing
