/*
 * Raw records keep a body in `Data` and own their continuation pieces as a singly linked chain
 * through `Continue`. Saving, sizing, copying and freeing walk that chain in a loop, and the sizes
 * count a header per piece just as saving writes one, so the two must change together.
 * `MemberwiseClone` copies a single piece without its followers, and `DoCopyTo` builds on it to
 * rebuild the whole chain. The marker record raises on copying, saving and sizing, while the
 * one-value readers decode a body directly and answer zero or false when it is too short.
 */
#include "engine/records/base_record.h"

#include <bit>

#include "engine/core/bit_ops.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

std::int32_t TRecordHeader::Get_Size() const {
  if (Size > kMaxRecordDataSize) RaiseExcelInvalid();
  return Size;
}

void TRecordHeader::RaiseExcelInvalid() { XlsMessages::ThrowException(XlsErr{4}); }

// The braces give `CellXFOffsets` one element of value 0 rather than no elements, so
// `GetBiff8FromCellXF` starts with an offset of 0.
TSaveData::TSaveData(TExcelFile* excelFile, TBorderList* borders, TWorkbookGlobals* globals,
                     std::int32_t xlsWriterVersion, std::uint8_t errorActions)
    : ErrorActions(errorActions),
      ExcelFile(excelFile),
      Borders(borders),
      Globals(globals),
      XlsWriterVersion(xlsWriterVersion),
      CellXFOffsets{0} {}

TSaveData::TSaveData(TExcelFile* excelFile, TBorderList* borders, TWorkbookGlobals* globals,
                     std::int32_t xlsWriterVersion, std::uint8_t errorActions, std::uint8_t repeatableOptions,
                     bool repeatable)
    : TSaveData(excelFile, borders, globals, xlsWriterVersion, errorActions) {
  RepeatableOptions = repeatableOptions;
  Repeatable = repeatable;
}

// With 21 entries in `StyleXFMap` and a first offset of 2, cell XF 1 becomes 1 + 21 + 2 = 24,
// while cell XF 0 stays 15 whatever the map holds.
std::uint16_t TSaveData::GetBiff8FromCellXF(std::int32_t xf) const {
  if (xf < 0) return 0;
  if (xf == 0) return 15;
  const std::int64_t offset = CellXFOffsets.empty() ? 0 : CellXFOffsets[0];
  return static_cast<std::uint16_t>(xf + static_cast<std::int64_t>(StyleXFMap.size()) + offset);
}

// ---- TxBaseRecord

TxBaseRecord::TxBaseRecord(std::int32_t id, std::vector<std::uint8_t> data,
                           std::unique_ptr<TContinueRecord>& continueChain)
    : Id(id), Data(std::move(data)), Continue(std::move(continueChain)) {}

TxBaseRecord::TxBaseRecord(std::int32_t id, std::vector<std::uint8_t> data) : Id(id), Data(std::move(data)) {}

// Moving `next->Continue` out empties it before the old piece is deleted, so that piece's own
// destructor finds no chain to walk.
TxBaseRecord::~TxBaseRecord() {
  // Pieces are freed one after the other: a long chain must not recurse once per piece.
  std::unique_ptr<TContinueRecord> next = std::move(Continue);
  while (next) next = std::move(next->Continue);
}

std::int32_t TxBaseRecord::GetWord(std::int32_t pos) const { return BitOps::GetWord(Data, pos); }

// The cast restores the sign: a stored word of 0xFFFF comes back as -1.
std::int16_t TxBaseRecord::GetInt16(std::int32_t pos) const {
  return static_cast<std::int16_t>(BitOps::GetWord(Data, pos));
}

// Just the low 16 bits of `value` are kept, so -1 is stored as 0xFFFF.
void TxBaseRecord::SetWord(std::int32_t pos, std::int32_t value) {
  BitOps::SetWord(Data, pos, static_cast<std::uint16_t>(value));
}

std::int64_t TxBaseRecord::GetCardinal(std::int32_t pos) const { return BitOps::GetCardinal(Data, pos); }

void TxBaseRecord::SetCardinal(std::int32_t pos, std::int64_t value) {
  BitOps::SetCardinal(Data, pos, value);
}

// The span must be checked before the iterators are formed, since moving them past the body is
// undefined. Earlier contents of `result` are replaced.
void TxBaseRecord::GetArray(std::int32_t pos, std::int32_t count, std::vector<std::uint8_t>& result) const {
  rtl::CheckSpan(Data.size(), pos, count);
  result.assign(Data.begin() + pos, Data.begin() + pos + count);
}

void TxBaseRecord::SaveDataToStream(IDataStream& stream, std::span<const std::uint8_t> data) const {
  stream.WriteHeader(static_cast<std::uint16_t>(Id), static_cast<std::uint16_t>(data.size()));
  stream.Write(data, static_cast<std::int32_t>(data.size()));
}

