/*
 * Holds one supporting book of a binary workbook as its raw record body: a sheet count word, the
 * encoded path, then the sheet names, or a fixed four-byte form for the workbook itself and for
 * add-ins. Names are parsed out of the body on demand and edits splice new bytes into it, so the
 * count word and the strings after the path must change together. Cached cell values live beside
 * the body, per sheet and in reading order. On saving, the body comes first, then the extern
 * names, then either the kept cache records or ones built from the cached values.
 */
#include "engine/model/supbook_record.h"

#include <algorithm>
#include <cstring>

#include "engine/core/bit_ops.h"
#include "engine/core/formula_messages.h"
#include "engine/core/hash_comparers.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/label_records.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/cell_record.h"
#include "engine/records/data_stream.h"
#include "engine/records/record_bytes.h"
#include "engine/records/string_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

constexpr std::int32_t kMaxSupBookBody = 8224;

std::u16string RefError() {
  return std::u16string(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrRef));
}

// A string with a 2-byte count at pos; pos moves past it. A body that ends inside it raises
// rtl::ERangeError.
std::u16string ReadString16(const std::vector<std::uint8_t>& data, std::size_t& pos) {
  // The count and flag bytes are checked first, then the characters, so the text is allocated only
  // once the body is known to hold it. Bytes 02 00 00 41 42 read as "AB" and move pos by 5; with
  // the flag's low bit set each character takes two bytes.
  rtl::CheckSpan(data.size(), pos, 3);
  const std::size_t count = data[pos] | (std::size_t{data[pos + 1]} << 8);
  const bool wide = (data[pos + 2] & 1) != 0;
  pos += 3;
  rtl::CheckSpan(data.size(), pos, count * (wide ? 2 : 1));
  std::u16string text(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) {
    text[i] = wide ? static_cast<char16_t>(data[pos + 2 * i] | (data[pos + 2 * i + 1] << 8))
                   : static_cast<char16_t>(data[pos + i]);
  }
  pos += count * (wide ? 2 : 1);
  return text;
}

// Control characters count as blanks too, and an empty text gives true.
bool OnlyBlanks(std::u16string_view text) {
  for (char16_t c : text)
    if (c > u' ') return false;
  return true;
}

// The search goes on behind each match, so inserted text isn't searched again. The pattern must
// not be empty, or the search would never move on.
void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  std::u16string out;
  std::size_t start = 0;
  for (std::size_t p = text.find(from); p != std::u16string::npos; p = text.find(from, start)) {
    out.append(text, start, p - start);
    out += to;
    start = p + from.size();
  }
  // After a match start is at least the length of the pattern, so 0 means nothing was found and
  // the text can stay as it is.
  if (start == 0) return;
  out.append(text, start);
  text = std::move(out);
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return TTbnIStringComparer::Ordinal()->Compare(a, b) == 0;
}

constexpr std::int32_t kXctId = 0x0059;
constexpr std::int32_t kCrnId = 0x005A;
// A binary cache reaches column IV and row 65536 only.
constexpr std::int32_t kCrnMaxCol = 255;
constexpr std::int32_t kCrnMaxRow = 65535;
// A cached text holds at most 255 characters.
constexpr std::size_t kCrnMaxText = 255;
// Room left in a CRN body for one more value.
constexpr std::size_t kCrnMaxBody = 8224 - (3 + 2 * kCrnMaxText);

