// Pictures made by another program added through the workbook object: they come back as given, and
// a binary file holding them beside an auto shape with text and a group opens in other programs with
// every picture at its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/image_properties.h"
#include "engine/graphics/image_utils.h"
#include "engine/shapes/shape_properties.h"
#include "platform/rtl/stream.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"

namespace apitest {
namespace {

using namespace tabulon;

// Each row serves both halves of the tests: FillPictureBook adds the picture at these cells,
// ExpectPicturesBack compares type and bytes in the same sequence, and the reader test turns the
// same cells into the text it expects. Adding or moving a row also means revising the order array
// and the numbered media checks in the last test.
struct TFixturePicture {
  const char* file;
  TXlsImgType type;
  std::int32_t row1, col1, row2, col2;  // 1-based
};

// Each picture's place, 1-based; the readers report them 0-based. The PNG, JPEG and BMP come from
// make_pictures.py, the EMF and the placeable WMF from LibreOffice Draw (make_metafiles.sh).
const TFixturePicture kFixturePictures[] = {
    {"picture.png", TXlsImgType::Png, 2, 2, 6, 4},   {"picture_exif6.jpg", TXlsImgType::Jpeg, 8, 2, 12, 5},
    {"picture.bmp", TXlsImgType::Bmp, 2, 7, 7, 9},   {"picture.emf", TXlsImgType::Emf, 20, 2, 24, 5},
    {"picture.wmf", TXlsImgType::Wmf, 20, 7, 25, 9},
};
// Counted from the table, so a row added there raises the expected image and object counts with
// it.
constexpr std::int32_t kFixtureCount = static_cast<std::int32_t>(std::size(kFixturePictures));

// Reads the file afresh on each call, so a caller may alter the bytes it gets, as ExpectedBack
// does, without changing what another caller compares with.
Bytes FixturePicture(const char* file) {
  return ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / file);
}

// With every offset 0 the picture ends on the top-left corner of cell (row2, col2) and does not
// cover that cell. Such an end may also be reported as the full size of the cell before, which is
// why the Python script evens out the two forms in corner().
TImageProperties FixturePlace(const TFixturePicture& p) {
  TImageProperties props;
  props.Anchor =
      TClientAnchor::Create(TTbnAnchorType::MoveAndSize, p.row1, 0, p.col1, 0, p.row2, 0, p.col2, 0);
  return props;
}

// Builds a shape ready to be added: type, object kind, an option list of its own and an anchor
// with zero offsets. A group takes shape type 0 and every other kind takes 1, so a new kind passed
// here would be drawn as type 1.
std::shared_ptr<IShapeProperties> FixtureShape(TObjectType kind, std::int32_t row1, std::int32_t col1,
                                               std::int32_t row2, std::int32_t col2) {
  std::shared_ptr<IShapeProperties> shape = TShapeProperties_Create();
  shape->SetShapeType(static_cast<TShapeType>(kind == TObjectType::Group ? 0 : 1));
  shape->SetObjectType(kind);
  shape->SetShapeOptions(TShapeOptionList_Create());
  shape->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, col1, 0, row2, 0, col2, 0));
  return shape;
}

// The pictures go in first and in table order, so row i of the table is image i + 1. The rectangle
// and the group that follow raise the object count but not the image count.
void FillPictureBook(TXlsFile& xls) {
  xls.NewFile(1);
  for (const TFixturePicture& p : kFixturePictures)
    xls.AddImage(FixturePicture(p.file), p.type, FixturePlace(p));
  std::shared_ptr<IShapeProperties> box = FixtureShape(TObjectType::Rectangle, 14, 2, 17, 5);
  box->SetText(TDrawingRichString::Create(u"Statement total"));
  xls.AddAutoShape(box);
  std::shared_ptr<IShapeProperties> group = FixtureShape(TObjectType::Group, 14, 7, 18, 10);
  // The two members lie side by side in the group's own coordinates: the first runs from 0 to 400
  // and the second from 500 to 900, both 1000 high.
  for (int i = 0; i < 2; ++i) {
    // The zero cell anchor given here is a placeholder; SetAnchor replaces it with the child
    // anchor before the member joins the group.
    std::shared_ptr<IShapeProperties> member = FixtureShape(TObjectType::Rectangle, 0, 0, 0, 0);
    TClientAnchor anchor = TClientAnchor::Create();
    anchor.ChildAnchor = TChildAnchor::Create(i * 500.0, 0, i * 500.0 + 400, 1000);
    member->SetAnchor(anchor);
    group->AddChild(member);
  }
  // Added once its members are attached, and as one object: the members do not count separately in
  // Get_ObjectCount.
  xls.AddAutoShape(group);
}

