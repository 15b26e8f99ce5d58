/*
 * The option records here are edited in place: a setter reads the word, double word or byte at a
 * fixed offset, changes its own bits and stores it back, so that the rest of a body read from a
 * file survives a save. Default constructors build a complete body for workbooks that have no such
 * record. Bodies from files can be shorter than the built ones, and some accessors test the length
 * first.
 */
#include "engine/records/calc_option_records.h"

#include "engine/core/bit_ops.h"
#include "engine/core/tbn_messages.h"
#include "engine/records/data_stream.h"
#include "engine/records/record_bytes.h"

namespace tabulon {

bool TPrecisionRecord::Value(std::span<const std::uint8_t> data) { return !TBoolRecord::Value(data); }

// ---- BOOKBOOL

TBookBoolRecord::TBookBoolRecord() : TTypedRawRecord(kBookBoolId, std::vector<std::uint8_t>(2)) {}

void TBookBoolRecord::SetFlag(std::int32_t mask, bool value) {
  const std::int32_t word = GetWord(0);
  SetWord(0, value ? word | mask : word & ~mask);
}

void TBookBoolRecord::Set_UpdateLinks(std::int32_t value) {
  if (!TUpdateLinkOptionRTTI(value)) return;
  // Clears bits 5 and 6, then puts the value there: word 0x0001 with value 2 becomes 0x0041. The
  // range test above matters because 4 << 5 would spill into bit 7.
  SetWord(0, (GetWord(0) & ~0x0060) | (value << 5));
}

// ---- RECALCID

TRecalcIdRecord::TRecalcIdRecord(std::int64_t buildId)
    : TTypedRawRecord(kRecalcIdId, std::vector<std::uint8_t>(8)) {
  // The body repeats the record's own identifier in its first word; the build number follows at
  // offset 4.
  SetWord(0, kRecalcIdId);
  SetCardinal(4, buildId);
}

std::int64_t TRecalcIdRecord::Get_RecalcId() const { return Get_DataSize() < 8 ? 0 : GetCardinal(4); }

void TRecalcIdRecord::Set_RecalcId(std::int64_t value) {
  if (Get_DataSize() < 8) {
    // A short body has no room for the number at offsets 4 to 7, so it is replaced whole and its
    // old bytes are dropped.
    Data.assign(8, 0);
    SetWord(0, kRecalcIdId);
  }
  SetCardinal(4, value);
}

std::int64_t TRecalcIdRecord::GetBuildId(std::int32_t recalcVersion) {
  switch (recalcVersion) {
    case 2:
    case 7:
      return 171027;
    case 3:
      return 114210;
    case 4:
      return 125725;
    case 5:
      return 145621;
    case 6:
      return 152511;
    default:
      TTbnMessages::ThrowException(TbnErr{0});
  }
}

void TRecalcIdRecord::SaveToStream(IDataStream& stream, std::int32_t recalcVersion) {
  // Static, so it depends on the version asked for and not on a record that was read.
  const TRecalcIdRecord fresh(GetBuildId(recalcVersion));
  stream.WriteHeader(kRecalcIdId, 8);
  stream.Write(fresh.Data, 8);
}

// ---- BOOKEXT

TBookExtRecord::TBookExtRecord() : TTypedRawRecord(kBookExtId, FrtHeaderBody(kBookExtId, 22)) {
  // The body stores its own length, 22, at offset 12. The byte set below is the bit
  // Get_ShowInkAnnotation reads, so a new record has it on.
  SetCardinal(12, 22);
  Data[20] = 0x02;
}

void TBookExtRecord::SetWordBit(std::int32_t pos, std::int32_t mask, bool value) {
  const std::int32_t word = GetWord(pos);
  SetWord(pos, value ? word | mask : word & ~mask);
}

bool TBookExtRecord::GetByteBit(std::size_t pos, std::uint8_t mask) const {
  return pos < Data.size() && (Data[pos] & mask) != 0;
}

void TBookExtRecord::SetByteBit(std::size_t pos, std::uint8_t mask, bool value) {
  if (pos >= Data.size()) return;
  Data[pos] =
      value ? static_cast<std::uint8_t>(Data[pos] | mask) : static_cast<std::uint8_t>(Data[pos] & ~mask);
}

// ---- MTRSETTINGS

namespace {
void NoZeroThreadCount(TxBaseRecord& r) {
  // A stored 0 would make Get_NumberOfThreads answer 0, which means off, even with both switches
  // on.
  if (r.GetCardinal(20) == 0) r.SetCardinal(20, 1);
}
}  // namespace

TMTRSettingsRecord::TMTRSettingsRecord(std::int32_t id, std::vector<std::uint8_t> data,
                                       std::unique_ptr<TContinueRecord>& continueChain)
    : TTypedRawRecord(id, std::move(data), continueChain) {
  NoZeroThreadCount(*this);
}

TMTRSettingsRecord::TMTRSettingsRecord(std::int32_t id, std::vector<std::uint8_t> data)
    : TTypedRawRecord(id, std::move(data)) {
  NoZeroThreadCount(*this);
}

TMTRSettingsRecord::TMTRSettingsRecord()
    : TTypedRawRecord(kMTRSettingsId, FrtHeaderBody(kMTRSettingsId, 24)) {
  SetCardinal(12, 1);
  SetCardinal(16, 0);
  SetCardinal(20, 1);
}

std::int32_t TMTRSettingsRecord::Get_NumberOfThreads() const {
  // Offset 12 is the on switch, 16 tells whether the user chose a count, and 20 is that count.
  // Values 1, 1, 8 give 8; 1, 0, 8 give -1; 0 at offset 12 gives 0 whatever follows.
  if (GetCardinal(12) != 1) return 0;
  if (GetCardinal(16) != 1) return -1;
  return static_cast<std::int32_t>(GetCardinal(20) & 0xFFFF);
}

void TMTRSettingsRecord::Set_NumberOfThreads(std::int32_t n) {
  if (n == 0) {
    SetCardinal(12, 0);
    SetCardinal(16, 0);
    // The unused count is stored as 1, keeping to the rule that the constructors apply to records
    // read.
    SetCardinal(20, 1);
  } else if (n == -1) {
    SetCardinal(12, 1);
    SetCardinal(16, 0);
    SetCardinal(20, 1);
  } else {
    SetCardinal(12, 1);
    SetCardinal(16, 1);
    // Setting 2000 stores 1024, and 1024 is what the getter then returns.
    SetCardinal(20, n > 1024 ? 1024 : n);
  }
}

// ---- one-flag future records

TForceFullCalculationRecord::TForceFullCalculationRecord()
    : TFrtFlagRecord(kForceFullCalculationId, FrtHeaderBody(kForceFullCalculationId, 16)) {}

// 16 bytes end exactly after the 32-bit setting at offset 12.
TCompressPicturesRecord::TCompressPicturesRecord()
    : TFrtFlagRecord(kCompressPicturesId, FrtHeaderBody(kCompressPicturesId, 16)) {}

// The setting is inverse here: Get_CompatCheck is true when the stored value is 0.
TCompat12Record::TCompat12Record() : TFrtFlagRecord(kCompat12Id, FrtHeaderBody(kCompat12Id, 16)) {}

}  // namespace tabulon
