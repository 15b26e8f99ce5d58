#pragma once
// The theme's font scheme: a major (headings) and a minor (body) font, each with Latin, East
// Asian and complex-script typefaces and a typeface per writing script.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/model_bases.h"
#include "engine/core/nullable.h"
#include "engine/core/root_object.h"
#include "engine/core/tbn_font.h"

namespace tabulon {

class TExcelFile;

using TPitchFamily = std::int32_t;
using TFontCharSet = std::int32_t;

struct TThemeTextFont {
  // A typeface name, or a theme font reference starting with "+mj-" or "+mn-".
  std::u16string Typeface;
  std::u16string Panose;
  TPitchFamily PitchFamily = 0;
  TFontCharSet CharSet = 1;

  static TThemeTextFont Create(std::u16string typeface, std::u16string panose, TPitchFamily pitchFamily,
                               TFontCharSet charSet) {
    return {std::move(typeface), std::move(panose), pitchFamily, charSet};
  }
  // Major for "+mj-", minor for "+mn-", else none (case-sensitive).
  TFontScheme Get_Scheme() const;
  bool IsStandard(const std::u16string& standardTypeface) const;
  std::int32_t CompareTo(const TThemeTextFont& other) const;
  std::int32_t GetHashCode() const;
  static bool EqualTypeFace(const std::u16string& a, const std::u16string& b) { return a == b; }
  friend bool operator==(const TThemeTextFont& a, const TThemeTextFont& b) { return a.CompareTo(b) == 0; }
};

using TThemeTextFontNullable = Nullable<TThemeTextFont>;

struct TFontScriptDef {
  std::u16string Script;
  std::u16string Typeface;
  static TFontScriptDef Create(std::u16string script, std::u16string typeface) {
    return {std::move(script), std::move(typeface)};
  }
};

class TThemeFont : public TCoreThemeFont {
 public:
  // Empty text fonts (zeroed records) and no scripts.
  TThemeFont();
  TThemeFont(const TThemeTextFont& latin, const TThemeTextFont& eastAsian,
             const TThemeTextFont& complexScript);

  const TThemeTextFont& Latin() const { return latin_; }
  const TThemeTextFont& EastAsian() const { return eastAsian_; }
  const TThemeTextFont& ComplexScript() const { return complexScript_; }

  // An empty typeface removes a script that is there; otherwise the script takes the typeface and
  // keeps its place, or is appended.
  void AddFont(const std::u16string& script, const std::u16string& typeface);
  // Empty when the script is not there.
  std::u16string GetFont(const std::u16string& script) const;
  // In the order the scripts were added.
  std::vector<std::u16string> GetFontScripts() const { return order_; }

  std::unique_ptr<TThemeFont> Clone() const;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;

 private:
  TThemeTextFont latin_;
  TThemeTextFont eastAsian_;
  TThemeTextFont complexScript_;
  std::unordered_map<std::u16string, std::u16string> fonts_;
  std::vector<std::u16string> order_;
};

// The text font a theme font reference selects ("lt", "ea" or "cs" after the four-character
// prefix); empty for a shorter typeface, an absent theme font or another suffix.
TThemeTextFontNullable GetThemeFontFromTypeFace(const TThemeTextFont& textFont, const TThemeFont* themeFont);
// The typeface to show for a run: theme font references resolved through the workbook's theme.
std::u16string TypefaceName(const TThemeTextFont& textFont, TExcelFile* workbook);

class IThemeFontScheme;
using TThemeFontSchemePtr = std::shared_ptr<IThemeFontScheme>;

class IThemeFontScheme : public TRefCountObject {
 public:
  virtual TThemeFontSchemePtr Clone() const = 0;
  virtual const std::u16string& Name() const = 0;
  virtual void SetName(const std::u16string& value) = 0;
  virtual TThemeFont* MajorFont() const = 0;
  // Takes the font; null installs a new default font.
  virtual void SetMajorFont(std::unique_ptr<TThemeFont> font) = 0;
  virtual TThemeFont* MinorFont() const = 0;
  virtual void SetMinorFont(std::unique_ptr<TThemeFont> font) = 0;
  virtual bool IsStandard() const = 0;
};

// "Office" with the default major and minor fonts.
TThemeFontSchemePtr TThemeFontScheme_Create();
// Keeps clones of the fonts; a null font is replaced by the default one.
TThemeFontSchemePtr TThemeFontScheme_Create(const std::u16string& name, const TThemeFont* majorFont,
                                            const TThemeFont* minorFont);

struct TThemeFontScheme {
  // The class-level script tables, 30 entries each in their fixed order.
  static const std::vector<TFontScriptDef>& MajorScripts();
  static const std::vector<TFontScriptDef>& MinorScripts();
  // Cambria or Calibri with the script table.
  static std::unique_ptr<TThemeFont> DefaultMajorFont();
  static std::unique_ptr<TThemeFont> DefaultMinorFont();
};

}  // namespace tabulon
