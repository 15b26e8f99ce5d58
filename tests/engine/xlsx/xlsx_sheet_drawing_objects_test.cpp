// A sheet's OfficeArt drawing seen through the drawing parts' interface: descriptions the part
// reader hands over become objects of the drawing, and the drawing's objects come out as the
// part writer needs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/client_anchor.h"
#include "engine/core/table_definition.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/drawing/txo.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/shapes/drawing_text.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_geom.h"
#include "engine/shapes/shape_properties.h"
#include "engine/styles/drawing_color.h"
#include "engine/xlsx/xlsx_sheet_drawing_objects.h"
#include "engine/xlsx/xlsx_table_part.h"
#include "tests/engine/xlsx/drawing_test_support.h"

namespace tabulon {
namespace {

// The smallest PNG: one transparent pixel.
const std::vector<std::uint8_t> kOnePixelPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A workbook with one sheet. Sheet points into Xls and is valid only as long as this object lives.
struct TAdapterBook {
  TXlsFile Xls;
  TSheet* Sheet = nullptr;
  TAdapterBook() {
    Xls.NewFile(1);
    Sheet = Xls.Workbook().Sheets().Get_Item(0);
  }
  // Each call builds a new view over the same sheet. Tests add through one view and read through
  // another, so what they check was really stored in the drawing and not just remembered by the
  // first view.
  std::unique_ptr<TSheetDrawingObjects> Objects() {
    return std::make_unique<TSheetDrawingObjects>(*Sheet, [](const TSheet&) { return 0; });
  }
};

// Covers three rows and two columns from the given cell, with no offsets inside the cells:
// AnchorAt(2, 3) runs from row 2 to 5 and from column 3 to 5.
TClientAnchor AnchorAt(std::int32_t row, std::int32_t col) {
  // 0-based rows and columns, as the part reader hands them.
  TClientAnchor a =
      TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row, 0, col, 0, row + 3, 0, col + 2, 0);
  return a;
}

// The image bytes travel in the blip fill; a picture without that fill is refused, as a later test
// shows.
TXlsxDrawingObjectPtr Picture(const std::u16string& name, const TClientAnchor& anchor) {
  auto o = std::make_unique<TXlsxDrawingObject>();
  o->ObjectType = TObjectType::Picture;
  o->Anchor = anchor;
  o->ShapeId = 7;
  o->Name = name;
  o->AltText = u"a dot";
  const TBlipPtr blip = TBlip_Create(TBlipCompression::None, kOnePixelPng, u"", u"image/png");
  o->BlipFill = TBlipFill_Create(0, true, blip, TDrawingRelativeRectNullable(), nullptr);
  return o;
}

// Sets no position. The caller must give an Anchor to a shape that stands on the sheet, or a
// ChildAnchor to one inside a group.
TXlsxDrawingObjectPtr Rectangle(const std::u16string& name, std::int64_t shapeId) {
  auto o = std::make_unique<TXlsxDrawingObject>();
  o->ObjectType = TObjectType::MicrosoftOfficeDrawing;
  o->ShapeType = TShapeType::Rectangle;
  o->Geom = TShapeGeom_Create(u"rect");
  o->ShapeId = shapeId;
  o->Name = name;
  return o;
}

TEST(XlsxSheetDrawingObjects, DescriptionsComeBackAsTheyWentIn) {
  TAdapterBook b;
  auto objects = b.Objects();
  // The object is handed over for good, so each one is built anew and the checks below work on
  // what the second view returns.
  ASSERT_TRUE(objects->AddObject(Picture(u"Dot", AnchorAt(2, 3))));

  auto shape = Rectangle(u"Box", 9);
  shape->Anchor = AnchorAt(5, 1);
  shape->FlipH = true;
  shape->Rotation = 30;
  shape->Fill = TSolidFill_Create(TDrawingColor::FromRgb(0x12, 0x34, 0x56));
  shape->Line = TLineStyle_Create(TSolidFill_Create(TDrawingColor::FromRgb(0xAA, 0, 0)), 12700);
  TTxBodyRecord body;
  body.Text = TDrawingRichString::Create(u"Hello", TDrawingAlignment::Center);
  shape->TextBody = std::move(body);
  ASSERT_TRUE(objects->AddObject(std::move(shape)));

  // A group of two rectangles in its own coordinates.
  auto group = std::make_unique<TXlsxDrawingObject>();
  group->ObjectType = TObjectType::Group;
  group->Anchor = AnchorAt(10, 0);
  group->Name = u"Pair";
  group->ShapeId = 12;
  // The group's inner coordinate system is 1000 by 500 units. The loop below puts the two halves
  // side by side in it, from 0 to 500 and from 500 to 1000.
  group->ChildBounds = TXlsxEmuRect{0, 0, 1000, 500};
  for (const std::int64_t left : {0, 500}) {
    auto member = Rectangle(u"Half", 13 + left);
    // Members are placed in the group's units, and no anchor of their own is set.
    member->ChildAnchor = TXlsxEmuRect{left, 0, left + 500, 500};
    group->Members.push_back(std::move(member));
  }
  ASSERT_TRUE(objects->AddObject(std::move(group)));

  // A fresh view reads the drawing, in drawing order.
  auto out = b.Objects();
  // The group counts as one object; its two rectangles are found under its Members.
  ASSERT_EQ(out->ObjectCount(), 3);
  const TXlsxDrawingObject& picture = out->Object(0);
  EXPECT_EQ(picture.ObjectType, TObjectType::Picture);
  EXPECT_EQ(picture.Name, u"Dot");
  EXPECT_EQ(picture.AltText, u"a dot");
  // Image positions start at 1, and this is the first image in the workbook.
  EXPECT_EQ(picture.BStorePos, 1);
  EXPECT_EQ(picture.ImageType, static_cast<std::int32_t>(TXlsImgType::Png));
  ASSERT_TRUE(picture.Anchor.has_value());
  EXPECT_EQ(picture.Anchor->Row1, 2);
  EXPECT_EQ(picture.Anchor->Col1, 3);
  // Row 2 plus the three rows that AnchorAt spans.
  EXPECT_EQ(picture.Anchor->Row2, 5);

  const TXlsxDrawingObject& box = out->Object(1);
  EXPECT_EQ(box.ObjectType, TObjectType::MicrosoftOfficeDrawing);
  EXPECT_EQ(box.ShapeType, TShapeType::Rectangle);
  EXPECT_TRUE(box.FlipH);
  EXPECT_FALSE(box.FlipV);
  EXPECT_DOUBLE_EQ(box.Rotation, 30);
  // Fill is held by a general type, so the cast also proves that a solid fill stayed a solid fill
  // before its colour is compared.
  const auto* fill = dynamic_cast<const ISolidFill*>(box.Fill.get());
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->Color().Get_RGB(), TDrawingColor::FromRgb(0x12, 0x34, 0x56).Get_RGB());
  EXPECT_TRUE(box.HasFill);
  ASSERT_NE(box.Line, nullptr);
  ASSERT_NE(box.TextSource, nullptr);
  EXPECT_EQ(box.TextSource->KeptText().ToString(), u"Hello");
  // The binary text object holds it too, for the binary format.
  EXPECT_TRUE(box.TextSource->HasTextObject());

