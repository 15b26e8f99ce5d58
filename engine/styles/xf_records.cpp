/*
 * Converts cell formats (XFs) between the BIFF8, BIFF5, PXL and xlsx forms and the in-memory
 * TTbnFormat, and keeps the lists that hold them. A record stores indexes for its font, number
 * format, border and fill, so it has meaning only beside the TStyleGlobals whose lists those
 * indexes point into. Reading goes from raw body through TXFDat to a TXFRecord, which TBiff8XFMap
 * files into the style or the cell list while remembering its file number. Writing goes the other
 * way in SaveAllToStream, which renumbers the XFs into the order the file needs and runs one
 * checksum over the bodies as they go out. TXFRecordList also maps record values to positions for
 * fast lookup, so a record inside a list has to be changed through InvalidateCache or that lookup
 * goes stale.
 */
#include "engine/styles/xf_records.h"

#include <algorithm>

#include "engine/core/bit_ops.h"
#include "engine/core/excel_file.h"
#include "engine/core/hash_coder.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/style_records.h"
#include "engine/styles/xf_ext_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::int32_t Ord(TTbnBorderStyle s) { return static_cast<std::int32_t>(s); }
std::int32_t Ord(TTbnPatternStyle s) { return static_cast<std::int32_t>(s); }
std::int32_t Ord(THTbnAlignment a) { return static_cast<std::int32_t>(a); }
std::int32_t Ord(TVTbnAlignment a) { return static_cast<std::int32_t>(a); }

// Tests the upper end alone, as the callers here pass masked bit fields that cannot be negative.
TTbnBorderStyle BorderStyle(std::int32_t v) {
  // Styles beyond the table read as none rather than as values the enum does not hold.
  return v <= Ord(TTbnBorderStyle::SlantDashDot) ? static_cast<TTbnBorderStyle>(v) : TTbnBorderStyle::None;
}

// The enum sits one above the number in the file, so stored 0 becomes ordinal 1. SaveToBiff8 takes
// the one off again.
TTbnPatternStyle PatternFromStored(std::int32_t stored) { return static_cast<TTbnPatternStyle>(stored + 1); }

TExcelColor IndexColor(std::int64_t index) { return TExcelColor::FromBiff8ColorIndex(index); }

// The fixed outline-style body the list writes for an outline style the workbook lacks.
constexpr std::array<std::uint8_t, kXFBodySize> kDefaultOutline = {0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20,
                                                                   0x00, 0x00, 0xF4, 0x00, 0x00, 0x00, 0x00,
                                                                   0x00, 0x00, 0x00, 0x00, 0xC0, 0x20};

// Seven levels of two built-in styles (ids 1 and 2), which take file numbers 1 to 14, right after
// the first style XF at 0.
constexpr std::int32_t kOutlineCount = 14;
// The first cell XF has this number in the file: one style at 0 and the 14 outline styles come
// before it.
constexpr std::int32_t kDefaultCellXFNumber = 15;

}  // namespace

// ---------------------------------------------------------------- TXFDat

std::int32_t TXFDat::Get_Font() const { return BitOps::GetWord(Data, 0); }
// The word setters cut their value to 16 bits without complaint, so range checks belong to the
// caller. SaveToBiff8 makes one for the font before it gets here.
void TXFDat::Set_Font(std::int32_t value) { BitOps::SetWord(Data, 0, static_cast<std::uint16_t>(value)); }
std::int32_t TXFDat::Get_Format() const { return BitOps::GetWord(Data, 2); }
void TXFDat::Set_Format(std::int32_t value) { BitOps::SetWord(Data, 2, static_cast<std::uint16_t>(value)); }
std::int32_t TXFDat::Get_Options4() const { return BitOps::GetWord(Data, 4); }
void TXFDat::Set_Options4(std::int32_t value) { BitOps::SetWord(Data, 4, static_cast<std::uint16_t>(value)); }
std::int32_t TXFDat::Get_Options6() const { return BitOps::GetWord(Data, 6); }
void TXFDat::Set_Options6(std::int32_t value) { BitOps::SetWord(Data, 6, static_cast<std::uint16_t>(value)); }
std::int32_t TXFDat::Get_Options8() const { return BitOps::GetWord(Data, 8); }
void TXFDat::Set_Options8(std::int32_t value) { BitOps::SetWord(Data, 8, static_cast<std::uint16_t>(value)); }
std::int32_t TXFDat::Get_Options10() const { return BitOps::GetWord(Data, 10); }
void TXFDat::Set_Options10(std::int32_t value) {
  BitOps::SetWord(Data, 10, static_cast<std::uint16_t>(value));
}
void TXFDat::Set_Options12(std::int32_t value) {
  BitOps::SetWord(Data, 12, static_cast<std::uint16_t>(value));
}
std::int64_t TXFDat::Get_Options14() const { return BitOps::GetCardinal(Data, 14); }
// The value is an unsigned 32-bit field carried in 64 bits, because the fill pattern reaches into
// bit 31 and would turn an int32 negative.
void TXFDat::Set_Options14(std::int64_t value) { BitOps::SetCardinal(Data, 14, value); }
std::int32_t TXFDat::Get_Options18() const { return BitOps::GetWord(Data, 18); }
void TXFDat::Set_Options18(std::int32_t value) {
  BitOps::SetWord(Data, 18, static_cast<std::uint16_t>(value));
}
bool TXFDat::Get_IsStyle() const { return (Get_Options4() & 0x4) != 0; }
// The parent takes the upper 12 bits of the word, above the four flag bits, so it cannot exceed
// 0xFFF. A word of 0x0101 gives parent 16 with the lock bit set.
std::int32_t TXFDat::Get_Parent() const { return (Get_Options4() >> 4) & 0xFFF; }
std::int32_t TXFDat::Get_HAlign() const { return Get_Options6() & 0x7; }
std::int32_t TXFDat::Get_VAlign() const { return (Get_Options6() >> 4) & 0x7; }
std::int32_t TXFDat::Get_DiagonalStyle() const { return (BitOps::GetWord(Data, 12) >> 14) & 0x3; }
std::int32_t TXFDat::Get_CellPattern() const {
  return static_cast<std::int32_t>((Get_Options14() >> 26) & 0x3F);
}
std::int32_t TXFDat::Get_CellFgColorIndex() const { return Get_Options18() & 0x7F; }
std::int32_t TXFDat::Get_CellBgColorIndex() const { return (Get_Options18() >> 7) & 0x7F; }
// The getters ending in 95 read the older body layout, where the pattern and fill colours lie in
// the words at 10 and 8 instead of 14 and 18.
std::int32_t TXFDat::Get_CellPattern95() const { return Get_Options10() & 0x3F; }
std::int32_t TXFDat::Get_CellFgColorIndex95() const { return Get_Options8() & 0x7F; }
std::int32_t TXFDat::Get_CellBgColorIndex95() const { return (Get_Options8() >> 7) & 0x7F; }

// Reads a single byte that holds two sides, four bits each, and checks the offset itself because
// it indexes Data directly. With 0x21 at offset 10, shift 0 gives 1 and shift 4 gives 2.
std::int32_t TXFDat::GetBorderStyle(std::int32_t offset, std::int32_t shift) const {
  rtl::CheckSpan(Data.size(), offset, 1);
  return (Data[static_cast<std::size_t>(offset)] >> shift) & 0xF;
}
// The older layout has three bits for a line style, not four, so the result is 0 to 7.
std::int32_t TXFDat::GetBorderStyle95(std::int32_t offset, std::int32_t shift) const {
  return (BitOps::GetWord(Data, offset) >> shift) & 0x7;
}
std::int32_t TXFDat::GetBorderColorIndex(std::int32_t offset, std::int32_t shift) const {
  return (BitOps::GetWord(Data, offset) >> shift) & 0x7F;
}
// The Ext readers take 32 bits at once because some fields cross a word boundary: the diagonal
// colour at offset 14 covers bits 14 to 20, partly in the word at 14 and partly in the one at 16.
std::int32_t TXFDat::GetBorderStyleExt(std::int32_t offset, std::int32_t shift) const {
  return static_cast<std::int32_t>((BitOps::GetCardinal(Data, offset) >> shift) & 0xF);
}
std::int32_t TXFDat::GetBorderColorIndexExt(std::int32_t offset, std::int32_t shift) const {
  return static_cast<std::int32_t>((BitOps::GetCardinal(Data, offset) >> shift) & 0x7F);
}

// ---------------------------------------------------------------- TXFRecord

