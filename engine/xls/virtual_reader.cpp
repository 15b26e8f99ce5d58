/*
 * Reports cells to the workbook's read event one step behind the file. Read first flushes the held
 * cell, then holds the new one, so records that complete a formula can arrive before it is
 * reported. Flush builds the value, fires the event and takes over the handler's answer about
 * stopping and the next sheet. Array and table anchors are kept by position until ClearSheet,
 * because later cells still look up their formulas.
 */
#include "engine/xls/virtual_reader.h"

#include "engine/core/cell_range.h"
#include "engine/core/dictionary.h"
#include "engine/core/excel_file.h"
#include "engine/formula/formula_record.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/packed_cell.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"

namespace tabulon {

TVirtualCellList::~TVirtualCellList() = default;

void TVirtualCellList::AddArray(std::int32_t row, std::int32_t col, TFormulaRecord& formula) {
  // emplace leaves an existing entry in place and returns false, so a duplicate raises the error
  // without replacing the first anchor.
  if (!arrays_.emplace(TKey{row, col}, &formula).second) RaiseBaseException(kDuplicatedKey);
}

void TVirtualCellList::AddTable(std::int32_t row, std::int32_t col, TFormulaRecord& formula) {
  if (!tables_.emplace(TKey{row, col}, &formula).second) RaiseBaseException(kDuplicatedKey);
}

bool TVirtualCellList::HasRecord(std::int32_t row, std::int32_t col) const {
  return arrays_.contains(TKey{row, col}) || tables_.contains(TKey{row, col});
}

void TVirtualCellList::TakeOwnership(std::unique_ptr<TBaseRowColRecord> record) {
  owned_.push_back(std::move(record));
}

// The maps hold plain pointers, some into records of owned_, so the three are emptied together.
void TVirtualCellList::ClearSheet() {
  arrays_.clear();
  tables_.clear();
  owned_.clear();
}

TArrayRecord* TVirtualCellList::FoundArrayFormula(std::int32_t row, std::int32_t col) const {
  const auto it = arrays_.find(TKey{row, col});
  return it == arrays_.end() ? nullptr : it->second->Get_ArrayRecord();
}

TTableRecord* TVirtualCellList::FoundTableFormula(std::int32_t row, std::int32_t col) const {
  const auto it = tables_.find(TKey{row, col});
  return it == tables_.end() ? nullptr : it->second->Get_TableRecord();
}

TVirtualReader::TVirtualReader(TExcelFile& workbook, TWorkbookGlobals* globals)
    : workbook_(workbook), cells_(&workbook, globals) {}

// A read cut short (an error, a handler's exception) may leave a cell held; its record may be a
// shared string entry, which the table owns and only gives up a reference to.
TVirtualReader::~TVirtualReader() { TBaseRecord::ReleaseRec(std::move(heldRecord_)); }

// Built on first use and kept; the event arguments get the same names.
const std::vector<std::u16string>& TVirtualReader::SheetNames() {
  if (!namesBuilt_) {
    const std::int32_t count = workbook_.Get_SheetCount();
    for (std::int32_t i = 1; i <= count; ++i) names_.push_back(workbook_.GetSheetName(i));
    namesBuilt_ = true;
    args_.SheetNames = names_;
  }
  return names_;
}

void TVirtualReader::StartReading() {
  TVirtualCellStartReadingEventArgs args(workbook_);
  workbook_.OnVirtualCellStartReading(workbook_, args);
  // An empty name means the handler wants no sheet, so reading is finished before the first cell.
  finished_ = args.NextSheet.empty();
  nextSheet_ = args.NextSheet;
}

void TVirtualReader::Flush(std::int32_t nextSheetIndex) {
  const std::vector<std::u16string>& names = SheetNames();
  const auto nameAt = [&](std::int32_t i) {
    return i >= 0 && i < static_cast<std::int32_t>(names.size()) ? names[static_cast<std::size_t>(i)]
                                                                 : std::u16string();
  };
  // With no cell held there is no event; just the name of the sheet to go on with changes.
  if (!holding_) {
    nextSheet_ = nameAt(nextSheetIndex);
    return;
  }
  TCellValue value;
  if (heldInArray_) {
    value = heldArrayValue_;
  } else if (heldCell_.IsRK()) {
    // An RK number is packed in the cell itself, so no record is needed for it.
    value = TCellValue(TRKRecord::GetValue(heldCell_.Get_RK()));
  } else if (auto* cell = dynamic_cast<TCellRecord*>(heldRecord_.get())) {
    value = cell->GetValue(&cells_, nullptr);
  }
  // Taken before args_.Cell is overwritten: it is the sheet of the cell reported last time.
  const std::int32_t previousSheet = args_.Cell.SheetIndex;
  args_.Cell =
      TVirtualCellValue::Create(heldSheet_, heldRow_, heldCell_.Get_Col() + 1, value, heldCell_.Get_XF());
  args_.StopReading = false;
  // The name is replaced when reading moves to another sheet than the last reported one. With
  // index 1 and previous sheet 2, 1 + 1 equals 2, and the handler's earlier choice stays.
  if (nextSheetIndex + 1 != previousSheet) args_.NextSheet = nameAt(nextSheetIndex);
  // The cell is gone once reported, whatever the handler does.
  holding_ = false;
  std::unique_ptr<TBaseRowColRecord> record = std::move(heldRecord_);
  // An anchor's record must outlive its own report, as the maps point to it. The held row is
  // 1-based and the keys are 0-based, hence the - 1.
  if (record != nullptr && cells_.HasRecord(heldRow_ - 1, heldCell_.Get_Col())) {
    cells_.TakeOwnership(std::move(record));
  }
  // Released, not freed, even when the handler throws: the record may be a shared string entry.
  try {
    workbook_.OnVirtualCellRead(workbook_, args_);
  } catch (...) {
    TBaseRecord::ReleaseRec(std::move(record));
    throw;
  }
  nextSheet_ = args_.NextSheet;
  if (args_.StopReading) stopped_ = true;
  // Stopping with a next sheet named ends just this sheet; with no name it ends the whole read.
  if (stopped_ && nextSheet_.empty()) finished_ = true;
  TBaseRecord::ReleaseRec(std::move(record));
}

void TVirtualReader::ClearSheet() {
  cells_.ClearSheet();
  arrayCells_.clear();
}

void TVirtualReader::AddArray(const TXlsCellRange& range, TFormulaRecord& anchor) {
  for (std::int32_t r = range.Top; r <= range.Bottom; ++r) {
    for (std::int32_t c = range.Left; c <= range.Right; ++c) {
      // The anchor is left out. For rows 0 to 1 and columns 0 to 1, three cells are mapped to it.
      if (r == range.Top && c == range.Left) continue;
      arrayCells_[{r, c}] = &anchor;
    }
  }
}

// On true the result waits in mergedValue_, and the following Read with inArray set copies it. On
// false mergedValue_ is unchanged.
bool TVirtualReader::MergeIntoArray(std::int32_t row, std::int32_t col, const TCellValue& value) {
  const auto it = arrayCells_.find({row, col});
  if (it == arrayCells_.end()) return false;
  // The cell reads as the array's formula with its own cached value.
  mergedValue_ = it->second->GetValue(&cells_, nullptr);
  if (mergedValue_.IsFormula()) {
    mergedValue_.FormulaResult = value.ToSingleFormulaValue();
  } else {
    mergedValue_ = value;
  }
  return true;
}

void TVirtualReader::AddArray(std::int32_t row, std::int32_t col, TCellRecord& formula) {
  // The cast is unchecked, so the caller must pass a formula record.
  cells_.AddArray(row, col, static_cast<TFormulaRecord&>(formula));
}

void TVirtualReader::AddTable(std::int32_t row, std::int32_t col, TCellRecord& formula) {
  cells_.AddTable(row, col, static_cast<TFormulaRecord&>(formula));
}

void TVirtualReader::Read(std::int32_t sheet, std::int32_t row, TCell cell,
                          std::unique_ptr<TBaseRowColRecord> record, bool inArray) {
  // The sheet being loaded is the last of that model, so its count is the 1-based number.
  if (loadingSheets_ != nullptr) sheet = loadingSheets_->Get_Count();
  Flush(sheet - 1);
  // Tested after Flush, because the handler may have stopped the read just there; the new cell is
  // then released unreported.
  if (stopped_ || finished_) {
    TBaseRecord::ReleaseRec(std::move(record));
    return;
  }
  holding_ = true;
  heldSheet_ = sheet;
  heldRow_ = row;
  heldCell_ = cell;
  heldRecord_ = std::move(record);
  heldInArray_ = inArray;
  // Copied, because the next merged cell overwrites mergedValue_ before this one is flushed.
  if (inArray) heldArrayValue_ = mergedValue_;
}

}  // namespace tabulon
