// The macro project through the workbook interface: a binary file's project storage handed out
// and saved into a macro-enabled package, kept from a package, and removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/formula_holders.h"
#include "engine/core/warning_listener.h"
#include "engine/model/references.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/zip.h"
#include "engine/storage/ole2_file.h"
#include "engine/tables/xlsx_pivot.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/support/process_slots.h"

namespace {

using namespace tabulon;
namespace fs = std::filesystem;

// The tests work on byte vectors in memory: one pair of helpers opens and saves a workbook, and
// the others list the streams of a compound file or pull one part out of a zip package, so that a
// project can be compared byte for byte wherever it travels. Tests that need the shared macro
// workbook skip when it is absent, while the numbering test builds its own book. The last test
// depends on a batch registered under the name "macros": a producer writes the untouched and the
// stripped file, a Python script dumps both into macros.txt, and the test compares the two dumps.
const fs::path kMacroShared = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

void OpenBytes(TXlsFile& xls, const std::vector<std::uint8_t>& bytes) {
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Back to the first byte after the write, so that the open reads the whole file.
  in.SetPosition(0);
  xls.Open(in);
}

std::vector<std::uint8_t> Saved(TXlsFile& xls, TFileFormats format) {
  rtl::TMemoryStream out;
  xls.Save(out, format);
  // The two iterators copy the bytes into a vector of the caller's own, as the stream ends with
  // this function.
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The stream names of a compound file, each the last component of its path.
std::vector<std::string> StreamNames(const std::vector<std::uint8_t>& bytes) {
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  TOle2File file(in);
  std::vector<std::string> names;
  for (const std::u16string& path : file.ListStreams()) {
    // Components follow a U+0000 each: keep the last two.
    const std::size_t last = path.rfind(u'\0');
    // For "\0A\0VBA\0dir", last is 6 and before is 2, so the name kept is "VBA\0dir". A path whose
    // one U+0000 is at 0 is kept whole; the check also stops last - 1 from wrapping round to npos.
    const std::size_t before = last == 0 ? std::u16string::npos : path.rfind(u'\0', last - 1);
    names.push_back(rtl::Utf16ToUtf8(path.substr(before == std::u16string::npos ? 0 : before + 1)));
  }
  // The separators are still null characters in the UTF-8 text. As slashes they can be matched by
  // plain literals such as "VBA/dir", which a null would cut short.
  for (std::string& n : names) std::replace(n.begin(), n.end(), '\0', '/');
  return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The part's bytes, empty when absent.
std::vector<std::uint8_t> PackagePart(const std::vector<std::uint8_t>& package, std::u16string_view name) {
  rtl::TMemoryStream in;
  in.Write(package.data(), static_cast<std::int32_t>(package.size()));
  in.SetPosition(0);
  TZippyReader zip;
  zip.Open(in, false);
  // An absent part and a part of no bytes give the same result, so a test for absence is a test
  // for empty bytes.
  if (!zip.FileExists(name)) return {};
  auto s = zip.GetFile(name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s->GetSize()));
  if (!bytes.empty()) s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// An absent part reads as empty text: a search in it finds nothing and the expectation fails, with
// no exception on the way.
std::string TextPart(const std::vector<std::uint8_t>& package, std::u16string_view name) {
  const std::vector<std::uint8_t> bytes = PackagePart(package, name);
  return std::string(bytes.begin(), bytes.end());
}

TEST(XlsFileMacros, ABinaryProjectGoesIntoAMacroEnabledPackageAndComesBack) {
  const fs::path source = kMacroShared / "SimpleMacro.xls";
  if (!fs::exists(source)) GTEST_SKIP() << "shared test files absent";
  std::ifstream file(source, std::ios::binary);
  // The empty braces stand for the default iterator, the end of the stream. This iterator takes
  // raw characters, so no whitespace byte is skipped.
  const std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(file)), {});
  TXlsFile xls;
  OpenBytes(xls, original);
  EXPECT_TRUE(xls.HasMacros());
  // The two queries differ by origin: a project read from a binary file counts as macros but not
  // as package macros. After the package is opened below, both are true.
  EXPECT_FALSE(xls.HasMacroXlsm());
  const std::vector<std::uint8_t> project = xls.GetMacroData();
  ASSERT_FALSE(project.empty());
  // The project handed out is a compound file in its own right, as it can be listed like one.
  EXPECT_TRUE(Holds(StreamNames(project), "VBA/dir"));

  const std::vector<std::uint8_t> xlsm = Saved(xls, TFileFormats::Xlsm);
  EXPECT_EQ(PackagePart(xlsm, u"xl/vbaProject.bin"), project);
  // One sheet-count-dependent number: N + S + 5.
  const std::string rels = TextPart(xlsm, u"xl/_rels/workbook.xml.rels");
  // Only the presence of the relationship is checked here; its number is checked in the test of
  // numbering below.
  const std::size_t at = rels.find("relationships/vbaProject");
  ASSERT_NE(at, std::string::npos) << rels;
  const std::string types = TextPart(xlsm, u"[Content_Types].xml");
  EXPECT_NE(types.find("application/vnd.ms-excel.sheet.macroEnabled.main+xml"), std::string::npos);
  EXPECT_NE(types.find("application/vnd.ms-office.vbaProject"), std::string::npos);
  // Not into a package that cannot hold macros.
  EXPECT_TRUE(PackagePart(Saved(xls, TFileFormats::Xlsx), u"xl/vbaProject.bin").empty());

  TXlsFile again;
  OpenBytes(again, xlsm);
  EXPECT_TRUE(again.HasMacroXlsm());
  EXPECT_TRUE(again.HasMacros());
  EXPECT_EQ(again.GetMacroData(), project);
  EXPECT_EQ(PackagePart(Saved(again, TFileFormats::Xlsm), u"xl/vbaProject.bin"), project);
  // A binary save of the package leaves its project out, and says so.
  std::vector<std::u16string> reports;
  {
    // The handler lives for this block alone, so reports holds what the binary save says and
    // nothing from the opens and saves before it.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      // This check must come before the cast below, which is valid for this kind of error alone.
      if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) return;
      const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
      reports.push_back(left.SheetName + u"/" + left.Kind);
    });
    Saved(again, TFileFormats::Xls);
  }
  // Nothing stands before the slash because the report has an empty sheet name: the project
  // belongs to the workbook, not to a sheet.
  EXPECT_NE(std::find(reports.begin(), reports.end(), u"/the macros"), reports.end());
}

