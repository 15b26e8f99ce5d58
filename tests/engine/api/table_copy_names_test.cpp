// A table's copy is a table of its own: its name is one a table may take (no cell in either reference
// style, no defined name, no other table's), the formulas copied with it name it and no other table
// (cells, its column and totals formulas, rules, validations, the sheet's own names), whatever the path
// of the copy, and only the copy modes that bring its header texts bring it. Each made copy saves and
// reads back with its formulas still formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/named_range.h"
#include "engine/core/table_definition.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"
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

// ---------------------------------------------------------------- every part naming the table

// The block B2:F5 (1-based) of a sheet: Tax on B2:D5 (Amt, Qty, Tot and a totals row), Tot a calculated
// column of row formulas, Amt's totals a formula of its own; beside it F2 sums Amt, a rule (bold) over
// F3 and a validation over F4 look for a 5 in Amt, and F5 sums Amts, a name of the sheet's own over
// Amt. A namesake in another workbook has no 5.
const TXlsCellRange kPartsBlock = TXlsCellRange::Create(2, 2, 5, 6);
constexpr char16_t kLooksFor5[] = u"=COUNTIF(Tax[Amt],5)>0";

TXlsxTable& TableNamed(TXlsFile& xls, const std::u16string& name) {
  TXlsxTable* t = nullptr;
  if (!xls.Workbook().Globals().Get_TableCache().TryGetTable(name, t))
    throw std::runtime_error("no table " + U8(name));
  return *t;
}

void FillParts(TXlsFile& xls, int sheet, double amt1, double amt2) {
  xls.Set_ActiveSheet(sheet);
  xls.SetCellValue(2, 2, TCellValue(std::u16string(u"Amt")), -1);
  xls.SetCellValue(2, 3, TCellValue(std::u16string(u"Qty")), -1);
  xls.SetCellValue(2, 4, TCellValue(std::u16string(u"Tot")), -1);
  xls.SetCellValue(3, 2, amt1, -1);
  xls.SetCellValue(3, 3, 2.0, -1);
  xls.SetCellValue(4, 2, amt2, -1);
  xls.SetCellValue(4, 3, 4.0, -1);
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = u"Tax";
  d->Range = TXlsCellRange::Create(2, 2, 5, 4);
  d->HasHeaderRow = true;
  d->HasTotalsRow = true;
  xls.AddTable(*d);
  for (const int row : {3, 4}) xls.SetCellValue(row, 4, TFormula::Create(u"=Tax[@[Amt]]*Tax[@[Qty]]"), -1);
  xls.SetCellValue(5, 2, TFormula::Create(u"=MAX(Tax[Amt])"), -1);
  // The table's own formulas, as a package gives them: Tot's cells, Amt's totals.
  TXlsxTable& tax = TableNamed(xls, u"Tax");
  const TCellList& cells = *xls.Workbook().Sheets().Get_Item(sheet - 1)->Cells;
  tax.Columns->Get_Item(2)->CalculatedColumnFormula =
      std::make_unique<TTableTotalFormula>(cells.GetFormulaTokens(2, 3)->Clone(false, nullptr), false);
  tax.Columns->Get_Item(0)->TotalsRowFunction = TTableTotalsRowFunction::Custom;
  tax.Columns->Get_Item(0)->TotalsRowFormula =
      std::make_unique<TTableTotalFormula>(cells.GetFormulaTokens(4, 1)->Clone(false, nullptr), false);
  xls.SetCellValue(2, 6, TFormula::Create(u"=SUM(Tax[Amt])"), -1);
  auto rule = TConditionalExpressionRule::Create(1, false, kLooksFor5);
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  xls.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(3, 6, 3, 6)}, {rule}, false));
  TDataValidationInfo valid;
  valid.ValidationType = TDataValidationDataType::Custom;
  valid.FirstFormula = kLooksFor5;
  xls.AddDataValidation(TXlsCellRange::Create(4, 6, 4, 6), valid);
  xls.SetNamedRange(TXlsNamedRange::Create(u"Amts", sheet, 0, u"Tax[Amt]"));
  xls.SetCellValue(5, 6, TFormula::Create(u"=SUM(Amts)"), -1);
}

