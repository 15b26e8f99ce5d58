#pragma once
// The shapes drawn on top of an Open XML chart (its chart drawing). Each keeps its place as
// fractions of the chart area (or a corner and a size) and one OfficeArt container holding the shape,
// whose records belong to the drawing group of the sheet that shows the chart but to the list's own
// drawing caches: the chart's shapes and pictures are not the sheet's.
#include <cstdint>
#include <memory>
#include <vector>

namespace tabulon {

class TCoreEscherDwgCache;
class TEscherContainerRecord;
class TEscherDwgCache;
class TEscherDwgGroupCache;
class TEscherOPTRecord;
class TSheet;
class TSheetInfo;

class TChartShapeProps {
 public:
  // An empty container for the drawing group's caches (either may be null).
  TChartShapeProps(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache);
  ~TChartShapeProps();
  TChartShapeProps(const TChartShapeProps&) = delete;
  TChartShapeProps& operator=(const TChartShapeProps&) = delete;

  // The parent a shape is added to.
  TEscherContainerRecord& Container() const { return *container_; }
  // The property table of the shape: that of the first shape inside the first group, else that of
  // the first shape found; null for an empty holder.
  TEscherOPTRecord* OptRec() const;
  // The object the holder holds (a shape or a group); null for an empty holder.
  TEscherContainerRecord* Object() const;
  // A copy whose records belong to the given caches (both null: this one's); copyInfo may be null
  // for a plain copy.
  std::unique_ptr<TChartShapeProps> Clone(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                                          TSheetInfo* copyInfo = nullptr) const;

  // Fractions of the chart's width (x) and height (y).
  double FromX = 0;
  double FromY = 0;
  double ToX = 0;
  double ToY = 0;
  // The size in EMU of an absolute-size anchor.
  double Cx = 0;
  double Cy = 0;
  bool Absolute = false;

 private:
  std::unique_ptr<TEscherContainerRecord> container_;
};

class TChartShapePropsList {
 public:
  TChartShapePropsList();
  ~TChartShapePropsList();
  TChartShapePropsList(const TChartShapePropsList&) = delete;
  TChartShapePropsList& operator=(const TChartShapePropsList&) = delete;

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // 0-based; rtl::ERangeError outside the list.
  TChartShapeProps& Item(std::int32_t index) const;
  // A holder built over other drawing caches (a sheet drawing's, where shapes are made) is moved
  // into the list's own.
  void Add(std::unique_ptr<TChartShapeProps> item);
  // 0-based; rtl::ERangeError outside the list. The holder is freed.
  void Delete(std::int32_t index);
  // The caches the shapes' records belong to: the pictures of the chart's shapes are its Blip list.
  TEscherDwgCache& Cache() const { return *cache_; }
  // Each entry cloned in order for the given drawing group (null: each entry's own).
  std::unique_ptr<TChartShapePropsList> Clone(TEscherDwgGroupCache* groupCache,
                                              TSheetInfo* copyInfo = nullptr) const;
  // A copy for the drawing group of sheet, or the same group when the sheet (may be null) has no
  // drawing.
  std::unique_ptr<TChartShapePropsList> CloneForSheet(TSheet* sheet, TSheetInfo* copyInfo = nullptr) const;

 private:
  // Declared first: the holders' records leave it when they are freed.
  std::unique_ptr<TEscherDwgCache> cache_;
  std::vector<std::unique_ptr<TChartShapeProps>> items_;
};

}  // namespace tabulon
