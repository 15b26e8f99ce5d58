/*
 * Reads, writes, overlays, compares and lists differential formats, which pair font, fill, border,
 * alignment and protection values with flags saying which of them count. LoadBiff walks a counted
 * run of typed properties, storing values and raising flags. WriteProperties turns flagged values
 * back into properties, and SaveToStream runs it twice: once without a stream for the size and
 * count that go in front, once for real. The Modify methods copy flagged parts onto a target.
 * TDXFRecordList keeps a cache from record content to position, built on Equals and GetHashCode,
 * so AddIfNotExists can reuse an equal record; a record must therefore not change while it is in
 * the list.
 */
#include "engine/styles/dxf_records.h"

#include <cmath>
#include <cstring>

#include "engine/core/excel_file.h"
#include "engine/core/hash_coder.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/graphics/ui_color.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// Both limits count UTF-16 units and apply to saving only: LoadBiff takes longer texts as they
// come.
constexpr std::int32_t kMaxFontName = 32;
constexpr std::int32_t kMaxNumberFormat = 255;

using Bytes = std::span<const std::uint8_t>;

// Positions come from the file, so the readers check the span before they touch its bytes.
std::uint8_t ReadByte(Bytes d, std::int32_t pos) {
  rtl::CheckSpan(d.size(), pos, 1);
  return d[static_cast<std::size_t>(pos)];
}
// Low byte first: the bytes BC 02 give 0x02BC, which is 700.
std::int32_t ReadWord(Bytes d, std::int32_t pos) {
  rtl::CheckSpan(d.size(), pos, 2);
  return d[static_cast<std::size_t>(pos)] | (d[static_cast<std::size_t>(pos) + 1] << 8);
}
// Copied with memcpy because pos can be at any alignment; reading through a cast pointer would not
// be allowed there.
std::int32_t ReadInt32(Bytes d, std::int32_t pos) {
  rtl::CheckSpan(d.size(), pos, 4);
  std::uint32_t v = 0;
  std::memcpy(&v, d.data() + pos, 4);
  return static_cast<std::int32_t>(v);
}
double ReadDouble(Bytes d, std::int32_t pos) {
  rtl::CheckSpan(d.size(), pos, 8);
  double v = 0;
  std::memcpy(&v, d.data() + pos, 8);
  return v;
}
// Only 1 is true; 0 and 2 to 255 read as false.
bool ReadBool(Bytes d, std::int32_t pos) { return ReadByte(d, pos) == 1; }

// The colour structure: kind in bits 1..7 of byte 0, index or theme slot in byte 1, tint, RGB.
TExcelColor ReadColor(Bytes d, std::int32_t pos) {
  rtl::CheckSpan(d.size(), pos, 8);
  // ColorData stores 1 | (kind << 1), so a theme colour begins with 7, and 7 >> 1 gives kind 3
  // again.
  const std::int32_t kind = ReadByte(d, pos) >> 1;
  std::int32_t type = 0;
  switch (kind) {
    case 1:
      type = 1;
      break;
    case 2:
      type = 2;
      break;
    case 3:
      type = 3;
      break;
    // Takes in the automatic kind 0 and the 4 that ColorData uses as its fallback.
    default:
      type = 0;
  }
  // The span is cut to this colour's eight bytes, so the offsets passed on count from the start of
  // the colour and not from pos.
  return TExcelColor::FromBiff8(d.subspan(static_cast<std::size_t>(pos), 8), 0, 2, type, true, 1, 4);
}

// Ten bytes: eight for the colour, then the style as a word.
TTbnOneBorder ReadBorder(Bytes d, std::int32_t pos) {
  TTbnOneBorder b;
  b.Color = ReadColor(d, pos);
  b.Style = static_cast<TTbnBorderStyle>(ReadWord(d, pos + 8));
  return b;
}

// An accounting underline is the plain value plus 0x20, so single goes from 1 to 0x21. Must stay
// the inverse of UnderlineFromBiff, which reads a value it does not know as None.
std::int32_t UnderlineToBiff(TTbnUnderline u) {
  switch (u) {
    case TTbnUnderline::Single:
      return 1;
    case TTbnUnderline::Double:
      return 2;
    case TTbnUnderline::SingleAccounting:
      return 0x21;
    case TTbnUnderline::DoubleAccounting:
      return 0x22;
    default:
      return 0;
  }
}
TTbnUnderline UnderlineFromBiff(std::int32_t v) {
  switch (v) {
    case 1:
      return TTbnUnderline::Single;
    case 2:
      return TTbnUnderline::Double;
    case 0x21:
      return TTbnUnderline::SingleAccounting;
    case 0x22:
      return TTbnUnderline::DoubleAccounting;
    default:
      return TTbnUnderline::None;
  }
}
// Major is 1, minor 2 and everything else 0; SchemeFromBiff undoes it, so change both together.
std::uint8_t SchemeToBiff(TFontScheme s) {
  return s == TFontScheme::Major ? 1 : s == TFontScheme::Minor ? 2 : 0;
}
TFontScheme SchemeFromBiff(std::int32_t v) {
  return v == 1 ? TFontScheme::Major : v == 2 ? TFontScheme::Minor : TFontScheme::None;
}

// Clears the bit as well as setting it, so when a property is repeated the last one wins. The cast
// is needed because the bit operations work in int.
void SetStyleBit(std::uint16_t& style, std::uint16_t bit, bool on) {
  style = static_cast<std::uint16_t>(on ? (style | bit) : (style & ~bit));
}

// Returns before building the message when nobody listens. Callers use it only in the writing
// pass; in the counting pass as well, one save would report the same cut twice.
void ReportCut(const std::u16string& what, std::int32_t length, std::int32_t saved) {
  if (!TTabulonTrace::HasListeners()) return;
  TTabulonTrace::Write(std::make_unique<TXlsTextCutError>(what + u" has " + rtl::IntToStr(length) +
                                                              u" characters; only the first " +
                                                              rtl::IntToStr(saved) + u" are saved.",
                                                          length, saved));
}

// Writes the properties, or only counts them when there is no stream.
class TDxfWriter {
 public:
  TDxfWriter(IDataStream* stream, TExcelFile* workbook) : s_(stream), wb_(workbook) {}
  // Starts at the fixed part ahead of the first property: a 2-byte id, ten zeros and three words
  // make 18.
  std::int32_t Size = 18;
  std::int32_t Count = 0;

