/*
 * Turns a family name or the bytes of a font file into a FreeType face and answers measuring,
 * table and drawing requests from it. Both Create overloads open the face under the shared lock
 * and hand it to the private constructor, which takes over that reference. Layout reads unscaled
 * design units and Units converts them to points, so measured widths and drawn glyph positions
 * come from the same arithmetic. CairoFace wraps the same face on first use, with a FreeType
 * reference of its own, so cairo may let go of it later than the font does.
 */
#include "engine/graphics/linux_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include <cairo-ft.h>
#include <cairo.h>

#include <mutex>

#include "engine/core/core_errors.h"
#include "platform/rtl/ustring.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig 2.14 loses a few bytes while it parses its configuration files, once per process;
// the leak checker of sanitizer builds is told so, for every program that makes a font. Weak: the
// test programs carry their own list (tests/support/lsan_suppressions.cpp), which takes its place.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

namespace tabulon {

namespace {

// FreeType's library object is not thread-safe for creating and freeing faces; every font of the
// process shares it, so those two steps take the lock. It lives until the process ends, since
// cairo may free its references to a face late.
std::mutex& FtLock() {
  static std::mutex lock;
  return lock;
}

// The initialiser runs on first use, and concurrent first callers wait for it. If it throws, the
// static stays unset and the next call tries again.
FT_Library FtLibrary() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) RaiseBaseException(u"The font library could not be started");
    return lib;
  }();
  return library;
}

// Gives back one reference; FreeType frees the face when the last one goes. The mutex is not
// recursive, so a caller must not already hold FtLock.
void DoneFace(FT_Face face) {
  std::lock_guard<std::mutex> guard(FtLock());
  FT_Done_Face(face);
}

// What cairo's face keeps alive: a reference to the FreeType face and the bytes it reads from.
struct TCairoFaceHold {
  FT_Face face;
  // Null for a font opened by path. For a font made from memory it keeps the buffer alive, since
  // FreeType reads from it without copying.
  std::shared_ptr<const std::vector<std::uint8_t>> data;
};

// Cairo calls this when it destroys its font face. The FreeType face is dropped first and the
// hold, with its bytes, goes at the end of the scope, so the buffer is still there while the face
// closes.
void ReleaseCairoHold(void* p) {
  std::unique_ptr<TCairoFaceHold> hold(static_cast<TCairoFaceHold*>(p));
  DoneFace(hold->face);
}

// Cairo uses the address of the key, not its content.
const cairo_user_data_key_t kHoldKey{};

// Reads one code point at i, which must be inside the text, and moves i past it. The pair D83D
// DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner is returned as it
// stands, so the caller's loop still advances.
char32_t NextCodePoint(std::u16string_view text, std::size_t& i) {
  const char16_t c = text[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    const char16_t low = text[i++];
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
  }
  return c;
}

}  // namespace

TLinuxUIFont::TLinuxUIFont(FT_FaceRec_* face, std::u16string family, double size, TUIFontStyleSet style,
                           std::shared_ptr<const std::vector<std::uint8_t>> data)
    : face_(face), family_(std::move(family)), size_(size), style_(style), data_(std::move(data)) {}

TLinuxUIFont::~TLinuxUIFont() {
  if (cairoFace_ != nullptr) cairo_font_face_destroy(cairoFace_);
  DoneFace(face_);
}

std::unique_ptr<TLinuxUIFont> TLinuxUIFont::Create(const std::u16string& family, double sizeInPoints,
                                                   TUIFontStyleSet style) {
  const std::string name = rtl::Utf16ToUtf8(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  // A face of the asked style when the family has one; otherwise fontconfig keeps the family and
  // gives its regular face.
  FcPatternAddInteger(pattern, FC_WEIGHT, (style & kUIFontBold) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, (style & kUIFontItalic) != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // The configuration's rules and then the defaults have to be applied to the pattern before
  // FcFontMatch can choose properly.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) RaiseBaseException(u"No font is installed to stand in for \"" + family + u"\"");

  FcChar8* file = nullptr;
  FcChar8* chosen = nullptr;
  int index = 0;
  FcPatternGetString(match, FC_FILE, 0, &file);
  FcPatternGetString(match, FC_FAMILY, 0, &chosen);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  // The strings belong to the match, so they are copied before FcPatternDestroy frees them.
  const std::string path = file != nullptr ? reinterpret_cast<const char*>(file) : "";
  const std::u16string chosenFamily =
      chosen != nullptr ? rtl::Utf8ToUtf16(reinterpret_cast<const char*>(chosen)) : family;
  FcPatternDestroy(match);

  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> guard(FtLock());
    if (FT_New_Face(FtLibrary(), path.c_str(), index, &face) != 0) face = nullptr;
  }
  if (face == nullptr) RaiseBaseException(u"The font file of \"" + chosenFamily + u"\" cannot be read");
  return std::unique_ptr<TLinuxUIFont>(new TLinuxUIFont(face, chosenFamily, sizeInPoints, style, nullptr));
}

std::unique_ptr<TLinuxUIFont> TLinuxUIFont::Create(std::span<const std::uint8_t> fontData,
                                                   double sizeInPoints, TUIFontStyleSet style) {
  // FreeType keeps reading this buffer while the face lives, so the font takes a copy and the
  // caller's span may go away after the call.
  auto data = std::make_shared<const std::vector<std::uint8_t>>(fontData.begin(), fontData.end());
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> guard(FtLock());
    if (FT_New_Memory_Face(FtLibrary(), data->data(), static_cast<FT_Long>(data->size()), 0, &face) != 0)
      face = nullptr;
  }
  if (face == nullptr) throw EInvalidGraphic(u"The font data cannot be read");
  const std::u16string family = face->family_name != nullptr ? rtl::Utf8ToUtf16(face->family_name) : u"";
  return std::unique_ptr<TLinuxUIFont>(new TLinuxUIFont(face, family, sizeInPoints, style, std::move(data)));
}

