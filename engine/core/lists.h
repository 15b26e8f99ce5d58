#pragma once
// The engine's list family: value lists, owning and non-owning object lists, the stack and the
// sorted key-value list. Capacity grows only when an insertion finds it used up, to
// GetNextCapacity(count); files written later depend on the resulting order and sizes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/core_errors.h"
#include "engine/core/merge_sort.h"
#include "engine/core/root_object.h"

namespace tabulon {

// 4 for an empty container, doubling below 1,000, then steps of 1,000; overflow-checked.
inline int32_t GetNextCapacity(int32_t n) {
  if (n == 0) return 4;
  const int64_t next = n < 1000 ? int64_t{n} * 2 : int64_t{n} + 1000;
  if (next > INT32_MAX || next < INT32_MIN) RaiseIntOverflow();
  return static_cast<int32_t>(next);
}

// The capacity a list of capacity reaches when items are added one at a time until it holds needed.
inline int32_t CapacityAddingUpTo(int32_t capacity, int32_t needed) {
  while (capacity < needed) capacity = GetNextCapacity(capacity);
  return capacity;
}

// Checked 32-bit addition for counts.
inline int32_t CheckedAdd(int32_t a, int32_t b) {
  const int64_t r = int64_t{a} + b;
  if (r > INT32_MAX || r < INT32_MIN) RaiseIntOverflow();
  return static_cast<int32_t>(r);
}

// Three-way default ordering of T.
template <typename T>
struct TDefaultOrder {
  int operator()(const T& a, const T& b) const { return a < b ? -1 : (b < a ? 1 : 0); }
};

struct ListHelper;

// Value list: an items array whose length is the capacity, and a count. Slots at and beyond the
// count hold T's empty value.
template <typename T>
class TuList {
 public:
  TuList() = default;
  virtual ~TuList() = default;
  TuList(const TuList&) = delete;
  TuList& operator=(const TuList&) = delete;

  int32_t Add(T item) {
    if (capacity_ <= count_) Reallocate(GetNextCapacity(count_));
    items_[count_] = std::move(item);
    return count_++;
  }
  const T& GetItem(int32_t i) const {
    if (i < 0 || i >= count_) RaiseArgEx();
    return items_[i];
  }
  T& GetItem(int32_t i) {
    if (i < 0 || i >= count_) RaiseArgEx();
    return items_[i];
  }
  void SetItem(int32_t i, T item) {
    if (i < 0 || i >= count_) RaiseArgEx();
    items_[i] = std::move(item);
  }
  const T& operator[](int32_t i) const { return GetItem(i); }
  T& operator[](int32_t i) { return GetItem(i); }

  virtual void Clear() {
    items_.reset();
    capacity_ = 0;
    count_ = 0;
  }
  int32_t Count() const { return count_; }
  int32_t GetCapacity() const { return capacity_; }
  // Never below the count.
  void SetCapacity(int32_t n) { Reallocate(std::max(n, count_)); }
  void TrimExcess() { Reallocate(count_); }
  // Trims the capacity to the count and returns the items in order.
  std::vector<T> ToArray() {
    TrimExcess();
    return std::vector<T>(items_.get(), items_.get() + count_);
  }

  T* begin() { return items_.get(); }
  T* end() { return items_.get() + count_; }
  const T* begin() const { return items_.get(); }
  const T* end() const { return items_.get() + count_; }

 protected:
  friend struct ListHelper;
  template <typename, typename>
  friend class TuVList;
  // Sets the items array's length to n, keeping the first min(n, count) items.
  void Reallocate(int32_t n) {
    if (n == capacity_) return;
    if (n < 0) RaiseArgEx();
    std::unique_ptr<T[]> next;
    if (n > 0) next = std::make_unique<T[]>(static_cast<std::size_t>(n));
    const int32_t keep = std::min(n, count_);
    for (int32_t i = 0; i < keep; ++i) next[i] = std::move(items_[i]);
    items_ = std::move(next);
    capacity_ = n;
    if (count_ > n) count_ = n;
  }

