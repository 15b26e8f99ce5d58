/*
 * Loads the single-sheet workbooks of BIFF2 to BIFF4 by rewriting their records in newer layouts.
 * CheckHeader consumes the BOF record into a buffer and Prepare picks the text encoding;
 * ReadRecord then hands the buffered BOF out as if it came from the stream. LoadRecord reads one
 * record, and LoadConverted either rewrites it for the BIFF8 loader or builds the object itself.
 * Some records depend on earlier ones, so the last font, an open note, a waiting picture and the
 * extended format index are kept between calls. FinishLoading and AfterLoaded deliver what had to
 * wait for the end.
 */
#include "engine/xls/xls2_4_record_loader.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/core/excel_file.h"
#include "engine/core/str_ops.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/name_record.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/references.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/encryption_data.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/style_records.h"
#include "engine/styles/xf_ext_records.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

namespace {

// The tail of a record body after a record's own bytes. Appended through resize and copy: the
// range form of insert trips a false array-bounds warning of the optimiser here.
void AppendTail(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> body, std::size_t from) {
  // Without this test the unsigned subtraction below would wrap for a body shorter than from.
  if (from >= body.size()) return;
  const std::size_t at = out.size();
  out.resize(at + (body.size() - from));
  std::copy(body.begin() + static_cast<std::ptrdiff_t>(from), body.end(),
            out.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

namespace {

// The buffered BOF gets this id whichever of the accepted forms it had in the file.
constexpr std::int32_t kBof24 = 0x0809;
constexpr std::int32_t kImData24 = 0x007F;
constexpr std::int32_t kFontColor24 = 0x0045;
constexpr std::int32_t kNoteContinued24 = 0xFFFF;
constexpr XlsErr kFileInvalid24{4};

// Reads one byte, raising the invalid-file error past the end, so callers need no length test of
// their own for it.
std::uint8_t Byte24(std::span<const std::uint8_t> body, std::size_t at) {
  if (at >= body.size()) XlsMessages::ThrowException(kFileInvalid24);
  return body[at];
}

// Combines bits instead of storing them: fill and bottom border share the double word at 8 and are
// written by separate calls. The four bytes must already exist, lowest byte first.
void OrDWord24(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] |= static_cast<std::uint8_t>(value >> (8 * i));
}

// The copy of a body, at least size bytes long (zeros after the old ones).
std::vector<std::uint8_t> Resized24(std::span<const std::uint8_t> body, std::size_t size) {
  // The result has exactly size bytes: asked for 6, a 7-byte body loses its last byte and a 4-byte
  // body gains two zeros.
  std::vector<std::uint8_t> out(size, 0);
  std::copy_n(body.begin(), std::min(size, body.size()), out.begin());
  return out;
}

// Records of the workbook whatever section they stand in.
bool WorkbookSide24(std::int32_t id) {
  // Tested in the default case of LoadConverted, which loads these ids as global records even when
  // the caller is in the sheet section.
  return id == 0x0019 || id == 0x0086 || id == 0x008C || id == 0x01AF || id == 0x01BC;
}

// The built-in names of codes 0 to 9, in code order.
constexpr std::array<std::u16string_view, 10> kBuiltInNames24 = {
    u"Consolidate_Area", u"Auto_Open",  u"Auto_Close",   u"Extract",  u"Database",
    u"Criteria",         u"Print_Area", u"Print_Titles", u"Recorder", u"Data_Form"};

// The code of a built-in name in any letter case, or -1.
std::int32_t BuiltInNameCode24(const std::u16string& name) {
  // Folds ASCII letters only, which is enough for the names in the table.
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  for (std::size_t i = 0; i < kBuiltInNames24.size(); ++i) {
    const std::u16string_view candidate = kBuiltInNames24[i];
    // The sizes are compared first, since std::equal reads as many characters of name as the
    // candidate has.
    if (candidate.size() == name.size() &&
        std::equal(candidate.begin(), candidate.end(), name.begin(),
                   [&](char16_t a, char16_t b) { return upper(a) == upper(b); }))
      return static_cast<std::int32_t>(i);
  }
  return -1;
}

}  // namespace

// ---- conversions

std::int32_t TXls2_4RecordLoader::ConvertColor(std::int32_t color) {
  // These two indexes move to 64 and 65; other indexes, such as 10, keep their number.
  if (color == 24) return 64;
  if (color == 25) return 65;
  return color;
}

// Expands the four-byte format into the 16-byte layout CreateFromBiff5 takes. With plain set, the
// number format, borders and shading are left out; with style set, the result is marked as a
// style. LoadXF2 uses both to make the two extra formats that precede the file's own.
std::vector<std::uint8_t> TXls2_4RecordLoader::GetXF2(std::span<const std::uint8_t> body, bool style,
                                                      bool plain) {
  const std::uint8_t font = Byte24(body, 0);
  const std::uint8_t format = Byte24(body, 2);
  const std::uint8_t layout = Byte24(body, 3);
  std::vector<std::uint8_t> out(16, 0);
  out[0] = font;
  out[2] = plain ? 0 : static_cast<std::uint8_t>(format & 0x3F);
  // The top two bits of the format byte become bits 0 and 1, and the low six are the number
  // format. A byte of 0x45 gives format 5 and protection 1.
  std::int32_t protection = ((format >> 6) & 1) | (((format >> 7) & 1) << 1);
  // A style has bit 2 set and 0xFFF in the twelve parent bits, so protection 1 becomes 0xFFF5.
  if (style) protection |= 4 | (0xFFF << 4);
  TOldFileBytes::PutWord(out, 4, protection);
  out[6] = static_cast<std::uint8_t>((layout & 7) | 0x20);
  out[7] = 0xB4;
  // Bytes 8 and 9 together are 0x20C0, which is 64 | (65 << 7): the two automatic colours, packed
  // as FillArea34 packs them.
  out[8] = 0xC0;
  out[9] = 0x20;
  if (plain) return out;
  // Byte 10 holds bits 16 to 23 of the double word at 8, so this sets fill pattern 17 beside the
  // colours.
  if ((layout & 0x80) != 0) out[10] = 0x11;
  constexpr std::uint32_t kThin = 1;
  constexpr std::uint32_t kAuto = 64;
  // The bottom border lies in the fill's double word, the other three sides in the one at 12.
  // FillBorder34 uses the same positions.
  if ((layout & 0x40) != 0) OrDWord24(out, 8, (kThin << 22) | (kAuto << 25));
  std::uint32_t sides = 0;
  // One bit per side turns on a thin line in colour 64. A layout of 0x28 means top and left, and
  // gives 1 | 0x8000 | 8 | 0x400000 = 0x408009.
  if ((layout & 0x20) != 0) sides |= kThin | (kAuto << 9);
  if ((layout & 0x08) != 0) sides |= (kThin << 3) | (kAuto << 16);
  if ((layout & 0x10) != 0) sides |= (kThin << 6) | (kAuto << 23);
  OrDWord24(out, 12, sides);
  return out;
}

namespace {

void FillArea34(std::span<const std::uint8_t> body, std::size_t at, std::vector<std::uint8_t>& out) {
  // The word holds the pattern in six bits, then two colours of five bits. For 0xCE01 these are 1,
  // 24 and 25; the colours convert to 64 and 65, and 0x120C0 is stored.
  const std::int32_t fill = TOldFileBytes::Word(body, at);
  const std::int32_t color = TXls2_4RecordLoader::ConvertColor((fill >> 6) & 0x1F);
  const std::int32_t background = TXls2_4RecordLoader::ConvertColor((fill >> 11) & 0x1F);
  OrDWord24(out, 8, static_cast<std::uint32_t>(color | (background << 7) | ((fill & 0x3F) << 16)));
}

void FillBorder34(std::span<const std::uint8_t> body, std::size_t at, std::vector<std::uint8_t>& out) {
  // A side is one byte, with the style in the low three bits and the colour above. 0xC1 is style 1
  // with colour 24, converted to 64.
  auto side = [&](std::size_t i, std::uint32_t& style, std::uint32_t& color) {
    const std::uint8_t b = Byte24(body, at + i);
    style = b & 7;
    color = static_cast<std::uint32_t>(TXls2_4RecordLoader::ConvertColor(b >> 3));
  };
  std::uint32_t topStyle, topColor, leftStyle, leftColor, bottomStyle, bottomColor, rightStyle, rightColor;
  // The bytes stand in the order top, left, bottom, right, which is not the order of the packed
  // result.
  side(0, topStyle, topColor);
  side(1, leftStyle, leftColor);
  side(2, bottomStyle, bottomColor);
  side(3, rightStyle, rightColor);
  OrDWord24(out, 8, (bottomStyle << 22) | (bottomColor << 25));
  OrDWord24(out, 12,
            topStyle | (leftStyle << 3) | (rightStyle << 6) | (topColor << 9) | (leftColor << 16) |
                (rightColor << 23));
}

}  // namespace

// The BIFF3 form of the format, brought to the same 16 bytes as the other two conversions; the
// fill starts at byte 6 and the borders at 8, as in BIFF4.
std::vector<std::uint8_t> TXls2_4RecordLoader::GetXF3(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> out(16, 0);
  out[0] = Byte24(body, 0);
  out[2] = Byte24(body, 1);
  // The word at 4 carries the parent in its upper twelve bits and the alignment in its low four.
  // The low four are replaced by the three protection bits of byte 2: 0x0123 with a byte of 1
  // becomes 0x0121.
  TOldFileBytes::PutWord(out, 4, (TOldFileBytes::Word(body, 4) & 0xFFF0) | (Byte24(body, 2) & 7));
  out[6] = static_cast<std::uint8_t>((body[4] & 0x0F) | 0x20);
  out[7] = static_cast<std::uint8_t>(body[3] & 0xFC);
  FillArea34(body, 6, out);
  FillBorder34(body, 8, out);
  return out;
}

std::vector<std::uint8_t> TXls2_4RecordLoader::GetXF4(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> out(16, 0);
  out[0] = Byte24(body, 0);
  out[2] = Byte24(body, 1);
  // Protection and parent already share one word here as in the result, so it is copied whole.
  TOldFileBytes::PutWord(out, 4, TOldFileBytes::Word(body, 2));
  const std::uint8_t align = Byte24(body, 4);
  out[6] = static_cast<std::uint8_t>(align & 0x3F);
  // The top two bits of the alignment byte move to the low end of the next one: 0x41 gives 0x01 in
  // byte 6 and 1 in the low bits of byte 7.
  out[7] = static_cast<std::uint8_t>((Byte24(body, 5) & 0xFC) | (align >> 6));
  FillArea34(body, 6, out);
  FillBorder34(body, 8, out);
  return out;
}

// Widens the fixed part of a font to 14 bytes and appends the name as it stands, with its length
// in front. The name is still in the file's encoding, so the font record has to be made with
// encoding_.
std::vector<std::uint8_t> TXls2_4RecordLoader::GetFontDataBiff24(std::span<const std::uint8_t> body,
                                                                 bool isBiff2) {
  const std::size_t nameAt = isBiff2 ? 4 : 6;
  if (body.size() < nameAt) XlsMessages::ThrowException(kFileInvalid24);
  std::vector<std::uint8_t> out(14, 0);
  std::copy_n(body.begin(), 4, out.begin());
  if (isBiff2) {
    // The short form has no bytes for this field, as its name starts at 4, so a fixed value is put
    // in.
    TOldFileBytes::PutWord(out, 4, 8);
  } else {
    out[4] = body[4];
    out[5] = body[5];
  }
  const std::int32_t options = TOldFileBytes::Word(body, 2);
  // Bit 0 of the options becomes a weight and bit 2 the value of byte 10: options of 5 give 700
  // and 1, options of 0 give 400 and 0.
  TOldFileBytes::PutWord(out, 6, (options & 1) != 0 ? 700 : 400);
  out[10] = (options & 4) != 0 ? 1 : 0;
  AppendTail(out, body, nameAt);
  return out;
}

std::vector<std::uint8_t> TXls2_4RecordLoader::GetRow2(std::span<const std::uint8_t> body) {
  if (body.size() < 8) XlsMessages::ThrowException(kFileInvalid24);
  std::vector<std::uint8_t> out(16, 0);
  std::copy_n(body.begin(), 8, out.begin());
  // The format index gets the shift of every other format index of these files.
  if (body.size() >= 18 && body[10] == 1) {
    // The low twelve bits are the index, so 3 becomes 5. The shift matches the two formats LoadXF2
    // puts in front of the file's own.
    TOldFileBytes::PutWord(out, 14, (TOldFileBytes::Word(body, 16) & 0x0FFF) + 2);
    // Without the formatted flag the current layout ignores the index.
    out[12] = 0x80;
  }
  return out;
}

// The first and last column are single bytes here and become words. The twelve bytes returned also
// leave room for the option byte LoadConverted sets at 8.
std::vector<std::uint8_t> TXls2_4RecordLoader::GetColWidth2(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> out(12, 0);
  out[0] = Byte24(body, 0);
  out[2] = Byte24(body, 1);
  TOldFileBytes::PutWord(out, 4, TOldFileBytes::Word(body, 2));
  return out;
}

std::vector<std::uint8_t> TXls2_4RecordLoader::ConvertBiff2DefRowHeight(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> out(4, 0);
  // The top bit is not part of the height: 0x80FF is stored as 0x00FF, behind a zero options word.
  TOldFileBytes::PutWord(out, 2, TOldFileBytes::Word(body, 0) & 0x7FFF);
  return out;
}

std::vector<std::uint8_t> TXls2_4RecordLoader::PageBreakToBiff8(std::span<const std::uint8_t> body) {
  // The number of breaks is taken from the body's length, not from the count in its first word.
  // Six bytes hold two breaks and become 2 + 2 * 6 = 14 bytes; a body under two bytes gives an
  // empty list.
  const std::size_t n = body.size() >= 2 ? (body.size() - 2) / 2 : 0;
  std::vector<std::uint8_t> out;
  TOldFileBytes::AppendWord(out, static_cast<std::int32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    TOldFileBytes::AppendWord(out, TOldFileBytes::Word(body, 2 + 2 * i));
    TOldFileBytes::AppendWord(out, 0);
    TOldFileBytes::AppendWord(out, 255);
  }
  return out;
}

std::vector<std::uint8_t> TXls2_4RecordLoader::Biff4To8Windows1(std::span<const std::uint8_t> body) {
  if (body.size() < 9) XlsMessages::ThrowException(kFileInvalid24);
  std::vector<std::uint8_t> out(18, 0);
  std::copy_n(body.begin(), 8, out.begin());
  // Bit 0 of the old byte is carried over as bit 0 of the new options; their other bits are fixed.
  out[8] = (body[8] & 1) != 0 ? 0x39 : 0x38;
  TOldFileBytes::PutWord(out, 14, 1);
  TOldFileBytes::PutWord(out, 16, 600);
  return out;
}

std::vector<std::uint8_t> TXls2_4RecordLoader::Biff4SetupToBiff8(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> out(34, 0);
  if (body.size() < 12) XlsMessages::ThrowException(kFileInvalid24);
  std::copy_n(body.begin(), 10, out.begin());
  // Keeps the low four option bits, so 0x0013 becomes 0x0003.
  TOldFileBytes::PutWord(out, 10, TOldFileBytes::Word(body, 10) & 0x000F);
  // The resolutions, header and footer margins and copies of a full body are the current ones.
  if (body.size() >= 34) std::copy(body.begin() + 12, body.begin() + 34, out.begin() + 12);
  return out;
}

std::unique_ptr<TWindow2Record> TXls2_4RecordLoader::CreateWindow2RecordBiff2(
    std::span<const std::uint8_t> body) {
  auto window = std::make_unique<TWindow2Record>(false);
  for (std::size_t i = 0; i < 5; ++i) {
    const std::int32_t bit = 1 << i;
    // Five separate bytes become bits 0 to 4. A zero byte clears its bit, so nothing the
    // constructor set in these five survives against the file.
    window->Flags = Byte24(body, i) != 0 ? (window->Flags | bit) : (window->Flags & ~bit);
  }
  window->FirstRow = TOldFileBytes::Word(body, 5);
  window->FirstCol = TOldFileBytes::Word(body, 7);
  return window;
}

std::unique_ptr<TWindow2Record> TXls2_4RecordLoader::CreateWindow2Record(std::span<const std::uint8_t> body) {
  auto window = std::make_unique<TWindow2Record>(false);
  window->Flags = TOldFileBytes::Word(body, 0);
  window->FirstRow = TOldFileBytes::Word(body, 2);
  window->FirstCol = TOldFileBytes::Word(body, 4);
  return window;
}

// The end column is exclusive, and a column takes three bytes from offset 4: columns 2 to 4 give
// two entries, read at 4 and 7. Equal bounds give an empty list.
std::vector<std::int32_t> TXls2_4RecordLoader::GetColumnDefaultXFs(std::span<const std::uint8_t> body) const {
  const std::int32_t first = TOldFileBytes::Word(body, 0);
  const std::int32_t last = TOldFileBytes::Word(body, 2);
  std::vector<std::int32_t> result;
  for (std::int32_t col = first; col < last; ++col) {
    const std::size_t at = 4 + 3 * static_cast<std::size_t>(col - first);
    const std::int32_t f = Byte24(body, at) & 0x3F;
    std::int32_t xf = 0;
    // Zero stays 0 and skips the shift and the map; another index is shifted by 2 and then mapped
    // if there is a map.
    if (f != 0) {
      xf = f + 2;
      if (context_.XFMap != nullptr) xf = context_.XFMap->GetCellXF2007(xf);
    }
    result.push_back(xf);
  }
  return result;
}

// ---- loader

TXls2_4RecordLoader::TXls2_4RecordLoader(IXlsRecordStream& stream, const TRecordLoaderContext& context,
                                         TWorkbookGlobals* globals, TBorderList* borders, TPatternList* fills,
                                         IOldFileObjects* objects)
    : TXlsRecordLoader(stream, context, nullptr, borders, fills),
      globals_(globals),
      borders24_(borders),
      fills24_(fills),
      objects_(objects) {}

TXls2_4RecordLoader::~TXls2_4RecordLoader() = default;

// Accepts a BOF record of versions 2 to 4 form or with id 0x0809, and keeps it for ReadRecord.
// Once four bytes are available to read they stay consumed on failure too, so the stream is not
// back at its start after false.
bool TXls2_4RecordLoader::CheckHeader() {
  IXlsRecordStream& stream = Get_Stream();
  if (stream.Get_Length() - stream.Get_Position() < 8) return false;
  bofBuffer_.assign(4, 0);
  stream.Read(bofBuffer_.data(), 4);
  const std::int32_t length = bofBuffer_[2] | (bofBuffer_[3] << 8);
  // Either length makes the buffer at least eight bytes long, which the fixed indexes below rely
  // on.
  if (length != 4 && length != 6) return false;
  bofBuffer_.resize(4 + static_cast<std::size_t>(length));
  stream.Read(bofBuffer_.data() + 4, length);
  if (bofBuffer_[0] != 0x09) return false;
  switch (bofBuffer_[1]) {
    case 0x00:
      version_ = 2;
      break;
    case 0x02:
      version_ = 3;
      break;
    case 0x04:
      version_ = 4;
      break;
    case 0x08:
      // With this id the version comes from the high byte of the body's first word: 0x0400 gives
      // 4.
      version_ = bofBuffer_[5];
      break;
    default:
      return false;
  }
  // The second word of the body is the kind of substream, and just the worksheet kind is taken.
  if ((bofBuffer_[6] | (bofBuffer_[7] << 8)) != 0x0010) return false;
  holdsBof_ = true;
  return true;
}

// An encoding from the caller wins over the file's code page record for the whole load. Otherwise
// 1252 serves until such a record arrives. Must run before records with text are loaded.
void TXls2_4RecordLoader::Prepare(const TEncoding* callerEncoding) {
  callerEncoding_ = callerEncoding;
  if (callerEncoding_ != nullptr) {
    encoding_ = callerEncoding_;
  } else {
    ownEncoding_ = std::make_unique<TEncoding>(1252);
    encoding_ = ownEncoding_.get();
  }
}

void TXls2_4RecordLoader::ReadHeader() {
  if (holdsBof_) {
    header_.Id = kBof24;
    // The buffer includes the four header bytes, which a record's size does not count.
    header_.Size = static_cast<std::uint16_t>(bofBuffer_.size() - 4);
    return;
  }
  TXlsRecordLoader::ReadHeader();
}

// The stream may already be at its end while the buffered BOF still has to be handed out.
bool TXls2_4RecordLoader::Get_Eof() { return !holdsBof_ && TXlsRecordLoader::Get_Eof(); }

TXlsRecordLoader::TReadRecord TXls2_4RecordLoader::ReadRecord(TRCX* rcx) {
  TReadRecord r;
  if (holdsBof_) {
    r.Id = header_.Id;
    r.Data.assign(bofBuffer_.begin() + 4, bofBuffer_.end());
    holdsBof_ = false;
    bofBuffer_.clear();
    if (rcx != nullptr) {
      rcx->Row = 0;
      rcx->Col = 0;
      rcx->XF = 0;
    }
    // The stream already stands behind the BOF body, so just the header of the next record has to
    // be read.
    NextHeader();
  } else {
    r = ProcessHeader(rcx);
  }
  // A picture's data must come directly after its object record. With another record in between,
  // the object is given up and reported.
  if (pendingPicture_ && r.Id != kImData24) {
    pendingPicture_.reset();
    Dropped(u"pictures");
  }
  // A colour record applies to the font before it; a record 0x0032 may stand between the two, any
  // other ends the link.
  if (r.Id != kFontColor24 && r.Id != 0x0032) lastFont2_ = nullptr;
  // Likewise, a continued note must directly follow a piece of the same note.
  if (r.Id != 0x001C) noteOpen_ = false;
  return r;
}

void TXls2_4RecordLoader::Dropped(const std::u16string& kind) { reporter_.Report(sheetName_, kind); }

// Sends the formats LoadXF2 held back, in their order. LoadXF2 has already counted them, so the
// count is not touched here. Calling it with nothing pending does nothing.
void TXls2_4RecordLoader::FlushPendingXFs() {
  for (std::vector<std::uint8_t>& body : pendingXFs_) {
    if (borders24_ == nullptr || fills24_ == nullptr) XlsMessages::ThrowException(XlsErr{0});
    Get_Dispatcher().LoadIntoWorkbook(
        TXFRecord::CreateFromBiff5(0x00E0, body, *borders24_, *fills24_, context_.XFMap));
  }
  pendingXFs_.clear();
}

void TXls2_4RecordLoader::LoadRecord(TRCX* rcx, bool inGlobals) {
  FlushPendingXFs();
  TReadRecord r = ReadRecord(rcx);
  // Saved first, because the conversion changes r.Id and may move r away, while Finish needs the
  // id that was read.
  const std::int32_t id = r.Id;
  LoadConverted(r, rcx, inGlobals);
  Finish(id);
}

// Replaces the attribute bytes at 4 with a format index. The low six bits hold up to 63, and 63
// refers to the last index record when that was above zero: 5 becomes 7, and 63 with ixfe_ at 70
// becomes 72. It has to run while byte 4 is still the file's own.
void TXls2_4RecordLoader::SetBiff2CellXF(std::vector<std::uint8_t>& body) const {
  if (body.size() < 6) XlsMessages::ThrowException(kFileInvalid24);
  const std::int32_t f = body[4] & 0x3F;
  const std::int32_t xf = ixfe_ > 0 && f == 63 ? ixfe_ + 2 : f + 2;
  TOldFileBytes::PutWord(body, 4, xf);
}

// Replaces the old tokens at the end of a body and keeps the bytes before them. The caller has
// already laid out the new header, with a word free at lengthAt.
void TXls2_4RecordLoader::ConvertTokens(TReadRecord& r, std::size_t tokensAt, std::size_t lengthAt,
                                        std::int32_t length, std::int32_t version) {
  const std::span<const std::uint8_t> body(r.Data);
  const auto start = static_cast<std::int32_t>(tokensAt);
  if (tokensAt + static_cast<std::size_t>(length) > body.size()) XlsMessages::ThrowException(kFileInvalid24);
  TBiff5FormulaConverter converter;
  converter.LoadBiff5(body, start, false, version, encoding_, true, &inFileList_, externSheets_,
                      start + length);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(start + converter.Get_Size()));
  std::copy_n(r.Data.begin(), start, out.begin());
  converter.CopyToPtr(out, start);
  // Extra data follows the tokens but is not part of their length: 20 converted bytes with 8 extra
  // give a stored length of 12.
  TOldFileBytes::PutWord(out, lengthAt, converter.Get_Size() - converter.Get_ExtraSize());
  r.Data = std::move(out);
}

// Puts a 22-byte header in front of the old tokens, whatever header they had, then converts the
// tokens in place and loads the result as record 0x0006. The token version follows from the record
// id.
void TXls2_4RecordLoader::LoadFormula(TReadRecord& r, TRCX* rcx) {
  const std::span<const std::uint8_t> body(r.Data);
  std::vector<std::uint8_t> out;
  std::int32_t version = FormulaVersion();
  std::size_t oldTokens = 0;
  std::int32_t length = 0;
  if (r.Id == 0x0006) {
    // Row, column, three attribute bytes, the result, the recalculation byte, a count byte.
    length = Byte24(body, 16);
    oldTokens = 17;
    out = Resized24(body, 22);
    // The result moves from 7 to 6, since three attribute bytes shrink to a two-byte format index.
    // The ninth byte is the recalculation byte.
    std::copy_n(body.begin() + 7, 9, out.begin() + 6);
    std::fill(out.begin() + 15, out.end(), 0);
    SetBiff2CellXF(out);
    version = 2;
  } else {
    length = TOldFileBytes::Word(body, 16);
    oldTokens = 18;
    out = Resized24(body, 22);
    // The first 16 bytes already fit; the old token length at 16 is cleared, as the new one goes
    // to 20.
    std::fill(out.begin() + 16, out.end(), 0);
    version = r.Id == 0x0206 ? 3 : 4;
  }
  if (oldTokens > body.size()) XlsMessages::ThrowException(kFileInvalid24);
  AppendTail(out, body, oldTokens);
  r.Data = std::move(out);
  ConvertTokens(r, 22, 20, length, version);
  r.Id = 0x0006;
  LoadBiff8Record(r, rcx, false);
}

// Works like LoadFormula with a 14-byte header. The range and the option bytes are kept, the
// length goes to 12 and the tokens to 14.
void TXls2_4RecordLoader::LoadArray(TReadRecord& r, TRCX* rcx) {
  const std::span<const std::uint8_t> body(r.Data);
  std::int32_t version = FormulaVersion();
  std::size_t kept = 8;
  std::size_t oldTokens = 10;
  std::int32_t length = 0;
  if (r.Id == 0x0021) {
    kept = 7;
    oldTokens = 8;
    length = Byte24(body, 7);
    version = 2;
  } else {
    length = TOldFileBytes::Word(body, 8);
  }
  // Cutting the body at kept leaves the old length out of the new header.
  std::vector<std::uint8_t> out = Resized24(body.first(std::min(kept, body.size())), 14);
  if (oldTokens > body.size()) XlsMessages::ThrowException(kFileInvalid24);
  AppendTail(out, body, oldTokens);
  r.Data = std::move(out);
  ConvertTokens(r, 14, 12, length, version);
  r.Id = 0x0221;
  LoadBiff8Record(r, rcx, false);
}

// Builds a BIFF8 name body and loads it into the workbook. The two old forms differ in their
// header and in how built-in names are stored; after that they share one path.
void TXls2_4RecordLoader::LoadName(TReadRecord& r) {
  const std::span<const std::uint8_t> body(r.Data);
  const bool biff2 = r.Id == 0x0018;
  std::int32_t options = 0;
  std::int32_t shortcut = 0;
  const std::size_t nameLength = Byte24(body, 3);
  std::size_t nameAt = 0;
  std::int32_t tokenLength = 0;
  if (biff2) {
    const std::uint8_t flags = Byte24(body, 0);
    const std::uint8_t macro = Byte24(body, 1);
    if ((flags & 2) != 0) {
      options |= TNameRecord::kProc;
      if (macro == 1) options |= TNameRecord::kFunction;
    }
    if ((flags & 4) != 0) options |= 0x10;
    const std::uint8_t key = Byte24(body, 2);
    // A shortcut key is kept for command macros, not for functions or plain names.
    if (key != 0 && (flags & 2) != 0 && macro != 1) shortcut = key;
    tokenLength = Byte24(body, 4);
    nameAt = 5;
  } else {
    options = Byte24(body, 0);
    shortcut = Byte24(body, 2);
    tokenLength = TOldFileBytes::Word(body, 4);
    nameAt = 6;
  }
  std::u16string name =
      nameLength > 0 ? TOldFileBytes::Decode(body, nameAt, nameLength, encoding_) : std::u16string();
  if (biff2) {
    // The short form stores built-in names as text. They become a single character holding the
    // code, so print_area in any case turns into character 6.
    if (const std::int32_t code = BuiltInNameCode24(name); code >= 0) {
      name = std::u16string(1, static_cast<char16_t>(code));
      options |= TNameRecord::kBuiltIn;
    }
  }
  // The length is written into one byte below.
  if (name.size() > 255) name.resize(255);
  std::vector<std::uint8_t> tokens;
  std::int32_t convertedLength = 0;
  // Counted in bytes of the file, not in decoded characters, which can be fewer in a multi-byte
  // encoding.
  const std::size_t tokensAt = nameAt + nameLength;
  // A name without tokens is still loaded, with a formula length of 0.
  if (body.size() > tokensAt && tokenLength > 0) {
    if (tokensAt + static_cast<std::size_t>(tokenLength) > body.size())
      XlsMessages::ThrowException(kFileInvalid24);
    const std::span<const std::uint8_t> rest = body.subspan(tokensAt);
    TBiff5FormulaConverter converter;
    converter.LoadBiff5(rest, 0, true, biff2 ? 2 : FormulaVersion(), encoding_, true, &inFileList_,
                        externSheets_, tokenLength);
    tokens = converter.Bytes();
    convertedLength = converter.Get_Size() - converter.Get_ExtraSize();
  }
  const bool local = (options & TNameRecord::kBuiltIn) != 0;
  std::vector<std::uint8_t> out(14, 0);
  TOldFileBytes::PutWord(out, 0, options);
  out[2] = static_cast<std::uint8_t>(shortcut);
  out[3] = static_cast<std::uint8_t>(name.size());
  TOldFileBytes::PutWord(out, 4, convertedLength);
  // Built-in names belong to sheet 1, the sheet of the file; 0 makes the others global.
  TOldFileBytes::PutWord(out, 8, local ? 1 : 0);
  TOldFileBytes::AppendChars(out, name);
  out.insert(out.end(), tokens.begin(), tokens.end());
  Get_Dispatcher().LoadIntoWorkbook(
      TNameRecord::CreateFromBiff8(context_.Xls, 0x0018, out, context_.FunctionCache));
}

// Collects the notes; AfterLoaded passes them on. A body under six bytes is ignored.
void TXls2_4RecordLoader::LoadNote(TReadRecord& r) {
  const std::span<const std::uint8_t> body(r.Data);
  if (body.size() < 6) return;
  const std::int32_t row = TOldFileBytes::Word(body, 0);
  const std::int32_t length = TOldFileBytes::Word(body, 4);
  if (row == kNoteContinued24) {
    // The rest of a long note: the piece's own length, then its characters.
    if (noteOpen_ && !notes_.empty())
      notes_.back()->Text += TOldFileBytes::Decode(body, 6, static_cast<std::size_t>(length), encoding_);
    return;
  }
  notes_.push_back(std::make_unique<TBiff5NoteRecord>(row, TOldFileBytes::Word(body, 2), length));
  notes_.back()->Text = TOldFileBytes::Decode(body, 6, static_cast<std::size_t>(length), encoding_);
  noteOpen_ = true;
}

// Takes a body already in the 16-byte layout. The checksum runs over these converted bytes, so the
// order of calls matters to it.
void TXls2_4RecordLoader::LoadXF(std::vector<std::uint8_t> body) {
  if (borders24_ == nullptr || fills24_ == nullptr) XlsMessages::ThrowException(XlsErr{0});
  Get_Dispatcher().LoadIntoWorkbook(
      TXFRecord::CreateFromBiff5(0x00E0, body, *borders24_, *fills24_, context_.XFMap));
  TXFCRCRecord::UpdateCRC(body, xfCrc_);
  ++xfCount_;
}

void TXls2_4RecordLoader::LoadXF2(TReadRecord& r) {
  const std::span<const std::uint8_t> body(r.Data);
  // Just the first format record makes extra ones. It yields three formats, so the file's format 0
  // ends up at 2 and format 1 at 3, which is why indexes elsewhere are raised by 2.
  if (xfCount_ > 0) {
    LoadXF(GetXF2(body, false, false));
    return;
  }
  // The file's formats come after a style and a plain cell format of their own.
  if (borders24_ == nullptr || fills24_ == nullptr) XlsMessages::ThrowException(XlsErr{0});
  Get_Dispatcher().LoadIntoWorkbook(
      TXFRecord::CreateFromBiff5(0x00E0, GetXF2(body, true, true), *borders24_, *fills24_, context_.XFMap));
  // The plain cell format goes before the file's own, and both wait for the next FlushPendingXFs.
  pendingXFs_.push_back(GetXF2(body, false, true));
  pendingXFs_.push_back(GetXF2(body, false, false));
  xfCount_ += 3;
}

// A case that breaks has rewritten r, which then goes to LoadBiff8Record at the end; one that
// returns has dealt with the record or skips it. body is a view of r.Data, so a new body is built
// apart and stored last, after which body must not be read.
void TXls2_4RecordLoader::LoadConverted(TReadRecord& r, TRCX* rcx, bool inGlobals) {
  const std::span<const std::uint8_t> body(r.Data);
  IRecordDispatcher& dispatcher = Get_Dispatcher();
  std::vector<std::uint8_t> out;
  switch (r.Id) {
    case 0x0001:
      out = Resized24(body, 6);
      SetBiff2CellXF(out);
      r.Data = std::move(out);
      r.Id = 0x0201;
      break;
    case 0x0002: {
      if (body.size() < 9) XlsMessages::ThrowException(kFileInvalid24);
      // The value is an unsigned word, 0 to 65535. It becomes an RK cell where EncodeRK can
      // express it and a full double otherwise.
      const double value = TOldFileBytes::Word(body, 7);
      out = Resized24(body, 6);
      SetBiff2CellXF(out);
      std::int32_t rk = 0;
      if (TRKRecord::EncodeRK(rk, value)) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(rk >> (8 * i)));
        r.Id = 0x027E;
      } else {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        out.insert(out.end(), bytes, bytes + sizeof(double));
        r.Id = 0x0203;
      }
      r.Data = std::move(out);
      break;
    }
    case 0x0003:
    case 0x0005:
      if (body.size() < 8) XlsMessages::ThrowException(kFileInvalid24);
      out.assign(body.begin(), body.begin() + 6);
      // Skips byte 6, the last of three attribute bytes, so the value follows the two-byte format
      // index.
      AppendTail(out, body, 7);
      SetBiff2CellXF(out);
      r.Data = std::move(out);
      r.Id = r.Id == 0x0003 ? 0x0203 : 0x0205;
      break;
    case 0x0004:
      if (body.size() < 8) XlsMessages::ThrowException(kFileInvalid24);
      StrOps::GetBiff8StringFromBiff5(false, body, 6, 7, encoding_, out);
      // Runs on the converted body, whose first six bytes are still those of the file.
      SetBiff2CellXF(out);
      r.Data = std::move(out);
      r.Id = 0x0204;
      break;
    case 0x0204:
      StrOps::GetBiff8StringFromBiff5(true, body, 6, encoding_, out);
      r.Data = std::move(out);
      break;
    case 0x0006:
    case 0x0206:
    case 0x0406:
      LoadFormula(r, rcx);
      return;
    case 0x0007:
    case 0x0207:
      // The old id selects how the string is read, so it must be tested before r.Id is set.
      StrOps::GetBiff8StringFromBiff5(r.Id == 0x0207, body, 0, encoding_, out);
      r.Data = std::move(out);
      r.Id = 0x0207;
      break;
    case 0x0008:
      r.Data = GetRow2(body);
      r.Id = 0x0208;
      break;
    case 0x0014:
    case 0x0015:
      StrOps::GetBiff8StringFromBiff5(false, body, 0, encoding_, out);
      r.Data = std::move(out);
      break;
    case 0x0017: {
      std::u16string text;
      if (!body.empty()) text = TOldFileBytes::Decode(body, 1, body[0], encoding_);
      // An empty body still adds an entry, so that later ones keep their positions in the list the
      // formula converter uses.
      inFileList_.Add(std::move(text));
      return;
    }
    case 0x0018:
    case 0x0218:
      LoadName(r);
      return;
    case 0x001A:
    case 0x001B:
      r.Data = PageBreakToBiff8(body);
      break;
    case 0x001C:
      LoadNote(r);
      return;
    case 0x001E:
    case 0x041E: {
      std::u16string format;
      StrOps::GetBiff5String(false, body, r.Id == 0x041E ? 2 : 0, encoding_, format);
      const std::u16string fileName = context_.Xls != nullptr ? context_.Xls->Get_ActiveFileName() : u"";
      // Formats get their numbers from the order they arrive in, starting where formatCount_
      // stands.
      dispatcher.LoadIntoWorkbook(std::make_unique<TFormatRecord>(format, formatCount_++, true, fileName));
      return;
    }
    case 0x0020: {
      const std::vector<std::int32_t> xfs = GetColumnDefaultXFs(body);
      dispatcher.LoadTColumnDefaultRecordIntoSheet(TOldFileBytes::Word(body, 0), xfs);
      return;
    }
    case 0x0021:
    case 0x0221:
      LoadArray(r, rcx);
      return;
    case 0x0024:
      r.Data = GetColWidth2(body);
      r.Id = 0x007D;
      // Both column records get this bit. Here the body has twelve bytes from GetColWidth2; the
      // other case has to test the length.
      r.Data[8] |= 2;
      break;
    case 0x007D:
      if (body.size() >= 10) r.Data[8] |= 2;
      break;
    case 0x0025:
      r.Data = ConvertBiff2DefRowHeight(body);
      r.Id = 0x0225;
      break;
    case 0x002F:
      // ThrowException does not return, so this case and the next do not run on into the fonts.
      XlsMessages::ThrowException(XlsErr{54});
    case 0x003C:
      XlsMessages::ThrowException(kFileInvalid24);
    case 0x0031:
    case 0x0231: {
      const std::vector<std::uint8_t> font = GetFontDataBiff24(body, r.Id == 0x0031);
      auto record = std::make_unique<TFontRecord>(0x0031, font, encoding_);
      // Ownership passes to the dispatcher; the plain pointer lets a following colour record reach
      // the font.
      TFontRecord* kept = record.get();
      dispatcher.LoadIntoWorkbook(std::move(record));
      if (r.Id == 0x0031) lastFont2_ = kept;
      return;
    }
    case 0x0045:
      if (lastFont2_ != nullptr) {
        const TExcelColor color =
            TExcelColor::FromBiff8ColorIndex(ConvertColor(TOldFileBytes::Word(body, 0)));
        if (globals_ != nullptr) {
          // With globals the change goes through the workbook's font list; without them the field
          // is set directly.
          lastFont2_->SetColor(globals_->Get_Fonts(), color);
        } else {
          lastFont2_->Color = color;
        }
      }
      lastFont2_ = nullptr;
      return;
    case 0x0036:
    case 0x0037: {
      // The two table forms hold one or two input cells of four bytes, so they need 8 + 4 or 8 + 8
      // bytes. Both end up as one 16-byte record.
      if (body.size() < (r.Id == 0x0036 ? 12u : 16u)) XlsMessages::ThrowException(kFileInvalid24);
      out.assign(16, 0);
      std::copy_n(body.begin(), 7, out.begin());
      if (r.Id == 0x0036) {
        // One input cell: byte 7 tells the direction and becomes bit 2. The form with two cells
        // sets bit 3 instead.
        if (body[7] != 0) out[6] |= 4;
        std::copy_n(body.begin() + 8, 4, out.begin() + 8);
      } else {
        out[6] |= 8;
        std::copy_n(body.begin() + 8, 8, out.begin() + 8);
      }
      r.Data = std::move(out);
      r.Id = 0x0236;
      break;
    }
    case 0x003D:
      r.Data = Biff4To8Windows1(body);
      break;
    case 0x003E:
      dispatcher.LoadIntoSheet(CreateWindow2RecordBiff2(body), rcx);
      return;
    case 0x023E:
      dispatcher.LoadIntoSheet(CreateWindow2Record(body), rcx);
      return;
    case 0x0042:
      if (callerEncoding_ == nullptr) {
        // An unknown code page leaves the current encoding in place. Assigning ownEncoding_ frees
        // the old object, so encoding_ must be pointed at the new one at once.
        if (std::unique_ptr<TEncoding> page = TOldCodePages::ForCodePage(TOldFileBytes::Word(body, 0))) {
          ownEncoding_ = std::move(page);
          encoding_ = ownEncoding_.get();
        }
      }
      return;
    case 0x0043:
      LoadXF2(r);
      return;
    case 0x0243:
      LoadXF(GetXF3(body));
      return;
    case 0x0443:
      LoadXF(GetXF4(body));
      return;
    case 0x00E0:
      LoadXF(Resized24(body, 16));
      return;
    case 0x0044:
      // Stays in force for later cells whose own index is 63, until another such record.
      ixfe_ = TOldFileBytes::Word(body, 0);
      return;
    case 0x005B:
      if (body.size() > 4) {
        StrOps::GetBiff8StringFromBiff5(false, body, 4, encoding_, out);
        r.Data = std::move(out);
      }
      LoadBiff8Record(r, rcx, true);
      return;
    case 0x005C: {
      r.Data = TOldFileBytes::WriteAccessBody(body, encoding_);
      break;
    }
    case 0x005D: {
      // A body too short to hold a type gets -1 and is reported as a general drawing object.
      const std::int32_t type = body.size() >= 6 ? TOldFileBytes::Word(body, 4) : -1;
      switch (type) {
        case 8:
          // The object waits for the image data that should be the next record; LoadRecord has
          // saved the id, so moving r is allowed.
          pendingPicture_ = std::make_unique<TReadRecord>(std::move(r));
          break;
        case 5:
          Dropped(u"charts");
          break;
        case 6:
          Dropped(u"text boxes");
          break;
        case 7:
          Dropped(u"buttons");
          break;
        default:
          Dropped(u"drawing objects");
          break;
      }
      return;
    }
    case kImData24: {
      if (!pendingPicture_) return;
      std::vector<std::uint8_t> data = r.Data;
      // Large images are split over continuation records, which are joined before the picture is
      // added.
      for (TContinueRecord* c = r.Chain.get(); c != nullptr; c = c->Continue.get())
        data.insert(data.end(), c->Data.begin(), c->Data.end());
      if (objects_ != nullptr) {
        objects_->AddPicture(0, pendingPicture_->Data, data);
      } else {
        Dropped(u"pictures");
      }
      pendingPicture_.reset();
      return;
    }
    case 0x00A1:
      r.Data = Biff4SetupToBiff8(body);
      break;
    case 0x0293:
      dispatcher.LoadIntoWorkbook(std::make_unique<TStyleRecord>(body, context_.XFMap, encoding_));
      return;
    default:
      if (WorkbookSide24(r.Id)) {
        LoadBiff8Record(r, rcx, true);
        return;
      }
      // A record whose layout has changed and that no case converts is skipped without a report.
      if (!TOldRecordLayouts::SameSinceBiff4(r.Id)) return;
      break;
  }
  LoadBiff8Record(r, rcx, inGlobals);
}

