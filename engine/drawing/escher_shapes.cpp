/*
 * Holds the records that make up shapes and groups, and keeps the links between them valid.
 * Constructors and copies enter themselves in the drawing cache or in their shape container, and
 * destructors clear such a link only while it still points to them. For saving, shape containers
 * drop charts that exist only in xlsx, groups remember their size for the length of one save pass,
 * and shape types without a file type are swapped for a near one while they are written. The size,
 * split and save methods must agree on the same bytes, because the sizes are written ahead of the
 * content.
 */
#include "engine/drawing/escher_shapes.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/break_list.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_bytes.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_dgg.h"
#include "engine/drawing/escher_rules.h"

namespace tabulon {

using escher::GetU32;
using escher::SetU32;

namespace {

// Null both for no parent and for a parent of another kind, so a record placed elsewhere simply
// stays unlinked.
TEscherSpContainerRecord* ShapeContainerOf(TEscherContainerRecord* parent) {
  return parent == nullptr ? nullptr : parent->AsSpContainer();
}

// The engine's preset types without a file type.
constexpr std::int32_t kFirstOwnShapeType = 1000;
constexpr std::int32_t kRightArrow = 1021;
constexpr std::int32_t kTrapezoid2007 = 1047;
constexpr std::int32_t kArrow = 13;
constexpr std::int32_t kTrapezoid = 8;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEscherSpContainerRecord

std::unique_ptr<TEscherRecord> TEscherSpContainerRecord::MemberwiseClone() const {
  // The links are left empty: the copied children set them in the copy.
  return std::unique_ptr<TEscherRecord>(new TEscherSpContainerRecord(*this));
}

// A container with an xlsx-only chart writes nothing at all. SplitRecords and TotalSizeNoSplit
// make the same test; if one of the three differed, the sizes in the enclosing headers would no
// longer match the bytes that follow.
void TEscherSpContainerRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) {
  if (IsXlsxChart()) return;
  // Not a chart: the size is the children's, without asking for the chart again.
  SaveContainer(stream, saveData, breaks, TEscherContainerRecord::TotalSizeNoSplit());
}

void TEscherSpContainerRecord::SplitRecords(std::int32_t context, std::int32_t& nextPos,
                                            std::int32_t extraLen, std::int32_t continueId,
                                            TBreakList* breaks, std::int32_t& pendingId,
                                            std::int64_t& realPos) {
  if (IsXlsxChart()) return;
  TEscherContainerRecord::SplitRecords(context, nextPos, extraLen, continueId, breaks, pendingId, realPos);
}

std::int64_t TEscherSpContainerRecord::TotalSizeNoSplit() const {
  return IsXlsxChart() ? 0 : TEscherContainerRecord::TotalSizeNoSplit();
}

// A shape without a client anchor, such as one placed inside a group, reports row 0.
std::int32_t TEscherSpContainerRecord::Get_Row() const {
  return ClientAnchor == nullptr ? 0 : ClientAnchor->Row1;
}

// The search for the client atom is cached in objAtom_ and repeated only when the child list
// reports a change. The pointer is reset first, so an atom that has been removed does not linger;
// the first child that is a client record wins.
TBaseClientData* TEscherSpContainerRecord::ObjData() const {
  if (ContainedRecords.TakeChanged()) {
    objAtom_ = nullptr;
    for (const auto& r : ContainedRecords.Items()) {
      // The id first: the cast is dear.
      if (r != nullptr && r->Id == kEscherClientDataId) objAtom_ = r->AsClientRecord();
      if (objAtom_ != nullptr) break;
    }
  }
  // Only the atom is cached; its data is asked for on each call, so data replaced within the same
  // atom is seen.
  return objAtom_ == nullptr ? nullptr : objAtom_->ClientData();
}

// No client data means no chart, so plain shapes are saved normally.
bool TEscherSpContainerRecord::IsXlsxChart() const {
  const TBaseClientData* data = ObjData();
  return data != nullptr && data->IsXlsxChart();
}

// ---------------------------------------------------------------------------------------------
// TEscherSavePass

namespace {

// Numbers are drawn from one counter for every thread: a tree saved on two threads in turn never
// finds the other pass's number.
std::atomic<std::uint32_t> lastSavePass{0};
// Each thread has its own open pass, and 0 means that none is open.
thread_local std::uint32_t currentSavePass = 0;

}  // namespace

// The pass that was open is remembered, so passes can nest: with 5 open, an inner pass runs as 6
// and its end brings back 5.
TEscherSavePass::TEscherSavePass() : previous_(currentSavePass) {
  // fetch_add returns the old value, hence the + 1. Relaxed order is enough because only the
  // uniqueness of the number matters, not the order of other memory accesses.
  std::uint32_t pass = lastSavePass.fetch_add(1, std::memory_order_relaxed) + 1;
  // 0 means no pass; after a wrap the next number serves.
  if (pass == 0) pass = lastSavePass.fetch_add(1, std::memory_order_relaxed) + 1;
  currentSavePass = pass;
}

// Restores a plain saved number, so nested passes must end in reverse order and on the thread that
// began them.
TEscherSavePass::~TEscherSavePass() { currentSavePass = previous_; }

std::uint32_t TEscherSavePass::Current() { return currentSavePass; }

// ---------------------------------------------------------------------------------------------
// TEscherSpgrContainerRecord

TEscherSpgrContainerRecord::TEscherSpgrContainerRecord(const TEscherRecordHeader& header,
                                                       TEscherDwgGroupCache* groupCache,
                                                       TCoreEscherDwgCache* dwgCache,
                                                       TEscherContainerRecord* parent)
    : TEscherContainerRecord(header, groupCache, dwgCache, parent) {
  // The first group container made for a drawing becomes its patriarch. The loader makes parents
  // before children, so the outermost group gets the slot and nested ones find it taken.
  if (DwgCache != nullptr && DwgCache->GetPatriarch() == nullptr) DwgCache->SetPatriarch(this);
}

TEscherSpgrContainerRecord::~TEscherSpgrContainerRecord() {
  // A nested group is not the patriarch and must leave the slot as it is.
  if (DwgCache != nullptr && DwgCache->GetPatriarch() == this) DwgCache->SetPatriarch(nullptr);
}

std::unique_ptr<TEscherRecord> TEscherSpgrContainerRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherSpgrContainerRecord(*this));
}

