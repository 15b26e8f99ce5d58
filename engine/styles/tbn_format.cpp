/*
 * Compares, hashes and copies the values that make up a cell format. Equality and hashing are
 * written in pairs: a field that a comparison ignores is left out of the matching hash too, so
 * equal values give equal hashes, and a change to one side needs the same change on the other. The
 * factory functions start from zero-filled values and set what differs. Copying is plain
 * assignment except for the gradient, which sits behind a shared pointer and has to be cloned.
 */
#include "engine/styles/tbn_format.h"

#include "engine/core/hash_coder.h"

namespace tabulon {

namespace {

std::int32_t I(TTbnBorderStyle s) { return static_cast<std::int32_t>(s); }
std::int32_t I(TTbnPatternStyle s) { return static_cast<std::int32_t>(s); }

}  // namespace

bool TTbnOneBorder::Equals(const TTbnOneBorder& other) const {
  if (Style != other.Style) return false;
  return Style == TTbnBorderStyle::None || Color.EqualsAutomaticIsSame(other.Color);
}

std::int32_t TTbnOneBorder::GetHashCode() const {
  // The colour stays out of the hash here because Equals ignores it for an unstyled side; with it,
  // two equal sides could land in different hash buckets.
  if (Style == TTbnBorderStyle::None) return HashCoder::GetHash({I(Style)});
  return HashCoder::GetHash({I(Style), Color.GetHashCodeAutomaticIsSame()});
}

TTbnBorders TTbnBorders::Create() {
  TTbnBorders b;
  b.HasValueMarker = true;
  b.SetAllBorders(TTbnBorderStyle::None, TExcelColor::Automatic());
  return b;
}

void TTbnBorders::SetAllBorders(TTbnBorderStyle style, const TExcelColor& color) {
  Left = Right = Top = Bottom = TTbnOneBorder::Create(style, color);
}

bool TTbnBorders::Equals(const TTbnBorders& other) const {
  // The diagonal side counts even when DiagonalStyle is None, so two values that differ only in an
  // undrawn diagonal are unequal.
  return Left == other.Left && Right == other.Right && Top == other.Top && Bottom == other.Bottom &&
         Diagonal == other.Diagonal && DiagonalStyle == other.DiagonalStyle;
}

std::int32_t TTbnBorders::GetHashCode() const {
  return HashCoder::GetHashObj({Left.GetHashCode(), Right.GetHashCode(), Top.GetHashCode(),
                                Bottom.GetHashCode(), Diagonal.GetHashCode(),
                                static_cast<std::int32_t>(DiagonalStyle)});
}

TTbnFillPattern TTbnFillPattern::Create() {
  TTbnFillPattern f;
  f.Pattern = TTbnPatternStyle::None;
  f.FgColor = TExcelColor::Automatic();
  f.BgColor = TExcelColor::Automatic();
  return f;
}

std::shared_ptr<IExcelGradient> TTbnFillPattern::Get_Gradient() const {
  // A gradient left over from an earlier pattern is hidden, not removed: setting Pattern back to
  // Gradient makes it visible again.
  return Pattern == TTbnPatternStyle::Gradient ? StoredGradient : nullptr;
}

void TTbnFillPattern::Set_Gradient(const std::shared_ptr<IExcelGradient>& value) {
  if (!value) {
    StoredGradient.reset();
    return;
  }
  StoredGradient = value->Clone();
  Pattern = TTbnPatternStyle::Gradient;
}

TTbnFillPattern TTbnFillPattern::Clone() const {
  TTbnFillPattern c = *this;
  // The plain copy still shares the gradient, so it is replaced by a clone. Reading through
  // Get_Gradient also drops a leftover: a Solid fill that still stores a gradient gives a copy
  // without one.
  c.Set_Gradient(Get_Gradient());
  c.Pattern = Pattern;
  return c;
}

bool TTbnFillPattern::Equals(const TTbnFillPattern& other) const {
  if (Pattern == TTbnPatternStyle::None) return other.Pattern == TTbnPatternStyle::None;
  if (Pattern != other.Pattern) return false;
  if (Pattern == TTbnPatternStyle::Gradient) {
    return TTabulonObject::EqualsObj(StoredGradient.get(), other.StoredGradient.get());
  }
  if (!(FgColor == other.FgColor)) return false;
  // A solid fill shows one colour, so two red solid fills are equal whatever their BgColor; the
  // other patterns compare both colours.
  return Pattern == TTbnPatternStyle::Solid || BgColor == other.BgColor;
}

std::int32_t TTbnFillPattern::GetHashCode() const {
  switch (Pattern) {
    case TTbnPatternStyle::None:
      return HashCoder::GetHash({I(Pattern)});
    case TTbnPatternStyle::Gradient:
      // Set_Gradient with null keeps the pattern, so a Gradient fill may have no gradient; it
      // hashes as 0.
      return HashCoder::GetHash({I(Pattern), StoredGradient ? StoredGradient->GetHashCode() : 0});
    case TTbnPatternStyle::Solid:
      return HashCoder::GetHash({I(Pattern), FgColor.GetHashCode()});
    default:
      return HashCoder::GetHash(
          {I(Pattern), HashCoder::GetHash({FgColor.GetHashCode(), BgColor.GetHashCode()})});
  }
}

void TLinkedStyle::Assign(const TLinkedStyle& source) {
  // Saved first, because the assignment below overwrites all seven flags.
  const bool automatic = AutomaticChoice;
  *this = source;
  AutomaticChoice = automatic;
}

bool TLinkedStyle::SameData(const TLinkedStyle& other) const {
  return LinkedNumberFormat == other.LinkedNumberFormat && LinkedFont == other.LinkedFont &&
         LinkedAlignment == other.LinkedAlignment && LinkedBorder == other.LinkedBorder &&
         LinkedFill == other.LinkedFill && LinkedProtection == other.LinkedProtection;
}

std::int32_t TLinkedStyle::GetHashCode() const {
  // AutomaticChoice is included to match operator==, so two values for which SameData is true can
  // still hash differently.
  return HashCoder::GetHashObj({AutomaticChoice, LinkedNumberFormat, LinkedFont, LinkedAlignment,
                                LinkedBorder, LinkedFill, LinkedProtection});
}

TTbnFormat TTbnFormat::Create() {
  TTbnFormat f;
  f.HasValueMarker = true;
  f.LinkedStyle = TLinkedStyle::Create();
  return f;
}

TTbnFormat TTbnFormat::CreateStandard2007() {
  TTbnFormat f = Create();
  f.Font = TTbnFont::Create();
  f.Font.Name = u"Calibri";
  f.Font.Size20 = 220;
  f.Font.Color = TExcelColor::FromTheme(TThemeColor::Dark1);
  f.Font.Family = 2;
  f.Font.Scheme = TFontScheme::Minor;
  // Create leaves the fill at Zero, which is a different pattern from None and compares unequal to
  // it.
  f.FillPattern.Pattern = TTbnPatternStyle::None;
  f.Borders = TTbnBorders::Create();
  f.HAlignment = THTbnAlignment::General;
  f.VAlignment = TVTbnAlignment::Bottom;
  f.Locked = true;
  return f;
}

TTbnFormat TTbnFormat::Null() {
  TTbnFormat f = Create();
  f.Font = TTbnFont::Null();
  // Create has set the marker, so it is cleared afterwards.
  f.HasValueMarker = false;
  return f;
}

TTbnFormat TTbnFormat::Clone() const {
  TTbnFormat c = *this;
  c.Borders = Borders.Clone();
  c.FillPattern = FillPattern.Clone();
  return c;
}

void TTbnFormat::FixColors(TExcelFile* source, TExcelFile* dest) {
  Font.Color = Font.Color.Copy(source, dest);
  FillPattern.FgColor = FillPattern.FgColor.Copy(source, dest);
  FillPattern.BgColor = FillPattern.BgColor.Copy(source, dest);
  // The loop runs over pointers so that the converted colours land in this format's own sides.
  for (TTbnOneBorder* b : {&Borders.Left, &Borders.Top, &Borders.Right, &Borders.Bottom, &Borders.Diagonal}) {
    b->Color = b->Color.Copy(source, dest);
  }
}

}  // namespace tabulon
