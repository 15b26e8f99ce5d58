// Range edits over several sheets and over the blocks that an edit may not cut: data tables, tables
// and embedded objects. A refused edit leaves the recalculated repeatable save and every cell as it
// found them, whichever sheet refuses and whatever it found first; a made one saves in both formats
// and opens again as it was made. A refusal's message gives the numbers the caller passed and may
// pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/table_definition.h"
#include "fuzz/range_edit_fuzz_body.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/range_edit_states.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

using apitest::Cells1;
using apitest::CellText;
using apitest::LastCol;
using apitest::Outcome;
using apitest::StateOf;
using apitest::TBookState;

const TTbnInsertMode kDown = TTbnInsertMode::ShiftRangeDown;
const TTbnInsertMode kRight = TTbnInsertMode::ShiftRangeRight;
const TTbnInsertMode kColumns = TTbnInsertMode::ShiftColRight;
const TTbnInsertMode kRows = TTbnInsertMode::ShiftRowDown;

// The active sheet's A1:H20 (or as far as the last column given) hold row x 100 + column.
void FillValues(TXlsFile& x, int lastCol = 8) {
  for (int r = 1; r <= 20; ++r)
    for (int c = 1; c <= lastCol; ++c) x.SetCellValue(r, c, r * 100.0 + c, -1);
}

// A data table of the active sheet with its formula row at top from left + 1 (=B1*factor, then
// factor + 1...), three values below left and the column input cell G1.
void AddDataTable(TXlsFile& x, int top, int left, int resultCols, int factor) {
  for (int c = 1; c <= resultCols; ++c)
    x.SetCellValue(top, left + c,
                   TFormula::Create(u"=B1*" + rtl::Utf8ToUtf16(std::to_string(factor + c - 1))), -1);
  for (int r = 1; r <= 3; ++r) x.SetCellValue(top + r, left, r * 1.5, -1);
  x.SetWhatIfTable(Cells1(top + 1, left + 1, top + 3, left + resultCols), TCellAddress(),
                   TCellAddress::Create(1, 7));
}

// The data table whose first result is the cell, and its column input cell: "E4:E6 input G1".
std::string DataTableAt(TXlsFile& x, int sheet, int row, int col) {
  TCellAddress first;
  TCellAddress second;
  const TXlsCellRange r = x.GetWhatIfTable(sheet, row, col, first, second);
  if (r.IsNull()) return "none";
  return apitest::Ref(r) + " input " + apitest::CellName(apitest::TCell{second.Row, second.Col});
}

// Every sheet filled, and on those listed the data table over D3:E6.
std::function<void(TXlsFile&)> WithDataTables(std::vector<int> sheets) {
  return [sheets](TXlsFile& x) {
    for (int s = 1; s <= x.Get_SheetCount(); ++s) {
      x.Set_ActiveSheet(s);
      FillValues(x);
    }
    for (const int s : sheets) {
      x.Set_ActiveSheet(s);
      AddDataTable(x, 3, 4, 1, 2);
    }
  };
}

// The last sheet holds the data table over D3:E6 and, below it, one over D12:F15 (or an array
// formula over E13:F15); any sheet before reads it.
void WithTwoBlocks(TXlsFile& x, bool array) {
  const int last = x.Get_SheetCount();
  WithDataTables({last})(x);
  if (array) {
    TFormula f = TFormula::Create(u"{=A1:B3*10}");
    f.Span = TFormulaSpan::Create(3, 2, true);
    x.SetCellValue(13, 5, TCellValue(f), -1);
  } else {
    AddDataTable(x, 12, 4, 2, 3);
  }
  for (int s = 1; s < last; ++s)
    x.SetCellValue(s, 1, 1, TFormula::Create(u"=Sheet" + rtl::Utf8ToUtf16(std::to_string(last)) + u"!E4"),
                   -1);
}

