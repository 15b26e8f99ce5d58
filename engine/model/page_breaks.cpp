/*
 * Keeps the manual page breaks of one direction in a list ordered by Id and converts it from and
 * to BIFF8 page break records. Find sorts the list on first use, and the methods that edit or move
 * breaks rely on the index it gives. Saving picks the breaks inside a range, caps them at Limit
 * and writes one record; TotalSize makes the same selection to give that record's size.
 */
#include "engine/model/page_breaks.h"

#include <algorithm>

#include "engine/core/bit_ops.h"
#include "engine/core/cell_range.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"

namespace tabulon {

namespace {

constexpr std::int32_t kBiff8LastRow = 0xFFFF;
constexpr std::int32_t kBiff8LastCol = 0xFF;

// The message gets one-based numbers: row index 65,536 against 65,535 is reported as 65,537 and
// 65,536.
void CheckRange(std::int32_t value, std::int32_t last, std::int32_t error) {
  if (value < 0 || value > last)
    XlsMessages::ThrowException(XlsErr{error}, {std::int64_t{value} + 1, std::int64_t{last} + 1});
}

}  // namespace

// ---- the record

std::int32_t TBiff8PageBreakRecord::Count() const {
  if (Data.size() < 2) return 0;
  // The smaller count wins, so a cut body is not read past its end: 20 bytes hold (20 - 2) / 6 = 3
  // entries even if the count word says 5.
  return std::min(GetWord(0), static_cast<std::int32_t>((Data.size() - 2) / 6));
}

std::unique_ptr<TPageBreak> TBiff8PageBreakRecord::CreatePageBreak(std::int32_t i) const {
  // Entry i starts at byte 2 + 6 * i with position, Min and Max as words; entry 1 has them at 8,
  // 10 and 12. The Max of a horizontal break is a column, hence the choice by Id.
  const std::int32_t max = GetWord(6 + 6 * i);
  return std::make_unique<TPageBreak>(
      Position(i), GetWord(4 + 6 * i),
      Id == kHPageBreaksId ? Biff8Utils::ExpandBiff8Col(max) : Biff8Utils::ExpandBiff8Row(max), false);
}

// ---- the list

void TPageBreakList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const auto& a, const auto& b) { return a->CompareTo(*b) < 0; });
  sorted_ = true;
}

bool TPageBreakList::Find(std::int32_t id, std::int32_t& index) {
  if (!sorted_) Sort();
  const auto it = std::lower_bound(items_.begin(), items_.end(), id,
                                   [](const auto& item, std::int32_t key) { return item->Id < key; });
  // Also set on a miss, as the place where id keeps the order: in 5, 9, 12 a search for 9 gives 1
  // and true, for 10 gives 2 and false.
  index = static_cast<std::int32_t>(it - items_.begin());
  return it != items_.end() && (*it)->Id == id;
}

void TPageBreakList::AddBreak(std::int32_t id, bool anchored) {
  std::int32_t index = 0;
  if (Find(id, index)) return;
  const std::int32_t max = horizontal_ ? TTbnConsts::Max_Columns() : TTbnConsts::Max_Rows();
  items_.insert(items_.begin() + index, std::make_unique<TPageBreak>(id, 0, max, anchored));
}

void TPageBreakList::AddBreak(std::int32_t id, std::int32_t min, std::int32_t max, bool anchored) {
  items_.push_back(std::make_unique<TPageBreak>(id, min, max, anchored));
}

void TPageBreakList::AddBiff8Record(const TBiff8PageBreakRecord& record) {
  const std::int32_t count = record.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t index = 0;
    // The search runs again for each entry, so a record in any order ends up sorted and the first
    // of two equal positions is kept.
    if (Find(record.Position(i), index)) continue;
    items_.insert(items_.begin() + index, record.CreatePageBreak(i));
  }
}

void TPageBreakList::DeleteBreak(std::int32_t id) {
  std::int32_t index = 0;
  if (Find(id, index)) items_.erase(items_.begin() + index);
}

void TPageBreakList::CopyFrom(const TPageBreakList* source) {
  if (!source) return;
  // Appending to the vector being walked would invalidate the loop's iterators.
  if (source == this) XlsMessages::ThrowException(XlsErr{0});
  for (const auto& item : source->items_) items_.push_back(item->CopyTo());
}

// Gives the index of the first break to move. With breaks at 4 and 7 and first = 4, that is 0, or
// 1 when the break at 4 is anchored.
std::int32_t TPageBreakList::StartForMove(std::int32_t first) {
  std::int32_t index = 0;
  if (Find(first, index)) {
    const TPageBreak& at = *items_[static_cast<std::size_t>(index)];
    if (at.Anchored && at.Id == first) ++index;
  }
  return index;
}

