/*
 * Keeps flat indexes of the link and series records in a tree of chart record lists, so that range
 * edits reach each indexed link without walking the tree. A root list creates the cache, and lists
 * made through CreateNewInstance borrow the one they are given. OnAdd and OnDelete keep the cache
 * in step with the lists, while the Arrange methods and UpdateDeletedRanges pass an edit on to the
 * cached links. The caches hold plain pointers, so a record must leave them before it is
 * destroyed.
 */
#include "engine/charts/chart_record_list.h"

#include <algorithm>

#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_series_records.h"

namespace tabulon {

namespace {

// Every record passes here on its way into a list: the identifier rules out almost all of them
// before the class is looked at.
TChartAIRecord* AsLink(TBaseRecord* rec) {
  // The cast still checks the class, so a record that carries the identifier but has another type
  // yields null.
  return rec != nullptr && rec->Get_GetId() == kChartAIRecordId ? dynamic_cast<TChartAIRecord*>(rec)
                                                                : nullptr;
}

TChartSeriesRecord* AsSeries(TBaseRecord* rec) {
  return rec != nullptr && rec->Get_GetId() == kChartSeriesRecordId ? dynamic_cast<TChartSeriesRecord*>(rec)
                                                                    : nullptr;
}

}  // namespace

// ---- caches

void TChartAIRecordCache::Remove(const TChartAIRecord* record) {
  // Erasing drops only the pointer, not the record, and a record that isn't listed is ignored.
  auto it = std::find(items_.begin(), items_.end(), record);
  if (it != items_.end()) items_.erase(it);
}

void TChartAIRecordCache::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                             std::int32_t colCount, const TSheetInfo* sheetInfo) {
  for (TChartAIRecord* r : items_) r->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TChartAIRecordCache::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow,
                                           std::int32_t newCol, const TSheetInfo* sheetInfo) {
  for (TChartAIRecord* r : items_) r->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
}

void TChartAIRecordCache::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                           const TSheetInfo* sheetInfo) {
  for (TChartAIRecord* r : items_) r->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
}

void TChartAIRecordCache::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  for (TChartAIRecord* r : items_) r->ArrangeCopySheet(sheetInfo);
}

void TChartAIRecordCache::UpdateDeletedRanges(TDeletedRanges& deleted) {
  for (TChartAIRecord* r : items_) r->UpdateDeletedRanges(deleted);
}

bool TChartAIRecordCache::HasExternRefs() const {
  // Stops at the first link with an external reference; an empty cache gives false.
  return std::any_of(items_.begin(), items_.end(),
                     [](const TChartAIRecord* r) { return r->HasExternRefs(); });
}

void TChartSeriesRecordCache::Remove(const TChartSeriesRecord* record) {
  auto it = std::find(items_.begin(), items_.end(), record);
  if (it != items_.end()) items_.erase(it);
}

// Moves each series that names a valid parent position out of the list and attaches it to that
// parent. With parents -1, -1, 0, 1, the pass attaches item 3 to item 1, then item 2 to item 0,
// and leaves two entries.
void TChartSeriesRecordCache::GroupPseudoSeries() {
  // Running backwards keeps the positions below i unchanged after an erase, so lower parent
  // indexes still point at the right series.
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    const std::int32_t parent = items_[static_cast<std::size_t>(i)]->ParentSeries();
    if (parent < 0 || parent >= Get_Count()) continue;
    items_[static_cast<std::size_t>(parent)]->AddRelated(items_[static_cast<std::size_t>(i)]);
    items_.erase(items_.begin() + i);
  }
}

TChartCache::TChartCache(std::unique_ptr<TChartAIRecordCache> links,
                         std::unique_ptr<TChartSeriesRecordCache> series)
    : links_(std::move(links)), series_(std::move(series)) {}

TChartCache::~TChartCache() = default;

// ---- record list

TChartRecordList::TChartRecordList()
    : ownCache_(std::make_unique<TChartCache>(std::make_unique<TChartAIRecordCache>(),
                                              std::make_unique<TChartSeriesRecordCache>())),
      cache_(ownCache_.get()) {}

// ownCache_ stays empty here, so the caller's cache must outlive its use by this list. A null
// cache turns registration off.
TChartRecordList::TChartRecordList(TChartCache* cache) : cache_(cache) {}

TChartRecordList::~TChartRecordList() = default;

std::unique_ptr<TChartBaseRecordList> TChartRecordList::CreateNewInstance(TChartCache* cache) const {
  return std::make_unique<TChartRecordList>(cache);
}

void TChartRecordList::OnAdd(TBaseRecord* rec, std::int32_t index) {
  TChartBaseRecordList::OnAdd(rec, index);
  if (cache_ == nullptr) return;
  if (auto* link = AsLink(rec)) {
    cache_->Links().Add(link);
  } else if (auto* series = AsSeries(rec)) {
    cache_->Series().Add(series);
  }
}

void TChartRecordList::OnDelete(TBaseRecord* rec, std::int32_t index) {
  TChartBaseRecordList::OnDelete(rec, index);
  if (cache_ == nullptr) return;
  if (auto* link = AsLink(rec)) {
    cache_->Links().Remove(link);
    // A link is done once it is unregistered; its children are not visited.
    return;
  }
  if (auto* series = AsSeries(rec)) cache_->Series().Remove(series);
  auto* chart = dynamic_cast<TChartBaseRecord*>(rec);
  if (chart == nullptr || chart->Children() == nullptr) return;
  TChartBaseRecordList* children = chart->Children();
  // Nested records may be registered too, so the removal repeats down through the child lists.
  for (std::int32_t i = 0; i < children->Get_Count(); ++i) children->OnDelete(children->Get_Item(i), i);
}

std::unique_ptr<TBaseRecord> TChartRecordList::CloneRecord(const TBaseRecord* rec, TSheetInfo* sheetInfo) {
  // Chart records copy themselves and receive this list's cache; other records take the general
  // clone path.
  if (const auto* chart = dynamic_cast<const TChartBaseRecord*>(rec)) return chart->CopyTo(cache_, sheetInfo);
  return TBaseRecord::Clone(rec, sheetInfo);
}

}  // namespace tabulon
