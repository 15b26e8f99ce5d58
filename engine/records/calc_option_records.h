#pragma once
// Calculation settings and workbook-wide options. The one-value settings are kept by the model and
// written fresh by the class-level writers; the option records are kept as raw records and read
// and changed through their accessors.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/records/carried_records.h"
#include "engine/records/one_value_records.h"

namespace tabulon {

inline constexpr std::int32_t kCalcModeId = 0x000D;
inline constexpr std::int32_t kCalcCountId = 0x000C;
inline constexpr std::int32_t kRefModeId = 0x000F;
inline constexpr std::int32_t kIterationId = 0x0011;
inline constexpr std::int32_t kDeltaId = 0x0010;
inline constexpr std::int32_t kSaveRecalcId = 0x005F;
inline constexpr std::int32_t kPrecisionId = 0x000E;
inline constexpr std::int32_t k1904Id = 0x0022;
inline constexpr std::int32_t kBackupId = 0x0040;
inline constexpr std::int32_t kRefreshAllId = 0x01B7;
inline constexpr std::int32_t kUsesELFsId = 0x0160;
inline constexpr std::int32_t kGridSetId = 0x0082;
inline constexpr std::int32_t kBookBoolId = 0x00DA;
inline constexpr std::int32_t kRecalcIdId = 0x01C1;
inline constexpr std::int32_t kBookExtId = 0x0863;
inline constexpr std::int32_t kMTRSettingsId = 0x089A;
inline constexpr std::int32_t kForceFullCalculationId = 0x08A3;
inline constexpr std::int32_t kCompat12Id = 0x088C;
inline constexpr std::int32_t kCompressPicturesId = 0x089B;

using TCalcModeRecord = TWordValueRecord<kCalcModeId>;
using TCalcCountRecord = TWordValueRecord<kCalcCountId>;
using TRefModeRecord = TBoolValueRecord<kRefModeId>;
using TIterationRecord = TBoolValueRecord<kIterationId>;
using TSaveRecalcRecord = TBoolValueRecord<kSaveRecalcId>;
using T1904Record = TBoolValueRecord<k1904Id>;
using TBackupRecord = TBoolValueRecord<kBackupId>;
using TRefreshAllRecord = TBoolValueRecord<kRefreshAllId>;
using TUsesELFsRecord = TBoolValueRecord<kUsesELFsId>;
using TGridSetRecord = TBoolValueRecord<kGridSetId>;

struct TDeltaRecord {
  static void SaveRecord(IDataStream& stream, double value) {
    TOneValueRecordWriter::SaveDouble(stream, kDeltaId, value);
  }
  static constexpr std::int32_t StandardSize() { return 12; }
};

// Precision as displayed: the body holds the inverse.
struct TPrecisionRecord {
  static void SaveRecord(IDataStream& stream, bool precisionAsDisplayed) {
    TOneValueRecordWriter::SaveBool(stream, kPrecisionId, !precisionAsDisplayed);
  }
  static bool Value(std::span<const std::uint8_t> data);
  static constexpr std::int32_t StandardSize() { return 6; }
};

// 0 ask the user, 1 never, 2 always.
enum class TUpdateLinkOption : std::int32_t { UserSetting = 0, DontUpdate = 1, SilentlyUpdate = 2 };
inline bool TUpdateLinkOptionRTTI(std::int32_t value) { return value >= 0 && value <= 2; }

class TBookBoolRecord final : public TTypedRawRecord<TBookBoolRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  TBookBoolRecord();

  bool GetFlag(std::int32_t mask) const { return (GetWord(0) & mask) != 0; }
  void SetFlag(std::int32_t mask, bool value);
  bool Get_SaveExternalLinkValues() const { return !GetFlag(0x0001); }
  void Set_SaveExternalLinkValues(bool value) { SetFlag(0x0001, !value); }
  // Both bits as read, so 3 is possible.
  std::int32_t Get_UpdateLinks() const { return (GetWord(0) >> 5) & 3; }
  // Values outside TUpdateLinkOption are ignored.
  void Set_UpdateLinks(std::int32_t value);
};