// A size found once in a pass is returned again without walking the children, which saves repeated
// sums when groups are nested. The tree must therefore not change while a pass is open, or a stale
// size would be used. Outside a pass the size is computed on every call.
std::int64_t TEscherSpgrContainerRecord::TotalSizeNoSplit() const {
  const std::uint32_t pass = TEscherSavePass::Current();
  if (pass != 0 && sizePass_ == pass) return passSize_;
  const std::int64_t total = TEscherContainerRecord::TotalSizeNoSplit();
  KeepPassSize(total);
  return total;
}

void TEscherSpgrContainerRecord::KeepPassSize(std::int64_t total) const {
  const std::uint32_t pass = TEscherSavePass::Current();
  // Nothing is kept outside a pass, since 0 would then look like a valid number. A total beyond
  // the 32-bit field is not kept either and is summed again on each request.
  if (pass != 0 && total <= std::numeric_limits<std::int32_t>::max()) {
    passSize_ = static_cast<std::int32_t>(total);
    sizePass_ = pass;
  }
}

void TEscherSpgrContainerRecord::SplitRecords(std::int32_t context, std::int32_t& nextPos,
                                              std::int32_t extraLen, std::int32_t continueId,
                                              TBreakList* breaks, std::int32_t& pendingId,
                                              std::int64_t& realPos) {
  // The growth of the break list's byte count across the children gives the size of this group
  // without a second walk: 1000 before and 1480 after means 480. That value is then ready for
  // TotalSizeNoSplit in the same pass. Without a break list there is nothing to measure.
  const std::int64_t before = breaks == nullptr ? 0 : breaks->OfficeArtBytes();
  TEscherContainerRecord::SplitRecords(context, nextPos, extraLen, continueId, breaks, pendingId, realPos);
  if (breaks != nullptr) KeepPassSize(breaks->OfficeArtBytes() - before);
}

