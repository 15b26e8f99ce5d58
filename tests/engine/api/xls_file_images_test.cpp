// Pictures and drawing objects through the workbook object: 1-based indexes and their checks,
// anchors, auto shapes, fixed-point properties, linked pictures and the sheet background.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/image_properties.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/shapes/shape_properties.h"
#include "platform/rtl/stream.h"
#include "tests/engine/api/api_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;

// A 1 x 1 PNG.
const std::vector<std::uint8_t> kImagesTestPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
    0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
    0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The numbers are passed on unchanged, so their base depends on the receiver: 1-based through
// TXlsFile, 0-based when handed directly to the drawing as the linked picture test does.
TImageProperties ImagesTestPicture(std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                   std::int32_t col2) {
  TImageProperties props;
  props.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, col1, 0, row2, 0, col2, 0);
  return props;
}

// The columns are fixed at 1 to 2, so callers place several shapes apart by rows alone.
std::shared_ptr<IShapeProperties> ImagesTestRect(std::int32_t row1, std::int32_t row2) {
  std::shared_ptr<IShapeProperties> shape = TShapeProperties_Create();
  shape->SetShapeType(static_cast<TShapeType>(1));
  shape->SetObjectType(TObjectType::Rectangle);
  shape->SetShapeOptions(TShapeOptionList_Create());
  shape->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, 1, 0, row2, 0, 2, 0));
  return shape;
}

// A dialog sheet as far as its kind goes.
class TImagesTestDialogSheet : public TWorkSheet {
 public:
  using TWorkSheet::TWorkSheet;
  // This override is the one difference from a worksheet, so a refusal of the shape must come from
  // the sheet type.
  std::int32_t Get_SheetType() const override { return kDialogSheetKind; }
};

// Reaches past the workbook object to the first sheet's drawing, where indexes and rows are
// 0-based, so that tests can look at what is stored. The reference is good only while that sheet
// stays in the workbook.
TDrawing& ImagesTestDrawing(TXlsFile& xls) { return *xls.Workbook().Sheets().Get_Item(0)->ObjectDrawing; }

// With byObject false the index counts pictures; with true it counts every drawing object. The
// bytes are copied out before the local stream goes away, and type is filled by the call.
std::vector<std::uint8_t> PictureOf(TXlsFile& xls, std::int32_t index, TXlsImgType& type,
                                    bool byObject = false) {
  rtl::TMemoryStream out;
  xls.GetImage(index, u"", type, out, byObject);
  return {out.Bytes().begin(), out.Bytes().end()};
}

TEST(XlsFileImages, EveryOperationNeedsAnOpenWorkbook) {
  TXlsFile xls;
  TXlsImgType type{};
  std::vector<std::uint8_t> data;
  const std::vector<std::function<void()>> calls = {
      [&] { xls.AddImage(kImagesTestPng, TXlsImgType::Png, ImagesTestPicture(1, 1, 2, 2)); },
      [&] { xls.SetImage(1, kImagesTestPng, TXlsImgType::Png, false, u""); },
      [&] { xls.ObjectIndexToImageIndex(1); },
      [&] { xls.GetObjectAnchor(1, u""); },
      [&] { xls.AddAutoShape(ImagesTestRect(1, 2)); },
      [&] { xls.SetSheetBackground(kImagesTestPng); },
      [&] { xls.GetSheetBackground(type, data); },
      [&] { xls.SetObjectProperty(1, u"", 4, 2.5); },
  };
  // The position in the list is printed, since the calls have no names of their own.
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(CoreErrorOf(calls[i]), 2) << i;
}

