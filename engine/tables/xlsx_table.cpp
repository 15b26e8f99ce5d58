/*
 * Keeps a workbook table in step with its cells: columns are built from header and totals cells,
 * and ranges, sort states and formulas follow edits. Rows and columns are 0-based in a table and
 * 1-based in a TTableDefinition. WorkOutColumns reads the cells into scratch columns, which
 * UpdateColumns takes over and CheckColumns drops. A copy takes two calls: CloneTable, then
 * AdaptCloneTable for the columns. In an edit, ArrangeFormulas or ArrangeFormulasForMove has to
 * run while the table still holds its old range; ArrangeInsertRange, DeleteRange or Offset changes
 * it afterwards.
 */
#include "engine/tables/xlsx_table.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "engine/core/cell_address.h"
#include "engine/core/cell_value.h"
#include "engine/core/core_errors.h"
#include "engine/core/model_bases.h"
#include "engine/core/named_range.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_walkers.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/functions/subtotal.h"
#include "engine/model/auto_filter.h"
#include "engine/model/cell_list.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/sheet.h"
#include "engine/records/future_storage.h"
#include "engine/tables/table_list.h"

namespace tabulon {

namespace {

// Callers test for a formula first, so tables without formulas can be copied and edited with no
// adjuster installed; the exception comes up at the first formula that needs one.
IFormulaAdjuster& TableAdjuster() {
  IFormulaAdjuster* adjuster = IFormulaAdjuster::Installed();
  if (adjuster == nullptr)
    throw ETabulonException(
        u"Adjusting the references of table formulas is not supported without a formula adjuster.");
  return *adjuster;
}

// Keeps "no formula" as null, which differs from a formula object without tokens.
std::unique_ptr<TTableTotalFormula> CloneFormula(const std::unique_ptr<TTableTotalFormula>& f,
                                                 const TSheetInfo* sheetInfo, std::int32_t rowOffset,
                                                 std::int32_t colOffset, const TXlsCellRange& sourceRange) {
  return f == nullptr ? nullptr : f->Clone(sheetInfo, rowOffset, colOffset, sourceRange);
}

[[noreturn]] void RaiseColumnCount(const std::u16string& tableName) {
  XlsMessages::ThrowException(XlsErr{97}, {tableName});
}

// Takes 0-based positions and gives the address shown in messages: row 4, column 2 becomes "C5".
std::u16string HeaderCellRef(std::int32_t row, std::int32_t col) {
  return TCellAddress::EncodeColumn(col + 1) + IntToString(row + 1);
}

}  // namespace

// ---------------------------------------------------------------- small records

TTableTotalFormula::TTableTotalFormula(std::unique_ptr<TParsedTokenList> formula, bool isArray)
    : Formula(std::move(formula)), IsArray(isArray) {}

TTableTotalFormula::~TTableTotalFormula() = default;

// A formula object may exist with null tokens, as Clone makes one when its source has none; both
// that and an empty token list count as empty.
bool TTableTotalFormula::Get_IsEmpty() const { return Formula == nullptr || Formula->Get_Count() == 0; }

// The copy gets its own tokens before they are adjusted, so this formula stays as it was. The two
// zeros are the inserted row and column counts: nothing is inserted, and the references move by
// the offsets alone.
std::unique_ptr<TTableTotalFormula> TTableTotalFormula::Clone(const TSheetInfo* sheetInfo,
                                                              std::int32_t rowOffset, std::int32_t colOffset,
                                                              const TXlsCellRange& sourceRange) const {
  if (Formula == nullptr) return std::make_unique<TTableTotalFormula>(nullptr, IsArray);
  IFormulaAdjuster& adjuster = TableAdjuster();
  std::unique_ptr<TParsedTokenList> tokens = adjuster.CopyTokens(*Formula, sheetInfo);
  adjuster.ArrangeInsertAndCopyRange(*tokens, sourceRange, -1, -1, 0, 0, rowOffset, colOffset, sheetInfo,
                                     true, nullptr);
  return std::make_unique<TTableTotalFormula>(std::move(tokens), IsArray);
}

void TTableTotalFormula::ArrangeInsert(const TSheetInfo* sheetInfo) {
  if (Formula != nullptr) TableAdjuster().ArrangeInsertSheets(*Formula, sheetInfo);
}

// Counts are those of the edit: positive inserts block that many times, negative deletes it. The
// offsets are zero because the formula stays where it is and just its references follow the cells.
void TTableTotalFormula::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount,
                                            std::int32_t colCount, const TSheetInfo* sheetInfo) {
  if (Formula != nullptr)
    TableAdjuster().ArrangeInsertAndCopyRange(*Formula, block, -1, -1, rowCount, colCount, 0, 0, sheetInfo,
                                              true, nullptr);
}

void TTableTotalFormula::ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow,
                                          std::int32_t newCol, const TSheetInfo* sheetInfo) {
  if (Formula != nullptr)
    TableAdjuster().ArrangeMoveRange(*Formula, block, -1, -1, newRow, newCol, sheetInfo, nullptr);
}

void TTableTotalFormula::UpdateDeletedRanges(TDeletedRanges& deleted) {
  if (Formula != nullptr) TableAdjuster().UpdateDeletedRanges(*Formula, deleted);
}

TTableColumnXmlProp::TTableColumnXmlProp() = default;
TTableColumnXmlProp::~TTableColumnXmlProp() = default;

// The kept XML children are cloned rather than shared, so each copy owns its own.
std::unique_ptr<TTableColumnXmlProp> TTableColumnXmlProp::Clone() const {
  auto r = std::make_unique<TTableColumnXmlProp>();
  r->Denormalized = Denormalized;
  r->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  r->MapId = MapId;
  r->XmlDataType = XmlDataType;
  r->XPath = XPath;
  return r;
}

TTableStyle TTableStyleInfo::ToTableStyle() const {
  TTableStyle s;
  s.Name = Name;
  s.ShowColumnStripes = ShowColumnStripes;
  s.ShowFirstColumn = ShowFirstColumn;
  s.ShowLastColumn = ShowLastColumn;
  s.ShowRowStripes = ShowRowStripes;
  return s;
}

