#pragma once
// The ARRAY record: the formula an array range shares, owned by the formula record of the range's
// top-left cell. Only its size matters when it is written: the position comes from that cell.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/core/calc_state.h"
#include "engine/core/cell_range.h"
#include "engine/core/formula_value.h"
#include "engine/records/base_record.h"

namespace tabulon {

class TCalcState;
class TFunctionCache;
class TWorkbookInfo;
class TParsedTokenList;
class TXlsCellRange;

class TArrayRecord final : public TBaseRecord {
 public:
  static constexpr std::int32_t kId = 0x0221;
  // The identifier in the oldest binary files.
  static constexpr std::int32_t kOldId = 0x0021;

  // A body shorter than its 14 fixed bytes raises adapter error 4; token errors come from the
  // formula reader.
  static std::unique_ptr<TArrayRecord> CreateFromBiff8(TExcelFile* xls, std::int32_t id,
                                                       std::span<const std::uint8_t> body,
                                                       TFunctionCache* cache);
  // Takes the tokens over; no reserved bytes, not calculated.
  static std::unique_ptr<TArrayRecord> Create(std::int32_t id, const TXlsCellRange& range,
                                              std::unique_ptr<TParsedTokenList> tokens,
                                              std::uint16_t optionFlags);
  ~TArrayRecord() override;

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return id_; }
  // Without the owning cell there is no range to write: core error 0.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  // The record, header included, for the array whose top-left cell is (row, col).
  void SaveToStream(IDataStream& stream, std::int32_t row, TSaveData& saveData, std::int32_t col) const;
  std::int32_t TotalSize() const override { return TotalSizeNoHeaders() + kRecordHeaderSize; }
  std::int32_t TotalSizeNoHeaders() const override;

  std::int32_t RowCount() const { return lastRow_ - firstRow_ + 1; }
  std::int32_t ColCount() const { return lastCol_ - firstCol_ + 1; }
  std::int32_t Get_FirstRow() const { return firstRow_; }
  std::int32_t Get_FirstCol() const { return firstCol_; }
  std::uint16_t Get_OptionFlags() const { return optionFlags_; }
  const std::optional<std::array<std::uint8_t, 4>>& Get_Chn() const { return chn_; }
  TParsedTokenList& Get_Tokens() const { return *tokens_; }
  bool Get_Recalculated() const { return recalculated_; }
  void Set_Recalculated(bool value) { recalculated_ = value; }
  void NotRecalculating() { recalculating_ = false; }
  // The whole result, evaluated once per calculation in the context of the first cell that asks.
  // An array that meets itself gives a 1 x 1 #REF!; failures give 1 x 1 errors; never raises.
  TFormulaValueArray GetValueAndRecalc(TWorkbookInfo& info, TCalcState& state, TCalcStack stack);

  // The tokens follow an edit of the sheet as the owning cell at (row, col) received it; the
  // range fields stay. A token that cannot follow raises adapter error 8.
  void ArrangeInsertRange(std::int32_t row, std::int32_t col, const TXlsCellRange& range,
                          std::int32_t rowCount, std::int32_t colCount, const TSheetInfo& sheetInfo);
  void ArrangeMoveRange(std::int32_t row, std::int32_t col, const TXlsCellRange& range, std::int32_t newRow,
                        std::int32_t newCol, const TSheetInfo& sheetInfo);
  void ArrangeCopyRange(std::int32_t row, std::int32_t col, std::int32_t rowOffset, std::int32_t colOffset,
                        const TSheetInfo& sheetInfo);

 private:
  template <class TWalk>
  void Adjust(std::int32_t row, std::int32_t col, TWalk&& walk);

  TArrayRecord() = default;
  // Every field, the tokens cloned.
  TArrayRecord(const TArrayRecord& other);

  std::unique_ptr<TParsedTokenList> tokens_;
  std::optional<std::array<std::uint8_t, 4>> chn_;
  std::int32_t id_ = kId;
  std::int32_t firstRow_ = 0;
  std::int32_t lastRow_ = 0;
  std::int32_t firstCol_ = 0;
  std::int32_t lastCol_ = 0;
  std::uint16_t optionFlags_ = 0;
  bool recalculated_ = false;
  bool recalculating_ = false;
  TFormulaValueArray arrayResult_;
};

}  // namespace tabulon
