// Sheets whose notes' legacy drawing is kept as read (it holds a shape the engine cannot build):
// a copy carries the notes with a legacy drawing and comments of its own whose shapes take ids no
// other shape of the package has, and a note added to such a sheet leaves the kept ones whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/shapes/object_properties.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"

namespace apitest {
namespace {

using namespace tabulon;

// A picture-type shape without the parts of an embedded object: the engine cannot build it, so the
// legacy drawing that holds it stays as read, the notes' boxes with it.
constexpr char kUnbuiltShape[] =
    "<v:shape id=\"_x0000_s1030\" type=\"#_x0000_t75\" style=\"position:absolute;margin-left:96pt;"
    "margin-top:30pt;width:48pt;height:15pt;z-index:3\"><x:ClientData ObjectType=\"Pict\"><x:SizeWithCells/>"
    "<x:Anchor>3, 0, 3, 0, 4, 0, 4, 0</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape>";

struct TNote {
  std::int32_t Row, Col;
  const char16_t* Text;
};
constexpr TNote kNotes[] = {{2, 2, u"first"}, {4, 5, u"second"}};

// Sheet "Data" with the two notes, kept as read; sheet "Other" empty.
Bytes KeptNotesPackage() {
  TXlsFile xls(true);
  xls.NewFile(2);
  xls.Set_ActiveSheet(1);
  xls.Set_SheetName(u"Data");
  xls.SetCellValue(1, 1, 7.0, -1);
  for (const TNote& n : kNotes) xls.SetComment(n.Row, n.Col, TRichString(n.Text), u"Ann", nullptr);
  xls.Set_ActiveSheet(2);
  xls.Set_SheetName(u"Other");
  return PackageWithPartsChanged(SaveToBytes(xls, TFileFormats::Xlsx),
                                 [](const std::u16string& name, std::string& text) {
                                   if (name != u"xl/drawings/vmlDrawing1.vml") return;
                                   // The list of the shapes' id clusters other programs write.
                                   text.insert(text.find('>', text.find("<xml")) + 1,
                                               "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" "
                                               "data=\"1\"/></o:shapelayout>");
                                   text.insert(text.rfind("</xml>"), kUnbuiltShape);
                                 });
}

TXlsFile& Opened(TXlsFile& xls, const Bytes& package) {
  auto in = MemoryStream(package);
  xls.Open(*in);
  return xls;
}

// Every VML shape id of the package, with how many shapes have it.
std::map<std::string, int> VmlShapeIds(const Bytes& package) {
  std::map<std::string, int> ids;
  static const std::regex id("<v:shape [^>]*id=\"_x0000_s([0-9]+)\"");
  for (const std::u16string& name : PartNames(package)) {
    if (!name.ends_with(u".vml")) continue;
    const std::string text = PartText(package, name);
    for (std::sregex_iterator at(text.begin(), text.end(), id), end; at != end; ++at) ++ids[(*at)[1]];
  }
  return ids;
}

// The package with the shape the engine cannot build taken out of every legacy drawing, so that the
// engine reads the notes into its model.
Bytes WithoutUnbuiltShapes(const Bytes& package) {
  return PackageWithPartsChanged(package, [](const std::u16string& name, std::string& text) {
    if (!name.ends_with(u".vml")) return;
    static const std::regex shape("<v:shape id=\"_x0000_s[0-9]+\" type=\"#_x0000_t75\".*?</v:shape>");
    text = std::regex_replace(text, shape, "");
  });
}

void ExpectTheNotes(TXlsFile& xls, std::int32_t sheet, const std::string& trace) {
  SCOPED_TRACE(trace + ", sheet " + std::to_string(sheet));
  xls.Set_ActiveSheet(sheet);
  EXPECT_EQ(xls.CommentRowCount(), kNotes[1].Row);
  for (const TNote& n : kNotes) {
    EXPECT_EQ(xls.GetComment(n.Row, n.Col).Value(), n.Text);
    const TCommentPropertiesPtr props = xls.GetCommentProperties(n.Row, n.Col);
    ASSERT_TRUE(props != nullptr && props->Anchor.has_value());
    // The box the engine gave: right of the cell, from a row above it.
    EXPECT_EQ(props->Anchor->Row1, n.Row - 1);
    EXPECT_EQ(props->Anchor->Col1, n.Col + 1);
  }
}

// The workbook with Data copied behind Other (as Sheet3), and Data copied into a new workbook.
struct TCopies {
  Bytes SameBook;
  Bytes OtherBook;
};

TCopies CopiesOfTheKeptSheet() {
  const Bytes package = KeptNotesPackage();
  TXlsFile xls(true);
  Opened(xls, package);
  xls.InsertAndCopySheets(1, 3, 1);
  // A note made after the copy takes an id of its own too.
  xls.InsertAndCopySheets(0, 4, 1);
  xls.Set_ActiveSheet(4);
  xls.SetComment(1, 1, TRichString(u"later"), u"Bo", nullptr);
  TXlsFile source(true);
  Opened(source, package);
  TXlsFile other(true);
  other.NewFile(1);
  other.InsertAndCopySheets(1, 2, 1, &source);
  return {SaveToBytes(xls, TFileFormats::Xlsx), SaveToBytes(other, TFileFormats::Xlsx)};
}

TEST(XlsFileSheetCopyKept, ACopyCarriesNotesKeptAsReadWithPartsAndShapeIdsOfItsOwn) {
  {
    TXlsFile opened(true);
    Opened(opened, KeptNotesPackage());
    ASSERT_EQ(opened.CommentRowCount(), 0) << "the notes were read into the model";
  }
  const TCopies copies = CopiesOfTheKeptSheet();
  const std::map<std::string, int> ids = VmlShapeIds(copies.SameBook);
  // Two notes and the kept shape in each of Data and its copy, and the later note.
  EXPECT_EQ(ids.size(), 7u);
  for (const auto& [id, count] : ids) EXPECT_EQ(count, 1) << "shape id " << id;
  for (const char16_t* part : {u"xl/drawings/vmlDrawing1.vml", u"xl/drawings/vmlDrawing2.vml",
                               u"xl/comments1.xml", u"xl/comments2.xml"})
    EXPECT_NE(PartText(copies.SameBook, part), "") << rtl::Utf16ToUtf8(part);
  // The copy's legacy drawing lists the cluster of its shapes.
  const std::string copyVml = PartText(copies.SameBook, u"xl/drawings/vmlDrawing2.vml");
  std::smatch listed, first;
  ASSERT_TRUE(std::regex_search(copyVml, listed, std::regex("data=\"([0-9]+)\""))) << copyVml;
  ASSERT_TRUE(std::regex_search(copyVml, first, std::regex("_x0000_s([0-9]+)"))) << copyVml;
  EXPECT_EQ(std::stoi(first[1]) / 1024, std::stoi(listed[1]));
  EXPECT_NE(copyVml.find("_x0000_t75"), std::string::npos);

  const struct {
    const char* trace;
    const Bytes& package;
    std::vector<std::int32_t> sheets;
  } cases[] = {{"same workbook", copies.SameBook, {1, 3}}, {"another workbook", copies.OtherBook, {2}}};
  for (const auto& c : cases) {
    // Still kept as read once saved, each sheet's notes are read whole once the shape is gone.
    TXlsFile back(true);
    Opened(back, WithoutUnbuiltShapes(c.package));
    for (const std::int32_t sheet : c.sheets) ExpectTheNotes(back, sheet, c.trace);
  }
}

TEST(XlsFileSheetCopyKept, ThreadedCommentsKeptAsReadAreStillRefused) {
  const Bytes threaded = PackageWithPartsChanged(KeptNotesPackage(), [](const std::u16string& name,
                                                                        std::string& text) {
    if (name != u"xl/worksheets/_rels/sheet1.xml.rels") return;
    text.insert(text.rfind("</Relationships>"),
                "<Relationship Id=\"rId9\" Type=\"http://schemas.microsoft.com/office/2017/10/relationships/"
                "threadedComment\" Target=\"../comments1.xml\"/>");
  });
  TXlsFile xls(true);
  Opened(xls, threaded);
  EXPECT_THROW(xls.InsertAndCopySheets(1, 3, 1), ETabulonException);
  EXPECT_EQ(xls.Get_SheetCount(), 2);
}

// The kept notes are written back as read, and a note of the model would need a legacy drawing
// of its own: adding one is refused before anything changes, and the kept ones stay whole.
TEST(XlsFileSheetCopyKept, ANoteAddedBesideNotesKeptAsReadIsRefusedLeavingThemWhole) {
  TXlsFile xls(true);
  Opened(xls, KeptNotesPackage());
  xls.Set_ActiveSheet(1);
  EXPECT_THROW(xls.SetComment(7, 1, TRichString(u"third"), u"Cy", nullptr), ETabulonException);
  EXPECT_EQ(xls.CommentRowCount(), 0);
  // Deleting a note the cell does not have changes nothing either way.
  xls.SetComment(7, 1, TRichString(), u"", nullptr);
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  std::size_t comments = 0;
  for (const std::u16string& name : PartNames(saved)) comments += name.starts_with(u"xl/comments") ? 1 : 0;
  EXPECT_EQ(comments, 1u);
  TXlsFile back(true);
  Opened(back, WithoutUnbuiltShapes(saved));
  ExpectTheNotes(back, 1, "saved after the refusal");
}

// ---- other programs

constexpr char kKeptCopyReaders[] = R"py(import os
g = convert.__globals__
out = open('kept.txt', 'w')
try:
    import openpyxl
    for path in ('same.xlsx', 'other.xlsx'):
        book = shared_load('openpyxl', path)
        for sheet in book.worksheets:
            for row in sheet.iter_rows():
                for cell in row:
                    if cell.comment is not None:
                        out.write('openpyxl %s %s!%s %s\n' % (path, sheet.title, cell.coordinate, cell.comment.text))
except ImportError:
    pass
desktop = office_desktop()
if desktop is not None:
    import uno
    for path in ('same.xlsx', 'other.xlsx'):
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), '_blank', 0,
                                           (g['prop']('Hidden', True),))
        try:
            for s in range(doc.Sheets.Count):
                sheet = doc.Sheets.getByIndex(s)
                for a in range(sheet.Annotations.Count):
                    note = sheet.Annotations.getByIndex(a)
                    out.write('libreoffice %s %s!%d,%d %s\n' % (path, sheet.Name, note.Position.Row + 1,
                              note.Position.Column + 1, note.String))
        finally:
            doc.close(True)
