// Copies of a range from another sheet or workbook through the workbook object: besides the cells,
// the notes, drawing objects, autofilter, conditional formats and validations of the range. Also
// the size of drawing objects after a range moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/image_properties.h"
#include "engine/core/table_definition.h"
#include "engine/formula/name_record.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/data_validation.h"
#include "engine/model/name_record_list.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/shapes/object_properties.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

TXlsCellRange Cells1(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

const apitest::Bytes& Picture() {
  static const apitest::Bytes bytes =
      apitest::ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.png");
  return bytes;
}

void AddPicture(TXlsFile& xls, TTbnAnchorType type, int row1, int col1, int row2, int col2) {
  TImageProperties props;
  props.Anchor = TClientAnchor::Create(type, row1, 0, col1, 0, row2, 0, col2, 0);
  xls.AddImage(Picture(), TXlsImgType::Png, props);
}

// Sheet 2 of the source: a note at B2 with its box over D2:E4, a picture over B2:C3 that moves with
// its cells and one over A3:B4 that stays in place.
void FillObjects(TXlsFile& source) {
  source.NewFile(2);
  source.Set_ActiveSheet(2);
  source.SetCellValue(2, 2, 1.0, -1);
  TCommentProperties box;
  box.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 0, 4, 0, 4, 0, 5, 0);
  source.SetComment(2, 2, TRichString(u"checked"), u"Ann", &box);
  AddPicture(source, TTbnAnchorType::MoveAndSize, 2, 2, 3, 3);
  AddPicture(source, TTbnAnchorType::NoMoveNoSize, 3, 1, 4, 2);
  source.Set_ActiveSheet(1);
}

// Copy mode 3 leaves the drawing objects, 4 brings the fixed ones too; notes come in every mode.
// Whether the source is another sheet of the workbook or another workbook makes no difference.
TEST(XlsFileCopyObjects, NotesAndDrawingObjectsOfTheRangeComeWithTheCopy) {
  struct TCase {
    std::int32_t CopyMode;
    bool OtherWorkbook;
    std::int32_t Objects;
  };
  for (const TCase& c : {TCase{0, false, 1}, TCase{0, true, 1}, TCase{3, true, 0}, TCase{4, false, 2}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.CopyMode << (c.OtherWorkbook ? " other" : " same"));
    TXlsFile source;
    FillObjects(source);
    TXlsFile other;
    other.NewFile(1);
    TXlsFile& xls = c.OtherWorkbook ? other : source;
    xls.Set_ActiveSheet(1);
    xls.InsertAndCopyRange(Cells1(1, 1, 5, 5), 11, 6, 1, TTbnInsertMode::NoneDown, c.CopyMode, &source, 2);

    EXPECT_EQ(xls.GetComment(12, 7).Value(), u"checked");
    const TCommentPropertiesPtr copied = xls.GetCommentProperties(12, 7);
    ASSERT_NE(copied, nullptr);
    ASSERT_TRUE(copied->Anchor.has_value());
    EXPECT_EQ(copied->Anchor->Row1, 12);
    EXPECT_EQ(copied->Anchor->Col1, 9);
    // The note's box is the first object.
    ASSERT_EQ(xls.Get_ObjectCount(), c.Objects + 1);
    if (c.Objects > 0) {
      const TClientAnchor moved = xls.GetObjectAnchor(2, u"");
      EXPECT_EQ(moved.Row1, 12);
      EXPECT_EQ(moved.Col1, 7);
      EXPECT_EQ(moved.Row2, 13);
      EXPECT_EQ(moved.Col2, 8);
    }
    // The source keeps its own.
    source.Set_ActiveSheet(2);
    EXPECT_EQ(source.Get_ObjectCount(), 3);
    EXPECT_EQ(source.GetComment(2, 2).Value(), u"checked");
    // What was copied survives a save.
    xls.Set_ActiveSheet(1);
    const auto reopened = apitest::SavedAndReopened(xls, TFileFormats::Xls);
    EXPECT_EQ(reopened->GetComment(12, 7).Value(), u"checked");
    EXPECT_EQ(reopened->Get_ObjectCount(), c.Objects + 1);
  }
}

