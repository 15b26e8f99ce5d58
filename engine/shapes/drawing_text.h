#pragma once
// DrawingML rich text: paragraphs of runs with their run and paragraph properties, and its
// exchange with the cell rich string. Value records: copies throughout.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/nullable.h"
#include "engine/core/rich_string.h"
#include "engine/core/tbn_font.h"
#include "engine/shapes/drawing_hyperlink.h"
#include "engine/shapes/drawing_values.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/shapes/theme_fonts.h"
#include "engine/styles/drawing_color.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

class TExcelFile;
class IShapeFont;

// The underline-line and underline-fill elements of a run as raw XML, written back unchanged.
struct TDrawingUnderline {
  std::u16string LineXml;
  std::u16string FillXml;

  static TDrawingUnderline Create(std::u16string lineXml, std::u16string fillXml) {
    return {std::move(lineXml), std::move(fillXml)};
  }
  bool IsNull() const { return LineXml.empty() && FillXml.empty(); }
  bool HasValue() const { return !IsNull(); }
  friend bool operator==(const TDrawingUnderline&, const TDrawingUnderline&) = default;
};

// "none", "words", "sng", "dbl", "heavy", "dotted", "dottedHeavy", "dash", "dashHeavy", "dashLong",
// "dashLongHeavy", "dotDash", "dotDashHeavy", "dotDotDash", "dotDotDashHeavy", "wavy", "wavyHeavy",
// "wavyDbl".
enum class TDrawingUnderlineStyle : std::int32_t {
  None = 0,
  Words,
  Single,
  Double,
  Heavy,
  Dotted,
  DottedHeavy,
  Dash,
  DashHeavy,
  DashLong,
  DashLongHeavy,
  DotDash,
  DotDashHeavy,
  DotDotDash,
  DotDotDashHeavy,
  Wavy,
  WavyHeavy,
  WavyDouble
};
// "noStrike", "sngStrike", "dblStrike".
enum class TDrawingTextStrike : std::int32_t { NoStrike = 0, Single, Double };
// "none", "small", "all".
enum class TDrawingTextCapitalization : std::int32_t { None = 0, Small, All };
// "l", "ctr", "r", "just", "justLow", "dist", "thaiDist".
enum class TDrawingAlignment : std::int32_t {
  Left = 0,
  Center,
  Right,
  Justify,
  JustLow,
  Distributed,
  ThaiDist
};

// The attributes of a run-properties element; zero and empty mean not set.
struct TDrawingTextAttributes {
  bool Kumimoji = false;
  std::u16string Lang;
  std::u16string AltLang;
  // Hundredths of a point.
  std::int32_t Size = 0;
  bool Bold = false;
  bool Italic = false;
  TDrawingUnderlineStyle Underline = TDrawingUnderlineStyle::None;
  TDrawingTextStrike Strike = TDrawingTextStrike::NoStrike;
  std::int32_t Kern = 0;
  TDrawingTextCapitalization Capitalization = TDrawingTextCapitalization::None;
  TDrawingCoordinate Spacing;
  bool NormalizeHeight = false;
  // A fraction: 0.3 raised by 30 %, negative lowered.
  double Baseline = 0;
  bool NoProof = false;
  bool Dirty = false;
  bool SpellingError = false;
  bool SmartTagClean = false;
  std::int32_t SmartTagId = 0;
  std::u16string Bookmark;

  static TDrawingTextAttributes Create(bool kumimoji, std::u16string lang, std::u16string altLang,
                                       std::int32_t size, bool bold, bool italic,
                                       TDrawingUnderlineStyle underline, TDrawingTextStrike strike,
                                       std::int32_t kern, TDrawingTextCapitalization capitalization,
                                       TDrawingCoordinate spacing, bool normalizeHeight, double baseline,
                                       bool noProof, bool dirty, bool spellingError, bool smartTagClean,
                                       std::int32_t smartTagId, std::u16string bookmark);
  static TDrawingTextAttributes GetEmpty() { return {}; }
  std::int32_t CompareTo(const TDrawingTextAttributes& other) const;
  bool Equals(const TDrawingTextAttributes& other) const { return CompareTo(other) == 0; }
  friend bool operator==(const TDrawingTextAttributes& a, const TDrawingTextAttributes& b) {
    return a.Equals(b);
  }
};

// The run properties of an rPr, defRPr or endParaRPr element.
struct TDrawingTextProperties {
  TFillStylePtr Fill;
  TLineStylePtr Line;
  TEffectProperties Effects;
  TDrawingColorNullable Highlight;
  TDrawingUnderline Underline;
  TThemeTextFontNullable Latin;
  TThemeTextFontNullable EastAsian;
  TThemeTextFontNullable ComplexScript;
  TThemeTextFontNullable Symbol;
  TDrawingHyperlink HyperlinkClick;
  TDrawingHyperlink HyperlinkMouseOver;
  bool Rtl = false;
  TDrawingTextAttributes Attributes;

