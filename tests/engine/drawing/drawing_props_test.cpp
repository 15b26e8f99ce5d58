// The sheet drawing's descriptions of objects, pictures and header pictures, the charts of chart
// objects, legacy objects, and the text forms that keep a DrawingML text beside the text box.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "engine/api/hlink_factory.h"
#include "engine/core/object_records.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/shapes/drawing_hyperlink.h"
#include "engine/shapes/object_extension.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_presets.h"
#include "engine/xlsx/xlsx_shape_definition_reader.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/drawing/drawing_fakes.h"
#include "tests/engine/drawing/escher_dwg_fixtures.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

// The tests build a sheet drawing in memory, change its records or text, and read the result back
// as descriptions, image properties, charts and texts. The helpers take a TPropsBook, add objects
// to its drawing and hand back raw pointers to records the drawing owns, so a test can alter a
// record directly and then ask the drawing what it sees. Objects are addressed by an index from 0
// in order of creation, or by a path that counts from 1. The text tests follow two copies of a
// text, the one in the text box and the DrawingML one in the property table, and check which of
// them wins or gets rebuilt.
struct TPropsBook {
  // Declared first so that it is built before the sheet and the drawing, which both take pointers
  // into it, and destroyed after them.
  TWorkbookGlobals Globals{nullptr};
  TWorkSheet Sheet{&Globals, TGuid()};
  TDrawing Dwg{Globals.DrawingGroup.get(), 0x00EC, 0};
  // The helpers raise it before use, so the first fake object gets id 1. Objects built by a test
  // with its own client data don't advance it.
  std::int32_t NextObjId = 0;

  TPropsBook() {
    // The cell list needs the sheet and its columns, so it can be made only once both members
    // exist, in the constructor's body.
    Sheet.Cells =
        std::make_unique<TCellList>(&Globals, Sheet.Columns.get(), &Sheet, std::make_unique<TCellFormulas>());
  }

  TEscherDwgGroupCache* Group() { return &Globals.DrawingGroup->GroupCache(); }
};

// The four zeros are the offsets inside the cells, so both corners lie exactly on cell borders and
// anchors can be compared for equality.
TClientAnchor PropsAnchor(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  return TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, col1, 0, row2, 0, col2, 0);
}

// A top-level rectangle with client data (a fake of the object type unless given); answers its table.
TEscherOPTRecord* PropsRect(TPropsBook& b, const TClientAnchor& anchor, std::int32_t objType = 2,
                            std::unique_ptr<TBaseClientData> data = nullptr, std::int32_t shapeType = 1) {
  std::unique_ptr<TEscherSpContainerRecord> c = b.Dwg.CreateSPContainer(nullptr);
  auto opt = TEscherOPTRecord::CreateFromDataShape(b.Group(), &b.Dwg.Cache(), c.get());
  // Taken before the table is moved into the drawing; the pointer is good for as long as the
  // drawing keeps the object.
  TEscherOPTRecord* result = opt.get();
  // objType counts only here. A caller that passes its own client data brings the object type with
  // it, and the argument is ignored.
  if (data == nullptr) data = std::make_unique<TFakeObj>(++b.NextObjId, objType);
  b.Dwg.AddNewObject(std::move(c), shapeType, anchor, nullptr, std::move(opt), std::move(data));
  return result;
}

// Adds a top-level picture over the drawing's blank image, with shape type 75 and, unless data is
// given, a fake of object type 8. Like PropsRect it answers the property table, which the drawing
// owns.
TEscherOPTRecord* PropsPicture(TPropsBook& b, const TClientAnchor& anchor, const std::u16string& name,
                               std::unique_ptr<TBaseClientData> data = nullptr) {
  std::unique_ptr<TEscherSpContainerRecord> c = b.Dwg.CreateSPContainer(nullptr);
  auto opt = TEscherOPTRecord::CreateFromDataImg(b.Dwg.BlankPicture(), TXlsImgType::Bmp, TImageProperties(),
                                                 name, b.Group(), &b.Dwg.Cache(), c.get());
  TEscherOPTRecord* result = opt.get();
  if (data == nullptr) data = std::make_unique<TFakeObj>(++b.NextObjId, 8);
  b.Dwg.AddNewObject(std::move(c), 75, anchor, nullptr, std::move(opt), std::move(data));
  return result;
}

