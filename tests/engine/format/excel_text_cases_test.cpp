// Every =TEXT(value, format) case of the shared format test workbooks (extracted into a fixture
// table by scripts/extract_format_tests.py) against the renderer. Where the renderer's design
// gives another text than the spreadsheet did, the committed list of differences says so and why.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/format/number_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/support/test_text.h"

namespace tabulon {
namespace {

std::vector<std::vector<std::string>> ReadTable(const std::string& name, std::size_t columns) {
  return testing::ReadFixtureTable("format/" + name, columns);
}

// The workbooks were made under US English: "." decimals, "," groups, English names.
rtl::TFormatSettings UsEnglish() {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.CurrencyString = u"$";
  fs.ShortDateFormat = u"M/d/yyyy";
  fs.LongTimeFormat = u"h:mm:ss AMPM";
  return fs;
}

TEST(ExcelTextCases, MatchOrAreListedDifferences) {
  rtl::FormatSettingsScope culture(UsEnglish());
  const auto cases = ReadTable("excel_text_cases.tsv", 6);
  ASSERT_EQ(cases.size(), 517u);
  // workbook and row -> our text (column 2); column 3 says why.
  std::map<std::string, std::string> listed;
  for (const auto& d : ReadTable("excel_text_differences.tsv", 4)) listed[d[0] + ":" + d[1]] = d[2];

  int differ = 0;
  for (const auto& c : cases) {
    const std::string key = c[0] + ":" + c[1];
    TCellValue value;
    if (c[2] == "n")
      value = TCellValue(std::stod(c[3]));
    else if (c[2] == "b")
      value = TCellValue(c[3] == "TRUE");
    else
      value = TCellValue(rtl::Utf8ToUtf16(c[3]));
    const std::string ours =
        rtl::Utf16ToUtf8(TTbnNumberFormat::FormatValue(value, rtl::Utf8ToUtf16(c[4]), nullptr));
    const auto it = listed.find(key);
    if (ours == c[5]) {
      EXPECT_TRUE(it == listed.end()) << key << " is listed as a difference but matches: [" << ours << "]";
      continue;
    }
    ++differ;
    if (it == listed.end()) {
      ADD_FAILURE() << "unlisted difference\t" << key << "\t" << c[4] << "\t" << c[3] << "\tours [" << ours
                    << "]\tspreadsheet [" << c[5] << "]";
    } else {
      EXPECT_EQ(it->second, ours) << key << " differs otherwise than listed";
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(differ), listed.size());
}

}  // namespace
}  // namespace tabulon
