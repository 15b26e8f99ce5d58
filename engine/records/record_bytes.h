#pragma once
// Small byte builders the typed records share.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tabulon {

class IDataStream;
struct TGuid;

// A text as a binary-format string with a count of lenLength bytes (1 or 2): count, option flags
// (bit 0 when any character needs 16 bits), characters. Too long for the count: XlsErr 15.
std::vector<std::uint8_t> StringBytes(const std::u16string& text, std::int32_t lenLength);

// The 12 bytes that open the body of a future record type: its identifier, then zeros.
void WriteFrtHeader(IDataStream& stream, std::int32_t id);
std::vector<std::uint8_t> FrtHeaderBody(std::int32_t id, std::size_t bodySize);

void WriteDouble(IDataStream& stream, double value);

// The 16 bytes of a GUID in its little-endian layout.
TGuid ReadGuid(std::span<const std::uint8_t> data, std::int32_t pos);
void WriteGuid(IDataStream& stream, const TGuid& guid);

}  // namespace tabulon