// A top-level group over 0..100 of its own coordinates with two rectangles, the left and the right half.
TEscherSpgrContainerRecord* PropsGroupOfTwo(TPropsBook& b, const TClientAnchor& anchor,
                                            std::int32_t secondType = 2) {
  // The group needs the patriarch as its parent from the start, and a drawing without objects has
  // none yet. When another object came first, the existing one must be kept.
  if (b.Dwg.Patriarch() == nullptr) b.Dwg.CreateBasicDrawingInfo();
  TEscherContainerRecord* patriarch = b.Dwg.Patriarch();
  std::unique_ptr<TEscherSpgrContainerRecord> group = b.Dwg.CreateSPGrContainer(patriarch);
  TEscherSpgrContainerRecord* g = group.get();
  std::unique_ptr<TEscherSpContainerRecord> own = b.Dwg.CreateSPContainer(g);
  // Sets the group's own coordinate space, 0 to 100 both ways. The places of the members below are
  // measured in it.
  own->ContainedRecords.Add(
      std::make_unique<TEscherSpgrRecord>(b.Group(), &b.Dwg.Cache(), own.get(), 0, 0, 100, 100));
  auto ownOpt = TEscherOPTRecord::CreateFromDataGroup(b.Group(), &b.Dwg.Cache(), own.get());
  ownOpt->Set_ShapeName(u"Pair");
  // The group's own shape carries the cell anchor for the whole group and object type 0. The
  // members get no cell anchor, only a place within the group.
  b.Dwg.AddNewObject(nullptr, g, std::move(own), 0, anchor, std::nullopt, nullptr, std::move(ownOpt),
                     std::make_unique<TFakeObj>(++b.NextObjId, 0), TDrawingChildPlace{}, true);
  // Ownership passes to the patriarch here; g still points to the same group, so the members can
  // be added through it.
  patriarch->ContainedRecords.Add(std::move(group));
  for (int half = 0; half < 2; ++half) {
    std::unique_ptr<TEscherSpContainerRecord> member = b.Dwg.CreateSPContainer(g);
    auto opt = TEscherOPTRecord::CreateFromDataShape(b.Group(), &b.Dwg.Cache(), member.get());
    opt->Set_ShapeName(half == 0 ? u"Left" : u"Right");
    // The first half lies at x = 0 and the second at x = 50, each 50 wide and 100 high. secondType
    // changes only the right member, which lets a test hide a special object inside a group.
    b.Dwg.AddNewObject(g, g, std::move(member), 1, std::nullopt, std::nullopt, nullptr, std::move(opt),
                       std::make_unique<TFakeObj>(++b.NextObjId, half == 0 ? 2 : secondType),
                       TDrawingChildPlace{half * 50.0, 0, 50, 100}, false);
  }
  return g;
}

// Position 0 is not one of the objects the tests add: object index 0 is found at position 1. The
// cast is unchecked, so the position must hold a container.
TEscherContainerRecord* TopLevel(TPropsBook& b, std::int32_t position) {
  return static_cast<TEscherContainerRecord*>(b.Dwg.Patriarch()->ContainedRecords[position]);
}

// A font that differs from the default by name, so a test can tell from the name alone whether the
// formatting survived.
TTbnFont BoldArial() {
  TTbnFont font;
  font.Name = u"Arial";
  font.Size20 = 240;
  font.Style = TTbnFontStyles::Bold;
  return font;
}

// Makes a text with a single run. With firstChar 0 the run covers the whole text; with 1 the first
// character stays outside it, which GetFinalText treats differently.
TRichString TextWithRun(const std::u16string& text, std::int32_t firstChar, const TTbnFont& font) {
  const TRTFRun run = TRTFRun::Create(firstChar, font);
  return TRichString(text, std::span<const TRTFRun>(&run, 1));
}

}  // namespace

// ---- descriptions of objects

