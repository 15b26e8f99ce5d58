#pragma once
// Encoding objects: a code page with its byte-order mark, turning UTF-16 text into bytes and back.
// Built on the run-time code-page conversions; the engine passes these objects to its readers and
// writers and to TEncodingHelper.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

class TEncoding {
 public:
  // Raises rtl::EEncodingError for a code page this machine cannot convert.
  explicit TEncoding(std::int32_t codePage);
  virtual ~TEncoding() = default;
  TEncoding(const TEncoding&) = delete;
  TEncoding& operator=(const TEncoding&) = delete;

  std::int32_t CodePage() const { return codePage_; }
  // The byte-order mark written before encoded text; empty for pages without one.
  virtual std::vector<std::uint8_t> GetPreamble() const;

  // Characters the page cannot hold become '?' (unpaired surrogates likewise).
  virtual std::vector<std::uint8_t> GetBytes(std::u16string_view chars) const;
  std::int32_t GetByteCount(std::u16string_view chars) const;
  // Bytes that are not valid in the page decode to nothing (count 0), so a count and the
  // characters it announces always agree.
  virtual std::u16string GetString(std::span<const std::uint8_t> bytes) const;
  std::int32_t GetCharCount(std::span<const std::uint8_t> bytes) const;

  // Whether bytes 0-0x7F decode one for one to the same characters whatever surrounds them, so that
  // readers may copy ASCII text without decoding it.
  bool AsciiPassesThrough() const { return asciiPassesThrough_; }

 private:
  std::int32_t codePage_;
  bool asciiPassesThrough_ = false;
};

// UTF-16 little-endian, unit for unit: every code unit passes unchanged (also lone surrogates),
// and an odd last byte is ignored. Its mark is FF FE.
class TUnicodeEncoding : public TEncoding {
 public:
  TUnicodeEncoding();
  std::vector<std::uint8_t> GetBytes(std::u16string_view chars) const override;
  std::u16string GetString(std::span<const std::uint8_t> bytes) const override;
};

// UTF-16 little-endian written without a byte-order mark.
class TUnicodeEncodingNoBom : public TUnicodeEncoding {
 public:
  std::vector<std::uint8_t> GetPreamble() const override { return {}; }
};

}  // namespace tabulon
