/*
 * Keeps a list of cell rectangles in step with a sheet: it reads and writes them as 8-byte entries
 * spread over records, shifts them for inserted and deleted cells, moves and clears blocks, and
 * copies them along with inserted cells. Coordinates are 0-based and inclusive at both ends. Edits
 * cut a range at the borders of the affected block, append the cut-off pieces to the end of the
 * list and then change or delete the piece left at the current index. The loops therefore run
 * backwards or fix the count first, so that appended pieces are not handled twice. The record size
 * methods must agree with the save methods, because each header is written before its data.
 */
#include "engine/model/range_list.h"

#include <algorithm>
#include <limits>

#include "engine/core/bit_ops.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/reference_walkers.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"

namespace tabulon {

namespace {

// The last row and column indexes, not counts, that the 8-byte form accepts. On loading they also
// serve as the sign of a range that runs to the end of the sheet.
constexpr std::int32_t kRangeBiff8LastRow = 0xFFFF;
constexpr std::int32_t kRangeBiff8LastCol = 0xFF;

// Adapter error 49 / 50 with the 1-based value and limit.
void CheckInsideSheet(std::int32_t value, bool row) {
  // Max_Rows and Max_Columns are used as the last valid 0-based index, so a value equal to the
  // limit passes. The message adds 1 to both numbers, in 64 bits so that the largest int cannot
  // overflow.
  const std::int32_t last = row ? TTbnConsts::Max_Rows() : TTbnConsts::Max_Columns();
  if (value < 0 || value > last)
    XlsMessages::ThrowException(XlsErr{row ? 49 : 50}, {std::int64_t{value} + 1, std::int64_t{last} + 1});
}

}  // namespace

// ---- one range

std::unique_ptr<TExcelRange> TExcelRange::MemberwiseClone() const {
  // The constructor takes only the four bounds, so Mark has to be carried over separately.
  auto r = std::make_unique<TExcelRange>(FirstRow, FirstCol, LastRow, LastCol);
  r->Mark = Mark;
  return r;
}

TXlsCellRange TExcelRange::ToXlsCellRange(bool oneBased) const {
  const std::int32_t d = oneBased ? 1 : 0;
  return TXlsCellRange::Create(FirstRow + d, FirstCol + d, LastRow + d, LastCol + d);
}

// The inverse of ToXlsCellRange when both get the same oneBased flag: row 1 of a 1-based range is
// stored as row 0, and comes back as 1.
std::unique_ptr<TExcelRange> TExcelRange::FromXlsCellRange(const TXlsCellRange& range, bool oneBased) {
  const std::int32_t d = oneBased ? 1 : 0;
  return std::make_unique<TExcelRange>(range.Top - d, range.Left - d, range.Bottom - d, range.Right - d);
}

// The bytes hold both rows first and then both columns, unlike the constructor, which takes the
// first corner and then the last one.
void TExcelRange::LoadFromBiff8(std::span<const std::uint8_t> data, bool expand) {
  FirstRow = BitOps::GetWord(data, 0);
  LastRow = BitOps::GetWord(data, 2);
  FirstCol = BitOps::GetWord(data, 4);
  LastCol = BitOps::GetWord(data, 6);
  if (!expand) return;
  // A last row at the old limit means "to the end" only if the range starts before it. Rows 0 to
  // 65535 become 0 to Max_Rows, while 65535 to 65535 stays the single row it names. Columns follow
  // the same rule at 255.
  if (FirstRow < kRangeBiff8LastRow && LastRow == kRangeBiff8LastRow) LastRow = TTbnConsts::Max_Rows();
  if (FirstCol < kRangeBiff8LastCol && LastCol == kRangeBiff8LastCol) LastCol = TTbnConsts::Max_Columns();
}

std::array<std::uint8_t, 8> TExcelRange::Data(bool clip) const {
  std::array<std::uint8_t, 8> result{};
  CopyData(clip, result, 0);
  return result;
}

// Writes 8 bytes at offset, in the order LoadFromBiff8 reads them. With clip, rows 100 to 1048575
// are written as 100 to 65535, which loading with expand opens up again to the last row of the
// sheet.
void TExcelRange::CopyData(bool clip, std::span<std::uint8_t> target, std::int32_t offset) const {
  std::int32_t rows[2] = {FirstRow, LastRow};
  std::int32_t cols[2] = {FirstCol, LastCol};
  for (int k = 0; k < 2; ++k) {
    if (clip) {
      rows[k] = std::min(rows[k], kRangeBiff8LastRow);
      cols[k] = std::min(cols[k], kRangeBiff8LastCol);
    }
    // The checks come after the clipping, so with clip they no longer see a value above the old
    // limits; without it they get the bounds as they are.
    Biff8Utils::CheckRow(rows[k]);
    Biff8Utils::CheckCol(cols[k]);
  }
  BitOps::SetWord(target, offset, static_cast<std::uint16_t>(rows[0]));
  BitOps::SetWord(target, offset + 2, static_cast<std::uint16_t>(rows[1]));
  BitOps::SetWord(target, offset + 4, static_cast<std::uint16_t>(cols[0]));
  BitOps::SetWord(target, offset + 6, static_cast<std::uint16_t>(cols[1]));
}

// ---- the list

std::unique_ptr<TRangeValuesList> TRangeValuesList::CreateEmptyLike() const {
  return std::make_unique<TRangeValuesList>(rangesPerRecord_, oneCellAllowed_, clip_, mergeOnAdd_,
                                            deferCopies_);
}

// Joins the new range to one existing range if both share the same columns and touch or overlap in
// rows, or the other way round. With rows 1 to 3 present, adding rows 4 to 6 over the same columns
// gives 1 to 6, since 4 <= 3 + 1. The search starts at the newest range and stops at the first
// match; the range grown by it is not compared with the others again.
void TRangeValuesList::AddAndMerge(std::unique_ptr<TExcelRange> range) {
  if (!mergeOnAdd_) {
    AddForced(std::move(range));
    return;
  }
  const TExcelRange& n = *range;
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    TExcelRange& e = **it;
    if (e.FirstCol == n.FirstCol && e.LastCol == n.LastCol && n.FirstRow <= e.LastRow + 1 &&
        e.FirstRow <= n.LastRow + 1) {
      e.FirstRow = std::min(e.FirstRow, n.FirstRow);
      e.LastRow = std::max(e.LastRow, n.LastRow);
      return;
    }
    if (e.FirstRow == n.FirstRow && e.LastRow == n.LastRow && n.FirstCol <= e.LastCol + 1 &&
        e.FirstCol <= n.LastCol + 1) {
      e.FirstCol = std::min(e.FirstCol, n.FirstCol);
      e.LastCol = std::max(e.LastCol, n.LastCol);
      return;
    }
  }
  AddForced(std::move(range));
}

