// Shapes on top of Open XML charts: holders with their place on the chart area and the OfficeArt
// container of their shape, their copies, and a shape added to a chart.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_user_shapes.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/client_anchor.h"
#include "engine/core/image_properties.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_record.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet_guid.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_properties.h"
#include "engine/xls/xls_embedded_chart.h"

namespace tabulon {
namespace {

// Checks where a shape added to a chart ends up: among the user shapes of an Open XML chart space
// when GetChartSpace answers one, otherwise as an object of the chart's own drawing. The helpers
// build shape properties, single or grouped, and TUserShapesBook supplies a workbook with a chart
// of either kind. The tests add through AddAutoShape, then read the place and the option table of
// each holder from UserShapeList. That list is null until a shape is accepted, so it can only be
// read after a successful addition.
std::shared_ptr<IShapeProperties> UserShape(TObjectType kind, const std::u16string& name, std::int32_t row1,
                                            std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  std::shared_ptr<IShapeProperties> shape = TShapeProperties_Create();
  shape->SetShapeType(static_cast<TShapeType>(kind == TObjectType::Group ? 0 : 1));
  shape->SetObjectType(kind);
  // AddAutoShape throws for a shape whose options are null, so a shape with nothing to set still
  // gets an empty list.
  shape->SetShapeOptions(TShapeOptionList_Create());
  shape->SetShapeName(name);
  // A row2 of 0 leaves the shape without this anchor; GroupOfTwo relies on that for members, which
  // get a child anchor instead.
  if (row2 > 0)
    shape->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, col1, 0, row2, 0, col2, 0));
  return shape;
}

// The group itself is anchored to cells, while its members are placed by child anchors, in
// coordinates of the group.
std::shared_ptr<IShapeProperties> GroupOfTwo() {
  std::shared_ptr<IShapeProperties> group = UserShape(TObjectType::Group, u"Group", 10, 10, 200, 200);
  for (int i = 0; i < 2; ++i) {
    std::shared_ptr<IShapeProperties> member =
        UserShape(TObjectType::Rectangle, i == 0 ? u"First" : u"Second", 0, 0, 0, 0);
    TClientAnchor anchor = TClientAnchor::Create();
    // The first member runs from 0 to 400 and the second from 500 to 900, both over 0 to 1000 the
    // other way, so the two do not overlap.
    anchor.ChildAnchor = TChildAnchor::Create(i * 500.0, 0, i * 500.0 + 400, 1000);
    member->SetAnchor(anchor);
    group->AddChild(member);
  }
  return group;
}

// A chart sheet of a workbook of its own, holding an Open XML chart model or binary records.
struct TUserShapesBook {
  explicit TUserShapesBook(bool openXml) {
    Xls.NewFile(1);
    TWorkbookGlobals* g = &Xls.Workbook().Globals();
    // The definition decides the kind of chart: given a TXlsxChartSpace it is an Open XML one,
    // without it GetChartSpace answers null.
    auto def = openXml ? std::make_unique<TChartDef>(g, std::make_unique<TXlsxChartSpace>())
                       : std::make_unique<TChartDef>(g);
    Chart = std::make_unique<TTbnChart>(g, std::move(def), NewSheetGuid());
  }
  // Null for a chart of records, as the cast of a null pointer gives null.
  TXlsxChartSpace* Space() const { return dynamic_cast<TXlsxChartSpace*>(Chart->GetChartSpace()); }
  // Declared before Chart so that it is destroyed after it: the chart is built on a pointer to
  // this workbook's globals.
  TXlsFile Xls;
  std::unique_ptr<TTbnChart> Chart;
};