  bool Writing() const { return s_ != nullptr; }
  // The length covers the whole property, its own four header bytes included, and is counted even
  // when there is no stream. The caller must then write exactly length - 4 bytes, because LoadBiff
  // moves on by the stored length and would lose its place otherwise.
  void Prop(std::int32_t type, std::int32_t length) {
    Size = rtl::CheckedAdd(Size, length);
    ++Count;
    if (!s_) return;
    s_->Write16(static_cast<std::uint16_t>(type));
    s_->Write16(static_cast<std::uint16_t>(length));
  }
  // The length is the header plus the value: 4 + 1 here, 4 + 2 in Word and 4 + 4 in Int32.
  void Byte(std::int32_t type, std::int32_t value) {
    Prop(type, 5);
    if (s_) {
      const std::uint8_t b = static_cast<std::uint8_t>(value);
      s_->WriteMem(&b, 1);
    }
  }
  void Word(std::int32_t type, std::int32_t value) {
    Prop(type, 6);
    if (s_) s_->Write16(static_cast<std::uint16_t>(value));
  }
  void Int32(std::int32_t type, std::int32_t value) {
    Prop(type, 8);
    if (s_) s_->Write32(value);
  }
  // Four header bytes, a word for the number of characters and two bytes for each, with no
  // terminator: 32 characters make 70 bytes.
  void Text(std::int32_t type, const std::u16string& text) {
    Prop(type, 6 + 2 * static_cast<std::int32_t>(text.size()));
    if (!s_) return;
    s_->Write16(static_cast<std::uint16_t>(text.size()));
    for (char16_t c : text) s_->Write16(static_cast<std::uint16_t>(c));
  }
  void Color(std::int32_t type, const TExcelColor& color) {
    Prop(type, 12);
    ColorData(color, TAutomaticColor::DefaultForeground);
  }
  // 14 is the header (4), the colour (8) and the style word (2), the layout ReadBorder expects.
  void Border(std::int32_t type, const TTbnOneBorder& border) {
    Prop(type, 14);
    ColorData(border.Color, TAutomaticColor::DefaultForeground);
    if (s_) s_->Write16(static_cast<std::uint16_t>(border.Style));
  }
  void Double(double v) {
    if (s_) s_->WriteMem(&v, 8);
  }
  void Zeros(std::int32_t n) {
    static constexpr std::uint8_t zero[16] = {};
    if (s_) s_->WriteMem(zero, n);
  }

  // Writes eight bytes and adds nothing to Size, since the Prop call before it has already counted
  // them. Without a workbook the bytes stay zero but still go out, so that the property keeps the
  // length it announced.
  void ColorData(const TExcelColor& color, TAutomaticColor automatic) {
    if (!s_) return;
    std::uint8_t d[8] = {};
    if (wb_ != nullptr) {
      // Stays 4, with index 0xFF, only when the switch matches no case; ReadColor turns that into
      // type 0.
      std::int32_t kind = 4;
      std::uint8_t index = 0xFF;
      switch (color.ColorType()) {
        case TColorType::Automatic:
          kind = 0;
          index = static_cast<std::uint8_t>(color.GetBiff8ColorIndex(wb_, automatic));
          break;
        case TColorType::Indexed:
          kind = 1;
          // Palette indexes are 7 higher in the file: index 1 is stored as 8.
          index = static_cast<std::uint8_t>(color.Get_Index() + 7);
          break;
        case TColorType::RGB:
          kind = 2;
          break;
        case TColorType::Theme: {
          kind = 3;
          const std::int32_t slot = static_cast<std::int32_t>(color.Get_Theme());
          // Cast directly, a slot of -1 would wrap to 255, so negative slots are stored as 0.
          index = static_cast<std::uint8_t>(slot < 0 ? 0 : slot);
          break;
        }
      }
      d[0] = static_cast<std::uint8_t>(1 | (kind << 1));
      d[1] = index;
      // The signed tint is made unsigned so that it splits cleanly, low byte first: -0.25 encodes
      // to -8192, which is 0xE000 and gives the bytes 00 E0.
      const auto tint = static_cast<std::uint16_t>(TDXFRecord::EncodeTint(color.Tint()));
      d[2] = static_cast<std::uint8_t>(tint);
      d[3] = static_cast<std::uint8_t>(tint >> 8);
      // The resolved colour is stored beside the index or theme slot too, not just for RGB
      // colours.
      const TUIColor c = color.ToColor(wb_);
      d[4] = c.R();
      d[5] = c.G();
      d[6] = c.B();
      d[7] = color.IsAutomatic() ? 0 : 0xFF;
    }
    s_->WriteMem(d, 8);
  }

 private:
  IDataStream* s_;
  TExcelFile* wb_;
};

// A null selection and one with nothing selected count as the same. Equals and GetHashCode both
// ask these helpers, which keeps the two in agreement.
bool IsEmptySelection(const TTbnApplyFont& a) { return a.IsNull() || a.Get_IsEmpty(); }
bool IsEmptySelection(const TTbnApplyBorders& a) { return a.IsNull() || a.Get_IsEmpty(); }
bool IsEmptyInner(const TTbnOutsideBorders* b) { return b == nullptr || b->IsEmpty(); }

// Kept XML compared and hashed by its text, not by the identity of the objects holding it.
bool SameFutureStorage(const TFutureStorage* a, const TFutureStorage* b) {
  // A missing storage counts as an empty one. Items are compared position by position, so the same
  // elements in another order are not equal.
  const std::int32_t na = a ? a->Get_Count() : 0;
  const std::int32_t nb = b ? b->Get_Count() : 0;
  if (na != nb) return false;
  for (std::int32_t i = 0; i < na; ++i) {
    const TFutureStorageRecord* ra = a->Get_Item(i);
    const TFutureStorageRecord* rb = b->Get_Item(i);
    if (ra->Xml != rb->Xml || !(ra->ParentTag() == rb->ParentTag()) || ra->ExtUri() != rb->ExtUri())
      return false;
  }
  return true;
}
// Hashes the text alone although SameFutureStorage also looks at the parent tag and the extension
// URI. Storages that differ only there share a hash, which costs a comparison but breaks nothing.
std::int32_t HashFutureStorage(const TFutureStorage* s) {
  std::int32_t h = 0;
  const std::int32_t n = s ? s->Get_Count() : 0;
  for (std::int32_t i = 0; i < n; ++i)
    h = HashCoder::IncrementalHash(h, HashCoder::Hash(s->Get_Item(i)->Xml));
  return h;
}

}  // namespace

