/*
 * Keeps the shape-id bookkeeping of a workbook's drawings directly in raw record bytes. The group
 * record holds the shared counters and a table of clusters, blocks of 1,024 ids each owned by one
 * drawing; a drawing record holds its own shape count and last id. A new shape goes through
 * IncMaxShapeId, which passes the last id to AddImage, gets the next one and stores it back. The
 * two records find each other through the Dgg pointer of the group cache, so the group record has
 * to be registered before ids can be handed out.
 */
#include "engine/drawing/escher_dgg.h"

#include <algorithm>

#include "engine/core/messages.h"
#include "engine/core/model_bases.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bytes.h"
#include "engine/drawing/escher_caches.h"

namespace tabulon {

using escher::GetU32;
using escher::SetU32;

namespace {

// Byte offsets into Data. From kDggFirstCluster on, each cluster takes eight bytes: the owning
// drawing id, then how many of its ids are used. An owner of 0 marks the cluster as free.
constexpr std::uint32_t kDggLargestId = 0;
constexpr std::uint32_t kDggClusterCount = 4;
constexpr std::uint32_t kDggShapes = 8;
constexpr std::uint32_t kDggDrawings = 12;
constexpr std::uint32_t kDggFirstCluster = 16;
// Entry i covers the ids from (i + 1) * 1024 on, so entry 0 starts at 1024 and ids below that
// belong to no entry. An entry's position therefore fixes its ids: entries may be freed or added
// at the end, but not moved.
constexpr std::int64_t kClusterSize = 1024;

// Counters are u32: they neither wrap below 0 nor past the top.
std::uint32_t Bounded(std::int64_t v) {
  return static_cast<std::uint32_t>(v < 0 ? 0 : (v > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : v));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEscherDggRecord

TEscherDggRecord::TEscherDggRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                   TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(header, groupCache, dwgCache, parent) {
  Register();
}

TEscherDggRecord::TEscherDggRecord(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                                   TEscherContainerRecord* parent)
    : TEscherDataRecord(TEscherRecordHeader{0, static_cast<std::uint16_t>(kEscherDggId), 0}, groupCache,
                        dwgCache, parent) {
  std::vector<std::uint8_t> body(kDggFirstCluster, 0);
  SetU32(body, kDggLargestId, 2);
  // The stored count is one more than the entries present, so 1 here means an empty table and
  // matches a body that ends at byte 16.
  SetU32(body, kDggClusterCount, 1);
  SetBody(body);
  Register();
}

TEscherDggRecord::~TEscherDggRecord() {
  // A clone that was never registered must not clear the pointer of the live record. Clearing it
  // for the registered one lets drawing records destroyed later see null and skip releasing their
  // clusters.
  if (DwgGroupCache != nullptr && DwgGroupCache->Dgg == this) DwgGroupCache->Dgg = nullptr;
}

void TEscherDggRecord::Register() {
  if (DwgGroupCache == nullptr) return;
  if (DwgGroupCache->Dgg != nullptr) XlsMessages::ThrowException(XlsErr{23});
  DwgGroupCache->Dgg = this;
}

std::unique_ptr<TEscherRecord> TEscherDggRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherDggRecord(*this));
}

std::unique_ptr<TEscherRecord> TEscherDggRecord::DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                                          TCoreEscherDwgCache* newDwgCache,
                                                          TEscherDwgGroupCache* newGroupCache,
                                                          TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TEscherDataRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  // The clone copies just the base part and registers nowhere by itself; this step makes it the
  // group record of its cache, or raises the error if that cache already has one.
  static_cast<TEscherDggRecord&>(*copy).Register();
  return copy;
}

void TEscherDggRecord::LoadBiff8(std::span<const std::uint8_t> body) {
  if (body.size() < kDggFirstCluster) XlsMessages::ThrowException(XlsErr{20});
  // ClusterCount reads Data, not the body argument, so Data must already be filled here. The
  // product is taken in 64 bits: a stored count of 3 means two entries and needs 32 bytes.
  if (static_cast<std::uint64_t>(ClusterCount()) * 8 + kDggFirstCluster > body.size())
    XlsMessages::ThrowException(XlsErr{20});
}

