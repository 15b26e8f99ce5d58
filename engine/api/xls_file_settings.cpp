// Settings of the workbook and of its active sheet, as the workbook object's properties.
#include <cstring>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/messages.h"
#include "engine/core/object_records.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/calc_options.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/name_record_list.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/window_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/style_records.h"

namespace tabulon {

namespace {

// Bits of the sheet's default-row options.
constexpr std::int32_t kDefRowHeightNotAutomatic = 0x0001;
constexpr std::int32_t kDefRowHidden = 0x0002;

// Joins two bytes, low byte first, into a signed 16-bit number: 0x34 0x08 gives 0x0834, which is
// 2100, and 0xFF 0xFF gives -1. The caller must make sure that at + 1 still lies inside the data.
std::int32_t ReadInt16(const std::vector<std::uint8_t>& data, std::size_t at) {
  return static_cast<std::int16_t>(data[at] | (data[at + 1] << 8));
}

}  // namespace

// --- guards ---

void TXlsFile::CheckWorkbook() {
  // Only the globals have to be loaded. The sheets themselves may still be on their way, so
  // passing this guard does not mean that SheetModel can be used.
  if (!workbook_->Get_GlobalsLoaded()) TTbnMessages::ThrowException(TbnErr{2});
}

// activeSheet_ counts from 1, so a value below 1 means that no sheet is active. The upper end is
// enforced when the value is assigned, in Set_ActiveSheet.
void TXlsFile::CheckActiveSheet() {
  if (activeSheet_ < 1) TTbnMessages::ThrowException(TbnErr{2});
}

// Counts the sheets in the sheet list, not the names in the globals as GetSheetName does, because
// the number goes on to SheetModel, which needs the sheet object. With 3 sheets, both 0 and 4
// throw, and the error carries the limits 1 and 3.
void TXlsFile::CheckSheet(std::int32_t sheet) {
  const std::int32_t count = workbook_->Sheets().Get_Count();
  if (sheet < 1 || sheet > count) XlsMessages::ThrowException(XlsErr{34}, {sheet, 1, count});
}

// Turns the 1-based number of the interface into a zero-based list position. It does no check of
// its own, so the number must be checked before it gets here.
TSheet& TXlsFile::SheetModel(std::int32_t sheet) { return *workbook_->Sheets().Get_Item(sheet - 1); }

// Entry point for properties stored in the sheet object. The guard sits here, so the getters and
// setters built on it need none of their own, and changes made through the reference go straight
// into the live sheet.
TSheet& TXlsFile::ActiveSheetModel() {
  CheckActiveSheet();
  return SheetModel(activeSheet_);
}

// --- sheets ---

std::int32_t TXlsFile::Get_ActiveSheet() { return activeSheet_; }

// Both checks run before anything is stored, so a rejected number leaves the old active sheet in
// place in the workbook and in this object.
void TXlsFile::Set_ActiveSheet(std::int32_t value) {
  CheckWorkbook();
  CheckRange(value, 1, Get_SheetCount(), TbnParam::ActiveSheet);
  // A light clone moves only its own activeSheet_ and leaves the active sheet recorded in the
  // workbook alone. The workbook counts from zero: sheet 3 is stored there as 2.
  if (!IsLightClone) workbook_->Set_ActiveSheet(value - 1);
  activeSheet_ = value;
}

std::u16string TXlsFile::Get_ActiveSheetByName() { return Get_SheetName(); }

// A name that is not found cannot change the active sheet: either the lookup throws, or its -1
// fails the range check in Set_ActiveSheet.
void TXlsFile::Set_ActiveSheetByName(const std::u16string& value) { Set_ActiveSheet(GetSheetIndex(value)); }

std::int32_t TXlsFile::GetSheetIndex(const std::u16string& sheetName, bool raiseWhenMissing) {
  CheckWorkbook();
  std::int32_t index = -1;
  // FindSheet fills in a zero-based position, so a match on the first sheet comes back as 1. A
  // missing sheet gives -1 and not 0 when the caller asked for no exception.
  if (workbook_->FindSheet(sheetName, index)) return index + 1;
  if (raiseWhenMissing) TTbnMessages::ThrowException(TbnErr{9}, {sheetName});
  return -1;
}

std::u16string TXlsFile::GetSheetName(std::int32_t sheetIndex) {
  CheckWorkbook();
  // Checked against the globals, which name every sheet before the sheets load: a virtual-mode
  // open asks for the names then.
  const std::int32_t count = Get_SheetCount();
  if (sheetIndex < 1 || sheetIndex > count)
    TTbnMessages::ThrowException(TbnErr{5}, {u"sheetIndex", sheetIndex, 1, count});
  return workbook_->Globals().GetSheetName(sheetIndex - 1);
}

// Comes from the globals, so it is right even before the sheet objects load. CheckSheet counts the
// sheet list instead.
std::int32_t TXlsFile::Get_SheetCount() { return workbook_->Globals().Get_SheetCount(); }

std::int32_t TXlsFile::Get_SheetCountVisible() {
  std::int32_t visible = 0;
  const TWorkbookGlobals& globals = workbook_->Globals();
  // Only the exact state Visible counts, so a sheet in another state is left out, however it was
  // hidden. The states come from the globals and no sheet object is needed.
  for (std::int32_t i = 0; i < globals.Get_SheetCount(); ++i)
    if (globals.GetSheetVisible(i) == TXlsSheetVisible::Visible) ++visible;
  return visible;
}

std::u16string TXlsFile::Get_SheetName() {
  CheckWorkbook();
  CheckActiveSheet();
  return workbook_->Globals().GetSheetName(activeSheet_ - 1);
}

void TXlsFile::Set_SheetName(const std::u16string& value) {
  CheckWorkbook();
  CheckActiveSheet();
  workbook_->Globals().SetSheetName(activeSheet_ - 1, value);
}

std::u16string TXlsFile::Get_SheetCodeName() { return ActiveSheetModel().Get_CodeName(); }

// The active sheet is resolved first, so a missing one is reported before the macro check. A
// workbook with macros refuses the change because its VBA project ties a sheet's code module to
// the code name.
void TXlsFile::Set_SheetCodeName(const std::u16string& value) {
  TSheet& sheet = ActiveSheetModel();
  if (workbook_->Globals().Get_HasMacro()) XlsMessages::ThrowException(XlsErr{48});
  sheet.Set_CodeName(value);
}

TXlsSheetVisible TXlsFile::Get_SheetVisible() {
  CheckActiveSheet();
  return workbook_->Globals().GetSheetVisible(activeSheet_ - 1);
}

void TXlsFile::Set_SheetVisible(TXlsSheetVisible value) {
  CheckActiveSheet();
  workbook_->Globals().SetSheetVisible(activeSheet_ - 1, value);
}

std::int32_t TXlsFile::Get_FirstSheetVisible() {
  CheckWorkbook();
  return workbook_->Globals().GetFirstSheetVisible() + 1;
}

// The interface counts from 1 and the globals from zero: setting 3 stores 2, and the getter adds
// the 1 back.
void TXlsFile::Set_FirstSheetVisible(std::int32_t value) {
  CheckWorkbook();
  CheckRange(value, 1, Get_SheetCount(), TbnParam::FirstSheetVisible);
  workbook_->Globals().SetFirstSheetVisible(value - 1);
}

std::int32_t TXlsFile::Get_RowCount() { return ActiveSheetModel().Cells->Get_Count(); }

std::int32_t TXlsFile::Get_ColCount() {
  TSheet& sheet = ActiveSheetModel();
  // Formatted columns can reach past the last cell, and cells can reach past the last formatted
  // column, so the larger count wins: 5 from the columns and 8 from the cells give 8.
  return std::max(sheet.Columns->Get_ColCount(), sheet.Cells->Get_ColCount());
}

// --- window flags of the active sheet ---

bool TXlsFile::Get_HideZeroValues() {
  // With no active sheet this answers false where most sheet properties throw. A sheet without a
  // window record reads as false too.
  if (activeSheet_ < 1) return false;
  const TSheet& sheet = SheetModel(activeSheet_);
  return sheet.Window && sheet.Window->Window2 && sheet.Window->Window2->Get_HideZeroValues();
}

void TXlsFile::Set_HideZeroValues(bool value) {
  TSheet& sheet = ActiveSheetModel();
  // Window2 may be absent, as the getter allows for. The required records must be in place before
  // the next line dereferences it.
  sheet.Window->EnsureRequiredRecords(sheet.Get_SheetType());
  sheet.Window->Window2->Set_HideZeroValues(value);
}

// A missing Window2 record reads as false, but a missing active sheet throws here, unlike in
// Get_HideZeroValues.
bool TXlsFile::Get_ShowGridLines() {
  TSheet& sheet = ActiveSheetModel();
  return sheet.Window->Window2 && sheet.Window->Window2->Get_ShowGridLines();
}

void TXlsFile::Set_ShowGridLines(bool value) {
  TSheet& sheet = ActiveSheetModel();
  sheet.Window->EnsureRequiredRecords(sheet.Get_SheetType());
  sheet.Window->Window2->Set_ShowGridLines(value);
}

// --- default rows ---

bool TXlsFile::Get_DefaultRowHeightAutomatic() {
  // The stored bit has the opposite sense of the property: it marks a height that is not
  // automatic, so flags of 0 give true.
  return (ActiveSheetModel().SheetGlobals->Get_DefRowFlags() & kDefRowHeightNotAutomatic) == 0;
}

void TXlsFile::Set_DefaultRowHeightAutomatic(bool value) {
  TSheetGlobals& globals = *ActiveSheetModel().SheetGlobals;
  const std::int32_t flags = globals.Get_DefRowFlags();
  // True clears the bit and false sets it, while the other bits stay: flags 0x0003 with true
  // become 0x0002, and the rows remain hidden by default.
  globals.Set_DefRowFlags(value ? flags & ~kDefRowHeightNotAutomatic : flags | kDefRowHeightNotAutomatic);
}

bool TXlsFile::Get_DefaultRowHidden() {
  return (ActiveSheetModel().SheetGlobals->Get_DefRowFlags() & kDefRowHidden) != 0;
}

void TXlsFile::Set_DefaultRowHidden(bool value) {
  TSheetGlobals& globals = *ActiveSheetModel().SheetGlobals;
  const std::int32_t flags = globals.Get_DefRowFlags();
  // Here the bit has the same sense as the property, so true sets it: 0x0001 becomes 0x0003 and
  // the height bit is kept.
  globals.Set_DefRowFlags(value ? flags | kDefRowHidden : flags & ~kDefRowHidden);
}

// --- printing ---

std::int32_t TXlsFile::Get_PrintPaperSize() {
  TPageSetup& setup = *ActiveSheetModel().PageSetup;
  // 0 is the answer when the sheet has no setup record; reading does not create one.
  return setup.Setup ? setup.Setup->Get_PaperSize() : 0;
}

void TXlsFile::Set_PrintPaperSize(std::int32_t value) {
  TSheet& sheet = ActiveSheetModel();
  // The setup record must exist before the paper size is written to it. Chart sheets are told
  // apart because their required records are requested with a flag of their own.
  sheet.PageSetup->EnsureRequiredRecords(sheet.Get_SheetType() == kChartSheetKind);
  sheet.PageSetup->Setup->Set_PaperSize(value);
}

// Tries the sources in order: the paper number of the sheet, then the printer driver's block, then
// A4. The block is read only if the number gives no usable width, so a known paper number wins
// over the driver.
TPaperDimensions TXlsFile::Get_PrintPaperDimensions() {
  TSheet& sheet = ActiveSheetModel();
  TPaperDimensions result = TPaperDimensions::Create(static_cast<TPaperSize>(Get_PrintPaperSize()));
  if (result.Width <= 0) {
    // An unknown paper: the printer driver's device-mode block may name the paper or its size.
    const TPrinterDriverSettings driver = sheet.PageSetup->Get_PrinterDriverSettings();
    const std::vector<std::uint8_t>& data = driver.GetData();
    // The highest byte read below is at 85, the second half of the width at 84, so this size
    // covers every read. A block that does not start with two zero bytes is ignored.
    if (data.size() > 86 && data[0] == 0 && data[1] == 0) {
      // Four bytes, low byte first, form a mask that tells which of the later fields hold a value.
      // The top byte is widened to unsigned before the shift so that it cannot run into the sign
      // bit.
      const std::uint32_t fields = static_cast<std::uint32_t>(data[74]) | (data[75] << 8) | (data[76] << 16) |
                                   (static_cast<std::uint32_t>(data[77]) << 24);
      if ((fields & 2) != 0) {
        // Bit 2 says that a paper number is present at 80. If that number is unknown as well, A4
        // stands in, so that a width or height given alone below still has a partner.
        result = TPaperDimensions::Create(static_cast<TPaperSize>(ReadInt16(data, 80)));
        if (result.Width <= 0) result = TPaperDimensions::Create(TPaperSize::A4);
      }
      // Explicit sizes come after the paper number and so replace its sides. They are in tenths of
      // a millimetre: 2100 becomes 210 mm. A side whose bit is clear keeps what the paper number
      // gave.
      if ((fields & 8) != 0) {
        result.PaperName = u"Custom";
        result.Width = TPaperDimensions::mm(ReadInt16(data, 84) / 10.0);
      }
      if ((fields & 4) != 0) {
        result.PaperName = u"Custom";
        result.Height = TPaperDimensions::mm(ReadInt16(data, 82) / 10.0);
      }
    }
  }
  // Catches a result that is still incomplete, such as a block that gave a width but no height and
  // no paper number. The cleared name sets this fallback apart from a sheet that really asks for
  // A4.
  if (result.Width <= 0 || result.Height <= 0) {
    result = TPaperDimensions::Create(TPaperSize::A4);
    result.PaperName.clear();
  }
  return result;
}

// --- workbook ---

bool TXlsFile::Get_AllowEnteringEmptyStrings() { return allowEnteringEmptyStrings_; }
void TXlsFile::Set_AllowEnteringEmptyStrings(bool value) { allowEnteringEmptyStrings_ = value; }
bool TXlsFile::Get_AllowEnteringUnknownFunctionsAndNames() { return allowEnteringUnknownFunctionsAndNames_; }
void TXlsFile::Set_AllowEnteringUnknownFunctionsAndNames(bool value) {
  allowEnteringUnknownFunctionsAndNames_ = value;
}

std::int32_t TXlsFile::Get_FormatCount() {
  CheckWorkbook();
  // Counts the cell formats only; the formats behind named styles are kept apart from them and are
  // not included.
  return workbook_->Globals().Get_CellXFs().Get_Count();
}

std::int32_t TXlsFile::Get_FontCount() { return workbook_->Globals().Get_Fonts().Get_Count(); }

TTbnFont TXlsFile::Get_GetDefaultFont() { return workbook_->Globals().GetDefaultFont(); }

// Takes the font of cell format 0, where Get_GetDefaultFont asks the globals for their default
// font.
TTbnFont TXlsFile::Get_GetDefaultFontNormalStyle() {
  CheckWorkbook();
  return GetFormat(0).Font;
}

std::int32_t TXlsFile::Get_StyleCount() { return workbook_->Globals().Get_Styles().Get_Count(); }

std::int32_t TXlsFile::Get_NamedRangeCount() {
  CheckWorkbook();
  return workbook_->Globals().Get_Names().Get_Count();
}

bool TXlsFile::Get_OptionsDates1904() { return workbook_->Globals().Date1904; }
// Only the flag changes and no cell is converted. A serial number already in a cell therefore
// reads as a date 1462 days later once the 1904 system is on.
void TXlsFile::Set_OptionsDates1904(bool value) {
  CheckActiveSheet();
  workbook_->Globals().Date1904 = value;
}
// The guard asks for an active sheet, yet the value belongs to the whole workbook, so switching
// sheets does not change it. The same holds for the options below.
bool TXlsFile::Get_OptionsR1C1() {
  CheckActiveSheet();
  return workbook_->Get_R1C1();
}
void TXlsFile::Set_OptionsR1C1(bool value) {
  CheckActiveSheet();
  workbook_->Set_R1C1(value);
}
bool TXlsFile::Get_OptionsSaveExternalLinkValues() {
  CheckActiveSheet();
  return workbook_->Globals().Get_SaveExternalLinkValues();
}
void TXlsFile::Set_OptionsSaveExternalLinkValues(bool value) {
  CheckActiveSheet();
  workbook_->Globals().Set_SaveExternalLinkValues(value);
}
bool TXlsFile::Get_OptionsPrecisionAsDisplayed() {
  CheckActiveSheet();
  return workbook_->Globals().PrecisionAsDisplayed;
}
void TXlsFile::Set_OptionsPrecisionAsDisplayed(bool value) {
  CheckActiveSheet();
  workbook_->Globals().PrecisionAsDisplayed = value;
}
bool TXlsFile::Get_OptionsForceFullRecalc() {
  CheckActiveSheet();
  return workbook_->Globals().Get_ForceFullRecalc();
}
void TXlsFile::Set_OptionsForceFullRecalc(bool value) {
  CheckActiveSheet();
  workbook_->Globals().Set_ForceFullRecalc(value);
}
// True for the mode Always alone. The other modes all read as false here, and
// Get_OptionsFullRecalcOnLoadMode tells them apart.
bool TXlsFile::Get_OptionsFullRecalcOnLoad() {
  CheckActiveSheet();
  return workbook_->Globals().FullRecalcOnLoadMode ==
         static_cast<std::int32_t>(TFullRecalcOnLoadMode::Always);
}
TFullRecalcOnLoadMode TXlsFile::Get_OptionsFullRecalcOnLoadMode() {
  CheckActiveSheet();
  return static_cast<TFullRecalcOnLoadMode>(workbook_->Globals().FullRecalcOnLoadMode);
}
void TXlsFile::Set_OptionsFullRecalcOnLoadMode(TFullRecalcOnLoadMode value) {
  CheckActiveSheet();
  workbook_->Globals().FullRecalcOnLoadMode = static_cast<std::int32_t>(value);
}
bool TXlsFile::Get_OptionsRecalcCircularReferences() {
  CheckActiveSheet();
  return workbook_->Globals().CalcOptions.Iteration;
}
// CalcCount and Delta are left as they are, so the limits outlast switching iteration off and on
// again.
void TXlsFile::Set_OptionsRecalcCircularReferences(bool value) {
  CheckActiveSheet();
  workbook_->Globals().CalcOptions.Iteration = value;
}
std::int32_t TXlsFile::Get_OptionsRecalcMaxIterations() {
  CheckActiveSheet();
  return workbook_->Globals().CalcOptions.CalcCount;
}
void TXlsFile::Set_OptionsRecalcMaxIterations(std::int32_t value) {
  CheckActiveSheet();
  workbook_->Globals().CalcOptions.CalcCount = value;
}
double TXlsFile::Get_OptionsRecalcMaxChange() {
  CheckActiveSheet();
  return workbook_->Globals().CalcOptions.Delta;
}
void TXlsFile::Set_OptionsRecalcMaxChange(double value) {
  CheckActiveSheet();
  workbook_->Globals().CalcOptions.Delta = value;
}
TSheetCalcMode TXlsFile::Get_OptionsRecalcMode() {
  CheckActiveSheet();
  return static_cast<TSheetCalcMode>(workbook_->Globals().CalcOptions.CalcMode);
}
// This mode lives in the workbook's calculation options. It is separate from recalcMode_, which
// Set_RecalcMode writes and Set_NeedsRecalc consults.
void TXlsFile::Set_OptionsRecalcMode(TSheetCalcMode value) {
  CheckActiveSheet();
  workbook_->Globals().CalcOptions.CalcMode = static_cast<std::int32_t>(value);
}

// The mode has to be chosen before a workbook is open: once the globals are loaded and there is at
// least one sheet, the call throws and the old mode stays.
void TXlsFile::Set_RecalcMode(std::int32_t value) {
  if (workbook_->Get_GlobalsLoaded() && workbook_->Sheets().Get_Count() > 0)
    TTbnMessages::ThrowException(TbnErr{58}, {u"RecalcMode"});
  recalcMode_ = value;
}
std::int32_t TXlsFile::Get_RecalcVersion() { return recalcVersion_; }

bool TXlsFile::Get_NeedsRecalc() { return needsRecalc_; }
void TXlsFile::Set_NeedsRecalc(bool value) {
  needsRecalc_ = value;
  // Cell values may have changed: conditional formats read them again before their next answer.
  if (workbook_ != nullptr) ++workbook_->Globals().CellValuesVersion;
  // In mode 3, marking the workbook as changed recalculates it at once. This comes last so that
  // the recalculation finds the flag set and the version already raised. Clearing the flag never
  // starts one.
  if (value && recalcMode_ == 3) Recalc(false);
}
bool TXlsFile::Get_Recalculating() { return recalculating_; }

// A value outside the open range from 0 to 2 is dropped without an error and the earlier
// correction stays: 1.99 is taken, while 0, 2.0 and NaN are ignored.
void TXlsFile::Set_WidthCorrection(double value) {
  if (value > 0 && value < 2.0) widthCorrection_ = value;
}
void TXlsFile::Set_HeightCorrection(double value) {
  if (value > 0 && value < 2.0) heightCorrection_ = value;
}
void TXlsFile::Set_ScreenScaling(std::int32_t value) {
  // Unlike the two corrections above, a scaling outside 100 to 500 is reported instead of ignored.
  CheckRange(value, 100, 500, TbnParam::ScreenScaling);
  screenScaling_ = value;
}

// The cache belongs to the workbook's globals. The caller must not delete the pointer or hold it
// longer than they live.
TFunctionCache* TXlsFile::Get_FunctionCache() { return &workbook_->Globals().Get_FunctionCache(); }

}  // namespace tabulon
