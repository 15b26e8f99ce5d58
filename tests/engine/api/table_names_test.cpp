// Every table keeps a name of its own that a table may take: a package another writer left with
// clashing names, names that read as cells or clashing ids opens with each such table renamed and
// reported once, every formula still reading the table it read in the file, and saves clean; the
// names the workbook makes for copies and added tables are ones a table may take, unique ignoring the
// case of every letter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/table_definition.h"
#include "engine/core/warning_listener.h"
#include "engine/shapes/shape_properties.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

std::string U8(const std::u16string& text) { return rtl::Utf16ToUtf8(text); }

// A table of Amt, Qty and Tot with its header at (row, col) of the active sheet: the pairs, and each
// Tot the product of its row.
void AddTax(TXlsFile& xls, const std::u16string& name, int row, int col,
            const std::vector<std::pair<double, double>>& data) {
  xls.SetCellValue(row, col, TCellValue(std::u16string(u"Amt")), -1);
  xls.SetCellValue(row, col + 1, TCellValue(std::u16string(u"Qty")), -1);
  xls.SetCellValue(row, col + 2, TCellValue(std::u16string(u"Tot")), -1);
  for (std::size_t i = 0; i < data.size(); ++i) {
    xls.SetCellValue(row + 1 + static_cast<int>(i), col, data[i].first, -1);
    xls.SetCellValue(row + 1 + static_cast<int>(i), col + 1, data[i].second, -1);
  }
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = name;
  d->Range = TXlsCellRange::Create(row, col, row + static_cast<int>(data.size()), col + 2);
  d->HasHeaderRow = true;
  xls.AddTable(*d);
  for (std::size_t i = 0; i < data.size(); ++i)
    xls.SetCellValue(row + 1 + static_cast<int>(i), col + 2,
                     TFormula::Create(u"=" + name + u"[@Amt]*" + name + u"[@Qty]"), -1);
}

void SetFormula(TXlsFile& xls, int row, int col, const std::u16string& text) {
  xls.SetCellValue(row, col, TFormula::Create(text), -1);
}

// One change to the package: every from in the part becomes to.
using TEdit = std::function<void(const std::u16string&, std::string&)>;

TEdit Replace(const std::u16string& part, const std::string& from, const std::string& to) {
  return [=](const std::u16string& name, std::string& text) {
    if (name != part) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
}

// The Tot column of the table part takes the calculated formula.
TEdit ColumnFormula(const std::u16string& part, const std::string& formula) {
  return Replace(
      part, "name=\"Tot\" />",
      "name=\"Tot\"><calculatedColumnFormula>" + formula + "</calculatedColumnFormula></tableColumn>");
}

// A rule on H2 and a validation on H3 of the sheet part, each naming the table.
TEdit RuleAndValidation(const std::u16string& part, const std::string& table) {
  return Replace(
      part, "<pageMargins",
      "<conditionalFormatting sqref=\"H2\"><cfRule type=\"expression\" priority=\"1\"><formula>COUNTIF(" +
          table +
          "[Amt],5)&gt;0</formula></cfRule></conditionalFormatting><dataValidations count=\"1\">"
          "<dataValidation type=\"custom\" allowBlank=\"1\" sqref=\"H3\"><formula1>COUNT(" +
          table + "[Amt])&gt;0</formula1></dataValidation></dataValidations><pageMargins");
}

// Parts a package gains, and the edits of its own parts that reach them.
struct TAddedParts {
  std::vector<TEdit> Edits;
  std::vector<std::pair<std::u16string, std::string>> Parts;
};

// A pivot table on H10:J12 of the first sheet whose cache reads the table by name.
TAddedParts PivotReadingTable(const std::string& table) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string types = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  const auto part = [&](const std::string& root, const std::string& attributes, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + main + "\" xmlns:r=\"" +
           rels + "\" " + attributes + ">" + body + "</" + root + ">";
  };
  const auto relationship = [&](const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + rels + "/" + type + "\" Target=\"" + target + "\"/>";
  };
  const auto relationships = [&](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
  };
  const auto override = [&](const std::string& name, const std::string& type) {
    return "<Override PartName=\"/xl/" + name + "\" ContentType=\"" + types + type + "+xml\"/>";
  };
  std::string fields;
  for (const char* name : {"Amt", "Qty", "Tot"})
    fields += "<cacheField name=\"" + std::string(name) + "\" numFmtId=\"0\"><sharedItems/></cacheField>";
  return {
      {Replace(u"[Content_Types].xml", "</Types>",
               override("pivotCache/pivotCacheDefinition1.xml", "pivotCacheDefinition") +
                   override("pivotCache/pivotCacheRecords1.xml", "pivotCacheRecords") +
                   override("pivotTables/pivotTable1.xml", "pivotTable") + "</Types>"),
       Replace(u"xl/_rels/workbook.xml.rels", "</Relationships>",
               relationship("rId90", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml") +
                   "</Relationships>"),
       Replace(u"xl/workbook.xml", "</workbook>",
               "<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId90\"/></pivotCaches></workbook>"),
       Replace(u"xl/worksheets/_rels/sheet1.xml.rels", "</Relationships>",
               relationship("rId90", "pivotTable", "../pivotTables/pivotTable1.xml") + "</Relationships>")},
      {{u"xl/pivotCache/pivotCacheDefinition1.xml",
        part("pivotCacheDefinition", "r:id=\"rId1\" recordCount=\"0\"",
             "<cacheSource type=\"worksheet\"><worksheetSource name=\"" + table +
                 "\"/></cacheSource><cacheFields count=\"3\">" + fields + "</cacheFields>")},
       {u"xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
        relationships(relationship("rId1", "pivotCacheRecords", "pivotCacheRecords1.xml"))},
       {u"xl/pivotCache/pivotCacheRecords1.xml", part("pivotCacheRecords", "count=\"0\"", "")},
       {u"xl/pivotTables/pivotTable1.xml",
        part("pivotTableDefinition", "name=\"Pivot\" cacheId=\"1\" dataCaption=\"Values\"",
             "<location ref=\"H10:J12\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"0\"/>"
             "<pivotFields count=\"3\"><pivotField showAll=\"0\"/><pivotField showAll=\"0\"/>"
             "<pivotField showAll=\"0\"/></pivotFields>")},
       {u"xl/pivotTables/_rels/pivotTable1.xml.rels",
        relationships(
            relationship("rId1", "pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml"))}}};
}

// A text box on F5:H8 of the active sheet, its text "Box".
void AddTextBox(TXlsFile& xls) {
  std::shared_ptr<IShapeProperties> box = TShapeProperties_Create();
  box->SetShapeType(static_cast<TShapeType>(202));
  box->SetObjectType(TObjectType::Text);
  box->SetShapeOptions(TShapeOptionList_Create());
  box->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 5, 0, 6, 0, 8, 0, 8, 0));
  box->SetText(TDrawingRichString::Create(u"Box"));
  xls.AddAutoShape(box);
}

