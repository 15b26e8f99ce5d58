// Every shared Open XML workbook with formulas opened, fully recalculated and compared with the
// results its saving program cached. A differing cell must be listed, with its reason, in the
// reviewed fixture; a new one fails the test, and so does a listed one that went away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace xlsxrecalc {

using namespace tabulon;
namespace fs = std::filesystem;

// The kind has to match before the values are looked at, because booleans and errors keep their
// value in Num too: without this check a stored TRUE could pass as the number 1. The order of the
// arguments matters for numbers, as the tolerance is taken from b, the recalculated result.
bool SameStoredResult(const TSingleFormulaValue& a, const TSingleFormulaValue& b) {
  if (a.IsNumber() != b.IsNumber() || a.IsString() != b.IsString() || a.IsError() != b.IsError() ||
      a.IsBoolean() != b.IsBoolean())
    return false;
  // The allowance is relative: around 2000 it is 0.000002. With b at 0 it shrinks to nothing, so a
  // stored 1e-20 against a recalculated 0 counts as different.
  if (a.IsNumber()) return a.Num == b.Num || std::abs(a.Num - b.Num) <= 1e-9 * std::abs(b.Num);
  if (a.IsString()) return a.Text == b.Text;
  return a.Num == b.Num;
}

std::string ShowStored(const TSingleFormulaValue& v) {
  std::ostringstream s;
  // Six digits, the stream's default, would print 1.0000001 and 1.0000002 alike and hide the
  // difference being reported.
  s.precision(15);
  if (v.IsNumber())
    s << v.Num;
  else if (v.IsString())
    s << "'" << rtl::Utf16ToUtf8(v.Text);
  else if (v.IsError())
    s << "#" << v.Num;
  else if (v.IsBoolean())
    s << (v.Num != 0 ? "TRUE" : "FALSE");
  else
    s << "(empty)";
  return s.str();
}

// The functions a formula text calls, each once.
std::set<std::string> CalledFunctions(const std::string& text) {
  std::set<std::string> names;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside a string literal flips the flag twice and leaves it as it was, so a
    // parenthesis in quoted text is not taken for a call.
    if (text[i] == '"') quoted = !quoted;
    if (quoted || text[i] != '(' || i == 0) continue;
    std::size_t start = i;
    // Walks back from the parenthesis over the name: in =SUM(A1,LOG10(2)) this gives SUM and
    // LOG10, while a grouping parenthesis after an operator leaves start at i and adds nothing.
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) ||
                         text[start - 1] == '.' || text[start - 1] == '_'))
      --start;
    if (start < i && std::isalpha(static_cast<unsigned char>(text[start])))
      names.insert(text.substr(start, i - start));
  }
  return names;
}

// File, sheet and cell: the first three fields of a line.
std::string CellKey(const std::string& line) {
  std::size_t end = 0;
  // A line that ends with its third field has just two tabs; the last search then gives npos and
  // substr keeps the whole line, so such a fixture line still makes a full key.
  for (int field = 0; field < 3; ++field) end = line.find('\t', field == 0 ? 0 : end + 1);
  return line.substr(0, end);
}

// Results that change with the clock or chance are not compared.
bool Volatile(const std::set<std::string>& called) {
  for (const char* name : {"NOW", "TODAY", "RAND", "RANDBETWEEN"})
    if (called.contains(name)) return true;
  return false;
}

TEST(XlsxFormulaRecalc, SharedPackagesRecalculateAsTheirProgramsStored) {
  if (!fs::exists(xlstest::kFolder)) GTEST_SKIP() << "shared testdata not present";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(xlstest::kFolder))
    if (entry.path().extension() == ".xlsx") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int withFormulas = 0, formulas = 0, same = 0;
  // Calls and differing results per function. A formula that calls two functions counts under
  // both, so these columns can add up to more than the total.
  std::map<std::string, std::pair<int, int>> byFunction;
  std::vector<std::string> differences;
  for (const fs::path& path : files) {
    TXlsFile xls(true);
    try {
      xls.Open(rtl::Utf8ToUtf16(path.string()));
    } catch (const std::exception&) {
      continue;  // an encrypted package without its password, or a file the reader refuses
    }
    struct TStored {
      std::string text;
      TSingleFormulaValue result;
    };
    std::map<std::tuple<int, int, int>, TStored> stored;
    auto walk = [&](auto&& visit) {
      for (std::int32_t sheet = 1; sheet <= xls.Get_SheetCount(); ++sheet) {
        const std::int32_t cols = xls.GetColCount(sheet, false);
        for (std::int32_t row = 1; row <= xls.GetRowCount(sheet); ++row) {
          for (std::int32_t col = 1; col <= cols; ++col) {
            std::int32_t xf = -1;
            const TCellValue v = xls.GetCellValue(sheet, row, col, xf);
            if (v.IsFormula()) visit(sheet, row, col, v);
          }
        }
      }
    };
    // Has to run before Recalc, which replaces the cached results; the map keeps the copies that
    // the second walk compares with. Both walks visit formula cells alone, which is why at() can
    // expect each cell to be there.
    walk([&](int sheet, int row, int col, const TCellValue& v) {
      stored[{sheet, row, col}] = {rtl::Utf16ToUtf8(v.Text.Value()), v.FormulaResult};
    });
    if (stored.empty()) continue;
    ++withFormulas;
    xls.Recalc(true);
    walk([&](int sheet, int row, int col, const TCellValue& v) {
      const TStored& before = stored.at({sheet, row, col});
      const std::set<std::string> called = CalledFunctions(before.text);
      if (Volatile(called)) return;
      ++formulas;
      const bool alike = SameStoredResult(before.result, v.FormulaResult);
      for (const std::string& name : called) {
        ++byFunction[name].first;
        if (!alike) ++byFunction[name].second;
      }
      if (alike) {
        ++same;
        return;
      }
      // Tabs set off file, sheet and cell, the key CellKey cuts out; the fixture must spell these
      // three the same way.
      differences.push_back(path.filename().string() + "\t" + rtl::Utf16ToUtf8(xls.GetSheetName(sheet)) +
                            "\t" + rtl::Utf16ToUtf8(TCellAddress::Create(row, col).Get_CellRef()) + "\t" +
                            before.text + " stored " + ShowStored(before.result) + ", now " +
                            ShowStored(v.FormulaResult));
    });
  }
  std::printf("%d packages with formulas; %d of %d stored results recalculated alike\n", withFormulas, same,
              formulas);
  for (const auto& [name, counts] : byFunction)
    std::printf("  %-16s %5d formulas, %4d differ\n", name.c_str(), counts.first, counts.second);
  std::set<std::string> reviewed, seen;
  std::ifstream known(fs::path(MORVANE_FIXTURES) / "xlsx" / "recalc_differences.tsv");
  for (std::string line; std::getline(known, line);) {
    if (line.empty() || line[0] == '#') continue;
    reviewed.insert(CellKey(line));
  }
  for (const std::string& line : differences) {
    const std::string key = CellKey(line);
    EXPECT_TRUE(reviewed.contains(key)) << "not reviewed: " << line;
    seen.insert(key);
  }
  // The reverse check makes stale entries fail. If the fixture cannot be opened, reviewed stays
  // empty and each difference fails above instead.
  for (const std::string& key : reviewed) EXPECT_TRUE(seen.contains(key)) << "no longer differs: " << key;
}

}  // namespace xlsxrecalc
