/*
 * Keeps how one sheet is displayed (scroll position, zoom, view type, frozen or split panes,
 * selected cells) and saves it as BIFF8 records. SELECTION records arrive through
 * TSheetSelection::AddBiff8Record, which gathers them by pane number, and TWindow::SaveToStream
 * writes the selections after the other window records. Which panes are written depends on the
 * frozen flag in Window2 and on Pane, so FreezePanes changes these together with Selection. The
 * TotalSize methods repeat the conditions of the SaveToStream methods and must be kept in step
 * with them. Setters create a record they need; getters fall back to defaults when it is absent.
 */
#include "engine/model/sheet_window.h"

#include <algorithm>

#include "engine/core/bit_ops.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

constexpr std::int32_t kPaneSaveOrder[4] = {3, 1, 2, 0};
constexpr std::int32_t kPageBreakPreviewFlag = 0x0800;
// Bit in TSaveData::RepeatableOptions that leaves pane selections out; writing and sizing both
// test it.
constexpr std::uint8_t kSkipPaneSelections = 2;

// Where a value past the binary grid would be cut to its low bits, it is kept at the grid's end:
// the selection is view state and the save goes on.
std::uint16_t ClampRow(std::int32_t row) { return static_cast<std::uint16_t>(std::clamp(row, 0, 0xFFFF)); }
// A column of 300 becomes 255, where a bare cast would give 44.
std::uint8_t ClampCol(std::int32_t col) { return static_cast<std::uint8_t>(std::clamp(col, 0, 0xFF)); }

// Ownership passes from the returned pointer to one of the concrete type. The static_cast is
// unchecked, so MemberwiseClone has to return an object that really is a T.
template <class T>
std::unique_ptr<T> CloneRecord(const T& record) {
  return std::unique_ptr<T>(static_cast<T*>(record.MemberwiseClone().release()));
}

}  // namespace

// ---- SELECTION record

std::vector<TXlsCellRange> TBiff8SelectionRecord::Get_SelectedCells() const {
  std::vector<TXlsCellRange> result;
  // The fixed part takes 9 bytes: pane (1), active row, active column, active index and range
  // count (2 each). A shorter body has no count to read, and the unsigned subtraction below would
  // wrap.
  if (Data.size() < 9) return result;
  // A 21-byte body holds (21 - 9) / 6 = 2 ranges, so a stored count of 5 still yields 2.
  const std::int32_t held = static_cast<std::int32_t>((Data.size() - 9) / 6);
  const std::int32_t count = std::min(GetWord(7), held);
  result.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    // On disk a range is top row, bottom row (words), left column, right column (bytes), while
    // Create takes top, left, bottom, right. Only the bottom and right ends are widened.
    const std::int32_t p = 9 + 6 * i;
    result.push_back(TXlsCellRange::Create(
        GetWord(p), Data[static_cast<std::size_t>(p + 4)], Biff8Utils::ExpandBiff8Row(GetWord(p + 2)),
        Biff8Utils::ExpandBiff8Col(Data[static_cast<std::size_t>(p + 5)])));
  }
  return result;
}

// ---- one pane

std::unique_ptr<TPaneSelection> TPaneSelection::Clone() const {
  auto result = std::make_unique<TPaneSelection>();
  result->ActiveRow = ActiveRow;
  result->ActiveCol = ActiveCol;
  result->ActiveCellId = ActiveCellId;
  result->Ranges = Ranges;
  return result;
}

void TPaneSelection::AddRecord(const TBiff8SelectionRecord& record) {
  ActiveRow = record.Get_ActiveCellRow();
  ActiveCol = record.Get_ActiveCellCol();
  const std::vector<TXlsCellRange> ranges = record.Get_SelectedCells();
  Ranges.insert(Ranges.end(), ranges.begin(), ranges.end());
  ActiveCellId = record.Get_ActiveCellRef();
}

void TPaneSelection::Select(const std::vector<TXlsCellRange>& ranges, std::int32_t activeRow,
                            std::int32_t activeCellId, std::int32_t activeCol) {
  // Returning before the assignments keeps the previous ranges and active cell together.
  if (ranges.empty()) return;
  ActiveRow = activeRow >= 0 ? activeRow : ranges[0].Top;
  ActiveCol = activeCol >= 0 ? activeCol : ranges[0].Left;
  ActiveCellId = activeCellId;
  Ranges = ranges;
}

