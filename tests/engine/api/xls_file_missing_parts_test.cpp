// Packages whose sheet (or a part below it, or the workbook) names, by a relationship id, a part
// they lack (the relationship is not there, or its part is not): the workbook opens, says what it
// could not read, and saves to a package that our reader and other programs open again, without the
// id and saying what it left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/image_properties.h"
#include "engine/core/table_definition.h"
#include "engine/core/warning_listener.h"
#include "engine/graphics/image_utils.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/left_out_reports.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xlsx/picture_test_support.h"
#include "tests/support/process_slots.h"

namespace apitest {
namespace {

using namespace tabulon;

constexpr char16_t kSheetPart[] = u"xl/worksheets/sheet1.xml";
constexpr char16_t kDrawingPart[] = u"xl/drawings/drawing1.xml";
constexpr char16_t kWorkbookPart[] = u"xl/workbook.xml";
// A part of a kind the reader keeps whole, related from the sheet, which an extension names.
constexpr char16_t kKeptPart[] = u"xl/x9/part1.xml";
constexpr char kKeptPartXml[] =
    "<x9:part xmlns:x9=\"urn:x9\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><x9:none/></x9:part>";
constexpr char kRelationshipTypes[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::u16string RelationshipsOf(const std::u16string& part);

// The book the case changes: a sheet with a cell and a page setup, and also a picture, a part the
// reader keeps whole (related from the sheet and named by a sheet extension), two embedded objects,
// two buttons, two tables, or a chart in the sheet's drawing.
enum class TBase { Plain, Picture, KeptPart, OleObjects, ActiveXControls, Buttons, Tables, Chart };

struct Case {
  const char* file;     // the copy the other programs open
  std::u16string part;  // the part changed; empty for none
  std::string find;     // the text of the part replaced
  std::string put;      // by this
  std::string type;     // of the part's relationship "rId9"; empty for none
  std::string target;
  std::u16string leftOut;  // what the save says it left out; empty for nothing
  std::string heard;       // in what the open says it could not read; empty for nothing said
  TBase base = TBase::Plain;
  std::u16string deleted = {};  // the base's part taken out of the package; empty for none
  std::string kept = {};        // what the save still holds, in one of its parts; empty for nothing
};

const Case kCases[] = {
    {"printer-settings-part.xlsx", kSheetPart, "<pageSetup ", "<pageSetup r:id=\"rId9\" ", "printerSettings",
     "../printerSettings/printerSettings9.bin", u"printer settings", "printerSettings9.bin"},
    {"printer-settings-id.xlsx", kSheetPart, "<pageSetup ", "<pageSetup r:id=\"rId9\" ", "", "",
     u"printer settings", "\"rId9\""},
    {"link-id.xlsx", kSheetPart, "<pageMargins",
     "<hyperlinks><hyperlink ref=\"B1\" r:id=\"rId9\" display=\"site\"/></hyperlinks><pageMargins", "", "",
     u"", "\"rId9\""},
    {"drawing-part.xlsx", kSheetPart, "</worksheet>", "<drawing r:id=\"rId9\"/></worksheet>", "drawing",
     "../drawings/drawing9.xml", u"drawing", "drawing9.xml"},
    {"background-part.xlsx", kSheetPart, "</worksheet>", "<picture r:id=\"rId9\"/></worksheet>", "image",
     "../media/image9.png", u"background picture", "image9.png"},
    {"extension-part.xlsx", kSheetPart, "</worksheet>",
     "<extLst><ext uri=\"{00000000-0000-0000-0000-000000000009}\" xmlns:x9=\"urn:x9\"><x9:part "
     "r:id=\"rId9\"/></ext></extLst></worksheet>",
     "x9", "../x9/part9.xml", u"extensions", ""},
    // The drawing is read into the model, which drops a picture without its image (and says so): the
    // save has nothing to leave out.
    {"picture-part.xlsx", kDrawingPart, "r:embed=\"rId1\"", "r:embed=\"rId9\"", "image",
     "../media/image9.png", u"", "image9.png", TBase::Picture},
    {"picture-id.xlsx", kDrawingPart, "r:embed=\"rId1\"", "r:embed=\"rId9\"", "", "", u"", "\"rId9\"",
     TBase::Picture},
    // A part kept whole names a part its package lacks.
    {"kept-part-names-missing.xlsx", kKeptPart, "<x9:none/>", "<x9:image r:embed=\"rId9\"/>", "image",
     "../media/image9.png", kLinksToMissingPartsKind, "", TBase::KeptPart},
    {"workbook-extension.xlsx", kWorkbookPart, "</workbook>",
     "<extLst><ext uri=\"{00000000-0000-0000-0000-000000000009}\" xmlns:x9=\"urn:x9\"><x9:part "
     "r:id=\"rId9\"/></ext></extLst></workbook>",
     "", "", u"extensions", ""},
    // A part deleted from a package that had it: the object that needs it goes, the other stays,
    // read into the model.
    {"ole-object-part.xlsx", u"", "", "", "", "", u"",
     "oleObject2.bin\". The part \"/xl/worksheets/sheet1.xml\" names it", TBase::OleObjects,
     u"xl/embeddings/oleObject2.bin", "shapeId=\"1025\""},
    {"control-part.xlsx", u"", "", "", "", "", u"",
     "ctrlProp2.xml\". The part \"/xl/worksheets/sheet1.xml\" names it", TBase::Buttons,
     u"xl/ctrlProps/ctrlProp2.xml", "name=\"Kept\""},
    // Read into the model, which leaves out the table whose part is missing.
    {"table-part.xlsx", u"", "", "", "", "", u"",
     "table2.xml\". The part \"/xl/worksheets/sheet1.xml\" names it", TBase::Tables, u"xl/tables/table2.xml",
     "displayName=\"Kept\""},
    // A chart sheet without its chart is a sheet of no kind the save writes.
    {"chart-sheet-part.xlsx", u"", "", "", "", "", u"the sheet, whose kind cannot be saved yet",
     "chart2.xml\". The part \"/xl/drawings/drawing2.xml\" names it", TBase::Chart, u"xl/charts/chart2.xml"},
    // The sheet's drawing leaves out the chart frame whose part is missing.
    {"chart-part.xlsx", u"", "", "", "", "", u"",
     "chart1.xml\". The part \"/xl/drawings/drawing1.xml\" names it", TBase::Chart, u"xl/charts/chart1.xml",
     ""},
};

// The content type of a part added to a made package, and the sheet's own relationships.
std::string Override(const std::string& part, const std::string& type) {
  return "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
}

std::string RelationshipsPart(const std::string& relationships) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

std::string Relationship(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

// Two embedded objects of shapes 1025 and 1026 in the sheet's legacy drawing, each with its part and
// a picture; with activeX, two ActiveX controls there instead, each with its properties part and the
// binary part those relate. Read and saved again, the package is one this program writes.
Bytes WithOleObjects(const Bytes& made, bool activeX = false) {
  const std::string anchor =
      "<anchor moveWithCells=\"1\"><from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></from><to><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</"
      "xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></to></anchor>";
  std::string objects =
      activeX ? "<legacyDrawing r:id=\"rId5\"/><controls>" : "<legacyDrawing r:id=\"rId5\"/><oleObjects>";
  std::vector<std::pair<std::u16string, std::string>> controlParts;
  std::string controlTypes;
  std::string shapes =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap "
      "v:ext=\"edit\" data=\"1\"/></o:shapelayout><v:shapetype id=\"_x0000_t75\" coordsize=\"21600,21600\" "
      "o:spt=\"75\" path=\"m@4@5l@4@11@9@11@9@5xe\"/>";
  std::string rels =
      Relationship("rId5", std::string(kRelationshipTypes) + "vmlDrawing", "../drawings/vmlDrawing1.vml") +
      Relationship("rId8", std::string(kRelationshipTypes) + "image", "../media/image1.png");
  for (const int n : {1, 2}) {
    const std::string shape = std::to_string(1024 + n);
    const std::string id = "rId" + std::to_string(5 + n);
    const std::string number = std::to_string(n);
    if (activeX) {
      objects +=
          "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
          "<mc:Choice Requires=\"x14\"><control shapeId=\"" +
          shape + "\" r:id=\"" + id + "\" name=\"Control" + number +
          "\"><controlPr defaultSize=\"0\" autoLine=\"0\">" + anchor +
          "</controlPr></control></mc:Choice><mc:Fallback><control shapeId=\"" + shape + "\" r:id=\"" + id +
          "\" name=\"Control" + number + "\"/></mc:Fallback></mc:AlternateContent>";
      rels += Relationship(id, std::string(kRelationshipTypes) + "control",
                           "../activeX/activeX" + number + ".xml");
      const std::u16string part = u"xl/activeX/activeX" + rtl::Utf8ToUtf16(number);
      controlParts.push_back(
          {part + u".xml",
           "<ax:ocx xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "ax:classid=\"{D7053240-CE69-11CD-A777-00DD01143C57}\" ax:persistence=\"persistStreamInit\" "
           "r:id=\"rId1\"/>"});
      controlParts.push_back(
          {RelationshipsOf(part + u".xml"),
           RelationshipsPart(Relationship(
               "rId1", "http://schemas.microsoft.com/office/2006/relationships/activeXControlBinary",
               "activeX" + number + ".bin"))});
      controlParts.push_back({part + u".bin", "persisted control data " + number});
      controlTypes +=
          Override("/xl/activeX/activeX" + number + ".xml", "application/vnd.ms-office.activeX+xml") +
          Override("/xl/activeX/activeX" + number + ".bin", "application/vnd.ms-office.activeX");
    }
    if (!activeX) {
      objects +=
          "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
          "<mc:Choice Requires=\"x14\"><oleObject progId=\"Package\" dvAspect=\"DVASPECT_ICON\" "
          "shapeId=\"" +
          shape + "\" r:id=\"" + id + "\"><objectPr defaultSize=\"0\" autoPict=\"0\" r:id=\"rId8\">" +
          anchor +
          "</objectPr></oleObject></mc:Choice><mc:Fallback><oleObject progId=\"Package\" "
          "dvAspect=\"DVASPECT_ICON\" shapeId=\"" +
          shape + "\" r:id=\"" + id + "\"/></mc:Fallback></mc:AlternateContent>";
      shapes += "<v:shape id=\"Object " + std::to_string(n) + "\" o:spid=\"_x0000_s" + shape +
                "\" type=\"#_x0000_t75\" style=\"position:absolute;margin-left:48pt;margin-top:" +
                std::to_string(15 * n) + "pt;width:48pt;height:15pt;z-index:" + std::to_string(n) +
                "\"><v:imagedata o:relid=\"rId1\" o:title=\"\"/><x:ClientData "
                "ObjectType=\"Pict\"><x:SizeWithCells/>"
                "<x:Anchor>1, 0, " +
                std::to_string(n) + ", 0, 2, 0, " + std::to_string(n + 1) +
                ", 0</x:Anchor><x:CF>Pict</x:CF><x:AutoLine>False</x:AutoLine></x:ClientData></v:shape>";
      rels += Relationship(id, std::string(kRelationshipTypes) + "oleObject",
                           "../embeddings/oleObject" + std::to_string(n) + ".bin");
    } else {
      shapes += "<v:shape id=\"Control" + number + "\" o:spid=\"_x0000_s" + shape +
                "\" type=\"#_x0000_t75\" style=\"position:absolute;margin-left:48pt;margin-top:" +
                std::to_string(15 * n) + "pt;width:48pt;height:15pt;z-index:" + number +
                "\"><v:imagedata o:relid=\"rId1\" o:title=\"\"/><x:ClientData "
                "ObjectType=\"Pict\"><x:SizeWithCells/>"
                "<x:Anchor>1, 0, " +
                number + ", 0, 2, 0, " + std::to_string(n + 1) +
                ", 0</x:Anchor><x:CF>Pict</x:CF><x:AutoLine>False</x:AutoLine></x:ClientData></v:shape>";
    }
  }
  objects += activeX ? "</controls>" : "</oleObjects>";
  shapes += "</xml>";
  const std::string png(test::kPicturePng.begin(), test::kPicturePng.end());
  std::vector<std::pair<std::u16string, std::string>> added = {
      {RelationshipsOf(kSheetPart), RelationshipsPart(rels)},
      {u"xl/drawings/vmlDrawing1.vml", shapes},
      {u"xl/drawings/_rels/vmlDrawing1.vml.rels",
       RelationshipsPart(
           Relationship("rId1", std::string(kRelationshipTypes) + "image", "../media/image1.png"))},
      {u"xl/media/image1.png", png}};
  if (!activeX) {
    added.emplace_back(u"xl/embeddings/oleObject1.bin", "first object");
    added.emplace_back(u"xl/embeddings/oleObject2.bin", "second object");
  }
  added.insert(added.end(), controlParts.begin(), controlParts.end());
  const Bytes handMade = PackageWithPartsChanged(
      made,
      [&](const std::u16string& name, std::string& text) {
        if (name == kSheetPart) {
          text.insert(text.find(' ', text.find("<worksheet")),
                      " xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
                      "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"");
          text.insert(text.find("</worksheet>"), objects);
        }
        if (name == u"[Content_Types].xml")
          text.insert(text.find("</Types>"),
                      Override("/xl/drawings/vmlDrawing1.vml",
                               "application/vnd.openxmlformats-officedocument.vmlDrawing") +
                          Override("/xl/media/image1.png", "image/png") +
                          Override("/xl/embeddings/oleObject1.bin",
                                   "application/vnd.openxmlformats-officedocument.oleObject") +
                          Override("/xl/embeddings/oleObject2.bin",
                                   "application/vnd.openxmlformats-officedocument.oleObject") +
                          controlTypes);
      },
      added);
  TXlsFile read(true);
  auto in = MemoryStream(handMade);
  read.Open(*in);
  return SaveToBytes(read, TFileFormats::Xlsx);
}

// A table of two columns with its header cells, 1-based.
void AddTable(TXlsFile& xls, const std::u16string& name, std::int32_t left) {
  for (std::int32_t col = left; col <= left + 1; ++col)
    xls.SetCellValue(3, col, TCellValue(name + rtl::IntToStr(col)), -1);
  std::shared_ptr<TTableDefinition> table = TTableDefinition_Create();
  table->Name = name;
  table->Range = TXlsCellRange::Create(3, left, 5, left + 1);
  table->HasHeaderRow = true;
  xls.AddTable(*table);
}

Bytes MadeBook(TBase base) {
  TXlsFile made(true);
  if (base == TBase::Chart) {
    // The chart of the fixture's first sheet reads A1:A4.
    auto in = MemoryStream(
        ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "xlsx" / "chart_and_chart_sheet.xlsx"));
    made.Open(*in);
    made.Set_ActiveSheet(1);
  } else {
    made.NewFile(1);
  }
  made.SetCellValue(1, 1, 5.0, -1);
  made.Set_PrintLandscape(true);
  if (base == TBase::Buttons) {
    for (const char16_t* name : {u"Kept", u"Gone"})
      made.AddButton(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, name[0] == u'K' ? 3 : 6, 0, 2, 0,
                                           name[0] == u'K' ? 4 : 7, 0, 3, 0),
                     TRichString(name), name, u"");
  }
  if (base == TBase::Tables) {
    AddTable(made, u"Kept", 1);
    AddTable(made, u"Gone", 4);
  }
  if (base == TBase::Picture) {
    TImageProperties place;
    place.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 3, 0, 2, 0, 5, 0, 4, 0);
    made.AddImage(ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.png"),
                  TXlsImgType::Png, place);
  }
  const Bytes saved = SaveToBytes(made, TFileFormats::Xlsx);
  if (base == TBase::OleObjects || base == TBase::ActiveXControls)
    return WithOleObjects(saved, base == TBase::ActiveXControls);
  if (base != TBase::KeptPart) return saved;
  return PackageWithPartsChanged(
      saved,
      [](const std::u16string& name, std::string& text) {
        if (name == kSheetPart)
          text.insert(
              text.find("</worksheet>"),
              "<extLst><ext uri=\"{00000000-0000-0000-0000-000000000008}\" xmlns:x9=\"urn:x9\"><x9:use "
              "r:id=\"rId8\"/></ext></extLst>");
        if (name == u"[Content_Types].xml")
          text.insert(text.find("</Types>"),
                      "<Override PartName=\"/xl/x9/part1.xml\" ContentType=\"application/vnd.x9+xml\"/>");
      },
      {{RelationshipsOf(kSheetPart),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId8\" "
        "Type=\"urn:x9/part\" Target=\"../x9/part1.xml\"/></Relationships>"},
       {kKeptPart, kKeptPartXml}});
}

Bytes Broken(const Bytes& base, const Case& c) {
  if (!c.deleted.empty()) {
    EXPECT_FALSE(PartText(base, c.deleted).empty()) << rtl::Utf16ToUtf8(c.deleted);
    return PackageWithPartsChanged(base, [](const std::u16string&, std::string&) {}, {}, {c.deleted});
  }
  const std::u16string rels = RelationshipsOf(c.part);
  const std::string relationship = "<Relationship Id=\"rId9\" Type=\"" + std::string(kRelationshipTypes) +
                                   c.type + "\" Target=\"" + c.target + "\"/>";
  std::vector<std::pair<std::u16string, std::string>> added;
  if (!c.type.empty() && PartText(base, rels).empty())
    added.emplace_back(rels,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                           relationship + "</Relationships>");
  return PackageWithPartsChanged(
      base,
      [&](const std::u16string& name, std::string& text) {
        if (name == rels && !c.type.empty()) text.insert(text.find("</Relationships>"), relationship);
        if (name != c.part) return;
        const std::size_t at = text.find(c.find);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, c.find.size(), c.put);
      },
      added);
}

// The relationship part of a part, and the part a relationship's target names from it.
std::u16string RelationshipsOf(const std::u16string& part) {
  const std::size_t slash = part.rfind(u'/');
  return part.substr(0, slash + 1) + u"_rels/" + part.substr(slash + 1) + u".rels";
}

std::u16string TargetPart(const std::u16string& part, const std::string& target) {
  std::u16string name = target.starts_with('/') ? std::u16string() : part.substr(0, part.rfind(u'/') + 1);
  name += rtl::Utf8ToUtf16(target.starts_with('/') ? target.substr(1) : target);
  for (std::size_t up = name.find(u"/../"); up != std::u16string::npos; up = name.find(u"/../")) {
    const std::size_t from = name.rfind(u'/', up - 1);
    name.erase(from == std::u16string::npos ? 0 : from + 1,
               up + 4 - (from == std::u16string::npos ? 0 : from + 1));
  }
  return name;
}

// An attribute's value in a start tag; empty when the tag has none.
std::string AttributeOf(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 3;
  return tag.substr(from, tag.find('"', from) - from);
}

// Every relationship id of every part of the package names a relationship of that part whose part
// the package has.
void ExpectEveryIdLeadsToAPart(const Bytes& package) {
  const std::vector<std::u16string> names = PartNames(package);
  const std::set<std::u16string> parts(names.begin(), names.end());
  const std::string relationshipsNs =
      "\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  for (const std::u16string& part : names) {
    if (!part.ends_with(u".xml") && !part.ends_with(u".vml")) continue;
    const std::string xml = PartText(package, part);
    const std::string rels = PartText(package, RelationshipsOf(part));
    std::set<std::string> prefixes;
    for (std::size_t at = xml.find("=" + relationshipsNs); at != std::string::npos;
         at = xml.find("=" + relationshipsNs, at + 1)) {
      const std::size_t colon = xml.rfind(':', at);
      prefixes.insert(xml.substr(colon + 1, at - colon - 1));
    }
    for (const std::string& prefix : prefixes)
      for (std::size_t at = xml.find(" " + prefix + ":"); at != std::string::npos;
           at = xml.find(" " + prefix + ":", at + 1)) {
        const std::size_t equals = xml.find('=', at);
        if (xml.substr(at, equals - at).find_first_of(" >", 1) != std::string::npos) continue;
        const std::string id = xml.substr(equals + 2, xml.find(xml[equals + 1], equals + 2) - equals - 2);
        SCOPED_TRACE(rtl::Utf16ToUtf8(part) + " " + xml.substr(at + 1, equals - at - 1) + "=" + id);
        std::string relationship;
        for (std::size_t r = rels.find("<Relationship "); r != std::string::npos;
             r = rels.find("<Relationship ", r + 1)) {
          const std::string tag = rels.substr(r, rels.find('>', r) - r);
          if (AttributeOf(tag, "Id") == id) relationship = tag;
        }
        ASSERT_FALSE(relationship.empty()) << xml << "\n" << rels;
        if (AttributeOf(relationship, "TargetMode") == "External") continue;
        const std::u16string target = TargetPart(part, AttributeOf(relationship, "Target"));
        EXPECT_TRUE(parts.contains(target)) << rtl::Utf16ToUtf8(target);
      }
  }
}