// The table parts' relationships of the sheet part listed in the other order: the order of a
// part's relationships means nothing.
TEdit TableRelationshipsSwapped(const std::u16string& part) {
  return [=](const std::u16string& name, std::string& text) {
    if (name != part) return;
    const std::regex table("<Relationship [^>]*/relationships/table\"[^>]*/>");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), table); it != std::sregex_iterator(); ++it)
      found.push_back(it->str());
    if (found.size() != 2) return;
    const std::size_t first = text.find(found[0]);
    const std::size_t second = text.find(found[1]);
    text.replace(second, found[1].size(), found[0]);
    text.replace(first, found[0].size(), found[1]);
  };
}

// The table Qqtax on the second sheet, read by name from a cell of each sheet and a defined name;
// each sheet and the workbook's names also count its rows with ROWS(Qqtax[#All]), which an edit
// turns into the bare ROWS(Tax) where a case wants it.
void BuildTaxCounted(TXlsFile& x) {
  x.NewFile(2);
  x.Set_ActiveSheet(2);
  AddTax(x, u"Qqtax", 2, 2, {{5, 2}, {3, 4}});
  SetFormula(x, 2, 7, u"=SUM(Qqtax[Amt])");
  SetFormula(x, 3, 7, u"=ROWS(Qqtax[#All])");
  apitest::AddName(x, u"TaxSum", u"=SUM(Qqtax[Amt])");
  apitest::AddName(x, u"TaxRows", u"=ROWS(Qqtax[#All])");
  x.Set_ActiveSheet(1);
  SetFormula(x, 1, 1, u"=SUM(Qqtax[Amt])");
  SetFormula(x, 2, 1, u"=TaxSum");
  SetFormula(x, 3, 1, u"=ROWS(Qqtax[#All])");
}

// Two tables on the first sheet, Tax at A1:C3 (amounts 5 and 3) and Qqtwo at E1:G3 (50 and 30),
// which the edits call Tax too; the second sheet and a defined name sum Tax[Amt].
void BuildTwoTaxes(TXlsFile& x) {
  x.NewFile(2);
  AddTax(x, u"Tax", 1, 1, {{5, 1}, {3, 1}});
  AddTax(x, u"Qqtwo", 1, 5, {{50, 1}, {30, 1}});
  apitest::AddName(x, u"TaxSum", u"=SUM(Tax[Amt])");
  x.Set_ActiveSheet(2);
  SetFormula(x, 1, 1, u"=SUM(Tax[Amt])");
  SetFormula(x, 2, 1, u"=TaxSum");
}

