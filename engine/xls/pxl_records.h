#pragma once
// The record forms of a Pocket Excel file and their BIFF8 equivalents: a Pocket Excel record is a
// one-byte id and a body whose length the id and the file version fix; each is rebuilt here as the
// BIFF8 body the rest of the engine reads. Integers are little-endian.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tabulon::pxl {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::int32_t kVersion1 = 1;  // 8-bit ASCII texts
inline constexpr std::int32_t kVersion2 = 2;  // UTF-16LE texts

// The body length of a record; an unknown id raises XlsErr 59 with the id.
std::int32_t GetLength(std::uint8_t id, std::int32_t version);
// The BIFF8 record id of a record; an unknown id raises XlsErr 59 with the id.
std::uint16_t GetId(std::uint8_t id);
// The file version a BOF's version word gives: 9 is version 1, 0x010E and 0x010F version 2;
// anything else raises XlsErr 58.
std::int32_t VersionOf(std::uint16_t versionWord);
// The first five bytes of a stream are a workbook BOF of a known version.
bool CheckHeader(std::span<const std::uint8_t> first);
// A stored colour 0..127 is palette index (c + 8) AND 127; 128 and above the automatic colour 64.
std::uint16_t GetColor(std::uint8_t stored);

// Rebuilt BIFF8 bodies from a record's Pocket Excel body (which must have its full length);
// mappedXF is the record's format index already mapped to the workbook's cell formats.
Bytes GetBofData(std::span<const std::uint8_t> body);
Bytes GetRowData(std::span<const std::uint8_t> body, std::int32_t version, std::uint16_t mappedXF);
// colMult: the workbook's column multiplier, for version 1 widths in pixels.
Bytes GetColInfoData(std::span<const std::uint8_t> body, std::int32_t version, double colMult,
                     std::uint16_t mappedXF);
Bytes GetSelectionData(std::span<const std::uint8_t> body);
Bytes GetWindow1Data(std::span<const std::uint8_t> body);
Bytes GetWindow2Data(std::span<const std::uint8_t> body, std::int32_t version);
Bytes GetDefaultRowHeightData(std::span<const std::uint8_t> body);
Bytes GetDefColWidthData(std::span<const std::uint8_t> body);
Bytes GetPaneData(std::span<const std::uint8_t> body);
// name: the font name read after the body (its length is body byte 14).
Bytes GetFontData(std::span<const std::uint8_t> body, const std::u16string& name);
// The 20-byte BIFF8 XF body; the caller builds the record with the workbook's fill and border lists.
Bytes GetXFData(std::span<const std::uint8_t> body, std::int32_t version);

// A name's characters as a NAME record stores them: one byte each unless one needs more, then
// two bytes each with twoByte set.
Bytes NameBytes(const std::u16string& name, bool& twoByte);

}  // namespace tabulon::pxl
