/*
 * Keeps three views of the workbook's sheets in step: the records in tab order, an index from
 * sheet name to position, and an optional list of tab ids. Changes go through TBoundSheetList,
 * which updates the name index before the record list, because positions are shifted by looking up
 * the names the records still hold in their old order. An empty tab id list is a normal state: ids
 * that no longer match the sheet count are dropped, lookups then answer position + 1 and no
 * RRTABID is written.
 */
#include "engine/model/bound_sheets.h"

#include "engine/core/hash_comparers.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

// ---------------------------------------------------------------- TBoundSheetRecordList

TXlsSheetVisible TBoundSheetRecordList::GetSheetVisible(std::int32_t index) const {
  // The low two bits hold the state; the value 3 falls through to Visible, like 0.
  switch (Get_Item(index)->Get_OptionFlags1() & 3) {
    case 1:
      return TXlsSheetVisible::Hidden;
    case 2:
      return TXlsSheetVisible::VeryHidden;
    default:
      return TXlsSheetVisible::Visible;
  }
}

void TBoundSheetRecordList::SetSheetVisible(std::int32_t index, TXlsSheetVisible value) {
  const std::int32_t bits = value == TXlsSheetVisible::Hidden       ? 1
                            : value == TXlsSheetVisible::VeryHidden ? 2
                                                                    : 0;
  TBoundSheetRecord* r = Get_Item(index);
  // Both bits are cleared before the new ones go in. Otherwise turning very hidden (2) into hidden
  // (1) would leave 3, which reads back as visible.
  r->Set_OptionFlags1((r->Get_OptionFlags1() & ~3) | bits);
}

// ---------------------------------------------------------------- TSheetNameList

TSheetNameList::TSheetNameList() : NameIndex(TTbnIStringComparer::Ordinal()) {}

// Each replacement is one character for one, so the length set by the cut stays. For example
// "Q1/Q2:x'" becomes "Q1_Q2.x_". The empty test must precede back(), which needs at least one
// character.
std::u16string TSheetNameList::MakeValidSheetName(const std::u16string& name) {
  std::u16string result = name.substr(0, 31);
  for (char16_t& c : result) {
    if (c == u'/' || c == u'\\' || c == u'?' || c == u'[' || c == u']' || c == u'*') c = u'_';
  }
  for (char16_t& c : result) {
    if (c == u':') c = u'.';
  }
  if (result.empty()) return u" ";
  if (result.back() == u'\'') result.back() = u'_';
  return result;
}

// Finds the entries to move through the names in records, so the records must still be in the
// order they had before the insertion or deletion. GetItem gives a reference, and the addition
// changes the stored position itself. Null records means nothing has to move.
void TSheetNameList::FixSheetPos(const TBoundSheetRecordList* records, std::int32_t from,
                                 std::int32_t delta) {
  if (records == nullptr) return;
  for (std::int32_t p = from; p < records->Get_Count(); ++p) {
    std::int32_t& pos = NameIndex.GetItem(records->GetSheetName(p));
    pos += delta;
  }
}

void TSheetNameList::Add(const TBoundSheetRecordList* records, std::int32_t position, std::int32_t index,
                         const std::u16string& name) {
  // Tested before any position moves, so a duplicate name leaves the index as it was.
  if (NameIndex.ContainsKey(name)) XlsMessages::ThrowException(XlsErr{35}, {name});
  FixSheetPos(records, position, 1);
  NameIndex.Add(name, index);
}

std::u16string TSheetNameList::UniqueName(const std::u16string& defaultName) const {
  // 64-bit: the loop runs at most once per existing name, so it cannot overflow.
  std::int64_t n = std::int64_t{NameIndex.Count()} + 1;
  // With the names Sheet1, Sheet3 and Data the count gives 4, so Sheet4 is tried first and the gap
  // at Sheet2 is not filled. If Sheet4 were taken, in any letter case, Sheet5 would follow.
  for (;;) {
    std::u16string candidate = defaultName;
    for (char c : std::to_string(n)) candidate.push_back(static_cast<char16_t>(c));
    if (!NameIndex.ContainsKey(candidate)) return candidate;
    ++n;
  }
}

