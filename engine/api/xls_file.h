#pragma once
// The workbook object: the one implementation of the workbook interface, over the workbook model.
// Each family of operations lives in a .cpp file of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/condfmt/cf_public.h"
#include "engine/core/client_anchor.h"
#include "engine/core/document_custom_property.h"
#include "engine/core/excel_file.h"
#include "engine/core/excel_file_format.h"
#include "engine/core/line_moves.h"
#include "engine/core/named_range.h"
#include "engine/core/object_records.h"
#include "engine/core/paper_size.h"
#include "engine/core/sheet_records.h"
#include "engine/formula/formula_lookups.h"
#include "engine/shapes/object_properties.h"

namespace tabulon {

class TWorkbook;
class ICustomTableStyle;
class ITokenList;
class TFileProps;
class TProtection;
class TOle2Properties;
class TSheet;
class TXlsxTable;
class TSheetInfo;
struct TCellCopy;
class IShapeProperties;
class TDrawing;
class TXlsChart;
class TImageProperties;
class TUIImage;
struct TUISize;
class TCustomFormulaList;
struct TTbnApplyFormat;
struct TNoteBoxLayout;
enum class THTbnAlignment : std::int32_t;
enum class THtmlVersion : std::int32_t;
enum class THtmlStyle : std::int32_t;

// interface audit
class TTextReader;
class TTextWriter;
class TReplaceAction;
struct TReplacement;
struct TDataValidationInfo;
struct THyperLink;
class ICellComparer;
enum class TSortOrder : std::int32_t;

// settings and protection
class TProtectedRange;
class TSetupRecord;
class TWindow2Record;
struct TSheetView;
struct TWorkbookProtectionOptions;
struct TSharedWorkbookProtectionOptions;
struct TSheetProtectionOptions;
struct TCustomXmlPart;

// The formula layer finds a workbook's defined names by asking it for INameRecordList.
class TXlsFile : public TExcelFile, public INameRecordList, public IFormulaTables, public ILineMoves {
 public:
  // Closed: no workbook until NewFile or Open.
  TXlsFile();
  // Closed, with AllowOverwritingFiles set as given.
  explicit TXlsFile(bool allowOverwritingFiles);
  ~TXlsFile() override;
  TXlsFile(const TXlsFile&) = delete;
  TXlsFile& operator=(const TXlsFile&) = delete;

 private:
  struct TLightCloneKey {};

 public:
  // A view of this object's workbook: it shares the model (and document properties) and copies
  // the object's settings and active sheet. Setting its active sheet changes only the view, and
  // opening or creating a file through it gives it a model of its own. The model keeps pointing
  // back to this object, so the view is used while this object lives.
  std::unique_ptr<TXlsFile> LightClone() const;
  TXlsFile(TLightCloneKey, const TXlsFile& source);

  // The interface's convenience forms stay visible beside the overrides of the same name.
  using TExcelFile::GetCellValue;
  using TExcelFile::GetCellValueIndexed;
  using TExcelFile::GetRowHeight;
  using TExcelFile::GetSheetIndex;
  using TExcelFile::InsertAndCopySheets;
  using TExcelFile::IsDefinedFunction;
  using TExcelFile::NewFile;
  using TExcelFile::Open;
  using TExcelFile::Recalc;
  using TExcelFile::Save;
  using TExcelFile::SetCellFromString;
  using TExcelFile::SetCellValue;

  // --- Properties ---
  std::u16string Get_ActiveFileName() override;
  void Set_ActiveFileName(const std::u16string& value) override;
  std::int32_t Get_ActiveSheet() override;
  void Set_ActiveSheet(std::int32_t value) override;
  std::u16string Get_ActiveSheetByName() override;
  void Set_ActiveSheetByName(const std::u16string& value) override;
  std::int32_t Get_SheetCount() override;
  std::int32_t Get_SheetCountVisible() override;
  std::u16string Get_SheetName() override;
  void Set_SheetName(const std::u16string& value) override;
  std::u16string Get_SheetCodeName() override;
  void Set_SheetCodeName(const std::u16string& value) override;
  TGuid Get_SheetID() override;
  TXlsSheetVisible Get_SheetVisible() override;
  void Set_SheetVisible(TXlsSheetVisible value) override;
  bool Get_AllowEnteringEmptyStrings() override;
  void Set_AllowEnteringEmptyStrings(bool value) override;
  bool Get_AllowEnteringUnknownFunctionsAndNames() override;
  void Set_AllowEnteringUnknownFunctionsAndNames(bool value) override;
  std::int32_t Get_FormatCount() override;
  std::int32_t Get_FontCount() override;
  TTbnFont Get_GetDefaultFont() override;
  TTbnFont Get_GetDefaultFontNormalStyle() override;
  std::int32_t Get_StyleCount() override;
  std::int32_t Get_RowCount() override;
  std::int32_t Get_ColCount() override;
  std::int32_t Get_NamedRangeCount() override;
  bool Get_OptionsDates1904() override;
  bool Get_HideZeroValues() override;
  void Set_OptionsDates1904(bool value) override;
  bool Get_OptionsR1C1() override;
  void Set_OptionsR1C1(bool value) override;
  bool Get_OptionsSaveExternalLinkValues() override;
  void Set_OptionsSaveExternalLinkValues(bool value) override;
  bool Get_OptionsPrecisionAsDisplayed() override;
  void Set_OptionsPrecisionAsDisplayed(bool value) override;
  bool Get_OptionsForceFullRecalc() override;
  void Set_OptionsForceFullRecalc(bool value) override;
  bool Get_OptionsFullRecalcOnLoad() override;
  TFullRecalcOnLoadMode Get_OptionsFullRecalcOnLoadMode() override;
  void Set_OptionsFullRecalcOnLoadMode(TFullRecalcOnLoadMode value) override;
  bool Get_OptionsRecalcCircularReferences() override;
  void Set_OptionsRecalcCircularReferences(bool value) override;
  std::int32_t Get_OptionsRecalcMaxIterations() override;
  void Set_OptionsRecalcMaxIterations(std::int32_t value) override;
  double Get_OptionsRecalcMaxChange() override;
  void Set_OptionsRecalcMaxChange(double value) override;
  TSheetCalcMode Get_OptionsRecalcMode() override;
  void Set_OptionsRecalcMode(TSheetCalcMode value) override;
  std::int32_t Get_RecalcVersion() override;
  bool Get_HasXlsxMacroProject() override;
  bool Get_NeedsRecalc() override;
  void Set_NeedsRecalc(bool value) override;
  bool Get_Recalculating() override;
  TFunctionCache* Get_FunctionCache() override;