// A list handed to the copy hears of the objects in the source range (the source's positions and
// shape ids) and of each copy's objects, whichever road the copy takes: the model's shifting copy
// on the sheet itself, or the cell-by-cell copy from another sheet or in place.
TEST(XlsFileCopyObjects, AnObjectListHearsOfTheObjectsFoundAndEachCopysObjects) {
  struct TCase {
    TTbnInsertMode Mode;
    std::int32_t CopyMode;
    bool OtherWorkbook;
    std::int32_t Copies;
    // Objects each copy made: the moving picture, and with mode 4 the fixed one too.
    std::size_t PerCopy;
  };
  const TTbnInsertMode down = TTbnInsertMode::ShiftRangeDown;
  for (const TCase& c :
       {TCase{down, 0, false, 2, 1}, TCase{down, 4, false, 2, 2},
        TCase{TTbnInsertMode::NoneDown, 0, false, 2, 1}, TCase{TTbnInsertMode::NoneDown, 4, false, 1, 2},
        TCase{TTbnInsertMode::ShiftRowDown, 0, true, 2, 1}, TCase{down, 3, false, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "insert " << static_cast<int>(c.Mode) << " copy " << c.CopyMode
                                      << (c.OtherWorkbook ? " other" : " same"));
    TXlsFile source;
    FillObjects(source);
    source.Set_ActiveSheet(2);
    std::vector<std::int64_t> found;
    for (std::int32_t i = 1; i <= source.Get_ObjectCount(); ++i) found.push_back(source.GetObjectShapeId(i));
    TXlsFile other;
    other.NewFile(1);
    TXlsFile& xls = c.OtherWorkbook ? other : source;
    TExcelObjectList objects(true);
    xls.InsertAndCopyRange(Cells1(1, 1, 5, 5), 11, 1, std::max(c.Copies, 1), c.Mode, c.CopyMode,
                           c.OtherWorkbook ? &source : nullptr, 2, &objects);

    std::vector<std::int64_t> listed;
    for (const TIdAndShapeId& item : objects.Items) listed.push_back(item.ShapeId);
    if (c.Copies == 0) {
      EXPECT_TRUE(listed.empty());
      EXPECT_TRUE(objects.CurrentShapeIds.empty());
      continue;
    }
    EXPECT_EQ(listed, found);
    for (std::size_t i = 0; i < objects.Items.size(); ++i)
      EXPECT_EQ(objects.Items[i].Id, static_cast<std::int32_t>(i) + 1);
    EXPECT_EQ(objects.CurrentId, c.Copies);
    std::vector<std::int64_t> copies;
    for (std::int32_t k = 1; k <= c.Copies; ++k) {
      SCOPED_TRACE(::testing::Message() << "copy " << k);
      const std::span<const std::int64_t> ids = objects.CopyShapeIds(k);
      ASSERT_EQ(ids.size(), c.PerCopy);
      std::vector<std::int32_t> rows;
      for (const std::int64_t id : ids) {
        copies.push_back(id);
        const std::int32_t index = xls.FindObjectByShapeId(id);
        ASSERT_GT(index, 0);
        rows.push_back(xls.GetObjectAnchor(index, u"").Row1);
      }
      // The picture that moves with its cells went with its copy of B2.
      EXPECT_EQ(std::count(rows.begin(), rows.end(), 2 + 10 + 5 * (k - 1)), 1);
    }
    // Each copy is an object of its own.
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(std::adjacent_find(copies.begin(), copies.end()), copies.end());
    if (!c.OtherWorkbook) {
      for (const std::int64_t id : copies) EXPECT_EQ(std::count(found.begin(), found.end(), id), 0);
    }
  }
}

// A list without copies hears only of the objects found.
TEST(XlsFileCopyObjects, AnObjectListWithoutCopiesListsOnlyTheObjectsFound) {
  TXlsFile xls;
  FillObjects(xls);
  xls.Set_ActiveSheet(2);
  TExcelObjectList objects;
  xls.InsertAndCopyRange(Cells1(1, 1, 5, 5), 11, 1, 2, TTbnInsertMode::NoneDown, 0, nullptr, 2, &objects);
  EXPECT_EQ(objects.Items.size(), 3u);
  EXPECT_FALSE(objects.Get_IncludeCopies());
  EXPECT_TRUE(objects.CurrentShapeIds.empty());
  // Both copies were made all the same.
  EXPECT_EQ(xls.Get_ObjectCount(), 3 + 2 * 2);
}

// A filter the copy took whole goes where the copy went, unless the destination
// has one; a copy of part of it leaves it behind.
TEST(XlsFileCopyObjects, AFilterTakenWholeFollowsTheCopy) {
  struct TCase {
    TXlsCellRange Copied;
    bool DestinationHasOne;
    TXlsCellRange Expected;
  };
  const TXlsCellRange none = TXlsCellRange::Null();
  for (const TCase& c :
       {TCase{Cells1(1, 1, 6, 4), false, Cells1(3, 6, 3, 8)}, TCase{Cells1(1, 1, 6, 2), false, none},
        TCase{Cells1(1, 1, 6, 4), true, Cells1(1, 1, 4, 2)}}) {
    SCOPED_TRACE(::testing::Message() << c.Copied.Right << " " << c.DestinationHasOne);
    TXlsFile source;
    source.NewFile(1);
    for (int row = 1; row <= 6; ++row)
      for (int col = 1; col <= 3; ++col) source.SetCellValue(row, col, static_cast<double>(row * col), -1);
    source.SetAutoFilter(1, 1, 3);
    TXlsFile xls;
    xls.NewFile(1);
    if (c.DestinationHasOne) xls.SetAutoFilter(1, 1, 2);
    xls.InsertAndCopyRange(c.Copied, 3, 6, 1, TTbnInsertMode::NoneDown, 0, &source, 1);
    const TXlsCellRange filter = xls.GetAutoFilterRange();
    if (c.Expected.IsNull()) {
      EXPECT_FALSE(xls.HasAutoFilter());
      continue;
    }
    EXPECT_EQ(filter.Top, c.Expected.Top);
    EXPECT_EQ(filter.Left, c.Expected.Left);
    EXPECT_EQ(filter.Right, c.Expected.Right);
    if (!c.DestinationHasOne) {
      EXPECT_EQ(filter.Bottom, c.Expected.Bottom);
      EXPECT_TRUE(xls.HasAutoFilter(3, 8));
      EXPECT_FALSE(xls.HasAutoFilter(3, 9));
    }
  }
}

TConditionalFormat RedAbove(const TXlsCellRange& range, const char16_t* limit) {
  auto rule = TConditionalCellIsRule::Create(1, false, TConditionType::GreaterThan, limit);
  rule->Get_FormatDef().ApplyNumberFormat = true;
  rule->Get_FormatDef().NumberFormat = u"0.00%";
  return TConditionalFormat::Create({range}, {rule}, false);
}

// A whole sheet copied over another replaces its conditional formats and validations; a block copied
// within one sheet adds copies of those it holds where it went.
TEST(XlsFileCopyObjects, ConditionalFormatsAndValidationsFollowWholeSheetsAndBlocksWithinASheet) {
  TXlsFile xls;
  xls.NewFile(2);
  xls.Set_ActiveSheet(2);
  xls.AddConditionalFormat(RedAbove(Cells1(1, 1, 4, 1), u"=2"));
  xls.AddDataValidation(Cells1(1, 2, 4, 2), apitest::WholeBetween(u"=1", u"=9"));
  xls.Set_ActiveSheet(1);
  xls.AddConditionalFormat(RedAbove(Cells1(7, 7, 8, 7), u"=5"));
  xls.AddConditionalFormat(RedAbove(Cells1(9, 7, 9, 7), u"=6"));
  xls.AddDataValidation(Cells1(7, 8, 8, 8), apitest::WholeBetween(u"=3", u"=4"));

  const TXlsCellRange all = Cells1(1, 1, TTbnConsts::Max_Rows() + 1, TTbnConsts::Max_Columns() + 1);
  xls.InsertAndCopyRange(all, 1, 1, 1, TTbnInsertMode::NoneDown, 0, &xls, 2);
  ASSERT_EQ(xls.Get_ConditionalFormatCount(), 1);
  EXPECT_EQ(xls.GetConditionalFormat(1).Ranges, std::vector<TXlsCellRange>{Cells1(1, 1, 4, 1)});
  ASSERT_EQ(xls.Get_DataValidationCount(), 1);
  EXPECT_EQ(xls.GetDataValidationInfo(1).FirstFormula, u"=1");
  EXPECT_EQ(xls.GetDataValidationRanges(1), std::vector<TXlsCellRange>{Cells1(1, 2, 4, 2)});

  // Within the sheet: A1:B4 again at D11.
  xls.InsertAndCopyRange(Cells1(1, 1, 4, 2), 11, 4, 1, TTbnInsertMode::NoneDown, 0);
  EXPECT_EQ(xls.GetDataValidation(12, 5).FirstFormula, u"=1");
  EXPECT_EQ(xls.GetDataValidation(12, 4).FirstFormula, u"");
  std::vector<TXlsCellRange> formatted;
  for (std::int32_t i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    for (const TXlsCellRange& r : xls.GetConditionalFormat(i).Ranges) formatted.push_back(r);
  EXPECT_NE(std::find(formatted.begin(), formatted.end(), Cells1(11, 4, 14, 4)), formatted.end());
  // The source sheet is as it was.
  xls.Set_ActiveSheet(2);
  EXPECT_EQ(xls.Get_ConditionalFormatCount(), 1);
  EXPECT_EQ(xls.Get_DataValidationCount(), 1);
}

std::vector<std::u16string> RuleFormulas(TXlsFile& xls) {
  std::vector<std::u16string> texts;
  for (std::int32_t i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    for (const TConditionalFormatRulePtr& rule : xls.GetConditionalFormat(i).Rules) {
      if (const auto* expression = dynamic_cast<const TConditionalExpressionRule*>(rule.get()))
        texts.push_back(expression->Formula);
      if (const auto* cellIs = dynamic_cast<const TConditionalCellIsRule*>(rule.get()))
        texts.push_back(cellIs->Formula1);
    }
  return texts;
}

// Rule formulas copied into another workbook reach that workbook's sheets and names, as cell
// formulas do: whether the sheet is copied in, or a whole sheet copied over one of its own. The
// other workbook has its Rates sheet at another place, and the source's name comes along.
TEST(XlsFileCopyObjects, RuleFormulasCopiedIntoAnotherWorkbookReachItsSheetsAndNames) {
  for (const bool wholeSheet : {false, true}) {
    SCOPED_TRACE(wholeSheet ? "whole sheet over another" : "sheet copied in");
    TXlsFile source;
    source.NewFile(2);
    source.Set_SheetName(u"Data");
    source.Set_ActiveSheet(2);
    source.Set_SheetName(u"Rates");
    source.SetCellValue(1, 1, 5.0, -1);
    apitest::AddName(source, u"Limit", u"=Rates!$A$2");
    source.Set_ActiveSheet(1);
    source.AddConditionalFormat(TConditionalFormat::Create(
        {Cells1(1, 1, 3, 1)},
        {TConditionalExpressionRule::Create(1, false, u"=A1>Rates!$A$1"),
         TConditionalCellIsRule::Create(2, false, TConditionType::GreaterThan, u"=Limit")},
        false));

    TXlsFile xls;
    xls.NewFile(wholeSheet ? 3 : 2);
    xls.Set_SheetName(u"Rates");
    xls.Set_ActiveSheet(2);
    xls.Set_SheetName(u"Other");
    if (wholeSheet) {
      xls.Set_ActiveSheet(3);
      xls.InsertAndCopyRange(Cells1(1, 1, TTbnConsts::Max_Rows() + 1, TTbnConsts::Max_Columns() + 1), 1, 1, 1,
                             TTbnInsertMode::NoneDown, 0, &source, 1);
    } else {
      xls.InsertAndCopySheets(1, 3, 1, &source);
    }
    ASSERT_EQ(xls.Get_SheetCount(), 3);
    const auto check = [](TXlsFile& book, std::vector<std::u16string> expected) {
      book.Set_ActiveSheet(3);
      std::vector<std::u16string> texts = RuleFormulas(book);
      std::sort(texts.begin(), texts.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(texts, expected);
      // With the sheet, or workbook-wide: either reaches the same cell.
      const TNameRecordList& names = book.Workbook().Globals().Get_Names();
      const TNameRecord* limit = names.GetName(2, u"Limit");
      if (limit == nullptr) limit = names.GetName(-1, u"Limit");
      ASSERT_NE(limit, nullptr);
      EXPECT_EQ(limit->RefersToSheet(book), 0);
    };
    {
      SCOPED_TRACE("copied");
      check(xls, RuleFormulas(source));
    }
    for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
      SCOPED_TRACE(static_cast<int>(format));
      // Read back as the source itself is.
      const auto original = apitest::SavedAndReopened(source, format);
      const auto reopened = apitest::SavedAndReopened(xls, format);
      check(*reopened, RuleFormulas(*original));
    }
  }
}

// A table with its header cells, 1-based.
void AddTable(TXlsFile& xls, const std::u16string& name, std::int32_t top, std::int32_t left,
              std::int32_t bottom, std::int32_t right) {
  for (std::int32_t col = left; col <= right; ++col)
    xls.SetCellValue(top, col, TCellValue(u"Head" + rtl::IntToStr(col)), -1);
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = name;
  d->Range = Cells1(top, left, bottom, right);
  d->HasHeaderRow = true;
  xls.AddTable(*d);
}

// Each sheet's tables: name and range.
std::vector<std::vector<std::pair<std::u16string, TXlsCellRange>>> TablesOf(TXlsFile& xls) {
  std::vector<std::vector<std::pair<std::u16string, TXlsCellRange>>> sheets;
  const std::int32_t active = xls.Get_ActiveSheet();
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) {
    xls.Set_ActiveSheet(s);
    sheets.emplace_back();
    for (std::int32_t i = 1; i <= xls.Get_TableCountInSheet(); ++i) {
      const std::shared_ptr<TTableDefinition> t = xls.GetTable(i);
      sheets.back().emplace_back(t->Name, t->Range);
    }
  }
  xls.Set_ActiveSheet(active);
  return sheets;
}

// Tables come with a whole sheet copied over another (which loses its own) and with a sheet copied
// in, from the workbook itself or another; a copy's name is new in its workbook, and the tables go
// through a package save and back as they are.
TEST(XlsFileCopyObjects, TablesComeWithWholeSheetsUnderNamesOfTheirOwn) {
  enum class TRoad { WholeSheetHere, WholeSheetFromOther, SheetCopiedInFromOther };
  for (const TRoad road :
       {TRoad::WholeSheetHere, TRoad::WholeSheetFromOther, TRoad::SheetCopiedInFromOther}) {
    SCOPED_TRACE(static_cast<int>(road));
    TXlsFile source;
    source.NewFile(1);
    AddTable(source, u"Orders", 1, 1, 5, 2);
    source.SetCellValue(3, 2, 7.0, -1);
    TXlsFile xls;
    xls.NewFile(road == TRoad::WholeSheetHere ? 3 : 2);
    // A table of the copy's name elsewhere in the workbook; one on the sheet copied over.
    AddTable(xls, u"Orders", 1, 7, 3, 8);
    xls.Set_ActiveSheet(2);
    AddTable(xls, u"Mine", 1, 4, 4, 5);
    TXlsFile& from = road == TRoad::WholeSheetHere ? xls : source;
    if (road == TRoad::WholeSheetHere) {
      xls.Set_ActiveSheet(3);
      AddTable(xls, u"Stock", 1, 1, 5, 2);
      xls.SetCellValue(3, 2, 7.0, -1);
    }
    const std::int32_t fromSheet = road == TRoad::WholeSheetHere ? 3 : 1;
    xls.Set_ActiveSheet(2);
    if (road == TRoad::SheetCopiedInFromOther) {
      xls.InsertAndCopySheets(1, 3, 1, &source);
    } else {
      xls.InsertAndCopyRange(Cells1(1, 1, TTbnConsts::Max_Rows() + 1, TTbnConsts::Max_Columns() + 1), 1, 1, 1,
                             TTbnInsertMode::NoneDown, 0, &from, fromSheet);
    }
    const std::int32_t target = road == TRoad::SheetCopiedInFromOther ? 3 : 2;
    const auto tables = TablesOf(xls);
    ASSERT_EQ(tables.size(), static_cast<std::size_t>(xls.Get_SheetCount()));
    const auto& copied = tables[static_cast<std::size_t>(target - 1)];
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0].second, Cells1(1, 1, 5, 2));
    xls.Set_ActiveSheet(target);
    EXPECT_EQ(xls.GetCellValue(3, 2).AsNumber(), 7.0);
    // Every name once in the workbook; the sheet copied over lost its own.
    std::vector<std::u16string> names;
    for (const auto& sheet : tables)
      for (const auto& t : sheet) names.push_back(rtl::LowerCase(t.first));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_EQ(xls.HasTable(u"Mine"), road == TRoad::SheetCopiedInFromOther);
    EXPECT_EQ(xls.Get_TableCountInWorkbook(), road == TRoad::WholeSheetFromOther ? 2 : 3);
    // The source keeps its own.
    EXPECT_TRUE(from.HasTable(road == TRoad::WholeSheetHere ? u"Stock" : u"Orders"));

    const auto reopened = apitest::SavedAndReopened(xls, TFileFormats::Xlsx);
    EXPECT_EQ(TablesOf(*reopened), tables);
  }
}

