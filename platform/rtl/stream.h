#pragma once
// Byte streams: the abstract base whose size, read, write and seek concrete streams and
// wrappers override, a growable in-memory stream and a stream over a file.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/large_blocks.h"

namespace rtl {

class EStreamError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EStreamError"; }
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  const char* ClassName() const noexcept override { return "EReadError"; }
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  const char* ClassName() const noexcept override { return "EWriteError"; }
};

namespace msg {
inline constexpr char16_t kStreamReadError[] = u"Stream read error";
inline constexpr char16_t kStreamWriteError[] = u"Stream write Error";
}  // namespace msg

enum class TSeekOrigin : std::uint8_t { Beginning, Current, End };

class TStream {
 public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Moves up to count bytes; the number moved (0 at the end, or for a negative count).
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // The new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  // By default found by seeking to the end and back.
  virtual std::int64_t GetSize();
  // Streams that cannot change their size ignore it.
  virtual void SetSize(std::int64_t newSize);
  // A hint that the stream will reach size bytes: one that grows in memory takes the room at once
  // instead of copying itself at each doubling. Others ignore it.
  virtual void Reserve(std::int64_t size) {}

  std::int64_t Size() { return GetSize(); }
  std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::Beginning); }
};

// Grows as it is written; writing past the end fills the gap with zero bytes. A position may
// lie beyond the end (reads there give 0 bytes) but never before the start. The bytes live in a
// TLargeBlock, so a stream of megabytes (a workbook being saved) sits on huge pages.
class TMemoryStream : public TStream {
 public:
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(size_); }
  // Cuts or zero-extends; the position is kept unless it lies beyond the new end.
  void SetSize(std::int64_t newSize) override;
  void Reserve(std::int64_t size) override;
  void Clear();

  // Valid until the stream is next written, resized or cleared.
  std::span<const std::uint8_t> Bytes() const { return {block_.Data(), size_}; }

 private:
  // Room for at least end bytes, doubling so that appending one record at a time stays linear.
  void MakeRoom(std::size_t end);
  // Sets the size; bytes added are zero.
  void Extend(std::size_t newSize);

  TLargeBlock block_;
  std::size_t size_ = 0;
  std::int64_t position_ = 0;
};

enum class TFileMode : std::uint8_t {
  Create,     // creates or empties the file; read and write
  OpenRead,   // an existing file, read only
  OpenWrite,  // an existing file, write only
  OpenReadWrite,
};

// A file read and written directly through the system (no buffering of its own). Opening
// raises EFOpenError (EFCreateError for Create) with the system's reason. A failing read or
// write raises EReadError / EWriteError with the system's reason rather than passing for the end
// of the file.
class TFileStream : public TStream {
 public:
  TFileStream(const std::u16string& fileName, TFileMode mode);
  ~TFileStream() override;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  // -1 when the system refuses the seek.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override;
  // Raises EStreamError when the system refuses.
  void SetSize(std::int64_t newSize) override;

  const std::u16string& FileName() const { return fileName_; }

 private:
  std::u16string fileName_;
  int fd_ = -1;
};

// A file read whole into memory at once, for readers that seek about in it (a compound file is
// read sector by sector): reads and seeks are then memory copies. The bytes are this process's
// own copy, so a change another program makes to the file later cannot reach what is read from
// here. Read only: writing raises EWriteError. Positions behave as in TMemoryStream.
class TFileBytesStream : public TStream {
 public:
  // Opening raises as TFileStream does; a failing read raises EReadError.
  explicit TFileBytesStream(const std::u16string& fileName);

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(size_); }

  std::span<const std::uint8_t> Bytes() const { return {block_.Data(), size_}; }
  const std::u16string& FileName() const { return fileName_; }

 private:
  std::u16string fileName_;
  TLargeBlock block_;
  std::size_t size_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace rtl