  const TXlsxDrawingObject& pair = out->Object(2);
  EXPECT_EQ(pair.ObjectType, TObjectType::Group);
  ASSERT_TRUE(pair.ChildBounds.has_value());
  EXPECT_EQ(pair.ChildBounds->Right, 1000);
  ASSERT_EQ(pair.Members.size(), 2u);
  ASSERT_TRUE(pair.Members[1]->ChildAnchor.has_value());
  EXPECT_EQ(pair.Members[1]->ChildAnchor->Left, 500);
  EXPECT_EQ(pair.Members[1]->ChildAnchor->Right, 1000);
  // A member has only its place within the group; an anchor here would mean it had been taken for
  // an object of the sheet.
  EXPECT_FALSE(pair.Members[1]->Anchor.has_value());
}

// Hyperlinks and unread extensions of a shape's non-visual properties were dropped on their way
// through the drawing.
// The place each object takes on the sheet (its transform) is summed once for all objects while the
// drawing is walked: it must be the anchor's own to the last unit, in any order of rows and with
// rows and columns of their own sizes.
TEST(XlsxSheetDrawingObjects, PlacesOnTheSheetAreTheAnchorsOwn) {
  TAdapterBook b;
  // Two rows and one column get sizes of their own, so places summed with one default size for all
  // would come out wrong.
  b.Xls.SetRowHeight(3, 700);
  b.Xls.SetRowHeight(30, 100);
  b.Xls.SetColWidth(2, 5000);
  auto objects = b.Objects();
  // The rows go up and down, repeat 2 and include 0. A running sum that only moves forward, or
  // that assumes sorted rows, would fail here.
  const std::int32_t rows[] = {40, 2, 25, 2, 0, 31};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // Each picture has its own column and a start offset of 40 * i in its row, so even the two
    // that start in row 2 have different places.
    TClientAnchor a = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, rows[i],
                                            static_cast<std::int32_t>(40 * i), static_cast<std::int32_t>(i),
                                            300, rows[i] + 2, 10, static_cast<std::int32_t>(i) + 1, 0);
    ASSERT_TRUE(objects->AddObject(Picture(u"P" + std::u16string(1, static_cast<char16_t>(u'0' + i)), a)));
  }
  auto out = b.Objects();
  ASSERT_EQ(out->ObjectCount(), static_cast<std::int32_t>(std::size(rows)));
  // Used to work out each place directly from its anchor, as the measure for the sums made during
  // the walk.
  RowColSize sizes(100, 1.0, 1.0, *b.Sheet);
  for (std::int32_t i = 0; i < out->ObjectCount(); ++i) {
    const TXlsxDrawingObject& o = out->Object(i);
    SCOPED_TRACE(i);
    // An object on the sheet comes back with both: the anchor in cells, and its place on the sheet
    // in ChildAnchor.
    ASSERT_TRUE(o.Anchor.has_value() && o.ChildAnchor.has_value());
    double top = 0, left = 0, height = 0, width = 0;
    o.Anchor->CalcImageCoords(top, left, height, width, sizes);
    // Turns pixels into EMU: 914400 to the inch at 96 pixels to the inch is 9525 for each pixel.
    const auto emu = [](double pixels) { return static_cast<std::int64_t>(std::llround(pixels * 9525.0)); };
    EXPECT_EQ(o.ChildAnchor->Top, emu(top));
    EXPECT_EQ(o.ChildAnchor->Left, emu(left));
    // The far edge is rounded once from the whole sum. Rounding top and height separately could be
    // one unit off: 0.4 and 0.4 would each give 0, while 0.8 gives 1.
    EXPECT_EQ(o.ChildAnchor->Bottom, emu(top + height));
    EXPECT_EQ(o.ChildAnchor->Right, emu(left + width));
  }
}

