// Replays the fuzzer's regression corpus through the same steps as the fuzz target.
#include <filesystem>

#include "engine/storage/ole2_file.h"
#include "tests/engine/storage/storage_test_support.h"

using namespace tabulon;

namespace fs = std::filesystem;

namespace {

TEST(Ole2FuzzCorpus, EveryInputEndsInAResultOrTheEnginesError) {
  const fs::path folder = fs::path(MORVANE_FIXTURES) / "fuzz" / "ole2_file";
  ASSERT_TRUE(fs::is_directory(folder));
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    auto stream = cfbtest::MemStream(cfbtest::ReadFile(e.path().string()));
    try {
      TOle2File f(*stream, true);
      if (f.NotOle2()) continue;
      std::vector<std::uint8_t> chunk(65536);
      for (const std::u16string& path : f.ListStreams()) {
        if (!f.SelectStream(path, true)) continue;
        while (!f.NextEof(0)) {
          const std::int64_t left = f.Get_Length() - f.Get_Position();
          f.Read(chunk.data(), static_cast<std::int32_t>(std::min<std::int64_t>(left, 65536)));
        }
      }
      rtl::TMemoryStream out;
      f.PrepareForWrite(out, u"Workbook", {u"Folder"});
      f.Write(chunk, 100);
      f.FinishStream();
    } catch (const rtl::Exception&) {
    }
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