  std::unique_ptr<T[]> items_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

template <typename T>
class TFList : public TuList<T> {};

template <typename T>
struct ListCreator {
  static std::unique_ptr<TFList<T>> Create(int32_t capacity) {
    auto list = std::make_unique<TFList<T>>();
    list->SetCapacity(capacity);
    return list;
  }
};

// Positional, search and sorting operations on value lists.
struct ListHelper {
  template <typename T>
  static void Insert(TuList<T>& list, int32_t index, T item) {
    if (index < 0 || index > list.count_) RaiseArgEx();
    if (list.capacity_ <= list.count_) list.Reallocate(GetNextCapacity(list.count_));
    T* items = list.items_.get();
    if (index < list.count_) {
      std::move_backward(items + index, items + list.count_, items + list.count_ + 1);
      items[index] = T{};
    }
    items[index] = std::move(item);
    ++list.count_;
  }

  // n empty slots at index, the items after it moved once; the capacity is what n single
  // insertions would leave.
  template <typename T>
  static void InsertEmpty(TuList<T>& list, int32_t index, int32_t n) {
    if (index < 0 || index > list.count_ || n < 0) RaiseArgEx();
    if (n == 0) return;
    const int32_t needed = CheckedAdd(list.count_, n);
    list.Reallocate(CapacityAddingUpTo(list.capacity_, needed));
    T* items = list.items_.get();
    std::move_backward(items + index, items + list.count_, items + needed);
    for (int32_t i = index; i < index + n; ++i) items[i] = T{};
    list.count_ = needed;
  }

  template <typename T>
  static void InsertRange(TuList<T>& list, int32_t index, const std::vector<T>& source) {
    const int32_t n = static_cast<int32_t>(source.size());
    if (n == 0) return;
    if (index < 0 || index > list.count_) RaiseArgEx();
    const int32_t needed = CheckedAdd(list.count_, n);
    if (needed > list.capacity_) list.Reallocate(GetNextCapacity(needed));
    T* items = list.items_.get();
    if (index < list.count_) {
      std::move_backward(items + index, items + list.count_, items + list.count_ + n);
      std::fill(items + index, items + index + n, T{});
    }
    std::copy(source.begin(), source.end(), items + index);
    list.count_ = needed;
  }

  template <typename T>
  static void Delete(TuList<T>& list, int32_t index) {
    if (index < 0 || index >= list.count_) RaiseArgEx();
    T* items = list.items_.get();
    items[index] = T{};
    std::move(items + index + 1, items + list.count_, items + index);
    items[list.count_ - 1] = T{};
    --list.count_;
  }

  template <typename T>
  static void DeleteRange(TuList<T>& list, int32_t index, int32_t n) {
    if (n == 0) return;
    if (index > list.count_ || index < 0 || n < 0 || int64_t{index} + n > list.count_) RaiseArgEx();
    T* items = list.items_.get();
    for (int32_t i = index; i < index + n; ++i) items[i] = T{};
    std::move(items + index + n, items + list.count_, items + index);
    for (int32_t i = list.count_ - n; i < list.count_; ++i) items[i] = T{};
    list.count_ -= n;
  }

  template <typename T, typename Cmp = TDefaultOrder<T>>
  static void Remove(TuList<T>& list, const T& item, Cmp cmp = Cmp()) {
    for (int32_t i = 0; i < list.count_; ++i) {
      if (cmp(list.items_[i], item) == 0) {
        Delete(list, i);
        return;
      }
    }
  }

  template <typename T>
  static void Reverse(TuList<T>& list) {
    for (int32_t i = 0; i < list.count_ / 2; ++i) std::swap(list.items_[i], list.items_[list.count_ - 1 - i]);
  }

  template <typename T>
  static std::vector<T> ToArray(const TuList<T>& list) {
    return std::vector<T>(list.items_.get(), list.items_.get() + list.count_);
  }

  // Not stable.
  template <typename T, typename Cmp = TDefaultOrder<T>>
  static void Sort(TuList<T>& list, Cmp cmp = Cmp()) {
    std::sort(list.items_.get(), list.items_.get() + list.count_,
              [&cmp](const T& a, const T& b) { return cmp(a, b) < 0; });
  }

  // The index of an item the comparer calls equal (the lowest one), or the bitwise complement of
  // the index at which the item would be inserted.
  template <typename T, typename Cmp = TDefaultOrder<T>>
  static int32_t BinarySearch(const TuList<T>& list, const T& item, Cmp cmp = Cmp()) {
    return SearchSorted(list.items_.get(), list.count_, item, cmp);
  }

