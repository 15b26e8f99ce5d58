#pragma once
// Pivot caches, pivot tables and timelines of Open XML workbooks. The engine does not compute
// pivot tables: it keeps their definitions as XML, parses only the pieces that hold cell ranges so
// that those follow inserted, deleted and moved cells, and writes every cache so that it is rebuilt
// from its source when the file is opened again.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/model/sheet_range_part.h"
#include "engine/records/future_storage.h"

namespace tabulon {

class TDeletedRanges;
class TOpenXmlReader;
class TOpenXmlWriter;
class TXlsxPivotCache;

// Where cells change: the name of that sheet, and whether it is the pivot table's own sheet.
struct TPivotRangeEdit {
  std::u16string_view SheetName;
  bool OwnSheet = false;
};

// One child element of a cache or pivot table definition, kept as its XML unless a class below
// parses it.
class TXlsxPivotRecord {
 public:
  TXlsxPivotRecord() = default;
  explicit TXlsxPivotRecord(std::u16string xml) : Xml(std::move(xml)) {}
  virtual ~TXlsxPivotRecord() = default;

  std::u16string Xml;

  virtual void SaveToXlsx(TOpenXmlWriter& w) const;
  virtual void ArrangeInsertRange(const TXlsCellRange&, std::int32_t, std::int32_t, const TPivotRangeEdit&) {}
  virtual void ArrangeMoveRange(const TXlsCellRange&, std::int32_t, std::int32_t, const TPivotRangeEdit&) {}
};

// Where a cache takes its data: a range (null when absent), a defined name or both, on a sheet.
class TWorksheetSource {
 public:
  TXlsCellRange Range = TXlsCellRange::Null();
  std::u16string Name;
  std::u16string Sheet;

  void SaveToXlsx(TOpenXmlWriter& w, std::u16string_view element) const;
  void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                          const TPivotRangeEdit& edit);
  void ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                        const TPivotRangeEdit& edit);

 private:
  bool Follows(const TPivotRangeEdit& edit) const;
};

class TRangeSet {
 public:
  // Page-item indexes i1 to i4; -1 when absent.
  std::int32_t Indexes[4] = {-1, -1, -1, -1};
  TWorksheetSource Source;
};

class TConsolidation {
 public:
  // The "pages" child as read; empty when absent.
  std::u16string PagesXml;
  std::vector<TRangeSet> RangeSets;
  bool AutoPage = true;

  void SaveToXlsx(TOpenXmlWriter& w) const;
};

// The parsed cacheSource of a cache that is not external.
class TCacheSourceRecord final : public TXlsxPivotRecord {
 public:
  std::u16string SourceType;
  std::int64_t ConnectionId = -1;
  std::unique_ptr<TWorksheetSource> WorksheetSource;
  std::unique_ptr<TConsolidation> Consolidation;
  // Children other than the two above, as read.
  std::vector<std::u16string> KeptChildren;

  void SaveToXlsx(TOpenXmlWriter& w) const override;
  void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                          const TPivotRangeEdit& edit) override;
  void ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                        const TPivotRangeEdit& edit) override;
};

// The parsed location of a pivot table; offsets are relative to the range and kept as read.
class TXlsxPivotLocationRecord final : public TXlsxPivotRecord {
 public:
  TXlsCellRange Range = TXlsCellRange::Null();
  std::int32_t FirstHeaderRow = 0;
  std::int32_t FirstDataRow = 0;
  std::int32_t FirstDataCol = 0;
  std::int32_t RowPageCount = 0;
  std::int32_t ColPageCount = 0;

  // The cells the pivot table shows: its page fields above the range (RowPageCount rows of
  // ColPageCount columns of fields, each a name and a value cell with a blank column between two),
  // the blank row under them, and the range. Null for a null range.
  TXlsCellRange Extent() const;

  void SaveToXlsx(TOpenXmlWriter& w) const override;
  void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                          const TPivotRangeEdit& edit) override;
  void ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                        const TPivotRangeEdit& edit) override;
};

// A cache or pivot table definition: its root attributes and its children in document order.
class TXlsxPivot {
 public:
  virtual ~TXlsxPivot() = default;

  // None until the definition was read: such a definition writes nothing.
  std::unique_ptr<std::vector<TXlsxAttribute>> Attributes;
  std::vector<std::unique_ptr<TXlsxPivotRecord>> Records;

  virtual std::int64_t Get_CacheId() const = 0;
  // The part's root; refresh adds refreshOnLoad and upgradeOnRefresh.
  void SaveToXlsx(TOpenXmlWriter& w, std::u16string_view rootName, bool refresh) const;
  void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                          const TPivotRangeEdit& edit);
  void ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                        const TPivotRangeEdit& edit);

 protected:
  // Every root attribute but the relationship id and the three a save decides.
  void LoadAtts(TOpenXmlReader& r, bool markInvalid);
};

class TXlsxPivotCache final : public TXlsxPivot {
 public:
  std::int64_t CacheId = -1;
  bool Used = false;
  bool ListedInWorkbook = false;
  bool Timeline = false;
  // The part the last save wrote the definition to.
  std::u16string PartUri;

  std::int64_t Get_CacheId() const override { return CacheId; }
  // With the reader on a pivotCacheDefinition root: its attributes and children.
  void ReadDefinition(TOpenXmlReader& r);
};

