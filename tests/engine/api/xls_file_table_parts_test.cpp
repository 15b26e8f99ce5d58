// Table parts both ways: a package holding tables opens into the table model, and the model saves
// its tables as parts with the names, attributes and relationships of the format.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/table_definition.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/model/auto_filter.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/opc_package.h"
#include "engine/package/zip.h"
#include "engine/records/future_storage.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"

namespace apitest {
namespace {

using namespace tabulon;

// Ends in a slash so that each use appends the kind of relationship: kRel + u"table" is the full
// type of a sheet's link to a table part. It is UTF-16 because the package writer takes such
// strings, while kMain is narrow because it is glued into XML text.
constexpr char16_t kRel[] = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The namespace is declared as the default one, so the children are written without a prefix. Both
// arguments go in as they are, so a caller has to pass them already escaped for XML.
std::string TablePartXml(const std::string& attributes, const std::string& children) {
  return std::string("<table xmlns=\"") + kMain + "\" " + attributes + ">" + children + "</table>";
}

// The tablePart elements ask for the ids rId1 up to rId<tables>, so the caller must create
// relationships from the sheet with just these ids, in the order the tables should have. With
// tables = 2 they are rId1 and rId2, and a further relationship of the sheet has to start at rId3.
std::string SheetXml(const std::string& rows, std::int32_t tables) {
  std::string parts;
  for (std::int32_t i = 1; i <= tables; ++i) parts += "<tablePart r:id=\"rId" + std::to_string(i) + "\"/>";
  return std::string("<worksheet xmlns=\"") + kMain +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData>" +
         rows + "</sheetData><tableParts count=\"" + std::to_string(tables) + "\">" + parts +
         "</tableParts></worksheet>";
}

// Without a type the t attribute is left out, which the format reads as a number; the header cells
// pass "inlineStr" and put their text in an is element, so the package needs no shared strings
// part. The inner XML is not escaped here.
std::string Cell(const std::string& ref, const std::string& inner, const std::string& type = "") {
  return "<c r=\"" + ref + "\"" + (type.empty() ? "" : " t=\"" + type + "\"") + ">" + inner + "</c>";
}

// Sheet1: Sales over A1:B4 with a totals row, filter criteria and sort states. Sheet2: a table
// without header row fed by one query table, one that relates to two query tables, and a query
// table of the sheet's own.
Bytes FixturePackage() {
  // The stream is declared outside the block and the writer inside it: the writer is closed and
  // destroyed before the bytes are copied out, so the returned package is complete.
  rtl::TMemoryStream stream;
  {
    TPackageWriter w(stream);
    // Creates a part and writes its text in one go. The length is the size of the narrow string in
    // bytes, not a count of characters.
    const auto part = [&](std::u16string_view name, std::u16string_view type, const std::string& text) {
      w.CreatePart(name, type)->GetStream().Write(text.data(), static_cast<std::int32_t>(text.size()));
    };
    const std::u16string sheetType =
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
    const std::u16string tableType = u"application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
    const std::u16string queryType =
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.queryTable+xml";
    part(u"/xl/workbook.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
         std::string("<workbook xmlns=\"") + kMain +
             "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
             "<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Two\" sheetId=\"2\" "
             "r:id=\"rId2\"/>"
             "</sheets></workbook>");
    // A4 counts the numbers of Qty (2 and 3, so 2) and B4 doubles the sum of Price ((5 + 7) * 2 =
    // 24). Neither formula cell carries a stored value, so a test has to recalculate before it can
    // expect these results.
    const std::string rows1 = "<row r=\"1\">" + Cell("A1", "<is><t>Qty</t></is>", "inlineStr") +
                              Cell("B1", "<is><t>Price</t></is>", "inlineStr") + "</row><row r=\"2\">" +
                              Cell("A2", "<v>2</v>") + Cell("B2", "<v>5</v>") + "</row><row r=\"3\">" +
                              Cell("A3", "<v>3</v>") + Cell("B3", "<v>7</v>") + "</row><row r=\"4\">" +
                              Cell("A4", "<f>SUBTOTAL(102,Sales[Qty])</f>") +
                              Cell("B4", "<f>SUM(Sales[Price])*2</f>") + "</row>";
    part(u"/xl/worksheets/sheet1.xml", sheetType, SheetXml(rows1, 1));
    // Two tablePart elements take rId1 and rId2 of this sheet. Its own query table is not named in
    // the sheet's XML at all; the relationship rId3 below is the only thing that ties it to the
    // sheet.
    part(u"/xl/worksheets/sheet2.xml", sheetType,
         SheetXml("<row r=\"1\">" + Cell("A1", "<v>1</v>") + "</row>", 2));
    // The three ranges differ on purpose of the format: the table covers header, data and totals
    // (A1:B4), the filter leaves out the totals row (A1:B3), and the sort state leaves out the
    // header as well (A2:B3). The id is 3 in a part numbered 1, so a test can tell the id read
    // from the part's number.
    part(u"/xl/tables/table1.xml", tableType,
         TablePartXml(
             "id=\"3\" name=\"Sales\" displayName=\"Sales\" ref=\"A1:B4\" totalsRowCount=\"1\"",
             "<autoFilter ref=\"A1:B3\"><filterColumn colId=\"0\"><filters><filter val=\"2\"/></filters>"
             "</filterColumn></autoFilter><sortState ref=\"A2:B3\"><sortCondition descending=\"1\" "
             "ref=\"B2:B3\"/></sortState><tableColumns count=\"2\"><tableColumn id=\"1\" name=\"Qty\" "
             "totalsRowFunction=\"countNums\"/><tableColumn id=\"2\" name=\"Price\" "
             "totalsRowFunction=\"custom\"><totalsRowFormula>SUM(Sales[Price])*2</totalsRowFormula>"
             "</tableColumn></tableColumns><tableStyleInfo name=\"TableStyleMedium9\" "
             "showRowStripes=\"1\"/>"));
    // With headerRowCount 0 the first row of A1:A3 is already data, and the column's name exists
    // only in this part. The tableType attribute marks the table as one fed by a query table,
    // which its own relationship rId7 leads to.
    part(u"/xl/tables/table2.xml", tableType,
         TablePartXml(
             "id=\"4\" name=\"Feed\" displayName=\"Feed\" ref=\"A1:A3\" tableType=\"queryTable\" "
             "headerRowCount=\"0\" connectionId=\"1\"",
             "<tableColumns count=\"1\"><tableColumn id=\"1\" name=\"Value\" queryTableFieldId=\"1\"/>"
             "</tableColumns>"));
    // Nothing in this text speaks of a query table; only the two relationships made for it below
    // do.
    part(u"/xl/tables/table3.xml", tableType,
         TablePartXml("id=\"5\" name=\"Twice\" displayName=\"Twice\" ref=\"C1:C3\" headerRowCount=\"0\"",
                      "<tableColumns count=\"1\"><tableColumn id=\"1\" name=\"X\"/></tableColumns>"));
    const std::string query =
        std::string("<queryTable xmlns=\"") + kMain + "\" name=\"q\" connectionId=\"1\"/>";
    part(u"/xl/queryTables/queryTable1.xml", queryType, query);
    part(u"/xl/queryTables/queryTable2.xml", queryType, query);
    // Unlike the other two, this query table has a child element and an escaped ampersand in its
    // name, so a test can see whether its text survives in full and with the same escaping.
    part(u"/xl/queryTables/queryTable9.xml", queryType,
         std::string("<queryTable xmlns=\"") + kMain +
             "\" name=\"Own &amp; free\" connectionId=\"2\"><queryTableRefresh nextId=\"2\"/></queryTable>");
    // An empty source name makes this a relationship of the package itself, the entry point from
    // which a reader finds the workbook part.
    w.CreateRelationship(u"", u"xl/workbook.xml", 0, std::u16string(kRel) + u"officeDocument", u"rId1");
    w.CreateRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", 0,
                         std::u16string(kRel) + u"worksheet", u"rId1");
    w.CreateRelationship(u"/xl/workbook.xml", u"worksheets/sheet2.xml", 0,
                         std::u16string(kRel) + u"worksheet", u"rId2");
    w.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"../tables/table1.xml", 0,
                         std::u16string(kRel) + u"table", u"rId1");
    w.CreateRelationship(u"/xl/worksheets/sheet2.xml", u"../tables/table2.xml", 0,
                         std::u16string(kRel) + u"table", u"rId1");
    w.CreateRelationship(u"/xl/worksheets/sheet2.xml", u"../tables/table3.xml", 0,
                         std::u16string(kRel) + u"table", u"rId2");
    // The first two ids of this sheet belong to its tablePart elements, so the query table gets
    // the third.
    w.CreateRelationship(u"/xl/worksheets/sheet2.xml", u"../queryTables/queryTable9.xml", 0,
                         std::u16string(kRel) + u"queryTable", u"rId3");
    // The id rId7 is unlike the number 1 that a save gives out, which lets the saving test see
    // that ids are assigned anew and not carried over.
    w.CreateRelationship(u"/xl/tables/table2.xml", u"../queryTables/queryTable1.xml", 0,
                         std::u16string(kRel) + u"queryTable", u"rId7");
    // The comparison with a string_view looks at the characters; comparing the two pointers would
    // not be reliable. The first pass links queryTable1, which table2 uses too, the second links
    // queryTable2.
    for (const char16_t* id : {u"rId1", u"rId2"})
      w.CreateRelationship(u"/xl/tables/table3.xml",
                           id == std::u16string_view(u"rId1") ? u"../queryTables/queryTable1.xml"
                                                              : u"../queryTables/queryTable2.xml",
                           0, std::u16string(kRel) + u"queryTable", id);
    w.Close();
  }
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

// Takes the sheet's number counted from 1, as the workbook's API does, and turns it into the
// model's index from 0. The list belongs to the sheet, so the reference must not outlive the file
// object or the sheet.
TXlsxTableList& TablesOf(TXlsFile& xls, std::int32_t sheet) {
  return *xls.Workbook().Sheets().Get_Item(sheet - 1)->Tables;
}

TEST(XlsFileTableParts, APackagesTablesOpenIntoTheModel) {
  TXlsFile xls;
  auto in = MemoryStream(FixturePackage());
  xls.Open(*in);
  ASSERT_EQ(TablesOf(xls, 1).Get_Count(), 1);
  const TXlsxTable& sales = *TablesOf(xls, 1).Get_Item(0);
  EXPECT_EQ(sales.Id, 3);
  // The model counts rows and columns from 0, in the order top, left, bottom, right: A1:B4 becomes
  // 0, 0, 3, 1.
  EXPECT_EQ(sales.GetRange(), TXlsCellRange::Create(0, 0, 3, 1));
  // The part gives only totalsRowCount="1" and no totalsRowShown attribute, so the count alone has
  // to be enough to set this flag.
  EXPECT_TRUE(sales.TotalsRowShown);
  EXPECT_EQ(sales.Columns->Get_Item(0)->TotalsRowFunction, TTableTotalsRowFunction::CountNums);
  EXPECT_EQ(sales.Columns->Get_Item(1)->TotalsRowFunction, TTableTotalsRowFunction::Custom);
  ASSERT_NE(sales.AutoFilter, nullptr);
  ASSERT_NE(sales.AutoFilter->FutureStorage, nullptr);
  // The part has a single filterColumn, and it is held as one entry of the autofilter's future
  // storage, from where a save can write it back.
  EXPECT_EQ(sales.AutoFilter->FutureStorage->Get_Count(), 1);
  ASSERT_NE(sales.SortState, nullptr);
  // The sort state is held as XML text, so the test looks for the attribute in that text instead
  // of asking for a parsed sort order.
  EXPECT_NE(sales.SortState->Xml.find(u"descending"), std::u16string::npos);
  ASSERT_EQ(TablesOf(xls, 2).Get_Count(), 2);
  const TXlsxTable& feed = *TablesOf(xls, 2).Get_Item(0);
  EXPECT_EQ(feed.HeaderRowCount, 0);
  EXPECT_EQ(feed.TableType, TTableType::QueryTable);
  ASSERT_NE(feed.QueryTable, nullptr);
  EXPECT_NE(feed.QueryTable->Xml.find(u"queryTable"), std::u16string::npos);
  // Twice relates to two query tables, and the model takes neither of them instead of picking the
  // first.
  EXPECT_EQ(TablesOf(xls, 2).Get_Item(1)->QueryTable, nullptr);
  // The table cache covers the whole workbook: one table of the first sheet and two of the second
  // make 3.
  EXPECT_EQ(xls.Workbook().Globals().Get_TableCache().Get_Count(), 3);
  // The references of the cells know the table now.
  xls.Recalc(true);
  // GetCellValue hands the cell's format back through this variable; the call needs it, the test
  // does not look at it.
  std::int32_t xf = 0;
  EXPECT_EQ(xls.GetCellValue(1, 4, 1, xf).AsFormula().Result.AsNumber(), 2);
  EXPECT_EQ(xls.GetCellValue(1, 4, 2, xf).AsFormula().Result.AsNumber(), 24);
}

TEST(XlsFileTableParts, SavedTablesKeepWhatTheyRead) {
  TXlsFile xls;
  auto in = MemoryStream(FixturePackage());
  xls.Open(*in);
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  // PartText takes the name of a part without the leading slash that CreatePart is given.
  const std::string sales = apitest::PartText(saved, u"xl/tables/table1.xml");
  EXPECT_NE(sales.find("totalsRowFunction=\"countNums\""), std::string::npos) << sales;
  EXPECT_NE(sales.find("totalsRowFunction=\"custom\""), std::string::npos);
  EXPECT_NE(sales.find("<totalsRowFormula>SUM(Sales[Price])*2</totalsRowFormula>"), std::string::npos);
  // The filter criteria come back inside the autofilter, the table's sort state before the columns.
  EXPECT_NE(sales.find("<autoFilter ref=\"A1:B3\"><filterColumn "), std::string::npos) << sales;
  // Searching for the closing tags in one piece shows that the criterion is inside the autofilter
  // and that nothing, such as the table's sort state, is written between the two.
  EXPECT_NE(sales.find("<filter val=\"2\"/></filters></filterColumn></autoFilter>"), std::string::npos);
  // The format fixes the order of a table's children. If the sort state were not written, find
  // would return npos, the largest value, and this check would fail as well.
  EXPECT_LT(sales.find("<sortState"), sales.find("<tableColumns"));
  EXPECT_NE(sales.find("descending=\"1\""), std::string::npos);
  EXPECT_NE(sales.find("totalsRowCount=\"1\""), std::string::npos);
  const std::string feed = apitest::PartText(saved, u"xl/tables/table2.xml");
  EXPECT_NE(feed.find("headerRowCount=\"0\""), std::string::npos) << feed;
  EXPECT_NE(feed.find("tableType=\"queryTable\""), std::string::npos);
  // The query table is the table part's only relationship, with id number 1.
  const std::string rels = apitest::PartText(saved, u"xl/tables/_rels/table2.xml.rels");
  // The same relationship was rId7 in the package that was opened.
  EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos) << rels;
  EXPECT_NE(rels.find("queryTable1.xml"), std::string::npos);
  EXPECT_NE(apitest::PartText(saved, u"xl/queryTables/queryTable1.xml").find("queryTable"),
            std::string::npos);
  // Twice kept no query table when it was opened, so its part has nothing to relate to and no
  // relationships text is expected.
  EXPECT_EQ(apitest::PartText(saved, u"xl/tables/_rels/table3.xml.rels"), "");
  // And once more: the same.
  TXlsFile again;
  auto back = MemoryStream(saved);
  again.Open(*back);
  // Compares the whole text of the part, so a second round of opening and saving may not add, drop
  // or reorder anything.
  EXPECT_EQ(apitest::PartText(SaveToBytes(again, TFileFormats::Xlsx), u"xl/tables/table1.xml"), sales);
}

