#include "engine/tables/table_list.h"

#include <algorithm>
#include <utility>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/cell_value.h"
#include "engine/core/core_errors.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/model/cell_list.h"
#include "engine/styles/tbn_format.h"
#include "engine/tables/xlsx_table.h"

namespace tabulon {

namespace {

// A name split at the run of digits at its end; a name without one counts as number 1. A run too
// long for 64 bits is taken as part of the text.
struct TSplitName {
  std::size_t PrefixLength;
  std::int64_t Number;
};

TSplitName SplitName(std::u16string_view name) {
  if (name.empty()) return {0, 0};
  std::size_t start = name.size();
  while (start > 0 && name[start - 1] >= u'0' && name[start - 1] <= u'9') --start;
  if (start == name.size() || name.size() - start > 18) return {name.size(), 1};
  std::int64_t n = 0;
  for (std::size_t i = start; i < name.size(); ++i) n = n * 10 + (name[i] - u'0');
  return {start, n};
}

// The decimal digits of a positive number, written backwards from the end of the buffer.
std::u16string_view TableNumberDigits(std::int64_t n, char16_t (&buffer)[20]) {
  std::size_t at = sizeof(buffer) / sizeof(buffer[0]);
  do {
    buffer[--at] = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n > 0);
  return {buffer + at, sizeof(buffer) / sizeof(buffer[0]) - at};
}

}  // namespace

// ---------------------------------------------------------------- the workbook's registry

TXlsxTableCache::TXlsxTableCache() = default;
TXlsxTableCache::~TXlsxTableCache() = default;

std::u16string TXlsxTableCache::Key(std::u16string_view name) { return String_FoldCase(name); }

bool TXlsxTableCache::SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && String_FoldsTo(a, Key(b));
}

std::uint32_t TXlsxTableCache::HashOf(std::u16string_view key) {
  // Keys are short: a multiply-and-xor per character, then mixed so that the low bits, which pick
  // the slot, depend on every character.
  std::uint64_t h = 14695981039346656037ull;
  for (char16_t c : key) h = (h ^ c) * 1099511628211ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h);
}

std::size_t TXlsxTableCache::Find(std::u16string_view key) const {
  if (slots_.empty()) return std::u16string_view::npos;
  const std::uint32_t hash = HashOf(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return std::u16string_view::npos;
    if (static_cast<std::uint32_t>(slot >> 32) == hash) {
      const std::size_t entry = static_cast<std::uint32_t>(slot) - 1;
      if (entries_[entry].Key == key) return entry;
    }
  }
}

void TXlsxTableCache::Grow() {
  const std::size_t size = slots_.empty() ? 16 : slots_.size() * 2;
  std::vector<std::uint64_t> grown(size, 0);
  const std::size_t mask = size - 1;
  for (const std::uint64_t slot : slots_) {
    if (slot == 0) continue;
    std::size_t i = static_cast<std::uint32_t>(slot >> 32) & mask;
    while (grown[i] != 0) i = (i + 1) & mask;
    grown[i] = slot;
  }
  slots_ = std::move(grown);
}

void TXlsxTableCache::Insert(std::pmr::u16string key, TXlsxTable* table) {
  // At most seven slots in ten are used, so probes stay short.
  if ((entries_.size() + 1) * 10 > slots_.size() * 7) Grow();
  const std::uint32_t hash = HashOf(key);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = (static_cast<std::uint64_t>(hash) << 32) | (entries_.size() + 1);
  entries_.push_back({std::move(key), table, hash});
}

std::size_t TXlsxTableCache::SlotOf(std::size_t entry) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = entries_[entry].Hash & mask;
  while (static_cast<std::uint32_t>(slots_[i]) != entry + 1) i = (i + 1) & mask;
  return i;
}

