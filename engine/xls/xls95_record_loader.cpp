/*
 * Reads a BIFF5 workbook and hands it on in the 97-2003 layout, record by record. LoadRecord takes
 * the next record and LoadConverted either rewrites its body for LoadBiff8Record, builds a
 * finished record for the dispatcher, or stores what later records need. Order matters: fonts and
 * cell formats must come before the cells, because the character set of a cell's text is found
 * through them, and names and external sheets are collected as texts that the formula conversion
 * looks up. Notes wait until AfterLoaded, and the sheet references gathered from formulas until
 * FinishLoading.
 */
#include "engine/xls/xls95_record_loader.h"

#include <algorithm>
#include <utility>

#include "engine/core/str_ops.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/name_record.h"
#include "engine/model/references.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/encryption_data.h"
#include "engine/records/stream_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/style_records.h"
#include "engine/styles/xf_ext_records.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

namespace {

constexpr std::int32_t kBof95 = 0x0809;
constexpr std::int32_t kEof95 = 0x000A;
constexpr std::int32_t kNoteContinued = 0xFFFF;

}  // namespace

// ---- code pages and reports

std::unique_ptr<TEncoding> TOldCodePages::ForCodePage(std::int32_t value) {
  // Null for 1200 tells the caller to keep its present 8-bit encoding. The values 32768 and 32769
  // are no system code pages, so they are mapped to Mac Roman (10000) and Windows Latin (1252).
  switch (value) {
    case 1200:
      return nullptr;
    case 367:
      return std::make_unique<TEncoding>(20127);
    case 32768:
      return std::make_unique<TEncoding>(10000);
    case 32769:
      return std::make_unique<TEncoding>(1252);
    default:
      return std::make_unique<TEncoding>(value);
  }
}

// Gives the Windows code page of a font's character set, or 0 when the set names none and the
// encoding of the workbook applies.
std::int32_t TOldCodePages::ForCharSet(std::int32_t charSet) {
  switch (charSet) {
    case 128:
      return 932;
    case 129:
      return 949;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 238:
      return 1250;
    default:
      return 0;
  }
}

void TOldFileDroppedReporter::Report(const std::u16string& sheetName, const std::u16string& kind) {
  // Each pair of sheet and kind is reported once, however many records are dropped. The pair is
  // stored before the listener check, so it counts as reported even when nobody listens.
  if (!reported_.emplace(sheetName, kind).second) return;
  if (!TTabulonTrace::HasListeners()) return;
  std::u16string message = u"The file is opened without " + kind;
  if (!sheetName.empty()) message += u" of the sheet \"" + sheetName + u"\"";
  message += u": reading them is not supported yet.";
  TTabulonTrace::Write(std::make_unique<TXlsContentDroppedError>(std::move(message), sheetName, kind));
}

// ---- loader

TXls95RecordLoader::TXls95RecordLoader(IXlsRecordStream& stream, const TRecordLoaderContext& context,
                                       TBorderList* borders, TPatternList* fills,
                                       const TEncoding* callerEncoding, IOldFileObjects* objects)
    : TXlsRecordLoader(stream, context, nullptr, borders, fills),
      callerEncoding_(callerEncoding),
      objects_(objects),
      borders95_(borders),
      fills95_(fills) {
  // encoding_ never owns its target: it points at the caller's encoding or at ownEncoding_. Code
  // page 1252 holds until a CODEPAGE record replaces it.
  if (callerEncoding_ != nullptr) {
    encoding_ = callerEncoding_;
  } else {
    ownEncoding_ = std::make_unique<TEncoding>(1252);
    encoding_ = ownEncoding_.get();
  }
  // Returns the zero-based position of a name in the order its NAME records were read, or -1. Only
  // a to z are folded, so "Rate" finds "RATE", while accented letters must match exactly.
  externTexts_.FindLocalName = [this](const std::u16string& name) -> std::int32_t {
    for (std::size_t i = 0; i < nameTexts_.size(); ++i) {
      const std::u16string& n = nameTexts_[i];
      if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char16_t a, char16_t b) {
            auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
            return up(a) == up(b);
          }))
        return static_cast<std::int32_t>(i);
    }
    return -1;
  };
}

