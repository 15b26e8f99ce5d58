/*
 * Moves header and footer texts between the model and the bytes of their records, checking length
 * on every save. The size methods and the save methods share the same string sizing and the same
 * choice of which optional texts count, because the length in a record header is taken from the
 * computed size and must match the bytes written after it. Reading the extended record walks its
 * texts in the order in which saving lays them down.
 */
#include "engine/records/header_footer_records.h"

#include "engine/core/bit_ops.h"
#include "engine/core/str_ops.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"
#include "engine/records/record_bytes.h"

namespace tabulon {

namespace {

// Counts UTF-16 units, so a character stored as a surrogate pair uses two; 255 units pass and 256
// raise.
void CheckLength(const std::u16string& text) {
  if (text.size() > static_cast<std::size_t>(kMaxHeaderFooterLength))
    XlsMessages::ThrowException(XlsErr{62}, {text, kMaxHeaderFooterLength});
}

// Characters stored as 16 bits when any needs them.
std::int32_t StringSize(const std::u16string& text) {
  // The 3 bytes come before the characters: three narrow characters take 6 bytes, three wide ones
  // 9. This must agree with what StringBytes(text, 2) produces, since record lengths are computed
  // from it.
  return 3 + static_cast<std::int32_t>(text.size()) * (StrOps::IsWide(text) ? 2 : 1);
}

// The four optional texts in the order the record stores them, each with whether its option lets
// it be written.
struct TOptionalTexts {
  // Pointers into the caller's THeaderAndFooter, not copies, so that object must outlive this one.
  const std::u16string* Text[4];
  bool Used[4];
};

// The order here fixes the order of both the counts and the strings in the saved record, and Parse
// relies on the same order.
TOptionalTexts OptionalTexts(const THeaderAndFooter& hf) {
  return {{&hf.EvenHeader, &hf.EvenFooter, &hf.FirstHeader, &hf.FirstFooter},
          {hf.DifferentOddEven, hf.DifferentOddEven, hf.DifferentFirst, hf.DifferentFirst}};
}

}  // namespace

// ---- HEADER and FOOTER

std::u16string TPageHeaderFooterRecord::Text(std::span<const std::uint8_t> data) {
  // An empty text is saved as a bare header, so there is no string to decode here.
  if (data.empty()) return {};
  std::u16string text;
  std::int64_t size = 0;
  StrOps::GetSimpleString(true, data, 0, false, 0, text, size);
  return text;
}

// The 4 is the record header: an empty text gives 4, "abc" gives 4 + 6 = 10.
std::int32_t TPageHeaderFooterRecord::StandardSize(const std::u16string& text) {
  CheckLength(text);
  return text.empty() ? 4 : 4 + StringSize(text);
}

void TPageHeaderFooterRecord::SaveRecord(IDataStream& stream, std::int32_t id, const std::u16string& text) {
  // Sizing comes first because it also checks the length, so a text that is too long raises before
  // anything reaches the stream.
  const std::int32_t size = StandardSize(text);
  stream.WriteHeader(static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(size - 4));
  if (text.empty()) return;
  const std::vector<std::uint8_t> bytes = StringBytes(text, 2);
  stream.Write(bytes, static_cast<std::int32_t>(bytes.size()));
}

// ---- HEADERFOOTER

bool THeaderFooterExtRecord::Parse(std::span<const std::uint8_t> data, THeaderAndFooter& headerFooter,
                                   TGuid& guid) {
  // Both results are reset before the length test, so a short body leaves fresh values instead of
  // those of an earlier call.
  headerFooter = THeaderAndFooter::Create();
  guid = TGuid{};
  // The flag byte at offset 28, just after the 16-byte GUID at 12, is the last one the options
  // need.
  if (data.size() < 29) return false;
  guid = ReadGuid(data, 12);
  const std::uint8_t flags = data[28];
  headerFooter.DifferentOddEven = (flags & 0x01) != 0;
  headerFooter.DifferentFirst = (flags & 0x02) != 0;
  headerFooter.ScaleWithDoc = (flags & 0x04) != 0;
  headerFooter.AlignWithMargins = (flags & 0x08) != 0;
  // Four 16-bit counts at offsets 30 to 36 end at 38. A body that stops there or earlier has no
  // texts, but its options are still valid.
  if (data.size() <= 38) return true;
  // Texts follow one another for every non-zero count; a text whose option is clear is stepped over.
  std::u16string* fields[4] = {&headerFooter.EvenHeader, &headerFooter.EvenFooter, &headerFooter.FirstHeader,
                               &headerFooter.FirstFooter};
  const bool used[4] = {headerFooter.DifferentOddEven, headerFooter.DifferentOddEven,
                        headerFooter.DifferentFirst, headerFooter.DifferentFirst};
  std::int32_t pos = 38;
  for (int i = 0; i < 4; ++i) {
    // A zero count has no string bytes at all, so the position must stay where it is.
    if (BitOps::GetWord(data, 30 + 2 * i) == 0) continue;
    std::u16string text;
    std::int64_t size = 0;
    StrOps::GetSimpleString(true, data, pos, false, 0, text, size);
    // Advance before looking at the option, or the next text would be read from the start of an
    // unused one.
    pos += static_cast<std::int32_t>(size);
    if (used[i]) *fields[i] = std::move(text);
  }
  return true;
}

void THeaderFooterExtRecord::Parse(std::span<const std::uint8_t> data, ICustomViewSetups& sheet,
                                   THeaderAndFooter& headerFooter, TPageSetup*& target) {
  target = nullptr;
  TGuid guid;
  if (!Parse(data, headerFooter, guid)) return;
  target = sheet.GetCustomViewSetup(guid);
}

// ScaleWithDoc counts when it is off, the other options when they are on. Texts alone never cause
// a record: an even-page header with DifferentOddEven off is not saved.
bool THeaderFooterExtRecord::NeedsToSave(const THeaderAndFooter& hf) {
  return hf.DifferentOddEven || hf.DifferentFirst || hf.AlignWithMargins || !hf.ScaleWithDoc;
}

// Unlike in HEADER and FOOTER, the zero in the count fields already tells that a text is empty, so
// it takes no bytes here.
std::int32_t THeaderFooterExtRecord::SizeOneString(const std::u16string& text) {
  CheckLength(text);
  return text.empty() ? 0 : StringSize(text);
}

void THeaderFooterExtRecord::GetOneString(const std::u16string& text, std::int32_t& charCount,
                                          std::vector<std::uint8_t>& bytes) {
  CheckLength(text);
  charCount = static_cast<std::int32_t>(text.size());
  bytes.clear();
  if (!text.empty()) bytes = StringBytes(text, 2);
}

// 42 is the 4-byte header plus the 38 fixed bytes of the body. With DifferentOddEven on, an even
// header "abc" and an empty even footer, the result is 42 + 6 = 48.
std::int32_t THeaderFooterExtRecord::StandardSize(const THeaderAndFooter& hf) {
  if (!NeedsToSave(hf)) return 0;
  const TOptionalTexts texts = OptionalTexts(hf);
  std::int32_t size = 42;
  for (int i = 0; i < 4; ++i)
    if (texts.Used[i]) size += SizeOneString(*texts.Text[i]);
  return size;
}

void THeaderFooterExtRecord::SaveRecord(IDataStream& stream, const TGuid& guid, const THeaderAndFooter& hf) {
  if (!NeedsToSave(hf)) return;
  const TOptionalTexts texts = OptionalTexts(hf);
  std::int32_t counts[4];
  std::vector<std::uint8_t> strings[4];
  // A text its option does not use is left out, count and all, so that readers find the others.
  for (int i = 0; i < 4; ++i) {
    counts[i] = 0;
    if (texts.Used[i]) GetOneString(*texts.Text[i], counts[i], strings[i]);
  }
  stream.WriteHeader(kHeaderFooterId, static_cast<std::uint16_t>(StandardSize(hf) - 4));
  WriteFrtHeader(stream, kHeaderFooterId);
  WriteGuid(stream, guid);
  // The order in this list has to match bits 0 to 3 as Parse tests them.
  stream.Write16(static_cast<std::uint16_t>(
      BitOps::GetBool({hf.DifferentOddEven, hf.DifferentFirst, hf.ScaleWithDoc, hf.AlignWithMargins})));
  // All four counts are written, zeros included, because Parse looks for them at fixed offsets.
  for (std::int32_t c : counts) stream.Write16(static_cast<std::uint16_t>(c));
  for (const auto& s : strings) stream.Write(s, static_cast<std::int32_t>(s.size()));
}

}  // namespace tabulon
