/*
 * Keeps the rules of a drawing in step with its shapes through load, copy and delete. Each rule
 * stores ids in its bytes; rules that name shapes also hold pointers to them, and both are changed
 * together. The solver container registers itself in the drawing cache, where rules and dying
 * shapes find it, and it holds the highest rule id from which copies are numbered. FixPointers has
 * to run after the shapes are loaded and before any delete or copy, because those steps follow the
 * pointers, not the ids.
 */
#include "engine/drawing/escher_rules.h"

#include "engine/core/messages.h"
#include "engine/core/model_bases.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bytes.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_shapes.h"

namespace tabulon {

using escher::GetU32;
using escher::SetU32;

// ---------------------------------------------------------------------------------------------
// TRuleRecord

std::int64_t TRuleRecord::IdAt(std::size_t pos) const {
  // A body too short for the four bytes reads as 0, the same value that is stored for a link
  // without a shape.
  return Data.size() >= pos + 4 ? GetU32(Data, pos) : 0;
}

// Does nothing when the body is too short, and keeps only the low 32 bits: 0x100000005 is stored
// as 5.
void TRuleRecord::SetIdAt(std::size_t pos, std::int64_t value) {
  if (Data.size() >= pos + 4) SetU32(Data, pos, static_cast<std::uint32_t>(value));
}

// The rule id takes the first four bytes of the body; shape ids, where a rule has them, start at
// byte 4.
std::int64_t TRuleRecord::Get_RuleId() const { return IdAt(0); }

void TRuleRecord::Set_RuleId(std::int64_t value) { SetIdAt(0, value); }

// Null for a rule outside a drawing as well as for a drawing without a solver, so callers test the
// result before using it.
TEscherSolverContainerRecord* TRuleRecord::Solver() const {
  return DwgCache == nullptr ? nullptr : DwgCache->GetSolver();
}

TEscherSpRecord* TRuleRecord::FindShape(std::int64_t shapeId) const {
  return DwgCache == nullptr ? nullptr : DwgCache->FindShape(shapeId);
}

namespace {

// The copy of a linked shape in this copy generation, and its id (0 without a copy).
TEscherSpRecord* CopiedShape(TEscherSpRecord* source, TSheetInfo& sheetInfo, std::int64_t& id) {
  // The generation selects the copy made by the copy operation now running. Shapes must be copied
  // before the rules that name them, or no copy is found here and the link ends up null with id 0.
  auto* copy = dynamic_cast<TEscherSpRecord*>(source->Get_CopiedTo(sheetInfo.CopiedGen()));
  id = copy == nullptr ? 0 : copy->Get_ShapeId();
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEscherSolverContainerRecord

TEscherSolverContainerRecord::TEscherSolverContainerRecord(const TEscherRecordHeader& header,
                                                           TEscherDwgGroupCache* groupCache,
                                                           TCoreEscherDwgCache* dwgCache,
                                                           TEscherContainerRecord* parent)
    : TEscherContainerRecord(header, groupCache, dwgCache, parent) {
  Init();
}

TEscherSolverContainerRecord::~TEscherSolverContainerRecord() {
  // registered_ is tested first because it also implies that DwgCache is not null. A copy that
  // failed to register leaves the slot of the other solver alone.
  if (registered_ && DwgCache->GetSolver() == this) DwgCache->SetSolver(nullptr);
  ContainedRecords.Clear();
}

// Called by the public constructor and by DoCopyTo, but not by the private copy constructor: a
// bare clone has registered_ false and takes no slot.
void TEscherSolverContainerRecord::Init() {
  if (DwgCache == nullptr) return;
  if (DwgCache->GetSolver() != nullptr) XlsMessages::ThrowException(XlsErr{24});
  DwgCache->SetSolver(this);
  registered_ = true;
}

// Uses plain new because make_unique cannot reach the private copy constructor.
std::unique_ptr<TEscherRecord> TEscherSolverContainerRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherSolverContainerRecord(*this));
}

std::unique_ptr<TEscherRecord> TEscherSolverContainerRecord::DoCopyTo(std::int32_t rowOffset,
                                                                      std::int32_t colOffset,
                                                                      TCoreEscherDwgCache* newDwgCache,
                                                                      TEscherDwgGroupCache* newGroupCache,
                                                                      TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TEscherRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  auto& solver = static_cast<TEscherSolverContainerRecord&>(*copy);
  // Throws XlsErr 24 when the target drawing already has a solver, before any rule has been
  // copied.
  solver.Init();
  CopyChildrenTo(solver, rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  return copy;
}

void TEscherSolverContainerRecord::SaveToStream(IDataStream& stream, TSaveData& saveData,
                                                TBreakList* breaks) {
  // The low four bits 0xF mark a container and the upper twelve hold the count: 3 rules give 0x3F.
  // The mask keeps the count within its field, so 4096 rules would be written as 0.
  Pre = ((ContainedRecords.Count() & 0xFFF) << 4) | 0xF;
  TEscherContainerRecord::SaveToStream(stream, saveData, breaks);
}

// Steps by two from the highest id seen: after 6 comes 8.
std::int64_t TEscherSolverContainerRecord::IncMaxRuleId() {
  MaxRuleId += 2;
  return MaxRuleId;
}

// Only ever raises the maximum, so rules may report their ids in any order.
void TEscherSolverContainerRecord::CheckMax(std::int64_t value) {
  if (value > MaxRuleId) MaxRuleId = value;
}

// Goes from the back so that a deletion does not shift the entries still to be visited. Children
// that are not rules stay. The destructor of a registered shape calls this, which keeps rules from
// pointing at a freed shape.
void TEscherSolverContainerRecord::DeleteRef(const TEscherSpRecord& shape) {
  for (std::int32_t i = ContainedRecords.Count() - 1; i >= 0; --i) {
    auto* rule = dynamic_cast<TRuleRecord*>(ContainedRecords[i]);
    if (rule != nullptr && rule->DeleteRef(shape)) ContainedRecords.Delete(i);
  }
}

void TEscherSolverContainerRecord::FixPointers() {
  for (std::int32_t i = 0; i < ContainedRecords.Count(); ++i)
    if (auto* rule = dynamic_cast<TRuleRecord*>(ContainedRecords[i])) rule->FixPointers();
}

void TEscherSolverContainerRecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                                    TSheetInfo& sheetInfo) {
  // The count is taken once because each rule may append its copy to this same list; a live count
  // would visit the new copies too.
  const std::int32_t count = ContainedRecords.Count();
  for (std::int32_t i = 0; i < count; ++i)
    if (auto* rule = dynamic_cast<TRuleRecord*>(ContainedRecords[i]))
      rule->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
}

// ---------------------------------------------------------------------------------------------
// TEscherConnectorRuleRecord

std::unique_ptr<TEscherRecord> TEscherConnectorRuleRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherConnectorRuleRecord(*this));
}