// Cuts each range to the copied block and moves the cut by the offset of the copy, leaving the
// list as it is. Rows 2 to 8 copied from a block of rows 5 to 20 with a row offset of 100 give
// rows 105 to 108. The same range can yield a part for each copy.
std::vector<TXlsCellRange> TRangeValuesList::CopiedParts(std::span<const TCellCopy> copies) const {
  std::vector<TXlsCellRange> parts;
  for (const TCellCopy& copy : copies)
    for (const auto& r : ranges_) {
      const std::int32_t top = std::max(r->FirstRow, copy.From.Top);
      const std::int32_t left = std::max(r->FirstCol, copy.From.Left);
      const std::int32_t bottom = std::min(r->LastRow, copy.From.Bottom);
      const std::int32_t right = std::min(r->LastCol, copy.From.Right);
      if (top > bottom || left > right) continue;
      // Rules cover empty cells too: what would land past the grid is left out.
      const std::int64_t first = std::int64_t{top} + copy.RowOffset;
      const std::int64_t firstCol = std::int64_t{left} + copy.ColOffset;
      // A part that starts past the grid is dropped, while one that only ends past it is cut at
      // the last row or column below. The sums are 64-bit, so a large offset cannot wrap round
      // before the comparison.
      if (first > TTbnConsts::Max_Rows() || firstCol > TTbnConsts::Max_Columns()) continue;
      parts.push_back(TXlsCellRange::Create(
          static_cast<std::int32_t>(first), static_cast<std::int32_t>(firstCol),
          static_cast<std::int32_t>(
              std::min<std::int64_t>(std::int64_t{bottom} + copy.RowOffset, TTbnConsts::Max_Rows())),
          static_cast<std::int32_t>(
              std::min<std::int64_t>(std::int64_t{right} + copy.ColOffset, TTbnConsts::Max_Columns()))));
    }
  return parts;
}

std::vector<TXlsCellRange> TRangeValuesList::GetXlsCellRanges(bool oneBased) const {
  std::vector<TXlsCellRange> result;
  result.reserve(ranges_.size());
  for (const auto& r : ranges_) result.push_back(r->ToXlsCellRange(oneBased));
  return result;
}

std::unique_ptr<TRangeValuesList> TRangeValuesList::FromXlsCellRange(std::span<const TXlsCellRange> ranges,
                                                                     bool oneBased,
                                                                     std::int32_t rangesPerRecord,
                                                                     bool oneCellAllowed, bool clip,
                                                                     bool mergeOnAdd, bool deferCopies) {
  auto list =
      std::make_unique<TRangeValuesList>(rangesPerRecord, oneCellAllowed, clip, mergeOnAdd, deferCopies);
  // Ranges go in one for one through AddForced, so neighbours stay separate even if the list is
  // set to merge.
  for (const TXlsCellRange& r : ranges) list->AddForced(TExcelRange::FromXlsCellRange(r, oneBased));
  return list;
}

void TRangeValuesList::CopyFrom(const TRangeValuesList& source) {
  // Appending to the vector that the loop below walks would invalidate its iterators, so copying a
  // list into itself is refused.
  if (&source == this) XlsMessages::ThrowException(XlsErr{0});
  ranges_.reserve(ranges_.size() + source.ranges_.size());
  for (const auto& r : source.ranges_) AddForced(TExcelRange::Clone(r.get()));
}

// Builds a new list with the same settings from the overlaps with the block and leaves this list
// alone. Mark is not carried over, and an overlap of one cell is kept whatever the one-cell
// setting says.
std::unique_ptr<TRangeValuesList> TRangeValuesList::PartInside(const TXlsCellRange& block) const {
  std::unique_ptr<TRangeValuesList> part = CreateEmptyLike();
  for (const auto& r : ranges_) {
    const std::int32_t top = std::max(r->FirstRow, block.Top), bottom = std::min(r->LastRow, block.Bottom);
    const std::int32_t left = std::max(r->FirstCol, block.Left), right = std::min(r->LastCol, block.Right);
    if (top <= bottom && left <= right)
      part->AddForced(std::make_unique<TExcelRange>(top, left, bottom, right));
  }
  return part;
}

void TRangeValuesList::LoadFromBiff8(TxBaseRecord*& record, std::int32_t& pos) {
  std::uint8_t countBytes[2] = {};
  BitOps::ReadMem(record, pos, countBytes, 0, 2, nullptr);
  // The count is a little-endian 16-bit number. The loaded ranges are added to those already in
  // the list, which is why the reserve counts both.
  const std::int32_t count = countBytes[0] | (countBytes[1] << 8);
  ranges_.reserve(ranges_.size() + static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t bytes[TExcelRange::Length] = {};
    BitOps::ReadMem(record, pos, bytes, 0, TExcelRange::Length, nullptr);
    auto range = std::make_unique<TExcelRange>();
    // The clip setting doubles as the expand flag: a list that cuts ranges to the old grid when
    // saving stretches them to the full sheet when loading.
    range->LoadFromBiff8(bytes, clip_);
    AddForced(std::move(range));
  }
}

