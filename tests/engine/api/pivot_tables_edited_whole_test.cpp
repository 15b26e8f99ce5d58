// Pivot tables of the shared workbooks edited whole: lines inserted before them, moved, or deleted
// with all their cells. What names a pivot table deleted whole keeps the deletion from being made;
// what is made saves so that our reader and LibreOffice find every pivot table left where the save
// put it, page fields included, and nothing of those deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/tables/xlsx_pivot.h"
#include "fuzz/range_edit_fuzz_body.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/range_edit_states.h"
#include "tests/engine/api/reader_batch.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

using apitest::Cells1;
using apitest::Outcome;

const fs::path kWorkbooks = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
// A pivot table with a page field (over A1:B1 of its sheet); five pivot tables over three caches,
// one of them feeding the chart of a chart sheet.
constexpr const char* kBooks[] = {"ExcelPivotTableSample.xlsx", "WithChartSheet.xlsx"};

std::unique_ptr<TXlsFile> OpenBook(const fs::path& path) {
  auto xls = std::make_unique<TXlsFile>(true);
  auto in = apitest::MemoryStream(apitest::ReadFile(path));
  xls->Open(*in);
  return xls;
}

TXlsxPivotTableList& PivotsOf(TXlsFile& x, int sheet) {
  return *x.Workbook().Sheets().Get_Item(sheet - 1)->PivotTables;
}

int SheetNamed(TXlsFile& x, const std::u16string& name) {
  for (int s = 1; s <= x.Get_SheetCount(); ++s)
    if (x.GetSheetName(s) == name) return s;
  return 0;
}

// The rows of the first pivot table of the sheet, deleted.
void DeleteItsRows(TXlsFile& x, int sheet) {
  const TXlsCellRange extent = PivotsOf(x, sheet).Get_Item(0)->Extent().Inc();
  x.DeleteRange(sheet, sheet, Cells1(extent.Top, 1, extent.Bottom, 1), TTbnInsertMode::ShiftRowDown, true);
}

