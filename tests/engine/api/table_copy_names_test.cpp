// A table's copy is a table of its own: its name is one a table may take (no cell in either reference
// style, no defined name, no other table's), the formulas copied with it name it, whatever the path of
// the copy, and only the copy modes that bring its header texts bring it. Each made copy saves and
// reads back with its formulas still formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/table_definition.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

// The block B2:D4 (1-based): a table (Amt, Qty, Tot) whose Tot cells are row formulas, and beside
// it F2 summing its Amt column.
const TXlsCellRange kBlock = TXlsCellRange::Create(2, 2, 4, 6);

std::string U8(const std::u16string& text) { return rtl::Utf16ToUtf8(text); }

void FillBlock(TXlsFile& xls, const std::u16string& table) {
  xls.SetCellValue(2, 2, TCellValue(std::u16string(u"Amt")), -1);
  xls.SetCellValue(2, 3, TCellValue(std::u16string(u"Qty")), -1);
  xls.SetCellValue(2, 4, TCellValue(std::u16string(u"Tot")), -1);
  xls.SetCellValue(3, 2, 5.0, -1);
  xls.SetCellValue(3, 3, 2.0, -1);
  xls.SetCellValue(4, 2, 3.0, -1);
  xls.SetCellValue(4, 3, 4.0, -1);
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = table;
  d->Range = TXlsCellRange::Create(2, 2, 4, 4);
  d->HasHeaderRow = true;
  xls.AddTable(*d);
  for (const int row : {3, 4})
    xls.SetCellValue(row, 4, TFormula::Create(u"=" + table + u"[@[Amt]]*" + table + u"[@[Qty]]"), -1);
  xls.SetCellValue(2, 6, TFormula::Create(u"=SUM(" + table + u"[Amt])"), -1);
}

