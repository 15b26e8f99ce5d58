/*
 * Converts fonts between their BIFF bytes and record fields, and lets the workbook's font list
 * reuse an equal font instead of adding it twice. Loading goes through a byte view whose getters
 * fill the record; both save layouts share one routine for the 14 fixed bytes. The list finds
 * equal fonts through a cache keyed by font value and built on the first AddFont, so changing a
 * listed font's value must also drop that cache. A font index is not a list position, because
 * index 4 is skipped; the lookups convert between the two.
 */
#include "engine/styles/font_records.h"

#include "engine/core/bit_ops.h"
#include "engine/core/hash_coder.h"
#include "engine/core/str_ops.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/records/data_stream.h"

namespace tabulon {

namespace {

// TbnFont keeps just these low nine bits of Style, so higher bits take no part in cache keys or
// hashes.
constexpr std::uint16_t kStyleMask = 0x1FF;

// The 14 fixed bytes of a body for the font; the colour field is the caller's.
void WriteFixedPart(const TFontRecord& f, std::span<std::uint8_t> body, std::int32_t colorIndex) {
  BitOps::SetWord(body, 0, static_cast<std::uint16_t>(f.Size20));
  std::uint16_t flags = 0;
  if (f.Style & Italic) flags |= 2;
  if (f.Style & StrikeOut) flags |= 8;
  if (f.Style & Outline) flags |= 0x10;
  if (f.Style & Shadow) flags |= 0x20;
  if (f.Style & Condense) flags |= 0x40;
  if (f.Style & Extend) flags |= 0x80;
  if (f.Reserved1) flags |= 1;
  // This bit stands for a single underline alone; the exact kind, double and accounting included,
  // goes in byte 10.
  if (f.Underline == TTbnUnderline::Single) flags |= 4;
  BitOps::SetWord(body, 2, flags);
  BitOps::SetWord(body, 4, static_cast<std::uint16_t>(colorIndex));
  // Weight is reduced to two values: a font loaded with weight 600 is not Bold in GetStyle and is
  // written back as 400.
  BitOps::SetWord(body, 6, (f.Style & Bold) ? 700 : 400);
  // Subscript wins when both flags are set, since the field holds one value.
  BitOps::SetWord(body, 8, (f.Style & Subscript) ? 2 : (f.Style & Superscript) ? 1 : 0);
  body[10] = UnderlineToByte(f.Underline);
  body[11] = f.Family;
  body[12] = f.CharSet;
  body[13] = f.Reserved;
}

void CheckNameLength(const std::u16string& name) {
  // Both layouts store the length in one byte, so 256 characters would wrap to 0. Savers call this
  // before they size their buffers.
  if (name.size() > 255) XlsMessages::ThrowException(XlsErr{15});
}

void WriteUtf16(std::span<std::uint8_t> body, std::size_t pos, const std::u16string& text) {
  // Low byte first: 0x0416 becomes 16 04. The caller must have sized the body for two bytes per
  // code unit from pos.
  for (char16_t c : text) {
    body[pos++] = static_cast<std::uint8_t>(c);
    body[pos++] = static_cast<std::uint8_t>(c >> 8);
  }
}

}  // namespace

// ---------------------------------------------------------------- TFontDat

std::int32_t TFontDat::Get_Height() const { return BitOps::GetWord(Data, 0); }
void TFontDat::Set_Height(std::int32_t value) { BitOps::SetWord(Data, 0, static_cast<std::uint16_t>(value)); }
void TFontDat::Set_GrBit(std::int32_t value) { BitOps::SetWord(Data, 2, static_cast<std::uint16_t>(value)); }

std::uint16_t TFontDat::GetStyle() const {
  const std::int32_t flags = BitOps::GetWord(Data, 2);
  std::uint16_t style = 0;
  // The exact weight 700 is needed for Bold, matching what WriteFixedPart writes.
  if (BitOps::GetWord(Data, 6) == 700) style |= Bold;
  if (flags & 2) style |= Italic;
  if (flags & 8) style |= StrikeOut;
  if (flags & 0x10) style |= Outline;
  if (flags & 0x20) style |= Shadow;
  if (flags & 0x40) style |= Condense;
  if (flags & 0x80) style |= Extend;
  const std::int32_t escapement = BitOps::GetWord(Data, 8);
  if (escapement == 1) style |= Superscript;
  if (escapement == 2) style |= Subscript;
  return style;
}

bool TFontDat::Get_Reserved1() const { return (BitOps::GetWord(Data, 2) & 1) != 0; }
std::int32_t TFontDat::Get_ColorIndex() const { return BitOps::GetWord(Data, 4); }
void TFontDat::Set_ColorIndex(std::int32_t value) {
  BitOps::SetWord(Data, 4, static_cast<std::uint16_t>(value));
}
void TFontDat::Set_BoldStyle(std::int32_t weight) {
  BitOps::SetWord(Data, 6, static_cast<std::uint16_t>(weight));
}
void TFontDat::Set_SuperSub(std::int32_t escapement) {
  BitOps::SetWord(Data, 8, static_cast<std::uint16_t>(escapement));
}

TTbnUnderline TFontDat::GetUnderline() const { return UnderlineFromByte(Data.at(10)); }

void TFontDat::Set_Underline(std::uint8_t value) { Data.at(10) = value; }
std::uint8_t TFontDat::Get_Family() const { return Data.at(11); }
void TFontDat::Set_Family(std::uint8_t value) { Data.at(11) = value; }
std::uint8_t TFontDat::Get_CharSet() const { return Data.at(12); }
void TFontDat::Set_CharSet(std::uint8_t value) { Data.at(12) = value; }
std::uint8_t TFontDat::Get_Reserved() const { return Data.at(13); }
void TFontDat::Set_Reserved(std::uint8_t value) { Data.at(13) = value; }

std::u16string TFontDat::GetName(const TEncoding* encoding) const {
  std::u16string name;
  // The name begins right after the fixed part, so its offset is the static length.
  StrOps::GetBiff5String(false, Data, Get_StaticLength(), encoding, name);
  return name;
}

TTbnUnderline UnderlineFromByte(std::uint32_t value) {
  switch (value) {
    case 1:
      return TTbnUnderline::Single;
    case 2:
      return TTbnUnderline::Double;
    case 0x21:
      return TTbnUnderline::SingleAccounting;
    case 0x22:
      return TTbnUnderline::DoubleAccounting;
    default:
      // Unlisted values are accepted as no underline, and UnderlineToByte then writes them back as
      // 0.
      return TTbnUnderline::None;
  }
}

std::uint8_t UnderlineToByte(TTbnUnderline underline) {
  switch (underline) {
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

// ---------------------------------------------------------------- TFontRecord

TFontRecord::TFontRecord(std::int32_t id, std::span<const std::uint8_t> body, const TEncoding* encoding) {
  Init(id);
  const TFontDat dat(std::vector<std::uint8_t>(body.begin(), body.end()));
  Name = dat.GetName(encoding);
  Size20 = dat.Get_Height();
  Color = TExcelColor::FromBiff8ColorIndex(dat.Get_ColorIndex());
  Style = dat.GetStyle();
  Underline = dat.GetUnderline();
  Family = dat.Get_Family();
  CharSet = dat.Get_CharSet();
  // The reserved bit and byte are kept so that saving a loaded font writes them back unchanged.
  Reserved1 = dat.Get_Reserved1();
  Reserved = dat.Get_Reserved();
}

TFontRecord::TFontRecord(const TTbnFont& font, bool reusable) {
  Init(kFontRecordId);
  Name = font.Name;
  Size20 = font.Size20;
  Color = font.Color;
  Style = font.Style;
  Underline = font.Underline;
  Family = font.Family;
  CharSet = font.CharSet;
  Scheme = font.Scheme;
  Reusable = reusable;
}

void TFontRecord::Init(std::int32_t id) {
  RecordId = id;
  Reusable = true;
  CopiedIndex = -1;
}

void TFontRecord::SaveToBiff8(TExcelFile* workbook, std::vector<std::uint8_t>& body) const {
  CheckNameLength(Name);
  // The body is sized by TotalSizeNoHeaders, which must stay in step with the writes below:
  // "Arial" needs 14 + 2 + 10 = 26 bytes.
  body.assign(static_cast<std::size_t>(TotalSizeNoHeaders()), 0);
  WriteFixedPart(*this, body, Color.GetBiff8ColorIndex(workbook, TAutomaticColor::Font, colorCache_));
  body[14] = static_cast<std::uint8_t>(Name.size());
  body[15] = 1;  // 16-bit characters
  WriteUtf16(body, 16, Name);
}

std::vector<std::uint8_t> TFontRecord::GetPxlBytes(TExcelFile* workbook) const {
  CheckNameLength(Name);
  // The record id byte comes first and there is no character-width byte, so "Arial" again takes 26
  // bytes, but with its length at offset 15 rather than 14.
  std::vector<std::uint8_t> bytes(1 + 14 + 1 + 2 * Name.size(), 0);
  bytes[0] = static_cast<std::uint8_t>(kFontRecordId);
  WriteFixedPart(*this, std::span(bytes).subspan(1, 14), Color.GetPxlColorIndex(workbook));
  bytes[15] = static_cast<std::uint8_t>(Name.size());
  WriteUtf16(bytes, 16, Name);
  return bytes;
}

std::int32_t TFontRecord::TotalSizeNoHeaders() const {
  return TFontDat::Get_StaticLength() + 2 + 2 * static_cast<std::int32_t>(Name.size());
}

void TFontRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  std::vector<std::uint8_t> body;
  SaveToBiff8(saveData.ExcelFile, body);
  stream.WriteHeader(static_cast<std::uint16_t>(RecordId), static_cast<std::uint16_t>(body.size()));
  stream.Write(body, static_cast<std::int32_t>(body.size()));
}

std::unique_ptr<TBaseRecord> TFontRecord::MemberwiseClone() const {
  // TbnFont carries the visible font without the record's bookkeeping, so the fields it lacks are
  // copied one by one below. A new field on the record must be added here too.
  auto c = std::make_unique<TFontRecord>(TbnFont(), Reusable);
  c->RecordId = RecordId;
  c->Reserved1 = Reserved1;
  c->Reserved = Reserved;
  c->CopiedIndex = CopiedIndex;
  c->colorCache_ = colorCache_;
  return c;
}

std::unique_ptr<TBaseRecord> TFontRecord::DoCopyTo(TSheetInfo*) const {
  std::unique_ptr<TBaseRecord> copy = MemberwiseClone();
  // Unlike MemberwiseClone, a copy starts afresh: Init makes it reusable and sets CopiedIndex back
  // to -1, whatever the source held.
  static_cast<TFontRecord*>(copy.get())->Init(RecordId);
  return copy;
}

bool TFontRecord::SameFont(const TFontRecord& other) const {
  // Reserved values, Reusable and CopiedIndex are left out, so records differing just in those
  // count as equal.
  return Name == other.Name && Size20 == other.Size20 && Color == other.Color && Style == other.Style &&
         Underline == other.Underline && Family == other.Family && CharSet == other.CharSet &&
         Scheme == other.Scheme;
}

bool TFontRecord::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TFontRecord*>(other);
  return o != nullptr && SameFont(*o);
}

// Hashes the masked style while SameFont compares the whole one; equal records still hash alike.
std::int32_t TFontRecord::GetHashCode() const { return TbnFont().GetHashCode(); }

void TFontRecord::SetColor(TFontRecordList& list, const TExcelColor& color) {
  // The colour is part of the cache key, so an entry made under the old colour would hand this
  // font out for the wrong request.
  list.InvalidateCache();
  Color = color;
}

void TFontRecord::SetScheme(TFontRecordList& list, TFontScheme scheme) {
  list.InvalidateCache();
  Scheme = scheme;
}

TTbnFont TFontRecord::TbnFont() const {
  return TTbnFont::Create(Name, Size20, Color, static_cast<std::uint16_t>(Style & kStyleMask), Underline,
                          Family, CharSet, Scheme);
}

bool TFontRecordEqualityComparer::Equals(const TFontRecord* const& a, const TFontRecord* const& b) const {
  // A null a is settled here because a->Equals needs an object; a null b fails the cast in Equals
  // and gives false.
  if (a == nullptr) return b == nullptr;
  return a->Equals(b);
}

std::int32_t TFontRecordEqualityComparer::GetHashCode(const TFontRecord* const& key) const {
  return key == nullptr ? 0 : key->GetHashCode();
}

// ---------------------------------------------------------------- TFontRecordList

TFontRecordList::TFontRecordList() = default;
TFontRecordList::~TFontRecordList() = default;

void TFontRecordList::CacheFonts() {
  cache_ = std::make_unique<TCache>(Get_Count() + 8);
  // Walking backwards lets the lowest position win among equal fonts: with equals at 1 and 3, the
  // entry for 3 is overwritten by the one for 1.
  for (std::int32_t p = Get_Count() - 1; p >= 0; --p) {
    const TFontRecord* r = Get_Item(p);
    if (r != nullptr && r->Reusable) cache_->SetItem(r->TbnFont(), FontIndexOfPosition(p));
  }
}

std::int32_t TFontRecordList::AddFont(const TTbnFont& font) {
  auto record = std::make_unique<TFontRecord>(font, true);
  if (!cache_) CacheFonts();
  std::int32_t index = 0;
  // The key comes from the new record, not from font, so its style is masked like the cached keys.
  if (cache_->TryGetValue(record->TbnFont(), index)) return index;
  // Taken before Add, when the count is the position the new record will get.
  const std::int32_t count = Get_Count();
  Add(std::move(record));
  return FontIndexOfPosition(count);
}

std::int32_t TFontRecordList::AddNotReusableFont(std::unique_ptr<TFontRecord> record) {
  // No lookup is made, so equal fonts added this way get separate entries. The record's Reusable
  // flag is left as the caller set it; when false, the cache ignores it.
  const std::int32_t count = Get_Count();
  Add(std::move(record));
  return FontIndexOfPosition(count);
}

void TFontRecordList::OnAdd(TFontRecord* rec, std::int32_t index) {
  if (!cache_ || rec == nullptr || !rec->Reusable) return;
  const std::int32_t fontIndex = FontIndexOfPosition(index);
  const TTbnFont key = rec->TbnFont();
  std::int32_t existing = 0;
  // The lower index is kept: an entry for 7 gives way to a new equal font at 2, but not the
  // reverse.
  if (!cache_->TryGetValue(key, existing) || existing > fontIndex) cache_->SetItem(key, fontIndex);
}

void TFontRecordList::OnDelete(TFontRecord* rec, std::int32_t index) {
  if (!cache_ || rec == nullptr || !rec->Reusable) return;
  std::int32_t existing = 0;
  // When the cached entry itself goes, an equal font may remain further on, so the whole cache is
  // dropped and the next AddFont rebuilds it.
  if (cache_->TryGetValue(rec->TbnFont(), existing) && existing == FontIndexOfPosition(index)) cache_.reset();
}

std::int32_t TFontRecordList::PositionOfIndex(std::int32_t index) const {
  // Index 4 falls back to the first font and later ones shift down: 3 gives 3, 5 gives 4. Negative
  // values pass through, so callers check the range.
  if (index == 4) return 0;
  return index > 4 ? index - 1 : index;
}

TTbnFont TFontRecordList::GetFont(std::int32_t index) const {
  // Must come first, because GetFontRecord falls back to position 0, which an empty list lacks.
  if (Get_Count() == 0) return TTbnFont::Create();
  return GetFontRecord(index)->TbnFont();
}

TFontRecord* TFontRecordList::GetFontRecord(std::int32_t index) const {
  std::int32_t p = PositionOfIndex(index);
  // An index out of range yields the first font instead of failing.
  if (p < 0 || p >= Get_Count()) p = 0;
  return Get_Item(p);
}

void TFontRecordList::SetFont(std::int32_t index, const TTbnFont& font) {
  // Index 4 maps to position 0, so without this check the first font would be overwritten.
  if (index == 4) return;
  const std::int32_t p = PositionOfIndex(index);
  if (p < 0 || p >= Get_Count()) return;
  const TFontRecord* old = Get_Item(p);
  // The new record inherits the old one's Reusable flag, read before SetThis replaces it.
  SetThis(p, std::make_unique<TFontRecord>(font, old == nullptr || old->Reusable));
}

void TFontRecordList::MergeFromPxlFont(TFontRecordList& source) {
  if (source.Get_Count() == 0) return;
  if (Get_Count() == 0) {
    Add(source.NilRecord(0));
  } else {
    // The source's first font replaces this list's first font rather than joining the end.
    SetThis(0, source.NilRecord(0));
  }
  // The rest are appended without a search for equals: merging 3 fonts into 5 gives 7, with source
  // position 1 landing at 5.
  for (std::int32_t i = 1; i < source.Get_Count(); ++i) Add(source.NilRecord(i));
}

// ---------------------------------------------------------------- TExcelFont

std::unique_ptr<TUIFont> TExcelFont::CreateFont(const std::u16string& name, TUIFontStyleSet style,
                                                double sizeInPoints) {
  try {
    // Any exception here leads to a similar font; a failure of that second attempt reaches the
    // caller.
    return TUIFont::CreateNew(name, style, sizeInPoints);
  } catch (...) {
    return TUIFont::CreateSimilarFont(name, style, sizeInPoints);
  }
}

TUIFontStyleSet TExcelFont::ConvertFontStyle(const TTbnFont& font) {
  // Bold and italic alone are passed on; underline, strikeout and the other styles are not part of
  // the result.
  TUIFontStyleSet s = 0;
  if (font.Style & Bold) s |= kUIFontBold;
  if (font.Style & Italic) s |= kUIFontItalic;
  return s;
}

}  // namespace tabulon
