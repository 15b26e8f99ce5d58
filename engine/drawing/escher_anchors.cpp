/*
 * Reads, moves and writes the records that anchor drawn objects to cells, with a size-only variant
 * for header and footer pictures. A cell position is a row and column plus offsets in fractions of
 * that cell. CalcAbsCol and CalcAbsRow turn it into a distance, and CalcColAndDx and CalcRowAndDy
 * turn a distance back into a cell. Objects that must not resize rely on a saved rectangle of such
 * distances: SaveObjectCoords has to run before cell sizes or positions change, and
 * RestoreObjectCoords afterwards derives the corners from it. The low two bits of Flags choose
 * between these behaviours nearly everywhere. On save, FillBiff8Data works on copies of the fields
 * to fit the smaller grid.
 */
#include "engine/drawing/escher_anchors.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/cell_range.h"
#include "engine/core/messages.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bytes.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/model/sheet.h"

namespace tabulon {

using escher::GetU16;
using escher::GetU32;

namespace {

// Offsets are fractions of the cell, 1024ths of a column's width and 255ths of a row's height, so
// a Dx of 512 is the middle of a column whatever its width.
constexpr std::int32_t kMaxDx = 1024;
constexpr std::int32_t kMaxDy = 255;
// Zero-based last indexes: 65536 rows and 256 columns.
constexpr std::int32_t kBiff8LastRow = 65535;
constexpr std::int32_t kBiff8LastCol = 255;
// In chart coordinates the row and column fields hold positions from 0 to this value instead of
// cell indexes.
constexpr std::int32_t kMaxChartCoord = 4000;

// Gives null both for a record without a parent and for a parent that is no shape container, so
// callers need a single test.
TEscherSpContainerRecord* AnchorContainer(TEscherContainerRecord* parent) {
  return parent == nullptr ? nullptr : parent->AsSpContainer();
}

// Widened to 64 bits because callers multiply by 1024 or 255 and add up many cells: columns of
// width 2000 would pass the int32 range after about 1049 of them.
std::int64_t ColW(const TSheet& sheet, std::int32_t col) { return sheet.GetColWidth(col, true); }
std::int64_t RowH(const TSheet& sheet, std::int32_t row) { return sheet.GetRowHeight(row, true); }

// Half-way goes to the even neighbour.
std::int32_t RoundOffset(std::int64_t distance, std::int64_t size, std::int32_t max) {
  // A hidden cell has size 0 and no fraction to express; this also keeps the division defined.
  if (size == 0) return 0;
  // The distance is already scaled by 1024 or 255, so dividing by the plain size yields the offset
  // directly: 51200 in a column of width 100 gives 512. The clamp handles distances before the
  // cell or beyond its end.
  const double v = std::nearbyint(static_cast<double>(distance) / static_cast<double>(size));
  return static_cast<std::int32_t>(std::clamp(v, 0.0, static_cast<double>(max)));
}

// The int32 that the position helpers fill, for an offset field held in 16 bits: the value goes
// back to the field at the end of the call's statement.
class TOffsetRef {
 public:
  explicit TOffsetRef(std::int16_t& field) : field_(field), value_(field) {}
  TOffsetRef(const TOffsetRef&) = delete;
  TOffsetRef& operator=(const TOffsetRef&) = delete;
  // Runs when the temporary dies at the end of the full expression, so the field still holds its
  // old value while the helper runs. The narrowing loses nothing for results of RoundOffset, which
  // stay within 0 to 1024.
  ~TOffsetRef() { field_ = static_cast<std::int16_t>(value_); }
  operator std::int32_t&() { return value_; }

