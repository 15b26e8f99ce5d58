/*
 * Implements the text of shapes as paragraphs made of formatted runs, with ordering, plain-text
 * access and conversion to and from the cell rich string. The two models differ: a cell string is
 * one text with a list of format start positions, while drawing text is cut at line feeds and each
 * run owns its characters. ToRichString joins the pieces and records positions through GetRTFRun.
 * FromRichString completes the position list with CalcRTFRunArray, splits the text into lines and
 * lets GetRuns and CalcRun cut each line by format, with GetTextProps translating the fonts.
 */
#include "engine/shapes/drawing_text.h"

#include <algorithm>
#include <cmath>

#include "engine/core/core_errors.h"
#include "engine/core/excel_file.h"
#include "engine/core/tbn_strings.h"
#include "engine/graphics/ui_color.h"
#include "engine/shapes/shape_theme_refs.h"

namespace tabulon {
namespace {

// The culture-aware, case-sensitive comparison.
constexpr std::int32_t kCultureCompare = 2;

// String comparison may return a number of any size; this brings it down to -1, 0 or 1.
std::int32_t Sign(std::int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
std::int32_t OrdinalCompare(const std::u16string& a, const std::u16string& b) { return Sign(a.compare(b)); }
std::int32_t Bools(bool a, bool b) { return CompareToValues(std::int32_t{a}, std::int32_t{b}); }
std::int32_t Ints(std::int32_t a, std::int32_t b) { return CompareToValues(a, b); }
std::int32_t Emus(const TDrawingCoordinate& a, const TDrawingCoordinate& b) {
  return a.Emu < b.Emu ? -1 : (a.Emu > b.Emu ? 1 : 0);
}

// Absent sorts before present.
template <typename T, typename F>
std::int32_t CompareOptional(const Nullable<T>& a, const Nullable<T>& b, F compare) {
  // Two absent values are equal, and compare is not called for them.
  if (a.has_value != b.has_value) return a.has_value ? 1 : -1;
  return a.has_value ? compare(a.value, b.value) : 0;
}

template <typename P>
std::int32_t CompareShared(const P& a, const P& b) {
  // Two null pointers are equal and a null sorts before an object. Otherwise the objects' own
  // CompareTo decides, not their addresses.
  if (a == nullptr || b == nullptr) return Bools(a != nullptr, b != nullptr);
  return Sign(a->CompareTo(b.get()));
}

// A theme colour cannot be resolved without the workbook; the base colour then stays.
bool Resolvable(const TDrawingColor& color, TExcelFile* workbook) {
  return workbook != nullptr || color.ColorType() != TDrawingColorType::Theme;
}

// Gives one piece more than there are line feeds: "a\n\nb" gives "a", "" and "b", and an empty
// text gives one empty piece. The pieces are views, so the text must outlive them.
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
  std::vector<std::u16string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find(u'\n', start);
    if (lf == std::u16string_view::npos) break;
    pieces.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

// --- Attributes and properties ---

TDrawingTextAttributes TDrawingTextAttributes::Create(
    bool kumimoji, std::u16string lang, std::u16string altLang, std::int32_t size, bool bold, bool italic,
    TDrawingUnderlineStyle underline, TDrawingTextStrike strike, std::int32_t kern,
    TDrawingTextCapitalization capitalization, TDrawingCoordinate spacing, bool normalizeHeight,
    double baseline, bool noProof, bool dirty, bool spellingError, bool smartTagClean,
    std::int32_t smartTagId, std::u16string bookmark) {
  // The values are matched by position. Several neighbours are bools, so two swapped entries would
  // still compile.
  return {kumimoji,
          std::move(lang),
          std::move(altLang),
          size,
          bold,
          italic,
          underline,
          strike,
          kern,
          capitalization,
          spacing,
          normalizeHeight,
          baseline,
          noProof,
          dirty,
          spellingError,
          smartTagClean,
          smartTagId,
          std::move(bookmark)};
}

// The first differing field decides, so the order of these lines is the sort order. A new field
// needs a line here, or values that differ just in it would compare as equal.
std::int32_t TDrawingTextAttributes::CompareTo(const TDrawingTextAttributes& o) const {
  if (auto r = Bools(Kumimoji, o.Kumimoji)) return r;
  if (auto r = OrdinalCompare(Lang, o.Lang)) return r;
  if (auto r = OrdinalCompare(AltLang, o.AltLang)) return r;
  if (auto r = Ints(Size, o.Size)) return r;
  if (auto r = Bools(Bold, o.Bold)) return r;
  if (auto r = Bools(Italic, o.Italic)) return r;
  if (auto r = Ints(static_cast<std::int32_t>(Underline), static_cast<std::int32_t>(o.Underline))) return r;
  if (auto r = Ints(static_cast<std::int32_t>(Strike), static_cast<std::int32_t>(o.Strike))) return r;
  if (auto r = Ints(Kern, o.Kern)) return r;
  if (auto r = Ints(static_cast<std::int32_t>(Capitalization), static_cast<std::int32_t>(o.Capitalization)))
    return r;
  if (auto r = Emus(Spacing, o.Spacing)) return r;
  if (auto r = Bools(NormalizeHeight, o.NormalizeHeight)) return r;
  if (auto r = CompareToValues(Baseline, o.Baseline)) return r;
  if (auto r = Bools(NoProof, o.NoProof)) return r;
  if (auto r = Bools(Dirty, o.Dirty)) return r;
  if (auto r = Bools(SpellingError, o.SpellingError)) return r;
  if (auto r = Bools(SmartTagClean, o.SmartTagClean)) return r;
  if (auto r = Ints(SmartTagId, o.SmartTagId)) return r;
  return OrdinalCompare(Bookmark, o.Bookmark);
}

TDrawingTextProperties TDrawingTextProperties::Create(
    TFillStylePtr fill, TLineStylePtr line, TEffectProperties effects, TDrawingColorNullable highlight,
    TDrawingUnderline underline, TThemeTextFontNullable latin, TThemeTextFontNullable eastAsian,
    TThemeTextFontNullable complexScript, TThemeTextFontNullable symbol, TDrawingHyperlink hyperlinkClick,
    TDrawingHyperlink hyperlinkMouseOver, bool rtl, TDrawingTextAttributes attributes) {
  return {std::move(fill),
          std::move(line),
          std::move(effects),
          std::move(highlight),
          std::move(underline),
          std::move(latin),
          std::move(eastAsian),
          std::move(complexScript),
          std::move(symbol),
          std::move(hyperlinkClick),
          std::move(hyperlinkMouseOver),
          rtl,
          std::move(attributes)};
}

// Tells whether a run carries any formatting of its own; ToRichString, FirstRun and FromRichString
// depend on it. A hyperlink counts by its address alone, so one that has just a tooltip still
// leaves the properties empty.
bool TDrawingTextProperties::Get_IsEmpty() const {
  return Fill == nullptr && Line == nullptr && Effects.IsNull() && !Highlight.has_value &&
         Underline.IsNull() && !Latin.has_value && !EastAsian.has_value && !ComplexScript.has_value &&
         !Symbol.has_value && HyperlinkClick.IsNull() && HyperlinkMouseOver.IsNull() && !Rtl &&
         Attributes == TDrawingTextAttributes::GetEmpty();
}

std::int32_t TDrawingTextProperties::CompareTo(const TDrawingTextProperties& o) const {
  const auto fonts = [](const TThemeTextFont& a, const TThemeTextFont& b) { return Sign(a.CompareTo(b)); };
  if (auto r = CompareShared(Fill, o.Fill)) return r;
  if (auto r = CompareShared(Line, o.Line)) return r;
  if (auto r = Sign(Effects.CompareTo(o.Effects))) return r;
  if (auto r = CompareOptional(Highlight, o.Highlight, [](const TDrawingColor& a, const TDrawingColor& b) {
        return Sign(a.CompareTo(b));
      }))
    return r;
  if (auto r = OrdinalCompare(Underline.LineXml, o.Underline.LineXml)) return r;
  if (auto r = OrdinalCompare(Underline.FillXml, o.Underline.FillXml)) return r;
  if (auto r = CompareOptional(Latin, o.Latin, fonts)) return r;
  if (auto r = CompareOptional(EastAsian, o.EastAsian, fonts)) return r;
  if (auto r = CompareOptional(ComplexScript, o.ComplexScript, fonts)) return r;
  if (auto r = CompareOptional(Symbol, o.Symbol, fonts)) return r;
  // Links are compared in all their fields here, so two properties that are both empty by
  // Get_IsEmpty can still differ, for example in a leftover tooltip.
  if (auto r = HyperlinkClick.CompareTo(o.HyperlinkClick)) return r;
  if (auto r = HyperlinkMouseOver.CompareTo(o.HyperlinkMouseOver)) return r;
  if (auto r = Bools(Rtl, o.Rtl)) return r;
  return Attributes.CompareTo(o.Attributes);
}

std::int32_t TDrawingTextRun::CompareTo(const TDrawingTextRun& o) const {
  // Empty text is placed first before the culture comparison is asked, so its rank does not depend
  // on how that comparison treats an empty string.
  if (Text.empty() != o.Text.empty()) return Text.empty() ? -1 : 1;
  if (auto r = Sign(String_Compare(Text, o.Text, kCultureCompare))) return r;
  return TextProperties.CompareTo(o.TextProperties);
}

TDrawingParagraphProperties TDrawingParagraphProperties::Create(
    std::int32_t marginLeft, std::int32_t marginRight, std::int32_t level, TDrawingCoordinate indent,
    TDrawingAlignment alignment, TDrawingCoordinate defaultTabSize, bool rightToLeft, bool eastAsianLineBreak,
    std::int32_t fontAlignment, bool latinLineBreak, bool hangingPunctuation) {
  return {marginLeft,  marginRight,        level,         indent,         alignment,         defaultTabSize,
          rightToLeft, eastAsianLineBreak, fontAlignment, latinLineBreak, hangingPunctuation};
}

std::int32_t TDrawingParagraphProperties::CompareTo(const TDrawingParagraphProperties& o) const {
  if (auto r = Ints(MarginLeft, o.MarginLeft)) return r;
  if (auto r = Ints(MarginRight, o.MarginRight)) return r;
  if (auto r = Ints(Level, o.Level)) return r;
  if (auto r = Emus(Indent, o.Indent)) return r;
  if (auto r = Ints(static_cast<std::int32_t>(Alignment), static_cast<std::int32_t>(o.Alignment))) return r;
  if (auto r = Emus(DefaultTabSize, o.DefaultTabSize)) return r;
  if (auto r = Bools(RightToLeft, o.RightToLeft)) return r;
  if (auto r = Bools(EastAsianLineBreak, o.EastAsianLineBreak)) return r;
  if (auto r = Ints(FontAlignment, o.FontAlignment)) return r;
  if (auto r = Bools(LatinLineBreak, o.LatinLineBreak)) return r;
  return Bools(HangingPunctuation, o.HangingPunctuation);
}

// --- Paragraphs ---

TDrawingTextParagraph TDrawingTextParagraph::Create(std::vector<TDrawingTextRun> runs,
                                                    TDrawingParagraphProperties props,
                                                    TDrawingTextProperties endProps,
                                                    std::u16string unknownXml) {
  TDrawingTextParagraph p;
  p.runs_ = std::move(runs);
  p.props_ = std::move(props);
  p.endProps_ = std::move(endProps);
  p.unknownXml_ = std::move(unknownXml);
  return p;
}

TDrawingTextParagraph TDrawingTextParagraph::Create(std::vector<TDrawingTextRun> runs,
                                                    TDrawingParagraphProperties props,
                                                    TDrawingTextProperties endProps) {
  // An empty unknownXml marks a paragraph that is described fully by its runs and properties;
  // CompareTo and HasUnknownXml test for it.
  return Create(std::move(runs), std::move(props), std::move(endProps), u"");
}

TDrawingTextParagraph TDrawingTextParagraph::Create(std::u16string text, TDrawingParagraphProperties props,
                                                    TDrawingTextProperties endProps) {
  std::vector<TDrawingTextRun> runs;
  // Even an empty text becomes a run, so this paragraph has a run count of 1. It therefore differs
  // in CompareTo from a paragraph without runs.
  runs.push_back(TDrawingTextRun::Create(std::move(text), TDrawingTextProperties::GetEmpty()));
  return Create(std::move(runs), std::move(props), std::move(endProps), u"");
}

TDrawingTextRun TDrawingTextParagraph::TextRun(std::int32_t index) const {
  if (index < 0 || index >= Get_TextRunCount()) RaiseArgEx();
  return runs_[static_cast<std::size_t>(index)];
}

std::u16string TDrawingTextParagraph::Get_Text() const {
  // text_ is a cache filled on the first call. An empty cache means "not joined yet", so a
  // paragraph without text is simply joined again each time. Code that changes runs_ afterwards
  // must also clear text_.
  if (!text_.empty()) return text_;
  std::u16string text;
  for (const TDrawingTextRun& run : runs_) text += run.Text;
  text_ = text;
  return text;
}

std::int32_t TDrawingTextParagraph::CompareTo(const TDrawingTextParagraph& o) const {
  const bool mine = !unknownXml_.empty();
  const bool theirs = !o.unknownXml_.empty();
  if (mine != theirs) return mine ? 1 : -1;
  // Unknown content cannot be compared part by part: its text decides alone.
  if (mine) return Sign(String_Compare(unknownXml_, o.unknownXml_, kCultureCompare));
  // The counts must agree before the loop, which indexes the other paragraph's runs with this
  // one's size. The same words cut differently are not equal: "ab" as one run sorts before "a"
  // followed by "b".
  if (auto r = Ints(Get_TextRunCount(), o.Get_TextRunCount())) return r;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (auto r = runs_[i].CompareTo(o.runs_[i])) return r;
  }
  if (auto r = props_.CompareTo(o.props_)) return r;
  return endProps_.CompareTo(o.endProps_);
}

// --- Rich strings ---

TDrawingRichString::TDrawingRichString() : TDrawingRichString(std::u16string()) {}

// Line feeds in the text are kept inside this one paragraph; splitting into paragraphs happens in
// FromRichString.
TDrawingRichString::TDrawingRichString(std::u16string text) {
  paragraphs_.push_back(TDrawingTextParagraph::Create(
      std::move(text), TDrawingParagraphProperties::GetEmpty(), TDrawingTextProperties::GetEmpty()));
}

// Has no paragraphs, while the default string has one with an empty run. Both give an empty
// Get_Value, but CompareTo tells them apart by paragraph count.
TDrawingRichString TDrawingRichString::Null() { return TDrawingRichString(NullTag{}); }

TDrawingRichString TDrawingRichString::Create(std::u16string text, TDrawingAlignment alignment) {
  TDrawingRichString result(NullTag{});
  result.paragraphs_.push_back(
      TDrawingTextParagraph::Create(std::move(text), TDrawingParagraphProperties::FromAlign(alignment),
                                    TDrawingTextProperties::GetEmpty()));
  return result;
}

TDrawingRichString TDrawingRichString::Create(std::vector<TDrawingTextParagraph> paragraphs) {
  TDrawingRichString result(NullTag{});
  result.paragraphs_ = std::move(paragraphs);
  return result;
}

TDrawingTextParagraph TDrawingRichString::Paragraph(std::int32_t index) const {
  if (index < 0 || index >= Get_ParagraphCount()) RaiseArgEx();
  return paragraphs_[static_cast<std::size_t>(index)];
}

std::u16string TDrawingRichString::Get_Value() const {
  // Cached in the same way as the text of a paragraph: empty means not built yet, and a change to
  // paragraphs_ must clear value_.
  if (!value_.empty()) return value_;
  std::u16string value;
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    // The line feed goes between paragraphs and not after the last one, so SplitLines can recover
    // the same lines if no paragraph holds a line feed itself.
    if (i > 0) value += u'\n';
    value += paragraphs_[i].Get_Text();
  }
  value_ = value;
  return value;
}

bool TDrawingRichString::HasUnknownXml() const {
  return std::any_of(paragraphs_.begin(), paragraphs_.end(),
                     [](const TDrawingTextParagraph& p) { return !p.UnknownXml().empty(); });
}

std::int32_t TDrawingRichString::CompareTo(const TDrawingRichString& o) const {
  // Fewer paragraphs sort first whatever they say, and equal counts keep the indexing below in
  // range.
  if (auto r = Ints(Get_ParagraphCount(), o.Get_ParagraphCount())) return r;
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    if (auto r = paragraphs_[i].CompareTo(o.paragraphs_[i])) return r;
  }
  return 0;
}

