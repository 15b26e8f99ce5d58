// The save spine over a fake model and fake part writers: step order, part names and relationship
// numbers, sheets that cannot be saved, left-out content reported once per kind and sheet, and the
// package checked by unzip, xmllint and openpyxl.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/warning_listener.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/shared_string_table.h"
#include "engine/storage/file_props.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_record_writer.h"
#include "engine/xlsx/xlsx_workbook_part.h"
#include "package_test_support.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using namespace tabulon::test;
namespace fs = std::filesystem;

namespace {

struct TFakeSheet {
  std::u16string Name;
  TXlsxSheetKind Kind = TXlsxSheetKind::Worksheet;
};

// Holds a reference to the model's sheet list and no copy, so sheets a test assigns after building
// the model are seen here too.
class TSaveBook final : public tabulon::testing::TFakeExcelFile {
 public:
  explicit TSaveBook(std::vector<TFakeSheet>& sheets) : sheets_(sheets) {}
  std::int32_t Get_SheetCount() override { return static_cast<std::int32_t>(sheets_.size()); }
  // Sheet numbers are 1-based here, while the model's SheetName and SheetKind count from 0. Number
  // 1 reads element 0; number 0 wraps to a huge index and at() throws.
  std::u16string GetSheetName(std::int32_t i) override {
    return sheets_.at(static_cast<std::size_t>(i - 1)).Name;
  }
  TXlsSheetVisible GetSheetVisible(std::int32_t) override { return TXlsSheetVisible::Visible; }
  bool Get_RecommendReadOnly() override { return false; }
  bool Get_HasWorkbookPassword() override { return false; }
  bool Get_HasSharedWorkbookPassword() override { return false; }
  std::u16string GetStandardOLEProperty(std::int32_t) override { return {}; }

 private:
  std::vector<TFakeSheet>& sheets_;
};

class TFakeModel final : public IXlsxSaveModel {
 public:
  std::vector<TFakeSheet> Sheets;
  // Book refers to the Sheets member of this very object, so a model has to stay where it was
  // built; a moved one would have a book looking at the old vector.
  TSaveBook Book{Sheets};
  TSST Strings;
  TFileProps Props;
  std::unique_ptr<TKeptPackageParts> Kept;
  std::vector<std::u16string> LeftOut;
  // Null until Save sets it. PrepareToSave writes through it unchecked, so the model works only
  // inside Save.
  std::vector<std::string>* Log = nullptr;
  // External-book records (none saved) and pivot caches the workbook part lists.
  std::int32_t ExternalBooks = 0;
  // The flag in an entry decides whether the workbook part lists the cache; an unlisted one still
  // uses up a relationship number.
  std::vector<TXlsxPivotCacheEntry> Caches;