void TXlsxTableCache::Erase(std::size_t entry) {
  // The slot empties and the slots after it that may sit nearer their home move back, so no probe
  // meets a gap before its key.
  const std::size_t mask = slots_.size() - 1;
  std::size_t gap = SlotOf(entry);
  for (std::size_t j = (gap + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
    const std::size_t home = static_cast<std::uint32_t>(slots_[j] >> 32) & mask;
    if (((j - home) & mask) >= ((j - gap) & mask)) {
      slots_[gap] = slots_[j];
      gap = j;
    }
  }
  slots_[gap] = 0;
  // The last entry takes the freed place.
  const std::size_t last = entries_.size() - 1;
  if (entry != last) {
    const std::size_t moved = SlotOf(last);
    entries_[entry] = std::move(entries_[last]);
    slots_[moved] = (slots_[moved] & 0xFFFFFFFF00000000ull) | (entry + 1);
  }
  entries_.pop_back();
}

void TXlsxTableCache::NoteNumber(std::u16string_view key, bool add) {
  const TSplitName split = SplitName(key);
  const std::u16string_view prefix = key.substr(0, split.PrefixLength);
  auto it = numbers_.find(prefix);
  if (add) {
    if (it == numbers_.end())
      it = numbers_.emplace(std::u16string(prefix), std::pmr::multiset<std::int64_t>(&pool_)).first;
    it->second.insert(it->second.end(), split.Number);
    return;
  }
  if (it == numbers_.end()) return;
  const auto n = it->second.find(split.Number);
  if (n != it->second.end()) it->second.erase(n);
  if (it->second.empty()) numbers_.erase(it);
}

bool TXlsxTableCache::Taken(std::u16string_view key) const {
  return Find(key) != std::u16string_view::npos || reserved_.contains(key) || DefinedNameHas(key);
}

template <typename KeyText>
void TXlsxTableCache::MakeFree(std::u16string& name, KeyText& key) const {
  const TSplitName split = SplitName(key);
  // Kept whole: a number that needs the text cut may be followed by one that needs it less.
  const std::u16string prefix(std::u16string_view(key).substr(0, split.PrefixLength));
  std::int64_t number = split.Number;
  const auto it = numbers_.find(std::u16string_view(prefix));
  if (it != numbers_.end() && !it->second.empty() && *it->second.rbegin() > number)
    number = *it->second.rbegin();
  const auto reserved = reservedNumbers_.find(std::u16string_view(prefix));
  if (reserved != reservedNumbers_.end() && reserved->second > number) number = reserved->second;
  // The longest part of the text that leaves room for what follows it; a character of two units
  // stays whole or goes.
  const auto fitting = [&prefix](std::size_t tail) {
    std::size_t n = std::min(prefix.size(), TXlsxTable::kMaxNameLength - tail);
    if (n < prefix.size() && n > 0 && (prefix[n - 1] & 0xFC00) == 0xD800) --n;
    return n;
  };
  // A name of another shape may hold the next number's text ("Table1" + "2" is "Table12" only
  // for the prefix "Table1"): step on until the name is free.
  char16_t buffer[20];
  std::u16string_view digits;
  std::size_t kept = 0;
  bool joined = false;
  do {
    digits = TableNumberDigits(++number, buffer);
    kept = fitting(digits.size());
    key.assign(prefix, 0, kept);
    key += digits;
    // "Tax2" is the cell TAX2: such names take the number after a "_", which no reference holds.
    joined = TXlsxTable::NameReadsAsCell(key);
    if (joined) {
      kept = fitting(digits.size() + 1);
      key.assign(prefix, 0, kept);
      key += u'_';
      key += digits;
    }
  } while (Taken(key));
  name.resize(kept);
  if (joined) name += u'_';
  name += digits;
}

std::u16string TXlsxTableCache::GetNewName(const std::u16string& name) const {
  std::u16string key = Key(name);
  if (Find(key) == std::u16string_view::npos) return name;
  std::u16string result = name;
  MakeFree(result, key);
  return result;
}

std::u16string TXlsxTableCache::GetFreeValidName(std::u16string_view name) const {
  std::u16string result = TXlsxTable::MakeValidTableName(name);
  std::u16string key = Key(result);
  if (Taken(key)) MakeFree(result, key);
  return result;
}

void TXlsxTableCache::Reserve(std::u16string_view name) {
  std::u16string key = Key(name);
  const TSplitName split = SplitName(key);
  std::int64_t& highest = reservedNumbers_[key.substr(0, split.PrefixLength)];
  highest = std::max(highest, split.Number);
  reserved_.emplace(std::move(key), true);
}

void TXlsxTableCache::ClearReserved() {
  reserved_.clear();
  reservedNumbers_.clear();
}

void TXlsxTableCache::File(TXlsxTable& table, bool besideNames) {
  std::pmr::u16string key(std::u16string_view(Key(table.DisplayName)), &pool_);
  if (Find(key) != std::u16string_view::npos || (besideNames && DefinedNameHas(key)))
    MakeFree(table.DisplayName, key);
  table.Name = table.DisplayName;
  NoteNumber(key, true);
  Insert(std::move(key), &table);
  if (table.Id > maxId_) maxId_ = table.Id;
}

void TXlsxTableCache::Add(TXlsxTable& table) { File(table, true); }

void TXlsxTableCache::AddAsRead(TXlsxTable& table) { File(table, false); }

void TXlsxTableCache::Remove(std::u16string_view displayName) {
  const std::size_t entry = Find(Key(displayName));
  if (entry == std::u16string_view::npos) return;
  NoteNumber(entries_[entry].Key, false);
  Erase(entry);
}

void TXlsxTableCache::RemoveTable(const TXlsxTable& table) {
  const std::size_t entry = Find(Key(table.DisplayName));
  if (entry == std::u16string_view::npos || entries_[entry].Table != &table) return;
  NoteNumber(entries_[entry].Key, false);
  Erase(entry);
}

bool TXlsxTableCache::Contains(std::u16string_view name) const {
  return Find(Key(name)) != std::u16string_view::npos;
}

bool TXlsxTableCache::TryGetTable(std::u16string_view name, TXlsxTable*& table) const {
  const std::size_t entry = Find(Key(name));
  table = entry == std::u16string_view::npos ? nullptr : entries_[entry].Table;
  return table != nullptr;
}

std::int32_t TXlsxTableCache::GetId(std::u16string_view name) const {
  const std::u16string key = Key(name);
  if (Find(key) == std::u16string_view::npos) return -1;
  std::int32_t before = 0;
  for (const TEntry& entry : entries_)
    if (std::u16string_view(entry.Key) < key) ++before;
  return before;
}

TGuid TXlsxTableCache::GetSheet(std::u16string_view name) const {
  TXlsxTable* table = nullptr;
  if (!TryGetTable(name, table)) TTbnMessages::ThrowException(TbnErr{16}, {std::u16string(name)});
  return table->SheetGuid;
}

std::vector<TXlsxTable*> TXlsxTableCache::Tables() const {
  std::vector<const TEntry*> sorted;
  sorted.reserve(entries_.size());
  for (const TEntry& entry : entries_) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](const TEntry* a, const TEntry* b) { return a->Key < b->Key; });
  std::vector<TXlsxTable*> r;
  r.reserve(sorted.size());
  for (const TEntry* entry : sorted) r.push_back(entry->Table);
  return r;
}