TXls95RecordLoader::~TXls95RecordLoader() = default;

// Empty while no sheet is current or when the sheet has no stored name; the reporter then leaves
// the sheet out of its message.
std::u16string TXls95RecordLoader::SheetName() const {
  if (CurrentSheetIndex < 0 || CurrentSheetIndex >= static_cast<std::int32_t>(sheetNames_.size())) return {};
  return sheetNames_[static_cast<std::size_t>(CurrentSheetIndex)];
}

void TXls95RecordLoader::Dropped(const std::u16string& kind) { reporter_.Report(SheetName(), kind); }

// Follows the format index at xfOffset to its font, the font's character set and then a code page.
// With font index 6, entry 5 of fontCharSets_ is read; if that is 204, the text is decoded with
// code page 1251. A short body or an index out of range falls back to encoding_.
const TEncoding* TXls95RecordLoader::FontEncoding(std::span<const std::uint8_t> body, std::size_t xfOffset) {
  if (body.size() < xfOffset + 2) return encoding_;
  const std::int32_t xf = TOldFileBytes::Word(body, xfOffset);
  std::int32_t charSet = 0;
  if (xf < static_cast<std::int32_t>(xfFonts_.size())) {
    // Font index 4 is never stored: the fourth font in the file has index 5.
    std::int32_t font = xfFonts_[static_cast<std::size_t>(xf)];
    if (font > 4) --font;
    if (font >= 0 && font < static_cast<std::int32_t>(fontCharSets_.size()))
      charSet = fontCharSets_[static_cast<std::size_t>(font)];
  }
  const std::int32_t codePage = TOldCodePages::ForCharSet(charSet);
  if (codePage == 0) return encoding_;
  // One encoding is cached, as neighbouring cells often share a character set. A call with another
  // set destroys the earlier object, so the returned pointer must be used before the next call.
  if (charSet != cachedCharSet_) {
    cachedEncoding_ = std::make_unique<TEncoding>(codePage);
    cachedCharSet_ = charSet;
  }
  return cachedEncoding_.get();
}

void TXls95RecordLoader::LoadRecord(TRCX* rcx, bool inGlobals) {
  TReadRecord r = ProcessHeader(rcx);
  // The id is saved first because the conversion may change r.Id or move the record away, while
  // Finish needs the id as it was read.
  const std::int32_t id = r.Id;
  // A picture object is completed only by the image record directly after it. With anything else
  // in between it is given up and reported.
  if (pendingPicture_ && id != 0x007F) {
    pendingPicture_.reset();
    Dropped(u"pictures");
  }
  // Continuation pieces must follow their note directly; any other record closes the note.
  if (id != 0x001C) openNote_ = nullptr;
  LoadConverted(r, rcx, inGlobals);
  Finish(id);
}

// Converts the tokens whose length word stands at lengthOffset and keeps the bytes before them.
// For a formula with offset 20 and length 7, the tokens start at 22 and the body needs at least 29
// bytes, otherwise this throws. r.Data is replaced at the end, so spans taken of it earlier must
// not be used afterwards.
void TXls95RecordLoader::ConvertTokens(TReadRecord& r, std::size_t lengthOffset, const TEncoding* encoding) {
  const std::span<const std::uint8_t> body(r.Data);
  const std::int32_t start = static_cast<std::int32_t>(lengthOffset) + 2;
  const std::int32_t length = TOldFileBytes::Word(body, lengthOffset);
  if (start + length > static_cast<std::int32_t>(body.size())) XlsMessages::ThrowException(XlsErr{4});
  TBiff5FormulaConverter converter;
  converter.LoadBiff5(body, start, false, 5, encoding, true, nullptr, externSheets_, start + length,
                      &externTexts_);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(start + converter.Get_Size()));
  std::copy_n(r.Data.begin(), start, out.begin());
  converter.CopyToPtr(out, start);
  // The length word counts the tokens alone; the extra data stands behind them. A size of 40 with
  // 12 extra bytes is written as 28.
  TOldFileBytes::PutWord(out, lengthOffset, converter.Get_Size() - converter.Get_ExtraSize());
  r.Data = std::move(out);
}

