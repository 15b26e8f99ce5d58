/*
 * Checks a drawing shape's property object through its factory: defaults, object paths, the anchor
 * and options a group borrows from its first child, alternate text, deep cloning and the limits on
 * nesting. A second part feeds fill pictures through a fake workbook whose export calls write
 * recognisable bytes, so the tests can tell which route a picture took, from an embedded record or
 * from a picture index. Shapes hold their options in a list, and the picture tests put the data
 * there before asking the shape, or the list itself, for an image.
 */
#include "engine/shapes/shape_properties.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "engine/graphics/image_utils.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// The row is the only part that varies: AnchorAt(4) runs from row 4 to row 6 with the other
// arguments fixed. Anchors built from different rows therefore differ, and two calls with the same
// row compare equal, which the anchor checks below rely on.
TClientAnchor AnchorAt(std::int32_t row) {
  return TClientAnchor::Create(true, TTbnAnchorType::MoveAndSize, row, 0, 1, 0, row + 2, 0, 3, 0);
}

TEST(TShapeProperties, NewObject) {
  const TShapePropertiesPtr shape = TShapeProperties_Create();
  EXPECT_TRUE(shape->Print());
  EXPECT_TRUE(shape->Visible());
  EXPECT_EQ(shape->ObjectType(), TObjectType::Undefined);
  EXPECT_EQ(shape->ShapeType(), TShapeType::NotPrimitive);
  // ASSERT stops the test here, because the next line dereferences the option list.
  ASSERT_NE(shape->ShapeOptions(), nullptr);
  EXPECT_TRUE(shape->ShapeOptions()->Keys().empty());
  EXPECT_EQ(shape->ChildrenCount(), 0);
  EXPECT_FALSE(shape->Anchor().HasValue());
  EXPECT_TRUE(shape->Text().IsNull());
  EXPECT_TRUE(shape->TextAsRichString(nullptr).IsEmpty());
  // Children counts from 1, so on a shape without children even the first index is out of range
  // and throws.
  EXPECT_THROW(shape->Children(1), std::exception);
}

TEST(TShapeProperties, ObjectPaths) {
  struct Case {
    const char16_t* absolute;
    const char* path;
  };
  // The relative path is what remains after the leading separator and the first component:
  // "\3\0\2" loses "\3" and gives "0\2". A path with one component leaves nothing, and "5\1",
  // lacking the leading separator, gives an empty path instead of "1".
  const Case cases[] = {{u"\\5", ""}, {u"\\5\\1", "1"}, {u"\\3\\0\\2", "0\\2"}, {u"", ""}, {u"5\\1", ""}};
  const TShapePropertiesPtr shape = TShapeProperties_Create();
  for (const Case& c : cases) {
    // One shape serves all the cases, so each call must replace the earlier path completely; the
    // empty results would otherwise show what the previous case left behind.
    shape->SetObjectPathAbsolute(c.absolute);
    EXPECT_EQ(U8(shape->ObjectPath()), c.path) << U8(c.absolute);
  }
  shape->SetShapeId(2049);
  // The path by shape id is a bar followed by the id in decimal, and does not depend on the
  // absolute path set above.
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
  // With a second child present, the first one is taken as the group's own placement record and
  // its anchor is passed on.
  EXPECT_TRUE(group->NestedAnchor() == AnchorAt(4));
  // Compares pointers: the group hands out the first child's option list itself, not a copy.
  EXPECT_EQ(group->NestedOptions(), placement->ShapeOptions());
  // The group has no description of its own, so the text arrives through the nested options.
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
  // The three sources are filled from the weakest to the strongest, so each step proves that the
  // new one overrides the last: name, then word art text, then description.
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

  // The checks that follow compare pointers to show that the parts are separate objects, and
  // values to show that their content came along.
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

  // Changes the copy after cloning. The source must keep its name, its one child and its missing
  // 0x181 option, for which AsLong returns the default of 0 passed to it.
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
  // Without a theme font, plain text converts to a rich string with no formatting runs, and a null
  // argument is accepted.
  EXPECT_EQ(shape->TextAsRichString(nullptr).Get_RTFRunCount(), 0);
  EXPECT_EQ(U8(shape->TextAsRichString(nullptr).Value()), "ab");
}

