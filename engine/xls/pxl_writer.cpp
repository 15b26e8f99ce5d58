/*
 * Saves a workbook as Pocket Excel by translating a finished BIFF8 stream record by record. The
 * stream is split into ids and body views, and one index then moves forward over them: first
 * through the workbook globals, which fill the sheet list and the shared strings, then through the
 * sheets, whose cells and formulas need both. Fonts, number formats and cell formats are written
 * from the workbook model, not from the stream. Known content that the format cannot hold is
 * dropped, cut or replaced by its value, with a warning if there is a listener.
 */
#include "engine/xls/pxl_writer.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "engine/core/tbn_strings.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/biff5_formula_converter.h"
#include "engine/model/references.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/records/pxl_stream.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

namespace {

// One of the two words the loader takes as file version 2, the version with UTF-16LE texts.
constexpr std::uint16_t kPxlVersionWord = 0x010F;
constexpr std::size_t kPxlMaxText = 255;
constexpr std::int32_t kPxlFirstCustomFormat = 233;

// A read past the end of a body raises error 4, so a record cut short stops the save instead of
// giving a wrong value.
std::uint16_t W8(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 2 > b.size()) XlsMessages::ThrowException(XlsErr{4});
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t D8(std::span<const std::uint8_t> b, std::size_t at) {
  return W8(b, at) | (static_cast<std::uint32_t>(W8(b, at + 2)) << 16);
}
std::uint8_t B8(std::span<const std::uint8_t> b, std::size_t at) {
  if (at >= b.size()) XlsMessages::ThrowException(XlsErr{4});
  return b[at];
}

// A string as the current format stores it inside one record: flags, then one or two bytes a
// character; rich-text runs and extensions after it are skipped by the caller's layout.
std::u16string RecordChars(std::span<const std::uint8_t> b, std::size_t at, std::size_t count,
                           std::size_t& end) {
  // The flags byte is at the given offset, and its bit 0 chooses two bytes a character. On return
  // end is the offset just past the characters: a name of 3 one-byte characters with its flags at
  // 14 ends at 18, where Name then finds the formula tokens.
  const bool wide = (B8(b, at) & 1) != 0;
  std::size_t p = at + 1;
  std::u16string text(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) {
    text[i] = wide ? static_cast<char16_t>(W8(b, p)) : static_cast<char16_t>(B8(b, p));
    p += wide ? 2 : 1;
  }
  end = p;
  return text;
}

// The shared strings, read across the SST record and its CONTINUE records; a continuation that
// splits a string's characters starts with a new flags byte.
class TPxlSstReader {
 public:
  explicit TPxlSstReader(std::vector<std::span<const std::uint8_t>> segments) : segs_(std::move(segments)) {}

  std::vector<std::u16string> ReadAll() {
    std::vector<std::u16string> out;
    // The first count is the number of uses in the cells; the second, read next, is the number of
    // distinct strings stored here.
    Skip(4);
    const std::uint32_t unique = Dword();
    // Data that ends between two strings stops the loop and leaves a shorter list, while data that
    // ends inside a string raises error 4 from Next.
    for (std::uint32_t i = 0; i < unique && !AtEnd(); ++i) {
      const std::uint16_t count = Word();
      const std::uint8_t flags = Byte();
      const std::uint16_t runs = (flags & 0x08) != 0 ? Word() : 0;
      const std::uint32_t ext = (flags & 0x04) != 0 ? Dword() : 0;
      bool wide = (flags & 1) != 0;
      std::u16string text(count, u'\0');
      for (std::size_t c = 0; c < count; ++c) {
        // The segment change is made here and not left to Byte, which would take the flags byte of
        // the continuation for a character. The width is read again because a string begun with
        // one byte a character may go on with two.
        if (pos_ >= Seg().size()) {
          Next();
          wide = (Byte() & 1) != 0;
        }
        text[c] = wide ? static_cast<char16_t>(Byte() | (Byte() << 8)) : static_cast<char16_t>(Byte());
      }
      // Formatting runs (4 bytes each) and the extension data follow the characters and must be
      // passed to reach the next string: 2 runs and no extension skip 8 bytes. They may cross into
      // a continuation, where no new flags byte is expected.
      Skip(static_cast<std::size_t>(runs) * 4 + ext);
      out.push_back(std::move(text));
    }
    return out;
  }

