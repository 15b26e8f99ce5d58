#pragma once
// The owning list of binary records that a workbook or sheet keeps between load and save. It
// tells subclasses about every record that enters or leaves through OnAdd / OnDelete, sorts and
// searches with an optional comparer, sums the records' sizes and saves them in list order.
// Slots may be empty (after NilRecord or SetThis with nothing); walks skip them.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "engine/core/lists.h"
#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"
#include "platform/rtl/checked.h"

namespace tabulon {

template <typename T>
class TBaseRecordList : public TTabulonObject {
 public:
  using Comparer = std::function<int(const T*, const T*)>;

  explicit TBaseRecordList(Comparer comparer = nullptr) : records_(std::move(comparer)) {}
  // Frees every record without calling the hooks.
  ~TBaseRecordList() override = default;

  std::int32_t Get_Count() const { return records_.Count(); }
  // May be null; an index outside the list raises the container's index error.
  T* Get_Item(std::int32_t index) const { return records_[index]; }
  bool Get_Sorted() const { return sorted_; }

  void Add(std::unique_ptr<T> rec) {
    T* r = rec.get();
    records_.Add(std::move(rec));
    OnAdd(r, Get_Count() - 1);
    sorted_ = false;
  }
  void Insert(std::int32_t index, std::unique_ptr<T> rec) {
    T* r = rec.get();
    records_.Insert(index, std::move(rec));
    OnAdd(r, index);
  }
  virtual void Delete(std::int32_t index) {
    OnDelete(records_[index], index);
    records_.Delete(index);
  }
  // Replaces the slot's record (freed) with rec. Storing the record the slot already holds
  // changes nothing: the list keeps its one ownership of it.
  void SetThis(std::int32_t index, std::unique_ptr<T> rec) {
    T* old = records_[index];
    if (rec != nullptr && rec.get() == old) {
      static_cast<void>(rec.release());
      return;
    }
    if (old != nullptr) OnDelete(old, index);
    T* r = rec.get();
    records_.SetItemTyped(index, std::move(rec));
    sorted_ = false;
    if (r != nullptr) OnAdd(r, index);
  }
  void Set_Item(std::int32_t index, std::unique_ptr<T> rec) { SetThis(index, std::move(rec)); }
  // Empties the slot and hands its record to the caller, without a hook.
  [[nodiscard]] std::unique_ptr<T> NilRecord(std::int32_t index) {
    return records_.SetButDontDestroy(index, nullptr);
  }

  virtual void OnAdd(T* rec, std::int32_t index) {}
  virtual void OnDelete(T* rec, std::int32_t index) {}

  // OnDelete for every slot from the last to the first (empty ones too), then frees the records.
  virtual void Clear() {
    for (std::int32_t i = Get_Count() - 1; i >= 0; --i) OnDelete(records_[i], i);
    records_.Clear();
  }
  virtual void Sort() {
    records_.Sort();
    sorted_ = true;
  }
  void SortOptional() {
    if (!sorted_) Sort();
  }
  // Sorts first when needed. index: the equal record's position, or where rec would go.
  bool Find(const T* rec, std::int32_t& index) {
    SortOptional();
    const std::int32_t i = records_.BinarySearch(rec);
    index = i >= 0 ? i : ~i;
    return i >= 0;
  }

  virtual std::unique_ptr<T> CloneRecord(const T* rec, TSheetInfo* sheetInfo) {
    std::unique_ptr<TBaseRecord> copy = TBaseRecord::Clone(rec, sheetInfo);
    return std::unique_ptr<T>(static_cast<T*>(copy.release()));
  }
  // Appends copies of source's records. The hook gets the position in source, which is the new
  // position when this list started empty (as callers use it).
  virtual void CopyFrom(const TBaseRecordList<T>* source, TSheetInfo* sheetInfo) {
    if (source == this) XlsMessages::ThrowException(XlsErr{0});
    if (source == nullptr) return;
    records_.SetCapacity(rtl::CheckedAdd(records_.GetCapacity(), source->Get_Count()));
    for (std::int32_t i = 0; i < source->Get_Count(); ++i) {
      std::unique_ptr<T> copy = CloneRecord(source->Get_Item(i), sheetInfo);
      T* c = copy.get();
      records_.Add(std::move(copy));
      OnAdd(c, i);
    }
  }

  virtual std::int64_t Get_TotalSize() const {
    return SumSizes([](const T* r) { return r->TotalSize(); });
  }
  virtual std::int64_t Get_TotalSizeNoHeaders() const {
    return SumSizes([](const T* r) { return r->TotalSizeNoHeaders(); });
  }
  virtual void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
    for (std::int32_t i = 0; i < Get_Count(); ++i)
      if (const T* r = records_[i]) r->SaveToStream(stream, saveData, row);
  }

 protected:
  TFVList<T> records_;
  bool sorted_ = true;

 private:
  template <typename F>
  std::int64_t SumSizes(F size) const {
    std::int32_t total = 0;
    for (std::int32_t i = Get_Count() - 1; i >= 0; --i)
      if (const T* r = records_[i]) total = rtl::CheckedAdd(total, size(r));
    return total;
  }
};

// Records carried through in file order; never sorted.
class TMiscRecordList : public TBaseRecordList<TBaseRecord> {
 public:
  TMiscRecordList() : TBaseRecordList<TBaseRecord>(nullptr) {}
};

}  // namespace tabulon