TXFRecord::TXFRecord(std::int32_t id) { Init(id); }
TXFRecord::~TXFRecord() = default;

// Switches automatic link choice off, since the links of a stored record are plain facts. Create
// is the one place here that works them out from the parent. DoCopyTo calls this again to reset a
// copy's links.
void TXFRecord::Init(std::int32_t id) {
  Id = id;
  LinkedStyle = TLinkedStyle::Create();
  LinkedStyle.AutomaticChoice = false;
}

namespace {

// The body as an accessor; the record reader never writes through it.
TXFDat ReadOnly(Bytes body) {
  // TXFDat also serves the writer and so needs a writable span, which is why the const has to be
  // cast away.
  return TXFDat::Create(std::span<std::uint8_t>(const_cast<std::uint8_t*>(body.data()), body.size()));
}

// Turns the parent's file number into a position in the style list. A style keeps the stored
// number, and so does a cell XF when no map is given. The map answers 0 for a number it does not
// hold yet, so a parent has to be in the map before its children are read.
std::int32_t ReadParent(bool isStyle, std::int32_t stored, const TBiff8XFMap* xfMap) {
  if (xfMap == nullptr || isStyle) return stored;
  return xfMap->GetStyleXF2007(stored);
}

}  // namespace

// Decodes the 20-byte body. Borders and fill are added to the shared lists and the record keeps
// the positions they return, so those lists grow as a side effect even if the record is later
// dropped.
std::unique_ptr<TXFRecord> TXFRecord::CreateFromBiff8(std::int32_t id, Bytes body, TBorderList& borders,
                                                      TPatternList& fills, const TBiff8XFMap* xfMap) {
  // Guards the direct read of body[7] below as well as the field readers; a shorter body is
  // refused before anything is added to the lists.
  rtl::CheckSpan(body.size(), 0, kXFBodySize);
  const TXFDat d = ReadOnly(body);
  auto r = std::make_unique<TXFRecord>(id);
  r->FontIndex = d.Get_Font();
  r->FormatIndex = d.Get_Format();

  TTbnBorders b = TTbnBorders::Create();
  b.Left.Style = BorderStyle(d.GetBorderStyle(10, 0));
  b.Right.Style = BorderStyle(d.GetBorderStyle(10, 4));
  b.Top.Style = BorderStyle(d.GetBorderStyle(11, 0));
  b.Bottom.Style = BorderStyle(d.GetBorderStyle(11, 4));
  b.Left.Color = IndexColor(d.GetBorderColorIndex(12, 0));
  b.Right.Color = IndexColor(d.GetBorderColorIndex(12, 7));
  // Left and right colours fit in the word at 12, while top, bottom and diagonal share the 32-bit
  // field at 14 with the diagonal style and the fill pattern.
  b.Top.Color = IndexColor(d.GetBorderColorIndexExt(14, 0));
  b.Bottom.Color = IndexColor(d.GetBorderColorIndexExt(14, 7));
  b.Diagonal.Style = BorderStyle(d.GetBorderStyleExt(14, 21));
  b.Diagonal.Color = IndexColor(d.GetBorderColorIndexExt(14, 14));
  b.DiagonalStyle = static_cast<TTbnDiagonalBorder>(d.Get_DiagonalStyle());
  r->BorderIndex = borders.Add(b);

  TTbnFillPattern f = TTbnFillPattern::Create();
  f.Pattern = PatternFromStored(d.Get_CellPattern());
  f.FgColor = IndexColor(d.Get_CellFgColorIndex());
  f.BgColor = IndexColor(d.Get_CellBgColorIndex());
  r->FillIndex = fills.Add(f);

  // Bit 14 lies just above the two 7-bit fill colour indexes in the same word.
  r->PivotButton = (d.Get_Options18() & 0x4000) != 0;
  const std::int32_t o4 = d.Get_Options4();
  const std::int32_t o6 = d.Get_Options6();
  const std::int32_t o8 = d.Get_Options8();
  r->Alignment.HAlignment = static_cast<THTbnAlignment>(o6 & 0x7);
  // Three bits can hold more values than the enum has, so anything past Distributed is read as
  // Distributed.
  r->Alignment.VAlignment =
      static_cast<TVTbnAlignment>(std::min((o6 >> 4) & 0x7, Ord(TVTbnAlignment::Distributed)));
  r->Alignment.WrapText = (o6 & 0x8) != 0;
  r->Alignment.JustifyLastLine = (o6 & 0x80) != 0;
  // Byte 7 is the high byte of the word at 6, matching the shift by 8 in SaveToBiff8.
  r->Alignment.Rotation = body[7];
  r->Alignment.Indent = static_cast<std::uint8_t>(o8 & 0xF);
  r->Alignment.ShrinkToFit = (o8 & 0x10) != 0;
  r->Alignment.ReadingOrder = static_cast<std::uint8_t>((o8 >> 6) & 0x3);
  r->Protection.Locked = (o4 & 0x1) != 0;
  r->Protection.Hidden = (o4 & 0x2) != 0;
  r->QuotePrefix = (o4 & 0x8) != 0;
  r->IsStyle = (o4 & 0x4) != 0;
  r->Parent = ReadParent(r->IsStyle, d.Get_Parent(), xfMap);
  // The bits mean the opposite of the fields: a set bit says the XF has its own value and is not
  // linked. With 0x0C00 the number format and font are the cell's own and the other four groups
  // follow the parent style.
  r->LinkedStyle.LinkedNumberFormat = (o8 & 0x0400) == 0;
  r->LinkedStyle.LinkedFont = (o8 & 0x0800) == 0;
  r->LinkedStyle.LinkedAlignment = (o8 & 0x1000) == 0;
  r->LinkedStyle.LinkedBorder = (o8 & 0x2000) == 0;
  r->LinkedStyle.LinkedFill = (o8 & 0x4000) == 0;
  r->LinkedStyle.LinkedProtection = (o8 & 0x8000) == 0;
  return r;
}

// Decodes the shorter 16-byte body of the older format. It has the same font, format and parent
// fields as BIFF8 but packs alignment, links, fill and borders differently, and no diagonal border
// is read, so that side stays as Create left it.
std::unique_ptr<TXFRecord> TXFRecord::CreateFromBiff5(std::int32_t id, Bytes body, TBorderList& borders,
                                                      TPatternList& fills, const TBiff8XFMap* xfMap) {
  rtl::CheckSpan(body.size(), 0, 16);
  const TXFDat d = ReadOnly(body);
  auto r = std::make_unique<TXFRecord>(id);
  r->FontIndex = d.Get_Font();
  r->FormatIndex = d.Get_Format();
  const std::int32_t o4 = d.Get_Options4();
  r->Protection.Locked = (o4 & 0x1) != 0;
  r->Protection.Hidden = (o4 & 0x2) != 0;
  r->IsStyle = (o4 & 0x4) != 0;
  r->Parent = ReadParent(r->IsStyle, d.Get_Parent(), xfMap);
  const std::int32_t o6 = body[6];
  r->Alignment.HAlignment = static_cast<THTbnAlignment>(o6 & 0x7);
  r->Alignment.WrapText = (o6 & 0x8) != 0;
  r->Alignment.VAlignment =
      static_cast<TVTbnAlignment>(std::min((o6 >> 4) & 0x7, Ord(TVTbnAlignment::Distributed)));
  const std::int32_t o7 = body[7];
  // Maps the two-bit orientation code to the one-byte rotation used elsewhere. Code 1 gives 255,
  // the value that Wraps treats as wrapping text, and code 2 gives 90.
  static constexpr std::uint8_t kRotation[4] = {0, 255, 90, 180};
  r->Alignment.Rotation = kRotation[o7 & 0x3];
  // As in BIFF8 a set bit means not linked, but here the six bits share a byte with the rotation
  // code.
  r->LinkedStyle.LinkedNumberFormat = (o7 & 0x04) == 0;
  r->LinkedStyle.LinkedFont = (o7 & 0x08) == 0;
  r->LinkedStyle.LinkedAlignment = (o7 & 0x10) == 0;
  r->LinkedStyle.LinkedBorder = (o7 & 0x20) == 0;
  r->LinkedStyle.LinkedFill = (o7 & 0x40) == 0;
  r->LinkedStyle.LinkedProtection = (o7 & 0x80) == 0;

  TTbnFillPattern f = TTbnFillPattern::Create();
  f.Pattern = PatternFromStored(d.Get_CellPattern95());
  f.FgColor = IndexColor(d.Get_CellFgColorIndex95());
  f.BgColor = IndexColor(d.Get_CellBgColorIndex95());
  r->FillIndex = fills.Add(f);

  TTbnBorders b = TTbnBorders::Create();
  // The bottom side lies in the word at 10, above the six pattern bits: style in bits 6 to 8,
  // colour in bits 9 to 15. The other three styles are packed in the word at 12.
  b.Bottom.Style = BorderStyle(d.GetBorderStyle95(10, 6));
  b.Bottom.Color = IndexColor(d.GetBorderColorIndex(10, 9));
  b.Top.Style = BorderStyle(d.GetBorderStyle95(12, 0));
  b.Left.Style = BorderStyle(d.GetBorderStyle95(12, 3));
  b.Right.Style = BorderStyle(d.GetBorderStyle95(12, 6));
  b.Top.Color = IndexColor(d.GetBorderColorIndex(12, 9));
  b.Left.Color = IndexColor(d.GetBorderColorIndex(14, 0));
  b.Right.Color = IndexColor(d.GetBorderColorIndex(14, 7));
  r->BorderIndex = borders.Add(b);
  return r;
}

