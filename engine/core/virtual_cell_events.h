#pragma once
// What the virtual-mode events of the workbook interface hand to their handlers: cells read from
// a file that is not kept in memory, one at a time, and the sheet choice that steers the reading.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TExcelFile;

// One cell as reported: sheet, row and column 1-based.
struct TVirtualCellValue {
  std::int32_t SheetIndex = 0;
  std::int32_t Row = 0;
  std::int32_t Col = 0;
  TCellValue Value;
  std::int32_t XF = 0;

  static TVirtualCellValue Create(std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                                  const TCellValue& value, std::int32_t xf) {
    return TVirtualCellValue{sheetIndex, row, col, value, xf};
  }
};

class TVirtualCellReadEventArgs : public TTabulonObject {
 public:
  TVirtualCellReadEventArgs() = default;
  TVirtualCellReadEventArgs(const TVirtualCellValue& cell, std::u16string nextSheet,
                            std::vector<std::u16string> sheetNames)
      : Cell(cell), NextSheet(std::move(nextSheet)), SheetNames(std::move(sheetNames)) {}

  TVirtualCellValue Cell;
  // The sheet reading goes on with after this cell; a handler may change it.
  std::u16string NextSheet;
  std::vector<std::u16string> SheetNames;
  // Set by a handler to leave the current sheet (and, with NextSheet cleared, the whole file).
  bool StopReading = false;
};

class TVirtualCellStartReadingEventArgs : public TTabulonObject {
 public:
  TVirtualCellStartReadingEventArgs() = default;
  // Every sheet name of the workbook, NextSheet the first one (empty without sheets).
  explicit TVirtualCellStartReadingEventArgs(TExcelFile& workbook);

  std::vector<std::u16string> SheetNames;
  // The first sheet to read; cleared, nothing is read.
  std::u16string NextSheet;
};

class TVirtualCellEndReadingEventArgs : public TTabulonObject {};

}  // namespace tabulon