std::int32_t TRangeValuesList::RepeatCountR(std::int32_t count) const {
  // Division rounded up: with 10 ranges per record, 20 ranges need 2 records and 25 need 3. An
  // empty list still gives 1, so callers that want no record for no ranges must test for that
  // themselves, as SaveRecords and RecordsSize do.
  return count <= 0 ? 1 : (count - 1) / rangesPerRecord_ + 1;
}

std::int32_t TRangeValuesList::RecordSizeR(std::int32_t recordIndex, std::int32_t count,
                                           std::int32_t otherDataLen) const {
  // Full records hold rangesPerRecord_ ranges and the last one holds the rest. With 25 ranges at
  // 10 per record, record 2 has 25 - 20 = 5 of them and a size of 2 + 40 bytes plus the other
  // data. The index must be below RepeatCountR(count), or the rest turns zero or negative.
  const std::int32_t n = count < (recordIndex + 1) * rangesPerRecord_ ? count - recordIndex * rangesPerRecord_
                                                                      : rangesPerRecord_;
  return 2 + otherDataLen + 8 * n;
}

std::int64_t TRangeValuesList::TotalSizeR(std::int32_t count, std::int32_t otherDataLen) const {
  // Unlike RecordSizeR this includes the 4-byte record header: the 6 is that header plus the
  // 2-byte count. Each record repeats the other data, and the 8 bytes per range are counted once
  // over all records.
  return std::int64_t{RepeatCountR(count)} * (otherDataLen + 6) + std::int64_t{8} * count;
}

void TRangeValuesList::SaveToStreamR(IDataStream& stream, std::int32_t recordIndex) const {
  const std::int32_t first = recordIndex * rangesPerRecord_;
  // Works the number of ranges back out of the record size, so the count written here cannot drift
  // from the length given in the header.
  const std::int32_t n = (RecordSizeR(recordIndex, Count(), 0) - 2) / 8;
  stream.Write16(static_cast<std::uint16_t>(n));
  for (std::int32_t i = first; i < first + n; ++i) {
    const auto bytes = Item(i).Data(clip_);
    stream.Write(bytes, TExcelRange::Length);
  }
}

// Counts only ranges lying wholly inside; one that sticks out is left out, just as NextInRange
// skips it. The two must use the same test, because SaveRangeToStreamR relies on finding as many
// ranges as were counted.
std::int32_t TRangeValuesList::CountRangeRecords(const TXlsCellRange& range) const {
  return static_cast<std::int32_t>(
      std::count_if(ranges_.begin(), ranges_.end(), [&](const auto& r) { return r->ContainedIn(range); }));
}

// Start with after = -1 and pass each result back in to walk the matches in list order; -1 also
// means that none is left.
std::int32_t TRangeValuesList::NextInRange(const TXlsCellRange& range, std::int32_t after) const {
  for (std::int32_t i = after + 1; i < Count(); ++i)
    if (Item(i).ContainedIn(range)) return i;
  return -1;
}

// The count must be the result of CountRangeRecords for the same range. A larger one would make
// NextInRange return -1, and Item would be called with that index.
void TRangeValuesList::SaveRangeToStreamR(IDataStream& stream, const TXlsCellRange& range, std::int32_t count,
                                          std::int32_t recordIndex) const {
  const std::int32_t first = recordIndex * rangesPerRecord_;
  const std::int32_t n = (RecordSizeR(recordIndex, count, 0) - 2) / 8;
  stream.Write16(static_cast<std::uint16_t>(n));
  std::int32_t index = -1;
  // Skips the matches that earlier records took: with 10 per record, record 2 passes over 20 of
  // them. The walk starts at the beginning of the list for each record, as no position is kept
  // between calls.
  for (std::int32_t k = 0; k < first; ++k) index = NextInRange(range, index);
  for (std::int32_t k = 0; k < n; ++k) {
    index = NextInRange(range, index);
    const auto bytes = Item(index).Data(clip_);
    stream.Write(bytes, TExcelRange::Length);
  }
}

void TRangeValuesList::SaveRecords(IDataStream& stream, std::int32_t recordId,
                                   std::span<const std::uint8_t> otherData,
                                   const TXlsCellRange& range) const {
  // A null range stands for the whole list. Otherwise the count, the sizes and the writing below
  // are all based on the ranges wholly inside.
  const bool all = range.IsNull();
  const std::int32_t n = all ? Count() : CountRangeRecords(range);
  if (n == 0) return;
  const auto otherLen = static_cast<std::int32_t>(otherData.size());
  for (std::int32_t k = 0; k < RepeatCountR(n); ++k) {
    // The length must cover the other data, the 2-byte count and the ranges, which are then
    // written in that order. It is computed from n, not from Count(), so that it also fits a
    // partial save.
    stream.WriteHeader(static_cast<std::uint16_t>(recordId),
                       static_cast<std::uint16_t>(RecordSizeR(k, n, otherLen)));
    if (otherLen > 0) stream.Write(otherData, otherLen);
    if (all)
      SaveToStreamR(stream, k);
    else
      SaveRangeToStreamR(stream, range, n, k);
  }
}

// Returns what SaveRecords writes for the same range, headers included. The test for zero is
// needed because TotalSizeR would still count one record.
std::int64_t TRangeValuesList::RecordsSize(std::int32_t otherDataLen, const TXlsCellRange& range) const {
  const std::int32_t n = range.IsNull() ? Count() : CountRangeRecords(range);
  return n == 0 ? 0 : TotalSizeR(n, otherDataLen);
}

TAddress TRangeValuesList::MinCellBase0() const {
  TAddress result = TAddress::Null();
  for (const auto& r : ranges_) {
    if (result.IsNull() || r->FirstCol < result.Col || r->FirstRow < result.Row)
      result = TAddress::Create(nullptr, -1, r->FirstRow, r->FirstCol);
  }
  return result;
}