// A name a table may take in a new workbook, and that reads as no cell in R1C1 style either.
bool NameATableMayTake(const std::u16string& name) {
  TXlsFile probe;
  probe.NewFile(1);
  probe.SetCellValue(1, 1, TCellValue(std::u16string(u"A")), -1);
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = name;
  d->Range = TXlsCellRange::Create(1, 1, 2, 1);
  d->HasHeaderRow = true;
  if (!apitest::MessageOf([&] { probe.AddTable(*d); }).empty()) return false;
  std::string upper = U8(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::size_t i = 0;
  const auto digits = [&] {
    while (i < upper.size() && std::isdigit(static_cast<unsigned char>(upper[i]))) ++i;
  };
  if (i < upper.size() && upper[i] == 'R') {
    ++i;
    digits();
  }
  if (i < upper.size() && upper[i] == 'C') {
    ++i;
    digits();
  }
  return !(i > 0 && i == upper.size());
}

std::string Formula(TXlsFile& xls, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = xls.GetCellValue(row, col, xf);
  return v.IsFormula() ? U8(v.AsFormula().Text) : "not a formula: " + apitest::ValueText(v);
}

double Result(TXlsFile& xls, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = xls.GetCellValue(row, col, xf);
  return v.IsFormula() && v.FormulaResult.IsNumber() ? v.FormulaResult.AsNumber() : -1;
}

// The copy of the block with its first cell at (row, col) of the active sheet: its table is named
// table, which a table may take, and its formulas name it and read it.
void ExpectCopyNamesItsTable(TXlsFile& xls, int row, int col, const std::u16string& table) {
  const std::shared_ptr<TTableDefinition> t = xls.GetTableAtCell(xls.Get_ActiveSheet(), row, col);
  ASSERT_NE(t, nullptr) << "no table at the copy";
  EXPECT_EQ(t->Name, table);
  EXPECT_TRUE(NameATableMayTake(t->Name)) << U8(t->Name);
  const std::string name = U8(t->Name);
  xls.Recalc();
  for (const int r : {1, 2}) {
    EXPECT_EQ(Formula(xls, row + r, col + 2), "=" + name + "[@[Amt]]*" + name + "[@[Qty]]");
  }
  EXPECT_EQ(Result(xls, row + 1, col + 2), 10);
  EXPECT_EQ(Result(xls, row + 2, col + 2), 12);
  EXPECT_EQ(Formula(xls, row, col + 4), "=SUM(" + name + "[Amt])");
  EXPECT_EQ(Result(xls, row, col + 4), 8);
}

struct TNameCase {
  const char16_t* Table;
  // The name its first copy takes.
  const char16_t* Copy;
};

// Names that read as a cell once numbered (TAX2, JAN2, TB2, QX2), and one that does not. No name a
// table may take reads as one in R1C1 style once numbered: "R1C" itself is a cell there.
const TNameCase kNames[] = {
    {u"Tax", u"Tax_2"}, {u"Jan", u"Jan_2"}, {u"Tb", u"Tb_2"}, {u"Qx", u"Qx_2"}, {u"Sales", u"Sales2"},
};

enum class TPath {
  SheetCopy,
  SheetCopyIntoAnotherWorkbook,
  WholeSheetIntoAnotherWorkbook,
  RangeNoneDown,
  RangeNoneRight,
  RangeCellsDownBefore,
  RangeCellsDownAfter,
  RangeCellsRightAfter,
  RangeWholeRowsBefore,
  RangeWholeRowsAfter,
  RangeWholeColumnsBefore,
};

struct TPathCase {
  const char* Name;
  TPath Path;
  TTbnInsertMode Mode;
  // Where the copy's first cell lands.
  int Row;
  int Col;
};

const TPathCase kPaths[] = {
    {"sheet copy", TPath::SheetCopy, TTbnInsertMode::NoneDown, 2, 2},
    {"sheet copy into another workbook", TPath::SheetCopyIntoAnotherWorkbook, TTbnInsertMode::NoneDown, 2, 2},
    {"whole sheet into another workbook", TPath::WholeSheetIntoAnotherWorkbook, TTbnInsertMode::NoneDown, 2,
     2},
    {"no shift down", TPath::RangeNoneDown, TTbnInsertMode::NoneDown, 20, 2},
    {"no shift right", TPath::RangeNoneRight, TTbnInsertMode::NoneRight, 2, 10},
    {"cells down, before the block", TPath::RangeCellsDownBefore, TTbnInsertMode::ShiftRangeDown, 1, 2},
    {"cells down, after the block", TPath::RangeCellsDownAfter, TTbnInsertMode::ShiftRangeDown, 8, 2},
    {"cells right, after the block", TPath::RangeCellsRightAfter, TTbnInsertMode::ShiftRangeRight, 2, 9},
    {"whole rows at row 1", TPath::RangeWholeRowsBefore, TTbnInsertMode::ShiftRowDown, 1, 2},
    {"whole rows after the block", TPath::RangeWholeRowsAfter, TTbnInsertMode::ShiftRowDown, 8, 2},
    {"whole columns at column A", TPath::RangeWholeColumnsBefore, TTbnInsertMode::ShiftColRight, 2, 1},
};

TEST(TableCopyNames, EveryPathGivesTheCopyANameATableMayTakeAndItsFormulasNameIt) {
  for (const TNameCase& n : kNames)
    for (const TPathCase& p : kPaths) {
      SCOPED_TRACE(U8(n.Table) + ", " + p.Name);
      TXlsFile source;
      source.NewFile(1);
      FillBlock(source, n.Table);
      // The workbook that ends up holding the copy, and the sheet it is on.
      TXlsFile other;
      TXlsFile* book = &source;
      switch (p.Path) {
        case TPath::SheetCopy:
          source.InsertAndCopySheets(1, 2, 1);
          source.Set_ActiveSheet(2);
          break;
        case TPath::SheetCopyIntoAnotherWorkbook:
        case TPath::WholeSheetIntoAnotherWorkbook:
          // The other workbook has a table of the name already.
          other.NewFile(p.Path == TPath::SheetCopyIntoAnotherWorkbook ? 1 : 2);
          FillBlock(other, n.Table);
          book = &other;
          if (p.Path == TPath::SheetCopyIntoAnotherWorkbook) {
            other.InsertAndCopySheets(1, 2, 1, &source);
            other.Set_ActiveSheet(2);
          } else {
            other.Set_ActiveSheet(2);
            other.InsertAndCopyRange(
                TXlsCellRange::Create(1, 1, TTbnConsts::Max_Rows() + 1, TTbnConsts::Max_Columns() + 1), 1, 1,
                1, TTbnInsertMode::NoneDown, 0, &source, 1);
          }
          break;
        default:
          source.InsertAndCopyRange(kBlock, p.Row, p.Col, 1, p.Mode, 0);
          break;
      }
      // Whole lines copy from the line's first cell, to the destination's column (row).
      int row = p.Row, col = p.Col;
      if (p.Mode == TTbnInsertMode::ShiftRowDown) col += kBlock.Left - 1;
      if (p.Mode == TTbnInsertMode::ShiftColRight) row += kBlock.Top - 1;
      ExpectCopyNamesItsTable(*book, row, col, n.Copy);
      std::unique_ptr<TXlsFile> reopened;
      ASSERT_EQ(apitest::MessageOf([&] { reopened = apitest::SavedAndReopened(*book, TFileFormats::Xlsx); }),
                "");
      reopened->Set_ActiveSheet(book->Get_ActiveSheet());
      SCOPED_TRACE("read back");
      ExpectCopyNamesItsTable(*reopened, row, col, n.Copy);
    }
}

// A copy steps past a name a defined name holds, in any case.
TEST(TableCopyNames, ACopySkipsTheNamesOfDefinedNames) {
  struct TCase {
    const char16_t* Table;
    const char16_t* Defined;
    const char16_t* Copy;
  };
  for (const TCase& c : {TCase{u"Sales", u"Sales2", u"Sales3"}, TCase{u"Tax", u"tax_2", u"Tax_3"}}) {
    SCOPED_TRACE(U8(c.Table));
    TXlsFile xls;
    xls.NewFile(1);
    FillBlock(xls, c.Table);
    apitest::AddName(xls, c.Defined, u"=Sheet1!$A$1");
    xls.InsertAndCopyRange(kBlock, 20, 2, 1, TTbnInsertMode::NoneDown, 0);
    ExpectCopyNamesItsTable(xls, 20, 2, c.Copy);
  }
}

// Only copy modes 0 and 4 bring the cells of the table's header row, and so the table: the others
// leave it out, their formulas (mode 1 brings formulas alone) keep naming the block's table, and
// the package is written.
TEST(TableCopyNames, OnlyTheModesThatBringTheHeaderTextsBringTheTable) {
  for (const TTbnInsertMode mode : {TTbnInsertMode::NoneDown, TTbnInsertMode::ShiftRangeDown})
    for (int copyMode = 0; copyMode <= 5; ++copyMode) {
      SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + ", copy mode " + std::to_string(copyMode));
      TXlsFile xls;
      xls.NewFile(1);
      FillBlock(xls, u"Sales");
      xls.InsertAndCopyRange(kBlock, 20, 2, 1, mode, copyMode);
      const bool brings = copyMode == 0 || copyMode == 4;
      EXPECT_EQ(xls.Get_TableCountInSheet(), brings ? 2 : 1);
      if (brings) ExpectCopyNamesItsTable(xls, 20, 2, u"Sales2");
      if (copyMode == 1) {
        EXPECT_EQ(Formula(xls, 21, 4), "=Sales[@[Amt]]*Sales[@[Qty]]");
        EXPECT_EQ(Formula(xls, 20, 6), "=SUM(Sales[Amt])");
      }
      EXPECT_EQ(apitest::MessageOf([&] { apitest::SavedAndReopened(xls, TFileFormats::Xlsx); }), "");
    }
}