// A column formula of the table as a save writes it; empty without one.
std::string ColumnFormula(TXlsFile& xls, const std::u16string& table, int column, bool totals) {
  const TXlsxTableColumn& c = *TableNamed(xls, table).Columns->Get_Item(column);
  const TTableTotalFormula* f = (totals ? c.TotalsRowFormula : c.CalculatedColumnFormula).get();
  if (f == nullptr || f->Get_IsEmpty()) return {};
  TFormulaTextOptions options;
  options.ForXlsx = true;
  options.OmitEqualSign = true;
  return U8(TFormulaConvertInternalToText::AsString(*f->Formula, 0, 0, &xls, options));
}

// The formula of the first expression rule over the cell (1-based, active sheet).
std::string RuleFormula(TXlsFile& xls, int row, int col) {
  for (int i = 1; i <= xls.Get_ConditionalFormatCount(); ++i) {
    const TConditionalFormat format = xls.GetConditionalFormat(i);
    for (const TXlsCellRange& r : format.Ranges)
      if (r.Top <= row && row <= r.Bottom && r.Left <= col && col <= r.Right)
        for (const TConditionalFormatRulePtr& rule : format.Rules)
          if (const auto* e = dynamic_cast<const TConditionalExpressionRule*>(rule.get()))
            return U8(e->Formula);
  }
  return "no rule";
}

bool Bold(TXlsFile& xls, int row, int col) {
  return xls.ConditionallyModifyFormat(xls.GetFormat(0), row, col).Font.Style ==
         static_cast<std::uint16_t>(TTbnFontStyles::Bold);
}

enum class TPartsPath { SameSheet, OtherSheet, OtherWorkbook, SheetCopy, SheetCopyIntoOtherWorkbook };

struct TPartsCase {
  const char* Name;
  TPartsPath Path;
  // A copy on the same sheet: its mode and destination.
  TTbnInsertMode Mode;
  int Row;
  int Col;
  // Where the copy of B2 lands (1-based) and where the source's B3 is once the copy is made.
  int Sheet;
  int CopyRow;
  int CopyCol;
  int SourceRow;
  // The copy brings the sheet's name Amts along (a range copy within the workbook does not).
  bool Names;
};

const TPartsCase kPartsCases[] = {
    {"same sheet, no shift", TPartsPath::SameSheet, TTbnInsertMode::NoneDown, 20, 2, 1, 20, 2, 3, false},
    {"same sheet, cells down after the block", TPartsPath::SameSheet, TTbnInsertMode::ShiftRangeDown, 8, 2, 1,
     8, 2, 3, false},
    {"same sheet, whole rows at row 1", TPartsPath::SameSheet, TTbnInsertMode::ShiftRowDown, 1, 1, 1, 1, 2, 7,
     false},
    {"whole sheet into another sheet", TPartsPath::OtherSheet, TTbnInsertMode::NoneDown, 0, 0, 2, 2, 2, 3,
     false},
    {"whole sheet into another workbook", TPartsPath::OtherWorkbook, TTbnInsertMode::NoneDown, 0, 0, 2, 2, 2,
     3, true},
    {"sheet copy", TPartsPath::SheetCopy, TTbnInsertMode::NoneDown, 0, 0, 2, 2, 2, 3, true},
    {"sheet copy into another workbook", TPartsPath::SheetCopyIntoOtherWorkbook, TTbnInsertMode::NoneDown, 0,
     0, 2, 2, 2, 3, true},
};

const TXlsCellRange kWholeSheet =
    TXlsCellRange::Create(1, 1, TTbnConsts::Max_Rows() + 1, TTbnConsts::Max_Columns() + 1);