// The indexes must already point into the target workbook's lists, as nothing is added or checked
// here.
std::unique_ptr<TXFRecord> TXFRecord::CreateFromXlsx(
    std::int32_t fontIndex, std::int32_t formatIndex, std::int32_t fillIndex, std::int32_t borderIndex,
    bool isStyle, std::int32_t parent, THTbnAlignment hAlign, TVTbnAlignment vAlign, bool locked, bool hidden,
    bool wrapText, bool shrinkToFit, bool quotePrefix, std::uint8_t rotation, std::uint8_t readingOrder,
    std::uint8_t indent, bool pivotButton, const TLinkedStyle& linked) {
  auto r = std::make_unique<TXFRecord>(kXFRecordId);
  r->FontIndex = fontIndex;
  r->FormatIndex = formatIndex;
  r->FillIndex = fillIndex;
  r->BorderIndex = borderIndex;
  r->IsStyle = isStyle;
  // A style has no parent and no quote prefix, so whatever the caller passed for those two is
  // ignored when isStyle is set.
  r->Parent = isStyle ? kStyleXFParent : parent;
  r->QuotePrefix = isStyle ? false : quotePrefix;
  r->Alignment.HAlignment = hAlign;
  r->Alignment.VAlignment = vAlign;
  r->Alignment.WrapText = wrapText;
  r->Alignment.ShrinkToFit = shrinkToFit;
  r->Alignment.Rotation = rotation;
  r->Alignment.ReadingOrder = readingOrder;
  r->Alignment.Indent = indent;
  r->Protection.Locked = locked;
  r->Protection.Hidden = hidden;
  r->PivotButton = pivotButton;
  r->LinkedStyle = linked;
  // The links were given explicitly and must not be worked out again from the parent.
  r->LinkedStyle.AutomaticChoice = false;
  return r;
}

// Builds a record from a full format by adding its font, number format, border and fill to the
// globals and keeping the positions. The globals change even when the record is never added to a
// list.
std::unique_ptr<TXFRecord> TXFRecord::Create(const TTbnFormat& format, TStyleGlobals& globals,
                                             bool addMissingStyles, bool replaceFirstFont) {
  auto r = std::make_unique<TXFRecord>(kXFRecordId);
  TFontRecordList& fonts = globals.Get_Fonts();
  // Overwrites font 0 instead of adding a font. EnsureMinimumCellXFs uses this so that the first
  // cell format also settles the workbook's first font.
  if (replaceFirstFont) {
    r->FontIndex = 0;
    if (fonts.Get_Count() == 0) {
      fonts.Add(std::make_unique<TFontRecord>(format.Font));
    } else {
      fonts.SetThis(0, std::make_unique<TFontRecord>(format.Font));
    }
  } else {
    r->FontIndex = fonts.AddFont(format.Font);
  }
  r->FormatIndex = globals.Get_Formats().AddFormat(format.Format);

  TXFRecordList& styleXFs = globals.Get_StyleXFs();
  if (format.IsStyle) {
    r->Parent = kStyleXFParent;
  } else {
    const std::u16string parentName = format.Get_NotNullParentStyle();
    const std::int32_t p = globals.Get_Styles().GetStyle(parentName);
    // A style name may be unknown or point past the XFs in the list; both cases count as a missing
    // style.
    if (p >= 0 && p < styleXFs.Get_Count()) {
      r->Parent = p;
    } else {
      // The first style XF is the fallback parent. With addMissingStyles a built-in name gets its
      // own style XF instead, and a name that is not built in still ends at 0.
      r->Parent = 0;
      if (addMissingStyles) r->Parent = AddBuiltIntStyle(parentName, globals);
    }
  }
  r->BorderIndex = globals.Get_Borders().Add(format.Borders);
  r->FillIndex = globals.Get_Patterns().Add(format.FillPattern);

  r->IsStyle = format.IsStyle;
  r->Alignment.HAlignment = format.HAlignment;
  r->Alignment.VAlignment = format.VAlignment;
  r->Alignment.WrapText = format.WrapText;
  r->Alignment.ShrinkToFit = format.ShrinkToFit;
  r->Alignment.Rotation = format.Rotation;
  r->Alignment.ReadingOrder = static_cast<std::uint8_t>(format.ReadingOrder);
  r->Alignment.Indent = format.Indent;
  r->Protection.Locked = format.Locked;
  r->Protection.Hidden = format.Hidden;
  r->QuotePrefix = format.QuotePrefix;
  r->LinkedStyle.Assign(format.LinkedStyle);

  // With automatic choice, a group of attributes counts as linked exactly when it equals the
  // parent's. This has to come after the indexes and the parent are set, and it reads the count
  // afresh because a style may have just been added above.
  if (!format.IsStyle && format.LinkedStyle.AutomaticChoice && r->Parent >= 0 &&
      r->Parent < styleXFs.Get_Count() && styleXFs.Get_Item(r->Parent) != nullptr) {
    const TXFRecord& p = *styleXFs.Get_Item(r->Parent);
    const TTbnCellAlignment& a = r->Alignment;
    const TTbnCellAlignment& pa = p.Alignment;
    r->LinkedStyle.LinkedAlignment =
        a.HAlignment == pa.HAlignment && a.WrapText == pa.WrapText && a.VAlignment == pa.VAlignment &&
        a.JustifyLastLine == pa.JustifyLastLine && a.Rotation == pa.Rotation && a.Indent == pa.Indent &&
        a.ShrinkToFit == pa.ShrinkToFit && a.ReadingOrder == pa.ReadingOrder;
    // Borders and fills are compared by value, so equal entries at different positions still count
    // as linked. Fonts and number formats are compared by index.
    r->LinkedStyle.LinkedBorder =
        globals.Get_Borders().Item(r->BorderIndex) == globals.Get_Borders().Item(p.BorderIndex);
    r->LinkedStyle.LinkedFill =
        globals.Get_Patterns().Item(r->FillIndex) == globals.Get_Patterns().Item(p.FillIndex);
    r->LinkedStyle.LinkedFont = r->FontIndex == p.FontIndex;
    r->LinkedStyle.LinkedNumberFormat = r->FormatIndex == p.FormatIndex;
    r->LinkedStyle.LinkedProtection = r->Protection == p.Protection;
  }
  // The choice has now been made, so the record keeps the resulting links as fixed values.
  r->LinkedStyle.AutomaticChoice = false;
  return r;
}

// Returns 0, the first style, when the name is not a built-in one. Otherwise it creates the
// style's default format, registers the name at the new position and returns that position.
std::int32_t TXFRecord::AddBuiltIntStyle(const std::u16string& name, TStyleGlobals& globals) {
  std::int32_t level = 0;
  const std::int32_t id = TBuiltInStyles::GetIdAndLevel(name, level);
  if (id < 0) return 0;
  const std::int32_t position = globals.AddStyleFormat(TBuiltInStyles::GetDefaultStyle(id, level), name);
  globals.Get_Styles().SetStyle(name, position);
  return position;
}