struct TCellCheck {
  int Sheet;
  int Row;
  int Col;
  double Value;
  // The table its formula names.
  const char* Table;
};

struct TPartText {
  const char16_t* Part;
  std::string Text;
  bool Present;
};

struct TPackageCase {
  const char* Name;
  // The book saved, with names that the edits then change.
  std::function<void(TXlsFile&)> Build;
  std::vector<TEdit> Edits;
  TAddedParts Added;
  // What the open reports, each once: "renamed <old> on <sheet> as <new>", "unread <formula>".
  std::vector<std::string> Reports;
  // The tables of each sheet after the open.
  std::vector<std::vector<std::string>> Tables;
  std::vector<TCellCheck> Cells;
  // Texts the save of the opened package, and the save of that save read back, hold or do not.
  std::vector<TPartText> Saved;
};

// A table's name written without brackets is a name the file never defines: it holds no name,
// wherever the bare use is read before the table. bare makes it of one ROWS(Qqtax[#All]), then
// Qqtax is called Tax everywhere.
TPackageCase BareUse(const char* name, TEdit bare) {
  std::vector<TEdit> edits{std::move(bare)};
  for (const char16_t* part : {u"xl/tables/table1.xml", u"xl/worksheets/sheet1.xml",
                               u"xl/worksheets/sheet2.xml", u"xl/workbook.xml"})
    edits.push_back(Replace(part, "Qqtax", "Tax"));
  return {
      name,
      BuildTaxCounted,
      std::move(edits),
      {},
      {},
      {{}, {"Tax"}},
      {{1, 1, 1, 8, "Tax"},
       {1, 2, 1, 8, ""},
       {2, 2, 7, 8, "Tax"},
       {2, 3, 4, 10, "Tax"},
       {2, 4, 4, 12, "Tax"}},
      {{u"xl/tables/table1.xml", "displayName=\"Tax\"", true}, {u"xl/workbook.xml", "SUM(Tax[Amt])", true}}};
}

// Two tables called Tax on one sheet: the first its table parts list keeps the name, whatever the
// order of the sheet's relationships (swapped: the other order than the table parts').
TPackageCase TwoTaxes(const char* name, bool swapped) {
  std::vector<TEdit> edits{Replace(u"xl/tables/table2.xml", "Qqtwo", "Tax"),
                           Replace(u"xl/worksheets/sheet1.xml", "Qqtwo[", "Tax[")};
  if (swapped) edits.push_back(TableRelationshipsSwapped(u"xl/worksheets/_rels/sheet1.xml.rels"));
  return {name,
          BuildTwoTaxes,
          std::move(edits),
          {},
          {"renamed Tax on Sheet1 as Tax_2"},
          {{"Tax", "Tax_2"}, {}},
          {{2, 1, 1, 8, "Tax"}, {2, 2, 1, 8, ""}, {1, 2, 3, 5, "Tax"}, {1, 2, 7, 50, "Tax_2"}},
          {}};
}