 private:
  std::int16_t& field_;
  std::int32_t value_;
};

// The destination sheet wins when there is one, since its row and column sizes are the ones the
// moved object will sit on.
TSheet* SheetOf(TSheetInfo& info) { return info.DestSheet != nullptr ? info.DestSheet : info.SourceSheet; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEscherBaseClientAnchorRecord

TEscherBaseClientAnchorRecord::TEscherBaseClientAnchorRecord(const TEscherRecordHeader& header,
                                                             TEscherDwgGroupCache* groupCache,
                                                             TCoreEscherDwgCache* dwgCache,
                                                             TEscherContainerRecord* parent)
    : TEscherRecord(header, groupCache, dwgCache, parent) {
  Link();
}

// A copy is not linked: registered_ stays false and neither the cache nor a container points to it
// until Link is called, which the DoCopyTo overrides do once the base copy is made.
TEscherBaseClientAnchorRecord::TEscherBaseClientAnchorRecord(const TEscherBaseClientAnchorRecord& source)
    : TEscherRecord(source), Row1(source.Row1), Col1(source.Col1) {}

TEscherBaseClientAnchorRecord::~TEscherBaseClientAnchorRecord() {
  // The container may have been given another anchor since, so its pointer is cleared just when it
  // still refers to this record.
  if (TEscherSpContainerRecord* c = AnchorContainer(Parent); c != nullptr && c->ClientAnchor == this)
    c->ClientAnchor = nullptr;
  // A cache that is itself being destroyed is left alone, and an unlinked copy has no entry to
  // remove.
  if (registered_ && !DwgCache->Destroying) DwgCache->RemoveAnchor(this);
}

// Must run once per record: the constructor calls it for new records and DoCopyTo for copies. The
// container's ClientAnchor is a plain back pointer that the destructor clears.
void TEscherBaseClientAnchorRecord::Link() {
  if (DwgCache != nullptr) {
    DwgCache->AddAnchor(this);
    registered_ = true;
  }
  if (TEscherSpContainerRecord* c = AnchorContainer(Parent)) c->ClientAnchor = this;
}

void TEscherBaseClientAnchorRecord::SaveToStream(IDataStream& stream, TSaveData& saveData,
                                                 TBreakList* breaks) {
  // An incomplete record is refused before its body is computed.
  if (!Loaded()) XlsMessages::ThrowException(XlsErr{19});
  std::array<std::uint8_t, kMaxBodySize> bytes{};
  const std::size_t filled = FillBiff8Data(saveData.CurrentSheet, bytes);
  // The header's stated size decides how much is written, not the count of bytes filled. A size
  // below the body's cuts it short, and one between the filled length and 18 takes zeros from the
  // buffer.
  const auto size = static_cast<std::size_t>(TotalDataSize);
  if (size <= bytes.size()) {
    SaveHeaderAndBody(stream, saveData, breaks, std::span<const std::uint8_t>(bytes).first(size));
    return;
  }
  // A stated size past the body the record knows is written padded with zeros.
  std::vector<std::uint8_t> body(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(filled));
  body.resize(size, 0);
  SaveHeaderAndBody(stream, saveData, breaks, body);
}

std::vector<std::uint8_t> TEscherBaseClientAnchorRecord::GetBiff8Data(TSheet* sheet) const {
  std::array<std::uint8_t, kMaxBodySize> bytes{};
  const std::size_t filled = FillBiff8Data(sheet, bytes);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(filled));
}

void TEscherBaseClientAnchorRecord::SplitRecords(std::int32_t context, std::int32_t& nextPos,
                                                 std::int32_t extraLen, std::int32_t continueId,
                                                 TBreakList* breaks, std::int32_t& pendingId,
                                                 std::int64_t& realPos) {
  // Splitting uses TotalDataSize as well, so the positions computed here agree with the length
  // that SaveToStream writes.
  SplitHeaderAndBody(TotalDataSize, nextPos, extraLen, continueId, breaks, pendingId, realPos);
}

// Depends on the container's object data, so the answer is false while the record has no shape
// container or the container has no such data yet.
bool TEscherBaseClientAnchorRecord::IsThisComment() const {
  const TEscherSpContainerRecord* c = AnchorContainer(Parent);
  const TBaseClientData* data = c == nullptr ? nullptr : c->ObjData();
  return data != nullptr && data->ObjectType() == kObjTypeComment;
}

bool TEscherBaseClientAnchorRecord::AllowCopy(bool includeFixed, std::int32_t firstRow, std::int32_t lastRow,
                                              std::int32_t firstCol, std::int32_t lastCol,
                                              bool& inside) const {
  // The default for anchors without a cell position: they lie in no range and are not copied with
  // one.
  inside = false;
  return false;
}

// ---------------------------------------------------------------------------------------------
// TEscherImageAnchorRecord

TEscherImageAnchorRecord::TEscherImageAnchorRecord(const TEscherRecordHeader& header,
                                                   TEscherDwgGroupCache* groupCache,
                                                   TCoreEscherDwgCache* dwgCache,
                                                   TEscherContainerRecord* parent, bool chartCoords)
    : TEscherBaseClientAnchorRecord(header, groupCache, dwgCache, parent), ChartCoords(chartCoords) {}

TEscherImageAnchorRecord::TEscherImageAnchorRecord(const TEscherImageAnchorRecord& source)
    : TEscherBaseClientAnchorRecord(source),
      ChartCoords(source.ChartCoords),
      CellAnchorType(source.CellAnchorType),
      Flags(source.Flags),
      Row2(source.Row2),
      Col2(source.Col2),
      Dx1(source.Dx1),
      Dy1(source.Dy1),
      Dx2(source.Dx2),
      Dy2(source.Dy2) {}

// Builds an anchor from values instead of a stream. The header's length is replaced by 18, the
// size of the nine 16-bit fields that FillBiff8Data writes.
std::unique_ptr<TEscherImageAnchorRecord> TEscherImageAnchorRecord::CreateFromData(
    const TClientAnchor& anchor, const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
    TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent, TSheet* sheet, bool saveCoords,
    bool chartCoords) {
  auto r = std::make_unique<TEscherImageAnchorRecord>(TEscherRecordHeader{header.Pre, header.Id, 18},
                                                      groupCache, dwgCache, parent, chartCoords);
  // No body will be read for this record, so the loaded size is set to the full size; SaveToStream
  // refuses a record that is not Loaded.
  r->LoadedDataSize = r->TotalDataSize;
  // The null sheet keeps SetAnchor from saving coordinates, which is left to saveCoords below.
  // SetAnchor also takes ChartCoords from the anchor, so the parameter has to be applied after it
  // and before SaveObjectCoords, which skips chart anchors.
  r->SetAnchor(anchor, nullptr);
  r->ChartCoords = chartCoords;
  r->CellAnchorType = anchor.CellAnchorType;
  if (saveCoords) r->SaveObjectCoords(sheet);
  return r;
}

std::unique_ptr<TEscherRecord> TEscherImageAnchorRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherImageAnchorRecord(*this));
}

