#pragma once
// Which record class each OfficeArt record type becomes when a stream is loaded, and the loader of
// a whole OfficeArt stream held in memory.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/drawing/escher_record.h"

namespace tabulon {

enum class TEscherRecordKind : std::int32_t {
  Container,
  BStore,
  SpgrContainer,
  SpContainer,
  SolverContainer,
  Dgg,
  BSE,
  Dg,
  Spgr,
  Sp,
  Opt,
  ClientTextbox,
  ChildAnchor,
  ClientAnchor,
  ClientData,
  ConnectorRule,
  AlignRule,
  ArcRule,
  CalloutRule,
  SplitMenu,
  XlsxShape,
  Data,
};

struct TEscherTypeRow {
  std::uint16_t Id;
  TEscherRecordKind Kind;
};

// The listed record types; any other type is a container when its version is 0xF, else raw data.
std::span<const TEscherTypeRow> EscherTypeTable();
TEscherRecordKind EscherRecordKindOf(const TEscherRecordHeader& header);

struct TEscherLoadContext;

// Makes the ClientData and ClientTextbox atoms, which carry the object records of the binary format;
// without one they are kept as raw records.
class IEscherClientRecords {
 public:
  virtual ~IEscherClientRecords() = default;
  virtual std::unique_ptr<TEscherRecord> Create(const TEscherRecordHeader& header,
                                                const TEscherLoadContext& context,
                                                TEscherContainerRecord* parent) = 0;
};

struct TEscherLoadContext {
  TEscherDwgGroupCache* GroupCache = nullptr;
  TCoreEscherDwgCache* DwgCache = nullptr;
  // The stream is a header/footer drawing: client anchors hold only a size.
  bool HeaderDrawing = false;
  // The drawing belongs to a chart sheet: cell anchors hold chart coordinates.
  bool ChartSheet = false;
  IEscherClientRecords* ClientRecords = nullptr;
};

// The record a header becomes; its body is not read yet.
std::unique_ptr<TEscherRecord> CreateEscherRecord(const TEscherRecordHeader& header,
                                                  const TEscherLoadContext& context,
                                                  TEscherContainerRecord* parent);

// Deepest nesting of containers a stream may have.
inline constexpr std::int32_t kMaxEscherDepth = 64;

// Reads every record of bytes into roots. A header whose body passes its bound (the parent's unread
// bytes; for a root, what is left of bytes), a truncated header or nesting deeper than
// kMaxEscherDepth raises XlsErr 20.
void LoadEscherRecords(std::span<const std::uint8_t> bytes, const TEscherLoadContext& context,
                       TEscherRecordList& roots);

}  // namespace tabulon
