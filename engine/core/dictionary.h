#pragma once
// The engine's hash dictionaries. Entries live in one array in slot order; enumeration walks the
// slots, so keys come out in insertion order until removals free slots, which new keys then reuse
// (most recently freed first). Buckets grow 17, 26, 40, 61, ... with the load factor 1.0.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/core_errors.h"
#include "engine/core/hash_comparers.h"

namespace tabulon {

inline constexpr char16_t kDuplicatedKey[] = u"Duplicated key in uDictionary";
inline constexpr char16_t kKeyNotFound[] = u"Key not found in uDictionary";

class TuBaseDictionary {
 public:
  virtual ~TuBaseDictionary() = default;
  TuBaseDictionary(const TuBaseDictionary&) = delete;
  TuBaseDictionary& operator=(const TuBaseDictionary&) = delete;

  int32_t Count() const { return count_; }
  // Slots in use or freed; slots at and beyond it have not been used since the last capacity change.
  int32_t FullCount() const { return CheckedAdd32(count_, free_count_); }
  int32_t BucketCount() const { return bucket_count_; }

  // Round(1.5n + 1) with halves to the even neighbour, at least 17.
  static int32_t CalcPrime(int32_t n) {
    const int64_t twice = int64_t{n} * 3 + 2;  // 2 * (1.5n + 1)
    int64_t r = twice / 2;
    if ((twice & 1) != 0 && (r & 1) != 0) ++r;  // a half: go to the even neighbour
    if (r > INT32_MAX) RaiseIntOverflow();
    return static_cast<int32_t>(std::max<int64_t>(17, r));
  }

 protected:
  TuBaseDictionary() = default;
  static int32_t CheckedAdd32(int32_t a, int32_t b) {
    const int64_t r = int64_t{a} + b;
    if (r > INT32_MAX) RaiseIntOverflow();
    return static_cast<int32_t>(r);
  }
  // exact: n buckets (at least 1) for callers that know their size, below the usual minimum.
  void ResizeBuckets(int32_t n, bool exact = false) {
    bucket_count_ = exact ? std::max<int32_t>(n, 1) : CalcPrime(n);
    buckets_ = std::make_unique<int32_t[]>(static_cast<std::size_t>(bucket_count_));
    std::fill(buckets_.get(), buckets_.get() + bucket_count_, -1);
  }

  int32_t count_ = 0;
  std::unique_ptr<int32_t[]> buckets_;
  int32_t bucket_count_ = 0;
  int32_t free_list_ = -1;
  int32_t free_count_ = 0;
};

// Storage for exactly Value entries; growth past them follows the usual steps.
struct TExactCapacity {
  int32_t Value = 0;
};

template <typename K, typename V>
class TuDictionary : public TuBaseDictionary {
 public:
  using Comparer = std::shared_ptr<const IEqualityComparer<K>>;

  struct Entry {
    int32_t HashCode = -1;  // sign bit cleared; -1 for a freed slot
    int32_t Next = -1;      // next entry of the chain; for a freed slot the next free slot
    K Key{};
    V Value{};
  };

  TuDictionary() { SetCapacity(0); }
  explicit TuDictionary(int32_t capacity, Comparer comparer = nullptr) : comparer_(std::move(comparer)) {
    SetCapacity(capacity);
  }
  explicit TuDictionary(Comparer comparer) : comparer_(std::move(comparer)) { SetCapacity(0); }
  // Many small dictionaries of a known size (a shape's properties) would waste most of 17 slots.
  explicit TuDictionary(TExactCapacity capacity) { SetCapacity(capacity.Value, true); }

  // Room for n entries before the next growth; only an unused dictionary takes it.
  void Reserve(int32_t n) {
    if (count_ == 0 && free_count_ == 0 && n > entries_length_) SetCapacity(n);
  }
  void Add(K key, V value) { AddOrSetValue(std::move(key), std::move(value), true); }
  // Replaces the value of a present key.
  void SetItem(K key, V value) { AddOrSetValue(std::move(key), std::move(value), false); }
  const V& GetItem(const K& key) const {
    const int32_t i = GetEntryIndex(key);
    if (i < 0) RaiseBaseException(kKeyNotFound);
    return entries_[i].Value;
  }
  V& GetItem(const K& key) {
    const int32_t i = GetEntryIndex(key);
    if (i < 0) RaiseBaseException(kKeyNotFound);
    return entries_[i].Value;
  }
  bool TryGetValue(const K& key, V& value) const {
    const int32_t i = GetEntryIndex(key);
    if (i < 0) {
      value = V{};
      return false;
    }
    value = entries_[i].Value;
    return true;
  }
  bool ContainsKey(const K& key) const { return GetEntryIndex(key) >= 0; }

