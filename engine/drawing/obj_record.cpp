/*
 * Parses, edits and writes the OBJ record as a list of subrecords, each of a different type. The
 * parsing constructor cuts the body into pieces and makes a raw or a formula subrecord of each;
 * Add then puts it at its ranked place and refuses a type that is already there. subrecords_ holds
 * the order of writing and index_ maps a type to its position, so code that adds or removes must
 * call Reindex before the next lookup. The accessors find their subrecord through rec and its
 * typed variants, while sheet edits and saving go through the whole list.
 */
#include "engine/drawing/obj_record.h"

#include <algorithm>

#include "engine/core/core_errors.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bytes.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/records/data_stream.h"

namespace tabulon {

namespace {

[[noreturn]] void ObjAssertion() { RaiseBaseException(u"Assertion failure"); }

// Where each known type stands in a record; -1: no rank (unknown types go first).
constexpr std::int32_t kObjRank[0x16] = {
    -1,  // FtEnd: always last
    -1, -1, -1,
    8,  // FtMacro
    -1,
    1,   // FtGmo
    2,   // FtCf
    3,   // FtPioGrbit
    9,   // FtPictFmla
    4,   // FtCbls
    5,   // FtRbo
    6,   // FtSbs
    7,   // FtNts
    11,  // FtSbsFmla
    17,  // FtGboData
    15,  // FtEdoData
    14,  // FtRboData
    12,  // FtCblsData
    16,  // FtLbsData
    10,  // FtCblsFmla
    0,   // FtCmo
};

// The upper bound keeps an unknown type from reading past the table: 0x15 gets rank 0, while 0x16
// gets -1 without a lookup.
std::int32_t ObjRank(std::int32_t type) {
  return type >= 0 && type < static_cast<std::int32_t>(std::size(kObjRank)) ? kObjRank[type] : -1;
}

// Whether a subrecord of type a goes after one of type b.
bool ObjGoesAfter(std::int32_t a, std::int32_t b) {
  // FtEnd has -1 in the table, so it must be settled before the ranks are compared; otherwise it
  // would count as unknown and go first.
  if (a == ft::End) return true;
  if (b == ft::End) return false;
  const std::int32_t ra = ObjRank(a), rb = ObjRank(b);
  // An unranked newcomer goes ahead of everything, even of unranked ones already there, while a
  // ranked one passes them. FtCf (2) goes after FtGmo (1) but not after FtCbls (4).
  if (ra < 0) return false;
  if (rb < 0) return true;
  return ra > rb;
}

[[noreturn]] void ObjPastBody() { XlsMessages::ThrowException(XlsErr{4}); }

// Copies the bytes from the first offset up to, not including, the second. The caller must make
// sure that from <= to <= body.size().
std::vector<std::uint8_t> ObjSlice(std::span<const std::uint8_t> body, std::size_t from, std::size_t to) {
  return std::vector<std::uint8_t>(body.begin() + static_cast<std::ptrdiff_t>(from),
                                   body.begin() + static_cast<std::ptrdiff_t>(to));
}

// Reads the main formula, the bytes after it and, with flag 0x0010, two more formulas. The caller
// must have checked cb against the body, since body.first needs end to lie inside it. Each
// TObjFormula starts at pos and moves it on, so the order of construction is the order in the
// file.
std::unique_ptr<TObjSubrecord> ReadPictFmla(std::span<const std::uint8_t> body, std::int32_t s,
                                            std::int32_t cb, const TxObjSubrecord* pio,
                                            const TObjFormulaContext& context) {
  const std::int32_t end = s + 4 + cb;
  std::span<const std::uint8_t> part = body.first(static_cast<std::size_t>(end));
  std::int32_t pos = s + 4;
  auto main = std::make_unique<TObjFormula>(part, pos, context);
  std::int32_t tail = main->IsTable() ? 4 : 0;
  bool links = false;
  // The flags are the first word after the four-byte header of FtPioGrbit. They decide the layout
  // here, so that subrecord must have been read earlier; without it they are 0, and neither a key
  // nor further formulas are looked for.
  const std::int32_t flags = pio != nullptr && pio->Data.size() >= 6 ? pio->GetWord(4) : 0;
  if ((flags & 0x0020) != 0) tail += 4;
  // With pos 30, a main formula that is no table and flags 0x0030, tail is 4 and the count is read
  // at 34. A count of 6 makes tail 4 + 6 + 4 = 14, so the link formula starts at 44.
  if ((flags & 0x0010) != 0) {
    const std::int64_t at = static_cast<std::int64_t>(pos) + tail;
    // This test also keeps end - at - 4 from going negative, which the unsigned cast below would
    // turn into a huge limit.
    if (at + 4 > end) ObjPastBody();
    const std::uint32_t n =
        static_cast<std::uint32_t>(body[at] | (body[at + 1] << 8) | (body[at + 2] << 16)) |
        (static_cast<std::uint32_t>(body[at + 3]) << 24);
    // The key count comes from the file: it must stay inside the subrecord.
    if (n > static_cast<std::uint32_t>(end - at - 4)) ObjPastBody();
    tail += static_cast<std::int32_t>(n) + 4;
    links = true;
  }
  if (pos + tail > end) ObjPastBody();
  // These bytes are kept unparsed, the key and its count included.
  std::vector<std::uint8_t> after =
      ObjSlice(body, static_cast<std::size_t>(pos), static_cast<std::size_t>(pos + tail));
  pos += tail;
  std::unique_ptr<TObjFormula> link, listRange;
  if (links) {
    link = std::make_unique<TObjFormula>(part, pos, context);
    listRange = std::make_unique<TObjFormula>(part, pos, context);
  }
  return std::make_unique<TPicFmlaObjSubrecord>(
      ft::PictFmla, std::move(main), std::move(link), std::move(listRange),
      ObjSlice(body, static_cast<std::size_t>(s + 2), static_cast<std::size_t>(s + 4)), std::move(after),
      nullptr);
}

}  // namespace

TObjRecord::TObjRecord() = default;

// Walks from header to header: a type word, a length word cb, then cb bytes, so a length of 18 at
// position 0 leads to position 22. An empty body gives a record without subrecords. The id is
// ignored.
TObjRecord::TObjRecord(std::int32_t, std::span<const std::uint8_t> body, const TObjFormulaContext& context,
                       std::unique_ptr<TContinueRecord>& remaining) {
  const auto length = static_cast<std::int32_t>(body.size());
  std::int32_t pos = 0;
  while (pos < length) {
    if (pos + 2 > length) ObjPastBody();
    const std::int32_t type = body[pos] | (body[pos + 1] << 8);
    // FtEnd is tested before the length word is read, since the body may stop right after its type
    // word. All the bytes left go into it.
    if (type == ft::End) {
      Add(std::make_unique<TxObjSubrecord>(ObjSlice(body, static_cast<std::size_t>(pos), body.size())));
      break;
    }
    if (pos + 4 > length) ObjPastBody();
    const std::int32_t cb = body[pos + 2] | (body[pos + 3] << 8);
    switch (type) {
      case ft::Macro:
      case ft::SbsFmla:
      case ft::CblsFmla: {
        // The formula's own size word stands where other subrecords have their length.
        std::int32_t p = pos + 2;
        // p serves the formula alone; the step to the next subrecord uses cb, which is the same
        // size word read as a length.
        auto formula = std::make_unique<TObjFormula>(body, p, context);
        Add(std::make_unique<TFmlaObjSubrecord>(type, std::move(formula), std::vector<std::uint8_t>(),
                                                std::vector<std::uint8_t>()));
        break;
      }
      case ft::PictFmla:
        if (pos + 4 + cb > length) ObjPastBody();
        Add(ReadPictFmla(body, pos, cb, recx(ft::PioGrbit), context));
        break;
      case ft::LbsData: {
        // The length word is kept but does not bound this subrecord: whatever follows the formula,
        // up to the end of the body, becomes its tail, a closing FtEnd included. The continue
        // therefore skips the step by cb.
        std::int32_t p = pos + 4;
        auto formula = std::make_unique<TObjFormula>(body, p, context);
        Add(std::make_unique<TLbsDataSubrecord>(
            std::move(formula),
            ObjSlice(body, static_cast<std::size_t>(pos + 2), static_cast<std::size_t>(pos + 4)),
            ObjSlice(body, static_cast<std::size_t>(p), body.size()), std::vector<bool>()));
        pos = length;
        continue;
      }
      default: {
        if (pos + 4 + cb > length) ObjPastBody();
        std::vector<std::uint8_t> bytes =
            ObjSlice(body, static_cast<std::size_t>(pos), static_cast<std::size_t>(pos + 4 + cb));
        // Of FtCmo the first ten bytes are kept: the header (4) and type, id and flags (2 each).
        // The rest is zeroed rather than cut off, so the length word still fits.
        if (type == ft::Cmo)
          std::fill(bytes.begin() + std::min<std::ptrdiff_t>(10, static_cast<std::ptrdiff_t>(bytes.size())),
                    bytes.end(), 0);
        Add(std::make_unique<TxObjSubrecord>(std::move(bytes)));
        break;
      }
    }
    pos += cb + 4;
  }
  RemainingData = std::move(remaining);
}

TObjRecord::~TObjRecord() = default;

// Moves forward while the new type goes after the one at i, which relies on the list being in
// order already. With FtCmo (0) and FtCbls (4) present, FtGmo (1) passes the first and is inserted
// at position 1.
void TObjRecord::Add(std::unique_ptr<TObjSubrecord> subrecord) {
  const std::int32_t type = subrecord->Get_SubrecordType();
  if (index_.contains(type)) ObjAssertion();
  std::size_t i = 0;
  while (i < subrecords_.size() && ObjGoesAfter(type, subrecords_[i]->Get_SubrecordType())) ++i;
  subrecords_.insert(subrecords_.begin() + static_cast<std::ptrdiff_t>(i), std::move(subrecord));
  Reindex();
}

// An insertion or removal shifts the positions behind it, so the whole map is rebuilt; with a
// stale map, rec could return a neighbour or index past the end.
void TObjRecord::Reindex() {
  index_.clear();
  for (std::size_t i = 0; i < subrecords_.size(); ++i)
    index_[subrecords_[i]->Get_SubrecordType()] = static_cast<std::int32_t>(i);
}

// The record stays the owner. Adding others moves the unique_ptrs but not the objects, so the
// pointer holds until its own subrecord is removed.
TObjSubrecord* TObjRecord::rec(std::int32_t type) const {
  const auto it = index_.find(type);
  return it == index_.end() ? nullptr : subrecords_[static_cast<std::size_t>(it->second)].get();
}

// Also null when the type is present but its object is no TxObjSubrecord, so one null test covers
// both cases.
TxObjSubrecord* TObjRecord::recx(std::int32_t type) const { return dynamic_cast<TxObjSubrecord*>(rec(type)); }

TFmlaObjSubrecord* TObjRecord::recf(std::int32_t type) const {
  return dynamic_cast<TFmlaObjSubrecord*>(rec(type));
}

TPicFmlaObjSubrecord* TObjRecord::recpf() const {
  return dynamic_cast<TPicFmlaObjSubrecord*>(rec(ft::PictFmla));
}

// Data begins with the subrecord's own four-byte header, so type, id and flags stand at 4, 6 and
// 8. Each accessor asks for the size that covers its word, and a shorter FtCmo counts as a missing
// one.
std::int32_t TObjRecord::Get_ObjType() const {
  const TxObjSubrecord* cmo = Get_cmo();
  return cmo == nullptr || cmo->Data.size() < 6 ? -1 : cmo->GetWord(4);
}

std::int32_t TObjRecord::Get_ObjId() const {
  const TxObjSubrecord* cmo = Get_cmo();
  return cmo == nullptr || cmo->Data.size() < 8 ? 0 : cmo->GetWord(6);
}

void TObjRecord::Set_ObjId(std::int32_t id) {
  TxObjSubrecord* cmo = Get_cmo();
  if (cmo != nullptr && cmo->Data.size() >= 8) cmo->SetWord(6, id);
}

std::int32_t TObjRecord::Get_ObjFlags() const {
  const TxObjSubrecord* cmo = Get_cmo();
  return cmo == nullptr || cmo->Data.size() < 10 ? 0 : cmo->GetWord(8);
}

void TObjRecord::Set_ObjFlags(std::int32_t flags) {
  TxObjSubrecord* cmo = Get_cmo();
  if (cmo != nullptr && cmo->Data.size() >= 10) cmo->SetWord(8, flags);
}

// True when at least one bit of mask is set; a missing or short FtPioGrbit reads as all bits
// clear.
bool TObjRecord::GetPioGrBit(std::int32_t mask) const {
  const TxObjSubrecord* pio = recx(ft::PioGrbit);
  return pio != nullptr && pio->Data.size() >= 6 && (pio->GetWord(4) & mask) != 0;
}

// A missing FtPioGrbit is not created: the call then has no effect.
void TObjRecord::SetPioGrBit(std::int32_t mask, bool value) {
  TxObjSubrecord* pio = recx(ft::PioGrbit);
  if (pio != nullptr && pio->Data.size() >= 6) pio->SetBoolWord(4, mask, value);
}

bool TObjRecord::Get_IsAutoPic() const { return !Get_HasPictFormula() || GetPioGrBit(0x0001); }

bool TObjRecord::Get_IsActiveX() const { return Get_HasPictFormula() && GetPioGrBit(0x0010); }

// FtPioGrbit must be present, because a missing one would pass the last test as a clear bit.
// Cameras are ruled out separately since they have 0x0010 clear too.
bool TObjRecord::Get_IsOleObject() const {
  return Get_HasPictFormula() && !Get_IsCamera() && rec(ft::PioGrbit) != nullptr && !GetPioGrBit(0x0010);
}

// Here a missing FtPioGrbit does pass, as both bits read clear, and the formula subrecord decides.
bool TObjRecord::Get_IsCamera() const {
  const TPicFmlaObjSubrecord* pf = recpf();
  return !GetPioGrBit(0x0010) && !GetPioGrBit(0x0002) && pf != nullptr && pf->Get_IsCamera();
}

std::int32_t TObjRecord::GetCheckbox() const {
  const TxObjSubrecord* data = recx(ft::CblsData);
  if (data == nullptr || data->Data.size() < 6) return 2;
  const std::int32_t w = data->GetWord(4);
  return w == 0 || w == 1 ? w : 2;
}

// Compares with the raw word, not with GetCheckbox: a stored 5 already reads as 2, yet setting 2
// rewrites it and returns true. States other than 0 and 1 are stored as 2.
bool TObjRecord::SetCheckbox(std::int32_t state) {
  TxObjSubrecord* data = recx(ft::CblsData);
  if (data == nullptr || data->Data.size() < 6) return false;
  const std::int32_t w = state == 0 || state == 1 ? state : 2;
  if (data->GetWord(4) == w) return false;
  data->SetWord(4, w);
  return true;
}

// The stored bits mean that 3D is off, hence the inverted tests. The first subrecord that is
// present and long enough decides; with none, the answer is true.
bool TObjRecord::Get_Obj3D() const {
  if (const TxObjSubrecord* c = recx(ft::CblsData); c != nullptr && c->Data.size() >= 12)
    return (c->GetWord(10) & 1) == 0;
  if (const TxObjSubrecord* g = recx(ft::GboData); g != nullptr && g->Data.size() >= 10)
    return (g->GetWord(8) & 1) == 0;
  if (const TFmlaObjSubrecord* l = recf(ft::LbsData); l != nullptr && l->HasAfter(4))
    return (l->GetAfterWord(4) & 0x08) == 0;
  if (const TxObjSubrecord* s = recx(ft::Sbs); s != nullptr && s->Data.size() >= 23)
    return (s->Data[22] & 0x08) == 0;
  return true;
}

// Writes to each subrecord that has the bit, not just the one the getter would pick, so that they
// cannot disagree.
void TObjRecord::Set_Obj3D(bool value) {
  if (TxObjSubrecord* c = recx(ft::CblsData); c != nullptr && c->Data.size() >= 12)
    c->SetBoolWord(10, 1, !value);
  if (TxObjSubrecord* g = recx(ft::GboData); g != nullptr && g->Data.size() >= 10)
    g->SetBoolWord(8, 1, !value);
  if (TFmlaObjSubrecord* l = recf(ft::LbsData); l != nullptr && l->HasAfter(4))
    l->SetAfterBoolWord(4, 0x08, !value);
  if (TxObjSubrecord* s = recx(ft::Sbs); s != nullptr && s->Data.size() >= 23)
    s->Data[22] = static_cast<std::uint8_t>(value ? (s->Data[22] & ~0x08) : (s->Data[22] | 0x08));
}

bool TObjRecord::IsAutoFilter() const {
  const TFmlaObjSubrecord* l = recf(ft::LbsData);
  return l != nullptr && l->IsAutoFilter();
}

bool TObjRecord::IsSpecialDropdown() const {
  const TFmlaObjSubrecord* l = recf(ft::LbsData);
  return l != nullptr && l->IsSpecialDropdown();
}

// Gives a new subrecord the bytes that parsing takes from the length word. The other formula types
// get none, because their formula's size word stands there.
std::vector<std::uint8_t> TObjRecord::CalcBefore(std::int32_t type) {
  if (type == ft::PictFmla) return {0, 0};
  if (type == ft::LbsData) return {0xEE, 0x1F};
  return {};
}

std::vector<std::uint8_t> TObjRecord::CalcAfter(std::int32_t type) {
  if (type == ft::LbsData) return {0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0};
  return {};
}

// An existing subrecord just gets new tokens. Otherwise one is built with default bytes around the
// formula, in the same class that parsing would use, and Add finds its place.
void TObjRecord::SetObjectFormula(std::int32_t type, std::unique_ptr<TParsedTokenList> tokens) {
  if (TFmlaObjSubrecord* f = recf(type); f != nullptr) {
    f->SetFormula(std::move(tokens));
    return;
  }
  auto formula = std::make_unique<TObjFormula>(std::move(tokens));
  if (type == ft::LbsData)
    Add(std::make_unique<TLbsDataSubrecord>(std::move(formula), CalcBefore(type), CalcAfter(type),
                                            std::vector<bool>()));
  else
    Add(std::make_unique<TFmlaObjSubrecord>(type, std::move(formula), CalcBefore(type), CalcAfter(type)));
}

void TObjRecord::RemoveFmla(std::int32_t type) {
  TFmlaObjSubrecord* f = recf(type);
  if (f == nullptr) return;
  // A subrecord that has to stay in the record loses its tokens only.
  if (!f->CanBeFullyRemoved()) {
    f->RemoveTokens();
    return;
  }
  // The lookup by at cannot throw, since recf has just found the type through the same map. f
  // dangles after the erase.
  subrecords_.erase(subrecords_.begin() + index_.at(type));
  Reindex();
}

// Works on an existing picture formula only; with none, the tokens are dropped. AddPicFmla and
// AddPicFmlaCamera create one and, through Add, fail if there is one already.
void TObjRecord::SetPictFormula(std::unique_ptr<TParsedTokenList> tokens, bool range) {
  TPicFmlaObjSubrecord* pf = recpf();
  if (pf == nullptr) return;
  if (range)
    pf->SetRangeFormula(std::move(tokens));
  else
    pf->SetAddressFormula(std::move(tokens));
}

void TObjRecord::RemovePictFmla(bool range) {
  if (TPicFmlaObjSubrecord* pf = recpf(); pf != nullptr) pf->RemoveLinks(range);
}

void TObjRecord::AddPicFmla(const std::u16string& className, TPartsAndRelationships* relatedParts,
                            std::unique_ptr<TParsedTokenList> link,
                            std::unique_ptr<TParsedTokenList> listRange) {
  Add(TPicFmlaObjSubrecord::CreateBlank(className, relatedParts, std::move(link), std::move(listRange)));
}

void TObjRecord::AddPicFmlaCamera(std::unique_ptr<TParsedTokenList> formula) {
  Add(TPicFmlaObjSubrecord::CreateCamera(std::move(formula)));
}

TPartsAndRelationships* TObjRecord::GetRelatedParts() const {
  const TPicFmlaObjSubrecord* pf = recpf();
  return pf == nullptr ? nullptr : pf->GetRelatedParts();
}

bool TObjRecord::ObjsHaveExternRefs() const {
  return std::any_of(subrecords_.begin(), subrecords_.end(),
                     [](const auto& s) { return s->HasExternRefs(); });
}

void TObjRecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                  const TSheetInfo* sheetInfo) {
  for (auto& s : subrecords_) s->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
}

void TObjRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                    const TSheetInfo* sheetInfo) {
  for (auto& s : subrecords_) s->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TObjRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                                  const TSheetInfo* sheetInfo) {
  for (auto& s : subrecords_) s->ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
}

void TObjRecord::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  for (auto& s : subrecords_) s->ArrangeCopySheet(sheetInfo);
}

void TObjRecord::UpdateDeletedRanges(TDeletedRanges& deleted) {
  for (auto& s : subrecords_) s->UpdateDeletedRanges(deleted);
}

// The source is already in order, so the clones are appended without Add's search. Reindex must
// follow, or lookups on the copy would find nothing.
std::unique_ptr<TBaseRecord> TObjRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  auto copy = std::make_unique<TObjRecord>();
  for (const auto& s : subrecords_) copy->subrecords_.push_back(s->Clone(sheetInfo));
  copy->Reindex();
  return copy;
}

std::unique_ptr<TBaseRecord> TObjRecord::MemberwiseClone() const { return DoCopyTo(nullptr); }

// The size goes out before the content, so TotalSizeNoHeaders must match what the subrecords
// write. As start is taken after the header, each subrecord is told its offset within the body, 0
// for the first.
void TObjRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  stream.WriteHeader(static_cast<std::uint16_t>(kObjRecordId),
                     static_cast<std::uint16_t>(TotalSizeNoHeaders()));
  const std::int64_t start = stream.Get_Position();
  for (const auto& s : subrecords_)
    s->SaveToStream(stream, saveData, static_cast<std::int32_t>(stream.Get_Position() - start));
}

std::int32_t TObjRecord::TotalSizeNoHeaders() const {
  std::int32_t size = 0;
  for (const auto& s : subrecords_) size += s->TotalSize();
  return size;
}

}  // namespace tabulon
