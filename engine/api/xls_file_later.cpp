// Operations whose subsystems are not built yet: each raises the not-supported error naming it, so
// nothing is dropped in silence. A family moves to its own file as it is built.
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/graphics/ui_color.h"
#include "engine/styles/drawing_color.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

namespace {

[[noreturn]] void LaterFamilyNotSupported(const char* operation) {
  std::u16string name;
  for (const char* p = operation; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
  throw ETabulonException(u"The workbook operation " + name + u" is not supported yet.");
}

}  // namespace

// Properties
std::u16string TXlsFile::Get_ActiveFileName() { LaterFamilyNotSupported("Get_ActiveFileName"); }
void TXlsFile::Set_ActiveFileName(const std::u16string&) { LaterFamilyNotSupported("Set_ActiveFileName"); }
std::int32_t TXlsFile::Get_ActiveSheet() { LaterFamilyNotSupported("Get_ActiveSheet"); }
void TXlsFile::Set_ActiveSheet(std::int32_t) { LaterFamilyNotSupported("Set_ActiveSheet"); }
std::u16string TXlsFile::Get_ActiveSheetByName() { LaterFamilyNotSupported("Get_ActiveSheetByName"); }
void TXlsFile::Set_ActiveSheetByName(const std::u16string&) {
  LaterFamilyNotSupported("Set_ActiveSheetByName");
}
std::int32_t TXlsFile::Get_SheetCount() { LaterFamilyNotSupported("Get_SheetCount"); }
std::int32_t TXlsFile::Get_SheetCountVisible() { LaterFamilyNotSupported("Get_SheetCountVisible"); }
std::u16string TXlsFile::Get_SheetName() { LaterFamilyNotSupported("Get_SheetName"); }
void TXlsFile::Set_SheetName(const std::u16string&) { LaterFamilyNotSupported("Set_SheetName"); }
std::u16string TXlsFile::Get_SheetCodeName() { LaterFamilyNotSupported("Get_SheetCodeName"); }
void TXlsFile::Set_SheetCodeName(const std::u16string&) { LaterFamilyNotSupported("Set_SheetCodeName"); }
std::int32_t TXlsFile::Get_SheetID() { LaterFamilyNotSupported("Get_SheetID"); }
TXlsSheetVisible TXlsFile::Get_SheetVisible() { LaterFamilyNotSupported("Get_SheetVisible"); }
void TXlsFile::Set_SheetVisible(TXlsSheetVisible) { LaterFamilyNotSupported("Set_SheetVisible"); }
bool TXlsFile::Get_AllowEnteringEmptyStrings() { LaterFamilyNotSupported("Get_AllowEnteringEmptyStrings"); }
void TXlsFile::Set_AllowEnteringEmptyStrings(bool) {
  LaterFamilyNotSupported("Set_AllowEnteringEmptyStrings");
}
bool TXlsFile::Get_AllowEnteringUnknownFunctionsAndNames() {
  LaterFamilyNotSupported("Get_AllowEnteringUnknownFunctionsAndNames");
}
void TXlsFile::Set_AllowEnteringUnknownFunctionsAndNames(bool) {
  LaterFamilyNotSupported("Set_AllowEnteringUnknownFunctionsAndNames");
}
std::int32_t TXlsFile::Get_FormatCount() { LaterFamilyNotSupported("Get_FormatCount"); }
std::int32_t TXlsFile::Get_FontCount() { LaterFamilyNotSupported("Get_FontCount"); }
TTbnFont TXlsFile::Get_GetDefaultFont() { LaterFamilyNotSupported("Get_GetDefaultFont"); }
TTbnFont TXlsFile::Get_GetDefaultFontNormalStyle() {
  LaterFamilyNotSupported("Get_GetDefaultFontNormalStyle");
}
std::int32_t TXlsFile::Get_StyleCount() { LaterFamilyNotSupported("Get_StyleCount"); }
std::int32_t TXlsFile::Get_RowCount() { LaterFamilyNotSupported("Get_RowCount"); }
std::int32_t TXlsFile::Get_ColCount() { LaterFamilyNotSupported("Get_ColCount"); }
std::int32_t TXlsFile::Get_NamedRangeCount() { LaterFamilyNotSupported("Get_NamedRangeCount"); }
bool TXlsFile::Get_OptionsDates1904() { LaterFamilyNotSupported("Get_OptionsDates1904"); }
bool TXlsFile::Get_HideZeroValues() { LaterFamilyNotSupported("Get_HideZeroValues"); }
void TXlsFile::Set_OptionsDates1904(bool) { LaterFamilyNotSupported("Set_OptionsDates1904"); }
bool TXlsFile::Get_OptionsR1C1() { LaterFamilyNotSupported("Get_OptionsR1C1"); }
void TXlsFile::Set_OptionsR1C1(bool) { LaterFamilyNotSupported("Set_OptionsR1C1"); }
bool TXlsFile::Get_OptionsSaveExternalLinkValues() {
  LaterFamilyNotSupported("Get_OptionsSaveExternalLinkValues");
}
void TXlsFile::Set_OptionsSaveExternalLinkValues(bool) {
  LaterFamilyNotSupported("Set_OptionsSaveExternalLinkValues");
}
bool TXlsFile::Get_OptionsPrecisionAsDisplayed() {
  LaterFamilyNotSupported("Get_OptionsPrecisionAsDisplayed");
}
void TXlsFile::Set_OptionsPrecisionAsDisplayed(bool) {
  LaterFamilyNotSupported("Set_OptionsPrecisionAsDisplayed");
}
bool TXlsFile::Get_OptionsForceFullRecalc() { LaterFamilyNotSupported("Get_OptionsForceFullRecalc"); }
void TXlsFile::Set_OptionsForceFullRecalc(bool) { LaterFamilyNotSupported("Set_OptionsForceFullRecalc"); }
bool TXlsFile::Get_OptionsFullRecalcOnLoad() { LaterFamilyNotSupported("Get_OptionsFullRecalcOnLoad"); }
TFullRecalcOnLoadMode TXlsFile::Get_OptionsFullRecalcOnLoadMode() {
  LaterFamilyNotSupported("Get_OptionsFullRecalcOnLoadMode");
}
void TXlsFile::Set_OptionsFullRecalcOnLoadMode(TFullRecalcOnLoadMode) {
  LaterFamilyNotSupported("Set_OptionsFullRecalcOnLoadMode");
}
bool TXlsFile::Get_OptionsRecalcCircularReferences() {
  LaterFamilyNotSupported("Get_OptionsRecalcCircularReferences");
}
void TXlsFile::Set_OptionsRecalcCircularReferences(bool) {
  LaterFamilyNotSupported("Set_OptionsRecalcCircularReferences");
}
std::int32_t TXlsFile::Get_OptionsRecalcMaxIterations() {
  LaterFamilyNotSupported("Get_OptionsRecalcMaxIterations");
}
void TXlsFile::Set_OptionsRecalcMaxIterations(std::int32_t) {
  LaterFamilyNotSupported("Set_OptionsRecalcMaxIterations");
}
double TXlsFile::Get_OptionsRecalcMaxChange() { LaterFamilyNotSupported("Get_OptionsRecalcMaxChange"); }
void TXlsFile::Set_OptionsRecalcMaxChange(double) { LaterFamilyNotSupported("Set_OptionsRecalcMaxChange"); }
TSheetCalcMode TXlsFile::Get_OptionsRecalcMode() { LaterFamilyNotSupported("Get_OptionsRecalcMode"); }
void TXlsFile::Set_OptionsRecalcMode(TSheetCalcMode) { LaterFamilyNotSupported("Set_OptionsRecalcMode"); }
std::int32_t TXlsFile::Get_RecalcVersion() { LaterFamilyNotSupported("Get_RecalcVersion"); }
bool TXlsFile::Get_HasXlsxMacroProject() { LaterFamilyNotSupported("Get_HasXlsxMacroProject"); }
bool TXlsFile::Get_NeedsRecalc() { LaterFamilyNotSupported("Get_NeedsRecalc"); }
void TXlsFile::Set_NeedsRecalc(bool) { LaterFamilyNotSupported("Set_NeedsRecalc"); }
bool TXlsFile::Get_Recalculating() { LaterFamilyNotSupported("Get_Recalculating"); }
TFunctionCache* TXlsFile::Get_FunctionCache() { LaterFamilyNotSupported("Get_FunctionCache"); }

// Services for the readers, writers and the formula engine
void TXlsFile::GetSheetsFromExternSheet(std::int32_t, std::int32_t&, std::int32_t&, bool&, std::u16string&,
                                        std::u16string&, std::u16string&) {
  LaterFamilyNotSupported("GetSheetsFromExternSheet");
}
std::int32_t TXlsFile::PartialSheetCount() { LaterFamilyNotSupported("PartialSheetCount"); }
TCellValue TXlsFile::GetCellValueAndRecalc(std::int32_t, std::int32_t, std::int32_t, std::int32_t&,
                                           TCalcState*, TCalcStack) {
  LaterFamilyNotSupported("GetCellValueAndRecalc");
}
double TXlsFile::GetCellValueNumericAndRecalc(std::int32_t, std::int32_t, std::int32_t, TCalcState*,
                                              TCalcStack, TCellValueKind&, std::int32_t&) {
  LaterFamilyNotSupported("GetCellValueNumericAndRecalc");
}
std::u16string TXlsFile::GetFormatString(std::int32_t) { LaterFamilyNotSupported("GetFormatString"); }
std::u16string TXlsFile::GetCellVisibleFormatDef(std::int32_t, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("GetCellVisibleFormatDef");
}
TXlsCellRange TXlsFile::GetWhatIfTable(std::int32_t, std::int32_t, std::int32_t, TCellAddress&,
                                       TCellAddress&) {
  LaterFamilyNotSupported("GetWhatIfTable");
}
TParsedTokenList* TXlsFile::GetNamedRangeData(std::int32_t, bool&, bool&, std::u16string&) {
  LaterFamilyNotSupported("GetNamedRangeData");
}
TParsedTokenList* TXlsFile::GetNamedRangeData(std::int32_t, std::int32_t, std::u16string&, bool&,
                                              std::u16string&, std::int32_t&) {
  LaterFamilyNotSupported("GetNamedRangeData");
}
INameRecordList* TXlsFile::GetNameRecordList() { LaterFamilyNotSupported("GetNameRecordList"); }
TCellValue TXlsFile::EvaluateNamedRange(std::int32_t, std::int32_t, TBaseAggregate*, TCalcState*,
                                        TCalcStack) {
  LaterFamilyNotSupported("EvaluateNamedRange");
}
std::int32_t TXlsFile::AddEmptyName(const std::u16string&, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("AddEmptyName");
}
void TXlsFile::InternalRecalc(bool, TUnsupportedFormulaList*) { LaterFamilyNotSupported("InternalRecalc"); }
TExcelFile* TXlsFile::GetSupportingFile(const std::u16string&) {
  LaterFamilyNotSupported("GetSupportingFile");
}
void TXlsFile::SetRecalculating(bool) { LaterFamilyNotSupported("SetRecalculating"); }
void TXlsFile::CleanFlags() { LaterFamilyNotSupported("CleanFlags"); }
void TXlsFile::PushCalcState(TCalcState*, TCalcStack) { LaterFamilyNotSupported("PushCalcState"); }
void TXlsFile::PopCalcState() { LaterFamilyNotSupported("PopCalcState"); }
TCalcStateAndStack TXlsFile::CurrentCalcState() { LaterFamilyNotSupported("CurrentCalcState"); }
TUserDefinedFunction* TXlsFile::GetUserDefinedFunction(const std::u16string&) {
  LaterFamilyNotSupported("GetUserDefinedFunction");
}
TUserDefinedFunctionContainer* TXlsFile::GetUserDefinedFunctionFromDisplayName(const std::u16string&) {
  LaterFamilyNotSupported("GetUserDefinedFunctionFromDisplayName");
}
void TXlsFile::EnsureAddInExternalName(const std::u16string&, std::int32_t&, std::int32_t&) {
  LaterFamilyNotSupported("EnsureAddInExternalName");
}
void TXlsFile::EnsureAddInInternalName(const std::u16string&, bool, std::int32_t&) {
  LaterFamilyNotSupported("EnsureAddInInternalName");
}
std::int32_t TXlsFile::EnsureExternName(std::int32_t, const std::u16string&) {
  LaterFamilyNotSupported("EnsureExternName");
}
void TXlsFile::AddUnsupported(TUnsupportedFormulaErrorType, const std::u16string&) {
  LaterFamilyNotSupported("AddUnsupported");
}
bool TXlsFile::DoingRecalcVerify() { LaterFamilyNotSupported("DoingRecalcVerify"); }
void TXlsFile::SetUnsupportedFormulaList(TUnsupportedFormulaList*) {
  LaterFamilyNotSupported("SetUnsupportedFormulaList");
}
void TXlsFile::SetUnsupportedFormulaCellAddress(const TCellAddress&) {
  LaterFamilyNotSupported("SetUnsupportedFormulaCellAddress");
}
std::int32_t TXlsFile::GetExternSheet(const std::u16string&, bool, bool, bool) {
  LaterFamilyNotSupported("GetExternSheet");
}
std::int32_t TXlsFile::GetExternSheet(const std::u16string&, bool, bool, bool, bool, bool&, std::int32_t&) {
  LaterFamilyNotSupported("GetExternSheet");
}
std::int32_t TXlsFile::AddSheetRef(std::int32_t) { LaterFamilyNotSupported("AddSheetRef"); }

// Files
void TXlsFile::NewFile(std::int32_t, TExcelVersion) { LaterFamilyNotSupported("NewFile"); }
void TXlsFile::Open(const std::u16string&, TFileFormats, char16_t, std::int32_t, std::int32_t,
                    std::span<const TColumnImportType>, std::span<const std::u16string>, TEncoding*, bool) {
  LaterFamilyNotSupported("Open");
}
void TXlsFile::Open(rtl::TStream&, TFileFormats, char16_t, std::int32_t, std::int32_t,
                    std::span<const TColumnImportType>, std::span<const std::u16string>, TEncoding*, bool) {
  LaterFamilyNotSupported("Open");
}
void TXlsFile::Save(const std::u16string&, TFileFormats, char16_t, TEncoding*) {
  LaterFamilyNotSupported("Save");
}
void TXlsFile::Save(rtl::TStream&, TFileFormats, char16_t, TEncoding*) { LaterFamilyNotSupported("Save"); }
void TXlsFile::SaveForHashing(rtl::TStream&, std::uint8_t) { LaterFamilyNotSupported("SaveForHashing"); }
TFileFormats TXlsFile::Get_FileFormatWhenOpened() { LaterFamilyNotSupported("Get_FileFormatWhenOpened"); }
bool TXlsFile::Get_IsXltTemplate() { LaterFamilyNotSupported("Get_IsXltTemplate"); }
void TXlsFile::Set_IsXltTemplate(bool) { LaterFamilyNotSupported("Set_IsXltTemplate"); }

// Sheets and page breaks
std::int32_t TXlsFile::GetSheetIndex(const std::u16string&, bool) {
  LaterFamilyNotSupported("GetSheetIndex");
}
std::u16string TXlsFile::GetSheetName(std::int32_t) { LaterFamilyNotSupported("GetSheetName"); }
std::int32_t TXlsFile::GetSheetIndexFromID(std::int32_t) { LaterFamilyNotSupported("GetSheetIndexFromID"); }
TXlsSheetVisible TXlsFile::GetSheetVisible(std::int32_t) { LaterFamilyNotSupported("GetSheetVisible"); }
void TXlsFile::InsertAndCopySheets(std::int32_t, std::int32_t, std::int32_t, TExcelFile*) {
  LaterFamilyNotSupported("InsertAndCopySheets");
}
void TXlsFile::InsertAndCopySheets(std::span<const std::int32_t>, std::int32_t, TExcelFile*) {
  LaterFamilyNotSupported("InsertAndCopySheets");
}
void TXlsFile::ClearSheet() { LaterFamilyNotSupported("ClearSheet"); }
void TXlsFile::DeleteSheet(std::int32_t) { LaterFamilyNotSupported("DeleteSheet"); }
bool TXlsFile::GetSheetSelected(std::int32_t) { LaterFamilyNotSupported("GetSheetSelected"); }
void TXlsFile::SetSheetSelected(std::int32_t, bool) { LaterFamilyNotSupported("SetSheetSelected"); }
bool TXlsFile::HasHPageBreak(std::int32_t) { LaterFamilyNotSupported("HasHPageBreak"); }
bool TXlsFile::HasVPageBreak(std::int32_t) { LaterFamilyNotSupported("HasVPageBreak"); }
void TXlsFile::InsertHPageBreak(std::int32_t) { LaterFamilyNotSupported("InsertHPageBreak"); }
void TXlsFile::InsertVPageBreak(std::int32_t) { LaterFamilyNotSupported("InsertVPageBreak"); }
void TXlsFile::DeleteHPageBreak(std::int32_t) { LaterFamilyNotSupported("DeleteHPageBreak"); }
void TXlsFile::DeleteVPageBreak(std::int32_t) { LaterFamilyNotSupported("DeleteVPageBreak"); }
void TXlsFile::ClearPageBreaks() { LaterFamilyNotSupported("ClearPageBreaks"); }
void TXlsFile::KeepRowsTogether(std::int32_t, std::int32_t, std::int32_t, bool) {
  LaterFamilyNotSupported("KeepRowsTogether");
}
void TXlsFile::KeepColsTogether(std::int32_t, std::int32_t, std::int32_t, bool) {
  LaterFamilyNotSupported("KeepColsTogether");
}
std::int32_t TXlsFile::GetKeepRowsTogether(std::int32_t) { LaterFamilyNotSupported("GetKeepRowsTogether"); }
std::int32_t TXlsFile::GetKeepColsTogether(std::int32_t) { LaterFamilyNotSupported("GetKeepColsTogether"); }
bool TXlsFile::HasKeepRowsTogether() { LaterFamilyNotSupported("HasKeepRowsTogether"); }
bool TXlsFile::HasKeepColsTogether() { LaterFamilyNotSupported("HasKeepColsTogether"); }
void TXlsFile::AutoPageBreaks(std::int32_t, std::int32_t) { LaterFamilyNotSupported("AutoPageBreaks"); }

// Cell values and text
TCellValue TXlsFile::GetCellValue(std::int32_t, std::int32_t, std::int32_t&) {
  LaterFamilyNotSupported("GetCellValue");
}
TCellValue TXlsFile::GetCellValue(std::int32_t, std::int32_t, std::int32_t, std::int32_t&) {
  LaterFamilyNotSupported("GetCellValue");
}
TCellValue TXlsFile::GetCellValueIndexed(std::int32_t, std::int32_t, std::int32_t, std::int32_t&) {
  LaterFamilyNotSupported("GetCellValueIndexed");
}
void TXlsFile::SetCellValue(std::int32_t, std::int32_t, const TCellValue&, std::int32_t) {
  LaterFamilyNotSupported("SetCellValue");
}
void TXlsFile::SetCellValue(std::int32_t, std::int32_t, const std::u16string&, std::int32_t) {
  LaterFamilyNotSupported("SetCellValue");
}
void TXlsFile::SetCellValue(std::int32_t, std::int32_t, const TRichString&, std::int32_t) {
  LaterFamilyNotSupported("SetCellValue");
}
void TXlsFile::SetCellValue(std::int32_t, std::int32_t, double, std::int32_t) {
  LaterFamilyNotSupported("SetCellValue");
}
void TXlsFile::SetCellValue(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("SetCellValue");
}
void TXlsFile::SetCellValue(std::int32_t, std::int32_t, std::int32_t, const TCellValue&, std::int32_t) {
  LaterFamilyNotSupported("SetCellValue");
}
void TXlsFile::SetCellValue(std::int32_t, std::int32_t, std::int32_t, const std::u16string&, std::int32_t) {
  LaterFamilyNotSupported("SetCellValue");
}
void TXlsFile::SetCellValue(std::int32_t, std::int32_t, std::int32_t, double, std::int32_t) {
  LaterFamilyNotSupported("SetCellValue");
}
void TXlsFile::SetCellValue(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("SetCellValue");
}
TCellValue TXlsFile::ConvertString(const TRichString&, std::int32_t&, std::span<const std::u16string>) {
  LaterFamilyNotSupported("ConvertString");
}
void TXlsFile::SetCellFromString(std::int32_t, std::int32_t, const TRichString&, std::int32_t,
                                 std::span<const std::u16string>) {
  LaterFamilyNotSupported("SetCellFromString");
}
TRichString TXlsFile::GetStringFromCell(std::int32_t, std::int32_t, std::int32_t, std::int32_t&,
                                        TExcelColor&) {
  LaterFamilyNotSupported("GetStringFromCell");
}
TRichString TXlsFile::GetStringFromCell(std::int32_t, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("GetStringFromCell");
}
void TXlsFile::SetCellFromHtml(std::int32_t, std::int32_t, const std::u16string&, std::int32_t) {
  LaterFamilyNotSupported("SetCellFromHtml");
}

// Formats, fonts and styles
TTbnFont TXlsFile::GetFont(std::int32_t) { LaterFamilyNotSupported("GetFont"); }
void TXlsFile::SetFont(std::int32_t, const TTbnFont&) { LaterFamilyNotSupported("SetFont"); }
std::int32_t TXlsFile::AddFont(const TTbnFont&) { LaterFamilyNotSupported("AddFont"); }
TUIColor TXlsFile::GetColorPalette(std::int32_t) { LaterFamilyNotSupported("GetColorPalette"); }
std::int32_t TXlsFile::NearestColorIndex(TUIColor) { LaterFamilyNotSupported("NearestColorIndex"); }
std::int32_t TXlsFile::GetColorPaletteVersion() { LaterFamilyNotSupported("GetColorPaletteVersion"); }
TDrawingColor TXlsFile::GetColorTheme(TThemeColor) { LaterFamilyNotSupported("GetColorTheme"); }
const TThemeFont* TXlsFile::GetThemeFont(TFontScheme) { LaterFamilyNotSupported("GetThemeFont"); }
std::shared_ptr<ITheme> TXlsFile::GetThemeNoClone() { LaterFamilyNotSupported("GetThemeNoClone"); }
std::int32_t TXlsFile::GetCellFormat(std::int32_t, std::int32_t) { LaterFamilyNotSupported("GetCellFormat"); }
std::int32_t TXlsFile::GetCellFormat(std::int32_t, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("GetCellFormat");
}
void TXlsFile::SetCellFormat(std::int32_t, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("SetCellFormat");
}
void TXlsFile::SetCellFormat(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("SetCellFormat");
}
std::u16string TXlsFile::GetStyleName(std::int32_t) { LaterFamilyNotSupported("GetStyleName"); }
void TXlsFile::RenameStyle(const std::u16string&, const std::u16string&) {
  LaterFamilyNotSupported("RenameStyle");
}
void TXlsFile::DeleteStyle(const std::u16string&) { LaterFamilyNotSupported("DeleteStyle"); }

// Pictures
void TXlsFile::SaveGraphicToStream(std::span<const std::uint8_t>, std::int32_t, rtl::TStream&) {
  LaterFamilyNotSupported("SaveGraphicToStream");
}
void TXlsFile::GetImage(std::int32_t, const std::u16string&, TXlsImgType&, rtl::TStream&, bool) {
  LaterFamilyNotSupported("GetImage");
}

// Rows and columns
std::int32_t TXlsFile::GetRowCount(std::int32_t) { LaterFamilyNotSupported("GetRowCount"); }
std::int32_t TXlsFile::GetColCount(std::int32_t, bool) { LaterFamilyNotSupported("GetColCount"); }
std::int32_t TXlsFile::GetRowFormat(std::int32_t, std::int32_t) { LaterFamilyNotSupported("GetRowFormat"); }
std::int32_t TXlsFile::GetColFormat(std::int32_t, std::int32_t) { LaterFamilyNotSupported("GetColFormat"); }
bool TXlsFile::GetRowHidden(std::int32_t, std::int32_t) { LaterFamilyNotSupported("GetRowHidden"); }
std::int32_t TXlsFile::GetRowHeight(std::int32_t, std::int32_t, bool) {
  LaterFamilyNotSupported("GetRowHeight");
}
std::int32_t TXlsFile::GetColWidth(std::int32_t, std::int32_t, bool) {
  LaterFamilyNotSupported("GetColWidth");
}
std::int32_t TXlsFile::ColFromIndex(std::int32_t, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("ColFromIndex");
}
std::int32_t TXlsFile::ColToIndex(std::int32_t, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("ColToIndex");
}
std::vector<TColumnBlock> TXlsFile::GetColumnBlocks(std::int32_t, std::int32_t, std::int32_t) {
  LaterFamilyNotSupported("GetColumnBlocks");
}
TTbnFormat TXlsFile::GetFormat(std::int32_t) { LaterFamilyNotSupported("GetFormat"); }
std::int32_t TXlsFile::AddFormat(const TTbnFormat&) { LaterFamilyNotSupported("AddFormat"); }
std::int32_t TXlsFile::Get_DefaultColWidth() { LaterFamilyNotSupported("Get_DefaultColWidth"); }

// Defined names
std::int32_t TXlsFile::FindNamedRange(const std::u16string&, std::int32_t) {
  LaterFamilyNotSupported("FindNamedRange");
}
void TXlsFile::DeleteNamedRange(std::int32_t) { LaterFamilyNotSupported("DeleteNamedRange"); }
std::vector<bool> TXlsFile::GetUsedNamedRanges() { LaterFamilyNotSupported("GetUsedNamedRanges"); }

// Recalculation
void TXlsFile::Recalc(bool) { LaterFamilyNotSupported("Recalc"); }
TCellValue TXlsFile::RecalcCell(std::int32_t, std::int32_t, std::int32_t, bool) {
  LaterFamilyNotSupported("RecalcCell");
}
TCellValue TXlsFile::RecalcExpression(const std::u16string&, bool) {
  LaterFamilyNotSupported("RecalcExpression");
}
TCellValue TXlsFile::RecalcRelativeFormula(std::int32_t, std::int32_t, std::int32_t, const std::u16string&) {
  LaterFamilyNotSupported("RecalcRelativeFormula");
}
std::vector<TCellAddressRange> TXlsFile::RecalcRange(std::int32_t, std::int32_t, std::int32_t,
                                                     const std::u16string&) {
  LaterFamilyNotSupported("RecalcRange");
}
std::unique_ptr<TUnsupportedFormulaList> TXlsFile::RecalcAndVerify() {
  LaterFamilyNotSupported("RecalcAndVerify");
}
void TXlsFile::ConvertFormulasToValues(bool) { LaterFamilyNotSupported("ConvertFormulasToValues"); }
void TXlsFile::ConvertExternalNamesToRefErrors() {
  LaterFamilyNotSupported("ConvertExternalNamesToRefErrors");
}

// User-defined functions
void TXlsFile::AddUserDefinedFunction(TUserDefinedFunctionLocation, std::unique_ptr<TUserDefinedFunction>) {
  LaterFamilyNotSupported("AddUserDefinedFunction");
}
TFormulaValue TXlsFile::EvaluateUserDefinedFunction(const std::u16string&, const TUdfEventArgs&,
                                                    std::span<const TFormulaValue>) {
  LaterFamilyNotSupported("EvaluateUserDefinedFunction");
}
void TXlsFile::ClearUserDefinedFunctions() { LaterFamilyNotSupported("ClearUserDefinedFunctions"); }
bool TXlsFile::RemoveUserDefinedFunction(const std::u16string&) {
  LaterFamilyNotSupported("RemoveUserDefinedFunction");
}
bool TXlsFile::IsDefinedFunction(const std::u16string&, TUserDefinedFunctionLocation&) {
  LaterFamilyNotSupported("IsDefinedFunction");
}

// Protection and document properties
bool TXlsFile::Get_RecommendReadOnly() { LaterFamilyNotSupported("Get_RecommendReadOnly"); }
bool TXlsFile::Get_HasWorkbookPassword() { LaterFamilyNotSupported("Get_HasWorkbookPassword"); }
bool TXlsFile::Get_HasSharedWorkbookPassword() { LaterFamilyNotSupported("Get_HasSharedWorkbookPassword"); }
std::u16string TXlsFile::GetStandardOLEProperty(std::int32_t) {
  LaterFamilyNotSupported("GetStandardOLEProperty");
}

}  // namespace tabulon