// The mapping loses detail and cannot be reversed: CenterContinuous becomes Center, Fill becomes
// Distributed, and an alignment without a case becomes Left.
TDrawingAlignment TDrawingRichString::DrawingHAlignFromAlign(THTbnAlignment alignment) {
  switch (alignment) {
    case THTbnAlignment::Center:
    case THTbnAlignment::CenterContinuous:
      return TDrawingAlignment::Center;
    case THTbnAlignment::Right:
      return TDrawingAlignment::Right;
    case THTbnAlignment::Fill:
    case THTbnAlignment::Distributed:
      return TDrawingAlignment::Distributed;
    case THTbnAlignment::Justify:
      return TDrawingAlignment::Justify;
    default:
      return TDrawingAlignment::Left;
  }
}

// --- To the cell rich string ---

TRichString TDrawingRichString::ToRichString(TExcelFile* workbook, const IShapeFont* shapeFont) const {
  // Runs are recorded by where they start in the joined text. Paragraphs "ab" and "c" give
  // "ab\nc", with their runs starting at 0 and 3, because the line feed takes a position too.
  std::u16string text;
  std::vector<TRTFRun> runs;
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    if (i > 0) text += u'\n';
    for (const TDrawingTextRun& run : paragraphs_[i].Get_Runs()) {
      // A run without formatting needs no entry of its own unless a shape font is given, since
      // that font can change the base for unformatted text as well.
      if (shapeFont != nullptr || !run.TextProperties.Get_IsEmpty()) {
        runs.push_back(
            GetRTFRun(static_cast<std::int32_t>(text.size()), run.TextProperties, shapeFont, workbook));
      }
      // Must follow the lines above, which take the length so far as the run's first character.
      text += run.Text;
    }
  }
  return TRichString(std::move(text), std::span<const TRTFRun>(runs));
}