// The counterpart of ToTableStyle: the same five fields are carried in both directions, so a field
// added to one has to be added to both.
std::unique_ptr<TTableStyleInfo> TTableStyleInfo::FromTableStyle(const TTableStyle& style) {
  auto r = std::make_unique<TTableStyleInfo>();
  r->Name = style.Name;
  r->ShowColumnStripes = style.ShowColumnStripes;
  r->ShowFirstColumn = style.ShowFirstColumn;
  r->ShowLastColumn = style.ShowLastColumn;
  r->ShowRowStripes = style.ShowRowStripes;
  return r;
}

// ---------------------------------------------------------------- columns

TXlsxTableColumn::TXlsxTableColumn() = default;
TXlsxTableColumn::~TXlsxTableColumn() = default;

// Copies the column with its id and name unchanged; a caller that needs a distinct column sets
// them afterwards, as ArrangeInsertRange does. Formulas are moved by the offsets, and sourceRange
// is handed on to the adjuster for that.
std::unique_ptr<TXlsxTableColumn> TXlsxTableColumn::Clone(const TSheetInfo* sheetInfo, std::int32_t rowOffset,
                                                          std::int32_t colOffset,
                                                          const TXlsCellRange& sourceRange) const {
  auto r = std::make_unique<TXlsxTableColumn>();
  r->DataCellStyle = DataCellStyle;
  r->HeaderRowCellStyle = HeaderRowCellStyle;
  r->Id = Id;
  r->Name = Name;
  r->QueryTableFieldId = QueryTableFieldId;
  r->TotalsRowCellStyle = TotalsRowCellStyle;
  r->TotalsRowFunction = TotalsRowFunction;
  r->TotalsRowLabel = TotalsRowLabel;
  r->UniqueName = UniqueName;
  r->TotalsRowFormula = CloneFormula(TotalsRowFormula, sheetInfo, rowOffset, colOffset, sourceRange);
  r->CalculatedColumnFormula =
      CloneFormula(CalculatedColumnFormula, sheetInfo, rowOffset, colOffset, sourceRange);
  r->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  if (XmlProp != nullptr) r->XmlProp = XmlProp->Clone();
  // Differential format ids index a list of the workbook, so with a sheetInfo they are translated
  // for the destination; without one the id is taken to hold there too.
  const auto copyDxf = [sheetInfo](std::int32_t id) {
    return sheetInfo == nullptr ? id : sheetInfo->CopyDXF(id);
  };
  r->DataDxfId = copyDxf(DataDxfId);
  r->HeaderRowDxfId = copyDxf(HeaderRowDxfId);
  r->TotalsRowDxfId = copyDxf(TotalsRowDxfId);
  return r;
}

TXlsxTableColumnList::TXlsxTableColumnList() = default;
TXlsxTableColumnList::~TXlsxTableColumnList() = default;

void TXlsxTableColumnList::Add(std::unique_ptr<TXlsxTableColumn> column) {
  columns_.push_back(std::move(column));
}

// A position equal to the count is allowed and appends.
void TXlsxTableColumnList::Insert(std::int32_t position, std::unique_ptr<TXlsxTableColumn> column) {
  if (position < 0 || position > Get_Count()) RaiseArgEx();
  columns_.insert(columns_.begin() + position, std::move(column));
}

void TXlsxTableColumnList::RemoveRange(std::int32_t position, std::int32_t count) {
  if (position < 0 || count < 0 || position + count > Get_Count()) RaiseArgEx();
  columns_.erase(columns_.begin() + position, columns_.begin() + position + count);
}

// The list keeps ownership; the pointer is valid until the column is removed or the list replaced,
// as UpdateColumns does on a rebuild.
TXlsxTableColumn* TXlsxTableColumnList::Get_Item(std::int32_t index) const {
  if (index < 0 || index >= Get_Count()) RaiseArgEx();
  return columns_[static_cast<std::size_t>(index)].get();
}

// Works out one new column per table column without touching columns_, so it may throw halfway.
// The new columns carry just a name, an id and the totals settings. named runs parallel to the
// result: false marks a position with neither a header cell nor a definition to name it, whose
// column is left blank.
std::vector<std::unique_ptr<TXlsxTableColumn>> TXlsxTableColumnList::WorkOutColumns(
    const TXlsxTable& table, const TTableDefinition* definition, bool rebuild, const TCellList& cells,
    std::vector<bool>& named) const {
  const std::int32_t width = table.LastCol - table.FirstCol + 1;
  // Without a rebuild the ids are taken from the existing columns by position, so the counts have
  // to agree before the loop indexes columns_.
  if (!rebuild && Get_Count() != width) RaiseColumnCount(table.Name);
  std::vector<std::unique_ptr<TXlsxTableColumn>> next;
  named.clear();
  // Maps the upper-cased name to the cell it was first seen in, so that a duplicate can be
  // reported with both cells: "Total" in B1 and "TOTAL" in D1 raise error 95 with B1 and D1.
  std::unordered_map<std::u16string, std::u16string> seen;
  // What the structured references of the totals formulas are read against: the new names.
  const std::shared_ptr<TTableDefinition> names = table.ToTableDefinition();
  names->ClearColumns();
  const bool hasTotals = table.Get_TotalsRowRealCount() > 0;
  for (std::int32_t c = table.FirstCol; c <= table.LastCol; ++c) {
    const std::int32_t pos = c - table.FirstCol;
    auto column = std::make_unique<TXlsxTableColumn>();
    bool hasName = false;
    std::u16string name;
    std::u16string ref;
    // With a header row the cells decide the names, even when a definition is given; the
    // definition's names serve tables without one.
    if (table.HeaderRowCount > 0) {
      // A formula is refused below as a header without a name; its text is never worked out, as it
      // may name this very header.
      if (cells.GetFormulaTokens(table.FirstRow, c) == nullptr) {
        TCellValue value;
        std::int32_t xf = 0;
        cells.GetValue(table.FirstRow, c, -1, value, xf, nullptr);
        // Just text makes a name: a number or an empty cell leaves it empty and raises error 94
        // below.
        if (value.IsString()) name = value.AsPlainString();
      }
      ref = HeaderCellRef(table.FirstRow, c);
      // Set even when no name was found, as that is what brings an empty header to the check
      // below.
      hasName = true;
    } else if (definition != nullptr) {
      if (definition->ColumnCount() <= pos) RaiseColumnCount(table.Name);
      name = definition->ColumnFromPos(pos).Name;
      ref = HeaderCellRef(table.FirstRow, c);
      hasName = true;
    }
    if (hasName) {
      if (name.empty()) XlsMessages::ThrowException(XlsErr{94}, {ref});
      const auto [it, added] = seen.emplace(String_ToUpperInvariant(name), ref);
      if (!added) XlsMessages::ThrowException(XlsErr{95}, {it->second, ref});
      column->Name = name;
      // A rebuild numbers the columns 1, 2, 3 from the left; an update keeps the id each position
      // had.
      column->Id = rebuild ? pos + 1 : columns_[static_cast<std::size_t>(pos)]->Id;
      // Added before the totals cell is read, because a totals formula usually refers to its own
      // column and IsStructRef resolves that reference against this list.
      names->AddColumn(TTableColumnDefinition::Create(name, column->Id));
    }
    // Without a name there is nothing to match a totals formula with, so the totals cell of an
    // unnamed column is not read.
    if (hasName && hasTotals) {
      const TParsedTokenList* tokens = cells.GetFormulaTokens(table.LastRow, c);
      // A totals cell without a formula gives its value as the label and function None; a formula
      // is sorted by SetTotalFunction into a known function or a custom formula.
      if (tokens == nullptr) {
        TCellValue value;
        std::int32_t xf = 0;
        cells.GetValue(table.LastRow, c, -1, value, xf, nullptr);
        column->TotalsRowLabel = value.ToStringInvariant().Value();
        column->TotalsRowFunction = TTableTotalsRowFunction::None;
      } else {
        table.SetTotalFunction(*column, *tokens, names.get());
      }
    }
    next.push_back(std::move(column));
    named.push_back(hasName);
  }
  return next;
}

