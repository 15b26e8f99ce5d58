// Range edits of shared workbooks checked against another program making the same edits: two rows
// inserted at row 3, column B deleted and A1:B2 moved to a free area of the first sheet, saved as
// .xls and .xlsx; the other program's calculated values of its own edit of the source must equal
// those it reads from our saves. A workbook with notes kept as read refuses the edits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/notes.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace tabulon {
namespace {

// Compares two independent runs of the same edits through text dumps in one batch directory. The
// producer writes sources.txt and saves each edited workbook in both formats; the Python script
// then edits the sources itself and dumps its own result and our saves after recalculating them.
// The first test asks for that batch by name and compares the dumps line by line. Refused edits
// reach it through a shared map. The last test works alone on a workbook with notes.
const char* const kEditedFiles[] = {"3dFormulas.xls", "shared_formulas.xls", "shared_formulas.xlsx",
                                    "testNames.xls", "ex47747-sharedFormula.xls"};

// For every line "name=path" of sources.txt: the other program's edit of the source, then our saves
// as it reads them, each as "sheet,row,col value" lines in <name>.<which>.txt.
constexpr char kEditReader[] = R"py(import os
g = convert.__globals__
def load(path):
    import uno
    desktop = office_desktop()
    if desktop is None:
        return None
    return desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), '_blank', 0,
                                        (g['prop']('Hidden', True),))
def dump(doc, target):
    doc.calculateAll()
    with open(target, 'w', encoding='utf-8') as out:
        for s in range(doc.Sheets.Count):
            rows = doc.Sheets.getByIndex(s).getCellRangeByPosition(0, 0, 23, 119).getDataArray()
            for r, row in enumerate(rows):
                for c, v in enumerate(row):
                    if v == '':
                        continue
                    print('%d,%d,%d %s' % (s, r, c, '%.12g' % v if isinstance(v, float) else v), file=out)
def edit(doc):
    sheet = doc.Sheets.getByIndex(0)
    sheet.Rows.insertByIndex(2, 2)
    sheet.Columns.removeByIndex(1, 1)
    source = sheet.getCellRangeByName('A1:B2').getRangeAddress()
    sheet.moveRange(sheet.getCellByPosition(20, 100).getCellAddress(), source)
for line in open('sources.txt', encoding='utf-8').read().splitlines():
    name, path = line.split('=', 1)
    doc = load(path)
    if doc is None:
        break
    try:
        edit(doc)
        dump(doc, name + '.expected.txt')
    finally:
        doc.close(True)
    for extension in ('.xls', '.xlsx'):
        saved = name + '.ours' + extension
        if not os.path.exists(saved):
            continue
        doc = load(saved)
        try:
            dump(doc, name + extension + '.actual.txt')
        finally:
            doc.close(True)
)py";

// A function-local static is built on first use, so the producer and the test share one map
// whatever the order of static initialization.
std::map<std::string, std::string>& Refusals() {
  static std::map<std::string, std::string> refusals;
  return refusals;
}