const std::vector<TPackageCase>& PackageCases() {
  static const std::vector<TPackageCase> cases = {
      {"two tables called Table1, and the file's own Table2",
       [](TXlsFile& x) {
         x.NewFile(3);
         x.Set_ActiveSheet(1);
         AddTax(x, u"Table1", 1, 1, {{1, 1}, {1, 1}});
         x.Set_ActiveSheet(2);
         AddTax(x, u"Qqdup", 1, 1, {{2, 2}});
         x.Set_ActiveSheet(3);
         AddTax(x, u"Table2", 1, 1, {{3, 3}, {3, 3}});
         SetFormula(x, 1, 6, u"=ROWS(Table2[#All])");
         SetFormula(x, 2, 6, u"=ROWS(Table1[#All])");
         SetFormula(x, 3, 6, u"=SUM(Table1[Amt])");
       },
       {Replace(u"xl/tables/table2.xml", "Qqdup", "Table1"),
        Replace(u"xl/worksheets/sheet2.xml", "Qqdup[", "Table1[")},
       {},
       {"renamed Table1 on Sheet2 as Table3"},
       {{"Table1"}, {"Table3"}, {"Table2"}},
       {{3, 1, 6, 3, "Table2"}, {3, 2, 6, 3, "Table1"}, {3, 3, 6, 2, "Table1"}, {2, 2, 3, 4, "Table3"}},
       {}},
      {"a second table repeating Tax, with its own column formula",
       [](TXlsFile& x) {
         x.NewFile(2);
         x.Set_ActiveSheet(1);
         AddTax(x, u"Tax", 2, 2, {{1, 1}, {1, 1}});
         x.Set_ActiveSheet(2);
         AddTax(x, u"Qqtax", 2, 2, {{5, 2}, {3, 4}});
       },
       {ColumnFormula(u"xl/tables/table1.xml", "Tax[@Amt]*Tax[@Qty]"),
        Replace(u"xl/tables/table2.xml", "Qqtax", "Tax"),
        ColumnFormula(u"xl/tables/table2.xml", "Tax[@Amt]*Tax[@Qty]"),
        Replace(u"xl/worksheets/sheet2.xml", "Qqtax[", "Tax[")},
       {},
       {"renamed Tax on Sheet2 as Tax_2"},
       {{"Tax"}, {"Tax_2"}},
       {{1, 3, 4, 1, "Tax"}, {1, 4, 4, 1, "Tax"}, {2, 3, 4, 10, "Tax_2"}, {2, 4, 4, 12, "Tax_2"}},
       {{u"xl/tables/table1.xml", "<calculatedColumnFormula>Tax[", true},
        {u"xl/tables/table2.xml", "<calculatedColumnFormula>Tax_2[", true}}},
      {"a table called Tax2, a cell, that a pivot table and a text box read",
       [](TXlsFile& x) {
         x.NewFile(1);
         AddTax(x, u"Qqtx", 2, 2, {{5, 2}, {3, 4}});
         SetFormula(x, 2, 6, u"=SUM(Qqtx[Amt])");
         apitest::AddName(x, u"TaxSum", u"=SUM(Qqtx[Amt])");
         SetFormula(x, 2, 7, u"=TaxSum");
         AddTextBox(x);
       },
       {Replace(u"xl/tables/table1.xml", "Qqtx", "Tax2"),
        ColumnFormula(u"xl/tables/table1.xml", "Tax2[@Amt]*Tax2[@Qty]"),
        Replace(u"xl/worksheets/sheet1.xml", "Qqtx[", "Tax2["),
        RuleAndValidation(u"xl/worksheets/sheet1.xml", "Tax2"), Replace(u"xl/workbook.xml", "Qqtx[", "Tax2["),
        Replace(u"xl/drawings/drawing1.xml", "<xdr:sp>", "<xdr:sp textlink=\"Tax2[[#Headers],[Qty]]\">")},
       PivotReadingTable("Tax2"),
       {"renamed Tax2 on Sheet1 as Tax_2"},
       {{"Tax_2"}},
       {{1, 3, 4, 10, "Tax_2"}, {1, 4, 4, 12, "Tax_2"}, {1, 2, 6, 8, "Tax_2"}, {1, 2, 7, 8, ""}},
       {{u"xl/tables/table1.xml", "<calculatedColumnFormula>Tax_2[", true},
        {u"xl/worksheets/sheet1.xml", "COUNTIF(Tax_2[Amt],5)", true},
        {u"xl/worksheets/sheet1.xml", "COUNT(Tax_2[Amt])", true},
        {u"xl/workbook.xml", "SUM(Tax_2[Amt])", true},
        {u"xl/worksheets/sheet1.xml", "Tax2[", false},
        {u"xl/pivotTables/pivotTable1.xml", "<location ref=\"H10:J12\"", true},
        {u"xl/pivotCache/pivotCacheDefinition1.xml", "<worksheetSource name=\"Tax_2\"", true},
        {u"xl/drawings/drawing1.xml", "textlink=\"Tax_2[[#Headers],[Qty]]\"", true},
        {u"xl/drawings/drawing1.xml", "Tax2[", false}}},
      {"a table with a defined name's name",
       [](TXlsFile& x) {
         x.NewFile(1);
         x.SetCellValue(1, 8, 7.0, -1);
         apitest::AddName(x, u"Rate", u"=Sheet1!$H$1");
         AddTax(x, u"Qqrate", 2, 2, {{5, 2}, {3, 4}});
         SetFormula(x, 2, 6, u"=SUM(Qqrate[Amt])");
         SetFormula(x, 3, 6, u"=Rate*2");
       },
       {Replace(u"xl/tables/table1.xml", "Qqrate", "Rate"),
        Replace(u"xl/worksheets/sheet1.xml", "Qqrate[", "Rate[")},
       {},
       {"renamed Rate on Sheet1 as Rate2"},
       {{"Rate2"}},
       {{1, 3, 4, 10, "Rate2"}, {1, 2, 6, 8, "Rate2"}, {1, 3, 6, 14, ""}},
       {}},
      {"a column formula that cannot be read",
       [](TXlsFile& x) {
         x.NewFile(1);
         AddTax(x, u"Qqbad", 2, 2, {{5, 2}, {3, 4}});
       },
       {ColumnFormula(u"xl/tables/table1.xml", "Qqbad[@Amt]*(")},
       {},
       {"unread Qqbad[@Amt]*("},
       {{"Qqbad"}},
       {{1, 3, 4, 10, "Qqbad"}, {1, 4, 4, 12, "Qqbad"}},
       {{u"xl/tables/table1.xml", "calculatedColumnFormula", false}}},
      {"two tables of one id",
       [](TXlsFile& x) {
         x.NewFile(3);
         x.Set_ActiveSheet(1);
         AddTax(x, u"Alpha", 2, 2, {{5, 2}, {3, 4}});
         x.Set_ActiveSheet(2);
         AddTax(x, u"Beta", 2, 2, {{1, 2}, {3, 4}});
         x.Set_ActiveSheet(3);
         SetFormula(x, 1, 1, u"=SUM(Alpha[Amt])");
         SetFormula(x, 2, 1, u"=SUM(Beta[Amt])");
       },
       {[](const std::u16string& name, std::string& text) {
         if (name == u"xl/tables/table2.xml")
           text = std::regex_replace(text, std::regex(" id=\"2\""), " id=\"1\"",
                                     std::regex_constants::format_first_only);
       }},
       {},
       {},
       {{"Alpha"}, {"Beta"}, {}},
       {{3, 1, 1, 8, "Alpha"}, {3, 2, 1, 4, "Beta"}, {2, 3, 4, 2, "Beta"}},
       {}},
      BareUse("Tax used bare in a cell of a sheet before the table's",
              Replace(u"xl/worksheets/sheet1.xml", "ROWS(Qqtax[#All])", "ROWS(Tax)")),
      BareUse("Tax used bare in a cell of its own sheet",
              Replace(u"xl/worksheets/sheet2.xml", "ROWS(Qqtax[#All])", "ROWS(Tax)")),
      BareUse("Tax used bare in a defined name",
              Replace(u"xl/workbook.xml", "ROWS(Qqtax[#All])", "ROWS(Tax)")),
      BareUse("Tax used bare in a rule of its own sheet",
              Replace(u"xl/worksheets/sheet2.xml", "<pageMargins",
                      "<conditionalFormatting sqref=\"H2\"><cfRule type=\"expression\" priority=\"1\">"
                      "<formula>ROWS(Tax)&gt;0</formula></cfRule></conditionalFormatting><pageMargins")),
      TwoTaxes("two tables called Tax on a sheet, related in the order listed", false),
      TwoTaxes("two tables called Tax on a sheet, related in the other order", true),
  };
  return cases;
}