// The copies the spreadsheet's own readers saw break: a sheet copy of Tax, rows of Tb copied at row
// 1, Sales copied without a shift, Qx copied as cells down. Another reader finds each copy's table by
// its name with the formulas naming it, and LibreOffice calculates them.
struct TOutsideCase {
  const char16_t* Table;
  TPath Path;
  TTbnInsertMode Mode;
  int Row;
  int Col;
  // Where the copy lands, 1-based, and its table's name.
  int Sheet;
  int CopyRow;
  int CopyCol;
  const char* Copy;
};

const TOutsideCase kOutsideCases[] = {
    {u"Tax", TPath::SheetCopy, TTbnInsertMode::NoneDown, 0, 0, 2, 2, 2, "Tax_2"},
    {u"Tb", TPath::RangeWholeRowsBefore, TTbnInsertMode::ShiftRowDown, 1, 1, 1, 1, 2, "Tb_2"},
    {u"Sales", TPath::RangeNoneDown, TTbnInsertMode::NoneDown, 30, 1, 1, 30, 1, "Sales2"},
    {u"Qx", TPath::RangeCellsDownAfter, TTbnInsertMode::ShiftRangeDown, 8, 2, 1, 8, 2, "Qx_2"},
};

constexpr char kOutsideReader[] = R"py(import glob
cells = lambda row, col: ((row + 1, col + 2), (row + 2, col + 2), (row, col + 4))
for case in sorted(glob.glob('case*.txt')):
    stem = case[:-4]
    sheet, row, col = [int(x) for x in open(case).read().split()]
    ws = shared_load('openpyxl', stem + '.xlsx').worksheets[sheet - 1]
    with open(stem + '.openpyxl.txt', 'w', encoding='utf-8') as out:
        for table in ws.tables.values():
            out.write('table %s %s\n' % (table.displayName, table.ref))
        for r, c in cells(row, col):
            out.write('%d %d %s\n' % (r, c, ws.cell(r, c).value))
    desktop = office_desktop()
    if desktop is None:
        continue
    doc = desktop.loadComponentFromURL(url(stem + '.xlsx'), '_blank', 0, (prop('Hidden', True),))
    try:
        doc.calculateAll()
        sheet_model = doc.Sheets.getByIndex(sheet - 1)
        with open(stem + '.office.txt', 'w', encoding='utf-8') as out:
            for r, c in cells(row, col):
                cell = sheet_model.getCellByPosition(c - 1, r - 1)
                out.write('%d %d %s\n' % (r, c, 'error' if cell.getError() != 0 else '%.12g' % cell.Value))
    finally:
        doc.close(True)
)py";