// Makes the case's copy, then sets the source's first Amt to 100: the workbook holding the copy.
TXlsFile& MakePartsCopy(const TPartsCase& c, TXlsFile& source, TXlsFile& other) {
  source.NewFile(c.Path == TPartsPath::OtherSheet ? 2 : 1);
  FillParts(source, 1, 5, 3);
  TXlsFile* book = &source;
  switch (c.Path) {
    case TPartsPath::SameSheet:
      source.InsertAndCopyRange(kPartsBlock, c.Row, c.Col, 1, c.Mode, 0);
      break;
    case TPartsPath::OtherSheet:
      source.Set_ActiveSheet(2);
      source.InsertAndCopyRange(kWholeSheet, 1, 1, 1, TTbnInsertMode::NoneDown, 0, &source, 1);
      break;
    case TPartsPath::SheetCopy:
      source.InsertAndCopySheets(1, 2, 1);
      break;
    case TPartsPath::OtherWorkbook:
    case TPartsPath::SheetCopyIntoOtherWorkbook:
      // The other workbook has a Tax and an Amts of its own.
      other.NewFile(c.Path == TPartsPath::OtherWorkbook ? 2 : 1);
      FillParts(other, 1, 7, 9);
      book = &other;
      if (c.Path == TPartsPath::OtherWorkbook) {
        other.Set_ActiveSheet(2);
        other.InsertAndCopyRange(kWholeSheet, 1, 1, 1, TTbnInsertMode::NoneDown, 0, &source, 1);
      } else {
        other.InsertAndCopySheets(1, 2, 1, &source);
      }
      break;
  }
  source.Set_ActiveSheet(1);
  source.SetCellValue(c.SourceRow, 2, 100.0, -1);
  source.Recalc();
  book->Recalc();
  return *book;
}

// Every part of the copy names Tax_2 and reads it.
void ExpectPartsNameTheCopy(TXlsFile& xls, const TPartsCase& c) {
  xls.Set_ActiveSheet(c.Sheet);
  const int row = c.CopyRow, col = c.CopyCol;
  const std::shared_ptr<TTableDefinition> t = xls.GetTableAtCell(c.Sheet, row, col);
  ASSERT_NE(t, nullptr) << "no table at the copy";
  ASSERT_EQ(t->Name, u"Tax_2");
  {
    SCOPED_TRACE("row formulas");
    EXPECT_EQ(Formula(xls, row + 1, col + 2), "=Tax_2[@[Amt]]*Tax_2[@[Qty]]");
    EXPECT_EQ(Result(xls, row + 1, col + 2), 10);
    EXPECT_EQ(Result(xls, row + 2, col + 2), 12);
  }
  {
    SCOPED_TRACE("a sum beside");
    EXPECT_EQ(Formula(xls, row, col + 4), "=SUM(Tax_2[Amt])");
    EXPECT_EQ(Result(xls, row, col + 4), 8);
  }
  {
    SCOPED_TRACE("calculated column");
    EXPECT_EQ(ColumnFormula(xls, u"Tax_2", 2, false), "Tax_2[[#This Row],[Amt]]*Tax_2[[#This Row],[Qty]]");
  }
  {
    SCOPED_TRACE("totals");
    EXPECT_EQ(ColumnFormula(xls, u"Tax_2", 0, true), "MAX(Tax_2[Amt])");
    EXPECT_EQ(Formula(xls, row + 3, col), "=MAX(Tax_2[Amt])");
    EXPECT_EQ(Result(xls, row + 3, col), 5);
  }
  {
    SCOPED_TRACE("rule");
    EXPECT_EQ(RuleFormula(xls, row + 1, col + 4), "=COUNTIF(Tax_2[Amt],5)>0");
    EXPECT_TRUE(Bold(xls, row + 1, col + 4));
  }
  {
    SCOPED_TRACE("validation");
    EXPECT_EQ(U8(xls.GetDataValidation(row + 2, col + 4).FirstFormula), "=COUNTIF(Tax_2[Amt],5)>0");
    EXPECT_EQ(xls.CheckDataValidation(row + 2, col + 4, TCellValue(1.0), false), -1);
  }
  if (c.Names) {
    SCOPED_TRACE("the sheet's own name");
    EXPECT_EQ(U8(xls.GetNamedRange(u"Amts", c.Sheet).RangeFormula), "Tax_2[Amt]");
    EXPECT_EQ(Formula(xls, row + 3, col + 4), "=SUM(Amts)");
    EXPECT_EQ(Result(xls, row + 3, col + 4), 8);
  }
}

