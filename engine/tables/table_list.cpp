#include "engine/tables/table_list.h"

#include <algorithm>
#include <utility>

#include "engine/core/cell_range.h"
#include "engine/core/core_errors.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/styles/tbn_format.h"
#include "engine/tables/xlsx_table.h"

namespace tabulon {

namespace {

struct TSplitName {
  std::u16string Prefix;
  std::int64_t Number;
};

// The run of digits at the end of a name and the text before it; a name without one counts as
// number 1. A run too long for 64 bits is taken as part of the text.
TSplitName SplitName(const std::u16string& name) {
  if (name.empty()) return {u"", 0};
  std::size_t start = name.size();
  while (start > 0 && name[start - 1] >= u'0' && name[start - 1] <= u'9') --start;
  if (start == name.size() || name.size() - start > 18) return {name, 1};
  std::int64_t n = 0;
  for (std::size_t i = start; i < name.size(); ++i) n = n * 10 + (name[i] - u'0');
  return {name.substr(0, start), n};
}

}  // namespace

// ---------------------------------------------------------------- the workbook's registry

TXlsxTableCache::TXlsxTableCache() = default;
TXlsxTableCache::~TXlsxTableCache() = default;

std::u16string TXlsxTableCache::Key(std::u16string_view name) { return String_ToUpperInvariant(name); }

void TXlsxTableCache::NoteNumber(const std::u16string& key, bool add) {
  TSplitName split = SplitName(key);
  if (add) {
    std::multiset<std::int64_t>& numbers = numbers_[std::move(split.Prefix)];
    numbers.insert(numbers.end(), split.Number);
    return;
  }
  const auto it = numbers_.find(split.Prefix);
  if (it == numbers_.end()) return;
  const auto n = it->second.find(split.Number);
  if (n != it->second.end()) it->second.erase(n);
  if (it->second.empty()) numbers_.erase(it);
}

std::u16string TXlsxTableCache::GetNewName(const std::u16string& name) const {
  return Contains(name) ? NextFreeName(name) : name;
}

std::u16string TXlsxTableCache::NextFreeName(const std::u16string& name) const {
  const TSplitName split = SplitName(name);
  std::int64_t number = split.Number;
  const auto it = numbers_.find(Key(split.Prefix));
  if (it != numbers_.end() && !it->second.empty() && *it->second.rbegin() > number)
    number = *it->second.rbegin();
  // A name of another shape may hold the next number's text ("Table1" + "2" is "Table12" only
  // for the prefix "Table1"): step on until the name is free.
  std::u16string result;
  do {
    result = split.Prefix + IntToString(++number);
  } while (Contains(result));
  return result;
}

void TXlsxTableCache::Add(TXlsxTable& table) {
  std::u16string key = Key(table.DisplayName);
  if (byKey_.contains(key)) {
    table.DisplayName = NextFreeName(table.DisplayName);
    key = Key(table.DisplayName);
  }
  table.Name = table.DisplayName;
  const auto [it, added] = byKey_.emplace(std::move(key), &table);
  if (!added) RaiseArgEx();
  NoteNumber(it->first, true);
  if (table.Id > maxId_) maxId_ = table.Id;
}

void TXlsxTableCache::Remove(std::u16string_view displayName) {
  const auto it = byKey_.find(Key(displayName));
  if (it == byKey_.end()) return;
  NoteNumber(it->first, false);
  byKey_.erase(it);
}

void TXlsxTableCache::RemoveTable(const TXlsxTable& table) {
  const auto it = byKey_.find(Key(table.DisplayName));
  if (it == byKey_.end() || it->second != &table) return;
  NoteNumber(it->first, false);
  byKey_.erase(it);
}

bool TXlsxTableCache::Contains(std::u16string_view name) const { return byKey_.contains(Key(name)); }

bool TXlsxTableCache::TryGetTable(std::u16string_view name, TXlsxTable*& table) const {
  const auto it = byKey_.find(Key(name));
  table = it == byKey_.end() ? nullptr : it->second;
  return table != nullptr;
}

std::int32_t TXlsxTableCache::GetId(std::u16string_view name) const {
  const std::u16string key = Key(name);
  if (!byKey_.contains(key)) return -1;
  std::int32_t before = 0;
  for (const auto& entry : byKey_)
    if (entry.first < key) ++before;
  return before;
}

TGuid TXlsxTableCache::GetSheet(std::u16string_view name) const {
  TXlsxTable* table = nullptr;
  if (!TryGetTable(name, table)) TTbnMessages::ThrowException(TbnErr{16}, {std::u16string(name)});
  return table->SheetGuid;
}

std::vector<TXlsxTable*> TXlsxTableCache::Tables() const {
  std::vector<const std::pair<const std::u16string, TXlsxTable*>*> sorted;
  sorted.reserve(byKey_.size());
  for (const auto& entry : byKey_) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<TXlsxTable*> r;
  r.reserve(sorted.size());
  for (const auto* entry : sorted) r.push_back(entry->second);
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
  if (cache != nullptr)
    for (const auto& t : tables_) cache->RemoveTable(*t);
  tables_.clear();
}

void TXlsxTableList::RemoveTable(std::int32_t index, TXlsxTableCache* cache) {
  TXlsxTable* t = Get_Item(index);
  if (cache != nullptr) cache->RemoveTable(*t);
  tables_.erase(tables_.begin() + index);
}

void TXlsxTableList::RemoveTable(std::u16string_view displayName, TXlsxTableCache* cache) {
  const std::u16string key = String_ToUpperInvariant(displayName);
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    if (String_ToUpperInvariant(tables_[static_cast<std::size_t>(i)]->DisplayName) == key) {
      RemoveTable(i, cache);
      return;
    }
  }
  TTbnMessages::ThrowException(TbnErr{16}, {std::u16string(displayName)});
}