// The last sheet: values in A1:D20, a table over E9:E10 headed "Head" unless not asked, a note on C9;
// any sheet before reads it.
void WithTableBeside(TXlsFile& x, bool table) {
  const int last = x.Get_SheetCount();
  x.Set_ActiveSheet(last);
  FillValues(x, 4);
  x.SetComment(9, 3, TRichString(u"note"), u"Ann", nullptr);
  if (table) {
    x.SetCellValue(9, 5, u"Head", -1);
    x.SetCellValue(10, 5, 7.0, -1);
    std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
    d->Name = u"Beside";
    d->Range = Cells1(9, 5, 10, 5);
    d->HasHeaderRow = true;
    x.AddTable(*d);
  }
  for (int s = 1; s < last; ++s)
    x.SetCellValue(s, 1, 1, TFormula::Create(u"=Sheet" + rtl::Utf8ToUtf16(std::to_string(last)) + u"!C9"),
                   -1);
}

void ExpectCell(TXlsFile& x, int sheet, int row, int col, double value) {
  EXPECT_EQ(CellText(x, sheet, row, col), std::to_string(value)) << sheet << "!" << row << "," << col;
}

struct TCase {
  const char* Name;
  int Sheets;
  // Makes the book on a new file of Sheets sheets.
  std::function<void(TXlsFile&)> Make;
  // Run with the last sheet active.
  std::function<void(TXlsFile&)> Edit;
  // "made", or the refusal as "xls N: message".
  std::string Outcome;
  // What a made edit leaves, in the book edited and in each one reopened.
  std::function<void(TXlsFile&)> Expect = nullptr;
};

const char kCutsTable[] = "xls 68: Cannot change part of a table.";
const char kCutsArray[] = "xls 69: Cannot change part of an Array Formula.";

void DeleteColumnsBC(TXlsFile& x, int first, int last) {
  x.DeleteRange(first, last, Cells1(14, 2, 15, 3), kColumns, true);
}

