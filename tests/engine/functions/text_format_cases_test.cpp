// The renderer's table of TEXT cases, as formulas: =TEXT(value, "format") in a cell gives the
// renderer's own text for that value and format (the table's text, or its listed difference).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/rtl/format_settings.h"
#include "tests/engine/functions/function_test_support.h"
#include "tests/support/test_text.h"

namespace tabulon::testing {
namespace {

// Runs a fixture table of value, format and expected text through the TEXT function. Each row is
// stored in A1, formatted by a formula and compared, with a second table overriding the expected
// text where a difference is listed.
std::vector<std::vector<std::string>> ReadFormatTable(const std::string& name, std::size_t columns) {
  return testing::ReadFixtureTable("format/" + name, columns);
}

// Doubles inner quotes so that a format survives as a formula string: 0"x" becomes "0""x""".
std::string Quoted(const std::string& text) {
  std::string r = "\"";
  for (char c : text) r += c == '"' ? std::string("\"\"") : std::string(1, c);
  return r + "\"";
}

class TextFormatCases : public FunctionTest {};

TEST_F(TextFormatCases, TextGivesTheRenderersTextForEveryCase) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.CurrencyString = u"$";
  fs.ShortDateFormat = u"M/d/yyyy";
  fs.LongTimeFormat = u"h:mm:ss AMPM";
  rtl::FormatSettingsScope culture(fs);
  const auto cases = ReadFormatTable("excel_text_cases.tsv", 6);
  // Without this count, a table that came back empty would pass with nothing checked.
  ASSERT_EQ(cases.size(), 517u);
  std::map<std::string, std::string> listed;
  for (const auto& d : ReadFormatTable("excel_text_differences.tsv", 4)) listed[d[0] + ":" + d[1]] = d[2];

  for (const auto& c : cases) {
    const std::string key = c[0] + ":" + c[1];
    // Column 2 gives the type: n for a number, b for a logical, otherwise text, so digits can also
    // be tested as text.
    if (c[2] == "n")
      Put(1, 1, TCellValue(std::stod(c[3])));
    else if (c[2] == "b")
      Put(1, 1, TCellValue(c[3] == "TRUE"));
    else
      Put(1, 1, TCellValue(U(c[3])));
    const auto it = listed.find(key);
    const std::string expected = it == listed.end() ? c[5] : it->second;
    const TFormulaValue v = Calc("=TEXT(A1," + Quoted(c[4]) + ")");
    // Stops at the first result that is not text, before AsString reads it.
    ASSERT_TRUE(v.IsString()) << key << " " << Describe(v);
    EXPECT_EQ(N(v.AsString()), expected) << key << " format " << c[4] << " value " << c[3];
  }
}

}  // namespace
}  // namespace tabulon::testing
