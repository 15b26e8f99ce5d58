/*
 * Saves and loads a sheet's tables as XML parts of their own, along with the query tables tied to
 * a table or to the sheet itself. Saving takes two steps that share a list of relationship ids:
 * the sheet's element names the ids first, then one part per table is created under the same ids
 * in the same order. Loading fills a table from its part, gives it the name the open chose for it,
 * fits its columns to its range and only then files it in the sheet and the name cache. XML not
 * modelled here is kept as raw text and written back. Once everything is loaded, a last pass over
 * the workbook's formulas ties structured references to the tables' column ids.
 */
#include "engine/xlsx/xlsx_table_part.h"

#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>

#include "engine/core/cell_address.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/formula_lookups.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/model/auto_filter.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/future_storage.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"
#include "engine/xlsx/xlsx_table_names.h"

namespace tabulon {

namespace {

constexpr char16_t kTableContentType[] =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
constexpr char16_t kQueryTableContentType[] =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.queryTable+xml";

// One row serves both directions: WriteColumn looks a name up by function, FunctionOfName a
// function by name.
struct TFunctionName {
  TTableTotalsRowFunction Function;
  const char16_t* Name;
};

// None has no row on purpose: a column without a totals function writes no totalsRowFunction, and
// a text missing from this list reads back as None.
constexpr TFunctionName kFunctionNames[] = {
    {TTableTotalsRowFunction::Sum, u"sum"},       {TTableTotalsRowFunction::Min, u"min"},
    {TTableTotalsRowFunction::Max, u"max"},       {TTableTotalsRowFunction::Average, u"average"},
    {TTableTotalsRowFunction::Count, u"count"},   {TTableTotalsRowFunction::CountNums, u"countNums"},
    {TTableTotalsRowFunction::StdDev, u"stdDev"}, {TTableTotalsRowFunction::Var, u"var"},
    {TTableTotalsRowFunction::Custom, u"custom"},
};

// Rows and columns are zero-based here and one-based in the text: row 4, column 2 gives C5.
std::u16string CellText(std::int32_t row, std::int32_t col) {
  return TCellAddress::EncodeColumn(col + 1) + IntToString(row + 1);
}

// Always both corners, as table parts write them.
std::u16string RangeText(const TXlsCellRange& r) {
  // A single cell at row 1, column 1 comes out as B2:B2, not as B2.
  return CellText(r.Top, r.Left) + u":" + CellText(r.Bottom, r.Right);
}

// ---------------------------------------------------------------- writing

void WriteFormula(TOpenXmlWriter& w, std::u16string_view element, const TTableTotalFormula* f,
                  TExcelFile* workbook) {
  // A missing formula and an empty one look the same in the part: no element is written, which
  // ReadFormula's caller leaves as null.
  if (f == nullptr || f->Get_IsEmpty()) return;
  TFormulaTextOptions options;
  options.ForXlsx = true;
  // The part holds the text without its equal sign; ReadFormula puts the sign back before parsing.
  options.OmitEqualSign = true;
  // The two zeros are the cell that relative references are worked out from. ReadFormula starts
  // its parser at the same cell, and the two have to agree or relative references would shift on
  // each load and save.
  const std::u16string text = TFormulaConvertInternalToText::AsString(*f->Formula, 0, 0, workbook, options);
  w.WriteStartElement(element, false);
  w.WriteAtt(u"array", f->IsArray, false);
  w.WriteString(text);
  w.WriteEndElement();
}

// The attributes have to come before any child element, since they belong to the start tag. The
// children then follow in the order the schema sets: column formula, totals formula, XML mapping,
// and last the content kept as read.
void WriteColumn(TOpenXmlWriter& w, const TXlsxTableColumn& c, TExcelFile* workbook) {
  w.WriteStartElement(u"tableColumn", false);
  // Here and in the rest of the column, the number or flag passed after a value is the default
  // ReadColumn assumes when the attribute is absent. Change one and the other has to follow.
  w.WriteAtt(u"id", c.Id, 0);
  w.WriteAtt(u"uniqueName", c.UniqueName);
  w.WriteAtt(u"name", c.Name);
  // At most one row matches, so the attribute is written once or, for None, not at all.
  for (const TFunctionName& f : kFunctionNames)
    if (f.Function == c.TotalsRowFunction) w.WriteAtt(u"totalsRowFunction", std::u16string_view(f.Name));
  w.WriteAtt(u"totalsRowLabel", c.TotalsRowLabel);
  w.WriteAtt(u"queryTableFieldId", c.QueryTableFieldId, -1);
  w.WriteAtt(u"headerRowDxfId", c.HeaderRowDxfId, -1);
  w.WriteAtt(u"dataDxfId", c.DataDxfId, -1);
  w.WriteAtt(u"totalsRowDxfId", c.TotalsRowDxfId, -1);
  w.WriteAtt(u"headerRowCellStyle", c.HeaderRowCellStyle);
  w.WriteAtt(u"dataCellStyle", c.DataCellStyle);
  w.WriteAtt(u"totalsRowCellStyle", c.TotalsRowCellStyle);
  WriteFormula(w, u"calculatedColumnFormula", c.CalculatedColumnFormula.get(), workbook);
  WriteFormula(w, u"totalsRowFormula", c.TotalsRowFormula.get(), workbook);
  if (const TTableColumnXmlProp* p = c.XmlProp.get()) {
    w.WriteStartElement(u"xmlColumnPr", false);
    w.WriteAtt(u"mapId", p->MapId, 0);
    w.WriteAtt(u"xpath", p->XPath);
    w.WriteAtt(u"denormalized", p->Denormalized, false);
    w.WriteAtt(u"xmlDataType", p->XmlDataType);
    w.WriteFutureStorage(p->FutureStorage.get());
    w.WriteEndElement();
  }
  // These are the children ReadColumn did not recognise, kept as raw XML.
  w.WriteFutureStorage(c.FutureStorage.get());
  w.WriteEndElement();
}

}  // namespace

// Writes only the list of references into the sheet's XML and returns the ids it used, one per
// table in list order. WriteTableParts needs exactly these ids, with the table list unchanged in
// between. A sheet without tables gets no element, and nextId stays as it was.
std::vector<std::int32_t> TXlsxTablePartWriter::WriteTablePartList(TOpenXmlWriter& w, const TSheet& sheet,
                                                                   std::int32_t& nextId) {
  std::vector<std::int32_t> ids;
  const TXlsxTableList* tables = sheet.Tables.get();
  if (tables == nullptr || tables->Get_Count() == 0) return ids;
  w.WriteStartElement(u"tableParts", false);
  w.WriteAtt(u"count", tables->Get_Count());
  for (std::int32_t i = 0; i < tables->Get_Count(); ++i) {
    // nextId is the last id already used, so it is raised before use: coming in as 3 with two
    // tables, the ids are 4 and 5 and it goes out as 5.
    ids.push_back(++nextId);
    w.WriteStartElement(u"tablePart", false);
    w.WriteRelationship(u"id", nextId);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  return ids;
}

// Creates the parts that WriteTablePartList's ids point to, matching table i with ids[i]. It makes
// other parts current in the writer, so the sheet's own part is given by its address rather than
// taken as the current one.
void TXlsxTablePartWriter::WriteTableParts(TOpenXmlWriter& w, TSheet& sheet, std::u16string_view sheetUri,
                                           const std::vector<std::int32_t>& ids, TExcelFile* workbook) {
  TXlsxTableList* tables = sheet.Tables.get();
  if (tables == nullptr) return;
  // Stops at the shorter of the two lists, so a table without an id gets no part.
  for (std::int32_t i = 0; i < tables->Get_Count() && i < static_cast<std::int32_t>(ids.size()); ++i) {
    TXlsxTable& table = *tables->Get_Item(i);
    w.CreatePart(w.CreateUniqueUri(u"/xl/tables/table1.xml"), kTableContentType);
    // The relationship belongs to the sheet and carries the id already written in its tablePart
    // element; a different id would leave that element pointing at nothing.
    w.CreateRelationshipFromUri(sheetUri, w.Namespaces().TableRelType, ids[static_cast<std::size_t>(i)]);
    // Taken before the query table's part is created below, because that part then becomes the
    // current one while the relationship must start from the table.
    const std::u16string tableUri = w.Get_CurrentUri();
    WriteTablePartDef(w, sheet, table, workbook);
    if (table.QueryTable != nullptr) {
      w.CreatePart(w.CreateUniqueUri(u"/xl/queryTables/queryTable1.xml"), kQueryTableContentType);
      // The table part's one relationship.
      w.CreateRelationshipFromUri(tableUri, w.Namespaces().QueryTableRelType, 1);
      // The XML is the part's whole root element as ReadQueryTablePart kept it, so nothing is
      // wrapped around it.
      w.WriteRaw(table.QueryTable->Xml);
    }
  }
}

// These query tables hang from the sheet directly, not from a table. Their ids continue from
// nextId just as the tables' ids do, so both have to be given the same counter for the ids of one
// sheet to stay distinct.
void TXlsxTablePartWriter::WriteSheetQueryTables(TOpenXmlWriter& w, const TSheet& sheet,
                                                 std::u16string_view sheetUri, std::int32_t& nextId) {
  if (sheet.XlsxQueryTables == nullptr) return;
  for (std::int32_t i = 0; i < sheet.XlsxQueryTables->Get_Count(); ++i) {
    w.CreatePart(w.CreateUniqueUri(u"/xl/queryTables/queryTable1.xml"), kQueryTableContentType);
    w.CreateRelationshipFromUri(sheetUri, w.Namespaces().QueryTableRelType, ++nextId);
    w.WriteRaw(sheet.XlsxQueryTables->Get_Item(i)->Xml);
  }
}

// Writes into the part that was just created. The element order is fixed by the schema: filter,
// sort state, columns, style, then the content kept as read.
void TXlsxTablePartWriter::WriteTablePartDef(TOpenXmlWriter& w, TSheet& sheet, TXlsxTable& table,
                                             TExcelFile* workbook) {
  // Done before anything is written, so that the column count and the columns below are taken from
  // the list as this call leaves it. It works from the sheet's cells, which therefore have to be
  // present.
  table.Columns->UpdateColumns(table, nullptr, false, *sheet.Cells);
  w.WriteStartDocument(u"table", false);
  // The numeric and boolean defaults passed from here to connectionId are the ones FillTable uses
  // for absent attributes, for example 1 for headerRowCount and true for totalsRowShown. Keep both
  // sides equal.
  w.WriteAtt(u"id", table.Id, -1);
  w.WriteAtt(u"name", table.Name);
  w.WriteAtt(u"displayName", table.DisplayName, false);
  w.WriteAtt(u"comment", table.Comment);
  w.WriteAtt(u"ref", RangeText(table.GetRange()));
  // A plain worksheet table writes no tableType, and FillTable reads a missing one as Worksheet.
  if (table.TableType == TTableType::Xml) w.WriteAtt(u"tableType", std::u16string_view(u"xml"));
  if (table.TableType == TTableType::QueryTable) w.WriteAtt(u"tableType", std::u16string_view(u"queryTable"));
  w.WriteAtt(u"headerRowCount", table.HeaderRowCount, 1);
  w.WriteAtt(u"insertRow", table.InsertRow, false);
  w.WriteAtt(u"insertRowShift", table.InsertRowShift, false);
  w.WriteAtt(u"totalsRowCount", table.TotalsRowCount, 0);
  w.WriteAtt(u"totalsRowShown", table.TotalsRowShown, true);
  w.WriteAtt(u"published", table.Published, false);
  w.WriteAtt(u"headerRowDxfId", table.HeaderRowDxfId, -1);
  w.WriteAtt(u"dataDxfId", table.DataDxfId, -1);
  w.WriteAtt(u"totalsRowDxfId", table.TotalsRowDxfId, -1);
  w.WriteAtt(u"headerRowBorderDxfId", table.HeaderRowBorderDxfId, -1);
  w.WriteAtt(u"tableBorderDxfId", table.TableBorderDxfId, -1);
  w.WriteAtt(u"totalsRowBorderDxfId", table.TotalsRowBorderDxfId, -1);
  w.WriteAtt(u"headerRowCellStyle", table.HeaderRowCellStyle);
  w.WriteAtt(u"dataCellStyle", table.DataCellStyle);
  w.WriteAtt(u"totalsRowCellStyle", table.TotalsRowCellStyle);
  w.WriteAtt(u"connectionId", table.ConnectionId, -1);
  if (table.AutoFilter != nullptr) {
    w.WriteStartElement(u"autoFilter", false);
    if (!table.AutoFilter->Range.IsNull()) w.WriteAtt(u"ref", RangeText(table.AutoFilter->Range));
    // Filter criteria and sort state are kept as read.
    w.WriteFutureStorage(table.AutoFilter->FutureStorage.get());
    w.WriteEndElement();
  }
  // The whole sortState element was kept, tags included, so it goes out raw; inside the filter
  // above only the children were kept, and the element is rebuilt around them.
  if (table.SortState != nullptr) w.WriteRaw(table.SortState->Xml);
  w.WriteStartElement(u"tableColumns", false);
  // Has to equal the number of tableColumn elements that follow, so both come from the same list.
  w.WriteAtt(u"count", table.Columns->Get_Count());
  for (std::int32_t i = 0; i < table.Columns->Get_Count(); ++i)
    WriteColumn(w, *table.Columns->Get_Item(i), workbook);
  w.WriteEndElement();
  // A table without style information writes no element, and FillTable then leaves StyleInfo null.
  if (const TTableStyleInfo* s = table.StyleInfo.get()) {
    w.WriteStartElement(u"tableStyleInfo", false);
    w.WriteAtt(u"name", s->Name);
    w.WriteAtt(u"showFirstColumn", s->ShowFirstColumn);
    w.WriteAtt(u"showLastColumn", s->ShowLastColumn);
    w.WriteAtt(u"showRowStripes", s->ShowRowStripes);
    w.WriteAtt(u"showColumnStripes", s->ShowColumnStripes);
    w.WriteEndElement();
  }
  w.WriteFutureStorage(table.FutureStorage.get());
  w.WriteEndDocument();
}

// ---------------------------------------------------------------- reading

namespace {

std::int32_t Int(const TOpenXmlReader& r, std::u16string_view name, std::int32_t defaultValue) {
  return r.GetAttributeAsInt(name, defaultValue);
}

// What stays the same for all the tables of one ReadTableParts call, passed down to the column and
// formula readers.
struct TTableReadContext {
  TExcelFile* Workbook;
  std::int32_t SheetIndex;
  // Differential format indexes at or past it read as none; negative for no check.
  std::int32_t DxfCount;
  // A reference to the caller's string, so a context must not outlive the call that made it.
  const std::u16string& SheetName;
};

// A format the styles part does not hold (it is missing, or short) is none, so that no save writes
// an index past its own list.
std::int32_t DxfId(const TOpenXmlReader& r, std::u16string_view name, const TTableReadContext& c) {
  // With a DxfCount of 5, id 4 is kept and id 5 becomes -1. With 0, every index from 0 up becomes
  // -1, and with a negative count the id is returned unchecked.
  const std::int32_t id = Int(r, name, -1);
  return c.DxfCount >= 0 && id >= c.DxfCount ? -1 : id;
}

// None for a formula that cannot be read: one formula must not cost the workbook, and the cells of
// the column keep their own formulas and values. The listener hears which.
std::unique_ptr<TTableTotalFormula> ReadFormula(TOpenXmlReader& r, const TTableReadContext& c,
                                                const TXlsxTable& table, const TXlsxTableColumn& column) {
  // Read while the reader still stands on the start tag, since reading the value moves it on.
  const bool isArray = r.GetAttributeAsBool(u"array", false);
  const std::u16string text = r.ReadValueAsString();
  // An element without text is no formula and is not reported as an error.
  if (text.empty()) return nullptr;
  TFormulaConvertTextToInternal parser(c.Workbook, c.SheetIndex, u"=" + text, true);
  // The same origin WriteFormula uses for relative references.
  parser.SetStartForRelativeRefs(0, 0);
  parser.SetReadingXlsx();
  // Only the parser's own kind of error is absorbed; anything else goes up to ReadTableParts,
  // which restores the reader's part and passes it on.
  try {
    parser.Parse();
  } catch (const ETabulonException& e) {
    // The message names the table as its part does, because Rename runs only after the whole part
    // has been read.
    if (TTabulonTrace::HasListeners())
      TTabulonTrace::Write(std::make_unique<TRecoveryInvalidFormulaTokens>(
          XlsMessages::GetString(XlsErr{101}, {column.Name, table.DisplayName, c.SheetName, e.Message()}),
          text));
    return nullptr;
  }
  return std::make_unique<TTableTotalFormula>(parser.GetTokens(), isArray);
}

// The match is exact, case included: "sum" gives Sum, while "SUM" gives None.
TTableTotalsRowFunction FunctionOfName(const std::u16string& name) {
  for (const TFunctionName& f : kFunctionNames)
    if (name == f.Name) return f.Function;
  return TTableTotalsRowFunction::None;
}

// The attributes are read first, while the reader is on the start tag; the loop over the children
// moves it away. The order also means that the column's name is already set when ReadFormula needs
// it for a report.
std::unique_ptr<TXlsxTableColumn> ReadColumn(TOpenXmlReader& r, const TTableReadContext& c,
                                             const TXlsxTable& table) {
  auto column = std::make_unique<TXlsxTableColumn>();
  column->Id = Int(r, u"id", 0);
  column->UniqueName = r.GetAttribute(u"uniqueName");
  column->Name = r.GetAttribute(u"name");
  column->TotalsRowFunction = FunctionOfName(r.GetAttribute(u"totalsRowFunction"));
  column->TotalsRowLabel = r.GetAttribute(u"totalsRowLabel");
  column->QueryTableFieldId = Int(r, u"queryTableFieldId", -1);
  column->HeaderRowDxfId = DxfId(r, u"headerRowDxfId", c);
  column->DataDxfId = DxfId(r, u"dataDxfId", c);
  column->TotalsRowDxfId = DxfId(r, u"totalsRowDxfId", c);
  column->HeaderRowCellStyle = r.GetAttribute(u"headerRowCellStyle");
  column->DataCellStyle = r.GetAttribute(u"dataCellStyle");
  column->TotalsRowCellStyle = r.GetAttribute(u"totalsRowCellStyle");
  // Each branch has to consume its element whole, by reading its value, its XML or its children,
  // so that the loop finds the next sibling where it expects it.
  ForEachChildElement(r, [&](const std::u16string& name) {
    if (name == u"calculatedColumnFormula") {
      column->CalculatedColumnFormula = ReadFormula(r, c, table, *column);
    } else if (name == u"totalsRowFormula") {
      column->TotalsRowFormula = ReadFormula(r, c, table, *column);
    } else if (name == u"xmlColumnPr") {
      auto p = std::make_unique<TTableColumnXmlProp>();
      p->MapId = Int(r, u"mapId", 0);
      p->XPath = r.GetAttribute(u"xpath");
      p->Denormalized = r.GetAttributeAsBool(u"denormalized", false);
      p->XmlDataType = r.GetAttribute(u"xmlDataType");
      ForEachChildElement(r, [&](const std::u16string&) {
        TFutureStorage::Add(p->FutureStorage, std::make_unique<TFutureStorageRecord>(r.GetXml()));
      });
      column->XmlProp = std::move(p);
    } else {
      // Kept as raw XML for WriteColumn to put back after the elements it knows.
      TFutureStorage::Add(column->FutureStorage, std::make_unique<TFutureStorageRecord>(r.GetXml()));
    }
  });
  return column;
}

// A ref that cannot be parsed becomes a null range instead of ending the open. FillTable then sets
// no range for the table, or drops the filter when the ref was the filter's.
TXlsCellRange RangeAtt(const TOpenXmlReader& r) {
  try {
    return TOpenXmlReader::GetOneRangeAtt(r.GetAttribute(u"ref"), false);
  } catch (const ETabulonException&) {
    return TXlsCellRange::Null();
  }
}

// Fills the table from its root element, where the reader must stand. The defaults go first so
// that they cannot overwrite what is read, then the attributes, then the children. DisplayName has
// to be set before the columns, because reports about their formulas quote it.
void FillTable(TOpenXmlReader& r, TXlsxTable& t, const TTableReadContext& c) {
  t.SetReaderDefaults();
  t.Id = Int(r, u"id", -1);
  t.Name = r.GetAttribute(u"name");
  t.DisplayName = r.GetAttribute(u"displayName");
  t.Comment = r.GetAttribute(u"comment");
  const TXlsCellRange range = RangeAtt(r);
  if (!range.IsNull()) t.SetRef(range);
  const std::u16string type = r.GetAttribute(u"tableType");
  // An absent type and an unknown one both count as a worksheet table.
  t.TableType = type == u"xml"          ? TTableType::Xml
                : type == u"queryTable" ? TTableType::QueryTable
                                        : TTableType::Worksheet;
  t.HeaderRowCount = Int(r, u"headerRowCount", 1);
  t.InsertRow = r.GetAttributeAsBool(u"insertRow", false);
  t.InsertRowShift = r.GetAttributeAsBool(u"insertRowShift", false);
  t.TotalsRowCount = Int(r, u"totalsRowCount", 0);
  t.TotalsRowShown = r.GetAttributeAsBool(u"totalsRowShown", true);
  t.Published = r.GetAttributeAsBool(u"published", false);
  t.HeaderRowDxfId = DxfId(r, u"headerRowDxfId", c);
  t.DataDxfId = DxfId(r, u"dataDxfId", c);
  t.TotalsRowDxfId = DxfId(r, u"totalsRowDxfId", c);
  t.HeaderRowBorderDxfId = DxfId(r, u"headerRowBorderDxfId", c);
  t.TableBorderDxfId = DxfId(r, u"tableBorderDxfId", c);
  t.TotalsRowBorderDxfId = DxfId(r, u"totalsRowBorderDxfId", c);
  t.HeaderRowCellStyle = r.GetAttribute(u"headerRowCellStyle");
  t.DataCellStyle = r.GetAttribute(u"dataCellStyle");
  t.TotalsRowCellStyle = r.GetAttribute(u"totalsRowCellStyle");
  t.ConnectionId = Int(r, u"connectionId", -1);
  ForEachChildElement(r, [&](const std::u16string& name) {
    if (name == u"autoFilter") {
      // Read before the loop over the children moves the reader off the filter's start tag.
      const TXlsCellRange filterRange = RangeAtt(r);
      auto filter = std::make_unique<TXlsxAutoFilter>();
      filter->Range = filterRange;
      // Filter criteria and sort state go back as they came, with anything else inside.
      ForEachChildElement(r, [&](const std::u16string&) {
        TFutureStorage::Add(filter->FutureStorage, std::make_unique<TFutureStorageRecord>(r.GetXml()));
      });
      // A filter without a usable range is dropped only here, after its children have been
      // consumed, so the reader is in the right place either way.
      if (!filterRange.IsNull()) t.AutoFilter = std::move(filter);
    } else if (name == u"sortState") {
      t.SortState = std::make_unique<TXlsxSortState>();
      t.SortState->Xml = r.GetXml();
    } else if (name == u"tableColumns") {
      // The columns are added in the order of the part, which is their position in the range: the
      // first one belongs to FirstCol.
      ForEachChildElement(r, [&](const std::u16string& child) {
        if (child == u"tableColumn")
          t.AddColumn(ReadColumn(r, c, t));
        else
          r.FinishTagAndIgnoreChildren();
      });
    } else if (name == u"tableStyleInfo") {
      auto s = std::make_unique<TTableStyleInfo>();
      s->Name = r.GetAttribute(u"name");
      s->ShowFirstColumn = r.GetAttributeAsBool(u"showFirstColumn", false);
      s->ShowLastColumn = r.GetAttributeAsBool(u"showLastColumn", false);
      s->ShowRowStripes = r.GetAttributeAsBool(u"showRowStripes", false);
      s->ShowColumnStripes = r.GetAttributeAsBool(u"showColumnStripes", false);
      t.StyleInfo = std::move(s);
      r.FinishTagAndIgnoreChildren();
    } else {
      TFutureStorage::Add(t.FutureStorage, std::make_unique<TFutureStorageRecord>(r.GetXml()));
    }
  });
}

// The root element of the query table part at uri, whole; none for a part without one.
std::unique_ptr<TXlsxQueryTable> ReadQueryTablePart(TOpenXmlReader& r, const std::u16string& uri) {
  // PushPart and PopPart have to balance on every path, a throw included, because the caller goes
  // on reading the part it was in.
  std::unique_ptr<TXlsxQueryTable> table;
  r.PushPart();
  try {
    r.SelectMasterPartFromUri(uri, r.Namespaces().MainNamespace);
    // Moves to the first start tag, which is the root. If the part ends first, the reader does not
    // stand on an element and the result stays null.
    while (r.NextTag() && r.AtEndElement()) {
    }
    if (!r.AtEndElement()) table = std::make_unique<TXlsxQueryTable>(r.GetXml());
  } catch (...) {
    r.PopPart();
    throw;
  }
  r.PopPart();
  return table;
}

void FillQueryTable(TOpenXmlReader& r, TXlsxTable& t) {
  // The relationships are those of the current part, so this has to run while the table's part is
  // selected.
  const std::vector<std::u16string> uris =
      r.GetUrisForCurrentPartRelationship(r.Namespaces().QueryTableRelType);
  // A table holds one query table; with none related, or more than one, it is left without.
  if (uris.size() != 1) return;
  t.QueryTable = ReadQueryTablePart(r, uris[0]);
}

// The open goes on with the names the part gives the columns, but an Open XML save refuses a header
// that is not a text: the user hears of it now rather than when saving, once per table.
void ReportHeaderFormulas(const TXlsxTable& table, const TCellList& cells, const std::u16string& sheetName) {
  // The cells are searched only when there is a header row and somebody is listening.
  if (table.HeaderRowCount <= 0 || !TTabulonTrace::HasListeners()) return;
  std::int32_t first = -1;
  std::int32_t count = 0;
  for (std::int32_t col = table.FirstCol; col <= table.LastCol; ++col) {
    // Any formula in the header row counts, whatever its result is.
    if (cells.GetFormulaTokens(table.FirstRow, col) == nullptr) continue;
    if (first < 0) first = col;
    ++count;
  }
  if (count == 0) return;
  // The text names the first such cell and counts the rest: formulas in B1 and D1 give B1 and 1
  // more, while the error object carries the full count of 2.
  const std::u16string cell = CellText(table.FirstRow, first);
  std::u16string message = u"The header cell " + cell + u" of the table \"" + table.DisplayName + u"\"";
  if (!sheetName.empty()) message += u" on the sheet \"" + sheetName + u"\"";
  message += u" holds a formula";
  if (count > 1) {
    message += u", and so do " + IntToString(count - 1) + u" more of its header cells: the columns keep the";
    message += u" names the file gives them";
  } else {
    message += u": the column keeps the name the file gives it";
  }
  message += u", and a save as .xlsx needs a text there.";
  TTabulonTrace::Write(std::make_unique<TXlsxTableHeaderFormulaError>(std::move(message), sheetName,
                                                                      table.DisplayName, cell, count));
}

// The table takes the name the open gave it in place of its part's; the formulas naming it follow
// once the workbook is loaded (NameRenamedTables). The report tells the table by its range too, as
// two tables of the sheet may have had the name.
void Rename(TXlsxTable& table, const TXlsxTableRename& rename, const std::u16string& sheetName) {
  // The old name has to be saved before it is overwritten. NameRenamedTables finds the renamed
  // tables by a NameInFile that is not empty, and clears it when it is done.
  table.NameInFile = table.DisplayName;
  table.DisplayName = rename.Name;
  table.Name = rename.Name;
  // The new name is already in place here; without a listener only the report is skipped.
  if (!TTabulonTrace::HasListeners()) return;
  std::u16string range = RangeText(table.GetRange());
  // One message is for a name already held by another table or a defined name, the other for a
  // name no table may have.
  TTabulonTrace::Write(std::make_unique<TXlsxTableRenamedError>(
      XlsMessages::GetString(XlsErr{rename.Clash ? 99 : 100},
                             {table.NameInFile, sheetName, rename.Name, range}),
      sheetName, table.NameInFile, rename.Name, std::move(range)));
}

// A column's name as a new table takes it from its header cell: the text the cell holds, none for
// anything else.
std::u16string HeaderText(const TXlsxTable& table, const TCellList& cells, std::int32_t col) {
  // A header cell with a formula gives no name, even when its result is a text.
  if (table.HeaderRowCount <= 0 || cells.GetFormulaTokens(table.FirstRow, col) != nullptr) return {};
  TCellValue value;
  std::int32_t xf = 0;
  cells.GetValue(table.FirstRow, col, -1, value, xf, nullptr);
  // Numbers, booleans and blanks give an empty name, which makes FitColumnsToRange invent one.
  return value.IsString() ? value.AsPlainString() : std::u16string();
}

// A part whose columns do not match its range's width (another writer left none, or one too many)
// would make a table that every edit of its cells trips over: the table takes one column per
// column of its range, the part's own as far as they go, the rest named from their header cells
// (a text no other column has) or made as an inserted column's name is, and the open says so.
void FitColumnsToRange(TXlsxTable& table, const TCellList& cells, const std::u16string& sheetName) {
  // Both ends count: FirstCol 2 and LastCol 5 make a width of 4.
  const std::int32_t width = table.LastCol - table.FirstCol + 1;
  const std::int32_t listed = table.Columns->Get_Count();
  // The common case ends here, as does a table without a usable width; neither is reported.
  if (width <= 0 || listed == width) return;
  // Extra columns go from the end: 5 listed for a width of 4 removes one column at position 4. The
  // loop below then has nothing to add, since listed keeps the original count.
  if (listed > width) table.Columns->RemoveRange(width, listed - width);
  // Column names are compared ignoring case, against the part's own columns and those already
  // added here.
  const auto taken = [&table](const std::u16string& name) {
    const std::u16string upper = String_ToUpperInvariant(name);
    for (std::int32_t i = 0; i < table.Columns->Get_Count(); ++i)
      if (String_ToUpperInvariant(table.Columns->Get_Item(i)->Name) == upper) return true;
    return false;
  };
  // With 2 listed and a width of 4, this makes the columns at positions 2 and 3, named from the
  // header cells at FirstCol + 2 and FirstCol + 3.
  for (std::int32_t pos = listed; pos < width; ++pos) {
    auto column = std::make_unique<TXlsxTableColumn>();
    column->Id = table.Columns->CalcNewId();
    column->Name = HeaderText(table, cells, table.FirstCol + pos);
    // The new column is not in the list yet, so it cannot clash with itself.
    if (column->Name.empty() || taken(column->Name)) {
      // The made-up name comes from the id. When it is taken, the next line raises the id and
      // tries again, so that id and name stay in step.
      column->Name = TXlsxTableColumnList::UniqueName(column->Id);
      while (taken(column->Name)) column->Name = TXlsxTableColumnList::UniqueName(++column->Id);
    }
    table.AddColumn(std::move(column));
  }
  if (!TTabulonTrace::HasListeners()) return;
  std::u16string range = RangeText(table.GetRange());
  // The report gives the count the part listed and the width it was fitted to.
  TTabulonTrace::Write(std::make_unique<TXlsxTableColumnsFittedError>(
      XlsMessages::GetString(XlsErr{102}, {table.DisplayName, range, sheetName, listed, width}), sheetName,
      table.DisplayName, std::move(range), listed, width));
}

}  // namespace

// Returns the ids in the order of the elements, which is the order of the sheet's tables.
// TXlsxTableNames relies on it too when it decides which of two tables keeps a name.
std::vector<std::u16string> TXlsxTablePartReader::ReadTablePartList(TOpenXmlReader& r) {
  std::vector<std::u16string> ids;
  ForEachChildElement(r, [&](const std::u16string& name) {
    if (name == u"tablePart") {
      const std::u16string id = r.GetRelationship(u"id");
      // An element without a relationship id points to no part and is skipped.
      if (!id.empty()) ids.push_back(id);
    }
    r.FinishTagAndIgnoreChildren();
  });
  return ids;
}

// Loads the parts behind the ids from ReadTablePartList, with the sheet's part current in the
// reader. The sheet's cells must already be loaded, since header names and header formulas are
// looked up in them. Without names no table is renamed.
void TXlsxTablePartReader::ReadTableParts(TOpenXmlReader& r, TSheet& sheet,
                                          const std::vector<std::u16string>& ids, TExcelFile* workbook,
                                          std::int32_t sheetIndex, const std::u16string& sheetName,
                                          std::int32_t dxfCount, const TXlsxTableNames* names) {
  if (sheet.Tables == nullptr) return;
  const TTableReadContext context{workbook, sheetIndex, dxfCount, sheetName};
  // Taken now because the loop makes the table parts current, and a rename is looked up by sheet
  // part and table part together.
  const std::u16string sheetUri = r.CurrentPart() != nullptr ? r.CurrentPart()->Uri() : std::u16string();
  for (const std::u16string& id : ids) {
    // A table whose part the package lacks is left out; the open says so.
    if (r.ReportUnreachablePart(id, u"its table is left out") || !r.HasRelatedPart(id)) continue;
    // From here until PopPart the table's part is the current one, which FillQueryTable and the
    // rename lookup depend on.
    r.SelectFromCurrentPartAndPush(id, r.Namespaces().MainNamespace);
    try {
      while (r.NextTag() && r.AtEndElement()) {
      }
      if (!r.AtEndElement() && r.RecordLocalName() == u"table") {
        auto table = std::make_unique<TXlsxTable>();
        table->SheetGuid = sheet.SheetGuid;
        FillTable(r, *table, context);
        FillQueryTable(r, *table);
        const TXlsxTableRename* rename =
            names == nullptr ? nullptr : names->Find(sheetUri, r.CurrentPart()->Uri());
        // Renaming comes before fitting and filing, so that the fitting report and the name cache
        // both get the final name.
        if (rename != nullptr) Rename(*table, *rename, sheetName);
        FitColumnsToRange(*table, *sheet.Cells, sheetName);
        // The pointer is given away on the next line, so the steps after it reach the table
        // through this reference.
        TXlsxTable& filed = *table;
        sheet.Tables->AddTable(std::move(table));
        // The name the open decided before any formula was read is the table's: a name a formula
        // made since, using it without the file defining it, does not move it.
        if (TXlsxTableCache* cache = sheet.Tables->Cache(); cache != nullptr) {
          if (names != nullptr)
            cache->AddAsRead(filed);
          else
            cache->Add(filed);
        }
        ReportHeaderFormulas(filed, *sheet.Cells, sheetName);
      }
    } catch (...) {
      // Puts the sheet's part back before passing the error on.
      r.PopPart();
      throw;
    }
    r.PopPart();
  }
}

// With the sheet's part current, takes the query tables found among its own relationships; those
// of a table are read by FillQueryTable from the table's part. A part without a root element adds
// nothing.
void TXlsxTablePartReader::ReadSheetQueryTables(TOpenXmlReader& r, TSheet& sheet) {
  if (sheet.XlsxQueryTables == nullptr) return;
  for (const std::u16string& uri : r.GetUrisForCurrentPartRelationship(r.Namespaces().QueryTableRelType))
    if (auto table = ReadQueryTablePart(r, uri)) sheet.XlsxQueryTables->Add(std::move(table));
}

// ---------------------------------------------------------------- completing structured references

namespace {

// holder: the table a reference without a table name means, the one holding the formula's cell;
// asked only when such a reference is there.
void FixTokens(TParsedTokenList& tokens, TExcelFile& workbook, IFormulaTables& tables,
               const std::function<std::u16string()>& holder) {
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) {
    auto* ref = dynamic_cast<TStructRefToken*>(tokens.GetToken(i));
    if (ref == nullptr) continue;
    // Only a reference with neither a table name nor an external sheet means the table around it.
    // The name found is stored in the token, so the lookup below works as for a written one.
    if (ref->TableName.empty() && ref->Get_ExternSheet() < 0) ref->TableName = holder();
    // Outside a table there is no holder to name, and the reference stays as it was.
    if (ref->TableName.empty()) continue;
    TExcelFile* tableXls = nullptr;
    // Column ids are taken only from tables of this workbook; a reference that leads elsewhere, or
    // cannot be resolved, is left alone.
    if (ref->GetTableXls(&workbook, tableXls) != kNoError || tableXls != &workbook) continue;
    // A column the table does not have: the reference keeps the name it was written with.
    if (const TTableDefinition* table = tables.GetTable(ref->TableName))
      static_cast<void>(ref->TakeColumnIds(*table, nullptr, -1));
  }
}

}  // namespace

// Tables are looked up by name here, so this has to run after all of them are loaded and after
// NameRenamedTables has brought the formulas to the new names.
void FixStructRefs(TExcelFile& workbook, TWorkbook& book) {
  auto* tables = dynamic_cast<IFormulaTables*>(&workbook);
  if (tables == nullptr) return;
  // Each list once: cells of a shared formula hold the same tokens.
  std::unordered_set<const TParsedTokenList*> seen;
  ForEachWorkbookFormula(book, [&](TParsedTokenList& tokens, const TWorkbookFormulaPlace& place) {
    // Token lists are told apart by address. For a shared list, the place of the first cell
    // visited is the one that supplies the holder.
    if (!seen.insert(&tokens).second) return;
    // The holder is passed as a function so that a table's name is copied only for a formula with
    // a nameless reference.
    FixTokens(tokens, workbook, *tables,
              [&place] { return place.Table == nullptr ? std::u16string() : place.Table->DisplayName; });
  });
}

}  // namespace tabulon
