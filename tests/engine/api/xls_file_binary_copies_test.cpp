// What a binary workbook's features become in its Open XML copy: freeforms keep the path of their
// vertices, which other readers draw; a linked picture keeps its link; tables and autofilters the
// package cannot hold are reported; what-if tables keep their inputs and hidden text boxes stay.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "engine/core/image_properties.h"
#include "engine/core/warning_listener.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/records/base_record.h"
#include "engine/shapes/shape_properties.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/left_out_reports.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/hand_made_workbook.h"

namespace apitest {
namespace {

using namespace tabulon;

// Nothing is written to disk: the fixture is opened and its package comes back as bytes. Each call
// opens and saves anew, so a test can take one copy to inspect and another to read back.
Bytes FreeformCopy() {
  TXlsFile xls(true);
  xls.Open(U16(fs::path(MORVANE_FIXTURES) / "xls" / "freeform.xls"));
  return SaveToBytes(xls, TFileFormats::Xlsx);
}

// The geometries of the drawing's shapes, one a line: "preset", or the path's size and actions with
// their points.
std::string Geometries(const std::string& drawing) {
  // Group 1 is the element's name and group 2 its attributes. The \b after the names keeps "path"
  // from matching the enclosing pathLst, which would otherwise start a line of its own. Closing
  // tags do not match, since the name must follow "<a:" directly.
  static const std::regex kPiece(R"re(<a:(prstGeom|path|moveTo|lnTo|cubicBezTo|close|pt)\b([^>]*)>)re");
  // Takes whole-number attribute values only, so an attribute with a word for its value adds
  // nothing to the line.
  static const std::regex kNumber(R"re(\b(\w+)="(-?\d+)")re");
  std::string result;
  for (auto it = std::sregex_iterator(drawing.begin(), drawing.end(), kPiece); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[1];
    if (name == "prstGeom") {
      result += "preset\n";
      continue;
    }
    // A path starts a new line unless it is the first piece or follows "preset", which has already
    // ended its own line. The last path therefore has no newline after it, and the expected text
    // must not have one either.
    if (name == "path" && !result.empty() && result.back() != '\n') result += '\n';
    // A point adds no name, only its numbers after the action that holds it: an lnTo with the
    // point x="1500" y="0" becomes " lnTo 1500,0", and a cubicBezTo is followed by its three
    // points in turn.
    if (name != "pt") result += (name == "path" ? "" : " ") + name;
    const std::string attributes = (*it)[2];
    std::string numbers;
    // Joins the values in the order the attributes are written, so w="3001" h="2001" on a path
    // gives "3001,2001". The names of the attributes are dropped; a swapped w and h would show
    // only as swapped numbers.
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
  // Compares the second generation with the first, so a path that is written well but read back
  // wrongly fails here even though the check above passed.
  EXPECT_EQ(Geometries(PartText(SaveToBytes(back, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml")),
            Geometries(drawing));
}

// A picture whose name is marked (pibFlags) as an address, a linked file or only a note of its source;
// with its bytes, or (pib 0) only a link.
Bytes LinkedPicture(const std::u16string& name, std::int64_t flags, bool storedBytes, TFileFormats format) {
  // Builds the picture from the fixture, then overwrites its properties by number: 0x0105 takes
  // the name, 0x0106 the flags and 0x0104 is the pib. The picture has to be added first, because
  // the properties are set on object 1 of the sheet. The format is a parameter so that the same
  // workbook can be saved both as a package and as a binary file.
  TXlsFile made(true);
  made.NewFile(1);
  TImageProperties place;
  place.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 0, 2, 0, 6, 0, 4, 0);
  made.AddImage(ReadFile(fs::path(MORVANE_FIXTURES) / "pictures" / "picture.png"), TXlsImgType::Png, place);
  made.SetObjectProperty(1, u"", 0x0105, name);
  made.SetObjectProperty(1, u"", 0x0106, flags);
  // With the pib set to 0 the shape no longer refers to stored bytes, and the name in 0x0105 is
  // all that tells where the picture is.
  if (!storedBytes) made.SetObjectProperty(1, u"", 0x0104, std::int64_t{0});
  return SaveToBytes(made, format);
}

// The picture with its bytes in a binary file of ours read back, copied to a package.
Bytes LinkedPictureCopy(const std::u16string& name, std::int64_t flags) {
  // The detour through the binary format matters: the name and the flags must survive being
  // written to and read from that file before they can become a link in the package.
  TXlsFile xls(true);
  auto in = MemoryStream(LinkedPicture(name, flags, true, TFileFormats::Xls));
  xls.Open(*in);
  return SaveToBytes(xls, TFileFormats::Xlsx);
}

const struct TLinkCase {
  const char* Name;
  std::u16string File;
  std::int64_t Flags;
  std::string Target;  // empty: not a link
} kLinkCases[] = {
    {"an address", u"http://example.com/red.png", 0x02 | 0x08, "http://example.com/red.png"},
    {"a linked file", u"C:\\pictures\\red.png", 0x01 | 0x08, "file:///C:\\pictures\\red.png"},
    {"a linked file of this system", u"/pictures/red.png", 0x08, "file:///pictures/red.png"},
    {"a name that only says where it came from", u"red.png", 0, ""},
};

TEST(XlsFileBinaryCopies, ALinkedPictureWithNoStoredBytesIsWrittenAsItsLinkAlone) {
  for (const TLinkCase& c : kLinkCases) {
    // The checks below all look for a link, which a case with an empty Target does not have.
    if (c.Target.empty()) continue;
    SCOPED_TRACE(c.Name);
    // Straight from the workbook, and from its binary file read back.
    TXlsFile binary(true);
    auto in = MemoryStream(LinkedPicture(c.File, c.Flags, false, TFileFormats::Xls));
    binary.Open(*in);
    // Both routes must give the same XML: the first copy comes from the workbook while it is still
    // in memory, the second from its binary file after reading.
    for (const Bytes& copy : {LinkedPicture(c.File, c.Flags, false, TFileFormats::Xlsx),
                              SaveToBytes(binary, TFileFormats::Xlsx)}) {
      const std::string drawing = PartText(copy, u"xl/drawings/drawing1.xml");
      // The whole element is matched up to its end, so an r:embed beside the link would fail the
      // test. The link is rId1 here because no image part takes a relationship before it.
      EXPECT_NE(drawing.find(
                    "<a:blip xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                    "r:link=\"rId1\" />"),
                std::string::npos)
          << drawing;
      EXPECT_NE(PartText(copy, u"xl/drawings/_rels/drawing1.xml.rels")
                    .find("Target=\"" + c.Target + "\" TargetMode=\"External\""),
                std::string::npos);
      TXlsFile back(true);
      auto again = MemoryStream(copy);
      // The picture has no image part in the package, and reading it again must not fail for that
      // reason.
      EXPECT_NO_THROW(back.Open(*again));
    }
  }
}

TEST(XlsFileBinaryCopies, ALinkedPictureKeepsItsLinkBesideItsBytes) {
  for (const TLinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.Name);
    // These pictures keep their bytes, so all the cases apply, including the name that is no link.
    const Bytes copy = LinkedPictureCopy(c.File, c.Flags);
    const std::string drawing = PartText(copy, u"xl/drawings/drawing1.xml");
    const std::string rels = PartText(copy, u"xl/drawings/_rels/drawing1.xml.rels");
    // The stored image takes rId1 and the link, when there is one, takes rId2; compare the picture
    // without bytes, whose link is rId1.
    EXPECT_NE(drawing.find("r:embed=\"rId1\""), std::string::npos) << drawing;
    EXPECT_NE(rels.find("Target=\"../media/image1.png\""), std::string::npos) << rels;
    // A name that only notes the source must leave no trace in the package: neither an r:link on
    // the picture nor an external relationship.
    if (c.Target.empty()) {
      EXPECT_EQ(drawing.find("r:link"), std::string::npos) << drawing;
      EXPECT_EQ(rels.find("External"), std::string::npos) << rels;
      continue;
    }
    EXPECT_NE(drawing.find("r:link=\"rId2\""), std::string::npos) << drawing;
    // Matches the id, type, target and mode in one string, which ties rId2 of the drawing to this
    // very target and not just to some external relationship.
    EXPECT_NE(
        rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "image\" Target=\"" +
                  c.Target + "\" TargetMode=\"External\""),
        std::string::npos)
        << rels;
  }
}

// A package's linked picture, with its bytes or only its link, is read as linked: both copies made
// from the read workbook link it again.
TEST(XlsFileBinaryCopies, APackagesLinkedPictureKeepsItsLinkInBothCopies) {
  for (const TLinkCase& c : kLinkCases) {
    if (c.Target.empty()) continue;
    // The picture is read from a package in both forms, since a reader could take the link from
    // one with an embedded image and lose it when the link stands alone.
    for (const bool storedBytes : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (storedBytes ? ", with its bytes" : ", link alone"));
      TXlsFile xls(true);
      auto in = MemoryStream(LinkedPicture(c.File, c.Flags, storedBytes, TFileFormats::Xlsx));
      xls.Open(*in);
      // Stops here if the picture was lost on reading, so that the checks of the copies below do
      // not fail for an unrelated reason.
      ASSERT_EQ(xls.Get_ObjectCount(), 1);
      TXlsFile binary(true);
      // The second route goes from package to binary file and back to a package, so the link has
      // to be turned into the binary name and flags and out of them again.
      auto binaryCopy = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
      binary.Open(*binaryCopy);
      ASSERT_EQ(binary.Get_ObjectCount(), 1);
      for (const Bytes& copy :
           {SaveToBytes(xls, TFileFormats::Xlsx), SaveToBytes(binary, TFileFormats::Xlsx)}) {
        const std::string drawing = PartText(copy, u"xl/drawings/drawing1.xml");
        // The id is left open because it depends on the case: the link comes second when an
        // embedded image is there and first when it stands alone.
        EXPECT_NE(drawing.find("r:link=\""), std::string::npos) << drawing;
        // Checks both directions at once: with stored bytes there must be an r:embed, and for a
        // link alone there must be none, so a copy may neither drop the image nor invent one.
        EXPECT_EQ(drawing.find("r:embed=\"") != std::string::npos, storedBytes) << drawing;
        EXPECT_NE(PartText(copy, u"xl/drawings/_rels/drawing1.xml.rels")
                      .find("Target=\"" + c.Target + "\" TargetMode=\"External\""),
                  std::string::npos);
      }
    }
  }
}

// LibreOffice draws each shape of the copy from its path: the number of points of each, by name.
constexpr char kDrawingReader[] = R"PY(
lines = []
try:
    shared_load('openpyxl', 'freeform.xlsx')
    shared_load('openpyxl', 'link.xlsx')
    shared_load('openpyxl', 'link_only.xlsx')
    shared_load('xlrd', 'link_only.xls')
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
    for name in ('link.xlsx', 'link_only.xlsx', 'link_only.xls'):
        doc = desktop.loadComponentFromURL(url(name), '_blank', 0, (hidden,))
        try:
            page = doc.Sheets.getByIndex(0).DrawPage
            lines.append('%s pictures %d' % (name, page.Count))
        finally:
            doc.close(True)
open('shapes.txt', 'w').write('\n'.join(lines) + '\n')
)PY";

// Three places have to agree: the name "binary copies" is the one the test below asks ReaderBatch
// for, the files written here are those the script opens by name, and the script leaves its
// answers in shapes.txt for the test. A new file needs a line in the script, and a new line of
// output changes the text the test expects.
const TReaderBatchProducer kDrawingProducer("binary copies", kDrawingReader, [](const fs::path& dir) {
  // The picture is linked to a file beside the copy, so that no reader goes out to the network.
  fs::copy_file(fs::path(MORVANE_FIXTURES) / "pictures" / "picture.png", dir / "linked.png");
  for (const auto& [name, copy] :
       {std::pair<const char*, Bytes>{"freeform.xlsx", FreeformCopy()},
        {"link.xlsx", LinkedPictureCopy(U16(fs::absolute(dir / "linked.png")), 0x01 | 0x08)},
        {"link_only.xlsx",
         LinkedPicture(U16(fs::absolute(dir / "linked.png")), 0x01 | 0x08, false, TFileFormats::Xlsx)},
        {"link_only.xls",
         LinkedPicture(U16(fs::absolute(dir / "linked.png")), 0x01 | 0x08, false, TFileFormats::Xls)}})
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
});

TEST(XlsFileBinaryCopies, OtherReadersDrawTheFreeformsAndTheLinkedPictureOfTheCopies) {
  const TReaderBatchResult& batch = ReaderBatch("binary copies");
  if (!batch.Ran) GTEST_SKIP() << "python3 not present";
  // Checked before any output is read: if making the files failed, this shows the error itself
  // instead of a puzzling mismatch in shapes.txt.
  ASSERT_EQ(batch.ProduceError, "");
  {
    // The mere presence of reader.err counts as a failure, and its content becomes the message.
    // The block closes the stream before the results are read.
    std::ifstream error(batch.Dir / "reader.err");
    EXPECT_FALSE(error.is_open()) << std::string((std::istreambuf_iterator<char>(error)), {});
  }
  std::ifstream in(batch.Dir / "shapes.txt");
  const std::string shapes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first line is the verdict of the Python libraries, either "openpyxl ok" or the type of the
  // exception. If shapes.txt is missing the string is empty, and this fails instead of going on to
  // a skip.
  ASSERT_EQ(shapes.substr(0, shapes.find('\n')), "openpyxl ok");
  // With nothing after the first line, the script got no desktop and opened no document. The
  // openpyxl and xlrd part has been checked by then, so only the drawing part is skipped.
  if (shapes == "openpyxl ok\n") GTEST_SKIP() << "LibreOffice not present";
  // Four points of the closed triangle and four of the curve; a rectangle would have none.
  EXPECT_EQ(shapes,
            "openpyxl ok\nNotPrimitive 1025 4\nNotPrimitive 1026 4\nlink.xlsx pictures 1\nlink_only.xlsx "
            "pictures 1\n"
            "link_only.xls pictures 1\n");
}

// The header of a table's FEAT11 record over A1:B3, without the table's own description.
std::vector<std::uint8_t> TableFeatureHeader() {
  std::vector<std::uint8_t> body = {0x72, 0x08, 0, 0};
  const std::vector<std::uint8_t> ref = {0, 0, 2, 0, 0, 0, 1, 0};
  // This is the count-and-value form of insert: eight zero bytes, not the bytes 8 and 0. The next
  // line inserts its list byte by byte, and the whole header comes to 4 + 8 + 15 + 8 = 35 bytes.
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
  // Each case goes from a made workbook through a binary file to two copies: the package, where
  // the loss must be reported, and another binary file, where nothing is lost and nothing may be
  // reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile made(true);
    made.NewFile(1);
    made.SetCellValue(1, 1, TCellValue(u"Head"), -1);
    made.SetCellValue(2, 1, TCellValue(1.0), -1);
    // The record is put straight into the sheet's list, with no table behind it that the workbook
    // understands. That makes it a table kept only as its records.
    if (c.Table)
      made.Workbook().Sheets().Get_Item(0)->Feat11.Add(
          std::make_unique<TxBaseRecord>(0x0872, TableFeatureHeader()));
    if (c.Filter) made.SetAutoFilter(1, 1, 2);
    // Deletes the last name in the workbook. The workbook is new, so that is the name
    // SetAutoFilter has just added; any name defined after the filter would be deleted in its
    // place.
    if (c.Filter && !c.FilterName) made.DeleteNamedRange(made.Get_NamedRangeCount());
    // The binary file read back holds what another program's would.
    TXlsFile xls(true);
    auto in = MemoryStream(SaveToBytes(made, TFileFormats::Xls));
    xls.Open(*in);
    Bytes copy;
    // LeftOutKinds runs the save and returns what was reported during it, while the package itself
    // leaves the lambda through copy for the check below.
    EXPECT_EQ(LeftOutKinds([&] { copy = SaveToBytes(xls, TFileFormats::Xlsx); }), c.Reported);
    // The package has an autoFilter element only in the case with the name. Where the filter
    // cannot be written, the report checked above is the only sign of it.
    EXPECT_EQ(FirstSheetXml(copy).find("<autoFilter") != std::string::npos, c.FilterName);
    // The binary copy keeps both.
    EXPECT_EQ(LeftOutKinds([&] { copy = SaveToBytes(xls, TFileFormats::Xls); }),
              std::vector<std::u16string>());
    TXlsFile again(true);
    auto back = MemoryStream(copy);
    again.Open(*back);
    // An empty report is not enough: the table's record must really be in the binary copy once
    // that is opened again.
    EXPECT_EQ(again.Workbook().Sheets().Get_Item(0)->Feat11.Get_Count(), c.Table ? 1 : 0);
  }
}

