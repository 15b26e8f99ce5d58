#pragma once
// The workbook's shared string table. Equal texts share one entry, which is at the same time the
// value record (LABELSST) of every cell showing it; entries count the cells that hold them and are
// dropped only in one pass before a save. Reads the SST record with its CONTINUE pieces and writes
// SST, CONTINUE and EXTSST.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/core/lists.h"
#include "engine/records/cell_record.h"
#include "engine/records/excel_string.h"

namespace tabulon {

class TCellValue;
class TFutureStorage;
class TRichString;
struct TRTFRun;

class TSSTEntry final : public TCellRecord {
 public:
  // Reads one string at pos (2-byte count), moving along the continuation pieces.
  TSSTEntry(TxBaseRecord*& record, std::int32_t& pos);
  TSSTEntry(TExcelFile* workbook, const std::u16string& text, std::span<const TRTFRun> runs, bool force16Bit);
  explicit TSSTEntry(TExcelString value) : Value(std::move(value)) {}

  TExcelString Value;
  std::int32_t Refs = 0;
  // Where the string was last written: stream position and offset in its record (header counted).
  std::int64_t StreamPos = 0;
  std::uint16_t RecordOffset = 0;
  std::int32_t PosInTable = 0;

  // Overflow raises the checked-arithmetic error.
  void AddRef();
  void ReleaseRef();

  // A copy of a cell shares the entry: one more reference, the same object.
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return 0x00FD; }
  // Drops one reference; the table frees unused entries before a save.
  void ReleaseRecVirt(std::unique_ptr<TBaseRecord> self) override;
  // The cell's part after row, column and XF: the position in the table.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSizeNoHeaders() const override { return 10; }
  // Flags, text (ordinal), run bytes, far-east bytes.
  std::int32_t CompareTo(const TBaseRecord* other) const override;
  std::int32_t GetPxlId() const override { return 4; }
  // Rich when the string has runs and the cell list gives a workbook for their fonts.
  TCellValue GetValue(ICellList* cellList, const TWState* options) const override;
  double GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const override;
  // "s" and the position PrepareToSave gave the entry; more than 32,767 characters raise adapter
  // error 60.
  void SaveToXlsx(TOpenXmlWriter& writer, std::int32_t row, const ICellList& cells, TExcelFile* xls,
                  bool dates1904) const override;
};

// The SST record as read: the body and its CONTINUE pieces.
class TSSTRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  // The number of distinct strings the file claims.
  std::int64_t Get_Count() const { return GetCardinal(4); }
};

class TSST : public TTabulonObject {
 public:
  TSST();
  ~TSST() override;

  std::int32_t Get_Count() const { return data_->Count(); }

  // The entry for the text and runs (fonts through the workbook), with one reference for the
  // caller; an equal entry is shared.
  TSSTEntry* AddString(TExcelFile* workbook, const std::u16string& text, std::span<const TRTFRun> runs);
  TSSTEntry* AddString(const TRichString& text, TExcelFile* workbook);
  // A text value with runs keeps them; anything else goes in as plain text.
  TSSTEntry* CreateEntryFromOtherString(TExcelFile* workbook, const TCellValue& value);

  // Replaces the table with the strings of an SST record; positions keep the file's numbering
  // for AttachToSST until ClearIndexData.
  void Load(TSSTRecord& record);
  // The entry at a position of the loaded SST, with one more reference; a position the SST does
  // not have raises XlsErr 4.
  TSSTEntry* AttachToSST(std::int64_t position);
  void ClearIndexData() { indexData_.reset(); }
  // One item of an Open XML shared-strings part, at the next position; an equal entry already held
  // takes the position too. Fonts of the runs go through the workbook.
  void LoadXml(TExcelFile* workbook, const TRichString& text);

  // Unknown children of the Open XML part, written back after the items.
  std::unique_ptr<TFutureStorage> FutureStorage;
  // Frees every entry no cell holds.
  void FixRefs();

  // Numbers the entries (sorted, or in the table's order) and returns them in that order with
  // the total of their references.
  std::vector<TSSTEntry*> PrepareToSave(bool sort, std::int64_t& totalRefs) const;
  // SST with its CONTINUE records, then EXTSST; the sort flag is the save data's Repeatable.
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  std::int64_t SSTRecordSize(bool sort) const;
  std::int64_t ExtSSTRecordSize(bool sort) const;
  std::int64_t TotalSize(bool sort) const { return SSTRecordSize(sort) + ExtSSTRecordSize(sort); }

  // Strings per EXTSST bucket and buckets, for n entries.
  static std::int32_t ExtSSTBucketSize(std::int32_t n) { return std::max(8, n / 128 + 1); }
  static std::int32_t ExtSSTBucketCount(std::int32_t n) {
    return n == 0 ? 0 : (n - 1) / ExtSSTBucketSize(n) + 1;
  }

  // The entries in the table's order.
  std::vector<TSSTEntry*> Entries() const;

 private:
  using TData = TFVDictionary<TSSTEntry*, TSSTEntry>;
  static std::unique_ptr<TData> CreateData(std::int32_t capacity);
  // Adds entry (one reference more) or shares the equal entry already held.
  TSSTEntry* AddEntry(std::unique_ptr<TSSTEntry> entry, bool addRef);

  std::unique_ptr<TData> data_;
  std::unique_ptr<TFOList<TSSTEntry>> indexData_;
};

}  // namespace tabulon