// Maps -1..1 onto -32767..32767 and clamps what lies outside, so -32768 is not used. In the
// default rounding mode ties go to the even number: 0.5 gives 16383.5 and is stored as 16384.
std::int16_t TDXFRecord::EncodeTint(double tint) {
  if (tint > 1) return 0x7FFF;
  if (tint < -1) return static_cast<std::int16_t>(-32767);
  return static_cast<std::int16_t>(std::nearbyint(tint * 32767.0));
}

// These are values only. The apply flags are not raised, so neither is written on account of this
// default.
TDXFRecord::TDXFRecord() {
  Alignment.VAlignment = TVTbnAlignment::Bottom;
  Protection.Locked = true;
}

// Delegates first so that the defaults are in place before the properties in the body override
// them. The first argument is not used.
TDXFRecord::TDXFRecord(std::int32_t, std::span<const std::uint8_t> body) : TDXFRecord() { LoadBiff(body); }

TDXFRecord::~TDXFRecord() = default;

// Creates font and flags as a pair, with the font as the test. Each reading case for a font
// property calls this before it touches either object.
void TDXFRecord::EnsureFont() {
  if (!Font.IsNull()) return;
  Font = TTbnFont::Create();
  ApplyFont = TTbnApplyFont::Create();
}

void TDXFRecord::EnsureBorders() {
  if (!ApplyBorders.IsNull()) return;
  ApplyBorders = TTbnApplyBorders::Create();
  OutsideBorders = std::make_unique<TTbnOutsideBorders>();
}

// Makes the sides, their flags and the inner borders in one go, with Borders as the test. The
// reading cases can then set any side, flag or inner border without checking for null.
void TDXFRecord::EnsureAllBorders() {
  if (!Borders.IsNull()) return;
  Borders = TTbnBorders::Create();
  ApplyBorders = TTbnApplyBorders::Create();
  OutsideBorders = std::make_unique<TTbnOutsideBorders>();
}

// The check comes before any assignment, so a refused fill leaves the record as it was. LoadBiff
// raises the same message for a gradient pattern that has no gradient.
void TDXFRecord::SetFill(const TTbnFillPattern& fill, bool pattern, bool fgColor, bool bgColor) {
  if (fill.Pattern == TTbnPatternStyle::Gradient && !fill.Get_Gradient())
    XlsMessages::ThrowException(XlsErr{84});
  FillPattern = fill;
  ApplyFill = TCondFmtApplyFill::Create(pattern, fgColor, bgColor);
}

void TDXFRecord::AddFutureStorage(std::unique_ptr<TFutureStorageRecord> element) {
  TFutureStorage::Add(FutureStorage, std::move(element));
}

// ---- reading

