/*
 * Builds hyperlink values, converts between a shape's single address string and the split form,
 * and holds the process-wide link factory. A factory must be assigned before HLinkFactory is
 * called, and the slot owns it until it is replaced or released.
 */
#include "engine/core/hyperlink.h"

#include <utility>

#include "engine/core/core_errors.h"

namespace tabulon {
namespace {

std::unique_ptr<THLinkFactory>& FactorySlot() {
  static std::unique_ptr<THLinkFactory> slot;
  return slot;
}

}  // namespace

THyperLink THyperLink::Create(THyperLinkType linkType, std::u16string text, std::u16string description,
                              std::u16string targetFrame, std::u16string textMark, std::u16string screenTip) {
  THyperLink link;
  link.LinkType = linkType;
  link.Text = std::move(text);
  link.Description = std::move(description);
  link.TargetFrame = std::move(targetFrame);
  link.TextMark = std::move(textMark);
  link.ScreenTip = std::move(screenTip);
  return link;
}

THyperLink THyperLink::FromShapeAddress(std::u16string_view address, std::u16string screenTip,
                                        std::u16string targetFrame) {
  THyperLink link;
  if (address.empty() || address.starts_with(u"#")) {
    link.LinkType = THyperLinkType::CurrentWorkbook;
  } else if (address.starts_with(u"file:///\\")) {
    link.LinkType = THyperLinkType::Unc;
  } else if (address.starts_with(u"file:///")) {
    link.LinkType = THyperLinkType::LocalFile;
  }
  const std::size_t hash = address.find(u'#');
  link.Text = std::u16string(address.substr(0, hash));
  if (hash != std::u16string_view::npos) link.TextMark = std::u16string(address.substr(hash + 1));
  link.ScreenTip = std::move(screenTip);
  link.TargetFrame = std::move(targetFrame);
  return link;
}

// An address ending in a bare "#" comes back without it, since an empty mark adds nothing.
std::u16string THyperLink::ShapeAddress() const {
  if (TextMark.empty()) return Text;
  if (Text.empty()) return u"#" + TextMark;
  return Text + u"#" + TextMark;
}

std::unique_ptr<THLinkFactory> THLinkFactory::AssignFactory(std::unique_ptr<THLinkFactory> factory) {
  // Passing null empties the slot and still returns the old factory.
  return std::exchange(FactorySlot(), std::move(factory));
}

void THLinkFactory::ReleaseFactory() { FactorySlot().reset(); }

THLinkFactory& HLinkFactory() {
  if (FactorySlot() == nullptr) {
    RaiseBaseException(
        u"Tabulon has not been initialized for the current platform. Make sure you add \"uses "
        u"Tabulon.XlsAdapter\" to your uses list");
  }
  return *FactorySlot();
}

}  // namespace tabulon