 private:
  std::span<const std::uint8_t> Seg() const { return segs_[seg_]; }
  bool AtEnd() const { return seg_ >= segs_.size() || (seg_ + 1 == segs_.size() && pos_ >= Seg().size()); }
  void Next() {
    if (seg_ + 1 >= segs_.size()) XlsMessages::ThrowException(XlsErr{4});
    ++seg_;
    pos_ = 0;
  }
  // Moves on over used-up and empty segments, and raises error 4 through Next when none is left.
  std::uint8_t Byte() {
    while (pos_ >= Seg().size()) Next();
    return Seg()[pos_++];
  }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  std::uint32_t Dword() { return Word() | (static_cast<std::uint32_t>(Word()) << 16); }
  void Skip(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) static_cast<void>(Byte());
  }

  std::vector<std::span<const std::uint8_t>> segs_;
  std::size_t seg_ = 0;
  std::size_t pos_ = 0;
};

// Decodes the packed 4-byte number of RK cells. Bit 1 set means a signed integer in the upper 30
// bits, otherwise those bits are the top of a double; bit 0 means the value was stored times 100.
// 0x1EF has both bits set and holds 123, which gives 1.23.
double RkValue(std::uint32_t rk) {
  double value = 0;
  if ((rk & 2) != 0) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 1) != 0 ? value / 100 : value;
}

// Columns count from 0 and letters have no zero digit, hence the c - 1 in each round. Row 4,
// column 27 starts with c = 28, gives B, goes on with c = 1, gives A, and ends as AB5.
std::u16string CellName(std::int32_t row, std::int32_t col) {
  std::u16string letters;
  for (std::int32_t c = col + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char16_t>(u'A' + (c - 1) % 26));
  return letters + IntToString(row + 1);
}

// Made for one save: sheets_ and reported_ grow while Write runs and are not cleared. It keeps
// references to the caller's save data, workbook and output, which must outlive it.
class TPxlWriter {
 public:
  TPxlWriter(const TSaveData& saveData, TWorkbookGlobals& globals, TExcelFile* xls, TPxlStream& out)
      : saveData_(saveData), globals_(globals), xls_(xls), out_(out) {}

  void Write(std::span<const std::uint8_t> biff8);

 private:
  // Body is a view into the caller's BIFF8 bytes, not a copy, so those bytes must stay unchanged
  // for the whole save.
  struct TRec {
    std::uint16_t Id;
    std::span<const std::uint8_t> Body;
  };

  static std::vector<TRec> Split(std::span<const std::uint8_t> biff8);
  void WriteGlobals(const std::vector<TRec>& recs, std::size_t& i);
  void WriteCellXFs();
  void WriteSheet(const std::vector<TRec>& recs, std::size_t& i, const std::u16string& sheetName);
  static void SkipSubstream(const std::vector<TRec>& recs, std::size_t& i);

  std::uint16_t CellXF(std::uint16_t biff8) const;
  void Head(std::uint8_t id, std::uint16_t row, std::uint16_t col, std::uint16_t biff8XF);
  void Number(std::uint16_t row, std::uint16_t col, std::uint16_t xf, double value);
  void Label(std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::u16string text);
  void Text16(std::u16string text);
  void Formula(std::span<const std::uint8_t> body, const std::vector<TRec>& recs, std::size_t& i);
  void Name(std::span<const std::uint8_t> body);
  void LeftOut(const std::u16string& sheet, const std::u16string& kind);

  const TSaveData& saveData_;
  TWorkbookGlobals& globals_;
  TExcelFile* xls_;
  TPxlStream& out_;
  std::vector<std::u16string> sst_;
  // Sheets in file order, with whether each is a worksheet the file keeps.
  std::vector<std::pair<std::u16string, bool>> sheets_;
  // What 3-D references become: each sheet's index among the kept ones, -1 when left out.
  std::vector<std::int32_t> SheetMap() const;
  // Pairs of sheet and kind already handled by LeftOut, so that a sheet with 200 notes gives one
  // warning.
  std::set<std::pair<std::u16string, std::u16string>> reported_;
  // The sheet being written, kept for the warning texts of Formula.
  std::u16string sheetName_;
};

// For a worksheet, a chart sheet and a worksheet the map is 0, -1, 1. It is right only after the
// sheet records of the globals have been read.
std::vector<std::int32_t> TPxlWriter::SheetMap() const {
  std::vector<std::int32_t> map;
  std::int32_t kept = 0;
  for (const auto& sheet : sheets_) map.push_back(sheet.second ? kept++ : -1);
  return map;
}

