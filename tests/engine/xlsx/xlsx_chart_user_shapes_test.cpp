// Shapes on charts through the chart parts: a chart drawing read into user shapes (made by the
// sheet's drawing, kept in caches of their own) and written back from them, the drawing kept whole
// where a shape cannot be held, a package saved again, and a shape put on a chart sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_user_shapes.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xls_chart.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/client_anchor.h"
#include "engine/core/image_properties.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_opt.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/package/opc_package.h"
#include "engine/package/zip.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_properties.h"
#include "engine/xlsx/xlsx_chart_part.h"
#include "engine/xlsx/xlsx_chart_user_shapes.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/engine/xlsx/package_test_support.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

// The chart ends in a userShapes element naming rId3, so a package built on this text must relate
// rId3 from the chart part to its chart drawing; the fixture's Read and UserShapesPackage both do.
// Its one series reads Sheet1!$A$1:$A$3, so the sheet name and those cells belong to the same
// contract.
constexpr char kUserShapesChart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<c:chart><c:plotArea><c:layout/><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
    "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:val><c:numRef><c:f>Sheet1!$A$1:$A$3</c:f></c:numRef>"
    "</c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
    "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:catAx>"
    "<c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx></c:plotArea><c:plotVisOnly val=\"1\"/></c:chart>"
    "<c:userShapes r:id=\"rId3\"/></c:chartSpace>";

std::string UserShapeSp(const std::string& id, const std::string& name) {
  return "<cdr:sp macro=\"\" textlink=\"\"><cdr:nvSpPr><cdr:cNvPr id=\"" + id + "\" name=\"" + name +
         "\"/><cdr:cNvSpPr/></cdr:nvSpPr><cdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" "
         "cy=\"457200\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></cdr:spPr></cdr:sp>";
}

// A relative anchor holding a rectangle "Note" and an absolute one holding "Box".
std::string UserShapesDrawing(const std::string& extra = "") {
  // Whatever is passed as extra lands after both anchors, so its shape becomes the third of the
  // drawing. Shape ids 2 and 3 are taken here, and the root declares no r prefix, so an extra that
  // holds a relationship id has to declare that prefix itself.
  return "<c:userShapes xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
         "xmlns:cdr=\"http://schemas.openxmlformats.org/drawingml/2006/chartDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
         "<cdr:relSizeAnchor><cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.15</cdr:y></cdr:from>"
         "<cdr:to><cdr:x>0.3</cdr:x><cdr:y>0.25</cdr:y></cdr:to>" +
         UserShapeSp("2", "Note") +
         "</cdr:relSizeAnchor><cdr:absSizeAnchor><cdr:from><cdr:x>0.5</cdr:x><cdr:y>0.6</cdr:y></cdr:from>"
         "<cdr:ext cx=\"914400\" cy=\"457200\"/>" +
         UserShapeSp("3", "Box") + "</cdr:absSizeAnchor>" + extra + "</c:userShapes>";
}

// Used both to create the drawing part in the fixtures and to check the content type that the
// writer declares for its own part.
constexpr char16_t kUserShapesDrawingType[] =
    u"application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml";
constexpr char16_t kUserShapesSheetDrawing[] = u"/xl/drawings/drawing1.xml";

// Unpacks a whole package into memory, keyed by zip entry name, which has no leading slash: the
// part created as /xl/charts/chart1.xml is found as xl/charts/chart1.xml. Tests that look up with
// operator[] get an empty string for an absent part, so a failed find and a missing part look
// alike there; absence is checked with count.
std::map<std::string, std::string> UserShapesParts(const std::vector<std::uint8_t>& package) {
  rtl::TMemoryStream in;
  in.Write(package.data(), static_cast<std::int32_t>(package.size()));
  // Writing leaves the position at the end of the stream, so it goes back to the start before the
  // zip is opened. The same step precedes each Open from memory below.
  in.SetPosition(0);
  TZippyReader zip;
  zip.Open(in, false);
  std::map<std::string, std::string> parts;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const TZipFileInfo& entry = zip.Files().Item(i);
    std::unique_ptr<rtl::TStream> part = zip.GetFile(entry);
    std::string bytes(static_cast<std::size_t>(part->Size()), '\0');
    part->SetPosition(0);
    // An empty entry is stored as an empty string without a read.
    if (!bytes.empty()) part->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    parts[rtl::Utf16ToUtf8(entry.Name)] = std::move(bytes);
  }
  return parts;
}

// One new workbook serves a whole test. Read and Write each make their own host, but over the same
// sheet, so the shapes that Read puts into the sheet's drawing are still there when Write looks
// for them.
class XlsxChartUserShapes : public ::testing::Test {
 protected:
  void SetUp() override { xls.NewFile(1); }
  TSheet& Sheet() { return *xls.Workbook().Sheets().Get_Item(0); }

