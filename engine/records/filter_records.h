#pragma once
// A sheet's autofilter and remembered sort. The records are kept as read and written back in
// their holders' order; only the fields that decide where a record belongs are read.
#include <cstdint>

#include "engine/core/uri_base64_guid.h"
#include "engine/records/carried_records.h"

namespace tabulon {

inline constexpr std::int32_t kAutoFilterInfoId = 0x009D;
inline constexpr std::int32_t kFilterModeId = 0x009B;

class TAutoFilter12Record final : public TTypedRawRecord<TAutoFilter12Record> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // The list identifier 0xFFFFFFFF marks the sheet's own autofilter (else a table's).
  bool Get_IsSheetAutoFilter() const { return GetCardinal(40) == 0xFFFFFFFF; }
  // The custom view the filter belongs to; all zero for the sheet itself.
  TGuid Get_CustomView() const;
};

class TSortDataRecord final : public TTypedRawRecord<TSortDataRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // The kind of object whose sort the record describes, 0 to 7.
  std::int32_t spf() const { return (GetWord(12) >> 3) & 7; }
};

struct TAutoFilterInfoRecord {
  static void SaveRecord(IDataStream& stream, std::int32_t count);
  static constexpr std::int32_t StandardSize() { return 6; }
};

struct TFilterModeRecord {
  static constexpr std::int32_t StandardSize() { return 4; }
  static void SaveRecord(IDataStream& stream);
};

}  // namespace tabulon
