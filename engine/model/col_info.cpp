/*
 * Keeps column settings as sorted runs and reads and writes them as binary records. Edits over a
 * span go through SetProp, which cuts the span into pieces along the existing runs and hands the
 * pieces to Add, where splitting, replacing and merging happen. Inserting, deleting, moving and
 * copying single columns act on three such lists together, so that settings, autofit marks and
 * keep-together levels stay in step. Columns without a run count as XF 0 and take the default
 * width that Get_DefColWidth picks. Saving walks the runs in order and clips them to the wanted
 * columns.
 */
#include "engine/model/col_info.h"

#include <algorithm>

#include "engine/core/cell_range.h"
#include "engine/core/excel_file.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/model/excel_metrics.h"
#include "engine/records/cell_record.h"
#include "engine/records/data_stream.h"
#include "engine/records/page_setup_records.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

namespace {

constexpr std::int32_t kColColInfoId = 0x007D;
constexpr std::int32_t kColDefColWidthId = 0x0055;
constexpr std::int32_t kColStandardWidthId = 0x0099;
// The last column a binary file has.
constexpr std::int32_t kBiff8LastCol = 255;

}  // namespace

// ---- runs

TColInfo::TColInfo(std::int32_t first, std::int32_t last, std::int32_t width, std::int32_t xf,
                   std::int32_t options, bool keepOptions)
    : TRleItem(first, last), Width(width), XF(xf), Options(keepOptions ? options : options | kCustomWidth) {}

// Decides whether touching runs may merge, so a new field must be compared here or Add would lose
// it. Options are compared whole: runs that differ only in the custom-width bit stay apart.
bool TColInfo::IsEqual(const TRleItem* other) const {
  const auto* o = dynamic_cast<const TColInfo*>(other);
  return o != nullptr && o->Width == Width && o->XF == XF && o->Options == Options;
}

void TColInfo::ChangeStandardWidth(std::int32_t oldWidth, std::int32_t newWidth, bool apply) {
  // A custom width is the column's own and does not follow the default.
  if ((Options & kCustomWidth) != 0) return;
  if (apply) {
    Width = newWidth;
  } else {
    Options |= kCustomWidth;
  }
}

bool TColAutofitInfo::IsEqual(const TRleItem* other) const {
  const auto* o = dynamic_cast<const TColAutofitInfo*>(other);
  return o != nullptr && o->AutofitMark == AutofitMark && o->SecondaryMark == SecondaryMark &&
         o->Adjustment == Adjustment && o->AdjustmentFixed == AdjustmentFixed && o->MinWidth == MinWidth &&
         o->MaxWidth == MaxWidth;
}

bool TKeepTogetherInfo::IsEqual(const TRleItem* other) const {
  const auto* o = dynamic_cast<const TKeepTogetherInfo*>(other);
  return o != nullptr && o->Level == Level;
}

// ---- TRleList

void TRleList::Insert(std::int32_t index, std::unique_ptr<TRleItem> item) {
  items_.insert(items_.begin() + index, std::move(item));
}

// The list owns its runs, so this frees the run: a pointer to it from AtPos or GetItem must not be
// used afterwards.
void TRleList::Delete(std::int32_t index) { items_.erase(items_.begin() + index); }

TRleItem* TRleList::AtCol(std::int32_t col) const {
  std::int32_t index;
  return GetItem(col, index);
}

