/*
 * Runs SetOle2PropertyTexts on small property streams put together byte by byte and decodes the
 * result to see what changed. TwoSections builds the input through Add32; FirstSection reads a
 * stream's first section back through At32, so values can be compared by id whatever their order
 * in the section. Raw byte ranges cover what decoding does not: the header before the section and
 * the second section after it. The fixed positions 44 and 64, where the two section offsets sit,
 * tie the builder, the decoder and the tests together.
 */
#include "engine/storage/ole2_property_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"

namespace tabulon {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Add32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t At32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A stream of two sections: code page, title "Old", subject "S"; then a second section of raw bytes.
Bytes TwoSections(std::uint16_t codePage) {
  Bytes first;
  Add32(first, 0);
  Add32(first, 3);
  for (std::uint32_t id : {1u, 2u, 3u}) {
    Add32(first, id);
    Add32(first, 0);
  }
  // The first pair's offset field follows 4 bytes of size, 4 of count and 4 of id; each later pair
  // is 8 bytes on.
  const std::size_t offsets = 12;
  std::vector<Bytes> values(3);
  Add32(values[0], 2);
  values[0].insert(values[0].end(),
                   {static_cast<std::uint8_t>(codePage), static_cast<std::uint8_t>(codePage >> 8), 0, 0});
  Add32(values[1], 30);
  Add32(values[1], 4);
  // The length 4 counts the closing zero. "S" has length 2 and two more zeros, so that each value
  // ends on a multiple of 4.
  values[1].insert(values[1].end(), {'O', 'l', 'd', 0});
  Add32(values[2], 30);
  Add32(values[2], 2);
  values[2].insert(values[2].end(), {'S', 0, 0, 0});
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = offsets + 8 * i;
    // Offsets count from the section's start: the values land at 32, 40 and 52, and the section
    // ends at 64.
    const std::uint32_t offset = static_cast<std::uint32_t>(first.size());
    for (int k = 0; k < 4; ++k)
      first[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(offset >> (8 * k));
    first.insert(first.end(), values[i].begin(), values[i].end());
  }
  // The size can be filled in now that all values are appended.
  for (int k = 0; k < 4; ++k)
    first[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(first.size() >> (8 * k));

  Bytes s = {0xFE, 0xFF, 0, 0, 6, 2, 1, 0};
  s.resize(24, 0);
  Add32(s, 2);
  s.resize(s.size() + 16, 0xA1);
  // 24 header bytes, the count, and two pairs of 16-byte id and 4-byte offset make 68, where the
  // first section begins.
  Add32(s, 68);
  s.resize(s.size() + 16, 0xB2);
  Add32(s, static_cast<std::uint32_t>(68 + first.size()));
  s.insert(s.end(), first.begin(), first.end());
  for (int i = 0; i < 12; ++i) s.push_back(static_cast<std::uint8_t>(0xC0 + i));
  return s;
}

// The first section's values by id: type and the bytes after it.
std::map<std::uint32_t, std::pair<std::uint32_t, Bytes>> FirstSection(const Bytes& s) {
  std::map<std::uint32_t, std::pair<std::uint32_t, Bytes>> out;
  const std::size_t start = At32(s, 44), size = At32(s, start), count = At32(s, start + 4);
  // Keyed by offset, so that a value's end is the next key, or the section size for the last one.
  // Padding therefore counts as part of a value.
  std::map<std::uint32_t, std::uint32_t> offsets;
  for (std::size_t i = 0; i < count; ++i) offsets[At32(s, start + 12 + 8 * i)] = At32(s, start + 8 + 8 * i);
  for (auto it = offsets.begin(); it != offsets.end(); ++it) {
    const std::size_t end = std::next(it) == offsets.end() ? size : std::next(it)->first;
    out[it->second] = {At32(s, start + it->first),
                       Bytes(s.begin() + static_cast<std::ptrdiff_t>(start + it->first + 4),
                             s.begin() + static_cast<std::ptrdiff_t>(start + end))};
  }
  return out;
}

TEST(Ole2PropertyWriter, TextsAreReplacedAddedAndRemovedAndTheRestStays) {
  const Bytes before = TwoSections(1252);
  const Bytes after = SetOle2PropertyTexts(before, {{2, u"New title"}, {3, u""}, {4, u"Zo\u00EB"}});
  // Stops at 64 because the next four bytes hold the second section's offset, which has to change.
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 64), Bytes(before.begin(), before.begin() + 64));
  const auto values = FirstSection(after);
  // Ids 1, 2 and 4: the empty text removed id 3.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values.at(1), FirstSection(before).at(1));
  EXPECT_EQ(values.at(2).first, 30u);
  // Nine characters and the zero give length 10; two more zeros pad it to 12.
  EXPECT_EQ(values.at(2).second, (Bytes{10, 0, 0, 0, 'N', 'e', 'w', ' ', 't', 'i', 't', 'l', 'e', 0, 0, 0}));
  // Not plain ASCII: wide text, whatever the code page.
  EXPECT_EQ(values.at(4).first, 31u);
  // The length counts 16-bit units with the zero, so 4 stands for 8 bytes.
  EXPECT_EQ(values.at(4).second, (Bytes{4, 0, 0, 0, 'Z', 0, 'o', 0, 0xEB, 0, 0, 0}));
  // The second section moved with the first one's new size, its bytes unchanged.
  const std::size_t second = At32(after, 64);
  EXPECT_EQ(second, At32(after, 44) + At32(after, At32(after, 44)));
  EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(second), after.end()),
            Bytes(before.end() - 12, before.end()));
}

TEST(Ole2PropertyWriter, AWideCodePageTakesWideTextAndABadHeaderRaises) {
  // Code page 1200 is UTF-16, so even plain ASCII is stored as type 31.
  const auto values = FirstSection(SetOle2PropertyTexts(TwoSections(1200), {{2, u"ab"}}));
  EXPECT_EQ(values.at(2).first, 31u);
  Bytes bad = TwoSections(1252);
  // Breaks the byte order mark at the start of the stream.
  bad[0] = 0xFF;
  EXPECT_THROW(SetOle2PropertyTexts(bad, {{2, u"x"}}), ETabulonException);
  EXPECT_THROW(SetOle2PropertyTexts(Bytes(10, 0), {{2, u"x"}}), ETabulonException);
}

}  // namespace
}  // namespace tabulon
