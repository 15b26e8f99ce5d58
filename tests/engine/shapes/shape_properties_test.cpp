#include "engine/shapes/shape_properties.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

std::string U8(std::u16string_view s) { return rtl::Utf16ToUtf8(s); }

TClientAnchor AnchorAt(std::int32_t row) {
  return TClientAnchor::Create(true, TTbnAnchorType::MoveAndSize, row, 0, 1, 0, row + 2, 0, 3, 0);
}

TEST(TShapeProperties, NewObject) {
  const TShapePropertiesPtr shape = TShapeProperties_Create();
  EXPECT_TRUE(shape->Print());
  EXPECT_TRUE(shape->Visible());
  EXPECT_EQ(shape->ObjectType(), TObjectType::Undefined);
  EXPECT_EQ(shape->ShapeType(), TShapeType::NotPrimitive);
  ASSERT_NE(shape->ShapeOptions(), nullptr);
  EXPECT_TRUE(shape->ShapeOptions()->Keys().empty());
  EXPECT_EQ(shape->ChildrenCount(), 0);
  EXPECT_FALSE(shape->Anchor().HasValue());
  EXPECT_TRUE(shape->Text().IsNull());
  EXPECT_TRUE(shape->TextAsRichString(nullptr).IsEmpty());
  EXPECT_THROW(shape->Children(1), std::exception);
}

TEST(TShapeProperties, ObjectPaths) {
  struct Case {
    const char16_t* absolute;
    const char* path;
  };
  const Case cases[] = {{u"\\5", ""}, {u"\\5\\1", "1"}, {u"\\3\\0\\2", "0\\2"}, {u"", ""}, {u"5\\1", ""}};
  const TShapePropertiesPtr shape = TShapeProperties_Create();
  for (const Case& c : cases) {
    shape->SetObjectPathAbsolute(c.absolute);
    EXPECT_EQ(U8(shape->ObjectPath()), c.path) << U8(c.absolute);
  }
  shape->SetShapeId(2049);
  EXPECT_EQ(U8(shape->ObjectPathShapeId()), "|2049");
}

TEST(TShapeProperties, NestedAnchorAndOptions) {
  const TShapePropertiesPtr group = TShapeProperties_Create();
  const TShapePropertiesPtr placement = TShapeProperties_Create();  // NotPrimitive: the group's own record
  placement->SetAnchor(AnchorAt(4));
  placement->ShapeOptions()->SetString(static_cast<std::int32_t>(TShapeOption::wzDescription), u"placed");
  group->AddChild(placement);
  // One child only: the group's own (empty) anchor.
  EXPECT_FALSE(group->NestedAnchor().HasValue());
  const TShapePropertiesPtr second = TShapeProperties_Create();
  second->SetShapeType(static_cast<TShapeType>(1));
  group->AddChild(second);
  EXPECT_TRUE(group->NestedAnchor() == AnchorAt(4));
  EXPECT_EQ(group->NestedOptions(), placement->ShapeOptions());
  EXPECT_EQ(U8(group->GetAlternateText()), "placed");
  EXPECT_EQ(group->Children(2), second);

  // A group with its own anchor keeps its own anchor and options.
  group->SetAnchor(AnchorAt(9));
  EXPECT_TRUE(group->NestedAnchor() == AnchorAt(9));
  EXPECT_EQ(group->NestedOptions(), group->ShapeOptions());
}

TEST(TShapeProperties, AlternateText) {
  const auto description = static_cast<std::int32_t>(TShapeOption::wzDescription);
  const auto wordArt = static_cast<std::int32_t>(TShapeOption::gtextUNICODE);
  const TShapePropertiesPtr shape = TShapeProperties_Create();
  shape->SetShapeName(u"Rectangle 1");
  EXPECT_EQ(U8(shape->GetAlternateText()), "Rectangle 1");
  shape->ShapeOptions()->SetString(wordArt, u"art");
  EXPECT_EQ(U8(shape->GetAlternateText()), "art");
  shape->ShapeOptions()->SetString(description, u"desc");
  EXPECT_EQ(U8(shape->GetAlternateText()), "desc");
}

