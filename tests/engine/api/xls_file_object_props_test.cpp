// Descriptions of pictures and drawing objects through the workbook object: 1-based anchors down
// through groups, object texts and hyperlinks, and the objects found inside a range.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/hyperlink.h"
#include "engine/core/image_properties.h"
#include "engine/core/rich_string.h"
#include "engine/graphics/image_utils.h"
#include "engine/shapes/drawing_text.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_properties.h"
#include "tests/engine/api/api_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;

// A 1 x 1 PNG.
const std::vector<std::uint8_t> kPropsTestPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
    0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
    0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TClientAnchor PropsTestAnchor(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  return TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, col1, 0, row2, 0, col2, 0);
}

std::shared_ptr<IShapeProperties> PropsTestShape(TObjectType kind, const TClientAnchor& anchor) {
  std::shared_ptr<IShapeProperties> shape = TShapeProperties_Create();
  shape->SetShapeType(static_cast<TShapeType>(kind == TObjectType::Group ? 0 : 1));
  shape->SetObjectType(kind);
  shape->SetShapeOptions(TShapeOptionList_Create());
  shape->SetAnchor(anchor);
  return shape;
}

// Object 1: a rectangle on rows 2-3, columns 2-3. Object 2: a group on rows 5-8, columns 1-4, with two
// members side by side. Object 3: a picture on rows 10-12, columns 3-5.
void FillPropsTestSheet(TXlsFile& xls) {
  xls.NewFile(1);
  xls.AddAutoShape(PropsTestShape(TObjectType::Rectangle, PropsTestAnchor(2, 2, 3, 3)));
  std::shared_ptr<IShapeProperties> group = PropsTestShape(TObjectType::Group, PropsTestAnchor(5, 1, 8, 4));
  for (int i = 0; i < 2; ++i) {
    TClientAnchor anchor = TClientAnchor::Create();
    anchor.ChildAnchor = TChildAnchor::Create(i * 500.0, 0, i * 500.0 + 400, 1000);
    group->AddChild(PropsTestShape(TObjectType::Rectangle, anchor));
  }
  xls.AddAutoShape(group);
  TImageProperties picture;
  picture.Anchor = PropsTestAnchor(10, 3, 12, 5);
  xls.AddImage(kPropsTestPng, TXlsImgType::Png, picture);
}