// The save of each broken package, opened by our reader: it says what it could not read, and the
// save says what it left out.
Bytes OpenedAndSaved(const Case& c, std::vector<std::string>& heard, std::vector<std::u16string>& leftOut) {
  TXlsFile xls(true);
  {
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      if (e.ErrorKind() == TabulonError::XlsxMissingPart) heard.push_back(rtl::Utf16ToUtf8(e.Message()));
    });
    auto in = MemoryStream(Broken(MadeBook(c.base), c));
    xls.Open(*in);
  }
  Bytes saved;
  leftOut = LeftOutKinds([&] { saved = SaveToBytes(xls, TFileFormats::Xlsx); });
  return saved;
}

TEST(XlsFileMissingParts, AnIdWithoutItsPartOpensAndSavesToAWholePackage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> heard;
    std::vector<std::u16string> leftOut;
    Bytes saved;
    ASSERT_NO_THROW(saved = OpenedAndSaved(c, heard, leftOut));
    if (!c.heard.empty()) {
      EXPECT_EQ(heard.size(), 1u) << ::testing::PrintToString(heard);
      for (const std::string& message : heard) EXPECT_NE(message.find(c.heard), std::string::npos) << message;
    }
    EXPECT_EQ(leftOut,
              c.leftOut.empty() ? std::vector<std::u16string>() : std::vector<std::u16string>{c.leftOut});
    ExpectEveryIdLeadsToAPart(saved);
    if (!c.kept.empty()) {
      const std::vector<std::u16string> parts = PartNames(saved);
      EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [&](const std::u16string& part) {
        return PartText(saved, part).find(c.kept) != std::string::npos;
      })) << c.kept;
    }
    TXlsFile again(true);
    auto in = MemoryStream(saved);
    ASSERT_NO_THROW(again.Open(*in));
    // The rest of the sheet is all there: its cell and the page setup without its printer settings.
    EXPECT_EQ(again.GetCellValue(1, 1).AsNumber(), 5.0);
    EXPECT_TRUE(again.Get_PrintLandscape());
  }
}

