/*
 * Reads and edits compound-file directory entries in place, at fixed offsets within their 128
 * bytes. The static methods work on a buffer the caller owns, and a TOle2Directory object applies
 * them to its own copy, whose size field is refreshed from StreamSize when it is saved. The walk
 * guard stops a traversal that comes back to an entry.
 */
#include "engine/storage/ole2_directory.h"

#include <cstring>

#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/storage/ole2_bytes.h"
#include "platform/rtl/stream.h"

namespace tabulon {

std::u16string TOle2Directory::GetName(const std::uint8_t* entry) {
  // The stored size is in bytes and includes the final null: 10 means (10 - 2) / 2 = 4 characters.
  // Sizes outside 2 to 64 give an empty name, so the loop stays within the 64-byte name field.
  const std::int32_t b = entry[64];
  if (b < 2 || b > 64) return {};
  std::u16string name;
  const std::int32_t chars = (b - 2) / 2;
  name.reserve(static_cast<std::size_t>(chars));
  for (std::int32_t i = 0; i < chars; ++i) name.push_back(static_cast<char16_t>(ole2::Get16(entry + 2 * i)));
  return name;
}

std::int32_t TOle2Directory::GetLeftSid(const std::uint8_t* entry) {
  return static_cast<std::int32_t>(ole2::Get32(entry + 68));
}
void TOle2Directory::SetLeftSid(std::uint8_t* entry, std::int32_t sid) {
  ole2::Set32(entry + 68, static_cast<std::uint32_t>(sid));
}
std::int32_t TOle2Directory::GetRightSid(const std::uint8_t* entry) {
  return static_cast<std::int32_t>(ole2::Get32(entry + 72));
}
void TOle2Directory::SetRightSid(std::uint8_t* entry, std::int32_t sid) {
  ole2::Set32(entry + 72, static_cast<std::uint32_t>(sid));
}
std::int32_t TOle2Directory::GetChildSid(const std::uint8_t* entry) {
  return static_cast<std::int32_t>(ole2::Get32(entry + 76));
}
void TOle2Directory::SetChildSid(std::uint8_t* entry, std::int32_t sid) {
  ole2::Set32(entry + 76, static_cast<std::uint32_t>(sid));
}
std::uint32_t TOle2Directory::GetSectStart(const std::uint8_t* entry) { return ole2::Get32(entry + 116); }
void TOle2Directory::SetSectStart(std::uint8_t* entry, std::uint32_t sector) {
  ole2::Set32(entry + 116, sector);
}
std::uint32_t TOle2Directory::GetSize(const std::uint8_t* entry) { return ole2::Get32(entry + 120); }
void TOle2Directory::SetSize(std::uint8_t* entry, std::uint32_t size) { ole2::Set32(entry + 120, size); }

// The links are set to -1, meaning no entry, because 0 is a valid id. The first memset also makes
// the type Invalid.
void TOle2Directory::Clear(std::uint8_t* entry) {
  std::memset(entry, 0, 68);
  SetLeftSid(entry, -1);
  SetRightSid(entry, -1);
  SetChildSid(entry, -1);
  std::memset(entry + 80, 0, kOle2DirEntrySize - 80);
}

void TOle2Directory::MakeStream(std::uint8_t* entry, const std::u16string& name) {
  // 31 characters and the null fill the field exactly: 32 * 2 = 64 bytes. The check comes before
  // Clear, so a refused name leaves the entry as it was.
  if (name.empty() || name.size() > 31) XlsMessages::ThrowException(XlsErr{12}, {name});
  Clear(entry);
  for (std::size_t i = 0; i < name.size(); ++i)
    ole2::Set16(entry + 2 * i, static_cast<std::uint16_t>(name[i]));
  ole2::Set16(entry + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));
  entry[66] = static_cast<std::uint8_t>(STGTY::Stream);
  SetColor(entry, DECOLOR::Black);
  // This is the end-of-chain mark: the stream owns no sector yet, and Clear has left its size at
  // 0.
  SetSectStart(entry, 0xFFFFFFFEu);
}

TOle2Directory::TOle2Directory(const std::uint8_t* entry) {
  std::memcpy(data_.data(), entry, kOle2DirEntrySize);
  StreamSize = GetSize(entry);
}

void TOle2Directory::Save(rtl::TStream& stream) {
  // StreamSize wins over the size in the bytes, so a value put there through Set_xulSize is
  // replaced here.
  SetSize(data_.data(), static_cast<std::uint32_t>(StreamSize));
  if (stream.Write(data_.data(), kOle2DirEntrySize) != kOle2DirEntrySize)
    throw rtl::EWriteError(rtl::msg::kStreamWriteError);
}

void TDirWalkGuard::Enter(std::int64_t id) {
  if (!seen_.insert(id).second) XlsMessages::ThrowException(XlsErr{4});
}

}  // namespace tabulon
