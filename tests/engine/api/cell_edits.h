#pragma once
// The range edits the moved-part and shifted-part tests make: a move of cells, or cells inserted or
// deleted with the cells beside them shifted, and where each cell of the sheet lands after one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/model/range_list.h"
#include "platform/rtl/ustring.h"

namespace apitest {

// The imports kRuleTargetsPy needs; without openpyxl the script writes skip.txt and ends.
inline constexpr const char* kRuleReaderImportsPy = R"py(
import re
try:
    import openpyxl
    from openpyxl.utils import get_column_letter
except ImportError:
    open('skip.txt', 'w').write('openpyxl')
    raise SystemExit

)py";

// Python for the outside readers' view of rules, after kRuleReaderImportsPy: targets(text, sheet, row, col,
// top, left) names the cells each reference of a rule formula written for (top, left) reads from (row, col),
// None for a #REF!; first_cell(ranges) is the base the engine takes for a validation's formulas.
inline constexpr const char* kRuleTargetsPy = R"py(
import zipfile
import xml.etree.ElementTree as ET
from openpyxl.worksheet.cell_range import MultiCellRange

REF = re.compile(r"(?<![A-Za-z0-9_])(?:([A-Za-z0-9_]+)!)?(?:((?i:#REF!))|(\$?)([A-Z]{1,3})(\$?)([0-9]+)"
                 r"(?::(\$?)([A-Z]{1,3})(\$?)([0-9]+))?)(?![A-Za-z0-9_(])")
NS = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main',
      'x14': 'http://schemas.microsoft.com/office/spreadsheetml/2009/9/main',
      'xm': 'http://schemas.microsoft.com/office/excel/2006/main'}
RID = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'

def wrap(v, n):
    return (v - 1) % n + 1

def col_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n

def targets(text, sheet, row, col, top, left):
    out = []
    for m in REF.finditer(text):
        on = m.group(1) or sheet
        if m.group(2):
            out.append(None)
            continue
        corners = []
        for ca, c, ra, rw in ((m.group(3), m.group(4), m.group(5), m.group(6)),
                              (m.group(7), m.group(8), m.group(9), m.group(10))):
            if not c:
                continue
            n = col_number(c)
            tc = n if ca else wrap(col + n - left, 16384)
            tr = int(rw) if ra else wrap(row + int(rw) - top, 1048576)
            corner = '%s!%s%d' % (on, get_column_letter(tc), tr)
            # A one-cell area reads its cell.
            if corner not in corners:
                corners.append(corner)
        out.extend(corners)
    return out

def first_cell(ranges):
    at = None
    for r in ranges:
        if at is None or r.min_row < at[0] or r.min_col < at[1]:
            at = (r.min_row, r.min_col)
    return at
)py";

struct TCell {
  // 1-based.
  std::int32_t Row = 0;
  std::int32_t Col = 0;
};

inline bool Inside(const tabulon::TXlsCellRange& r, TCell x) {
  return r.Top <= x.Row && x.Row <= r.Bottom && r.Left <= x.Col && x.Col <= r.Right;
}

enum class TEdit { Move, Insert, Delete };

struct TCellEdit {
  // 1-based: the cells moved with no cells shifted, or the cells inserted or deleted.
  const tabulon::TXlsCellRange& Source;
  std::int32_t NewRow;
  std::int32_t NewCol;
  TEdit Edit;
  // The cells beside a shift go down (up for a deletion), or right (left).
  bool Down;

  // Where a cell is after the edit; nothing for a cell the moved cells covered or a deleted one.
  std::optional<TCell> Placed(TCell c) const {
    if (Edit == TEdit::Move) {
      if (Inside(Source, c)) return TCell{c.Row + NewRow - Source.Top, c.Col + NewCol - Source.Left};
      if (Inside(Source.Offset(NewRow, NewCol), c)) return std::nullopt;
      return c;
    }
    if (Edit == TEdit::Delete && Inside(Source, c)) return std::nullopt;
    const std::int32_t sign = Edit == TEdit::Insert ? 1 : -1;
    if (Down && Source.Left <= c.Col && c.Col <= Source.Right && c.Row >= Source.Top)
      return TCell{c.Row + sign * Source.RowCount(), c.Col};
    if (!Down && Source.Top <= c.Row && c.Row <= Source.Bottom && c.Col >= Source.Left)
      return TCell{c.Row, c.Col + sign * Source.ColCount()};
    return c;
  }

