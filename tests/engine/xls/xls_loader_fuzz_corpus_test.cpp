// Replays the fuzzer's regression corpus through the same steps as the fuzz target.
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/xls_loader_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(XlsLoaderFuzzCorpus, EveryInputEndsInAResultOrTheEnginesError) {
  morvane::testing::ReplayFuzzCorpus("xls_loader", [](const std::string& bytes) {
    fuzz_xls_loader::Run(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  });
}

}  // namespace