void TEscherImageAnchorRecord::LoadBiff8(std::span<const std::uint8_t> body) {
  // Reads a little-endian 16-bit value, or 0 where the body is too short to hold it. The limit
  // applies to the unsigned value, so an offset stored as 0xFFFF becomes 1024 or 255, not -1.
  auto field = [&](std::size_t pos, std::int32_t max) -> std::int32_t {
    return pos + 2 <= body.size() ? std::min<std::int32_t>(body[pos] | (body[pos + 1] << 8), max) : 0;
  };
  Flags = field(0, 0xFFFF);
  Col1 = field(2, 0xFFFF);
  Dx1 = field(4, kMaxDx);
  Row1 = field(6, 0xFFFF);
  Dy1 = field(8, kMaxDy);
  Col2 = field(10, 0xFFFF);
  Dx2 = field(12, kMaxDx);
  Row2 = field(14, 0xFFFF);
  Dy2 = field(16, kMaxDy);
  // Chart positions are signed: 0xFFFF becomes -1 here, whereas in a cell anchor it stays 65535.
  // ChartCoords must therefore be set before loading, as the constructor does.
  if (ChartCoords) {
    for (std::int32_t* v : {&Col1, &Row1, &Col2, &Row2}) *v = static_cast<std::int16_t>(*v);
  }
}

