#pragma once
// Pictures of the binary picture store in the zlib format: header 78 9C, raw deflate data, and
// the Adler-32 of the input, most significant byte first.
#include <cstdint>
#include <span>
#include <string>

#include "engine/core/root_object.h"
#include "platform/rtl/exceptions.h"

namespace rtl {
class TStream;
}

namespace tabulon {

// zlib refused the data; the message is zlib's own for its result code.
class EZDecompressionError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const noexcept override { return "EZDecompressionError"; }
};

class TCompressor : public TTabulonObject {
 public:
  using Bytes = std::span<const std::uint8_t>;
  static constexpr std::int64_t kNoLimit = -1;

  // Compresses data from start to its end into output at its position, with the engine's
  // picture compression level.
  void Deflate(Bytes data, std::int32_t start, rtl::TStream& output);
  // Expands the zlib stream that fills data from start on. The header must name deflate with a
  // valid check value and the Adler-32 must match what was expanded; a stream that would expand
  // past maxOutput bytes (when one is given) is refused before more is written. These refusals
  // raise TbnErr 60 "Error with the compression engine"; damaged deflate data raises
  // EZDecompressionError. Output written before a failure stays written.
  void Inflate(Bytes data, std::int32_t start, rtl::TStream& output, std::int64_t maxOutput = kNoLimit);

  static std::uint32_t Adler32(std::uint32_t adler, Bytes data, std::int32_t start, std::int32_t count);
  static void WriteAdler32(Bytes data, std::int32_t start, rtl::TStream& stream);
  static void WriteAdler32(rtl::TStream& stream, std::uint32_t value);
  // The code when it is not negative; else EZDecompressionError with zlib's message.
  static std::int32_t ZDecompressCheck(std::int32_t code);
};

}  // namespace tabulon