// A case that breaks sends the rewritten record to LoadBiff8Record; a case that returns has
// consumed it. Once r.Data is reassigned, body no longer refers to valid memory, so each case
// finishes reading body first.
void TXls95RecordLoader::LoadConverted(TReadRecord& r, TRCX* rcx, bool inGlobals) {
  const std::span<const std::uint8_t> body(r.Data);
  IRecordDispatcher& dispatcher = Get_Dispatcher();
  std::vector<std::uint8_t> out;
  switch (r.Id) {
    case 0x0006:
    case 0x0406:
      // Texts inside a cell's formula use the character set of the cell's font, found through the
      // format index at byte 4.
      ConvertTokens(r, 20, FontEncoding(body, 4));
      r.Id = 0x0006;
      break;
    case 0x0021:
    case 0x0221:
      ConvertTokens(r, 12, encoding_);
      r.Id = 0x0221;
      break;
    case 0x04BC:
      ConvertTokens(r, 8, FontEncoding(body, 4));
      break;
    case 0x0014:
    case 0x0015:
    case 0x0207:
      StrOps::GetBiff8StringFromBiff5(r.Id == 0x0207, body, 0, encoding_, out);
      r.Data = std::move(out);
      break;
    case 0x005B:
      if (body.size() > 4) {
        StrOps::GetBiff8StringFromBiff5(false, body, 4, encoding_, out);
        r.Data = std::move(out);
      }
      break;
    case 0x005C: {
      r.Data = TOldFileBytes::WriteAccessBody(body, encoding_);
      break;
    }
    case 0x0017: {
      std::u16string text;
      // An empty record still adds an entry, because formulas refer to these sheets by position.
      if (!body.empty()) text = TOldFileBytes::Decode(body, 1, body[0], encoding_);
      externTexts_.AddExternSheet(std::move(text));
      return;
    }
    case 0x0023:
      if (body.size() > 6) externTexts_.AddExternName(TOldFileBytes::Decode(body, 7, body[6], encoding_));
      return;
    case 0x0018:
      LoadName(r);
      return;
    case 0x001A:
    case 0x001B: {
      // The count comes from the body's size, not from its own count word, so it cannot exceed the
      // breaks present. A body of 8 bytes gives 3 breaks, each widened to three words, and a
      // result of 20 bytes.
      const std::size_t n = body.size() >= 2 ? (body.size() - 2) / 2 : 0;
      TOldFileBytes::AppendWord(out, static_cast<std::int32_t>(n));
      for (std::size_t i = 0; i < n; ++i) {
        TOldFileBytes::AppendWord(out, TOldFileBytes::Word(body, 2 + 2 * i));
        TOldFileBytes::AppendWord(out, 0);
        TOldFileBytes::AppendWord(out, 255);
      }
      r.Data = std::move(out);
      break;
    }
    case 0x001C:
      LoadNote(r);
      return;
    case 0x002F:
      // FILEPASS marks an encrypted workbook, so loading stops here.
      XlsMessages::ThrowException(XlsErr{54});
    case 0x003C:
      // Continuations are chained to the record they extend, so one that arrives alone has no
      // owner and the stream is taken as malformed.
      XlsMessages::ThrowException(XlsErr{4});
    case 0x0031:
      // A short body still adds a 0, keeping the entries in step with the font numbers that the
      // cell formats use.
      fontCharSets_.push_back(body.size() > 12 ? body[12] : 0);
      dispatcher.LoadIntoWorkbook(std::make_unique<TFontRecord>(r.Id, body, encoding_));
      return;
    case 0x0042:
      if (callerEncoding_ == nullptr) {
        // With 1200 only the notes switch to UTF-16; other texts keep the encoding in force. A
        // later record with another code page switches the notes back.
        utf16Notes_ = TOldFileBytes::Word(body, 0) == 1200;
        if (std::unique_ptr<TEncoding> page = TOldCodePages::ForCodePage(TOldFileBytes::Word(body, 0))) {
          ownEncoding_ = std::move(page);
          encoding_ = ownEncoding_.get();
        }
      }
      return;
    case 0x005D: {
      // Type 8 is a picture, held with its sheet until the image record arrives. A body too short
      // for a type gets -1 and is reported as a drawing object.
      const std::int32_t type = body.size() >= 6 ? TOldFileBytes::Word(body, 4) : -1;
      if (type == 8) {
        pendingPicture_ = std::make_unique<TReadRecord>(std::move(r));
        pictureSheet_ = CurrentSheetIndex;
      } else {
        Dropped(type == 5 ? u"charts" : u"drawing objects");
      }
      return;
    }
    case 0x007F: {
      if (!pendingPicture_) return;
      // Image data that spans several records is joined from the chain before it is handed over.
      std::vector<std::uint8_t> data = r.Data;
      for (TContinueRecord* c = r.Chain.get(); c != nullptr; c = c->Continue.get())
        data.insert(data.end(), c->Data.begin(), c->Data.end());
      if (objects_ != nullptr) {
        objects_->AddPicture(pictureSheet_, pendingPicture_->Data, data);
      } else {
        Dropped(u"pictures");
      }
      pendingPicture_.reset();
      return;
    }
    case 0x007D:
      if (body.size() >= 10) r.Data[8] |= 2;
      break;
    case 0x0085: {
      std::u16string name;
      if (body.size() > 6) name = TOldFileBytes::Decode(body, 7, body[6], encoding_);
      // The six leading bytes are kept, padded with zeros if the body is short. The name is
      // limited to 255 characters because its count is one byte, and it is stored in sheet order
      // so that reports can find it by index.
      out.assign(r.Data.begin(), r.Data.begin() + std::min<std::size_t>(6, r.Data.size()));
      out.resize(6, 0);
      out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), 255)));
      if (name.size() > 255) name.resize(255);
      TOldFileBytes::AppendChars(out, name);
      sheetNames_.push_back(name);
      r.Data = std::move(out);
      break;
    }
    case 0x00D6: {
      const std::int32_t length = TOldFileBytes::Word(body, 6);
      StrOps::GetBiff8StringFromBiff5(true, body, 6, FontEncoding(body, 4), out);
      // The formatting runs follow the text: a count byte, then two bytes per run, each widened to
      // a word. With a length of 5 the count is at byte 13, and two runs occupy bytes 14 to 17. A
      // missing count means no runs; a run beyond the body throws.
      const std::size_t runsAt = 8 + static_cast<std::size_t>(length);
      const std::int32_t runs = runsAt < body.size() ? body[runsAt] : 0;
      TOldFileBytes::AppendWord(out, runs);
      for (std::int32_t i = 0; i < runs; ++i) {
        const std::size_t at = runsAt + 1 + 2 * static_cast<std::size_t>(i);
        if (at + 2 > body.size()) XlsMessages::ThrowException(XlsErr{4});
        TOldFileBytes::AppendWord(out, body[at]);
        TOldFileBytes::AppendWord(out, body[at + 1]);
      }
      r.Data = std::move(out);
      break;
    }
    case 0x00E0: {
      if (borders95_ == nullptr || fills95_ == nullptr) XlsMessages::ThrowException(XlsErr{0});
      // The cell format is built from the shared border and fill lists, so both are required here.
      xfFonts_.push_back(TOldFileBytes::Word(body, 0));
      dispatcher.LoadIntoWorkbook(
          TXFRecord::CreateFromBiff5(r.Id, body, *borders95_, *fills95_, context_.XFMap));
      // The checksum and the count cover the body as read, not the converted record.
      TXFCRCRecord::UpdateCRC(r.Data, xfCrc_);
      ++xfCount_;
      return;
    }
    case 0x0204:
      StrOps::GetBiff8StringFromBiff5(true, body, 6, FontEncoding(body, 4), out);
      r.Data = std::move(out);
      break;
    case 0x023E: {
      // The body becomes 18 bytes: the first six stay, the word at 6 becomes 64 and the rest is
      // zero. Old content from byte 6 on is not carried over.
      out.assign(18, 0);
      for (std::size_t i = 0; i < 6 && i < body.size(); ++i) out[i] = body[i];
      TOldFileBytes::PutWord(out, 6, 64);
      r.Data = std::move(out);
      break;
    }
    case 0x0293:
      dispatcher.LoadIntoWorkbook(std::make_unique<TStyleRecord>(body, context_.XFMap, encoding_));
      return;
    case 0x041E:
      // A null encoding means the BOF announced the current layout, so the record passes through
      // as it is.
      if (encoding_ == nullptr) break;
      {
        std::u16string format;
        StrOps::GetBiff5String(false, body, 2, encoding_, format);
        dispatcher.LoadIntoWorkbook(
            std::make_unique<TFormatRecord>(format, TOldFileBytes::Word(body, 0), true, std::u16string()));
      }
      return;
    case kBof95:
      // A chart embedded in the sheet: its own substream, left out whole.
      SkipSubstream();
      Dropped(u"charts");
      return;
    default:
      // A record whose layout differs and has no case above is dropped, as its bytes would be
      // misread in the current layout.
      if (!TOldRecordLayouts::SameInBiff5(r.Id)) return;
      break;
  }
  LoadBiff8Record(r, rcx, inGlobals);
}