TEST(TShapeProperties, CloneIsDeep) {
  const TShapePropertiesPtr shape = TShapeProperties_Create();
  shape->SetShapeName(u"source");
  shape->SetShapeGeom(TShapeGeom_Create(u"rect"));
  shape->SetShapeThemeFont(TShapeFont_Create(TFontScheme::Minor, TDrawingColor::FromRgb(1, 2, 3)));
  shape->SetText(TDrawingRichString(u"text"));
  shape->SetAnchor(AnchorAt(2));
  shape->SetzOrder(7);
  shape->AddChild(TShapeProperties_Create());

  const TShapePropertiesPtr copy = shape->Clone();
  EXPECT_NE(copy->ShapeOptions(), shape->ShapeOptions());
  EXPECT_NE(copy->ShapeGeom(), shape->ShapeGeom());
  EXPECT_NE(copy->ShapeThemeFont(), shape->ShapeThemeFont());
  EXPECT_TRUE(copy->ShapeThemeFont()->Equals(shape->ShapeThemeFont().get()));
  ASSERT_EQ(copy->ChildrenCount(), 1);
  EXPECT_NE(copy->Children(1), shape->Children(1));
  EXPECT_EQ(U8(copy->Text().Get_Value()), "text");
  EXPECT_TRUE(copy->Anchor() == shape->Anchor());
  EXPECT_EQ(copy->zOrder(), 7);

  copy->SetShapeName(u"copy");
  copy->ShapeOptions()->SetLong(0x181, 5, 0);
  copy->AddChild(TShapeProperties_Create());
  EXPECT_EQ(U8(shape->ShapeName()), "source");
  EXPECT_EQ(shape->ShapeOptions()->AsLong(0x181, 0), 0);
  EXPECT_EQ(shape->ChildrenCount(), 1);
}

TEST(TShapeProperties, TextThroughTheThemeFont) {
  const TShapePropertiesPtr shape = TShapeProperties_Create();
  shape->SetText(TDrawingRichString(u"ab"));
  EXPECT_EQ(shape->TextAsRichString(nullptr).Get_RTFRunCount(), 0);
  EXPECT_EQ(U8(shape->TextAsRichString(nullptr).Value()), "ab");
}

// Groups read from files are capped in depth: deeper data raises instead of exhausting the stack.
TEST(TShapeProperties, GroupDepthIsCapped) {
  TShapePropertiesPtr chain = TShapeProperties_Create();
  for (std::int32_t level = 2; level <= kMaxShapeGroupDepth; ++level) {
    TShapePropertiesPtr group = TShapeProperties_Create();
    group->AddChild(chain);
    chain = group;
  }
  EXPECT_EQ(chain->GroupDepth(), kMaxShapeGroupDepth);
  EXPECT_NO_THROW(chain->Clone());
  TShapePropertiesPtr tooDeep = TShapeProperties_Create();
  EXPECT_THROW(tooDeep->AddChild(chain), ETabulonCoreException);
  EXPECT_EQ(tooDeep->ChildrenCount(), 0);

  // Filled from the top down: the innermost shape learns nothing of its parents, so the readers
  // check the level they descend to, and depth-walking operations raise.
  const TShapePropertiesPtr top = TShapeProperties_Create();
  TShapePropertiesPtr current = top;
  for (std::int32_t level = 2; level <= kMaxShapeGroupDepth + 1; ++level) {
    TShapePropertiesPtr child = TShapeProperties_Create();
    current->AddChild(child);
    current = child;
  }
  EXPECT_THROW(top->GroupDepth(), ETabulonCoreException);
  EXPECT_THROW(top->Clone(), ETabulonCoreException);
  EXPECT_NO_THROW(CheckShapeGroupDepth(kMaxShapeGroupDepth));
  EXPECT_THROW(CheckShapeGroupDepth(kMaxShapeGroupDepth + 1), ETabulonCoreException);
}

TEST(TShapeProperties, GroupCannotContainItself) {
  const TShapePropertiesPtr a = TShapeProperties_Create();
  const TShapePropertiesPtr b = TShapeProperties_Create();
  EXPECT_THROW(a->AddChild(a), ETabulonCoreException);
  a->AddChild(b);
  EXPECT_THROW(b->AddChild(a), ETabulonCoreException);
  EXPECT_EQ(b->ChildrenCount(), 0);
}

}  // namespace
}  // namespace tabulon
