/*
 * Holds a sheet's drawn objects as a tree of Escher records and loads, saves, copies, moves,
 * removes and builds them. root_ owns the tree, while cache_ keeps pointers into it by kind, so
 * lookups go through the cache and structural changes through the contained-record lists. An
 * object index is a place in the anchor cache and an image index a place in the picture cache;
 * FindRoot leads from either to the top-level record under the patriarch. Range edits gather their
 * targets first and change the tree afterwards, since a removed record is freed. New objects start
 * with CreateSPContainer or CreateSPGrContainer, which make sure a patriarch exists, and
 * AddNewObject then fills the container and hangs it in.
 */
#include "engine/drawing/sheet_drawing.h"

#include <algorithm>
#include <cmath>

#include "engine/core/core_errors.h"
#include "engine/core/model_bases.h"
#include "engine/core/object_records.h"
#include "engine/core/rich_string.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_font.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_record_split.h"
#include "engine/drawing/drawing_records.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_dgg.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_rules.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/txo.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/shapes/drawing_text.h"
#include "engine/shapes/object_properties.h"

namespace tabulon {

namespace {

constexpr std::int32_t kDgContainerId = 0xF002;
// Goes with the bytes of MakeBlankPicture whenever a picture is blanked, so the two must change
// together.
constexpr std::int32_t kBlankPictureType = 4;

[[noreturn]] void RaiseNoPatriarch() { XlsMessages::ThrowException(XlsErr{20}); }
[[noreturn]] void RaiseIndexOutOfRange() { RaiseBaseException(u"Index out of range"); }
// Callers raise this while they are still checking, before they touch the tree, so a refused edit
// leaves the objects as they were.
[[noreturn]] void RaiseCommentBoxKept() {
  throw ETabulonException(
      u"Copying or removing a comment box while notes are kept as read is not supported yet.");
}

// Writes the low bytes of value, lowest first: value 24 with width 2 at offset 14 gives 0x18 at 14
// and 0x00 at 15. The vector must already reach to at + width, since nothing here makes it grow.
void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One white pixel as a device-independent bitmap: the 40-byte information header, then the pixel row.
std::vector<std::uint8_t> MakeBlankPicture() {
  // 44 is the 40-byte header plus one row: three bytes for the 24-bit pixel, padded to four
  // because bitmap rows end on a four-byte boundary. Header fields not set below stay zero.
  std::vector<std::uint8_t> bytes(44, 0);
  PutLe(bytes, 0, 40, 4);   // header size
  PutLe(bytes, 4, 1, 4);    // width
  PutLe(bytes, 8, 1, 4);    // height
  PutLe(bytes, 12, 1, 2);   // planes
  PutLe(bytes, 14, 24, 2);  // bits per pixel
  PutLe(bytes, 20, 4, 4);   // image size
  // Blue, green and red at full strength make white; byte 43 is the row's padding and stays zero.
  bytes[40] = 0xFF;
  bytes[41] = 0xFF;
  bytes[42] = 0xFF;
  return bytes;
}

// Null in gives null out, so callers can pass a missing parent or root without a test of their
// own.
TEscherSpContainerRecord* AsShape(TEscherRecord* record) {
  return dynamic_cast<TEscherSpContainerRecord*>(record);
}

// The shape container beside an anchor.
TEscherSpContainerRecord* ShapeOf(TEscherBaseClientAnchorRecord* anchor) { return AsShape(anchor->Parent); }

// Searches depth first: the record's own object data if it is a shape, then whatever it contains.
// A group is therefore reported as soon as one shape at any depth in it is a comment, which is why
// callers also ask AsShape when they mean a comment box standing alone.
bool HoldsComment(TEscherRecord* record) {
  if (record == nullptr) return false;
  if (auto* shape = AsShape(record)) {
    const TBaseClientData* data = shape->ObjData();
    if (data != nullptr && data->ObjectType() == kObjTypeComment) return true;
  }
  // Records that are not containers have no children to search, and the cast below relies on this
  // test.
  if (!record->IsContainer()) return false;
  const auto* container = static_cast<TEscherContainerRecord*>(record);
  for (std::int32_t i = 0; i < container->ContainedRecords.Count(); ++i)
    if (HoldsComment(container->ContainedRecords[i])) return true;
  return false;
}

// An OLE object embedded in the sheet (its picture formula names the storage): never copied.
bool HoldsEmbeddedObject(TEscherRecord* record) {
  if (record == nullptr) return false;
  if (auto* shape = AsShape(record)) {
    // The cast leaves null for object data of another kind, as for a shape without any, and the
    // search then goes on to the children.
    const auto* obj = dynamic_cast<const TMsObj*>(shape->ObjData());
    if (obj != nullptr && obj->Get_HasPictFormula()) return true;
  }
  if (!record->IsContainer()) return false;
  const auto* container = static_cast<TEscherContainerRecord*>(record);
  for (std::int32_t i = 0; i < container->ContainedRecords.Count(); ++i)
    if (HoldsEmbeddedObject(container->ContainedRecords[i])) return true;
  return false;
}

// An anchor without a shape container around it, or with one that lacks its SP record, is a broken
// tree and raises an error instead of giving a made-up id.
std::int64_t ShapeIdBeside(TEscherBaseClientAnchorRecord* anchor) {
  TEscherSpContainerRecord* shape = ShapeOf(anchor);
  if (shape == nullptr || shape->SP == nullptr) TTbnMessages::ThrowException(TbnErr{0});
  return shape->SP->Get_ShapeId();
}

// A group's own shape container, or the container itself when it is a shape.
TEscherContainerRecord* OwnShape(TEscherContainerRecord* container) {
  // The first record inside a group container is the shape that describes the group itself; the
  // members follow it. For a group holding [own, A, B] this gives own, for the plain shape A it
  // gives A. An empty group comes back as it is, so callers still have to check for a shape with
  // AsShape.
  if (dynamic_cast<TEscherSpgrContainerRecord*>(container) != nullptr &&
      container->ContainedRecords.Count() > 0 && container->ContainedRecords[0]->IsContainer())
    return static_cast<TEscherContainerRecord*>(container->ContainedRecords[0]);
  return container;
}

}  // namespace

// ---- life

TDrawing::TDrawing(TDrawingGroup* group, std::int32_t recordId, std::int32_t prefixLength)
    : cache_(std::make_unique<TEscherDwgCache>()),
      group_(group),
      prefix_(static_cast<std::size_t>(std::max(prefixLength, 0)), 0),
      recordId_(recordId),
      blankPicture_(MakeBlankPicture()) {
  // Tested before the first use of the group, which is the Bind call below. A negative prefix
  // length has already become an empty prefix in the initializer list.
  if (group_ == nullptr) RaiseBaseException(u"DrawingGroup can't be null");
  // The highest byte written is number 12, so the prefix must be at least 13 bytes long; shorter
  // prefixes keep their zeros.
  if (prefix_.size() > 12) {
    prefix_[0] = 0x66;
    prefix_[1] = 0x08;
    prefix_[12] = 1;
  }
  group_->Bind(this);
}

// The order matters: the cache is flagged first, so records that look at it while they are freed
// find it being torn down. The tree goes next, while cache and group are both still alive because
// its records were built with pointers to them. The group is asked to clear itself last, when this
// drawing is no longer bound to it.
TDrawing::~TDrawing() {
  cache_->Destroying = true;
  // An embedded chart's drawing going with the tree must not free the drawing group under it.
  freeingTree_ = true;
  root_.reset();
  freeingTree_ = false;
  group_->StartDestroying();
  group_->Unbind(this);
  group_->ClearIfEmpty();
}

void TDrawing::StartDestroying() { cache_->Destroying = true; }

// Charts are the objects asked here; each one decides for itself and raises its own error. A
// drawing without an object cache has nothing to object to.
void TDrawing::CheckCanCopy() const {
  if (cache_->Obj == nullptr) return;
  TEscherObjCache& objects = *cache_->Obj;
  for (std::int32_t i = 0; i < objects.Get_Count(); ++i) {
    const auto* obj = dynamic_cast<const TMsObj*>(objects.Get_Item(i)->ClientData());
    if (obj != nullptr && obj->Chart() != nullptr) obj->Chart()->CheckCanCopy();
  }
}

// The tree is dropped before its cache is replaced, because the records were built with a pointer
// to that cache and may use it while they are freed.
void TDrawing::Clear() {
  root_.reset();
  group_->ClearIfEmpty();
  cache_ = std::make_unique<TEscherDwgCache>();
}

// Refills the existing cache object instead of making another, so its address stays the same. Dg,
// Solver and Patriarch are plain pointers into the tree and must not survive into the next one;
// they are found again when records of the new tree enter themselves, as CreateBasicDrawingInfo
// relies on for Dg.
void TDrawing::NewCaches() {
  cache_->MaxObjId = 0;
  cache_->Dg = nullptr;
  cache_->Solver = nullptr;
  cache_->Patriarch = nullptr;
  cache_->Anchor = std::make_unique<TEscherAnchorCache>();
  cache_->Obj = std::make_unique<TEscherObjCache>();
  cache_->Shape = std::make_unique<TEscherShapeCache>();
  cache_->Blip = std::make_unique<TEscherOPTCache>();
  cache_->RadioButtons = std::make_unique<TRadioButtonCache>();
  cache_->OptByName = std::make_unique<TEscherOptByNameCache>();
}

// ---- load and save

void TDrawing::LoadFromStream(IDrawingRecordSource& source, std::unique_ptr<TxBaseRecord> first,
                              bool chartSheet) {
  // Carries everything the loader needs besides the stream: both caches for the records to enter
  // themselves in, and whether this is a header drawing or a chart sheet. The loader puts the
  // finished tree into root_.
  TEscherLoadContext context;
  context.GroupCache = GroupCache();
  context.DwgCache = cache_.get();
  context.HeaderDrawing = Get_HeaderImage();
  context.ChartSheet = chartSheet;
  TEscherLoader::LoadSheetStream(root_, std::move(first), recordId_,
                                 static_cast<std::int32_t>(prefix_.size()), context, source);
  // Sorted once the whole tree is in, as after CopyFrom and CopyObjectsFrom, and not for each
  // shape as it arrives.
  cache_->Shape->Sort();
  if (cache_->OptByName != nullptr) cache_->OptByName->FillNotLoaded();
}

// Must be asked with the same record id, prefix and plan as SaveToStream uses, or the announced
// size and the written bytes would part. No tree means zero bytes here and nothing written there.
std::int64_t TDrawing::TotalSize() const {
  if (root_ == nullptr) return 0;
  return DrawingRecordsSize(*root_, recordId_, prefix_, 0, plan_);
}

void TDrawing::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  if (root_ == nullptr) return;
  SaveDrawingRecords(stream, saveData, *root_, recordId_, prefix_, 0, plan_);
}

