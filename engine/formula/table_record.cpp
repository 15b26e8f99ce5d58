/*
 * Holds a data table's result range and two input cells, reads and writes them as a 16-byte binary
 * body, and moves them when the sheet changes. Loading brings the deleted bits and the -1
 * coordinates into agreement, and saving repeats that check on a copy. The three Arrange methods
 * share one pattern: they change a local TFields and assign it to F last. Result edges go through
 * ShiftRow and ShiftCol, which raise an error at the sheet's limits, while inputs go through
 * ShiftInput, which marks them deleted instead.
 */
#include "engine/formula/table_record.h"

#include "engine/core/cell_range.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/records/cell_record.h"
#include "engine/records/data_stream.h"

namespace tabulon {

namespace {

// Little-endian: bytes 34 12 (hex) give 0x1234. Nothing checks the bounds here, so callers must
// have tested the body's size first.
std::uint16_t TableWord(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A row the sheet cannot hold marks the input deleted.
std::int32_t TableRow(std::span<const std::uint8_t> b, std::size_t at, std::int32_t& flags,
                      std::int32_t bit) {
  // Low word first: words 2 and 1 give 0x00010002, row 65538. The high word is widened to unsigned
  // before the shift, so its top bit cannot overflow a signed int.
  const std::uint32_t row = TableWord(b, at) | static_cast<std::uint32_t>(TableWord(b, at + 2)) << 16;
  // Compared unsigned: as a signed number 0xFFFFFFFF would be -1 and pass the limit.
  if (row <= static_cast<std::uint32_t>(TTbnConsts::Max_Rows())) return static_cast<std::int32_t>(row);
  flags |= bit;
  return -1;
}

// A deleted input never moves again: both coordinates -1 and its bit set.
void MarkDeleted(std::int32_t& row, std::int32_t& col, std::int32_t& flags, std::int32_t bit) {
  row = -1;
  col = -1;
  flags |= bit;
}

// An input the binary format cannot hold is written as deleted.
void CheckInput(std::int32_t& row, std::int32_t& col, std::int32_t& flags, std::int32_t bit) {
  // Covers rows up to 65535 and columns up to 255. An input at row 70000 gets -1 in both
  // coordinates, which the 16-bit writes turn into 0xFFFF, and its bit tells a later load to
  // ignore them.
  if ((flags & bit) != 0 || row < 0 || row > 0xFFFF || col < 0 || col > 0xFF)
    MarkDeleted(row, col, flags, bit);
}

// value must be the same variable as row or col: the caller passes the coordinate to move and then
// the pair it belongs to.
void ShiftInput(std::int32_t& value, std::int32_t delta, std::int32_t max, std::int32_t& row,
                std::int32_t& col, std::int32_t& flags, std::int32_t bit) {
  if (col < 0) return;
  // Added in 64 bits so that a large delta cannot wrap round. Value 3 with delta -5 gives -2 and
  // deletes the input.
  const std::int64_t moved = std::int64_t{value} + delta;
  if (moved < 0 || moved > max) {
    MarkDeleted(row, col, flags, bit);
    // Storing moved after this would overwrite the -1 just set, since value refers to row or col.
    return;
  }
  value = static_cast<std::int32_t>(moved);
}

void ShiftRow(std::int32_t& value, std::int32_t delta) {
  TBaseRowColRecord::IncRef(value, delta, TTbnConsts::Max_Rows(), XlsErr{49});
}

void ShiftCol(std::int32_t& value, std::int32_t delta) {
  TBaseRowColRecord::IncRef(value, delta, TTbnConsts::Max_Columns(), XlsErr{50});
}

}  // namespace

std::unique_ptr<TTableRecord> TTableRecord::CreateFromBiff8(std::int32_t id,
                                                            std::span<const std::uint8_t> body) {
  // Both layouts read up to byte 15 without further tests.
  if (body.size() < 16) XlsMessages::ThrowException(XlsErr{4});
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<TTableRecord> r(new TTableRecord());
  TFields& f = r->F;
  r->Id = id;
  f.FirstRow = TableWord(body, 0);
  f.LastRow = TableWord(body, 2);
  f.FirstCol = body[4];
  f.LastCol = body[5];
  f.Flags = TableWord(body, 6) & ~kCalcOnLoad;
  if (body.size() < 18) {
    f.Input1Row = TableWord(body, 8);
    f.Input1Col = TableWord(body, 10);
    f.Input2Row = TableWord(body, 12);
    f.Input2Col = TableWord(body, 14);
  } else {
    // Some writers give each input row 32 bits: 18 bytes hold the first input, 20 both.
    f.Input1Row = TableRow(body, 8, f.Flags, kDeleted1);
    f.Input1Col = TableWord(body, 12);
    // With 18 or 19 bytes the second input keeps the 0, 0 it has by default.
    if (body.size() >= 20) {
      f.Input2Row = TableRow(body, 14, f.Flags, kDeleted2);
      f.Input2Col = TableWord(body, 18);
    }
  }
  // Runs for both layouts. A row refused by TableRow has set only the bit and its own -1; the
  // column must become -1 too, because IsDeleted1 looks at the column alone.
  if ((f.Flags & kDeleted1) != 0 || f.Input1Col > 0xFF)
    MarkDeleted(f.Input1Row, f.Input1Col, f.Flags, kDeleted1);
  if ((f.Flags & kDeleted2) != 0 || f.Input2Col > 0xFF)
    MarkDeleted(f.Input2Row, f.Input2Col, f.Flags, kDeleted2);
  return r;
}

std::unique_ptr<TTableRecord> TTableRecord::Create(std::int32_t id, std::int32_t flags, std::int32_t firstRow,
                                                   std::int32_t firstCol, std::int32_t lastRow,
                                                   std::int32_t lastCol, std::int32_t input1Row,
                                                   std::int32_t input1Col, std::int32_t input2Row,
                                                   std::int32_t input2Col) {
  std::unique_ptr<TTableRecord> r(new TTableRecord());
  r->Id = id;
  // TFields lists both rows before both columns, unlike the parameters, so the order here must
  // follow the struct.
  r->F = TFields{flags, firstRow, lastRow, firstCol, lastCol, input1Row, input1Col, input2Row, input2Col};
  return r;
}

std::unique_ptr<TBaseRecord> TTableRecord::DoCopyTo(TSheetInfo*) const { return MemberwiseClone(); }

std::unique_ptr<TBaseRecord> TTableRecord::MemberwiseClone() const {
  std::unique_ptr<TTableRecord> r(new TTableRecord());
  r->Id = Id;
  r->F = F;
  return r;
}

void TTableRecord::SaveToStream(IDataStream& stream, TSaveData&, std::int32_t) const { SaveToStream(stream); }

void TTableRecord::SaveToStream(IDataStream& stream) const {
  stream.WriteHeader(static_cast<std::uint16_t>(Id), 16);
  stream.Write16(static_cast<std::uint16_t>(F.FirstRow));
  stream.Write16(static_cast<std::uint16_t>(F.LastRow));
  // The first column takes the low byte and the last the high one, as CreateFromBiff8 reads them:
  // columns 2 and 5 give 0x0502.
  stream.Write16(static_cast<std::uint16_t>((F.FirstCol & 0xFF) | (F.LastCol & 0xFF) << 8));
  TFields f = F;
  CheckInput(f.Input1Row, f.Input1Col, f.Flags, kDeleted1);
  CheckInput(f.Input2Row, f.Input2Col, f.Flags, kDeleted2);
  stream.Write16(static_cast<std::uint16_t>(f.Flags));
  stream.Write16(static_cast<std::uint16_t>(f.Input1Row));
  stream.Write16(static_cast<std::uint16_t>(f.Input1Col));
  stream.Write16(static_cast<std::uint16_t>(f.Input2Row));
  stream.Write16(static_cast<std::uint16_t>(f.Input2Col));
}

void TTableRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                      std::int32_t colCount) {
  // Worked on a copy so that a refused shift leaves the record whole.
  TFields t = F;
  // A two-row range with rowCount 3 moves cells by 6 rows, and with rowCount -1 by -2.
  const std::int32_t rowDelta = range.RowCount() * rowCount;
  const std::int32_t colDelta = range.ColCount() * colCount;
  // Rows move only when the range spans the table's full width; a narrower one would shift just
  // part of the results.
  if (range.HasCol(t.FirstCol) && range.HasCol(t.LastCol)) {
    // Each edge is tested by itself, so a table can grow: with rows 3 to 8, two rows inserted at
    // row 5 leave the first edge and move the last to 10.
    if (t.FirstRow >= range.Top) ShiftRow(t.FirstRow, rowDelta);
    if (t.LastRow >= range.Top) ShiftRow(t.LastRow, rowDelta);
  }
  if (range.HasRow(t.FirstRow) && range.HasRow(t.LastRow)) {
    if (t.FirstCol >= range.Left) ShiftCol(t.FirstCol, colDelta);
    if (t.LastCol >= range.Left) ShiftCol(t.LastCol, colDelta);
  }
  auto input = [&](std::int32_t& row, std::int32_t& col, std::int32_t bit) {
    if (col >= 0 && range.HasCol(col) && row >= range.Top)
      ShiftInput(row, rowDelta, TTbnConsts::Max_Rows(), row, col, t.Flags, bit);
    // col is tested again because the row shift above may have deleted the input.
    if (col >= 0 && range.HasRow(row) && col >= range.Left)
      ShiftInput(col, colDelta, TTbnConsts::Max_Columns(), row, col, t.Flags, bit);
  };
  input(t.Input1Row, t.Input1Col, kDeleted1);
  input(t.Input2Row, t.Input2Col, kDeleted2);
  F = t;
}

void TTableRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol) {
  // The offset comes from the range's top left corner: a range with Top 5 moved to row 2 gives -3.
  const std::int32_t rowOffset = newRow - range.Top;
  const std::int32_t colOffset = newCol - range.Left;
  TFields t = F;
  const bool whole = range.HasCol(F.FirstCol) && range.HasCol(F.LastCol) && range.HasRow(F.FirstRow) &&
                     range.HasRow(F.LastRow);
  if (whole) {
    ShiftRow(t.FirstRow, rowOffset);
    ShiftRow(t.LastRow, rowOffset);
    ShiftCol(t.FirstCol, colOffset);
    ShiftCol(t.LastCol, colOffset);
  } else {
    // Only a range that shares cells with the table cuts it; cells elsewhere in its rows or
    // columns move freely.
    const bool overlaps = range.Top <= F.LastRow && F.FirstRow <= range.Bottom && range.Left <= F.LastCol &&
                          F.FirstCol <= range.Right;
    if (overlaps) XlsMessages::ThrowException(XlsErr{68});
  }
  // Inputs follow the range by themselves, whether or not the table moves with it. Contains is
  // asked once, before the row changes; if the row shift deletes the input, ShiftInput skips the
  // column.
  auto input = [&](std::int32_t& row, std::int32_t& col, std::int32_t bit) {
    if (col < 0 || !range.Contains(row, col)) return;
    ShiftInput(row, rowOffset, TTbnConsts::Max_Rows(), row, col, t.Flags, bit);
    ShiftInput(col, colOffset, TTbnConsts::Max_Columns(), row, col, t.Flags, bit);
  };
  input(t.Input1Row, t.Input1Col, kDeleted1);
  input(t.Input2Row, t.Input2Col, kDeleted2);
  F = t;
}

// Moves the results and both inputs by the same offsets, with no test of where they lie.
// ShiftInput itself passes over inputs already deleted.
void TTableRecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset) {
  TFields t = F;
  ShiftRow(t.FirstRow, rowOffset);
  ShiftRow(t.LastRow, rowOffset);
  ShiftCol(t.FirstCol, colOffset);
  ShiftCol(t.LastCol, colOffset);
  auto input = [&](std::int32_t& row, std::int32_t& col, std::int32_t bit) {
    ShiftInput(row, rowOffset, TTbnConsts::Max_Rows(), row, col, t.Flags, bit);
    ShiftInput(col, colOffset, TTbnConsts::Max_Columns(), row, col, t.Flags, bit);
  };
  input(t.Input1Row, t.Input1Col, kDeleted1);
  input(t.Input2Row, t.Input2Col, kDeleted2);
  F = t;
}

}  // namespace tabulon
