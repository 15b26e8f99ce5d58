/*
 * Stores a sheet's cells row by row, with compact numbers kept inline in the cell and other values
 * as records in the table records_. A write settles the format, builds the record, makes sure the
 * row has a row record and then replaces or inserts the cell at its column; a read searches the
 * row and treats a missing cell as empty. Formulas go through formulas_, which may be null, and
 * can be recalculated while they are read. Loading fills the rows or hands cells to a reader
 * instead. Saving depends on CalcUsedRange having run first, since it leaves the column bounds
 * written with each row record.
 */
#include "engine/model/cell_list.h"

#include <algorithm>
#include <cmath>

#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/number_sort.h"
#include "engine/core/rich_string.h"
#include "engine/core/scratch_memory.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_cache.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/col_info.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/data_stream.h"
#include "engine/records/page_setup_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Used only when no row defaults were given to the constructor.
constexpr std::int32_t kDefaultRowHeight = 255;
// Saving writes the row records of up to this many rows, then the cells of the same rows, before
// it goes on to the next block.
constexpr std::int32_t kBlockRows = 32;
// Rows sharing the same value of row / 16 share one pair of column bounds. CalcUsedRange stores
// the pair and SaveRangeToStream looks it up, so both have to divide by the same number.
constexpr std::int32_t kGroupRows = 16;

}  // namespace

TCellList::TCellList(TWorkbookGlobals* globals, TColInfoList* columnSettings, ISheetRowDefaults* rowDefaults,
                     std::unique_ptr<ICellFormulas> formulas)
    : globals_(globals),
      columnSettings_(columnSettings),
      rowDefaults_(rowDefaults),
      formulas_(std::move(formulas)) {}

TCellList::~TCellList() {
  // Rows unregister their formulas from the cache as they go, so the cache outlives them.
  records_.BeginTeardown();
  TBaseRowColList::Clear();
}

// Each row list gets the shared record table and the formula cache, or null when there is no
// formula layer, so that cells entering or leaving a row can keep both in step.
std::unique_ptr<TBaseRowColRecordList> TCellList::CreateRecord(std::int32_t capacity) {
  return std::make_unique<TCellAndRowRecordList>(records_, formulas_ ? &formulas_->Get_Cache() : nullptr,
                                                 capacity);
}

void TCellList::Clear() {
  TBaseRowColList::Clear();
  if (formulas_) formulas_->ClearCache();
  // Forgets the row loaded last, since AddRecord would otherwise use a row that is gone to size
  // and trim the new ones.
  lastLoadedRow_ = -1;
}

TCellAndRowRecordList& TCellList::Cells(std::int32_t row) {
  static_cast<void>(Get_Item(row));
  return static_cast<TCellAndRowRecordList&>(GetItemForWrite(row));
}

const TCellAndRowRecordList& TCellList::CellsConst(std::int32_t row) const {
  return static_cast<const TCellAndRowRecordList&>(Get_Item(row));
}

TExcelFile* TCellList::Get_Workbook() const {
  return globals_ != nullptr ? globals_->Get_Workbook() : nullptr;
}

bool TCellList::Get_Dates1904() const { return globals_ != nullptr && globals_->Get_Dates1904(); }

// Rows and columns count from 0 here, and both maximums are themselves valid: they are the last
// index, not the number of rows or columns.
void TCellList::CheckRowCol(std::int32_t row, std::int32_t col) {
  if (row < 0 || row > TTbnConsts::Max_Rows()) XlsMessages::ThrowException(XlsErr{37}, {row});
  if (col < 0 || col > TTbnConsts::Max_Columns()) XlsMessages::ThrowException(XlsErr{38}, {col});
}

// Looks a row up without ever creating it, and gives null for a row without a list. Callers rely
// on this for rows outside the store too, such as -1 from AddRecord before anything is loaded or
// from BreakPages at row 0.
TCellAndRowRecordList* TCellList::RowEntry(std::int32_t row) const {
  if (!HasRowList(row)) return nullptr;
  return static_cast<TCellAndRowRecordList*>(rows_[row]);
}

TCellAndRowRecordList& TCellList::RowForValue(std::int32_t row) {
  // A row already holding cells has its record: one lookup then.
  TCellAndRowRecordList* entry = RowEntry(row);
  if (entry != nullptr && entry->Get_RowRecord() != nullptr) return *entry;
  // AddRow may have to create the list as well as the row record, so the entry found above cannot
  // be used and the list is fetched again.
  AddRow(row);
  return static_cast<TCellAndRowRecordList&>(GetItemForWrite(row));
}

TRowRecord* TCellList::RowRecord(std::int32_t row) const {
  const TCellAndRowRecordList* entry = RowEntry(row);
  return entry != nullptr ? entry->Get_RowRecord() : nullptr;
}

// The gate for operations that cannot work without a formula layer. Methods that may simply do
// nothing without one test formulas_ themselves instead.
ICellFormulas& TCellList::RequireFormulas() const {
  if (formulas_ == nullptr) throw ETabulonException(u"Formula cells are not supported yet.");
  return *formulas_;
}

// ---- values

TCellList::TRowStood TCellList::RowAsItStands(std::int32_t row) const {
  return {row, HasRowList(row), RowRecord(row) != nullptr, Get_Count()};
}

// Undoes only what was added since the snapshot: the row record if there was none, the list if
// there was none and it holds no cells, then rows at the end without a list. With 5 rows before
// and a write to row 9, the store grew to 10 rows; dropping the list of row 9 lets the loop remove
// rows 9 down to 5. A row that still has a list stops it.
void TCellList::TakeBackRow(const TRowStood& stood) {
  if (TCellAndRow* entry = RowEntry(stood.Row)) {
    if (!stood.HadRecord) entry->Set_RowRecord(nullptr);
    if (!stood.HadList && entry->Count() == 0) static_cast<void>(NilRecord(stood.Row));
  }
  while (Get_Count() > stood.Count && !HasRowList(Get_Count() - 1)) RemoveAt(Get_Count() - 1);
}

template <typename TMake>
void TCellList::StoreRecord(std::int32_t row, std::int32_t col, std::int32_t xf, TMake&& make) {
  CheckRowCol(row, col);
  // The record is made from the row as it stands, before the row is: a value refused as it is made,
  // a formula that does not read, leaves no row behind, and no rows were added before it to take
  // away again.
  std::int32_t defaultXF = columnSettings_ != nullptr ? columnSettings_->GetXF(col) : 0;
  // A negative format means none was given: an existing cell then keeps its own, and a new one
  // takes the row's format or else the column's. Format 0 is a real format and is applied as
  // given.
  std::int32_t newXF = xf;
  if (const TCellAndRowRecordList* standing = RowEntry(row)) {
    defaultXF = DefaultXF(*standing, col);
    std::int32_t at;
    if (newXF < 0 && standing->Find(col, at)) newXF = standing->Get_Item(at).Get_XF();
  }
  if (newXF < 0) newXF = defaultXF;
  std::unique_ptr<TBaseRowColRecord> record = make(defaultXF, newXF);
  TCellAndRowRecordList& entry = RowForValue(row);
  // Find sets index either way: the cell's position when it is there, otherwise the position where
  // a cell of that column belongs. This is what keeps the row sorted by column.
  std::int32_t index;
  const bool found = entry.Find(col, index);
  // Null stands for an empty value in the default format, which is the same as no cell at all, so
  // an existing cell is taken out.
  if (record == nullptr) {
    if (found) entry.RemoveAt(index);
    return;
  }
  // The record moves into the shared table here, and the cell keeps only a way to reach it there.
  const TCell cell = TCell::Create(col, newXF, std::move(record), records_);
  if (found) {
    entry.Replace(index, cell);
  } else {
    entry.Insert(index, cell);
  }
}

