#pragma once
// Manual page breaks: a page ends above a row (horizontal) or left of a column (vertical).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/records/carried_records.h"

namespace tabulon {

class IDataStream;
class TXlsCellRange;
struct TSaveData;

inline constexpr std::int32_t kHPageBreaksId = 0x001B;
inline constexpr std::int32_t kVPageBreaksId = 0x001A;

// Id: the row below the break (horizontal) or the column right of it (vertical); Min and Max the
// columns (rows) it spans. An anchored break, added through the workbook interface, stays where it
// is when rows (columns) are inserted or deleted exactly at it.
class TPageBreak : public TTabulonObject {
 public:
  TPageBreak(std::int32_t id, std::int32_t min, std::int32_t max, bool anchored)
      : Id(id), Min(min), Max(max), Anchored(anchored) {}
  std::int32_t Id;
  std::int32_t Min;
  std::int32_t Max;
  bool Anchored;
  std::int32_t CompareTo(const TPageBreak& other) const { return Id < other.Id ? -1 : Id > other.Id ? 1 : 0; }
  std::unique_ptr<TPageBreak> CopyTo() const { return std::make_unique<TPageBreak>(Id, Min, Max, Anchored); }
  static constexpr std::int32_t Biff8Length = 6;
};

// HORIZONTALPAGEBREAKS / VERTICALPAGEBREAKS as read.
class TBiff8PageBreakRecord : public TTypedRawRecord<TBiff8PageBreakRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // The entries the body holds whole, at most the stated count.
  std::int32_t Count() const;
  std::int32_t Position(std::int32_t i) const { return GetWord(2 + 6 * i); }
  // The last column (row) of the binary grid widens to the engine's.
  std::unique_ptr<TPageBreak> CreatePageBreak(std::int32_t i) const;
};

class TPageBreakList : public TTabulonObject {
 public:
  // 1,023, not 1,024: one record holds at most this many.
  static constexpr std::int32_t Limit = 0x3FF;

  explicit TPageBreakList(bool horizontal) : horizontal_(horizontal) {}
  TPageBreakList(const TPageBreakList&) = delete;
  TPageBreakList& operator=(const TPageBreakList&) = delete;

  std::int32_t RecordId() const { return horizontal_ ? kHPageBreaksId : kVPageBreaksId; }
  std::int32_t RealCount() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t VirtualCount() const { return RealCount() < Limit ? RealCount() : Limit; }
  bool TooManyPageBreaks() const { return RealCount() > Limit; }
  // The largest row (column) of a break; -1 for none.
  std::int32_t LastPosition() const {
    std::int32_t last = -1;
    for (const auto& item : items_) last = item->Id > last ? item->Id : last;
    return last;
  }
  const TPageBreak& GetItem(std::int32_t index) const { return *items_[static_cast<std::size_t>(index)]; }
  void Clear() { items_.clear(); }
  void Sort();
  bool Find(std::int32_t id, std::int32_t& index);
  bool HasPageBreak(std::int32_t id) {
    std::int32_t index = 0;
    return Find(id, index);
  }

  // Adds a break across the whole sheet unless one is there already.
  void AddBreak(std::int32_t id, bool anchored);
  // Appends as given, for a list that has not been searched yet.
  void AddBreak(std::int32_t id, std::int32_t min, std::int32_t max, bool anchored);
  // Entries whose position is already present are skipped.
  void AddBiff8Record(const TBiff8PageBreakRecord& record);
  void DeleteBreak(std::int32_t id);
  void CopyFrom(const TPageBreakList* source);

  // Rows for a horizontal list, columns for a vertical one.
  void InsertLines(std::int32_t first, std::int32_t count);
  void DeleteLines(std::int32_t first, std::int32_t count);

  // A null range is the whole sheet. More than Limit breaks raise error 36 when the save data asks
  // for it, else they are reported and the first Limit are written.
  void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range);
  std::int32_t TotalSize(const TXlsCellRange& range);

 private:
  void CalcIncludedRangeRecords(const TXlsCellRange& range, std::int32_t& first, std::int32_t& count);
  std::int32_t StartForMove(std::int32_t first);
  void Write(IDataStream& stream, std::int32_t first, std::int32_t count);
  std::int32_t CheckCount(IDataStream& stream, const TSaveData& saveData, std::int32_t count) const;
  static std::int32_t WriteSize(std::int32_t count) { return count <= 0 ? 0 : 6 * count + 6; }

  bool horizontal_;
  bool sorted_ = false;
  std::vector<std::unique_ptr<TPageBreak>> items_;
};

class THPageBreakList : public TPageBreakList {
 public:
  THPageBreakList() : TPageBreakList(true) {}
  void InsertRows(std::int32_t row, std::int32_t count) { InsertLines(row, count); }
  void DeleteRows(std::int32_t row, std::int32_t count) { DeleteLines(row, count); }
};

class TVPageBreakList : public TPageBreakList {
 public:
  TVPageBreakList() : TPageBreakList(false) {}
  void InsertCols(std::int32_t col, std::int32_t count) { InsertLines(col, count); }
  void DeleteCols(std::int32_t col, std::int32_t count) { DeleteLines(col, count); }
};

}  // namespace tabulon
