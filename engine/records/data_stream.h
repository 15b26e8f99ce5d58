#pragma once
// The record output stream every binary record writes to. Headers and raw writes go out as they
// are; the other writes are record-body bytes, which a stream with an encryption engine encodes.
#include <cstdint>
#include <span>
#include <string>

namespace tabulon {

class TEncryptionData;

class IDataStream {
 public:
  virtual ~IDataStream() = default;

  virtual void WriteHeader(std::uint16_t id, std::uint16_t size) = 0;
  // Rows 0..65535 and columns 0..255, else XlsErr 49 / 50.
  virtual void WriteRow(std::int32_t row) = 0;
  virtual void WriteCol(std::int32_t col) = 0;
  virtual void WriteColByte(std::int32_t col) = 0;
  virtual void Write16(std::uint16_t value) = 0;
  virtual void Write32(std::uint32_t value) = 0;
  virtual void Write32(std::int32_t value) = 0;
  virtual void WriteMem(const void* buffer, std::int32_t count) = 0;
  virtual void Write(std::span<const std::uint8_t> data, std::int32_t count) = 0;
  virtual void Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) = 0;
  virtual void WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) = 0;
  virtual void WriteRaw(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) = 0;
  // Bytes written to the stream so far.
  virtual std::int64_t Get_Position() = 0;
  // A hint, given before the records are written: the stream will hold about this many bytes.
  virtual void ExpectSize(std::int64_t bytes) {}
  virtual std::u16string Get_FileName() = 0;
  virtual TEncryptionData& Get_Encryption() = 0;
};

}  // namespace tabulon
