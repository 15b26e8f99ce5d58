#include "engine/model/sheet.h"

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_font.h"
#include "engine/core/xls_messages.h"
#include "engine/model/col_info.h"
#include "engine/model/excel_metrics.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/records/stream_records.h"
#include "engine/storage/protection_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/xf_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

constexpr std::int32_t kStandardWordRecordSize = 6;

std::int64_t SizeOf(const TBaseRecord* record) { return record ? record->TotalSize() : 0; }

void SaveIf(const TBaseRecord* record, IDataStream& stream, TSaveData& saveData) {
  if (record) record->SaveToStream(stream, saveData, 0);
}

// Pops the loader's current sheet also when reading fails.
class TCurrentSheetScope {
 public:
  TCurrentSheetScope(TSheetRecordLoader& loader, TSheet* sheet) : loader_(loader) {
    loader_.PushCurrentSheet(sheet);
  }
  ~TCurrentSheetScope() { loader_.PopCurrentSheet(); }
  TCurrentSheetScope(const TCurrentSheetScope&) = delete;
  TCurrentSheetScope& operator=(const TCurrentSheetScope&) = delete;

 private:
  TSheetRecordLoader& loader_;
};

}  // namespace

TSheet::TSheet(TWorkbookGlobals* globals, const TGuid& guid, bool isMacro)
    : Globals(globals),
      SheetGuid(guid),
      SheetGlobals(std::make_unique<TSheetGlobals>()),
      PageSetup(std::make_unique<TPageSetup>()),
      SheetProtection(std::make_unique<TSheetProtection>()),
      Columns(std::make_unique<TColInfoList>(false)),
      SortAndFilter(std::make_unique<TSortAndFilter>()),
      Window(std::make_unique<TWindow>()) {
  // Macro sheets differ only in what their formulas may hold, which the formula layer decides.
  static_cast<void>(isMacro);
  Cells = std::make_unique<TCellList>(globals, Columns.get(), this);
  Cells->Set_Notes(&Notes);
}

TSheet::~TSheet() = default;

// ---- size and save

void TSheet::CheckRangeSave(const TXlsCellRange& range) const {
  if (range.IsNull()) return;
  if (MergedCells.Get_Count() > 0 || ConditionalFormats.Get_Count() > 0 || HLinks.Get_Count() > 0 ||
      DataValidation.Get_Count() > 0)
    throw ETabulonException(
        u"Saving a cell range of a sheet with kept merged cells, conditional formats, hyperlinks or data "
        u"validation is not supported.");
}

std::int64_t TSheet::TotalSheetSize(const TXlsCellRange& range, const TSaveData& saveData) {
  CheckRangeSave(range);
  const std::int32_t kind = Get_SheetType();
  std::int64_t size = 0;
  const auto add = [&size](std::int64_t part) { size = rtl::CheckedAdd(size, part); };
  if (Get_International()) add(kStandardWordRecordSize);
  add(Globals->CalcOptions.TotalSize());
  add(SheetGlobals->TotalSize(range));
  add(PageSetup->TotalSize());
  if (kind != kDialogSheetKind) add(SizeOf(BgPic.get()));
  add(BigNames.Get_TotalSize());
  if (kind == kDialogSheetKind) {
    add(SheetProtection->TotalSizeDialogSheet());
    add(kStandardWordRecordSize);
  } else {
    add(SheetProtection->TotalSizeFirst());
    add(Columns->TotalSizeNoStdWidth(range));
  }
  if (kind == kWorksheetKind) add(Scenarios.TotalSize());
  if (kind != kDialogSheetKind) add(SortAndFilter->TotalSize(kind == kMacroSheetKind));
  add(range.IsNull() ? Cells->TotalSizeAll() : Cells->TotalRangeSize(range));
  if (range.IsNull()) {
    add(Drawing.Get_TotalSize());
    add(HeaderImages.Get_TotalSize());
    add(Notes.Records.Get_TotalSize());
  }
  if (kind == kWorksheetKind) add(PivotViews.TotalSize());
  if (kind != kDialogSheetKind) add(DConn.TotalSize());
  add(Window->TotalSize(saveData, kind == kDialogSheetKind));
  add(CustomViews.TotalSize(range));
  if (kind != kDialogSheetKind) {
    add(RRSorts.Get_TotalSize());
    add(Columns->StandardWidthSize());
    if (kind == kWorksheetKind) {
      add(MergedCells.Get_TotalSize());
      add(SizeOf(LRng.get()));
      add(QueryTables.TotalSize());
    }
    add(SizeOf(Phonetic.get()));
    if (kind == kWorksheetKind) {
      add(ConditionalFormats.Get_TotalSize());
      add(HLinks.Get_TotalSize());
      add(DataValidation.Get_TotalSize());
    }
  }
  add(SizeOf(CodeName.get()));
  if (kind == kWorksheetKind) add(WebPub.Get_TotalSize());
  add(SizeOf(SheetExt.get()));
  add(SheetProtection->TotalSizeSecond());
  add(Feat.Get_TotalSize());
  add(Feat11.Get_TotalSize());
  add(UnknownRecords.Get_TotalSize());
  return size;
}