TEST(XlsFileMacros, RemovedMacrosLeaveTheBinaryFileAndItsCells) {
  const fs::path source = kMacroShared / "SimpleMacro.xls";
  if (!fs::exists(source)) GTEST_SKIP() << "shared test files absent";
  std::ifstream file(source, std::ios::binary);
  const std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(file)), {});
  TXlsFile xls;
  OpenBytes(xls, original);
  // Read before the removal, to be compared with the cell of the saved and reopened file.
  const TCellValue a1 = xls.GetCellValue(1, 1);
  // Either layout of the project will do. Without this check the search for leftover names below
  // would also pass on a file that never had a project.
  ASSERT_TRUE(Holds(StreamNames(original), "_VBA_PROJECT_CUR/PROJECT") ||
              Holds(StreamNames(original), "VBA/dir"));
  xls.RemoveMacros();
  EXPECT_FALSE(xls.HasMacros());
  EXPECT_TRUE(xls.GetMacroData().empty());
  const std::vector<std::uint8_t> xlsBytes = Saved(xls, TFileFormats::Xls);
  for (const std::string& name : StreamNames(xlsBytes)) {
    // A search for part of a name also catches longer ones, such as _VBA_PROJECT.
    EXPECT_EQ(name.find("VBA"), std::string::npos) << name;
    EXPECT_EQ(name.find("PROJECT"), std::string::npos) << name;
  }
  TXlsFile again;
  OpenBytes(again, xlsBytes);
  EXPECT_FALSE(again.HasMacros());
  EXPECT_EQ(again.GetCellValue(1, 1), a1);
  // Empty bytes change nothing.
  again.SetMacrodata({});
  EXPECT_FALSE(again.HasMacros());
}