// Groups read from files are capped in depth: deeper data raises instead of exhausting the stack.
TEST(TShapeProperties, GroupDepthIsCapped) {
  TShapePropertiesPtr chain = TShapeProperties_Create();
  // A lone shape already has depth 1, so wrapping starts at level 2 and the chain ends at exactly
  // the permitted depth. Building from the inside out lets AddChild see the full depth of what it
  // is given.
  for (std::int32_t level = 2; level <= kMaxShapeGroupDepth; ++level) {
    TShapePropertiesPtr group = TShapeProperties_Create();
    group->AddChild(chain);
    chain = group;
  }
  EXPECT_EQ(chain->GroupDepth(), kMaxShapeGroupDepth);
  EXPECT_NO_THROW(chain->Clone());
  TShapePropertiesPtr tooDeep = TShapeProperties_Create();
  EXPECT_THROW(tooDeep->AddChild(chain), ETabulonCoreException);
  // The depth check comes before the insertion, so a refused child leaves the group as it was.
  EXPECT_EQ(tooDeep->ChildrenCount(), 0);

  // Filled from the top down: the innermost shape learns nothing of its parents, so the readers
  // check the level they descend to, and depth-walking operations raise.
  const TShapePropertiesPtr top = TShapeProperties_Create();
  TShapePropertiesPtr current = top;
  // Runs one level past the cap. Each AddChild receives a shape without children, so none of them
  // fails, and the excess shows up later in GroupDepth and Clone.
  for (std::int32_t level = 2; level <= kMaxShapeGroupDepth + 1; ++level) {
    TShapePropertiesPtr child = TShapeProperties_Create();
    current->AddChild(child);
    current = child;
  }
  EXPECT_THROW(top->GroupDepth(), ETabulonCoreException);
  EXPECT_THROW(top->Clone(), ETabulonCoreException);
  // The cap is inclusive: the maximum itself passes and one more throws.
  EXPECT_NO_THROW(CheckShapeGroupDepth(kMaxShapeGroupDepth));
  EXPECT_THROW(CheckShapeGroupDepth(kMaxShapeGroupDepth + 1), ETabulonCoreException);
}

TEST(TShapeProperties, GroupCannotContainItself) {
  const TShapePropertiesPtr a = TShapeProperties_Create();
  const TShapePropertiesPtr b = TShapeProperties_Create();
  EXPECT_THROW(a->AddChild(a), ETabulonCoreException);
  a->AddChild(b);
  // Here the cycle is indirect, since a already holds b. Accepting it would give walks over the
  // children no end, so AddChild must look below the shape it is given and not just compare it
  // with the group.
  EXPECT_THROW(b->AddChild(a), ETabulonCoreException);
  EXPECT_EQ(b->ChildrenCount(), 0);
}

}  // namespace
}  // namespace tabulon

namespace tabulon {
namespace {

// Exports a BLIP as its kind code followed by the record bytes; a picture index as "img", the
// index and the object path's length. An empty export when told to.
class TPictureWorkbook : public testing::TFakeExcelFile {
 public:
  void SaveGraphicToStream(std::span<const std::uint8_t> blip, std::int32_t kind,
                           rtl::TStream& stream) override {
    // Returning before the kind byte leaves the stream completely empty, which is the state the
    // shape must read as no picture.
    if (writeNothing) return;
    const std::uint8_t code = static_cast<std::uint8_t>(kind);
    stream.Write(&code, 1);
    stream.Write(blip.data(), static_cast<std::int32_t>(blip.size()));
  }
  void GetImage(std::int32_t index, const std::u16string& path, TXlsImgType&, rtl::TStream& stream,
                bool) override {
    // Index and path length are cut to one byte each, so tests must keep both below 256 for the
    // expected bytes to match.
    const std::uint8_t bytes[] = {'i', 'm', 'g', static_cast<std::uint8_t>(index),
                                  static_cast<std::uint8_t>(path.size())};
    stream.Write(bytes, 5);
  }
  bool writeNothing = false;
};

// Option key under which these tests store a fill picture, either as record bytes or as an index
// into the workbook's pictures.
constexpr std::int32_t kFillBlip = 0x186;

// Sizes the buffer by the whole stream but reads from the current position, so the stream must
// stand at its start.
std::vector<std::uint8_t> ReadAll(rtl::TStream& stream) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size()));
  stream.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

