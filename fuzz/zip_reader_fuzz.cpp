// Feeds arbitrary bytes to the ZIP reader as an archive and reads every entry to its end.
#include <cstddef>
#include <cstdint>

#include "engine/package/zip.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rtl::TMemoryStream archive;
  archive.Write(data, static_cast<std::int32_t>(size));
  tabulon::TZippyReader zip;
  if (!zip.TryOpen(archive, false)) return 0;
  for (std::int32_t i = 0; i < zip.Files().Count() && i < 64; ++i) {
    try {
      auto entry = zip.GetFile(zip.Files().Item(i));
      std::uint8_t buffer[4096];
      while (entry->Read(buffer, sizeof buffer) > 0) {
      }
    } catch (const rtl::Exception&) {
    }
  }
  return 0;
}
