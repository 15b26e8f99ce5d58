/*
 * Builds, loads, sizes, writes and drops one record tree that the bound sheet drawings share. The
 * records are handed raw pointers to two caches, the group cache that callers reach through
 * GroupCache() and a private one made on first use, so both must outlive the tree. The picture
 * store is found through the group cache, not by searching the tree. Bound drawings are asked just
 * one thing, whether they still have a root, and that decides whether the shared tree may go.
 */
#include "engine/drawing/drawing_group.h"

#include <algorithm>

#include "engine/drawing/drawing_record_split.h"
#include "engine/drawing/drawing_records.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_dgg.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_rules.h"

namespace tabulon {

namespace {

constexpr std::uint16_t kDggContainerId = 0xF000;
constexpr std::uint16_t kBStoreContainerId = 0xF001;

template <typename T>
bool HasChild(const TEscherContainerRecord& root) {
  return root.FindRec<T>() != nullptr;
}

}  // namespace

TDrawingGroup::TDrawingGroup(std::int32_t recordId, std::int32_t prefixSize)
    : groupCache_(std::make_unique<TEscherDwgGroupCache>()),
      recordId_(recordId),
      prefix_(static_cast<std::size_t>(std::max(0, prefixSize)), 0) {
  // The test covers the write to index 12, so a shorter prefix stays all zero. A size of 14 gives
  // 66 08, ten zero bytes, 02 and 00.
  if (prefixSize > 12) {
    prefix_[0] = 0x66;
    prefix_[1] = 0x08;
    prefix_[12] = 2;
  }
}

TDrawingGroup::~TDrawingGroup() {
  // The records unregister from the caches as they go, so the tree goes first.
  root_.reset();
}

void TDrawingGroup::StartDestroying() {
  if (ownCache_ != nullptr) ownCache_->Destroying = true;
}

TEscherDwgCache& TDrawingGroup::OwnCache() {
  if (ownCache_ == nullptr) ownCache_ = std::make_unique<TEscherDwgCache>();
  return *ownCache_;
}

// The tree goes before the caches its records unregister from. The group cache is replaced, not
// emptied, so a reference taken from GroupCache() earlier dangles afterwards. Bound drawings and
// reserved shape ids stay.
void TDrawingGroup::Clear() {
  root_.reset();
  ownCache_.reset();
  groupCache_ = std::make_unique<TEscherDwgGroupCache>();
}

void TDrawingGroup::ClearIfEmpty() {
  if (root_ == nullptr) return;
  // With no drawing bound the test finds nothing, and the group is cleared.
  if (std::any_of(drawings_.begin(), drawings_.end(),
                  [](const IDrawingGroupUser* d) { return d->HasRoot(); }))
    return;
  Clear();
}

void TDrawingGroup::Bind(IDrawingGroupUser* drawing) {
  // Null and repeated pointers are ignored. The list does not own its drawings, and ClearIfEmpty
  // calls through it, so a drawing has to be unbound before it is freed.
  if (drawing != nullptr && std::find(drawings_.begin(), drawings_.end(), drawing) == drawings_.end())
    drawings_.push_back(drawing);
}

void TDrawingGroup::Unbind(IDrawingGroupUser* drawing) { std::erase(drawings_, drawing); }

void TDrawingGroup::EnsureDwgGroup() {
  TEscherDwgCache& own = OwnCache();
  if (root_ == nullptr) {
    root_ = std::make_unique<TEscherContainerRecord>(TEscherRecordHeader{0x000F, kDggContainerId, 0},
                                                     groupCache_.get(), &own, nullptr);
  }
  TEscherContainerRecord& root = *root_;
  if (!HasChild<TEscherDggRecord>(root)) {
    auto dgg = std::make_unique<TEscherDggRecord>(groupCache_.get(), &own, &root);
    // A new record knows nothing of ids reserved earlier, so the whole kept list is handed over
    // before the record joins the tree.
    dgg->ReserveShapeIds(reservedShapeIds_);
    root.ContainedRecords.Insert(0, std::move(dgg));
  }
  if (Get_BStore() == nullptr) {
    root.ContainedRecords.Insert(
        std::min(1, root.ContainedRecords.Count()),
        std::make_unique<TEscherBStoreRecord>(TEscherRecordHeader{0x002F, kBStoreContainerId, 0},
                                              groupCache_.get(), &own, &root));
  }
  if (!HasChild<TEscherOPTRecord>(root)) {
    // The position is capped at the child count, so a shorter list gets the table at its end.
    root.ContainedRecords.Insert(std::min(2, root.ContainedRecords.Count()),
                                 TEscherOPTRecord::CreateFromDataGlobalGroup(groupCache_.get(), &own, &root));
  }
  if (!HasChild<TEscherSplitMenuRecord>(root))
    root.ContainedRecords.Add(std::make_unique<TEscherSplitMenuRecord>(groupCache_.get(), &own, &root));
}

void TDrawingGroup::ReserveShapeIds(const std::vector<std::int64_t>& ids) {
  reservedShapeIds_.insert(reservedShapeIds_.end(), ids.begin(), ids.end());
  if (groupCache_ != nullptr && groupCache_->Dgg != nullptr) groupCache_->Dgg->ReserveShapeIds(ids);
}

void TDrawingGroup::LoadFromStream(TCoreBaseRecordLoader& loader, TxBaseRecord& first) {
  TEscherLoadContext context;
  context.GroupCache = groupCache_.get();
  // OwnCache() makes the cache if needed, so the loader has one even before there is a tree.
  context.DwgCache = &OwnCache();
  context.HeaderDrawing = Get_HeaderImage();
  TEscherLoader::LoadGroupStream(root_, first, recordId_, static_cast<std::int32_t>(prefix_.size()), context,
                                 loader);
}

std::int64_t TDrawingGroup::TotalSize() const {
  if (root_ == nullptr) return 0;
  return DrawingRecordsSize(*root_, recordId_, prefix_, 0, plan_);
}

void TDrawingGroup::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  if (root_ == nullptr) return;
  SaveDrawingRecords(stream, saveData, *root_, recordId_, prefix_, 0, plan_);
}

void TDrawingGroup::FixBSEPositions() {
  if (TEscherBStoreRecord* store = Get_BStore()) store->FixBSEPositions();
}

TEscherBStoreRecord* TDrawingGroup::Get_BStore() const {
  return groupCache_ == nullptr ? nullptr : groupCache_->BStore;
}

}  // namespace tabulon
