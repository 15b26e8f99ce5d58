#pragma once
// The DrawingML-only shape record (0xF122) of a shape container: a property-table body that
// carries a hyperlink's tooltip (909) and the shape's DrawingML definition (937). The body is kept
// byte for byte; only SetProp changes it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/drawing/escher_record.h"
#include "engine/shapes/shape_geom.h"

namespace tabulon {

class TEscherOPTRecord;

inline constexpr std::int32_t kEscherXlsxShapeId = 0xF122;

// What the Open XML shape reader makes of a DrawingML shape definition.
struct TXlsxShapeDefinition {
  bool Upright = false;
  bool HasBodyPr = false;
  TShapeGeomPtr Geometry;
  std::u16string Title;
  std::u16string Description;
};

// The workbook's Open XML shape reader, as far as this record needs it.
class IXlsxShapeDefinitionReader {
 public:
  virtual ~IXlsxShapeDefinitionReader() = default;
  // xml: the definition's XML text. False when it does not parse.
  virtual bool ReadShape(std::span<const std::uint8_t> xml, TXlsxShapeDefinition& shape) = 0;
};

// The reader a null reader argument stands for; none until one is installed.
void InstallXlsxShapeDefinitionReader(IXlsxShapeDefinitionReader* reader);
IXlsxShapeDefinitionReader* InstalledXlsxShapeDefinitionReader();

// A geometry as a DrawingML document of its own (a "shapeGeom" root around the geometry element), as
// the Open XML layer writes it; none until one is installed, and then geometries have no text form.
using TShapeGeomXmlWriter = std::u16string (*)(const IShapeGeom& geom);
void InstallShapeGeomXmlWriter(TShapeGeomXmlWriter writer);
TShapeGeomXmlWriter InstalledShapeGeomXmlWriter();

class TEscherXlsxShapeRecord : public TEscherDataRecord {
 public:
  using TEscherDataRecord::TEscherDataRecord;

  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;

  // The derived values, worked out once; a null reader is the installed one, and without one
  // the definition is not read.
  std::u16string Title(IXlsxShapeDefinitionReader* reader);
  std::u16string HLinkHint(IXlsxShapeDefinitionReader* reader);
  TShapeGeomPtr ShapeGeom(IXlsxShapeDefinitionReader* reader);
  bool RotateTextWithShape(IXlsxShapeDefinitionReader* reader);
  // An entry past the body raises XlsErr 20.
  void CalcExtraShapeOptions(IXlsxShapeDefinitionReader* reader, bool& rotate, std::u16string& hint,
                             TShapeGeomPtr& geometry, std::u16string& title,
                             std::u16string& description) const;
  // The XML of property 937: a package's drs/shapexml.xml, else the bytes themselves; empty when
  // the record has none.
  std::vector<std::uint8_t> ShapeDefinitionXml() const;

  // An empty text removes the tooltip.
  void SetHint(const std::u16string& text);
  // Empty bytes remove the id; extra zero bytes follow the bytes.
  void SetProp(std::int32_t id, std::span<const std::uint8_t> bytes, std::int32_t extra);
  static std::unique_ptr<TEscherXlsxShapeRecord> FromHyperlinkHint(const std::u16string& hint,
                                                                   TEscherDwgGroupCache* groupCache,
                                                                   TCoreEscherDwgCache* dwgCache,
                                                                   TEscherContainerRecord* parent);
  // Geometry is never encoded for the binary format: nothing is made, nothing changes.
  static std::vector<std::uint8_t> EncodeShapeGeom(const TEscherOPTRecord& table);

  bool Computed = false;
  bool RotateTextWithShapeValue = false;
  std::u16string HLinkHintValue;
  TShapeGeomPtr ShapeGeomValue;
  std::u16string TitleValue;
  std::u16string DescriptionValue;

 private:
  TEscherXlsxShapeRecord(const TEscherXlsxShapeRecord& source);
  void Compute(IXlsxShapeDefinitionReader* reader);
  void AddProp(std::int32_t id, std::size_t entryPos, std::int32_t extra, std::size_t complexPos,
               std::span<const std::uint8_t> bytes);
  void ReplaceProp(std::size_t entryPos, std::size_t complexPos, std::size_t oldLength,
                   std::span<const std::uint8_t> bytes, std::int32_t extra);
  void RemoveProp(std::size_t entryPos, std::size_t complexPos, std::size_t oldLength);
};

}  // namespace tabulon