TEST(SheetDrawingProps, AGroupIsDescribedWithItsOwnShapeFirstAndItsMembersPlacedInIt) {
  TPropsBook b;
  // A drawing without objects raises code 20 for index 0 instead of answering null.
  EXPECT_EQ(XlsCode([&] { b.Dwg.GetObjectProperties(nullptr, nullptr, false, u"", 0); }), 20);
  PropsRect(b, PropsAnchor(1, 1, 2, 2));
  PropsGroupOfTwo(b, PropsAnchor(4, 0, 8, 4));
  // Index 1 is the second object, because the rectangle was added first. The same object has the
  // path \2, as paths count from 1.
  const TShapePropertiesPtr group = b.Dwg.GetObjectProperties(nullptr, nullptr, false, u"", 1);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->ObjectPathAbsolute(), u"\\2");
  // The outer description has no anchor of its own. The group's cell anchor is found on its first
  // child and through NestedAnchor.
  EXPECT_FALSE(group->Anchor().HasValue());
  // Two members and the group's own shape make three. Children count from 1: the own shape, Left,
  // Right.
  ASSERT_EQ(group->ChildrenCount(), 3);
  const TShapePropertiesPtr own = group->Children(1);
  EXPECT_EQ(own->ShapeName(), u"Pair");
  EXPECT_EQ(own->ObjectType(), TObjectType::Group);
  EXPECT_EQ(own->Anchor(), PropsAnchor(4, 0, 8, 4));
  EXPECT_EQ(group->NestedAnchor(), PropsAnchor(4, 0, 8, 4));
  const TShapePropertiesPtr right = group->Children(3);
  EXPECT_EQ(right->ShapeName(), u"Right");
  // The own shape takes no number in a path, so Right is Children(3) but ends in \2.
  EXPECT_EQ(right->ObjectPathAbsolute(), u"\\2\\2");
  EXPECT_EQ(right->ShapeType(), static_cast<TShapeType>(1));
  EXPECT_EQ(right->ObjectType(), TObjectType::Rectangle);
  // The member's place comes from the group's rectangle: the right half.
  ASSERT_TRUE(right->Anchor().ChildAnchor.HasValue());
  // Places are given as fractions of the group's rectangle: Right starts at 50 of 100, which is
  // 0.5, and ends at (50 + 50) of 100, which is 1.0.
  EXPECT_DOUBLE_EQ(right->Anchor().ChildAnchor.X1, 0.5);
  EXPECT_DOUBLE_EQ(right->Anchor().ChildAnchor.X2, 1.0);
  // A path designates the member alone; a path to nothing raises.
  const TShapePropertiesPtr left = b.Dwg.GetObjectProperties(nullptr, nullptr, false, u"\\2\\1", 0);
  // The call passes index 0, which is the lone rectangle, yet gets Left: a path that is given
  // decides over the index.
  EXPECT_EQ(left->ShapeName(), u"Left");
  EXPECT_EQ(left->ChildrenCount(), 0);
  // The group has two members, so a fifth can't be resolved and the call raises code 56.
  EXPECT_EQ(XlsCode([&] { b.Dwg.GetObjectProperties(nullptr, nullptr, false, u"\\2\\5", 0); }), 56);
}

TEST(SheetDrawingProps, AShapeIdFindsTheTopLevelObjectThatHoldsIt) {
  TPropsBook b;
  PropsRect(b, PropsAnchor(1, 1, 2, 2));
  TEscherSpgrContainerRecord* g = PropsGroupOfTwo(b, PropsAnchor(4, 0, 8, 4));
  // The group holds its own shape at 0, then Left and Right, so 2 is the right member. Its id
  // belongs to a nested shape, not to a top-level one.
  auto* member = dynamic_cast<TEscherSpContainerRecord*>(g->ContainedRecords[2]);
  ASSERT_NE(member, nullptr);
  // The search goes down into the group but answers the description of the whole top-level object,
  // path \2 with three children, not that of the member.
  const TShapePropertiesPtr found =
      b.Dwg.GetObjectPropertiesByShapeId(nullptr, member->SP->Get_ShapeId(), false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ObjectPathAbsolute(), u"\\2");
  EXPECT_EQ(found->ChildrenCount(), 3);
  // An unknown shape id gives null, unlike an index or path to nothing, which raises.
  EXPECT_EQ(b.Dwg.GetObjectPropertiesByShapeId(nullptr, 99999, false), nullptr);
}

TEST(SheetDrawingProps, FlipsVisibilityAndTheInternalFlagComeFromTheRecords) {
  struct TCase {
    std::int32_t ObjType;
    bool Hidden;
    bool Internal;
  };
  // Type 2 is a plain visible rectangle. Type 25 is described as internal, and its hidden state is
  // set separately through the property table.
  for (const TCase& c : {TCase{2, false, false}, TCase{25, true, true}}) {
    SCOPED_TRACE(c.ObjType);
    TPropsBook b;
    TEscherOPTRecord* opt = PropsRect(b, PropsAnchor(1, 1, 2, 2), c.ObjType);
    if (c.Hidden) opt->Set_Visible(false);
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(TopLevel(b, 1));
    // The bit is joined to the flags already there, so the shape's other flags stay. 0x80 is the
    // vertical flip alone, hence FlipV is true and FlipH false.
    shape->SP->Set_Flags(shape->SP->Get_Flags() | 0x80);
    const TShapePropertiesPtr props = b.Dwg.GetObjectProperties(nullptr, nullptr, false, u"", 0);
    EXPECT_FALSE(props->FlipH());
    EXPECT_TRUE(props->FlipV());
    EXPECT_EQ(props->Visible(), !c.Hidden);
    EXPECT_EQ(props->IsInternal(), c.Internal);
    EXPECT_EQ(props->ObjectType(), static_cast<TObjectType>(c.ObjType));
  }
}

