// Object, comment and control properties: copies, comparison, the standard comment box, the
// legacy-drawing loader and the merge of control definitions; kept graphic frames and parts.
#include "engine/shapes/object_properties.h"

#include <gtest/gtest.h>

#include "engine/core/parts_and_relationships.h"
#include "engine/shapes/comment_locator.h"
#include "engine/shapes/legacy_drawing_info.h"
#include "engine/shapes/object_extension.h"
#include "engine/shapes/shape_properties.h"
#include "engine/styles/drawing_color.h"

using namespace tabulon;

namespace {

// Rows of 300 twips (20 px), columns of 64 px.
class TObjPropsRowColSize : public IRowColSize {
 public:
  std::int32_t DefaultRowHeightVisual(bool) override { return 300; }
  bool IsEmptyRow(std::int32_t) override { return false; }
  std::int32_t GetRowHeight(std::int32_t, bool) override { return 300; }
  // In the units of ColMult: 2048 / 32 gives the 64 pixels.
  std::int32_t GetColWidth(std::int32_t, bool) override { return 2048; }
  void GetCachedFont0(TCachedFontWidth&) override {}
  void SetCachedFont0(const TCachedFontWidth&) override {}
  std::int32_t Get_DefaultColWidth() override { return 2048; }
  void Set_DefaultColWidth(std::int32_t) override {}
  bool Get_ShowFormulaText() override { return false; }
  void Set_ShowFormulaText(bool) override {}
  void Get_GetDefaultFont(TTbnFont&) override {}
  // Corrections of 1 and a scaling of 100 are neutral, so the expected pixel values below follow
  // from the plain row and column sizes.
  double Get_WidthCorrection() override { return 1; }
  void Set_WidthCorrection(double) override {}
  double Get_HeightCorrection() override { return 1; }
  void Set_HeightCorrection(double) override {}
  std::int32_t Get_ScreenScaling() override { return 100; }
  void Set_ScreenScaling(std::int32_t) override {}
  double ColMult() override { return 32; }
};

// Sets nothing but the legacy id, the one property the loader tests need to tell objects apart.
TObjectPropertiesPtr ObjPropsWithLegacyId(std::u16string id) {
  auto props = std::make_shared<TObjectProperties>();
  props->LegacyShapeId = std::move(id);
  return props;
}

}  // namespace

TEST(ObjectProperties, NewObjectsAndComparison) {
  TObjectProperties fresh;
  ASSERT_NE(fresh.TextProperties, nullptr);
  EXPECT_TRUE(fresh.TextProperties->LockText);
  EXPECT_EQ(fresh.TextProperties->HAlignment, 1);
  EXPECT_FALSE(fresh.LockAspectRatio);
  EXPECT_FALSE(fresh.DefaultsToLockedAspectRatio());
  EXPECT_EQ(fresh.ObjectIndex, -1);
  EXPECT_FALSE(fresh.IsWebAddin());
  EXPECT_TRUE(fresh.GetRichText(nullptr).Value().empty());
  // Unlike the default constructor, this one creates no text properties, so code that gets an
  // object has to allow for null there.
  TObjectProperties anchored(TClientAnchor::Create(), u"", u"Box 1");
  EXPECT_EQ(anchored.TextProperties, nullptr);
  EXPECT_FALSE(anchored.LockAspectRatio);

  TObjectProperties a;
  a.ShapeFill = TSolidFill_Create(TDrawingColor::FromRgb(1, 2, 3));
  TObjectPropertiesPtr b = a.CloneObject();
  EXPECT_TRUE(a.Equals(b.get()));
  EXPECT_NE(a.ShapeFill, b->ShapeFill);  // own copy, same value
  // Each change is undone before the next one, so every comparison tests a single property.
  b->Hidden = true;
  EXPECT_FALSE(a.Equals(b.get()));
  b->Hidden = false;
  // KeptText is carried along but left out of Equals, so two objects can be equal and still differ
  // here.
  b->KeptText = u"not compared";
  EXPECT_TRUE(a.Equals(b.get()));
  // A fill on one side only must count as a difference and must not be dereferenced.
  b->ShapeFill = nullptr;
  EXPECT_FALSE(a.Equals(b.get()));
  // Another class never compares equal.
  TCommentProperties comment;
  EXPECT_FALSE(a.Equals(&comment));
  TImageProperties picture;
  EXPECT_FALSE(picture.Equals(&a));
}

