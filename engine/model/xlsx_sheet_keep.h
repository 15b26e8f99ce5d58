#pragma once
// Open XML content of a sheet that later readers will model, kept whole so a save puts it back
// where it was: the sheet's children by their place in the element order, the extensions of its
// extension list, and the parts related to the sheet that no reader consumes, with their ids.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/parts_and_relationships.h"
#include "engine/records/future_storage.h"

namespace tabulon {

// The places of the worksheet's children, in the order a worksheet part holds them.
enum class TXlsxSheetSlot : std::int32_t {
  SheetViews,
  ProtectedRanges,
  AutoFilter,
  ConditionalFormatting,
  DataValidations,
  PrintOptions,
  PageMargins,
  PageSetup,
  HeaderFooter,
  RowBreaks,
  ColBreaks,
  Drawing,
  LegacyDrawing,
  LegacyDrawingHF,
  Picture,
  OleObjects,
  Controls,
  TableParts,
  Count
};

// "pivot tables", "slicers" or "timelines" for a relationship type of those parts; else empty.
std::u16string BoundPartKind(std::u16string_view relationshipType);
// The extensions that list a sheet's slicers and timelines.
bool IsBoundExtension(std::u16string_view uri);

class TXlsxSheetKeep {
 public:
  TXlsxSheetKeep();
  ~TXlsxSheetKeep();
  TXlsxSheetKeep(const TXlsxSheetKeep&) = delete;
  TXlsxSheetKeep& operator=(const TXlsxSheetKeep&) = delete;

  // The kept elements of a place, in file order; none when nothing was kept there.
  const TFutureStorage* Slot(TXlsxSheetSlot slot) const {
    return slots_[static_cast<std::size_t>(slot)].get();
  }
  void Add(TXlsxSheetSlot slot, std::u16string xml);
  void Add(TXlsxSheetSlot slot, std::unique_ptr<TFutureStorageRecord> record);
  // Nothing is kept at the place any more (its content was read into the model).
  void Remove(TXlsxSheetSlot slot) { slots_[static_cast<std::size_t>(slot)].reset(); }
  // Whole "ext" elements of the sheet's extension list.
  std::unique_ptr<TFutureStorage> Extensions;
  // One tree per kept relationship; each tree's relationship carries its id.
  std::vector<std::unique_ptr<TPartsAndRelationships>> Parts;
  // Pivot tables, slicers and timelines hang on workbook-level caches that saves leave out, so
  // they are kept apart and left out too: their trees and the extensions that list them.
  std::vector<std::unique_ptr<TPartsAndRelationships>> BoundParts;
  std::unique_ptr<TFutureStorage> BoundExtensions;
  // The sheet's slicers of the 2009 and of the 2010/11 family, each the whole XML of one part.
  std::vector<std::u16string> Slicers2009;
  std::vector<std::u16string> Slicers2010;

  bool Empty() const;
  // Everything kept, for a copy of the sheet.
  std::unique_ptr<TXlsxSheetKeep> Clone() const;
  // Content a copy of the sheet cannot carry: parts bound to the workbook's caches.
  bool HoldsWhatCopiesCannotCarry() const;
  // The clusters (id / 1024) of the shape ids the kept legacy drawings give their shapes.
  std::set<std::int64_t> LegacyShapeClusters() const;
  // Moves the kept legacy drawings' shapes into the clusters newCluster gives for theirs, with
  // every id that names them: the drawings' own cluster lists, and the shapeId of kept comments,
  // controls and OLE objects.
  void MoveLegacyShapes(const std::function<std::int64_t(std::int64_t)>& newCluster);
  // The relationship ids the kept elements of a place name (<legacyDrawing r:id="..."/>, whatever
  // the prefix), in file order.
  std::vector<std::u16string> RelationshipIds(TXlsxSheetSlot slot) const;
  // The largest n of the kept parts' "rId" + n ids; 0 for none.
  std::int32_t MaxPartNumber() const;

 private:
  std::array<std::unique_ptr<TFutureStorage>, static_cast<std::size_t>(TXlsxSheetSlot::Count)> slots_;
};

}  // namespace tabulon
