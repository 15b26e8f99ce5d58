#pragma once
// OfficeArt records as an owned tree: the 8-byte record header, the record protocol every record
// class implements, the generic container and data (raw body) records, and the owning record list.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/model_bases.h"
#include "engine/core/root_object.h"

namespace tabulon {

class IDataStream;
class TXlsCellRange;
class TSheetInfo;
struct TSaveData;
class TBreakList;
class TEscherContainerRecord;
class TEscherDwgGroupCache;
class TCoreEscherDwgCache;
class TBaseClientData;
class TEscherSpContainerRecord;
class TEscherClientRecord;
template <typename T>
class TEscherListAllocator;

// A record's body: carved from the records' pool as the records are.
using TEscherBody = std::vector<std::uint8_t, TEscherListAllocator<std::uint8_t>>;

inline constexpr std::int32_t kEscherHeaderSize = 8;

struct TEscherRecordHeader {
  std::uint16_t Pre = 0;  // version in the low 4 bits, instance in the high 12
  std::uint16_t Id = 0;
  std::uint32_t Size = 0;

  // Values outside their widths raise rtl::ERangeError. Both are asked for every record read or
  // written: inline, with the error out of line.
  static TEscherRecordHeader Create(std::int64_t pre, std::int64_t id, std::int64_t size) {
    if (static_cast<std::uint64_t>(pre) > 0xFFFF || static_cast<std::uint64_t>(id) > 0xFFFF ||
        static_cast<std::uint64_t>(size) > 0xFFFFFFFFu) [[unlikely]]
      RaiseRangeError();
    return TEscherRecordHeader{static_cast<std::uint16_t>(pre), static_cast<std::uint16_t>(id),
                               static_cast<std::uint32_t>(size)};
  }
  // The first 8 bytes, little-endian; fewer raise rtl::ERangeError.
  static TEscherRecordHeader Create(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kEscherHeaderSize) [[unlikely]]
      RaiseRangeError();
    return TEscherRecordHeader{
        static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)),
        static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8)),
        static_cast<std::uint32_t>(bytes[4]) | (static_cast<std::uint32_t>(bytes[5]) << 8) |
            (static_cast<std::uint32_t>(bytes[6]) << 16) | (static_cast<std::uint32_t>(bytes[7]) << 24)};
  }
  bool IsContainer() const { return (Pre & 0xF) == 0xF; }

 private:
  [[noreturn]] static void RaiseRangeError();
};

class TEscherRecord : public TTabulonObject {
 public:
  TEscherRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  ~TEscherRecord() override {
    if (hasSide_) DropSide();
  }

