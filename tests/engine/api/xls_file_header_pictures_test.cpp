// Pictures of header and footer sections through the workbook object: each section has its own,
// found by page kind and section, and they cross both file formats with their sizes and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/image_properties.h"
#include "engine/core/warning_listener.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/package/zip.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/support/process_slots.h"

namespace apitest {
namespace {

using namespace tabulon;

// Sets pictures in header and footer sections, saves the workbook and checks what comes back from
// the reopened file, from the package's parts and from other programs. FillHeaderBook and
// ExpectHeaderPictures share one table of pictures, so a book can be checked in the same way after
// any chain of saves. Other tests cut elements or relationships out of a saved package to see what
// opening and saving again make of it. The last part writes files to a folder, lets a Python
// script read them and compares the results the script wrote down.
Bytes FixturePicture(const char* file) {
  return ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / file);
}

THeaderOrFooterImageProperties Sized(std::int64_t width, std::int64_t height,
                                     const std::u16string& file = u"") {
  THeaderOrFooterImageProperties props;
  props.Anchor = THeaderOrFooterAnchor::Create(width, height);
  props.FileName = file;
  return props;
}

// The active sheet counts from 1 and the sheet list from 0, hence the subtraction. The pictures
// are counted in the drawing itself, whether or not a header text shows them.
std::int32_t HeaderPictureCount(TXlsFile& xls) {
  return xls.Workbook().Sheets().Get_Item(xls.Get_ActiveSheet() - 1)->HeaderDrawing->ImageCount();
}

// A workbook without a file gives error 2, and an unset section gives empty data and default
// properties. Pictures are then set, replaced and deleted, where the count tells a replacement
// from a second picture added beside the first.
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
  // Page kinds run from 0 to 2 and sections from 0 to 5. Each case steps outside one of the two,
  // and the message has to name that parameter. Reading and writing are refused alike, and a
  // refused picture must leave nothing behind.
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
  // Kind 0 stands for the default pages, 1 for the first page and 2 for the even pages. Of the
  // sections used here, 0 is the left of the header, 4 the centre of the footer and 5 its right.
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

// Builds the book that ExpectHeaderPictures checks: one sheet picture and the three of
// kHeaderPictures. The two functions must change together, as the special settings of page kind 1
// are written out in both.
void FillHeaderBook(TXlsFile& xls) {
  xls.NewFile(1);
  TImageProperties place;
  place.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 0, 2, 0, 6, 0, 4, 0);
  xls.AddImage(FixturePicture("picture_exif6.jpg"), TXlsImgType::Jpeg, place);
  THeaderAndFooter hf = xls.GetPageHeaderAndFooter();
  // The code &G marks where a section shows its picture, so these texts have it in the same
  // sections as kHeaderPictures. The two flags below are needed for first and even pages to use
  // texts of their own.
  hf.DefaultHeader = u"&L&G&CStatement";
  hf.FirstFooter = u"&C&G";
  hf.EvenFooter = u"&R&G";
  hf.DifferentFirst = true;
  hf.DifferentOddEven = true;
  xls.SetPageHeaderAndFooter(hf);
  for (const TExpectedHeaderPicture& p : kHeaderPictures) {
    THeaderOrFooterImageProperties props = Sized(p.width, p.height, p.title);
    // One picture gets settings other than the defaults, so their loss in a file would show; the
    // other two show that defaults stay defaults.
    if (p.kind == 1) {
      props.Brightness = 6554;
      props.LockAspectRatio = false;
    }
    xls.SetHeaderOrFooterImage(p.kind, p.section, FixturePicture(p.file), p.type, props);
  }
}

// Compares the pictures byte for byte with the fixture files, so a writer that encoded a picture
// anew would fail even if it looked the same.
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
  EXPECT_EQ(std::vector<std::uint8_t>(sheetPicture.Bytes().begin(), sheetPicture.Bytes().end()),
            FixturePicture("picture_exif6.jpg"));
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
  TXlsFile fromXls(true), xlsToXlsx(true), backToXls(true), xlsxToXlsx(true);
  // Each copy is saved from an earlier one in the format given and opened again.
  const struct {
    const char* trace;
    TXlsFile* from;
    TFileFormats format;
    TXlsFile* into;
  } steps[] = {{".xls", &xls, TFileFormats::Xls, &fromXls},
               {".xls -> .xlsx", &fromXls, TFileFormats::Xlsx, &xlsToXlsx},
               {".xls -> .xlsx -> .xls", &xlsToXlsx, TFileFormats::Xls, &backToXls},
               {".xlsx -> .xlsx", &xlsToXlsx, TFileFormats::Xlsx, &xlsxToXlsx}};
  // The order of the steps matters, since each source has to be filled by an earlier one. The
  // .xlsx copy is the source of the last two, so a package is also read and written with no binary
  // file in between.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.trace);
    Reopen(*step.into, SavedAs(*step.from, step.format));
    ExpectHeaderPictures(*step.into);
  }
}