// Orders by the base record first, then by the fields in the sequence of the arrays. Saved
// coordinates and CellAnchorType take no part, so anchors that differ just in those compare equal.
std::int32_t TEscherImageAnchorRecord::CompareRec(const TEscherRecord& other) const {
  const auto* o = dynamic_cast<const TEscherImageAnchorRecord*>(&other);
  if (o == nullptr) return -1;
  if (std::int32_t c = TEscherRecord::CompareRec(other)) return c;
  const std::array<std::int32_t, 10> a = {Flags, Row1, Col1, Row2, Col2,
                                          Dx1,   Dy1,  Dx2,  Dy2,  ChartCoords ? 1 : 0};
  const std::array<std::int32_t, 10> b = {o->Flags, o->Row1, o->Col1, o->Row2, o->Col2,
                                          o->Dx1,   o->Dy1,  o->Dx2,  o->Dy2,  o->ChartCoords ? 1 : 0};
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

TTbnAnchorType TEscherImageAnchorRecord::Get_AnchorType() const {
  // Bit values 0 and 1 both read as MoveAndSize.
  switch (Flags & 3) {
    case 2:
      return TTbnAnchorType::MoveNoSize;
    case 3:
      return TTbnAnchorType::NoMoveNoSize;
    default:
      return TTbnAnchorType::MoveAndSize;
  }
}

TClientAnchor TEscherImageAnchorRecord::GetAnchor() const {
  TClientAnchor a = TClientAnchor::Create();
  a.InChart = ChartCoords;
  a.AnchorType = Get_AnchorType();
  a.Row1 = Row1;
  a.Col1 = Col1;
  a.Row2 = Row2;
  a.Col2 = Col2;
  a.Set_Dx1(Dx1);
  a.Set_Dy1(Dy1);
  a.Set_Dx2(Dx2);
  a.Set_Dy2(Dy2);
  a.CellAnchorType = CellAnchorType;
  return a;
}

void TEscherImageAnchorRecord::SetAnchor(const TClientAnchor& anchor, TSheet* sheet) {
  // Replaces the two low bits with the enum's numeric value and keeps the other flag bits as
  // loaded.
  Flags = (Flags & ~3) | static_cast<std::int32_t>(anchor.AnchorType);
  Row1 = anchor.Row1;
  Col1 = anchor.Col1;
  Row2 = anchor.Row2;
  Col2 = anchor.Col2;
  Dx1 = anchor.Get_Dx1();
  Dy1 = anchor.Get_Dy1();
  Dx2 = anchor.Get_Dx2();
  Dy2 = anchor.Get_Dy2();
  ChartCoords = anchor.InChart;
  // Comments are left out because their place is measured from the commented cell, through
  // SaveCommentCoords and RestoreCommentCoords.
  if (sheet != nullptr && !IsThisComment()) SaveObjectCoords(sheet);
}

// Distance from the left edge of fromCol to the point offset/1024 into col, negative when col lies
// far enough to the left. With columns of width 100, fromCol 0, col 2 and offset 512 it is 2 * 100
// * 1024 + 100 * 512 = 256000.
void TEscherImageAnchorRecord::CalcAbsCol(const TSheet& sheet, std::int32_t fromCol, std::int64_t& position,
                                          std::int32_t offset, std::int32_t col) {
  std::int64_t sum = 0;
  for (std::int32_t c = std::min(fromCol, col); c < std::max(fromCol, col); ++c) sum += ColW(sheet, c) * 1024;
  position = (col < fromCol ? -sum : sum) + ColW(sheet, col) * offset;
}

void TEscherImageAnchorRecord::CalcAbsRow(const TSheet& sheet, std::int32_t fromRow, std::int64_t& position,
                                          std::int32_t offset, std::int32_t row) {
  // CalcHeight's sum is added unscaled, so it has to come in height units x 255, like the offset
  // term, and with a sign when row is above fromRow.
  position = sheet.CalcHeight(fromRow, row) + RowH(sheet, row) * offset;
}

// The inverse of CalcAbsCol: finds the column holding position and sets start to that column's
// left edge, both measured from fromCol. For 256000 with columns of width 100 it steps past 102400
// and 204800, stops at column 2 and gives dx = 51200 / 100 = 512. With keepCol the column stays
// and dx alone is fitted.
void TEscherImageAnchorRecord::CalcColAndDx(const TSheet& sheet, std::int32_t fromCol, std::int64_t& start,
                                            std::int32_t& dx, std::int32_t& col, std::int64_t position,
                                            bool keepCol) {
  col = fromCol;
  start = 0;
  if (!keepCol) {
    if (position < 0) {
      // Walks left until the edge is at or before position. From column 5 with width 100, -153600
      // passes -102400 and stops at -204800 in column 3, with dx 512. At column 0 the walk ends
      // and RoundOffset turns a remaining negative distance into 0.
      while (start > position && col > 0) {
        --col;
        start -= ColW(sheet, col) * 1024;
      }
    } else {
      const std::int32_t last = TTbnConsts::Max_Columns();
      // The <= puts a position exactly on an edge into the next column at offset 0, and steps over
      // hidden columns, which add nothing to start. At the last column the walk stops and the
      // offset is held at 1024.
      while (col < last && start + ColW(sheet, col) * 1024 <= position) {
        start += ColW(sheet, col) * 1024;
        ++col;
      }
    }
  }
  // Possible just when fromCol itself was negative, since the leftward walk stops at 0.
  if (col < 0) {
    col = 0;
    dx = 0;
    return;
  }
  dx = RoundOffset(position - start, ColW(sheet, col), kMaxDx);
}

// The row counterpart of CalcColAndDx, with 255ths of a height; the same edge, hidden row and grid
// limit rules apply.
void TEscherImageAnchorRecord::CalcRowAndDy(const TSheet& sheet, std::int32_t fromRow, std::int64_t& start,
                                            std::int32_t& dy, std::int32_t& row, std::int64_t position,
                                            bool keepRow) {
  row = fromRow;
  start = 0;
  if (!keepRow) {
    if (position < 0) {
      while (start > position && row > 0) {
        --row;
        start -= RowH(sheet, row) * 255;
      }
    } else {
      const std::int32_t last = TTbnConsts::Max_Rows();
      while (row < last && start + RowH(sheet, row) * 255 <= position) {
        start += RowH(sheet, row) * 255;
        ++row;
      }
    }
  }
  if (row < 0) {
    row = 0;
    dy = 0;
    return;
  }
  dy = RoundOffset(position - start, RowH(sheet, row), kMaxDy);
}

// Keeps the rectangle that RestoreObjectCoords works from. What it is measured from depends on the
// anchor type, so a rectangle saved under one type does not suit a restore under the other.
void TEscherImageAnchorRecord::SaveObjectCoords(TSheet* sheet) {
  if (sheet == nullptr || ChartCoords) return;
  const TTbnAnchorType mode = Get_AnchorType();
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  // An object that moves with its cells is measured from the edges of its own first cell: left and
  // top are the distances into that cell, and right minus left is the width. Moving the cells
  // leaves these numbers valid.
  if (mode == TTbnAnchorType::MoveNoSize) {
    left = ColW(*sheet, Col1) * Dx1;
    top = RowH(*sheet, Row1) * Dy1;
    CalcAbsCol(*sheet, Col1, right, Dx2, Col2);
    CalcAbsRow(*sheet, Row1, bottom, Dy2, Row2);
  } else if (mode == TTbnAnchorType::NoMoveNoSize) {
    // A fixed object is measured from the sheet's first cell, so the numbers are its absolute
    // place.
    CalcAbsCol(*sheet, 0, left, Dx1, Col1);
    CalcAbsRow(*sheet, 0, top, Dy1, Row1);
    CalcAbsCol(*sheet, 0, right, Dx2, Col2);
    CalcAbsRow(*sheet, 0, bottom, Dy2, Row2);
  } else {
    // An object sized with its cells needs no rectangle, as RestoreObjectCoords does nothing for
    // it.
    return;
  }
  Set_SavedCoords(
      std::make_unique<TAbsoluteAnchorRect>(static_cast<std::int32_t>(mode), left, top, right, bottom));
}

void TEscherImageAnchorRecord::RestoreObjectCoords(TSheet* sheet) {
  const TAbsoluteAnchorRect* saved = Get_SavedCoords();
  if (sheet == nullptr || ChartCoords || saved == nullptr) return;
  const TAbsoluteAnchorRect s(saved->AnchorType, saved->X1, saved->Y1, saved->X2, saved->Y2);
  std::int64_t start = 0;
  if (Get_AnchorType() == TTbnAnchorType::MoveNoSize) {
    // Keeps the distance into the cell, not the fraction: X1 of 51200 was offset 512 at width 100
    // and becomes 256 at width 200. A hidden first column or row keeps its old offset, as there is
    // no size to divide by.
    if (ColW(*sheet, Col1) != 0) Dx1 = RoundOffset(s.X1, ColW(*sheet, Col1), kMaxDx);
    if (RowH(*sheet, Row1) != 0) Dy1 = RoundOffset(s.Y1, RowH(*sheet, Row1), kMaxDy);
    PlaceFarCorner(*sheet, s);
    // Saved anew because the first cell's offset may have been held at its maximum, and the next
    // restore should start from the corners as they are now.
    SaveObjectCoords(sheet);
  } else if (Get_AnchorType() == TTbnAnchorType::NoMoveNoSize) {
    std::int64_t colStart = 0, rowStart = 0;
    // The first corner goes first: the far corner is searched from the new Col1 and Row1, and
    // colStart and rowStart convert its absolute position to one relative to them. The saved
    // rectangle is left as it was, so repeated restores do not add up rounding.
    CalcColAndDx(*sheet, 0, colStart, TOffsetRef(Dx1), Col1, s.X1, false);
    CalcRowAndDy(*sheet, 0, rowStart, TOffsetRef(Dy1), Row1, s.Y1, false);
    CalcColAndDx(*sheet, Col1, start, TOffsetRef(Dx2), Col2, s.X2 - colStart, false);
    CalcRowAndDy(*sheet, Row1, start, TOffsetRef(Dy2), Row2, s.Y2 - rowStart, false);
  }
}

// Uses just the differences of the rectangle's sides, so it works for one measured from the first
// cell as well as for one measured from the sheet's origin. Row1, Col1, Dx1 and Dy1 must already
// be final.
void TEscherImageAnchorRecord::PlaceFarCorner(const TSheet& sheet, const TAbsoluteAnchorRect& size) {
  std::int64_t start = 0;
  CalcColAndDx(sheet, Col1, start, TOffsetRef(Dx2), Col2, ColW(sheet, Col1) * Dx1 + (size.X2 - size.X1),
               false);
  CalcRowAndDy(sheet, Row1, start, TOffsetRef(Dy2), Row2, RowH(sheet, Row1) * Dy1 + (size.Y2 - size.Y1),
               false);
}

// Measures the comment box from the column to the right of the commented cell and from that cell's
// row, so that it can follow the cell. The result goes to the caller and is not kept in the
// record.
std::unique_ptr<TAbsoluteAnchorRect> TEscherImageAnchorRecord::SaveCommentCoords(
    TSheet* sheet, std::int32_t commentRow, std::int32_t commentCol) const {
  const auto mode = static_cast<std::int32_t>(Get_AnchorType());
  // Without a sheet the rectangle carries bare cell indexes, not distances, so it must not be
  // handed to RestoreCommentCoords together with a sheet.
  if (ChartCoords || sheet == nullptr)
    return std::make_unique<TAbsoluteAnchorRect>(mode, Col1, Row1, Col2, Row2);
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  CalcAbsCol(*sheet, commentCol + 1, left, Dx1, Col1);
  CalcAbsRow(*sheet, commentRow, top, Dy1, Row1);
  CalcAbsCol(*sheet, commentCol + 1, right, Dx2, Col2);
  CalcAbsRow(*sheet, commentRow, bottom, Dy2, Row2);
  return std::make_unique<TAbsoluteAnchorRect>(mode, left, top, right, bottom);
}

// Takes the rectangle of SaveCommentCoords, with the comment's cell as it is now. Positions may be
// negative for a box left of or above that origin; the search then walks backwards.
void TEscherImageAnchorRecord::RestoreCommentCoords(const TAbsoluteAnchorRect& saved, TSheet* sheet,
                                                    std::int32_t commentRow, std::int32_t commentCol) {
  if (ChartCoords || sheet == nullptr) return;
  std::int64_t start = 0;
  CalcColAndDx(*sheet, commentCol + 1, start, TOffsetRef(Dx1), Col1, saved.X1, false);
  CalcRowAndDy(*sheet, commentRow, start, TOffsetRef(Dy1), Row1, saved.Y1, false);
  CalcColAndDx(*sheet, commentCol + 1, start, TOffsetRef(Dx2), Col2, saved.X2, false);
  CalcRowAndDy(*sheet, commentRow, start, TOffsetRef(Dy2), Row2, saved.Y2, false);
}

// Adjusts the anchor when rows or columns are inserted at range, or removed when a count is
// negative. Objects sized with their cells move each corner by itself, fixed ones go back to their
// saved place, and the rest move whole and then have their size restored.
void TEscherImageAnchorRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                                  std::int32_t colCount, TSheetInfo& sheetInfo, bool force) {
  // An object that ends above or left of the range is not touched, which is also why Row2 and Col2
  // need no further test against the range's start below.
  if (ChartCoords || Row2 < range.Top || Col2 < range.Left) return;
  if (sheetInfo.GetSourceFormulaSheet() != sheetInfo.GetInsSheet()) return;
  // The range is repeated count times: rows 5 to 6 with a rowCount of 3 shift by 6, and with -1 by
  // -2.
  const std::int32_t rowShift = (range.Bottom - range.Top + 1) * rowCount;
  const std::int32_t colShift = (range.Right - range.Left + 1) * colCount;
  const std::int32_t lastRow = TTbnConsts::Max_Rows();
  const std::int32_t lastCol = TTbnConsts::Max_Columns();
  const std::int32_t mode = force ? 2 : (Flags & 3);
  // Taken before anything moves, so the row shift cannot change whether the column shift applies.
  const bool colInside = Col1 >= range.Left && Col1 <= range.Right;
  const bool rowInside = Row1 >= range.Top && Row1 <= range.Bottom;
  // Moves v by shift, held between first and the grid's end; true when it would have fallen before first.
  auto shifted = [](std::int32_t& v, std::int32_t shift, std::int32_t first, std::int32_t last) {
    const std::int64_t n = std::int64_t{v} + shift;
    v = static_cast<std::int32_t>(std::clamp<std::int64_t>(n, first, last));
    return n < first;
  };
  if (mode == 0) {
    if (rowShift != 0) {
      // A corner inside removed cells lands on the range's start with offset 0: with range rows 5
      // to 6 and a shift of -2, row 6 would become 4 and is held at 5. Row2 moves even if Row1
      // lies above the range, which stretches or shrinks the object.
      if (Row1 >= range.Top && colInside && shifted(Row1, rowShift, range.Top, lastRow)) Dy1 = 0;
      if (colInside && shifted(Row2, rowShift, range.Top, lastRow)) Dy2 = 0;
    }
    if (colShift != 0) {
      if (Col1 >= range.Left && rowInside && shifted(Col1, colShift, range.Left, lastCol)) Dx1 = 0;
      if (rowInside && shifted(Col2, colShift, range.Left, lastCol)) Dx2 = 0;
    }
    return;
  }
  TSheet* sheet = SheetOf(sheetInfo);
  if (mode == 3) {
    // Row and column sizes are read from the sheet at this moment, so the sheet's state during the
    // call decides which cells now lie under the fixed place.
    if (!IsThisComment()) RestoreObjectCoords(sheet);
    return;
  }
  if ((Row1 >= range.Top && colInside) || force) {
    const std::int32_t old = Row1;
    shifted(Row1, rowShift, range.Top, lastRow);
    // The far row follows the distance Row1 really moved, not rowShift, so the span survives when
    // Row1 is held: rows 10 to 12 with shift -8 and Top 5 become 5 to 7.
    Row2 =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{Row2} + (Row1 - old), Row1, lastRow));
  }
  if ((Col1 >= range.Left && rowInside) || force) {
    const std::int32_t old = Col1;
    shifted(Col1, colShift, range.Left, lastCol);
    Col2 =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{Col2} + (Col1 - old), Col1, lastCol));
  }
  if (IsThisComment()) return;
  const bool wholeRows = range.Left <= 0 && range.Right >= lastCol;
  const bool wholeCols = range.Top <= 0 && range.Bottom >= lastRow;
  // These tests look at the corners after the move. Where they hold, the moved cells stand as they
  // are and the walk over row and column sizes in RestoreObjectCoords is spared.
  const bool inside = Row1 >= range.Top && Row2 <= range.Bottom && Col1 >= range.Left && Col2 <= range.Right;
  // A far corner at the grid's last row may have been held there, so such an object does not count
  // as below and gets re-measured; the column test does the same.
  const bool below = Row1 > range.Bottom && Row2 < lastRow;
  const bool right = Col1 > range.Right && Col2 < lastCol;
  if ((wholeRows || wholeCols) && (inside || below || right)) return;
  if (!wholeRows && !wholeCols && rowCount != 0 && right) return;
  if (rowCount == 0 && below) return;
  RestoreObjectCoords(sheet);
}