  // The chart part as a drawing part relates it, its user shapes read into the sheet's drawing
  // (into a kept part without host).
  // A drawing naming "rId9" relates it to the chart that holds the drawing.
  std::unique_ptr<TXlsxChartSpace> Read(const std::string& drawing, bool withHost = true) {
    // The ids follow the XML texts: the sheet drawing reaches the chart by rId1, and the chart
    // reaches its own drawing by rId3, the id that kUserShapesChart names.
    std::vector<test::TFixtureRel> rels = {
        test::WorkbookRel(),
        {kUserShapesSheetDrawing, u"../charts/chart1.xml", test::TransitionalRel(u"chart"), u"rId1"},
        {u"/xl/charts/chart1.xml", u"../drawings/drawing7.xml", test::TransitionalRel(u"chartUserShapes"),
         u"rId3"}};
    // The quotes are part of the search, so only a whole attribute value rId9 counts. The relation
    // is added on demand, which leaves the plain drawings without one they don't use.
    if (drawing.find("\"rId9\"") != std::string::npos)
      rels.push_back(
          {u"/xl/drawings/drawing7.xml", u"../charts/chart1.xml", test::TransitionalRel(u"chart"), u"rId9"});
    test::TReadPackage package(
        {test::MinimalWorkbook(),
         {kUserShapesSheetDrawing, kDrawingPartContentType,
          "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>"},
         {u"/xl/charts/chart1.xml", kChartPartContentType, kUserShapesChart},
         {u"/xl/drawings/drawing7.xml", kUserShapesDrawingType, drawing}},
        rels);
    TOpenXmlReader& r = package.Reader();
    // ReadChart is given only a relationship id, and ids belong to the part that holds them, so
    // the sheet drawing has to be the selected part before rId1 means the chart.
    r.SelectMasterPartFromUri(kUserShapesSheetDrawing, r.Namespaces().SpreadsheetDrawingNamespace);
    auto space = std::make_unique<TXlsxChartSpace>();
    // The host is a local that the reader only points to, so it is declared first and outlives the
    // reader. Both are gone when the chart space is returned; the space and the sheet's drawing
    // carry the result.
    TSheetChartUserShapes host(Sheet());
    TXlsxChartReader reader(r, &xls);
    // Left unset, the reader has no sheet drawing to put shapes into, and the chart drawing is
    // kept as a part instead.
    if (withHost) reader.UserShapesHost = &host;
    reader.ReadChart(u"rId1", *space);
    return space;
  }

  // Every part the chart writer writes, by name.
  std::map<std::string, std::string> Write(const TXlsxChartSpace& space, bool withHost = true) {
    // A fresh host over the same sheet is enough, because the shapes live in the sheet's drawing
    // and not in the host that read them.
    TSheetChartUserShapes host(Sheet());
    test::TWrittenPackage package([&](TOpenXmlWriter& w) {
      // The chart part is created before the chart writer runs, as WriteChartPart fills the part
      // that is current in the package writer.
      w.CreatePart(u"/xl/charts/chart1.xml", kChartPartContentType);
      TXlsxChartWriter writer(w, &xls, nullptr, {});
      if (withHost) writer.UserShapesHost = &host;
      writer.WriteChartPart(space);
    });
    return UserShapesParts(package.Bytes());
  }

  TXlsFile xls;
};

// A chart space holds its drawing in one of two forms: UserShapeList for shapes read one by one,
// or UserShapes for a part kept whole. Here every shape can be held, so the list is set and the
// kept part is null. The second half writes the same space and checks that the part names and ids
// are made anew while the anchors stay.
TEST_F(XlsxChartUserShapes, AnchorsAndShapesAreReadIntoTheSheetDrawingAndWrittenBack) {
  std::unique_ptr<TXlsxChartSpace> space = Read(UserShapesDrawing());
  EXPECT_EQ(space->UserShapes, nullptr);
  ASSERT_NE(space->UserShapeList, nullptr);
  const TChartShapePropsList& list = *space->UserShapeList;
  ASSERT_EQ(list.Count(), 2);
  const TChartShapeProps& note = list.Item(0);
  // A relative anchor is placed by two corners given as fractions of the chart, while an absolute
  // one has a single corner and a size in EMU. This is why the checks on the second shape read Cx
  // and Cy in place of ToX and ToY.
  EXPECT_FALSE(note.Absolute);
  EXPECT_DOUBLE_EQ(note.FromX, 0.1);
  EXPECT_DOUBLE_EQ(note.FromY, 0.15);
  EXPECT_DOUBLE_EQ(note.ToX, 0.3);
  EXPECT_DOUBLE_EQ(note.ToY, 0.25);
  ASSERT_NE(note.OptRec(), nullptr);
  EXPECT_EQ(note.OptRec()->Get_ShapeName(), u"Note");
  const TChartShapeProps& box = list.Item(1);
  EXPECT_TRUE(box.Absolute);
  EXPECT_DOUBLE_EQ(box.FromX, 0.5);
  EXPECT_DOUBLE_EQ(box.Cx, 914400);
  EXPECT_DOUBLE_EQ(box.Cy, 457200);
  EXPECT_EQ(box.OptRec()->Get_ShapeName(), u"Box");

  // The source's rId3 and drawing7.xml don't come back: the writer numbers relations from rId0 and
  // names the part chartdrawing1.xml.
  std::map<std::string, std::string> parts = Write(*space);
  const std::string chart = parts["xl/charts/chart1.xml"];
  EXPECT_NE(chart.find("</c:chart><c:userShapes r:id=\"rId0\" /></c:chartSpace>"), std::string::npos)
      << chart;
  const std::string rels = parts["xl/charts/_rels/chart1.xml.rels"];
  EXPECT_NE(rels.find("Id=\"rId0\""), std::string::npos) << rels;
  EXPECT_NE(rels.find("relationships/chartUserShapes\" Target=\"../drawings/chartdrawing1.xml\""),
            std::string::npos)
      << rels;
  EXPECT_NE(parts["[Content_Types].xml"].find("PartName=\"/xl/drawings/chartdrawing1.xml\" ContentType=\"" +
                                              rtl::Utf16ToUtf8(kUserShapesDrawingType)),
            std::string::npos)
      << parts["[Content_Types].xml"];
  const std::string drawing = parts["xl/drawings/chartdrawing1.xml"];
  // The pattern runs on into the opening of the sp element, so it ties the anchor to the shape
  // inside it. It also needs the fractions written in short form, 0.1 and not a longer decimal
  // near it.
  const std::size_t rel = drawing.find(
      "<cdr:relSizeAnchor><cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.15</cdr:y></cdr:from>"
      "<cdr:to><cdr:x>0.3</cdr:x><cdr:y>0.25</cdr:y></cdr:to><cdr:sp");
  // The writer puts a space before the end of an empty element, which the input text doesn't have,
  // so these patterns are the writer's form and can't be compared with the fixture's.
  const std::size_t abs = drawing.find(
      "<cdr:absSizeAnchor><cdr:from><cdr:x>0.5</cdr:x><cdr:y>0.6</cdr:y></cdr:from>"
      "<cdr:ext cx=\"914400\" cy=\"457200\" /><cdr:sp");
  ASSERT_NE(rel, std::string::npos) << drawing;
  ASSERT_NE(abs, std::string::npos) << drawing;
  // The order of anchors is the stacking order of the shapes, so it has to survive as well as the
  // shapes do.
  EXPECT_LT(rel, abs);
  EXPECT_LT(drawing.find("name=\"Note\""), drawing.find("name=\"Box\"")) << drawing;
  EXPECT_NE(drawing.find("<a:prstGeom prst=\"rect\">"), std::string::npos) << drawing;
}