std::size_t IndexOf(std::string_view name) {
  const auto& cases = PackageCases();
  const auto it =
      std::find_if(cases.begin(), cases.end(), [&](const TPackageCase& c) { return c.Name == name; });
  EXPECT_NE(it, cases.end()) << name;
  return static_cast<std::size_t>(it - cases.begin());
}

apitest::Bytes PackageOf(const TPackageCase& c) {
  TXlsFile x(true);
  c.Build(x);
  return apitest::PackageWithPartsChanged(
      apitest::SaveToBytes(x, TFileFormats::Xlsx),
      [&](const std::u16string& name, std::string& text) {
        for (const std::vector<TEdit>* edits : {&c.Edits, &c.Added.Edits})
          for (const TEdit& edit : *edits) edit(name, text);
      },
      c.Added.Parts);
}

// What an open reports while it lives, as the cases write it.
class TOpenReports {
 public:
  std::vector<std::string> Seen;
  std::vector<std::string> Messages;

 private:
  const morvane::testing::TErrorHandlerScope listening_{[this](const TTabulonErrorInfo& e) {
    Messages.push_back(U8(e.Message()));
    if (e.ErrorKind() == TabulonError::XlsxTableRenamed) {
      const auto& r = static_cast<const TXlsxTableRenamedError&>(e);
      Seen.push_back("renamed " + U8(r.OldName) + " on " + U8(r.SheetName) + " as " + U8(r.NewName));
    } else if (e.ErrorKind() == TabulonError::RecoveryInvalidFormulaTokens) {
      Seen.push_back("unread " + U8(static_cast<const TRecoveryInvalidFormulaTokens&>(e).Text));
    } else {
      Seen.push_back("other: " + U8(e.Message()));
    }
  }};
};

std::vector<std::vector<std::string>> TablesOf(TXlsFile& x) {
  std::vector<std::vector<std::string>> tables;
  for (int s = 1; s <= x.Get_SheetCount(); ++s) {
    x.Set_ActiveSheet(s);
    tables.emplace_back();
    for (int t = 1; t <= x.Get_TableCountInSheet(); ++t) tables.back().push_back(U8(x.GetTableName(s, t)));
  }
  return tables;
}