// A dry run of an update without a rebuild: it throws the same errors and drops the result. For a
// table without a header row just the column count is checked, since no definition is passed.
void TXlsxTableColumnList::CheckColumns(const TXlsxTable& table, const TCellList& cells) const {
  std::vector<bool> named;
  static_cast<void>(WorkOutColumns(table, nullptr, false, cells, named));
}

void TXlsxTableColumnList::UpdateColumns(TXlsxTable& table, const TTableDefinition* definition, bool rebuild,
                                         const TCellList& cells) {
  // Everything is worked out on scratch columns and only taken over once every column passed, so a
  // failing header leaves the table as it was.
  std::vector<bool> named;
  std::vector<std::unique_ptr<TXlsxTableColumn>> next =
      WorkOutColumns(table, definition, rebuild, cells, named);
  // A rebuild replaces the columns outright, so cell styles, calculated formulas and format ids of
  // the old ones are lost; an update goes on to carry over names and totals alone.
  if (rebuild) {
    columns_ = std::move(next);
    return;
  }
  const bool hasTotals = table.Get_TotalsRowRealCount() > 0;
  for (std::size_t i = 0; i < next.size(); ++i) {
    // A position without a name keeps its present name and totals settings rather than being
    // blanked.
    if (!named[i]) continue;
    TXlsxTableColumn& target = *columns_[i];
    target.Name = next[i]->Name;
    // Without a totals row the old totals settings stay in the column.
    if (!hasTotals) continue;
    target.TotalsRowLabel = std::move(next[i]->TotalsRowLabel);
    target.TotalsRowFunction = next[i]->TotalsRowFunction;
    target.TotalsRowFormula = std::move(next[i]->TotalsRowFormula);
  }
}

// Gives an id above the column count, above the existing ids and above the number in names such as
// "Column9", so that UniqueName of it clashes with no existing column. With three columns of ids
// 1, 2 and 7, the last one named "Column9", it starts at 4, goes to 8 for the id and ends at 10
// for the name.
std::int32_t TXlsxTableColumnList::CalcNewId() const {
  std::int32_t result = Get_Count() + 1;
  for (const auto& column : columns_) {
    if (column->Id >= result) result = column->Id + 1;
    const std::u16string& name = column->Name;
    if (name.size() <= 6 || String_ToLowerInvariant(std::u16string_view(name).substr(0, 6)) != u"column")
      continue;
    std::int32_t n = 0;
    // The upper bound keeps n + 1 from overflowing.
    if (TbnMisc::TryParse(std::u16string_view(name).substr(6), n) && n >= result && n < INT32_MAX)
      result = n + 1;
  }
  return result;
}

std::u16string TXlsxTableColumnList::UniqueName(std::int32_t id) { return u"Column" + IntToString(id); }

// ---------------------------------------------------------------- the table

TXlsxTable::TXlsxTable() : Columns(std::make_unique<TXlsxTableColumnList>()) {}
TXlsxTable::~TXlsxTable() = default;

// Puts a table in the state its reader starts from, with -1 as "none" for the ids. TotalsRowCount
// is not among the fields set here.
void TXlsxTable::SetReaderDefaults() {
  Id = -1;
  HeaderRowCount = 1;
  TotalsRowShown = true;
  HeaderRowDxfId = DataDxfId = TotalsRowDxfId = -1;
  HeaderRowBorderDxfId = TableBorderDxfId = TotalsRowBorderDxfId = -1;
  ConnectionId = -1;
}

// Changes the four edges alone: the filter range, sort states and column count do not follow, and
// callers that move or resize the table have to bring them along.
void TXlsxTable::SetRef(const TXlsCellRange& range) {
  FirstRow = range.Top;
  FirstCol = range.Left;
  LastRow = range.Bottom;
  LastCol = range.Right;
}

// Builds a fresh snapshot that does not follow later changes. Inc turns the 0-based range into the
// definition's 1-based one, and TakeDefinitionShape undoes that with Dec. Header and totals counts
// shrink to yes or no, so a count above one does not survive a round trip.
std::shared_ptr<TTableDefinition> TXlsxTable::ToTableDefinition() const {
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = DisplayName;
  d->Range = GetRange().Inc();
  d->Comment = Comment;
  if (StyleInfo != nullptr) d->Style = StyleInfo->ToTableStyle();
  d->HasHeaderRow = HeaderRowCount > 0;
  d->HasTotalsRow = TotalsRowCount > 0;
  d->HasAutofilter = AutoFilter != nullptr && !AutoFilter->Range.IsNull();
  for (std::int32_t i = 0; i < Columns->Get_Count(); ++i) {
    const TXlsxTableColumn& c = *Columns->Get_Item(i);
    d->AddColumn(TTableColumnDefinition::Create(c.Name, c.Id));
  }
  return d;
}

void TXlsxTable::ValidateTableName(const std::u16string& name) {
  if (!IsValidTableName(name)) XlsMessages::ThrowException(XlsErr{96}, {name});
}

