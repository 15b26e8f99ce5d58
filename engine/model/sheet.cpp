/*
 * Holds what one sheet of a workbook consists of and moves it as a whole: a loader fills it record
 * by record until EOF, edits go to the part they concern, and saving writes the parts in a fixed
 * sequence. The size methods mirror that sequence, and the sheet's kind decides in both which
 * parts are included. Rows and columns are changed through the cell store and the column settings,
 * with missing row records made on demand. Drawings exist only when the workbook globals have both
 * drawing groups. An unsupported sheet skips most of this and writes its records back as they
 * came.
 */
#include "engine/model/sheet.h"

#include <algorithm>

#include "engine/condfmt/cf_list.h"
#include "engine/condfmt/cf_xls_io.h"
#include "engine/core/excel_color.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_font.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_notes.h"
#include "engine/drawing/drawing_records.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/col_info.h"
#include "engine/model/data_validation.h"
#include "engine/model/empty_workbook.h"
#include "engine/model/excel_metrics.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/page_setup.h"
#include "engine/model/row_cell_lists.h"
#include "engine/model/row_record.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_guid.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/protection_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/xf_records.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/tables/xlsx_table.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// Four header bytes and one 16-bit word.
constexpr std::int32_t kStandardWordRecordSize = 6;

// A record the sheet lacks counts as zero, matching SaveIf, which writes nothing for it.
std::int64_t SizeOf(const TBaseRecord* record) { return record ? record->TotalSize() : 0; }

void SaveIf(const TBaseRecord* record, IDataStream& stream, TSaveData& saveData) {
  if (record) record->SaveToStream(stream, saveData, 0);
}