// One picture and one shape make the image count 1 and the object count 2, so an index of 2 tells
// which of the two bounds a method uses.
TEST(XlsFileImages, IndexesOutsideTheirCountNameTheirParameter) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.AddImage(kImagesTestPng, TXlsImgType::Png, ImagesTestPicture(1, 1, 3, 3));
  xls.AddAutoShape(ImagesTestRect(5, 6));
  ASSERT_EQ(xls.Get_ImageCount(), 1);
  ASSERT_EQ(xls.Get_ObjectCount(), 2);
  TXlsImgType type{};
  struct TCase {
    std::function<void()> call;
    const char* parameter;
  };
  const TCase cases[] = {
      {[&] { PictureOf(xls, 2, type); }, "ImageIndex"},
      {[&] { PictureOf(xls, 3, type, true); }, "ImageIndex"},
      // By image index the bound is the image count, though the sheet has two objects.
      {[&] { xls.SetImage(2, kImagesTestPng, TXlsImgType::Png, false, u""); }, "ImageIndex"},
      {[&] { xls.DeleteImage(0); }, "ImageIndex"},
      {[&] { xls.ObjectIndexToImageIndex(3); }, "ObjectIndex"},
      {[&] { xls.GetObjectName(3); }, "ObjectIndex"},
      {[&] { xls.SendToBack(0); }, "ObjectIndex"},
      // A path exempts nothing when reading an anchor.
      {[&] { xls.GetObjectAnchor(3, u"\\1"); }, "ObjectIndex"},
  };
  // Code 5 is shared by the cases, so the parameter's name in the message is what tells them
  // apart. Reading a picture by object index still reports ImageIndex.
  for (const TCase& c : cases) {
    std::string message;
    EXPECT_EQ(CoreErrorOf(c.call, &message), 5) << c.parameter;
    EXPECT_NE(message.find(c.parameter), std::string::npos) << message;
  }
  // Setting an anchor with such a path is left to the drawing.
  EXPECT_NE(CoreErrorOf([&] {
              // Any outcome but 5 passes here; what the drawing makes of the path is not settled
              // by this test.
              xls.SetObjectAnchor(3, u"\\1",
                                  TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 0, 1, 0, 2, 0, 2, 0));
            }),
            5);
}

TEST(XlsFileImages, PicturesComeBackAsAddedAndIndexesConvert) {
  TXlsFile xls;
  xls.NewFile(1);
  // The shape goes in first so that the two numberings differ: the picture is image 1 but object
  // 2.
  xls.AddAutoShape(ImagesTestRect(1, 2));
  xls.AddImage(kImagesTestPng, TXlsImgType::Png, ImagesTestPicture(1, 1, 3, 3));
  TXlsImgType type{};
  EXPECT_EQ(PictureOf(xls, 1, type), kImagesTestPng);
  EXPECT_EQ(type, TXlsImgType::Png);
  EXPECT_EQ(PictureOf(xls, 2, type, true), kImagesTestPng);
  // Object 1 is no picture, and 0 is the answer for that; valid image indexes start at 1.
  EXPECT_EQ(xls.ObjectIndexToImageIndex(1), 0);
  EXPECT_EQ(xls.ObjectIndexToImageIndex(2), 1);
  EXPECT_EQ(xls.ImageIndexToObjectIndex(1), 2);
  // Rows 1 to 3 here are rows 0 to 2 in the drawing.
  const TClientAnchor anchor = xls.GetObjectAnchor(2, u"");
  EXPECT_EQ(anchor.Row1, 1);
  EXPECT_EQ(anchor.Row2, 3);
  // Object 2 of the workbook is object 1 of the drawing, so both the index and the rows shift by
  // one.
  EXPECT_EQ(ImagesTestDrawing(xls).GetObjectAnchor(1, u"").Row1, 0);
  EXPECT_EQ(ImagesTestDrawing(xls).GetObjectAnchor(1, u"").Row2, 2);
  EXPECT_EQ(xls.FindObjectByShapeId(xls.GetObjectShapeId(2)), 2);
}

TEST(XlsFileImages, AutoShapesGoOnlyOnWorksheetsAndChartSheets) {
  TXlsFile xls;
  xls.NewFile(1);
  // The return value is the new object's 1-based index, which grows by one with each shape.
  for (std::int32_t i = 1; i <= 3; ++i) EXPECT_EQ(xls.AddAutoShape(ImagesTestRect(i, i + 1)), i);
  EXPECT_EQ(xls.AddAutoShape(ImagesTestRect(5, 6)), 4);
  EXPECT_EQ(CoreErrorOf([&] { xls.AddAutoShape(nullptr); }), 167);

  // A macro sheet and a dialog sheet both refuse quietly: the result is -1, no error is raised and
  // nothing is added.
  for (const bool dialog : {false, true}) {
    TXlsFile other;
    other.NewFile(1);
    TWorkbook& book = other.Workbook();
    std::unique_ptr<TSheet> sheet;
    if (dialog)
      sheet = std::make_unique<TImagesTestDialogSheet>(&book.Globals(), TGuid());
    else
      sheet = std::make_unique<TMacroSheet>(&book.Globals(), TGuid());
    // The replacement is built on this book's own globals, because it takes its place in this
    // book's sheet list.
    book.Sheets().Set_Item(0, std::move(sheet));
    EXPECT_EQ(other.AddAutoShape(ImagesTestRect(1, 2)), -1) << dialog;
    EXPECT_EQ(other.Get_ObjectCount(), 0);
  }
}

