/*
 * Fills memory streams from byte arrays, moves exact byte counts through any stream and deletes
 * files. Creation and single-byte writes both go through StreamWriteAll, so short writes are
 * handled in one place.
 */
#include "engine/core/tbn_streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

std::unique_ptr<rtl::TMemoryStream> TMemoryStream_Create(std::span<const std::uint8_t> bytes) {
  return TMemoryStream_Create(bytes, 0);
}

std::unique_ptr<rtl::TMemoryStream> TMemoryStream_Create(std::span<const std::uint8_t> bytes,
                                                         std::int32_t start) {
  // A start equal to the size is accepted and gives an empty stream.
  if (start < 0 || static_cast<std::size_t>(start) > bytes.size())
    throw rtl::EArgumentOutOfRangeException(rtl::msg::kArgumentOutOfRange);
  auto stream = std::make_unique<rtl::TMemoryStream>();
  const std::span<const std::uint8_t> rest = bytes.subspan(static_cast<std::size_t>(start));
  std::size_t done = 0;
  // The stream moves at most 2 GiB per call.
  while (done < rest.size()) {
    // Capping each pass at 0x40000000 bytes also keeps the cast to 32 bits in range.
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(rest.size() - done, 0x40000000));
    StreamWriteAll(*stream, rest.data() + done, n);
    done += static_cast<std::size_t>(n);
  }
  // Writing leaves the position at the end; without this the first read would find nothing.
  stream->SetPosition(0);
  return stream;
}

std::vector<std::uint8_t> TMemoryStream_ToArray(const rtl::TMemoryStream& stream) {
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

void Stream_WriteByte(rtl::TStream& stream, std::uint8_t b) { StreamWriteAll(stream, &b, 1); }

void StreamReadAll(rtl::TStream& stream, void* buffer, std::int32_t count) {
  if (count < 0) throw rtl::EArgumentOutOfRangeException(rtl::msg::kArgumentOutOfRange);
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const std::int32_t n = stream.Read(p, count);
    // A zero or negative result ends the loop, which could otherwise spin forever. Bytes moved
    // before that stay in the buffer.
    if (n <= 0) throw rtl::EReadError(rtl::msg::kStreamReadError);
    p += n;
    count -= n;
  }
}

void StreamWriteAll(rtl::TStream& stream, const void* buffer, std::int32_t count) {
  if (count < 0) throw rtl::EArgumentOutOfRangeException(rtl::msg::kArgumentOutOfRange);
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    const std::int32_t n = stream.Write(p, count);
    // Whatever was written before the failure remains in the stream; nothing is rolled back.
    if (n <= 0) throw rtl::EWriteError(rtl::msg::kStreamWriteError);
    p += n;
    count -= n;
  }
}

void TFFile::Delete(const std::u16string& path) {
  // The empty name names no file; the system would report it as absent.
  const int err = path.empty() ? EINVAL : ::unlink(rtl::Utf16ToUtf8(path).c_str()) == 0 ? 0 : errno;
  if (err != 0 && err != ENOENT)
    throw rtl::EInOutError(u"Cannot delete file \"" + path + u"\". " + rtl::SysErrorMessage(err));
}

}  // namespace tabulon
