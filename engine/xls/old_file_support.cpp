/*
 * Supplies the byte-level helpers for converting older records to their BIFF8 form, and the lists
 * of record ids whose bodies need no conversion. Word and Decode check their start against the
 * body and raise an error, while the Append helpers grow the output. WriteAccessBody combines them
 * to rebuild one whole record.
 */
#include "engine/xls/old_file_support.h"

#include <algorithm>

#include "engine/core/str_ops.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/xls_messages.h"

namespace tabulon {

std::int32_t TOldFileBytes::Word(std::span<const std::uint8_t> body, std::size_t at) {
  if (at + 2 > body.size()) XlsMessages::ThrowException(XlsErr{4});
  return body[at] | (body[at + 1] << 8);
}

// Overwrites in place without growing out, so out must already hold at + 2 bytes.
void TOldFileBytes::PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void TOldFileBytes::AppendWord(std::vector<std::uint8_t>& out, std::int32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void TOldFileBytes::AppendChars(std::vector<std::uint8_t>& out, const std::u16string& text) {
  // One character that needs two bytes makes the whole text wide, as the single option byte covers
  // them all.
  const bool wide = StrOps::IsWide(text);
  out.push_back(wide ? 1 : 0);
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    if (wide) out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

std::u16string TOldFileBytes::Decode(std::span<const std::uint8_t> body, std::size_t at, std::size_t count,
                                     const TEncoding* encoding) {
  if (at > body.size()) XlsMessages::ThrowException(XlsErr{4});
  // A start exactly at the body's end is accepted and gives an empty text; only a start beyond it
  // raises the error.
  count = std::min(count, body.size() - at);
  const std::span<const std::uint8_t> bytes = body.subspan(at, count);
  if (encoding != nullptr) return encoding->GetString(bytes);
  return StrOps::UnCompressUnicode(bytes, 0, static_cast<std::int32_t>(count));
}

std::vector<std::uint8_t> TOldFileBytes::WriteAccessBody(std::span<const std::uint8_t> body,
                                                         const TEncoding* encoding) {
  std::vector<std::uint8_t> out(112, 0);
  if (body.empty()) return out;
  std::u16string user;
  StrOps::GetBiff5String(false, body, 0, encoding, user);
  std::vector<std::uint8_t> text;
  AppendWord(text, static_cast<std::int32_t>(user.size()));
  AppendChars(text, user);
  // A name that does not fit is dropped whole, leaving the body zeroed. Count and option byte take
  // 3 of the 112 bytes, so 109 narrow or 54 wide characters still fit.
  if (text.size() <= out.size()) std::copy(text.begin(), text.end(), out.begin());
  return out;
}

// An id not listed answers false, so add one only when its older body really matches BIFF8 byte
// for byte.
bool TOldRecordLayouts::SameSinceBiff4(std::int32_t id) {
  switch (id) {
    case 0x000A:
    case 0x000C:
    case 0x000D:
    case 0x000E:
    case 0x000F:
    case 0x0010:
    case 0x0011:
    case 0x0012:
    case 0x0013:
    case 0x0019:
    case 0x001D:
    case 0x0022:
    case 0x0026:
    case 0x0027:
    case 0x0028:
    case 0x0029:
    case 0x002A:
    case 0x002B:
    case 0x0040:
    case 0x0041:
    case 0x0055:
    case 0x005F:
    case 0x0060:
    case 0x0063:
    case 0x0080:
    case 0x0081:
    case 0x0082:
    case 0x0083:
    case 0x0084:
    case 0x0086:
    case 0x008C:
    case 0x008D:
    case 0x0092:
    case 0x0099:
    case 0x00A0:
    case 0x00AB:
    case 0x00DD:
    case 0x01AF:
    case 0x01B7:
    case 0x01BC:
    case 0x0201:
    case 0x0203:
    case 0x0205:
    case 0x0208:
    case 0x0225:
    case 0x0236:
    case 0x027E:
      return true;
    default:
      return false;
  }
}

bool TOldRecordLayouts::SameInBiff5(std::int32_t id) {
  if (SameSinceBiff4(id)) return true;
  switch (id) {
    case 0x003D:
    case 0x0061:
    case 0x00A1:
    case 0x00BD:
    case 0x00BE:
    case 0x00DA:
    case 0x00E5:
    case 0x087C:
    case 0x087D:
    case 0x0892:
    case 0x1001:
      return true;
    default:
      return false;
  }
}

}  // namespace tabulon