// A WMF comes back behind a placeable header of its own: the file's bounds, 96 units per inch and
// that header's checksum; an EMF and every other kind come back as given.
Bytes ExpectedBack(const TFixturePicture& p) {
  Bytes given = FixturePicture(p.file);
  if (p.type != TXlsImgType::Wmf) return given;
  // A placeable header is 22 bytes: a 4-byte key, a 2-byte handle, 8 bytes of bounds, the units
  // per inch at 14, 4 reserved bytes and the checksum at 20. The bounds in bytes 6 to 13 are left
  // as the file has them.
  Bytes header(given.begin(), given.begin() + 22);
  header[4] = header[5] = 0;
  // The number is stored low byte first, and 96 fits in the low byte, so the high byte is 0.
  header[14] = 96;
  header[15] = 0;
  // Clears the reserved bytes and also the old checksum, which no longer fits the changed fields.
  std::fill(header.begin() + 16, header.end(), 0);
  std::uint16_t sum = 0;
  // XORs the ten little-endian words before the checksum. The key D7 CD C6 9A, for example, gives
  // 0xCDD7 ^ 0x9AC6 = 0x5711, and the remaining eight words are folded into that. This has to run
  // after the fields above are set.
  for (std::size_t i = 0; i < 20; i += 2) sum ^= static_cast<std::uint16_t>(header[i] | (header[i + 1] << 8));
  header[20] = static_cast<std::uint8_t>(sum);
  header[21] = static_cast<std::uint8_t>(sum >> 8);
  // Overwrites the header in place; the metafile records after byte 22 stay as given.
  std::copy(header.begin(), header.end(), given.begin());
  return given;
}

// A wrong count ends this helper before an image that is not there is asked for. The calling test
// carries on after it, since the assertion returns from this function only.
void ExpectPicturesBack(TXlsFile& xls) {
  ASSERT_EQ(xls.Get_ImageCount(), kFixtureCount);
  for (std::int32_t i = 0; i < kFixtureCount; ++i) {
    const TFixturePicture& p = kFixturePictures[i];
    // A new stream for each picture keeps the bytes of one from running into the next.
    rtl::TMemoryStream out;
    TXlsImgType type{};
    // The final false makes the index count pictures alone, so the rectangle and the group cannot
    // shift it.
    xls.GetImage(i + 1, u"", type, out, false);
    EXPECT_EQ(type, p.type) << p.file;
    EXPECT_EQ(std::vector<std::uint8_t>(out.Bytes().begin(), out.Bytes().end()), ExpectedBack(p)) << p.file;
  }
}

TEST(XlsFileImagesReaders, PicturesComeBackAsGivenAlsoFromTheSavedFile) {
  // The fixture WMF says 2540 units per inch, so its header is rewritten on the way back.
  const Bytes wmf = FixturePicture("picture.wmf");
  // Guards the fixture: the bytes are 0xEC and 0x09, and 236 + 9 * 256 = 2540. If the file already
  // said 96, the rewriting of the units would go unnoticed.
  ASSERT_EQ(wmf[14] | (wmf[15] << 8), 2540);
  TXlsFile xls;
  FillPictureBook(xls);
  // Five pictures, the rectangle and the group make 7.
  EXPECT_EQ(xls.Get_ObjectCount(), kFixtureCount + 2);
  {
    // The inner braces end this trace before the second stage, so a failure names just the stage
    // it came from.
    SCOPED_TRACE("added");
    ExpectPicturesBack(xls);
  }
  TXlsFile again(true);
  auto in = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
  again.Open(*in);
  SCOPED_TRACE("saved as .xls and opened");
  ExpectPicturesBack(again);
}