// Lets a caller see, without changing the record, how far an insertion would push the object, even
// beyond the grid. With rows 3 to 8 and 4 rows inserted at 5, an object sized with its cells gives
// 12, while one that just moves gives 8 because its first row lies above.
std::int64_t TEscherImageAnchorRecord::FarCornerAfterInsert(const TXlsCellRange& range, std::int64_t shift,
                                                            bool byRows) const {
  const std::int64_t far = byRows ? Row2 : Col2;
  const std::int32_t mode = Flags & 3;
  if (ChartCoords || mode == 3 || Row2 < range.Top || Col2 < range.Left) return far;
  // Across the insertion: the first corner must lie in the band of columns (rows) that moves.
  const bool inBand =
      byRows ? Col1 >= range.Left && Col1 <= range.Right : Row1 >= range.Top && Row1 <= range.Bottom;
  // An object sized with its cells stretches when the insertion cuts it; the others move whole or not at all.
  const bool pushed = mode == 0 || (byRows ? Row1 >= range.Top : Col1 >= range.Left);
  return inBand && pushed ? far + shift : far;
}

// Shifts whole cells and leaves the offsets and the saved rectangle alone. Fixed objects do not
// move. Each corner is held to the grid separately, so near an edge the span between them can
// change.
void TEscherImageAnchorRecord::MoveRange(std::int32_t rowOffset, std::int32_t colOffset,
                                         TSheetInfo& sheetInfo) {
  if (ChartCoords || sheetInfo.GetSourceFormulaSheet() != sheetInfo.GetInsSheet()) return;
  const std::int32_t mode = Flags & 3;
  if (mode != 0 && mode != 2) return;
  auto move = [](std::int32_t& v, std::int32_t by, std::int32_t last) {
    v = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{v} + by, 0, last));
  };
  move(Row1, rowOffset, TTbnConsts::Max_Rows());
  move(Row2, rowOffset, TTbnConsts::Max_Rows());
  move(Col1, colOffset, TTbnConsts::Max_Columns());
  move(Col2, colOffset, TTbnConsts::Max_Columns());
}

