/*
 * Builds, loads, sizes, writes and copies a chart sheet: its own records, the chart definition in
 * ChartDef and the series values in SeriesData. Saving the whole sheet and saving a range share
 * one routine, with a null range standing for the whole. The size methods run through the same
 * parts as that routine, so a part added to one must be added to the other. A copy starts as a new
 * chart over the target workbook, after which DoExtraCopy replaces its chart-specific parts with
 * clones.
 */
#include "engine/charts/tbn_chart.h"

#include <algorithm>

#include "engine/charts/chart_series_records.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/cell_list.h"
#include "engine/model/custom_views.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet_guid.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/data_stream.h"
#include "engine/records/stream_records.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Counts an absent record as 0, matching ChartSaveIf, which writes nothing for it.
std::int64_t ChartSizeOf(const TBaseRecord* record) { return record != nullptr ? record->TotalSize() : 0; }

void ChartSaveIf(const TBaseRecord* record, IDataStream& stream, TSaveData& saveData) {
  if (record != nullptr) record->SaveToStream(stream, saveData, 0);
}

std::unique_ptr<TBaseRecord> CloneIf(const std::unique_ptr<TBaseRecord>& record, TSheetInfo* sheetInfo) {
  return record != nullptr ? TBaseRecord::Clone(record.get(), sheetInfo) : nullptr;
}

// The units record as Save writes it: a 4-byte record header and a 2-byte value.
constexpr std::int32_t kChartUnitsSize = 6;

// A chart writes its protection records as read: its substream states them even when they are off.
std::int64_t ChartProtectionSize(const TSheetProtection& p) {
  return ChartSizeOf(p.Protect.get()) + ChartSizeOf(p.ScenProtect.get()) + ChartSizeOf(p.ObjProtect.get()) +
         ChartSizeOf(p.Password.get());
}

// Must cover the same four records as ChartProtectionSize, or the computed size no longer fits the
// output.
void SaveChartProtection(const TSheetProtection& p, IDataStream& stream, TSaveData& saveData) {
  ChartSaveIf(p.Protect.get(), stream, saveData);
  ChartSaveIf(p.ScenProtect.get(), stream, saveData);
  ChartSaveIf(p.ObjProtect.get(), stream, saveData);
  ChartSaveIf(p.Password.get(), stream, saveData);
}

}  // namespace

// ---- series data

std::unique_ptr<TSeriesData> TSeriesData::Clone(TSheetInfo* sheetInfo) const {
  // A null range is replaced by a created one, so the copy can be written even if
  // EnsureRequiredRecords never ran on the source.
  auto copy = std::make_unique<TSeriesData>(DataRange.IsNull() ? TXlsCellRange::Create() : DataRange);
  copy->items_.CopyFrom(&items_, sheetInfo);
  return copy;
}

// The dimensions go out before the items, and TotalSize adds up these same two parts.
void TSeriesData::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  TCellList::WriteDimensions(stream, DataRange);
  items_.SaveToStream(stream, saveData, 0);
}

std::int64_t TSeriesData::TotalSize() const {
  return rtl::CheckedAdd(std::int64_t{TCellList::Get_DimensionsSize()}, items_.Get_TotalSize());
}

void TSeriesData::EnsureRequiredRecords() {
  if (DataRange.IsNull()) DataRange = TXlsCellRange::Create();
  // A list with three or more entries is left alone, without a look at their kinds.
  if (Get_Count() >= 3) return;
  // Indexed by kind, 1 to 3; slot 0 is unused. Missing kinds are added at the end in rising order,
  // so a list holding only kind 2 ends up as 2, 1, 3.
  bool present[4] = {false, false, false, false};
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    const std::int32_t kind = Get_Item(i).DataKind();
    if (kind >= 1 && kind <= 3) present[kind] = true;
  }
  for (std::int32_t kind = 1; kind <= 3; ++kind)
    if (!present[kind]) Add(std::make_unique<TChartSIIndexRecord>(kind));
}

// Takes a 1-based series number and hands each entry the 0-based one: series 3 is passed on as 2.
void TSeriesData::DeleteSeries(std::int32_t series) {
  for (std::int32_t i = 0; i < Get_Count(); ++i) Get_Item(i).DeleteSeries(series - 1);
}

// ---- chart section

TTbnChart::TTbnChart(TWorkbookGlobals* globals, const TGuid& guid)
    : TSheet(globals, guid, false), SeriesData(std::make_unique<TSeriesData>(TXlsCellRange::Null())) {
  // SeriesData starts with a null range and no index records here. They come with
  // EnsureRequiredRecords, which this constructor does not call.
  ChartDef = std::make_unique<TChartDef>(globals);
}