// Sheet 2 of two after its columns B:C went.
void ExpectSecondSheetLostBC(TXlsFile& x) {
  ExpectCell(x, 2, 1, 2, 104);
  EXPECT_EQ(DataTableAt(x, 2, 4, 3), "C4:C6 input E1");
}

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      // A data table on one sheet, whole columns deleted over several.
      {"columns B:C deleted over both sheets, a data table on the second", 2, WithDataTables({2}),
       [](TXlsFile& x) { DeleteColumnsBC(x, 1, 2); }, "made",
       [](TXlsFile& x) {
         ExpectCell(x, 1, 1, 2, 104);
         ExpectSecondSheetLostBC(x);
       }},
      {"columns B:C deleted over both sheets, a data table set over the whole of D3:E6 on the second", 2,
       [](TXlsFile& x) {
         WithDataTables({})(x);
         x.Set_ActiveSheet(2);
         x.SetWhatIfTable(Cells1(3, 4, 6, 5), TCellAddress(), TCellAddress::Create(1, 7));
       },
       [](TXlsFile& x) { DeleteColumnsBC(x, 1, 2); }, "made",
       [](TXlsFile& x) { EXPECT_EQ(DataTableAt(x, 2, 3, 2), "B3:C6 input E1"); }},
      {"columns B:C deleted on the second sheet alone", 2, WithDataTables({2}),
       [](TXlsFile& x) { DeleteColumnsBC(x, 2, 2); }, "made",
       [](TXlsFile& x) {
         ExpectCell(x, 1, 1, 2, 102);
         ExpectSecondSheetLostBC(x);
       }},
      {"columns B:C deleted on the first sheet alone leave the second's data table", 2, WithDataTables({2}),
       [](TXlsFile& x) { DeleteColumnsBC(x, 1, 1); }, "made",
       [](TXlsFile& x) {
         ExpectCell(x, 1, 1, 2, 104);
         ExpectCell(x, 2, 1, 2, 102);
         EXPECT_EQ(DataTableAt(x, 2, 4, 5), "E4:E6 input G1");
       }},
      {"columns B:C deleted on one sheet with a data table", 1, WithDataTables({1}),
       [](TXlsFile& x) { DeleteColumnsBC(x, 1, 1); }, "made",
       [](TXlsFile& x) { EXPECT_EQ(DataTableAt(x, 1, 4, 3), "C4:C6 input E1"); }},
      {"columns B:C deleted over five sheets, data tables on three", 5, WithDataTables({2, 3, 5}),
       [](TXlsFile& x) { DeleteColumnsBC(x, 1, 5); }, "made",
       [](TXlsFile& x) {
         for (int s = 1; s <= 5; ++s) ExpectCell(x, s, 1, 2, 104);
         for (const int s : {2, 3, 5}) EXPECT_EQ(DataTableAt(x, s, 4, 3), "C4:C6 input E1") << s;
       }},
      // A real limit: checked before the first sheet changes.
      {"cells deleted up at E5 over both sheets, cutting the second's data table", 2, WithDataTables({2}),
       [](TXlsFile& x) { x.DeleteRange(1, 2, Cells1(5, 5, 5, 5), kDown, true); }, kCutsTable},
      {"columns B:C deleted over three sheets, the last cutting an array", 3,
       [](TXlsFile& x) {
         WithDataTables({1, 2})(x);
         x.Set_ActiveSheet(3);
         TFormula f = TFormula::Create(u"{=A1:B3*10}");
         f.Span = TFormulaSpan::Create(1, 2, true);
         x.SetCellValue(2, 3, TCellValue(f), -1);
       },
       [](TXlsFile& x) { DeleteColumnsBC(x, 1, 3); }, kCutsArray},
      // The sheets a deletion names, as the caller gives them.
      {"columns deleted over sheets 1 to 2 of one", 1, WithDataTables({}),
       [](TXlsFile& x) { DeleteColumnsBC(x, 1, 2); },
       "xls 34: Sheet number \"2\" invalid. Must be between 1 and 1"},
      {"columns deleted over sheets 0 to 1 of one", 1, WithDataTables({}),
       [](TXlsFile& x) { DeleteColumnsBC(x, 0, 1); },
       "xls 34: Sheet number \"0\" invalid. Must be between 1 and 1"},
      {"cells inserted right at B1 with a value in the last column", 1,
       [](TXlsFile& x) {
         WithDataTables({1})(x);
         x.SetCellValue(1, LastCol(), 1.0, -1);
       },
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(1, 2, 1, 2), 1, 2, 1, kRight, 0); },
       "xls 50: Too many columns (16385): The maximum number of columns supported by this file format is "
       "16384."},
      // A data table moved where the cells inserted for it would cut another.
      {"a data table moved to D8 shifting cells down into a second data table", 1,
       [](TXlsFile& x) { WithTwoBlocks(x, false); },
       [](TXlsFile& x) { x.MoveRange(Cells1(3, 4, 6, 5), 8, 4, kDown, false); }, kCutsTable},
      {"a data table of the second sheet moved to D8 into a second data table, the first sheet reading it", 2,
       [](TXlsFile& x) { WithTwoBlocks(x, false); },
       [](TXlsFile& x) { x.MoveRange(Cells1(3, 4, 6, 5), 8, 4, kDown, true); }, kCutsTable},
      {"a data table moved to J8, the gap it leaves closed up into a second data table", 1,
       [](TXlsFile& x) { WithTwoBlocks(x, false); },
       [](TXlsFile& x) { x.MoveRange(Cells1(3, 4, 6, 5), 8, 10, kDown, true); }, kCutsTable},
      {"a data table moved to D8 shifting cells down into an array formula", 1,
       [](TXlsFile& x) { WithTwoBlocks(x, true); },
       [](TXlsFile& x) { x.MoveRange(Cells1(3, 4, 6, 5), 8, 4, kDown, true); }, kCutsArray},
      {"a data table of the second sheet moved to J8, the first sheet reading it", 2, WithDataTables({2}),
       [](TXlsFile& x) { x.MoveRange(Cells1(3, 4, 6, 5), 8, 10, kDown, true); }, "made",
       [](TXlsFile& x) {
         EXPECT_EQ(DataTableAt(x, 2, 9, 11), "K9:K11 input G1");
         EXPECT_EQ(DataTableAt(x, 2, 4, 5), "none");
       }},
      // A copy into its own columns whose insertion would cut a table: the note's copy took shape ids.
      {"C9:D10 copied at D10 shifting cells right, cutting a table", 1,
       [](TXlsFile& x) { WithTableBeside(x, true); },
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(9, 3, 10, 4), 10, 4, 1, kRight, 0); }, kCutsTable},
      {"C9:D10 of the second sheet copied at D10 shifting cells right, cutting a table", 2,
       [](TXlsFile& x) { WithTableBeside(x, true); },
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(9, 3, 10, 4), 10, 4, 1, kRight, 0); }, kCutsTable},
      {"C9:D10 copied at D10 shifting cells right, no table", 2,
       [](TXlsFile& x) { WithTableBeside(x, false); },
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(9, 3, 10, 4), 10, 4, 1, kRight, 0); }, "made",
       [](TXlsFile& x) {
         x.Set_ActiveSheet(2);
         EXPECT_EQ(x.GetComment(10, 4).ToString(), u"note");
         EXPECT_EQ(x.GetComment(9, 3).ToString(), u"note");
         ExpectCell(x, 2, 10, 6, 1004);
       }},
  };
  return cases;
}

