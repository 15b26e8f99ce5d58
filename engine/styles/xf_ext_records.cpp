/*
 * Reads and writes the extension records that carry what a format holds beyond its basic record:
 * RGB and theme colours, gradients, the font scheme and large indents. On writing, NeedsXFExt
 * tells whether a record is wanted, XFExtLen measures it and SaveXFExt emits it; the three test
 * the same conditions and have to be changed together. On reading, AddExt walks the properties and
 * puts the changed border and fill back into the shared style lists. The checksum record is
 * handled here as well, with its own static Save.
 */
#include "engine/styles/xf_ext_records.h"

#include <cmath>
#include <cstring>

#include "engine/core/bit_ops.h"
#include "engine/core/excel_file.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"
#include "engine/styles/font_records.h"
#include "engine/styles/xf_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Id (2), zeros (12), then format number, a zero word and the property count (2 each). The 4-byte
// record header is not counted. AddExt uses the same value as the offset of the first property.
constexpr std::int32_t kExtHeaderSize = 20;
// Type, size, colour kind and tint at 2 bytes each, the colour value in 4, and 8 zeros.
constexpr std::int32_t kColorPropSize = 20;
constexpr std::int32_t kSchemePropSize = 5;
constexpr std::int32_t kIndentPropSize = 6;
// An indent below this gets no property, so 15 adds nothing and 16 adds 6 bytes.
constexpr std::int32_t kMinExtIndent = 16;
constexpr std::int32_t kMaxExtIndent = 250;

void WriteDouble(IDataStream& stream, double value) {
  // The bits are copied, not converted, and the low half goes first: 1.0 is written as 0 and then
  // 0x3FF00000.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  stream.Write32(static_cast<std::uint32_t>(bits));
  stream.Write32(static_cast<std::uint32_t>(bits >> 32));
}

void WriteZeros(IDataStream& stream, std::int32_t count) {
  // The block limits count to 32, which is what WriteGradient asks for at most.
  static constexpr std::uint8_t kZeros[32] = {};
  stream.Write(kZeros, count);
}

std::uint32_t RgbValue(const TExcelColor& color) {
  const auto rgb = static_cast<std::uint32_t>(color.Get_RGB());
  const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // Red and blue change places and the top byte is set to full: 0xFF8040 becomes 0xFF4080FF.
  return r | (g << 8) | (b << 16) | 0xFF000000u;
}

const TExcelColor& FontColorOf(const TXFRecord& xf, TFontRecordList& fonts, const TExcelColor& fallback) {
  // The result can refer to fallback itself. Callers here pass a temporary, so the reference has
  // to be used within the same full expression and not be kept.
  return fonts.Get_Count() == 0 ? fallback : fonts.Get_Item(xf.GetActualFontIndex(fonts))->Color;
}

TFontScheme FontSchemeOf(const TXFRecord& xf, TFontRecordList& fonts) {
  return fonts.Get_Count() == 0 ? TFontScheme::None : fonts.Get_Item(xf.GetActualFontIndex(fonts))->Scheme;
}

}  // namespace

// ---------------------------------------------------------------- TXFExtRecord

TXFExtProp TXFExtRecord::GetProp(std::int32_t& pos) const {
  TXFExtProp prop;
  prop.ExtType = static_cast<TXFExtType>(GetWord(pos));
  // The length counts its own 4 header bytes: 20 means 16 bytes of data, and pos moves on by 20.
  // The lower limit also keeps a zero length from leaving pos on the same property.
  const std::int32_t cb = GetWord(pos + 2);
  // Checked before the length takes part in any arithmetic.
  if (cb < 4) rtl::RaiseRangeError();
  GetArray(pos + 4, cb - 4, prop.Data);
  pos += cb;
  return prop;
}

std::unique_ptr<TBaseRecord> TXFExtRecord::MemberwiseClone() const {
  return std::make_unique<TXFExtRecord>(Id, Data);
}

// ---------------------------------------------------------------- TXFCRCRecord

TXFCRCRecord::TXFCRCRecord(std::span<const std::uint8_t> body)
    : Crc(static_cast<std::uint32_t>(BitOps::GetCardinal(body, 16))), XFCount(BitOps::GetWord(body, 14)) {}