std::unique_ptr<TBaseRowColRecord> TCellList::TextRecord(const TRichString& text, std::int32_t defaultXF,
                                                         std::int32_t newXF) {
  TExcelFile* workbook = Get_Workbook();
  // Empty text counts as an empty cell unless the workbook allows empty strings. It still leaves a
  // blank cell when the format differs from the default, because the format would be lost
  // otherwise: default 0 and new format 5 give a blank, 5 and 5 give null.
  if (text.Value().empty() && (workbook == nullptr || !workbook->Get_AllowEnteringEmptyStrings())) {
    if (newXF == defaultXF) return nullptr;
    return std::unique_ptr<TBaseRowColRecord>(TBlankRecord::Instance());
  }
  // Texts are shared through the workbook's string table, so storing one needs globals_ to be set.
  return std::unique_ptr<TBaseRowColRecord>(globals_->Get_SST().AddString(text, workbook));
}

namespace {

std::unique_ptr<TBaseRowColRecord> NumberRecord(double number) {
  // Takes the smaller RK record when the number can be held in that form, and the full double
  // otherwise.
  if (TRKRecord::IsRK(number)) return std::make_unique<TRKRecord>(number);
  return std::make_unique<TNumberRecord>(number);
}

}  // namespace

// Turns a value into its record, or null when nothing has to be stored. Row and column matter only
// for a formula; the two formats matter only for empty values and empty texts.
std::unique_ptr<TBaseRowColRecord> TCellList::CreateCellRecord(std::int32_t row, std::int32_t col,
                                                               const TCellValue& value,
                                                               std::int32_t defaultXF, std::int32_t newXF) {
  switch (value.Kind) {
    case TCellValueKind::Empty:
      // An empty value is worth a cell only when it carries a format of its own.
      if (newXF == defaultXF) return nullptr;
      return std::unique_ptr<TBaseRowColRecord>(TBlankRecord::Instance());
    case TCellValueKind::Number:
      return NumberRecord(value.NumberValue);
    case TCellValueKind::DateTime:
      // A date is stored as a plain serial number counted in the workbook's date system, so only
      // the cell's format can show later that it was a date.
      return NumberRecord(TTbnDateTime::ToOADate(Get_Dates1904(), value.NumberValue));
    case TCellValueKind::StringValue:
      return TextRecord(value.Text, defaultXF, newXF);
    case TCellValueKind::Boolean:
      // Booleans travel in NumberValue, where anything but 0 is true.
      return std::make_unique<TBoolErrRecord>(value.NumberValue != 0);
    case TCellValueKind::Error:
      // The error code also travels in NumberValue and is narrowed to the single byte that the
      // record holds.
      return TBoolErrRecord::CreateError(static_cast<std::uint8_t>(value.NumberValue));
    case TCellValueKind::Formula:
      return RequireFormulas().CreateFromText(Get_Workbook(), value, row, col, Get_Dates1904());
  }
  return nullptr;
}

// Tokens, when given, decide what is stored and the value is ignored. Without them, a plain number
// takes the shorter path of the number overload, which can avoid making a record.
void TCellList::SetValue(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t xf,
                         std::unique_ptr<TParsedTokenList> tokens) {
  if (tokens == nullptr && value.IsNumber()) {
    SetValue(row, col, value.NumberValue, xf);
    return;
  }
  StoreRecord(row, col, xf,
              [&](std::int32_t defaultXF, std::int32_t newXF) -> std::unique_ptr<TBaseRowColRecord> {
                if (tokens != nullptr)
                  return RequireFormulas().CreateFromTokens(std::move(tokens), row, col, Get_Dates1904());
                return CreateCellRecord(row, col, value, defaultXF, newXF);
              });
}

void TCellList::SetValue(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t xf) {
  SetValue(row, col, value, xf, nullptr);
}

void TCellList::SetValue(std::int32_t row, std::int32_t col, const std::u16string& text, std::int32_t xf) {
  // Empty text goes through the rich-text overload, which decides between no cell, a blank cell
  // and a real empty string.
  if (text.empty()) {
    SetValue(row, col, TRichString(), xf);
    return;
  }
  // A plain text goes to the string table as it is, without a rich-text copy of it; the default
  // format is looked up only for a new cell given none.
  CheckRowCol(row, col);
  TCellAndRowRecordList& entry = RowForValue(row);
  std::int32_t index;
  const bool found = entry.Find(col, index);
  // With no format given, a cell that already has format 7 keeps 7, while a new cell in a row
  // formatted with 3 gets 3.
  const std::int32_t newXF = xf >= 0 ? xf : found ? entry.Get_Item(index).Get_XF() : DefaultXF(entry, col);
  // Text never removes a cell here, since the empty case has left already, so the record can be
  // stored without a null test.
  std::unique_ptr<TBaseRowColRecord> record(globals_->Get_SST().AddString(Get_Workbook(), text, {}));
  const TCell cell = TCell::Create(col, newXF, std::move(record), records_);
  if (found) {
    entry.Replace(index, cell);
  } else {
    entry.Insert(index, cell);
  }
}

void TCellList::SetValue(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t xf) {
  StoreRecord(row, col, xf,
              [&](std::int32_t defaultXF, std::int32_t newXF) { return TextRecord(text, defaultXF, newXF); });
}

// EncodeRK both tests the number and fills rk. When it fails, rk is not used and the number goes
// through StoreRecord as a record.
void TCellList::SetValue(std::int32_t row, std::int32_t col, double number, std::int32_t xf) {
  std::int32_t rk;
  if (!TRKRecord::EncodeRK(rk, number)) {
    StoreRecord(row, col, xf, [&](std::int32_t, std::int32_t) { return NumberRecord(number); });
    return;
  }
  // Most numbers live inline: no record is made for them.
  CheckRowCol(row, col);
  TCellAndRowRecordList& entry = RowForValue(row);
  std::int32_t index;
  const bool found = entry.Find(col, index);
  const std::int32_t newXF = xf >= 0 ? xf : found ? entry.Get_Item(index).Get_XF() : DefaultXF(entry, col);
  // The encoded number sits in the cell itself, so this cell owns nothing in the record table and
  // there is nothing to look up when it is read.
  const TCell cell = TCell::CreateRK(col, newXF, rk);
  if (found) {
    entry.Replace(index, cell);
  } else {
    entry.Insert(index, cell);
  }
}

// A formatted row wins over the column. Without either, the default is format 0.
std::int32_t TCellList::DefaultXF(const TCellAndRowRecordList& entry, std::int32_t col) const {
  const TRowRecord* rowRecord = entry.Get_RowRecord();
  if (rowRecord != nullptr && rowRecord->IsFormatted()) return rowRecord->Get_XF();
  return columnSettings_ != nullptr ? columnSettings_->GetXF(col) : 0;
}

// An existing cell keeps its value and only changes format, with a negative format taken as 0.
// Where there is no cell, a negative format does nothing, and another one stores an empty value.
// That makes a blank cell only if the format differs from the default: in a column formatted with
// 4, setting 4 adds no cell and setting 5 adds one.
void TCellList::SetFormat(std::int32_t row, std::int32_t col, std::int32_t xf) {
  CheckRowCol(row, col);
  if (TCellAndRowRecordList* entry = RowEntry(row)) {
    std::int32_t index;
    if (entry->Find(col, index)) {
      entry->SetXF(index, std::max(xf, 0));
      return;
    }
  }
  if (xf >= 0) SetValue(row, col, TCellValue(), xf, nullptr);
}

// Removes the cell together with its format but leaves the row and its row record. A missing row
// or cell is left alone, and the arguments are not checked against the sheet's limits.
void TCellList::ClearCell(std::int32_t row, std::int32_t col) {
  TCellAndRowRecordList* entry = RowEntry(row);
  if (entry == nullptr) return;
  std::int32_t index;
  if (entry->Find(col, index)) entry->RemoveAt(index);
}