// The source's parts still name Tax and read its 100.
void ExpectSourceNamesTax(TXlsFile& xls, const TPartsCase& c) {
  xls.Set_ActiveSheet(1);
  const int row = c.SourceRow - 1;
  EXPECT_EQ(Formula(xls, row + 1, 4), "=Tax[@[Amt]]*Tax[@[Qty]]");
  EXPECT_EQ(Result(xls, row + 1, 4), 200);
  EXPECT_EQ(Result(xls, row, 6), 103);
  EXPECT_EQ(RuleFormula(xls, row + 1, 6), U8(kLooksFor5));
  EXPECT_FALSE(Bold(xls, row + 1, 6));
  EXPECT_EQ(U8(xls.GetDataValidation(row + 2, 6).FirstFormula), U8(kLooksFor5));
  EXPECT_EQ(ColumnFormula(xls, u"Tax", 2, false), "Tax[[#This Row],[Amt]]*Tax[[#This Row],[Qty]]");
  EXPECT_EQ(U8(xls.GetNamedRange(u"Amts", 1).RangeFormula), "Tax[Amt]");
}

TEST(TableCopyNames, EveryPartCopiedWithATableNamesTheCopyOnEveryPath) {
  for (const TPartsCase& c : kPartsCases) {
    SCOPED_TRACE(c.Name);
    TXlsFile source, other;
    TXlsFile& book = MakePartsCopy(c, source, other);
    ExpectPartsNameTheCopy(book, c);
    {
      SCOPED_TRACE("the source");
      ExpectSourceNamesTax(source, c);
    }
    std::unique_ptr<TXlsFile> reopened;
    ASSERT_EQ(apitest::MessageOf([&] { reopened = apitest::SavedAndReopened(book, TFileFormats::Xlsx); }),
              "");
    SCOPED_TRACE("read back");
    reopened->Recalc();
    ExpectPartsNameTheCopy(*reopened, c);
  }
}

// openpyxl reads each case's copy: its table, the formulas of its cells, columns, rule, validation and
// (where it came) name, and the values the save wrote.
constexpr char kPartsReader[] = R"py(import glob
for case in sorted(glob.glob('parts*.txt')):
    stem = case[:-4]
    sheet, row, col, names = [int(x) for x in open(case).read().split()]
    book = shared_load('openpyxl', stem + '.xlsx')
    ws = book.worksheets[sheet - 1]
    values = shared_load('openpyxl', stem + '.xlsx', data_only=True).worksheets[sheet - 1]
    at = lambda r, c: ws.cell(r, c).coordinate
    with open(stem + '.openpyxl.txt', 'w', encoding='utf-8') as out:
        for table in ws.tables.values():
            out.write('table %s %s\n' % (table.displayName, table.ref))
            if not table.ref.startswith(at(row, col) + ':'):
                continue
            for column in table.tableColumns:
                for kind, f in (('calc', column.calculatedColumnFormula), ('totals', column.totalsRowFormula)):
                    if f is not None:
                        out.write('formula %s %s %s\n' % (kind, column.name, f.attr_text))
        cells = [(row + 1, col + 2), (row, col + 4), (row + 3, col)] + ([(row + 3, col + 4)] if names else [])
        for r, c in cells:
            out.write('formula cell %s %s\n' % (at(r, c), ws.cell(r, c).value))
            out.write('value %s %s\n' % (at(r, c), values.cell(r, c).value))
        for cf in ws.conditional_formatting:
            if at(row + 1, col + 4) in cf.sqref:
                for rule in cf.rules:
                    out.write('formula rule %s %s\n' % (cf.sqref, ','.join(rule.formula)))
        for dv in ws.data_validations.dataValidation:
            if at(row + 2, col + 4) in dv.sqref:
                out.write('formula validation %s %s\n' % (dv.sqref, dv.formula1))
        if names:
            for name in book.defined_names.definedName:
                if name.localSheetId == sheet - 1:
                    out.write('formula name %s %s\n' % (name.name, name.attr_text))
)py";

