#pragma once
// Stream wrappers for the binary containers: a read wrapper that answers position and size from
// its own copy, a write wrapper that gathers small writes in a 32,768-byte buffer, and the small
// stream operations the container code shares. Neither wrapper owns the stream it wraps.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/stream.h"

namespace tabulon {

class TBufferedReadStream : public rtl::TStream {
 public:
  explicit TBufferedReadStream(rtl::TStream& stream);

  std::int64_t GetSize() override { return size_; }
  std::int32_t Read(void* buffer, std::int32_t count) override;
  // Passed to the wrapped stream; the position follows the bytes written.
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  // A seek of 0 from the current position is answered without the wrapped stream.
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;

 private:
  rtl::TStream* stream_;
  std::int64_t size_;
  std::int64_t position_;
};

class TBufferedWriteStream : public rtl::TStream {
 public:
  static constexpr std::int32_t kBufferSize = 32768;

  explicit TBufferedWriteStream(rtl::TStream& stream);
  // Flushes; the wrapped stream must outlive the wrapper.
  ~TBufferedWriteStream() override;

  void Flush();
  // Includes the bytes still buffered.
  std::int64_t GetSize() override { return size_; }
  // Raises rtl::Exception "Internal error": the wrapper is written only.
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  // Flushes first; returns the wrapped stream's answer.
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;

 private:
  rtl::TStream* stream_;
  std::int64_t size_;
  std::int64_t position_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int32_t buffered_ = 0;
};

// Shared stream operations; data is a byte array addressed from 0.
struct Sh {
  // Exactly count bytes ("Stream read error" when the stream ends first).
  static void Read(rtl::TStream& stream, std::vector<std::uint8_t>& data, std::int32_t offset,
                   std::int32_t count);
  // readAll false: one read of up to count bytes; a read that gives nothing raises rtl::EReadError
  // "End of stream reached with {count} bytes left to read", a shorter one is accepted.
  static void Read(rtl::TStream& stream, std::vector<std::uint8_t>& data, std::int32_t offset,
                   std::int32_t count, bool readAll);
  static void Write(rtl::TStream& stream, const std::vector<std::uint8_t>& data, std::int32_t offset,
                    std::int32_t count);
  // From the source's position to its end, through a 4,095-byte buffer.
  static void CopyStream(rtl::TStream& source, rtl::TStream& destination);
  static void Write32(rtl::TStream& stream, std::uint32_t value);
  static void WriteByte(rtl::TStream& stream, std::uint8_t value);
};

}  // namespace tabulon