// ---- shifting for inserted and deleted cells

TXlsCellRange ShiftedCells(const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount,
                           bool landed) {
  // The first line pushed along: an insertion pushes the band's own lines past the inserted ones, a
  // deletion pulls the lines past the band onto it.
  const auto first = [&](std::int32_t bandFirst, std::int32_t bandLast, std::int32_t count,
                         std::int32_t max) {
    // For a deletion the cells that move are those after the band. With a band of rows 5 to 6 and
    // a count of -1 they start at row 7 before the shift and at row 5 once landed.
    if (count < 0) return landed ? bandFirst : bandLast + 1;
    // With the same band inserted twice, n is 4: the pushed cells start at row 5 before and at row
    // 9 once landed. The product is 64-bit, and the result is held at max + 1, so if everything is
    // pushed off the sheet the first line lies just after the last one.
    const std::int64_t n = std::int64_t{bandLast - bandFirst + 1} * count;
    return static_cast<std::int32_t>(std::min<std::int64_t>(landed ? bandFirst + n : bandFirst, max + 1));
  };
  // The band's extent on the other axis is kept. A nonzero rowCount decides the direction, and
  // colCount is then not looked at.
  TXlsCellRange cells = band;
  if (rowCount != 0) {
    cells.Top = first(band.Top, band.Bottom, rowCount, TTbnConsts::Max_Rows());
    cells.Bottom = TTbnConsts::Max_Rows();
  } else {
    cells.Left = first(band.Left, band.Right, colCount, TTbnConsts::Max_Columns());
    cells.Right = TTbnConsts::Max_Columns();
  }
  return cells;
}

// Shifts the row bounds that lie at or below the top of the band, and returns false if nothing of
// the range is left. Inserting twice at a band of row 5 turns rows 3 to 6 into 3 to 8. Columns are
// not tested here, so the caller must first cut the range to the band's columns.
bool TRangeValuesList::AddRows(TExcelRange& range, const TXlsCellRange& band, std::int32_t count) {
  const std::int32_t n = band.RowCount() * count;
  const std::int32_t last = TTbnConsts::Max_Rows();
  // A range over every row goes on spanning them, as the references over them do.
  if (TRangeManipulator::KeepsEveryLine(range.FirstRow, range.LastRow, band.Top, band.Bottom, count, last))
    return true;
  // Deleting rows 5 to 7 gives n = -3. Rows 6 to 9 become 5 to 6, the first row being held at the
  // band's top. Rows 6 to 7 become 5 to 4, which is the empty result that the final comparison
  // reports.
  if (range.FirstRow >= band.Top) range.FirstRow = BitOps::GetIncMaxMin(range.FirstRow, n, last, band.Top);
  // Held at the row above the band: a deletion must not eat rows above it.
  if (range.LastRow >= band.Top) range.LastRow = BitOps::GetIncMaxMin(range.LastRow, n, last, band.Top - 1);
  return range.LastRow >= range.FirstRow;
}

// The column twin of AddRows: the range must already lie within the band's rows, and false means
// that all its columns were deleted.
bool TRangeValuesList::AddCols(TExcelRange& range, const TXlsCellRange& band, std::int32_t count) {
  const std::int32_t n = band.ColCount() * count;
  const std::int32_t last = TTbnConsts::Max_Columns();
  if (TRangeManipulator::KeepsEveryLine(range.FirstCol, range.LastCol, band.Left, band.Right, count, last))
    return true;
  if (range.FirstCol >= band.Left) range.FirstCol = BitOps::GetIncMaxMin(range.FirstCol, n, last, band.Left);
  if (range.LastCol >= band.Left) range.LastCol = BitOps::GetIncMaxMin(range.LastCol, n, last, band.Left - 1);
  return range.LastCol >= range.FirstCol;
}

// Cuts after col: the range itself keeps the left part and the right part is appended as the last
// item. The column must satisfy FirstCol <= col < LastCol, or one of the parts is empty.
void TRangeValuesList::SplitRangesH(TExcelRange& range, std::int32_t col) {
  auto piece = TExcelRange::Clone(&range);
  piece->FirstCol = col + 1;
  range.LastCol = col;
  AddForced(std::move(piece));
}

// Cuts before col and keeps the right part in place, appending the left one. IsolateBlock needs
// this form because the piece inside the block has to stay at its index.
void TRangeValuesList::SplitRangesH2(TExcelRange& range, std::int32_t col) {
  auto piece = TExcelRange::Clone(&range);
  piece->LastCol = col - 1;
  range.FirstCol = col;
  AddForced(std::move(piece));
}

// Cuts below the row: the upper part stays at its index and the lower part becomes the last item.
void TRangeValuesList::SplitRangesV(TExcelRange& range, std::int32_t row) {
  auto piece = TExcelRange::Clone(&range);
  piece->FirstRow = row + 1;
  range.LastRow = row;
  AddForced(std::move(piece));
}

// Cuts above the row: the lower part stays at its index and the upper part becomes the last item.
void TRangeValuesList::SplitRangesV2(TExcelRange& range, std::int32_t row) {
  auto piece = TExcelRange::Clone(&range);
  piece->LastRow = row - 1;
  range.FirstRow = row;
  AddForced(std::move(piece));
}

// Drops a range that has shrunk to one cell if the list does not allow such ranges. True means
// that the item is gone and the index now names another range or none, so it must not be used
// further.
bool TRangeValuesList::CheckOneCell(std::int32_t index) {
  if (oneCellAllowed_ || !Item(index).IsOneCell()) return false;
  Delete(index);
  return true;
}

void TRangeValuesList::ShiftLast(const TXlsCellRange& band, std::int32_t count, bool rows) {
  // Looks the piece up by the current count, because the caller may have just deleted an item
  // before it and so moved its index.
  const std::int32_t last = Count() - 1;
  TExcelRange& piece = Item(last);
  if (!(rows ? AddRows(piece, band, count) : AddCols(piece, band, count)))
    Delete(last);
  else
    CheckOneCell(last);
}

