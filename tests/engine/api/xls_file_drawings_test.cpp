// Sheet drawings of real workbooks through the workbook object: a package's drawing part loads
// into the sheet's drawing and is written from it, in both formats, with its pictures, shapes,
// text boxes and charts; other programs read the copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_options.h"
#include "engine/charts/xls_chart.h"
#include "engine/core/cell_range.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/warning_listener.h"
#include "engine/drawing/drawing_notes.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/obj_formula.h"
#include "engine/drawing/obj_record.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/extern_name_record.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/supbook_record.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/opc_package.h"
#include "engine/package/zip.h"
#include "engine/shapes/shape_properties.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/engine/xlsx/picture_test_support.h"
#include "tests/support/process_slots.h"

namespace apitest {
namespace {

using namespace tabulon;

std::int32_t CountOf(const std::string& text, const std::string& what) {
  std::int32_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool OpenSharedDrawingBook(TXlsFile& xls, const char* name) {
  const fs::path path = xlstest::kFolder / name;
  if (!fs::exists(path)) return false;
  xls.Open(U16(path));
  return true;
}

// Objects and pictures of each sheet, sheet by sheet.
std::vector<std::pair<std::int32_t, std::int32_t>> DrawingCounts(TXlsFile& xls) {
  std::vector<std::pair<std::int32_t, std::int32_t>> counts;
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) {
    xls.Set_ActiveSheet(s);
    counts.emplace_back(xls.Get_ObjectCount(), xls.Get_ImageCount());
  }
  xls.Set_ActiveSheet(1);
  return counts;
}

// The kinds of content a save reports as left out.
std::vector<std::u16string> KindsLeftOutBySave(TXlsFile& xls, TFileFormats format, Bytes* saved = nullptr) {
  std::vector<std::u16string> kinds;
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e)) kinds.push_back(left->Kind);
      });
  Bytes bytes;
  bytes = SaveToBytes(xls, format);
  listening.reset();
  if (saved != nullptr) *saved = std::move(bytes);
  return kinds;
}

bool Has(const std::vector<std::u16string>& kinds, const std::u16string& kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

TEST(XlsFileDrawings, SharedDrawingsKeepTheirObjectsThroughBothFormats) {
  struct Case {
    const char* file;
    // The media files a package copy holds (by extension), at least.
    std::vector<const char*> media;
    // Sheets (1-based) whose only objects are note boxes, which travel with the notes.
    std::vector<std::int32_t> noteSheets;
  };
  const Case cases[] = {
      {"WithDrawing.xlsx", {".png", ".jpeg"}, {}},
      {"WithTextBox.xlsx", {}, {}},
      {"picture.xlsx", {}, {}},
      {"SimpleWithImages.xls", {".png", ".jpeg", ".emf", ".wmf"}, {}},
      {"drawings.xls", {".emf", ".png", ".jpeg"}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TXlsFile xls;
    if (!OpenSharedDrawingBook(xls, c.file)) GTEST_SKIP() << "shared testdata not present";
    auto counts = DrawingCounts(xls);
    std::int32_t objects = 0;
    for (const auto& [o, i] : counts) objects += o;
    EXPECT_GT(objects, 0);
    for (const std::int32_t s : c.noteSheets) counts[static_cast<std::size_t>(s - 1)] = {-1, -1};
    const auto comparable = [&](TXlsFile& copy) {
      auto found = DrawingCounts(copy);
      for (const std::int32_t s : c.noteSheets) found[static_cast<std::size_t>(s - 1)] = {-1, -1};
      return found;
    };

    Bytes package;
    const std::vector<std::u16string> kinds = KindsLeftOutBySave(xls, TFileFormats::Xlsx, &package);
    // The model carries the drawings and both picture stores now.
    EXPECT_FALSE(Has(kinds, u"drawing"));
    EXPECT_FALSE(Has(kinds, u"drawing group"));
    EXPECT_FALSE(Has(kinds, u"header picture group"));
    const std::vector<std::u16string> names = PartNames(package);
    for (const char* extension : c.media) {
      const std::u16string ext = rtl::Utf8ToUtf16(extension);
      EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::u16string& n) {
        return n.rfind(u"xl/media/", 0) == 0 && n.size() > ext.size() &&
               n.compare(n.size() - ext.size(), ext.size(), ext) == 0;
      })) << extension;
    }
    TXlsFile fromPackage;
    auto in = MemoryStream(package);
    fromPackage.Open(*in);
    EXPECT_EQ(comparable(fromPackage), counts);

    // And the package copy as a binary file, which reads back the same.
    TXlsFile binary;
    auto binaryIn = MemoryStream(SaveToBytes(fromPackage, TFileFormats::Xls));
    binary.Open(*binaryIn);
    EXPECT_EQ(comparable(binary), counts);
  }
}

// A binary shape drawn by a newer program carries its DrawingML definition beside its property
// table; its text turns with the shape unless that definition keeps it upright.
TEST(XlsFileDrawings, BinaryShapesReadTheirDrawingMLDefinitions) {
  TXlsFile xls;
  if (!OpenSharedDrawingBook(xls, "drawings.xls")) GTEST_SKIP() << "shared testdata not present";
  const std::u16string polyline = u"\u041f\u043e\u043b\u0438\u043b\u0438\u043d\u0438\u044f 1";
  std::shared_ptr<IShapeProperties> props;
  for (std::int32_t s = 1; s <= xls.Get_SheetCount() && props == nullptr; ++s) {
    xls.Set_ActiveSheet(s);
    const std::u16string path = xls.FindObjectPath(polyline);
    if (!path.empty()) props = xls.GetObjectProperties(1, path, true);
  }
  ASSERT_NE(props, nullptr);
  EXPECT_TRUE(props->RotateTextWithShape());
}

TEST(XlsFileDrawings, TextBoxKeepsItsRunsFillAndLine) {
  TXlsFile xls;
  if (!OpenSharedDrawingBook(xls, "WithTextBox.xlsx")) GTEST_SKIP() << "shared testdata not present";
  const Bytes package = SaveToBytes(xls, TFileFormats::Xlsx);
  // Through the binary format too: the runs live in the text object there.
  TXlsFile binary;
  auto binaryIn = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
  binary.Open(*binaryIn);
  const Bytes again = SaveToBytes(binary, TFileFormats::Xlsx);
  for (const Bytes* copy : {&package, &again}) {
    SCOPED_TRACE(copy == &package ? "package" : "through the binary format");
    const std::string drawing = apitest::PartText(*copy, u"xl/drawings/drawing1.xml");
    for (const char* text : {">Line 1<", ">Line<", " 2<", ">Line 3<", "FF0000", "00FF00", "0000FF"})
      EXPECT_NE(drawing.find(text), std::string::npos) << text << "\n" << drawing;
  }
  // A binary text object has one alignment for all its lines; the package keeps each paragraph's.
  // The package keeps the theme fill and line of the box, and its style references.
  const std::string drawing = apitest::PartText(package, u"xl/drawings/drawing1.xml");
  EXPECT_EQ(CountOf(drawing, "<a:schemeClr val=\"lt1\""), 2) << drawing;
  EXPECT_EQ(CountOf(drawing, "<a:fillRef idx=\"0\""), 1) << drawing;
  EXPECT_EQ(CountOf(drawing, "<a:noFill"), 0) << drawing;
  EXPECT_NE(drawing.find("<a:pPr algn=\"r\""), std::string::npos) << drawing;
}

std::string RelatedPartName(const Bytes& package, const std::string& part, const std::string& id);

constexpr char16_t kDrawingRel[] = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr char kDrawingRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

void WriteTextPart(TPackageWriter& w, std::u16string_view name, std::u16string_view type,
                   const std::string& xml) {
  w.CreatePart(name, type)->GetStream().Write(xml.data(), static_cast<std::int32_t>(xml.size()));
}

// The workbook part of a one-sheet package with its sheet part, and the relationships that reach them;
// the sheet's own relationships are the caller's.
void WriteOneSheetWorkbook(TPackageWriter& w, const std::string& sheet) {
  WriteTextPart(
      w, u"/xl/workbook.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
      std::string(
          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"") +
          kDrawingRelNs +
          "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  WriteTextPart(w, u"/xl/worksheets/sheet1.xml",
                u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", sheet);
  w.CreateRelationship(u"", u"xl/workbook.xml", 0, std::u16string(kDrawingRel) + u"officeDocument", u"rId1");
  w.CreateRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", 0,
                       std::u16string(kDrawingRel) + u"worksheet", u"rId1");
}

// A package of one sheet whose drawing holds anchors, with test::kPicturePng as the drawing's
// relationship rId1; more adds further parts and relationships.
Bytes OneSheetDrawingPackage(const std::string& anchors,
                             const std::function<void(TPackageWriter&)>& more = {}) {
  const std::string drawing =
      std::string(
          "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
          "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"") +
      kDrawingRelNs + "\">" + anchors + "</xdr:wsDr>";
  rtl::TMemoryStream stream;
  {
    TPackageWriter w(stream);
    WriteOneSheetWorkbook(
        w, std::string(
               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"") +
               kDrawingRelNs + "\"><sheetData/><drawing r:id=\"rId1\"/></worksheet>");
    WriteTextPart(w, u"/xl/drawings/drawing1.xml",
                  u"application/vnd.openxmlformats-officedocument.drawing+xml", drawing);
    w.CreatePart(u"/xl/media/image1.png", u"image/png")
        ->GetStream()
        .Write(test::kPicturePng.data(), static_cast<std::int32_t>(test::kPicturePng.size()));
    w.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", 0,
                         std::u16string(kDrawingRel) + u"drawing", u"rId1");
    w.CreateRelationship(u"/xl/drawings/drawing1.xml", u"../media/image1.png", 0,
                         std::u16string(kDrawingRel) + u"image", u"rId1");
    if (more) more(w);
    w.Close();
  }
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

// A sheet with one rectangle in B2:D6 filled with a stretched picture.
const char* PictureFilledShapePackageDrawing() {
  return "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
         "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff>"
         "<xdr:row>5</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp macro=\"\" "
         "textlink=\"\"><xdr:nvSpPr>"
         "<xdr:cNvPr id=\"2\" name=\"Framed\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x=\"0\" "
         "y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
         "<a:blipFill><a:blip r:embed=\"rId1\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill></xdr:spPr>"
         "</xdr:sp><xdr:clientData/></xdr:twoCellAnchor>";
}

Bytes PictureFilledShapePackage() { return OneSheetDrawingPackage(PictureFilledShapePackageDrawing()); }

// The same rectangle filled with the picture repeated at its own size.
Bytes TiledPictureFilledShapePackage() {
  std::string text(PictureFilledShapePackageDrawing());
  const std::string stretch = "<a:stretch><a:fillRect/></a:stretch>";
  text.replace(text.find(stretch), stretch.size(),
               "<a:tile tx=\"0\" ty=\"0\" sx=\"100000\" sy=\"100000\" algn=\"tl\"/>");
  return OneSheetDrawingPackage(text);
}

// A package whose tiled picture fill went through a binary file and back.
Bytes TiledFillAfterABinaryFile() {
  TXlsFile xls;
  auto in = MemoryStream(TiledPictureFilledShapePackage());
  xls.Open(*in);
  TXlsFile binary;
  auto binaryIn = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
  binary.Open(*binaryIn);
  const std::shared_ptr<IShapeProperties> props = binary.GetObjectProperties(1, u"", true);
  // A texture, as the binary format names a repeated picture.
  EXPECT_EQ(props->ShapeOptions()->AsSignedLong(384, -1), 2);
  return SaveToBytes(binary, TFileFormats::Xlsx);
}

TEST(XlsFileDrawings, ATiledPictureFillStaysTiledThroughTheBinaryFormat) {
  const std::string drawingText = apitest::PartText(TiledFillAfterABinaryFile(), u"xl/drawings/drawing1.xml");
  EXPECT_NE(drawingText.find("<a:blipFill"), std::string::npos) << drawingText;
  EXPECT_NE(drawingText.find("<a:tile"), std::string::npos) << drawingText;
  EXPECT_EQ(drawingText.find("<a:stretch"), std::string::npos) << drawingText;
}

TEST(XlsFileDrawings, APictureFillOfAShapeGoesThroughTheBinaryFormat) {
  TXlsFile xls;
  auto in = MemoryStream(PictureFilledShapePackage());
  xls.Open(*in);
  TXlsFile binary;
  auto binaryIn = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
  binary.Open(*binaryIn);
  ASSERT_EQ(binary.Get_ObjectCount(), 1);
  const std::shared_ptr<IShapeProperties> props = binary.GetObjectProperties(1, u"", true);
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->ShapeOptions()->AsSignedLong(384, -1), 3);
  // And back into a package: the shape is filled with the same picture.
  const Bytes again = SaveToBytes(binary, TFileFormats::Xlsx);
  const std::string drawingText = apitest::PartText(again, u"xl/drawings/drawing1.xml");
  const std::size_t fill = drawingText.find("<a:blipFill");
  ASSERT_NE(fill, std::string::npos) << drawingText;
  const std::size_t embed = drawingText.find("r:embed=\"", fill);
  ASSERT_NE(embed, std::string::npos) << drawingText;
  const std::string id = drawingText.substr(embed + 9, drawingText.find('"', embed + 9) - embed - 9);
  const std::string media = RelatedPartName(again, "xl/drawings/drawing1.xml", id);
  EXPECT_EQ(apitest::PartText(again, rtl::Utf8ToUtf16(media)),
            std::string(test::kPicturePng.begin(), test::kPicturePng.end()));
}

