// A sheet's background picture in a package: the image part of each kind of picture, its number
// beside kept parts, and a picture read from a package into the sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/model/sheet_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/records/bg_pic_record.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "tests/engine/xlsx/picture_test_support.h"
#include "tests/engine/xlsx/xlsx_sheet_test_support.h"

namespace tabulon::test {
namespace {

std::string BgText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::uint8_t> BgBytes(const std::string& text) { return {text.begin(), text.end()}; }

std::unique_ptr<TBgPicRecord> BgPicture(TXlsImgType type, std::vector<std::uint8_t> data) {
  return std::make_unique<TBgPicRecord>(type, std::move(data));
}

std::unique_ptr<TBgPicRecord> BgBinaryPicture(const std::vector<std::uint8_t>& body) {
  return std::make_unique<TBgPicRecord>(TBgPicRecord::kId, body, nullptr);
}

// The package's workbook part, empty: the sheet parts hang off it.
void WriteEmptyWorkbookPart(TOpenXmlWriter& w) {
  w.CreatePart(kWorkbookUri, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
  w.CreateRelationshipFromUri(u"/", w.Namespaces().OfficeDocumentRelType, 1);
  w.WriteStartDocument(u"workbook", true);
  w.WriteEndDocument();
}

TEST(XlsxBackgroundPicture, EachKindOfPictureBecomesAnImagePartOfItsType) {
  struct TCase {
    const char* what;
    std::function<std::unique_ptr<TBgPicRecord>()> make;
    // Empty when nothing is written.
    std::string part;
    std::string contentType;
    // The part holds the pixels as a PNG instead of the bytes given.
    bool png = false;
    bool dialog = false;
  };
  const std::vector<std::uint8_t> bgPic = PictureBgPicBody();
  // Pictures that are not bitmaps go as given, whatever their bytes.
  const TCase cases[] = {
      {"EMF", [] { return BgPicture(TXlsImgType::Emf, BgBytes("emf")); }, "xl/media/image1.emf",
       "image/x-emf"},
      {"WMF", [] { return BgPicture(TXlsImgType::Wmf, BgBytes("wmf")); }, "xl/media/image1.wmf",
       "image/x-wmf"},
      {"JPEG", [] { return BgPicture(TXlsImgType::Jpeg, BgBytes("jpeg")); }, "xl/media/image1.jpeg",
       "image/jpeg"},
      {"PNG", [] { return BgPicture(TXlsImgType::Png, kPicturePng); }, "xl/media/image1.png", "image/png"},
      {"PICT", [] { return BgPicture(TXlsImgType::Pict, BgBytes("pict")); }, "xl/media/image1.pic",
       "image/pict"},
      {"TIFF", [] { return BgPicture(TXlsImgType::Tiff, BgBytes("tiff")); }, "xl/media/image1.tiff",
       "image/tiff"},
      {"GIF", [] { return BgPicture(TXlsImgType::Gif, BgBytes("gif")); }, "xl/media/image1.gif", "image/gif"},
      // Bitmaps become PNG: a BMP file and a binary file's bitmap without a file header.
      {"BMP file", [] { return BgPicture(TXlsImgType::Bmp, PictureBmp()); }, "xl/media/image1.png",
       "image/png", true},
      {"binary file's bitmap", [&] { return BgBinaryPicture(bgPic); }, "xl/media/image1.png", "image/png",
       true},
      // Nothing to write: the number is taken, no element, relationship or part.
      {"unknown type", [] { return BgPicture(TXlsImgType::Unknown, BgBytes("what")); }, "", ""},
      {"no bytes", [] { return BgPicture(TXlsImgType::Png, {}); }, "", ""},
      {"bitmap that cannot be read",
       [&] {
         std::vector<std::uint8_t> cut(bgPic.begin(), bgPic.begin() + 20);
         cut[4] = 12;  // the size field says what is there
         cut[5] = 0;
         return BgBinaryPicture(cut);
       },
       "", ""},
      {"dialog sheet", [] { return BgPicture(TXlsImgType::Png, kPicturePng); }, "", "", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSheetWorld world;
    std::unique_ptr<TSheet> sheet = world.NewSheet();
    sheet->SheetGlobals->WsBool.Dialog = c.dialog;
    std::unique_ptr<TBgPicRecord> picture = c.make();
    std::vector<std::uint8_t> given = picture->PictureData();
    sheet->Set_BgPic(std::move(picture));
    world.NumberStrings();
    const std::vector<std::uint8_t> package = SavePackage(*sheet, world.SaveContext());
    const std::string xml =
        PartText(package, c.dialog ? u"xl/dialogsheets/sheet1.xml" : u"xl/worksheets/sheet1.xml");
    ASSERT_FALSE(xml.empty());
    const std::string rels = PartText(package, c.dialog ? u"xl/dialogsheets/_rels/sheet1.xml.rels"
                                                        : u"xl/worksheets/_rels/sheet1.xml.rels");
    const std::string types = PartText(package, u"[Content_Types].xml");
    if (c.part.empty()) {
      EXPECT_EQ(xml.find("<picture"), std::string::npos) << xml;
      EXPECT_EQ(rels.find("relationships/image"), std::string::npos) << rels;
      EXPECT_EQ(types.find("image/"), std::string::npos) << types;
      continue;
    }
    EXPECT_NE(xml.find("<picture r:id=\"rId1\" /></worksheet>"), std::string::npos) << xml;
    EXPECT_NE(
        rels.find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "image\" Target=\"../media/" +
                  c.part.substr(9) + "\""),
        std::string::npos)
        << rels;
    EXPECT_NE(types.find("ContentType=\"" + c.contentType + "\""), std::string::npos) << types;
    const std::string written = PartText(package, std::u16string(c.part.begin(), c.part.end()));
    if (c.png) {
      EXPECT_EQ(written.rfind("\x89PNG", 0), 0u);
      EXPECT_EQ(PixelsOf(BgBytes(written)), kPicturePixels);
    } else {
      EXPECT_EQ(written, BgText(given));
    }
  }
}

const std::filesystem::path kBgFixtures = std::filesystem::path(MORVANE_FIXTURES) / "xlsx";

std::vector<std::uint8_t> BgFixture(const char* name) {
  std::ifstream in(kBgFixtures / name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(XlsxBackgroundPicture, BesideKeptPartsEachPictureTakesANumberAndANameOfItsOwn) {
  const TDrawingLayerScope keptDrawing(nullptr);
  TSheetWorld world;
  const std::vector<std::uint8_t> fixture = BgFixture("sheet_kept_content.xlsx");
  std::unique_ptr<TSheet> kept = ReadPackage(fixture, world, world.LoadContext());
  kept->Set_BgPic(BgPicture(TXlsImgType::Png, kPicturePng));
  std::unique_ptr<TSheet> second = world.NewSheet();
  const std::vector<std::uint8_t> secondPng(kPicturePng.begin(), kPicturePng.end() - 1);
  second->Set_BgPic(BgPicture(TXlsImgType::Png, secondPng));
  world.NumberStrings();
  // Two sheets of one save, numbering their pictures through the save's one drawing writer.
  rtl::TMemoryStream package;
  {
    TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(false));
    WriteEmptyWorkbookPart(w);
    TXlsxDrawingWriter drawing(w);
    TXlsxSheetSaveContext context = world.SaveContext();
    context.Drawing = &drawing;
    TXlsxSheetWriter(w, context).WriteSheet(*kept, 1, kWorkbookUri);
    TXlsxSheetSaveContext plain;
    plain.Workbook = &world.workbook;
    plain.Drawing = &drawing;
    TXlsxSheetWriter(w, plain).WriteSheet(*second, 2, kWorkbookUri);
    w.Close();
  }
  const std::vector<std::uint8_t> saved(package.Bytes().begin(), package.Bytes().end());
  const std::string xml = PartText(saved, u"xl/worksheets/sheet1.xml");
  // The kept drawing keeps rId1, the links take 2 and 3; the picture stands after the drawing.
  // (Kept XML comes back with blanks around its first attribute's "=".)
  // (The fixture's extension list holds only an empty block of conditional formats, which is read.)
  EXPECT_NE(xml.find("\"rId1\" /><picture r:id=\"rId4\" />"), std::string::npos) << xml;
  const std::string rels = PartText(saved, u"xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(
      rels.find("Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "image\" Target=\"../media/image1.png\""),
      std::string::npos)
      << rels;
  EXPECT_EQ(PartText(saved, u"xl/media/image1.png"), BgText(kPicturePng));
  // The drawing's kept image had the name the picture took first: it moves to a free one.
  const std::string drawingRels = PartText(saved, u"xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_NE(drawingRels.find("Target=\"../media/image2.png\""), std::string::npos) << drawingRels;
  EXPECT_EQ(PartText(saved, u"xl/media/image2.png"), PartText(fixture, u"xl/media/image1.png"));
  // The next sheet's picture passes over the name the kept image took.
  EXPECT_NE(PartText(saved, u"xl/worksheets/sheet2.xml").find("<picture r:id=\"rId1\" />"),
            std::string::npos);
  const std::string secondRels = PartText(saved, u"xl/worksheets/_rels/sheet2.xml.rels");
  EXPECT_NE(secondRels.find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                            "relationships/image\" Target=\"../media/image3.png\""),
            std::string::npos)
      << secondRels;
  EXPECT_EQ(PartText(saved, u"xl/media/image3.png"), BgText(secondPng));
}

// A package whose sheet names the part as its background picture.
std::vector<std::uint8_t> BgPackage(const std::vector<std::uint8_t>& data, std::u16string_view contentType,
                                    std::u16string_view name = u"image1.bin") {
  rtl::TMemoryStream package;
  TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(false));
  WriteEmptyWorkbookPart(w);
  const TSheetRelationship sheet = w.GetSheetRelationship(0, false);
  w.CreatePart(sheet.Uri, sheet.ContentType);
  w.CreateRelationshipFromUri(kWorkbookUri, sheet.RelationshipType, 1);
  w.WriteStartDocument(u"worksheet", true);
  w.WriteStartElement(u"sheetData", false);
  w.WriteEndElement();
  w.WriteStartElement(u"picture", false);
  w.WriteRelationship(u"id", 1);
  w.WriteEndElement();
  w.CreateRelationshipToUri(u"../media/" + std::u16string(name), 0, w.Namespaces().ImageRelType, w.GetRId(1));
  w.WriteEndDocument();
  rtl::TStream& part = w.CreateBinPart(u"/xl/media/" + std::u16string(name), contentType);
  part.Write(data.data(), static_cast<std::int32_t>(data.size()));
  w.Close();
  return {package.Bytes().begin(), package.Bytes().end()};
}

TEST(XlsxBackgroundPicture, APictureReadFromAPackageBecomesTheSheetsBackground) {
  struct TCase {
    const char* what;
    std::vector<std::uint8_t> data;
    std::u16string contentType;
    // Unknown: the element and its part stay kept, as read.
    TXlsImgType type;
  };
  const TCase cases[] = {
      {"PNG", kPicturePng, u"image/png", TXlsImgType::Png},
      {"the bytes say what they are", kPicturePng, u"application/octet-stream", TXlsImgType::Png},
      {"else the content type", BgBytes("emf"), u"image/x-emf", TXlsImgType::Emf},
      {"neither", BgBytes("what"), u"application/octet-stream", TXlsImgType::Unknown},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSheetWorld world;
    std::unique_ptr<TSheet> sheet = ReadPackage(BgPackage(c.data, c.contentType), world, world.LoadContext());
    const auto* picture = dynamic_cast<const TBgPicRecord*>(sheet->BgPic.get());
    const TXlsxSheetKeep* keep = sheet->XlsxKeep.get();
    if (c.type == TXlsImgType::Unknown) {
      EXPECT_EQ(picture, nullptr);
      ASSERT_NE(keep, nullptr);
      EXPECT_NE(keep->Slot(TXlsxSheetSlot::Picture), nullptr);
      EXPECT_EQ(keep->Parts.size(), 1u);
    } else {
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(picture->ImageType(), c.type);
      EXPECT_EQ(picture->PictureData(), c.data);
      // Its part is the model's now, not kept beside it.
      EXPECT_TRUE(keep == nullptr || (keep->Slot(TXlsxSheetSlot::Picture) == nullptr && keep->Parts.empty()));
    }
    // Either way the save writes one picture, whose part holds the bytes read.
    world.NumberStrings();
    const std::vector<std::uint8_t> saved = SavePackage(*sheet, world.SaveContext());
    const std::string xml = PartText(saved, u"xl/worksheets/sheet1.xml");
    const std::size_t at = xml.find("<picture ");
    ASSERT_NE(at, std::string::npos) << xml;
    EXPECT_EQ(xml.find("<picture ", at + 1), std::string::npos) << xml;
    const std::string rels = PartText(saved, u"xl/worksheets/_rels/sheet1.xml.rels");
    const std::size_t target = rels.find("Target=\"../media/");
    ASSERT_NE(target, std::string::npos) << rels;
    EXPECT_EQ(rels.find("Target=", target + 1), std::string::npos) << rels;
    const std::size_t nameAt = target + 17;
    const std::string name = "xl/media/" + rels.substr(nameAt, rels.find('"', nameAt) - nameAt);
    EXPECT_EQ(PartText(saved, std::u16string(name.begin(), name.end())), BgText(c.data)) << name;
  }
}

TEST(XlsxBackgroundPicture, APictureSetOverAKeptOneIsTheOnlyPictureWritten) {
  TSheetWorld world;
  // Kept as read: its bytes are no picture. Its part has the name the new picture takes first.
  std::unique_ptr<TSheet> sheet = ReadPackage(
      BgPackage(BgBytes("what"), u"application/octet-stream", u"image1.png"), world, world.LoadContext());
  ASSERT_EQ(sheet->BgPic, nullptr);
  sheet->Set_BgPic(BgPicture(TXlsImgType::Png, kPicturePng));
  world.NumberStrings();
  const std::vector<std::uint8_t> saved = SavePackage(*sheet, world.SaveContext());
  const std::string xml = PartText(saved, u"xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find("<picture r:id=\"rId2\" />"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<picture", xml.find("<picture") + 1), std::string::npos) << xml;
  EXPECT_EQ(PartText(saved, u"xl/media/image1.png"), BgText(kPicturePng));
  // The kept part goes back under a free name.
  EXPECT_EQ(PartText(saved, u"xl/media/image2.png"), "what");
}

}  // namespace
}  // namespace tabulon::test