TEST(ObjectProperties, ClonesOwnTheirPartsAndChildrenKeepTheirClass) {
  auto group = std::make_shared<TObjectProperties>();
  group->Children.push_back(std::make_shared<TCommentProperties>());
  group->Extension = std::make_unique<TXlsxObjectExtension>();
  group->Extension->ExtensionType = TExtensionType::WebExtension;
  // Creates the combo box settings if there are none yet and returns a reference to them, so they
  // can be filled in directly.
  group->EnsureComboBoxProperties().SelectedFlags = {true, false};
  group->TextProperties->Rotation = 2;

  // The static type is the base class. The casts that follow prove that the copy, and each child
  // inside it, keeps its real class.
  std::unique_ptr<TImageProperties> copy = group->Clone();
  auto* objectCopy = dynamic_cast<TObjectProperties*>(copy.get());
  ASSERT_NE(objectCopy, nullptr);
  EXPECT_TRUE(objectCopy->IsWebAddin());
  ASSERT_EQ(objectCopy->Children.size(), 1u);
  EXPECT_NE(objectCopy->Children[0], group->Children[0]);
  EXPECT_NE(dynamic_cast<TCommentProperties*>(objectCopy->Children[0].get()), nullptr);
  // Changes made in the copy must not show in the source, which would happen if the nested
  // settings were shared between the two.
  objectCopy->ComboBoxProperties->SelectedFlags[1] = true;
  objectCopy->TextProperties->Rotation = 0;
  EXPECT_FALSE(group->ComboBoxProperties->SelectedFlags[1]);
  EXPECT_EQ(group->TextProperties->Rotation, 2);

  // Inc goes through the class's own copy.
  group->Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 0, 0, 0, 0, 3, 0, 2, 0);
  std::unique_ptr<TImageProperties> shifted = group->Inc();
  EXPECT_NE(dynamic_cast<TObjectProperties*>(shifted.get()), nullptr);
  // Only the copy moves down by one row, from 0 to 1. The source anchor stays where it was.
  EXPECT_EQ(shifted->Anchor->Row1, 1);
  EXPECT_EQ(group->Anchor->Row1, 0);
}