TEST(XlsFileDrawings, EmbeddedChartLivesInTheModel) {
  TXlsFile xls;
  if (!OpenSharedDrawingBook(xls, "WithChart.xlsx")) GTEST_SKIP() << "shared testdata not present";
  Bytes package;
  const std::vector<std::u16string> kinds = KindsLeftOutBySave(xls, TFileFormats::Xlsx, &package);
  EXPECT_FALSE(Has(kinds, u"charts"));
  const std::string drawing = apitest::PartText(package, u"xl/drawings/drawing1.xml");
  EXPECT_EQ(CountOf(drawing, "<c:chart "), 1) << drawing;
  const std::string chart = apitest::PartText(package, u"xl/charts/chart1.xml");
  EXPECT_NE(chart.find("Sheet1!$B$1:$B$6"), std::string::npos) << chart;
  // The chart follows the workbook's edits: a row inserted above its data moves its formulas.
  xls.Set_ActiveSheet(1);
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 16384), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
  const std::string moved = apitest::PartText(SaveToBytes(xls, TFileFormats::Xlsx), u"xl/charts/chart1.xml");
  EXPECT_NE(moved.find("Sheet1!$B$2:$B$7"), std::string::npos) << moved;
  // The binary format has no Open XML chart: it is left out and told.
  EXPECT_TRUE(Has(KindsLeftOutBySave(xls, TFileFormats::Xls), u"charts"));
}

TEST(XlsFileDrawings, BinaryChartsSavedAsPackagesAreLeftOutAndToldOnce) {
  TXlsFile xls;
  if (!OpenSharedDrawingBook(xls, "SimpleChart.xls")) GTEST_SKIP() << "shared testdata not present";
  Bytes package;
  const std::vector<std::u16string> kinds = KindsLeftOutBySave(xls, TFileFormats::Xlsx, &package);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), u"charts"), 1);
  EXPECT_EQ(apitest::PartText(package, u"xl/charts/chart1.xml"), "");
  EXPECT_EQ(CountOf(apitest::PartText(package, u"xl/drawings/drawing1.xml"), "<c:chart "), 0);
}

// A chart of binary records has no chart part to go to: the package is saved without it and says
// so, while a binary copy keeps it with its series.
TEST(XlsFileDrawings, ABinaryChartIsToldWhenAPackageCannotHoldItAndKeptByABinaryCopy) {
  TXlsFile xls;
  xls.Open(U16(fs::path(MORVANE_FIXTURES) / "xls" / "bar_chart.xls"));
  xls.Set_ActiveSheet(1);
  ASSERT_EQ(xls.Get_ObjectCount(), 1);
  const auto series = [](TXlsFile& book) {
    const std::shared_ptr<TXlsChart> chart = book.GetChart(1, u"");
    return chart != nullptr && chart->Get_SeriesCount() == 1
               ? rtl::Utf16ToUtf8(chart->GetSeries(1)->Get_DataDefinition())
               : std::string("no chart");
  };
  EXPECT_EQ(series(xls), "=Sheet1!$B$2:$B$4");

  Bytes package;
  const std::vector<std::u16string> kinds = KindsLeftOutBySave(xls, TFileFormats::Xlsx, &package);
  // Told once for the sheet, by one kind.
  EXPECT_EQ(kinds, std::vector<std::u16string>{u"charts"});
  const std::vector<std::u16string> names = PartNames(package);
  EXPECT_TRUE(std::none_of(names.begin(), names.end(),
                           [](const std::u16string& n) { return n.rfind(u"xl/charts/", 0) == 0; }));

  const std::vector<std::u16string> binaryKinds = KindsLeftOutBySave(xls, TFileFormats::Xls);
  EXPECT_FALSE(Has(binaryKinds, u"charts"));
  TXlsFile again;
  again.Open(*MemoryStream(SaveToBytes(xls, TFileFormats::Xls)));
  again.Set_ActiveSheet(1);
  EXPECT_EQ(series(again), "=Sheet1!$B$2:$B$4");
}

// The first object of a sheet as its OBJ data describes it.
TMsObj* FirstObjectData(TXlsFile& xls, std::int32_t sheet) {
  TDrawing* drawing = xls.Workbook().Sheets().Get_Item(sheet - 1)->ObjectDrawing.get();
  return drawing == nullptr || drawing->ObjectCount() == 0
             ? nullptr
             : dynamic_cast<TMsObj*>(drawing->GetDwg(0)->ClientData());
}

// The bytes of a compound file's stream by its path, storages joined with "/".
Bytes StreamAt(const Bytes& compoundFile, std::u16string path) {
  std::replace(path.begin(), path.end(), u'/', u'\0');
  path.insert(path.begin(), u'\0');
  auto in = MemoryStream(compoundFile);
  TOle2File file(*in);
  for (const std::u16string& stream : file.ListStreams())
    if (stream.size() >= path.size() && stream.compare(stream.size() - path.size(), path.size(), path) == 0) {
      file.SelectStream(stream);
      Bytes data(static_cast<std::size_t>(file.Get_Length()));
      if (!data.empty()) file.Read(data.data(), static_cast<std::int32_t>(data.size()));
      return data;
    }
  return {};
}

// An ActiveX control keeps its data in the compound file's control stream, an OLE object in a
// storage of its own: a binary save keeps both beside the object as read, a package gets them as
// the object's parts.
TEST(XlsFileDrawings, ActiveXControlsAndOleObjectsOfBinaryFilesGoWholeIntoBothFormats) {
  struct Case {
    const char* File;
    std::int32_t Sheet;
    bool ActiveX;
    std::u16string Stream;
    std::u16string Part;     // the data's part in the package
    std::u16string Element;  // of the sheet part
  };
  const Case cases[] = {{"WithCheckBoxes.xls", 1, true, u"Ctls", u"xl/activeX/activeX1.bin", u"<control "},
                        {"drawings.xls", 8, false, u"MBD000D0788/Package", u"xl/embeddings/oleObject1.bin",
                         u"<oleObject progId=\"Excel.Sheet.12\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TXlsFile xls;
    if (!OpenSharedDrawingBook(xls, c.File)) GTEST_SKIP() << "shared testdata not present";
    const Bytes source = apitest::ReadFile(xlstest::kFolder / c.File);
    const auto kindOf = [&](TXlsFile& book) {
      TMsObj* obj = FirstObjectData(book, c.Sheet);
      if (obj == nullptr || obj->Get_ObjType() != 8 || !obj->Get_HasPictFormula()) return std::string("none");
      if (obj->Get_IsActiveX())
        return std::string(obj->IsActiveXWithData() ? "ActiveX" : "ActiveX without data");
      return std::string(obj->IsOleObject() ? "OLE" : "picture");
    };
    const std::string kind = c.ActiveX ? "ActiveX" : "OLE";
    ASSERT_EQ(kindOf(xls), kind);
    Bytes binary;
    EXPECT_EQ(KindsLeftOutBySave(xls, TFileFormats::Xls, &binary), std::vector<std::u16string>{});
    const Bytes kept = StreamAt(source, c.Stream);
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(StreamAt(binary, c.Stream), kept);
    // The record goes back as read: the object is still the same kind of object.
    TXlsFile again;
    auto in = MemoryStream(binary);
    again.Open(*in);
    EXPECT_EQ(kindOf(again), kind);

    Bytes package;
    EXPECT_EQ(KindsLeftOutBySave(xls, TFileFormats::Xlsx, &package), std::vector<std::u16string>{});
    const std::string data = apitest::PartText(package, c.Part);
    if (c.ActiveX) {
      // The control stream holds the class id and then the control's own data.
      EXPECT_EQ(Bytes(data.begin(), data.end()), kept);
      const std::string ocx = apitest::PartText(package, u"xl/activeX/activeX1.xml");
      EXPECT_NE(ocx.find("ax:classid=\"{8BD21D40-EC42-11CE-9E0D-00AA006002F3}\""), std::string::npos) << ocx;
      EXPECT_NE(ocx.find("ax:persistence=\"persistStreamInit\""), std::string::npos) << ocx;
    } else {
      // The object's storage, as a compound file of its own.
      EXPECT_EQ(StreamAt(Bytes(data.begin(), data.end()), u"Package"), kept);
    }
    const std::string sheet = apitest::PartText(
        package, u"xl/worksheets/sheet" + rtl::Utf8ToUtf16(std::to_string(c.Sheet)) + u".xml");
    EXPECT_NE(sheet.find(rtl::Utf16ToUtf8(c.Element)), std::string::npos) << sheet;
    // Read back, the package's object is the same kind with the same data.
    TXlsFile reread;
    auto packageIn = MemoryStream(package);
    reread.Open(*packageIn);
    EXPECT_EQ(kindOf(reread), kind);
    EXPECT_EQ(apitest::PartText(SaveToBytes(reread, TFileFormats::Xlsx), c.Part), data);
  }
}

// The OLE texts of a binary object come from its record: the program id its storage names, the
// icon and auto-load flags (the latter set here); a package save writes them, and they come back
// from the package.
TEST(XlsFileDrawings, TheOleTextsOfABinaryObjectGoIntoPackagesAndBack) {
  TXlsFile xls;
  if (!OpenSharedDrawingBook(xls, "drawings.xls")) GTEST_SKIP() << "shared testdata not present";
  constexpr std::int32_t kSheet = 8;
  TMsObj* obj = FirstObjectData(xls, kSheet);
  ASSERT_NE(obj, nullptr);
  ASSERT_TRUE(obj->IsOleObject());
  EXPECT_TRUE(obj->IsOleIcon());
  EXPECT_FALSE(obj->IsOleAutoload());
  obj->Obj()->Set_IsOleAutoLoad(true);
  // Through a binary save first: the flags are the record's own.
  TXlsFile binary;
  auto binaryIn = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
  binary.Open(*binaryIn);
  Bytes package = SaveToBytes(binary, TFileFormats::Xlsx);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "from the binary file" : "from the package");
    const std::string sheet = apitest::PartText(package, u"xl/worksheets/sheet8.xml");
    EXPECT_EQ(
        CountOf(sheet, "<oleObject progId=\"Excel.Sheet.12\" dvAspect=\"DVASPECT_ICON\" autoLoad=\"1\" "), 2)
        << sheet;
    TXlsFile reread;
    auto in = MemoryStream(package);
    reread.Open(*in);
    const TMsObj* again = FirstObjectData(reread, kSheet);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsOleIcon());
    EXPECT_TRUE(again->IsOleAutoload());
    EXPECT_EQ(again->OleProgId, u"Excel.Sheet.12");
    package = SaveToBytes(reread, TFileFormats::Xlsx);
  }
}

