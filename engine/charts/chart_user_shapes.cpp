/*
 * Keeps the shapes drawn over a chart, each in a holder that owns one container of drawing
 * records, and finds or copies what the holders contain. The list owns both the holders and the
 * drawing cache their records are tied to. Add therefore clones a holder that comes from another
 * cache, while copying a whole list clones each holder straight into the new list's cache. Lookups
 * walk the record tree on each call and keep no result.
 */
#include "engine/charts/chart_user_shapes.h"

#include "engine/core/core_errors.h"
#include "engine/core/model_bases.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_record.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/shapes/shape_properties.h"

namespace tabulon {

namespace {

// Looks at direct children only, so the table of a shape nested deeper is not picked up. Null
// entries fail the cast and are passed over.
TEscherOPTRecord* OptOfShape(const TEscherContainerRecord& shape) {
  for (std::int32_t i = 0; i < shape.ContainedRecords.Count(); ++i)
    if (auto* opt = dynamic_cast<TEscherOPTRecord*>(shape.ContainedRecords[i])) return opt;
  return nullptr;
}

// Depth first, in record order; the depth is bounded by the drawing's own group limit.
const TEscherContainerRecord* FirstContainerWithId(const TEscherContainerRecord& root, std::int32_t id,
                                                   std::int32_t depth) {
  if (depth > kMaxShapeGroupDepth) return nullptr;
  for (std::int32_t i = 0; i < root.ContainedRecords.Count(); ++i) {
    TEscherRecord* child = root.ContainedRecords[i];
    if (child == nullptr || !child->IsContainer()) continue;
    const auto& container = static_cast<const TEscherContainerRecord&>(*child);
    // A match is returned before its children are searched, so an outer container wins over one
    // nested inside it. The root itself is never tested, only what it contains.
    if (container.Id == id) return &container;
    if (const TEscherContainerRecord* found = FirstContainerWithId(container, id, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

// The holder's own container has the group container id, and 0xF is the OfficeArt version value
// that marks a container.
TChartShapeProps::TChartShapeProps(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache)
    : container_(std::make_unique<TEscherContainerRecord>(
          TEscherRecordHeader{0xF, static_cast<std::uint16_t>(kEscherSpgrContainerId), 0}, groupCache,
          dwgCache, nullptr)) {}

// Defined here because the header only forward-declares the container type, which unique_ptr needs
// complete to delete it.
TChartShapeProps::~TChartShapeProps() = default;

// The holder has the group id too, but the search starts at its children, so only a real group
// inside it matches. A group without a shape falls through to the search of the whole holder; a
// shape without a property table gives null at once.
TEscherOPTRecord* TChartShapeProps::OptRec() const {
  if (const TEscherContainerRecord* group = FirstContainerWithId(*container_, kEscherSpgrContainerId, 1)) {
    if (const TEscherContainerRecord* shape = FirstContainerWithId(*group, kEscherSpContainerId, 1))
      return OptOfShape(*shape);
  }
  const TEscherContainerRecord* shape = FirstContainerWithId(*container_, kEscherSpContainerId, 1);
  return shape != nullptr ? OptOfShape(*shape) : nullptr;
}

TEscherContainerRecord* TChartShapeProps::Object() const {
  for (std::int32_t i = 0; i < container_->ContainedRecords.Count(); ++i) {
    TEscherRecord* child = container_->ContainedRecords[i];
    if (child != nullptr && child->IsContainer()) return static_cast<TEscherContainerRecord*>(child);
  }
  return nullptr;
}

std::unique_ptr<TChartShapeProps> TChartShapeProps::Clone(TEscherDwgGroupCache* groupCache,
                                                          TCoreEscherDwgCache* dwgCache,
                                                          TSheetInfo* copyInfo) const {
  // The holder's own caches stand in only when both arguments are null. With just one given, the
  // other is passed on as null.
  if (groupCache == nullptr && dwgCache == nullptr) {
    groupCache = container_->DwgGroupCache;
    dwgCache = container_->DwgCache;
  }
  auto copy = std::make_unique<TChartShapeProps>(groupCache, dwgCache);
  copy->FromX = FromX;
  copy->FromY = FromY;
  copy->ToX = ToX;
  copy->ToY = ToY;
  copy->Cx = Cx;
  copy->Cy = Cy;
  copy->Absolute = Absolute;
  // A plain copy still needs a context: records find their copied parents through it.
  TSheetInfo plain(-1, -1, -1, nullptr, nullptr, nullptr, nullptr, false);
  std::unique_ptr<TEscherRecord> records = TEscherRecord::Clone(container_.get(), 0, 0, dwgCache, groupCache,
                                                                copyInfo != nullptr ? *copyInfo : plain);
  // Replaces the empty container made by the constructor. The cast holds because the record cloned
  // is itself a container.
  copy->container_.reset(static_cast<TEscherContainerRecord*>(records.release()));
  return copy;
}

TChartShapePropsList::TChartShapePropsList() : cache_(std::make_unique<TEscherDwgCache>()) {}

TChartShapePropsList::~TChartShapePropsList() = default;

TChartShapeProps& TChartShapePropsList::Item(std::int32_t index) const {
  if (index < 0 || index >= Count()) RaiseRangeError();
  return *items_[static_cast<std::size_t>(index)];
}

// Null is ignored. A holder already tied to this list's cache is stored as it is, without a copy.
void TChartShapePropsList::Add(std::unique_ptr<TChartShapeProps> item) {
  if (item == nullptr) return;
  // The copy takes the records out of the other caches as the original is freed.
  if (item->Container().DwgCache != cache_.get())
    item = item->Clone(item->Container().DwgGroupCache, cache_.get());
  items_.push_back(std::move(item));
}

void TChartShapePropsList::Delete(std::int32_t index) {
  if (index < 0 || index >= Count()) RaiseRangeError();
  items_.erase(items_.begin() + index);
}

// Holders are cloned over the new list's cache, so Add can store them without cloning a second
// time.
std::unique_ptr<TChartShapePropsList> TChartShapePropsList::Clone(TEscherDwgGroupCache* groupCache,
                                                                  TSheetInfo* copyInfo) const {
  auto copy = std::make_unique<TChartShapePropsList>();
  for (const auto& item : items_)
    copy->Add(item->Clone(groupCache != nullptr ? groupCache : item->Container().DwgGroupCache,
                          copy->cache_.get(), copyInfo));
  return copy;
}

std::unique_ptr<TChartShapePropsList> TChartShapePropsList::CloneForSheet(TSheet* sheet,
                                                                          TSheetInfo* copyInfo) const {
  // A null sheet and a sheet without a drawing both lead to a null group, which makes Clone keep
  // the group of each entry.
  TDrawing* drawing = sheet != nullptr ? sheet->ObjectDrawing.get() : nullptr;
  return Clone(drawing != nullptr ? drawing->Get_DwgGroupCache() : nullptr, copyInfo);
}

}  // namespace tabulon
