// Decoding a workbook stream of 1 MB in record bodies of 200 bytes with each binary method, and the
// MD5 of 1 MB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/storage/md5_stream.h"
#include "engine/storage/standard_encryption.h"
#include "engine/storage/xor_encryption.h"

namespace {

// Measures throughput in bytes per second: each decoding benchmark builds its engine once and
// hands it to one shared loop, while the hash benchmark digests a single buffer whole.
constexpr std::int64_t kStreamSize = 1 << 20;
constexpr std::int32_t kBody = 200;

// Bodies start at 4, 208, 412 and so on, leaving 4 bytes for a record header before each; the last
// of the 5,140 ends at 1,048,560.
void DecodeStream(benchmark::State& state, tabulon::TEncryptionEngine& engine) {
  const std::vector<std::uint8_t> body(kBody, 0x5A);
  for (auto _ : state) {
    for (std::int64_t p = 4; p + kBody <= kStreamSize; p += kBody + 4) {
      benchmark::DoNotOptimize(engine.Decode(body, 0, p, kBody, kBody));
    }
  }
  // Credits the full 1,048,576 bytes per pass, skipped headers included, though 1,028,000 are
  // decoded.
  state.SetBytesProcessed(state.iterations() * kStreamSize);
}

void BM_XorDecode(benchmark::State& state) {
  tabulon::TXorEncryption engine(0x514A, 0xCC1A, u"abc");
  DecodeStream(state, engine);
}
BENCHMARK(BM_XorDecode);

// CheckHash runs once before the loop, so its cost stays out of the timing.
void BM_Rc4Decode(benchmark::State& state) {
  tabulon::TStandardEncryption engine({}, {}, {});
  engine.CheckHash(u"secret");
  DecodeStream(state, engine);
}
BENCHMARK(BM_Rc4Decode);

void BM_Md5(benchmark::State& state) {
  const std::vector<std::uint8_t> data(kStreamSize, 0x33);
  for (auto _ : state) benchmark::DoNotOptimize(tabulon::TMd5Stream::Hash(data));
  state.SetBytesProcessed(state.iterations() * kStreamSize);
}
BENCHMARK(BM_Md5);

}  // namespace