TEST(ObjectProperties, StandardCommentBox) {
  TObjPropsRowColSize sizes;
  // The first three members are the input: the commented cell and the range it belongs to. The
  // last three are the expected top left corner of the box.
  struct TCase {
    std::int32_t row, col;
    TXlsCellRange range;
    std::int32_t row1, dy1Pix, col1;
  };
  // The box starts one row above the cell, 8 pixels down, and one column right of the range. Cell
  // row 5 with right edge 3 gives row 4, column 4, and a range reaching to column 5 gives column
  // 6. In row 1 the box stays in that row with offset 0.
  const TCase cases[] = {
      {5, 3, TXlsCellRange::Create(5, 3, 5, 3), 4, 8, 4},
      // Right of the whole merged range.
      {5, 3, TXlsCellRange::Create(5, 3, 6, 5), 4, 8, 6},
      // No row above the first one.
      {1, 3, TXlsCellRange::Create(1, 3, 1, 3), 1, 0, 4},
  };
  for (const TCase& c : cases) {
    // Packs row and right edge into one number that differs for each case: 503, 505 and 103.
    SCOPED_TRACE(c.row * 100 + c.range.Right);
    TCommentPropertiesPtr box = TCommentProperties::CreateStandard(c.row, c.col, c.range, sizes);
    ASSERT_TRUE(box->Anchor.has_value());
    const TClientAnchor& anchor = *box->Anchor;
    EXPECT_EQ(anchor.AnchorType, TTbnAnchorType::NoMoveNoSize);
    EXPECT_EQ(anchor.Row1, c.row1);
    EXPECT_EQ(anchor.Dy1Pix(sizes), c.dy1Pix);
    EXPECT_EQ(anchor.Col1, c.col1);
    EXPECT_EQ(anchor.Dx1Pix(sizes), 14);
    double height = 0;
    double width = 0;
    // Fills both values through references, height first. Swapping the arguments would still
    // compile.
    anchor.CalcImageCoords(height, width, sizes);
    // The size must come out the same wherever the box starts. The tolerance of 1 leaves room for
    // rounding when the corners are stored relative to cells.
    EXPECT_NEAR(height, 75, 1);
    EXPECT_NEAR(width, 130, 1);
  }
  TCommentPropertiesPtr box =
      TCommentProperties::CreateStandard(5, 3, TXlsCellRange::Create(5, 3, 5, 3), sizes);
  EXPECT_EQ(box->Contrast, 65536);
  EXPECT_EQ(box->TransparentColor, -1);
  EXPECT_TRUE(box->Lock && box->Print);
  auto* fill = dynamic_cast<ISolidFill*>(box->ShapeFill.get());
  ASSERT_NE(fill, nullptr);
  // The background is kept as a system colour, not as fixed RGB values.
  EXPECT_TRUE(fill->Color() == TDrawingColor::FromSystem(TSystemColor::InfoBk));
  EXPECT_NE(box->ShapeBorder, nullptr);
}

TEST(ObjectProperties, SpinAndTextSettings) {
  EXPECT_TRUE(TSpinProperties::Null().IsNull());
  EXPECT_FALSE(TSpinProperties::Create(0, 100, 1, 0, 10).IsNull());
  TSpinProperties onlyValue = TSpinProperties::Null();
  // Value and Horizontal do not count towards IsNull, so settings holding nothing else are still
  // treated as absent.
  onlyValue.Value = 5;
  onlyValue.Horizontal = true;
  EXPECT_TRUE(onlyValue.IsNull());

  TObjectTextProperties text;
  // The static form accepts null on either side: two nulls are equal, one null is not equal to an
  // object.
  EXPECT_TRUE(TObjectTextProperties::EqualValues(nullptr, nullptr));
  EXPECT_FALSE(TObjectTextProperties::EqualValues(&text, nullptr));
  EXPECT_TRUE(TObjectTextProperties::EqualValues(&text, text.Clone().get()));
}

TEST(LegacyDrawingInfo, LoaderIndexesAndCountsDown) {
  TObjPropLoader loader;
  // The id starts with a real NUL character, built separately because a string read from a literal
  // would end at it. Only this form is indexed by its number, here 1025.
  TObjectPropertiesPtr indexed = ObjPropsWithLegacyId(std::u16string(1, u'\0') + u"s1025");
  // Here the prefix is spelled out as text. The object is counted and listed but cannot be looked
  // up by number.
  TObjectPropertiesPtr plain = ObjPropsWithLegacyId(u"_x0000_s1026");
  loader.Add(indexed);
  loader.Add(plain);
  EXPECT_EQ(loader.Get_Count(), 2);
  TObjectPropertiesPtr found;
  ASSERT_TRUE(loader.TryGetValue(1025, found));
  EXPECT_EQ(found, indexed);
  EXPECT_FALSE(loader.TryGetValue(1026, found));
  // The list keeps the order of adding and starts at 0, so with two objects index 2 is already out
  // of range.
  EXPECT_EQ(loader.GetFromList(1), plain);
  EXPECT_THROW(loader.GetFromList(2), std::exception);

  // Unknown numbers and repeated marks leave the count alone.
  loader.MarkAlreadyLoaded(77);
  loader.MarkAlreadyLoaded(1025);
  loader.MarkAlreadyLoaded(1025);
  // AlreadyLoaded takes the position in the list, while MarkAlreadyLoaded takes the shape number.
  // Position 0 is the object numbered 1025.
  EXPECT_TRUE(loader.AlreadyLoaded(0));
  EXPECT_FALSE(loader.AlreadyLoaded(1));
  // Two objects were added and one was marked, so one is left. Had the repeated mark counted, the
  // count would have reached zero.
  EXPECT_TRUE(loader.HasRemaining());

  TObjPropLoader all;
  for (std::int32_t n = 1; n <= 3; ++n) {
    // Adding n to the character 0 gives a single digit, so this way of building ids works for
    // numbers up to 9.
    all.Add(ObjPropsWithLegacyId(std::u16string(1, u'\0') + u"s" + std::u16string(1, char16_t(u'0' + n))));
  }
  for (std::int32_t n = 1; n <= 3; ++n) {
    // Checked before each mark, with 3, 2 and then 1 object left. Only the third mark may bring
    // the count to zero.
    EXPECT_TRUE(all.HasRemaining());
    all.MarkAlreadyLoaded(n);
  }
  EXPECT_FALSE(all.HasRemaining());
}

