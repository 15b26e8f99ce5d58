#pragma once
// The DrawingML hyperlink of a shape or a text run, and its exchange with the cell hyperlink.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/hyperlink.h"

namespace tabulon {

class TDrawingHyperlink {
 public:
  // The address; a place inside the target follows a "#".
  std::u16string Uri;
  std::u16string TargetFrame;
  // True when a file leaves the attribute out; the empty link has it false.
  bool History = false;
  bool HighlightClick = false;
  bool EndSound = false;
  std::u16string Tooltip;
  std::u16string Action;

  TDrawingHyperlink() = default;
  // A null cell link gives the null link; kind and description are not carried.
  TDrawingHyperlink(const THyperLink& link);  // NOLINT(google-explicit-constructor)

  static TDrawingHyperlink Create() { return {}; }
  static TDrawingHyperlink Null() { return {}; }
  // Note the argument order differs from the field order.
  static TDrawingHyperlink Create(std::u16string uri, std::u16string targetFrame, std::u16string tooltip,
                                  std::u16string action, bool highlightClick, bool history, bool endSound);

  // Only the address decides.
  bool IsNull() const { return Uri.empty(); }
  bool HasValue() const { return !Uri.empty(); }
  TDrawingHyperlink Clone() const { return *this; }
  // A null link with leftover fields becomes the fully empty one.
  TDrawingHyperlink CloneLink() const { return IsNull() ? Null() : Clone(); }

  std::int32_t CompareTo(const TDrawingHyperlink& other) const;
  bool Equals(const TDrawingHyperlink& other) const { return CompareTo(other) == 0; }
  friend bool operator==(const TDrawingHyperlink& a, const TDrawingHyperlink& b) { return a.Equals(b); }

  static std::u16string JoinTextAndMark(std::u16string_view text, std::u16string_view mark);
  // Split at the first "#"; later ones stay in the mark.
  static void ParseUrl(std::u16string_view url, std::u16string& text, std::u16string& mark);
  THyperLinkType GetLinkType() const;

  // A null link gives the null cell link; action, history, highlight and sound are dropped.
  operator THyperLink() const;  // NOLINT(google-explicit-constructor)
};

}  // namespace tabulon
