// A property table in its drawing's caches: the list of tables with pictures and the indexes by
// shape name and shape id.
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_opt.h"

namespace tabulon {

// Enters the table in up to three indexes of its drawing. Each step looks the cache up again and
// skips an index that isn't there, so a partly built cache is fine.
void TEscherOPTRecord::RegisterInDrawing() {
  TEscherDwgCache* cache = TEscherDwgCache::Of(DwgCache);
  if (cache == nullptr) return;
  JoinImageList();
  EnterDrawingNames();
  AddShapeId();
}

void TEscherOPTRecord::JoinImageList() {
  TEscherDwgCache* cache = TEscherDwgCache::Of(DwgCache);
  // InBlips remembers which list holds this table, so a second call for the same list returns here
  // instead of adding a duplicate.
  if (cache == nullptr || !HasBlip() || cache->Blip == nullptr || extra_->InBlips == cache->Blip.get())
    return;
  cache->Blip->Add(this);
  extra_->InBlips = cache->Blip.get();
}

void TEscherOPTRecord::AddShapeId() {
  TEscherDwgCache* cache = TEscherDwgCache::Of(DwgCache);
  if (cache != nullptr && cache->OptByName != nullptr) cache->OptByName->AddShapeId(this);
}

// Undoes the registration. Clearing InBlips is what lets a later JoinImageList add the table
// again.
void TEscherOPTRecord::LeaveDrawing() {
  TEscherDwgCache* cache = TEscherDwgCache::Of(DwgCache);
  if (cache == nullptr) return;
  if (cache->Blip != nullptr) cache->Blip->Remove(this);
  if (extra_ != nullptr) extra_->InBlips = nullptr;
  if (cache->OptByName != nullptr) cache->OptByName->RemoveTable(this);
}

void TEscherOPTRecord::LeaveDrawingNames() {
  TEscherDwgCache* cache = TEscherDwgCache::Of(DwgCache);
  if (cache != nullptr && cache->OptByName != nullptr) cache->OptByName->Remove(this);
}

void TEscherOPTRecord::EnterDrawingNames() {
  // A raw table not marked Named has no name to index and stays raw.
  if (Raw() && !body_->Named) return;
  TEscherDwgCache* cache = TEscherDwgCache::Of(DwgCache);
  if (cache != nullptr && cache->OptByName != nullptr) cache->OptByName->AddShapeName(this);
}

}  // namespace tabulon
