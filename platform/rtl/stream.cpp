/*
 * Implements byte streams over growable memory, over a file descriptor and over a file read whole
 * into memory. The two memory-backed streams share one scheme: a block, the count of valid bytes
 * in size_ and a position_ that may lie past the end, where reads return 0. The descriptor stream
 * leaves position and size to the system and turns failed reads and writes into exceptions. The
 * whole-file stream uses a descriptor stream just while it is constructed, so later changes to the
 * file do not show in it.
 */
#include "platform/rtl/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "platform/rtl/files.h"
#include "platform/rtl/ustring.h"

namespace rtl {

std::int64_t TStream::GetSize() {
  // The size is found by seeking to the end, so the position is noted first and put back
  // afterwards.
  const std::int64_t pos = Seek(0, TSeekOrigin::Current);
  const std::int64_t size = Seek(0, TSeekOrigin::End);
  Seek(pos, TSeekOrigin::Beginning);
  return size;
}

void TStream::SetSize(std::int64_t) {}

// ---- TMemoryStream

void TMemoryStream::MakeRoom(std::size_t end) {
  if (end <= block_.Capacity()) return;
  // At least doubling keeps the number of regrowths small over many short appends: with 100 bytes
  // held, a need for 101 asks for 200. From an empty block, end itself is asked for.
  block_.Grow(std::max(end, block_.Capacity() * 2));
}

void TMemoryStream::Extend(std::size_t newSize) {
  if (newSize > size_) {
    MakeRoom(newSize);
    // The block's added bytes are unspecified, and bytes past a cut still hold what was cut.
    std::memset(block_.Data() + size_, 0, newSize - size_);
  }
  // Shrinking only moves the end mark; the block keeps its memory for later growth.
  size_ = newSize;
}

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count) {
  const auto size = static_cast<std::int64_t>(size_);
  if (count <= 0 || position_ >= size) return 0;
  // The result is at most count, so the narrowing cast on return loses nothing.
  const std::int64_t n = std::min<std::int64_t>(count, size - position_);
  std::memcpy(buffer, block_.Data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return static_cast<std::int32_t>(n);
}

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  // Tested by subtraction, because adding first could overflow the signed position.
  if (position_ > std::numeric_limits<std::int64_t>::max() - count) return 0;
  const std::int64_t end = position_ + count;
  // Matters where size_t is narrower than 64 bits; the casts below would otherwise cut the value.
  if (static_cast<std::uint64_t>(end) > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  const auto pos = static_cast<std::size_t>(position_);
  // Appending copies straight in: only a gap before the new bytes is zero-filled, as zero-filling
  // bytes only to overwrite them touches every fresh page twice. The room is taken first, so a
  // refused allocation leaves the stream as it was.
  MakeRoom(static_cast<std::size_t>(end));
  // With 10 bytes held and the position at 15, writing 5 bytes zeroes bytes 10 to 14, copies into
  // 15 to 19 and leaves a size of 20.
  if (pos > size_) Extend(pos);
  std::memcpy(block_.Data() + pos, buffer, static_cast<std::size_t>(count));
  // Overwriting in the middle must not cut off the bytes behind, hence the maximum.
  size_ = std::max(size_, static_cast<std::size_t>(end));
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::Current) base = position_;
  if (origin == TSeekOrigin::End) base = static_cast<std::int64_t>(size_);
  std::int64_t target = 0;
  // A target past the end is accepted and takes no memory until something is written there. On
  // overflow or a negative target the position stays unchanged.
  if (__builtin_add_overflow(base, offset, &target) || target < 0)
    throw EStreamError(msg::kArgumentOutOfRange);
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw EStreamError(msg::kArgumentOutOfRange);
  if (static_cast<std::uint64_t>(newSize) > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  Extend(static_cast<std::size_t>(newSize));
  // A cut pulls the position back to the new end, so the next write appends instead of leaving a
  // gap.
  if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Reserve(std::int64_t size) {
  // Grows to the size asked for without doubling, and changes neither the stream's size nor its
  // position. Zero and negative sizes do nothing.
  if (size > static_cast<std::int64_t>(block_.Capacity())) block_.Grow(static_cast<std::size_t>(size));
}

void TMemoryStream::Clear() {
  // Gives the memory back, unlike SetSize(0), which keeps the block.
  block_.Clear();
  size_ = 0;
  position_ = 0;
}

// ---- TFileStream

TFileStream::TFileStream(const std::u16string& fileName, TFileMode mode) : fileName_(fileName) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case TFileMode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case TFileMode::OpenRead:
      flags |= O_RDONLY;
      break;
    case TFileMode::OpenWrite:
      flags |= O_WRONLY;
      break;
    case TFileMode::OpenReadWrite:
      flags |= O_RDWR;
      break;
  }
  const std::string native = Utf16ToUtf8(fileName);
  fd_ = fileName.empty() ? -1 : ::open(native.c_str(), flags, 0666);
  if (fd_ < 0) {
    // errno is saved before the message is built, as those calls may change it. An empty name
    // never reaches open, so it gets its own code.
    const int err = fileName.empty() ? ENOENT : errno;
    if (mode == TFileMode::Create)
      throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(err));
    throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + SysErrorMessage(err));
  }
  // A folder opens for reading on this system but cannot be read as a file.
  struct stat st {};
  // The descriptor is closed by hand because the destructor does not run when a constructor
  // throws.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + SysErrorMessage(EISDIR));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  // A signal arriving before any data was transferred is no error, so the call is repeated. The
  // result may be less than count, and 0 means the end of the file.
  do {
    n = ::read(fd_, buffer, static_cast<std::size_t>(count));
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw EReadError(SysErrorMessage(errno));
  return static_cast<std::int32_t>(n);
}