TEST(LegacyDrawingInfo, ControlDefinitionsMergeIntoTheObject) {
  // Each merge gets a fresh target, so that no value left by an earlier merge can satisfy a check.
  // The type is set to Undefined to show whether the merge changes it.
  auto untypedShape = [] {
    auto props = std::make_shared<TObjectProperties>();
    props->ShapeOptions = TShapeProperties_Create();
    props->ShapeOptions->SetObjectType(TObjectType::Undefined);
    return props;
  };

  TControlDefinition plain;
  plain.Name = u"Button 1";
  plain.Texts = {u"a", u"b", u"c"};
  plain.SecondFlag = true;
  TObjectPropertiesPtr target = untypedShape();
  plain.MixProps(*target);
  // A definition with neither form control nor control properties gives the shape type 8.
  EXPECT_EQ(target->ShapeOptions->ObjectType(), static_cast<TObjectType>(8));
  EXPECT_EQ(target->ShapeName, u"Button 1");
  EXPECT_EQ(target->DefinitionTexts[2], u"c");
  EXPECT_TRUE(target->DefinitionFlag);
  EXPECT_FALSE(target->SecondDefinitionFlag);

  TControlDefinition spinner;
  spinner.FormControlProperties = std::make_unique<TFormControlProperties>();
  // The definition owns these properties. The reference stays valid and is used again further down
  // to change the same definition before a second merge.
  TFormControlProperties& form = *spinner.FormControlProperties;
  form.Min = 1;
  form.Max = 30;
  form.Page = 5;
  form.LinkedCell = u"$A$1";
  target = untypedShape();
  // Removed on purpose: the merge has to create the text properties when the target has none.
  target->TextProperties.reset();
  spinner.MixProps(*target);
  // Without an object type the shape keeps its own.
  EXPECT_EQ(target->ShapeOptions->ObjectType(), TObjectType::Undefined);
  EXPECT_EQ(target->SpinProperties.Min, 1);
  EXPECT_EQ(target->SpinProperties.Max, 30);
  EXPECT_EQ(target->SpinProperties.Page, 5);
  // No increment was set on the form, and the merged settings end up with 1.
  EXPECT_EQ(target->SpinProperties.Incr, 1);
  EXPECT_EQ(target->ControlValue, 0);  // not given
  EXPECT_EQ(target->LinkedCell, u"$A$1");
  ASSERT_NE(target->TextProperties, nullptr);
  EXPECT_NE(target->ComboBoxProperties, nullptr);

  form.ObjectType = 18;
  // A page of -1 stands for not given, so the 5 from the first merge must not appear in the new
  // target.
  form.Page = -1;
  target = untypedShape();
  spinner.MixProps(*target);
  EXPECT_EQ(target->ShapeOptions->ObjectType(), static_cast<TObjectType>(18));
  EXPECT_EQ(target->SpinProperties.Page, 16);  // the default settings'

  TControlDefinition activeX;
  activeX.ControlProperties = std::make_unique<TControlProperties>();
  activeX.ControlProperties->PictureData = {1, 2, 3};
  activeX.ControlProperties->PictureContentType = u"image/png";
  activeX.ControlProperties->Locked = false;
  activeX.ControlProperties->ControlFlag = true;
  target = untypedShape();
  activeX.MixProps(*target);
  EXPECT_FALSE(target->Lock);
  EXPECT_TRUE(target->ControlFlag);
  // The picture bytes of the control become a blip fill on the object, with no fill mode set. The
  // assertion guards the dereferences that follow.
  ASSERT_NE(target->BlipFill, nullptr);
  EXPECT_EQ(target->BlipFill->Blip()->PictureData().size(), 3u);
  EXPECT_EQ(target->BlipFill->FillMode(), nullptr);
}