// Lets each anchor note its place before the sheet's rows or columns change size;
// RestoreObjectCoords is the other half and uses the same conditions, so that what is restored is
// what was saved. Anchors of comment boxes are left out of both.
void TDrawing::SaveObjectCoords(TSheet* sheet) {
  if (cache_->Patriarch == nullptr || cache_->Anchor == nullptr) return;
  const TEscherRecordPtrs<TEscherBaseClientAnchorRecord> anchors = cache_->Anchor->Items();
  for (auto it = anchors.rbegin(); it != anchors.rend(); ++it)
    if (!(*it)->IsThisComment()) (*it)->SaveObjectCoords(sheet);
}

void TDrawing::RestoreObjectCoords(TSheet* sheet) {
  if (cache_->Patriarch == nullptr || cache_->Anchor == nullptr) return;
  const TEscherRecordPtrs<TEscherBaseClientAnchorRecord> anchors = cache_->Anchor->Items();
  for (auto it = anchors.rbegin(); it != anchors.rend(); ++it)
    if (!(*it)->IsThisComment()) (*it)->RestoreObjectCoords(sheet);
}

// Stops at the first object that refers to another workbook.
bool TDrawing::HasExternRefs() const {
  if (cache_->Obj == nullptr) return false;
  for (std::int32_t i = 0; i < cache_->Obj->Get_Count(); ++i)
    if (cache_->Obj->Get_Item(i)->HasExternRefs()) return true;
  return false;
}

// Compares the type number held in the object data, so shapes without such data are never found by
// it.
bool TDrawing::HasObjectOfType(std::int32_t objType) const {
  if (cache_->Obj == nullptr) return false;
  for (std::int32_t i = 0; i < cache_->Obj->Get_Count(); ++i)
    if (cache_->Obj->Get_Item(i)->ObjectType() == objType) return true;
  return false;
}

// ---- copies

void TDrawing::CopyFrom(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo,
                        const TDrawing& source) {
  // Asked before Clear, so a refusal leaves the present drawing whole.
  if (source.root_ != nullptr && commentBoxesKept_ && HoldsComment(source.root_.get())) RaiseCommentBoxKept();
  Clear();
  cache_->Dg = nullptr;
  cache_->Solver = nullptr;
  cache_->Patriarch = nullptr;
  // The clone enters its records in these caches as it is built, so they have to exist first. A
  // source that never had any leaves this drawing without them too.
  if (source.cache_->Anchor != nullptr) NewCaches();
  if (source.root_ != nullptr) {
    // The group records must be there before cloning, since the clone is given the group's cache
    // to work with.
    group_->EnsureDwgGroup();
    // Starts a new copy generation, which sets the records cloned now apart from those of earlier
    // copies.
    sheetInfo.IncCopiedGen();
    std::unique_ptr<TEscherRecord> copy =
        TEscherRecord::Clone(source.root_.get(), rowOffset, colOffset, cache_.get(), GroupCache(), sheetInfo);
    // The source's root is a container and its clone is of the same kind, so the cast holds;
    // release hands ownership straight over to root_.
    root_.reset(static_cast<TEscherContainerRecord*>(copy.release()));
    cache_->Shape->Sort();
    if (cache_->Solver != nullptr && source.cache_->Solver != nullptr)
      cache_->Solver->CheckMax(source.cache_->Solver->MaxRuleId);
    // Notes copy their own boxes.
    if (!commentBoxesKept_ && cache_->Patriarch != nullptr) {
      TEscherContainerRecord* patriarch = cache_->Patriarch;
      // Goes backwards because Remove shortens the list and would shift the places still to be
      // visited. Only shapes directly under the patriarch are dropped: a group with a comment
      // inside it stays as it was copied.
      for (std::int32_t i = patriarch->ContainedRecords.Count() - 1; i >= 0; --i) {
        TEscherSpContainerRecord* shape = AsShape(patriarch->ContainedRecords[i]);
        if (shape != nullptr && HoldsComment(shape)) patriarch->ContainedRecords.Remove(shape);
      }
    }
  }
  // Copied even when the source has no tree, so a later save starts its records with the same
  // prefix bytes.
  prefix_ = source.prefix_;
}

void TDrawing::CopyObjectsFrom(bool copyFlag, std::int32_t rowOffset, TSheetInfo& sheetInfo,
                               const TXlsCellRange& sourceRange, const TDrawing& source,
                               std::int32_t colOffset, std::int32_t copyNumber) {
  // No anchor cache in the source means there are no placed objects to copy, and this drawing is
  // then not even given a basic tree.
  if (source.cache_ == nullptr || source.cache_->Anchor == nullptr) return;
  TExcelObjectList* objects = sheetInfo.ObjectList;
  // The objects to copy, found before anything changes.
  std::vector<TEscherRecord*> roots;
  const TEscherRecordPtrs<TEscherBaseClientAnchorRecord> anchors = source.cache_->Anchor->Items();
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    TEscherBaseClientAnchorRecord* anchor = anchors[i];
    bool inside = false;
    // Two answers come back: the result says whether the object is to be copied, inside whether it
    // lies in the range and belongs in the object list. An object may be listed and still not be
    // copied.
    const bool copied = anchor->AllowCopy(copyFlag, sourceRange.Top, sourceRange.Bottom, sourceRange.Left,
                                          sourceRange.Right, inside);
    // The source's objects are the same for every copy: listed with the first.
    if (inside && objects != nullptr && copyNumber == 1)
      objects->Add(TIdAndShapeId{static_cast<std::int32_t>(i) + 1, ShapeIdBeside(anchor)});
    if (!copied) continue;
    // The copy takes the whole top-level object, so a shape in a group brings the group with it.
    TEscherRecord* root = anchor->FindRoot();
    if (root == nullptr) continue;
    // A single comment box is skipped, but a group that merely contains one is copied whole. With
    // boxes kept as read both are refused, and this happens before the tree changes.
    if (HoldsComment(root)) {
      if (commentBoxesKept_) RaiseCommentBoxKept();
      // Notes copy their own boxes.
      if (AsShape(root) != nullptr) continue;
    }
    roots.push_back(root);
  }
  group_->EnsureDwgGroup();
  // A sheet that has had no drawing gets its minimal tree first, since the clones need a patriarch
  // to hang under and caches to enter themselves in.
  if (root_ == nullptr || cache_->Anchor == nullptr) CreateBasicDrawingInfo();
  // Read only now, because CreateBasicDrawingInfo makes a new patriarch.
  TEscherContainerRecord* patriarch = cache_->Patriarch;
  if (patriarch == nullptr) RaiseNoPatriarch();
  sheetInfo.IncCopiedGen();
  for (TEscherRecord* root : roots) {
    // The offsets are distances from the source place, not target coordinates; a row offset of 5
    // puts an object from row 2 at row 7.
    std::unique_ptr<TEscherRecord> copy =
        TEscherRecord::Clone(root, rowOffset, colOffset, cache_.get(), GroupCache(), sheetInfo);
    // The clone's parent must be a record of this drawing, or walking up from it would not end at
    // this patriarch.
    copy->Parent = patriarch;
    // Kept because the unique pointer is empty after the move, while the list below still needs
    // the new record's shape id. The tree owns the record from then on.
    TEscherRecord* added = copy.get();
    patriarch->ContainedRecords.Add(std::move(copy));
    if (objects != nullptr && objects->Get_IncludeCopies() && added->IsContainer())
      if (TEscherSpContainerRecord* shape = AsShape(OwnShape(static_cast<TEscherContainerRecord*>(added)));
          shape != nullptr && shape->SP != nullptr)
        objects->AddCopy(copyNumber, shape->SP->Get_ShapeId());
  }
  cache_->Shape->Sort();
  // Run after all clones of this generation exist, since a rule can join two shapes and both
  // copies must be there to be matched.
  if (cache_->Solver != nullptr) cache_->Solver->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
}

void TDrawing::ArrangeCopySheet(TSheetInfo& sheetInfo) {
  if (cache_->Obj != nullptr) cache_->Obj->ArrangeCopySheet(sheetInfo);
}

// ---- range edits

void TDrawing::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, TSheetInfo& sheetInfo,
                                  std::int32_t colCount) {
  // Objects change place only when the insertion is in the sheet this context speaks for. The
  // object data below is told in either case, since its formulas may point at another sheet.
  if (cache_->Anchor != nullptr && sheetInfo.InsSheet >= 0 &&
      sheetInfo.InsSheet == sheetInfo.SourceFormulaSheet)
    cache_->Anchor->ArrangeInsertRange(range, rowCount, colCount, sheetInfo, false);
  if (cache_->Obj != nullptr) cache_->Obj->ArrangeInsertRange(range, rowCount, colCount, sheetInfo, false);
}

void TDrawing::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, TSheetInfo& sheetInfo,
                                std::int32_t newCol) {
  // Turns the target cell into distances: a range starting at row 5 moved to row 2 gives a row
  // offset of -3. It adjusts only what the object data refers to; the objects themselves are moved
  // by MoveRange.
  if (cache_->Obj != nullptr)
    cache_->Obj->ArrangeMoveRange(range, newRow - range.Top, newCol - range.Left, sheetInfo);
}

