#pragma once
// The chart records of a chart substream: a record that a BEGIN block follows holds that block
// (BEGIN first, END last) as its children, so a chart is a tree written back in file order.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/records/base_record.h"
#include "engine/records/base_record_list.h"

namespace tabulon {

class TChartCache;
class TChartBaseRecordList;

class TChartBaseRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  ~TChartBaseRecord() override;

  // Null for a record without a block.
  TChartBaseRecordList* Children() const { return children_.get(); }
  void CreateChildren(std::unique_ptr<TChartBaseRecordList> list);

  // A record holding children is copied only through CopyTo: adapter error 0.
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  // The one way to copy a chart record: the copy's subtree registers in cache, not in this one's.
  virtual std::unique_ptr<TBaseRecord> CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const;

  // The record as read, then its children in order.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;

  // The last direct child of class T (or derived), null when none.
  template <class T>
  T* FindRec() const;
  // Every direct child of class T, in order; the records stay in the list.
  template <class T>
  std::vector<T*> FindAllRec() const;
  // The position of the last direct child of class T, -1 when none.
  template <class T>
  std::int32_t FindRecPos() const;

 protected:
  // The raw copy of body and chain, without children.
  std::unique_ptr<TBaseRecord> RawCopy(TSheetInfo* sheetInfo) const {
    return TxBaseRecord::DoCopyTo(sheetInfo);
  }

 private:
  std::unique_ptr<TChartBaseRecordList> children_;
};

// One level of a chart's record tree. Owns its records.
class TChartBaseRecordList : public TBaseRecordList<TBaseRecord> {
 public:
  TChartBaseRecordList() : TBaseRecordList<TBaseRecord>(nullptr) {}
  // An empty list of the same kind over cache.
  virtual std::unique_ptr<TChartBaseRecordList> CreateNewInstance(TChartCache* cache) const = 0;
};

template <class T>
T* TChartBaseRecord::FindRec() const {
  if (children_ == nullptr) return nullptr;
  for (std::int32_t i = children_->Get_Count() - 1; i >= 0; --i)
    if (auto* r = dynamic_cast<T*>(children_->Get_Item(i))) return r;
  return nullptr;
}

template <class T>
std::vector<T*> TChartBaseRecord::FindAllRec() const {
  std::vector<T*> result;
  if (children_ == nullptr) return result;
  for (std::int32_t i = 0; i < children_->Get_Count(); ++i)
    if (auto* r = dynamic_cast<T*>(children_->Get_Item(i))) result.push_back(r);
  return result;
}

template <class T>
std::int32_t TChartBaseRecord::FindRecPos() const {
  if (children_ == nullptr) return -1;
  for (std::int32_t i = children_->Get_Count() - 1; i >= 0; --i)
    if (dynamic_cast<T*>(children_->Get_Item(i)) != nullptr) return i;
  return -1;
}

}  // namespace tabulon
