#pragma once
// The colour of everything a cell format holds, kept the way a workbook file states it:
// automatic, RGB, a theme slot or a palette entry, each with an optional tint.
#include <cstdint>
#include <span>
#include <string>

namespace tabulon {

class TExcelFile;
class TUIColor;
struct TColorIndexCache;
enum class TSystemColor : std::int32_t;

// The slots of a theme's colour scheme, shared by cell colours and drawing colours.
enum class TThemeColor : std::int32_t {
  None = -1,  // no slot; DrawingML writes the placeholder "phClr"
  Light1 = 0,
  Dark1 = 1,
  Light2 = 2,
  Dark2 = 3,
  Accent1 = 4,
  Accent2 = 5,
  Accent3 = 6,
  Accent4 = 7,
  Accent5 = 8,
  Accent6 = 9,
  HyperLink = 10,
  FollowedHyperLink = 11,
};

// Whether the integer is a member of TThemeColor (None included).
inline bool TThemeColorRTTI(std::int32_t value) { return value >= -1 && value <= 11; }

enum class TColorType : std::int32_t { Automatic = 0, RGB = 1, Theme = 2, Indexed = 3 };
// "Automatic", "RGB", "Theme", "Indexed"; empty for any other value.
std::u16string TColorTypeRTTI(std::int32_t value);

// Automatic colours; the comments give the binary colour index of each.
enum class TAutomaticColor : std::int32_t {
  None = 0,               // the default kind's index, else 0x7FFF
  Font = 1,               // 0x7FFF
  DefaultForeground = 2,  // 64
  DefaultBackground = 3,  // 65
  ChartForeground = 4,    // 77
  ChartBackground = 5,    // 78
  ChartNeutral = 6,       // 79
  TooltipText = 7,        // 81
  Index127 = 8,           // 127
};

class TExcelColor {
 public:
  // Zero-filled: an automatic colour of kind None.
  TExcelColor() = default;

  // Every factory goes through here: the tint is clamped to -1..1, a theme colour needs a slot
  // 0..11 (else core message 163), and a palette index outside 1..56 makes the colour automatic.
  static TExcelColor Create(TColorType type, TAutomaticColor automatic, TThemeColor theme, std::int64_t rgb,
                            std::int32_t index, double tint);
  static TExcelColor FromArgb(std::int32_t argb, double tint = 0);
  static TExcelColor FromArgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double tint);
  static TExcelColor FromIndex(std::int32_t index, double tint = 0);
  static TExcelColor FromTheme(TThemeColor theme, double tint = 0);
  static TExcelColor FromAutomatic(TAutomaticColor automatic);
  static TExcelColor Automatic() { return FromAutomatic(TAutomaticColor::None); }
  static TExcelColor FromUIColor(TUIColor color);
  // The low 15 bits count: 0..63 are palette colours (0..7 the fixed ones), the rest automatic kinds.
  static TExcelColor FromBiff8ColorIndex(std::int64_t index);
  // The extended colour at the start of the data: 16-bit type, 16-bit tint, then the value.
  static TExcelColor FromBiff8(std::span<const std::uint8_t> data);
  // A negative colour type is read from the data. Positions beyond the data raise the range error.
  static TExcelColor FromBiff8(std::span<const std::uint8_t> data, std::int32_t typePos, std::int32_t tintPos,
                               std::int32_t colorType, bool tintIs16Bit, std::int32_t valuePos,
                               std::int32_t rgbPos);

  TColorType ColorType() const { return type_; }
  double Tint() const { return tint_; }
  // Each raises core message 161 when the colour is of another kind.
  std::int64_t Get_RGB() const;
  TAutomaticColor Get_AutomaticFillType() const;
  // 1..56 for palette entries; 1..8 for the fixed colours of a binary index 0..7.
  std::int32_t Get_Index() const;
  TThemeColor Get_Theme() const;
  bool IsAutomatic() const { return type_ == TColorType::Automatic; }
  // The stored index as it is, without the kind check.
  std::int32_t RawIndex() const { return index_; }

  TUIColor ToColor(TExcelFile* workbook) const;
  TUIColor ToColor(TExcelFile* workbook, TUIColor automaticColor) const;
  TUIColor ApplyTint(TUIColor color) const;

  std::int32_t GetBiff8ColorIndex(TExcelFile* workbook, TAutomaticColor automatic) const;
  std::int32_t GetBiff8ColorIndex(TExcelFile* workbook, TAutomaticColor automatic,
                                  TColorIndexCache& cache) const;
  std::uint8_t GetPxlColorIndex(TExcelFile* workbook) const;
  std::int32_t GetAutomaticColorIndex(TAutomaticColor defaultKind) const;
  static TAutomaticColor GetAutomaticTypeFromIndex(std::int64_t index);
  // The system colour of the automatic kind, or None.
  TSystemColor GetAutomaticRGB() const;
  // Opaque black when the kind has no system colour.
  TUIColor GetAutomaticRGBUIColor() const;
  // A palette colour whose entry differs between the workbooks becomes the source's RGB.
  TExcelColor Copy(TExcelFile* source, TExcelFile* dest) const;

  std::int32_t CompareTo(const TExcelColor& other) const;
  bool Equals(const TExcelColor& other) const { return CompareTo(other) == 0; }
  std::int32_t GetHashCode() const;
  // Every automatic colour equals every other automatic colour.
  bool EqualsAutomaticIsSame(const TExcelColor& other) const;
  std::int32_t GetHashCodeAutomaticIsSame() const;
  friend bool operator==(const TExcelColor& a, const TExcelColor& b) { return a.Equals(b); }

 private:
  static TExcelColor Make(TColorType type, TAutomaticColor automatic, TThemeColor theme, std::int64_t rgb,
                          std::int32_t index, double tint, bool keepIndex);
  std::int32_t ComputeBiff8ColorIndex(TExcelFile* workbook, TAutomaticColor automatic) const;
  void CheckType(const char16_t* property, TColorType wanted) const;

  TColorType type_ = TColorType::Automatic;
  TAutomaticColor automatic_ = TAutomaticColor::None;
  std::int64_t rgb_ = 0;
  std::int32_t index_ = 0;
  TThemeColor theme_ = TThemeColor::Light1;
  double tint_ = 0;
};

}  // namespace tabulon