// Shifts only the part of the range within the band's columns; parts to the left or right are
// split off and stay. Returns true if the item at the index was deleted, even though pieces of it
// may live on at the end of the list.
bool TRangeValuesList::InsertRows(std::int32_t index, const TXlsCellRange& band, std::int32_t count) {
  TExcelRange& r = Item(index);
  const bool firstIn = r.FirstCol >= band.Left && r.FirstCol <= band.Right;
  const bool lastIn = r.LastCol >= band.Left && r.LastCol <= band.Right;
  if (firstIn && lastIn) {
    if (!AddRows(r, band, count)) {
      Delete(index);
      return true;
    }
    return CheckOneCell(index);
  }
  if (firstIn) {
    // Sticks out to the right: the right piece stays.
    SplitRangesH(r, band.Right);
    CheckOneCell(Count() - 1);
    if (!AddRows(r, band, count)) {
      Delete(index);
      return true;
    }
    return CheckOneCell(index);
  }
  if (lastIn) {
    // Here the left part stays at the index and the appended part is the one to shift.
    // CheckOneCell may delete the left part first, which does not disturb ShiftLast, since it
    // takes whatever is last.
    SplitRangesH(r, band.Left - 1);
    const bool deleted = CheckOneCell(index);
    ShiftLast(band, count, true);
    return deleted;
  }
  if (r.FirstCol < band.Left && r.LastCol > band.Right) {
    // The right part must be cut off first, so that the second cut appends the middle as the last
    // item for ShiftLast. For columns 0 to 9 and a band of 3 to 5, columns 6 to 9 are appended,
    // then 3 to 5, and the index keeps 0 to 2.
    SplitRangesH(r, band.Right);
    CheckOneCell(Count() - 1);
    SplitRangesH(r, band.Left - 1);
    const bool deleted = CheckOneCell(index);
    ShiftLast(band, count, true);
    return deleted;
  }
  // The range shares no column with the band, so shifting rows there leaves it alone.
  return false;
}

// InsertRows with the axes swapped: parts above and below the band's rows stay, and the part
// inside them moves sideways. The return value has the same meaning.
bool TRangeValuesList::InsertCols(std::int32_t index, const TXlsCellRange& band, std::int32_t count) {
  TExcelRange& r = Item(index);
  const bool firstIn = r.FirstRow >= band.Top && r.FirstRow <= band.Bottom;
  const bool lastIn = r.LastRow >= band.Top && r.LastRow <= band.Bottom;
  if (firstIn && lastIn) {
    if (!AddCols(r, band, count)) {
      Delete(index);
      return true;
    }
    return CheckOneCell(index);
  }
  if (firstIn) {
    SplitRangesV(r, band.Bottom);
    CheckOneCell(Count() - 1);
    if (!AddCols(r, band, count)) {
      Delete(index);
      return true;
    }
    return CheckOneCell(index);
  }
  if (lastIn) {
    // The upper part stays at the index, and the appended lower part is within the band's rows and
    // gets shifted.
    SplitRangesV(r, band.Top - 1);
    const bool deleted = CheckOneCell(index);
    ShiftLast(band, count, false);
    return deleted;
  }
  if (r.FirstRow < band.Top && r.LastRow > band.Bottom) {
    // The same order as in InsertRows: the part below goes first, so that the middle ends up last.
    SplitRangesV(r, band.Bottom);
    CheckOneCell(Count() - 1);
    SplitRangesV(r, band.Top - 1);
    const bool deleted = CheckOneCell(index);
    ShiftLast(band, count, false);
    return deleted;
  }
  return false;
}

void TRangeValuesList::ArrangeInsertRange(const TXlsCellRange& band, std::int32_t rowCount,
                                          std::int32_t colCount, const TSheetInfo*) {
  // Going backwards matters: the shift appends pieces at the end, and a forward loop would reach
  // them and shift them a second time. Deleting at i only renumbers items that were already
  // handled.
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    if (rowCount != 0) {
      // A range ending above the band has no row that an insertion or deletion there could move,
      // so it is not split either.
      if (Item(i).LastRow < band.Top) continue;
      // A range deleted here has no column phase: the index now names another range.
      if (InsertRows(i, band, rowCount)) continue;
    }
    if (colCount != 0) {
      if (Item(i).LastCol < band.Left) continue;
      InsertCols(i, band, colCount);
    }
  }
}

// ---- moving and clearing blocks

void TRangeValuesList::IsolateBlock(std::int32_t index, const TXlsCellRange& block) {
  TExcelRange& r = Item(index);
  r.Mark = true;
  if (r.LastCol > block.Right) {
    SplitRangesH(r, block.Right);
    // Only the appended piece is tested for being one cell. The inner piece must survive at its
    // index, because the callers go on to move or delete it.
    CheckOneCell(Count() - 1);
  }
  if (r.LastRow > block.Bottom) {
    SplitRangesV(r, block.Bottom);
    CheckOneCell(Count() - 1);
  }
  if (r.FirstCol < block.Left) {
    SplitRangesH2(r, block.Left);
    CheckOneCell(Count() - 1);
  }
  if (r.FirstRow < block.Top) {
    SplitRangesV2(r, block.Top);
    CheckOneCell(Count() - 1);
  }
}