TEST(XlsFileHeaderPictures, StrictPackagesHaveNoPartForThem) {
  TXlsFile xls;
  FillHeaderBook(xls);
  // Part names stand uncompressed in a package's directory.
  const auto holds = [](const Bytes& package, const std::string& name) {
    return std::search(package.begin(), package.end(), name.begin(), name.end()) != package.end();
  };
  // Shows that the search finds the part in an ordinary package; without this, the check on the
  // strict one could pass because of a wrong name.
  EXPECT_TRUE(holds(SavedAs(xls, TFileFormats::Xlsx), "xl/drawings/vmlDrawing1.vml"));
  xls.StrictOpenXml = true;
  const Bytes strict = SavedAs(xls, TFileFormats::Xlsx);
  EXPECT_FALSE(holds(strict, "vmlDrawing"));
  TXlsFile back(true);
  Reopen(back, strict);
  EXPECT_EQ(HeaderPictureCount(back), 0);
}

// The sizes are small, around the signed 32-bit limit and at the unsigned top: 0x80000001 taken as
// signed would come back as -2147483647. Width and height differ in each pair, so a swap is
// noticed. A package gives sizes in points, so 1 by 3 pixels becomes 0.75 by 2.25 and the fraction
// has to survive.
TEST(XlsFileHeaderPictures, TheSizeIsAllTheAnchorHoldsAndItComesBackWholeFromBothFormats) {
  // The binary anchor is two unsigned 32-bit values; the legacy part has no place of its own either.
  const std::pair<std::int64_t, std::int64_t> sizes[] = {
      {1, 3}, {0x7FFFFFFF, 0x80000001}, {0xFFFFFFFF, 0xFFFFFFFE}};
  for (const auto& [width, height] : sizes) {
    for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                   (format == TFileFormats::Xls ? " .xls" : " .xlsx"));
      TXlsFile xls;
      xls.NewFile(1);
      xls.SetHeaderOrFooterImage(1, 3, FixturePicture("picture.png"), TXlsImgType::Png, Sized(width, height));
      TXlsFile back(true);
      Reopen(back, SavedAs(xls, format));
      const THeaderOrFooterAnchor anchor = back.GetHeaderOrFooterImageProperties(1, 3).Anchor;
      EXPECT_EQ(anchor.Width, width);
      EXPECT_EQ(anchor.Height, height);
    }
  }
}

TEST(XlsFileHeaderPictures, APictureOfASheetAndAHeaderIsOnePartOfThePackage) {
  TXlsFile xls;
  // The JPEG is the sheet's picture and a footer's.
  FillHeaderBook(xls);
  const Bytes package = SavedAs(xls, TFileFormats::Xlsx);
  auto in = MemoryStream(package);
  TZippyReader zip;
  zip.Open(*in, false);
  std::vector<std::u16string> media;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i)
    if (zip.Files().Item(i).Name.starts_with(u"xl/media/")) media.push_back(zip.Files().Item(i).Name);
  // The book shows four pictures made from two files: the PNG serves two header or footer
  // sections, the JPEG the sheet and a footer. Equal pictures share one part.
  EXPECT_EQ(media.size(), 2u);
  const std::string vmlRels = PartText(package, u"xl/drawings/_rels/vmlDrawing1.vml.rels");
  const std::string drawingRels = PartText(package, u"xl/drawings/_rels/drawing1.xml.rels");
  const std::size_t jpeg = drawingRels.find("../media/image");
  ASSERT_NE(jpeg, std::string::npos) << drawingRels;
  // Both parts lie in xl/drawings, so the same relative target means the same image. The closing
  // quote belongs to the search, so a longer target is not taken for a match.
  EXPECT_NE(vmlRels.find(drawingRels.substr(jpeg, drawingRels.find('"', jpeg) - jpeg) + "\""),
            std::string::npos)
      << vmlRels;
  TXlsFile back(true);
  Reopen(back, package);
  ExpectHeaderPictures(back);
}

