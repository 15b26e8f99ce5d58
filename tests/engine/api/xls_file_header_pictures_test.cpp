// Pictures of header and footer sections through the workbook object: each section has its own,
// found by page kind and section, and they cross both file formats with their sizes and settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/image_properties.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "platform/rtl/stream.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"

namespace apitest {
namespace {

using namespace tabulon;

Bytes FixturePicture(const char* file) {
  return ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / file);
}

THeaderOrFooterImageProperties Sized(std::int64_t width, std::int64_t height, const std::u16string& file = u"") {
  THeaderOrFooterImageProperties props;
  props.Anchor = THeaderOrFooterAnchor::Create(width, height);
  props.FileName = file;
  return props;
}

std::int32_t HeaderPictureCount(TXlsFile& xls) {
  return xls.Workbook().Sheets().Get_Item(xls.Get_ActiveSheet() - 1)->HeaderDrawing->ImageCount();
}

TEST(XlsFileHeaderPictures, EachSectionHasItsOwnPictureWhichComesBackWithItsSize) {
  TXlsFile xls;
  TXlsImgType type = TXlsImgType::Unknown;
  EXPECT_EQ(CoreErrorOf([&] { xls.GetHeaderOrFooterImage(0, 0, type); }), 2);
  xls.NewFile(1);
  EXPECT_TRUE(xls.GetHeaderOrFooterImage(0, 1, type).empty());
  const THeaderOrFooterImageProperties fresh;
  EXPECT_TRUE(xls.GetHeaderOrFooterImageProperties(0, 1).Equals(&fresh));

  const Bytes png = FixturePicture("picture.png");
  const Bytes jpeg = FixturePicture("picture_exif6.jpg");
  xls.SetHeaderOrFooterImage(0, 0, png, TXlsImgType::Png, Sized(64, 32, u"logo.png"));
  xls.SetHeaderOrFooterImage(1, 4, jpeg, TXlsImgType::Jpeg, Sized(100, 50));
  EXPECT_EQ(HeaderPictureCount(xls), 2);
  EXPECT_EQ(xls.GetHeaderOrFooterImage(0, 0, type), png);
  EXPECT_EQ(type, TXlsImgType::Png);
  EXPECT_EQ(xls.GetHeaderOrFooterImage(1, 4, type), jpeg);
  EXPECT_EQ(type, TXlsImgType::Jpeg);
  // Same section, other page kind: none.
  EXPECT_TRUE(xls.GetHeaderOrFooterImage(0, 4, type).empty());
  const THeaderOrFooterImageProperties left = xls.GetHeaderOrFooterImageProperties(0, 0);
  EXPECT_EQ(left.Anchor.Width, 64);
  EXPECT_EQ(left.Anchor.Height, 32);
  EXPECT_EQ(left.FileName, u"logo.png");

  // Set again, the section's picture is replaced in place.
  xls.SetHeaderOrFooterImage(0, 0, jpeg, TXlsImgType::Jpeg, Sized(30, 20));
  EXPECT_EQ(HeaderPictureCount(xls), 2);
  EXPECT_EQ(xls.GetHeaderOrFooterImage(0, 0, type), jpeg);
  EXPECT_EQ(xls.GetHeaderOrFooterImageProperties(0, 0).Anchor.Width, 30);
  // No data deletes it.
  xls.SetHeaderOrFooterImage(0, 0, {}, TXlsImgType::Png, fresh);
  EXPECT_EQ(HeaderPictureCount(xls), 1);
  EXPECT_TRUE(xls.GetHeaderOrFooterImage(0, 0, type).empty());
  EXPECT_EQ(xls.GetHeaderOrFooterImage(1, 4, type), jpeg);
}

TEST(XlsFileHeaderPictures, PageKindsAndSectionsOutsideTheirRangeNameTheirParameter) {
  TXlsFile xls;
  xls.NewFile(1);
  const struct {
    std::int32_t kind, section;
    const char* name;
  } cases[] = {{3, 0, "Index"}, {-1, 0, "Index"}, {0, 6, "Position"}, {2, -1, "Position"}};
  for (const auto& c : cases) {
    TXlsImgType type{};
    std::string message;
    EXPECT_EQ(CoreErrorOf([&] { xls.GetHeaderOrFooterImage(c.kind, c.section, type); }, &message), 5);
    EXPECT_NE(message.find(c.name), std::string::npos) << message;
    EXPECT_EQ(CoreErrorOf([&] {
                xls.SetHeaderOrFooterImage(c.kind, c.section, FixturePicture("picture.png"), TXlsImgType::Png,
                                           Sized(1, 1));
              }),
              5);
  }
  EXPECT_EQ(HeaderPictureCount(xls), 0);
}

// ---- both formats

struct TExpectedHeaderPicture {
  std::int32_t kind, section;
  const char* file;
  TXlsImgType type;
  std::int64_t width, height;
  const char16_t* title;
};

// A sheet picture too, so that the header pictures' media numbers come after the sheet's.
const TExpectedHeaderPicture kHeaderPictures[] = {
    {0, 0, "picture.png", TXlsImgType::Png, 64, 32, u"logo.png"},
    {1, 4, "picture_exif6.jpg", TXlsImgType::Jpeg, 120, 90, u""},
    {2, 5, "picture.png", TXlsImgType::Png, 48, 48, u"even.png"},
};

void FillHeaderBook(TXlsFile& xls) {
  xls.NewFile(1);
  TImageProperties place;
  place.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 0, 2, 0, 6, 0, 4, 0);
  xls.AddImage(FixturePicture("picture_exif6.jpg"), TXlsImgType::Jpeg, place);
  THeaderAndFooter hf = xls.GetPageHeaderAndFooter();
  hf.DefaultHeader = u"&L&G&CStatement";
  hf.FirstFooter = u"&C&G";
  hf.EvenFooter = u"&R&G";
  hf.DifferentFirst = true;
  hf.DifferentOddEven = true;
  xls.SetPageHeaderAndFooter(hf);
  for (const TExpectedHeaderPicture& p : kHeaderPictures) {
    THeaderOrFooterImageProperties props = Sized(p.width, p.height, p.title);
    if (p.kind == 1) {
      props.Brightness = 6554;
      props.LockAspectRatio = false;
    }
    xls.SetHeaderOrFooterImage(p.kind, p.section, FixturePicture(p.file), p.type, props);
  }
}