// One loop for both halves of a move. With moving, the parts inside the block are shifted so that
// its top left cell lands on dRow, dCol; without it they are deleted and the two numbers are
// ignored.
void TRangeValuesList::SplitBlocks(const TXlsCellRange& block, std::int32_t dRow, std::int32_t dCol,
                                   bool moving) {
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    TExcelRange& r = Item(i);
    // Clears marks left by an earlier move, since the second pass would otherwise spare ranges
    // that did not take part in this one.
    if (moving)
      r.Mark = false;
    else if (r.Mark)
      continue;
    if (!r.Intersects(block.Top, block.Left, block.Bottom, block.Right)) continue;
    IsolateBlock(i, block);
    if (!moving) {
      Delete(i);
      continue;
    }
    TExcelRange& inside = Item(i);
    // The target is a position, not a distance: a range starting at row 6 in a block with top row
    // 5 lands at row 21 for a dRow of 20.
    inside.FirstRow += dRow - block.Top;
    inside.LastRow += dRow - block.Top;
    inside.FirstCol += dCol - block.Left;
    inside.LastCol += dCol - block.Left;
    // The moved part may be a single cell cut from a larger range. This is tested only now, as its
    // last use of the index.
    CheckOneCell(i);
  }
}

void TRangeValuesList::ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                                        const TSheetInfo* sheetInfo) {
  // With a sheet info the move applies only if its two sheets are the same; without one it is
  // always carried out.
  if (sheetInfo != nullptr && sheetInfo->GetSourceFormulaSheet() != sheetInfo->GetInsSheet()) return;
  // Moving comes before clearing: if the two places overlap, clearing first would delete source
  // ranges before they had moved. The Mark set on the moved ranges keeps the second pass from
  // deleting them at their new place.
  SplitBlocks(block, newRow, newCol, true);
  SplitBlocks(block.Offset(newRow, newCol), 0, 0, false);
}

// Removes the overlap of each range with the block and keeps the parts outside it. Returns whether
// anything was hit, and thus whether the list changed.
bool TRangeValuesList::ClearRange(const TXlsCellRange& block) {
  bool hit = false;
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    if (!Item(i).Intersects(block.Top, block.Left, block.Bottom, block.Right)) continue;
    IsolateBlock(i, block);
    Delete(i);
    hit = true;
  }
  return hit;
}

// ---- copying into inserted cells

namespace {

// The source's bounds along one axis once count copies of it were inserted at dest.
void CalcInsertedRanges(std::int32_t first, std::int32_t last, std::int32_t dest, std::int32_t count,
                        std::int32_t& newFirst, std::int32_t& newLast) {
  // Each bound moves on its own. Rows 5 to 7 with 2 copies inserted at row 5 give n = 6 and now
  // lie at 11 to 13; inserted at row 8 they stay where they are.
  const std::int32_t n = (last - first + 1) * count;
  newFirst = first >= dest ? first + n : first;
  newLast = last >= dest ? last + n : last;
}

}  // namespace

void TRangeValuesList::CopyOneRange(const TExcelRange& range, const TXlsCellRange& source,
                                    std::int32_t colStep, std::int32_t rowStep, std::int32_t destCol,
                                    std::int32_t destRow) {
  auto copy = TExcelRange::Clone(&range);
  // The step counts whole source blocks from the destination, and may be negative. It is 0 on the
  // axis along which no copies are laid out.
  const std::int32_t dc = source.ColCount() * colStep + (destCol - source.Left);
  const std::int32_t dr = source.RowCount() * rowStep + (destRow - source.Top);
  copy->FirstCol += dc;
  copy->LastCol += dc;
  copy->FirstRow += dr;
  copy->LastRow += dr;
  // All four bounds are checked before the copy is added, so one that runs off the sheet throws
  // without entering the list.
  CheckInsideSheet(copy->FirstCol, false);
  CheckInsideSheet(copy->LastCol, false);
  CheckInsideSheet(copy->FirstRow, true);
  CheckInsideSheet(copy->LastRow, true);
  AddAndMerge(std::move(copy));
}

void TRangeValuesList::CopyRangeExclusive(const TXlsCellRange& source, std::int32_t destRow,
                                          std::int32_t destCol, std::int32_t rowCount,
                                          std::int32_t colCount) {
  // The cells were inserted before this call, so the source may have been pushed along. Ranges are
  // looked up at its present place, and only those wholly inside it are copied.
  TXlsCellRange moved = source;
  CalcInsertedRanges(source.Top, source.Bottom, destRow, rowCount, moved.Top, moved.Bottom);
  CalcInsertedRanges(source.Left, source.Right, destCol, colCount, moved.Left, moved.Right);
  const std::int32_t present = Count();
  for (std::int32_t k = 0; k < present; ++k) {
    if (!Item(k).ContainedIn(moved)) continue;
    for (std::int32_t j = 0; j < rowCount; ++j)
      CopyOneRange(Item(k), source, 0, source.Top >= destRow ? -(j + 1) : j, destCol, destRow);
    for (std::int32_t j = 0; j < colCount; ++j)
      CopyOneRange(Item(k), source, source.Left >= destCol ? -(j + 1) : j, 0, destCol, destRow);
  }
}