// The reverse of Create: looks the indexes up and returns a self-contained format. The lists
// passed must be the ones the record was built against.
TTbnFormat TXFRecord::TbnFormat(const TStyleRecordList& styles, const TFontRecordList& fonts,
                                const TPatternList& fills, const TBorderList& borders,
                                const TFormatRecordList& formats) const {
  TTbnFormat f = TTbnFormat::Create();
  f.Borders = borders.Get_Item(BorderIndex);
  f.FillPattern = fills.Get_Item(FillIndex);
  // GetActualFontIndex falls back to 0, which does not exist in an empty list, so that case gets a
  // default font.
  f.Font = fonts.Get_Count() == 0 ? TTbnFont::Create() : fonts.Get_Item(GetActualFontIndex(fonts))->TbnFont();
  f.Format = formats.Format(FormatIndex);
  f.HAlignment = Alignment.HAlignment;
  f.VAlignment = Alignment.VAlignment;
  f.WrapText = Alignment.WrapText;
  f.ShrinkToFit = Alignment.ShrinkToFit;
  f.Rotation = Alignment.Rotation;
  f.Indent = Alignment.Indent;
  f.ReadingOrder = static_cast<TTbnReadingOrder>(Alignment.ReadingOrder);
  f.Locked = Protection.Locked;
  f.Hidden = Protection.Hidden;
  f.QuotePrefix = QuotePrefix;
  f.IsStyle = IsStyle;
  f.LinkedStyle.Assign(LinkedStyle);
  // A style's Parent is no position in the style list, so there is no name to look up.
  f.ParentStyle = IsStyle ? std::u16string() : styles.GetStyleNameFromXF(Parent);
  return f;
}

// Font numbers skip 4, so numbers above it lie one place lower in the list: 3 stays 3 and 5
// becomes 4. A number outside the list gives font 0. The result is valid only if the list is not
// empty, which callers check first.
std::int32_t TXFRecord::GetActualFontIndex(const TFontRecordList& fonts) const {
  const std::int32_t p = FontIndex >= 4 ? FontIndex - 1 : FontIndex;
  return p < 0 || p >= fonts.Get_Count() ? 0 : p;
}

// Justified and distributed text breaks into lines even when the wrap flag is off, in either
// direction.
bool TXFRecord::Get_WillWrap() const {
  const THTbnAlignment h = Alignment.HAlignment;
  const TVTbnAlignment v = Alignment.VAlignment;
  return Alignment.WrapText || h == THTbnAlignment::Justify || h == THTbnAlignment::Distributed ||
         v == TVTbnAlignment::Justify || v == TVTbnAlignment::Distributed;
}

// Widens Get_WillWrap with one more horizontal alignment that the caller wants to count, and with
// rotation 255.
bool TXFRecord::Wraps(THTbnAlignment extraAlignment) const {
  return Alignment.HAlignment == extraAlignment || Get_WillWrap() || Alignment.Rotation == 255;
}

// In a solid fill the foreground colour is what paints the cell, so an automatic foreground there
// means the background colour. Gradient goes the same way because SaveToBiff8 stores it as a solid
// fill.
TAutomaticColor TXFRecord::GetDefaultFgAutoColor(TTbnPatternStyle pattern) {
  return pattern == TTbnPatternStyle::Solid || pattern == TTbnPatternStyle::Gradient
             ? TAutomaticColor::DefaultBackground
             : TAutomaticColor::DefaultForeground;
}

// The mirror of GetDefaultFgAutoColor; the two must change together, or a pattern's automatic
// colours would coincide.
TAutomaticColor TXFRecord::GetDefaultBgAutoColor(TTbnPatternStyle pattern) {
  return pattern == TTbnPatternStyle::Solid || pattern == TTbnPatternStyle::Gradient
             ? TAutomaticColor::DefaultForeground
             : TAutomaticColor::DefaultBackground;
}

// Copies the linked groups from the parent and leaves the others alone. It changes fields that the
// hash covers, so for a record inside a list it has to run within InvalidateCache, as
// UpdateChangedStyleInCellXF does.
void TXFRecord::MergeWithParentStyle(const TXFRecord& parent) {
  if (LinkedStyle.LinkedNumberFormat) FormatIndex = parent.FormatIndex;
  if (LinkedStyle.LinkedFont) FontIndex = parent.FontIndex;
  if (LinkedStyle.LinkedAlignment) {
    // The relative indent belongs to this record and must survive the copy of the whole alignment.
    const std::int32_t relative = Alignment.RelativeIndent;
    Alignment = parent.Alignment;
    Alignment.RelativeIndent = relative;
  }
  if (LinkedStyle.LinkedBorder) BorderIndex = parent.BorderIndex;
  if (LinkedStyle.LinkedFill) FillIndex = parent.FillIndex;
  if (LinkedStyle.LinkedProtection) Protection = parent.Protection;
}

// Re-adds the border and fill to the target lists and takes over the new positions. It must run
// once per move: a second call would read target positions as source positions. Font and number
// format are left to the caller.
void TXFRecord::MoveBordersAndPatternsToOtherFile(const TBorderList& sourceBorders,
                                                  TBorderList& targetBorders, TPatternList& targetFills,
                                                  const TPatternList& sourceFills) {
  BorderIndex = targetBorders.Add(sourceBorders.Item(BorderIndex));
  FillIndex = targetFills.Add(sourceFills.Item(FillIndex));
}

// Collects colours in two ways: palette slots are flagged in usedColors, and resolved ARGB values
// go to colorSet when one is given.
void TXFRecord::FillUsedColors(std::vector<bool>& usedColors, const TFontRecordList& fonts,
                               TExcelFile* workbook, TUsedColorDictionary* colorSet,
                               const TPatternList& fills, const TBorderList& borders) const {
  const auto use = [&](const TExcelColor& c) {
    // The workbook is needed only here. GetUsedColors passes null for both, so the colour must not
    // be resolved outside this test.
    if (colorSet != nullptr)
      colorSet->AddColor(c.ToColor(workbook).ToArgb(), c.ColorType() == TColorType::Indexed);
    if (c.ColorType() == TColorType::Indexed) {
      const std::int32_t i = c.RawIndex();
      // Indexes outside 1 to 56 are not palette slots and are skipped; the size test keeps a
      // shorter vector from being overrun.
      if (i >= 1 && i <= 56 && i < static_cast<std::int32_t>(usedColors.size()))
        usedColors[static_cast<std::size_t>(i)] = true;
    }
  };
  const TTbnBorders& b = borders.Item(BorderIndex);
  // A side without a line may still carry a colour, but it is not visible and should not hold a
  // palette slot.
  for (const TTbnOneBorder* side : {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.Diagonal})
    if (side->Style != TTbnBorderStyle::None) use(side->Color);
  const TTbnFillPattern& f = fills.Item(FillIndex);
  if (f.Pattern == TTbnPatternStyle::Gradient) {
    const std::shared_ptr<IExcelGradient> g = f.Get_Gradient();
    // Counts the first stop alone, the same colour SaveToBiff8 writes in place of the gradient.
    if (g && g->Get_Stops() && !g->Get_Stops()->empty()) use(g->Get_Stops()->front().Color);
  } else {
    if (f.Pattern != TTbnPatternStyle::None) use(f.FgColor);
    // A solid fill does not show its background colour, so that one is left out.
    if (f.Pattern != TTbnPatternStyle::None && f.Pattern != TTbnPatternStyle::Solid) use(f.BgColor);
  }
  if (fonts.Get_Count() > 0) use(fonts.Get_Item(GetActualFontIndex(fonts))->Color);
}

