#pragma once
// The records that frame the workbook stream and identify the workbook: BOF and EOF around every
// substream, BOUNDSHEET for each sheet, and the file-wide identification records. The plain ones
// (CODEPAGE, COUNTRY, TABID, ...) are in carried_records.h.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/records/carried_records.h"

namespace tabulon {

inline constexpr std::int32_t kBofId = 0x0809;
inline constexpr std::int32_t kEofId = 0x000A;
inline constexpr std::int32_t kBoundSheetId = 0x0085;
inline constexpr std::int32_t kTemplateId = 0x0060;
inline constexpr std::int32_t kDsfId = 0x0161;
inline constexpr std::int32_t kInterfaceHdrId = 0x00E1;
inline constexpr std::int32_t kCodeNameId = 0x01BA;
inline constexpr std::int32_t kIntlId = 0x0061;

class TBOFRecord final : public TTypedRawRecord<TBOFRecord> {
 public:
  // A version word other than 0x0600 raises XlsErr 16.
  TBOFRecord(std::int32_t id, std::vector<std::uint8_t> data,
             std::unique_ptr<TContinueRecord>& continueChain);
  TBOFRecord(std::int32_t id, std::vector<std::uint8_t> data);

  static const std::array<std::uint8_t, 16>& DefaultBody();
  // What every save writes at body bytes 4 to 13, by the save context's writer version.
  static const std::array<std::uint8_t, 10>& WriterIdentification(std::int32_t xlsWriterVersion);

  // A build identifier of -1 keeps the default one.
  static std::unique_ptr<TBOFRecord> CreateEmptyWorkbook(std::int32_t version, std::int32_t buildId);
  // Sheet kinds: 0 worksheet, 1 chart, 2 dialog sheet, 3 macro sheet.
  static std::unique_ptr<TBOFRecord> CreateEmptyWorksheet(std::int32_t sheetKind);
  static std::unique_ptr<TBOFRecord> CreateFromBiff5(const std::vector<std::uint8_t>& biff5Body);
  static std::unique_ptr<TBOFRecord> CreateSheetFromBiff2_4();

  std::int32_t Get_BOFType() const { return GetWord(2); }
  // The version class of the file that last saved it (the numbering of the empty-workbook templates).
  std::int32_t BiffFileFormat() const;

  // Never encrypted; bytes 4-13 always carry the writer identification. Nothing in a repeatable
  // save that leaves out BOF records.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  void SaveToPxl(TPxlStream& stream, std::int32_t row, TPxlSaveData& saveData) const override;
};

class TEOFRecord final : public TTypedRawRecord<TEOFRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  TEOFRecord() : TTypedRawRecord(kEofId, {}) {}
  void SaveToPxl(TPxlStream& stream, std::int32_t row, TPxlSaveData& saveData) const override;
};

class TBoundSheetRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  // A name of 256 characters or more raises XlsErr 15.
  TBoundSheetRecord(std::int32_t optionFlags, std::int64_t offset, const std::u16string& sheetName);
  TBoundSheetRecord(std::int32_t optionFlags, const std::u16string& sheetName, std::u16string relationshipId);

  // The sheet's relationship identifier in an Open XML package; never written to a binary file.
  std::u16string RelationshipId;

  std::int64_t GetOffset() const { return GetCardinal(0); }
  void SetOffset(std::int64_t value) { SetCardinal(0, value); }
  std::int32_t Get_OptionFlags() const { return GetWord(4); }
  std::int32_t Get_OptionFlags1() const { return GetWord(4) & 0xFF; }
  void Set_OptionFlags1(std::int32_t value) { SetWord(4, (GetWord(4) & 0xFF00) | (value & 0xFF)); }
  std::int32_t Get_OptionFlags2() const { return GetWord(4) >> 8; }
  // The sheet type: 0 worksheet or dialog, 1 macro sheet, 2 chart sheet, 6 module.
  void Set_OptionFlags2(std::int32_t value) { SetWord(4, (GetWord(4) & 0xFF) | ((value & 0xFF) << 8)); }
  std::u16string Get_SheetName() const;
  // The body is rebuilt from its first six bytes and the name.
  void Set_SheetName(const std::u16string& name);

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  // The stream position is never encrypted; continuation pieces are not written.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override { return Get_DataSize() + kRecordHeaderSize; }
  std::int32_t TotalSizeNoHeaders() const override { return Get_DataSize(); }
  // Worksheets only; other sheet kinds have no Pocket Excel form.
  void SaveToPxl(TPxlStream& stream, std::int32_t row, TPxlSaveData& saveData) const override;
};

struct TTemplateRecord {
  static void SaveNewRecord(IDataStream& stream);
  static std::int32_t GetSize(bool isTemplate) { return isTemplate ? 4 : 0; }
};

struct TDSFRecord {
  static void SaveDSF(IDataStream& stream);
  static constexpr std::int32_t StandardSize() { return 6; }
};

struct TInternationalRecord {
  static void SaveRecord(IDataStream& stream);
};

class TInterfaceHdrRecord final : public TTypedRawRecord<TInterfaceHdrRecord> {
 public:
  // An absent or empty body becomes the interface code page 1200.
  TInterfaceHdrRecord(std::int32_t id, std::vector<std::uint8_t> data,
                      std::unique_ptr<TContinueRecord>& continueChain);
  TInterfaceHdrRecord(std::int32_t id, std::vector<std::uint8_t> data);
  // Header and body never encrypted.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
};

class TCodeNameRecord final : public TTypedRawRecord<TCodeNameRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  explicit TCodeNameRecord(const std::u16string& codeName);
  std::u16string Get_SheetName() const;
};

}  // namespace tabulon