// Two answers: inside tells whether the whole object lies in the range, and the result whether it
// may be copied. They differ for a fixed object without includeFixed, and for a chart anchor,
// which reports inside but refuses the copy.
bool TEscherImageAnchorRecord::AllowCopy(bool includeFixed, std::int32_t firstRow, std::int32_t lastRow,
                                         std::int32_t firstCol, std::int32_t lastCol, bool& inside) const {
  if (ChartCoords) {
    inside = true;
    return false;
  }
  inside = Row1 >= firstRow && Row2 <= lastRow && Col1 >= firstCol && Col2 <= lastCol;
  return (Flags & 3) == 3 ? inside && includeFixed : inside;
}

// An object goes with deleted cells just when they cover both its corners; one that is cut by the
// range stays.
bool TEscherImageAnchorRecord::AllowDelete(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                                           std::int32_t lastCol) const {
  if (ChartCoords || (Flags & 3) == 3) return false;
  return Row1 >= firstRow && Row2 <= lastRow && Col1 >= firstCol && Col2 <= lastCol;
}

// Works on the caller's variables, rows and columns apart. Rows 65530 to 65540 of equal height
// with zero offsets are 10 rows tall, so the top moves to row 65526 and the bottom to the end of
// row 65535. Without a sheet the far corner is cut off at the edge and the size shrinks.
void TEscherImageAnchorRecord::MoveImageToBottomRight(const TSheet* sheet, std::int32_t& row1,
                                                      std::int32_t& dy1, std::int32_t& col1,
                                                      std::int32_t& dx1, std::int32_t& row2,
                                                      std::int32_t& dy2, std::int32_t& col2,
                                                      std::int32_t& dx2) {
  if (row2 > kBiff8LastRow) {
    if (sheet != nullptr) {
      std::int64_t top = 0, bottom = 0;
      CalcAbsRow(*sheet, 0, top, dy1, row1);
      CalcAbsRow(*sheet, 0, bottom, dy2, row2);
      // Place the top that far above the end of the last row the format has.
      std::int64_t end = 0;
      // The start of the row after the last is the end of the last row. An object taller than the
      // grid would get a negative top and starts at 0 instead.
      CalcAbsRow(*sheet, 0, end, 0, kBiff8LastRow + 1);
      std::int64_t start = 0;
      CalcRowAndDy(*sheet, 0, start, dy1, row1, std::max<std::int64_t>(0, end - (bottom - top)), false);
    }
    row2 = kBiff8LastRow;
    dy2 = kMaxDy;
  }
  if (col2 > kBiff8LastCol) {
    if (sheet != nullptr) {
      std::int64_t left = 0, right = 0;
      CalcAbsCol(*sheet, 0, left, dx1, col1);
      CalcAbsCol(*sheet, 0, right, dx2, col2);
      std::int64_t end = 0;
      CalcAbsCol(*sheet, 0, end, 0, kBiff8LastCol + 1);
      std::int64_t start = 0;
      CalcColAndDx(*sheet, 0, start, dx1, col1, std::max<std::int64_t>(0, end - (right - left)), false);
    }
    col2 = kBiff8LastCol;
    dx2 = kMaxDx;
  }
}