TTbnChart::TTbnChart(TWorkbookGlobals* globals, std::unique_ptr<TChartDef> chartDef, const TGuid& guid)
    : TTbnChart(globals, guid) {
  // Replaces the definition the delegated constructor made. The required records are then filled
  // in, so the chart has its series index records and a data range from the start.
  ChartDef = std::move(chartDef);
  EnsureRequiredRecords();
}

// The user shapes of an Open XML chart hold records of the sheet's drawing: they go first.
TTbnChart::~TTbnChart() { ChartDef.reset(); }

void TTbnChart::LoadFromStream(TSheetRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) {
  TSheet::LoadFromStream(loader, std::move(bof));
  // The base class has to load first, since the EOF record is read there. Moving its continuation
  // to DetachedEofContinue leaves the EOF without one when Save writes it.
  if (TEOFRecord* eof = Get_EOF(); eof != nullptr && eof->Continue != nullptr)
    DetachedEofContinue = std::move(eof->Continue);
}

void TTbnChart::EnsureRequiredRecords() {
  // Noted before the base class call, which may create the window record. An embedded chart that
  // had none loses the new one again, while one that already had it keeps it.
  const bool hadWindow = Window->Window2 != nullptr;
  TSheet::EnsureRequiredRecords();
  if (Embedded && !hadWindow) Window->Window2.reset();
  PageSetup->EnsureRequiredRecords(true);
  SeriesData->EnsureRequiredRecords();
}

// Leaves out the BOF and EOF records that Save also writes; TotalRangeSize adds FramingSize on top
// of this sum. The range affects only the custom views, and saveData only the window.
std::int64_t TTbnChart::TotalChartSize(const TXlsCellRange& range, const TSaveData& saveData) const {
  std::int64_t size = 0;
  const auto add = [&size](std::int64_t part) { size = rtl::CheckedAdd(size, part); };
  // Held by the workbook, not the sheet, but counted here because Save repeats it in this chart's
  // output.
  add(ChartSizeOf(Globals->Get_FileEncryption().WriteProt()));
  add(ChartSizeOf(SheetExt.get()));
  add(WebPub.Get_TotalSize());
  add(HeaderImages.Get_TotalSize());
  add(ChartSizeOf(FrtInfo.get()));
  add(PageSetup->TotalSize());
  add(ChartSizeOf(BgPic.get()));
  add(FontBases.Get_TotalSize());
  add(ChartSizeOf(ClrtClient.get()));
  add(ChartProtectionSize(*SheetProtection));
  add(ChartSizeOf(Palette.get()));
  add(ChartSizeOf(SxViewLink.get()));
  add(ChartSizeOf(PivotChartBits.get()));
  add(ChartSizeOf(SBaseRef.get()));
  add(Drawing.Get_TotalSize());
  if (ObjectDrawing != nullptr) add(ObjectDrawing->TotalSize());
  add(kChartUnitsSize);
  add(Def().TotalSize());
  add(SeriesData->TotalSize());
  add(Window->TotalSize(saveData, false));
  add(CustomViews.TotalSize(range));
  add(ChartSizeOf(CodeName.get()));
  add(CrtMlFrt.Get_TotalSize());
  add(Feat.Get_TotalSize());
  add(Feat11.Get_TotalSize());
  add(UnknownRecords.Get_TotalSize());
  return size;
}

std::int64_t TTbnChart::TotalSize(const TSaveData& saveData) {
  return TotalRangeSize(TXlsCellRange::Null(), saveData);
}

std::int64_t TTbnChart::TotalRangeSize(const TXlsCellRange& range, const TSaveData& saveData) {
  return rtl::CheckedAdd(FramingSize(), TotalChartSize(range, saveData));
}

void TTbnChart::SaveToStream(IDataStream& stream, TSaveData& saveData) {
  Save(stream, saveData, TXlsCellRange::Null());
}

void TTbnChart::SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) {
  Save(stream, saveData, range);
}