TEST(XlsFileTableParts, ASheetsOwnQueryTableIsKeptAndNumberedAfterTheTablesOnes) {
  TXlsFile xls;
  auto in = MemoryStream(FixturePackage());
  xls.Open(*in);
  const TSheet& two = *xls.Workbook().Sheets().Get_Item(1);
  ASSERT_EQ(two.XlsxQueryTables->Get_Count(), 1);
  // A copy of the text, taken before the edits, so that the later comparisons are with what was
  // read and not with the model's current state.
  const std::u16string text = two.XlsxQueryTables->Get_Item(0)->Xml;
  EXPECT_NE(text.find(u"queryTableRefresh"), std::u16string::npos);
  EXPECT_EQ(xls.Workbook().Sheets().Get_Item(0)->XlsxQueryTables->Get_Count(), 0);
  // Rows inserted above it leave its text alone; a copy of the sheet has its own.
  xls.Set_ActiveSheet(2);
  // The range spans two whole rows: columns count from 1 here, hence Max_Columns() + 1 as the last
  // one. It acts on the active sheet, which is why sheet 2 is made active first.
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, TTbnConsts::Max_Columns() + 1), 1, 1, 1,
                         TTbnInsertMode::ShiftRowDown, 2);
  EXPECT_EQ(two.XlsxQueryTables->Get_Item(0)->Xml, text);
  // Puts one copy of sheet 2 in front of position 3, which is index 2 in the model. The source
  // keeps index 1, so the reference held in two still means the same sheet.
  xls.InsertAndCopySheets(2, 3, 1);
  ASSERT_EQ(xls.Workbook().Sheets().Get_Item(2)->XlsxQueryTables->Get_Count(), 1);
  EXPECT_EQ(xls.Workbook().Sheets().Get_Item(2)->XlsxQueryTables->Get_Item(0)->Xml, text);

  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  // The table's query table takes number 1, the sheet's own the next free one, with a relationship
  // from the sheet; nothing else keeps it.
  EXPECT_NE(apitest::PartText(saved, u"xl/tables/_rels/table2.xml.rels").find("queryTable1.xml"),
            std::string::npos);
  const std::string own = apitest::PartText(saved, u"xl/queryTables/queryTable2.xml");
  // The part must contain the stored text as one unbroken piece, so the save may put something
  // around it but not rewrite it.
  EXPECT_NE(own.find(rtl::Utf16ToUtf8(text)), std::string::npos) << own;
  // With the quotes included, this finds the name only if its ampersand is escaped exactly once; a
  // decoded one or a doubly escaped "&amp;amp;" would not match.
  EXPECT_NE(own.find("\"Own &amp; free\""), std::string::npos) << own;
  const std::string rels = apitest::PartText(saved, u"xl/worksheets/_rels/sheet2.xml.rels");
  EXPECT_NE(rels.find("relationships/queryTable\" Target=\"../queryTables/queryTable2.xml\""),
            std::string::npos)
      << rels;
  // The number 9 of the opened package must not live on in the target; numbers are given out
  // afresh.
  EXPECT_EQ(rels.find("queryTable9"), std::string::npos);
  // Read back, the package has the same query table on the same sheet.
  TXlsFile again;
  auto back = MemoryStream(saved);
  again.Open(*back);
  ASSERT_EQ(again.Workbook().Sheets().Get_Item(1)->XlsxQueryTables->Get_Count(), 1);
  EXPECT_EQ(again.Workbook().Sheets().Get_Item(1)->XlsxQueryTables->Get_Item(0)->Xml, text);
}