void TDrawing::GetObjectsInRange(bool includeFixed, std::int32_t firstRow, std::int32_t lastRow,
                                 std::int32_t firstCol, std::int32_t lastCol,
                                 std::vector<std::int32_t>* indexes, TExcelObjectList* objects) {
  // Delivers two lists in opposite order. With anchors 0 and 2 in the range, indexes receives 2, 0
  // (places from 0, last first), and objects receives ids 1, 3 (places from 1, first first) after
  // the reversal at the end. Either list may be null. Callers that want the objects in drawing
  // order read indexes from its end.
  if (cache_->Anchor == nullptr) return;
  const TEscherRecordPtrs<TEscherBaseClientAnchorRecord> anchors = cache_->Anchor->Items();
  for (std::int32_t i = static_cast<std::int32_t>(anchors.size()) - 1; i >= 0; --i) {
    TEscherBaseClientAnchorRecord* anchor = anchors[static_cast<std::size_t>(i)];
    bool inside = false;
    // Copied objects go into indexes and objects inside the range into the other list; the two
    // tests are separate because a fixed object can pass one and fail the other.
    if (anchor->AllowCopy(includeFixed, firstRow, lastRow, firstCol, lastCol, inside) && indexes != nullptr)
      indexes->push_back(i);
    if (inside && objects != nullptr) objects->Add(TIdAndShapeId{i + 1, ShapeIdBeside(anchor)});
  }
  if (objects != nullptr) objects->Reverse();
}

// A dry run for the copying methods: it applies the same AllowCopy test and raises an error for
// the first copied object that holds an embedded one at any depth. It changes nothing, so it can
// be asked before cells are touched.
void TDrawing::CheckCanCopyObjects(bool includeFixed, const TXlsCellRange& range) const {
  if (cache_ == nullptr || cache_->Anchor == nullptr) return;
  for (TEscherBaseClientAnchorRecord* anchor : cache_->Anchor->Items()) {
    bool inside = false;
    if (anchor->AllowCopy(includeFixed, range.Top, range.Bottom, range.Left, range.Right, inside) &&
        HoldsEmbeddedObject(anchor->FindRoot()))
      XlsMessages::ThrowException(XlsErr{27});
  }
}

// The smallest range around all objects that would be copied, or the null range if there are none.
// Objects over rows 2-5, columns 2-4 and rows 4-9, columns 1-3 give rows 2-9, columns 1-4. The
// result may reach beyond the range asked for, since an object can stick out of it.
TXlsCellRange TDrawing::CopiedObjectsBounds(bool includeFixed, const TXlsCellRange& range) const {
  TXlsCellRange bounds = TXlsCellRange::Null();
  if (cache_ == nullptr || cache_->Anchor == nullptr) return bounds;
  for (TEscherBaseClientAnchorRecord* anchor : cache_->Anchor->Items()) {
    const auto* image = dynamic_cast<const TEscherImageAnchorRecord*>(anchor);
    bool inside = false;
    // Only anchors tied to cells have rows and columns to add up.
    if (image == nullptr ||
        !anchor->AllowCopy(includeFixed, range.Top, range.Bottom, range.Left, range.Right, inside))
      continue;
    TEscherRecord* root = anchor->FindRoot();
    // The same exception as in the copying itself: a comment box standing alone does not count, as
    // it is not copied here.
    if (root == nullptr || (AsShape(root) != nullptr && HoldsComment(root))) continue;
    // The first object sets the bounds outright; taking minimum and maximum with the null range
    // would mix its marker values into the result.
    bounds = bounds.IsNull() ? TXlsCellRange::Create(image->Row1, image->Col1, image->Row2, image->Col2)
                             : TXlsCellRange::Create(
                                   std::min(bounds.Top, image->Row1), std::min(bounds.Left, image->Col1),
                                   std::max(bounds.Bottom, image->Row2), std::max(bounds.Right, image->Col2));
  }
  return bounds;
}

// Asks each cell anchor where its far corner would end up, without moving it, and keeps the
// largest answer; -1 means no object is concerned. This lets a caller see beforehand whether an
// insertion would push an object off the sheet.
std::int64_t TDrawing::FarthestAfterInsert(const TXlsCellRange& range, std::int64_t shift,
                                           bool byRows) const {
  std::int64_t farthest = -1;
  if (cache_ == nullptr || cache_->Anchor == nullptr) return farthest;
  for (TEscherBaseClientAnchorRecord* anchor : cache_->Anchor->Items())
    if (const auto* image = dynamic_cast<const TEscherImageAnchorRecord*>(anchor);
        image != nullptr && !image->IsThisComment())
      farthest = std::max(farthest, image->FarCornerAfterInsert(range, shift, byRows));
  return farthest;
}

// Copies the one object behind an anchor. The index has to be valid and the anchor cache present,
// as InsertAndCopyRange makes sure of. The new shape is reported only if the list wants copies and
// the copied record turns out to be an anchor.
void TDrawing::CopyObject(std::int32_t anchorIndex, std::int32_t rowOffset, std::int32_t colOffset,
                          TSheetInfo& sheetInfo, std::int32_t copyNumber, TExcelObjectList* objects) {
  TEscherBaseClientAnchorRecord* anchor = cache_->Anchor->Get_Item(anchorIndex);
  TEscherRecord* copied = anchor->CopyDwg(rowOffset, colOffset, sheetInfo);
  auto* copiedAnchor = dynamic_cast<TEscherBaseClientAnchorRecord*>(copied);
  if (objects != nullptr && objects->Get_IncludeCopies() && copiedAnchor != nullptr)
    objects->AddCopy(copyNumber, ShapeIdBeside(copiedAnchor));
}

void TDrawing::InsertAndCopyRange(bool includeFixed, const TXlsCellRange& sourceRange, TSheetInfo& sheetInfo,
                                  std::int32_t copyMode, std::int32_t colCount, std::int32_t rowCount,
                                  std::int32_t destCol, std::int32_t destRow, TTbnInsertMode insertMode,
                                  TExcelObjectList* objects) {
  // Works in three steps: look at the objects where they are, shift everything for the inserted
  // cells, then copy from the shifted places. Copy modes 2 and 3 stop after the shift.
  if (root_ == nullptr || cache_->Anchor == nullptr) return;
  const std::int32_t r1 = sourceRange.Top, r2 = sourceRange.Bottom;
  const std::int32_t c1 = sourceRange.Left, c2 = sourceRange.Right;
  const std::int32_t height = r2 - r1 + 1, width = c2 - c1 + 1;
  // Cells inserted at or before the source push the source itself away. With the source in rows
  // 10-12, the target at row 5 and two copies, the shift is 3 * 2 = 6 and the source is then found
  // in rows 16-18. A source that starts before the target row stays where it is.
  const std::int32_t rowShift = r1 < destRow ? 0 : height * rowCount;
  const std::int32_t colShift = c1 < destCol ? 0 : width * colCount;
  const std::int32_t r1s = r1 + rowShift, r2s = r2 + rowShift, c1s = c1 + colShift, c2s = c2 + colShift;

  std::vector<std::int32_t> indexes;
  if (copyMode != 2 && copyMode != 3 && (rowCount > 0 || colCount > 0)) {
    // Found where the objects lie now, and checked, before anything moves.
    GetObjectsInRange(includeFixed, r1, r2, c1, c2, &indexes, nullptr);
    // This has to be refused before ArrangeInsertRange below, after which the objects would
    // already have moved.
    if (commentBoxesKept_)
      for (std::int32_t i : indexes)
        if (HoldsComment(cache_->Anchor->Get_Item(i)->FindRoot())) RaiseCommentBoxKept();
  }
  // The source range laid over the target place, with its size multiplied by the counts, says how
  // far anchors and formulas have to move.
  ArrangeInsertRange(sourceRange.OffsetForIns(destRow, destCol, insertMode), rowCount, sheetInfo, colCount);
  if (copyMode == 2 || copyMode == 3 || indexes.empty()) return;
  // The moved objects keep their places in the anchor cache; found again where they lie after the move.
  indexes.clear();
  // Only this second search fills the object list; the first one passed null so that no object is
  // listed twice.
  GetObjectsInRange(includeFixed, r1s, r2s, c1s, c2s, &indexes, objects);
  // Notes copy their own boxes.
  std::erase_if(indexes, [this](std::int32_t i) {
    TEscherRecord* root = cache_->Anchor->Get_Item(i)->FindRoot();
    return AsShape(root) != nullptr && HoldsComment(root);
  });
  if (indexes.empty()) return;

  // Counts on from the row copies into the column copies, so each copy made by one call has its
  // own number in the object list.
  std::int32_t copyNumber = 0;
  std::int32_t d = destRow;
  for (std::int32_t k = 0; k < rowCount; ++k) {
    sheetInfo.IncCopiedGen();
    ++copyNumber;
    // The list is in descending order, so reading it from the end copies the lowest object first.
    // For the row example above the offsets are 5 - 16 = -11 and then 8 - 16 = -8, which put the
    // copies in rows 5 and 8.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
      CopyObject(*it, d - r1s, destCol - c1, sheetInfo, copyNumber, objects);
    if (cache_->Solver != nullptr) cache_->Solver->ArrangeCopyRange(destRow - r1, destCol - c1, sheetInfo);
    d += height;
  }
  // Starts again at the target for the copies to the right. With a source in columns 1-2, a target
  // at column 4 and two copies, the offsets are 3 and 5, giving columns 4 and 6.
  d = destCol;
  for (std::int32_t k = 0; k < colCount; ++k) {
    sheetInfo.IncCopiedGen();
    ++copyNumber;
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
      CopyObject(*it, destRow - r1, d - c1s, sheetInfo, copyNumber, objects);
    if (cache_->Solver != nullptr) cache_->Solver->ArrangeCopyRange(destRow - r1, destCol - c1, sheetInfo);
    d += width;
  }
}