  void PrepareToSave() override {
    Log->push_back("prepare");
    Strings.FixRefs();
  }
  TExcelFile& Workbook() override { return Book; }
  TSST& SST() override { return Strings; }
  TFileProps& FileProps() override { return Props; }
  const TKeptPackageParts* KeptPackageParts() override { return Kept.get(); }
  std::int32_t SheetCount() override { return static_cast<std::int32_t>(Sheets.size()); }
  TXlsxSheetKind SheetKind(std::int32_t i) override { return Sheets.at(static_cast<std::size_t>(i)).Kind; }
  std::u16string SheetName(std::int32_t i) override { return Sheets.at(static_cast<std::size_t>(i)).Name; }
  // Lists every sheet, whatever its kind, with its position plus 1 as the id. A sheet of an
  // unsupported kind is therefore offered as well, and its absence from the written workbook part
  // is the save code's doing. For A, C, U, B the last sheet gets id 4.
  void DescribeWorkbookPart(TXlsxWorkbookPart& part) override {
    for (std::size_t i = 0; i < Sheets.size(); ++i)
      part.Sheets.push_back({Sheets[i].Name, static_cast<std::int32_t>(i) + 1, 0, true, {}});
    // One false for each external book: the books count towards the numbering although none is
    // saved.
    part.ExternalBooksSaved.assign(static_cast<std::size_t>(ExternalBooks), false);
    part.PivotCaches = Caches;
  }
  std::vector<std::u16string> LeftOutWorkbookContent() override { return LeftOut; }
};

// Records each call; writes the smallest parts a reader accepts.
class TFakeParts final : public IXlsxPartWriters {
 public:
  std::vector<std::string>* Log = nullptr;
  void WriteTheme(TOpenXmlWriter&, std::int32_t number) override {
    Log->push_back("theme " + std::to_string(number));
  }
  // The part is opened first, then tied to the workbook under the number given, then filled. One
  // font, fill, border and cell format are enough for the cells, which carry no style of their
  // own.
  void WriteStyles(TOpenXmlWriter& w, std::int32_t number) override {
    Log->push_back("styles " + std::to_string(number));
    w.CreatePart(u"/xl/styles.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
    w.CreateRelationshipFromUri(TOpenXmlNamespaces::WorkbookUri, w.Namespaces().StylesRelType, number);
    w.WriteStartDocument(u"styleSheet", false);
    w.WriteRaw(
        u"<fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill><patternFill "
        u"patternType=\"none\"/></fill></fills><borders count=\"1\"><border/>"
        u"</borders><cellXfs count=\"1\"><xf/></cellXfs>");
    w.WriteEndDocument();
  }
  // The numbers the pivot cache and connections steps are given, when asked.
  bool LogNumbers = false;
  // Logs only on request, so tests that look at the parts alone can compare the log without these
  // steps. No part is written for caches, links, connections or macros.
  void WritePivotCacheParts(TOpenXmlWriter&, std::int32_t first) override {
    if (LogNumbers) Log->push_back("pivot caches " + std::to_string(first));
  }
  void WriteExternalLinks(TOpenXmlWriter&, std::int32_t first) override {
    if (LogNumbers) Log->push_back("external links " + std::to_string(first));
  }
  void WriteConnections(TOpenXmlWriter&, std::int32_t number) override {
    if (LogNumbers) Log->push_back("connections " + std::to_string(number));
  }
  void WriteMacros(TOpenXmlWriter&, std::int32_t number, bool macroEnabled) override {
    if (LogNumbers) Log->push_back("macros " + std::to_string(number) + (macroEnabled ? "" : " not enabled"));
  }
  // Kinds as the model gives them: the workbook writer's counters name the parts.
  std::vector<TFakeSheet>* Sheets = nullptr;
  // The two numbers differ: sheet is the 0-based position in the model, number is the relationship
  // number. Sheet 3 is linked as rId4 even when an earlier sheet was skipped.
  void WriteSheet(TOpenXmlWriter& w, std::int32_t sheet, std::int32_t number,
                  TXlsxLeftOutReporter& leftOut) override {
    // Part names are counted for each kind, not by position: with worksheet, chartsheet,
    // unsupported, worksheet, the last one becomes worksheets/sheet2.xml. The log records that
    // name to show it.
    const TSheetRelationship part = w.GetSheetRelationship(
        static_cast<std::int32_t>(Sheets->at(static_cast<std::size_t>(sheet)).Kind), false);
    w.CreatePart(part.Uri, part.ContentType);
    w.CreateRelationshipFromUri(TOpenXmlNamespaces::WorkbookUri, part.RelationshipType, number);
    Log->push_back("sheet " + std::to_string(sheet) + " " + rtl::Utf16ToUtf8(part.Uri));
    // The same content is reported twice on purpose; the test expects a single warning for the
    // sheet. The name is "S" and one digit, which holds for sheets 0 to 9 only.
    leftOut.Report(u"S" + std::u16string(1, static_cast<char16_t>(u'0' + sheet)), u"drawings");
    leftOut.Report(u"S" + std::u16string(1, static_cast<char16_t>(u'0' + sheet)), u"drawings");
    w.WriteStartDocument(part.ElementName, true);
    // Cell A1 points at shared string 0, so a test that opens the package with a real reader has
    // to put that string in the table first. A chartsheet has no cells and gets an empty root
    // element.
    if (part.ElementName == u"worksheet")
      w.WriteRaw(u"<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>");
    w.WriteEndDocument();
  }
};

// A fixed clock makes the creation time predictable: 8:00 on 1 June 2021, which comes back from
// the file as 2021-06-01T08:00:00.
std::chrono::system_clock::time_point Fixed() {
  using namespace std::chrono;
  return sys_days{year{2021} / 6 / 1} + hours{8};
}

struct TSaved {
  std::vector<std::string> Log;
  std::vector<std::u16string> Reports;  // sheet/kind
};

// Saves the model once and returns the log and the warnings by value. The model's log pointer
// refers to a local of this call, so it is of use only while the save runs and is set anew each
// time.
TSaved Save(TFakeModel& model, TWrittenPackage** out = nullptr, bool logNumbers = false) {
  // Static so that the pointer handed out through out outlives the call. It stays valid until the
  // next Save replaces the package, so a test must finish with one before saving again.
  static std::unique_ptr<TWrittenPackage> last;
  TSaved saved;
  TFakeParts parts;
  parts.LogNumbers = logNumbers;
  model.Log = parts.Log = &saved.Log;
  parts.Sheets = &model.Sheets;
  {
    // Listens only for the inner block, which encloses the whole write. Other kinds of warning are
    // dropped first, because the cast below is right only for the left-out kind.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) return;
      const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
      saved.Reports.push_back(left.SheetName + u"/" + left.Kind);
    });
    last = std::make_unique<TWrittenPackage>([&](TOpenXmlWriter& w) {
      TXlsxRecordWriter writer(w, model, parts, [] { return Fixed(); });
      // With both flags false the macro step is told the file is not macro enabled, which the
      // first test reads in the log.
      writer.Save(false, false);
    });
  }
  if (out != nullptr) *out = last.get();
  return saved;
}

