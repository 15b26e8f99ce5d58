// The shared workbooks opened through the whole binary read: the loader, the dispatcher and the
// workbook's load loop. Sheet names and every cell of the first 60 rows and 30 columns are what an
// independent reader saw; in virtual mode the events report exactly the cells of a normal open.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "tests/engine/xls/shared_workbook_open.h"

namespace xlstest {
namespace {

using namespace tabulon;

TEST(XlsOpenSharedFiles, NamesAndCellsMatchTheIndependentReader) {
  if (!std::filesystem::exists(kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  int files = 0;
  for (const auto& [file, expected] : Expected()) {
    if (!IsPlainBiff8(file, expected)) continue;
    SCOPED_TRACE(file);
    ++files;
    TOpen open(kFolder / file, false);
    ASSERT_EQ(XlsErrorOf([&] { open.book.LoadFromStream(*open.Loader); }), -1);
    std::vector<std::u16string> names, want;
    for (std::int32_t i = 0; i < open.book.Globals().Get_SheetCount(); ++i)
      names.push_back(open.book.Globals().GetSheetName(i));
    TCells wanted;
    const auto& sheets = expected["xlrd"].Items;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
      want.push_back(sheets[s]["name"].Str);
      for (const TJson& c : sheets[s]["cells"].Items) {
        const int row = static_cast<int>(c.Items[0].Num), col = static_cast<int>(c.Items[1].Num);
        // The cut is made on the reader's side, so CellsOf must hold to the same 60 by 30 window,
        // or the maps would differ on a sheet that reaches past it.
        if (row >= 60 || col >= 30) continue;
        const int type = static_cast<int>(c.Items[2].Num);
        // The key is zero-based sheet, row and column: C2 of the first sheet is {0, 1, 2}.
        wanted[{static_cast<int>(s), row, col}] = {type, c.Items[3].Num, c.Items[3].Str};
      }
    }
    EXPECT_EQ(names, want);
    EXPECT_EQ(open.book.Sheets().Get_Count(), static_cast<std::int32_t>(want.size()));
    ExpectSame(CellsOf(open.book), wanted);
  }
  // The exact count keeps the test from passing when the filter starts to turn workbooks away;
  // adding a shared workbook that the filter accepts means raising the number.
  EXPECT_EQ(files, 46);
}

TEST(XlsOpenSharedFiles, VirtualModeReportsTheCellsOfANormalOpen) {
  if (!std::filesystem::exists(kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  for (const auto& [file, expected] : Expected()) {
    if (!IsPlainBiff8(file, expected)) continue;
    SCOPED_TRACE(file);
    TOpen normal(kFolder / file, false);
    normal.book.LoadFromStream(*normal.Loader);
    TCells all;
    for (std::int32_t s = 0; s < normal.book.Sheets().Get_Count(); ++s) {
      TSheet& sheet = *normal.book.Sheets().Get_Item(s);
      const TCellList& cells = *sheet.Cells;
      for (std::int32_t r = 0; r < cells.Get_Count(); ++r) {
        for (std::int32_t c = 0; c < cells.Get_ColCount(); ++c) {
          const TCell cell = cells.GetCell(r, c);
          if (!cell.Get_HasValue() || cell.Get_IsBlank()) continue;
          const TSeenCell seen = Seen(cell.GetValue(cells.Get_Records(), sheet.Cells.get(), nullptr),
                                      cell.Get_XF(), normal.book.Globals());
          // Type 0 is left out here and in the event handler alike, so a cell of that type seen by
          // one side alone cannot make the maps differ.
          if (seen.type != 0) all[{s, r, c}] = seen;
        }
      }
    }
    TOpen virt(kFolder / file, true);
    TCells reported;
    // The handler runs inside LoadFromStream and reads the globals of the book still being loaded,
    // so it must be set before the load and virt must outlive it.
    virt.xls.VirtualCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& e) {
      const TSeenCell seen = Seen(e.Cell.Value, e.Cell.XF, virt.book.Globals());
      // Events count sheets, rows and columns from 1 while the other map counts from 0: B3 of the
      // first sheet comes as 1, 3, 2 and is stored as {0, 2, 1}.
      if (seen.type != 0) reported[{e.Cell.SheetIndex - 1, e.Cell.Row - 1, e.Cell.Col - 1}] = seen;
    };
    ASSERT_EQ(XlsErrorOf([&] { virt.book.LoadFromStream(*virt.Loader); }), -1);
    // The events stand in for stored cells: the cell list of a virtual open keeps no rows.
    for (std::int32_t s = 0; s < virt.book.Sheets().Get_Count(); ++s)
      EXPECT_EQ(virt.book.Sheets().Get_Item(s)->Cells->Get_Count(), 0);
    ExpectSame(reported, all);
  }
}

}  // namespace
}  // namespace xlstest