std::u16string TSheetNameList::AddUniqueName(const TBoundSheetRecordList* records, std::int32_t position,
                                             const std::u16string& defaultName) {
  std::u16string name = UniqueName(defaultName);
  Add(records, position, position, name);
  return name;
}

void TSheetNameList::DeleteSheet(const std::u16string& name, const TBoundSheetRecordList* records,
                                 std::int32_t position) {
  NameIndex.Remove(name);
  // The records still include the deleted sheet, so the shift starts one past it. Deleting
  // position 1 of four sheets moves positions 2 and 3 to 1 and 2.
  FixSheetPos(records, position + 1, -1);
}

void TSheetNameList::Rename(const std::u16string& oldName, const std::u16string& newName) {
  // Without this exit, renaming a sheet to its present name would find that name in the index and
  // raise the duplicate error.
  if (oldName == newName) return;
  if (NameIndex.ContainsKey(newName)) XlsMessages::ThrowException(XlsErr{35}, {newName});
  const std::int32_t position = NameIndex.GetItem(oldName);
  NameIndex.Remove(oldName);
  NameIndex.Add(newName, position);
}

std::int32_t TSheetNameList::GetSheet(const std::u16string& name) const {
  std::int32_t position = -1;
  if (!NameIndex.TryGetValue(name, position)) TTbnMessages::ThrowException(TbnErr{9}, {name});
  return position;
}

std::int32_t TSheetNameList::Get_Item(const std::u16string& name) const {
  std::int32_t position = -1;
  return NameIndex.TryGetValue(name, position) ? position : -1;
}

// ---------------------------------------------------------------- TBoundSheetList

TBoundSheetList::TBoundSheetList() = default;
TBoundSheetList::~TBoundSheetList() = default;

void TBoundSheetList::AddFromFile(std::unique_ptr<TBoundSheetRecord> record) {
  // The sheet goes at the end, so null records are passed and nothing shifts. The name is indexed
  // first: a duplicate raises here while the record list is still untouched, and the record is
  // moved away on the next line.
  sheetNames_.Add(nullptr, records_.Get_Count(), records_.Get_Count(), record->Get_SheetName());
  records_.Add(std::move(record));
}

void TBoundSheetList::CheckTabId() {
  if (!tabIds_.empty() && static_cast<std::int64_t>(tabIds_.size()) != records_.Get_Count()) tabIds_.clear();
}

void TBoundSheetList::InsertSheet(std::int32_t position, std::int32_t optionFlags,
                                  const std::u16string& defaultName) {
  // Must run before the insertion into tabIds_, whose iterator arithmetic needs one id per
  // existing sheet.
  CheckTabId();
  if (position < 0 || position > records_.Get_Count())
    XlsMessages::ThrowException(XlsErr{34}, {position, 0, records_.Get_Count()});
  // Everything that can fail comes before the first change.
  const std::u16string name = sheetNames_.UniqueName(defaultName);
  auto record = std::make_unique<TBoundSheetRecord>(optionFlags, 0, name);
  if (!tabIds_.empty()) {
    // The new id is one past the largest seen. DeleteSheet does not lower maxTabId_, so with ids
    // 1, 2 and 5 the next is 6 even after the sheet with id 5 is deleted.
    maxTabId_ = rtl::CheckedAdd<std::uint32_t>(maxTabId_, 1);
    tabIds_.insert(tabIds_.begin() + position, maxTabId_);
    if (tabIds_.size() > static_cast<std::size_t>(kMaxTabIds) || maxTabId_ > kMaxTabIdValue) {
      tabIds_.clear();
      maxTabId_ = 0;
    }
  }
  // The index is updated while the records still show the old order. With the new record already
  // in place, the shift would look up a name that is not indexed yet.
  sheetNames_.Add(&records_, position, position, name);
  records_.Insert(position, std::move(record));
}