TCellAddress TPaneSelection::GetActiveCellBase1() const {
  return TCellAddress::Create(ActiveRow + 1, ActiveCol + 1);
}

// Splits the ranges over as many records as needed and repeats the pane and active cell in each.
// With 1400 ranges, the first record holds 1367 and the second 33.
void TPaneSelection::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t pane) const {
  if (Ranges.empty() || (saveData.RepeatableOptions & kSkipPaneSelections) != 0) return;
  const std::int32_t total = static_cast<std::int32_t>(Ranges.size());
  for (std::int32_t start = 0; start < total; start += kMaxRangesPerRecord) {
    const std::int32_t count = std::min(kMaxRangesPerRecord, total - start);
    // The length given here excludes the record header; it must equal the bytes written below, 9
    // fixed and 6 per range.
    stream.WriteHeader(static_cast<std::uint16_t>(kSelectionId), static_cast<std::uint16_t>(9 + 6 * count));
    const std::uint8_t paneByte = static_cast<std::uint8_t>(pane);
    stream.WriteMem(&paneByte, 1);
    stream.Write16(ClampRow(ActiveRow));
    // The active column fills a word, whereas the columns of a range take one byte each.
    stream.Write16(ClampCol(ActiveCol));
    stream.Write16(static_cast<std::uint16_t>(ActiveCellId));
    stream.Write16(static_cast<std::uint16_t>(count));
    for (std::int32_t i = start; i < start + count; ++i) {
      const TXlsCellRange& r = Ranges[static_cast<std::size_t>(i)];
      stream.Write16(ClampRow(r.Top));
      stream.Write16(static_cast<std::uint16_t>(Biff8Utils::CheckAndContractBiff8Row(r.Bottom)));
      const std::uint8_t cols[2] = {ClampCol(r.Left),
                                    static_cast<std::uint8_t>(Biff8Utils::CheckAndContractBiff8Col(r.Right))};
      stream.WriteMem(cols, 2);
    }
  }
}

// Computes what SaveToStream writes without looping over the ranges. For 1400 ranges: one full
// record of 13 + 6 * 1367 = 8215 bytes plus one of 13 + 6 * 33 = 211, giving 8426. An exact
// multiple of the maximum adds no trailing record.
std::int32_t TPaneSelection::TotalSize(const TSaveData& saveData) const {
  if (Ranges.empty() || (saveData.RepeatableOptions & kSkipPaneSelections) != 0) return 0;
  const std::int32_t total = static_cast<std::int32_t>(Ranges.size());
  const std::int32_t full = total / kMaxRangesPerRecord;
  const std::int32_t rest = total % kMaxRangesPerRecord;
  std::int32_t size = rtl::CheckedMul(full, ActualRecordSize(kMaxRangesPerRecord));
  if (rest > 0) size = rtl::CheckedAdd(size, ActualRecordSize(rest));
  return size;
}

// ---- the four panes

TSheetSelection::TSheetSelection(const TSheetSelection& other) { *this = other; }

// The slots are unique_ptrs, so each filled pane is cloned and the two selections share nothing. A
// slot empty in the source is emptied here too.
TSheetSelection& TSheetSelection::operator=(const TSheetSelection& other) {
  if (this == &other) return *this;
  for (std::size_t i = 0; i < Panes.size(); ++i)
    Panes[i] = other.Panes[i] ? other.Panes[i]->Clone() : nullptr;
  return *this;
}

// Takes ownership of the record, copies its contents into the pane and lets it go on return. The
// pane is created by its first record.
void TSheetSelection::AddBiff8Record(std::unique_ptr<TBiff8SelectionRecord> record) {
  const std::int32_t pane = record->Get_PanePosition();
  if (pane < 0 || pane > 3) return;
  auto& slot = Panes[static_cast<std::size_t>(pane)];
  if (!slot) slot = std::make_unique<TPaneSelection>();
  slot->AddRecord(*record);
}

void TSheetSelection::Select(std::int32_t pane, const std::vector<TXlsCellRange>& ranges,
                             std::int32_t activeRow, std::int32_t activeCol, std::int32_t activeCellId) {
  if (pane < 0 || pane > 3) return;
  auto& slot = Panes[static_cast<std::size_t>(pane)];
  // The pane is created even when ranges is empty. It then reports cell (1, 1) as active, but
  // writes no record because it has no ranges.
  if (!slot) slot = std::make_unique<TPaneSelection>();
  // The active cell id and column change places here: the pane's Select takes the id before the
  // column.
  slot->Select(ranges, activeRow, activeCellId, activeCol);
}