// The length is counted in UTF-16 units. Beyond being a valid range name, a table name must not be
// an internal one or read as a cell address, where a formula could not tell the two apart.
bool TXlsxTable::IsValidTableName(std::u16string_view name) {
  bool isInternal = false;
  return name.size() <= kMaxNameLength && TXlsNamedRange::IsValidRangeName(name, isInternal) && !isInternal &&
         !(name.size() == 1 && name[0] <= 13) && !NameReadsAsCell(name);
}

// The two optional steps accept R or C, each with or without digits, in either case: "R", "c5" and
// "R12C3" are used up to the end and match. "Rate" stops after its first letter and is left to the
// reserved-name test.
bool TXlsxTable::NameReadsAsCell(std::u16string_view name) {
  std::size_t i = 0;
  const auto skipDigits = [&] {
    while (i < name.size() && name[i] >= u'0' && name[i] <= u'9') ++i;
  };
  if (i < name.size() && (name[i] == u'R' || name[i] == u'r')) {
    ++i;
    skipDigits();
  }
  if (i < name.size() && (name[i] == u'C' || name[i] == u'c')) {
    ++i;
    skipDigits();
  }
  // The first condition keeps an empty name, which is also "used up", from matching.
  if (i > 0 && i == name.size()) return true;
  return TCellAddress::NameIsReserved(name);
}

// Repairs in an order that matters: characters first, then the first character, then the length,
// then names that read as cells. Different inputs can end as the same name and no uniqueness is
// checked here, so that is up to the caller.
std::u16string TXlsxTable::MakeValidTableName(std::u16string_view name) {
  if (IsValidTableName(name)) return std::u16string(name);
  std::u16string r(name);
  for (char16_t& c : r)
    if (!TXlsNamedRange::IsNameChar(c)) c = u'_';
  // Not a digit, ".", "?" or the Arabic question mark first.
  if (!r.empty() && (r[0] < u'A' || r[0] == 0x061F)) r.insert(r.begin(), u'_');
  // Done after the leading underscore went in, so that it counts towards the length.
  if (r.size() > kMaxNameLength) {
    std::size_t keep = kMaxNameLength;
    // A character of two units stays whole or goes.
    if ((r[keep - 1] & 0xFC00) == 0xD800) --keep;
    r.resize(keep);
  }
  if (!r.empty() && NameReadsAsCell(r)) {
    // Walks back to the first of the trailing digits and parts them with an underscore: "R1C1"
    // becomes "R1C_1". With no digits at the end the underscore is appended, so "C" becomes "C_".
    std::size_t digits = r.size();
    while (digits > 0 && r[digits - 1] >= u'0' && r[digits - 1] <= u'9') --digits;
    r.insert(r.begin() + static_cast<std::ptrdiff_t>(digits), u'_');
  }
  // Whatever the repairs did not make valid ends as the fixed name.
  return IsValidTableName(r) ? r : std::u16string(u"Table");
}

namespace {

// The parts a definition sets on a table: counts, style and autofilter.
void TakeDefinitionShape(TXlsxTable& t, const TTableDefinition& d) {
  // Sets the edges first, as the filter range below is worked out from them.
  t.SetRef(d.Range.Dec());
  t.Comment = d.Comment;
  t.StyleInfo = TTableStyleInfo::FromTableStyle(d.Style);
  t.HeaderRowCount = d.HasHeaderRow ? 1 : 0;
  t.TotalsRowCount = d.HasTotalsRow ? 1 : 0;
  t.TotalsRowShown = d.HasTotalsRow;
  // Any former filter goes together with its criteria; a new one has a range and nothing else.
  t.AutoFilter.reset();
  if (d.HasAutofilter) {
    t.AutoFilter = std::make_unique<TXlsxAutoFilter>();
    // The filter spans the header and data rows but not the totals row: a table on rows 0 to 10
    // with totals gets a filter on rows 0 to 9.
    t.AutoFilter->Range =
        TXlsCellRange::Create(t.FirstRow, t.FirstCol, d.HasTotalsRow ? t.LastRow - 1 : t.LastRow, t.LastCol);
  }
}

}  // namespace

// Builds a table that belongs to no list yet; the caller supplies the id and takes ownership.
// Throws for a bad name, or when the header cells do not give one distinct name per column.
std::unique_ptr<TXlsxTable> TXlsxTable::FromTableDefinition(const TTableDefinition& definition,
                                                            std::int32_t id, const TGuid& sheetGuid,
                                                            const TCellList& cells) {
  ValidateTableName(definition.Name);
  auto t = std::make_unique<TXlsxTable>();
  t->DisplayName = definition.Name;
  t->Name = definition.Name;
  t->Id = id;
  t->SheetGuid = sheetGuid;
  // Has to come before UpdateColumns, which reads the edges and the header and totals counts to
  // find the cells.
  TakeDefinitionShape(*t, definition);
  t->ConnectionId = -1;
  t->HeaderRowDxfId = t->DataDxfId = t->TotalsRowDxfId = -1;
  t->HeaderRowBorderDxfId = t->TableBorderDxfId = t->TotalsRowBorderDxfId = -1;
  t->Columns->UpdateColumns(*t, &definition, true, cells);
  return t;
}

// Name, id, formats, sort state and query table stay; the definition's own name is not looked at.
// The columns are rebuilt, so their ids start again at 1 and their former settings go.
void TXlsxTable::SetFromTableDefinition(const TTableDefinition& definition, const TCellList& cells) {
  // Worked out on a scratch table first: a definition the cells refuse changes nothing.
  TXlsxTable scratch;
  // The scratch table needs the real name: IsStructRef compares it with the table name in totals
  // formulas, and without it a recognisable subtotal would be kept as a custom formula.
  scratch.Name = Name;
  scratch.DisplayName = DisplayName;
  TakeDefinitionShape(scratch, definition);
  scratch.Columns->UpdateColumns(scratch, &definition, true, cells);
  SetRef(scratch.GetRange());
  Comment = std::move(scratch.Comment);
  StyleInfo = std::move(scratch.StyleInfo);
  HeaderRowCount = scratch.HeaderRowCount;
  TotalsRowCount = scratch.TotalsRowCount;
  TotalsRowShown = scratch.TotalsRowShown;
  AutoFilter = std::move(scratch.AutoFilter);
  Columns = std::move(scratch.Columns);
}

