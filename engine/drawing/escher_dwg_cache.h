#pragma once
// The sheet drawing's cache bundle: the records of its tree by kind (client anchors in object
// order, shape records by shape id, client data by OBJ id, property tables with pictures, and
// property tables by shape name and id), the links to its one-per-drawing records, and the
// navigation from an object index and an object path to a shape or group container.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_record.h"

namespace tabulon {

class TEscherRecord;
class TEscherOPTRecord;
class TEscherClientDataRecord;
class TEscherObjCache;
class TRadioButtonCache;
class TXlsCellRange;
class TSheetInfo;

// The caches' lists hold an entry per shape and grow by doubling as a drawing loads: their room
// comes from the records' pool, not from fresh heap pages.
template <typename T>
using TEscherRecordPtrs = std::vector<T*, TEscherListAllocator<T*>>;

// Room for one more entry in a full list that grows as a drawing loads: by doubling, but no further
// than the count the drawing announced while the list holds fewer. The announced count (the file's
// own) only ever shortens a step, so a wrong one costs no more than doubling would.
template <typename List>
[[gnu::noinline]] void GrowFull(List& list, std::size_t expected) {
  std::size_t room = std::max<std::size_t>(2 * list.capacity(), 4);
  if (expected > list.size() && expected < room) room = expected;
  list.reserve(room);
}
template <typename List>
void RoomForOne(List& list, std::size_t expected) {
  if (list.size() == list.capacity()) [[unlikely]]
    GrowFull(list, expected);
}

// A non-owning list of records in the order they registered. Removal by identity is cheap: the slot
// is emptied and the list closes up at the next positional access. The index by identity is built
// at the first removal or lookup, not while a drawing of thousands of records loads.
template <typename T>
class TEscherRecordCache {
 public:
  virtual ~TEscherRecordCache() = default;

  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size() - holes_); }
  T* Get_Item(std::int32_t index) {
    Compact();
    return items_.at(static_cast<std::size_t>(index));
  }
  void Add(T* record) {
    if (indexed_) where_[record] = items_.size();
    RoomForOne(items_, expected_);
    items_.push_back(record);
    ++version_;
    Sorted = false;
    Changed = true;
  }
  // Answers whether the record was in the list.
  bool Remove(T* record) {
    // The last record leaves without the index: a drawing freed or cleared from its end never
    // builds it. Trailing holes are always closed, so the last slot holds a record.
    if (!items_.empty() && items_.back() == record) {
      items_.pop_back();
      ++version_;
      if (indexed_) where_.erase(record);
      TrimHoles();
      return true;
    }
    EnsureIndex();
    auto it = where_.find(record);
    if (it == where_.end()) return false;
    ++version_;
    items_[it->second] = nullptr;
    where_.erase(it);
    ++holes_;
    TrimHoles();
    return true;
  }
  void Delete(std::int32_t index) {
    Remove(Get_Item(index));
    Changed = true;
  }
  bool Contains(T* record) const {
    if (!items_.empty() && items_.back() == record) return true;
    EnsureIndex();
    return where_.contains(record);
  }
  // The records in order; the list is not to change while they are used.
  const TEscherRecordPtrs<T>& Items() {
    Compact();
    return items_;
  }
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo& sheetInfo, bool flag) {
    const TEscherRecordPtrs<T> items = Items();
    for (T* r : items) r->ArrangeInsertRange(range, rowCount, colCount, sheetInfo, flag);
  }
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        TSheetInfo& sheetInfo) {
    const TEscherRecordPtrs<T> items = Items();
    for (T* r : items) r->ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
  }

  // The count of records the drawing announced: the list grows to it at once.
  void Expect(std::size_t count) { expected_ = count; }

  bool Sorted = false;
  bool Changed = false;

 protected:
  std::size_t Expected() const { return expected_; }
  // Changes at every change of the records or their order.
  std::uint64_t Version() const { return version_; }
  // The last record, or null; trailing holes are always closed.
  T* Last() const { return items_.empty() ? nullptr : items_.back(); }
  template <typename Less>
  void SortBy(Less less) {
    Compact();
    std::stable_sort(items_.begin(), items_.end(), less);
    ++version_;
    Reindex();
    Sorted = true;
    Changed = true;
  }
  // Puts the records in the given order (a permutation of the current ones).
  void Reorder(const std::vector<T*>& ordered) {
    Compact();
    items_.assign(ordered.begin(), ordered.end());
    ++version_;
    Reindex();
    Sorted = true;
    Changed = true;
  }
  void Exchange(std::int32_t i, std::int32_t j) {
    Compact();
    std::swap(items_.at(static_cast<std::size_t>(i)), items_.at(static_cast<std::size_t>(j)));
    ++version_;
    if (indexed_) {
      where_[items_[static_cast<std::size_t>(i)]] = static_cast<std::size_t>(i);
      where_[items_[static_cast<std::size_t>(j)]] = static_cast<std::size_t>(j);
    }
    Sorted = false;
  }

 private:
  void TrimHoles() {
    while (!items_.empty() && items_.back() == nullptr) {
      items_.pop_back();
      --holes_;
    }
  }
  void Compact() {
    if (holes_ == 0) return;
    std::erase(items_, nullptr);
    holes_ = 0;
    Reindex();
  }
  void Reindex() {
    if (!indexed_) return;
    for (std::size_t i = 0; i < items_.size(); ++i) where_[items_[i]] = i;
  }
  void EnsureIndex() const {
    if (indexed_) return;
    where_.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) where_[items_[i]] = i;
    indexed_ = true;
  }

  TEscherRecordPtrs<T> items_;
  mutable std::unordered_map<T*, std::size_t> where_;
  mutable bool indexed_ = false;
  std::size_t holes_ = 0;
  std::uint64_t version_ = 0;
  std::size_t expected_ = 0;
};