void TDXFRecord::LoadBiff(std::span<const std::uint8_t> body) {
  // The count follows the 16 bytes that SaveToStream writes first: the id (2), ten zeros (10) and
  // two words (4).
  const std::int32_t count = ReadWord(body, 16);
  // Holds when the record brings colours but no pattern. ApplyFill.Pattern is not raised here;
  // only a pattern or gradient property does that.
  FillPattern.Pattern = TTbnPatternStyle::Solid;
  // Gradient stops, format text and format id are separate properties, so they are gathered here
  // and put together after the loop, whatever order they came in.
  std::vector<TGradientStop> stops;
  std::u16string formatText;
  std::int32_t formatId = -1;
  std::int32_t pos = 18;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t type = ReadWord(body, pos);
    const std::int32_t length = ReadWord(body, pos + 2);
    // Values start after the two header words, so the offsets in the cases below count from here.
    const std::int32_t p = pos + 4;
    switch (type) {
      case 0x00:
        // The file value is one lower than the enum value: 1 in the file is 2 here.
        // WriteProperties subtracts the one again.
        FillPattern.Pattern = static_cast<TTbnPatternStyle>(ReadByte(body, p) + 1);
        ApplyFill.Pattern = true;
        break;
      case 0x01:
        FillPattern.FgColor = ReadColor(body, p);
        ApplyFill.FgColor = true;
        break;
      case 0x02:
        FillPattern.BgColor = ReadColor(body, p);
        ApplyFill.BgColor = true;
        break;
      case 0x03: {
        const std::int32_t gtype = ReadByte(body, p);
        if (gtype == 0) {
          auto g = TExcelLinearGradient_Create();
          g->Set_RotationAngle(ReadDouble(body, p + 4));
          FillPattern.Set_Gradient(g);
        } else if (gtype == 1) {
          auto g = TExcelRectangularGradient_Create();
          g->Set_Left(ReadDouble(body, p + 8));
          g->Set_Right(ReadDouble(body, p + 16));
          g->Set_Top(ReadDouble(body, p + 24));
          g->Set_Bottom(ReadDouble(body, p + 32));
          FillPattern.Set_Gradient(g);
        }
        ApplyFill.Pattern = true;
        break;
      }
      case 0x04:
        // The word at p is the number of the stop and is not used; stops keep the order in which
        // they are read. The position takes eight bytes from p + 2, the colour the next eight.
        stops.push_back(TGradientStop::Create(ReadDouble(body, p + 2), ReadColor(body, p + 10)));
        break;
      case 0x05:
        EnsureFont();
        Font.Color = ReadColor(body, p);
        ApplyFont.Color = true;
        break;
      case 0x06:
      case 0x07:
      case 0x08:
      case 0x09:
      case 0x0A: {
        // Each property brings one side. The first one creates the whole set, and later ones add
        // to the same objects.
        EnsureAllBorders();
        const TTbnOneBorder b = ReadBorder(body, p);
        if (type == 0x06) {
          Borders.Top = b;
          ApplyBorders.Top = true;
        } else if (type == 0x07) {
          Borders.Bottom = b;
          ApplyBorders.Bottom = true;
        } else if (type == 0x08) {
          Borders.Left = b;
          ApplyBorders.Left = true;
        } else if (type == 0x09) {
          Borders.Right = b;
          ApplyBorders.Right = true;
        } else {
          Borders.Diagonal = b;
          ApplyBorders.Diagonal = true;
        }
        break;
      }
      case 0x0B:
        // Inner borders are marked by their own Has flags and not in ApplyBorders.
        EnsureAllBorders();
        OutsideBorders->Vertical = ReadBorder(body, p);
        OutsideBorders->HasVertical = true;
        break;
      case 0x0C:
        EnsureAllBorders();
        OutsideBorders->Horizontal = ReadBorder(body, p);
        OutsideBorders->HasHorizontal = true;
        break;
      case 0x0F:
        Alignment.HAlignment = static_cast<THTbnAlignment>(ReadByte(body, p));
        ApplyAlignment.HAlignment = true;
        break;
      case 0x10:
        Alignment.VAlignment = static_cast<TVTbnAlignment>(ReadByte(body, p));
        ApplyAlignment.VAlignment = true;
        break;
      case 0x11:
        Alignment.Rotation = ReadByte(body, p);
        ApplyAlignment.Rotation = true;
        break;
      case 0x12:
        // A word in the file but a byte in memory, so only the low eight bits are kept: 260 would
        // become 4.
        Alignment.Indent = static_cast<std::uint8_t>(ReadWord(body, p));
        ApplyAlignment.Indent = true;
        break;
      case 0x13:
        Alignment.ReadingOrder = ReadByte(body, p);
        ApplyAlignment.ReadingOrder = true;
        break;
      case 0x14:
        Alignment.WrapText = ReadBool(body, p);
        ApplyAlignment.WrapText = true;
        break;
      case 0x16:
        Alignment.ShrinkToFit = ReadBool(body, p);
        ApplyAlignment.ShrinkToFit = true;
        break;
      case 0x2A:
        Alignment.RelativeIndent = ReadWord(body, p);
        ApplyAlignment.RelativeIndent = true;
        break;
      case 0x18: {
        EnsureFont();
        const std::int32_t n = ReadWord(body, p);
        // Checks the whole text once before the loop starts to collect it; n characters take 2 * n
        // bytes after the count word.
        rtl::CheckSpan(body.size(), p + 2, 2 * n);
        std::u16string name;
        for (std::int32_t k = 0; k < n; ++k)
          name.push_back(static_cast<char16_t>(ReadWord(body, p + 2 + 2 * k)));
        Font.Name = name;
        ApplyFont.Name = true;
        break;
      }
      case 0x19:
        EnsureFont();
        // Weight 700 is bold and every other weight turns the bit off. The flag is raised either
        // way, because "not bold" is a setting of its own and differs from saying nothing.
        SetStyleBit(Font.Style, TTbnFontStyles::Bold, ReadWord(body, p) == 700);
        ApplyFont.Style |= TTbnFontStyles::Bold;
        break;
      case 0x1A:
        EnsureFont();
        Font.Underline = UnderlineFromBiff(ReadWord(body, p));
        ApplyFont.Underline = true;
        break;
      case 0x1B: {
        EnsureFont();
        // 1 is superscript, 2 subscript and anything else neither. One property decides both bits,
        // so both are set or cleared and both flags raised.
        const std::int32_t v = ReadByte(body, p);
        SetStyleBit(Font.Style, TTbnFontStyles::Superscript, v == 1);
        SetStyleBit(Font.Style, TTbnFontStyles::Subscript, v == 2);
        ApplyFont.Style |= TTbnFontStyles::Superscript | TTbnFontStyles::Subscript;
        break;
      }
      case 0x1C:
      case 0x1D:
      case 0x1E:
      case 0x1F:
      case 0x20:
      case 0x21: {
        EnsureFont();
        static constexpr std::uint16_t bits[] = {TTbnFontStyles::Italic,   TTbnFontStyles::StrikeOut,
                                                 TTbnFontStyles::Outline,  TTbnFontStyles::Shadow,
                                                 TTbnFontStyles::Condense, TTbnFontStyles::Extend};
        // The table follows the type numbers: 0x1F - 0x1C is 3, which is Shadow. The table in
        // WriteProperties must keep the same order.
        const std::uint16_t bit = bits[type - 0x1C];
        SetStyleBit(Font.Style, bit, ReadBool(body, p));
        ApplyFont.Style |= bit;
        break;
      }
      case 0x22:
        EnsureFont();
        Font.CharSet = ReadByte(body, p);
        ApplyFont.CharSet = true;
        break;
      case 0x23:
        EnsureFont();
        Font.Family = ReadByte(body, p);
        ApplyFont.Family = true;
        break;
      case 0x24:
        EnsureFont();
        Font.Size20 = ReadInt32(body, p);
        ApplyFont.Size20 = true;
        break;
      case 0x25:
        EnsureFont();
        Font.Scheme = SchemeFromBiff(ReadByte(body, p));
        ApplyFont.Scheme = true;
        break;
      case 0x26: {
        const std::int32_t n = ReadWord(body, p);
        rtl::CheckSpan(body.size(), p + 2, 2 * n);
        formatText.clear();
        for (std::int32_t k = 0; k < n; ++k)
          formatText.push_back(static_cast<char16_t>(ReadWord(body, p + 2 + 2 * k)));
        break;
      }
      case 0x29:
        // Only remembered here: whether it becomes a custom or a built-in format depends on
        // whether a text turns up as well.
        formatId = ReadWord(body, p);
        break;
      case 0x2B:
        Protection.Locked = ReadBool(body, p);
        ApplyProtection.Locked = true;
        break;
      case 0x2C:
        Protection.Hidden = ReadBool(body, p);
        ApplyProtection.Hidden = true;
        break;
      default:
        break;  // unknown and never-written types are skipped by their length
    }
    // The step comes from the stored length, header included, and not from what the case has read:
    // a property of length 5 at 18 puts the next one at 23. The loop ends after count rounds
    // whatever the lengths are.
    pos = rtl::CheckedAdd(pos, length);
  }
  if (FillPattern.Pattern == TTbnPatternStyle::Gradient) {
    // As the fill list: a gradient pattern needs its gradient.
    if (!FillPattern.StoredGradient) XlsMessages::ThrowException(XlsErr{84});
    // A gradient without stop properties gets an empty list. Stops that came with another pattern
    // are dropped when the method returns.
    FillPattern.StoredGradient->Set_Stops(std::make_shared<std::vector<TGradientStop>>(std::move(stops)));
  }
  // Needs both parts: a text without an id is dropped, because formatId is then still -1.
  if (!formatText.empty() && formatId >= 0) {
    NumberFormat = std::make_unique<TFormatRecord>(formatText, formatId, false, std::u16string());
  } else if (formatId >= 0) {
    // Files name a built-in format by its id alone; the id is kept so that a save writes it back.
    NumberFormat = std::make_unique<TFormatRecord>(TFormatRecord::TKeep{}, formatId, std::u16string());
  }
}

// ---- writing