// The vmlDrawing relationships of the first sheet's part, by id, and the id its legacyDrawingHF
// names ("" for none).
std::pair<std::vector<std::string>, std::string> LegacyRelations(const Bytes& package) {
  std::vector<std::string> ids;
  const std::string rels = PartText(package, u"xl/worksheets/_rels/sheet1.xml.rels");
  for (std::size_t at = rels.find("<Relationship "); at != std::string::npos;
       at = rels.find("<Relationship ", at + 1)) {
    const std::string one = rels.substr(at, rels.find("/>", at) - at);
    // Matches the end of the relationship type; a target such as vmlDrawing1.vml has no quote
    // right after the word.
    if (one.find("/vmlDrawing\"") == std::string::npos) continue;
    const std::size_t id = one.find("Id=\"") + 4;
    ids.push_back(one.substr(id, one.find('"', id) - id));
  }
  const std::string sheet = FirstSheetXml(package);
  const std::size_t hf = sheet.find("<legacyDrawingHF");
  if (hf == std::string::npos) return {ids, ""};
  // A kept element comes back as it was read, with its own spacing.
  const std::size_t id = sheet.find('"', sheet.find("r:id", hf)) + 1;
  return {ids, sheet.substr(id, sheet.find('"', id) - id)};
}

// Damages a saved package in two ways and follows each through opening, an optional new picture
// and a second save. A part that the sheet does not name must not be written again, while a named
// one that cannot be read is kept until a picture is set, which leaves one readable picture.
TEST(XlsFileHeaderPictures, APackageHoldsOnlyTheLegacyPartItsSheetNames) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetHeaderOrFooterImage(0, 0, FixturePicture("picture.png"), TXlsImgType::Png, Sized(64, 32));
  const Bytes saved = SavedAs(xls, TFileFormats::Xlsx);
  // Gives a copy of the saved package with one part edited; the other parts keep their text.
  const auto edited = [&](const char16_t* part, const std::function<void(std::string&)>& edit) {
    return PackageWithPartsChanged(saved, [&](const std::u16string& name, std::string& text) {
      if (name == part) edit(text);
    });
  };
  // The sheet names no part.
  const Bytes unnamed = edited(u"xl/worksheets/sheet1.xml", [](std::string& text) {
    const std::size_t at = text.find("<legacyDrawingHF");
    text.erase(at, text.find("/>", at) + 2 - at);
  });
  // The picture's relationship is missing: the file opens with the part kept as read.
  const Bytes unreadable = edited(u"xl/drawings/vmlDrawing1.vml", [](std::string& text) {
    // The 9 characters of o:relid=" are skipped, so the word goes in front of the id: rId1, say,
    // becomes gonerId1, which no relationship has.
    text.insert(text.find("o:relid=\"") + 9, "gone");
  });
  const struct {
    const char* trace;
    const Bytes& package;
    bool setPicture;
    bool partWritten;
    std::int32_t pictures;  // read back after the save
  } cases[] = {
      {"no element", unnamed, false, false, 0},
      {"no element, a picture set", unnamed, true, true, 1},
      {"an unreadable picture, kept", unreadable, false, true, 0},
      {"an unreadable picture, a picture set", unreadable, true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    TXlsFile opened(true);
    Reopen(opened, c.package);
    if (c.setPicture)
      opened.SetHeaderOrFooterImage(0, 2, FixturePicture("picture_exif6.jpg"), TXlsImgType::Jpeg,
                                    Sized(9, 9));
    const Bytes again = SavedAs(opened, TFileFormats::Xlsx);
    const auto [ids, named] = LegacyRelations(again);
    // Requires exactly one relationship, the one the element names; a second one left over from
    // the opened file would fail here.
    EXPECT_EQ(ids, c.partWritten ? std::vector<std::string>{named} : std::vector<std::string>());
    EXPECT_EQ(named.empty(), !c.partWritten);
    TXlsFile back(true);
    Reopen(back, again);
    EXPECT_EQ(HeaderPictureCount(back), c.pictures);
  }
}

