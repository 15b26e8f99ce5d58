#pragma once
// One level of a chart's record tree, and the cache that all levels of one chart share: every
// data link of the chart (so that its formulas follow edits of the workbook) and its series.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/records/chart_base_record.h"

namespace tabulon {

class TChartAIRecord;
class TChartSeriesRecord;
class TDeletedRanges;
class TSheetInfo;
class TXlsCellRange;

class TBaseChartCache : public TTabulonObject {};

// Every data-link record of a chart; does not own them.
class TChartAIRecordCache : public TTabulonObject {
 public:
  TChartAIRecordCache() { items_.reserve(4); }
  void Add(TChartAIRecord* record) { items_.push_back(record); }
  // By identity; the record is not freed.
  void Remove(const TChartAIRecord* record);
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  TChartAIRecord* Get_Item(std::int32_t index) const { return items_.at(static_cast<std::size_t>(index)); }

  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo);
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo);
  void ArrangeCopySheet(const TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  bool HasExternRefs() const;

 private:
  std::vector<TChartAIRecord*> items_;
};

// The series records of a chart in the order they were added; does not own them.
class TChartSeriesRecordCache : public TTabulonObject {
 public:
  TChartSeriesRecordCache() { items_.reserve(4); }
  void Add(TChartSeriesRecord* record) { items_.push_back(record); }
  void Remove(const TChartSeriesRecord* record);
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  TChartSeriesRecord* Get_Item(std::int32_t index) const {
    return items_.at(static_cast<std::size_t>(index));
  }
  // Error bars and trend lines are stored as series with a parent: they move under that parent
  // and leave the cache. A parent number past the series left stays unresolved.
  void GroupPseudoSeries();

 private:
  std::vector<TChartSeriesRecord*> items_;
};

class TChartCache : public TBaseChartCache {
 public:
  TChartCache(std::unique_ptr<TChartAIRecordCache> links, std::unique_ptr<TChartSeriesRecordCache> series);
  ~TChartCache() override;

  TChartAIRecordCache& Links() const { return *links_; }
  TChartSeriesRecordCache& Series() const { return *series_; }

  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) {
    links_->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
  }
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo) {
    links_->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
  }
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo) {
    links_->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
  }
  void ArrangeCopySheet(const TSheetInfo* sheetInfo) { links_->ArrangeCopySheet(sheetInfo); }
  void UpdateDeletedRanges(TDeletedRanges& deleted) { links_->UpdateDeletedRanges(deleted); }
  bool HasExternRefs() const { return links_->HasExternRefs(); }
  void GroupPseudoSeries() { series_->GroupPseudoSeries(); }

 private:
  std::unique_ptr<TChartAIRecordCache> links_;
  std::unique_ptr<TChartSeriesRecordCache> series_;
};

class TChartRecordList final : public TChartBaseRecordList {
 public:
  // The top-level list of a chart: makes the chart's cache and owns it.
  TChartRecordList();
  // A children list over a cache it does not own; without one (a record built alone) nothing is
  // registered.
  explicit TChartRecordList(TChartCache* cache);
  ~TChartRecordList() override;

  std::unique_ptr<TChartBaseRecordList> CreateNewInstance(TChartCache* cache) const override;
  TChartCache* GetCache() const { return cache_; }

  void OnAdd(TBaseRecord* rec, std::int32_t index) override;
  void OnDelete(TBaseRecord* rec, std::int32_t index) override;
  std::unique_ptr<TBaseRecord> CloneRecord(const TBaseRecord* rec, TSheetInfo* sheetInfo) override;

  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) {
    cache_->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
  }
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo) {
    cache_->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
  }
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo) {
    cache_->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
  }
  void ArrangeCopySheet(const TSheetInfo* sheetInfo) { cache_->ArrangeCopySheet(sheetInfo); }
  void UpdateDeletedRanges(TDeletedRanges& deleted) { cache_->UpdateDeletedRanges(deleted); }
  bool HasExternRefs() const { return cache_->HasExternRefs(); }

 private:
  // Freed before the records (they go with the base): freeing records never reaches the cache.
  std::unique_ptr<TChartCache> ownCache_;
  TChartCache* cache_;
};

}  // namespace tabulon
