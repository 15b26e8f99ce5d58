// What the sheet adds around its parts: a sheet made from each embedded template, the tab colour
// and its record, kept extension lists, the before-save row fix, external references of a kept
// drawing, and the autofilter over the sheet's own merged cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "engine/core/cell_value.h"
#include "engine/core/excel_color.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/auto_filter.h"
#include "engine/storage/ole2_file.h"
#include "tests/engine/model/sheet_fixture.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;
using modeltest::ParseRecords;
using modeltest::RecordIds;
using modeltest::TSheetWorld;
using modeltest::XlsErrorOf;

// A named namespace: the unity build joins this file with others that have helpers of these names.
namespace sheetparts {

// Reads the selected Workbook stream whole and answers its records through the tests' table, after
// letting edit change the list.
class TTemplateLoaders : public ITemplateSheetLoaderFactory {
 public:
  std::function<void(std::vector<modeltest::Record>&)> edit = [](std::vector<modeltest::Record>&) {};
  std::vector<modeltest::Record> read;

  std::unique_ptr<TSheetRecordLoader> CreateLoader(TOle2File& file, TWorkbookGlobals*) override {
    Bytes bytes(static_cast<std::size_t>(file.Get_Length()));
    file.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    read = ParseRecords(bytes);
    std::vector<modeltest::Record> records = read;
    edit(records);
    return std::make_unique<modeltest::TTableLoader>(std::move(records));
  }
};

// The records of the template's first sheet, BOF to EOF.
std::vector<int> FirstSheetIds(const std::vector<modeltest::Record>& stream) {
  std::vector<int> ids;
  bool inSheet = false;
  int bofs = 0;
  for (const auto& [id, body] : stream) {
    if (id == 0x0809 && ++bofs == 2) inSheet = true;
    if (inSheet) ids.push_back(id);
    if (inSheet && id == 0x000A) break;
  }
  return ids;
}

int CountOf(const std::vector<int>& ids, int id) {
  return static_cast<int>(std::count(ids.begin(), ids.end(), id));
}

Bytes Save(TSheet& sheet) {
  TSaveData sd = TSheetWorld::SaveData();
  return Capture([&](IDataStream& st) { sheet.SaveToStream(st, sd); });
}

class TFakeNames : public IFilterDatabaseNames {
 public:
  std::vector<std::tuple<int, int, int, int>> sets;
  bool GetFilterDatabase(std::int32_t, std::int32_t& top, std::int32_t& left, std::int32_t& bottom,
                         std::int32_t& right) const override {
    if (sets.empty()) return false;
    top = bottom = std::get<1>(sets.back());
    left = std::get<2>(sets.back());
    right = std::get<3>(sets.back());
    return true;
  }
  void SetFilterDatabase(std::int32_t sheetIndex, std::int32_t row, std::int32_t firstCol,
                         std::int32_t lastCol) override {
    sets.emplace_back(sheetIndex, row, firstCol, lastCol);
  }
};

class TFakeDropDowns : public IFilterDropDowns {
 public:
  std::vector<std::tuple<int, int, int>> items;
  void RemoveFilterDropDowns() override { items.clear(); }
  void AddFilterDropDown(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol) override {
    items.emplace_back(row, firstCol, lastCol);
  }
};

}  // namespace sheetparts

using namespace sheetparts;