std::unique_ptr<TEscherRecord> TEscherSpgrContainerRecord::DoCopyTo(std::int32_t rowOffset,
                                                                    std::int32_t colOffset,
                                                                    TCoreEscherDwgCache* newDwgCache,
                                                                    TEscherDwgGroupCache* newGroupCache,
                                                                    TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TEscherRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  // Cloning does not go through the constructor that claims the slot, so the copy of a patriarch
  // claims it here, before its children are copied. A nested group never claims it, and a target
  // drawing that already has a patriarch keeps it.
  const bool wasPatriarch = DwgCache != nullptr && DwgCache->GetPatriarch() == this;
  if (wasPatriarch && newDwgCache != nullptr && newDwgCache->GetPatriarch() == nullptr)
    newDwgCache->SetPatriarch(static_cast<TEscherContainerRecord*>(copy.get()));
  CopyChildrenTo(static_cast<TEscherContainerRecord&>(*copy), rowOffset, colOffset, newDwgCache,
                 newGroupCache, sheetInfo);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// TEscherSpRecord

TEscherSpRecord::TEscherSpRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                 TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(header, groupCache, dwgCache, parent) {
  Init();
}

// A record that holds just an id and belongs to no drawing. Init is not called, so it is
// registered nowhere, and with a body of four bytes Get_Flags gives 0 and Set_Flags has no effect.
TEscherSpRecord::TEscherSpRecord(std::int64_t shapeId)
    : TEscherDataRecord(TEscherRecordHeader{0, 0, 0}, nullptr, nullptr, nullptr) {
  SetBody(std::vector<std::uint8_t>(4, 0));
  Set_ShapeId(shapeId);
}

TEscherSpRecord::TEscherSpRecord(std::int32_t pre, std::int64_t shapeId, TEscherDwgGroupCache* groupCache,
                                 TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent, bool group,
                                 bool child, bool patriarch, bool hasShapeType, bool hasAnchor)
    : TEscherDataRecord(
          TEscherRecordHeader{static_cast<std::uint16_t>(pre), static_cast<std::uint16_t>(kEscherSpId), 0},
          groupCache, dwgCache, parent) {
  // The body must exist before the setters run, as they ignore one that is too short: the id takes
  // bytes 0 to 3 and the flags bytes 4 to 7.
  SetBody(std::vector<std::uint8_t>(8, 0));
  Set_ShapeId(shapeId);
  Set_Flags((group ? kGroup : 0) | (child ? kChild : 0) | (patriarch ? kPatriarch : 0) |
            (hasShapeType ? kHasShapeType : 0) | (hasAnchor ? kHasAnchor : 0));
  // Comes last, so that the shape already has its id when it enters the drawing's list. The
  // loading constructor has no body yet at this point, and LoadBiff8 reports the id later.
  Init();
}

// Registers the shape and links it to its container. The bit records that the registration took
// place, so the destructor undoes only what was done here.
void TEscherSpRecord::Init() {
  if (DwgCache != nullptr) {
    DwgCache->AddShape(this);
    ownBits_ |= kRegisteredBit;
  }
  if (TEscherSpContainerRecord* c = ShapeContainerOf(Parent)) c->SP = this;
}

TEscherSpRecord::~TEscherSpRecord() {
  if (TEscherSpContainerRecord* c = ShapeContainerOf(Parent); c != nullptr && c->SP == this) c->SP = nullptr;
  // Registered is tested first, as it implies a cache. While the whole drawing is being destroyed,
  // the upkeep for single shapes is skipped, because the records it would touch may be gone
  // already.
  if (!Registered() || DwgCache->Destroying) return;
  if (TEscherDgRecord* dg = DwgCache->GetDg()) dg->DecShapeCount();
  // The rules must let go of this shape now, since they hold plain pointers to it; rules that
  // become useless are deleted on the way.
  if (TEscherSolverContainerRecord* solver = DwgCache->GetSolver()) solver->DeleteRef(*this);
  DwgCache->RemoveShape(this);
}

std::unique_ptr<TEscherRecord> TEscherSpRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherSpRecord(*this));
}