TRTFRun TDrawingRichString::FirstRun(TExcelFile* workbook, const IShapeFont* shapeFont) const {
  // Position -1 with a null font tells the caller that there is no formatting to apply.
  if (paragraphs_.empty()) return TRTFRun::Create(-1, TTbnFont::Null());
  const TDrawingTextParagraph& first = paragraphs_.front();
  // A paragraph without runs can still hold the format for text typed into it, in its end
  // properties, so those stand in for the first run.
  const TDrawingTextProperties props =
      first.Get_TextRunCount() > 0 ? first.TextRun(0).TextProperties : first.EndParagraphProperties();
  if (props.Get_IsEmpty()) return TRTFRun::Create(-1, TTbnFont::Null());
  return GetRTFRun(0, props, shapeFont, workbook);
}

// Builds the font in layers, each overwriting the one before: the workbook's default font or a
// fixed one, the shape's theme font, the run's attributes, its typefaces, and last a solid fill as
// colour. Moving a layer changes which setting wins.
TRTFRun TDrawingRichString::GetRTFRun(std::int32_t firstChar, const TDrawingTextProperties& props,
                                      const IShapeFont* shapeFont, TExcelFile* workbook) {
  TTbnFont font = workbook != nullptr ? workbook->Get_GetDefaultFont()
                                      : TTbnFont::Create(u"Tahoma", 160, TExcelColor::FromArgb(0, 0, 0, 0), 0,
                                                         TTbnUnderline::None, 0, 0, TFontScheme::None);
  // Without the workbook there is no theme to look in: the base font stays.
  if (shapeFont != nullptr && workbook != nullptr && shapeFont->ThemeScheme() != TFontScheme::None) {
    // If the theme has no such font, name and colour both stay as they were; the shape's colour is
    // taken together with its font.
    if (const TThemeFont* themeFont = workbook->GetThemeFont(shapeFont->ThemeScheme())) {
      font.Name = TypefaceName(themeFont->Latin(), workbook);
      font.Color = TExcelColor::FromUIColor(shapeFont->ThemeColor().ToColor(workbook));
    }
  }
  const TDrawingTextAttributes& a = props.Attributes;
  // Drawing sizes are in hundredths of a point and cell fonts in twentieths: 1100 becomes 220, and
  // 1102 (220.4) also becomes 220. Zero means no size is given, so the base size stays.
  if (a.Size > 0) font.Size20 = static_cast<std::int32_t>(std::nearbyint(a.Size * 0.2));
  // Styles are just added. A run that is not bold leaves a bold base font bold, and the same holds
  // for the other styles.
  if (a.Bold) font.Style |= TTbnFontStyles::Bold;
  if (a.Italic) font.Style |= TTbnFontStyles::Italic;
  if (a.Strike != TDrawingTextStrike::NoStrike) font.Style |= TTbnFontStyles::StrikeOut;
  switch (a.Underline) {
    case TDrawingUnderlineStyle::None:
      break;
    case TDrawingUnderlineStyle::Double:
      font.Underline = TTbnUnderline::Double;
      break;
    // The cell font gets one of two underlines here, so wavy, dotted and other styles all become
    // Single.
    default:
      font.Underline = TTbnUnderline::Single;
      break;
  }
  // Small shifts within 0.05 of the line count as normal text: 0.3 is superscript, -0.25 is
  // subscript and 0.03 is neither.
  if (a.Baseline < -0.05) font.Style |= TTbnFontStyles::Subscript;
  if (a.Baseline > 0.05) font.Style |= TTbnFontStyles::Superscript;
  // The latin font is applied last, so it wins.
  GetTypeFace(workbook, props.Symbol, font);
  GetTypeFace(workbook, props.ComplexScript, font);
  GetTypeFace(workbook, props.EastAsian, font);
  GetTypeFace(workbook, props.Latin, font);
  // A missing fill or one of another kind, such as a gradient, fails the cast and keeps the colour
  // chosen so far.
  if (const auto* solid = dynamic_cast<const ISolidFill*>(props.Fill.get())) {
    if (Resolvable(solid->Color(), workbook))
      font.Color = TExcelColor::FromUIColor(solid->Color().ToColor(workbook));
  }
  return TRTFRun::Create(firstChar, font);
}