TEST(XlsFileTableParts, ModelTablesSaveAsPartsNumberedInSheetOrder) {
  TXlsFile xls;
  xls.NewFile(2);
  TWorkbookGlobals& globals = xls.Workbook().Globals();
  // Builds a two-column table by hand in the model: header texts in row 1, then a definition over
  // three rows, converted and registered. For First at column 1 the headers are FirstA in A1 and
  // FirstB in B1 and the range is A1:B3, counted from 1.
  const auto add = [&](std::int32_t sheet, const std::u16string& name, std::int32_t col) {
    xls.SetCellValue(sheet, 1, col, TCellValue(name + u"A"), -1);
    xls.SetCellValue(sheet, 1, col + 1, TCellValue(name + u"B"), -1);
    std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
    d->Name = name;
    d->Range = TXlsCellRange::Create(1, col, 3, col + 1);
    d->HasHeaderRow = true;
    TSheet& s = *xls.Workbook().Sheets().Get_Item(sheet - 1);
    std::unique_ptr<TXlsxTable> t =
        TXlsxTable::FromTableDefinition(*d, globals.Get_TableCache().GetNextId(), s.SheetGuid, *s.Cells);
    // Taken before the move: moving a unique_ptr hands over ownership but leaves the table at its
    // address, so the reference stays good for the cache and for the returned pointer while the
    // sheet's list owns the table.
    TXlsxTable& ref = *t;
    s.Tables->AddTable(std::move(t));
    globals.Get_TableCache().Add(ref);
    return &ref;
  };
  // The order of the calls sets the expected part numbers: First and Second on sheet 1 become
  // table1 and table2, Third and Fourth on sheet 2 become table3 and table4.
  add(1, u"First", 1);
  TXlsxTable* second = add(1, u"Second", 4);
  add(2, u"Third", 1);
  add(2, u"Fourth", 4);
  // An empty display name is still written; custom totals write their name, none nothing.
  second->DisplayName.clear();
  // Only the function is set and no formula is given, so the attribute has to be written from the
  // function alone.
  second->Columns->Get_Item(0)->TotalsRowFunction = TTableTotalsRowFunction::Custom;
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  for (std::int32_t i = 1; i <= 4; ++i)
    EXPECT_NE(apitest::PartText(saved, u"xl/tables/table" + IntToString(i) + u".xml"), "") << i;
  // Numbers run on through the workbook: the first table of sheet 2 is table3 and does not start
  // again at 1.
  EXPECT_NE(apitest::PartText(saved, u"xl/tables/table3.xml").find("name=\"Third\""), std::string::npos);
  const std::string table2 = apitest::PartText(saved, u"xl/tables/table2.xml");
  EXPECT_NE(table2.find("displayName=\"\""), std::string::npos) << table2;
  EXPECT_NE(table2.find("totalsRowFunction=\"custom\""), std::string::npos);
  // The table's other column has no totals function, and for it the attribute is left out, not
  // written as "none"; the part of First, which has no function at all, shows the same.
  EXPECT_EQ(table2.find("totalsRowFunction=\"none\""), std::string::npos);
  EXPECT_EQ(apitest::PartText(saved, u"xl/tables/table1.xml").find("totalsRowFunction"), std::string::npos);
  const std::string sheet2Rels = apitest::PartText(saved, u"xl/worksheets/_rels/sheet2.xml.rels");
  EXPECT_NE(sheet2Rels.find("table3.xml"), std::string::npos);
  EXPECT_NE(sheet2Rels.find("table4.xml"), std::string::npos);
  const std::string sheet2 = apitest::PartText(saved, u"xl/worksheets/sheet2.xml");
  EXPECT_NE(sheet2.find("<tableParts count=\"2\">"), std::string::npos) << sheet2;
}