  // A drawing's records come by the ten thousand: carved from shared blocks, not a malloc each.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  // The protocol, in slot order.
  virtual std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                                  TCoreEscherDwgCache* newDwgCache,
                                                  TEscherDwgGroupCache* newGroupCache, TSheetInfo& sheetInfo);
  // A new record of the same class with this one's plain fields; owned parts are not shared.
  virtual std::unique_ptr<TEscherRecord> MemberwiseClone() const = 0;
  virtual TEscherContainerRecord* Get_Parent() const { return Parent; }
  virtual void Set_Parent(TEscherContainerRecord* parent) { Parent = parent; }
  virtual void AfterCreate() {}
  virtual bool HasExternRefs() const { return false; }
  // The whole body once it is gathered (LoadPiece); records that parse their body read it here.
  virtual void LoadBiff8(std::span<const std::uint8_t> body) = 0;
  // Where the loader puts the body; null: a gathering buffer that LoadBiff8 then receives.
  virtual TEscherBody* GetData() { return nullptr; }
  virtual void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks);
  virtual std::int64_t TotalSizeNoSplit() const { return kEscherHeaderSize; }
  // LoadedDataSize beyond TotalDataSize is an internal error. Asked several times of every record
  // a load reads: inline, not a virtual call.
  bool Loaded() const {
    if (LoadedDataSize > TotalDataSize) LoadedPastSize();
    return LoadedDataSize == TotalDataSize;
  }
  virtual bool WaitingClientData(TBaseClientData*& clientData);
  // Whether the record waits for its OBJ or TXO record, and which (kind: 1 TXO, 2 OBJ).
  virtual bool WaitingClientKind(std::int32_t& kind) {
    kind = 0;
    return false;
  }
  virtual void AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool flag);
  virtual void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                            std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                            std::int64_t& realPos);
  virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                  TSheetInfo& sheetInfo, bool flag) {}
  virtual void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                                TSheetInfo& sheetInfo) {}
  virtual std::int32_t CompareRec(const TEscherRecord& other) const;
  virtual bool IsContainer() const { return false; }
  // This record as a shape container, else null: children ask it of their parent at every load
  // and free, where a dynamic cast per record costs more than the rest of the record's upkeep.
  virtual TEscherSpContainerRecord* AsSpContainer() { return nullptr; }
  const TEscherSpContainerRecord* AsSpContainer() const {
    return const_cast<TEscherRecord*>(this)->AsSpContainer();
  }
  // This record as a ClientData or ClientTextbox atom, else null; asked of every child at each save.
  virtual const TEscherClientRecord* AsClientRecord() const { return nullptr; }

  // Nil for a nil record, else DoCopyTo.
  static std::unique_ptr<TEscherRecord> Clone(TEscherRecord* record, std::int32_t rowOffset,
                                              std::int32_t colOffset, TCoreEscherDwgCache* newDwgCache,
                                              TEscherDwgGroupCache* newGroupCache, TSheetInfo& sheetInfo);
  // The copy made in generation gen, or null once another generation copied.
  TEscherRecord* Get_CopiedTo(const TCopiedGen& gen);
  std::int32_t Instance() const { return (Pre >> 4) & 0xFFF; }
  std::int32_t Version() const { return Pre & 0xF; }
  TEscherContainerRecord* Patriarch() const;
  // The top-level shape or group holding this record.
  TEscherRecord* FindRoot();
  // Duplicates the top-level object holding this record inside its drawing; answers this record's copy.
  TEscherRecord* CopyDwg(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo);
  std::int32_t CompareTo(const TEscherRecord& other) const { return CompareRec(other); }

  // Takes the next piece of body. Bytes go to GetData() or a gathering buffer; once the body is
  // complete, LoadBiff8 sees it whole, so no field is ever read across two pieces. A piece that
  // would pass the body's stated size is refused (XlsErr 20).
  void LoadPiece(std::span<const std::uint8_t> piece);

  // The split steps of a save.
  static void IncNextPos(std::int32_t& nextPos, std::int64_t count, std::int64_t& realPos,
                         std::int32_t extraLen, std::int32_t continueId, TBreakList* breaks);
  static void CheckSplit(IDataStream& stream, TSaveData& saveData, TBreakList* breaks);
  static void WriteNewRecord(IDataStream& stream, TSaveData& saveData, TBreakList& breaks);
  // Writes count bytes of data from offset, in pieces around the planned breaks.
  static void WriteSplit(IDataStream& stream, TSaveData& saveData, TBreakList* breaks,
                         std::span<const std::uint8_t> data);

  TEscherContainerRecord* Parent = nullptr;
  TCoreEscherDwgCache* DwgCache = nullptr;
  TEscherDwgGroupCache* DwgGroupCache = nullptr;
  std::int32_t Pre = 0;
  std::uint16_t Id = 0;

 private:
  // Whether the record has a side part (beside Id, where it takes no room of its own).
  bool hasSide_ = false;

 protected:
  // Bits a record class keeps for itself, in what would otherwise be padding; a copy starts with none.
  std::uint8_t ownBits_ = 0;

 public:
  std::int32_t TotalDataSize = 0;
  std::int32_t LoadedDataSize = 0;

 protected:
  // Copies the base fields, as MemberwiseClone needs.
  TEscherRecord(const TEscherRecord& source);
  // The header, then body: one write when the body is short, as most atoms' are.
  void SaveHeaderAndBody(IDataStream& stream, TSaveData& saveData, TBreakList* breaks,
                         std::span<const std::uint8_t> body);
  // The same with the record's size (header included) already known.
  void SaveHeaderAndBody(IDataStream& stream, TSaveData& saveData, TBreakList* breaks,
                         std::span<const std::uint8_t> body, std::int64_t totalSize);
  // The pending record start every record's plan begins with; the record carries extraLen bytes of
  // prefix behind its header.
  static void StartPending(std::int32_t& nextPos, std::int32_t extraLen, TBreakList* breaks,
                           std::int32_t& pendingId, std::int64_t& realPos);
  // The plan of a header and a body of bodySize bytes, in one step: the cuts fall where the two
  // steps would put them.
  static void SplitHeaderAndBody(std::int64_t bodySize, std::int32_t& nextPos, std::int32_t extraLen,
                                 std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                                 std::int64_t& realPos);
  // An object that a record class needs for a few of its records only, kept outside the record; a
  // copy of the record does not get it. Null: none.
  TTabulonObject* KeptAside() const;
  void KeepAside(std::unique_ptr<TTabulonObject> object);

 private:
  // What few records need, kept outside them in one table by record: a drawing holds its records by
  // the ten thousand, and most are never copied nor get their body in more than one piece.
  struct TSide {
    // The copy made in CopiedGen.
    TEscherRecord* CopiedTo = nullptr;
    TCopiedGen CopiedGen;
    // A body split over pieces, gathered until it is whole.
    std::vector<std::uint8_t> Gathered;
    // What the record's class keeps aside (KeepAside).
    std::unique_ptr<TTabulonObject> Kept;
  };
  // The side part, made when missing; it stays where it is until DropSide.
  TSide& Side();
  // Null without one.
  TSide* FindSide() const { return hasSide_ ? FindSideSlow() : nullptr; }
  TSide* FindSideSlow() const;
  void DropSide() noexcept;
  [[noreturn]] static void LoadedPastSize();
};

