// Pivot caches, pivot tables and connections of real packages through a load and a save: the parts
// a save writes, their relationships, what it leaves out, and what openpyxl reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/warning_listener.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/zip.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "package_test_support.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

// Loads shared workbooks that hold pivot tables, saves them with this engine, and inspects the
// result in three ways: as unzipped part texts, through openpyxl, and through LibreOffice. The
// helpers form one path: file bytes are opened from memory, saved to bytes again, and unzipped
// into a map from part name to text. Two tests also listen for the warnings a save raises about
// content it leaves out. The LibreOffice copies are registered before the tests run and their
// results are fetched in the last test. Tests whose files or tools are absent are skipped.
const fs::path kPivotShared = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

std::vector<std::uint8_t> PivotFileBytes(const fs::path& path) {
  // A file that cannot be opened gives an empty vector and no error, which is why callers check
  // that it exists first.
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Keys are the zip's entry names, which have no leading slash: xl/workbook.xml, not
// /xl/workbook.xml.
std::map<std::string, std::string> PivotPackageTexts(const std::vector<std::uint8_t>& package) {
  rtl::TMemoryStream in;
  in.Write(package.data(), static_cast<std::int32_t>(package.size()));
  in.SetPosition(0);
  TZippyReader zip;
  zip.Open(in, false);
  std::map<std::string, std::string> parts;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const TZipFileInfo& entry = zip.Files().Item(i);
    std::unique_ptr<rtl::TStream> part = zip.GetFile(entry);
    std::string bytes(static_cast<std::size_t>(part->Size()), '\0');
    part->SetPosition(0);
    // An empty entry stays an empty string in the map, so it can still be told from one that is
    // absent.
    if (!bytes.empty()) part->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    parts[rtl::Utf16ToUtf8(entry.Name)] = std::move(bytes);
  }
  return parts;
}

// The stream lives until this function returns, so the workbook must have taken all it needs from
// it by then.
void OpenShared(TXlsFile& xls, const char* name) {
  const std::vector<std::uint8_t> bytes = PivotFileBytes(kPivotShared / name);
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  xls.Open(in);
}

std::vector<std::uint8_t> SaveAs(TXlsFile& xls, TFileFormats format) {
  rtl::TMemoryStream out;
  xls.Save(out, format);
  // Copies the bytes out, since the stream that owns them ends here.
  return {out.Bytes().begin(), out.Bytes().end()};
}

// From the root element on: the declaration is the writer's.
std::string FromRoot(const std::string& xml, const std::string& root) {
  // Gives an empty string when the root is not found, so a comparison with a real part then fails.
  const std::size_t at = xml.find("<" + root);
  return at == std::string::npos ? std::string() : xml.substr(at);
}

// Searching backwards from position 0 can match at the very start and nowhere else, which makes it
// a prefix test. A prefix that ends in a number's place, such as xl/pivotTables/pivotTable, does
// not count the _rels entries.
std::size_t PartsStartingWith(const std::map<std::string, std::string>& parts, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& [name, text] : parts)
    if (name.rfind(prefix, 0) == 0) ++n;
  return n;
}

