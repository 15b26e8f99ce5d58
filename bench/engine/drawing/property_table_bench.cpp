// Shape property tables parsed from their bytes and written again: comment-box tables, and named
// picture tables that refer to one stored picture. The tables live together while parsed, so the
// peak counter divided by the count is what one table costs in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/cell_workload.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_opt.h"

namespace {

using namespace tabulon;

// Appends one six-byte entry, low byte first whatever the host's byte order: a two-byte word, then
// a four-byte value. PutEntry(body, 0x4104, 1) adds 04 41 01 00 00 00.
void PutEntry(std::vector<std::uint8_t>& out, std::uint16_t word, std::uint32_t value) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Pre is the first word of the record header, with the entry count above its low four bits. Body
// excludes the header.
struct TTableBytes {
  std::uint16_t Pre;
  std::vector<std::uint8_t> Body;
};

TTableBytes CommentTable() {
  // The 9 is set by hand, so it must stay equal to the number of entries in the data that
  // CreateFromDataNote yields.
  return {static_cast<std::uint16_t>(0x3 | (9 << 4)),
          TEscherOPTRecord::CreateFromDataNote(nullptr, nullptr, nullptr)->GetBiff8Data()};
}

// The name's entry holds only its length in bytes; the text itself follows all four entries. For n
// = 1, "Picture 1" and its terminator make 10 units or 20 bytes, so the body is 4 * 6 + 20 = 44
// bytes and Pre is 0x43.
TTableBytes PictureTable(std::int32_t n) {
  const std::string digits = std::to_string(n);
  const std::u16string name = u"Picture " + std::u16string(digits.begin(), digits.end());
  std::vector<std::uint8_t> text;
  for (char16_t c : name + u'\0') {
    text.push_back(static_cast<std::uint8_t>(c));
    text.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  std::vector<std::uint8_t> body;
  PutEntry(body, 0x4104, 1);
  PutEntry(body, 447, 0x00010000);
  PutEntry(body, 0xC380, static_cast<std::uint32_t>(text.size()));
  PutEntry(body, 959, 0x00080000);
  body.insert(body.end(), text.begin(), text.end());
  return {static_cast<std::uint16_t>(0x3 | (4 << 4)), body};
}

// A store of one picture whose count no run of the benchmark can use up.
struct TOnePictureStore {
  // Group has to stay above Store: members are constructed in order and destroyed in reverse, so
  // the group exists for as long as the store that points to it.
  TEscherDwgGroupCache Group;
  TEscherBStoreRecord Store{TEscherRecordHeader{0x001F, 0xF001, 0}, &Group, nullptr, nullptr};
  TOnePictureStore() {
    std::vector<std::uint8_t> header(kBSEHeaderSize, 0);
    header[0] = header[1] = 5;
    for (int i = 0; i < 4; ++i) header[24 + static_cast<std::size_t>(i)] = 0xFF;
    const std::uint8_t record[8] = {0xA0, 0x46, 0x1D, 0xF0, 0, 0, 0, 0};
    // The length covers the header array and the eight bytes of record, themselves a bare record
    // header whose own length is zero.
    auto bse = std::make_unique<TEscherBSERecord>(TEscherRecordHeader{0x0052, 0xF007, kBSEHeaderSize + 8},
                                                  nullptr, nullptr, nullptr);
    bse->CopyFromData(header, record, {});
    Store.AddOrFind(std::move(bse));
  }
};

void ParseAndSave(benchmark::State& state, const std::vector<TTableBytes>& tables,
                  TEscherDwgGroupCache* group) {
  // Read after the caller has built the input tables, so that the growth is measured from a point
  // where their bytes already exist.
  const double before = bench::PeakMiB();
  std::vector<std::unique_ptr<TEscherOPTRecord>> parsed(tables.size());
  std::size_t written = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const TTableBytes& t = tables[i];
      parsed[i] = std::make_unique<TEscherOPTRecord>(
          TEscherRecordHeader{t.Pre, 0xF00B, static_cast<std::uint32_t>(t.Body.size())}, group, nullptr,
          nullptr);
      parsed[i]->LoadPiece(t.Body);
      parsed[i]->AfterCreate();
    }
    // Saving waits until the whole set is parsed, which keeps all the records alive at once.
    for (const auto& p : parsed) written += p->GetBiff8Data().size();
    state.PauseTiming();
    // Freed outside the timing. The slots stay in the vector, empty, so the next round's
    // assignments destroy no old record on the clock.
    for (auto& p : parsed) p.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(written);
  state.counters["tables"] = static_cast<double>(tables.size());
  state.counters["peak_growth_KiB_per_table"] =
      (bench::PeakMiB() - before) * 1024 / static_cast<double>(tables.size());
}

void BM_CommentTables(benchmark::State& state) {
  std::vector<TTableBytes> tables;
  for (std::int32_t i = 0; i < state.range(0); ++i) tables.push_back(CommentTable());
  ParseAndSave(state, tables, nullptr);
}
BENCHMARK(BM_CommentTables)->Arg(10000)->Arg(65536)->Arg(131072)->Unit(benchmark::kMillisecond);

void BM_NamedPictureTables(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the store is built once and outlives the records that are given its group.
  static TOnePictureStore store;
  std::vector<TTableBytes> tables;
  for (std::int32_t i = 0; i < state.range(0); ++i) tables.push_back(PictureTable(i + 1));
  ParseAndSave(state, tables, &store.Group);
}
BENCHMARK(BM_NamedPictureTables)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
