// Opens arbitrary bytes as a compound file, reads every stream and rewrites it with one stream
// replaced; the engine's own errors are expected, anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_streams.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto stream = tabulon::TMemoryStream_Create(std::span<const std::uint8_t>(data, size));
  try {
    tabulon::TOle2File f(*stream, true);
    if (f.NotOle2()) return 0;
    std::vector<std::uint8_t> chunk(65536);
    for (const std::u16string& path : f.ListStreams()) {
      if (!f.SelectStream(path, true)) continue;
      while (!f.NextEof(0)) {
        const std::int64_t left = f.Get_Length() - f.Get_Position();
        f.Read(chunk.data(), static_cast<std::int32_t>(left < 65536 ? left : 65536));
      }
    }
    rtl::TMemoryStream out;
    f.PrepareForWrite(out, u"Workbook", {u"Folder"});
    f.Write(chunk, 100);
    f.FinishStream();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