// ---------------------------------------------------------------- a sheet's tables

TXlsxTableList::TXlsxTableList(TXlsxTableCache* cache) : cache_(cache) {}

TXlsxTableList::~TXlsxTableList() {
  // The registry must not point at tables that are gone.
  if (cache_ != nullptr)
    for (const auto& t : tables_) cache_->RemoveTable(*t);
}

void TXlsxTableList::AddTable(std::unique_ptr<TXlsxTable> table) { tables_.push_back(std::move(table)); }

TXlsxTable* TXlsxTableList::Get_Item(std::int32_t index) const {
  if (index < 0 || index >= Get_Count()) RaiseArgEx();
  return tables_[static_cast<std::size_t>(index)].get();
}

TXlsxTable* TXlsxTableList::FindTable(std::int32_t row, std::int32_t col) const {
  for (const auto& t : tables_)
    if (t->Contains(row, col)) return t.get();
  return nullptr;
}

std::u16string TXlsxTableList::FindTableName(std::int32_t row, std::int32_t col) const {
  const TXlsxTable* t = FindTable(row, col);
  return t == nullptr ? std::u16string() : t->DisplayName;
}

void TXlsxTableList::Clear(TXlsxTableCache* cache) {
  if (!tables_.empty()) ++removals_;
  if (cache != nullptr)
    for (const auto& t : tables_) cache->RemoveTable(*t);
  tables_.clear();
}

void TXlsxTableList::RemoveTable(std::int32_t index, TXlsxTableCache* cache) {
  TXlsxTable* t = Get_Item(index);
  ++removals_;
  if (cache != nullptr) cache->RemoveTable(*t);
  tables_.erase(tables_.begin() + index);
}

