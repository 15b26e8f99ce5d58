#pragma once
// The format-neutral hyperlink the engine's parts exchange, and the process-wide slot through which
// low layers reach the two operations only the file-format layer implements.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tabulon {

enum class THyperLinkType : std::int32_t { Url = 0, LocalFile = 1, Unc = 2, CurrentWorkbook = 3 };

struct THyperLink {
  THyperLinkType LinkType = THyperLinkType::Url;
  // Displayed text.
  std::u16string Description;
  std::u16string TargetFrame;
  // The place inside the target: the part after "#".
  std::u16string TextMark;
  // URL, file path or network path; empty for a link into the same workbook.
  std::u16string Text;
  std::u16string ScreenTip;

  static THyperLink Create() { return THyperLink(); }
  static THyperLink Null() { return THyperLink(); }
  static THyperLink Create(THyperLinkType linkType, std::u16string text, std::u16string description,
                           std::u16string targetFrame, std::u16string textMark,
                           std::u16string screenTip = u"");
  // The tip alone does not make a link.
  bool IsNull() const {
    return LinkType == THyperLinkType::Url && Text.empty() && Description.empty() && TargetFrame.empty() &&
           TextMark.empty();
  }

  // A shape's link address split at the first "#": the part before is the target, the part after
  // the place inside it; the kind comes from the prefix.
  static THyperLink FromShapeAddress(std::u16string_view address, std::u16string screenTip,
                                     std::u16string targetFrame);
  // The shape address back: Text, "#" + TextMark, or Text + "#" + TextMark.
  std::u16string ShapeAddress() const;
};

// Implemented by the file-format layer and installed by the workbook interface at start-up.
class THLinkFactory {
 public:
  virtual ~THLinkFactory() = default;
  // data: the body of a binary hyperlink record (8 bytes of cell range, then the hyperlink object).
  virtual void GetHyperlinkProperties(std::span<const std::uint8_t> data, THyperLink& link) = 0;
  // The 16-bit password verifier of the binary format's obfuscation and sheet protection.
  virtual std::int32_t CalcHash(std::u16string_view password) = 0;

  // The slot owns the given factory; gives back the one installed before, if any.
  static std::unique_ptr<THLinkFactory> AssignFactory(std::unique_ptr<THLinkFactory> factory);
  static void ReleaseFactory();
};

// The installed factory; raises when none is installed.
THLinkFactory& HLinkFactory();

}  // namespace tabulon
