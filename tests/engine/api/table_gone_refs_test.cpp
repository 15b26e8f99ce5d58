// A table that goes leaves no formula naming it. One that goes with its cells (rows or columns
// deleted over it, another sheet copied whole over it, its sheet deleted or cleared) leaves #REF!
// wherever a formula named it, as a reference to a deleted cell does; one taken away from cells that
// stay (DeleteTable, DeleteAllTablesInSheet) leaves those formulas reading the same cells by ordinary
// references, every value what it was. Either way the save names no table the book does not hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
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
#include "engine/model/workbook_globals.h"
#include "engine/shapes/shape_properties.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

std::string U8(const std::u16string& text) { return rtl::Utf16ToUtf8(text); }

const TXlsCellRange kWholeSheet =
    TXlsCellRange::Create(1, 1, TTbnConsts::Max_Rows() + 1, TTbnConsts::Max_Columns() + 1);

TXlsxTable& TableNamed(TXlsFile& xls, const std::u16string& name) {
  TXlsxTable* t = nullptr;
  if (!xls.Workbook().Globals().Get_TableCache().TryGetTable(name, t))
    throw std::runtime_error("no table " + U8(name));
  return *t;
}

void AddTable(TXlsFile& xls, const std::u16string& name, const TXlsCellRange& range, bool totals) {
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = name;
  d->Range = range;
  d->HasHeaderRow = true;
  d->HasTotalsRow = totals;
  xls.AddTable(*d);
}

// Sheet2 holds Tax on A1:B4: Amt (5, 3) and Net (1, 2), a totals row of 8 and 3. Sheet1 names it in
// every kind of formula: cells (A1 the Amt column, B2 its row's Amt, A3 the totals, A4 the whole
// table, A5 both columns), the column formula of its own table Other (D1:E3, V summing Amt), a rule
// over A6 and a validation over A7 that look for an Amt sum of 8, and a workbook name Amts (Amt) and
// a name of its own Nets (Net), summed in A8 and A9. Sheet3 holds a 1 in A1.
void FillBook(TXlsFile& xls) {
  xls.NewFile(3);
  xls.Set_ActiveSheet(2);
  xls.SetCellValue(1, 1, TCellValue(std::u16string(u"Amt")), -1);
  xls.SetCellValue(1, 2, TCellValue(std::u16string(u"Net")), -1);
  const double amts[] = {5, 3, 8}, nets[] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    xls.SetCellValue(i + 2, 1, amts[i], -1);
    xls.SetCellValue(i + 2, 2, nets[i], -1);
  }
  AddTable(xls, u"Tax", TXlsCellRange::Create(1, 1, 4, 2), true);
  xls.Set_ActiveSheet(3);
  xls.SetCellValue(1, 1, 1.0, -1);
  xls.Set_ActiveSheet(1);
  xls.SetCellValue(1, 1, TFormula::Create(u"=SUM(Tax[Amt])"), -1);
  xls.SetCellValue(2, 2, TFormula::Create(u"=Tax[@Amt]*2"), -1);
  xls.SetCellValue(3, 1, TFormula::Create(u"=SUM(Tax[[#Totals],[Amt]])"), -1);
  xls.SetCellValue(4, 1, TFormula::Create(u"=ROWS(Tax[#All])"), -1);
  xls.SetCellValue(5, 1, TFormula::Create(u"=SUM(Tax[[Amt]:[Net]])"), -1);
  xls.SetCellValue(1, 4, TCellValue(std::u16string(u"K")), -1);
  xls.SetCellValue(1, 5, TCellValue(std::u16string(u"V")), -1);
  xls.SetCellValue(2, 4, 1.0, -1);
  xls.SetCellValue(3, 4, 2.0, -1);
  AddTable(xls, u"Other", TXlsCellRange::Create(1, 4, 3, 5), false);
  for (const int row : {2, 3}) xls.SetCellValue(row, 5, TFormula::Create(u"=SUM(Tax[Amt])"), -1);
  // The column formula as a package gives it: that of its cells.
  const TCellList& cells = *xls.Workbook().Sheets().Get_Item(0)->Cells;
  TableNamed(xls, u"Other").Columns->Get_Item(1)->CalculatedColumnFormula =
      std::make_unique<TTableTotalFormula>(cells.GetFormulaTokens(1, 4)->Clone(false, nullptr), false);
  auto rule = TConditionalExpressionRule::Create(1, false, u"=SUM(Tax[Amt])=8");
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  xls.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(6, 1, 6, 1)}, {rule}, false));
  TDataValidationInfo valid;
  valid.ValidationType = TDataValidationDataType::Custom;
  valid.FirstFormula = u"=SUM(Tax[Amt])=8";
  xls.AddDataValidation(TXlsCellRange::Create(7, 1, 7, 1), valid);
  xls.SetNamedRange(TXlsNamedRange::Create(u"Amts", 0, 0, u"Tax[Amt]"));
  xls.SetNamedRange(TXlsNamedRange::Create(u"Nets", 1, 0, u"Tax[Net]"));
  xls.SetCellValue(8, 1, TFormula::Create(u"=SUM(Amts)"), -1);
  xls.SetCellValue(9, 1, TFormula::Create(u"=SUM(Nets)"), -1);
}

