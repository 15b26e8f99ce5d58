#pragma once
// The workbook-globals section: everything a binary workbook keeps between its first BOF and the
// EOF before the first sheet. It owns the workbook-wide lists (fonts, formats, XFs, styles, shared
// strings, references, names, bound sheets), the windows and a row of optional single records,
// reads its substream through the record loader and writes it back in a fixed record order.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/graphics/ui_color.h"
#include "engine/model/base_section.h"
#include "engine/model/calc_options.h"
#include "engine/model/custom_data_storage.h"
#include "engine/model/excel_metrics.h"
#include "engine/records/base_record_list.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

class TExcelFile;
class TEncryptionData;
class TSST;
class TFontRecordList;
class TFormatRecordList;
class TStyleRecordList;
class TDXFRecordList;
class TXlsxTableStyleRecordList;
class TBoundSheetList;
class TBoundSheetRecord;
class TReferences;
class TNameRecordList;
class TFileEncryption;
class TWorkbookProtection;
class TFunctionCache;
class TWindow1Record;
class TPaletteRecord;
class TThemeRecord;
class ITheme;
class TCodeNameRecord;
class TBookBoolRecord;
class TMTRSettingsRecord;
class TForceFullCalculationRecord;
class TCompressPicturesRecord;
class TCompat12Record;
class TRecalcIdRecord;
class TGlobalsRecordLoader;
class TWorkbookLoader;
class TKeptPackageParts;
class TXlsxTableCache;
class TDrawingGroup;
class TXlsxPivotCacheList;
class INameReferenceWalker;
struct TLabColor;

class TWorkbookGlobals : public TBaseSection, public TCoreWorkbookGlobals, public TStyleGlobals {
 public:
  // owner: the workbook interface the globals belong to, not owned; may be none, and then a save
  // writes back the RECALCID read and keeps OBPROJ.
  explicit TWorkbookGlobals(TExcelFile* owner);
  ~TWorkbookGlobals() override;
  TWorkbookGlobals(const TWorkbookGlobals&) = delete;
  TWorkbookGlobals& operator=(const TWorkbookGlobals&) = delete;

  // ---- owned lists and objects
  TExcelFile* Get_Workbook() const { return owner_; }
  bool Get_Dates1904() const { return Date1904; }
  TSST& Get_SST() const { return *sst_; }
  TFontRecordList& Get_Fonts() const { return *fonts_; }
  TFormatRecordList& Get_Formats() const { return *formats_; }
  TXFRecordList& Get_StyleXFs() const { return *styleXFs_; }
  TXFRecordList& Get_CellXFs() const { return *cellXFs_; }
  TDXFRecordList& Get_DXFs() const { return *dxfs_; }
  TStyleRecordList& Get_Styles() const { return *styles_; }
  TXlsxTableStyleRecordList& Get_XlsxTableStyles() const { return *xlsxTableStyles_; }
  // Every worksheet table of the workbook by display name.
  TXlsxTableCache& Get_TableCache() const { return *tableCache_; }
  TBorderList& Get_Borders() const { return *borders_; }
  TPatternList& Get_Patterns() const { return *patterns_; }
  TBoundSheetList& Get_BoundSheets() const { return *boundSheets_; }
  TReferences& Get_References() const { return *references_; }
  TNameRecordList& Get_Names() const { return *names_; }
  TFileEncryption& Get_FileEncryption() const { return *fileEncryption_; }
  TWorkbookProtection& Get_WorkbookProtection() const { return *workbookProtection_; }
  TFunctionCache& Get_FunctionCache() const { return *functionCache_; }
  // The theme record; always present.
  TThemeRecord& Get_ThemeRecord() const { return *theme_; }
  const std::shared_ptr<ITheme>& Get_Theme() const;
  void SetThemeRecord(std::unique_ptr<TThemeRecord> theme);
  TFutureStorage* Get_StylesFutureStorage() const { return stylesFutureStorage_.get(); }
  void AddStylesFutureStorage(std::unique_ptr<TFutureStorageRecord> item);
  // The slot itself, for the styles part that reads into it and writes it back.
  std::unique_ptr<TFutureStorage>& StylesFutureStorageSlot() { return stylesFutureStorage_; }
  TFutureStorage* Get_ExtLstFutureStorage() const { return extLstFutureStorage_.get(); }
  void AddUnknownExtLst(std::unique_ptr<TFutureStorageRecord> item);

