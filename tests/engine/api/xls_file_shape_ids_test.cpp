// Shape ids of a saved package: a legacy drawing kept as read names its shapes by ids the engine
// did not give, and the shapes added since must not take them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/image_properties.h"
#include "engine/graphics/image_utils.h"
#include "engine/package/zip.h"
#include "engine/shapes/shape_properties.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"

namespace apitest {
namespace {

using namespace tabulon;

const Bytes& Picture() {
  static const Bytes bytes = ReadFile(fs::path(MORVANE_FIXTURES) / "pictures" / "picture.png");
  return bytes;
}

void AddPicture(TXlsFile& xls, std::int32_t row) {
  TImageProperties props;
  props.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row, 0, 6, 0, row + 1, 0, 7, 0);
  xls.AddImage(Picture(), TXlsImgType::Png, props);
}

// An object the engine cannot build (a picture-type shape without the parts of an embedded
// object), so that its legacy drawing stays as read.
constexpr char kUnbuiltShape[] =
    "<v:shape id=\"_x0000_s1030\" type=\"#_x0000_t75\" style=\"position:absolute;margin-left:96pt;"
    "margin-top:30pt;width:48pt;height:15pt;z-index:3\"><x:ClientData ObjectType=\"Pict\"><x:SizeWithCells/>"
    "<x:Anchor>3, 0, 3, 0, 4, 0, 4, 0</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape>";

// Sheet 1: a picture in the drawing part and a note whose box has the id 1025 in a legacy drawing
// that also holds a shape 1030 the engine keeps as read. Sheet 2: empty.
Bytes KeptLegacyPackage() {
  TXlsFile xls(true);
  xls.NewFile(2);
  AddPicture(xls, 1);
  xls.SetComment(2, 2, TRichString(u"kept"), u"Ann", nullptr);
  return PackageWithPartsChanged(
      SaveToBytes(xls, TFileFormats::Xlsx), [](const std::u16string& name, std::string& text) {
        if (name != u"xl/drawings/vmlDrawing1.vml") return;
        text = std::regex_replace(text, std::regex("_x0000_s[0-9]+"), "_x0000_s1025");
        text.insert(text.rfind("</xml>"), kUnbuiltShape);
      });
}

// Every shape id the package's drawings and legacy drawings give a shape, with how often.
std::map<std::string, int> ShapeIds(const Bytes& package, std::string* listed = nullptr) {
  std::map<std::string, int> ids;
  auto in = MemoryStream(package);
  TZippyReader zip;
  zip.Open(*in, false);
  static const std::regex drawingId("<xdr:cNvPr id=\"([0-9]+)\"");
  // A VML shape's id is its spid when it has one, else its id.
  static const std::regex vmlShape("<v:shape [^>]*>");
  static const std::regex spid("o:spid=\"_x0000_s([0-9]+)\"");
  static const std::regex vmlId(" id=\"_x0000_s([0-9]+)\"");
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const std::u16string name = zip.Files().Item(i).Name;
    const std::string text = PartText(package, name);
    const bool vml = name.ends_with(u".vml");
    if (!vml && !(name.starts_with(u"xl/drawings/drawing") && name.ends_with(u".xml"))) continue;
    const std::regex& shape = vml ? vmlShape : drawingId;
    for (std::sregex_iterator at(text.begin(), text.end(), shape), end; at != end; ++at) {
      std::string id;
      std::smatch m;
      const std::string element = at->str();
      if (!vml)
        id = (*at)[1].str();
      else if (std::regex_search(element, m, spid) || std::regex_search(element, m, vmlId))
        id = m[1].str();
      if (id.empty()) continue;
      ++ids[id];
      if (listed != nullptr) *listed += rtl::Utf16ToUtf8(name) + ":" + id + " ";
    }
  }
  return ids;
}

std::vector<std::string> Repeated(const std::map<std::string, int>& ids) {
  std::vector<std::string> repeated;
  for (const auto& [id, count] : ids)
    if (count > 1) repeated.push_back(id);
  return repeated;
}

std::shared_ptr<IShapeProperties> Box(std::int32_t row) {
  std::shared_ptr<IShapeProperties> box = TShapeProperties_Create();
  box->SetShapeType(static_cast<TShapeType>(1));
  box->SetObjectType(TObjectType::Rectangle);
  box->SetShapeOptions(TShapeOptionList_Create());
  box->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row, 0, 9, 0, row + 1, 0, 10, 0));
  return box;
}

