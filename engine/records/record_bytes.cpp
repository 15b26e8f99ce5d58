/*
 * Turns strings, doubles, GUIDs and the future-record header into the byte layouts that records
 * share, either as a vector for a record body or straight onto a stream.
 */
#include "engine/records/record_bytes.h"

#include <bit>

#include "engine/core/bit_ops.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/records/data_stream.h"
#include "engine/records/excel_string.h"
#include "platform/rtl/checked.h"

namespace tabulon {

std::vector<std::uint8_t> StringBytes(const std::u16string& text, std::int32_t lenLength) {
  const TExcelString s = TExcelString::Create(nullptr, lenLength, text, {}, false);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.TotalSize()));
  s.CopyToPtr(bytes, 0);
  return bytes;
}

void WriteFrtHeader(IDataStream& stream, std::int32_t id) {
  const std::vector<std::uint8_t> header = FrtHeaderBody(id, 12);
  stream.Write(header, 12);
}

// The vector starts zero-filled and is at least 12 bytes long, so the identifier fits whatever
// size is asked for. A larger bodySize, such as the 16 of a PLV record, leaves zeroed room for
// that record's own fields.
std::vector<std::uint8_t> FrtHeaderBody(std::int32_t id, std::size_t bodySize) {
  std::vector<std::uint8_t> body(bodySize < 12 ? 12 : bodySize);
  BitOps::SetWord(body, 0, static_cast<std::uint16_t>(id));
  return body;
}

void WriteDouble(IDataStream& stream, double value) {
  std::uint8_t bytes[8];
  // Shifting the bits out gives the same order on any host: 1.0 becomes six zero bytes, then F0
  // and 3F.
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (auto& b : bytes) {
    b = static_cast<std::uint8_t>(bits);
    bits >>= 8;
  }
  stream.Write(bytes, 8);
}

TGuid ReadGuid(std::span<const std::uint8_t> data, std::int32_t pos) {
  // The loop for D4 indexes the span directly, so all 16 bytes are checked here first.
  rtl::CheckSpan(data.size(), pos, 16);
  TGuid g;
  g.D1 = static_cast<std::uint32_t>(BitOps::GetCardinal(data, pos));
  g.D2 = static_cast<std::uint16_t>(BitOps::GetWord(data, pos + 4));
  g.D3 = static_cast<std::uint16_t>(BitOps::GetWord(data, pos + 6));
  for (int i = 0; i < 8; ++i) g.D4[i] = data[static_cast<std::size_t>(pos + 8 + i)];
  return g;
}

void WriteGuid(IDataStream& stream, const TGuid& guid) {
  std::uint8_t g[16];
  BitOps::SetCardinal(g, 0, guid.D1);
  BitOps::SetWord(g, 4, guid.D2);
  BitOps::SetWord(g, 6, guid.D3);
  for (int i = 0; i < 8; ++i) g[8 + i] = guid.D4[i];
  stream.Write(g, 16);
}

}  // namespace tabulon
