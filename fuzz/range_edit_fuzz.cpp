// Feeds arbitrary bytes as a workbook and a few range edits through the workbook object, then its
// saves and the opens of what they wrote. When MORVANE_FUZZ_TALLY names a file, each process adds a
// line of the books it compared there as it ends (fork mode runs several): scripts/fuzz.sh sums them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz/range_edit_fuzz_body.h"

namespace {

struct TTallyWriter {
  ~TTallyWriter() {
    const char* path = std::getenv("MORVANE_FUZZ_TALLY");
    if (path == nullptr || *path == '\0') return;
    std::FILE* out = std::fopen(path, "a");
    if (out == nullptr) return;
    const fuzz_range_edit::TTally& t = fuzz_range_edit::Tally();
    std::fprintf(out, "%llu %llu %llu %llu\n", static_cast<unsigned long long>(t.Binary),
                 static_cast<unsigned long long>(t.Parts), static_cast<unsigned long long>(t.NotCompared),
                 static_cast<unsigned long long>(t.Refused));
    std::fclose(out);
  }
} tallyWriter;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_range_edit::Run(std::span<const std::uint8_t>(data, size));
  return 0;
}