std::unique_ptr<TEscherRecord> TEscherSpRecord::DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                                         TCoreEscherDwgCache* newDwgCache,
                                                         TEscherDwgGroupCache* newGroupCache,
                                                         TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TEscherDataRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  auto& sp = static_cast<TEscherSpRecord&>(*copy);
  // The clone has to be registered before it gets its id, so that Set_ShapeId can tell the
  // drawing's list about the change.
  sp.Init();
  TEscherDgRecord* dg = newDwgCache == nullptr ? nullptr : newDwgCache->GetDg();
  // The id comes from the target drawing's own counter, which keeps it distinct from the shapes
  // there. Without a drawing record the copy is not given a new id.
  if (dg != nullptr) sp.Set_ShapeId(dg->IncMaxShapeId());
  return copy;
}

void TEscherSpRecord::LoadBiff8(std::span<const std::uint8_t> body) {
  // 8 bytes are the shape id and the flags.
  if (body.size() < 8) XlsMessages::ThrowException(XlsErr{20});
  // The body is complete: the drawing's shape list keeps the id from now.
  if (Registered()) DwgCache->ShapeIdChanged(this, Get_ShapeId());
}

// Types below 1000 are written as they are. For an own type the header and flags are changed just
// for the write and then put back, so the record in memory keeps its real type.
void TEscherSpRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) {
  const std::int32_t type = Get_ShapeType();
  if (type < kFirstOwnShapeType) {
    TEscherDataRecord::SaveToStream(stream, saveData, breaks);
    return;
  }
  const std::int32_t savedPre = Pre;
  const std::uint32_t savedFlags = Get_Flags();
  // Own types other than the two named ones are written with type 0.
  const std::int32_t fileType = type == kRightArrow ? kArrow : (type == kTrapezoid2007 ? kTrapezoid : 0);
  // The low four bits, the version, are kept and the type goes above them: for 1021 with version 2
  // the result is (13 << 4) | 2 = 0xD2.
  Pre = (Pre & 0xF) | (fileType << 4);
  // The file's trapezoid stands the other way up, so the vertical flip is toggled rather than set:
  // a shape that was already flipped is written unflipped.
  if (type == kTrapezoid2007) Set_Flags(savedFlags ^ kFlipV);
  try {
    TEscherDataRecord::SaveToStream(stream, saveData, breaks);
  } catch (...) {
    Pre = savedPre;
    Set_Flags(savedFlags);
    throw;
  }
  Pre = savedPre;
  Set_Flags(savedFlags);
}

std::int64_t TEscherSpRecord::Get_ShapeId() const { return Data.size() >= 4 ? GetU32(Data, 0) : 0; }

// Ignored for a body without room for an id. The list is told the id as read back from the bytes,
// that is, after the cut to 32 bits.
void TEscherSpRecord::Set_ShapeId(std::int64_t value) {
  if (Data.size() < 4) return;
  SetU32(Data, 0, static_cast<std::uint32_t>(value));
  if (Registered()) DwgCache->ShapeIdChanged(this, Get_ShapeId());
}

std::uint32_t TEscherSpRecord::Get_Flags() const { return Data.size() >= 8 ? GetU32(Data, 4) : 0; }

