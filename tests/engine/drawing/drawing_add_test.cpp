// Adding objects to a sheet drawing: the records of the first picture, orientation, groups,
// z-order, anchors, arrows, slicers, macros, comment boxes and autofilter buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/drawing/drawing_add.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/drawing/txo.h"
#include "engine/model/auto_filter.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/mem_ole2.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/object_extension.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_properties.h"
#include "tests/engine/drawing/drawing_fakes.h"
#include "tests/support/process_slots.h"

using namespace tabulon;

namespace drawing_add_test {

// Members are built in this order because the sheet takes the address of Globals and Dwg refers to
// the drawing the sheet owns; reordering them would use objects not yet built. Use it in place and
// do not copy it, as the reference would go on pointing into the first book.
struct TAddBook {
  TWorkbookGlobals Globals{nullptr};
  TWorkSheet Sheet{&Globals, TGuid()};
  TDrawing& Dwg;

  TAddBook() : Dwg(*Sheet.ObjectDrawing) {
    Sheet.Cells =
        std::make_unique<TCellList>(&Globals, Sheet.Columns.get(), &Sheet, std::make_unique<TCellFormulas>());
  }
};

// Each row and column number is followed by its offset inside the cell; zeros put the corners on
// cell borders.
TClientAnchor Cells(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  return TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, col1, 0, row2, 0, col2, 0);
}

TImageProperties PictureAt(const TClientAnchor& anchor) {
  TImageProperties props;
  props.Anchor = anchor;
  return props;
}

std::shared_ptr<IShapeProperties> Shape(TShapeType type, TObjectType objectType) {
  std::shared_ptr<IShapeProperties> shape = TShapeProperties_Create();
  shape->SetShapeType(type);
  shape->SetObjectType(objectType);
  return shape;
}

// Builds a new object for each call, which matters because adding can change the properties: a
// slicer's extension is moved out of them.
std::shared_ptr<TObjectProperties> Rect(const TClientAnchor& anchor, const std::u16string& name = u"") {
  auto props = std::make_shared<TObjectProperties>();
  props->Anchor = anchor;
  props->ShapeName = name;
  props->ShapeOptions = Shape(static_cast<TShapeType>(1), TObjectType::Rectangle);
  return props;
}

// Position 0 holds the patriarch's own shape, so object i is found at position i + 1. The drawing
// keeps ownership of the record.
TEscherSpContainerRecord* TopShape(TDrawing& d, std::int32_t position) {
  return d.Patriarch()->ContainedRecords[position]->AsSpContainer();
}

TEscherOPTRecord* OptOfShape(TEscherSpContainerRecord* shape) {
  return dynamic_cast<TEscherOPTRecord*>(shape->Opt);
}

TMsObj* ObjOfShape(TEscherSpContainerRecord* shape) { return dynamic_cast<TMsObj*>(shape->ObjData()); }

