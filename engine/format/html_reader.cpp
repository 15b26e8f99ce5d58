/*
 * Turns a small subset of HTML into rich text in two passes. THtmlParsedString first splits the
 * markup into plain text and a list of tags, each with the index of the character it stands
 * before. TRichStringHtml::SetFromHtml then replays those tags in order on a copy of the cell font
 * and records a run where the font has changed. GetFontDef applies one tag and uses TFontState as
 * the stack from which closing tags of font-like elements restore the earlier font. Collapsed
 * spaces and the breaks owed by block tags wait as flags that later text or tags settle.
 */
#include "engine/format/html_reader.h"

#include <array>
#include <cmath>
#include <limits>

#include "engine/core/hashed_switches.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/rich_string.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/value_conversions.h"
#include "engine/format/html_entities.h"
#include "engine/format/rich_string_html.h"
#include "engine/graphics/ui_color.h"
#include "engine/styles/drawing_color.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

namespace {

bool IsHtmlWhiteSpace(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'\u200B';
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string AsciiLower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = AsciiLower(c);
  return out;
}

bool IsSpace(char16_t c) { return Char_IsWhitespace(c); }

// The point sizes of the HTML font sizes 1 to 7.
constexpr std::array<double, 7> kHtmlPointSizes = {8, 9, 12, 14, 18, 24, 34};

// Heading sizes in twentieths of a point, H1 to H6.
constexpr std::array<std::int32_t, 6> kHeadingSize20 = {480, 360, 270, 240, 200, 150};

enum TagKey : std::int32_t {
  NoTag = 0,
  TagB,
  TagEndB,
  TagI,
  TagEndI,
  TagS,
  TagEndS,
  TagSub,
  TagEndSub,
  TagSup,
  TagEndSup,
  TagU,
  TagEndU,
  TagTT,
  TagFont,
  TagBig,
  TagSmall,
  TagH1,  // H1 to H6 follow in order
  // Leaves six consecutive heading keys, so key - TagH1 indexes kHeadingSize20: h3 gives 2, which
  // is 270 twentieths or 13.5 points.
  TagPop = TagH1 + 6,
};

const THashedSwitch& TagSwitch() {
  static const THashedSwitch sw = {
      {u"b", TagB},       {u"strong", TagB},    {u"/b", TagEndB},   {u"/strong", TagEndB},
      {u"i", TagI},       {u"em", TagI},        {u"/i", TagEndI},   {u"/em", TagEndI},
      {u"s", TagS},       {u"strike", TagS},    {u"/s", TagEndS},   {u"/strike", TagEndS},
      {u"sub", TagSub},   {u"/sub", TagEndSub}, {u"sup", TagSup},   {u"/sup", TagEndSup},
      {u"u", TagU},       {u"/u", TagEndU},     {u"tt", TagTT},     {u"font", TagFont},
      {u"big", TagBig},   {u"small", TagSmall}, {u"h1", TagH1},     {u"h2", TagH1 + 1},
      {u"h3", TagH1 + 2}, {u"h4", TagH1 + 3},   {u"h5", TagH1 + 4}, {u"h6", TagH1 + 5},
      {u"/tt", TagPop},   {u"/font", TagPop},   {u"/big", TagPop},  {u"/small", TagPop},
      {u"/h1", TagPop},   {u"/h2", TagPop},     {u"/h3", TagPop},   {u"/h4", TagPop},
      {u"/h5", TagPop},   {u"/h6", TagPop}};
  return sw;
}

bool IsAttrNameChar(char16_t c) { return Char_IsLetterOrDigit(c) || c == u'-' || c == u'_'; }

bool IsAttrValue(char16_t c) {
  return Char_IsLetterOrDigit(c) || c == u'_' || c == u'-' || c == u'.' || c == u':' || c == u'#' ||
         c == u'+';
}

// One attribute from pos on; false at the first text that is no attribute.
bool GetAttr(std::u16string_view text, std::size_t& pos, std::u16string_view& name,
             std::u16string_view& value) {
  // pos is the caller's cursor: repeated calls walk the tag from attribute to attribute. A true
  // result has passed an equals sign, so a loop over this function ends.
  const std::size_t n = text.size();
  while (pos < n && IsSpace(text[pos])) ++pos;
  const std::size_t nameStart = pos;
  while (pos < n && IsAttrNameChar(text[pos])) ++pos;
  name = text.substr(nameStart, pos - nameStart);
  while (pos < n && IsSpace(text[pos])) ++pos;
  // A name without a value ends the scan: in "font nowrap color=red" the character after the
  // spaces is "c", so the colour is not read.
  if (pos + 1 >= n || text[pos] != u'=') return false;
  ++pos;
  while (pos < n && IsSpace(text[pos])) ++pos;
  // "=" and nothing but white space: no attribute.
  if (pos >= n) return false;
  const char16_t quote = text[pos];
  if (quote == u'"' || quote == u'\'') {
    const std::size_t close = text.find(quote, pos + 1);
    if (close == std::u16string_view::npos) return false;
    value = text.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    return true;
  }
  const std::size_t valueStart = pos;
  while (pos < n && IsAttrValue(text[pos])) ++pos;
  value = text.substr(valueStart, pos - valueStart);
  return true;
}

// A decimal number names a binary colour index: 8..63 the palette entries, 64 and up the system
// colours; below 8 the first palette entries.
TUIColor GetMsHtmlColor(TExcelFile* workbook, std::u16string_view text) {
  std::int32_t n;
  if (!TbnMisc::TryParse(text, n)) return THtmlColors::GetColor(text);
  if (n >= 64) {
    const TDrawingColor system = TDrawingColor::SysColorFromBiff8(n);
    if (system == TDrawingColor::Get_Transparent()) return TUIColor::Empty();
    return system.ToColor(workbook);
  }
  // Palette indexes are shifted down by 7, so 8 becomes 1 and 63 becomes 56; a number up to 7 is
  // used as it stands.
  return TExcelColor::FromIndex(n > 7 ? n - 7 : n).ToColor(workbook);
}

std::u16string_view Trim(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool ReadNumber(std::u16string_view text, double& rounded) {
  double d;
  if (!ConvertToNumber(text, false, d) || !std::isfinite(d)) return false;
  rounded = TbnMath::Round(d);
  return true;
}

// The step of the HTML scale that a size falls in: the first whose midpoint with the next one is
// not below it.
int HtmlStepOf(double points) {
  // For 11 points the midpoints 8.5 and 10.5 are too low and 13 is not, which gives step 3. A size
  // exactly on a midpoint takes the lower step, so 10.5 gives 2.
  for (int k = 1; k <= 6; ++k) {
    if ((kHtmlPointSizes[k - 1] + kHtmlPointSizes[k]) / 2 >= points) return k;
  }
  return 7;
}

// The attributes of a FONT-like tag. Names are compared without case; values are read as
// written, so a FACE keeps the case of its name.
void DoFont(std::u16string_view tagText, std::size_t pos, TTbnFont& font, TExcelFile* workbook,
            bool sizesInTwentieths) {
  std::u16string_view name, value;
  // Attributes take effect in the order written. An unreadable colour or size leaves the function
  // at once: what came before stays applied, what follows is not read.
  while (GetAttr(tagText, pos, name, value)) {
    const std::u16string key = AsciiLower(name);
    if (key == u"color") {
      const TUIColor color = GetMsHtmlColor(workbook, value);
      if (color.IsEmpty()) return;
      font.Color = TExcelColor::FromUIColor(color);
    } else if (key == u"face") {
      // Of a list such as "Arial, Helvetica" the first family counts; without a comma find returns
      // npos and substr takes the whole value.
      const std::u16string_view face = value.substr(0, value.find(u','));
      // An empty name would be the null font.
      if (face.empty()) continue;
      font.Scheme = TFontScheme::None;
      font.Name = std::u16string(face);
    } else if (key == u"size") {
      double number;
      // Here the size is absolute, 240 meaning 12 points, and a sign does not make it relative.
      // The range test comes before the cast, which is undefined for a double that does not fit.
      if (sizesInTwentieths) {
        if (!ReadNumber(value, number) || number < std::numeric_limits<std::int32_t>::min() ||
            number > std::numeric_limits<std::int32_t>::max())
          return;
        font.Size20 = static_cast<std::int32_t>(number);
        continue;
      }
      const std::u16string_view trimmed = Trim(value);
      if (trimmed.empty()) return;
      if (!ReadNumber(trimmed, number)) return;
      double step = number;
      // A signed size is relative to the current font: at 12 points the step is 3, so "+1" gives
      // step 4, 14 points, stored as 280.
      if (trimmed[0] == u'+' || trimmed[0] == u'-') step += HtmlStepOf(font.Size20 / 20.0);
      // Keeps the table index within 0 to 6, so "+9" ends at 34 points.
      step = std::clamp(step, 1.0, 7.0);
      font.Size20 = static_cast<std::int32_t>(20 * kHtmlPointSizes[static_cast<std::size_t>(step) - 1]);
    }
  }
}

void GetFontDef(std::u16string_view tagText, TTbnFont& font, TFontState& state, TExcelFile* workbook,
                bool sizesInTwentieths) {
  std::size_t nameEnd = 0;
  while (nameEnd < tagText.size() && !IsSpace(tagText[nameEnd])) ++nameEnd;
  const std::u16string name = AsciiLower(tagText.substr(0, nameEnd));
  const std::int32_t key = TagSwitch().Find(name);
  // Bold, italic, strike, underline and sub or superscript change the font without the stack, so
  // one end tag of B ends bold however often it was opened, and even when the cell font is bold.
  // The pushing tags save the whole font: at the end of FONT a bold switched on inside is lost
  // too.
  switch (key) {
    case NoTag:
      return;
    case TagB:
      font.Style |= TTbnFontStyles::Bold;
      return;
    case TagEndB:
      font.Style &= static_cast<std::uint16_t>(~TTbnFontStyles::Bold);
      return;
    case TagI:
      font.Style |= TTbnFontStyles::Italic;
      return;
    case TagEndI:
      font.Style &= static_cast<std::uint16_t>(~TTbnFontStyles::Italic);
      return;
    case TagS:
      font.Style |= TTbnFontStyles::StrikeOut;
      return;
    case TagEndS:
      font.Style &= static_cast<std::uint16_t>(~TTbnFontStyles::StrikeOut);
      return;
    case TagSub:
      font.Style |= TTbnFontStyles::Subscript;
      return;
    case TagEndSub:
      font.Style &= static_cast<std::uint16_t>(~TTbnFontStyles::Subscript);
      return;
    case TagSup:
      font.Style |= TTbnFontStyles::Superscript;
      return;
    case TagEndSup:
      font.Style &= static_cast<std::uint16_t>(~TTbnFontStyles::Superscript);
      return;
    case TagU:
      font.Underline = TTbnUnderline::Single;
      return;
    case TagEndU:
      font.Underline = TTbnUnderline::None;
      return;
    case TagTT:
      state.Push(font);
      font.Name = u"Courier New";
      return;
    case TagFont:
      state.Push(font);
      DoFont(tagText, nameEnd, font, workbook, sizesInTwentieths);
      return;
    case TagBig:
      state.Push(font);
      // Runs a ready-made attribute through DoFont, starting just after "font", to reuse the
      // relative sizes. The flag is false because "+1" is a step, not twentieths.
      DoFont(u"font size = \"+1\"", 4, font, workbook, false);
      return;
    case TagSmall:
      state.Push(font);
      DoFont(u"font size = \"-1\"", 4, font, workbook, false);
      return;
    case TagPop:
      // The end tag is not matched with its start tag: whichever element was pushed last is
      // undone.
      state.Pop(font);
      return;
    default:
      state.Push(font);
      font.Size20 = kHeadingSize20[static_cast<std::size_t>(key - TagH1)];
      font.Style |= TTbnFontStyles::Bold;
      return;
  }
}

}  // namespace

bool THtmlParsedString::IsTag(std::u16string_view tagText, std::u16string_view name) {
  if (tagText.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (AsciiLower(tagText[i]) != AsciiLower(name[i])) return false;
  return tagText.size() == name.size() || !Char_IsLetterOrDigit(tagText[name.size()]);
}

void THtmlParsedString::Parse(std::u16string_view html) {
  text_.clear();
  positionTags_ = TPositionTags::Create();
  pendingSpace_ = false;
  preDepth_ = 0;
  gtSearched_ = false;
  std::size_t i = 0;
  while (i < html.size()) {
    const char16_t c = html[i];
    if (c == u'&') {
      i = AddEntity(html, i);
    } else if (c == u'<') {
      i = AddTag(html, i);
    } else if (IsHtmlWhiteSpace(c)) {
      if (preDepth_ > 0) {
        // Drops the carriage return, so that CR LF inside PRE yields one line feed.
        if (c != u'\r') Append(c);
      } else if (!text_.empty() && text_.back() != u' ' && text_.back() != u'\n') {
        // A space is owed, not written: a stretch of white space gives one, and one still owed
        // when the input ends is left out. At the start, or after a space or line feed, none is
        // owed.
        pendingSpace_ = true;
      }
      ++i;
    } else {
      Append(c);
      ++i;
    }
  }
  // Done after the loop so that no-break spaces are not taken for collapsible ones when the last
  // character is tested. One character replaces another, so tag positions stay valid.
  ReplaceNbsp();
  tags_ = positionTags_.ConvertToArray();
}

void THtmlParsedString::Append(char16_t c) {
  if (pendingSpace_) {
    text_ += u' ';
    pendingSpace_ = false;
  }
  if (positionTags_.PendingLineBreak) {
    if (!text_.empty() && text_.back() != u'\n') text_ += u'\n';
    positionTags_.PendingLineBreak = false;
  }
  if (positionTags_.PendingParagraph) {
    // Adds the second line feed of a blank line. For "a", a P tag and "b", the tag writes the
    // first at once; then "b" finds "a" before the last character and adds another, giving a, two
    // line feeds, b.
    if (text_.size() >= 2 && text_[text_.size() - 2] != u'\n') text_ += u'\n';
    positionTags_.PendingParagraph = false;
  }
  text_ += c;
}

std::size_t THtmlParsedString::AddEntity(std::u16string_view html, std::size_t amp) {
  const std::size_t limit = std::min(html.size(), amp + 2 + THtmlEntities::Get_MaxNameLength());
  std::size_t semicolon = amp + 1;
  while (semicolon < limit && html[semicolon] != u';') ++semicolon;
  std::int32_t code;
  if (semicolon < limit && semicolon > amp + 1 &&
      THtmlEntities::TryNameToCode(html.substr(amp + 1, semicolon - amp - 1), code)) {
    // Codes above 0xFFFF need a surrogate pair: for 0x1F600 v is 0xF600, which gives 0xD83D and
    // 0xDE00.
    if (code > 0xFFFF) {
      const std::int32_t v = code - 0x10000;
      Append(static_cast<char16_t>(0xD800 + (v >> 10)));
      Append(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      Append(static_cast<char16_t>(code));
    }
    return semicolon + 1;
  }
  Append(u'&');
  return amp + 1;
}

std::size_t THtmlParsedString::AddTag(std::u16string_view html, std::size_t lt) {
  // Remembered between calls, so that many "<" without a ">" do not rescan the rest each time.
  if (!gtSearched_ || (nextGt_ != std::u16string_view::npos && nextGt_ <= lt)) {
    nextGt_ = html.find(u'>', lt + 1);
    gtSearched_ = true;
  }
  const std::size_t gt = nextGt_;
  if (gt == std::u16string_view::npos || gt == lt + 1) {
    Append(u'<');
    return lt + 1;
  }
  const std::u16string_view tag = html.substr(lt + 1, gt - lt - 1);
  if (IsTag(tag, u"br")) {
    Append(u'\n');
    return gt + 1;
  }
  if (IsTag(tag, u"p") || IsTag(tag, u"/p")) {
    positionTags_.PendingLineBreak = true;
    positionTags_.PendingParagraph = true;
    if (text_.empty() || text_.back() != u'\n') {
      pendingSpace_ = false;
      text_ += u'\n';
    }
    return gt + 1;
  }
  if (IsTag(tag, u"pre")) ++preDepth_;
  if (IsTag(tag, u"/pre")) --preDepth_;
  static constexpr std::u16string_view kBreaking[] = {u"div", u"h1",  u"h2",   u"h3",  u"h4",
                                                      u"h5",  u"h6",  u"/div", u"/h1", u"/h2",
                                                      u"/h3", u"/h4", u"/h5",  u"/h6"};
  for (const std::u16string_view name : kBreaking) {
    if (IsTag(tag, name)) {
      // The break waits for the next character, but the tag's position is taken below, ahead of
      // it: for "a", H1, "b" the tag stands at 1 and the line feed already has the heading font.
      positionTags_.PendingLineBreak = true;
      break;
    }
  }
  // Written before the position is taken, so the space belongs to the text in front of the tag,
  // and white space right after the tag adds no second one.
  if (pendingSpace_) {
    text_ += u' ';
    pendingSpace_ = false;
  }
  positionTags_.Tags.push_back(
      THtmlTag::Create(static_cast<std::int32_t>(text_.size()), std::u16string(tag)));
  return gt + 1;
}

void THtmlParsedString::ReplaceNbsp() {
  for (char16_t& c : text_)
    if (c == u'\u00A0') c = u' ';
}

void TFontState::Pop(TTbnFont& font) {
  if (stack_.empty()) return;
  font = std::move(stack_.back());
  stack_.pop_back();
}

TRichString TRichStringHtml::FromHtml(std::u16string_view html, const TTbnFormat& format,
                                      TExcelFile* workbook) {
  TRichString rs;
  SetFromHtml(rs, html, format, workbook);
  return rs;
}

void TRichStringHtml::SetFromHtml(TRichString& rs, std::u16string_view html, const TTbnFormat& format,
                                  TExcelFile* workbook, bool sizesInTwentieths) {
  const THtmlParsedString parsed(html);
  const std::u16string& text = parsed.Text();
  const std::vector<THtmlTag>& tags = parsed.Tags();
  TTbnFont current = format.Font;
  TTbnFont lastRunFont = current;
  TFontState state;
  std::vector<TRTFRun> runs;
  std::size_t i = 0;
  while (i < tags.size()) {
    const std::int32_t position = tags[i].Position;
    for (; i < tags.size() && tags[i].Position == position; ++i)
      GetFontDef(tags[i].Text, current, state, workbook, sizesInTwentieths);
    // A change at the end of the text covers no character and gets no run. For "a", B, "b", end of
    // B, "c" the runs start at 1, bold, and at 2, back to the cell font.
    if (current != lastRunFont && !text.empty() && position < static_cast<std::int32_t>(text.size())) {
      runs.push_back(TRTFRun::Create(position, current));
      lastRunFont = current;
    }
  }
  rs = TRichString(text, runs);
}

}  // namespace tabulon