std::int32_t TDXFRecord::WriteProperties(IDataStream* stream, TExcelFile* workbook,
                                         std::int32_t& count) const {
  // A null stream makes this the counting pass. What is counted depends on the record alone, not
  // on the stream or workbook, so both passes reach the same size and count. A new property must
  // keep to that: call Prop in both passes and guard only the direct writes.
  TDxfWriter w(stream, workbook);
  if (HasAnyFill()) {
    if (FillPattern.Pattern == TTbnPatternStyle::Gradient) {
      // A gradient pattern without its gradient has nothing to say: no fill properties.
      if (const std::shared_ptr<IExcelGradient> g = FillPattern.Get_Gradient()) {
        // 48 is the header (4), two words (4) and five doubles (40).
        w.Prop(0x03, 48);
        const bool linear = g->Get_GradientType() == TGradientType::Linear;
        if (w.Writing()) {
          stream->Write16(linear ? 0 : 1);
          stream->Write16(0);
        }
        const auto* lin = dynamic_cast<const IExcelLinearGradient*>(g.get());
        const auto* rect = dynamic_cast<const IExcelRectangularGradient*>(g.get());
        // All five doubles go out for both kinds, with 0 for those that do not belong to this one,
        // so the length stays fixed.
        w.Double(linear && lin ? lin->Get_RotationAngle() : 0);
        w.Double(!linear && rect ? rect->Get_Left() : 0);
        w.Double(!linear && rect ? rect->Get_Right() : 0);
        w.Double(!linear && rect ? rect->Get_Top() : 0);
        w.Double(!linear && rect ? rect->Get_Bottom() : 0);
        if (const TGradientStops& stops = g->Get_Stops()) {
          // One property per stop: header (4), number (2), position (8) and colour (8) make 22.
          // The stops come after the gradient they belong to.
          for (std::size_t i = 0; i < stops->size(); ++i) {
            w.Prop(0x04, 22);
            if (w.Writing()) stream->Write16(static_cast<std::uint16_t>(i));
            w.Double((*stops)[i].Position);
            w.ColorData((*stops)[i].Color, TAutomaticColor::DefaultBackground);
          }
        }
      }
    } else {
      if (ApplyFill.Pattern) {
        // Undoes the + 1 of LoadBiff. A result that does not fit a byte is written as 0.
        const std::int32_t v = static_cast<std::int32_t>(FillPattern.Pattern) - 1;
        w.Byte(0x00, v < 0 || v > 255 ? 0 : v);
      }
      if (ApplyFill.FgColor) w.Color(0x01, FillPattern.FgColor);
      if (ApplyFill.BgColor) w.Color(0x02, FillPattern.BgColor);
    }
  }
  // Properties go out in rising type order, which is why the font colour is written here, apart
  // from the rest of the font.
  if (ApplyFont.HasValue() && ApplyFont.Color) w.Color(0x05, Font.Color);
  if (ApplyBorders.HasValue()) {
    if (ApplyBorders.Top) w.Border(0x06, Borders.Top);
    if (ApplyBorders.Bottom) w.Border(0x07, Borders.Bottom);
    if (ApplyBorders.Left) w.Border(0x08, Borders.Left);
    if (ApplyBorders.Right) w.Border(0x09, Borders.Right);
    if (ApplyBorders.Diagonal) w.Border(0x0A, Borders.Diagonal);
  }
  // Checked apart from ApplyBorders, so an inner border is written even when no outer side is
  // selected.
  if (OutsideBorders) {
    if (OutsideBorders->HasVertical) w.Border(0x0B, OutsideBorders->Vertical);
    if (OutsideBorders->HasHorizontal) w.Border(0x0C, OutsideBorders->Horizontal);
  }
  if (ApplyAlignment.HAlignment) w.Byte(0x0F, static_cast<std::int32_t>(Alignment.HAlignment));
  if (ApplyAlignment.VAlignment) w.Byte(0x10, static_cast<std::int32_t>(Alignment.VAlignment));
  if (ApplyAlignment.Rotation) w.Byte(0x11, Alignment.Rotation);
  if (ApplyAlignment.Indent) w.Word(0x12, Alignment.Indent);
  if (ApplyAlignment.ReadingOrder) w.Byte(0x13, Alignment.ReadingOrder);
  if (ApplyAlignment.WrapText) w.Byte(0x14, Alignment.WrapText ? 1 : 0);
  // Has no flag of its own but follows from a distributed horizontal alignment. LoadBiff skips
  // type 0x15 by its length.
  if (ApplyAlignment.HAlignment && Alignment.HAlignment == THTbnAlignment::Distributed) w.Byte(0x15, 1);
  if (ApplyAlignment.ShrinkToFit) w.Byte(0x16, Alignment.ShrinkToFit ? 1 : 0);
  if (ApplyFont.HasValue()) {
    if (ApplyFont.Name) {
      const auto length = static_cast<std::int32_t>(Font.Name.size());
      if (length > kMaxFontName && w.Writing())
        ReportCut(u"The font name \"" + Font.Name + u"\"", length, kMaxFontName);
      // An empty name is still written, with a count of 0, because its flag says that it was set.
      w.Text(0x18, Font.Name.substr(0, kMaxFontName));
    }
    // The flags decide whether a style property is written and Font.Style decides its value, so a
    // style can be switched off explicitly: a selected but unset bold goes out as 400.
    const std::uint16_t st = ApplyFont.Style;
    if (st & TTbnFontStyles::Bold) w.Word(0x19, (Font.Style & TTbnFontStyles::Bold) ? 700 : 400);
    if (ApplyFont.Underline) w.Word(0x1A, UnderlineToBiff(Font.Underline));
    if (st & (TTbnFontStyles::Superscript | TTbnFontStyles::Subscript)) {
      // If both bits are set, superscript wins, since the property can hold only one of them.
      const std::int32_t v = (Font.Style & TTbnFontStyles::Superscript) ? 1
                             : (Font.Style & TTbnFontStyles::Subscript) ? 2
                                                                        : 0;
      w.Word(0x1B, v);
    }
    static constexpr std::uint16_t bits[] = {TTbnFontStyles::Italic,   TTbnFontStyles::StrikeOut,
                                             TTbnFontStyles::Outline,  TTbnFontStyles::Shadow,
                                             TTbnFontStyles::Condense, TTbnFontStyles::Extend};
    // The index doubles as the offset of the type: Shadow is entry 3 and goes out as 0x1F. An
    // unselected style is left out altogether.
    for (std::int32_t i = 0; i < 6; ++i)
      if (st & bits[i]) w.Byte(0x1C + i, (Font.Style & bits[i]) ? 1 : 0);
    if (ApplyFont.CharSet) w.Byte(0x22, Font.CharSet);
    if (ApplyFont.Family) w.Byte(0x23, Font.Family);
    if (ApplyFont.Size20) w.Int32(0x24, Font.Size20);
    if (ApplyFont.Scheme) w.Byte(0x25, SchemeToBiff(Font.Scheme));
  }
  if (NumberFormat) {
    const std::u16string& text = NumberFormat->FormatString;
    const auto length = static_cast<std::int32_t>(text.size());
    if (length > kMaxNumberFormat && w.Writing())
      ReportCut(u"The number format \"" + text + u"\"", length, kMaxNumberFormat);
    // With an empty text only the id goes out, a form that LoadBiff accepts.
    if (!text.empty()) w.Text(0x26, text.substr(0, kMaxNumberFormat));
    w.Word(0x29, NumberFormat->FormatId);
  }
  if (ApplyAlignment.RelativeIndent) w.Word(0x2A, Alignment.RelativeIndent);
  if (ApplyProtection.Locked) w.Byte(0x2B, Protection.Locked ? 1 : 0);
  if (ApplyProtection.Hidden) w.Byte(0x2C, Protection.Hidden ? 1 : 0);
  count = w.Count;
  return w.Size;
}

