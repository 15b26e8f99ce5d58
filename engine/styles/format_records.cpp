/*
 * Keeps number formats as pairs of id and text and answers lookups in both directions. SetBucket
 * is where a record enters the list: it puts the record in the slot whose position is its id and
 * keeps customIds_ and minId_ in step, and AddFormat ends there too. A lookup by id tries the
 * slots before the fixed tables, and AddFormat tries customIds_ before the built-in dictionary.
 * The fixed tables number their texts independently: 14 is the regional date for a cell format but
 * "0.00%" for a differential one. The upper id limit applies when a record is written, not when it
 * is stored.
 */
#include "engine/styles/format_records.h"

#include <algorithm>
#include <array>

#include "engine/core/bit_ops.h"
#include "engine/core/hash_coder.h"
#include "engine/core/str_ops.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/format/number_format.h"
#include "engine/records/data_stream.h"
#include "engine/records/excel_string.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

constexpr std::int32_t kBuiltInCount = 50;
constexpr std::int32_t kDxfBuiltInCount = 32;
// One past the highest index in kPxlEntries, 157. PxlTable writes entries without a bounds check,
// so an entry with a higher index needs a larger count here.
constexpr std::int32_t kPxlCount = 158;
constexpr std::int32_t kRegionalDateId = 14;
constexpr std::int32_t kRegionalDateTimeId = 22;
constexpr std::int32_t kDxfRegionalDate = 19;
constexpr std::int32_t kDxfRegionalDateTime = 27;
// Pocket Excel indexes from here on stand for the workbook's own formats, numbered by GetPxlIndex.
constexpr std::int32_t kFirstPxlCustomIndex = 233;

// The placeholders of 14 and 22 are never answered: those ids follow the culture.
constexpr std::array<const char16_t*, kBuiltInCount> kBuiltIn = {
    u"",
    u"0",
    u"0.00",
    u"#,##0",
    u"#,##0.00",
    u"",
    u"",
    u"",
    u"",
    u"0%",
    u"0.00%",
    u"0.00E+00",
    u"# ?/?",
    u"# ?\?/?\?",
    u"mm/dd/yyyy",
    u"d-mmm-yy",
    u"d-mmm",
    u"mmm-yy",
    u"h:mm AM/PM",
    u"h:mm:ss AM/PM",
    u"h:mm",
    u"h:mm:ss",
    u"mm/dd/yyyy h:mm",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"#,##0 _$;-#,##0 _$",
    u"#,##0 _$;[Red]-#,##0 _$",
    u"#,##0.00 _$;-#,##0.00 _$",
    u"#,##0.00 _$;[Red]-#,##0.00 _$",
    u"",
    u"",
    u"",
    u"",
    u"mm:ss",
    u"[h]:mm:ss",
    u"mm:ss.0",
    u"##0.0E+0",
    u"@",
};

// Entry 12 escapes the dollar and not the parenthesis, unlike 9 to 11: conditional formats are
// matched against these texts, so they stay as files have them.
constexpr std::array<const char16_t*, kDxfBuiltInCount> kDxfBuiltIn = {
    u"",
    u"0",
    u"0.00",
    u"#,##0",
    u"#,##0.00",
    u"#,##0_);\\(#,##0\\)",
    u"#,##0_);[Red]\\(#,##0\\)",
    u"#,##0.00_);\\(#,##0.00\\)",
    u"#,##0.00_);[Red]\\(#,##0.00\\)",
    u"$#,##0_);\\($#,##0\\)",
    u"$#,##0_);[Red]\\($#,##0\\)",
    u"$#,##0.00_);\\($#,##0.00\\)",
    u"$#,##0.00_);[Red]\\$(#,##0.00\\)",
    u"0%",
    u"0.00%",
    u"0.00E+00",
    u"##0.0E+0",
    u"# ?/?",
    u"# ?\?/?\?",
    u"mm/dd/yyyy",
    u"d-mmm-yy",
    u"d-mmm",
    u"mmm-yy",
    u"h:mm AM/PM",
    u"h:mm:ss AM/PM",
    u"h:mm",
    u"h:mm:ss",
    u"mm/dd/yyyy h:mm",
    u"mm:ss",
    u"mm:ss.0",
    u"@",
    u"[h]:mm:ss",
};

struct TPxlEntry {
  std::int32_t Index;
  const char16_t* Text;
};