// Child lists and bodies are as many as the shapes: their slots come from the records' pool too.
template <typename T>
class TEscherListAllocator {
 public:
  using value_type = T;
  TEscherListAllocator() = default;
  template <typename U>
  TEscherListAllocator(const TEscherListAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(TEscherRecord::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { TEscherRecord::operator delete(p, n * sizeof(T)); }
  friend bool operator==(const TEscherListAllocator&, const TEscherListAllocator&) { return true; }
};

// The children of a container, owned. A drawing holds one list per shape: 16 bytes, no vtable, and
// its slots in one block carved from the records' pool.
class TEscherRecordList {
 public:
  TEscherRecordList() = default;
  ~TEscherRecordList();
  TEscherRecordList(const TEscherRecordList&) = delete;
  TEscherRecordList& operator=(const TEscherRecordList&) = delete;

  std::int32_t Count() const { return static_cast<std::int32_t>(count_); }
  TEscherRecord* Item(std::int32_t index) const {
    if (static_cast<std::uint32_t>(index) >= count_) [[unlikely]]
      OutOfRange();
    return items_[index].get();
  }
  TEscherRecord* operator[](std::int32_t index) const { return Item(index); }
  bool Sorted() const { return sorted_ != 0; }
  // Whether the list changed (a record added, taken out or moved) since the last call; the owner
  // keeps what it looks up among its children until then.
  bool TakeChanged() const {
    const bool changed = changed_ != 0;
    changed_ = 0;
    return changed;
  }

  TEscherRecord* Add(std::unique_ptr<TEscherRecord> record);
  TEscherRecord* Insert(std::int32_t index, std::unique_ptr<TEscherRecord> record);
  void Swap(std::int32_t a, std::int32_t b);
  // By CompareTo, nil entries last.
  void Sort();
  // Sorts first when unsorted; a miss answers the index at which the record would go.
  bool Find(const TEscherRecord& record, std::int32_t& index);
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) const;
  // Appends a clone of every record of source; XlsErr 0 when source is this list.
  void CopyFrom(std::int32_t rowOffset, std::int32_t colOffset, const TEscherRecordList* source,
                TCoreEscherDwgCache* newDwgCache, TEscherDwgGroupCache* newGroupCache, TSheetInfo& sheetInfo);
  std::int64_t TotalSizeNoSplit() const;
  void Delete(std::int32_t index);
  void Remove(TEscherRecord* record);
  // Takes the entry out without freeing it.
  std::unique_ptr<TEscherRecord> Extract(std::int32_t index);
  std::int32_t IndexOf(const TEscherRecord* record) const;
  // Frees every record, the last first.
  void Clear();
  // Room for count records without growing.
  void Reserve(std::int32_t count);
  // The list starts in room for count entries that its owner keeps (TEscherFirstChildren) and frees
  // itself; the list moves out when it outgrows it. Only for a list that holds no room yet.
  void Lend(void* slots, std::uint32_t count);
  // Every entry in order, for walks that visit each child once: no index checks.
  std::span<const std::unique_ptr<TEscherRecord>> Items() const { return {items_, count_}; }

 private:
  // A shape holds a handful of records (shape, properties, anchor, client data, text box): the
  // first block holds six, as many as the pool's 48-byte class; larger lists double from there.
  static constexpr std::uint32_t kFirstCapacity = 6;
  static constexpr std::uint32_t kMaxCapacity = (std::uint32_t{1} << 29) - 1;
  void Grow(std::size_t capacity);
  [[noreturn]] static void OutOfRange();

  std::unique_ptr<TEscherRecord>* items_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ : 29 = 0;
  // The room is lent (Lend): not the list's to free.
  std::uint32_t lent_ : 1 = 0;
  std::uint32_t sorted_ : 1 = 0;
  mutable std::uint32_t changed_ : 1 = 1;
};

// Room for a container's first children inside the container, lent to its list: a shape's handful of
// records then costs no block of its own. A member after the list; the owner clears the list in its
// own destructor, before this room goes.
template <std::uint32_t N>
class TEscherFirstChildren {
 public:
  explicit TEscherFirstChildren(TEscherRecordList& list) { list.Lend(slots_, N); }
  TEscherFirstChildren(const TEscherFirstChildren&) = delete;
  TEscherFirstChildren& operator=(const TEscherFirstChildren&) = delete;

