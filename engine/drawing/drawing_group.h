#pragma once
// The workbook's part of its drawings: the OfficeArt DggContainer with the drawing-group record
// that hands out drawing ids and shape-id clusters, the picture store the sheets' pictures point
// to, the default property table and the split-menu colours. The workbook globals own two: one
// for the sheets' objects (MSODRAWINGGROUP) and one for header and footer pictures (0x0866).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/drawing/drawing_record_split.h"

namespace tabulon {

class IDataStream;
class TCoreBaseRecordLoader;
class TEscherBStoreRecord;
class TEscherContainerRecord;
class TEscherDwgCache;
class TEscherDwgGroupCache;
class TxBaseRecord;
struct TSaveData;

// A sheet drawing bound to a drawing group for its whole life.
class IDrawingGroupUser {
 public:
  virtual ~IDrawingGroupUser() = default;
  virtual bool HasRoot() const = 0;
};

class TDrawingGroup : public TTabulonObject {
 public:
  // prefixSize 0 for MSODRAWINGGROUP; 14 for the header-picture group, whose prefix marks a group.
  TDrawingGroup(std::int32_t recordId, std::int32_t prefixSize);
  ~TDrawingGroup() override;

  // While a sheet drawing is freed its records skip the cache upkeep of the group's own tree too.
  void StartDestroying();
  // No root, and a fresh group cache.
  void Clear();
  // Clears once no bound drawing has a root. The drawing count the Dgg record states is not
  // trusted: a file's count can be low while other sheets' tables still use the picture store.
  void ClearIfEmpty();
  // The DggContainer with, where missing, the Dgg record, the picture store, the default property
  // table and the split-menu colours, in that order; children a file had keep their place.
  void EnsureDwgGroup();
  void AddDwg() {}
  // Shape ids that parts kept as read give their shapes: the Dgg record hands them to no drawing,
  // now and whenever it is made anew.
  void ReserveShapeIds(const std::vector<std::int64_t>& ids);
  void Bind(IDrawingGroupUser* drawing);
  void Unbind(IDrawingGroupUser* drawing);

  // Reads the group's stream, first and the further records of its id the loader gives; first stays
  // the caller's. A second stream raises XlsErr 4.
  void LoadFromStream(TCoreBaseRecordLoader& loader, TxBaseRecord& first);
  // 0 and nothing written without a root.
  std::int64_t TotalSize() const;
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  // Lets the picture store renumber its entries, when there is one.
  void FixBSEPositions();

  TEscherBStoreRecord* Get_BStore() const;
  bool Get_HeaderImage() const { return !prefix_.empty(); }
  bool HasRoot() const { return root_ != nullptr; }
  TEscherContainerRecord* Root() const { return root_.get(); }
  TEscherDwgGroupCache& GroupCache() const { return *groupCache_; }
  std::int32_t RecordId() const { return recordId_; }
  const std::vector<std::uint8_t>& Prefix() const { return prefix_; }

 private:
  TEscherDwgCache& OwnCache();

  std::unique_ptr<TEscherDwgGroupCache> groupCache_;
  std::unique_ptr<TEscherDwgCache> ownCache_;
  std::unique_ptr<TEscherContainerRecord> root_;
  std::int32_t recordId_;
  std::vector<std::uint8_t> prefix_;
  std::vector<IDrawingGroupUser*> drawings_;
  std::vector<std::int64_t> reservedShapeIds_;
  // Made by the save's sizing, used by its writing.
  mutable TDrawingRecordsPlan plan_;
};

}  // namespace tabulon
