/*
 * Extends a record's copying, writing and sizing to the subtree of child records it may own.
 * Writing and sizing handle the record's own part through the base class and then pass on to the
 * child list, so the reported size covers the same records that are written. Copying does the
 * same, but needs a cache for the new subtree.
 */
#include "engine/records/chart_base_record.h"

#include "engine/core/xls_messages.h"
#include "platform/rtl/checked.h"

namespace tabulon {

TChartBaseRecord::~TChartBaseRecord() = default;

void TChartBaseRecord::CreateChildren(std::unique_ptr<TChartBaseRecordList> list) {
  children_ = std::move(list);
}

std::unique_ptr<TBaseRecord> TChartBaseRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  if (children_ != nullptr) XlsMessages::ThrowException(XlsErr{0});
  return RawCopy(sheetInfo);
}

std::unique_ptr<TBaseRecord> TChartBaseRecord::CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const {
  std::unique_ptr<TBaseRecord> copy = RawCopy(sheetInfo);
  if (children_ != nullptr) {
    // The source list creates its counterpart, so the copy keeps the same kind of list but works
    // over the target cache.
    std::unique_ptr<TChartBaseRecordList> list = children_->CreateNewInstance(cache);
    list->CopyFrom(children_.get(), sheetInfo);
    // The cast is unchecked and relies on RawCopy returning a chart record.
    static_cast<TChartBaseRecord&>(*copy).CreateChildren(std::move(list));
  }
  return copy;
}

void TChartBaseRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  TxBaseRecord::SaveToStream(stream, saveData, row);
  if (children_ != nullptr) children_->SaveToStream(stream, saveData, row);
}

std::int32_t TChartBaseRecord::TotalSize() const {
  std::int32_t total = TxBaseRecord::TotalSize();
  // The list's total is narrowed and added with checks, since a wrapped size would no longer match
  // the bytes written.
  if (children_ != nullptr)
    total = rtl::CheckedAdd(total, rtl::CheckedNarrow<std::int32_t>(children_->Get_TotalSize()));
  return total;
}

std::int32_t TChartBaseRecord::TotalSizeNoHeaders() const {
  std::int32_t total = TxBaseRecord::TotalSizeNoHeaders();
  if (children_ != nullptr)
    total = rtl::CheckedAdd(total, rtl::CheckedNarrow<std::int32_t>(children_->Get_TotalSizeNoHeaders()));
  return total;
}

}  // namespace tabulon