TEST(SheetDrawingProps, ObjectRecordsHideExtensionObjectsAndTellPrinting) {
  struct TCase {
    const char* Name;
    bool Extension;
    bool Printable;
    bool Visible;
    bool Print;
  };
  // The last row has the print flag on and still expects neither visible nor printing: the
  // extension overrides what the object record says. The middle row shows that switching printing
  // off leaves the object visible.
  const TCase cases[] = {{"plain", false, true, true, true},
                         {"not printed", false, false, true, false},
                         {"slicer frame", true, true, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPropsBook b;
    TImageProperties flags;
    flags.Print = c.Printable;
    std::int32_t counter = 0;
    std::unique_ptr<TMsObj> obj = TMsObj::CreateEmptyShape(counter, &flags, false);
    if (c.Extension) {
      obj->ObjectExtension = std::make_unique<TXlsxObjectExtension>();
      obj->ObjectExtension->Xml = u"<sle:slicer name=\"Slicer_1\"/>";
      obj->ObjectExtension->ExtensionType = TExtensionType::Slicer;
    }
    // The object record brings its own type, so the 30 has no effect here.
    PropsRect(b, PropsAnchor(1, 1, 2, 2), 30, std::move(obj));
    const TShapePropertiesPtr props = b.Dwg.GetObjectProperties(nullptr, nullptr, false, u"", 0);
    EXPECT_EQ(props->Visible(), c.Visible);
    EXPECT_EQ(props->Print(), c.Print);
    EXPECT_FALSE(props->IsInternal());
  }
}

TEST(SheetDrawingProps, TheTextBoxGivesTheTextUnlessTheTableKeepsADrawingText) {
  TPropsBook b;
  PropsRect(b, PropsAnchor(1, 1, 2, 2));
  // Code 2 is centred, checked below as the paragraph's alignment. The remaining arguments are not
  // zero, so that a value lost on the way would show.
  const TObjectTextProperties centred(true, 2, 1, 1);
  b.Dwg.SetObjectText(TopLevel(b, 1), TRichString(u"Box text"), &centred, nullptr);
  TShapePropertiesPtr props = b.Dwg.GetObjectProperties(nullptr, nullptr, false, u"", 0);
  EXPECT_EQ(props->Text().Get_Value(), u"Box text");
  EXPECT_EQ(props->Text().Paragraph(0).ParagraphProperties().Alignment, TDrawingAlignment::Center);
  auto* box = TopLevel(b, 1)->FindRec<TEscherClientTextBoxRecord>();
  EXPECT_EQ(props->TextRotation(), box->ClientData()->GetTxoRotation());
  // The line above would also hold if both rotations were 0; this one makes sure a real value was
  // carried over.
  EXPECT_NE(props->TextRotation(), 0);
  EXPECT_NE(props->TextFlags() & 0x0200, 0);  // locked text
  // Only the property table changes; the box still says "Box text". The two sources now disagree,
  // so the next description shows that the table's text wins.
  b.Dwg.GetOPT(0)->SetTextExt(TDrawingRichString(u"Kept text"));
  props = b.Dwg.GetObjectProperties(nullptr, nullptr, false, u"", 0);
  EXPECT_EQ(props->Text().Get_Value(), u"Kept text");
}

TEST(SheetDrawingProps, ShapeOptionsComeOnlyWhenAskedAndTheLinkTakesTheShapesTooltip) {
  // Must be in place before the link is set, since reading and writing links depends on the
  // factory; it lasts until the test ends.
  const morvane::testing::THLinkFactoryScope links(std::make_unique<THLinkFactoryImpl>());
  TPropsBook b;
  PropsRect(b, PropsAnchor(1, 1, 2, 2));
  TDrawingHyperlink link;
  link.Uri = u"https://example.com/";
  link.Tooltip = u"Go there";
  b.Dwg.SetObjectProperty(0, u"", 0x0382, link);
  const TShapePropertiesPtr bare = b.Dwg.GetObjectProperties(nullptr, nullptr, false, u"", 0);
  // Both forms of absence are accepted: no options object, or one without the link's property
  // 0x0382.
  EXPECT_TRUE(bare->ShapeOptions() == nullptr || bare->ShapeOptions()->Item(0x0382).IsNull());
  const TShapePropertiesPtr props = b.Dwg.GetObjectProperties(nullptr, nullptr, true, u"", 0);
  ASSERT_NE(props->ShapeOptions(), nullptr);
  // The address and the tooltip must both come back through the options, although the link was set
  // as one value.
  const TDrawingHyperlink read = props->ShapeOptions()->AsHyperLink(0x0382, TDrawingHyperlink::Null());
  EXPECT_EQ(read.Uri, link.Uri);
  EXPECT_EQ(read.Tooltip, u"Go there");
}

TEST(SheetDrawingProps, FinalGeometryIsThePresetsWholeDefinitionWithTheAdjustValues) {
  // No geometry, and a geometry without a name, both give null rather than an empty definition.
  EXPECT_EQ(TDrawing::GetFinalShapeGeom(nullptr), nullptr);
  EXPECT_EQ(TDrawing::GetFinalShapeGeom(TShapeGeom_Create(u"")), nullptr);
  const TShapeGeomPtr preset = TShapePresets::ShapeList().at(u"roundRect");
  ASSERT_GT(preset->AvList().Get_Count(), 0);
  // Holds only the name and one adjust value, without guides or paths. All the rest of the result
  // has to come from the preset.
  const TShapeGeomPtr bare = TShapeGeom_Create(u"roundRect");
  bare->AvList().Add(TShapeGuide::Create(u"adj", TShapeVal::Create(25000)));
  const TShapeGeomPtr final = TDrawing::GetFinalShapeGeom(bare);
  ASSERT_NE(final, nullptr);
  // The answer must be a new object: the preset list is shared, and writing 25000 into its entry
  // would change later round rectangles too.
  EXPECT_NE(final.get(), preset.get());
  EXPECT_EQ(final->Get_Name(), u"roundRect");
  EXPECT_EQ(final->GdList().Get_Count(), preset->GdList().Get_Count());
  EXPECT_GT(final->PathList().Count(), 0);
  // The adjust value has to come from the caller's geometry and not be the preset's default, while
  // the guides and paths are the preset's.
  const auto* adjust = dynamic_cast<const TShapeVal*>(TShapeGeom::FindGuide(final->AvList(), u"adj")->Fmla());
  ASSERT_NE(adjust, nullptr);
  EXPECT_EQ(adjust->Value, 25000);
  const TShapeGeomPtr custom = TShapeGeom_Create(u"notAPreset");
  // A name not in the preset list is no error. The geometry comes back as a copy under its own
  // name, with nothing to complete it from.
  const TShapeGeomPtr copy = TDrawing::GetFinalShapeGeom(custom);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), custom.get());
  EXPECT_EQ(copy->Get_Name(), u"notAPreset");
}

