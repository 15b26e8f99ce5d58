/*
 * Decodes the cached text of a formula from a STRING record and encodes it again for saving. The
 * writing side does its work in the constructor: it cuts the text to what a two-byte count can
 * hold, encodes it once and slices the bytes into finished pieces. Saving and measuring then only
 * walk those pieces, so both work from the same bytes.
 */
#include "engine/records/string_records.h"

#include "engine/core/bit_ops.h"
#include "engine/core/str_ops.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/records/data_stream.h"
#include "engine/records/excel_string.h"
#include "engine/records/pxl_stream.h"
#include "engine/records/record_bytes.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// This includes the 4-byte header. A full first piece is 4 + 2 + 1 + 8216 bytes and a full later
// one 4 + 1 + 8218, so both carry an even number of character bytes.
constexpr std::int32_t kMaxPiece = 8223;
// Character bytes of a full CONTINUE piece: its header and option byte come first.
constexpr std::int32_t kContinueChars = kMaxPiece - 5;

std::u16string CutForRecord(const std::u16string& text) {
  if (text.size() <= static_cast<std::size_t>(TStringRecordData::kMaxChars)) return text;
  // The message is built only when someone listens; the text is cut either way.
  if (TTabulonTrace::HasListeners()) {
    const auto length = static_cast<std::int32_t>(text.size());
    TTabulonTrace::Write(std::make_unique<TXlsTextCutError>(
        u"The cached text of a formula has " + rtl::IntToStr(length) + u" characters; only the first " +
            rtl::IntToStr(TStringRecordData::kMaxChars) + u" are saved.",
        length, TStringRecordData::kMaxChars));
  }
  return text.substr(0, TStringRecordData::kMaxChars);
}

}  // namespace

// ---- STRING as read

TStringRecord::TStringRecord(const std::u16string& text) : TxBaseRecord(kStringId, StringBytes(text, 2)) {}

std::u16string TStringRecord::Value() const {
  // Reading moves along the chain without changing it.
  auto* record = const_cast<TxBaseRecord*>(static_cast<const TxBaseRecord*>(this));
  std::int32_t pos = 0;
  return TExcelString::Create(2, record, pos, false).Data;
}

std::unique_ptr<TBaseRecord> TStringRecord::MemberwiseClone() const {
  return std::make_unique<TStringRecord>(Id, Data);
}

// ---- STRING as written

TStringRecordData::TStringRecordData(const std::u16string& text) {
  const std::vector<std::uint8_t> str = StringBytes(CutForRecord(text), 2);
  // Four bytes stay free for the record header, which puts the character count at byte 4 and the
  // option flags at byte 6.
  std::vector<std::uint8_t> buffer(4);
  buffer.insert(buffer.end(), str.begin(), str.end());
  const auto length = static_cast<std::int32_t>(buffer.size());

  // Counts the pieces in advance for the check at the end. A buffer of 20000 bytes exceeds the
  // limits 8223 and 16441 but not 24659, so it needs 3.
  std::int32_t limit = kMaxPiece;
  std::int32_t count = 1;
  while (length > limit) {
    limit += kContinueChars;
    ++count;
  }
  if (count == 1) {
    BitOps::SetWord(buffer, 0, kStringId);
    BitOps::SetWord(buffer, 2, static_cast<std::uint16_t>(length - 4));
    Pieces.push_back(std::move(buffer));
    return;
  }
  std::vector<std::uint8_t> first(buffer.begin(), buffer.begin() + kMaxPiece);
  BitOps::SetWord(first, 0, kStringId);
  BitOps::SetWord(first, 2, kMaxPiece - 4);
  Pieces.push_back(std::move(first));
  // Every piece restates the option flags, and pieces carry even byte counts, so no 16-bit
  // character is split.
  for (std::int32_t p = kMaxPiece; p < length; p += kContinueChars) {
    // The last piece takes what is left: with 20000 bytes, p is 16441 and m is 3564, five leading
    // bytes and 3559 of text.
    const std::int32_t m = std::min(kMaxPiece, length - p + 5);
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(m));
    BitOps::SetWord(piece, 0, kContinueId);
    BitOps::SetWord(piece, 2, static_cast<std::uint16_t>(m - 4));
    piece[4] = buffer[6];
    std::copy(buffer.begin() + p, buffer.begin() + p + (m - 5), piece.begin() + 5);
    Pieces.push_back(std::move(piece));
  }
  if (static_cast<std::int32_t>(Pieces.size()) != count)
    throw ETabulonException(u"Both calculated length and real length must be the same");
}

void TStringRecordData::SaveToStream(IDataStream& stream) const {
  for (const auto& piece : Pieces) {
    // Identifier and size are read back from the piece, so code that changes Pieces must keep each
    // header in step with its body.
    const auto id = static_cast<std::uint16_t>(BitOps::GetWord(piece, 0));
    const auto size = static_cast<std::uint16_t>(BitOps::GetWord(piece, 2));
    stream.WriteHeader(id, size);
    stream.Write(piece, 4, size);
  }
}

void TStringRecordData::SaveToPxl(TPxlStream& stream) const {
  // A text split over several pieces is left out without an error.
  if (Pieces.size() != 1) return;
  std::u16string text;
  std::int64_t size = 0;
  StrOps::GetSimpleString(true, Pieces[0], 4, false, 0, text, size);
  stream.WriteByte(7);
  stream.WriteString16(text);
}

// Headers are included: the text abc gives 4 + 2 + 1 + 3 = 10.
std::int32_t TStringRecordData::Get_Length() const {
  std::int32_t total = 0;
  for (const auto& piece : Pieces) total += static_cast<std::int32_t>(piece.size());
  return total;
}

}  // namespace tabulon
