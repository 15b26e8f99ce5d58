// Feeds arbitrary bytes as a workbook and a few range edits through the workbook object, then its
// saves and the opens of what they wrote. When MORVANE_FUZZ_TALLY names a file, each book the target
// compared or could not compare adds a line there (fork mode's workers end without a word, so the
// lines go as they come): scripts/fuzz.sh sums them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>

#include "fuzz/range_edit_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const tallyPath = std::getenv("MORVANE_FUZZ_TALLY");
  const fuzz_range_edit::TTally before = fuzz_range_edit::Tally();
  fuzz_range_edit::Run(std::span<const std::uint8_t>(data, size));
  const fuzz_range_edit::TTally& after = fuzz_range_edit::Tally();
  if (tallyPath == nullptr || *tallyPath == '\0' ||
      after.Binary + after.Parts + after.NotCompared == before.Binary + before.Parts + before.NotCompared)
    return 0;
  if (std::FILE* out = std::fopen(tallyPath, "a")) {
    std::fprintf(out, "%llu %llu %llu %llu\n", static_cast<unsigned long long>(after.Binary - before.Binary),
                 static_cast<unsigned long long>(after.Parts - before.Parts),
                 static_cast<unsigned long long>(after.NotCompared - before.NotCompared),
                 static_cast<unsigned long long>(after.Refused - before.Refused));
    std::fclose(out);
  }
  return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Half the mutations change only the edits, a few of their bits or bytes: the workbook is most of an
// input, and mutations spread over the whole of it would seldom reach the edits.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  if (size <= fuzz_range_edit::HeaderSize || seed % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  std::minstd_rand random(seed);
  const int changes = static_cast<int>(random() % 3) + 1;
  for (int i = 0; i < changes; ++i) {
    const std::size_t at = random() % fuzz_range_edit::HeaderSize;
    if (random() % 2 == 0)
      data[at] = static_cast<std::uint8_t>(data[at] ^ (1u << (random() % 8)));
    else
      data[at] = static_cast<std::uint8_t>(random());
  }
  return size;
}
