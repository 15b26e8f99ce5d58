#pragma once
// The classic ZIP layout (no ZIP64, no encryption, one disk): a reader of the central directory that
// hands out one stream per entry, and a writer that stores or deflates entries one after another.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/dictionary.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/stream.h"

namespace tabulon {

inline constexpr char16_t kInvalidZipFile[] = u"Invalid zip file.";
inline constexpr char16_t kInvalidLocalHeader[] = u"Invalid local header in the zip file.";
inline constexpr char16_t kCompressionNotSupported[] = u"Compression mode not supported.";
inline constexpr char16_t kReadAfterEnd[] = u"Trying to read after the end of the stream.";
inline constexpr char16_t kCantReadCompression[] = u"Can't read from a compression stream.";
inline constexpr char16_t kCantSeekCompression[] = u"Can't seek in a compression stream.";
inline constexpr char16_t kFileNameTooLong[] = u"File name is too long.";
inline constexpr char16_t kInvalidIndex[] = u"Invalid Index.";

struct TZipFileInfo {
  std::u16string Name;
  std::int32_t Method = 0;  // 0 stored, 8 deflated
  std::int64_t Offset = 0;  // of the local header
  rtl::TDateTime DateTime = 0;
  std::uint32_t Crc32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
};

// Entries in archive order, and by name (a later entry of the same name wins the name).
class TZipFileList {
 public:
  explicit TZipFileList(bool ignoreCase);
  void Add(std::unique_ptr<TZipFileInfo> info);
  void Clear();
  std::int32_t Count() const { return static_cast<std::int32_t>(list_.size()); }
  TZipFileInfo& Item(std::int32_t i) const { return *list_.at(static_cast<std::size_t>(i)); }
  TZipFileInfo& Last() const;
  bool TryGet(const std::u16string& name, TZipFileInfo*& info) const;

 private:
  std::vector<std::unique_ptr<TZipFileInfo>> list_;
  TuDictionary<std::u16string, TZipFileInfo*> names_;
};

// MS-DOS date and time fields; a year outside 1980-2107 gives 0 and 0.
void DateTimeToDos(rtl::TDateTime value, std::uint16_t& date, std::uint16_t& time);
// Out-of-range fields are clamped, so any pair gives a date-time.
rtl::TDateTime DosToDateTime(std::uint16_t date, std::uint16_t time);

class TZippyReader {
 public:
  explicit TZippyReader(bool ignoreCase = true);
  ~TZippyReader();
  TZippyReader(const TZippyReader&) = delete;
  TZippyReader& operator=(const TZippyReader&) = delete;

  // Raises "Invalid zip file." when the stream holds no readable central directory.
  void Open(rtl::TStream& stream, bool ownsStream);
  void Open(std::unique_ptr<rtl::TStream> stream);
  bool TryOpen(rtl::TStream& stream, bool ownsStream);
  void Close();

  bool FileExists(std::u16string_view name) const;
  // A new stream over the entry's data. Entry streams share the archive stream; each keeps its own
  // place in it. Reading an entry to its end checks its CRC-32.
  std::unique_ptr<rtl::TStream> GetFile(std::u16string_view name) const;
  std::unique_ptr<rtl::TStream> GetFile(const TZipFileInfo& entry) const;

  const TZipFileList& Files() const { return files_; }

 private:
  bool ReadDirectory();

  TZipFileList files_;
  rtl::TStream* stream_ = nullptr;
  std::unique_ptr<rtl::TStream> owned_;
  std::int64_t archive_size_ = 0;
};

class TZipSink;

class TZippyWriter {
 public:
  TZippyWriter();
  // Best effort: a writer that was not closed is closed and errors are lost. Call Close.
  ~TZippyWriter();
  TZippyWriter(const TZippyWriter&) = delete;
  TZippyWriter& operator=(const TZippyWriter&) = delete;

  // Threads that deflate beside the caller for the archives created after: -1 (the default) one
  // for each processor the process may use, none when that is one; 0 none. The bytes written are
  // the same for any number.
  void SetDeflateThreads(std::int32_t count) { deflate_threads_ = count; }
  // The stream must be seekable.
  void CreateZip(rtl::TStream& stream, bool ownsStream);
  // Method -1 lets the writer choose. The stream is the writer's and valid until the next Add or Close.
  rtl::TStream& Add(std::u16string_view name, std::int32_t method, rtl::TDateTime dateTime);
  rtl::TStream& Add(std::u16string_view name, std::int32_t method);
  void Close();

  // The method Add(-1) picks for a name: stored for folders and already compressed files.
  static std::int32_t ChooseMethod(std::u16string_view name);

 private:
  void FinishEntry();

  TZipFileList files_;
  rtl::TStream* stream_ = nullptr;
  std::unique_ptr<rtl::TStream> owned_;
  // Everything written goes through here to the archive, so it goes before an owned archive does.
  std::unique_ptr<TZipSink> sink_;
  std::unique_ptr<rtl::TStream> entry_;
  std::int32_t deflate_threads_ = -1;
};

}  // namespace tabulon
