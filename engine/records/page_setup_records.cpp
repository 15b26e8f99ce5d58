/*
 * Edits page layout records in place as raw bytes at fixed offsets, and writes the simpler page
 * values straight from the model. In SETUP the flag word at offset 10 decides whether the
 * printer-related fields mean anything, so their setters initialise the record before storing a
 * value. Range checks come before any change, which leaves the record untouched when a value is
 * refused. The stream writers clamp values instead of raising.
 */
#include "engine/records/page_setup_records.h"

#include <algorithm>
#include <bit>

#include "engine/core/bit_ops.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"
#include "engine/records/pxl_stream.h"
#include "engine/records/record_bytes.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

constexpr std::uint8_t kDefaultSetup[34] = {
    0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x04, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F, 0x01, 0x00};

// Masks for the flag word at offset 10. Portrait is the set state, so landscape is shown by a
// clear bit.
constexpr std::int32_t kPortrait = 0x02;
constexpr std::int32_t kNotInit = 0x04;
constexpr std::int32_t kPageStartUsed = 0x80;

// Both bounds are inclusive. The 64-bit parameters take any 32-bit value without loss.
void CheckRange(std::int64_t value, const char16_t* property, std::int64_t low, std::int64_t high) {
  if (value < low || value > high) XlsMessages::ThrowException(XlsErr{31}, {value, property, low, high});
}

void CheckWord(std::int32_t value, const char16_t* property) { CheckRange(value, property, 0, 65535); }

}  // namespace

// ---- SETUP

TSetupRecord::TSetupRecord()
    : TTypedRawRecord(kSetupId,
                      std::vector<std::uint8_t>(std::begin(kDefaultSetup), std::end(kDefaultSetup))) {}

// Stored values are replaced only while the flag is set, so later calls keep what was set before.
// Initialising changes what other getters report: after Set_Copies on an uninitialised record, the
// resolutions go from 100 to 600 and the paper size from 0 to 1.
void TSetupRecord::InitPrintOptions() {
  if (Get_PrintOptionsNotInit()) {
    SetWord(2, 100);
    SetWord(0, 1);
    SetWord(10, GetWord(10) | kPortrait);
    SetWord(12, 600);
    SetWord(14, 600);
    SetWord(32, 1);
  }
  SetWord(10, GetWord(10) & ~kNotInit);
}

// Leaves the flag word alone: while the not-initialised bit is set, the getters go on reporting
// their defaults instead of these values.
void TSetupRecord::InitXlsx() {
  SetWord(0, 1);
  SetWord(12, 600);
  SetWord(14, 600);
}

std::int32_t TSetupRecord::GetPrintOptions(bool defaultPortrait) const {
  std::int32_t options = GetWord(10);
  // Only the returned word takes the caller's orientation; the record is unchanged and the
  // not-initialised bit stays in the result.
  if ((options & kNotInit) != 0) options = defaultPortrait ? options | kPortrait : options & ~kPortrait;
  return options;
}

bool TSetupRecord::GetPageLandscape(bool defaultLandscape) const {
  if (Get_PrintOptionsNotInit()) return defaultLandscape;
  return (GetWord(10) & kPortrait) == 0;
}

void TSetupRecord::SetPageLandscape(bool landscape) {
  // Must come first: initialising sets portrait and would undo a request for landscape.
  InitPrintOptions();
  SetWord(10, landscape ? GetWord(10) & ~kPortrait : GetWord(10) | kPortrait);
}

// Storing the value before initialising would lose it: a scale of 50 would be overwritten with
// 100.
void TSetupRecord::SetInitialised(std::int32_t pos, std::int32_t value) {
  InitPrintOptions();
  SetWord(pos, value);
}

void TSetupRecord::Set_PaperSize(std::int32_t value) { SetInitialised(0, value); }

void TSetupRecord::Set_Scale(std::int32_t value) {
  CheckWord(value, u"PrintScale");
  SetInitialised(2, value);
}

std::optional<std::int32_t> TSetupRecord::Get_PageStart() const {
  if (!Get_PageStartInitialized()) return std::nullopt;
  // Read as signed, so a stored 0xFFFF gives -1.
  return GetInt16(4);
}

