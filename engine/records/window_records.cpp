/*
 * Reads, edits and saves the records that describe how the workbook window and its sheets are
 * shown: window, view, zoom, page layout, panes and tab color. Some types keep the raw body and
 * patch words in it. Others parse the body into fields and write a fixed layout back, so anything
 * they do not parse is not preserved, and their clones must copy each field by hand. In the pane
 * record, the two split positions determine which pane numbers exist, and the selection methods
 * all follow that rule.
 */
#include "engine/records/window_records.h"

#include <algorithm>

#include "engine/core/bit_ops.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"
#include "engine/records/pxl_stream.h"
#include "engine/records/record_bytes.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

constexpr std::uint8_t kDefaultWindow1[18] = {0, 0, 0, 0, 0xF9, 0x51, 0x47, 0x31, 0x38,
                                              0, 0, 0, 0, 0,    1,    0,    0x58, 0x02};

// Both bytes must lie inside the body; one that ends earlier, or halfway through the word, yields
// 0.
std::int32_t WordOrZero(const std::vector<std::uint8_t>& data, std::size_t pos) {
  return pos + 2 <= data.size() ? BitOps::GetWord(data, static_cast<std::int32_t>(pos)) : 0;
}

}  // namespace

// ---- WINDOW1

TWindow1Record::TWindow1Record()
    : TxBaseRecord(kWindow1Id,
                   std::vector<std::uint8_t>(std::begin(kDefaultWindow1), std::end(kDefaultWindow1))) {}

TWindow1Record::~TWindow1Record() = default;

void TWindow1Record::AddFutureStorage(std::unique_ptr<TFutureStorageRecord> item) {
  TFutureStorage::Add(FutureStorage, std::move(item));
}

// A stored width of zero reads as 1. BodyToSave uses this getter and the one for height, so a zero
// size is not written to a file either.
std::int32_t TWindow1Record::Get_dxWin() const {
  const std::int32_t v = GetWord(4);
  return v == 0 ? 1 : v;
}

std::int32_t TWindow1Record::Get_dyWin() const {
  const std::int32_t v = GetWord(6);
  return v == 0 ? 1 : v;
}

// Besides the active sheet, this resets the first visible tab to 0 and the number of selected tabs
// to 1. It touches WINDOW1 only; the selected flag in each sheet's WINDOW2 has to be brought into
// line separately.
void TWindow1Record::Set_ActiveSheet(std::int32_t value) {
  SetWord(10, value);
  SetWord(12, 0);
  SetWord(14, 1);
}

std::unique_ptr<TBaseRecord> TWindow1Record::MemberwiseClone() const {
  auto c = std::make_unique<TWindow1Record>(Id, Data);
  // Future storage is held outside Data, so it needs its own deep copy.
  c->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  return c;
}

// Works on a copy, so saving corrects the written bytes without changing the record in memory.
std::vector<std::uint8_t> TWindow1Record::BodyToSave() const {
  std::vector<std::uint8_t> body = Data;
  BitOps::SetWord(body, 4, static_cast<std::uint16_t>(Get_dxWin()));
  BitOps::SetWord(body, 6, static_cast<std::uint16_t>(Get_dyWin()));
  // Byte 9 is the high half of the word at 8, so only the low half survives a save: 0x0138 would
  // go out as 0x38.
  rtl::CheckedAt(body, 9) = 0;
  return body;
}

void TWindow1Record::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  if ((saveData.RepeatableOptions & 4) != 0) return;
  SaveDataToStream(stream, BodyToSave());
  if (Continue != nullptr) Continue->SaveToStream(stream, saveData, 0);
}

void TWindow1Record::SaveToPxl(TPxlStream& stream, std::int32_t, TPxlSaveData&) const {
  const std::vector<std::uint8_t> body = BodyToSave();
  stream.WriteByte(0x3D);
  stream.Write16(0);
  // Of the whole body, only the active sheet word at byte 10 has a place in the Pocket Excel
  // record.
  stream.Write(body, 10, 2);
}

// ---- WINDOW2