// Chart records are read and discarded; Finish still runs so that reading goes on as after other
// records.
std::unique_ptr<TBaseRecord> TXls2_4RecordLoader::LoadChartRecord(TRCX* rcx) {
  TReadRecord r = ReadRecord(rcx);
  Finish(r.Id);
  return nullptr;
}

std::unique_ptr<TxBaseRecord> TXls2_4RecordLoader::LoadxBaseRecord() {
  // Not supported for these formats: this and the next two loaders raise an error instead of
  // returning a record.
  XlsMessages::ThrowException(XlsErr{0});
}

std::unique_ptr<TBaseRecord> TXls2_4RecordLoader::LoadDrawingRecord() {
  XlsMessages::ThrowException(XlsErr{0});
}

std::unique_ptr<TBaseRecord> TXls2_4RecordLoader::LoadCellForChartRecord(TRCX&) {
  XlsMessages::ThrowException(XlsErr{0});
}

std::unique_ptr<TBOFRecord> TXls2_4RecordLoader::LoadBOFRecord() {
  // Tested before ReadRecord, which moves on to the next header.
  const bool bof = header_.Id == kBof24;
  TReadRecord r = ReadRecord(nullptr);
  std::unique_ptr<TBOFRecord> result;
  if (bof) {
    if (r.Data.size() >= 2 && TOldFileBytes::Word(r.Data, 0) == 0x0600 && callerEncoding_ == nullptr)
      encoding_ = nullptr;
    // A new sheet BOF is made, and nothing of the file's own body goes into it. For another record
    // the result is null.
    result = TBOFRecord::CreateSheetFromBiff2_4();
  }
  Finish(r.Id);
  return result;
}

void TXls2_4RecordLoader::MoveToSheet(std::int32_t, TWorkbookGlobals&) {
  XlsMessages::ThrowException(XlsErr{0});
}

void TXls2_4RecordLoader::FinishLoading(TWorkbookGlobals& globals) {
  // Formats still pending when no record followed them must be in the workbook before the required
  // records are completed and duplicates are resolved.
  if (HasDispatcher()) FlushPendingXFs();
  globals.EnsureRequiredRecords(true);
  globals.MakeXFUnique();
  // Runs last, when the workbook's final number of sheets is known.
  externSheets_.RegisterAll(globals.Get_SheetCount(), globals.Get_References());
}

void TXls2_4RecordLoader::AfterLoaded() {
  TXlsRecordLoader::AfterLoaded();
  // With no notes and no objects_ the other branch runs, but its loop is empty, so the null
  // pointer is not used.
  if (!notes_.empty() && objects_ == nullptr) {
    reporter_.Report(sheetName_, u"notes");
  } else {
    for (const auto& note : notes_) objects_->SetComment(0, note->Row, note->Col, note->Text);
  }
  notes_.clear();
}

}  // namespace tabulon