std::unique_ptr<TBaseRecord> TxBaseRecord::MemberwiseClone() const {
  return std::make_unique<TxBaseRecord>(Id, Data);
}

// `MemberwiseClone` is virtual, so the copy keeps the class of a subclass that overrides it. It
// must return a `TxBaseRecord` with an empty `Continue`, because the cast and the chain building
// below rely on both.
std::unique_ptr<TBaseRecord> TxBaseRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  std::unique_ptr<TBaseRecord> copy = MemberwiseClone();
  auto* raw = static_cast<TxBaseRecord*>(copy.get());
  // The chain is copied piece by piece into the copy's own chain.
  std::unique_ptr<TContinueRecord>* tail = &raw->Continue;
  for (const TContinueRecord* piece = Continue.get(); piece != nullptr; piece = piece->Continue.get()) {
    std::unique_ptr<TBaseRecord> pieceCopy = piece->MemberwiseClone();
    tail->reset(static_cast<TContinueRecord*>(pieceCopy.release()));
    // `tail` moves on to the empty slot of the piece just attached, which keeps the pieces in
    // their order without searching for the end each time.
    tail = &(*tail)->Continue;
  }
  return copy;
}

// The length check runs piece by piece, so the pieces ahead of an oversized one are already in the
// stream when it raises.
void TxBaseRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  for (const TxBaseRecord* piece = this; piece != nullptr; piece = piece->Continue.get()) {
    // A record header counts 16 bits: a longer body is refused, never written with a wrapped length.
    if (piece->Data.size() > 0xFFFF) XlsMessages::ThrowException(XlsErr{3}, {piece->Id});
    stream.WriteHeader(static_cast<std::uint16_t>(piece->Id), static_cast<std::uint16_t>(piece->Data.size()));
    stream.Write(piece->Data, piece->Get_DataSize());
  }
}

// A body of 10 bytes with one piece of 6 gives (10 + 4) + (6 + 4) = 24.
std::int32_t TxBaseRecord::TotalSize() const {
  std::int32_t total = 0;
  for (const TxBaseRecord* piece = this; piece != nullptr; piece = piece->Continue.get())
    total = rtl::CheckedAdd(total, rtl::CheckedAdd(piece->Get_DataSize(), kRecordHeaderSize));
  return total;
}

std::int32_t TxBaseRecord::TotalSizeNoHeaders() const {
  std::int32_t total = 0;
  for (const TxBaseRecord* piece = this; piece != nullptr; piece = piece->Continue.get())
    total = rtl::CheckedAdd(total, piece->Get_DataSize());
  return total;
}

// ---- TContinueRecord

std::unique_ptr<TBaseRecord> TContinueRecord::MemberwiseClone() const {
  return std::make_unique<TContinueRecord>(Id, Data);
}

// A chain is extended at its last piece. `next` is taken by value, so when this raises, the
// refused piece is freed along with whatever follows it.
void TContinueRecord::AddContinue(std::unique_ptr<TContinueRecord> next) {
  if (Continue != nullptr) TTbnMessages::ThrowException(TbnErr{0});
  Continue = std::move(next);
}

// ---- TNotStorableRecord

std::unique_ptr<TBaseRecord> TNotStorableRecord::DoCopyTo(TSheetInfo*) const {
  TTbnMessages::ThrowException(TbnErr{0});
}

void TNotStorableRecord::SaveToStream(IDataStream&, TSaveData&, std::int32_t) const {
  TTbnMessages::ThrowException(TbnErr{0});
}

std::int32_t TNotStorableRecord::TotalSize() const { TTbnMessages::ThrowException(TbnErr{0}); }

std::int32_t TNotStorableRecord::TotalSizeNoHeaders() const { TTbnMessages::ThrowException(TbnErr{0}); }

// ---- one-value records

std::int32_t TWordRecord::Value(std::span<const std::uint8_t> data) {
  return data.size() < 2 ? 0 : BitOps::GetWord(data, 0);
}

// Just the word 1 counts as true; 2 or 0xFFFF reads as false, as does a body under 2 bytes.
bool TBoolRecord::Value(std::span<const std::uint8_t> data) {
  return data.size() >= 2 && BitOps::GetWord(data, 0) == 1;
}

double TDoubleRecord::Value(std::span<const std::uint8_t> data) {
  if (data.size() < 8) return 0;
  std::uint64_t bits = 0;
  // The lowest byte comes first in the body, so the loop starts at byte 7 to build the same bits
  // on any host: six zero bytes, then F0 3F, give 0x3FF0000000000000, which is 1.0.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | data[static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

}  // namespace tabulon
