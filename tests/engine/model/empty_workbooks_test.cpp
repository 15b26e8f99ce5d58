// The embedded empty workbooks: the entry each template version picks, the XF checksum the engine
// checks before it applies the XF extensions, the generator's refusal of broken tables and its
// equal output on reruns, and what olefile, xlrd, gnumeric and LibreOffice read in all five.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/embedded_resources.h"
#include "engine/model/empty_workbook.h"
#include "engine/package/zip.h"
#include "engine/storage/ole2_file.h"
#include "engine/styles/xf_ext_records.h"
#include "platform/rtl/stream.h"
#include "tests/engine/model/outside_readers.h"

using namespace tabulon;

namespace fs = std::filesystem;

// A named namespace: the unity build joins this file with others that have helpers of these names.
namespace ewtest {

// Rewinds first, so the result is the whole stream wherever its position stood. A check of that
// position has to come before this call. An empty stream gives an empty vector without a read.
std::vector<std::uint8_t> Bytes(rtl::TStream& s) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(s.GetSize()));
  s.Seek(0, rtl::TSeekOrigin::Beginning);
  if (!out.empty()) s.Read(out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

// Unwraps the template, an OLE2 compound file, down to the raw bytes of its record stream. The
// file is declared before the reader built on it, so it is destroyed after it.
std::vector<std::uint8_t> WorkbookStream(std::int32_t version) {
  std::unique_ptr<rtl::TStream> file = GetEmptyWorkbook(version);
  TOle2File ole(*file);
  ole.SelectStream(u"Workbook");
  std::vector<std::uint8_t> out(static_cast<std::size_t>(ole.Get_Length()));
  ole.Read(out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

// Binary mode keeps line ends as they are for exact comparisons. A file that can't be opened gives
// an empty string, the same as an empty file, so a caller that must tell them apart checks that
// the file exists.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before another program is started on it.
void WriteFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The process id keeps test processes that run side by side out of each other's folders, and the
// removal clears what an earlier process with the same id left. Two calls with one name in one
// process share a folder, and the second call empties it.
fs::path TempDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Each version is checked twice: by the entry name it maps to, and by comparing the stream it
// returns with that entry read straight from the archive. The versions 0, 5 and -1 share the entry
// without a year.
TEST(EmptyWorkbooks, EveryVersionOutsideOneToFourTakesTheOldestTemplate) {
  const struct {
    std::int32_t version;
    const char16_t* entry;
  } cases[] = {{0, u"EmptyWorkbook.xls"},     {1, u"EmptyWorkbook2007.xls"}, {2, u"EmptyWorkbook2010.xls"},
               {3, u"EmptyWorkbook2013.xls"}, {4, u"EmptyWorkbook2016.xls"}, {5, u"EmptyWorkbook.xls"},
               {-1, u"EmptyWorkbook.xls"}};
  TZippyReader zip;
  zip.Open(GetResourceStream(u"EmptyFiles.zip"));
  EXPECT_EQ(zip.Files().Count(), 5);
  for (const auto& c : cases) {
    EXPECT_EQ(EmptyWorkbookEntryName(c.version), c.entry) << c.version;
    std::unique_ptr<rtl::TStream> s = GetEmptyWorkbook(c.version);
    // This must run before Bytes below, which rewinds the stream and would hide a wrong starting
    // position.
    EXPECT_EQ(s->Seek(0, rtl::TSeekOrigin::Current), 0);
    std::unique_ptr<rtl::TStream> entry = zip.GetFile(c.entry);
    rtl::TMemoryStream copy;
    std::uint8_t buffer[4096];
    // Copies until a read returns nothing, so the length of the entry needn't be known beforehand.
    for (std::int32_t n; (n = entry->Read(buffer, sizeof buffer)) > 0;) copy.Write(buffer, n);
    EXPECT_EQ(Bytes(*s), std::vector<std::uint8_t>(copy.Bytes().begin(), copy.Bytes().end())) << c.version;
  }
}

// The engine applies XFEXT records only when XFCRC counts the XF records and matches their
// checksum; a template that fails that would lose its theme colours on every load.
TEST(EmptyWorkbooks, XFChecksumMatchesTheXFRecords) {
  // Version 0 is left out: its template has 21 XFs, as the reader test below expects, and not the
  // 62 required here.
  for (std::int32_t version = 1; version <= 4; ++version) {
    const std::vector<std::uint8_t> s = WorkbookStream(version);
    // Carried from one XF record to the next: UpdateCRC changes it in place, so the result depends
    // on the order of the records as well as on their bytes.
    std::uint32_t crc = 0;
    std::int32_t xfs = 0, xfExts = 0, checked = 0;
    // Each record is a little-endian id and body size of two bytes each, then the body. The bytes
    // E0 00 14 00 mean id 0x00E0 with 20 bytes of body, so the next record starts 24 bytes further
    // on.
    for (std::size_t pos = 0; pos + 4 <= s.size();) {
      const std::uint32_t id = s[pos] | s[pos + 1] << 8;
      const std::size_t size = s[pos + 2] | s[pos + 3] << 8;
      const std::span<const std::uint8_t> body(s.data() + pos + 4, size);
      if (id == 0x00E0) {
        ++xfs;
        TXFCRCRecord::UpdateCRC(body, crc);
      } else if (id == kXFCRCRecordId) {
        // The record is compared with the count and checksum gathered up to this point, so it
        // passes only if it stands after the XF records it covers.
        const TXFCRCRecord rec(body);
        EXPECT_EQ(rec.XFCount, xfs);
        EXPECT_EQ(rec.Crc, crc);
        ++checked;
      } else if (id == 0x087D) {
        ++xfExts;
      }
      // Stops before the sheet's own records, so the counts below cover the globals alone.
      if (id == 0x000A) break;  // the globals end
      pos += 4 + size;
    }
    // Without this, a template with no XFCRC record would pass, because the comparisons inside the
    // loop would not run.
    EXPECT_EQ(checked, 1) << version;
    EXPECT_EQ(xfs, 62) << version;
    EXPECT_EQ(xfExts, 62) << version;
  }
}

// A broken table stops the build instead of embedding a half-made archive.
TEST(EmptyWorkbooks, GeneratorRefusesBrokenTables) {
  const fs::path dir = TempDir("empty_workbook_tables");
  const char* const bodies[] = {
      "NOSUCHRECORD u16:1\n",
      "XF u16:0 u16:0\n",                     // an XF body is 20 bytes
      "FONT str8{Arial\n",                    // unbalanced text
      "CODEPAGE u8:256\n",                    // value out of range
      "BOUNDSHEET u32:0 u8:0 u8:0\nsheet\n",  // a sheet without a position to fill
      "CODEPAGE u16:1200\n",                  // no file times
  };
  // Names the table files and also picks the last case. It is raised while the file name is built,
  // so the test for 6 below sees a count from one: the sixth body is the one written without its
  // two file times. A body added ahead of it shifts that number.
  int i = 0;
  for (const char* body : bodies) {
    const fs::path table = dir / ("t" + std::to_string(i++) + ".tbl");
    std::string text = "entry E.xls\n";
    if (i != 6) text += "created 2006-01-01\nsaved 2006-01-01\n";
    std::ofstream(table) << text << body;
    // The cases share one output path, so a file left behind by any of them fails the check after
    // the command.
    const fs::path out = dir / "out.zip";
    // The quotes let the paths contain blanks. The error output is dropped because each run here
    // is expected to complain.
    const std::string cmd = std::string("'") + TABULON_GEN_EMPTY_WORKBOOKS + "' '" + out.string() + "' '" +
                            table.string() + "' 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0) << body;
    EXPECT_FALSE(fs::exists(out)) << body;
  }
  fs::remove_all(dir);
}

// Runs the generator twice on the same tables and compares the two archives, then the first one
// with the archive built into the engine. A change to a table without a rebuild of the resource
// fails the second comparison.
TEST(EmptyWorkbooks, GeneratorRerunsGiveTheEmbeddedBytes) {
  const fs::path dir = TempDir("empty_workbook_rerun");
  const std::string tables = TABULON_EMPTY_WORKBOOK_TABLES;
  std::string args;
  // The tables are passed from version 0 to 4. Each argument brings its own leading blank, so the
  // list can follow the quoted output path directly.
  for (int v = 0; v <= 4; ++v) args += " '" + tables + "/empty_workbook_v" + std::to_string(v) + ".tbl'";
  for (const char* name : {"a.zip", "b.zip"}) {
    const std::string cmd =
        std::string("'") + TABULON_GEN_EMPTY_WORKBOOKS + "' '" + (dir / name).string() + "'" + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  const std::string a = ReadText(dir / "a.zip");
  EXPECT_EQ(a, ReadText(dir / "b.zip"));
  const std::vector<std::uint8_t> embedded = Bytes(*GetResourceStream(u"EmptyFiles_zip"));
  EXPECT_EQ(a, std::string(embedded.begin(), embedded.end()));
  fs::remove_all(dir);
}

// One line per file: streams, the two file times, BOF builds, sheets, cells, row height, column
// width, countries, fonts, XFs and styles (xlrd's with formatting for version 0, raw record counts
// for the others, whose built-in style ids xlrd 1.2.0 does not know), and formats 5-8, 41-44.
constexpr char kTemplatesCheckScript[] = R"(import sys, struct
try:
    import olefile, xlrd
except ImportError:
    sys.exit(0)
out = []
for f in sys.argv[1:]:
    o = olefile.OleFileIO(f, raise_defects=olefile.DEFECT_INCORRECT)
    m = o.get_metadata()
    data = o.openstream('Workbook').read()
    counts = {}
    builds = []
    pos = 0
    while pos < len(data):
        rid, size = struct.unpack_from('<HH', data, pos)
        counts[rid] = counts.get(rid, 0) + 1
        if rid == 0x809:
            builds.append(struct.unpack_from('<H', data, pos + 8)[0])
        pos += 4 + size
    v0 = f == 'EmptyWorkbook.xls'
    b = xlrd.open_workbook(f, formatting_info=v0)
    s = b.sheet_by_index(0)
    line = '%s streams=%s times=%s,%s builds=%s sheets=%s cells=%dx%d row=%d col=%d country=%d/%d' % (
        f, '|'.join(sorted('/'.join(p) for p in o.listdir())), m.create_time.date(),
        m.last_saved_time.date(), builds, b.sheet_names(), s.nrows, s.ncols,
        s.default_row_height, s.defcolwidth, b.countries[0], b.countries[1])
    if v0:
        line += ' fonts=%d xfs=%d styles=%s' % (len(b.font_list), len(b.xf_list), sorted(b.style_name_map))
    else:
        line += ' xfs=%d FONT=%d XFCRC=%d XFEXT=%d STYLE=%d STYLEEXT=%d' % (
            len(b.xf_list), counts.get(0x31, 0), counts.get(0x87C, 0), counts.get(0x87D, 0),
            counts.get(0x293, 0), counts.get(0x892, 0))
    out.append(line)
    for k in (5, 6, 7, 8, 41, 42, 43, 44):
        out.append('%d %s' % (k, b.format_map[k].format_str))
open('readers.txt', 'w', encoding='utf-8').write('\n'.join(out) + '\n')
)";

// The position in the list is the version number, which the reader job relies on when it writes
// the files. Copying character by character narrows UTF-16 to bytes and holds only for ASCII
// names.
std::vector<std::string> TemplateFileNames() {
  std::vector<std::string> names;
  for (std::int32_t version = 0; version <= 4; ++version) {
    const std::u16string entry(EmptyWorkbookEntryName(version));
    names.emplace_back(entry.begin(), entry.end());
  }
  return names;
}

modeltest::TReaderJob TemplatesReaderJob() {
  const std::vector<std::string> names = TemplateFileNames();
  modeltest::TReaderJob job;
  job.Name = "empty_workbooks";
  // Captures nothing and builds the names again, because the job outlives this function and its
  // local list.
  job.Write = [](const fs::path& dir) {
    for (std::int32_t version = 0; version <= 4; ++version)
      WriteFile(dir / TemplateFileNames()[static_cast<std::size_t>(version)],
                Bytes(*GetEmptyWorkbook(version)));
    std::ofstream(dir / "check.py") << kTemplatesCheckScript;
  };
  std::string files;
  for (const std::string& n : names) {
    files += " " + n;
    // The last value is the folder that the test below looks in for the converted files.
    job.LibreOffice.push_back({n, modeltest::kLibreOfficeCsv, "lo"});
  }
  std::string gnumeric;
  // Keeps output and messages of each book apart, as in g_EmptyWorkbook2007.xls.csv and
  // g_EmptyWorkbook2007.xls.err. The semicolons let the next book run after one fails.
  for (const std::string& n : names)
    gnumeric += "ssconvert --export-type=Gnumeric_stf:stf_csv " + n + " g_" + n + ".csv 2>g_" + n + ".err; ";
  // A reader that isn't installed leaves no files, and the test takes that as its sign: the script
  // ends quietly without olefile or xlrd, and ssconvert is looked up first. The script compares
  // bare file names, so the books are passed without a folder.
  job.Commands =
      "/usr/bin/python3 check.py" + files + "; if command -v ssconvert >/dev/null; then " + gnumeric + "fi";
  return job;
}

// Runs during static initialisation, so the job is registered before the tests start.
const bool kTemplatesReaderJob = modeltest::RegisterReaderJob(TemplatesReaderJob());

TEST(EmptyWorkbooks, OtherProgramsReadAllFiveTemplates) {
  const fs::path& dir = modeltest::ReaderJobDir("empty_workbooks");
  const std::vector<std::string> names = TemplateFileNames();

  bool anyReader = false;
  if (fs::exists(dir / "readers.txt")) {
    anyReader = true;
    // The literal is split after \x05 because D is a hexadecimal digit and would be read as part
    // of the escape. The S of SummaryInformation is not one, so that name needs no split.
    const std::string streams =
        "streams=\x05"
        "DocumentSummaryInformation|\x05SummaryInformation|Workbook times=2006-09-16,2006-09-16 ";
    // One string for the whole output, in the order the books are passed to the script. Two builds
    // are listed per book because the globals and the single sheet each open with a BOF record.
    std::string want =
        "EmptyWorkbook.xls " + streams +
        "builds=[7422, 7422] sheets=['Sheet1'] cells=0x0 row=255 col=10 country=34/34 fonts=4 xfs=21 "
        "styles=['Comma', 'Comma [0]', 'Currency', 'Currency [0]', 'Normal', 'Percent']\n"
        "5 #,##0\\ \"€\";\\-#,##0\\ \"€\"\n"
        "6 #,##0\\ \"€\";[Red]\\-#,##0\\ \"€\"\n"
        "7 #,##0.00\\ \"€\";\\-#,##0.00\\ \"€\"\n"
        "8 #,##0.00\\ \"€\";[Red]\\-#,##0.00\\ \"€\"\n"
        "41 _-* #,##0\\ _€_-;\\-* #,##0\\ _€_-;_-* \"-\"\\ _€_-;_-@_-\n"
        "42 _-* #,##0\\ \"€\"_-;\\-* #,##0\\ \"€\"_-;_-* \"-\"\\ \"€\"_-;_-@_-\n"
        "43 _-* #,##0.00\\ _€_-;\\-* #,##0.00\\ _€_-;_-* \"-\"??\\ _€_-;_-@_-\n"
        "44 _-* #,##0.00\\ \"€\"_-;\\-* #,##0.00\\ \"€\"_-;_-* \"-\"??\\ \"€\"_-;_-@_-\n";
    const char* const dollarFormats =
        "5 \"$\"#,##0_);\\(\"$\"#,##0\\)\n"
        "6 \"$\"#,##0_);[Red]\\(\"$\"#,##0\\)\n"
        "7 \"$\"#,##0.00_);\\(\"$\"#,##0.00\\)\n"
        "8 \"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)\n"
        "41 _(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)\n"
        "42 _(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)\n"
        "43 _(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)\n"
        "44 _(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)\n";
    // These four books differ only in name and build number, so their expected lines share one
    // pattern and one block of formats. Their order must stay that of versions 1 to 4.
    const std::pair<const char*, int> later[] = {{"EmptyWorkbook2007.xls", 8107},
                                                 {"EmptyWorkbook2010.xls", 12903},
                                                 {"EmptyWorkbook2013.xls", 14420},
                                                 {"EmptyWorkbook2016.xls", 16729}};
    for (const auto& [name, build] : later)
      want += std::string(name) + " " + streams + "builds=[" + std::to_string(build) + ", " +
              std::to_string(build) +
              "] sheets=['Sheet1'] cells=0x0 row=300 col=8 country=1/1 xfs=62 FONT=21 XFCRC=1 XFEXT=62 "
              "STYLE=47 STYLEEXT=47\n" +
              dollarFormats;
    EXPECT_EQ(ReadText(dir / "readers.txt"), want);
  }
  for (const std::string& n : names) {
    if (fs::exists(dir / ("g_" + n + ".csv"))) {
      anyReader = true;
      EXPECT_EQ(ReadText(dir / ("g_" + n + ".csv")), "\n") << n;
      EXPECT_EQ(ReadText(dir / ("g_" + n + ".err")), "") << n;
    }
    // Cuts off the four characters of .xls, so EmptyWorkbook2007.xls is looked up as
    // EmptyWorkbook2007.csv. The ssconvert names above keep the extension.
    const fs::path lo = dir / "lo" / (n.substr(0, n.size() - 4) + ".csv");
    // Tests for the folder, not the file: once LibreOffice has run, a book without a result is a
    // failure and not a missing reader.
    if (fs::exists(dir / "lo")) {
      anyReader = true;
      EXPECT_TRUE(fs::exists(lo)) << n;
      EXPECT_EQ(ReadText(lo), "\n") << n;
    }
  }
  // LibreOffice converts these in one run with the other tests' books: it must have nothing to say.
  if (fs::exists(dir / "lo")) {
    EXPECT_EQ(modeltest::LibreOfficeMessages(), "");
  }
  // Skips only when no reader left any output; a single one is enough for the test to count.
  if (!anyReader) GTEST_SKIP() << "neither python3-olefile/xlrd, ssconvert nor soffice is installed";
}

}  // namespace ewtest
