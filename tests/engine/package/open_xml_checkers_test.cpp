// A package assembled through the part writer, checked by independent readers: unzip, xmllint,
// python3-openpyxl and LibreOffice. Each check skips when its tool is absent.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/package/open_xml_writer.h"
#include "engine/package/zip.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

// Writes one small workbook through the part writer and hands the file to outside programs,
// comparing their exit status and output with what was written. The suite's setup makes the file
// once, in a folder named after the process id, and the tests share it through static paths until
// the teardown deletes the folder. Each test first looks for its tool and skips without it, then
// runs it through the shell. The XML check also unpacks the parts with the project's own ZIP
// reader, since its tool works on plain files.
bool Has(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Output and exit status of a shell command.
std::pair<std::string, int> Shell(const std::string& command) {
  std::string out;
  // Error output is merged into the same pipe, so a failing tool's complaint appears in the test
  // message.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // Waits for the command to end and gives the raw wait status, not the exit code: on Linux an
  // exit code of 1 reads as 256. Compare it with zero and nothing else.
  const int status = pclose(p);
  return {out, status};
}

}  // namespace

// Outside the unnamed namespace: the test classes derive from it and have external linkage.
class OpenXmlCheckers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("tabulon_part_writer_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    file_ = dir_ / "written.xlsx";
    rtl::TFileStream fs(rtl::Utf8ToUtf16(file_.string()), rtl::TFileMode::Create);
    const TOpenXmlNamespaces& ns = TOpenXmlNamespaces::GetNamespaces(false);
    TOpenXmlWriter w(&fs, true, ns);
    w.CreatePart(u"/xl/workbook.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    w.CreateRelationshipToUri(u"", u"xl/workbook.xml", 0, ns.OfficeDocumentRelType, w.GetRId(1));
    w.WriteStartDocument(u"workbook", true);
    w.WriteStartElement(u"sheets");
    w.WriteStartElement(u"sheet");
    w.WriteAtt(u"name", u"Sheet1");
    w.WriteAtt(u"sheetId", 1);
    // Writes the id of relationship 1, which the sheet's own relationship below must also use, or
    // the workbook would name a sheet that cannot be found.
    w.WriteRelationship(u"id", 1);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndDocument();

    const TSheetRelationship sheet = w.GetSheetRelationship(0, false);
    w.CreatePart(sheet.Uri, sheet.ContentType);
    w.CreateRelationshipFromUri(u"/xl/workbook.xml", sheet.RelationshipType, 1);
    // Pushed while the sheet part is already created but still empty. The calls that follow must
    // go on writing to the sheet, not to the image.
    w.PushWritePart(u"/xl/media/image1.png", u"image/png", {0x89, 'P', 'N', 'G'});
    w.WriteStartDocument(sheet.ElementName, true);
    w.WriteStartElement(u"cols");  // nothing inside: left out
    w.WriteEndElement();
    w.WriteStartElement(u"sheetData");
    w.WriteStartElement(u"row");
    w.WriteAtt(u"r", 1);
    w.WriteStartElement(u"c");
    w.WriteAtt(u"r", u"A1");
    // The sum in double precision is 0.30000000000000004, so 17 significant digits must reach the
    // file for the value to read back exactly.
    w.WriteElement(u"v", 0.1 + 0.2);
    w.WriteEndElement();
    w.WriteStartElement(u"c");
    w.WriteAtt(u"r", u"B1");
    w.WriteAtt(u"t", u"inlineStr");
    w.WriteStartElement(u"is");
    // The leading space is easily lost in XML text; the tests below check that it survives.
    w.WriteElement(u"t", u" lead");
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndDocument();
    // Finishes the archive while the file stream, declared before the writer, is still open.
    w.Close();
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static fs::path dir_;
  static fs::path file_;
};

fs::path OpenXmlCheckers::dir_;
fs::path OpenXmlCheckers::file_;

TEST_F(OpenXmlCheckers, UnzipTestsTheArchive) {
  if (!Has("unzip")) GTEST_SKIP() << "unzip not installed";
  const auto [out, status] = Shell("unzip -t '" + file_.string() + "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
}

TEST_F(OpenXmlCheckers, EveryXmlPartIsWellFormed) {
  if (!Has("xmllint")) GTEST_SKIP() << "xmllint not installed";
  const fs::path parts = dir_ / "parts";
  std::string files;
  {
    // The block closes the file before the outside tool runs.
    rtl::TFileStream fs(rtl::Utf8ToUtf16(file_.string()), rtl::TFileMode::OpenRead);
    TZippyReader zip;
    zip.Open(fs, false);
    for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
      const std::string name = rtl::Utf16ToUtf8(zip.Files().Item(i).Name);
      if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
      auto s = zip.GetFile(zip.Files().Item(i));
      std::string bytes(static_cast<std::size_t>(s->GetSize()), '\0');
      s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      // Files are named by entry index, because part names contain slashes and brackets. The local
      // stream named fs does not get in the way: before "::" a name is looked up among namespaces
      // and types alone.
      const fs::path target = parts / std::to_string(i);
      fs::create_directories(parts);
      // The temporary stream is closed at the end of the statement, so the bytes are on disk
      // before xmllint reads them.
      std::ofstream(target, std::ios::binary) << bytes;
      files += " '" + target.string() + "'";
    }
  }
  // Without this, an archive with no XML parts would start the tool with no files to check.
  EXPECT_NE(files, "");
  const auto [out, status] = Shell("xmllint --noout" + files);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
}

TEST_F(OpenXmlCheckers, OpenpyxlReadsTheCells) {
  // The system interpreter comes first because distribution packages install their modules for it;
  // another python3 on the path may lack them.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (Shell(python + " -c 'import openpyxl'").second != 0) GTEST_SKIP() << "python3-openpyxl not installed";
  const auto [out, status] =
      Shell(python +
            " -c \"import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
            "print(repr(ws['A1'].value), repr(ws['B1'].value))\" '" +
            file_.string() + "'");
  EXPECT_EQ(status, 0) << out;
  // repr prints all the digits needed to tell the number apart and puts quotes around the text,
  // which makes the space visible.
  EXPECT_EQ(out, "0.30000000000000004 ' lead'\n");
}

TEST_F(OpenXmlCheckers, LibreOfficeReadsTheCells) {
  if (!Has("soffice")) GTEST_SKIP() << "LibreOffice not installed";
  const fs::path profile = dir_ / "profile";
  // A profile of its own keeps the run apart from the user's settings and from an instance already
  // open. The time limit stops a hung conversion from blocking the suite.
  const auto [out, status] =
      Shell("timeout 300 soffice -env:UserInstallation=file://" + profile.string() +
            " --headless --convert-to csv --outdir '" + dir_.string() + "' '" + file_.string() + "'");
  ASSERT_EQ(status, 0) << out;
  std::ifstream csv(dir_ / "written.csv");
  std::string line;
  std::getline(csv, line);
  // The CSV holds the displayed value, so the number is rounded to 0.3.
  EXPECT_EQ(line, "0.3, lead") << out;
}
