// Notes of shared workbooks written by other programs: read into sheets with a drawing they hold
// the cells, authors and texts openpyxl reads, and their saved VML and comments parts are well
// formed.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/model/notes.h"
#include "engine/package/opc_package.h"
#include "platform/rtl/stream.h"
#include "tests/engine/xlsx/note_fakes.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/engine/xlsx/xlsx_sheet_test_support.h"

namespace tabulon::test {
namespace {

namespace fs = std::filesystem;

// Compares the notes this engine reads with those openpyxl reads from the same files, then saves
// the noted sheets and lints the result. LoadSheets gives a sheet its fake drawing while the sheet
// is being read, and the save later asks that same drawing for the legacy objects. Both sides turn
// a note into one line of file, cell, author and text, and the lines are compared without regard
// to order. The test needs the shared workbooks and openpyxl, and is skipped without them.
const fs::path kNotesFolder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
constexpr const char* kNotedFiles[] = {"SimpleWithComments.xlsx", "commentTest.xlsx", "right-to-left.xlsx"};

// Cell texts do not matter here: every shared string reads as one placeholder.
class TPlaceholderStrings : public IXlsxCellStrings {
 public:
  // Keeps a reference, so the world has to outlive these strings.
  explicit TPlaceholderStrings(TSheetWorld& world) : world_(world) {}
  // The index is ignored, so no shared string part has to be loaded before the sheets are read.
  TSSTEntry* Attach(std::int64_t) override { return Add(TRichString(u"x")); }
  TSSTEntry* Add(const TRichString& text) override {
    return world_.globals.Get_SST().AddString(text, &world_.workbook);
  }

