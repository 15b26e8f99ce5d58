/*
 * Encodes text and attribute values as HTML, resolves entity references to code points, and
 * converts colours from and to text. References are looked up in a table sorted by name, while
 * encoding uses a copy sorted by code, or a five-name list for XML. Bad input is reported by
 * returning false, an empty colour or the automatic colour. Colours come in two notations: HTML
 * names or "#" digits, and the six characters after "&K" in header text.
 */
#include "engine/format/html_entities.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/core/excel_color.h"
#include "engine/core/hashed_switches.h"
#include "engine/core/numeric_helpers.h"
#include "engine/graphics/ui_color.h"

namespace tabulon {

namespace {

constexpr std::int32_t kReplacementCharacter = 0xFFFD;

// Neither NUL nor half of a surrogate pair can stand in text on its own.
std::int32_t UsableCode(std::int32_t code) {
  return code == 0 || (code >= 0xD800 && code <= 0xDFFF) ? kReplacementCharacter : code;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The entity table keyed by code point, made once from the names.
const std::vector<THtmlEntityName>& EntitiesByCode() {
  // Built on first use; a function-local static is initialised once even with several threads. It
  // is a copy because the original must stay in name order for TryNameToCode.
  static const std::vector<THtmlEntityName> byCode = [] {
    std::vector<THtmlEntityName> v(kHtmlEntityNames, kHtmlEntityNames + kHtmlEntityNameCount);
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.Code < b.Code; });
    return v;
  }();
  return byCode;
}

// The entities XML itself defines. Others, such as nbsp, would need a DTD, so VML text gets those
// as plain characters.
constexpr std::array<THtmlEntityName, 5> kXmlEntities = {
    {{u"quot", 34}, {u"amp", 38}, {u"apos", 39}, {u"lt", 60}, {u"gt", 62}}};

struct TNamedHtmlColor {
  std::u16string_view Name;
  std::uint32_t Argb;
};

// The HTML 4.01 colour names; writing a colour takes the first name of an equal colour.
constexpr std::array<TNamedHtmlColor, 16> kHtmlColors = {{
    {u"black", 0xFF000000},
    {u"green", 0xFF008000},
    {u"silver", 0xFFC0C0C0},
    {u"lime", 0xFF00FF00},
    {u"gray", 0xFF808080},
    {u"olive", 0xFF808000},
    {u"white", 0xFFFFFFFF},
    {u"yellow", 0xFFFFFF00},
    {u"maroon", 0xFF800000},
    {u"navy", 0xFF000080},
    {u"red", 0xFFFF0000},
    {u"blue", 0xFF0000FF},
    {u"purple", 0xFF800080},
    {u"teal", 0xFF008080},
    {u"fuchsia", 0xFFFF00FF},
    {u"aqua", 0xFF00FFFF},
}};

// Key numbers are the position in kHtmlColors plus one.
const THashedSwitch& HtmlColorSwitch() {
  static const THashedSwitch sw = {{u"black", 1},   {u"green", 2}, {u"silver", 3},   {u"lime", 4},
                                   {u"gray", 5},    {u"olive", 6}, {u"white", 7},    {u"yellow", 8},
                                   {u"maroon", 9},  {u"navy", 10}, {u"red", 11},     {u"blue", 12},
                                   {u"purple", 13}, {u"teal", 14}, {u"fuchsia", 15}, {u"aqua", 16}};
  return sw;
}

void AppendHex2(std::u16string& out, std::uint8_t value, bool upper) {
  const char16_t* digits = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  out += digits[value >> 4];
  out += digits[value & 15];
}

// Needs at least two characters in text. On failure value keeps what it had.
bool ReadHexByte(std::u16string_view text, std::uint8_t& value) {
  const int hi = HexDigit(text[0]);
  const int lo = HexDigit(text[1]);
  if (hi < 0 || lo < 0) return false;
  value = static_cast<std::uint8_t>(hi * 16 + lo);
  return true;
}

}  // namespace