// Takes any record of an object and removes the whole top-level object it belongs to, so a picture
// in a group takes the group with it. The record and its relatives are freed and must not be used
// afterwards. A null record does nothing, but a missing patriarch is an error even then.
void TDrawing::RemoveObject(TEscherRecord* record) {
  TEscherContainerRecord* patriarch = RequirePatriarch();
  TEscherRecord* root = record == nullptr ? nullptr : record->FindRoot();
  if (root == nullptr) return;
  patriarch->ContainedRecords.Remove(root);
}

void TDrawing::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, TSheetInfo& sheetInfo,
                           std::int32_t colCount) {
  // Must come before the shift: otherwise objects from beyond the range would first move into it
  // and then be removed in place of those that were there.
  ClearRange(range);
  // A deletion is an insertion with negative counts.
  ArrangeInsertRange(range, -rowCount, sheetInfo, -colCount);
}

void TDrawing::ClearRange(const TXlsCellRange& range) {
  if (cache_->Anchor == nullptr) return;
  // Removal waits until the loop is over. It would free anchors that the list being walked still
  // points to, and a refusal halfway through would leave some objects gone and others not.
  std::vector<TEscherRecord*> doomed;
  const TEscherRecordPtrs<TEscherBaseClientAnchorRecord> anchors = cache_->Anchor->Items();
  for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
    if (!(*it)->AllowDelete(range.Top, range.Bottom, range.Left, range.Right)) continue;
    if (cache_->Patriarch == nullptr) RaiseNoPatriarch();
    TEscherRecord* root = (*it)->FindRoot();
    // Two anchors can lead to the same top-level record; listing it once keeps it from being
    // removed, and so freed, a second time.
    if (root == nullptr || std::find(doomed.begin(), doomed.end(), root) != doomed.end()) continue;
    if (commentBoxesKept_ && HoldsComment(root)) RaiseCommentBoxKept();
    doomed.push_back(root);
  }
  for (TEscherRecord* root : doomed) cache_->Patriarch->ContainedRecords.Remove(root);
}

void TDrawing::MoveRange(const TXlsCellRange& range, std::int32_t newRow, TSheetInfo& sheetInfo,
                         std::int32_t newCol) {
  if (cache_->Anchor == nullptr) return;
  const std::int32_t rowOffset = newRow - range.Top, colOffset = newCol - range.Left;
  // Last row and column of the target, inclusive: two rows moved to row 10 end at 10 + 2 - 1 = 11.
  const std::int32_t destBottom = newRow + range.RowCount() - 1, destRight = newCol + range.ColCount() - 1;
  std::vector<TEscherImageAnchorRecord*> moved;
  std::vector<TEscherRecord*> doomed;
  const TEscherRecordPtrs<TEscherBaseClientAnchorRecord> anchors = cache_->Anchor->Items();
  for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
    TEscherBaseClientAnchorRecord* anchor = *it;
    bool inside = false;
    // Asked first, so where source and target overlap an object of the moved range travels and is
    // not taken for one that lies in the way. Fixed objects do not travel with the cells, hence
    // the false.
    if (anchor->AllowCopy(false, range.Top, range.Bottom, range.Left, range.Right, inside)) {
      if (cache_->Patriarch == nullptr) RaiseNoPatriarch();
      if (auto* image = dynamic_cast<TEscherImageAnchorRecord*>(anchor)) moved.push_back(image);
    } else if (anchor->AllowDelete(newRow, destBottom, newCol, destRight)) {
      if (cache_->Patriarch == nullptr) RaiseNoPatriarch();
      TEscherRecord* root = anchor->FindRoot();
      if (root == nullptr || std::find(doomed.begin(), doomed.end(), root) != doomed.end()) continue;
      if (commentBoxesKept_ && HoldsComment(root)) RaiseCommentBoxKept();
      doomed.push_back(root);
    }
  }
  // All checks are done by now. The moved anchors are used before anything is removed, while the
  // pointers gathered above are all still good.
  for (TEscherImageAnchorRecord* image : moved) image->MoveRange(rowOffset, colOffset, sheetInfo);
  for (TEscherRecord* root : doomed) cache_->Patriarch->ContainedRecords.Remove(root);
  // Comes last, so the references in the object data of removed objects need no adjusting.
  ArrangeMoveRange(range, newRow, sheetInfo, newCol);
}

void TDrawing::UpdateDeletedRanges(TDeletedRanges& deletedRanges) {
  if (cache_->Obj != nullptr) cache_->Obj->UpdateDeletedRanges(deletedRanges);
}

void TDrawing::RemoveAutoFilter() {
  if (cache_->Obj == nullptr) return;
  // Gathered first because removing a drop-down takes its record out of the object cache this loop
  // is counting through.
  std::vector<TEscherRecord*> doomed;
  for (std::int32_t i = cache_->Obj->Get_Count() - 1; i >= 0; --i) {
    TEscherClientDataRecord* record = cache_->Obj->Get_Item(i);
    const auto* obj = dynamic_cast<const TMsObj*>(record->ClientData());
    // Other kinds of object data fail the cast and are passed over, as are drop-downs that belong
    // to something other than the autofilter.
    if (obj == nullptr || !obj->Get_IsAutoFilter()) continue;
    if (cache_->Patriarch == nullptr) RaiseNoPatriarch();
    if (TEscherRecord* root = record->FindRoot()) doomed.push_back(root);
  }
  for (TEscherRecord* root : doomed) cache_->Patriarch->ContainedRecords.Remove(root);
}

// ---- finding objects

TEscherContainerRecord* TDrawing::RequirePatriarch() const {
  // The guard for methods that cannot work without a top-level group; others treat a missing one
  // as an empty drawing.
  if (cache_->Patriarch == nullptr) RaiseNoPatriarch();
  return cache_->Patriarch;
}

// Counts anchors, so a group is one object however many shapes it has, and an index from 0 to this
// count less one is valid for the methods that take an object index.
std::int32_t TDrawing::ObjectCount() const {
  return cache_->Anchor == nullptr ? 0 : cache_->Anchor->Get_Count();
}

// A missing patriarch or an index outside the count raises an error; null is left for the case
// that the object's top-level record is no container.
TEscherContainerRecord* TDrawing::ObjectContainer(std::int32_t objectIndex) {
  RequirePatriarch();
  if (objectIndex < 0 || objectIndex >= ObjectCount()) RaiseIndexOutOfRange();
  TEscherRecord* root = cache_->Anchor->Get_Item(objectIndex)->FindRoot();
  return root != nullptr && root->IsContainer() ? static_cast<TEscherContainerRecord*>(root) : nullptr;
}

// For a group this is the option table of the group's own shape, not of a member. Null comes back
// for a null container, or where no shape or table is found.
TEscherOPTRecord* TDrawing::OptOf(TEscherContainerRecord* container) const {
  if (container == nullptr) return nullptr;
  auto* shape = AsShape(OwnShape(container));
  return shape == nullptr ? nullptr : dynamic_cast<TEscherOPTRecord*>(shape->Opt);
}

TEscherOPTRecord* TDrawing::GetOPT(std::int32_t objectIndex) { return OptOf(ObjectContainer(objectIndex)); }

// Looks among the direct children of the object's own shape. The text box record is itself a kind
// of client data record, so it is ruled out by name of its type or it could be returned in place
// of the object data.
TEscherClientDataRecord* TDrawing::GetDwg(std::int32_t objectIndex) {
  TEscherContainerRecord* container = ObjectContainer(objectIndex);
  auto* shape = container == nullptr ? nullptr : AsShape(OwnShape(container));
  if (shape == nullptr) return nullptr;
  for (std::int32_t i = 0; i < shape->ContainedRecords.Count(); ++i) {
    auto* data = dynamic_cast<TEscherClientDataRecord*>(shape->ContainedRecords[i]);
    if (data != nullptr && dynamic_cast<TEscherClientTextBoxRecord*>(data) == nullptr) return data;
  }
  return nullptr;
}

// A path that leads nowhere is an error naming the path, but a shape that was found and has no
// option table gives null, so callers still have to test the result.
TEscherOPTRecord* TDrawing::FindOpt(std::int32_t objectIndex, const std::u16string& objectPath) {
  TEscherContainerRecord* container = TEscherNavigator::Navigate(*cache_, objectIndex, objectPath);
  if (container == nullptr) XlsMessages::ThrowException(XlsErr{56}, {objectPath});
  return OptOf(container);
}

std::u16string TDrawing::FindPath(const std::u16string& shapeName) const {
  return cache_->OptByName == nullptr ? std::u16string() : cache_->OptByName->Find(shapeName);
}

// Compares the shape beside each anchor, so shapes inside a group, which hang on child anchors,
// are not found this way. Not found is -2 here, unlike the -1 of ShapeId.
std::int32_t TDrawing::FindShapeIdIndex(std::int64_t shapeId) {
  if (cache_->Anchor == nullptr) return -2;
  const TEscherRecordPtrs<TEscherBaseClientAnchorRecord> anchors = cache_->Anchor->Items();
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    TEscherSpContainerRecord* shape = ShapeOf(anchors[i]);
    if (shape != nullptr && shape->SP != nullptr && shape->SP->Get_ShapeId() == shapeId)
      return static_cast<std::int32_t>(i);
  }
  return -2;
}

TEscherClientDataRecord* TDrawing::FindObjId(std::int32_t objId) {
  return cache_->Obj == nullptr ? nullptr : cache_->Obj->GetObj(objId);
}

std::u16string TDrawing::ObjectName(std::int32_t objectIndex) {
  TEscherOPTRecord* opt = GetOPT(objectIndex);
  return opt == nullptr ? std::u16string() : opt->Get_ShapeName();
}

// Reads the id from the SP record next to the option table. -1 means the object has no such table
// or record; an index out of range still raises an error through GetOPT.
std::int64_t TDrawing::ShapeId(std::int32_t objectIndex) {
  TEscherOPTRecord* opt = GetOPT(objectIndex);
  if (opt == nullptr) return -1;
  auto* shape = AsShape(opt->Parent);
  return shape == nullptr || shape->SP == nullptr ? -1 : shape->SP->Get_ShapeId();
}