// The Id of the workbook relationship whose target is the one given; empty when there is none.
std::string WorkbookRelIdOf(const std::vector<std::uint8_t>& package, const std::string& target) {
  const std::string rels = TextPart(package, u"xl/_rels/workbook.xml.rels");
  // The quotes on both sides make the match exact, so a target that merely ends in the same file
  // name is not taken.
  const std::size_t at = rels.find("Target=\"" + target + "\"");
  if (at == std::string::npos) return {};
  const std::size_t start = rels.rfind("<Relationship ", at);
  const std::size_t id = rels.find("Id=\"", start);
  // The Id has to stand before the Target in its element. An Id found later may belong to the next
  // relationship, so it counts as none.
  if (id == std::string::npos || id > at) return {};
  // With the element at 0, Id=" is found at 14 and the closing quote at 22: four characters from
  // 18, "rId9".
  return rels.substr(id + 4, rels.find('"', id + 4) - id - 4);
}

TEST(XlsFileMacros, TheProjectAndTheConnectionsAreNumberedAfterSheetsBooksAndCaches) {
  struct Case {
    const char* name;
    bool otherBook;  // a book record besides this workbook's own
    const char* project;
    const char* connections;
  };
  // 3 sheets + S book records + 5 for the project; + 2 caches + 7 for the connections.
  const Case cases[] = {{"one record", false, "rId9", "rId13"}, {"two records", true, "rId10", "rId14"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    xls.NewFile(3);
    TWorkbookGlobals& g = xls.Workbook().Globals();
    g.Get_References().EnsureLocalSupBook(3);
    if (c.otherBook) {
      ASSERT_GE(g.Get_References().AddSheetFromExternalFile(u"C:\\Data\\Book.xlsx", u"S", u"S"), 0);
      xls.SetCellValue(1, 1, TCellValue(TFormula::Create(u"='C:\\Data\\[Book.xlsx]S'!A1")), -1);
    }
    // Two pivot caches that a save keeps though no pivot table uses them (as timelines' caches are).
    for (std::int64_t id : {3, 4}) {
      auto cache = std::make_unique<TXlsxPivotCache>();
      cache->CacheId = id;
      cache->Timeline = true;
      cache->Attributes = std::make_unique<std::vector<TXlsxAttribute>>();
      g.XlsxPivotCaches->Add(std::move(cache));
    }
    g.XlsxConnections =
        u"<connections xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><connection "
        u"id=\"1\" name=\"q\" type=\"1\" refreshedVersion=\"6\"/></connections>";
    // Four bytes are no complete compound file, yet they must count as macros and reach the
    // package unchanged.
    xls.SetMacrodata({0xD0, 0xCF, 0x11, 0xE0});
    ASSERT_TRUE(xls.HasMacros());

    const std::vector<std::uint8_t> xlsm = Saved(xls, TFileFormats::Xlsm);
    EXPECT_EQ(WorkbookRelIdOf(xlsm, "vbaProject.bin"), c.project)
        << TextPart(xlsm, u"xl/_rels/workbook.xml.rels");
    EXPECT_EQ(WorkbookRelIdOf(xlsm, "connections.xml"), c.connections);
    // The other book is the second record, hence externalLink2. With one record there is no such
    // part, and the helper returns an empty id.
    EXPECT_EQ(WorkbookRelIdOf(xlsm, "externalLinks/externalLink2.xml"), c.otherBook ? "rId8" : "");
    EXPECT_EQ(PackagePart(xlsm, u"xl/vbaProject.bin"), (std::vector<std::uint8_t>{0xD0, 0xCF, 0x11, 0xE0}));
    // A package without macros keeps the other numbers.
    const std::vector<std::uint8_t> xlsx = Saved(xls, TFileFormats::Xlsx);
    EXPECT_EQ(WorkbookRelIdOf(xlsx, "vbaProject.bin"), "");
    // Leaving the project out does not close the gap: in the first case the connections stay at
    // rId13.
    EXPECT_EQ(WorkbookRelIdOf(xlsx, "connections.xml"), c.connections);
  }
}

// SimpleMacro.xls as read, and as saved after RemoveMacros, for xlrd and olefile.
void ProduceMacroFiles(const fs::path& dir) {
  const fs::path source = kMacroShared / "SimpleMacro.xls";
  if (!fs::exists(source)) return;
  // Overwriting lets the producer run again in a directory that already holds the files.
  fs::copy_file(source, dir / "SimpleMacro-original.xls", fs::copy_options::overwrite_existing);
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(source.string()));
  xls.RemoveMacros();
  xls.Save(rtl::Utf8ToUtf16((dir / "SimpleMacro-removed.xls").string()), TFileFormats::Xls, u'\t', nullptr);
}