// Sparse: 0, 42 to 49, 55 to 57 and 72 to 154 have no entry and read as empty text.
constexpr TPxlEntry kPxlEntries[] = {
    {1, u"0.00"},
    {2, u"0.00_);(0.00)"},
    {3, u"#,##0.00"},
    {4, u"#,##0.00_);(#,##0.00)"},
    {5, u"#,##0"},
    {6, u"#,##0_);(#,##0)"},
    {7, u"0"},
    {8, u"0);(0)"},
    {9, u"$#,##0.00"},
    {10, u"$#,##0.00_);($#,##0.00)"},
    {11, u"$#,##0"},
    {12, u"$#,##0_);($#,##0)"},
    {13, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)"},
    {14, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {15, u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {16, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {17, u"m/d"},
    {18, u"m/d/yy"},
    {19, u"mm/dd/yy"},
    {20, u"d-mmm"},
    {21, u"d-mmm-yy"},
    {22, u"dd-mmm-yy"},
    {23, u"mmm-yy"},
    {24, u"mmmm-yy"},
    {25, u"mmmm d\\, yyyy"},
    {26, u"m/d/yy h:mm AM/PM"},
    {27, u"m/d/yy h:mm"},
    {28, u"h:mm AM/PM"},
    {29, u"h:mm"},
    {30, u"h:mm:ss AM/PM"},
    {31, u"h:mm:ss"},
    {32, u"0.00%"},
    {33, u"0%"},
    {34, u"?/?"},
    {35, u"# ?\?/?\?"},
    {36, u"# ??\?/?\??"},
    {37, u"0.00E+00"},
    {38, u"0.E+00"},
    {39, u"@"},
    {40, u"mm:ss.0"},
    {41, u"[hh]:mm:ss"},
    {50, u"yyyy/m/d"},
    {51, u"yyyy/m/d h:mm AM/PM"},
    {52, u"yy-mm-dd"},
    {53, u"d\\.m"},
    {54, u"d\\.m\\.yy"},
    {58, u"d\\. mmm"},
    {59, u"d\\. mmm yy"},
    {60, u"mmmm yy"},
    {61, u"d\\. mmmm yyyy"},
    {62, u"d\\.m\\.yy h:mm AM/PM"},
    {63, u"d\\.m\\.yy h:mm"},
    {64, u"dd mm yy"},
    {65, u"d/m"},
    {66, u"d/m/yy"},
    {67, u"dd/mm/yy"},
    {68, u"d mmmm yyyy"},
    {69, u"d/m/yy h:mm AM/PM"},
    {70, u"d/m/yy h:mm"},
    {71, u"d \\d\\e mmmm \\d\\e yyyy"},
    {155, u"mmmm"},
    {156, u"m/d/yyyy"},
    {157, u"m/d/yyyy h:mm AM/PM"},
};

// Spreads the sparse entries into an array indexed by format number. It is built once, on the
// first call, and shared afterwards.
const std::array<const char16_t*, kPxlCount>& PxlTable() {
  static const std::array<const char16_t*, kPxlCount> table = [] {
    std::array<const char16_t*, kPxlCount> t{};
    // The gaps must hold empty text, because callers build strings from the pointers and a null
    // pointer cannot become a string.
    t.fill(u"");
    for (const TPxlEntry& e : kPxlEntries) t[static_cast<std::size_t>(e.Index)] = e.Text;
    return t;
  }();
  return table;
}

// Both the size calculation and the writer encode the text through this helper, so the size
// announced by TotalSizeNoHeaders matches the body that SaveToStream writes.
TExcelString FormatString16(const std::u16string& text) {
  return TExcelString::Create(nullptr, 2, text, {}, false);
}

}  // namespace

// ---------------------------------------------------------------- TFormatRecord

TFormatRecord::TFormatRecord(std::span<const std::uint8_t> body) {
  // The id is an unsigned word, so it cannot be negative; one above 382 is accepted here and
  // refused when the record is saved.
  FormatId = BitOps::GetWord(body, 0);
  std::int64_t size = 0;
  StrOps::GetSimpleString(true, body, 2, false, 0, FormatString, size);
}

// The length is counted in UTF-16 units, so a character outside the basic plane counts as two.
// Exactly 255 units still pass. A negative id throws even when recovering.
TFormatRecord::TFormatRecord(const std::u16string& format, std::int32_t id, bool recover,
                             const std::u16string& fileName)
    : FormatId(id), FormatString(format) {
  if (id < 0) XlsMessages::ThrowException(XlsErr{80});
  if (format.size() > 255) {
    if (!recover) XlsMessages::ThrowException(XlsErr{79}, {format});
    if (TTabulonTrace::HasListeners()) {
      TTabulonTrace::Write(
          std::make_unique<TRecoveryInvalidFormat>(XlsMessages::GetString(XlsErr{91}), format, fileName));
    }
  }
}

// Goes through the checking constructor with recovery off, so a text over 255 characters that
// recovery had kept throws here, while MemberwiseClone copies it unchanged.
std::unique_ptr<TBaseRecord> TFormatRecord::DoCopyTo(TSheetInfo*) const {
  return std::make_unique<TFormatRecord>(FormatString, FormatId, false, std::u16string());
}

std::unique_ptr<TBaseRecord> TFormatRecord::MemberwiseClone() const {
  return std::make_unique<TFormatRecord>(TKeep{}, FormatId, FormatString);
}

void TFormatRecord::CheckSaveId(std::int32_t id) {
  if (id < 0 || id > kMaxBiff8FormatId) XlsMessages::ThrowException(XlsErr{80});
}

std::int32_t TFormatRecord::TotalSizeNoHeaders() const {
  return 2 + FormatString16(FormatString).TotalSize();
}

// The id is checked before the header goes out, so a refused record leaves nothing of itself in
// the stream. The length in the header is the 2 bytes of the id plus the encoded text, without the
// 4 header bytes that TotalSize adds.
void TFormatRecord::SaveToStream(IDataStream& stream, TSaveData&, std::int32_t) const {
  CheckSaveId(FormatId);
  const TExcelString s = FormatString16(FormatString);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.TotalSize()));
  s.CopyToPtr(bytes, 0);
  stream.WriteHeader(static_cast<std::uint16_t>(kFormatRecordId),
                     static_cast<std::uint16_t>(2 + bytes.size()));
  stream.Write16(static_cast<std::uint16_t>(FormatId));
  stream.Write(bytes, static_cast<std::int32_t>(bytes.size()));
}