// One shape that can't be held decides for the whole drawing: Note and Box, which could be read,
// stay in the kept part too, and no list is made. Splitting them would lose the inner chart or its
// place in the stacking order.
TEST_F(XlsxChartUserShapes, ADrawingWithAShapeTheSheetCannotHoldIsKeptWhole) {
  // A chart inside the chart drawing is not read by the drawing layer.
  const std::string drawing = UserShapesDrawing(
      "<cdr:relSizeAnchor><cdr:from><cdr:x>0</cdr:x><cdr:y>0</cdr:y></cdr:from><cdr:to><cdr:x>1</cdr:x>"
      "<cdr:y>1</cdr:y></cdr:to><cdr:graphicFrame macro=\"\"><cdr:nvGraphicFramePr><cdr:cNvPr id=\"4\" "
      "name=\"Inner\"/><cdr:cNvGraphicFramePr/></cdr:nvGraphicFramePr><cdr:xfrm><a:off x=\"0\" y=\"0\"/>"
      "<a:ext cx=\"0\" cy=\"0\"/></cdr:xfrm><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart r:id=\"rId9\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"/></a:graphicData>"
      "</a:graphic></cdr:graphicFrame></cdr:relSizeAnchor>");
  // With a host the inner chart is what prevents the list; without one there is nowhere to put any
  // shape. Both ways end in the same kept part.
  for (const bool withHost : {true, false}) {
    SCOPED_TRACE(withHost);
    std::unique_ptr<TXlsxChartSpace> space = Read(drawing, withHost);
    EXPECT_EQ(space->UserShapeList, nullptr);
    ASSERT_NE(space->UserShapes, nullptr);
    // A kept part is written without a host, as no shape has to be fetched from a sheet. Unlike a
    // drawing made from the list, it keeps its own name, drawing7.xml, and its text byte for byte.
    std::map<std::string, std::string> parts = Write(*space, false);
    EXPECT_NE(parts["xl/charts/chart1.xml"].find("<c:userShapes r:id=\"rId0\" />"), std::string::npos);
    EXPECT_EQ(parts["xl/drawings/drawing7.xml"], drawing);
  }
}

// Covers the two edges of the list form. Shapes without their host make the writer throw, so they
// can't vanish from a saved file unnoticed. A list that is present but empty writes nothing: no
// element, no relation and no part.
TEST_F(XlsxChartUserShapes, NoShapesWriteNoElementAndShapesNeedTheirDrawing) {
  std::unique_ptr<TXlsxChartSpace> space = Read(UserShapesDrawing());
  EXPECT_THROW(Write(*space, false), ETabulonException);
  // The list is replaced by an empty one and not by null, so this is the state of a chart whose
  // shapes have all been removed.
  space->UserShapeList = std::make_unique<TChartShapePropsList>();
  std::map<std::string, std::string> parts = Write(*space);
  EXPECT_EQ(parts["xl/charts/chart1.xml"].find("userShapes"), std::string::npos);
  // The lookup is by count because operator[] would add the very key whose absence is being
  // checked.
  EXPECT_EQ(parts.count("xl/charts/_rels/chart1.xml.rels"), 0u);
  EXPECT_EQ(parts.count("xl/drawings/chartdrawing1.xml"), 0u);
}

// ---------------------------------------------------------------------------------------------
// Whole packages

