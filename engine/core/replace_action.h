#pragma once
// Carriers the workbook interface passes to and from its callers: the argument of the
// find-and-replace callback, and one custom XML part of an Open XML package.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/root_object.h"
#include "engine/core/uri_base64_guid.h"

namespace tabulon {

// Describes a found cell and the value about to be written; the handler may change NewValue and
// answers through Handled.
class TReplaceAction : public TTabulonObject {
 public:
  TReplaceAction(std::int32_t row, std::int32_t col, std::int32_t sheetIndex, std::int32_t tag,
                 const TCellValue& newValue)
      : Row(row), Col(col), Tag(tag), SheetIndex(sheetIndex), NewValue(newValue) {}

  std::int32_t Row;
  std::int32_t Col;
  // A value of the found cell that the search passes through unchanged.
  std::int32_t Tag;
  // 1-based.
  std::int32_t SheetIndex;
  TCellValue NewValue;
  // 1 for the first cell a replace rewrites, then counting up.
  std::int32_t ReplacementNumber = 0;
  // The format the cell is written with; the handler may change it.
  std::int32_t XF = -1;
  bool Handled = false;
};

struct TCustomXmlPart {
  TGuid Id;
  std::u16string Xml;

  static TCustomXmlPart Create(const TGuid& id, std::u16string xml, std::span<const std::u16string> schemas);
  // Copies: callers never share the stored array.
  std::vector<std::u16string> Schemas() const { return schemas_; }
  void Set_Schemas(std::span<const std::u16string> schemas) {
    schemas_.assign(schemas.begin(), schemas.end());
  }

 private:
  std::vector<std::u16string> schemas_;
};

inline TCustomXmlPart TCustomXmlPart::Create(const TGuid& id, std::u16string xml,
                                             std::span<const std::u16string> schemas) {
  TCustomXmlPart part;
  part.Id = id;
  part.Xml = std::move(xml);
  part.Set_Schemas(schemas);
  return part;
}

}  // namespace tabulon