std::int64_t TSheet::TotalSize(const TSaveData& saveData) {
  return TotalRangeSize(TXlsCellRange::Null(), saveData);
}

std::int64_t TSheet::TotalRangeSize(const TXlsCellRange& range, const TSaveData& saveData) {
  return rtl::CheckedAdd(FramingSize(), TotalSheetSize(range, saveData));
}

void TSheet::SaveToStream(IDataStream& stream, TSaveData& saveData) {
  SaveGenericSheet(stream, saveData, TXlsCellRange::Null());
}

void TSheet::SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) {
  SaveGenericSheet(stream, saveData, range);
}

void TSheet::SaveGenericSheet(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) {
  CheckLoaded();
  CheckRangeSave(range);
  const std::int32_t kind = Get_SheetType();
  Get_BOF()->SaveToStream(stream, saveData, 0);
  if (Get_International()) TInternationalRecord::SaveRecord(stream);
  Globals->CalcOptions.SaveToStream(stream);
  SheetGlobals->SaveToStream(Cells.get(), Columns.get(), range, saveData, stream);
  PageSetup->SaveToStream(stream, saveData, TGuid());
  if (kind != kDialogSheetKind) SaveIf(BgPic.get(), stream, saveData);
  BigNames.SaveToStream(stream, saveData, 0);
  if (kind == kDialogSheetKind) {
    SheetProtection->SaveDialogSheetProtect(stream, saveData);
    Columns->SaveDefColWidth(stream);
  } else {
    SheetProtection->SaveFirstPart(stream, saveData);
    Columns->SaveToStream(stream, saveData, range);
  }
  if (kind == kWorksheetKind) Scenarios.SaveToStream(stream, saveData);
  if (kind != kDialogSheetKind) SortAndFilter->SaveToStream(stream, saveData, kind == kMacroSheetKind);
  Cells->SaveToStream(stream, saveData, range);
  if (range.IsNull()) {
    Drawing.SaveToStream(stream, saveData, 0);
    HeaderImages.SaveToStream(stream, saveData, 0);
    Notes.Records.SaveToStream(stream, saveData, 0);
  }
  if (kind == kWorksheetKind) PivotViews.SaveToStream(stream, saveData);
  if (kind != kDialogSheetKind) DConn.SaveToStream(stream, saveData);
  Window->SaveToStream(stream, saveData, kind == kDialogSheetKind);
  CustomViews.SaveToStream(stream, saveData, range);
  if (kind != kDialogSheetKind) {
    RRSorts.SaveToStream(stream, saveData, 0);
    Columns->SaveStandardWidth(stream);
    if (kind == kWorksheetKind) {
      MergedCells.SaveToStream(stream, saveData, 0);
      SaveIf(LRng.get(), stream, saveData);
      QueryTables.SaveToStream(stream, saveData);
    }
    SaveIf(Phonetic.get(), stream, saveData);
    if (kind == kWorksheetKind) {
      ConditionalFormats.SaveToStream(stream, saveData, 0);
      HLinks.SaveToStream(stream, saveData, 0);
      DataValidation.SaveToStream(stream, saveData, 0);
    }
  }
  SaveIf(CodeName.get(), stream, saveData);
  if (kind == kWorksheetKind) WebPub.SaveToStream(stream, saveData, 0);
  SaveIf(SheetExt.get(), stream, saveData);
  SheetProtection->SaveSecondPart(stream, saveData);
  Feat.SaveToStream(stream, saveData, 0);
  Feat11.SaveToStream(stream, saveData, 0);
  UnknownRecords.SaveToStream(stream, saveData, 0);
  Get_EOF()->SaveToStream(stream, saveData, 0);
}

// ---- load

void TSheet::LoadFromStream(TSheetRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) {
  const bool virtualMode = loader.HasVirtualReader();
  {
    TCurrentSheetScope scope(loader, this);
    while (Get_EOF() == nullptr && !(virtualMode && loader.Get_StopReading())) loader.LoadRecordIntoSheet();
    loader.EndReadingConditionalFormats();
  }
  if (bof) SetBOF(std::move(bof));
  EnsureRequiredRecords();
}

void TSheet::EnsureRequiredRecords() {
  const std::int32_t kind = Get_SheetType();
  if (Get_BOF() == nullptr)
    SetBOF(TBOFRecord::CreateEmptyWorksheet(kind == kUnsupportedSheetKind ? kWorksheetKind : kind));
  if (Get_EOF() == nullptr) SetEOF(std::make_unique<TEOFRecord>());
  SheetGlobals->EnsureRequiredRecords();
  PageSetup->EnsureRequiredRecords(false);
  SortAndFilter->EnsureRequiredRecords();
  Window->EnsureRequiredRecords(kind);
}

// ---- settings

TPageSetup* TSheet::GetCustomViewSetup(const TGuid& guid) {
  return CustomViews.GetCustomViewSetup(guid, *PageSetup);
}