// A position of 0 or more is an index into the row's stored cells and saves the search; a negative
// one means the cell is found by its column.
void TCellList::GetValue(std::int32_t row, std::int32_t col, std::int32_t position, TCellValue& value,
                         std::int32_t& xf, const TWState* options) const {
  // This call also does the range checks and tells whether the cell exists, which is why the
  // search further down can ignore the result of Find.
  xf = GetXFFormat(row, col, position);
  if (xf < 0) {
    value.ClearValue();
    return;
  }
  const TBaseRowColRecordList& entry = Get_Item(row);
  std::int32_t index = position;
  if (position < 0) static_cast<void>(entry.Find(col, index));
  value = entry.Get_Item(index).GetValue(records_, const_cast<TCellList*>(this), options);
}

// Never throws for a row outside the store: a row or cell that is not there gives an empty cell.
// GetFormulaTokens, GetTokens and FormulaAt build on that.
TCell TCellList::GetCell(std::int32_t row, std::int32_t col) const {
  if (row < 0 || row >= Get_Count()) return TCell::Create();
  const TBaseRowColRecordList& entry = Get_Item(row);
  std::int32_t index;
  return entry.Find(col, index) ? entry.Get_Item(index) : TCell::Create();
}

// Returns -1 when there is no cell. By column, rows past the end of the store are allowed up to
// the sheet's limit; by position, the row has to exist and the position has to be below its cell
// count.
std::int32_t TCellList::GetXFFormat(std::int32_t row, std::int32_t col, std::int32_t position) const {
  if (row < 0 || row > TTbnConsts::Max_Rows()) XlsMessages::ThrowException(XlsErr{37}, {row});
  if (position < 0) {
    if (col < 0 || col > TTbnConsts::Max_Columns()) XlsMessages::ThrowException(XlsErr{38}, {col});
    if (row >= Get_Count()) return -1;
    const TBaseRowColRecordList& entry = Get_Item(row);
    std::int32_t index;
    return entry.Find(col, index) ? entry.Get_Item(index).Get_XF() : -1;
  }
  const TBaseRowColRecordList& entry = Get_Item(row);
  if (position >= entry.Count()) XlsMessages::ThrowException(XlsErr{38}, {col});
  return entry.Get_Item(position).Get_XF();
}

// Gives null for a cell without a formula. The caller gets a plain pointer here, whereas GetTokens
// returns a list that the caller owns.
const TParsedTokenList* TCellList::GetFormulaTokens(std::int32_t row, std::int32_t col) const {
  const TCell cell = GetCell(row, col);
  const TCellRecord* formula = cell.Get_AsFormula(records_);
  return formula != nullptr ? RequireFormulas().GetData(*formula) : nullptr;
}

namespace {

// Only records of the formula layer own array and table records; stand-ins own none.
const TFormulaRecord* FormulaAt(const TCellList& cells, const TCellRecordTable& records, std::int32_t row,
                                std::int32_t col) {
  if (row < 0 || col < 0 || row >= cells.Get_Count()) return nullptr;
  return dynamic_cast<const TFormulaRecord*>(cells.GetCell(row, col).Get_AsFormula(records));
}

}  // namespace

namespace {

// Recalculating and clearing results are not part of the cache interface, so the concrete cache is
// needed. A formula layer with another cache throws here instead of being passed over silently.
TFormulaCache& FormulaCacheOf(ICellFormulas& formulas) {
  auto* cache = dynamic_cast<TFormulaCache*>(&formulas.Get_Cache());
  if (cache == nullptr) throw ETabulonException(u"Recalculating these formula cells is not supported.");
  return *cache;
}

}  // namespace

void TCellList::Recalc(TExcelFile* xls, std::int32_t sheetIndex) {
  FormulaCacheOf(RequireFormulas()).Recalc(*this, xls, sheetIndex);
}

// A sheet without a formula layer has no flags to clean, so this and ClearFormulaResult do nothing
// there, while Recalc throws.
void TCellList::CleanFlags() {
  if (formulas_ != nullptr) FormulaCacheOf(*formulas_).CleanFlags();
}

void TCellList::ClearFormulaResult() {
  if (formulas_ != nullptr) FormulaCacheOf(*formulas_).ClearResults();
}

// Recalculates the formula in a cell and returns it, or null when the cell holds no formula record
// of this layer. The caller must look at skipSubtotal before it uses the result.
TFormulaRecord* TCellList::RecalculatedFormula(std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                                               TExcelFile* xls, TCalcState& state, TCalcStack stack,
                                               bool& skipSubtotal) {
  skipSubtotal = false;
  auto* f = dynamic_cast<TFormulaRecord*>(GetCell(row, col).Get_AsFormula(records_));
  if (f == nullptr) return nullptr;
  if (xls != nullptr)
    xls->SetUnsupportedFormulaCellAddress(
        TCellAddress::Create(xls->GetSheetName(sheetIndex), row + 1, col + 1, false, false));
  // The formula has to know which what-if step it is calculated for before it runs, since its
  // value is read back through Get_WhatIfFormulaValue.
  f->SetWhatIf(state.WhatIfRow, state.WhatIfCol, state.WhatIfSheet);
  if (state.IgnoreSubtotals) {
    // The cell's own subtotals count what they cover; only the caller's range skips subtotals.
    std::unique_ptr<TCalcState> own = state.Clone();
    // The flag is cleared on a copy because the caller goes on reading its range with the original
    // state. When a subtotal covers another subtotal, the inner one is calculated normally, and
    // skipSubtotal then tells the outer one to leave it out.
    own->IgnoreSubtotals = false;
    f->Recalc(*this, xls, sheetIndex, *own, stack);
    skipSubtotal = f->Get_HasSubtotal() || f->Get_HasAggregate();
  } else {
    f->Recalc(*this, xls, sheetIndex, state, stack);
  }
  return f;
}

// Reads a cell as a running calculation sees it, with formulas brought up to date first. The
// format comes back as -1 for a cell that is not stored and for a what-if input cell.
TCellValue TCellList::GetValueAndRecalc(std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                                        TExcelFile* xls, TCalcState& state, TCalcStack stack,
                                        std::int32_t& xf) {
  CheckRowCol(row, col);
  xf = -1;
  // In a what-if calculation the two input cells answer with the values being tried, whatever the
  // sheet holds there. This has to come before the store is searched, because an input cell may be
  // empty. Their addresses count from 1.
  if (state.WhatIfRow > 0) {
    if (state.FirstInputCell.IsCell(row + 1, col + 1)) return state.FirstInputValue;
    if (state.SecondInputCell.IsCell(row + 1, col + 1)) return state.SecondInputValue;
  }
  if (row >= Get_Count()) return TCellValue::Empty();
  // One search of the row for the cells without a formula, which most cells read this way are.
  const TBaseRowColRecordList& entry = Get_Item(row);
  std::int32_t index;
  if (!entry.Find(col, index)) return TCellValue::Empty();
  const TCell cell = entry.Get_Item(index);
  if (cell.Get_AsFormula(records_) != nullptr) {
    bool skipSubtotal = false;
    if (TFormulaRecord* f = RecalculatedFormula(sheetIndex, row, col, xls, state, stack, skipSubtotal)) {
      xf = GetXFFormat(row, col, -1);
      // A subtotal that the caller wants skipped reads as an empty cell, though its format is
      // still returned.
      return skipSubtotal ? TCellValue::Empty() : f->Get_WhatIfFormulaValue();
    }
  }
  // Reached by cells without a formula, and by formula records of another kind, which give their
  // stored value without being recalculated.
  xf = cell.Get_XF();
  return cell.GetValue(records_, this, nullptr);
}