// Cuts the stream at its 4-byte headers, id and then body size. A body that reaches past the end
// raises error 4; fewer than 4 bytes left at the end are ignored.
std::vector<TPxlWriter::TRec> TPxlWriter::Split(std::span<const std::uint8_t> biff8) {
  std::vector<TRec> recs;
  std::size_t p = 0;
  while (p + 4 <= biff8.size()) {
    const std::uint16_t id = W8(biff8, p);
    const std::uint16_t size = W8(biff8, p + 2);
    if (p + 4 + size > biff8.size()) XlsMessages::ThrowException(XlsErr{4});
    recs.push_back({id, biff8.subspan(p + 4, size)});
    p += 4u + size;
  }
  return recs;
}

// An empty sheet name stands for the workbook as a whole and leaves the sheet out of the message.
void TPxlWriter::LeftOut(const std::u16string& sheet, const std::u16string& kind) {
  if (!reported_.emplace(sheet, kind).second) return;
  if (!TTabulonTrace::HasListeners()) return;
  std::u16string message = u"The Pocket Excel file is saved without " + kind;
  if (!sheet.empty()) message += u" of the sheet \"" + sheet + u"\"";
  message += u": the format cannot hold them.";
  TTabulonTrace::Write(std::make_unique<TXlsxContentLeftOutError>(std::move(message), sheet, kind));
}

std::uint16_t TPxlWriter::CellXF(std::uint16_t biff8) const {
  // The inverse of the numbering the binary save gave cell formats: past the style formats.
  if (biff8 == 15) return 0;
  const std::int64_t base = static_cast<std::int64_t>(saveData_.StyleXFMap.size()) +
                            (saveData_.CellXFOffsets.empty() ? 0 : saveData_.CellXFOffsets[0]);
  // With a base of 21, stream index 24 is cell format 3. An index at or below the base, or past
  // the workbook's cell formats, falls back to 0. The signed 64-bit type lets the difference go
  // below zero without wrapping.
  const std::int64_t xf = biff8 - base;
  if (xf <= 0 || xf >= globals_.Get_CellXFs().Get_Count()) return 0;
  return static_cast<std::uint16_t>(xf);
}

// Writes the id and the five bytes that cell records begin with. The format passed in is still the
// BIFF8 index and is mapped here, so callers must not map it first. BIFF8 sheets have 256 columns,
// which is why one byte holds the column.
void TPxlWriter::Head(std::uint8_t id, std::uint16_t row, std::uint16_t col, std::uint16_t biff8XF) {
  out_.WriteByte(id);
  out_.Write16(row);
  out_.WriteByte(static_cast<std::uint8_t>(col));
  out_.Write16(CellXF(biff8XF));
}

void TPxlWriter::Number(std::uint16_t row, std::uint16_t col, std::uint16_t xf, double value) {
  Head(0x03, row, col, xf);
  std::uint8_t bytes[8];
  std::memcpy(bytes, &value, 8);
  out_.Write(bytes, 0, 8);
}

// Used for labels and for the string results of formulas. The warning is made before the cut
// because it reports the original length.
void TPxlWriter::Text16(std::u16string text) {
  if (text.size() > kPxlMaxText) {
    if (TTabulonTrace::HasListeners())
      TTabulonTrace::Write(std::make_unique<TXlsTextCutError>(
          u"A text of " + IntToString(static_cast<std::int32_t>(text.size())) +
              u" characters is saved in the Pocket Excel file cut to 255.",
          static_cast<std::int32_t>(text.size()), static_cast<std::int32_t>(kPxlMaxText)));
    text.resize(kPxlMaxText);
  }
  out_.WriteString16(text);
}

void TPxlWriter::Label(std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::u16string text) {
  // The body's count word is the text's own count; the text follows it without one.
  Head(0x04, row, col, xf);
  Text16(std::move(text));
}