// The what-if tables of what_if_tables.xls, whose TABLE records hold 32-bit input rows: results,
// then the row input and the column input (1-based; empty when the table has none).
struct TWhatIf {
  TXlsCellRange Range;
  TCellAddress RowInput, ColInput;
};
// Ranges are given as top, left, bottom, right, so the first is E3:E5 with the column input B2,
// the second H10:J10 with the row input C7, and the third M13:N14 with both. Row 300 in the last
// one does not fit in a byte: a reader keeping only the low byte would come to row 44.
const TWhatIf kWhatIfs[] = {
    {TXlsCellRange::Create(3, 5, 5, 5), TCellAddress(), TCellAddress::Create(2, 2)},
    {TXlsCellRange::Create(10, 8, 10, 10), TCellAddress::Create(7, 3), TCellAddress()},
    {TXlsCellRange::Create(13, 13, 14, 14), TCellAddress::Create(4, 2), TCellAddress::Create(300, 3)},
};

// A missing input becomes "-", so that it can be compared and shows up in a failure message like
// any other reference.
std::string Ref(const TCellAddress& a) { return a.IsNull() ? "-" : rtl::Utf16ToUtf8(a.Get_CellRef()); }

void ExpectWhatIfs(TXlsFile& xls) {
  for (const TWhatIf& w : kWhatIfs) {
    SCOPED_TRACE(Ref(TCellAddress::Create(w.Range.Top, w.Range.Left)));
    TCellAddress rowInput, colInput;
    // The table is asked for at its first cell; the call returns the whole range and fills in the
    // two inputs. For the first table the comparison below is between "- B2" on both sides, which
    // also catches inputs that were swapped.
    EXPECT_EQ(xls.GetWhatIfTable(1, w.Range.Top, w.Range.Left, rowInput, colInput), w.Range);
    EXPECT_EQ(Ref(rowInput) + " " + Ref(colInput), Ref(w.RowInput) + " " + Ref(w.ColInput));
  }
}

