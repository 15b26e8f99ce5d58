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

namespace tabulon {
namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.push_back(field);
      field.clear();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      field.push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e);
    } else {
      field.push_back(c);
    }
  }
  fields.push_back(field);
  return fields;
}

std::vector<std::vector<std::string>> ReadTable(const std::string& name, std::size_t columns) {
  std::ifstream in(std::string(MORVANE_FIXTURES) + "/format/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto fields = SplitTabs(line);
    EXPECT_GE(fields.size(), columns) << line;
    if (fields.size() >= columns) rows.push_back(std::move(fields));
  }
  return rows;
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