enum class TWay {
  DeleteTable,
  DeleteAllTables,
  DeleteRows,
  DeleteColumns,
  SheetCopiedOver,
  DeleteSheet,
  ClearSheet
};

struct TWayCase {
  const char* Name;
  TWay Way;
  // The table's cells stay: its references read them.
  bool CellsStay;
};

const TWayCase kWays[] = {
    {"DeleteTable", TWay::DeleteTable, true},
    {"DeleteAllTablesInSheet", TWay::DeleteAllTables, true},
    {"its rows deleted", TWay::DeleteRows, false},
    {"its columns deleted", TWay::DeleteColumns, false},
    {"another sheet copied whole over it", TWay::SheetCopiedOver, false},
    {"its sheet deleted", TWay::DeleteSheet, false},
    {"its sheet cleared", TWay::ClearSheet, false},
};

void TakeTableAway(TXlsFile& xls, TWay way) {
  xls.Set_ActiveSheet(2);
  switch (way) {
    case TWay::DeleteTable:
      xls.DeleteTable(u"tax");
      break;
    case TWay::DeleteAllTables:
      xls.DeleteAllTablesInSheet();
      break;
    case TWay::DeleteRows:
      xls.DeleteRange(2, 2, TXlsCellRange::Create(1, 1, 4, TTbnConsts::Max_Columns() + 1),
                      TTbnInsertMode::ShiftRowDown, true);
      break;
    case TWay::DeleteColumns:
      xls.DeleteRange(2, 2, TXlsCellRange::Create(1, 1, TTbnConsts::Max_Rows() + 1, 2),
                      TTbnInsertMode::ShiftColRight, true);
      break;
    case TWay::SheetCopiedOver:
      xls.InsertAndCopyRange(kWholeSheet, 1, 1, 1, TTbnInsertMode::NoneDown, 0, &xls, 3);
      break;
    case TWay::DeleteSheet:
      xls.DeleteSheet(1);
      break;
    case TWay::ClearSheet:
      xls.ClearSheet();
      break;
  }
  xls.Set_ActiveSheet(1);
  xls.Recalc();
}

// One formula naming Tax: where it is, what it reads once the table goes with its cells left (its text
// as a save writes it, without "="), and the value it keeps.
struct TFormulaCase {
  const char* Kind;
  const char* Released;
  const char* Broken;
  const char* Value;
};

