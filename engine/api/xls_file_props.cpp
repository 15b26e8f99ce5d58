// The rest of the workbook and sheet settings: window, page setup, outline and sheet counts.
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/excel_color.h"
#include "engine/core/sheet_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

namespace {

// A single bit of the sheet's option word. Get_SheetIsRightToLeft tests it and
// Set_SheetIsRightToLeft sets or clears it, so it must stay one bit wide for the mask arithmetic
// there to leave the other options alone.
constexpr std::int32_t kRightToLeftOption = 0x0040;

// What a sheet without a SETUP record prints with.
const TSetupRecord& NewSetup() {
  // Built on the first call and shared by every sheet that has no record of its own. It is const
  // because a write through it would change what all those sheets report.
  static const TSetupRecord setup;
  return setup;
}

// The reading half of the SETUP access: a getter that goes through here leaves the sheet as it
// was, with no record added just because someone asked for a value. Setters go through
// EnsuredSetup instead. The reference is into the sheet's own record when there is one, so it must
// not be kept past a change of that record.
const TSetupRecord& SetupOf(const TSheet& sheet) {
  return sheet.PageSetup->Setup ? *sheet.PageSetup->Setup : NewSetup();
}

// Counts come from ObjectDrawing alone, and a sheet without one has 0 of either kind. The pictures
// flag picks the count, while what is only the noun for the message, so the two arguments have to
// agree at the call.
std::int32_t DrawingObjectCount(const TSheet& sheet, const char16_t* what, bool pictures) {
  // Tested before ObjectDrawing is looked at, so that a sheet holding both kinds of drawing is
  // refused rather than given a count that leaves some of them out.
  if (sheet.Drawing.Get_Count() > 0)
    throw ETabulonException(std::u16string(u"Counting the ") + what +
                            u" of a sheet drawing is not supported yet.");
  if (sheet.ObjectDrawing == nullptr) return 0;
  return pictures ? sheet.ObjectDrawing->ImageCount() : sheet.ObjectDrawing->ObjectCount();
}

}  // namespace

// The writing half: missing records are made first, because Setup may be null until then and the
// next line dereferences it. Once this has run, SetupOf finds the sheet's own record and no longer
// the shared defaults, even if the setter stored a value equal to the default.
TSetupRecord& TXlsFile::EnsuredSetup(TSheet& sheet) {
  sheet.PageSetup->EnsureRequiredRecords(sheet.Get_SheetType() == kChartSheetKind);
  return *sheet.PageSetup->Setup;
}

// Same pattern as EnsuredSetup for the WINDOW2 record. Here the sheet type itself is handed over,
// not just whether the sheet is a chart.
TWindow2Record& TXlsFile::EnsuredWindow2(TSheet& sheet) {
  sheet.Window->EnsureRequiredRecords(sheet.Get_SheetType());
  return *sheet.Window->Window2;
}

// --- workbook ---

bool TXlsFile::Get_OptionsBackup() {
  // The backup flag belongs to the workbook globals, not to a sheet, but the check must still come
  // before workbook_ is dereferenced. The other Options accessors below keep the same order.
  CheckActiveSheet();
  return workbook_->Globals().Backup;
}
void TXlsFile::Set_OptionsBackup(bool value) {
  CheckActiveSheet();
  workbook_->Globals().Backup = value;
}
std::int32_t TXlsFile::Get_OptionsMultithreadRecalc() {
  CheckActiveSheet();
  return workbook_->Globals().Get_MultithreadRecalc();
}
void TXlsFile::Set_OptionsMultithreadRecalc(std::int32_t value) {
  CheckActiveSheet();
  workbook_->Globals().Set_MultithreadRecalc(value);
}
bool TXlsFile::Get_OptionsAutoCompressPictures() {
  CheckActiveSheet();
  return workbook_->Globals().Get_AutoCompressPictures();
}
void TXlsFile::Set_OptionsAutoCompressPictures(bool value) {
  CheckActiveSheet();
  workbook_->Globals().Set_AutoCompressPictures(value);
}
bool TXlsFile::Get_OptionsCheckCompatibility() {
  CheckActiveSheet();
  return workbook_->Globals().Get_CheckCompatibility();
}
void TXlsFile::Set_OptionsCheckCompatibility(bool value) {
  CheckActiveSheet();
  workbook_->Globals().Set_CheckCompatibility(value);
}
std::int32_t TXlsFile::Get_SheetWindowOptions() {
  // The window options ask only for a workbook, where the accessors above call CheckActiveSheet.
  CheckWorkbook();
  return workbook_->Globals().Get_WindowOptions();
}
void TXlsFile::Set_SheetWindowOptions(std::int32_t value) {
  CheckWorkbook();
  workbook_->Globals().Set_WindowOptions(value);
}