void ProducePartsFiles(const std::filesystem::path& dir) {
  for (std::size_t i = 0; i < std::size(kPartsCases); ++i) {
    const TPartsCase& c = kPartsCases[i];
    TXlsFile source, other;
    TXlsFile& book = MakePartsCopy(c, source, other);
    const std::string stem = "parts" + std::to_string(i);
    apitest::WriteFile(dir / (stem + ".xlsx"), apitest::SaveToBytes(book, TFileFormats::Xlsx));
    std::ofstream(dir / (stem + ".txt"))
        << c.Sheet << " " << c.CopyRow << " " << c.CopyCol << " " << (c.Names ? 1 : 0);
  }
}

const apitest::TReaderBatchProducer kPartsProducer("table-copy-parts", kPartsReader, ProducePartsFiles);

TEST(TableCopyNames, OpenpyxlFindsEveryPartOfTheCopyNamingItsTable) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("table-copy-parts");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(apitest::ReadLines(batch.Dir / "reader.err"));
  for (std::size_t i = 0; i < std::size(kPartsCases); ++i) {
    const TPartsCase& c = kPartsCases[i];
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> read =
        apitest::ReadLines(batch.Dir / ("parts" + std::to_string(i) + ".openpyxl.txt"));
    const auto cell = [&](int r, int col) { return apitest::CellName({c.CopyRow + r, c.CopyCol + col}); };
    EXPECT_NE(std::find(read.begin(), read.end(), "table Tax_2 " + cell(0, 0) + ":" + cell(3, 2)), read.end())
        << ::testing::PrintToString(read);
    // The row formula, the sum, the totals cell, both column formulas, the rule, the validation and the
    // name each name the copy, and none names Tax.
    std::map<std::string, int> naming;
    for (const std::string& line : read) {
      if (line.rfind("formula ", 0) != 0) continue;
      EXPECT_EQ(line.find("Tax["), std::string::npos) << line;
      if (line.find("Tax_2[") != std::string::npos) ++naming[line.substr(8, line.find(' ', 8) - 8)];
    }
    std::map<std::string, int> expected = {
        {"cell", 3}, {"calc", 1}, {"totals", 1}, {"rule", 1}, {"validation", 1}};
    if (c.Names) expected["name"] = 1;
    EXPECT_EQ(naming, expected) << ::testing::PrintToString(read);
    std::vector<std::string> values;
    for (const std::string& line : read)
      if (line.rfind("value ", 0) == 0) values.push_back(line);
    std::vector<std::string> want = {"value " + cell(1, 2) + " 10", "value " + cell(0, 4) + " 8",
                                     "value " + cell(3, 0) + " 5"};
    if (c.Names) want.push_back("value " + cell(3, 4) + " 8");
    EXPECT_EQ(values, want);
  }
}

// The name of the table holding the 1-based cell of the active sheet; empty for none.
std::string TableAt(TXlsFile& xls, int row, int col) {
  const std::shared_ptr<TTableDefinition> t = xls.GetTableAtCell(xls.Get_ActiveSheet(), row, col);
  return t != nullptr ? U8(t->Name) : "";
}

// A table One on H2:H4 (Rate: 7, 9) beside the block, and J2 summing it.
void AddRates(TXlsFile& xls, const std::u16string& name, double first) {
  xls.SetCellValue(2, 8, TCellValue(std::u16string(u"Rate")), -1);
  xls.SetCellValue(3, 8, first, -1);
  xls.SetCellValue(4, 8, 9.0, -1);
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = name;
  d->Range = TXlsCellRange::Create(2, 8, 4, 8);
  d->HasHeaderRow = true;
  xls.AddTable(*d);
  xls.SetCellValue(2, 10, TFormula::Create(u"=SUM(" + name + u"[Rate])"), -1);
}