// Runs the counting pass and drops the count. The result includes the 18 fixed bytes, so a record
// with nothing to write gives 18 and not 0.
std::int32_t TDXFRecord::TotalSizeNoHeaders() const {
  std::int32_t count = 0;
  return WriteProperties(nullptr, nullptr, count);
}

void TDXFRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  std::int32_t count = 0;
  // Size and count stand in the stream ahead of the properties, so they have to be known first.
  // This pass reports no cut texts and resolves no colours.
  const std::int32_t size = WriteProperties(nullptr, nullptr, count);
  stream.WriteHeader(static_cast<std::uint16_t>(kDXFRecordId), static_cast<std::uint16_t>(size));
  stream.Write16(static_cast<std::uint16_t>(kDXFRecordId));
  static constexpr std::uint8_t zero[10] = {};
  stream.WriteMem(zero, 10);
  stream.Write16(3);
  stream.Write16(0);
  // Ends the 18 bytes that Size starts from and lands at offset 16 of the body, where LoadBiff
  // looks for it.
  stream.Write16(static_cast<std::uint16_t>(count));
  WriteProperties(&stream, saveData.ExcelFile, count);
}

// ---- overlays

void TDXFRecord::ModifyPattern(TTbnFillPattern& target) const {
  // A gradient replaces the target's fill and ends the overlay, since pattern colours mean nothing
  // beside it. Other patterns are set first and the colours follow below.
  if (ApplyFill.Pattern) {
    target.Pattern = FillPattern.Pattern;
    if (FillPattern.Pattern == TTbnPatternStyle::Gradient) {
      target.Set_Gradient(FillPattern.Get_Gradient());
      return;
    }
  }
  // Read after the overlay above, so the colours follow the pattern the target ends up with and
  // not the one it came with.
  const TTbnPatternStyle p = target.Pattern;
  // A solid differential fill shows its background colour while a solid target shows its
  // foreground, so the two change places. For example, a record that sets only BgColor over a
  // target without a fill puts that colour in FgColor and makes the pattern solid. A target
  // gradient gives way to a solid fill only if a colour is selected.
  if (p == TTbnPatternStyle::Solid || p == TTbnPatternStyle::None ||
      (p == TTbnPatternStyle::Gradient && !ApplyFill.Pattern)) {
    if (ApplyFill.BgColor) target.FgColor = FillPattern.BgColor;
    if (ApplyFill.FgColor) target.BgColor = FillPattern.FgColor;
    if (ApplyFill.BgColor || ApplyFill.FgColor) target.Pattern = TTbnPatternStyle::Solid;
  } else {
    // A real pattern uses both colours in their own roles, so nothing is swapped.
    if (ApplyFill.FgColor) target.FgColor = FillPattern.FgColor;
    if (ApplyFill.BgColor) target.BgColor = FillPattern.BgColor;
  }
}

// Copies the four outer sides where selected and leaves the rest of the target alone; the diagonal
// and the inner borders are not applied here.
void TDXFRecord::ModifyBorders(TTbnBorders& target) const {
  if (ApplyBorders.Left) target.Left = Borders.Left;
  if (ApplyBorders.Top) target.Top = Borders.Top;
  if (ApplyBorders.Right) target.Right = Borders.Right;
  if (ApplyBorders.Bottom) target.Bottom = Borders.Bottom;
}

// Overlays size, styles, underline and colour. Name, family, character set and scheme of the
// target stay as they are even when this record selects them.
void TDXFRecord::ModifyFont(TTbnFont& target) const {
  if (ApplyFont.Size20) target.Size20 = Font.Size20;
  if (ApplyFont.HasStyleBoldAndItalic()) {
    // The mask replaces these two bits as a pair and keeps the others: a bold target overlaid with
    // italic alone ends up italic and not bold.
    constexpr std::uint16_t bi = TTbnFontStyles::Bold | TTbnFontStyles::Italic;
    target.Style = static_cast<std::uint16_t>((target.Style & ~bi) | (Font.Style & bi));
  }
  if (ApplyFont.HasStyleStrikeout())
    SetStyleBit(target.Style, TTbnFontStyles::StrikeOut, (Font.Style & TTbnFontStyles::StrikeOut) != 0);
  if (ApplyFont.HasStyleSubSuperscript()) {
    constexpr std::uint16_t ss = TTbnFontStyles::Superscript | TTbnFontStyles::Subscript;
    target.Style = static_cast<std::uint16_t>((target.Style & ~ss) | (Font.Style & ss));
  }
  if (ApplyFont.Underline) target.Underline = Font.Underline;
  if (ApplyFont.Color) target.Color = Font.Color;
}

// ---- equality and hash