void TXlsxTableList::RemoveTable(std::u16string_view displayName, TXlsxTableCache* cache) {
  const std::u16string key = TXlsxTableCache::Key(displayName);
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    if (TXlsxTableCache::Key(tables_[static_cast<std::size_t>(i)]->DisplayName) == key) {
      RemoveTable(i, cache);
      return;
    }
  }
  TTbnMessages::ThrowException(TbnErr{16}, {std::u16string(displayName)});
}

std::int32_t TXlsxTableList::GetId(std::u16string_view tableName) {
  return cache_ != nullptr ? cache_->GetId(tableName) : -1;
}

std::u16string TXlsxTableList::FindCopiedTo(std::u16string_view name) {
  std::u16string copy(name);
  RenameCopied(copy);
  return copy;
}

bool TXlsxTableList::RenameCopied(std::u16string& name) const {
  if (name.empty()) return false;
  for (const auto& t : tables_)
    if (TXlsxTableCache::SameName(t->CopiedFromName, name)) {
      name = t->DisplayName;
      return true;
    }
  return false;
}

void TXlsxTableList::ForgetCopiedNames() {
  for (const auto& t : tables_) t->CopiedFromName.clear();
}

void TXlsxTableList::AddCopy(const TXlsxTable& source, const TSheetInfo* sheetInfo, std::int32_t rowOffset,
                             std::int32_t colOffset, std::int32_t formulaRowOffset,
                             std::int32_t formulaColOffset, const TXlsCellRange& sourceRange) {
  AddTable(source.CloneTable(cache_, sheetInfo, rowOffset, colOffset));
  try {
    tables_.back()->AdaptCloneTable(sheetInfo, formulaRowOffset, source, sourceRange, formulaColOffset);
  } catch (...) {
    RemoveTable(Get_Count() - 1, cache_);
    throw;
  }
}

std::vector<std::unique_ptr<TXlsxTable>> TXlsxTableList::CopiesWithin(const TXlsCellRange& range) const {
  std::vector<std::unique_ptr<TXlsxTable>> copies;
  for (const auto& t : tables_) {
    if (!t->Inside(range)) continue;
    std::unique_ptr<TXlsxTable> copy = t->CloneTable(nullptr, nullptr, 0, 0);
    copy->AdaptCloneTable(nullptr, 0, *t, range, 0);
    copies.push_back(std::move(copy));
  }
  return copies;
}

void TXlsxTableList::AddCopiesOf(std::span<const std::unique_ptr<TXlsxTable>> tables,
                                 const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                                 const TSheetInfo* sheetInfo) {
  for (const auto& t : tables) {
    const TXlsCellRange at = t->GetRange().Offset(t->FirstRow + rowOffset, t->FirstCol + colOffset);
    if (std::any_of(tables_.begin(), tables_.end(), [&](const auto& other) {
          return other->Intersects(at.Top, at.Left, at.Bottom, at.Right);
        }))
      continue;
    AddCopy(*t, sheetInfo, rowOffset, colOffset, rowOffset, colOffset, range);
  }
}

void TXlsxTableList::CopyTo(TXlsxTableList& dest, const TSheetInfo* sheetInfo) const {
  const TXlsCellRange whole = TXlsCellRange::Create(0, 0, -1, -1);
  const std::size_t first = dest.tables_.size();
  // Every copy is filed before the first formula is copied: a table's formulas may name another
  // table of the sheet, and a copy into another workbook names the copies as it makes their tokens.
  try {
    for (const auto& t : tables_) dest.AddTable(t->CloneTable(dest.cache_, sheetInfo, 0, 0));
    for (std::size_t i = 0; i < tables_.size(); ++i)
      dest.tables_[first + i]->AdaptCloneTable(sheetInfo, 0, *tables_[i], whole, 0);
  } catch (...) {
    while (dest.tables_.size() > first) dest.RemoveTable(dest.Get_Count() - 1, dest.cache_);
    throw;
  }
  for (std::size_t i = first; i < dest.tables_.size(); ++i) dest.tables_[i]->ArrangeInsert(sheetInfo);
}

