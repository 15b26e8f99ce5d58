#pragma once
// Where a formula's references lie (sheets, rows, columns), gathered while its tokens are adjusted,
// so that the next edit can tell without a walk that it cannot touch them.
#include <cstddef>
#include <cstdint>

namespace tabulon {

class TSheetInfo;
class TXlsCellRange;

class TFormulaBounds {
 public:
  // FirstSheet's mark for a formula that must never be skipped (array and data-table pointers).
  static constexpr std::int32_t kUnbounded = -2;

  std::int32_t FirstSheet = -1;
  std::int32_t LastSheet = -1;
  std::int32_t FirstRow = -1;
  std::int32_t LastRow = -1;
  std::int32_t FirstCol = -1;
  std::int32_t LastCol = -1;

  // Nothing recorded: a test reads it as "no references".
  void Clear() { *this = TFormulaBounds(); }
  void AddSheet(std::int32_t sheet) { Widen(FirstSheet, LastSheet, sheet); }
  // Every sheet from first to last; nothing when last is below first.
  void AddSheets(std::int32_t first, std::int32_t last);
  void AddRow(std::int32_t row) { Widen(FirstRow, LastRow, row); }
  void AddCol(std::int32_t col) { Widen(FirstCol, LastCol, col); }
  // Every row (column) from first to last, first not above last.
  void AddRows(std::int32_t first, std::int32_t last) {
    Widen(FirstRow, LastRow, first);
    Widen(FirstRow, LastRow, last);
  }
  void AddCols(std::int32_t first, std::int32_t last) {
    Widen(FirstCol, LastCol, first);
    Widen(FirstCol, LastCol, last);
  }
  // Formula cells make them by the hundred thousand on a sheet's first edit: they come from a pool
  // of large blocks, as the records do (plain allocations under the address sanitizer).
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
  void SetUnbounded() { FirstSheet = kUnbounded; }
  bool Unbounded() const { return FirstSheet == kUnbounded; }

  // True when inserting or deleting rowCount (colCount) times range on the sheet info's insertion
  // sheet cannot touch the recorded references.
  bool OutBounds(const TXlsCellRange& range, const TSheetInfo& sheetInfo, std::int32_t rowCount,
                 std::int32_t colCount) const;

 private:
  void Widen(std::int32_t& first, std::int32_t& last, std::int32_t value);
};

}  // namespace tabulon