bool TDXFRecord::Equals(const TTabulonObject* other) const {
  // A null pointer or an object of another type gives null here and so is not equal.
  const auto* o = dynamic_cast<const TDXFRecord*>(other);
  if (o == nullptr) return false;
  // 1. fonts on their selected parts
  const bool fe = IsEmptySelection(ApplyFont), ofe = IsEmptySelection(o->ApplyFont);
  if (fe || ofe) {
    if (fe != ofe) return false;
  } else if (!(ApplyFont == o->ApplyFont)) {
    return false;
  }
  if (Font.IsNull()) {
    if (!o->Font.IsNull()) return false;
  } else {
    // Only selected parts count: a size that is stored but not selected cannot make two records
    // differ. The flags were compared above, so those of this record serve for both.
    const TTbnApplyFont& a = ApplyFont;
    const TTbnFont &f = Font, &g = o->Font;
    if (a.Name && f.Name != g.Name) return false;
    if (a.Size20 && f.Size20 != g.Size20) return false;
    if (a.Color && !(f.Color == g.Color)) return false;
    // One selected style is enough to compare the whole style word, bits that are not selected
    // included.
    if (a.Style != 0 && f.Style != g.Style) return false;
    if (a.Underline && f.Underline != g.Underline) return false;
    if (a.Family && f.Family != g.Family) return false;
    if (a.CharSet && f.CharSet != g.CharSet) return false;
    if (a.Scheme && f.Scheme != g.Scheme) return false;
  }
  // 2. number formats
  if (!TTabulonObject::EqualsObj(NumberFormat.get(), o->NumberFormat.get())) return false;
  // 3. fills
  if (!(ApplyFill == o->ApplyFill)) return false;
  const TTbnFillPattern &p = FillPattern, &q = o->FillPattern;
  // Cleared for the two fills whose pattern colours do not count: none, and a gradient, which is
  // compared through its own object.
  bool compareColors = true;
  if (ApplyFill.Pattern) {
    if (p.Pattern == TTbnPatternStyle::None) {
      if (q.Pattern != TTbnPatternStyle::None) return false;
      compareColors = false;
    } else if (p.Pattern != q.Pattern) {
      return false;
    } else if (p.Pattern == TTbnPatternStyle::Gradient) {
      if (!TTabulonObject::EqualsObj(p.Get_Gradient().get(), q.Get_Gradient().get())) return false;
      compareColors = false;
    }
  }
  if (compareColors) {
    if (ApplyFill.FgColor && !(p.FgColor == q.FgColor)) return false;
    // A solid fill of a differential format shows its background colour: it counts as much.
    if (ApplyFill.BgColor && !(p.BgColor == q.BgColor)) return false;
  }
  // 4. alignment
  if (!(Alignment == o->Alignment) || !(ApplyAlignment == o->ApplyAlignment)) return false;
  // 5. borders on their selected sides
  const bool be = IsEmptySelection(ApplyBorders), obe = IsEmptySelection(o->ApplyBorders);
  if (be || obe) {
    if (be != obe) return false;
  } else if (!(ApplyBorders == o->ApplyBorders)) {
    return false;
  }
  if (Borders.IsNull()) {
    if (!o->Borders.IsNull()) return false;
  } else {
    // As with fonts, a side counts only if it is selected, and the flags have already been
    // compared.
    const TTbnApplyBorders& a = ApplyBorders;
    const TTbnBorders &b = Borders, &c = o->Borders;
    if (a.Left && !(b.Left == c.Left)) return false;
    if (a.Right && !(b.Right == c.Right)) return false;
    if (a.Top && !(b.Top == c.Top)) return false;
    if (a.Bottom && !(b.Bottom == c.Bottom)) return false;
    if (a.Diagonal && !(b.Diagonal == c.Diagonal)) return false;
    if (a.DiagonalStyle && b.DiagonalStyle != c.DiagonalStyle) return false;
  }
  if (!(ApplyBorders == o->ApplyBorders)) return false;
  // 6. inner borders
  const bool ie = IsEmptyInner(OutsideBorders.get()), oie = IsEmptyInner(o->OutsideBorders.get());
  if (ie || oie) {
    if (ie != oie) return false;
  } else if (!OutsideBorders->Equals(o->OutsideBorders.get())) {
    return false;
  }
  // 7. protection
  if (!(Protection == o->Protection) || !(ApplyProtection == o->ApplyProtection)) return false;
  // 8. kept XML
  return SameFutureStorage(FutureStorage.get(), o->FutureStorage.get());
}

std::int32_t TDXFRecord::GetHashCode() const {
  // Missing parts hash to fixed numbers and unselected ones to 0. The rule to keep is that nothing
  // may enter the hash that Equals ignores, or equal records would get different hashes and the
  // list would not find them.
  std::int32_t fontHash = 0x5B49;
  if (!Font.IsNull()) {
    const TTbnApplyFont& a = ApplyFont;
    fontHash = HashCoder::GetHash({a.Name ? HashCoder::Hash(Font.Name) : 0, a.Size20 ? Font.Size20 : 0,
                                   a.Color ? Font.Color.GetHashCode() : 0, a.Style != 0 ? Font.Style : 0,
                                   a.Underline ? static_cast<std::int32_t>(Font.Underline) : 0,
                                   a.Family ? Font.Family : 0, a.CharSet ? Font.CharSet : 0,
                                   a.Scheme ? static_cast<std::int32_t>(Font.Scheme) : 0});
  }
  // Null and empty selections get the same number because Equals treats them alike.
  const std::int32_t applyFontHash = IsEmptySelection(ApplyFont) ? 0x13915 : ApplyFont.GetHashCode();
  const std::int32_t formatHash = NumberFormat ? NumberFormat->GetHashCode() : 0x5579;
  std::int32_t fillHash = 0;
  bool colors = true;
  // An unselected pattern adds nothing to the hash. None and gradient fills leave out the colours,
  // as they do in Equals.
  if (ApplyFill.Pattern) {
    fillHash = static_cast<std::int32_t>(FillPattern.Pattern);
    if (FillPattern.Pattern == TTbnPatternStyle::None) colors = false;
    if (FillPattern.Pattern == TTbnPatternStyle::Gradient) {
      const auto g = FillPattern.Get_Gradient();
      fillHash = HashCoder::GetHash({fillHash, g ? g->GetHashCode() : 0});
      colors = false;
    }
  }
  // Only the foreground colour enters. Records that differ just in their background colour share a
  // hash and are told apart by Equals.
  if (colors) {
    // The background of a solid fill takes no part in equality, so none in the hash either.
    fillHash = HashCoder::GetHash({fillHash, ApplyFill.FgColor ? FillPattern.FgColor.GetHashCode() : 0});
  }
  std::int32_t bordersHash = 0xAC7F;
  if (!Borders.IsNull()) {
    const TTbnApplyBorders& a = ApplyBorders;
    bordersHash = HashCoder::GetHash(
        {a.Left ? Borders.Left.GetHashCode() : 0, a.Right ? Borders.Right.GetHashCode() : 0,
         a.Top ? Borders.Top.GetHashCode() : 0, a.Bottom ? Borders.Bottom.GetHashCode() : 0,
         a.Diagonal ? Borders.Diagonal.GetHashCode() : 0,
         a.DiagonalStyle ? static_cast<std::int32_t>(Borders.DiagonalStyle) : 0});
  }
  const std::int32_t applyBordersHash = IsEmptySelection(ApplyBorders) ? 0xC3CB : ApplyBorders.GetHashCode();
  const std::int32_t innerHash =
      IsEmptyInner(OutsideBorders.get()) ? 0xEC4BA7 : OutsideBorders->GetHashCode();
  return HashCoder::GetHashObj({fontHash, applyFontHash, formatHash, fillHash, ApplyFill.GetHashCode(),
                                Alignment.GetHashCode(), ApplyAlignment.GetHashCode(), bordersHash,
                                applyBordersHash, innerHash, Protection.GetHashCode(),
                                ApplyProtection.GetHashCode(), HashFutureStorage(FutureStorage.get())});
}