double TCellList::GetNumericValueAndRecalc(std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                                           TExcelFile* xls, TCalcState& state, TCalcStack stack,
                                           TCellValueKind& kind, std::int32_t& errorCode) {
  std::int32_t xf = -1;
  const TCellValue value = GetValueAndRecalc(sheetIndex, row, col, xls, state, stack, xf);
  // 255 means no error; only the error case below replaces it.
  errorCode = 255;
  kind = value.Kind;
  switch (value.Kind) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
    case TCellValueKind::Boolean:
      return value.NumberValue;
    case TCellValueKind::StringValue:
      // Text has no number, so the result only tells empty text (0) from other text (1). The
      // caller has to look at kind before it uses the number.
      return value.Text.Value().empty() ? 0 : 1;
    case TCellValueKind::Error:
      errorCode = static_cast<std::int32_t>(value.NumberValue);
      return 0;
    default:
      // Kinds without a numeric reading are all reported as an empty cell with the value 0.
      kind = TCellValueKind::Empty;
      return 0;
  }
}

// Passes the stored cells of an area to the reader, row by row and from left to right; cells that
// are not stored are not reported. The area counts from 1 and includes its ends, and the reader
// gets coordinates from 1 too.
void TCellList::ReadArea(std::int32_t sheetIndex, const TXlsCellRange& area, TExcelFile* xls,
                         TCalcState& state, TCalcStack stack, IAreaCellReader& reader) {
  const std::int32_t left = area.Left - 1;
  const std::int32_t right = area.Right - 1;
  // The last row counted from 1 equals the end counted from 0 and not included, so no 1 is
  // subtracted: rows 3 to 5 are walked as 2, 3 and 4.
  const std::int32_t bottom = std::min(Get_Count(), area.Bottom);
  for (std::int32_t r = NextRowList(std::max(area.Top - 1, 0)); r < bottom; r = NextRowList(r + 1)) {
    const TCellAndRowRecordList* entry = RowEntry(r);
    if (entry == nullptr || entry->Count() == 0) continue;
    std::int32_t index;
    // When the left column has no cell, index is that of the first stored cell to its right, which
    // is where reading should start.
    static_cast<void>(entry->Find(left, index));
    for (; index < entry->Count(); ++index) {
      const TCell cell = entry->Get_Item(index);
      const std::int32_t col = cell.Get_Col();
      if (col > right) break;
      const std::int32_t xf = cell.Get_XF();
      // Outside a what-if calculation, cells without a formula are read directly. During one they
      // must go through GetValueAndRecalc, because any of them could be an input cell whose value
      // is replaced.
      if (state.WhatIfRow <= 0) {
        if (cell.IsRK()) {
          reader.Number(r + 1, col + 1, xf, TRKRecord::GetValue(cell.Get_RK()));
          continue;
        }
        if (cell.Get_AsFormula(records_) == nullptr) {
          TCellValueKind kind;
          std::uint8_t errorCode;
          const double number = cell.GetNumericValue(records_, kind, errorCode);
          if (kind == TCellValueKind::Number)
            reader.Number(r + 1, col + 1, xf, number);
          else
            reader.Value(r + 1, col + 1, xf, cell.GetValue(records_, this, nullptr));
          continue;
        }
      }
      std::int32_t valueXF = -1;
      // The format returned here is not passed on, since it is -1 for an input cell; the reader
      // gets the format of the stored cell.
      TCellValue value = GetValueAndRecalc(sheetIndex, r, col, xls, state, stack, valueXF);
      if (value.IsNumber())
        reader.Number(r + 1, col + 1, xf, value.NumberValue);
      else
        reader.Value(r + 1, col + 1, xf, std::move(value));
    }
  }
}

TArrayRecord* TCellList::FoundArrayFormula(std::int32_t row, std::int32_t col) const {
  const TFormulaRecord* f = FormulaAt(*this, records_, row, col);
  return f != nullptr ? f->Get_ArrayRecord() : nullptr;
}

TTableRecord* TCellList::FoundTableFormula(std::int32_t row, std::int32_t col) const {
  const TFormulaRecord* f = FormulaAt(*this, records_, row, col);
  return f != nullptr ? f->Get_TableRecord() : nullptr;
}

std::unique_ptr<TParsedTokenList> TCellList::GetTokens(TExcelFile* workbook, std::int32_t row,
                                                       std::int32_t col) const {
  if (row < 0 || row > TTbnConsts::Max_Rows()) XlsMessages::ThrowException(XlsErr{37}, {row});
  const TCell cell = GetCell(row, col);
  const TCellRecord* formula = cell.Get_AsFormula(records_);
  return formula != nullptr ? RequireFormulas().GetTokens(*formula, workbook) : nullptr;
}

// Row cells are sorted by column, so the last cell of each row is enough. Rows ending at columns 3
// and 7 give 8; an empty sheet gives 0.
std::int32_t TCellList::Get_ColCount() const {
  std::int32_t result = 0;
  for (std::int32_t r = NextRowList(0); r < Get_Count(); r = NextRowList(r + 1)) {
    const TBaseRowColRecordList* entry = rows_[r];
    if (entry != nullptr && entry->Count() > 0)
      result = std::max(result, entry->Get_Item(entry->Count() - 1).Get_Col() + 1);
  }
  return result;
}

// ---- loaders

void TCellList::AddRecord(TCell cell, std::int32_t row, IVirtualCellReader* reader, bool merge) {
  if (reader != nullptr) {
    AddVirtualRecord(cell, row, *reader, merge);
    return;
  }
  // Rows skipped on the way stay without a row list.
  if (row >= Get_Count()) TBaseRowColList::AddRow(CreateRecord(LastRowCapacity(row)), row);
  // A row made by its ROW record already has its list: one lookup then.
  TBaseRowColRecordList* made = rows_[row];
  TCellAndRowRecordList& entry =
      static_cast<TCellAndRowRecordList&>(made != nullptr ? *made : GetItemForWrite(row));
  // Row lists made by ROW records ahead of their cells start empty; room for as many cells as the
  // row loaded last saves growing one by one (the row is trimmed when loading moves on).
  if (entry.Count() == 0 && lastLoadedRow_ != row) {
    const std::int32_t expected = CopiedRow(lastLoadedRow_);
    if (entry.GetCapacity() < expected) entry.SetCapacity(expected);
  }
  if (merge && cell.Get_HasValue()) {
    SetRecordValue(cell, entry);
  } else {
    entry.Add(cell);
  }
  if (lastLoadedRow_ != row) {
    // Loading has moved to another row, so the spare room reserved for the previous one can be
    // given back.
    if (TCellAndRowRecordList* last = RowEntry(lastLoadedRow_)) last->TrimToSize();
    lastLoadedRow_ = row;
  }
}

// Cells may come as a formula first and its result later. The result is then set on the formula,
// which stays in place, and only another kind of cell is replaced.
void TCellList::SetRecordValue(TCell cell, TCellAndRowRecordList& entry) {
  std::int32_t index;
  if (!entry.Find(cell.Get_Col(), index)) {
    entry.Insert(index, cell);
    return;
  }
  const TCell existing = entry.Get_Item(index);
  if (TCellRecord* formula = existing.Get_AsFormula(records_)) {
    RequireFormulas().SetResult(*formula, cell.GetValue(records_, this, nullptr));
    if (existing.Get_XF() != cell.Get_XF()) entry.SetXF(index, cell.Get_XF());
    // The value has been copied into the formula and this cell is not stored, so its record has to
    // be freed here or it would stay in the table.
    cell.FreeRec(records_);
    return;
  }
  entry.Replace(index, cell);
}