std::int32_t TEscherDggRecord::ClusterCount() const {
  const std::uint32_t stored = GetU32(Data, kDggClusterCount);
  // The cap keeps the result positive and lets later offsets, 16 + 8 * count, fit in 32 bits.
  return stored == 0 ? 0 : static_cast<std::int32_t>(std::min<std::uint32_t>(stored - 1, 0x0FFFFFFF));
}

void TEscherDggRecord::GrowBy(std::uint32_t pos, std::int64_t delta) {
  // The sum is made in 64 bits so that lowering a counter of 0 gives -1, which Bounded turns back
  // into 0 instead of wrapping to the top.
  SetU32(Data, pos, Bounded(std::int64_t{GetU32(Data, pos)} + delta));
}

std::int64_t TEscherDggRecord::Get_DwgSaved() const { return GetU32(Data, kDggDrawings); }

void TEscherDggRecord::Set_DwgSaved(std::int64_t value) { SetU32(Data, kDggDrawings, Bounded(value)); }

// Picks a free entry or adds one, gives it to the drawing and answers the cluster's first id. With
// newDrawing the drawing id is an output; otherwise it is the caller's and stays as passed.
void TEscherDggRecord::GetNewCluster(std::int32_t& drawingId, bool newDrawing, std::int64_t initialUsed,
                                     std::int64_t& firstShapeId) {
  const std::int32_t count = ClusterCount();
  std::int32_t free = -1;
  if (newDrawing) {
    // The new id ends one above the highest owner, and the lowest free entry is taken. Owners 1,
    // 0, 3 give drawing 4 entry 1, whose first id is 2048.
    drawingId = 1;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t owner = GetU32(Data, kDggFirstCluster + 8u * static_cast<std::uint32_t>(i));
      if (owner == 0 && free < 0) free = i;
      if (owner >= static_cast<std::uint32_t>(drawingId))
        drawingId = static_cast<std::int32_t>(std::min<std::uint32_t>(owner, 0x7FFFFFFE)) + 1;
    }
  } else {
    // Searching down from the end and stopping at the drawing's last cluster accepts only free
    // entries behind it, so its ids keep rising. For drawing 1 with owners 0, 1, 2, entry 0 is
    // passed over and a new entry is added.
    for (std::int32_t i = count - 1; i >= 0; --i) {
      const std::uint32_t owner = GetU32(Data, kDggFirstCluster + 8u * static_cast<std::uint32_t>(i));
      if (owner == static_cast<std::uint32_t>(drawingId)) break;
      if (owner == 0 && free < 0) free = i;
    }
  }
  if (free < 0) {
    // The new entry goes right after the counted ones.
    free = count;
    const std::size_t at = kDggFirstCluster + 8u * static_cast<std::size_t>(count);
    // Inserted rather than appended, since the body may hold bytes behind the counted entries.
    // Both size fields must grow along with Data.
    Data.insert(Data.begin() + static_cast<std::ptrdiff_t>(at), 8, std::uint8_t{0});
    TotalDataSize += 8;
    LoadedDataSize += 8;
    GrowBy(kDggClusterCount, 1);
  }
  const std::uint32_t entry = kDggFirstCluster + 8u * static_cast<std::uint32_t>(free);
  SetU32(Data, entry, static_cast<std::uint32_t>(drawingId));
  SetU32(Data, entry + 4, Bounded(initialUsed));
  firstShapeId = (free + 1) * kClusterSize;
}

void TEscherDggRecord::GetNewDgIdAndCluster(std::int32_t& drawingId, std::int64_t& firstShapeId) {
  // No id counts as used yet, so the drawing's first AddImage answers firstShapeId itself.
  GetNewCluster(drawingId, true, 0, firstShapeId);
  GrowBy(kDggDrawings, 1);
}

void TEscherDggRecord::AddNewCluster(std::int32_t drawingId, std::int64_t initialUsed,
                                     std::int64_t& firstShapeId) {
  GetNewCluster(drawingId, false, initialUsed, firstShapeId);
}