// Finds the needle at any offset, so it proves that a record is there but not where.
bool HasBytes(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// ---- pictures

TEST(DrawingAdd, TheFirstPictureOfANewSheetWritesTheseRecords) {
  TAddBook b;
  TClientAnchor at = Cells(1, 1, 4, 3);
  at.AnchorType = TTbnAnchorType::MoveNoSize;
  const TImageProperties props = PictureAt(at);
  b.Dwg.AddImage(nullptr, {}, TXlsImgType::Png, &props, u"", &b.Sheet, 1, nullptr, false,
                 TJpegOrientation::Normal);

  MemOle2 out;
  TSaveData saveData;
  b.Dwg.SaveToStream(out, saveData);
  std::vector<std::uint8_t> escher;
  std::vector<drawing_test::TBinRecord> objs;
  // The drawing may be split over several 0x00EC records; joining their bodies in order gives one
  // continuous stream to search. Each object record 0x005D stays separate.
  for (const drawing_test::TBinRecord& r : drawing_test::SplitBinRecords(out.GetBytes())) {
    if (r.Id == 0x00EC) escher.insert(escher.end(), r.Body.begin(), r.Body.end());
    if (r.Id == 0x005D) objs.push_back(r);
  }
  // DgContainer, then the Dg record of drawing 1: two shapes, the last id 1025.
  ASSERT_GE(escher.size(), 24u);
  // A record header is 8 bytes, low byte first: a word with version and instance, the type, the
  // length. The picture below has instance 75 and version 2, so 75 * 16 + 2 = 0x04B2, written B2
  // 04.
  EXPECT_EQ(std::vector<std::uint8_t>(escher.begin(), escher.begin() + 4),
            (std::vector<std::uint8_t>{0x0F, 0x00, 0x02, 0xF0}));
  EXPECT_EQ(std::vector<std::uint8_t>(escher.begin() + 8, escher.begin() + 24),
            (std::vector<std::uint8_t>{0x10, 0x00, 0x08, 0xF0, 8, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x04, 0, 0}));
  // The patriarch's own shape: a 16-byte zero group record (version 1), type 0, flags 0x5, id 1024.
  std::vector<std::uint8_t> patriarchShape{0x01, 0x00, 0x09, 0xF0, 16, 0, 0, 0};
  // The 8 header bytes are followed by 16 zero bytes, the length the header names.
  patriarchShape.resize(patriarchShape.size() + 16, 0);
  const std::vector<std::uint8_t> sp0{0x02, 0x00, 0x0A, 0xF0, 8, 0, 0, 0, 0x00, 0x04, 0, 0, 0x05, 0, 0, 0};
  patriarchShape.insert(patriarchShape.end(), sp0.begin(), sp0.end());
  EXPECT_TRUE(HasBytes(escher, patriarchShape));
  // The picture: instance 75, flags 0xA00, id 1025; its 18-byte client anchor and empty client data.
  EXPECT_TRUE(HasBytes(escher, {0xB2, 0x04, 0x0A, 0xF0, 8, 0, 0, 0, 0x01, 0x04, 0, 0, 0x00, 0x0A, 0, 0}));
  EXPECT_TRUE(HasBytes(escher, {0x00, 0x00, 0x10, 0xF0, 18, 0, 0, 0}));
  EXPECT_TRUE(HasBytes(escher, {0x00, 0x00, 0x11, 0xF0, 0, 0, 0, 0}));
  // The OBJ: 38 bytes, common data of type 8 and id 1.
  ASSERT_EQ(objs.size(), 1u);
  ASSERT_EQ(objs[0].Body.size(), 38u);
  EXPECT_EQ(objs[0].Body[4] | (objs[0].Body[5] << 8), 8);
  EXPECT_EQ(objs[0].Body[6] | (objs[0].Body[7] << 8), 1);

  auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(TopShape(b.Dwg, 1)->ClientAnchor);
  ASSERT_NE(anchor, nullptr);
  EXPECT_NE(anchor->Get_SavedCoords(), nullptr);
  // Empty bytes are the blank bitmap, stored as a DIB.
  TEscherOPTRecord* opt = OptOfShape(TopShape(b.Dwg, 1));
  // Png was asked for, yet the stored type is Bmp, because there were no bytes to store under the
  // requested type.
  EXPECT_EQ(opt->ImageType(), TXlsImgType::Bmp);
  EXPECT_EQ(opt->GetBlip(260)->Data[0], 7);
}

// Transverse brings a quarter turn and a vertical flip. If the caller's shape is flipped already
// the two flips cancel, so the flag ends as 0, while the rotation stays in both cases.
TEST(DrawingAdd, AJpegOrientationRotatesAndFlipsUnlessTheCallerFlipsAlready) {
  struct TCase {
    bool callerFlipV;
    std::uint32_t flipV;
  };
  for (const TCase& c : {TCase{false, 0x80}, TCase{true, 0}}) {
    TAddBook b;
    TImageProperties props = PictureAt(Cells(0, 0, 2, 2));
    props.ShapeOptions = Shape(static_cast<TShapeType>(75), TObjectType::Picture);
    props.ShapeOptions->SetFlipV(c.callerFlipV);
    b.Dwg.AddImage(nullptr, {}, TXlsImgType::Bmp, &props, u"", &b.Sheet, 1, nullptr, false,
                   TJpegOrientation::Transverse);
    TEscherSpContainerRecord* shape = TopShape(b.Dwg, 1);
    // Property 4 holds degrees in its upper 16 bits and the fraction below: 90 is 0x5A, giving
    // 0x005A0000.
    EXPECT_EQ(OptOfShape(shape)->GetUInt(4, 0), 0x005A0000u);
    EXPECT_EQ(shape->SP->Get_Flags() & 0xC0u, c.flipV) << c.callerFlipV;
  }
}

TEST(DrawingAdd, ObjectsStackInTheOrderAddedAndOnlyGroupMembersAreChildren) {
  TAddBook b;
  for (int i = 0; i < 3; ++i)
    b.Dwg.AddShape(nullptr, &b.Sheet, 1, *Rect(Cells(i, 0, i + 1, 1)), nullptr, false);
  EXPECT_EQ(b.Dwg.Get_ObjectCount(), 3);
  // Row1 was set to the loop index, so it tells which object answers at each place.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b.Dwg.GetObjectAnchor(i, u"").Row1, i);
  // The last one added is the patriarch's last child: drawn on top.
  EXPECT_EQ(TopShape(b.Dwg, 3)->SP->Get_ShapeId(), b.Dwg.ShapeId(2));
  // Bit 0x2 marks a child of a group; the patriarch's direct children go without it.
  EXPECT_EQ(TopShape(b.Dwg, 3)->SP->Get_Flags() & 0x2u, 0u);

  // A group under the patriarch holding a rectangle and a nested group with one more.
  auto outer = std::make_shared<TObjectProperties>();
  outer->Anchor = Cells(5, 0, 9, 4);
  outer->ShapeOptions = Shape(static_cast<TShapeType>(0), TObjectType::Group);
  // The copy takes the group options while outer has no children yet; dropping the anchor leaves
  // outer as the sole member of the tree placed by cells.
  auto inner = std::make_shared<TObjectProperties>(*outer);
  inner->Anchor.reset();
  auto member = [] {
    std::shared_ptr<TObjectProperties> m = Rect(Cells(0, 0, 0, 0));
    m->Anchor.reset();
    return m;
  };
  inner->Children = {member()};
  outer->Children = {member(), inner};
  b.Dwg.AddObject(nullptr, &b.Sheet, 1, *outer, nullptr, false);
  // A group counts as one object however much it holds: three rectangles and the group make 4.
  EXPECT_EQ(b.Dwg.Get_ObjectCount(), 4);
  auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(b.Dwg.Patriarch()->ContainedRecords[4]);
  ASSERT_NE(group, nullptr);
  // Three records: the group's own shape, the rectangle and the nested group.
  ASSERT_EQ(group->ContainedRecords.Count(), 3);
  // Its own shape first: a group shape, not a child.
  TEscherSpContainerRecord* own = group->ContainedRecords[0]->AsSpContainer();
  // The mask reads both bits at once: group 0x1 has to be set and child 0x2 clear.
  EXPECT_EQ(own->SP->Get_Flags() & 0x3u, 0x1u);
  EXPECT_EQ(group->ContainedRecords[1]->AsSpContainer()->SP->Get_Flags() & 0x2u, 0x2u);
  auto* nested = dynamic_cast<TEscherSpgrContainerRecord*>(group->ContainedRecords[2]);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->ContainedRecords[1]->AsSpContainer()->SP->Get_Flags() & 0x2u, 0x2u);

  // A group without children adds nothing.
  auto empty = std::make_shared<TObjectProperties>(*outer);
  empty->Children.clear();
  b.Dwg.AddObject(nullptr, &b.Sheet, 1, *empty, nullptr, false);
  // Still the patriarch's own shape, three rectangles and the first group.
  EXPECT_EQ(b.Dwg.Patriarch()->ContainedRecords.Count(), 5);
}