TEST(ObjectExtension, WebExtensionsCopyTheirParts) {
  // An extension may have no parts at all. Cloning must cope with the null pointer and keep it
  // null.
  TXlsxWebExtension empty(nullptr);
  empty.ExtensionType = TExtensionType::WebExtension;
  std::unique_ptr<TXlsxObjectExtension> emptyCopy = empty.Clone();
  EXPECT_EQ(static_cast<TXlsxWebExtension&>(*emptyCopy).Parts, nullptr);
  EXPECT_EQ(emptyCopy->ExtensionType, TExtensionType::WebExtension);

  auto parts = std::make_unique<TPartsAndRelationships>();
  parts->PartName = u"/xl/webextensions/webextension1.xml";
  parts->Children->push_back(std::make_unique<TPartsAndRelationships>());
  TXlsxWebExtension full(std::move(parts));
  std::unique_ptr<TXlsxObjectExtension> fullCopy = full.Clone();
  const auto& copiedParts = static_cast<TXlsxWebExtension&>(*fullCopy).Parts;
  ASSERT_NE(copiedParts, nullptr);
  // The copy has its own tree of parts, children included, so either extension can be destroyed or
  // changed without touching the other.
  EXPECT_NE(copiedParts, full.Parts);
  EXPECT_EQ(copiedParts->PartName, full.Parts->PartName);
  EXPECT_EQ(copiedParts->Children->size(), 1u);

  // Constructed with false, a part has no child list at all, as opposed to an empty one. Code that
  // walks the children must check the pointer first.
  TPartsAndRelationships leaf(false);
  EXPECT_EQ(leaf.Own()->Children, nullptr);

  TXlsxObjectExtension slicer;
  slicer.ExtensionType = TExtensionType::Slicer;
  slicer.Xml = u"<sle:slicer/>";
  std::unique_ptr<TXlsxObjectExtension> slicerCopy = slicer.Clone();
  EXPECT_EQ(slicerCopy->Xml, slicer.Xml);
  // A plain extension stays a plain one when cloned and does not turn into the web class.
  EXPECT_EQ(dynamic_cast<TXlsxWebExtension*>(slicerCopy.get()), nullptr);
}

TEST(CommentLocator, FindsBoxesByCellAndCommentsByShape) {
  TCommentLocator locator;
  auto box = std::make_shared<TCommentProperties>();
  locator.Add(TOneCellRef::Create(3, 2), box);
  TObjectPropertiesPtr found;
  EXPECT_TRUE(locator.TryGetValue(TOneCellRef::Create(3, 2), found));
  // The locator hands back the very object that was added, not a copy, so changes made through it
  // are seen by everyone holding the box.
  EXPECT_EQ(found, box);
  // Row and column are not interchangeable in the key: the box sits at 3, 2 and must not be found
  // at 2, 3.
  EXPECT_FALSE(locator.ContainsKey(TOneCellRef::Create(2, 3)));
  // A separate map, keyed by shape number and not by cell. It takes ownership of the comment info.
  locator.CommentsByShapeId.Add(
      1025, std::make_unique<TXlsxCommentInfo>(TCellAddress::Create(3, 2), u"Ann", TRichString(u"note")));
  EXPECT_TRUE(locator.CommentsByShapeId.ContainsKey(1025));
}