  const TCachedFontWidth& GetCachedFont0() const { return cachedFont0_; }
  void SetCachedFont0(const TCachedFontWidth& cache) { cachedFont0_ = cache; }

  // ---- kept record lists, written back in the order read
  TMiscRecordList LelRecords;
  TMiscRecordList FnGroups;
  TMiscRecordList TableStyles;
  TMiscRecordList PivotCaches;
  TMiscRecordList DocRoute;
  TMiscRecordList UserBViews;
  TMiscRecordList MetaData;
  TMiscRecordList RtdRecords;
  // The drawing groups of header and footer pictures (0x0866) and of the sheets' objects
  // (MSODRAWINGGROUP); never null.
  std::unique_ptr<TDrawingGroup> HeaderImageGroup;
  std::unique_ptr<TDrawingGroup> DrawingGroup;
  TMiscRecordList WebPub;
  TMiscRecordList FeatHeaders;
  TMiscRecordList DConnRecords;
  // Every other record of the substream, in file order.
  TMiscRecordList OtherRecords;

  // ---- single records; null when absent
  std::unique_ptr<TBaseRecord> CodePage;
  std::unique_ptr<TBaseRecord> Excel9File;
  std::unique_ptr<TBaseRecord> ObProj;
  std::unique_ptr<TBaseRecord> ObNoMacros;
  std::unique_ptr<TCodeNameRecord> CodeName;
  std::unique_ptr<TBaseRecord> OleSize;
  // Element 0 carries the active sheet and the first visible tab; null elements are skipped.
  std::vector<std::unique_ptr<TWindow1Record>> Windows;
  std::unique_ptr<TBookBoolRecord> BookBool;
  std::unique_ptr<TPaletteRecord> Palette;
  std::unique_ptr<TBaseRecord> ClrtClient;
  std::unique_ptr<TMTRSettingsRecord> MtrSettings;
  std::unique_ptr<TForceFullCalculationRecord> ForceFullCalc;
  std::unique_ptr<TBaseRecord> Country;
  std::unique_ptr<TBaseRecord> RecalcId;
  std::unique_ptr<TBaseRecord> WOpt;
  std::unique_ptr<TBaseRecord> BookExt;
  std::unique_ptr<TCompressPicturesRecord> CompressPictures;
  std::unique_ptr<TCompat12Record> Compat12;
  std::unique_ptr<TBaseRecord> GuidTypeLib;
  // The user-interface customisation part of an Open XML file, as bytes.
  std::vector<std::uint8_t> UserCustomization;
  // Package-level Open XML parts read from a package and not modelled (task panes, unknown trees).
  std::unique_ptr<TKeptPackageParts> KeptPackageParts;
  // The pivot caches of an Open XML file; never null.
  std::unique_ptr<TXlsxPivotCacheList> XlsxPivotCaches;
  // Slicer caches of the 2009 and of the 2010/11 family and timeline caches of an Open XML file,
  // each the whole XML of one part.
  std::vector<std::u16string> XlsxSlicerCaches2009;
  std::vector<std::u16string> XlsxSlicerCaches2010;
  std::vector<std::u16string> XlsxTimelineCaches;
  // The connections part of an Open XML file, whole; empty when there is none.
  std::u16string XlsxConnections;
  // Custom XML items and custom data parts of Open XML files, with their property parts.
  TCustomDataStorageList CustomXmlData;
  TCustomDataStorageList CustomData;

  // ---- values written as records of their own
  bool IsTemplate = false;
  std::int32_t FullRecalcOnLoadMode = 0;
  // The full-calculation-on-load flag an Open XML file was saved with.
  bool FullCalcOnLoad = false;
  bool Backup = false;
  std::int32_t HideObj = 0;
  bool Date1904 = false;
  bool PrecisionAsDisplayed = false;
  bool RefreshAll = false;
  bool UsesElfs = false;
  // The binary reader is between INTERFACEHDR and INTERFACEEND.
  bool InInterface = false;
  // Written into every sheet's substream.
  TCalcOptions CalcOptions;
  // Moves on whenever cell values may have changed: conditional formats compare it with the one
  // their statistics were made at, so that a value set costs no walk over the sheets.
  std::uint64_t CellValuesVersion = 0;
  TCopiedGen CopiedGen;
  // Only between InitBiff8X and DestroyBiff8X around a binary load.
  std::unique_ptr<TBiff8XFMap> XFMap;

