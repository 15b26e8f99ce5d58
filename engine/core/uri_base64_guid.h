#pragma once
// The few text encodings the engine does itself: a minimal URI value, MIME Base64 and the two
// textual forms of a GUID.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/text_writer.h"

namespace tabulon {

// Collects what is written into one text; the kinds no caller writes raise "Not implemented.".
class TStringWriter : public TTextWriter {
 public:
  using TTextWriter::Write;
  void Close() override {}
  void Flush() override {}
  void Write(bool value) override;
  void Write(char16_t value) override { text_ += value; }
  void Write(std::span<const char16_t> chars) override { text_.append(chars.begin(), chars.end()); }
  void Write(double value) override;
  void Write(std::int32_t value) override;
  void Write(std::int64_t value) override;
  void Write(float value) override;
  void Write(std::u16string_view value) override { text_ += value; }
  void Write(std::uint32_t value) override;
  void Write(std::uint64_t value) override;
  void Write(std::span<const char16_t> chars, std::int32_t index, std::int32_t count) override;
  void WriteLine() override { text_ += u'\n'; }
  const std::u16string& ToString() const { return text_; }

 private:
  std::u16string text_;
};

struct TUri {
  std::u16string Text;
  // How the creator wants the text taken.
  std::int32_t Kind = 0;

  static TUri Create(std::u16string text, std::int32_t kind) { return TUri{std::move(text), kind}; }
  static TUri Empty() { return TUri{}; }
  const std::u16string& ToString() const { return Text; }

  // Each "%" and two hexadecimal digits become the one code unit of that number; a bad escape
  // raises rtl::EConvertError.
  static std::u16string UnescapeDataString(std::u16string_view s);
  // The target written relative to the base ("../media/image1.png").
  static std::u16string MakeRelativeUri(std::u16string_view base, std::u16string_view target);
};

// RFC 4648 alphabet with "=" padding, "\r\n" after every 76 characters (19 groups of three bytes);
// a final partial group ends without a line break. Convert::ToBase64String collects the same text.
void TMimeWriter_WriteBase64(std::span<const std::uint8_t> bytes, TTextWriter& writer);

struct TGuid {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint8_t D4[8] = {};
};

// 36 lower-case characters, 8-4-4-4-12.
std::u16string GuidToStringD(const TGuid& guid);
// Form D between braces.
std::u16string GuidToStringB(const TGuid& guid);
bool SameGuid(const TGuid& a, const TGuid& b);

}  // namespace tabulon