void ExpectCells(TXlsFile& x, const TPackageCase& c) {
  x.Recalc();
  for (const TCellCheck& cell : c.Cells) {
    SCOPED_TRACE(std::to_string(cell.Sheet) + "!" + apitest::CellName({cell.Row, cell.Col}));
    x.Set_ActiveSheet(cell.Sheet);
    std::int32_t xf = -1;
    const TCellValue v = x.GetCellValue(cell.Row, cell.Col, xf);
    ASSERT_TRUE(v.IsFormula()) << apitest::ValueText(v);
    EXPECT_EQ(apitest::ValueText(v), apitest::ValueText(TCellValue(cell.Value)));
    if (*cell.Table != '\0') {
      EXPECT_NE(U8(v.AsFormula().Text).find(std::string(cell.Table) + "["), std::string::npos)
          << U8(v.AsFormula().Text);
    }
  }
}

// The root id of every table part of the package.
std::vector<std::string> TableIds(const apitest::Bytes& package) {
  std::vector<std::string> ids;
  for (const std::u16string& name : apitest::PartNames(package)) {
    if (!name.starts_with(u"xl/tables/")) continue;
    std::smatch m;
    const std::string text = apitest::PartText(package, name);
    if (std::regex_search(text, m, std::regex("<table [^>]*?\\bid=\"([0-9]+)\""))) ids.push_back(m[1]);
  }
  return ids;
}

TEST(TableNamesOnOpen, EachTableKeepsANameOfItsOwnAndItsFormulasReadIt) {
  for (const TPackageCase& c : PackageCases()) {
    SCOPED_TRACE(c.Name);
    const apitest::Bytes package = PackageOf(c);
    TXlsFile x(true);
    {
      TOpenReports reports;
      const std::string refused = apitest::MessageOf([&] {
        auto in = apitest::MemoryStream(package);
        x.Open(*in);
      });
      if (!refused.empty()) {
        ADD_FAILURE() << "the open is refused: " << refused;
        continue;
      }
      EXPECT_EQ(reports.Seen, c.Reports);
    }
    EXPECT_EQ(TablesOf(x), c.Tables);
    ExpectCells(x, c);
    const apitest::Bytes saved = apitest::SaveToBytes(x, TFileFormats::Xlsx);
    const std::vector<std::string> ids = TableIds(saved);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size())
        << ::testing::PrintToString(ids);
    const auto expectSaved = [&c](const apitest::Bytes& package) {
      for (const TPartText& p : c.Saved)
        EXPECT_EQ(apitest::PartText(package, p.Part).find(p.Text) != std::string::npos, p.Present)
            << U8(p.Part) << ": " << p.Text;
    };
    expectSaved(saved);
    SCOPED_TRACE("saved and read back");
    TXlsFile back(true);
    {
      TOpenReports reports;
      auto in = apitest::MemoryStream(saved);
      back.Open(*in);
      EXPECT_EQ(reports.Seen, std::vector<std::string>{});
    }
    EXPECT_EQ(TablesOf(back), c.Tables);
    ExpectCells(back, c);
    expectSaved(apitest::SaveToBytes(back, TFileFormats::Xlsx));
  }
}

TEST(TableNamesOnOpen, TheReportNamesTheTableItsRangeItsSheetAndTheNewName) {
  struct TCase {
    std::size_t Package;
    const char* Message;
  };
  const std::size_t two = IndexOf("two tables called Tax on a sheet, related in the order listed");
  for (const TCase& c :
       {TCase{0,
              "The table \"Table1\" at A1:C2 on the sheet \"Sheet2\" is read as \"Table3\": another "
              "table or a defined name of the file has its name."},
        TCase{2,
              "The table \"Tax2\" at B2:D4 on the sheet \"Sheet1\" is read as \"Tax_2\": no table may "
              "have its name."},
        TCase{two,
              "The table \"Tax\" at E1:G3 on the sheet \"Sheet1\" is read as \"Tax_2\": another table or "
              "a defined name of the file has its name."},
        TCase{IndexOf("two tables called Tax on a sheet, related in the other order"),
              "The table \"Tax\" at E1:G3 on the sheet \"Sheet1\" is read as \"Tax_2\": another table or "
              "a defined name of the file has its name."}}) {
    SCOPED_TRACE(PackageCases()[c.Package].Name);
    TXlsFile x(true);
    TOpenReports reports;
    auto in = apitest::MemoryStream(PackageOf(PackageCases()[c.Package]));
    x.Open(*in);
    EXPECT_EQ(reports.Messages, std::vector<std::string>{c.Message});
  }
}

