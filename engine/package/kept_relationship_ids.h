#pragma once
// The relationship ids that XML kept as read names, and that XML without those whose parts a save
// does not write.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

// A relationship id an element as read names: the attribute as written, and whether it is on
// the outermost element.
struct TNamedId {
  std::u16string Attribute;
  std::u16string Id;
  bool OnRoot = false;
};

// The attributes in the relationships namespace (either form). None for XML that declares no such
// namespace or that does not read as XML (a fragment kept by hand): that goes back as it is.
std::vector<TNamedId> NamedRelationshipIds(const std::u16string& xml);
// The outermost element's start tag without the attribute.
std::u16string WithoutRootAttribute(std::u16string xml, std::u16string_view attribute);
// The XML without every element that names an id written is false for; the outermost element
// loses only the attribute. leftOut tells whether anything went.
std::u16string WithoutUnwrittenIds(std::u16string xml,
                                   const std::function<bool(const std::u16string&)>& written, bool& leftOut);
// The XML without each child of the outermost element that names an id written is false for, each
// child standing alone; empty when none is left, or when the outermost element names such an id.
// leftOut tells whether anything went.
std::u16string WithoutChildrenNamingUnwrittenIds(std::u16string xml,
                                                 const std::function<bool(const std::u16string&)>& written,
                                                 bool& leftOut);

}  // namespace tabulon
