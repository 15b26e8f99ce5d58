#pragma once
// The drawing-group record (drawing and shape counters, shape-id clusters of 1,024 ids) and the
// drawing record of one sheet drawing (its shape count and last shape id).
#include <cstdint>
#include <vector>

#include "engine/drawing/escher_record.h"

namespace tabulon {

inline constexpr std::int32_t kEscherDggId = 0xF006;
inline constexpr std::int32_t kEscherDgId = 0xF008;

class TEscherDggRecord : public TEscherDataRecord {
 public:
  // Loader form; a second drawing-group record in one cache raises XlsErr 23.
  TEscherDggRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                   TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  // A new, complete record: largest shape id 2, one cluster entry counted, no drawings.
  TEscherDggRecord(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                   TEscherContainerRecord* parent);
  ~TEscherDggRecord() override;

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  // A body under 16 bytes or shorter than its cluster entries raises XlsErr 20.
  void LoadBiff8(std::span<const std::uint8_t> body) override;

  void GetNewDgIdAndCluster(std::int32_t& drawingId, std::int64_t& firstShapeId);
  void AddNewCluster(std::int32_t drawingId, std::int64_t initialUsed, std::int64_t& firstShapeId);
  void GetNewCluster(std::int32_t& drawingId, bool newDrawing, std::int64_t initialUsed,
                     std::int64_t& firstShapeId);
  // The next shape id of the drawing whose last shape id is lastShapeId.
  std::int64_t AddImage(std::int32_t drawingId, std::int64_t lastShapeId);
  void RemoveImage(std::int32_t drawingId);
  // Takes the ids out of those handed to drawings from now on: parts kept as read name shapes by
  // them. A cluster no drawing owns goes to a drawing id of its own, one that no drawing has.
  // Ids below the first cluster or past kMaxReservedCluster clusters are left.
  void ReserveShapeIds(const std::vector<std::int64_t>& ids);
  static constexpr std::int32_t kMaxReservedCluster = 4096;
  void DestroyClusters(std::int32_t drawingId);
  bool IsEmpty() const { return Get_DwgSaved() == 0; }
  std::int64_t Get_DwgSaved() const;
  void Set_DwgSaved(std::int64_t value);
  std::int32_t ClusterCount() const;

 private:
  TEscherDggRecord(const TEscherDggRecord& source) : TEscherDataRecord(source) {}
  void Register();
  void GrowBy(std::uint32_t pos, std::int64_t delta);
};

class TEscherDgRecord : public TEscherDataRecord {
 public:
  // Loader form; a second drawing record in one drawing cache raises XlsErr 22.
  TEscherDgRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                  TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  TEscherDgRecord(std::int32_t drawingId, std::int64_t shapeCount, std::int64_t firstShapeId,
                  TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                  TEscherContainerRecord* parent);
  ~TEscherDgRecord() override;

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  // A body under 8 bytes raises XlsErr 20.
  void LoadBiff8(std::span<const std::uint8_t> body) override;

  std::int32_t DrawingId() const { return Instance(); }
  std::int64_t ShapeCount() const;
  std::int64_t LastShapeId() const;
  // Counts one more shape and answers its new id.
  std::int64_t IncMaxShapeId();
  void DecShapeCount();

 private:
  TEscherDgRecord(const TEscherDgRecord& source) : TEscherDataRecord(source) {}
  void Register();

  bool registered_ = false;
};

}  // namespace tabulon
