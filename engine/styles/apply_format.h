/*
 * Pairs structs of plain values with structs of flags that say which values count. A caller sets
 * flags in a TTbnApplyFormat and calls Apply, which copies the flagged parts from a source format
 * to a target. Flags start out false, so a selection is built by switching parts on. Font and
 * border selections also carry a marker that tells a missing selection from an empty one.
 * TTbnOutsideBorders is a polymorphic object cloned through a virtual method; the other types are
 * small values copied by assignment.
 */
#pragma once
// Selections of the parts of a format that an operation or a differential format touches, and
// the alignment, protection and inner-border values differential formats keep.
#include <cstdint>

#include "engine/core/root_object.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

// Style is a mask where the other parts are single flags, because each style bit can be chosen on
// its own.
struct TTbnApplyFont {
  // Read by HasValue and IsNull alone. Apply does not look at it, so flags set on a Null()
  // selection still take effect.
  bool HasValueMarker = false;
  bool Name = false;
  bool Size20 = false;
  bool Color = false;
  std::uint16_t Style = 0;  // one bit per TTbnFontStyles bit
  bool Underline = false;
  bool Family = false;
  bool CharSet = false;
  bool Scheme = false;

  // Not null, yet nothing is selected: HasValue() and Get_IsEmpty() are both true for the result.
  static TTbnApplyFont Create() {
    TTbnApplyFont a;
    a.HasValueMarker = true;
    return a;
  }
  static TTbnApplyFont Null() { return {}; }
  bool HasValue() const { return HasValueMarker; }
  bool IsNull() const { return !HasValueMarker; }
  // Nothing selected; the marker does not count.
  bool Get_IsEmpty() const;
  // All nine style bits selected.
  bool GetFullStyle() const { return Style == 0x1FF; }
  // True only for the complete mask. A mask of 0x003 selects two bits and still gives false here.
  bool Get_Style() const { return GetFullStyle(); }
  bool HasStyleStrikeout() const { return (Style & StrikeOut) != 0; }
  // Either bit is enough, whatever the name suggests: a mask with Bold alone gives true.
  bool HasStyleBoldAndItalic() const { return (Style & (Bold | Italic)) != 0; }
  bool HasStyleSubSuperscript() const { return (Style & (Superscript | Subscript)) != 0; }
  // Copies the selected parts that differ; true when the target changed.
  bool Apply(TTbnFont& target, const TTbnFont& source) const;
  TTbnApplyFont Clone() const { return *this; }
  bool Equals(const TTbnApplyFont& other) const;
  std::int32_t GetHashCode() const;
  friend bool operator==(const TTbnApplyFont& a, const TTbnApplyFont& b) { return a.Equals(b); }
};

struct TTbnApplyBorders {
  bool HasValueMarker = false;
  bool Left = false;
  bool Right = false;
  bool Top = false;
  bool Bottom = false;
  bool Diagonal = false;
  bool DiagonalStyle = false;

  static TTbnApplyBorders Create() { return Create(false); }
  // Create(true) selects all six parts. Create(false) selects none but still sets the marker,
  // which is its one difference from Null().
  static TTbnApplyBorders Create(bool value) {
    TTbnApplyBorders a;
    a.HasValueMarker = true;
    a.SetAllMembers(value);
    return a;
  }
  static TTbnApplyBorders Null() { return {}; }
  // Leaves the marker alone, so a Null() selection stays null even after SetAllMembers(true).
  void SetAllMembers(bool value) { Left = Right = Top = Bottom = Diagonal = DiagonalStyle = value; }
  bool HasValue() const { return HasValueMarker; }
  bool IsNull() const { return !HasValueMarker; }
  bool Get_IsEmpty() const { return !(Left || Right || Top || Bottom || Diagonal || DiagonalStyle); }
  bool Apply(TTbnBorders& target, const TTbnBorders& source) const;
  TTbnApplyBorders Clone() const { return *this; }
  // The marker is not compared.
  bool Equals(const TTbnApplyBorders& other) const;
  std::int32_t GetHashCode() const;
  friend bool operator==(const TTbnApplyBorders& a, const TTbnApplyBorders& b) { return a.Equals(b); }
};

// There is no marker here, so a missing selection cannot be told from an empty one. The gradient
// has its own flag, and Pattern alone does not make Apply compare or set it.
struct TTbnApplyFillPattern {
  bool Pattern = false;
  bool FgColor = false;
  bool BgColor = false;
  bool Gradient = false;

