#pragma once
// Reads a DrawingML geometry element (custom geometry, or one preset definition) into a shape
// geometry, resolving every guide reference while it reads.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/shapes/shape_geom.h"

namespace tabulon {

class TOpenXmlReader;

class TXlsxShapeReader : public TTabulonObject {
 public:
  // The reader is not owned.
  explicit TXlsxShapeReader(TOpenXmlReader& reader);

  // Reads the element the reader stands on and leaves the reader on the tag after it.
  TShapeGeomPtr ReadShapeDef(const std::u16string& name);

  TShapeGuidePtr ReadGuide(IShapeGeom& geom);
  std::unique_ptr<TShapeFormula> GetShapeFmla(const std::u16string& text, IShapeGeom& geom);
  // A guide of the geometry or a built-in name, else a nameless constant of the integer text.
  TShapeGuidePtr GetGuide(const std::u16string& text, IShapeGeom& geom);
  static TPathFillMode GetPathFill(const std::u16string& text);

 private:
  bool IsDml(std::u16string_view localName) const;
  void Skip();
  void ReadGdLst(TShapeGuideList& list, IShapeGeom& geom);
  void ReadAhLst(TShapeAdjustHandleList& list, IShapeGeom& geom);
  void ReadCxnLst(TShapeConnectionList& list, IShapeGeom& geom);
  std::unique_ptr<TShapeTextRect> ReadRect(IShapeGeom& geom);
  void ReadPathLst(IShapeGeom& geom);
  std::unique_ptr<TShapePath> ReadPath(IShapeGeom& geom);
  TShapeGuidePtr GetGuideFromAtt(std::u16string_view att, IShapeGeom& geom);
  TShapeGuidePtr GetGuideFromAttAllowNull(std::u16string_view att, IShapeGeom& geom);
  std::vector<TShapePoint> ReadPts(IShapeGeom& geom, std::u16string_view childName);
  // Exactly one point child; core message 0 otherwise.
  TShapePoint ReadPoint(IShapeGeom& geom, std::u16string_view childName);
  std::u16string Att(std::u16string_view name) const;

  TOpenXmlReader& reader_;
  std::u16string ns_;
};

}  // namespace tabulon
