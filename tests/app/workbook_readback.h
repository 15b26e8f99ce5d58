/*
 * Copies the non-empty cells of sheet 1 into a plain map and closes over no engine object, so a
 * test can inspect the result after the workbook is gone.
 */
#pragma once
// Workbooks the converter wrote, read back through the engine: the first sheet's stored cells with
// their kind, text or number, and number format.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/ustring.h"

namespace apptest {

// Text is filled for strings and number for numbers and dates; otherwise they keep their defaults,
// so check kind before trusting an empty text or a 0.
struct TReadCell {
  tabulon::TCellValueKind kind = tabulon::TCellValueKind::Empty;
  std::u16string text;
  double number = 0;
  std::u16string format;
};

struct TReadSheet {
  int sheetCount = 0;
  std::map<std::pair<int, int>, TReadCell> cells;  // by (row, column), 1-based
  // Null means the cell was empty or outside the used range. The pointer is valid only while this
  // sheet lives.
  const TReadCell* At(int row, int col) const {
    auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
  }
};

inline TReadSheet ReadFirstSheet(const std::filesystem::path& file) {
  tabulon::TXlsFile xls;
  tabulon::TExcelFile& book = xls;
  book.Open(rtl::Utf8ToUtf16(file.string()));
  TReadSheet sheet;
  sheet.sheetCount = book.Get_SheetCount();
  book.Set_ActiveSheet(1);
  const int rows = book.Get_RowCount();
  const int cols = book.Get_ColCount();
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      std::int32_t XF = -1;
      const tabulon::TCellValue v = book.GetCellValue(r, c, XF);
      if (v.IsEmpty()) continue;
      TReadCell cell;
      cell.kind = v.Kind;
      if (v.IsString()) cell.text = v.Text.Value();
      if (v.IsNumber() || v.IsDateTime()) cell.number = v.NumberValue;
      // An XF still negative after the read falls back to format 0.
      cell.format = book.GetFormat(XF < 0 ? 0 : XF).Format;
      sheet.cells[{r, c}] = cell;
    }
  }
  return sheet;
}

}  // namespace apptest
