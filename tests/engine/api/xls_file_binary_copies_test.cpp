// What a binary workbook's features become in its Open XML copy: freeforms keep the path of their
// vertices, which other readers draw; a linked picture keeps its link; tables and autofilters the
// package cannot hold are reported.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "engine/core/image_properties.h"
#include "engine/core/warning_listener.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/records/base_record.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/left_out_reports.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"

namespace apitest {
namespace {

using namespace tabulon;

Bytes FreeformCopy() {
  TXlsFile xls(true);
  xls.Open(U16(fs::path(MORVANE_FIXTURES) / "xls" / "freeform.xls"));
  return SaveToBytes(xls, TFileFormats::Xlsx);
}

// The geometries of the drawing's shapes, one a line: "preset", or the path's size and actions with
// their points.
std::string Geometries(const std::string& drawing) {
  static const std::regex kPiece(R"re(<a:(prstGeom|path|moveTo|lnTo|cubicBezTo|close|pt)\b([^>]*)>)re");
  static const std::regex kNumber(R"re(\b(\w+)="(-?\d+)")re");
  std::string result;
  for (auto it = std::sregex_iterator(drawing.begin(), drawing.end(), kPiece); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[1];
    if (name == "prstGeom") {
      result += "preset\n";
      continue;
    }
    if (name == "path" && !result.empty() && result.back() != '\n') result += '\n';
    if (name != "pt") result += (name == "path" ? "" : " ") + name;
    const std::string attributes = (*it)[2];
    std::string numbers;
    for (auto n = std::sregex_iterator(attributes.begin(), attributes.end(), kNumber);
         n != std::sregex_iterator(); ++n)
      numbers += (numbers.empty() ? "" : ",") + (*n)[2].str();
    if (!numbers.empty()) result += " " + numbers;
  }
  return result;
}

TEST(XlsFileBinaryCopies, AFreeformIsWrittenWithThePathOfItsVertices) {
  const std::string drawing = PartText(FreeformCopy(), u"xl/drawings/drawing1.xml");
  // A closed triangle of line segments and an open Bezier curve, in the box of their vertices.
  EXPECT_EQ(Geometries(drawing),
            "path 3001,2001 moveTo 0,2000 lnTo 1500,0 lnTo 3000,2000 lnTo 0,2000\n"
            "path 3001,2001 moveTo 0,2000 cubicBezTo 500,0 2500,0 3000,2000")
      << drawing;
  // The copy reads back with the same paths.
  TXlsFile back(true);
  auto in = MemoryStream(FreeformCopy());
  back.Open(*in);
  EXPECT_EQ(Geometries(PartText(SaveToBytes(back, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml")),
            Geometries(drawing));
}

// A picture whose name is marked (pibFlags) as an address, a linked file or only a note of its source,
// in a binary file of ours read back, copied to a package.
Bytes LinkedPictureCopy(const std::u16string& name, std::int64_t flags) {
  TXlsFile made(true);
  made.NewFile(1);
  TImageProperties place;
  place.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 0, 2, 0, 6, 0, 4, 0);
  made.AddImage(ReadFile(fs::path(MORVANE_FIXTURES) / "pictures" / "picture.png"), TXlsImgType::Png, place);
  made.SetObjectProperty(1, u"", 0x0105, name);
  made.SetObjectProperty(1, u"", 0x0106, flags);
  TXlsFile xls(true);
  auto in = MemoryStream(SaveToBytes(made, TFileFormats::Xls));
  xls.Open(*in);
  return SaveToBytes(xls, TFileFormats::Xlsx);
}

TEST(XlsFileBinaryCopies, ALinkedPictureKeepsItsLinkBesideItsBytes) {
  const struct {
    const char* Name;
    std::u16string File;
    std::int64_t Flags;
    std::string Target;
  } cases[] = {
      {"an address", u"http://example.com/red.png", 0x02 | 0x08, "http://example.com/red.png"},
      {"a linked file", u"C:\\pictures\\red.png", 0x01 | 0x08, "file:///C:\\pictures\\red.png"},
      {"a linked file of this system", u"/pictures/red.png", 0x08, "file:///pictures/red.png"},
      {"a name that only says where it came from", u"red.png", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes copy = LinkedPictureCopy(c.File, c.Flags);
    const std::string drawing = PartText(copy, u"xl/drawings/drawing1.xml");
    const std::string rels = PartText(copy, u"xl/drawings/_rels/drawing1.xml.rels");
    EXPECT_NE(drawing.find("r:embed=\"rId1\""), std::string::npos) << drawing;
    EXPECT_NE(rels.find("Target=\"../media/image1.png\""), std::string::npos) << rels;
    if (c.Target.empty()) {
      EXPECT_EQ(drawing.find("r:link"), std::string::npos) << drawing;
      EXPECT_EQ(rels.find("External"), std::string::npos) << rels;
      continue;
    }
    EXPECT_NE(drawing.find("r:link=\"rId2\""), std::string::npos) << drawing;
    EXPECT_NE(
        rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "image\" Target=\"" +
                  c.Target + "\" TargetMode=\"External\""),
        std::string::npos)
        << rels;
  }
}

// LibreOffice draws each shape of the copy from its path: the number of points of each, by name.
constexpr char kDrawingReader[] = R"PY(
lines = []
try:
    shared_load('openpyxl', 'freeform.xlsx')
    shared_load('openpyxl', 'link.xlsx')
    lines.append('openpyxl ok')
except Exception as e:
    lines.append('openpyxl ' + type(e).__name__)
desktop = office_desktop()
if desktop is not None:
    hidden = prop('Hidden', True)
    doc = desktop.loadComponentFromURL(url('freeform.xlsx'), '_blank', 0, (hidden,))
    try:
        page = doc.Sheets.getByIndex(0).DrawPage
        for i in range(page.Count):
            shape = page.getByIndex(i)
            points = -1
            for item in shape.CustomShapeGeometry:
                if item.Name == 'Path':
                    for part in item.Value:
                        if part.Name == 'Coordinates':
                            points = len(part.Value)
            lines.append('%s %d' % (shape.Name, points))
    finally:
        doc.close(True)
    doc = desktop.loadComponentFromURL(url('link.xlsx'), '_blank', 0, (hidden,))
    try:
        page = doc.Sheets.getByIndex(0).DrawPage
        lines.append('link pictures %d' % page.Count)
    finally:
        doc.close(True)
open('shapes.txt', 'w').write('\n'.join(lines) + '\n')
)PY";

const TReaderBatchProducer kDrawingProducer("binary copies", kDrawingReader, [](const fs::path& dir) {
  // The picture is linked to a file beside the copy, so that no reader goes out to the network.
  fs::copy_file(fs::path(MORVANE_FIXTURES) / "pictures" / "picture.png", dir / "linked.png");
  for (const auto& [name, copy] :
       {std::pair<const char*, Bytes>{"freeform.xlsx", FreeformCopy()},
        {"link.xlsx", LinkedPictureCopy(U16(fs::absolute(dir / "linked.png")), 0x01 | 0x08)}})
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
});

TEST(XlsFileBinaryCopies, OtherReadersDrawTheFreeformsAndTheLinkedPictureOfTheCopies) {
  const TReaderBatchResult& batch = ReaderBatch("binary copies");
  if (!batch.Ran) GTEST_SKIP() << "python3 not present";
  ASSERT_EQ(batch.ProduceError, "");
  {
    std::ifstream error(batch.Dir / "reader.err");
    EXPECT_FALSE(error.is_open()) << std::string((std::istreambuf_iterator<char>(error)), {});
  }
  std::ifstream in(batch.Dir / "shapes.txt");
  const std::string shapes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(shapes.substr(0, shapes.find('\n')), "openpyxl ok");
  if (shapes == "openpyxl ok\n") GTEST_SKIP() << "LibreOffice not present";
  // Four points of the closed triangle and four of the curve; a rectangle would have none.
  EXPECT_EQ(shapes, "openpyxl ok\nNotPrimitive 1025 4\nNotPrimitive 1026 4\nlink pictures 1\n");
}

// The header of a table's FEAT11 record over A1:B3, without the table's own description.
std::vector<std::uint8_t> TableFeatureHeader() {
  std::vector<std::uint8_t> body = {0x72, 0x08, 0, 0};
  const std::vector<std::uint8_t> ref = {0, 0, 2, 0, 0, 0, 1, 0};
  body.insert(body.end(), 8, 0);
  body.insert(body.end(), {5, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  body.insert(body.end(), ref.begin(), ref.end());
  return body;
}

TEST(XlsFileBinaryCopies, TablesAndAutofiltersThePackageCannotHoldAreReported) {
  const struct {
    const char* Name;
    bool Table;
    bool Filter;
    bool FilterName;
    std::vector<std::u16string> Reported;
  } cases[] = {
      {"a table kept as its records", true, false, false, {u"tables"}},
      {"an autofilter without its filter-database name", false, true, false, {u"the autofilter"}},
      {"an autofilter with its name", false, true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile made(true);
    made.NewFile(1);
    made.SetCellValue(1, 1, TCellValue(u"Head"), -1);
    made.SetCellValue(2, 1, TCellValue(1.0), -1);
    if (c.Table)
      made.Workbook().Sheets().Get_Item(0)->Feat11.Add(
          std::make_unique<TxBaseRecord>(0x0872, TableFeatureHeader()));
    if (c.Filter) made.SetAutoFilter(1, 1, 2);
    if (c.Filter && !c.FilterName) made.DeleteNamedRange(made.Get_NamedRangeCount());
    // The binary file read back holds what another program's would.
    TXlsFile xls(true);
    auto in = MemoryStream(SaveToBytes(made, TFileFormats::Xls));
    xls.Open(*in);
    Bytes copy;
    EXPECT_EQ(LeftOutKinds([&] { copy = SaveToBytes(xls, TFileFormats::Xlsx); }), c.Reported);
    EXPECT_EQ(FirstSheetXml(copy).find("<autoFilter") != std::string::npos, c.FilterName);
    // The binary copy keeps both.
    EXPECT_EQ(LeftOutKinds([&] { copy = SaveToBytes(xls, TFileFormats::Xls); }),
              std::vector<std::u16string>());
    TXlsFile again(true);
    auto back = MemoryStream(copy);
    again.Open(*back);
    EXPECT_EQ(again.Workbook().Sheets().Get_Item(0)->Feat11.Get_Count(), c.Table ? 1 : 0);
  }
}

}  // namespace
}  // namespace apitest