// Each line is the reader, the file and the values, parted by tabs; %r keeps a cell with a line
// break on one line. A module that cannot be imported is passed over, so macros.txt is written
// even with no reader at hand. The newline at the end matters, as MacroReaderLines drops an
// unfinished last line.
constexpr char kMacroReaders[] = R"(out = []
names = ['SimpleMacro-original.xls', 'SimpleMacro-removed.xls']
try:
    import xlrd
    for f in names:
        b = xlrd.open_workbook(f)
        for s in b.sheets():
            for r in range(s.nrows):
                for c in range(s.ncols):
                    if s.cell_type(r, c) != xlrd.XL_CELL_EMPTY:
                        out.append('xlrd\t%s\t%s\t%d\t%d\t%r' % (f, s.name, r, c, s.cell_value(r, c)))
except ImportError:
    pass
try:
    import olefile
    for f in names:
        o = olefile.OleFileIO(f)
        out.append('ole\t%s\t%s' % (f, '|'.join('/'.join(p) for p in o.listdir(streams=True, storages=True))))
except ImportError:
    pass
open('macros.txt', 'w', encoding='utf-8').write('\n'.join(out) + '\n')
)";

const apitest::TReaderBatchProducer kMacroProducer("macros", kMacroReaders, ProduceMacroFiles);

// The lines of one reader about one file, the file's name taken out.
std::vector<std::string> MacroReaderLines(const std::string& text, const std::string& reader,
                                          const std::string& file) {
  std::vector<std::string> lines;
  // Taking the file name out with the prefix is what lets the lines of the original and of the
  // stripped file be compared directly.
  const std::string prefix = reader + "\t" + file + "\t";
  for (std::size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
    if (text.compare(at, prefix.size(), prefix) == 0)
      lines.push_back(text.substr(at + prefix.size(), next - at - prefix.size()));
  return lines;
}

TEST(XlsFileMacros, OtherReadersSeeTheCellsAndNoProjectAfterRemoveMacros) {
  if (!fs::exists(kMacroShared / "SimpleMacro.xls")) GTEST_SKIP() << "shared test files absent";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("macros");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 not present";
  std::ifstream err(batch.Dir / "reader.err");
  // A reader.err that does not exist also reads as empty and passes.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(err)), {}), "");
  ASSERT_TRUE(fs::exists(batch.Dir / "macros.txt"));
  std::ifstream in(batch.Dir / "macros.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::vector<std::string> before = MacroReaderLines(text, "xlrd", "SimpleMacro-original.xls");
  if (before.empty() && text.find("ole\t") == std::string::npos) GTEST_SKIP() << "neither xlrd nor olefile";
  // With olefile alone both lists are empty and this holds trivially; the storage checks below
  // then carry the test.
  EXPECT_EQ(MacroReaderLines(text, "xlrd", "SimpleMacro-removed.xls"), before) << text;
  const std::vector<std::string> ole = MacroReaderLines(text, "ole", "SimpleMacro-original.xls");
  // Without olefile the test ends here, with the cells already compared.
  if (ole.empty()) return;
  EXPECT_NE(ole[0].find("_VBA_PROJECT_CUR"), std::string::npos) << ole[0];
  const std::vector<std::string> removed = MacroReaderLines(text, "ole", "SimpleMacro-removed.xls");
  // The script writes one olefile line per file, listing all its storages and streams.
  ASSERT_EQ(removed.size(), 1u) << text;
  EXPECT_EQ(removed[0].find("_VBA_PROJECT"), std::string::npos) << removed[0];
  EXPECT_NE(removed[0].find("Workbook"), std::string::npos) << removed[0];
}

}  // namespace