  template <typename T, typename Cmp = TDefaultOrder<T>>
  static void StableSort(TuList<T>& list, Cmp cmp = Cmp()) {
    list.TrimExcess();
    MergeSort::Sort(list.items_.get(), list.count_, cmp);
  }

  static void AddManyInts(TuList<int32_t>& list, int32_t value, int32_t n) {
    if (n < 1) return;
    const int32_t needed = CheckedAdd(list.count_, n);
    if (needed > list.capacity_) list.Reallocate(GetNextCapacity(needed));
    std::fill(list.items_.get() + list.count_, list.items_.get() + needed, value);
    list.count_ = needed;
  }

  // Each group of four bytes becomes one little-endian item. bytes must hold at least 4n bytes.
  static void AddArrayByte(TuList<uint32_t>& list, const std::vector<uint8_t>& bytes, int32_t n) {
    if (n < 1) return;
    if (int64_t{n} * 4 > static_cast<int64_t>(bytes.size())) RaiseRangeError();
    const int32_t needed = CheckedAdd(list.count_, n);
    if (needed > list.capacity_) list.Reallocate(GetNextCapacity(needed));
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* b = bytes.data() + 4 * i;
      list.items_[list.count_ + i] =
          uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    list.count_ = needed;
  }

  template <typename T, typename K, typename Cmp>
  static int32_t SearchSorted(const T* items, int32_t count, const K& key, Cmp& cmp) {
    int32_t low = 0, high = count - 1;
    bool found = false;
    while (low <= high) {
      const int32_t mid = low + static_cast<int32_t>(static_cast<uint32_t>(high - low) >> 1);
      const int c = cmp(items[mid], key);
      if (c < 0) {
        low = mid + 1;
      } else {
        high = mid - 1;
        if (c == 0) found = true;
      }
    }
    return found ? low : ~low;
  }
};

template <typename T>
inline T* SlotPtr(const std::unique_ptr<T>& p) {
  return p.get();
}
template <typename T>
inline T* SlotPtr(T* p) {
  return p;
}

template <typename T, typename Slot>
class TuVList;

// Walks a typed object list; the index starts before the first item.
template <typename T, typename Slot>
class TuVListEnumerator {
 public:
  explicit TuVListEnumerator(const TuVList<T, Slot>& list) : list_(&list) {}
  bool MoveNext() {
    if (index_ >= list_->Count()) return false;
    ++index_;
    return index_ < list_->Count();
  }
  T* Current() const { return list_->GetItemTyped(index_); }

 private:
  const TuVList<T, Slot>* list_;
  int32_t index_ = -1;
};

// Typed object list; Slot is std::unique_ptr<T> (owning) or T* (not owning).
template <typename T, typename Slot>
class TuVList : public TuList<Slot> {
 public:
  using Comparer = std::function<int(const T*, const T*)>;

  TuVList() { this->Reallocate(4); }
  explicit TuVList(Comparer comparer) : comparer_(std::move(comparer)) { this->Reallocate(4); }

  T* GetItemTyped(int32_t i) const { return SlotPtr(this->GetItem(i)); }
  T* operator[](int32_t i) const { return GetItemTyped(i); }

  // Lowest index holding this very object, or -1.
  int32_t IndexOfPointer(const T* obj) const {
    for (int32_t i = 0; i < this->count_; ++i) {
      if (SlotPtr(this->items_[i]) == obj) return i;
    }
    return -1;
  }
  void Insert(int32_t i, Slot obj) { ListHelper::Insert<Slot>(*this, i, std::move(obj)); }
  void InsertEmpty(int32_t i, int32_t n) { ListHelper::InsertEmpty<Slot>(*this, i, n); }
  // An owning list frees the item.
  void Delete(int32_t i) { ListHelper::Delete<Slot>(*this, i); }
  void RemoveRange(int32_t index, int32_t n) { ListHelper::DeleteRange<Slot>(*this, index, n); }
  // Not found does nothing.
  void RemovePointer(const T* obj) {
    const int32_t i = IndexOfPointer(obj);
    if (i >= 0) Delete(i);
  }
  // The items in order; the list keeps its capacity.
  std::vector<T*> ToArray() const {
    std::vector<T*> out;
    out.reserve(static_cast<std::size_t>(this->count_));
    for (int32_t i = 0; i < this->count_; ++i) out.push_back(SlotPtr(this->items_[i]));
    return out;
  }
  TuVListEnumerator<T, Slot> GetEnumerator() const { return TuVListEnumerator<T, Slot>(*this); }

