/*
 * Carries each view's settings as one block through load, copy and save. Add opens a view on its
 * begin record, LoadRecord then hands the records that follow to the page breaks, selection,
 * autofilter or page setup, and SaveToStream writes the block out again. TCustomViewList owns the
 * views in Views and indexes them in byGuid_ by plain pointers, so whatever adds or removes a view
 * has to update both.
 */
#include "engine/model/custom_views.h"

#include <cstring>
#include <utility>

#include "engine/core/cell_range.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

// ---- TCustomView

TCustomView::TCustomView(std::unique_ptr<TUserSViewBeginRecord> viewBegin)
    : ViewBegin(std::move(viewBegin)),
      HPageBreaks(std::make_unique<THPageBreakList>()),
      VPageBreaks(std::make_unique<TVPageBreakList>()),
      PageSetup(std::make_unique<TPageSetup>()),
      AutoFilter(std::make_unique<TAutoFilter>()) {}

TCustomView::~TCustomView() = default;

// Builds a new view on a cloned begin record, then fills or replaces the empty parts its
// constructor made. A new member needs a line here, or copies lose it.
std::unique_ptr<TCustomView> TCustomView::Clone(TSheetInfo* sheetInfo) const {
  auto begin = std::unique_ptr<TUserSViewBeginRecord>(
      static_cast<TUserSViewBeginRecord*>(TBaseRecord::Clone(ViewBegin.get(), sheetInfo).release()));
  auto result = std::make_unique<TCustomView>(std::move(begin));
  result->Selection = Selection;
  result->HPageBreaks->CopyFrom(HPageBreaks.get());
  result->VPageBreaks->CopyFrom(VPageBreaks.get());
  result->PageSetup = PageSetup->Clone();
  result->AutoFilter = AutoFilter->Clone(sheetInfo);
  return result;
}

void TCustomView::SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) const {
  ViewBegin->SaveToStream(stream, saveData, 0);
  HPageBreaks->SaveToStream(stream, saveData, range);
  VPageBreaks->SaveToStream(stream, saveData, range);
  PageSetup->SaveToStream(stream, saveData, Get_Guid());
  AutoFilter->SaveToStream(stream, saveData);
  TUserSViewEndRecord::SaveRecord(stream);
}

// Has one term for each write in SaveToStream, so the two have to change together. Selection is in
// neither.
std::int32_t TCustomView::TotalSize(const TXlsCellRange& range) const {
  std::int32_t size = ViewBegin->TotalSize();
  size = rtl::CheckedAdd(size, HPageBreaks->TotalSize(range));
  size = rtl::CheckedAdd(size, VPageBreaks->TotalSize(range));
  size = rtl::CheckedAdd(size, PageSetup->TotalSize());
  size = rtl::CheckedAdd(size, AutoFilter->TotalSize());
  return rtl::CheckedAdd(size, TUserSViewEndRecord::StandardSize());
}

// A record taken by one of the cases here is freed and leaves the caller's pointer null. Ids
// without a case go to PageSetup, whose answer is returned.
bool TCustomView::LoadRecord(std::unique_ptr<TxBaseRecord>& record) {
  switch (record->Id) {
    case kHPageBreaksId:
    case kVPageBreaksId: {
      const TBiff8PageBreakRecord breaks(record->Id, record->Data);
      TPageBreakList& list = record->Id == kHPageBreaksId ? static_cast<TPageBreakList&>(*HPageBreaks)
                                                          : static_cast<TPageBreakList&>(*VPageBreaks);
      list.AddBiff8Record(breaks);
      record.reset();
      return true;
    }
    case kSelectionId:
      Selection.AddBiff8Record(std::make_unique<TBiff8SelectionRecord>(record->Id, std::move(record->Data)));
      record.reset();
      return true;
    case kAutoFilterInfoId:
      AutoFilter->LoadArrowCount(*record);
      record.reset();
      return true;
    case kAutoFilterId: {
      // The body is moved out first, but Continue is still read from the record below, so the
      // reset comes last.
      std::vector<std::uint8_t> body = std::move(record->Data);
      AutoFilter->AddFilter(
          std::make_unique<TAutoFilterRecord>(kAutoFilterId, std::move(body), record->Continue));
      record.reset();
      return true;
    }
    default:
      return PageSetup->LoadRecord(record);
  }
}

// ---- TCustomViewList

bool TCustomViewList::TGuidLess::operator()(const TGuid& a, const TGuid& b) const {
  // Compares field by field from D1 to D4 and gives false for equal GUIDs, as std::map requires.
  if (a.D1 != b.D1) return a.D1 < b.D1;
  if (a.D2 != b.D2) return a.D2 < b.D2;
  if (a.D3 != b.D3) return a.D3 < b.D3;
  return std::memcmp(a.D4, b.D4, sizeof a.D4) < 0;
}

TCustomViewList::TCustomViewList() = default;
TCustomViewList::~TCustomViewList() = default;

TCustomView* TCustomViewList::Add(std::unique_ptr<TUserSViewBeginRecord> viewBegin) {
  // Read before the move below, which leaves viewBegin null.
  const TGuid guid = viewBegin->Get_CustomView();
  Views.push_back(std::make_unique<TCustomView>(std::move(viewBegin)));
  TCustomView* view = Views.back().get();
  // Assignment replaces an earlier entry for the same GUID; the earlier view stays in Views and is
  // still saved.
  byGuid_[guid] = view;
  return view;
}

TCustomView* TCustomViewList::Find(const TGuid& guid) const {
  const auto it = byGuid_.find(guid);
  return it == byGuid_.end() ? nullptr : it->second;
}

std::unique_ptr<TCustomViewList> TCustomViewList::Clone(TSheetInfo* sheetInfo) const {
  auto result = std::make_unique<TCustomViewList>();
  for (const auto& view : Views) {
    result->Views.push_back(view->Clone(sheetInfo));
    // The entry points at the clone, not the source view. Going in Views order lets the last of
    // two equal GUIDs win, as in Add.
    result->byGuid_[result->Views.back()->Get_Guid()] = result->Views.back().get();
  }
  return result;
}

void TCustomViewList::SaveToStream(IDataStream& stream, TSaveData& saveData,
                                   const TXlsCellRange& range) const {
  for (const auto& view : Views) view->SaveToStream(stream, saveData, range);
}

std::int32_t TCustomViewList::TotalSize(const TXlsCellRange& range) const {
  std::int32_t size = 0;
  for (const auto& view : Views) size = rtl::CheckedAdd(size, view->TotalSize(range));
  return size;
}

// Null means that no view has this GUID, so callers have to test the result, which stays owned by
// the view or the sheet.
TPageSetup* TCustomViewList::GetCustomViewSetup(const TGuid& guid, TPageSetup& sheetSetup) const {
  if (SameGuid(guid, TGuid())) return &sheetSetup;
  TCustomView* view = Find(guid);
  return view ? view->PageSetup.get() : nullptr;
}

// Follows GetCustomViewSetup, down to null for an unknown GUID.
TAutoFilter* TCustomViewList::GetCustomViewAutoFilter(const TGuid& guid, TAutoFilter& sheetFilter) const {
  if (SameGuid(guid, TGuid())) return &sheetFilter;
  TCustomView* view = Find(guid);
  return view ? view->AutoFilter.get() : nullptr;
}

}  // namespace tabulon