  static TDrawingTextProperties Create() { return {}; }
  static TDrawingTextProperties Create(TFillStylePtr fill, TLineStylePtr line, TEffectProperties effects,
                                       TDrawingColorNullable highlight, TDrawingUnderline underline,
                                       TThemeTextFontNullable latin, TThemeTextFontNullable eastAsian,
                                       TThemeTextFontNullable complexScript, TThemeTextFontNullable symbol,
                                       TDrawingHyperlink hyperlinkClick, TDrawingHyperlink hyperlinkMouseOver,
                                       bool rtl, TDrawingTextAttributes attributes);
  static TDrawingTextProperties GetEmpty() { return {}; }
  bool Get_IsEmpty() const;
  // Every member in field order; an absent fill, line, colour or font sorts first.
  std::int32_t CompareTo(const TDrawingTextProperties& other) const;
};

// Filled by the reader while it walks a run-properties element, then frozen with GetProps.
struct TMutableDrawingTextProperties : TDrawingTextProperties {
  static TMutableDrawingTextProperties Create() { return {}; }
  static TMutableDrawingTextProperties Get_Empty() { return {}; }
  TDrawingTextProperties GetProps() const { return *this; }
};

struct TDrawingTextRun {
  std::u16string Text;
  TDrawingTextProperties TextProperties;

  static TDrawingTextRun Create(std::u16string text, TDrawingTextProperties props) {
    return {std::move(text), std::move(props)};
  }
  // A run of one line feed stands for a line break.
  bool Get_IsBreak() const { return Text == u"\n"; }
  std::int32_t CompareTo(const TDrawingTextRun& other) const;
};

// "auto", "t", "ctr", "base", "b".
enum TDrawingFontAlignment : std::int32_t {
  FontAlignAuto = 0,
  FontAlignTop = 1,
  FontAlignCenter = 2,
  FontAlignBase = 3,
  FontAlignBottom = 4
};

// Members start at the values the writer leaves out.
struct TDrawingParagraphProperties {
  // EMU.
  std::int32_t MarginLeft = 347663;
  std::int32_t MarginRight = 0;
  std::int32_t Level = 0;
  TDrawingCoordinate Indent{-342900};
  TDrawingAlignment Alignment = TDrawingAlignment::Left;
  TDrawingCoordinate DefaultTabSize;
  bool RightToLeft = false;
  bool EastAsianLineBreak = true;
  std::int32_t FontAlignment = FontAlignBase;
  bool LatinLineBreak = true;
  bool HangingPunctuation = false;

  static TDrawingParagraphProperties Create(std::int32_t marginLeft, std::int32_t marginRight,
                                            std::int32_t level, TDrawingCoordinate indent,
                                            TDrawingAlignment alignment, TDrawingCoordinate defaultTabSize,
                                            bool rightToLeft, bool eastAsianLineBreak,
                                            std::int32_t fontAlignment, bool latinLineBreak,
                                            bool hangingPunctuation);
  static TDrawingParagraphProperties GetEmpty() { return {}; }
  static TDrawingParagraphProperties FromAlign(TDrawingAlignment alignment) {
    TDrawingParagraphProperties p;
    p.Alignment = alignment;
    return p;
  }
  std::int32_t CompareTo(const TDrawingParagraphProperties& other) const;
  friend bool operator==(const TDrawingParagraphProperties& a, const TDrawingParagraphProperties& b) {
    return a.CompareTo(b) == 0;
  }
};

class TDrawingTextParagraph {
 public:
  TDrawingTextParagraph() = default;

  static TDrawingTextParagraph Create(std::vector<TDrawingTextRun> runs, TDrawingParagraphProperties props,
                                      TDrawingTextProperties endProps, std::u16string unknownXml);
  static TDrawingTextParagraph Create(std::vector<TDrawingTextRun> runs, TDrawingParagraphProperties props,
                                      TDrawingTextProperties endProps);
  // One run holding the text with empty run properties.
  static TDrawingTextParagraph Create(std::u16string text, TDrawingParagraphProperties props,
                                      TDrawingTextProperties endProps);

  // Range-checked ("Index out of bounds").
  TDrawingTextRun TextRun(std::int32_t index) const;
  std::int32_t Get_TextRunCount() const { return static_cast<std::int32_t>(runs_.size()); }
  std::vector<TDrawingTextRun> Get_Runs() const { return runs_; }
  const TDrawingParagraphProperties& ParagraphProperties() const { return props_; }
  const TDrawingTextProperties& EndParagraphProperties() const { return endProps_; }
  // The raw XML of child elements the model does not hold, in document order.
  const std::u16string& UnknownXml() const { return unknownXml_; }
  std::u16string Get_Text() const;
  std::int32_t CompareTo(const TDrawingTextParagraph& other) const;

