#pragma once
// The tables of one sheet, and the workbook's registry of all its tables by display name. Every
// table is filed in the registry exactly once; the lists and the registry change together.
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/uri_base64_guid.h"
#include "engine/formula/reference_walkers.h"
#include "engine/model/sheet_range_part.h"

namespace tabulon {

class TCellList;
class TXlsxTable;
class TWorkbookGlobals;
struct TTbnFormat;

class TXlsxTableCache {
 public:
  TXlsxTableCache();
  ~TXlsxTableCache();
  TXlsxTableCache(const TXlsxTableCache&) = delete;
  TXlsxTableCache& operator=(const TXlsxTableCache&) = delete;

  // Gives the table a display name no other table nor defined name has (ignoring case), sets its
  // name to it and files it; the highest id follows the table's.
  void Add(TXlsxTable& table);
  // Files a table an open read under the name the open gave it: a defined name made since (the
  // entry of a name a formula uses and the file never defines) does not move it. Only a table filed
  // under that name already would, as Add steps past it.
  void AddAsRead(TXlsxTable& table);
  // Nothing happens for a name not filed.
  void Remove(std::u16string_view displayName);
  // Only when the table itself is filed under its display name.
  void RemoveTable(const TXlsxTable& table);
  bool Contains(std::u16string_view name) const;
  bool TryGetTable(std::u16string_view name, TXlsxTable*& table) const;
  // The name's position in the order of names ignoring case; negative when absent.
  std::int32_t GetId(std::u16string_view name) const;
  // Core error 16 for a name not filed.
  TGuid GetSheet(std::u16string_view name) const;
  std::int32_t GetNextId() { return ++maxId_; }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(entries_.size()); }
  // The name itself when free; else its text before the trailing digits followed by one more than
  // the largest number any filed name of that text carries, or by "_" and that number where the
  // name would read as a cell reference (A1 or R1C1), as "Tax2" does; never a name taken. The text
  // is cut before the number where the whole would be longer than a table name may be.
  std::u16string GetNewName(const std::u16string& name) const;
  // A name a table may take that no table, defined name or reserved name has: the name made valid
  // (TXlsxTable::MakeValidTableName) when that is free, else numbered as GetNewName numbers it.
  std::u16string GetFreeValidName(std::u16string_view name) const;
  // What else the workbook calls names that tables cannot take: its defined names. Asked with the
  // key of a name (Key: case folded).
  void Set_NameTaken(std::function<bool(std::u16string_view)> taken) { nameTaken_ = std::move(taken); }
  // Whether a defined name has the name of this key.
  bool DefinedNameHas(std::u16string_view key) const { return nameTaken_ && nameTaken_(key); }
  // The names of the tables of a file being read, taken for new names until ClearReserved: a table
  // the open renames must not take the name of one read after it.
  void Reserve(std::u16string_view name);
  void ClearReserved();
  // The form names are compared in: every letter's case folded (String_FoldCase).
  static std::u16string Key(std::u16string_view name);
  // Whether two names are one table's, as the cache compares them.
  static bool SameName(std::u16string_view a, std::u16string_view b);
  // In the order of names ignoring case.
  std::vector<TXlsxTable*> Tables() const;

 private:
  // Finds a prefix from a view of a key without making a string of it. Not declared noexcept, so
  // the map keeps each key's hash.
  struct TKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view key) const { return HashOf(key); }
  };
  template <typename T>
  using TKeyMap = std::unordered_map<std::u16string, T, TKeyHash, std::equal_to<>>;

  // Raises the name's trailing number until no table, defined name or reserved name has it and it
  // reads as no cell, cutting the text before the number where the length needs it; the key
  // follows the name.
  template <typename KeyText>
  void MakeFree(std::u16string& name, KeyText& key) const;
  bool Taken(std::u16string_view key) const;
  // Add, stepping past defined names too when besideNames.
  void File(TXlsxTable& table, bool besideNames);
  // Keys are folded code point by code point, each keeping its length, so a key's text before its
  // trailing digits is the key of the name's text before them.
  void NoteNumber(std::u16string_view key, bool add);

  // The tables by key, hashed so filing costs the same however many tables there are; the order of
  // names is made only when asked for. The entries lie side by side; the open-addressed slots
  // (linear probing, a power of two of them) hold each entry's hash beside its place, so a name
  // that is free is told from the slots alone and growing reads no key.
  struct TEntry {
    std::pmr::u16string Key;
    TXlsxTable* Table;
    std::uint32_t Hash;
  };
  static std::uint32_t HashOf(std::u16string_view key);
  // The entry filed under the key; npos when none is.
  std::size_t Find(std::u16string_view key) const;
  void Insert(std::pmr::u16string key, TXlsxTable* table);
  void Erase(std::size_t entry);
  // The slot that points at the entry.
  std::size_t SlotOf(std::size_t entry) const;
  void Grow();

  // The keys' text and the numbers' nodes are carved from here rather than asked of the heap one
  // by one: filing many tables allocates little and keeps them close together. Declared before
  // what uses it, so it goes last.
  std::pmr::unsynchronized_pool_resource pool_;
  std::vector<TEntry> entries_;
  // Hash in the high half, entry place + 1 in the low one; 0 is an empty slot.
  std::vector<std::uint64_t> slots_;
  // The trailing numbers filed under each prefix (by key), so a new name needs no scan. New names
  // take the highest number, which goes in at the end without a search.
  TKeyMap<std::pmr::multiset<std::int64_t>> numbers_;
  std::function<bool(std::u16string_view)> nameTaken_;
  // Reserve's keys, and the highest trailing number among them by prefix.
  TKeyMap<bool> reserved_;
  TKeyMap<std::int64_t> reservedNumbers_;

  std::int32_t maxId_ = 0;
};

