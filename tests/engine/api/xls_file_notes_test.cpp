// Notes and form controls of real workbooks through the workbook object: a save in the other
// format (or the same one) holds the notes other readers saw in the original, and the buttons of a
// binary file become control parts that a package save keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/package/zip.h"
#include "engine/shapes/shape_properties.h"
#include "platform/rtl/stream.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

// One round trip of the notes test. Source is a file name below xlstest::kFolder, and Extension,
// dot included, ends the name of the save. ProduceNoteFiles hands Save a path and no format, so
// the extension is all that call says about the format wanted.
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
        shown = []
        for (r, c), note in sheet.cell_note_map.items():
            lines.append("%s|%s|%s" % (cellname(r, c), note.author, note.text))
            if note.show:
                shown.append(cellname(r, c))
        open(target + ".shown", "w").write(" ".join(sorted(shown)) + "\n")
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
# Packages with controls: "name|reader|result" for openpyxl's load and xmllint over the parts.
import glob, os, shutil, subprocess, zipfile
checks = []
for name in open("controls.txt", encoding="utf-8").read().splitlines():
    try:
        import openpyxl
        try:
            openpyxl.load_workbook(name)
            checks.append("%s|openpyxl|ok" % name)
        except Exception as e:
            checks.append("%s|openpyxl|%s" % (name, e))
    except ImportError:
        pass
    if shutil.which("xmllint"):
        folder = "x_" + name
        with zipfile.ZipFile(name) as z:
            z.extractall(folder)
        parts = sorted(glob.glob(folder + "/xl/ctrlProps/*.xml") + glob.glob(folder + "/xl/drawings/*.vml") +
                       glob.glob(folder + "/xl/worksheets/*.xml"))
        bad = [p for p in parts if subprocess.run(["xmllint", "--noout", p], capture_output=True).returncode]
        checks.append("%s|xmllint|%s" % (name, ("bad " + " ".join(bad)) if bad else "ok %d" % len(parts)))
open("controls-checks.txt", "w").write("\n".join(checks) + "\n")
# Packages with notes on any sheet, original and saved: "name|sheet|cell|author|text" per note, and
# the notes LibreOffice's flat ODS holds of each save.
pairs = []
for line in open("packages.txt", encoding="utf-8").read().splitlines():
    source, saved = line.split("\t")
    try:
        import openpyxl
        for label, path in (("original", source), ("saved", saved)):
            notes = []
            try:
                for ws in openpyxl.load_workbook(path).worksheets:
                    for row in ws.iter_rows():
                        for c in row:
                            if c.comment:
                                notes.append("%s|%s|%s|%s" % (ws.title, c.coordinate, c.comment.author,
                                                              c.comment.text.replace("\n", "\\n")))
            except Exception as e:
                notes.append("error %s" % e)
            pairs.extend("%s|%s|%s" % (label, os.path.basename(source), n) for n in sorted(notes))
    except ImportError:
        pass
    # One LibreOffice load per file counts: the two the checks name.
    if not saved.endswith("right-to-left.xlsx") and convert(saved, saved + ".fods", "OpenDocument Spreadsheet Flat XML"):
        text = open(saved + ".fods", encoding="utf-8").read()
        pairs.append("fods|%s|%d" % (os.path.basename(source), text.count("<office:annotation>") +
                                     text.count("<office:annotation ")))
open("packages-notes.txt", "w", encoding="utf-8").write("\n".join(pairs) + "\n")
)py";

// Keeps the whole source name and appends to it, so "comments.xls" with ".xlsx" gives
// "comments.xls.saved.xlsx" and the two SimpleWithComments.xlsx cases do not overwrite each other.
// The reader script adds ".txt" to this name for its dump, and the test rebuilds the same name to
// find it.
std::string SavedName(const TNotesCase& c) { return std::string(c.Source) + ".saved" + c.Extension; }

// Saves each case into dir and lists source and save in files.txt, one path per line, for the
// script's first loop. SimpleWithComments.xlsx is listed twice, which only makes the script write
// the same dump again.
void ProduceNoteFiles(const fs::path& dir) {
  std::ofstream files(dir / "files.txt");
  for (const TNotesCase& c : kNotesCases) {
    const fs::path source = xlstest::kFolder / c.Source;
    // An absent source is passed over rather than opened, so the rest of the batch is still
    // produced; the tests look for the shared workbooks themselves and skip.
    if (!fs::exists(source)) continue;
    files << source.string() << "\n";
    TXlsFile xls;
    xls.Open(U16(source));
    const fs::path saved = dir / SavedName(c);
    xls.Save(U16(saved));
    files << saved.string() << "\n";
  }
}