// Binary tables and pivot views are written back as read: the range edits made since they were
// read left their ranges where they were.
void ReportKeptRecordRanges(const TSheet& sheet, std::int32_t kind) {
  // Without a listener no message is built.
  if (!TTabulonTrace::HasListeners()) return;
  const auto report = [](const char16_t* what) {
    TTabulonTrace::Write(std::make_unique<TXlsContentDroppedError>(
        u"The ranges of the " + std::u16string(what) +
            u" kept as read did not follow the range edits of their sheet: they are saved as read.",
        u"", what));
  };
  if (sheet.Feat11.Get_Count() > 0) report(u"tables");
  // Pivot views are saved for worksheets only, so other kinds have nothing to report.
  if (kind == kWorksheetKind && sheet.PivotViews.PivotRecords.Get_Count() > 0) report(u"pivot tables");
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

// Cells, notes and drawings are tied together by plain pointers here, so the order counts: Columns
// must exist before Cells takes it, and ObjectDrawing before the parts that refer to it.
TSheet::TSheet(TWorkbookGlobals* globals, const TGuid& guid, bool isMacro)
    : Globals(globals),
      SheetGuid(guid),
      SheetGlobals(std::make_unique<TSheetGlobals>()),
      PageSetup(std::make_unique<TPageSetup>()),
      SheetProtection(std::make_unique<TSheetProtection>()),
      Columns(std::make_unique<TColInfoList>(false)),
      SortAndFilter(std::make_unique<TSortAndFilter>()),
      Window(std::make_unique<TWindow>()),
      MergedCells(std::make_unique<TMergedCellsList>()),
      ConditionalFormatList(std::make_unique<TConditionalFormatDXFList>()),
      HLinks(std::make_unique<THLinkList>()),
      DataValidation(std::make_unique<TDataValidationList>()) {
  // Macro sheets differ only in what their formulas may hold, which the formula layer decides.
  static_cast<void>(isMacro);
  // The sheet's cells hold formulas and recalculate them.
  Cells = std::make_unique<TCellList>(globals, Columns.get(), this, std::make_unique<TCellFormulas>());
  Cells->Set_Notes(&Notes);
  Tables = std::make_unique<TXlsxTableList>(globals != nullptr ? &globals->Get_TableCache() : nullptr);
  PivotTables = std::make_unique<TXlsxPivotTableList>(this);
  // Without globals, or without either drawing group, the sheet has no drawings, which is why the
  // other methods test ObjectDrawing for null.
  if (globals != nullptr && globals->DrawingGroup != nullptr && globals->HeaderImageGroup != nullptr) {
    ObjectDrawing = std::make_unique<TDrawing>(globals->DrawingGroup.get(), 0x00EC, 0);
    HeaderDrawing =
        std::make_unique<TDrawing>(globals->HeaderImageGroup.get(), 0x0866, kHeaderImagePrefixSize);
    drawingPart_ = std::make_unique<TDrawingRangePart>(*ObjectDrawing);
    ObjectDrawing->Set_DropDownSheet(this);
    // Note boxes belong to the notes, which copy and remove them with their cells.
    noteShapes_ = std::make_unique<TDrawingNoteShapes>(*ObjectDrawing, *this);
    Notes.Set_Shapes(noteShapes_.get());
    ObjectDrawing->Set_CommentBoxesKept(false);
  }
  Timelines = std::make_unique<TTimelineList>();
  XlsxQueryTables = std::make_unique<TXlsxQueryTableList>();
}

// drawingPart_ and noteShapes_ refer to ObjectDrawing and go before it, and the notes lose their
// pointer before noteShapes_ is freed. Both drawings are told first that they are being destroyed.
TSheet::~TSheet() {
  if (ObjectDrawing != nullptr) ObjectDrawing->StartDestroying();
  if (HeaderDrawing != nullptr) HeaderDrawing->StartDestroying();
  drawingPart_.reset();
  Notes.Set_Shapes(nullptr);
  noteShapes_.reset();
  ObjectDrawing.reset();
  HeaderDrawing.reset();
}

// ---- size and save

std::int64_t TSheet::TotalSheetSize(const TXlsCellRange& range, const TSaveData& saveData) {
  // Each part added here must be written by SaveGenericSheet under the same conditions, and the
  // other way round, or the announced size will differ from the bytes. BOF and EOF are not in this
  // sum.
  const std::int32_t kind = Get_SheetType();
  std::int64_t size = 0;
  // A sum too large raises the checked-arithmetic error instead of wrapping.
  const auto add = [&size](std::int64_t part) { size = rtl::CheckedAdd(size, part); };
  if (Get_International()) add(kStandardWordRecordSize);
  add(Globals->CalcOptions.TotalSize());
  add(SheetGlobals->TotalSize(range));
  add(PageSetup->TotalSize());
  if (kind != kDialogSheetKind) add(SizeOf(BgPic.get()));
  add(BigNames.Get_TotalSize());
  if (kind == kDialogSheetKind) {
    add(SheetProtection->TotalSizeDialogSheet());
    // Stands for the default column width, the only column record a dialog sheet writes.
    add(kStandardWordRecordSize);
  } else {
    add(SheetProtection->TotalSizeFirst());
    // The standard width is left out here and added further down, as it is written later, after
    // the RRSorts records.
    add(Columns->TotalSizeNoStdWidth(range));
  }
  if (kind == kWorksheetKind) add(Scenarios.TotalSize());
  if (kind != kDialogSheetKind) add(SortAndFilter->TotalSize(kind == kMacroSheetKind));
  add(range.IsNull() ? Cells->TotalSizeAll() : Cells->TotalRangeSize(range));
  // Drawings, header images and notes belong to a save of the whole sheet; a range is written
  // without them.
  if (range.IsNull()) {
    add(Drawing.Get_TotalSize());
    if (ObjectDrawing != nullptr) add(ObjectDrawing->TotalSize());
    add(HeaderImages.Get_TotalSize());
    if (HeaderDrawing != nullptr) add(HeaderDrawing->TotalSize());
    add(Notes.TotalSizeAll());
  }
  if (kind == kWorksheetKind) add(PivotViews.TotalSize());
  if (kind != kDialogSheetKind) add(DConn.TotalSize());
  add(Window->TotalSize(saveData, kind == kDialogSheetKind));
  add(CustomViews.TotalSize(range));
  if (kind != kDialogSheetKind) {
    add(RRSorts.Get_TotalSize());
    add(Columns->StandardWidthSize());
    if (kind == kWorksheetKind) {
      add(MergedCells->TotalSize(range));
      add(SizeOf(LRng.get()));
      add(QueryTables.TotalSize());
    }
    add(SizeOf(Phonetic.get()));
    if (kind == kWorksheetKind) {
      add(TXlsConditionalFormatWriter::TotalSize(*ConditionalFormatList,
                                                 TCFContext{saveData.ExcelFile, Globals}, range));
      add(HLinks->TotalSize(range));
      add(DataValidation->TotalSize(range));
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
  // A null range stands for the whole sheet.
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

// Writes the records in the sequence the file format expects, so a new part needs the right place
// here and the same condition in TotalSheetSize. range limits only the parts that take it;
// Scenarios and QueryTables, for example, are written whole.
void TSheet::SaveGenericSheet(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) {
  CheckLoaded();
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
    if (ObjectDrawing != nullptr) ObjectDrawing->SaveToStream(stream, saveData);
    HeaderImages.SaveToStream(stream, saveData, 0);
    if (HeaderDrawing != nullptr) HeaderDrawing->SaveToStream(stream, saveData);
    Notes.SaveToStream(stream, saveData);
  }
  if (kind == kWorksheetKind) PivotViews.SaveToStream(stream, saveData);
  if (kind != kDialogSheetKind) DConn.SaveToStream(stream, saveData);
  Window->SaveToStream(stream, saveData, kind == kDialogSheetKind);
  CustomViews.SaveToStream(stream, saveData, range);
  if (kind != kDialogSheetKind) {
    RRSorts.SaveToStream(stream, saveData, 0);
    Columns->SaveStandardWidth(stream);
    if (kind == kWorksheetKind) {
      MergedCells->SaveToStream(stream, saveData, range);
      SaveIf(LRng.get(), stream, saveData);
      QueryTables.SaveToStream(stream, saveData);
    }
    SaveIf(Phonetic.get(), stream, saveData);
    if (kind == kWorksheetKind) {
      TXlsConditionalFormatWriter::SaveToStream(*ConditionalFormatList, &stream,
                                                TCFContext{saveData.ExcelFile, Globals}, range);
      HLinks->SaveToStream(stream, saveData, range);
      // Validations emptied by edits write nothing, as their size counts.
      DataValidation->ShrinkList();
      DataValidation->SaveToStream(stream, saveData, range);
    }
  }
  SaveIf(CodeName.get(), stream, saveData);
  if (kind == kWorksheetKind) WebPub.SaveToStream(stream, saveData, 0);
  SaveIf(SheetExt.get(), stream, saveData);
  SheetProtection->SaveSecondPart(stream, saveData);
  Feat.SaveToStream(stream, saveData, 0);
  Feat11.SaveToStream(stream, saveData, 0);
  if (KeptRecordRangesStale) ReportKeptRecordRanges(*this, kind);
  UnknownRecords.SaveToStream(stream, saveData, 0);
  Get_EOF()->SaveToStream(stream, saveData, 0);
}

// ---- load

void TSheet::LoadFromStream(TSheetRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) {
  const bool virtualMode = loader.HasVirtualReader();
  {
    // The loader puts records into the sheet that is current, and the loop ends when one of them
    // was the EOF. A virtual reader may stop it earlier. The conditional formats are finished
    // inside the scope, while the sheet is still current.
    TCurrentSheetScope scope(loader, this);
    while (Get_EOF() == nullptr && !(virtualMode && loader.Get_StopReading())) loader.LoadRecordIntoSheet();
    loader.EndReadingConditionalFormats();
  }
  if (bof) SetBOF(std::move(bof));
  // After an early stop there is no EOF, and other records may be missing too; they are made here.
  EnsureRequiredRecords();
  Notes.FixDwgIds();
  if (ObjectDrawing != nullptr) ObjectDrawing->SaveObjectCoords(this);
}

void TSheet::RestoreObjectCoords() {
  if (ObjectDrawing != nullptr) ObjectDrawing->RestoreObjectCoords(this);
}

void TSheet::MergeFromPxlSheet(TSheet& other) {
  // Takes over the contents of other and leaves it changed: swapped records give it this sheet's
  // old ones. Merging a sheet into itself would clear its own columns before copying them, so it
  // raises an error.
  if (&other == this) XlsMessages::ThrowException(XlsErr{0});
  // The default row height, like Window2 below, is taken only if other has one; otherwise this
  // sheet keeps its own.
  if (other.SheetGlobals->DefRowHeight)
    std::swap(SheetGlobals->DefRowHeight, other.SheetGlobals->DefRowHeight);
  Columns->Clear();
  Columns->CopyFrom(*other.Columns);
  Cells->MergeFromPxlCells(*other.Cells);
  if (other.Window->Window2) std::swap(Window->Window2, other.Window->Window2);
  std::swap(Window->Pane, other.Window->Pane);
  std::swap(Window->Selection, other.Window->Selection);
}

void TSheet::EnsureRequiredRecords() {
  const std::int32_t kind = Get_SheetType();
  // A sheet of unsupported kind gets a worksheet BOF; a BOF already there is kept.
  if (Get_BOF() == nullptr)
    SetBOF(TBOFRecord::CreateEmptyWorksheet(kind == kUnsupportedSheetKind ? kWorksheetKind : kind));
  if (Get_EOF() == nullptr) SetEOF(std::make_unique<TEOFRecord>());
  SheetGlobals->EnsureRequiredRecords();
  PageSetup->EnsureRequiredRecords(false);
  SortAndFilter->EnsureRequiredRecords();
  Window->EnsureRequiredRecords(kind);
}

// ---- small accessors

TExcelColor TSheet::GetSheetTabColor() const {
  if (SheetExt == nullptr) return TExcelColor::Automatic();
  // The record is either the parsed kind or still raw as read. A raw one is parsed into a
  // temporary for the answer and stays raw until a colour is set.
  if (const auto* ext = dynamic_cast<const TSheetExtRecord*>(SheetExt.get())) return ext->GetTabColor();
  const auto* raw = dynamic_cast<const TxBaseRecord*>(SheetExt.get());
  return raw != nullptr ? TSheetExtRecord(raw->Id, raw->Data).GetTabColor() : TExcelColor::Automatic();
}

void TSheet::SetSheetTabColor(const TExcelColor& color) {
  // The automatic colour is stored as no record at all, so the record's other flags go with it.
  if (color.IsAutomatic()) {
    SheetExt.reset();
    return;
  }
  if (auto* ext = dynamic_cast<TSheetExtRecord*>(SheetExt.get())) {
    ext->SetTabColor(color);
    return;
  }
  // A record kept as read is read once, so that its other flags stay.
  const auto* raw = dynamic_cast<const TxBaseRecord*>(SheetExt.get());
  auto ext = raw != nullptr ? std::make_unique<TSheetExtRecord>(raw->Id, raw->Data)
                            : std::make_unique<TSheetExtRecord>(color);
  ext->SetTabColor(color);
  SheetExt = std::move(ext);
}

void TSheet::Set_BgPic(std::unique_ptr<TBaseRecord> record) { BgPic = std::move(record); }

ISheetRangePart* TSheet::RangePart(TSheetPartKind kind) const {
  // A plugged part takes the place of the sheet's own. A null result means the sheet has no such
  // part; at() throws for a kind beyond the array.
  if (ISheetRangePart* plugged = pluggedParts_.at(static_cast<std::size_t>(kind))) return plugged;
  switch (kind) {
    case TSheetPartKind::Tables:
      return Tables.get();
    case TSheetPartKind::PivotTables:
      return PivotTables.get();
    case TSheetPartKind::ConditionalFormats:
      return ConditionalFormatList.get();
    case TSheetPartKind::Notes:
      return &const_cast<TNoteList&>(Notes).RangePart();
    case TSheetPartKind::Drawing:
      // A drawing kept as read (a chart sheet's) does not follow edits.
      return Drawing.Get_Count() == 0 ? drawingPart_.get() : nullptr;
    case TSheetPartKind::Charts:
      return ChartDef.get();
  }
  return nullptr;
}

void TSheet::AddUnknownExtLst(const std::u16string& xml) {
  TFutureStorage::Add(ExtLst, std::make_unique<TFutureStorageRecord>(xml));
}

void TSheet::InitXlsx() { PageSetup->InitXlsx(); }

bool TSheet::HasExternRefs() const {
  // Records kept raw are not searched, so this raises an error rather than answer no.
  if (Drawing.Get_Count() > 0)
    throw ETabulonException(u"Finding external references in a sheet drawing is not supported yet.");
  return ObjectDrawing != nullptr && ObjectDrawing->HasExternRefs();
}

void TSheet::DeleteEmptyRowRecords() {
  Cells->DeleteEmptyRowRecords(SheetGlobals->Get_DefRowHeight(), SheetGlobals->Get_DefRowFlags(), &Notes);
}

// ---- autofilter

bool TSheet::HasAutoFilter() const { return SortAndFilter->HasAutoFilter(); }

bool TSheet::HasAutoFilter(const IFilterDatabaseNames& names, std::int32_t sheetIndex, std::int32_t row,
                           std::int32_t col) const {
  return SortAndFilter->HasAutoFilter(names, sheetIndex, row, col);
}

TXlsCellRange TSheet::GetAutoFilterRange(const IFilterDatabaseNames& names, std::int32_t sheetIndex) const {
  return SortAndFilter->GetAutoFilterRange(names, sheetIndex);
}

void TSheet::SetAutoFilter(IFilterDatabaseNames* names, IFilterDropDowns* dropDowns, std::int32_t sheetIndex,
                           std::int32_t row, std::int32_t firstCol, std::int32_t lastCol) {
  // The filter code gets this sheet, the names and the drop-downs bundled for the one call.
  SortAndFilter->SetAutoFilter(TAutoFilterLinks{this, names, dropDowns}, sheetIndex, row, firstCol, lastCol);
}

void TSheet::RemoveAutoFilter(IFilterDropDowns* dropDowns) { SortAndFilter->RemoveAutoFilter(dropDowns); }

void TSheet::AddNewAutoFilters(IFilterDatabaseNames* names, IFilterDropDowns* dropDowns,
                               std::int32_t sheetIndex, std::int32_t firstRow, std::int32_t lastRow,
                               std::int32_t firstCol, std::int32_t lastCol, bool rebuild) {
  SortAndFilter->AddNewAutoFilters(TAutoFilterLinks{this, names, dropDowns}, sheetIndex, firstRow, lastRow,
                                   firstCol, lastCol, rebuild);
}

// ---- records the sheet models

void TSheet::LoadMergedCells(TxBaseRecord& record) { MergedCells->LoadRecord(record); }

void TSheet::LoadHLink(const TxBaseRecord& record) { HLinks->LoadHLink(record); }

void TSheet::LoadHLinkTooltip(const TxBaseRecord& record, bool followsHLink) {
  HLinks->LoadScreenTip(record, followsHLink);
}

void TSheet::LoadDVal(const TxBaseRecord& record) { DataValidation->LoadDVal(record); }

void TSheet::LoadDV(TExcelFile* xls, TFunctionCache* cache, TxBaseRecord& record) {
  DataValidation->LoadDV(xls, cache, record);
}

// ---- merged cells

TXlsCellRange TSheet::CellMergedBounds(std::int32_t row, std::int32_t col) const {
  return MergedCells->CellMergedBounds(row, col);
}

std::int32_t TSheet::CellMergedListCount() const { return MergedCells->CellMergedListCount(); }

TXlsCellRange TSheet::CellMergedList(std::int32_t index) const { return MergedCells->CellMergedList(index); }

TXlsCellRange TSheet::CellMergedNext(std::int32_t& rangeIndex, std::int32_t& entryIndex) const {
  return MergedCells->CellMergedNext(rangeIndex, entryIndex);
}

void TSheet::MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                        std::int32_t lastCol) {
  MergedCells->MergeCells(firstRow, firstCol, lastRow, lastCol);
}

void TSheet::UnMergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                          std::int32_t lastCol) {
  MergedCells->UnMergeCells(firstRow, firstCol, lastRow, lastCol);
}

void TSheet::UnMergeAllCellsInRange(const TXlsCellRange& range, bool fullyInside) {
  MergedCells->UnMergeAllCellsInRange(range, fullyInside);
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
  // Uses the font of cell format 0. With no cell formats font 0 serves, and with no fonts at all a
  // newly created one.
  if (fonts.Get_Count() == 0) return TTbnFont::Create();
  if (xfs.Get_Count() == 0 || xfs.Get_Item(0) == nullptr) return fonts.GetFont(0);
  return fonts.GetFont(xfs.Get_Item(0)->GetActualFontIndex(fonts));
}

std::int32_t TSheet::VisualDefRowHeight(bool useFontHeight) const {
  // Measuring the font may need the graphics layer: only when the height follows it.
  const std::int32_t flags = SheetGlobals->Get_DefRowFlags();
  // The font is measured only if the caller wants it, a default height record exists and both low
  // flag bits are clear; otherwise 0 is passed as the measured height.
  const bool followsFont = useFontHeight && SheetGlobals->DefRowHeight && (flags & 3) == 0;
  return SheetGlobals->VisualDefRowHeight(
      useFontHeight, followsFont ? TExcelMetrics::GetRowHeightInPixels(GetDefaultFont()) : 0);
}

std::int32_t TSheet::GetRowHeight(std::int32_t row, bool hiddenIsZero) const {
  const std::int32_t height = Cells->RowHeight(row, hiddenIsZero);
  // A negative height means the row has none of its own, so the sheet's default applies, without
  // measuring the font.
  return height < 0 ? VisualDefRowHeight(false) : height;
}

void TSheet::SetRowHeight(std::int32_t row, std::int32_t height) { Cells->SetRowHeight(row, height); }

std::int32_t TSheet::GetRowOptions(std::int32_t row) const { return Cells->RowOptions(row); }

void TSheet::SetRowOptions(std::int32_t row, std::int32_t options) { Cells->SetRowOptions(row, options); }

bool TSheet::GetRowHidden(std::int32_t row) const {
  // A row without a record counts as shown.
  return Cells->HasRow(row) && Cells->CellsConst(row).Get_RowRecord()->IsHidden();
}

void TSheet::SetRowHidden(std::int32_t row, bool hidden) {
  // AddRow comes first, since a missing row has no record to change; even showing a row creates
  // one.
  Cells->AddRow(row);
  Cells->Cells(row).Get_RowRecord()->Hide(hidden);
}

std::int32_t TSheet::GetRowFormat(std::int32_t row) const {
  if (!Cells->HasRow(row)) return -1;
  const TRowRecord* record = Cells->CellsConst(row).Get_RowRecord();
  // -1 means no format of its own. IsFormatted is asked first because Get_XF gives 0 for an
  // unformatted row, which could not be told from format 0.
  return record->IsFormatted() ? record->Get_XF() : -1;
}

void TSheet::SetRowFormat(std::int32_t row, std::int32_t xf, bool resetCells) {
  // A negative format clears: a row that does not exist stays so, while an existing one gets
  // format 0 and is marked as formatted, so GetRowFormat then returns 0, not -1.
  if (xf < 0) {
    if (!Cells->HasRow(row)) return;
    xf = 0;
  }
  Cells->AddRow(row);
  Cells->Cells(row).Get_RowRecord()->Set_XF(xf);
  if (resetCells) DoResetRow(row, xf);
}

void TSheet::DoResetRow(std::int32_t row, std::int32_t xf) {
  if (row < 0 || row >= Cells->Get_Count()) return;
  TCellAndRowRecordList& cells = Cells->Cells(row);
  // Runs from the last cell to the first, so that RemoveAt does not shift cells still to be
  // visited.
  for (std::int32_t i = cells.Count() - 1; i >= 0; --i) {
    const TCell cell = cells.Get_Item(i);
    // A blank cell adds nothing when row and column both have format xf, so it is removed. With xf
    // 5, a blank cell in a column of format 5 goes, while one in a column of format 2 is kept and
    // set to 5.
    if (cell.Get_IsBlank() && Columns->GetXF(cell.Get_Col()) == xf)
      cells.RemoveAt(i);
    else
      cells.SetXF(i, xf);
  }
}

std::int32_t TSheet::GetRowOutlineLevel(std::int32_t row) const { return GetRowOptions(row) & 7; }

void TSheet::SetRowOutlineLevel(std::int32_t row, std::int32_t level) {
  // Clearing the level of a row that does not exist must not create it. The record keeps three
  // bits, so levels run from 0 to 7; 8 would be stored as 0.
  if (level < 1 && !Cells->HasRow(row)) return;
  MarkGutsForRecalc();
  Cells->AddRow(row);
  Cells->Cells(row).Get_RowRecord()->SetRowOutlineLevel(level);
}

void TSheet::CollapseRows(std::int32_t row, std::int32_t level, std::int32_t childMode, bool apply) {
  Cells->CollapseRows(row, level, childMode, apply);
}

std::int64_t TSheet::CalcHeight(std::int32_t first, std::int32_t second) const {
  // Adds up 255 times the height of each row from first up to, but not including, second. Hidden
  // rows count as 0, and a reversed pair gives the negative sum: with rows of height 300, 2 and 5
  // make 229,500, and 5 and 2 make -229,500. An overflow raises an error.
  const bool negative = first > second;
  if (negative) std::swap(first, second);
  std::int64_t sum = 0;
  for (std::int32_t row = first; row < second; ++row)
    sum = rtl::CheckedAdd(sum, rtl::CheckedMul<std::int64_t>(255, GetRowHeight(row, true)));
  return negative ? -sum : sum;
}

void TSheet::MarkGutsForRecalc() {
  // The outline gutters are not worked out here, only marked as out of date; a sheet without the
  // record gets one of eight zero bytes to carry the mark.
  if (!SheetGlobals->Guts)
    SheetGlobals->Guts = std::make_unique<TGutsRecord>(kGutsId, std::vector<std::uint8_t>(8, 0));
  SheetGlobals->Guts->NeedsRecalc = true;
}

bool TSheet::HasCol(std::int32_t col) const { return Columns->HasCol(col); }

std::int32_t TSheet::GetColOptions(std::int32_t col) const { return Columns->GetColOptions(col); }

void TSheet::SetColOptions(std::int32_t col, std::int32_t options) {
  Columns->SetColOptions(col, col, options);
}

void TSheet::SetColWidth(std::int32_t col, std::int32_t width) {
  // One column's change is a new run for it, which the settings merge with equal neighbours.
  const TColInfo* column = Columns->ColumnAtCol(col);
  // A column without settings starts with format 0 and no options; otherwise both are carried
  // over, and an unchanged width adds no run.
  if (column == nullptr)
    Columns->AddCol(std::make_unique<TColInfo>(col, col, width, 0, 0, false));
  else if (column->Width != width)
    Columns->AddCol(std::make_unique<TColInfo>(col, col, width, column->XF, column->Options, false));
}

void TSheet::SetColWidth(std::int32_t firstCol, std::int32_t lastCol, std::int32_t width) {
  Columns->SetColWidth(firstCol, lastCol, width);
}

bool TSheet::GetColHidden(std::int32_t col) const {
  const TColInfo* column = Columns->ColumnAtCol(col);
  return column != nullptr && column->Get_IsHidden();
}

void TSheet::SetColHidden(std::int32_t col, bool hidden) {
  const TColInfo* column = Columns->ColumnAtCol(col);
  if (column == nullptr) {
    // Showing a column that has no settings needs nothing, as it is not hidden.
    if (hidden)
      Columns->AddCol(
          std::make_unique<TColInfo>(col, col, Columns->Get_DefColWidth(), 0, TColInfo::kHidden, true));
    return;
  }
  if (column->Get_IsHidden() == hidden) return;
  if (hidden) {
    // The width is kept while the column is hidden, so that showing it later brings the old width
    // back.
    Columns->AddCol(std::make_unique<TColInfo>(col, col, column->Width, column->XF,
                                               column->Options | TColInfo::kHidden, true));
  } else {
    // A stored width of 0 would leave the column invisible after its hidden flag is cleared, so
    // the default width takes its place.
    const std::int32_t width = column->Width == 0 ? Columns->Get_DefColWidth() : column->Width;
    Columns->AddCol(
        std::make_unique<TColInfo>(col, col, width, column->XF, column->Options & ~TColInfo::kHidden, true));
  }
}

void TSheet::SetColHidden(std::int32_t firstCol, std::int32_t lastCol, bool hidden) {
  Columns->SetColHidden(firstCol, lastCol, hidden);
}

std::int32_t TSheet::GetColFormat(std::int32_t col) const {
  const TColInfo* column = Columns->ColumnAtCol(col);
  return column != nullptr ? column->XF : -1;
}

void TSheet::SetColFormat(std::int32_t col, std::int32_t xf, bool resetCells) {
  // With xf -1 a column that has settings goes back to format 0, and one without stays without;
  // cells, if they are to be reset, get 0 in both cases.
  const std::int32_t stored = std::max(xf, 0);
  const TColInfo* column = Columns->ColumnAtCol(col);
  if (column != nullptr) {
    if (column->XF != stored)
      Columns->AddCol(std::make_unique<TColInfo>(col, col, column->Width, stored, column->Options, true));
  } else if (xf >= 0) {
    Columns->AddCol(std::make_unique<TColInfo>(col, col, Columns->Get_DefColWidth(), xf, 0, true));
  }
  if (resetCells) ResetColumns(col, col, stored);
}

void TSheet::SetColFormat(std::int32_t firstCol, std::int32_t lastCol, std::int32_t xf, bool resetCells) {
  Columns->SetColFormat(firstCol, lastCol, xf);
  // The column settings were given xf as passed, negative included; only for the cells is it
  // raised to 0 here.
  if (resetCells) ResetColumns(firstCol, lastCol, std::max(xf, 0));
}

void TSheet::ResetColumns(std::int32_t firstCol, std::int32_t lastCol, std::int32_t xf) {
  // Only rows with a row list hold cells: asking for another's cells would make it one.
  for (std::int32_t row = Cells->NextRowList(0); row < Cells->Get_Count();
       row = Cells->NextRowList(row + 1)) {
    TCellAndRowRecordList& cells = Cells->Cells(row);
    std::int32_t i;
    cells.Find(firstCol, i);  // the first cell not before firstCol
    // Cells lie in column order, so the walk can stop at the first one past lastCol. Blank cells
    // are set too and none is removed, unlike in DoResetRow.
    for (; i < cells.Count() && cells.Get_Item(i).Get_Col() <= lastCol; ++i) cells.SetXF(i, xf);
  }
}

// The level sits in bits 8 to 10: options 0x0201 give level 2.
std::int32_t TSheet::GetColOutlineLevel(std::int32_t col) const { return (GetColOptions(col) >> 8) & 7; }

void TSheet::SetColOutlineLevel(std::int32_t firstCol, std::int32_t lastCol, std::int32_t level) {
  MarkGutsForRecalc();
  Columns->SetColOutlineLevel(firstCol, lastCol, level);
}

void TSheet::CollapseCols(std::int32_t col, std::int32_t level, std::int32_t mode, bool mark) {
  constexpr std::int32_t kCollapsed = 0x1000;
  const std::int32_t options = GetColOptions(col);
  const std::int32_t outline = (options >> 8) & 7;
  // Columns outside every outline group are left alone.
  if (outline == 0) return;
  std::int32_t changed = options;
  // For level 2, columns at outline 2 and deeper are hidden. With mark set, a column at outline 1
  // is shown and carries the collapsed mark; the remaining ones are shown and unmarked. mode
  // touches the mark of the hidden columns only when mark is set: 1 sets it, 2 clears it, another
  // value leaves it.
  if (outline >= level) {
    if (mark && mode == 1) changed |= kCollapsed;
    if (mark && mode == 2) changed &= ~kCollapsed;
    changed |= TColInfo::kHidden;
  } else if (mark && outline == level - 1) {
    changed = (changed & ~TColInfo::kHidden) | kCollapsed;
  } else {
    changed &= ~(TColInfo::kHidden | kCollapsed);
  }
  // An unchanged column is not written back, which spares the column settings a needless change.
  if (changed != options) SetColOptions(col, changed);
}

std::int32_t TSheet::GetColWidth(std::int32_t col, bool hiddenIsZero) const {
  const TColInfo* column = Columns->ColumnAtCol(col);
  // The order decides: a hidden column gives 0 only when asked, a column's own width comes next,
  // and the sheet default covers both a column without settings and one marked as having the
  // default.
  if (column != nullptr && hiddenIsZero && column->Get_IsHidden()) return 0;
  if (column != nullptr && !column->IsDefW()) return column->Width;
  return Columns->Get_DefColWidth();
}

TSheetProtectionOptions TSheet::GetSheetProtectionOptions() const {
  TSheetProtectionOptions options = SheetProtection->GetOptions();
  // Without the SheetProtect record the four fields below replace what GetOptions gave; both kinds
  // of cell then count as selectable.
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
  // An empty name removes the record, so nothing is saved for it and Get_CodeName returns an empty
  // name again.
  CodeName = name.empty() ? nullptr : std::make_unique<TCodeNameRecord>(name);
}

// ---- kinds

TWorkSheet::TWorkSheet(TWorkbookGlobals* globals, const TGuid& guid) : TSheet(globals, guid, false) {
  Columns->UsesStandardWidth = true;
}

std::int32_t TWorkSheet::Get_SheetType() const {
  // Worksheets and dialog sheets share this class, and a flag among the sheet's records tells them
  // apart. The kind is therefore worked out at each call and follows the flag.
  return SheetGlobals && SheetGlobals->WsBool.Dialog ? kDialogSheetKind : kWorksheetKind;
}

std::unique_ptr<rtl::TStream> TWorkSheet::GetEmptyWorkbook(std::int32_t version) {
  return tabulon::GetEmptyWorkbook(version);
}

std::unique_ptr<TWorkSheet> TWorkSheet::CreateFromData(TWorkbookGlobals* globals,
                                                       ITemplateSheetLoaderFactory& loaderFactory,
                                                       std::int32_t version) {
  auto sheet = std::make_unique<TWorkSheet>(globals, NewSheetGuid());
  sheet->DoCreateFromData(loaderFactory, version);
  return sheet;
}

void TWorkSheet::DoCreateFromData(ITemplateSheetLoaderFactory& loaderFactory, std::int32_t version) {
  // Declared in this order so that the loader goes first, then the file, then its stream.
  const std::unique_ptr<rtl::TStream> stream = GetEmptyWorkbook(version);
  TOle2File file(*stream);
  file.SelectStream(u"Workbook");
  const std::unique_ptr<TSheetRecordLoader> loader = loaderFactory.CreateLoader(file, Globals);
  // Nothing of the template's globals is taken: everything up to their EOF is read past.
  while (loader->LoadxBaseRecord()->Id != kEofId) {
  }
  // After the globals' EOF the next record must open the template's sheet; anything other than a
  // BOF raises an error.
  std::unique_ptr<TxBaseRecord> bof = loader->LoadxBaseRecord();
  if (bof->Id != kBofId) XlsMessages::ThrowException(XlsErr{4});
  LoadFromStream(*loader, std::make_unique<TBOFRecord>(bof->Id, bof->Data));
  // Page settings that come with the template's printer driver data are not carried into the new
  // sheet.
  if (!PageSetup->Get_PrinterDriverSettings().IsNull()) PageSetup->ResetSheetSettings();
  // Whatever the template's window record says, the new sheet starts unselected.
  Window->Set_Selected(false);
}

TMacroSheet::TMacroSheet(TWorkbookGlobals* globals, const TGuid& guid) : TSheet(globals, guid, true) {
  Columns->UsesStandardWidth = true;
}

TTbnUnsupportedSheet::TTbnUnsupportedSheet(TWorkbookGlobals* globals, const TGuid& guid)
    : TSheet(globals, guid, false) {}

std::int64_t TTbnUnsupportedSheet::TotalSize(const TSaveData&) {
  if (Get_BOF() == nullptr) XlsMessages::ThrowException(XlsErr{29});
  // A sheet read from a package keeps no records: it is written as an empty sheet, closed.
  const std::int64_t end = UnknownRecords.Get_Count() == 0 ? kRecordHeaderSize : 0;
  // A loaded sheet's kept records include its closing EOF, so a header for an empty EOF is added
  // only when there are none.
  return rtl::CheckedAdd<std::int64_t>(Get_BOF()->TotalSize(), UnknownRecords.Get_TotalSize() + end);
}

void TTbnUnsupportedSheet::SaveToStream(IDataStream& stream, TSaveData& saveData) {
  if (Get_BOF() == nullptr) XlsMessages::ThrowException(XlsErr{29});
  Get_BOF()->SaveToStream(stream, saveData, 0);
  UnknownRecords.SaveToStream(stream, saveData, 0);
  // EnsureRequiredRecords may have made an EOF for the sheet, but kept records already end with
  // their own; one is written only when there are none.
  if (UnknownRecords.Get_Count() == 0) stream.WriteHeader(static_cast<std::uint16_t>(kEofId), 0);
}

void TTbnUnsupportedSheet::LoadFromStream(TSheetRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) {
  // The sheet's own BOF has been read before this call, so the depth starts at 1. An embedded
  // substream takes it to 2 and its EOF back to 1; the sheet's own EOF makes it 0 and ends the
  // loop, after being kept like the rest.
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
