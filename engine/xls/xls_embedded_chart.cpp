/*
 * Holds the chart section of a drawing object and passes the object's calls on to it. An instance
 * starts empty with only its workbook known; LoadFromStream or the taking constructor supplies the
 * chart. Until then saving writes nothing, the size is 0, and range edits and queries do nothing
 * or answer false or null. Install hands the factory over, so it has to run before the charts are
 * loaded.
 */
#include "engine/xls/xls_embedded_chart.h"

#include <utility>

#include "engine/charts/tbn_chart.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/record_loader.h"
#include "engine/model/sheet_guid.h"
#include "engine/records/base_record.h"

namespace tabulon {

namespace {

std::unique_ptr<IObjChartSheet> MakeEmbeddedChart(TWorkbookGlobals& globals) {
  return std::make_unique<TXlsEmbeddedChart>(globals);
}

}  // namespace

TXlsEmbeddedChart::TXlsEmbeddedChart(TWorkbookGlobals& globals) : globals_(&globals) {}

// The workbook comes from the chart itself, so a later load into this object uses the same
// globals.
TXlsEmbeddedChart::TXlsEmbeddedChart(std::unique_ptr<TTbnChart> chart) : chart_(std::move(chart)) {
  if (chart_ != nullptr) globals_ = chart_->Globals;
}

// Defined here because the header only declares TTbnChart, and deleting it needs the whole type.
TXlsEmbeddedChart::~TXlsEmbeddedChart() = default;

void TXlsEmbeddedChart::Install() { IObjChartSheet::InstallFactory(&MakeEmbeddedChart); }

// The chart is built aside and stored last, so a load that throws leaves the former chart_ in
// place.
void TXlsEmbeddedChart::LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) {
  auto chart = std::make_unique<TTbnChart>(globals_, NewSheetGuid());
  // Set before loading: an embedded substream has no window records, and none may be added.
  chart->Embedded = true;
  chart->LoadFromStream(loader, std::move(bof));
  chart_ = std::move(chart);
}

void TXlsEmbeddedChart::Save(IDataStream& stream, TSaveData& saveData) {
  if (chart_ != nullptr) chart_->SaveToStream(stream, saveData);
}

// An empty object counts 0 bytes, in step with Save, which then writes none.
std::int64_t TXlsEmbeddedChart::TotalSize() const {
  if (chart_ == nullptr) return 0;
  const TSaveData saveData;
  return chart_->TotalSize(saveData);
}

void TXlsEmbeddedChart::CheckCanCopy() const {
  if (chart_ != nullptr) chart_->CheckCanCopy();
}

std::unique_ptr<IObjChartSheet> TXlsEmbeddedChart::Clone(TSheetInfo& sheetInfo) const {
  if (chart_ == nullptr) return std::make_unique<TXlsEmbeddedChart>(*globals_);
  std::unique_ptr<TSheet> copy = TSheet::Clone(chart_.get(), &sheetInfo);
  auto* chart = dynamic_cast<TTbnChart*>(copy.get());
  if (chart == nullptr) throw ETabulonException(u"Copying a sheet of this kind is not supported yet.");
  // Ownership changes hands only after the cast succeeded; until then copy still deletes the sheet
  // when the exception leaves.
  copy.release();
  std::unique_ptr<TTbnChart> owned(chart);
  // Set here so the copy does not depend on the clone carrying the flag over.
  owned->Embedded = true;
  return std::make_unique<TXlsEmbeddedChart>(std::move(owned));
}

void TXlsEmbeddedChart::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                         TSheetInfo& sheetInfo) {
  if (chart_ != nullptr) chart_->Def().ArrangeCopyRange(rowOffset, colOffset, &sheetInfo);
}

void TXlsEmbeddedChart::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                           std::int32_t colCount, TSheetInfo& sheetInfo) {
  if (chart_ != nullptr) chart_->Def().ArrangeInsertRange(range, rowCount, colCount, &sheetInfo);
}

// The chart definition wants the target's corner, not a distance: a range with Top 5 and a
// rowOffset of 3 is passed on as row 8.
void TXlsEmbeddedChart::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset,
                                         std::int32_t colOffset, TSheetInfo& sheetInfo) {
  if (chart_ != nullptr)
    chart_->Def().ArrangeMoveRange(range, range.Top + rowOffset, range.Left + colOffset, &sheetInfo);
}

void TXlsEmbeddedChart::ArrangeCopySheet(TSheetInfo& sheetInfo) {
  if (chart_ != nullptr) chart_->Def().ArrangeCopySheet(&sheetInfo);
}

void TXlsEmbeddedChart::UpdateDeletedRanges(TDeletedRanges& deletedRanges) {
  if (chart_ != nullptr) chart_->Def().UpdateDeletedRanges(deletedRanges);
}

bool TXlsEmbeddedChart::HasExternRefs() const { return chart_ != nullptr && chart_->Def().HasExternRefs(); }

bool TXlsEmbeddedChart::IsXlsxChart() const { return chart_ != nullptr && chart_->Def().IsXlsxChart(); }

IXlsxChartSpace* TXlsEmbeddedChart::XlsxChartSpace() const {
  return chart_ != nullptr ? chart_->GetXlsxChart() : nullptr;
}

// The data moves to the caller, so a second call returns null.
std::unique_ptr<TContinueRecord> TXlsEmbeddedChart::TakeRemainingData() {
  return chart_ == nullptr ? nullptr : std::move(chart_->DetachedEofContinue);
}

}  // namespace tabulon