// Takes the reference without "&" and ";": "amp" is found by name, while "#65" and "#x41" both
// give 65. The name match is case-sensitive and relies on kHtmlEntityNames being sorted by UTF-16
// unit. On false, code is left alone.
bool THtmlEntities::TryNameToCode(std::u16string_view reference, std::int32_t& code) {
  const THtmlEntityName* end = kHtmlEntityNames + kHtmlEntityNameCount;
  const THtmlEntityName* it =
      std::lower_bound(kHtmlEntityNames, end, reference,
                       [](const THtmlEntityName& e, std::u16string_view n) { return e.Name < n; });
  if (it != end && it->Name == reference) {
    code = it->Code;
    return true;
  }
  if (reference.size() < 2 || reference[0] != u'#') return false;
  if (reference[1] == u'x' || reference[1] == u'X') return TryHexToCode(reference, code);
  return TryDecToCode(reference, code);
}

bool THtmlEntities::TryHexToCode(std::u16string_view reference, std::int32_t& code) {
  // One to six digits, so the largest value, 0xFFFFFF, cannot overflow. Leading zeros count
  // towards the six.
  if (reference.size() < 3 || reference.size() > 8) return false;
  std::int32_t value = 0;
  for (std::size_t i = 2; i < reference.size(); ++i) {
    const int d = HexDigit(reference[i]);
    if (d < 0) return false;
    value = value * 16 + d;
  }
  if (value > 0x10FFFF) return false;
  code = UsableCode(value);
  return true;
}

bool THtmlEntities::TryDecToCode(std::u16string_view reference, std::int32_t& code) {
  // Seven digits at most: 9999999 still fits, and the range check below refuses it.
  if (reference.size() < 2 || reference.size() > 8) return false;
  std::int32_t value = 0;
  for (std::size_t i = 1; i < reference.size(); ++i) {
    const char16_t c = reference[i];
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  if (value > 0x10FFFF) return false;
  code = UsableCode(value);
  return true;
}

std::u16string_view THtmlEntities::CodeToName(std::int32_t code, bool xml) {
  if (xml) {
    for (const auto& e : kXmlEntities)
      if (e.Code == code) return e.Name;
    return {};
  }
  const auto& byCode = EntitiesByCode();
  const auto it = std::lower_bound(byCode.begin(), byCode.end(), code,
                                   [](const THtmlEntityName& e, std::int32_t c) { return e.Code < c; });
  // The search stops at the first code not below the one sought, so equality must be checked. An
  // empty name tells the caller that there is no entity.
  return it != byCode.end() && it->Code == code ? it->Name : std::u16string_view();
}

std::u16string THtmlEntities::EncodeAsHtml(std::u16string_view text, THtmlVersion version, const TEncoding*,
                                           TEnterStyle enterStyle) {
  std::u16string out;
  if (text.empty()) return out;
  const bool xml = enterStyle == TEnterStyle::Vml;
  bool spanOpen = false;
  const std::size_t n = text.size();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c == u'\n') {
      switch (enterStyle) {
        case TEnterStyle::Br:
          out += u"<br";
          out += EndOfTag(version);
          break;
        case TEnterStyle::CharRef:
          out += u"&#x0A;";
          break;
        case TEnterStyle::Space:
          out += u' ';
          break;
        case TEnterStyle::Vml:
          out += u"<br />";
          break;
      }
      continue;
    }
    // Dropping the carriage return makes CR LF one break; a lone one vanishes.
    if (c == u'\r') continue;
    // HTML collapses runs of spaces and may drop those at the edges, so these spaces need care.
    // The first space of an inner run stays plain: in "a  b" only the second is treated, and a
    // line can still break at the first.
    if (c == u' ' && (i == 0 || i == n - 1 || text[i - 1] == u' ')) {
      switch (enterStyle) {
        case TEnterStyle::Br:
          out += u"&nbsp;";
          break;
        case TEnterStyle::Vml:
          // One span covers the run. A space after a treated one is always treated too, so the
          // look-ahead below is sure to close the span at the last.
          if (!spanOpen) {
            out += u"<span style='mso-spacerun:yes'>";
            spanOpen = true;
          }
          out += u'\u00A0';
          if (i + 1 >= n || text[i + 1] != u' ') {
            out += u"</span>";
            spanOpen = false;
          }
          break;
        default:
          out += u' ';
          break;
      }
      continue;
    }
    const std::u16string_view name = CodeToName(c, xml);
    if (name.empty()) {
      out += c;
    } else {
      out += u'&';
      out += name;
      out += u';';
    }
  }
  return out;
}