// The sheet's elements that name a part of their own (the header pictures', the notes' and the
// drawing's) with a relationship the sheet does not have: the part is optional, so the file opens
// without it, the element is left out of the save (it would name nothing) and the listener hears it.
TEST(XlsFileHeaderPictures, AnElementWhoseRelationshipIsMissingIsLeftOutAndTheFileOpens) {
  TXlsFile xls;
  FillHeaderBook(xls);
  // The note gives the sheet its legacyDrawing element, so one package has all three elements. The
  // blank in the search text below keeps that one apart from legacyDrawingHF.
  xls.SetComment(2, 2, TRichString(u"a note"), u"Ann", nullptr);
  const Bytes saved = SavedAs(xls, TFileFormats::Xlsx);
  const std::string sheet = FirstSheetXml(saved);
  for (const char* element : {"<legacyDrawingHF", "<legacyDrawing ", "<drawing "}) {
    SCOPED_TRACE(element);
    const std::size_t at = sheet.find(element);
    ASSERT_NE(at, std::string::npos) << sheet;
    const std::size_t id = sheet.find('"', sheet.find("r:id", at)) + 1;
    const std::string relId = sheet.substr(id, sheet.find('"', id) - id);
    const Bytes broken = PackageWithPartsChanged(saved, [&](const std::u16string& name, std::string& text) {
      if (name != u"xl/worksheets/_rels/sheet1.xml.rels") return;
      // Finds the relationship by its id and goes back to the start of its element, so the order
      // of the attributes does not matter. The part it led to stays in the package.
      const std::size_t found = text.find("Id=\"" + relId + "\"");
      const std::size_t start = text.rfind("<Relationship ", found);
      text.erase(start, text.find("/>", found) + 2 - start);
    });
    std::vector<std::string> heard;
    // Held in an optional so that listening can end right after the open; messages from the later
    // save and open would otherwise be counted too.
    std::optional<morvane::testing::TErrorHandlerScope> listening(
        std::in_place, [&](const TTabulonErrorInfo& e) {
          if (e.ErrorKind() == TabulonError::XlsxMissingPart) heard.push_back(rtl::Utf16ToUtf8(e.Message()));
        });
    TXlsFile opened(true);
    Reopen(opened, broken);
    listening.reset();
    // And the part it named, which the package still holds and nothing leads to.
    ASSERT_EQ(heard.size(), 2u) << ::testing::PrintToString(heard);
    EXPECT_NE(heard[0].find(relId), std::string::npos) << heard[0];
    EXPECT_NE(heard[1].find("No relationship leads to the part"), std::string::npos) << heard[1];
    // The element is not written again to name nothing.
    const Bytes again = SavedAs(opened, TFileFormats::Xlsx);
    const std::string written = FirstSheetXml(again);
    const std::string rels = PartText(again, u"xl/worksheets/_rels/sheet1.xml.rels");
    // Follows each r:id of the saved sheet, not just the one that was cut off, and requires a
    // relationship with that id.
    for (std::size_t at = written.find("r:id"); at != std::string::npos; at = written.find("r:id", at + 1)) {
      const std::size_t from = written.find('"', at) + 1;
      EXPECT_NE(rels.find("Id=\"" + written.substr(from, written.find('"', from) - from) + "\""),
                std::string::npos)
          << written;
    }
    TXlsFile back(true);
    Reopen(back, again);
  }
}

// ---- other programs

