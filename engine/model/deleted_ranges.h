#pragma once
// The scratch record of a name clean-up: which defined names formulas still use, and for each
// name how many names at or before it were deleted, by which every name reference is renumbered.
#include <cstdint>
#include <vector>

#include "engine/core/root_object.h"

namespace tabulon {

class ITableNameMap;
class TReferences;
class TNameRecordList;
class TTableRefRelease;

class TDeletedRanges : public TTabulonObject {
 public:
  // references and names are the workbook's, not owned; either may be none.
  TDeletedRanges(std::int32_t namesCount, TReferences* references, TNameRecordList* names);

  // Positions outside 0 .. NamesCount - 1 raise rtl::ERangeError.
  void Reference(std::int32_t name) { referenced_[Index(name)] = true; }
  bool Referenced(std::int32_t name) const { return referenced_[Index(name)]; }
  // Every name from this one on moves down by one.
  void AddNameForDelete(std::int32_t name);
  std::int32_t Offset(std::int32_t name) const { return offsets_[Index(name)]; }
  // The name itself was recorded as deleted: a reference to it has no name left to point at.
  bool Deleted(std::int32_t name) const {
    return Offset(name) != (name == 0 ? 0 : offsets_[static_cast<std::size_t>(name) - 1]);
  }
  // Some name was recorded as deleted.
  bool Get_NeedsUpdate() const { return !offsets_.empty() && offsets_.back() != 0; }
  std::int32_t Get_NamesCount() const { return static_cast<std::int32_t>(offsets_.size()); }

  TReferences* const References;
  TNameRecordList* const Names;
  // The workbook's tables, for structured references to tables gone; none leaves them alone.
  ITableNameMap* Tables = nullptr;
  // The cells of a table gone stay: references to it read them instead of becoming #REF!.
  const TTableRefRelease* Release = nullptr;
  // Set by the workbook after its first walk over the formulas.
  bool Updated = false;

 private:
  std::size_t Index(std::int32_t name) const;
  std::vector<bool> referenced_;
  std::vector<std::int32_t> offsets_;
};

}  // namespace tabulon