// Copies the part of a range that lies in the block, which is the source at its place after the
// insertion. The results go to target if there is one, or else straight into the list, and widen
// the box.
void TRangeValuesList::CopyIntersectRange(const TExcelRange& range, const TXlsCellRange& block,
                                          std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                                          std::int32_t colCount, TBox& box, TExcelRangeList* target) {
  auto add = [&](std::int32_t fr, std::int32_t fc, std::int32_t lr, std::int32_t lc) {
    // Whole lines copied away from their first cell run past the grid: the copy ends at its edge.
    if (fr > TTbnConsts::Max_Rows() || fc > TTbnConsts::Max_Columns()) return;
    lr = std::min(lr, TTbnConsts::Max_Rows());
    lc = std::min(lc, TTbnConsts::Max_Columns());
    auto copy = std::make_unique<TExcelRange>(fr, fc, lr, lc);
    copy->Mark = range.Mark;
    box.MinCol = std::min(box.MinCol, fc);
    box.MaxCol = std::max(box.MaxCol, lc);
    box.MinRow = std::min(box.MinRow, fr);
    box.MaxRow = std::max(box.MaxRow, lr);
    if (target != nullptr)
      target->push_back(std::move(copy));
    else
      AddAndMerge(std::move(copy));
  };
  if (rowCount >= 1) {
    // Cuts the columns to the width of the copied block, so a range that sticks out of the source
    // does not do so in the copy.
    const std::int32_t fc = std::max(range.FirstCol + destCol - block.Left, destCol);
    const std::int32_t lc = std::min(range.LastCol + destCol - block.Left, destCol + block.ColCount() - 1);
    // A range that does not fill the block's height leaves gaps and needs one copy per block. For
    // block rows 0 to 3 copied twice to row 10, a range on rows 1 to 2 gives 11 to 12 and 15 to
    // 16. One on rows 0 to 3 gives a single range of rows 10 to 17.
    if (block.Top < range.FirstRow || range.LastRow < block.Bottom) {
      for (std::int32_t i = 0; i < rowCount; ++i) {
        std::int32_t fr = destRow + i * block.RowCount();
        if (range.FirstRow > block.Top) fr += range.FirstRow - block.Top;
        std::int32_t lr = destRow + (i + 1) * block.RowCount() - 1;
        if (range.LastRow < block.Bottom) lr -= block.Bottom - range.LastRow;
        add(fr, fc, lr, lc);
      }
    } else {
      add(destRow, fc, destRow + block.RowCount() * rowCount - 1, lc);
    }
  }
  if (colCount >= 1) {
    const std::int32_t fr = std::max(range.FirstRow + destRow - block.Top, destRow);
    const std::int32_t lr = std::min(range.LastRow + destRow - block.Top, destRow + block.RowCount() - 1);
    // The same choice across columns: separate copies if the range leaves part of the block's
    // width free, otherwise one wide range over all of them.
    if (block.Left < range.FirstCol || range.LastCol < block.Right) {
      for (std::int32_t i = 0; i < colCount; ++i) {
        std::int32_t fc = destCol + i * block.ColCount();
        if (range.FirstCol > block.Left) fc += range.FirstCol - block.Left;
        std::int32_t lc = destCol + (i + 1) * block.ColCount() - 1;
        if (range.LastCol < block.Right) lc -= block.Right - range.LastCol;
        add(fr, fc, lr, lc);
      }
    } else {
      add(fr, destCol, lr, destCol + block.ColCount() * colCount - 1);
    }
  }
}

void TRangeValuesList::CopyInclusive(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                     std::int32_t rowCount, std::int32_t colCount, TBox& box,
                                     TExcelRangeList* target, bool withoutMerge) {
  if (rowCount >= 1) {
    TXlsCellRange block = source;
    CalcInsertedRanges(source.Top, source.Bottom, destRow, rowCount, block.Top, block.Bottom);
    const std::int32_t n = source.RowCount() * rowCount;
    const bool aligned = destCol == source.Left;
    // The count is fixed before the loop, since copies may be appended to this same list and must
    // not be copied again.
    const std::int32_t present = Count();
    for (std::int32_t k = 0; k < present; ++k) {
      TExcelRange& r = Item(k);
      if (!r.Intersects(block.Top, block.Left, block.Bottom, block.Right)) continue;
      if (withoutMerge) {
        CopyIntersectRange(r, block, destRow, destCol, rowCount, 0, box, target);
      } else if (source.Top < destRow) {
        // A range that ends right at the insertion and reaches back to the start of the block is
        // stretched over the copies. Source rows 0 to 3 copied twice to row 4 make n = 8, so rows
        // 0 to 3 become 0 to 11. This needs equal left columns, as otherwise the copies do not lie
        // below the range.
        if (r.LastRow == destRow - 1 && r.FirstRow <= block.Top && aligned) {
          r.LastRow += n;
          box.MaxRow = std::max(box.MaxRow, r.LastRow);
        } else if (r.LastRow <= destRow - 1 || !aligned) {
          CopyIntersectRange(r, block, destRow, destCol, rowCount, 0, box, target);
        }
      } else {
        // The mirror case, with the source pushed down by n. Rows 4 to 5 copied once to row 4 now
        // lie at 6 to 7, and a range on rows 6 to 9 is pulled up to 4 to 9. One starting further
        // up already covers the inserted rows.
        if (r.FirstRow == destRow + n && r.LastRow >= block.Bottom && aligned) {
          r.FirstRow -= n;
          box.MinRow = std::min(box.MinRow, r.FirstRow);
        } else if (r.FirstRow >= destRow + n || !aligned) {
          CopyIntersectRange(r, block, destRow, destCol, rowCount, 0, box, target);
        }
      }
    }
  }
  if (colCount >= 1) {
    TXlsCellRange block = source;
    CalcInsertedRanges(source.Left, source.Right, destCol, colCount, block.Left, block.Right);
    const std::int32_t n = source.ColCount() * colCount;
    const bool aligned = source.Top == destRow;
    const std::int32_t present = Count();
    for (std::int32_t k = 0; k < present; ++k) {
      TExcelRange& r = Item(k);
      if (!r.Intersects(block.Top, block.Left, block.Bottom, block.Right)) continue;
      if (withoutMerge) {
        CopyIntersectRange(r, block, destRow, destCol, 0, colCount, box, target);
      } else if (source.Left < destCol) {
        // The row rules turned sideways: a range ending just left of the insertion grows to the
        // right by n, one crossing it has already grown, and others are copied.
        if (r.LastCol == destCol - 1 && r.FirstCol <= block.Left && aligned) {
          r.LastCol += n;
          box.MaxCol = std::max(box.MaxCol, r.LastCol);
        } else if (r.LastCol <= destCol - 1 || !aligned) {
          CopyIntersectRange(r, block, destRow, destCol, 0, colCount, box, target);
        }
      } else {
        if (r.FirstCol == destCol + n && r.LastCol >= block.Right && aligned) {
          r.FirstCol -= n;
          box.MinCol = std::min(box.MinCol, r.FirstCol);
        } else if (r.FirstCol >= destCol + n || !aligned) {
          CopyIntersectRange(r, block, destRow, destCol, 0, colCount, box, target);
        }
      }
    }
  }
}