void TXFCRCRecord::InitCrcCache(std::array<std::uint32_t, 256>& table) {
  // One entry for each value of the leading byte, worked out bit by bit from the top. For i = 1,
  // seven shifts bring the bit to the top and the eighth drops it and applies 0xAF, so the entry
  // is 0xAF. Entries are cut to 16 bits, although the running checksum has 32.
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t v = i << 24;
    for (int bit = 0; bit < 8; ++bit) v = (v & 0x80000000u) != 0 ? (v << 1) ^ 0xAFu : v << 1;
    table[i] = v & 0xFFFF;
  }
}

const std::array<std::uint32_t, 256>& TXFCRCRecord::CrcCache() {
  // Filled once, on the first call; the language makes that initialisation thread-safe.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    InitCrcCache(t);
    return t;
  }();
  return table;
}

void TXFCRCRecord::UpdateCRC(std::span<const std::uint8_t> bytes, std::uint32_t& crc) {
  const auto& table = CrcCache();
  // The checksum carries on from the value passed in, so data may be fed in several calls as long
  // as the order is kept. From 0, byte 1 gives 0xAF and a following byte 0 gives 0xAF00.
  for (std::uint8_t b : bytes) crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
}

void TXFCRCRecord::Save(IDataStream& stream, std::int32_t xfCount, std::uint32_t crc) {
  // The body is 2 + 12 + 2 + 4 = 20 bytes, which puts the count at offset 14 and the checksum at
  // 16, where the constructor reads them.
  stream.WriteHeader(kXFCRCRecordId, 20);
  stream.Write16(kXFCRCRecordId);
  WriteZeros(stream, 12);
  stream.Write16(static_cast<std::uint16_t>(xfCount));
  stream.Write32(crc);
}

std::unique_ptr<TBaseRecord> TXFCRCRecord::DoCopyTo(TSheetInfo*) const {
  // This record takes no part in the generic copying, saving and sizing, so those overrides throw;
  // the static Save writes it from values the caller supplies.
  TTbnMessages::ThrowException(TbnErr{0});
}
std::unique_ptr<TBaseRecord> TXFCRCRecord::MemberwiseClone() const {
  return std::make_unique<TXFCRCRecord>(Crc, XFCount);
}
void TXFCRCRecord::SaveToStream(IDataStream&, TSaveData&, std::int32_t) const {
  TTbnMessages::ThrowException(TbnErr{0});
}
std::int32_t TXFCRCRecord::TotalSize() const { TTbnMessages::ThrowException(TbnErr{0}); }
std::int32_t TXFCRCRecord::TotalSizeNoHeaders() const { TTbnMessages::ThrowException(TbnErr{0}); }

// ---------------------------------------------------------------- TXFRecord: extended formats

bool TXFRecord::SpecialColor(const TExcelColor& color) {
  // Automatic and indexed colours return false and so add no property.
  return color.ColorType() == TColorType::RGB || color.ColorType() == TColorType::Theme;
}

void TXFRecord::CheckSpecialColor(const TExcelColor& color, std::int32_t& length, std::int32_t& count) {
  if (!SpecialColor(color)) return;
  ++count;
  length += kColorPropSize;
}

bool TXFRecord::NeedsXFExt(TStyleGlobals& globals) const {
  // With writer version 1 the answer is no, whatever the format contains.
  if (globals.Get_XlsWriterVersion() == 1) return false;
  const TTbnFillPattern& f = globals.Get_Patterns().Item(FillIndex);
  if (SpecialColor(f.FgColor) || SpecialColor(f.BgColor) || f.Pattern == TTbnPatternStyle::Gradient)
    return true;
  const TTbnBorders& b = globals.Get_Borders().Item(BorderIndex);
  for (const TTbnOneBorder* side : {&b.Top, &b.Bottom, &b.Left, &b.Right, &b.Diagonal})
    if (SpecialColor(side->Color)) return true;
  TFontRecordList& fonts = globals.Get_Fonts();
  if (SpecialColor(FontColorOf(*this, fonts, TExcelColor()))) return true;
  if (FontSchemeOf(*this, fonts) != TFontScheme::None) return true;
  return Alignment.Indent >= kMinExtIndent;
}