std::size_t TEscherImageAnchorRecord::FillBiff8Data(TSheet* sheet,
                                                    std::span<std::uint8_t, kMaxBodySize> out) const {
  // Copies, in 32 bits, so that fitting the object to the format's grid leaves the record as it
  // is.
  std::int32_t r1 = Row1, c1 = Col1, r2 = Row2, c2 = Col2, x1 = Dx1, y1 = Dy1, x2 = Dx2, y2 = Dy2;
  if (ChartCoords) {
    for (auto [v, d] : {std::pair{&c1, &x1}, std::pair{&r1, &y1}, std::pair{&c2, &x2}, std::pair{&r2, &y2}}) {
      // A chart position outside the scale is held at its limit, and its offset is dropped since
      // it belonged to the old position.
      if (*v < 0 || *v > kMaxChartCoord) {
        *v = std::clamp(*v, 0, kMaxChartCoord);
        *d = 0;
      }
    }
  } else {
    auto checkRow = [](std::int32_t row) {
      if (row < 0 || row > kBiff8LastRow)
        XlsMessages::ThrowException(XlsErr{49}, {row + 1, kBiff8LastRow + 1});
    };
    // A first column past the format's grid is refused like any other, 256 included.
    auto checkCol = [](std::int32_t col) {
      if (col < 0 || col > kBiff8LastCol)
        XlsMessages::ThrowException(XlsErr{50}, {col + 1, kBiff8LastCol + 1});
    };
    // The first corner is checked before the pull, because MoveImageToBottomRight would bring an
    // object lying wholly past the grid back into it instead of raising the error. The checks
    // after it also catch a negative last row or column, which the pull does not correct.
    checkRow(r1);
    checkCol(c1);
    MoveImageToBottomRight(sheet, r1, y1, c1, x1, r2, y2, c2, x2);
    checkRow(r1);
    checkCol(c1);
    checkRow(r2);
    checkCol(c2);
  }
  // The format puts each column before its row, the same order that LoadBiff8 reads, with the low
  // byte first.
  const std::int32_t values[9] = {Flags, c1, x1, r1, y1, c2, x2, r2, y2};
  for (std::size_t i = 0; i < 9; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(values[i]);
    out[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(values[i]) >> 8);
  }
  return 18;
}