  const Comparer& GetComparer() const { return comparer_; }
  void SetComparer(Comparer comparer) { comparer_ = std::move(comparer); }

  // Without a comparer the items keep the default ordering of object references: by address.
  void Sort() {
    const Comparer& c = comparer_;
    ListHelper::Sort<Slot>(*this,
                           [&c](const Slot& a, const Slot& b) { return Order(c, SlotPtr(a), SlotPtr(b)); });
  }
  int32_t BinarySearch(const T* item) const {
    const Comparer& c = comparer_;
    auto cmp = [&c](const Slot& a, const T* b) { return Order(c, SlotPtr(a), b); };
    return ListHelper::SearchSorted(this->items_.get(), this->count_, item, cmp);
  }
  void StableSort(const Comparer& comparer) {
    ListHelper::StableSort<Slot>(
        *this, [&comparer](const Slot& a, const Slot& b) { return Order(comparer, SlotPtr(a), SlotPtr(b)); });
  }

 protected:
  Comparer comparer_;

 private:
  static int Order(const Comparer& c, const T* a, const T* b) {
    if (c) return c(a, b);
    const std::less<const T*> less;
    return less(a, b) ? -1 : (less(b, a) ? 1 : 0);
  }
};

// Owns its items: deleting, replacing, removing, clearing and destroying free them, each once.
template <typename T>
class TFVList : public TuVList<T, std::unique_ptr<T>> {
  using Base = TuVList<T, std::unique_ptr<T>>;

 public:
  using Base::Base;
  ~TFVList() override { Clear(); }

  // Frees items 0 .. count-1 in order, then drops the items array.
  void Clear() override {
    for (int32_t i = 0; i < this->count_; ++i) this->items_[i].reset();
    Base::Clear();
  }
  // Frees the replaced item.
  void SetItemTyped(int32_t i, std::unique_ptr<T> item) { this->SetItem(i, std::move(item)); }
  // Removes slot i and hands its object back to the caller.
  std::unique_ptr<T> DeleteAndNotFree(int32_t i) {
    std::unique_ptr<T> taken = std::move(this->GetItem(i));
    ListHelper::Delete<std::unique_ptr<T>>(*this, i);
    return taken;
  }
  // Replaces item i and hands the replaced object back to the caller.
  [[nodiscard]] std::unique_ptr<T> SetButDontDestroy(int32_t i, std::unique_ptr<T> item) {
    std::unique_ptr<T> old = std::move(this->GetItem(i));
    this->items_[i] = std::move(item);
    return old;
  }
  // Sets count and capacity to n. The list does not free the objects beyond a smaller n: it hands
  // them back to the caller, in order.
  [[nodiscard]] std::vector<std::unique_ptr<T>> SetCount(int32_t n) {
    if (n < 0) RaiseArgEx();
    std::vector<std::unique_ptr<T>> dropped;
    for (int32_t i = n; i < this->count_; ++i) dropped.push_back(std::move(this->items_[i]));
    if (n > this->count_) {
      this->Reallocate(n);
      this->count_ = n;
    } else {
      this->count_ = n;
      this->Reallocate(n);
    }
    return dropped;
  }
};

// An owning list whose slots may be empty (null), as a sheet's rows are. It keeps a bit for each
// slot that holds an item and one for each 64 of those that are not all clear, so that a walk from
// one held slot to the next steps over empty ones 64 and 4,096 at a time: how far the last held
// slot lies costs a walk next to nothing. Inserting or deleting slots marks the bits stale; the
// next search rebuilds them, in the time the insertion took.
template <typename T>
class TFVSparseList {
 public:
  int32_t Count() const { return items_.Count(); }
  T* operator[](int32_t i) const { return items_[i]; }
  int32_t GetCapacity() const { return items_.GetCapacity(); }
  void SetCapacity(int32_t n) { items_.SetCapacity(n); }

