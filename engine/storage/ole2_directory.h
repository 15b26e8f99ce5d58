#pragma once
// Compound-file directory entries: as raw 128 bytes, as an object owning them, and parsed into a
// tree node of the directory list.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/core/lists.h"
#include "engine/core/root_object.h"

namespace rtl {
class TStream;
}

namespace tabulon {

// Entry type.
enum class STGTY : std::uint8_t {
  Invalid = 0,
  Storage = 1,
  Stream = 2,
  LockBytes = 3,
  Property = 4,
  Root = 5
};
// Red-black colour.
enum class DECOLOR : std::uint8_t { Red = 0, Black = 1 };

inline constexpr std::int32_t kOle2DirEntrySize = 128;

class TOle2Directory : public TTabulonObject {
 public:
  // Operations on an entry that starts at entry (128 bytes).
  static std::u16string GetName(const std::uint8_t* entry);
  static std::int32_t GetNameSize(const std::uint8_t* entry) { return entry[64]; }
  static STGTY GetType(const std::uint8_t* entry) { return static_cast<STGTY>(entry[66]); }
  static DECOLOR GetColor(const std::uint8_t* entry) { return static_cast<DECOLOR>(entry[67]); }
  static void SetColor(std::uint8_t* entry, DECOLOR c) { entry[67] = static_cast<std::uint8_t>(c); }
  static std::int32_t GetLeftSid(const std::uint8_t* entry);
  static void SetLeftSid(std::uint8_t* entry, std::int32_t sid);
  static std::int32_t GetRightSid(const std::uint8_t* entry);
  static void SetRightSid(std::uint8_t* entry, std::int32_t sid);
  static std::int32_t GetChildSid(const std::uint8_t* entry);
  static void SetChildSid(std::uint8_t* entry, std::int32_t sid);
  static std::uint32_t GetSectStart(const std::uint8_t* entry);
  static void SetSectStart(std::uint8_t* entry, std::uint32_t sector);
  // The low 32 bits only: the high word is neither read nor written.
  static std::uint32_t GetSize(const std::uint8_t* entry);
  static void SetSize(std::uint8_t* entry, std::uint32_t size);
  // Turns the entry into an unused one.
  static void Clear(std::uint8_t* entry);
  // Turns the entry into an empty stream of that name (at most 31 characters), black, without links.
  static void MakeStream(std::uint8_t* entry, const std::u16string& name);

  explicit TOle2Directory(const std::uint8_t* entry);

  // Writes the cached size into the bytes, then the 128 bytes to the stream.
  void Save(rtl::TStream& stream);

  const std::uint8_t* Data() const { return data_.data(); }
  std::uint8_t* MutableData() { return data_.data(); }
  std::u16string Name() const { return GetName(data_.data()); }
  STGTY Get_ObjType() const { return GetType(data_.data()); }
  std::uint32_t Get_SectStart() const { return GetSectStart(data_.data()); }
  void Set_SectStart(std::uint32_t v) { SetSectStart(data_.data(), v); }
  std::uint32_t Get_xulSize() const { return GetSize(data_.data()); }
  void Set_xulSize(std::uint32_t v) { SetSize(data_.data(), v); }
  void Set_LeftSid(std::int32_t v) { SetLeftSid(data_.data(), v); }
  void Set_RightSid(std::int32_t v) { SetRightSid(data_.data(), v); }
  std::int32_t Get_ChildSid() const { return GetChildSid(data_.data()); }
  void Set_ChildSid(std::int32_t v) { SetChildSid(data_.data(), v); }
  // The stream size counted while writing; written into the bytes by Save.
  std::int64_t StreamSize = 0;

 private:
  std::array<std::uint8_t, kOle2DirEntrySize> data_{};
};

class TOneDirEntry : public TTabulonObject {
 public:
  TOneDirEntry(std::u16string name, std::int32_t left, std::int32_t right, std::int32_t child, DECOLOR color,
               STGTY type, std::unique_ptr<TOle2Directory> dir)
      : Name(std::move(name)),
        Left(left),
        Right(right),
        Child(child),
        Color(color),
        Type(type),
        Dir(std::move(dir)) {}

  std::u16string Name;
  std::int32_t Left;
  std::int32_t Right;
  std::int32_t Child;
  bool Deleted = false;
  DECOLOR Color;
  STGTY Type;
  std::unique_ptr<TOle2Directory> Dir;
};

// Entries in directory order: an entry's index is its id.
class TDirEntryList : public TFVList<TOneDirEntry> {
 public:
  // The entry of id, or null for an id outside the list.
  TOneDirEntry* Find(std::int64_t id) const {
    return id >= 0 && id < Count() ? GetItemTyped(static_cast<std::int32_t>(id)) : nullptr;
  }
};

// Remembers the entries a walk of the directory tree has passed: a link that leads to one of them
// again makes the tree a cycle, which is the invalid-file error.
class TDirWalkGuard {
 public:
  void Enter(std::int64_t id);

 private:
  std::unordered_set<std::int64_t> seen_;
};

}  // namespace tabulon