namespace {

// Maps the first argument of a SUBTOTAL to the totals function that stands for it. Numbers without
// a case, such as 106 or 108, give Custom, which makes SetTotalFunction keep the whole formula.
TTableTotalsRowFunction FunctionOfSubtotal(std::int32_t n) {
  switch (n) {
    case 101:
      return TTableTotalsRowFunction::Average;
    case 102:
      return TTableTotalsRowFunction::CountNums;
    case 103:
      return TTableTotalsRowFunction::Count;
    case 104:
      return TTableTotalsRowFunction::Max;
    case 105:
      return TTableTotalsRowFunction::Min;
    case 107:
      return TTableTotalsRowFunction::StdDev;
    case 109:
      return TTableTotalsRowFunction::Sum;
    case 110:
      return TTableTotalsRowFunction::Var;
    default:
      return TTableTotalsRowFunction::Custom;
  }
}

}  // namespace

// Recognises SUBTOTAL(number, reference to this very column) and stores the function alone: in a
// column Sales, SUBTOTAL(109,[Sales]) becomes Sum. SUBTOTAL(9,[Sales]) is outside 100 to 199, so
// it stays Custom with its formula. columns may be null; the table's present columns are used
// then.
void TXlsxTable::SetTotalFunction(TXlsxTableColumn& column, const TParsedTokenList& tokens,
                                  const TTableDefinition* columns) const {
  // Starts from Custom without a formula, so a recognised function leaves no formula of an earlier
  // call behind.
  column.TotalsRowFormula.reset();
  column.TotalsRowFunction = TTableTotalsRowFunction::Custom;
  // Tokens are in postfix order: the two arguments, then the function.
  if (tokens.Get_Count() == 3) {
    const auto* number = dynamic_cast<const TIntDataToken*>(tokens.GetToken(0));
    const auto* reference = dynamic_cast<const TStructRefToken*>(tokens.GetToken(1));
    const bool subtotal = dynamic_cast<const TSubTotalToken*>(tokens.GetToken(2)) != nullptr;
    if (number != nullptr && subtotal && IsStructRef(reference, column.Name, columns)) {
      const double v = number->GetData();
      if (v >= 100 && v < 200)
        column.TotalsRowFunction = FunctionOfSubtotal(static_cast<std::int32_t>(std::round(v)));
    }
  }
  // The tokens are cloned because the originals belong to the cell, while the column owns its
  // formula.
  if (column.TotalsRowFunction == TTableTotalsRowFunction::Custom)
    column.TotalsRowFormula =
        std::make_unique<TTableTotalFormula>(tokens.Clone(false, nullptr), tokens.IsArrayFormula());
}

// True when the reference is to exactly the named column of this table. An empty table name means
// the table itself; a given one is compared with case. References with an extern sheet are
// refused.
bool TXlsxTable::IsStructRef(const TStructRefToken* reference, const std::u16string& columnName,
                             const TTableDefinition* columns) const {
  if (reference == nullptr || reference->ExternSheet != -1) return false;
  if (!reference->TableName.empty() && reference->TableName != Name) return false;
  std::shared_ptr<TTableDefinition> own;
  // own keeps the temporary definition alive until the text was worked out.
  if (columns == nullptr) {
    own = ToTableDefinition();
    columns = own.get();
  }
  std::int32_t kind = kNoError;
  std::u16string text = reference->ArgsText(true, columns, nullptr, -1, kind);
  // Strips one pair of brackets, so "[Sales]" compares equal to the plain column name Sales. A
  // reference to more than the column leaves other text and does not match.
  if (text.size() >= 2 && text.front() == u'[' && text.back() == u']') text = text.substr(1, text.size() - 2);
  return kind == kNoError && text == columnName;
}

// ---------------------------------------------------------------- copies and edits

std::unique_ptr<TXlsxTable> TXlsxTable::CloneTable(TXlsxTableCache* cache, const TSheetInfo* sheetInfo,
                                                   std::int32_t rowOffset, std::int32_t colOffset) const {
  // Copies everything but the columns: the clone has an empty column list until AdaptCloneTable
  // fills it, and must not be edited before, because ArrangeInsertRange compares the width with
  // the column count.
  auto t = std::make_unique<TXlsxTable>();
  t->Comment = Comment;
  t->Id = Id;
  t->DisplayName = DisplayName;
  t->Name = Name;
  t->TableType = TableType;
  t->HeaderRowCount = HeaderRowCount;
  t->InsertRow = InsertRow;
  t->InsertRowShift = InsertRowShift;
  t->TotalsRowCount = TotalsRowCount;
  t->TotalsRowShown = TotalsRowShown;
  t->Published = Published;
  const auto copyDxf = [sheetInfo](std::int32_t id) {
    return sheetInfo == nullptr ? id : sheetInfo->CopyDXF(id);
  };
  t->HeaderRowDxfId = copyDxf(HeaderRowDxfId);
  t->DataDxfId = copyDxf(DataDxfId);
  t->TotalsRowDxfId = copyDxf(TotalsRowDxfId);
  t->HeaderRowBorderDxfId = copyDxf(HeaderRowBorderDxfId);
  t->TableBorderDxfId = copyDxf(TableBorderDxfId);
  t->TotalsRowBorderDxfId = copyDxf(TotalsRowBorderDxfId);
  t->HeaderRowCellStyle = HeaderRowCellStyle;
  t->DataCellStyle = DataCellStyle;
  t->TotalsRowCellStyle = TotalsRowCellStyle;
  t->ConnectionId = ConnectionId;
  t->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  if (StyleInfo != nullptr) t->StyleInfo = StyleInfo->Clone();
  if (AutoFilter != nullptr) t->AutoFilter = AutoFilter->Clone(rowOffset, colOffset);
  if (SortState != nullptr) t->SortState = SortState->Clone();
  // Has to follow the clones of both the filter and the sort state, as it rewrites the sort
  // references kept in each.
  t->OffsetSortStates(rowOffset, colOffset);
  if (QueryTable != nullptr) t->QueryTable = QueryTable->Clone();
  t->FirstRow = FirstRow + rowOffset;
  t->LastRow = LastRow + rowOffset;
  t->FirstCol = FirstCol + colOffset;
  t->LastCol = LastCol + colOffset;
  t->SheetGuid =
      sheetInfo != nullptr && sheetInfo->DestSheet != nullptr ? sheetInfo->DestSheet->SheetGuid : SheetGuid;
  t->CopiedFromName = DisplayName;
  // Without a cache the clone keeps the id and names of its source; with one it is registered and
  // gets the next free id.
  if (cache != nullptr) {
    cache->Add(*t);
    t->Id = cache->GetNextId();
  }
  return t;
}