// For the text "0%" the result is 1E 02 30 00 25 00. The id is not part of the output, but it must
// still be within the range that can be saved.
std::vector<std::uint8_t> TFormatRecord::GetPxlBytes() const {
  CheckSaveId(FormatId);
  // The count has one byte, so a text over 255 characters, which recovery can leave in a record,
  // does not fit this form.
  const std::uint8_t count = rtl::CheckedNarrow<std::uint8_t>(FormatString.size());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 + 2 * FormatString.size());
  bytes.push_back(0x1E);
  bytes.push_back(count);
  for (char16_t c : FormatString) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

// Both id and text must match, and GetHashCode covers the same two fields. A null or a different
// type fails the cast and compares unequal.
bool TFormatRecord::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TFormatRecord*>(other);
  return o != nullptr && o->FormatId == FormatId && o->FormatString == FormatString;
}

std::int32_t TFormatRecord::GetHashCode() const { return HashCoder::GetHashObj({FormatId, FormatString}); }

// ---------------------------------------------------------------- TFormatRecordList

TFormatRecordList::TFormatRecordList() { records_.reserve(300); }
TFormatRecordList::~TFormatRecordList() = default;

// The regional ids are answered before the table is read, which keeps their placeholders from
// being returned. Format tests the range first and so gets empty text where a direct call raises
// the error.
std::u16string TFormatRecordList::XlsBuiltInFormats(std::int32_t id) {
  if (id < 0 || id >= kBuiltInCount) rtl::RaiseRangeError();
  if (id == kRegionalDateId) return TTbnNumberFormat::Get_RegionalDateString();
  if (id == kRegionalDateTimeId) return TTbnNumberFormat::Get_RegionalDateTimeString();
  return kBuiltIn[static_cast<std::size_t>(id)];
}

std::u16string TFormatRecordList::XlsDxfBuiltInFormats(std::int32_t index) {
  if (index < 0 || index >= kDxfBuiltInCount) rtl::RaiseRangeError();
  if (index == kDxfRegionalDate) return TTbnNumberFormat::Get_RegionalDateString();
  if (index == kDxfRegionalDateTime) return TTbnNumberFormat::Get_RegionalDateTimeString();
  return kDxfBuiltIn[static_cast<std::size_t>(index)];
}

std::u16string TFormatRecordList::DxfFormat(std::int32_t index) {
  if (index < 0 || index >= kDxfBuiltInCount) return {};
  return XlsDxfBuiltInFormats(index);
}

std::u16string TFormatRecordList::PxlBuiltInFormat(std::int32_t index) {
  if (index < 0 || index >= kPxlCount) return {};
  return PxlTable()[static_cast<std::size_t>(index)];
}

// Null for an id inside the range that has no record. The list keeps ownership, and a text changed
// through this pointer does not reach customIds_; use SetBucket to change a format.
TFormatRecord* TFormatRecordList::Get_Item(std::int32_t index) const {
  if (index < 0 || index >= Get_Count()) rtl::RaiseRangeError();
  return records_[static_cast<std::size_t>(index)].get();
}