using xlsxtest::Shell;

}  // namespace

// With N = 3 sheets the styles take N + 2 = 5, the theme N + 3 = 6 and the external links start at
// N + 4 = 7. These depend on the sheets alone; the later numbers also move with the external books
// and caches.
TEST(XlsxRecordWriter, ExternalLinksPivotCachesAndConnectionsAreNumberedAfterTheSheets) {
  TFakeModel model;
  model.Sheets = {{u"A"}, {u"B"}, {u"C"}};
  model.ExternalBooks = 1;
  // The second cache is not listed in the workbook. It still counts: connections get 3 + 1 + 2 + 7
  // = 13, where one cache would give 12.
  model.Caches = {{4, true, {}}, {9, false, {}}};
  TWrittenPackage* p = nullptr;
  const TSaved saved = Save(model, &p, true);
  // 3 sheets + 1 external book + 6, + 2 caches + 7, and + 5; caches before the styles and the sheets.
  EXPECT_EQ(saved.Log,
            (std::vector<std::string>{
                "prepare", "theme 6", "pivot caches 10", "styles 5", "sheet 0 /xl/worksheets/sheet1.xml",
                "sheet 1 /xl/worksheets/sheet2.xml", "sheet 2 /xl/worksheets/sheet3.xml", "external links 7",
                "connections 13", "macros 9 not enabled"}));
  // A cache the workbook does not list keeps its number.
  const std::string workbook = p->Text(u"xl/workbook.xml");
  // The closing tag directly after cache 4 is part of the text searched for, so a listed cache 9
  // would fail this check.
  EXPECT_NE(workbook.find("<pivotCaches><pivotCache cacheId=\"4\" r:id=\"rId10\" /></pivotCaches>"),
            std::string::npos)
      << workbook;
}