// The second half of a copy: replaces the empty list CloneTable left with clones of the source's
// columns, their formulas moved by the offsets. The column ids stay those of the source.
void TXlsxTable::AdaptCloneTable(const TSheetInfo* sheetInfo, std::int32_t rowOffset,
                                 const TXlsxTable& source, const TXlsCellRange& sourceRange,
                                 std::int32_t colOffset) {
  auto columns = std::make_unique<TXlsxTableColumnList>();
  for (std::int32_t i = 0; i < source.Columns->Get_Count(); ++i)
    columns->Add(source.Columns->Get_Item(i)->Clone(sheetInfo, rowOffset, colOffset, sourceRange));
  Columns = std::move(columns);
}

// Inserts block for positive counts and deletes it for negative ones. Expects as many columns as
// the table is wide on entry; after the range has changed, the difference between the two tells
// how many columns to add or remove. Formulas of the columns are not adjusted here.
void TXlsxTable::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                                    const TSheetInfo* sheetInfo) {
  TXlsCellRange range = GetRange();
  TRangeManipulator::ArrangeInsertRange(range, block, rowCount, colCount, 0);
  SetRef(range);
  // The lines a deletion takes away: a sort condition on them is gone.
  TXlsCellRange deleted = TXlsCellRange::Null();
  // The deletion covers block as many times as counted: a block on rows 4 to 5 with rowCount -3
  // takes rows 4 to 9.
  if (rowCount < 0)
    deleted = TXlsCellRange::Create(block.Top, block.Left, block.Top + block.RowCount() * -rowCount - 1,
                                    block.Right);
  else if (colCount < 0)
    deleted = TXlsCellRange::Create(block.Top, block.Left, block.Bottom,
                                    block.Left + block.ColCount() * -colCount - 1);
  // A range that lies wholly in the deleted cells costs the whole sort state it is in; one that is
  // cut in part goes on with what is left.
  MapSortStates([&](TXlsCellRange& r) {
    if (!deleted.IsNull() && deleted.Contains(r.Top, r.Left) && deleted.Contains(r.Bottom, r.Right))
      return false;
    TRangeManipulator::ArrangeInsertRange(r, block, rowCount, colCount, 0);
    return true;
  });
  if (AutoFilter != nullptr && !AutoFilter->Range.IsNull())
    TRangeManipulator::ArrangeInsertRange(AutoFilter->Range, block, rowCount, colCount, 0);
  const std::int32_t width = LastCol - FirstCol + 1;
  const std::int32_t count = Columns->Get_Count();
  // Counted from the updated FirstCol. When columns 0 to 2 are deleted under a table on columns 1
  // to 4, it ends on 0 to 1, at is 0 and the first two columns go.
  const std::int32_t at = block.Left - FirstCol;
  if (width < count) {
    Columns->RemoveRange(at, count - width);
  } else if (width > count) {
    // Widening needs a column to the left of the new cells to copy from; an insertion at the first
    // column shifts the table instead of widening it.
    if (at <= 0 || at > count) RaiseArgEx();
    std::int32_t id = Columns->CalcNewId();
    // With columns B to E and one column inserted at C, the width is 5 against 4 and at is 1, so
    // the new column goes between B and C as a copy of B. Counting the id up from one CalcNewId
    // result keeps several new columns distinct.
    for (std::int32_t p = at; Columns->Get_Count() < width; ++p, ++id) {
      std::unique_ptr<TXlsxTableColumn> column =
          Columns->Get_Item(at - 1)->Clone(sheetInfo, 0, 0, TXlsCellRange::Null());
      column->Id = id;
      column->Name = TXlsxTableColumnList::UniqueName(id);
      // The new column's cells are empty: it has no formula of its own.
      column->CalculatedColumnFormula.reset();
      Columns->Insert(p, std::move(column));
    }
  }
}

namespace {

// The kept sort states name cells of the table (its own range and each condition's): they go where
// the table's cells go. map moves one 0-based range, false when its cells are gone; a reference the
// grid cannot read is left as it came. False when a reference is lost.
template <typename Map>
bool MapSortState(std::u16string& xml, const Map& map) {
  // xml is assigned at the very end, so a lost reference returns with the text unchanged.
  const auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  // Built anew rather than replaced in place: the text grows or shrinks under the search.
  std::u16string moved;
  // The length of xml already carried over to moved; zero at the end means that no reference was
  // rewritten.
  std::size_t copied = 0;
  for (std::size_t at = xml.find(u"ref"); at != std::u16string::npos; at = xml.find(u"ref", at + 1)) {
    // An attribute as a reader writes it back: maybe with blanks around its equal sign, in either
    // quote.
    if (at == 0 || !space(xml[at - 1])) continue;
    std::size_t start = at + 3;
    while (start < xml.size() && space(xml[start])) ++start;
    if (start >= xml.size() || xml[start] != u'=') continue;
    ++start;
    while (start < xml.size() && space(xml[start])) ++start;
    if (start >= xml.size() || (xml[start] != u'"' && xml[start] != u'\'')) continue;
    const char16_t quote = xml[start++];
    const std::size_t end = xml.find(quote, start);
    if (end == std::u16string::npos) break;
    // The search goes on from the closing quote, so letters inside the value are not taken for an
    // attribute.
    at = end;
    TXlsCellRange range;
    // A value that does not parse is skipped without advancing copied, so its text is carried over
    // as it stands with the next piece.
    try {
      range = TXlsCellRange::Create(std::u16string_view(xml).substr(start, end - start)).Dec();
    } catch (const ETabulonException&) {
      continue;
    }
    if (!map(range)) return false;
    const auto cell = [](std::int32_t row, std::int32_t col) {
      return TCellAddress::EncodeColumn(col + 1) + IntToString(row + 1);
    };
    // Copies up to and including the opening quote, then writes the new cells; the closing quote
    // starts the next piece. Moved down one row, ref="B2:B9" becomes ref="B3:B10".
    moved.append(xml, copied, start - copied);
    moved += cell(range.Top, range.Left);
    // A single cell is written without a colon.
    if (range.Bottom != range.Top || range.Right != range.Left) {
      moved += u':';
      moved += cell(range.Bottom, range.Right);
    }
    copied = end;
  }
  if (copied == 0) return true;
  moved.append(xml, copied, std::u16string::npos);
  xml = std::move(moved);
  return true;
}

// The filter of a table keeps its sort state among the children it does not model.
bool IsSortState(const std::u16string& xml) {
  // The element name ends at the first blank, slash or closing bracket; a namespace prefix is
  // accepted, as in "x:sortState".
  const std::size_t end = xml.find_first_of(u" />");
  if (xml.empty() || xml[0] != u'<' || end == std::u16string::npos) return false;
  const std::u16string_view name = std::u16string_view(xml).substr(1, end - 1);
  return name == u"sortState" || name.ends_with(u":sortState");
}

}  // namespace