// Low byte first; bits above the sixteenth are dropped, so callers keep their values within a
// word.
void PutWord(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// One cached value as a CRN holds it; false for a record that caches nothing.
bool AppendCrnValue(std::vector<std::uint8_t>& out, const TCellRecord& record) {
  // The shifts put the low byte first whatever the byte order of the machine. A type byte and
  // eight value bytes make nine in all.
  const auto putFixed = [&out](std::uint8_t type, std::uint64_t bits) {
    out.push_back(type);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  };
  const auto putNumber = [&putFixed](double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putFixed(0x01, bits);
  };
  if (const auto* rk = dynamic_cast<const TRKRecord*>(&record); rk != nullptr) {
    putNumber(TRKRecord::GetValue(rk->RK));
  } else if (const auto* n = dynamic_cast<const TNumberRecord*>(&record); n != nullptr) {
    putNumber(n->Value);
  } else if (const auto* text = dynamic_cast<const TxLabelRecord*>(&record); text != nullptr) {
    const std::u16string_view t = std::u16string_view(text->Text).substr(0, kCrnMaxText);
    // One character above 0xFF makes the whole text two bytes per character; otherwise each takes
    // one.
    bool wide = false;
    for (char16_t c : t)
      if (c > 0xFF) wide = true;
    out.push_back(0x02);
    PutWord(out, t.size());
    out.push_back(wide ? 1 : 0);
    for (char16_t c : t) {
      out.push_back(static_cast<std::uint8_t>(c & 0xFF));
      if (wide) out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
  } else if (const auto* be = dynamic_cast<const TBoolErrRecord*>(&record); be != nullptr) {
    // The value fills the first of the eight bytes and the rest stay zero; the type byte alone
    // tells an error from a boolean.
    putFixed(be->IsError != 0 ? 0x10 : 0x04, static_cast<std::uint8_t>(be->Value));
  } else {
    // Nothing has been appended at this point, so the caller only has to undo a header of its own.
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- TExternalSheetData

TExternalSheetData::~TExternalSheetData() {
  // The raw pointer is taken first because the record is moved into its own release call. Add
  // gives up a replaced record in the same way.
  for (auto& [cell, record] : cells_) {
    TCellRecord* r = record.get();
    r->ReleaseRecVirt(std::move(record));
  }
}

void TExternalSheetData::Add(std::int32_t row, std::int32_t col, std::unique_ptr<TCellRecord> record) {
  // Caches come in reading order: a cell after the last one needs no search.
  const std::pair<std::int32_t, std::int32_t> key{row, col};
  // Keys compare by row, then by column, which is the order PackageCacheRecords needs to find runs
  // of neighbours.
  if (cells_.empty() || cells_.rbegin()->first < key) {
    cells_.emplace_hint(cells_.end(), key, std::move(record));
    return;
  }
  // A cell given twice keeps the later record; the earlier one is released before the slot takes
  // the new one.
  std::unique_ptr<TCellRecord>& slot = cells_[key];
  if (slot) {
    TCellRecord* r = slot.get();
    r->ReleaseRecVirt(std::move(slot));
  }
  slot = std::move(record);
}

// Null for a cell without a cached value. The record still belongs to this sheet and goes when Add
// replaces it.
const TCellRecord* TExternalSheetData::Get(std::int32_t row, std::int32_t col) const {
  const auto it = cells_.find({row, col});
  return it == cells_.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------- TSupBookRecord

TSupBookRecord::TSupBookRecord(std::int32_t id, std::vector<std::uint8_t> data)
    : TxBaseRecord(id, std::move(data)) {}
TSupBookRecord::~TSupBookRecord() = default;

// The four bytes are the sheet count, low byte first, and a marker word in the place where other
// books keep the length of their path. Get_IsLocal tests both the size and the marker.
std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateLocal(std::int32_t sheetCount) {
  return std::make_unique<TSupBookRecord>(
      kSupBookId, std::vector<std::uint8_t>{static_cast<std::uint8_t>(sheetCount),
                                            static_cast<std::uint8_t>(sheetCount >> 8), 0x01, 0x04});
}

std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateAddin() {
  return std::make_unique<TSupBookRecord>(kSupBookId, std::vector<std::uint8_t>{0x01, 0x00, 0x01, 0x3A});
}

std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateExternalRef(const std::u16string& fileName,
                                                                  const std::u16string& sheetName) {
  // The leading word is the sheet count, so it must be 1 exactly when a name is appended below.
  std::vector<std::uint8_t> body{static_cast<std::uint8_t>(sheetName.empty() ? 0 : 1), 0};
  const std::vector<std::uint8_t> path = StringBytes(EncodeFileName(fileName), 2);
  body.insert(body.end(), path.begin(), path.end());
  if (!sheetName.empty()) {
    const std::vector<std::uint8_t> sheet = StringBytes(TSheetNameList::MakeValidSheetName(sheetName), 2);
    body.insert(body.end(), sheet.begin(), sheet.end());
  }
  return std::make_unique<TSupBookRecord>(kSupBookId, std::move(body));
}

std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateOleOrDdeLink(const std::u16string& server,
                                                                   const std::u16string& topic) {
  // A link has no sheets; Get_OleOrDdeLink takes a count other than 0 as the sign of a book.
  std::vector<std::uint8_t> body{0, 0};
  const std::vector<std::uint8_t> path = StringBytes(server + u'\x03' + EncodeFileName(topic), 2);
  body.insert(body.end(), path.begin(), path.end());
  return std::make_unique<TSupBookRecord>(kSupBookId, std::move(body));
}

std::u16string TSupBookRecord::EncodeFileName(const std::u16string& fileName) {
  if (fileName == RefError()) return fileName;
  if (OnlyBlanks(fileName)) return std::u16string(1, u'\0');
  const std::size_t sep = fileName.find_last_of(u"/\\");
  if (sep == std::u16string::npos) return u'\x01' + fileName;
  const std::u16string name = fileName.substr(sep + 1);
  // A separator at index 0 is kept as the directory itself, so \b.xls still counts as rooted and
  // gets \x02 below.
  std::u16string dir = sep == 0 ? fileName.substr(0, 1) : fileName.substr(0, sep);
  if (OnlyBlanks(dir)) return u'\x01' + name;
  for (char16_t& c : dir)
    if (c == u'/') c = u'\\';
  std::u16string path = dir + (dir.back() == u'\\' ? u"" : u"\\") + name;
  std::u16string result(1, u'\x01');
  // The double backslash has to be tested before the single one, which would also match it and
  // turn a share into a rooted path.
  if (path.starts_with(u"\\\\")) {
    result += u"\x01@";
    path.erase(0, 2);
  } else if (path.size() >= 2 && path[1] == u':') {
    result += u'\x01';
    result += path[0];
    path.erase(0, 2);
    if (path.starts_with(u'\\')) path.erase(0, 1);
  } else if (path.starts_with(u'\\')) {
    result += u'\x02';
    path.erase(0, 1);
  }
  // Parent steps go first: once the backslashes have become \x03, the pattern would no longer be
  // found.
  ReplaceAll(path, u"..\\", u"\x04");
  for (char16_t& c : path)
    if (c == u'\\') c = u'\x03';
  return result + path;
}

// Expects the text without its leading \x01, which the callers cut off. What follows, such as \x01
// C dir \x03 book.xls, comes back as C:\dir\book.xls. Control characters without a meaning here
// are dropped.
std::u16string TSupBookRecord::DecodeFileName(std::u16string_view encoded) {
  std::u16string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char16_t c = encoded[i];
    if (c == u'\x01') {
      // A drive mark at the very end has no letter after it, so decoding stops with what it has.
      if (i + 1 >= encoded.size()) break;
      const char16_t x = encoded[++i];
      if (x == u'@') {
        out += u"\\\\";
      } else {
        out += x;
        out += u":\\";
      }
    } else if (c == u'\x02' || c == u'\x03') {
      out += u'\\';
    } else if (c == u'\x04') {
      out += u"..\\";
    } else if (c == u'\x05') {
      // A URL: its length, then its characters as they are.
      if (i + 1 >= encoded.size()) break;
      ++i;
      // The stored length is capped at what is left. The index then rests on the last character of
      // the URL, and the loop steps past it.
      const std::size_t length = std::min<std::size_t>(encoded[i], encoded.size() - i - 1);
      out += encoded.substr(i + 1, length);
      i += length;
    } else if (c >= 0x20) {
      out += c;
    }
  }
  return out;
}

bool TSupBookRecord::Get_IsLocal() const { return Data.size() == 4 && GetWord(2) == kLocalSupBookMarker; }
bool TSupBookRecord::Get_IsAddin() const { return Data.size() == 4 && GetWord(2) == kAddinSupBookMarker; }

std::u16string TSupBookRecord::BookName() const {
  if (Get_IsLocal() || Get_IsAddin()) return {};
  std::size_t pos = 2;
  const std::u16string text = ReadString16(Data, pos);
  // An empty text or one that starts with a zero or \x02 names no other book. A text without a
  // leading \x01, such as an error text or a link, is returned undecoded.
  if (text.empty() || text[0] == u'\0' || text[0] == u'\x02') return {};
  if (text[0] == u'\x01') return DecodeFileName(std::u16string_view(text).substr(1));
  return text;
}

// Swaps only the path: the count word before it and the sheet names behind it are copied over, so
// sheet indexes stay valid. The name is checked first, so an empty or overlong one raises an error
// even for a local or add-in book, which would otherwise be left as it is.
void TSupBookRecord::SetBookName(const std::u16string& name) {
  if (name.empty()) XlsMessages::ThrowException(XlsErr{61}, {u"SetLink"});
  const std::u16string encoded = EncodeFileName(name);
  if (encoded.size() > 255) XlsMessages::ThrowException(XlsErr{60}, {encoded, 255});
  if (Get_IsLocal() || Get_IsAddin() || Data.size() <= 4) return;
  // This word is the length of the path; a value outside 1 .. 255 leaves the body unchanged.
  const std::int32_t pathCount = GetWord(2);
  if (pathCount < 1 || pathCount > 255) return;
  std::size_t end = 2;
  ReadString16(Data, end);
  std::vector<std::uint8_t> body(Data.begin(), Data.begin() + 2);
  const std::vector<std::uint8_t> path = StringBytes(encoded, 2);
  body.insert(body.end(), path.begin(), path.end());
  body.insert(body.end(), Data.begin() + static_cast<std::ptrdiff_t>(end), Data.end());
  Data = std::move(body);
}

// Gives the reference error text for an index outside the book. Names of this workbook come from
// the globals; those of other books are read from the body.
std::u16string TSupBookRecord::SheetName(std::int32_t index, TWorkbookGlobals& globals) const {
  if (index < 0) return RefError();
  if (GetWord(2) == kLocalSupBookMarker) {
    TBoundSheetList& sheets = globals.Get_BoundSheets();
    return index >= sheets.Get_Count() ? RefError() : sheets.Get_Records().GetSheetName(index);
  }
  if (index >= SheetCount()) return RefError();
  try {
    std::size_t pos = 2;
    std::u16string text = ReadString16(Data, pos);
    // Strings have no index, so each one before the wanted name is read to get past it: index 0
    // takes one read after the path, index 2 takes three.
    for (std::int32_t i = 0; i <= index; ++i) text = ReadString16(Data, pos);
    return text;
  } catch (const rtl::Exception& e) {
    // A body that ends inside a name is reported to the listeners, if there are some, and the
    // caller gets a placeholder instead of an exception.
    if (TTabulonTrace::HasListeners()) {
      TTabulonTrace::Write(std::make_unique<TRecoveryInvalidNameError>(XlsMessages::GetString(XlsErr{89}),
                                                                       u"", index + 1, e.Message()));
    }
    return u"INVALID";
  }
}

// Finds a sheet by name, ignoring case, or appends it, and returns its index.
std::int32_t TSupBookRecord::EnsureExternalSheet(const std::u16string& name) {
  if (name.empty()) return kNoSheet;
  // Stored names went through the same conversion, so comparing the raw name could miss a match
  // and add the sheet twice.
  const std::u16string valid = TSheetNameList::MakeValidSheetName(name);
  // This workbook's sheets live in the globals, never in the body.
  if (Data.size() >= 4 && GetWord(2) == kLocalSupBookMarker) TTbnMessages::ThrowException(TbnErr{0});
  std::size_t pos = 2;
  ReadString16(Data, pos);
  const std::int32_t count = SheetCount();
  for (std::int32_t i = 0; i < count; ++i) {
    if (SameIgnoringCase(ReadString16(Data, pos), valid)) return i;
  }
  AddExternalSheets({valid});
  // The count from before the append is the index of the new last sheet.
  return count;
}

// Undoes appended sheets by cutting the body back to an earlier size. That size must be one the
// body had between two names, since the cut falls exactly there.
void TSupBookRecord::TakeBackSheets(std::size_t dataSize) {
  if (Data.size() <= dataSize) return;
  // The sheets follow the book's name; those added went on at the end.
  std::size_t pos = 2;
  ReadString16(Data, pos);
  std::int32_t sheets = 0;
  // The old count isn't known here, so the names that remain are counted again and the count word
  // is rewritten to match.
  while (pos < dataSize) {
    ReadString16(Data, pos);
    ++sheets;
  }
  Data.resize(dataSize);
  SetWord(0, sheets);
}

void TSupBookRecord::AddExternalSheets(const std::vector<std::u16string>& names) {
  if (names.empty()) return;
  std::int32_t count = SheetCount();
  // The limit is applied to a local copy, and the names are encoded into a separate buffer. Body
  // and count word change only after both have gone through.
  BitOps::IncWord(count, static_cast<std::int32_t>(names.size()), kMaxExternSheet, XlsErr{51});
  std::vector<std::uint8_t> tail;
  for (const std::u16string& n : names) {
    const std::vector<std::uint8_t> s = StringBytes(TSheetNameList::MakeValidSheetName(n), 2);
    tail.insert(tail.end(), s.begin(), s.end());
  }
  Data.insert(Data.end(), tail.begin(), tail.end());
  SetWord(0, count);
}

void TSupBookRecord::InsertSheets(std::int32_t count) {
  // A local body holds no names, so raising the count word is all there is to do; for another book
  // the count would no longer match its names.
  if (!Get_IsLocal()) XlsMessages::ThrowException(XlsErr{4});
  BitOps::IncWord(Data, 0, count, kMaxExternSheet, XlsErr{51});
}

// Creates the sheet's cache on first use. Each cache is allocated on its own, so a pointer
// returned earlier stays good when the slots grow.
TExternalSheetData* TSupBookRecord::GetSheet(std::int32_t index) {
  if (index < 0 || index > kMaxExternSheet) return nullptr;
  if (sheetData_.size() <= static_cast<std::size_t>(index))
    sheetData_.resize(static_cast<std::size_t>(index) + 1);
  std::unique_ptr<TExternalSheetData>& slot = sheetData_[static_cast<std::size_t>(index)];
  if (!slot) slot = std::make_unique<TExternalSheetData>();
  return slot.get();
}

// Never creates a cache: null means an index past the slots or a slot that was not used yet.
const TExternalSheetData* TSupBookRecord::FindSheet(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= sheetData_.size()) return nullptr;
  return sheetData_[static_cast<std::size_t>(index)].get();
}

std::u16string TSupBookRecord::Get_OleOrDdeLink() const {
  if (Data.size() < 4) return {};
  const std::int32_t pathCount = GetWord(2);
  // In a local or add-in book this word is the marker, which is above 255, so those books drop out
  // here together with books that have sheets.
  if (pathCount < 1 || pathCount > 255 || SheetCount() != 0) return {};
  std::size_t pos = 2;
  const std::u16string text = ReadString16(Data, pos);
  if (text.empty() || text[0] < 0x03) return {};
  const std::size_t sep = text.find(u'\x03');
  if (sep == std::u16string::npos) return text;
  const std::u16string server = text.substr(0, sep);
  std::u16string topic = text.substr(sep + 1);
  if (topic.size() >= 2 && (topic[0] == u'\0' || topic[0] == u'\x02')) {
    topic.clear();
  } else if (!topic.empty() && topic[0] == u'\x01') {
    topic = DecodeFileName(std::u16string_view(topic).substr(1));
  }
  if (topic.find(u'\\') != std::u16string::npos) topic = u"file:///" + topic;
  return server + u'\x03' + topic;
}

bool TSupBookRecord::NeedsSavingXlsx() const {
  if (Get_IsLocal()) return false;
  // An OLE or DDE link is its items: one without any has nothing a package could hold (and no
  // formula can refer to it). A missing book's "#REF!" path reads like a link but is a book.
  const std::u16string name = BookName();
  if (!Get_OleOrDdeLink().empty() && name != u"#REF!") return ExternNames.Get_Count() > 0;
  // An add-in book has neither a link nor a name, so it ends here with false.
  return !name.empty();
}

// Carries the body and the kept XML only; unlike DoCopyTo it leaves the extern names behind.
std::unique_ptr<TBaseRecord> TSupBookRecord::MemberwiseClone() const {
  auto copy = std::make_unique<TSupBookRecord>(Id, Data);
  copy->XlsxKeptXml = XlsxKeptXml;
  return copy;
}

std::unique_ptr<TBaseRecord> TSupBookRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  // The cached external values are not carried: a clone starts without them.
  auto copy = std::make_unique<TSupBookRecord>(Id, Data);
  copy->XlsxKeptXml = XlsxKeptXml;
  copy->ExternNames.CopyFrom(&ExternNames, sheetInfo);
  return copy;
}

// Where each piece of the body starts when it passes one record: pieces end between the path and
// the sheet names, so no string is cut. One start (0) for a body that fits.
std::vector<std::size_t> TSupBookRecord::PieceStarts() const {
  std::vector<std::size_t> starts{0};
  if (Data.size() <= static_cast<std::size_t>(kMaxSupBookBody)) return starts;
  std::size_t pos = 2;
  ReadString16(Data, pos);
  std::size_t pieceStart = 0;
  while (pos < Data.size()) {
    std::size_t next = pos;
    ReadString16(Data, next);
    // If strings end at 8000 and 8300, the second would pass the limit of 8224, so a new piece
    // starts at 8000 and its size is counted from there.
    if (next - pieceStart > static_cast<std::size_t>(kMaxSupBookBody)) {
      starts.push_back(pos);
      pieceStart = pos;
    }
    pos = next;
  }
  if (pos - pieceStart > static_cast<std::size_t>(kMaxSupBookBody))
    throw ETabulonException(u"A supporting book holds a sheet name too long for its record.");
  return starts;
}

void TSupBookRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  const std::vector<std::size_t> starts = PieceStarts();
  if (starts.size() == 1) {
    TxBaseRecord::SaveToStream(stream, saveData, row);
  } else {
    // A body past one record goes on in CONTINUE records.
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : Data.size();
      const auto size = static_cast<std::int32_t>(end - starts[i]);
      stream.WriteHeader(static_cast<std::uint16_t>(i == 0 ? Id : kContinueId),
                         static_cast<std::uint16_t>(size));
      stream.Write(Data, static_cast<std::int32_t>(starts[i]), size);
    }
  }
  ExternNames.SaveToStream(stream, saveData, row);
  // Kept cache records win: the cached values are turned into records only when there are none, so
  // a sheet's cache is not written twice. TotalSize and TotalSizeNoHeaders make the same choice
  // and have to follow a change here.
  for (const auto& cache : Caches) cache->SaveToStream(stream, saveData, row);
  if (Caches.empty())
    for (const auto& cache : PackageCacheRecords()) cache->SaveToStream(stream, saveData, row);
}

