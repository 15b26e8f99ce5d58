/*
 * Finds a table's columns by position, id or name and compares whole definitions. The columns sit
 * in columns_ from the table's left edge on, and idIndex_ maps an id to a place there, so both
 * must change together. Given a workbook and a header row, lookups by id or name take names
 * through HeaderName; otherwise they use the stored ones. A column not found comes back as a
 * marker value, while a bad position throws.
 */
#include "engine/core/table_definition.h"

#include <algorithm>

#include "engine/core/excel_file.h"
#include "engine/core/hash_coder.h"
#include "engine/core/messages.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"

namespace tabulon {
namespace {

constexpr TbnErr kErrParameterNotOnRange{5};

}  // namespace

// Covers both members that == compares, so equal columns hash alike. That == is case-sensitive,
// unlike ColumnFromName.
std::int32_t TTableColumnDefinition::GetHashCode() const {
  return HashCoder::GetHashObj({std::u16string_view(Name), Id});
}

std::int32_t TTableStyle::GetHashCode() const {
  std::int32_t h = 17;
  // An empty name adds no step, so the hash then comes from the four flags alone.
  if (!Name.empty()) h = HashCoder::GetHashIncremental(h, HashCoder::Hash(Name));
  for (bool flag : {ShowColumnStripes, ShowFirstColumn, ShowLastColumn, ShowRowStripes}) {
    h = HashCoder::GetHashIncremental(h, flag ? 1 : 0);
  }
  return h;
}

void TTableDefinition::AddColumn(const TTableColumnDefinition& column) {
  columns_.push_back(column);
  // The count is read after the push, so the third column added gets position 2. With a repeated
  // id the earlier column can still be reached by position, but no longer by id.
  idIndex_[column.Id] = ColumnCount() - 1;
}

void TTableDefinition::ClearColumns() {
  columns_.clear();
  idIndex_.clear();
}

// The reference points into columns_ and holds only until columns are added or cleared. On an
// empty table every position throws.
const TTableColumnDefinition& TTableDefinition::ColumnFromPos(std::int32_t position) const {
  if (position < 0 || position >= ColumnCount()) {
    TTbnMessages::ThrowException(kErrParameterNotOnRange,
                                 {u"columnPosition", position, 0, ColumnCount() - 1});
  }
  return columns_[static_cast<std::size_t>(position)];
}

std::int32_t TTableDefinition::PositionOfId(std::int32_t id) const {
  const auto it = idIndex_.find(id);
  return it == idIndex_.end() ? -1 : it->second;
}

TTableColumnDefinition TTableDefinition::ColumnFromId(std::int32_t id, TExcelFile* workbook,
                                                      std::int32_t sheet) const {
  const std::int32_t position = PositionOfId(id);
  if (position < 0) return TTableColumnDefinition::Create(u"", -1);
  const TTableColumnDefinition& column = columns_[static_cast<std::size_t>(position)];
  if (workbook == nullptr || !HasHeaderRow) return column;
  return TTableColumnDefinition::Create(HeaderName(*workbook, sheet, position), column.Id);
}

// The position must already be valid, as it is used unchecked; ColumnFromId and ColumnFromName
// ensure this. With Range.Left 3, position 2 reads sheet column 5.
std::u16string TTableDefinition::HeaderName(TExcelFile& workbook, std::int32_t sheet,
                                            std::int32_t position) const {
  const std::int32_t col = Range.Left + position;
  // A formula's text may name this very column, or a header that names it back: reading the name
  // through it would never end, so such a header keeps the name the table holds.
  if (workbook.CellHoldsFormula(sheet, Range.Top, col))
    return columns_[static_cast<std::size_t>(position)].Name;
  return workbook.GetStringFromCell(sheet, Range.Top, col).Value();
}

std::int32_t TTableDefinition::ColumnInGridFromId(std::int32_t id) const {
  const std::int32_t position = PositionOfId(id);
  return position < 0 ? -1 : Range.Left + position;
}

TTableColumnDefinition TTableDefinition::ColumnFromName(std::u16string_view name, TExcelFile* workbook,
                                                        std::int32_t sheet) const {
  if (workbook != nullptr && HasHeaderRow) {
    // Stops at whichever ends first, the columns or the range. With Left 2, four columns and Right
    // 4, min(5, 4) gives 4, so columns_ is never indexed past its end and no cell right of the
    // table is read.
    const std::int32_t last = std::min(Range.Left + ColumnCount() - 1, Range.Right);
    for (std::int32_t col = Range.Left; col <= last; ++col) {
      std::u16string header = HeaderName(*workbook, sheet, col - Range.Left);
      if (String_Equals(header, name, OrdinalIgnoreCase)) {
        return TTableColumnDefinition::Create(std::move(header),
                                              columns_[static_cast<std::size_t>(col - Range.Left)].Id);
      }
    }
    // No second try on the stored names: once a header cell is retyped, its old name no longer
    // matches.
    return TTableColumnDefinition::Create(u"", -1);
  }
  for (const TTableColumnDefinition& column : columns_) {
    if (String_Equals(column.Name, name, OrdinalIgnoreCase)) return column;
  }
  return TTableColumnDefinition::Create(u"", -1);
}

bool TTableDefinition::SameColumns(const TTableDefinition& other) const { return columns_ == other.columns_; }

std::int32_t TTableDefinition::CalcColumnsHashCode() const {
  std::int32_t h = HashCoder::GetHashIncremental(17, ColumnCount());
  for (const TTableColumnDefinition& column : columns_)
    h = HashCoder::GetHashIncremental(h, column.GetHashCode());
  return h;
}

bool TTableDefinition::Equals(const TTabulonObject* other) const {
  // The cast also gives null for a null argument, which therefore compares unequal.
  const auto* o = dynamic_cast<const TTableDefinition*>(other);
  if (o == nullptr) return false;
  return Name == o->Name && Range == o->Range && Comment == o->Comment && Style == o->Style &&
         HasHeaderRow == o->HasHeaderRow && HasTotalsRow == o->HasTotalsRow &&
         HasAutofilter == o->HasAutofilter && SameColumns(*o);
}

// Draws on the same members as Equals. They are public and mutable, so a definition must not
// change while it serves as a hash key.
std::int32_t TTableDefinition::GetHashCode() const {
  return HashCoder::GetHashObj({std::u16string_view(Name), Range.GetHashCode(), std::u16string_view(Comment),
                                Style.GetHashCode(), HasHeaderRow, HasTotalsRow, HasAutofilter,
                                CalcColumnsHashCode()});
}

std::shared_ptr<TTableDefinition> TTableDefinition_Create() { return std::make_shared<TTableDefinition>(); }

}  // namespace tabulon