// Packs the record into the 20-byte body. What does not fit is narrowed here: gradients become
// solid, colours become palette indexes and indents stop at 15. styleMap gives the file number for
// each position in the style list and is null when writing styles.
std::vector<std::uint8_t> TXFRecord::SaveToBiff8(TSaveData& saveData, TStyleGlobals& globals,
                                                 const std::vector<std::int32_t>* styleMap) const {
  std::vector<std::uint8_t> body(kXFBodySize, 0);
  TXFDat d = TXFDat::Create(body);
  TExcelFile* wb = saveData.ExcelFile;
  // The body has 16 bits for the font: a larger number would point at another font.
  if (FontIndex < 0 || FontIndex > 0xFFFF) throw ETabulonException(u"There are too many fonts in this file.");
  d.Set_Font(FontIndex);
  d.Set_Format(FormatIndex);

  // A cell's parent is a list position, while the file wants the XF number. If the style at
  // position 2 was written as XF 16, styleMap turns 2 into 16.
  const std::int32_t parent =
      IsStyle || styleMap == nullptr ? kStyleXFParent : rtl::CheckedAt(*styleMap, Parent);
  // For a locked cell whose parent is XF 16 this gives 1 + (16 << 4), or 0x101.
  d.Set_Options4((Protection.Locked ? 1 : 0) + 2 * (Protection.Hidden ? 1 : 0) + 8 * (QuotePrefix ? 1 : 0) +
                 ((parent << 4) & 0xFFF0) + (IsStyle ? 4 : 0));
  d.Set_Options6(Ord(Alignment.HAlignment) + 8 * (Alignment.WrapText ? 1 : 0) +
                 (Ord(Alignment.VAlignment) << 4) + 128 * (Alignment.JustifyLastLine ? 1 : 0) +
                 ((Alignment.Rotation << 8) & 0xFF00));

  const TTbnBorders& b = globals.Get_Borders().Item(BorderIndex);
  d.Set_Options10(Ord(b.Left.Style) + (Ord(b.Right.Style) << 4) + (Ord(b.Top.Style) << 8) +
                  (Ord(b.Bottom.Style) << 12));
  const auto borderIndex = [&](const TTbnOneBorder& side, TColorSlot slot) {
    std::int32_t i =
        side.Color.GetBiff8ColorIndex(wb, TAutomaticColor::DefaultForeground, ColorCaches[slot]) & 0x7F;
    // A side that has a line must not store colour 0, so it gets 64; a side without a line keeps
    // the 0.
    if (i == 0 && side.Style != TTbnBorderStyle::None) i = 64;
    return i;
  };
  const std::int32_t left = borderIndex(b.Left, BorderLeft);
  const std::int32_t top = borderIndex(b.Top, BorderTop);
  const std::int32_t bottom = borderIndex(b.Bottom, BorderBottom);
  const std::int32_t right = borderIndex(b.Right, BorderRight);
  const std::int32_t diagonal = borderIndex(b.Diagonal, BorderDiag);
  // Seven bits for each colour and two for the diagonal direction: left 10 and right 8 with no
  // diagonal give 10 + 1024 = 1034.
  d.Set_Options12(left + (right << 7) + (static_cast<std::int32_t>(b.DiagonalStyle) << 14));

  const TTbnFillPattern& f = globals.Get_Patterns().Item(FillIndex);
  TTbnPatternStyle pattern = f.Pattern;
  std::int32_t storedPattern = Ord(pattern) - 1;
  TExcelColor fg = f.FgColor;
  TExcelColor bg = f.BgColor;
  // The body cannot hold a gradient, so a solid fill in the first stop's colour stands in for it.
  // The variable pattern stays Gradient on purpose, and the automatic colour helpers treat that
  // like Solid.
  if (pattern == TTbnPatternStyle::Gradient) {
    storedPattern = Ord(TTbnPatternStyle::Solid) - 1;
    bg = TExcelColor::Automatic();
    const std::shared_ptr<IExcelGradient> g = f.Get_Gradient();
    if (g && g->Get_Stops() && !g->Get_Stops()->empty()) fg = g->Get_Stops()->front().Color;
  }
  // Computed in 64 bits because the pattern starts at bit 26: a stored pattern of 32 or more sets
  // bit 31, which does not fit in a signed 32-bit value.
  std::int64_t o14 = top + (bottom << 7) + (std::int64_t{diagonal} << 14) +
                     (std::int64_t{Ord(b.Diagonal.Style)} << 21) + (std::int64_t{storedPattern & 0x3F} << 26);
  // Bit 25 tells a reader that an XFEXT record goes with this cell XF. Style XFs do not get the
  // flag even when they have such a record.
  if (!IsStyle && NeedsXFExt(globals)) o14 |= std::int64_t{1} << 25;
  d.Set_Options14(o14);

  const std::int32_t fgIndex =
      fg.GetBiff8ColorIndex(wb, GetDefaultFgAutoColor(pattern), ColorCaches[FillFg]) & 0x7F;
  const std::int32_t bgIndex =
      bg.GetBiff8ColorIndex(wb, GetDefaultBgAutoColor(pattern), ColorCaches[FillBg]) & 0x7F;
  d.Set_Options18(fgIndex + (bgIndex << 7) + (PivotButton ? 0x4000 : 0));

  // The indent field has four bits. Without the cap an indent of 16 would spill into the
  // shrink-to-fit bit.
  std::int32_t o8 = std::min<std::int32_t>(Alignment.Indent, 15) + 16 * (Alignment.ShrinkToFit ? 1 : 0) +
                    ((Alignment.ReadingOrder << 6) & 0xC0);
  // Written inverted, as CreateFromBiff8 reads it: a bit is added for a group that is not linked.
  if (!LinkedStyle.LinkedNumberFormat) o8 += 0x400;
  if (!LinkedStyle.LinkedFont) o8 += 0x800;
  if (!LinkedStyle.LinkedAlignment) o8 += 0x1000;
  if (!LinkedStyle.LinkedBorder) o8 += 0x2000;
  if (!LinkedStyle.LinkedFill) o8 += 0x4000;
  if (!LinkedStyle.LinkedProtection) o8 += 0x8000;
  d.Set_Options8(o8);
  return body;
}

// The checksum is taken from the exact bytes written and depends on their order, so a body must
// not go to the stream without passing through crc as well.
void TXFRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, TStyleGlobals& globals,
                             const std::vector<std::int32_t>* styleMap, std::uint32_t& crc) const {
  const std::vector<std::uint8_t> body = SaveToBiff8(saveData, globals, styleMap);
  stream.WriteHeader(kXFRecordId, kXFBodySize);
  stream.Write(body, kXFBodySize);
  TXFCRCRecord::UpdateCRC(body, crc);
}

// Fills the slot of an outline style the workbook lacks, so that the numbers after it stay fixed.
// It counts towards the checksum like a real XF.
void TXFRecord::SaveDefaultOutline(IDataStream& stream, std::uint32_t& crc) {
  stream.WriteHeader(kXFRecordId, kXFBodySize);
  stream.Write(kDefaultOutline, kXFBodySize);
  TXFCRCRecord::UpdateCRC(kDefaultOutline, crc);
}

// Builds the whole 23-byte PXL record, including its leading type byte. Multi-byte fields are
// written through BitOps, and bytes 21 and 22 stay 0.
std::vector<std::uint8_t> TXFRecord::GetPxlBytes(TStyleGlobals& globals) const {
  TExcelFile* wb = globals.Get_Workbook();
  std::vector<std::uint8_t> out(23, 0);
  // The accessor starts one byte in, so that its font and format fields land after the type byte,
  // at 1 and 3.
  TXFDat d = TXFDat::Create(std::span<std::uint8_t>(out).subspan(1));
  out[0] = 0xE0;
  d.Set_Font(FontIndex > 4 ? FontIndex - 1 : FontIndex);
  d.Set_Format(globals.Get_Formats().GetPxlIndex(globals.Get_Formats().Format(FormatIndex)));
  out[5] = out[6] = out[7] = out[8] = 0xFF;
  BitOps::SetWord(out, 9,
                  static_cast<std::uint16_t>((Protection.Locked ? 2 : 0) | (Protection.Hidden ? 4 : 0) |
                                             (QuotePrefix ? 8 : 0)));
  const TTbnBorders& b = globals.Get_Borders().Item(BorderIndex);
  // One bit per drawn side. The order top, left, bottom, right is the same as that of the colour
  // bytes at 17 to 20.
  std::int32_t sides = 0;
  if (b.Top.Style != TTbnBorderStyle::None) sides |= 1;
  if (b.Left.Style != TTbnBorderStyle::None) sides |= 2;
  if (b.Bottom.Style != TTbnBorderStyle::None) sides |= 4;
  if (b.Right.Style != TTbnBorderStyle::None) sides |= 8;
  const std::int32_t align = (Ord(Alignment.HAlignment) + (Alignment.WrapText ? 8 : 0)) & 0xF;
  // The stored alignment is one above the ordinal's low two bits, so ordinal 2 is written as 3.
  const std::int32_t valign = ((Ord(Alignment.VAlignment) & 3) + 1) & 0xF;
  BitOps::SetWord(out, 11, static_cast<std::uint16_t>(align | (valign << 4) | (sides << 8)));
  BitOps::SetWord(out, 13, 0x00FF);
  const TTbnFillPattern& f = globals.Get_Patterns().Item(FillIndex);
  const bool noFill = f.Pattern == TTbnPatternStyle::None || f.Pattern == TTbnPatternStyle::Zero;
  BitOps::SetWord(out, 15, noFill ? 0xFF : f.FgColor.GetPxlColorIndex(wb));
  out[17] = b.Top.Color.GetPxlColorIndex(wb);
  out[18] = b.Left.Color.GetPxlColorIndex(wb);
  out[19] = b.Bottom.Color.GetPxlColorIndex(wb);
  out[20] = b.Right.Color.GetPxlColorIndex(wb);
  return out;
}