// Applies map to the table's own sort state and to those among the filter's kept children.
template <typename Map>
void TXlsxTable::MapSortStates(const Map& map) {
  // A sort state whose cells are gone in part means nothing any more: it goes.
  if (SortState != nullptr && !MapSortState(SortState->Xml, map)) SortState.reset();
  if (AutoFilter == nullptr || AutoFilter->FutureStorage == nullptr) return;
  // Surviving records are rewritten in place, so the rebuilt storage is needed just when one was
  // lost. Its copies are made after the mapping and hold the moved references; if no record
  // survives, it stays null.
  std::unique_ptr<TFutureStorage> kept;
  bool lost = false;
  for (std::int32_t i = 0; i < AutoFilter->FutureStorage->Get_Count(); ++i) {
    TFutureStorageRecord& record = *AutoFilter->FutureStorage->Get_Item(i);
    if (IsSortState(record.Xml) && !MapSortState(record.Xml, map)) {
      lost = true;
      continue;
    }
    TFutureStorage::Add(kept, std::make_unique<TFutureStorageRecord>(record.Xml));
  }
  if (lost) AutoFilter->FutureStorage = std::move(kept);
}

void TXlsxTable::OffsetSortStates(std::int32_t rowOffset, std::int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  MapSortStates([&](TXlsCellRange& range) {
    // Offset takes the new top left corner rather than a distance, so the distance is added to the
    // present corner.
    range = range.Offset(range.Top + rowOffset, range.Left + colOffset);
    return true;
  });
}

// Moves the table's edges, its sort states and its filter range together; column formulas are not
// touched.
void TXlsxTable::Offset(std::int32_t rowOffset, std::int32_t colOffset) {
  SetRef(GetRange().Offset(FirstRow + rowOffset, FirstCol + colOffset));
  OffsetSortStates(rowOffset, colOffset);
  if (AutoFilter != nullptr && !AutoFilter->Range.IsNull())
    AutoFilter->Range =
        AutoFilter->Range.Offset(AutoFilter->Range.Top + rowOffset, AutoFilter->Range.Left + colOffset);
}

// Counts are positive here and negated for ArrangeInsertRange. When remove comes back true the
// table lay inside block and is unchanged: dropping it is up to the caller.
void TXlsxTable::DeleteRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                             const TSheetInfo* sheetInfo, bool& remove) {
  remove = Inside(block);
  if (remove) return;
  // With its totals row gone the table has none: its last data row must not take that part.
  if (rowCount > 0 && TotalsRowCount > 0 && block.Left <= FirstCol && LastCol <= block.Right &&
      block.Top <= LastRow &&
      LastRow <= std::int64_t{block.Top} + std::int64_t{block.RowCount()} * rowCount - 1)
    TotalsRowCount = 0;
  ArrangeInsertRange(block, -rowCount, -colCount, sheetInfo);
}

void TXlsxTable::ArrangeInsert(const TSheetInfo* sheetInfo) {
  ForEachFormula([&](TTableTotalFormula& f) { f.ArrangeInsert(sheetInfo); });
}

void TXlsxTable::UpdateDeletedRanges(TDeletedRanges& deleted) {
  ForEachFormula([&](TTableTotalFormula& f) { f.UpdateDeletedRanges(deleted); });
}

// Each formula is handed over with the row it is read from: the first data row for a calculated
// column, the last row for a totals formula.
void TXlsxTable::ReleaseTableRefs(const TTableRefRelease& release, std::int32_t sheet) {
  for (std::int32_t i = 0; i < Columns->Get_Count(); ++i) {
    TXlsxTableColumn& c = *Columns->Get_Item(i);
    if (c.CalculatedColumnFormula != nullptr && c.CalculatedColumnFormula->Formula != nullptr)
      release.Apply(*c.CalculatedColumnFormula->Formula, {sheet, FirstRow + HeaderRowCount, false});
    if (c.TotalsRowFormula != nullptr && c.TotalsRowFormula->Formula != nullptr)
      release.Apply(*c.TotalsRowFormula->Formula, {sheet, LastRow, false});
  }
}

// Changes the table names inside the formulas; the table's own name is not changed here.
void TXlsxTable::RenameTables(const std::function<bool(std::u16string&)>& rename) {
  ForEachFormula([&](TTableTotalFormula& f) {
    if (f.Formula != nullptr) RenameTableRefs(*f.Formula, rename);
  });
}

namespace {

// Relative references moved as in a copy placed by the offsets.
void CopyOffsets(TTableTotalFormula& f, std::int32_t rowOffset, std::int32_t colOffset) {
  // Nothing is inserted, so just the relative references move. Zero offsets return early and need
  // no adjuster.
  if (f.Formula != nullptr && (rowOffset != 0 || colOffset != 0))
    TableAdjuster().ArrangeInsertAndCopyRange(*f.Formula, TXlsCellRange::Null(), -1, -1, 0, 0, rowOffset,
                                              colOffset, nullptr, true, nullptr);
}

// One axis of block inserted count times (deleted for a negative count): a place at or past first
// moves by shift, and a deleted one is gone.
bool ShiftPlace(std::int32_t& place, std::int32_t first, std::int64_t shift) {
  // With first 5 and shift -2, place 4 stays, 5 and 6 are gone and 7 becomes 5; with shift 3, 5
  // becomes 8. place is unchanged when the result is false.
  if (place < first) return true;
  if (shift < 0 && place < first - shift) return false;
  place = static_cast<std::int32_t>(place + shift);
  return true;
}

// The place that lands on place: none for an inserted one.
bool ShiftedFrom(std::int32_t& place, std::int32_t first, std::int64_t shift) {
  // The inverse of ShiftPlace: with first 5 and shift 3, places 5 to 7 are new and 8 came from 5;
  // with shift -2, place 5 came from 7.
  if (place < first) return true;
  if (shift > 0 && place < first + shift) return false;
  place = static_cast<std::int32_t>(place - shift);
  return true;
}

}  // namespace