const TFormulaCase kFormulas[] = {
    {"cell A1, a column", "SUM(Sheet2!$A$2:$A$3)", "SUM(#REF!)", "8"},
    {"cell B2, this row", "Sheet2!$A2*2", "#REF!*2", "10"},
    {"cell A3, the totals", "SUM(Sheet2!$A$4)", "SUM(#REF!)", "8"},
    {"cell A4, the whole table", "ROWS(Sheet2!$A$1:$B$4)", "ROWS(#REF!)", "4"},
    {"cell A5, two columns", "SUM(Sheet2!$A$2:$B$3)", "SUM(#REF!)", "11"},
    {"cell E2, in another table", "SUM(Sheet2!$A$2:$A$3)", "SUM(#REF!)", "8"},
    {"column formula of another table", "SUM(Sheet2!$A$2:$A$3)", "SUM(#REF!)", ""},
    {"rule", "SUM(Sheet2!$A$2:$A$3)=8", "SUM(#REF!)=8", ""},
    {"validation", "SUM(Sheet2!$A$2:$A$3)=8", "SUM(#REF!)=8", ""},
    {"workbook name", "Sheet2!$A$2:$A$3", "#REF!", ""},
    {"cell A8, summing it", "SUM(Amts)", "SUM(Amts)", "8"},
    {"sheet's name", "Sheet2!$B$2:$B$3", "#REF!", ""},
    {"cell A9, summing it", "SUM(Nets)", "SUM(Nets)", "3"},
};

struct TCellAt {
  int Row;
  int Col;
};

// Where each cell of kFormulas stands, in its order; the other kinds are read otherwise.
const TCellAt kCells[] = {{1, 1}, {2, 2}, {3, 1}, {4, 1}, {5, 1}, {2, 5}};

std::string WithoutEqualSign(const std::u16string& text) {
  return !text.empty() && text[0] == u'=' ? U8(text.substr(1)) : U8(text);
}

std::string NameText(TXlsFile& xls, const std::u16string& name) {
  for (int i = 1; i <= xls.Get_NamedRangeCount(); ++i) {
    const TXlsNamedRange n = xls.GetNamedRange(i);
    if (n.Name == name) return WithoutEqualSign(n.RangeFormula);
  }
  return "no name";
}

