/*
 * Turns hyperlink records into editable links and back, and keeps a sheet's links in step with
 * edits to its cells. Loading joins continued pieces, parses them through a bounds-checked reader
 * and appends a link; a tip record that follows is attached to the last link. Saving sorts the
 * list, builds each body from the link's fields or from bytes kept as read, and splits it into
 * pieces. The list owns the links while its search index holds bare pointers to them, so changes
 * to the list or to cell ranges must set dirty_, and Loop rebuilds a stale index before searching.
 */
#include "engine/model/hyperlinks.h"

#include <algorithm>
#include <cstring>

#include "engine/core/bit_ops.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"

namespace tabulon {

namespace {
// The longest body one record holds; the rest of a longer link goes in CONTINUE records.
constexpr std::size_t kMaxHLinkPiece = 8224;
constexpr std::uint16_t kContinueRecordId = 0x003C;

// Rounds up: 8224 bytes give 1 piece, 8225 give 2. An empty body still counts as one, because the
// save loop writes its first header whatever the size.
std::int32_t PieceCount(std::size_t bodySize) {
  return bodySize == 0 ? 1 : static_cast<std::int32_t>((bodySize - 1) / kMaxHLinkPiece + 1);
}
}  // namespace

namespace {

constexpr std::uint8_t kStdLinkClsid[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                            0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::uint8_t kUrlMonikerClsid[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                               0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::uint8_t kFileMonikerClsid[16] = {0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

constexpr std::int32_t kHasMoniker = 0x01;
constexpr std::int32_t kAbsolute = 0x02;
constexpr std::int32_t kHasTextMark = 0x08;
// Two bits, 0x10 and 0x04. Loading compares against the whole mask, so one bit alone does not
// count as a description.
constexpr std::int32_t kHasDescription = 0x14;
constexpr std::int32_t kHasFrame = 0x80;
constexpr std::int32_t kMonikerIsString = 0x100;

const std::u16string kUpLevel = u"..\\";

[[noreturn]] void RaiseInvalidLink() { XlsMessages::ThrowException(XlsErr{4}); }

// Reads the body of an HLINK record; every count is checked against the bytes left first.
class THLinkReader {
 public:
  explicit THLinkReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::int32_t Pos() const { return pos_; }
  // Not checked here: the callers seek only to positions they have already covered with Need.
  void Seek(std::int32_t pos) { pos_ = pos; }
  // Worked out in 64 bits, so large counts from the record can be compared with it without
  // wrapping.
  std::int64_t Left() const { return static_cast<std::int64_t>(data_.size()) - pos_; }
  void Need(std::int64_t count) const {
    if (count < 0 || count > Left()) RaiseInvalidLink();
  }
  std::uint32_t U16() {
    Need(2);
    const std::uint32_t v = data_[pos_] | (data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  // The unsigned result keeps a count such as 0xFFFFFFFF positive when it is widened to 64 bits,
  // and Need then rejects it as too long.
  std::uint32_t U32() {
    Need(4);
    const std::uint32_t v = static_cast<std::uint32_t>(BitOps::GetCardinal(data_, pos_));
    pos_ += 4;
    return v;
  }
  bool Matches(const std::uint8_t (&clsid)[16]) const {
    return Left() >= 16 && std::memcmp(data_.data() + pos_, clsid, 16) == 0;
  }
  void Skip(std::int64_t count) {
    Need(count);
    pos_ += static_cast<std::int32_t>(count);
  }
  // byteCount bytes as UTF-16, cut at the first NUL; a count below 1 reads nothing.
  std::u16string Utf16(std::int64_t byteCount) {
    // The position moves on by the full byteCount even when a NUL ends the text early, so the next
    // field is still found. With an odd count the last byte is passed over: 5 bytes give at most
    // two characters.
    if (byteCount <= 0) return {};
    Need(byteCount);
    std::u16string s;
    for (std::int64_t i = 0; i + 1 < byteCount; i += 2) {
      const char16_t c = static_cast<char16_t>(data_[static_cast<std::size_t>(pos_ + i)] |
                                               (data_[static_cast<std::size_t>(pos_ + i + 1)] << 8));
      if (c == 0) break;
      s.push_back(c);
    }
    pos_ += static_cast<std::int32_t>(byteCount);
    return s;
  }
  // Count of characters including the NUL, the characters, the NUL.
  std::u16string Counted() {
    // For "abc" the count is 4: 8 bytes are checked, 6 are read as text and the position moves by
    // 8. A count of 0 gives an empty string and moves nothing, since Utf16 accepts the resulting
    // -2.
    const std::int64_t n = U32();
    Need(2 * n);
    const std::int32_t start = pos_;
    std::u16string s = Utf16(2 * n - 2);
    pos_ = start + static_cast<std::int32_t>(2 * n);
    return s;
  }
  // Widens each byte to one character of the same value; unlike Utf16 it does not stop at a NUL.
  std::u16string Latin1(std::int64_t count) {
    Need(count);
    std::u16string s;
    for (std::int64_t i = 0; i < count; ++i) s.push_back(data_[static_cast<std::size_t>(pos_ + i)]);
    pos_ += static_cast<std::int32_t>(count);
    return s;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::int32_t pos_ = 0;
};

// Builds a body in memory, low byte first, so that its length is known before the record header is
// written.
class TBodyWriter {
 public:
  std::vector<std::uint8_t> Bytes;
  void U16(std::uint32_t v) {
    Bytes.push_back(static_cast<std::uint8_t>(v));
    Bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Raw(std::span<const std::uint8_t> b) { Bytes.insert(Bytes.end(), b.begin(), b.end()); }
  void Utf16(std::u16string_view s) {
    for (char16_t c : s) U16(c);
  }
  // Mirrors THLinkReader::Counted: the count includes the closing NUL, so "abc" is written as 4
  // and takes 12 bytes with its count.
  void Counted(std::u16string_view s) {
    U32(static_cast<std::uint32_t>(s.size() + 1));
    Utf16(s);
    U16(0);
  }
};

bool IsAbsolutePath(std::u16string_view path) { return !path.empty() && path[0] == u'/'; }

// Rows and columns go through these checks before the writer narrows them to 16 bits, where a
// larger value would lose its high bits.
std::int32_t CheckedRow(std::int32_t row) {
  Biff8Utils::CheckRow(row);
  return row;
}
std::int32_t CheckedCol(std::int32_t col) {
  Biff8Utils::CheckCol(col);
  return col;
}

}  // namespace

// ---- screen tip

std::unique_ptr<TScreenTipRecord> TScreenTipRecord::CreateFromBiff8(std::int32_t recordId,
                                                                    std::span<const std::uint8_t> data) {
  // Bytes 0 and 1 are passed over; on save they repeat the record id. The range needs 10 bytes and
  // the text 12, so a 10-byte body gives a range without text.
  auto tip = std::make_unique<TScreenTipRecord>(recordId);
  if (data.size() >= 10) {
    tip->FirstRow = BitOps::GetWord(data, 2);
    tip->LastRow = BitOps::GetWord(data, 4);
    tip->FirstCol = BitOps::GetWord(data, 6);
    tip->LastCol = BitOps::GetWord(data, 8);
  }
  // This return also keeps the loop bound below from wrapping, as size() - 2 is unsigned. A
  // 16-byte body gives two characters, at offsets 10 and 12.
  if (data.size() < 12) return tip;
  // The text runs up to the terminating NUL in the last two bytes.
  for (std::size_t p = 10; p + 2 <= data.size() - 2; p += 2)
    tip->Text.push_back(static_cast<char16_t>(data[p] | (data[p + 1] << 8)));
  return tip;
}

std::unique_ptr<TScreenTipRecord> TScreenTipRecord::CreateNew(std::u16string text) {
  auto tip = std::make_unique<TScreenTipRecord>(kHLinkTooltipId);
  tip->Text = std::move(text);
  return tip;
}

std::unique_ptr<TScreenTipRecord> TScreenTipRecord::CloneTip() const {
  auto tip = std::make_unique<TScreenTipRecord>(RecordId);
  tip->Text = Text;
  tip->FirstRow = FirstRow;
  tip->LastRow = LastRow;
  tip->FirstCol = FirstCol;
  tip->LastCol = LastCol;
  return tip;
}

// The range is taken from the fields as they stand, so THLinkRecord::SaveToStream sets them from
// the link first. The id goes out twice, in the header and as the first word of the body.
void TScreenTipRecord::SaveToStream(IDataStream& stream, TSaveData&, std::int32_t) const {
  if (Text.empty()) return;
  const std::u16string text = TrimmedText();
  TBodyWriter w;
  w.U16(static_cast<std::uint32_t>(kHLinkTooltipId));
  w.U16(static_cast<std::uint32_t>(CheckedRow(FirstRow)));
  w.U16(static_cast<std::uint32_t>(CheckedRow(LastRow)));
  w.U16(static_cast<std::uint32_t>(CheckedCol(FirstCol)));
  w.U16(static_cast<std::uint32_t>(CheckedCol(LastCol)));
  w.Utf16(text);
  w.U16(0);
  stream.WriteHeader(static_cast<std::uint16_t>(RecordId), static_cast<std::uint16_t>(w.Bytes.size()));
  stream.Write(w.Bytes, static_cast<std::int32_t>(w.Bytes.size()));
}

// The 12 bytes are the repeated id, four range values and the closing NUL. It measures the trimmed
// text, as the save does: 300 characters count as 255, giving 522.
std::int32_t TScreenTipRecord::TotalSizeNoHeaders() const {
  return 12 + 2 * static_cast<std::int32_t>(TrimmedText().size());
}

// Zero for an empty text because the save then writes no header either.
std::int32_t TScreenTipRecord::TotalSize() const { return Text.empty() ? 0 : TotalSizeNoHeaders() + 4; }

// ---- one link

std::unique_ptr<THLinkRecord> THLinkRecord::CreateFromBiff8(std::int32_t recordId,
                                                            std::span<const std::uint8_t> data) {
  auto link = std::make_unique<THLinkRecord>(recordId);
  link->LoadFromBiff8(data);
  return link;
}

std::unique_ptr<THLinkRecord> THLinkRecord::CreateNew(const TXlsCellRange& cellRange,
                                                      const THyperLink& link) {
  auto result = std::make_unique<THLinkRecord>(kHLinkId);
  result->SetCellRange(cellRange);
  result->SetProperties(link);
  return result;
}

// Strings have no position of their own, so they must be read in the order Body writes them:
// description, frame, moniker, text mark. Reading one too many or too few would misplace those
// after it.
void THLinkRecord::LoadFromBiff8(std::span<const std::uint8_t> data) {
  THLinkReader r(data);
  // The fixed part is 8 bytes of range, 16 of class id, a 4-byte value and 4 bytes of flags, which
  // start at offset 28.
  r.Need(32);
  FirstRow = static_cast<std::int32_t>(r.U16());
  LastRow = static_cast<std::int32_t>(r.U16());
  FirstCol = static_cast<std::int32_t>(r.U16());
  LastCol = static_cast<std::int32_t>(r.U16());
  r.Seek(28);
  const std::int32_t flags = static_cast<std::int32_t>(r.U32() & 0xFFFF);
  absoluteAsRead_ = (flags & kAbsolute) != 0;
  Description = (flags & kHasDescription) == kHasDescription ? r.Counted() : u"";
  TargetFrame = (flags & kHasFrame) != 0 ? r.Counted() : u"";
  Address.clear();
  keptBody_.clear();
  // Type 3 stands unless a moniker below says otherwise, so a link without one is a place in this
  // workbook.
  LinkType = 3;
  if ((flags & kHasMoniker) != 0 && (flags & kMonikerIsString) == 0) {
    if (r.Matches(kUrlMonikerClsid)) {
      LinkType = 0;
      r.Skip(16);
      const std::int64_t n = r.U32();
      r.Need(n);
      const std::int32_t start = r.Pos();
      // The count includes the closing NUL, hence n - 2. A count of 0 gives an empty address, and
      // the seek then stays at the start.
      Address = r.Utf16(n - 2);
      // Whatever follows the address inside the counted bytes is optional moniker data.
      r.Seek(start + static_cast<std::int32_t>(n));
    } else if (r.Matches(kFileMonikerClsid)) {
      LinkType = 1;
      r.Skip(16);
      // The number of parent folders is stored apart from the path: 2 with "a.xls" becomes
      // "..\..\a.xls". Body splits it again on save.
      const std::uint32_t upLevel = r.U16();
      std::u16string prefix;
      for (std::uint32_t i = 0; i < upLevel; ++i) prefix += kUpLevel;
      const std::int64_t m = r.U32();
      r.Need(m);
      std::u16string ansi;
      if (m > 1) ansi = r.Latin1(m - 1);
      // Steps over the NUL that Latin1 left unread. With m at 1 that is the whole string, and with
      // m at 0 there is nothing to skip.
      r.Skip(m > 1 ? 1 : m);
      // These 24 bytes are the two marker words and 20 zero bytes that Body writes at this place.
      r.Skip(24);
      const std::uint32_t unicodeSize = r.U32();
      if (unicodeSize == 0) {
        Address = prefix + ansi;
      } else {
        // The wide path replaces the single-byte one, which may hold '?' for characters above 255.
        // Its own byte count sets the length; unicodeSize only tells that it is present.
        const std::int64_t b = r.U32();
        r.U16();
        Address = prefix + r.Utf16(b);
      }
    } else {
      // A moniker of another kind: its length is unknown, so the body is kept as read.
      keptBody_.assign(data.begin() + 8, data.end());
      return;
    }
  } else if ((flags & kHasMoniker) != 0) {
    LinkType = 2;
    Address = r.Counted();
  }
  TextMark = (flags & kHasTextMark) != 0 ? r.Counted() : u"";
}

THyperLink THLinkRecord::GetProperties() const {
  THyperLink link;
  link.LinkType = static_cast<THyperLinkType>(LinkType);
  link.Description = Description;
  link.TargetFrame = TargetFrame;
  link.TextMark = TextMark;
  link.Text = Address;
  link.ScreenTip = ScreenTip ? ScreenTip->Text : u"";
  return link;
}

// Replaces all the properties but leaves the cell range alone.
void THLinkRecord::SetProperties(const THyperLink& link) {
  LinkType = static_cast<std::int32_t>(link.LinkType);
  Description = link.Description;
  TargetFrame = link.TargetFrame;
  Address = link.Text;
  TextMark = link.TextMark;
  // Both leftovers of loading must go. A kept absolute bit would describe the former address, and
  // a kept body would be written in place of the new properties.
  absoluteAsRead_.reset();
  keptBody_.clear();
  if (link.ScreenTip.empty())
    ScreenTip.reset();
  else if (ScreenTip)
    ScreenTip->Text = link.ScreenTip;
  else
    ScreenTip = TScreenTipRecord::CreateNew(link.ScreenTip);
}

void THLinkRecord::SetCellRange(const TXlsCellRange& cellRange) {
  FirstRow = cellRange.Top;
  LastRow = cellRange.Bottom;
  FirstCol = cellRange.Left;
  LastCol = cellRange.Right;
}

// Body tests the same fields for emptiness when it writes the strings, so flags and strings agree.
// A new web link with a text mark gives 0x01 + 0x02 + 0x08 = 0x0B; a new network path with nothing
// else gives 0x103.
std::int32_t THLinkRecord::OptionFlags() const {
  std::int32_t flags = 0;
  if (LinkType != 3) flags |= kHasMoniker;
  const bool absolute = absoluteAsRead_.has_value()
                            ? *absoluteAsRead_
                            : LinkType == 0 || LinkType == 2 || (LinkType == 1 && IsAbsolutePath(Address));
  if (absolute) flags |= kAbsolute;
  if (!TextMark.empty()) flags |= kHasTextMark;
  if (!Description.empty()) flags |= kHasDescription;
  if (!TargetFrame.empty()) flags |= kHasFrame;
  if (LinkType == 2) flags |= kMonikerIsString;
  return flags;
}

// The one builder for saving, sizing and the drawing stream. A new field needs its flag in
// OptionFlags and a matching read in LoadFromBiff8.
std::vector<std::uint8_t> THLinkRecord::Body(bool withRange) const {
  TBodyWriter w;
  if (withRange) {
    w.U16(static_cast<std::uint32_t>(CheckedRow(FirstRow)));
    w.U16(static_cast<std::uint32_t>(CheckedRow(LastRow)));
    w.U16(static_cast<std::uint32_t>(CheckedCol(FirstCol)));
    w.U16(static_cast<std::uint32_t>(CheckedCol(LastCol)));
  }
  // Kept bytes already include the class id, flags and strings, so nothing may be added after
  // them.
  if (!keptBody_.empty()) {
    w.Raw(keptBody_);
    return std::move(w.Bytes);
  }
  if (LinkType < 0 || LinkType > 3) XlsMessages::ThrowException(XlsErr{78}, {LinkType});
  w.Raw(kStdLinkClsid);
  w.U32(2);
  w.U32(static_cast<std::uint32_t>(OptionFlags()));
  if (!Description.empty()) w.Counted(Description);
  if (!TargetFrame.empty()) w.Counted(TargetFrame);
  switch (LinkType) {
    case 0:
      w.Raw(kUrlMonikerClsid);
      // Length in bytes with the closing NUL: an address of 10 characters gives 22.
      w.U32(static_cast<std::uint32_t>(2 * Address.size() + 2));
      w.Utf16(Address);
      w.U16(0);
      break;
    case 1: {
      w.Raw(kFileMonikerClsid);
      std::u16string_view path = Address;
      std::uint32_t upLevel = 0;
      // Each leading "..\" becomes one level, so "..\..\a.xls" gives 2 and "a.xls". One that comes
      // later in the path stays in the text.
      while (path.starts_with(kUpLevel)) {
        path.remove_prefix(kUpLevel.size());
        ++upLevel;
      }
      w.U16(upLevel);
      w.U32(static_cast<std::uint32_t>(path.size() + 1));
      bool wide = false;
      // The single-byte path is written in every case, one byte per character, so its count stays
      // path.size() + 1. A single character above 255 is enough to add the wide copy.
      for (char16_t c : path) {
        wide = wide || c > 255;
        w.Bytes.push_back(c > 255 ? '?' : static_cast<std::uint8_t>(c));
      }
      w.Bytes.push_back(0);
      w.U16(0xFFFF);
      w.U16(0xDEAD);
      w.Bytes.insert(w.Bytes.end(), 20, 0);
      if (!wide) {
        w.U32(0);
      } else {
        // The outer size covers the inner 4-byte length, the 2-byte value after it and the
        // characters. A path of 5 characters gives 16 here and 10 on the next line.
        w.U32(static_cast<std::uint32_t>(2 * path.size() + 6));
        w.U32(static_cast<std::uint32_t>(2 * path.size()));
        w.U16(3);
        w.Utf16(path);
      }
      break;
    }
    case 2:
      w.Counted(Address);
      break;
    // Type 3 has no moniker; its target is the text mark written below.
    default:
      break;
  }
  if (!TextMark.empty()) w.Counted(TextMark);
  return std::move(w.Bytes);
}

// Although const, this updates the range of the tip it owns. The tip goes out after the last
// piece, since loading attaches a tip to the link just before it.
void THLinkRecord::SaveToStream(IDataStream& stream) const {
  const std::vector<std::uint8_t> body = Body(true);
  // A body longer than one record goes on in CONTINUE records, each with its own length.
  for (std::size_t at = 0; at == 0 || at < body.size(); at += kMaxHLinkPiece) {
    // A body of 10000 bytes goes out as 8224 under the link's id and 1776 under the CONTINUE id.
    const std::size_t n = std::min(kMaxHLinkPiece, body.size() - at);
    stream.WriteHeader(at == 0 ? static_cast<std::uint16_t>(RecordId) : kContinueRecordId,
                       static_cast<std::uint16_t>(n));
    stream.Write(body, static_cast<std::int32_t>(at), static_cast<std::int32_t>(n));
  }
  if (!ScreenTip) return;
  // The tip always covers the link's cells, wherever the link moved.
  ScreenTip->FirstRow = FirstRow;
  ScreenTip->LastRow = LastRow;
  ScreenTip->FirstCol = FirstCol;
  ScreenTip->LastCol = LastCol;
  TSaveData unused;
  ScreenTip->SaveToStream(stream, unused, 0);
}

// A link that meets the range is written with its whole cell range, not cut to the part inside.
void THLinkRecord::SaveRangeToStream(IDataStream& stream, const TXlsCellRange& range) const {
  if (Intersects(range.Top, range.Left, range.Bottom, range.Right)) SaveToStream(stream);
}

// Adds the 8 range bytes by hand, so a size can be had without the row and column checks of
// Body(true).
std::int32_t THLinkRecord::CalcBiff8Len() const { return static_cast<std::int32_t>(Body(false).size()) + 8; }

// Must equal what SaveToStream writes: 4 header bytes for each piece, plus the tip. A body of
// 10000 bytes without a tip takes 10008.
std::int32_t THLinkRecord::TotalSize() const {
  const std::int32_t body = CalcBiff8Len();
  return body + 4 * PieceCount(static_cast<std::size_t>(body)) + (ScreenTip ? ScreenTip->TotalSize() : 0);
}

std::int32_t THLinkRecord::TotalRangeSize(const TXlsCellRange& range) const {
  return Intersects(range.Top, range.Left, range.Bottom, range.Right) ? TotalSize() : 0;
}

std::vector<std::uint8_t> THLinkRecord::GetHLinkStream() const { return Body(false); }

// No limits are checked here; a position off the sheet shows up when Body checks the range on
// saving.
void THLinkRecord::Offset(std::int32_t deltaRow, std::int32_t deltaCol) {
  FirstRow += deltaRow;
  LastRow += deltaRow;
  FirstCol += deltaCol;
  LastCol += deltaCol;
}

namespace {

// Moves a bound by n, not above floor (higher on the sheet); outside the sheet raises.
std::int32_t ShiftBound(std::int32_t value, std::int32_t n, std::int32_t floor, std::int32_t last, bool row) {
  // The sum is taken in 64 bits so it cannot overflow before the limit test. The error values are
  // turned into 1-based positions.
  const std::int64_t v = std::max<std::int64_t>(std::int64_t{value} + n, floor);
  if (v < 0 || v > last) XlsMessages::ThrowException(XlsErr{row ? 49 : 50}, {v + 1, std::int64_t{last} + 1});
  return static_cast<std::int32_t>(v);
}

}  // namespace

// Rows shift only for links whose columns lie wholly within the band, and columns only for links
// whose rows do. A link that sticks out on either side stays put, as part of its cells did not
// move.
void THLinkRecord::ArrangeInsertRange(const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount,
                                      const TSheetInfo* sheetInfo) {
  if (sheetInfo != nullptr &&
      (sheetInfo->GetInsSheet() < 0 || sheetInfo->GetInsSheet() != sheetInfo->GetSourceFormulaSheet()))
    return;
  if (rowCount != 0 && FirstCol >= band.Left && LastCol <= band.Right) {
    const std::int32_t n = band.RowCount() * rowCount;
    const std::int32_t last = TTbnConsts::Max_Rows();
    // A first row inside a deleted band lands on the band's top, where the next remaining row
    // arrives. Deleting rows 5 and 6 turns a link on 6..9 into 5..7.
    if (FirstRow >= band.Top) FirstRow = ShiftBound(FirstRow, n, band.Top, last, true);
    // The last row may fall to one above the top: deleting rows 5 and 6 turns 4..5 into 4..4. If
    // all rows were deleted, last ends up below first, which DeleteRange looks for.
    if (LastRow >= band.Top) LastRow = ShiftBound(LastRow, n, band.Top - 1, last, true);
  }
  if (colCount != 0 && FirstRow >= band.Top && LastRow <= band.Bottom) {
    const std::int32_t n = band.ColCount() * colCount;
    const std::int32_t last = TTbnConsts::Max_Columns();
    if (FirstCol >= band.Left) FirstCol = ShiftBound(FirstCol, n, band.Left, last, false);
    if (LastCol >= band.Left) LastCol = ShiftBound(LastCol, n, band.Left - 1, last, false);
  }
}

// Looks only at the top left cell. Links that share it compare equal, and the stable sort leaves
// them in list order.
std::int32_t THLinkRecord::CompareTo(const THLinkRecord& other) const {
  if (FirstRow != other.FirstRow) return FirstRow < other.FirstRow ? -1 : 1;
  if (FirstCol != other.FirstCol) return FirstCol < other.FirstCol ? -1 : 1;
  return 0;
}

std::unique_ptr<TExcelRange> THLinkRecord::MemberwiseClone() const { return CloneLink(); }

std::unique_ptr<TExcelRange> THLinkRecord::DoCopyTo() const { return CloneLink(); }

// Copies field by field, so a new member must be added here or copies will lose it. The tip is
// cloned too, because each link owns its own.
std::unique_ptr<THLinkRecord> THLinkRecord::CloneLink() const {
  auto copy = std::make_unique<THLinkRecord>(RecordId);
  copy->FirstRow = FirstRow;
  copy->LastRow = LastRow;
  copy->FirstCol = FirstCol;
  copy->LastCol = LastCol;
  copy->Mark = Mark;
  copy->LinkType = LinkType;
  copy->Description = Description;
  copy->TargetFrame = TargetFrame;
  copy->TextMark = TextMark;
  copy->Address = Address;
  copy->absoluteAsRead_ = absoluteAsRead_;
  copy->keptBody_ = keptBody_;
  if (ScreenTip) copy->ScreenTip = ScreenTip->CloneTip();
  return copy;
}

// ---- the list

void THLinkList::Add(std::unique_ptr<THLinkRecord> link) {
  links_.push_back(std::move(link));
  dirty_ = true;
}

// The index must be valid, as it is not checked. The link is destroyed while index_ may still
// point to it, so the index must be rebuilt before its next use.
void THLinkList::Delete(std::int32_t index) {
  links_.erase(links_.begin() + index);
  dirty_ = true;
}

void THLinkList::Clear() {
  links_.clear();
  dirty_ = true;
}

// Positions in the list change, so an index taken before sorting may name another link afterwards.
void THLinkList::Sort() {
  std::stable_sort(links_.begin(), links_.end(),
                   [](const auto& a, const auto& b) { return a->CompareTo(*b) < 0; });
  dirty_ = true;
}

// Changing a range here marks the index as stale; setting it directly on Item(index) does not.
void THLinkList::SetCellRange(std::int32_t index, const TXlsCellRange& cellRange) {
  Item(index).SetCellRange(cellRange);
  dirty_ = true;
}

// The pieces are joined before parsing because a break can fall in the middle of a string. The
// link is added only once parsing succeeds, so a bad record leaves the list as it was.
void THLinkList::LoadHLink(const TxBaseRecord& record) {
  if (record.Continue == nullptr) {
    Add(THLinkRecord::CreateFromBiff8(record.Id, record.Data));
    return;
  }
  // A long link comes in pieces: the body is their bytes in order.
  std::vector<std::uint8_t> body = record.Data;
  for (const TxBaseRecord* piece = record.Continue.get(); piece != nullptr; piece = piece->Continue.get())
    body.insert(body.end(), piece->Data.begin(), piece->Data.end());
  Add(THLinkRecord::CreateFromBiff8(record.Id, body));
}

void THLinkList::LoadScreenTip(const TxBaseRecord& record, bool followsHLink) {
  // The tip goes to the last link in the list, so the list must not be sorted between reading a
  // link and its tip.
  if (!followsHLink || links_.empty()) RaiseInvalidLink();
  links_.back()->ScreenTip = TScreenTipRecord::CreateFromBiff8(record.Id, record.Data);
}

void THLinkList::RebuildIndex() {
  if (!dirty_) return;
  dirty_ = false;
  index_.Clear();
  for (const auto& link : links_) index_.Add(link.get());
}

// The action must not delete links, since the index holds bare pointers to them. Callers that add
// links collect them first and append them after the walk.
void THLinkList::Loop(const TXlsCellRange& range, bool mustBeInside,
                      const std::function<void(THLinkRecord&)>& action) {
  RebuildIndex();
  index_.Loop(range.Top, range.Left, action, mustBeInside, range.Bottom, range.Right);
}

// Appends clones to the links already present. The list cannot be its own source, as the loop
// would then grow the vector it is walking.
void THLinkList::CopyFrom(const THLinkList& source) {
  if (&source == this) XlsMessages::ThrowException(XlsErr{0});
  links_.reserve(links_.size() + source.links_.size());
  for (const auto& link : source.links_) links_.push_back(link->CloneLink());
  dirty_ = true;
}

void THLinkList::CopyObjectsFrom(const THLinkList& source, const TXlsCellRange& range, std::int32_t deltaRow,
                                 std::int32_t deltaCol) {
  // All found before the first lands: the source may be this list.
  std::vector<std::unique_ptr<THLinkRecord>> copies;
  for (const auto& link : source.links_) {
    // Only links wholly inside the range are copied; one that is partly inside is left out.
    if (!link->ContainedIn(range)) continue;
    auto copy = link->CloneLink();
    copy->Offset(deltaRow, deltaCol);
    copies.push_back(std::move(copy));
  }
  for (auto& copy : copies) links_.push_back(std::move(copy));
  dirty_ = true;
}

void THLinkList::SaveToStream(IDataStream& stream, TSaveData&, const TXlsCellRange& range) {
  Sort();
  for (const auto& link : links_) {
    if (range.IsNull())
      link->SaveToStream(stream);
    else
      link->SaveRangeToStream(stream, range);
  }
}

// Applies the same range test as SaveToStream. It needs no sorting, because the order does not
// affect the sum.
std::int64_t THLinkList::TotalSize(const TXlsCellRange& range) const {
  std::int64_t size = 0;
  for (const auto& link : links_) size += range.IsNull() ? link->TotalSize() : link->TotalRangeSize(range);
  return size;
}

// Works in three steps that must keep this order: shift the links to make room, find where the
// source block now lies, then clone its links into the gap.
void THLinkList::InsertAndCopyRange(const TXlsCellRange& sourceRange, TTbnInsertMode insertMode,
                                    std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                                    std::int32_t colCount, std::int32_t copyMode,
                                    const TSheetInfo* sheetInfo) {
  dirty_ = true;
  if (insertMode != TTbnInsertMode::NoneDown && insertMode != TTbnInsertMode::NoneRight) {
    const TXlsCellRange dest = sourceRange.OffsetForIns(destRow, destCol, insertMode);
    for (const auto& link : links_) link->ArrangeInsertRange(dest, rowCount, colCount, sheetInfo);
    dirty_ = true;
  }
  if (copyMode == kCopyModeNoContents || (rowCount < 1 && colCount < 1)) return;
  // Inserting at or before the source pushes the source itself along. With source rows 5..6,
  // destination row 2 and 3 copies, the block is looked up at rows 11..12.
  TXlsCellRange block = sourceRange;
  if (destRow <= block.Top) {
    const std::int32_t n = sourceRange.RowCount() * rowCount;
    block.Top += n;
    block.Bottom += n;
  }
  if (destCol <= block.Left) {
    const std::int32_t n = sourceRange.ColCount() * colCount;
    block.Left += n;
    block.Right += n;
  }
  std::vector<std::unique_ptr<THLinkRecord>> copies;
  Loop(block, true, [&](THLinkRecord& link) {
    for (std::int32_t i = 0; i < rowCount; ++i) {
      auto copy = link.CloneLink();
      // Measured from the shifted block: in that example the row offsets are -9, -7 and -5, so a
      // link on row 11 is copied to rows 2, 4 and 6.
      copy->Offset(destRow - block.Top + i * sourceRange.RowCount(), destCol - block.Left);
      copies.push_back(std::move(copy));
    }
    for (std::int32_t j = 0; j < colCount; ++j) {
      auto copy = link.CloneLink();
      copy->Offset(destRow - block.Top, destCol - block.Left + j * sourceRange.ColCount());
      copies.push_back(std::move(copy));
    }
  });
  for (auto& copy : copies) links_.push_back(std::move(copy));
  dirty_ = true;
}

void THLinkList::DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                             const TSheetInfo* sheetInfo) {
  // Covers all repeated blocks at once: rows 5..6 deleted 3 times give the area 5..10. Links
  // wholly inside it go; the others are shifted or shortened.
  TXlsCellRange area = cellRange;
  if (rowCount > 0) area.Bottom += cellRange.RowCount() * (rowCount - 1);
  if (colCount > 0) area.Right += cellRange.ColCount() * (colCount - 1);
  dirty_ = true;
  // Runs backwards so that deleting an entry does not move those still to be visited.
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    THLinkRecord& link = Item(i);
    if (link.ContainedIn(area)) {
      Delete(i);
      continue;
    }
    // A link read with inverted rows is kept; one the shift inverted has lost its cells.
    const bool wasOrdered = link.FirstRow <= link.LastRow;
    // Takes the single block with a negative count, as ArrangeInsertRange multiplies by the
    // block's size itself. For rows 5..6 and 3 repeats the shift is -6, so a link on 4..12 becomes
    // 4..6.
    link.ArrangeInsertRange(cellRange, -rowCount, -colCount, sheetInfo);
    if (wasOrdered && link.LastRow < link.FirstRow) Delete(i);
  }
  dirty_ = true;
}

void THLinkList::MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                           const TSheetInfo* sheetInfo) {
  dirty_ = true;
  if (sheetInfo != nullptr &&
      (sheetInfo->GetInsSheet() < 0 || sheetInfo->GetInsSheet() != sheetInfo->GetSourceFormulaSheet()))
    return;
  const TXlsCellRange dest = cellRange.Offset(newRow, newCol);
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    THLinkRecord& link = Item(i);
    // The source is tested before the destination, so a link in the overlap moves and is not
    // deleted. Moving rows 1..3 to row 2 takes a link on row 3 to row 4. Each link is visited
    // once, so one that has just moved is not taken for an overwritten one.
    if (link.ContainedIn(cellRange))
      link.Offset(newRow - cellRange.Top, newCol - cellRange.Left);
    else if (link.ContainedIn(dest))
      Delete(i);
  }
}

// Removes only links wholly inside the range; one that is partly covered keeps all its cells.
void THLinkList::ClearRange(const TXlsCellRange& cellRange) {
  for (std::int32_t i = Count() - 1; i >= 0; --i)
    if (Item(i).ContainedIn(cellRange)) Delete(i);
  dirty_ = true;
}

}  // namespace tabulon
