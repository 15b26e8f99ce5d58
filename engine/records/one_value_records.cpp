/*
 * Writes each value as a record header with a fixed body length followed by the value, Booleans
 * going through the 16-bit path.
 */
#include "engine/records/one_value_records.h"

#include "engine/records/data_stream.h"
#include "engine/records/record_bytes.h"

namespace tabulon {

void TOneValueRecordWriter::SaveWord(IDataStream& stream, std::int32_t id, std::int32_t value) {
  stream.WriteHeader(static_cast<std::uint16_t>(id), 2);
  // Only the low 16 bits are kept, so -1 is stored as 0xFFFF.
  stream.Write16(static_cast<std::uint16_t>(value));
}

void TOneValueRecordWriter::SaveBool(IDataStream& stream, std::int32_t id, bool value) {
  SaveWord(stream, id, value ? 1 : 0);
}

void TOneValueRecordWriter::SaveDouble(IDataStream& stream, std::int32_t id, double value) {
  stream.WriteHeader(static_cast<std::uint16_t>(id), 8);
  WriteDouble(stream, value);
}

}  // namespace tabulon