// Anchors on a chart count in 4000ths of its area, columns giving X and rows Y. Columns 2000 to
// 4000 become 0.5 to 1.0 and rows 1000 to 3000 become 0.25 to 0.75.
TEST(ChartUserShapes, AShapeAddedToAnOpenXmlChartIsPlacedInFractionsOfTheChartArea) {
  TUserShapesBook book(true);
  ASSERT_NE(book.Space(), nullptr);
  EXPECT_EQ(book.Space()->UserShapeList, nullptr);
  book.Chart->AddAutoShape(&book.Xls, 1, UserShape(TObjectType::Rectangle, u"Note", 1000, 2000, 3000, 4000));
  book.Chart->AddAutoShape(&book.Xls, 1, UserShape(TObjectType::Rectangle, u"Other", 0, 0, 4000, 400));
  const TChartShapePropsList* list = book.Space()->UserShapeList.get();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 2);
  const TChartShapeProps& first = list->Item(0);
  EXPECT_FALSE(first.Absolute);
  EXPECT_DOUBLE_EQ(first.FromX, 0.5);
  EXPECT_DOUBLE_EQ(first.FromY, 0.25);
  EXPECT_DOUBLE_EQ(first.ToX, 1.0);
  EXPECT_DOUBLE_EQ(first.ToY, 0.75);
  ASSERT_NE(first.OptRec(), nullptr);
  EXPECT_EQ(first.OptRec()->Get_ShapeName(), u"Note");
  // Column 400 of 4000. The second addition joins the list the first one created, in the order
  // added.
  EXPECT_DOUBLE_EQ(list->Item(1).ToX, 0.1);
  EXPECT_EQ(list->Item(1).OptRec()->Get_ShapeName(), u"Other");
  // The shapes are the chart's, not objects of its drawing's top level.
  const TEscherContainerRecord* patriarch = book.Chart->ObjectDrawing->Patriarch();
  ASSERT_NE(patriarch, nullptr);
  EXPECT_EQ(patriarch->ContainedRecords.Count(), 1);
}

TEST(ChartUserShapes, AShapeOnABinaryChartJoinsItsDrawing) {
  TUserShapesBook book(false);
  EXPECT_EQ(book.Chart->GetChartSpace(), nullptr);
  book.Chart->AddAutoShape(&book.Xls, 1, UserShape(TObjectType::Rectangle, u"Note", 2, 2, 4, 4));
  EXPECT_EQ(book.Chart->ObjectDrawing->Get_ObjectCount(), 1);
}

TEST(ChartUserShapes, AChartOfRecordsTakesTheModelOfTheFirstChartObjectOfItsDrawing) {
  TUserShapesBook book(false);
  TWorkbookGlobals* g = &book.Xls.Workbook().Globals();
  auto inner = std::make_unique<TTbnChart>(
      g, std::make_unique<TChartDef>(g, std::make_unique<TXlsxChartSpace>()), NewSheetGuid());
  // Taken before the chart is moved into the embedded chart below. Moving a unique_ptr does not
  // move the object, so the pointer stays good for the comparison.
  auto* innerSpace = dynamic_cast<TXlsxChartSpace*>(inner->GetXlsxChart());
  ASSERT_NE(innerSpace, nullptr);
  TDrawing& drawing = *book.Chart->ObjectDrawing;
  std::unique_ptr<TEscherSpContainerRecord> shape = drawing.CreateSPContainer(nullptr);
  // The table is made from the shape container, so this has to come before the container is moved
  // into the drawing.
  auto table =
      TEscherOPTRecord::CreateFromDataChart(drawing.Get_DwgGroupCache(), &drawing.Cache(), shape.get());
  TImageProperties flags;
  drawing.AddNewObject(std::move(shape), 201,
                       TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 0, 1, 0, 5, 0, 5, 0),
                       book.Chart.get(), std::move(table),
                       TMsObj::CreateEmptyChart(drawing.Cache().MaxObjId, &flags, false,
                                                std::make_unique<TXlsEmbeddedChart>(std::move(inner))));
  // The sheet's own definition still holds records; only GetChartSpace looks on to the chart
  // object in the drawing.
  EXPECT_EQ(book.Chart->GetXlsxChart(), nullptr);
  EXPECT_EQ(book.Chart->GetChartSpace(), innerSpace);
  book.Chart->AddAutoShape(&book.Xls, 1, UserShape(TObjectType::Rectangle, u"Note", 400, 400, 800, 800));
  ASSERT_NE(innerSpace->UserShapeList, nullptr);
  // Row 800 of 4000. The shape went to the embedded chart's space, with the same fractions as on a
  // chart that owns its space.
  EXPECT_DOUBLE_EQ(innerSpace->UserShapeList->Item(0).ToY, 0.2);
}

