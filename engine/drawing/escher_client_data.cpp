/*
 * Ties drawing atoms to the OBJ and TXO data stored beside the OfficeArt bytes, and keeps two
 * caches of the drawing in step with them. An atom lists itself in the OBJ cache when it is built;
 * AssignClientData later gives it its data, and only then does its id enter the index and a button
 * or group box enter the radio cache. Option buttons first wait in a queue there, and BuildTree
 * sorts them into groups when Find, FixLinks or ChangeFmla needs them. Atoms own their client
 * data, while the caches hold plain pointers to atoms, so a dying atom has to leave both. Saving
 * writes the client data straight after its atom and counts those bytes apart from the drawing's
 * own.
 */
#include "engine/drawing/escher_client_data.h"

#include <algorithm>
#include <cmath>

#include "engine/core/formula_messages.h"
#include "engine/core/formula_value.h"
#include "engine/drawing/break_list.h"
#include "engine/drawing/drawing_record_split.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/row_col_size.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"

namespace tabulon {

// ---------------------------------------------------------------------------------------------
// TEscherClientDataRecord

TEscherClientDataRecord::TEscherClientDataRecord(const TEscherRecordHeader& header,
                                                 TEscherDwgGroupCache* groupCache,
                                                 TCoreEscherDwgCache* dwgCache,
                                                 TEscherContainerRecord* parent)
    : TEscherClientRecord(header, groupCache, dwgCache, parent) {
  Init();
}

TEscherClientDataRecord::TEscherClientDataRecord(TEscherDwgGroupCache* groupCache,
                                                 TCoreEscherDwgCache* dwgCache,
                                                 TEscherContainerRecord* parent)
    : TEscherClientDataRecord(TEscherRecordHeader{0, kEscherClientDataId, 0}, groupCache, dwgCache, parent) {}

TEscherClientDataRecord::~TEscherClientDataRecord() {
  // A cache that is being destroyed is left alone. Otherwise the atom must go from both caches,
  // which would keep dangling pointers. clientData_ is still alive in the destructor body, and the
  // caches need it to read the id and the object type.
  if (TEscherDwgCache* cache = TEscherDwgCache::Of(DwgCache); cache != nullptr && !cache->Destroying) {
    if (cache->Obj != nullptr) cache->Obj->Remove(this);
    if (cache->RadioButtons != nullptr) cache->RadioButtons->Remove(this);
  }
}

void TEscherClientDataRecord::Init() {
  // At construction there is no client data yet, so this only lists the atom; its id is indexed
  // later, by AssignClientData.
  if (TEscherDwgCache* cache = TEscherDwgCache::Of(DwgCache); cache != nullptr && cache->Obj != nullptr)
    cache->Obj->Add(this);
}

std::unique_ptr<TEscherRecord> TEscherClientDataRecord::MemberwiseClone() const {
  // This class's copy constructor does not call Init, so a clone is in no cache list until Init is
  // called on it, as DoCopyTo does with its copy.
  return std::unique_ptr<TEscherRecord>(new TEscherClientDataRecord(*this));
}

bool TEscherClientDataRecord::HasExternRefs() const {
  // An atom whose client data is absent answers true, the cautious reply while nothing is known
  // about its references.
  return clientData_ == nullptr || clientData_->HasExternRefs();
}

bool TEscherClientDataRecord::WaitingClientData(TBaseClientData*& clientData) {
  clientData = nullptr;
  // An atom waits from the moment its own bytes are loaded until AssignClientData gives it data.
  // The out parameter is null in either case.
  return Loaded() && clientData_ == nullptr;
}

bool TEscherClientDataRecord::WaitingClientKind(std::int32_t& kind) {
  kind = static_cast<std::int32_t>(TClientType::Obj);
  return Loaded() && clientData_ == nullptr;
}

void TEscherClientDataRecord::AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool flag) {
  TEscherDwgCache* cache = TEscherDwgCache::Of(DwgCache);
  // The index must not keep the record under the id it loses.
  if (clientData_ != nullptr && cache != nullptr && cache->Obj != nullptr) cache->Obj->Unassigning(this);
  // Destroys the old data, so the index entry had to be removed before this line, while the old id
  // could still be read.
  clientData_ = std::move(clientData);
  // Passing null just detaches the data: no id is filed and nothing enters the radio cache.
  if (clientData_ == nullptr || cache == nullptr) return;
  // The maximum only rises, even when the object with the highest id goes. DoCopyTo numbers new
  // copies from it.
  cache->MaxObjId = std::max(cache->MaxObjId, clientData_->GetId());
  // Must follow the move above, because the cache reads the id from the atom's new client data.
  if (cache->Obj != nullptr) cache->Obj->Assigned(this);
  // The kind test keeps TXO data out of the radio cache. Which OBJ types matter is decided by Add,
  // which ignores all but option buttons and group boxes.
  if (cache->RadioButtons != nullptr && clientData_->ObjRecord() == TClientType::Obj)
    cache->RadioButtons->Add(this, flag);
}

void TEscherClientDataRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) {
  TEscherDataRecord::SaveToStream(stream, saveData, breaks);
  // Taken after the atom itself is written, so that the difference at the end covers the client
  // data's bytes alone.
  const std::int64_t start = stream.Get_Position();
  if (clientData_ != nullptr) {
    const TEscherImageAnchorRecord* anchor = nullptr;
    if (clientData_->ObjectType() == kObjTypeListBox && saveData.CurrentSheet != nullptr) {
      // The height of a list box comes from the anchor of the shape that holds this atom. If the
      // parent is no shape container or its anchor is of another kind, anchor stays null and the
      // data is written with the shared context.
      const auto* container = dynamic_cast<const TEscherSpContainerRecord*>(Parent);
      anchor = container == nullptr ? nullptr
                                    : dynamic_cast<const TEscherImageAnchorRecord*>(container->ClientAnchor);
    }
    if (anchor != nullptr) {
      // Only a list box writes with its own context; copying the context (with the workbook's
      // format maps) for every object of a sheet would cost more than the objects.
      TSaveData own = saveData;
      RowColSize sizes(100, 1, 1, *saveData.CurrentSheet);
      // The record's rows count from 0, the sizes from 1: otherwise the rows above give the height.
      own.ListBoxHeight = anchor->GetAnchor().Inc().CalcImageHeightInternal(sizes);
      own.IsListBox = true;
      clientData_->SaveToStream(stream, own);
    } else {
      clientData_->SaveToStream(stream, saveData);
    }
  }
  if (breaks != nullptr) breaks->AddToZeroPos(stream.Get_Position() - start);
}

void TEscherClientDataRecord::SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                                           std::int32_t continueId, TBreakList* breaks,
                                           std::int32_t& pendingId, std::int64_t& realPos) {
  TEscherDataRecord::SplitRecords(context, nextPos, extraLen, continueId, breaks, pendingId, realPos);
  // SaveToStream writes these bytes after the atom, so the real position has to move past them
  // even though they are no part of the drawing's own bytes.
  if (clientData_ != nullptr) realPos += clientData_->TotalSize();
  // The next OfficeArt record opens a new record of the stream after the object records: a drawing
  // record, or in a header-picture stream another of those (continueId is its own id there).
  pendingId = continueId == kHeaderImageRecordId ? kHeaderImageRecordId : kDrawingRecordId;
}

void TEscherClientDataRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                                 std::int32_t colCount, TSheetInfo& sheetInfo, bool flag) {
  TEscherDataRecord::ArrangeInsertRange(range, rowCount, colCount, sheetInfo, flag);
  // The base handles the atom and the client data adjusts what it holds itself; both need the same
  // range and counts.
  if (clientData_ != nullptr) clientData_->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TEscherClientDataRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset,
                                               std::int32_t colOffset, TSheetInfo& sheetInfo) {
  TEscherDataRecord::ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
  if (clientData_ != nullptr) clientData_->ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
}

void TEscherClientDataRecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                               TSheetInfo& sheetInfo) {
  if (clientData_ != nullptr) clientData_->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
}

