#pragma once
// A workbook stream of a fuzz input put into a compound file, as the only stream the empty
// workbook's file does not bring, so that the workbook object opens it as it opens a saved file:
// mutations of the stream then reach the records rather than the compound file's tables.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/model/empty_workbook.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"

namespace fuzz_support {

// Writes the compound file into out at its position.
inline void WorkbookStreamFile(std::span<const std::uint8_t> stream, rtl::TStream& out) {
  // The empty workbook's file is unpacked from the engine's resources once.
  static const std::vector<std::uint8_t> empty = [] {
    const std::unique_ptr<rtl::TStream> file = tabulon::GetEmptyWorkbook(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->Size()));
    file->SetPosition(0);
    if (!bytes.empty()) file->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
  }();
  rtl::TMemoryStream in;
  in.Write(empty.data(), static_cast<std::int32_t>(empty.size()));
  in.SetPosition(0);
  tabulon::TOle2File file(in);
  file.PrepareForWrite(out, u"Workbook", {});
  if (!stream.empty()) file.WriteRaw(stream, static_cast<std::int32_t>(stream.size()));
  file.FinishStream();
}

}  // namespace fuzz_support