class TRecalcIdRecord final : public TTypedRawRecord<TRecalcIdRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  explicit TRecalcIdRecord(std::int64_t buildId);

  // 0 for a body shorter than 8 bytes.
  std::int64_t Get_RecalcId() const;
  void Set_RecalcId(std::int64_t value);
  // The calculation engine build a save names for recalculation versions 2 to 7; others TbnErr 0.
  static std::int64_t GetBuildId(std::int32_t recalcVersion);
  static void SaveToStream(IDataStream& stream, std::int32_t recalcVersion);
  using TTypedRawRecord::SaveToStream;
};

class TBookExtRecord final : public TTypedRawRecord<TBookExtRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  TBookExtRecord();

  bool Get_HidePivotList() const { return (GetWord(16) & 0x02) != 0; }
  void Set_HidePivotList(bool value) { SetWordBit(16, 0x02, value); }
  bool Get_FilterPrivacy() const { return (GetWord(16) & 0x04) != 0; }
  void Set_FilterPrivacy(bool value) { SetWordBit(16, 0x04, value); }
  // Bytes 20 and 21 may be missing from bodies read from files: false, and setting changes nothing.
  bool Get_BuggedUserAboutSolution() const { return GetByteBit(20, 0x01); }
  void Set_BuggedUserAboutSolution(bool value) { SetByteBit(20, 0x01, value); }
  bool Get_ShowInkAnnotation() const { return GetByteBit(20, 0x02); }
  void Set_ShowInkAnnotation(bool value) { SetByteBit(20, 0x02, value); }
  bool Get_PublishedBookItems() const { return GetByteBit(21, 0x02); }
  void Set_PublishedBookItems(bool value) { SetByteBit(21, 0x02, value); }
  bool Get_ShowPivotChartFilter() const { return GetByteBit(21, 0x04); }
  void Set_ShowPivotChartFilter(bool value) { SetByteBit(21, 0x04, value); }

 private:
  void SetWordBit(std::int32_t pos, std::int32_t mask, bool value);
  bool GetByteBit(std::size_t pos, std::uint8_t mask) const;
  void SetByteBit(std::size_t pos, std::uint8_t mask, bool value);
};

class TMTRSettingsRecord final : public TTypedRawRecord<TMTRSettingsRecord> {
 public:
  // A thread count of 0 is read as 1.
  TMTRSettingsRecord(std::int32_t id, std::vector<std::uint8_t> data,
                     std::unique_ptr<TContinueRecord>& continueChain);
  TMTRSettingsRecord(std::int32_t id, std::vector<std::uint8_t> data);
  TMTRSettingsRecord();

  // 0 off, -1 on with the automatic count, else the count the user set.
  std::int32_t Get_NumberOfThreads() const;
  // Counts above 1,024 are stored as 1,024.
  void Set_NumberOfThreads(std::int32_t n);
};

// A future record whose one 32-bit value at offset 12 is the setting.
template <class Self, std::int32_t RecordId>
class TFrtFlagRecord : public TTypedRawRecord<Self> {
 public:
  using TTypedRawRecord<Self>::TTypedRawRecord;
  static constexpr std::int32_t Id = RecordId;

 protected:
  std::int64_t Value() const { return this->GetCardinal(12); }
  void SetValue(std::int64_t v) { this->SetCardinal(12, v); }
};

class TForceFullCalculationRecord final
    : public TFrtFlagRecord<TForceFullCalculationRecord, kForceFullCalculationId> {
 public:
  using TFrtFlagRecord::TFrtFlagRecord;
  TForceFullCalculationRecord();
  bool Get_FullRecalc() const { return Value() == 1; }
  void Set_FullRecalc(bool value) { SetValue(value ? 1 : 0); }
};

class TCompressPicturesRecord final : public TFrtFlagRecord<TCompressPicturesRecord, kCompressPicturesId> {
 public:
  using TFrtFlagRecord::TFrtFlagRecord;
  TCompressPicturesRecord();
  bool Get_Compression() const { return Value() == 1; }
  void Set_Compression(bool value) { SetValue(value ? 1 : 0); }
};

class TCompat12Record final : public TFrtFlagRecord<TCompat12Record, kCompat12Id> {
 public:
  using TFrtFlagRecord::TFrtFlagRecord;
  TCompat12Record();
  bool Get_CompatCheck() const { return Value() == 0; }
  void Set_CompatCheck(bool value) { SetValue(value ? 0 : 1); }
};

}  // namespace tabulon