std::vector<std::unique_ptr<TxBaseRecord>> TSupBookRecord::PackageCacheRecords() const {
  std::vector<std::unique_ptr<TxBaseRecord>> records;
  if (Get_IsLocal() || Get_IsAddin()) return records;
  // GetSheet can make slots past the sheets named in the body, and those have no index a reader
  // could resolve.
  for (std::int32_t sheet = 0; sheet < CachedSheetSlots() && sheet < SheetCount(); ++sheet) {
    const TExternalSheetData* data = sheetData_[static_cast<std::size_t>(sheet)].get();
    if (data == nullptr || data->Get_Count() == 0) continue;
    const std::size_t xct = records.size();
    // Holds the place of the header record, which must come before its values but needs their
    // number, known only at the end.
    records.push_back(nullptr);
    std::vector<std::uint8_t> crn;
    std::int32_t crnRow = -1, lastCol = -1;
    const auto flush = [&] {
      if (crn.empty()) return;
      // The first byte is the run's last column, left at 0 until the run ends. A run over columns
      // 2 .. 4 in row 7 starts with 04 02 07 00.
      crn[0] = static_cast<std::uint8_t>(lastCol);
      records.push_back(std::make_unique<TxBaseRecord>(kCrnId, std::move(crn)));
      // Brings the moved-from vector back to a known empty state, which the tests for a new run
      // depend on.
      crn.clear();
    };
    // One CRN per run of adjacent cells in a row.
    for (const auto& [at, record] : data->Cells()) {
      const auto [row, col] = at;
      if (row > kCrnMaxRow || col > kCrnMaxCol) continue;
      if (row != crnRow || col != lastCol + 1 || crn.size() > kCrnMaxBody) flush();
      const std::size_t start = crn.size();
      if (crn.empty()) {
        crn = {0, static_cast<std::uint8_t>(col)};
        PutWord(crn, static_cast<std::size_t>(row));
      }
      // Takes back the header of a run that would start with this cell. The last column isn't
      // moved on, so the next cell can't join across the gap.
      if (!AppendCrnValue(crn, *record)) {
        crn.resize(start);
        continue;
      }
      crnRow = row;
      lastCol = col;
    }
    flush();
    std::vector<std::uint8_t> body;
    // Everything behind the reserved place belongs to this sheet, so the difference is its number
    // of value records.
    PutWord(body, records.size() - xct - 1);
    PutWord(body, static_cast<std::size_t>(sheet));
    records[xct] = std::make_unique<TxBaseRecord>(kXctId, std::move(body));
  }
  return records;
}