// A control whose data the control stream does not hold whole keeps no parts: a package save
// leaves it out and says so, as it does for a file without a control stream.
TEST(XlsFileDrawings, AnActiveXControlWithoutItsWholeDataIsToldLeftOutOfPackages) {
  if (!fs::exists(xlstest::kFolder / "WithCheckBoxes.xls")) GTEST_SKIP() << "shared testdata not present";
  const Bytes source = apitest::ReadFile(xlstest::kFolder / "WithCheckBoxes.xls");
  const Bytes control = StreamAt(source, u"Ctls");
  ASSERT_EQ(control.size(), 104u);
  struct Case {
    const char* Name;
    std::size_t ControlBytes;  // of the control stream; 0: no stream
    bool Whole;
  };
  const Case cases[] = {{"whole", 104, true}, {"cut short", 60, false}, {"no control stream", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<cfbtest::Entry> entries(c.ControlBytes > 0 ? 3 : 2);
    entries[0].name = u"Root Entry";
    entries[0].type = 5;
    entries[0].child = 1;
    entries[1].name = u"Workbook";
    entries[1].data = StreamAt(source, u"Workbook");
    if (c.ControlBytes > 0) {
      entries[1].left = 2;
      entries[2].name = u"Ctls";
      entries[2].data.assign(control.begin(), control.begin() + static_cast<std::ptrdiff_t>(c.ControlBytes));
    }
    TXlsFile xls;
    auto in = MemoryStream(cfbtest::Build(entries).bytes);
    xls.Open(*in);
    TMsObj* obj = FirstObjectData(xls, 1);
    ASSERT_NE(obj, nullptr);
    EXPECT_TRUE(obj->Get_IsActiveX());
    EXPECT_EQ(obj->IsActiveXWithData(), c.Whole);
    Bytes package;
    const std::vector<std::u16string> kinds = KindsLeftOutBySave(xls, TFileFormats::Xlsx, &package);
    EXPECT_EQ(Has(kinds, u"ActiveX controls"), !c.Whole);
    EXPECT_EQ(apitest::PartText(package, u"xl/activeX/activeX1.bin").size(), c.Whole ? 104u : 0u);
  }
}

TEST(XlsFileDrawings, StrictPackagesDrawNoteBoxesInTheDrawingPart) {
  TXlsFile xls;
  if (!OpenSharedDrawingBook(xls, "drawings.xls")) GTEST_SKIP() << "shared testdata not present";
  // Sheet 5 holds only a note: transitional packages leave its box to the legacy drawing.
  const Bytes transitional = SaveToBytes(xls, TFileFormats::Xlsx);
  EXPECT_EQ(apitest::PartText(transitional, u"xl/worksheets/sheet5.xml").find("<drawing "),
            std::string::npos);
  xls.StrictOpenXml = true;
  const Bytes strict = SaveToBytes(xls, TFileFormats::Xlsx);
  const std::string sheet = apitest::PartText(strict, u"xl/worksheets/sheet5.xml");
  EXPECT_NE(sheet.find("<drawing "), std::string::npos) << sheet;
  std::int32_t boxes = 0;
  for (const std::u16string& name : PartNames(strict)) {
    const std::string part = apitest::PartText(strict, name);
    if (name.starts_with(u"xl/drawings/drawing")) boxes += CountOf(part, "name=\"Comment ");
  }
  EXPECT_EQ(boxes, 1);
}

// A sheet with one web extension in B2:F10 whose block falls back to a picture of it.
Bytes WebExtensionPackage() {
  constexpr char kWeNs[] = "http://schemas.microsoft.com/office/webextensions/webextension/2010/11";
  const auto marker = [](const char* name, int col, int row) {
    return std::string("<xdr:") + name + "><xdr:col>" + std::to_string(col) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row) +
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + name + ">";
  };
  const std::string anchor =
      "<xdr:twoCellAnchor editAs=\"oneCell\">" + marker("from", 1, 1) + marker("to", 5, 9) +
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice xmlns:we=\"" +
      kWeNs +
      "\" Requires=\"we\"><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr>"
      "<xdr:cNvPr id=\"2\" name=\"Add-in 1\"/><xdr:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/>"
      "</xdr:cNvGraphicFramePr></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" "
      "cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"" +
      kWeNs +
      "\"><we:webextensionref r:id=\"rId2\"/>"
      "</a:graphicData></a:graphic></xdr:graphicFrame></mc:Choice><mc:Fallback><xdr:pic><xdr:nvPicPr>"
      "<xdr:cNvPr id=\"2\" name=\"Add-in 1\"/><xdr:cNvPicPr><a:picLocks noGrp=\"1\" noRot=\"1\" "
      "noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId1\"/><a:stretch>"
      "<a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
      "</xdr:spPr></xdr:pic></mc:Fallback></mc:AlternateContent><xdr:clientData/></xdr:twoCellAnchor>";
  const std::string extension =
      std::string("<we:webextension xmlns:we=\"") + kWeNs +
      "\" id=\"{6B7B1A1D-5F0E-4D3B-8E3A-2C1D0F9A7B11}\"><we:reference id=\"wa104380862\" version=\"1.0.0.0\" "
      "store=\"en-US\" storeType=\"OMEX\"/><we:alternateReferences/><we:properties/><we:bindings/>"
      "<we:snapshot xmlns:r=\"" +
      kDrawingRelNs + "\"/></we:webextension>";
  return OneSheetDrawingPackage(anchor, [&](TPackageWriter& w) {
    w.CreatePart(u"/xl/webextensions/webextension1.xml", u"application/vnd.ms-office.webextension+xml")
        ->GetStream()
        .Write(extension.data(), static_cast<std::int32_t>(extension.size()));
    w.CreateRelationship(u"/xl/drawings/drawing1.xml", u"../webextensions/webextension1.xml", 0,
                         u"http://schemas.microsoft.com/office/2011/relationships/webextension", u"rId2");
  });
}

// The target a part's relationship names, resolved against the part ("" when there is none).
std::string RelatedPartName(const Bytes& package, const std::string& part, const std::string& id) {
  const std::size_t slash = part.rfind('/');
  const std::string folder = part.substr(0, slash + 1);
  const std::string rels =
      apitest::PartText(package, rtl::Utf8ToUtf16(folder + "_rels/" + part.substr(slash + 1) + ".rels"));
  const std::size_t at = rels.find("Id=\"" + id + "\"");
  if (at == std::string::npos) return {};
  const std::size_t start = rels.rfind('<', at);
  const std::size_t target = rels.find("Target=\"", start);
  if (target == std::string::npos) return {};
  std::string name = rels.substr(target + 8, rels.find('"', target + 8) - target - 8);
  std::string base = folder.substr(0, folder.size() - 1);
  while (name.starts_with("../")) {
    name.erase(0, 3);
    base = base.substr(0, base.rfind('/'));
  }
  return base + "/" + name;
}

// The bytes of the picture a drawing part's web-extension fallback shows.
std::string FallbackPicture(const Bytes& package) {
  const std::string drawing = apitest::PartText(package, u"xl/drawings/drawing1.xml");
  const std::size_t fallback = drawing.find("<mc:Fallback");
  if (fallback == std::string::npos) return {};
  const std::size_t embed = drawing.find("r:embed=\"", fallback);
  if (embed == std::string::npos) return {};
  const std::string id = drawing.substr(embed + 9, drawing.find('"', embed + 9) - embed - 9);
  const std::string target = RelatedPartName(package, "xl/drawings/drawing1.xml", id);
  return target.empty() ? std::string() : apitest::PartText(package, rtl::Utf8ToUtf16(target));
}

TEST(XlsFileDrawings, AWebExtensionKeepsItsFallbackPicture) {
  const Bytes original = WebExtensionPackage();
  const std::string png(test::kPicturePng.begin(), test::kPicturePng.end());
  ASSERT_EQ(FallbackPicture(original), png);
  TXlsFile xls;
  auto in = MemoryStream(original);
  xls.Open(*in);
  EXPECT_EQ(xls.Get_ObjectCount(), 1);
  const Bytes copy = SaveToBytes(xls, TFileFormats::Xlsx);
  EXPECT_EQ(FallbackPicture(copy), png);
  const std::string drawing = apitest::PartText(copy, u"xl/drawings/drawing1.xml");
  EXPECT_EQ(CountOf(drawing, "<mc:AlternateContent"), 1) << drawing;
  EXPECT_EQ(CountOf(drawing, "<xdr:graphicFrame"), 1) << drawing;
  // The extension's own part still goes with its frame.
  const std::size_t frame = drawing.find("<we:webextensionref ");
  ASSERT_NE(frame, std::string::npos) << drawing;
  const std::size_t ref = drawing.find(" r:id=\"", frame);
  ASSERT_NE(ref, std::string::npos) << drawing;
  const std::string refId = drawing.substr(ref + 7, drawing.find('"', ref + 7) - ref - 7);
  const std::string extension =
      apitest::PartText(copy, rtl::Utf8ToUtf16(RelatedPartName(copy, "xl/drawings/drawing1.xml", refId)));
  EXPECT_NE(extension.find("wa104380862"), std::string::npos) << extension;

  // Read again and saved again, and through the binary format, where it is the picture.
  TXlsFile again;
  auto copyIn = MemoryStream(copy);
  again.Open(*copyIn);
  EXPECT_EQ(FallbackPicture(SaveToBytes(again, TFileFormats::Xlsx)), png);
  TXlsFile binary;
  auto binaryIn = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
  binary.Open(*binaryIn);
  EXPECT_EQ(binary.Get_ImageCount(), 1);
}

// A sheet with one ActiveX command button in B2:C3: its VML shape with a picture, its control in
// the sheet with properties in an x14 choice, and its parts (properties and persisted data). With
// ole, an embedded object there instead: its oleObject with a picture of its own, and the object.
Bytes ControlPackage(bool ole) {
  const std::string anchor =
      "<anchor moveWithCells=\"1\"><from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></from><to><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</"
      "xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></to></anchor>";
  const std::string objects =
      ole ? "<oleObjects><mc:AlternateContent><mc:Choice Requires=\"x14\"><oleObject progId=\"Package\" "
            "dvAspect=\"DVASPECT_ICON\" shapeId=\"1025\" r:id=\"rId3\"><objectPr defaultSize=\"0\" "
            "autoPict=\"0\" r:id=\"rId4\">" +
                anchor +
                "</objectPr></oleObject></mc:Choice><mc:Fallback><oleObject progId=\"Package\" "
                "dvAspect=\"DVASPECT_ICON\" shapeId=\"1025\" "
                "r:id=\"rId3\"/></mc:Fallback></mc:AlternateContent>"
                "</oleObjects>"
          : "<controls><mc:AlternateContent><mc:Choice Requires=\"x14\"><control shapeId=\"1025\" "
            "r:id=\"rId3\" "
            "name=\"CommandButton1\"><controlPr defaultSize=\"0\" autoLine=\"0\" linkedCell=\"E5\">" +
                anchor +
                "</controlPr></control></mc:Choice><mc:Fallback><control shapeId=\"1025\" r:id=\"rId3\" "
                "name=\"CommandButton1\"/></mc:Fallback></mc:AlternateContent></controls>";
  const std::string sheet =
      std::string(
          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"") +
      kDrawingRelNs +
      "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
      "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"><sheetData/>"
      "<legacyDrawing r:id=\"rId2\"/>" +
      objects + "</worksheet>";
  const std::string vml =
      std::string(
          "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" "
          "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
          "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap "
          "v:ext=\"edit\" data=\"1\"/></o:shapelayout><v:shapetype id=\"_x0000_t201\" "
          "coordsize=\"21600,21600\" "
          "o:spt=\"201\" path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path "
          "shadowok=\"f\" o:extrusionok=\"f\" strokeok=\"f\" fillok=\"f\" "
          "o:connecttype=\"rect\"/></v:shapetype>"
          "<v:shape id=\"") +
      (ole ? "Object 1" : "CommandButton1") +
      "\" o:spid=\"_x0000_s1025\" type=\"#_x0000_t201\" "
      "style=\"position:absolute;margin-left:48pt;margin-top:15pt;width:48pt;height:15pt;z-index:1\" "
      "stroked=\"f\"><v:imagedata o:relid=\"rId1\" o:title=\"\"/><x:ClientData ObjectType=\"Pict\">"
      "<x:SizeWithCells/><x:Anchor>1, 0, 1, 0, 2, 0, 2, 0</x:Anchor><x:CF>Pict</x:CF><x:AutoLine>False"
      "</x:AutoLine></x:ClientData></v:shape></xml>";
  const std::string ocx =
      std::string("<ax:ocx xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" xmlns:r=\"") +
      kDrawingRelNs +
      "\" ax:classid=\"{D7053240-CE69-11CD-A777-00DD01143C57}\" ax:persistence=\"persistStreamInit\" "
      "r:id=\"rId1\"/>";
  rtl::TMemoryStream stream;
  {
    TPackageWriter w(stream);
    const auto part = [&](std::u16string_view name, std::u16string_view type, const void* data,
                          std::size_t size) {
      w.CreatePart(name, type)->GetStream().Write(data, static_cast<std::int32_t>(size));
    };
    const auto text = [&](std::u16string_view name, std::u16string_view type, const std::string& xml) {
      part(name, type, xml.data(), xml.size());
    };
    WriteOneSheetWorkbook(w, sheet);
    text(u"/xl/drawings/vmlDrawing1.vml", u"application/vnd.openxmlformats-officedocument.vmlDrawing", vml);
    part(u"/xl/media/image1.png", u"image/png", test::kPicturePng.data(), test::kPicturePng.size());
    const std::string data = "persisted control data \x01\x02\x03";
    if (ole) {
      text(u"/xl/embeddings/oleObject1.bin", u"application/vnd.openxmlformats-officedocument.oleObject",
           "embedded object bytes \x04\x05\x06");
    } else {
      text(u"/xl/activeX/activeX1.xml", u"application/vnd.ms-office.activeX+xml", ocx);
      text(u"/xl/activeX/activeX1.bin", u"application/vnd.ms-office.activeX", data);
    }
    w.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"../drawings/vmlDrawing1.vml", 0,
                         std::u16string(kDrawingRel) + u"vmlDrawing", u"rId2");
    w.CreateRelationship(u"/xl/drawings/vmlDrawing1.vml", u"../media/image1.png", 0,
                         std::u16string(kDrawingRel) + u"image", u"rId1");
    if (ole) {
      w.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"../embeddings/oleObject1.bin", 0,
                           std::u16string(kDrawingRel) + u"oleObject", u"rId3");
      w.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"../media/image1.png", 0,
                           std::u16string(kDrawingRel) + u"image", u"rId4");
    } else {
      w.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"../activeX/activeX1.xml", 0,
                           std::u16string(kDrawingRel) + u"control", u"rId3");
      w.CreateRelationship(u"/xl/activeX/activeX1.xml", u"activeX1.bin", 0,
                           u"http://schemas.microsoft.com/office/2006/relationships/activeXControlBinary",
                           u"rId1");
    }
    w.Close();
  }
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

// The r:id values of the sheet part's control (or other) elements.
std::vector<std::string> ControlIds(const std::string& sheet, const std::string& element = "<control ") {
  std::vector<std::string> ids;
  for (std::size_t at = sheet.find(element); at != std::string::npos; at = sheet.find(element, at + 1)) {
    const std::size_t id = sheet.find("r:id=\"", at);
    if (id == std::string::npos || id > sheet.find('>', at)) continue;
    ids.push_back(sheet.substr(id + 6, sheet.find('"', id + 6) - id - 6));
  }
  return ids;
}

