/*
 * Moves numbers in and out of little-endian record bytes, reads data that runs over chained
 * records, and maps cell positions between the binary grid and the engine's. Byte access checks
 * its span before touching memory, and the bounded counters test the new value before storing it.
 * ReadMem follows the Continue chain and changes the caller's record and position as it goes, so
 * successive calls pick up where the last one stopped. The grid helpers raise an error for a
 * position that does not fit, except for chart anchors, which are clamped.
 */
#include "engine/core/bit_ops.h"

#include <algorithm>
#include <cstring>

#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

[[noreturn]] void RaiseErrorReadingRecord() { XlsMessages::ThrowException(XlsErr{14}); }

}  // namespace

std::int32_t BitOps::GetWord(Bytes data, std::int32_t pos) {
  rtl::CheckSpan(data.size(), pos, 2);
  // The bytes are unsigned, so the result lies in 0..65535 and is not negative: 34 12 in hex gives
  // 0x1234.
  return data[pos] | data[pos + 1] << 8;
}

void BitOps::SetWord(MutBytes data, std::int32_t pos, std::uint16_t value) {
  rtl::CheckSpan(data.size(), pos, 2);
  data[pos] = static_cast<std::uint8_t>(value);
  data[pos + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::int64_t BitOps::GetCardinal(Bytes data, std::int32_t pos) {
  rtl::CheckSpan(data.size(), pos, 4);
  // Each byte is widened to 64 bits before its shift, so a high top byte does not turn the result
  // negative: FF FF FF FF gives 4294967295.
  return std::int64_t{data[pos]} | std::int64_t{data[pos + 1]} << 8 | std::int64_t{data[pos + 2]} << 16 |
         std::int64_t{data[pos + 3]} << 24;
}

std::int32_t BitOps::GetInt32(Bytes data, std::int32_t pos) {
  // Reads the same four bytes as GetCardinal but as a signed number, so FF FF FF FF gives -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetCardinal(data, pos)));
}

void BitOps::SetCardinal(MutBytes data, std::int32_t pos, std::int64_t value) {
  rtl::CheckSpan(data.size(), pos, 4);
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) data[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void BitOps::IncWord(MutBytes data, std::int32_t pos, std::int32_t offset, std::int32_t max, XlsErr error) {
  // The sum is formed in 32 bits, so a result below 0 or above 65535 is still visible to the range
  // test before it is narrowed to a word.
  const std::int32_t w = rtl::CheckedAdd(GetWord(data, pos), offset);
  if (w < 0 || w > max) XlsMessages::ThrowException(error, {rtl::CheckedAdd(w, 1), rtl::CheckedAdd(max, 1)});
  SetWord(data, pos, static_cast<std::uint16_t>(w));
}

void BitOps::IncWord(std::int32_t& value, std::int32_t offset, std::int32_t max, XlsErr error) {
  const std::int32_t v = rtl::CheckedAdd(value, offset);
  if (v < 0 || v > max) XlsMessages::ThrowException(error, {rtl::CheckedAdd(v, 1), rtl::CheckedAdd(max, 1)});
  value = v;
}

void BitOps::IncCardinal(MutBytes data, std::int32_t pos, std::int64_t offset) {
  SetCardinal(data, pos, rtl::CheckedAdd(GetCardinal(data, pos), offset));
}

std::int32_t BitOps::GetIncMaxMin(std::int32_t value, std::int32_t increment, std::int32_t max,
                                  std::int32_t min) {
  std::int32_t r = rtl::CheckedAdd(value, increment);
  if (r > max) r = max;
  // The lower bound is applied last, so it wins when the bounds cross: with max 2 and min 3 the
  // result is 3.
  if (r < min) r = min;
  return r;
}

std::int32_t BitOps::GetBool(std::initializer_list<bool> flags) {
  std::int32_t r = 0;
  std::int32_t bit = 0;
  // The first flag goes to bit 0 and each later one a bit higher, so {true, false, true} gives 5.
  for (bool f : flags) r |= BoolToBit(f, bit++);
  return r;
}

void BitOps::ReadMem(TxBaseRecord*& record, std::int32_t& pos, std::uint8_t* target,
                     std::int32_t targetOffset, std::int32_t count, TCoreBaseRecordLoader* loader) {
  // The body runs at least once, so even a count of 0 checks that the record exists and that pos
  // is not past its end.
  do {
    if (record == nullptr) RaiseErrorReadingRecord();
    std::int32_t remaining = record->Get_DataSize() - pos;
    if (remaining < 0) RaiseErrorReadingRecord();
    // The move to the next piece waits until more bytes are wanted. A read that ends exactly at
    // the end of a piece leaves record and pos there, and the next read moves on.
    if (remaining == 0 && count > 0) {
      pos = 0;
      TxBaseRecord* previous = record;
      record = previous->Continue.get();
      if (record == nullptr && loader != nullptr) {
        std::unique_ptr<TxBaseRecord> next = loader->LoadxBaseRecord();
        if (next == nullptr || next->Id != previous->Id) RaiseErrorReadingRecord();
        // The loaded data is hung on the previous piece, which then owns it. That keeps the
        // caller's record pointer valid after this call and lets a later pass over the same chain
        // find the piece without a loader.
        previous->Continue = std::make_unique<TContinueRecord>(next->Id, std::move(next->Data));
        record = previous->Continue.get();
        // Every piece of the header-picture record repeats its fixed 14-byte part.
        if (record->Id == 0x0866) pos = 14;
      }
      if (record == nullptr) RaiseErrorReadingRecord();
    }
    // Worked out again because record and pos may have changed above. A piece shorter than its
    // starting position gives a negative number and raises.
    remaining = record->Get_DataSize() - pos;
    if (remaining < 0) RaiseErrorReadingRecord();
    // Copies what this piece can give and leaves the rest to the next pass: with 10 bytes wanted
    // and 4 left, 4 are copied here and 6 from the pieces that follow.
    const std::int32_t n = std::min(count, remaining);
    if (target != nullptr && n > 0) std::memcpy(target + targetOffset, record->Data.data() + pos, n);
    pos += n;
    targetOffset = rtl::CheckedAdd(targetOffset, n);
    count -= n;
  } while (count > 0);
}

void BitOps::ReadMem(TxBaseRecord*& record, std::int32_t& pos, std::vector<std::uint8_t>& target,
                     std::int32_t targetOffset, std::int32_t count, TCoreBaseRecordLoader* loader) {
  // Unlike the pointer overload, a count of 0 returns before the record is looked at, so a null
  // record is accepted here.
  if (count == 0) return;
  rtl::CheckSpan(target.size(), targetOffset, count);
  ReadMem(record, pos, target.data(), targetOffset, count, loader);
}

void BitOps::ReadMem(TxBaseRecord*& record, std::int32_t& pos, std::vector<std::uint8_t>& target) {
  // Without a loader only pieces already linked to the record can be read; running out of them
  // raises.
  ReadMem(record, pos, target, 0, static_cast<std::int32_t>(target.size()), nullptr);
}

bool BitOps::CompareMem(Bytes a, Bytes b) {
  // The empty test keeps memcmp from being called with the null pointer an empty span may hold.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool BitOps::CompareMem(Bytes a, Bytes b, std::int32_t bOffset) {
  // A negative offset is refused before the cast, which would turn it into a huge unsigned number.
  if (bOffset < 0 || b.size() < static_cast<std::size_t>(bOffset) + a.size()) return false;
  return a.empty() || std::memcmp(a.data(), b.data() + bOffset, a.size()) == 0;
}

bool BitOps::CompareMem(const std::uint8_t* first, std::int32_t firstLength, const std::uint8_t* second,
                        std::int32_t secondLength) {
  if (firstLength != secondLength) return false;
  // Equal lengths of zero or less compare equal without either pointer being read.
  if (firstLength <= 0) return true;
  return std::memcmp(first, second, static_cast<std::size_t>(firstLength)) == 0;
}

std::int32_t BitOps::CompareMemOrdinal(const std::uint8_t* first, std::int32_t firstLength,
                                       const std::uint8_t* second, std::int32_t secondLength) {
  if (first == nullptr) firstLength = 0;
  if (second == nullptr) secondLength = 0;
  // Length decides before content, so the single byte FF sorts before the two bytes 00 00.
  if (firstLength != secondLength) return firstLength < secondLength ? -1 : 1;
  for (std::int32_t i = 0; i < firstLength; ++i) {
    if (first[i] != second[i]) return first[i] < second[i] ? -1 : 1;
  }
  return 0;
}

// ---- Biff8Utils

namespace {
constexpr std::int32_t kBiff8MaxRow = 65535;
constexpr std::int32_t kBiff8MaxCol = 255;
constexpr std::int32_t kEngineMaxRow = 1048575;
constexpr std::int32_t kEngineMaxCol = 16383;
constexpr std::int32_t kMaxXF = 4000;
constexpr std::int32_t kMaxChartPos = 4000;
}  // namespace

std::int32_t Biff8Utils::ExpandBiff8Row(std::int32_t row) {
  // The last row of the binary grid stands for the engine's last row, so a range that reaches the
  // bottom still does after expansion. Other rows pass unchanged.
  return row == kBiff8MaxRow ? TTbnConsts::Max_Rows() : row;
}

std::int32_t Biff8Utils::ExpandBiff8Col(std::int32_t col) {
  return col == kBiff8MaxCol ? TTbnConsts::Max_Columns() : col;
}

std::int32_t Biff8Utils::CheckAndContractBiff8Row(std::int32_t row) {
  // This must come before CheckRow, which would refuse the engine's last row. Thus 1048575 becomes
  // 65535, while 70000 raises an error.
  if (row == kEngineMaxRow) return kBiff8MaxRow;
  CheckRow(row);
  return row;
}

std::int32_t Biff8Utils::CheckAndContractBiff8Col(std::int32_t col) {
  if (col == kEngineMaxCol) return kBiff8MaxCol;
  CheckCol(col);
  return col;
}

void Biff8Utils::CheckRow(std::int32_t row) {
  // The message shows one-based numbers: row 65536 is reported as 65537 against a limit of 65536.
  // Widening before the addition avoids overflow at the largest row value.
  if (row < 0 || row > kBiff8MaxRow)
    XlsMessages::ThrowException(XlsErr{49}, {std::int64_t{row} + 1, kBiff8MaxRow + 1});
}

void Biff8Utils::CheckCol(std::int32_t col) {
  if (col < 0 || col > kBiff8MaxCol)
    XlsMessages::ThrowException(XlsErr{50}, {std::int64_t{col} + 1, kBiff8MaxCol + 1});
}

std::uint16_t Biff8Utils::CheckAndContractRelativeBiff8Row(std::int32_t offset) {
  if (offset < -32768 || offset >= 32767) XlsMessages::ThrowException(XlsErr{49}, {offset, kBiff8MaxRow + 1});
  // The cast keeps the low 16 bits, so an offset of -1 is stored as 65535.
  return static_cast<std::uint16_t>(offset);
}

std::uint8_t Biff8Utils::CheckAndContractRelativeBiff8Col(std::int32_t offset) {
  if (offset < -128 || offset >= 127) XlsMessages::ThrowException(XlsErr{50}, {offset, kBiff8MaxCol + 1});
  return static_cast<std::uint8_t>(offset);
}

void Biff8Utils::CheckXF(std::int32_t index) {
  if (index < 0 || index > kMaxXF) XlsMessages::ThrowException(XlsErr{72});
}

void Biff8Utils::CheckChart(std::int32_t& position, std::int32_t& offset) {
  if (position < 0) {
    position = 0;
    // The offset belongs to the position that was given, so it is dropped once that position is
    // replaced. A position of exactly 0 or 4000 keeps its offset.
    offset = 0;
  } else if (position > kMaxChartPos) {
    position = kMaxChartPos;
    offset = 0;
  }
}

}  // namespace tabulon