// Depth starts at 1 because the opening BOF has already been consumed. header_ holds the record
// about to be read, so its id is taken before ProcessHeader moves on. The sequence BOF, EOF, EOF
// takes the depth to 2, 1 and 0.
void TXls95RecordLoader::SkipSubstream() {
  // At the end of the stream the loader presents EOF headers, so a chart cut short ends too.
  std::int32_t depth = 1;
  while (depth > 0) {
    const std::int32_t id = header_.Id;
    ProcessHeader(nullptr);
    if (id == kBof95) ++depth;
    if (id == kEof95) --depth;
  }
}

// The body holds 14 fixed bytes, the name, the tokens, their array constants and four optional
// texts. The position of the texts is known only after the formula has been converted, which tells
// how much the constants take.
void TXls95RecordLoader::LoadName(TReadRecord& r) {
  const std::span<const std::uint8_t> body(r.Data);
  if (body.size() < 14) XlsMessages::ThrowException(XlsErr{4});
  const std::size_t nameLength = body[3];
  const std::int32_t formulaLength = TOldFileBytes::Word(body, 4);
  const std::int32_t sheet = TOldFileBytes::Word(body, 8);
  const std::u16string name = TOldFileBytes::Decode(body, 14, nameLength, encoding_);
  // Stored before the formula is converted and in reading order, since FindLocalName returns this
  // position.
  nameTexts_.push_back(name);
  std::size_t at = 14 + nameLength;
  std::vector<std::uint8_t> tokens;
  std::int32_t tokenLength = 0;
  if (at + static_cast<std::size_t>(formulaLength) > body.size()) XlsMessages::ThrowException(XlsErr{4});
  if (formulaLength > 0) {
    // Array constants follow the tokens, then the texts.
    const std::span<const std::uint8_t> rest = body.subspan(at);
    TBiff5FormulaConverter converter;
    converter.LoadBiff5(rest, 0, false, 5, encoding_, true, nullptr, externSheets_, formulaLength,
                        &externTexts_);
    tokens = converter.Bytes();
    // The converter is given everything up to the end of the body and leaves the unread bytes at
    // the end of its output. With 30 bytes of input, 11 of tokens and 9 of constants, 20 are used
    // and the last 10 are cut off, as they belong to the texts.
    const std::size_t used = static_cast<std::size_t>(formulaLength + converter.Get_ArrayInputSize());
    tokens.resize(tokens.size() - (rest.size() - used));
    tokenLength = converter.Get_Size() - converter.Get_ExtraSize();
    at += used;
  }
  std::u16string texts[4];
  for (std::size_t i = 0; i < 4; ++i) {
    // Bytes 10 to 13 hold the lengths of the four texts. A zero length, or a start past the end,
    // leaves that text empty.
    const std::size_t n = body[10 + i];
    if (n == 0 || at >= body.size()) continue;
    texts[i] = TOldFileBytes::Decode(body, at, n, encoding_);
    if (texts[i].size() > 255) texts[i].resize(255);
    at += n;
  }
  std::vector<std::uint8_t> out(14, 0);
  out[0] = body[0];
  out[1] = body[1];
  out[2] = body[2];
  // Counts characters, not bytes: in a double-byte code page a name of 4 bytes may decode to 2
  // characters. The text lengths at 10 to 13 stay zero, so the reader expects no texts.
  out[3] = static_cast<std::uint8_t>(name.size());
  TOldFileBytes::PutWord(out, 4, tokenLength);
  TOldFileBytes::PutWord(out, 8, sheet);
  TOldFileBytes::AppendChars(out, name);
  out.insert(out.end(), tokens.begin(), tokens.end());
  // The texts are set on the record: its reader looks for them right after the tokens, where array
  // constants stand.
  std::unique_ptr<TNameRecord> record =
      TNameRecord::CreateFromBiff8(context_.Xls, 0x0018, out, context_.FunctionCache);
  record->CustomMenu = std::move(texts[0]);
  record->Description = std::move(texts[1]);
  record->HelpTopic = std::move(texts[2]);
  record->StatusText = std::move(texts[3]);
  Get_Dispatcher().LoadIntoWorkbook(std::move(record));
}