// Copies indexes, not what they point at, so the clone is valid only against the same globals. The
// future storage is cloned because the record owns it.
std::unique_ptr<TBaseRecord> TXFRecord::MemberwiseClone() const {
  auto c = std::make_unique<TXFRecord>(Id);
  c->FontIndex = FontIndex;
  c->BorderIndex = BorderIndex;
  c->FillIndex = FillIndex;
  c->FormatIndex = FormatIndex;
  c->QuotePrefix = QuotePrefix;
  c->PivotButton = PivotButton;
  c->LinkedStyle = LinkedStyle;
  c->IsStyle = IsStyle;
  c->Parent = Parent;
  // The copied hash stays right because the fields it was computed from are copied unchanged.
  c->CachedHash = CachedHash;
  c->ColorCaches = ColorCaches;
  c->Alignment = Alignment;
  c->Protection = Protection;
  c->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  return c;
}

std::unique_ptr<TBaseRecord> TXFRecord::DoCopyTo(TSheetInfo*) const {
  std::unique_ptr<TBaseRecord> copy = MemberwiseClone();
  // Init starts the links again, as a copy has no parent to recompute them against.
  static_cast<TXFRecord*>(copy.get())->Init(Id);
  return copy;
}

// An XF cannot be written through this general overload, which has neither the style map nor the
// running checksum; use the one that takes both.
void TXFRecord::SaveToStream(IDataStream&, TSaveData&, std::int32_t) const {
  TTbnMessages::ThrowException(TbnErr{0});
}

// Compares what the format says, not the colour caches or the cached hash, which are working data.
// Indexes are compared as numbers, so both records must belong to the same globals. Null or
// another record type is unequal.
bool TXFRecord::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TXFRecord*>(other);
  if (o == nullptr) return false;
  const TTbnCellAlignment& a = Alignment;
  const TTbnCellAlignment& b = o->Alignment;
  return FontIndex == o->FontIndex && FormatIndex == o->FormatIndex && a.HAlignment == b.HAlignment &&
         a.VAlignment == b.VAlignment && Protection == o->Protection && a.WrapText == b.WrapText &&
         a.ShrinkToFit == b.ShrinkToFit && QuotePrefix == o->QuotePrefix && a.Rotation == b.Rotation &&
         a.JustifyLastLine == b.JustifyLastLine && a.ReadingOrder == b.ReadingOrder && a.Indent == b.Indent &&
         PivotButton == o->PivotButton && IsStyle == o->IsStyle && Parent == o->Parent &&
         FillIndex == o->FillIndex && LinkedStyle == o->LinkedStyle && BorderIndex == o->BorderIndex &&
         TTabulonObject::EqualsObj(FutureStorage.get(), o->FutureStorage.get());
}

std::int32_t TXFRecord::GetHashCode() const {
  // Zero means not computed yet, so a hash that really comes out as 0 is just computed again on
  // the next call.
  if (CachedHash != 0) return CachedHash;
  const TTbnCellAlignment& a = Alignment;
  // The future storage is part of Equals but not of the hash. That is allowed: records differing
  // only there share a hash and Equals tells them apart.
  CachedHash = HashCoder::GetHashObj({FontIndex,
                                      BorderIndex,
                                      FormatIndex,
                                      Ord(a.HAlignment),
                                      Ord(a.VAlignment),
                                      Protection.Locked,
                                      Protection.Hidden,
                                      a.WrapText,
                                      a.ShrinkToFit,
                                      QuotePrefix,
                                      static_cast<std::int32_t>(a.Rotation),
                                      a.JustifyLastLine,
                                      static_cast<std::int32_t>(a.ReadingOrder),
                                      false,
                                      static_cast<std::int32_t>(a.Indent),
                                      PivotButton,
                                      FillIndex,
                                      LinkedStyle.GetHashCode(),
                                      IsStyle,
                                      Parent});
  return CachedHash;
}

bool TXFRecordEqualityComparer::Equals(const TXFRecord* const& a, const TXFRecord* const& b) const {
  // Two nulls are equal and a null differs from a record, in step with the hash of 0 that
  // GetHashCode gives for null.
  if (a == nullptr || b == nullptr) return a == b;
  return a->Equals(b);
}

std::int32_t TXFRecordEqualityComparer::GetHashCode(const TXFRecord* const& key) const {
  return key == nullptr ? 0 : key->GetHashCode();
}

// ---------------------------------------------------------------- TXFRecordList

TXFRecordList::TXFRecordList() : cache_(std::make_shared<TXFRecordEqualityComparer>()) {}
TXFRecordList::~TXFRecordList() = default;

// Moves the cached positions at or after from. With from 3 and by 1, position 2 stays and 3
// becomes 4. It walks a copy of the keys, and changing a value in place leaves their hashes alone.
void TXFRecordList::ShiftPositions(std::int32_t from, std::int32_t by) {
  for (const TXFRecord* key : cache_.Keys().ToArray()) {
    std::int32_t& p = cache_.GetItem(key);
    if (p >= from) p += by;
  }
}

// Keeps the value-to-position map in step after a slot has been filled. slots_ holds the count
// seen last time, which is how an insertion is told from a replacement.
void TXFRecordList::OnAdd(TXFRecord* rec, std::int32_t index) {
  // A replaced slot (SetThis) leaves the count as it was; only an insertion moves later positions.
  const bool inserted = Get_Count() > slots_;
  slots_ = Get_Count();
  // An addition at the end has nothing after it to move, which spares the common case a walk over
  // the map.
  if (inserted && index != Get_Count() - 1) ShiftPositions(index, 1);
  if (rec == nullptr) return;
  // Remove first so that the key becomes this record, which lives as long as its mapping.
  cache_.Remove(rec);
  // Among equal records the one added last owns the mapping, so FindFormat returns its position.
  cache_.Add(rec, index);
}

// Drops the mapping of a record that is about to go or change. Other slots may hold an equal
// record, so the first of them takes the mapping over; otherwise FindFormat would miss a value
// that is still in the list. The record must still be unchanged here, as it is looked up by value.
void TXFRecordList::ForgetValue(const TXFRecord* rec, std::int32_t index) {
  std::int32_t mapped = -1;
  // If the mapping points at another slot, an equal record there owns it and nothing needs to be
  // done.
  if (!cache_.TryGetValue(rec, mapped) || mapped != index) return;
  cache_.Remove(rec);
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    const TXFRecord* other = Get_Item(i);
    if (i == index || other == nullptr || !other->Equals(rec)) continue;
    cache_.Add(other, i);
    break;
  }
}

// Called before a deletion and before a slot is emptied or replaced: positions stay as they are
// here, and Delete moves the later ones down once the slot has really gone.
void TXFRecordList::OnDelete(TXFRecord* rec, std::int32_t index) {
  if (rec != nullptr) ForgetValue(rec, index);
}

// The base deletion comes first, while the cached positions still match the slots. After it,
// positions above index move down: deleting slot 2 turns 3 into 2.
void TXFRecordList::Delete(std::int32_t index) {
  TBaseRecordList<TXFRecord>::Delete(index);
  slots_ = Get_Count();
  ShiftPositions(index + 1, -1);
}

// Finds a record by value, not by address. On a miss position is set to -1.
bool TXFRecordList::FindFormat(const TXFRecord* record, std::int32_t& position) const {
  if (cache_.TryGetValue(record, position)) return true;
  position = -1;
  return false;
}

// The way to change a record that sits in the list. The old value is forgotten before change runs,
// because afterwards its hash would no longer lead to the entry; then the record is mapped again
// under its new value. An empty slot is ignored and change is not called.
void TXFRecordList::InvalidateCache(std::int32_t position, const std::function<void(TXFRecord&)>& change) {
  TXFRecord* rec = Get_Item(position);
  if (rec == nullptr) return;
  ForgetValue(rec, position);
  rec->InvalidateCachedHashCode();
  change(*rec);
  // Needed a second time, as change itself may have caused a hash to be computed from half-changed
  // fields.
  rec->InvalidateCachedHashCode();
  cache_.Remove(rec);
  cache_.Add(rec, position);
}

void TXFRecordList::Clear() {
  // The keys are pointers to the records, so they go before the records do.
  cache_.Clear();
  records_.Clear();
  // Reset by hand so that the next OnAdd sees an insertion and not a replacement.
  slots_ = 0;
}