void TEscherSpRecord::Set_Flags(std::uint32_t value) {
  if (Data.size() >= 8) SetU32(Data, 4, value);
}

// ---------------------------------------------------------------------------------------------
// TEscherBaseChildAnchorRecord

TEscherBaseChildAnchorRecord::TEscherBaseChildAnchorRecord(const TEscherRecordHeader& header,
                                                           TEscherDwgGroupCache* groupCache,
                                                           TCoreEscherDwgCache* dwgCache,
                                                           TEscherContainerRecord* parent)
    : TEscherRecord(header, groupCache, dwgCache, parent) {}

// Makes a group shape record rather than an anchor: the header has the Spgr id, version 1 and a
// body of 16 bytes.
TEscherBaseChildAnchorRecord::TEscherBaseChildAnchorRecord(TEscherDwgGroupCache* groupCache,
                                                           TCoreEscherDwgCache* dwgCache,
                                                           TEscherContainerRecord* parent, std::int64_t left,
                                                           std::int64_t top, std::int64_t width,
                                                           std::int64_t height)
    : TEscherRecord(TEscherRecordHeader{1, static_cast<std::uint16_t>(kEscherSpgrId), 16}, groupCache,
                    dwgCache, parent) {
  SetRect(left, top, width, height);
}

TEscherBaseChildAnchorRecord::TEscherBaseChildAnchorRecord(const TEscherBaseChildAnchorRecord& source)
    : TEscherRecord(source),
      Left(source.Left),
      Top(source.Top),
      Right(source.Right),
      Bottom(source.Bottom),
      tail_(source.tail_) {}

// Takes a width and height but stores the right and bottom edges: left 100 and width 50 give right
// 150. The size becomes exactly 16, so any tail read earlier is cut off when the record is saved.
void TEscherBaseChildAnchorRecord::SetRect(std::int64_t left, std::int64_t top, std::int64_t width,
                                           std::int64_t height) {
  Left = left;
  Top = top;
  Right = left + width;
  Bottom = top + height;
  TotalDataSize = LoadedDataSize = 16;
}

std::unique_ptr<TEscherRecord> TEscherBaseChildAnchorRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherBaseChildAnchorRecord(*this));
}

void TEscherBaseChildAnchorRecord::LoadBiff8(std::span<const std::uint8_t> body) {
  if (body.size() < 16) XlsMessages::ThrowException(XlsErr{20});
  std::vector<std::uint8_t> v(body.begin(), body.begin() + 16);
  // The cast to a signed 32-bit value keeps negative coordinates: 0xFFFFFFFF becomes -1, not
  // 4294967295.
  Left = static_cast<std::int32_t>(GetU32(v, 0));
  Top = static_cast<std::int32_t>(GetU32(v, 4));
  Right = static_cast<std::int32_t>(GetU32(v, 8));
  Bottom = static_cast<std::int32_t>(GetU32(v, 12));
  // Bytes past the four coordinates are not interpreted, only kept to be written back.
  tail_.assign(body.begin() + 16, body.end());
}

// Coordinates are 64-bit in memory but 32-bit in the file. Values out of range are pinned to the
// nearest limit instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
std::array<std::int32_t, 4> TEscherBaseChildAnchorRecord::MakeBounds(
    const std::array<std::int64_t, 4>& bounds) {
  std::array<std::int32_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i)
    out[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        bounds[i], std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  return out;
}

void TEscherBaseChildAnchorRecord::SaveToStream(IDataStream& stream, TSaveData& saveData,
                                                TBreakList* breaks) {
  TEscherRecord::SaveToStream(stream, saveData, breaks);
  std::vector<std::uint8_t> body(16, 0);
  const std::array<std::int32_t, 4> b = MakeBounds(Get_Bounds64());
  for (std::size_t i = 0; i < 4; ++i) SetU32(body, 4 * i, static_cast<std::uint32_t>(b[i]));
  body.insert(body.end(), tail_.begin(), tail_.end());
  // The body is cut or padded with zeros to the size that the header announced, so the records
  // after it stay aligned.
  body.resize(static_cast<std::size_t>(TotalDataSize), 0);
  WriteSplit(stream, saveData, breaks, body);
}

