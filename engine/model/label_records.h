#pragma once
// Cell text in the shapes other than shared strings: LABEL and RSTRING as read (body kept, its
// first six bytes never written back) and plain text made by the Open XML reader, never written.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/records/cell_record.h"

namespace tabulon {

class TLabelRecord : public TCellRecord {
 public:
  explicit TLabelRecord(std::vector<std::uint8_t> body) : Body(std::move(body)) {}
  // The whole body as read: row, column and XF included.
  std::vector<std::uint8_t> Body;

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return 0x0204; }
  // The body after row, column and XF.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSizeNoHeaders() const override { return static_cast<std::int32_t>(Body.size()); }
  std::int32_t GetPxlId() const override { return 4; }
  TCellValue GetValue(ICellList* cellList, const TWState* options) const override;
  // 0 for an empty text, else 1.
  double GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const override;
  // An inline string; more than 32,767 characters raise adapter error 60.
  void SaveToXlsx(TOpenXmlWriter& writer, std::int32_t row, const ICellList& cells, TExcelFile* xls,
                  bool dates1904) const override;
  // The characters alone, without formatting runs.
  std::u16string PlainText() const {
    std::int32_t pos;
    return ReadText(pos);
  }

 protected:
  // The text at offset 6; pos ends after its characters. A body too short: XlsErr 14.
  std::u16string ReadText(std::int32_t& pos) const;
};

class TRStringRecord final : public TLabelRecord {
 public:
  using TLabelRecord::TLabelRecord;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return 0x00D6; }
  // The text with its runs, fonts through the cell list's workbook (plain without one).
  TCellValue GetValue(ICellList* cellList, const TWState* options) const override;
};

class TxLabelRecord final : public TCellRecord {
 public:
  explicit TxLabelRecord(std::u16string text) : Text(std::move(text)) {}
  std::u16string Text;

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return 0x0204; }
  // Never written: TbnErr 0.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t GetPxlId() const override { return 4; }
  TCellValue GetValue(ICellList* cellList, const TWState* options) const override;
  double GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const override;
};

}  // namespace tabulon
