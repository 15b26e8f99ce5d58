// Conditional formats of the active sheet through the workbook interface, and the value queries
// their evaluation reads.
#include <string>
#include <string_view>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_list.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/formula_to_text.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/styles/tbn_format.h"
#include "engine/tables/table_list.h"

namespace tabulon {

namespace {

bool KeptText(const TFutureStorage* storage, std::u16string_view text) {
  if (storage == nullptr) return false;
  for (std::int32_t i = 0; i < storage->Get_Count(); ++i)
    if (storage->Get_Item(i)->Xml.find(text) != std::u16string::npos) return true;
  return false;
}

// Sized when compiled: the check runs for every cell whose format is asked.
constexpr std::u16string_view kKeptFormatsElement = u"conditionalFormattings";

// Looked through only for a sheet read from a file.
[[gnu::noinline]] void RefuseKeptParts(const TSheet& sheet) {
  bool kept = false;
  if (sheet.XlsxKeep != nullptr)
    kept = sheet.XlsxKeep->Slot(TXlsxSheetSlot::ConditionalFormatting) != nullptr ||
           KeptText(sheet.XlsxKeep->Extensions.get(), kKeptFormatsElement);
  if (!kept) kept = KeptText(sheet.ExtLst.get(), kKeptFormatsElement);
  if (kept)
    throw ETabulonException(
        u"Conditional formats of a sheet that holds them as read from a file are not supported yet.");
}

// Conditional formats read from a file stay kept as read until their reader lands; mixing them
// with modelled ones would give wrong indexes, counts and answers.
void RefuseKeptConditionalFormats(const TSheet& sheet) {
  // A sheet made here keeps nothing read: asked for every cell shown, it costs two compares.
  if (sheet.XlsxKeep != nullptr || sheet.ExtLst != nullptr) RefuseKeptParts(sheet);
}

// The conditional formats over base, built in the caller's result: a format is the size of many
// cells' values, and one is asked for every cell shown.
TTbnFormat ShownFormat(TConditionalFormatDXFList& list, TExcelFile& xls, const TWorkbookGlobals& globals,
                       const TTbnFormat& base, TDrawingConditionalFormatPtr& drawing, std::int32_t row,
                       std::int32_t col, std::int32_t sheet) {
  TTbnFormat result = base;
  list.ModifyFormatOverCopy(xls, globals, base, result, drawing, row, col, sheet);
  return result;
}

}  // namespace

void TXlsFile::GetListOfValues(std::int32_t sheet, const std::vector<TXlsCellRange>& ranges,
                               TScratchVector<double>* numbers, double& sum,
                               TScratchVector<TCellRowAndCol>* duplicates) {
  CheckWorkbook();
  CheckSheet(sheet);
  SheetModel(sheet).Cells->GetListOfValues(ranges, numbers, duplicates, sum);
}

void TXlsFile::GetRangeStatistics(std::int32_t sheet, const std::vector<TXlsCellRange>& ranges,
                                  double& minimum, double& sum, std::int64_t& count, double& maximum) {
  CheckWorkbook();
  CheckSheet(sheet);
  SheetModel(sheet).Cells->GetRangeStatistics(ranges, minimum, maximum, count, sum);
}

void TXlsFile::CheckRanges(std::span<const TXlsCellRange> ranges) {
  CheckWorkbook();
  for (const TXlsCellRange& r : ranges) {
    if (r.IsNull()) TTbnMessages::ThrowException(TbnErr{28}, {std::u16string()});
    CheckRowAndCol(r.Top, r.Left);
    CheckRowAndCol(r.Bottom, r.Right);
  }
}

TTbnFormat TXlsFile::ConditionallyModifyFormat(const TTbnFormat& format, std::int32_t row, std::int32_t col) {
  TDrawingConditionalFormatPtr drawing;
  return ConditionallyModifyFormat(format, row, col, drawing);
}

TTbnFormat TXlsFile::ConditionallyModifyFormat(const TTbnFormat& format, std::int32_t row, std::int32_t col,
                                               TDrawingConditionalFormatPtr& drawing) {
  CheckWorkbook();
  CheckRowAndCol(row, col);
  TSheet& sheet = ActiveSheetModel();
  RefuseKeptConditionalFormats(sheet);
  // The table style lays its format first; conditional formats lay theirs over it.
  // Made only for a sheet with tables: formats are asked for every cell shown.
  if (sheet.Tables != nullptr && sheet.Tables->Get_Count() > 0) {
    TTbnFormat table = TTbnFormat::Null();
    if (sheet.Tables->ModifyFormat(format, row - 1, col - 1, workbook_->Globals(), table) && !table.IsNull())
      return ShownFormat(*sheet.ConditionalFormatList, *this, workbook_->Globals(), table, drawing, row - 1,
                         col - 1, activeSheet_);
  }
  return ShownFormat(*sheet.ConditionalFormatList, *this, workbook_->Globals(), format, drawing, row - 1,
                     col - 1, activeSheet_);
}

TConditionalFormat TXlsFile::GetConditionalFormat(std::int32_t index) {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  RefuseKeptConditionalFormats(sheet);
  CheckRange(index, 1, sheet.ConditionalFormatList->Get_Count(), TbnParam::ConditionalFormatIndex);
  const TFormulaTextSheetScope textSheet(activeSheet_);
  return sheet.ConditionalFormatList->Get_Item(index - 1).ToConditionalFormat(this, workbook_->Globals());
}

void TXlsFile::SetConditionalFormat(std::int32_t index, const TConditionalFormat& format) {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  RefuseKeptConditionalFormats(sheet);
  CheckRange(index, 1, sheet.ConditionalFormatList->Get_Count(), TbnParam::ConditionalFormatIndex);
  CheckRanges(format.Ranges);
  WithFormulaEntriesTakenBackIfRefused([&] {
    sheet.ConditionalFormatList->SetEntry(
        index - 1, TConditionalFormatDXF::FromConditionalFormat(this, workbook_->Globals(), format));
  });
}

void TXlsFile::AddConditionalFormat(const TConditionalFormat& format) {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  RefuseKeptConditionalFormats(sheet);
  CheckRanges(format.Ranges);
  WithFormulaEntriesTakenBackIfRefused([&] {
    sheet.ConditionalFormatList->Add(
        TConditionalFormatDXF::FromConditionalFormat(this, workbook_->Globals(), format));
  });
}

void TXlsFile::RemoveConditionalFormat(std::int32_t index) {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  RefuseKeptConditionalFormats(sheet);
  CheckRange(index, 1, sheet.ConditionalFormatList->Get_Count(), TbnParam::ConditionalFormatIndex);
  sheet.ConditionalFormatList->RemoveAt(index - 1);
}

void TXlsFile::ClearConditionalFormatsInSheet() {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  RefuseKeptConditionalFormats(sheet);
  sheet.ConditionalFormatList->Clear();
}

}  // namespace tabulon