TEST(XlsxPivotParts, CachesAskForARefreshAndPivotTablesAndConnectionsComeBack) {
  if (!fs::exists(kPivotShared / "ExcelPivotTableSample.xlsx")) GTEST_SKIP() << "shared test files absent";
  TXlsFile xls;
  OpenShared(xls, "ExcelPivotTableSample.xlsx");
  // The package as it was before the load, to compare the connections with.
  const auto source = PivotPackageTexts(PivotFileBytes(kPivotShared / "ExcelPivotTableSample.xlsx"));
  const auto saved = PivotPackageTexts(SaveAs(xls, TFileFormats::Xlsx));

  for (const char* name :
       {"xl/pivotCache/pivotCacheDefinition1.xml", "xl/pivotCache/pivotCacheDefinition2.xml"}) {
    ASSERT_EQ(saved.count(name), 1u) << name;
    const std::string& xml = saved.at(name);
    // Exactly one such attribute: a definition that already had it must not get a second, which
    // would make the XML malformed. The leading space keeps longer attribute names with the same
    // ending from matching.
    EXPECT_EQ(tabulon::test::Count(xml, " invalid="), 1u) << xml;
    EXPECT_NE(xml.find("refreshOnLoad=\"1\""), std::string::npos);
    EXPECT_NE(xml.find("upgradeOnRefresh=\"1\""), std::string::npos);
    // In a cache definition r:id names the records part. As that part is not written, the
    // attribute has to go too, or it would point at nothing.
    EXPECT_EQ(xml.find("r:id="), std::string::npos);
  }
  // The records are not kept: nothing holds or names them.
  EXPECT_EQ(PartsStartingWith(saved, "xl/pivotCache/pivotCacheRecords"), 0u);
  // With the records gone the definitions have no relationship left, so no relationship parts are
  // expected for them.
  EXPECT_EQ(PartsStartingWith(saved, "xl/pivotCache/_rels/"), 0u);
  EXPECT_EQ(PartsStartingWith(saved, "xl/pivotTables/pivotTable"), 2u);
  for (const char* rels :
       {"xl/pivotTables/_rels/pivotTable1.xml.rels", "xl/pivotTables/_rels/pivotTable2.xml.rels"}) {
    ASSERT_EQ(saved.count(rels), 1u) << rels;
    EXPECT_NE(saved.at(rels).find("Id=\"rId1\""), std::string::npos) << saved.at(rels);
    // The path is relative to xl/pivotTables. The number is left off because either cache may
    // belong to either table.
    EXPECT_NE(saved.at(rels).find("Target=\"../pivotCache/pivotCacheDefinition"), std::string::npos);
  }
  // The connections come back element for element; the root's declarations may come in another
  // order.
  ASSERT_EQ(saved.count("xl/connections.xml"), 1u);
  const std::string connections = FromRoot(saved.at("xl/connections.xml"), "connections");
  const std::string original = FromRoot(source.at("xl/connections.xml"), "connections");
  // Compares from the end of the root's start tag, which leaves the order of its declarations out
  // of it; the loop below looks for those one by one.
  EXPECT_EQ(connections.substr(connections.find('>')), original.substr(original.find('>')));
  for (const char* declaration : {"xmlns:mc", "mc:Ignorable", "xmlns:xr16", "xmlns"})
    EXPECT_NE(connections.substr(0, connections.find('>')).find(declaration), std::string::npos)
        << declaration;
  const std::string& workbook = saved.at("xl/workbook.xml");
  EXPECT_NE(workbook.find("<pivotCaches><pivotCache cacheId="), std::string::npos) << workbook;
}

TEST(XlsxPivotParts, APivotTableWithoutCacheGoesAndSoDoesTheCacheNoneUses) {
  if (!fs::exists(kPivotShared / "ExcelPivotTableSample.xlsx")) GTEST_SKIP() << "shared test files absent";
  TXlsFile xls;
  OpenShared(xls, "ExcelPivotTableSample.xlsx");
  // Plain pointers to tables the workbook owns, so the workbook must stay alive and its lists
  // unchanged while they are used.
  std::vector<TXlsxPivotTable*> tables;
  TSheetList& sheets = xls.Workbook().Sheets();
  for (std::int32_t i = 0; i < sheets.Get_Count(); ++i)
    for (std::int32_t k = 0; k < sheets.Get_Item(i)->PivotTables->Get_Count(); ++k)
      tables.push_back(sheets.Get_Item(i)->PivotTables->Get_Item(k));
  ASSERT_EQ(tables.size(), 2u);
  // The two tables must not share a cache. If they did, cutting one loose would leave no cache
  // without a user and the later counts would prove nothing.
  ASSERT_NE(tables[0]->Cache, tables[1]->Cache);
  // As a pivot table whose cache id matched no cache when it was read.
  tables[0]->Cache = nullptr;
  std::vector<std::u16string> reports;
  // The optional allows the listener to be removed with reset() before the checks, while the
  // variables it fills stay in scope. The scope object is built in place, so it need not be copied
  // or moved.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        // Other warnings a save may raise are let through unrecorded. The kind also decides the
        // cast that follows, so this test has to come first.
        if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) return;
        const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
        reports.push_back(left.SheetName + u"/" + left.Kind);
      });
  std::vector<std::uint8_t> bytes;
  bytes = SaveAs(xls, TFileFormats::Xlsx);
  listening.reset();
  ASSERT_EQ(reports.size(), 1u);
  // The sheet's name stands before the slash and depends on the file, so just the ending is
  // compared.
  EXPECT_TRUE(reports[0].ends_with(u"/the pivot tables without a pivot cache"));
  const auto saved = PivotPackageTexts(bytes);
  EXPECT_EQ(PartsStartingWith(saved, "xl/pivotTables/pivotTable"), 1u);
  // The dropped one took no number.
  EXPECT_EQ(saved.count("xl/pivotTables/pivotTable1.xml"), 1u);
  // Two tables with a cache apiece went in. One table lost its cache, nothing refers to that cache
  // any more, and one definition is left.
  EXPECT_EQ(PartsStartingWith(saved, "xl/pivotCache/pivotCacheDefinition"), 1u);
  // The space after the name keeps the enclosing pivotCaches element out of the count.
  EXPECT_EQ(tabulon::test::Count(saved.at("xl/workbook.xml"), "<pivotCache "), 1u);
}