std::unique_ptr<TEscherRecord> TEscherClientDataRecord::DoCopyTo(std::int32_t rowOffset,
                                                                 std::int32_t colOffset,
                                                                 TCoreEscherDwgCache* newDwgCache,
                                                                 TEscherDwgGroupCache* newGroupCache,
                                                                 TSheetInfo& sheetInfo) {
  // The text box atom inherits this method, so the copy may be of the derived class; the code
  // below uses only what both classes share.
  std::unique_ptr<TEscherRecord> base =
      TEscherDataRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  auto* copy = static_cast<TEscherClientDataRecord*>(base.get());
  // Enters the copy in its cache's list. Its id follows when the data is attached below.
  copy->Init();
  std::unique_ptr<TBaseClientData> data = TBaseClientData::Clone(clientData_.get(), sheetInfo);
  if (data != nullptr) {
    // The id comes first: attaching the data files the record under its id in the OBJ-id index.
    data->SetId(0);
    TEscherDwgCache* target = TEscherDwgCache::Of(newDwgCache);
    std::int32_t unused = 0;
    // The copy needs an id of its own in the target drawing, so numbering starts from that
    // drawing's highest id. Without a target cache it starts from a local 0.
    data->ArrangeId(target != nullptr ? target->MaxObjId : unused);
    // The flag marks the data as copied: an option button then joins a group by where it lies, not
    // by the first-button mark it brought along.
    copy->AssignClientData(std::move(data), true);
    copy->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
  }
  return base;
}

// ---------------------------------------------------------------------------------------------
// TEscherClientTextBoxRecord

TEscherClientTextBoxRecord::TEscherClientTextBoxRecord(const TEscherRecordHeader& header,
                                                       TEscherDwgGroupCache* groupCache,
                                                       TCoreEscherDwgCache* dwgCache,
                                                       TEscherContainerRecord* parent)
    : TEscherClientDataRecord(header, groupCache, dwgCache, parent) {}

TEscherClientTextBoxRecord::TEscherClientTextBoxRecord(TEscherDwgGroupCache* groupCache,
                                                       TCoreEscherDwgCache* dwgCache,
                                                       TEscherContainerRecord* parent)
    : TEscherClientDataRecord(TEscherRecordHeader{0, kEscherClientTextboxId, 0}, groupCache, dwgCache,
                              parent) {}

std::unique_ptr<TEscherRecord> TEscherClientTextBoxRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherClientTextBoxRecord(*this));
}

bool TEscherClientTextBoxRecord::WaitingClientKind(std::int32_t& kind) {
  // The base call is made for its answer alone; the kind it stores is overwritten with Txo on the
  // next line.
  const bool waiting = TEscherClientDataRecord::WaitingClientKind(kind);
  kind = static_cast<std::int32_t>(TClientType::Txo);
  return waiting;
}

TRichString TEscherClientTextBoxRecord::GetValue(TExcelFile* workbook) const {
  return ClientData() == nullptr ? TRichString() : ClientData()->GetText(workbook);
}

void TEscherClientTextBoxRecord::SetValue(const TRichString& text, TExcelFile* workbook) {
  if (ClientData() != nullptr) ClientData()->SetText(text, workbook);
}

void TEscherClientTextBoxRecord::Set_HAlign(std::int32_t value) {
  if (ClientData() == nullptr) return;
  // Starts as the code for left, which is what values not listed below store. The two numberings
  // differ: 5 is stored as 4, while 4 is not listed and so is stored as 1.
  std::int32_t file = 1;
  switch (value) {
    case 2:
      file = 2;
      break;
    case 3:
      file = 3;
      break;
    case 5:
      file = 4;
      break;
    case 7:
      file = 7;
      break;
    default:
      break;
  }
  ClientData()->SetTxoHAlign(file);
}

void TEscherClientTextBoxRecord::Set_VAlign(std::int32_t value) {
  if (ClientData() == nullptr) return;
  // Starts as the code for top. Values 1 to 3 are stored one higher, so 2 becomes 3, but 4 jumps
  // to 7.
  std::int32_t file = 1;
  switch (value) {
    case 1:
      file = 2;
      break;
    case 2:
      file = 3;
      break;
    case 3:
      file = 4;
      break;
    case 4:
      file = 7;
      break;
    default:
      break;
  }
  ClientData()->SetTxoVAlign(file);
}

