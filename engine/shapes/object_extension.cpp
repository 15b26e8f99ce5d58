#include "engine/shapes/object_extension.h"

namespace tabulon {

std::unique_ptr<TXlsxObjectExtension> TXlsxObjectExtension::MemberwiseClone() const {
  auto copy = std::make_unique<TXlsxObjectExtension>();
  copy->Xml = Xml;
  copy->ExtensionType = ExtensionType;
  return copy;
}

std::unique_ptr<TXlsxObjectExtension> TXlsxWebExtension::MemberwiseClone() const {
  auto copy = std::make_unique<TXlsxWebExtension>(nullptr);
  copy->Xml = Xml;
  copy->ExtensionType = ExtensionType;
  copy->Parts = Parts;
  return copy;
}

std::unique_ptr<TXlsxObjectExtension> TXlsxWebExtension::Clone() const {
  // A failing deep copy leaves through the exception; the half-made copy goes with its owner.
  std::unique_ptr<TXlsxObjectExtension> copy = MemberwiseClone();
  auto& web = static_cast<TXlsxWebExtension&>(*copy);
  if (Parts != nullptr) web.Parts = Parts->Clone();
  return copy;
}

}  // namespace tabulon