std::int32_t TXFRecord::CalcGradientLength(const IExcelGradient* gradient) {
  const std::int32_t stops = gradient != nullptr && gradient->Get_Stops()
                                 ? static_cast<std::int32_t>(gradient->Get_Stops()->size())
                                 : 0;
  // The fixed 52 bytes are the property header (4), the gradient kind (4), the angle or padding
  // (8), the edges or padding (32) and the stop count (4). A stop takes 2 + 4 + 8 + 8 = 22, so two
  // stops give 96.
  return rtl::CheckedAdd(52, rtl::CheckedMul(22, stops));
}

std::int32_t TXFRecord::XFExtLen(const TTbnFillPattern& fill, const TTbnBorders& borders,
                                 const TExcelColor& fontColor, std::int32_t& count, bool applyIndent,
                                 bool applyScheme, bool applyFontColor, const TTbnApplyBorders& applyBorders,
                                 const TCondFmtApplyFill& applyFill, std::int32_t indent,
                                 TFontScheme fontScheme) {
  std::int32_t length = 0;
  count = 0;
  if (applyFill.FgColor) CheckSpecialColor(fill.FgColor, length, count);
  if (applyFill.BgColor) CheckSpecialColor(fill.BgColor, length, count);
  if (applyFill.Pattern) {
    // Get_Gradient returns null for other patterns, so a leftover gradient under a solid fill is
    // not counted.
    if (const std::shared_ptr<IExcelGradient> g = fill.Get_Gradient()) {
      ++count;
      length += CalcGradientLength(g.get());
    }
  }
  if (applyBorders.HasValue()) {
    if (applyBorders.Top) CheckSpecialColor(borders.Top.Color, length, count);
    if (applyBorders.Bottom) CheckSpecialColor(borders.Bottom.Color, length, count);
    if (applyBorders.Left) CheckSpecialColor(borders.Left.Color, length, count);
    if (applyBorders.Right) CheckSpecialColor(borders.Right.Color, length, count);
    if (applyBorders.Diagonal) CheckSpecialColor(borders.Diagonal.Color, length, count);
  }
  if (applyFontColor) CheckSpecialColor(fontColor, length, count);
  if (applyScheme && fontScheme != TFontScheme::None) {
    ++count;
    length += kSchemePropSize;
  }
  if (applyIndent && indent >= kMinExtIndent) {
    ++count;
    length += kIndentPropSize;
  }
  // The header is added only when there is a property to carry. An RGB foreground and a font
  // scheme give count 2 and 20 + 5 + 20 = 45 bytes.
  return count > 0 ? length + kExtHeaderSize : 0;
}

std::int32_t TXFRecord::XFExtLen(TStyleGlobals& globals) const {
  TFontRecordList& fonts = globals.Get_Fonts();
  std::int32_t count = 0;
  return XFExtLen(globals.Get_Patterns().Item(FillIndex), globals.Get_Borders().Item(BorderIndex),
                  FontColorOf(*this, fonts, TExcelColor()), count, true, true, true,
                  TTbnApplyBorders::Create(true), TCondFmtApplyFill::Create(true), Alignment.Indent,
                  FontSchemeOf(*this, fonts));
}

void TXFRecord::SaveXFExt(std::int32_t xfNumber, IDataStream& stream, TStyleGlobals& globals) const {
  TFontRecordList& fonts = globals.Get_Fonts();
  SaveXFExt(xfNumber, stream, globals.Get_Patterns().Item(FillIndex), true, true, true,
            TTbnApplyBorders::Create(true), TCondFmtApplyFill::Create(true), true, Alignment.Indent,
            FontSchemeOf(*this, fonts), FontColorOf(*this, fonts, TExcelColor()),
            globals.Get_Borders().Item(BorderIndex));
}