TEST(TShapeProperties, TextureFromBlipRecord) {
  struct Case {
    std::vector<std::uint8_t> record;
    std::int32_t kind;  // -1: no picture
  };
  // The first row carries an extra byte 9 after the header to show that payload reaches the
  // export. The "unknown instance" row differs from the PNG header only in its second byte, 0x12
  // for 0x6E, so the trailing bytes alone do not select a kind.
  const Case cases[] = {
      {{0x00, 0x6E, 0x1F, 0xF0, 9}, 3},  // PNG
      {{0x40, 0x3D, 0x1A, 0xF0}, 0},     // EMF
      {{0x80, 0x7A, 0x1F, 0xF0}, 4},     // DIB
      {{0xA0, 0x46, 0x1D, 0xF0}, 2},     // JPEG
      {{0x60, 0x21, 0x1B, 0xF0}, 1},     // WMF
      {{0x00, 0x12, 0x1F, 0xF0}, -1},    // unknown instance
      {{0x00, 0x6E, 0x1F}, -1},          // too short
  };
  TPictureWorkbook workbook;
  for (const Case& c : cases) {
    const TShapePropertiesPtr shape = TShapeProperties_Create();
    shape->ShapeOptions()->SetByteArray(kFillBlip, c.record, false);
    shape->ShapeOptions()->SetLong(0x189, 127000, 0);
    shape->ShapeOptions()->SetLong(0x18A, 25400, 0);
    // Starting from -1 shows that the call itself sets the width to 0 when there is no picture.
    double width = -1;
    double height = -1;
    const std::unique_ptr<rtl::TStream> stream = shape->GetTextureImageStream(&workbook, width, height);
    if (c.kind < 0) {
      EXPECT_EQ(stream, nullptr);
      EXPECT_EQ(width, 0);
      continue;
    }
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Position(), 0);
    // The exporter gets the record unchanged, header included, so the expected output is the kind
    // byte followed by the entire record.
    std::vector<std::uint8_t> expected{static_cast<std::uint8_t>(c.kind)};
    expected.insert(expected.end(), c.record.begin(), c.record.end());
    EXPECT_EQ(ReadAll(*stream), expected);
    // Sizes are stored in EMU, 12700 to the point: 127000 gives 10 and 25400 gives 2.
    EXPECT_DOUBLE_EQ(width, 10);
    EXPECT_DOUBLE_EQ(height, 2);
  }
  // An export that writes nothing gives no picture.
  workbook.writeNothing = true;
  const TShapePropertiesPtr shape = TShapeProperties_Create();
  // This header is accepted in the table above, so the null result can come only from the empty
  // export.
  shape->ShapeOptions()->SetByteArray(kFillBlip, std::vector<std::uint8_t>{0x00, 0x6E, 0x1F, 0xF0}, false);
  double width = 0;
  double height = 0;
  EXPECT_EQ(shape->GetTextureImageStream(&workbook, width, height), nullptr);
}

TEST(TShapeProperties, TextureFromPictureStore) {
  TPictureWorkbook workbook;
  const TShapePropertiesPtr shape = TShapeProperties_Create();
  shape->SetObjectPathAbsolute(u"\\2\\0\\1");
  double width = 0;
  double height = 0;
  // Zero and negative indexes name no picture, and the workbook's output must not appear for them.
  for (std::int64_t index : {0, -3}) {
    // Add replaces a value already stored under the key, which lets the loop and the valid index
    // after it reuse one shape.
    shape->ShapeOptions()->Add(kFillBlip, TShapeOptionValue::Create(true, index));
    EXPECT_EQ(shape->GetTextureImageStream(&workbook, width, height), nullptr) << index;
  }
  shape->ShapeOptions()->Add(kFillBlip, TShapeOptionValue::Create(true, 2));
  const std::unique_ptr<rtl::TStream> stream = shape->GetTextureImageStream(&workbook, width, height);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ReadAll(*stream), (std::vector<std::uint8_t>{'i', 'm', 'g', 2, 3}));  // path "0\1"
  // No fill picture at all needs no workbook.
  EXPECT_EQ(TShapeProperties_Create()->GetTextureImageStream(nullptr, width, height), nullptr);
}

TEST(TShapeOptionList, AsImage) {
  TPictureWorkbook workbook;
  const TShapeOptionListPtr options = TShapeOptionList_Create();
  EXPECT_TRUE(options->AsImage(&workbook, u"", kFillBlip).empty());
  options->Add(kFillBlip, TShapeOptionValue::Create(true, 4));
  const TShapeOptionListPtr copy = options->Clone();
  EXPECT_EQ(copy->AsImage(&workbook, u"ab", kFillBlip), (std::vector<std::uint8_t>{'i', 'm', 'g', 4, 2}));
  // The same number without the flag is a plain value and not a picture index, so it yields no
  // image.
  options->Add(kFillBlip, TShapeOptionValue::Create(false, 4));
  EXPECT_TRUE(options->AsImage(&workbook, u"", kFillBlip).empty());
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  options->SetByteArray(kFillBlip, bytes, false);
  // Stored bytes are returned as they are, without a workbook; only an index needs one.
  EXPECT_EQ(options->AsImage(nullptr, u"", kFillBlip), bytes);
  options->SetImage(0x104, bytes);
  EXPECT_EQ(options->AsImage(nullptr, u"", 0x104), bytes);
}

}  // namespace
}  // namespace tabulon