std::int64_t TEscherDggRecord::AddImage(std::int32_t drawingId, std::int64_t lastShapeId) {
  // The last id serves to locate the cluster: 1025 / 1024 - 1 is entry 0. The id answered comes
  // from that entry's used count, not from lastShapeId + 1.
  const std::int64_t i = lastShapeId / kClusterSize - 1;
  std::int64_t answer = 0;
  const std::uint32_t entry = kDggFirstCluster + 8u * static_cast<std::uint32_t>(i < 0 ? 0 : i);
  // The range tests come first, as the entry may lie outside Data. A foreign owner or a full
  // cluster leads to a new one: after 2047 with all 1,024 ids used, a cluster at entry 1 gives
  // 2048.
  if (i >= 0 && i < ClusterCount() && GetU32(Data, entry) == static_cast<std::uint32_t>(drawingId) &&
      GetU32(Data, entry + 4) < kClusterSize) {
    const std::uint32_t used = GetU32(Data, entry + 4);
    answer = (i + 1) * kClusterSize + used;
    SetU32(Data, entry + 4, used + 1);
  } else {
    // The 1 marks the new cluster's first id as used, because that id is the answer.
    AddNewCluster(drawingId, 1, answer);
  }
  GrowBy(kDggShapes, 1);
  // The field holds one more than the highest id handed out, and it never goes down here.
  if (answer + 1 > std::int64_t{GetU32(Data, kDggLargestId)})
    SetU32(Data, kDggLargestId, Bounded(answer + 1));
  return answer;
}

// Only the count drops. The cluster's used count stays, so the removed shape's id is not handed
// out again.
void TEscherDggRecord::RemoveImage(std::int32_t drawingId) { GrowBy(kDggShapes, -1); }

void TEscherDggRecord::ReserveShapeIds(const std::vector<std::int64_t>& ids) {
  std::uint32_t keptOwner = 0;
  for (const std::int64_t id : ids) {
    const std::int64_t cluster = id / kClusterSize - 1;
    if (cluster < 0 || cluster >= kMaxReservedCluster) continue;
    // Entries are found by position, so those in between have to exist too; they stay free. The
    // cluster limit above bounds this growth.
    while (ClusterCount() <= cluster) {
      const std::size_t at = kDggFirstCluster + 8u * static_cast<std::size_t>(ClusterCount());
      Data.insert(Data.begin() + static_cast<std::ptrdiff_t>(at), 8, std::uint8_t{0});
      TotalDataSize += 8;
      LoadedDataSize += 8;
      GrowBy(kDggClusterCount, 1);
    }
    const std::uint32_t entry = kDggFirstCluster + 8u * static_cast<std::uint32_t>(cluster);
    if (GetU32(Data, entry) == 0) {
      // A free entry would be handed to the next new drawing from its start.
      if (keptOwner == 0) {
        // Worked out once per call and shared by the free clusters it claims. GetNewCluster
        // numbers new drawings above the highest owner, so it will not give this id to one.
        keptOwner = 1;
        for (std::int32_t i = 0; i < ClusterCount(); ++i)
          keptOwner =
              std::max(keptOwner, GetU32(Data, kDggFirstCluster + 8u * static_cast<std::uint32_t>(i)) + 1);
      }
      SetU32(Data, entry, keptOwner);
      SetU32(Data, entry + 4, 0);
    }
    // Id 3077 lies in entry 2 at position 5, so at least 6 ids must count as used; AddImage then
    // goes on behind it.
    const std::uint32_t used = static_cast<std::uint32_t>(id % kClusterSize) + 1;
    if (GetU32(Data, entry + 4) < used) SetU32(Data, entry + 4, used);
    if (id + 1 > std::int64_t{GetU32(Data, kDggLargestId)}) SetU32(Data, kDggLargestId, Bounded(id + 1));
  }
}

void TEscherDggRecord::DestroyClusters(std::int32_t drawingId) {
  const std::int32_t count = ClusterCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = kDggFirstCluster + 8u * static_cast<std::uint32_t>(i);
    // The entry is freed but stays in place, as removing it would shift the ids of the clusters
    // behind it.
    if (GetU32(Data, entry) == static_cast<std::uint32_t>(drawingId)) SetU32(Data, entry, 0);
  }
  GrowBy(kDggDrawings, -1);
}

// ---------------------------------------------------------------------------------------------
// TEscherDgRecord

TEscherDgRecord::TEscherDgRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                 TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(header, groupCache, dwgCache, parent) {
  Register();
}