// Writes a formula with converted tokens, or its last calculated value if the tokens cannot be
// converted. The BIFF8 body has the result at 6, the options at 14, the token length at 20 and the
// tokens from 22 on. The index is a reference because the string result in the next record is
// consumed here too.
void TPxlWriter::Formula(std::span<const std::uint8_t> body, const std::vector<TRec>& recs, std::size_t& i) {
  const std::uint16_t row = W8(body, 0);
  const std::uint16_t col = W8(body, 2);
  const std::uint16_t xf = W8(body, 4);
  const std::uint16_t length = W8(body, 20);
  if (22u + length > body.size()) XlsMessages::ThrowException(XlsErr{4});
  TBiff5FormulaConverter converter;
  // References to sheets that are left out must not point at another sheet, so the converter gets
  // the map from old to kept indexes.
  const std::vector<std::int32_t> sheetMap = SheetMap();
  const std::optional<TFormulaErrorValue> error =
      converter.LoadBiff8(body, 22, &globals_.Get_References(), 22 + length, &sheetMap);
  // A reference to another workbook ends the whole save with error 64 and does not fall back to
  // the value.
  if (error && error->ExternalBook) XlsMessages::ThrowException(XlsErr{64});
  // The string result, when the formula has one, is the next record.
  std::u16string text;
  bool hasText = false;
  // Read before the choice below, since both the converted formula and the fallback to a label
  // need the text.
  if (i + 1 < recs.size() && recs[i + 1].Id == 0x0207) {
    ++i;
    std::size_t end = 0;
    text = RecordChars(recs[i].Body, 2, W8(recs[i].Body, 0), end);
    hasText = true;
  }
  // A result whose last word is 0xFFFF is not a number; its first byte then tells the kind.
  const bool special = W8(body, 12) == 0xFFFF;
  // Array constants follow the tokens, which the Pocket Excel form does not count apart.
  if (!error && converter.Get_ExtraSize() == 0) {
    const std::vector<std::uint8_t> tokens = converter.Bytes();
    Head(0x06, row, col, xf);
    // The 8 result bytes are copied as they are, including the marked forms for texts, booleans
    // and errors.
    out_.Write(body, 6, 8);
    out_.WriteByte(static_cast<std::uint8_t>(B8(body, 14)));
    out_.Write16(static_cast<std::uint16_t>(tokens.size()));
    out_.Write(tokens, 0, static_cast<std::int32_t>(tokens.size()));
    if (hasText) {
      out_.WriteByte(0x07);
      Text16(text);
    }
    return;
  }
  if (TTabulonTrace::HasListeners()) {
    const std::u16string cell = CellName(row, col);
    TTabulonTrace::Write(std::make_unique<TXlsxContentLeftOutError>(
        u"The formula at " + cell + u" of the sheet \"" + sheetName_ +
            u"\" is saved in the Pocket Excel file as its value: the format cannot hold it.",
        sheetName_, u"the formula at " + cell));
  }
  if (!special) {
    double value = 0;
    // Reading the token length at offset 20 has already shown that the body is long enough for
    // this copy.
    std::memcpy(&value, body.data() + 6, 8);
    Number(row, col, xf, value);
    return;
  }
  switch (B8(body, 6)) {
    case 0:
      Label(row, col, xf, hasText ? text : std::u16string());
      break;
    case 1:
    // The value is in byte 8 for both kinds, and the second byte written tells them apart: TRUE
    // gives 1 and 0, a division by zero gives 7 and 1.
    case 2:
      Head(0x05, row, col, xf);
      out_.WriteByte(B8(body, 8));
      out_.WriteByte(B8(body, 6) == 2 ? 1 : 0);
      break;
    // Other kinds, such as an empty text, become a label without characters.
    default:
      Label(row, col, xf, std::u16string());
      break;
  }
}