// Run on the cell list after the style XF at stylePosition has changed or gone. Children of a
// deleted style move to the first style and keep their own values; children of a changed style
// take over the groups they are linked to.
void TXFRecordList::UpdateChangedStyleInCellXF(std::int32_t stylePosition, const TXFRecord* styleXF,
                                               bool deleted) {
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TXFRecord* r = Get_Item(i);
    if (r == nullptr || r->Parent != stylePosition) continue;
    // Both the parent and the merged fields are part of the hash, hence the detour through
    // InvalidateCache.
    InvalidateCache(i, [&](TXFRecord& x) {
      if (deleted) {
        x.Parent = 0;
      } else if (styleXF != nullptr) {
        x.MergeWithParentStyle(*styleXF);
      }
    });
  }
}

// Moves the records out of source, leaving empty slots there, and rewrites their indexes for the
// target globals. With an empty source the target keeps what it has.
void TXFRecordList::MergeFromPxlXF(TXFRecordList& source, std::int32_t fontOffset,
                                   TStyleGlobals& sourceGlobals, TStyleGlobals& targetGlobals) {
  // The file's formats take the places of the template's, which a saved file holds already: kept
  // beside them, every round trip would add them again.
  if (source.Get_Count() > 0) Clear();
  for (std::int32_t i = 0; i < source.Get_Count(); ++i) {
    std::unique_ptr<TXFRecord> r = source.NilRecord(i);
    if (r == nullptr) continue;
    // Font 0 stays font 0; the others are shifted past the target's fonts, and the unused number 4
    // is stepped over. With an offset of 3, font 2 becomes 5 and then 6, which GetActualFontIndex
    // turns back into list position 5.
    if (r->FontIndex > 0) {
      r->FontIndex = rtl::CheckedAdd(r->FontIndex, fontOffset);
      if (r->FontIndex >= 4) ++r->FontIndex;
    }
    r->FormatIndex =
        targetGlobals.Get_Formats().AddFormat(sourceGlobals.Get_Formats().FormatFromPxl(r->FormatIndex));
    r->MoveBordersAndPatternsToOtherFile(sourceGlobals.Get_Borders(), targetGlobals.Get_Borders(),
                                         targetGlobals.Get_Patterns(), sourceGlobals.Get_Patterns());
    // The indexes have changed, and Add below looks the record up by hash, so an old hash must not
    // be left in it.
    r->InvalidateCachedHashCode();
    Add(std::move(r));
  }
  // Its records have moved here: none of its keys may be used again.
  source.cache_.Clear();
}

// Overwrites usedColors with one flag per palette slot. A negative size counts as 0.
void TXFRecordList::GetUsedColors(std::int32_t paletteSize, const TFontRecordList& fonts,
                                  std::vector<bool>& usedColors, const TPatternList& fills,
                                  const TBorderList& borders) const {
  usedColors.assign(static_cast<std::size_t>(std::max(paletteSize, 0)), false);
  for (std::int32_t i = 0; i < Get_Count(); ++i)
    if (const TXFRecord* r = Get_Item(i))
      r->FillUsedColors(usedColors, fonts, nullptr, nullptr, fills, borders);
}

// Puts colours used by the formats into palette slots that no indexed colour refers to, so that
// later conversion to indexes finds closer matches.
void TXFRecordList::OptimizeColorPalette(std::int32_t paletteSize, TStyleGlobals& globals,
                                         TExcelFile* workbook) const {
  std::vector<bool> used(static_cast<std::size_t>(std::max(paletteSize, 0)), false);
  TUsedColorDictionary colors;
  for (std::int32_t i = 0; i < Get_Count(); ++i)
    if (const TXFRecord* r = Get_Item(i))
      r->FillUsedColors(used, globals.Get_Fonts(), workbook, &colors, globals.Get_Patterns(),
                        globals.Get_Borders());
  const std::vector<std::int32_t>& list = colors.Colors();
  std::size_t next = 0;
  // Slots 1 and 2 are left as they are. Slots are counted from 1 and the palette from 0, so slot 4
  // is written as entry 3. When the free slots run out, the remaining colours get none.
  for (std::int32_t i = 3; i <= paletteSize - 1 && next < list.size(); ++i) {
    if (used[static_cast<std::size_t>(i)]) continue;
    globals.SetColorPalette(i - 1, TUIColor::FromArgb(list[next++]));
  }
}

// A workbook needs at least one cell format. The added one replaces font 0 and brings in its
// parent style if that is missing.
void TXFRecordList::EnsureMinimumCellXFs(TStyleGlobals& globals) {
  if (Get_Count() > 0) return;
  Add(TXFRecord::Create(TTbnFormat::CreateStandard2007(), globals, true, true));
}

// Ties the name of built-in style 0 to style XF 0 if the name is not registered yet. It adds no
// XF, so the list must already have its first entry or get it separately.
void TXFRecordList::EnsureMinimumStyles(TStyleGlobals& globals) {
  const std::u16string normal = TBuiltInStyles::GetName(0, 0);
  if (!globals.Get_Styles().HasStyle(normal)) globals.Get_Styles().SetStyle(normal, 0);
}

// The size depends on the other XF list and the globals as well; SizeWithXFExt gives it.
std::int64_t TXFRecordList::Get_TotalSize() const { TTbnMessages::ThrowException(TbnErr{0}); }

// The two lists are written interleaved, which one list cannot do alone; SaveAllToStream is the
// entry point.
void TXFRecordList::SaveToStream(IDataStream&, TSaveData&, std::int32_t) const {
  XlsMessages::ThrowException(XlsErr{0});
}

bool TXFRecordList::NeedsXFExt(TStyleGlobals& globals) const {
  for (std::int32_t i = 0; i < Get_Count(); ++i)
    if (const TXFRecord* r = Get_Item(i); r != nullptr && r->NeedsXFExt(globals)) return true;
  return false;
}

// Called on the style list. The file order is: first style at 0, outline styles at 1 to 14, first
// cell XF at 15, the remaining styles from 16, then the remaining cell XFs. SizeWithXFExt and
// SaveXFExt rely on this order and must change with it.
void TXFRecordList::SaveAllToStream(IDataStream& stream, TSaveData& saveData, const TXFRecordList& cellXFs,
                                    TStyleGlobals& globals) const {
  const std::int64_t total = std::int64_t{Get_Count()} + cellXFs.Get_Count();
  if (total > kMaxBiff8XFCount) XlsMessages::ThrowException(XlsErr{72});
  // Numbers 0 and 15 are taken from the first entry of each list, so neither list may be empty.
  if (Get_Count() == 0 || cellXFs.Get_Count() == 0) TTbnMessages::ThrowException(TbnErr{0});
  std::uint32_t crc = 0;
  Get_Item(0)->SaveToStream(stream, saveData, globals, nullptr, crc);

  // Holds the file number for each style position. It starts at 0, which from position 1 on means
  // not written yet.
  std::vector<std::int32_t>& map = saveData.StyleXFMap;
  map.assign(static_cast<std::size_t>(Get_Count()), 0);
  if (saveData.CellXFOffsets.empty()) saveData.CellXFOffsets.resize(1);
  saveData.CellXFOffsets[0] = 0;
  const TStyleRecordList& styles = globals.Get_Styles();
  for (std::int32_t k = 1; k <= kOutlineCount; ++k) {
    // Odd k is style id 1 and even k is id 2, with the level rising every second step: k = 1 is id
    // 1 level 0, k = 4 is id 2 level 1, k = 14 is id 2 level 6.
    const std::uint8_t id = k % 2 == 1 ? 1 : 2;
    const std::int32_t s = styles.GetStyle(TBuiltInStyles::GetName(id, (k - 1) / 2));
    if (s >= 0 && s < Get_Count()) {
      std::int32_t& entry = map[static_cast<std::size_t>(s)];
      // Two outline names that share one XF would need two file numbers for it, which the map
      // cannot hold.
      if (entry != 0) XlsMessages::ThrowException(XlsErr{4});
      entry = k;
      Get_Item(s)->SaveToStream(stream, saveData, globals, nullptr, crc);
    } else {
      TXFRecord::SaveDefaultOutline(stream, crc);
      // Counts the filler XFs, which are in neither list. SaveXFExt adds them to the total it
      // writes.
      ++saveData.CellXFOffsets[0];
    }
  }
  cellXFs.Get_Item(0)->SaveToStream(stream, saveData, globals, &map, crc);
  std::int32_t number = kDefaultCellXFNumber + 1;
  for (std::int32_t i = 1; i < Get_Count(); ++i) {
    // Outline styles already have their number from the loop above.
    if (map[static_cast<std::size_t>(i)] != 0) continue;
    map[static_cast<std::size_t>(i)] = number++;
    Get_Item(i)->SaveToStream(stream, saveData, globals, nullptr, crc);
  }
  // These come last so that the map is complete before their parents are looked up.
  for (std::int32_t i = 1; i < cellXFs.Get_Count(); ++i)
    cellXFs.Get_Item(i)->SaveToStream(stream, saveData, globals, &map, crc);

  // The checksum covers the XF bodies, so the extension records can follow only after the last of
  // them.
  if (NeedsXFExt(globals) || cellXFs.NeedsXFExt(globals))
    SaveXFExt(stream, saveData, cellXFs, crc, map, globals);
}