void ProduceOutsideFiles(const std::filesystem::path& dir) {
  for (std::size_t i = 0; i < std::size(kOutsideCases); ++i) {
    const TOutsideCase& c = kOutsideCases[i];
    TXlsFile xls;
    xls.NewFile(1);
    FillBlock(xls, c.Table);
    if (c.Path == TPath::SheetCopy)
      xls.InsertAndCopySheets(1, 2, 1);
    else
      xls.InsertAndCopyRange(kBlock, c.Row, c.Col, 1, c.Mode, 0);
    const std::string stem = "case" + std::to_string(i);
    apitest::WriteFile(dir / (stem + ".xlsx"), apitest::SaveToBytes(xls, TFileFormats::Xlsx));
    std::ofstream(dir / (stem + ".txt")) << c.Sheet << " " << c.CopyRow << " " << c.CopyCol;
  }
}

const apitest::TReaderBatchProducer kOutsideProducer("table-copy-names", kOutsideReader, ProduceOutsideFiles);

TEST(TableCopyNames, AnotherReaderFindsTheCopiesTablesAndTheFormulasNamingThem) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("table-copy-names");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(apitest::ReadLines(batch.Dir / "reader.err"));
  for (std::size_t i = 0; i < std::size(kOutsideCases); ++i) {
    const TOutsideCase& c = kOutsideCases[i];
    SCOPED_TRACE(c.Copy);
    const std::string stem = "case" + std::to_string(i);
    const std::vector<std::string> read = apitest::ReadLines(batch.Dir / (stem + ".openpyxl.txt"));
    const std::string name = c.Copy;
    const std::string at =
        apitest::CellName({c.CopyRow, c.CopyCol}) + ":" + apitest::CellName({c.CopyRow + 2, c.CopyCol + 2});
    EXPECT_NE(std::find(read.begin(), read.end(), "table " + name + " " + at), read.end())
        << ::testing::PrintToString(read);
    // The three formulas of the copy, each naming its table.
    int formulas = 0;
    for (const std::string& line : read)
      if (line.find(" =") != std::string::npos) {
        ++formulas;
        EXPECT_NE(line.find(name + "["), std::string::npos) << line;
      }
    EXPECT_EQ(formulas, 3) << ::testing::PrintToString(read);
    const std::filesystem::path office = batch.Dir / (stem + ".office.txt");
    if (!std::filesystem::exists(office)) continue;
    const int row = c.CopyRow, col = c.CopyCol + 2;
    apitest::ExpectSameLines(apitest::ReadLines(office),
                             {std::to_string(row + 1) + " " + std::to_string(col) + " 10",
                              std::to_string(row + 2) + " " + std::to_string(col) + " 12",
                              std::to_string(row) + " " + std::to_string(col + 2) + " 8"});
  }
}

}  // namespace
}  // namespace tabulon
