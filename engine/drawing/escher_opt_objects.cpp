// What a property table answers from the records beside it in its shape container: the object
// record and text object, the kind of OLE or control object, the row and the anchor.
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/graphics/graphics_factory.h"

namespace tabulon {

namespace {

// Answers questions about a shape that its property table cannot settle alone, by going through
// Parent to the records beside it. The object queries fetch the client data through GetObj or
// GetTXO and give false, null or a null range when there is none. Row and anchor access needs a
// patriarch and a client anchor; without them reads give zeros, unless a row override answers
// first, and writes do nothing. The crop accessors differ in that they work on the table's own
// properties 256 to 259.
constexpr std::int32_t kClientTextboxId = 0xF00D;
constexpr std::int32_t kPictureFormulaSubrecord = 9;

// The first client record with the wanted id settles the answer: if its data is missing or of
// another kind the result is null, and later records are not tried. A null parent, or one that is
// not a shape container, fails the cast and also gives null.
TBaseClientData* OptAtomData(const TEscherContainerRecord* parent, std::int32_t atomId, TClientType kind) {
  const auto* c = dynamic_cast<const TEscherSpContainerRecord*>(parent);
  if (c == nullptr) return nullptr;
  for (std::int32_t i = 0; i < c->ContainedRecords.Count(); ++i) {
    const auto* atom = dynamic_cast<const TEscherClientRecord*>(c->ContainedRecords[i]);
    if (atom == nullptr || atom->Id != atomId) continue;
    TBaseClientData* data = atom->ClientData();
    return data != nullptr && data->ObjRecord() == kind ? data : nullptr;
  }
  return nullptr;
}

}  // namespace

TBaseClientData* TEscherOPTRecord::GetObj() const {
  return OptAtomData(Parent, kEscherClientDataId, TClientType::Obj);
}

TBaseClientData* TEscherOPTRecord::GetTXO() const {
  return OptAtomData(Parent, kClientTextboxId, TClientType::Txo);
}

bool TEscherOPTRecord::Get_IsOleIcon() const {
  const TBaseClientData* obj = GetObj();
  return obj != nullptr && obj->IsOleIcon();
}

bool TEscherOPTRecord::Get_IsOleDDE() const {
  const TBaseClientData* obj = GetObj();
  return obj != nullptr && obj->IsOleDDE();
}

bool TEscherOPTRecord::Get_IsOleAutoload() const {
  const TBaseClientData* obj = GetObj();
  return obj != nullptr && obj->IsOleAutoload();
}

bool TEscherOPTRecord::Get_IsActiveXWithData() const {
  const TBaseClientData* obj = GetObj();
  return obj != nullptr && obj->IsActiveXWithData();
}

bool TEscherOPTRecord::Get_IsFormControl() const {
  const TBaseClientData* obj = GetObj();
  return obj != nullptr && obj->IsFormControl();
}

bool TEscherOPTRecord::Get_IsOleObject() const {
  const TBaseClientData* obj = GetObj();
  return obj != nullptr && obj->IsOleObject();
}

bool TEscherOPTRecord::Get_IsActiveXOrFormControl() const {
  const TBaseClientData* obj = GetObj();
  return obj != nullptr && obj->IsActiveXOrFormControl();
}

TPartsAndRelationships* TEscherOPTRecord::GetRelatedParts() const {
  const TBaseClientData* obj = GetObj();
  return obj == nullptr ? nullptr : obj->GetRelatedParts();
}

// Only a camera object yields a range; for other objects the subrecord is not even looked up.
TCellAddressRange TEscherOPTRecord::GetImageLink(TExcelFile* workbook) const {
  const TBaseClientData* obj = GetObj();
  if (obj == nullptr || !obj->IsCamera()) return TCellAddressRange::Null();
  return obj->GetObjectInputRange(workbook, kPictureFormulaSubrecord);
}

// The override is tested first, so it holds even for a table with no patriarch or anchor. A result
// of 0 is ambiguous: it can be a real row or mean that nothing was found.
std::int32_t TEscherOPTRecord::Get_Row() const {
  if (const std::optional<std::int32_t> row = RowOverride()) return *row;
  if (Patriarch() == nullptr) return 0;
  const auto* c = dynamic_cast<const TEscherSpContainerRecord*>(Parent);
  if (c == nullptr || c->ClientAnchor == nullptr) return 0;
  return c->Get_Row();
}

namespace {

// The shape's client anchor when the drawing has its patriarch; null otherwise.
TEscherBaseClientAnchorRecord* OptClientAnchor(const TEscherOPTRecord& opt) {
  if (opt.Patriarch() == nullptr) return nullptr;
  const auto* c = dynamic_cast<const TEscherSpContainerRecord*>(opt.Parent);
  return c == nullptr ? nullptr : c->ClientAnchor;
}

// Callers deal with a missing anchor themselves; here an anchor of the wrong type throws
// EInvalidCast, so setting a cell anchor on a shape with a header anchor fails loudly instead of
// being ignored.
template <typename T>
T& OptAnchorAs(TEscherBaseClientAnchorRecord& anchor) {
  auto* typed = dynamic_cast<T*>(&anchor);
  if (typed == nullptr) throw EInvalidCast();
  return *typed;
}

}  // namespace

TCropArea TEscherOPTRecord::Get_CropArea() const {
  return TCropArea::Create(GetInt(256, 0), GetInt(257, 0), GetInt(258, 0), GetInt(259, 0));
}

// The ids run top, bottom, left, right, so 257 is the bottom and 258 the left, although the left
// is set second here. A null area removes all four properties.
void TEscherOPTRecord::Set_CropArea(const TCropArea& area) {
  if (area.IsNull()) {
    RemoveProperties(256, 259);
    return;
  }
  SetIntProperty(256, area.CropFromTop, 0);
  SetIntProperty(258, area.CropFromLeft, 0);
  SetIntProperty(257, area.CropFromBottom, 0);
  SetIntProperty(259, area.CropFromRight, 0);
}

THeaderOrFooterAnchor TEscherOPTRecord::GetHeaderAnchor() const {
  TEscherBaseClientAnchorRecord* anchor = OptClientAnchor(*this);
  if (anchor == nullptr) return THeaderOrFooterAnchor::Create(0, 0);
  return OptAnchorAs<TEscherHeaderAnchorRecord>(*anchor).GetHeaderAnchor();
}

void TEscherOPTRecord::SetAnchor(const TClientAnchor& value, TSheet* sheet) {
  TEscherBaseClientAnchorRecord* anchor = OptClientAnchor(*this);
  if (anchor != nullptr) OptAnchorAs<TEscherImageAnchorRecord>(*anchor).SetAnchor(value, sheet);
}

void TEscherOPTRecord::SetAnchor(const THeaderOrFooterAnchor& value) {
  TEscherBaseClientAnchorRecord* anchor = OptClientAnchor(*this);
  if (anchor != nullptr) OptAnchorAs<TEscherHeaderAnchorRecord>(*anchor).SetAnchor(value);
}

}  // namespace tabulon
