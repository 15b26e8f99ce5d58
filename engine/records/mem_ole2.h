#pragma once
// A record output stream over an ordinary stream, without compound-file structure: record
// bodies and whole workbook streams are built in memory (or written into a caller's stream)
// through it. Nothing is encoded, even when the carried encryption state has an engine.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/records/data_stream.h"

namespace rtl {
class TStream;
}

namespace tabulon {

class MemOle2 : public TTabulonObject, public IDataStream {
 public:
  // Writes into a memory stream of its own.
  MemOle2();
  // Writes into stream from its current position; the stream stays the caller's.
  explicit MemOle2(rtl::TStream& stream);
  ~MemOle2() override;

  void WriteHeader(std::uint16_t id, std::uint16_t size) override;
  void WriteRow(std::int32_t row) override;
  void WriteCol(std::int32_t col) override;
  void WriteColByte(std::int32_t col) override;
  void Write16(std::uint16_t value) override;
  void Write32(std::uint32_t value) override;
  void Write32(std::int32_t value) override;
  void WriteMem(const void* buffer, std::int32_t count) override;
  // A count of 0 or less writes nothing; a range outside data raises rtl::ERangeError.
  void Write(std::span<const std::uint8_t> data, std::int32_t count) override;
  void Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override;
  void WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) override;
  void WriteRaw(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override;
  std::int64_t Get_Position() override;
  std::u16string Get_FileName() override;
  TEncryptionData& Get_Encryption() override { return *encryption_; }

  std::int64_t Get_Size();
  // Everything in the stream, whatever the position. Only over a memory stream, else TbnErr 0.
  std::vector<std::uint8_t> GetBytes();
  // The whole content into bytes from offset on; the stream is left at its end.
  void SaveBytes(std::vector<std::uint8_t>& bytes, std::int32_t offset);

 private:
  std::unique_ptr<rtl::TStream> owned_;
  rtl::TStream* stream_;
  std::unique_ptr<TEncryptionData> encryption_;
};

}  // namespace tabulon
