#pragma once
// SIINDEX: the cached cells of one kind of a chart's series data (values, categories or bubble
// sizes), written as the record and then the cells that follow it.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/records/base_record.h"

namespace tabulon {

class TBaseRowColRecord;
class TChartCellList;

// What reads the cached cells that follow SIINDEX: the reader of the chart substream.
class IChartCellReader {
 public:
  virtual ~IChartCellReader() = default;
  // Whether the next record is a cell a chart caches (BLANK, NUMBER, LABEL or BOOLERR).
  virtual bool NextIsCell() = 0;
  // Reads that record: its row, column and format index, and its value.
  virtual std::unique_ptr<TBaseRowColRecord> ReadCell(std::int32_t& row, std::int32_t& col,
                                                      std::int32_t& xf) = 0;
};

inline constexpr std::int32_t kChartSIIndexRecordId = 0x1065;

class TChartSIIndexRecord : public TBaseRecord {
 public:
  explicit TChartSIIndexRecord(std::int32_t dataKind);
  // The data kind is the body's first word.
  explicit TChartSIIndexRecord(std::span<const std::uint8_t> body);
  ~TChartSIIndexRecord() override;

  std::int32_t DataKind() const { return dataKind_; }
  TChartCellList& Cells() const { return *cells_; }
  void DeleteSeries(std::int32_t index);
  // Adds the cells that follow, up to the first record that is not one.
  void ReadCells(IChartCellReader& reader);

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  // Shares nothing: a record of the same kind over an empty cell list.
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return kChartSIIndexRecordId; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;

 private:
  std::int32_t dataKind_;
  std::unique_ptr<TChartCellList> cells_;
};

}  // namespace tabulon