TEST(XlsxPivotParts, ABinarySaveLeavesPivotsAndConnectionsOutWithAReport) {
  if (!fs::exists(kPivotShared / "ExcelPivotTableSample.xlsx")) GTEST_SKIP() << "shared test files absent";
  TXlsFile xls;
  OpenShared(xls, "ExcelPivotTableSample.xlsx");
  std::vector<std::u16string> reports;
  {
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) return;
      const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
      reports.push_back(left.SheetName + u"/" + left.Kind);
    });
    // The bytes are dropped; this test is about the reports alone.
    SaveAs(xls, TFileFormats::Xls);
  }
  const auto has = [&](const std::u16string& report) {
    return std::find(reports.begin(), reports.end(), report) != reports.end();
  };
  // Caches and connections belong to the workbook, so their reports have an empty sheet name and
  // start with the slash.
  EXPECT_TRUE(has(u"/the pivot caches"));
  EXPECT_TRUE(has(u"/the connections"));
  // Pivot tables are reported with the name of their sheet, so these reports are matched by their
  // ending.
  std::size_t pivotSheets = 0;
  for (const std::u16string& r : reports)
    if (r.ends_with(u"/the pivot tables")) ++pivotSheets;
  EXPECT_GE(pivotSheets, 1u);
}

TEST(XlsxPivotParts, OpenpyxlReadsThePivotTablesBack) {
  if (!fs::exists(kPivotShared / "WithChartSheet.xlsx")) GTEST_SKIP() << "shared test files absent";
  if (!xlsxtest::HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl not installed";
  // The process id in the name keeps parallel test processes apart.
  const fs::path dir = fs::temp_directory_path() / ("tabulon_pivot_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* name : {"ExcelPivotTableSample.xlsx", "WithChartSheet.xlsx"}) {
    TXlsFile xls;
    OpenShared(xls, name);
    const std::vector<std::uint8_t> bytes = SaveAs(xls, TFileFormats::Xlsx);
    // The stream is a temporary and closes at the end of the statement, so the package is complete
    // before any tool opens it.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::ofstream(dir / "pivots.py") << R"PY(
import sys, openpyxl
for f in sys.argv[1:]:
    for ws in openpyxl.load_workbook(f).worksheets:
        for p in ws._pivots:
            c = p.cache; s = c.cacheSource.worksheetSource
            print(f, ws.title, p.name, p.location.ref, s.ref if s else None, s.sheet if s else None,
                  c.invalid, c.refreshOnLoad)
print('DONE')
)PY";
  // The originals are passed by full path and our saves by bare name, so the printed lines differ
  // in their first word until the folder is cut off below.
  std::string originals;
  for (const char* name : {"ExcelPivotTableSample.xlsx", "WithChartSheet.xlsx"})
    originals += " '" + (kPivotShared / name).string() + "'";
  // Every part of our saves well-formed, namespaces included, where xmllint is installed.
  const std::string xmllint =
      xlsxtest::HasTool("xmllint") && xlsxtest::HasTool("unzip")
          ? "for f in *.xlsx; do mkdir -p \"x_$f\" && unzip -oq \"$f\" -d \"x_$f\"; done && "
            "find x_* -name '*.xml' -o -name '*.rels' | xargs xmllint --noout && "
          : "";
  // The steps are joined with &&, so a failed lint gives a nonzero status and the Python script is
  // not run.
  const auto [ours, status] = xlsxtest::Shell("cd '" + dir.string() + "' && " + xmllint + xlsxtest::Python() +
                                              " pivots.py ExcelPivotTableSample.xlsx WithChartSheet.xlsx");
  const auto [theirs, status2] =
      xlsxtest::Shell("cd '" + dir.string() + "' && " + xlsxtest::Python() + " pivots.py" + originals);
  // Removed before the checks, because a failing ASSERT returns at once and would leave the folder
  // behind.
  fs::remove_all(dir);
  ASSERT_EQ(status, 0) << ours;
  ASSERT_EQ(status2, 0) << theirs;
  // Each pivot table as the original has it, its cache now invalid and refreshed on load.
  std::size_t lines = 0;
  for (std::size_t at = 0, next; (next = theirs.find('\n', at)) != std::string::npos; at = next + 1) {
    std::string line = theirs.substr(at, next - at);
    if (line == "DONE") continue;
    // Cuts the folder from the printed path. It takes the last slash of the whole line, so it
    // relies on sheet and pivot table names without one.
    line = line.substr(line.rfind('/') + 1);
    // Finds the space before the last two words, which are the two cache flags. A line ending in
    // "Data False None" is cut after "Data" and then ends in "Data True True".
    const std::size_t flags = line.rfind(' ', line.rfind(' ') - 1);
    const std::string expected = line.substr(0, flags) + " True True";
    // Searches the whole output, so the order of the lines does not matter.
    EXPECT_NE(ours.find(expected), std::string::npos) << expected << "\n" << ours;
    ++lines;
  }
  // Two tables in the first file and five in the second. The fixed number keeps the loop from
  // passing with nothing compared.
  EXPECT_EQ(lines, 7u) << theirs;
}

// Each shared pivot file as it is, and as this engine saves it, for LibreOffice to open and save.
const char* const kPivotFiles[] = {"ExcelPivotTableSample.xlsx", "WithChartSheet.xlsx"};

// Runs while the globals are initialised, so the copies are registered before any test asks the
// batch for a result. It must stay below kPivotShared and kPivotFiles, since globals of one file
// are initialised in the order they are written.
const bool kPivotCopiesRegistered = [] {
  for (const char* file : kPivotFiles) {
    // The stem becomes part of the batch key, as in pivot_theirs_WithChartSheet. The last test
    // builds the same key to fetch the result, so both have to change together.
    const std::string stem = fs::path(file).stem().string();
    // The callback keeps the pointer to the file name, which is a string literal and therefore
    // valid whenever it is called. With the error code passed in, a failed copy makes it return
    // false rather than throw.
    xlsxtest::TConversionBatch::Get().Register("pivot_theirs_" + stem, {xlsxtest::TConverter::OfficeXlsx},
                                               [file](const fs::path& to) {
                                                 std::error_code failed;
                                                 fs::copy_file(kPivotShared / file, to, failed);
                                                 return !failed;
                                               });
    xlsxtest::TConversionBatch::Get().Register(
        "pivot_ours_" + stem, {xlsxtest::TConverter::OfficeXlsx}, [file](const fs::path& to) {
          // Without this check a missing file would be opened as an empty package, since reading
          // it raises no error.
          if (!fs::exists(kPivotShared / file)) return false;
          TXlsFile xls;
          OpenShared(xls, file);
          const std::vector<std::uint8_t> bytes = SaveAs(xls, TFileFormats::Xlsx);
          std::ofstream(to, std::ios::binary)
              .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
          return true;
        });
  }
  // The value itself carries nothing; a variable has to be initialised for the registration to
  // run.
  return true;
}();

// LibreOffice rebuilds the pivot tables of our saves from their sources, and writes them as it
// writes those of the files we read: same sheets, locations and sources, and the same names (it
// renames a name used twice, not always the same one of the two).
TEST(XlsxPivotParts, LibreOfficeReadsOurPivotTablesAsItReadsTheOriginals) {
  ASSERT_TRUE(kPivotCopiesRegistered);
  if (!fs::exists(kPivotShared / "WithChartSheet.xlsx")) GTEST_SKIP() << "shared test files absent";
  if (!xlsxtest::HasTool("soffice")) GTEST_SKIP() << "LibreOffice not installed";
  if (!xlsxtest::HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl not installed";
  auto& batch = xlsxtest::TConversionBatch::Get();
  std::string files;
  // The order theirs, then ours, fixes the positions used below: 0 and 1 are the first file, 2 and
  // 3 the second.
  for (const char* file : kPivotFiles)
    for (const char* side : {"theirs", "ours"}) {
      const fs::path out = batch.Result(std::string("pivot_") + side + "_" + fs::path(file).stem().string(),
                                        xlsxtest::TConverter::OfficeXlsx);
      // An empty path means there is no converted file; the batch's log goes into the message to
      // show why.
      ASSERT_FALSE(out.empty()) << side << " " << file << "\n" << batch.Log();
      files += " '" + out.string() + "'";
    }
  const fs::path script =
      fs::temp_directory_path() / ("tabulon_pivot_office_" + std::to_string(::getpid()) + ".py");
  // The side is the second piece of a file name split at its first two underscores:
  // pivot_ours_WithChartSheet.xlsx gives ours. Names go on lines of their own so that they can be
  // compared apart from the rest.
  std::ofstream(script) << R"PY(
import sys, openpyxl
for f in sys.argv[1:]:
    print('FILE', f.split('/')[-1].split('_', 2)[1])
    for ws in openpyxl.load_workbook(f).worksheets:
        for p in ws._pivots:
            s = p.cache.cacheSource.worksheetSource
            print(ws.title, p.location.ref, s.ref if s else None, s.sheet if s else None)
            print('NAME', p.name)
)PY";
  const auto [out, status] = xlsxtest::Shell(xlsxtest::Python() + " '" + script.string() + "'" + files);
  fs::remove(script);
  ASSERT_EQ(status, 0) << out;
  // Per file, theirs then ours: the pivot tables agree line for line, their names as a set.
  std::vector<std::string> listings;
  // Grows together with listings, so one index means the same file in both.
  std::vector<std::vector<std::string>> names;
  for (std::size_t at = 0, next; (next = out.find('\n', at)) != std::string::npos; at = next + 1) {
    const std::string line = out.substr(at, next - at);
    if (line.rfind("FILE ", 0) == 0) {
      listings.emplace_back();
      names.emplace_back();
    } else if (listings.empty()) {
      // Skips whatever is printed before the first FILE line, when there is no entry yet to add
      // to.
      continue;
    } else if (line.rfind("NAME ", 0) == 0) {
      names.back().push_back(line.substr(5));
    } else {
      listings.back() += line + "\n";
    }
  }
  // Two files with two sides each.
  ASSERT_EQ(listings.size(), 4u) << out;
  // Sorting makes the comparison independent of which of two equal names LibreOffice renamed.
  for (auto& set : names) std::sort(set.begin(), set.end());
  // The fixed sizes, 2 here and 5 for the other file, keep two empty listings from counting as
  // equal.
  EXPECT_EQ(names[0].size(), 2u) << listings[0];
  EXPECT_EQ(listings[1], listings[0]);
  EXPECT_EQ(names[1], names[0]);
  EXPECT_EQ(names[2].size(), 5u) << listings[2];
  EXPECT_EQ(listings[3], listings[2]);
  EXPECT_EQ(names[3], names[2]);
}

}  // namespace
