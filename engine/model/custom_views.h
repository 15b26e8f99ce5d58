#pragma once
// A sheet's custom views: named display and print settings kept through a load and save, each a
// USERSVIEWBEGIN..USERSVIEWEND block holding its own page breaks, page setup and autofilter.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/model/auto_filter.h"
#include "engine/model/page_breaks.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet_window.h"
#include "engine/records/window_records.h"

namespace tabulon {

class IDataStream;
class TSheetInfo;
class TXlsCellRange;
struct TSaveData;

inline constexpr std::int32_t kUserSViewBeginId = 0x01AA;

class TCustomView : public TTabulonObject {
 public:
  explicit TCustomView(std::unique_ptr<TUserSViewBeginRecord> viewBegin);
  ~TCustomView() override;

  std::unique_ptr<TUserSViewBeginRecord> ViewBegin;
  // Kept for copies; never written, as selections are saved per window pane.
  TSheetSelection Selection;
  std::unique_ptr<THPageBreakList> HPageBreaks;
  std::unique_ptr<TVPageBreakList> VPageBreaks;
  std::unique_ptr<TPageSetup> PageSetup;
  std::unique_ptr<TAutoFilter> AutoFilter;

  TGuid Get_Guid() const { return ViewBegin->Get_CustomView(); }
  std::unique_ptr<TCustomView> Clone(TSheetInfo* sheetInfo) const;
  // USERSVIEWBEGIN, the page breaks within range, the page setup, the autofilter, USERSVIEWEND.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) const;
  std::int32_t TotalSize(const TXlsCellRange& range) const;

  // Takes the records read between USERSVIEWBEGIN and USERSVIEWEND that belong to the view: page
  // breaks, HEADER, FOOTER, centring, margins, PLS, SETUP, PRINTSIZE, SELECTION, AUTOFILTERINFO
  // and AUTOFILTER. False, with the record left in place, for anything else.
  bool LoadRecord(std::unique_ptr<TxBaseRecord>& record);
};

class TCustomViewList : public TTabulonObject {
 public:
  TCustomViewList();
  ~TCustomViewList() override;

  // File order.
  std::vector<std::unique_ptr<TCustomView>> Views;

  // Appends a view on the record; a later view with an earlier one's GUID hides it from Find.
  TCustomView* Add(std::unique_ptr<TUserSViewBeginRecord> viewBegin);
  TCustomView* Find(const TGuid& guid) const;
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(Views.size()); }
  std::unique_ptr<TCustomViewList> Clone(TSheetInfo* sheetInfo) const;
  void SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) const;
  std::int32_t TotalSize(const TXlsCellRange& range) const;

  // The lookups a sheet answers with: its own setting for the empty GUID, else the view's, else none.
  TPageSetup* GetCustomViewSetup(const TGuid& guid, TPageSetup& sheetSetup) const;
  TAutoFilter* GetCustomViewAutoFilter(const TGuid& guid, TAutoFilter& sheetFilter) const;

 private:
  struct TGuidLess {
    bool operator()(const TGuid& a, const TGuid& b) const;
  };
  std::map<TGuid, TCustomView*, TGuidLess> byGuid_;
};

}  // namespace tabulon