// A table's name written bare reads as a name the file never defines, as it did before the open
// named every table first: the cell keeps its text and gives #NAME?, in the open and in its save
// read back.
TEST(TableNamesOnOpen, ABareUseOfATablesNameReadsAsANameTheFileNeverDefines) {
  struct TCase {
    const char* Package;
    int Sheet;
    int Row;
    int Col;
  };
  for (const TCase& c : {TCase{"Tax used bare in a cell of a sheet before the table's", 1, 3, 1},
                         TCase{"Tax used bare in a cell of its own sheet", 2, 3, 7}}) {
    SCOPED_TRACE(c.Package);
    const apitest::Bytes package = PackageOf(PackageCases()[IndexOf(c.Package)]);
    TXlsFile x(true);
    auto in = apitest::MemoryStream(package);
    x.Open(*in);
    const auto expectBare = [&c](TXlsFile& book) {
      book.Recalc();
      std::int32_t xf = -1;
      const TCellValue v = book.GetCellValue(c.Sheet, c.Row, c.Col, xf);
      ASSERT_TRUE(v.IsFormula()) << apitest::ValueText(v);
      EXPECT_EQ(U8(v.AsFormula().Text), "=ROWS(Tax)");
      EXPECT_EQ(apitest::ValueText(v), "#NAME?");
    };
    expectBare(x);
    TXlsFile back(true);
    auto saved = apitest::MemoryStream(apitest::SaveToBytes(x, TFileFormats::Xlsx));
    back.Open(*saved);
    expectBare(back);
  }
}

// ---------------------------------------------------------------- names the workbook makes

// Whether a table in a new workbook may be called so.
bool AddTableTakes(const std::u16string& name) {
  TXlsFile probe(true);
  probe.NewFile(1);
  probe.SetCellValue(1, 1, TCellValue(std::u16string(u"A")), -1);
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = name;
  d->Range = TXlsCellRange::Create(1, 1, 2, 1);
  d->HasHeaderRow = true;
  if (!apitest::MessageOf([&] { probe.AddTable(*d); }).empty()) return false;
  return probe.GetTableName(1, 1) == name;
}

const std::u16string kLongName(254, u'T');

// Tables named as the workbook names them: a 254-character table's sheet copied twice, and tables
// whose names differ only in the case of letters past ASCII.
struct TMadeCase {
  const char* Name;
  std::function<void(TXlsFile&)> Make;
  std::vector<std::vector<std::u16string>> Tables;
};

const std::vector<TMadeCase>& MadeCases() {
  static const std::vector<TMadeCase> cases = {
      {"a 254-character table's sheet copied twice",
       [](TXlsFile& x) {
         x.NewFile(1);
         AddTax(x, kLongName, 2, 2, {{5, 2}, {3, 4}});
         x.InsertAndCopySheets(1, 2, 1);
         x.InsertAndCopySheets(1, 3, 1);
       },
       {{kLongName}, {kLongName.substr(0, 253) + u"2"}, {kLongName.substr(0, 253) + u"3"}}},
      {"tables added whose names differ in the case of letters past ASCII",
       [](TXlsFile& x) {
         x.NewFile(1);
         AddTax(x, u"Umsätze", 2, 2, {{5, 2}});
         AddTax(x, u"UMSÄTZE", 2, 6, {{5, 2}});
         AddTax(x, u"Straße", 2, 10, {{5, 2}});
         AddTax(x, u"STRAẞE", 2, 14, {{5, 2}});
       },
       {{u"Umsätze", u"UMSÄTZE2", u"Straße", u"STRAẞE2"}}},
  };
  return cases;
}

TEST(GeneratedTableNames, AreOnesATableMayTakeUniqueIgnoringTheCaseOfEveryLetter) {
  for (const TMadeCase& c : MadeCases()) {
    SCOPED_TRACE(c.Name);
    TXlsFile x(true);
    c.Make(x);
    std::vector<std::vector<std::string>> expected;
    for (const auto& sheet : c.Tables) {
      expected.emplace_back();
      for (const std::u16string& name : sheet) {
        EXPECT_TRUE(AddTableTakes(name)) << U8(name);
        expected.back().push_back(U8(name));
      }
    }
    EXPECT_EQ(TablesOf(x), expected);
    // Each table's row formulas name it, and the save reads back without a rename.
    const apitest::Bytes saved = apitest::SaveToBytes(x, TFileFormats::Xlsx);
    TXlsFile back(true);
    {
      TOpenReports reports;
      auto in = apitest::MemoryStream(saved);
      back.Open(*in);
      EXPECT_EQ(reports.Seen, std::vector<std::string>{});
    }
    EXPECT_EQ(TablesOf(back), expected);
  }
}

// ---------------------------------------------------------------- another reader

constexpr char kOutsideReader[] = R"py(import glob
for case in sorted(glob.glob('*.xlsx')):
    stem = case[:-5]
    with open(stem + '.openpyxl.txt', 'w', encoding='utf-8') as out:
        try:
            book = shared_load('openpyxl', case)
        except Exception as e:
            out.write('error %s\n' % e)
            continue
        for index, ws in enumerate(book.worksheets):
            for table in ws.tables.values():
                out.write('table %d %s %s\n' % (index + 1, table.displayName, table.id))
            for pivot in ws._pivots:
                source = pivot.cache.cacheSource
                name = source.worksheetSource.name if source.worksheetSource is not None else None
                out.write('pivot %d %s %s\n' % (index + 1, pivot.name, name))
            for row in ws.iter_rows():
                for cell in row:
                    if isinstance(cell.value, str) and cell.value.startswith('='):
                        out.write('cell %d %s %s\n' % (index + 1, cell.coordinate, cell.value))
)py";