// Height and width.
std::pair<double, double> SizeOf(TXlsFile& xls, std::int32_t object) {
  RowColSize sizes(100, 1, 1, *xls.Workbook().Sheets().Get_Item(0));
  double height = 0;
  double width = 0;
  xls.GetObjectAnchor(object, u"").CalcImageCoords(height, width, sizes);
  return {height, width};
}

double HeightOf(TXlsFile& xls, std::int32_t object) { return SizeOf(xls, object).first; }

// Top, left, height and width, from the active sheet's rows and columns.
std::array<double, 4> PlaceOf(TXlsFile& xls, std::int32_t object) {
  RowColSize sizes(100, 1, 1, *xls.Workbook().Sheets().Get_Item(xls.Get_ActiveSheet() - 1));
  std::array<double, 4> place{};
  xls.GetObjectAnchor(object, u"").CalcImageCoords(place[0], place[1], place[2], place[3], sizes);
  return place;
}

// Moved onto taller rows, a picture that keeps its size keeps it; one that sizes with its cells
// grows with them.
TEST(XlsFileCopyObjects, AMoveKeepsTheSizeOfObjectsThatDoNotSizeWithTheirCells) {
  TXlsFile xls;
  xls.NewFile(1);
  AddPicture(xls, TTbnAnchorType::MoveNoSize, 2, 2, 4, 3);
  AddPicture(xls, TTbnAnchorType::MoveAndSize, 2, 4, 4, 5);
  for (int row = 10; row <= 16; ++row) xls.SetRowHeight(row, 1000);
  const double kept = HeightOf(xls, 1);
  const double sized = HeightOf(xls, 2);
  xls.MoveRange(Cells1(1, 1, 5, 6), 11, 1, TTbnInsertMode::NoneDown, true);
  EXPECT_EQ(xls.GetObjectAnchor(1, u"").Row1, 12);
  EXPECT_EQ(xls.GetObjectAnchor(2, u"").Row1, 12);
  EXPECT_NEAR(HeightOf(xls, 1), kept, 1);
  EXPECT_GT(HeightOf(xls, 2), 2 * sized);
}

