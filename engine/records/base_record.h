#pragma once
// The record protocol of the binary workbook format: the header as read, the abstract record, the
// raw record (identifier, body, chain of continuation pieces), the marker record that must never
// be saved, the one-value readers and the save context.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/root_object.h"

namespace tabulon {

class IDataStream;
class TSheetInfo;
class TPxlStream;
class TPxlSaveData;
class TExcelFile;
class TSheet;
class TWorkbookGlobals;
class TBorderList;
class TxBaseRecord;

inline constexpr std::int32_t kRecordHeaderSize = 4;
// The longest body one record can carry.
inline constexpr std::int32_t kMaxRecordDataSize = 8233;

struct TRecordHeader {
  std::uint16_t Id = 0;
  std::uint16_t Size = 0;

  // A length above 8,233 is not a workbook stream: XlsErr 4.
  std::int32_t Get_Size() const;
  void Set_Size(std::uint16_t value) { Size = value; }
  [[noreturn]] static void RaiseExcelInvalid();
};

// The context of one save, passed by reference down every save call.
struct TSaveData {
  std::uint8_t ErrorActions = 0;
  TExcelFile* ExcelFile = nullptr;
  TSheet* CurrentSheet = nullptr;
  TBorderList* Borders = nullptr;
  TWorkbookGlobals* Globals = nullptr;
  bool Repeatable = false;
  // Bit 1 pane selections, bit 2 WINDOW1, bit 3 BOF records: what a repeatable save leaves out.
  std::uint8_t RepeatableOptions = 0;
  std::int32_t XlsWriterVersion = 0;
  std::vector<std::int32_t> StyleXFMap;
  std::vector<std::int32_t> CellXFOffsets;
  // Set for the OBJ record of a list box: its height, from which the record writes its scroll page.
  double ListBoxHeight = 0;
  bool IsListBox = false;

  TSaveData() = default;
  TSaveData(TExcelFile* excelFile, TBorderList* borders, TWorkbookGlobals* globals,
            std::int32_t xlsWriterVersion, std::uint8_t errorActions);
  TSaveData(TExcelFile* excelFile, TBorderList* borders, TWorkbookGlobals* globals,
            std::int32_t xlsWriterVersion, std::uint8_t errorActions, std::uint8_t repeatableOptions,
            bool repeatable);

  bool Get_ThrowExceptionOnTooManyPageBreaks() const { return (ErrorActions & 1) != 0; }
  // The XF number a cell record writes for a cell XF: 0 for a negative one, 15 (the file's default
  // cell XF) for 0, else past the style XFs (one StyleXFMap entry each once the XF list is saved)
  // and the substituted outline styles.
  std::uint16_t GetBiff8FromCellXF(std::int32_t xf) const;
};

class TBaseRecord : public TTabulonObject {
 public:
  TBaseRecord() = default;

  // A new, independent copy.
  virtual std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const = 0;
  // A new record of the same class with this one's fields; owned pieces are not copied.
  virtual std::unique_ptr<TBaseRecord> MemberwiseClone() const = 0;
  virtual std::int32_t Get_GetId() const = 0;
  // Gives the record up; the default frees it. Shared records keep themselves alive.
  virtual void ReleaseRecVirt(std::unique_ptr<TBaseRecord> self) {}
  virtual void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const = 0;
  // No Pocket Excel form unless a record has one.
  virtual void SaveToPxl(TPxlStream& stream, std::int32_t row, TPxlSaveData& saveData) const {}
  // Bytes in the stream, every header included / body bytes only.
  virtual std::int32_t TotalSize() const = 0;
  virtual std::int32_t TotalSizeNoHeaders() const = 0;
  virtual std::int32_t CompareTo(const TBaseRecord* other) const { return 0; }

  static std::unique_ptr<TBaseRecord> Clone(const TBaseRecord* record, TSheetInfo* sheetInfo) {
    return record == nullptr ? nullptr : record->DoCopyTo(sheetInfo);
  }
  static void ReleaseRec(std::unique_ptr<TBaseRecord> record) {
    if (record == nullptr) return;
    TBaseRecord* r = record.get();
    r->ReleaseRecVirt(std::move(record));
  }
};

class TContinueRecord;

class TxBaseRecord : public TBaseRecord {
 public:
  // Takes over the continuation chain and leaves the caller's reference empty.
  TxBaseRecord(std::int32_t id, std::vector<std::uint8_t> data,
               std::unique_ptr<TContinueRecord>& continueChain);
  TxBaseRecord(std::int32_t id, std::vector<std::uint8_t> data);
  ~TxBaseRecord() override;

