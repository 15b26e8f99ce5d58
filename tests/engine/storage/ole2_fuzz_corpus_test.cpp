// Replays the fuzzer's regression corpus through the same steps as the fuzz target.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/ole2_file.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/support/fuzz_corpus.h"

using namespace tabulon;

namespace {

// Opens each corpus input as a compound file, reads the listed streams to their ends, then writes
// a changed copy. An rtl::Exception is an accepted result; any other exception passes through the
// handler here.
TEST(Ole2FuzzCorpus, EveryInputEndsInAResultOrTheEnginesError) {
  morvane::testing::ReplayFuzzCorpus("ole2_file", [](const std::string& bytes) {
    auto stream = cfbtest::MemStream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    try {
      TOle2File f(*stream, true);
      // Input that is no compound file ends here without an error.
      if (f.NotOle2()) return;
      std::vector<std::uint8_t> chunk(65536);
      for (const std::u16string& path : f.ListStreams()) {
        if (!f.SelectStream(path, true)) continue;
        while (!f.NextEof(0)) {
          const std::int64_t left = f.Get_Length() - f.Get_Position();
          // Reading in chunks keeps a false length from forcing a huge buffer.
          f.Read(chunk.data(), static_cast<std::int32_t>(std::min<std::int64_t>(left, 65536)));
        }
      }
      rtl::TMemoryStream out;
      f.PrepareForWrite(out, u"Workbook", {u"Folder"});
      f.Write(chunk, 100);
      f.FinishStream();
    } catch (const rtl::Exception&) {
    }
  });
}

}  // namespace
