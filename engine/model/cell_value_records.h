#pragma once
// The value records behind packed cells: NUMBER, RK (only while converting: the packed cell keeps
// RK numbers inline), BOOLERR and the one shared BLANK; and MULRK / MULBLANK, which live only while
// a file is read and are split into single cells. Row, column and XF are the packed cell's.
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/records/cell_record.h"

namespace tabulon {

struct TCell;

class TBlankRecord final : public TCellRecord {
 public:
  // The one instance every blank cell refers to; copying gives it back, releasing keeps it.
  static TBlankRecord* Instance();

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return 0x0201; }
  void ReleaseRecVirt(std::unique_ptr<TBaseRecord> self) override;
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override {}
  std::int32_t GetPxlId() const override { return 1; }
  std::int32_t CellType() const override { return 2; }
  double GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const override;
  // Nothing: the "c" element alone.
  void SaveToXlsx(TOpenXmlWriter& writer, std::int32_t row, const ICellList& cells, TExcelFile* xls,
                  bool dates1904) const override;

  // Header, row, first column, XF / XF / XF and last column.
  static void SaveFirstMulBlank(IDataStream& stream, TSaveData& saveData, std::int32_t row, std::int32_t col,
                                std::int32_t xf, std::int32_t runSize);
  static void SaveMidMulBlank(IDataStream& stream, TSaveData& saveData, std::int32_t xf);
  static void SaveLastMulBlank(IDataStream& stream, TSaveData& saveData, std::int32_t col, std::int32_t xf);
  void SaveFirstMul(IDataStream& stream, TSaveData& saveData, std::int32_t row, std::int32_t col,
                    std::int32_t xf, std::int32_t runSize) const override {
    SaveFirstMulBlank(stream, saveData, row, col, xf, runSize);
  }
  void SaveMidMul(IDataStream& stream, TSaveData& saveData, std::int32_t xf) const override {
    SaveMidMulBlank(stream, saveData, xf);
  }
  void SaveLastMul(IDataStream& stream, TSaveData& saveData, std::int32_t col,
                   std::int32_t xf) const override {
    SaveLastMulBlank(stream, saveData, col, xf);
  }
  std::int32_t TotalSizeFirst() const override { return 10; }
  std::int32_t TotalSizeMid() const override { return 2; }
  std::int32_t TotalSizeLast() const override { return 4; }

 private:
  TBlankRecord() = default;
};

class TNumberRecord final : public TCellRecord {
 public:
  double Value = 0;

  explicit TNumberRecord(double value) : Value(value) {}
  // From a loaded body: the double at offset 6.
  static std::unique_ptr<TNumberRecord> Create(const TxBaseRecord& data);

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  // A value that is not finite has no NUMBER form: it goes out as the error #NUM! (BOOLERR).
  std::int32_t Get_GetId() const override { return IsFinite() ? 0x0203 : 0x0205; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSizeNoHeaders() const override { return IsFinite() ? 14 : 8; }
  std::int32_t GetPxlId() const override { return 3; }
  TCellValue GetValue(ICellList* cellList, const TWState* options) const override;
  double GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const override;
  // A non-finite value is written as the error #NUM!, which every reader accepts.
  void SaveToXlsx(TOpenXmlWriter& writer, std::int32_t row, const ICellList& cells, TExcelFile* xls,
                  bool dates1904) const override;

 private:
  bool IsFinite() const { return std::isfinite(Value); }
};

class TRKRecord final : public TCellRecord {
 public:
  std::int32_t RK = 0;

  // A value with no RK form: TbnErr 1 "Invalid cell value".
  explicit TRKRecord(double value);
  static std::unique_ptr<TRKRecord> FromRK(std::int32_t rk);
  // From a loaded body: the 32-bit value at offset 6.
  static std::unique_ptr<TRKRecord> Create(const TxBaseRecord& data);

  static bool EncodeRK(std::int32_t& rk, double value);
  static bool IsRK(double value) {
    std::int32_t rk;
    return EncodeRK(rk, value);
  }
  // Inline: statistics over a range decode every cell's number through it.
  static double GetValue(std::int32_t rk) {
    double value;
    if ((rk & 2) != 0) {
      value = static_cast<double>(rk >> 2);
    } else {
      const std::uint64_t high = static_cast<std::uint32_t>(rk) & ~3u;
      value = std::bit_cast<double>(high << 32);
    }
    if ((rk & 1) != 0) value /= 100;
    return value;
  }

