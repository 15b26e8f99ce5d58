// Replays the record fuzzer's corpus through the same entry the fuzz target uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/records/support/record_fuzz_driver.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(RecordFuzzCorpusTest, ReadsWithoutFault) {
  morvane::testing::ReplayFuzzCorpus("record_reader", [](const std::string& bytes) {
    tabulon::fuzzing::RunRecordInput(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  });
}

}  // namespace