void TXls95RecordLoader::LoadNote(TReadRecord& r) {
  const std::span<const std::uint8_t> body(r.Data);
  // Notes belong to a sheet, so one read while no sheet is current is ignored, as is a body
  // without its length word.
  if (CurrentSheetIndex < 0 || body.size() < 6) return;
  const std::int32_t row = TOldFileBytes::Word(body, 0);
  const std::int32_t length = TOldFileBytes::Word(body, 4);
  const auto text = [&]() {
    if (!utf16Notes_) return TOldFileBytes::Decode(body, 6, static_cast<std::size_t>(length), encoding_);
    // The length is in bytes and is cut at the end of the body. A length of 6 gives three UTF-16
    // units; an odd last byte is ignored.
    const std::size_t end = std::min(body.size(), 6 + static_cast<std::size_t>(length));
    std::u16string out;
    for (std::size_t i = 6; i + 1 < end; i += 2)
      out.push_back(static_cast<char16_t>(body[i] | (body[i + 1] << 8)));
    return out;
  };
  if (row == kNoteContinued) {
    // The rest of a long note: the piece's own length, then its characters.
    if (openNote_ != nullptr) openNote_->Text += text();
    return;
  }
  std::vector<std::unique_ptr<TBiff5NoteRecord>>& list = notes_[CurrentSheetIndex];
  list.push_back(std::make_unique<TBiff5NoteRecord>(row, TOldFileBytes::Word(body, 2), length));
  list.back()->Text = text();
  // The pointer stays valid when the list grows, because the list holds owning pointers and the
  // notes themselves do not move.
  openNote_ = list.back().get();
}

