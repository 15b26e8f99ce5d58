#pragma once
// Package-level parts of a loaded Open XML file that the engine does not model, kept so that a save
// can write them back (or report that it leaves them out).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/parts_and_relationships.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TKeptPackageParts : public TTabulonObject {
 public:
  using TTrees = std::vector<std::unique_ptr<TPartsAndRelationships>>;

  // The user customization part's bytes; empty when there is none.
  std::vector<std::uint8_t> UserCustomization;
  // Web add-in task panes, each with the parts it reaches.
  TTrees WebAddinTaskPanes;
  // Package relationships of kinds the engine does not know, each with the parts it reaches.
  TTrees UnknownParts;
  // Workbook relationships no reader consumes (pivot caches, connections, custom XML, external links,
  // macros...), each with the parts it reaches; the calculation chain is not among them.
  TTrees WorkbookParts;

  bool IsEmpty() const {
    return UserCustomization.empty() && WebAddinTaskPanes.empty() && UnknownParts.empty() &&
           WorkbookParts.empty();
  }
};

}  // namespace tabulon