std::string RuleText(TXlsFile& xls) {
  for (int i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    for (const TConditionalFormatRulePtr& rule : xls.GetConditionalFormat(i).Rules)
      if (const auto* e = dynamic_cast<const TConditionalExpressionRule*>(rule.get()))
        return WithoutEqualSign(e->Formula);
  return "no rule";
}

std::string ColumnFormula(TXlsFile& xls) {
  const TTableTotalFormula* f = TableNamed(xls, u"Other").Columns->Get_Item(1)->CalculatedColumnFormula.get();
  if (f == nullptr || f->Get_IsEmpty()) return "no column formula";
  TFormulaTextOptions options;
  options.ForXlsx = true;
  options.OmitEqualSign = true;
  return U8(TFormulaConvertInternalToText::AsString(*f->Formula, 0, 0, &xls, options));
}

// Sheet1 of the book as the table left it: every formula's text and value.
void ExpectSheet1(TXlsFile& xls, bool cellsStay) {
  xls.Set_ActiveSheet(1);
  EXPECT_FALSE(xls.HasTable(u"Tax"));
  const auto expected = [&](const TFormulaCase& f) { return std::string(cellsStay ? f.Released : f.Broken); };
  const auto expectCell = [&](const TFormulaCase& f, int row, int col) {
    SCOPED_TRACE(f.Kind);
    std::int32_t xf = -1;
    const TCellValue v = xls.GetCellValue(row, col, xf);
    ASSERT_TRUE(v.IsFormula()) << apitest::ValueText(v);
    EXPECT_EQ(WithoutEqualSign(v.AsFormula().Text), expected(f));
    EXPECT_EQ(apitest::ValueText(v), cellsStay ? f.Value : "#REF!");
  };
  for (int i = 0; i < 6; ++i) expectCell(kFormulas[i], kCells[i].Row, kCells[i].Col);
  EXPECT_EQ(ColumnFormula(xls), expected(kFormulas[6])) << kFormulas[6].Kind;
  EXPECT_EQ(RuleText(xls), expected(kFormulas[7])) << kFormulas[7].Kind;
  EXPECT_EQ(xls.ConditionallyModifyFormat(xls.GetFormat(0), 6, 1).Font.Style ==
                static_cast<std::uint16_t>(TTbnFontStyles::Bold),
            cellsStay)
      << "rule applies";
  EXPECT_EQ(WithoutEqualSign(xls.GetDataValidation(7, 1).FirstFormula), expected(kFormulas[8]))
      << kFormulas[8].Kind;
  EXPECT_EQ(xls.CheckDataValidation(7, 1, TCellValue(1.0), false) == -1, cellsStay) << "validation holds";
  EXPECT_EQ(NameText(xls, u"Amts"), expected(kFormulas[9])) << kFormulas[9].Kind;
  expectCell(kFormulas[10], 8, 1);
  EXPECT_EQ(NameText(xls, u"Nets"), expected(kFormulas[11])) << kFormulas[11].Kind;
  expectCell(kFormulas[12], 9, 1);
}

TEST(TableGoneRefs, EveryFormulaNamingATableThatGoesReadsItsCellsOrBreaks) {
  for (const TWayCase& way : kWays) {
    SCOPED_TRACE(way.Name);
    TXlsFile xls;
    FillBook(xls);
    TakeTableAway(xls, way.Way);
    ExpectSheet1(xls, way.CellsStay);
    std::unique_ptr<TXlsFile> reopened;
    ASSERT_EQ(apitest::MessageOf([&] { reopened = apitest::SavedAndReopened(xls, TFileFormats::Xlsx); }), "");
    SCOPED_TRACE("saved and reopened");
    reopened->Recalc();
    ExpectSheet1(*reopened, way.CellsStay);
  }
}

// The table's own cells keep their values too: its row formulas read their own rows, also when a
// package gave them as one shared formula, and its totals read the data rows, on the table's own sheet
// without a sheet name.
TEST(TableGoneRefs, TheTablesOwnFormulasReadItsCellsOnceItIsDeleted) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(1, 1, TCellValue(std::u16string(u"Amt")), -1);
  xls.SetCellValue(1, 2, TCellValue(std::u16string(u"Dbl")), -1);
  for (int row = 2; row <= 4; ++row) xls.SetCellValue(row, 1, row * 10.0, -1);
  AddTable(xls, u"Tax", TXlsCellRange::Create(1, 1, 5, 2), true);
  for (int row = 2; row <= 4; ++row) xls.SetCellValue(row, 2, TFormula::Create(u"=Tax[@Amt]*2"), -1);
  xls.SetCellValue(5, 1, TFormula::Create(u"=SUBTOTAL(109,Tax[Amt])"), -1);
  const std::string plain = "<f>Tax[[#This Row],[Amt]]*2</f>";
  int seen = 0;
  const apitest::Bytes package = apitest::PackageWithPartsChanged(
      apitest::SaveToBytes(xls, TFileFormats::Xlsx), [&](const std::u16string& name, std::string& text) {
        if (name != u"xl/worksheets/sheet1.xml") return;
        for (std::size_t at = text.find(plain); at != std::string::npos; at = text.find(plain, at)) {
          const std::string shared =
              seen++ == 0 ? "<f t=\"shared\" ref=\"B2:B4\" si=\"0\">Tax[[#This Row],[Amt]]*2</f>"
                          : "<f t=\"shared\" si=\"0\"/>";
          text.replace(at, plain.size(), shared);
          at += shared.size();
        }
      });
  ASSERT_EQ(seen, 3);
  TXlsFile shared;
  shared.Open(*apitest::MemoryStream(package));
  for (TXlsFile* book : {&xls, &shared}) {
    SCOPED_TRACE(book == &xls ? "as written" : "shared formulas");
    book->DeleteTable(u"Tax");
    book->Recalc();
    for (int row = 2; row <= 4; ++row) {
      std::int32_t xf = -1;
      const TCellValue v = book->GetCellValue(row, 2, xf);
      EXPECT_EQ(v.IsFormula() ? U8(v.AsFormula().Text) : "", "=$A" + std::to_string(row) + "*2");
      EXPECT_EQ(apitest::ValueText(v), std::to_string(row * 20));
    }
    std::int32_t xf = -1;
    const TCellValue total = book->GetCellValue(5, 1, xf);
    EXPECT_EQ(total.IsFormula() ? U8(total.AsFormula().Text) : "", "=SUBTOTAL(109,$A$2:$A$4)");
    EXPECT_EQ(apitest::ValueText(total), "90");
  }
}