TWindow2Record::TWindow2Record(bool isShort)
    : Flags(0x00B6), GridLinesColor(TExcelColor::FromBiff8ColorIndex(0x40)), Length(isShort ? 10 : 18) {}

TWindow2Record::TWindow2Record(std::int32_t id, const std::vector<std::uint8_t>& data) : Id(id) {
  // The two accepted sizes are the short form, which ends before the zoom fields, and the full
  // form. Length remembers which one was read, so a save writes the same form.
  if (data.size() != 10 && data.size() != 18) XlsMessages::ThrowException(XlsErr{4});
  Length = static_cast<std::int32_t>(data.size());
  Flags = BitOps::GetWord(data, 0);
  FirstRow = BitOps::GetWord(data, 2);
  FirstCol = BitOps::GetWord(data, 4);
  GridLinesColor = TExcelColor::FromBiff8ColorIndex(BitOps::GetWord(data, 6));
  if (Length > 10) {
    ZoomPageBreak = BitOps::GetWord(data, 10);
    ZoomNormal = BitOps::GetWord(data, 12);
    Reserved = BitOps::GetWord(data, 14);
  }
}

// The automatic flag wins over the stored color, so a color read from the file stays hidden for as
// long as the flag is set.
TExcelColor TWindow2Record::GetGridLinesColor() const {
  return GetFlag(kAutomaticGridColor) ? TExcelColor::FromBiff8ColorIndex(0x40) : GridLinesColor;
}

void TWindow2Record::SetGridLinesColor(const TExcelColor& color) {
  GridLinesColor = color;
  // Unless the flag is cleared, GetGridLinesColor and SaveToStream would go on using the automatic
  // color and ignore the new one.
  SetFlag(kAutomaticGridColor, false);
}

// Zero passes through unchanged instead of being raised to the minimum. Other values are limited:
// 5 becomes 10 and 500 becomes 400.
std::int32_t TWindow2Record::ClampZoom(std::int32_t percent) {
  if (percent == 0) return 0;
  return std::clamp(percent, 10, 400);
}

// The constructor argument only picks a starting form, since every field is then overwritten. A
// field added to the class must be added here too, or copies will lose it.
std::unique_ptr<TBaseRecord> TWindow2Record::MemberwiseClone() const {
  auto c = std::make_unique<TWindow2Record>(Length == 10);
  c->Flags = Flags;
  c->GridLinesColor = GridLinesColor;
  c->Id = Id;
  c->FirstRow = FirstRow;
  c->FirstCol = FirstCol;
  c->ZoomPageBreak = ZoomPageBreak;
  c->ZoomNormal = ZoomNormal;
  c->Reserved = Reserved;
  c->Length = Length;
  return c;
}

std::unique_ptr<TBaseRecord> TWindow2Record::DoCopyTo(TSheetInfo*) const {
  std::unique_ptr<TBaseRecord> c = MemberwiseClone();
  // A copied sheet must not join the selection of the sheet it came from, so the copy starts
  // unselected.
  static_cast<TWindow2Record&>(*c).Set_Selected(false);
  return c;
}

void TWindow2Record::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  stream.WriteHeader(kWindow2Id, static_cast<std::uint16_t>(Length));
  stream.Write16(static_cast<std::uint16_t>(Flags));
  stream.Write16(static_cast<std::uint16_t>(FirstRow));
  stream.Write16(static_cast<std::uint16_t>(FirstCol));
  const std::int32_t color =
      GetFlag(kAutomaticGridColor)
          ? 0x40
          : GridLinesColor.GetBiff8ColorIndex(saveData.ExcelFile, TAutomaticColor::DefaultForeground);
  stream.Write16(static_cast<std::uint16_t>(color));
  stream.Write16(0);
  // The five words so far fill the short form's 10 bytes, and these four bring the full form to
  // 18. The counts must match the Length given in the header.
  if (Length == 18) {
    stream.Write16(static_cast<std::uint16_t>(ZoomPageBreak));
    stream.Write16(static_cast<std::uint16_t>(ZoomNormal));
    stream.Write16(static_cast<std::uint16_t>(Reserved));
    stream.Write16(0);
  }
}

