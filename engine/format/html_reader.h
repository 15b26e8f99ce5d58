#pragma once
// Reading rich text from a small subset of HTML: the markup is split into plain text and the tags
// with their text positions, then the tags are applied to a font in order. Only presentation is
// read; nothing in the HTML is an error, and what cannot be read as markup stays text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/tbn_font.h"

namespace tabulon {

struct THtmlTag {
  // Everything between "<" and ">", as written.
  std::u16string Text;
  // The index of the plain-text character that follows the tag.
  std::int32_t Position = 0;

  static THtmlTag Create(std::int32_t position, std::u16string text) { return {std::move(text), position}; }
};

struct TPositionTags {
  std::vector<THtmlTag> Tags;
  // A line feed is due before the next character.
  bool PendingLineBreak = false;
  // A blank line is due before the next character.
  bool PendingParagraph = false;

  static TPositionTags Create() { return {}; }
  std::vector<THtmlTag> ConvertToArray() const { return Tags; }
};

class THtmlParsedString {
 public:
  THtmlParsedString() = default;
  explicit THtmlParsedString(std::u16string_view html) { Parse(html); }

  const std::u16string& Text() const { return text_; }
  // In the order met; positions never decrease.
  const std::vector<THtmlTag>& Tags() const { return tags_; }

  // Whether the tag text starts with the element name (letters compared without case) and the
  // name is not the start of a longer one: "br" is a BR tag, "pre" is not a P tag.
  static bool IsTag(std::u16string_view tagText, std::u16string_view name);

 private:
  void Parse(std::u16string_view html);
  void Append(char16_t c);
  // Both return the index of the next character to read.
  std::size_t AddEntity(std::u16string_view html, std::size_t amp);
  std::size_t AddTag(std::u16string_view html, std::size_t lt);
  void ReplaceNbsp();

  std::u16string text_;
  std::vector<THtmlTag> tags_;
  TPositionTags positionTags_;
  bool pendingSpace_ = false;
  std::int32_t preDepth_ = 0;
  // The first ">" after the last "<" read; npos once none is left.
  std::size_t nextGt_ = 0;
  bool gtSearched_ = false;
};

// The fonts that nested elements will return to.
class TFontState {
 public:
  void Push(const TTbnFont& font) { stack_.push_back(font); }
  // The font becomes the most recently pushed one; nothing happens when none is left.
  void Pop(TTbnFont& font);

 private:
  std::vector<TTbnFont> stack_;
};

}  // namespace tabulon