const TFormatRecordList::TIdDictionary& TFormatRecordList::Get_BuiltInDictionary() {
  if (!builtInIds_) {
    builtInIds_ = std::make_unique<TIdDictionary>(kBuiltInCount);
    // Runs downwards so that the lowest id is set last and wins when texts repeat. The empty text
    // stands at 0, 5 to 8, 23 to 36 and 41 to 44, and is found as 0.
    for (std::int32_t id = kBuiltInCount - 1; id >= 0; --id) builtInIds_->SetItem(XlsBuiltInFormats(id), id);
  }
  return *builtInIds_;
}

// Stored texts come first, so a text that the workbook holds under its own id keeps that id even
// when a built-in format has the same text.
std::int32_t TFormatRecordList::AddFormat(const std::u16string& format) {
  std::int32_t id = 0;
  if (customIds_.TryGetValue(format, id)) return id;
  if (Get_BuiltInDictionary().TryGetValue(format, id)) return id;
  // Get_Count is one past the highest stored id, so the new id is always free: with 170 as the
  // highest it is 171, and with 14 as the highest it is 164.
  id = std::max(kFirstCustomFormatId, Get_Count());
  SetBucket(std::make_unique<TFormatRecord>(format, id, false, std::u16string()));
  return id;
}

void TFormatRecordList::SetBucket(std::unique_ptr<TFormatRecord> record) {
  const std::int32_t id = record->FormatId;
  // A record built with TKeep has not been checked, and a negative id would index before the first
  // slot.
  if (id < 0) XlsMessages::ThrowException(XlsErr{80});
  // Must run before the resize, since an empty list is what marks minId_ as not yet set.
  if (records_.empty() || id < minId_) minId_ = id;
  if (id >= Get_Count()) records_.resize(static_cast<std::size_t>(id) + 1);
  std::unique_ptr<TFormatRecord>& slot = records_[static_cast<std::size_t>(id)];
  if (slot) {
    std::int32_t old = 0;
    // Two ids can share a text, and the map holds the one stored last. With the same text at 164
    // and then 170, replacing 164 must leave the entry for 170 alone.
    if (customIds_.TryGetValue(slot->FormatString, old) && old == id) customIds_.Remove(slot->FormatString);
  }
  // Follows the removal above: when the old and new texts are equal, the reverse order would
  // delete the entry just made.
  customIds_.SetItem(record->FormatString, id);
  slot = std::move(record);
}

// A stored record overrides the built-in text of the same id. An empty slot inside the range falls
// through to the built-in table just like an id past the end.
std::u16string TFormatRecordList::Format(std::int32_t id) const {
  if (id >= 0 && id < Get_Count() && records_[static_cast<std::size_t>(id)])
    return records_[static_cast<std::size_t>(id)]->FormatString;
  if (id >= 0 && id < kBuiltInCount) return XlsBuiltInFormats(id);
  return {};
}

// Takes the index as a slot number, so a stored record under that number hides the table entry.
std::u16string TFormatRecordList::FormatFromPxl(std::int32_t index) const {
  if (index >= 0 && index < Get_Count() && records_[static_cast<std::size_t>(index)])
    return records_[static_cast<std::size_t>(index)]->FormatString;
  return PxlBuiltInFormat(index);
}

// Searches the fixed table first, then numbers the workbook's own formats by their rank among the
// stored records. Empty text matches entry 0, and an unknown text also gives 0.
std::int32_t TFormatRecordList::GetPxlIndex(const std::u16string& format) const {
  const auto& table = PxlTable();
  for (std::int32_t i = 0; i < kPxlCount; ++i)
    if (format == table[static_cast<std::size_t>(i)]) return i;
  std::int32_t id = 0;
  if (!customIds_.TryGetValue(format, id)) return 0;
  std::int32_t before = 0;
  // Counts the occupied slots below the id, skipping gaps. With records at 164, 166 and 170, the
  // format at 170 has two before it and gets 233 + 2 = 235. This is the same ascending order in
  // which SaveToStream writes.
  for (std::int32_t i = minId_; i < id; ++i)
    if (records_[static_cast<std::size_t>(i)]) ++before;
  return kFirstPxlCustomIndex + before;
}

void TFormatRecordList::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  for (std::int32_t i = Get_Count() == 0 ? 0 : minId_; i < Get_Count(); ++i)
    if (const TFormatRecord* r = records_[static_cast<std::size_t>(i)].get())
      r->SaveToStream(stream, saveData, 0);
}

// Includes the 4 header bytes of each stored record; empty slots add nothing.
std::int64_t TFormatRecordList::Get_TotalSize() const {
  std::int64_t total = 0;
  for (const auto& r : records_)
    if (r) total += r->TotalSize();
  return total;
}

}  // namespace tabulon