// The shifting moves likewise. Moving cells only, the block leaves its tall rows (wide columns)
// for plain ones: a picture that keeps its size keeps it, one that sizes with its cells shrinks
// with them. Whole rows (columns) take their heights (widths) along, so both keep theirs.
TEST(XlsFileCopyObjects, ShiftingMovesKeepTheSizeOfObjectsThatDoNotSizeWithTheirCells) {
  struct TCase {
    TTbnInsertMode Mode;
    bool ByRows;
    bool SizedShrinks;
  };
  for (const TCase& c :
       {TCase{TTbnInsertMode::ShiftRowDown, true, false}, TCase{TTbnInsertMode::ShiftRangeDown, true, true},
        TCase{TTbnInsertMode::ShiftColRight, false, false},
        TCase{TTbnInsertMode::ShiftRangeRight, false, true}}) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    TXlsFile xls;
    xls.NewFile(1);
    if (c.ByRows) {
      AddPicture(xls, TTbnAnchorType::MoveNoSize, 2, 2, 4, 3);
      AddPicture(xls, TTbnAnchorType::MoveAndSize, 2, 4, 4, 5);
      for (int row = 1; row <= 5; ++row) xls.SetRowHeight(row, 1000);
    } else {
      AddPicture(xls, TTbnAnchorType::MoveNoSize, 2, 2, 3, 3);
      AddPicture(xls, TTbnAnchorType::MoveAndSize, 5, 2, 6, 3);
      for (int col = 1; col <= 4; ++col) xls.SetColWidth(col, 10000);
    }
    const auto kept = SizeOf(xls, 1);
    const auto sized = SizeOf(xls, 2);
    if (c.ByRows) {
      xls.MoveRange(Cells1(1, 1, 5, 6), 11, 1, c.Mode, true);
    } else {
      xls.MoveRange(Cells1(1, 1, 8, 4), 1, 11, c.Mode, true);
    }
    // Landed 5 rows (4 columns) before the destination asked: the old place closed behind it.
    const TClientAnchor keptAt = xls.GetObjectAnchor(1, u"");
    EXPECT_EQ(c.ByRows ? keptAt.Row1 : keptAt.Col1, c.ByRows ? 2 + 10 - 5 : 2 + 10 - 4);
    EXPECT_NEAR(SizeOf(xls, 1).first, kept.first, 1);
    EXPECT_NEAR(SizeOf(xls, 1).second, kept.second, 1);
    const double before = c.ByRows ? sized.first : sized.second;
    const double after = c.ByRows ? SizeOf(xls, 2).first : SizeOf(xls, 2).second;
    if (c.SizedShrinks) {
      EXPECT_LT(after, before / 2);
    } else {
      EXPECT_NEAR(after, before, 1);
    }
  }
}