// Writes a defined name with its formula, or leaves it out with a warning. Scopes and sheet
// references are worked out from sheets_, so the sheet records must come before the names in the
// stream.
void TPxlWriter::Name(std::span<const std::uint8_t> body) {
  const std::uint16_t options = W8(body, 0);
  const std::uint8_t nameLength = B8(body, 3);
  const std::uint16_t length = W8(body, 4);
  const std::uint16_t sheet = W8(body, 8);
  std::size_t end = 0;
  const std::u16string name = RecordChars(body, 14, nameLength, end);
  if ((options & 0x0020) != 0) {
    // Built-in names (print areas, filters) have no Pocket Excel form.
    LeftOut(std::u16string(), u"built-in names");
    return;
  }
  if (end + length > body.size()) XlsMessages::ThrowException(XlsErr{4});
  TBiff5FormulaConverter converter;
  const std::vector<std::int32_t> sheetMap = SheetMap();
  const std::optional<TFormulaErrorValue> error =
      converter.LoadBiff8(body, static_cast<std::int32_t>(end), &globals_.Get_References(),
                          static_cast<std::int32_t>(end + length), &sheetMap);
  if (error && error->ExternalBook) XlsMessages::ThrowException(XlsErr{64});
  // Unlike a cell, a name has no stored value to fall back on, so a formula that cannot be
  // converted drops the whole name.
  if (error || converter.Get_ExtraSize() != 0) {
    if (TTabulonTrace::HasListeners())
      TTabulonTrace::Write(std::make_unique<TXlsxContentLeftOutError>(
          u"The name \"" + name +
              u"\" is left out of the Pocket Excel file: the format cannot hold its formula.",
          std::u16string(), u"the name \"" + name + u"\""));
    return;
  }
  // A sheet's own name counts the sheets the file keeps.
  std::uint16_t scope = 0xFFFF;
  if (sheet > 0) {
    if (sheet > sheets_.size() || !sheets_[sheet - 1u].second) {
      LeftOut(std::u16string(), u"names of sheets that are not worksheets");
      return;
    }
    // The stream's sheet number counts from 1 over all sheets, the written one from 1 over the
    // kept ones. With a worksheet, a chart sheet and a worksheet, a name of sheet 3 gets scope 2;
    // a workbook-wide name keeps 0xFFFF.
    scope = 0;
    for (std::size_t k = 0; k < sheet; ++k)
      if (sheets_[k].second) ++scope;
  }
  const std::vector<std::uint8_t> tokens = converter.Bytes();
  out_.WriteByte(0x18);
  // Of the options only bit 0, the hidden flag, is carried over.
  out_.Write16(static_cast<std::uint16_t>(options & 1));
  out_.WriteByte(static_cast<std::uint8_t>(name.size()));
  out_.Write16(static_cast<std::uint16_t>(tokens.size()));
  out_.Write16(scope);
  // The characters go out without a count in front, since the name length is already in the fixed
  // part.
  for (const char16_t c : name) out_.Write16(static_cast<std::uint16_t>(c));
  out_.Write(tokens, 0, static_cast<std::int32_t>(tokens.size()));
}

// Must be entered on a BOF record. It counts nested BOF and EOF pairs and stops on the EOF that
// closes the first BOF, not after it, so the caller has to step past it. Without a closing EOF the
// index ends at the end of the list.
void TPxlWriter::SkipSubstream(const std::vector<TRec>& recs, std::size_t& i) {
  std::int32_t depth = 0;
  for (; i < recs.size(); ++i) {
    if (recs[i].Id == 0x0809) ++depth;
    if (recs[i].Id == 0x000A && --depth == 0) return;
  }
}

void TPxlWriter::WriteCellXFs() {
  // Built-in formats the file's table lacks go as formats of its own after the stored ones, which the
  // file numbers by their order from 233 on.
  TFormatRecordList& formats = globals_.Get_Formats();
  std::int32_t next = kPxlFirstCustomFormat;
  // Counts the formats WriteGlobals writes, by the same walk. With 3 of them stored as 233 to 235,
  // the first added format gets 236. Both loops must skip the same entries or the numbers will
  // point at the wrong formats.
  for (std::int32_t f = formats.Get_IsEmpty() ? 0 : formats.Get_MinId(); f < formats.Get_Count(); ++f)
    if (formats.Get_Item(f) != nullptr) ++next;
  std::map<std::u16string, std::uint16_t> added;
  TXFRecordList& xfs = globals_.Get_CellXFs();
  for (std::int32_t x = 0; x < xfs.Get_Count(); ++x) {
    const TXFRecord* xf = xfs.Get_Item(x);
    if (xf == nullptr) continue;
    const std::u16string text = formats.Format(xf->FormatIndex);
    // Formats are compared by text, so two cell formats with the same missing text share one added
    // record.
    if (text.empty() || formats.GetPxlIndex(text) != 0 || added.contains(text)) continue;
    // The record's id is not written: its place among the file's formats is its number.
    const TFormatRecord record(text, 0, false, std::u16string());
    const std::vector<std::uint8_t> bytes = record.GetPxlBytes();
    out_.Write(bytes, 0, static_cast<std::int32_t>(bytes.size()));
    added.emplace(text, static_cast<std::uint16_t>(next++));
  }
  for (std::int32_t x = 0; x < xfs.Get_Count(); ++x)
    if (const TXFRecord* xf = xfs.Get_Item(x)) {
      std::vector<std::uint8_t> bytes = xf->GetPxlBytes(globals_);
      if (const auto it = added.find(formats.Format(xf->FormatIndex)); it != added.end()) {
        // Byte 0 is the record id and bytes 1 and 2 the font, so the number format is the
        // little-endian word at 3. It is replaced because the model's own bytes do not know the
        // number given above.
        bytes[3] = static_cast<std::uint8_t>(it->second);
        bytes[4] = static_cast<std::uint8_t>(it->second >> 8);
      }
      out_.Write(bytes, 0, static_cast<std::int32_t>(bytes.size()));
    }
}