// Refused: the state before; made: what the case expects, also once saved and reopened.
void Check(TXlsFile& xls, const std::function<void(TXlsFile&)>& edit, const std::string& outcome,
           const std::function<void(TXlsFile&)>& expect) {
  // The first recalculation settles the repeatable save.
  fuzz_range_edit::RepeatableBytes(xls);
  const TBookState before = StateOf(xls);
  const std::string made = Outcome([&] { edit(xls); }, true);
  EXPECT_EQ(made, outcome);
  if (made != "made") {
    const TBookState after = StateOf(xls);
    apitest::ExpectSameLines(after.Lines, before.Lines);
    EXPECT_FALSE(before.Saved.empty());
    EXPECT_TRUE(after.Saved == before.Saved);
    return;
  }
  if (expect) expect(xls);
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "reopened .xls" : "reopened .xlsx");
    std::unique_ptr<TXlsFile> again;
    ASSERT_EQ(Outcome([&] { again = apitest::SavedAndReopened(xls, format); }), "made");
    if (expect) expect(*again);
  }
}

TEST(RangeEditsOverBlocks, ARefusedEditChangesNothingAndAMadeOneReopens) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    xls.NewFile(c.Sheets);
    c.Make(xls);
    xls.Set_ActiveSheet(c.Sheets);
    Check(xls, c.Edit, c.Outcome, c.Expect);
  }
}

// An outside book whose last sheet holds an OLE object embedded over A1:B4, which no copy takes.
TEST(RangeEditsOverBlocks, ACopyOfAnEmbeddedObjectChangesNothing) {
  const std::filesystem::path path =
      std::filesystem::path(MORVANE_SHARED_TESTDATA) / "workbooks" / "drawings.xls";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no shared workbooks";
  struct TCopy {
    const char* Name;
    TXlsCellRange Rows;
    int DestRow;
    std::string Outcome;
  };
  const TCopy copies[] = {
      {"rows 1:5 copied at row 3, into their own rows", Cells1(1, 1, 5, 1), 3,
       "xls 27: Can't copy OLE objects embedded on a sheet"},
      {"rows 1:5 copied at row 10", Cells1(1, 1, 5, 1), 10,
       "xls 27: Can't copy OLE objects embedded on a sheet"},
      {"rows 6:8 copied at row 10, beside the object", Cells1(6, 1, 8, 1), 10, "made"},
  };
  for (const TCopy& c : copies) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16(path.string()));
    xls.Set_ActiveSheet(xls.Get_SheetCount());
    Check(
        xls, [&](TXlsFile& x) { x.InsertAndCopyRange(c.Rows, c.DestRow, 1, 1, kRows, 0); }, c.Outcome,
        [](TXlsFile& x) {
          x.Set_ActiveSheet(x.Get_SheetCount());
          EXPECT_EQ(apitest::ObjectRefs(x), std::vector<std::string>{"object A1:B4"});
        });
  }
}

}  // namespace
}  // namespace tabulon