// The map through which copied formulas find the tables copied along with them.
class TXlsxTableList final : public ISheetRangePart, public ITableNameMap {
 public:
  // The cache the list's tables are filed in; the list unfiles them when it goes.
  explicit TXlsxTableList(TXlsxTableCache* cache);
  ~TXlsxTableList() override;
  TXlsxTableList(const TXlsxTableList&) = delete;
  TXlsxTableList& operator=(const TXlsxTableList&) = delete;

  TXlsxTableCache* Cache() const { return cache_; }
  void AddTable(std::unique_ptr<TXlsxTable> table);
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(tables_.size()); }
  TXlsxTable* Get_Item(std::int32_t index) const;
  TXlsxTable* Get_Last() const { return tables_.empty() ? nullptr : tables_.back().get(); }

  // The first table in list order holding the 0-based cell.
  TXlsxTable* FindTable(std::int32_t row, std::int32_t col) const;
  std::u16string FindTableName(std::int32_t row, std::int32_t col) const;

  void Clear(TXlsxTableCache* cache);
  void RemoveTable(std::int32_t index, TXlsxTableCache* cache);
  // Grows with every table taken away: whoever holds a table of the list across an edit can tell
  // whether it may be gone.
  std::uint64_t Get_RemovalCount() const { return removals_; }
  // Names compare ignoring case, as the cache does; core error 16 when there is none.
  void RemoveTable(std::u16string_view displayName, TXlsxTableCache* cache);

  // ITableNameMap: ids are the workbook's.
  std::int32_t GetId(std::u16string_view tableName) override;
  std::u16string FindCopiedTo(std::u16string_view name) override;
  // name (any letter case) becomes the name of the table of the list the copy being made copied
  // from the table of that name; false when the copy made none of it.
  bool RenameCopied(std::u16string& name) const;
  // The copy being made stands: no table of the list answers for another any more.
  void ForgetCopiedNames();
  void CopyTo(TXlsxTableList& dest, const TSheetInfo* sheetInfo) const;

  // The table-style layer of the cell (the null format in result when none): false when no table
  // style changes it.
  bool ModifyFormat(const TTbnFormat& cellFormat, std::int32_t row, std::int32_t col,
                    TWorkbookGlobals& globals, TTbnFormat& result) const;

  // Adapter error 68 for an edit that would cut a table apart (shift part of its cells, lose its
  // header row, or move part of it); called before anything changes. newRange is the inserted
  // block, range the deleted or moved one. With room, the tables are where that insertion, made
  // first, puts them. An insertion that would push part of a table past the grid's last row
  // (column) is refused as one pushing cells off the grid (49, 50).
  void CheckInsertRange(const TXlsCellRange& newRange, std::int32_t rowCount, std::int32_t colCount) const;
  void CheckDeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount) const;
  void CheckMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                      const TPendingInsertion* room = nullptr) const;
  // CheckDeleteRange of the gap a move of range to (newRow, newCol) leaves, made before the move.
  void CheckCloseAfterMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                           std::int32_t rowCount, std::int32_t colCount,
                           const TPendingInsertion* room = nullptr) const;
  // Unfiled copies of the tables lying wholly in range, as they stand: what copies of the range
  // bring, however an edit changes the tables before the copies land.
  std::vector<std::unique_ptr<TXlsxTable>> CopiesWithin(const TXlsCellRange& range) const;
  // A copy of each of tables (CopiesWithin of range) moved by the offsets, its formulas those of
  // its source moved by them, wherever it lands on no table of the list; tables cannot overlap, so
  // elsewhere only the cells arrive.
  void AddCopiesOf(std::span<const std::unique_ptr<TXlsxTable>> tables, const TXlsCellRange& range,
                   std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo);
  // Gives the header cells of the columns the last insert added their names, where the copy that
  // made them brought no header a table may keep (a text no other header of the table shows): the
  // save reads the names back from those cells.
  void NameNewColumns(TCellList& cells) const;

  // ISheetRangePart
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                          TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) override;
  void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                   const TSheetInfo* sheetInfo) override;
  // A table lying wholly in the moved block goes with its cells.
  void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                 const TSheetInfo* sheetInfo) override;
  // The tables' column formulas follow an edit of another sheet.
  void ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo) override;
  void ArrangeCopySheet(const TSheetInfo* sheetInfo) override;
  void UpdateDeletedRanges(TDeletedRanges& deleted) override;
  void ClearRange(const TXlsCellRange&) override {}
  void CopyFrom(ISheetRangePart& source, const TSheetInfo* sheetInfo) override;

 private:
  struct TNewHeader {
    std::int32_t Row;
    std::int32_t Col;
    // The table's columns, whose headers the new one must not repeat.
    std::int32_t FirstCol;
    std::int32_t LastCol;
    std::u16string Name;
  };

  // A copy of source, offset by the offsets, whose formulas are copied by the formula offsets. It is
  // filed before its formulas are copied, so that references to source among them find the copy.
  void AddCopy(const TXlsxTable& source, const TSheetInfo* sheetInfo, std::int32_t rowOffset,
               std::int32_t colOffset, std::int32_t formulaRowOffset, std::int32_t formulaColOffset,
               const TXlsCellRange& sourceRange);

  TXlsxTableCache* cache_;
  std::uint64_t removals_ = 0;
  std::vector<std::unique_ptr<TXlsxTable>> tables_;
  // Left by the last insert for NameNewColumns.
  std::vector<TNewHeader> newHeaders_;
};

}  // namespace tabulon