namespace {

[[noreturn]] void RaiseCutsTable() { XlsMessages::ThrowException(XlsErr{68}); }

// A table as the checks see it: where it lies (or would lie) and whether it has a header row.
struct TTableShape {
  TXlsCellRange Range;
  bool Header = false;

  bool Inside(const TXlsCellRange& r) const {
    return r.Top <= Range.Top && Range.Bottom <= r.Bottom && r.Left <= Range.Left && Range.Right <= r.Right;
  }
  bool Meets(const TXlsCellRange& r) const {
    return Range.Top <= r.Bottom && r.Top <= Range.Bottom && Range.Left <= r.Right && r.Left <= Range.Right;
  }
};

// Shifting the cells of band and of everything beyond it (down when byRows, else right) cuts a
// table that the band reaches only over part of its width (height): part of it would shift.
bool ShiftCuts(const TXlsCellRange& t, const TXlsCellRange& band, bool byRows) {
  if (byRows)
    return t.Bottom >= band.Top && t.Right >= band.Left && t.Left <= band.Right &&
           (t.Left < band.Left || t.Right > band.Right);
  return t.Right >= band.Left && t.Bottom >= band.Top && t.Top <= band.Bottom &&
         (t.Top < band.Top || t.Bottom > band.Bottom);
}

bool HoldsHeader(const TTableShape& t, const TXlsCellRange& range) {
  return t.Header && range.HasRow(t.Range.Top) && range.Left <= t.Range.Right && t.Range.Left <= range.Right;
}

void CheckDeletion(const std::vector<TTableShape>& tables, const TXlsCellRange& range, std::int32_t rowCount,
                   std::int32_t colCount) {
  if (rowCount <= 0 && colCount <= 0) return;
  const bool byRows = rowCount > 0;
  const TXlsCellRange deleted = DeletedCells(range, rowCount, colCount);
  for (const TTableShape& t : tables) {
    if (t.Inside(deleted)) continue;
    // A table whose header row goes but not the table would take a data row for its header.
    if (ShiftCuts(t.Range, deleted, byRows) || (byRows && HoldsHeader(t, deleted))) RaiseCutsTable();
  }
}

void CheckMove(const std::vector<TTableShape>& tables, const TXlsCellRange& range, std::int32_t newRow,
               std::int32_t newCol) {
  const TXlsCellRange dest = range.Offset(newRow, newCol);
  for (const TTableShape& t : tables) {
    if (t.Inside(range)) {
      // Tables never overlap: the moved one must land clear of every table that stays.
      const TXlsCellRange landed =
          t.Range.Offset(t.Range.Top + newRow - range.Top, t.Range.Left + newCol - range.Left);
      for (const TTableShape& other : tables)
        if (!other.Inside(range) && other.Meets(landed)) RaiseCutsTable();
      continue;
    }
    // Data may move in and out of a table; its header cells stay with it.
    if (HoldsHeader(t, range) || HoldsHeader(t, dest)) RaiseCutsTable();
  }
}

template <class TTables>
std::vector<TTableShape> ShapesOf(const TTables& tables, const TPendingInsertion* room) {
  std::vector<TTableShape> shapes;
  shapes.reserve(tables.size());
  for (const auto& t : tables) {
    const TXlsCellRange r = t->GetRange();
    shapes.push_back({room != nullptr ? room->Moved(r) : r, t->HeaderRowCount > 0});
  }
  return shapes;
}

}  // namespace

void TXlsxTableList::CheckInsertRange(const TXlsCellRange& newRange, std::int32_t rowCount,
                                      std::int32_t colCount) const {
  if (rowCount <= 0 && colCount <= 0) return;
  const bool byRows = rowCount > 0;
  for (const auto& t : tables_) {
    const TXlsCellRange r = t->GetRange();
    if (ShiftCuts(r, newRange, byRows)) RaiseCutsTable();
    // A table the insertion shifts or grows must fit on the grid: pushed past its last row (column)
    // it would be squeezed there, or its cells taken away, where they may hold nothing the cells'
    // own check would see.
    if (byRows && r.Bottom >= newRange.Top && r.Left >= newRange.Left && r.Right <= newRange.Right) {
      const std::int64_t last = std::int64_t{r.Bottom} + std::int64_t{newRange.RowCount()} * rowCount;
      if (last > TTbnConsts::Max_Rows())
        XlsMessages::ThrowException(XlsErr{49}, {last + 1, TTbnConsts::MaxRowCount()});
    }
    if (!byRows && r.Right >= newRange.Left && r.Top >= newRange.Top && r.Bottom <= newRange.Bottom) {
      const std::int64_t last = std::int64_t{r.Right} + std::int64_t{newRange.ColCount()} * colCount;
      if (last > TTbnConsts::Max_Columns())
        XlsMessages::ThrowException(XlsErr{50}, {last + 1, TTbnConsts::MaxColCount()});
    }
  }
}