// The value of an attribute of the first element that starts so ("" when there is none).
std::string FirstAttribute(const std::string& xml, const std::string& element, const std::string& attribute) {
  const std::size_t at = xml.find(element);
  if (at == std::string::npos) return {};
  const std::size_t value = xml.find(" " + attribute + "=\"", at);
  if (value == std::string::npos || value > xml.find('>', at)) return {};
  const std::size_t start = value + attribute.size() + 3;
  return xml.substr(start, xml.find('"', start) - start);
}

// The bytes of the part that part relates under id.
std::string RelatedBytes(const Bytes& package, const std::string& part, const std::string& id) {
  const std::string target = RelatedPartName(package, part, id);
  return target.empty() ? std::string() : apitest::PartText(package, rtl::Utf8ToUtf16(target));
}

// A control or OLE object of a package, opened and saved as a package twice (each copy read again),
// passes the checks of each copy; a binary copy then gets its picture, and is told the object is
// left out as binaryKind (nothing told for an empty binaryKind: the binary file keeps it), while the
// package it came from keeps it. checkModel, when given, looks at each workbook so read.
void ExpectAPackageObjectThroughTwoPackageSaves(const Bytes& original, const std::u16string& binaryKind,
                                                const std::function<void(const Bytes& copy)>& check,
                                                const std::function<void(TXlsFile& read)>& checkModel = {}) {
  TXlsFile xls;
  auto in = MemoryStream(original);
  xls.Open(*in);
  // The object is an object of the sheet's drawing.
  EXPECT_EQ(xls.Get_ObjectCount(), 1);
  if (checkModel) checkModel(xls);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "saved once" : "read again and saved");
    Bytes copy;
    const std::vector<std::u16string> kinds = KindsLeftOutBySave(xls, TFileFormats::Xlsx, &copy);
    EXPECT_TRUE(kinds.empty()) << rtl::Utf16ToUtf8(kinds.front());
    check(copy);
    auto reopened = MemoryStream(copy);
    xls.Open(*reopened);
    EXPECT_EQ(xls.Get_ObjectCount(), 1);
    if (checkModel) checkModel(xls);
  }
  Bytes binaryCopy;
  const std::vector<std::u16string> binaryKinds = KindsLeftOutBySave(xls, TFileFormats::Xls, &binaryCopy);
  if (binaryKind.empty())
    EXPECT_TRUE(binaryKinds.empty());
  else
    EXPECT_TRUE(Has(binaryKinds, binaryKind));
  TXlsFile binary;
  auto binaryIn = MemoryStream(binaryCopy);
  binary.Open(*binaryIn);
  EXPECT_EQ(binary.Get_ObjectCount(), 1);
  EXPECT_EQ(binary.Get_ImageCount(), 1);
  if (binaryKind.empty() && checkModel) checkModel(binary);
  EXPECT_TRUE(KindsLeftOutBySave(xls, TFileFormats::Xlsx).empty());
}

// The ActiveX control's parts the sheet of copy relates under id are those of the original package.
void ExpectTheControlsParts(const Bytes& copy, const Bytes& original, const std::string& id) {
  const std::string ocx = RelatedPartName(copy, "xl/worksheets/sheet1.xml", id);
  EXPECT_EQ(apitest::PartText(copy, rtl::Utf8ToUtf16(ocx)),
            apitest::PartText(original, u"xl/activeX/activeX1.xml"));
  EXPECT_EQ(apitest::PartText(copy, rtl::Utf8ToUtf16(RelatedPartName(copy, ocx, "rId1"))),
            apitest::PartText(original, u"xl/activeX/activeX1.bin"));
}

TEST(XlsFileDrawings, AnActiveXControlOfAPackageIsWrittenFromTheModel) {
  const Bytes original = ControlPackage(false);
  ExpectAPackageObjectThroughTwoPackageSaves(original, u"ActiveX controls", [&](const Bytes& copy) {
    const std::string sheet = apitest::PartText(copy, u"xl/worksheets/sheet1.xml");
    // The controls stand in the sheet; the control's own block has a choice and a fallback of one id.
    const std::size_t controls = sheet.find("<controls>");
    ASSERT_NE(controls, std::string::npos) << sheet;
    EXPECT_EQ(sheet.rfind("<mc:Choice", controls), std::string::npos) << sheet;
    EXPECT_EQ(CountOf(sheet, "<mc:Choice"), 1) << sheet;
    EXPECT_EQ(CountOf(sheet, "<mc:Fallback"), 1) << sheet;
    EXPECT_NE(sheet.find("linkedCell=\"E5\""), std::string::npos) << sheet;
    const std::vector<std::string> ids = ControlIds(sheet);
    ASSERT_EQ(ids.size(), 2u) << sheet;
    EXPECT_EQ(ids[0], ids[1]);
    ExpectTheControlsParts(copy, original, ids[0]);
    // Its VML shape, with the name and flags it came with.
    const std::string legacy = apitest::PartText(copy, u"xl/drawings/vmlDrawing1.vml");
    EXPECT_NE(legacy.find("id=\"CommandButton1\""), std::string::npos) << legacy;
    EXPECT_NE(legacy.find("<x:MapOCX"), std::string::npos) << legacy;
    // Its picture, which both the shape and the control's properties relate.
    const std::string png(test::kPicturePng.begin(), test::kPicturePng.end());
    EXPECT_EQ(
        RelatedBytes(copy, "xl/drawings/vmlDrawing1.vml", FirstAttribute(legacy, "<v:imagedata", "o:relid")),
        png);
    const std::string pictureId = FirstAttribute(sheet, "<controlPr", "r:id");
    EXPECT_NE(pictureId, ids[0]);
    EXPECT_EQ(RelatedBytes(copy, "xl/worksheets/sheet1.xml", pictureId), png) << sheet;
  });
}

TEST(XlsFileDrawings, AnEmbeddedObjectOfAPackageIsWrittenFromTheModel) {
  const Bytes original = ControlPackage(true);
  const std::string png(test::kPicturePng.begin(), test::kPicturePng.end());
  ExpectAPackageObjectThroughTwoPackageSaves(original, u"the embedded objects", [&](const Bytes& copy) {
    const std::string sheet = apitest::PartText(copy, u"xl/worksheets/sheet1.xml");
    // The objects stand in an x14 choice; the object's own block has a choice and a fallback of
    // one id.
    const std::size_t objects = sheet.find("<oleObjects>");
    ASSERT_NE(objects, std::string::npos) << sheet;
    const std::size_t choice = sheet.rfind("<mc:Choice", objects);
    ASSERT_NE(choice, std::string::npos) << sheet;
    EXPECT_LT(sheet.find("Requires=\"x14\"", choice), objects) << sheet;
    EXPECT_EQ(CountOf(sheet, "<mc:Fallback"), 1) << sheet;
    EXPECT_EQ(sheet.find("<controls"), std::string::npos) << sheet;
    const std::vector<std::string> ids = ControlIds(sheet, "<oleObject ");
    ASSERT_EQ(ids.size(), 2u) << sheet;
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(CountOf(sheet, "progId=\"Package\""), 2) << sheet;
    EXPECT_EQ(CountOf(sheet, "dvAspect=\"DVASPECT_ICON\""), 2) << sheet;
    EXPECT_EQ(FirstAttribute(sheet, "<objectPr", "defaultSize"), "0") << sheet;
    EXPECT_EQ(FirstAttribute(sheet, "<objectPr", "autoPict"), "0") << sheet;
    EXPECT_EQ(RelatedBytes(copy, "xl/worksheets/sheet1.xml", ids[0]),
              apitest::PartText(original, u"xl/embeddings/oleObject1.bin"));
    EXPECT_EQ(RelatedBytes(copy, "xl/worksheets/sheet1.xml", FirstAttribute(sheet, "<objectPr", "r:id")),
              png);
    const std::string legacy = apitest::PartText(copy, u"xl/drawings/vmlDrawing1.vml");
    EXPECT_NE(legacy.find("id=\"Object 1\""), std::string::npos) << legacy;
    EXPECT_NE(legacy.find("<x:CF>Pict</x:CF>"), std::string::npos) << legacy;
    EXPECT_EQ(legacy.find("<x:MapOCX"), std::string::npos) << legacy;
    EXPECT_EQ(
        RelatedBytes(copy, "xl/drawings/vmlDrawing1.vml", FirstAttribute(legacy, "<v:imagedata", "o:relid")),
        png);
  });
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Takes the relationship of that id out of a relationships part.
void EraseRelationship(std::string& rels, const std::string& id) {
  const std::size_t at = rels.find("Id=\"" + id + "\"");
  if (at == std::string::npos) return;
  const std::size_t start = rels.rfind("<Relationship ", at);
  rels.erase(start, rels.find("/>", at) + 2 - start);
}

// A linked object has no part of its own: its link text names it through the workbook's external
// links. It goes through the model and comes back with its link, without a relationship.
TEST(XlsFileDrawings, ALinkedObjectOfAPackageIsWrittenFromTheModel) {
  const std::string png(test::kPicturePng.begin(), test::kPicturePng.end());
  const Bytes original = apitest::PackageWithPartsChanged(
      ControlPackage(true), [](const std::u16string& name, std::string& text) {
        if (name == u"xl/worksheets/sheet1.xml")
          ReplaceAll(text, "shapeId=\"1025\" r:id=\"rId3\"",
                     "link=\"[1]!''''\" oleUpdate=\"OLEUPDATE_ALWAYS\" shapeId=\"1025\"");
        if (name == u"xl/worksheets/_rels/sheet1.xml.rels") EraseRelationship(text, "rId3");
      });
  ASSERT_EQ(CountOf(apitest::PartText(original, u"xl/worksheets/sheet1.xml"), "link="), 2);
  ASSERT_EQ(CountOf(apitest::PartText(original, u"xl/worksheets/_rels/sheet1.xml.rels"), "rId3"), 0);
  ExpectAPackageObjectThroughTwoPackageSaves(original, u"the embedded objects", [&](const Bytes& copy) {
    const std::string sheet = apitest::PartText(copy, u"xl/worksheets/sheet1.xml");
    EXPECT_EQ(CountOf(sheet, "<oleObject "), 2) << sheet;
    EXPECT_EQ(CountOf(sheet, "link=\"[1]!''''\" oleUpdate=\"OLEUPDATE_ALWAYS\""), 2) << sheet;
    EXPECT_TRUE(ControlIds(sheet, "<oleObject ").empty()) << sheet;
    EXPECT_EQ(RelatedBytes(copy, "xl/worksheets/sheet1.xml", FirstAttribute(sheet, "<objectPr", "r:id")),
              png);
    EXPECT_EQ(apitest::PartText(copy, u"xl/embeddings/oleObject1.bin"), "");
    const std::string legacy = apitest::PartText(copy, u"xl/drawings/vmlDrawing1.vml");
    EXPECT_NE(legacy.find("<x:CF>Pict</x:CF>"), std::string::npos) << legacy;
  });
}

// The relationship element of the part's relationship id ("" when there is none).
std::string RelationshipElement(const Bytes& package, const std::string& part, const std::string& id) {
  const std::size_t slash = part.rfind('/');
  const std::string rels = apitest::PartText(
      package, rtl::Utf8ToUtf16(part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels"));
  const std::size_t at = rels.find("Id=\"" + id + "\"");
  if (at == std::string::npos) return {};
  const std::size_t start = rels.rfind('<', at);
  return rels.substr(start, rels.find('>', at) + 1 - start);
}

// A linked object may name its source by a relationship that leads outside the package: the target
// gives its link text, and the relationship comes back as it was, with no part behind it.
TEST(XlsFileDrawings, ALinkedObjectWithAnOutsideSourceIsWrittenFromTheModel) {
  const Bytes original = apitest::PackageWithPartsChanged(
      ControlPackage(true), [](const std::u16string& name, std::string& text) {
        if (name == u"xl/worksheets/sheet1.xml")
          ReplaceAll(text, "shapeId=\"1025\"", "oleUpdate=\"OLEUPDATE_ALWAYS\" shapeId=\"1025\"");
        if (name == u"xl/worksheets/_rels/sheet1.xml.rels")
          ReplaceAll(text, "Target=\"../embeddings/oleObject1.bin\"",
                     "Target=\"file:///C:/Docs/Linked%20Report.docx\" TargetMode=\"External\"");
      });
  ASSERT_NE(RelationshipElement(original, "xl/worksheets/sheet1.xml", "rId3").find("External"),
            std::string::npos);
  {
    TXlsFile xls;
    auto in = MemoryStream(original);
    xls.Open(*in);
    const TDrawingNoteShapes* shapes = xls.Workbook().Sheets().Get_Item(0)->NoteShapes();
    ASSERT_NE(shapes, nullptr);
    const std::vector<TLegacyObject> objects = shapes->Objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].OleLink, u"C:/Docs/Linked Report.docx");
  }
  ExpectAPackageObjectThroughTwoPackageSaves(original, u"the embedded objects", [&](const Bytes& copy) {
    const std::string sheet = apitest::PartText(copy, u"xl/worksheets/sheet1.xml");
    EXPECT_EQ(CountOf(sheet, "<oleObject "), 2) << sheet;
    EXPECT_EQ(CountOf(sheet, "oleUpdate=\"OLEUPDATE_ALWAYS\""), 2) << sheet;
    // The link text came from the relationship and is not written as if the file had given it.
    EXPECT_EQ(sheet.find(" link="), std::string::npos) << sheet;
    const std::vector<std::string> ids = ControlIds(sheet, "<oleObject ");
    ASSERT_EQ(ids.size(), 2u) << sheet;
    EXPECT_EQ(ids[0], ids[1]);
    const std::string source = RelationshipElement(copy, "xl/worksheets/sheet1.xml", ids[0]);
    EXPECT_NE(source.find("Target=\"file:///C:/Docs/Linked%20Report.docx\""), std::string::npos) << source;
    EXPECT_NE(source.find("TargetMode=\"External\""), std::string::npos) << source;
    EXPECT_NE(source.find("/relationships/oleObject\""), std::string::npos) << source;
    EXPECT_EQ(apitest::PartText(copy, u"xl/embeddings/oleObject1.bin"), "");
    EXPECT_EQ(RelatedBytes(copy, "xl/worksheets/sheet1.xml", FirstAttribute(sheet, "<objectPr", "r:id")),
              std::string(test::kPicturePng.begin(), test::kPicturePng.end()));
  });
}

// An object linked by DDE has neither a part nor a link text: its DDE mark names it. It goes
// through the model with its program id, update mode and auto-load flag, and comes back so.
// A control whose legacy shape has no object type is what its control says: without form-control
// properties, an ActiveX control. It is built beside the check box the legacy drawing also holds,
// and both are written from the model with the control's parts.
TEST(XlsFileDrawings, AControlWhoseLegacyShapeHasNoTypeIsAnActiveXControl) {
  const Bytes original = apitest::PackageWithPartsChanged(
      ControlPackage(false), [](const std::u16string& name, std::string& text) {
        if (name != u"xl/drawings/vmlDrawing1.vml") return;
        ReplaceAll(text, "<x:ClientData ObjectType=\"Pict\">", "<x:ClientData>");
        ReplaceAll(text, "</xml>",
                   "<v:shape id=\"Check Box 2\" o:spid=\"_x0000_s1026\" type=\"#_x0000_t201\"><x:ClientData "
                   "ObjectType=\"Checkbox\"><x:Anchor>4, 0, 4, 0, 5, 0, 5, 0</x:Anchor></x:ClientData>"
                   "</v:shape></xml>");
      });
  TXlsFile xls;
  auto in = MemoryStream(original);
  xls.Open(*in);
  EXPECT_EQ(xls.Get_ObjectCount(), 2);
  const TMsObj* control = FirstObjectData(xls, 1);
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->Get_IsActiveX());
  const Bytes copy = SaveToBytes(xls, TFileFormats::Xlsx);
  const std::string sheet = apitest::PartText(copy, u"xl/worksheets/sheet1.xml");
  const std::vector<std::string> ids = ControlIds(sheet);
  ASSERT_FALSE(ids.empty()) << sheet;
  ExpectTheControlsParts(copy, original, ids[0]);
  const std::string legacy = apitest::PartText(copy, u"xl/drawings/vmlDrawing1.vml");
  EXPECT_NE(legacy.find("<x:MapOCX"), std::string::npos) << legacy;
  EXPECT_NE(legacy.find("ObjectType=\"Checkbox\""), std::string::npos) << legacy;
}