TEST(XlsFileBinaryCopies, WhatIfTablesWithWideInputRowsKeepTheirInputsInBothCopies) {
  TXlsFile xls(true);
  xls.Open(U16(fs::path(MORVANE_FIXTURES) / "xls" / "what_if_tables.xls"));
  // The source is checked before the copies, so that a reading error is not mistaken for one in a
  // copy.
  ExpectWhatIfs(xls);
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    const Bytes copy = SaveToBytes(xls, format);
    TXlsFile back(true);
    auto in = MemoryStream(copy);
    back.Open(*in);
    ExpectWhatIfs(back);
    if (format != TFileFormats::Xlsx) continue;
    static const std::regex kTable(R"re(<f t="dataTable"[^>]*>)re");
    const std::string sheet = FirstSheetXml(copy);
    std::string tables;
    for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), kTable); it != std::sregex_iterator();
         ++it)
      tables += it->str() + "\n";
    // A table of one input has it in r1 whichever kind it is, and dtr="1" marks it as a row input:
    // B2 is a column input, C7 a row input. With dt2D="1" the row input is r1 and the column input
    // r2.
    EXPECT_EQ(tables,
              "<f t=\"dataTable\" ref=\"E3:E5\" r1=\"B2\" ca=\"1\" />\n"
              "<f t=\"dataTable\" ref=\"H10:J10\" dtr=\"1\" r1=\"C7\" ca=\"1\" />\n"
              "<f t=\"dataTable\" ref=\"M13:N14\" dt2D=\"1\" r1=\"B4\" r2=\"C300\" ca=\"1\" />\n");
  }
}