// The picture of a third user shape, "Logo".
std::string PictureUserShape() {
  // The blip names rId1, which is looked up from the chart drawing, so a package holding this text
  // needs an image relation of that id on drawing7.xml. The r prefix is declared on the blip
  // itself, since the drawing's root lacks it.
  return "<cdr:relSizeAnchor><cdr:from><cdr:x>0.6</cdr:x><cdr:y>0.1</cdr:y></cdr:from><cdr:to><cdr:x>0.7</"
         "cdr:x>"
         "<cdr:y>0.2</cdr:y></cdr:to><cdr:pic><cdr:nvPicPr><cdr:cNvPr id=\"5\" name=\"Logo\"/><cdr:cNvPicPr/>"
         "</cdr:nvPicPr><cdr:blipFill><a:blip "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:embed=\"rId1\"/>"
         "<a:stretch><a:fillRect/></a:stretch></cdr:blipFill><cdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/>"
         "</a:prstGeom></cdr:spPr></cdr:pic></cdr:relSizeAnchor>";
}

// A file that can't be opened gives an empty vector and no error, so the tests that compare
// against it first assert that it isn't empty.
std::vector<std::uint8_t> FixturePicture() {
  std::ifstream in(fs::path(MORVANE_FIXTURES) / "pictures" / "picture.png", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A worksheet whose drawing holds one chart with the two user shapes (and, withPicture, a third
// one holding a picture).
std::vector<std::uint8_t> UserShapesPackage(bool withPicture = false) {
  // The inner scope ends the package writer's life before the bytes are copied out, and Close
  // comes inside it, so the copy is made from a finished zip.
  rtl::TMemoryStream out;
  {
    TPackageWriter w(out);
    // The length comes from the string's size and not from a terminator, so the same helper can
    // write the PNG bytes, which may contain zeros.
    const auto part = [&](std::u16string_view name, std::u16string_view type, const std::string& text) {
      w.CreatePart(name, type)->GetStream().Write(text.data(), static_cast<std::int32_t>(text.size()));
    };
    const std::string ns =
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    // The sheet is named Sheet1 because the chart's formula refers to it by that name.
    part(u"/xl/workbook.xml", test::kWorkbookContentType,
         "<workbook " + ns +
             "><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    // The three cells are the ones the chart's series points at, A1 to A3.
    part(u"/xl/worksheets/sheet1.xml",
         u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
         "<worksheet " + ns +
             "><sheetData><row r=\"1\"><c r=\"A1\"><v>4</v></c></row><row r=\"2\"><c "
             "r=\"A2\"><v>7</v></c></row>"
             "<row r=\"3\"><c r=\"A3\"><v>5</v></c></row></sheetData><drawing r:id=\"rId1\"/></worksheet>");
    // Columns and rows in the anchor count from 0, so the chart reaches from C2 to the corner of
    // J17. The test that later adds a sheet picture puts it at row 20, below this area.
    part(kUserShapesSheetDrawing, kDrawingPartContentType,
         "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:twoCellAnchor>"
         "<xdr:from><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</"
         "xdr:rowOff>"
         "</xdr:from><xdr:to><xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>16</xdr:row>"
         "<xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr>"
         "<xdr:cNvPr id=\"2\" name=\"Chart 1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>"
         "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId1\"/>"
         "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>");
    part(u"/xl/charts/chart1.xml", kChartPartContentType, kUserShapesChart);
    part(u"/xl/drawings/drawing7.xml", kUserShapesDrawingType,
         UserShapesDrawing(withPicture ? PictureUserShape() : ""));
    if (withPicture) {
      const std::vector<std::uint8_t> picture = FixturePicture();
      part(u"/xl/media/image1.png", u"image/png", std::string(picture.begin(), picture.end()));
      // Ids are unique only within their source part, so rId1 can be used again here, on the
      // workbook, on the sheet and on the sheet drawing.
      w.CreateRelationship(u"/xl/drawings/drawing7.xml", u"../media/image1.png", 0,
                           test::TransitionalRel(u"image"), u"rId1");
    }
    w.CreateRelationship(u"", u"xl/workbook.xml", 0, test::TransitionalRel(u"officeDocument"), u"rId1");
    w.CreateRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", 0,
                         test::TransitionalRel(u"worksheet"), u"rId1");
    w.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", 0,
                         test::TransitionalRel(u"drawing"), u"rId1");
    w.CreateRelationship(kUserShapesSheetDrawing, u"../charts/chart1.xml", 0, test::TransitionalRel(u"chart"),
                         u"rId1");
    // This id can't be chosen freely: it must be the rId3 written in the chart text.
    w.CreateRelationship(u"/xl/charts/chart1.xml", u"../drawings/drawing7.xml", 0,
                         test::TransitionalRel(u"chartUserShapes"), u"rId3");
    w.Close();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// Loads the package and saves it with no change in between, so whatever differs in the result was
// done by the load or the save. The picture is left out.
std::vector<std::uint8_t> ResavedUserShapesPackage() {
  const std::vector<std::uint8_t> bytes = UserShapesPackage();
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  TXlsFile book;
  book.Open(in);
  rtl::TMemoryStream out;
  book.Save(out, TFileFormats::Xlsx);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The chart drawing part a saved package relates from its first chart part.
std::string SavedChartDrawing(const std::map<std::string, std::string>& parts) {
  // Follows the chart's relation instead of guessing the part name. From
  // Target="../drawings/chartdrawing1.xml" it takes chartdrawing1.xml and looks up
  // xl/drawings/chartdrawing1.xml. A missing relations part, a target that doesn't start with
  // chartdrawing, or a missing drawing each give an empty string, so a drawing kept under its old
  // name isn't found here.
  const auto rels = parts.find("xl/charts/_rels/chart1.xml.rels");
  if (rels == parts.end()) return {};
  const std::string prefix = "Target=\"../drawings/";
  const std::size_t at = rels->second.find(prefix + "chartdrawing");
  if (at == std::string::npos) return {};
  // Only the prefix is skipped and not the word chartdrawing after it, so the cut up to the next
  // quote is the full file name.
  const std::size_t start = at + prefix.size();
  const std::string target = rels->second.substr(start, rels->second.find('"', start) - start);
  const auto drawing = parts.find("xl/drawings/" + target);
  return drawing == parts.end() ? std::string() : drawing->second;
}

// Goes through the whole workbook path, where the sheet's own drawing is loaded and saved around
// the chart, in contrast to the fixture tests that call the chart reader and writer directly.
TEST(XlsxChartUserShapesPackage, TheShapesOfAChartSurviveALoadAndSave) {
  std::map<std::string, std::string> parts = UserShapesParts(ResavedUserShapesPackage());
  EXPECT_NE(parts["xl/charts/chart1.xml"].find("<c:userShapes r:id=\"rId0\" />"), std::string::npos)
      << parts["xl/charts/chart1.xml"];
  const std::string drawing = SavedChartDrawing(parts);
  ASSERT_FALSE(drawing.empty()) << parts["xl/charts/_rels/chart1.xml.rels"];
  EXPECT_NE(drawing.find("<cdr:relSizeAnchor><cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.15</cdr:y></cdr:from>"),
            std::string::npos)
      << drawing;
  EXPECT_NE(drawing.find("<cdr:ext cx=\"914400\" cy=\"457200\" />"), std::string::npos) << drawing;
  EXPECT_LT(drawing.find("name=\"Note\""), drawing.find("name=\"Box\"")) << drawing;
}

const fs::path kUserShapesShared = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

// WithChartSheet with a note put on its chart sheet through the workbook object.
std::vector<std::uint8_t> ChartSheetWithNote() {
  // Gives an empty vector when the workbook file is absent and also when it has no chart sheet.
  // The tests built on it take an empty result as a reason to skip.
  const fs::path file = kUserShapesShared / "WithChartSheet.xlsx";
  if (!fs::exists(file)) return {};
  std::ifstream stream(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)), {});
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  TXlsFile book;
  book.Open(in);
  // Sheet numbers in the workbook interface start at 1, so 0 can stand for not found. The sheet
  // list underneath counts from 0, hence the i - 1.
  std::int32_t chartSheet = 0;
  for (std::int32_t i = 1; i <= book.Get_SheetCount() && chartSheet == 0; ++i)
    if (book.Workbook().Sheets().Get_Item(i - 1)->Get_SheetType() == kChartSheetKind) chartSheet = i;
  if (chartSheet == 0) return {};
  // AddAutoShape has no sheet argument and works on the active sheet, so the chart sheet must be
  // made active before the call.
  book.Set_ActiveSheet(chartSheet);
  std::shared_ptr<IShapeProperties> note = TShapeProperties_Create();
  note->SetShapeType(static_cast<TShapeType>(1));
  note->SetObjectType(TObjectType::Rectangle);
  note->SetShapeOptions(TShapeOptionList_Create());
  note->SetShapeName(u"Peak");
  // On a chart the anchor counts in 4000ths of the chart area, row before column at each corner.
  // Row 1000 and column 2000 give y 0.25 and x 0.5; row 3000 and column 4000 give y 0.75 and x 1.
  note->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1000, 0, 2000, 0, 3000, 0, 4000, 0));
  book.AddAutoShape(note);
  rtl::TMemoryStream out;
  book.Save(out, TFileFormats::Xlsx);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// Follows one shape through three views: the saved XML, the chart space after a new load, and the
// chart interface. The anchor goes from units to fractions and back, so an error in either
// direction shows.
TEST(XlsxChartUserShapesPackage, AShapePutOnAChartSheetIsSavedOnItsChart) {
  const std::vector<std::uint8_t> saved = ChartSheetWithNote();
  if (saved.empty()) GTEST_SKIP() << "shared test files absent";
  std::map<std::string, std::string> parts = UserShapesParts(saved);
  const std::string drawing = SavedChartDrawing(parts);
  ASSERT_FALSE(drawing.empty()) << parts["xl/charts/_rels/chart1.xml.rels"];
  EXPECT_NE(drawing.find("<cdr:relSizeAnchor><cdr:from><cdr:x>0.5</cdr:x><cdr:y>0.25</cdr:y></cdr:from>"
                         "<cdr:to><cdr:x>1</cdr:x><cdr:y>0.75</cdr:y></cdr:to>"),
            std::string::npos)
      << drawing;
  EXPECT_NE(drawing.find("name=\"Peak\""), std::string::npos) << drawing;
  // Read again, the shape is the chart's.
  rtl::TMemoryStream in;
  in.Write(saved.data(), static_cast<std::int32_t>(saved.size()));
  in.SetPosition(0);
  TXlsFile again;
  again.Open(in);
  const TXlsxChartSpace* space = nullptr;
  // Stops at the first sheet that yields a chart space; worksheets before it are passed over.
  for (std::int32_t i = 0; i < again.Get_SheetCount() && space == nullptr; ++i)
    space = ChartSheetSpace(*again.Workbook().Sheets().Get_Item(i));
  ASSERT_NE(space, nullptr);
  ASSERT_NE(space->UserShapeList, nullptr);
  ASSERT_EQ(space->UserShapeList->Count(), 1);
  EXPECT_DOUBLE_EQ(space->UserShapeList->Item(0).ToY, 0.75);
  EXPECT_EQ(space->UserShapeList->Item(0).OptRec()->Get_ShapeName(), u"Peak");
  // The chart sheet's interface answers the shape as its object, placed as it was put.
  again.Set_ActiveSheetByName(u"Chart2");
  // A chart sheet's own chart is asked for with index 0, whereas a chart placed on a worksheet is
  // asked for by its object number, 1 in the tests below.
  const std::shared_ptr<TXlsChart> chart = again.GetChart(0, u"");
  ASSERT_NE(chart, nullptr);
  ASSERT_EQ(chart->Get_ObjectCount(), 1);
  const std::shared_ptr<IShapeProperties> peak = chart->GetObjectProperties(1, u"");
  EXPECT_EQ(peak->ShapeName(), u"Peak");
  // The saved fraction 0.75 times 4000 gives back the row 3000 that was put in.
  EXPECT_EQ(peak->Anchor().Row2, 3000);
}

// The copy must own its shapes. If it only referred to those of the sheet it was made from,
// deleting that sheet would leave the copy's chart without them or with references to nothing.
TEST(XlsxChartUserShapesPackage, AChartSheetCopyKeepsTheShapeWhenItsSourceGoes) {
  const std::vector<std::uint8_t> saved = ChartSheetWithNote();
  if (saved.empty()) GTEST_SKIP() << "shared test files absent";
  rtl::TMemoryStream in;
  in.Write(saved.data(), static_cast<std::int32_t>(saved.size()));
  in.SetPosition(0);
  TXlsFile book;
  book.Open(in);
  const std::int32_t chartSheet = book.GetSheetIndex(u"Chart2");
  const std::int32_t sheets = book.Get_SheetCount();
  // One copy goes behind the last sheet, so the source keeps its number and chartSheet still
  // points at it for the delete.
  book.InsertAndCopySheets(chartSheet, sheets + 1, 1);
  book.Set_ActiveSheet(chartSheet);
  book.DeleteSheet(1);
  // One sheet added and one deleted bring the count back to where it began. The only sheet left
  // that can carry Peak is the copy.
  ASSERT_EQ(book.Get_SheetCount(), sheets);
  rtl::TMemoryStream out;
  book.Save(out, TFileFormats::Xlsx);
  const std::string drawing =
      SavedChartDrawing(UserShapesParts(std::vector<std::uint8_t>(out.Bytes().begin(), out.Bytes().end())));
  EXPECT_NE(drawing.find("name=\"Peak\""), std::string::npos) << drawing;
}

// Other programs read both packages: one batched run of the converters.
bool SaveUserShapesCopy(const std::vector<std::uint8_t>& bytes, const fs::path& to) {
  // Refusing an empty package covers the case where the shared workbook is absent; the test then
  // finds no input path for that name and goes on without it.
  if (bytes.empty()) return false;
  std::ofstream(to, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return true;
}

// The initializer runs before any test starts, so both packages are registered by the time the
// first test asks the batch for a file. The packages themselves are built only when the batch
// calls the lambdas.
const bool kUserShapesCopiesRegistered = [] {
  auto& batch = xlsxtest::TConversionBatch::Get();
  batch.Register("chart_user_shapes", {xlsxtest::TConverter::OfficeXlsx},
                 [](const fs::path& to) { return SaveUserShapesCopy(ResavedUserShapesPackage(), to); });
  batch.Register("chart_sheet_user_shape", {xlsxtest::TConverter::OfficeXlsx},
                 [](const fs::path& to) { return SaveUserShapesCopy(ChartSheetWithNote(), to); });
  return true;
}();

// Each check depends on a tool that may not be installed, so they run from the most general to the
// one needing LibreOffice, and a missing tool drops only its own part.
TEST(XlsxChartUserShapesOutside, OtherProgramsOpenTheChartsWithUserShapes) {
  ASSERT_TRUE(kUserShapesCopiesRegistered);
  auto& batch = xlsxtest::TConversionBatch::Get();
  std::vector<fs::path> packages = {batch.Input("chart_user_shapes")};
  // The first package is built from text in this file and must exist; the second depends on a
  // shared workbook and is added only if there is one.
  ASSERT_FALSE(packages[0].empty()) << batch.Log();
  if (const fs::path sheet = batch.Input("chart_sheet_user_shape"); !sheet.empty()) packages.push_back(sheet);
  if (xlsxtest::HasTool("unzip") && xlsxtest::HasTool("xmllint")) {
    for (const fs::path& package : packages) {
      SCOPED_TRACE(package.string());
      const fs::path parts = package.string() + ".parts";
      // The steps are joined so that a failure in one ends the command with an error: unzip -t
      // checks the archive, -o unpacks over an earlier run without asking, and xmllint --noout
      // reports XML that isn't well formed. The relations parts are included because their names
      // don't end in .xml.
      const auto [out, status] =
          xlsxtest::Shell("unzip -tq '" + package.string() + "' && unzip -oq '" + package.string() +
                          "' -d '" + parts.string() + "' && find '" + parts.string() +
                          "' -name '*.xml' -o -name '*.rels' | xargs xmllint --noout");
      EXPECT_EQ(status, 0) << out;
    }
  }
  if (xlsxtest::HasOpenpyxl()) {
    // The printed sheet counts aren't compared. A workbook that openpyxl can't load raises an
    // error and ends Python with a nonzero status, which is what the check looks at.
    std::string command = xlsxtest::Python() +
                          " -c \"import openpyxl, sys; "
                          "[print(len(openpyxl.load_workbook(f).sheetnames)) for f in sys.argv[1:]]\"";
    for (const fs::path& package : packages) command += " '" + package.string() + "'";
    const auto [out, status] = xlsxtest::Shell(command);
    EXPECT_EQ(status, 0) << out;
  }
  if (!xlsxtest::HasTool("soffice")) return;
  // LibreOffice keeps the chart and its shapes: its copy still has a chart part.
  const fs::path converted = batch.Result("chart_user_shapes", xlsxtest::TConverter::OfficeXlsx);
  ASSERT_FALSE(converted.empty()) << batch.Log();
  std::ifstream stream(converted, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)), {});
  std::size_t charts = 0;
  // The prefix and the ending together leave out the relations parts, which sit under
  // xl/charts/_rels, and any style or colour parts beside the chart.
  for (const auto& [name, text] : UserShapesParts(bytes))
    if (name.starts_with("xl/charts/chart") && name.ends_with(".xml")) ++charts;
  EXPECT_EQ(charts, 1u);
}

// Walks the chart interface over the three shapes Note, Box and Logo: listing, places, pictures,
// bad indices, paths by name, then edits and a save. The edits come last because they renumber the
// objects.
TEST(XlsxChartUserShapesPackage, TheChartInterfaceReachesTheShapesOnAChart) {
  const std::vector<std::uint8_t> bytes = UserShapesPackage(true);
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  TXlsFile book;
  book.Open(in);
  const std::shared_ptr<TXlsChart> chart = book.GetChart(1, u"");
  ASSERT_NE(chart, nullptr);
  ASSERT_EQ(chart->Get_ObjectCount(), 3);
  // The sheet itself holds the chart only.
  EXPECT_EQ(book.Get_ObjectCount(), 1);
  const std::u16string names[] = {u"Note", u"Box", u"Logo"};
  for (std::int32_t i = 1; i <= 3; ++i)
    EXPECT_EQ(chart->GetObjectProperties(i, u"")->ShapeName(), names[i - 1]);
  // The place as AddAutoShape takes it: 4000 units across the chart area.
  const TClientAnchor anchor = chart->GetObjectProperties(1, u"")->Anchor();
  // Each fraction of Note's anchor is multiplied by 4000: x 0.1 gives column 400, y 0.15 gives row
  // 600, x 0.3 gives column 1200 and y 0.25 gives row 1000.
  EXPECT_EQ(anchor.Col1, 400);
  EXPECT_EQ(anchor.Row1, 600);
  EXPECT_EQ(anchor.Col2, 1200);
  EXPECT_EQ(anchor.Row2, 1000);

  // The picture by its place among the pictures and by object position; a shape without one
  // gives nothing.
  const std::vector<std::uint8_t> picture = FixturePicture();
  ASSERT_FALSE(picture.empty());
  struct TCase {
    std::int32_t Index;
    // Decides what Index counts: pictures only when false, all objects on the chart when true.
    bool UsePath;
    bool Picture;
  };
  // Logo is the first picture and also the third object, so the first two cases must give the same
  // bytes. Object 1 is Note, which has no picture: the stream stays empty, the type stays Unknown
  // and nothing is thrown.
  for (const TCase& c : {TCase{1, false, true}, TCase{3, true, true}, TCase{1, true, false}}) {
    SCOPED_TRACE(c.Index);
    rtl::TMemoryStream out;
    TXlsImgType type = TXlsImgType::Unknown;
    chart->GetImage(c.Index, u"", c.UsePath, type, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out.Bytes().begin(), out.Bytes().end()),
              c.Picture ? picture : std::vector<std::uint8_t>{});
    EXPECT_EQ(type, c.Picture ? TXlsImgType::Png : TXlsImgType::Unknown);
  }
  // Each pair lies just outside its range: picture 2 where there is one, object 4 where there are
  // three, and object 0 where counting starts at 1.
  for (const auto& [index, usePath] : {std::pair{2, false}, std::pair{4, true}, std::pair{0, true}}) {
    rtl::TMemoryStream out;
    TXlsImgType type = TXlsImgType::Unknown;
    // The catch is written out, where EXPECT_THROW would do for the type alone, so that the
    // message can be checked for the name of the argument at fault. A call that returns normally
    // is reported by ADD_FAILURE.
    try {
      chart->GetImage(index, u"", usePath, type, out);
      ADD_FAILURE() << index;
    } catch (const ETabulonException& e) {
      EXPECT_NE(std::u16string(e.Message()).find(u"ImageIndex"), std::u16string::npos);
    }
  }
  EXPECT_THROW(chart->GetObjectProperties(4, u""), ETabulonException);
  // A path by name needs no index.
  EXPECT_EQ(chart->GetObjectProperties(4, u"@Logo")->ShapeName(), u"Logo");
  EXPECT_THROW(chart->GetObjectProperties(1, u"@Nothing"), ETabulonException);

  // Text set and a shape deleted reach the saved chart drawing.
  chart->SetObjectText(2, u"", std::u16string(u"Boxed in"));
  chart->DeleteObject(1);
  ASSERT_EQ(chart->Get_ObjectCount(), 2);
  EXPECT_EQ(chart->GetObjectProperties(1, u"")->ShapeName(), u"Box");
  rtl::TMemoryStream saved;
  book.Save(saved, TFileFormats::Xlsx);
  const std::string drawing = SavedChartDrawing(
      UserShapesParts(std::vector<std::uint8_t>(saved.Bytes().begin(), saved.Bytes().end())));
  // The deleted shape must be missing from the saved part and not merely from the interface's
  // list, while the untouched picture still has to be written.
  EXPECT_EQ(drawing.find("name=\"Note\""), std::string::npos) << drawing;
  EXPECT_NE(drawing.find("name=\"Box\""), std::string::npos) << drawing;
  EXPECT_NE(drawing.find("Boxed in"), std::string::npos) << drawing;
  EXPECT_NE(drawing.find("name=\"Logo\""), std::string::npos) << drawing;
}

