// Replays the property-set and FILEPASS fuzzer's corpus through the same steps as the fuzz target.
#include "fuzz/property_set_fuzz_body.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(PropertySetFuzzCorpus, EveryInputEndsInAResultOrTheEnginesError) {
  morvane::testing::ReplayFuzzCorpus("property_set", [](const std::string& bytes) {
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    fuzz_property_set::Run(data);
  });
}

// The compound file the steps put a property set into opens and holds it.
TEST(PropertySetFuzzCorpus, EmptyCompoundFileTakesTheStream) {
  const std::vector<std::uint8_t> empty = fuzz_property_set::EmptyCompoundFile(u"Data");
  auto source = cfbtest::MemStream(empty);
  rtl::TMemoryStream out;
  {
    tabulon::TOle2File f(*source);
    f.PrepareForWrite(out, u"Data", {});
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    f.WriteRaw(bytes, 3);
    f.FinishStream();
  }
  out.SetPosition(0);
  tabulon::TOle2File g(out);
  ASSERT_TRUE(g.SelectStream(u"Data", true));
  std::uint8_t back[3] = {};
  g.Read(back, 3);
  EXPECT_EQ(back[2], 3);
}

}  // namespace