// A form control whose legacy shape has no object type takes the type of its control-properties
// part.
Bytes UntypedCheckBoxPackage() {
  TXlsFile made(true);
  made.NewFile(1);
  made.AddCheckbox(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 0, 2, 0, 3, 0, 4, 0),
                   TRichString(u"Paid"), 1, TCellAddress::Create(1, 3), u"Paid");
  return apitest::PackageWithPartsChanged(SaveToBytes(made, TFileFormats::Xlsx),
                                          [](const std::u16string& name, std::string& text) {
                                            if (name == u"xl/drawings/vmlDrawing1.vml")
                                              ReplaceAll(text, " ObjectType=\"Checkbox\"", "");
                                          });
}

TEST(XlsFileDrawings, AFormControlWhoseLegacyShapeHasNoTypeTakesItsPropertiesType) {
  const Bytes original = UntypedCheckBoxPackage();
  ASSERT_EQ(CountOf(apitest::PartText(original, u"xl/drawings/vmlDrawing1.vml"), "ObjectType"), 0);
  ASSERT_NE(apitest::PartText(original, u"xl/ctrlProps/ctrlProp1.xml").find("objectType=\"CheckBox\""),
            std::string::npos);
  TXlsFile xls;
  auto in = MemoryStream(original);
  xls.Open(*in);
  ASSERT_EQ(xls.Get_ObjectCount(), 1);
  const TMsObj* box = FirstObjectData(xls, 1);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->ObjectType(), static_cast<std::int32_t>(TObjectType::CheckBox));
  // The binary file has it too.
  TXlsFile binary;
  auto binaryIn = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
  binary.Open(*binaryIn);
  EXPECT_EQ(binary.Get_ObjectCount(), 1);
}

// A camera picture whose legacy drawing stays as read (beside an embedded object without its parts)
// keeps its drawing part's copy: the picture with its camera extension, naming the legacy shape.
// Without the extension the drawing's picture is a plain one.
Bytes KeptCameraPackage(bool cameraExtension = true) {
  const std::string camera =
      "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff>"
      "<xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0"
      "</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:pic><xdr:nvPicPr>"
      "<xdr:cNvPr id=\"2\" name=\"Picture 1\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/><a:extLst>"
      "<a:ext uri=\"{84589F7E-364E-4C9E-8A38-B11213B215E9}\"><a14:cameraTool "
      "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" cellRange=\"$D$2:$E$4\" "
      "spid=\"_x0000_s1025\"/></a:ext></a:extLst></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip "
      "r:embed=\"rId1\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off x=\"0\" "
      "y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
      "</xdr:spPr></xdr:pic><xdr:clientData/></xdr:twoCellAnchor>";
  const std::string vml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shape id=\"Picture 1\" o:spid=\"_x0000_s1025\" "
      "type=\"#_x0000_t75\" style=\"position:absolute\"><v:imagedata o:relid=\"rId1\" o:title=\"\"/>"
      "<x:ClientData ObjectType=\"Pict\"><x:Anchor>1, 0, 1, 0, 3, 0, 4, 0</x:Anchor><x:FmlaPict>$D$2:$E$4"
      "</x:FmlaPict><x:Camera/></x:ClientData></v:shape><v:shape id=\"Object 2\" o:spid=\"_x0000_s1026\" "
      "type=\"#_x0000_t75\" style=\"position:absolute\"><x:ClientData ObjectType=\"Pict\"><x:Anchor>5, 0, 1, "
      "0, 6, 0, 2, 0</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape></xml>";
  const Bytes package = OneSheetDrawingPackage(camera, [&](TPackageWriter& w) {
    WriteTextPart(w, u"/xl/drawings/vmlDrawing1.vml",
                  u"application/vnd.openxmlformats-officedocument.vmlDrawing", vml);
    w.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"../drawings/vmlDrawing1.vml", 0,
                         std::u16string(kDrawingRel) + u"vmlDrawing", u"rId2");
    w.CreateRelationship(u"/xl/drawings/vmlDrawing1.vml", u"../media/image1.png", 0,
                         std::u16string(kDrawingRel) + u"image", u"rId1");
  });
  return apitest::PackageWithPartsChanged(package, [&](const std::u16string& name, std::string& text) {
    if (name == u"xl/worksheets/sheet1.xml")
      ReplaceAll(text, "<drawing r:id=\"rId1\"/>", "<drawing r:id=\"rId1\"/><legacyDrawing r:id=\"rId2\"/>");
    if (name == u"xl/drawings/drawing1.xml" && !cameraExtension)
      text.erase(text.find("<a:extLst>"), text.find("</a:extLst>") + 11 - text.find("<a:extLst>"));
  });
}

// The picture a kept legacy drawing relates and the one of the drawing's store are two parts of the
// package, whose names the store's part and the kept one do not share.
TEST(XlsFileDrawings, AKeptLegacyDrawingsPictureAndAStoredPictureAreTwoParts) {
  const Bytes original = KeptCameraPackage(false);
  ASSERT_EQ(apitest::PartText(original, u"xl/drawings/drawing1.xml").find("cameraTool"), std::string::npos);
  TXlsFile xls;
  auto in = MemoryStream(original);
  xls.Open(*in);
  EXPECT_EQ(xls.Get_ImageCount(), 1);
  const Bytes copy = SaveToBytes(xls, TFileFormats::Xlsx);
  const std::string png(test::kPicturePng.begin(), test::kPicturePng.end());
  const std::string drawing = apitest::PartText(copy, u"xl/drawings/drawing1.xml");
  const std::string legacy = apitest::PartText(copy, u"xl/drawings/vmlDrawing1.vml");
  const std::string stored =
      RelatedPartName(copy, "xl/drawings/drawing1.xml", FirstAttribute(drawing, "<a:blip", "r:embed"));
  const std::string kept =
      RelatedPartName(copy, "xl/drawings/vmlDrawing1.vml", FirstAttribute(legacy, "<v:imagedata", "o:relid"));
  EXPECT_NE(stored, kept);
  EXPECT_EQ(apitest::PartText(copy, rtl::Utf8ToUtf16(stored)), png);
  EXPECT_EQ(apitest::PartText(copy, rtl::Utf8ToUtf16(kept)), png);
}

TEST(XlsFileDrawings, ACameraPictureOfALegacyDrawingKeptAsReadKeepsItsDrawingCopy) {
  const Bytes original = KeptCameraPackage();
  TXlsFile xls;
  auto in = MemoryStream(original);
  xls.Open(*in);
  // The copy is a picture of the drawing; the legacy drawing is kept with both its shapes.
  EXPECT_EQ(xls.Get_ObjectCount(), 1);
  EXPECT_EQ(xls.Get_ImageCount(), 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "saved once" : "read again and saved");
    const Bytes copy = SaveToBytes(xls, TFileFormats::Xlsx);
    const std::string drawing = apitest::PartText(copy, u"xl/drawings/drawing1.xml");
    EXPECT_EQ(CountOf(drawing, "<xdr:pic>"), 1) << drawing;
    EXPECT_NE(drawing.find("<a14:cameraTool"), std::string::npos) << drawing;
    EXPECT_EQ(FirstAttribute(drawing, "<a14:cameraTool", "cellRange"), "$D$2:$E$4") << drawing;
    EXPECT_EQ(FirstAttribute(drawing, "<a14:cameraTool", "spid"), "_x0000_s1025") << drawing;
    EXPECT_EQ(RelatedBytes(copy, "xl/drawings/drawing1.xml", FirstAttribute(drawing, "<a:blip", "r:embed")),
              std::string(test::kPicturePng.begin(), test::kPicturePng.end()));
    const std::string legacy = apitest::PartText(copy, u"xl/drawings/vmlDrawing1.vml");
    EXPECT_NE(legacy.find("_x0000_s1025"), std::string::npos) << legacy;
    EXPECT_NE(legacy.find("_x0000_s1026"), std::string::npos) << legacy;
    // The copy's own id is none of the legacy drawing's.
    const std::string id = FirstAttribute(drawing, "<xdr:cNvPr", "id");
    EXPECT_NE(id, "1025");
    EXPECT_NE(id, "1026");
    auto reopened = MemoryStream(copy);
    xls.Open(*reopened);
    EXPECT_EQ(xls.Get_ObjectCount(), 1);
  }
}

// An OLE object of a package linked by a DDE mark alone.
Bytes DdePackage() {
  return apitest::PackageWithPartsChanged(
      ControlPackage(true), [](const std::u16string& name, std::string& text) {
        if (name == u"xl/worksheets/sheet1.xml") {
          ReplaceAll(text, "dvAspect=\"DVASPECT_ICON\" shapeId=\"1025\" r:id=\"rId3\"",
                     "oleUpdate=\"OLEUPDATE_ONCALL\" autoLoad=\"1\" shapeId=\"1025\"");
          ReplaceAll(text, "<objectPr ", "<objectPr dde=\"1\" ");
        }
        if (name == u"xl/worksheets/_rels/sheet1.xml.rels") EraseRelationship(text, "rId3");
        if (name == u"xl/drawings/vmlDrawing1.vml") ReplaceAll(text, "</x:CF>", "</x:CF><x:DDE/>");
      });
}