// A check box linked to a cell, saved as a package, and that package read and saved again.
constexpr char kCheckBoxPackage[] = "checkbox.xlsx";
constexpr char kCheckBoxAgain[] = "checkbox.saved.xlsx";

// Builds its own workbook, so the check box test needs no shared files. The box starts checked
// (state 1), is linked to row 2, column 6, which is F2, and has a caption made of characters that
// XML must escape. The test at the end of the file looks for all three.
void ProduceCheckBoxPackages(const fs::path& dir) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.AddCheckbox(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 0, 2, 0, 3, 0, 4, 0),
                  TRichString(u"Agree <&>"), 1, TCellAddress::Create(2, 6), u"");
  xls.Save(U16(dir / kCheckBoxPackage));
  // A fresh workbook object, so the second package can hold only what was read from the first one.
  TXlsFile again;
  again.Open(U16(dir / kCheckBoxPackage));
  again.Save(U16(dir / kCheckBoxAgain));
  // The names are written without a folder because the script also builds its unpacking folder
  // from them, as in "x_" + "checkbox.xlsx". The temporary stream is closed at the end of this
  // statement, so the list is complete on disk.
  std::ofstream(dir / "controls.txt") << kCheckBoxPackage << "\n" << kCheckBoxAgain << "\n";
}

// Packages with notes, each loaded and saved as a package.
constexpr const char* kNotedPackages[] = {"SimpleWithComments.xlsx", "commentTest.xlsx",
                                          "right-to-left.xlsx"};

// Writes one "source, tab, save" pair per line; the script splits each line at the tab and expects
// exactly two fields. Its results are labelled with the source's base name, which is the key the
// test looks up.
void ProduceSavedPackages(const fs::path& dir) {
  std::ofstream list(dir / "packages.txt");
  for (const char* name : kNotedPackages) {
    const fs::path source = xlstest::kFolder / name;
    if (!fs::exists(source)) continue;
    TXlsFile xls;
    xls.Open(U16(source));
    // The prefix keeps the original name at the end: "package.right-to-left.xlsx" still ends in
    // "right-to-left.xlsx", which is how the script knows to leave that save out of the
    // LibreOffice conversion.
    const fs::path saved = dir / (std::string("package.") + name);
    xls.Save(U16(saved));
    list << source.string() << "\t" << saved.string() << "\n";
  }
}

void ProduceNotes(const fs::path& dir) {
  ProduceNoteFiles(dir);
  ProduceCheckBoxPackages(dir);
  ProduceSavedPackages(dir);
}

// Ties the script and its input files to the name "notes", the key that three of the tests pass to
// ReaderBatch. Renaming it here means renaming it there.
const TReaderBatchProducer kNotesProducer("notes", kNotesReader, ProduceNotes);

