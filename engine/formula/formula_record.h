#pragma once
// The FORMULA record: a formula cell's tokens, its cached result, the record's option flags and
// its 4 reserved bytes, read from and written to the binary format (with the STRING record that
// carries a text result).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/core/formula_holders.h"
#include "engine/core/formula_value.h"
#include "engine/records/cell_record.h"

namespace tabulon {

class TArrayRecord;
class TExcelFile;
class TFunctionCache;
class TParsedTokenList;
class TTableRecord;
class TXlsCellRange;
enum class TGridSize : std::int32_t;

class TFormulaRecord final : public TCellRecord {
 public:
  static constexpr std::int32_t kId = 0x0006;
  // Written as 0: the "calculate on load" bit is kept only in memory.
  static constexpr std::uint16_t kCalcOnLoad = 0x0002;
  static constexpr std::uint16_t kSharedFormula = 0x0008;

  // A record body as read (the record header excluded): row, column, XF, the 8-byte result, flags,
  // reserved bytes, token length, tokens and their extra data. Unreadable tokens raise the
  // reader's errors; unknown result bytes load as Empty.
  static std::unique_ptr<TFormulaRecord> CreateFromBiff8(TExcelFile* xls, std::span<const std::uint8_t> body,
                                                         TFunctionCache* cache);
  // A body that the reader of older files has already rewritten into the FORMULA form.
  static std::unique_ptr<TFormulaRecord> CreateFromFakeBiff4(TExcelFile* xls,
                                                             std::span<const std::uint8_t> body,
                                                             TFunctionCache* cache) {
    return CreateFromBiff8(xls, body, cache);
  }
  // A formula from its parts: recalculated, with no reserved bytes of its own.
  static std::unique_ptr<TFormulaRecord> Create(std::int32_t row, std::int32_t col,
                                                std::unique_ptr<TParsedTokenList> tokens,
                                                const TSingleFormulaValue& result, std::uint16_t optionFlags,
                                                bool bx);
  // With array tokens the cell becomes the anchor of an array formula over arrayRange.
  static std::unique_ptr<TFormulaRecord> Create(std::int32_t row, std::int32_t col,
                                                const TXlsCellRange& arrayRange,
                                                std::unique_ptr<TParsedTokenList> tokens,
                                                std::unique_ptr<TParsedTokenList> arrayTokens,
                                                const TSingleFormulaValue& result, std::uint16_t optionFlags,
                                                std::uint16_t arrayOptionFlags, bool bx);
  ~TFormulaRecord() override;

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return kId; }
  // The record's body after row, column and XF, then its ARRAY, TABLE and STRING records.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  // The record with its header and the records that follow it.
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;
  bool Get_AllowCopyOnOnlyFormula() const override { return true; }
  std::int32_t GetPxlId() const override { return 6; }
  double GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const override;
  bool IsFormula() const override { return true; }

  std::int32_t Get_Row() const { return row_; }
  std::int32_t Get_Col() const { return col_; }
  const TParsedTokenList& GetData() const { return *data_; }
  std::unique_ptr<TParsedTokenList> CloneData() const;
  const TSingleFormulaValue& Get_FormulaValue() const { return value_; }
  std::uint16_t Get_OptionFlags() const { return optionFlags_; }
  bool Get_bx() const { return bx_; }
  bool Get_HasSubtotal() const { return hasSubtotal_; }
  bool Get_HasAggregate() const { return hasAggregate_; }
  bool Get_Recalculated() const { return recalculated_; }
  void Set_Recalculated(bool value) { recalculated_ = value; }
  bool Get_Recalculating() const { return recalculating_; }
  void Set_Recalculating(bool value) { recalculating_ = value; }
  // The reserved bytes as loaded; none for a record not read from a file.
  const std::optional<std::array<std::uint8_t, 4>>& Get_Chn() const { return chn_; }

  // The ARRAY or TABLE record that follows the cell's FORMULA record; the cell keeps its own token.
  TArrayRecord* Get_ArrayRecord() const { return arrayRecord_.get(); }
  void Set_ArrayRecord(std::unique_ptr<TArrayRecord> value);
  TTableRecord* Get_TableRecord() const { return tableRecord_.get(); }
  void Set_TableRecord(std::unique_ptr<TTableRecord> value);

  // A shared formula expanded into this cell: its own copy of the tokens with the relative
  // references placed for (row, col), the shared bit cleared. A token that cannot be placed raises
  // adapter error 8.
  void MixShared(const TParsedTokenList& shared, std::int32_t row, TGridSize gridSize);
  void MixShared(const TParsedTokenList& shared, std::int32_t row, std::int32_t col, TGridSize gridSize);
  void ArrangeSharedTokens(std::int32_t row, std::int32_t col, TGridSize gridSize);
  void FindSubtotal(bool& hasSubtotal, bool& hasAggregate) const;
  // A 3-D reference or an external name, defined names not counted.
  bool HasExternRefs() const;

  // Empty and a missing argument become 0; references, ranges and averages #N/A.
  void SetFormulaResult(const TSingleFormulaValue& value);
  // The text of the STRING record that follows the record.
  void SetFormulaValue(const std::u16string& text);
  void ClearResult();
  void ClearChn();

  // Exactly one tExp token; key is row << 32 | column of the cell it points to, else 0.
  bool IsExp(std::int64_t& key) const;
  bool IsArrayFormula() const;
  bool IsTableFormula() const;
  // The cell belongs to an array formula (a data table) whose ARRAY (TABLE) record the store has
  // at the cell its lone token points to; row and col are that cell, the counts its size. All 0
  // and no record otherwise.
  bool HasArrayFormula(const ICellList& cells, TArrayRecord*& record, std::int32_t& row, std::int32_t& col,
                       std::int32_t& rowCount, std::int32_t& colCount) const;
  bool HasTableFormula(const ICellList& cells, TTableRecord*& record, std::int32_t& row, std::int32_t& col,
                       std::int32_t& rowCount, std::int32_t& colCount) const;
  // The array's or the table's size, the top-left mark on the cell that owns the record; else empty.
  TFormulaSpan GetSpan(const ICellList& cells) const;
  // A non-empty text result, which a STRING record carries.
  bool HasStringRecord() const;
  // The 8 result bytes; a date as its serial in the given date system.
  std::array<std::uint8_t, 8> FormulaResultAsByteArray(bool dates1904) const;

 private:
  TFormulaRecord() = default;
  // Every field, the tokens cloned.
  TFormulaRecord(const TFormulaRecord& other);
  std::int32_t FormulaSize() const;
  std::int32_t StringRecordSize() const;

  std::unique_ptr<TParsedTokenList> data_;
  std::unique_ptr<TArrayRecord> arrayRecord_;
  std::unique_ptr<TTableRecord> tableRecord_;
  std::optional<std::array<std::uint8_t, 4>> chn_;
  TSingleFormulaValue value_;
  std::int32_t row_ = 0;
  std::int32_t col_ = 0;
  std::uint16_t optionFlags_ = 0;
  bool bx_ = false;
  bool recalculating_ = false;
  bool recalculated_ = false;
  bool hasSubtotal_ = false;
  bool hasAggregate_ = false;

 public:
  // The sheet's recalculation list; not owned, none when not listed.
  TFormulaRecord* NextFormula = nullptr;
  TFormulaRecord* PrevFormula = nullptr;
};

}  // namespace tabulon
