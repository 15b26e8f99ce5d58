// Range edits and sheet deletions across a workbook: the argument checks that refuse an edit
// before anything changes, and the formulas of every sheet and the defined names that follow.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/formula_holders.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "tests/engine/model/workbook_fixture.h"

using namespace tabulon;
using booktest::TBookWorld;
using modeltest::XlsErrorOf;

namespace bookedits {

// n empty sheets; sheet i's name is Sheet<i + 1>. The extern-sheet entry of each sheet is known to
// the formula parser of the tests under the workbook's own number.
void MakeEditBook(TBookWorld& w, int n) {
  w.book.Globals().EnsureRequiredRecords(true);
  w.book.InsertSheets(false, -1, nullptr, n, 0);
  for (int i = 0; i < n; ++i) {
    // The sheets exist by now, and AddSheet returns the entry number that formulas store. The
    // parser's map gets the same number with sheet i as both first and last, so Sheet2!A5 resolves
    // to one sheet.
    const std::int32_t entry = w.book.Globals().Get_References().AddSheet(n, i);
    w.xls.ExternSheets[entry] = {i, i, {}};
  }
  w.xls.SheetCount = n;
}

// The formula text or the number of a 0-based cell; "" for none.
std::u16string CellText(TBookWorld& w, int sheet, int row, int col) {
  TCellValue v;
  std::int32_t xf = 0;
  w.Sheet(sheet).Cells->GetValue(row, col, -1, v, xf, nullptr);
  if (v.Kind == TCellValueKind::Formula) return v.Text.Value();
  if (v.IsNumber()) {
    // The cast drops any fraction, so 9.0 reads as "9". The tests store whole numbers only.
    const std::string s = std::to_string(static_cast<long long>(v.AsNumber()));
    // Digits and a minus sign are ASCII, so widening them one by one is enough.
    return std::u16string(s.begin(), s.end());
  }
  return u"";
}

// The sheet argument is zero-based while the parser's ActiveSheet counts from 1. It is set before
// the formula is stored, so that a reference without a sheet name belongs to the right sheet.
void PutFormula(TBookWorld& w, int sheet, int row, int col, const std::u16string& text) {
  w.xls.ActiveSheet = sheet + 1;
  w.Sheet(sheet).Cells->SetValue(row, col, TCellValue(TFormula::Create(text)), -1);
}

// Whole rows, zero-based and inclusive: RowBand(2, 3) covers rows 3 and 4 of the sheet.
TXlsCellRange RowBand(int top, int bottom) {
  return TXlsCellRange::Create(top, 0, bottom, TTbnConsts::Max_Columns());
}

TEST(WorkbookRangeEdits, ArgumentsAreCheckedBeforeAnythingChanges) {
  struct ArgCase {
    const char* name;
    std::function<void(TWorkbook&)> edit;
    int error;  // -1: passes
    std::u16string message;
  };
  const int lastRow = TTbnConsts::Max_Rows();
  const int lastCol = TTbnConsts::Max_Columns();
  const TXlsCellRange rows5to7 = TXlsCellRange::Create(4, 0, 6, 0);
  // The codes expected below are 43 for rows, 44 for columns, 34 for a sheet index and 45 for a
  // move. An empty message means that only the code is compared.
  const std::vector<ArgCase> cases = {
      {"two copies of rows 5-7 at row 6, mode 0",
       [&](TWorkbook& b) { b.InsertAndCopyRange(0, rows5to7, 5, 0, 2, 0, TTbnInsertMode::NoneDown, 0); }, 43,
       u"Invalid number of rows. Verify you are not trying to insert more than 1048576 rows."},
      {"the same with mode 2",
       [&](TWorkbook& b) { b.InsertAndCopyRange(0, rows5to7, 5, 0, 2, 0, TTbnInsertMode::ShiftRowDown, 0); },
       -1, u""},
      {"cells of rows 5-7 inserted down at row 6",
       [&](TWorkbook& b) {
         // Row 6 lies inside the source rows 5 to 7, so inserting there would split the range
         // being copied.
         b.InsertAndCopyRange(0, rows5to7, 5, 0, 1, 0, TTbnInsertMode::ShiftRangeDown, 0);
       },
       43, u""},
      {"the same copied from another sheet",
       [&](TWorkbook& b) {
         // With sheet 2 as the source, the insertion on sheet 0 cannot disturb the copied cells,
         // and the same position is accepted.
         b.InsertAndCopyRange(0, rows5to7, 5, 0, 1, 0, TTbnInsertMode::ShiftRangeDown, 2, nullptr, nullptr,
                              false);
       },
       -1, u""},
      {"the last copy past the grid",
       [&](TWorkbook& b) {
         // Two copies of three rows need six: they would run from lastRow - 4 to lastRow + 1, one
         // row too far.
         b.InsertAndCopyRange(0, rows5to7, lastRow - 4, 0, 2, 0, TTbnInsertMode::ShiftRowDown, 0);
       },
       43, u""},
      {"columns past the grid",
       [&](TWorkbook& b) {
         // The source is two columns wide, so a copy starting at the last column would end one
         // past it.
         b.InsertAndCopyRange(0, TXlsCellRange::Create(0, 2, 0, 3), 0, lastCol, 0, 1,
                              TTbnInsertMode::ShiftRangeRight, 0);
       },
       44, u"Invalid number of columns. Verify you are not trying to insert more than 16384 columns."},
      {"a bad sheet",
       [&](TWorkbook& b) { b.InsertAndCopyRange(3, rows5to7, 0, 0, 1, 0, TTbnInsertMode::ShiftRowDown, 0); },
       34, u"Sheet number \"3\" invalid. Must be between 0 and 2"},
      {"a move past the grid", [&](TWorkbook& b) { b.MoveRange(0, rows5to7, lastRow - 1, 0, true); }, 45,
       u""},
      {"a move of a reversed range",
       [&](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(3, 0, 2, 0), 0, 0, true); }, 45, u""},
      {"a deletion on a bad sheet",
       [&](TWorkbook& b) { b.DeleteRange(-1, rows5to7, TTbnInsertMode::ShiftRowDown, true); }, 34, u""},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new book, so an edit that passes cannot affect the next one.
    TBookWorld w;
    MakeEditBook(w, 3);
    // A marker in A10, below the rows being edited, where a row insertion that went ahead by
    // mistake would push it down.
    w.Sheet(0).Cells->SetValue(9, 0, 1.0, -1);
    std::u16string message;
    EXPECT_EQ(XlsErrorOf([&] { c.edit(w.book); }, &message), c.error);
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    // Edits that pass may move the marker, so it is checked for refused ones only.
    if (c.error >= 0) {
      EXPECT_EQ(CellText(w, 0, 9, 0), u"1");
    }
  }
}