void TXFRecord::SaveXFExt(std::int32_t xfNumber, IDataStream& stream, const TTbnFillPattern& fill,
                          bool applyIndent, bool applyScheme, bool applyFontColor,
                          const TTbnApplyBorders& applyBorders, const TCondFmtApplyFill& applyFill,
                          bool writeHeader, std::int32_t indent, TFontScheme fontScheme,
                          const TExcelColor& fontColor, const TTbnBorders& borders) {
  std::int32_t count = 0;
  // Measured before anything is written, because the length and the count come ahead of the
  // properties in the stream.
  const std::int32_t length = XFExtLen(fill, borders, fontColor, count, applyIndent, applyScheme,
                                       applyFontColor, applyBorders, applyFill, indent, fontScheme);
  if (count == 0) return;
  if (writeHeader) {
    stream.WriteHeader(kXFExtRecordId, rtl::CheckedNarrow<std::uint16_t>(length));
    stream.Write16(kXFExtRecordId);
    WriteZeros(stream, 12);
  }
  stream.Write16(static_cast<std::uint16_t>(xfNumber));
  stream.Write16(0);
  stream.Write16(static_cast<std::uint16_t>(count));
  // From here on the tests repeat those of XFExtLen. A property written but not measured, or the
  // reverse, would make the stored length and count disagree with the data. The number passed is
  // the property type that GetProp reads back.
  if (applyFill.FgColor) WriteSpecialColor(stream, 4, fill.FgColor);
  if (applyFill.BgColor) WriteSpecialColor(stream, 5, fill.BgColor);
  if (applyFill.Pattern) {
    if (const std::shared_ptr<IExcelGradient> g = fill.Get_Gradient()) WriteGradient(stream, *g);
  }
  if (applyBorders.HasValue()) {
    if (applyBorders.Top) WriteSpecialColor(stream, 7, borders.Top.Color);
    if (applyBorders.Bottom) WriteSpecialColor(stream, 8, borders.Bottom.Color);
    if (applyBorders.Left) WriteSpecialColor(stream, 9, borders.Left.Color);
    if (applyBorders.Right) WriteSpecialColor(stream, 10, borders.Right.Color);
    if (applyBorders.Diagonal) WriteSpecialColor(stream, 11, borders.Diagonal.Color);
  }
  if (applyFontColor) WriteSpecialColor(stream, 13, fontColor);
  if (applyScheme) WriteSpecialFont(stream, fontScheme);
  if (applyIndent) WriteSpecialIdent(stream, indent);
}

void TXFRecord::WriteSpecialColor(IDataStream& stream, std::int32_t type, const TExcelColor& color) {
  if (!SpecialColor(color)) return;
  stream.Write16(static_cast<std::uint16_t>(type));
  stream.Write16(kColorPropSize);
  const bool rgb = color.ColorType() == TColorType::RGB;
  // Kind 2 marks an RGB value and 3 a theme index; WriteGradient uses the same codes for its
  // stops.
  stream.Write16(rgb ? 2 : 3);
  WriteNTint(stream, color);
  stream.Write32(rgb ? RgbValue(color) : static_cast<std::uint32_t>(color.Get_Theme()));
  // Eight zero bytes fill the property up to kColorPropSize.
  stream.Write32(std::uint32_t{0});
  stream.Write32(std::uint32_t{0});
}

void TXFRecord::WriteNTint(IDataStream& stream, const TExcelColor& color) {
  const double tint = color.Tint();
  std::int32_t value = 0;
  // Tints from -1 to 1 are scaled to a signed 16-bit number, and values outside are clamped so
  // that the cast cannot wrap. A tint of -0.25 gives -8191.75, rounds to -8192 and is stored as
  // 0xE000.
  if (tint > 1) {
    value = 0x7FFF;
  } else if (tint < -1) {
    value = -32767;
  } else {
    value = static_cast<std::int32_t>(std::nearbyint(tint * 32767));
  }
  stream.Write16(static_cast<std::uint16_t>(value));
}

