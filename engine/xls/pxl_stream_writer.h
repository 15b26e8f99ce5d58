#pragma once
// The output stream of a Pocket Excel save: bytes, little-endian 16-bit words and counted UTF-16LE
// texts, written to the caller's stream, which it neither owns nor closes.
#include <cstdint>
#include <span>
#include <string>

#include "engine/records/pxl_stream.h"

namespace rtl {
class TStream;
}

namespace tabulon {

class TPxlStreamWriter final : public TPxlStream {
 public:
  explicit TPxlStreamWriter(rtl::TStream& stream) : stream_(&stream) {}

  void WriteByte(std::uint8_t value) override;
  void Write16(std::uint16_t value) override;
  // count bytes of data from offset on; nothing for a count of 0. A span outside data is the range
  // error, before anything is written.
  void Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override;
  // Only the low 8 bits of the length are stored: callers keep short texts within 255 code units.
  void WriteString8(const std::u16string& text) override;
  void WriteString16(const std::u16string& text) override;

 private:
  void WriteUnits(const std::u16string& text);
  rtl::TStream* stream_;
};

}  // namespace tabulon
