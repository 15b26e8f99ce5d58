/*
 * Rebuilds a property-set stream in memory with some text properties replaced, added or removed.
 * The first section is cut into one byte block per property, the blocks are edited by id, and a
 * new section is laid out from them with fresh offsets. That section is spliced between the bytes
 * that stood before and after the old one, and the offsets of sections behind it are shifted by
 * the change in size. Offsets and sizes are checked as they are read, so a stream that cannot be
 * followed raises before any result is returned.
 */
#include "engine/storage/ole2_property_writer.h"

#include <algorithm>
#include <utility>

#include "engine/core/xls_messages.h"

namespace tabulon {

namespace {

constexpr std::size_t kHeaderSize = 28;
constexpr std::size_t kSectionEntrySize = 20;
constexpr std::uint32_t kCodePageId = 1;
constexpr std::uint32_t kWideCodePage = 1200;
constexpr std::uint32_t kTypeI2 = 2, kTypeLpstr = 30, kTypeLpwstr = 31;

[[noreturn]] void CannotRead() { XlsMessages::ThrowException(XlsErr{65}); }

// Little-endian. The position may come straight from the stream: a read past the end raises.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 4 > b.size()) CannotRead();
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes that must already exist; there is no bounds check here.
void Set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Type code and value, padded to a multiple of 4 bytes as the format aligns values.
std::vector<std::uint8_t> EncodeText(const std::u16string& text, std::uint32_t codePage) {
  // A zero character fails this test too, so text holding one is written wide.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c > 0 && c < 0x80; });
  std::vector<std::uint8_t> out;
  // Code page 1200 is UTF-16, in which single-byte text would be misread, so there even plain
  // ASCII goes out wide.
  if (ascii && codePage != kWideCodePage) {
    Put32(out, kTypeLpstr);
    // The count includes the terminator but not the padding: "Name" counts 5, takes 4 + 4 + 5 = 13
    // bytes and is padded to 16.
    Put32(out, static_cast<std::uint32_t>(text.size() + 1));
    for (char16_t c : text) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  } else {
    Put32(out, kTypeLpwstr);
    // Counted in 16-bit units, not bytes.
    Put32(out, static_cast<std::uint32_t>(text.size() + 1));
    for (char16_t c : text) {
      out.push_back(static_cast<std::uint8_t>(c));
      out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
  }
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

// Bytes holds the type code, value and padding as stored, so a property that is not edited is
// copied without being understood.
struct TValue {
  std::uint32_t Id;
  std::vector<std::uint8_t> Bytes;
};

}  // namespace

std::vector<std::uint8_t> SetOle2PropertyTexts(const std::vector<std::uint8_t>& stream,
                                               const std::vector<TOle2PropertyText>& texts) {
  if (stream.size() < kHeaderSize || stream[0] != 0xFE || stream[1] != 0xFF || stream[2] != 0 ||
      stream[3] != 0)
    CannotRead();
  const std::uint32_t sections = Get32(stream, 24);
  if (sections == 0 || kHeaderSize + kSectionEntrySize * std::size_t{sections} > stream.size()) CannotRead();
  // The offset follows 16 other bytes of the table entry, so the first one is at 28 + 16 = 44.
  const std::size_t start = Get32(stream, kHeaderSize + 16);
  const std::size_t size = Get32(stream, start);
  const std::size_t count = Get32(stream, start + 4) & 0xFFFF;
  if (size < 8 + 8 * count || start + size > stream.size()) CannotRead();

  // Each value runs to the next one's offset, the last to the section's end.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> byOffset;  // offset, index
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t offset = Get32(stream, start + 8 + 8 * i + 4);
    // A value may not start inside the id and offset table; an offset equal to the size gives an
    // empty value.
    if (offset < 8 + 8 * count || offset > size) CannotRead();
    byOffset.emplace_back(offset, static_cast<std::uint32_t>(i));
  }
  // Values need not be stored in table order. With two properties at offsets 48 and 24 in a
  // section of 60 bytes, the second runs from 24 to 48 and the first from 48 to 60.
  std::sort(byOffset.begin(), byOffset.end());
  std::vector<TValue> values(count);
  for (std::size_t k = 0; k < byOffset.size(); ++k) {
    const std::size_t from = byOffset[k].first;
    const std::size_t to = k + 1 < byOffset.size() ? byOffset[k + 1].first : size;
    const std::uint32_t index = byOffset[k].second;
    values[index].Id = Get32(stream, start + 8 + 8 * std::size_t{index});
    values[index].Bytes.assign(stream.begin() + static_cast<std::ptrdiff_t>(start + from),
                               stream.begin() + static_cast<std::ptrdiff_t>(start + to));
  }

  // Below it matters only whether this is 1200.
  std::uint32_t codePage = 1252;
  for (const TValue& v : values)
    if (v.Id == kCodePageId && v.Bytes.size() >= 6 && Get32(v.Bytes, 0) == kTypeI2)
      codePage = static_cast<std::uint32_t>(v.Bytes[4] | v.Bytes[5] << 8);

  // Applied in turn, so of two entries for one id the later decides.
  for (const TOle2PropertyText& t : texts) {
    auto it = std::find_if(values.begin(), values.end(), [&](const TValue& v) { return v.Id == t.Id; });
    if (t.Text.empty()) {
      if (it != values.end()) values.erase(it);
    } else if (it != values.end()) {
      it->Bytes = EncodeText(t.Text, codePage);
    } else {
      values.push_back({t.Id, EncodeText(t.Text, codePage)});
    }
  }

  std::vector<std::uint8_t> section;
  // A placeholder for the section size, filled in once the values are appended.
  Put32(section, 0);
  Put32(section, static_cast<std::uint32_t>(values.size()));
  // Offsets count from the section's start; with two values the first lies at 8 + 16 = 24.
  std::size_t offset = 8 + 8 * values.size();
  for (const TValue& v : values) {
    Put32(section, v.Id);
    Put32(section, static_cast<std::uint32_t>(offset));
    offset += v.Bytes.size();
  }
  // Must follow the same order as the table loop, or the offsets point to the wrong values.
  for (const TValue& v : values) section.insert(section.end(), v.Bytes.begin(), v.Bytes.end());
  Set32(section, 0, static_cast<std::uint32_t>(section.size()));

  // The bytes before and after the first section stay; sections behind it move with its new size.
  std::vector<std::uint8_t> out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(start));
  const std::int64_t delta = static_cast<std::int64_t>(section.size()) - static_cast<std::int64_t>(size);
  for (std::uint32_t s = 1; s < sections; ++s) {
    const std::size_t at = kHeaderSize + kSectionEntrySize * s + 16;
    const std::uint32_t other = Get32(out, at);
    // Sections stored ahead of the first one keep their offsets. If the first grows from 100 to
    // 116 bytes, one at 200 moves to 216.
    if (other > start) Set32(out, at, static_cast<std::uint32_t>(other + delta));
  }
  out.insert(out.end(), section.begin(), section.end());
  out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(start + size), stream.end());
  return out;
}

}  // namespace tabulon