// The package read, given pictures, a shape and notes on both sheets, and saved.
Bytes EditedCopy(const Bytes& original) {
  TXlsFile xls(true);
  auto in = MemoryStream(original);
  xls.Open(*in);
  for (std::int32_t row = 3; row < 11; ++row) AddPicture(xls, row);
  xls.AddAutoShape(Box(12));
  xls.Set_ActiveSheet(2);
  AddPicture(xls, 1);
  xls.SetComment(4, 4, TRichString(u"new"), u"Bob", nullptr);
  xls.Set_ActiveSheet(1);
  return SaveToBytes(xls, TFileFormats::Xlsx);
}

TEST(XlsFileShapeIds, NewShapesSkipTheIdsOfALegacyDrawingKeptAsRead) {
  const Bytes original = KeptLegacyPackage();
  const std::string originalVml = PartText(original, u"xl/drawings/vmlDrawing1.vml");
  ASSERT_NE(originalVml.find("_x0000_s1030"), std::string::npos) << originalVml;
  const Bytes copy = EditedCopy(original);
  // The legacy drawing is the one read, shapes and all.
  const std::string vml = PartText(copy, u"xl/drawings/vmlDrawing1.vml");
  EXPECT_NE(vml.find("id=\"_x0000_s1025\""), std::string::npos) << vml;
  EXPECT_NE(vml.find("id=\"_x0000_s1030\""), std::string::npos) << vml;
  std::string listed;
  const std::map<std::string, int> ids = ShapeIds(copy, &listed);
  EXPECT_EQ(Repeated(ids), std::vector<std::string>()) << listed;
  // Two kept, one picture read, eight added, a box; a picture and a note box on sheet 2.
  std::int32_t shapes = 0;
  for (const auto& [id, count] : ids) shapes += count;
  EXPECT_EQ(shapes, 14) << listed;

  // Read and saved again, nothing moves onto the kept ids either.
  TXlsFile again(true);
  auto in = MemoryStream(copy);
  again.Open(*in);
  AddPicture(again, 14);
  listed.clear();
  EXPECT_EQ(Repeated(ShapeIds(SaveToBytes(again, TFileFormats::Xlsx), &listed)), std::vector<std::string>())
      << listed;
}

// ---- other programs

void ProduceShapeIdBook(const fs::path& dir) {
  const Bytes copy = EditedCopy(KeptLegacyPackage());
  std::ofstream(dir / "shape_ids.xlsx", std::ios::binary)
      .write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
  // The binary file holds the drawing group with its reserved ids.
  TXlsFile xls(true);
  auto in = MemoryStream(copy);
  xls.Open(*in);
  xls.Save(U16(dir / "shape_ids.xls"), TFileFormats::Xls);
}

constexpr char kShapeIdReaders[] = R"py(import zipfile
out = open('shape_ids.txt', 'w')
try:
    import openpyxl
    wb = openpyxl.load_workbook('shape_ids.xlsx')
    out.write('openpyxl %d %d\n' % (len(wb.worksheets[0]._images), len(wb.worksheets[1]._images)))
except ImportError:
    pass
for source in ('shape_ids.xlsx', 'shape_ids.xls'):
    target = 'lo_' + source.replace('.', '_') + '.xlsx'
    if convert(source, target, 'Calc MS Excel 2007 XML'):
        z = zipfile.ZipFile(target)
        drawings = [n for n in z.namelist() if n.startswith('xl/drawings/drawing')]
        pictures = sum(z.read(n).decode('utf-8').count('<xdr:pic>') for n in drawings)
        out.write('libreoffice_%s %d\n' % (source.split('.')[1], pictures))
out.close()
)py";

const TReaderBatchProducer kShapeIdProducer("shape ids", kShapeIdReaders, ProduceShapeIdBook);

TEST(XlsFileShapeIds, OtherProgramsOpenThePackageWithTheKeptLegacyDrawing) {
  const TReaderBatchResult& batch = ReaderBatch("shape ids");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err")) << ReadFile(batch.Dir / "reader.err").data();
  std::map<std::string, std::string> seen;
  std::ifstream in(batch.Dir / "shape_ids.txt");
  for (std::string line; std::getline(in, line);) {
    const std::size_t space = line.find(' ');
    seen[line.substr(0, space)] = line.substr(space + 1);
  }
  // openpyxl reads the drawing parts' pictures: nine on sheet 1, one on sheet 2.
  if (seen.count("openpyxl")) {
    EXPECT_EQ(seen["openpyxl"], "9 1");
  }
  // LibreOffice opens both files and writes their ten pictures again.
  for (const char* key : {"libreoffice_xlsx", "libreoffice_xls"})
    if (seen.count(key)) {
      EXPECT_EQ(seen[key], "10") << key;
    }
}

}  // namespace
}  // namespace apitest
