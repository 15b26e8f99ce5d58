// Notes and form controls of real workbooks through the workbook object: a save in the other
// format (or the same one) holds the notes other readers saw in the original, and the buttons of a
// binary file become control parts that a package save keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/package/zip.h"
#include "platform/rtl/stream.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

struct TNotesCase {
  const char* Source;
  const char* Extension;
};

// Each source, saved in the format after it.
constexpr TNotesCase kNotesCases[] = {
    {"comments.xls", ".xlsx"},
    {"SimpleWithComments.xlsx", ".xls"},
    {"SimpleWithComments.xlsx", ".xlsx"},
};

// "cell|author|text" of every note of the first sheet, sorted, as xlrd or openpyxl read them.
constexpr char kNotesReader[] = R"py(
def dump(path, target):
    lines = []
    if path.endswith(".xlsx"):
        import openpyxl
        sheet = openpyxl.load_workbook(path).worksheets[0]
        for row in sheet.iter_rows():
            for c in row:
                if c.comment:
                    lines.append("%s|%s|%s" % (c.coordinate, c.comment.author, c.comment.text))
    else:
        import xlrd
        from xlrd.formula import cellname
        sheet = xlrd.open_workbook(path, formatting_info=True).sheet_by_index(0)
        for (r, c), note in sheet.cell_note_map.items():
            lines.append("%s|%s|%s" % (cellname(r, c), note.author, note.text))
    with open(target, "w", encoding="utf-8") as out:
        for line in sorted(lines):
            print(line.replace("\r", "").replace("\n", "\\n"), file=out)
for line in open("files.txt", encoding="utf-8").read().splitlines():
    target = line.split("/")[-1] + ".txt"
    try:
        dump(line, target)
    except ImportError:
        pass
    except Exception as e:
        open(target, "w").write("error %s\n" % e)
)py";

std::string SavedName(const TNotesCase& c) { return std::string(c.Source) + ".saved" + c.Extension; }

void ProduceNotes(const fs::path& dir) {
  std::ofstream files(dir / "files.txt");
  for (const TNotesCase& c : kNotesCases) {
    const fs::path source = xlstest::kFolder / c.Source;
    if (!fs::exists(source)) continue;
    files << source.string() << "\n";
    TXlsFile xls;
    xls.Open(U16(source));
    const fs::path saved = dir / SavedName(c);
    xls.Save(U16(saved));
    files << saved.string() << "\n";
  }
}

const TReaderBatchProducer kNotesProducer("notes", kNotesReader, ProduceNotes);

std::vector<std::string> LinesOf(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(XlsFileNotes, NotesCrossBothFormatsAsTheOtherReadersSeeThem) {
  const TReaderBatchResult& batch = ReaderBatch("notes");
  ASSERT_EQ(batch.ProduceError, "");
  if (!fs::exists(xlstest::kFolder / "comments.xls")) GTEST_SKIP() << "no shared workbooks";
  for (const TNotesCase& c : kNotesCases) {
    SCOPED_TRACE(SavedName(c));
    const fs::path original = batch.Dir / (std::string(c.Source) + ".txt");
    const fs::path saved = batch.Dir / (SavedName(c) + ".txt");
    if (!fs::exists(original) || !fs::exists(saved)) GTEST_SKIP() << "xlrd and openpyxl are needed";
    const std::vector<std::string> want = LinesOf(original);
    EXPECT_EQ(want.size(), 3u);
    EXPECT_EQ(LinesOf(saved), want);
  }
}

// The text of a package part; empty when there is none.
std::string PartOf(const Bytes& package, const std::u16string& name) {
  auto in = MemoryStream(package);
  TZippyReader zip;
  zip.Open(*in, false);
  if (!zip.FileExists(name)) return {};
  std::unique_ptr<rtl::TStream> part = zip.GetFile(name);
  std::string text(static_cast<std::size_t>(part->Size()), '\0');
  part->SetPosition(0);
  if (!text.empty()) part->Read(text.data(), static_cast<std::int32_t>(text.size()));
  return text;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The control-properties parts of a package, numbered from 1, with the sheet parts' control count.
struct TControlParts {
  std::vector<std::string> Parts;
  std::size_t SheetControls = 0;
};

TControlParts ControlPartsOf(const Bytes& package) {
  TControlParts found;
  for (int i = 1;; ++i) {
    const std::string part =
        PartOf(package, u"xl/ctrlProps/ctrlProp" + rtl::Utf8ToUtf16(std::to_string(i)) + u".xml");
    if (part.empty()) break;
    found.Parts.push_back(part);
  }
  for (int i = 1;; ++i) {
    const std::string sheet =
        PartOf(package, u"xl/worksheets/sheet" + rtl::Utf8ToUtf16(std::to_string(i)) + u".xml");
    if (sheet.empty()) break;
    found.SheetControls += CountOf(sheet, "<control ");
  }
  return found;
}

TEST(XlsFileNotes, ButtonsOfABinaryFileBecomeControlPartsThatAPackageSaveKeeps) {
  const fs::path source = xlstest::kFolder / "StringContinueRecords.xls";
  if (!fs::exists(source)) GTEST_SKIP() << "no shared workbooks";
  TXlsFile xls;
  xls.Open(U16(source));
  const Bytes package = SaveToBytes(xls, TFileFormats::Xlsx);
  const TControlParts first = ControlPartsOf(package);
  ASSERT_EQ(first.Parts.size(), 6u);
  for (const std::string& part : first.Parts)
    EXPECT_NE(part.find("objectType=\"Button\""), std::string::npos);
  EXPECT_EQ(first.SheetControls, 6u);

  // Read back and saved again, the package keeps its controls (each sits in a choice without a
  // fallback, which the kept element must not resolve away).
  TXlsFile again;
  auto in = MemoryStream(package);
  again.Open(*in);
  const TControlParts second = ControlPartsOf(SaveToBytes(again, TFileFormats::Xlsx));
  ASSERT_EQ(second.Parts.size(), 6u);
  for (const std::string& part : second.Parts)
    EXPECT_NE(part.find("objectType=\"Button\""), std::string::npos);
  EXPECT_EQ(second.SheetControls, 6u);
}

}  // namespace
}  // namespace apitest