// A sheet the workbook names by an id its relationships lack: the error names the id; with the
// error action cleared it is a damaged file, as with a missing sheet part.
TEST(XlsFileMissingParts, ASheetIdWithoutARelationshipIsNamed) {
  const Bytes broken =
      PackageWithPartsChanged(MadeBook(TBase::Plain), [](const std::u16string& name, std::string& text) {
        if (name != u"xl/workbook.xml") return;
        const std::size_t at = text.find("r:id=\"rId1\"");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, 11, "r:id=\"rId77\"");
      });
  TXlsFile xls;
  auto in = MemoryStream(broken);
  EXPECT_EQ(MessageOf([&] { xls.Open(*in); }),
            "The part \"/xl/workbook.xml\" has no relationship \"rId77\".");
  TXlsFile lenient;
  lenient.ErrorActions = 0;
  in->SetPosition(0);
  EXPECT_EQ(MessageOf([&] { lenient.Open(*in); }), "Error reading Excel records. File invalid");
}

// ---- a part the workbook does without, missing

// What each sheet holds, by sheet: its name, its first cell, its objects and its notes.
std::string Census(TXlsFile& xls) {
  std::string census;
  const std::int32_t active = xls.Get_ActiveSheet();
  for (std::int32_t sheet = 1; sheet <= xls.Get_SheetCount(); ++sheet) {
    xls.Set_ActiveSheet(sheet);
    std::int32_t notes = 0;
    for (std::int32_t row = 1; row <= 10; ++row) notes += xls.CommentCountRow(row);
    census += rtl::Utf16ToUtf8(xls.Get_SheetName()) + ":" +
              rtl::Utf16ToUtf8(xls.GetCellValue(1, 1).ToString().Value()) + " objects " +
              std::to_string(xls.Get_ObjectCount()) + " notes " + std::to_string(notes) + "; ";
  }
  xls.Set_ActiveSheet(active);
  return census;
}

// Two sheets with a note each and a cell; the first has a picture too.
Bytes BookWithNotes() {
  TXlsFile made(true);
  made.NewFile(2);
  for (std::int32_t sheet = 1; sheet <= 2; ++sheet) {
    made.Set_ActiveSheet(sheet);
    made.SetCellValue(1, 1, 5.0, -1);
    made.SetComment(2, 2, TRichString(u"note " + rtl::IntToStr(sheet)), u"Ann", nullptr);
  }
  made.Set_ActiveSheet(1);
  made.Set_PrintLandscape(true);
  TImageProperties place;
  place.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 5, 0, 2, 0, 7, 0, 4, 0);
  made.AddImage(ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.png"),
                TXlsImgType::Png, place);
  return SaveToBytes(made, TFileFormats::Xlsx);
}