TExcelFileFormat TXlsFile::Get_ExcelFileFormat() {
  CheckWorkbook();
  const TBOFRecord* bof = workbook_->Globals().Get_BOF();
  // Loaded globals always have their BOF; without it there is no file to tell.
  if (bof == nullptr) TTbnMessages::ThrowException(TbnErr{2});
  // The record's number is cast as it is, with no table between them, so the values of
  // TExcelFileFormat have to match the numbers that BiffFileFormat returns.
  return static_cast<TExcelFileFormat>(bof->BiffFileFormat());
}

// The flags are gathered by the cell formats, which get the fonts, patterns and borders as
// arguments because colors are kept in those lists too. The result comes back through used,
// indexed by the 1-based palette entry: with 56 entries, 57 is passed as the count and used[56]
// belongs to the last one.
std::vector<bool> TXlsFile::Get_GetUsedPaletteColors() {
  TWorkbookGlobals& globals = workbook_->Globals();
  std::vector<bool> used;
  // One more than the palette so the 1-based entry 56 has its flag.
  globals.Get_CellXFs().GetUsedColors(Get_ColorPaletteCount() + 1, globals.Get_Fonts(), used,
                                      globals.Get_Patterns(), globals.Get_Borders());
  return used;
}

// --- sheet identity ---

TGuid TXlsFile::Get_SheetID() {
  CheckWorkbook();
  return ActiveSheetModel().SheetGuid;
}

std::int32_t TXlsFile::GetSheetIndexFromID(const TGuid& sheetId) {
  CheckWorkbook();
  // The sheet list counts from 0 and callers count from 1: a sheet found at position 2 is reported
  // as 3. A search result of -1 would come out as 0, which is no sheet's index.
  return workbook_->Sheets().FindSheetID(sheetId) + 1;
}

std::int32_t TXlsFile::Get_SheetType() { return ActiveSheetModel().Get_SheetType(); }

// --- window of the active sheet ---

std::int32_t TXlsFile::Get_SheetZoom() { return ActiveSheetModel().Window->Get_Zoom(); }
// The zoom is handed to the window object itself, so unlike the option setters below this one does
// not call EnsuredWindow2.
void TXlsFile::Set_SheetZoom(std::int32_t value) { ActiveSheetModel().Window->Set_Zoom(value); }

TExcelColor TXlsFile::Get_SheetTabColor() { return ActiveSheetModel().GetSheetTabColor(); }
void TXlsFile::Set_SheetTabColor(const TExcelColor& value) { ActiveSheetModel().SetSheetTabColor(value); }

TSheetView TXlsFile::Get_SheetView() { return ActiveSheetModel().Window->GetSheetView(); }
void TXlsFile::Set_SheetView(const TSheetView& value) {
  TSheet& sheet = ActiveSheetModel();
  // Called only for its effect, the returned reference being dropped: the WINDOW2 record has to
  // exist by the time SetSheetView runs.
  EnsuredWindow2(sheet);
  sheet.Window->SetSheetView(value);
}

