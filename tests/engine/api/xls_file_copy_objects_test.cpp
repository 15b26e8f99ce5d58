// Copies of a range from another sheet or workbook through the workbook object: besides the cells,
// the notes, drawing objects, autofilter, conditional formats and validations of the range. Also
// the size of drawing objects after a range moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/image_properties.h"
#include "engine/model/data_validation.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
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

double HeightOf(TXlsFile& xls, std::int32_t object) {
  RowColSize sizes(100, 1, 1, *xls.Workbook().Sheets().Get_Item(0));
  double height = 0;
  double width = 0;
  xls.GetObjectAnchor(object, u"").CalcImageCoords(height, width, sizes);
  return height;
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

}  // namespace
}  // namespace tabulon
