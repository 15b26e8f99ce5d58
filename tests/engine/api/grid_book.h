/*
 * Holds an in-memory grid that stands in for a workbook. A test fills it through Put, Format and
 * the public fields, hands it to code that knows only the TFakeExcelFile interface, then looks at
 * the cells or at the recorded calls. Reads and writes through the overrides end in the same cell
 * map, and an XF is an index into the list of format texts. Inserting and deleting share one
 * shifting routine, while moving cuts cells out and puts them back. Requests outside the modelled
 * forms go to FakeNotSupported.
 */
#pragma once
// A one-sheet workbook over a map of cells, for code that uses only the workbook interface: text
// import and export, find and replace, sort. Range moves shift whole map entries and are recorded.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/value_conversions.h"
#include "engine/format/number_format.h"
#include "engine/styles/tbn_format.h"
#include "tests/engine/support/fake_excel_file.h"

namespace tabulon::testing {

// Rows and columns count from 1. The map orders its keys by row and then by column, and the row
// count and the indexed column lookups depend on that order. An XF of -1 means that the cell has
// no format of its own.
class TGridBook : public TFakeExcelFile {
 public:
  struct TCell {
    TCellValue Value;
    std::int32_t XF = -1;
  };
  using TKey = std::pair<std::int32_t, std::int32_t>;
  std::map<TKey, TCell> cells;
  std::vector<std::u16string> formats{u""};
  std::set<std::int32_t> hiddenRows, hiddenCols;
  // CheckCell reads both limits on each call, so a test can lower them to bring the edge of the
  // grid close.
  std::int32_t maxRows = 1048576;
  std::int32_t maxCols = 16384;
  // "insert r1..r2 c1..c2 at r,c", "move ...", "delete ..." in call order.
  std::vector<std::string> calls;

  // Replaces value and format together and skips the bounds check. Unlike SetCellValue, it also
  // stores an empty value without a format, which then counts as a cell.
  void Put(std::int32_t row, std::int32_t col, TCellValue v, std::int32_t XF = -1) {
    cells[{row, col}] = TCell{std::move(v), XF};
  }
  // Returns the XF to pass to Put. Index 0 is taken from the start, so the first call returns 1;
  // equal texts are not merged and get separate indexes.
  std::int32_t Format(const std::u16string& f) {
    formats.push_back(f);
    return static_cast<std::int32_t>(formats.size()) - 1;
  }
  TCellValue At(std::int32_t row, std::int32_t col) const {
    auto it = cells.find({row, col});
    return it == cells.end() ? TCellValue() : it->second.Value;
  }

  std::int32_t Get_ActiveSheet() override { return 1; }
  std::u16string GetSheetName(std::int32_t) override { return u"Sheet1"; }
  std::int32_t Get_SheetCount() override { return 1; }
  // The last key has the highest row. Cells that hold only a format count too.
  std::int32_t Get_RowCount() override { return cells.empty() ? 0 : cells.rbegin()->first.first; }
  std::int32_t Get_ColCount() override {
    std::int32_t n = 0;
    // Columns are the second part of the key, so the widest one can only be found by looking at
    // each cell.
    for (const auto& [key, cell] : cells) n = std::max(n, key.second);
    return n;
  }
  std::int32_t GetColCount(std::int32_t, bool) override { return Get_ColCount(); }
  bool Get_OptionsDates1904() override { return false; }
  bool Get_HideZeroValues() override { return false; }
  bool GetRowHidden(std::int32_t, std::int32_t row) override { return hiddenRows.count(row) > 0; }
  std::int32_t GetColWidth(std::int32_t, std::int32_t col, bool hiddenIsZero) override {
    if (hiddenIsZero && hiddenCols.count(col) > 0) return 0;
    auto it = colWidths.find(col);
    return it == colWidths.end() ? 2048 : it->second;
  }
  TTbnFormat GetFormat(std::int32_t XF) override {
    TTbnFormat f = TTbnFormat::Create();
    // XF must be a real index here: -1 becomes a huge size and at() throws, so callers have to
    // handle unformatted cells first.
    f.Format = formats.at(static_cast<std::size_t>(XF));
    auto align = alignments.find(XF);
    if (align != alignments.end()) f.HAlignment = align->second;
    return f;
  }
  std::map<std::int32_t, THTbnAlignment> alignments;
  // Merged areas, hidden rows and columns, and column widths stay where they are when cells shift
  // or move.
  std::vector<TXlsCellRange> merged;
  TXlsCellRange CellMergedBounds(std::int32_t row, std::int32_t col) override {
    for (const TXlsCellRange& m : merged)
      if (m.Contains(row, col)) return m;
    return TXlsCellRange::Create(row, col, row, col);
  }
  std::int32_t GetRowFormat(std::int32_t, std::int32_t) override { return -1; }
  std::int32_t GetColFormat(std::int32_t, std::int32_t) override { return -1; }
  std::map<std::int32_t, std::int32_t> colWidths;
  // The cell as its number format shows it.
  TRichString GetStringFromCell(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    std::int32_t XF = -1;
    const TCellValue v = GetCellValue(sheet, row, col, XF);
    if (v.IsEmpty()) return {};
    // An unformatted cell falls back to format 0, which keeps -1 away from at().
    return TTbnNumberFormat::FormatValue(v, formats.at(static_cast<std::size_t>(XF < 0 ? 0 : XF)), this);
  }
  std::int32_t GetCellFormat(std::int32_t row, std::int32_t col) override {
    auto it = cells.find({row, col});
    return it == cells.end() ? -1 : it->second.XF;
  }
  std::int32_t GetCellFormat(std::int32_t, std::int32_t row, std::int32_t col) override {
    return GetCellFormat(row, col);
  }

  TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& XF) override {
    if (sheet != 1) FakeNotSupported("another sheet");
    return GetCellValue(row, col, XF);
  }
  TCellValue GetCellValue(std::int32_t row, std::int32_t col, std::int32_t& XF) override {
    CheckCell(row, col);
    auto it = cells.find({row, col});
    // XF is purely an output: a missing cell sets it to -1, whatever the caller passed in.
    XF = it == cells.end() ? -1 : it->second.XF;
    return it == cells.end() ? TCellValue() : it->second.Value;
  }
  std::int32_t ColCountInRow(std::int32_t, std::int32_t row) override {
    // Counts stored cells, not the last column used. Column 0 sorts before any valid column, so
    // the two bounds enclose exactly this row.
    return static_cast<std::int32_t>(
        std::distance(cells.lower_bound({row, 0}), cells.lower_bound({row + 1, 0})));
  }
  // One more than the number of stored cells left of col. With cells in columns 2 and 5, column 2
  // gives 1, columns 3 and 5 both give 2, and column 6 gives 3, one past the last index. A row
  // without cells gives 0.
  std::int32_t ColToIndex(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    if (ColCountInRow(sheet, row) == 0) return 0;
    return static_cast<std::int32_t>(
               std::distance(cells.lower_bound({row, 0}), cells.lower_bound({row, col}))) +
           1;
  }
  std::int32_t ColFromIndex(std::int32_t sheet, std::int32_t row, std::int32_t index) override {
    // An index outside the row gives column 0, which GetCellValueIndexed passes on to the bounds
    // check.
    if (index < 1 || index > ColCountInRow(sheet, row)) return 0;
    return std::next(cells.lower_bound({row, 0}), index - 1)->first.second;
  }
  TCellValue GetCellValueIndexed(std::int32_t sheet, std::int32_t row, std::int32_t index,
                                 std::int32_t& XF) override {
    return GetCellValue(sheet, row, ColFromIndex(sheet, row, index), XF);
  }

  void SetCellValue(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t XF) override {
    CheckCell(row, col);
    auto it = cells.find({row, col});
    // An empty value without a format leaves no cell behind.
    if (value.IsEmpty() && XF < 0 && (it == cells.end() || it->second.XF < 0)) {
      if (it != cells.end()) cells.erase(it);
      return;
    }
    TCell& cell = cells[{row, col}];
    cell.Value = value;
    // A negative XF keeps the format already there, so clearing a formatted cell leaves an empty
    // cell with its format.
    if (XF >= 0) cell.XF = XF;
  }
  void SetCellValue(std::int32_t, std::int32_t row, std::int32_t col, const TCellValue& value,
                    std::int32_t XF) override {
    SetCellValue(row, col, value, XF);
  }
  // Numbers as the invariant culture writes them; the rest stays text.
  TCellValue ConvertString(const TRichString& text, std::int32_t&, std::span<const std::u16string>) override {
    double number = 0;
    if (ConvertToNumber(text.Value(), false, number)) return TCellValue(number);
    if (text.Value().empty()) return TCellValue();
    return TCellValue(text);
  }
  void SetCellFromString(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t XF,
                         std::span<const std::u16string> dateFormats) override {
    std::int32_t newXF = XF;
    SetCellValue(row, col, ConvertString(text, newXF, dateFormats), newXF);
  }

