/*
 * Builds cell colours from RGB, theme, palette or binary file values, and turns them back into
 * display colours or file colour indexes. The factories end in Make, after which type_ decides
 * which one of the stored values counts when the colour is resolved, compared or hashed. Palette
 * positions are kept as the binary index minus 7, so the two directions subtract and add 7.
 * Resolving a theme or palette colour needs a workbook, as does the search for the nearest palette
 * entry. An optional cache remembers the last index found, and ColorIsValid decides whether it
 * still holds.
 */
#include "engine/core/excel_color.h"

#include <cstring>

#include "engine/core/core_errors.h"
#include "engine/core/excel_file.h"
#include "engine/core/hash_coder.h"
#include "engine/core/lists.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/graphics/color_spaces.h"
#include "engine/graphics/ui_color.h"
#include "engine/styles/color_index_cache.h"
#include "engine/styles/drawing_color.h"

namespace tabulon {

namespace {

// Index stored with colours that are not palette colours. Stored binary palette indexes give -7 to
// 56, so RawIndex never confuses this with one of them.
constexpr std::int32_t kIndexNotPalette = -9;
// Returned instead of a colour index when a workbook is needed and none was given. It lies above
// 0x7FFF, the highest index the conversions produce.
constexpr std::int32_t kEmptyArgb = 0x00FFFFFF;

// CompareTo and GetHashCode must round the tint in the same way, or two colours that compare equal
// could hash differently.
double RoundForCompare(double x) { return TbnMath::Round(x, 8); }

void CheckRange(std::span<const std::uint8_t> data, std::int32_t pos, std::int32_t size) {
  // The sum is taken in 64 bits, so a position near the 32-bit maximum cannot wrap to a negative
  // number and pass the test.
  if (pos < 0 || static_cast<std::int64_t>(pos) + size > static_cast<std::int64_t>(data.size()))
    RaiseRangeError();
}

std::uint8_t ReadByte(std::span<const std::uint8_t> data, std::int32_t pos) {
  CheckRange(data, pos, 1);
  return data[static_cast<std::size_t>(pos)];
}

std::uint16_t ReadWord(std::span<const std::uint8_t> data, std::int32_t pos) {
  CheckRange(data, pos, 2);
  return static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
}

double ReadDouble(std::span<const std::uint8_t> data, std::int32_t pos) {
  CheckRange(data, pos, 8);
  std::uint64_t bits = 0;
  // The bytes are little-endian: starting at the last one puts it in the highest bits, whatever
  // the byte order of the machine.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | data[static_cast<std::size_t>(pos + i)];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Looked up by the numeric value of TColorType, so the order must follow the enum.
const char16_t* const kColorTypeNames[] = {u"Automatic", u"RGB", u"Theme", u"Indexed"};

}  // namespace

std::u16string TColorTypeRTTI(std::int32_t value) {
  if (value < 0 || value > 3) return {};
  return kColorTypeNames[value];
}

// The common end of the factories. keepIndex lets FromBiff8ColorIndex store the fixed colours as
// -7 to 0, which would otherwise be turned into automatic colours.
TExcelColor TExcelColor::Make(TColorType type, TAutomaticColor automatic, TThemeColor theme, std::int64_t rgb,
                              std::int32_t index, double tint, bool keepIndex) {
  TExcelColor c;
  c.type_ = type;
  c.tint_ = tint < -1 ? -1 : tint > 1 ? 1 : tint;
  c.automatic_ = automatic;
  // Keeps 32 bits, so the -1 that other kinds pass is stored as 0xFFFFFFFF.
  c.rgb_ = rgb & 0xFFFFFFFF;
  if (type == TColorType::Theme) {
    const auto slot = static_cast<std::int32_t>(theme);
    // TThemeColorRTTI accepts None (-1), which is no usable slot, hence the second test. Other
    // colour types may carry None, as the check runs only for Theme.
    if (!TThemeColorRTTI(slot) || slot == -1) TTbnMessages::ThrowException(TbnErr{163}, {u"Theme"});
  }
  c.theme_ = theme;
  // An index past the palette may still name an automatic kind: 57 becomes binary index 64,
  // DefaultForeground, and 58 becomes 65, DefaultBackground. An index of 0 becomes 7, which gives
  // None.
  if (!keepIndex && type == TColorType::Indexed && (index < 1 || index > 56)) {
    c.type_ = TColorType::Automatic;
    c.automatic_ = GetAutomaticTypeFromIndex(CheckedAdd(index, 7));
  }
  c.index_ = index;
  return c;
}

TExcelColor TExcelColor::Create(TColorType type, TAutomaticColor automatic, TThemeColor theme,
                                std::int64_t rgb, std::int32_t index, double tint) {
  return Make(type, automatic, theme, rgb, index, tint, false);
}

TExcelColor TExcelColor::FromArgb(std::int32_t argb, double tint) {
  // Going through uint32 keeps an ARGB value with its top bit set from being sign-extended into
  // the 64-bit field.
  return Create(TColorType::RGB, TAutomaticColor::None, TThemeColor::None, static_cast<std::uint32_t>(argb),
                kIndexNotPalette, tint);
}

TExcelColor TExcelColor::FromArgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double tint) {
  const std::uint32_t argb = 0xFF000000u | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
  return FromArgb(static_cast<std::int32_t>(argb), tint);
}

TExcelColor TExcelColor::FromIndex(std::int32_t index, double tint) {
  return Create(TColorType::Indexed, TAutomaticColor::None, TThemeColor::None, -1, index, tint);
}

TExcelColor TExcelColor::FromTheme(TThemeColor theme, double tint) {
  return Create(TColorType::Theme, TAutomaticColor::None, theme, -1, kIndexNotPalette, tint);
}

TExcelColor TExcelColor::FromAutomatic(TAutomaticColor automatic) {
  return Create(TColorType::Automatic, automatic, TThemeColor::None, -1, kIndexNotPalette, 0);
}

TExcelColor TExcelColor::FromUIColor(TUIColor color) { return FromArgb(color.ToArgb()); }

// Subtracting 7 maps binary 8 to palette entry 1 and 63 to entry 56, while the fixed colours 0 to
// 7 become -7 to 0. Bit 15 is masked off first, so 0x8008 reads as 8. An index above 63 without an
// automatic kind, such as 66, gives a plain automatic colour.
TExcelColor TExcelColor::FromBiff8ColorIndex(std::int64_t index) {
  const std::int64_t low = index & 0x7FFF;
  if (low <= 63) {
    return Make(TColorType::Indexed, TAutomaticColor::None, TThemeColor::None, -1,
                static_cast<std::int32_t>(low) - 7, 0, true);
  }
  const TAutomaticColor kind = GetAutomaticTypeFromIndex(low);
  return kind != TAutomaticColor::None ? FromAutomatic(kind) : Automatic();
}

TExcelColor TExcelColor::FromBiff8(std::span<const std::uint8_t> data) {
  // The palette index or theme slot and the RGB bytes share offset 4, since the type tells which
  // of them is there.
  return FromBiff8(data, 0, 2, -1, true, 4, 4);
}

// The tint is read before the type is looked at, so its position must lie within the data even for
// kinds that ignore it. Palette and automatic colours come back with tint 0.
TExcelColor TExcelColor::FromBiff8(std::span<const std::uint8_t> data, std::int32_t typePos,
                                   std::int32_t tintPos, std::int32_t colorType, bool tintIs16Bit,
                                   std::int32_t valuePos, std::int32_t rgbPos) {
  if (colorType < 0) colorType = ReadWord(data, typePos);
  double tint =
      tintIs16Bit ? static_cast<std::int16_t>(ReadWord(data, tintPos)) / 32767.0 : ReadDouble(data, tintPos);
  if (tint < -1) tint = -1;
  switch (colorType) {
    case 1:
      return FromBiff8ColorIndex(ReadByte(data, valuePos));
    case 2:
      // Four bytes must be present although only red, green and blue are used; the colour is made
      // opaque.
      CheckRange(data, rgbPos, 4);
      return FromArgb(data[rgbPos], data[rgbPos + 1], data[rgbPos + 2], tint);
    case 3:
      // A slot byte above 11 passes the cast but makes Make raise message 163.
      return FromTheme(static_cast<TThemeColor>(ReadByte(data, valuePos)), tint);
    default:
      return Automatic();
  }
}

// Guards the typed getters: a value left in a field that the current type does not use is never
// handed out as if it were meant.
void TExcelColor::CheckType(const char16_t* property, TColorType wanted) const {
  if (type_ == wanted) return;
  const std::u16string name = std::u16string(u"TExcelColor.") + property;
  const std::u16string have = TColorTypeRTTI(static_cast<std::int32_t>(type_));
  const std::u16string want = TColorTypeRTTI(static_cast<std::int32_t>(wanted));
  TTbnMessages::ThrowException(TbnErr{161}, {name, have, want});
}

std::int64_t TExcelColor::Get_RGB() const {
  CheckType(u"RGB", TColorType::RGB);
  return rgb_;
}

TAutomaticColor TExcelColor::Get_AutomaticFillType() const {
  CheckType(u"Automatic", TColorType::Automatic);
  return automatic_;
}

std::int32_t TExcelColor::Get_Index() const {
  CheckType(u"Index", TColorType::Indexed);
  // Folds the fixed colours onto 1 to 8: stored -7 gives 1 and stored 0 gives 8. Binary indexes 0
  // and 8 therefore both answer 1, and only RawIndex tells them apart.
  return index_ >= 1 ? index_ : CheckedAdd(index_, 8);
}

TThemeColor TExcelColor::Get_Theme() const {
  CheckType(u"Theme", TColorType::Theme);
  return theme_;
}

// Must stay the inverse of GetAutomaticColorIndex, or an automatic colour would change kind
// between reading and writing.
TAutomaticColor TExcelColor::GetAutomaticTypeFromIndex(std::int64_t index) {
  switch (index) {
    case 64:
      return TAutomaticColor::DefaultForeground;
    case 65:
      return TAutomaticColor::DefaultBackground;
    case 77:
      return TAutomaticColor::ChartForeground;
    case 78:
      return TAutomaticColor::ChartBackground;
    case 79:
      return TAutomaticColor::ChartNeutral;
    case 81:
      return TAutomaticColor::TooltipText;
    case 127:
      return TAutomaticColor::Index127;
    case 0x7FFF:
      return TAutomaticColor::Font;
    default:
      return TAutomaticColor::None;
  }
}

// defaultKind stands in only when the colour names no kind of its own. If that is None too, the
// result is 0x7FFF, the same as for Font.
std::int32_t TExcelColor::GetAutomaticColorIndex(TAutomaticColor defaultKind) const {
  const TAutomaticColor kind = automatic_ == TAutomaticColor::None ? defaultKind : automatic_;
  switch (kind) {
    case TAutomaticColor::DefaultForeground:
      return 64;
    case TAutomaticColor::DefaultBackground:
      return 65;
    case TAutomaticColor::ChartForeground:
      return 77;
    case TAutomaticColor::ChartBackground:
      return 78;
    case TAutomaticColor::ChartNeutral:
      return 79;
    case TAutomaticColor::TooltipText:
      return 81;
    case TAutomaticColor::Index127:
      return 127;
    default:
      return 0x7FFF;
  }
}

TSystemColor TExcelColor::GetAutomaticRGB() const {
  switch (automatic_) {
    case TAutomaticColor::Font:
    case TAutomaticColor::DefaultForeground:
    case TAutomaticColor::ChartForeground:
      return TSystemColor::WindowText;
    case TAutomaticColor::DefaultBackground:
    case TAutomaticColor::ChartBackground:
    case TAutomaticColor::Index127:
      return TSystemColor::WindowFrame;
    case TAutomaticColor::TooltipText:
      return TSystemColor::InfoText;
    default:
      return TSystemColor::None;
  }
}

TUIColor TExcelColor::GetAutomaticRGBUIColor() const {
  const TSystemColor system = GetAutomaticRGB();
  if (system == TSystemColor::None) return TUIColor::FromArgbConst(0xFF000000u);
  return TDrawingColor::GetSystemColor(system);
}

TUIColor TExcelColor::ApplyTint(TUIColor color) const {
  // Without a tint the colour is returned as it is, so no conversion to HSL and back can shift its
  // channels.
  if (tint_ == 0) return color;
  const THSLColor hsl = THSLColor::Create(color);
  return THSLColor::Create(hsl.Hue, hsl.Sat, THSLColor::ApplyTint(hsl.Lum, tint_)).ToColor();
}

TUIColor TExcelColor::ToColor(TExcelFile* workbook) const { return ToColor(workbook, TUIColor::Empty()); }

// A non-empty automaticColor replaces the system colour of an automatic colour and still gets the
// tint. Theme and palette colours give the empty colour when there is no workbook.
TUIColor TExcelColor::ToColor(TExcelFile* workbook, TUIColor automaticColor) const {
  if (!automaticColor.IsEmpty() && type_ == TColorType::Automatic) return ApplyTint(automaticColor);
  TUIColor result = automaticColor;
  switch (type_) {
    case TColorType::Automatic:
      result = GetAutomaticRGBUIColor();
      break;
    case TColorType::RGB:
      // The alpha bits are forced on, so a stored 0x00FF0000 comes out as opaque red.
      result = TUIColor::Create(rgb_ | 0xFF000000);
      break;
    case TColorType::Theme:
      if (workbook == nullptr) return TUIColor::Empty();
      // The theme's drawing colour is resolved first; this colour's own tint is then applied on
      // top, at the end.
      result = workbook->GetColorTheme(theme_).ToColor(workbook);
      break;
    case TColorType::Indexed:
      if (workbook == nullptr) return TUIColor::Empty();
      result = workbook->GetColorPalette(Get_Index());
      break;
  }
  return ApplyTint(result);
}

// Nearest palette entries 1 to 56 become binary 8 to 63. The search uses the tinted colour, since
// an index has no room for a tint.
std::int32_t TExcelColor::ComputeBiff8ColorIndex(TExcelFile* workbook, TAutomaticColor automatic) const {
  switch (type_) {
    case TColorType::Automatic:
      return GetAutomaticColorIndex(automatic);
    case TColorType::RGB:
      if (workbook == nullptr) return kEmptyArgb;
      return CheckedAdd(workbook->NearestColorIndex(ApplyTint(TUIColor::Create(rgb_ | 0xFF000000))), 7);
    case TColorType::Theme:
      if (workbook == nullptr) return kEmptyArgb;
      return CheckedAdd(
          workbook->NearestColorIndex(ApplyTint(workbook->GetColorTheme(theme_).ToColor(workbook))), 7);
    case TColorType::Indexed:
      // Uses the raw index and not Get_Index, so a fixed colour returns to its own number: binary
      // 3 is stored as -4 and written as 3 again.
      return CheckedAdd(index_, 7);
  }
  return 1;
}

std::int32_t TExcelColor::GetBiff8ColorIndex(TExcelFile* workbook, TAutomaticColor automatic) const {
  return ComputeBiff8ColorIndex(workbook, automatic);
}

// The cache is filled only after a miss. It does not record the automatic argument, and needs no
// such field: automatic indexes start at 64, are stored as 57 or more, and ColorIsValid rejects
// anything above 56.
std::int32_t TExcelColor::GetBiff8ColorIndex(TExcelFile* workbook, TAutomaticColor automatic,
                                             TColorIndexCache& cache) const {
  if (workbook == nullptr) return kEmptyArgb;
  if (TColorIndexCache::ColorIsValid(cache, *this, workbook)) return CheckedAdd(cache.Index, 7);
  const std::int32_t result = ComputeBiff8ColorIndex(workbook, automatic);
  cache.Color = *this;
  cache.PaletteVersion = workbook->GetColorPaletteVersion();
  cache.Argb = ToColor(workbook).ToArgb();
  cache.Index = result - 7;
  // The palette version does not tell whether a theme slot changed, so the slot's drawing colour
  // is kept for ColorIsValid to compare.
  if (type_ == TColorType::Theme) cache.ThemeDrawingColor = workbook->GetColorTheme(theme_);
  return result;
}

// Palette entries are written zero-based here, 1 to 56 becoming 0 to 55, with 0xFF for automatic
// colours. Without a workbook, RGB and theme colours give 0.
std::uint8_t TExcelColor::GetPxlColorIndex(TExcelFile* workbook) const {
  switch (type_) {
    case TColorType::Automatic:
      return 0xFF;
    case TColorType::RGB:
      if (workbook == nullptr) return 0;
      return static_cast<std::uint8_t>(
          workbook->NearestColorIndex(ApplyTint(TUIColor::Create(rgb_ | 0xFF000000))) - 1);
    case TColorType::Theme:
      if (workbook == nullptr) return 0;
      return static_cast<std::uint8_t>(
          workbook->NearestColorIndex(ApplyTint(workbook->GetColorTheme(theme_).ToColor(workbook))) - 1);
    case TColorType::Indexed:
      return static_cast<std::uint8_t>(Get_Index() - 1);
  }
  return 0xFF;
}

// Compares the entry in both palettes, because the same index may show another colour in the
// destination. Other kinds are returned unchanged, so a theme colour takes its look from the
// destination's theme.
TExcelColor TExcelColor::Copy(TExcelFile* source, TExcelFile* dest) const {
  if (type_ != TColorType::Indexed) return *this;
  const TUIColor from = source->GetColorPalette(Get_Index());
  if (from == dest->GetColorPalette(Get_Index())) return *this;
  return FromArgb(from.ToArgb());
}

// Orders by type, then by rounded tint, then by the one value the type uses. Leftovers in other
// fields, such as the index of a palette colour that Make turned automatic, do not affect
// equality.
std::int32_t TExcelColor::CompareTo(const TExcelColor& other) const {
  std::int32_t r = CompareToValues(static_cast<std::int32_t>(type_), static_cast<std::int32_t>(other.type_));
  if (r != 0) return r;
  const double a = RoundForCompare(tint_), b = RoundForCompare(other.tint_);
  r = a < b ? -1 : a > b ? 1 : 0;
  if (r != 0) return r;
  switch (type_) {
    case TColorType::Automatic:
      return CompareToValues(static_cast<std::int32_t>(automatic_),
                             static_cast<std::int32_t>(other.automatic_));
    case TColorType::RGB:
      return rgb_ < other.rgb_ ? -1 : rgb_ > other.rgb_ ? 1 : 0;
    case TColorType::Theme:
      return CompareToValues(static_cast<std::int32_t>(theme_), static_cast<std::int32_t>(other.theme_));
    case TColorType::Indexed:
      // Raw indexes are compared, so binary 0 and 8 stay different although Get_Index answers 1
      // for both.
      return CompareToValues(index_, other.index_);
  }
  return 0;
}

// Hashes just the fields CompareTo looks at, to keep equal colours on equal hashes. A field added
// to one must be added to the other.
std::int32_t TExcelColor::GetHashCode() const {
  const auto kind = static_cast<std::int32_t>(type_);
  const double tint = RoundForCompare(tint_);
  switch (type_) {
    case TColorType::Automatic:
      return HashCoder::GetHashObj({kind, static_cast<std::int32_t>(automatic_), tint});
    case TColorType::RGB:
      return HashCoder::GetHashObj({kind, rgb_, tint});
    case TColorType::Theme:
      return HashCoder::GetHashObj({kind, static_cast<std::int32_t>(theme_), tint});
    case TColorType::Indexed:
      return HashCoder::GetHashObj({kind, index_, tint});
  }
  return HashCoder::GetHashObj({kind});
}

bool TExcelColor::EqualsAutomaticIsSame(const TExcelColor& other) const {
  if (IsAutomatic()) return other.IsAutomatic();
  return Equals(other);
}

// One constant serves all automatic colours, matching EqualsAutomaticIsSame, which ignores their
// kind and tint.
std::int32_t TExcelColor::GetHashCodeAutomaticIsSame() const { return IsAutomatic() ? 6473 : GetHashCode(); }

// Says whether the cached index may be reused for this colour. The cheap version test comes first,
// and the index is checked before the palette is asked for it.
bool TColorIndexCache::ColorIsValid(const TColorIndexCache& cache, const TExcelColor& color,
                                    TExcelFile* workbook) {
  if (workbook == nullptr) return false;
  if (workbook->GetColorPaletteVersion() != cache.PaletteVersion) return false;
  // Same folding as in Get_Index, so cached fixed colours (-7 to 0) are checked against entries 1
  // to 8.
  const std::int32_t index = cache.Index < 1 ? cache.Index + 8 : cache.Index;
  if (index < 1 || index > 56) return false;
  if (!(cache.Color == color)) return false;
  // The type test must come first, as Get_Theme raises an error for other kinds.
  if (color.ColorType() == TColorType::Theme &&
      !(workbook->GetColorTheme(color.Get_Theme()) == cache.ThemeDrawingColor)) {
    return false;
  }
  // The cache holds the ARGB of the colour itself, not that of the entry found. A colour that is
  // only near its palette entry therefore fails here and is searched for again.
  return workbook->GetColorPalette(index).ToArgb() == cache.Argb;
}

}  // namespace tabulon