// Each line "Sheet!A3": where a pivot table's cells start (its page fields' when it has them), sorted.
std::vector<std::string> PivotCorners(TXlsFile& x) {
  std::vector<std::string> lines;
  for (int s = 1; s <= x.Get_SheetCount(); ++s) {
    const TXlsxPivotTableList& pivots = PivotsOf(x, s);
    for (int i = 0; i < pivots.Get_Count(); ++i) {
      const TXlsCellRange at = pivots.Get_Item(i)->Extent().Inc();
      lines.push_back(rtl::Utf16ToUtf8(x.GetSheetName(s)) + "!" +
                      apitest::CellName(apitest::TCell{at.Top, at.Left}));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What can name a pivot table keeps it from being deleted whole: a chart taking its data from it,
// slicers or timelines (kept as read, they name pivot tables and caches by ids nothing follows), a
// chart kept as read. The refusal leaves the book as a fresh copy; without them the deletion is made.
TEST(PivotTablesEditedWhole, WhatNamesAPivotTableKeepsItFromBeingDeletedWhole) {
  const fs::path book = kWorkbooks / "WithChartSheet.xlsx";
  if (!fs::exists(book)) GTEST_SKIP() << "shared testdata not present";
  struct TCase {
    const char* Name;
    const char16_t* Sheet;
    std::function<void(TXlsFile&)> Add;
    const char* Refusal;
  };
  const auto none = [](TXlsFile&) {};
  const TCase cases[] = {
      {"the chart sheet's pivot table", u"Sheet2", none, "a chart takes its data from it"},
      {"a pivot table of that name on another sheet", u"Sheet5", none, nullptr},
      {"a pivot table under slicers", u"Sheet5",
       [](TXlsFile& x) {
         x.Workbook().Globals().XlsxSlicerCaches2009.push_back(
             u"<slicerCacheDefinition name=\"Slicer_Field\" sourceName=\"Field\"/>");
       },
       "the workbook's slicers or timelines may filter it"},
      {"a pivot table under timelines", u"Sheet5",
       [](TXlsFile& x) {
         x.Workbook().Globals().XlsxTimelineCaches.push_back(u"<timelineCacheDefinition name=\"Timeline\"/>");
       },
       "the workbook's slicers or timelines may filter it"},
      {"a pivot table beside a chart kept as read", u"Sheet5",
       [](TXlsFile& x) {
         TSheet& first = *x.Workbook().Sheets().Get_Item(0);
         if (first.XlsxKeep == nullptr) first.XlsxKeep = std::make_unique<TXlsxSheetKeep>();
         auto drawing = std::make_unique<TPartsAndRelationships>();
         drawing->PartName = u"/xl/drawings/drawing9.xml";
         auto chart = std::make_unique<TPartsAndRelationships>();
         chart->PartName = u"/xl/charts/chart9.xml";
         const std::string xml =
             "<c:chartSpace><c:pivotSource><c:name>[a.xlsx]Sheet5!PivotTable2</c:name>"
             "</c:pivotSource></c:chartSpace>";
         chart->Data = std::make_shared<const std::vector<std::uint8_t>>(xml.begin(), xml.end());
         drawing->Children->push_back(std::move(chart));
         first.XlsxKeep->Parts.push_back(std::move(drawing));
       },
       "a chart kept as read may take its data from it"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto make = [&] {
      std::unique_ptr<TXlsFile> x = OpenBook(book);
      c.Add(*x);
      fuzz_range_edit::RepeatableBytes(*x);
      return x;
    };
    const std::unique_ptr<TXlsFile> xls = make();
    const int sheet = SheetNamed(*xls, c.Sheet);
    ASSERT_GT(sheet, 0);
    ASSERT_EQ(PivotsOf(*xls, sheet).Get_Count(), 1);
    const std::string outcome = Outcome([&] { DeleteItsRows(*xls, sheet); }, true);
    if (c.Refusal == nullptr) {
      EXPECT_EQ(outcome, "made");
      EXPECT_EQ(PivotsOf(*xls, sheet).Get_Count(), 0);
      continue;
    }
    EXPECT_NE(outcome.find("pivot table \"PivotTable2\""), std::string::npos) << outcome;
    EXPECT_NE(outcome.find(c.Refusal), std::string::npos) << outcome;
    const std::unique_ptr<TXlsFile> fresh = make();
    const apitest::TBookState after = apitest::StateOf(*xls);
    const apitest::TBookState expected = apitest::StateOf(*fresh);
    apitest::ExpectSameLines(after.Lines, expected.Lines);
    EXPECT_TRUE(after.Saved == expected.Saved);
  }
}

// ---------------------------------------------------------------- the readers

enum class TWholeEdit { RowsAbove, ColumnLeft, Moved, Deleted };

constexpr TWholeEdit kWholeEdits[] = {TWholeEdit::RowsAbove, TWholeEdit::ColumnLeft, TWholeEdit::Moved,
                                      TWholeEdit::Deleted};

const char* NameOf(TWholeEdit e) {
  switch (e) {
    case TWholeEdit::RowsAbove:
      return "rows-above";
    case TWholeEdit::ColumnLeft:
      return "column-left";
    case TWholeEdit::Moved:
      return "moved";
    case TWholeEdit::Deleted:
      return "deleted";
  }
  return "";
}

// The edit made to the pivot table of every sheet that has one; each refusal as "Sheet: message".
std::vector<std::string> EditEvery(TXlsFile& x, TWholeEdit edit) {
  std::vector<std::string> refused;
  for (int s = 1; s <= x.Get_SheetCount(); ++s) {
    if (PivotsOf(x, s).Get_Count() == 0) continue;
    x.Set_ActiveSheet(s);
    const TXlsCellRange at = PivotsOf(x, s).Get_Item(0)->Extent().Inc();
    const std::string outcome = Outcome([&] {
      switch (edit) {
        case TWholeEdit::RowsAbove:
          x.InsertAndCopyRange(Cells1(1, 1, 2, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown,
                               kCopyModeNoContents);
          break;
        case TWholeEdit::ColumnLeft:
          x.InsertAndCopyRange(Cells1(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftColRight,
                               kCopyModeNoContents);
          break;
        case TWholeEdit::Moved:
          x.MoveRange(at, at.Top + 1, at.Right + 3, TTbnInsertMode::NoneDown, true);
          break;
        case TWholeEdit::Deleted:
          DeleteItsRows(x, s);
          break;
      }
    });
    if (outcome != "made") refused.push_back(rtl::Utf16ToUtf8(x.GetSheetName(s)) + ": " + outcome);
  }
  return refused;
}

// Per edited book "<book>-<edit>": the save (.xlsx), the refusals (.refused.txt), where the pivot
// tables lie in the workbook edited (.made.txt) and in the save as our reader opens it (.ours.txt),
// and the caches each keeps ("caches N": those the pivot tables left use, and those the save holds).
void ProduceEditedBooks(const fs::path& dir) {
  if (!fs::exists(kWorkbooks / kBooks[0])) return;
  for (const char* name : kBooks)
    for (const TWholeEdit edit : kWholeEdits) {
      const std::string stem = std::string(name).substr(0, std::string(name).size() - 5) + "-" + NameOf(edit);
      std::unique_ptr<TXlsFile> xls = OpenBook(kWorkbooks / name);
      const std::vector<std::string> refused = EditEvery(*xls, edit);
      std::set<const TXlsxPivotCache*> used;
      for (int s = 1; s <= xls->Get_SheetCount(); ++s)
        for (int i = 0; i < PivotsOf(*xls, s).Get_Count(); ++i)
          used.insert(PivotsOf(*xls, s).Get_Item(i)->Cache);
      std::vector<std::string> made = PivotCorners(*xls);
      made.push_back("caches " + std::to_string(used.size()));
      const apitest::Bytes saved = apitest::SaveToBytes(*xls, TFileFormats::Xlsx);
      apitest::WriteFile(dir / (stem + ".xlsx"), saved);
      auto in = apitest::MemoryStream(saved);
      TXlsFile again(true);
      again.Open(*in);
      std::vector<std::string> ours = PivotCorners(again);
      ours.push_back("caches " + std::to_string(again.Workbook().Globals().XlsxPivotCaches->Get_Count()));
      const auto write = [&](const std::string& suffix, const std::vector<std::string>& lines) {
        std::ofstream out(dir / (stem + suffix));
        for (const std::string& line : lines) out << line << "\n";
      };
      write(".refused.txt", refused);
      write(".made.txt", made);
      write(".ours.txt", ours);
    }
}

// Where each pivot table LibreOffice reads starts (its page fields with it), as "Sheet!A3" lines.
constexpr char kPivotReader[] = R"py(import os
def cell(col, row):
    name = ''
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        name = chr(65 + rest) + name
    return '%s%d' % (name, row + 1)
def read(name):
    doc = office_desktop().loadComponentFromURL(url(name), '_blank', 0, (prop('Hidden', True),))
    try:
        lines = []
        for s in range(doc.Sheets.Count):
            sheet = doc.Sheets.getByIndex(s)
            tables = sheet.getDataPilotTables()
            for table in tables.ElementNames:
                r = tables.getByName(table).getOutputRange()
                lines.append('%s!%s' % (sheet.Name, cell(r.StartColumn, r.StartRow)))
        with open(name[:-5] + '.lo.txt', 'w', encoding='utf-8') as out:
            out.write(''.join(line + '\n' for line in sorted(lines)))
    finally:
        doc.close(True)
if office_desktop() is None:
    open('skip.txt', 'w').write('soffice')
else:
    for name in sorted(os.listdir('.')):
        if name.endswith('.xlsx'):
            read(name)
)py";

const apitest::TReaderBatchProducer kPivotProducer("pivot-tables-edited-whole", kPivotReader,
                                                   ProduceEditedBooks);

// Each edit, made to every pivot table of the shared workbooks, saves so that our reader finds the
// pivot tables where the edit left them and no cache they do not use, and LibreOffice finds them
// there too. Only the chart sheet's pivot table refuses to be deleted whole.
TEST(PivotTablesEditedWhole, EveryReaderFindsThePivotTablesLeftWhereTheEditPutThem) {
  if (!fs::exists(kWorkbooks / kBooks[0])) GTEST_SKIP() << "shared testdata not present";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("pivot-tables-edited-whole");
  ASSERT_EQ(batch.ProduceError, "");
  const bool libreOffice =
      batch.Ran && !fs::exists(batch.Dir / "reader.err") && !fs::exists(batch.Dir / "skip.txt");
  if (batch.Ran) {
    EXPECT_FALSE(fs::exists(batch.Dir / "reader.err"))
        << ::testing::PrintToString(apitest::ReadLines(batch.Dir / "reader.err"));
  }
  for (const char* name : kBooks)
    for (const TWholeEdit edit : kWholeEdits) {
      const std::string stem = std::string(name).substr(0, std::string(name).size() - 5) + "-" + NameOf(edit);
      SCOPED_TRACE(stem);
      const std::vector<std::string> refused = apitest::ReadLines(batch.Dir / (stem + ".refused.txt"));
      const std::vector<std::string> made = apitest::ReadLines(batch.Dir / (stem + ".made.txt"));
      ASSERT_FALSE(made.empty());
      if (edit == TWholeEdit::Deleted && std::string(name) == "WithChartSheet.xlsx") {
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].substr(0, 8), "Sheet2: ");
        EXPECT_EQ(made, (std::vector<std::string>{"Sheet2!A3", "caches 1"}));
      } else {
        EXPECT_EQ(refused, std::vector<std::string>{});
        if (edit == TWholeEdit::Deleted) {
          EXPECT_EQ(made, std::vector<std::string>{"caches 0"});
        }
      }
      apitest::ExpectSameLines(apitest::ReadLines(batch.Dir / (stem + ".ours.txt")), made);
      if (!libreOffice) continue;
      std::vector<std::string> corners(made.begin(), made.end() - 1);
      apitest::ExpectSameLines(apitest::ReadLines(batch.Dir / (stem + ".lo.txt")), corners);
    }
  if (!libreOffice) GTEST_SKIP() << "LibreOffice not run";
}

}  // namespace
}  // namespace tabulon