// Handles the records up to the EOF of the globals and leaves the index just past it. Records
// without a case here are dropped.
void TPxlWriter::WriteGlobals(const std::vector<TRec>& recs, std::size_t& i) {
  // The stream has one record for each font, format and cell format. The first of a kind triggers
  // writing the whole list from the model, and the flags make the later ones do nothing.
  bool fontsDone = false, formatsDone = false, xfsDone = false;
  for (; i < recs.size(); ++i) {
    const TRec& r = recs[i];
    switch (r.Id) {
      case 0x0809:
        out_.WriteByte(0x09);
        out_.Write16(kPxlVersionWord);
        out_.Write16(0x0005);
        break;
      case 0x003D:
        out_.WriteByte(0x3D);
        out_.Write16(0);
        out_.Write16(W8(r.Body, 10));
        break;
      case 0x008C:
        out_.WriteByte(0x8C);
        out_.Write(r.Body, 0, 4);
        break;
      case 0x0031:
        // Fonts, formats and cell formats come from the model in the file's numbering.
        if (fontsDone) break;
        fontsDone = true;
        for (std::int32_t f = 0; f < globals_.Get_Fonts().Get_Count(); ++f)
          if (const TFontRecord* font = globals_.Get_Fonts().Get_Item(f)) {
            const std::vector<std::uint8_t> bytes = font->GetPxlBytes(xls_);
            out_.Write(bytes, 0, static_cast<std::int32_t>(bytes.size()));
          }
        break;
      case 0x041E: {
        if (formatsDone) break;
        formatsDone = true;
        TFormatRecordList& formats = globals_.Get_Formats();
        for (std::int32_t f = formats.Get_IsEmpty() ? 0 : formats.Get_MinId(); f < formats.Get_Count(); ++f)
          if (const TFormatRecord* format = formats.Get_Item(f)) {
            const std::vector<std::uint8_t> bytes = format->GetPxlBytes();
            out_.Write(bytes, 0, static_cast<std::int32_t>(bytes.size()));
          }
        break;
      }
      case 0x00E0:
        if (xfsDone) break;
        xfsDone = true;
        WriteCellXFs();
        break;
      case 0x0022:
        // The date numbers in the cells are written unchanged, so the loss of the setting shifts
        // them and has to be reported.
        if (B8(r.Body, 0) != 0 && TTabulonTrace::HasListeners())
          TTabulonTrace::Write(std::make_unique<TXlsxContentLeftOutError>(
              u"The Pocket Excel file is saved without the 1904 date system: the format cannot hold it, "
              u"so its dates read four years earlier.",
              std::u16string(), u"the 1904 date system"));
        break;
      case 0x0085: {
        std::size_t end = 0;
        const std::u16string name = RecordChars(r.Body, 7, B8(r.Body, 6), end);
        const bool worksheet = B8(r.Body, 5) == 0;
        // Added before the worksheet test, so that positions in sheets_ stay those of the stream;
        // Name, SheetMap and Write index it that way.
        sheets_.emplace_back(name, worksheet);
        if (!worksheet) {
          LeftOut(name, u"sheets that are not worksheets");
          break;
        }
        out_.WriteByte(0x85);
        out_.WriteByte(static_cast<std::uint8_t>(B8(r.Body, 4) & 3));
        out_.WriteString8(name);
        break;
      }
      case 0x00FC: {
        std::vector<std::span<const std::uint8_t>> segments{r.Body};
        while (i + 1 < recs.size() && recs[i + 1].Id == 0x003C) segments.push_back(recs[++i].Body);
        // The continuation records were collected first because a string may run from one into the
        // next. The cells later look up their texts in this list.
        sst_ = TPxlSstReader(std::move(segments)).ReadAll();
        break;
      }
      case 0x0018:
        Name(r.Body);
        break;
      case 0x000A:
        out_.WriteByte(0x0A);
        ++i;
        return;
      default:
        break;
    }
  }
}

