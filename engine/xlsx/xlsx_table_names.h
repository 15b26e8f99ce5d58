#pragma once
// The names of a package's tables: an open reads every table's name before any sheet, gives each
// table whose name it cannot keep one that no table of the file holds, and once the workbook is
// loaded the formulas naming such a table follow its new name.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tabulon {

class TFormulaRecord;
class TOpenXmlReader;
class TParsedTokenList;
class TSheet;
class TWorkbook;
class TXlsxTable;
class TXlsxTableCache;
struct TXlsxWorkbookPart;

// The name an open gives a table in place of the one its part gives it, and why.
struct TXlsxTableRename {
  std::u16string Name;
  // Another table read before it or a defined name has its name; otherwise no table may have it.
  bool Clash = false;
};

class TXlsxTableNames {
 public:
  // With the workbook part read and its defined names in the workbook: the name of every table of
  // each sheet, sheets in workbook order and each sheet's tables in the order its tableParts
  // element lists them. A name that no table may have, or that a defined name of the file or a
  // table before it has (ignoring case), gives way to one no table of the file, no defined name
  // and no other new name holds; the cache keeps all of them reserved until ClearReserved. A name
  // a formula uses without the file defining it holds none.
  void Read(TOpenXmlReader& r, const TXlsxWorkbookPart& part, TXlsxTableCache& cache);
  // The new name of the table in the part, read for the sheet in its part; none when it keeps its
  // own.
  const TXlsxTableRename* Find(std::u16string_view sheetUri, std::u16string_view partUri) const;

 private:
  // By sheet part and table part: a part two sheets relate is a table of each.
  std::unordered_map<std::u16string, TXlsxTableRename> renames_;
};

// Once every table of a package is loaded, before its structured references take column ids: a
// table the open renamed (TXlsxTable::NameInFile) is named by its new name in its own column and
// totals formulas and in the formulas of the cells it covers; where no table kept the old name
// (a defined name had it, or no table may have it), every structured reference of the workbook to
// that name follows, and so does a pivot cache taking its data from it.
void NameRenamedTables(TWorkbook& book);

// Where a formula of the workbook stands.
struct TWorkbookFormulaPlace {
  // The sheet holding it; none for the workbook's defined names.
  TSheet* Sheet = nullptr;
  // The table it belongs to: the one covering its cell (a rule's or validation's first cell), or
  // the one whose column or totals formula it is; none elsewhere.
  TXlsxTable* Table = nullptr;
  // A cell's formula record, whose tokens other cells may share (TFormulaRecord::RenameTables
  // gives it its own).
  TFormulaRecord* Cell = nullptr;
};

// Every formula of the workbook that may name a table, as token lists: the defined names (of the
// workbook and the sheets), then sheet by sheet its cells' formulas (the held tokens, and an array
// formula's own), its conditional-format rules and their thresholds, its validations' two formulas,
// its tables' column and totals formulas, and the text links of its shapes. Cells sharing tokens
// are each visited. Content kept as read is not reached.
void ForEachWorkbookFormula(
    TWorkbook& book, const std::function<void(TParsedTokenList&, const TWorkbookFormulaPlace&)>& visit);

}  // namespace tabulon