// Client anchors in object order: the object index of the workbook interface is the place here.
class TEscherAnchorCache : public TEscherRecordCache<TEscherBaseClientAnchorRecord> {
 public:
  void Swap(std::int32_t i, std::int32_t j) { Exchange(i, j); }
  std::int32_t VisibleCount() const { return Get_Count(); }
  TEscherBaseClientAnchorRecord* VisibleItem(std::int32_t i) { return Get_Item(i); }
  static std::int32_t VisibleIndex(std::int32_t i) { return i; }
};

// Shape records, sorted by shape id when searched.
class TEscherShapeCache : public TEscherRecordCache<TEscherSpRecord> {
 public:
  void Sort();
  // Sorts first when needed; a miss answers false and the place where the id would go.
  bool Find(std::int64_t shapeId, std::int32_t& index);
  // A shape registers. Its id is kept beside it from now when its body is complete, else from
  // when the body completes (IdChanged), so that a sort after a load reads no record.
  void AddShape(TEscherSpRecord* shape);
  // The shape's id was written: every write after the shape registered comes here. A shape's
  // id is written as it loads or is copied, while it is the last to have registered.
  void IdChanged(TEscherSpRecord* shape, std::int64_t id) {
    // The new id may break the order.
    Sorted = false;
    if (idsVersion_ != Version()) return;
    if (Last() != shape) {
      IdChangedInside();
      return;
    }
    ids_.back() = static_cast<std::uint32_t>(id);
    lastUnread_ = false;
  }

 private:
  void ReadIds();
  void ReadIdsOf(std::span<TEscherSpRecord* const> items);
  void IdChangedInside();
  // Cuts the ids' span into about as many equal ranges as there are ids, each range noting where
  // its ids start: a look-up then searches the few ids of one range, so a run of look-ups costs
  // no more per id at a hundred thousand shapes than at ten.
  void MakeRanges();

  // The records' ids in list order, side by side: a search reads this list instead of a record
  // (and its bytes) at every step. Valid while the list is at idsVersion_: only AddShape and
  // IdChanged keep it so as the list changes, and any other change leaves it to be read again
  // from the records. Sorted, it is the sorted list.
  std::vector<std::uint32_t> ids_;
  std::uint64_t idsVersion_ = 0;
  // Places in ids_ of shapes whose body was not complete yet when they registered, and whether
  // the last place is one: the sort reads their ids from the records. A load completes each body
  // before the next shape registers, so the list stays empty and only the flag comes and goes.
  std::vector<std::uint32_t> unread_;
  bool lastUnread_ = false;
  // rangeStarts_[r]: the first id at or after range r (one more entry than ranges); range r holds
  // the ids whose offset from ids_.front() shifted right by rangeShift_ is r.
  std::vector<std::uint32_t> rangeStarts_;
  int rangeShift_ = 0;
};

struct ShapeComparer {
  static std::int32_t Compare(const TEscherSpRecord& a, const TEscherSpRecord& b);
};