// Hands one loaded cell to the reader. The record leaves the table in the process, so reading a
// large sheet this way does not fill the store.
void TCellList::AddVirtualRecord(TCell cell, std::int32_t row, IVirtualCellReader& reader, bool merge) {
  bool inArray = false;
  if (merge && cell.Get_HasValue() &&
      reader.MergeIntoArray(row, cell.Get_Col(), cell.GetValue(records_, reader.Get_CellList(), nullptr))) {
    cell.FreeRec(records_);
    // The value now lives in the array, so the cell goes on with its column and format only.
    // inArray lets it pass the test for empty cells below, and the reader is told about it.
    cell = TCell::Create(cell.Get_Col(), cell.Get_XF(), nullptr, records_);
    inArray = true;
  }
  if (!inArray && cell.Get_NullValue()) return;
  // Arrays and tables are announced before the cell itself, while the formula record is still in
  // the table; after Read the record belongs to the reader.
  if (TCellRecord* formula = cell.Get_AsFormula(records_)) {
    ICellFormulas& formulas = RequireFormulas();
    if (formulas.HasArray(*formula) || formulas.HasTable(*formula))
      reader.AddArray(row, cell.Get_Col(), *formula);
    if (formulas.HasTable(*formula)) reader.AddTable(row, cell.Get_Col(), *formula);
  }
  // For an inline number Word2 holds the number and not a place in the table, so nothing may be
  // taken out for it.
  std::unique_ptr<TBaseRowColRecord> record = cell.IsRK() ? nullptr : records_.Take(cell.Word2);
  // The blank record comes from TBlankRecord::Instance and is not this cell's own, so the pointer
  // is let go without deleting it and the reader receives null.
  if (cell.Get_IsBlank()) static_cast<void>(record.release());
  // The record travels beside the cell, so the cell must no longer name the table slot that was
  // just emptied.
  const TCell handed = cell.IsRK() ? cell : TCell{cell.Word1, TCellRecordTable::kNil};
  TExcelFile* workbook = Get_Workbook();
  reader.Read(workbook != nullptr ? workbook->PartialSheetCount() : 0, row + 1, handed, std::move(record),
              inArray);
}

void TCellList::AddMultipleCells(std::unique_ptr<TMultipleValueRecord> record, IVirtualCellReader* reader) {
  const std::int32_t row = record->Get_Row();
  while (!record->Eof()) {
    AddRecord(record->ExtractOneRecord(), row, reader);
    // The reader can stop in the middle of a record; the cells not yet extracted are then dropped
    // together with it.
    if (reader != nullptr && reader->Get_StopReading()) break;
  }
}

// Moves the source's rows to the end of this store and leaves the source without row lists. Into
// an empty store, rows keep their numbers; after 10 existing rows, source row 0 becomes row 10.
void TCellList::MergeFromPxlCells(TCellList& source) {
  for (std::int32_t r = 0; r < source.Get_Count(); ++r) {
    std::unique_ptr<TBaseRowColRecordList> taken = source.NilRecord(r);
    if (taken == nullptr) {
      // A row without a list still takes a place, otherwise the rows after it would move up.
      Add(nullptr);
      continue;
    }
    // The cells leave the source row (and its formula cache), then move into this store's table.
    auto& from = static_cast<TCellAndRowRecordList&>(*taken);
    const std::vector<TCell> cells(from.begin(), from.end());
    while (from.Count() > 0) from.DeleteAndNotDestroy(from.Count() - 1);
    std::unique_ptr<TBaseRowColRecordList> made = CreateRecord(static_cast<std::int32_t>(cells.size()));
    auto& to = static_cast<TCellAndRowRecordList&>(*made);
    for (const TCell& c : cells) {
      // Word2 is a slot in the source's table and means nothing in this one, so each record is
      // taken out there and put in here under a new slot. Inline numbers are copied as they are.
      std::unique_ptr<TBaseRowColRecord> rec = c.IsRK() ? nullptr : source.records_.Take(c.Word2);
      to.Insert(to.Count(), c.IsRK() ? c : TCell{c.Word1, records_.Put(std::move(rec))});
    }
    to.UpdateRow(&from);
    Add(std::move(made));
  }
}

// ---- rows

bool TCellList::HasRow(std::int32_t row) const { return RowRecord(row) != nullptr; }

std::int32_t TCellList::DefRowHeightVisual() const {
  return rowDefaults_ != nullptr ? rowDefaults_->DefaultRowHeight() : kDefaultRowHeight;
}

std::unique_ptr<TRowRecord> TCellList::CreateDefaultRow() const {
  return std::make_unique<TRowRecord>(DefRowHeightVisual());
}

// Does nothing when the row record is there, so setters can call it first and then use RowRecord
// without a null test.
void TCellList::AddRow(std::int32_t row) {
  if (!HasRow(row)) AddRowRecord(row, CreateDefaultRow());
}

void TCellList::AddRowRecord(std::int32_t row, std::unique_ptr<TRowRecord> rowRecord) {
  if (row < Get_Count()) {
    auto& entry = static_cast<TCellAndRowRecordList&>(GetItemForWrite(row));
    // A row record that is already there wins, and the one passed in is discarded.
    if (entry.Get_RowRecord() == nullptr) entry.Set_RowRecord(std::move(rowRecord));
    return;
  }
  std::unique_ptr<TBaseRowColRecordList> made = CreateRecord(LastRowCapacity(row));
  static_cast<TCellAndRowRecordList&>(*made).Set_RowRecord(std::move(rowRecord));
  TBaseRowColList::AddRow(std::move(made), row);
}

// -1 means that the row has no record and so no height of its own. A hidden row gives its stored
// height unless the caller asks for 0.
std::int32_t TCellList::RowHeight(std::int32_t row, bool hiddenAsZero) const {
  const TRowRecord* r = RowRecord(row);
  if (r == nullptr) return -1;
  if (hiddenAsZero && r->IsHidden()) return 0;
  return r->Get_Height();
}

void TCellList::SetRowHeight(std::int32_t row, std::int32_t height) {
  AddRow(row);
  TRowRecord* r = RowRecord(row);
  r->Set_Height(height);
  // A height set by hand has to turn automatic height off, or the row would still count as one to
  // be fitted.
  r->ManualHeight();
}

void TCellList::AutoRowHeight(std::int32_t row, bool autoHeight) {
  // A row without a record already counts as automatic, as IsAutoRowHeight shows, so none is made
  // just to say so.
  if (autoHeight && !HasRow(row)) return;
  AddRow(row);
  if (autoHeight) {
    RowRecord(row)->AutoHeight();
  } else {
    RowRecord(row)->ManualHeight();
  }
}

bool TCellList::IsAutoRowHeight(std::int32_t row) const {
  const TRowRecord* r = RowRecord(row);
  return r == nullptr || r->IsAutoHeight();
}

std::int32_t TCellList::RowOptions(std::int32_t row) const {
  const TRowRecord* r = RowRecord(row);
  return r != nullptr ? r->GetOptions() : 0;
}

void TCellList::SetRowOptions(std::int32_t row, std::int32_t options) {
  AddRow(row);
  RowRecord(row)->SetOptions(options);
}

void TCellList::CollapseRows(std::int32_t row, std::int32_t level, std::int32_t childMode, bool apply) {
  AddRow(row);
  RowRecord(row)->Collapse(level, childMode, apply);
}

// The deepest outline level of any row; it stays 0 when no row is grouped.
void TCellList::CalcRowGuts(TGutsRecord& guts) const {
  std::int32_t level = 0;
  for (std::int32_t r = NextRowList(0); r < Get_Count(); r = NextRowList(r + 1))
    if (const TRowRecord* rec = RowRecord(r)) level = std::max(level, rec->GetRowOutlineLevel());
  guts.Set_RowLevel(level);
}

