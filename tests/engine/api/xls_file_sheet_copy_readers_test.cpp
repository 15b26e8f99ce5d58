// Sheet copies and range edits of shared workbooks as another reader (xlrd) finds them in our
// saves: a copied sheet shows its source's values and has its source's local names on itself, and
// the page breaks of an edited sheet follow the rows and columns that moved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace tabulon {
namespace {

// copy.xls: 3dFormulas.xls with Sheet1 copied to the end; newbook.xls: a new workbook whose sheet
// is called Blank, with S2, Sh3 and then Sheet1 of 3dFormulas.xls copied behind it (the sheets
// Sheet1's formulas name come first, so that they find them); breaks.xls: SimpleWithPageBreaks.xls
// with two rows inserted at row 3, column B deleted and A1:B2 moved away.
constexpr char kCopyReader[] = R"py(import xlrd
def values(sheet):
    return [[('%.12g' % v if isinstance(v, float) else str(v)) for v in sheet.row_values(r)]
            for r in range(sheet.nrows)]
book = xlrd.open_workbook('copy.xls')
with open('copy.txt', 'w', encoding='utf-8') as out:
    print('sheets %d' % book.nsheets, file=out)
    print('same values %s' % (values(book.sheet_by_index(0)) == values(book.sheet_by_index(3))), file=out)
    for name in sorted(book.name_obj_list, key=lambda n: (n.scope, n.name)):
        if name.scope == 3:
            print('%s %d %s' % (name.name, name.scope, name.result.text), file=out)
source = xlrd.open_workbook(open('original.txt', encoding='utf-8').read().strip())
book = xlrd.open_workbook('newbook.xls')
with open('newbook.txt', 'w', encoding='utf-8') as out:
    print(' '.join(book.sheet_names()), file=out)
    for s in range(3):
        print('%s same values %s' % (source.sheet_by_index(s).name,
              values(source.sheet_by_index(s)) == values(book.sheet_by_name(source.sheet_by_index(s).name))),
              file=out)
    for name in sorted(book.name_obj_list, key=lambda n: (n.scope, n.name)):
        print('%s %d %s' % (name.name, name.scope, name.result.text), file=out)
book = xlrd.open_workbook('breaks.xls', formatting_info=True)
sheet = book.sheet_by_index(0)
with open('breaks.txt', 'w', encoding='utf-8') as out:
    print(' '.join(str(b[0]) for b in sheet.horizontal_page_breaks), file=out)
    print(' '.join(str(b[0]) for b in sheet.vertical_page_breaks), file=out)
)py";

// deleted.xls: 3dFormulas.xls without its sheet S2. The other program deletes S2 from the source
// itself; both are dumped as it calculates them, "sheet,row,col value" a line.
constexpr char kDeletionReader[] = R"py(import os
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
            rows = doc.Sheets.getByIndex(s).getCellRangeByPosition(0, 0, 9, 19).getDataArray()
            for r, row in enumerate(rows):
                for c, v in enumerate(row):
                    if v != '':
                        print('%d,%d,%d %s' % (s, r, c, '%.12g' % v if isinstance(v, float) else v), file=out)
source = open('source.txt', encoding='utf-8').read().strip()
doc = load(source)
if doc is not None:
    try:
        doc.Sheets.removeByName('S2')
        dump(doc, 'deleted.expected.txt')
    finally:
        doc.close(True)
    doc = load('deleted.xls')
    try:
        dump(doc, 'deleted.actual.txt')
    finally:
        doc.close(True)
)py";

// A function-local static is constructed on first use, so the message has a home however early the
// producer runs. It starts empty, and the deletion test takes an empty string to mean that no
// exception was caught.
std::string& DeletionFailure() {
  static std::string failure;
  return failure;
}

// Leaves source.txt and deleted.xls in the batch folder, where the script opens them by these
// relative names, so a rename must be made in both places. Without the shared workbook it writes
// nothing, and the test skips on the same condition.
void ProduceDeletion(const std::filesystem::path& dir) {
  const std::filesystem::path formulas = xlstest::kFolder / "3dFormulas.xls";
  if (!std::filesystem::exists(formulas)) return;
  // The stream is a temporary, so the path is flushed and closed at the end of this statement,
  // before the script can read it.
  std::ofstream(dir / "source.txt") << formulas.string();
  try {
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16(formulas.string()));
    // The sheets stand in the order Sheet1, S2, Sh3, so 1-based sheet 2 is S2. DeleteSheet takes a
    // count and works from the active sheet, so this line decides which sheet goes. It must be the
    // one the script removes by name.
    xls.Set_ActiveSheet(2);
    xls.DeleteSheet(1);
    xls.Save(rtl::Utf8ToUtf16((dir / "deleted.xls").string()));
  } catch (const rtl::Exception& e) {
    DeletionFailure() = rtl::Utf16ToUtf8(e.Message());
  }
}