void TXFRecord::WriteGradient(IDataStream& stream, const IExcelGradient& gradient) {
  stream.Write16(6);
  stream.Write16(rtl::CheckedNarrow<std::uint16_t>(CalcGradientLength(&gradient)));
  // Both kinds fill the same 44 bytes after the property header: a linear gradient writes its
  // angle and leaves the edges zero, a rectangular one does the opposite. That is why
  // CalcGradientLength needs no case for the kind. A gradient of another class is an error.
  if (const auto* linear = dynamic_cast<const IExcelLinearGradient*>(&gradient)) {
    stream.Write32(std::uint32_t{0});
    WriteDouble(stream, linear->Get_RotationAngle());
    WriteZeros(stream, 32);
  } else if (const auto* rect = dynamic_cast<const IExcelRectangularGradient*>(&gradient)) {
    stream.Write32(std::uint32_t{1});
    WriteZeros(stream, 8);
    WriteDouble(stream, rect->Get_Left());
    WriteDouble(stream, rect->Get_Right());
    WriteDouble(stream, rect->Get_Top());
    WriteDouble(stream, rect->Get_Bottom());
  } else {
    XlsMessages::ThrowException(XlsErr{0});
  }
  const TGradientStops& stops = gradient.Get_Stops();
  // A missing stop list is written as zero stops, in line with the length worked out before.
  stream.Write32(static_cast<std::uint32_t>(stops ? stops->size() : 0));
  if (!stops) return;
  for (const TGradientStop& stop : *stops) {
    const TExcelColor& c = stop.Color;
    switch (c.ColorType()) {
      case TColorType::Indexed:
        stream.Write16(1);
        // Indexed stops are stored shifted by seven, so index 1 is written as 8.
        stream.Write32(static_cast<std::uint32_t>(c.Get_Index() + 7));
        break;
      case TColorType::RGB:
        stream.Write16(2);
        stream.Write32(RgbValue(c));
        break;
      case TColorType::Theme:
        stream.Write16(3);
        stream.Write32(static_cast<std::uint32_t>(c.Get_Theme()));
        break;
      default:
        // Other colour kinds still take 6 bytes, which keeps the stop at its 22.
        stream.Write16(0);
        stream.Write32(std::uint32_t{0});
        break;
    }
    WriteDouble(stream, stop.Position);
    // Here the tint is a full double, unlike the 16-bit form of WriteNTint.
    WriteDouble(stream, c.Tint());
  }
}

void TXFRecord::WriteSpecialFont(IDataStream& stream, TFontScheme scheme) {
  if (scheme == TFontScheme::None) return;
  stream.Write16(14);
  stream.Write16(kSchemePropSize);
  // AddExt reads these values back: 1 as Major and 2 as Minor.
  const std::uint8_t value = scheme == TFontScheme::Minor ? 2 : 1;
  stream.Write(std::span<const std::uint8_t>(&value, 1), 1);
}

void TXFRecord::WriteSpecialIdent(IDataStream& stream, std::int32_t indent) {
  if (indent < kMinExtIndent) return;
  stream.Write16(15);
  stream.Write16(kIndentPropSize);
  // An indent of 300 is written as 250, which fits the single byte that AddExt keeps.
  stream.Write16(static_cast<std::uint16_t>(std::min(indent, kMaxExtIndent)));
}

void TXFRecord::CacheTrueColor(const TExcelColor& oldColor, TExcelFile* workbook, TColorIndexCache& cache,
                               const TExcelColor& newColor) {
  // An entry is made only when an indexed colour gives way to a new one, because it records that
  // index together with the colour it stood for and the palette version at that time. In other
  // cases the cache keeps what it had.
  if (oldColor.ColorType() != TColorType::Indexed || workbook == nullptr) return;
  cache.Color = newColor;
  cache.Argb = oldColor.ToColor(workbook).ToArgb();
  cache.Index = oldColor.Get_Index();
  cache.PaletteVersion = workbook->GetColorPaletteVersion();
  if (newColor.ColorType() == TColorType::Theme)
    cache.ThemeDrawingColor = workbook->GetColorTheme(newColor.Get_Theme());
}

void TXFRecord::AddTrueColor(TExcelColor& oldColor, std::span<const std::uint8_t> data,
                             TColorIndexCache& cache, TExcelFile* workbook) {
  const TExcelColor newColor = TExcelColor::FromBiff8(data);
  // Has to come before the assignment, since it needs the old indexed colour that the assignment
  // overwrites.
  CacheTrueColor(oldColor, workbook, cache, newColor);
  oldColor = newColor;
}

