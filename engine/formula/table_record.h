#pragma once
// The TABLE record of a what-if data table: its result range and the one or two input cells the
// table substitutes, owned by the formula record of the first result cell.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/records/base_record.h"

namespace tabulon {

class TXlsCellRange;

class TTableRecord final : public TBaseRecord {
 public:
  static constexpr std::int32_t kId = 0x0236;
  static constexpr std::int32_t kAlwaysCalc = 0x0001;
  static constexpr std::int32_t kCalcOnLoad = 0x0002;
  static constexpr std::int32_t kInputIsRow = 0x0004;
  static constexpr std::int32_t kTwoInputs = 0x0008;
  static constexpr std::int32_t kDeleted1 = 0x0010;
  static constexpr std::int32_t kDeleted2 = 0x0020;

  // A body shorter than 16 bytes raises adapter error 4. Bodies of 18 or 20 bytes carry 32-bit input
  // rows. Inputs off the sheet load as deleted.
  static std::unique_ptr<TTableRecord> CreateFromBiff8(std::int32_t id, std::span<const std::uint8_t> body);
  static std::unique_ptr<TTableRecord> Create(std::int32_t id, std::int32_t flags, std::int32_t firstRow,
                                              std::int32_t firstCol, std::int32_t lastRow,
                                              std::int32_t lastCol, std::int32_t input1Row,
                                              std::int32_t input1Col, std::int32_t input2Row,
                                              std::int32_t input2Col);

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return Id; }
  // The whole record with its header. Inputs the format cannot hold are written as deleted; the
  // record itself does not change.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  void SaveToStream(IDataStream& stream) const;
  std::int32_t TotalSize() const override { return 20; }
  std::int32_t TotalSizeNoHeaders() const override { return 16; }

  bool CellInputIsRow() const { return (F.Flags & kInputIsRow) != 0; }
  bool Has2Entries() const { return (F.Flags & kTwoInputs) != 0; }
  bool IsDeleted1() const { return F.Input1Col < 0; }
  bool IsDeleted2() const { return F.Input2Col < 0; }

  // rowCount / colCount copies of the range inserted (negative: deleted). A result cell pushed off
  // the sheet raises adapter error 49 (rows) or 50 (columns) and leaves the record as it was; an
  // input cell pushed off it becomes deleted.
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount);
  // A range that cuts through the result cells raises adapter error 68 and changes nothing.
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol);
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset);

  std::int32_t Id = kId;
  // What the sheet's changes move, kept together so a refused change can be dropped whole.
  struct TFields {
    std::int32_t Flags = 0;
    std::int32_t FirstRow = 0;
    std::int32_t LastRow = 0;
    std::int32_t FirstCol = 0;
    std::int32_t LastCol = 0;
    std::int32_t Input1Row = 0;
    std::int32_t Input1Col = 0;
    std::int32_t Input2Row = 0;
    std::int32_t Input2Col = 0;
  };
  TFields F;

 private:
  TTableRecord() = default;
};

}  // namespace tabulon
