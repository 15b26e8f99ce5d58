// The open and mended cases against LibreOffice's values: the committed table (written by
// scripts/libreoffice_function_cases.py) holds what LibreOffice calculated; every case equals it
// or is a listed difference with its reason. When LibreOffice and python3-openpyxl are here, the
// script runs once more and must give the committed table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Evaluates the formulas of a tab-separated table on a small fixed sheet and compares each printed
// result with the stored one, as text or as nearly equal numbers. A second table gives, for
// formulas that disagree, the result expected here, and the check runs both ways: an unlisted
// difference fails, and so does a listed one that has gone away. A separate test generates the
// first table again and compares it with the stored copy.
const std::string kFixtures = std::string(MORVANE_FIXTURES) + "/functions/";

// A file that cannot be opened records a failure but still returns an empty table, so callers that
// need rows check the size themselves.
std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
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
    // getline gives no field after a final tab, so a formula whose stored result is empty would
    // yield one field instead of the two the cases require.
    if (line.back() == '\t') fields.emplace_back();
    rows.push_back(std::move(fields));
  }
  return rows;
}

bool SameNumber(const std::string& a, const std::string& b) {
  char* endA = nullptr;
  char* endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA);
  const double y = std::strtod(b.c_str(), &endB);
  // Both texts must be numbers to the last character: for "#N/A" strtod stops at the start and the
  // texts do not match. Empty text needs its own test, since its end pointer also stands on the
  // terminator and it would pass as 0.
  if (a.empty() || b.empty() || *endA != 0 || *endB != 0) return false;
  // The tolerance is relative, so 1000 allows a difference of 1e-9 while 0 matches only 0.
  return x == y || std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
}

class LibreOfficeCases : public FunctionTest {
 protected:
  // The data the script writes: column C rows 1-10, column E rows 1-4, row 2 hidden.
  LibreOfficeCases() {
    Put(1, 3, 2.0);
    Put(2, 3, true);
    Put(3, 3, 1.0);
    Put(4, 3, 3.0);
    Put(5, 3, 1.0);
    Put(6, 3, TCellValue(u"2"));
    Put(7, 3, true);
    Put(8, 3, 1.0);
    PutFormula(9, 3, "=1/0");
    Put(10, 3, 3.0);
    Put(1, 5, 2.0);
    Put(2, 5, 100.0);
    Put(3, 5, 4.0);
    PutFormula(4, 5, "=SUBTOTAL(9,E1:E3)");
    xls.RowHeights[{1, 2}] = 0;
  }
};

TEST_F(LibreOfficeCases, EqualOrListedWithAReason) {
  const auto cases = ReadTable(kFixtures + "libreoffice_cases.tsv");
  // Without a minimum, a missing or shortened table would pass with little or nothing compared.
  ASSERT_GE(cases.size(), 50u);
  std::map<std::string, std::string> listed;
  for (const auto& d : ReadTable(kFixtures + "libreoffice_differences.tsv")) {
    ASSERT_GE(d.size(), 3u);
    EXPECT_FALSE(d[2].empty()) << d[0] << " has no reason";
    listed[d[0]] = d[1];
  }
  int row = 0;
  std::size_t differ = 0;
  for (const auto& c : cases) {
    // Each case is evaluated in a row of its own, so reordering the table can change a result that
    // depends on the formula's place.
    ++row;
    ASSERT_EQ(c.size(), 2u) << c[0];
    std::string ours = Describe(Calc(c[0], row, 1));
    // Describe puts quotes around text and the table does not, so "b" in quotes is reduced to b
    // before the comparison.
    if (ours.size() >= 2 && ours.front() == '"') ours = ours.substr(1, ours.size() - 2);
    const bool same = ours == c[1] || SameNumber(ours, c[1]);
    const auto it = listed.find(c[0]);
    if (same) {
      EXPECT_TRUE(it == listed.end()) << c[0] << " is listed but equals LibreOffice's " << c[1];
      continue;
    }
    ++differ;
    if (it == listed.end()) {
      ADD_FAILURE() << "unlisted difference\t" << c[0] << "\tours " << ours << "\tLibreOffice " << c[1];
    } else {
      // A listed formula must still give the recorded result; differing from LibreOffice in some
      // new way is a failure too.
      EXPECT_EQ(ours, it->second) << c[0];
    }
  }
  // Catches entries that no case reaches: with three listed and two met as differences, the counts
  // disagree.
  EXPECT_EQ(differ, listed.size());
}

TEST(LibreOfficeTable, TheScriptGivesTheCommittedTable) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 ||
      std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "LibreOffice or python3-openpyxl is not installed";
  }
  // The process id in the name keeps test runs at the same time from writing to one file.
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("libreoffice_cases_" + std::to_string(::getpid()) + ".tsv");
  const std::string command = "/usr/bin/python3 " + std::string(MORVANE_FIXTURES) +
                              "/../../scripts/libreoffice_function_cases.py " + out.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto fresh = ReadTable(out.string());
  std::filesystem::remove(out);
  EXPECT_EQ(fresh, ReadTable(kFixtures + "libreoffice_cases.tsv"));
}

}  // namespace
}  // namespace tabulon::testing
