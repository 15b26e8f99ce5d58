#pragma once
// Writers of the records whose body is one value that the model keeps: a 16-bit value, a Boolean
// as 16-bit 1 or 0, or a double. The readers are TWordRecord, TBoolRecord and TDoubleRecord.
#include <cstdint>

namespace tabulon {

class IDataStream;

// Writes a one-value record: a 16-bit value, a Boolean as 16-bit 1 or 0, or a double.
struct TOneValueRecordWriter {
  static void SaveWord(IDataStream& stream, std::int32_t id, std::int32_t value);
  static void SaveBool(IDataStream& stream, std::int32_t id, bool value);
  static void SaveDouble(IDataStream& stream, std::int32_t id, double value);
};

template <std::int32_t RecordId>
struct TWordValueRecord {
  static constexpr std::int32_t Id = RecordId;
  static void SaveRecord(IDataStream& stream, std::int32_t value) {
    TOneValueRecordWriter::SaveWord(stream, RecordId, value);
  }
  static constexpr std::int32_t StandardSize() { return 6; }
};

template <std::int32_t RecordId>
struct TBoolValueRecord {
  static constexpr std::int32_t Id = RecordId;
  static void SaveRecord(IDataStream& stream, bool value) {
    TOneValueRecordWriter::SaveBool(stream, RecordId, value);
  }
  static constexpr std::int32_t StandardSize() { return 6; }
};

}  // namespace tabulon