// The edits must stay in step with edit() in the script, in the same order, since each one uses
// the coordinates left by the one before: A1:B2 is taken after column B has gone.
void ProduceEditedFiles(const std::filesystem::path& dir) {
  if (!std::filesystem::exists(xlstest::kFolder / "3dFormulas.xls")) return;
  std::ofstream sources(dir / "sources.txt");
  // Max_Columns and Max_Rows are zero-based last indexes, while ranges here count from 1.
  const std::int32_t lastCol = TTbnConsts::Max_Columns() + 1;
  const std::int32_t lastRow = TTbnConsts::Max_Rows() + 1;
  for (const char* file : kEditedFiles) {
    const std::filesystem::path source = xlstest::kFolder / file;
    if (!std::filesystem::exists(source)) continue;
    // Written before the edits, so a refused file still gets an expected dump. The script splits
    // at the first "=", so a file name must not contain one; the path may.
    sources << file << "=" << source.string() << "\n";
    try {
      TXlsFile xls;
      xls.Open(rtl::Utf8ToUtf16(source.string()));
      // The script edits sheet index 0, whichever sheet the file was saved with as active.
      xls.Set_ActiveSheet(1);
      // Rows 3 to 4 are two rows, matching insertByIndex(2, 2), which counts from 0. Copy mode 2
      // makes room without copying cells.
      xls.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 4, lastCol), 3, 1, 1, TTbnInsertMode::ShiftRowDown,
                             2);
      xls.DeleteRange(TXlsCellRange::Create(1, 2, lastRow, 2), TTbnInsertMode::ShiftColRight);
      // Row 101, column 21 is U101, the script's position (20, 100). The block ends at V102,
      // inside the dumped A1:X120.
      xls.MoveRange(TXlsCellRange::Create(1, 1, 2, 2), 101, 21, TTbnInsertMode::NoneDown, true);
      // The source's own extension stays in the name, as in shared_formulas.xls.ours.xlsx, so the
      // .xls and .xlsx sources do not overwrite each other's saves.
      for (const char* extension : {".xls", ".xlsx"})
        xls.Save(rtl::Utf8ToUtf16((dir / (std::string(file) + ".ours" + extension)).string()));
    } catch (const rtl::Exception& e) {
      Refusals()[file] = rtl::Utf16ToUtf8(e.Message());
    }
  }
}

// The name must match the one passed to ReaderBatch below.
const apitest::TReaderBatchProducer kEditProducer("rangeedits", kEditReader, ProduceEditedFiles);

// A missing file gives no lines, just like an empty one, so callers check that the file exists
// first.
std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(XlsFileRangeEditingReaders, EditsOfSharedFilesMatchTheOtherProgramsOwnEdits) {
  if (!std::filesystem::exists(xlstest::kFolder / "3dFormulas.xls")) GTEST_SKIP() << "no shared workbooks";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("rangeedits");
  ASSERT_EQ(batch.ProduceError, "");
  // The streamed text is evaluated only on failure, so begin() is not dereferenced on an empty
  // map.
  EXPECT_TRUE(Refusals().empty()) << Refusals().begin()->first << ": " << Refusals().begin()->second;
  // An error file fails the test even if the batch did not run; only a run missing without one is
  // skipped.
  if (!batch.Ran || std::filesystem::exists(batch.Dir / "reader.err")) {
    if (std::filesystem::exists(batch.Dir / "reader.err")) {
      std::ifstream err(batch.Dir / "reader.err");
      std::stringstream text;
      text << err.rdbuf();
      FAIL() << text.str();
    }
    GTEST_SKIP() << "python3 not run";
  }
  // Stays 0 when the script finds no office desktop, as it then stops before writing any expected
  // dump.
  int compared = 0;
  for (const char* file : kEditedFiles) {
    const std::filesystem::path expected = batch.Dir / (std::string(file) + ".expected.txt");
    if (!std::filesystem::exists(expected)) continue;
    for (const char* extension : {".xls", ".xlsx"}) {
      SCOPED_TRACE(std::string(file) + " saved as " + extension);
      const std::filesystem::path actual = batch.Dir / (std::string(file) + extension + ".actual.txt");
      // Once the expected dump exists, a missing actual one means that a save was not produced or
      // not read, so it is a failure and not a skip.
      ASSERT_TRUE(std::filesystem::exists(actual));
      EXPECT_EQ(Lines(actual), Lines(expected));
      ++compared;
    }
  }
  if (compared == 0) GTEST_SKIP() << "the other program is not installed";
}

TEST(XlsFileRangeEditingReaders, AWorkbookWithNotesTakesEditsWithItsNotes) {
  const std::filesystem::path source = xlstest::kFolder / "SimpleWithComments.xlsx";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no shared workbooks";
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(source.string()));
  // A reference into the sheet, so the count after the edit is read from the live list.
  const TNoteList& notes = xls.Workbook().Sheets().Get_Item(0)->Notes;
  ASSERT_EQ(notes.NoteCount(), 3);
  const std::string message = apitest::MessageOf([&] {
    xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRangeDown);
  });
  // An empty message means that the insertion was accepted.
  EXPECT_EQ(message, "");
  EXPECT_EQ(notes.NoteCount(), 3);
}

}  // namespace
}  // namespace tabulon