// A text box on Sheet1 linked to Tax's Amt header, as a package gives it: the link reads the header
// cell once the table is deleted, and is #REF! once its rows are; the save writes no link naming Tax.
TEST(TableGoneRefs, ATextBoxLinkedToTheTableFollowsItsCellsOrBreaks) {
  struct TCase {
    TWay Way;
    const char* Link;
  };
  for (const TCase& c : {TCase{TWay::DeleteTable, "Sheet2!$A$1"}, TCase{TWay::DeleteRows, "#REF!"}}) {
    SCOPED_TRACE(c.Link);
    TXlsFile xls;
    FillBook(xls);
    std::shared_ptr<IShapeProperties> box = TShapeProperties_Create();
    box->SetShapeType(static_cast<TShapeType>(202));
    box->SetObjectType(TObjectType::Text);
    box->SetShapeOptions(TShapeOptionList_Create());
    box->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 12, 0, 1, 0, 14, 0, 3, 0));
    box->SetText(TDrawingRichString::Create(u"Box"));
    xls.AddAutoShape(box);
    int linked = 0;
    const apitest::Bytes package = apitest::PackageWithPartsChanged(
        apitest::SaveToBytes(xls, TFileFormats::Xlsx), [&](const std::u16string& name, std::string& text) {
          const std::size_t at = text.find("<xdr:sp>");
          if (name != u"xl/drawings/drawing1.xml" || at == std::string::npos) return;
          text.replace(at, 8, "<xdr:sp textlink=\"Tax[[#Headers],[Amt]]\">");
          ++linked;
        });
    ASSERT_EQ(linked, 1);
    TXlsFile opened;
    opened.Open(*apitest::MemoryStream(package));
    TakeTableAway(opened, c.Way);
    const std::string drawing =
        apitest::PartText(apitest::SaveToBytes(opened, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml");
    EXPECT_NE(drawing.find(std::string("textlink=\"") + c.Link + "\""), std::string::npos) << drawing;
    EXPECT_EQ(drawing.find("Tax["), std::string::npos) << drawing;
  }
}

// The fixture's bar chart on Sheet1 and its chart sheet both plot A2:A4; as a package gives them, their
// series read it through Vals, a table over A1:A4. Once the table is deleted they read the cells; once
// its rows are, #REF!.
TEST(TableGoneRefs, ChartSeriesNamingTheTableFollowItsCellsOrBreak) {
  struct TCase {
    TWay Way;
    const char* Series;
  };
  for (const TCase& c : {TCase{TWay::DeleteTable, "<c:f>Sheet1!$A$2:$A$4</c:f>"},
                         TCase{TWay::DeleteRows, "<c:f>#REF!</c:f>"}}) {
    SCOPED_TRACE(c.Series);
    TXlsFile xls;
    xls.Open(*apitest::MemoryStream(
        apitest::ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "xlsx" / "chart_and_chart_sheet.xlsx")));
    xls.Set_ActiveSheet(1);
    AddTable(xls, u"Vals", TXlsCellRange::Create(1, 1, 4, 1), false);
    int named = 0;
    const std::regex plotted("<c:f>'?Sheet1'?!\\$A\\$2:\\$A\\$4</c:f>");
    const apitest::Bytes package = apitest::PackageWithPartsChanged(
        apitest::SaveToBytes(xls, TFileFormats::Xlsx), [&](const std::u16string& name, std::string& text) {
          if (name.rfind(u"xl/charts/chart", 0) != 0) return;
          const std::string before = text;
          text = std::regex_replace(text, plotted, "<c:f>Vals[Value]</c:f>");
          if (text != before) ++named;
        });
    ASSERT_EQ(named, 2);
    TXlsFile opened;
    opened.Open(*apitest::MemoryStream(package));
    opened.Set_ActiveSheet(1);
    if (c.Way == TWay::DeleteTable)
      opened.DeleteTable(u"Vals");
    else
      opened.DeleteRange(1, 1, TXlsCellRange::Create(1, 1, 4, TTbnConsts::Max_Columns() + 1),
                         TTbnInsertMode::ShiftRowDown, true);
    const apitest::Bytes saved = apitest::SaveToBytes(opened, TFileFormats::Xlsx);
    for (const char16_t* part : {u"xl/charts/chart1.xml", u"xl/charts/chart2.xml"}) {
      const std::string chart = apitest::PartText(saved, part);
      EXPECT_NE(chart.find(c.Series), std::string::npos) << chart;
      EXPECT_EQ(chart.find("Vals["), std::string::npos) << chart;
    }
  }
}