void TRangeValuesList::CopyRangeInclusive(const TXlsCellRange& source, std::int32_t destRow,
                                          std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                          std::int32_t& minCol, std::int32_t& maxCol, std::int32_t& minRow,
                                          std::int32_t& maxRow) {
  // If nothing is copied or stretched, the minimums stay at the largest int and the maximums at
  // -1, so a minimum above its maximum tells the caller that there was no change. A stretched
  // range updates only the bound that moved.
  TBox box{std::numeric_limits<std::int32_t>::max(), -1, std::numeric_limits<std::int32_t>::max(), -1};
  TExcelRangeList deferred;
  CopyInclusive(source, destRow, destCol, rowCount, colCount, box, deferCopies_ ? &deferred : nullptr, false);
  // Copies that were held back are merged in only after the scan, so a merge cannot change a range
  // that the scan has yet to look at.
  for (auto& r : deferred) AddAndMerge(std::move(r));
  minCol = box.MinCol;
  maxCol = box.MaxCol;
  minRow = box.MinRow;
  maxRow = box.MaxRow;
}

void TRangeValuesList::CopyRangeInclusiveWithoutMerge(const TXlsCellRange& source, std::int32_t destRow,
                                                      std::int32_t destCol, std::int32_t rowCount,
                                                      std::int32_t colCount, std::int32_t& minCol,
                                                      std::int32_t& maxCol, std::int32_t& minRow,
                                                      std::int32_t& maxRow) {
  TBox box{std::numeric_limits<std::int32_t>::max(), -1, std::numeric_limits<std::int32_t>::max(), -1};
  TExcelRangeList copies;
  CopyInclusive(source, destRow, destCol, rowCount, colCount, box, &copies, true);
  // The list ends up holding just the copies, and the ranges it had before are discarded.
  // CopyInclusive is given a target and told not to stretch, so up to here it leaves the list
  // itself unchanged.
  ranges_ = std::move(copies);
  minCol = box.MinCol;
  maxCol = box.MaxCol;
  minRow = box.MinRow;
  maxRow = box.MaxRow;
}

// ---- new merged ranges

namespace {

bool IsNewRangeValid(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                     std::int32_t lastCol) {
  if (firstRow < 0 || lastRow < firstRow || lastRow > TTbnConsts::Max_Rows()) return false;
  if (firstCol < 0 || lastCol < firstCol || lastCol > TTbnConsts::Max_Columns()) return false;
  // A range of one cell is refused whatever the list's one-cell setting is.
  return !(firstRow == lastRow && firstCol == lastCol);
}

}  // namespace

// Deletes ranges that overlap the new one and widens the arguments to take them in; the caller
// adds the result itself. Rows 2 to 4, columns 0 to 1 meeting rows 4 to 6, columns 1 to 3 come
// back as rows 2 to 6, columns 0 to 3. Invalid bounds change nothing.
void TRangeValuesList::PreAddNewRange(std::int32_t& firstRow, std::int32_t& firstCol, std::int32_t& lastRow,
                                      std::int32_t& lastCol) {
  if (!IsNewRangeValid(firstRow, firstCol, lastRow, lastCol)) return;
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    const TExcelRange& r = Item(i);
    if (std::max(r.FirstCol, firstCol) > std::min(r.LastCol, lastCol) ||
        std::max(r.FirstRow, firstRow) > std::min(r.LastRow, lastRow))
      continue;
    firstRow = std::min(firstRow, r.FirstRow);
    firstCol = std::min(firstCol, r.FirstCol);
    lastRow = std::max(lastRow, r.LastRow);
    lastCol = std::max(lastCol, r.LastCol);
    Delete(i);
  }
}

// Adds the range as given, without looking for overlaps, which is the task of PreAddNewRange.
// Invalid bounds and single cells are ignored silently.
void TRangeValuesList::AddNewRange(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                   std::int32_t lastCol) {
  if (!IsNewRangeValid(firstRow, firstCol, lastRow, lastCol)) return;
  AddForced(std::make_unique<TExcelRange>(firstRow, firstCol, lastRow, lastCol));
}

// ---- the entry

std::unique_ptr<TRangeEntry> TRangeEntry::DoCopyTo(const TSheetInfo*) const {
  auto copy = MemberwiseClone();
  // The copy gets a list of its own with the same settings, so later shifts in one entry do not
  // reach the ranges of the other.
  copy->rangeValuesList_ = rangeValuesList_->CreateEmptyLike();
  copy->rangeValuesList_->CopyFrom(*rangeValuesList_);
  return copy;
}

void TRangeEntry::ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                     std::int32_t colCount, const TSheetInfo* sheetInfo) {
  rangeValuesList_->ArrangeInsertRange(cellRange, rowCount, colCount, sheetInfo);
}

void TRangeEntry::ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                                   const TSheetInfo* sheetInfo) {
  rangeValuesList_->ArrangeMoveRange(cellRange, newRow, newCol, sheetInfo);
}

void TRangeEntry::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                     std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                     std::int32_t, TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) {
  // These two modes push no cells aside, so the ranges stay as they are. In the others only the
  // shift is done here, and the ranges of the source are not copied.
  if (insertMode == TTbnInsertMode::NoneDown || insertMode == TTbnInsertMode::NoneRight) return;
  ArrangeInsertRange(sourceRange.OffsetForIns(destRow, destCol, insertMode), rowCount, colCount, sheetInfo);
}

void TRangeEntry::DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                              const TSheetInfo* sheetInfo) {
  // A deletion is an insertion with negative counts, so both take the same path, and the sign is
  // what AddRows and AddCols act on.
  ArrangeInsertRange(cellRange, -rowCount, -colCount, sheetInfo);
}

void TRangeEntry::MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                            const TSheetInfo* sheetInfo) {
  ArrangeMoveRange(cellRange, newRow, newCol, sheetInfo);
}

}  // namespace tabulon
