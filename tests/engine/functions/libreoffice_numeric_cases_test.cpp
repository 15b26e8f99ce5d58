// Depreciation, time value of money and the distributions against LibreOffice's values: the
// committed tables (written by scripts/libreoffice_numeric_cases.py) hold what LibreOffice
// calculated; every case agrees to 1e-9 relative (1e-12 absolute near 0) or is a listed difference
// with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

const std::string kNumericFixtures = std::string(MORVANE_FIXTURES) + "/functions/";

std::vector<std::vector<std::string>> ReadNumericTable(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    rows.push_back(std::move(fields));
  }
  return rows;
}

// A number as the csv shows it; percentages are shown with their sign.
bool ReadNumber(std::string text, double& x) {
  double scale = 1;
  if (!text.empty() && text.back() == '%') {
    text.pop_back();
    scale = 0.01;
  }
  char* end = nullptr;
  x = std::strtod(text.c_str(), &end);
  x *= scale;
  return !text.empty() && *end == 0;
}

bool Agrees(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  double x = 0;
  double y = 0;
  if (!ReadNumber(ours, x) || !ReadNumber(theirs, y)) return false;
  const double difference = std::fabs(x - y);
  return difference <= 1e-9 * std::max(std::fabs(x), std::fabs(y)) || difference <= 1e-12;
}

class LibreOfficeNumericCases : public FunctionTest {
 protected:
  void Check(const std::string& table, std::size_t cases) {
    const auto rows = ReadNumericTable(kNumericFixtures + table);
    ASSERT_EQ(rows.size(), cases);
    std::map<std::string, std::string> listed;
    for (const auto& d : ReadNumericTable(kNumericFixtures + "libreoffice_numeric_differences.tsv")) {
      ASSERT_EQ(d.size(), 3u);
      listed[d[0]] = d[1];
    }
    for (const auto& c : rows) {
      ASSERT_EQ(c.size(), 2u) << c[0];
      const std::string ours = Show(c[0]);
      const auto it = listed.find(c[0]);
      if (it != listed.end()) {
        EXPECT_FALSE(Agrees(ours, c[1])) << c[0] << " is listed but agrees with LibreOffice's " << c[1];
        EXPECT_EQ(ours, it->second) << c[0];
      } else {
        EXPECT_TRUE(Agrees(ours, c[1])) << c[0] << "\tours " << ours << "\tLibreOffice " << c[1];
      }
    }
  }
};

TEST_F(LibreOfficeNumericCases, Finance) { Check("libreoffice_finance.tsv", 21); }

TEST_F(LibreOfficeNumericCases, Distributions) { Check("libreoffice_distribution.tsv", 40); }

}  // namespace
}  // namespace tabulon::testing
