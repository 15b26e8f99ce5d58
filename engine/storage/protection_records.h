#pragma once
// The records of the binary format that carry protection and file sharing, and the three groups that
// hold them: workbook protection and file encryption in the workbook globals, sheet protection in
// every sheet.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/protection_options.h"
#include "engine/core/root_object.h"
#include "engine/records/base_record_list.h"
#include "engine/records/carried_records.h"

namespace tabulon {

class IDataStream;
struct TSaveData;
class TProtectedRangeList;

inline constexpr std::int32_t kProtectId = 0x0012;
inline constexpr std::int32_t kWindowProtectId = 0x0019;
inline constexpr std::int32_t kProt4RevId = 0x01AF;
inline constexpr std::int32_t kObjProtectId = 0x0063;
inline constexpr std::int32_t kScenProtectId = 0x00DD;
inline constexpr std::int32_t kPasswordId = 0x0013;
inline constexpr std::int32_t kProt4RevPassId = 0x01BC;
inline constexpr std::int32_t kWriteProtId = 0x0086;
inline constexpr std::int32_t kFileSharingId = 0x005B;
inline constexpr std::int32_t kWriteAccessId = 0x005C;
inline constexpr std::int32_t kFeatHdrId = 0x0867;
inline constexpr std::int32_t kFeatId = 0x0868;

// A 2-byte flag body: protected only when the word is exactly 1.
class TBaseProtectRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  bool Get_Protected() const { return Get_DataSize() >= 2 && GetWord(0) == 1; }
  void Set_Protected(bool value) { SetWord(0, value ? 1 : 0); }
};

template <class Self, std::int32_t RecordId>
class TProtectFlagRecord : public TTypedRawRecord<Self, TBaseProtectRecord> {
 public:
  using TTypedRawRecord<Self, TBaseProtectRecord>::TTypedRawRecord;
  TProtectFlagRecord()
      : TTypedRawRecord<Self, TBaseProtectRecord>(RecordId, std::vector<std::uint8_t>(2, 0)) {}
  explicit TProtectFlagRecord(bool isProtected) : TProtectFlagRecord() { this->Set_Protected(isProtected); }
};

class TProtectRecord final : public TProtectFlagRecord<TProtectRecord, kProtectId> {
 public:
  using TProtectFlagRecord::TProtectFlagRecord;
};
class TWindowProtectRecord final : public TProtectFlagRecord<TWindowProtectRecord, kWindowProtectId> {
 public:
  using TProtectFlagRecord::TProtectFlagRecord;
};
class TProt4RevRecord final : public TProtectFlagRecord<TProt4RevRecord, kProt4RevId> {
 public:
  using TProtectFlagRecord::TProtectFlagRecord;
};
class TObjProtectRecord final : public TProtectFlagRecord<TObjProtectRecord, kObjProtectId> {
 public:
  using TProtectFlagRecord::TProtectFlagRecord;
};
class TScenProtectRecord final : public TProtectFlagRecord<TScenProtectRecord, kScenProtectId> {
 public:
  using TProtectFlagRecord::TProtectFlagRecord;
};

// A 16-bit password verifier, 0 for none.
template <class Self, std::int32_t RecordId>
class TPasswordVerifierRecord : public TTypedRawRecord<Self> {
 public:
  using TTypedRawRecord<Self>::TTypedRawRecord;
  TPasswordVerifierRecord() : TTypedRawRecord<Self>(RecordId, std::vector<std::uint8_t>(2, 0)) {}
  explicit TPasswordVerifierRecord(std::uint16_t verifier) : TPasswordVerifierRecord() {
    this->SetWord(0, verifier);
  }
  // Empty stores 0; more than 15 characters raise adapter error 53.
  void SetPassword(std::u16string_view password);
  std::uint16_t GetHash() const {
    return this->Get_DataSize() >= 2 ? static_cast<std::uint16_t>(this->GetWord(0)) : 0;
  }
  bool Get_HasValue() const { return GetHash() != 0; }
};

class TPasswordRecord final : public TPasswordVerifierRecord<TPasswordRecord, kPasswordId> {
 public:
  using TPasswordVerifierRecord::TPasswordVerifierRecord;
};
class TProt4RevPassRecord final : public TPasswordVerifierRecord<TProt4RevPassRecord, kProt4RevPassId> {
 public:
  using TPasswordVerifierRecord::TPasswordVerifierRecord;
};

class TWriteProtRecord final : public TTypedRawRecord<TWriteProtRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  TWriteProtRecord() : TTypedRawRecord(kWriteProtId, {}) {}
};

// Read-only recommendation, modify-password verifier and the user who set them.
class TFileSharingRecord final : public TTypedRawRecord<TFileSharingRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // With passwordIsHash the password is the verifier in hexadecimal: empty or longer than four
  // digits store 0.
  TFileSharingRecord(bool recommendReadOnly, const std::u16string& user, std::u16string_view password,
                     bool passwordIsHash);

  void SetPassword(std::u16string_view password);
  bool Get_RecommendReadOnly() const { return GetWord(0) == 1; }
  void Set_RecommendReadOnly(bool value) { SetWord(0, value ? 1 : 0); }
  std::uint16_t Get_HashedPass() const { return static_cast<std::uint16_t>(GetWord(2)); }
  std::u16string Get_User() const;
};