// The copy is linked once it has its new parent and cache, then shifted, given its own clone of
// the saved rectangle, and fitted to the destination's cell sizes. Chart anchors and comments skip
// the fitting.
std::unique_ptr<TEscherRecord> TEscherImageAnchorRecord::DoCopyTo(std::int32_t rowOffset,
                                                                  std::int32_t colOffset,
                                                                  TCoreEscherDwgCache* newDwgCache,
                                                                  TEscherDwgGroupCache* newGroupCache,
                                                                  TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TEscherRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  // Holds because MemberwiseClone yields this same class.
  auto& a = static_cast<TEscherImageAnchorRecord&>(*copy);
  a.Link();
  if (!ChartCoords) {
    a.Row1 += rowOffset;
    a.Row2 += rowOffset;
    a.Col1 += colOffset;
    a.Col2 += colOffset;
  }
  if (const TAbsoluteAnchorRect* saved = Get_SavedCoords(); saved != nullptr)
    a.Set_SavedCoords(saved->Clone());
  if (ChartCoords || a.IsThisComment()) return copy;
  TSheet* sheet = sheetInfo.DestSheet;
  // A fixed object copied along with cells elsewhere goes with them: going back to the source's
  // saved place would lay the copy over the original. It keeps its size, and its new place is the
  // one it keeps from now on.
  if (Get_AnchorType() == TTbnAnchorType::NoMoveNoSize && (rowOffset != 0 || colOffset != 0)) {
    if (sheet == nullptr || a.Get_SavedCoords() == nullptr) return copy;
    a.PlaceFarCorner(*sheet, *a.Get_SavedCoords());
    a.SaveObjectCoords(sheet);
    return copy;
  }
  // For an object that moves with its cells this recomputes the far corner from the destination's
  // sizes; a fixed one copied without any offset returns to its saved place.
  a.RestoreObjectCoords(sheet);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// TEscherHeaderAnchorRecord

TEscherHeaderAnchorRecord::TEscherHeaderAnchorRecord(const TEscherRecordHeader& header,
                                                     TEscherDwgGroupCache* groupCache,
                                                     TCoreEscherDwgCache* dwgCache,
                                                     TEscherContainerRecord* parent)
    : TEscherBaseClientAnchorRecord(header, groupCache, dwgCache, parent) {}

// States a length of 8, for two 32-bit sizes, and marks the record as loaded because its values
// come from the anchor, not from a stream.
TEscherHeaderAnchorRecord::TEscherHeaderAnchorRecord(const THeaderOrFooterAnchor& anchor,
                                                     const TEscherRecordHeader& header,
                                                     TEscherDwgGroupCache* groupCache,
                                                     TCoreEscherDwgCache* dwgCache,
                                                     TEscherContainerRecord* parent)
    : TEscherBaseClientAnchorRecord(TEscherRecordHeader{header.Pre, header.Id, 8}, groupCache, dwgCache,
                                    parent) {
  LoadedDataSize = TotalDataSize;
  SetAnchor(anchor);
}

TEscherHeaderAnchorRecord::TEscherHeaderAnchorRecord(const TEscherHeaderAnchorRecord& source)
    : TEscherBaseClientAnchorRecord(source), Width(source.Width), Height(source.Height) {}

std::unique_ptr<TEscherRecord> TEscherHeaderAnchorRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherHeaderAnchorRecord(*this));
}

// There is no cell to shift, so the offsets have no effect on the anchor's own fields; the copy
// just needs registering with its new cache and container.
std::unique_ptr<TEscherRecord> TEscherHeaderAnchorRecord::DoCopyTo(std::int32_t rowOffset,
                                                                   std::int32_t colOffset,
                                                                   TCoreEscherDwgCache* newDwgCache,
                                                                   TEscherDwgGroupCache* newGroupCache,
                                                                   TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TEscherRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  static_cast<TEscherHeaderAnchorRecord&>(*copy).Link();
  return copy;
}

// A field whose four bytes are incomplete keeps its value: a body of 6 bytes sets Width and leaves
// Height.
void TEscherHeaderAnchorRecord::LoadBiff8(std::span<const std::uint8_t> body) {
  const std::vector<std::uint8_t> d(body.begin(), body.end());
  if (d.size() >= 4) Width = GetU32(d, 0);
  if (d.size() >= 8) Height = GetU32(d, 4);
}

std::int32_t TEscherHeaderAnchorRecord::CompareRec(const TEscherRecord& other) const {
  const auto* o = dynamic_cast<const TEscherHeaderAnchorRecord*>(&other);
  if (o == nullptr) return -1;
  if (std::int32_t c = TEscherRecord::CompareRec(other)) return c;
  // Compared rather than subtracted, since the difference of two unsigned 32-bit sizes may not fit
  // the signed result.
  if (Width != o->Width) return Width < o->Width ? -1 : 1;
  if (Height != o->Height) return Height < o->Height ? -1 : 1;
  return 0;
}

std::size_t TEscherHeaderAnchorRecord::FillBiff8Data(TSheet* sheet,
                                                     std::span<std::uint8_t, kMaxBodySize> out) const {
  // Low byte first, Width in bytes 0 to 3 and Height in 4 to 7: 0x01020304 is written as 04 03 02
  // 01.
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(Width >> (8 * i));
    out[4 + i] = static_cast<std::uint8_t>(Height >> (8 * i));
  }
  return 8;
}

// Row1 and Col1 are not set, as this anchor has a size but no cell.
void TEscherHeaderAnchorRecord::SetAnchor(const THeaderOrFooterAnchor& anchor) {
  Width = static_cast<std::uint32_t>(anchor.Width);
  Height = static_cast<std::uint32_t>(anchor.Height);
}

}  // namespace tabulon