out.close()
)py";

std::string& KeptCopyFailure() {
  static std::string failure;
  return failure;
}

void ProduceKeptCopies(const std::filesystem::path& dir) {
  try {
    const TCopies copies = CopiesOfTheKeptSheet();
    for (const auto& [name, bytes] :
         {std::pair{"same.xlsx", &copies.SameBook}, {"other.xlsx", &copies.OtherBook}})
      std::ofstream(dir / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  } catch (const rtl::Exception& e) {
    KeptCopyFailure() = rtl::Utf16ToUtf8(e.Message());
  }
}

const TReaderBatchProducer kKeptCopyProducer("kept note copies", kKeptCopyReaders, ProduceKeptCopies);

TEST(XlsFileSheetCopyKept, OpenpyxlAndLibreOfficeReadTheNotesOfEveryCopy) {
  const TReaderBatchResult& batch = ReaderBatch("kept note copies");
  ASSERT_EQ(batch.ProduceError, "");
  ASSERT_EQ(KeptCopyFailure(), "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ReadFile(batch.Dir / "reader.err").data();
  std::map<std::string, std::set<std::string>> seen;
  std::ifstream in(batch.Dir / "kept.txt");
  for (std::string reader, file, rest; in >> reader >> file && std::getline(in, rest);)
    seen[reader + " " + file].insert(rest.substr(1));
  if (seen.empty()) GTEST_SKIP() << "neither openpyxl nor LibreOffice is installed";
  const std::set<std::string> sameOpenpyxl = {"Data!B2 first", "Data!E4 second", "Sheet3!B2 first",
                                              "Sheet3!E4 second", "Sheet4!A1 later"};
  for (const auto& [key, notes] : seen) {
    SCOPED_TRACE(key);
    std::set<std::string> expected;
    const bool same = key.ends_with("same.xlsx");
    if (key.starts_with("openpyxl")) {
      expected = same ? sameOpenpyxl : std::set<std::string>{"Data!B2 first", "Data!E4 second"};
    } else {
      expected = same ? std::set<std::string>{"Data!2,2 first", "Data!4,5 second", "Sheet3!2,2 first",
                                              "Sheet3!4,5 second", "Sheet4!1,1 later"}
                      : std::set<std::string>{"Data!2,2 first", "Data!4,5 second"};
    }
    EXPECT_EQ(notes, expected);
  }
}

}  // namespace
}  // namespace apitest