// The plain book saved with a macro project, and a package-level user customization part.
Bytes MacroBook() {
  TXlsFile made(true);
  auto in = MemoryStream(MadeBook(TBase::Plain));
  made.Open(*in);
  const std::string project = "macro project bytes";
  made.SetMacrodata(std::vector<std::uint8_t>(project.begin(), project.end()));
  return PackageWithPartsChanged(
      SaveToBytes(made, TFileFormats::Xlsm),
      [](const std::u16string& name, std::string& text) {
        if (name == u"_rels/.rels")
          text.insert(
              text.find("</Relationships>"),
              Relationship("rId90",
                           "http://schemas.microsoft.com/office/2006/relationships/ui/userCustomization",
                           "userCustomization/customUI.xml"));
      },
      {{u"userCustomization/customUI.xml",
        "<customUI xmlns=\"http://schemas.microsoft.com/office/2006/01/customui\"/>"}});
}

// A package missing one part that the workbook can do without opens with one report naming the part,
// and its workbook and both saves, read back, hold everything the part did not: the same sheets,
// cells, objects and notes.
TEST(XlsFileMissingParts, APartTheWorkbookDoesWithoutIsReportedOnceAndTheRestIsKept) {
  struct TCase {
    const char* name;
    std::function<Bytes()> book;
    Case broken;                  // what is taken out, as the cases above
    std::string heard;            // in the one report
    std::string census;           // of the workbook and of the saves read back
    std::string xlsCensus = {};   // of the binary save, where it differs (charts are not converted)
    std::string xlsxCensus = {};  // of the package save, where it differs
    std::string alsoHeard = {};   // in a second report, of a part nothing leads to any more
  };
  const auto made = [](TBase base) { return [base] { return MadeBook(base); }; };
  const auto deleted = [](const char16_t* part) {
    return Case{"", u"", "", "", "", "", u"", "", TBase::Plain, part};
  };
  const std::string chartCensus = "Sheet1:5 objects 1 notes 0; Chart1: objects 0 notes 0; ";
  const TCase cases[] = {
      // The chart names its shapes in a part the package lacks: it opens without them.
      {"chart user shapes",
       made(TBase::Chart),
       {"", u"xl/charts/chart1.xml", "</c:chartSpace>", "<c:userShapes r:id=\"rId9\"/></c:chartSpace>",
        "chartUserShapes", "../drawings/drawing9.xml", u"", ""},
       "drawing9.xml\". The part \"/xl/charts/chart1.xml\" names it as \"rId9\"",
       chartCensus,
       "Sheet1:5 objects 0 notes 0; Chart1: objects 0 notes 0; "},
      // One of two embedded objects without its part: the other is an object of the sheet.
      {"one of two OLE objects", made(TBase::OleObjects), deleted(u"xl/embeddings/oleObject2.bin"),
       "oleObject2.bin\". The part \"/xl/worksheets/sheet1.xml\" names it", "Sheet1:5 objects 1 notes 0; "},
      // A control's binary part: it keeps its properties and its place, the other control all of it.
      {"an ActiveX control's data", made(TBase::ActiveXControls), deleted(u"xl/activeX/activeX2.bin"),
       "activeX2.bin\". The part \"/xl/activeX/activeX2.xml\" names it", "Sheet1:5 objects 2 notes 0; "},
      // One sheet's notes: the other sheet keeps its note, the first its picture.
      {"a sheet's notes", BookWithNotes, deleted(u"xl/comments1.xml"),
       "comments1.xml\". The part \"/xl/worksheets/sheet1.xml\" names it",
       "Sheet1:5 objects 1 notes 0; Sheet2:5 objects 1 notes 1; "},
      // The chart sheet's chart: the sheet is left out of the saves, and they say so in a sentence.
      {"a chart sheet's chart", made(TBase::Chart), deleted(u"xl/charts/chart2.xml"),
       "chart2.xml\". The part \"/xl/drawings/drawing2.xml\" names it", chartCensus,
       "Sheet1:5 objects 0 notes 0; Chart1: objects 0 notes 0; ", "Sheet1:5 objects 1 notes 0; "},
      // Its relationships: its drawing's id names nothing; the sheet is kept as read.
      {"a chart sheet's relationships", made(TBase::Chart), deleted(u"xl/chartsheets/_rels/sheet1.xml.rels"),
       "The part \"/xl/chartsheets/sheet1.xml\" has no relationship", chartCensus,
       "Sheet1:5 objects 0 notes 0; Chart1: objects 0 notes 0; ", "Sheet1:5 objects 1 notes 0; ",
       "No relationship leads to the part \"/xl/drawings/drawing2.xml\", a drawing,"},
      {"the document's properties", BookWithNotes, deleted(u"docProps/app.xml"),
       "app.xml\". The package names it", "Sheet1:5 objects 2 notes 1; Sheet2:5 objects 1 notes 1; "},
      {"the document's core properties", BookWithNotes, deleted(u"docProps/core.xml"),
       "core.xml\". The package names it", "Sheet1:5 objects 2 notes 1; Sheet2:5 objects 1 notes 1; "},
      {"a pivot table",
       made(TBase::Plain),
       {"", kSheetPart, "</worksheet>", "</worksheet>", "pivotTable", "../pivotTables/pivotTable9.xml"},
       "pivotTable9.xml\". The part \"/xl/worksheets/sheet1.xml\" names it",
       "Sheet1:5 objects 0 notes 0; "},
      {"the styles", BookWithNotes, deleted(u"xl/styles.xml"),
       "styles.xml\". The part \"/xl/workbook.xml\" names it",
       "Sheet1:5 objects 2 notes 1; Sheet2:5 objects 1 notes 1; "},
      {"the theme", BookWithNotes, deleted(u"xl/theme/theme1.xml"),
       "theme1.xml\". The part \"/xl/workbook.xml\" names it",
       "Sheet1:5 objects 2 notes 1; Sheet2:5 objects 1 notes 1; "},
      // The book goes without its macros, or its ribbon customization.
      {"the macro project", MacroBook, deleted(u"xl/vbaProject.bin"),
       "vbaProject.bin\". The part \"/xl/workbook.xml\" names it", "Sheet1:5 objects 0 notes 0; "},
      {"the user customization", MacroBook, deleted(u"userCustomization/customUI.xml"),
       "customUI.xml\". The package names it", "Sheet1:5 objects 0 notes 0; "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> heard;
    TXlsFile xls(true);
    {
      const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
        if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) heard.push_back(rtl::Utf16ToUtf8(e.Message()));
      });
      auto in = MemoryStream(Broken(c.book(), c.broken));
      const std::string refused = MessageOf([&] { xls.Open(*in); });
      EXPECT_EQ(refused, "");
      if (!refused.empty()) continue;
    }
    EXPECT_EQ(heard.size(), c.alsoHeard.empty() ? 1u : 2u) << ::testing::PrintToString(heard);
    if (heard.empty()) continue;
    EXPECT_NE(heard[0].find(c.heard), std::string::npos) << heard[0];
    if (!c.alsoHeard.empty() && heard.size() > 1) {
      EXPECT_NE(heard[1].find(c.alsoHeard), std::string::npos) << heard[1];
    }
    EXPECT_EQ(Census(xls), c.census);
    for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
      SCOPED_TRACE(format == TFileFormats::Xlsx ? "package" : "binary file");
      std::vector<std::string> said;
      Bytes saved;
      {
        const morvane::testing::TErrorHandlerScope listening(
            [&](const TTabulonErrorInfo& e) { said.push_back(rtl::Utf16ToUtf8(e.Message())); });
        saved = SaveToBytes(xls, format);
      }
      // What a save says it leaves out reads as a sentence: no sheet name hangs after a kind.
      for (const std::string& s : said) EXPECT_EQ(s.find(" yet of the sheet"), std::string::npos) << s;
      TXlsFile again(true);
      auto in = MemoryStream(saved);
      ASSERT_NO_THROW(again.Open(*in));
      const std::string& differs = format == TFileFormats::Xls ? c.xlsCensus : c.xlsxCensus;
      EXPECT_EQ(Census(again), differs.empty() ? c.census : differs);
    }
  }
}

// ---- what a damaged package loses, named

