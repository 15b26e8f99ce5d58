// Replays the cell address fuzzer's corpus through the same entry the fuzz target uses.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/cell_address_fuzz_body.h"
#include "platform/rtl/ustring.h"
#include "tests/support/fuzz_corpus.h"
#include "tests/support/process_slots.h"

namespace {

TEST(CellAddressFuzz, CorpusRunsWithoutFault) {
  // The steps install their own reader.
  const morvane::testing::TR1C1ReaderScope kept(nullptr);
  morvane::testing::ReplayFuzzCorpus("cell_address", [](const std::string& bytes) {
    EXPECT_NO_THROW(fuzz_cell_address::Run(rtl::Utf8ToUtf16(bytes)));
  });
}

}  // namespace