void TBoundSheetList::DeleteSheet(std::int32_t position) {
  CheckPosition(position);
  CheckTabId();
  if (!tabIds_.empty()) tabIds_.erase(tabIds_.begin() + position);
  // Takes the name from the record and shifts the later positions, so it has to run before the
  // record is deleted.
  sheetNames_.DeleteSheet(records_.GetSheetName(position), &records_, position);
  records_.Delete(position);
}

void TBoundSheetList::SetSheetName(std::int32_t index, const std::u16string& name) {
  const std::u16string valid = TSheetNameList::MakeValidSheetName(name);
  // Uniqueness is decided on the valid form: "A/B" raises the duplicate error when another sheet
  // is called "A_B". The index comes first so that an error leaves the record's name unchanged.
  sheetNames_.Rename(records_.GetSheetName(index), valid);
  records_.SetSheetName(index, valid);
}

void TBoundSheetList::AddTabIdFromFile(const TxBaseRecord& rrTabId) {
  maxTabId_ = 0;
  // Whole 16-bit values only: an odd last byte belongs to no id.
  for (std::size_t i = 0; i + 1 < rrTabId.Data.size(); i += 2) {
    // Low byte first: the bytes 02 01 give 0x0102, which is 258.
    const std::uint32_t id = rrTabId.Data[i] | (std::uint32_t{rrTabId.Data[i + 1]} << 8);
    if (id == 0) {
      tabIds_.clear();
      maxTabId_ = 0;
      return;
    }
    tabIds_.push_back(id);
    if (id > maxTabId_) maxTabId_ = id;
  }
}

void TBoundSheetList::AddTabIdFromFile(std::uint32_t tabId) {
  tabIds_.push_back(tabId);
  if (tabId > maxTabId_) maxTabId_ = tabId;
}

std::uint32_t TBoundSheetList::GetTabId(std::int32_t position) {
  CheckTabId();
  if (position >= 0 && static_cast<std::size_t>(position) < tabIds_.size())
    return tabIds_[static_cast<std::size_t>(position)];
  return static_cast<std::uint32_t>(position) + 1;
}

// Both the size and the save ask this one test, so the bytes counted and the bytes written agree.
bool TBoundSheetList::WritesTabIds() {
  CheckTabId();
  return !tabIds_.empty() && tabIds_.size() <= static_cast<std::size_t>(kMaxTabIds) &&
         static_cast<std::int64_t>(tabIds_.size()) == records_.Get_Count();
}

std::int64_t TBoundSheetList::TabIdsTotalSize() {
  // Four bytes of record header and two per id: three sheets take 10 bytes.
  return WritesTabIds() ? 4 + 2 * static_cast<std::int64_t>(tabIds_.size()) : 0;
}

void TBoundSheetList::SaveTabIds(IDataStream& stream) {
  if (!WritesTabIds()) return;
  stream.WriteHeader(kRRTabIdId, static_cast<std::uint16_t>(2 * tabIds_.size()));
  for (std::uint32_t id : tabIds_) stream.Write16(static_cast<std::uint16_t>(id));
}

void TBoundSheetList::CheckPosition(std::int32_t position) const {
  // Stricter than the check in InsertSheet, which also accepts the sheet count itself as the place
  // to append.
  if (position < 0 || position >= records_.Get_Count())
    XlsMessages::ThrowException(XlsErr{34}, {position, 0, records_.Get_Count() - 1});
}

void TBoundSheetList::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  records_.SaveToStream(stream, saveData, 0);
}

void TBoundSheetList::SaveRangeToStream(IDataStream& stream, TSaveData& saveData,
                                        std::int32_t position) const {
  CheckPosition(position);
  records_.Get_Item(position)->SaveToStream(stream, saveData, 0);
}

std::int64_t TBoundSheetList::TotalSize() const { return records_.Get_TotalSize(); }

std::int64_t TBoundSheetList::TotalRangeSize(std::int32_t position) const {
  CheckPosition(position);
  return records_.Get_Item(position)->TotalSize();
}

}  // namespace tabulon