TEST(XlsFileImages, AFloatingPointPropertyIsStoredAsFixedPoint) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.AddAutoShape(ImagesTestRect(1, 2));
  xls.SetObjectProperty(1, u"", 4, 2.5);
  // The value is stored in 65536ths: 2.5 * 65536 = 163840.
  EXPECT_EQ(ImagesTestDrawing(xls).GetOPT(0)->GetInt(4, 0), 163840);
  xls.SetObjectProperty(1, u"", 4, -1.25);
  // A negative value is its floor plus a positive fraction: -2 * 65536 + 0.75 * 65536 = -81920,
  // which is -1.25 * 65536.
  EXPECT_EQ(ImagesTestDrawing(xls).GetOPT(0)->GetInt(4, 0), -2 * 65536 + 49152);
  // An integer argument is stored as it is, without the scaling by 65536.
  xls.SetObjectProperty(1, u"", 385, std::int64_t{0x08000040});
  EXPECT_EQ(ImagesTestDrawing(xls).GetOPT(0)->GetUInt(385, 0), 0x08000040u);
}

TEST(XlsFileImages, ALinkedPictureIsShownAsStoredOnlyWhenItsCellsOverlapIt) {
  struct TCase {
    std::int32_t linkRow;  // 0-based first row of the two linked rows
    bool stored;
  };
  // The picture spans rows 0 to 3 from column 0. Linked rows 1 and 2 fall within it, while rows 10
  // and 11 lie below it.
  for (const TCase& c : {TCase{1, true}, TCase{10, false}}) {
    TXlsFile xls;
    xls.NewFile(1);
    TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
    const TImageProperties props = ImagesTestPicture(0, 0, 3, 3);
    // Cell addresses are 1-based, hence the added 1: linkRow 1 gives rows 2 to 3 here, which are
    // rows 1 to 2 in the drawing.
    auto link = TCellAddressRange::Create(TCellAddress::Create(c.linkRow + 1, 1),
                                          TCellAddress::Create(c.linkRow + 2, 2));
    // Goes directly to the drawing in order to pass the link's formula tokens along with the
    // picture.
    sheet.ObjectDrawing->AddImage(&xls, kImagesTestPng, TXlsImgType::Png, &props, u"", &sheet, 1, nullptr,
                                  false, TMsObj::GetTokensFromRange(&xls, link), TJpegOrientation::Normal);
    TXlsImgType type{};
    if (c.stored) {
      EXPECT_EQ(PictureOf(xls, 1, type), kImagesTestPng);
    } else {
      // No render engine is installed in this program.
      EXPECT_EQ(MessageOf([&] { PictureOf(xls, 1, type); }), MessageOf([] { RenderFactory(); }));
    }
  }
}

TEST(XlsFileImages, TheSheetBackgroundIsSetAndRemoved) {
  TXlsFile xls;
  xls.NewFile(1);
  TXlsImgType type{};
  // Starts with one byte, so that an empty result proves the call cleared it.
  std::vector<std::uint8_t> data{1};
  xls.GetSheetBackground(type, data);
  EXPECT_EQ(type, TXlsImgType::Unknown);
  EXPECT_TRUE(data.empty());
  // No type is passed, so the Png reported below is found from the bytes.
  xls.SetSheetBackground(kImagesTestPng);
  xls.GetSheetBackground(type, data);
  EXPECT_EQ(type, TXlsImgType::Png);
  EXPECT_EQ(data, kImagesTestPng);
  // Empty data removes the background and brings back the answers of a sheet that never had one.
  xls.SetSheetBackground({});
  xls.GetSheetBackground(type, data);
  EXPECT_EQ(type, TXlsImgType::Unknown);
  EXPECT_TRUE(data.empty());
}

}  // namespace
}  // namespace apitest