// A picture that neither moves nor sizes with its cells, copied with its cells (copy mode 4), lands
// where the cells land, as far into its first cell as the original, and keeps its size though the
// rows there are taller; the original stays. Whichever road the copy takes: the shifting copy
// on the sheet itself, the copy in place, from another sheet or from another workbook.
TEST(XlsFileCopyObjects, AFixedObjectCopiedWithItsCellsLandsWithThem) {
  enum class TFrom { SameSheet, OtherSheet, OtherWorkbook };
  struct TCase {
    TTbnInsertMode Mode;
    TFrom From;
    std::int32_t DestCol;
  };
  for (const TCase& c : {TCase{TTbnInsertMode::ShiftRangeDown, TFrom::SameSheet, 1},
                         TCase{TTbnInsertMode::ShiftRowDown, TFrom::SameSheet, 1},
                         TCase{TTbnInsertMode::NoneDown, TFrom::SameSheet, 4},
                         TCase{TTbnInsertMode::NoneDown, TFrom::OtherSheet, 4},
                         TCase{TTbnInsertMode::ShiftRangeDown, TFrom::OtherWorkbook, 1}}) {
    SCOPED_TRACE(::testing::Message()
                 << "insert " << static_cast<int>(c.Mode) << " from " << static_cast<int>(c.From));
    TXlsFile source;
    source.NewFile(2);
    source.Set_ActiveSheet(c.From == TFrom::OtherSheet ? 2 : 1);
    TImageProperties props;
    props.Anchor = TClientAnchor::Create(TTbnAnchorType::NoMoveNoSize, 3, 100, 2, 300, 4, 50, 3, 200);
    source.AddImage(Picture(), TXlsImgType::Png, props);
    const TClientAnchor original = source.GetObjectAnchor(1, u"");
    const std::array<double, 4> place = PlaceOf(source, 1);
    TXlsFile other;
    other.NewFile(1);
    TXlsFile& xls = c.From == TFrom::OtherWorkbook ? other : source;
    xls.Set_ActiveSheet(1);
    for (int row = 11; row <= 20; ++row) xls.SetRowHeight(row, 1000);
    xls.InsertAndCopyRange(Cells1(1, 1, 5, 5), 11, c.DestCol, 1, c.Mode, 4,
                           c.From == TFrom::SameSheet ? nullptr : &source,
                           c.From == TFrom::OtherSheet ? 2 : 1);

    const std::int32_t copy = xls.Get_ObjectCount();
    ASSERT_EQ(copy, c.From == TFrom::SameSheet ? 2 : 1);
    const TClientAnchor landed = xls.GetObjectAnchor(copy, u"");
    EXPECT_EQ(landed.AnchorType, TTbnAnchorType::NoMoveNoSize);
    EXPECT_EQ(landed.Row1, original.Row1 + 10);
    EXPECT_EQ(landed.Col1, original.Col1 + c.DestCol - 1);
    EXPECT_EQ(landed.Get_Dy1(), original.Get_Dy1());
    EXPECT_EQ(landed.Get_Dx1(), original.Get_Dx1());
    const std::array<double, 4> copied = PlaceOf(xls, copy);
    EXPECT_NEAR(copied[2], place[2], 1);
    EXPECT_NEAR(copied[3], place[3], 1);
    if (c.From == TFrom::SameSheet) {
      EXPECT_EQ(xls.GetObjectAnchor(1, u""), original);
    }
    // Its new place is the one it keeps, as any fixed object does, when rows are inserted above.
    xls.InsertAndCopyRange(Cells1(8, 1, 8, 1), 8, 1, 1, TTbnInsertMode::ShiftRowDown, 2, nullptr, 0);
    const std::array<double, 4> kept = PlaceOf(xls, copy);
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_NEAR(kept[i], copied[i], 1) << i;
  }
}

}  // namespace
}  // namespace tabulon