// A copy's formulas name the copies of the tables copied with it and no other table: not a table
// an earlier copy made from one of the same name, nor, into another workbook, the copy of another
// table whose name the copy of theirs took.
TEST(TableCopyNames, FormulasNameOnlyTheTablesCopiedWithThem) {
  {
    SCOPED_TRACE("a cell from another workbook onto a sheet copy");
    TXlsFile source, book;
    source.NewFile(1);
    FillBlock(source, u"Tax");
    book.NewFile(1);
    FillBlock(book, u"Tax");
    book.InsertAndCopySheets(1, 2, 1);
    book.Set_ActiveSheet(1);
    book.SetCellValue(3, 2, 100.0, -1);
    // No table comes with the cell: it names this workbook's Tax, not the copy on the sheet.
    book.Set_ActiveSheet(2);
    book.InsertAndCopyRange(TXlsCellRange::Create(2, 6, 2, 6), 1, 8, 1, TTbnInsertMode::NoneDown, 0, &source,
                            1);
    book.Recalc();
    EXPECT_EQ(Formula(book, 1, 8), "=SUM(Tax[Amt])");
    EXPECT_EQ(Result(book, 1, 8), 103);
  }
  {
    SCOPED_TRACE(
        "a whole sheet into another workbook, the copy of Tax taking the name of the sheet's other table");
    TXlsFile source, book;
    source.NewFile(1);
    FillBlock(source, u"Tax");
    AddRates(source, u"Tax_2", 7);
    book.NewFile(2);
    FillBlock(book, u"Tax");
    book.Set_ActiveSheet(2);
    book.InsertAndCopyRange(kWholeSheet, 1, 1, 1, TTbnInsertMode::NoneDown, 0, &source, 1);
    book.Recalc();
    const std::string tax = TableAt(book, 2, 2), rates = TableAt(book, 2, 8);
    EXPECT_NE(tax, "Tax");
    EXPECT_EQ(Formula(book, 2, 6), "=SUM(" + tax + "[Amt])");
    EXPECT_EQ(Result(book, 2, 6), 8);
    EXPECT_EQ(Formula(book, 2, 10), "=SUM(" + rates + "[Rate])");
    EXPECT_EQ(Result(book, 2, 10), 16);
  }
  {
    SCOPED_TRACE("a sheet into another workbook, a column formula naming a table after its own");
    TXlsFile source, book;
    source.NewFile(1);
    FillBlock(source, u"Tax");
    AddRates(source, u"Rates", 7);
    // Tot's calculated column names Rates, which the list holds after Tax.
    source.SetCellValue(3, 4, TFormula::Create(u"=Tax[@[Amt]]*MAX(Rates[Rate])"), -1);
    TableNamed(source, u"Tax").Columns->Get_Item(2)->CalculatedColumnFormula =
        std::make_unique<TTableTotalFormula>(
            source.Workbook().Sheets().Get_Item(0)->Cells->GetFormulaTokens(2, 3)->Clone(false, nullptr),
            false);
    book.NewFile(1);
    AddRates(book, u"Rates", 1);
    book.InsertAndCopySheets(1, 2, 1, &source);
    book.Set_ActiveSheet(2);
    const std::u16string tax = rtl::Utf8ToUtf16(TableAt(book, 2, 2));
    const std::string rates = TableAt(book, 2, 8);
    EXPECT_NE(rates, "Rates");
    EXPECT_EQ(ColumnFormula(book, tax, 2, false), U8(tax) + "[[#This Row],[Amt]]*MAX(" + rates + "[Rate])");
  }
}

// A sheet copied within its workbook: its rules read the copy's cells where its cell formulas do, by
// the sheet's name too.
TEST(TableCopyNames, ASheetCopysRulesReadTheCopyAsItsCellsDo) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(3, 2, 5.0, -1);
  xls.SetCellValue(3, 6, TFormula::Create(u"=Sheet1!$B$3"), -1);
  auto rule = TConditionalExpressionRule::Create(1, false, u"=Sheet1!$B$3=5");
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  xls.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(3, 6, 3, 6)}, {rule}, false));
  xls.InsertAndCopySheets(1, 2, 1);
  xls.Set_ActiveSheet(1);
  xls.SetCellValue(3, 2, 100.0, -1);
  xls.Recalc();
  xls.Set_ActiveSheet(2);
  EXPECT_EQ(Result(xls, 3, 6), 5);
  EXPECT_TRUE(Bold(xls, 3, 6));
  xls.Set_ActiveSheet(1);
  EXPECT_FALSE(Bold(xls, 3, 6));
}

}  // namespace
}  // namespace tabulon