void ProduceHeaderBook(const std::filesystem::path& dir) {
  // Leaves the script its input: the binary book, a package, and the two source pictures it
  // compares the stored bytes with.
  TXlsFile xls;
  FillHeaderBook(xls);
  xls.Save(U16(dir / "header.xls"), TFileFormats::Xls);
  // The package as a binary file read back gives it.
  TXlsFile fromXls(true);
  Reopen(fromXls, SavedAs(xls, TFileFormats::Xls));
  fromXls.Save(U16(dir / "header.xlsx"), TFileFormats::Xlsx);
  for (const char* file : {"picture.png", "picture_exif6.jpg"}) {
    const Bytes bytes = FixturePicture(file);
    std::ofstream(dir / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// Reads its input by plain file names, so it has to run in the producer's folder. Each result is
// one line of header.txt: reader, key and value. It follows the relationships from the sheet to
// the VML part and on to the images, and takes sizes in points from each shape's style. Lines for
// xmllint and openpyxl appear only if the tool is there, those for LibreOffice only if the
// conversion succeeded. The function convert is used but not defined in the script, so the batch
// that runs it has to supply it.
constexpr char kHeaderReaders[] = R"py(import posixpath, re, shutil, subprocess, zipfile
import xml.etree.ElementTree as ET
out = open('header.txt', 'w')
REL = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
MAIN = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
V, O = '{urn:schemas-microsoft-com:vml}', '{urn:schemas-microsoft-com:office:office}'
def rels(z, part):
    folder, name = posixpath.split(part)
    listed = posixpath.join(folder, '_rels', name + '.rels')
    if listed not in z.namelist():
        return {}
    return {r.get('Id'): posixpath.normpath(posixpath.join(folder, r.get('Target')))
            for r in ET.fromstring(z.read(listed))}
package = zipfile.ZipFile('header.xlsx')
hf = ET.fromstring(package.read('xl/worksheets/sheet1.xml')).find(MAIN + 'legacyDrawingHF')
vml = rels(package, 'xl/worksheets/sheet1.xml')[hf.get(REL)]
open('hf.vml', 'wb').write(package.read(vml))
if shutil.which('xmllint'):
    ok = subprocess.run(['xmllint', '--noout', 'hf.vml'], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode == 0
    out.write('xmllint vml %s\n' % ('yes' if ok else 'no'))
png, jpg = open('picture.png', 'rb').read(), open('picture_exif6.jpg', 'rb').read()
media = rels(package, vml)
for shape in ET.fromstring(package.read(vml)).findall(V + 'shape'):
    data = package.read(media[shape.find(V + 'imagedata').get(O + 'relid')])
    kind = 'png' if data == png else 'jpeg' if data == jpg else 'other'
    size = re.search(r'width:([0-9.]+)pt;height:([0-9.]+)pt', shape.get('style'))
    out.write('package %s %s,%s,%s\n' % (shape.get('id'), kind, size.group(1), size.group(2)))
try:
    import openpyxl
    ws = openpyxl.load_workbook('header.xlsx').worksheets[0]
    out.write('openpyxl centre %s\n' % ws.oddHeader.center.text)
except ImportError:
    pass
for source in ('header.xls', 'header.xlsx'):
    target = 'lo_' + source.replace('.', '_') + '.xlsx'
    if convert(source, target, 'Calc MS Excel 2007 XML'):
        sheet = zipfile.ZipFile(target).read('xl/worksheets/sheet1.xml').decode('utf-8')
        out.write('libreoffice %s %s\n' % (source, 'yes' if 'Statement' in sheet else 'no'))
out.close()
)py";

// The test below asks for the batch by this name, so the two strings must stay the same.
const TReaderBatchProducer kHeaderProducer("header pictures", kHeaderReaders, ProduceHeaderBook);

TEST(XlsFileHeaderPictures, OtherProgramsReadThePackagesPicturePartAndOpenBothFiles) {
  const TReaderBatchResult& batch = ReaderBatch("header pictures");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ReadFile(batch.Dir / "reader.err").data();
  std::map<std::string, std::string> seen;
  std::ifstream in(batch.Dir / "header.txt");
  // Reads three words at a time and joins the first two into the key. A value with a blank in it
  // would shift everything read after it.
  for (std::string reader, key, value; in >> reader >> key >> value;) seen[reader + " " + key] = value;
  const Bytes listed = ReadFile(batch.Dir / "header.txt");
  SCOPED_TRACE("header.txt:\n" + std::string(listed.begin(), listed.end()));
  // Sizes in points: 96 pixels to 72 points.
  EXPECT_EQ(seen["package LH"], "png,48,24");
  // 120 by 90 pixels times 0.75 gives 90 by 67.5 points. A result that was not written reads as an
  // empty string and fails here; the tools below are optional, so count is asked first.
  EXPECT_EQ(seen["package CFFIRST"], "jpeg,90,67.5");
  EXPECT_EQ(seen["package RFEVEN"], "png,36,36");
  if (seen.count("xmllint vml")) {
    EXPECT_EQ(seen["xmllint vml"], "yes");
  }
  if (seen.count("openpyxl centre")) {
    EXPECT_EQ(seen["openpyxl centre"], "Statement");
  }
  // LibreOffice takes no header pictures from either format; it opens both files with their header.
  for (const char* source : {"header.xls", "header.xlsx"})
    if (seen.count(std::string("libreoffice ") + source)) {
      EXPECT_EQ(seen[std::string("libreoffice ") + source], "yes") << source;
    }
}

}  // namespace
}  // namespace apitest
