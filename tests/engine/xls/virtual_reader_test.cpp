/*
 * Feeds cells to the virtual reader, singly or as a record stream through the loader and
 * dispatcher, and checks which events come out. TEvents hooks the workbook's cell event, logs each
 * call and then runs the test's own handler, which may steer the reading or throw. The reader
 * holds one cell back, so an event fires when the next cell arrives or on Flush. Calls therefore
 * run StartReading, cells, Flush at the sheet's end, and ClearSheet before another sheet.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/shared_string_table.h"
#include "engine/xls/virtual_reader.h"
#include "tests/engine/xls/xls_dispatch_support.h"

namespace xlstest {
namespace {

using namespace tabulon;

// What one cell event saw.
struct TSeen {
  int sheet, row, col;
  double value;
  std::u16string next;
  bool operator==(const TSeen&) const = default;
};

struct TEvents {
  explicit TEvents(TSheetsWorkbook& xls) {
    // The lambda keeps this, so a TEvents must stay in place for as long as the workbook can raise
    // the event.
    xls.VirtualCellRead = [this](TExcelFile&, TVirtualCellReadEventArgs& e) {
      // Logged before onRead runs, so next shows the sheet the reader offered, not what the
      // handler changed it to.
      seen.push_back({e.Cell.SheetIndex, e.Cell.Row, e.Cell.Col, e.Cell.Value.NumberValue, e.NextSheet});
      if (onRead) onRead(e);
    };
  }
  std::vector<TSeen> seen;
  std::function<void(TVirtualCellReadEventArgs&)> onRead;
};

// A number cell as the cell store hands it over: row 1-based, column 0-based.
void Number(TVirtualReader& reader, int sheet, int row, int col, double v) {
  TCell cell = TCell::CreateBlank(col, 0);
  // No cell table is involved: the value travels beside the cell as its own record, so the cell
  // itself refers to none.
  cell.Word2 = TCellRecordTable::kNil;
  reader.Read(sheet, row, cell, std::make_unique<TNumberRecord>(v), false);
}

// Holding a cell back lets the event tell whether the sheet goes on. The cell with 10 is delivered
// when 20 arrives and still names "a"; 20 waits for Flush(1) and names "b"; 30 ends the last
// sheet, so its next name is empty.
TEST(VirtualReader, CellsArriveOneLateAndNameTheSheetThatFollows) {
  TSheetsWorkbook xls;
  xls.names = {u"a", u"b"};
  TEvents events(xls);
  TVirtualReader reader(xls, nullptr);
  reader.StartReading();
  EXPECT_EQ(reader.Get_NextSheetName(), u"a");
  Number(reader, 1, 1, 0, 10);
  EXPECT_TRUE(events.seen.empty());
  Number(reader, 1, 2, 1, 20);
  reader.Flush(1);
  reader.ClearSheet();
  Number(reader, 2, 1, 0, 30);
  reader.Flush(2);
  EXPECT_EQ(events.seen, (std::vector<TSeen>{{1, 1, 1, 10, u"a"}, {1, 2, 2, 20, u"b"}, {2, 1, 1, 30, u""}}));
  EXPECT_FALSE(reader.Get_StopReading());
}

TEST(VirtualReader, HandlersSteerTheReading) {
  struct {
    const char* what;
    std::function<void(TVirtualCellReadEventArgs&)> onRead;
    std::vector<TSeen> expected;
    bool finished;
  } cases[] = {
      {"StopReading on sheet 1's first cell leaves the sheet",
       [](TVirtualCellReadEventArgs& e) { e.StopReading = e.Cell.SheetIndex == 1; },
       {{1, 1, 1, 10, u"a"}, {2, 1, 1, 30, u""}},
       false},
      {"StopReading with NextSheet cleared ends the reading",
       [](TVirtualCellReadEventArgs& e) {
         e.StopReading = true;
         // With no next sheet left to go to, the stop ends the whole reading and Get_Finished
         // turns true.
         e.NextSheet.clear();
       },
       {{1, 1, 1, 10, u"a"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSheetsWorkbook xls;
    xls.names = {u"a", u"b"};
    TEvents events(xls);
    events.onRead = c.onRead;
    TVirtualReader reader(xls, nullptr);
    reader.StartReading();
    Number(reader, 1, 1, 0, 10);
    // This arrival delivers the cell with 10, whose handler asks to stop. The cell with 20 never
    // gets an event in either case.
    Number(reader, 1, 2, 0, 20);
    EXPECT_TRUE(reader.Get_StopReading());
    // The load loop leaves the sheet here, unless the reading is over.
    if (!reader.Get_Finished()) {
      // The stop flag is cleared before sheet 2 is fed; the handler of the first case then leaves
      // it unset, because the sheet index is 2.
      reader.ClearStopped();
      reader.ClearSheet();
      Number(reader, 2, 1, 0, 30);
      reader.Flush(2);
    }
    EXPECT_EQ(events.seen, c.expected);
    EXPECT_EQ(reader.Get_Finished(), c.finished);
  }
}

// A text cell's record is its shared string entry, which the table owns: a reading cut short with
// the cell held, or by a handler that throws on it, gives back the cell's reference and leaves the
// entry to the table.
TEST(VirtualReader, AReadingCutShortLeavesTheSharedStringToItsTable) {
  struct {
    const char* what;
    bool flush;
  } cases[] = {
      {"the handler throws on the cell", true},
      {"the reader goes with the cell still held", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSheetsWorkbook xls;
    xls.names = {u"a"};
    TEvents events(xls);
    events.onRead = [](TVirtualCellReadEventArgs&) { throw ETabulonException(u"stop"); };
    TSST sst;
    TSSTEntry* entry = sst.AddString(&xls, u"kept", {});
    // The entry now counts two references, one of which goes to the reader with the cell; the
    // check for 1 below shows that exactly that one was given back.
    entry->AddRef();  // a second cell showing the same text
    {
      // The inner block destroys the reader before the table is checked. Without the Flush the
      // only cell stays held, so the throwing handler never runs.
      TVirtualReader reader(xls, nullptr);
      reader.StartReading();
      TCell cell = TCell::CreateBlank(0, 0);
      cell.Word2 = TCellRecordTable::kNil;
      // The unique_ptr only carries the entry into the reader. Deleting it as an ordinary record
      // would leave the table with a dangling pointer.
      reader.Read(1, 1, cell, std::unique_ptr<TBaseRowColRecord>(entry), false);
      if (c.flush) {
        EXPECT_THROW(reader.Flush(1), ETabulonException);
      }
    }
    // Fatal on failure, because the next lines dereference an entry that must still be in the
    // table.
    ASSERT_EQ(sst.Get_Count(), 1);
    EXPECT_EQ(entry->Refs, 1);
    EXPECT_EQ(entry->Value.Data, u"kept");
  }
}

// The start event offers the first sheet's name, or an empty one when there are no sheets. What
// the handler leaves in NextSheet is where reading begins: "c" skips "a" and "b", and an empty
// name finishes at once.
TEST(VirtualReader, StartChoosesTheFirstSheet) {
  struct {
    std::vector<std::u16string> names;
    std::u16string choose;
    std::u16string next;
    bool finished;
  } cases[] = {
      {{}, u"", u"", true},
      {{u"a", u"b", u"c"}, u"c", u"c", false},
      {{u"a"}, u"", u"", true},
  };
  for (const auto& c : cases) {
    TSheetsWorkbook xls;
    xls.names = c.names;
    std::vector<std::u16string> offered;
    xls.VirtualCellStartReading = [&](TExcelFile&, TVirtualCellStartReadingEventArgs& e) {
      offered = e.SheetNames;
      EXPECT_EQ(e.NextSheet, c.names.empty() ? u"" : c.names[0]);
      e.NextSheet = c.choose;
    };
    TVirtualReader reader(xls, nullptr);
    reader.StartReading();
    EXPECT_EQ(offered, c.names);
    EXPECT_EQ(reader.Get_NextSheetName(), c.next);
    EXPECT_EQ(reader.Get_Finished(), c.finished);
  }
}

// A whole sheet read through the loader and dispatcher in virtual mode: cells reach the events
// (formulas with the STRING that follows them), never the sheet, and ROW records are dropped.
TEST(VirtualReader, ASheetLoadedInVirtualModeKeepsNoCells) {
  TDispatchWorld w;
  TEvents events(w.xls);
  std::vector<std::u16string> texts;
  events.onRead = [&](TVirtualCellReadEventArgs& e) {
    // Only texts[1], the formula's result, is compared; the number cell also adds an entry.
    texts.push_back(TCellValue::FromFormulaValue(e.Cell.Value.FormulaResult).ToString().Value());
  };
  TVirtualReader reader(w.xls, &w.globals);
  reader.StartReading();
  TStreamBuilder b;
  b.Add(0x0809, WorksheetBof())
      .Add(0x0208, {0, 0, 0, 0, 2, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1})
      .Add(0x0203, CellBody(0, 0, 0, DoubleBody(5)))
      .Add(0x0006, FormulaBody(0, 1, Int(1), true))
      .Add(0x0207, StringBody("xy"))
      .Add(0x000A, {});
  TWorkSheet& sheet = w.Load(b, &reader);
  // The formula is the last cell and is still held after the load, so its event needs this Flush.
  reader.Flush(1);
  ASSERT_EQ(events.seen.size(), 2u);
  // The next name is the cell's own sheet, since the formula still follows there.
  EXPECT_EQ(events.seen[0], (TSeen{1, 1, 1, 5, u"Sheet1"}));
  EXPECT_EQ(events.seen[1].col, 2);
  EXPECT_EQ(texts[1], u"xy");
  EXPECT_EQ(sheet.Cells->Get_Count(), 0);
}

// The STRING comes after a number cell has pushed the held formula out, so no formula is left to
// take it, and the load fails with error 4 instead of writing to a freed record.
TEST(VirtualReader, TheNextCellFreesTheHeldFormulaForItsFollowers) {
  TDispatchWorld w;
  TVirtualReader reader(w.xls, &w.globals);
  reader.StartReading();
  TStreamBuilder b;
  b.Add(0x0809, WorksheetBof())
      .Add(0x0006, FormulaBody(0, 0, Int(1), true))
      .Add(0x0203, CellBody(0, 1, 0, DoubleBody(5)))
      .Add(0x0207, StringBody("late"))
      .Add(0x000A, {});
  EXPECT_EQ(XlsErrorOf([&] { w.Load(b, &reader); }), 4);
}

}  // namespace
}  // namespace xlstest