void TXFRecord::AddExt(const TXFExtRecord& ext, TStyleGlobals& globals) {
  // The steps below can change the indent and the border and fill indexes, so a hash computed
  // earlier no longer holds.
  CachedHash = 0;
  TExcelFile* wb = globals.Get_Workbook();
  // Border and fill are edited as copies, so a record with several properties leads to one list
  // update for each of the two at the end.
  TTbnBorders borders = globals.Get_Borders().Get_Item(BorderIndex);
  TTbnFillPattern fill = globals.Get_Patterns().Get_Item(FillIndex);
  TFontRecordList& fonts = globals.Get_Fonts();
  std::int32_t pos = kExtHeaderSize;
  const std::int32_t count = ext.Get_Count();
  for (std::int32_t i = 0; i < count; ++i) {
    // GetProp also moves pos past the property, so types not handled below are skipped without
    // losing the place.
    const TXFExtProp prop = ext.GetProp(pos);
    switch (prop.ExtType) {
      case TXFExtType::FillForeground:
        AddTrueColor(fill.FgColor, prop.Data, ColorCaches[FillFg], wb);
        break;
      case TXFExtType::FillBackground:
        AddTrueColor(fill.BgColor, prop.Data, ColorCaches[FillBg], wb);
        break;
      case TXFExtType::Gradient: {
        const std::shared_ptr<IExcelGradient> g = TBiff8GradientConverter::FromBiff8(prop.Data, 0);
        // A gradient that could not be converted leaves the fill as it was.
        if (!g) break;
        fill.Set_Gradient(g);
        // The first stop's colour is cached against the foreground, but FgColor itself is not
        // changed as it is for a plain fill colour.
        const TGradientStops& stops = g->Get_Stops();
        if (stops && !stops->empty())
          CacheTrueColor(fill.FgColor, wb, ColorCaches[FillFg], stops->front().Color);
        break;
      }
      case TXFExtType::BorderTop:
        AddTrueColor(borders.Top.Color, prop.Data, ColorCaches[BorderTop], wb);
        break;
      case TXFExtType::BorderBottom:
        AddTrueColor(borders.Bottom.Color, prop.Data, ColorCaches[BorderBottom], wb);
        break;
      case TXFExtType::BorderLeft:
        AddTrueColor(borders.Left.Color, prop.Data, ColorCaches[BorderLeft], wb);
        break;
      case TXFExtType::BorderRight:
        AddTrueColor(borders.Right.Color, prop.Data, ColorCaches[BorderRight], wb);
        break;
      case TXFExtType::BorderDiagonal:
        AddTrueColor(borders.Diagonal.Color, prop.Data, ColorCaches[BorderDiag], wb);
        break;
      case TXFExtType::FontColor:
        if (fonts.Get_Count() > 0) {
          TFontRecord* font = fonts.Get_Item(GetActualFontIndex(fonts));
          // The colour is changed in a local copy and handed to SetColor along with the font list,
          // not written into the font record directly.
          TExcelColor color = font->Color;
          AddTrueColor(color, prop.Data, font->ColorCache(), wb);
          font->SetColor(fonts, color);
        }
        break;
      case TXFExtType::FontScheme:
        // Empty data is ruled out before its first byte is read. A value other than 1 or 2 sets
        // the scheme to None.
        if (fonts.Get_Count() > 0 && !prop.Data.empty()) {
          const std::uint8_t v = prop.Data[0];
          fonts.Get_Item(GetActualFontIndex(fonts))
              ->SetScheme(fonts, v == 1   ? TFontScheme::Major
                                 : v == 2 ? TFontScheme::Minor
                                          : TFontScheme::None);
        }
        break;
      case TXFExtType::Indent:
        Alignment.Indent = static_cast<std::uint8_t>(BitOps::GetWord(prop.Data, 0) & 0xFF);
        break;
      default:
        break;
    }
  }
  // Both lists may answer with a different index, so the format takes over the returned one.
  BorderIndex = globals.Get_Borders().AddOrReplaceBorder(BorderIndex, borders);
  FillIndex = globals.Get_Patterns().AddOrReplacePattern(FillIndex, fill);
}

}  // namespace tabulon