void TSetupRecord::Set_PageStart(std::optional<std::int32_t> value) {
  if (!value.has_value()) {
    // Only the flag is cleared; the old number stays in the body but is no longer reported.
    Set_PageStartInitialized(false);
    return;
  }
  CheckRange(*value, u"PageStart", -32768, 32767);
  Set_PageStartInitialized(true);
  SetWord(4, *value);
}

void TSetupRecord::Set_PageStartInitialized(bool value) {
  SetWord(10, value ? GetWord(10) | kPageStartUsed : GetWord(10) & ~kPageStartUsed);
}

// The fit-to-pages counts do not depend on the not-initialised bit, so setting them leaves the
// print options as they are.
void TSetupRecord::Set_FitWidth(std::int32_t value) {
  CheckWord(value, u"PrintNumberHorizontalPages");
  SetWord(6, value);
}

void TSetupRecord::Set_FitHeight(std::int32_t value) {
  CheckWord(value, u"PrintNumberVerticalPages");
  SetWord(8, value);
}

void TSetupRecord::Set_HPrintRes(std::int32_t value) {
  CheckWord(value, u"PrintXResolution");
  SetInitialised(12, value);
}

void TSetupRecord::Set_VPrintRes(std::int32_t value) {
  CheckWord(value, u"PrintYResolution");
  SetInitialised(14, value);
}

void TSetupRecord::Set_Copies(std::int32_t value) {
  CheckWord(value, u"PrintCopies");
  SetInitialised(32, value);
}

double TSetupRecord::GetDouble(std::int32_t pos) const {
  // A body read from a file can be shorter than the default one, so the 8 bytes are checked first.
  rtl::CheckSpan(Data.size(), pos, 8);
  return TDoubleRecord::Value(std::span(Data).subspan(static_cast<std::size_t>(pos), 8));
}

// Stores the IEEE bits low byte first: 1.0 ends with the bytes F0 3F.
void TSetupRecord::SetDouble(std::int32_t pos, double value) {
  rtl::CheckSpan(Data.size(), pos, 8);
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (std::int32_t i = 0; i < 8; ++i) {
    Data[static_cast<std::size_t>(pos + i)] = static_cast<std::uint8_t>(bits);
    bits >>= 8;
  }
}

// ---- PLS

std::unique_ptr<TPlsRecord> TPlsRecord::FromLongData(std::span<const std::uint8_t> data) {
  // For example, 20,000 bytes become a body of 8,224 and two CONTINUE records of 8,224 and 3,552.
  // Empty data gives a record with an empty body and no continuation.
  constexpr std::size_t kPiece = 8224;
  const std::size_t first = std::min(kPiece, data.size());
  auto record =
      std::make_unique<TPlsRecord>(kPlsId, std::vector<std::uint8_t>(data.begin(), data.begin() + first));
  // Points at the empty link to fill next, so the first CONTINUE and the later ones are attached
  // in the same way.
  std::unique_ptr<TContinueRecord>* tail = &record->Continue;
  for (std::size_t pos = first; pos < data.size(); pos += kPiece) {
    const std::size_t n = std::min(kPiece, data.size() - pos);
    *tail = std::make_unique<TContinueRecord>(
        0x003C, std::vector<std::uint8_t>(data.begin() + pos, data.begin() + pos + n));
    tail = &(*tail)->Continue;
  }
  return record;
}

// ---- one-value page records

void TMarginRecord::SaveMargins(std::int32_t id, IDataStream& stream, double value) {
  // This test must stay the same as in StandardSize, which counts 0 bytes for a negative margin
  // and 12 otherwise.
  if (value < 0) return;
  if (value > 49) value = 49.0;
  stream.WriteHeader(static_cast<std::uint16_t>(id), 8);
  WriteDouble(stream, value);
}

void TDefColWidthRecord::SaveRecord(IDataStream& stream, std::int32_t width) {
  TOneValueRecordWriter::SaveWord(stream, kDefColWidthId, std::clamp(width, 0, 255));
}

void TDefColWidthRecord::SaveToPxl(TPxlStream& stream, std::int32_t width) {
  stream.WriteByte(0x55);
  stream.Write16(0);
  // The width is stored in 1/256 units, so 10 becomes 2560. Clamping first keeps the largest
  // product, 65,280, within 16 bits.
  stream.Write16(static_cast<std::uint16_t>(std::clamp(width, 0, 255) * 256));
  stream.Write16(0);
}

