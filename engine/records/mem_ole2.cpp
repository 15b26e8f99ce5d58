/*
 * Turns record headers, numbers and byte ranges into little-endian bytes appended at the current
 * position of one underlying stream. That stream is either created here or lent by the caller, and
 * the other methods work the same way on both unless they need a particular kind of stream.
 * Reading the content back is separate from writing, and SaveBytes moves the shared position.
 */
#include "engine/records/mem_ole2.h"

#include "engine/core/bit_ops.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_streams.h"
#include "engine/records/encryption_data.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/stream.h"

namespace tabulon {

// owned_ is declared before stream_ and so is initialised first; swapping the two members would
// make stream_ take its pointer too early.
MemOle2::MemOle2()
    : owned_(std::make_unique<rtl::TMemoryStream>()),
      stream_(owned_.get()),
      encryption_(std::make_unique<TEncryptionData>()) {}

// owned_ stays null, so destruction leaves the caller's stream alone; that stream must outlive
// this object.
MemOle2::MemOle2(rtl::TStream& stream) : stream_(&stream), encryption_(std::make_unique<TEncryptionData>()) {}

MemOle2::~MemOle2() = default;

// Low byte first: id 0x089C goes out as 9C 08.
void MemOle2::WriteHeader(std::uint16_t id, std::uint16_t size) {
  const std::uint8_t header[4] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                                  static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)};
  StreamWriteAll(*stream_, header, 4);
}

void MemOle2::WriteRow(std::int32_t row) {
  // The check must precede the narrowing, which would otherwise wrap a row that is too large into
  // a valid one.
  Biff8Utils::CheckRow(row);
  Write16(static_cast<std::uint16_t>(row));
}

void MemOle2::WriteCol(std::int32_t col) {
  Biff8Utils::CheckCol(col);
  Write16(static_cast<std::uint16_t>(col));
}

void MemOle2::WriteColByte(std::int32_t col) {
  Biff8Utils::CheckCol(col);
  const std::uint8_t b = static_cast<std::uint8_t>(col);
  Write(std::span<const std::uint8_t>(&b, 1), 1);
}

void MemOle2::Write16(std::uint16_t value) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  StreamWriteAll(*stream_, b, 2);
}

void MemOle2::Write32(std::uint32_t value) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  StreamWriteAll(*stream_, b, 4);
}

// Negative values keep their two's complement bits: -1 becomes FF FF FF FF.
void MemOle2::Write32(std::int32_t value) { Write32(static_cast<std::uint32_t>(value)); }

// A bare pointer carries no length to check, so the caller must guarantee count readable bytes.
void MemOle2::WriteMem(const void* buffer, std::int32_t count) {
  if (count > 0) StreamWriteAll(*stream_, buffer, count);
}

void MemOle2::Write(std::span<const std::uint8_t> data, std::int32_t count) { WriteRaw(data, 0, count); }

void MemOle2::Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
  WriteRaw(data, offset, count);
}

void MemOle2::WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) { WriteRaw(data, 0, count); }

void MemOle2::WriteRaw(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
  // Returning before the range check means that an empty write is accepted with whatever offset it
  // is given.
  if (count <= 0) return;
  rtl::CheckSpan(data.size(), offset, count);
  StreamWriteAll(*stream_, data.data() + offset, count);
}

std::int64_t MemOle2::Get_Position() { return stream_->Position(); }

std::u16string MemOle2::Get_FileName() {
  if (auto* file = dynamic_cast<rtl::TFileStream*>(stream_)) return file->FileName();
  return {};
}

std::int64_t MemOle2::Get_Size() { return stream_->Size(); }

std::vector<std::uint8_t> MemOle2::GetBytes() {
  auto* memory = dynamic_cast<rtl::TMemoryStream*>(stream_);
  if (memory == nullptr) TTbnMessages::ThrowException(TbnErr{0});
  return {memory->Bytes().begin(), memory->Bytes().end()};
}

// bytes is not resized: it must already have room for the whole stream after offset. An empty
// stream returns before offset is checked.
void MemOle2::SaveBytes(std::vector<std::uint8_t>& bytes, std::int32_t offset) {
  stream_->SetPosition(0);
  const std::int32_t size = rtl::CheckedNarrow<std::int32_t>(stream_->Size());
  if (size == 0) return;
  rtl::CheckSpan(bytes.size(), offset, size);
  StreamReadAll(*stream_, bytes.data() + offset, size);
}

}  // namespace tabulon
