/*
 * Copies chosen parts of one format into another and reports whether the target changed; it also
 * supplies equality, hashing and cloning for the selection and value types. TTbnApplyFormat::Apply
 * drives the copy: it hands font, borders and fill to their own selections and passes most of its
 * other fields through Take. A part is written only when it is selected and differs, so a false
 * result means the target was left as it was.
 */
#include "engine/styles/apply_format.h"

#include "engine/core/hash_coder.h"

namespace tabulon {

namespace {

// Copies source into target when selected and different; notes the change.
template <typename T>
void Take(bool selected, T& target, const T& source, bool& changed) {
  // The flag is set here but never cleared, so one variable can run through a whole chain of
  // calls. Writing the test with == spares T from needing a != of its own.
  if (selected && !(target == source)) {
    target = source;
    changed = true;
  }
}

}  // namespace

// One set bit in the style mask is enough to make the selection non-empty.
bool TTbnApplyFont::Get_IsEmpty() const {
  return !(Name || Size20 || Color || Style != 0 || Underline || Family || CharSet || Scheme);
}

bool TTbnApplyFont::Apply(TTbnFont& target, const TTbnFont& source) const {
  bool changed = false;
  Take(Name, target.Name, source.Name, changed);
  Take(Size20, target.Size20, source.Size20, changed);
  Take(Color, target.Color, source.Color, changed);
  // Style is merged bit by bit because its selection is a mask, not a single flag. With target
  // 0x001, source 0x002 and mask 0x002, bit 1 is copied and bit 0 stays, which gives 0x003.
  if (target.Style != source.Style) {
    for (int bit = 0; bit <= 8; ++bit) {
      const auto mask = static_cast<std::uint16_t>(1u << bit);
      if ((Style & mask) != 0 && (target.Style & mask) != (source.Style & mask)) {
        target.Style = static_cast<std::uint16_t>((target.Style & ~mask) | (source.Style & mask));
        changed = true;
      }
    }
  }
  Take(Underline, target.Underline, source.Underline, changed);
  Take(Family, target.Family, source.Family, changed);
  Take(CharSet, target.CharSet, source.CharSet, changed);
  Take(Scheme, target.Scheme, source.Scheme, changed);
  return changed;
}

// HasValueMarker is left out, so Null() and Create() compare equal; code that must tell them apart
// has to ask IsNull.
bool TTbnApplyFont::Equals(const TTbnApplyFont& other) const {
  return Name == other.Name && Size20 == other.Size20 && Color == other.Color && Style == other.Style &&
         Underline == other.Underline && Family == other.Family && CharSet == other.CharSet &&
         Scheme == other.Scheme;
}

// Covers the same eight fields as Equals. Hashing the marker as well would give equal selections
// different hashes.
std::int32_t TTbnApplyFont::GetHashCode() const {
  return HashCoder::GetHashObj(
      {Name, Size20, Color, static_cast<std::int32_t>(Style), Underline, Family, CharSet, Scheme});
}

// Diagonal and DiagonalStyle are separate choices, so one can be copied while the other keeps the
// target's value.
bool TTbnApplyBorders::Apply(TTbnBorders& target, const TTbnBorders& source) const {
  bool changed = false;
  Take(Left, target.Left, source.Left, changed);
  Take(Right, target.Right, source.Right, changed);
  Take(Top, target.Top, source.Top, changed);
  Take(Bottom, target.Bottom, source.Bottom, changed);
  Take(Diagonal, target.Diagonal, source.Diagonal, changed);
  Take(DiagonalStyle, target.DiagonalStyle, source.DiagonalStyle, changed);
  return changed;
}

bool TTbnApplyBorders::Equals(const TTbnApplyBorders& other) const {
  return Left == other.Left && Right == other.Right && Top == other.Top && Bottom == other.Bottom &&
         Diagonal == other.Diagonal && DiagonalStyle == other.DiagonalStyle;
}

// Leaves the marker out as Equals does, so Null() and Create(false) hash alike.
std::int32_t TTbnApplyBorders::GetHashCode() const {
  return HashCoder::GetHashObj({Left, Right, Top, Bottom, Diagonal, DiagonalStyle});
}

bool TTbnApplyFillPattern::Apply(TTbnFillPattern& target, const TTbnFillPattern& source) const {
  bool changed = false;
  Take(Pattern, target.Pattern, source.Pattern, changed);
  Take(FgColor, target.FgColor, source.FgColor, changed);
  Take(BgColor, target.BgColor, source.BgColor, changed);
  // The gradient is reached through a getter and a setter and held by pointer, so it cannot go
  // through Take, which needs a field to assign to and would compare the pointers. EqualsObj
  // decides whether there is a change.
  if (Gradient) {
    const auto from = source.Get_Gradient();
    if (!TTabulonObject::EqualsObj(from.get(), target.Get_Gradient().get())) {
      target.Set_Gradient(from);
      changed = true;
    }
  }
  return changed;
}

bool TTbnApplyFormat::Apply(TTbnFormat& target, const TTbnFormat& source) const {
  bool changed = Font.Apply(target.Font, source.Font);
  // The nested call stands to the left of || so that it runs every time. With changed first, a
  // changed font would short-circuit the expression and the borders would not be copied.
  changed = Borders.Apply(target.Borders, source.Borders) || changed;
  Take(Format, target.Format, source.Format, changed);
  changed = FillPattern.Apply(target.FillPattern, source.FillPattern) || changed;
  Take(HAlignment, target.HAlignment, source.HAlignment, changed);
  Take(VAlignment, target.VAlignment, source.VAlignment, changed);
  Take(Locked, target.Locked, source.Locked, changed);
  Take(Hidden, target.Hidden, source.Hidden, changed);
  // The parent style and the linked flags move together even when just one of them differs. The
  // test goes through Get_NotNullParentStyle while the copy takes the raw field, so raw values for
  // which that getter returns the same result do not count as a change.
  if (ParentStyle && (target.Get_NotNullParentStyle() != source.Get_NotNullParentStyle() ||
                      !target.LinkedStyle.SameData(source.LinkedStyle))) {
    target.ParentStyle = source.ParentStyle;
    target.LinkedStyle.Assign(source.LinkedStyle);
    changed = true;
  }
  Take(WrapText, target.WrapText, source.WrapText, changed);
  Take(ShrinkToFit, target.ShrinkToFit, source.ShrinkToFit, changed);
  Take(Rotation, target.Rotation, source.Rotation, changed);
  Take(Indent, target.Indent, source.Indent, changed);
  Take(ReadingOrder, target.ReadingOrder, source.ReadingOrder, changed);
  Take(QuotePrefix, target.QuotePrefix, source.QuotePrefix, changed);
  return changed;
}

// With checkBorders false, selected borders are ignored: if Borders.Left is the only flag set, the
// result is true, while checkBorders true gives false. A flag added to TTbnApplyFormat has to be
// listed here too, or a selection of it alone would pass for empty.
bool TTbnApplyFormat::IsEmptyWithBorders(bool checkBorders) const {
  return Font.Get_IsEmpty() && !Format && FillPattern.Get_IsEmpty() &&
         (Borders.Get_IsEmpty() || !checkBorders) &&
         !(HAlignment || VAlignment || Locked || Hidden || ParentStyle || WrapText || ShrinkToFit ||
           Rotation || Indent || QuotePrefix || ReadingOrder);
}

// Hashes the nine fields that the defaulted operator== compares, so equal alignments share a hash.
std::int32_t TTbnCellAlignment::GetHashCode() const {
  return HashCoder::GetHashObj({static_cast<std::int32_t>(HAlignment), static_cast<std::int32_t>(VAlignment),
                                static_cast<std::int32_t>(Rotation), WrapText,
                                static_cast<std::int32_t>(Indent), JustifyLastLine, ShrinkToFit,
                                static_cast<std::int32_t>(ReadingOrder), RelativeIndent});
}

std::int32_t TTbnApplyCellAlignment::GetHashCode() const {
  return HashCoder::GetHashObj({HAlignment, VAlignment, Rotation, WrapText, Indent, JustifyLastLine,
                                ShrinkToFit, ReadingOrder, RelativeIndent});
}

std::int32_t TTbnProtection::GetHashCode() const { return HashCoder::GetHashObj({Locked, Hidden}); }

// Copies field by field, so a field added to the class has to be added here as well, or clones
// would lose it.
std::unique_ptr<TTbnOutsideBorders> TTbnOutsideBorders::MemberwiseClone() const {
  auto c = std::make_unique<TTbnOutsideBorders>();
  c->Horizontal = Horizontal;
  c->HasHorizontal = HasHorizontal;
  c->Vertical = Vertical;
  c->HasVertical = HasVertical;
  return c;
}

bool TTbnOutsideBorders::Equals(const TTabulonObject* other) const {
  // The cast gives null both for a null pointer and for an unrelated type, and either compares
  // unequal. Border values are compared even when their flags are off, so two objects that set
  // nothing can still differ.
  const auto* o = dynamic_cast<const TTbnOutsideBorders*>(other);
  return o != nullptr && Horizontal == o->Horizontal && HasHorizontal == o->HasHorizontal &&
         Vertical == o->Vertical && HasVertical == o->HasVertical;
}

std::int32_t TTbnOutsideBorders::GetHashCode() const {
  return HashCoder::GetHashObj(
      {Horizontal.GetHashCode(), HasHorizontal, Vertical.GetHashCode(), HasVertical});
}

std::int32_t TCondFmtApplyFill::GetHashCode() const {
  return HashCoder::GetHashObj({Pattern, FgColor, BgColor});
}

}  // namespace tabulon