TEST(WorkbookRangeEdits, AnEditOnOneSheetMovesTheReferencesOfEveryOtherSheet) {
  TBookWorld w;
  MakeEditBook(w, 3);
  for (int r = 0; r < 5; ++r) w.Sheet(1).Cells->SetValue(r, 0, r + 1.0, -1);
  PutFormula(w, 1, 5, 0, u"=SUM(A1:A5)");
  PutFormula(w, 0, 0, 0, u"=Sheet2!A5");
  PutFormula(w, 0, 0, 1, u"=Sheet2!A2");
  // One formula with both kinds of reference: the range on Sheet2 must follow the edits there,
  // while the plain A5 belongs to Sheet3 and must not.
  PutFormula(w, 2, 0, 0, u"=SUM(Sheet2!A1:A5)+A5");

  // Two rows inserted at row 3 of Sheet2.
  w.book.InsertAndCopyRange(1, RowBand(2, 3), 2, 0, 1, 0, TTbnInsertMode::ShiftRowDown, 2);
  // The insertion falls inside A1:A5, so the range grows by two rows, and the formula itself moves
  // from A6 to A8.
  EXPECT_EQ(CellText(w, 1, 7, 0), u"=SUM(A1:A7)");
  EXPECT_EQ(CellText(w, 0, 0, 0), u"=Sheet2!A7");
  EXPECT_EQ(CellText(w, 2, 0, 0), u"=SUM(Sheet2!A1:A7)+A5");

  // Both rows deleted again.
  w.book.DeleteRange(1, RowBand(2, 3), TTbnInsertMode::ShiftRowDown, true);
  // The deletion is the exact inverse: the formula is back in A6 and its range ends at A5 again.
  EXPECT_EQ(CellText(w, 1, 5, 0), u"=SUM(A1:A5)");
  EXPECT_EQ(CellText(w, 0, 0, 0), u"=Sheet2!A5");

  // A move without arranging the rest leaves the other sheets alone; with it they follow.
  w.book.MoveRange(1, TXlsCellRange::Create(4, 0, 4, 0), 20, 0, false);
  EXPECT_EQ(CellText(w, 1, 20, 0), u"5");
  // The value 5 has left A5, yet the formula still names A5, since the last argument was false.
  EXPECT_EQ(CellText(w, 0, 0, 0), u"=Sheet2!A5");
  w.book.MoveRange(1, TXlsCellRange::Create(1, 0, 1, 0), 10, 2, true);
  EXPECT_EQ(CellText(w, 1, 10, 2), u"2");
  // A2 lies above the rows inserted and deleted earlier, so its reference was still A2. The move
  // to zero-based row 10, column 2 turns it into C11.
  EXPECT_EQ(CellText(w, 0, 0, 1), u"=Sheet2!C11");
}