TEST(DrawingAdd, ArrowsDropOnlyTheDefaultHeadAdjust) {
  struct TCase {
    std::int64_t adjust;
    bool kept;
  };
  // 10800 is the default head and is left out of the table; 5400 differs and has to be written.
  for (const TCase& c : {TCase{10800, false}, TCase{5400, true}}) {
    TAddBook b;
    std::shared_ptr<TObjectProperties> props = Rect(Cells(0, 0, 2, 2));
    props->ShapeOptions->SetShapeType(static_cast<TShapeType>(13));  // right arrow
    // The list has to be attached first, as the next line writes into the one the shape returns.
    props->ShapeOptions->SetShapeOptions(TShapeOptionList_Create());
    props->ShapeOptions->ShapeOptions()->SetLong(327, c.adjust, -1);
    b.Dwg.AddShape(nullptr, &b.Sheet, 1, *props, nullptr, false);
    EXPECT_EQ(OptOfShape(TopShape(b.Dwg, 1))->ContainsProperty(327), c.kept) << c.adjust;
  }
}

TEST(DrawingAdd, ASlicerGetsItsPlaceholderTextFillLineAndExtension) {
  TAddBook b;
  std::shared_ptr<TObjectProperties> props = Rect(Cells(0, 0, 4, 2));
  props->Extension = std::make_unique<TXlsxObjectExtension>();
  props->Extension->ExtensionType = TExtensionType::Slicer;
  props->Extension->Xml = u"<sle:slicer name=\"S\"/>";
  // AddShape also writes to props: it fills in text, fill and border, and the extension moves to
  // the object record, which is why it is null here at the end. Properties used once for a slicer
  // cannot simply be added again.
  b.Dwg.AddShape(nullptr, &b.Sheet, 1, *props, nullptr, true);
  EXPECT_EQ(props->RichText.ToString().substr(0, 34), u"This shape represents a slicer. Sl");
  auto* fill = dynamic_cast<ISolidFill*>(props->ShapeFill.get());
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->Color(), TDrawingColor::FromRgb(255, 255, 255));
  EXPECT_NE(props->ShapeBorder, nullptr);
  TMsObj* obj = ObjOfShape(TopShape(b.Dwg, 1));
  ASSERT_NE(obj->ObjectExtension, nullptr);
  EXPECT_EQ(obj->ObjectExtension->ExtensionType, TExtensionType::Slicer);
  EXPECT_EQ(props->Extension, nullptr);
}