 private:
  TSheetWorld& world_;
};

// The sheet's notes hold a plain pointer to the drawing. Members are destroyed in reverse order,
// so with the drawing declared first the sheet goes before it; keep this order.
struct TLoadedSheet {
  std::unique_ptr<TFakeNoteDrawing> drawing;
  std::unique_ptr<TSheet> sheet;
};

// Every worksheet of the file, each with a fake drawing for its notes.
std::vector<TLoadedSheet> LoadSheets(TSheetWorld& world, TPlaceholderStrings& strings, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rtl::TMemoryStream ms;
  ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the position at the end, so it is set back before the package is opened.
  ms.SetPosition(0);
  bool strict = false;
  TOpenXmlReader r(ms, true, nullptr, u"t.xlsx", 0, false, true, strict);
  bool macro = false, isTemplate = false;
  r.SelectWorkbook(macro, isTemplate);
  // Sheets come in the order of the relationships, which need not be the tab order; the comparison
  // does not depend on it.
  const std::vector<TRelationship> rels =
      r.Package()->GetRelationshipsByType(u"/xl/workbook.xml", r.Namespaces().WorksheetRelType);
  std::vector<TLoadedSheet> sheets;
  for (const TRelationship& rel : rels) {
    TLoadedSheet loaded;
    loaded.drawing = std::make_unique<TFakeNoteDrawing>();
    // The lambda below captures the plain pointer, which stays valid when the owning unique_ptr is
    // moved into the vector.
    TFakeNoteDrawing* drawing = loaded.drawing.get();
    TXlsxSheetLoadContext context = world.LoadContext();
    context.Strings = &strings;
    // ReadSheetPart hands the sheet back when it is done reading, so the drawing has to be
    // attached through this callback to be there for the notes.
    context.SheetMade = [drawing](TSheet& s) { s.Notes.Set_Shapes(drawing); };
    loaded.sheet = TXlsxSheetReader::ReadSheetPart(r, rel.Id, &world.globals, TGuid(), context);
    sheets.push_back(std::move(loaded));
  }
  return sheets;
}

TEST(XlsxNotesSharedFiles, NotesReadAsOpenpyxlReadsThemAndSaveWellFormed) {
  if (!fs::exists(kNotesFolder / "commentTest.xlsx")) GTEST_SKIP() << "no shared workbooks";
  if (!xlsxtest::HasOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  // One python call for every file: one line per note, file|cell|author|text.
  std::string script = "import openpyxl\nfor f in [";
  for (const char* f : kNotedFiles) script += "'" + std::string(f) + "',";
  // Line breaks inside a note are printed as a backslash and an n, which keeps one note on one
  // line. The comparison loop below escapes its texts the same way.
  script += "]:\n  wb = openpyxl.load_workbook('" + kNotesFolder.string() +
            "/' + f)\n  for ws in wb.worksheets:\n    for row in ws.iter_rows():\n      for c in row:\n"
            "        if c.comment: print(f + '|' + c.coordinate + '|' + c.comment.author + '|' + "
            "c.comment.text.replace('\\n', '\\\\n'))\n";
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("tabulon_notes_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream is closed at the end of the statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(dir / "read.py") << script;
  const auto [out, status] =
      xlsxtest::Shell(xlsxtest::Python() + " -W ignore '" + (dir / "read.py").string() + "'");
  ASSERT_EQ(status, 0) << out;
  // A multiset ignores order but still notices a note that is read twice.
  std::multiset<std::string> expected;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    expected.insert(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }

  std::multiset<std::string> got;
  std::map<std::string, int> counts;
  std::string lint = "xmllint --noout";
  // Runs on across files and sheets, because the saved packages all use the same part names.
  int part = 0;
  for (const char* file : kNotedFiles) {
    SCOPED_TRACE(file);
    TSheetWorld world;
    TPlaceholderStrings strings(world);
    std::vector<TLoadedSheet> sheets = LoadSheets(world, strings, kNotesFolder / file);
    for (TLoadedSheet& s : sheets) {
      s.sheet->Notes.ForEach([&](std::int32_t row, std::int32_t col, const TNoteRecord& note) {
        const std::string text = Narrow(s.sheet->Notes.GetText(note).Value());
        std::string escaped;
        for (const char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        // Rows and columns are 0-based here, while EncodeColumn takes a 1-based column: row 0,
        // column 0 becomes A1, as openpyxl prints it.
        got.insert(std::string(file) + "|" + Narrow(TCellAddress::EncodeColumn(col + 1)) +
                   std::to_string(row + 1) + "|" + Narrow(note.Author) + "|" + escaped);
        ++counts[file];
      });
      if (s.sheet->Notes.NoteCount() == 0) continue;
      TXlsxSheetSaveContext save = world.SaveContext();
      save.Workbook = nullptr;
      TFakeNoteDrawing* drawing = s.drawing.get();
      save.LegacyObjects = [drawing](const TSheet&) -> const ILegacyObjects* { return drawing; };
      const std::vector<std::uint8_t> package = SavePackage(*s.sheet, save);
      // A package is saved for one sheet at a time, so the parts have number 1 whichever sheet it
      // is.
      for (const std::u16string name : {u"xl/drawings/vmlDrawing1.vml", u"xl/comments1.xml"}) {
        const std::string text = PartText(package, name);
        EXPECT_FALSE(text.empty());
        const fs::path saved = dir / ("part" + std::to_string(++part) + ".xml");
        std::ofstream(saved, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        lint += " '" + saved.string() + "'";
      }
    }
  }
  // Fixed counts, 19 notes in all, so that two equally empty readings could not pass as agreement.
  EXPECT_EQ(counts["SimpleWithComments.xlsx"], 3);
  EXPECT_EQ(counts["commentTest.xlsx"], 14);
  EXPECT_EQ(counts["right-to-left.xlsx"], 2);
  EXPECT_EQ(got, expected);
  // One xmllint call covers all the collected parts, and it has to run before the folder is
  // removed.
  if (xlsxtest::HasTool("xmllint")) {
    const auto [lintOut, lintStatus] = xlsxtest::Shell(lint);
    EXPECT_EQ(lintStatus, 0) << lintOut;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tabulon::test