// The place among the parent's records, counted from 0. A container without a parent, or one its
// parent does not list, has no path and is an error.
std::int32_t TDrawing::GetObjPath(TEscherContainerRecord* container) {
  TEscherContainerRecord* parent = container->Parent;
  const std::int32_t index = parent == nullptr ? -1 : parent->ContainedRecords.IndexOf(container);
  if (index < 0) TTbnMessages::ThrowException(TbnErr{0});
  return index;
}

std::u16string TDrawing::CalcObjPathAbsolute(TEscherContainerRecord* container) {
  std::u16string path;
  TEscherContainerRecord* patriarch = container == nullptr ? nullptr : container->Patriarch();
  // Climbs from the container to the patriarch and puts each step in front. A shape at place 2 of
  // a group at place 4 under the patriarch gives \4\2. The patriarch itself and null give an empty
  // path.
  for (TEscherContainerRecord* c = container; c != nullptr && c != patriarch; c = c->Parent) {
    const std::string number = std::to_string(GetObjPath(c));
    std::u16string step(1, u'\\');
    step.append(number.begin(), number.end());
    path.insert(0, step);
  }
  return path;
}

// ---- anchors, names and properties

TClientAnchor TDrawing::GetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath) {
  // The null anchor stands for a shape without an option table; a wrong path has already raised an
  // error in FindOpt.
  TEscherOPTRecord* opt = FindOpt(objectIndex, objectPath);
  TClientAnchor anchor = TClientAnchor::Null();
  if (opt == nullptr) return anchor;
  TEscherGroupBounds bounds;
  opt->GetAnchor(bounds, anchor);
  return anchor;
}

void TDrawing::SetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath,
                               const TClientAnchor& anchor, TSheet* sheet) {
  // The sheet goes along because an anchor in cells depends on its row heights and column widths.
  if (TEscherOPTRecord* opt = FindOpt(objectIndex, objectPath)) opt->SetAnchor(anchor, sheet);
}

namespace {

// The container that stands for a shape among its group's members: the group itself for a group's
// own shape.
TEscherContainerRecord* MemberOf(TEscherSpContainerRecord* shape) {
  TEscherContainerRecord* parent = shape->Parent;
  // The reverse of OwnShape: the first record of a group answers with the group. The patriarch is
  // excepted, since it is the list of all objects and not a member of one.
  if (parent != nullptr && dynamic_cast<TEscherSpgrContainerRecord*>(parent) != nullptr &&
      parent->ContainedRecords.Count() > 0 && parent->ContainedRecords[0] == shape &&
      parent != shape->Patriarch())
    return parent;
  return shape;
}

}  // namespace

TClientAnchor TDrawing::GetObjectAnchorAbsolute(TEscherOPTRecord* opt, IRowColSize& sizes) {
  // Works out where a shape in nested groups lies on the sheet. It climbs to the outermost group,
  // which alone is anchored to cells, takes that group's size in pixels, and comes back down
  // narrowing the rectangle by each level's share. Any break in the chain that leaves no cell
  // anchor gives the null anchor.
  auto* shape = opt == nullptr ? nullptr : AsShape(opt->Parent);
  if (shape == nullptr) return TClientAnchor::Null();
  // The shape's own container, then each enclosing group's own shape, up to the top.
  std::vector<TEscherSpContainerRecord*> chain{shape};
  for (;;) {
    // MemberOf comes first because for a group's own shape the next level is outside the group,
    // not the group it describes.
    TEscherContainerRecord* enclosing = MemberOf(chain.back())->Parent;
    if (enclosing == nullptr || enclosing == shape->Patriarch()) break;
    auto* own = AsShape(OwnShape(enclosing));
    // A level whose own shape is missing or is the one just added would bring no progress, and the
    // loop would not end.
    if (own == nullptr || own == chain.back()) break;
    chain.push_back(own);
  }
  const auto* outerAnchor = dynamic_cast<const TEscherImageAnchorRecord*>(chain.back()->ClientAnchor);
  if (outerAnchor == nullptr) return TClientAnchor::Null();
  // A shape outside any group has its own cell anchor, which needs no conversion to pixels and
  // back.
  if (chain.size() == 1) return outerAnchor->GetAnchor();
  // Pixel sizes count rows and columns from 1; the records and the answer from 0.
  const TClientAnchor top = outerAnchor->GetAnchor().Inc();
  double height = 0, width = 0;
  top.CalcImageCoords(height, width, sizes);
  double x = 0, y = 0;
  // Starts one below the outermost entry, which gave the starting rectangle, and ends with the
  // shape itself: a chain of three visits entries 1 and 0.
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    TEscherSpContainerRecord* inner = chain[i];
    // Without a child anchor this level is taken to fill its group, so the rectangle stays as it
    // is.
    if (inner->ChildAnchor == nullptr) continue;
    TEscherContainerRecord* group = MemberOf(inner)->Parent;
    auto* groupShape = group == nullptr ? nullptr : AsShape(OwnShape(group));
    const auto* spgr = groupShape == nullptr ? nullptr : groupShape->FindRec<TEscherSpgrRecord>();
    if (spgr == nullptr) continue;
    TClientAnchor child;
    // Expresses the child's place as fractions of the group's own coordinate space, whose units
    // have nothing to do with pixels.
    TEscherOPTRecord::CalcChildCoords(spgr->Get_Bounds64(), *inner->ChildAnchor, child);
    if (!child.ChildAnchor.HasValue()) continue;
    const TChildAnchor& f = child.ChildAnchor;
    // The offset must be added before the size shrinks, as the fractions refer to the enclosing
    // rectangle. In a group of 200 by 100 pixels, X from 0.25 to 0.75 and Y from 0.5 to 1 give x =
    // 50, y = 50, width 100 and height 50. A member of that starting at X1 = 0.5 then lies at x =
    // 50 + 100 * 0.5 = 100.
    x += width * f.X1;
    y += height * f.Y1;
    width *= f.X2 - f.X1;
    height *= f.Y2 - f.Y1;
  }
  // x and y count from the outer anchor's corner, so its own offsets inside the first cell are
  // added. Fractions of a pixel are dropped only here, after all levels, so that they do not add
  // up. The last call brings rows and columns back to counting from 0.
  return TClientAnchor::Create(top.AnchorType, top.Row1,
                               static_cast<std::int32_t>(std::trunc(y)) + top.Dy1Pix(sizes), top.Col1,
                               static_cast<std::int32_t>(std::trunc(x)) + top.Dx1Pix(sizes),
                               static_cast<std::int32_t>(std::trunc(height)),
                               static_cast<std::int32_t>(std::trunc(width)), &sizes)
      .Dec();
}

void TDrawing::SetObjectName(std::int32_t objectIndex, const std::u16string& objectPath,
                             const std::u16string& name) {
  if (TEscherOPTRecord* opt = FindOpt(objectIndex, objectPath)) opt->Set_ShapeName(name);
}

void TDrawing::SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t id,
                                 std::int32_t value) {
  if (TEscherOPTRecord* opt = FindOpt(objectIndex, objectPath)) opt->SetLongProperty(id, value);
}

void TDrawing::SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t id,
                                 const std::u16string& value) {
  if (TEscherOPTRecord* opt = FindOpt(objectIndex, objectPath)) opt->SetStringProperty(id, value);
}

void TDrawing::SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t id,
                                 std::int32_t position, bool value) {
  // Sets one switch in a property that packs several. Each has its value bit at position and a bit
  // 16 higher saying that the value is meant, so position must lie between 0 and 15. From 0,
  // setting position 3 gives 0x00080008; clearing it afterwards gives 0x00080000, an explicit no
  // that differs from never set. The other switches are kept.
  TEscherOPTRecord* opt = FindOpt(objectIndex, objectPath);
  if (opt == nullptr) return;
  const std::uint32_t bit = 1u << position;
  const std::uint32_t use = 1u << (position + 16);
  std::uint32_t packed = static_cast<std::uint32_t>(opt->GetInt(id, 0));
  packed = value ? (packed | bit | use) : ((packed & ~bit) | use);
  opt->SetLongProperty(id, static_cast<std::int32_t>(packed));
}

// ---- text and legacy objects

TRichString TDrawing::CheckObjectFont(TEscherRecord* child, const TRichString& text) {
  // Gives the text of certain object types a font for its start when it names none. Any child
  // other than the object data record, and object types besides the three below, return the text
  // as it came.
  auto* data = dynamic_cast<TEscherClientDataRecord*>(child);
  if (data == nullptr || dynamic_cast<TEscherClientTextBoxRecord*>(child) != nullptr) return text;
  const std::int32_t type = data->ObjectType();
  if (type != 11 && type != 12 && type != 19) return text;
  // A run that begins at character 0 already decides the font of the start.
  for (const TRTFRun& run : text.Runs())
    if (run.FirstChar == 0) return text;
  TTbnFont tahoma;
  tahoma.Name = u"Tahoma";
  // The size is in twentieths of a point, so 160 is 8 points.
  tahoma.Size20 = 160;
  // The new run goes in front so the runs stay sorted by first character: runs at 4 and 9 become
  // 0, 4 and 9, and the added font covers characters 0 to 3.
  std::vector<TRTFRun> runs{TRTFRun::Create(0, tahoma)};
  for (const TRTFRun& run : text.Runs()) runs.push_back(run);
  return TRichString(text.Value(), runs);
}

void TDrawing::SetObjectTextProps(TEscherClientTextBoxRecord* textBox,
                                  const TObjectTextProperties* textProps) {
  // Without properties the box keeps the alignment, rotation and lock it has.
  if (textBox == nullptr || textProps == nullptr) return;
  textBox->Set_LockText(textProps->LockText);
  textBox->Set_HAlign(textProps->HAlignment);
  textBox->Set_VAlign(textProps->VAlignment);
  textBox->Set_TextRotation(textProps->Rotation);
}