TAutoFilter* TSheet::GetCustomViewAutoFilter(const TGuid& guid) {
  return CustomViews.GetCustomViewAutoFilter(guid, *SortAndFilter->AutoFilter);
}

std::int32_t TSheet::DefaultRowHeight() const { return SheetGlobals->Get_DefRowHeight(); }

TTbnFont TSheet::GetDefaultFont() const {
  const TFontRecordList& fonts = Globals->Get_Fonts();
  const TXFRecordList& xfs = Globals->Get_CellXFs();
  if (fonts.Get_Count() == 0) return TTbnFont::Create();
  if (xfs.Get_Count() == 0 || xfs.Get_Item(0) == nullptr) return fonts.GetFont(0);
  return fonts.GetFont(xfs.Get_Item(0)->GetActualFontIndex(fonts));
}

std::int32_t TSheet::VisualDefRowHeight(bool useFontHeight) const {
  // Measuring the font may need the graphics layer: only when the height follows it.
  const std::int32_t flags = SheetGlobals->Get_DefRowFlags();
  const bool followsFont = useFontHeight && SheetGlobals->DefRowHeight && (flags & 3) == 0;
  return SheetGlobals->VisualDefRowHeight(
      useFontHeight, followsFont ? TExcelMetrics::GetRowHeightInPixels(GetDefaultFont()) : 0);
}

std::int32_t TSheet::GetRowHeight(std::int32_t row, bool hiddenIsZero) const {
  const std::int32_t height = Cells->RowHeight(row, hiddenIsZero);
  return height < 0 ? VisualDefRowHeight(false) : height;
}

std::int32_t TSheet::GetColWidth(std::int32_t col, bool hiddenIsZero) const {
  const TColInfo* column = Columns->ColumnAtCol(col);
  if (column != nullptr && hiddenIsZero && column->Get_IsHidden()) return 0;
  if (column != nullptr && !column->IsDefW()) return column->Width;
  return Columns->Get_DefColWidth();
}

TSheetProtectionOptions TSheet::GetSheetProtectionOptions() const {
  TSheetProtectionOptions options = SheetProtection->GetOptions();
  if (!SheetProtection->SheetProtect) {
    // A missing OBJPROTECT or SCENPROTECT leaves objects and scenarios protected.
    const TSheetProtection& p = *SheetProtection;
    options.Objects = !p.ObjProtect || p.ObjProtect->Get_Protected();
    options.Scenarios = !p.ScenProtect || p.ScenProtect->Get_Protected();
    options.SelectLockedCells = true;
    options.SelectUnlockedCells = true;
  }
  return options;
}

void TSheet::SetSheetProtectionOptions(const TSheetProtectionOptions& options) {
  SheetProtection->SetOptions(options);
}

std::u16string TSheet::Get_CodeName() const {
  return CodeName ? CodeName->Get_SheetName() : std::u16string();
}

void TSheet::Set_CodeName(const std::u16string& name) {
  CodeName = name.empty() ? nullptr : std::make_unique<TCodeNameRecord>(name);
}

// ---- kinds

TWorkSheet::TWorkSheet(TWorkbookGlobals* globals, const TGuid& guid) : TSheet(globals, guid, false) {
  Columns->UsesStandardWidth = true;
}

std::int32_t TWorkSheet::Get_SheetType() const {
  return SheetGlobals && SheetGlobals->WsBool.Dialog ? kDialogSheetKind : kWorksheetKind;
}

TMacroSheet::TMacroSheet(TWorkbookGlobals* globals, const TGuid& guid) : TSheet(globals, guid, true) {
  Columns->UsesStandardWidth = true;
}

TTbnUnsupportedSheet::TTbnUnsupportedSheet(TWorkbookGlobals* globals, const TGuid& guid)
    : TSheet(globals, guid, false) {}

std::int64_t TTbnUnsupportedSheet::TotalSize(const TSaveData&) {
  if (Get_BOF() == nullptr) XlsMessages::ThrowException(XlsErr{29});
  return rtl::CheckedAdd<std::int64_t>(Get_BOF()->TotalSize(), UnknownRecords.Get_TotalSize());
}

void TTbnUnsupportedSheet::SaveToStream(IDataStream& stream, TSaveData& saveData) {
  if (Get_BOF() == nullptr) XlsMessages::ThrowException(XlsErr{29});
  Get_BOF()->SaveToStream(stream, saveData, 0);
  UnknownRecords.SaveToStream(stream, saveData, 0);
}

void TTbnUnsupportedSheet::LoadFromStream(TSheetRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) {
  std::int32_t level = 1;
  while (level > 0) {
    std::unique_ptr<TxBaseRecord> record = loader.LoadxBaseRecord();
    if (record->Id == kBofId) ++level;
    if (record->Id == kEofId) --level;
    UnknownRecords.Add(std::move(record));
  }
  if (bof) SetBOF(std::move(bof));
  EnsureRequiredRecords();
}

}  // namespace tabulon