// A sheet with a one-input what-if table B2:B3 (values A2:A3 put into A1, formula B1 =A1*10); the
// records of the table come as the case gives them, between the sheet's first and last records.
Bytes WhatIfSheet(const std::vector<const char*>& tableRecords) {
  using xlstest::H;
  // Builds a formula record from a zero-based row and column, the cached value as hex and the
  // formula's tokens as hex. The length of the tokens goes in front of them as two bytes with the
  // high one fixed at 0, so they must stay under 256 bytes.
  const auto formula = [](std::uint16_t row, std::uint16_t col, const char* value, const char* tokens) {
    Bytes body = xlstest::CellBody(row, col, 15, H(value));
    const Bytes rest = H("0000 00000000"), rgce = H(tokens);
    body.insert(body.end(), rest.begin(), rest.end());
    body.push_back(static_cast<std::uint8_t>(rgce.size()));
    body.push_back(0);
    body.insert(body.end(), rgce.begin(), rgce.end());
    return std::pair<std::uint16_t, Bytes>{0x0006, body};
  };
  // The records are kept by name so that a case can reorder, repeat or leave them out by listing
  // names alone. "B2 text" is a variant of B2 whose cached result is the text in the STRING
  // record, so the two are listed one after the other.
  const std::map<std::string, std::pair<std::uint16_t, Bytes>> records = {
      {"A1", {0x0203, xlstest::CellBody(0, 0, 15, H("0000000000000040"))}},
      {"B1", formula(0, 1, "0000000000003440", "24 0000 00c0 1e0a00 05")},
      {"A2", {0x0203, xlstest::CellBody(1, 0, 15, H("0000000000001440"))}},
      {"B2", formula(1, 1, "0000000000004940", "02 0100 0100")},
      {"B2 text", formula(1, 1, "000000000000ffff", "02 0100 0100")},
      {"STRING", {0x0207, H("0100 00 41")}},
      {"TABLE", {0x0236, H("0100 0200 01 01 0000 0000 0000 0000 0000")}},
      {"TABLE of B2", {0x0236, H("0100 0100 01 01 0000 0000 0000 0000 0000")}},
      {"A3", {0x0203, xlstest::CellBody(2, 0, 15, H("0000000000001840"))}},
      {"B3", formula(2, 1, "0000000000004e40", "02 0100 0100")},
  };
  xlstest::TRecords sheet = {{0x0809, H("00061000fe1ccd07c940000006010000")},
                             {0x0200, H("00000000 03000000 0000 0200 0000")}};
  // at throws for a name that is not in the map, so a misspelt name in a case stops the test
  // instead of quietly giving a smaller sheet.
  for (const char* name : tableRecords) sheet.push_back(records.at(name));
  sheet.push_back({0x023E, H("b60600000000400000000000000000000000")});
  sheet.push_back({0x000A, {}});
  return xlstest::OneSheetWorkbook(sheet);
}

