#pragma once
// The Pocket Excel output stream records write their Pocket Excel forms to: a one-byte record
// type, then the fields, with no length field. The Pocket Excel writer implements it.
#include <cstdint>
#include <span>
#include <string>

namespace tabulon {

class TPxlStream {
 public:
  virtual ~TPxlStream() = default;

  virtual void WriteByte(std::uint8_t value) = 0;
  // Low byte first.
  virtual void Write16(std::uint16_t value) = 0;
  virtual void Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) = 0;
  // A one-byte (two-byte) character count, then the characters as UTF-16LE.
  virtual void WriteString8(const std::u16string& text) = 0;
  virtual void WriteString16(const std::u16string& text) = 0;
};

}  // namespace tabulon
