#pragma once
// The engine's stream helpers over the run-time streams: memory streams from byte arrays and back,
// exact reads and writes, and file removal.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rtl {
class TStream;
class TMemoryStream;
}  // namespace rtl

namespace tabulon {

// A new stream holding a copy of the bytes (from start on), positioned at 0. A start outside the
// array raises rtl::EArgumentOutOfRangeException.
std::unique_ptr<rtl::TMemoryStream> TMemoryStream_Create(std::span<const std::uint8_t> bytes);
std::unique_ptr<rtl::TMemoryStream> TMemoryStream_Create(std::span<const std::uint8_t> bytes,
                                                         std::int32_t start);
// The whole content, whatever the position.
std::vector<std::uint8_t> TMemoryStream_ToArray(const rtl::TMemoryStream& stream);

void Stream_WriteByte(rtl::TStream& stream, std::uint8_t b);
// Move exactly count bytes, calling the stream again until all are moved. A stream that stops
// early raises rtl::EReadError "Stream read error" / rtl::EWriteError "Stream write Error"; a
// negative count raises rtl::EArgumentOutOfRangeException.
void StreamReadAll(rtl::TStream& stream, void* buffer, std::int32_t count);
void StreamWriteAll(rtl::TStream& stream, const void* buffer, std::int32_t count);

struct TStreamAux {
  static void ReadAll(rtl::TStream& stream, void* buffer, std::int32_t count) {
    StreamReadAll(stream, buffer, count);
  }
  static void WriteAll(rtl::TStream& stream, const void* buffer, std::int32_t count) {
    StreamWriteAll(stream, buffer, count);
  }
};

struct TFFile {
  // Removes the file. A file that is already absent is not an error; any other refusal raises
  // rtl::EInOutError with the system's reason.
  static void Delete(const std::u16string& path);
};

}  // namespace tabulon