std::int32_t TEscherClientTextBoxRecord::Get_TextRotation() const {
  // Translates back from the stored numbering and must stay the inverse of kStored in
  // Set_TextRotation: 1 is stored as 2, and 2 is read back as 1. Missing data and unknown codes
  // give 0.
  switch (ClientData() == nullptr ? 0 : ClientData()->GetTxoRotation()) {
    case 1:
      return 3;
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 0;
  }
}

void TEscherClientTextBoxRecord::Set_TextRotation(std::int32_t value) {
  if (ClientData() == nullptr) return;
  // Indexed by the engine's value, so the range check on the next line also guards the array
  // access.
  static constexpr std::int32_t kStored[] = {0, 2, 3, 1};
  if (value >= 0 && value <= 3) ClientData()->SetTxoRotation(kStored[value]);
}

// ---------------------------------------------------------------------------------------------
// TEscherObjCache

TEscherObjCache::TEscherObjCache() = default;

TEscherObjCache::~TEscherObjCache() = default;

void TEscherObjCache::Add(TEscherClientDataRecord* record) {
  // Listed before filing because the count of records decides, through DenseReach, how far the
  // flat table may grow.
  records_.Add(record);
  File(record);
}

void TEscherObjCache::Remove(TEscherClientDataRecord* record) {
  records_.Remove(record);
  // Also a record filed while outside the list: no entry may outlive its record.
  Unfile(record);
}

void TEscherObjCache::Assigned(TEscherClientDataRecord* record) { File(record); }

void TEscherObjCache::Unassigning(TEscherClientDataRecord* record) { Unfile(record); }

void TEscherObjCache::File(TEscherClientDataRecord* record) {
  if (record->ClientData() == nullptr) return;
  TEscherClientDataRecord*& slot = Slot(record->Get_ObjId());
  // The first holder of an id keeps the slot. A second record with the same id is still in the
  // list, but GetObj does not return it.
  if (slot == nullptr) slot = record;
}

// Finds the entry through the record's present id, so it has to run while the old client data is
// still attached.
void TEscherObjCache::Unfile(TEscherClientDataRecord* record) {
  if (record->ClientData() == nullptr) return;
  const std::int32_t id = record->Get_ObjId();
  if (id >= 0 && static_cast<std::size_t>(id) < dense_.size()) {
    // The slot may belong to another record with the same id; comparing the pointers keeps a
    // duplicate from clearing the entry of the first holder.
    if (dense_[static_cast<std::size_t>(id)] == record) dense_[static_cast<std::size_t>(id)] = nullptr;
  } else if (auto it = sparse_.find(id); it != sparse_.end() && it->second == record) {
    sparse_.erase(it);
  }
}

// Picks the one place an id may have: the flat table if it is already long enough, the table after
// growing if the id is within reach, else the map. With 100 records the reach is 2 * 100 + 1024 =
// 1224, so id 1000 can grow the table while id 5000 is mapped. Negative ids are always mapped. The
// reference holds only until the table grows again, so use it at once.
TEscherClientDataRecord*& TEscherObjCache::Slot(std::int32_t objId) {
  if (objId >= 0) {
    const auto at = static_cast<std::size_t>(objId);
    if (at < dense_.size()) return dense_[at];
    if (at < DenseReach()) {
      GrowDense(at + 1);
      return dense_[at];
    }
  }
  return sparse_[objId];
}

void TEscherObjCache::GrowDense(std::size_t size) {
  // Doubling keeps ids that arrive in rising order from resizing the table each time, and the
  // reach caps it. With 100 records and a table of 300, id 300 asks for 301 and gets max(301,
  // min(1224, 600)) = 600.
  dense_.resize(std::max(size, std::min(DenseReach(), 2 * dense_.size())));
  // Ids now within the table leave the map: an id has one place.
  for (auto it = sparse_.begin(); it != sparse_.end();) {
    if (it->first >= 0 && static_cast<std::size_t>(it->first) < dense_.size()) {
      dense_[static_cast<std::size_t>(it->first)] = it->second;
      it = sparse_.erase(it);
    } else {
      ++it;
    }
  }
}