std::int32_t TRleList::ColBinarySearch(std::int32_t col) const {
  std::int32_t lo = 0;
  std::int32_t hi = Get_Count() - 1;
  while (lo <= hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const std::int32_t first = items_[static_cast<std::size_t>(mid)]->First;
    if (first == col) return mid;
    if (first < col) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // The negative form keeps a miss at position 0 (-1) apart from a hit at 0. With runs starting at
  // 0, 5 and 9, a search for 7 ends with lo at 2 and gives -3.
  return -lo - 1;
}

TRleItem* TRleList::GetItem(std::int32_t col, std::int32_t& index) const {
  index = 0;
  if (col < 0 || col > maxCol_) return nullptr;
  const std::int32_t found = ColBinarySearch(col);
  if (found >= 0) {
    index = found;
    return AtPos(found);
  }
  // Turns the miss into the index of the run before it: -3 gives 1, the run starting at 5 in a
  // list starting at 0, 5 and 9. Before the first run it gives -1. That run holds col only if it
  // reaches that far.
  index = -found - 2;
  if (index >= 0 && AtPos(index)->Last >= col) return AtPos(index);
  return nullptr;
}

// Finds the run holding or touching the start of item, grows it when the settings are equal, or
// else cuts it and inserts item after what is left. The loop at the end then settles the runs to
// the right. An item that lies wholly outside the list's bounds is dropped without notice.
void TRleList::Add(std::unique_ptr<TRleItem> item) {
  item->First = std::max(item->First, 0);
  item->Last = std::min(item->Last, maxCol_);
  if (item->Last < item->First) return;

  std::int32_t index;
  TRleItem* existing = GetItem(item->First, index);
  if (existing == nullptr && index >= 0 && AtPos(index)->Last == item->First - 1 &&
      AtPos(index)->IsEqual(item.get()))
    existing = AtPos(index);
  // When a run starts exactly where item does, the equal neighbour to grow is one place further
  // left. With A on 0-2 and B on 3-5, adding A on 3-3 grows the first run to 0-3, and the loop
  // below cuts B to 4-5.
  if (index >= 1 && AtPos(index - 1)->Last == item->First - 1 && AtPos(index - 1)->IsEqual(item.get())) {
    --index;
    existing = AtPos(index);
  }

  TRleItem* current;
  if (existing != nullptr && existing->IsEqual(item.get())) {
    existing->Last = std::max(existing->Last, item->Last);
    current = existing;
  } else {
    // SplitColumn leaves index at the run before the freed columns, just as a miss in GetItem
    // does, so index + 1 is the place for item in both cases.
    if (existing != nullptr) SplitColumn(existing, index, item->First, item->Last);
    ++index;
    // Taken before the move, since item is empty afterwards; the run itself stays at the same
    // address inside the list.
    current = item.get();
    Insert(index, std::move(item));
  }

  // The runs after it: covered ones go, the next one touching it merges or is cut.
  while (index + 1 < Get_Count()) {
    TRleItem* next = AtPos(index + 1);
    // Checked before the gap test, so that runs swallowed by current go whatever their settings.
    // Only the first run reaching past current can touch it, which is why the loop ends after
    // handling that one.
    if (next->Last <= current->Last) {
      Delete(index + 1);
      continue;
    }
    if (next->First > current->Last + 1) break;
    if (next->IsEqual(current)) {
      current->Last = next->Last;
      Delete(index + 1);
    } else {
      next->First = current->Last + 1;
    }
    break;
  }
}

// On return index is the run before first, and index + 1 is where a run starting at first belongs.
// Cutting 4-5 out of a run on 2-8 leaves 2-3 at index and a cloned tail 6-8 after it. When nothing
// is left on the left side, the run is trimmed or deleted and index steps back, possibly to -1.
void TRleList::SplitColumn(TRleItem* run, std::int32_t& index, std::int32_t first, std::int32_t last) {
  if (run->First < first) {
    if (run->Last > last) {
      std::unique_ptr<TRleItem> tail = run->Clone();
      tail->First = last + 1;
      Insert(index + 1, std::move(tail));
    }
    run->Last = first - 1;
    return;
  }
  if (run->Last > last) {
    run->First = last + 1;
  } else {
    Delete(index);
  }
  --index;
}

// Handles one segment per pass: the part of a run inside the span, or the gap up to the next run.
// With a run on 3-5 and the span 1-6, the segments are 1-2, 3-5 and 6-6.
void TRleList::SetProp(std::int32_t first, std::int32_t last, const TCreateRun& createRun,
                       const TChangeRun& changeRun) {
  first = std::max(first, 0);
  last = std::min(last, maxCol_);
  std::int32_t col = first;
  while (col <= last) {
    std::int32_t index;
    // Looked up afresh on each pass, because Add may have merged, split or deleted runs and made
    // earlier indexes and pointers stale.
    TRleItem* run = GetItem(col, index);
    std::int32_t segmentEnd;
    std::unique_ptr<TRleItem> piece;
    if (run != nullptr) {
      segmentEnd = std::min(run->Last, last);
      // The change goes to a clone cut to the segment, so the columns of the run outside the span
      // keep their settings; Add then carves the clone into the run.
      piece = run->Clone();
      piece->First = col;
      piece->Last = segmentEnd;
      changeRun(*piece);
    } else {
      // After a miss index is the run before col, so the next one ends the gap; with no next run
      // the gap goes on to the list's bound.
      const std::int32_t nextFirst = index + 1 < Get_Count() ? AtPos(index + 1)->First : maxCol_ + 1;
      segmentEnd = std::min(nextFirst - 1, last);
      piece = createRun(col, segmentEnd);
    }
    if (piece != nullptr) Add(std::move(piece));
    col = segmentEnd + 1;
  }
}

// Cuts the run holding first, drops the runs that end inside the span and trims the one that
// sticks out on the right. Clearing 3-7 from runs on 2-4 and 6-9 leaves 2-2 and 8-9.
void TRleList::SetNull(std::int32_t first, std::int32_t last) {
  std::int32_t index;
  if (TRleItem* run = GetItem(first, index)) SplitColumn(run, index, first, last);
  while (index + 1 < Get_Count() && AtPos(index + 1)->Last <= last) Delete(index + 1);
  if (index + 1 < Get_Count() && AtPos(index + 1)->First <= last) AtPos(index + 1)->First = last + 1;
}

// Columns that come in have no run. Inserting 3 columns at 5 into a run on 2-8 splits it into 2-4
// and 5-8, then moves the tail to 8-11, so 5-7 are left without settings.
void TRleList::InsertRange(std::int32_t first, std::int32_t count) {
  std::int32_t index;
  TRleItem* run = GetItem(first, index);
  std::int32_t start = index + 1;
  if (run != nullptr) {
    start = index;
    if (run->First < first) {
      std::unique_ptr<TRleItem> tail = run->Clone();
      tail->First = first;
      run->Last = first - 1;
      Insert(index + 1, std::move(tail));
      start = index + 1;
    }
  }
  for (std::int32_t i = std::max(start, 0); i < Get_Count(); ++i) {
    AtPos(i)->First += count;
    AtPos(i)->Last += count;
  }
}

void TRleList::DeleteRange(std::int32_t first, std::int32_t count) {
  const std::int32_t last = first + count - 1;
  std::int32_t index;
  if (TRleItem* run = GetItem(first, index)) SplitColumn(run, index, first, last);
  while (index + 1 < Get_Count() && AtPos(index + 1)->Last <= last) Delete(index + 1);
  for (std::int32_t i = index + 1; i < Get_Count(); ++i) {
    TRleItem* run = AtPos(i);
    // The lower bound is for a run that starts inside the deleted columns: deleting 3-5 turns a
    // run on 4-9 into 3-6, as its first surviving column lands on 3.
    if (run->First <= maxCol_) run->First = std::max(run->First - count, first);
    // A run that reaches the last column stands for the rest of the sheet, so only its start
    // moves.
    if (run->Last < maxCol_ - 1) run->Last -= count;
  }
  // The two sides of the gap meet.
  if (index >= 0 && index + 1 < Get_Count()) {
    TRleItem* left = AtPos(index);
    TRleItem* right = AtPos(index + 1);
    // Deleting from the middle of a run leaves two equal halves: 4-5 taken out of 2-8 gives 2-3
    // and 4-6, which join again as 2-6.
    if (left->Last + 1 == right->First && left->IsEqual(right)) {
      left->Last = right->Last;
      Delete(index + 1);
    }
  }
}

// The copy comes first because clearing from would lose the settings. The two columns must differ,
// or the column just copied is cleared; ArrangeMoveCols returns early when nothing moves.
void TRleList::MoveCol(std::int32_t from, std::int32_t to) {
  CopyCol(from, to);
  SetNull(from, from);
}

void TRleList::CopyCol(std::int32_t from, std::int32_t to) {
  if (to < 0 || to > maxCol_) return;
  if (TRleItem* run = AtCol(from)) {
    std::unique_ptr<TRleItem> copy = run->Clone();
    copy->First = to;
    copy->Last = to;
    Add(std::move(copy));
  } else {
    // A source without settings clears the target, so that the target does not keep its old ones.
    SetNull(to, to);
  }
}

// Appends clones without clearing, sorting or merging, so this list should be empty beforehand for
// its runs to stay in order.
void TRleList::CopyFrom(const TRleList& source) {
  for (const auto& run : source.items_) items_.push_back(run->Clone());
}

// ---- TColInfoRecord

TColInfoRecord::TColInfoRecord(std::vector<std::uint8_t> data, const IBiff8XFMap* xfMap)
    : TxBaseRecord(kColColInfoId, std::move(data)), XFMap(xfMap) {}

// The clone shares the XFMap pointer, which neither record owns; the map has to outlive both as
// long as Get_XF is used.
std::unique_ptr<TBaseRecord> TColInfoRecord::MemberwiseClone() const {
  return std::make_unique<TColInfoRecord>(Data, XFMap);
}

std::int32_t TColInfoRecord::Get_XF() const {
  const std::int32_t xf = GetWord(6);
  return XFMap != nullptr ? XFMap->GetCellXF2007(xf) : xf;
}

// ---- TColInfoList

std::int32_t TColInfoList::MaxCol() { return TTbnConsts::Max_Columns() + 1; }

TColInfoList::TColInfoList(bool usesStandardWidth)
    : UsesStandardWidth(usesStandardWidth),
      AutofitMarks(MaxCol()),
      KeepTogether(MaxCol()),
      columns_(MaxCol()) {}

// Changes that shift or move columns go through here, because a list left out would describe the
// wrong columns from then on.
void TColInfoList::ForAllLists(const std::function<void(TRleList&)>& action) {
  action(columns_);
  action(AutofitMarks);
  action(KeepTogether);
}

void TColInfoList::Clear() {
  ForAllLists([](TRleList& l) { l.Clear(); });
  // A negative width in characters is read as 8 by Get_DefColWidth. UsesStandardWidth and
  // FixedDefaultWidth keep their values.
  DefColWidth = -1;
  StandardWidth = -1;
}

void TColInfoList::CopyFrom(const TColInfoList& source) {
  // TRleList::CopyFrom appends while it iterates over the source, which would invalidate its own
  // loop if both were the same list.
  if (&source == this) XlsMessages::ThrowException(XlsErr{0});
  DefColWidth = source.DefColWidth;
  StandardWidth = source.StandardWidth;
  columns_.CopyFrom(source.columns_);
  AutofitMarks.CopyFrom(source.AutofitMarks);
  KeepTogether.CopyFrom(source.KeepTogether);
}

std::int32_t TColInfoList::GetXF(std::int32_t col) const {
  std::int32_t xf = 0;
  GetXF(col, xf);
  return xf;
}

void TColInfoList::GetXF(std::int32_t col, std::int32_t& xf) const {
  if (const TColInfo* c = ColumnAtCol(col)) xf = c->XF;
}

std::int32_t TColInfoList::GetColOptions(std::int32_t col) const {
  const TColInfo* c = ColumnAtCol(col);
  return c != nullptr ? c->Options : 0;
}

std::int32_t TColInfoList::Get_LastCol() const {
  // 0 is the answer both for no runs at all and for a last run that ends at column 0; Get_Count
  // tells them apart.
  return Get_Count() == 0 ? 0 : columns_.AtPos(Get_Count() - 1)->Last;
}

std::int32_t TColInfoList::Get_ColCount() const {
  std::int32_t i = Get_Count() - 1;
  if (i < 0) return 0;
  // A run to the sheet's end is formatting for the rest of the sheet, not used columns: runs on
  // 0-2 and from 5 to the end give 3.
  if (columns_.AtPos(i)->Last >= columns_.Get_MaxCol() - 1) --i;
  return i < 0 ? 0 : columns_.AtPos(i)->Last + 1;
}

namespace {

// The cast is unchecked, so columns_ must hold nothing but TColInfo runs.
TColInfo& AsCol(TRleItem& run) { return static_cast<TColInfo&>(run); }

}  // namespace

void TColInfoList::SetColWidth(std::int32_t first, std::int32_t last, std::int32_t width) {
  const std::int32_t defaultWidth = Get_DefColWidth();
  columns_.SetProp(
      first, last,
      [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
        // Columns without a run already have this width and go on following the default. Columns
        // with a run are marked custom even when the width equals the default.
        if (width == defaultWidth) return nullptr;
        return std::make_unique<TColInfo>(f, l, width, 0, TColInfo::kCustomWidth, true);
      },
      [&](TRleItem& run) {
        AsCol(run).Width = width;
        AsCol(run).Options |= TColInfo::kCustomWidth;
      });
}

void TColInfoList::SetColHidden(std::int32_t first, std::int32_t last, bool hidden) {
  const std::int32_t defaultWidth = Get_DefColWidth();
  columns_.SetProp(
      first, last,
      [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
        if (!hidden) return nullptr;
        // The custom-width bit stays off, so the stored default width can still be replaced by
        // ChangeStandardWidth. Unhiding clears the bit but keeps the run.
        return std::make_unique<TColInfo>(f, l, defaultWidth, 0, TColInfo::kHidden, true);
      },
      [&](TRleItem& run) {
        if (hidden) {
          AsCol(run).Options |= TColInfo::kHidden;
        } else {
          AsCol(run).Options &= ~TColInfo::kHidden;
        }
      });
}

// Replaces all the bits of existing runs, so the custom-width bit and the outline level are lost
// unless options carries them.
void TColInfoList::SetColOptions(std::int32_t first, std::int32_t last, std::int32_t options) {
  const std::int32_t defaultWidth = Get_DefColWidth();
  columns_.SetProp(
      first, last,
      [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
        if (options == 0) return nullptr;
        return std::make_unique<TColInfo>(f, l, defaultWidth, 0, options, true);
      },
      [&](TRleItem& run) { AsCol(run).Options = options; });
}

void TColInfoList::SetColFormat(std::int32_t first, std::int32_t last, std::int32_t xf) {
  const std::int32_t defaultWidth = Get_DefColWidth();
  columns_.SetProp(
      first, last,
      [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
        // A negative xf means no format: gaps stay without a run and existing runs go back to XF
        // 0. An xf of 0 still creates runs in the gaps.
        if (xf < 0) return nullptr;
        return std::make_unique<TColInfo>(f, l, defaultWidth, xf, 0, true);
      },
      [&](TRleItem& run) { AsCol(run).XF = std::max(xf, 0); });
}

// Only three bits are stored, so the level has to be within 0 to 7; 8 would come out as 0. Level 0
// clears it in existing runs and creates none.
void TColInfoList::SetColOutlineLevel(std::int32_t first, std::int32_t last, std::int32_t level) {
  const std::int32_t defaultWidth = Get_DefColWidth();
  columns_.SetProp(
      first, last,
      [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
        if (level <= 0) return nullptr;
        auto c = std::make_unique<TColInfo>(f, l, defaultWidth, 0, 0, true);
        c->SetColOutlineLevel(level);
        return c;
      },
      [&](TRleItem& run) { AsCol(run).SetColOutlineLevel(level); });
}

void TColInfoList::AddBiff8Record(const TColInfoRecord& record) {
  const std::int32_t maxCol = columns_.Get_MaxCol();
  const std::int32_t first = record.Get_FirstColumn();
  // A run up to the last column of a binary file is stretched to the end of the larger sheet, so
  // that it counts as the trailing run here too.
  const std::int32_t last = record.Get_LastColumn() >= kBiff8LastCol ? maxCol : record.Get_LastColumn();
  if (first < 0 || first > last || last > maxCol) return;
  AddCol(std::make_unique<TColInfo>(first, last, record.Get_Width(), record.Get_XF(), record.Get_Options(),
                                    true));
}

// ---- autofit marks and keep-together levels

void TColInfoList::MarkColForAutofit(std::int32_t col, bool mark, double adjustment,
                                     std::int32_t adjustmentFixed, std::int32_t minWidth,
                                     std::int32_t maxWidth, bool secondary) {
  // The new entry replaces the column's old one whole: a secondary mark drops an earlier primary
  // mark along with its limits. Neighbouring columns with equal values merge into one run.
  auto info = std::make_unique<TColAutofitInfo>(col, col);
  info->AutofitMark = secondary ? false : mark;
  info->SecondaryMark = secondary ? mark : false;
  info->Adjustment = adjustment;
  info->AdjustmentFixed = adjustmentFixed;
  info->MinWidth = minWidth;
  info->MaxWidth = maxWidth;
  AutofitMarks.Add(std::move(info));
}

bool TColInfoList::IsColMarkedForAutofit(std::int32_t col) const {
  const auto* info = static_cast<const TColAutofitInfo*>(AutofitMarks.AtCol(col));
  return info != nullptr && info->AutofitMark;
}

bool TColInfoList::MarkedOrMerged(std::int32_t col) const {
  const auto* info = static_cast<const TColAutofitInfo*>(AutofitMarks.AtCol(col));
  return info != nullptr && (info->AutofitMark || info->SecondaryMark);
}

bool TColInfoList::ColNeedsAutofit(std::int32_t col) const {
  const auto* info = static_cast<const TColAutofitInfo*>(AutofitMarks.AtCol(col));
  // A column without an entry counts as needing autofit, unlike in IsColMarkedForAutofit; only an
  // entry lacking the primary mark rules it out.
  return info == nullptr || info->AutofitMark;
}

void TColInfoList::GetAutofitInfo(std::int32_t col, double& adjustment, std::int32_t& adjustmentFixed,
                                  std::int32_t& minWidth, std::int32_t& maxWidth) const {
  const auto* info = static_cast<const TColAutofitInfo*>(AutofitMarks.AtCol(col));
  adjustment = info != nullptr ? info->Adjustment : 0;
  adjustmentFixed = info != nullptr ? info->AdjustmentFixed : 0;
  minWidth = info != nullptr ? info->MinWidth : 0;
  maxWidth = info != nullptr ? info->MaxWidth : 0;
}

void TColInfoList::KeepColsTogether(std::int32_t first, std::int32_t last, std::int32_t level, bool replace) {
  if (replace) {
    // Level 0 is stored as a run as well, which is why HasKeepColsTogether looks at the levels and
    // not at the number of runs.
    KeepTogether.Add(std::make_unique<TKeepTogetherInfo>(first, last, level));
    return;
  }
  // Levels are only raised here. With level 2 on 3-5, adding level 1 over 1-6 gives 1 on 1-2, 2 on
  // 3-5 and 1 on 6.
  KeepTogether.SetProp(
      first, last,
      [&](std::int32_t f, std::int32_t l) -> std::unique_ptr<TRleItem> {
        if (level <= 0) return nullptr;
        return std::make_unique<TKeepTogetherInfo>(f, l, level);
      },
      [&](TRleItem& run) {
        auto& k = static_cast<TKeepTogetherInfo&>(run);
        k.Level = std::max(level, k.Level);
      });
}

std::int32_t TColInfoList::GetKeepColsTogether(std::int32_t col) const {
  const auto* k = static_cast<const TKeepTogetherInfo*>(KeepTogether.AtCol(col));
  return k != nullptr ? k->Level : 0;
}

bool TColInfoList::HasKeepColsTogether() const {
  for (std::int32_t i = 0; i < KeepTogether.Get_Count(); ++i)
    if (static_cast<const TKeepTogetherInfo*>(KeepTogether.AtPos(i))->Level != 0) return true;
  return false;
}

// ---- structure changes

void TColInfoList::InsertColumns(std::int32_t first, std::int32_t count) {
  ForAllLists([&](TRleList& l) { l.InsertRange(first, count); });
}

void TColInfoList::DeleteColumns(std::int32_t first, std::int32_t count) {
  ForAllLists([&](TRleList& l) { l.DeleteRange(first, count); });
}

void TColInfoList::MoveColumns(std::int32_t from, std::int32_t to) {
  ForAllLists([&](TRleList& l) { l.MoveCol(from, to); });
}

void TColInfoList::CopyColumns(std::int32_t from, std::int32_t to) {
  ForAllLists([&](TRleList& l) { l.CopyCol(from, to); });
}

void TColInfoList::ArrangeInsertCols(const TXlsCellRange& range, std::int32_t count,
                                     const TSheetInfo& sheetInfo) {
  if (sheetInfo.GetSourceFormulaSheet() != sheetInfo.GetInsSheet()) return;
  // count is the number of copies of the range, negative to delete: two columns with count 3
  // insert six, with count -1 delete two.
  const std::int32_t n = range.ColCount() * count;
  if (count < 0) {
    DeleteColumns(range.Left, -n);
    return;
  }
  // Checked before the lists change, so a raised error leaves them as they were. The message gets
  // both numbers 1-based.
  const std::int32_t lastIndex = TTbnConsts::Max_Columns();
  if (range.Left + n > lastIndex)
    XlsMessages::ThrowException(XlsErr{50}, {range.Left + n + 1, lastIndex + 1});
  InsertColumns(range.Left, n);
}

void TColInfoList::ArrangeMoveCols(const TXlsCellRange& range, std::int32_t newCol,
                                   const TSheetInfo& sheetInfo) {
  if (sheetInfo.GetSourceFormulaSheet() != sheetInfo.GetInsSheet() || newCol == range.Left) return;
  const std::int32_t delta = newCol - range.Left;
  if (delta < 0) {
    // The edge facing the target goes first. Moving 3-5 one to the left runs 3 to 2, 4 to 3, 5 to
    // 4; the other way round, 5 would overwrite 4 before 4 had moved.
    for (std::int32_t c = range.Left; c <= range.Right; ++c) MoveColumns(c, c + delta);
  } else {
    for (std::int32_t c = range.Right; c >= range.Left; --c) MoveColumns(c, c + delta);
  }
}

// Range 1-2 with destCol 5 and count 2 fills 5-6 and then 7-8. Columns are read from the lists as
// they are being written, left to right, so a target starting inside the range would pick up
// columns already overwritten.
void TColInfoList::CopyCols(const TXlsCellRange& range, std::int32_t destCol, std::int32_t count) {
  for (std::int32_t k = 0; k < count; ++k)
    for (std::int32_t c = range.Left; c <= range.Right; ++c)
      CopyColumns(c, destCol + c - range.Left + range.ColCount() * k);
}

void TColInfoList::CopyColBlock(TExcelFile& sourceFile, TExcelFile& destFile, std::int32_t sourceSheet,
                                std::int32_t sourceFirstCol, std::int32_t destFirstCol, std::int32_t count,
                                const std::function<std::int32_t(std::int32_t)>& destXF) {
  if (count <= 0) return;
  // GetColumnBlocks of the file is asked in 1-based columns: four columns from index 2 are 3 to 6.
  PlaceColBlocks(sourceFile.GetColumnBlocks(sourceSheet, sourceFirstCol + 1, sourceFirstCol + count),
                 sourceFile.Get_DefaultColWidth(), sourceFile, destFile, sourceFirstCol, destFirstCol, count,
                 destXF);
}

void TColInfoList::CopyColBlock(const TColInfoList& source, TExcelFile& sourceFile, TExcelFile& destFile,
                                std::int32_t sourceFirstCol, std::int32_t destFirstCol, std::int32_t count,
                                const std::function<std::int32_t(std::int32_t)>& destXF) {
  if (count <= 0) return;
  // The blocks are gathered before anything is placed, so source may be this same list.
  PlaceColBlocks(source.GetColumnBlocks(sourceFirstCol, sourceFirstCol + count - 1), source.Get_DefColWidth(),
                 sourceFile, destFile, sourceFirstCol, destFirstCol, count, destXF);
}

// Makes the target columns match the source, gaps included, in columns_ only. For source columns 2
// to 6 placed at 10 and one block on 4-5 (1-based), column 10 is cleared, 11-12 are set and 13-14
// are cleared.
void TColInfoList::PlaceColBlocks(const std::vector<TColumnBlock>& blocks, std::int32_t sourceDefaultWidth,
                                  TExcelFile& sourceFile, TExcelFile& destFile, std::int32_t sourceFirstCol,
                                  std::int32_t destFirstCol, std::int32_t count,
                                  const std::function<std::int32_t(std::int32_t)>& destXF) {
  const std::int32_t offset = destFirstCol - sourceFirstCol;
  const std::int32_t sourceEnd = sourceFirstCol + count - 1;
  const std::int32_t destEnd = std::min(destFirstCol + count - 1, TTbnConsts::Max_Columns() + 1);
  const bool sameFile = &sourceFile == &destFile;
  // The last source column dealt with; what lies between it and the next block has no settings and
  // is cleared in the target.
  std::int32_t done = sourceFirstCol - 1;
  for (const TColumnBlock& block : blocks) {
    const std::int32_t blockFirst = std::max(block.FirstCol - 1, sourceFirstCol);
    const std::int32_t blockLast = std::min(block.LastCol - 1, sourceEnd);
    if (blockFirst > done + 1)
      columns_.SetNull(done + 1 + offset, std::min(blockFirst - 1 + offset, destEnd));
    if (blockFirst + offset > destEnd) return;
    std::int32_t options = block.Options;
    // A width that is the default in the source may not be the default in the target, so it is
    // pinned unless it equals both.
    if (block.Width != sourceDefaultWidth || block.Width != destFile.Get_DefaultColWidth())
      options |= TColInfo::kCustomWidth;
    const std::int32_t xf = sameFile ? block.XF
                            : destXF ? destXF(block.XF)
                                     : destFile.AddFormat(sourceFile.GetFormat(block.XF));
    const std::int32_t last = std::min(blockLast + offset, destEnd);
    AddCol(std::make_unique<TColInfo>(blockFirst + offset, last, block.Width, xf, options, true));
    done = blockLast;
    if (last >= destEnd) return;
  }
  if (done + 1 + offset <= destEnd) columns_.SetNull(done + 1 + offset, destEnd);
}

std::vector<TColumnBlock> TColInfoList::GetColumnBlocks(std::int32_t first, std::int32_t last) const {
  std::vector<TColumnBlock> result;
  const std::int32_t lastIndex = TTbnConsts::Max_Columns();
  first = std::max(first, 0);
  last = std::min(last, lastIndex);
  std::int32_t index;
  // After a miss index is the run before first, which does not reach it, so the walk starts one
  // further on.
  if (columns_.GetItem(first, index) == nullptr) ++index;
  for (std::int32_t i = std::max(index, 0); i < Get_Count(); ++i) {
    const TColInfo* c = ColumnAtPos(i);
    if (c->First > last) break;
    // Runs are given whole, not cut to first..last, apart from the limit at the sheet's last
    // column; PlaceColBlocks does its own clipping.
    result.push_back(TColumnBlock::Create(c->First + 1, std::min(c->Last + 1, lastIndex + 1), c->Width, c->XF,
                                          c->Options));
  }
  return result;
}

// ---- widths

std::int32_t TColInfoList::Get_DefColWidth() const {
  // The fixed width wins over the standard width, and that over the width in characters, where a
  // negative value counts as 8.
  if (FixedDefaultWidth) return 256;
  if (UsesStdWidth256()) return StandardWidth;
  // The widest characters a binary file gives come out wider than a package's columns may be.
  return std::min(TExcelMetrics::DefColWidthAdapt(DefColWidth < 0 ? 8 : DefColWidth), kMaxWidth);
}

bool TColInfoList::UsesStdWidth256() const {
  // The standard width holds only while the width in characters is unset or 8; another number of
  // characters takes precedence over it.
  return UsesStandardWidth && StandardWidth >= 0 && (DefColWidth < 0 || DefColWidth == 8);
}

void TColInfoList::Set_DefColWidth(std::int32_t width) {
  if (UsesStandardWidth) {
    // Read before DefColWidth becomes 8, which by itself could bring the standard width into use.
    // If it was in use, runs without a custom width take the new one; if not, they are pinned at
    // the width they have.
    const bool wasInUse = UsesStdWidth256();
    DefColWidth = 8;
    ChangeStandardWidth(StandardWidth, width, wasInUse);
    StandardWidth = width;
  } else {
    StandardWidth = -1;
    DefColWidth = TExcelMetrics::InverseDefColWidthAdapt(width);
  }
}

void TColInfoList::ChangeStandardWidth(std::int32_t oldWidth, std::int32_t newWidth, bool apply) {
  for (std::int32_t i = 0; i < Get_Count(); ++i)
    ColumnAtPos(i)->ChangeStandardWidth(oldWidth, newWidth, apply);
}

// ---- formatted extent

std::int32_t TColInfoList::CalcLastXF() const {
  if (Get_Count() == 0) return 0;
  const TColInfo* last = ColumnAtPos(Get_Count() - 1);
  // When the last run stops short, the columns after it have no run and so XF 0.
  return last->Last >= columns_.Get_MaxCol() - 1 ? last->XF : 0;
}

std::int32_t TColInfoList::MaxFormattedCol() const {
  // Columns without a run have XF 0: when the trailing run has another XF, a gap is formatted
  // differently from it too.
  const std::int32_t lastXF = CalcLastXF();
  // Walks left past whatever looks like the trailing run. XF 5 on 0-2 and XF 7 from 3 to the end
  // give 2; XF 7 on 0-2 and again from 5 to the end give 4, the last column of the gap.
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TColInfo* c = ColumnAtPos(i);
    if (c->XF != lastXF) return c->Last;
    const bool gapBefore = i == 0 ? c->First > 0 : ColumnAtPos(i - 1)->Last + 1 < c->First;
    if (gapBefore && lastXF != 0) return c->First - 1;
  }
  return -1;
}

