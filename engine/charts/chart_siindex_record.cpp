/*
 * Holds one kind of cached series data as a cell list and moves it between stream and memory. The
 * record's own body is just the word for the kind; the cells follow as separate records, so a
 * record built from its body stays empty until ReadCells runs. Saving writes the same order back.
 */
#include "engine/charts/chart_siindex_record.h"

#include "engine/core/bit_ops.h"
#include "engine/model/packed_cell.h"
#include "engine/model/row_col_list.h"
#include "engine/records/cell_record.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

TChartSIIndexRecord::TChartSIIndexRecord(std::int32_t dataKind)
    : dataKind_(dataKind), cells_(std::make_unique<TChartCellList>()) {}

TChartSIIndexRecord::TChartSIIndexRecord(std::span<const std::uint8_t> body)
    : TChartSIIndexRecord(BitOps::GetWord(body, 0)) {}

TChartSIIndexRecord::~TChartSIIndexRecord() = default;

void TChartSIIndexRecord::DeleteSeries(std::int32_t index) { cells_->DeleteSeries(index); }

void TChartSIIndexRecord::ReadCells(IChartCellReader& reader) {
  // The test comes before each read, so the first record that is not a cell is left for the
  // caller.
  while (reader.NextIsCell()) {
    std::int32_t row = 0, col = 0, xf = 0;
    std::unique_ptr<TBaseRowColRecord> value = reader.ReadCell(row, col, xf);
    cells_->AddRecord(TCell::Create(col, xf, std::move(value), cells_->Get_Records()), row);
  }
}

std::unique_ptr<TBaseRecord> TChartSIIndexRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  auto copy = std::make_unique<TChartSIIndexRecord>(dataKind_);
  // The new record starts with an empty list; unlike MemberwiseClone, this copy also takes over
  // the cells.
  copy->cells_->CopyFrom(cells_.get(), sheetInfo);
  return copy;
}

std::unique_ptr<TBaseRecord> TChartSIIndexRecord::MemberwiseClone() const {
  return std::make_unique<TChartSIIndexRecord>(dataKind_);
}

void TChartSIIndexRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  stream.WriteHeader(static_cast<std::uint16_t>(kChartSIIndexRecordId), 2);
  stream.Write16(static_cast<std::uint16_t>(dataKind_));
  cells_->SaveToStream(stream, saveData);
}

std::int32_t TChartSIIndexRecord::TotalSize() const {
  // The 6 is a 4-byte record header plus the 2-byte body: cells of 28 bytes give 34.
  // TotalSizeNoHeaders adds only the 2.
  return rtl::CheckedAdd(rtl::CheckedNarrow<std::int32_t>(cells_->TotalSizeAll()), 6);
}

std::int32_t TChartSIIndexRecord::TotalSizeNoHeaders() const {
  return rtl::CheckedAdd(rtl::CheckedNarrow<std::int32_t>(cells_->TotalSizeNoHeaders()), 2);
}

}  // namespace tabulon