  void Apply(tabulon::TXlsFile& xls) const {
    using tabulon::TTbnInsertMode;
    const TTbnInsertMode mode = Down ? TTbnInsertMode::ShiftRangeDown : TTbnInsertMode::ShiftRangeRight;
    if (Edit == TEdit::Move)
      xls.MoveRange(Source, NewRow, NewCol, TTbnInsertMode::NoneDown, true);
    else if (Edit == TEdit::Insert)
      xls.InsertAndCopyRange(Source, Source.Top, Source.Left, 1, mode, tabulon::kCopyModeNoContents);
    else
      xls.DeleteRange(Source, mode);
  }
};

inline std::string CellName(TCell c) {
  return rtl::Utf16ToUtf8(tabulon::TCellAddress::EncodeColumn(c.Col)) + std::to_string(c.Row);
}

// A cell a formula reads; Sheet is empty for the formula's own sheet.
struct TSheetCell {
  std::string Sheet;
  TCell Cell;
};

// The cells the references of a formula read from the 1-based cell, the formula being written for
// origin; nothing for a reference to deleted cells. Each corner of an area counts, with the area's
// sheet, and a one-cell area once. As the outside readers do it: plain references, sheet names without quotes
// and #REF! only.
inline std::vector<std::optional<TSheetCell>> SheetTargets(const std::u16string& formula, TCell cell,
                                                           TCell origin) {
  const std::string text = rtl::Utf16ToUtf8(formula);
  std::vector<std::optional<TSheetCell>> targets;
  const auto wrap = [](std::int64_t v, std::int64_t n) {
    return static_cast<std::int32_t>(((v - 1) % n + n) % n + 1);
  };
  const auto word = [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
  };
  // A reference at j: moves j past it.
  const auto ref = [&](std::size_t& j) -> std::optional<TCell> {
    std::size_t k = j;
    const bool colAbs = k < text.size() && text[k] == '$';
    if (colAbs) ++k;
    std::int32_t col = 0;
    std::size_t letters = 0;
    while (k < text.size() && text[k] >= 'A' && text[k] <= 'Z')
      col = col * 26 + (text[k++] - 'A' + 1), ++letters;
    const bool rowAbs = k < text.size() && text[k] == '$';
    if (rowAbs) ++k;
    std::int32_t row = 0;
    std::size_t digits = 0;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') row = row * 10 + (text[k++] - '0'), ++digits;
    if (letters == 0 || letters > 3 || digits == 0 || (k < text.size() && word(text[k]))) return std::nullopt;
    j = k;
    return TCell{rowAbs ? row : wrap(std::int64_t{cell.Row} + row - origin.Row, 1048576),
                 colAbs ? col : wrap(std::int64_t{cell.Col} + col - origin.Col, 16384)};
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (i > 0 && word(text[i - 1]) && word(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    std::string sheet;
    while (j < text.size() && word(text[j])) ++j;
    if (j < text.size() && text[j] == '!' && j > i) {
      sheet = text.substr(i, j - i);
      ++j;
    } else {
      j = i;
    }
    if (text.compare(j, 5, "#REF!") == 0) {
      targets.push_back(std::nullopt);
      i = j + 5;
      continue;
    }
    const std::optional<TCell> first = ref(j);
    if (!first) {
      i = std::max(i + 1, j);
      continue;
    }
    targets.push_back(TSheetCell{sheet, *first});
    if (j < text.size() && text[j] == ':') {
      std::size_t k = j + 1;
      if (const std::optional<TCell> second = ref(k)) {
        // A one-cell area reads its cell.
        if (second->Row != first->Row || second->Col != first->Col)
          targets.push_back(TSheetCell{sheet, *second});
        j = k;
      }
    }
    i = j;
  }
  return targets;
}

// A cell's value as the tests' lines show it: a formula's result, numbers to 12 digits.
inline std::string ValueText(const tabulon::TCellValue& v) {
  if (v.IsFormula()) return ValueText(tabulon::TCellValue::FromFormulaValue(v.FormulaResult));
  if (!v.IsNumber()) return rtl::Utf16ToUtf8(v.ToStringInvariant().ToString());
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", v.AsNumber());
  return text;
}

// The lines only one side has, a few of each: the whole lists would bury them.
inline void ExpectSameLines(std::vector<std::string> actual, std::vector<std::string> expected) {
  std::sort(actual.begin(), actual.end());
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> extra, missing;
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                      std::back_inserter(missing));
  extra.resize(std::min<std::size_t>(extra.size(), 6));
  missing.resize(std::min<std::size_t>(missing.size(), 6));
  EXPECT_TRUE(extra.empty() && missing.empty())
      << "read: " << ::testing::PrintToString(extra) << "\nexpected: " << ::testing::PrintToString(missing);
}

}  // namespace apitest