constexpr char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kRelationshipsNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kThreadsNs[] = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";
constexpr char kOfficeTypes[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

// The book with notes, and in it a table with its query table and connection, a header picture
// sharing its image with the picture (which links to a site), a pivot table on the second sheet with
// its cache and records, a link to another workbook, custom document properties and a thread on the
// first sheet's note with its persons.
Bytes RichBook() {
  TXlsFile made(true);
  auto in = MemoryStream(BookWithNotes());
  made.Open(*in);
  made.Set_ActiveSheet(1);
  AddTable(made, u"Query", 4);
  THeaderAndFooter hf = made.GetPageHeaderAndFooter();
  hf.DefaultHeader = u"&L&G";
  made.SetPageHeaderAndFooter(hf);
  THeaderOrFooterImageProperties logo;
  logo.Anchor = THeaderOrFooterAnchor::Create(64, 32);
  made.SetHeaderOrFooterImage(0, 0,
                              ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.png"),
                              TXlsImgType::Png, logo);
  const Bytes saved = SaveToBytes(made, TFileFormats::Xlsx);
  const std::string types = kRelationshipTypes;
  const auto part = [](const std::string& root, const std::string& body, const char* ns = kMainNs) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + ns + "\" xmlns:r=\"" +
           kRelationshipsNs + "\">" + body + "</" + root.substr(0, root.find(' ')) + ">";
  };
  const std::vector<std::pair<std::u16string, std::string>> added = {
      {u"xl/queryTables/queryTable1.xml",
       part("queryTable name=\"Query\" connectionId=\"1\" autoFormatId=\"16\" applyNumberFormats=\"0\" "
            "applyBorderFormats=\"0\" applyFontFormats=\"0\" applyPatternFormats=\"0\" "
            "applyAlignmentFormats=\"0\" applyWidthHeightFormats=\"0\"",
            "")},
      {u"xl/tables/_rels/table1.xml.rels",
       RelationshipsPart(Relationship("rId1", types + "queryTable", "../queryTables/queryTable1.xml"))},
      {u"xl/connections.xml",
       part("connections",
            "<connection id=\"1\" name=\"Query\" type=\"1\" refreshedVersion=\"6\"><dbPr "
            "connection=\"DSN=x\" command=\"SELECT 1\"/></connection>")},
      {u"xl/pivotCache/pivotCacheDefinition1.xml",
       part("pivotCacheDefinition r:id=\"rId1\" recordCount=\"0\"",
            "<cacheSource type=\"worksheet\"><worksheetSource ref=\"D3:E5\" sheet=\"Sheet1\"/></cacheSource>"
            "<cacheFields count=\"2\"><cacheField name=\"Query4\" numFmtId=\"0\"><sharedItems/></cacheField>"
            "<cacheField name=\"Query5\" numFmtId=\"0\"><sharedItems/></cacheField></cacheFields>")},
      {u"xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
       RelationshipsPart(Relationship("rId1", types + "pivotCacheRecords", "pivotCacheRecords1.xml"))},
      {u"xl/pivotCache/pivotCacheRecords1.xml", part("pivotCacheRecords count=\"0\"", "")},
      {u"xl/pivotTables/pivotTable1.xml",
       part(
           "pivotTableDefinition name=\"Pivot\" cacheId=\"1\" dataCaption=\"Values\"",
           "<location ref=\"D5:E7\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"0\"/><pivotFields "
           "count=\"2\"><pivotField showAll=\"0\"/><pivotField showAll=\"0\"/></pivotFields>")},
      {u"xl/pivotTables/_rels/pivotTable1.xml.rels",
       RelationshipsPart(
           Relationship("rId1", types + "pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml"))},
      {u"xl/externalLinks/externalLink1.xml",
       part("externalLink",
            "<externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Data\"/></sheetNames>"
            "</externalBook>")},
      {u"xl/externalLinks/_rels/externalLink1.xml.rels",
       RelationshipsPart("<Relationship Id=\"rId1\" Type=\"" + types +
                         "externalLinkPath\" Target=\"other.xlsx\" TargetMode=\"External\"/>")},
      {u"docProps/custom.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties "
       "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
       "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><property "
       "fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" "
       "name=\"Client\"><vt:lpwstr>Ann</vt:lpwstr></property></Properties>"},
      {u"xl/threadedComments/threadedComment1.xml",
       part("ThreadedComments",
            "<threadedComment ref=\"B2\" dT=\"2026-01-01T00:00:00.00\" "
            "personId=\"{00000000-0000-0000-0000-000000000001}\" "
            "id=\"{00000000-0000-0000-0000-000000000002}\"><text>note 1</text></threadedComment>",
            kThreadsNs)},
      {u"xl/persons/person.xml",
       part("personList",
            "<person displayName=\"Ann\" id=\"{00000000-0000-0000-0000-000000000001}\" userId=\"Ann\" "
            "providerId=\"None\"/>",
            kThreadsNs)}};
  const std::string office = "http://schemas.microsoft.com/office/2017/10/relationships/";
  return PackageWithPartsChanged(
      saved,
      [&](const std::u16string& name, std::string& text) {
        const auto before = [&](const std::string& at, const std::string& put) {
          const std::size_t where = text.find(at);
          ASSERT_NE(where, std::string::npos) << at << " in " << text;
          text.insert(where, put);
        };
        if (name == u"[Content_Types].xml")
          before(
              "</Types>",
              Override("/xl/queryTables/queryTable1.xml", std::string(kOfficeTypes) + "queryTable+xml") +
                  Override("/xl/connections.xml", std::string(kOfficeTypes) + "connections+xml") +
                  Override("/xl/pivotCache/pivotCacheDefinition1.xml",
                           std::string(kOfficeTypes) + "pivotCacheDefinition+xml") +
                  Override("/xl/pivotCache/pivotCacheRecords1.xml",
                           std::string(kOfficeTypes) + "pivotCacheRecords+xml") +
                  Override("/xl/pivotTables/pivotTable1.xml", std::string(kOfficeTypes) + "pivotTable+xml") +
                  Override("/xl/externalLinks/externalLink1.xml",
                           std::string(kOfficeTypes) + "externalLink+xml") +
                  Override("/docProps/custom.xml",
                           "application/vnd.openxmlformats-officedocument.custom-properties+xml") +
                  Override("/xl/threadedComments/threadedComment1.xml",
                           "application/vnd.ms-excel.threadedcomments+xml") +
                  Override("/xl/persons/person.xml", "application/vnd.ms-excel.person+xml"));
        if (name == u"_rels/.rels")
          before("</Relationships>",
                 Relationship("rId90", types + "custom-properties", "docProps/custom.xml"));
        if (name == u"xl/_rels/workbook.xml.rels")
          before(
              "</Relationships>",
              Relationship("rId90", types + "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml") +
                  Relationship("rId91", types + "externalLink", "externalLinks/externalLink1.xml") +
                  Relationship("rId92", types + "connections", "connections.xml") +
                  Relationship("rId93", office + "person", "persons/person.xml"));
        if (name == u"xl/workbook.xml") {
          before("</workbook>",
                 "<externalReferences><externalReference r:id=\"rId91\"/></externalReferences><pivotCaches>"
                 "<pivotCache cacheId=\"1\" r:id=\"rId90\"/></pivotCaches>");
        }
        if (name == u"xl/tables/table1.xml") before(" ref=", " tableType=\"queryTable\"");
        // The picture links to a site.
        if (name == u"xl/drawings/drawing1.xml") {
          const std::size_t at = text.find("/>", text.find("<xdr:cNvPr "));
          ASSERT_NE(at, std::string::npos) << text;
          text.replace(
              at, 2,
              "><a:hlinkClick xmlns:r=\"" + std::string(kRelationshipsNs) + "\" r:id=\"rId9\"/></xdr:cNvPr>");
        }
        if (name == u"xl/drawings/_rels/drawing1.xml.rels")
          before("</Relationships>",
                 "<Relationship Id=\"rId9\" Type=\"" + types +
                     "hyperlink\" Target=\"https://example.com/\" TargetMode=\"External\"/>");
        if (name == RelationshipsOf(kSheetPart))
          before("</Relationships>", Relationship("rId90", office + "threadedComment",
                                                  "../threadedComments/threadedComment1.xml"));
        if (name == u"xl/worksheets/_rels/sheet2.xml.rels")
          before("</Relationships>",
                 Relationship("rId90", types + "pivotTable", "../pivotTables/pivotTable1.xml"));
      },
      added);
}