  std::int32_t Id;
  std::vector<std::uint8_t> Data;
  std::unique_ptr<TContinueRecord> Continue;

  // Checked accessors of the body: a span outside it raises rtl::ERangeError; the body never grows.
  std::int32_t GetWord(std::int32_t pos) const;
  std::int16_t GetInt16(std::int32_t pos) const;
  void SetWord(std::int32_t pos, std::int32_t value);
  std::int64_t GetCardinal(std::int32_t pos) const;
  void SetCardinal(std::int32_t pos, std::int64_t value);
  void GetArray(std::int32_t pos, std::int32_t count, std::vector<std::uint8_t>& result) const;
  std::int32_t Get_DataSize() const { return static_cast<std::int32_t>(Data.size()); }
  // A header with this record's identifier and the length of the bytes, then the bytes.
  void SaveDataToStream(IDataStream& stream, std::span<const std::uint8_t> data) const;

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return Id; }
  // The body as held, then every continuation piece with its own header.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;
};

class TContinueRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  // A piece that already has a follower raises TbnErr 0 and attaches nothing.
  void AddContinue(std::unique_ptr<TContinueRecord> next);
};

// Accepted from the readers and consumed by the dispatcher at once; never copied or saved.
class TNotStorableRecord : public TBaseRecord {
 public:
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::int32_t Get_GetId() const override { return -1; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;
};

// Records whose body is one value; the model keeps the value, not the record. StandardSize is
// the whole record with its header.
struct TWordRecord {
  static std::int32_t Value(std::span<const std::uint8_t> data);
  static constexpr std::int32_t StandardSize() { return 6; }
};
struct TBoolRecord {
  static bool Value(std::span<const std::uint8_t> data);
  static constexpr std::int32_t StandardSize() { return 6; }
};
struct TDoubleRecord {
  static double Value(std::span<const std::uint8_t> data);
};

// What reads the records of a stream, as far as record-level code needs it: the next record,
// whatever its identifier, with its continuation pieces attached. It always answers a record.
class TCoreBaseRecordLoader : public TTabulonObject {
 public:
  virtual std::unique_ptr<TxBaseRecord> LoadxBaseRecord() = 0;
};

// The loading state the workbook globals hand to their record loader while they are read; it
// carries nothing itself, so that code passing it along needs no workbook types.
class TCoreWorkbookLoader : public TTabulonObject {};

// What reads one sheet substream into a sheet: the dispatcher of the binary readers stores each
// record it reads in the current sheet's parts. The sheet drives it; the reader implements it.
class TSheetRecordLoader : public TCoreBaseRecordLoader {
 public:
  // Whether loaded cells go to a virtual-mode reader instead of the cell store.
  virtual bool HasVirtualReader() const = 0;
  // The virtual-mode reader asked to stop reading.
  virtual bool Get_StopReading() = 0;
  // Makes sheet the one records are stored in, with a fresh loader state; Pop restores the
  // previous sheet and state.
  virtual void PushCurrentSheet(TSheet* sheet) = 0;
  virtual void PopCurrentSheet() = 0;
  // Reads the next record and stores it in the current sheet.
  virtual void LoadRecordIntoSheet() = 0;
  virtual void EndReadingConditionalFormats() = 0;
};

// What reads the workbook-globals substream: the dispatcher of the binary readers stores each
// record it reads in the globals (or in the workbook loader handed over). The globals drive it.
class TGlobalsRecordLoader {
 public:
  virtual ~TGlobalsRecordLoader() = default;
  // Kept until replaced; none once the globals are read.
  virtual void SetWorkbookLoader(TCoreWorkbookLoader* workbookLoader) = 0;
  // The identifier of the record the next LoadGlobalsRecord reads.
  virtual std::int32_t NextRecordId() const = 0;
  // Reads the next record and stores it on the workbook side.
  virtual void LoadGlobalsRecord() = 0;
  // XF records read so far and the running XFCRC checksum over their bodies.
  virtual std::int32_t Get_XFCount() const = 0;
  virtual std::uint32_t Get_XFChecksum() const = 0;
  // The workbook interface's binary-version setting; 1 leaves the XF extensions unapplied.
  virtual std::int32_t Get_BiffVersionSetting() const = 0;
};

}  // namespace tabulon