std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  do {
    n = ::write(fd_, buffer, static_cast<std::size_t>(count));
  } while (n < 0 && errno == EINTR);
  // A short write is returned as it is, so the caller must compare the result with count and send
  // the rest.
  if (n < 0) throw EWriteError(SysErrorMessage(errno));
  return static_cast<std::int32_t>(n);
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                     : origin == TSeekOrigin::Current ? SEEK_CUR
                                                      : SEEK_END;
  const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  // Failure, for example on a pipe, is reported as -1, whereas the memory streams throw.
  return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
}

std::int64_t TFileStream::GetSize() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

void TFileStream::SetSize(std::int64_t newSize) {
  // For a negative size ftruncate is not called, so errno would be stale and EINVAL is used
  // instead.
  if (newSize < 0 || ::ftruncate(fd_, static_cast<off_t>(newSize)) != 0)
    throw EStreamError(SysErrorMessage(newSize < 0 ? EINVAL : errno));
}

// ---- TFileBytesStream

TFileBytesStream::TFileBytesStream(const std::u16string& fileName) : fileName_(fileName) {
  TFileStream file(fileName, TFileMode::OpenRead);
  // The size is a first guess: the file may change while it is read, and a pipe has none.
  const std::int64_t expected = file.GetSize();
  block_.Grow(expected > 0 ? static_cast<std::size_t>(expected) : 65536);
  // Keeps each request within the 32-bit count that Read takes.
  constexpr std::size_t kMaxRead = std::size_t{1} << 30;
  for (;;) {
    // For a file of 5000 bytes the first read fills the block, the probe then returns 0 and the
    // loop ends with no regrowth. Had the file gained 10 bytes meanwhile, the probe would hold
    // them and the block would grow to 10010.
    if (size_ == block_.Capacity()) {
      // Full: look for bytes past the guess before doubling the block.
      std::uint8_t probe[4096];
      const std::int32_t n = file.Read(probe, static_cast<std::int32_t>(sizeof probe));
      if (n == 0) break;
      block_.Grow(size_ * 2 + static_cast<std::size_t>(n));
      std::memcpy(block_.Data() + size_, probe, static_cast<std::size_t>(n));
      size_ += static_cast<std::size_t>(n);
      continue;
    }
    const std::size_t want = std::min(block_.Capacity() - size_, kMaxRead);
    const std::int32_t n = file.Read(block_.Data() + size_, static_cast<std::int32_t>(want));
    // Only a result of 0 ends the loop; a short read just advances size_ and is followed by
    // another.
    if (n == 0) break;
    size_ += static_cast<std::size_t>(n);
  }
}

std::int32_t TFileBytesStream::Read(void* buffer, std::int32_t count) {
  const auto size = static_cast<std::int64_t>(size_);
  if (count <= 0 || position_ >= size) return 0;
  const std::int64_t n = std::min<std::int64_t>(count, size - position_);
  std::memcpy(buffer, block_.Data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return static_cast<std::int32_t>(n);
}

std::int32_t TFileBytesStream::Write(const void*, std::int32_t) { throw EWriteError(msg::kStreamWriteError); }

std::int64_t TFileBytesStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::Current) base = position_;
  if (origin == TSeekOrigin::End) base = static_cast<std::int64_t>(size_);
  std::int64_t target = 0;
  // The same rules as in TMemoryStream: past the end is allowed, before the start or overflowing
  // throws and leaves the position alone.
  if (__builtin_add_overflow(base, offset, &target) || target < 0)
    throw EStreamError(msg::kArgumentOutOfRange);
  position_ = target;
  return position_;
}

}  // namespace rtl
