#pragma once
// The public cell format and its parts: borders, fill and the links to the parent style. All are
// plain values, compared field by field; a hidden marker separates a value from the null value
// that partial updates use to mean "no change".
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/excel_color.h"
#include "engine/core/hash_comparers.h"
#include "engine/core/tbn_font.h"
#include "engine/styles/gradients.h"

namespace tabulon {

// The binary format's border styles.
enum class TTbnBorderStyle : std::int32_t {
  None = 0,
  Thin,
  Medium,
  Dashed,
  Dotted,
  Thick,
  Double,
  Hair,
  MediumDashed,
  DashDot,
  MediumDashDot,
  DashDotDot,
  MediumDashDotDot,
  SlantDashDot,
};

// 1..19 are the binary format's fill patterns plus one; 0 occurs only in zero-filled records.
enum class TTbnPatternStyle : std::int32_t {
  Zero = 0,
  None = 1,
  Solid = 2,
  MediumGray = 3,
  DarkGray = 4,
  LightGray = 5,
  DarkHorizontal = 6,
  DarkVertical = 7,
  DarkDown = 8,
  DarkUp = 9,
  DarkGrid = 10,
  DarkTrellis = 11,
  LightHorizontal = 12,
  LightVertical = 13,
  LightDown = 14,
  LightUp = 15,
  LightGrid = 16,
  LightTrellis = 17,
  Gray125 = 18,
  Gray0625 = 19,
  Gradient = 40,
};

enum class THTbnAlignment : std::int32_t {
  General = 0,
  Left,
  Center,
  Right,
  Fill,
  Justify,
  CenterContinuous,
  Distributed
};
enum class TVTbnAlignment : std::int32_t { Top = 0, Center, Bottom, Justify, Distributed };
enum class TTbnReadingOrder : std::int32_t { Context = 0, LeftToRight = 1, RightToLeft = 2 };
enum class TTbnDiagonalBorder : std::int32_t { None = 0, DiagDown = 1, DiagUp = 2, Both = 3 };

struct TTbnOneBorder {
  TTbnBorderStyle Style = TTbnBorderStyle::None;
  TExcelColor Color;

  static TTbnOneBorder Create(TTbnBorderStyle style, const TExcelColor& color) { return {style, color}; }
  // Unstyled sides ignore their colour; all automatic colours are alike.
  bool Equals(const TTbnOneBorder& other) const;
  std::int32_t GetHashCode() const;
  friend bool operator==(const TTbnOneBorder& a, const TTbnOneBorder& b) { return a.Equals(b); }
};

struct TTbnBorders {
  TTbnOneBorder Left, Right, Top, Bottom, Diagonal;
  TTbnDiagonalBorder DiagonalStyle = TTbnDiagonalBorder::None;
  bool HasValueMarker = false;

  // Marker set, the four sides unstyled with the automatic colour.
  static TTbnBorders Create();
  // The four sides; the diagonal is left alone.
  void SetAllBorders(TTbnBorderStyle style, const TExcelColor& color);
  TTbnBorders Clone() const { return *this; }
  // The marker takes no part.
  bool Equals(const TTbnBorders& other) const;
  std::int32_t GetHashCode() const;
  bool IsNull() const { return !HasValueMarker; }
  bool HasValue() const { return HasValueMarker; }
  friend bool operator==(const TTbnBorders& a, const TTbnBorders& b) { return a.Equals(b); }
};

class TBorderEqualityComparer : public IEqualityComparer<TTbnBorders> {
 public:
  bool Equals(const TTbnBorders& a, const TTbnBorders& b) const override { return a == b; }
  std::int32_t GetHashCode(const TTbnBorders& key) const override { return key.GetHashCode(); }
};

struct TTbnFillPattern {
  // Copies share the gradient; Clone gives the copy its own.
  std::shared_ptr<IExcelGradient> StoredGradient;
  TTbnPatternStyle Pattern = TTbnPatternStyle::Zero;
  TExcelColor FgColor;  // the colour of a solid fill
  TExcelColor BgColor;

  // Pattern none, automatic colours, no gradient.
  static TTbnFillPattern Create();
  // The gradient only while the pattern is the gradient pattern.
  std::shared_ptr<IExcelGradient> Get_Gradient() const;
  // Nothing clears the gradient and keeps the pattern; a gradient is cloned and sets the pattern.
  void Set_Gradient(const std::shared_ptr<IExcelGradient>& value);
  TTbnFillPattern Clone() const;
  bool Equals(const TTbnFillPattern& other) const;
  std::int32_t GetHashCode() const;
  friend bool operator==(const TTbnFillPattern& a, const TTbnFillPattern& b) { return a.Equals(b); }
};

class TPatternEqualityComparer : public IEqualityComparer<TTbnFillPattern> {
 public:
  bool Equals(const TTbnFillPattern& a, const TTbnFillPattern& b) const override { return a == b; }
  std::int32_t GetHashCode(const TTbnFillPattern& key) const override { return key.GetHashCode(); }
};

// Which parts of a format follow its parent style.
struct TLinkedStyle {
  bool AutomaticChoice = false;  // recompute the six flags against the parent when stored
  bool LinkedNumberFormat = false;
  bool LinkedFont = false;
  bool LinkedAlignment = false;
  bool LinkedBorder = false;
  bool LinkedFill = false;
  bool LinkedProtection = false;

  static TLinkedStyle Create() { return {true, true, true, true, true, true, true}; }
  // The six linked flags; AutomaticChoice stays.
  void Assign(const TLinkedStyle& source);
  bool SameData(const TLinkedStyle& other) const;
  TLinkedStyle Clone() const { return *this; }
  bool Equals(const TLinkedStyle& other) const { return *this == other; }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TLinkedStyle&, const TLinkedStyle&) = default;
};

class TExcelFile;

struct TTbnFormat {
  bool HasValueMarker = false;
  TTbnFillPattern FillPattern;
  bool IsStyle = false;
  TTbnFont Font;
  TTbnBorders Borders;
  std::u16string Format;  // empty is General
  THTbnAlignment HAlignment = THTbnAlignment::General;
  TVTbnAlignment VAlignment = TVTbnAlignment::Top;
  bool Locked = false;
  bool Hidden = false;
  bool WrapText = false;
  bool ShrinkToFit = false;
  std::uint8_t Rotation = 0;
  std::uint8_t Indent = 0;
  bool QuotePrefix = false;
  std::u16string ParentStyle;  // empty reads as "Normal"
  TLinkedStyle LinkedStyle;
  TTbnReadingOrder ReadingOrder = TTbnReadingOrder::Context;

  // Zero-filled with the marker set and every part linked to the parent.
  static TTbnFormat Create();
  // The default cell format of new workbooks.
  static TTbnFormat CreateStandard2007();
  static TTbnFormat Null();
  bool IsNull() const { return !HasValueMarker; }
  bool HasValue() const { return HasValueMarker; }
  // Shares nothing mutable with this format.
  TTbnFormat Clone() const;
  void CloneTo(TTbnFormat& dest) const { dest = Clone(); }
  // Palette colours keep their look when the format moves to another workbook; colours inside
  // a gradient are left alone.
  void FixColors(TExcelFile* source, TExcelFile* dest);
  std::u16string Get_NotNullParentStyle() const { return ParentStyle.empty() ? u"Normal" : ParentStyle; }
};

}  // namespace tabulon
