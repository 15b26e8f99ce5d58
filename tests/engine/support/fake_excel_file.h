/*
 * Turns a workbook call that a test did not plan for into an exception carrying the called
 * method's name. The overrides hand their own name as a literal to one shared helper and do
 * nothing before or after it, so output references and streams stay as the caller left them.
 * CellHoldsFormula is the one exception: it answers false without raising. The class adds no
 * fields, so a value set through one method can't be read back through another until a derived
 * test class brings its own state.
 */
#pragma once
// A workbook interface whose every operation raises the engine's not-supported error; a test
// derives from it and overrides only what its code under test calls. Call through a TExcelFile
// reference: an override hides the interface's convenience forms of the same name.
#include <string>

#include "engine/core/excel_file.h"
#include "engine/core/sheet_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/graphics/ui_color.h"
#include "engine/styles/drawing_color.h"
#include "engine/styles/tbn_format.h"

namespace tabulon::testing {

// The noreturn mark is what lets the overrides below with a return type end without a return
// statement: the compiler knows control does not come back. If this function ever returned
// normally, the behaviour would be undefined. It is inline because the definition sits in a header
// that several test sources may include.
[[noreturn]] inline void FakeNotSupported(const char* operation) {
  // The exception text is built as UTF-16 while the callers pass narrow literals, so the name is
  // widened first.
  std::u16string name;
  // Copies one char to one UTF-16 unit up to the terminating zero, with no decoding: 'O' (0x4F)
  // becomes 0x004F. That is right for ASCII, which covers the names passed here. A byte above 0x7F
  // would come out wrong, for example 0xE9 as 0xFFE9 where char is signed. The pointer must not be
  // null, since it is read at once; an empty name just skips the loop.
  for (const char* p = operation; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
  // A call to Recalc gives "Not supported by the test workbook: Recalc". Code under test that
  // catches ETabulonException will swallow this too, so a forgotten override can show up as an odd
  // result on its error path instead of a failed test with this text.
  throw ETabulonException(u"Not supported by the test workbook: " + name);
}

// The override keyword ties each entry to TExcelFile: if a signature changes there, the build
// stops here instead of leaving a stray unrelated method. A pure virtual function added to
// TExcelFile needs an entry here as well, or derived fakes that don't define it stay abstract and
// can't be created. The name in the literal is not checked against the method, so a rename has to
// change both.
class TFakeExcelFile : public TExcelFile {
 public:
  // Getters and setters raise independently. A test whose code writes a property and reads it back
  // must override both and keep the value in a field of its own.
  std::u16string Get_ActiveFileName() override { FakeNotSupported("Get_ActiveFileName"); }
  void Set_ActiveFileName(const std::u16string&) override { FakeNotSupported("Set_ActiveFileName"); }
  std::int32_t Get_ActiveSheet() override { FakeNotSupported("Get_ActiveSheet"); }
  void Set_ActiveSheet(std::int32_t) override { FakeNotSupported("Set_ActiveSheet"); }
  std::u16string Get_ActiveSheetByName() override { FakeNotSupported("Get_ActiveSheetByName"); }
  // Selecting by name does not go through Set_ActiveSheet, nor the other way round. A fake that
  // supports both ways of selecting a sheet has to update the same field from both overrides.
  void Set_ActiveSheetByName(const std::u16string&) override { FakeNotSupported("Set_ActiveSheetByName"); }
  std::int32_t Get_SheetCount() override { FakeNotSupported("Get_SheetCount"); }
  std::int32_t Get_SheetCountVisible() override { FakeNotSupported("Get_SheetCountVisible"); }
  // Differs from GetSheetName further down, which takes an index. The underscore in the exception
  // text tells which of the two was called, so "Get_SheetName" and "GetSheetName" point to
  // different overrides.
  std::u16string Get_SheetName() override { FakeNotSupported("Get_SheetName"); }
  void Set_SheetName(const std::u16string&) override { FakeNotSupported("Set_SheetName"); }
  std::u16string Get_SheetCodeName() override { FakeNotSupported("Get_SheetCodeName"); }
  void Set_SheetCodeName(const std::u16string&) override { FakeNotSupported("Set_SheetCodeName"); }
  TGuid Get_SheetID() override { FakeNotSupported("Get_SheetID"); }
  TXlsSheetVisible Get_SheetVisible() override { FakeNotSupported("Get_SheetVisible"); }
  void Set_SheetVisible(TXlsSheetVisible) override { FakeNotSupported("Set_SheetVisible"); }
  // Flags have no default answer here: reading one raises instead of giving false. Code that
  // merely consults an option before doing its work therefore needs that getter overridden, even
  // when the test doesn't care about the value.
  bool Get_AllowEnteringEmptyStrings() override { FakeNotSupported("Get_AllowEnteringEmptyStrings"); }
  void Set_AllowEnteringEmptyStrings(bool) override { FakeNotSupported("Set_AllowEnteringEmptyStrings"); }
  bool Get_AllowEnteringUnknownFunctionsAndNames() override {
    FakeNotSupported("Get_AllowEnteringUnknownFunctionsAndNames");
  }
  void Set_AllowEnteringUnknownFunctionsAndNames(bool) override {
    FakeNotSupported("Set_AllowEnteringUnknownFunctionsAndNames");
  }
  std::int32_t Get_FormatCount() override { FakeNotSupported("Get_FormatCount"); }
  std::int32_t Get_FontCount() override { FakeNotSupported("Get_FontCount"); }
  // Returned by value, so TTbnFont has to be a complete type at this point even though no font is
  // ever built. A forward declaration would not be enough for this definition.
  TTbnFont Get_GetDefaultFont() override { FakeNotSupported("Get_GetDefaultFont"); }
  TTbnFont Get_GetDefaultFontNormalStyle() override { FakeNotSupported("Get_GetDefaultFontNormalStyle"); }
  std::int32_t Get_StyleCount() override { FakeNotSupported("Get_StyleCount"); }
  // Separate from the GetRowCount overload that takes an argument. Overriding this one does not
  // make the other work, and the same holds for Get_ColCount and GetColCount.
  std::int32_t Get_RowCount() override { FakeNotSupported("Get_RowCount"); }
  std::int32_t Get_ColCount() override { FakeNotSupported("Get_ColCount"); }
  std::int32_t Get_NamedRangeCount() override { FakeNotSupported("Get_NamedRangeCount"); }
  bool Get_OptionsDates1904() override { FakeNotSupported("Get_OptionsDates1904"); }
  bool Get_HideZeroValues() override { FakeNotSupported("Get_HideZeroValues"); }
  void Set_OptionsDates1904(bool) override { FakeNotSupported("Set_OptionsDates1904"); }
  bool Get_OptionsR1C1() override { FakeNotSupported("Get_OptionsR1C1"); }
  void Set_OptionsR1C1(bool) override { FakeNotSupported("Set_OptionsR1C1"); }
  bool Get_OptionsSaveExternalLinkValues() override { FakeNotSupported("Get_OptionsSaveExternalLinkValues"); }
  void Set_OptionsSaveExternalLinkValues(bool) override {
    FakeNotSupported("Set_OptionsSaveExternalLinkValues");
  }
  bool Get_OptionsPrecisionAsDisplayed() override { FakeNotSupported("Get_OptionsPrecisionAsDisplayed"); }
  void Set_OptionsPrecisionAsDisplayed(bool) override { FakeNotSupported("Set_OptionsPrecisionAsDisplayed"); }
  bool Get_OptionsForceFullRecalc() override { FakeNotSupported("Get_OptionsForceFullRecalc"); }
  void Set_OptionsForceFullRecalc(bool) override { FakeNotSupported("Set_OptionsForceFullRecalc"); }
  // Not linked to the mode property that follows. A fake that supports both must keep the two
  // answers consistent itself.
  bool Get_OptionsFullRecalcOnLoad() override { FakeNotSupported("Get_OptionsFullRecalcOnLoad"); }
  TFullRecalcOnLoadMode Get_OptionsFullRecalcOnLoadMode() override {
    FakeNotSupported("Get_OptionsFullRecalcOnLoadMode");
  }
  void Set_OptionsFullRecalcOnLoadMode(TFullRecalcOnLoadMode) override {
    FakeNotSupported("Set_OptionsFullRecalcOnLoadMode");
  }
  bool Get_OptionsRecalcCircularReferences() override {
    FakeNotSupported("Get_OptionsRecalcCircularReferences");
  }
  void Set_OptionsRecalcCircularReferences(bool) override {
    FakeNotSupported("Set_OptionsRecalcCircularReferences");
  }
  std::int32_t Get_OptionsRecalcMaxIterations() override {
    FakeNotSupported("Get_OptionsRecalcMaxIterations");
  }
  void Set_OptionsRecalcMaxIterations(std::int32_t) override {
    FakeNotSupported("Set_OptionsRecalcMaxIterations");
  }
  double Get_OptionsRecalcMaxChange() override { FakeNotSupported("Get_OptionsRecalcMaxChange"); }
  void Set_OptionsRecalcMaxChange(double) override { FakeNotSupported("Set_OptionsRecalcMaxChange"); }
  TSheetCalcMode Get_OptionsRecalcMode() override { FakeNotSupported("Get_OptionsRecalcMode"); }
  void Set_OptionsRecalcMode(TSheetCalcMode) override { FakeNotSupported("Set_OptionsRecalcMode"); }
  std::int32_t Get_RecalcVersion() override { FakeNotSupported("Get_RecalcVersion"); }
  bool Get_HasXlsxMacroProject() override { FakeNotSupported("Get_HasXlsxMacroProject"); }
  bool Get_NeedsRecalc() override { FakeNotSupported("Get_NeedsRecalc"); }
  void Set_NeedsRecalc(bool) override { FakeNotSupported("Set_NeedsRecalc"); }
  bool Get_Recalculating() override { FakeNotSupported("Get_Recalculating"); }
  // Raises instead of returning null, so a caller's null branch is not reached through this
  // default. A test that wants that branch has to override the method and return nullptr itself.
  TFunctionCache* Get_FunctionCache() override { FakeNotSupported("Get_FunctionCache"); }
  // The six reference parameters are outputs in form, but nothing is assigned before the throw. A
  // caller that catches the error still holds whatever its variables contained before the call.
  void GetSheetsFromExternSheet(std::int32_t, std::int32_t&, std::int32_t&, bool&, std::u16string&,
                                std::u16string&, std::u16string&) override {
    FakeNotSupported("GetSheetsFromExternSheet");
  }
  std::int32_t PartialSheetCount() override { FakeNotSupported("PartialSheetCount"); }
  // Independent of GetCellValueNumericAndRecalc and of the GetCellValue overloads. Code that picks
  // between the numeric and the general path by situation needs both faked, and giving the same
  // cell content, or the result will depend on the path taken.
  TCellValue GetCellValueAndRecalc(std::int32_t, std::int32_t, std::int32_t, std::int32_t&, TCalcState*,
                                   TCalcStack) override {
    FakeNotSupported("GetCellValueAndRecalc");
  }
  double GetCellValueNumericAndRecalc(std::int32_t, std::int32_t, std::int32_t, TCalcState*, TCalcStack,
                                      TCellValueKind&, std::int32_t&) override {
    FakeNotSupported("GetCellValueNumericAndRecalc");
  }
  std::u16string GetFormatString(std::int32_t) override { FakeNotSupported("GetFormatString"); }
  // The scratch vectors and the double are not cleared or filled before the throw, so entries left
  // from an earlier use remain in them.
  void GetListOfValues(std::int32_t, const std::vector<TXlsCellRange>&, TScratchVector<double>*, double&,
                       TScratchVector<TCellRowAndCol>*) override {
    FakeNotSupported("GetListOfValues");
  }
  void GetRangeStatistics(std::int32_t, const std::vector<TXlsCellRange>&, double&, double&, std::int64_t&,
                          double&) override {
    FakeNotSupported("GetRangeStatistics");
  }
  bool Get_SheetIsRightToLeft() override { FakeNotSupported("Get_SheetIsRightToLeft"); }
  std::u16string GetCellVisibleFormatDef(std::int32_t, std::int32_t, std::int32_t) override {
    FakeNotSupported("GetCellVisibleFormatDef");
  }
  TXlsCellRange GetWhatIfTable(std::int32_t, std::int32_t, std::int32_t, TCellAddress&,
                               TCellAddress&) override {
    FakeNotSupported("GetWhatIfTable");
  }
  // Both GetNamedRangeData overloads report the same text, so the message alone does not say which
  // one was reached; the call stack or the argument list does. They share no code, and overriding
  // one leaves the other raising.
  TParsedTokenList* GetNamedRangeData(std::int32_t, bool&, bool&, std::u16string&) override {
    FakeNotSupported("GetNamedRangeData");
  }
  TParsedTokenList* GetNamedRangeData(std::int32_t, std::int32_t, std::u16string&, bool&, std::u16string&,
                                      std::int32_t&) override {
    FakeNotSupported("GetNamedRangeData");
  }
  INameRecordList* GetNameRecordList() override { FakeNotSupported("GetNameRecordList"); }
  TCellValue EvaluateNamedRange(std::int32_t, std::int32_t, TBaseAggregate*, TCalcState*,
                                TCalcStack) override {
    FakeNotSupported("EvaluateNamedRange");
  }
  std::int32_t AddEmptyName(const std::u16string&, std::int32_t, std::int32_t) override {
    FakeNotSupported("AddEmptyName");
  }
  // Overriding Recalc does not cover this, and the reverse is true too: neither forwards to the
  // other. Which one to fake depends on the one the code under test calls.
  void InternalRecalc(bool, TUnsupportedFormulaList*) override { FakeNotSupported("InternalRecalc"); }
  TExcelFile* GetSupportingFile(const std::u16string&) override { FakeNotSupported("GetSupportingFile"); }
  // Has no effect on Get_Recalculating, as there is no flag behind the pair. A fake for code that
  // sets the state and then tests it needs both overrides around one field.
  void SetRecalculating(bool) override { FakeNotSupported("SetRecalculating"); }
  void CleanFlags() override { FakeNotSupported("CleanFlags"); }
  // No stack is kept here, so PushCalcState, PopCalcState and CurrentCalcState have to be faked as
  // a group when code uses them together. Take care with a pop made from a destructor: destructors
  // are noexcept by default, so the exception from an unfaked PopCalcState would end the process
  // instead of failing the test.
  void PushCalcState(TCalcState*, TCalcStack) override { FakeNotSupported("PushCalcState"); }
  void PopCalcState() override { FakeNotSupported("PopCalcState"); }
  TCalcStateAndStack CurrentCalcState() override { FakeNotSupported("CurrentCalcState"); }
  // An unknown function name is not reported as null here. To test the path for a function that
  // doesn't exist, a derived class must return nullptr explicitly.
  TUserDefinedFunction* GetUserDefinedFunction(const std::u16string&) override {
    FakeNotSupported("GetUserDefinedFunction");
  }
  TUserDefinedFunctionContainer* GetUserDefinedFunctionFromDisplayName(const std::u16string&) override {
    FakeNotSupported("GetUserDefinedFunctionFromDisplayName");
  }
  // The two index references are not set before the throw, so a caller must not use them after
  // catching the error.
  void EnsureAddInExternalName(const std::u16string&, std::int32_t&, std::int32_t&) override {
    FakeNotSupported("EnsureAddInExternalName");
  }
  void EnsureAddInInternalName(const std::u16string&, bool, std::int32_t&) override {
    FakeNotSupported("EnsureAddInInternalName");
  }
  std::int32_t EnsureExternName(std::int32_t, const std::u16string&) override {
    FakeNotSupported("EnsureExternName");
  }
  void AddUnsupported(TUnsupportedFormulaErrorType, const std::u16string&) override {
    FakeNotSupported("AddUnsupported");
  }
  bool DoingRecalcVerify() override { FakeNotSupported("DoingRecalcVerify"); }
  void SetUnsupportedFormulaList(TUnsupportedFormulaList*) override {
    FakeNotSupported("SetUnsupportedFormulaList");
  }
  void SetUnsupportedFormulaCellAddress(const TCellAddress&) override {
    FakeNotSupported("SetUnsupportedFormulaCellAddress");
  }
  // The shorter GetExternSheet does not forward to the longer one below, and both put the same
  // name in the message. A test should override the form its code calls, or write one in terms of
  // the other.
  std::int32_t GetExternSheet(const std::u16string&, bool, bool, bool) override {
    FakeNotSupported("GetExternSheet");
  }
  std::int32_t GetExternSheet(const std::u16string&, bool, bool, bool, bool, bool&, std::int32_t&) override {
    FakeNotSupported("GetExternSheet");
  }
  std::int32_t AddSheetRef(std::int32_t) override { FakeNotSupported("AddSheetRef"); }
  void NewFile(std::int32_t, TExcelFileFormat) override { FakeNotSupported("NewFile"); }
  // The defaults of the interface, if a call relies on them, are not repeated here. Default
  // arguments come from the static type of the object, so a call made on the fake's own type must
  // spell out the nine arguments.
  void Open(const std::u16string&, TFileFormats, char16_t, std::int32_t, std::int32_t,
            std::span<const TColumnImportType>, std::span<const std::u16string>, TEncoding*, bool) override {
    FakeNotSupported("Open");
  }
  // Raises before touching the stream, so its position and content are unchanged. This overload
  // and the one taking a file name are told apart by the first argument and give the same message.
  void Open(rtl::TStream&, TFileFormats, char16_t, std::int32_t, std::int32_t,
            std::span<const TColumnImportType>, std::span<const std::u16string>, TEncoding*, bool) override {
    FakeNotSupported("Open");
  }
  // No file is created or changed by the failed call, since the throw is the whole body. Tests
  // that check output need their own Save for the form used, name or stream.
  void Save(const std::u16string&, TFileFormats, char16_t, TEncoding*) override { FakeNotSupported("Save"); }
  void Save(rtl::TStream&, TFileFormats, char16_t, TEncoding*) override { FakeNotSupported("Save"); }
  void SaveForHashing(rtl::TStream&, std::uint8_t) override { FakeNotSupported("SaveForHashing"); }
  TFileFormats Get_FileFormatWhenOpened() override { FakeNotSupported("Get_FileFormatWhenOpened"); }
  bool Get_IsXltTemplate() override { FakeNotSupported("Get_IsXltTemplate"); }
  void Set_IsXltTemplate(bool) override { FakeNotSupported("Set_IsXltTemplate"); }
  std::int32_t GetSheetIndex(const std::u16string&, bool) override { FakeNotSupported("GetSheetIndex"); }
  std::u16string GetSheetName(std::int32_t) override { FakeNotSupported("GetSheetName"); }
  std::int32_t GetSheetIndexFromID(const TGuid&) override { FakeNotSupported("GetSheetIndexFromID"); }
  TXlsSheetVisible GetSheetVisible(std::int32_t) override { FakeNotSupported("GetSheetVisible"); }
  // The two forms differ in how source sheets are given, one by a single number and one by a span
  // of them. The single form does not wrap its number and call the span form, so each needs its
  // own override.
  void InsertAndCopySheets(std::int32_t, std::int32_t, std::int32_t, TExcelFile*) override {
    FakeNotSupported("InsertAndCopySheets");
  }
  void InsertAndCopySheets(std::span<const std::int32_t>, std::int32_t, TExcelFile*) override {
    FakeNotSupported("InsertAndCopySheets");
  }
  void ClearSheet() override { FakeNotSupported("ClearSheet"); }
  void DeleteSheet(std::int32_t) override { FakeNotSupported("DeleteSheet"); }
  // No range is moved or copied and no list is filled, so a test that expects inserted rows must
  // record the arguments in its override and check those.
  void InsertAndCopyRange(const TXlsCellRange&, std::int32_t, std::int32_t, std::int32_t, TTbnInsertMode,
                          std::int32_t, TExcelFile*, std::int32_t, TExcelObjectList*) override {
    FakeNotSupported("InsertAndCopyRange");
  }
  void DeleteRange(std::int32_t, std::int32_t, const TXlsCellRange&, TTbnInsertMode, bool) override {
    FakeNotSupported("DeleteRange");
  }
  void MoveRange(const TXlsCellRange&, std::int32_t, std::int32_t, TTbnInsertMode, bool) override {
    FakeNotSupported("MoveRange");
  }
  bool GetSheetSelected(std::int32_t) override { FakeNotSupported("GetSheetSelected"); }
  void SetSheetSelected(std::int32_t, bool) override { FakeNotSupported("SetSheetSelected"); }
  // Breaks are not stored: an override of InsertHPageBreak has to save the row itself if a later
  // HasHPageBreak is to answer true for it.
  bool HasHPageBreak(std::int32_t) override { FakeNotSupported("HasHPageBreak"); }
  bool HasVPageBreak(std::int32_t) override { FakeNotSupported("HasVPageBreak"); }
  void InsertHPageBreak(std::int32_t) override { FakeNotSupported("InsertHPageBreak"); }
  void InsertVPageBreak(std::int32_t) override { FakeNotSupported("InsertVPageBreak"); }
  void DeleteHPageBreak(std::int32_t) override { FakeNotSupported("DeleteHPageBreak"); }
  void DeleteVPageBreak(std::int32_t) override { FakeNotSupported("DeleteVPageBreak"); }
  void ClearPageBreaks() override { FakeNotSupported("ClearPageBreaks"); }
  void KeepRowsTogether(std::int32_t, std::int32_t, std::int32_t, bool) override {
    FakeNotSupported("KeepRowsTogether");
  }
  void KeepColsTogether(std::int32_t, std::int32_t, std::int32_t, bool) override {
    FakeNotSupported("KeepColsTogether");
  }
  std::int32_t GetKeepRowsTogether(std::int32_t) override { FakeNotSupported("GetKeepRowsTogether"); }
  std::int32_t GetKeepColsTogether(std::int32_t) override { FakeNotSupported("GetKeepColsTogether"); }
  bool HasKeepRowsTogether() override { FakeNotSupported("HasKeepRowsTogether"); }
  bool HasKeepColsTogether() override { FakeNotSupported("HasKeepColsTogether"); }
  void AutoPageBreaks(std::int32_t, std::int32_t) override { FakeNotSupported("AutoPageBreaks"); }
  // Two overloads that differ by one leading integer. With plain integer arguments the number of
  // them decides: three pick this one, four pick the next. Neither calls the other, so a fake that
  // serves both should hold its cells in one place.
  TCellValue GetCellValue(std::int32_t, std::int32_t, std::int32_t&) override {
    FakeNotSupported("GetCellValue");
  }
  TCellValue GetCellValue(std::int32_t, std::int32_t, std::int32_t, std::int32_t&) override {
    FakeNotSupported("GetCellValue");
  }
  TCellValue GetCellValueIndexed(std::int32_t, std::int32_t, std::int32_t, std::int32_t&) override {
    FakeNotSupported("GetCellValueIndexed");
  }
  // The nine SetCellValue forms are chosen by argument count and by the type of the value. If a
  // test overrides just the double form and calls it on its own class with the integer 5, the
  // hidden integer form is not considered and 5 silently becomes 5.0. The same call through a
  // TExcelFile reference picks the integer form and raises.
  void SetCellValue(std::int32_t, std::int32_t, const TCellValue&, std::int32_t) override {
    FakeNotSupported("SetCellValue");
  }
  void SetCellValue(std::int32_t, std::int32_t, const std::u16string&, std::int32_t) override {
    FakeNotSupported("SetCellValue");
  }
  void SetCellValue(std::int32_t, std::int32_t, const TRichString&, std::int32_t) override {
    FakeNotSupported("SetCellValue");
  }
  void SetCellValue(std::int32_t, std::int32_t, double, std::int32_t) override {
    FakeNotSupported("SetCellValue");
  }
  void SetCellValue(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    FakeNotSupported("SetCellValue");
  }
  // From here on the forms take one more leading integer. There are four of them against five
  // above: the rich string form exists just without that extra argument.
  void SetCellValue(std::int32_t, std::int32_t, std::int32_t, const TCellValue&, std::int32_t) override {
    FakeNotSupported("SetCellValue");
  }
  void SetCellValue(std::int32_t, std::int32_t, std::int32_t, const std::u16string&, std::int32_t) override {
    FakeNotSupported("SetCellValue");
  }
  void SetCellValue(std::int32_t, std::int32_t, std::int32_t, double, std::int32_t) override {
    FakeNotSupported("SetCellValue");
  }
  void SetCellValue(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    FakeNotSupported("SetCellValue");
  }
  // Not used by SetCellFromString in this class. Overriding the conversion alone does not make
  // storing from a string work.
  TCellValue ConvertString(const TRichString&, std::int32_t&, std::span<const std::u16string>) override {
    FakeNotSupported("ConvertString");
  }
  void SetCellFromString(std::int32_t, std::int32_t, const TRichString&, std::int32_t,
                         std::span<const std::u16string>) override {
    FakeNotSupported("SetCellFromString");
  }
  // The integer and colour references keep their earlier values when this raises. The shorter
  // overload that follows has no such outputs and is a separate entry to fake.
  TRichString GetStringFromCell(std::int32_t, std::int32_t, std::int32_t, std::int32_t&,
                                TExcelColor&) override {
    FakeNotSupported("GetStringFromCell");
  }
  TRichString GetStringFromCell(std::int32_t, std::int32_t, std::int32_t) override {
    FakeNotSupported("GetStringFromCell");
  }
  // The fakes' header cells are plain text.
  bool CellHoldsFormula(std::int32_t, std::int32_t, std::int32_t) override { return false; }
  void SetCellFromHtml(std::int32_t, std::int32_t, const std::u16string&, std::int32_t) override {
    FakeNotSupported("SetCellFromHtml");
  }
  TTbnFont GetFont(std::int32_t) override { FakeNotSupported("GetFont"); }
  void SetFont(std::int32_t, const TTbnFont&) override { FakeNotSupported("SetFont"); }
  std::int32_t AddFont(const TTbnFont&) override { FakeNotSupported("AddFont"); }
  TUIColor GetColorPalette(std::int32_t) override { FakeNotSupported("GetColorPalette"); }
  std::int32_t NearestColorIndex(TUIColor) override { FakeNotSupported("NearestColorIndex"); }
  std::int32_t GetColorPaletteVersion() override { FakeNotSupported("GetColorPaletteVersion"); }
  TDrawingColor GetColorTheme(TThemeColor) override { FakeNotSupported("GetColorTheme"); }
  // The raw pointer result would allow null for a missing font, but this default raises instead.
  // An override has to point at a font that outlives the caller's use of it, such as a field of
  // the fake, not a local variable.
  const TThemeFont* GetThemeFont(TFontScheme) override { FakeNotSupported("GetThemeFont"); }
  std::shared_ptr<ITheme> GetThemeNoClone() override { FakeNotSupported("GetThemeNoClone"); }
  void SaveGraphicToStream(std::span<const std::uint8_t>, std::int32_t, rtl::TStream&) override {
    FakeNotSupported("SaveGraphicToStream");
  }
  void GetImage(std::int32_t, const std::u16string&, TXlsImgType&, rtl::TStream&, bool) override {
    FakeNotSupported("GetImage");
  }
  // The overloads take integers alone, so the count is what selects them: GetCellFormat(1, 2)
  // comes here and GetCellFormat(1, 2, 3) goes to the next. After overriding one in a derived
  // class, calling the other on that class's own type no longer compiles.
  std::int32_t GetCellFormat(std::int32_t, std::int32_t) override { FakeNotSupported("GetCellFormat"); }
  std::int32_t GetCellFormat(std::int32_t, std::int32_t, std::int32_t) override {
    FakeNotSupported("GetCellFormat");
  }
  // With three integers the last could be mistaken for part of the longer form's address. An
  // override should keep to the argument count its caller uses, as a wrong choice still compiles
  // but is not reached.
  void SetCellFormat(std::int32_t, std::int32_t, std::int32_t) override { FakeNotSupported("SetCellFormat"); }
  void SetCellFormat(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    FakeNotSupported("SetCellFormat");
  }
  std::u16string GetStyleName(std::int32_t) override { FakeNotSupported("GetStyleName"); }
  void RenameStyle(const std::u16string&, const std::u16string&) override { FakeNotSupported("RenameStyle"); }
  void DeleteStyle(const std::u16string&) override { FakeNotSupported("DeleteStyle"); }
  std::int32_t GetRowCount(std::int32_t) override { FakeNotSupported("GetRowCount"); }
  std::int32_t GetColCount(std::int32_t, bool) override { FakeNotSupported("GetColCount"); }
  std::int32_t GetRowFormat(std::int32_t, std::int32_t) override { FakeNotSupported("GetRowFormat"); }
  std::int32_t GetColFormat(std::int32_t, std::int32_t) override { FakeNotSupported("GetColFormat"); }
  bool GetRowHidden(std::int32_t, std::int32_t) override { FakeNotSupported("GetRowHidden"); }
  std::int32_t GetRowHeight(std::int32_t, std::int32_t, bool) override { FakeNotSupported("GetRowHeight"); }
  std::int32_t GetColWidth(std::int32_t, std::int32_t, bool) override { FakeNotSupported("GetColWidth"); }
  TXlsCellRange CellMergedBounds(std::int32_t, std::int32_t) override {
    FakeNotSupported("CellMergedBounds");
  }
  // ColFromIndex, ColToIndex and ColCountInRow work together in code that walks the columns of a
  // row. Their fakes must agree with each other, or such a loop may read the wrong cell or stop
  // early.
  std::int32_t ColFromIndex(std::int32_t, std::int32_t, std::int32_t) override {
    FakeNotSupported("ColFromIndex");
  }
  std::int32_t ColToIndex(std::int32_t, std::int32_t, std::int32_t) override {
    FakeNotSupported("ColToIndex");
  }
  std::int32_t ColCountInRow(std::int32_t, std::int32_t) override { FakeNotSupported("ColCountInRow"); }
  // Raises instead of returning an empty vector, so code can't mistake an unfaked call for a sheet
  // without blocks.
  std::vector<TColumnBlock> GetColumnBlocks(std::int32_t, std::int32_t, std::int32_t) override {
    FakeNotSupported("GetColumnBlocks");
  }
  TTbnFormat GetFormat(std::int32_t) override { FakeNotSupported("GetFormat"); }
  std::int32_t AddFormat(const TTbnFormat&) override { FakeNotSupported("AddFormat"); }
  std::int32_t Get_DefaultColWidth() override { FakeNotSupported("Get_DefaultColWidth"); }
  // A missing name is not signalled by a return value here. A test for the not-found path has to
  // return the value that its code under test checks for.
  std::int32_t FindNamedRange(const std::u16string&, std::int32_t) override {
    FakeNotSupported("FindNamedRange");
  }
  void DeleteNamedRange(std::int32_t) override { FakeNotSupported("DeleteNamedRange"); }
  std::vector<bool> GetUsedNamedRanges() override { FakeNotSupported("GetUsedNamedRanges"); }
  void Recalc(bool) override { FakeNotSupported("Recalc"); }
  TCellValue RecalcCell(std::int32_t, std::int32_t, std::int32_t, bool) override {
    FakeNotSupported("RecalcCell");
  }
  TCellValue RecalcExpression(const std::u16string&, bool) override { FakeNotSupported("RecalcExpression"); }
  TCellValue RecalcRelativeFormula(std::int32_t, std::int32_t, std::int32_t, const std::u16string&) override {
    FakeNotSupported("RecalcRelativeFormula");
  }
  std::vector<TCellAddressRange> RecalcRange(std::int32_t, std::int32_t, std::int32_t,
                                             const std::u16string&) override {
    FakeNotSupported("RecalcRange");
  }
  // Returns an owning pointer, so an override hands a new list to the caller on each call and must
  // not keep using it through its own copy of the pointer.
  std::unique_ptr<TUnsupportedFormulaList> RecalcAndVerify() override { FakeNotSupported("RecalcAndVerify"); }
  void ConvertFormulasToValues(bool) override { FakeNotSupported("ConvertFormulasToValues"); }
  void ConvertExternalNamesToRefErrors() override { FakeNotSupported("ConvertExternalNamesToRefErrors"); }
  // The function object arrives by value in a unique_ptr. If the caller moved it in, it is
  // destroyed as the exception unwinds, and the caller's pointer is already empty, so the same
  // object can't be offered again after a catch.
  void AddUserDefinedFunction(TUserDefinedFunctionLocation, std::unique_ptr<TUserDefinedFunction>) override {
    FakeNotSupported("AddUserDefinedFunction");
  }
  TFormulaValue EvaluateUserDefinedFunction(const std::u16string&, const TUdfEventArgs&,
                                            std::span<const TFormulaValue>) override {
    FakeNotSupported("EvaluateUserDefinedFunction");
  }
  void ClearUserDefinedFunctions() override { FakeNotSupported("ClearUserDefinedFunctions"); }
  // False is not used to mean that nothing was removed; the call raises. An override that keeps a
  // set of functions should give the answer from that set.
  bool RemoveUserDefinedFunction(const std::u16string&) override {
    FakeNotSupported("RemoveUserDefinedFunction");
  }
  // The location reference is not written before the throw. An override that returns true should
  // also set it, since the caller may read it next.
  bool IsDefinedFunction(const std::u16string&, TUserDefinedFunctionLocation&) override {
    FakeNotSupported("IsDefinedFunction");
  }
  bool Get_RecommendReadOnly() override { FakeNotSupported("Get_RecommendReadOnly"); }
  bool Get_HasWorkbookPassword() override { FakeNotSupported("Get_HasWorkbookPassword"); }
  bool Get_HasSharedWorkbookPassword() override { FakeNotSupported("Get_HasSharedWorkbookPassword"); }
  std::u16string GetStandardOLEProperty(std::int32_t) override { FakeNotSupported("GetStandardOLEProperty"); }
};

}  // namespace tabulon::testing