  // An absent key does nothing.
  void Remove(const K& key) {
    int32_t hash, bucket, previous;
    const int32_t i = GetEntryIndex0(key, hash, bucket, previous);
    if (i < 0) return;
    Entry& e = entries_[i];
    if (previous < 0) {
      buckets_[bucket] = e.Next;
    } else {
      entries_[previous].Next = e.Next;
    }
    e.HashCode = -1;
    e.Next = free_list_;
    e.Key = K{};
    e.Value = V{};
    free_list_ = i;
    ++free_count_;
    --count_;
  }

  // Frees live values in slot order, then starts over with 17 empty buckets.
  void Clear() {
    const int32_t full = FullCount();
    for (int32_t i = 0; i < full; ++i) {
      if (entries_[i].HashCode >= 0) entries_[i].Value = V{};
    }
    count_ = 0;
    free_list_ = -1;
    free_count_ = 0;
    entries_.reset();
    entries_length_ = 0;
    buckets_.reset();
    SetCapacity(0);
  }

  int32_t GetEntryIndex(const K& key) const {
    int32_t hash, bucket, previous;
    return GetEntryIndex0(key, hash, bucket, previous);
  }
  // The entry whose key hashes to keyHash (as the comparer hashes it) and satisfies equal, or -1:
  // a lookup by something that is no key, without making one to look it up with.
  template <typename Equal>
  int32_t FindEntryIndex(int32_t keyHash, Equal&& equal) const {
    const int32_t hash = keyHash & 0x7FFFFFFF;
    for (int32_t i = buckets_[hash % bucket_count_]; i >= 0; i = entries_[i].Next)
      if (entries_[i].HashCode == hash && equal(entries_[i].Key)) return i;
    return -1;
  }
  int32_t GetEntryIndex0(const K& key, int32_t& hash, int32_t& bucket, int32_t& previous) const {
    hash = HashOf(key) & 0x7FFFFFFF;
    bucket = hash % bucket_count_;
    previous = -1;
    for (int32_t i = buckets_[bucket]; i >= 0; i = entries_[i].Next) {
      if (entries_[i].HashCode == hash && KeysEqual(entries_[i].Key, key)) return i;
      previous = i;
    }
    return -1;
  }

  // Walks live slots in slot order.
  template <typename Item, typename Proj>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<Item>;
    using difference_type = std::ptrdiff_t;
    using pointer = Item*;
    using reference = Item&;
    Iterator(const TuDictionary* d, int32_t slot) : d_(d), slot_(slot) { Skip(); }
    Item& operator*() const { return Proj::Get(d_->entries_[slot_]); }
    Item* operator->() const { return &**this; }
    Iterator& operator++() {
      ++slot_;
      Skip();
      return *this;
    }
    bool operator==(const Iterator& o) const { return slot_ == o.slot_; }
    bool operator!=(const Iterator& o) const { return slot_ != o.slot_; }

   private:
    void Skip() {
      const int32_t full = d_->FullCount();
      while (slot_ < full && d_->entries_[slot_].HashCode < 0) ++slot_;
    }
    const TuDictionary* d_;
    int32_t slot_;
  };
  struct ProjEntry {
    static const Entry& Get(const Entry& e) { return e; }
  };
  struct ProjKey {
    static const K& Get(const Entry& e) { return e.Key; }
  };
  struct ProjValue {
    static const V& Get(const Entry& e) { return e.Value; }
  };

  template <typename Item, typename Proj>
  struct Enumerable {
    const TuDictionary* d;
    Iterator<Item, Proj> begin() const { return Iterator<Item, Proj>(d, 0); }
    Iterator<Item, Proj> end() const { return Iterator<Item, Proj>(d, d->FullCount()); }
    // The items of all live entries, in slot order.
    std::vector<std::remove_const_t<Item>> ToArray()
        const requires std::is_copy_constructible_v<std::remove_const_t<Item>> {
      std::vector<std::remove_const_t<Item>> out;
      out.reserve(static_cast<std::size_t>(d->Count()));
      for (const auto& x : *this) out.push_back(x);
      return out;
    }
  };
  using TuDictKeyEnumerable = Enumerable<const K, ProjKey>;
  using TuDictValueEnumerable = Enumerable<const V, ProjValue>;

  TuDictKeyEnumerable Keys() const { return {this}; }
  TuDictValueEnumerable Values() const { return {this}; }
  Iterator<const Entry, ProjEntry> begin() const { return Iterator<const Entry, ProjEntry>(this, 0); }
  Iterator<const Entry, ProjEntry> end() const { return Iterator<const Entry, ProjEntry>(this, FullCount()); }