  // --- Services for the readers, writers and the formula engine ---
  std::int32_t GetExternalLinkNumber(std::int32_t externSheet) override;
  void GetSheetsFromExternSheet(std::int32_t externSheet, std::int32_t& sheet1, std::int32_t& sheet2,
                                bool& externalSheet, std::u16string& externBookName,
                                std::u16string& externSheetName1, std::u16string& externSheetName2) override;
  bool HasExternSheet(std::int32_t externSheet) override;
  bool HasExternName(std::int32_t externSheet, std::int32_t nameIndex) override;
  std::int32_t PartialSheetCount() override;
  TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& XF,
                                   TCalcState* calcState, TCalcStack calcStack) override;
  double GetCellValueNumericAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                      TCalcState* calcState, TCalcStack calcStack, TCellValueKind& kind,
                                      std::int32_t& errorCode) override;
  void ReadAreaCells(std::int32_t sheet, const TXlsCellRange& area, TCalcState& calcState,
                     TCalcStack calcStack, IAreaCellReader& reader) override;
  std::u16string GetFormatString(std::int32_t XF) override;
  std::u16string GetCellVisibleFormatDef(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
  void GetListOfValues(std::int32_t sheet, const std::vector<TXlsCellRange>& ranges,
                       TScratchVector<double>* numbers, double& sum,
                       TScratchVector<TCellRowAndCol>* duplicates) override;
  void GetRangeStatistics(std::int32_t sheet, const std::vector<TXlsCellRange>& ranges, double& minimum,
                          double& sum, std::int64_t& count, double& maximum) override;
  TXlsCellRange GetWhatIfTable(std::int32_t sheet, std::int32_t row, std::int32_t col,
                               TCellAddress& firstInputCell, TCellAddress& secondInputCell) override;
  TParsedTokenList* GetNamedRangeData(std::int32_t nameIndex, bool& outOfRange, bool& isAddin,
                                      std::u16string& addinName) override;
  TParsedTokenList* GetNamedRangeData(std::int32_t externSheet, std::int32_t nameIndex,
                                      std::u16string& nameText, bool& isAddin, std::u16string& externBookName,
                                      std::int32_t& nameSheet) override;
  INameRecordList* GetNameRecordList() override;
  TCellValue EvaluateNamedRange(std::int32_t nameIndex, std::int32_t sheet, TBaseAggregate* aggregate,
                                TCalcState* calcState, TCalcStack calcStack) override;
  std::int32_t AddEmptyName(const std::u16string& name, std::int32_t sheet, std::int32_t options) override;
  void InternalRecalc(bool forced, TUnsupportedFormulaList* unsupported) override;
  TExcelFile* GetSupportingFile(const std::u16string& fileName) override;
  void SetRecalculating(bool value) override;
  void CleanFlags() override;
  void PushCalcState(TCalcState* calcState, TCalcStack calcStack) override;
  void PopCalcState() override;
  TCalcStateAndStack CurrentCalcState() override;
  TUserDefinedFunction* GetUserDefinedFunction(const std::u16string& name) override;
  TUserDefinedFunctionContainer* GetUserDefinedFunctionFromDisplayName(const std::u16string& name) override;
  void EnsureAddInExternalName(const std::u16string& name, std::int32_t& externSheet,
                               std::int32_t& nameIndex) override;
  void EnsureAddInInternalName(const std::u16string& name, bool isFuture, std::int32_t& nameIndex) override;
  std::int32_t EnsureExternName(std::int32_t externSheet, const std::u16string& name) override;
  void AddUnsupported(TUnsupportedFormulaErrorType errorType, const std::u16string& name) override;
  bool DoingRecalcVerify() override;
  void SetUnsupportedFormulaList(TUnsupportedFormulaList* list) override;
  void SetUnsupportedFormulaCellAddress(const TCellAddress& address) override;
  std::int32_t GetExternSheet(const std::u16string& sheets, bool readingXlsx, bool isCFOrDV,
                              bool isMacroSheet) override;
  std::int32_t GetExternSheet(const std::u16string& sheets, bool allowSpan, bool readingXlsx, bool isCFOrDV,
                              bool isMacroSheet, bool& isLocal, std::int32_t& localSheet) override;
  std::int32_t AddSheetRef(std::int32_t sheetCode) override;

  // --- Files ---
  void NewFile(std::int32_t sheetCount, TExcelFileFormat fileFormat) override;
  void Open(const std::u16string& fileName, TFileFormats fileFormat, char16_t delimiter,
            std::int32_t firstRow, std::int32_t firstCol, std::span<const TColumnImportType> columnFormats,
            std::span<const std::u16string> dateFormats, TEncoding* encoding, bool detectBom) override;
  void Open(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter, std::int32_t firstRow,
            std::int32_t firstCol, std::span<const TColumnImportType> columnFormats,
            std::span<const std::u16string> dateFormats, TEncoding* encoding, bool detectBom) override;
  void Save(const std::u16string& fileName, TFileFormats fileFormat, char16_t delimiter,
            TEncoding* encoding) override;
  void Save(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter, TEncoding* encoding) override;
  void SaveForHashing(rtl::TStream& stream, std::uint8_t repeatableOptions) override;
  TFileFormats Get_FileFormatWhenOpened() override;
  bool Get_IsXltTemplate() override;
  void Set_IsXltTemplate(bool value) override;

  // --- Sheets and page breaks ---
  std::int32_t GetSheetIndex(const std::u16string& sheetName, bool raiseWhenMissing) override;
  std::u16string GetSheetName(std::int32_t sheetIndex) override;
  std::int32_t GetSheetIndexFromID(const TGuid& sheetId) override;
  TXlsSheetVisible GetSheetVisible(std::int32_t sheetIndex) override;
  void InsertAndCopySheets(std::int32_t copyFrom, std::int32_t insertBefore, std::int32_t sheetCount,
                           TExcelFile* sourceWorkbook) override;
  void InsertAndCopySheets(std::span<const std::int32_t> sheetsToCopy, std::int32_t insertBefore,
                           TExcelFile* sourceWorkbook) override;
  void ClearSheet() override;
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t count, TTbnInsertMode insertMode, std::int32_t copyMode,
                          TExcelFile* sourceWorkbook, std::int32_t sourceSheet,
                          TExcelObjectList* objects) override;
  using TExcelFile::InsertAndCopyRange;
  void DeleteRange(std::int32_t firstSheet, std::int32_t lastSheet, const TXlsCellRange& range,
                   TTbnInsertMode insertMode, bool clearFormats) override;
  using TExcelFile::DeleteRange;
  void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                 TTbnInsertMode insertMode, bool arrangeAll) override;
  bool MoveLines(const TXlsCellRange& range, bool byRows, std::span<const TLineMove> moves, bool arrangeAll,
                 std::int32_t& done) override;
  void CheckLineMoves(const TXlsCellRange& range, bool byRows, std::span<const TLineMove> moves) override;
  void DeleteSheet(std::int32_t sheetCount) override;
  bool GetSheetSelected(std::int32_t sheetIndex) override;
  void SetSheetSelected(std::int32_t sheetIndex, bool value) override;
  bool HasHPageBreak(std::int32_t row) override;
  bool HasVPageBreak(std::int32_t col) override;
  void InsertHPageBreak(std::int32_t row) override;
  void InsertVPageBreak(std::int32_t col) override;
  void DeleteHPageBreak(std::int32_t row) override;
  void DeleteVPageBreak(std::int32_t col) override;
  void ClearPageBreaks() override;
  void KeepRowsTogether(std::int32_t row1, std::int32_t row2, std::int32_t level,
                        bool replaceLowerLevels) override;
  void KeepColsTogether(std::int32_t col1, std::int32_t col2, std::int32_t level,
                        bool replaceLowerLevels) override;
  std::int32_t GetKeepRowsTogether(std::int32_t row) override;
  std::int32_t GetKeepColsTogether(std::int32_t col) override;
  bool HasKeepRowsTogether() override;
  bool HasKeepColsTogether() override;
  void AutoPageBreaks(std::int32_t percentOfUsedSheet, std::int32_t pageScale) override;

  // --- Cell values and text ---
  TCellValue GetCellValue(std::int32_t row, std::int32_t col, std::int32_t& XF) override;
  TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& XF) override;
  TCellValue GetCellValueIndexed(std::int32_t sheet, std::int32_t row, std::int32_t index,
                                 std::int32_t& XF) override;
  void SetCellValue(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t XF) override;
  void SetCellValue(std::int32_t row, std::int32_t col, const std::u16string& value,
                    std::int32_t XF) override;
  void SetCellValue(std::int32_t row, std::int32_t col, const TRichString& value, std::int32_t XF) override;
  void SetCellValue(std::int32_t row, std::int32_t col, double value, std::int32_t XF) override;
  void SetCellValue(std::int32_t row, std::int32_t col, std::int32_t value, std::int32_t XF) override;
  void SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, const TCellValue& value,
                    std::int32_t XF) override;
  void SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, const std::u16string& value,
                    std::int32_t XF) override;
  void SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, double value,
                    std::int32_t XF) override;
  void SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t value,
                    std::int32_t XF) override;
  TCellValue ConvertString(const TRichString& text, std::int32_t& XF,
                           std::span<const std::u16string> dateFormats) override;
  void SetCellFromString(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t XF,
                         std::span<const std::u16string> dateFormats) override;
  TRichString GetStringFromCell(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& XF,
                                TExcelColor& color) override;
  TRichString GetStringFromCell(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
  bool CellHoldsFormula(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
  void SetCellFromHtml(std::int32_t row, std::int32_t col, const std::u16string& html,
                       std::int32_t XF) override;

  // --- Formats, fonts and styles ---
  TTbnFont GetFont(std::int32_t fontIndex) override;
  void SetFont(std::int32_t fontIndex, const TTbnFont& font) override;
  std::int32_t AddFont(const TTbnFont& font) override;
  TUIColor GetColorPalette(std::int32_t index) override;
  std::int32_t NearestColorIndex(TUIColor color) override;
  std::int32_t GetColorPaletteVersion() override;
  TDrawingColor GetColorTheme(TThemeColor themeColor) override;
  const TThemeFont* GetThemeFont(TFontScheme scheme) override;
  std::shared_ptr<ITheme> GetThemeNoClone() override;
  std::int32_t GetCellFormat(std::int32_t row, std::int32_t col) override;
  std::int32_t GetCellFormat(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
  void SetCellFormat(std::int32_t row, std::int32_t col, std::int32_t XF) override;
  void SetCellFormat(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t XF) override;
  std::u16string GetStyleName(std::int32_t index) override;
  void RenameStyle(const std::u16string& oldName, const std::u16string& newName) override;
  void DeleteStyle(const std::u16string& name) override;

  // --- Pictures ---
  void SaveGraphicToStream(std::span<const std::uint8_t> blipRecord, std::int32_t pictureKind,
                           rtl::TStream& stream) override;
  void GetImage(std::int32_t imageIndex, const std::u16string& objectPath, TXlsImgType& imageType,
                rtl::TStream& stream, bool usesObjectIndex) override;

  // --- Rows and columns ---
  std::int32_t NextRowWithCells(std::int32_t sheet, std::int32_t row) override;
  std::int32_t GetRowCount(std::int32_t sheet) override;
  std::int32_t GetColCount(std::int32_t sheet, bool includeFormats) override;
  std::int32_t GetRowFormat(std::int32_t sheet, std::int32_t row) override;
  std::int32_t GetColFormat(std::int32_t sheet, std::int32_t col) override;
  bool GetRowHidden(std::int32_t sheet, std::int32_t row) override;
  std::int32_t GetRowHeight(std::int32_t sheet, std::int32_t row, bool hiddenIsZero) override;
  std::int32_t GetColWidth(std::int32_t sheet, std::int32_t col, bool hiddenIsZero) override;
  std::int32_t ColFromIndex(std::int32_t sheet, std::int32_t row, std::int32_t index) override;
  std::int32_t ColToIndex(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
  std::int32_t ColCountInRow(std::int32_t sheet, std::int32_t row) override;
  std::vector<TColumnBlock> GetColumnBlocks(std::int32_t sheet, std::int32_t first,
                                            std::int32_t last) override;
  TTbnFormat GetFormat(std::int32_t XF) override;
  std::int32_t AddFormat(const TTbnFormat& format) override;
  std::int32_t Get_DefaultColWidth() override;

  // --- Defined names ---
  std::int32_t FindNamedRange(const std::u16string& name, std::int32_t sheet) override;
  void DeleteNamedRange(std::int32_t index) override;
  std::vector<bool> GetUsedNamedRanges() override;

  // --- Recalculation ---
  void Recalc(bool forced) override;
  TCellValue RecalcCell(std::int32_t sheet, std::int32_t row, std::int32_t col, bool forced) override;
  TCellValue RecalcExpression(const std::u16string& expression, bool forced) override;
  TCellValue RecalcRelativeFormula(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                   const std::u16string& formula) override;
  std::vector<TCellAddressRange> RecalcRange(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                             const std::u16string& formula) override;
  std::unique_ptr<TUnsupportedFormulaList> RecalcAndVerify() override;
  void ConvertFormulasToValues(bool onlyExternal) override;
  void ConvertExternalNamesToRefErrors() override;

  // --- User-defined functions ---
  void AddUserDefinedFunction(TUserDefinedFunctionLocation location,
                              std::unique_ptr<TUserDefinedFunction> function) override;
  TFormulaValue EvaluateUserDefinedFunction(const std::u16string& name, const TUdfEventArgs& arguments,
                                            std::span<const TFormulaValue> parameters) override;
  void ClearUserDefinedFunctions() override;
  bool RemoveUserDefinedFunction(const std::u16string& name) override;
  bool IsDefinedFunction(const std::u16string& name, TUserDefinedFunctionLocation& location) override;

  // --- Protection and document properties ---
  bool Get_RecommendReadOnly() override;
  bool Get_HasWorkbookPassword() override;
  bool Get_HasSharedWorkbookPassword() override;
  std::u16string GetStandardOLEProperty(std::int32_t propertyId) override;

  // --- Life cycle, opening and saving (beyond the interface) ---
  TWorkbook& Workbook() const { return *workbook_; }
  TProtection& Protection() const { return *protection_; }
  TFileProps& FileProps() const { return *fileProps_; }
  // The format a save takes when the file name's extension is not known.
  TFileFormats DefaultFileFormat = TFileFormats::Automatic;
  // Set when the opened package was strict Open XML; a package save is then strict too.
  bool StrictOpenXml = false;
  // A standard document property as text: from the Open XML-side properties when the workbook has
  // that part, else from the opened binary file's property sets.
  std::u16string GetStandardProperty(std::int32_t propertyId);
  // Stored in the Open XML-side properties (made from the opened file's property sets when
  // absent); identifiers without a place there change nothing. Core error 2 without a workbook.
  void SetStandardProperty(std::int32_t propertyId, const std::u16string& value);
  static bool IsPropSeteable(std::int32_t propertyId);
  // The identifiers that hold a value, from the Open XML side when it has properties, else from
  // the opened binary file's property sets.
  std::vector<std::int32_t> GetUsedStandardProperties(bool onlySettable);
  // The empty property without custom properties.
  TDocumentCustomProperty GetCustomProperty(const std::u16string& name);
  void SetCustomProperty(const std::u16string& name, TDocumentCustomPropertyType kind,
                         const std::u16string& value);
  std::vector<std::u16string> GetAllCustomProperties();
  // Clears every property and drops the property-set streams a binary save would copy.
  void RemoveAllProperties();
  // Saves keep the creation (last-save) time read or set instead of writing the current time.
  bool Get_PreserveCreationDate();
  void Set_PreserveCreationDate(bool value);
  bool Get_PreserveModifiedDate();
  void Set_PreserveModifiedDate(bool value);
  // The format of a save: the one given, else the file name's, else the default save format.
  TFileFormats GetFileFormat(const std::u16string& fileName, TFileFormats fileFormat) const;
  // True for the template extensions, false for the other known ones, else IsXltTemplate.
  bool GetFileIsTemplate(const std::u16string& fileName);
  // GetFileFormat, falling back to the format the workbook was opened in.
  TFileFormats GetFinalFileFormat(const std::u16string& fileName, TFileFormats fileFormat, bool& isTemplate);

 private:
  // life cycle, opening, saving
  // Shared with light clones.
  std::shared_ptr<TFileProps> fileProps_;
  std::shared_ptr<TProtection> protection_;
  std::shared_ptr<TWorkbook> workbook_;
  // The table definitions handed to formulas, by table; replaced ones are kept alive for callers
  // that still hold them.
  std::unordered_map<const void*, std::shared_ptr<TTableDefinition>> tableDefinitions_;
  std::vector<std::shared_ptr<TTableDefinition>> retiredTableDefinitions_;
  std::int32_t activeSheet_ = 0;
  // While a replace checks the cells it is to write: the text each plain value written before the
  // formulas will show, by 1-based cell of the active sheet (ShownCellKey), so that the formulas
  // read the table headers as renamed.
  const std::unordered_map<std::int64_t, std::u16string>* shownAfterReplace_ = nullptr;
  static std::int64_t ShownCellKey(std::int32_t row, std::int32_t col) {
    return (static_cast<std::int64_t>(row) << 32) | static_cast<std::uint32_t>(col);
  }
  std::u16string activeFileName_;
  // The source's other compound-file streams; empty while no workbook is open.
  std::vector<std::uint8_t> otherStreams_;
  TFileFormats fileFormatWhenOpened_ = TFileFormats::Xls;
  // The macro project of an opened Open XML macro-enabled package.
  std::vector<std::uint8_t> xlsxMacroProject_;
  // The property sets of the opened binary file, read on first use.
  std::unique_ptr<TOle2Properties> summaryInfo_;
  std::unique_ptr<TOle2Properties> docSummaryInfo_;

  // The current time as a UTC date-time serial.
  static double UtcNow();
  // Core error 2 while no workbook is open.
  void CheckOpen() const;
  // Adapter errors 82 (no bytes) and 83 (positioned at the end).
  static void CheckStream(rtl::TStream& stream);
  // Back to no workbook open; a light clone first gets a model of its own.
  void Close();
  void DetachLightClone();
  // 0-based; an index outside the sheets opens the first one.
  void SetActiveSheetIndex(std::int32_t index);
  // False, with the stream where it was, when the data is not a binary workbook.
  // encoding (may be null) overrides the code page of Excel 5 and 95 files.
  bool OpenXls(rtl::TStream& stream, bool tryMode, bool newFile, const TEncoding* encoding = nullptr);
  bool OpenXlsx(rtl::TStream& stream, bool tryMode);
  // False (stream left where it was) when the data is no Pocket Excel file.
  bool OpenPxl(rtl::TStream& stream);
  // A new one-sheet file holding the delimited text; encoding null: UTF-8.
  void OpenText(rtl::TStream& stream, char16_t delimiter, std::int32_t firstRow, std::int32_t firstCol,
                std::span<const TColumnImportType> columnFormats, std::span<const std::u16string> dateFormats,
                const TEncoding* encoding, bool detectBom);
  // A compound file for new workbooks: the template's streams but the workbook, dated now.
  static std::vector<std::uint8_t> GetGenericOtherStreams();
  static std::vector<std::uint8_t> WithoutWorkbookStream(const std::vector<std::uint8_t>& compoundFile);
  // The compound file with its summary information's creation and last-saved times set to now.
  static std::vector<std::uint8_t> ModifyFileDates(const std::vector<std::uint8_t>& compoundFile,
                                                   bool setCreated, bool setModified);
  TOle2Properties* LoadOleProps(bool documentSummary);
  void EnsureDocPropParts();
  // The 1-based range grown by the merged blocks of its first and last cells, 0-based.
  TXlsCellRange ExpandAndDecRange(const TXlsCellRange& range);
  bool PendingRecalc() const;
  void TidySheetSelection();
  void DoSave(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter, TEncoding* encoding);
  // The workbook password record holds a verifier and structure or window protection is on.
  bool HasWorkbookPasswordRecord() const;
  void SaveAsXls(rtl::TStream& stream);
  void SaveAsPxl(rtl::TStream& stream);
  void SaveAsXlsx(rtl::TStream& stream, bool withMacros, bool asTemplate);
  // The other streams with the times the save must update.
  std::vector<std::uint8_t> ModifyStandardAtts(const std::vector<std::uint8_t>& otherStreams) const;
  // The compound file with the texts set through SetStandardProperty in its property sets.
  std::vector<std::uint8_t> WithPropertyTexts(const std::vector<std::uint8_t>& otherStreams);
  std::vector<std::uint8_t> RepeatableOtherStreams() const;

  // cells, formats, recalculation, settings
 public:
  // Replaces an XF's definition; a style format and a cell format never replace each other.
  void SetFormat(std::int32_t XF, const TTbnFormat& format);
  void SetColorPalette(std::int32_t index, TUIColor color);
  bool PaletteContainsColor(TUIColor color);
  // used: one flag per palette entry (index 0 unused); a colour with no exact entry takes the
  // first entry from 3 on not yet used and is written there.
  std::int32_t NearestColorIndex(TUIColor color, std::vector<bool>& used);
  using TExcelFile::NearestColorIndex;
  // The theme colour nearest by hue and saturation, with the tint that gives the colour's luminance.
  TThemeColor NearestColorTheme(TUIColor color, double& tint);
  // 0 normal; 2 clears the formula results on open; 3 recalculates whenever NeedsRecalc is set.
  // Only before any file is opened.
  std::int32_t Get_RecalcMode() const { return recalcMode_; }
  void Set_RecalcMode(std::int32_t value);
  void Set_RecalcVersion(std::int32_t value) { recalcVersion_ = value; }
  // The formula written in the first cell, as seen from the cell given (relative references move).
  std::u16string OffsetRelativeFormula(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                       const std::u16string& formula);
  // A data table of the active sheet over the 1-based range, with its 1-based input cells.
  void SetWhatIfTable(const TXlsCellRange& range, const TCellAddress& rowInputCell,
                      const TCellAddress& colInputCell);
  // Subtotal rows with SUBTOTAL formulas and an outline over the range (the null range: the used
  // part of the active sheet), 1-based; the first row is data. A grand total when the caption is
  // not empty.
  void Subtotal(const TXlsCellRange& range, std::int32_t groupColumn, std::int32_t functionNumber,
                std::span<const std::int32_t> summaryColumns, const std::u16string& grandTotalCaption);
  // Functions are registered for every workbook of the process (Global) or for this one (Local);
  // the interface's forms work on this workbook's list. A built-in add-in of the same name wins
  // over both, and this workbook's over the process's.
  enum class TUserDefinedFunctionScope : std::int32_t { Global = 0, Local = 1 };
  void AddUserDefinedFunction(TUserDefinedFunctionScope scope, TUserDefinedFunctionLocation location,
                              std::unique_ptr<TUserDefinedFunction> function);
  bool RemoveUserDefinedFunction(TUserDefinedFunctionScope scope, const std::u16string& name);
  void ClearUserDefinedFunctions(TUserDefinedFunctionScope scope);
  // Taken only strictly between 0 and 2.
  double Get_WidthCorrection() const { return widthCorrection_; }
  void Set_WidthCorrection(double value);
  double Get_HeightCorrection() const { return heightCorrection_; }
  void Set_HeightCorrection(double value);
  // Percent, 100 to 500.
  std::int32_t Get_ScreenScaling() const { return screenScaling_; }
  void Set_ScreenScaling(std::int32_t value);
  void Set_HideZeroValues(bool value);
  bool Get_DefaultRowHeightAutomatic();
  void Set_DefaultRowHeightAutomatic(bool value);
  bool Get_DefaultRowHidden();
  void Set_DefaultRowHidden(bool value);
  bool Get_ShowGridLines();
  void Set_ShowGridLines(bool value);
  std::int32_t Get_FirstSheetVisible();
  void Set_FirstSheetVisible(std::int32_t value);
  std::int32_t Get_PrintPaperSize();
  void Set_PrintPaperSize(std::int32_t value);
  // Hundredths of an inch; an unknown paper reads the printer settings, else A4.
  TPaperDimensions Get_PrintPaperDimensions();

  // ---- form controls, linked cells and comment access (controls area)
  // Object indexes 1-based; anchors 1-based; each adding operation answers the new 1-based index.
  // A control's state reads from its linked cell when the cell decides it.
  std::int32_t GetCheckboxState(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetCheckboxState(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t state);
  bool GetRadioButtonState(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetRadioButtonState(std::int32_t objectIndex, const std::u16string& objectPath, bool selected);
  std::int32_t GetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t selection);
  TSpinProperties GetObjectSpinProperties(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetObjectSpinProperties(std::int32_t objectIndex, const std::u16string& objectPath,
                               const TSpinProperties& spinProperties);
  std::int32_t GetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t value);
  // The cell a control is linked to (an option button's is its group's); empty without one. A
  // linked cell without sheet name is on the active sheet.
  TCellAddress GetObjectLinkedCell(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetObjectLinkedCell(std::int32_t objectIndex, const std::u16string& objectPath,
                           const TCellAddress& linkedCell);
  // The range that fills a list or combo box (or an ActiveX control); the null range for any other
  // object. Setting it on another object changes nothing.
  TCellAddressRange GetObjectInputRange(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetObjectInputRange(std::int32_t objectIndex, const std::u16string& objectPath,
                           const TCellAddressRange& inputRange);
  // The object's macro as formula text of the active sheet; empty without one.
  std::u16string GetObjectMacro(std::int32_t objectIndex, const std::u16string& objectPath);
  // An empty text clears the macro; another is parsed as a macro formula.
  void SetObjectMacro(std::int32_t objectIndex, const std::u16string& objectPath,
                      const std::u16string& macro);
  std::int32_t AddCheckbox(const TClientAnchor& anchor, const TRichString& text, std::int32_t state,
                           const TCellAddress& linkedCell, const std::u16string& name);
  std::int32_t AddRadioButton(const TClientAnchor& anchor, const TRichString& text,
                              const std::u16string& name);
  std::int32_t AddGroupBox(const TClientAnchor& anchor, const TRichString& text, const std::u16string& name);
  std::int32_t AddComboBox(const TClientAnchor& anchor, const std::u16string& name,
                           const TCellAddress& linkedCell, const TCellAddressRange& inputRange,
                           std::int32_t selection);
  std::int32_t AddListBox(const TClientAnchor& anchor, const std::u16string& name,
                          const TCellAddress& linkedCell, const TCellAddressRange& inputRange,
                          std::int32_t selectionType, std::int32_t selection);
  std::int32_t AddButton(const TClientAnchor& anchor, const TRichString& text, const std::u16string& name,
                         const std::u16string& macro);
  std::int32_t AddLabel(const TClientAnchor& anchor, const TRichString& text, const std::u16string& name);
  std::int32_t AddSpinner(const TClientAnchor& anchor, const std::u16string& name,
                          const TSpinProperties& spinProperties, const TCellAddress& linkedCell);
  std::int32_t AddScrollBar(const TClientAnchor& anchor, const std::u16string& name,
                            const TSpinProperties& spinProperties, const TCellAddress& linkedCell);
  // Drawing objects and cells is the render engine's work, which this program does not register:
  // each raises the render factory's error after its checks. Rows and columns 1-based.
  std::unique_ptr<TUIImage> RenderObject(std::int32_t objectIndex, double dpi,
                                         const std::u16string& objectPath);
  std::unique_ptr<TUIImage> RenderCells(std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                        std::int32_t col2, bool drawBackground, double dpi);
  // Width and height in points.
  TUISize CellRangeDimensions(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                              bool includeMargins);
  std::u16string RenderObjectAsSVG(std::int32_t objectIndex, const std::u16string& objectPath,
                                   const std::u16string& title);
  void RenderObjectAsSVG(std::int32_t objectIndex, const std::u16string& objectPath, rtl::TStream& output,
                         const std::u16string& title);
  // Comments by their place in a row; rows, columns and places 1-based.
  std::int32_t CommentRowCount();
  std::int32_t CommentCountRow(std::int32_t row);
  TRichString GetCommentRow(std::int32_t row, std::int32_t commentIndex);
  std::int32_t GetCommentRowCol(std::int32_t row, std::int32_t commentIndex);
  TRichString GetComment(std::int32_t row, std::int32_t col);
  // properties (1-based anchor), when given, recreate the comment with an empty author.
  void SetCommentRow(std::int32_t row, std::int32_t commentIndex, const TRichString& text,
                     const TCommentProperties* properties, bool deleteWhenEmpty);
  // ---- comment operations (text, author and box of a cell's note); 1-based.
  // Without properties a note the cell holds keeps its author and box and takes only the text;
  // keepExistingText keeps the note's text instead. Empty text with deleteWhenEmpty removes it.
  void SetComment(std::int32_t row, std::int32_t col, const TRichString& text, const std::u16string& author,
                  const TCommentProperties* properties, bool deleteWhenEmpty = true,
                  bool keepExistingText = false);
  // The note's text stays; its box is made anew from properties.
  void SetCommentProperties(std::int32_t row, std::int32_t col, const TCommentProperties& properties);
  void SetCommentPropertiesRow(std::int32_t row, std::int32_t commentIndex,
                               const TCommentProperties& properties);
  // Null when the cell holds no note. The anchor is 1-based, absent for a box without one.
  TCommentPropertiesPtr GetCommentProperties(std::int32_t row, std::int32_t col);
  TCommentPropertiesPtr GetCommentPropertiesRow(std::int32_t row, std::int32_t commentIndex);

 private:
  TDrawing& ControlDrawing();
  void CheckControlIndex(std::int32_t objectIndex, const std::u16string& objectPath);
  // The linked cell's value; linked: whether the control has a linked cell at all.
  TCellValue GetControlLinkedValue(std::int32_t objectIndex, const std::u16string& objectPath, bool& linked);
  void SetControlLinkedValue(std::int32_t objectIndex, const std::u16string& objectPath,
                             const TCellValue& value);
  std::int32_t AddedControl(std::int32_t drawingIndex) { return drawingIndex + 1; }
  void CheckCommentPlace(std::int32_t row, std::int32_t commentIndex);
  // How a comment's box is built from the caller's properties (0-based anchor).
  TNoteBoxLayout CommentBoxLayout(const TCommentProperties& properties);

 private:
  // Cells, row settings, merged cells, notes, drawing objects, links and the autofilter of
  // sourceRange (0-based) on the source's sheet copied to the active sheet at (destRow, destCol),
  // 0-based, and the conditional formats and validations of a whole sheet copied from elsewhere.
  // objects hears of the drawing objects as copy copyNumber. snapshot: a copy of the active sheet's
  // block to read instead of the sheet (sourceSheet).
  void CopyObjects(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                   TXlsFile& source, std::int32_t sourceSheet, std::int32_t copyMode,
                   TTbnInsertMode insertMode, TExcelObjectList* objects = nullptr,
                   std::int32_t copyNumber = 1, TSheet* snapshot = nullptr);
  // Cells, row and column settings, merged cells, notes, drawing objects and links of sourceRange on
  // from, which is source's sheet sourceSheet or a copy of it, copied to to at (destRow, destCol),
  // 0-based.
  void CopyBlock(TSheet& from, TSheet& to, TXlsFile& source, std::int32_t sourceSheet,
                 const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                 std::int32_t copyMode, TTbnInsertMode insertMode, TSheetInfo& info, std::int32_t copyNumber);
  // The conditional formats and validations of the active sheet take the copies' cells.
  void CopyRulesOnSheet(std::span<const TCellCopy> copies);
  // Within each copy's cells, their rules and validations, and in the tables the copy made,
  // structured references to the block's tables (stood: TXlsxTableList::CopiesWithin the block before
  // the edit) name the copies of those tables the copy made: the tables the edit added, from list
  // position firstMade on, at the copy's offset from the table as it stood.
  void NameCopiedTables(std::span<const std::unique_ptr<TXlsxTable>> stood, std::int32_t firstMade,
                        std::span<const TCellCopy> copies);
  // Before table (on sheet, 1-based) goes and leaves its cells: every formula naming it reads them by
  // ordinary references instead.
  void ReleaseRefsTo(const TXlsxTable& table, std::int32_t sheet);
  // The source sheet's filter, when the copy took all of it and the active sheet has none.
  void CopyAutoFilter(TSheet& from, TXlsFile& source, std::int32_t sourceSheet,
                      const TXlsCellRange& sourceRange, std::int32_t rowOffset, std::int32_t colOffset);
  // The active sheet's filter fitted to a range about to be pasted (0-based): gone unless its header
  // row lies in the range's rows, else cut to the range's columns and rows. For a clipboard
  // workbook only: its drop-downs are left as they are.
  void CheckAutofilters(const TXlsCellRange& range);
  // The model's move on the active sheet (0-based), the filter criteria following their header cells.
  void MoveCells(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol, bool arrangeAll);
  // Core error 2 without a workbook; the sheet forms also without an active sheet.
  void CheckWorkbook();
  // Runs edit; where it is refused, the names and external references the formula text it read
  // added go again, so that a refused edit leaves the workbook as it was.
  void WithFormulaEntriesTakenBackIfRefused(const std::function<void()>& edit);
  void CheckActiveSheet();
  TSheet& ActiveSheetModel();
  TSheet& SheetModel(std::int32_t sheet);
  // Adapter error 34 outside 1..SheetCount.
  void CheckSheet(std::int32_t sheet);
  // Core errors 3 and 4 outside the grid (1-based, last index + 1 included).
  static void CheckRowAndCol(std::int32_t row, std::int32_t col);
  // A cell (1-based) of the active sheet about to take imported text: in the grid, and no part of a
  // larger array formula or data table.
  void CheckImportedCell(std::int32_t row, std::int32_t col);
  std::int32_t ChangeCellFormat(std::int32_t XF, const std::u16string& format);
  bool TryGetExactDate(double dateTime, std::int32_t XF, const std::u16string& text);
  // What ConvertString makes of a text, changing nothing: the value, the number format the cell
  // takes (empty: its own) and whether its format takes wrapping.
  struct TStringRead {
    TCellValue Value;
    std::u16string Format;
    bool Wrap = false;
  };
  TStringRead ReadString(const TRichString& text, std::int32_t XF,
                         std::span<const std::u16string> dateFormats);
  // Raises what writing the replacements of the active sheet, in the order a replace writes them,
  // would raise, and changes nothing.
  void CheckReplacements(const std::vector<TReplacement>& replacements);
  TUserDefinedFunctionContainer* FindUserDefinedFunction(const std::u16string& name);
  // The process-wide start-up every workbook object needs: the worksheet functions evaluate and
  // the built-in add-ins are registered. Done once, before the first object is used.
  static bool InstallProcessWide();
  bool processWideInstalled_ = InstallProcessWide();
  std::int32_t recalcMode_ = 0;
  bool needsRecalc_ = false;
  std::int32_t recalcVersion_ = 0;
  bool recalculating_ = false;
  double widthCorrection_ = 1.0;
  double heightCorrection_ = 1.0;
  std::int32_t screenScaling_ = 100;
  bool allowEnteringEmptyStrings_ = false;
  bool allowEnteringUnknownFunctionsAndNames_ = false;
  std::unique_ptr<TCustomFormulaList> customFormulas_ = std::make_unique<TCustomFormulaList>();
  std::vector<TCalcStateAndStack> calcStates_;
  // Not owned: the caller of a verifying recalculation owns it.
  TUnsupportedFormulaList* unsupportedFormulas_ = nullptr;
  TCellAddress unsupportedCellAddress_;
  // Two threads never recalculate one workbook at once.
  std::recursive_mutex recalcLock_;

  // external references and names
 public:
  // Splits a sheet text at its last file bracket: "C:\dir\[Book.xls]Sheet1" gives the file
  // "C:\dir\Book.xls" and the sheet part "Sheet1". Without brackets, false and the whole text
  // as the sheet part.
  static bool GetExternalFileLink(const std::u16string& sheetText, std::u16string& fileName,
                                  std::u16string& sheetPart);
  // "First:Last" as one or two names; more names raise core error 26.
  static std::vector<std::u16string> SplitSheetNames(const std::u16string& sheets);
  // The 1-based sheets a "First:Last" text of this workbook names; core error 9 for a missing one.
  void GetExternSheetIndexes(const std::u16string& sheets, std::int32_t& firstSheet, std::int32_t& lastSheet);
  // The other files formulas and names refer to, 1-based; core error 5 outside 1..LinkCount.
  std::int32_t Get_LinkCount();
  std::u16string GetLink(std::int32_t index);
  void SetLink(std::int32_t index, const std::u16string& fileName);
  // Formulas of the active sheet become their results; recalculateFirst brings pending results up
  // to date before they are kept.
  void ConvertFormulasToValues(bool onlyExternal, bool recalculateFirst);
  // INameRecordList, over the workbook's name list.
  std::int32_t GetNamedRangeIndex(std::u16string_view name, std::int32_t sheet, bool searchGlobal) override;
  std::u16string GetNameText(std::int32_t index) override;
  std::int32_t GetNameCount() override;
  bool IsAddinName(std::int32_t index) override;
  std::int32_t GetNameSheet(std::int32_t index) override;
  // IFormulaTables, over the workbook's table cache. A definition handed out stays valid while the
  // file is open.
  const TTableDefinition* GetTable(std::u16string_view name) override;
  std::int32_t GetTableSheet(std::u16string_view name) override;
  std::u16string GetTableName(std::int32_t sheet, std::int32_t row, std::int32_t col) override;

  // Worksheet tables: sheet-relative indexes are of the active sheet's list, 1-based; names compare
  // ignoring case. Definitions handed out are copies.
  std::int32_t Get_TableCountInWorkbook();
  std::int32_t Get_TableCountInSheet();
  // Core error 5 outside 1..Get_TableCountInSheet.
  std::shared_ptr<TTableDefinition> GetTable(std::int32_t index);
  bool HasTable(std::u16string_view name);
  // The name of table index (1-based) of the 1-based sheet.
  std::u16string GetTableName(std::int32_t sheet, std::int32_t index);
  // The table covering the 1-based cell of the 1-based sheet, or none.
  std::shared_ptr<TTableDefinition> GetTableAtCell(std::int32_t sheet, std::int32_t row, std::int32_t col);
  // A new table on the active sheet, under a free name (the definition's when it is free).
  void AddTable(const TTableDefinition& definition);
  // The table of the definition's name takes its settings; core error 16 when there is none.
  void SetTable(const TTableDefinition& definition);
  // Core error 16 for a name no table has.
  void DeleteTable(std::u16string_view name);
  void DeleteAllTablesInSheet();

  // The macro project: an Open XML file's kept bytes, or the project storage of a binary file's
  // compound file.
  bool HasMacros();
  bool HasMacroXlsm();
  // The Open XML project; else the binary file's project storage as a compound file of its own
  // (vbaProject.bin); empty without one.
  std::vector<std::uint8_t> GetMacroData();
  // Empty bytes change nothing.
  void SetMacrodata(const std::vector<std::uint8_t>& data);
  // Drops the project from the workbook and from the kept compound file.
  void RemoveMacros();

  // Custom XML parts, 1-based; core error 5 for an index outside 1..Get_CustomXmlPartCount.
  std::int32_t Get_CustomXmlPartCount();
  void AddCustomXmlPart(const TCustomXmlPart& part);
  TCustomXmlPart GetCustomXmlPart(std::int32_t index);
  void RemoveCustomXmlPart(std::int32_t index);
  // ---- cached digit width of the default font (pivots/external links/kept parts area)
  // The workbook's one entry that the width metrics of every sheet read and fill; the all-zero
  // entry is the empty cache. Core error 2 without a workbook.
  void GetCachedFont0(TCachedFontWidth& cache);
  void SetCachedFont0(const TCachedFontWidth& cache);

  // --- Custom table styles, formula tokens and web add-in task panes ---
  // Style indexes are 1-based (core error 5 outside 1..Get_CustomTableStyleCount); names compare
  // ignoring case; styles handed out are copies that change no workbook until set.
  std::int32_t Get_CustomTableStyleCount();
  // None for a name no style has.
  std::shared_ptr<ICustomTableStyle> GetCustomTableStyle(const std::u16string& name);
  std::shared_ptr<ICustomTableStyle> GetCustomTableStyle(std::int32_t index);
  bool HasCustomTableStyle(const std::u16string& name);
  // Adds the definition under name, or replaces the style of that name in its place.
  void SetCustomTableStyle(const std::u16string& name, const ICustomTableStyle& definition);
  void RenameCustomTableStyle(const std::u16string& oldName, const std::u16string& newName);
  void DeleteCustomTableStyle(std::int32_t index);
  void DeleteCustomTableStyle(const std::u16string& name);
  void DeleteAllCustomTableStylesInWorkbook();
  // The formula of the 1-based cell as public tokens; none when the cell holds no formula.
  std::shared_ptr<ITokenList> GetFormulaTokens(std::int32_t sheet, std::int32_t row, std::int32_t col);
  // The cell takes the formula of tokens, without a result until the workbook recalculates.
  void SetFormulaTokens(std::int32_t sheet, std::int32_t row, std::int32_t col, const ITokenList& tokens);
  bool HasWebAddinTaskPanes();
  void RemoveWebAddinTaskPanes();

 private:
  // The local sheet span of a sheet text, 0-based; false when the first name is no sheet.
  bool LocalSheetSpan(const std::u16string& sheets, bool allowSpan, bool emptyMeansMacroSheet,
                      std::int32_t& first, std::int32_t& last);
  // formats and styles
 public:
  // The horizontal alignment and the wrap flag of the format the cell (1-based) shows; an XF
  // outside the list reads as XF 0.
  THTbnAlignment GetFormatHorizontalAlign(std::int32_t sheet, std::int32_t row, std::int32_t col);
  bool GetFormatWraps(std::int32_t sheet, std::int32_t row, std::int32_t col);
  // The parts of format that apply selects go onto every cell of the range of the active sheet;
  // with exteriorBorders, borders only onto the range's outline (left in the first column, right
  // in the last, top in the first row, bottom in the last).
  void SetCellFormat(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                     const TTbnFormat& format, const TTbnApplyFormat& apply, bool exteriorBorders);
  // Stores the format as the named style (replacing a style of that name) and names it.
  void SetStyle(const std::u16string& name, const TTbnFormat& format);
  // The style's format; a built-in style the workbook does not hold gives its default definition,
  // any other missing name core error 155. asCellFormat gives a cell format with the style as
  // parent, ready for AddFormat.
  TTbnFormat GetStyle(const std::u16string& name, bool asCellFormat = false);
  // The name of a built-in style (catalogue id 0-53) at an outline level (0-based).
  static std::u16string GetBuiltInStyleName(std::int32_t builtInStyle, std::int32_t level);
  static bool TryGetBuiltInStyleType(const std::u16string& name, std::int32_t& builtInStyle,
                                     std::int32_t& level);
  // Writes the colours the cell formats use into palette entries 3-55 nobody refers to.
  void OptimizeColorPalette();
  // Theme changes drop the theme's stored bytes, so that the next save writes it anew.
  void SetColorTheme(TThemeColor themeColor, const TDrawingColor& color);
  void SetThemeFont(TFontScheme scheme, const TThemeFont& font);
  // A copy the caller may change without touching the workbook.
  std::shared_ptr<ITheme> GetTheme();
  // The workbook keeps a copy of the theme.
  void SetTheme(const ITheme& theme);
  // The cell of the active sheet as an HTML fragment: text over the format the cell shows, or the
  // value as its number format shows it, in the format's colour.
  std::u16string GetHtmlFromCell(std::int32_t row, std::int32_t col, THtmlVersion version, THtmlStyle style,
                                 const TEncoding* encoding);
  // Copies one cell from a sheet of a workbook object into a sheet of this one. Another
  // implementation of the interface as source copies nothing.
  void CopyCell(TExcelFile* sourceWorkbook, std::int32_t sourceSheet, std::int32_t destSheet,
                std::int32_t sourceRow, std::int32_t sourceCol, std::int32_t destRow, std::int32_t destCol,
                std::int32_t copyMode);

  // name walks and counts
 public:
  // The active sheet's lists (sheet guard). Lists kept as read from an Open XML package, which the
  // engine does not model yet, raise the not-supported error rather than count as none.
  std::int32_t Get_DataValidationCount();
  std::int32_t Get_HyperLinkCount();
  // One per block of ranges with its rules.
  std::int32_t Get_ConditionalFormatCount();

  // --- data validations of the active sheet: 1-based cells, indexes 1..DataValidationCount ---
  void ClearDataValidation();
  // The range leaves every validation; validations left without ranges go.
  void ClearDataValidation(const TXlsCellRange& range);
  // Formulas relative to the range's top-left cell.
  void AddDataValidation(const TXlsCellRange& range, const TDataValidationInfo& info);
  // The validation of the cell, or the empty one.
  TDataValidationInfo GetDataValidation(std::int32_t row, std::int32_t col);
  TDataValidationInfo GetDataValidationInfo(std::int32_t index);
  std::vector<TXlsCellRange> GetDataValidationRanges(std::int32_t index);
  // Writes value into the cell for the check and writes the old value back, unless keepWhenValid
  // and it passes; -1 when it passes, else the index of the validation refusing it.
  std::int32_t CheckDataValidation(std::int32_t row, std::int32_t col, const TCellValue& value,
                                   bool keepWhenValid);
  // The cells that fail validation index.
  std::vector<TCellAddress> CheckDataValidation(std::int32_t index);
  std::vector<TCellAddress> CheckDataValidationsInSheet(std::int32_t sheet);
  // Addresses carry their sheet's name.
  std::vector<TCellAddress> CheckDataValidationsInWorkbook();

  // --- hyperlinks of the active sheet: 1-based cells, indexes 1..HyperLinkCount. A range given
  // grows to cover the merged blocks of its first and last cells.
  THyperLink GetHyperLink(std::int32_t index);
  void SetHyperLink(std::int32_t index, const THyperLink& link);
  TXlsCellRange GetHyperLinkCellRange(std::int32_t index);
  void SetHyperLinkCellRange(std::int32_t index, const TXlsCellRange& range);
  void AddHyperLink(const TXlsCellRange& range, const THyperLink& link);
  void DeleteHyperLink(std::int32_t index);
  // Every link that meets the range.
  void LoopHyperLinks(const TXlsCellRange& range,
                      const std::function<void(const TXlsCellRange&, const THyperLink&)>& action);

  // --- autofilter of the active sheet (sheet guard): one header row, 1-based. Setting puts one
  // drop-down on each header cell (a merged one counts once) and the hidden _FilterDatabase name over
  // the row; removing leaves the name, which then answers nothing.
  void SetAutoFilter(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol);
  void RemoveAutoFilter();
  bool HasAutoFilter();
  bool HasAutoFilter(std::int32_t row, std::int32_t col);
  // A range without value when the sheet has none.
  TXlsCellRange GetAutoFilterRange();

 private:
  // After rows or columns of the sheet (1-based) changed in range (0-based): an autofilter whose header row
  // lies in it and whose columns meet it gets its drop-downs and name again; one that lost its
  // range goes.
  void KeepAutoFilter(std::int32_t sheet, const TXlsCellRange& range);

 public:
  // --- conditional formats of the active sheet (sheet guard). A sheet still holding conditional
  // formats kept as read from a file raises the not-supported error.
  // The format the 1-based cell shows over format once the conditional formats apply, and what a
  // renderer draws over it (none when nothing).
  TTbnFormat ConditionallyModifyFormat(const TTbnFormat& format, std::int32_t row, std::int32_t col);
  TTbnFormat ConditionallyModifyFormat(const TTbnFormat& format, std::int32_t row, std::int32_t col,
                                       TDrawingConditionalFormatPtr& drawing);
  // Index 1..ConditionalFormatCount (core error 5 naming ConditionalFormatIndex). Ranges are checked
  // as CheckRanges does, then the format is validated (its message raised for a failing code).
  TConditionalFormat GetConditionalFormat(std::int32_t index);
  void SetConditionalFormat(std::int32_t index, const TConditionalFormat& format);
  void AddConditionalFormat(const TConditionalFormat& format);
  void RemoveConditionalFormat(std::int32_t index);
  void ClearConditionalFormatsInSheet();
  // Every range set (core error 28) with rows and columns inside the grid (core errors 3 and 4).
  void CheckRanges(std::span<const TXlsCellRange> ranges);

  // settings and protection
 public:
  // --- workbook (sheet guard unless said) ---
  // The version class of the program that last saved the file, as its BOF tells; workbook guard.
  TExcelFileFormat Get_ExcelFileFormat();
  // A field of the workbook object, no guard; no package writer option reads it yet.
  bool Get_XlsxExtraCompatibility() const { return xlsxExtraCompatibility_; }
  void Set_XlsxExtraCompatibility(bool value) { xlsxExtraCompatibility_ = value; }
  // One flag per palette entry, index 0 unused (entries are 1-based): set when a cell format's font,
  // fill or border uses that entry. No guard.
  std::vector<bool> Get_GetUsedPaletteColors();
  bool Get_OptionsBackup();
  void Set_OptionsBackup(bool value);
  std::int32_t Get_OptionsMultithreadRecalc();
  void Set_OptionsMultithreadRecalc(std::int32_t value);
  bool Get_OptionsAutoCompressPictures();
  void Set_OptionsAutoCompressPictures(bool value);
  bool Get_OptionsCheckCompatibility();
  void Set_OptionsCheckCompatibility(bool value);
  // The workbook window's option bits; workbook guard.
  std::int32_t Get_SheetWindowOptions();
  void Set_SheetWindowOptions(std::int32_t value);
  // Rendering factors, taken as given.
  double Get_Linespacing() const { return linespacing_; }
  void Set_Linespacing(double value) { linespacing_ = value; }
  double Get_CellMarginFactor() const { return cellMarginFactor_; }
  void Set_CellMarginFactor(double value) { cellMarginFactor_ = value; }
  double Get_HeadingColWidth() const { return headingColWidth_; }
  void Set_HeadingColWidth(double value) { headingColWidth_ = value; }
  double Get_HeadingRowHeight() const { return headingRowHeight_; }
  void Set_HeadingRowHeight(double value) { headingRowHeight_ = value; }

  // --- the active sheet (sheet guard) ---
  std::int32_t Get_SheetZoom();
  void Set_SheetZoom(std::int32_t value);
  TExcelColor Get_SheetTabColor();
  void Set_SheetTabColor(const TExcelColor& value);
  TSheetView Get_SheetView();
  void Set_SheetView(const TSheetView& value);
  std::int32_t Get_SheetType();
  // The kind of a 1-based sheet, as Get_SheetType gives the active one's.
  std::int32_t GetSheetType(std::int32_t sheetIndex);
  // The window's display option bits; frozen, selected and shown are kept.
  std::int32_t Get_SheetOptions();
  void Set_SheetOptions(std::int32_t value);
  bool Get_SheetIsRightToLeft() override;
  void Set_SheetIsRightToLeft(bool value);
  bool Get_ShowGridHeadings();
  void Set_ShowGridHeadings(bool value);
  bool Get_ShowFormulaText();
  void Set_ShowFormulaText(bool value);
  TExcelColor Get_GridLinesColor();
  void Set_GridLinesColor(const TExcelColor& value);
  std::int32_t Get_HPageBreakCount();
  std::int32_t Get_VPageBreakCount();
  std::int32_t Get_CellMergedListCount();
  std::int32_t Get_ColCountOnlyData();
  // One past the last column with column settings.
  std::int32_t Get_ColFormatCount();
  // Twentieths of a point.
  std::int32_t Get_DefaultRowHeight();
  void Set_DefaultRowHeight(std::int32_t value);
  // 1/256 of a character.
  void Set_DefaultColWidth(std::int32_t value);
  // The drawing is still kept as its records: a sheet with one raises the not-supported error.
  std::int32_t Get_ImageCount();
  std::int32_t Get_ObjectCount();
  // The chart of the active chart sheet (empty path), else of the chart object at the 1-based index
  // and path of the active sheet; null when the object holds no chart of binary records.
  std::shared_ptr<TXlsChart> GetChart(std::int32_t objectIndex, const std::u16string& objectPath);

  // ---- pictures and drawing objects of the active sheet (xls_file_images.cpp). Image indexes run
  // 1..ImageCount, object indexes 1..ObjectCount; a path starting with "\", "@" or "|" exempts the
  // object index from its check where the operation takes a path.
  void SetImage(std::int32_t imageIndex, std::span<const std::uint8_t> data, TXlsImgType imageType,
                bool usesObjectIndex, const std::u16string& objectPath);
  void SetImageProperties(std::int32_t imageIndex, const TImageProperties* props);
  std::u16string GetImageName(std::int32_t imageIndex);
  void AddImage(std::span<const std::uint8_t> data, TXlsImgType imageType, const TImageProperties& props);
  void DeleteImage(std::int32_t imageIndex);
  void ClearImage(std::int32_t imageIndex);
  std::int32_t ImageIndexToObjectIndex(std::int32_t imageIndex);
  // 0 for an object that is no picture.
  std::int32_t ObjectIndexToImageIndex(std::int32_t objectIndex);
  // Null or empty data removes the background.
  void SetSheetBackground(std::span<const std::uint8_t> data);
  // No background: the unknown type and no bytes.
  void GetSheetBackground(TXlsImgType& imageType, std::vector<std::uint8_t>& data);
  std::u16string GetObjectName(std::int32_t objectIndex);
  std::int64_t GetObjectShapeId(std::int32_t objectIndex);
  std::u16string FindObjectPath(const std::u16string& objectName);
  std::int32_t FindObjectByShapeId(std::int64_t shapeId);
  TClientAnchor GetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath,
                       const TClientAnchor& anchor);
  void SetObjectName(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& name);
  void SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t propertyId,
                         std::int64_t value);
  // As 16.16 fixed point.
  void SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t propertyId,
                         double value);
  void SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t propertyId,
                         std::int32_t position, bool value);
  void SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t propertyId,
                         const std::u16string& value);
  // The new shape's object index; -1 and nothing added on a sheet that holds no shapes.
  std::int32_t AddAutoShape(const std::shared_ptr<IShapeProperties>& shapeProperties);
  void DeleteObject(std::int32_t objectIndex, const std::u16string& objectPath);
  void SendToBack(std::int32_t objectIndex);
  void BringToFront(std::int32_t objectIndex);
  void SendForward(std::int32_t objectIndex);
  void SendBack(std::int32_t objectIndex);
  // ---- object and picture descriptions, object texts and hyperlinks (xls_file_object_props.cpp).
  // Anchors come back 1-based, a group's children's too.
  TImageProperties GetImageProperties(std::int32_t imageIndex);
  std::shared_ptr<IShapeProperties> GetObjectProperties(std::int32_t objectIndex,
                                                        const std::u16string& objectPath,
                                                        bool getShapeOptions);
  // Null when no shape has the id.
  std::shared_ptr<IShapeProperties> GetObjectPropertiesByShapeId(std::int64_t shapeId, bool getShapeOptions);
  void SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& text);
  // Converted with the workbook's fonts.
  void SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath, const TRichString& text);
  void SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath,
                     const TDrawingRichString& text);
  void SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t propertyId,
                         const THyperLink& value);
  // The objects lying wholly inside the 1-based range, as (1-based position, shape id), ascending.
  void GetObjectsInRange(const TXlsCellRange& range, TExcelObjectList& objects);
  // Core error 5 outside min..max unless path starts with "\", "@" or "|".
  static void CheckRangeObjPath(std::int32_t value, std::int32_t minValue, std::int32_t maxValue,
                                const std::u16string& path, TbnParam param);
  bool Get_OutlineSummaryRowsBelowDetail();
  void Set_OutlineSummaryRowsBelowDetail(bool value);
  bool Get_OutlineSummaryColsRightToDetail();
  void Set_OutlineSummaryColsRightToDetail(bool value);
  bool Get_OutlineAutomaticStyles();
  void Set_OutlineAutomaticStyles(bool value);

  // --- printing of the active sheet (sheet guard) ---
  // Reading gives the odd-page text; writing sets one text for every page.
  std::u16string Get_PageHeader();
  void Set_PageHeader(const std::u16string& value);
  std::u16string Get_PageFooter();
  void Set_PageFooter(const std::u16string& value);
  bool Get_PrintGridLines();
  void Set_PrintGridLines(bool value);
  bool Get_PrintHeadings();
  void Set_PrintHeadings(bool value);
  bool Get_PrintHCentered();
  void Set_PrintHCentered(bool value);
  bool Get_PrintVCentered();
  void Set_PrintVCentered(bool value);
  bool Get_PrintToFit();
  void Set_PrintToFit(bool value);
  std::int32_t Get_PrintCopies();
  void Set_PrintCopies(std::int32_t value);
  std::int32_t Get_PrintXResolution();
  void Set_PrintXResolution(std::int32_t value);
  std::int32_t Get_PrintYResolution();
  void Set_PrintYResolution(std::int32_t value);
  std::int32_t Get_PrintScale();
  void Set_PrintScale(std::int32_t value);
  // None while pages are numbered automatically.
  std::optional<std::int32_t> Get_PrintFirstPageNumber();
  void Set_PrintFirstPageNumber(std::optional<std::int32_t> value);
  std::int32_t Get_PrintNumberOfHorizontalPages();
  void Set_PrintNumberOfHorizontalPages(std::int32_t value);
  std::int32_t Get_PrintNumberOfVerticalPages();
  void Set_PrintNumberOfVerticalPages(std::int32_t value);
  std::int32_t Get_PrintOptions();
  void Set_PrintOptions(std::int32_t value);
  bool Get_PrintLandscape();
  void Set_PrintLandscape(bool value);

  // --- protection (sheet guard) ---
  // An empty password removes the modify password and the read-only recommendation.
  void SetModifyPassword(const std::u16string& password, bool recommendReadOnly,
                         const std::u16string& userName);
  bool Get_HasModifyPassword();
  void Set_RecommendReadOnly(bool value);
  void SetWorkbookProtection(const std::u16string& password, const TWorkbookProtectionOptions& options);
  TWorkbookProtectionOptions Get_WorkbookProtectionOptions();
  void Set_WorkbookProtectionOptions(const TWorkbookProtectionOptions& value);
  void SetSharedWorkbookProtection(const std::u16string& password,
                                   const TSharedWorkbookProtectionOptions& options);
  TSharedWorkbookProtectionOptions Get_SharedWorkbookProtectionOptions();
  void Set_SharedWorkbookProtectionOptions(const TSharedWorkbookProtectionOptions& value);
  void SetSheetProtection(const std::u16string& password, const TSheetProtectionOptions& options);
  bool Get_HasSheetPassword();
  TSheetProtectionOptions Get_SheetProtectionOptions();
  void Set_SheetProtectionOptions(const TSheetProtectionOptions& value);
  // 1-based indexes; ranges are given and returned with 1-based cells.
  std::int32_t GetProtectedRangeCount();
  TProtectedRange GetProtectedRange(std::int32_t index);
  void AddProtectedRange(const TProtectedRange& range);
  void DeleteProtectedRange(std::int32_t index);
  void ClearProtectedRanges();
  std::u16string Get_WriteAccess();
  void Set_WriteAccess(const std::u16string& value);

 private:
  TSetupRecord& EnsuredSetup(TSheet& sheet);
  TWindow2Record& EnsuredWindow2(TSheet& sheet);
  double linespacing_ = 1.0;
  double cellMarginFactor_ = 1.0;
  double headingColWidth_ = 0.0;
  double headingRowHeight_ = 0.0;
  bool xlsxExtraCompatibility_ = false;

  // interface audit
 public:
  // Delimited text into the active sheet from (firstRow, firstCol), the double quote as quote
  // character; the workbook is not cleared first. encoding null: UTF-8.
  void Import(rtl::TStream& stream, std::int32_t firstRow, std::int32_t firstCol, char16_t delimiter,
              std::span<const TColumnImportType> columnFormats, std::span<const std::u16string> dateFormats,
              const TEncoding* encoding, bool detectBom);
  void Import(TTextReader& reader, std::int32_t firstRow, std::int32_t firstCol, char16_t delimiter,
              std::span<const TColumnImportType> columnFormats, std::span<const std::u16string> dateFormats);
  // Fixed-width text: each line cut at the column widths.
  void Import(TTextReader& reader, std::int32_t firstRow, std::int32_t firstCol,
              std::span<const std::int32_t> columnWidths, std::span<const TColumnImportType> columnFormats,
              std::span<const std::u16string> dateFormats);
  // The range (a null range: the used part) as fixed-width text; see TextFixedWidth::Write.
  void Export(TTextWriter& writer, const TXlsCellRange& range, std::int32_t charactersForFirstColumn,
              std::span<const std::int32_t> columnWidths, bool exportHiddenRowsOrColumns, bool useFormats);
  // The first cell of the active sheet's range (a null range: its used part) after start (a null
  // address: from the range's first cell) that holds value; the null address when none does.
  TCellAddress Find(const TCellValue& value, const TXlsCellRange& range, const TCellAddress& start,
                    bool byRows, bool caseInsensitive, bool searchInFormulas, bool wholeCellContents);
  // Rewrites every cell of the range that holds oldValue; the number of cells rewritten. Each new
  // value comes from the cell as it stood before the replace, and all are checked before the first
  // is written: a refused replace changes nothing. Plain values are written before formulas (which
  // may name the table headers they rename); the callback (may be empty) sees each new value just
  // before its cell is written.
  std::int32_t Replace(const TCellValue& oldValue, const TCellValue& newValue, const TXlsCellRange& range,
                       bool caseInsensitive, bool searchInFormulas, bool wholeCellContents,
                       const std::function<void(TReplaceAction&)>& callback);
  // Sorts the rows (byRows; keys are columns) or the columns (keys are rows) of the active sheet's
  // range, stably; no keys: the range's first eight. comparer null: the cell-value order.
  // adjustOtherSheets 0 lets every move adjust the references other sheets hold (slower); any
  // other value leaves them.
  void Sort(const TXlsCellRange& range, bool byRows, std::span<const std::int32_t> keys,
            std::span<const TSortOrder> orders, const ICellComparer* comparer,
            std::int32_t adjustOtherSheets);
  // The active sheet's range (a null range: its used part) as delimited text, each cell as its
  // format shows it, the way the text save writes it; hidden rows and columns only when asked.
  void Export(TTextWriter& writer, const TXlsCellRange& range, char16_t delimiter,
              bool exportHiddenRowsOrColumns);
  // The top-left cells of the active sheet's data tables, in the order the sheet keeps them;
  // GetWhatIfTable gives each one's range and input cells.
  std::vector<TCellAddress> GetWhatIfTableList();

  // rows, columns, merged cells, outline, selection, names and printing of the active sheet
  // (1-based; sheet guard)
 public:
  TXlsCellRange CellMergedBounds(std::int32_t row, std::int32_t col) override;
  void MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);
  void UnMergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);
  void UnMergeAllCellsInRange(const TXlsCellRange& range);
  // 1..CellMergedListCount (core error 5 naming CellMergedIndex).
  TXlsCellRange CellMergedList(std::int32_t index);
  // Walks the merged ranges that cross row and reach column col or further right, in list order.
  // index is the walk's place: 0 starts it, each range handed out sets it to that range's place
  // in CellMergedList; the null range ends the walk.
  TXlsCellRange CellMergedNext(std::int32_t row, std::int32_t col, std::int32_t& index);
  bool IsEmptyRow(std::int32_t row);
  bool IsNotFormattedCol(std::int32_t col);
  std::int32_t GetRowFormat(std::int32_t row);
  void SetRowFormat(std::int32_t row, std::int32_t XF, bool resetCells);
  // The parts apply selects go onto the row's format, and with formatCells onto each of its cells.
  void SetRowFormat(std::int32_t row, const TTbnApplyFormat& apply, const TTbnFormat& format,
                    bool formatCells);
  std::int32_t GetColFormat(std::int32_t col);
  void SetColFormat(std::int32_t col, std::int32_t XF, bool resetCells);
  void SetColFormat(std::int32_t firstCol, std::int32_t lastCol, std::int32_t XF, bool resetCells);
  void SetColFormat(std::int32_t col, const TTbnApplyFormat& apply, const TTbnFormat& format,
                    bool formatCells);
  std::int32_t GetRowOptions(std::int32_t row);
  void SetRowOptions(std::int32_t row, std::int32_t options);
  std::int32_t GetColOptions(std::int32_t col);
  void SetColOptions(std::int32_t col, std::int32_t options);
  std::int32_t GetRowHeight(std::int32_t row);
  void SetRowHeight(std::int32_t row, std::int32_t height);
  std::int32_t GetColWidth(std::int32_t col);
  std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero);
  void SetColWidth(std::int32_t col, std::int32_t width);
  void SetColWidth(std::int32_t firstCol, std::int32_t lastCol, std::int32_t width);
  // No checks and no object sizes restored: for loaders.
  void SetColWidthInternal(std::int32_t col, std::int32_t width);
  std::int32_t DefaultRowHeightVisual();
  bool GetRowHidden(std::int32_t row);
  void SetRowHidden(std::int32_t row, bool hidden);
  bool GetColHidden(std::int32_t col);
  void SetColHidden(std::int32_t col, bool hidden);
  void SetColHidden(std::int32_t firstCol, std::int32_t lastCol, bool hidden);
  bool GetAutoRowHeight(std::int32_t row);
  void SetAutoRowHeight(std::int32_t row, bool automatic);
  std::int32_t ColCountInRow(std::int32_t row);
  std::int32_t ColFromIndex(std::int32_t row, std::int32_t index);
  std::int32_t ColToIndex(std::int32_t row, std::int32_t col);
  void CopyColFormats(std::int32_t sourceFirstCol, std::int32_t sourceLastCol, std::int32_t destCol);

  // Autofit recalculates first; measuring needs the installed render factory (its error
  // otherwise, nothing resized). Merged mode: 0 leaves merged cells alone, 1-10 grow one row or
  // column of each merged range, 11 all of them evenly.
  void AutofitRow(std::int32_t firstRow, std::int32_t lastRow, bool fitCustomRows, bool keepAutomatic,
                  double adjustment, std::int32_t adjustmentFixed, std::int32_t minHeight,
                  std::int32_t maxHeight, std::int32_t mergedMode);
  void AutofitCol(std::int32_t firstCol, std::int32_t lastCol, bool ignoreStrings, double adjustment,
                  std::int32_t adjustmentFixed, std::int32_t minWidth, std::int32_t maxWidth,
                  std::int32_t mergedMode);
  void AutofitRowsOnWorkbook(bool fitCustomRows, bool keepAutomatic, double adjustment,
                             std::int32_t adjustmentFixed, std::int32_t minHeight, std::int32_t maxHeight,
                             std::int32_t mergedMode);
  void MarkRowForAutofit(std::int32_t row, bool autofit, double adjustment, std::int32_t adjustmentFixed,
                         std::int32_t minHeight, std::int32_t maxHeight, bool isMerged);
  void MarkColForAutofit(std::int32_t col, bool autofit, double adjustment, std::int32_t adjustmentFixed,
                         std::int32_t minWidth, std::int32_t maxWidth, bool isMerged);
  bool IsRowMarkedForAutofit(std::int32_t row);
  bool IsColMarkedForAutofit(std::int32_t col);
  void AutofitMarkedRowsAndCols(bool keepAutomatic, bool ignoreStrings, double adjustment,
                                std::int32_t adjustmentFixed, std::int32_t minHeight, std::int32_t maxHeight,
                                std::int32_t minWidth, std::int32_t maxWidth, std::int32_t mergedMode);
  // The comment box (1-based anchor, on the active sheet) that fits text, from anchor's top-left
  // corner: see TRowHeightCalc::CalcCommentHeight. Needs the installed render factory.
  TClientAnchor AutofitComment(const TRichString& text, double ratio, bool keepSize, double heightFactor,
                               double extraHeight, const TClientAnchor& anchor);

  // Defined names, 1-based; a name's range is 1-based and its formula has no "=".
  // 1..NamedRangeCount (core error 5 naming NamedRangeIndex).
  TXlsNamedRange GetNamedRange(std::int32_t index);
  // scopeSheet 0 for a workbook name; the null named range when missing, or when a sheet is asked
  // for and the name refers to another one.
  TXlsNamedRange GetNamedRange(const std::u16string& name, std::int32_t scopeSheet);
  // The first name of that text, in list order, whose formula refers to the sheet; null when none.
  struct TRefersToSheet {
    std::int32_t Sheet = 0;
  };
  TXlsNamedRange GetNamedRange(const std::u16string& name, TRefersToSheet refersTo);
  // Adds the name, or replaces the one of the same text and scope.
  void SetNamedRange(const TXlsNamedRange& namedRange);
  void SetNamedRange(std::int32_t index, const TXlsNamedRange& namedRange);

  // Outline: levels 0-7; collapse mode 0 leaves the collapsed mark of hidden nodes, 1 sets it, 2
  // clears it. A node is the summary row (column) of a group.
  std::int32_t GetRowOutlineLevel(std::int32_t row);
  std::int32_t GetColOutlineLevel(std::int32_t col);
  void SetRowOutlineLevel(std::int32_t firstRow, std::int32_t lastRow, std::int32_t level);
  void SetColOutlineLevel(std::int32_t firstCol, std::int32_t lastCol, std::int32_t level);
  // Shows the outline down to level (1-8, clamped) over the rows (columns) given.
  void CollapseOutlineRows(std::int32_t level, std::int32_t collapseMode, std::int32_t firstRow,
                           std::int32_t lastRow);
  void CollapseOutlineCols(std::int32_t level, std::int32_t collapseMode, std::int32_t firstCol,
                           std::int32_t lastCol);
  bool IsOutlineNodeRow(std::int32_t row);
  bool IsOutlineNodeCol(std::int32_t col);
  bool IsOutlineNodeCollapsedRow(std::int32_t row);
  bool IsOutlineNodeCollapsedCol(std::int32_t col);
  // Collapses or expands the group of a node; nothing for a row (column) that is none.
  void CollapseOutlineNodeRow(std::int32_t row, bool collapse);
  void CollapseOutlineNodeCol(std::int32_t col, bool collapse);

  // Selection and panes of the active sheet; no ranges select A1.
  void SelectCells(std::span<const TXlsCellRange> ranges);
  std::vector<TXlsCellRange> GetSelectedCells();
  void ScrollWindow(std::int32_t row, std::int32_t col);
  TCellAddress GetWindowScroll();
  // An address without value unfreezes; unfrozen reads back as one.
  void FreezePanes(const TCellAddress& topLeftCell);
  TCellAddress GetFrozenPanes();
  // Twentieths of a point, as the pane record keeps them.
  void SplitWindow(std::int32_t xOffset, std::int32_t yOffset);
  std::pair<std::int32_t, std::int32_t> GetSplitWindow();

  // Clipboard data of a range: format 0 TAB-delimited UTF-16 text, 1 a binary workbook of the range,
  // 2 needs the render engine; other formats and a null stream write nothing.
  void CopyToClipboardFormat(const TXlsCellRange& range, std::int32_t clipboardFormat, rtl::TStream* stream);
  // The text is read as TAB-delimited cells and inserted at the cell; empty text does nothing.
  void PasteFromTextClipboardFormat(std::int32_t row, std::int32_t col, const std::u16string& text,
                                    TTbnInsertMode insertMode);
  // The first sheet's cells of a workbook in the stream, inserted at the cell; a workbook whose first
  // sheet is no worksheet changes nothing.
  void PasteFromXlsClipboardFormat(std::int32_t row, std::int32_t col, rtl::TStream& stream,
                                   TTbnInsertMode insertMode, bool formulasAsValues);
  THeaderAndFooter GetPageHeaderAndFooter();
  void SetPageHeaderAndFooter(const THeaderAndFooter& headerAndFooter);
  // The left, centre and right sections of a header or footer text; "&&" is a literal ampersand.
  static void FillPageHeaderOrFooter(const std::u16string& text, std::u16string& left, std::u16string& center,
                                     std::u16string& right);
  // One section of the active sheet's headers and footers as HTML, addressed as the pictures of
  // the sections are (pageKind 0-2, section 0-5); imageTag stands for "&G".
  std::u16string GetPageHeaderOrFooterAsHtml(std::int32_t pageKind, std::int32_t section,
                                             const std::u16string& imageTag, std::int32_t pageNumber,
                                             std::int32_t pageCount, THtmlVersion version,
                                             const TEncoding* encoding);
  // Pictures of header and footer sections. pageKind: 0 the default pages, 1 the first page, 2 the
  // even pages; section: 0-2 the left, centre and right header, 3-5 the same footers (core error 5
  // naming Index or Position outside). No picture: empty data and empty properties.
  std::vector<std::uint8_t> GetHeaderOrFooterImage(std::int32_t pageKind, std::int32_t section,
                                                   TXlsImgType& imageType);
  THeaderOrFooterImageProperties GetHeaderOrFooterImageProperties(std::int32_t pageKind,
                                                                  std::int32_t section);
  // Empty data deletes the section's picture; else the picture is added, or replaces the section's
  // in place, and takes the size of props.
  void SetHeaderOrFooterImage(std::int32_t pageKind, std::int32_t section, std::span<const std::uint8_t> data,
                              TXlsImgType imageType, const THeaderOrFooterImageProperties& props);
  TXlsMargins GetPrintMargins();
  void SetPrintMargins(const TXlsMargins& margins);
  TPrinterDriverSettings GetPrinterDriverSettings();
  void SetPrinterDriverSettings(const TPrinterDriverSettings& settings);

 private:
  // One outline line, rows or columns by the flag; positions 1-based.
  std::int32_t OutlineLevelAt(bool cols, std::int32_t position);
  bool OutlineNodeAt(bool cols, std::int32_t position);
  std::int32_t OutlineUsedCount(bool cols);
  void CollapseOutline(bool cols, std::int32_t level, std::int32_t collapseMode, std::int32_t first,
                       std::int32_t last);
  void CollapseOutlineNode(bool cols, std::int32_t position, bool collapse);
  std::int32_t ExpandGroup(bool cols, bool summariesAfter, bool visible, std::int32_t position,
                           std::int32_t level);
  TXlsNamedRange GetNamedRangeDef(std::int32_t position);
  // Before a size change: drawing records kept as read (a chart sheet's) cannot follow it.
  void CheckObjectSizesFollow();
  void RestoreObjectSizes();
  void AutofitRowsOfSheet(std::int32_t sheet, std::int32_t firstRow, std::int32_t lastRow, bool fitCustomRows,
                          bool keepAutomatic, bool markedOnly, double adjustment,
                          std::int32_t adjustmentFixed, std::int32_t minHeight, std::int32_t maxHeight,
                          std::int32_t mergedMode);
  void AutofitColsOfSheet(std::int32_t firstCol, std::int32_t lastCol, bool ignoreStrings, bool markedOnly,
                          double adjustment, std::int32_t adjustmentFixed, std::int32_t minWidth,
                          std::int32_t maxWidth, std::int32_t mergedMode);
};

}  // namespace tabulon