TEST(SheetTemplate, ASheetFromEveryTemplateIsUnselectedAndHasNoPrinterSettings) {
  const struct {
    int version;
    int defColWidth;
  } cases[] = {{0, 10}, {1, 8}, {2, 8}, {3, 8}, {4, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TSheetWorld world;
    TTemplateLoaders loaders;
    std::unique_ptr<TWorkSheet> sheet = TWorkSheet::CreateFromData(&world.globals, loaders, c.version);
    const std::vector<int> templateIds = FirstSheetIds(loaders.read);
    ASSERT_FALSE(templateIds.empty());
    // The newest template's sheet does hold printer settings, and its window is selected.
    EXPECT_EQ(CountOf(templateIds, 0x004D), c.version == 4 ? 1 : 0);

    EXPECT_FALSE(sheet->Window->Get_Selected());
    EXPECT_TRUE(sheet->PageSetup->Get_PrinterDriverSettings().IsNull());
    EXPECT_EQ(sheet->Columns->DefColWidth, c.defColWidth);
    const Bytes saved = Save(*sheet);
    const std::vector<int> ids = RecordIds(saved);
    EXPECT_EQ(CountOf(ids, 0x004D), 0);
    for (const auto& [id, body] : ParseRecords(saved)) {
      if (id == 0x023E) {
        EXPECT_EQ(body[1] & 0x06, 0);  // neither selected nor shown
      }
    }
    EXPECT_EQ(sheet->TotalSize(), static_cast<std::int64_t>(saved.size()));
  }
  TSheetWorld world;
  TTemplateLoaders loaders;
  auto first = TWorkSheet::CreateFromData(&world.globals, loaders, 0);
  auto second = TWorkSheet::CreateFromData(&world.globals, loaders, 0);
  EXPECT_FALSE(SameGuid(first->SheetGuid, TGuid()));
  EXPECT_FALSE(SameGuid(first->SheetGuid, second->SheetGuid));
}

TEST(SheetTemplate, ATemplateWithoutASheetAfterItsGlobalsRaises) {
  TSheetWorld world;
  TTemplateLoaders loaders;
  // The sheet's BOF is gone: the record after the globals' EOF is not a BOF.
  loaders.edit = [](std::vector<modeltest::Record>& records) {
    const auto eof = std::find_if(records.begin(), records.end(),
                                  [](const modeltest::Record& r) { return r.first == 0x000A; });
    records.erase(eof + 1);
  };
  TWorkSheet sheet(&world.globals, TGuid());
  EXPECT_EQ(XlsErrorOf([&] { sheet.DoCreateFromData(loaders, 1); }), 4);
  // A stream ending before the globals' EOF gives the reader's error.
  loaders.edit = [](std::vector<modeltest::Record>& records) { records.resize(3); };
  EXPECT_THROW(sheet.DoCreateFromData(loaders, 1), ETabulonException);
}

TEST(SheetAccessors, TabColourLivesInSheetExt) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  EXPECT_TRUE(sheet->GetSheetTabColor().IsAutomatic());
  const TExcelColor red = TExcelColor::FromArgb(0xFF, 0, 0, 0);
  sheet->SetSheetTabColor(red);
  EXPECT_EQ(sheet->GetSheetTabColor(), red);
  EXPECT_EQ(CountOf(RecordIds(Save(*sheet)), 0x0862), 1);
  sheet->SetSheetTabColor(TExcelColor::Automatic());
  EXPECT_EQ(sheet->SheetExt, nullptr);
  EXPECT_EQ(CountOf(RecordIds(Save(*sheet)), 0x0862), 0);

  // A SHEETEXT kept as read answers its colour and keeps its other flags when the colour changes.
  Bytes body(40, 0);
  body[0] = 0x62;
  body[1] = 0x08;
  body[16] = 10;         // palette colour 10
  body[20] = 10 | 0x80;  // the same index, conditional formats calculated
  body[21] = 0x01;       // not published
  sheet->SheetExt = std::make_unique<TxBaseRecord>(0x0862, body);
  EXPECT_EQ(sheet->GetSheetTabColor(), TExcelColor::FromBiff8(body, 24, 32, -1, false, 28, 28));
  sheet->SetSheetTabColor(red);
  EXPECT_EQ(sheet->GetSheetTabColor(), red);
  for (const auto& [id, written] : ParseRecords(Save(*sheet))) {
    if (id == 0x0862) {
      EXPECT_EQ(written[21] & 0x01, 1);
    }
  }
}

TEST(SheetAccessors, ExtensionListsAndExternalReferences) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->AddUnknownExtLst(u"<extLst><ext uri=\"{A}\"/></extLst>");
  sheet->AddUnknownExtLst(u"<extLst><ext uri=\"{B}\"/></extLst>");
  ASSERT_NE(sheet->ExtLst, nullptr);
  EXPECT_EQ(sheet->ExtLst->Get_Count(), 2);

  // Without a drawing nothing refers to another file; a kept drawing cannot be asked yet.
  EXPECT_FALSE(sheet->HasExternRefs());
  sheet->Drawing.Add(std::make_unique<TxBaseRecord>(0x00EC, Bytes{0, 0}));
  EXPECT_THROW(sheet->HasExternRefs(), ETabulonException);
}