void TXlsxTableList::CheckDeleteRange(const TXlsCellRange& range, std::int32_t rowCount,
                                      std::int32_t colCount) const {
  if (rowCount <= 0 && colCount <= 0) return;
  CheckDeletion(ShapesOf(tables_, nullptr), range, rowCount, colCount);
}

void TXlsxTableList::CheckMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                    const TPendingInsertion* room) const {
  CheckMove(ShapesOf(tables_, room), range, newRow, newCol);
}

void TXlsxTableList::CheckCloseAfterMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                         std::int32_t rowCount, std::int32_t colCount,
                                         const TPendingInsertion* room) const {
  if (rowCount <= 0 && colCount <= 0) return;
  std::vector<TTableShape> shapes = ShapesOf(tables_, room);
  // The tables of range lie at the destination by then.
  for (TTableShape& t : shapes)
    if (t.Inside(range))
      t.Range = t.Range.Offset(t.Range.Top + newRow - range.Top, t.Range.Left + newCol - range.Left);
  CheckDeletion(shapes, range, rowCount, colCount);
}

void TXlsxTableList::MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                               const TSheetInfo* sheetInfo) {
  const std::int32_t rowOffset = newRow - cellRange.Top;
  const std::int32_t colOffset = newCol - cellRange.Left;
  for (const auto& t : tables_) {
    t->ArrangeFormulasForMove(cellRange, newRow, newCol, sheetInfo, true);
    if (t->Inside(cellRange)) t->Offset(rowOffset, colOffset);
  }
}

void TXlsxTableList::ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                        std::int32_t colCount, const TSheetInfo* sheetInfo) {
  for (const auto& t : tables_) t->ArrangeFormulas(cellRange, rowCount, colCount, sheetInfo, false);
}

void TXlsxTableList::ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow,
                                      std::int32_t newCol, const TSheetInfo* sheetInfo) {
  for (const auto& t : tables_) t->ArrangeFormulasForMove(cellRange, newRow, newCol, sheetInfo, false);
}

void TXlsxTableList::NameNewColumns(TCellList& cells) const {
  // The text a header cell shows, empty for anything but a text.
  const auto textAt = [&cells](std::int32_t row, std::int32_t col) {
    if (cells.GetFormulaTokens(row, col) != nullptr) return std::u16string();
    TCellValue value;
    std::int32_t xf = -1;
    cells.GetValue(row, col, -1, value, xf, nullptr);
    return value.IsString() ? value.AsPlainString() : std::u16string();
  };
  for (const TNewHeader& h : newHeaders_) {
    // A copy that inserted the column may have brought its header: a text no other header of the
    // table shows stays, as one written by hand would; anything else a header cannot be gives way
    // to the name made for the column.
    const std::u16string brought = textAt(h.Row, h.Col);
    bool keep = !brought.empty();
    for (std::int32_t c = h.FirstCol; keep && c <= h.LastCol; ++c)
      if (c != h.Col && String_ToUpperInvariant(textAt(h.Row, c)) == String_ToUpperInvariant(brought))
        keep = false;
    if (keep) continue;
    std::int32_t xf = cells.GetXFFormat(h.Row, h.Col, -1);
    if (xf < 0 && h.Col > 0) xf = cells.GetXFFormat(h.Row, h.Col - 1, -1);
    cells.SetValue(h.Row, h.Col, h.Name, std::max(xf, 0));
  }
}