  // The run pieces for an RK value, also used for numbers the packed cell keeps inline.
  static void SaveFirstMulRK(IDataStream& stream, TSaveData& saveData, std::int32_t row, std::int32_t col,
                             std::int32_t xf, std::int32_t rk, std::int32_t runSize);
  static void SaveMidMulRK(IDataStream& stream, TSaveData& saveData, std::int32_t xf, std::int32_t rk);
  static void SaveLastMulRK(IDataStream& stream, TSaveData& saveData, std::int32_t col, std::int32_t xf,
                            std::int32_t rk);

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return 0x027E; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSizeNoHeaders() const override { return 10; }
  std::int32_t GetPxlId() const override { return 3; }
  std::int32_t CellType() const override { return 1; }
  TCellValue GetValue(ICellList* cellList, const TWState* options) const override;
  double GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const override;
  void SaveToXlsx(TOpenXmlWriter& writer, std::int32_t row, const ICellList& cells, TExcelFile* xls,
                  bool dates1904) const override;
  void SaveFirstMul(IDataStream& stream, TSaveData& saveData, std::int32_t row, std::int32_t col,
                    std::int32_t xf, std::int32_t runSize) const override {
    SaveFirstMulRK(stream, saveData, row, col, xf, RK, runSize);
  }
  void SaveMidMul(IDataStream& stream, TSaveData& saveData, std::int32_t xf) const override {
    SaveMidMulRK(stream, saveData, xf, RK);
  }
  void SaveLastMul(IDataStream& stream, TSaveData& saveData, std::int32_t col,
                   std::int32_t xf) const override {
    SaveLastMulRK(stream, saveData, col, xf, RK);
  }
  std::int32_t TotalSizeFirst() const override { return 14; }
  std::int32_t TotalSizeMid() const override { return 6; }
  std::int32_t TotalSizeLast() const override { return 8; }

 private:
  TRKRecord() = default;
};

class TBoolErrRecord final : public TCellRecord {
 public:
  // 0 / 1 for a Boolean, else an error code of the file format.
  std::uint8_t Value = 0;
  std::uint8_t IsError = 0;

  TBoolErrRecord(std::uint8_t value, std::uint8_t isError) : Value(value), IsError(isError) {}
  explicit TBoolErrRecord(bool value) : Value(value ? 1 : 0) {}
  static std::unique_ptr<TBoolErrRecord> CreateError(std::uint8_t errorCode) {
    return std::make_unique<TBoolErrRecord>(errorCode, std::uint8_t{1});
  }
  // From a loaded body: bytes 6 and 7.
  static std::unique_ptr<TBoolErrRecord> Create(const TxBaseRecord& data);
  // One of the eight error codes, else 42 (#N/A).
  static std::uint8_t ErrCodeToTbnFormulaErrorValue(std::uint8_t code);

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return 0x0205; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSizeNoHeaders() const override { return 8; }
  std::int32_t GetPxlId() const override { return 5; }
  TCellValue GetValue(ICellList* cellList, const TWState* options) const override;
  double GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const override;
  void SaveToXlsx(TOpenXmlWriter& writer, std::int32_t row, const ICellList& cells, TExcelFile* xls,
                  bool dates1904) const override;
};

// MULRK and MULBLANK as read: the cells are taken out one by one.
class TMultipleValueRecord : public TxBaseRecord {
 public:
  TMultipleValueRecord(std::int32_t id, const IBiff8XFMap* xfMap, std::vector<std::uint8_t> data,
                       std::int32_t itemSize)
      : TxBaseRecord(id, std::move(data)), XFMap(xfMap), ItemSize(itemSize) {}

  std::int32_t Position = 0;
  const IBiff8XFMap* XFMap;
  std::int32_t ItemSize;

  // The row every cell of the record belongs to.
  std::int32_t Get_Row() const { return GetWord(0); }
  // Whether every value has been taken out (the last column field is no value).
  bool Eof() const { return Get_DataSize() <= 4 + ItemSize * (Position + 1); }
  // The next value as a packed cell; an RK value is folded inline.
  virtual TCell ExtractOneRecord() = 0;

 protected:
  std::int32_t NextCol() const { return GetWord(2) + Position; }
  std::int32_t NextXF() const;
};

class TMulRKRecord final : public TMultipleValueRecord {
 public:
  TMulRKRecord(const IBiff8XFMap* xfMap, std::vector<std::uint8_t> data)
      : TMultipleValueRecord(0x00BD, xfMap, std::move(data), 6) {}
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  TCell ExtractOneRecord() override;
};

class TMulBlankRecord final : public TMultipleValueRecord {
 public:
  TMulBlankRecord(const IBiff8XFMap* xfMap, std::vector<std::uint8_t> data)
      : TMultipleValueRecord(0x00BE, xfMap, std::move(data), 2) {}
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  TCell ExtractOneRecord() override;
};

}  // namespace tabulon