// The first argument is the key the test passes to ReaderBatch; the two strings must stay equal.
const apitest::TReaderBatchProducer kDeletionProducer("sheetdeletion", kDeletionReader, ProduceDeletion);

std::string& ProduceFailure() {
  static std::string failure;
  return failure;
}

// The three workbooks are built in one try block, so an exception in an earlier one leaves the
// later ones unwritten. The caught message is kept for the test to assert on, before it looks at
// the reader's output.
void ProduceCopies(const std::filesystem::path& dir) {
  const std::filesystem::path formulas = xlstest::kFolder / "3dFormulas.xls";
  const std::filesystem::path breaks = xlstest::kFolder / "SimpleWithPageBreaks.xls";
  if (!std::filesystem::exists(formulas) || !std::filesystem::exists(breaks)) return;
  try {
    TXlsFile copy;
    copy.Open(rtl::Utf8ToUtf16(formulas.string()));
    // Copies sheet 1 once, to the position past the last sheet. With three sheets that is position
    // 4, which the script reads as 0-based sheet 3 and compares with sheet 0.
    copy.InsertAndCopySheets(1, copy.Get_SheetCount() + 1, 1);
    copy.Save(rtl::Utf8ToUtf16((dir / "copy.xls").string()));

    // The script opens the source through this path and compares its values with those of
    // newbook.xls.
    std::ofstream(dir / "original.txt") << formulas.string();
    TXlsFile source;
    source.Open(rtl::Utf8ToUtf16(formulas.string()));
    TXlsFile newBook;
    newBook.NewFile(1);
    // A new workbook's sheet is called Sheet1. Renaming it frees that name, so the copied Sheet1
    // can keep its own, by which the script looks it up.
    newBook.Set_SheetName(u"Blank");
    const std::int32_t sheets[] = {2, 3, 1};
    // Destination 2 puts the copies behind Blank, so S2, Sh3 and Sheet1 get the 0-based indexes 1,
    // 2 and 3 that appear as name scopes in the expected lines.
    newBook.InsertAndCopySheets(sheets, 2, &source);
    newBook.Save(rtl::Utf8ToUtf16((dir / "newbook.xls").string()));

    TXlsFile edited;
    edited.Open(rtl::Utf8ToUtf16(breaks.string()));
    edited.Set_ActiveSheet(1);
    // Rows 3 and 4 over the full width are the two rows inserted, so a break at 23 moves to 25.
    // The Max constants are 0-based last indexes, hence the + 1 for 1-based ranges.
    edited.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 4, TTbnConsts::Max_Columns() + 1), 3, 1, 1,
                              TTbnInsertMode::ShiftRowDown, 2);
    // Column 2 over the full height goes, and a break at column 5 moves to 4.
    edited.DeleteRange(TXlsCellRange::Create(1, 2, TTbnConsts::Max_Rows() + 1, 2),
                       TTbnInsertMode::ShiftColRight);
    // Moves the block to row 101, column 21. The expected breaks are those left by the two edits
    // above, so moving a block of cells must not drag them along.
    edited.MoveRange(TXlsCellRange::Create(1, 1, 2, 2), 101, 21, TTbnInsertMode::NoneDown, true);
    edited.Save(rtl::Utf8ToUtf16((dir / "breaks.xls").string()));
  } catch (const rtl::Exception& e) {
    ProduceFailure() = rtl::Utf16ToUtf8(e.Message());
  }
}

const apitest::TReaderBatchProducer kCopyProducer("sheetcopies", kCopyReader, ProduceCopies);