TEST(SheetDrawingProps, AKeptGeometryIsDescribedAlsoAsDrawingMLTextWhenOptionsAreAsked) {
  // Done before the drawing is used, because describing the kept geometry with options relies on
  // the installed reader.
  TXlsxShapeDefinitionReader::Install();
  TPropsBook b;
  TEscherOPTRecord* opt = PropsRect(b, PropsAnchor(1, 1, 2, 2), 2, nullptr, 2);  // a rounded rectangle
  const TShapeGeomPtr kept = TShapeGeom_Create(u"roundRect");
  kept->AvList().Add(TShapeGuide::Create(u"adj", TShapeVal::Create(25000)));
  opt->SetShapeGeom(kept);
  // Without the options, neither form of the geometry is filled in, even though the table keeps
  // one.
  const TShapePropertiesPtr plain = b.Dwg.GetObjectProperties(nullptr, nullptr, false, u"", 0);
  EXPECT_EQ(plain->ShapeGeom(), nullptr);
  EXPECT_TRUE(plain->ShapeGeometry().empty());
  const TShapePropertiesPtr props = b.Dwg.GetObjectProperties(nullptr, nullptr, true, u"", 0);
  ASSERT_NE(props->ShapeGeom(), nullptr);
  EXPECT_GT(props->ShapeGeom()->GdList().Get_Count(), 0);  // the preset's whole definition
  const std::u16string& xml = props->ShapeGeometry();
  EXPECT_NE(xml.find(u"<a:shapeGeom xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""),
            std::u16string::npos);
  EXPECT_NE(xml.find(u"<a:prstGeom prst=\"roundRect\">"), std::u16string::npos);
  // The text must show the kept adjust value of 25000, so it is written from the shape's geometry
  // and not just from the preset's name.
  EXPECT_NE(xml.find(u"name=\"adj\" fmla=\"val 25000\""), std::u16string::npos);
  EXPECT_NE(xml.find(u"</a:shapeGeom>"), std::u16string::npos);
}

// ---- charts and legacy objects

TEST(SheetDrawingProps, AChartObjectAnswersItsChartOthersNothing) {
  TPropsBook b;
  EXPECT_EQ(XlsCode([&] { b.Dwg.GetChart(0, u""); }), 20);
  std::int32_t counter = 0;
  auto chart = std::make_unique<TKeptChartSubstream>();
  // Kept before ownership moves into the object record, so the test can check that GetChart
  // answers this very chart and not a copy.
  IObjChartSheet* expected = chart.get();
  PropsRect(b, PropsAnchor(1, 1, 2, 2));
  PropsRect(b, PropsAnchor(4, 1, 9, 6), 5,
            TMsObj::CreateEmptyChart(counter, nullptr, false, std::move(chart)));
  EXPECT_EQ(b.Dwg.GetChart(1, u""), expected);
  // An existing object that isn't a chart gives null; code 20 above is for an index without an
  // object.
  EXPECT_EQ(b.Dwg.GetChart(0, u""), nullptr);
}

TEST(SheetDrawingProps, ASheetHasLegacyObjectsWhenAnyObjectIsOne) {
  TPropsBook b;
  // An empty drawing simply answers false here, where GetChart and GetObjectProperties raise.
  EXPECT_FALSE(b.Dwg.Get_HasLegacy());
  PropsPicture(b, PropsAnchor(1, 1, 2, 2), u"Photo");
  PropsGroupOfTwo(b, PropsAnchor(4, 0, 8, 4));
  EXPECT_FALSE(b.Dwg.Get_HasLegacy());
  // The second group's right member has type 11, a check box. It is the only legacy object and
  // sits one level down, so the search has to look inside groups.
  PropsGroupOfTwo(b, PropsAnchor(10, 0, 14, 4), 11);
  EXPECT_TRUE(b.Dwg.Get_HasLegacy());
}

// ---- text

TEST(SheetDrawingProps, AlignmentsOfTheTextObjectBecomeDrawingAlignments) {
  // Without text properties the alignment falls back to left.
  EXPECT_EQ(TDrawing::GetAlign(nullptr), TDrawingAlignment::Left);
  const std::pair<std::int32_t, TDrawingAlignment> cases[] = {{1, TDrawingAlignment::Left},
                                                              {2, TDrawingAlignment::Center},
                                                              {3, TDrawingAlignment::Right},
                                                              {4, TDrawingAlignment::Justify},
                                                              {7, TDrawingAlignment::Distributed}};
  for (const auto& [code, alignment] : cases) {
    const TObjectTextProperties props(true, code, 0, 0);
    EXPECT_EQ(TDrawing::GetAlign(&props), alignment) << code;
  }
}

// The kept text is rebuilt only if four things hold together: there is a kept text, the new text
// isn't empty, it has more runs than expected, and its first run starts at character 0.
TEST(SheetDrawingProps, TheKeptDrawingTextStaysUnlessTheTextGainedRunsFromItsStart) {
  const TDrawingRichString kept(u"Kept");
  const TRichString plain(u"New");
  const TRichString runAtStart = TextWithRun(u"New", 0, BoldArial());
  const TRichString runLater = TextWithRun(u"New", 1, BoldArial());
  struct TCase {
    const char* Name;
    TDrawingRichString Kept;
    TRichString Text;
    std::int32_t Expected;
    bool Rebuilt;
  };
  // Each row but the last fails one condition. With one run expected and one present nothing was
  // gained; with none expected and one starting at 1, a run was gained but not from the start.
  // Only the last row, 0 expected and a run at 0, rebuilds.
  const TCase cases[] = {{"empty text", kept, TRichString(), 1, false},
                         {"no kept text", TDrawingRichString::Null(), runAtStart, 0, false},
                         {"runs as expected", kept, runAtStart, 1, false},
                         {"no runs", kept, plain, 1, false},
                         {"first run later", kept, runLater, 0, false},
                         {"gained a run at the start", kept, runAtStart, 0, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDrawingRichString result =
        TDrawing::GetFinalText(c.Kept, TDrawingAlignment::Right, c.Expected, c.Text, nullptr);
    if (!c.Rebuilt) {
      // When no text was kept the result stays null too: GetFinalText doesn't create a DrawingML
      // text where there was none.
      EXPECT_EQ(result, c.Kept);
      continue;
    }
    // The rebuilt text takes its characters and font from the new text, and its alignment from the
    // argument.
    EXPECT_EQ(result.Get_Value(), u"New");
    EXPECT_EQ(result.Paragraph(0).ParagraphProperties().Alignment, TDrawingAlignment::Right);
    EXPECT_EQ(result.FirstRun(nullptr, nullptr).Font.Name, u"Arial");
  }
}

TEST(SheetDrawingProps, NewTextKeepsTheLookOfTheDrawingTextItReplaces) {
  TPropsBook b;
  TEscherOPTRecord* opt = PropsRect(b, PropsAnchor(1, 1, 2, 2));
  opt->SetTextExt(TDrawingRichString::FromRichString(TextWithRun(u"Old", 0, BoldArial()), nullptr,
                                                     TDrawingAlignment::Left));
  // Mode 0 with a text that has no formatting of its own. The bold Arial of the old stored text is
  // what the box and the table must show afterwards.
  b.Dwg.SetObjectText(0, u"", nullptr, 0, TDrawingRichString(u"Fresh"), TRichString(), nullptr, nullptr);
  const TRichString boxText = TopLevel(b, 1)->FindRec<TEscherClientTextBoxRecord>()->GetValue(nullptr);
  EXPECT_EQ(boxText.Value(), u"Fresh");
  // One run, although "Fresh" came without any: it was taken over from the text being replaced.
  ASSERT_EQ(boxText.Get_RTFRunCount(), 1);
  EXPECT_EQ(boxText.Runs()[0].Font.Name, u"Arial");
  const TDrawingRichString stored = opt->GetRawTextExt();
  EXPECT_EQ(stored.Get_Value(), u"Fresh");
  EXPECT_EQ(stored.FirstRun(nullptr, nullptr).Font.Name, u"Arial");
}

TEST(SheetDrawingProps, TextModesBuildTheBoxTextAndTheStoredDrawingText) {
  struct TCase {
    std::int32_t Mode;
    std::int32_t BoxRuns;
    bool StoresDrawingText;
  };
  const TDrawingRichString drawing = TDrawingRichString::FromRichString(
      TextWithRun(u"Styled", 0, BoldArial()), nullptr, TDrawingAlignment::Left);
  // Mode 0 drops the run and stores nothing, as the table had no DrawingML text before. Mode 1
  // keeps the run in the box only; modes 2 and 5 also store the DrawingML text. Each mode gets a
  // new book, so no stored text carries over.
  for (const TCase& c : {TCase{0, 0, false}, TCase{1, 1, false}, TCase{2, 1, true}, TCase{5, 1, true}}) {
    SCOPED_TRACE(c.Mode);
    TPropsBook b;
    TEscherOPTRecord* opt = PropsRect(b, PropsAnchor(1, 1, 2, 2));
    b.Dwg.SetObjectText(0, u"", nullptr, c.Mode, drawing, TextWithRun(u"Styled", 0, BoldArial()), nullptr,
                        nullptr);
    const TRichString boxText = TopLevel(b, 1)->FindRec<TEscherClientTextBoxRecord>()->GetValue(nullptr);
    EXPECT_EQ(boxText.Value(), u"Styled");
    EXPECT_EQ(boxText.Get_RTFRunCount(), c.BoxRuns);
    EXPECT_EQ(opt->GetRawTextExt().HasValue(), c.StoresDrawingText);
    if (c.StoresDrawingText) {
      EXPECT_EQ(opt->GetRawTextExt(), drawing);
    }
  }
}

TEST(SheetDrawingProps, ACheckBoxCaptionGainingTahomaRebuildsItsDrawingText) {
  TPropsBook b;
  TEscherOPTRecord* opt = PropsRect(b, PropsAnchor(1, 1, 2, 2), 11);
  opt->SetTextExt(TDrawingRichString(u"Old"));
  const TObjectTextProperties right(true, 3, 0, 0);
  // The caption comes without runs but gains one in Tahoma because the object is a check box. That
  // is one run where none was expected, starting at 0, so the stored "Old" is rebuilt from the
  // caption. Code 3 gives its right alignment.
  b.Dwg.SetObjectText(0, u"", nullptr, 1, TDrawingRichString::Null(), TRichString(u"Agree"), &right, nullptr);
  const TDrawingRichString stored = opt->GetRawTextExt();
  EXPECT_EQ(stored.Get_Value(), u"Agree");
  EXPECT_EQ(stored.FirstRun(nullptr, nullptr).Font.Name, u"Tahoma");
  EXPECT_EQ(stored.Paragraph(0).ParagraphProperties().Alignment, TDrawingAlignment::Right);
}

TEST(SheetDrawingProps, TheTextOfANewObjectKeepsItsDrawingTextAsGiven) {
  TPropsBook b;
  TEscherOPTRecord* opt = PropsRect(b, PropsAnchor(1, 1, 2, 2));
  const TDrawingRichString drawing = TDrawingRichString::FromRichString(TextWithRun(u"Label", 0, BoldArial()),
                                                                        nullptr, TDrawingAlignment::Center);
  const TObjectTextProperties centred(true, 2, 0, 0);
  // This form takes the property table instead of an index, and reaches the shape's text box from
  // there.
  b.Dwg.SetObjectTextExt(opt, drawing, &centred, nullptr, nullptr);
  auto* box = TopLevel(b, 1)->FindRec<TEscherClientTextBoxRecord>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetValue(nullptr).Value(), u"Label");
  EXPECT_EQ(box->GetValue(nullptr).Runs()[0].Font.Name, u"Arial");
  EXPECT_EQ(box->Get_HAlign(), 2);
  EXPECT_EQ(opt->GetRawTextExt(), drawing);
  // A null text removes both copies, the text box record and the stored text. The box pointer from
  // above must not be used after this, so the record is looked up again.
  b.Dwg.SetObjectTextExt(opt, TDrawingRichString::Null(), nullptr, nullptr, nullptr);
  EXPECT_EQ(TopLevel(b, 1)->FindRec<TEscherClientTextBoxRecord>(), nullptr);
  EXPECT_TRUE(opt->GetRawTextExt().IsNull());
}

// ---- pictures

TEST(SheetDrawingProps, HeaderPicturePropertiesComeFromTheSectionsTable) {
  TWorkbookGlobals globals(nullptr);
  TDrawing headers(globals.HeaderImageGroup.get(), 0x0866, 14);
  // A section without a picture answers default properties instead of raising, even when the
  // drawing is empty.
  const THeaderOrFooterImageProperties none = headers.GetHeaderOrFooterImageProperties(0, 0);
  const THeaderOrFooterImageProperties fresh;
  EXPECT_TRUE(none.Equals(&fresh));
  std::unique_ptr<TEscherSpContainerRecord> c = headers.CreateSPContainer(nullptr);
  // The name is what ties a picture to its section: "lhEVEN" is found below with the arguments 2
  // and 0.
  auto opt = TEscherOPTRecord::CreateFromDataImg(headers.BlankPicture(), TXlsImgType::Bmp, TImageProperties(),
                                                 u"lhEVEN", &globals.HeaderImageGroup->GroupCache(),
                                                 &headers.Cache(), c.get());
  opt->Set_FileName(u"logo.png");
  opt->Set_Brightness(1000);
  opt->Set_Grayscale(true);
  opt->Set_CropArea(TCropArea::Create(1, 2, 3, 4));
  // Header pictures have no client data and no cell anchor; the anchor is just a width and a
  // height, 96 by 48.
  headers.AddNewObject(nullptr, nullptr, std::move(c), 75, std::nullopt, THeaderOrFooterAnchor{96, 48},
                       nullptr, std::move(opt), nullptr, TDrawingChildPlace{}, false);
  // The picture must not turn up under another section, so 0 and 0 still gives the defaults.
  EXPECT_TRUE(headers.GetHeaderOrFooterImageProperties(0, 0).Equals(&fresh));
  const THeaderOrFooterImageProperties even = headers.GetHeaderOrFooterImageProperties(2, 0);
  EXPECT_EQ(even.Anchor.Width, 96);
  EXPECT_EQ(even.Anchor.Height, 48);
  EXPECT_EQ(even.FileName, u"logo.png");
  EXPECT_EQ(even.Brightness, 1000);
  EXPECT_TRUE(even.Grayscale);
  EXPECT_FALSE(even.BiLevel);
  EXPECT_EQ(even.Get_CropArea(), TCropArea::Create(1, 2, 3, 4));
  // Nothing set Lock or Print, and there is no object record to read them from, so both keep their
  // default of true.
  EXPECT_TRUE(even.Lock);
  EXPECT_TRUE(even.Print);
}

TEST(SheetDrawingProps, ImagePropertiesJoinTheTableAndThePicturesObjectFlags) {
  TPropsBook b;
  // A rectangle comes first so that the two numberings differ: image index 0 is the second object
  // of the drawing, because only pictures are counted.
  PropsRect(b, PropsAnchor(1, 1, 2, 2));
  PropsPicture(b, PropsAnchor(3, 1, 4, 2), u"First");
  TImageProperties flags;
  flags.Print = false;
  flags.Lock = false;
  flags.Disabled = true;
  std::int32_t counter = 40;
  // A real object record replaces the fake here, since the print, lock and disabled flags are read
  // from it.
  TEscherOPTRecord* second =
      PropsPicture(b, PropsAnchor(5, 1, 7, 3), u"Second", TMsObj::CreateEmptyImg(counter, &flags));
  second->Set_Contrast(0x8000);
  // Moves and renames the second picture. The contrast and the three flags aren't passed, and must
  // come through the call unchanged.
  b.Dwg.SetImageProperties(1, PropsAnchor(6, 2, 8, 4), u"Bridge", u"A bridge at night", &b.Sheet);
  const TImageProperties props = b.Dwg.GetImageProperties(1, nullptr);
  ASSERT_TRUE(props.Anchor.has_value());
  EXPECT_EQ(*props.Anchor, PropsAnchor(6, 2, 8, 4));
  EXPECT_EQ(props.ShapeName, u"Bridge");
  EXPECT_EQ(props.AltText, u"A bridge at night");
  EXPECT_EQ(props.Contrast, 0x8000);
  EXPECT_FALSE(props.Print);
  EXPECT_FALSE(props.Lock);
  EXPECT_TRUE(props.Disabled);
  EXPECT_EQ(b.Dwg.GetImageProperties(0, nullptr).ShapeName, u"First");
  // With two pictures the last valid index is 1; the third object of the drawing is not a third
  // image.
  EXPECT_THROW(b.Dwg.GetImageProperties(2, nullptr), rtl::Exception);
}