TEST(XlsFileBinaryCopies, WhatIfTablesReachThePackageWhereverTheirRecordStands) {
  // The start of what B2 must contain; the cases add the cached value after it. The element is
  // expected on the first cell only, and B3 has just its value.
  const std::string table = R"(<f t="dataTable" ref="B2:B3" r1="A1" />)";
  // B2 and B3 hold the expected content between the cell's tags, and an empty string stands for a
  // cell that is not in the sheet, as B3 in the table of one cell.
  const struct {
    const char* Name;
    std::vector<const char*> Records;
    std::string B2, B3;
    std::vector<std::u16string> Reported;
  } cases[] = {
      {"right after its first cell",
       {"A1", "B1", "A2", "B2", "TABLE", "A3", "B3"},
       table + "<v>50</v>",
       "<v>60</v>",
       {}},
      {"after the text of its first cell",
       {"A1", "B1", "A2", "B2 text", "STRING", "TABLE", "A3", "B3"},
       table + "<v>A</v>",
       "<v>60</v>",
       {}},
      {"before its first cell, behind an earlier formula",
       {"A1", "B1", "A2", "TABLE", "B2", "A3", "B3"},
       table + "<v>50</v>",
       "<v>60</v>",
       {}},
      {"before every formula",
       {"TABLE", "A1", "B1", "A2", "B2", "A3", "B3"},
       table + "<v>50</v>",
       "<v>60</v>",
       {}},
      {"after the table's last cell",
       {"A1", "B1", "A2", "B2", "A3", "B3", "TABLE"},
       table + "<v>50</v>",
       "<v>60</v>",
       {}},
      {"a table of one cell",
       {"A1", "B1", "A2", "B2", "TABLE of B2"},
       R"(<f t="dataTable" ref="B2" r1="A1" /><v>50</v>)",
       "",
       {}},
      // Cells that name a table no record describes keep their values.
      {"no TABLE record",
       {"A1", "B1", "A2", "B2", "A3", "B3"},
       "<v>50</v>",
       "<v>60</v>",
       {u"the what-if tables"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls(true);
    auto in = MemoryStream(WhatIfSheet(c.Records));
    xls.Open(*in);
    Bytes copy;
    EXPECT_EQ(LeftOutKinds([&] { copy = SaveToBytes(xls, TFileFormats::Xlsx); }), c.Reported);
    const std::string sheet = FirstSheetXml(copy);
    // Returns what lies between the end of the cell's start tag and the next "</c>", so style or
    // type attributes on the cell do not matter: a cell of value 60 gives "<v>60</v>".
    const auto cell = [&](const std::string& ref) {
      const std::size_t at = sheet.find("<c r=\"" + ref + "\"");
      if (at == std::string::npos) return std::string();
      const std::size_t start = sheet.find('>', at) + 1;
      return sheet.substr(start, sheet.find("</c>", at) - start);
    };
    EXPECT_EQ(cell("B2"), c.B2) << sheet;
    EXPECT_EQ(cell("B3"), c.B3) << sheet;
    // The binary copy holds the table on its first cell too.
    TXlsFile back(true);
    auto again = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
    back.Open(*again);
    TCellAddress rowInput, colInput;
    // Sheet 1, row 2, column 2 is B2. The range must be null only in the case with no TABLE
    // record, which is also the only one that reports something; wherever the record stood, the
    // table has to be found from its first cell.
    EXPECT_EQ(back.GetWhatIfTable(1, 2, 2, rowInput, colInput).IsNull(), c.Reported.size() == 1);
  }
}

// A hidden text box B2:E6 as another program writes it: its shape, OBJ, text-box record and then
// the TXO given.
Bytes HiddenTextBoxSheet(const xlstest::TRecords& text) {
  using xlstest::H;
  xlstest::TRecords sheet = {
      {0x0809, H("00061000fe1ccd07c940000006010000")},
      {0x0200, H("00000000 03000000 0000 0200 0000")},
      {0x00EC,
       H("0f0002f0bc000000100008f00800000002000000010400000f0003f0a40000000f0004f028000000010009f010000000"
         "0000000000000000000000000000000002000af00800000000040000050000000f0004f06c000000a20c0af00800"
         "000001040000000a000073000bf02a000000bf0008000800810150000008830150000008bf0100001100c0010000"
         "0000010200000000bf0302000200000010f012000000000001000000010000000400000005000000000011f0000000"
         "00")},
      {0x005D, H("150012000600010011000000000000000000000000000000 0000")},
      {0x00EC, H("00000df000000000")}};
  // The given records go right after the text-box record and before the closing ones, where the
  // text of that box belongs. An empty list leaves a box with no TXO.
  sheet.insert(sheet.end(), text.begin(), text.end());
  sheet.push_back({0x023E, H("b60600000000400000000000000000000000")});
  sheet.push_back({0x000A, {}});
  return xlstest::OneSheetWorkbook(sheet);
}

TEST(XlsFileBinaryCopies, AHiddenTextBoxWithOrWithoutTextIsKeptInBothCopies) {
  using xlstest::H;
  // Makes the box through the workbook's own calls, as a counterpart to the byte-built sheets.
  // Property 959 is what hides it, and it is set after AddAutoShape because it needs an object 1
  // to be set on.
  const auto made = [] {
    TXlsFile xls(true);
    xls.NewFile(1);
    std::shared_ptr<IShapeProperties> box = TShapeProperties_Create();
    box->SetShapeType(static_cast<TShapeType>(202));
    box->SetObjectType(TObjectType::Text);
    box->SetShapeOptions(TShapeOptionList_Create());
    box->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 0, 2, 0, 6, 0, 5, 0));
    xls.AddAutoShape(box);
    xls.SetObjectProperty(1, u"", 959, 1, true);
    return SaveToBytes(xls, TFileFormats::Xls);
  };
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"a TXO with its text", HiddenTextBoxSheet({{0x01B6, H("120200000000000000000100100000000000")},
                                                  {0x003C, H("0054")},
                                                  {0x003C, H("00000000000000000100000000000000")}})},
      {"a TXO of no text and no CONTINUE",
       HiddenTextBoxSheet({{0x01B6, H("120200000000000000000000000000000000")}})},
      {"an empty box made through the workbook", made()},
      {"no TXO at all", HiddenTextBoxSheet({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls(true);
    auto in = MemoryStream(c.File);
    xls.Open(*in);
    // The package is saved once, then both searched for the hidden mark and read back below, so
    // the two checks concern the same bytes.
    const Bytes package = SaveToBytes(xls, TFileFormats::Xlsx);
    EXPECT_NE(PartText(package, u"xl/drawings/drawing1.xml").find("hidden=\"1\""), std::string::npos);
    for (const Bytes& copy : {SaveToBytes(xls, TFileFormats::Xls), package}) {
      TXlsFile back(true);
      auto again = MemoryStream(copy);
      back.Open(*again);
      // The object calls below take no sheet, so the sheet to look at has to be made active first.
      back.Set_ActiveSheet(1);
      // Exactly one object: the box must not be dropped for want of text, nor appear twice. It
      // must also still be hidden, since a box that turned visible would change how the sheet
      // looks.
      EXPECT_EQ(back.Get_ObjectCount(), 1);
      EXPECT_FALSE(back.GetObjectProperties(1, u"", true)->Visible());
    }
  }
}

}  // namespace
}  // namespace apitest
#include "tests/engine/xls/hand_made_workbook.h"
