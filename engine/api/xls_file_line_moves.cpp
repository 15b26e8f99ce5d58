// The line moves of a sort made at once on the active sheet.
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_line_moves.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"

namespace tabulon {

void TXlsFile::CheckLineMoves(const TXlsCellRange& range, bool byRows, std::span<const TLineMove> moves) {
  CheckOpen();
  std::vector<TLineMove> modelMoves;
  modelMoves.reserve(moves.size());
  for (const TLineMove& m : moves) modelMoves.push_back(TLineMove{m.From - 1, m.To - 1});
  CheckSheetLineMoves(ActiveSheetModel(), range.Dec(), byRows, modelMoves);
}

bool TXlsFile::MoveLines(const TXlsCellRange& range, bool byRows, std::span<const TLineMove> moves,
                         bool arrangeAll, std::int32_t& done) {
  done = 0;
  // Every move arranging the whole workbook costs what it costs one by one.
  if (arrangeAll) return false;
  CheckOpen();
  // Rows and columns off the grid raise what a row or column argument off it raises.
  const auto checkRow = [](std::int32_t row) {
    if (row < 1 || row > TTbnConsts::Max_Rows() + 1) TTbnMessages::ThrowException(TbnErr{3}, {row});
  };
  const auto checkCol = [](std::int32_t col) {
    if (col < 1 || col > TTbnConsts::Max_Columns() + 1) TTbnMessages::ThrowException(TbnErr{4}, {col});
  };
  const auto check = [&](std::int32_t line) { byRows ? checkRow(line) : checkCol(line); };
  checkRow(range.Top);
  checkRow(range.Bottom);
  checkCol(range.Left);
  checkCol(range.Right);
  std::vector<TLineMove> modelMoves;
  modelMoves.reserve(moves.size());
  for (const TLineMove& m : moves) {
    check(m.From);
    check(m.To);
    modelMoves.push_back(TLineMove{m.From - 1, m.To - 1});
  }
  const std::int32_t sheetIndex = activeSheet_ - 1;
  TSheet* sheet = workbook_->Sheets().Get_Item(sheetIndex);
  TWorkbookGlobals* globals = &workbook_->Globals();
  TSheetInfo info(sheetIndex, sheetIndex, sheetIndex, globals, globals, sheet, sheet, false);
  Set_NeedsRecalc(true);
  return MoveSheetLines(*sheet, info, range.Dec(), byRows, modelMoves, done);
}

}  // namespace tabulon
