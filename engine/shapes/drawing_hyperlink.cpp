/*
 * Turns a cell's hyperlink into the form shapes and text runs use, and back. The cell link keeps
 * address and place apart; the drawing link keeps one string, so JoinTextAndMark builds it on the
 * way in and ParseUrl cuts it on the way out. The link kind is not stored in that string:
 * GetLinkType works it out again from the prefix.
 */
#include "engine/shapes/drawing_hyperlink.h"

#include "engine/core/tbn_strings.h"

namespace tabulon {

TDrawingHyperlink::TDrawingHyperlink(const THyperLink& link) {
  if (link.IsNull()) return;
  Uri = JoinTextAndMark(link.Text, link.TextMark);
  TargetFrame = link.TargetFrame;
  Tooltip = link.ScreenTip;
  // A null cell link returns before this line, so its History stays false like that of the empty
  // link.
  History = true;
}

TDrawingHyperlink TDrawingHyperlink::Create(std::u16string uri, std::u16string targetFrame,
                                            std::u16string tooltip, std::u16string action,
                                            bool highlightClick, bool history, bool endSound) {
  TDrawingHyperlink h;
  h.Uri = std::move(uri);
  h.TargetFrame = std::move(targetFrame);
  h.History = history;
  h.HighlightClick = highlightClick;
  h.EndSound = endSound;
  h.Tooltip = std::move(tooltip);
  h.Action = std::move(action);
  return h;
}

std::int32_t TDrawingHyperlink::CompareTo(const TDrawingHyperlink& other) const {
  // Texts compare by code unit, so addresses that differ just in letter case are different links.
  if (std::int32_t r = Uri.compare(other.Uri)) return r < 0 ? -1 : 1;
  if (std::int32_t r = TargetFrame.compare(other.TargetFrame)) return r < 0 ? -1 : 1;
  if (std::int32_t r = Tooltip.compare(other.Tooltip)) return r < 0 ? -1 : 1;
  if (std::int32_t r = Action.compare(other.Action)) return r < 0 ? -1 : 1;
  if (std::int32_t r = CompareToValues(std::int32_t{HighlightClick}, std::int32_t{other.HighlightClick}))
    return r;
  if (std::int32_t r = CompareToValues(std::int32_t{History}, std::int32_t{other.History})) return r;
  return CompareToValues(std::int32_t{EndSound}, std::int32_t{other.EndSound});
}

std::u16string TDrawingHyperlink::JoinTextAndMark(std::u16string_view text, std::u16string_view mark) {
  if (mark.empty()) return std::u16string(text);
  std::u16string result(text);
  result += u'#';
  result += mark;
  return result;
}

void TDrawingHyperlink::ParseUrl(std::u16string_view url, std::u16string& text, std::u16string& mark) {
  text.clear();
  mark.clear();
  if (url.empty()) return;
  const std::size_t hash = url.find(u'#');
  if (hash == std::u16string_view::npos) {
    text = url;
    return;
  }
  text = url.substr(0, hash);
  mark = url.substr(hash + 1);
}

THyperLinkType TDrawingHyperlink::GetLinkType() const {
  std::u16string_view uri = Uri;
  if (uri.empty() || uri.starts_with(u"#")) return THyperLinkType::CurrentWorkbook;
  if (uri.starts_with(u"file:///\\")) return THyperLinkType::Unc;
  if (uri.starts_with(u"file:///")) return THyperLinkType::LocalFile;
  return THyperLinkType::Url;
}

TDrawingHyperlink::operator THyperLink() const {
  if (IsNull()) return THyperLink::Null();
  std::u16string text;
  std::u16string mark;
  ParseUrl(Uri, text, mark);
  // "#Sheet2!A1" gives CurrentWorkbook with an empty text and the mark "Sheet2!A1".
  return THyperLink::Create(GetLinkType(), std::move(text), u"", TargetFrame, std::move(mark), Tooltip);
}

}  // namespace tabulon