std::int32_t TXlsFile::Get_SheetOptions() {
  const TSheet& sheet = ActiveSheetModel();
  // Without a WINDOW2 record no option counts as set. The record is not made here, so reading the
  // options never changes the sheet.
  return sheet.Window->Window2 ? sheet.Window->Window2->Get_Options() : 0;
}
// This replaces the whole option word. A caller that wants to change one bit must read the word
// first and merge the bit in, as Set_SheetIsRightToLeft does.
void TXlsFile::Set_SheetOptions(std::int32_t value) { EnsuredWindow2(ActiveSheetModel()).Set_Options(value); }

// Goes through Get_SheetOptions, so a sheet without a WINDOW2 record reads as left to right.
bool TXlsFile::Get_SheetIsRightToLeft() { return (Get_SheetOptions() & kRightToLeftOption) != 0; }
void TXlsFile::Set_SheetIsRightToLeft(bool value) {
  const std::int32_t options = Get_SheetOptions();
  // Only the one bit changes: options of 0x0006 become 0x0046 when value is true, and 0x0046 goes
  // back to 0x0006 when it is false. Setting it twice gives the same word as setting it once.
  Set_SheetOptions(value ? options | kRightToLeftOption : options & ~kRightToLeftOption);
}

bool TXlsFile::Get_ShowGridHeadings() {
  const TSheet& sheet = ActiveSheetModel();
  // The null test must stay on the left of the &&, since it is what keeps a sheet without the
  // record from being dereferenced. Such a sheet reports false, and Get_ShowFormulaText works the
  // same way.
  return sheet.Window->Window2 && sheet.Window->Window2->Get_ShowGridHeadings();
}
void TXlsFile::Set_ShowGridHeadings(bool value) {
  EnsuredWindow2(ActiveSheetModel()).Set_ShowGridHeadings(value);
}

bool TXlsFile::Get_ShowFormulaText() {
  const TSheet& sheet = ActiveSheetModel();
  return sheet.Window->Window2 && sheet.Window->Window2->Get_ShowFormulaText();
}
void TXlsFile::Set_ShowFormulaText(bool value) {
  EnsuredWindow2(ActiveSheetModel()).Set_ShowFormulaText(value);
}

TExcelColor TXlsFile::Get_GridLinesColor() {
  const TSheet& sheet = ActiveSheetModel();
  // The automatic color stands in for a missing record, so that callers get a usable color in
  // either case.
  return sheet.Window->Window2 ? sheet.Window->Window2->GetGridLinesColor() : TExcelColor::Automatic();
}
void TXlsFile::Set_GridLinesColor(const TExcelColor& value) {
  EnsuredWindow2(ActiveSheetModel()).SetGridLinesColor(value);
}

// --- counts ---

std::int32_t TXlsFile::Get_HPageBreakCount() {
  return ActiveSheetModel().SheetGlobals->HPageBreaks.RealCount();
}
std::int32_t TXlsFile::Get_VPageBreakCount() {
  return ActiveSheetModel().SheetGlobals->VPageBreaks.RealCount();
}
std::int32_t TXlsFile::Get_CellMergedListCount() { return ActiveSheetModel().CellMergedListCount(); }
// Asks the cell list, whereas Get_ColFormatCount asks the column records. The two are independent:
// a column can carry a format and hold no cell.
std::int32_t TXlsFile::Get_ColCountOnlyData() { return ActiveSheetModel().Cells->Get_ColCount(); }
std::int32_t TXlsFile::Get_ColFormatCount() { return ActiveSheetModel().Columns->Get_ColCount(); }
std::int32_t TXlsFile::Get_ImageCount() { return DrawingObjectCount(ActiveSheetModel(), u"pictures", true); }
std::int32_t TXlsFile::Get_ObjectCount() { return DrawingObjectCount(ActiveSheetModel(), u"objects", false); }

// --- default rows and columns ---