std::int32_t TSupBookRecord::TotalSize() const {
  // Continuation pieces add a header each but no data, so the sum matches what SaveToStream
  // writes.
  const auto continues = static_cast<std::int32_t>(PieceStarts().size() - 1);
  std::int32_t total = rtl::CheckedAdd(TxBaseRecord::TotalSize() + continues * kRecordHeaderSize,
                                       static_cast<std::int32_t>(ExternNames.Get_TotalSize()));
  for (const auto& cache : Caches) total = rtl::CheckedAdd(total, cache->TotalSize());
  if (Caches.empty())
    for (const auto& cache : PackageCacheRecords()) total = rtl::CheckedAdd(total, cache->TotalSize());
  return total;
}

// Splitting the body moves no data, so the continuation pieces don't show up in this sum.
std::int32_t TSupBookRecord::TotalSizeNoHeaders() const {
  std::int32_t total = rtl::CheckedAdd(TxBaseRecord::TotalSizeNoHeaders(),
                                       static_cast<std::int32_t>(ExternNames.Get_TotalSizeNoHeaders()));
  for (const auto& cache : Caches) total = rtl::CheckedAdd(total, cache->TotalSizeNoHeaders());
  if (Caches.empty())
    for (const auto& cache : PackageCacheRecords())
      total = rtl::CheckedAdd(total, cache->TotalSizeNoHeaders());
  return total;
}

}  // namespace tabulon