void ExpectHeaderPictures(TXlsFile& xls) {
  EXPECT_EQ(HeaderPictureCount(xls), static_cast<std::int32_t>(std::size(kHeaderPictures)));
  for (const TExpectedHeaderPicture& p : kHeaderPictures) {
    SCOPED_TRACE(p.file + std::string(" in ") + std::to_string(p.kind) + "," + std::to_string(p.section));
    TXlsImgType type = TXlsImgType::Unknown;
    EXPECT_EQ(xls.GetHeaderOrFooterImage(p.kind, p.section, type), FixturePicture(p.file));
    EXPECT_EQ(type, p.type);
    const THeaderOrFooterImageProperties props = xls.GetHeaderOrFooterImageProperties(p.kind, p.section);
    EXPECT_EQ(props.Anchor.Width, p.width);
    EXPECT_EQ(props.Anchor.Height, p.height);
    EXPECT_EQ(props.FileName, p.title);
    EXPECT_EQ(props.Brightness, p.kind == 1 ? 6554 : 0);
    EXPECT_EQ(props.LockAspectRatio, p.kind != 1);
  }
  // The sheet's own picture keeps its bytes.
  ASSERT_EQ(xls.Get_ImageCount(), 1);
  rtl::TMemoryStream sheetPicture;
  TXlsImgType type{};
  xls.GetImage(1, u"", type, sheetPicture, false);
  EXPECT_EQ(sheetPicture.Bytes(), FixturePicture("picture_exif6.jpg"));
  EXPECT_EQ(xls.GetPageHeaderAndFooter().FirstFooter, u"&C&G");
}

Bytes SavedAs(TXlsFile& xls, TFileFormats format) { return SaveToBytes(xls, format); }

void Reopen(TXlsFile& into, const Bytes& bytes) {
  auto in = MemoryStream(bytes);
  into.Open(*in);
}

TEST(XlsFileHeaderPictures, PicturesCrossBothFormatsAndComeBack) {
  TXlsFile xls;
  FillHeaderBook(xls);
  {
    SCOPED_TRACE("set");
    ExpectHeaderPictures(xls);
  }
  TXlsFile fromXls(true);
  Reopen(fromXls, SavedAs(xls, TFileFormats::Xls));
  {
    SCOPED_TRACE(".xls");
    ExpectHeaderPictures(fromXls);
  }
  TXlsFile xlsToXlsx(true);
  Reopen(xlsToXlsx, SavedAs(fromXls, TFileFormats::Xlsx));
  {
    SCOPED_TRACE(".xls -> .xlsx");
    ExpectHeaderPictures(xlsToXlsx);
  }
  TXlsFile backToXls(true);
  Reopen(backToXls, SavedAs(xlsToXlsx, TFileFormats::Xls));
  {
    SCOPED_TRACE(".xls -> .xlsx -> .xls");
    ExpectHeaderPictures(backToXls);
  }
  TXlsFile xlsxToXlsx(true);
  Reopen(xlsxToXlsx, SavedAs(xlsToXlsx, TFileFormats::Xlsx));
  {
    SCOPED_TRACE(".xlsx -> .xlsx");
    ExpectHeaderPictures(xlsxToXlsx);
  }
}

}  // namespace
}  // namespace apitest