// Returns null both for a number outside 0..3 and for a pane that has no selection yet. Panes
// keeps ownership, so the pointer must not outlive a reset or replacement of its slot.
TPaneSelection* TSheetSelection::CalcPane(std::int32_t pane) const {
  if (pane < 0 || pane > 3) return nullptr;
  return Panes[static_cast<std::size_t>(pane)].get();
}

std::vector<TXlsCellRange> TSheetSelection::GetSelection(std::int32_t pane) const {
  const TPaneSelection* p = CalcPane(pane);
  return p ? p->GetSelection() : std::vector<TXlsCellRange>();
}

TCellAddress TSheetSelection::GetActiveCellBase1(std::int32_t pane) const {
  const TPaneSelection* p = CalcPane(pane);
  return p ? p->GetActiveCellBase1() : TCellAddress::Empty();
}

std::int32_t TSheetSelection::ActiveCellId(std::int32_t pane) const {
  const TPaneSelection* p = CalcPane(pane);
  return p ? p->GetActiveCellId() : 0;
}

// An empty slot is refused first, which lets SaveToStream and TotalSize dereference it. A frozen
// window saves just the pane that Pane reports as active, a split one those Pane includes, and a
// window without panes just pane 3. A frozen flag without a Pane record saves none.
bool TSheetSelection::MustSavePane(std::int32_t pane, const TWindow& window) const {
  if (!CalcPane(pane)) return false;
  const bool frozen = window.Window2 && window.Window2->Get_IsFrozen();
  if (frozen) return window.Pane && window.Pane->ActivePaneForSelection() == pane;
  if (window.Pane) return window.Pane->IncludesPaneForSelection(pane);
  return pane == 3;
}

void TSheetSelection::SaveToStream(IDataStream& stream, const TSaveData& saveData,
                                   const TWindow& window) const {
  for (const std::int32_t pane : kPaneSaveOrder)
    if (MustSavePane(pane, window))
      Panes[static_cast<std::size_t>(pane)]->SaveToStream(stream, saveData, pane);
}

std::int32_t TSheetSelection::TotalSize(const TSaveData& saveData, const TWindow& window) const {
  std::int32_t size = 0;
  for (const std::int32_t pane : kPaneSaveOrder)
    if (MustSavePane(pane, window))
      size = rtl::CheckedAdd(size, Panes[static_cast<std::size_t>(pane)]->TotalSize(saveData));
  return size;
}

// Moves the one surviving selection between slots 3 and 0 and drops the others, so selections made
// in panes 1 and 2 are lost in either direction.
void TSheetSelection::SwitchPanes(bool toPanes) {
  if (toPanes) {
    Panes[0] = std::move(Panes[3]);
    Panes[1].reset();
    Panes[2].reset();
    Panes[3].reset();
  } else {
    Panes[3] = std::move(Panes[0]);
    Panes[0].reset();
    Panes[1].reset();
    Panes[2].reset();
  }
}

// ---- the window

std::unique_ptr<TWindow> TWindow::Clone() const {
  auto result = std::make_unique<TWindow>();
  if (Window2) result->Window2 = CloneRecord(*Window2);
  if (Plv) result->Plv = CloneRecord(*Plv);
  if (Scl) result->Scl = CloneRecord(*Scl);
  if (Pane) result->Pane = CloneRecord(*Pane);
  // Goes through TSheetSelection's assignment, which clones the panes.
  result->Selection = Selection;
  return result;
}

// An existing WINDOW2 is kept whatever its form. On a chart sheet this has to run before any
// setter, because RequireWindow2 would create the other form and it would then stay.
void TWindow::EnsureRequiredRecords(std::int32_t sheetKind) {
  if (!Window2) Window2 = std::make_unique<TWindow2Record>(sheetKind == 1);
}

TWindow2Record& TWindow::RequireWindow2() {
  if (!Window2) Window2 = std::make_unique<TWindow2Record>(false);
  return *Window2;
}

// The records go out in a fixed order: WINDOW2, PLV, SCL, PANE, then the selections. TotalSize
// must skip the same ones for a dialog.
void TWindow::SaveToStream(IDataStream& stream, TSaveData& saveData, bool isDialog) const {
  if (Window2) Window2->SaveToStream(stream, saveData, 0);
  if (!isDialog) {
    if (Plv) Plv->SaveToStream(stream, saveData, 0);
    if (Scl) Scl->SaveToStream(stream, saveData, 0);
  }
  if (Pane) Pane->SaveToStream(stream, saveData, 0);
  Selection.SaveToStream(stream, saveData, *this);
}