// The chart book, each chart with its style and colour parts.
Bytes ChartsWithStyles() {
  const Bytes made = MadeBook(TBase::Chart);
  std::vector<std::pair<std::u16string, std::string>> added;
  std::string types;
  const std::string office = "http://schemas.microsoft.com/office/2011/relationships/";
  for (const char* n : {"1", "2"}) {
    const std::u16string number = rtl::Utf8ToUtf16(n);
    const std::string chart = PartText(made, u"xl/charts/chart" + number + u".xml");
    EXPECT_FALSE(chart.empty()) << n;
    added.push_back(
        {u"xl/charts/style" + number + u".xml",
         "<cs:chartStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
         "id=\"201\"/>"});
    added.push_back(
        {u"xl/charts/colors" + number + u".xml",
         "<cs:colorStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
         "meth=\"cycle\" id=\"10\"/>"});
    const std::u16string rels = u"xl/charts/_rels/chart" + number + u".xml.rels";
    const std::string own =
        Relationship("rId91", office + "chartStyle", std::string("style") + n + ".xml") +
        Relationship("rId92", office + "chartColorStyle", std::string("colors") + n + ".xml");
    if (PartText(made, rels).empty()) added.push_back({rels, RelationshipsPart(own)});
    types +=
        Override(std::string("/xl/charts/style") + n + ".xml", "application/vnd.ms-office.chartstyle+xml") +
        Override(std::string("/xl/charts/colors") + n + ".xml",
                 "application/vnd.ms-office.chartcolorstyle+xml");
  }
  return PackageWithPartsChanged(
      made,
      [&](const std::u16string& name, std::string& text) {
        if (name == u"[Content_Types].xml") text.insert(text.find("</Types>"), types);
        for (const char* n : {"1", "2"})
          if (name == u"xl/charts/_rels/chart" + rtl::Utf8ToUtf16(n) + u".xml.rels")
            text.insert(
                text.find("</Relationships>"),
                Relationship("rId91", office + "chartStyle", std::string("style") + n + ".xml") +
                    Relationship("rId92", office + "chartColorStyle", std::string("colors") + n + ".xml"));
      },
      added);
}

// The plain book with two pictures of one image, which its drawing relates once.
Bytes TwoPicturesOfOneImage() {
  TXlsFile made(true);
  auto in = MemoryStream(MadeBook(TBase::Picture));
  made.Open(*in);
  TImageProperties place;
  place.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 7, 0, 2, 0, 9, 0, 4, 0);
  made.AddImage(ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.png"),
                TXlsImgType::Png, place);
  const Bytes saved = SaveToBytes(made, TFileFormats::Xlsx);
  const std::string drawing = PartText(saved, kDrawingPart);
  EXPECT_EQ(drawing.find("r:embed=\"rId2\""), std::string::npos) << drawing;
  return saved;
}

// The package without the relationship of the relationships part whose target ends so.
Bytes WithoutRelationship(const Bytes& package, const std::u16string& rels, const std::string& target) {
  bool found = false;
  const Bytes changed = PackageWithPartsChanged(package, [&](const std::u16string& name, std::string& text) {
    if (name != rels) return;
    for (std::size_t at = text.find("<Relationship "); at != std::string::npos;
         at = text.find("<Relationship ", at + 1)) {
      const std::size_t end = text.find('>', at) + 1;
      if (!AttributeOf(text.substr(at, end - at), "Target").ends_with(target)) continue;
      text.erase(at, end - at);
      found = true;
      return;
    }
  });
  EXPECT_TRUE(found) << target << " in " << rtl::Utf16ToUtf8(rels);
  return changed;
}

// A relationship taken out of its part, or a part deleted, loses what the package held: the open says
// so once, naming the part left out or missing, and no save leaves out a kind without a name.
TEST(XlsFileMissingParts, EveryLossOfADamagedPackageIsNamedOnce) {
  struct TLoss {
    const char* name;
    const Bytes* book;
    std::u16string part;  // deleted; or the relationships part of the relationship taken out
    std::string target;   // the end of the relationship's target; empty to delete the part
    std::string heard;    // in the one report that names the loss
  };
  const Bytes rich = RichBook();
  const Bytes charts = ChartsWithStyles();
  const Bytes pictures = TwoPicturesOfOneImage();
  const std::u16string sheetRels = RelationshipsOf(kSheetPart);
  const std::u16string bookRels = u"xl/_rels/workbook.xml.rels";
  const std::u16string sheet2Rels = u"xl/worksheets/_rels/sheet2.xml.rels";
  const TLoss cases[] = {
      // Whole, the books say nothing.
      {"the whole book", &rich, u"", "", ""},
      {"the whole chart book", &charts, u"", "", ""},
      // Relationships taken out: the part is still there, nothing reaches it.
      {"the sheet's notes", &rich, sheetRels, "comments1.xml", "\"/xl/comments1.xml\""},
      {"the workbook's styles", &rich, bookRels, "styles.xml", "\"/xl/styles.xml\""},
      {"the workbook's theme", &rich, bookRels, "theme1.xml", "\"/xl/theme/theme1.xml\""},
      {"the document's properties", &rich, u"_rels/.rels", "app.xml", "\"/docProps/app.xml\""},
      {"the custom properties", &rich, u"_rels/.rels", "custom.xml", "\"/docProps/custom.xml\""},
      {"the sheet's pivot table", &rich, sheet2Rels, "pivotTable1.xml",
       "\"/xl/pivotTables/pivotTable1.xml\""},
      {"the workbook's pivot cache", &rich, bookRels, "pivotCacheDefinition1.xml",
       "\"/xl/workbook.xml\" has no relationship \"rId90\""},
      {"the sheet's relationships", &rich, sheet2Rels, "", "\"/xl/pivotTables/pivotTable1.xml\""},
      {"the header picture's image", &rich, u"xl/drawings/_rels/vmlDrawing2.vml.rels", "image1.png",
       "\"/xl/drawings/vmlDrawing2.vml\" has no relationship"},
      {"the picture's hyperlink", &rich, u"xl/drawings/_rels/drawing1.xml.rels", "example.com/",
       "\"/xl/drawings/drawing1.xml\" has no relationship \"rId9\""},
      {"the external link's path", &rich, u"xl/externalLinks/_rels/externalLink1.xml.rels", "other.xlsx",
       "\"/xl/externalLinks/externalLink1.xml\" has no relationship \"rId1\""},
      // Parts missing.
      {"the table's relationships", &rich, u"xl/tables/_rels/table1.xml.rels", "",
       "\"/xl/queryTables/queryTable1.xml\""},
      {"the external link", &rich, u"xl/externalLinks/externalLink1.xml", "",
       "\"/xl/externalLinks/externalLink1.xml\""},
      {"the external link's relationships", &rich, u"xl/externalLinks/_rels/externalLink1.xml.rels", "",
       "\"/xl/externalLinks/externalLink1.xml\" has no relationship \"rId1\""},
      {"the pivot cache", &rich, u"xl/pivotCache/pivotCacheDefinition1.xml", "",
       "\"/xl/pivotCache/pivotCacheDefinition1.xml\""},
      {"the pivot cache's records", &rich, u"xl/pivotCache/pivotCacheRecords1.xml", "",
       "\"/xl/pivotCache/pivotCacheRecords1.xml\""},
      {"the header pictures' relationships", &rich, u"xl/drawings/_rels/vmlDrawing2.vml.rels", "",
       "\"/xl/drawings/vmlDrawing2.vml\" has no relationship"},
      {"the persons of the threads", &rich, u"xl/persons/person.xml", "", "\"/xl/persons/person.xml\""},
      {"the chart's relationships", &charts, u"xl/charts/_rels/chart1.xml.rels", "",
       "\"/xl/charts/style1.xml\""},
      {"the chart sheet's chart style", &charts, u"xl/charts/style2.xml", "", "\"/xl/charts/style2.xml\""},
      // The chart sheet, no chart sheet without its drawing, is kept as read; no save writes it.
      {"the chart sheet's drawing", &charts, u"xl/chartsheets/_rels/sheet1.xml.rels", "drawing2.xml",
       "\"/xl/chartsheets/sheet1.xml\" has no relationship \"rId1\": the sheet goes without what it names."},
      // Both pictures go: one report says so.
      {"the image of two pictures", &pictures, u"xl/drawings/_rels/drawing1.xml.rels", "image1.png",
       "\"/xl/drawings/drawing1.xml\" has no relationship \"rId1\": its image is left out, and so are the "
       "pictures "
       "that show it."},
  };
  for (const TLoss& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& book = *c.book;
    const Bytes damaged =
        c.part.empty() || !c.target.empty()
            ? (c.part.empty() ? book : WithoutRelationship(book, c.part, c.target))
            : PackageWithPartsChanged(book, [](const std::u16string&, std::string&) {}, {}, {c.part});
    if (!c.part.empty() && c.target.empty()) {
      EXPECT_FALSE(PartText(book, c.part).empty()) << rtl::Utf16ToUtf8(c.part);
    }
    std::vector<std::string> heard, said;
    TXlsFile xls(true);
    {
      const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
        if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) heard.push_back(rtl::Utf16ToUtf8(e.Message()));
      });
      auto in = MemoryStream(damaged);
      ASSERT_EQ(MessageOf([&] { xls.Open(*in); }), "");
    }
    if (c.heard.empty())
      EXPECT_EQ(heard, std::vector<std::string>());
    else
      EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                              [&](const std::string& h) { return h.find(c.heard) != std::string::npos; }),
                1)
          << ::testing::PrintToString(heard);
    // Nothing is told twice.
    EXPECT_EQ(std::set<std::string>(heard.begin(), heard.end()).size(), heard.size())
        << ::testing::PrintToString(heard);
    for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
      Bytes saved;
      {
        const morvane::testing::TErrorHandlerScope listening(
            [&](const TTabulonErrorInfo& e) { said.push_back(rtl::Utf16ToUtf8(e.Message())); });
        saved = SaveToBytes(xls, format);
      }
      TXlsFile again(true);
      auto in = MemoryStream(saved);
      EXPECT_NO_THROW(again.Open(*in));
    }
    // Every kind a message names is a word.
    for (const std::string& s : said) EXPECT_EQ(s.find("kind :"), std::string::npos) << s;
  }
}

