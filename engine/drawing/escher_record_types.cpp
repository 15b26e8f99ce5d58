/*
 * Builds a tree of record objects from an OfficeArt byte stream held in memory. The loader walks
 * the headers front to back, asks the factory for an object that fits each one, adds it to the
 * list of its parent and only then reads the body: by recursion for a container, through the
 * record's own load method otherwise. The factory chooses the class from one id table, which the
 * container flag of the header can overrule. The load context settles what the id alone cannot,
 * and hands each record the caches through which records later find one another.
 */
#include "engine/drawing/escher_record_types.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_dgg.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_rules.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/escher_xlsx_shape.h"

namespace tabulon {

namespace {

using K = TEscherRecordKind;

// An id that is not listed here still loads, as a plain container or as raw data. Ids must be
// unique: with a duplicate, the index built below would keep the last row while the search would
// return the first.
constexpr TEscherTypeRow kEscherTypes[] = {
    {0xF000, K::Container},        // drawing-group container
    {0xF001, K::BStore},           // picture store
    {0xF002, K::Container},        // drawing container
    {0xF003, K::SpgrContainer},    // group container
    {0xF004, K::SpContainer},      // shape container
    {0xF005, K::SolverContainer},  // rule container
    {0xF006, K::Dgg},              // drawing-group record
    {0xF007, K::BSE},              // picture-store entry
    {0xF008, K::Dg},               // drawing record
    {0xF009, K::Spgr},             // group shape record
    {0xF00A, K::Sp},               // shape record
    {0xF00B, K::Opt},              // property table
    {0xF00D, K::ClientTextbox},    // client text box
    {0xF00F, K::ChildAnchor},      // child anchor
    {0xF010, K::ClientAnchor},     // client anchor: header or cell anchor by the stream
    {0xF011, K::ClientData},       // client data
    {0xF012, K::ConnectorRule},    // connector rule
    {0xF013, K::AlignRule},        // align rule
    {0xF014, K::ArcRule},          // arc rule
    {0xF017, K::CalloutRule},      // callout rule
    {0xF11E, K::SplitMenu},        // split-menu colours
    {0xF122, K::XlsxShape},        // DrawingML-only shape data
};

// A new kind whose headers carry the container flag has to be named here too. Otherwise
// KindOfHeader sees a mismatch between row and header and makes a plain container of it.
bool IsContainerKind(K kind) {
  return kind == K::Container || kind == K::BStore || kind == K::SpgrContainer || kind == K::SpContainer ||
         kind == K::SolverContainer;
}

// Reads one level of siblings. For roots, parent is null and into is the caller's list; below
// that, into is the parent's own list. Nothing is taken back on an error, so after a throw the
// lists hold the records read so far.
void LoadChildren(std::span<const std::uint8_t> bytes, const TEscherLoadContext& context,
                  TEscherContainerRecord* parent, TEscherRecordList& into, std::int32_t depth) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // The checks compare with what is left instead of adding to pos: pos never passes
    // bytes.size(), so the subtraction cannot wrap, whereas a sum with a huge stated size might.
    if (bytes.size() - pos < kEscherHeaderSize) XlsMessages::ThrowException(XlsErr{20});
    const TEscherRecordHeader header = TEscherRecordHeader::Create(bytes.subspan(pos, kEscherHeaderSize));
    pos += kEscherHeaderSize;
    // The stated size is trusted only within what the parent (or the caller) still holds.
    if (header.Size > bytes.size() - pos) XlsMessages::ThrowException(XlsErr{20});
    // A child gets only its own slice, which keeps nested records inside their parent. pos moves
    // past the body before it is read, so the next sibling starts at the right place whatever the
    // record does with its bytes.
    const std::span<const std::uint8_t> body = bytes.subspan(pos, header.Size);
    pos += header.Size;
    TEscherRecord* record = into.Add(CreateEscherRecord(header, context, parent));
    if (record->IsContainer()) {
      // Roots have depth 0, so containers at depths 0 to 63 pass and one at depth 64 throws, even
      // when it is empty. The limit also bounds the recursion on the stack.
      if (depth >= kMaxEscherDepth) XlsMessages::ThrowException(XlsErr{20});
      auto* container = static_cast<TEscherContainerRecord*>(record);
      LoadChildren(body, context, container, container->ContainedRecords, depth + 1);
      // No LoadPiece runs for a container, so it is marked as fully loaded by hand once its
      // children have used up the body.
      container->LoadedDataSize = container->TotalDataSize;
    } else if (!body.empty()) {
      record->LoadPiece(body);
    } else {
      // An empty body goes straight to LoadBiff8, so minimum-size checks there still run: a
      // connector rule of 0 bytes throws.
      record->LoadBiff8(body);
    }
    // Runs after the body is in, and for a container after all its descendants, so children get
    // this call before their parent.
    record->AfterCreate();
  }
}

}  // namespace

std::span<const TEscherTypeRow> EscherTypeTable() { return kEscherTypes; }