  void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t count, TTbnInsertMode insertMode, std::int32_t copyMode, TExcelFile*,
                          std::int32_t, TExcelObjectList*) override {
    // Recorded before the checks, so a refused request shows up in the list as well.
    calls.push_back("insert " + Text(source) + " at " + std::to_string(destRow) + "," +
                    std::to_string(destCol) + " mode " + std::to_string(static_cast<int>(insertMode)) +
                    " copy " + std::to_string(copyMode));
    if (count != 1 || copyMode != 2) FakeNotSupported("InsertAndCopyRange form");
    if (insertMode == TTbnInsertMode::ShiftRangeDown) {
      if (destRow > maxRows || Get_RowCount() >= maxRows) FakeNotSupported("no room below");
      // Source supplies only the size and the band of columns or rows to shift; no content is
      // copied and the gap stays empty. A source of rows 3 to 4 inserted at row 3 moves row 3 to
      // row 5.
      Shift(destRow, source.Left, source.Right, true, source.Bottom - source.Top + 1);
    } else if (insertMode == TTbnInsertMode::ShiftRangeRight) {
      Shift(destCol, source.Top, source.Bottom, false, source.Right - source.Left + 1);
    } else {
      FakeNotSupported("InsertAndCopyRange mode");
    }
  }
  void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                 TTbnInsertMode insertMode, bool arrangeAll) override {
    calls.push_back("move " + Text(range) + " to " + std::to_string(newRow) + "," + std::to_string(newCol) +
                    (arrangeAll ? " all" : ""));
    if (insertMode != TTbnInsertMode::NoneDown) FakeNotSupported("MoveRange mode");
    // All source cells are taken out before any is put back, so overlapping source and target
    // areas cannot overwrite cells still to be moved. Positions empty in the source leave the
    // target cell as it was.
    std::map<TKey, TCell> moved;
    for (auto it = cells.begin(); it != cells.end();) {
      if (range.HasRow(it->first.first) && range.HasCol(it->first.second)) {
        moved[{it->first.first - range.Top + newRow, it->first.second - range.Left + newCol}] = it->second;
        it = cells.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [key, cell] : moved) cells[key] = cell;
  }
  void DeleteRange(std::int32_t, std::int32_t, const TXlsCellRange& range, TTbnInsertMode insertMode,
                   bool) override {
    calls.push_back("delete " + Text(range) + " mode " + std::to_string(static_cast<int>(insertMode)));
    if (insertMode == TTbnInsertMode::ShiftRangeDown) {
      // Starts just behind the deleted area with a negative shift. Deleting rows 3 to 4 calls
      // Shift from 5 by -2: rows 3 and 4 are dropped and row 5 becomes row 3.
      Shift(range.Bottom + 1, range.Left, range.Right, true, -(range.Bottom - range.Top + 1));
    } else if (insertMode == TTbnInsertMode::ShiftRangeRight) {
      Shift(range.Right + 1, range.Top, range.Bottom, false, -(range.Right - range.Left + 1));
    } else {
      FakeNotSupported("DeleteRange mode");
    }
  }
  // Only counts the calls; no value is computed.
  void Recalc(bool) override { ++recalcs; }
  std::int32_t recalcs = 0;

  static std::string Text(const TXlsCellRange& r) {
    return std::to_string(r.Top) + "," + std::to_string(r.Left) + ":" + std::to_string(r.Bottom) + "," +
           std::to_string(r.Right);
  }

 private:
  void CheckCell(std::int32_t row, std::int32_t col) const {
    if (row < 1 || row > maxRows || col < 1 || col > maxCols) FakeNotSupported("cell outside the grid");
  }
  // Cells from `from` on (rows when down, else columns) within first..last of the other axis move
  // by `by`; a negative shift first drops the cells it closes over.
  void Shift(std::int32_t from, std::int32_t first, std::int32_t last, bool down, std::int32_t by) {
    // Built as a new map so that shifted keys never collide with entries not yet visited.
    std::map<TKey, TCell> kept;
    for (const auto& [key, cell] : cells) {
      const std::int32_t along = down ? key.first : key.second;
      const std::int32_t across = down ? key.second : key.first;
      // For a positive shift the minimum is 0, so the cells before `from` stay and none are
      // dropped. For a negative one, cells between from + by and from match neither branch and
      // disappear.
      if (across < first || across > last || along < from + std::min(by, 0)) {
        kept[key] = cell;
      } else if (along >= from) {
        kept[down ? TKey{along + by, across} : TKey{across, along + by}] = cell;
      }
    }
    cells.swap(kept);
  }
};

}  // namespace tabulon::testing