// ---- what is not damage, and what refuses the open

// The reports the open of a package gives, but for what saves leave out; the message of its refusal
// in refused, empty when it opens.
std::vector<std::string> OpenReports(TXlsFile& xls, const Bytes& package, std::string* refused = nullptr) {
  std::vector<std::string> heard;
  const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
    if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) heard.push_back(rtl::Utf16ToUtf8(e.Message()));
  });
  auto in = MemoryStream(package);
  const std::string message = MessageOf([&] { xls.Open(*in); });
  if (refused != nullptr) *refused = message;
  EXPECT_TRUE(refused != nullptr || message.empty()) << message;
  return heard;
}

// A package as its writer meant it is told as whole, though it holds parts in a folder of deleted
// content, parts that hold nothing, or relationships whose target is a place in the book; a part
// that holds something and that nothing reaches is still told.
TEST(XlsFileMissingParts, AWholePackageIsNotToldAsDamaged) {
  const std::string types = kRelationshipTypes;
  const std::string sharedStrings =
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
  const auto added = [](std::u16string part, std::string text, std::string type = {}) {
    return [part, text, type](const Bytes& book) {
      return PackageWithPartsChanged(book,
                                     [&](const std::u16string& name, std::string& xml) {
                                       if (name == u"[Content_Types].xml" && !type.empty())
                                         xml.insert(xml.find("</Types>"),
                                                    Override("/" + rtl::Utf16ToUtf8(part), type));
                                     },
                                     {{part, text}});
    };
  };
  // The part's element before which the link goes, and its relationships part.
  const auto inBookLink = [&](std::u16string part, std::string before, std::string link) {
    return [=](const Bytes& book) {
      return PackageWithPartsChanged(book, [&](const std::u16string& name, std::string& xml) {
        if (name == part) {
          const std::size_t at = xml.find(before);
          ASSERT_NE(at, std::string::npos) << xml;
          xml.insert(at, link);
        }
        if (name == RelationshipsOf(part))
          xml.insert(xml.find("</Relationships>"),
                     "<Relationship Id=\"rId9\" Type=\"" + types + "hyperlink\" Target=\"#Sheet1!B2\"/>");
      });
    };
  };
  struct TCase {
    const char* name;
    std::function<Bytes(const Bytes&)> change;
    std::string heard = {};  // in the one report; empty for none
  };
  const TCase cases[] = {
      {"a part of deleted content", added(u"[trash]/0000.dat", "deleted content")},
      {"empty shared strings nothing reaches",
       added(u"xl/sharedStrings2.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sst xmlns=\"" + std::string(kMainNs) +
                 "\" count=\"0\" uniqueCount=\"0\"></sst>",
             sharedStrings)},
      {"an empty picture nothing reaches", added(u"xl/media/image9.png", "")},
      {"a picture's link to a cell",
       inBookLink(kDrawingPart, "</xdr:cNvPr>",
                  "<a:hlinkClick xmlns:r=\"" + std::string(kRelationshipsNs) + "\" r:id=\"rId9\"/>")},
      {"a cell's link to a cell",
       inBookLink(kSheetPart, "<pageMargins",
                  "<hyperlinks><hyperlink ref=\"B1\" r:id=\"rId9\"/></hyperlinks>")},
      {"shared strings nothing reaches",
       added(u"xl/sharedStrings2.xml",
             "<sst xmlns=\"" + std::string(kMainNs) +
                 "\" count=\"1\" uniqueCount=\"1\"><si><t>x</t></si></sst>",
             sharedStrings),
       "No relationship leads to the part \"/xl/sharedStrings2.xml\", the shared strings,"},
  };
  Bytes book = MadeBook(TBase::Picture);
  // The picture's name element is not empty, so that a link can go in it.
  book = PackageWithPartsChanged(book, [](const std::u16string& name, std::string& xml) {
    if (name != kDrawingPart) return;
    const std::size_t at = xml.find("/>", xml.find("<xdr:cNvPr "));
    ASSERT_NE(at, std::string::npos) << xml;
    xml.replace(at, 2, "></xdr:cNvPr>");
  });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls(true);
    const std::vector<std::string> heard = OpenReports(xls, c.change(book));
    if (c.heard.empty()) {
      EXPECT_EQ(heard, std::vector<std::string>());
    } else {
      ASSERT_EQ(heard.size(), 1u) << ::testing::PrintToString(heard);
      EXPECT_NE(heard[0].find(c.heard), std::string::npos) << heard[0];
    }
    // A link to a place in the book goes on to the save, which opens as whole.
    const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
    TXlsFile again(true);
    EXPECT_EQ(OpenReports(again, saved), std::vector<std::string>());
    EXPECT_EQ(again.GetCellValue(1, 1).AsNumber(), 5.0);
    if (std::string(c.name).find("link to a cell") != std::string::npos) {
      const std::vector<std::u16string> parts = PartNames(saved);
      EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [&](const std::u16string& part) {
        return part.ends_with(u".rels") && PartText(saved, part).find("Sheet1!B2") != std::string::npos;
      })) << c.name;
    }
  }
}

