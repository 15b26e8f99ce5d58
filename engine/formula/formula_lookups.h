#pragma once
// What formula text reading and writing need of a workbook beyond TExcelFile: its defined names
// and its tables. The workbook model implements both next to TExcelFile; the converters find them
// with a cross-cast, so a workbook without them simply has no names or tables.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon {

class TTableDefinition;

class INameRecordList {
 public:
  virtual ~INameRecordList() = default;
  // The 0-based index of a name local to the 1-based sheet, else (when searchGlobal) of a global
  // one; -1 when there is none. Names compare without regard to case.
  virtual std::int32_t GetNamedRangeIndex(std::u16string_view name, std::int32_t sheet,
                                          bool searchGlobal) = 0;
  // The text of the 0-based name, as it was defined (built-in names as their one character).
  virtual std::u16string GetNameText(std::int32_t index) = 0;
  // Binary formulas name functions newer than their format through add-in names: the count of
  // names and whether the 0-based name is an add-in name.
  virtual std::int32_t GetNameCount() = 0;
  virtual bool IsAddinName(std::int32_t index) = 0;
  // The 1-based sheet of a sheet-level name, 0 for a workbook-level one.
  virtual std::int32_t GetNameSheet(std::int32_t index) = 0;
};

class IFormulaTables {
 public:
  virtual ~IFormulaTables() = default;
  // Table names compare without regard to case; null when missing.
  virtual const TTableDefinition* GetTable(std::u16string_view name) = 0;
  // The 1-based sheet of the table; -1 when missing.
  virtual std::int32_t GetTableSheet(std::u16string_view name) = 0;
  // The table holding the 1-based cell; empty when none.
  virtual std::u16string GetTableName(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
  bool HasTable(std::u16string_view name) { return GetTable(name) != nullptr; }
};

}  // namespace tabulon
