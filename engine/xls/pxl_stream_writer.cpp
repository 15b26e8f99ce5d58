/*
 * Writes bytes, little-endian words and UTF-16LE texts to the caller's stream, splitting words and
 * characters into bytes by shifts so that the machine's byte order does not matter.
 */
#include "engine/xls/pxl_stream_writer.h"

#include <vector>

#include "engine/core/core_errors.h"
#include "platform/rtl/stream.h"

namespace tabulon {

void TPxlStreamWriter::WriteByte(std::uint8_t value) { stream_->Write(&value, 1); }

void TPxlStreamWriter::Write16(std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  stream_->Write(bytes, 2);
}

void TPxlStreamWriter::Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
  if (count == 0) return;
  // The signs are tested before the casts; a negative value would otherwise turn into a huge
  // unsigned one.
  if (count < 0 || offset < 0 ||
      static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > data.size())
    RaiseRangeError();
  stream_->Write(data.data() + offset, count);
}

void TPxlStreamWriter::WriteUnits(const std::u16string& text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * text.size());
  for (const char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (!bytes.empty()) stream_->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The count is in UTF-16 code units, not bytes: "AB" is written as 02 41 00 42 00.
void TPxlStreamWriter::WriteString8(const std::u16string& text) {
  WriteByte(static_cast<std::uint8_t>(text.size()));
  WriteUnits(text);
}

void TPxlStreamWriter::WriteString16(const std::u16string& text) {
  Write16(static_cast<std::uint16_t>(text.size()));
  WriteUnits(text);
}

}  // namespace tabulon
