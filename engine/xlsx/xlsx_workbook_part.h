#pragma once
// The workbook part ("/xl/workbook.xml") as the writer writes it and the reader reads it: what the
// part says about the workbook, gathered from and handed to the workbook globals by the save and
// load drivers, so that the part's rules (what is left out at its default, what a flag turns into)
// live in one place for both directions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabulon {

class TOpenXmlReader;
class TOpenXmlWriter;

struct TXlsxFileSharing {
  bool ReadOnlyRecommended = false;
  // The reservation password; only with write protection.
  bool HasWriteProtection = false;
  std::uint16_t PasswordHash = 0;
  std::u16string UserName;
};

struct TXlsxWorkbookPr {
  bool AutoCompressPictures = true;
  bool BackupFile = false;
  bool CheckCompatibility = false;
  std::u16string CodeName;
  bool Date1904 = false;
  std::int32_t DefaultThemeVersion = 0;
  // The workbook-extension record's flags; written only when it exists.
  bool HasBookExt = false;
  bool FilterPrivacy = false;
  bool HidePivotFieldList = false;
  bool PromptedSolutions = false;
  bool PublishItems = false;
  bool ShowInkAnnotation = true;
  bool ShowPivotChartFilter = false;
  bool RefreshAllConnections = false;
  bool SaveExternalLinkValues = true;
  // The model keeps the negation: borders of unselected lists hidden.
  bool HideBorderUnselLists = false;
  // 1 placeholders, 2 none, else all.
  std::int32_t ShowObjects = 0;
  // 1 never, 2 always, else user set.
  std::int32_t UpdateLinks = 0;
};

// Which protection records exist and what they say.
struct TXlsxWorkbookProtection {
  bool HasWindowProtection = false, LockWindows = false;
  bool HasStructureProtection = false, LockStructure = false;
  bool HasRevisionProtection = false, LockRevision = false;
  bool HasPassword = false;
  std::uint16_t PasswordHash = 0;
  bool Any() const {
    return HasWindowProtection || HasStructureProtection || HasRevisionProtection || HasPassword;
  }
};

// One window: option bits 0x01 hidden, 0x02 minimized, 0x04 very hidden, 0x08 horizontal scroll bar,
// 0x10 vertical scroll bar, 0x20 sheet tabs, 0x40 no date grouping in filters.
struct TXlsxWorkbookView {
  std::int32_t ActiveTab = 0, FirstSheet = 0;
  std::int32_t XWindow = 0, YWindow = 0, WindowWidth = 0, WindowHeight = 0;
  std::int32_t TabRatio = 600;
  std::uint16_t Options = 0x38;
  // Child elements, kept whole.
  std::vector<std::u16string> KeptXml;
};

// One sheet of the sheet list: option bits 0x01 hidden, 0x02 very hidden.
struct TXlsxSheetEntry {
  std::u16string Name;
  std::int32_t SheetId = 0;
  std::uint16_t Options = 0;
  // Sheets the format cannot hold yet are not listed; their relationship number stays unused.
  bool Written = true;
  // As read.
  std::u16string RelationshipId;
};

// One defined name: option bits 0x0001 hidden, 0x0002 function, 0x0004 VB procedure, 0x0008 macro
// sheet, 0x0020 built-in, 0x07C0 function group, 0x2000 publish to server, 0x4000 workbook parameter.
struct TXlsxDefinedName {
  // The internal form: built-in names are one character.
  std::u16string Name;
  std::uint16_t Options = 0;
  std::u16string ShortcutKey;
  std::int32_t LocalSheetId = -1;
  std::u16string CustomMenu, Description, Help, StatusBar, Comment;
  // The formula as Open XML text.
  std::u16string Formula;
  bool AddIn = false;
};

struct TXlsxCalcPr {
  // Already decided by the recalculation-version setting; 0 writes nothing.
  std::int64_t CalcId = 0;
  // 0 manual, 1 automatic, 2 automatic but tables.
  std::int32_t CalcMode = 1;
  // Three states: 0 the flag as loaded, written when the workbook needs recalculation; 1 always; else never.
  std::int32_t FullCalcOnLoadState = 0;
  bool FullCalcOnLoad = false;
  bool NeedsRecalc = false;
  bool A1 = true;
  bool Iterate = false;
  std::int32_t IterateCount = 100;
  double IterateDelta = 0.001;
  bool PrecisionAsDisplayed = false;
  bool CalcOnSave = true;
  // 0 no concurrent calculation, below 0 automatic thread count, above 0 that many threads.
  std::int32_t MultithreadRecalc = -1;
  bool ForceFullCalc = false;
};

struct TXlsxPivotCacheEntry {
  std::int64_t CacheId = 0;
  bool ListedInWorkbook = true;
  // As read: the relationship to the cache definition part.
  std::u16string RelationshipId;
};

struct TXlsxWorkbookPart {
  std::u16string FileVersionCodeName;
  // Read from fileVersion; written as the fixed values.
  std::int32_t RupBuild = 0, LastEdited = 0;
  std::optional<TXlsxFileSharing> FileSharing;
  TXlsxWorkbookPr WorkbookPr;
  TXlsxWorkbookProtection Protection;
  std::vector<TXlsxWorkbookView> Views;
  std::vector<TXlsxSheetEntry> Sheets;
  // Per external-book record, whether it is saved (its relationship number is N + 4 + index).
  std::vector<bool> ExternalBooksSaved;
  // As read: relationship ids of externalReference elements, in order.
  std::vector<std::u16string> ExternalReferenceIds;
  std::vector<TXlsxDefinedName> Names;
  TXlsxCalcPr CalcPr;
  std::vector<TXlsxPivotCacheEntry> PivotCaches;
  // First relationship number of the pivot caches (N + S + C1 + C2 + 6).
  std::int32_t FirstPivotCacheNumber = 0;
  // C1 and C2: the custom XML items and custom data parts the save writes after the workbook part.
  std::int32_t CustomXmlCount = 0;
  std::int32_t CustomDataCount = 0;
  // As read: the relationship ids of the slicer caches of each family and of the timeline caches.
  std::vector<std::u16string> SlicerCacheIds2009, SlicerCacheIds2010, TimelineCacheIds;
  // As written: X14, X15 and the timeline caches.
  std::int32_t SlicerCaches2009 = 0, SlicerCaches2010 = 0, TimelineCaches = 0;
  // Kept whole: an empty extLst (in KeptXml) and each unknown extension.
  std::vector<std::u16string> KeptXml;
  std::vector<std::u16string> KeptExtensions;
};

inline constexpr char16_t kFilterDatabaseName[] = u"\x0D";

// The workbook part content type for the target file kind.
std::u16string WorkbookContentType(bool macroEnabled, bool isTemplate);

// Creates "/xl/workbook.xml", its package relationship (number 1) and writes the part. A strict
// package writes conformance="strict".
void WriteWorkbookPart(TOpenXmlWriter& writer, const TXlsxWorkbookPart& part, bool macroEnabled,
                       bool isTemplate);

// Selects and reads the workbook part; the content type says whether it is macro enabled or a template.
void ReadWorkbookPart(TOpenXmlReader& reader, TXlsxWorkbookPart& part, bool& macroEnabled, bool& isTemplate);

}  // namespace tabulon