// The property tables that refer to pictures, in the order they gained their first one.
class TEscherOPTCache : public TEscherRecordCache<TEscherOPTRecord> {
 public:
  // Each table's image position becomes its 1-based place, when the list changed since the last time.
  void FixOPTPositions();
};

// Orders property tables by the first row of their object; a table without an anchor counts row 0.
struct OPTComparer {
  static std::int32_t Compare(const TEscherOPTRecord& a, const TEscherOPTRecord& b);
};

// A link of the chain of the tables that carry one shape name. Links lie in one list of the name
// index and name their neighbours by place there (kNoLink: none), so that a chain costs no heap
// node per table and a table leaves its chain without walking it.
struct TLinkedOpts {
  static constexpr std::uint32_t kNoLink = 0xFFFFFFFF;
  TEscherOPTRecord* Opt = nullptr;
  std::uint32_t Next = kNoLink;
  std::uint32_t Prev = kNoLink;
  // The place of the name's entry; of a free link, nothing.
  std::uint32_t Entry = kNoLink;
};

// Property tables by shape id, in one array: open addressing with linear probing, erasure by
// moving later entries back. A drawing's ids mostly follow each other: eight neighbouring ids keep
// neighbouring slots, so a walk in id order reads whole cache lines, while each group of eight
// lands at a scattered place (whole blocks of neighbours in one place would pile up into long
// probes wherever two blocks met).
class TEscherShapeIdIndex {
 public:
  TEscherOPTRecord* Find(std::int64_t id) const;
  void Set(std::int64_t id, TEscherOPTRecord* opt);
  // Removes the id when it maps to opt; any table when opt is null.
  void Erase(std::int64_t id, const TEscherOPTRecord* opt = nullptr);
  // Room for count ids without growing.
  void Reserve(std::size_t count);
  std::size_t Count() const { return count_; }

 private:
  struct TSlot {
    std::int64_t Id = 0;
    // Null: the slot is free.
    TEscherOPTRecord* Opt = nullptr;
  };
  std::size_t Home(std::int64_t id) const;
  // The slot holding id, else the free slot that ends its probe.
  std::size_t Probe(std::int64_t id) const;
  void Grow(std::size_t slotCount);

  std::vector<TSlot> slots_;
  std::size_t count_ = 0;
};

class TEscherOptByNameCache {
 public:
  TEscherOptByNameCache();
  ~TEscherOptByNameCache();

  // The count of tables the drawing announced: the waiting list grows to it at once.
  void Expect(std::size_t count) { expected_ = count; }

  // The table waits with those whose shape id is not known yet, until the id index is next used.
  void AddShapeId(TEscherOPTRecord* opt);
  void AddShapeName(TEscherOPTRecord* opt);
  // The table's name link goes (a rename or a table freed).
  void Remove(TEscherOPTRecord* opt);
  // A table freed: it leaves the name and id indexes and the waiting list.
  void RemoveTable(TEscherOPTRecord* opt);
  void RemoveShapeId(std::int64_t shapeId);
  // Tables whose shape id is known now enter the id index; the others keep waiting.
  void FillNotLoaded();
  // "@" and the name when exactly one table carries it, else empty.
  std::u16string Find(const std::u16string& name) const;
  TEscherOPTRecord* FindObj(const std::u16string& name) const;
  TEscherOPTRecord* FindObjByShapeId(const std::u16string& shapeId);
  TEscherOPTRecord* FindObjByShapeId(std::int64_t shapeId);

 private:
  // A name's chain, and its one table while it has only one: the look-up by name answers from the
  // index without following the chain. The key is Length characters of keyChars_ from Start. A
  // free entry has no chain, and its Start is the next free entry.
  struct TNameEntry {
    std::uint32_t Start = 0;
    std::uint32_t Length = 0;
    std::uint32_t Hash = 0;
    std::uint32_t First = TLinkedOpts::kNoLink;
    TEscherOPTRecord* Only = nullptr;
  };
  std::u16string_view KeyOf(const TNameEntry& entry) const {
    return {keyChars_.data() + entry.Start, entry.Length};
  }
  // The slot holding the name's key, found; else the slot it would take.
  std::size_t Probe(std::u16string_view name, std::uint32_t hash, bool& found) const;
  void Rehash(std::size_t slotCount);
  // The entry's one table, or null, after its chain changed.
  void UpdateOnly(TNameEntry& entry) const;
  // The table's link when it is in this index, else kNoLink.
  std::uint32_t LinkOf(const TEscherOPTRecord* opt) const;
  // Takes the link out of its chain, and the name out of the index with its last table.
  void Unlink(std::uint32_t link);

