#pragma once
// The abstract workbook interface: the one door every layer (readers, writers, the formula
// engine, the converter) goes through. Operations are declared family by family as the
// subsystems that need them land; docs/architecture.md lists those still to come.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/calc_state.h"
#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_file_format.h"
#include "engine/core/formula_holders.h"
#include "engine/core/formula_value.h"
#include "engine/core/hash_set.h"
#include "engine/core/rich_string.h"
#include "engine/core/root_object.h"
#include "engine/core/scratch_memory.h"
#include "engine/core/sheet_records.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_font.h"
#include "engine/core/virtual_cell_events.h"

namespace rtl {
class TStream;
}  // namespace rtl

namespace tabulon {

enum class TXlsImgType : std::int32_t;
class TUIColor;
class TDrawingColor;
class TExcelColor;
class TFunctionCache;
class INameRecordList;
class TParsedTokenList;
class TBaseAggregate;
class TWorkspace;
class TThemeFont;
class ITheme;
class TExcelFile;
class TAggregateCache;
class TLookupCache;
class TEncoding;
class TExcelObjectList;
struct TColumnBlock;
struct TTbnFormat;
struct TGuid;

// The formats a workbook opens from and saves to; Automatic picks by content or file extension.
enum class TFileFormats : std::int32_t { Automatic = 0, Xls = 1, Text = 2, Pxl = 3, Xlsx = 4, Xlsm = 5 };
// How a text import stores a column: converted as SetCellFromString does, kept as text, or left out.
enum class TColumnImportType : std::int32_t { General = 0, Text = 1, Skip = 2 };

// Whether a user-defined function is registered for one workbook or for the process.
enum class TUserDefinedFunctionLocation : std::int32_t { External = 0, Internal = 1 };

// The cell whose formula calls a user-defined function.
class TUdfEventArgs : public TTabulonObject {
 public:
  TUdfEventArgs(TExcelFile* xls, std::int32_t sheet, std::int32_t row, std::int32_t col)
      : Xls(xls), Sheet(sheet), Row(row), Col(col) {}
  TExcelFile* Xls;
  std::int32_t Sheet;
  std::int32_t Row;
  std::int32_t Col;
};

// Receives the numbers TUserDefinedFunction::TryGetDoubleList walks; false stops the walk with error.
class IUserDefinedFunctionAggregator {
 public:
  virtual ~IUserDefinedFunctionAggregator() = default;
  virtual bool Process(double value, TTbnFormulaErrorValue& error) = 0;
};

// Takes the stored cells of an area one by one, row by row and left to right (1-based). A cell
// that holds a number comes as the plain number: readers of long ranges need no cell value made
// for each.
class IAreaCellReader {
 public:
  virtual ~IAreaCellReader() = default;
  virtual void Number(std::int32_t row, std::int32_t col, std::int32_t XF, double value) = 0;
  // Any other stored cell; a formula by its value after recalculation.
  virtual void Value(std::int32_t row, std::int32_t col, std::int32_t XF, TCellValue value) = 0;
};

// A worksheet function supplied from outside the engine: Name is what formulas type, InternalName
// what files store.
class TUserDefinedFunction : public TTabulonObject {
 public:
  explicit TUserDefinedFunction(std::u16string name) : Name(name), InternalName(std::move(name)) {}
  TUserDefinedFunction(std::u16string displayName, std::u16string internalName)
      : Name(std::move(displayName)), InternalName(std::move(internalName)) {}

  virtual TFormulaValue Evaluate(const TUdfEventArgs& arguments,
                                 std::span<const TFormulaValue> parameters) = 0;

  // Argument readers for Evaluate. Ranges arrive as 3-D ranges and are read through the workbook
  // with its current calculation state. On false, error holds the value to return.
  // False with #VALUE! for a count other than expectedCount (unless negative), then with the first
  // error among the arguments.
  static bool CheckParameters(std::span<const TFormulaValue> parameters, std::int32_t expectedCount,
                              TTbnFormulaErrorValue& error);
  // A one-cell range gives that cell's value, a larger one #VALUE!; anything else is returned as is.
  static TFormulaValue GetSingleParameter(TExcelFile* xls, const TFormulaValue& parameter);
  static bool TryGetDouble(TExcelFile* xls, const TFormulaValue& parameter, double& value,
                           TTbnFormulaErrorValue& error);
  // A date-time from a serial number of the workbook's date system; #VALUE! for a negative number or
  // no date. wholeDays drops the fraction first.
  static bool TryGetDate(TExcelFile* xls, const TFormulaValue& parameter, bool wholeDays, double& date,
                         TTbnFormulaErrorValue& error);
  static bool TryGetString(TExcelFile* xls, const TFormulaValue& parameter, std::u16string& value,
                           TTbnFormulaErrorValue& error);
  // Every number of parameters [first, end) (end negative: to the last) to aggregator: ranges sheet
  // by sheet, row by row up to each sheet's last used row, empty cells as 0; arrays row by row;
  // other values as TryGetDouble reads them. An error cell stops with its error, a text or boolean
  // cell or element with #VALUE!.
  static bool TryGetDoubleList(TExcelFile* xls, std::span<const TFormulaValue> parameters, std::int32_t first,
                               std::int32_t end, TTbnFormulaErrorValue& error,
                               IUserDefinedFunctionAggregator& aggregator);