void TWindow2Record::SaveToPxl(TPxlStream& stream, std::int32_t, TPxlSaveData&) const {
  stream.WriteByte(0x3E);
  stream.Write16(static_cast<std::uint16_t>(FirstRow));
  stream.WriteByte(static_cast<std::uint8_t>(FirstCol));
  // Only the two freeze flags are carried over; the other view flags are dropped.
  std::uint16_t options = 0;
  if (Get_IsFrozen()) options |= 0x0008;
  if (Get_IsFrozenButNoSplit()) options |= 0x0100;
  stream.Write16(options);
}

// ---- SCL

TSCLRecord::TSCLRecord(std::int32_t zoom) : TTypedRawRecord(kSclId, std::vector<std::uint8_t>(4)) {
  Set_Zoom(zoom);
}

// The zoom is stored as a fraction and returned as a whole percentage, with ties rounded to the
// even number. 3/8 is 37.5 and gives 38, while 1/8 is 12.5 and gives 12. A zero denominator counts
// as 100 percent.
std::int32_t TSCLRecord::Get_Zoom() const {
  const std::int64_t den = GetWord(2);
  if (den == 0) return 100;
  const std::int64_t num = std::int64_t{GetWord(0)} * 100;
  std::int64_t q = num / den;
  const std::int64_t twice = 2 * (num % den);
  if (twice > den || (twice == den && q % 2 != 0)) ++q;
  return static_cast<std::int32_t>(q);
}

// With a denominator of 100, Get_Zoom returns exactly the limited value. Unlike
// TWindow2Record::ClampZoom, zero is not special here and becomes 10.
void TSCLRecord::Set_Zoom(std::int32_t percent) {
  SetWord(0, std::clamp(percent, 10, 400));
  SetWord(2, 100);
}

// ---- PLV

TPlvRecord::TPlvRecord(std::int32_t zoom, bool pageLayoutView, bool rulerShown, bool whiteSpaceHidden)
    : TTypedRawRecord(kPlvId, FrtHeaderBody(kPlvId, 16)) {
  // The shared header fills bytes 0 to 11, so the zoom takes bytes 12 and 13 and the view flags
  // byte 14.
  SetWord(12, zoom);
  Data[14] =
      static_cast<std::uint8_t>((pageLayoutView ? 1 : 0) | (rulerShown ? 2 : 0) | (whiteSpaceHidden ? 4 : 0));
}

// Changes only the bits in the mask, so the other view flags in the byte keep their values.
void TPlvRecord::SetBit(std::uint8_t mask, bool value) {
  std::uint8_t& b = rtl::CheckedAt(Data, 14);
  b = value ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
}

// ---- PANE

TPaneRecord::TPaneRecord(std::int32_t id, const std::vector<std::uint8_t>& data) : Id(id) {
  X = BitOps::GetWord(data, 0);
  Y = BitOps::GetWord(data, 2);
  FirstRow = BitOps::GetWord(data, 4);
  FirstCol = BitOps::GetWord(data, 6);
  // The active pane may be missing from the body and then reads as 0, while the four words before
  // it are read without that allowance.
  ActivePane = WordOrZero(data, 8);
}

// Moves the active pane to one that exists under the current splits. Pane 0 needs both splits, 1 a
// vertical one, 2 a horizontal one, and 3 is always there. With X = 0 and Y = 5, pane 0 becomes 2
// and pane 1 becomes 3.
void TPaneRecord::EnsureSelectedVisible() {
  const bool vertical = X > 0;
  const bool horizontal = Y > 0;
  switch (ActivePane) {
    case 0:
      if (!vertical)
        ActivePane = horizontal ? 2 : 3;
      else if (!horizontal)
        ActivePane = 1;
      break;
    case 1:
      if (!vertical) ActivePane = 3;
      break;
    case 2:
      if (!horizontal) ActivePane = 3;
      break;
    default:
      break;
  }
}