  // The names index is small and flat: keys end to end in one block, entries in one list, and an
  // open-addressed table of 32-bit entry places (0 empty, all ones erased, else place + 1), each
  // beside its name's hash, so that a probe reads an entry only for an equal hash. A look-up among
  // ten thousand names then touches about half a megabyte, which stays in the processor's cache,
  // where a node per name took more than twice that.
  struct TNameSlot {
    std::uint32_t Place = 0;
    std::uint32_t Hash = 0;
  };
  std::vector<char16_t> keyChars_;
  std::size_t deadChars_ = 0;
  std::vector<TNameEntry> entries_;
  // Free entries chain from freeEntry_ through their Start: freeing a name allocates nothing.
  std::uint32_t freeEntry_ = TLinkedOpts::kNoLink;
  std::size_t freeEntryCount_ = 0;
  // Every chain's links; free ones chain from freeLinks_ through Next.
  std::vector<TLinkedOpts> links_;
  std::uint32_t freeLinks_ = TLinkedOpts::kNoLink;
  std::vector<TNameSlot> slots_;
  // Slots not empty: names and erased ones.
  std::size_t usedSlots_ = 0;

  TEscherShapeIdIndex byShapeId_;
  // Tables not in the id index yet, with the parent and shape id they had as they registered
  // (-1: none yet).
  struct TWaitingTable {
    TEscherOPTRecord* Opt = nullptr;
    const TEscherContainerRecord* Parent = nullptr;
    std::int64_t ShapeId = -1;
  };
  std::vector<TWaitingTable, TEscherListAllocator<TWaitingTable>> notLoaded_;
  std::size_t expected_ = 0;
};

class TEscherDwgCache : public TCoreEscherDwgCache {
 public:
  TEscherDwgCache();
  ~TEscherDwgCache() override;

  TEscherContainerRecord* GetPatriarch() override { return Patriarch; }
  void SetPatriarch(TEscherContainerRecord* patriarch) override { Patriarch = patriarch; }
  TEscherDgRecord* GetDg() override { return Dg; }
  void SetDg(TEscherDgRecord* dg) override { Dg = dg; }
  TEscherSolverContainerRecord* GetSolver() override { return Solver; }
  void SetSolver(TEscherSolverContainerRecord* solver) override { Solver = solver; }
  void AddShape(TEscherSpRecord* shape) override { Shape->AddShape(shape); }
  void ShapeIdChanged(TEscherSpRecord* shape, std::int64_t id) override { Shape->IdChanged(shape, id); }
  void RemoveShape(TEscherSpRecord* shape) override;
  TEscherSpRecord* FindShape(std::int64_t shapeId) override;
  void AddAnchor(TEscherBaseClientAnchorRecord* anchor) override { Anchor->Add(anchor); }
  void RemoveAnchor(TEscherBaseClientAnchorRecord* anchor) override { Anchor->Remove(anchor); }

  // The full bundle behind a record's cache pointer, or null (a bundle of another kind).
  static TEscherDwgCache* Of(TCoreEscherDwgCache* cache) {
    return cache == nullptr ? nullptr : cache->AsDwgCache();
  }
  TEscherDwgCache* AsDwgCache() override { return this; }
  void ExpectShapes(std::int64_t count) override;

  std::int32_t MaxObjId = 0;
  TEscherDgRecord* Dg = nullptr;
  TEscherSolverContainerRecord* Solver = nullptr;
  TEscherContainerRecord* Patriarch = nullptr;
  std::unique_ptr<TEscherAnchorCache> Anchor;
  std::unique_ptr<TEscherShapeCache> Shape;
  std::unique_ptr<TEscherObjCache> Obj;
  std::unique_ptr<TEscherOPTCache> Blip;
  std::unique_ptr<TEscherOptByNameCache> OptByName;
  std::unique_ptr<TRadioButtonCache> RadioButtons;
};

struct TEscherNavigator {
  // The shape or group container of the object at objectIndex (0-based) walked by path; XlsErr 56
  // when the path or the index designates nothing. Null when the object's anchor has no top-level
  // container.
  static TEscherContainerRecord* Navigate(TEscherDwgCache& cache, std::int32_t objectIndex,
                                          const std::u16string& path);
  // Children by 0-based number, backslash-separated; in a group, child 0 is the group's own shape.
  static TEscherContainerRecord* Navigate(TEscherContainerRecord* container, const std::u16string& path);
};

}  // namespace tabulon