void TPageBreakList::InsertLines(std::int32_t first, std::int32_t count) {
  const std::int32_t start = StartForMove(first);
  const std::int32_t last = horizontal_ ? TTbnConsts::Max_Rows() : TTbnConsts::Max_Columns();
  const XlsErr error{horizontal_ ? 49 : 50};
  for (std::size_t i = static_cast<std::size_t>(start); i < items_.size(); ++i)
    BitOps::IncWord(items_[i]->Id, count, last, error);
}

void TPageBreakList::DeleteLines(std::int32_t first, std::int32_t count) {
  const std::int32_t start = StartForMove(first);
  // Backwards, so that an erase leaves the indexes still to visit unchanged. Deleting 3 lines at 5
  // from unanchored breaks 4, 5, 7, 9 moves 9 to 6, drops 7 and 5 and leaves 4, 6.
  for (std::int32_t i = RealCount() - 1; i >= start; --i) {
    auto& item = items_[static_cast<std::size_t>(i)];
    if (item->Id < first + count)
      items_.erase(items_.begin() + i);
    else
      item->Id -= count;
  }
}

void TPageBreakList::CalcIncludedRangeRecords(const TXlsCellRange& range, std::int32_t& first,
                                              std::int32_t& count) {
  Sort();
  const std::int32_t low = horizontal_ ? range.Top : range.Left;
  const std::int32_t high = horizontal_ ? range.Bottom : range.Right;
  std::int32_t f = -1;
  std::int32_t l = -1;
  for (std::int32_t i = 0; i < VirtualCount(); ++i) {
    const std::int32_t id = items_[static_cast<std::size_t>(i)]->Id;
    if (f < 0 && id >= low) f = i;
    if (id <= high) l = i;
  }
  // For breaks 3, 8, 15 and a range of 5 to 20, f is 1 and l is 2, so two breaks count. A range of
  // 9 to 12 gives f = 2 and l = 1: none lies inside.
  if (f >= 0 && l >= 0 && f <= l) {
    first = f;
    count = l - f + 1;
  } else {
    first = 0;
    count = 0;
  }
}

std::int32_t TPageBreakList::CheckCount(IDataStream& stream, const TSaveData& saveData,
                                        std::int32_t count) const {
  if (count <= Limit) return count;
  if (saveData.Get_ThrowExceptionOnTooManyPageBreaks()) XlsMessages::ThrowException(XlsErr{36});
  if (TTabulonTrace::HasListeners())
    TTabulonTrace::Write(std::make_unique<TXlsTooManyPageBreaksError>(XlsMessages::GetString(XlsErr{36}),
                                                                      stream.Get_FileName()));
  return Limit;
}

void TPageBreakList::Write(IDataStream& stream, std::int32_t first, std::int32_t count) {
  if (count <= 0) return;
  Sort();
  stream.WriteHeader(static_cast<std::uint16_t>(RecordId()), static_cast<std::uint16_t>(6 * count + 2));
  stream.Write16(static_cast<std::uint16_t>(count));
  for (std::int32_t i = first; i < first + count; ++i) {
    const TPageBreak& b = *items_[static_cast<std::size_t>(i)];
    std::int32_t max = 0;
    if (horizontal_) {
      CheckRange(b.Id, kBiff8LastRow, 49);
      CheckRange(b.Min, kBiff8LastCol, 50);
      // A Max beyond the last column is clipped, for a break across the whole sheet carries the
      // engine's own limit; only a negative one is an error.
      if (b.Max < 0) CheckRange(b.Max, kBiff8LastCol, 50);
      max = std::min(b.Max, kBiff8LastCol);
    } else {
      CheckRange(b.Id, kBiff8LastCol, 50);
      CheckRange(b.Min, kBiff8LastRow, 49);
      max = Biff8Utils::CheckAndContractBiff8Row(b.Max);
    }
    stream.Write16(static_cast<std::uint16_t>(b.Id));
    stream.Write16(static_cast<std::uint16_t>(b.Min));
    stream.Write16(static_cast<std::uint16_t>(max));
  }
}

void TPageBreakList::SaveToStream(IDataStream& stream, const TSaveData& saveData,
                                  const TXlsCellRange& range) {
  if (range.IsNull()) {
    // Called for its exception or report alone; VirtualCount below applies the same cap.
    CheckCount(stream, saveData, RealCount());
    Write(stream, 0, VirtualCount());
    return;
  }
  std::int32_t first = 0;
  std::int32_t count = 0;
  CalcIncludedRangeRecords(range, first, count);
  Write(stream, first, CheckCount(stream, saveData, count));
}

std::int32_t TPageBreakList::TotalSize(const TXlsCellRange& range) {
  if (range.IsNull()) return WriteSize(VirtualCount());
  std::int32_t first = 0;
  std::int32_t count = 0;
  CalcIncludedRangeRecords(range, first, count);
  return WriteSize(std::min(count, Limit));
}

}  // namespace tabulon
