/*
 * Holds the theme's major and minor fonts and turns theme typefaces such as "+mj-lt" into real
 * font names. The prefix of such a name selects the scheme, the workbook supplies that scheme's
 * font, and the suffix picks its Latin, East Asian or complex script entry. Default fonts and the
 * checks for a standard scheme draw on one script table, so they cannot drift apart. Each theme
 * font keeps its script typefaces in a map and their order in a separate list, which must change
 * together.
 */
#include "engine/shapes/theme_fonts.h"

#include <algorithm>

#include "engine/core/excel_file.h"
#include "engine/core/hash_coder.h"

namespace tabulon {

namespace {

// Reduces the result of compare, whose size is unspecified, to -1, 0 or 1. The order is by code
// unit and case-sensitive: "Arial" against "arial" gives -1.
std::int32_t FontCmp(const std::u16string& a, const std::u16string& b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}
// Compares instead of subtracting, which could overflow for values far apart.
std::int32_t FontCmp(std::int32_t a, std::int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

struct TScriptRow {
  const char16_t* Script;
  const char16_t* Major;
  const char16_t* Minor;
};

// Row order becomes the script order of the default fonts. Major and minor differ only for Arab,
// Hebr, Khmr and Viet. The size is explicit, so it must match the rows: a missing row would leave
// null pointers that Tables() turns into strings.
const TScriptRow kScripts[30] = {
    {u"Jpan", u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
    {u"Hang", u"\uB9D1\uC740 \uACE0\uB515", u"\uB9D1\uC740 \uACE0\uB515"},
    {u"Hans", u"\u5B8B\u4F53", u"\u5B8B\u4F53"},
    {u"Hant", u"\u65B0\u7D30\u660E\u9AD4", u"\u65B0\u7D30\u660E\u9AD4"},
    {u"Arab", u"Times New Roman", u"Arial"},
    {u"Hebr", u"Times New Roman", u"Arial"},
    {u"Thai", u"Tahoma", u"Tahoma"},
    {u"Ethi", u"Nyala", u"Nyala"},
    {u"Beng", u"Vrinda", u"Vrinda"},
    {u"Gujr", u"Shruti", u"Shruti"},
    {u"Khmr", u"MoolBoran", u"DaunPenh"},
    {u"Knda", u"Tunga", u"Tunga"},
    {u"Guru", u"Raavi", u"Raavi"},
    {u"Cans", u"Euphemia", u"Euphemia"},
    {u"Cher", u"Plantagenet Cherokee", u"Plantagenet Cherokee"},
    {u"Yiii", u"Microsoft Yi Baiti", u"Microsoft Yi Baiti"},
    {u"Tibt", u"Microsoft Himalaya", u"Microsoft Himalaya"},
    {u"Thaa", u"MV Boli", u"MV Boli"},
    {u"Deva", u"Mangal", u"Mangal"},
    {u"Telu", u"Gautami", u"Gautami"},
    {u"Taml", u"Latha", u"Latha"},
    {u"Syrc", u"Estrangelo Edessa", u"Estrangelo Edessa"},
    {u"Orya", u"Kalinga", u"Kalinga"},
    {u"Mlym", u"Kartika", u"Kartika"},
    {u"Laoo", u"DokChampa", u"DokChampa"},
    {u"Sinh", u"Iskoola Pota", u"Iskoola Pota"},
    {u"Mong", u"Mongolian Baiti", u"Mongolian Baiti"},
    {u"Viet", u"Times New Roman", u"Arial"},
    {u"Uigh", u"Microsoft Uighur", u"Microsoft Uighur"},
    {u"Geor", u"Sylfaen", u"Sylfaen"},
};

// The same data in two forms: vectors keep the table order for building fonts, maps give lookup by
// script for the standard check.
struct TScriptTables {
  std::vector<TFontScriptDef> major;
  std::vector<TFontScriptDef> minor;
  std::unordered_map<std::u16string, std::u16string> majorDict;
  std::unordered_map<std::u16string, std::u16string> minorDict;
};

const TScriptTables& Tables() {
  // Built once, on first use, and the language makes that initialisation thread-safe. The
  // references handed out stay valid until the program ends.
  static const TScriptTables tables = [] {
    TScriptTables t;
    for (const TScriptRow& r : kScripts) {
      t.major.push_back(TFontScriptDef::Create(r.Script, r.Major));
      t.minor.push_back(TFontScriptDef::Create(r.Script, r.Minor));
      t.majorDict[r.Script] = r.Major;
      t.minorDict[r.Script] = r.Minor;
    }
    return t;
  }();
  return tables;
}

std::unique_ptr<TThemeFont> DefaultFont(const char16_t* latin, const std::vector<TFontScriptDef>& scripts) {
  // Character set 1 and pitch family 0 are what TThemeTextFont::IsStandard expects, so the blank
  // East Asian and complex script fonts pass that check.
  const TThemeTextFont empty = TThemeTextFont::Create(u"", u"", 0, 1);
  auto f = std::make_unique<TThemeFont>(TThemeTextFont::Create(latin, u"", 0, 1), empty, empty);
  for (const TFontScriptDef& d : scripts) f->AddFont(d.Script, d.Typeface);
  return f;
}

// Every script of the font has the dictionary's typeface; scripts the font lacks do not matter.
bool IsScriptStandard(const TThemeFont& font,
                      const std::unordered_map<std::u16string, std::u16string>& dict) {
  for (const std::u16string& s : font.GetFontScripts()) {
    const auto it = dict.find(s);
    // A script missing from the table fails just like a different typeface. Arab with "Arial"
    // passes for the minor font but fails for the major one, which expects "Times New Roman".
    if (it == dict.end() || it->second != font.GetFont(s)) return false;
  }
  return true;
}

bool IsStandardFont(const TThemeFont& font, const std::u16string& typeface,
                    const std::unordered_map<std::u16string, std::u16string>& dict) {
  return font.Latin().IsStandard(typeface) && font.EastAsian().IsStandard(u"") &&
         font.ComplexScript().IsStandard(u"") && IsScriptStandard(font, dict);
}

// Owns both fonts. The factories and setters replace null with the default font, so a scheme made
// through them has both. Pointers from MajorFont and MinorFont dangle once the matching setter has
// run.
class TThemeFontSchemeImpl : public IThemeFontScheme {
 public:
  TThemeFontSchemeImpl(std::u16string name, std::unique_ptr<TThemeFont> major,
                       std::unique_ptr<TThemeFont> minor)
      : name_(std::move(name)), major_(std::move(major)), minor_(std::move(minor)) {}

  TThemeFontSchemePtr Clone() const override {
    // The factory clones the fonts it is given, so passing the raw pointers does not share them.
    return TThemeFontScheme_Create(name_, major_.get(), minor_.get());
  }
  const std::u16string& Name() const override { return name_; }
  void SetName(const std::u16string& value) override { name_ = value; }
  TThemeFont* MajorFont() const override { return major_.get(); }
  void SetMajorFont(std::unique_ptr<TThemeFont> font) override {
    major_ = font ? std::move(font) : TThemeFontScheme::DefaultMajorFont();
  }
  TThemeFont* MinorFont() const override { return minor_.get(); }
  void SetMinorFont(std::unique_ptr<TThemeFont> font) override {
    minor_ = font ? std::move(font) : TThemeFontScheme::DefaultMinorFont();
  }
  // The name must be "Office"; after that each font is checked against its own Latin typeface and
  // script map.
  bool IsStandard() const override {
    if (name_ != u"Office") return false;
    if (major_ && !IsStandardFont(*major_, u"Cambria", Tables().majorDict)) return false;
    if (minor_ && !IsStandardFont(*minor_, u"Calibri", Tables().minorDict)) return false;
    return true;
  }

 private:
  std::u16string name_;
  std::unique_ptr<TThemeFont> major_;
  std::unique_ptr<TThemeFont> minor_;
};

}  // namespace

// Only the four-character prefix counts, and case matters: "+mn-lt" gives Minor, "Calibri" gives
// None.
TFontScheme TThemeTextFont::Get_Scheme() const {
  if (Typeface.starts_with(u"+mj-")) return TFontScheme::Major;
  if (Typeface.starts_with(u"+mn-")) return TFontScheme::Minor;
  return TFontScheme::None;
}

bool TThemeTextFont::IsStandard(const std::u16string& standardTypeface) const {
  return Typeface == standardTypeface && PitchFamily == 0 && CharSet == 1 && Panose.empty();
}

// Fields are compared in turn and the first difference decides, so the character set matters only
// when the other three are equal.
std::int32_t TThemeTextFont::CompareTo(const TThemeTextFont& other) const {
  if (std::int32_t r = FontCmp(Typeface, other.Typeface)) return r;
  if (std::int32_t r = FontCmp(Panose, other.Panose)) return r;
  if (std::int32_t r = FontCmp(PitchFamily, other.PitchFamily)) return r;
  return FontCmp(CharSet, other.CharSet);
}

std::int32_t TThemeTextFont::GetHashCode() const {
  // Hashes the same four fields that CompareTo reads; a field added to one belongs in the other,
  // or equal fonts could hash differently.
  return HashCoder::GetHashObj({Typeface, Panose, PitchFamily, CharSet});
}

// Starts with character set 0, unlike the default fonts, so a font built this way is not standard
// until its text fonts are replaced.
TThemeFont::TThemeFont()
    : latin_{u"", u"", 0, 0}, eastAsian_{u"", u"", 0, 0}, complexScript_{u"", u"", 0, 0} {}

TThemeFont::TThemeFont(const TThemeTextFont& latin, const TThemeTextFont& eastAsian,
                       const TThemeTextFont& complexScript)
    : latin_(latin), eastAsian_(eastAsian), complexScript_(complexScript) {}

// Setting a script again changes its typeface but keeps its place in the order. An empty typeface
// for a script already present removes it.
void TThemeFont::AddFont(const std::u16string& script, const std::u16string& typeface) {
  const auto it = fonts_.find(script);
  if (typeface.empty() && it != fonts_.end()) {
    fonts_.erase(it);
    // Each key of the map occurs exactly once in order_, so the search succeeds; erasing at end()
    // would be undefined.
    order_.erase(std::find(order_.begin(), order_.end(), script));
    return;
  }
  // Has to precede the assignment below, which inserts the key and may invalidate the iterator.
  if (it == fonts_.end()) order_.push_back(script);
  fonts_[script] = typeface;
}

std::u16string TThemeFont::GetFont(const std::u16string& script) const {
  const auto it = fonts_.find(script);
  return it == fonts_.end() ? std::u16string() : it->second;
}

std::unique_ptr<TThemeFont> TThemeFont::Clone() const {
  auto f = std::make_unique<TThemeFont>(latin_, eastAsian_, complexScript_);
  // Walks order_, not the map, whose iteration order is unspecified, so the copy lists its scripts
  // in the same sequence.
  for (const std::u16string& s : order_) f->AddFont(s, GetFont(s));
  return f;
}

// Script order is ignored. With equal sizes, finding every script of one font in the other proves
// that both have the same set.
bool TThemeFont::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TThemeFont*>(other);
  if (o == nullptr) return false;
  if (!(latin_ == o->latin_ && eastAsian_ == o->eastAsian_ && complexScript_ == o->complexScript_))
    return false;
  if (fonts_.size() != o->fonts_.size()) return false;
  for (const auto& [script, typeface] : fonts_) {
    const auto it = o->fonts_.find(script);
    if (it == o->fonts_.end() || it->second != typeface) return false;
  }
  return true;
}

// Script typefaces are left out: equal fonts still hash alike, and fonts that differ only in
// scripts merely collide.
std::int32_t TThemeFont::GetHashCode() const {
  return HashCoder::GetHashObj(
      {latin_.GetHashCode(), eastAsian_.GetHashCode(), complexScript_.GetHashCode()});
}

TThemeTextFontNullable GetThemeFontFromTypeFace(const TThemeTextFont& textFont, const TThemeFont* themeFont) {
  // The length test keeps substr(4) from throwing on short names. The prefix itself is not checked
  // here; the caller picks the font from it.
  if (textFont.Typeface.size() < 4 || themeFont == nullptr) return {};
  const std::u16string_view suffix = std::u16string_view(textFont.Typeface).substr(4);
  if (suffix == u"lt") return themeFont->Latin();
  if (suffix == u"ea") return themeFont->EastAsian();
  if (suffix == u"cs") return themeFont->ComplexScript();
  return {};
}

// Falls back to the typeface as written whenever it cannot be resolved. With the default minor
// font "+mn-lt" becomes "Calibri", while "+mn-ea" becomes an empty string, because that entry
// exists but names no font.
std::u16string TypefaceName(const TThemeTextFont& textFont, TExcelFile* workbook) {
  if (textFont.Typeface.empty() || workbook == nullptr) return textFont.Typeface;
  const TFontScheme scheme = textFont.Get_Scheme();
  if (scheme == TFontScheme::None) return textFont.Typeface;
  const TThemeTextFontNullable found = GetThemeFontFromTypeFace(textFont, workbook->GetThemeFont(scheme));
  return found.has_value ? found.value.Typeface : textFont.Typeface;
}

const std::vector<TFontScriptDef>& TThemeFontScheme::MajorScripts() { return Tables().major; }
const std::vector<TFontScriptDef>& TThemeFontScheme::MinorScripts() { return Tables().minor; }
// Builds a new font on each call, so the caller owns the result and may alter it without touching
// the shared tables.
std::unique_ptr<TThemeFont> TThemeFontScheme::DefaultMajorFont() {
  return DefaultFont(u"Cambria", MajorScripts());
}
std::unique_ptr<TThemeFont> TThemeFontScheme::DefaultMinorFont() {
  return DefaultFont(u"Calibri", MinorScripts());
}

TThemeFontSchemePtr TThemeFontScheme_Create() {
  return std::make_shared<TThemeFontSchemeImpl>(u"Office", TThemeFontScheme::DefaultMajorFont(),
                                                TThemeFontScheme::DefaultMinorFont());
}

// Copies the fonts, so the caller keeps its own; a null one is replaced by the default for its
// role.
TThemeFontSchemePtr TThemeFontScheme_Create(const std::u16string& name, const TThemeFont* majorFont,
                                            const TThemeFont* minorFont) {
  return std::make_shared<TThemeFontSchemeImpl>(
      name, majorFont ? majorFont->Clone() : TThemeFontScheme::DefaultMajorFont(),
      minorFont ? minorFont->Clone() : TThemeFontScheme::DefaultMinorFont());
}

}  // namespace tabulon