// A default-constructed TWsBool has every option off; this one starts with four of them on, which
// ToWord turns into 0x04C1.
TWsBool TWsBool::Init() {
  TWsBool w;
  w.ShowAutoBreaks = true;
  w.RowSumsBelow = true;
  w.ColSumsRight = true;
  w.DisplayGuts = true;
  return w;
}

TWsBool TWsBoolRecord::GetData(std::span<const std::uint8_t> data) {
  const std::int32_t v = TWordRecord::Value(data);
  auto bit = [v](int i) { return (v & (1 << i)) != 0; };
  TWsBool w;
  w.ShowAutoBreaks = bit(0);
  w.Dialog = bit(4);
  w.ApplyStyles = bit(5);
  w.RowSumsBelow = bit(6);
  w.ColSumsRight = bit(7);
  w.FitToPage = bit(8);
  // Either bit turns the option on, but ToWord uses bit 10 alone: 0x0800 is read as true and
  // written as 0x0400.
  w.DisplayGuts = bit(10) || bit(11);
  w.SyncHoriz = bit(12);
  w.SyncVert = bit(13);
  w.AltExprEval = bit(14);
  w.AltFormulaEntry = bit(15);
  return w;
}

std::int32_t TWsBoolRecord::ToWord(const TWsBool& w) {
  return BitOps::BoolToBit(w.ShowAutoBreaks, 0) | BitOps::BoolToBit(w.Dialog, 4) |
         BitOps::BoolToBit(w.ApplyStyles, 5) | BitOps::BoolToBit(w.RowSumsBelow, 6) |
         BitOps::BoolToBit(w.ColSumsRight, 7) | BitOps::BoolToBit(w.FitToPage, 8) |
         BitOps::BoolToBit(w.DisplayGuts, 10) | BitOps::BoolToBit(w.SyncHoriz, 12) |
         BitOps::BoolToBit(w.SyncVert, 13) | BitOps::BoolToBit(w.AltExprEval, 14) |
         BitOps::BoolToBit(w.AltFormulaEntry, 15);
}

void TWsBoolRecord::SaveWsBool(IDataStream& stream, const TWsBool& value) {
  TOneValueRecordWriter::SaveWord(stream, kWsBoolId, ToWord(value));
}

// ---- GUTS

TGutsRecord::TGutsRecord() : TxBaseRecord(kGutsId, std::vector<std::uint8_t>(8)), NeedsRecalc(true) {}

// The count word holds the level plus one and the gutter grows by 12 for each: level 2 gives 3 and
// 53, level 7 gives 8 and 113, which deeper levels share. The level getters return this stored
// count, so Get_RowLevel gives 3 after Set_RowLevel(2).
void TGutsRecord::SetLevel(std::int32_t gutterPos, std::int32_t countPos, std::int32_t level) {
  if (level <= 0) {
    SetWord(gutterPos, 0);
    SetWord(countPos, 0);
  } else if (level <= 7) {
    SetWord(countPos, level + 1);
    SetWord(gutterPos, 12 * (level + 1) + 17);
  } else {
    SetWord(countPos, 8);
    SetWord(gutterPos, 113);
  }
}

std::unique_ptr<TBaseRecord> TGutsRecord::MemberwiseClone() const {
  auto c = std::make_unique<TGutsRecord>(Id, Data);
  // The flag lives outside Data, so it has to be copied by hand; without this a clone would pass
  // as already computed.
  c->NeedsRecalc = NeedsRecalc;
  return c;
}

// ---- DEFAULTROWHEIGHT

TDefaultRowHeightRecord::TDefaultRowHeightRecord()
    : TTypedRawRecord(kDefaultRowHeightId, std::vector<std::uint8_t>(4)) {
  Set_Height(255);
}

void TDefaultRowHeightRecord::SaveToPxl(TPxlStream& stream, std::int32_t, TPxlSaveData&) const {
  stream.WriteByte(0x25);
  // Bit 1 of the flags becomes a whole word of 1 or 0, while the height is copied unchanged from
  // offset 2 of the body.
  stream.Write16((Get_Flags() & 0x02) != 0 ? 1 : 0);
  stream.Write(Data, 2, 2);
}

}  // namespace tabulon