std::int32_t TXlsFile::Get_DefaultRowHeight() { return ActiveSheetModel().SheetGlobals->Get_DefRowHeight(); }
// The default height is kept in SheetGlobals and the default width in Columns. Code that carries a
// sheet's defaults to another sheet has to copy both, as CopyObjects does for a whole sheet.
void TXlsFile::Set_DefaultRowHeight(std::int32_t value) {
  ActiveSheetModel().SheetGlobals->Set_DefRowHeight(value);
}
std::int32_t TXlsFile::Get_DefaultColWidth() { return ActiveSheetModel().Columns->Get_DefColWidth(); }
void TXlsFile::Set_DefaultColWidth(std::int32_t value) { ActiveSheetModel().Columns->Set_DefColWidth(value); }

// --- outline ---

bool TXlsFile::Get_OutlineSummaryRowsBelowDetail() {
  // WsBool holds the three outline flags and also FitToPage, used by Get_PrintToFit. Each setter
  // writes its own member in place; assigning a new WsBool as a whole would lose the others.
  return ActiveSheetModel().SheetGlobals->WsBool.RowSumsBelow;
}
void TXlsFile::Set_OutlineSummaryRowsBelowDetail(bool value) {
  ActiveSheetModel().SheetGlobals->WsBool.RowSumsBelow = value;
}
bool TXlsFile::Get_OutlineSummaryColsRightToDetail() {
  return ActiveSheetModel().SheetGlobals->WsBool.ColSumsRight;
}
void TXlsFile::Set_OutlineSummaryColsRightToDetail(bool value) {
  ActiveSheetModel().SheetGlobals->WsBool.ColSumsRight = value;
}
bool TXlsFile::Get_OutlineAutomaticStyles() { return ActiveSheetModel().SheetGlobals->WsBool.ApplyStyles; }
void TXlsFile::Set_OutlineAutomaticStyles(bool value) {
  ActiveSheetModel().SheetGlobals->WsBool.ApplyStyles = value;
}

// --- printing ---

std::u16string TXlsFile::Get_PageHeader() { return ActiveSheetModel().PageSetup->HeaderFooter.DefaultHeader; }
void TXlsFile::Set_PageHeader(const std::u16string& value) {
  // Setting and getting are not symmetrical: the text goes to all the headers, while
  // Get_PageHeader reads back only the default one. Headers that differed from each other before
  // this call are therefore overwritten.
  ActiveSheetModel().PageSetup->HeaderFooter.SetAllHeaders(value);
}
std::u16string TXlsFile::Get_PageFooter() { return ActiveSheetModel().PageSetup->HeaderFooter.DefaultFooter; }
// Works as Set_PageHeader does, replacing all the footers although the getter shows only the
// default one.
void TXlsFile::Set_PageFooter(const std::u16string& value) {
  ActiveSheetModel().PageSetup->HeaderFooter.SetAllFooters(value);
}

bool TXlsFile::Get_PrintGridLines() { return ActiveSheetModel().SheetGlobals->PrintGridLines; }
void TXlsFile::Set_PrintGridLines(bool value) { ActiveSheetModel().SheetGlobals->PrintGridLines = value; }
bool TXlsFile::Get_PrintHeadings() { return ActiveSheetModel().SheetGlobals->PrintHeaders; }
void TXlsFile::Set_PrintHeadings(bool value) { ActiveSheetModel().SheetGlobals->PrintHeaders = value; }
bool TXlsFile::Get_PrintHCentered() { return ActiveSheetModel().PageSetup->HCenter; }
void TXlsFile::Set_PrintHCentered(bool value) { ActiveSheetModel().PageSetup->HCenter = value; }
bool TXlsFile::Get_PrintVCentered() { return ActiveSheetModel().PageSetup->VCenter; }
void TXlsFile::Set_PrintVCentered(bool value) { ActiveSheetModel().PageSetup->VCenter = value; }
bool TXlsFile::Get_PrintToFit() { return ActiveSheetModel().SheetGlobals->WsBool.FitToPage; }
// This is only the switch. The numbers of pages to fit are in the SETUP record, so turning it on
// leaves them as they are, and setting them does not turn it on.
void TXlsFile::Set_PrintToFit(bool value) { ActiveSheetModel().SheetGlobals->WsBool.FitToPage = value; }