// Derives the pane from the splits alone and ignores ActivePane: the one furthest to the bottom
// and right that exists.
std::int32_t TPaneRecord::ActivePaneForSelection() const {
  const bool vertical = X > 0;
  const bool horizontal = Y > 0;
  if (vertical && horizontal) return 0;
  if (horizontal) return 2;
  if (vertical) return 1;
  return 3;
}

bool TPaneRecord::IncludesPaneForSelection(std::int32_t pane) const {
  const bool vertical = X > 0;
  const bool horizontal = Y > 0;
  // With both splits the number itself is not looked at.
  if (vertical && horizontal) return true;
  if (vertical) return pane == 1 || pane == 3;
  if (horizontal) return pane == 2 || pane == 3;
  return pane == 3;
}

void TPaneRecord::ArrangeInsertRange(std::int32_t top, std::int32_t left, std::int32_t bottom,
                                     std::int32_t right, std::int32_t rowCount, std::int32_t colCount,
                                     bool frozen) {
  // In a frozen pane X and Y count columns and rows. In an unfrozen one they are distances on
  // screen, which inserted cells do not move.
  if (!frozen) return;
  // Only a range spanning all columns shifts whole rows, and only one starting above the split
  // moves it. With Y = 3, inserting row 1 twice gives 5. A negative count removes rows: taking out
  // rows 1 to 4 once would give -1, so the result is held at top, which is 1.
  if (rowCount != 0 && left == 0 && right == TTbnConsts::Max_Columns() && top < Y) {
    Y = std::max(Y + (bottom - top + 1) * rowCount, top);
    // The lower pane is set to start right at the split, so an earlier scroll position is given
    // up.
    FirstRow = Y;
  }
  if (colCount != 0 && top == 0 && bottom == TTbnConsts::Max_Rows() && left < X) {
    X = std::max(X + (right - left + 1) * colCount, left);
    FirstCol = X;
  }
}

std::unique_ptr<TBaseRecord> TPaneRecord::MemberwiseClone() const {
  auto c = std::make_unique<TPaneRecord>();
  c->Id = Id;
  c->Y = Y;
  c->X = X;
  c->FirstRow = FirstRow;
  c->FirstCol = FirstCol;
  c->ActivePane = ActivePane;
  return c;
}

void TPaneRecord::SaveToStream(IDataStream& stream, TSaveData&, std::int32_t) const {
  // Both checks come before the header, so if either raises, no partial record is left in the
  // stream.
  Biff8Utils::CheckRow(FirstRow);
  Biff8Utils::CheckCol(FirstCol);
  stream.WriteHeader(kPaneId, 10);
  stream.Write16(static_cast<std::uint16_t>(X));
  stream.Write16(static_cast<std::uint16_t>(Y));
  stream.Write16(static_cast<std::uint16_t>(FirstRow));
  stream.Write16(static_cast<std::uint16_t>(FirstCol));
  stream.Write16(static_cast<std::uint16_t>(ActivePane));
}

void TPaneRecord::SaveToPxl(TPxlStream& stream, std::int32_t, TPxlSaveData&) const {
  stream.WriteByte(0x41);
  stream.Write16(static_cast<std::uint16_t>(X));
  stream.Write16(static_cast<std::uint16_t>(Y));
  stream.Write16(static_cast<std::uint16_t>(FirstRow));
  stream.Write16(static_cast<std::uint16_t>(FirstCol));
  // The active pane takes one byte here, against a full word in the binary record.
  stream.WriteByte(static_cast<std::uint8_t>(ActivePane));
}

// ---- SYNC

TSyncRecord::TSyncRecord(std::int32_t, const std::vector<std::uint8_t>& data)
    : Row(BitOps::GetWord(data, 0)), Col(BitOps::GetWord(data, 2)) {}

std::unique_ptr<TBaseRecord> TSyncRecord::MemberwiseClone() const {
  // Only the position is carried over. The reading constructor ignores its identifier, and
  // SaveToStream writes the constant one.
  return std::make_unique<TSyncRecord>(Row, Col);
}