void TDrawingRichString::GetTypeFace(TExcelFile* workbook, const TThemeTextFontNullable& font,
                                     TTbnFont& result) {
  // An absent font leaves the result alone. A present one replaces name, scheme, family and
  // character set together, so they never come from two different fonts.
  if (!font.has_value) return;
  result.Name = TypefaceName(font.value, workbook);
  result.Scheme = font.value.Get_Scheme();
  result.Family = GetFontFamily(font.value.PitchFamily);
  result.CharSet = static_cast<std::uint8_t>(GetFontCharSet(font.value.CharSet));
}

// A theme font is written as a reference to the theme's minor or major latin font instead of its
// name, so the text keeps following the theme.
std::u16string TDrawingRichString::GetFontName(const TTbnFont& font) {
  switch (font.Scheme) {
    case TFontScheme::Minor:
      return u"+mn-lt";
    case TFontScheme::Major:
      return u"+mj-lt";
    default:
      return font.Name;
  }
}

// The low four bits hold the pitch and the next four the family: 34 (0x22) is pitch 2 and family
// 2, so the result is 2. A value with either part out of range gives 0, for example 0x62 with
// family 6.
std::uint8_t TDrawingRichString::GetFontFamily(TPitchFamily pitchAndFamily) {
  const std::int32_t pitch = pitchAndFamily & 0x0F;
  const std::int32_t family = (pitchAndFamily >> 4) & 0x0F;
  if (pitchAndFamily < 0 || pitchAndFamily > 0xFF || pitch > 2 || family > 5) return 0;
  return static_cast<std::uint8_t>(family);
}