// A refusal names what the package lacks, as the refusals for a missing part or an id its part does
// not list do.
TEST(XlsFileMissingParts, ARefusalNamesWhatIsMissing) {
  TXlsFile made(true);
  made.NewFile(1);
  made.SetCellValue(1, 1, TCellValue(u"text"), -1);
  const Bytes book = SaveToBytes(made, TFileFormats::Xlsx);
  const std::u16string bookRels = u"xl/_rels/workbook.xml.rels";
  struct TCase {
    const char* name;
    Bytes damaged;
    std::string refused;
  };
  const TCase cases[] = {
      {"the package's relationships",
       PackageWithPartsChanged(book, [](const std::u16string&, std::string&) {}, {}, {u"_rels/.rels"}),
       "The stream doesn't contain the part \"/_rels/.rels\"."},
      {"the package's relationship to the workbook",
       WithoutRelationship(book, u"_rels/.rels", "workbook.xml"),
       "The package has no relationship to the workbook part \"/xl/workbook.xml\"."},
      {"the workbook's relationship to its shared strings",
       WithoutRelationship(book, bookRels, "sharedStrings.xml"),
       "The part \"/xl/workbook.xml\" has no relationship to its shared strings, which the part "
       "\"/xl/worksheets/sheet1.xml\" uses."},
      {"a shared string the part lacks",
       PackageWithPartsChanged(book,
                               [](const std::u16string& name, std::string& xml) {
                                 if (name != kSheetPart) return;
                                 const std::size_t at = xml.find("<v>0</v>");
                                 ASSERT_NE(at, std::string::npos) << xml;
                                 xml.replace(at, 8, "<v>7</v>");
                               }),
       "The part \"/xl/sharedStrings.xml\" has no string 7, which the part \"/xl/worksheets/sheet1.xml\" "
       "uses."},
      // As before: the shared strings part itself.
      {"the shared strings",
       PackageWithPartsChanged(book, [](const std::u16string&, std::string&) {}, {},
                               {u"xl/sharedStrings.xml"}),
       "The stream doesn't contain the part \"/xl/sharedStrings.xml\"."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls(true);
    std::string refused;
    OpenReports(xls, c.damaged, &refused);
    EXPECT_EQ(refused, c.refused);
  }
}

// A sheet's format indexes past the cell formats the book read (its styles part missing, or one
// that holds fewer) read as the default format, and a conditional format's past the differential
// formats as none, so that each save writes only indexes its own table holds.
TEST(XlsFileMissingParts, AFormatIndexPastTheCellFormatsReadsAsTheDefault) {
  TXlsFile made(true);
  made.NewFile(1);
  TTbnFormat bold = made.GetFormat(0);
  bold.Font.Style = 1;
  std::int32_t xf = made.AddFormat(bold);
  for (TTbnFormat f = bold; xf < 5; ++f.Font.Size20) xf = made.AddFormat(f);
  made.SetCellValue(1, 1, 5.0, xf);
  made.SetColFormat(2, xf, false);
  made.SetRowFormat(3, xf, false);
  auto rule = TConditionalExpressionRule::Create(1, false, u"=A1>1");
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  made.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(1, 1, 2, 2)}, {rule}, false));
  AddTable(made, u"Kept", 5);
  // The table's first column takes the conditional format's differential format for its data.
  const Bytes book = PackageWithPartsChanged(SaveToBytes(made, TFileFormats::Xlsx),
                                             [](const std::u16string& name, std::string& xml) {
                                               if (name != u"xl/tables/table1.xml") return;
                                               const std::size_t at = xml.find("<tableColumn ");
                                               ASSERT_NE(at, std::string::npos) << xml;
                                               xml.insert(at + 13, "dataDxfId=\"0\" ");
                                             });
  ASSERT_NE(FirstSheetXml(book).find("dxfId=\"0\""), std::string::npos);
  ASSERT_NE(FirstSheetXml(book).find("style=\"" + std::to_string(xf) + "\""), std::string::npos);
  struct TCase {
    const char* name;
    Bytes damaged;
  };
  const TCase cases[] = {
      {"no styles part",
       PackageWithPartsChanged(book, [](const std::u16string&, std::string&) {}, {}, {u"xl/styles.xml"})},
      {"a styles part of two cell formats",
       PackageWithPartsChanged(book,
                               [](const std::u16string& name, std::string& xml) {
                                 if (name != u"xl/styles.xml") return;
                                 const std::size_t from = xml.find("<cellXfs");
                                 const std::size_t second = xml.find("<xf ", xml.find("<xf ", from) + 1);
                                 const std::size_t third = xml.find("<xf ", second + 1);
                                 const std::size_t end = xml.find("</cellXfs>");
                                 ASSERT_LT(third, end) << xml;
                                 xml.erase(third, end - third);
                               })},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls(true);
    OpenReports(xls, c.damaged);
    EXPECT_EQ(xls.GetCellFormat(1, 1, 1), 0);
    EXPECT_EQ(xls.GetColFormat(1, 2), 0);
    EXPECT_EQ(xls.GetRowFormat(1, 3), 0);
    // Each index the package save writes is one of its cell formats.
    const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
    const std::string styles = PartText(saved, u"xl/styles.xml");
    // The count a list of the styles part gives; 0 without the list.
    const auto listed = [&](const std::string& list) {
      const std::size_t at = styles.find("<" + list);
      return at == std::string::npos || styles.compare(at + list.size() + 1, 2, "/>") == 0
                 ? 0
                 : std::stoi(styles.substr(styles.find("count=\"", at) + 7));
    };
    const std::string sheet = FirstSheetXml(saved) + PartText(saved, u"xl/tables/table1.xml");
    ASSERT_NE(sheet.find("<tableColumn "), std::string::npos);
    for (const auto& [attribute, list] : {std::pair{" s=\"", "cellXfs"},
                                          {" style=\"", "cellXfs"},
                                          {"dxfId=\"", "dxfs"},
                                          {"DxfId=\"", "dxfs"}})
      for (std::size_t at = sheet.find(attribute); at != std::string::npos;
           at = sheet.find(attribute, at + 1))
        EXPECT_LT(std::stoi(sheet.substr(at + std::strlen(attribute))), listed(list)) << sheet.substr(at, 20);
    // So does the binary save: its columns' and rows' formats are among its XF records.
    const Bytes records = StreamOf(SaveToBytes(xls, TFileFormats::Xls), u"Workbook");
    std::int32_t xfRecords = 0;
    std::vector<std::int32_t> used;
    for (std::size_t at = 0; at + 4 <= records.size();) {
      const auto word = [&](std::size_t offset) { return records[offset] | records[offset + 1] << 8; };
      const std::uint16_t id = static_cast<std::uint16_t>(word(at));
      const std::size_t body = at + 4;
      if (id == 0x00E0) ++xfRecords;
      if (id == 0x007D) used.push_back(word(body + 6));
      if (id == 0x0208 && (records[body + 12] & 0x80) != 0) used.push_back(word(body + 14) & 0x0FFF);
      at = body + static_cast<std::size_t>(word(at + 2));
    }
    ASSERT_FALSE(used.empty());
    for (const std::int32_t index : used) EXPECT_LT(index, xfRecords);
  }
}

// A save that leaves out a pivot table whose cache the package lacked says so, as a package and as
// a binary file alike, whichever is saved first.
TEST(XlsFileMissingParts, ASaveThatDropsAPivotTableSaysSo) {
  const Bytes rich = RichBook();
  const Bytes damaged[] = {
      PackageWithPartsChanged(rich, [](const std::u16string&, std::string&) {}, {},
                              {u"xl/pivotCache/pivotCacheDefinition1.xml"}),
      WithoutRelationship(rich, u"xl/_rels/workbook.xml.rels", "pivotCacheDefinition1.xml")};
  for (const Bytes& package : damaged)
    for (const bool packageFirst : {true, false}) {
      SCOPED_TRACE(packageFirst ? "package first" : "binary file first");
      TXlsFile xls(true);
      OpenReports(xls, package);
      for (const TFileFormats format : packageFirst ? std::vector{TFileFormats::Xlsx, TFileFormats::Xls}
                                                    : std::vector{TFileFormats::Xls, TFileFormats::Xlsx}) {
        const std::vector<std::u16string> kinds = LeftOutKinds([&] { SaveToBytes(xls, format); });
        EXPECT_TRUE(std::any_of(
            kinds.begin(), kinds.end(),
            [](const std::u16string& k) { return k.find(u"pivot tables") != std::u16string::npos; }))
            << (format == TFileFormats::Xls ? "binary file: " : "package: ")
            << ::testing::PrintToString(kinds);
      }
    }
}

// ---- other programs

void ProduceSaves(const std::filesystem::path& dir) {
  for (const Case& c : kCases) {
    std::vector<std::string> heard;
    std::vector<std::u16string> leftOut;
    WriteFile(dir / c.file, OpenedAndSaved(c, heard, leftOut));
  }
}

constexpr char kReaders[] = R"py(import glob
try:
    import openpyxl
except ImportError:
    openpyxl = None
out = open('read.txt', 'w')
for name in sorted(glob.glob('*.xlsx')):
    if openpyxl is not None:
        try:
            out.write('%s openpyxl %s\n' % (name, shared_load('openpyxl', name).worksheets[0]['A1'].value))
        except Exception as e:
            out.write('%s openpyxl %r\n' % (name, e))
    if convert(name, name + '.csv', 'Text - txt - csv (StarCalc)', '44,34,76'):
        out.write('%s office %s\n' % (name, open(name + '.csv').read().splitlines()[0].split(',')[0]))
)py";

const TReaderBatchProducer kProducer("missing-parts", kReaders, ProduceSaves);

TEST(XlsFileMissingParts, OtherProgramsOpenTheSaves) {
  const TReaderBatchResult& batch = ReaderBatch("missing-parts");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(ReadLines(batch.Dir / "reader.err"));
  const std::vector<std::string> lines = ReadLines(batch.Dir / "read.txt");
  if (lines.empty()) GTEST_SKIP() << "neither openpyxl nor LibreOffice is at hand";
  std::set<std::string> readers;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::size_t space = line.find(' ');
    const std::size_t second = line.find(' ', space + 1);
    readers.insert(line.substr(space + 1, second - space - 1));
    EXPECT_EQ(line.substr(second + 1), "5");
  }
  // Each reader there read every save.
  EXPECT_EQ(lines.size(), readers.size() * std::size(kCases));
}

}  // namespace
}  // namespace apitest
