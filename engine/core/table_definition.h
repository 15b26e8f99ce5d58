#pragma once
// What formulas see of a worksheet table: a snapshot of its name, range, style, flags and columns,
// built by the tables area on request and shared by the structured references that use it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TExcelFile;

struct TTableColumnDefinition {
  std::u16string Name;
  // -1 in the result that stands for a missing column.
  std::int32_t Id = -1;

  static TTableColumnDefinition Create(std::u16string name, std::int32_t id) { return {std::move(name), id}; }
  friend bool operator==(const TTableColumnDefinition&, const TTableColumnDefinition&) = default;
  std::int32_t GetHashCode() const;
};

struct TTableStyle {
  std::u16string Name;
  bool ShowColumnStripes = false;
  bool ShowFirstColumn = false;
  bool ShowLastColumn = false;
  bool ShowRowStripes = false;

  friend bool operator==(const TTableStyle&, const TTableStyle&) = default;
  std::int32_t GetHashCode() const;
};

class TTableDefinition : public TRefCountObject {
 public:
  std::u16string Name;
  // Header and totals rows included, 1-based.
  TXlsCellRange Range;
  std::u16string Comment;
  TTableStyle Style;
  bool HasHeaderRow = false;
  bool HasTotalsRow = false;
  bool HasAutofilter = false;

  std::int32_t ColumnCount() const { return static_cast<std::int32_t>(columns_.size()); }
  // A later column with the same id takes over the id.
  void AddColumn(const TTableColumnDefinition& column);
  void ClearColumns();

  // 0-based; outside the columns raises the invalid-parameter error for "columnPosition".
  const TTableColumnDefinition& ColumnFromPos(std::int32_t position) const;
  // ("", -1) for an unknown id. With a workbook and a header row the name is the header cell's
  // current text on the given sheet, or the stored name when that cell holds a formula.
  TTableColumnDefinition ColumnFromId(std::int32_t id, TExcelFile* workbook, std::int32_t sheet) const;
  // The sheet column of the column with that id, or -1.
  std::int32_t ColumnInGridFromId(std::int32_t id) const;
  // Ignoring case. With a workbook and a header row only the header cells are read (a header holding
  // a formula by its stored name); otherwise the stored names. ("", -1) when nothing matches.
  TTableColumnDefinition ColumnFromName(std::u16string_view name, TExcelFile* workbook,
                                        std::int32_t sheet) const;
  // The name the column at the 0-based position shows: its header cell's text on the given sheet, or
  // the stored name when that cell holds a formula. Only for a table with a header row.
  std::u16string HeaderName(TExcelFile& workbook, std::int32_t sheet, std::int32_t position) const;

  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;

 private:
  bool SameColumns(const TTableDefinition& other) const;
  std::int32_t CalcColumnsHashCode() const;
  std::int32_t PositionOfId(std::int32_t id) const;

  std::vector<TTableColumnDefinition> columns_;
  std::unordered_map<std::int32_t, std::int32_t> idIndex_;
};

// An empty definition, shared by whoever holds it.
std::shared_ptr<TTableDefinition> TTableDefinition_Create();

}  // namespace tabulon