TEST(XlsxSheetDrawingObjects, LinksAndKeptExtensionsOfTheNonVisualPropertiesComeBack) {
  TAdapterBook b;
  auto objects = b.Objects();
  // Kept as raw XML text and compared as a whole, so any change on the way would show.
  const std::u16string ext =
      u"<a:ext uri=\"{0C2B5E4F-0000-4000-8000-000000000001}\"><x:kept v=\"1\"/></a:ext>";
  auto linked = Rectangle(u"Linked", 9);
  linked->Anchor = AnchorAt(1, 1);
  linked->ClickLink =
      TDrawingHyperlink::Create(u"https://example.com/a", u"", u"go there", u"", false, true, false);
  // A place inside the workbook is written as an address beginning with "#", and comes back in the
  // same form as an outside one.
  linked->HoverLink = TDrawingHyperlink::Create(u"#Sheet1!B2", u"", u"", u"", false, true, false);
  linked->KeptExtensionXml = ext;
  ASSERT_TRUE(objects->AddObject(std::move(linked)));
  auto plain = Rectangle(u"Plain", 10);
  plain->Anchor = AnchorAt(6, 1);
  // The optional does hold a value here, namely a null link. It must come back as no value at all.
  plain->ClickLink = TDrawingHyperlink::Null();
  ASSERT_TRUE(objects->AddObject(std::move(plain)));

  auto out = b.Objects();
  ASSERT_EQ(out->ObjectCount(), 2);
  const TXlsxDrawingObject& back = out->Object(0);
  ASSERT_TRUE(back.ClickLink.has_value());
  EXPECT_EQ(back.ClickLink->Uri, u"https://example.com/a");
  EXPECT_EQ(back.ClickLink->Tooltip, u"go there");
  ASSERT_TRUE(back.HoverLink.has_value());
  EXPECT_EQ(back.HoverLink->Uri, u"#Sheet1!B2");
  EXPECT_EQ(back.KeptExtensionXml, ext);
  // A null link is no link.
  EXPECT_FALSE(out->Object(1).ClickLink.has_value());
  EXPECT_FALSE(out->Object(1).HoverLink.has_value());
  EXPECT_EQ(out->Object(1).KeptExtensionXml, u"");
}