std::u16string TXlsxTableList::FindCopiedTo(std::u16string_view name) const {
  for (const auto& t : tables_)
    if (t->CopiedFromName == name) return t->DisplayName;
  return std::u16string(name);
}

std::u16string TXlsxTableList::FindCopiedTo(std::u16string_view name, const TXlsCellRange& range) const {
  for (const auto& t : tables_)
    if (t->CopiedFromName == name && range.HasRow(t->FirstRow) && range.Left <= t->FirstCol &&
        t->FirstCol <= range.Right)
      return t->DisplayName;
  return std::u16string(name);
}

namespace {

std::unique_ptr<TXlsxTable> CopyOfTable(const TXlsxTable& source, TXlsxTableCache* cache,
                                        const TSheetInfo* sheetInfo, std::int32_t rowOffset,
                                        std::int32_t colOffset, const TXlsCellRange& sourceRange) {
  std::unique_ptr<TXlsxTable> copy = source.CloneTable(cache, sheetInfo, rowOffset, colOffset);
  copy->AdaptCloneTable(sheetInfo, rowOffset, source, sourceRange, colOffset);
  return copy;
}

}  // namespace

void TXlsxTableList::CopyTo(TXlsxTableList& dest, const TSheetInfo* sheetInfo) const {
  const TXlsCellRange whole = TXlsCellRange::Create(0, 0, -1, -1);
  const std::size_t first = dest.tables_.size();
  for (const auto& t : tables_) dest.AddTable(CopyOfTable(*t, dest.cache_, sheetInfo, 0, 0, whole));
  for (std::size_t i = first; i < dest.tables_.size(); ++i) dest.tables_[i]->ArrangeInsert(sheetInfo);
}

void TXlsxTableList::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                        std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                        std::int32_t copyMode, TTbnInsertMode insertMode,
                                        const TSheetInfo* sheetInfo) {
  const bool copies = copyMode != 2;
  const bool shifts = insertMode != TTbnInsertMode::NoneDown && insertMode != TTbnInsertMode::NoneRight;
  const std::int32_t height = sourceRange.Bottom - sourceRange.Top + 1;
  const std::int32_t width = sourceRange.Right - sourceRange.Left + 1;
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    TXlsxTable& t = *tables_[static_cast<std::size_t>(i)];
    if (copies && t.Inside(sourceRange)) {
      for (std::int32_t k = 0; k < rowCount; ++k)
        AddTable(CopyOfTable(t, cache_, sheetInfo, k * height + (destRow - sourceRange.Top), 0, sourceRange));
      for (std::int32_t k = 0; k < colCount; ++k)
        AddTable(CopyOfTable(t, cache_, sheetInfo, 0, k * width + (destCol - sourceRange.Left), sourceRange));
    }
    if (shifts)
      t.ArrangeInsertRange(sourceRange.OffsetForIns(destRow, destCol, insertMode), rowCount, colCount,
                           sheetInfo);
  }
}

void TXlsxTableList::DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                                 const TSheetInfo* sheetInfo) {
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
