#pragma once
// The compound-file object: reads the streams of a compound file and, once switched to writing,
// writes a copy of it with one stream replaced.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/records/data_stream.h"
#include "engine/storage/ole2_directory.h"
#include "engine/storage/ole2_fat.h"
#include "engine/storage/ole2_header.h"
#include "engine/storage/sector_buffer.h"

namespace rtl {
class TStream;
}

namespace tabulon {

class TEncryptionData;

class TOle2File : public TTabulonObject, public IDataStream {
 public:
  // Opens at the stream's position. In try mode data that is not a compound file sets NotOle2 and
  // puts the stream back where it was; otherwise it raises.
  explicit TOle2File(rtl::TStream& stream, bool tryOnly = false);
  // Completes a file being written; a failure there is lost, so callers that must know call
  // FinishStream first.
  ~TOle2File() override;

  bool NotOle2() const { return notOle2_; }

  // A name starting with U+0000 is a path. Not found: false when quiet, else adapter error 7.
  bool SelectStream(const std::u16string& name, bool quiet = false);
  // Reads count bytes of the selected stream at the position; with no buffer they are skipped.
  void Read(std::uint8_t* buffer, std::int32_t count);
  void SeekForward(std::int64_t position);
  bool NextEof(std::int32_t count);
  std::int64_t Get_Length() const;
  // While reading the read position; while writing the size of the target stream so far.
  std::int64_t Get_Position() override;
  void Set_Position(std::int64_t value);
  // While writing: the output takes room for the whole file once the target stream's size is known.
  void ExpectSize(std::int64_t bytes) override;

  // Paths of every stream: U+0000, the root's name, and U+0000 and a name for each level.
  std::vector<std::u16string> ListStreams();
  std::unique_ptr<TOle2Directory> FindDir(const std::u16string& name);
  std::unique_ptr<TOle2Directory> FindDirWithPath(const std::u16string& path);
  std::unique_ptr<TOle2Directory> FindRoot();
  std::unique_ptr<TDirEntryList> ListDirs(bool withEntries);
  std::int32_t GetFirstLevelChild(const std::u16string& name);
  static std::int32_t Less(const std::u16string& a, const std::u16string& b);

  // Rewrites bytes of the selected stream in place at the read position, each piece in the sector
  // the stream's chain gives it; nothing past the stream's end. The position does not move.
  void OverWrite(const std::uint8_t* bytes, std::int32_t count);

  std::u16string Get_FileName() override;
  TEncryptionData& Get_Encryption() override { return *encryption_; }

  // Switches to writing into output at its position: every entry but the target stream and the
  // entries named in deleteNames (with all below them) is copied, and the target stream, a child of
  // the root, is opened empty for the writing operations.
  void PrepareForWrite(rtl::TStream& output, const std::u16string& streamName,
                       const std::vector<std::u16string>& deleteNames);
  // Pads the target stream and writes the allocation tables, its directory entry and the header.
  void FinishStream();
  // Writes into output a new compound file made of the storage at path (a U+0000-separated path)
  // and everything below it; nothing when the path is not found. The object is not read from
  // afterwards.
  void GetStorages(const std::u16string& path, rtl::TStream& output);

  void WriteHeader(std::uint16_t id, std::uint16_t size) override;
  void WriteRow(std::int32_t row) override;
  void WriteCol(std::int32_t col) override;
  void WriteColByte(std::int32_t col) override;
  void Write16(std::uint16_t value) override;
  void Write32(std::uint32_t value) override;
  void Write32(std::int32_t value) override;
  void WriteMem(const void* buffer, std::int32_t count) override;
  void Write(std::span<const std::uint8_t> data, std::int32_t count) override;
  void Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override;
  void WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) override;
  void WriteRaw(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override;

  const TOle2Header& Header() const { return *header_; }

 private:
  std::int64_t DirSectorOf(std::int64_t chainIndex);
  std::int64_t RootStart() const;
  std::unique_ptr<TDirEntryList> PrepareDeletion(const std::vector<std::u16string>& deleteNames,
                                                 bool& deletedBlack);
  void CheckWriting() const;
  void WriteHeaderAndTables(rtl::TStream& out, std::int64_t targetSectors);
  static std::int64_t FindPathId(const TDirEntryList& list, const std::u16string& path);
  void Append(const std::uint8_t* bytes, std::int32_t count);

  rtl::TStream* source_;
  rtl::TStream* output_ = nullptr;
  std::unique_ptr<rtl::TStream> work_;
  std::unique_ptr<TEncryptionData> encryption_;
  std::unique_ptr<TOle2Header> header_;
  std::unique_ptr<TOle2FAT> fat_;
  std::unique_ptr<TOle2MiniFAT> miniFat_;
  std::unique_ptr<TSectorBuffer> sectorBuffer_;
  std::unique_ptr<TOle2Directory> root_;
  std::unique_ptr<TOle2Directory> dirEntry_;
  std::int64_t position_ = 0;
  std::unique_ptr<TOle2Directory> target_;
  std::int64_t targetDirPos_ = 0;
  bool writing_ = false;
  bool notOle2_ = false;
};

}  // namespace tabulon