// Besides the workbook it writes the source pictures under their fixture names, because the script
// opens them by those names to compare media byte for byte.
void ProducePictureBook(const std::filesystem::path& dir) {
  TXlsFile xls;
  FillPictureBook(xls);
  xls.Save(U16(dir / "pictures.xls"), TFileFormats::Xls);
  for (const TFixturePicture& p : kFixturePictures) {
    const Bytes bytes = FixturePicture(p.file);
    // The temporary stream closes its file at the end of the statement, so the file is complete
    // before the script runs. Binary mode prevents newline translation, which would break the
    // comparison of bytes.
    std::ofstream(dir / p.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// The script writes one line per finding, each of three words: reader, key and value. A Python
// reader that cannot be imported writes nothing, while one that fails on the file raises and stops
// the script. The function convert has to be in scope already. corner() makes two ways of naming
// an end equal: row 4 with an offset above 81000 becomes 5, the same as row 5 with offset 0.
constexpr char kPictureReaders[] = R"py(import gzip, io, re, shutil, subprocess, zipfile
out = open('pictures.txt', 'w')
try:
    import xlrd
    xlrd.open_workbook('pictures.xls')
    out.write('xlrd opened yes\n')
except ImportError:
    pass
def corner(cell, offset, half):
    # LibreOffice ends an object on a cell boundary either at the next cell or at the full size of
    # this one; both name the same place.
    return cell + (1 if offset > half else 0)
if convert('pictures.xls', 'pictures.xlsx', 'Calc MS Excel 2007 XML'):
    drawing = zipfile.ZipFile('pictures.xlsx').read('xl/drawings/drawing1.xml').decode('utf-8')
    out.write('libreoffice text %s\n' % ('yes' if '<a:t>Statement total</a:t>' in drawing else 'no'))
    # Every picture's anchor and media straight from the package: openpyxl loads no metafile.
    import posixpath, xml.etree.ElementTree as ET
    ns = {'xdr': 'http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing',
          'a': 'http://schemas.openxmlformats.org/drawingml/2006/main'}
    rid = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed'
    package = zipfile.ZipFile('pictures.xlsx')
    rels = ET.fromstring(package.read('xl/drawings/_rels/drawing1.xml.rels'))
    targets = {r.get('Id'): posixpath.normpath(posixpath.join('xl/drawings', r.get('Target'))) for r in rels}
    emf = open('picture.emf', 'rb').read()
    wmf = open('picture.wmf', 'rb').read()
    found = []
    for anchor in ET.fromstring(drawing).findall('xdr:twoCellAnchor', ns):
        blip = anchor.find('xdr:pic/xdr:blipFill/a:blip', ns)
        if blip is None:
            continue
        f, t = anchor.find('xdr:from', ns), anchor.find('xdr:to', ns)
        val = lambda e, k: int(e.find('xdr:' + k, ns).text)
        data = package.read(targets[blip.get(rid)])
        # A WMF keeps its metafile; the placeable header is the reader's to make.
        kind = 'emf' if data == emf else 'wmf' if data in (wmf, wmf[22:]) else 'bitmap'
        found.append((val(f, 'row'), val(f, 'col'), corner(val(t, 'row'), val(t, 'rowOff'), 81000),
                      corner(val(t, 'col'), val(t, 'colOff'), 300000), kind))
    for n, (r1, c1, r2, c2, kind) in enumerate(sorted(found)):
        out.write('libreoffice picture%d %d,%d-%d,%d\n' % (n, r1, c1, r2, c2))
        out.write('libreoffice media%d %s\n' % (n, kind))
    try:
        import openpyxl
        ws = openpyxl.load_workbook('pictures.xlsx').worksheets[0]
        png = open('picture.png', 'rb').read()
        jpg = open('picture_exif6.jpg', 'rb').read()
        for n, img in enumerate(sorted(ws._images, key=lambda i: (i.anchor._from.row, i.anchor._from.col))):
            a = img.anchor
            out.write('openpyxl picture%d %d,%d-%d,%d\n' % (n, a._from.row, a._from.col,
                      corner(a.to.row, a.to.rowOff, 81000), corner(a.to.col, a.to.colOff, 300000)))
            data = img._data()
            kind = 'png' if data == png else 'jpeg' if data == jpg else 'other'
            if data[:4] == b'\xd7\xcd\xc6\x9a' or data[40:44] == b' EMF':
                kind = 'metafile'
            if kind == 'other' and data.startswith(jpg):
                # LibreOffice writes a rotated JPEG back with bytes after its end marker.
                from PIL import Image
                same = list(Image.open(io.BytesIO(data)).getdata()) == list(Image.open(io.BytesIO(jpg)).getdata())
                kind = 'jpeg' if same else 'other'
            out.write('openpyxl media%d %s\n' % (n, kind))
    except ImportError:
        pass
if shutil.which('ssconvert'):
    subprocess.run(['ssconvert', 'pictures.xls', 'pictures.gnumeric'], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    xml = gzip.open('pictures.gnumeric').read().decode('utf-8')
    for n, bound in enumerate(sorted(re.findall(r'<gnm:SheetObjectImage[^>]*ObjectBound="([^"]+)"', xml))):
        out.write('gnumeric picture%d %s\n' % (n, bound))
    for bound in re.findall(r'<gnm:SheetObjectFilled[^>]*ObjectBound="([^"]+)"', xml):
        out.write('gnumeric filled %s\n' % bound)
)py";

// The name is the key by which the test below asks ReaderBatch for the result, so the two strings
// have to match.
const TReaderBatchProducer kPictureProducer("pictures", kPictureReaders, ProducePictureBook);

TEST(XlsFileImagesReaders, OtherProgramsFindEveryPictureAtItsPlace) {
  const TReaderBatchResult& batch = ReaderBatch("pictures");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  // Looked at before the results, because a script that stopped with an error may have left
  // pictures.txt incomplete.
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ReadFile(batch.Dir / "reader.err").data();
  std::multimap<std::string, std::string> seen;
  std::ifstream in(batch.Dir / "pictures.txt");
  // Splits at white space, so a value must not contain any. The line "libreoffice picture0
  // 1,1-5,3" is stored under "libreoffice picture0" with the value "1,1-5,3".
  for (std::string reader, key, value; in >> reader >> key >> value;) seen.emplace(reader + " " + key, value);
  if (seen.empty()) GTEST_SKIP() << "no outside reader is installed";
  const Bytes listed = ReadFile(batch.Dir / "pictures.txt");
  SCOPED_TRACE("pictures.txt:\n" + std::string(listed.begin(), listed.end()));
  // A line that was not written shows up as "(none)" in the failure message instead of
  // dereferencing end().
  auto one = [&](const std::string& key) {
    auto it = seen.find(key);
    return it == seen.end() ? std::string("(none)") : it->second;
  };
  // Each reader's checks run only if one of its keys turned up, so a machine with just some of the
  // readers still checks what it can.
  if (seen.count("xlrd opened")) {
    EXPECT_EQ(one("xlrd opened"), "yes");
  }
  // Sorted by their top-left cell: the PNG, the BMP, the JPEG, the EMF, then the WMF.
  const int order[] = {0, 2, 1, 3, 4};
  // Puts the table's 1-based cells into the script's 0-based form: the BMP at 2, 7, 7, 9 becomes
  // "1,6-6,8".
  auto place = [](const TFixturePicture& p) {
    return std::to_string(p.row1 - 1) + "," + std::to_string(p.col1 - 1) + "-" + std::to_string(p.row2 - 1) +
           "," + std::to_string(p.col2 - 1);
  };
  if (seen.count("libreoffice picture0")) {
    for (int n = 0; n < kFixtureCount; ++n) {
      // The position n follows the sorted cells, not the table: the BMP at (1,6) comes before the
      // JPEG at (7,1), so n = 1 leads to table row 2.
      const TFixturePicture& p = kFixturePictures[order[n]];
      EXPECT_EQ(one("libreoffice picture" + std::to_string(n)), place(p)) << p.file;
    }
    // Both metafiles must still be metafiles after the conversion, not bitmaps drawn from them.
    EXPECT_EQ(one("libreoffice media3"), "emf");
    EXPECT_EQ(one("libreoffice media4"), "wmf");
  }
  // openpyxl loads the bitmaps; it skips metafiles.
  if (seen.count("openpyxl picture0")) {
    for (int n = 0; n < 3; ++n) {
      const TFixturePicture& p = kFixturePictures[order[n]];
      EXPECT_EQ(one("openpyxl picture" + std::to_string(n)), place(p)) << p.file;
    }
    // media1, the BMP, is not compared, because the script has a name of its own for PNG, JPEG and
    // metafile data only.
    EXPECT_EQ(one("openpyxl media0"), "png");
    EXPECT_EQ(one("openpyxl media2"), "jpeg");
  }
  if (seen.count("libreoffice text")) {
    EXPECT_EQ(one("libreoffice text"), "yes");
  }
  if (seen.count("gnumeric picture0")) {
    // The script lists the bounds sorted as texts.
    std::vector<std::string> bounds;
    for (const TFixturePicture& p : kFixturePictures) {
      // Gives one letter for the column, so it holds for columns 1 to 26. The PNG's bounds become
      // "B2:D6".
      auto cell = [](std::int32_t row, std::int32_t col) {
        return std::string(1, char('A' + col - 1)) + std::to_string(row);
      };
      bounds.push_back(cell(p.row1, p.col1) + ":" + cell(p.row2, p.col2));
    }
    // Has to sort as text, like the script does: "B20:E24" comes before "B2:D6", because '0' sorts
    // before ':'.
    std::sort(bounds.begin(), bounds.end());
    for (std::size_t n = 0; n < bounds.size(); ++n)
      EXPECT_EQ(one("gnumeric picture" + std::to_string(n)), bounds[n]);
    // Gnumeric reads no object of the kind an auto shape is; the group it shows at its place.
    EXPECT_EQ(one("gnumeric filled"), "G14:J18");
  }
}

}  // namespace
}  // namespace apitest