  int32_t Add(std::unique_ptr<T> item) {
    const bool held = item != nullptr;
    const int32_t i = items_.Add(std::move(item));
    if (held) Mark(i, true);
    return i;
  }
  void SetItemTyped(int32_t i, std::unique_ptr<T> item) {
    const bool held = item != nullptr;
    items_.SetItemTyped(i, std::move(item));
    Mark(i, held);
  }
  // Replaces item i and hands the replaced object back to the caller.
  [[nodiscard]] std::unique_ptr<T> SetButDontDestroy(int32_t i, std::unique_ptr<T> item) {
    const bool held = item != nullptr;
    std::unique_ptr<T> old = items_.SetButDontDestroy(i, std::move(item));
    Mark(i, held);
    return old;
  }
  void Insert(int32_t i, std::unique_ptr<T> item) {
    items_.Insert(i, std::move(item));
    stale_ = true;
  }
  void InsertEmpty(int32_t i, int32_t n) {
    items_.InsertEmpty(i, n);
    if (n > 0) stale_ = true;
  }
  // The last slots go without moving any other: their bits are cleared, nothing goes stale.
  void Delete(int32_t i) { RemoveRange(i, 1); }
  void RemoveRange(int32_t i, int32_t n) {
    const bool last = int64_t{i} + n == Count();
    items_.RemoveRange(i, n);
    if (n <= 0) return;
    if (!last) {
      stale_ = true;
      return;
    }
    for (int32_t k = i; k < i + n; ++k) Mark(k, false);
  }
  // Frees items 0 .. count-1 in order.
  void Clear() {
    items_.Clear();
    held_.clear();
    words_.clear();
    stale_ = false;
  }

  // The first slot at or after i that holds an item; Count() when none does.
  int32_t NextHeld(int32_t i) const {
    if (i < 0) i = 0;
    if (i >= Count()) return Count();
    Refresh();
    std::size_t w = static_cast<std::size_t>(i) >> 6;
    if (w >= held_.size()) return Count();
    const uint64_t here = held_[w] & (~uint64_t{0} << (i & 63));
    if (here != 0) return static_cast<int32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(here)));
    for (std::size_t next = w + 1; next < held_.size();) {
      const std::size_t s = next >> 6;
      const uint64_t words = words_[s] & (~uint64_t{0} << (next & 63));
      if (words != 0) {
        w = s * 64 + static_cast<std::size_t>(std::countr_zero(words));
        return static_cast<int32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(held_[w])));
      }
      next = (s + 1) * 64;
    }
    return Count();
  }
  // The last slot at or before i that holds an item; -1 when none does.
  int32_t LastHeld(int32_t i) const {
    if (i >= Count()) i = Count() - 1;
    if (i < 0) return -1;
    Refresh();
    std::size_t w = static_cast<std::size_t>(i) >> 6;
    if (w >= held_.size()) {
      if (held_.empty()) return -1;
      w = held_.size() - 1;
      i = static_cast<int32_t>(w * 64 + 63);
    }
    const uint64_t here = held_[w] & (~uint64_t{0} >> (63 - (i & 63)));
    if (here != 0)
      return static_cast<int32_t>(w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(here)));
    for (std::size_t before = w; before > 0;) {
      const std::size_t last = before - 1;
      const std::size_t s = last >> 6;
      const uint64_t words = words_[s] & (~uint64_t{0} >> (63 - (last & 63)));
      if (words != 0) {
        w = s * 64 + 63 - static_cast<std::size_t>(std::countl_zero(words));
        return static_cast<int32_t>(w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(held_[w])));
      }
      before = s * 64;
    }
    return -1;
  }

 private:
  void Mark(int32_t i, bool held) const {
    if (stale_) return;
    const std::size_t w = static_cast<std::size_t>(i) >> 6;
    if (w >= held_.size()) {
      if (!held) return;
      held_.resize(w + 1, 0);
      words_.resize((w >> 6) + 1, 0);
    }
    const uint64_t bit = uint64_t{1} << (i & 63);
    held_[w] = held ? held_[w] | bit : held_[w] & ~bit;
    const uint64_t word = uint64_t{1} << (w & 63);
    words_[w >> 6] = held_[w] != 0 ? words_[w >> 6] | word : words_[w >> 6] & ~word;
  }
  void Refresh() const {
    if (!stale_) return;
    stale_ = false;
    held_.clear();
    words_.clear();
    for (int32_t i = 0; i < Count(); ++i)
      if (items_[i] != nullptr) Mark(i, true);
  }

  TFVList<T> items_;
  mutable std::vector<uint64_t> held_;
  mutable std::vector<uint64_t> words_;
  mutable bool stale_ = false;
};