  const std::u16string Name;
  const std::u16string InternalName;
};

class TUserDefinedFunctionContainer : public TTabulonObject {
 public:
  TUserDefinedFunctionContainer(TUserDefinedFunctionLocation location,
                                std::unique_ptr<TUserDefinedFunction> function)
      : Location(location), Function(std::move(function)) {}
  TUserDefinedFunctionLocation Location;
  std::unique_ptr<TUserDefinedFunction> Function;
};

// User-defined functions by internal name and, where it differs, by display name; both looked up
// without regard to case. Owns its containers.
class TCustomFormulaList : public TTabulonObject {
 public:
  void Add(std::unique_ptr<TUserDefinedFunctionContainer> container);
  // By internal name; null when absent.
  TUserDefinedFunctionContainer* GetValue(const std::u16string& name) const;
  // By display name; an internal name matches only a function whose two names are equal.
  TUserDefinedFunctionContainer* GetValueFromDisplayName(const std::u16string& name) const;
  bool Remove(const std::u16string& name);
  void Clear();

 private:
  struct Key {
    std::size_t operator()(const std::u16string& s) const;
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };
  std::unordered_map<std::u16string, std::unique_ptr<TUserDefinedFunctionContainer>, Key, Key>
      byInternalName_;
  std::unordered_map<std::u16string, TUserDefinedFunctionContainer*, Key, Key> byDisplayName_;
};

// Bits of the workbook interface's error actions.
using TExcelFileErrorActions = std::uint8_t;
// Binary formula tokens that cannot be read give an empty formula and a warning, not an error.
inline constexpr TExcelFileErrorActions kErrorActionRecoverInvalidFormulaTokens = 1u << 3;

class TCoreExcelFile : public TTabulonObject {};

class TExcelFile : public TCoreExcelFile {
 public:
  TExcelFile();
  ~TExcelFile() override;

  // --- Properties ---
  virtual std::u16string Get_ActiveFileName() = 0;
  virtual void Set_ActiveFileName(const std::u16string& value) = 0;
  virtual std::int32_t Get_ActiveSheet() = 0;
  virtual void Set_ActiveSheet(std::int32_t value) = 0;
  virtual std::u16string Get_ActiveSheetByName() = 0;
  virtual void Set_ActiveSheetByName(const std::u16string& value) = 0;
  virtual std::int32_t Get_SheetCount() = 0;
  virtual std::int32_t Get_SheetCountVisible() = 0;
  virtual std::u16string Get_SheetName() = 0;
  virtual void Set_SheetName(const std::u16string& value) = 0;
  virtual std::u16string Get_SheetCodeName() = 0;
  virtual void Set_SheetCodeName(const std::u16string& value) = 0;
  // The active sheet's identifier, which stays with it when sheets move.
  virtual TGuid Get_SheetID() = 0;
  virtual TXlsSheetVisible Get_SheetVisible() = 0;
  virtual void Set_SheetVisible(TXlsSheetVisible value) = 0;
  virtual bool Get_AllowEnteringEmptyStrings() = 0;
  virtual void Set_AllowEnteringEmptyStrings(bool value) = 0;
  virtual bool Get_AllowEnteringUnknownFunctionsAndNames() = 0;
  virtual void Set_AllowEnteringUnknownFunctionsAndNames(bool value) = 0;
  virtual std::int32_t Get_FormatCount() = 0;
  virtual std::int32_t Get_FontCount() = 0;
  virtual TTbnFont Get_GetDefaultFont() = 0;
  virtual TTbnFont Get_GetDefaultFontNormalStyle() = 0;
  virtual std::int32_t Get_StyleCount() = 0;
  // Of the active sheet.
  virtual std::int32_t Get_RowCount() = 0;
  virtual std::int32_t Get_ColCount() = 0;
  virtual std::int32_t Get_NamedRangeCount() = 0;
  virtual bool Get_OptionsDates1904() = 0;
  // Whether the active sheet's window hides zero values (false without an active sheet).
  virtual bool Get_HideZeroValues() = 0;
  virtual void Set_OptionsDates1904(bool value) = 0;
  virtual bool Get_OptionsR1C1() = 0;
  virtual void Set_OptionsR1C1(bool value) = 0;
  virtual bool Get_OptionsSaveExternalLinkValues() = 0;
  virtual void Set_OptionsSaveExternalLinkValues(bool value) = 0;
  virtual bool Get_OptionsPrecisionAsDisplayed() = 0;
  virtual void Set_OptionsPrecisionAsDisplayed(bool value) = 0;
  virtual bool Get_OptionsForceFullRecalc() = 0;
  virtual void Set_OptionsForceFullRecalc(bool value) = 0;
  virtual bool Get_OptionsFullRecalcOnLoad() = 0;
  virtual TFullRecalcOnLoadMode Get_OptionsFullRecalcOnLoadMode() = 0;
  virtual void Set_OptionsFullRecalcOnLoadMode(TFullRecalcOnLoadMode value) = 0;
  virtual bool Get_OptionsRecalcCircularReferences() = 0;
  virtual void Set_OptionsRecalcCircularReferences(bool value) = 0;
  virtual std::int32_t Get_OptionsRecalcMaxIterations() = 0;
  virtual void Set_OptionsRecalcMaxIterations(std::int32_t value) = 0;
  virtual double Get_OptionsRecalcMaxChange() = 0;
  virtual void Set_OptionsRecalcMaxChange(double value) = 0;
  virtual TSheetCalcMode Get_OptionsRecalcMode() = 0;
  virtual void Set_OptionsRecalcMode(TSheetCalcMode value) = 0;
  // Which RECALCID a binary save writes: 0 none, 1 the one read, 2 to 7 a new one for that build.
  virtual std::int32_t Get_RecalcVersion() = 0;
  // A macro project read from an Open XML macro-enabled file is kept; a binary save then leaves
  // the OBPROJ record out.
  virtual bool Get_HasXlsxMacroProject() = 0;
  virtual bool Get_NeedsRecalc() = 0;
  virtual void Set_NeedsRecalc(bool value) = 0;
  virtual bool Get_Recalculating() = 0;
  // The workbook's token cache.
  virtual TFunctionCache* Get_FunctionCache() = 0;

