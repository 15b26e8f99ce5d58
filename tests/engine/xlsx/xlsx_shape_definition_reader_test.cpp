// The DrawingML definition that a binary shape keeps beside its property table, as the shape
// record asks for its geometry, title, description and text orientation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/shapes/shape_geom.h"
#include "engine/xlsx/xlsx_shape_definition_reader.h"

namespace tabulon {
namespace {

// Builds small DrawingML documents as text, hands their bytes to TXlsxShapeDefinitionReader and
// checks the shape definition that comes out. Shape assembles the xdr:sp element that both
// accepted wrappers, an anchor and a bare object, have in common. The xdr prefix is declared on
// the root, while the a prefix is declared on each fragment that uses it. A further case feeds
// text that breaks off and expects a refusal.
constexpr char kXdr[] = "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"";
constexpr char kA[] = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The extra attributes are appended straight after the name attribute, so a non-empty value must
// begin with a space, as " title=..." does.
std::string Shape(const std::string& cNvPrAttributes, const std::string& geometry,
                  const std::string& bodyPr) {
  return std::string("<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"3\" name=\"Shape 2\"") +
         cNvPrAttributes + "/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>" + geometry + "</xdr:spPr>" + bodyPr +
         "</xdr:sp>";
}

TEST(XlsxShapeDefinitionReader, AnchorsAndBareObjectsGiveTheirShape) {
  const std::string custom =
      std::string("<a:custGeom ") + kA +
      "><a:avLst/><a:gdLst><a:gd name=\"connsiteX0\" fmla=\"*/ 1780708 w 10772967\"/>"
      "</a:gdLst><a:ahLst/><a:cxnLst/><a:pathLst><a:path w=\"10\" h=\"10\"><a:moveTo>"
      "<a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo><a:pt x=\"10\" y=\"10\"/></a:lnTo></a:path>"
      "</a:pathLst></a:custGeom>";
  const std::string rect = std::string("<a:prstGeom ") + kA + " prst=\"rect\"><a:avLst/></a:prstGeom>";
  const std::string body = std::string("<xdr:txBody><a:bodyPr ") + kA + " anchor=\"ctr\"/></xdr:txBody>";
  const std::string upright = std::string("<xdr:txBody><a:bodyPr ") + kA + " upright=\"1\"/></xdr:txBody>";
  const std::string anchor =
      std::string("<?xml version=\"1.0\"?><xdr:anchor ") + kXdr +
      "><xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff>"
      "<xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>" +
      Shape("", custom, body) + "<xdr:clientData/></xdr:twoCellAnchor></xdr:anchor>";
  const std::string object = std::string("<?xml version=\"1.0\"?><xdr:object ") + kXdr + ">" +
                             Shape(" title=\"Total\" descr=\"The sum\"", rect, upright) + "</xdr:object>";
  // One reader serves both documents in turn, so nothing from the first may show up in the second.
  TXlsxShapeDefinitionReader reader;

  TXlsxShapeDefinition fromAnchor;
  ASSERT_TRUE(reader.ReadShape(Bytes(anchor), fromAnchor));
  ASSERT_NE(fromAnchor.Geometry, nullptr);
  TShapeGuidePtr guide;
  // The guide is looked up by the name in the gdLst, which shows that a custom geometry keeps its
  // formulas and not just its path.
  EXPECT_TRUE(fromAnchor.Geometry->FindGuide(u"connsiteX0", false, guide));
  EXPECT_EQ(fromAnchor.Geometry->PathList().Count(), 1);
  EXPECT_TRUE(fromAnchor.HasBodyPr);
  // The body properties are present but have no upright attribute, which reads as false; a missing
  // title likewise reads as empty text.
  EXPECT_FALSE(fromAnchor.Upright);
  EXPECT_EQ(fromAnchor.Title, u"");

  TXlsxShapeDefinition bare;
  ASSERT_TRUE(reader.ReadShape(Bytes(object), bare));
  ASSERT_NE(bare.Geometry, nullptr);
  // A preset geometry is known by the name in its prst attribute.
  EXPECT_EQ(bare.Geometry->Get_Name(), u"rect");
  EXPECT_EQ(bare.Title, u"Total");
  EXPECT_EQ(bare.Description, u"The sum");
  EXPECT_TRUE(bare.HasBodyPr);
  EXPECT_TRUE(bare.Upright);
}

TEST(XlsxShapeDefinitionReader, WhatDoesNotParseIsNoDefinition) {
  TXlsxShapeDefinitionReader reader;
  TXlsxShapeDefinition shape;
  // The text ends with both elements still open. The reader answers false instead of letting an
  // error out, and the definition keeps its null geometry.
  EXPECT_FALSE(reader.ReadShape(Bytes(std::string("<xdr:anchor ") + kXdr + "><xdr:twoCellAnchor>"), shape));
  EXPECT_EQ(shape.Geometry, nullptr);
}

}  // namespace
}  // namespace tabulon
