#pragma once
// A record output stream that gathers the writes of many small records in a buffer of its own and
// hands them to the stream below in large pieces: a drawing's save writes a hundred thousand pieces
// of a few bytes each, and every piece the stream below takes costs several calls and checks.
// Over a stream with an encryption engine every call passes straight through: the engine encodes
// body bytes by the record they belong to, which only the stream below knows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "engine/records/data_stream.h"

namespace tabulon {

class TBufferedDataStream final : public IDataStream {
 public:
  // The target's current position is where the bytes go on; the target stays the caller's.
  explicit TBufferedDataStream(IDataStream& target);
  // Drops what was not flushed: after a failed save the bytes are of no use.
  ~TBufferedDataStream() override;
  TBufferedDataStream(const TBufferedDataStream&) = delete;
  TBufferedDataStream& operator=(const TBufferedDataStream&) = delete;

  // Hands the gathered bytes to the target; due before the target is written or asked again.
  void Flush();

  // Inline while the buffer has room: a drawing's save writes a header for every record of the
  // binary format and every object record.
  void WriteHeader(std::uint16_t id, std::uint16_t size) override {
    if (std::uint8_t* at = Room(4)) {
      at[0] = static_cast<std::uint8_t>(id);
      at[1] = static_cast<std::uint8_t>(id >> 8);
      at[2] = static_cast<std::uint8_t>(size);
      at[3] = static_cast<std::uint8_t>(size >> 8);
      used_ += 4;
      return;
    }
    WriteHeaderBeyond(id, size);
  }
  void WriteRow(std::int32_t row) override;
  void WriteCol(std::int32_t col) override;
  void WriteColByte(std::int32_t col) override;
  void Write16(std::uint16_t value) override;
  void Write32(std::uint32_t value) override;
  void Write32(std::int32_t value) override;
  void WriteMem(const void* buffer, std::int32_t count) override;
  // A count of 0 or less writes nothing; a range outside data raises rtl::ERangeError.
  void Write(std::span<const std::uint8_t> data, std::int32_t count) override;
  void Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override {
    if (count > 0 && offset >= 0 && static_cast<std::size_t>(offset) <= data.size() &&
        static_cast<std::size_t>(count) <= data.size() - static_cast<std::size_t>(offset)) {
      if (std::uint8_t* at = Room(static_cast<std::size_t>(count))) {
        std::memcpy(at, data.data() + offset, static_cast<std::size_t>(count));
        used_ += static_cast<std::size_t>(count);
        return;
      }
    }
    WriteBeyond(data, offset, count);
  }
  void WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) override;
  void WriteRaw(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override;
  // Write(data, 0, count) for a caller that holds count bytes at bytes: no range checks, and inline
  // while the buffer has room.
  void WriteBytes(const std::uint8_t* bytes, std::size_t count) {
    if (buffer_ != nullptr && count <= kBufferSize - used_) {
      std::memcpy(buffer_.get() + used_, bytes, count);
      used_ += count;
      return;
    }
    WriteBytesBeyond(bytes, count);
  }
  // Where the next count bytes go when the buffer has room for them all, else null; Advance(count)
  // then counts them as written.
  std::uint8_t* Room(std::size_t count) {
    return buffer_ != nullptr && count <= kBufferSize - used_ ? buffer_.get() + used_ : nullptr;
  }
  void Advance(std::size_t count) { used_ += count; }
  std::int64_t Get_Position() override {
    return buffer_ == nullptr ? target_.Get_Position() : base_ + static_cast<std::int64_t>(used_);
  }
  void ExpectSize(std::int64_t bytes) override { target_.ExpectSize(bytes); }
  std::u16string Get_FileName() override { return target_.Get_FileName(); }
  TEncryptionData& Get_Encryption() override { return target_.Get_Encryption(); }

  // Small enough to stay in the first-level cache while it fills.
  static constexpr std::size_t kBufferSize = std::size_t{4} << 10;

 private:
  void Put(const std::uint8_t* bytes, std::size_t count);
  void WriteBytesBeyond(const std::uint8_t* bytes, std::size_t count);
  void WriteHeaderBeyond(std::uint16_t id, std::uint16_t size);
  void WriteBeyond(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count);

  IDataStream& target_;
  // Null when every call passes through.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  // The target's position when the buffer was last empty.
  std::int64_t base_ = 0;
};

}  // namespace tabulon