// The second picture differs in format and bytes from the PNG on the chart, so a mix-up between
// sheet and chart shows in a plain comparison.
std::vector<std::uint8_t> FixtureJpeg() {
  std::ifstream in(fs::path(MORVANE_FIXTURES) / "pictures" / "picture_exif6.jpg", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads a picture by its place among those of the active sheet. An exception for a bad index
// passes through, which the test uses to show that the sheet has no picture.
std::vector<std::uint8_t> ImageOf(TXlsFile& book, std::int32_t index) {
  rtl::TMemoryStream out;
  TXlsImgType type = TXlsImgType::Unknown;
  book.GetImage(index, u"", type, out, false);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// Asks for the first picture on the chart that is object 1 of the sheet. No chart gives an empty
// vector, so a comparison with the PNG fails without a crash.
std::vector<std::uint8_t> ChartImageOf(TXlsFile& book) {
  const std::shared_ptr<TXlsChart> chart = book.GetChart(1, u"");
  if (chart == nullptr) return {};
  rtl::TMemoryStream out;
  TXlsImgType type = TXlsImgType::Unknown;
  chart->GetImage(1, u"", false, type, out);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The chart's shapes are kept in the sheet's drawing, so the sheet's own counts and indices have
// to leave them out. The test checks this after loading, after adding to either side, and after
// saving and loading again.
TEST(XlsxChartUserShapesPackage, PicturesOnAChartAreNotPicturesOfItsSheet) {
  const std::vector<std::uint8_t> png = FixturePicture();
  const std::vector<std::uint8_t> jpeg = FixtureJpeg();
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(jpeg.empty());
  const std::vector<std::uint8_t> bytes = UserShapesPackage(true);
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  TXlsFile book;
  book.Open(in);
  // The sheet's only picture is on its chart.
  EXPECT_EQ(book.Get_ImageCount(), 0);
  EXPECT_THROW(ImageOf(book, 1), ETabulonException);

  TImageProperties place;
  // Here the anchor is in cells, row before column: rows 20 to 24 and columns 2 to 4, clear of the
  // chart above.
  place.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 20, 0, 2, 0, 24, 0, 4, 0);
  place.ShapeName = u"Stamp";
  book.AddImage(jpeg, TXlsImgType::Jpeg, place);
  ASSERT_EQ(book.Get_ImageCount(), 1);
  EXPECT_EQ(book.GetImageName(1), u"Stamp");
  // Index 1 means the JPEG on the sheet and the PNG on the chart, as each side numbers its own
  // pictures.
  EXPECT_EQ(ImageOf(book, 1), jpeg);
  EXPECT_EQ(ChartImageOf(book), png);
  // A shape added on the chart stays the chart's too.
  std::shared_ptr<IShapeProperties> note = TShapeProperties_Create();
  note->SetShapeType(static_cast<TShapeType>(1));
  note->SetObjectType(TObjectType::Rectangle);
  note->SetShapeOptions(TShapeOptionList_Create());
  note->SetShapeName(u"Peak");
  note->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1000, 0, 2000, 0, 3000, 0, 4000, 0));
  const std::shared_ptr<TXlsChart> chart = book.GetChart(1, u"");
  ASSERT_NE(chart, nullptr);
  chart->AddAutoShape(note);
  // The sheet counts the chart and Stamp, 2 objects. The chart counts Note, Box, Logo and the new
  // Peak, 4 objects, so adding Peak leaves the sheet's count alone.
  EXPECT_EQ(book.Get_ObjectCount(), 2);
  EXPECT_EQ(chart->Get_ObjectCount(), 4);

  // Both formats keep the sheet's picture as the sheet's; the package keeps the chart's too.
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    SCOPED_TRACE(static_cast<int>(format));
    rtl::TMemoryStream saved;
    book.Save(saved, format);
    saved.SetPosition(0);
    TXlsFile again;
    again.Open(saved);
    ASSERT_EQ(again.Get_ImageCount(), 1);
    EXPECT_EQ(ImageOf(again, 1), jpeg);
    if (format == TFileFormats::Xlsx) {
      EXPECT_EQ(ChartImageOf(again), png);
      EXPECT_EQ(again.GetChart(1, u"")->Get_ObjectCount(), 4);
    }
  }
}

}  // namespace