// Every case starts from a rectangle that could be added and spoils one thing, so the refusal is
// due to that change alone.
TEST(XlsxSheetDrawingObjects, WhatTheDrawingDoesNotBuildIsRefused) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(TXlsxDrawingObject&);
  };
  const Case cases[] = {
      // Controls and embedded objects come with the legacy parts that describe them too.
      {"control", [](TXlsxDrawingObject& o) { o.CompatShapeId = u"_x0000_s1025"; }},
      {"ole object", [](TXlsxDrawingObject& o) { o.IsOleObject = true; }},
      {"no anchor", [](TXlsxDrawingObject& o) { o.Anchor.reset(); }},
      {"picture without bytes",
       [](TXlsxDrawingObject& o) {
         o.ObjectType = TObjectType::Picture;
         o.BlipFill = nullptr;
       }},
      {"chart frame without chart", [](TXlsxDrawingObject& o) { o.ObjectType = TObjectType::Chart; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workbook for each case, so that the object count starts from zero.
    TAdapterBook b;
    auto objects = b.Objects();
    auto shape = Rectangle(u"Box", 3);
    shape->Anchor = AnchorAt(1, 1);
    c.change(*shape);
    // A refusal is a false result and not an error, and the fresh view confirms that nothing was
    // left half added in the drawing.
    EXPECT_FALSE(objects->AddObject(std::move(shape)));
    EXPECT_EQ(b.Objects()->ObjectCount(), 0);
  }
}

// Seventy groups are nested below the top one, which is past the bound. Unlike the refusals above,
// this raises error 4.
TEST(XlsxSheetDrawingObjects, NestingDeeperThanTheBoundIsRefused) {
  TAdapterBook b;
  auto top = std::make_unique<TXlsxDrawingObject>();
  top->ObjectType = TObjectType::Group;
  top->Anchor = AnchorAt(0, 0);
  TXlsxDrawingObject* at = top.get();
  for (std::int32_t level = 0; level < 70; ++level) {
    auto inner = std::make_unique<TXlsxDrawingObject>();
    inner->ObjectType = TObjectType::Group;
    // The raw pointer is taken before the group is moved into its parent. It stays good because
    // the move passes on ownership and leaves the object where it is.
    TXlsxDrawingObject* next = inner.get();
    at->Members.push_back(std::move(inner));
    at = next;
  }
  auto objects = b.Objects();
  EXPECT_EQ(test::AdapterCode([&] { objects->AddObject(std::move(top)); }), 4);
}

TEST(XlsxSheetDrawingObjects, TextLinkGoesToTheTextObject) {
  TAdapterBook b;
  auto objects = b.Objects();
  auto shape = Rectangle(u"Linked", 40);
  shape->Anchor = AnchorAt(1, 1);
  ASSERT_TRUE(objects->AddObject(std::move(shape)));
  // The shape is found by the id it had in its description, so it has to be added first. The
  // leading "=" is not kept: the link reads back as $B$2.
  objects->SetShapeLink(40, u"=$B$2");
  // An id the part did not give is nothing to link.
  objects->SetShapeLink(41, u"=$B$3");
  auto out = b.Objects();
  ASSERT_EQ(out->ObjectCount(), 1);
  EXPECT_EQ(out->Object(0).TextLink, u"$B$2");
}

// The view gives back the very handle that was put in, not a copy, which the comparison of
// addresses shows.
TEST(XlsxSheetDrawingObjects, OpenXmlChartStaysWithItsObject) {
  TAdapterBook b;
  auto objects = b.Objects();
  auto frame = std::make_unique<TXlsxDrawingObject>();
  frame->ObjectType = TObjectType::Chart;
  frame->Anchor = AnchorAt(0, 0);
  frame->Name = u"Chart 1";
  auto chart = std::make_shared<TXlsxChartHandle>(std::make_unique<TXlsxChartSpace>());
  frame->Chart = chart;
  ASSERT_TRUE(objects->AddObject(std::move(frame)));
  // The second argument chooses which charts are looked for: this one is found with true and not
  // with false.
  EXPECT_TRUE(SheetDrawingHasChart(*b.Sheet, true));
  EXPECT_FALSE(SheetDrawingHasChart(*b.Sheet, false));
  auto out = b.Objects();
  ASSERT_EQ(out->ObjectCount(), 1);
  EXPECT_EQ(out->Object(0).ObjectType, TObjectType::Chart);
  EXPECT_EQ(out->Object(0).Chart.get(), chart.get());
  // The binary format has no place for it: the sheet's binary stream leaves the shape out.
  EXPECT_EQ(b.Sheet->ObjectDrawing->ObjectCount(), 1);
}

// A text link naming a table column is read before the sheet's tables; it is completed with the
// cell formulas once they are there.
TEST(XlsxSheetDrawingObjects, AStructuredTextLinkIsCompletedOnceTheTablesAreRead) {
  TAdapterBook b;
  b.Xls.SetCellValue(1, 1, TCellValue(std::u16string(u"Qty")), -1);
  b.Xls.SetCellValue(2, 1, TCellValue(4.0), -1);
  std::shared_ptr<TTableDefinition> table = TTableDefinition_Create();
  table->Name = u"Sales";
  // The table covers A1 to A2, the header "Qty" with one value below, so the column name in the
  // link below refers to that header cell.
  table->Range = TXlsCellRange::Create(1, 1, 2, 1);
  table->HasHeaderRow = true;
  b.Xls.AddTable(*table);
  auto objects = b.Objects();
  auto shape = Rectangle(u"Linked", 40);
  shape->Anchor = AnchorAt(4, 3);
  ASSERT_TRUE(objects->AddObject(std::move(shape)));
  // Set before the formulas are completed; the call after it is what ties the names in the link to
  // the table and its column.
  objects->SetShapeLink(40, u"=Sales[[#Headers],[Qty]]");
  FixStructRefs(b.Xls, b.Xls.Workbook());
  // A completed reference names its column by id, so it follows the header's text.
  b.Xls.SetCellValue(1, 1, TCellValue(std::u16string(u"Count")), -1);
  auto out = b.Objects();
  ASSERT_EQ(out->ObjectCount(), 1);
  // The link was given with Qty and reads back with Count, which is possible only if it no longer
  // depends on the text it was entered with.
  EXPECT_EQ(out->Object(0).TextLink, u"Sales[[#Headers],[Count]]");
}

// A chart frame added from a description that carries its chart space holds a copy of that space.
TEST(XlsxSheetDrawingObjects, AChartFrameAddedFromItsDescriptionHoldsACopyOfItsSpace) {
  TAdapterBook b;
  TObjectProperties props;
  props.Anchor = AnchorAt(2, 1);
  props.ShapeOptions = TShapeProperties_Create();
  props.ShapeOptions->SetShapeType(static_cast<TShapeType>(201));
  props.ShapeOptions->SetObjectType(TObjectType::Chart);
  auto space = std::make_unique<TXlsxChartSpace>();
  space->Style = 26;
  // The address is noted before ownership goes to the properties, for the comparison at the end of
  // the test.
  const TXlsxChartSpace* given = space.get();
  props.Extension = std::move(space);
  b.Sheet->ObjectDrawing->AddObject(&b.Xls, b.Sheet, 0, props, nullptr, false);
  EXPECT_TRUE(SheetDrawingHasChart(*b.Sheet, true));
  auto out = b.Objects();
  ASSERT_EQ(out->ObjectCount(), 1);
  EXPECT_EQ(out->Object(0).ObjectType, TObjectType::Chart);
  const auto* held = dynamic_cast<const TXlsxChartHandle*>(out->Object(0).Chart.get());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Space().Style, 26);
  // The style matches while the address differs, so the drawing holds its own copy, and later
  // changes to the description's space do not reach the chart.
  EXPECT_NE(&held->Space(), given);
}

}  // namespace
}  // namespace tabulon
