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

void TOldFileBytes::PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void TOldFileBytes::AppendWord(std::vector<std::uint8_t>& out, std::int32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void TOldFileBytes::AppendChars(std::vector<std::uint8_t>& out, const std::u16string& text) {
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
  if (text.size() <= out.size()) std::copy(text.begin(), text.end(), out.begin());
  return out;
}

}  // namespace tabulon