TEST(XlsFileObjectProps, EveryOperationChecksTheFileAndItsIndex) {
  TXlsFile xls;
  TExcelObjectList objects;
  const std::vector<std::function<void()>> calls = {
      [&] { xls.GetImageProperties(1); },
      [&] { xls.GetObjectProperties(1, u"", false); },
      [&] { xls.GetObjectPropertiesByShapeId(1025, false); },
      [&] { xls.SetObjectText(1, u"", std::u16string(u"a")); },
      [&] {
        xls.SetObjectProperty(1, u"", 898, THyperLink::Create(THyperLinkType::Url, u"x", u"", u"", u""));
      },
      [&] { xls.GetObjectsInRange(TXlsCellRange::Create(1, 1, 2, 2), objects); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(CoreErrorOf(calls[i]), 2) << i;

  FillPropsTestSheet(xls);
  struct TCase {
    std::function<void()> call;
    const char* parameter;
  };
  const TCase cases[] = {
      // Three objects but one picture: the bound is the image count.
      {[&] { xls.GetImageProperties(2); }, "ImageIndex"},
      {[&] { xls.GetImageProperties(0); }, "ImageIndex"},
      {[&] { xls.GetObjectProperties(4, u"", false); }, "ObjectIndex"},
      {[&] { xls.SetObjectText(0, u"", TRichString(u"a")); }, "ObjectIndex"},
      {[&] { xls.SetObjectText(4, u"", TDrawingRichString::Create(u"a")); }, "ObjectIndex"},
      {[&] {
         xls.SetObjectProperty(4, u"", 898, THyperLink::Create(THyperLinkType::Url, u"x", u"", u"", u""));
       },
       "ObjectIndex"},
  };
  for (const TCase& c : cases) {
    std::string message;
    EXPECT_EQ(CoreErrorOf(c.call, &message), 5) << c.parameter;
    EXPECT_NE(message.find(c.parameter), std::string::npos) << message;
  }
  // A path exempts the index from the check; what it designates is the drawing's to judge.
  EXPECT_NE(CoreErrorOf([&] { xls.GetObjectProperties(4, u"\\9", false); }), 5);
  EXPECT_EQ(xls.GetObjectPropertiesByShapeId(99999, true), nullptr);
}

TEST(XlsFileObjectProps, AnchorsComeBackOneBasedThroughGroups) {
  TXlsFile xls;
  FillPropsTestSheet(xls);
  const TClientAnchor groupAnchor = xls.GetObjectAnchor(2, u"");

  const std::shared_ptr<IShapeProperties> group = xls.GetObjectProperties(2, u"", false);
  ASSERT_NE(group, nullptr);
  // The group's own shape comes first and carries the group's placement; the members follow.
  ASSERT_EQ(group->ChildrenCount(), 3);
  EXPECT_EQ(group->Children(1)->Anchor(), groupAnchor);
  EXPECT_EQ(group->NestedAnchor(), groupAnchor);
  EXPECT_EQ(groupAnchor.Row1, 5);
  EXPECT_EQ(groupAnchor.Col2, 4);
  // The members are placed in the group's own coordinates: no grid anchor to convert, and a missing one
  // stays missing rather than turning into row 0.
  for (std::int32_t i = 2; i <= 3; ++i) {
    EXPECT_FALSE(group->Children(i)->Anchor().HasValue()) << i;
    EXPECT_EQ(group->Children(i)->Anchor().Row1, -1) << i;
  }

  // By shape id: the same description, the same conversion.
  const std::shared_ptr<IShapeProperties> byId =
      xls.GetObjectPropertiesByShapeId(xls.GetObjectShapeId(1), false);
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(byId->Anchor(), PropsTestAnchor(2, 2, 3, 3));

  const TImageProperties picture = xls.GetImageProperties(1);
  ASSERT_TRUE(picture.Anchor.has_value());
  EXPECT_EQ(*picture.Anchor, PropsTestAnchor(10, 3, 12, 5));
}

TEST(XlsFileObjectProps, TextsInEachFormReachTheObject) {
  TXlsFile xls;
  FillPropsTestSheet(xls);
  const std::u16string memberPath = xls.GetObjectProperties(2, u"", false)->Children(2)->ObjectPath();
  struct TCase {
    std::function<void()> set;
    std::int32_t index;
    std::u16string path;
    std::u16string expected;
  };
  const TCase cases[] = {
      {[&] { xls.SetObjectText(1, u"", std::u16string(u"Plain")); }, 1, u"", u"Plain"},
      {[&] { xls.SetObjectText(1, u"", TRichString(u"Rich")); }, 1, u"", u"Rich"},
      {[&] { xls.SetObjectText(1, u"", TDrawingRichString::Create(u"Drawing")); }, 1, u"", u"Drawing"},
      {[&] { xls.SetObjectText(2, memberPath, std::u16string(u"Member")); }, 2, memberPath, u"Member"},
  };
  for (const TCase& c : cases) {
    c.set();
    EXPECT_EQ(xls.GetObjectProperties(c.index, c.path, false)->TextAsRichString(&xls).ToString(), c.expected)
        << std::string(c.expected.begin(), c.expected.end());
  }
  // The member's text went to the member alone.
  EXPECT_EQ(xls.GetObjectProperties(2, u"", false)->Children(3)->TextAsRichString(&xls).ToString(), u"");
}

TEST(XlsFileObjectProps, AHyperlinkIsStoredOnTheObject) {
  TXlsFile xls;
  FillPropsTestSheet(xls);
  xls.SetObjectProperty(
      1, u"", 898, THyperLink::Create(THyperLinkType::Url, u"https://example.invalid/a", u"", u"", u"top"));
  const std::shared_ptr<IShapeProperties> shape = xls.GetObjectProperties(1, u"", true);
  ASSERT_NE(shape->ShapeOptions(), nullptr);
  EXPECT_EQ(shape->ShapeOptions()->AsHyperLink(898, TDrawingHyperlink::Null()).Uri,
            u"https://example.invalid/a#top");
  // Another object keeps none.
  const std::shared_ptr<IShapeProperties> other = xls.GetObjectProperties(2, u"", true);
  EXPECT_TRUE(other->ShapeOptions() == nullptr ||
              other->ShapeOptions()->AsHyperLink(898, TDrawingHyperlink::Null()).IsNull());
}

TEST(XlsFileObjectProps, ObjectsInsideARangeAreFoundByOneBasedBounds) {
  TXlsFile xls;
  FillPropsTestSheet(xls);
  struct TCase {
    TXlsCellRange range;  // 1-based: top, left, bottom, right
    std::vector<std::int32_t> expected;
  };
  const TCase cases[] = {
      // Exactly the rectangle's cells: one row or column less would miss it.
      {TXlsCellRange::Create(2, 2, 3, 3), {1}},        {TXlsCellRange::Create(3, 2, 3, 3), {}},
      {TXlsCellRange::Create(2, 2, 3, 2), {}},         {TXlsCellRange::Create(1, 1, 12, 5), {1, 2, 3}},
      {TXlsCellRange::Create(2, 1, 12, 5), {1, 2, 3}}, {TXlsCellRange::Create(4, 1, 20, 20), {2, 3}},
      {TXlsCellRange::Create(20, 20, 30, 30), {}},
  };
  for (const TCase& c : cases) {
    TExcelObjectList objects;
    xls.GetObjectsInRange(c.range, objects);
    std::vector<std::int32_t> found;
    for (const TIdAndShapeId& item : objects.Items) {
      found.push_back(item.Id);
      EXPECT_EQ(item.ShapeId, xls.GetObjectShapeId(item.Id));
    }
    EXPECT_EQ(found, c.expected) << c.range.Top << "," << c.range.Left << "-" << c.range.Bottom << ","
                                 << c.range.Right;
  }
}

}  // namespace
}  // namespace apitest