namespace {

// Asked for every record read, so inline in the record factory: the common ids (0xF000-0xF017) by
// index, the rest by search.
inline TEscherRecordKind KindOfHeader(const TEscherRecordHeader& header) {
  // Folded at compile time into 24 slots, one for each id from 0xF000 to 0xF017. Ids without a
  // row, such as 0xF00C, keep a null slot.
  static constexpr auto kByLowId = [] {
    std::array<const TEscherTypeRow*, 0x18> rows{};
    for (const TEscherTypeRow& r : kEscherTypes)
      if (r.Id >= 0xF000 && r.Id < 0xF000 + rows.size()) rows[r.Id - 0xF000] = &r;
    return rows;
  }();
  const TEscherTypeRow* row = nullptr;
  // For example, 0xF00A takes slot 10 and gives Sp, while 0xF11E lies past the slots and is
  // searched for.
  if (header.Id >= 0xF000 && header.Id < 0xF000 + kByLowId.size()) {
    row = kByLowId[header.Id - 0xF000];
  } else {
    const auto* found = std::find_if(std::begin(kEscherTypes), std::end(kEscherTypes),
                                     [&](const TEscherTypeRow& r) { return r.Id == header.Id; });
    if (found != std::end(kEscherTypes)) row = found;
  }
  // A row counts only when it agrees with the container flag. Id 0xF004 without the flag becomes
  // raw data, and 0xF00A with it a plain container, so the class made fits the way LoadChildren
  // will read the body.
  if (row != nullptr && IsContainerKind(row->Kind) == header.IsContainer()) return row->Kind;
  return header.IsContainer() ? K::Container : K::Data;
}

}  // namespace

TEscherRecordKind EscherRecordKindOf(const TEscherRecordHeader& header) { return KindOfHeader(header); }

// Construction has side effects on the drawing cache: a group container may become the patriarch,
// a shape joins the shape list, and a second solver container throws. Records must therefore be
// made in stream order, parents first.
std::unique_ptr<TEscherRecord> CreateEscherRecord(const TEscherRecordHeader& header,
                                                  const TEscherLoadContext& context,
                                                  TEscherContainerRecord* parent) {
  TEscherDwgGroupCache* g = context.GroupCache;
  TCoreEscherDwgCache* d = context.DwgCache;
  switch (KindOfHeader(header)) {
    case K::Dgg:
      return std::make_unique<TEscherDggRecord>(header, g, d, parent);
    case K::Dg:
      return std::make_unique<TEscherDgRecord>(header, g, d, parent);
    case K::BStore:
      return std::make_unique<TEscherBStoreRecord>(header, g, d, parent);
    case K::BSE:
      return std::make_unique<TEscherBSERecord>(header, g, d, parent);
    case K::SpgrContainer:
      return std::make_unique<TEscherSpgrContainerRecord>(header, g, d, parent);
    case K::SpContainer:
      return std::make_unique<TEscherSpContainerRecord>(header, g, d, parent);
    case K::SolverContainer:
      return std::make_unique<TEscherSolverContainerRecord>(header, g, d, parent);
    case K::Sp:
      return std::make_unique<TEscherSpRecord>(header, g, d, parent);
    case K::Spgr:
      return std::make_unique<TEscherSpgrRecord>(header, g, d, parent);
    case K::Opt:
      return std::make_unique<TEscherOPTRecord>(header, g, d, parent);
    case K::ChildAnchor:
      return std::make_unique<TEscherChildAnchorRecord>(header, g, d, parent);
    case K::ClientAnchor:
      // One id has two body layouts that the header does not tell apart. HeaderDrawing wins if
      // both settings are on, as ChartSheet matters only to the cell anchor.
      if (context.HeaderDrawing) return std::make_unique<TEscherHeaderAnchorRecord>(header, g, d, parent);
      return std::make_unique<TEscherImageAnchorRecord>(header, g, d, parent, context.ChartSheet);
    case K::ConnectorRule:
      return std::make_unique<TEscherConnectorRuleRecord>(header, g, d, parent);
    case K::AlignRule:
      return std::make_unique<TEscherAlignRuleRecord>(header, g, d, parent);
    case K::ArcRule:
      return std::make_unique<TEscherArcRuleRecord>(header, g, d, parent);
    case K::CalloutRule:
      return std::make_unique<TEscherCallOutRuleRecord>(header, g, d, parent);
    case K::SplitMenu:
      return std::make_unique<TEscherSplitMenuRecord>(header, g, d, parent);
    case K::XlsxShape:
      return std::make_unique<TEscherXlsxShapeRecord>(header, g, d, parent);
    case K::ClientData:
    case K::ClientTextbox:
      if (context.ClientRecords != nullptr) return context.ClientRecords->Create(header, context, parent);
      return std::make_unique<TEscherDataRecord>(header, g, d, parent);
    case K::Container:
      return std::make_unique<TEscherContainerRecord>(header, g, d, parent);
    // Reached by K::Data, and by any kind added to the enum without a case of its own.
    default:
      return std::make_unique<TEscherDataRecord>(header, g, d, parent);
  }
}

void LoadEscherRecords(std::span<const std::uint8_t> bytes, const TEscherLoadContext& context,
                       TEscherRecordList& roots) {
  LoadChildren(bytes, context, nullptr, roots, 0);
}

}  // namespace tabulon