// A calculated column formula is written as seen from the first data cell, and an edit may delete
// or replace that cell. The formula is therefore restated for a data row that survives, adjusted
// there, and restated for the new first data row. after is the table's range once the edit is
// made; the table itself must still hold the old one.
void TXlsxTable::ArrangeOwnSheetFormulas(const TXlsCellRange& after, const TCellMap& cells,
                                         const std::function<void(TTableTotalFormula&)>& arrange) {
  const std::int32_t first = FirstRow + HeaderRowCount;
  // The data rows lie between header and totals; a negative totals count is taken as none.
  const std::int32_t last = LastRow - std::max(TotalsRowCount, 0);
  for (std::int32_t i = 0; i < Columns->Get_Count(); ++i) {
    TXlsxTableColumn& column = *Columns->Get_Item(i);
    if (column.TotalsRowFormula != nullptr) arrange(*column.TotalsRowFormula);
    TTableTotalFormula* f = column.CalculatedColumnFormula.get();
    if (f == nullptr) continue;
    const std::int32_t col = FirstCol + i;
    // The new first data cell of the column: its column is where the column's cells went.
    std::int32_t row = FirstRow;
    std::int32_t newCol = col;
    // The header row is followed to find the new column; if its cell is gone, the last row is
    // tried. With both gone there is no place to restate the formula for, and it is adjusted where
    // it is.
    if (!cells.Where(row, newCol)) {
      row = LastRow;
      newCol = col;
      if (!cells.Where(row, newCol)) {
        arrange(*f);
        continue;
      }
    }
    const std::int32_t newFirst = after.Top + HeaderRowCount;
    std::int32_t fromRow = newFirst;
    std::int32_t fromCol = newCol;
    const bool lands = cells.From(fromRow, fromCol);
    bool done = false;
    // Tries first the row that lands on the new first data row, then the old first data row. The
    // first serves deletions, the second insertions at the top, where the new first cell came from
    // nowhere; -1 then fails the test against first.
    for (const auto& [r, c] : {std::pair{lands ? fromRow : -1, fromCol}, std::pair{first, col}}) {
      std::int32_t toRow = r;
      std::int32_t toCol = c;
      // A candidate has to be a data cell of this same column that survives the edit.
      if (c != col || r < first || r > last || !cells.Where(toRow, toCol)) continue;
      // With data from row index 1, deleting that row picks row 2: =A2*2 is restated as =A3*2, the
      // deletion turns it into =A2*2, and the last step moves it by zero. Adjusted directly, =A2*2
      // would have lost its reference.
      CopyOffsets(*f, r - first, 0);
      arrange(*f);
      CopyOffsets(*f, newFirst - toRow, newCol - toCol);
      done = true;
      break;
    }
    if (!done) arrange(*f);
  }
}

void TXlsxTable::ArrangeFormulas(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                                 const TSheetInfo* sheetInfo, bool ownSheet) {
  const auto arrange = [&](TTableTotalFormula& f) {
    f.ArrangeInsertRange(block, rowCount, colCount, sheetInfo);
  };
  // An edit on another sheet moves no cell of the table, so the references are adjusted without
  // restating anything.
  if (!ownSheet) {
    ForEachFormula(arrange);
    return;
  }
  // Signed and 64-bit: the number of lines cells shift by, negative for a deletion.
  const std::int64_t rows = std::int64_t{block.RowCount()} * rowCount;
  const std::int64_t cols = std::int64_t{block.ColCount()} * colCount;
  TXlsCellRange after = GetRange();
  TRangeManipulator::ArrangeInsertRange(after, block, rowCount, colCount, 0);
  TCellMap cells;
  cells.Where = [&](std::int32_t& row, std::int32_t& col) {
    // Rows shift just in the columns block covers, and columns just in the rows it covers; other
    // cells stay in place.
    if (rows != 0 && block.HasCol(col)) return ShiftPlace(row, block.Top, rows);
    if (cols != 0 && block.HasRow(row)) return ShiftPlace(col, block.Left, cols);
    return true;
  };
  cells.From = [&](std::int32_t& row, std::int32_t& col) {
    if (rows != 0 && block.HasCol(col)) return ShiftedFrom(row, block.Top, rows);
    if (cols != 0 && block.HasRow(row)) return ShiftedFrom(col, block.Left, cols);
    return true;
  };
  ArrangeOwnSheetFormulas(after, cells, arrange);
}

// As ArrangeFormulas, but for a block moved to a new corner, and likewise called while the table
// still holds its old range.
void TXlsxTable::ArrangeFormulasForMove(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                                        const TSheetInfo* sheetInfo, bool ownSheet) {
  const auto arrange = [&](TTableTotalFormula& f) { f.ArrangeMoveRange(block, newRow, newCol, sheetInfo); };
  if (!ownSheet) {
    ForEachFormula(arrange);
    return;
  }
  const std::int32_t dr = newRow - block.Top;
  const std::int32_t dc = newCol - block.Left;
  const TXlsCellRange dest = block.Offset(newRow, newCol);
  // The table goes along just when it lies wholly inside the moved block; otherwise its range
  // stays.
  const TXlsCellRange after = Inside(block) ? GetRange().Offset(FirstRow + dr, FirstCol + dc) : GetRange();
  TCellMap cells;
  cells.Where = [&](std::int32_t& row, std::int32_t& col) {
    // The block is tested before the destination because the two may overlap. With rows 2 to 4
    // moved to row 3, row 3 becomes 4 and survives, while row 5 is overwritten and gone.
    if (block.Contains(row, col)) {
      row += dr;
      col += dc;
      return true;
    }
    return !dest.Contains(row, col);
  };
  cells.From = [&](std::int32_t& row, std::int32_t& col) {
    // Again the destination first: in that example row 3 came from 2, while row 2, vacated and not
    // refilled, came from nowhere.
    if (dest.Contains(row, col)) {
      row -= dr;
      col -= dc;
      return true;
    }
    return !block.Contains(row, col);
  };
  ArrangeOwnSheetFormulas(after, cells, arrange);
}

}  // namespace tabulon