// Four sheets with an unsupported one in third place. It is skipped but its number is not reused:
// B stays rId4, and styles and theme still count from N = 4, giving 6 and 7.
TEST(XlsxRecordWriter, PartsComeInOrderWithTheirNumbers) {
  TFakeModel model;
  model.Sheets = {{u"A"}, {u"C", TXlsxSheetKind::Chartsheet}, {u"U", TXlsxSheetKind::Unsupported}, {u"B"}};
  model.Kept = std::make_unique<TKeptPackageParts>();
  auto tree = std::make_unique<TPartsAndRelationships>();
  tree->PartName = u"/extra/x.xml";
  tree->ContentType = u"application/xml";
  tree->Data =
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'<', 'x', '/', '>'});
  // The part arrives with the id rId77 in its relationship; that is not among the ids looked for
  // in the root relationships below.
  tree->Relationship = {u"rId77", u"extra/x.xml", u"urn:tabulon-test:kind", 0};
  model.Kept->UnknownParts.push_back(std::move(tree));
  // Workbook-level content belongs to no sheet, so its warnings carry an empty sheet name and read
  // "/pivot caches" and "/connections".
  model.LeftOut = {u"pivot caches", u"connections"};
  TWrittenPackage* p = nullptr;
  const TSaved saved = Save(model, &p);

  // There is no "sheet 2" step: the part writer is not called for the unsupported sheet.
  EXPECT_EQ(saved.Log, (std::vector<std::string>{
                           "prepare", "theme 7", "styles 6", "sheet 0 /xl/worksheets/sheet1.xml",
                           "sheet 1 /xl/chartsheets/sheet1.xml", "sheet 3 /xl/worksheets/sheet2.xml"}));
  // Targets are relative to the folder of the workbook part, hence "worksheets/sheet1.xml" without
  // "xl/".
  const std::string rels = p->Text(u"xl/_rels/workbook.xml.rels");
  EXPECT_NE(
      rels.find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "worksheet\" Target=\"worksheets/sheet1.xml\""),
      std::string::npos)
      << rels;
  EXPECT_NE(
      rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "chartsheet\" Target=\"chartsheets/sheet1.xml\""),
      std::string::npos);
  EXPECT_NE(
      rels.find("Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "worksheet\" Target=\"worksheets/sheet2.xml\""),
      std::string::npos);
  EXPECT_NE(rels.find("Id=\"rId6\""), std::string::npos);  // styles at N + 2
  EXPECT_EQ(rels.find("Id=\"rId3\""), std::string::npos);  // the unsupported sheet's number
  EXPECT_EQ(rels.find("Id=\"rId5\""), std::string::npos);  // no shared strings
  EXPECT_FALSE(p->Has(u"xl/sharedStrings.xml"));
  const std::string workbook = p->Text(u"xl/workbook.xml");
  // The model did describe U to the workbook part, so this shows that the entry is taken out
  // before writing.
  EXPECT_EQ(workbook.find("name=\"U\""), std::string::npos);
  EXPECT_NE(workbook.find("<sheet name=\"B\" sheetId=\"4\" r:id=\"rId4\" />"), std::string::npos) << workbook;

  const std::string root = p->Text(u"_rels/.rels");
  for (const char* id : {"Id=\"rId1\"", "Id=\"rId2\"", "Id=\"rId3\"", "Id=\"rId10000\""})
    EXPECT_NE(root.find(id), std::string::npos) << id << "\n" << root;
  EXPECT_EQ(p->Text(u"extra/x.xml"), "<x/>");

  // Warnings come in the order of the save: sheet by sheet, with U in its own place between S1 and
  // S3, and the workbook-level kinds last. U appears under its real name because the spine reports
  // it, not the fake sheet writer.
  EXPECT_EQ(saved.Reports, (std::vector<std::u16string>{u"S0/drawings", u"S1/drawings",
                                                        u"U/the sheet, whose kind cannot be saved yet",
                                                        u"S3/drawings", u"/pivot caches", u"/connections"}));
}

TEST(XlsxRecordWriter, SavedPackagePassesIndependentReaders) {
  TFakeModel model;
  model.Sheets = {{u"First"}, {u"Second"}};
  // Adding the same text twice gives one entry with two references, matching the two A1 cells that
  // point at string 0. That is what count 2 and uniqueCount 1 say.
  for (int i = 0; i < 2; ++i) model.Strings.AddString(&model.Book, u"hello", {});
  TWrittenPackage* p = nullptr;
  Save(model, &p);
  EXPECT_NE(p->Text(u"xl/sharedStrings.xml").find("count=\"2\" uniqueCount=\"1\""), std::string::npos);

  const bool unzip = xlsxtest::HasTool("unzip"), xmllint = xlsxtest::HasTool("xmllint");
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const bool openpyxl = Shell(python + " -c 'import openpyxl'").second == 0;
  // Skips only if no tool at all is found; with some of them present the script below is built
  // from those. The check of the string counts has already run by then.
  if (!unzip && !xmllint && !openpyxl) GTEST_SKIP() << "no independent reader installed";
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const fs::path dir = fs::temp_directory_path() / ("tabulon_spine_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "saved.xlsx";
  {
    const std::vector<std::uint8_t> bytes = p->Bytes();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the shell opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // One batched call: archive test, every XML part through xmllint, then openpyxl's view.
  std::string script = "cd '" + dir.string() + "' && ";
  if (unzip) script += "unzip -tq saved.xlsx && mkdir -p x && unzip -oq saved.xlsx -d x && ";
  // Needs the folder unpacked by the step before, hence the test for both tools.
  if (unzip && xmllint) script += "find x -name '*.xml' -o -name '*.rels' | xargs xmllint --noout && ";
  if (openpyxl)
    script += python +
              " -c \"import openpyxl; wb = openpyxl.load_workbook('saved.xlsx'); "
              "print(wb.sheetnames, wb['First']['A1'].value, wb['Second']['A1'].value, "
              "wb.properties.created.isoformat())\" && ";
  // Every step is joined with &&, so CHECKED is printed only if all earlier ones succeeded, and a
  // failing step also gives a non-zero status.
  script += "echo CHECKED";
  const auto [out, status] = Shell(script);
  // Removed before the expectations, so a failed check leaves nothing behind.
  fs::remove_all(dir);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("CHECKED"), std::string::npos) << out;
  if (openpyxl) {
    EXPECT_NE(out.find("['First', 'Second'] hello hello 2021-06-01T08:00:00"), std::string::npos) << out;
  }
}
