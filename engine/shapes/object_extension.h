#pragma once
// DrawingML graphic frames the engine does not model (slicers, time slicers, web add-ins), kept as
// their inner XML with a type code so that a save writes them back unchanged.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/parts_and_relationships.h"
#include "engine/core/root_object.h"

namespace tabulon {

// What a kept graphic frame holds; the drawing writer picks the frame's form from it.
enum class TExtensionType : std::int32_t {
  None = 0,
  Chart = 1,
  Slicer = 2,
  TableSlicer = 3,
  TimeSlicer = 4,
  WebExtension = 5
};

class TXlsxObjectExtension : public TTabulonObject {
 public:
  TXlsxObjectExtension() = default;

  // The inner XML of the frame's graphic data (slicers and time slicers); empty otherwise.
  std::u16string Xml;
  TExtensionType ExtensionType = TExtensionType::None;

  // Same class, same text and type; a web extension's copy shares its parts, so only Clone is
  // meant for use outside.
  virtual std::unique_ptr<TXlsxObjectExtension> MemberwiseClone() const;
  virtual std::unique_ptr<TXlsxObjectExtension> Clone() const { return MemberwiseClone(); }
};

// A web add-in's frame with the package parts reached from its reference.
class TXlsxWebExtension : public TXlsxObjectExtension {
 public:
  // Takes the parts, which may be null.
  explicit TXlsxWebExtension(std::unique_ptr<TPartsAndRelationships> parts) : Parts(std::move(parts)) {}

  std::shared_ptr<TPartsAndRelationships> Parts;

  std::unique_ptr<TXlsxObjectExtension> MemberwiseClone() const override;
  // With its own deep copy of the parts.
  std::unique_ptr<TXlsxObjectExtension> Clone() const override;
};

}  // namespace tabulon
