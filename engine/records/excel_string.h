#pragma once
// A string as a binary record body stores it: character count (1 or 2 bytes), flags (bit 0
// 16-bit characters, bit 2 far-east data, bit 3 rich-text runs), the optional run count and
// far-east size, the characters, then the run bytes and the far-east bytes.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tabulon {

class TxBaseRecord;
class TExcelFile;
struct TRTFRun;

using TStrLenLength = std::int32_t;  // 1 or 2

struct TExcelString {
  using TBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

  TStrLenLength StrLenLength = 0;
  std::uint8_t OptionFlags = 0;
  std::u16string Data;
  // Absent when there are none or they were not kept; the sizes are known either way. Copies of
  // the string share the buffers, which go with the last holder.
  TBuffer RichRuns;
  std::int32_t RichRunsSize = 0;
  TBuffer FarEastData;
  std::int32_t FarEastDataSize = 0;
  std::int32_t Hash = 0;

  // Reads the string at pos, moving record and pos along the continuation pieces. Run and
  // far-east bytes are read only when keepExtraData is set (else pos stays after the
  // characters). Counts and sizes that the rest of the record chain cannot hold, or a chain that
  // ends early, raise XlsErr 14 "Error reading record".
  static TExcelString Create(TStrLenLength strLenLength, TxBaseRecord*& record, std::int32_t& pos,
                             bool keepExtraData);
  // 16-bit characters when forced or when any character is above 0xFF; runs take their font
  // indexes from the workbook. More than 255 characters with a 1-byte count: XlsErr 15.
  static TExcelString Create(TExcelFile* workbook, TStrLenLength strLenLength, const std::u16string& text,
                             std::span<const TRTFRun> runs, bool force16Bit);
  static TExcelString Empty() { return {}; }

  std::int32_t TotalSize() const;
  // Writes the stored layout at pos (bounds-checked). A character above 0xFF in an 8-bit string:
  // XlsErr 15. A string whose run or far-east bytes were not kept cannot be written (TbnErr 0).
  void CopyToPtr(std::span<std::uint8_t> data, std::int32_t pos, bool writeLength) const;
  void CopyToPtr(std::span<std::uint8_t> data, std::int32_t pos) const { CopyToPtr(data, pos, true); }

  void Dispose();
  bool IsNull() const { return Data.empty(); }
  bool HasValue() const { return !Data.empty(); }
  std::int32_t Get_CharSize() const { return (OptionFlags & 1) ? 2 : 1; }
  bool Get_HasRichText() const { return (OptionFlags & 8) != 0; }
  bool Get_HasFarInfo() const { return (OptionFlags & 4) != 0; }

  // Flags, text, run bytes and far-east bytes; the hash covers the text only.
  bool Equals(const TExcelString& other) const;
  friend bool operator==(const TExcelString& a, const TExcelString& b) { return a.Equals(b); }
  std::int32_t GetHashCode() const { return Hash; }
};

}  // namespace tabulon