 private:
  std::vector<TDrawingTextRun> runs_;
  TDrawingParagraphProperties props_;
  TDrawingTextProperties endProps_;
  std::u16string unknownXml_;
  mutable std::u16string text_;
};

class TDrawingRichString {
 public:
  // One paragraph with one empty run.
  TDrawingRichString();
  // One paragraph with one run holding the text.
  TDrawingRichString(std::u16string text);  // NOLINT(google-explicit-constructor)
  TDrawingRichString(const char16_t* text) : TDrawingRichString(std::u16string(text)) {}  // NOLINT

  // No paragraphs.
  static TDrawingRichString Null();
  static TDrawingRichString Create() { return {}; }
  static TDrawingRichString Create(std::u16string text) { return TDrawingRichString(std::move(text)); }
  static TDrawingRichString Create(std::u16string text, TDrawingAlignment alignment);
  static TDrawingRichString Create(std::vector<TDrawingTextParagraph> paragraphs);

  bool IsNull() const { return paragraphs_.empty(); }
  bool HasValue() const { return !paragraphs_.empty(); }
  // Range-checked ("Index out of bounds").
  TDrawingTextParagraph Paragraph(std::int32_t index) const;
  std::int32_t Get_ParagraphCount() const { return static_cast<std::int32_t>(paragraphs_.size()); }
  // Paragraph texts joined with line feeds.
  std::u16string Get_Value() const;
  std::u16string ToString() const { return Get_Value(); }
  bool HasUnknownXml() const;

  std::int32_t CompareTo(const TDrawingRichString& other) const;
  bool Equals(const TDrawingRichString& other) const { return CompareTo(other) == 0; }
  friend bool operator==(const TDrawingRichString& a, const TDrawingRichString& b) { return a.Equals(b); }

  static TDrawingAlignment DrawingHAlignFromAlign(THTbnAlignment alignment);

  // --- Exchange with the cell rich string ---
  // Paragraphs become lines. Runs with empty properties get no formatting run unless a shape font
  // is given. A shape font needs the workbook.
  TRichString ToRichString(TExcelFile* workbook, const IShapeFont* shapeFont) const;
  // The formatting at the start of the text; (-1, null font) when there is none.
  TRTFRun FirstRun(TExcelFile* workbook, const IShapeFont* shapeFont) const;
  // Lines become paragraphs. The template's first paragraph supplies paragraph and run properties;
  // without one the alignment is used.
  static TDrawingRichString FromRichString(const TRichString& text, TExcelFile* workbook,
                                           const TDrawingRichString& templateText,
                                           TDrawingAlignment alignment);
  static TDrawingRichString FromRichString(const TRichString& text, TExcelFile* workbook,
                                           TDrawingAlignment alignment);
  // New text with this text's look.
  TDrawingRichString ReplaceText(const TRichString& text, TExcelFile* workbook) const;

  static TRTFRun GetRTFRun(std::int32_t firstChar, const TDrawingTextProperties& props,
                           const IShapeFont* shapeFont, TExcelFile* workbook);
  // A present theme font sets name, scheme, family and character set.
  static void GetTypeFace(TExcelFile* workbook, const TThemeTextFontNullable& font, TTbnFont& result);
  static TDrawingTextProperties GetTextProps(const TTbnFont& font, const TDrawingTextProperties& defaults,
                                             TExcelFile* workbook);
  static std::u16string GetFontName(const TTbnFont& font);
  static std::uint8_t GetFontFamily(TPitchFamily pitchAndFamily);
  static TPitchFamily GetPitchAndFamily(const TTbnFont& font);
  static TFontCharSet GetFontCharSet(const TTbnFont& font) { return font.CharSet; }
  static TFontCharSet GetFontCharSet(TFontCharSet charSet) { return charSet; }
  // The cell runs with a null-font run at 0 when needed and a null-font end mark.
  static std::vector<TRTFRun> CalcRTFRunArray(const TRichString& text);
  // The drawing runs of one line at pos; k is the run to start from and is left past the last used.
  static std::vector<TDrawingTextRun> GetRuns(std::u16string_view piece, std::int32_t pos,
                                              std::span<const TRTFRun> runs, std::int32_t& k,
                                              const TDrawingTextProperties& defaults, TExcelFile* workbook);
  // Appends the part of the piece run k covers, if any.
  static void CalcRun(std::u16string_view piece, std::int32_t pos, std::span<const TRTFRun> runs,
                      std::int32_t k, const TDrawingTextProperties& defaults, TExcelFile* workbook,
                      std::vector<TDrawingTextRun>& result);

 private:
  struct NullTag {};
  explicit TDrawingRichString(NullTag) {}

  std::vector<TDrawingTextParagraph> paragraphs_;
  mutable std::u16string value_;
};

}  // namespace tabulon
