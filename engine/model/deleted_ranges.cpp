/*
 * Marks names as referenced and keeps, for every name, a running count of deletions that gives how
 * far its position moves down.
 */
#include "engine/model/deleted_ranges.h"

#include <algorithm>

#include "platform/rtl/checked.h"

namespace tabulon {

TDeletedRanges::TDeletedRanges(std::int32_t namesCount, TReferences* references, TNameRecordList* names)
    : References(references),
      Names(names),
      referenced_(static_cast<std::size_t>(std::max(namesCount, 0)), false),
      offsets_(static_cast<std::size_t>(std::max(namesCount, 0)), 0) {}

std::size_t TDeletedRanges::Index(std::int32_t name) const {
  if (name < 0 || name >= Get_NamesCount()) rtl::RaiseRangeError();
  return static_cast<std::size_t>(name);
}

// The position is the one before any deletion: with four names, deleting 1 leaves offsets 0, 1, 1,
// 1.
void TDeletedRanges::AddNameForDelete(std::int32_t name) {
  for (std::size_t i = Index(name); i < offsets_.size(); ++i) ++offsets_[i];
}

}  // namespace tabulon