TPitchFamily TDrawingRichString::GetPitchAndFamily(const TTbnFont& font) {
  // Puts the family back in the high four bits and leaves the pitch at 0, so 34 read as family 2
  // is written as 32.
  return font.Family >= 1 && font.Family <= 5 ? font.Family * 16 : 0;
}

// --- From the cell rich string ---

std::vector<TRTFRun> TDrawingRichString::CalcRTFRunArray(const TRichString& text) {
  std::vector<TRTFRun> runs(text.Runs().begin(), text.Runs().end());
  // Characters before the first format get an entry with a null font, which CalcRun turns into the
  // default properties. For a text of length 5 with one format at 2, the list becomes 0, 2, 5.
  if (runs.empty() || runs.front().FirstChar != 0)
    runs.insert(runs.begin(), TRTFRun::Create(0, TTbnFont::Null()));
  // The closing entry gives the last format an end, as GetRuns reads runs in pairs and never emits
  // the final one. A last entry already at or past the end of the text serves as the closing one.
  if (runs.back().FirstChar < text.Get_Length())
    runs.push_back(TRTFRun::Create(text.Get_Length(), TTbnFont::Null()));
  return runs;
}

void TDrawingRichString::CalcRun(std::u16string_view piece, std::int32_t pos, std::span<const TRTFRun> runs,
                                 std::int32_t k, const TDrawingTextProperties& defaults, TExcelFile* workbook,
                                 std::vector<TDrawingTextRun>& result) {
  // k must not be the last index, because the start of the next entry is this run's end.
  const TRTFRun& r = runs[static_cast<std::size_t>(k)];
  const TRTFRun& next = runs[static_cast<std::size_t>(k) + 1];
  // 64-bit: run positions come from callers and may be anything.
  const std::int64_t start = std::max<std::int64_t>(0, std::int64_t{r.FirstChar} - pos);
  // Both ends are inclusive and relative to the piece. For the piece "cd" at position 3 and a run
  // from 1 up to 4, start is 0 and end is min(0, 1) = 0, which gives "c".
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{next.FirstChar} - pos - 1,
                                                  static_cast<std::int64_t>(piece.size()) - 1);
  // No overlap, so no run is added. An empty piece ends here too, since its end is at most -1; an
  // empty line becomes a paragraph without runs.
  if (start > end) return;
  std::u16string text(
      piece.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1)));
  result.push_back(TDrawingTextRun::Create(
      std::move(text), r.Font.IsNull() ? defaults : GetTextProps(r.Font, defaults, workbook)));
}