std::int32_t TDrawing::TextBoxHAlign(const TDrawingRichString& text) {
  // A text box has one alignment for all its text, so the first paragraph decides. Text without
  // paragraphs, and alignments not listed, count as left, which is 1.
  if (text.Get_ParagraphCount() == 0) return 1;
  switch (text.Paragraph(0).ParagraphProperties().Alignment) {
    case TDrawingAlignment::Center:
      return 2;
    case TDrawingAlignment::Right:
      return 3;
    case TDrawingAlignment::Justify:
    case TDrawingAlignment::JustLow:
      return 5;
    case TDrawingAlignment::Distributed:
      return 7;
    default:
      return 1;
  }
}

void TDrawing::SetObjectText(TEscherContainerRecord* container, const TRichString& text,
                             const TObjectTextProperties* textProps, TExcelFile* workbook) {
  if (container == nullptr) return;
  // Works through the children once: object data on the way may add a font to the text, and the
  // first text box with data receives it. If there is no such box, a new one is made at the end.
  TRichString value = text.Clone();
  for (std::int32_t i = 0; i < container->ContainedRecords.Count(); ++i) {
    TEscherRecord* child = container->ContainedRecords[i];
    // Feeds each result into the next step, so the font takes effect when the object data record
    // comes before the text box in the container, the order in which AddNewObject and this method
    // put them.
    value = CheckObjectFont(child, value);
    // The option table's own rich text is set aside, since it would no longer agree with the new
    // text.
    if (auto* opt = dynamic_cast<TEscherOPTRecord*>(child)) opt->SetTextExt(TDrawingRichString::Null());
    auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(child);
    if (box == nullptr || box->ClientData() == nullptr) continue;
    // Empty text removes the box altogether, together with the whole block of options from 0x0080
    // to 0x00FF.
    if (value.IsEmpty()) {
      if (TEscherOPTRecord* opt = OptOf(container)) opt->RemoveProperties(0x0080, 0x00FF);
      container->ContainedRecords.Remove(box);
    } else {
      box->SetValue(value, workbook);
      SetObjectTextProps(box, textProps);
    }
    // Leaves at once: the box may have just been freed, and the list being counted through is one
    // shorter.
    return;
  }
  auto* shape = AsShape(container);
  // Only a shape can be given a new text box; a group container without one is left alone.
  if (shape == nullptr) return;
  // The shape's own caches: a chart's user shape keeps its records out of the sheet's.
  auto box = std::make_unique<TEscherClientTextBoxRecord>(shape->DwgGroupCache, shape->DwgCache, shape);
  auto txo = std::make_unique<TTXO>();
  txo->SetText(value, workbook);
  box->AssignClientData(std::move(txo), false);
  // Set through the raw pointer while this method still owns the box; the next line gives it to
  // the container.
  SetObjectTextProps(box.get(), textProps);
  shape->ContainedRecords.Add(std::move(box));
}

// For most of the listed types the type alone settles it. The data is consulted for two: type 20
// is kept unless it is known to be a special drop-down, so missing data means yes, while type 8
// needs data that proves it is a control, a camera picture or an OLE object, so missing data means
// no.
bool TDrawing::LegacyMustBeSaved(std::int32_t objectType, const TBaseClientData* clientData) {
  switch (objectType) {
    case 7:
    case 11:
    case 12:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
      return true;
    case 20: {
      // Drop-downs of autofilters and validations are drawn by the sheet itself.
      const auto* obj = dynamic_cast<const TMsObj*>(clientData);
      return obj == nullptr || !obj->Get_IsSpecialDropdown();
    }
    case 8:
      return clientData != nullptr &&
             (clientData->IsActiveXWithData() || clientData->IsCamera() || clientData->IsOleObject());
    default:
      return false;
  }
}

bool TDrawing::LegacyMustBeSaved(TEscherContainerRecord* container) {
  if (container == nullptr) return false;
  auto* shape = AsShape(OwnShape(container));
  const TBaseClientData* data = shape == nullptr ? nullptr : shape->ObjData();
  if (data == nullptr) return false;
  const std::int32_t type = data->ObjectType();
  // Type 0 is the type of a group, which has no answer of its own and depends on its members.
  if (type != 0) return LegacyMustBeSaved(type, data);
  // Starts at 1 because place 0 is the group's own shape, already looked at. One member that must
  // be saved, at any depth, keeps the whole group.
  for (std::int32_t i = 1; i < container->ContainedRecords.Count(); ++i) {
    TEscherRecord* member = container->ContainedRecords[i];
    if (member->IsContainer() && LegacyMustBeSaved(static_cast<TEscherContainerRecord*>(member))) return true;
  }
  return false;
}

bool TDrawing::LegacyMustBeSaved(std::int32_t objectIndex) {
  return LegacyMustBeSaved(ObjectContainer(objectIndex));
}

// ---- z-order and removal

void TDrawing::SwapObjects(std::int32_t i, std::int32_t j) {
  // The anchor cache and the patriarch's list both hold the order of the objects and must stay in
  // step, or an object index would name another object than the one drawn at that place. So
  // everything is looked up first, and either both are swapped or neither. Bad or equal indexes do
  // nothing.
  if (cache_->Anchor == nullptr || cache_->Patriarch == nullptr) return;
  const std::int32_t count = cache_->Anchor->Get_Count();
  if (i < 0 || j < 0 || i >= count || j >= count || i == j) return;
  TEscherRecord* a = cache_->Anchor->Get_Item(i)->FindRoot();
  TEscherRecord* b = cache_->Anchor->Get_Item(j)->FindRoot();
  if (a == nullptr || b == nullptr) return;
  TEscherRecordList& children = cache_->Patriarch->ContainedRecords;
  const std::int32_t ia = children.IndexOf(a), ib = children.IndexOf(b);
  if (ia < 0 || ib < 0) return;
  cache_->Anchor->Swap(i, j);
  children.Swap(ia, ib);
}

// Moves by neighbouring swaps so the others keep their order: D in A B C D goes to D A B C, where
// one swap with the first would give D B C A.
void TDrawing::SendToBack(std::int32_t objectIndex) {
  for (std::int32_t i = objectIndex; i > 0; --i) SwapObjects(i, i - 1);
}

// The mirror of SendToBack. An index at or past the last object leaves everything as it is.
void TDrawing::BringToFront(std::int32_t objectIndex) {
  for (std::int32_t i = objectIndex; i < ObjectCount() - 1; ++i) SwapObjects(i, i + 1);
}

void TDrawing::SendBack(std::int32_t objectIndex) {
  if (objectIndex > 0) SwapObjects(objectIndex, objectIndex - 1);
}

void TDrawing::SendForward(std::int32_t objectIndex) {
  if (objectIndex < ObjectCount() - 1) SwapObjects(objectIndex, objectIndex + 1);
}

void TDrawing::DeleteObject(std::int32_t objectIndex) {
  RequirePatriarch();
  if (objectIndex < 0 || objectIndex >= ObjectCount()) RaiseIndexOutOfRange();
  // Removal is by the top-level record, so the anchors, option tables and object data below it go
  // together, and the indexes of later objects drop by one.
  TEscherRecord* root = cache_->Anchor->Get_Item(objectIndex)->FindRoot();
  if (commentBoxesKept_ && HoldsComment(root)) RaiseCommentBoxKept();
  RemoveObject(root);
}

// Removes just the shape or group the path leads to, from whatever container holds it; the rest of
// the enclosing group stays, unlike in the version without a path.
void TDrawing::DeleteObject(std::int32_t objectIndex, const std::u16string& objectPath) {
  RequirePatriarch();
  TEscherContainerRecord* container = TEscherNavigator::Navigate(*cache_, objectIndex, objectPath);
  // The container needs a parent because removal happens in the parent's list.
  if (container == nullptr || container->Parent == nullptr)
    XlsMessages::ThrowException(XlsErr{56}, {objectPath});
  if (commentBoxesKept_ && HoldsComment(container)) RaiseCommentBoxKept();
  container->Parent->ContainedRecords.Remove(container);
}

// ---- building objects

void TDrawing::CreateBasicDrawingInfo() {
  // Builds the smallest valid tree: the root, in it the DG record and the patriarch, and in the
  // patriarch its own shape. Fresh caches come first, since the records made below enter
  // themselves in them.
  NewCaches();
  root_.reset();
  root_ = std::make_unique<TEscherContainerRecord>(TEscherRecordHeader{0x000F, kDgContainerId, 0},
                                                   GroupCache(), cache_.get(), nullptr);
  group_->AddDwg();
  group_->EnsureDwgGroup();
  std::int32_t drawingId = 0;
  std::int64_t firstShapeId = 0;
  // Yields a drawing id and the first shape id of a block reserved for it in the workbook-wide
  // group, so shape ids do not clash between sheets.
  GroupCache()->Dgg->GetNewDgIdAndCluster(drawingId, firstShapeId);
  // This has to precede the shapes: once made, the record is reachable as cache_->Dg, and the
  // shape added below takes its id from there.
  root_->ContainedRecords.Add(
      std::make_unique<TEscherDgRecord>(drawingId, 0, firstShapeId, GroupCache(), cache_.get(), root_.get()));
  auto patriarch = std::make_unique<TEscherSpgrContainerRecord>(
      TEscherRecordHeader{0x000F, static_cast<std::uint16_t>(kEscherSpgrContainerId), 0}, GroupCache(),
      cache_.get(), root_.get());
  // The raw pointer is taken before the move, because the patriarch still needs its own shape
  // added as the first child.
  TEscherSpgrContainerRecord* p = patriarch.get();
  root_->ContainedRecords.Add(std::move(patriarch));
  auto own = std::make_unique<TEscherSpContainerRecord>(
      TEscherRecordHeader{0x000F, static_cast<std::uint16_t>(kEscherSpContainerId), 0}, GroupCache(),
      cache_.get(), p);
  TEscherSpContainerRecord* o = own.get();
  p->ContainedRecords.Add(std::move(own));
  o->ContainedRecords.Add(std::make_unique<TEscherSpgrRecord>(GroupCache(), cache_.get(), o, 0, 0, 0, 0));
  // The same record AddNewObject makes, here with shape type 0 and marked as a group and as the
  // patriarch, which no later object is.
  o->ContainedRecords.Add(std::make_unique<TEscherSpRecord>(
      2, cache_->Dg->IncMaxShapeId(), GroupCache(), cache_.get(), o, true, false, true, false, false));
}