// A file that can't be opened gives an empty list, not an error, so missing output shows up as a
// mismatch. An empty line is kept as an empty string.
std::vector<std::string> ReadCopyLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(XlsFileSheetCopyReaders, XlrdReadsTheCopysValuesAndLocalNamesAndTheMovedPageBreaks) {
  if (!std::filesystem::exists(xlstest::kFolder / "3dFormulas.xls")) GTEST_SKIP() << "no shared workbooks";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("sheetcopies");
  ASSERT_EQ(batch.ProduceError, "");
  ASSERT_EQ(ProduceFailure(), "");
  // Looked at before batch.Ran, so that an error text from the script fails the test even when Ran
  // is false. Only a missing xlrd module is turned into a skip.
  if (std::filesystem::exists(batch.Dir / "reader.err")) {
    std::ifstream err(batch.Dir / "reader.err");
    std::stringstream text;
    text << err.rdbuf();
    if (text.str().find("No module named 'xlrd'") != std::string::npos)
      GTEST_SKIP() << "xlrd is not installed";
    FAIL() << text.str();
  }
  if (!batch.Ran) GTEST_SKIP() << "python3 not run";
  const std::vector<std::string> copy = ReadCopyLines(batch.Dir / "copy.txt");
  // Scope 3 is the copy's 0-based index. Print_Area follows the copy to its new name, Sheet4,
  // while Sheet_Title is quoted text and keeps saying Sheet1.
  const std::vector<std::string> expected = {
      "sheets 4", "same values True", "Print_Area 3 Sheet4!$A$1:$IV$65536", "Sheet_Title 3 \"Sheet1\""};
  EXPECT_EQ(copy, expected);
  // Into a new workbook: the same values, and each copy has its source's names on itself.
  const std::vector<std::string> newBook = ReadCopyLines(batch.Dir / "newbook.txt");
  // The script prints names of this workbook unfiltered, sorted by scope and then name. A
  // workbook-level name left by the copying would have a negative scope, come first and break the
  // comparison.
  const std::vector<std::string> newExpected = {"Blank S2 Sh3 Sheet1",
                                                "Sheet1 same values True",
                                                "S2 same values True",
                                                "Sh3 same values True",
                                                "Print_Area 1 S2!$A$1:$IV$65536",
                                                "Sheet_Title 1 \"S2\"",
                                                "Print_Area 2 Sh3!$A$1:$IV$65536",
                                                "Sheet_Title 2 \"Sh3\"",
                                                "Print_Area 3 Sheet1!$A$1:$IV$65536",
                                                "Sheet_Title 3 \"Sheet1\""};
  EXPECT_EQ(newBook, newExpected);
  // The breaks were after rows 23 and column 5 (0-based indexes as xlrd gives them).
  const std::vector<std::string> breaks = ReadCopyLines(batch.Dir / "breaks.txt");
  // The first line holds the row breaks, 23 + 2 = 25, and the second the column breaks, 5 - 1 = 4.
  EXPECT_EQ(breaks, (std::vector<std::string>{"25", "4"}));
}

// The expected values are not written here: the other program deletes S2 itself, and its dump is
// the measure for ours.
TEST(XlsFileSheetCopyReaders, ASheetDeletedGivesTheOtherProgramsOwnValues) {
  if (!std::filesystem::exists(xlstest::kFolder / "3dFormulas.xls")) GTEST_SKIP() << "no shared workbooks";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("sheetdeletion");
  ASSERT_EQ(batch.ProduceError, "");
  ASSERT_EQ(DeletionFailure(), "");
  if (std::filesystem::exists(batch.Dir / "reader.err")) {
    std::ifstream err(batch.Dir / "reader.err");
    std::stringstream text;
    text << err.rdbuf();
    FAIL() << text.str();
  }
  // When the script gets no desktop it ends without an error and writes no dump, so a missing
  // expected file means a skip.
  if (!batch.Ran || !std::filesystem::exists(batch.Dir / "deleted.expected.txt"))
    GTEST_SKIP() << "the other program is not installed";
  const std::vector<std::string> expected = ReadCopyLines(batch.Dir / "deleted.expected.txt");
  // Two empty dumps would compare equal, so this keeps the next check from passing on nothing.
  EXPECT_FALSE(expected.empty());
  // Covers the first 20 rows and 10 columns of each sheet, with empty cells left out. Sheet
  // numbers are part of the lines, so the remaining sheets must also stand in the same order.
  EXPECT_EQ(ReadCopyLines(batch.Dir / "deleted.actual.txt"), expected);
}

}  // namespace
}  // namespace tabulon