  // --- Services for the readers, writers and the formula engine ---
  // The sheet span (0-based) an external-sheet entry stands for, whether it lies in another
  // workbook and that workbook's name; for another workbook also its sheet names.
  virtual void GetSheetsFromExternSheet(std::int32_t externSheet, std::int32_t& sheet1, std::int32_t& sheet2,
                                        bool& externalSheet, std::u16string& externBookName,
                                        std::u16string& externSheetName1,
                                        std::u16string& externSheetName2) = 0;
  // The number an Open XML package gives the other workbook of an external-sheet entry ("[1]"); -1
  // for an entry of this workbook or of the add-ins.
  virtual std::int32_t GetExternalLinkNumber(std::int32_t /*externSheet*/) { return -1; }
  // Whether the external-sheet entry, or that entry's 1-based name, is in the workbook's links: a
  // file may hold formulas that refer to ones it never wrote.
  virtual bool HasExternSheet(std::int32_t /*externSheet*/) { return true; }
  virtual bool HasExternName(std::int32_t /*externSheet*/, std::int32_t /*nameIndex*/) { return true; }
  // The sheets the model holds so far (while loading, those read).
  virtual std::int32_t PartialSheetCount() = 0;
  // The cell's value after its formula, if any, was recalculated under the state given.
  virtual TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                           std::int32_t& XF, TCalcState* calcState, TCalcStack calcStack) = 0;
  // The cell as a number with its kind (dates as numbers, TRUE 1, FALSE 0); errorCode 255 is none.
  virtual double GetCellValueNumericAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                              TCalcState* calcState, TCalcStack calcStack,
                                              TCellValueKind& kind, std::int32_t& errorCode) = 0;
  // The stored cells of the 1-based area of a 1-based sheet handed to reader, formulas
  // recalculated under the state given; cells not stored are skipped. This one reads cell by cell
  // through the calls above; a workbook that keeps its rows walks them once.
  virtual void ReadAreaCells(std::int32_t sheet, const TXlsCellRange& area, TCalcState& calcState,
                             TCalcStack calcStack, IAreaCellReader& reader);
  virtual std::u16string GetFormatString(std::int32_t XF) = 0;
  // The numbers of the non-empty cells of the 1-based ranges of a 1-based sheet (formula results
  // included) appended to numbers when given, their sum, and, with a list, every cell (0-based row
  // and column) whose value occurs in another of the ranges' non-empty cells appended to it, in no
  // set order; a cell that lies in two ranges may come twice.
  virtual void GetListOfValues(std::int32_t sheet, const std::vector<TXlsCellRange>& ranges,
                               TScratchVector<double>* numbers, double& sum,
                               TScratchVector<TCellRowAndCol>* duplicates) = 0;
  // Minimum, sum, count and maximum of the numeric cells of the 1-based ranges (all 0 without any).
  virtual void GetRangeStatistics(std::int32_t sheet, const std::vector<TXlsCellRange>& ranges,
                                  double& minimum, double& sum, std::int64_t& count, double& maximum) = 0;
  // Whether the active sheet is laid out right to left.
  virtual bool Get_SheetIsRightToLeft() = 0;
  // The number format the cell (1-based) shows: its own, else its row's or its column's.
  virtual std::u16string GetCellVisibleFormatDef(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
  // The 1-based result range of the data table whose first result cell is the cell given, with its
  // row and column input cells (unset when the table has none); the null range when there is none.
  virtual TXlsCellRange GetWhatIfTable(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                       TCellAddress& firstInputCell, TCellAddress& secondInputCell) = 0;
  // The parsed formula of the 1-based defined name (owned by the name; null when there is none).
  virtual TParsedTokenList* GetNamedRangeData(std::int32_t nameIndex, bool& outOfRange, bool& isAddin,
                                              std::u16string& addinName) = 0;
  virtual TParsedTokenList* GetNamedRangeData(std::int32_t externSheet, std::int32_t nameIndex,
                                              std::u16string& nameText, bool& isAddin,
                                              std::u16string& externBookName, std::int32_t& nameSheet) = 0;
  virtual INameRecordList* GetNameRecordList() = 0;
  virtual TCellValue EvaluateNamedRange(std::int32_t nameIndex, std::int32_t sheet, TBaseAggregate* aggregate,
                                        TCalcState* calcState, TCalcStack calcStack) = 0;
  // A name whose formula is one blank; sheet 0 is the whole workbook. The 0-based index.
  virtual std::int32_t AddEmptyName(const std::u16string& name, std::int32_t sheet, std::int32_t options) = 0;
  virtual void InternalRecalc(bool forced, TUnsupportedFormulaList* unsupported) = 0;
  // A linked workbook of the same workspace; null when there is none.
  virtual TExcelFile* GetSupportingFile(const std::u16string& fileName) = 0;
  virtual void SetRecalculating(bool value) = 0;
  virtual void CleanFlags() = 0;
  virtual void PushCalcState(TCalcState* calcState, TCalcStack calcStack) = 0;
  virtual void PopCalcState() = 0;
  // The top pair, or an empty pair when the stack is empty.
  virtual TCalcStateAndStack CurrentCalcState() = 0;
  virtual TUserDefinedFunction* GetUserDefinedFunction(const std::u16string& name) = 0;
  virtual TUserDefinedFunctionContainer* GetUserDefinedFunctionFromDisplayName(
      const std::u16string& name) = 0;
  virtual void EnsureAddInExternalName(const std::u16string& name, std::int32_t& externSheet,
                                       std::int32_t& nameIndex) = 0;
  virtual void EnsureAddInInternalName(const std::u16string& name, bool isFuture,
                                       std::int32_t& nameIndex) = 0;
  // Negative when the name cannot be made.
  virtual std::int32_t EnsureExternName(std::int32_t externSheet, const std::u16string& name) = 0;
  virtual void AddUnsupported(TUnsupportedFormulaErrorType errorType, const std::u16string& name) = 0;
  virtual bool DoingRecalcVerify() = 0;
  // Not owned; null detaches.
  virtual void SetUnsupportedFormulaList(TUnsupportedFormulaList* list) = 0;
  virtual void SetUnsupportedFormulaCellAddress(const TCellAddress& address) = 0;
  // The external-sheet index of a sheet text ("Sheet1", "Sheet1:Sheet3", "[Book.xlsx]Sheet1");
  // negative when it cannot be resolved.
  virtual std::int32_t GetExternSheet(const std::u16string& sheets, bool readingXlsx, bool isCFOrDV,
                                      bool isMacroSheet) = 0;
  virtual std::int32_t GetExternSheet(const std::u16string& sheets, bool allowSpan, bool readingXlsx,
                                      bool isCFOrDV, bool isMacroSheet, bool& isLocal,
                                      std::int32_t& localSheet) = 0;
  virtual std::int32_t AddSheetRef(std::int32_t sheetCode) = 0;

  // --- Files ---
  // The workbook starts from the embedded empty template of the version.
  virtual void NewFile(std::int32_t sheetCount, TExcelFileFormat fileFormat) = 0;
  // Replaces the whole workbook with the file's. encoding null: UTF-8 for text.
  virtual void Open(const std::u16string& fileName, TFileFormats fileFormat, char16_t delimiter,
                    std::int32_t firstRow, std::int32_t firstCol,
                    std::span<const TColumnImportType> columnFormats,
                    std::span<const std::u16string> dateFormats, TEncoding* encoding, bool detectBom) = 0;
  virtual void Open(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter, std::int32_t firstRow,
                    std::int32_t firstCol, std::span<const TColumnImportType> columnFormats,
                    std::span<const std::u16string> dateFormats, TEncoding* encoding, bool detectBom) = 0;
  // Automatic takes the format from the file name's extension, else the format opened.
  virtual void Save(const std::u16string& fileName, TFileFormats fileFormat, char16_t delimiter,
                    TEncoding* encoding) = 0;
  virtual void Save(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter,
                    TEncoding* encoding) = 0;
  // Bytes that stay the same between two saves of the same content (no times, no window sizes).
  virtual void SaveForHashing(rtl::TStream& stream, std::uint8_t repeatableOptions) = 0;
  virtual TFileFormats Get_FileFormatWhenOpened() = 0;
  virtual bool Get_IsXltTemplate() = 0;
  virtual void Set_IsXltTemplate(bool value) = 0;

  // --- Sheets and page breaks ---
  // -1 for a missing sheet unless raiseWhenMissing.
  virtual std::int32_t GetSheetIndex(const std::u16string& sheetName, bool raiseWhenMissing) = 0;
  virtual std::u16string GetSheetName(std::int32_t sheetIndex) = 0;
  // 1-based; 0 when no sheet has the identifier.
  virtual std::int32_t GetSheetIndexFromID(const TGuid& sheetId) = 0;
  virtual TXlsSheetVisible GetSheetVisible(std::int32_t sheetIndex) = 0;
  // copyFrom 0 inserts empty sheets; no source workbook copies within this one.
  virtual void InsertAndCopySheets(std::int32_t copyFrom, std::int32_t insertBefore, std::int32_t sheetCount,
                                   TExcelFile* sourceWorkbook) = 0;
  virtual void InsertAndCopySheets(std::span<const std::int32_t> sheetsToCopy, std::int32_t insertBefore,
                                   TExcelFile* sourceWorkbook) = 0;
  virtual void ClearSheet() = 0;
  virtual void DeleteSheet(std::int32_t sheetCount) = 0;
  virtual bool GetSheetSelected(std::int32_t sheetIndex) = 0;
  virtual void SetSheetSelected(std::int32_t sheetIndex, bool value) = 0;
  virtual bool HasHPageBreak(std::int32_t row) = 0;
  virtual bool HasVPageBreak(std::int32_t col) = 0;
  virtual void InsertHPageBreak(std::int32_t row) = 0;
  virtual void InsertVPageBreak(std::int32_t col) = 0;
  virtual void DeleteHPageBreak(std::int32_t row) = 0;
  virtual void DeleteVPageBreak(std::int32_t col) = 0;
  virtual void ClearPageBreaks() = 0;
  virtual void KeepRowsTogether(std::int32_t row1, std::int32_t row2, std::int32_t level,
                                bool replaceLowerLevels) = 0;
  virtual void KeepColsTogether(std::int32_t col1, std::int32_t col2, std::int32_t level,
                                bool replaceLowerLevels) = 0;
  virtual std::int32_t GetKeepRowsTogether(std::int32_t row) = 0;
  virtual std::int32_t GetKeepColsTogether(std::int32_t col) = 0;
  virtual bool HasKeepRowsTogether() = 0;
  virtual bool HasKeepColsTogether() = 0;
  virtual void AutoPageBreaks(std::int32_t percentOfUsedSheet, std::int32_t pageScale) = 0;

  // --- Range editing on the active sheet (1-based) ---
  // count copies of sourceRange with their top-left cell at (destRow, destCol). A source workbook
  // (with its 1-based sourceSheet) other than this one's active sheet is copied cell by cell once
  // room was made. objects, when given (a fresh list for each call), hears of the drawing objects
  // found in the source range and, when it includes copies, of each copy's objects.
  virtual void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                  std::int32_t destCol, std::int32_t count, TTbnInsertMode insertMode,
                                  std::int32_t copyMode, TExcelFile* sourceWorkbook, std::int32_t sourceSheet,
                                  TExcelObjectList* objects) = 0;
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t count, TTbnInsertMode insertMode, std::int32_t copyMode,
                          TExcelFile* sourceWorkbook, std::int32_t sourceSheet) {
    InsertAndCopyRange(sourceRange, destRow, destCol, count, insertMode, copyMode, sourceWorkbook,
                       sourceSheet, nullptr);
  }
  // On every sheet from firstSheet to lastSheet; clearFormats matters only for modes 0 and 1.
  virtual void DeleteRange(std::int32_t firstSheet, std::int32_t lastSheet, const TXlsCellRange& range,
                           TTbnInsertMode insertMode, bool clearFormats) = 0;
  // With arrangeAll the other sheets' references to the moved cells follow too.
  virtual void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                         TTbnInsertMode insertMode, bool arrangeAll) = 0;

  // --- Cell values and text ---
  virtual TCellValue GetCellValue(std::int32_t row, std::int32_t col, std::int32_t& XF) = 0;
  virtual TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                  std::int32_t& XF) = 0;
  virtual TCellValue GetCellValueIndexed(std::int32_t sheet, std::int32_t row, std::int32_t index,
                                         std::int32_t& XF) = 0;
  // XF -1 keeps the cell's format.
  virtual void SetCellValue(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t XF) = 0;
  virtual void SetCellValue(std::int32_t row, std::int32_t col, const std::u16string& value,
                            std::int32_t XF) = 0;
  virtual void SetCellValue(std::int32_t row, std::int32_t col, const TRichString& value,
                            std::int32_t XF) = 0;
  virtual void SetCellValue(std::int32_t row, std::int32_t col, double value, std::int32_t XF) = 0;
  virtual void SetCellValue(std::int32_t row, std::int32_t col, std::int32_t value, std::int32_t XF) = 0;
  virtual void SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, const TCellValue& value,
                            std::int32_t XF) = 0;
  virtual void SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col,
                            const std::u16string& value, std::int32_t XF) = 0;
  virtual void SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, double value,
                            std::int32_t XF) = 0;
  virtual void SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t value,
                            std::int32_t XF) = 0;
  // The most fitting value for the text; may change XF. No date formats: the culture's.
  virtual TCellValue ConvertString(const TRichString& text, std::int32_t& XF,
                                   std::span<const std::u16string> dateFormats) = 0;
  virtual void SetCellFromString(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t XF,
                                 std::span<const std::u16string> dateFormats) = 0;
  // The cell rendered with its number format, and the colour the format asks for.
  virtual TRichString GetStringFromCell(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                        std::int32_t& XF, TExcelColor& color) = 0;
  // The same text without the format's colour; table header lookups read cells this way.
  virtual TRichString GetStringFromCell(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
  // Whether the 1-based cell holds a formula, told without working out the formula's text: a table
  // header's name must not be read through a formula that may name that header.
  virtual bool CellHoldsFormula(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
  virtual void SetCellFromHtml(std::int32_t row, std::int32_t col, const std::u16string& html,
                               std::int32_t XF) = 0;

  // --- Formats, fonts and styles ---
  virtual TTbnFont GetFont(std::int32_t fontIndex) = 0;
  virtual void SetFont(std::int32_t fontIndex, const TTbnFont& font) = 0;
  // The index of an equal font, added when the list has none.
  virtual std::int32_t AddFont(const TTbnFont& font) = 0;

  // The colour of a 1-based palette entry (1..56).
  virtual TUIColor GetColorPalette(std::int32_t index) = 0;
  // The 1-based palette entry nearest to the colour by CIE Lab distance; ties go to the lowest.
  virtual std::int32_t NearestColorIndex(TUIColor color) = 0;
  // Grows with every palette change; 0 while the workbook keeps the default palette.
  virtual std::int32_t GetColorPaletteVersion() = 0;
  // The drawing colour the theme's colour scheme holds for the slot.
  virtual TDrawingColor GetColorTheme(TThemeColor themeColor) = 0;
  // The theme's minor (scheme Minor) or major (scheme Major) font; null for any other scheme.
  virtual const TThemeFont* GetThemeFont(TFontScheme scheme) = 0;
  // The workbook's theme itself, not a copy.
  virtual std::shared_ptr<ITheme> GetThemeNoClone() = 0;
  // -1 when the cell has no format.
  virtual std::int32_t GetCellFormat(std::int32_t row, std::int32_t col) = 0;
  virtual std::int32_t GetCellFormat(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
  virtual void SetCellFormat(std::int32_t row, std::int32_t col, std::int32_t XF) = 0;
  virtual void SetCellFormat(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t XF) = 0;
  virtual std::u16string GetStyleName(std::int32_t index) = 0;
  virtual void RenameStyle(const std::u16string& oldName, const std::u16string& newName) = 0;
  virtual void DeleteStyle(const std::u16string& name) = 0;

  // --- Pictures ---
  // The picture of a whole OfficeArt BLIP record written to the stream as a file of its own format;
  // pictureKind 0 EMF, 1 WMF, 2 JPEG, 3 PNG, 4 BMP.
  virtual void SaveGraphicToStream(std::span<const std::uint8_t> blipRecord, std::int32_t pictureKind,
                                   rtl::TStream& stream) = 0;
  // The picture of the 1-based image (of the object, when usesObjectIndex; objectPath reaches into
  // groups) written to the stream, and its kind.
  virtual void GetImage(std::int32_t imageIndex, const std::u16string& objectPath, TXlsImgType& imageType,
                        rtl::TStream& stream, bool usesObjectIndex) = 0;

  // --- Rows and columns ---
  // Used rows of a sheet.
  virtual std::int32_t GetRowCount(std::int32_t sheet) = 0;
  // The first row at or after row (1-based) that may hold cells, past GetRowCount when none does:
  // a walk over whole columns steps from one to the next instead of reading every empty row.
  virtual std::int32_t NextRowWithCells(std::int32_t sheet, std::int32_t row) { return row; }
  virtual std::int32_t GetColCount(std::int32_t sheet, bool includeFormats) = 0;
  // -1 when the row or column has no format.
  virtual std::int32_t GetRowFormat(std::int32_t sheet, std::int32_t row) = 0;
  virtual std::int32_t GetColFormat(std::int32_t sheet, std::int32_t col) = 0;
  virtual bool GetRowHidden(std::int32_t sheet, std::int32_t row) = 0;
  virtual std::int32_t GetRowHeight(std::int32_t sheet, std::int32_t row, bool hiddenIsZero) = 0;
  virtual std::int32_t GetColWidth(std::int32_t sheet, std::int32_t col, bool hiddenIsZero) = 0;
  // The merged block of the active sheet that holds the 1-based cell, or the cell itself.
  virtual TXlsCellRange CellMergedBounds(std::int32_t row, std::int32_t col) = 0;
  virtual std::int32_t ColFromIndex(std::int32_t sheet, std::int32_t row, std::int32_t index) = 0;
  virtual std::int32_t ColToIndex(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
  // The number of stored cells of the row; the indexes of ColFromIndex run from 1 to it.
  virtual std::int32_t ColCountInRow(std::int32_t sheet, std::int32_t row) = 0;
  // Column settings of a 1-based sheet over the 1-based columns first..last, as runs; with the cell
  // format of an XF, the XF of an equal format (added when missing) and the default column width
  // (1/256 of a character), for copying column settings between workbooks.
  virtual std::vector<TColumnBlock> GetColumnBlocks(std::int32_t sheet, std::int32_t first,
                                                    std::int32_t last) = 0;
  virtual TTbnFormat GetFormat(std::int32_t XF) = 0;
  virtual std::int32_t AddFormat(const TTbnFormat& format) = 0;
  virtual std::int32_t Get_DefaultColWidth() = 0;

  // --- Defined names ---
  // Negative when absent.
  virtual std::int32_t FindNamedRange(const std::u16string& name, std::int32_t sheet) = 0;
  virtual void DeleteNamedRange(std::int32_t index) = 0;
  // One flag per defined name: whether some formula uses it.
  virtual std::vector<bool> GetUsedNamedRanges() = 0;

  // --- Recalculation ---
  virtual void Recalc(bool forced) = 0;
  virtual TCellValue RecalcCell(std::int32_t sheet, std::int32_t row, std::int32_t col, bool forced) = 0;
  virtual TCellValue RecalcExpression(const std::u16string& expression, bool forced) = 0;
  // The formula evaluated as if it stood in that cell.
  virtual TCellValue RecalcRelativeFormula(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                           const std::u16string& formula) = 0;
  // The cell ranges the formula refers to when evaluated in that cell, each with its sheet names;
  // empty when it gives no reference.
  virtual std::vector<TCellAddressRange> RecalcRange(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                                     const std::u16string& formula) = 0;
  // The caller owns the list of what could not be evaluated.
  virtual std::unique_ptr<TUnsupportedFormulaList> RecalcAndVerify() = 0;
  virtual void ConvertFormulasToValues(bool onlyExternal) = 0;
  virtual void ConvertExternalNamesToRefErrors() = 0;

  // --- User-defined functions ---
  virtual void AddUserDefinedFunction(TUserDefinedFunctionLocation location,
                                      std::unique_ptr<TUserDefinedFunction> function) = 0;
  // #NAME? when nothing is registered under the name.
  virtual TFormulaValue EvaluateUserDefinedFunction(const std::u16string& name,
                                                    const TUdfEventArgs& arguments,
                                                    std::span<const TFormulaValue> parameters) = 0;
  virtual void ClearUserDefinedFunctions() = 0;
  virtual bool RemoveUserDefinedFunction(const std::u16string& name) = 0;
  virtual bool IsDefinedFunction(const std::u16string& name, TUserDefinedFunctionLocation& location) = 0;

  // --- Protection and document properties ---
  // The file-sharing record's read-only recommendation; workbook (structure or window) and
  // shared-workbook protection that carry a password.
  virtual bool Get_RecommendReadOnly() = 0;
  virtual bool Get_HasWorkbookPassword() = 0;
  virtual bool Get_HasSharedWorkbookPassword() = 0;
  // A standard property of the file's property sets as text: identifiers from 0xFFFF on read the
  // document-summary set (identifier - 0xFFFF), others the summary set; empty when absent.
  virtual std::u16string GetStandardOLEProperty(std::int32_t propertyId) = 0;

  // --- Convenience forms ---
  void NewFile() { NewFile(3); }
  void NewFile(std::int32_t sheetCount) { NewFile(sheetCount, TExcelFileFormat::v2003); }
  void Open(const std::u16string& fileName) {
    Open(fileName, TFileFormats::Automatic, u'\t', 1, 1, {}, {}, nullptr, true);
  }
  void Open(rtl::TStream& stream) {
    Open(stream, TFileFormats::Automatic, u'\t', 1, 1, {}, {}, nullptr, true);
  }
  void Open(const std::u16string& fileName, TFileFormats fileFormat, char16_t delimiter,
            std::int32_t firstRow, std::int32_t firstCol, std::span<const TColumnImportType> columnFormats) {
    Open(fileName, fileFormat, delimiter, firstRow, firstCol, columnFormats, {}, nullptr, true);
  }
  void Open(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter, std::int32_t firstRow,
            std::int32_t firstCol, std::span<const TColumnImportType> columnFormats) {
    Open(stream, fileFormat, delimiter, firstRow, firstCol, columnFormats, {}, nullptr, true);
  }
  void Save(const std::u16string& fileName) { Save(fileName, TFileFormats::Automatic, u'\t', nullptr); }
  void Save(const std::u16string& fileName, TFileFormats fileFormat, char16_t delimiter = u'\t') {
    Save(fileName, fileFormat, delimiter, nullptr);
  }
  void Save(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter = u'\t') {
    Save(stream, fileFormat, delimiter, nullptr);
  }
  std::int32_t GetSheetIndex(const std::u16string& sheetName) { return GetSheetIndex(sheetName, true); }
  // Copy mode 0 copies every cell.
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t count, TTbnInsertMode insertMode) {
    InsertAndCopyRange(sourceRange, destRow, destCol, count, insertMode, 0, nullptr, 0, nullptr);
  }
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t count, TTbnInsertMode insertMode, std::int32_t copyMode) {
    InsertAndCopyRange(sourceRange, destRow, destCol, count, insertMode, copyMode, nullptr, 0, nullptr);
  }
  // On the active sheet, formats cleared too.
  void DeleteRange(const TXlsCellRange& range, TTbnInsertMode insertMode) {
    DeleteRange(Get_ActiveSheet(), Get_ActiveSheet(), range, insertMode, true);
  }
  void InsertAndCopySheets(std::int32_t copyFrom, std::int32_t insertBefore, std::int32_t sheetCount) {
    InsertAndCopySheets(copyFrom, insertBefore, sheetCount, nullptr);
  }
  TCellValue GetCellValue(std::int32_t row, std::int32_t col) {
    std::int32_t XF = -1;
    return GetCellValue(row, col, XF);
  }
  TCellValue GetCellValueIndexed(std::int32_t row, std::int32_t index, std::int32_t& XF) {
    return GetCellValueIndexed(Get_ActiveSheet(), row, index, XF);
  }
  void SetCellFromString(std::int32_t row, std::int32_t col, const std::u16string& text) {
    SetCellFromString(row, col, TRichString(text), -1, {});
  }
  void SetCellFromString(std::int32_t row, std::int32_t col, const TRichString& text) {
    SetCellFromString(row, col, text, -1, {});
  }
  void SetCellFromString(std::int32_t row, std::int32_t col, const std::u16string& text, std::int32_t XF) {
    SetCellFromString(row, col, TRichString(text), XF, {});
  }
  void SetCellFromString(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t XF) {
    SetCellFromString(row, col, text, XF, {});
  }
  // Literal texts would match the text, rich-text and cell-value forms alike.
  void SetCellFromString(std::int32_t row, std::int32_t col, const char16_t* text, std::int32_t XF = -1) {
    SetCellFromString(row, col, TRichString(text), XF, {});
  }
  void SetCellValue(std::int32_t row, std::int32_t col, const char16_t* value, std::int32_t XF) {
    SetCellValue(row, col, std::u16string(value), XF);
  }
  void SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, const char16_t* value,
                    std::int32_t XF) {
    SetCellValue(sheet, row, col, std::u16string(value), XF);
  }
  // The cell's format, else its row's, else its column's, else the default.
  std::int32_t GetCellVisibleFormat(std::int32_t row, std::int32_t col) {
    return GetCellVisibleFormat(Get_ActiveSheet(), row, col);
  }
  std::int32_t GetCellVisibleFormat(std::int32_t sheet, std::int32_t row, std::int32_t col);
  // 0 for a hidden row when asked.
  std::int32_t GetRowHeight(std::int32_t sheet, std::int32_t row) { return GetRowHeight(sheet, row, false); }
  void Recalc() { Recalc(true); }
  bool IsDefinedFunction(const std::u16string& name) {
    TUserDefinedFunctionLocation location = TUserDefinedFunctionLocation::External;
    return IsDefinedFunction(name, location);
  }
  std::int32_t Get_DefaultFormatId() const { return 0; }
  std::int32_t Get_ColorPaletteCount() const { return 56; }
  double Get_DpiForImages() const { return TTbnConsts::DpiForImages(); }

  // Core error 5 for a value outside min..max, core error 6 when the range itself is empty.
  static void CheckRange(std::int32_t value, std::int32_t minValue, std::int32_t maxValue, TbnParam param);

  // --- State of every workbook object ---
  bool AllowOverwritingFiles = false;
  // Only bit 4 at creation.
  TExcelFileErrorActions ErrorActions = 1u << 4;
  std::uint8_t ErrorActionsExtra1 = 0;
  std::uint8_t ErrorActionsExtra2 = 0;
  bool VirtualMode = false;
  // Virtual-mode events: each calls the handler assigned to it, nothing without one.
  std::function<void(TExcelFile& sender, TVirtualCellReadEventArgs& e)> VirtualCellRead;
  std::function<void(TExcelFile& sender, TVirtualCellStartReadingEventArgs& e)> VirtualCellStartReading;
  std::function<void(TExcelFile& sender, TVirtualCellEndReadingEventArgs& e)> VirtualCellEndReading;
  virtual void OnVirtualCellRead(TExcelFile& sender, TVirtualCellReadEventArgs& e) {
    if (VirtualCellRead) VirtualCellRead(sender, e);
  }
  virtual void OnVirtualCellStartReading(TExcelFile& sender, TVirtualCellStartReadingEventArgs& e) {
    if (VirtualCellStartReading) VirtualCellStartReading(sender, e);
  }
  virtual void OnVirtualCellEndReading(TExcelFile& sender, TVirtualCellEndReadingEventArgs& e) {
    if (VirtualCellEndReading) VirtualCellEndReading(sender, e);
  }
  // A light copy shares the model and frees none of the shared objects.
  bool IsLightClone = false;
  TReferenceStyle FormulaReferenceStyle = TReferenceStyle::A1;
  bool IgnoreFormulaText = false;
  // Not owned.
  TWorkspace* Workspace = nullptr;

  TReferenceStyle Get_FormulaReferenceStyle() const { return FormulaReferenceStyle; }
  bool Get_IgnoreFormulaText() const { return IgnoreFormulaText; }

  // Range-aggregate results kept while a recalculation runs: the recalculation starts and stops it.
  TAggregateCache& AggregateCache() { return *aggregateCache_; }
  // The lookup cache of the running recalculation; null outside one.
  std::unique_ptr<TLookupCache> LookupCache;

 private:
  std::unique_ptr<TAggregateCache> aggregateCache_;
};

}  // namespace tabulon