// Double quotes go out as they are, so the result fits only between single quotes. HTML 4 has no
// apos entity, hence the number for the apostrophe.
std::u16string THtmlEntities::EncodeAttribute(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  for (char16_t c : value) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'\'':
        out += u"&#39;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

TUIColor THtmlColors::GetColor(std::u16string_view text) {
  if (text.empty()) return TUIColor::Empty();
  if (text[0] == u'#') {
    // Digits missing at the end count as 0; "#" and three digits doubles each digit.
    std::array<int, 3> rgb = {0, 0, 0};
    // "#F80" gives 255, 136, 0, since 15 * 17 is 255. "#12345" gives 18, 52, 80: the lone last
    // digit is taken as the high one. Characters after the sixth digit are not looked at.
    const bool shortForm = text.size() == 4;
    std::size_t p = 1;
    for (int& component : rgb) {
      if (p >= text.size()) break;
      const int high = HexDigit(text[p++]);
      if (high < 0) return TUIColor::Empty();
      component = high * (shortForm ? 17 : 16);
      if (shortForm) continue;
      if (p >= text.size()) break;
      const int low = HexDigit(text[p++]);
      if (low < 0) return TUIColor::Empty();
      component += low;
    }
    return TUIColor::FromArgb(rgb[0], rgb[1], rgb[2]);
  }
  std::u16string lower(text);
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  const std::int32_t key = HtmlColorSwitch().Find(lower);
  // Key numbers start at 1, which leaves 0 for a name not in the table.
  if (key == 0) return TUIColor::Empty();
  return TUIColor::FromArgbConst(kHtmlColors[static_cast<std::size_t>(key - 1)].Argb);
}

// Opaque red gives "red"; a colour without a name gives lower-case digits such as "#ff8040", with
// alpha not written.
std::u16string THtmlColors::GetColor(TUIColor color) {
  for (const auto& named : kHtmlColors)
    if (TUIColor::FromArgbConst(named.Argb) == color) return std::u16string(named.Name);
  std::u16string out = u"#";
  AppendHex2(out, color.R(), false);
  AppendHex2(out, color.G(), false);
  AppendHex2(out, color.B(), false);
  return out;
}

void THtmlColors::ReadHeaderColor(std::u16string_view text, std::int32_t& position, TExcelColor& color) {
  ++position;
  // position is now past the code letter. Text too short for a colour is used up entirely, so its
  // remains do not show in the header. The 64-bit sum cannot overflow.
  if (position < 0 || static_cast<std::int64_t>(text.size()) <= static_cast<std::int64_t>(position) + 6) {
    position = static_cast<std::int32_t>(text.size());
    color = TExcelColor::Automatic();
    return;
  }
  const std::u16string_view code = text.substr(static_cast<std::size_t>(position), 6);
  // Moved on before the digits are checked, so a malformed colour is still consumed and leaves the
  // automatic colour.
  position += 6;
  color = TExcelColor::Automatic();
  // A sign in third place marks a theme colour: "04-025" is theme slot 4 with tint -25 / 100 =
  // -0.25. "FF8000" has a digit there and is read as red 255, green 128, blue 0.
  if (code[2] == u'+' || code[2] == u'-') {
    std::int32_t slot = 0, tint = 0;
    if (!TbnMisc::TryParse(code.substr(0, 2), slot) || !TbnMisc::TryParse(code.substr(2), tint)) return;
    if (slot < 0 || slot > static_cast<std::int32_t>(TThemeColor::FollowedHyperLink)) return;
    color = TExcelColor::FromTheme(static_cast<TThemeColor>(slot), tint / 100.0);
    return;
  }
  std::uint8_t r, g, b;
  if (!ReadHexByte(code.substr(0, 2), r) || !ReadHexByte(code.substr(2, 2), g) ||
      !ReadHexByte(code.substr(4, 2), b))
    return;
  color = TExcelColor::FromArgb(r, g, b, 0);
}

std::u16string THtmlColors::WriteHeaderColor(TExcelFile* workbook, const TExcelColor& color) {
  // Resolved against the workbook first, since the CSS needs plain red, green and blue where the
  // header may give a theme slot.
  const TUIColor c = color.ToColor(workbook);
  std::u16string out = u"#";
  AppendHex2(out, c.R(), true);
  AppendHex2(out, c.G(), true);
  AppendHex2(out, c.B(), true);
  return out;
}

}  // namespace tabulon