 protected:
  // Only on an empty dictionary or from Grow: drops every bucket link.
  void SetCapacity(int32_t n, bool exact = false) {
    ResizeBuckets(n, exact);
    auto next = std::make_unique<Entry[]>(static_cast<std::size_t>(bucket_count_));
    const int32_t keep = std::min(entries_length_, bucket_count_);
    for (int32_t i = 0; i < keep; ++i) next[i] = std::move(entries_[i]);
    entries_ = std::move(next);
    entries_length_ = bucket_count_;
  }

  void Grow() {
    SetCapacity(bucket_count_);
    for (int32_t i = 0; i < count_; ++i) {
      Entry& e = entries_[i];
      if (e.HashCode < 0) continue;
      const int32_t b = e.HashCode % bucket_count_;
      e.Next = buckets_[b];
      buckets_[b] = i;
    }
  }

  void AddOrSetValue(K key, V value, bool failIfPresent) {
    int32_t hash, bucket, previous;
    int32_t i = GetEntryIndex0(key, hash, bucket, previous);
    if (i >= 0) {
      if (failIfPresent) RaiseBaseException(kDuplicatedKey);
      entries_[i].Value = std::move(value);  // an owned old value goes first
      entries_[i].Key = std::move(key);
      return;
    }
    if (free_count_ > 0) {
      i = free_list_;
      free_list_ = entries_[i].Next;
      --free_count_;
    } else {
      if (entries_length_ == count_) {
        Grow();
        bucket = hash % bucket_count_;
      }
      i = count_;
    }
    ++count_;
    Entry& e = entries_[i];
    e.HashCode = hash;
    e.Next = buckets_[bucket];
    e.Key = std::move(key);
    e.Value = std::move(value);
    buckets_[bucket] = i;
  }

  int32_t HashOf(const K& key) const {
    return comparer_ ? comparer_->GetHashCode(key) : TDefaultEqualityComparer<K>::GetHashCode(key);
  }
  bool KeysEqual(const K& a, const K& b) const {
    return comparer_ ? comparer_->Equals(a, b) : TDefaultEqualityComparer<K>::Equals(a, b);
  }

  std::unique_ptr<Entry[]> entries_;
  int32_t entries_length_ = 0;
  Comparer comparer_;
};

template <typename K, typename V>
class TFDictionary : public TuDictionary<K, V> {
 public:
  using TuDictionary<K, V>::TuDictionary;
};

// Owns its values: replacing, removing, clearing and destroying free them, each once.
template <typename K, typename V>
class TFVDictionary : public TFDictionary<K, std::unique_ptr<V>> {
  using Base = TFDictionary<K, std::unique_ptr<V>>;

 public:
  using Base::Base;
  ~TFVDictionary() override { this->Clear(); }

  V* GetItem(const K& key) const { return Base::GetItem(key).get(); }
  bool TryGetValue(const K& key, V*& value) const {
    const int32_t i = this->GetEntryIndex(key);
    value = i < 0 ? nullptr : this->entries_[i].Value.get();
    return i >= 0;
  }
  // See FindEntryIndex; nullptr when no entry matches.
  template <typename Equal>
  V* FindValue(int32_t keyHash, Equal&& equal) const {
    const int32_t i = this->FindEntryIndex(keyHash, std::forward<Equal>(equal));
    return i < 0 ? nullptr : this->entries_[i].Value.get();
  }
};

// A dictionary whose keys can be listed in sorted order.
template <typename K, typename V>
class TSortedList : public TFDictionary<K, V> {
 public:
  using TFDictionary<K, V>::TFDictionary;
  void SortedEntries(std::vector<K>& keys) const {
    keys = this->Keys().ToArray();
    std::sort(keys.begin(), keys.end());
  }
};

// Publishes a lazily built shared object once; concurrent first users agree on one object.
template <typename T>
class TLazy {
 public:
  TLazy() = default;
  ~TLazy() { std::unique_ptr<T> gone(field_.load()); }
  TLazy(const TLazy&) = delete;
  TLazy& operator=(const TLazy&) = delete;

  template <typename Factory>
  T* Init(Factory factory) {
    T* current = field_.load(std::memory_order_acquire);
    if (current != nullptr) return current;
    std::unique_ptr<T> made = factory();
    T* expected = nullptr;
    if (field_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
      return made.release();
    return expected;  // another caller published first; ours goes
  }

 private:
  std::atomic<T*> field_{nullptr};
};

}  // namespace tabulon