class TXlsxPivotCacheList {
 public:
  TXlsxPivotCacheList();
  ~TXlsxPivotCacheList();
  TXlsxPivotCacheList(const TXlsxPivotCacheList&) = delete;
  TXlsxPivotCacheList& operator=(const TXlsxPivotCacheList&) = delete;

  // With the workbook part current: the cache definition part relationshipId names, filed under
  // cacheId. A missing part adds nothing.
  void Load(TOpenXmlReader& r, std::int64_t cacheId, const std::u16string& relationshipId, bool timeline);
  void Add(std::unique_ptr<TXlsxPivotCache> cache);
  // The cache read under the id, or none.
  TXlsxPivotCache* FindCacheFromDisk(std::int64_t cacheId) const;
  // Drops the caches neither marked used nor serving timelines; clears the marks of the others.
  void RemoveUnusedCaches();

  std::int32_t Get_Count() const { return static_cast<std::int32_t>(caches_.size()); }
  TXlsxPivotCache* Get_Item(std::int32_t index) const {
    return caches_[static_cast<std::size_t>(index)].get();
  }

  void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                          std::u16string_view sheetName);
  void ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                        std::u16string_view sheetName);
  // A workbook name a cache takes its data from counts as used, and so do the names it refers to.
  void UpdateDeletedRanges(TDeletedRanges& deleted);

 private:
  std::vector<std::unique_ptr<TXlsxPivotCache>> caches_;
  std::map<std::int64_t, TXlsxPivotCache*> byId_;
};

class TXlsxPivotTable final : public TXlsxPivot {
 public:
  // One of the workbook's caches, not owned; none when the cache id matched nothing.
  TXlsxPivotCache* Cache = nullptr;

  std::int64_t Get_CacheId() const override { return Cache != nullptr ? Cache->CacheId : -1; }
  // With the reader on a pivotTableDefinition root.
  void ReadPivotTable(TOpenXmlReader& r, const TXlsxPivotCacheList* caches);
  // The location record, or none.
  const TXlsxPivotLocationRecord* Location() const;
  // The location's extent; null without a location.
  TXlsCellRange Extent() const;
  // The name attribute as read.
  std::u16string Name() const;
};

// The pivot tables of one sheet. Their locations follow edits of their own sheet only.
class TXlsxPivotTableList final : public ISheetRangePart {
 public:
  // owner: the sheet the list belongs to (compared with the sheet an edit changes).
  explicit TXlsxPivotTableList(const void* owner) : owner_(owner) {}
  ~TXlsxPivotTableList() override;
  TXlsxPivotTableList(const TXlsxPivotTableList&) = delete;
  TXlsxPivotTableList& operator=(const TXlsxPivotTableList&) = delete;

  TXlsxPivotTable& Add();
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(tables_.size()); }
  TXlsxPivotTable* Get_Item(std::int32_t index) const {
    return tables_[static_cast<std::size_t>(index)].get();
  }
  // Marks the caches of the pivot tables used; a table without a cache is kept, and no save writes it.
  void MarkUsedCacheIds();

  // Adapter error 98, naming the pivot table and its first cell the edit would part from the rest,
  // for an edit that would shift, take away or move part of a pivot table's extent (one pushed
  // off the grid whole: 49, 50); called before anything changes. A deletion of a whole extent is
  // made: it takes the pivot table. newRange is the inserted block,
  // range the deleted or moved one. With room, the pivot tables are where that insertion, made
  // first, puts them. Cells written onto a pivot table without shifting are no concern of these.
  void CheckInsertRange(const TXlsCellRange& newRange, std::int32_t rowCount, std::int32_t colCount) const;
  void CheckDeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount) const;
  void CheckMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                      const TPendingInsertion* room = nullptr) const;
  // The pivot tables a deletion of range, rowCount (colCount) times over, takes whole.
  std::vector<const TXlsxPivotTable*> TakenBy(const TXlsCellRange& range, std::int32_t rowCount,
                                              std::int32_t colCount) const;
  // CheckDeleteRange of the gap a move of range to (newRow, newCol) leaves, made before the move.
  void CheckCloseAfterMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                           std::int32_t rowCount, std::int32_t colCount,
                           const TPendingInsertion* room = nullptr) const;

  // ISheetRangePart
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                          TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) override;
  void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                   const TSheetInfo* sheetInfo) override;
  void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                 const TSheetInfo* sheetInfo) override;
  void ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo) override;
  void ArrangeCopySheet(const TSheetInfo*) override {}
  void UpdateDeletedRanges(TDeletedRanges&) override {}
  void ClearRange(const TXlsCellRange&) override {}
  // Pivot tables are not copied with their sheet.
  void CopyFrom(ISheetRangePart&, const TSheetInfo*) override {}

 private:
  bool OwnSheet(const TSheetInfo* sheetInfo) const;
  // A deletion that takes all of a pivot table's cells takes the pivot table, as it takes a table;
  // its cache goes at the next save when no other pivot table uses it.
  void DropDeleted(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount);

  const void* owner_;
  std::vector<std::unique_ptr<TXlsxPivotTable>> tables_;
};

// The XML text of one timeline part; the list holds a sheet's timelines.
class TTimeline {
 public:
  explicit TTimeline(std::u16string xml) : Xml(std::move(xml)) {}
  std::u16string Xml;
};

class TTimelineList {
 public:
  std::vector<std::unique_ptr<TTimeline>> Items;
};

}  // namespace tabulon