// Translates one worksheet substream. It must be entered on the sheet's BOF and leaves the index
// just past the sheet's EOF, ready for the next sheet.
void TPxlWriter::WriteSheet(const std::vector<TRec>& recs, std::size_t& i, const std::u16string& sheetName) {
  sheetName_ = sheetName;
  bool started = false;
  bool selectionDone = false;
  for (; i < recs.size(); ++i) {
    const TRec& r = recs[i];
    const std::span<const std::uint8_t> b = r.Body;
    switch (r.Id) {
      case 0x0809:
        // The first BOF belongs to the sheet itself and a later one opens a nested substream. That
        // one is passed over whole, since its EOF would otherwise end the sheet early; the loop
        // then steps past that EOF.
        if (started) {
          // A chart or other substream inside the sheet.
          LeftOut(sheetName, u"drawings");
          SkipSubstream(recs, i);
          break;
        }
        out_.WriteByte(0x09);
        out_.Write16(kPxlVersionWord);
        out_.Write16(0x0010);
        started = true;
        break;
      case 0x0201:
        Head(0x01, W8(b, 0), W8(b, 2), W8(b, 4));
        break;
      case 0x00BE: {
        const std::uint16_t first = W8(b, 2);
        // Row, first column and the last column at the end take 6 bytes, and the cells between
        // have 2 bytes each: a body of 12 bytes holds 3 blanks. They are written as single blank
        // records.
        const std::size_t count = b.size() < 6 ? 0 : (b.size() - 6) / 2;
        for (std::size_t k = 0; k < count; ++k)
          Head(0x01, W8(b, 0), static_cast<std::uint16_t>(first + k), W8(b, 4 + 2 * k));
        break;
      }
      case 0x0203: {
        // The copy below does not check the length, unlike the other reads.
        if (b.size() < 14) XlsMessages::ThrowException(XlsErr{4});
        double value = 0;
        std::memcpy(&value, b.data() + 6, 8);
        Number(W8(b, 0), W8(b, 2), W8(b, 4), value);
        break;
      }
      case 0x027E:
        Number(W8(b, 0), W8(b, 2), W8(b, 4), RkValue(D8(b, 6)));
        break;
      case 0x00BD: {
        const std::uint16_t first = W8(b, 2);
        // Each cell has 6 bytes, a format and a packed number, so a body of 24 bytes holds 3
        // cells. The formats are at 4, 10 and 16, the numbers at 6, 12 and 18.
        const std::size_t count = b.size() < 6 ? 0 : (b.size() - 6) / 6;
        for (std::size_t k = 0; k < count; ++k)
          Number(W8(b, 0), static_cast<std::uint16_t>(first + k), W8(b, 4 + 6 * k),
                 RkValue(D8(b, 6 + 6 * k)));
        break;
      }
      case 0x00FD: {
        const std::uint32_t index = D8(b, 6);
        // An index past the shared strings gives an empty label, so the cell keeps its format.
        Label(W8(b, 0), W8(b, 2), W8(b, 4), index < sst_.size() ? sst_[index] : std::u16string());
        break;
      }
      case 0x0204: {
        std::size_t end = 0;
        Label(W8(b, 0), W8(b, 2), W8(b, 4), RecordChars(b, 8, W8(b, 6), end));
        break;
      }
      case 0x0205:
        Head(0x05, W8(b, 0), W8(b, 2), W8(b, 4));
        out_.WriteByte(B8(b, 6));
        out_.WriteByte(B8(b, 7));
        break;
      case 0x0006:
        Formula(b, recs, i);
        break;
      case 0x0208: {
        // Options and cell format are read as one 32-bit value, with the format in bits 16 to 27.
        // It counts only if bit 0x80 is set; otherwise the row gets format 0.
        const std::uint32_t options = D8(b, 12);
        out_.WriteByte(0x08);
        out_.Write16(W8(b, 0));
        out_.Write16(W8(b, 6) & 0x7FFF);
        // Hidden whether the row is formatted or not.
        out_.WriteByte((options & 0x20) != 0 ? 1 : 0);
        out_.WriteByte(0);
        out_.Write16((options & 0x80) != 0 ? CellXF(static_cast<std::uint16_t>((options >> 16) & 0x0FFF))
                                           : 0);
        break;
      }
      case 0x007D:
        out_.WriteByte(0x7D);
        out_.Write16(W8(b, 0));
        out_.Write16(W8(b, 2));
        out_.Write16(W8(b, 4));
        out_.Write16(CellXF(W8(b, 6)));
        out_.WriteByte(static_cast<std::uint8_t>(W8(b, 8) & 1));
        break;
      case 0x0225:
        out_.WriteByte(0x25);
        // Bit 1 of the BIFF8 options becomes bit 0 here, the reverse of GetDefaultRowHeightData.
        out_.WriteByte((W8(b, 0) & 2) != 0 ? 1 : 0);
        out_.WriteByte(0);
        out_.Write16(W8(b, 2));
        break;
      case 0x0055:
        out_.WriteByte(0x55);
        out_.Write16(0);
        out_.WriteByte(0);
        // The width goes into the fourth byte, where GetDefColWidthData reads it; the other five
        // bytes are zero.
        out_.WriteByte(static_cast<std::uint8_t>(W8(b, 0)));
        out_.Write16(0);
        break;
      case 0x023E: {
        const std::uint16_t options = W8(b, 0);
        out_.WriteByte(0x3E);
        out_.Write16(W8(b, 2));
        out_.WriteByte(static_cast<std::uint8_t>(W8(b, 4)));
        // The two freeze flags go to separate bytes, under the masks GetWindow2Data tests when the
        // file is read back.
        out_.WriteByte((options & 0x0008) != 0 ? 0x08 : 0);
        out_.WriteByte((options & 0x0100) != 0 ? 1 : 0);
        break;
      }
      case 0x0041:
        out_.WriteByte(0x41);
        // The BIFF8 body has a tenth byte, which the Pocket Excel form lacks.
        out_.Write(b, 0, 9);
        break;
      case 0x001D: {
        // The file keeps one selection a sheet: the active cell and the first range of the first.
        if (selectionDone) break;
        selectionDone = true;
        // The first range follows the pane (1 byte) and the active row, active column, range index
        // and range count (2 bytes each). It is written before the active cell, in the order
        // GetSelectionData reads.
        const std::size_t ref = 9;
        out_.WriteByte(0x1D);
        out_.Write16(W8(b, ref));
        out_.WriteByte(B8(b, ref + 4));
        out_.Write16(W8(b, ref + 2));
        out_.WriteByte(B8(b, ref + 5));
        out_.Write16(W8(b, 1));
        out_.WriteByte(static_cast<std::uint8_t>(W8(b, 3)));
        break;
      }
      case 0x001C:
        LeftOut(sheetName, u"notes");
        break;
      // Several record ids belong to a drawing; giving them the same kind keeps it to one warning
      // a sheet.
      case 0x00EC:
      case 0x005D:
      case 0x01B6:
        LeftOut(sheetName, u"drawings");
        break;
      case 0x00E5:
        LeftOut(sheetName, u"merged cells");
        break;
      case 0x01B8:
        LeftOut(sheetName, u"hyperlinks");
        break;
      case 0x01B2:
      case 0x01BE:
        LeftOut(sheetName, u"data validations");
        break;
      case 0x01B0:
      case 0x01B1:
      case 0x0879:
      case 0x087A:
        LeftOut(sheetName, u"conditional formats");
        break;
      case 0x000A:
        out_.WriteByte(0x0A);
        ++i;
        return;
      default:
        break;
    }
  }
}