// Keeps just the BOF and EOF records, so the nesting of a sheet that is not understood survives
// and depth tells the caller when it ends. Other records are consumed and dropped.
void TXls95RecordLoader::LoadUnsupportedRecord(TMiscRecordList& list, std::int32_t& depth) {
  TReadRecord r = ProcessHeader(nullptr);
  if (r.Id == kBof95) {
    list.Add(TBOFRecord::CreateFromBiff5(r.Data));
    ++depth;
  } else if (r.Id == kEof95) {
    list.Add(std::make_unique<TEOFRecord>(r.Id, std::move(r.Data)));
    --depth;
  }
}

std::unique_ptr<TBaseRecord> TXls95RecordLoader::LoadChartRecord(TRCX* rcx) {
  // The record is read only to move the stream on; null tells the caller that nothing was made of
  // it.
  TReadRecord r = ProcessHeader(rcx);
  Finish(r.Id);
  return nullptr;
}

std::unique_ptr<TxBaseRecord> TXls95RecordLoader::LoadxBaseRecord() {
  // Everything between the BOF and the EOF of a kept sheet is in the older layout.
  for (;;) {
    TReadRecord r = ProcessHeader(nullptr);
    Finish(r.Id);
    if (r.Id == kBof95) return TBOFRecord::CreateFromBiff5(r.Data);
    if (r.Id == kEof95) return std::make_unique<TEOFRecord>();
    // The reporter drops repeats, so skipping many records gives one report for the sheet.
    Dropped(u"charts");
  }
}