TEST(SheetBeforeSave, EmptyRowRecordsGoUnlessTheyDifferFromTheSheetsDefaultOrHoldANote) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->SheetGlobals->Set_DefRowHeight(300);
  for (int row : {2, 6, 8}) sheet->Cells->AddRow(row);  // rows of this sheet's default height
  sheet->Cells->SetRowHeight(4, 255);                   // a height of its own: kept
  // Row 6 holds a note: kept. Row 2 goes, and the last row, 8, as well.
  sheet->Notes.AddRecord(6, 1, std::make_unique<TNoteRecord>(0, 1, u""));
  sheet->DeleteEmptyRowRecords();
  EXPECT_FALSE(sheet->Cells->HasRow(2) && sheet->Cells->RowHeight(2, false) >= 0);
  EXPECT_EQ(sheet->Cells->RowHeight(4, false), 255);
  EXPECT_TRUE(sheet->Cells->HasRow(6));
  EXPECT_EQ(sheet->Cells->RowHeight(6, false), 300);
  EXPECT_FALSE(sheet->Cells->HasRow(8) && sheet->Cells->RowHeight(8, false) >= 0);
}

TEST(SheetAutoFilter, BlocksFollowTheSheetsOwnMergedCells) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->MergeCells(0, 2, 0, 5);
  TFakeNames names;
  TFakeDropDowns dropDowns;

  // Without the drawing's drop-downs nothing changes.
  EXPECT_THROW(sheet->SetAutoFilter(&names, nullptr, 1, 0, 0, 7), ETabulonException);
  EXPECT_FALSE(sheet->HasAutoFilter());
  EXPECT_TRUE(names.sets.empty());

  sheet->SetAutoFilter(&names, &dropDowns, 1, 0, 0, 7);
  EXPECT_EQ(sheet->SortAndFilter->AutoFilter->ArrowCount, 8);
  EXPECT_EQ(dropDowns.items,
            (std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {0, 1, 1}, {0, 2, 5}, {0, 6, 6}, {0, 7, 7}}));
  EXPECT_EQ(names.sets, (std::vector<std::tuple<int, int, int, int>>{{1, 0, 0, 7}}));
  EXPECT_TRUE(sheet->HasAutoFilter(names, 1, 0, 3));
  EXPECT_EQ(sheet->GetAutoFilterRange(names, 1), TXlsCellRange::Create(0, 0, 0, 7));

  // Rows inserted above the header: the workbook rebuilds it where the name now points.
  names.sets.back() = {1, 3, 0, 7};
  sheet->AddNewAutoFilters(&names, &dropDowns, 1, 0, 10, 0, 7, true);
  EXPECT_EQ(std::get<0>(dropDowns.items.front()), 3);

  EXPECT_THROW(sheet->RemoveAutoFilter(nullptr), ETabulonException);
  EXPECT_TRUE(sheet->HasAutoFilter());
  sheet->RemoveAutoFilter(&dropDowns);
  EXPECT_FALSE(sheet->HasAutoFilter());
  EXPECT_TRUE(dropDowns.items.empty());
}

TEST(SheetRows, FormatsHiddenStateAndOutline) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  // XF -1 on a row without a record leaves the sheet alone; on a row with one it means 0.
  sheet->SetRowFormat(3, -1, false);
  EXPECT_FALSE(sheet->Cells->HasRow(3));
  EXPECT_EQ(sheet->GetRowFormat(3), -1);
  sheet->SetRowHidden(3, true);
  EXPECT_TRUE(sheet->GetRowHidden(3));
  EXPECT_EQ(sheet->GetRowFormat(3), -1);  // a record, but not formatted
  sheet->SetRowFormat(3, -1, false);
  EXPECT_EQ(sheet->GetRowFormat(3), 0);
  EXPECT_EQ(sheet->GetRowHeight(3, true), 0);

  // Resetting: a blank cell that would only repeat its column's format goes; other cells take the XF.
  sheet->SetColFormat(2, 7, false);
  sheet->Cells->SetValue(5, 1, 1.0, 4);
  sheet->Cells->SetValue(5, 2, TCellValue(), 9);  // blank, column C has XF 7
  sheet->Cells->SetValue(5, 3, TCellValue(), 9);  // blank, column D has none
  sheet->SetRowFormat(5, 7, true);
  EXPECT_EQ(sheet->GetRowFormat(5), 7);
  EXPECT_EQ(sheet->Cells->CellsConst(5).Count(), 2);
  EXPECT_EQ(sheet->Cells->GetXFFormat(5, 1, -1), 7);
  EXPECT_EQ(sheet->Cells->GetXFFormat(5, 3, -1), 7);

  // Outline levels ask for GUTS to be computed again; level 0 on a row without a record does nothing.
  sheet->SheetGlobals->Guts.reset();
  sheet->SetRowOutlineLevel(20, 0);
  EXPECT_FALSE(sheet->Cells->HasRow(20));
  EXPECT_EQ(sheet->SheetGlobals->Guts, nullptr);
  sheet->SetRowOutlineLevel(20, 3);
  EXPECT_EQ(sheet->GetRowOutlineLevel(20), 3);
  ASSERT_NE(sheet->SheetGlobals->Guts, nullptr);
  EXPECT_TRUE(sheet->SheetGlobals->Guts->NeedsRecalc);
  sheet->SetColOutlineLevel(4, 6, 2);
  EXPECT_EQ(sheet->GetColOutlineLevel(5), 2);
  Save(*sheet);
  EXPECT_FALSE(sheet->SheetGlobals->Guts->NeedsRecalc);
}

