/*
 * Assembles a compound file in a byte vector, one 512-byte sector after another, together with a
 * Layout recording where things ended up. Build lays out the large streams, the mini stream, the
 * mini FAT and the directory through one chaining helper, which grows the sector data and the FAT
 * table in step. The FAT's own sectors and the header come last because they need the final counts
 * and positions. The Layout methods then patch the finished bytes, with EntryPos and SetFat
 * relying on the tables Build filled.
 */
#include "tests/engine/storage/cfb_builder.h"

#include <cstring>

namespace cfbtest {

namespace {

void Set32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Sectors(std::size_t n) { return static_cast<std::uint32_t>((n + 511) / 512); }

}  // namespace

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  // 512 is not a multiple of 251, so neighbouring sectors differ: with seed 0, byte 512 is 10, not
  // 0.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i + seed * 7) % 251);
  return v;
}

// Follows the directory's chain in fat, four 128-byte entries to a sector: id 5 is one hop along,
// 128 bytes in. A chain changed by SetFat changes the answer.
std::size_t Layout::EntryPos(std::uint32_t id) const {
  std::uint32_t s = dirStart;
  for (std::uint32_t i = 0; i < id / 4; ++i) s = fat[s];
  return SectorPos(s) + (id % 4) * 128;
}

void Layout::Put32(std::size_t pos, std::uint32_t v) { Set32(bytes.data() + pos, v); }

void Layout::Put16(std::size_t pos, std::uint16_t v) {
  bytes[pos] = static_cast<std::uint8_t>(v);
  bytes[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint32_t Layout::Get32(std::size_t pos) const {
  return std::uint32_t{bytes[pos]} | std::uint32_t{bytes[pos + 1]} << 8 |
         std::uint32_t{bytes[pos + 2]} << 16 | std::uint32_t{bytes[pos + 3]} << 24;
}

// Updates the table and the bytes together so they agree. Sector 130 lies in the second FAT
// sector, at byte 8.
void Layout::SetFat(std::uint32_t sector, std::uint32_t value) {
  fat[sector] = value;
  Put32(SectorPos(fatSectors[sector / 128]) + (sector % 128) * 4, value);
}

Layout Build(const std::vector<Entry>& entries, std::uint32_t cutoff) {
  Layout l;
  std::vector<std::uint8_t> body;  // sectors after the header
  // Stores data in consecutive sectors and returns the first. With 3 sectors present, 600 bytes
  // give fat[3] = 4 and fat[4] = kEnd, and body is padded to 5 * 512. Empty data takes no sector.
  auto chain = [&](const std::vector<std::uint8_t>& data) -> std::uint32_t {
    const std::uint32_t n = Sectors(data.size());
    if (n == 0) return kEnd;
    const auto first = static_cast<std::uint32_t>(l.fat.size());
    for (std::uint32_t i = 0; i < n; ++i) l.fat.push_back(i + 1 < n ? first + i + 1 : kEnd);
    body.insert(body.end(), data.begin(), data.end());
    body.resize(std::size_t{first + n} * 512, 0);
    return first;
  };
  l.starts.assign(entries.size(), kEnd);
  std::vector<std::uint8_t> miniStream;
  std::vector<std::uint32_t> miniFat;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.type != 2) continue;
    if (e.data.size() >= cutoff) {
      l.starts[i] = chain(e.data);
    } else if (!e.data.empty()) {
      const auto first = static_cast<std::uint32_t>(miniFat.size());
      const std::uint32_t n = static_cast<std::uint32_t>((e.data.size() + 63) / 64);
      for (std::uint32_t k = 0; k < n; ++k) miniFat.push_back(k + 1 < n ? first + k + 1 : kEnd);
      miniStream.insert(miniStream.end(), e.data.begin(), e.data.end());
      miniStream.resize(std::size_t{first + n} * 64, 0);
      l.starts[i] = first;
    }
  }
  // The mini stream is the root's data, so it can be chained once the small streams are all in it.
  l.starts[0] = chain(miniStream);
  std::uint32_t miniFatSectors = 0;
  if (!miniFat.empty()) {
    std::vector<std::uint8_t> raw(miniFat.size() * 4);
    for (std::size_t k = 0; k < miniFat.size(); ++k) Set32(raw.data() + 4 * k, miniFat[k]);
    // Filling with 0xFF makes the unused mini FAT entries read as kFree.
    raw.resize(std::size_t{Sectors(raw.size())} * 512, 0xFF);
    l.miniFatStart = chain(raw);
    miniFatSectors = Sectors(raw.size());
  }
  std::vector<std::uint8_t> dir(((entries.size() + 3) / 4) * 512, 0);
  for (std::size_t i = 0; i < dir.size() / 128; ++i) {
    std::uint8_t* p = dir.data() + i * 128;
    Set32(p + 68, kFree);
    Set32(p + 72, kFree);
    Set32(p + 76, kFree);
    if (i >= entries.size()) continue;
    const Entry& e = entries[i];
    for (std::size_t c = 0; c < e.name.size() && c < 31; ++c) {
      p[2 * c] = static_cast<std::uint8_t>(e.name[c]);
      p[2 * c + 1] = static_cast<std::uint8_t>(e.name[c] >> 8);
    }
    // Length in bytes with the terminating zero: 18 for "Workbook".
    p[64] = static_cast<std::uint8_t>(2 * e.name.size() + 2);
    p[66] = e.type;
    p[67] = 1;
    Set32(p + 68, static_cast<std::uint32_t>(e.left));
    Set32(p + 72, static_cast<std::uint32_t>(e.right));
    Set32(p + 76, static_cast<std::uint32_t>(e.child));
    Set32(p + 116, i == 0 ? l.starts[0] : l.starts[i]);
    Set32(p + 120, static_cast<std::uint32_t>(i == 0 ? miniStream.size() : e.data.size()));
  }
  l.dirStart = chain(dir);
  // FAT sectors at the end: enough entries for every sector including themselves.
  std::uint32_t nFat = 1;
  while (nFat * 128 < l.fat.size() + nFat) ++nFat;
  const auto fatFirst = static_cast<std::uint32_t>(l.fat.size());
  for (std::uint32_t i = 0; i < nFat; ++i) {
    l.fat.push_back(kFatSect);
    l.fatSectors.push_back(fatFirst + i);
  }
  l.fat.resize(std::size_t{nFat} * 128, kFree);
  body.resize(std::size_t{fatFirst} * 512, 0);
  for (std::uint32_t v : l.fat) {
    std::uint8_t b[4];
    Set32(b, v);
    body.insert(body.end(), b, b + 4);
  }
  std::vector<std::uint8_t> header(512, 0);
  const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(header.data(), sig, 8);
  header[24] = 0x3E;
  header[26] = 3;
  header[28] = 0xFE;
  header[29] = 0xFF;
  // Sector sizes as powers of two: 2^9 = 512 here, 2^6 = 64 for mini sectors below.
  header[30] = 9;
  header[32] = 6;
  Set32(header.data() + 44, nFat);
  Set32(header.data() + 48, l.dirStart);
  Set32(header.data() + 56, cutoff);
  Set32(header.data() + 60, l.miniFatStart);
  Set32(header.data() + 64, miniFatSectors);
  Set32(header.data() + 68, kEnd);
  Set32(header.data() + 72, 0);
  for (int i = 0; i < 109; ++i)
    Set32(header.data() + 76 + 4 * i, i < static_cast<int>(nFat) ? fatFirst + i : kFree);
  l.bytes = header;
  l.bytes.insert(l.bytes.end(), body.begin(), body.end());
  return l;
}

}  // namespace cfbtest