TEST(WorkbookRangeEdits, ClearingModesKeepOrDropFormats) {
  for (const bool clearFormats : {false, true}) {
    SCOPED_TRACE(clearFormats);
    TBookWorld w;
    MakeEditBook(w, 1);
    w.Sheet(0).Cells->SetValue(0, 0, 3.0, 5);
    // NoneDown clears the cell in place. The value goes in both runs, and the flag decides about
    // format 5 alone.
    w.book.DeleteRange(0, TXlsCellRange::Create(0, 0, 0, 0), TTbnInsertMode::NoneDown, clearFormats);
    TCellValue v;
    std::int32_t xf = 0;
    w.Sheet(0).Cells->GetValue(0, 0, -1, v, xf, nullptr);
    EXPECT_TRUE(v == TCellValue());
    // -1 stands for a cell without a format of its own.
    EXPECT_EQ(xf, clearFormats ? -1 : 5);
  }
}

TEST(WorkbookRangeEdits, DeletedSheetsGoWithTheirReferencesAndLocalNames) {
  TBookWorld w;
  MakeEditBook(w, 3);
  w.Sheet(2).Cells->SetValue(0, 1, 9.0, -1);
  PutFormula(w, 0, 0, 0, u"=Sheet2!A1");
  PutFormula(w, 0, 1, 0, u"=Sheet3!B1");
  // The second argument is the zero-based sheet a name is local to: Local2 belongs to the sheet
  // about to be deleted, Local3 to the one after it.
  w.book.Globals().Get_Names().Add(TNameRecord::CreateTempName(u"Local2", 1));
  w.book.Globals().Get_Names().Add(TNameRecord::CreateTempName(u"Local3", 2));

  w.book.DeleteSheets(1, 1);
  ASSERT_EQ(w.book.Sheets().Get_Count(), 2);
  EXPECT_EQ(w.book.Globals().Get_SheetCount(), 2);
  EXPECT_EQ(w.A1(1), 0);
  // Sheet3 has moved up from index 2 to index 1 and brought its B1 along.
  EXPECT_EQ(CellText(w, 1, 0, 1), u"9");
  // Local3 was added last, and its sheet index must drop from 2 to 1 with its sheet. Left at 2, it
  // would point past the two remaining sheets.
  EXPECT_EQ(w.book.Globals().Get_Names().Get_Item(w.book.Globals().Get_Names().Get_Count() - 1)->Sheet, 1);
  // A count below 1 deletes nothing.
  w.book.DeleteSheets(0, 0);
  EXPECT_EQ(w.book.Sheets().Get_Count(), 2);
}

}  // namespace bookedits