TEST(SheetRows, HeightBetweenRowsCountsHiddenRowsAsNothing) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->SheetGlobals->Set_DefRowHeight(300);
  sheet->SheetGlobals->Set_DefRowFlags(1);  // the default height does not follow the font
  sheet->SetRowHeight(3, 500);
  sheet->SetRowHidden(4, true);
  EXPECT_EQ(sheet->CalcHeight(2, 5), 255LL * (300 + 500 + 0));
  EXPECT_EQ(sheet->CalcHeight(5, 2), -sheet->CalcHeight(2, 5));
  EXPECT_EQ(sheet->CalcHeight(4, 4), 0);
}

TEST(SheetColumns, SingleColumnChangesAddARunForThatColumn) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  const std::int32_t defaultWidth = sheet->Columns->Get_DefColWidth();
  sheet->SetColWidth(1, 5, 3000);
  sheet->SetColFormat(1, 5, 4, false);

  sheet->SetColWidth(3, 4000);  // cuts the run into three
  EXPECT_EQ(sheet->GetColWidth(3, false), 4000);
  EXPECT_EQ(sheet->GetColWidth(2, false), 3000);
  EXPECT_EQ(sheet->GetColFormat(3), 4);
  EXPECT_EQ(sheet->Columns->Get_Count(), 3);
  sheet->SetColWidth(3, 3000);  // the same again: one run
  EXPECT_EQ(sheet->Columns->Get_Count(), 1);

  // Hiding a column without settings gives it the default width; showing one of width 0 too.
  sheet->SetColHidden(8, true);
  EXPECT_TRUE(sheet->GetColHidden(8));
  EXPECT_EQ(sheet->GetColWidth(8, false), defaultWidth);
  EXPECT_EQ(sheet->GetColWidth(8, true), 0);
  sheet->SetColHidden(9, false);
  EXPECT_FALSE(sheet->HasCol(9));
  sheet->Columns->AddCol(std::make_unique<TColInfo>(10, 10, 0, 2, TColInfo::kHidden, true));
  sheet->SetColHidden(10, false);
  EXPECT_FALSE(sheet->GetColHidden(10));
  EXPECT_EQ(sheet->Columns->ColumnAtCol(10)->Width, defaultWidth);
  EXPECT_EQ(sheet->GetColFormat(10), 2);

  // XF -1 on a column without settings creates none, but resetting still gives its cells XF 0.
  sheet->Cells->SetValue(0, 12, 1.0, 6);
  sheet->Cells->SetValue(0, 13, 2.0, 6);
  sheet->SetColFormat(12, -1, true);
  EXPECT_FALSE(sheet->HasCol(12));
  EXPECT_EQ(sheet->Cells->GetXFFormat(0, 12, -1), 0);
  EXPECT_EQ(sheet->Cells->GetXFFormat(0, 13, -1), 6);
}

TEST(SheetColumns, CollapsingByOutlineLevel) {
  constexpr int kHidden = 0x0001, kCollapsed = 0x1000;
  const struct {
    const char* name;
    int outline;
    int level;
    int mode;
    bool mark;
    int before;
    int after;
  } cases[] = {
      {"no outline: untouched", 0, 1, 1, true, 0, 0},
      {"inside the group: hidden and marked", 2, 2, 1, true, 0, kHidden | kCollapsed},
      {"inside the group: hidden, mark cleared", 2, 1, 2, true, kCollapsed, kHidden},
      {"inside the group without mark: hidden only", 3, 2, 1, false, 0, kHidden},
      {"the summary column: shown and marked", 1, 2, 1, true, kHidden, kCollapsed},
      {"further out: shown and unmarked", 1, 3, 1, true, kHidden | kCollapsed, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSheetWorld world;
    auto sheet = world.NewSheet();
    const int options = (c.outline << 8) | c.before;
    if (options != 0) sheet->SetColOptions(4, options);
    sheet->CollapseCols(4, c.level, c.mode, c.mark);
    EXPECT_EQ(sheet->GetColOptions(4), (c.outline << 8) | c.after);
  }
}
