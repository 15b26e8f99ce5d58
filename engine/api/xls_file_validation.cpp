// Data validations and hyperlinks of the active sheet through the workbook object: 1-based cells
// and indexes outside, 0-based inside the sheet's lists.
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/hyperlink.h"
#include "engine/core/object_records.h"
#include "engine/core/tbn_consts.h"
#include "engine/formula/formula_to_text.h"
#include "engine/model/cell_list.h"
#include "engine/model/data_validation.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"

namespace tabulon {

// --- data validation ---

namespace {

// The names a sheet's tables hold for their columns, to give back after a trial write: a header
// written a formula keeps the name it showed, which a text written before may have changed.
class TColumnNamesAsTheyStood {
 public:
  // A sheet without a table list is accepted and makes PutBack do nothing. Otherwise the removal
  // count is noted along with the names, as the tables are remembered by raw pointer and the count
  // is what later tells whether those pointers can still be followed.
  explicit TColumnNamesAsTheyStood(TXlsxTableList* tables) : tables_(tables) {
    if (tables_ == nullptr) return;
    removals_ = tables_->Get_RemovalCount();
    for (std::int32_t i = 0; i < tables_->Get_Count(); ++i) {
      TXlsxTable* table = tables_->Get_Item(i);
      std::vector<std::u16string> names;
      for (std::int32_t c = 0; c < table->Columns->Get_Count(); ++c)
        names.push_back(table->Columns->Get_Item(c)->Name);
      stood_.push_back({table, std::move(names)});
    }
  }
  // Names go back by position, so a table whose column count has changed is skipped. If three
  // names were noted and the table now has four columns, none of its names are touched. Tables
  // added since the constructor ran have no entry and stay as they are.
  void PutBack() const {
    // A table taken away meanwhile may have left its place to another: none is trusted then.
    if (tables_ == nullptr || tables_->Get_RemovalCount() != removals_) return;
    for (const auto& [table, names] : stood_) {
      if (table->Columns->Get_Count() != static_cast<std::int32_t>(names.size())) continue;
      for (std::int32_t c = 0; c < table->Columns->Get_Count(); ++c)
        table->Columns->Get_Item(c)->Name = names[static_cast<std::size_t>(c)];
    }
  }