// ---- copies

std::unique_ptr<TDXFRecord> TDXFRecord::DeepCopy(TSheetInfo* sheetInfo) const {
  // Copies part by part, and what is held through a pointer is cloned, so the copy can change
  // without touching this record. A new field has to be added here, and in Equals if it counts
  // there.
  auto r = std::make_unique<TDXFRecord>();
  r->Font = Font;
  r->ApplyFont = ApplyFont;
  if (NumberFormat) {
    // Clone returns the base type, so ownership is released and taken up again under the real
    // type, which is known from the source.
    std::unique_ptr<TBaseRecord> f = TBaseRecord::Clone(NumberFormat.get(), sheetInfo);
    r->NumberFormat.reset(static_cast<TFormatRecord*>(f.release()));
  }
  // Cloned and not assigned, because the fill holds its gradient through a pointer that both
  // records would otherwise share.
  r->FillPattern = FillPattern.Clone();
  r->ApplyFill = ApplyFill;
  r->Alignment = Alignment;
  r->ApplyAlignment = ApplyAlignment;
  r->Borders = Borders;
  r->ApplyBorders = ApplyBorders;
  if (OutsideBorders) r->OutsideBorders = OutsideBorders->Clone();
  r->Protection = Protection;
  r->ApplyProtection = ApplyProtection;
  r->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  return r;
}

std::unique_ptr<TBaseRecord> TDXFRecord::DoCopyTo(TSheetInfo* sheetInfo) const { return DeepCopy(sheetInfo); }
std::unique_ptr<TBaseRecord> TDXFRecord::MemberwiseClone() const { return DeepCopy(nullptr); }

// ---- the list

bool TDXFEqualityComparer::Equals(const TDXFRecord* const& a, const TDXFRecord* const& b) const {
  // Compares contents and not pointers, so a lookup with a new record finds an equal one already
  // in the list.
  return a->Equals(b);
}
std::int32_t TDXFEqualityComparer::GetHashCode(const TDXFRecord* const& key) const {
  return key->GetHashCode();
}

TDXFRecordList::TDXFRecordList() : cache_(std::make_shared<TDXFEqualityComparer>()) {}

// Returns the position of an equal record or appends this one. When one exists, rec stays with the
// caller; otherwise it moves into the list and the caller's pointer must not be used again. It
// must not be null, because the comparer dereferences it.
std::int32_t TDXFRecordList::AddIfNotExists(std::unique_ptr<TDXFRecord>& rec, bool& existed) {
  std::int32_t position = -1;
  if (cache_.TryGetValue(rec.get(), position)) {
    existed = true;
    return position;
  }
  existed = false;
  Add(std::move(rec));
  // The record was added at the end, so its position is the last one.
  return Get_Count() - 1;
}

void TDXFRecordList::OnAdd(TDXFRecord* rec, std::int32_t index) {
  if (rec == nullptr) return;
  // True only for an insertion before the end; the count already includes the new record. Entries
  // at or after the index move up by one: inserting at 1 turns positions 0, 1, 2 into 0, 2, 3.
  if (index < Get_Count() - 1) {
    // Changes are collected first and applied after the loop, so the cache is not modified while
    // it is being walked.
    std::vector<std::pair<const TDXFRecord*, std::int32_t>> moved;
    for (const auto& e : cache_)
      if (e.Value >= index) moved.emplace_back(e.Key, e.Value + 1);
    for (auto& m : moved) cache_.SetItem(m.first, m.second);
  }
  // The key must be a record still in the list: drop an equal one before storing this one.
  cache_.Remove(rec);
  // Among equal records the one added last is therefore the one that lookups return.
  cache_.SetItem(rec, index);
}

void TDXFRecordList::OnDelete(TDXFRecord* rec, std::int32_t index) {
  if (rec == nullptr || cache_.Count() == 0) return;
  // Entries behind the deleted position move down by one: deleting 1 turns positions 2 and 3 into
  // 1 and 2.
  if (index <= Get_Count()) {
    std::vector<std::pair<const TDXFRecord*, std::int32_t>> moved;
    for (const auto& e : cache_)
      if (e.Value > index) moved.emplace_back(e.Key, e.Value - 1);
    for (auto& m : moved) cache_.SetItem(m.first, m.second);
  }
  std::int32_t cached = -1;
  // The cache holds one entry for a group of equal records. If it names another position, it
  // belongs to an equal record that stays, and nothing more is needed.
  if (!cache_.TryGetValue(rec, cached) || cached != index) return;
  cache_.Remove(rec);
  // The cached record is going, so another equal one has to take its place, or AddIfNotExists
  // would add a duplicate. The scan treats rec as still in its slot: it skips that index and
  // stores later positions one lower, so an equal record at 5 is stored as 4 when 2 is deleted.
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    if (i == index) continue;
    TDXFRecord* other = Get_Item(i);
    if (other != nullptr && other->Equals(rec)) {
      cache_.SetItem(other, i < index ? i : i - 1);
      return;
    }
  }
}

void TDXFRecordList::Clear() {
  // The keys are plain pointers to records the list owns, so they go before the records do.
  cache_.Clear();
  TBaseRecordList<TDXFRecord>::Clear();
}

}  // namespace tabulon