void TXlsxTableList::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                        std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                        std::int32_t copyMode, TTbnInsertMode insertMode,
                                        const TSheetInfo* sheetInfo) {
  newHeaders_.clear();
  // Only the modes that bring the header texts bring a table.
  const bool copies = copyMode == 0 || copyMode == 4;
  const bool shifts = insertMode != TTbnInsertMode::NoneDown && insertMode != TTbnInsertMode::NoneRight;
  const std::int32_t height = sourceRange.Bottom - sourceRange.Top + 1;
  const std::int32_t width = sourceRange.Right - sourceRange.Left + 1;
  const TXlsCellRange block = sourceRange.OffsetForIns(destRow, destCol, insertMode);
  // A copy may land on a table that is there: where nothing shifts, the source's own, say; where
  // cells shift, one that grows over the inserted cells. Tables cannot overlap, so that copy is left
  // out and only the cells arrive. The tables are seen where the insertion leaves them.
  std::vector<TTableShape> standing;
  for (const auto& t : tables_) {
    TXlsCellRange r = t->GetRange();
    if (shifts) TRangeManipulator::ArrangeInsertRange(r, block, rowCount, colCount, 0);
    standing.push_back({r});
  }
  const auto lands = [&](const TXlsxTable& t, std::int32_t rowOffset, std::int32_t colOffset) {
    const TXlsCellRange at = t.GetRange().Offset(t.FirstRow + rowOffset, t.FirstCol + colOffset);
    return std::none_of(standing.begin(), standing.end(), [&](const TTableShape& s) { return s.Meets(at); });
  };
  // As a copied cell's, a copy's formulas are those of its source once the insertion moved them,
  // offset from where the insertion left the source.
  if (shifts)
    for (const auto& t : tables_) t->ArrangeFormulas(block, rowCount, colCount, sheetInfo, true);
  const auto copy = [&](const TXlsxTable& t, std::int32_t rowOffset, std::int32_t colOffset) {
    if (!lands(t, rowOffset, colOffset)) return;
    TXlsCellRange shifted = t.GetRange();
    if (shifts) TRangeManipulator::ArrangeInsertRange(shifted, block, rowCount, colCount, 0);
    AddCopy(t, sheetInfo, rowOffset, colOffset, t.FirstRow + rowOffset - shifted.Top,
            t.FirstCol + colOffset - shifted.Left, sourceRange);
    standing.push_back({tables_.back()->GetRange()});
  };
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    TXlsxTable& t = *tables_[static_cast<std::size_t>(i)];
    if (copies && t.Inside(sourceRange)) {
      // Copies stand where the copied cells do: whole lines too, placed at the destination's column
      // (row), which block, the room made, does not follow.
      for (std::int32_t k = 0; k < rowCount; ++k)
        copy(t, k * height + (destRow - sourceRange.Top), destCol - sourceRange.Left);
      for (std::int32_t k = 0; k < colCount; ++k)
        copy(t, destRow - sourceRange.Top, k * width + (destCol - sourceRange.Left));
    }
    if (!shifts) continue;
    const std::int32_t before = t.Columns->Get_Count();
    t.ArrangeInsertRange(block, rowCount, colCount, sheetInfo);
    if (t.HeaderRowCount <= 0) continue;
    const std::int32_t at = block.Left - t.FirstCol;
    for (std::int32_t k = at; k < at + t.Columns->Get_Count() - before; ++k)
      newHeaders_.push_back(
          TNewHeader{t.FirstRow, t.FirstCol + k, t.FirstCol, t.LastCol, t.Columns->Get_Item(k)->Name});
  }
}

void TXlsxTableList::DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                                 const TSheetInfo* sheetInfo) {
  for (const auto& t : tables_) t->ArrangeFormulas(cellRange, -rowCount, -colCount, sheetInfo, true);
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    bool remove = false;
    tables_[static_cast<std::size_t>(i)]->DeleteRange(cellRange, rowCount, colCount, sheetInfo, remove);
    if (remove) RemoveTable(i, cache_);
  }
}

void TXlsxTableList::ArrangeCopySheet(const TSheetInfo*) {
  // A copied sheet's tables adjust their formulas when they are copied (CopyFrom).
}

void TXlsxTableList::UpdateDeletedRanges(TDeletedRanges& deleted) {
  for (const auto& t : tables_) t->UpdateDeletedRanges(deleted);
}

void TXlsxTableList::CopyFrom(ISheetRangePart& source, const TSheetInfo* sheetInfo) {
  static_cast<TXlsxTableList&>(source).CopyTo(*this, sheetInfo);
}

}  // namespace tabulon