TEST(DrawingAdd, FindPathAnswersOnlyANameNoOtherShapeShares) {
  TAddBook b;
  for (const char16_t* name : {u"Twin", u"Twin", u"Solo"})
    b.Dwg.AddShape(nullptr, &b.Sheet, 1, *Rect(Cells(0, 0, 1, 1), name), nullptr, false);
  // Two shapes share the name, so no path could pick one of them.
  EXPECT_EQ(b.Dwg.FindPath(u"Twin"), u"");
  EXPECT_EQ(b.Dwg.FindPath(u"Solo"), u"@Solo");

  // The name and id indexes follow a rename, an addition and a deletion.
  b.Dwg.SetObjectName(1, u"", u"Other");
  EXPECT_EQ(b.Dwg.FindPath(u"twin"), u"@twin");
  EXPECT_EQ(b.Dwg.FindPath(u"Other"), u"@Other");
  b.Dwg.AddShape(nullptr, &b.Sheet, 1, *Rect(Cells(0, 0, 1, 1), u"Late"), nullptr, false);
  TEscherOptByNameCache& index = *b.Dwg.Cache().OptByName;
  for (std::int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(index.FindObjByShapeId(b.Dwg.ShapeId(i)), OptOfShape(TopShape(b.Dwg, i + 1))) << i;
  EXPECT_EQ(b.Dwg.FindPath(u"Late"), u"@Late");
  // Read before the deletion, since index 0 names another object afterwards.
  const std::int64_t gone = b.Dwg.ShapeId(0);
  b.Dwg.DeleteObject(0);
  EXPECT_EQ(index.FindObjByShapeId(gone), nullptr);
  EXPECT_EQ(index.FindObjByShapeId(b.Dwg.ShapeId(0)), OptOfShape(TopShape(b.Dwg, 1)));
}

TEST(DrawingAdd, AMacroThatDoesNotParseAddsNothing) {
  TAddBook b;
  b.Dwg.AddShape(nullptr, &b.Sheet, 1, *Rect(Cells(0, 0, 1, 1)), nullptr, false);
  const std::int32_t children = b.Dwg.Patriarch()->ContainedRecords.Count();
  std::shared_ptr<TObjectProperties> props = Rect(Cells(2, 0, 3, 1));
  props->Macro = u"(((";
  // The exception must come before anything is inserted; a half-added shape would show in the
  // child count or in the object and picture counts below.
  EXPECT_THROW(b.Dwg.AddShape(nullptr, &b.Sheet, 1, *props, nullptr, false), ETabulonException);
  TImageProperties picture = PictureAt(Cells(2, 0, 3, 1));
  picture.Macro = u"(((";
  EXPECT_THROW(b.Dwg.AddImage(nullptr, {}, TXlsImgType::Bmp, &picture, u"", &b.Sheet, 1, nullptr, false,
                              TJpegOrientation::Normal),
               ETabulonException);
  EXPECT_EQ(b.Dwg.Patriarch()->ContainedRecords.Count(), children);
  EXPECT_EQ(b.Dwg.Get_ObjectCount(), 1);
  EXPECT_EQ(b.Dwg.Get_DrawingCount(), 0);
}

// The chart model is faked: it hands over a kept chart substream.
class TFakeChartBuilder : public IObjectChartBuilder {
 public:
  // Shows that one added frame asks the builder once.
  int Calls = 0;
  std::unique_ptr<IObjChartSheet> BuildChart(TWorkbookGlobals*, TObjectProperties&) override {
    ++Calls;
    return std::make_unique<TKeptChartSubstream>();
  }
};

TEST(DrawingAdd, AChartFrameNeedsTheChartBuilder) {
  const morvane::testing::TObjectChartBuilderScope noBuilder(nullptr);
  TAddBook b;
  std::shared_ptr<TObjectProperties> props = Rect(Cells(0, 0, 8, 5));
  props->Extension = std::make_unique<TXlsxObjectExtension>();
  props->Extension->ExtensionType = TExtensionType::Chart;
  // The failed call must leave props usable: the same object is added again below and still has to
  // be recognised as a chart.
  EXPECT_THROW(b.Dwg.AddObject(nullptr, &b.Sheet, 1, *props, nullptr, false), ETabulonException);
  EXPECT_EQ(b.Dwg.Get_ObjectCount(), 0);
  auto builder = std::make_unique<TFakeChartBuilder>();
  // Taken before the move, as the scope then owns the builder; the pointer is read inside that
  // scope.
  TFakeChartBuilder* fake = builder.get();
  {
    const morvane::testing::TObjectChartBuilderScope fakeBuilder(std::move(builder));
    b.Dwg.AddObject(nullptr, &b.Sheet, 1, *props, nullptr, false);
    EXPECT_EQ(fake->Calls, 1);
  }
  EXPECT_EQ(b.Dwg.Get_ObjectCount(), 1);
  EXPECT_EQ(ObjOfShape(TopShape(b.Dwg, 1))->Get_ObjType(), 5);
}

std::vector<std::uint8_t> PngBytes(std::uint8_t fill) {
  // A PNG signature is enough for the type to be recognised; the other 56 bytes are filler.
  // Different fill values make different pictures.
  std::vector<std::uint8_t> b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  b.resize(64, fill);
  return b;
}

// Ownership of the mode passes to the fill. Stretched and tiled fills end as different values of
// property 384, 3 and 2 in the test below.
TShapeFillPtr PictureFill(const std::vector<std::uint8_t>& png, bool stretched) {
  std::unique_ptr<TBlipFillMode> mode;
  if (stretched)
    mode = std::make_unique<TBlipFillStretch>(TDrawingRelativeRect());
  else
    mode = std::make_unique<TBlipFillTile>(TDrawingRectAlign(), TFlipMode::None, TDrawingCoordinate(),
                                           TDrawingCoordinate(), 1, 1);
  return TShapeFill_Create(
      true, TBlipFill_Create(0, true, TBlip_Create(TBlipCompression::None, png, u"a.png", u"image/png"),
                             TDrawingRelativeRectNullable(), std::move(mode)));
}

TEST(DrawingAdd, APictureFillIsStoredAndJoinsTheImageListOnce) {
  TAddBook b;
  b.Dwg.AddShape(nullptr, &b.Sheet, 1, *Rect(Cells(0, 0, 2, 2)), nullptr, false);
  TEscherOPTRecord* opt = OptOfShape(TopShape(b.Dwg, 1));
  // The list holds option tables, not pictures, so a table with two pictures still counts as one
  // entry.
  TEscherOPTCache& images = *b.Dwg.Cache().Blip;
  ASSERT_EQ(images.Get_Count(), 0);

  const TShapeFillPtr fill = PictureFill(PngBytes(1), true);
  opt->SetFillColor(nullptr, fill, TSystemColor::Window, true);
  EXPECT_EQ(opt->GetInt(384, 0), 3);
  TEscherBSERecord* first = opt->GetBlip(390);
  EXPECT_EQ(first->ImageType(), TXlsImgType::Png);
  EXPECT_EQ(first->Get_References(), 1);
  EXPECT_EQ(opt->GetRawShapeFill(), fill);
  ASSERT_EQ(images.Get_Count(), 1);
  EXPECT_EQ(images.Get_Item(0), opt);

  // Another picture, tiled: the first gives back its reference; the table stays in the list once.
  opt->SetFillColor(nullptr, PictureFill(PngBytes(2), false), TSystemColor::Window, true);
  EXPECT_EQ(opt->GetInt(384, 0), 2);
  // first is compared as an address and not read: its only reference has been given back.
  EXPECT_NE(opt->GetBlip(390), first);
  EXPECT_EQ(opt->BlipProperties(), std::vector<std::int32_t>{390});
  // A second picture property does not add the table again.
  opt->AddBlip(260, PngBytes(3));
  EXPECT_EQ(images.Get_Count(), 1);

  // A picture added later comes after it.
  const TImageProperties props = PictureAt(Cells(4, 0, 6, 2));
  b.Dwg.AddImage(nullptr, PngBytes(4), TXlsImgType::Png, &props, u"", &b.Sheet, 1, nullptr, false,
                 TJpegOrientation::Normal);
  ASSERT_EQ(images.Get_Count(), 2);
  // Positions count from 1 in list order. The first table holds two pictures but takes one
  // position, so the later picture is 2.
  images.FixOPTPositions();
  EXPECT_EQ(opt->ImagePos(), 1);
  EXPECT_EQ(images.Get_Item(1)->ImagePos(), 2);

  // Its entries are in the workbook's store: the drawing saves.
  MemOle2 out;
  TSaveData saveData;
  EXPECT_NO_THROW(b.Dwg.SaveToStream(out, saveData));
}

// A deleted picture leaves a gap in the image positions until a later addition renumbers them.
TEST(DrawingAdd, ImagePositionsKeepTheirGapAfterADeletionUntilThePictureAfter) {
  TAddBook b;
  // The fill byte gives each picture its own bytes, and the row keeps them apart on the sheet.
  const auto addPicture = [&](std::int32_t row, std::uint8_t fill) {
    const TImageProperties props = PictureAt(Cells(row, 0, row + 1, 1));
    b.Dwg.AddImage(nullptr, PngBytes(fill), TXlsImgType::Png, &props, u"", &b.Sheet, 1, nullptr, false,
                   TJpegOrientation::Normal);
  };
  for (std::uint8_t k = 0; k < 3; ++k) addPicture(k * 2, k);
  // A copy of the pointers, because the list itself changes with the deletion and the addition.
  const std::vector<TEscherOPTRecord*> three(b.Dwg.Cache().Blip->Items().begin(),
                                             b.Dwg.Cache().Blip->Items().end());
  ASSERT_EQ(three.size(), 3u);
  // The option view renumbers before it reports.
  const auto positions = [](const std::vector<TEscherOPTRecord*>& tables) {
    std::vector<std::int64_t> result;
    for (TEscherOPTRecord* t : tables) {
      t->ShapeOptions();
      result.push_back(t->ImagePos());
    }
    return result;
  };
  EXPECT_EQ(positions(three), (std::vector<std::int64_t>{1, 2, 3}));

  b.Dwg.DeleteImage(1);
  ASSERT_EQ(b.Dwg.ImageCount(), 2);
  EXPECT_EQ(b.Dwg.GetBlip(1), three[2]);
  // three[1] is gone and left out. The last picture keeps 3 although it is now second in the list.
  EXPECT_EQ(positions({three[0], three[2]}), (std::vector<std::int64_t>{1, 3}));

  addPicture(8, 3);
  const std::vector<TEscherOPTRecord*> now(b.Dwg.Cache().Blip->Items().begin(),
                                           b.Dwg.Cache().Blip->Items().end());
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[1], three[2]);
  // The addition closes the gap: three[2] goes from 3 to 2 and the new picture takes 3.
  EXPECT_EQ(positions(now), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(DrawingAdd, APictureOptionOfAShapeIsStored) {
  TAddBook b;
  std::shared_ptr<TObjectProperties> props = Rect(Cells(0, 0, 2, 2));
  props->ShapeOptions->SetShapeOptions(TShapeOptionList_Create());
  // Raw bytes set as an option have to end as a stored picture record, with its type found from
  // the signature, and the table joins the image list.
  props->ShapeOptions->ShapeOptions()->SetImage(390, PngBytes(5));
  props->ShapeOptions->ShapeOptions()->SetLong(384, 2, -1);
  b.Dwg.AddShape(nullptr, &b.Sheet, 1, *props, nullptr, false);
  TEscherOPTRecord* opt = OptOfShape(TopShape(b.Dwg, 1));
  EXPECT_EQ(opt->GetBlip(390)->ImageType(), TXlsImgType::Png);
  EXPECT_EQ(opt->GetInt(384, 0), 2);
  EXPECT_EQ(b.Dwg.Cache().Blip->Get_Count(), 1);
}

TEST(DrawingAdd, CropFractionsBecomeRounded1616Values) {
  EXPECT_EQ(TDrawing::GetCropArea(TDrawingRelativeRectNullable()).CropFromTop, 0);
  TDrawingRelativeRectNullable rect(TDrawingRelativeRect::Create(0.5, 0.25, 0.125, 1.0 / 131072));
  // Fractions are multiplied by 65536: 0.5 gives 32768, 0.25 gives 16384, 0.125 gives 8192, and 1
  // / 131072 gives exactly 0.5, the tie.
  const TCropArea area = TDrawing::GetCropArea(rect);
  EXPECT_EQ(area.CropFromLeft, 32768);
  EXPECT_EQ(area.CropFromTop, 16384);
  EXPECT_EQ(area.CropFromRight, 8192);
  EXPECT_EQ(area.CropFromBottom, 0);  // half goes to the even neighbour
  // 40000 * 65536 is 2,621,440,000, above the 2,147,483,647 a signed 32-bit value can hold, so the
  // conversion throws instead of wrapping.
  EXPECT_THROW(
      TDrawing::GetCropArea(TDrawingRelativeRectNullable(TDrawingRelativeRect::Create(0, 0, 0, 40000.0))),
      rtl::ERangeError);
  // Bytes decide; the content type only when the bytes say nothing.
  const std::vector<std::uint8_t> unknown{1, 2, 3, 4};
  EXPECT_EQ(TDrawing::GetImageType(unknown, u"image/png"), TXlsImgType::Png);
  EXPECT_EQ(TDrawing::GetImageType(unknown, u"text/plain"), TXlsImgType::Unknown);
}

// ---- comment boxes and filter buttons

TEST(DrawingAdd, FilterButtonsCoverEachHeaderCell) {
  struct TCase {
    // First and last column of each header cell; {3, 4} is a cell merged over two columns. The
    // anchor ends one column past the last, so it becomes columns 3 to 5 in rows 0 to 1.
    std::vector<std::array<std::int32_t, 2>> cells;
    std::vector<std::array<std::int32_t, 4>> anchors;  // row1, col1, row2, col2
  };
  const TCase cases[] = {
      {{{2, 2}, {3, 3}, {4, 4}}, {{0, 2, 1, 3}, {0, 3, 1, 4}, {0, 4, 1, 5}}},
      {{{2, 2}, {3, 4}}, {{0, 2, 1, 3}, {0, 3, 1, 5}}},
  };
  for (const TCase& c : cases) {
    TAddBook b;
    b.Dwg.AddAutoFilter(0, c.cells, &b.Sheet);
    ASSERT_EQ(b.Dwg.Get_ObjectCount(), static_cast<std::int32_t>(c.anchors.size()));
    for (std::size_t i = 0; i < c.anchors.size(); ++i) {
      const TClientAnchor a = b.Dwg.GetObjectAnchor(static_cast<std::int32_t>(i), u"");
      EXPECT_EQ((std::array<std::int32_t, 4>{a.Row1, a.Col1, a.Row2, a.Col2}), c.anchors[i]);
      // The empty braces are four zeros: the buttons' corners lie on cell borders.
      EXPECT_EQ((std::array<std::int32_t, 4>{a.Get_Dx1(), a.Get_Dy1(), a.Get_Dx2(), a.Get_Dy2()}),
                (std::array<std::int32_t, 4>{}));
      TEscherSpContainerRecord* shape = TopShape(b.Dwg, static_cast<std::int32_t>(i) + 1);
      EXPECT_EQ(dynamic_cast<TEscherImageAnchorRecord*>(shape->ClientAnchor)->Flags, 1);
      EXPECT_EQ(shape->SP->Get_ShapeType(), 201);
      EXPECT_EQ(ObjOfShape(shape)->Get_ObjType(), 20);
    }
  }
}

class TNoFilterNames : public IFilterDatabaseNames {
 public:
  // False says that no filter range is recorded, and the output arguments are left alone.
  bool GetFilterDatabase(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&,
                         std::int32_t&) const override {
    return false;
  }
  void SetFilterDatabase(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
};

TEST(DrawingAdd, TheSheetsAutofilterPlacesAndRemovesTheButtons) {
  TAddBook b;
  TNoFilterNames names;
  b.Sheet.SetAutoFilter(&names, &b.Dwg, 1, 0, 0, 2);
  ASSERT_EQ(b.Dwg.Get_ObjectCount(), 3);
  // Columns 0 to 2 give three buttons, and the last one ends at 2 + 1 = 3.
  EXPECT_EQ(b.Dwg.GetObjectAnchor(2, u"").Col2, 3);
  b.Sheet.RemoveAutoFilter(&b.Dwg);
  EXPECT_EQ(b.Dwg.Get_ObjectCount(), 0);
}

TEST(DrawingAdd, ACommentBoxIsAnEmptyTextBoxThatKeepsItsCellAnchor) {
  TAddBook b;
  TCommentProperties props;
  // Non-zero offsets in each corner make a recalculated anchor show up as a difference.
  props.Anchor = TClientAnchor::Create(TTbnAnchorType::NoMoveNoSize, 1, 15, 3, 20, 5, 10, 5, 30);
  b.Dwg.AddNewComment(nullptr, &props, &b.Sheet, true);
  TEscherSpContainerRecord* shape = TopShape(b.Dwg, 1);
  EXPECT_EQ(shape->SP->Get_ShapeType(), 202);
  TMsObj* obj = ObjOfShape(shape);
  EXPECT_EQ(obj->Get_ObjType(), 25);
  EXPECT_EQ(obj->Obj()->TotalSizeNoHeaders(), 52);
  TTXO* txo = nullptr;
  // The text box is found by class, so the test does not depend on its place among the records.
  for (std::int32_t i = 0; i < shape->ContainedRecords.Count(); ++i)
    if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape->ContainedRecords[i]))
      txo = dynamic_cast<TTXO*>(box->ClientData());
  ASSERT_NE(txo, nullptr);
  EXPECT_EQ(txo->Options, TTXO::kDefaultOptions);
  EXPECT_TRUE(txo->GetText(nullptr).IsEmpty());
  auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(shape->ClientAnchor);
  // Nothing is saved here, unlike the MoveNoSize picture of the first test, whose anchor keeps its
  // coordinates.
  EXPECT_EQ(anchor->Get_SavedCoords(), nullptr);
  // Column 3 is where the box starts, so widening it changes the sizes a recalculation would use.
  // Saving and then restoring must still return the anchor as given.
  b.Sheet.SetColWidth(3, 5000);
  b.Dwg.SaveObjectCoords(&b.Sheet);
  b.Dwg.RestoreObjectCoords(&b.Sheet);
  EXPECT_EQ(b.Dwg.GetObjectAnchor(0, u""), props.Anchor.value());
}

}  // namespace drawing_add_test