std::vector<TDrawingTextRun> TDrawingRichString::GetRuns(std::u16string_view piece, std::int32_t pos,
                                                         std::span<const TRTFRun> runs, std::int32_t& k,
                                                         const TDrawingTextProperties& defaults,
                                                         TExcelFile* workbook) {
  std::vector<TDrawingTextRun> result;
  const std::int32_t count = static_cast<std::int32_t>(runs.size());
  // k belongs to the caller and moves on from line to line, so the list is not searched from the
  // start for each one.
  while (k < count - 1) {
    const TRTFRun& r = runs[static_cast<std::size_t>(k)];
    // This run starts at the line feed or later. Stopping without advancing k leaves it for the
    // next piece.
    if (std::int64_t{pos} + static_cast<std::int64_t>(piece.size()) <= r.FirstChar) break;
    // A run that ended before this piece, or one that adds nothing, is passed over.
    if (runs[static_cast<std::size_t>(k) + 1].FirstChar >= pos)
      CalcRun(piece, pos, runs, k, defaults, workbook, result);
    ++k;
  }
  return result;
}

TDrawingTextProperties TDrawingRichString::GetTextProps(const TTbnFont& font,
                                                        const TDrawingTextProperties& defaults,
                                                        TExcelFile* workbook) {
  TDrawingTextProperties props = defaults;
  // Starts from fresh attributes, so language, kerning, spacing and the like are not taken over
  // from the template; the cell font decides them all. Parts outside the attributes, such as
  // effects and hyperlinks, stay as in the defaults.
  TDrawingTextAttributes a;
  // The reverse of the scaling in GetRTFRun: 220 becomes 1100.
  a.Size = font.Size20 * 5;
  a.Bold = (font.Style & TTbnFontStyles::Bold) != 0;
  a.Italic = (font.Style & TTbnFontStyles::Italic) != 0;
  a.Strike = (font.Style & TTbnFontStyles::StrikeOut) != 0 ? TDrawingTextStrike::Single
                                                           : TDrawingTextStrike::NoStrike;
  // Superscript wins if both flags are set. Both shifts lie beyond the 0.05 limit in GetRTFRun, so
  // the style survives the way back.
  if ((font.Style & TTbnFontStyles::Superscript) != 0) {
    a.Baseline = 0.3;
  } else if ((font.Style & TTbnFontStyles::Subscript) != 0) {
    a.Baseline = -0.25;
  }
  switch (font.Underline) {
    case TTbnUnderline::Single:
    case TTbnUnderline::SingleAccounting:
      a.Underline = TDrawingUnderlineStyle::Single;
      break;
    case TTbnUnderline::Double:
    case TTbnUnderline::DoubleAccounting:
      a.Underline = TDrawingUnderlineStyle::Double;
      break;
    default:
      a.Underline = TDrawingUnderlineStyle::None;
      break;
  }
  props.Attributes = a;
  // Just the latin font is replaced; east Asian, complex script and symbol fonts remain those of
  // the defaults.
  props.Latin = TThemeTextFont::Create(GetFontName(font), u"", GetPitchAndFamily(font), GetFontCharSet(font));
  // The colour is resolved through the workbook before it is stored, and it replaces whatever fill
  // the defaults had.
  props.Fill = TSolidFill_Create(TDrawingColor::FromColor(font.Color.ToColor(workbook)));
  return props;
}

