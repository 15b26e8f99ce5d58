/*
 * Builds custom property records and gives them a fixed order. The longer Create runs through the
 * shorter one, which leaves VtName empty, and the comparer sorts by PropId with FmtId as
 * tie-breaker.
 */
#include "engine/core/document_custom_property.h"

#include <utility>

namespace tabulon {

TDocumentCustomProperty TDocumentCustomProperty::Create(std::u16string name, std::u16string fmtId,
                                                        std::int32_t propId, std::u16string linkTarget,
                                                        TDocumentCustomPropertyType kind,
                                                        std::u16string value) {
  TDocumentCustomProperty p;
  p.Name = std::move(name);
  p.FmtId = std::move(fmtId);
  p.PropId = propId;
  p.LinkTarget = std::move(linkTarget);
  p.Kind = kind;
  p.Value = std::move(value);
  return p;
}

TDocumentCustomProperty TDocumentCustomProperty::Create(std::u16string name, std::u16string fmtId,
                                                        std::int32_t propId, std::u16string linkTarget,
                                                        TDocumentCustomPropertyType kind,
                                                        std::u16string value, std::u16string vtName) {
  TDocumentCustomProperty p =
      Create(std::move(name), std::move(fmtId), propId, std::move(linkTarget), kind, std::move(value));
  p.VtName = std::move(vtName);
  return p;
}

TDocumentCustomProperty TDocumentCustomProperty::Get_Empty() {
  TDocumentCustomProperty p;
  // Must be set here, since a default-constructed record has kind Text.
  p.Kind = TDocumentCustomPropertyType::Other;
  return p;
}

// Name, Value and the other fields take no part, so two records can compare as 0 and still differ
// under operator==.
std::int32_t TDocumentCustomPropertyComparer::Compare(const TDocumentCustomProperty& a,
                                                      const TDocumentCustomProperty& b) {
  // Compared rather than subtracted, because a difference of two 32-bit identifiers can overflow.
  // PropId 2 sorts before 10 whatever their FmtId.
  if (a.PropId != b.PropId) return a.PropId < b.PropId ? -1 : 1;
  const std::int32_t c = a.FmtId.compare(b.FmtId);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace tabulon