void TTbnChart::Save(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) {
  // Comes before any output, as the BOF and EOF records are used below without a null test.
  CheckLoaded();
  Get_BOF()->SaveToStream(stream, saveData, 0);
  // Every chart substream repeats the workbook's write protection.
  ChartSaveIf(Globals->Get_FileEncryption().WriteProt(), stream, saveData);
  ChartSaveIf(SheetExt.get(), stream, saveData);
  WebPub.SaveToStream(stream, saveData, 0);
  HeaderImages.SaveToStream(stream, saveData, 0);
  ChartSaveIf(FrtInfo.get(), stream, saveData);
  PageSetup->SaveToStream(stream, saveData, TGuid());
  ChartSaveIf(BgPic.get(), stream, saveData);
  FontBases.SaveToStream(stream, saveData, 0);
  ChartSaveIf(ClrtClient.get(), stream, saveData);
  SaveChartProtection(*SheetProtection, stream, saveData);
  ChartSaveIf(Palette.get(), stream, saveData);
  ChartSaveIf(SxViewLink.get(), stream, saveData);
  ChartSaveIf(PivotChartBits.get(), stream, saveData);
  ChartSaveIf(SBaseRef.get(), stream, saveData);
  Drawing.SaveToStream(stream, saveData, 0);
  if (ObjectDrawing != nullptr) ObjectDrawing->SaveToStream(stream, saveData);
  // The units are kept as a plain number, not a record, so the header is written by hand. Its
  // length of 2 must agree with the Write16 below and with kChartUnitsSize.
  stream.WriteHeader(kChartUnitsRecordId, 2);
  stream.Write16(static_cast<std::uint16_t>(Units));
  Def().SaveToStream(stream, saveData);
  SeriesData->SaveToStream(stream, saveData);
  Window->SaveToStream(stream, saveData, false);
  CustomViews.SaveToStream(stream, saveData, range);
  ChartSaveIf(CodeName.get(), stream, saveData);
  CrtMlFrt.SaveToStream(stream, saveData, 0);
  Feat.SaveToStream(stream, saveData, 0);
  Feat11.SaveToStream(stream, saveData, 0);
  UnknownRecords.SaveToStream(stream, saveData, 0);
  Get_EOF()->SaveToStream(stream, saveData, 0);
}

// Gives a chart without the required records, unlike NewCopyOfKind, whose constructor adds them.
std::unique_ptr<TTbnChart> TTbnChart::CreateSheet() const {
  return std::make_unique<TTbnChart>(Globals, NewSheetGuid());
}

// Overwrites the target's parts instead of merging: an optional record missing here becomes null
// there, and both record lists are emptied before they are filled.
void TTbnChart::DoExtraCopy(TTbnChart& target, TSheetInfo* sheetInfo) const {
  target.FrtInfo = CloneIf(FrtInfo, sheetInfo);
  target.ClrtClient = CloneIf(ClrtClient, sheetInfo);
  target.Palette = CloneIf(Palette, sheetInfo);
  target.SxViewLink = CloneIf(SxViewLink, sheetInfo);
  target.PivotChartBits = CloneIf(PivotChartBits, sheetInfo);
  target.SBaseRef = CloneIf(SBaseRef, sheetInfo);
  target.SeriesData = SeriesData->Clone(sheetInfo);
  target.CrtMlFrt.Clear();
  target.CrtMlFrt.CopyFrom(&CrtMlFrt, sheetInfo);
  target.FontBases.Clear();
  if (sheetInfo != nullptr && sheetInfo->DiffWorkbook()) {
    // Font bases name fonts of the workbook: across workbooks each gets its font there.
    for (std::int32_t i = 0; i < FontBases.Get_Count(); ++i) {
      const TBaseRecord* basis = FontBases.Get_Item(i);
      // CopyTo can renumber a font id for the target workbook, so chart records go through it.
      // Other records in the list are plainly cloned, and the order is kept in both cases.
      const auto* chartRecord = dynamic_cast<const TChartBaseRecord*>(basis);
      target.FontBases.Add(chartRecord != nullptr ? chartRecord->CopyTo(nullptr, sheetInfo)
                                                  : TBaseRecord::Clone(basis, sheetInfo));
    }
  } else {
    target.FontBases.CopyFrom(&FontBases, sheetInfo);
  }
  target.Units = Units;
  // Drops the definition the target was built with and puts the clone in its place.
  target.ChartDef = Def().Clone(sheetInfo);
}

std::unique_ptr<TSheet> TTbnChart::NewCopyOfKind(TWorkbookGlobals* globals) const {
  return std::make_unique<TTbnChart>(globals, std::make_unique<TChartDef>(globals), NewSheetGuid());
}

// The cast relies on target being a chart sheet, as NewCopyOfKind creates it.
void TTbnChart::CopyKindPartsTo(TSheet& target, TSheetInfo* sheetInfo) const {
  DoExtraCopy(static_cast<TTbnChart&>(target), sheetInfo);
}

// The number is 1-based. ChartDef gets it less one, while SeriesData takes it unchanged and
// subtracts one itself, so for series 3 both end up removing index 2.
void TTbnChart::DeleteSeries(std::int32_t series) {
  Def().DeleteSeries(series - 1);
  SeriesData->DeleteSeries(series);
}

}  // namespace tabulon
