#pragma once
// Metafiles as the picture store keeps them (a 34-byte header, then the metafile, usually deflated)
// written back as files; WMF gets a new placeable header.
#include <cstdint>
#include <span>
#include <vector>

namespace rtl {
class TStream;
}

namespace tabulon {

class WmfHeader {
 public:
  static constexpr std::uint32_t kKey = 0x9AC6CDD7;
  static constexpr std::int32_t kSize = 22;

  void Set_Key(std::uint32_t value);
  void Set_Left(std::int32_t value) { Set16(6, value); }
  void Set_Top(std::int32_t value) { Set16(8, value); }
  void Set_Right(std::int32_t value) { Set16(10, value); }
  void Set_Bottom(std::int32_t value) { Set16(12, value); }
  void Set_Inch(std::int32_t value) { Set16(14, value); }
  void Set_CheckSum(std::int32_t value) { Set16(20, value); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  void Set16(std::size_t pos, std::int32_t value);
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kSize, 0);
};

class XlsMetafiles {
 public:
  // Appends the metafile as a zlib stream.
  static void ToXls(std::span<const std::uint8_t> data, rtl::TStream& stream, bool isEmf = false);
  // Writes the metafile whose 34-byte header starts at offset as a file (stream may be null). Only
  // the stated compressed bytes are inflated, and no more than the stated size comes out; a header
  // or data beyond the entry raises XlsErr 25.
  static void ToWMF(std::span<const std::uint8_t> entry, std::int32_t offset, rtl::TStream* stream,
                    bool isEmf);
  // XOR of the 16-bit words before the last one.
  static std::uint16_t ComputeAldusCheckSum(std::span<const std::uint8_t> bytes);
};

}  // namespace tabulon