// The last user's name, padded with spaces to the body's length.
class TWriteAccessRecord final : public TTypedRawRecord<TWriteAccessRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::u16string Get_UserName() const;
  // Cut to 31 characters; the body keeps its length.
  void Set_UserName(std::u16string_view name);
  // Left out of a repeatable save (the hashing image).
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
};

class TFeatHdrRecord : public TTypedRawRecord<TFeatHdrRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // A sheet's FEATHEADR of 14 bytes or more with shared-feature type 2 becomes its protection
  // options record; every other stays a plain one.
  static std::unique_ptr<TxBaseRecord> CreateAndCheck(std::int32_t id, std::vector<std::uint8_t> data,
                                                      std::unique_ptr<TContinueRecord>& continueChain);
};

// FEATHEADR with the enhanced protection flags: bit n set allows action n.
class TSheetProtectRecord final : public TTypedRawRecord<TSheetProtectRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  static constexpr std::int32_t BodySize = 23;
  static constexpr std::int32_t DefaultFlags = 0x4400;
  // The fixed fields with the flags 0x4400: select locked and unlocked cells.
  TSheetProtectRecord();
  // A shorter body keeps its bytes, gets the fixed fields and the missing flag bytes of 0x4400.
  static std::unique_ptr<TSheetProtectRecord> FromBody(std::vector<std::uint8_t> data,
                                                       std::unique_ptr<TContinueRecord>& continueChain);
  void FillFixedData();
  bool GetProtect(std::int32_t bit) const { return (GetWord(19) >> bit & 1) != 0; }
  void SetProtect(std::int32_t bit, bool value);
};

// FEAT records of protected user ranges.
struct TSheetProtectUserRangesRecord {
  static bool IsProtectUserRangeRecord(std::span<const std::uint8_t> data);
  // Raises adapter error 4 for a body too short for what it announces.
  static TProtectedRange GetProtectedRange(std::span<const std::uint8_t> data);
  // The whole record, header included.
  static std::int32_t Biff8Size(const TProtectedRange& range);
  static void SaveRecord(IDataStream& stream, const TProtectedRange& range);
};

class TWorkbookProtection : public TTabulonObject {
 public:
  std::unique_ptr<TWindowProtectRecord> WindowProtect;
  std::unique_ptr<TProtectRecord> Protect;
  std::unique_ptr<TPasswordRecord> Password;
  std::unique_ptr<TProt4RevRecord> Prot4Rev;
  std::unique_ptr<TProt4RevPassRecord> Prot4RevPass;

  std::int32_t TotalSize() const;
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;

  TWorkbookProtectionOptions GetOptions() const;
  // Creates the records it needs.
  void SetOptions(const TWorkbookProtectionOptions& options);
  TSharedWorkbookProtectionOptions GetSharedOptions() const;
  void SetSharedOptions(const TSharedWorkbookProtectionOptions& options);
};

class TSheetProtection : public TTabulonObject {
 public:
  TSheetProtection();
  ~TSheetProtection() override;

  std::unique_ptr<TProtectRecord> Protect;
  std::unique_ptr<TScenProtectRecord> ScenProtect;
  std::unique_ptr<TObjProtectRecord> ObjProtect;
  std::unique_ptr<TPasswordRecord> Password;
  std::unique_ptr<TSheetProtectRecord> SheetProtect;
  // Always present.
  std::unique_ptr<TProtectedRangeList> ProtectedRanges;

  std::unique_ptr<TSheetProtection> Clone() const;

  // PROTECT, SCENPROTECT, OBJPROTECT and PASSWORD of worksheets and chart sheets.
  std::int32_t TotalSizeFirst() const;
  void SaveFirstPart(IDataStream& stream, TSaveData& saveData) const;
  // PROTECT and PASSWORD of dialog sheets.
  std::int32_t TotalSizeDialogSheet() const;
  void SaveDialogSheetProtect(IDataStream& stream, TSaveData& saveData) const;
  // The protection FEATHEADR, then a FEAT per protected range.
  std::int32_t TotalSizeSecond() const;
  void SaveSecondPart(IDataStream& stream, TSaveData& saveData) const;

  TSheetProtectionOptions GetOptions() const;
  // Creates PROTECT, SCENPROTECT, OBJPROTECT and the FEATHEADR when missing.
  void SetOptions(const TSheetProtectionOptions& options);
};

class TFileEncryption : public TTabulonObject {
 public:
  TFileEncryption();
  ~TFileEncryption() override;

  TFileSharingRecord* FileSharing() const { return fileSharing_.get(); }
  TWriteProtRecord* WriteProt() const { return writeProt_.get(); }
  // Null removes; the record replaced is freed.
  void SetFileSharing(std::unique_ptr<TFileSharingRecord> record) { fileSharing_ = std::move(record); }
  void SetWriteProt(std::unique_ptr<TWriteProtRecord> record) { writeProt_ = std::move(record); }
  std::unique_ptr<TWriteAccessRecord> WriteAccess;
  // The other records of this part of the globals, in load order.
  TMiscRecordList OtherRecords;

  std::int64_t TotalSize() const;
  // WRITEPROT.
  void SaveFirstPart(IDataStream& stream, TSaveData& saveData) const;
  // The other records, WRITEACCESS, FILESHARING.
  void SaveSecondPart(IDataStream& stream, TSaveData& saveData) const;

 private:
  std::unique_ptr<TFileSharingRecord> fileSharing_;
  std::unique_ptr<TWriteProtRecord> writeProt_;
};

}  // namespace tabulon