// Sales over A1:C3 and Other over E1:F3 on one sheet, both with a column Qty; the cells and the
// calculated column use references without a table name; H1 lies in no table.
Bytes UnnamedRefsPackage() {
  rtl::TMemoryStream stream;
  {
    TPackageWriter w(stream);
    const auto part = [&](std::u16string_view name, std::u16string_view type, const std::string& text) {
      w.CreatePart(name, type)->GetStream().Write(text.data(), static_cast<std::int32_t>(text.size()));
    };
    const std::u16string tableType = u"application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
    part(u"/xl/workbook.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
         std::string("<workbook xmlns=\"") + kMain +
             "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
             "<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    // Makes a header cell with its text held in the cell itself.
    const auto text = [](const std::string& ref, const std::string& t) {
      return Cell(ref, "<is><t>" + t + "</t></is>", "inlineStr");
    };
    // Both tables have a Qty column with different numbers, so a reference taken for the wrong
    // table gives another result: F2 is 100 + (100 + 200) = 400 within Other, but would be 2 + (2
    // + 3) = 7 if it meant Sales.
    const std::string rows =
        "<row r=\"1\">" + text("A1", "Qty") + text("B1", "Price") + text("C1", "Total") + text("E1", "Qty") +
        text("F1", "Sum") + Cell("H1", "<f>SUM([Qty])</f>") + "</row><row r=\"2\">" + Cell("A2", "<v>2</v>") +
        Cell("B2", "<v>5</v>") + Cell("C2", "<f>[@Qty]*[@Price]</f>") + Cell("E2", "<v>100</v>") +
        Cell("F2", "<f>[@Qty]+SUM([Qty])</f>") + "</row><row r=\"3\">" + Cell("A3", "<v>3</v>") +
        Cell("B3", "<v>7</v>") + Cell("C3", "<f>[[#This Row],[Qty]]*[@Price]</f>") +
        Cell("E3", "<v>200</v>") + Cell("F3", "<f>SUM(Sales[Qty])+[@Qty]</f>") + "</row>";
    part(u"/xl/worksheets/sheet1.xml",
         u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", SheetXml(rows, 2));
    // The calculated column's formula is also written without a table name; it has to be completed
    // from the table whose part holds it, as there is no cell to go by.
    part(u"/xl/tables/table1.xml", tableType,
         TablePartXml("id=\"1\" name=\"Sales\" displayName=\"Sales\" ref=\"A1:C3\"",
                      "<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"Qty\"/><tableColumn id=\"2\" "
                      "name=\"Price\"/><tableColumn id=\"3\" name=\"Total\"><calculatedColumnFormula>"
                      "[@Qty]*[@Price]</calculatedColumnFormula></tableColumn></tableColumns>"));
    part(u"/xl/tables/table2.xml", tableType,
         TablePartXml("id=\"2\" name=\"Other\" displayName=\"Other\" ref=\"E1:F3\"",
                      "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"Qty\"/><tableColumn id=\"2\" "
                      "name=\"Sum\"/></tableColumns>"));
    w.CreateRelationship(u"", u"xl/workbook.xml", 0, std::u16string(kRel) + u"officeDocument", u"rId1");
    w.CreateRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", 0,
                         std::u16string(kRel) + u"worksheet", u"rId1");
    for (const char16_t* id : {u"rId1", u"rId2"})
      w.CreateRelationship(
          u"/xl/worksheets/sheet1.xml",
          id == std::u16string_view(u"rId1") ? u"../tables/table1.xml" : u"../tables/table2.xml", 0,
          std::u16string(kRel) + u"table", id);
    w.Close();
  }
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

TEST(XlsFileTableParts, ReferencesWithoutATableNameMeanTheTableHoldingTheCell) {
  TXlsFile xls;
  auto in = MemoryStream(UnnamedRefsPackage());
  xls.Open(*in);
  // Used twice, on the workbook as opened and on its saved copy; the text says in a failure
  // message which one it was. An ASSERT inside it leaves only this lambda, not the test.
  const auto check = [](TXlsFile& book, const std::string& when) {
    book.Recalc(true);
    std::int32_t xf = 0;
    // Worked from the fixture: C2 is 2 * 5 = 10, C3 is 3 * 7 = 21, F2 is 100 + 300 = 400, and F3
    // names Sales outright and adds its own row, 5 + 200 = 205.
    const struct {
      std::int32_t Row, Col;
      double Value;
    } cells[] = {{2, 3, 10}, {3, 3, 21}, {2, 6, 400}, {3, 6, 205}};
    for (const auto& c : cells) {
      const TCellValue v = book.GetCellValue(1, c.Row, c.Col, xf);
      ASSERT_TRUE(v.IsFormula()) << when << " " << c.Row << "," << c.Col;
      EXPECT_EQ(TCellValue::FromFormulaValue(v.AsFormula().Result), TCellValue(c.Value))
          << when << " " << c.Row << "," << c.Col;
    }
    // Outside every table such a reference names nothing.
    const TCellValue outside = book.GetCellValue(1, 1, 8, xf);
    ASSERT_TRUE(outside.IsFormula()) << when;
    EXPECT_TRUE(TCellValue::FromFormulaValue(outside.AsFormula().Result).IsError()) << when;
  };
  check(xls, "opened");
  // Index 2 is Total, the third column and the only one of Sales with a calculated formula.
  const TXlsxTableColumn& total = *TablesOf(xls, 1).Get_Item(0)->Columns->Get_Item(2);
  ASSERT_NE(total.CalculatedColumnFormula, nullptr);
  ASSERT_GT(total.CalculatedColumnFormula->Formula->Get_Count(), 0);
  // The formula is [@Qty]*[@Price], whose first token is the reference to Qty. The cast gives null
  // if it was read as some other kind of token, which the next check catches.
  const auto* ref = dynamic_cast<const TStructRefToken*>(total.CalculatedColumnFormula->Formula->GetToken(0));
  ASSERT_NE(ref, nullptr);
  // The name was not in the package: the model holds the completed reference.
  EXPECT_EQ(ref->TableName, u"Sales");
  // What is saved reads back to the same results.
  TXlsFile again;
  auto back = MemoryStream(SaveToBytes(xls, TFileFormats::Xlsx));
  again.Open(*back);
  check(again, "saved and opened");
}

}  // namespace
}  // namespace apitest
