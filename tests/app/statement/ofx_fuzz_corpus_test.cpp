// Replays the fuzzer's regression corpus through the reader the way the fuzz target feeds it.
#include <string>

#include "tests/app/statement/ofx_test_support.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST_F(OfxTest, FuzzCorpusReadsWithoutFault) {
  morvane::testing::ReplayFuzzCorpus("ofx_reader", [&](const std::string& bytes) {
    const OfxRead r = ReadOfxText(rtl::Utf8ToUtf16(bytes));
    EXPECT_EQ(r.result, static_cast<int>(r.transactions.size()));
    FreeRegisteredAccounts();
    FreeSecurities();
  });
}

}  // namespace