// 16 bytes are the rule id and three shape ids of four bytes each. Only the size is checked here,
// as the ids are read in place from Data when asked for.
void TEscherConnectorRuleRecord::LoadBiff8(std::span<const std::uint8_t> body) {
  if (body.size() < 16) XlsMessages::ThrowException(XlsErr{20});
}

std::unique_ptr<TEscherRecord> TEscherConnectorRuleRecord::DoCopyTo(std::int32_t rowOffset,
                                                                    std::int32_t colOffset,
                                                                    TCoreEscherDwgCache* newDwgCache,
                                                                    TEscherDwgGroupCache* newGroupCache,
                                                                    TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TRuleRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  auto& rule = static_cast<TEscherConnectorRuleRecord&>(*copy);
  for (std::int32_t i = 0; i < 3; ++i) {
    // The clone starts with empty links, since the copy constructor leaves SpRefs out. Where the
    // source has no link either, the id in the copy is not rewritten.
    if (SpRefs[static_cast<std::size_t>(i)] == nullptr) continue;
    std::int64_t id = 0;
    rule.SpRefs[static_cast<std::size_t>(i)] =
        CopiedShape(SpRefs[static_cast<std::size_t>(i)], sheetInfo, id);
    // A linked shape that was not copied in this generation leaves a null link and id 0, so the
    // copy never points back at the original shape.
    rule.SetSpIds(i, id);
  }
  // The number is drawn from the solver of the drawing that holds the source rule; without a
  // solver the id is not rewritten.
  if (TEscherSolverContainerRecord* solver = Solver()) rule.Set_RuleId(solver->IncMaxRuleId());
  return copy;
}

// One shape may fill several slots, so the loop does not stop at the first hit. Losing shape A or
// B only frees that end; the rule is useless once the connector in slot 2 is gone, which includes
// a connector that was never resolved.
bool TEscherConnectorRuleRecord::DeleteRef(const TEscherSpRecord& shape) {
  for (std::int32_t i = 0; i < 3; ++i) {
    if (SpRefs[static_cast<std::size_t>(i)] != &shape) continue;
    SpRefs[static_cast<std::size_t>(i)] = nullptr;
    SetSpIds(i, 0);
  }
  return SpRefs[2] == nullptr;
}

void TEscherConnectorRuleRecord::FixPointers() {
  // Reports the stored id first, so that ids given to later copies start above those that were
  // loaded.
  if (TEscherSolverContainerRecord* solver = Solver()) solver->CheckMax(Get_RuleId());
  for (std::int32_t i = 0; i < 3; ++i) SpRefs[static_cast<std::size_t>(i)] = FindShape(SpIds(i));
}

void TEscherConnectorRuleRecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                                  TSheetInfo& sheetInfo) {
  TEscherSolverContainerRecord* solver = Solver();
  // The connector alone decides: if it was not copied, the rule is not either. If only an end
  // shape was left behind, the rule is still copied with that end empty.
  if (solver == nullptr || SpRefs[2] == nullptr || SpRefs[2]->Get_CopiedTo(sheetInfo.CopiedGen()) == nullptr)
    return;
  std::unique_ptr<TEscherRecord> clone =
      Clone(this, rowOffset, colOffset, DwgCache, DwgGroupCache, sheetInfo);
  // The clone stays in this drawing, with the same caches. Its parent is set here, before the
  // solver's list takes ownership.
  clone->Parent = solver;
  solver->ContainedRecords.Add(std::move(clone));
}

// ---------------------------------------------------------------------------------------------
// Arc and callout rules

void TEscherOneShapeRuleRecord::LoadBiff8(std::span<const std::uint8_t> body) {
  // 8 bytes are the rule id and one shape id.
  if (body.size() < 8) XlsMessages::ThrowException(XlsErr{20});
}

std::unique_ptr<TEscherRecord> TEscherOneShapeRuleRecord::DoCopyTo(std::int32_t rowOffset,
                                                                   std::int32_t colOffset,
                                                                   TCoreEscherDwgCache* newDwgCache,
                                                                   TEscherDwgGroupCache* newGroupCache,
                                                                   TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TRuleRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  auto& rule = static_cast<TEscherOneShapeRuleRecord&>(*copy);
  // The copy must not keep a link to the source shape. It gets the copied shape and its id below,
  // or null and 0 if the shape was not copied.
  rule.SpRef = nullptr;
  if (SpRef != nullptr) {
    std::int64_t id = 0;
    rule.SpRef = CopiedShape(SpRef, sheetInfo, id);
    rule.Set_SpId(id);
  }
  if (TEscherSolverContainerRecord* solver = Solver()) rule.Set_RuleId(solver->IncMaxRuleId());
  return copy;
}

// With a single shape there is no half-linked state: the rule is useless as soon as that link is
// empty, also when the id was not found by FixPointers.
bool TEscherOneShapeRuleRecord::DeleteRef(const TEscherSpRecord& shape) {
  if (SpRef == &shape) {
    SpRef = nullptr;
    Set_SpId(0);
  }
  return SpRef == nullptr;
}

void TEscherOneShapeRuleRecord::FixPointers() {
  if (TEscherSolverContainerRecord* solver = Solver()) solver->CheckMax(Get_RuleId());
  SpRef = FindShape(Get_SpId());
}

void TEscherOneShapeRuleRecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                                 TSheetInfo& sheetInfo) {
  TEscherSolverContainerRecord* solver = Solver();
  // Copied only when its one shape was copied in this generation; otherwise the new rule would
  // link to nothing.
  if (solver == nullptr || SpRef == nullptr || SpRef->Get_CopiedTo(sheetInfo.CopiedGen()) == nullptr) return;
  std::unique_ptr<TEscherRecord> clone =
      Clone(this, rowOffset, colOffset, DwgCache, DwgGroupCache, sheetInfo);
  clone->Parent = solver;
  solver->ContainedRecords.Add(std::move(clone));
}

// Arc and callout rules differ only in the class they clone to; load, links and copying are
// shared.
std::unique_ptr<TEscherRecord> TEscherArcRuleRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherArcRuleRecord(*this));
}

std::unique_ptr<TEscherRecord> TEscherCallOutRuleRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherCallOutRuleRecord(*this));
}

// ---------------------------------------------------------------------------------------------
// Align rules and split-menu colours

std::unique_ptr<TEscherRecord> TEscherAlignRuleRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherAlignRuleRecord(*this));
}

// There is no shape to resolve, but the id still counts, or a copied connector could be given a
// number this rule already uses.
void TEscherAlignRuleRecord::FixPointers() {
  if (TEscherSolverContainerRecord* solver = Solver()) solver->CheckMax(Get_RuleId());
}

TEscherSplitMenuRecord::TEscherSplitMenuRecord(TEscherDwgGroupCache* groupCache,
                                               TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(TEscherRecordHeader{0x0040, static_cast<std::uint16_t>(kEscherSplitMenuId), 0},
                        groupCache, dwgCache, parent) {
  // Four colours of four bytes each, which matches the instance 4 in the 0x0040 of the header. The
  // first byte holds the colour, for example 0x0D for 13.
  SetBody({0x0D, 0, 0, 0x08, 0x0C, 0, 0, 0x08, 0x17, 0, 0, 0x08, 0xF7, 0, 0, 0x10});
}

std::unique_ptr<TEscherRecord> TEscherSplitMenuRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherSplitMenuRecord(*this));
}

}  // namespace tabulon