// Must add up to exactly what SaveAllToStream writes, so the two change together.
std::int64_t TXFRecordList::SizeWithXFExt(TStyleGlobals& globals, const TXFRecordList& cellXFs) const {
  std::int64_t size = Get_SizeWithoutExt() + cellXFs.Get_SizeWithoutExt();
  const TStyleRecordList& styles = globals.Get_Styles();
  for (std::int32_t k = 1; k <= kOutlineCount; ++k) {
    const std::uint8_t id = k % 2 == 1 ? 1 : 2;
    // As SaveAllToStream: a style whose XF is not in the list gets the default outline.
    const std::int32_t s = styles.GetStyle(TBuiltInStyles::GetName(id, (k - 1) / 2));
    // A filler outline is a full XF record: the body plus a 4-byte header.
    if (s < 0 || s >= Get_Count()) size += kXFBodySize + 4;
  }
  if (NeedsXFExt(globals) || cellXFs.NeedsXFExt(globals)) {
    // Room for the one checksum record that SaveXFExt writes ahead of the extensions.
    size += 24;
    for (const TXFRecordList* list : {this, &cellXFs}) {
      for (std::int32_t i = 0; i < list->Get_Count(); ++i) {
        const std::int32_t len = list->Get_Item(i)->XFExtLen(globals);
        // A length of 0 means the XF has no extension record, so no header is counted either.
        if (len > 0) size += 4 + len;
      }
    }
  }
  return size;
}

// Writes the checksum record and then the extensions, each carrying the file number of its XF. The
// numbers are worked out again here and have to agree with the order in SaveAllToStream.
void TXFRecordList::SaveXFExt(IDataStream& stream, TSaveData& saveData, const TXFRecordList& cellXFs,
                              std::uint32_t crc, const std::vector<std::int32_t>& styleMap,
                              TStyleGlobals& globals) const {
  const std::int32_t outlines = saveData.CellXFOffsets.empty() ? 0 : saveData.CellXFOffsets[0];
  // The count takes in the filler outlines: one style, one cell XF and 14 fillers make 16 XFs,
  // numbered 0 to 15.
  TXFCRCRecord::Save(stream, Get_Count() + cellXFs.Get_Count() + outlines, crc);
  // Becomes the highest number given to a style, but at least 15. Later cell XFs follow it: with
  // styles up to 17, cell 1 is XF 18, and with no styles past the outlines it is 16.
  std::int32_t m = kDefaultCellXFNumber;
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    const std::int32_t number = rtl::CheckedAt(styleMap, i);
    Get_Item(i)->SaveXFExt(number, stream, globals);
    m = std::max(m, number);
  }
  if (cellXFs.Get_Count() > 0) cellXFs.Get_Item(0)->SaveXFExt(kDefaultCellXFNumber, stream, globals);
  for (std::int32_t i = 1; i < cellXFs.Get_Count(); ++i)
    cellXFs.Get_Item(i)->SaveXFExt(i + m, stream, globals);
}

// An extension can alter fields the list is keyed on, so it is applied through InvalidateCache.
void TXFRecordList::AddExt(const TXFExtRecord& ext, std::int32_t position, TStyleGlobals& globals) {
  InvalidateCache(position, [&](TXFRecord& x) { x.AddExt(ext, globals); });
}

// ---------------------------------------------------------------- TBorderList

// Position 0 (no border) is never merged away.
TBorderList::TBorderList() : TUseCountedList(std::make_shared<TBorderEqualityComparer>(), 0, 1) {}
TBorderList::~TBorderList() = default;

// ---------------------------------------------------------------- TPatternList

TPatternList::TPatternList() : TUseCountedList(std::make_shared<TPatternEqualityComparer>(), 2, 2) {}
TPatternList::~TPatternList() = default;

void TPatternList::CheckNew(const TTbnFillPattern& value) {
  // A gradient fill without its gradient object is refused on entry, so code reading the list does
  // not meet one.
  if (value.Pattern == TTbnPatternStyle::Gradient && !value.Get_Gradient())
    XlsMessages::ThrowException(XlsErr{84});
}

// Positions 0 and 1 are reserved for the default fill and Gray125, in that order. A list that
// already has two entries is left alone, so repeated calls do no harm.
void TPatternList::EnsureRequiredFills() {
  if (Get_Count() == 0) AddForced(TTbnFillPattern::Create());
  if (Get_Count() <= 1) {
    TTbnFillPattern gray = TTbnFillPattern::Create();
    gray.Pattern = TTbnPatternStyle::Gray125;
    AddForced(gray);
  }
}

// ---------------------------------------------------------------- TUsedColorDictionary

void TUsedColorDictionary::AddColor(std::int32_t argb, bool fromPalette) {
  // The palette flag can go from false to true but not back: once a colour was seen as a palette
  // colour it stays one. order_ keeps first-seen order, without repeats.
  if (colors_.ContainsKey(argb)) {
    if (fromPalette) colors_.SetItem(argb, true);
    return;
  }
  colors_.Add(argb, fromPalette);
  order_.push_back(argb);
}

// ---------------------------------------------------------------- TBiff8XFMap

TBiff8XFMap::TBiff8XFMap(TXFRecordList& styleXFs, TXFRecordList& cellXFs)
    : styleXFs_(&styleXFs), cellXFs_(&cellXFs) {}

// Must be called once per XF in file order, since the place in positions_ is the XF's file number.
// The index is taken before the record is moved into its list.
void TBiff8XFMap::Add(std::unique_ptr<TXFRecord> record) {
  const bool isStyle = record->IsStyle;
  TXFRecordList* list = isStyle ? styleXFs_ : cellXFs_;
  const std::int32_t index = list->Get_Count();
  list->Add(std::move(record));
  positions_.push_back({index, list, isStyle});
}

// Gives 0, the default cell format, for a number out of range or one that belongs to a style.
std::int32_t TBiff8XFMap::GetCellXF2007(std::int32_t fileXF) const {
  if (fileXF <= 0 || fileXF >= Get_Count()) return 0;
  const TBiff8XFPos& p = positions_[static_cast<std::size_t>(fileXF)];
  return p.IsStyle ? 0 : p.Index;
}

// The counterpart for styles: a cell XF's number, or one not added yet, gives the first style.
std::int32_t TBiff8XFMap::GetStyleXF2007(std::int32_t fileXF) const {
  if (fileXF < 0 || fileXF >= Get_Count()) return 0;
  const TBiff8XFPos& p = positions_[static_cast<std::size_t>(fileXF)];
  return p.IsStyle ? p.Index : 0;
}

// The returned position is in the style list when isStyle comes back true and in the cell list
// otherwise, so the two results have to be used together.
std::int32_t TBiff8XFMap::GetXF2007(std::int32_t fileXF, bool& isStyle) const {
  isStyle = false;
  if (fileXF < 0 || fileXF >= Get_Count()) return 0;
  const TBiff8XFPos& p = positions_[static_cast<std::size_t>(fileXF)];
  isStyle = p.IsStyle;
  return p.Index;
}

// Hands extensions to the records they belong to. It relies on both lists still having the
// positions recorded by Add, so nothing may be inserted or deleted in between.
void TBiff8XFMap::AddExt(const TXFExtRecordList& extList, TStyleGlobals& globals) const {
  for (std::int32_t i = 0; i < extList.Count(); ++i) {
    const TXFExtRecord* ext = extList[i];
    if (ext == nullptr) continue;
    const std::int32_t xf = ext->Get_XF();
    // An extension for an XF that was not read is skipped. The number comes from an unsigned word,
    // so it needs no test for negative values.
    if (xf >= Get_Count()) continue;
    const TBiff8XFPos& p = positions_[static_cast<std::size_t>(xf)];
    p.List->AddExt(*ext, p.Index, globals);
  }
}

}  // namespace tabulon
