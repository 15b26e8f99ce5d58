/*
 * Reads a filter's view identifier out of its kept bytes, and writes two small sheet records that
 * are built on the spot.
 */
#include "engine/records/filter_records.h"

#include "engine/records/data_stream.h"
#include "engine/records/one_value_records.h"
#include "engine/records/record_bytes.h"

namespace tabulon {

TGuid TAutoFilter12Record::Get_CustomView() const { return ReadGuid(Data, 44); }

void TAutoFilterInfoRecord::SaveRecord(IDataStream& stream, std::int32_t count) {
  TOneValueRecordWriter::SaveWord(stream, kAutoFilterInfoId, count);
}

// The record has no body, so its 4 header bytes are its full StandardSize.
void TFilterModeRecord::SaveRecord(IDataStream& stream) { stream.WriteHeader(kFilterModeId, 0); }

}  // namespace tabulon