std::int32_t TWindow::TotalSize(const TSaveData& saveData, bool isDialog) const {
  std::int32_t size = Window2 ? Window2->TotalSize() : 0;
  if (!isDialog) {
    if (Plv) size = rtl::CheckedAdd(size, Plv->TotalSize());
    if (Scl) size = rtl::CheckedAdd(size, Scl->TotalSize());
  }
  if (Pane) size = rtl::CheckedAdd(size, Pane->TotalSize());
  return rtl::CheckedAdd(size, Selection.TotalSize(saveData, *this));
}

void TWindow::Set_Selected(bool value) { RequireWindow2().Set_Selected(value); }

// An existing Pane is left untouched when adding, so its scroll position survives; a new one
// starts from a zeroed 10-byte body.
void TWindow::AddOrRemovePane(bool add) {
  if (!add)
    Pane.reset();
  else if (!Pane)
    Pane = std::make_unique<TPaneRecord>(kPaneId, std::vector<std::uint8_t>(10, 0));
}

// Freezes row rows and col columns; zero or less for both unfreezes and removes Pane, which also
// ends a plain split.
void TWindow::FreezePanes(std::int32_t row, std::int32_t col) {
  const bool freeze = row > 0 || col > 0;
  TWindow2Record& w2 = RequireWindow2();
  w2.Set_IsFrozen(freeze);
  w2.Set_IsFrozenButNoSplit(freeze);
  // Whether Pane exists tells if the selection already sits in pane slots, so both tests must come
  // before AddOrRemovePane. Changing an existing freeze or split moves nothing.
  if (!Pane && freeze) Selection.SwitchPanes(true);
  if (Pane && !freeze) Selection.SwitchPanes(false);
  AddOrRemovePane(freeze);
  if (!Pane) return;
  Pane->Y = row;
  Pane->X = col;
  // The scrolled part may not begin before the freeze. With FirstRow and FirstCol at 0, freezing
  // (3, 0) gives 3 and 1; a FirstRow already at 10 stays.
  Pane->FirstRow = std::max({Pane->FirstRow, row, 1});
  Pane->FirstCol = std::max({Pane->FirstCol, col, 1});
  Pane->EnsureSelectedVisible();
}

void TWindow::SplitWindow(std::int32_t x, std::int32_t y) {
  const bool split = x > 0 || y > 0;
  TWindow2Record& w2 = RequireWindow2();
  // The same X and Y hold a row and column when frozen but distances when split. The flags decide
  // how the getters read them, so they are cleared here.
  w2.Set_IsFrozen(false);
  w2.Set_IsFrozenButNoSplit(false);
  AddOrRemovePane(split);
  if (!Pane) return;
  Pane->Y = y;
  Pane->X = x;
  // y is a distance, not a row, so unlike in FreezePanes it cannot set a lower bound for FirstRow.
  if (Pane->FirstRow <= 0) Pane->FirstRow = 1;
  if (Pane->FirstCol <= 0) Pane->FirstCol = 1;
  Pane->EnsureSelectedVisible();
}

TCellAddress TWindow::GetFrozenPanes() const {
  if (Pane && Frozen()) return TCellAddress::Create(Pane->Y, Pane->X);
  return TCellAddress::Create(0, 0);
}

// Returns X before Y, the reverse of GetFrozenPanes.
std::pair<std::int32_t, std::int32_t> TWindow::GetSplitWindow() const {
  if (Pane && !Frozen()) return {Pane->X, Pane->Y};
  return {0, 0};
}

std::int32_t TWindow::GetActivePaneForSelection() const {
  return Pane && Frozen() ? Pane->ActivePaneForSelection() : 3;
}

// Panes share their scroll positions: 3 and 1 use the row in Window2, 3 and 2 its column, while
// Pane holds the row of 2 and 0 and the column of 1 and 0. Scrolling pane 1 to (5, 8) thus stores
// row 5 in Window2, which also moves pane 3, and column 8 in Pane. Without a Pane, that column is
// dropped.
void TWindow::ScrollWindow(std::int32_t pane, std::int32_t row, std::int32_t col) {
  TWindow2Record& w2 = RequireWindow2();
  if (pane == 3 || pane == 1) w2.FirstRow = row;
  if (pane == 3 || pane == 2) w2.FirstCol = col;
  if (!Pane) return;
  if (pane == 2 || pane == 0) Pane->FirstRow = row;
  if (pane == 1 || pane == 0) Pane->FirstCol = col;
}