void TEscherBaseChildAnchorRecord::SplitRecords(std::int32_t context, std::int32_t& nextPos,
                                                std::int32_t extraLen, std::int32_t continueId,
                                                TBreakList* breaks, std::int32_t& pendingId,
                                                std::int64_t& realPos) {
  // Counts TotalDataSize, the same length that SaveToStream writes, so the planned breaks fall
  // where the bytes really go.
  SplitHeaderAndBody(TotalDataSize, nextPos, extraLen, continueId, breaks, pendingId, realPos);
}

// A record of another class gives -1. Otherwise the base comparison decides first, then the first
// bound that differs. The tail bytes take no part, so two records that differ only there compare
// as equal.
std::int32_t TEscherBaseChildAnchorRecord::CompareRec(const TEscherRecord& other) const {
  const auto* o = dynamic_cast<const TEscherBaseChildAnchorRecord*>(&other);
  if (o == nullptr) return -1;
  if (std::int32_t c = TEscherRecord::CompareRec(other)) return c;
  const std::array<std::int64_t, 4> a = Get_Bounds64(), b = o->Get_Bounds64();
  for (std::size_t i = 0; i < 4; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

std::unique_ptr<TEscherRecord> TEscherSpgrRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherSpgrRecord(*this));
}

// ---------------------------------------------------------------------------------------------
// TEscherChildAnchorRecord

TEscherChildAnchorRecord::TEscherChildAnchorRecord(const TEscherRecordHeader& header,
                                                   TEscherDwgGroupCache* groupCache,
                                                   TCoreEscherDwgCache* dwgCache,
                                                   TEscherContainerRecord* parent)
    : TEscherBaseChildAnchorRecord(header, groupCache, dwgCache, parent) {
  Link();
}

TEscherChildAnchorRecord::~TEscherChildAnchorRecord() {
  // The link may already belong to another anchor of the same container, for instance one made
  // later, and is then left alone.
  if (TEscherSpContainerRecord* c = ShapeContainerOf(Parent); c != nullptr && c->ChildAnchor == this)
    c->ChildAnchor = nullptr;
}

void TEscherChildAnchorRecord::Link() {
  if (TEscherSpContainerRecord* c = ShapeContainerOf(Parent)) c->ChildAnchor = this;
}

// The constructor already links the new anchor to parent, but only by a plain pointer. Ownership
// goes to the caller, who has to add the record to the container; if it is dropped instead, its
// destructor clears the link.
std::unique_ptr<TEscherChildAnchorRecord> TEscherChildAnchorRecord::CreateFromData(
    TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent,
    std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
  auto r = std::make_unique<TEscherChildAnchorRecord>(
      TEscherRecordHeader{0, static_cast<std::uint16_t>(kEscherChildAnchorId), 16}, groupCache, dwgCache,
      parent);
  r->SetRect(left, top, width, height);
  return r;
}

std::unique_ptr<TEscherRecord> TEscherChildAnchorRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherChildAnchorRecord(*this));
}

std::unique_ptr<TEscherRecord> TEscherChildAnchorRecord::DoCopyTo(std::int32_t rowOffset,
                                                                  std::int32_t colOffset,
                                                                  TCoreEscherDwgCache* newDwgCache,
                                                                  TEscherDwgGroupCache* newGroupCache,
                                                                  TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TEscherRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  // A clone does not pass through the constructor that links, so the copy has to do it here, or
  // its shape container would have no child anchor.
  static_cast<TEscherChildAnchorRecord&>(*copy).Link();
  return copy;
}

}  // namespace tabulon
