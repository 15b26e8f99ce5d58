// Packages whose sheet names, by a relationship id, a part they lack (the relationship is not there,
// or its part is not): the workbook opens, says what it could not read, and saves to a package that
// our reader and other programs open again, without the id and saying what it left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/warning_listener.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/left_out_reports.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/support/process_slots.h"

namespace apitest {
namespace {

using namespace tabulon;

constexpr char kSheetPart[] = "xl/worksheets/sheet1.xml";
constexpr char16_t kSheetRels[] = u"xl/worksheets/_rels/sheet1.xml.rels";
constexpr char kRelationshipTypes[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

struct Case {
  const char* file;     // the copy the other programs open
  std::string before;   // the sheet's element the change goes before
  std::string element;  // put in, or "<pageSetup": the page setup gets the id
  std::string type;     // of the sheet's relationship "rId9"; empty for none
  std::string target;
  std::u16string leftOut;  // what the save says it left out; empty for nothing
  std::string heard;       // in what the open says it could not read; empty for nothing said
};

const Case kCases[] = {
    {"printer-settings-part.xlsx", "", "<pageSetup", "printerSettings",
     "../printerSettings/printerSettings9.bin", u"printer settings", "printerSettings9.bin"},
    {"printer-settings-id.xlsx", "", "<pageSetup", "", "", u"printer settings", "\"rId9\""},
    {"link-id.xlsx", "<pageMargins",
     "<hyperlinks><hyperlink ref=\"B1\" r:id=\"rId9\" display=\"site\"/></hyperlinks>", "", "", u"",
     "\"rId9\""},
    {"drawing-part.xlsx", "</worksheet>", "<drawing r:id=\"rId9\"/>", "drawing", "../drawings/drawing9.xml",
     u"drawing", "drawing9.xml"},
    {"background-part.xlsx", "</worksheet>", "<picture r:id=\"rId9\"/>", "image", "../media/image9.png",
     u"background picture", "image9.png"},
    {"extension-part.xlsx", "</worksheet>",
     "<extLst><ext uri=\"{00000000-0000-0000-0000-000000000009}\" xmlns:x9=\"urn:x9\"><x9:part "
     "r:id=\"rId9\"/></ext></extLst>",
     "x9", "../x9/part9.xml", u"extensions", ""},
};

Bytes MadeBook() {
  TXlsFile made(true);
  made.NewFile(1);
  made.SetCellValue(1, 1, 5.0, -1);
  made.Set_PrintLandscape(true);
  return SaveToBytes(made, TFileFormats::Xlsx);
}

Bytes Broken(const Bytes& base, const Case& c) {
  std::vector<std::pair<std::u16string, std::string>> added;
  if (!c.type.empty())
    added.emplace_back(kSheetRels,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                       "Id=\"rId9\" Type=\"" +
                           std::string(kRelationshipTypes) + c.type + "\" Target=\"" + c.target +
                           "\"/></Relationships>");
  return PackageWithPartsChanged(
      base,
      [&](const std::u16string& name, std::string& text) {
        if (name == kSheetRels) ADD_FAILURE() << "the made sheet has relationships already";
        if (name != rtl::Utf8ToUtf16(kSheetPart)) return;
        if (c.element == "<pageSetup") {
          const std::size_t at = text.find("<pageSetup ");
          ASSERT_NE(at, std::string::npos) << text;
          text.insert(at + 11, "r:id=\"rId9\" ");
          return;
        }
        const std::size_t at = text.find(c.before);
        ASSERT_NE(at, std::string::npos) << text;
        text.insert(at, c.element);
      },
      added);
}

// Every relationship id of the sheet names a relationship of the sheet whose part the package has.
void ExpectEveryIdLeadsToAPart(const Bytes& package) {
  const std::string sheet = PartText(package, rtl::Utf8ToUtf16(kSheetPart));
  const std::string rels = PartText(package, kSheetRels);
  const std::set<std::u16string> parts = [&] {
    const std::vector<std::u16string> names = PartNames(package);
    return std::set<std::u16string>(names.begin(), names.end());
  }();
  for (std::size_t at = sheet.find(" r:"); at != std::string::npos; at = sheet.find(" r:", at + 1)) {
    const std::size_t from = sheet.find('"', at) + 1;
    const std::string id = sheet.substr(from, sheet.find('"', from) - from);
    const std::size_t listed = rels.find("Id=\"" + id + "\"");
    ASSERT_NE(listed, std::string::npos) << id << "\n" << sheet << "\n" << rels;
    const std::size_t end = rels.find("/>", listed);
    const std::string relationship = rels.substr(listed, end - listed);
    if (relationship.find("TargetMode=\"External\"") != std::string::npos) continue;
    const std::size_t target = relationship.find("Target=\"../") + 11;
    ASSERT_NE(target, std::string::npos + 11) << relationship;
    const std::string name = "xl/" + relationship.substr(target, relationship.find('"', target) - target);
    EXPECT_TRUE(parts.contains(rtl::Utf8ToUtf16(name))) << name;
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
    auto in = MemoryStream(Broken(MadeBook(), c));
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
      EXPECT_EQ(heard.size(), 1u);
      for (const std::string& message : heard) EXPECT_NE(message.find(c.heard), std::string::npos) << message;
    }
    EXPECT_EQ(leftOut,
              c.leftOut.empty() ? std::vector<std::u16string>() : std::vector<std::u16string>{c.leftOut});
    ExpectEveryIdLeadsToAPart(saved);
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
  const Bytes broken = PackageWithPartsChanged(MadeBook(), [](const std::u16string& name, std::string& text) {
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
      << testing::PrintToString(ReadLines(batch.Dir / "reader.err"));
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