// Reads the fields ScrollWindow writes; a part whose record is absent comes back as 0.
TCellAddress TWindow::GetWindowScroll(std::int32_t pane) const {
  std::int32_t row = 0;
  std::int32_t col = 0;
  if (Window2) {
    if (pane == 3 || pane == 1) row = Window2->FirstRow;
    if (pane == 3 || pane == 2) col = Window2->FirstCol;
  }
  if (Pane) {
    if (pane == 2 || pane == 0) row = Pane->FirstRow;
    if (pane == 1 || pane == 0) col = Pane->FirstCol;
  }
  return TCellAddress::Create(row, col);
}

// Page break preview (2) is tested first and wins over page layout (1) when both are flagged; 0 is
// the normal view.
std::int32_t TWindow::GetViewType() const {
  if (Window2 && (Window2->Flags & kPageBreakPreviewFlag) != 0) return 2;
  if (Plv && Plv->Get_PageLayoutPreview()) return 1;
  return 0;
}

// Stores the zoom twice: in Scl, which Get_Zoom reads, and in the field of the current view, so
// the other views keep theirs.
void TWindow::Set_Zoom(std::int32_t zoom) {
  if (!Scl) Scl = std::make_unique<TSCLRecord>(100);
  Scl->Set_Zoom(zoom);
  switch (GetViewType()) {
    case 0:
      RequireWindow2().Set_SheetZoomNormalView(zoom);
      break;
    case 1:
      if (Plv) Plv->Set_ZoomPageLayout(zoom);
      break;
    case 2:
      RequireWindow2().Set_SheetZoomPageBreakPreview(zoom);
      break;
    default:
      break;
  }
}

TSheetView TWindow::GetSheetView() const {
  TSheetView view;
  view.ViewType = GetViewType();
  view.ShowWhitespace = Plv ? Plv->Get_ShowWhitespace() : true;
  view.ShowRuler = Plv ? Plv->Get_ShowRuler() : true;
  view.ZoomNormal = Window2 ? Window2->ZoomNormal : 0;
  view.ZoomPageLayout = Plv ? Plv->Get_ZoomPageLayout() : 0;
  view.ZoomPageBreakPreview = Window2 ? Window2->ZoomPageBreak : 0;
  return view;
}

// Stores the zooms of all three views, then makes the one for ViewType current in Scl. A view type
// outside 0..2 leaves the page break flag and an existing Scl zoom as they were.
void TWindow::SetSheetView(const TSheetView& view) {
  if (Plv) {
    Plv->Set_ZoomPageLayout(view.ZoomPageLayout);
    Plv->Set_PageLayoutPreview(view.ViewType == 1);
    Plv->Set_ShowRuler(view.ShowRuler);
    Plv->Set_ShowWhitespace(view.ShowWhitespace);
  } else {
    // The constructor takes the whitespace setting negated, unlike the setter above.
    Plv = std::make_unique<TPlvRecord>(view.ZoomPageLayout, view.ViewType == 1, view.ShowRuler,
                                       !view.ShowWhitespace);
  }
  TWindow2Record& w2 = RequireWindow2();
  w2.Set_SheetZoomNormalView(view.ZoomNormal);
  w2.Set_SheetZoomPageBreakPreview(view.ZoomPageBreakPreview);
  if (!Scl) Scl = std::make_unique<TSCLRecord>(100);
  switch (view.ViewType) {
    case 0:
      w2.Flags &= ~kPageBreakPreviewFlag;
      Scl->Set_Zoom(view.ZoomNormal == 0 ? 100 : view.ZoomNormal);
      break;
    case 1:
      // GetViewType would still answer 2 if this flag stayed set.
      w2.Flags &= ~kPageBreakPreviewFlag;
      Scl->Set_Zoom(view.ZoomPageLayout == 0 ? 100 : view.ZoomPageLayout);
      break;
    case 2:
      w2.Flags |= kPageBreakPreviewFlag;
      // Zero stands for the view's default, 60 here and 100 in the other two. Only Scl gets the
      // default; the view's own setter was passed the 0.
      Scl->Set_Zoom(view.ZoomPageBreakPreview == 0 ? 60 : view.ZoomPageBreakPreview);
      break;
    default:
      break;
  }
}

}  // namespace tabulon