TEscherDgRecord::TEscherDgRecord(std::int32_t drawingId, std::int64_t shapeCount, std::int64_t firstShapeId,
                                 TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                                 TEscherContainerRecord* parent)
    : TEscherDataRecord(TEscherRecordHeader{static_cast<std::uint16_t>((drawingId & 0xFFF) << 4),
                                            static_cast<std::uint16_t>(kEscherDgId), 0},
                        groupCache, dwgCache, parent) {
  std::vector<std::uint8_t> body(8, 0);
  SetU32(body, 0, Bounded(shapeCount));
  // With this value the first AddImage finds the drawing's cluster; IncMaxShapeId then overwrites
  // it with the real last id.
  SetU32(body, 4, Bounded(firstShapeId + 1));
  SetBody(body);
  Register();
}

TEscherDgRecord::~TEscherDgRecord() {
  // A record whose registration failed (a duplicate) owns no drawing.
  if (!registered_) return;
  if (DwgGroupCache != nullptr && DwgGroupCache->Dgg != nullptr)
    DwgGroupCache->Dgg->DestroyClusters(DrawingId());
  if (DwgCache != nullptr && DwgCache->GetDg() == this) DwgCache->SetDg(nullptr);
}

// The flag is set last, so a copy refused as a duplicate is destroyed without freeing clusters of
// the drawing whose id it still carries.
void TEscherDgRecord::Register() {
  if (DwgCache == nullptr) return;
  if (DwgCache->GetDg() != nullptr) XlsMessages::ThrowException(XlsErr{22});
  DwgCache->SetDg(this);
  registered_ = true;
}

std::unique_ptr<TEscherRecord> TEscherDgRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherDgRecord(*this));
}

// The top byte is widened before its shift, so a count with the high bit set does not turn
// negative.
void TEscherDgRecord::LoadBiff8(std::span<const std::uint8_t> body) {
  if (body.size() < 8) XlsMessages::ThrowException(XlsErr{20});
  // The shapes follow this record: the drawing's lists of them can grow to their count at once.
  if (DwgCache != nullptr)
    DwgCache->ExpectShapes(static_cast<std::int64_t>(body[0] | (body[1] << 8) | (body[2] << 16)) |
                           (static_cast<std::int64_t>(body[3]) << 24));
}

std::unique_ptr<TEscherRecord> TEscherDgRecord::DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                                         TCoreEscherDwgCache* newDwgCache,
                                                         TEscherDwgGroupCache* newGroupCache,
                                                         TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TEscherDataRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  auto& dg = static_cast<TEscherDgRecord&>(*copy);
  dg.Register();
  // The copy starts with no shapes counted and, given a group record, gets its own drawing id and
  // cluster, so its ids do not clash with the source's. The id sits above the low four bits of
  // Pre: drawing 5 gives 0x50.
  SetU32(dg.Data, 0, 0);
  if (newGroupCache != nullptr && newGroupCache->Dgg != nullptr) {
    std::int32_t drawingId = 0;
    std::int64_t firstId = 0;
    newGroupCache->Dgg->GetNewDgIdAndCluster(drawingId, firstId);
    dg.Pre = (drawingId & 0xFFF) << 4;
    SetU32(dg.Data, 4, Bounded(firstId + 1));
  }
  return copy;
}

std::int64_t TEscherDgRecord::ShapeCount() const { return GetU32(Data, 0); }

std::int64_t TEscherDgRecord::LastShapeId() const { return GetU32(Data, 4); }

std::int64_t TEscherDgRecord::IncMaxShapeId() {
  SetU32(Data, 0, Bounded(ShapeCount() + 1));
  if (DwgGroupCache == nullptr || DwgGroupCache->Dgg == nullptr) XlsMessages::ThrowException(XlsErr{20});
  const std::int64_t id = DwgGroupCache->Dgg->AddImage(DrawingId(), LastShapeId());
  // Stored back so that the next call continues in the cluster just used, which may be a new one.
  SetU32(Data, 4, Bounded(id));
  return id;
}

void TEscherDgRecord::DecShapeCount() {
  // The last id is left alone, since AddImage needs it to find the current cluster.
  SetU32(Data, 0, Bounded(ShapeCount() - 1));
  if (DwgGroupCache != nullptr && DwgGroupCache->Dgg != nullptr) DwgGroupCache->Dgg->RemoveImage(DrawingId());
}

}  // namespace tabulon
