/*
 * Converts strings between their stored record layout and memory. One Create reads count, flags,
 * optional sizes, characters and extra bytes in that order; the other builds the same fields from
 * text and runs, and CopyToPtr writes them back in the reading order. The flags drive everything:
 * they decide the character width and which optional parts are sized and written. TotalSize must
 * stay in step with CopyToPtr, because it tells how much room the full layout takes.
 */
#include "engine/records/excel_string.h"

#include <algorithm>
#include <cstring>

#include "engine/core/bit_ops.h"
#include "engine/core/hash_coder.h"
#include "engine/core/rich_string.h"
#include "engine/core/str_ops.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Bytes from pos to the end of the last piece.
std::int64_t RemainingInChain(const TxBaseRecord* record, std::int32_t pos) {
  // Only the first piece is partly used up: at pos 10 of a 30-byte piece followed by one of 20
  // bytes, 40 remain. The sum is 64-bit so that a long chain can't overflow it.
  std::int64_t total = std::int64_t{record->Get_DataSize()} - pos;
  for (const TxBaseRecord* p = record->Continue.get(); p != nullptr; p = p->Continue.get())
    total += p->Get_DataSize();
  return total;
}

TExcelString::TBuffer ReadBuffer(TxBaseRecord*& record, std::int32_t& pos, std::int32_t size) {
  // The whole size is allocated at once, so callers must first have checked it against the chain.
  // Record and pos are references, which lets the next read carry on where this one ends.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  BitOps::ReadMem(record, pos, *bytes, 0, size, nullptr);
  return bytes;
}

bool SameBytes(const TExcelString::TBuffer& a, std::int32_t aSize, const TExcelString::TBuffer& b,
               std::int32_t bSize) {
  if (aSize != bSize) return false;
  // A missing buffer is compared as an empty span, so a null pointer is never dereferenced.
  const std::span<const std::uint8_t> x =
      a ? std::span<const std::uint8_t>(*a) : std::span<const std::uint8_t>();
  const std::span<const std::uint8_t> y =
      b ? std::span<const std::uint8_t>(*b) : std::span<const std::uint8_t>();
  return BitOps::CompareMem(x, y);
}

}  // namespace

TExcelString TExcelString::Create(TStrLenLength strLenLength, TxBaseRecord*& record, std::int32_t& pos,
                                  bool keepExtraData) {
  TExcelString s;
  s.StrLenLength = strLenLength;
  std::uint8_t b[4] = {};
  BitOps::ReadMem(record, pos, b, 0, strLenLength == 1 ? 1 : 2, nullptr);
  // The low byte comes first: 0x2C then 0x01 gives 44 + 256 = 300 characters.
  const std::int32_t count = strLenLength == 1 ? b[0] : b[0] | b[1] << 8;
  // An empty LABEL body of exactly 8 bytes carries no flags byte.
  if (count == 0 && record->Continue == nullptr && record->Get_DataSize() == 8) return s;

  BitOps::ReadMem(record, pos, b, 0, 1, nullptr);
  const std::uint8_t flags = b[0];
  if (flags & 8) {
    BitOps::ReadMem(record, pos, b, 0, 2, nullptr);
    // The file stores a number of runs of 4 bytes each, while the field holds bytes: 3 runs give
    // 12.
    s.RichRunsSize = 4 * (b[0] | b[1] << 8);
  }
  if (flags & 4) {
    BitOps::ReadMem(record, pos, b, 0, 4, nullptr);
    const std::uint32_t size = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                               std::uint32_t{b[3]} << 24;
    // A plain cast would make sizes from 0x80000000 up negative, and they would then lower the sum
    // tested below.
    s.FarEastDataSize = rtl::CheckedNarrow<std::int32_t>(size);
  }
  // A count or size from the file must fit in what the chain still holds before anything is
  // allocated for it; every character takes at least one byte.
  if (std::int64_t{count} + s.RichRunsSize + s.FarEastDataSize > RemainingInChain(record, pos))
    XlsMessages::ThrowException(XlsErr{14});

  // The flags kept are those ReadStr leaves in actual, but whether run and far-east bytes follow
  // is still decided by the flags read from the header.
  std::uint8_t actual = flags;
  StrOps::ReadStr(record, pos, s.Data, flags, actual, count);
  s.OptionFlags = actual;
  if (keepExtraData) {
    if (flags & 8) s.RichRuns = ReadBuffer(record, pos, s.RichRunsSize);
    if (flags & 4) s.FarEastData = ReadBuffer(record, pos, s.FarEastDataSize);
  }
  s.Hash = HashCoder::Hash(s.Data);
  return s;
}