 private:
  alignas(std::unique_ptr<TEscherRecord>) std::byte slots_[N * sizeof(std::unique_ptr<TEscherRecord>)];
};

class TEscherContainerRecord : public TEscherRecord {
 public:
  TEscherContainerRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                         TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  // Children go while their parent is still whole: they unlink themselves from it.
  ~TEscherContainerRecord() override { ContainedRecords.Clear(); }

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  bool HasExternRefs() const override;
  void LoadBiff8(std::span<const std::uint8_t> body) override {}
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override;
  std::int64_t TotalSizeNoSplit() const override;
  bool WaitingClientData(TBaseClientData*& clientData) override;
  bool WaitingClientKind(std::int32_t& kind) override;
  void AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool flag) override;
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override;
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo& sheetInfo, bool flag) override;
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        TSheetInfo& sheetInfo) override;
  bool IsContainer() const override { return true; }

  // XlsErr 20 when there are no children.
  TEscherRecord* Get_LastRecord() const;
  // The first child of class T (or derived from it), or null.
  template <typename T>
  T* FindRec() const {
    for (std::int32_t i = 0; i < ContainedRecords.Count(); ++i)
      if (auto* r = dynamic_cast<T*>(ContainedRecords[i])) return r;
    return nullptr;
  }

  TEscherRecordList ContainedRecords;

 protected:
  TEscherContainerRecord(const TEscherContainerRecord& source) : TEscherRecord(source) {}
  // The header with totalSize, then the children: a container that knows its size passes it on.
  void SaveContainer(IDataStream& stream, TSaveData& saveData, TBreakList* breaks, std::int64_t totalSize);
  // The container part of a copy: the base copy, then the children copied into it.
  void CopyChildrenTo(TEscherContainerRecord& copy, std::int32_t rowOffset, std::int32_t colOffset,
                      TCoreEscherDwgCache* newDwgCache, TEscherDwgGroupCache* newGroupCache,
                      TSheetInfo& sheetInfo) const;
};

class TEscherDataRecord : public TEscherRecord {
 public:
  TEscherDataRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                    TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);

  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  void LoadBiff8(std::span<const std::uint8_t> body) override {}
  TEscherBody* GetData() override { return &Data; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override;
  std::int64_t TotalSizeNoSplit() const override { return kEscherHeaderSize + std::int64_t{TotalDataSize}; }
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override;
  std::int32_t CompareRec(const TEscherRecord& other) const override;
  void ClearData();

  TEscherBody Data;

 protected:
  TEscherDataRecord(const TEscherDataRecord& source) : TEscherRecord(source), Data(source.Data) {}
  // Sets the body of a record built in code; the record is then complete.
  void SetBody(const std::vector<std::uint8_t>& body);
};

}  // namespace tabulon