TDrawingRichString TDrawingRichString::FromRichString(const TRichString& text, TExcelFile* workbook,
                                                      const TDrawingRichString& templateText,
                                                      TDrawingAlignment alignment) {
  // Returns before the template is looked at, so empty text with left alignment carries no
  // formatting. With another alignment the code goes on and makes one paragraph without runs that
  // holds the alignment.
  if (text.Value().empty() && alignment == TDrawingAlignment::Left) return TDrawingRichString();
  TDrawingParagraphProperties paraProps = TDrawingParagraphProperties::FromAlign(alignment);
  TDrawingTextProperties endProps;
  TDrawingTextProperties defaults;
  // Just the template's first paragraph is used, for every new line. Its properties replace the
  // alignment argument, which therefore counts only when the template has no paragraphs.
  if (!templateText.paragraphs_.empty()) {
    const TDrawingTextParagraph& first = templateText.paragraphs_.front();
    paraProps = first.ParagraphProperties();
    endProps = first.EndParagraphProperties();
    // The first run sets the look of text without a font of its own; the end properties step in
    // when there is no run.
    if (first.Get_TextRunCount() > 0) {
      defaults = first.TextRun(0).TextProperties;
    } else if (!endProps.Get_IsEmpty()) {
      defaults = endProps;
    }
  }
  const std::vector<TRTFRun> runs = CalcRTFRunArray(text);
  std::vector<TDrawingTextParagraph> paragraphs;
  std::int32_t pos = 0;
  // In "ab\ncd" with formats at 0 and 1, the first line gives "a" and "b" and leaves k at 2.
  // Stepping back to 1 lets the second format also cover "cd".
  std::int32_t k = 0;
  bool firstPiece = true;
  for (std::u16string_view piece : SplitLines(text.Value())) {
    // A run crossing the line feed goes on on the next line.
    if (!firstPiece) k = std::max(0, k - 1);
    firstPiece = false;
    paragraphs.push_back(
        TDrawingTextParagraph::Create(GetRuns(piece, pos, runs, k, defaults, workbook), paraProps, endProps));
    // The extra 1 counts the line feed that SplitLines removed, keeping pos an offset into the
    // whole text: the second line of "ab\ncd" starts at 3.
    pos += static_cast<std::int32_t>(piece.size()) + 1;
  }
  return Create(std::move(paragraphs));
}

TDrawingRichString TDrawingRichString::FromRichString(const TRichString& text, TExcelFile* workbook,
                                                      TDrawingAlignment alignment) {
  return FromRichString(text, workbook, Null(), alignment);
}

TDrawingRichString TDrawingRichString::ReplaceText(const TRichString& text, TExcelFile* workbook) const {
  // This string is the template and is not changed. Left is a fallback that gives way to the
  // alignment of its first paragraph, if it has one.
  return FromRichString(text, workbook, *this, TDrawingAlignment::Left);
}

}  // namespace tabulon