// The last row is not included. Level 0 clears the setting, so it stops at the end of the store
// and makes no rows, whereas another level creates the rows it needs.
void TCellList::KeepRowsTogeher(std::int32_t first, std::int32_t last, std::int32_t level, bool replace) {
  if (level == 0) last = std::min(last, Get_Count());
  for (std::int32_t r = first; r < last; ++r) {
    if (!HasRow(r)) {
      if (level == 0) continue;
      AddRow(r);
    }
    TRowRecord* rec = RowRecord(r);
    // Without replace a level can only rise: setting 2 leaves a row at 3 alone and lifts a row at
    // 1.
    if (replace || rec->KeepTogetherLevel < level) rec->KeepTogetherLevel = level;
  }
}

std::int32_t TCellList::GetKeepRowsTogeher(std::int32_t row) const {
  const TRowRecord* r = RowRecord(row);
  return r != nullptr ? r->KeepTogetherLevel : 0;
}

bool TCellList::HasKeepRowsTogether() const {
  for (std::int32_t r = NextRowList(0); r < Get_Count(); r = NextRowList(r + 1))
    if (const TRowRecord* rec = RowRecord(r); rec != nullptr && rec->KeepTogetherLevel != 0) return true;
  return false;
}

// Releases the row above the given block unless the whole block has that row's level. If row 9 has
// level 2 and the block is rows 10 to 12 with levels 2, 2 and 1, row 9 is set to 0 and a page may
// break after it.
void TCellList::BreakPages(std::int32_t row, std::int32_t count) {
  TRowRecord* above = RowRecord(row - 1);
  if (above == nullptr || above->KeepTogetherLevel <= 0) return;
  const std::int32_t level = above->KeepTogetherLevel;
  for (std::int32_t r = row; r < row + count; ++r) {
    const TRowRecord* rec = RowRecord(r);
    if (rec == nullptr || rec->KeepTogetherLevel != level) {
      above->KeepTogetherLevel = 0;
      return;
    }
  }
}

void TCellList::MarkRowForAutofit(std::int32_t row, bool autofit, double adjustment,
                                  std::int32_t adjustmentFixed, std::int32_t minHeight,
                                  std::int32_t maxHeight, bool merged) {
  TRowRecord* r = RowRecord(row);
  if (r == nullptr) return;
  // Merged cells have their own flag, so the two marks can be set separately. The adjustment and
  // the height limits are shared, and the later call overwrites those of the earlier one.
  if (merged) {
    r->HasMergedCell = autofit;
  } else {
    r->MarkForAutofit = autofit;
  }
  r->Adjustment = adjustment;
  r->AdjustmentFixed = adjustmentFixed;
  r->MinHeight = minHeight;
  r->MaxHeight = maxHeight;
}

bool TCellList::IsRowMarkedForAutofit(std::int32_t row) const {
  const TRowRecord* r = RowRecord(row);
  return r != nullptr && r->MarkForAutofit;
}

// Gives a default row record to rows that have cells but none. Without it CalcUsedRange would pass
// over their cells and no row record would be saved for them.
void TCellList::FixRows(std::int32_t start) {
  for (std::int32_t r = NextRowList(std::max(start, 0)); r < Get_Count(); r = NextRowList(r + 1)) {
    TCellAndRowRecordList* entry = RowEntry(r);
    if (entry != nullptr && entry->Count() > 0 && entry->Get_RowRecord() == nullptr)
      entry->Set_RowRecord(CreateDefaultRow());
  }
}

void TCellList::DeleteEmptyRowRecords(std::int32_t defaultHeight, std::int32_t defaultOptions,
                                      const INoteRows* notes) {
  const bool defaultHidden = (defaultOptions & 2) != 0;
  // Goes from the bottom up, so that removing the last row makes the one above it the last. With
  // rows 8 and 9 empty in a store of 10, both are removed in turn.
  for (std::int32_t r = LastRowList(Get_Count() - 1); r >= 0; r = LastRowList(r - 1)) {
    TCellAndRowRecordList* entry = RowEntry(r);
    if (entry == nullptr) continue;
    if (entry->Count() > 0) {
      if (entry->Get_RowRecord() == nullptr) entry->Set_RowRecord(CreateDefaultRow());
      continue;
    }
    const TRowRecord* rec = entry->Get_RowRecord();
    // A record that differs from the sheet's defaults carries a height, a hidden state or another
    // setting that would be lost with it.
    if (rec == nullptr || rec->IsModified(defaultHeight, defaultHidden)) continue;
    std::int32_t first, last;
    if (notes != nullptr && notes->GetNoteColumns(r, first, last)) continue;
    if (r == Get_Count() - 1) {
      RemoveAt(r);
    } else {
      // A row in the middle only loses its record; removing the row would renumber those below it.
      entry->Set_RowRecord(nullptr);
    }
  }
}

// ---- cell area save and used range

void TCellList::CalcUsedRange(TXlsCellRange& range) {
  std::int32_t top = Get_Count();
  for (std::int32_t r = NextRowList(0); r < Get_Count(); r = NextRowList(r + 1))
    if (HasRow(r)) {
      top = r;
      break;
    }
  // Left is -1 until a column is found, because 0 is a real column. Right is kept one past the
  // last column until the final step: a cell in column 5 makes it 6, and the range ends with 5.
  range = TXlsCellRange::Create(top, -1, Get_Count() - 1, 0);
  std::int32_t group = -1;
  TCellAndRowRecordList* holder = nullptr;
  bool groupHasCells = false;
  for (std::int32_t r = NextRowList(top); r < Get_Count(); r = NextRowList(r + 1)) {
    TCellAndRowRecordList* entry = RowEntry(r);
    if (entry == nullptr || entry->Get_RowRecord() == nullptr) continue;
    if (r / kGroupRows != group) {
      group = r / kGroupRows;
      // The first row of a group with a row record holds the bounds for the whole group. They are
      // reset here because values from an earlier run may still be there.
      holder = entry;
      holder->Set_rMinCol(0);
      holder->Set_rMaxCol(0);
      groupHasCells = false;
    }
    if (entry->Count() == 0) continue;
    const std::int32_t first = entry->Get_Item(0).Get_Col();
    const std::int32_t last = entry->Get_Item(entry->Count() - 1).Get_Col() + 1;
    if (range.Left < 0 || range.Left > first) range.Left = first;
    if (range.Right < last) range.Right = last;
    // The lower bound starts at 0, which could also be a real first column, so groupHasCells
    // decides whether there is something to compare with.
    if (!groupHasCells || holder->Get_rMinCol() > first) holder->Set_rMinCol(first);
    groupHasCells = true;
    if (holder->Get_rMaxCol() < last) holder->Set_rMaxCol(last);
  }
  CalcUsedNotes(range);
  CalcUsedMerged(range);
  CalcUsedCols(range);
  // A sheet without any column in use ends up with Left and Right both 0.
  if (range.Left < 0) range.Left = 0;
  if (range.Right > 0) range.Right -= 1;
}

// Notes can lie outside the cells, so they may widen the range on each side. Top moves to the
// first row that has a note, and Bottom to the last row of the note list.
void TCellList::CalcUsedNotes(TXlsCellRange& range) const {
  if (notes_ == nullptr) return;
  std::int32_t firstRow = -1;
  for (std::int32_t r = 0; r < notes_->Get_Count(); ++r) {
    std::int32_t first, last;
    if (!notes_->GetNoteColumns(r, first, last)) continue;
    if (firstRow < 0) firstRow = r;
    if (range.Left < 0 || range.Left > first) range.Left = first;
    if (range.Right < last + 1) range.Right = last + 1;
  }
  if (notes_->Get_Count() - 1 > range.Bottom) range.Bottom = notes_->Get_Count() - 1;
  if (firstRow >= 0 && firstRow < range.Top) range.Top = firstRow;
}

