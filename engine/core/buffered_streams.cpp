/*
 * Wraps streams so that position and size are answered from local copies and small writes are
 * gathered before they reach the wrapped stream. The read wrapper passes data through and moves
 * its position by the bytes really transferred. The write wrapper appends to its buffer, but sends
 * large blocks and rewritten data straight out, flushing wherever order demands it. Both copies of
 * the position hold only while nobody else moves the wrapped stream. The shared helpers at the end
 * add span checks and complete transfers on top of the plain stream calls.
 */
#include "engine/core/buffered_streams.h"

#include <algorithm>
#include <cstring>

#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_streams.h"
#include "platform/rtl/checked.h"

namespace tabulon {

// ---- TBufferedReadStream

TBufferedReadStream::TBufferedReadStream(rtl::TStream& stream)
    : stream_(&stream), size_(stream.Size()), position_(stream.Position()) {}

std::int32_t TBufferedReadStream::Read(void* buffer, std::int32_t count) {
  const std::int32_t n = stream_->Read(buffer, count);
  // Moves by the bytes received, not by those asked for, so a short read keeps the copy in step
  // with the wrapped stream.
  position_ = rtl::CheckedAdd(position_, std::int64_t{n});
  return n;
}

std::int32_t TBufferedReadStream::Write(const void* buffer, std::int32_t count) {
  const std::int32_t n = stream_->Write(buffer, count);
  position_ = rtl::CheckedAdd(position_, std::int64_t{n});
  return n;
}

std::int64_t TBufferedReadStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
  if (origin == rtl::TSeekOrigin::Current && offset == 0) return position_;
  position_ = stream_->Seek(offset, origin);
  return position_;
}

// ---- TBufferedWriteStream

TBufferedWriteStream::TBufferedWriteStream(rtl::TStream& stream)
    : stream_(&stream),
      size_(stream.Size()),
      position_(stream.Position()),
      buffer_(std::make_unique<std::uint8_t[]>(kBufferSize)) {}

TBufferedWriteStream::~TBufferedWriteStream() {
  // A destructor must not throw; callers that need to see a failing write flush before.
  try {
    Flush();
  } catch (...) {
  }
}

void TBufferedWriteStream::Flush() {
  if (buffered_ == 0) return;
  const std::int32_t n = buffered_;
  // The count is cleared before the write, so if the write throws, the flush in the destructor
  // does not send the same bytes again. Those bytes are then dropped.
  buffered_ = 0;
  StreamWriteAll(*stream_, buffer_.get(), n);
}

std::int32_t TBufferedWriteStream::Read(void*, std::int32_t) { throw rtl::Exception(u"Internal error"); }

std::int32_t TBufferedWriteStream::Write(const void* buffer, std::int32_t count) {
  if (count < 0) return 0;
  // Flushes early when the new data would nearly fill the buffer: with 32000 bytes held, a write
  // of 1000 sends the 32000 first and then starts the buffer afresh.
  if (rtl::CheckedAdd(buffered_, count) >= kBufferSize - 1) Flush();
  if (count > kBufferSize / 2) {
    // Bytes gathered earlier must reach the stream before this block, or the two would be swapped
    // in the output.
    Flush();
    StreamWriteAll(*stream_, buffer, count);
    position_ = rtl::CheckedAdd(position_, std::int64_t{count});
    // After a seek back the block may end inside data already written, in which case the size
    // stays as it was.
    size_ = std::max(size_, position_);
    return count;
  }
  const std::int32_t result = count;
  const auto* source = static_cast<const std::uint8_t*>(buffer);

  // Bytes between the position and the end of the data. With size 100 and position 60, a write of
  // 50 sends 40 straight out and buffers 10, leaving size 110. The buffer is empty whenever there
  // is an overlap, because the seek that caused it has flushed.
  const std::int32_t overlap = rtl::CheckedNarrow<std::int32_t>(rtl::CheckedSub(size_, position_));
  if (overlap > 0) {
    // The caller seeked back into data already written: that part goes straight out.
    const std::int32_t n = std::min(overlap, count);
    StreamWriteAll(*stream_, source, n);
    source += n;
    position_ += n;
    count -= n;
  }
  size_ = rtl::CheckedAdd(size_, std::int64_t{count});
  while (count > 0) {
    const std::int32_t n = std::min(kBufferSize - buffered_, count);
    if (n > 0) {
      std::memcpy(buffer_.get() + buffered_, source, static_cast<std::size_t>(n));
      source += n;
      buffered_ += n;
      position_ += n;
      count -= n;
    }
    if (buffered_ == kBufferSize) Flush();
  }
  return result;
}

std::int64_t TBufferedWriteStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
  // Pending bytes belong at the old position and would land at the new one if the seek came first.
  Flush();
  const std::int64_t result = stream_->Seek(offset, origin);
  switch (origin) {
    case rtl::TSeekOrigin::Beginning:
      position_ = offset;
      break;
    case rtl::TSeekOrigin::Current:
      position_ = rtl::CheckedAdd(position_, offset);
      break;
    case rtl::TSeekOrigin::End:
      // The size is the base for a seek from the end, so size 100 and offset -10 give position 90.
      position_ = rtl::CheckedAdd(GetSize(), offset);
      break;
  }
  return result;
}

// ---- Sh

void Sh::Read(rtl::TStream& stream, std::vector<std::uint8_t>& data, std::int32_t offset,
              std::int32_t count) {
  Read(stream, data, offset, count, true);
}

void Sh::Read(rtl::TStream& stream, std::vector<std::uint8_t>& data, std::int32_t offset, std::int32_t count,
              bool readAll) {
  // Returning before the span check lets an empty array be passed with a count of 0.
  if (count == 0) return;
  rtl::CheckSpan(data.size(), offset, count);
  if (readAll) {
    StreamReadAll(stream, data.data() + offset, count);
    return;
  }
  if (stream.Read(data.data() + offset, count) == 0)
    throw rtl::EReadError(TTbnMessages::GetString(TbnErr{99}, {count}));
}

void Sh::Write(rtl::TStream& stream, const std::vector<std::uint8_t>& data, std::int32_t offset,
               std::int32_t count) {
  if (count == 0) return;
  rtl::CheckSpan(data.size(), offset, count);
  StreamWriteAll(stream, data.data() + offset, count);
}

void Sh::CopyStream(rtl::TStream& source, rtl::TStream& destination) {
  constexpr std::int32_t kChunk = 4095;
  std::uint8_t buffer[kChunk];
  for (;;) {
    const std::int32_t n = source.Read(buffer, kChunk);
    // Only a read that gives nothing ends the copy; a short one is written out and the loop goes
    // on.
    if (n <= 0) return;
    StreamWriteAll(destination, buffer, n);
  }
}

void Sh::Write32(rtl::TStream& stream, std::uint32_t value) {
  std::uint8_t b[4];
  // Shifting writes the lowest byte first whatever the byte order of the machine: 0x01020304 goes
  // out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  StreamWriteAll(stream, b, 4);
}

void Sh::WriteByte(rtl::TStream& stream, std::uint8_t value) { StreamWriteAll(stream, &value, 1); }

}  // namespace tabulon