// Does not own its items: they belong to another container.
template <typename T>
class TFOList : public TuVList<T, T*> {
  using Base = TuVList<T, T*>;

 public:
  using Base::Base;
  void SetItemTyped(int32_t i, T* item) { this->SetItem(i, item); }
  void DeleteAndNotFree(int32_t i) { this->Delete(i); }
  void SetButDontDestroy(int32_t i, T* item) { this->SetItem(i, item); }
  // New slots are null.
  void SetCount(int32_t n) {
    if (n < 0) RaiseArgEx();
    if (n > this->count_) {
      this->Reallocate(n);
      this->count_ = n;
    } else {
      this->count_ = n;
      this->Reallocate(n);
    }
  }
};

// A non-owning list shared by several holders through std::shared_ptr.
template <typename T>
class TFOIList : public TRefCountObject {
 public:
  int32_t GetCount() const { return list_.Count(); }
  T* GetItemTyped(int32_t i) const { return list_.GetItemTyped(i); }
  void SetItemTyped(int32_t i, T* item) { list_.SetItemTyped(i, item); }
  int32_t Add(T* item) { return list_.Add(item); }
  void Delete(int32_t i) { list_.Delete(i); }

 private:
  TFOList<T> list_;
};

template <typename T>
class TuStack {
 public:
  void Push(T item) {
    if (capacity_ <= count_) {
      const int32_t n = GetNextCapacity(count_);
      auto next = std::make_unique<T[]>(static_cast<std::size_t>(n));
      for (int32_t i = 0; i < count_; ++i) next[i] = std::move(items_[i]);
      items_ = std::move(next);
      capacity_ = n;
    }
    items_[count_++] = std::move(item);
  }
  T Pop() {
    if (count_ == 0) RaiseArgEx();
    --count_;
    T item = std::move(items_[count_]);
    items_[count_] = T{};
    return item;
  }
  const T& Peek() const {
    if (count_ == 0) RaiseArgEx();
    return items_[count_ - 1];
  }
  int32_t Count() const { return count_; }
  int32_t GetCapacity() const { return capacity_; }
  void Clear() {
    items_.reset();
    capacity_ = 0;
    count_ = 0;
  }

 private:
  std::unique_ptr<T[]> items_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

// Key-value pairs in ascending key order. Owns the pair list, not what the values point to.
template <typename K, typename V>
class TuSortedList {
 public:
  using Comparer = std::function<int(const K&, const K&)>;

  TuSortedList() : comparer_(TDefaultOrder<K>()) {}
  explicit TuSortedList(Comparer comparer) : comparer_(std::move(comparer)) {}

  // The key's index, or the bitwise complement of where it would go.
  int32_t IndexOfKey(const K& key) const {
    auto cmp = [this](const std::pair<K, V>& p, const K& k) { return comparer_(p.first, k); };
    return ListHelper::SearchSorted(pairs_.begin(), pairs_.Count(), key, cmp);
  }
  void Add(const K& key, V value) {
    const int32_t i = IndexOfKey(key);
    if (i >= 0) RaiseArgEx();
    ListHelper::Insert<std::pair<K, V>>(pairs_, ~i, std::pair<K, V>(key, std::move(value)));
  }
  void Remove(const K& key) {
    const int32_t i = IndexOfKey(key);
    if (i < 0) RaiseArgEx();
    ListHelper::Delete(pairs_, i);
  }
  bool ContainsKey(const K& key) const { return IndexOfKey(key) >= 0; }
  bool TryGetValue(const K& key, V& value) const {
    const int32_t i = IndexOfKey(key);
    if (i < 0) {
      value = V{};
      return false;
    }
    value = pairs_[i].second;
    return true;
  }
  int32_t Count() const { return pairs_.Count(); }
  const K& Keys(int32_t i) const { return pairs_.GetItem(i).first; }
  const V& Values(int32_t i) const { return pairs_.GetItem(i).second; }

 private:
  TFList<std::pair<K, V>> pairs_;
  Comparer comparer_;
};

}  // namespace tabulon