std::int32_t TColInfoList::MinFormattedCol() const {
  const std::int32_t lastXF = CalcLastXF();
  // A nonzero XF can only come from a run, so there is a first one to look at. Columns before it
  // have XF 0 and differ from the trailing format.
  if (lastXF != 0 && ColumnAtPos(0)->First > 0) return 0;
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    const TColInfo* c = ColumnAtPos(i);
    if (c->XF != lastXF) return c->First;
    const bool gapAfter = i + 1 < Get_Count() && c->Last + 1 < ColumnAtPos(i + 1)->First;
    if (gapAfter && lastXF != 0) return c->Last + 1;
  }
  return -1;
}

void TColInfoList::CalcGuts(TGutsRecord& guts) const {
  std::int32_t level = 0;
  for (std::int32_t i = 0; i < Get_Count(); ++i)
    level = std::max(level, ColumnAtPos(i)->GetColOutlineLevel());
  guts.Set_ColLevel(level);
}

// ---- saving

std::int64_t TColInfoList::SaveRangeEx(IDataStream* stream, TSaveData* saveData, std::int32_t minCol,
                                       std::int32_t maxCol) const {
  std::int64_t size = 0;
  if (stream != nullptr) SaveDefColWidth(*stream);
  // Counted with or without a stream, as the sizes must match the bytes written: 4 for a record
  // header and 2 of data here, 4 and 12 for each column run. Without a stream saveData is not
  // touched and may be null.
  size += 6;
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    const TColInfo* c = ColumnAtPos(i);
    // Runs are sorted, so the first one starting past the limit ends the walk.
    if (c->First > maxCol || c->First > kBiff8LastCol) break;
    if (c->Last < minCol) continue;
    if (stream != nullptr) {
      stream->WriteHeader(kColColInfoId, 12);
      stream->Write16(static_cast<std::uint16_t>(std::max(c->First, minCol)));
      // For the null range maxCol is 256, so a run to the sheet's end is written with 256, which
      // AddBiff8Record stretches to the end again.
      stream->Write16(static_cast<std::uint16_t>(std::min(c->Last, maxCol)));
      stream->Write16(static_cast<std::uint16_t>(c->Width));
      stream->Write16(saveData->GetBiff8FromCellXF(c->XF));
      stream->Write16(static_cast<std::uint16_t>(c->Options));
      stream->Write16(0);
    }
    size += 16;
  }
  return size;
}