TExcelString TExcelString::Create(TExcelFile* workbook, TStrLenLength strLenLength,
                                  const std::u16string& text, std::span<const TRTFRun> runs,
                                  bool force16Bit) {
  TExcelString s;
  s.StrLenLength = strLenLength;
  // The count must fit its field: 300 characters are refused with a 1-byte count but accepted with
  // a 2-byte one, whose limit is 65535.
  if ((strLenLength == 1 && text.size() > 255) || text.size() > 0xFFFF)
    XlsMessages::ThrowException(XlsErr{15});
  s.OptionFlags = force16Bit || StrOps::IsWide(text) ? 1 : 0;
  if (!runs.empty()) {
    // Only runs need the workbook, so plain text may be created with a null one.
    if (workbook == nullptr) TTbnMessages::ThrowException(TbnErr{0});
    s.OptionFlags |= 8;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(TRTFRun::ToRawByteArray(*workbook, runs));
    // Taking the size from the bytes themselves keeps the two equal, which CopyToPtr insists on.
    s.RichRunsSize = static_cast<std::int32_t>(bytes->size());
    s.RichRuns = std::move(bytes);
  }
  s.Data = text;
  s.Hash = HashCoder::Hash(s.Data);
  return s;
}

std::int32_t TExcelString::TotalSize() const {
  // The extra 1 is the flags byte. Five 8-bit characters with a 2-byte count and two runs take 5 +
  // 3 + 2 + 8 = 18 bytes. The count bytes are included even though CopyToPtr can be told to leave
  // them out.
  std::int32_t size =
      rtl::CheckedAdd(static_cast<std::int32_t>(Data.size()) * Get_CharSize(), StrLenLength + 1);
  if (Get_HasRichText()) size = rtl::CheckedAdd(size, rtl::CheckedAdd(2, RichRunsSize));
  if (Get_HasFarInfo()) size = rtl::CheckedAdd(size, rtl::CheckedAdd(4, FarEastDataSize));
  return size;
}

void TExcelString::CopyToPtr(std::span<std::uint8_t> data, std::int32_t pos, bool writeLength) const {
  const auto count = static_cast<std::int32_t>(Data.size());
  if (writeLength) {
    if (StrLenLength == 1) {
      rtl::CheckSpan(data.size(), pos, 1);
      data[pos++] = static_cast<std::uint8_t>(count);
    } else {
      BitOps::SetWord(data, pos, static_cast<std::uint16_t>(count));
      pos += 2;
    }
  }
  rtl::CheckSpan(data.size(), pos, 1);
  data[pos++] = OptionFlags;
  if (Get_HasRichText()) {
    // Back from bytes to a number of runs, the reverse of the multiplication in Create.
    BitOps::SetWord(data, pos, static_cast<std::uint16_t>(RichRunsSize / 4));
    pos += 2;
  }
  if (Get_HasFarInfo()) {
    BitOps::SetCardinal(data, pos, FarEastDataSize);
    pos += 4;
  }
  if (count > 0) {
    const std::int32_t charSize = Get_CharSize();
    rtl::CheckSpan(data.size(), pos, std::int64_t{count} * charSize);
    for (std::int32_t i = 0; i < count; ++i) {
      const char16_t c = Data[i];
      if (charSize == 1) {
        // Data and OptionFlags can be changed separately, so the width is checked again for each
        // character; 0x20AC would otherwise lose its high byte.
        if (c > 0xFF) XlsMessages::ThrowException(XlsErr{15});
        data[pos + i] = static_cast<std::uint8_t>(c);
      } else {
        data[pos + 2 * i] = static_cast<std::uint8_t>(c);
        data[pos + 2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
      }
    }
    pos += count * charSize;
  }
  const auto copyBuffer = [&](const TBuffer& buffer, std::int32_t size) {
    if (size == 0) return;
    // The sizes are already in the output here, so going on without matching bytes would announce
    // data that never follows.
    if (buffer == nullptr || static_cast<std::int32_t>(buffer->size()) != size)
      TTbnMessages::ThrowException(TbnErr{0});
    rtl::CheckSpan(data.size(), pos, size);
    std::copy(buffer->begin(), buffer->end(), data.begin() + pos);
    pos += size;
  };
  if (Get_HasRichText()) copyBuffer(RichRuns, RichRunsSize);
  if (Get_HasFarInfo()) copyBuffer(FarEastData, FarEastDataSize);
}

// Text, flags and hash stay. A rich string therefore still writes its run count, now zero, and no
// run bytes.
void TExcelString::Dispose() {
  RichRuns.reset();
  FarEastData.reset();
  RichRunsSize = 0;
  FarEastDataSize = 0;
}

// The length comparison must come before memcmp, which reads that many units from both sides.
// StrLenLength is not compared, so the same text matches whatever the width of its count.
bool TExcelString::Equals(const TExcelString& other) const {
  // memcmp rather than the string's own comparison, which goes unit by unit: the string table asks
  // this for every text a cell is given.
  return OptionFlags == other.OptionFlags && Data.size() == other.Data.size() &&
         std::memcmp(Data.data(), other.Data.data(), Data.size() * sizeof(char16_t)) == 0 &&
         SameBytes(RichRuns, RichRunsSize, other.RichRuns, other.RichRunsSize) &&
         SameBytes(FarEastData, FarEastDataSize, other.FarEastData, other.FarEastDataSize);
}

}  // namespace tabulon
