/*
 * Keeps the names in list order, which positions refer to, and beside it an array sorted by text
 * and then scope for lookups. The list reports adds and deletes to the cache; NamePos leads from a
 * sorted record back to its list position and is renumbered lazily when IndexesValid is false.
 * Scope -1 is the workbook, other values are 0-based sheets. A record whose Sheet changes must be
 * re-filed through AdaptSheetChanged, as Sheet is a sort key. Deletions note removed positions in
 * a TDeletedRanges obtained from the walker, then hand it back for the update.
 */
#include "engine/model/name_record_list.h"

#include "engine/core/hash_comparers.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/xls_messages.h"
#include "engine/model/deleted_ranges.h"
#include "engine/model/workbook_globals.h"

namespace tabulon {

// ---------------------------------------------------------------- TNameCache

int TNameCache::CompareText(std::u16string_view a, std::u16string_view b) {
  // Built-in names are one control character: they compare by code, whatever the locale does.
  if (a.size() == 1 && b.size() == 1 && a[0] < 0x20 && b[0] < 0x20)
    return a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0;
  const int c = LocaleCompare(TTabulonFormatSettings::Current().LocaleID(), a, b, true);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Binary search. A miss returns -lo - 1, where lo is the insertion point: 3 gives -4 and 0 gives
// -1, so a miss is negative even at the front. With anyScope the hit may be any of the records
// with that text, not necessarily the first.
std::int32_t TNameCache::FindNearest(std::u16string_view text, std::int32_t scope, bool anyScope) const {
  std::int32_t lo = 0, hi = static_cast<std::int32_t>(SortedNames.size()) - 1;
  while (lo <= hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const TNameRecord* r = SortedNames[static_cast<std::size_t>(mid)];
    int c = CompareText(r->Get_Name(), text);
    // Scope breaks ties, so a workbook name at -1 sorts ahead of sheet names with the same text.
    if (c == 0 && !anyScope) c = r->Sheet < scope ? -1 : r->Sheet > scope ? 1 : 0;
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -lo - 1;
}

std::int32_t TNameCache::IndexOfInFList(std::u16string_view text, std::int32_t scope) const {
  const std::int32_t p = FindNearest(text, scope, false);
  return p < 0 ? -1 : p;
}

std::int32_t TNameCache::IndexOfInFList(const TNameRecord* record) const {
  const std::int32_t p = IndexOfInFList(record->Get_Name(), record->Sheet);
  if (p < 0) return -1;
  // Records may share both text and scope, so the hit need not be this one; the run of equal texts
  // is searched in both directions by pointer.
  for (std::int32_t i = p;
       i >= 0 && CompareText(SortedNames[static_cast<std::size_t>(i)]->Get_Name(), record->Get_Name()) == 0;
       --i)
    if (SortedNames[static_cast<std::size_t>(i)] == record) return i;
  for (std::int32_t i = p + 1;
       i < static_cast<std::int32_t>(SortedNames.size()) &&
       CompareText(SortedNames[static_cast<std::size_t>(i)]->Get_Name(), record->Get_Name()) == 0;
       ++i)
    if (SortedNames[static_cast<std::size_t>(i)] == record) return i;
  return -1;
}

std::int32_t TNameCache::GetNamePos(TNameRecordList& list, const TNameRecord* record) {
  // One renumbering of the whole list serves all lookups until the next change that shifts
  // positions.
  if (!IndexesValid) {
    list.UpdateIndexes();
    IndexesValid = true;
  }
  return record->NamePos;
}

std::int32_t TNameCache::IndexOf(TNameRecordList& list, std::u16string_view text, std::int32_t scope) {
  const std::int32_t p = IndexOfInFList(text, scope);
  return p < 0 ? -1 : GetNamePos(list, SortedNames[static_cast<std::size_t>(p)]);
}

TNameRecord* TNameCache::GetName(std::u16string_view text, std::int32_t scope) const {
  const std::int32_t p = IndexOfInFList(text, scope);
  return p < 0 ? nullptr : SortedNames[static_cast<std::size_t>(p)];
}

bool TNameCache::NameAlreadyExistsInGlobal(const TNameRecord* record, std::u16string_view text) const {
  const TNameRecord* other = GetName(text, -1);
  return other != nullptr && other != record;
}

void TNameCache::EnsureUniqueGlobalName(TNameRecord* record) {
  const std::u16string text = record->Get_Name();
  std::u16string candidate = text;
  // The prefix goes on the original text, not on the last candidate: if Rate is taken, ref?0_Rate
  // is tried, then ref?1_Rate, until one is free.
  for (std::int64_t i = 0; NameAlreadyExistsInGlobal(record, candidate); ++i) {
    candidate = u"ref?";
    for (char c : std::to_string(i)) candidate += static_cast<char16_t>(c);
    candidate += u"_" + text;
  }
  if (candidate != text) record->Set_Name(candidate);
}

void TNameCache::Add(TNameRecord* record) {
  std::int32_t p = FindNearest(record->Get_Name(), record->Sheet, false);
  // Decodes a miss into its insertion point, -4 becoming 3; on a hit the record goes in front of
  // its equal.
  if (p < 0) p = -p - 1;
  SortedNames.insert(SortedNames.begin() + p, record);
}

void TNameCache::Remove(const TNameRecord* record) {
  std::int32_t p = IndexOfInFList(record);
  if (p < 0) {
    // A record whose text or scope changed behind the cache's back: found by a walk.
    const auto it = std::find(SortedNames.begin(), SortedNames.end(), record);
    if (it == SortedNames.end()) return;
    p = static_cast<std::int32_t>(it - SortedNames.begin());
  }
  SortedNames.erase(SortedNames.begin() + p);
}

void TNameCache::AdaptSheetChanged(TNameRecord* record) {
  // The record is found by identity, so it is re-filed whatever its neighbours hold.
  Remove(record);
  // Renaming has to come between Remove and Add: the new text decides where the record is filed.
  if (record->Sheet == -1) EnsureUniqueGlobalName(record);
  Add(record);
}

void TNameCache::OnAdd(TNameRecord* record, bool atEnd) {
  Add(record);
  // An append moves no other record, so this one's position can be set at once; elsewhere the
  // records after it shift, and all are renumbered on the next position lookup.
  if (atEnd)
    record->NamePos = static_cast<std::int32_t>(SortedNames.size()) - 1;
  else
    IndexesValid = false;
}

void TNameCache::OnDelete(TNameRecord* record, bool atEnd) {
  if (record == nullptr) return;
  Remove(record);
  if (!atEnd) IndexesValid = false;
}

void TNameCache::Process(TNameRecordList& list, std::u16string_view text,
                         const std::function<bool(std::int32_t)>& callback) {
  const std::int32_t p = FindNearest(text, 0, true);
  if (p < 0) return;
  const auto same = [&](std::int32_t i) {
    return i >= 0 && i < static_cast<std::int32_t>(SortedNames.size()) &&
           CompareText(SortedNames[static_cast<std::size_t>(i)]->Get_Name(), text) == 0;
  };
  // p is somewhere inside the run of equal names, so the walk goes down from p - 1 and then up
  // from p. Callbacks receive list positions, not necessarily in ascending order, and returning
  // true stops both walks.
  for (std::int32_t i = p - 1; same(i); --i)
    if (callback(GetNamePos(list, SortedNames[static_cast<std::size_t>(i)]))) return;
  for (std::int32_t i = p; same(i); ++i)
    if (callback(GetNamePos(list, SortedNames[static_cast<std::size_t>(i)]))) return;
}

// ---------------------------------------------------------------- TNameRecordList

TNameRecordList::TNameRecordList(TWorkbookGlobals* globals)
    : TBaseRecordList<TNameRecord>(nullptr), globals_(globals) {}
TNameRecordList::~TNameRecordList() = default;

void TNameRecordList::OnAdd(TNameRecord* record, std::int32_t index) {
  cache_.OnAdd(record, index >= Get_Count() - 1);
}

void TNameRecordList::OnDelete(TNameRecord* record, std::int32_t index) {
  cache_.OnDelete(record, index == Get_Count() - 1);
}

void TNameRecordList::UpdateIndexes() {
  for (std::int32_t i = 0; i < Get_Count(); ++i)
    if (TNameRecord* r = Get_Item(i)) r->NamePos = i;
}

bool TNameRecordList::AddNameIfNotExists(std::unique_ptr<TNameRecord> record, std::int32_t& position) {
  // An equal name in the same scope wins: its position is reported and the record passed in is
  // freed.
  const std::int32_t existing = GetNamePos(record->Sheet, record->Get_Name());
  if (existing >= 0) {
    position = existing;
    return false;
  }
  Add(std::move(record));
  position = Get_Count() - 1;
  return true;
}

std::int32_t TNameRecordList::AddAddin(const std::u16string& functionName, bool hiddenFunction) {
  for (std::int32_t i = 0; i < Get_Count(); ++i) {
    const TNameRecord* r = Get_Item(i);
    // This match is ordinal and limited to add-ins, which the locale-sorted cache cannot answer,
    // hence the scan.
    if (r != nullptr && r->IsAddin() &&
        TTbnIStringComparer::Ordinal()->Compare(r->Get_Name(), functionName) == 0)
      return i;
  }
  Add(TNameRecord::CreateAddin(functionName, hiddenFunction));
  return Get_Count() - 1;
}

void TNameRecordList::AddComment(const TNameCmtRecord& comment) {
  TNameRecord* best = nullptr;
  std::int32_t bestPos = -1;
  // The lookup goes by text alone, so several scopes can match. The lowest list position without a
  // comment wins: with Rate at 2 and 5, a first non-empty comment goes to 2 and the next to 5.
  Process(comment.Name, [&](std::int32_t pos) {
    TNameRecord* r = Get_Item(pos);
    if (r != nullptr && r->Comment.empty() && (bestPos < 0 || pos < bestPos)) {
      best = r;
      bestPos = pos;
    }
    return false;
  });
  if (best != nullptr) best->Comment = comment.Comment;
}

void TNameRecordList::CheckPosition(std::int32_t position) const {
  if (position < 0 || position >= Get_Count())
    XlsMessages::ThrowException(XlsErr{31}, {position, u"Index", 0, Get_Count() - 1});
}

void TNameRecordList::ClearName(std::int32_t position) {
  CheckPosition(position);
  // The emptied copy takes the same slot, so the positions of the other names do not change.
  Set_Item(position, Get_Item(position)->CopyWithoutFormulaData());
}

void TNameRecordList::CheckInternalNames(std::int32_t optionFlags, TWorkbookGlobals& globals) {
  if ((optionFlags & TNameRecord::kBuiltIn) != 0) globals.DeleteCountry();
}

void TNameRecordList::ArrangeInsertSheets(TNameRecord& record, std::int32_t firstSheet, std::int32_t count) {
  const std::int32_t before = record.Sheet;
  record.ArrangeInsertSheets(firstSheet, count);
  if (record.Sheet != before) cache_.AdaptSheetChanged(&record);
}

void TNameRecordList::DeleteAt(std::int32_t position, TDeletedRanges& deleted) {
  Delete(position);
  deleted.AddNameForDelete(position);
}

void TNameRecordList::DeleteName(std::int32_t position, INameReferenceWalker& walker) {
  CheckPosition(position);
  std::unique_ptr<TDeletedRanges> d = walker.FindUnreferencedRanges(-1, 0);
  if (!d->Referenced(position)) {
    DeleteAt(position, *d);
    walker.UpdateDeletedRanges(-1, 0, *d);
  } else {
    ClearName(position);
  }
}

void TNameRecordList::CleanUnusedNames(INameReferenceWalker& walker) {
  std::unique_ptr<TDeletedRanges> d = walker.FindUnreferencedRanges(-1, 0);
  // Going from the end keeps each position still to be visited the same as before the deletions,
  // so Referenced is asked about the right name. The loops below rely on this too.
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TNameRecord* r = Get_Item(i);
    if (r != nullptr && !d->Referenced(i) && !r->HasFormulaData()) DeleteAt(i, *d);
  }
  if (d->Get_NeedsUpdate()) walker.UpdateDeletedRanges(-1, 0, *d);
}

void TNameRecordList::DeleteSheets(std::int32_t firstSheet, std::int32_t count,
                                   INameReferenceWalker& walker) {
  std::unique_ptr<TDeletedRanges> d = walker.FindUnreferencedRanges(firstSheet, count);
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    TNameRecord* r = Get_Item(i);
    if (r == nullptr) continue;
    // Deleting 2 sheets from sheet 2 takes this branch for names on sheets 2 and 3; the others are
    // passed a count of -2.
    if (r->Sheet >= firstSheet && r->Sheet < firstSheet + count) {
      if (!d->Referenced(i)) {
        DeleteAt(i, *d);
      } else {
        // Still used elsewhere: the name outlives its sheet at the workbook level.
        r->Sheet = -1;
        // A workbook name with the same text may exist already; the call then renames this record
        // with a ref? prefix.
        cache_.AdaptSheetChanged(r);
      }
    } else {
      ArrangeInsertSheets(*r, firstSheet, -count);
    }
  }
  if (d->Get_NeedsUpdate()) walker.UpdateDeletedRanges(firstSheet, count, *d);
}

void TNameRecordList::DeleteNamesToRefErrors(const std::function<bool(const TNameRecord&)>& which,
                                             INameReferenceWalker& walker) {
  std::unique_ptr<TDeletedRanges> d = walker.FindUnreferencedRanges(-1, 0);
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TNameRecord* r = Get_Item(i);
    // Unlike the other deletions, this one does not ask Referenced: a matching name goes even when
    // it is still in use.
    if (r != nullptr && which(*r)) DeleteAt(i, *d);
  }
  if (d->Get_NeedsUpdate()) walker.UpdateDeletedRanges(-1, 0, *d);
}

std::int32_t TNameRecordList::GetNamedRangeIndex(std::u16string_view name, std::int32_t sheet,
                                                 bool searchGlobal) {
  // sheet is 1-based: 3 searches scope 2 and then, if allowed, scope -1; 0 searches the workbook
  // scope from the start.
  const std::int32_t local = GetNamePos(sheet - 1, name);
  if (local >= 0 || !searchGlobal) return local;
  return GetNamePos(-1, name);
}

}  // namespace tabulon
