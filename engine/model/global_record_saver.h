#pragma once
// Writes the single records of the workbook globals: a present record as it is, nothing for an
// absent one; COUNTRY and RECALCID have their own rules for the absent case.
#include <cstdint>

#include "engine/records/base_record.h"

namespace tabulon {

class IDataStream;

class TGlobalRecordSaver {
 public:
  TGlobalRecordSaver(IDataStream& stream, const TSaveData& saveData) : stream_(stream), saveData_(saveData) {}

  void SaveRecord(const TBaseRecord* record);
  // Without a record, COUNTRY 1 and Windows country 1: a file needs one.
  void SaveCountry(const TBaseRecord* country);
  // By the owner's recalculation-version option: 0 nothing, 1 the record read (if any), a larger
  // value a new RECALCID naming that version's build.
  void SaveRecalcId(std::int32_t recalcVersion, const TBaseRecord* kept);

  static std::int64_t RecordSize(const TBaseRecord* record) {
    return record == nullptr ? 0 : record->TotalSize();
  }
  static std::int64_t CountrySize(const TBaseRecord* country) {
    return country == nullptr ? 8 : country->TotalSize();
  }
  static std::int64_t RecalcIdSize(std::int32_t recalcVersion, const TBaseRecord* kept);

 private:
  IDataStream& stream_;
  TSaveData saveData_;
};

}  // namespace tabulon