// From here on the SETUP values follow one pattern: the getter reads through SetupOf and falls
// back to the defaults, and the setter writes through EnsuredSetup, which makes the record when it
// is missing.
std::int32_t TXlsFile::Get_PrintCopies() { return SetupOf(ActiveSheetModel()).Get_Copies(); }
void TXlsFile::Set_PrintCopies(std::int32_t value) { EnsuredSetup(ActiveSheetModel()).Set_Copies(value); }
std::int32_t TXlsFile::Get_PrintXResolution() { return SetupOf(ActiveSheetModel()).Get_HPrintRes(); }
void TXlsFile::Set_PrintXResolution(std::int32_t value) {
  EnsuredSetup(ActiveSheetModel()).Set_HPrintRes(value);
}
std::int32_t TXlsFile::Get_PrintYResolution() { return SetupOf(ActiveSheetModel()).Get_VPrintRes(); }
void TXlsFile::Set_PrintYResolution(std::int32_t value) {
  EnsuredSetup(ActiveSheetModel()).Set_VPrintRes(value);
}
std::int32_t TXlsFile::Get_PrintScale() { return SetupOf(ActiveSheetModel()).Get_Scale(); }
void TXlsFile::Set_PrintScale(std::int32_t value) { EnsuredSetup(ActiveSheetModel()).Set_Scale(value); }
std::optional<std::int32_t> TXlsFile::Get_PrintFirstPageNumber() {
  // The optional is passed on unchanged, so a caller must be ready for no value as well as for a
  // number.
  return SetupOf(ActiveSheetModel()).Get_PageStart();
}
void TXlsFile::Set_PrintFirstPageNumber(std::optional<std::int32_t> value) {
  // An empty value is stored through the record too, so clearing the number on a sheet without a
  // SETUP record still makes one.
  EnsuredSetup(ActiveSheetModel()).Set_PageStart(value);
}
std::int32_t TXlsFile::Get_PrintNumberOfHorizontalPages() {
  return SetupOf(ActiveSheetModel()).Get_FitWidth();
}
void TXlsFile::Set_PrintNumberOfHorizontalPages(std::int32_t value) {
  // Pages across are the fit width and pages down the fit height: a sheet to be printed 1 page
  // wide and 3 high needs 1 here and 3 in Set_PrintNumberOfVerticalPages.
  EnsuredSetup(ActiveSheetModel()).Set_FitWidth(value);
}
std::int32_t TXlsFile::Get_PrintNumberOfVerticalPages() {
  return SetupOf(ActiveSheetModel()).Get_FitHeight();
}
void TXlsFile::Set_PrintNumberOfVerticalPages(std::int32_t value) {
  EnsuredSetup(ActiveSheetModel()).Set_FitHeight(value);
}

std::int32_t TXlsFile::Get_PrintOptions() {
  const TSheet& sheet = ActiveSheetModel();
  // Whether the sheet is a chart is passed in by the caller on reading. The setter takes the value
  // alone and goes straight to PageSetup, without EnsuredSetup.
  return sheet.PageSetup->Get_PrintOptions(sheet.Get_SheetType() == kChartSheetKind);
}
void TXlsFile::Set_PrintOptions(std::int32_t value) { ActiveSheetModel().PageSetup->Set_PrintOptions(value); }
bool TXlsFile::Get_PrintLandscape() {
  const TSheet& sheet = ActiveSheetModel();
  return sheet.PageSetup->Get_PrintLandscape(sheet.Get_SheetType() == kChartSheetKind);
}
void TXlsFile::Set_PrintLandscape(bool value) { ActiveSheetModel().PageSetup->Set_PrintLandscape(value); }

}  // namespace tabulon