TEST(ChartUserShapes, ARefusedShapeLeavesTheChartWithoutUserShapes) {
  TUserShapesBook book(true);
  std::shared_ptr<IShapeProperties> noOptions = UserShape(TObjectType::Rectangle, u"Note", 1, 1, 2, 2);
  // UserShape always sets a list, so the missing options have to be forced here.
  noOptions->SetShapeOptions(nullptr);
  EXPECT_THROW(book.Chart->AddAutoShape(&book.Xls, 1, noOptions), ETabulonException);
  EXPECT_THROW(book.Chart->AddAutoShape(&book.Xls, 1, nullptr), ETabulonException);
  // Neither refusal may leave an empty list behind, since a null list is how a chart without user
  // shapes is told apart.
  EXPECT_EQ(book.Space()->UserShapeList, nullptr);
}

TEST(ChartUserShapes, TheTableIsThatOfTheFirstShapeOfTheFirstGroupElseOfTheFirstShape) {
  TUserShapesBook book(true);
  TDrawing& drawing = *book.Chart->ObjectDrawing;
  // A holder with no shape container yet answers a null table instead of failing.
  TChartShapeProps empty(drawing.Get_DwgGroupCache(), &drawing.Cache());
  EXPECT_EQ(empty.OptRec(), nullptr);
  book.Chart->AddAutoShape(&book.Xls, 1, GroupOfTwo());
  book.Chart->AddAutoShape(&book.Xls, 1, UserShape(TObjectType::Rectangle, u"Plain", 1, 1, 2, 2));
  const TChartShapePropsList& list = *book.Space()->UserShapeList;
  // A group's first shape container is its own.
  ASSERT_NE(list.Item(0).OptRec(), nullptr);
  // The name of the group and not "First", the name of its first member.
  EXPECT_EQ(list.Item(0).OptRec()->Get_ShapeName(), u"Group");
  EXPECT_EQ(list.Item(1).OptRec()->Get_ShapeName(), u"Plain");
}

TEST(ChartUserShapes, ACloneKeepsPlaceAndShapeAndOutlivesItsSource) {
  TUserShapesBook source(true);
  source.Chart->AddAutoShape(&source.Xls, 1,
                             UserShape(TObjectType::Rectangle, u"Note", 1000, 2000, 3000, 4000));
  source.Chart->AddAutoShape(&source.Xls, 1, GroupOfTwo());
  TChartShapePropsList& list = *source.Space()->UserShapeList;
  // AddAutoShape leaves Absolute false, so the flag and the two sizes are set by hand to see that
  // a clone carries them too.
  list.Item(1).Absolute = true;
  list.Item(1).Cx = 914400;
  list.Item(1).Cy = 457200;
  TUserShapesBook target(true);
  TDrawing& drawing = *target.Chart->ObjectDrawing;
  // The copy is tied to the drawing group of another workbook. It is declared after target and so
  // is destroyed before the caches it points to.
  std::unique_ptr<TChartShapePropsList> copy = list.Clone(drawing.Get_DwgGroupCache());
  {
    // The cloned space dies at the end of this block, while the source is still in use; the checks
    // that follow would suffer if the two shared holders.
    std::unique_ptr<TXlsxChartSpace> spaceCopy = source.Space()->CloneSpace();
    ASSERT_NE(spaceCopy->UserShapeList, nullptr);
    EXPECT_EQ(spaceCopy->UserShapeList->Count(), 2);
  }
  // From here on list refers to a destroyed object, so only the copy may be read.
  source.Chart.reset();
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_DOUBLE_EQ(copy->Item(0).FromX, 0.5);
  EXPECT_DOUBLE_EQ(copy->Item(0).ToY, 0.75);
  EXPECT_EQ(copy->Item(0).OptRec()->Get_ShapeName(), u"Note");
  // The drawing group is the one handed to Clone, not that of the source.
  EXPECT_EQ(copy->Item(0).Container().DwgGroupCache, drawing.Get_DwgGroupCache());
  // The records are the copy's, not those of the target's drawing.
  EXPECT_EQ(copy->Item(0).Container().DwgCache, &copy->Cache());
  EXPECT_TRUE(copy->Item(1).Absolute);
  EXPECT_DOUBLE_EQ(copy->Item(1).Cx, 914400);
  EXPECT_DOUBLE_EQ(copy->Item(1).Cy, 457200);
  EXPECT_EQ(copy->Item(1).OptRec()->Get_ShapeName(), u"Group");
  // Positions start at 0, so with two holders 2 is the first one out of range.
  EXPECT_THROW(copy->Item(2), std::exception);
}

}  // namespace
}  // namespace tabulon