void TCellList::CalcUsedMerged(TXlsCellRange& range) const {
  if (merged_ == nullptr) return;
  for (std::int32_t i = 0; i < merged_->Get_Count(); ++i) {
    const TXlsCellRange m = merged_->Get_Range(i);
    if (range.Left < 0 || range.Left > m.Left) range.Left = m.Left;
    if (range.Right < m.Right + 1) range.Right = m.Right + 1;
    if (m.Top < range.Top) range.Top = m.Top;
    if (m.Bottom > range.Bottom) range.Bottom = m.Bottom;
  }
}

void TCellList::CalcUsedCols(TXlsCellRange& range) const {
  const std::int32_t minCol = MinFormattedCol();
  if (minCol >= 0 && (range.Left < 0 || range.Left > minCol)) range.Left = minCol;
  const std::int32_t maxCol = MaxFormattedCol();
  // With no formatted column maxCol is -1 and the comparison is with 0, which never widens the
  // range.
  if (maxCol + 1 > range.Right) range.Right = maxCol + 1;
}

std::int32_t TCellList::MinFormattedCol() const {
  return columnSettings_ != nullptr ? columnSettings_->MinFormattedCol() : -1;
}

std::int32_t TCellList::MaxFormattedCol() const {
  return columnSettings_ != nullptr ? columnSettings_->MaxFormattedCol() : -1;
}

// Writes the ends one past the last row and column: rows 0 to 9 and columns 0 to 3 give 0, 10, 0
// and 4. Two numbers of 4 bytes and three of 2 make up the 14 bytes in the header.
void TCellList::WriteDimensions(IDataStream& stream, const TXlsCellRange& range) {
  stream.WriteHeader(0x0200, 14);
  stream.Write32(static_cast<std::uint32_t>(CutRow(range.Top, 65535)));
  stream.Write32(static_cast<std::uint32_t>(CutRow(range.Bottom + 1, 65536)));
  stream.Write16(static_cast<std::uint16_t>(CutCol(range.Left, 255)));
  stream.Write16(static_cast<std::uint16_t>(CutCol(range.Right + 1, 256)));
  stream.Write16(0);
}

void TCellList::SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) {
  TXlsCellRange used;
  // Runs even when a range is given, because it also sets the group bounds that SaveRangeToStream
  // writes with each row record.
  CalcUsedRange(used);
  SaveRangeToStream(stream, saveData, range.IsNull() ? used : range);
}

void TCellList::SaveRangeToStream(IDataStream& stream, TSaveData& saveData,
                                  const TXlsCellRange& range) const {
  WriteDimensions(stream, range);
  std::int32_t start = range.Top;
  while (start <= range.Bottom) {
    // Blocks without rows write nothing: on to the block of the next row, where it would start.
    const std::int32_t next = NextRowList(std::max(start, 0));
    // Moves ahead only by whole blocks, so the blocks begin at the same rows as they would without
    // skipping. From row 0 with the next row at 100, start becomes 96 and the block covers rows 96
    // to 127.
    if (next > start) start += (std::min(next, range.Bottom + 1) - start) / kBlockRows * kBlockRows;
    if (start > range.Bottom) break;
    const std::int32_t end = std::min(start + kBlockRows - 1, range.Bottom);
    for (std::int32_t r = start; r <= end; ++r) {
      const TRowRecord* rec = RowRecord(r);
      if (rec == nullptr) continue;
      // The column pair of the row's group sits in the group's first row with a row record.
      const TCellAndRowRecordList* holder = nullptr;
      // The search starts at the group's first row, 16 for row 20, and ends at the row itself at
      // the latest. That row has a record, so holder is never null after the loop.
      for (std::int32_t g = r / kGroupRows * kGroupRows; g <= r && holder == nullptr; ++g)
        if (RowRecord(g) != nullptr) holder = RowEntry(g);
      rec->SaveRangeToStream(stream, saveData, range.Left, range.Right, r, holder->Get_rMinCol(),
                             holder->Get_rMaxCol());
    }
    // Cells follow only after all the row records of the block have been written.
    for (std::int32_t r = start; r <= end; ++r)
      if (const TCellAndRowRecordList* entry = RowEntry(r))
        entry->TCellRecordList::SaveRangeToStream(stream, saveData, range.Top, range.Left, range.Bottom,
                                                  range.Right, r);
    start = end + 1;
  }
}

std::int64_t TCellList::TotalSizeAll() const {
  return rtl::CheckedAdd<std::int64_t>(TBaseRowColList::TotalSizeAll(), Get_DimensionsSize());
}

// Adds up the dimensions record and the part of each row inside the range. The sums are checked,
// so a total too large is not silently wrapped.
std::int64_t TCellList::TotalRangeSize(const TXlsCellRange& range) const {
  std::int64_t total = Get_DimensionsSize();
  for (std::int32_t r = NextRowList(std::max(range.Top, 0)); r <= range.Bottom && r < Get_Count();
       r = NextRowList(r + 1))
    if (const TCellAndRowRecordList* entry = RowEntry(r))
      total = rtl::CheckedAdd(total, entry->TotalRangeSize(range.Top, range.Left, range.Bottom, range.Right));
  return total;
}

// ---- value queries

namespace {

// The number of a cell, taken straight from the cell for the numbers kept inline in it.
double CellNumberOf(const TCell& cell, const TCellRecordTable& table, TCellValueKind& kind) {
  if (cell.IsRK()) {
    kind = TCellValueKind::Number;
    return TRKRecord::GetValue(cell.Get_RK());
  }
  std::uint8_t errorCode;
  return cell.GetNumericValue(table, kind, errorCode);
}

}  // namespace

template <typename Visit>
void TCellList::WalkRanges(const std::vector<TXlsCellRange>& ranges, Visit&& visit) const {
  for (const TXlsCellRange& range : ranges) {
    if (range.IsNull()) continue;
    const std::int32_t bottom = std::min(Get_Count(), range.Bottom);
    const std::int32_t right = range.Right - 1;
    for (std::int32_t r = NextRowList(std::max(range.Top - 1, 0)); r < bottom; r = NextRowList(r + 1)) {
      const TCellAndRowRecordList* entry = RowEntry(r);
      if (entry == nullptr) continue;
      const std::int32_t count = entry->Count();
      if (count == 0) continue;
      // A row holding every column from the first puts each column's cell at its own position:
      // then the range's first cell needs no search.
      std::int32_t index = range.Left - 1;
      if (index < 0 || index >= count || entry->Get_Item(index).Get_Col() != index)
        static_cast<void>(entry->Find(range.Left - 1, index));
      // Cells are sorted by column, so the first one past the right edge ends the row.
      for (; index < count; ++index) {
        const TCell cell = entry->Get_Item(index);
        if (cell.Get_Col() > right) break;
        visit(cell, r);
      }
    }
  }
}

// Only cells that read as numbers count. Without any, all four results are 0, and a cell covered
// by two ranges counts twice.
void TCellList::GetRangeStatistics(const std::vector<TXlsCellRange>& ranges, double& min, double& max,
                                   std::int64_t& count, double& sum) const {
  min = max = sum = 0;
  count = 0;
  WalkRanges(ranges, [&](const TCell& cell, std::int32_t) {
    TCellValueKind kind;
    const double v = CellNumberOf(cell, records_, kind);
    if (kind != TCellValueKind::Number) return;
    if (count == 0) {
      // The first number sets both limits, since comparing with the initial 0 would give a wrong
      // minimum for 5 and 8.
      min = max = v;
    } else {
      min = std::min(min, v);
      max = std::max(max, v);
    }
    ++count;
    sum += v;
  });
}