void TDrawing::MoveShapesOffIds(const std::vector<std::int64_t>& ids) {
  TEscherDgRecord* dg = cache_->Dg;
  if (root_ == nullptr || dg == nullptr || cache_->Shape == nullptr) return;
  // Gives each shape that uses a listed id a fresh one from this drawing; ids that no shape here
  // uses are skipped.
  for (const std::int64_t id : ids) {
    TEscherSpRecord* sp = cache_->FindShape(id);
    if (sp == nullptr) continue;
    // The shape is counted already.
    const std::int64_t fresh = dg->IncMaxShapeId();
    dg->DecShapeCount();
    sp->Set_ShapeId(fresh);
    if (cache_->OptByName == nullptr) continue;
    // The name index is keyed by shape id, so the old entry goes by its old number and the option
    // table is entered again once the SP record carries the new one.
    cache_->OptByName->RemoveShapeId(id);
    if (TEscherOPTRecord* opt = sp->Parent == nullptr ? nullptr : sp->Parent->FindRec<TEscherOPTRecord>())
      cache_->OptByName->AddShapeId(opt);
  }
}

// The container comes back filled with nothing and not yet part of the tree: the caller owns it
// until AddNewObject takes it in. A null parent stands for the patriarch, which is looked up only
// after a missing basic tree has been made.
std::unique_ptr<TEscherSpContainerRecord> TDrawing::CreateSPContainer(TEscherContainerRecord* parent) {
  group_->EnsureDwgGroup();
  if (root_ == nullptr || cache_->Anchor == nullptr) CreateBasicDrawingInfo();
  return std::make_unique<TEscherSpContainerRecord>(
      TEscherRecordHeader{0x000F, static_cast<std::uint16_t>(kEscherSpContainerId), 0}, GroupCache(),
      cache_.get(), parent != nullptr ? parent : cache_->Patriarch);
}

// The group counterpart; the shape describing the group has to be its first record, as OwnShape
// expects.
std::unique_ptr<TEscherSpgrContainerRecord> TDrawing::CreateSPGrContainer(TEscherContainerRecord* parent) {
  group_->EnsureDwgGroup();
  if (root_ == nullptr || cache_->Anchor == nullptr) CreateBasicDrawingInfo();
  return std::make_unique<TEscherSpgrContainerRecord>(
      TEscherRecordHeader{0x000F, static_cast<std::uint16_t>(kEscherSpgrContainerId), 0}, GroupCache(),
      cache_.get(), parent != nullptr ? parent : cache_->Patriarch);
}

TEscherClientDataRecord* TDrawing::AddNewObject(TEscherContainerRecord* parentGroup,
                                                TEscherContainerRecord* target,
                                                std::unique_ptr<TEscherContainerRecord> container,
                                                std::int32_t shapeType,
                                                const std::optional<TClientAnchor>& clientAnchor,
                                                const std::optional<THeaderOrFooterAnchor>& headerAnchor,
                                                TSheet* sheet, std::unique_ptr<TEscherOPTRecord> props,
                                                std::unique_ptr<TBaseClientData> clientData,
                                                const TDrawingChildPlace& childPlace, bool isGroup) {
  // Fills the container in a fixed order (SP record, options, anchor, object data) and only then
  // hangs it into the tree. The container must have been made for this drawing, after the basic
  // tree exists.
  TEscherContainerRecord* patriarch = RequirePatriarch();
  TEscherContainerRecord* c = container.get();
  // A shape directly under the patriarch is not a child in this sense, even when the patriarch is
  // passed as the parent group.
  const bool child = parentGroup != nullptr && parentGroup != patriarch;
  const std::int64_t shapeId = cache_->Dg->IncMaxShapeId();
  // The record header packs the version 2 into the low four bits and the shape type above them:
  // type 75 gives 2 | 1200 = 1202, or 0x4B2.
  c->ContainedRecords.Add(std::make_unique<TEscherSpRecord>(2 | (shapeType << 4), shapeId, GroupCache(),
                                                            cache_.get(), c, isGroup, child, false,
                                                            shapeType != 0, true));
  // Remembered for the name index below, since props is empty after the move.
  TEscherOPTRecord* opt = props.get();
  if (props != nullptr) {
    props->Set_Parent(c);
    c->ContainedRecords.Add(std::move(props));
  }
  // Asked now because the object data is moved away before the method ends.
  const bool comment = clientData != nullptr && clientData->ObjectType() == kObjTypeComment;
  // Exactly one anchor is made: a header anchor comes first, then one tied to cells if it has a
  // value, and otherwise a child anchor from childPlace in the coordinates of the group. So an
  // object without either anchor makes sense only inside a group.
  if (headerAnchor.has_value()) {
    c->ContainedRecords.Add(std::make_unique<TEscherHeaderAnchorRecord>(
        *headerAnchor, TEscherRecordHeader{0, static_cast<std::uint16_t>(kEscherClientAnchorId), 8},
        GroupCache(), cache_.get(), c));
  } else if (clientAnchor.has_value() && clientAnchor->HasValue()) {
    c->ContainedRecords.Add(TEscherImageAnchorRecord::CreateFromData(
        *clientAnchor, TEscherRecordHeader{0, static_cast<std::uint16_t>(kEscherClientAnchorId), 18},
        GroupCache(), cache_.get(), c, sheet, !comment, clientAnchor->InChart));
  } else {
    // Child coordinates are whole numbers, and fractions are cut off towards zero: 12.9 becomes 12
    // and -12.9 becomes -12.
    c->ContainedRecords.Add(TEscherChildAnchorRecord::CreateFromData(
        GroupCache(), cache_.get(), c, static_cast<std::int64_t>(std::trunc(childPlace.X)),
        static_cast<std::int64_t>(std::trunc(childPlace.Y)),
        static_cast<std::int64_t>(std::trunc(childPlace.Width)),
        static_cast<std::int64_t>(std::trunc(childPlace.Height))));
  }
  TEscherClientDataRecord* result = nullptr;
  if (clientData != nullptr) {
    auto record = std::make_unique<TEscherClientDataRecord>(GroupCache(), cache_.get(), c);
    result = record.get();
    record->AssignClientData(std::move(clientData), true);
    c->ContainedRecords.Add(std::move(record));
  }
  // Entered only now, when the container holds the SP record with the id as well as the options
  // with the name.
  if (opt != nullptr && cache_->OptByName != nullptr) cache_->OptByName->AddShapeId(opt);
  TEscherContainerRecord* to = target != nullptr ? target : patriarch;
  // The parent is set before the container is handed over, so the record is never in the tree with
  // another parent than the one that lists it.
  c->Parent = to;
  to->ContainedRecords.Add(std::move(container));
  // Points into the tree, which owns the record; null if the object was given no object data.
  return result;
}

TEscherClientDataRecord* TDrawing::AddNewObject(std::unique_ptr<TEscherContainerRecord> container,
                                                std::int32_t shapeType,
                                                const std::optional<TClientAnchor>& clientAnchor,
                                                TSheet* sheet, std::unique_ptr<TEscherOPTRecord> props,
                                                std::unique_ptr<TBaseClientData> clientData) {
  // Puts the object at the top level: no parent group, so it is not a child, and the empty child
  // place matters only if no cell anchor is given.
  return AddNewObject(nullptr, Patriarch(), std::move(container), shapeType, clientAnchor, std::nullopt,
                      sheet, std::move(props), std::move(clientData), TDrawingChildPlace{}, false);
}

// ---- header and footer pictures

std::u16string TDrawing::GetSString(std::int32_t section) {
  static const char16_t* const kParts[] = {u"LH", u"CH", u"RH", u"LF", u"CF", u"RF"};
  // Sections 0 to 2 are the left, centre and right of the header, 3 to 5 those of the footer;
  // other numbers give an empty name.
  return section >= 0 && section < 6 ? std::u16string(kParts[section]) : std::u16string();
}

std::u16string TDrawing::GetSectionString(std::int32_t pageKind, std::int32_t section) {
  // Header pictures are recognised by shape name, and this builds it: kind 1 with section 0 gives
  // LHFIRST, kind 2 with section 4 gives CFEVEN, and other kinds use the bare section, such as RH.
  const std::u16string part = GetSString(section);
  switch (pageKind) {
    case 1:
      return part + u"FIRST";
    case 2:
      return part + u"EVEN";
    default:
      return part;
  }
}

