/*
 * Turns single-cell values (blank, number, RK, Boolean or error) into record bytes and back, and
 * splits multi-cell MULRK and MULBLANK bodies into packed cells. The Create methods read a loaded
 * body past its first six bytes, and SaveToStream writes just that part again. A run of
 * neighbouring RK or blank cells is written as one record by three calls in order: first, any
 * number of middles, last. In the other direction ExtractOneRecord takes out one cell per call,
 * with Position as the cursor.
 */
#include "engine/model/cell_value_records.h"

#include <bit>
#include <cmath>

#include "engine/core/bit_ops.h"
#include "engine/core/cell_value.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/model/packed_cell.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Low half first, the order in which TNumberRecord::Create reads offsets 6 and 10.
void WriteDouble(IDataStream& stream, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  stream.Write32(static_cast<std::uint32_t>(bits));
  stream.Write32(static_cast<std::uint32_t>(bits >> 32));
}

// Accepts columns 0 to 255. The message counts from one, so column 256 is reported as 257 against
// the limit 256.
void CheckMulLastCol(std::int32_t col) {
  if (col < 0 || col > 255) XlsMessages::ThrowException(XlsErr{50}, {std::int64_t{col} + 1, 256});
}

}  // namespace

// ---- TBlankRecord

TBlankRecord* TBlankRecord::Instance() {
  static TBlankRecord instance;
  return &instance;
}

std::unique_ptr<TBaseRecord> TBlankRecord::DoCopyTo(TSheetInfo* sheetInfo) const { return MemberwiseClone(); }

std::unique_ptr<TBaseRecord> TBlankRecord::MemberwiseClone() const {
  // The pointer wraps a static object, so it must be given up through ReleaseRecVirt; its ordinary
  // destruction would delete memory that never came from the heap.
  return std::unique_ptr<TBaseRecord>(Instance());
}

void TBlankRecord::ReleaseRecVirt(std::unique_ptr<TBaseRecord> self) { static_cast<void>(self.release()); }

double TBlankRecord::GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const {
  kind = TCellValueKind::Empty;
  // No error: the codes from ErrCodeToTbnFormulaErrorValue end at 43, so 0xFF can't be taken for
  // one.
  errorCode = 0xFF;
  return 0;
}

void TBlankRecord::SaveFirstMulBlank(IDataStream& stream, TSaveData& saveData, std::int32_t row,
                                     std::int32_t col, std::int32_t xf, std::int32_t runSize) {
  // runSize counts the header, the length field does not. Three blanks take 10 + 2 + 4 = 16 bytes,
  // which gives a length of 12.
  stream.WriteHeader(0x00BE, static_cast<std::uint16_t>(runSize - kRecordHeaderSize));
  stream.WriteRow(row);
  stream.WriteCol(col);
  stream.Write16(saveData.GetBiff8FromCellXF(xf));
}

void TBlankRecord::SaveMidMulBlank(IDataStream& stream, TSaveData& saveData, std::int32_t xf) {
  stream.Write16(saveData.GetBiff8FromCellXF(xf));
}

void TBlankRecord::SaveLastMulBlank(IDataStream& stream, TSaveData& saveData, std::int32_t col,
                                    std::int32_t xf) {
  // Checked before the column is narrowed to 16 bits. The header and earlier cells are already in
  // the stream by now.
  CheckMulLastCol(col);
  stream.Write16(saveData.GetBiff8FromCellXF(xf));
  stream.Write16(static_cast<std::uint16_t>(col));
}

// ---- TNumberRecord

std::unique_ptr<TNumberRecord> TNumberRecord::Create(const TxBaseRecord& data) {
  const std::uint64_t low = static_cast<std::uint64_t>(data.GetCardinal(6));
  const std::uint64_t high = static_cast<std::uint64_t>(data.GetCardinal(10));
  // The shift binds tighter than the or, so the second word lands in bits 32 to 63.
  return std::make_unique<TNumberRecord>(std::bit_cast<double>(low | high << 32));
}

std::unique_ptr<TBaseRecord> TNumberRecord::MemberwiseClone() const {
  return std::make_unique<TNumberRecord>(Value);
}

void TNumberRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  // This test must agree with Get_GetId and TotalSizeNoHeaders: two bytes of data go with id
  // 0x0205 and size 8, eight bytes with 0x0203 and 14.
  if (!IsFinite()) {
    const std::uint8_t error[2] = {static_cast<std::uint8_t>(TTbnFormulaErrorValue::ErrNum), 1};
    stream.Write(error, 2);
    return;
  }
  WriteDouble(stream, Value);
}

TCellValue TNumberRecord::GetValue(ICellList* cellList, const TWState* options) const {
  return TCellValue(Value);
}

double TNumberRecord::GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const {
  // A value that is not finite is still reported as a number here; only saving turns it into an
  // error.
  kind = TCellValueKind::Number;
  errorCode = 0xFF;
  return Value;
}

// ---- TRKRecord

TRKRecord::TRKRecord(double value) {
  if (!EncodeRK(RK, value)) TTbnMessages::ThrowException(TbnErr{1}, {value});
}

std::unique_ptr<TRKRecord> TRKRecord::FromRK(std::int32_t rk) {
  // The default constructor is private, out of reach of make_unique.
  std::unique_ptr<TRKRecord> r(new TRKRecord());
  r->RK = rk;
  return r;
}

std::unique_ptr<TRKRecord> TRKRecord::Create(const TxBaseRecord& data) {
  return FromRK(static_cast<std::int32_t>(data.GetCardinal(6)));
}

// Bit 0 of an RK means "divide by 100", bit 1 means "integer in the upper 30 bits"; without bit 1
// those 30 bits are the top of a double. On failure rk is left untouched.
bool TRKRecord::EncodeRK(std::int32_t& rk, double value) {
  // The bound keeps the product by 100 below overflow. NaN passes both comparisons and is turned
  // away in the loop.
  if (value > 1e300 || value < -1e300) return false;
  if (value == 0) value = 0;  // -0 as +0
  for (std::int32_t flag = 0; flag <= 1; ++flag) {
    const double x = flag == 0 ? value : value * 100;
    if (std::isinf(x) || std::isnan(x)) return false;
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto high = static_cast<std::uint32_t>(bits >> 32);
    std::int32_t candidate = 0;
    // The low two bits must be free for the flags. Small integers fit here too: 100 is 0x40590000.
    if (static_cast<std::uint32_t>(bits) == 0 && (high & 3) == 0) {
      candidate = static_cast<std::int32_t>(high + static_cast<std::uint32_t>(flag));
    } else if (std::floor(x) == x && x >= -536870912.0 && x <= 536870911.0) {
      // The range is that of a signed 30-bit integer. 1234567 needs too many mantissa bits for the
      // form above and becomes 1234567 * 4 + 2 = 4938270. Multiplying as unsigned keeps negative
      // values defined, and the shift in GetValue brings the sign back.
      candidate = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(x)) * 4u +
                                            2u + static_cast<std::uint32_t>(flag));
    } else {
      continue;
    }
    // The product by 100 may have been rounded (21210.260000000002 becomes 2121026): only a form
    // that gives the value back exactly will do.
    if (GetValue(candidate) == value) {
      rk = candidate;
      return true;
    }
  }
  return false;
}

void TRKRecord::SaveFirstMulRK(IDataStream& stream, TSaveData& saveData, std::int32_t row, std::int32_t col,
                               std::int32_t xf, std::int32_t rk, std::int32_t runSize) {
  // Three RK cells take 14 + 6 + 8 = 28 bytes, so the length is 24: row, first column, three items
  // of six bytes, last column.
  stream.WriteHeader(0x00BD, static_cast<std::uint16_t>(runSize - kRecordHeaderSize));
  stream.WriteRow(row);
  stream.WriteCol(col);
  stream.Write16(saveData.GetBiff8FromCellXF(xf));
  stream.Write32(rk);
}

void TRKRecord::SaveMidMulRK(IDataStream& stream, TSaveData& saveData, std::int32_t xf, std::int32_t rk) {
  stream.Write16(saveData.GetBiff8FromCellXF(xf));
  stream.Write32(rk);
}

void TRKRecord::SaveLastMulRK(IDataStream& stream, TSaveData& saveData, std::int32_t col, std::int32_t xf,
                              std::int32_t rk) {
  CheckMulLastCol(col);
  stream.Write16(saveData.GetBiff8FromCellXF(xf));
  stream.Write32(rk);
  stream.Write16(static_cast<std::uint16_t>(col));
}

