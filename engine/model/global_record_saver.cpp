/*
 * Writes single optional records of the workbook globals to one stream, and sizes the
 * recalculation record by the same version branches as its save.
 */
#include "engine/model/global_record_saver.h"

#include "engine/records/calc_option_records.h"
#include "engine/records/data_stream.h"

namespace tabulon {

void TGlobalRecordSaver::SaveRecord(const TBaseRecord* record) {
  if (record != nullptr) record->SaveToStream(stream_, saveData_, 0);
}

void TGlobalRecordSaver::SaveCountry(const TBaseRecord* country) {
  if (country != nullptr) {
    SaveRecord(country);
    return;
  }
  // A 4-byte header and two 16-bit values make 8 bytes, the figure CountrySize gives for a null
  // country, so the two must change together.
  stream_.WriteHeader(0x008C, 4);
  stream_.Write16(1);
  stream_.Write16(1);
}

void TGlobalRecordSaver::SaveRecalcId(std::int32_t recalcVersion, const TBaseRecord* kept) {
  if (recalcVersion == 0) return;
  if (recalcVersion == 1) {
    SaveRecord(kept);
    return;
  }
  TRecalcIdRecord::SaveToStream(stream_, recalcVersion);
}

std::int64_t TGlobalRecordSaver::RecalcIdSize(std::int32_t recalcVersion, const TBaseRecord* kept) {
  if (recalcVersion == 0) return 0;
  if (recalcVersion == 1) return RecordSize(kept);
  // The build must exist for the version, as on save.
  TRecalcIdRecord::GetBuildId(recalcVersion);
  return 12;
}

}  // namespace tabulon