// A file that cannot be opened gives an empty vector, not an error, so callers must check for
// existence or size where absence matters. Blank lines are kept as empty strings.
std::vector<std::string> LinesOf(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Compares the other readers' dump of each source with their dump of its save. The script sorts
// the notes and writes line breaks inside a note as a literal \n, so one note is one line and the
// order of reading does not count.
TEST(XlsFileNotes, NotesCrossBothFormatsAsTheOtherReadersSeeThem) {
  const TReaderBatchResult& batch = ReaderBatch("notes");
  ASSERT_EQ(batch.ProduceError, "");
  if (!fs::exists(xlstest::kFolder / "comments.xls")) GTEST_SKIP() << "no shared workbooks";
  for (const TNotesCase& c : kNotesCases) {
    SCOPED_TRACE(SavedName(c));
    const fs::path original = batch.Dir / (std::string(c.Source) + ".txt");
    const fs::path saved = batch.Dir / (SavedName(c) + ".txt");
    // The script leaves no dump when a reader module cannot be imported, and that is the only case
    // meant to skip. If a reader rejects a file, the dump exists and holds an "error" line, so the
    // comparisons below fail instead.
    if (!fs::exists(original) || !fs::exists(saved)) GTEST_SKIP() << "xlrd and openpyxl are needed";
    const std::vector<std::string> want = LinesOf(original);
    // Without this count, two dumps that are both empty, or that hold the same single error line,
    // would pass as equal.
    EXPECT_EQ(want.size(), 3u);
    EXPECT_EQ(LinesOf(saved), want);
  }
  // The shown box of the package is the shown note of the binary file, and it alone.
  const std::vector<std::string> shown = LinesOf(batch.Dir / (SavedName(kNotesCases[1]) + ".txt.shown"));
  // The script joins the shown cells with spaces on a single line, so a second shown note would
  // read like "A1 B3" and fail the comparison with "B3". With no shown note the line is empty,
  // which fails there too. The assertion guards the index.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "B3");
}

// The search resumes one character after each match, so overlapping occurrences would count
// separately; the one text searched for here cannot overlap itself.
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

// Probes part names with rising numbers until PartText returns empty text, for the control parts
// and then for the sheets. Both counts therefore rely on numbering from 1 without gaps: with parts
// 1, 2 and 4, only two would be found.
TControlParts ControlPartsOf(const Bytes& package) {
  TControlParts found;
  for (int i = 1;; ++i) {
    const std::string part =
        apitest::PartText(package, u"xl/ctrlProps/ctrlProp" + rtl::Utf8ToUtf16(std::to_string(i)) + u".xml");
    if (part.empty()) break;
    found.Parts.push_back(part);
  }
  for (int i = 1;; ++i) {
    const std::string sheet =
        apitest::PartText(package, u"xl/worksheets/sheet" + rtl::Utf8ToUtf16(std::to_string(i)) + u".xml");
    if (sheet.empty()) break;
    // The trailing space keeps the enclosing "<controls>" element out of the count.
    found.SheetControls += CountOf(sheet, "<control ");
  }
  return found;
}

// Checks both sides of a control, its properties part and its element in a sheet, because a save
// could keep one and lose the other. The same numbers must hold after the package is read into a
// new workbook and saved again.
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

// Reads the script's "label|file|rest" lines into one table per label. Original and saved notes
// are compared line by line, while LibreOffice contributes only a number of notes per file.
TEST(XlsFileNotes, PackagesWithNotesSaveTheNotesOtherReadersSawInThem) {
  const TReaderBatchResult& batch = ReaderBatch("notes");
  ASSERT_EQ(batch.ProduceError, "");
  if (!fs::exists(xlstest::kFolder / "commentTest.xlsx")) GTEST_SKIP() << "no shared workbooks";
  std::map<std::string, std::vector<std::string>> original, saved;
  std::map<std::string, std::string> fods;
  for (const std::string& line : LinesOf(batch.Dir / "packages-notes.txt")) {
    // Only the first two bars split the line, so rest keeps its own, as in
    // "Sheet1|A1|author|text". With no bar at all, first is npos and first + 1 wraps to 0, so the
    // second search also fails and the line is skipped; this covers the lone blank line written
    // when there are no results.
    const std::size_t first = line.find('|'), second = line.find('|', first + 1);
    if (second == std::string::npos) continue;
    const std::string label = line.substr(0, first), file = line.substr(first + 1, second - first - 1);
    const std::string rest = line.substr(second + 1);
    if (label == "original") original[file].push_back(rest);
    if (label == "saved") saved[file].push_back(rest);
    if (label == "fods") fods[file] = rest;
  }
  // Totals over all sheets of each file. A load error is recorded as a single line under the same
  // label, so it shows up as a wrong count.
  const std::map<std::string, std::size_t> counts = {
      {"SimpleWithComments.xlsx", 3}, {"commentTest.xlsx", 14}, {"right-to-left.xlsx", 2}};
  for (const auto& [file, count] : counts) {
    SCOPED_TRACE(file);
    if (!original.empty()) {
      EXPECT_EQ(original[file].size(), count);
      EXPECT_EQ(saved[file], original[file]);
    }
    // LibreOffice's view of the save, where it was there to convert it.
    if (!fods.empty() && file != "right-to-left.xlsx") {
      // Compared as text, since rest holds the number as the script printed it. A file without a
      // result yields an empty string and fails once any other conversion has succeeded.
      EXPECT_EQ(fods[file], std::to_string(count));
    }
  }
  // Stands after the loop because either reader alone is enough for a useful run; the test is
  // skipped only when both tables are empty and nothing was compared.
  if (original.empty() && fods.empty()) GTEST_SKIP() << "neither openpyxl nor LibreOffice is installed";
}

// Takes the buttons from binary file to package, to binary file and to package again. Every step
// opens the previous bytes in a new workbook object, so nothing can carry over from the earlier
// model.
TEST(XlsFileNotes, ButtonsReadFromAPackageAreSavedAsButtonsOfABinaryFile) {
  const fs::path source = xlstest::kFolder / "StringContinueRecords.xls";
  if (!fs::exists(source)) GTEST_SKIP() << "no shared workbooks";
  TXlsFile xls;
  xls.Open(U16(source));
  const Bytes package = SaveToBytes(xls, TFileFormats::Xlsx);
  TXlsFile fromPackage;
  auto in = MemoryStream(package);
  fromPackage.Open(*in);
  const Bytes binary = SaveToBytes(fromPackage, TFileFormats::Xls);
  TXlsFile fromBinary;
  auto binaryIn = MemoryStream(binary);
  fromBinary.Open(*binaryIn);
  std::int32_t buttons = 0;
  // Object indices start at 1, so the count itself is the last valid index. Objects of other types
  // may be present and are simply not counted.
  for (std::int32_t i = 1; i <= fromBinary.Get_ObjectCount(); ++i) {
    const std::shared_ptr<IShapeProperties> props = fromBinary.GetObjectProperties(i, u"", true);
    if (props != nullptr && props->ObjectType() == TObjectType::Button) ++buttons;
  }
  EXPECT_EQ(buttons, 6);
  // And as a package once more, the buttons are control parts again.
  const TControlParts parts = ControlPartsOf(SaveToBytes(fromBinary, TFileFormats::Xlsx));
  ASSERT_EQ(parts.Parts.size(), 6u);
  for (const std::string& part : parts.Parts)
    EXPECT_NE(part.find("objectType=\"Button\""), std::string::npos);
}

// Follows state, link and caption through the package parts first, then through the model after a
// third read, and last through the other readers' verdicts on both packages.
TEST(XlsFileNotes, ACheckBoxAndItsLinkSurviveAPackageReadAndSavedAgain) {
  const TReaderBatchResult& batch = ReaderBatch("notes");
  ASSERT_EQ(batch.ProduceError, "");
  // Opened in binary mode so the package bytes arrive unchanged. A missing file gives empty bytes.
  const auto bytesOf = [&](const char* name) {
    std::ifstream in(batch.Dir / name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const Bytes saved = bytesOf(kCheckBoxAgain);
  const std::string control = apitest::PartText(saved, u"xl/ctrlProps/ctrlProp1.xml");
  EXPECT_NE(control.find("objectType=\"CheckBox\""), std::string::npos) << control;
  EXPECT_NE(control.find("checked=\"Checked\""), std::string::npos) << control;
  EXPECT_NE(control.find("fmlaLink=\"F2\""), std::string::npos) << control;
  // Read into the model and written from it, the control's part is the one first written.
  EXPECT_EQ(control, apitest::PartText(bytesOf(kCheckBoxPackage), u"xl/ctrlProps/ctrlProp1.xml"));
  EXPECT_NE(apitest::PartText(saved, u"xl/drawings/vmlDrawing1.vml").find("Agree &lt;&amp;&gt;"),
            std::string::npos);
  TXlsFile again;
  auto stream = MemoryStream(saved);
  again.Open(*stream);
  // Asserted rather than expected, because the next line asks for object 1.
  ASSERT_EQ(again.Get_ObjectCount(), 1);
  EXPECT_EQ(again.GetCheckboxState(1, u""), 1);

  const std::vector<std::string> checks = LinesOf(batch.Dir / "controls-checks.txt");
  for (const char* name : {kCheckBoxPackage, kCheckBoxAgain}) {
    for (const char* reader : {"openpyxl", "xmllint"}) {
      const std::string prefix = std::string(name) + "|" + reader + "|";
      // rfind with position 0 can match only at the start of the line, which makes it a prefix
      // test such as "checkbox.xlsx|xmllint|".
      const auto found = std::find_if(checks.begin(), checks.end(),
                                      [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
      if (found == checks.end()) continue;  // that reader is not installed
      // Only two characters are compared because xmllint's good result also carries the number of
      // parts checked, as in "ok 3", while a failure starts with "bad" and names them.
      EXPECT_EQ(found->substr(prefix.size(), 2), "ok") << *found;
    }
  }
}

}  // namespace
}  // namespace apitest