void ProduceOutsideFiles(const std::filesystem::path& dir) {
  for (std::size_t i = 0; i < PackageCases().size(); ++i) {
    TXlsFile x(true);
    auto in = apitest::MemoryStream(PackageOf(PackageCases()[i]));
    x.Open(*in);
    apitest::WriteFile(dir / ("package" + std::to_string(i) + ".xlsx"),
                       apitest::SaveToBytes(x, TFileFormats::Xlsx));
  }
  for (std::size_t i = 0; i < MadeCases().size(); ++i) {
    TXlsFile x(true);
    MadeCases()[i].Make(x);
    apitest::WriteFile(dir / ("made" + std::to_string(i) + ".xlsx"),
                       apitest::SaveToBytes(x, TFileFormats::Xlsx));
  }
}

const apitest::TReaderBatchProducer kOutsideProducer("table-names", kOutsideReader, ProduceOutsideFiles);

// Another reader takes every save: it refuses two tables whose names differ only in case, finds
// each table under the name it was given, with an id of its own, the formulas naming the tables,
// and each pivot table with a cache reading its table by that name.
TEST(TableNamesOnOpen, AnotherReaderFindsEveryTableByItsNameAndTheFormulasNamingIt) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("table-names");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(apitest::ReadLines(batch.Dir / "reader.err"));
  // The tables each save holds, by sheet, and the names its formulas use.
  const auto check = [&](const std::string& stem, const std::vector<std::vector<std::string>>& tables,
                         const std::vector<TCellCheck>& cells) {
    SCOPED_TRACE(stem);
    const std::vector<std::string> read = apitest::ReadLines(batch.Dir / (stem + ".openpyxl.txt"));
    ASSERT_FALSE(read.empty());
    ASSERT_FALSE(read.front().starts_with("error")) << read.front();
    std::vector<std::string> names;
    std::set<std::string> ids;
    std::size_t count = 0;
    for (const std::string& line : read) {
      std::smatch m;
      if (!std::regex_match(line, m, std::regex("table ([0-9]+) (.*) ([0-9]+)"))) continue;
      names.push_back(m[1].str() + " " + m[2].str());
      ids.insert(m[3]);
      ++count;
    }
    std::vector<std::string> expected;
    for (std::size_t s = 0; s < tables.size(); ++s)
      for (const std::string& name : tables[s]) expected.push_back(std::to_string(s + 1) + " " + name);
    apitest::ExpectSameLines(names, expected);
    EXPECT_EQ(ids.size(), count);
    // Every pivot table of the save, its cache reading tables of the save by name.
    std::size_t pivots = 0, listed = 0;
    for (const std::u16string& part : apitest::PartNames(apitest::ReadFile(batch.Dir / (stem + ".xlsx"))))
      if (std::regex_match(U8(part), std::regex("xl/pivotTables/pivotTable[0-9]+\\.xml"))) ++pivots;
    for (const std::string& line : read) {
      std::smatch m;
      if (!std::regex_match(line, m, std::regex("pivot [0-9]+ [^ ]+ (.*)"))) continue;
      ++listed;
      EXPECT_TRUE(std::any_of(tables.begin(), tables.end(), [&](const std::vector<std::string>& sheet) {
        return std::find(sheet.begin(), sheet.end(), m[1].str()) != sheet.end();
      })) << line;
    }
    EXPECT_EQ(listed, pivots);
    for (const TCellCheck& cell : cells) {
      if (*cell.Table == '\0') continue;
      const std::string at =
          "cell " + std::to_string(cell.Sheet) + " " + apitest::CellName({cell.Row, cell.Col}) + " =";
      const auto line =
          std::find_if(read.begin(), read.end(), [&](const std::string& l) { return l.starts_with(at); });
      ASSERT_NE(line, read.end()) << at;
      EXPECT_NE(line->find(std::string(cell.Table) + "["), std::string::npos) << *line;
    }
  };
  for (std::size_t i = 0; i < PackageCases().size(); ++i)
    check("package" + std::to_string(i), PackageCases()[i].Tables, PackageCases()[i].Cells);
  for (std::size_t i = 0; i < MadeCases().size(); ++i) {
    std::vector<std::vector<std::string>> tables;
    for (const auto& sheet : MadeCases()[i].Tables) {
      tables.emplace_back();
      for (const std::u16string& name : sheet) tables.back().push_back(U8(name));
    }
    check("made" + std::to_string(i), tables, {});
  }
}

}  // namespace
}  // namespace tabulon