// Runs the save in stream order. The globals come first because they fill sheets_, and the
// substreams are then matched to that list by position, so both must be in the same order.
void TPxlWriter::Write(std::span<const std::uint8_t> biff8) {
  const std::vector<TRec> recs = Split(biff8);
  std::size_t i = 0;
  WriteGlobals(recs, i);
  for (std::size_t s = 0; s < sheets_.size() && i < recs.size(); ++s) {
    while (i < recs.size() && recs[i].Id != 0x0809) ++i;
    if (i >= recs.size()) break;
    if (!sheets_[s].second || W8(recs[i].Body, 2) != 0x0010) {
      if (sheets_[s].second) LeftOut(sheets_[s].first, u"sheets that are not worksheets");
      // The skipped sheet still uses up its substream, which keeps the following ones matched to
      // their names. The skip stops on the EOF, hence the step after it.
      SkipSubstream(recs, i);
      ++i;
      continue;
    }
    WriteSheet(recs, i, sheets_[s].first);
  }
}

}  // namespace

// The output is written as the stream is read, so an error raised part way, such as for a
// reference to another workbook, leaves an incomplete file in out that the caller has to discard.
void SaveBiff8StreamAsPxl(std::span<const std::uint8_t> biff8, const TSaveData& saveData,
                          TWorkbookGlobals& globals, TExcelFile* xls, TPxlStream& out) {
  TPxlWriter(saveData, globals, xls, out).Write(biff8);
}

}  // namespace tabulon