TEscherClientDataRecord* TEscherObjCache::GetObj(std::int32_t objId) const {
  // Does not go through Slot, which would insert an entry for an unknown id; a lookup must leave
  // the index unchanged. A null in the table means no record.
  if (objId >= 0 && static_cast<std::size_t>(objId) < dense_.size())
    return dense_[static_cast<std::size_t>(objId)];
  auto it = sparse_.find(objId);
  return it == sparse_.end() ? nullptr : it->second;
}

void TEscherObjCache::ArrangeCopySheet(TSheetInfo& sheetInfo) {
  // Goes through the list and not the index, so records that share an id are all reached.
  for (TEscherClientDataRecord* r : TEscherRecordPtrs<TEscherClientDataRecord>(records_.Items()))
    if (r->ClientData() != nullptr) r->ClientData()->ArrangeCopySheet(sheetInfo);
}

void TEscherObjCache::UpdateDeletedRanges(TDeletedRanges& deletedRanges) {
  for (TEscherClientDataRecord* r : TEscherRecordPtrs<TEscherClientDataRecord>(records_.Items()))
    if (r->ClientData() != nullptr) r->ClientData()->UpdateDeletedRanges(deletedRanges);
}

// ---------------------------------------------------------------------------------------------
// TRadioButtonCache

TRadioButtonCache::TRadioButtonCache() { groups_.push_back(std::make_unique<TRadioGroupCache>()); }

TRadioButtonCache::~TRadioButtonCache() = default;

void TRadioButtonCache::Add(TEscherClientDataRecord* record, bool copied) {
  // A group box gets its empty group at once, while an option button only joins a queue, since
  // placing it needs anchors that are not at hand here. Copied buttons are queued in moved_, the
  // others in new_.
  switch (record->ObjectType()) {
    case kObjTypeOptionButton:
      (copied ? moved_ : new_).push_back(record);
      break;
    case kObjTypeGroupBox: {
      auto group = std::make_unique<TRadioGroupCache>();
      group->GroupBox = record;
      groups_.push_back(std::move(group));
      break;
    }
    default:
      break;
  }
}

namespace {

bool RadioEraseLast(std::vector<TEscherClientDataRecord*>& list, TEscherClientDataRecord* record) {
  auto it = std::find(list.rbegin(), list.rend(), record);
  if (it == list.rend()) return false;
  // A reverse iterator's base() points one element past the one it denotes, so stepping on once
  // before base() gives the forward iterator of the match itself.
  list.erase(std::next(it).base());
  return true;
}

}  // namespace

void TRadioButtonCache::Remove(TEscherClientDataRecord* record) {
  switch (record->ObjectType()) {
    case kObjTypeGroupBox:
      // Stops at 1 because group 0 has no box: it takes buttons that lie in no group box and is
      // never removed. It also keeps the list from being empty, so size() - 1 cannot wrap.
      for (std::size_t g = groups_.size() - 1; g >= 1; --g) {
        if (groups_[g]->GroupBox != record) continue;
        // Its buttons are placed again at the next lookup.
        for (TEscherClientDataRecord* b : groups_[g]->Buttons) {
          // The map points at the group about to be destroyed, so the entry has to go first.
          groupOf_.erase(b->Get_ObjId());
          moved_.push_back(b);
        }
        // Later groups move down one index, but the pointers in groupOf_ stay good because each
        // group is held by its own unique_ptr.
        groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(g));
        break;
      }
      break;
    case kObjTypeOptionButton: {
      // A button still in a queue has not been placed, so there is no group to take it from.
      if (RadioEraseLast(new_, record) || RadioEraseLast(moved_, record)) return;
      auto it = groupOf_.find(record->Get_ObjId());
      if (it == groupOf_.end()) return;
      // Must come before the map entry is erased, since the group is reached through that entry.
      std::erase(it->second->Buttons, record);
      groupOf_.erase(it);
      break;
    }
    default:
      break;
  }
}