std::unique_ptr<TBaseRecord> TXls95RecordLoader::LoadDrawingRecord() {
  XlsMessages::ThrowException(XlsErr{0});
}

std::unique_ptr<TBaseRecord> TXls95RecordLoader::LoadCellForChartRecord(TRCX&) {
  XlsMessages::ThrowException(XlsErr{0});
}

// Consumes one record and returns null when it is not a BOF. A globals BOF with version 0x0600
// sets encoding_ to null unless the caller chose an encoding, and the FORMAT case then leaves its
// records unconverted.
std::unique_ptr<TBOFRecord> TXls95RecordLoader::LoadBOFRecord() {
  TReadRecord r = ProcessHeader(nullptr);
  std::unique_ptr<TBOFRecord> result;
  if (r.Id == kBof95) {
    if (r.Data.size() >= 4 && TOldFileBytes::Word(r.Data, 0) == 0x0600 &&
        TOldFileBytes::Word(r.Data, 2) == 5 && callerEncoding_ == nullptr)
      encoding_ = nullptr;
    result = TBOFRecord::CreateFromBiff5(r.Data);
    // External names and sheets are numbered per substream.
    externTexts_.Clear();
  }
  Finish(r.Id);
  return result;
}

void TXls95RecordLoader::FinishLoading(TWorkbookGlobals& globals) {
  // The references gathered during formula conversion are registered here, where the number of
  // sheets can be passed along.
  externSheets_.RegisterAll(globals.Get_SheetCount(), globals.Get_References());
}

void TXls95RecordLoader::AfterLoaded() {
  TXlsRecordLoader::AfterLoaded();
  // Notes are handed over only now, when their continuation pieces have been joined. Without a
  // receiver each sheet gets one report, not one per note. The sheet index is never negative, as
  // LoadNote rejects such notes.
  for (auto& [sheet, list] : notes_) {
    if (objects_ == nullptr) {
      const std::u16string name = sheet < static_cast<std::int32_t>(sheetNames_.size())
                                      ? sheetNames_[static_cast<std::size_t>(sheet)]
                                      : u"";
      reporter_.Report(name, u"notes");
      continue;
    }
    for (const auto& note : list) objects_->SetComment(sheet, note->Row, note->Col, note->Text);
  }
  notes_.clear();
}

}  // namespace tabulon