// Adds the numbers found to the end of numbers, and the positions of cells sharing a value to the
// end of duplicates. Either list may be null; sum is set in every case.
void TCellList::GetListOfValues(const std::vector<TXlsCellRange>& ranges, TScratchVector<double>* numbers,
                                TScratchVector<TCellRowAndCol>* duplicates, double& sum) const {
  sum = 0;
  // At most the cells the ranges' rows store, counted without reading any.
  const auto storedCells = [&] {
    std::int64_t cells = 0;
    for (const TXlsCellRange& range : ranges) {
      if (range.IsNull()) continue;
      const std::int32_t bottom = std::min(Get_Count(), range.Bottom);
      const std::int64_t width = std::int64_t{range.Right} - range.Left + 1;
      for (std::int32_t r = NextRowList(std::max(range.Top - 1, 0)); r < bottom; r = NextRowList(r + 1))
        if (const TCellAndRowRecordList* entry = RowEntry(r))
          cells += std::min<std::int64_t>(entry->Count(), width);
    }
    return static_cast<std::size_t>(cells);
  };
  if (duplicates == nullptr) {
    // Room for every cell at once: a list grown by doubling writes twice its size in fresh memory.
    if (numbers != nullptr) numbers->reserve(numbers->size() + storedCells());
    WalkRanges(ranges, [&](const TCell& cell, std::int32_t) {
      TCellValueKind kind;
      const double v = CellNumberOf(cell, records_, kind);
      if (kind != TCellValueKind::Number) return;
      if (numbers != nullptr) numbers->push_back(v);
      sum += v;
    });
    return;
  }
  // Numbers, nearly every cell, find their equals by sorting; only the other values go through a
  // dictionary, sized once they are gathered, so no hash table grows cell by cell. A cell that lies
  // in two ranges is walked twice and meets itself: that alone makes no duplicate.
  const std::size_t cells = storedCells();
  struct TNumberAt {
    double Value;
    TCellRowAndCol Cell;
  };
  // Scratch: the blocks of one pass reuse its pages.
  TScratchVector<TNumberAt> numberCells;
  numberCells.reserve(static_cast<std::size_t>(cells));
  if (numbers != nullptr) numbers->reserve(numbers->size() + static_cast<std::size_t>(cells));
  std::vector<std::pair<TCellValue, TCellRowAndCol>> otherCells;
  const auto addNumber = [&](double v, const TCellRowAndCol& at) {
    if (numbers != nullptr) numbers->push_back(v);
    sum += v;
    // Not a number equals nothing, itself included, and would break the sort.
    if (!std::isnan(v)) numberCells.push_back(TNumberAt{v, at});
  };
  WalkRanges(ranges, [&](const TCell& cell, std::int32_t row) {
    // A stored number, nearly every cell, is taken as the number without a value made for it.
    if (cell.IsRK() || cell.Get_AsFormula(records_) == nullptr) {
      TCellValueKind kind;
      const double number = CellNumberOf(cell, records_, kind);
      if (kind == TCellValueKind::Number) {
        addNumber(number, TCellRowAndCol::Create(row, cell.Get_Col()));
        return;
      }
    }
    TCellValue v = cell.GetValue(records_, const_cast<TCellList*>(this), nullptr);
    // A formula counts by its cached result.
    if (v.IsFormula()) v = TCellValue::FromFormulaValue(v.FormulaResult);
    if (v.IsEmpty()) return;
    const TCellRowAndCol at = TCellRowAndCol::Create(row, cell.Get_Col());
    if (v.IsNumber()) {
      addNumber(v.NumberValue, at);
      return;
    }
    otherCells.emplace_back(std::move(v), at);
  });
  // Sorting puts equal numbers next to each other, so one pass over the list finds every run.
  SortByNumber(numberCells, [](const TNumberAt& n) { return n.Value; });
  // Runs of equal numbers over more than one cell, kept in place: the cells go straight into the
  // list once it is sized.
  std::size_t kept = 0;
  // Each turn handles one run from i up to j. With 5 twice from the same cell and 7 from two
  // cells, the run of 5 is dropped and both cells with 7 are kept. As kept never exceeds i, no
  // unread entry is overwritten.
  for (std::size_t i = 0; i < numberCells.size();) {
    std::size_t j = i + 1;
    bool others = false;
    for (; j < numberCells.size() && numberCells[j].Value == numberCells[i].Value; ++j)
      others = others || !(numberCells[j].Cell == numberCells[i].Cell);
    if (others) {
      std::move(numberCells.begin() + static_cast<std::ptrdiff_t>(i),
                numberCells.begin() + static_cast<std::ptrdiff_t>(j),
                numberCells.begin() + static_cast<std::ptrdiff_t>(kept));
      kept += j - i;
    }
    i = j;
  }
  numberCells.resize(kept);
  duplicates->reserve(duplicates->size() + kept + otherCells.size());
  for (const TNumberAt& n : numberCells) duplicates->push_back(n.Cell);
  if (otherCells.empty()) return;
  TuDictionary<TCellValue, TCellRowAndCol> seen(static_cast<std::int32_t>(otherCells.size()),
                                                TObjectCaseInsensitiveComparer::Instance());
  for (auto& [v, at] : otherCells) {
    TCellRowAndCol first;
    // The first cell with a value is only remembered; it is reported once a second, different cell
    // turns up with the same value.
    if (!seen.TryGetValue(v, first)) {
      seen.Add(std::move(v), at);
    } else if (!(first == at)) {
      duplicates->push_back(at);
      if (first.Row >= 0) duplicates->push_back(first);
      // The position -1, -1 marks that the first cell has been reported. For the same text in
      // cells A, B and C, the list gets B and A, then only C.
      seen.SetItem(std::move(v), TCellRowAndCol::Create(-1, -1));
    }
  }
}

// ---- comparer

std::shared_ptr<const TObjectCaseInsensitiveComparer> TObjectCaseInsensitiveComparer::Instance() {
  static const auto instance = std::make_shared<const TObjectCaseInsensitiveComparer>();
  return instance;
}

namespace {

// Compares the upper-case forms by character code, which gives a stable order but not the
// alphabetical order of a language.
std::int32_t CompareTextIgnoringCase(const std::u16string& a, const std::u16string& b) {
  const std::u16string ua = String_ToUpper(a, false);
  const std::u16string ub = String_ToUpper(b, false);
  return ua < ub ? -1 : ua > ub ? 1 : 0;
}

}  // namespace

std::int32_t TObjectCaseInsensitiveComparer::Compare(const TCellValue& a, const TCellValue& b) const {
  // Different kinds are never equal and sort by their place in the enumeration, so the number 1
  // and the boolean true stay apart.
  if (a.Kind != b.Kind) return static_cast<std::int32_t>(a.Kind) < static_cast<std::int32_t>(b.Kind) ? -1 : 1;
  switch (a.Kind) {
    case TCellValueKind::StringValue:
      return CompareTextIgnoringCase(a.Text.Value(), b.Text.Value());
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
    case TCellValueKind::Boolean:
    case TCellValueKind::Error:
      return a.NumberValue < b.NumberValue ? -1 : a.NumberValue > b.NumberValue ? 1 : 0;
    default:
      return 0;
  }
}

bool TObjectCaseInsensitiveComparer::Equals(const TCellValue& a, const TCellValue& b) const {
  if (a.Kind != b.Kind) return false;
  switch (a.Kind) {
    case TCellValueKind::Empty:
      return true;
    case TCellValueKind::StringValue:
      return CompareTextIgnoringCase(a.Text.Value(), b.Text.Value()) == 0;
    case TCellValueKind::Formula:
      // Formulas are compared as whole values here, while Compare puts any two of them level.
      return a == b;
    default:
      return a.NumberValue == b.NumberValue;
  }
}

std::int32_t TObjectCaseInsensitiveComparer::GetHashCode(const TCellValue& value) const {
  // Values that are equal have to give the same hash, so text is hashed in upper case just as
  // Equals compares it: "Abc" and "ABC" land in the same place.
  if (value.IsString()) return HashCoder::Hash(String_ToUpper(value.Text.Value(), false));
  return value.GetHashCode();
}

}  // namespace tabulon