// Copies the encoded bits, with no decoding and encoding again.
std::unique_ptr<TBaseRecord> TRKRecord::MemberwiseClone() const { return FromRK(RK); }

void TRKRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  stream.Write32(RK);
}

TCellValue TRKRecord::GetValue(ICellList* cellList, const TWState* options) const {
  return TCellValue(GetValue(RK));
}

double TRKRecord::GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const {
  kind = TCellValueKind::Number;
  errorCode = 0xFF;
  return GetValue(RK);
}

// ---- TBoolErrRecord

std::unique_ptr<TBoolErrRecord> TBoolErrRecord::Create(const TxBaseRecord& data) {
  // Both bytes are checked together, since indexing the data makes no check.
  rtl::CheckSpan(data.Data.size(), 6, 2);
  return std::make_unique<TBoolErrRecord>(data.Data[6], data.Data[7]);
}

// Maps unknown codes to one that can be shown: 99 becomes 42.
std::uint8_t TBoolErrRecord::ErrCodeToTbnFormulaErrorValue(std::uint8_t code) {
  switch (code) {
    case 0:
    case 7:
    case 15:
    case 23:
    case 29:
    case 36:
    case 42:
    case 43:
      return code;
    default:
      return 42;
  }
}

std::unique_ptr<TBaseRecord> TBoolErrRecord::MemberwiseClone() const {
  return std::make_unique<TBoolErrRecord>(Value, IsError);
}

void TBoolErrRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  // The stored code goes out as it was read, so an unknown one survives loading and saving in this
  // format.
  const std::uint8_t bytes[2] = {Value, IsError};
  stream.Write(bytes, 2);
}

TCellValue TBoolErrRecord::GetValue(ICellList* cellList, const TWState* options) const {
  if (IsError != 0)
    return TCellValue(static_cast<TTbnFormulaErrorValue>(ErrCodeToTbnFormulaErrorValue(Value)));
  return TCellValue(Value != 0);
}

double TBoolErrRecord::GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const {
  if (IsError != 0) {
    kind = TCellValueKind::Error;
    errorCode = ErrCodeToTbnFormulaErrorValue(Value);
    return 0;
  }
  kind = TCellValueKind::Boolean;
  errorCode = 0xFF;
  // Any nonzero byte counts as true and gives exactly 1.
  return Value != 0 ? 1 : 0;
}

// ---- MULRK / MULBLANK

std::int32_t TMultipleValueRecord::NextXF() const {
  // Items start after the row and first column, four bytes in. For the third MULRK cell, Position
  // 2, the XF is at 4 + 6 * 2 = 16 and the RK at 18. Without a map the file's own index is used.
  const std::int32_t fileXF = GetWord(4 + ItemSize * Position);
  return XFMap != nullptr ? XFMap->GetCellXF2007(fileXF) : fileXF;
}

std::unique_ptr<TBaseRecord> TMulRKRecord::MemberwiseClone() const {
  auto copy = std::make_unique<TMulRKRecord>(XFMap, Data);
  // The copy goes on from the same cell, not from the first.
  copy->Position = Position;
  copy->ItemSize = ItemSize;
  return copy;
}

// Call only while Eof() is false. Column, XF and RK all depend on Position, so it moves on after
// the three reads.
TCell TMulRKRecord::ExtractOneRecord() {
  const std::int32_t col = NextCol();
  const std::int32_t xf = NextXF();
  const auto rk = static_cast<std::int32_t>(GetCardinal(6 + ItemSize * Position));
  ++Position;
  return TCell::CreateRK(col, xf, rk);
}

std::unique_ptr<TBaseRecord> TMulBlankRecord::MemberwiseClone() const {
  auto copy = std::make_unique<TMulBlankRecord>(XFMap, Data);
  copy->Position = Position;
  return copy;
}

// The same steps with items of two bytes, the XF alone. Three blanks make 12 bytes, and Eof()
// turns true at Position 3, where 4 + 2 * 4 reaches 12.
TCell TMulBlankRecord::ExtractOneRecord() {
  const std::int32_t col = NextCol();
  const std::int32_t xf = NextXF();
  ++Position;
  return TCell::CreateBlank(col, xf);
}

}  // namespace tabulon