void TColInfoList::SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) const {
  if (range.IsNull()) {
    SaveRangeEx(&stream, &saveData, 0, kBiff8LastCol + 1);
  } else {
    SaveRangeEx(&stream, &saveData, range.Left, range.Right);
  }
}

std::int64_t TColInfoList::TotalSizeNoStdWidth(const TXlsCellRange& range) const {
  return range.IsNull() ? SaveRangeEx(nullptr, nullptr, 0, kBiff8LastCol + 1)
                        : SaveRangeEx(nullptr, nullptr, range.Left, range.Right);
}

void TColInfoList::SaveDefColWidth(IDataStream& stream) const {
  stream.WriteHeader(kColDefColWidthId, 2);
  // The clamp keeps an unset -1 from being written as 65535.
  stream.Write16(static_cast<std::uint16_t>(std::clamp(DefColWidth, 0, kMaxDefColWidth)));
}

void TColInfoList::SaveStandardWidth(IDataStream& stream) const {
  // Writes exactly what StandardWidthSize counts. This record is not part of TotalSizeNoStdWidth,
  // so a caller adding up sizes has to include it separately.
  if (StandardWidthSize() == 0) return;
  stream.WriteHeader(kColStandardWidthId, 2);
  stream.Write16(static_cast<std::uint16_t>(StandardWidth));
}

std::int64_t TColInfoList::StandardWidthSize() const {
  return UsesStandardWidth && StandardWidth >= 0 ? 6 : 0;
}

}  // namespace tabulon
