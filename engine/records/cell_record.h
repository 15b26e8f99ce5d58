#pragma once
// The bases of every record addressed by row and column (cell values, the row record, notes) and
// of the cell value records. Neither keeps its row or column: the packed cell of the sheet holds
// column and format, the row list holds the row, and every save receives the row.
#include <cstdint>
#include <memory>

#include "engine/core/messages.h"
#include "engine/records/base_record.h"

namespace tabulon {

class TCellValue;
enum class TCellValueKind : std::int32_t;
class TXlsCellRange;
class ICellList;
class TExcelFile;
class TOpenXmlWriter;
struct TWState;

class TCellRecord;

class TBaseRowColRecord : public TBaseRecord {
 public:
  // The record as a cell value record; none for other row/column records. Cheaper than a cast on
  // the paths that look at every cell.
  virtual TCellRecord* AsCellRecord() { return nullptr; }

  // The record's MemberwiseClone, which must be a row/column record.
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::int32_t TotalSize() const override { return TotalSizeNoHeaders() + kRecordHeaderSize; }
  // Row and column.
  std::int32_t TotalSizeNoHeaders() const override { return 4; }

  virtual bool Get_AllowCopyOnOnlyFormula() const { return false; }
  virtual std::int32_t GetPxlId() const = 0;
  // 0 any other record, 1 RK, 2 blank.
  virtual std::int32_t CellType() const { return 0; }
  // Formula and note records move their relative references; others keep theirs.
  virtual void ArrangeCopyRange(const TXlsCellRange& range, std::int32_t row, std::int32_t rowOffset,
                                std::int32_t colOffset, TSheetInfo* sheetInfo) {}

  // Gives the record up through its own release rule; nothing for none.
  static void FreeRec(std::unique_ptr<TBaseRecord> record) { TBaseRecord::ReleaseRec(std::move(record)); }
  // value += delta (overflow raises); outside 0..max raises errorCode with (value + 1, max + 1) and
  // value keeps the sum.
  static void IncRef(std::int32_t& value, std::int32_t delta, std::int32_t max, XlsErr errorCode);
};

class TCellRecord : public TBaseRowColRecord {
 public:
  TCellRecord* AsCellRecord() final { return this; }
  // Row, column and XF.
  std::int32_t TotalSizeNoHeaders() const override { return 6; }

  // Empty unless the record holds a value.
  virtual TCellValue GetValue(ICellList* cellList, const TWState* options) const;
  // errorCode 0xFF when the value is no error.
  virtual double GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const = 0;

  // The pieces of a MULRK / MULBLANK run; only RK and blank records have them.
  virtual void SaveFirstMul(IDataStream& stream, TSaveData& saveData, std::int32_t row, std::int32_t col,
                            std::int32_t xf, std::int32_t runSize) const {}
  virtual void SaveMidMul(IDataStream& stream, TSaveData& saveData, std::int32_t xf) const {}
  virtual void SaveLastMul(IDataStream& stream, TSaveData& saveData, std::int32_t col,
                           std::int32_t xf) const {}
  virtual std::int32_t TotalSizeFirst() const { return TotalSize(); }
  virtual std::int32_t TotalSizeMid() const { return TotalSize(); }
  virtual std::int32_t TotalSizeLast() const { return TotalSize(); }

  // True only for formula records, which the sheet's formula cache tracks while they are stored.
  virtual bool IsFormula() const { return false; }

  // The cell's Open XML form inside its open "c" element: the "t" attribute, then the formula and
  // value elements. A record no Open XML file can hold raises core error 0.
  virtual void SaveToXlsx(TOpenXmlWriter& writer, std::int32_t row, const ICellList& cells, TExcelFile* xls,
                          bool dates1904) const;
};

// The registry of a sheet's formula records, as the row lists keep it current: every formula
// record is added when it enters a row and deleted when it leaves.
class IFormulaCache {
 public:
  virtual ~IFormulaCache() = default;
  virtual void Add(TCellRecord* formula) = 0;
  virtual void Delete(TCellRecord* formula) = 0;
};

// The map from the XF numbers of a file being read to the workbook's cell XF indexes.
class IBiff8XFMap {
 public:
  virtual ~IBiff8XFMap() = default;
  virtual std::int32_t GetCellXF2007(std::int32_t fileXF) const = 0;
};

}  // namespace tabulon