// openpyxl reads every formula of each case's save (cells, table columns, rules, validations, names)
// and the values it stored: none names Tax, and the values are those of the book.
constexpr char kReader[] = R"py(import glob
for case in sorted(glob.glob('gone*.xlsx')):
    stem = case[:-5]
    book = shared_load('openpyxl', case)
    values = shared_load('openpyxl', case, data_only=True)
    with open(stem + '.openpyxl.txt', 'w', encoding='utf-8') as out:
        for ws in book.worksheets:
            for table in ws.tables.values():
                out.write('table %s\n' % table.displayName)
                for column in table.tableColumns:
                    for f in (column.calculatedColumnFormula, column.totalsRowFormula):
                        if f is not None:
                            out.write('formula %s\n' % f.attr_text)
            for row in ws.iter_rows():
                for cell in row:
                    if isinstance(cell.value, str) and cell.value.startswith('='):
                        out.write('formula %s!%s %s\n' % (ws.title, cell.coordinate, cell.value))
            for cf in ws.conditional_formatting:
                for rule in cf.rules:
                    out.write('formula %s\n' % ','.join(rule.formula))
            for dv in ws.data_validations.dataValidation:
                out.write('formula %s\n' % dv.formula1)
        for name in book.defined_names.definedName:
            out.write('formula %s %s\n' % (name.name, name.attr_text))
        ws = values.worksheets[0]
        for at in ('A1', 'B2', 'A3', 'A4', 'A5', 'E2', 'A8', 'A9'):
            out.write('value %s %s\n' % (at, ws[at].value))
)py";

void ProduceFiles(const std::filesystem::path& dir) {
  for (std::size_t i = 0; i < std::size(kWays); ++i) {
    TXlsFile xls;
    FillBook(xls);
    TakeTableAway(xls, kWays[i].Way);
    apitest::WriteFile(dir / ("gone" + std::to_string(i) + ".xlsx"),
                       apitest::SaveToBytes(xls, TFileFormats::Xlsx));
  }
}

const apitest::TReaderBatchProducer kProducer("table-gone-refs", kReader, ProduceFiles);

TEST(TableGoneRefs, OpenpyxlFindsNoFormulaNamingTheTableThatWent) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("table-gone-refs");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(apitest::ReadLines(batch.Dir / "reader.err"));
  for (std::size_t i = 0; i < std::size(kWays); ++i) {
    const TWayCase& way = kWays[i];
    SCOPED_TRACE(way.Name);
    const std::vector<std::string> read =
        apitest::ReadLines(batch.Dir / ("gone" + std::to_string(i) + ".openpyxl.txt"));
    std::vector<std::string> values;
    int formulas = 0;
    for (const std::string& line : read) {
      EXPECT_NE(line, "table Tax");
      if (line.rfind("formula ", 0) == 0) {
        ++formulas;
        EXPECT_EQ(line.find("Tax["), std::string::npos) << line;
      }
      if (line.rfind("value ", 0) == 0) values.push_back(line);
    }
    // Six cells of Sheet1 and E3, two sums of names, the column formula, the rule, the validation and
    // the two names at least.
    EXPECT_GE(formulas, 14) << ::testing::PrintToString(read);
    const std::vector<std::string> stay = {"value A1 8",  "value B2 10", "value A3 8", "value A4 4",
                                           "value A5 11", "value E2 8",  "value A8 8", "value A9 3"};
    std::vector<std::string> want;
    for (const std::string& v : stay)
      want.push_back(way.CellsStay ? v : v.substr(0, v.rfind(' ')) + " #REF!");
    EXPECT_EQ(values, want);
  }
}

}  // namespace
}  // namespace tabulon