// Appends a button and keeps the ids linked as a ring. With buttons 5 and 7 in the group, adding 9
// makes 7 point to 9 and 9 point back to 5. The first-button mark is set before the append, while
// an empty list still shows that this button leads the group.
void TRadioButtonCache::AddRadioButton(TEscherClientDataRecord* button, std::int32_t groupIndex) {
  TRadioGroupCache& group = Group(groupIndex);
  button->Set_IsFirstRadioButton(group.Buttons.empty());
  if (!group.Buttons.empty()) {
    group.Buttons.back()->Set_NextRbId(button->Get_ObjId());
    // FixLinks and ChangeFmla use the link of the group's first button, so a button that joins
    // later gives up its own formulas.
    TBaseClientData* first = group.Buttons.front()->ClientData();
    if (first != nullptr && button->ClientData() != nullptr) button->ClientData()->RemoveObjectFmlas(*first);
  }
  group.Buttons.push_back(button);
  button->Set_NextRbId(group.Buttons.front()->Get_ObjId());
  groupOf_[button->Get_ObjId()] = &group;
}

// Tries the boxes in the order they were added, and the first one that contains the button takes
// it. With copied false a button may only open an empty group; with copied true it may join any
// group, and group 0 accepts it if no box does. So false is returned only for a button that is not
// copied and finds no empty group.
bool TRadioButtonCache::AddToTree(TEscherClientDataRecord* button, bool copied, IRadioButtonAnchors& sizes) {
  const TClientAnchor buttonAnchor = sizes.GetObjectAnchorAbsolute(*button);
  for (std::size_t g = 1; g < groups_.size(); ++g) {
    if (!copied && !groups_[g]->Buttons.empty()) continue;
    const TClientAnchor box = sizes.GetObjectAnchorAbsolute(*groups_[g]->GroupBox);
    if (box.Contains(buttonAnchor)) {
      AddRadioButton(button, static_cast<std::int32_t>(g));
      return true;
    }
  }
  if (copied || groups_[0]->Buttons.empty()) {
    AddRadioButton(button, 0);
    return true;
  }
  return false;
}