TEST(XlsFileDrawings, ADdeObjectOfAPackageIsWrittenFromTheModel) {
  const Bytes original = DdePackage();
  ASSERT_EQ(CountOf(apitest::PartText(original, u"xl/worksheets/sheet1.xml"), "autoLoad="), 2);
  ExpectAPackageObjectThroughTwoPackageSaves(original, u"the embedded objects", [&](const Bytes& copy) {
    const std::string sheet = apitest::PartText(copy, u"xl/worksheets/sheet1.xml");
    EXPECT_EQ(CountOf(sheet,
                      "<oleObject progId=\"Package\" oleUpdate=\"OLEUPDATE_ONCALL\" autoLoad=\"1\" "
                      "shapeId=\"1025\""),
              2)
        << sheet;
    EXPECT_EQ(sheet.find("dvAspect"), std::string::npos) << sheet;
    EXPECT_TRUE(ControlIds(sheet, "<oleObject ").empty()) << sheet;
    EXPECT_EQ(FirstAttribute(sheet, "<objectPr", "dde"), "1") << sheet;
    const std::string legacy = apitest::PartText(copy, u"xl/drawings/vmlDrawing1.vml");
    EXPECT_NE(legacy.find("<x:DDE"), std::string::npos) << legacy;
  });
}

// A binary file's DDE object names its link by an external name of a DDE book in its picture
// formula. A package names it by a link text, "[link number]!'item'", which a package save makes
// from that name and a package read keeps; the binary file keeps the object as read.
TEST(XlsFileDrawings, TheDdeLinkOfABinaryObjectBecomesThePackagesLinkText) {
  TXlsFile model;
  auto in = MemoryStream(DdePackage());
  model.Open(*in);
  TReferences& refs = model.Workbook().Globals().Get_References();
  refs.EnsureLocalSupBook(model.Get_SheetCount());
  refs.AddSupBook(TSupBookRecord::CreateOleOrDdeLink(u"Word", u"C:\\Docs\\Letter's.docx"));
  const std::int32_t book = refs.Supbooks.Get_Count() - 1;
  refs.Supbooks.Get_Item(book)->AddExternName(TExternNameRecord::CreateDdeLink(u"Other", true, true, false));
  refs.Supbooks.Get_Item(book)->AddExternName(TExternNameRecord::CreateDdeLink(u"!It's", true, true, false));
  const std::int32_t entry = refs.ExternRefs.Add(std::make_unique<TExternRef>(book, kNoSheet, kNoSheet));
  TMsObj* obj = FirstObjectData(model, 1);
  ASSERT_NE(obj, nullptr);
  std::vector<TTokenPtr> name;
  name.push_back(MakeToken<TNameXToken>(0x39, 2, entry));
  obj->Obj()->recpf()->SetFormula(std::make_unique<TParsedTokenList>(std::move(name)));
  ASSERT_TRUE(obj->HasDdeName());
  EXPECT_FALSE(obj->IsPackageLink());

  // The binary file keeps the object and its link as they are.
  Bytes binaryCopy;
  EXPECT_TRUE(KindsLeftOutBySave(model, TFileFormats::Xls, &binaryCopy).empty());
  // The DDE object of the workbook that bytes open into.
  const auto ddeObjectOf = [](TXlsFile& xls, const Bytes& bytes) {
    auto stream = MemoryStream(bytes);
    xls.Open(*stream);
    const TMsObj* o = FirstObjectData(xls, 1);
    EXPECT_TRUE(o != nullptr && o->IsOleDDE());
    return o;
  };
  TXlsFile binary;
  const TMsObj* read = ddeObjectOf(binary, binaryCopy);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->HasDdeName());
  EXPECT_FALSE(read->IsPackageLink());
  const std::string expected = "[1]!'!It''s'";
  EXPECT_EQ(rtl::Utf16ToUtf8(read->GetDdeLinkXlsx(&binary)), expected);

  Bytes package;
  EXPECT_TRUE(KindsLeftOutBySave(binary, TFileFormats::Xlsx, &package).empty());
  const std::string sheet = apitest::PartText(package, u"xl/worksheets/sheet1.xml");
  EXPECT_EQ(FirstAttribute(sheet, "<oleObject ", "link"), expected) << sheet;
  EXPECT_EQ(FirstAttribute(sheet, "<objectPr", "dde"), "1") << sheet;
  // Link parts are named by the book's place, which counts this workbook's own book.
  const std::string link = apitest::PartText(package, u"xl/externalLinks/externalLink2.xml");
  EXPECT_NE(link.find("<ddeItem name=\"!It's\""), std::string::npos) << link;
  TXlsFile again;
  const TMsObj* reread = ddeObjectOf(again, package);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(rtl::Utf16ToUtf8(reread->OleLink), expected);
}

// The source range of the camera picture of the first object on the active sheet ("" for none).
std::string CameraSource(TXlsFile& xls) {
  const TMsObj* obj = FirstObjectData(xls, xls.Get_ActiveSheet());
  return obj != nullptr && obj->IsCamera() ? rtl::Utf16ToUtf8(obj->GetFmlaLinkXlsx(&xls)) : std::string();
}

// A camera picture of a package: its VML shape names its source range and carries the picture last
// drawn. It becomes a camera picture of the model, which both formats keep; the DrawingML copy a
// package save adds does not make a second one when read again.
TEST(XlsFileDrawings, ACameraPictureOfAPackageGoesThroughTheModel) {
  const std::string png(test::kPicturePng.begin(), test::kPicturePng.end());
  const Bytes original = apitest::PackageWithPartsChanged(
      ControlPackage(true), [](const std::u16string& name, std::string& text) {
        if (name == u"xl/worksheets/sheet1.xml")
          text.erase(text.find("<oleObjects>"), text.find("</oleObjects>") + 13 - text.find("<oleObjects>"));
        if (name == u"xl/worksheets/_rels/sheet1.xml.rels") {
          EraseRelationship(text, "rId3");
          EraseRelationship(text, "rId4");
        }
        if (name == u"xl/drawings/vmlDrawing1.vml") {
          ReplaceAll(text, "<x:CF>Pict</x:CF>", "<x:FmlaPict>$D$2:$E$4</x:FmlaPict><x:Camera/>");
          // A crop of 1/4 from the top and 1/8 from the right.
          ReplaceAll(text, "<v:imagedata ", "<v:imagedata croptop=\"16384f\" cropright=\".125\" ");
        }
      });
  ExpectAPackageObjectThroughTwoPackageSaves(
      original, u"",
      [&](const Bytes& copy) {
        const std::string legacy = apitest::PartText(copy, u"xl/drawings/vmlDrawing1.vml");
        EXPECT_NE(legacy.find("<x:FmlaLink>$D$2:$E$4</x:FmlaLink>"), std::string::npos) << legacy;
        EXPECT_NE(legacy.find("<x:Camera"), std::string::npos) << legacy;
        EXPECT_EQ(legacy.find("<x:CF>"), std::string::npos) << legacy;
        EXPECT_EQ(RelatedBytes(copy, "xl/drawings/vmlDrawing1.vml",
                               FirstAttribute(legacy, "<v:imagedata", "o:relid")),
                  png);
        const std::string drawing = apitest::PartText(copy, u"xl/drawings/drawing1.xml");
        EXPECT_NE(drawing.find("cellRange=\"$D$2:$E$4\""), std::string::npos) << drawing;
      },
      [](TXlsFile& read) {
        EXPECT_EQ(CameraSource(read), "$D$2:$E$4");
        const TCropArea crop = read.GetImageProperties(1).Get_CropArea();
        EXPECT_EQ(crop.CropFromTop, 16384);
        EXPECT_EQ(crop.CropFromRight, 8192);
        EXPECT_EQ(crop.CropFromLeft, 0);
        EXPECT_EQ(crop.CropFromBottom, 0);
      });
}

// ---- what other programs read of the copies (one reader batch for the program)

struct TDrawingCopy {
  const char* Source;
  TFileFormats Format;
};
const TDrawingCopy kDrawingCopies[] = {
    {"WithDrawing.xlsx", TFileFormats::Xlsx},     {"WithDrawing.xlsx", TFileFormats::Xls},
    {"WithTextBox.xlsx", TFileFormats::Xlsx},     {"picture.xlsx", TFileFormats::Xlsx},
    {"WithChart.xlsx", TFileFormats::Xlsx},       {"WithChartSheet.xlsx", TFileFormats::Xlsx},
    {"SimpleWithImages.xls", TFileFormats::Xlsx}, {"drawings.xls", TFileFormats::Xlsx},
    {"SimpleWithImages.xls", TFileFormats::Xls},  {"drawings.xls", TFileFormats::Xls},
    {"WithCheckBoxes.xls", TFileFormats::Xlsx},
};

std::string CopyName(const TDrawingCopy& c) {
  return std::string("copy_") + c.Source + (c.Format == TFileFormats::Xls ? ".xls" : ".xlsx");
}

const char* const kNoteCopies[] = {"SimpleWithComments.xls", "comments.xls", "drawings.xls", "53972.xls",
                                   "StringContinueRecords.xls"};