// Design units to points: with 2048 units per em and a 12-point font, 1024 units are 6 points.
// Bitmap-only faces report no em size, and the 1000 avoids a division by zero.
double TLinuxUIFont::Units(double fontUnits) const {
  const double em = face_->units_per_EM > 0 ? face_->units_per_EM : 1000.0;
  return fontUnits * size_ / em;
}

double TLinuxUIFont::Ascent() const { return Units(face_->ascender); }
// FreeType counts upwards from the baseline, so a descender below it is negative; the sign is
// turned to give a positive depth.
double TLinuxUIFont::Descent() const { return Units(-face_->descender); }
// What the line height has beyond ascent and descent: height 2500, ascender 1900 and descender
// -500 leave 100 units. A negative rest counts as no leading.
double TLinuxUIFont::Leading() const {
  const double gap = face_->height - (face_->ascender - face_->descender);
  return gap > 0 ? Units(gap) : 0.0;
}
double TLinuxUIFont::UnderlinePosition() const { return Units(-face_->underline_position); }
// A face that states no thickness gets a fourteenth of the size, 1 point at 14 points.
double TLinuxUIFont::UnderlineThickness() const {
  return face_->underline_thickness > 0 ? Units(face_->underline_thickness) : size_ / 14.0;
}

// Moves a pen along the text: kerning with the previous glyph is added before the position is
// recorded, the advance after it. Glyph 0 stands for a character the font lacks, and no kerning is
// looked up after it or at the start. Pass null for glyphs when just the width is wanted.
double TLinuxUIFont::Layout(std::u16string_view text, std::vector<TGlyph>* glyphs) const {
  if (glyphs != nullptr) glyphs->clear();
  const bool kerning = FT_HAS_KERNING(face_);
  double pen = 0;
  FT_UInt previous = 0;
  for (std::size_t i = 0; i < text.size();) {
    const FT_UInt index = FT_Get_Char_Index(face_, NextCodePoint(text, i));
    if (kerning && previous != 0) {
      FT_Vector delta{};
      if (FT_Get_Kerning(face_, previous, index, FT_KERNING_UNSCALED, &delta) == 0) pen += Units(delta.x);
    }
    if (glyphs != nullptr) glyphs->push_back({index, pen});
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face_, index, FT_LOAD_NO_SCALE, &advance) == 0)
      pen += Units(static_cast<double>(advance));
    previous = index;
  }
  return pen;
}

// Points are 1/72 inch, so a 12-point line at 96 dpi is 16 pixels high.
double TLinuxUIFont::GetHeight(std::int32_t dpi) const {
  return (Ascent() + Descent() + Leading()) * dpi / 72.0;
}

double TLinuxUIFont::GetWidth(std::u16string_view text, std::int32_t dpi, bool) const {
  return Layout(text, nullptr) * dpi / 72.0;
}

double TLinuxUIFont::FontLinespacing() const { return Ascent() + Descent() + Leading(); }

double TLinuxUIFont::FontDescent() const { return Descent(); }

std::vector<std::uint8_t> TLinuxUIFont::GetTTFTable(std::u16string_view tag) const {
  if (tag.size() != 4) return {};
  const FT_ULong t = FT_MAKE_TAG(tag[0] & 0xFF, tag[1] & 0xFF, tag[2] & 0xFF, tag[3] & 0xFF);
  FT_ULong length = 0;
  // A call without a buffer asks for the table's length; the second call below fills a vector of
  // that size.
  if (FT_Load_Sfnt_Table(face_, t, 0, nullptr, &length) != 0 || length == 0) return {};
  std::vector<std::uint8_t> bytes(length);
  if (FT_Load_Sfnt_Table(face_, t, 0, bytes.data(), &length) != 0) return {};
  return bytes;
}

_cairo_font_face* TLinuxUIFont::CairoFace() const {
  if (cairoFace_ == nullptr) {
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face_, FT_LOAD_NO_HINTING);
    // Cairo does not count references to a face it is given, so one is taken here for as long as
    // cairo's wrapper may use it.
    FT_Reference_Face(face_);
    auto hold = std::make_unique<TCairoFaceHold>(TCairoFaceHold{face_, data_});
    if (cairo_font_face_set_user_data(cf, &kHoldKey, hold.get(), ReleaseCairoHold) == CAIRO_STATUS_SUCCESS) {
      hold.release();  // cairo frees it through ReleaseCairoHold
    } else {
      // Without the user data cairo will not call ReleaseCairoHold, so the extra reference is
      // given back here and the unique_ptr frees the hold.
      DoneFace(face_);
    }
    cairoFace_ = cf;
  }
  return cairoFace_;
}

}  // namespace tabulon