void TRadioButtonCache::ProcessNewEntries(IRadioButtonAnchors& sizes) {
  std::unordered_map<std::int32_t, TEscherClientDataRecord*> chained;
  // Runs backwards so that erasing entry i leaves the entries still to be visited in place.
  for (std::size_t i = new_.size(); i-- > 0;) {
    TEscherClientDataRecord* button = new_[i];
    if (button->Get_IsFirstRadioButton()) {
      // A button that finds no empty group stays in new_, and BuildTree then places it by
      // position.
      if (AddToTree(button, false, sizes)) new_.erase(new_.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (!chained.try_emplace(button->Get_ObjId(), button).second) {
      // Two buttons claim one place in a chain: this one is placed by where it is, as a copy is.
      new_.erase(new_.begin() + static_cast<std::ptrdiff_t>(i));
      moved_.push_back(button);
    }
  }
  for (auto& group : groups_) {
    if (group->Buttons.size() != 1) continue;
    TEscherClientDataRecord* current = group->Buttons.front();
    for (std::int32_t next = current->Get_NextRbId(); next != 0;) {
      auto it = chained.find(next);
      if (it == chained.end()) break;
      current = it->second;
      chained.erase(it);
      RadioEraseLast(new_, current);
      group->Buttons.push_back(current);
      groupOf_[next] = group.get();
      next = current->Get_NextRbId();
    }
  }
}

void TRadioButtonCache::ProcessCopiedEntries(std::vector<TEscherClientDataRecord*>& list,
                                             IRadioButtonAnchors& sizes) {
  // Emptying the queue up front is fine because AddToTree with copied true always finds a group.
  // The clear below is needed because a moved-from vector has no guaranteed content.
  const std::vector<TEscherClientDataRecord*> pending = std::move(list);
  list.clear();
  for (TEscherClientDataRecord* button : pending) AddToTree(button, true, sizes);
}

void TRadioButtonCache::BuildTree(IRadioButtonAnchors& sizes) {
  // Lookups call this each time, so it has to cost nothing when no button is waiting.
  if (new_.empty() && moved_.empty()) return;
  // The order counts: buttons marked as first open their groups before others join. What is left
  // in new_ follows, and moved_ comes last because the first step may add to it.
  ProcessNewEntries(sizes);
  ProcessCopiedEntries(new_, sizes);
  ProcessCopiedEntries(moved_, sizes);
}

// Gives the group only for a placed option button; on every false return group is null. The build
// comes before the lookup so that a button added since the last call is found too.
bool TRadioButtonCache::Find(TEscherContainerRecord* container, TRadioGroupCache*& group,
                             IRadioButtonAnchors& sizes) {
  group = nullptr;
  TEscherClientDataRecord* record =
      container == nullptr ? nullptr : container->FindRec<TEscherClientDataRecord>();
  if (record == nullptr) return false;
  BuildTree(sizes);
  auto it = groupOf_.find(record->Get_ObjId());
  if (it == groupOf_.end()) return false;
  group = it->second;
  return true;
}

void TRadioButtonCache::FixLinks(IRadioLinkCells& workbook, IRadioButtonAnchors& sizes,
                                 std::int32_t sheetIndex) {
  BuildTree(sizes);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    if (groups_[g]->Buttons.empty()) continue;
    // The group's link is read from its first button, and groups without buttons are skipped
    // above, so front() is valid.
    TBaseClientData* first = groups_[g]->Buttons.front()->ClientData();
    const TClientCellLink link = first == nullptr ? TClientCellLink{} : first->GetObjectLink();
    if (link.HasLink) CheckRadioButtons(workbook, sheetIndex, link, static_cast<std::int32_t>(g));
  }
}

void TRadioButtonCache::CheckRadioButtons(IRadioLinkCells& workbook, std::int32_t sheetIndex,
                                          const TClientCellLink& link, std::int32_t groupIndex) {
  // A link without a sheet name means the sheet of the button itself. The index passed in counts
  // from 0 and the cell lookup from 1, so index 0 becomes sheet 1.
  const std::int32_t sheet = link.Sheet.empty() ? sheetIndex + 1 : workbook.GetSheetIndex(link.Sheet);
  if (sheet <= 0) return;
  const TSingleFormulaValue value = workbook.GetCellValue(sheet, link.Row, link.Col).ToSingleFormulaValue();
  if (value.Kind == TFormulaValueKind::Empty ||
      (value.Kind == TFormulaValueKind::Error &&
       static_cast<std::int32_t>(value.Num) == static_cast<std::int32_t>(TTbnFormulaErrorValue::ErrNA))) {
    // An empty cell or #N/A means no choice: position 0 matches no button, so all are unchecked.
    CheckGroup(groupIndex, 0);
    return;
  }
  // Other errors, and values that cannot be read as a number, leave the buttons as they are.
  if (value.Kind == TFormulaValueKind::Error) return;
  double number = 0;
  if (!TBaseParsedToken::ExtToDouble(value, workbook.Dates1904(), number)) return;
  // The fraction is cut off, so 2.9 checks the second button and 0.5 checks none. The bounds are
  // tested before the cast to keep it within 32 bits; zero, negative and too large numbers give 0.
  CheckGroup(groupIndex,
             number > 0 && number < 2147483647.0 ? static_cast<std::int32_t>(std::trunc(number)) : 0);
}

void TRadioButtonCache::CheckGroup(std::int32_t groupIndex, std::int32_t position) {
  const std::vector<TEscherClientDataRecord*>& buttons = Group(groupIndex).Buttons;
  // k counts from 0 and position from 1. A position beyond the last button unchecks the whole
  // group.
  for (std::size_t k = 0; k < buttons.size(); ++k)
    if (TBaseClientData* data = buttons[k]->ClientData())
      data->SetCheckbox(static_cast<std::int32_t>(k) + 1 == position ? 1 : 0);
}

void TRadioButtonCache::ChangeFmla(IRadioButtonAnchors& sizes, TEscherClientDataRecord* record,
                                   bool skipBuild, const TClientCellLink& linkedCell) {
  // With skipBuild the groups are taken as they stand, so a button still waiting in a queue
  // receives the link itself.
  if (!skipBuild) BuildTree(sizes);
  TEscherClientDataRecord* target = record;
  if (auto it = groupOf_.find(record->Get_ObjId()); it != groupOf_.end() && !it->second->Buttons.empty())
    target = it->second->Buttons.front();
  if (target->ClientData() != nullptr) target->ClientData()->SetObjectLink(linkedCell);
}

}  // namespace tabulon
