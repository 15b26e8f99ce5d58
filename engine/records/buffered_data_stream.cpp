/*
 * Small writes gather in a 4 KB buffer, and Put is where the methods here send their bytes when
 * that buffer exists. Whether it exists is settled once, in the constructor; without it each call
 * is forwarded to the target at once. used_ counts the gathered bytes and base_ is the target's
 * position before them, so their sum is the position callers see. Bytes reach the target when the
 * next piece does not fit or when Flush is called, so a save has to end with Flush.
 */
#include "engine/records/buffered_data_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/bit_ops.h"
#include "engine/records/encryption_data.h"
#include "platform/rtl/checked.h"

namespace tabulon {

TBufferedDataStream::TBufferedDataStream(IDataStream& target)
    : target_(target), base_(target.Get_Position()) {
  // The engine has to be in place before this stream is built, as it is not asked for again. The
  // buffer starts with unset bytes, which is fine because a flush reads just the first used_
  // bytes.
  if (target.Get_Encryption().Engine() == nullptr)
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
}

TBufferedDataStream::~TBufferedDataStream() = default;

void TBufferedDataStream::Flush() {
  if (used_ == 0) return;
  const std::size_t count = used_;
  // Cleared before the write, so that if the target throws, a later Flush does not send the same
  // bytes twice.
  used_ = 0;
  target_.WriteRaw(std::span<const std::uint8_t>(buffer_.get(), count), static_cast<std::int32_t>(count));
  base_ = target_.Get_Position();
}

void TBufferedDataStream::Put(const std::uint8_t* bytes, std::size_t count) {
  // Written as a subtraction so that a huge count cannot wrap the sum. With used_ at 4090, a piece
  // of 10 exceeds the 6 bytes left: the 4090 go down first, then the 10 start the buffer anew. A
  // piece of 4096 or more skips the buffer, but only after the flush, which keeps the bytes in
  // order.
  if (count > kBufferSize - used_) {
    Flush();
    if (count >= kBufferSize) {
      target_.WriteRaw(std::span<const std::uint8_t>(bytes, count), static_cast<std::int32_t>(count));
      base_ = target_.Get_Position();
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes, count);
  used_ += count;
}

void TBufferedDataStream::WriteBytesBeyond(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  if (buffer_ != nullptr) return Put(bytes, count);
  // The stream below takes 32-bit counts.
  for (std::size_t done = 0; done < count;) {
    // 0x40000000 is 1 GiB, which fits a signed 32-bit count; 2.5 GiB go down as 1, 1 and 0.5 GiB.
    const std::size_t piece = std::min<std::size_t>(count - done, 0x40000000);
    target_.Write(std::span<const std::uint8_t>(bytes + done, piece), 0, static_cast<std::int32_t>(piece));
    done += piece;
  }
}

void TBufferedDataStream::WriteHeaderBeyond(std::uint16_t id, std::uint16_t size) {
  if (buffer_ == nullptr) return target_.WriteHeader(id, size);
  // Low byte first on any machine: id 0x01C1 with size 8 becomes C1 01 08 00.
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                             static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)};
  Put(b, 4);
}

void TBufferedDataStream::WriteRow(std::int32_t row) {
  if (buffer_ == nullptr) return target_.WriteRow(row);
  // The check must see the full number, because the cast below would turn row 65536 into 0.
  Biff8Utils::CheckRow(row);
  Write16(static_cast<std::uint16_t>(row));
}

void TBufferedDataStream::WriteCol(std::int32_t col) {
  if (buffer_ == nullptr) return target_.WriteCol(col);
  Biff8Utils::CheckCol(col);
  Write16(static_cast<std::uint16_t>(col));
}

void TBufferedDataStream::WriteColByte(std::int32_t col) {
  if (buffer_ == nullptr) return target_.WriteColByte(col);
  Biff8Utils::CheckCol(col);
  const std::uint8_t b = static_cast<std::uint8_t>(col);
  Put(&b, 1);
}

void TBufferedDataStream::Write16(std::uint16_t value) {
  if (buffer_ == nullptr) return target_.Write16(value);
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  Put(b, 2);
}

void TBufferedDataStream::Write32(std::uint32_t value) {
  if (buffer_ == nullptr) return target_.Write32(value);
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  Put(b, 4);
}

void TBufferedDataStream::Write32(std::int32_t value) { Write32(static_cast<std::uint32_t>(value)); }

void TBufferedDataStream::WriteMem(const void* buffer, std::int32_t count) {
  if (buffer_ == nullptr) return target_.WriteMem(buffer, count);
  // Tested while still signed: as a size_t, -1 would be an enormous count.
  if (count > 0) Put(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count));
}

void TBufferedDataStream::Write(std::span<const std::uint8_t> data, std::int32_t count) {
  if (buffer_ == nullptr) return target_.Write(data, count);
  WriteRaw(data, 0, count);
}

void TBufferedDataStream::WriteBeyond(std::span<const std::uint8_t> data, std::int32_t offset,
                                      std::int32_t count) {
  // The target's Write and WriteRaw are kept apart when passing through; with a buffer both end in
  // the same copy.
  if (buffer_ == nullptr) return target_.Write(data, offset, count);
  WriteRaw(data, offset, count);
}

void TBufferedDataStream::WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) {
  WriteRaw(data, 0, count);
}

void TBufferedDataStream::WriteRaw(std::span<const std::uint8_t> data, std::int32_t offset,
                                   std::int32_t count) {
  if (buffer_ == nullptr) return target_.WriteRaw(data, offset, count);
  // Comes before the range check, so an empty write passes whatever its offset.
  if (count <= 0) return;
  rtl::CheckSpan(data.size(), offset, count);
  Put(data.data() + offset, static_cast<std::size_t>(count));
}

}  // namespace tabulon
