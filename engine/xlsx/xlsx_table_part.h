#pragma once
// The table parts of a worksheet: one part per worksheet table, listed by the sheet's tableParts
// element, and the query-table part a table fed by a query relates to.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tabulon {

class TExcelFile;
class TOpenXmlReader;
class TOpenXmlWriter;
class TParsedTokenList;
class TSheet;
class TWorkbook;
class TXlsxTable;
class TXlsxTableNames;

class TXlsxTablePartWriter {
 public:
  // The tableParts element, one tablePart per table of the sheet; the relationship numbers it takes
  // (from nextId on) are returned in table order.
  static std::vector<std::int32_t> WriteTablePartList(TOpenXmlWriter& w, const TSheet& sheet,
                                                      std::int32_t& nextId);
  // One part per table, "/xl/tables/tableN.xml" under the first free N, related from the sheet part
  // with the numbers WriteTablePartList handed out. Columns are refreshed from the header cells
  // first (adapter error 97 when the table's range and columns disagree).
  static void WriteTableParts(TOpenXmlWriter& w, TSheet& sheet, std::u16string_view sheetUri,
                              const std::vector<std::int32_t>& ids, TExcelFile* workbook);
  // The body of one table part, into the current part.
  static void WriteTablePartDef(TOpenXmlWriter& w, TSheet& sheet, TXlsxTable& table, TExcelFile* workbook);
  // The sheet's own query tables, each "/xl/queryTables/queryTableN.xml" under the first free N,
  // related from the sheet part with the numbers after nextId; written after the tables' ones.
  static void WriteSheetQueryTables(TOpenXmlWriter& w, const TSheet& sheet, std::u16string_view sheetUri,
                                    std::int32_t& nextId);
};

class TXlsxTablePartReader {
 public:
  // The reader stands on the sheet's tableParts element: the relationship id of each tablePart.
  static std::vector<std::u16string> ReadTablePartList(TOpenXmlReader& r);
  // With the sheet part current: each table part read into the sheet's table list and filed in the
  // workbook's table cache; its query table read when it relates to exactly one. A table whose
  // header cells hold formulas is reported (TXlsxTableHeaderFormulaError, naming the sheet given).
  // Differential format indexes at or past dxfCount (negative for no check) read as none. A table
  // names gives a new name takes it, keeps the old one as NameInFile and is reported
  // (TXlsxTableRenamedError); with names, each table is filed under the name they decided, whatever
  // names the formulas read since made. A part whose columns do not match its range's width is read
  // with one column per column of the range and reported (TXlsxTableColumnsFittedError). A column
  // or totals formula that cannot be read is reported (TRecoveryInvalidFormulaTokens) and left out:
  // the column's cells keep their own.
  static void ReadTableParts(TOpenXmlReader& r, TSheet& sheet, const std::vector<std::u16string>& ids,
                             TExcelFile* workbook, std::int32_t sheetIndex, const std::u16string& sheetName,
                             std::int32_t dxfCount = -1, const TXlsxTableNames* names = nullptr);
  // With the sheet part current: each query table part the sheet relates to, into its list.
  static void ReadSheetQueryTables(TOpenXmlReader& r, TSheet& sheet);
};

// Structured references read from Open XML text name their columns only: once every table is
// loaded, each of them, wherever it is, takes the ids of the columns it names, so that it follows
// a column renamed through its header whether or not it was calculated before.
void FixStructRefs(TExcelFile& workbook, TWorkbook& book);

}  // namespace tabulon