namespace {

// Folds a to z by subtracting 32 and compares other characters exactly. That suffices for the
// fixed section names and does not depend on the locale.
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TEscherOPTRecord* TDrawing::FindHeaderImage(std::int32_t pageKind, std::int32_t section) {
  if (cache_->Blip == nullptr) return nullptr;
  const std::u16string name = GetSectionString(pageKind, section);
  const TEscherRecordPtrs<TEscherOPTRecord> tables = cache_->Blip->Items();
  // Goes from the last table to the first, so if two pictures bear the same name the later one is
  // used.
  for (auto it = tables.rbegin(); it != tables.rend(); ++it)
    if (SameNameIgnoringCase((*it)->Get_ShapeName(), name)) return *it;
  return nullptr;
}

void TDrawing::AssignHeaderOrFooterDrawing(std::int32_t pageKind, std::int32_t section,
                                           const THeaderOrFooterImageProperties& props, TXlsImgType imageType,
                                           std::span<const std::uint8_t> data) {
  TEscherOPTRecord* opt = FindHeaderImage(pageKind, section);
  // No picture in this section yet: one is added under the section's name, which is how later
  // calls find it again.
  if (opt == nullptr) {
    AddImage(nullptr, data, imageType, &props, true, GetSectionString(pageKind, section), nullptr, -1,
             nullptr, false, nullptr, TImageUtils::GetJPEGOrientation(data));
    return;
  }
  // An existing picture keeps its record and gets new bytes and a new anchor. Empty data blanks it
  // and does not remove it.
  AssignDrawing(opt, data, imageType);
  opt->SetAnchor(props.Anchor);
}

// No picture in the section is not an error, but a missing patriarch is, once there is a picture
// cache.
void TDrawing::DeleteHeaderOrFooterImage(std::int32_t pageKind, std::int32_t section) {
  if (cache_->Blip == nullptr) return;
  RequirePatriarch();
  if (TEscherOPTRecord* opt = FindHeaderImage(pageKind, section)) RemoveObject(opt);
}

// The index counts pictures, not objects. Without a picture cache the answer is null for any
// index; with one, an index outside it raises an error.
TEscherOPTRecord* TDrawing::GetBlip(std::int32_t imageIndex) {
  if (cache_->Blip == nullptr) return nullptr;
  if (imageIndex < 0 || imageIndex >= cache_->Blip->Get_Count()) RaiseIndexOutOfRange();
  return cache_->Blip->Get_Item(imageIndex);
}

// ---- images

std::int32_t TDrawing::ImageCount() { return cache_->Blip == nullptr ? 0 : cache_->Blip->Get_Count(); }

std::int32_t TDrawing::ObjectIndexToImageIndex(std::int32_t objectIndex) {
  if (cache_->Blip == nullptr || cache_->Anchor == nullptr) return -1;
  if (objectIndex < 0 || objectIndex >= ObjectCount()) return -1;
  TEscherRecord* root = cache_->Anchor->Get_Item(objectIndex)->FindRoot();
  if (root == nullptr) return -1;
  // A picture and an anchor belong together when they lead to the same top-level record. If object
  // 3 is the second one with a picture, index 3 gives 1. For a group with several pictures the
  // first is returned, and -1 means the object has none.
  const TEscherRecordPtrs<TEscherOPTRecord> tables = cache_->Blip->Items();
  for (std::size_t i = 0; i < tables.size(); ++i)
    if (tables[i]->FindRoot() == root) return static_cast<std::int32_t>(i);
  return -1;
}

// The way back, by the same comparison. All pictures of one group lead to the same object, so
// going there and back need not return the index one started with.
std::int32_t TDrawing::ImageIndexToObjectIndex(std::int32_t imageIndex) {
  if (cache_->Blip == nullptr || cache_->Anchor == nullptr) return -1;
  if (imageIndex < 0 || imageIndex >= cache_->Blip->Get_Count()) return -1;
  TEscherRecord* root = cache_->Blip->Get_Item(imageIndex)->FindRoot();
  if (root == nullptr) return -1;
  const TEscherRecordPtrs<TEscherBaseClientAnchorRecord> anchors = cache_->Anchor->Items();
  for (std::size_t i = 0; i < anchors.size(); ++i)
    if (anchors[i]->FindRoot() == root) return static_cast<std::int32_t>(i);
  return -1;
}

std::u16string TDrawing::DrawingName(std::int32_t imageIndex) {
  if (imageIndex < 0 || imageIndex >= ImageCount()) RaiseIndexOutOfRange();
  return cache_->Blip->Get_Item(imageIndex)->Get_ShapeName();
}

namespace {

TEscherOPTRecord* AddressedPicture(TDrawing& drawing, std::int32_t imageIndex,
                                   const std::u16string& objectPath, bool usePath) {
  // The index changes its meaning with usePath: with a path it is an object index and the path
  // goes on from there, without one it is an image index.
  return usePath ? drawing.FindOpt(imageIndex, objectPath) : drawing.GetBlip(imageIndex);
}

}  // namespace

void TDrawing::GetDrawingFromStream(std::int32_t imageIndex, const std::u16string& objectPath, bool usePath,
                                    rtl::TStream* data, TXlsImgType& imageType) {
  RequirePatriarch();
  // If the shape has no option table, the stream and imageType stay as the caller passed them, so
  // both should start with sensible values.
  if (TEscherOPTRecord* opt = AddressedPicture(*this, imageIndex, objectPath, usePath))
    opt->GetImageFromStream(data, imageType);
}

void TDrawing::GetDrawingFromStream(std::int32_t pageKind, std::int32_t section, rtl::TStream* data,
                                    TXlsImgType& imageType) {
  // An empty section writes nothing and leaves imageType as it was.
  if (TEscherOPTRecord* opt = FindHeaderImage(pageKind, section)) opt->GetImageFromStream(data, imageType);
}

TCellAddressRange TDrawing::GetImageLink(std::int32_t imageIndex, const std::u16string& objectPath,
                                         bool usePath, TExcelFile* workbook) {
  RequirePatriarch();
  TEscherOPTRecord* opt = AddressedPicture(*this, imageIndex, objectPath, usePath);
  return opt == nullptr ? TCellAddressRange::Null() : opt->GetImageLink(workbook);
}

void TDrawing::AssignDrawing(std::int32_t imageIndex, std::span<const std::uint8_t> data,
                             const std::u16string& objectPath, bool usePath, TXlsImgType imageType) {
  TEscherOPTRecord* opt = nullptr;
  // Unlike FindOpt, a path for which no container comes back is no error here: the null table
  // makes the call below do nothing.
  if (usePath) {
    TEscherContainerRecord* container = TEscherNavigator::Navigate(*cache_, imageIndex, objectPath);
    opt = container == nullptr ? nullptr : OptOf(container);
  } else {
    opt = GetBlip(imageIndex);
  }
  AssignDrawing(opt, data, imageType);
}

void TDrawing::AssignDrawing(TEscherOPTRecord* opt, std::span<const std::uint8_t> data,
                             TXlsImgType imageType) {
  if (opt == nullptr) return;
  // No bytes means blank the picture, since a picture record needs some image to show.
  if (data.empty())
    ClearImage(opt);
  else
    opt->ReplaceImg(data, imageType);
}

// Puts the one white pixel in place of the image. The object, its anchor and its name stay, so
// object and image indexes remain valid, which they would not after DeleteImage.
void TDrawing::ClearImage(TEscherOPTRecord* opt) {
  if (opt != nullptr) opt->ReplaceImg(blankPicture_, static_cast<TXlsImgType>(kBlankPictureType));
}

void TDrawing::ClearImage(std::int32_t imageIndex) { ClearImage(GetBlip(imageIndex)); }

void TDrawing::DeleteImage(std::int32_t imageIndex) {
  if (cache_->Blip == nullptr) return;
  RequirePatriarch();
  // Removes the whole top-level object, so a picture inside a group takes the group with it.
  RemoveObject(GetBlip(imageIndex));
}

void TDrawing::SetImageProperties(std::int32_t imageIndex, const TClientAnchor& anchor,
                                  const std::u16string& shapeName, const std::u16string& altText,
                                  TSheet* sheet) {
  TEscherOPTRecord* opt = GetBlip(imageIndex);
  if (opt == nullptr) return;
  // All three are written each time: an empty name or text replaces the old one and does not mean
  // leave it alone.
  opt->SetAnchor(anchor, sheet);
  opt->Set_ShapeName(shapeName);
  opt->SetStringProperty(0x0381, altText);
}

// ---- the sheet's range part

namespace {

TSheetInfo& Mutable(const TSheetInfo* sheetInfo) {
  // The copy generation lives in the workbook globals, so a local copy of the context is as good.
  static thread_local TSheetInfo empty(-1, -1, -1, nullptr, nullptr, nullptr, nullptr, false);
  // The fallback context is one per thread and is reused, so whatever a call writes into it is
  // still there at the next one.
  return sheetInfo != nullptr ? const_cast<TSheetInfo&>(*sheetInfo) : empty;
}

}  // namespace

void TDrawingRangePart::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                           std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                           std::int32_t copyMode, TTbnInsertMode insertMode,
                                           const TSheetInfo* sheetInfo) {
  // Copy mode 4 is the one that takes fixed objects along. The object list comes from the caller's
  // context, and without a context nothing is listed.
  drawing_.InsertAndCopyRange(copyMode == 4, sourceRange, Mutable(sheetInfo), copyMode, colCount, rowCount,
                              destCol, destRow, insertMode,
                              sheetInfo != nullptr ? sheetInfo->ObjectList : nullptr);
}

void TDrawingRangePart::DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                    std::int32_t colCount, const TSheetInfo* sheetInfo) {
  drawing_.DeleteRange(cellRange, rowCount, Mutable(sheetInfo), colCount);
}

void TDrawingRangePart::MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                                  const TSheetInfo* sheetInfo) {
  drawing_.MoveRange(cellRange, newRow, Mutable(sheetInfo), newCol);
}

void TDrawingRangePart::ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                           std::int32_t colCount, const TSheetInfo* sheetInfo) {
  drawing_.ArrangeInsertRange(cellRange, rowCount, Mutable(sheetInfo), colCount);
}

void TDrawingRangePart::ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow,
                                         std::int32_t newCol, const TSheetInfo* sheetInfo) {
  drawing_.ArrangeMoveRange(cellRange, newRow, Mutable(sheetInfo), newCol);
}

void TDrawingRangePart::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  drawing_.ArrangeCopySheet(Mutable(sheetInfo));
}

void TDrawingRangePart::UpdateDeletedRanges(TDeletedRanges& deleted) {
  drawing_.UpdateDeletedRanges(deleted);
}

void TDrawingRangePart::ClearRange(const TXlsCellRange& cellRange) { drawing_.ClearRange(cellRange); }

void TDrawingRangePart::CopyFrom(ISheetRangePart& source, const TSheetInfo* sheetInfo) {
  // A part of another kind has no drawing to copy from and is passed over. The offsets are zero
  // because a whole sheet is copied and its objects keep their cells.
  auto* other = dynamic_cast<TDrawingRangePart*>(&source);
  if (other == nullptr) return;
  drawing_.CopyFrom(0, 0, Mutable(sheetInfo), other->drawing_);
}

}  // namespace tabulon
