#pragma once
// One sheet substream of a binary workbook: everything between its BOF and EOF. The sheet owns
// every per-sheet part and fixes the order in which a sheet is written. Parts whose model comes
// later (drawings, notes, merged cells, hyperlinks, data validation, conditional formats) are kept
// as the records read and written back at their place.
#include <cstdint>
#include <memory>

#include "engine/core/cell_range.h"
#include "engine/core/protection_options.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/model/auto_filter.h"
#include "engine/model/base_section.h"
#include "engine/model/cell_list.h"
#include "engine/model/custom_views.h"
#include "engine/model/kept_sheet_records.h"
#include "engine/records/base_record_list.h"
#include "engine/records/header_footer_records.h"

namespace tabulon {

class IDataStream;
class TSheetRecordLoader;
class TWorkbookGlobals;
class TSheetGlobals;
class TPageSetup;
class TSheetProtection;
class TColInfoList;
class TWindow;
class TCodeNameRecord;
class TXlsxSheetKeep;
struct TSaveData;
struct TTbnFont;

// The sheet kinds, as Get_SheetType answers them.
inline constexpr std::int32_t kWorksheetKind = 0;
inline constexpr std::int32_t kChartSheetKind = 1;
inline constexpr std::int32_t kDialogSheetKind = 2;
inline constexpr std::int32_t kMacroSheetKind = 3;
inline constexpr std::int32_t kUnsupportedSheetKind = 4;

class TSheet : public TBaseSection,
               public ICustomViewSetups,
               public ICustomViewAutoFilters,
               public ISheetRowDefaults {
 public:
  // globals: not owned, must outlive the sheet.
  TSheet(TWorkbookGlobals* globals, const TGuid& guid, bool isMacro);
  ~TSheet() override;

  TWorkbookGlobals* const Globals;
  TGuid SheetGuid;
  std::unique_ptr<TSheetGlobals> SheetGlobals;
  std::unique_ptr<TPageSetup> PageSetup;
  std::unique_ptr<TBaseRecord> BgPic;
  TMiscRecordList BigNames;
  std::unique_ptr<TSheetProtection> SheetProtection;
  std::unique_ptr<TColInfoList> Columns;
  TScenarios Scenarios;
  std::unique_ptr<TSortAndFilter> SortAndFilter;
  std::unique_ptr<TCellList> Cells;
  // MSODRAWING, OBJ, TXO, their CONTINUEs and embedded chart substreams, in file order.
  TMiscRecordList Drawing;
  // The header and footer pictures (0x0866).
  TMiscRecordList HeaderImages;
  TKeptNotes Notes;
  TPivotViewList PivotViews;
  TDConn DConn;
  std::unique_ptr<TWindow> Window;
  TCustomViewList CustomViews;
  TMiscRecordList RRSorts;
  TMiscRecordList MergedCells;
  std::unique_ptr<TBaseRecord> LRng;
  TQueryTableList QueryTables;
  // Only ever set from an Open XML file; the binary reader drops 0x00EF.
  std::unique_ptr<TBaseRecord> Phonetic;
  TMiscRecordList ConditionalFormats;
  TMiscRecordList HLinks;
  TMiscRecordList DataValidation;
  std::unique_ptr<TCodeNameRecord> CodeName;
  TMiscRecordList WebPub;
  std::unique_ptr<TBaseRecord> SheetExt;
  TMiscRecordList Feat;
  TMiscRecordList Feat11;
  TMiscRecordList UnknownRecords;
  // Open XML content later readers will model, kept to be written back; none until some is read.
  std::unique_ptr<TXlsxSheetKeep> XlsxKeep;

  virtual std::int32_t Get_SheetType() const = 0;
  virtual bool Get_International() const { return false; }
  virtual void Set_International(bool value) {}

  // XlsErr 29 when the BOF or EOF is missing; the integer-overflow error past 64 bits.
  using TBaseSection::TotalSize;
  std::int64_t TotalSize(const TSaveData& saveData) override;
  // A null range is the whole sheet.
  virtual std::int64_t TotalRangeSize(const TXlsCellRange& range, const TSaveData& saveData);
  virtual void SaveToStream(IDataStream& stream, TSaveData& saveData);
  virtual void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range);
  // Reads the rest of the substream after bof through the loader; the sheet keeps bof.
  virtual void LoadFromStream(TSheetRecordLoader& loader, std::unique_ptr<TBOFRecord> bof);
  // Everything but BOF and EOF.
  std::int64_t TotalSheetSize(const TXlsCellRange& range, const TSaveData& saveData);
  virtual void EnsureRequiredRecords();

  // The sheet's own page setup or autofilter for the empty GUID, else its custom view's; none
  // for a GUID no view has.
  TPageSetup* GetCustomViewSetup(const TGuid& guid) override;
  TAutoFilter* GetCustomViewAutoFilter(const TGuid& guid) override;
  // ISheetRowDefaults.
  std::int32_t DefaultRowHeight() const override;

  // Rows and columns, 0-based. A row without its own height shows the default one.
  std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) const;
  std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero) const;
  std::int32_t VisualDefRowHeight(bool useFontHeight) const;
  // The font of the workbook's first cell format.
  TTbnFont GetDefaultFont() const;

  TSheetProtectionOptions GetSheetProtectionOptions() const;
  void SetSheetProtectionOptions(const TSheetProtectionOptions& options);

  std::u16string Get_CodeName() const;
  void Set_CodeName(const std::u16string& name);

 protected:
  void SaveGenericSheet(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range);

 private:
  // Kept records that belong to cells cannot be cut to a range: a range save with any of them
  // raises the not-supported error instead of writing them whole.
  void CheckRangeSave(const TXlsCellRange& range) const;
};

// A worksheet, or a dialog sheet when its settings say so.
class TWorkSheet : public TSheet {
 public:
  TWorkSheet(TWorkbookGlobals* globals, const TGuid& guid);
  std::int32_t Get_SheetType() const override;
};

class TMacroSheet : public TSheet {
 public:
  TMacroSheet(TWorkbookGlobals* globals, const TGuid& guid);
  std::int32_t Get_SheetType() const override { return kMacroSheetKind; }
  bool Get_International() const override { return International; }
  void Set_International(bool value) override { International = value; }

  // Written as INTL right after the BOF.
  bool International = false;
};

// A sheet of a kind the engine does not model: its records, nested substreams and closing EOF
// included, are kept in UnknownRecords and written after its BOF as read.
class TTbnUnsupportedSheet : public TSheet {
 public:
  TTbnUnsupportedSheet(TWorkbookGlobals* globals, const TGuid& guid);
  std::int32_t Get_SheetType() const override { return kUnsupportedSheetKind; }
  using TBaseSection::TotalSize;
  std::int64_t TotalSize(const TSaveData& saveData) override;
  // The range is ignored: the whole sheet.
  std::int64_t TotalRangeSize(const TXlsCellRange& range, const TSaveData& saveData) override {
    return TotalSize(saveData);
  }
  void SaveToStream(IDataStream& stream, TSaveData& saveData) override;
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) override {
    SaveToStream(stream, saveData);
  }
  void LoadFromStream(TSheetRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) override;
};

}  // namespace tabulon