void TSyncRecord::SaveToStream(IDataStream& stream, TSaveData&, std::int32_t) const {
  stream.WriteHeader(kSyncId, 4);
  stream.WriteRow(Row);
  stream.WriteCol(Col);
}

// ---- SHEETEXT

TSheetExtRecord::TSheetExtRecord(std::int32_t id, const std::vector<std::uint8_t>& data) : Id(id) {
  // A body under 20 bytes leaves the defaults, one under 40 supplies only the color index, and the
  // full form adds the complete color and two flags.
  if (data.size() < 20) return;
  TabColor = TExcelColor::FromBiff8ColorIndex(data[16] & 0x7F);
  if (data.size() < 40) return;
  // The full form repeats the index at byte 20. The detailed color is used only when both copies
  // agree; otherwise the plain index read above stands.
  if ((data[20] & 0x7F) == (data[16] & 0x7F))
    TabColor = TExcelColor::FromBiff8(data, 24, 32, -1, false, 28, 28);
  CondFmtCalc = (data[20] & 0x80) != 0;
  NotPublished = (data[21] & 0x01) != 0;
}

std::unique_ptr<TBaseRecord> TSheetExtRecord::MemberwiseClone() const {
  auto c = std::make_unique<TSheetExtRecord>(TabColor);
  c->Id = Id;
  c->CondFmtCalc = CondFmtCalc;
  c->NotPublished = NotPublished;
  return c;
}

void TSheetExtRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  std::int32_t index = TabColor.GetBiff8ColorIndex(saveData.ExcelFile, TAutomaticColor::Index127);
  // Only indexes 8 to 63 are kept; the rest become 127. The result fits in seven bits, so the
  // flags 0x80 and 0x100 can be combined with it below without overlap.
  if (index < 8 || index > 63) index = 0x7F;
  std::uint32_t kind = 0;
  std::uint8_t value[4] = {0, 0, 0, 0};
  switch (TabColor.ColorType()) {
    case TColorType::Automatic:
      break;
    case TColorType::RGB: {
      const std::int64_t rgb = TabColor.Get_RGB();
      kind = 2;
      // The color goes out from its highest byte down: 0x112233 is written as 11 22 33, then FF.
      value[0] = static_cast<std::uint8_t>(rgb >> 16);
      value[1] = static_cast<std::uint8_t>(rgb >> 8);
      value[2] = static_cast<std::uint8_t>(rgb);
      value[3] = 0xFF;
      break;
    }
    case TColorType::Theme:
      kind = 3;
      BitOps::SetCardinal(value, 0, static_cast<std::int32_t>(TabColor.Get_Theme()));
      break;
    case TColorType::Indexed:
      kind = 1;
      BitOps::SetCardinal(value, 0, index);
      break;
    default:
      // Raised before the header is written, so an unknown color type adds nothing to the stream.
      XlsMessages::ThrowException(XlsErr{4});
  }
  stream.WriteHeader(kSheetExtId, 40);
  WriteFrtHeader(stream, kSheetExtId);
  // The fields from here must land where the reading constructor looks for them: the size at byte
  // 12, the index at 16, the index with flags at 20, the color kind at 24, its value at 28 and the
  // tint at 32, which ends the body at byte 40.
  stream.Write32(std::uint32_t{40});
  stream.Write32(static_cast<std::uint32_t>(index));
  stream.Write32(static_cast<std::uint32_t>(index | (CondFmtCalc ? 0x80 : 0) | (NotPublished ? 0x100 : 0)));
  stream.Write32(kind);
  stream.Write(value, 4);
  WriteDouble(stream, TabColor.Tint());
}

// ---- custom views

TGuid TUserSViewBeginRecord::Get_CustomView() const { return ReadGuid(Data, 0); }

void TUserSViewEndRecord::SaveRecord(IDataStream& stream) {
  stream.WriteHeader(kUserSViewEndId, 2);
  stream.Write16(1);
}

}  // namespace tabulon