// Each copy, and a list of original and copy pairs the script reads.
void ProduceDrawingCopies(const fs::path& dir) {
  std::ofstream pairs(dir / "pairs.txt");
  for (const TDrawingCopy& c : kDrawingCopies) {
    const fs::path source = xlstest::kFolder / c.Source;
    if (!fs::exists(source)) continue;
    TXlsFile xls;
    xls.Open(U16(source));
    const Bytes bytes = SaveToBytes(xls, c.Format);
    std::ofstream(dir / CopyName(c), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    pairs << source.string() << "\t" << CopyName(c) << "\n";
  }
  // Workbooks with notes and text boxes, saved as .xls again: only xlrd reads these.
  std::ofstream notes(dir / "note_pairs.txt");
  for (const char* name : kNoteCopies) {
    const fs::path source = xlstest::kFolder / name;
    if (!fs::exists(source)) continue;
    TXlsFile xls;
    xls.Open(U16(source));
    const Bytes bytes = SaveToBytes(xls, TFileFormats::Xls);
    const std::string copy = std::string("notes_") + name;
    std::ofstream(dir / copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    notes << source.string() << "\t" << copy << "\n";
  }
  // Packages of our own, each with its copy: a web extension, an ActiveX control, an embedded object.
  const auto write = [&](const std::string& name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  for (const auto& [name, package] : {std::pair{std::string("webextension.xlsx"), WebExtensionPackage()},
                                      std::pair{std::string("activex.xlsx"), ControlPackage(false)},
                                      std::pair{std::string("oleobject.xlsx"), ControlPackage(true)}}) {
    write(name, package);
    TXlsFile xls;
    auto in = MemoryStream(package);
    xls.Open(*in);
    write("copy_" + name + ".xlsx", SaveToBytes(xls, TFileFormats::Xlsx));
    pairs << (dir / name).string() << "\tcopy_" << name << ".xlsx\n";
  }
}

// openpyxl: each package's pictures with their anchors and its charts; every XML part of a copy
// parsed; LibreOffice: the object names of original and copy in its flat ODS.
constexpr char kDrawingReaders[] = R"PY(import os, re, zipfile
from xml.dom import minidom
pairs = [l.rstrip('\n').split('\t') for l in open('pairs.txt', encoding='utf-8') if l.strip()]
def out(name, lines):
    open(name, 'w', encoding='utf-8').write(''.join(l + '\n' for l in lines))
bad = []
for source, copy in pairs:
    if copy.endswith('.xlsx'):
        with zipfile.ZipFile(copy) as z:
            for n in z.namelist():
                if n.endswith('.xml') or n.endswith('.rels'):
                    try:
                        minidom.parseString(z.read(n))
                    except Exception as e:
                        bad.append('%s\t%s\t%s' % (copy, n, e))
out('malformed.txt', bad)
# Every relationship id a copy's part names is in the part's relationships, and every internal
# target of those is a part of the package.
import posixpath
import xml.etree.ElementTree as ET
REL = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
VML_REL = '{urn:schemas-microsoft-com:office:office}relid'
dangling = []
for source, copy in pairs:
    if not copy.endswith('.xlsx'):
        continue
    with zipfile.ZipFile(copy) as z:
        names = set(z.namelist())
        for n in sorted(names):
            if n.endswith('.rels') or not (n.endswith('.xml') or n.endswith('.vml')):
                continue
            rels = posixpath.join(posixpath.dirname(n), '_rels', posixpath.basename(n) + '.rels')
            ids = {}
            if rels in names:
                for r in ET.fromstring(z.read(rels)):
                    ids[r.get('Id')] = r
            for e in ET.fromstring(z.read(n)).iter():
                for k, v in e.attrib.items():
                    if (k.startswith(REL) or k == VML_REL) and v not in ids:
                        dangling.append('%s\t%s\t%s' % (copy, n, v))
            for r in ids.values():
                if r.get('TargetMode') == 'External':
                    continue
                t = r.get('Target')
                target = t[1:] if t.startswith('/') else posixpath.normpath(posixpath.join(posixpath.dirname(n), t))
                if target not in names:
                    dangling.append('%s\t%s\t%s -> %s' % (copy, n, r.get('Id'), target))
out('dangling.txt', dangling)
# The picture a web extension's fallback shows, in the original and in its copy.
MC = '{http://schemas.openxmlformats.org/markup-compatibility/2006}'
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
def fallback_pictures(path):
    found = []
    with zipfile.ZipFile(path) as z:
        for n in sorted(z.namelist()):
            if not (n.startswith('xl/drawings/drawing') and n.endswith('.xml')):
                continue
            rels = posixpath.join(posixpath.dirname(n), '_rels', posixpath.basename(n) + '.rels')
            targets = {r.get('Id'): r.get('Target') for r in ET.fromstring(z.read(rels))} if rels in z.namelist() else {}
            for fb in ET.fromstring(z.read(n)).iter(MC + 'Fallback'):
                for blip in fb.iter(A + 'blip'):
                    t = targets.get(blip.get(REL + 'embed'), '')
                    found.append(z.read(posixpath.normpath(posixpath.join(posixpath.dirname(n), t))) if t else b'')
    return found
web = []
for source, copy in pairs:
    if os.path.basename(source) == 'webextension.xlsx':
        a, b = fallback_pictures(source), fallback_pictures(copy)
        web.append('%d\t%d\t%s' % (len(a), len(b), 'same' if a == b else 'differ'))
out('webext.txt', web)
# xmllint over every XML part of each package copy; xlrd opens each binary copy.
import shutil, subprocess, tempfile
if shutil.which('xmllint'):
    lint = []
    for source, copy in pairs:
        if not copy.endswith('.xlsx'):
            continue
        with tempfile.TemporaryDirectory() as parts, zipfile.ZipFile(copy) as z:
            names = [n for n in z.namelist() if n.endswith(('.xml', '.rels', '.vml'))]
            z.extractall(parts, names)
            done = subprocess.run(['xmllint', '--noout'] + [os.path.join(parts, n) for n in names],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                lint.append('%s\t%s' % (copy, done.stderr.strip().replace(parts, '')))
    out('xmllint.txt', lint)
try:
    import xlrd
    refused = []
    for source, copy in pairs:
        if copy.endswith('.xls'):
            try:
                xlrd.open_workbook(copy)
            except Exception as e:
                refused.append('%s\t%s' % (copy, e))
    out('xlrd.txt', refused)
except ImportError:
    pass
# xlrd: the cells, and each note's cell, text and runs, of original and copy.
try:
    import xlrd
    def cells_and_notes(path):
        book = xlrd.open_workbook(path, formatting_info=True)
        cells, notes = [], []
        for sh in book.sheets():
            cells.append([[c.value for c in sh.row(r)] for r in range(sh.nrows)])
            notes += [(sh.name, k, n.text, n.rich_text_runlist) for k, n in sorted(sh.cell_note_map.items())]
        return cells, notes
    lines = []
    for source, copy in [l.rstrip('\n').split('\t') for l in open('note_pairs.txt', encoding='utf-8') if l.strip()]:
        try:
            a, b = cells_and_notes(source), cells_and_notes(copy)
            lines.append('%s\t%s\t%s\t%d' % (os.path.basename(source), 'same' if a[0] == b[0] else 'differ',
                                              'same' if a[1] == b[1] else 'differ', len(b[1])))
        except Exception as e:
            lines.append('%s\terror\t%r' % (os.path.basename(source), e))
    out('xlrd_notes.txt', lines)
except ImportError:
    pass
try:
    import openpyxl
    lines = []
    read = set()
    for source, copy in pairs:
        for label, path in (('original', source), ('copy', copy)):
            if not path.endswith('.xlsx') or path in read:
                continue
            read.add(path)
            try:
                book = openpyxl.load_workbook(path)
            except Exception as e:
                lines.append('%s\t%s\tunreadable\t%s' % (os.path.basename(source), label, type(e).__name__))
                continue
            for ws in book.worksheets:
                for im in ws._images:
                    f = im.anchor._from
                    lines.append('%s\t%s\t%s\timage\t%d\t%d\t%d\t%d\t%s' % (os.path.basename(source), label, ws.title,
                                 f.col, f.colOff, f.row, f.rowOff, im.format))
                lines.append('%s\t%s\t%s\tcharts\t%d' % (os.path.basename(source), label, ws.title, len(ws._charts)))
    out('openpyxl.txt', lines)
except ImportError:
    pass
if os.path.isdir('/usr/lib/libreoffice') or os.path.isdir('/opt/libreoffice'):
    lines = []
    # Only the copies whose objects are compared: each conversion costs LibreOffice a load.
    wanted = ('copy_WithDrawing.xlsx.xlsx', 'copy_WithDrawing.xlsx.xls', 'copy_drawings.xls.xlsx',
              'copy_SimpleWithImages.xls.xlsx', 'copy_WithChart.xlsx.xlsx', 'copy_drawings.xls.xls',
              'copy_SimpleWithImages.xls.xls', 'copy_WithCheckBoxes.xls.xlsx')
    for source, copy in pairs:
        if copy not in wanted:
            continue
        names = {}
        for label, path in (('original', source), ('copy', copy)):
            target = (label + '_' + os.path.basename(path) if label == 'original' else path) + '.fods'
            if os.path.exists(target):
                pass
            elif not convert(path, target, 'OpenDocument Spreadsheet Flat XML'):
                names = None
                break
            text = open(target, encoding='utf-8').read()
            tags = re.findall(r'<draw:(?:frame|custom-shape|rect|ellipse|line|g|polygon|polyline|path|connector)\b[^>]*>', text)
            def att(tag, name):
                m = re.search(name + r'="([^"]*)"', tag)
                return m.group(1) if m else ''
            lines.append('%s\t%s\t%s' % (os.path.basename(copy), label, '|'.join(sorted(att(t, 'draw:name') for t in tags))))
            lines.append('%s\t%s-places\t%s' % (os.path.basename(copy), label,
                         '|'.join(sorted(att(t, 'svg:x') + ',' + att(t, 'svg:y') for t in tags if t.startswith('<draw:frame')))))
            lines.append('%s\t%s-objects\t%d' % (os.path.basename(copy), label, text.count('<draw:object')))
            lines.append('%s\t%s-images\t%d' % (os.path.basename(copy), label, text.count('<draw:image')))
            lines.append('%s\t%s-controls\t%d' % (os.path.basename(copy), label, text.count('<draw:control ')))
        if names is None:
            lines = []
            break
    if lines:
        out('office.txt', lines)
# gnumeric: the filled shapes and pictures of a binary original and of its binary copy.
import shutil, subprocess, gzip
if shutil.which('ssconvert'):
    lines = []
    for source, copy in pairs:
        if copy != 'copy_drawings.xls.xls':
            continue
        for label, path in (('original', source), ('copy', copy)):
            target = label + '_drawings.gnumeric'
            subprocess.run(['ssconvert', path, target], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True)
            xml = gzip.open(target).read().decode('utf-8')
            for kind in ('SheetObjectFilled', 'SheetObjectImage'):
                for tag in re.findall(r'<gnm:' + kind + r'\b[^>]*>', xml):
                    fields = [re.search(a + r'="([^"]*)"', tag) for a in ('ObjectBound', 'ObjectOffset', 'Label')]
                    lines.append('%s\t%s\t%s' % (label, kind, '|'.join(f.group(1) if f else '' for f in fields)))
    out('gnumeric.txt', lines)
)PY";

const TReaderBatchProducer kDrawingProducer("drawings", kDrawingReaders, ProduceDrawingCopies);

std::string ReadDrawingText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// LibreOffice's fill of the tiled rectangle after a binary file: "style mode" of each shape.
constexpr char kTiledFillReader[] = R"PY(
lines = []
desktop = office_desktop()
if desktop is not None:
    hidden = prop('Hidden', True)
    doc = desktop.loadComponentFromURL(url('tiled.xlsx'), '_blank', 0, (hidden,))
    try:
        page = doc.Sheets.getByIndex(0).DrawPage
        for i in range(page.Count):
            shape = page.getByIndex(i)
            lines.append('%s %s' % (shape.FillStyle.value, shape.FillBitmapMode.value))
    finally:
        doc.close(True)
    open('fills.txt', 'w').write('\n'.join(lines) + '\n')
)PY";

const TReaderBatchProducer kTiledFillProducer("tiled fill", kTiledFillReader, [](const fs::path& dir) {
  const Bytes bytes = TiledFillAfterABinaryFile();
  std::ofstream(dir / "tiled.xlsx", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
});

TEST(XlsFileDrawings, LibreOfficeRepeatsATiledFillThatWentThroughTheBinaryFormat) {
  const TReaderBatchResult& batch = ReaderBatch("tiled fill");
  if (!batch.Ran) GTEST_SKIP() << "python3 not present";
  ASSERT_EQ(batch.ProduceError, "");
  EXPECT_EQ(ReadDrawingText(batch.Dir / "reader.err"), "");
  if (!fs::exists(batch.Dir / "fills.txt")) GTEST_SKIP() << "LibreOffice not present";
  EXPECT_EQ(ReadDrawingText(batch.Dir / "fills.txt"), "BITMAP REPEAT\n");
}

std::vector<std::vector<std::string>> TabbedLines(const fs::path& p) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(ReadDrawingText(p));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream parts(line);
    while (std::getline(parts, field, '\t')) fields.push_back(field);
    if (line.ends_with('\t')) fields.emplace_back();
    lines.push_back(std::move(fields));
  }
  return lines;
}

// "0.1in,0.2in|..." as its numbers.
std::vector<double> Inches(const std::string& places) {
  std::vector<double> values;
  std::string item;
  std::istringstream in(places);
  while (std::getline(in, item, '|')) {
    std::istringstream pair(item);
    std::string value;
    while (std::getline(pair, value, ','))
      if (!value.empty()) values.push_back(std::stod(value));
  }
  return values;
}

TEST(XlsFileDrawings, OtherProgramsReadTheCopies) {
  if (!fs::exists(xlstest::kFolder / "WithDrawing.xlsx")) GTEST_SKIP() << "shared testdata not present";
  const TReaderBatchResult& batch = ReaderBatch("drawings");
  if (!batch.Ran) GTEST_SKIP() << "python3 not present";
  ASSERT_EQ(batch.ProduceError, "");
  EXPECT_EQ(ReadDrawingText(batch.Dir / "reader.err"), "");
  EXPECT_EQ(ReadDrawingText(batch.Dir / "malformed.txt"), "");
  EXPECT_EQ(ReadDrawingText(batch.Dir / "dangling.txt"), "");
  EXPECT_EQ(ReadDrawingText(batch.Dir / "xmllint.txt"), "");
  EXPECT_EQ(ReadDrawingText(batch.Dir / "xlrd.txt"), "");
  // One fallback picture in each, the copy's of the same bytes.
  EXPECT_EQ(ReadDrawingText(batch.Dir / "webext.txt"), "1\t1\tsame\n");

  if (fs::exists(batch.Dir / "openpyxl.txt")) {
    // Per source: what openpyxl reads of the original and of the copy, sheet by sheet.
    std::map<std::string, std::vector<std::string>> original, copy;
    for (const auto& f : TabbedLines(batch.Dir / "openpyxl.txt")) {
      if (f.size() < 4) continue;
      std::string rest;
      for (std::size_t i = 2; i < f.size(); ++i) rest += f[i] + " ";
      (f[1] == "original" ? original : copy)[f[0]].push_back(rest);
    }
    // The packages built here are read in their copies too, and so are the packages of binary files
    // whose ActiveX control and embedded object went in with their parts.
    for (const char* source :
         {"webextension.xlsx", "activex.xlsx", "oleobject.xlsx", "WithCheckBoxes.xls", "drawings.xls"}) {
      ASSERT_FALSE(copy[source].empty()) << source;
      EXPECT_FALSE(copy[source].front().starts_with("unreadable")) << copy[source].front();
    }
    for (const char* source : {"WithDrawing.xlsx", "WithTextBox.xlsx", "picture.xlsx", "WithChart.xlsx",
                               "webextension.xlsx", "activex.xlsx", "oleobject.xlsx"}) {
      // openpyxl cannot read some originals at all (a style attribute it does not know).
      if (!original.contains(source) || original[source].front().starts_with("unreadable")) continue;
      EXPECT_EQ(copy[source], original[source]) << source;
    }
    const std::vector<std::string>& drawing = copy["WithDrawing.xlsx"];
    EXPECT_NE(std::find(drawing.begin(), drawing.end(), "Sheet1 image 8 295275 1 114300 png "),
              drawing.end());
    EXPECT_TRUE(std::any_of(drawing.begin(), drawing.end(), [](const std::string& s) {
      return s.find("image") != std::string::npos && s.ends_with("jpeg ");
    }));
  }

  if (fs::exists(batch.Dir / "office.txt")) {
    std::map<std::string, std::map<std::string, std::string>> seen;
    for (const auto& f : TabbedLines(batch.Dir / "office.txt"))
      if (f.size() >= 3) seen[f[0]][f[1]] = f[2];
    // Object names; an .xls object without a name of its own is named after its shape id in a
    // package, where LibreOffice names it after its object id: those are left out.
    const auto named = [](const std::string& names) {
      std::string kept;
      std::istringstream in(names);
      std::string name;
      while (std::getline(in, name, '|'))
        if (!(name.starts_with("Picture ") && name.find_first_not_of("0123456789", 8) == std::string::npos))
          kept += name + "|";
      return kept;
    };
    for (const char* copyName :
         {"copy_WithDrawing.xlsx.xlsx", "copy_WithDrawing.xlsx.xls", "copy_drawings.xls.xlsx"}) {
      if (!seen.contains(copyName)) continue;
      SCOPED_TRACE(copyName);
      EXPECT_FALSE(seen[copyName]["original"].empty());
      const bool fromBinary = std::string(copyName).starts_with("copy_drawings");
      EXPECT_EQ(fromBinary ? named(seen[copyName]["copy"]) : seen[copyName]["copy"],
                fromBinary ? named(seen[copyName]["original"]) : seen[copyName]["original"]);
    }
    // The pictures of a binary file sit where LibreOffice puts those of the original, within the
    // pixel the offsets are rounded to on each side (an .xls offset is a 1/1024 of its cell).
    for (const char* copyName : {"copy_SimpleWithImages.xls.xlsx", "copy_WithDrawing.xlsx.xls"}) {
      if (!seen.contains(copyName)) continue;
      SCOPED_TRACE(copyName);
      const std::vector<double> copied = Inches(seen[copyName]["copy-places"]);
      const std::vector<double> placed = Inches(seen[copyName]["original-places"]);
      ASSERT_EQ(copied.size(), placed.size());
      EXPECT_FALSE(placed.empty());
      for (std::size_t i = 0; i < placed.size(); ++i) EXPECT_NEAR(copied[i], placed[i], 0.032) << i;
    }
    // A binary file saved again as one: its objects keep their names and places, its pictures stay.
    for (const char* copyName : {"copy_drawings.xls.xls", "copy_SimpleWithImages.xls.xls"}) {
      if (!seen.contains(copyName)) continue;
      SCOPED_TRACE(copyName);
      EXPECT_FALSE(seen[copyName]["original-places"].empty());
      for (const char* what : {"", "-places", "-images"})
        EXPECT_EQ(seen[copyName][std::string("copy") + what], seen[copyName][std::string("original") + what])
            << what;
    }
    // The ActiveX check box of a binary file is a control in its package copy too, and the embedded
    // object at least its picture.
    if (seen.contains("copy_WithCheckBoxes.xls.xlsx")) {
      EXPECT_EQ(seen["copy_WithCheckBoxes.xls.xlsx"]["original-controls"], "1");
      EXPECT_EQ(seen["copy_WithCheckBoxes.xls.xlsx"]["copy-controls"], "1");
    }
    if (seen.contains("copy_drawings.xls.xlsx")) {
      EXPECT_GE(std::stoi(seen["copy_drawings.xls.xlsx"]["copy-images"]),
                std::stoi(seen["copy_drawings.xls.xlsx"]["original-images"]));
    }
    // The embedded chart is one in LibreOffice's eyes too.
    EXPECT_EQ(seen["copy_WithChart.xlsx.xlsx"]["copy-objects"],
              seen["copy_WithChart.xlsx.xlsx"]["original-objects"]);
  }

  if (fs::exists(batch.Dir / "gnumeric.txt")) {
    std::map<std::string, std::vector<std::string>> objects;
    for (const auto& f : TabbedLines(batch.Dir / "gnumeric.txt"))
      if (f.size() >= 3) objects[f[0]].push_back(f[1] + " " + f[2]);
    const std::vector<std::string>& original = objects["original"];
    EXPECT_EQ(std::count_if(original.begin(), original.end(),
                            [](const std::string& s) { return s.starts_with("SheetObjectFilled"); }),
              4);
    EXPECT_EQ(std::count_if(original.begin(), original.end(),
                            [](const std::string& s) { return s.starts_with("SheetObjectImage"); }),
              3);
    EXPECT_EQ(objects["copy"], original);
  }
}

TEST(XlsFileDrawings, XlrdReadsTheCellsAndNotesOfBinaryCopies) {
  if (!fs::exists(xlstest::kFolder / "comments.xls")) GTEST_SKIP() << "shared testdata not present";
  const TReaderBatchResult& batch = ReaderBatch("drawings");
  if (!batch.Ran) GTEST_SKIP() << "python3 not present";
  ASSERT_EQ(batch.ProduceError, "");
  if (!fs::exists(batch.Dir / "xlrd_notes.txt")) GTEST_SKIP() << "python3-xlrd is not installed";
  // Per source: cells, notes with their texts and runs, and how many notes the copy has.
  std::map<std::string, std::string> seen;
  for (const auto& f : TabbedLines(batch.Dir / "xlrd_notes.txt"))
    if (f.size() >= 2) {
      std::string rest;
      for (std::size_t i = 1; i < f.size(); ++i) rest += (i > 1 ? " " : "") + f[i];
      seen[f[0]] = rest;
    }
  const std::map<std::string, std::string> want = {{"SimpleWithComments.xls", "same same 3"},
                                                   {"comments.xls", "same same 3"},
                                                   {"drawings.xls", "same same 1"},
                                                   {"53972.xls", "same same 1"},
                                                   {"StringContinueRecords.xls", "same same 1"}};
  EXPECT_EQ(seen, want);
}

// ---- package charts in a binary file

// The fixture's bar chart on Sheet1 (with its chart sheet after it); grouped, the chart is one of a
// group's two members, beside a rectangle.
Bytes PackageChart(bool grouped) {
  const Bytes original = ReadFile(fs::path(MORVANE_FIXTURES) / "xlsx" / "chart_and_chart_sheet.xlsx");
  if (!grouped) return original;
  return PackageWithPartsChanged(original, [](const std::u16string& name, std::string& text) {
    if (name != u"xl/drawings/drawing1.xml") return;
    const std::string a = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
    const std::string xfrm = "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"5400000\" cy=\"2700000\"/>";
    ReplaceAll(text, "<wsDr ", "<wsDr " + a + " ");
    ReplaceAll(
        text, "<graphicFrame>",
        "<grpSp><nvGrpSpPr><cNvPr id=\"5\" name=\"Group 5\"/><cNvGrpSpPr/></nvGrpSpPr><grpSpPr><a:xfrm>" +
            xfrm +
            "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"5400000\" cy=\"2700000\"/></a:xfrm></grpSpPr>"
            "<sp><nvSpPr><cNvPr id=\"6\" name=\"Box 6\"/><cNvSpPr/></nvSpPr><spPr><a:xfrm><a:off x=\"0\" "
            "y=\"0\"/><a:ext cx=\"900000\" cy=\"900000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
            "</a:prstGeom></spPr></sp><graphicFrame>");
    ReplaceAll(text, "<xfrm/>", "<xfrm>" + xfrm + "</xfrm>");
    ReplaceAll(text, "</graphicFrame>", "</graphicFrame></grpSp>");
  });
}

// A chart of a package has no binary form: the binary file goes without it, and says so for each
// sheet that had one, whether the chart stands alone or in a group. What else the sheet holds stays.
TEST(XlsFileDrawings, APackageChartLeftOutOfABinaryFileIsTold) {
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "alone");
    TXlsFile xls(true);
    auto in = MemoryStream(PackageChart(grouped));
    xls.Open(*in);
    xls.Set_ActiveSheet(1);
    ASSERT_EQ(xls.Get_ObjectCount(), 1);
    Bytes binary;
    const std::vector<std::u16string> kinds = KindsLeftOutBySave(xls, TFileFormats::Xls, &binary);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), u"charts"), 2);
    TXlsFile back(true);
    auto binaryIn = MemoryStream(binary);
    back.Open(*binaryIn);
    EXPECT_EQ(back.Get_SheetCount(), 2);
    back.Set_ActiveSheet(1);
    // The group keeps its rectangle.
    EXPECT_EQ(back.Get_ObjectCount(), grouped ? 1 : 0);
  }
}