  // ---- the section
  using TBaseSection::TotalSize;
  // The whole section as SaveToStream writes it; encryption may be null (no FILEPASS).
  std::int64_t TotalSize(const TSaveData& saveData) override;
  std::int64_t TotalSize(TEncryptionData* encryption, const TSaveData& saveData);
  // As SaveRangeToStream writes it for the sheet at sheetIndex.
  std::int64_t TotalRangeSize(std::int32_t sheetIndex, const TSaveData& saveData,
                              TEncryptionData* encryption);
  void SaveToStream(IDataStream& stream, TSaveData& saveData);
  // The globals of a save that keeps only the sheet at sheetIndex.
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t sheetIndex);
  // Reads the rest of the substream after bof (which may be null) through the loader.
  void LoadFromStream(TGlobalsRecordLoader& loader, std::unique_ptr<TBOFRecord> bof);
  void EnsureRequiredRecords(bool needsBof);
  void MakeXFUnique();
  // Each picture store numbers its entries by their place, the object group's first; property
  // tables write those numbers.
  void FixBSEPositions();
  // Each picture store's entries in the store order, as a search for an equal picture expects.
  void SortPictureStores();

  // ---- sheets (bound-sheet range error for an index that is not a sheet)
  std::int32_t Get_SheetCount() const;
  std::u16string GetSheetName(std::int32_t index) const;
  void SetSheetName(std::int32_t index, const std::u16string& name);
  TXlsSheetVisible GetSheetVisible(std::int32_t index) const;
  void SetSheetVisible(std::int32_t index, TXlsSheetVisible value);
  std::int32_t SheetOptionFlags(std::int32_t index) const;
  void SheetSetOffset(std::int32_t index, std::int64_t offset);
  std::u16string SheetRelationshipId(std::int32_t index) const;
  void AddBoundSheetFromFile(std::int32_t tabId, std::unique_ptr<TBoundSheetRecord> record);
  // count BOUNDSHEET records at position, position + 1, ... named defaultName1, defaultName2...
  // (the first free ones); the workbook's own sheet references move up by count.
  void InsertSheets(std::int32_t position, std::int32_t optionFlags, std::int32_t count,
                    const std::u16string& defaultName);
  // XlsErr 47 with a macro project (its modules name the sheets). Otherwise the BOUNDSHEET records
  // go, references into the sheets become deleted ones and the names follow through the walker.
  void DeleteSheets(std::int32_t first, std::int32_t count, INameReferenceWalker& walker);

  // ---- windows (the getters and setters need at least one window)
  void AddNewWindow1();
  std::int32_t Get_ActiveSheet() const;
  void Set_ActiveSheet(std::int32_t value);
  std::int32_t GetFirstSheetVisible() const;
  void SetFirstSheetVisible(std::int32_t value);
  std::int32_t Get_WindowOptions() const;
  void Set_WindowOptions(std::int32_t flags);

  // ---- styles and formats
  // XF 0's format for an index outside the list.
  TTbnFormat GetStyleFormat(std::int32_t xf) const;
  TTbnFormat GetCellFormat(std::int32_t xf) const;
  // The font of cell XF 0, or font 0 without cell XFs.
  TTbnFont GetDefaultFont() const;

  // ---- palette (the standard palette when the workbook has none)
  std::int64_t GetLongColorPalette(std::int32_t index, std::int64_t defaultColor) const;
  TUIColor GetRgbColorPalette(std::int32_t index) const;
  const TLabColor& GetLabColorPalette(std::int32_t index) const;
  bool PaletteContainsColor(TUIColor color) const;

  // ---- properties kept in optional records
  bool Get_HasMacro() const { return ObProj != nullptr; }
  void Set_HasMacro(bool value);
  std::u16string Get_CodeName() const;
  void Set_CodeName(const std::u16string& value);
  bool Get_SaveExternalLinkValues() const;
  void Set_SaveExternalLinkValues(bool value);
  bool Get_HideBorderUnselLists() const;
  void Set_HideBorderUnselLists(bool value);
  std::int32_t Get_UpdateLinks() const;
  void Set_UpdateLinks(std::int32_t value);
  std::int32_t Get_MultithreadRecalc() const;
  void Set_MultithreadRecalc(std::int32_t value);
  bool Get_ForceFullRecalc() const;
  void Set_ForceFullRecalc(bool value);
  bool Get_AutoCompressPictures() const;
  void Set_AutoCompressPictures(bool value);
  bool Get_CheckCompatibility() const;
  void Set_CheckCompatibility(bool value);

  // ---- loading support
  void InitBiff8X();
  void DestroyBiff8X() { XFMap.reset(); }
  void EnsureBookBool();
  void DeleteCountry() { Country.reset(); }
  // Takes over what source read from a Pocket Excel file into this section made from the empty
  // template: its BOF, shared strings, references, bound sheets, names, windows, CODEPAGE and
  // COUNTRY; its cell formats and fonts join this section's. source is left with what this
  // section had (or with emptied slots) and is to be discarded.
  void MergeFromPxlGlobals(TWorkbookGlobals& source);
  // Whether OBPROJ and OBNOMACROS are written: not when the owner keeps an Open XML macro project.
  bool GetMacroRec() const;

  // ---- TStyleGlobals
  TExcelFile* Get_Workbook() override { return owner_; }
  std::int32_t Get_XlsWriterVersion() override { return XlsWriterVersion; }
  TFontRecordList& Get_Fonts() override { return *fonts_; }
  TFormatRecordList& Get_Formats() override { return *formats_; }
  TStyleRecordList& Get_Styles() override { return *styles_; }
  TXFRecordList& Get_StyleXFs() override { return *styleXFs_; }
  TXFRecordList& Get_CellXFs() override { return *cellXFs_; }
  TBorderList& Get_Borders() override { return *borders_; }
  TPatternList& Get_Patterns() override { return *patterns_; }
  std::int32_t AddStyleFormat(const TTbnFormat& format, const std::u16string& styleName) override;
  void SetColorPalette(std::int32_t position, TUIColor color) override;

  // ---- TCoreWorkbookGlobals
  TCopiedGen& CopiedGenStamp() override { return CopiedGen; }
  TReferences* References() override { return references_.get(); }
  TNameRecordList* Names() override { return names_.get(); }
  std::int32_t AddDXFCopyFrom(TCoreWorkbookGlobals& source, std::int32_t sourceIndex) override;

  // The writer version the workbook interface saves with (1: no extended-format records).
  std::int32_t XlsWriterVersion = 0;

 private:
  // Everything but BOF and EOF; sheetIndex -1 is the whole workbook.
  std::int64_t ContentSize(std::int32_t sheetIndex, const TSaveData& saveData, TEncryptionData* encryption);
  void Save(IDataStream& stream, TSaveData& saveData, std::int32_t sheetIndex);
  std::int32_t RecalcVersion() const;
  const TPaletteRecord& PaletteOrDefault() const;
  TWindow1Record& FirstWindow() const;

  TExcelFile* owner_;
  std::unique_ptr<TFileEncryption> fileEncryption_;
  std::unique_ptr<TBoundSheetList> boundSheets_;
  std::unique_ptr<TWorkbookProtection> workbookProtection_;
  std::unique_ptr<TFontRecordList> fonts_;
  std::unique_ptr<TFormatRecordList> formats_;
  std::unique_ptr<TXFRecordList> styleXFs_;
  std::unique_ptr<TXFRecordList> cellXFs_;
  std::unique_ptr<TDXFRecordList> dxfs_;
  std::unique_ptr<TStyleRecordList> styles_;
  std::unique_ptr<TXlsxTableStyleRecordList> xlsxTableStyles_;
  std::unique_ptr<TReferences> references_;
  std::unique_ptr<TNameRecordList> names_;
  std::unique_ptr<TSST> sst_;
  std::unique_ptr<TBorderList> borders_;
  std::unique_ptr<TPatternList> patterns_;
  std::unique_ptr<TFunctionCache> functionCache_;
  std::unique_ptr<TFutureStorage> stylesFutureStorage_;
  std::unique_ptr<TThemeRecord> theme_;
  std::unique_ptr<TXlsxTableCache> tableCache_;
  std::unique_ptr<TFutureStorage> extLstFutureStorage_;
  TCachedFontWidth cachedFont0_;
};

}  // namespace tabulon