  bool Get_IsEmpty() const { return !(Pattern || FgColor || BgColor || Gradient); }
  bool Apply(TTbnFillPattern& target, const TTbnFillPattern& source) const;
};

// Which parts of a fill a partial format sets: the pattern (with its gradient) and the two colours.
struct TCondFmtApplyFill {
  bool Pattern = false;
  bool FgColor = false;
  bool BgColor = false;

  static TCondFmtApplyFill Create(bool value) { return {value, value, value}; }
  static TCondFmtApplyFill Create(bool pattern, bool fgColor, bool bgColor) {
    return {pattern, fgColor, bgColor};
  }
  bool Get_IsEmpty() const { return !(Pattern || FgColor || BgColor); }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TCondFmtApplyFill&, const TCondFmtApplyFill&) = default;
};

// A default-constructed value selects nothing, so Apply then leaves the target alone and returns
// false. The flags held directly stand for one field of TTbnFormat each, except ParentStyle, which
// brings LinkedStyle along.
struct TTbnApplyFormat {
  bool Format = false;
  bool HAlignment = false;
  bool VAlignment = false;
  bool Locked = false;
  bool Hidden = false;
  bool ParentStyle = false;  // with the six linked flags
  bool WrapText = false;
  bool ShrinkToFit = false;
  bool Rotation = false;
  bool Indent = false;
  bool ReadingOrder = false;
  bool QuotePrefix = false;
  TTbnApplyFillPattern FillPattern;
  TTbnApplyFont Font;
  TTbnApplyBorders Borders;

  bool Apply(TTbnFormat& target, const TTbnFormat& source) const;
  bool IsEmptyWithBorders(bool checkBorders) const;
  // Nothing but borders, if even those, is selected.
  bool Get_HasOnlyBorders() const { return IsEmptyWithBorders(false); }
  // A plain copy is complete, since the nested selections are held by value.
  TTbnApplyFormat Clone() const { return *this; }
};

// Holds the settings themselves, not choices; TTbnApplyCellAlignment has a flag of the same name
// for each field.
struct TTbnCellAlignment {
  THTbnAlignment HAlignment = THTbnAlignment::General;
  TVTbnAlignment VAlignment = TVTbnAlignment::Top;
  std::uint8_t Rotation = 0;
  bool WrapText = false;
  std::uint8_t Indent = 0;
  bool JustifyLastLine = false;
  bool ShrinkToFit = false;
  std::uint8_t ReadingOrder = 0;
  std::int32_t RelativeIndent = 0;

  static TTbnCellAlignment Create() { return {}; }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TTbnCellAlignment&, const TTbnCellAlignment&) = default;
};

// The flags match TTbnCellAlignment name by name, so a field added to one needs its partner in the
// other. JustifyLastLine and RelativeIndent have no counterpart in TTbnApplyFormat.
struct TTbnApplyCellAlignment {
  bool HAlignment = false;
  bool VAlignment = false;
  bool Rotation = false;
  bool WrapText = false;
  bool Indent = false;
  bool JustifyLastLine = false;
  bool ShrinkToFit = false;
  bool ReadingOrder = false;
  bool RelativeIndent = false;

  static TTbnApplyCellAlignment Create() { return {}; }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TTbnApplyCellAlignment&, const TTbnApplyCellAlignment&) = default;
};

// A fresh value is neither locked nor hidden.
struct TTbnProtection {
  bool Locked = false;
  bool Hidden = false;

  static TTbnProtection Create() { return {}; }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TTbnProtection&, const TTbnProtection&) = default;
};

// The inner borders of a range that a differential format may set, each with its flag.
class TTbnOutsideBorders : public TTabulonObject {
 public:
  TTbnOneBorder Horizontal;
  // While this is false, IsEmpty disregards Horizontal, but Equals and GetHashCode still take its
  // value in. The same holds for Vertical and its flag.
  bool HasHorizontal = false;
  TTbnOneBorder Vertical;
  bool HasVertical = false;

  std::unique_ptr<TTbnOutsideBorders> Clone() const { return MemberwiseClone(); }
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
  bool IsEmpty() const { return !HasHorizontal && !HasVertical; }

 protected:
  // Clone relies on this, so a derived class with fields of its own has to override it; the base
  // version builds a plain TTbnOutsideBorders and would drop them.
  virtual std::unique_ptr<TTbnOutsideBorders> MemberwiseClone() const;
};

}  // namespace tabulon