void ProducePackageChartCopies(const fs::path& dir) {
  for (const bool grouped : {false, true}) {
    TXlsFile xls(true);
    auto in = MemoryStream(PackageChart(grouped));
    xls.Open(*in);
    xls.Save(U16(dir / (grouped ? "grouped_chart.xls" : "chart.xls")), TFileFormats::Xls);
  }
}

constexpr char kPackageChartReaders[] = R"py(import os, subprocess
out = open('opened.txt', 'w')
for source in ('chart.xls', 'grouped_chart.xls'):
    if convert(source, 'lo_' + source + '.xlsx', 'Calc MS Excel 2007 XML'):
        out.write('libreoffice %s yes\n' % source)
try:
    root = subprocess.run(['npm', 'root', '-g'], capture_output=True, text=True).stdout.strip()
    script = ("let X; try { X = require('xlsx'); } catch (e) { process.exit(3); }"
              "for (const f of process.argv.slice(1)) console.log(f + ' ' + X.readFile(f).SheetNames.join(','));")
    run = subprocess.run(['node', '-e', script, 'chart.xls', 'grouped_chart.xls'], capture_output=True,
                         text=True, env=dict(os.environ, NODE_PATH=root))
    if run.returncode == 0:
        for line in run.stdout.splitlines():
            out.write('npm ' + line + '\n')
    elif run.returncode != 3:
        out.write('npm failed ' + run.stderr.replace('\n', ' ') + '\n')
except OSError:
    pass
out.close()
)py";

const TReaderBatchProducer kPackageChartProducer("package chart", kPackageChartReaders,
                                                 ProducePackageChartCopies);

TEST(XlsFileDrawings, OtherProgramsOpenTheBinaryFileAPackageChartWasLeftOutOf) {
  const TReaderBatchResult& batch = ReaderBatch("package chart");
  if (!batch.Ran) GTEST_SKIP() << "python3 not present";
  ASSERT_EQ(batch.ProduceError, "");
  EXPECT_EQ(ReadDrawingText(batch.Dir / "reader.err"), "");
  const std::string seen = ReadDrawingText(batch.Dir / "opened.txt");
  EXPECT_EQ(seen.find("npm failed"), std::string::npos) << seen;
  if (seen.find("npm ") != std::string::npos) {
    EXPECT_NE(seen.find("npm chart.xls Sheet1,Chart1"), std::string::npos) << seen;
    EXPECT_NE(seen.find("npm grouped_chart.xls Sheet1,Chart1"), std::string::npos) << seen;
  }
  if (seen.find("libreoffice") != std::string::npos) {
    EXPECT_NE(seen.find("libreoffice chart.xls yes"), std::string::npos) << seen;
    EXPECT_NE(seen.find("libreoffice grouped_chart.xls yes"), std::string::npos) << seen;
  }
}

// ---- what other programs read of the controls' copies

void ProduceControlCopies(const fs::path& dir) {
  const auto save = [&](const Bytes& original, const char* name, TFileFormats format) {
    TXlsFile xls;
    auto in = MemoryStream(original);
    xls.Open(*in);
    xls.Save(U16(dir / name), format);
  };
  save(KeptCameraPackage(), "camera_copy.xlsx", TFileFormats::Xlsx);
  save(UntypedCheckBoxPackage(), "untyped_box.xlsx", TFileFormats::Xlsx);
  save(UntypedCheckBoxPackage(), "untyped_box.xls", TFileFormats::Xls);
}

constexpr char kControlCopiesReader[] = R"PY(
lines = []
try:
    import openpyxl
    lines.append('openpyxl camera_copy.xlsx %d' % len(openpyxl.load_workbook('camera_copy.xlsx').worksheets[0]._images))
except ImportError:
    pass
desktop = office_desktop()
if desktop is not None:
    hidden = prop('Hidden', True)
    for name in ('camera_copy.xlsx', 'untyped_box.xlsx', 'untyped_box.xls'):
        doc = desktop.loadComponentFromURL(url(name), '_blank', 0, (hidden,))
        try:
            page = doc.Sheets.getByIndex(0).DrawPage
            seen = []
            for i in range(page.Count):
                shape = page.getByIndex(i)
                if shape.ShapeType == 'com.sun.star.drawing.ControlShape':
                    seen.append('control:' + shape.Control.Label)
                else:
                    seen.append(shape.ShapeType.split('.')[-1])
            lines.append('libreoffice %s %s' % (name, ','.join(seen)))
        finally:
            doc.close(True)
open('controls.txt', 'w').write('\n'.join(lines) + '\n')
)PY";

const TReaderBatchProducer kControlCopiesProducer("control copies", kControlCopiesReader,
                                                  ProduceControlCopies);

// openpyxl reads the camera's copy as the drawing's picture; LibreOffice shows it, and the check box
// whose legacy shape had no type.
TEST(XlsFileDrawings, OtherProgramsReadTheCopiesOfControlsAndCameras) {
  const TReaderBatchResult& batch = ReaderBatch("control copies");
  if (!batch.Ran) GTEST_SKIP() << "python3 not present";
  ASSERT_EQ(batch.ProduceError, "");
  EXPECT_EQ(ReadDrawingText(batch.Dir / "reader.err"), "");
  const std::string seen = ReadDrawingText(batch.Dir / "controls.txt");
  if (seen.find("openpyxl") != std::string::npos) {
    EXPECT_NE(seen.find("openpyxl camera_copy.xlsx 1\n"), std::string::npos) << seen;
  }
  if (seen.find("libreoffice") != std::string::npos) {
    // The picture, beside which it draws the legacy drawing's own.
    EXPECT_NE(seen.find("libreoffice camera_copy.xlsx GraphicObjectShape"), std::string::npos) << seen;
    // From a package it takes the drawing's fallback shape of any check box; the binary file's is
    // a control.
    EXPECT_NE(seen.find("libreoffice untyped_box.xls control:Paid\n"), std::string::npos) << seen;
  }
}

}  // namespace
}  // namespace apitest