 private:
  TXlsxTableList* tables_;
  // The list's removal count when the names were noted; a different count in PutBack means that
  // the pointers in stood_ may dangle.
  std::uint64_t removals_ = 0;
  // One entry for each table, with its column names in column order. The tables still belong to
  // the sheet's list.
  std::vector<std::pair<TXlsxTable*, std::vector<std::u16string>>> stood_;
};

}  // namespace

void TXlsFile::ClearDataValidation() {
  CheckWorkbook();
  ActiveSheetModel().DataValidation->Clear();
}

// The list works with 0-based cells, so B2:C5 reaches it as rows 1 to 4 and columns 1 to 2.
void TXlsFile::ClearDataValidation(const TXlsCellRange& range) {
  CheckWorkbook();
  ActiveSheetModel().DataValidation->ClearRange(range.Dec(), true);
}

void TXlsFile::AddDataValidation(const TXlsCellRange& range, const TDataValidationInfo& info) {
  CheckWorkbook();
  CheckRowAndCol(range.Top, range.Left);
  CheckRowAndCol(range.Bottom, range.Right);
  // The list may parse formulas held in info, and parsing can add entries to the workbook, so the
  // whole add runs inside the wrapper. The last two arguments are the range's top left cell,
  // 0-based: for B2:C5 they are 1 and 1.
  WithFormulaEntriesTakenBackIfRefused([&] {
    ActiveSheetModel().DataValidation->AddRange(range.Dec(), info, this, true, false, false, range.Top - 1,
                                                range.Left - 1);
  });
}

// The range that the list also reports is dropped here. info starts out default and is returned
// that way if the list leaves it unfilled.
TDataValidationInfo TXlsFile::GetDataValidation(std::int32_t row, std::int32_t col) {
  CheckWorkbook();
  CheckRowAndCol(row, col);
  TXlsCellRange range;
  TDataValidationInfo info;
  // A named local, so that the scope lasts until the method returns; a temporary would end before
  // the list turns its formulas into text.
  const TFormulaTextSheetScope textSheet(activeSheet_);
  ActiveSheetModel().DataValidation->GetDataValidation(row - 1, col - 1, this, range, true,
                                                       TFormulaTextOptions(), info);
  return info;
}

// Index 1 is the first entry of the list. The range check also covers an empty list, where no
// index is accepted.
TDataValidationInfo TXlsFile::GetDataValidationInfo(std::int32_t index) {
  CheckRange(index, 1, Get_DataValidationCount(), TbnParam::DataValidationIndex);
  TDataValidationInfo info;
  const TFormulaTextSheetScope textSheet(activeSheet_);
  ActiveSheetModel().DataValidation->GetDataValidation(index - 1, this, true, TFormulaTextOptions(), info);
  return info;
}

std::vector<TXlsCellRange> TXlsFile::GetDataValidationRanges(std::int32_t index) {
  CheckRange(index, 1, Get_DataValidationCount(), TbnParam::DataValidationIndex);
  return ActiveSheetModel().DataValidation->GetDataValidationRange(index - 1, true);
}

// The value is tried by writing it into the cell, since the rules are checked against the sheet
// itself. The answer is -1 when no rule is broken, otherwise the 1-based index of the broken one:
// a violation at list index 0 returns 1. The write stays only if the value is valid and
// keepWhenValid is set.
std::int32_t TXlsFile::CheckDataValidation(std::int32_t row, std::int32_t col, const TCellValue& value,
                                           bool keepWhenValid) {
  CheckWorkbook();
  CheckRowAndCol(row, col);
  TSheet& sheet = ActiveSheetModel();
  TCellList& cells = *sheet.Cells;
  // A trial write not kept leaves the sheet as it stood: the cells it wrote, records and all, rather
  // than their values written back (a formula's text may name the very column a header's new text
  // renamed), the rows it made, the names the tables hold, which a formula written onto a header
  // changes, and the names and external references a formula's text added.
  TXlsCellRange region = TCellList::CellsWritten(row - 1, col - 1, value);
  // A value for which CellsWritten gives no range still needs its target cell set aside, so the
  // region falls back to that one cell.
  if (region.IsNull()) region = TXlsCellRange::Create(row - 1, col - 1, row - 1, col - 1);
  // The column names, the formula entries and the cells must all be captured before SetCellValue
  // runs, or the trial's own changes would be taken for the earlier state.
  const TColumnNamesAsTheyStood names(sheet.Tables.get());
  TWorkbookGlobals& globals = workbook_->Globals();
  TFormulaEntriesMark entries(globals.Get_References(), globals.Get_Names());
  TCellList::TSetAside stood(cells, region);
  // The cells go back before the entries are taken back, so that the trial formula is gone from
  // the sheet by the time the names and references it brought in are removed.
  const auto putBack = [&] {
    stood.PutBack();
    names.PutBack();
    entries.TakeBack();
  };
  std::int32_t violated = -1;
  try {
    SetCellValue(row, col, value, -1);
    violated = sheet.DataValidation->CheckDataValidation(activeSheet_ - 1, row - 1, col - 1, *this);
  } catch (...) {
    // A refused write or a failing check can leave the trial half done, so everything is put back
    // before the caller sees the exception.
    putBack();
    throw;
  }
  const bool valid = violated < 0;
  if (keepWhenValid && valid) {
    // Dropping gives up the saved cells and leaves the new value in place. An invalid value takes
    // the other branch even when keepWhenValid is set.
    stood.Drop();
  } else {
    putBack();
  }
  return valid ? -1 : violated + 1;
}

std::vector<TCellAddress> TXlsFile::CheckDataValidation(std::int32_t index) {
  CheckRange(index, 1, Get_DataValidationCount(), TbnParam::DataValidationIndex);
  std::vector<TCellAddress> errors;
  ActiveSheetModel().DataValidation->CheckDataValidation(*this, activeSheet_ - 1, index - 1, errors, -1);
  return errors;
}

// Works on any sheet without making it active. Errors from all the sheet's validations are
// gathered in one vector, in list order, so a cell that breaks two of them may appear twice.
std::vector<TCellAddress> TXlsFile::CheckDataValidationsInSheet(std::int32_t sheet) {
  CheckWorkbook();
  CheckSheet(sheet);
  std::vector<TCellAddress> errors;
  const TDataValidationList& list = *SheetModel(sheet).DataValidation;
  for (std::int32_t i = 0; i < list.Count(); ++i) list.CheckDataValidation(*this, sheet - 1, i, errors, -1);
  return errors;
}

std::vector<TCellAddress> TXlsFile::CheckDataValidationsInWorkbook() {
  CheckWorkbook();
  std::vector<TCellAddress> errors;
  for (std::int32_t sheet = 1; sheet <= Get_SheetCount(); ++sheet) {
    const std::vector<TCellAddress> inSheet = CheckDataValidationsInSheet(sheet);
    const std::u16string name = GetSheetName(sheet);
    // Each address is rebuilt with its sheet's name, so that cells from different sheets can be
    // told apart in the combined result. Row, column and their absolute marks are carried over
    // unchanged.
    for (const TCellAddress& a : inSheet)
      errors.push_back(TCellAddress::Create(name, a.Row, a.Col, a.RowAbsolute, a.ColAbsolute));
  }
  return errors;
}

// --- hyperlinks ---

TXlsCellRange TXlsFile::ExpandAndDecRange(const TXlsCellRange& range) {
  // The result is the 0-based box around the merged areas of the first and last cells. With D5:E6
  // merged, B2:D5 becomes rows 1 to 5 and columns 1 to 4. Only these two corners are looked up, so
  // a merged area that crosses an edge elsewhere does not widen the box.
  const TSheet& sheet = ActiveSheetModel();
  TXlsCellRange first = sheet.CellMergedBounds(range.Top - 1, range.Left - 1);
  if (range.Top != range.Bottom || range.Left != range.Right) {
    const TXlsCellRange last = sheet.CellMergedBounds(range.Bottom - 1, range.Right - 1);
    first = TXlsCellRange::Create(std::min(first.Top, last.Top), std::min(first.Left, last.Left),
                                  std::max(first.Bottom, last.Bottom), std::max(first.Right, last.Right));
  }
  return first;
}

THyperLink TXlsFile::GetHyperLink(std::int32_t index) {
  CheckRange(index, 1, Get_HyperLinkCount(), TbnParam::HyperLinkIndex);
  return ActiveSheetModel().HLinks->Item(index - 1).GetProperties();
}

// Replaces the link's properties only; the cells it covers are changed through
// SetHyperLinkCellRange.
void TXlsFile::SetHyperLink(std::int32_t index, const THyperLink& link) {
  CheckRange(index, 1, Get_HyperLinkCount(), TbnParam::HyperLinkIndex);
  ActiveSheetModel().HLinks->Item(index - 1).SetProperties(link);
}

TXlsCellRange TXlsFile::GetHyperLinkCellRange(std::int32_t index) {
  CheckRange(index, 1, Get_HyperLinkCount(), TbnParam::HyperLinkIndex);
  return ActiveSheetModel().HLinks->Item(index - 1).GetCellRange().Inc();
}

// The range is widened to merged cells before it is stored, so GetHyperLinkCellRange may return
// more than was passed in. The corners are checked first, because the widening looks both of them
// up in the sheet.
void TXlsFile::SetHyperLinkCellRange(std::int32_t index, const TXlsCellRange& range) {
  CheckRange(index, 1, Get_HyperLinkCount(), TbnParam::HyperLinkIndex);
  CheckRowAndCol(range.Top, range.Left);
  CheckRowAndCol(range.Bottom, range.Right);
  ActiveSheetModel().HLinks->SetCellRange(index - 1, ExpandAndDecRange(range));
}

// The range is widened just as in SetHyperLinkCellRange: a link added to B2 alone, where B2:C3 is
// merged, covers the whole merged area.
void TXlsFile::AddHyperLink(const TXlsCellRange& range, const THyperLink& link) {
  CheckWorkbook();
  CheckRowAndCol(range.Top, range.Left);
  CheckRowAndCol(range.Bottom, range.Right);
  ActiveSheetModel().HLinks->Add(THLinkRecord::CreateNew(ExpandAndDecRange(range), link));
}

void TXlsFile::DeleteHyperLink(std::int32_t index) {
  CheckRange(index, 1, Get_HyperLinkCount(), TbnParam::HyperLinkIndex);
  ActiveSheetModel().HLinks->Delete(index - 1);
}

// The range goes in 0-based, and each link's own range is turned back to 1-based before action
// sees it. The properties arrive as a const reference; SetHyperLink is the way to change them.
void TXlsFile::LoopHyperLinks(const TXlsCellRange& range,
                              const std::function<void(const TXlsCellRange&, const THyperLink&)>& action) {
  CheckWorkbook();
  ActiveSheetModel().HLinks->Loop(range.Dec(), false, [&](THLinkRecord& link) {
    action(link.GetCellRange().Inc(), link.GetProperties());
  });
}

}  // namespace tabulon
