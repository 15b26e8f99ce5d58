#pragma once
// One user-defined document property as every part of the engine exchanges it, and the small
// document-properties object of the workbook interface.
#include <cstdint>
#include <string>

#include "engine/core/root_object.h"

namespace tabulon {

class TExcelFile;

// Identifier of a standard document property: summary identifiers as they are, document-summary
// identifiers plus 0xFFFF.
using TPropertyId = std::int32_t;
using TOlePropertyName = std::u16string;

// 0 text, 1 floating point, 2 32-bit integer, 3 Boolean, 4 date and time, 5 any other value type
// kept as text under the element name it was read with.
enum class TDocumentCustomPropertyType : std::int32_t {
  Text = 0,
  Number = 1,
  Integer = 2,
  Boolean = 3,
  DateTime = 4,
  Other = 5
};

struct TDocumentCustomProperty {
  std::u16string Name;
  std::u16string FmtId;
  std::int32_t PropId = 0;
  std::u16string LinkTarget;
  std::u16string VtName;
  TDocumentCustomPropertyType Kind = TDocumentCustomPropertyType::Text;
  std::u16string Value;

  static TDocumentCustomProperty Create(std::u16string name, std::u16string fmtId, std::int32_t propId,
                                        std::u16string linkTarget, TDocumentCustomPropertyType kind,
                                        std::u16string value);
  static TDocumentCustomProperty Create(std::u16string name, std::u16string fmtId, std::int32_t propId,
                                        std::u16string linkTarget, TDocumentCustomPropertyType kind,
                                        std::u16string value, std::u16string vtName);
  // Empty texts, identifier 0, kind 5.
  static TDocumentCustomProperty Get_Empty();
  friend bool operator==(const TDocumentCustomProperty&, const TDocumentCustomProperty&) = default;
};

// By identifier, then by format identifier compared by code units.
struct TDocumentCustomPropertyComparer {
  static std::int32_t Compare(const TDocumentCustomProperty& a, const TDocumentCustomProperty& b);
  bool operator()(const TDocumentCustomProperty& a, const TDocumentCustomProperty& b) const {
    return Compare(a, b) < 0;
  }
};

class TDocumentProperties : public TTabulonObject {
 public:
  explicit TDocumentProperties(TExcelFile* owner) : Owner(owner) {}
  // Not owned.
  TExcelFile* Owner;
};

}  // namespace tabulon
