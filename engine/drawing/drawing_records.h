#pragma once
// The records of the binary format that carry OfficeArt streams, and the piece reader that builds
// the record tree from them: one drawing-group stream per kind in the workbook globals, one drawing
// stream per sheet, each cut into records of at most 8,224 body bytes with CONTINUE records; a
// sheet's pieces alternate with the object records (OBJ, TXO) of its shapes.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/drawing/escher_record.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/records/base_record.h"

namespace tabulon {

class TBaseClientData;

inline constexpr std::int32_t kObjRecordId = 0x005D;
inline constexpr std::int32_t kTxoRecordId = 0x01B6;
// The fixed part every 0x0866 record starts with.
inline constexpr std::int32_t kHeaderImagePrefixSize = 14;

class TXlsEscherRecord : public TxBaseRecord {
 public:
  TXlsEscherRecord(std::int32_t id, std::vector<std::uint8_t> data, std::unique_ptr<TContinueRecord>& chain)
      : TxBaseRecord(id, std::move(data), chain) {}
};

class TBaseDrawingRecord : public TXlsEscherRecord {
 public:
  using TXlsEscherRecord::TXlsEscherRecord;
};

class TBaseDrawingGroupRecord : public TXlsEscherRecord {
 public:
  using TXlsEscherRecord::TXlsEscherRecord;
};

// MSODRAWING (0x00EC): a piece of a sheet's drawing.
class TDrawingRecord : public TBaseDrawingRecord {
 public:
  using TBaseDrawingRecord::TBaseDrawingRecord;
};

// 0x0866 in a sheet: a piece of the sheet's header and footer pictures.
class THeaderImageRecord : public TBaseDrawingRecord {
 public:
  using TBaseDrawingRecord::TBaseDrawingRecord;
};

// MSODRAWINGGROUP (0x00EB): a piece of the workbook's drawing group.
class TDrawingGroupRecord : public TBaseDrawingGroupRecord {
 public:
  using TBaseDrawingGroupRecord::TBaseDrawingGroupRecord;
};

// 0x0866 in the workbook globals: a piece of the header and footer pictures' group.
class THeaderImageGroupRecord : public TBaseDrawingGroupRecord {
 public:
  using TBaseDrawingGroupRecord::TBaseDrawingGroupRecord;
};

// What the sheet's piece reader asks of the binary reader besides the next record: the object
// record due after a ClientData or ClientTextbox atom, and the client data made from it.
class IDrawingRecordSource : public TCoreBaseRecordLoader {
 public:
  // The next record when it is an OBJ (a TObjRecord) or TXO (a TTXORecord); null for any other,
  // which is read and dropped.
  virtual std::unique_ptr<TBaseRecord> LoadDrawingRecord() = 0;
  // The id of the next record, not yet read.
  virtual std::int32_t NextRecordId() const = 0;
  // New client data of the kind (1 a TXO, 2 an OBJ).
  virtual std::unique_ptr<TBaseClientData> CreateClientData(std::int32_t kind) = 0;
  // The client data takes the record over and reads what belongs to it (a chart's substream).
  virtual void LoadClientData(TBaseClientData& clientData, std::unique_ptr<TBaseRecord> record) = 0;
};

// A place in a stream: a piece (a record or one of its CONTINUE records) and a byte in its body.
struct TEscherReadPos {
  TxBaseRecord* Piece = nullptr;
  std::int32_t Offset = 0;
};

class TEscherLoader {
 public:
  // The version-and-instance word says container (low four bits 0xF).
  static bool IsContainer(std::int32_t pre) { return (pre & 0xF) == 0xF; }

  // Reads as many of the container's children as the piece and its CONTINUE records hold. Headers
  // may straddle pieces: loader (may be null) then supplies the next record of the same id. A size
  // that passes the parent's unread bytes, or nesting deeper than kMaxEscherDepth, raises XlsErr 20.
  static void LoadContainerRecord(TEscherContainerRecord& container, TEscherReadPos& pos,
                                  const TEscherLoadContext& context, TCoreBaseRecordLoader* loader,
                                  std::int32_t depth = 0);
  // Hands the atom the next bytes of its body that the piece chain holds; XlsErr 20 when it holds none.
  static void LoadDataRecord(TEscherRecord& atom, TEscherReadPos& pos);

  // The group variant of the piece reader: the root from the first record (read behind prefixSize
  // bytes) and from every further record of recordId the loader gives until the root is complete.
  // The first record stays the caller's. A root already present, or a piece of another id, raises
  // XlsErr 4.
  static void LoadGroupStream(std::unique_ptr<TEscherContainerRecord>& root, TxBaseRecord& first,
                              std::int32_t recordId, std::int32_t prefixSize,
                              const TEscherLoadContext& context, TCoreBaseRecordLoader& loader);
  // The sheet variant: as the group's, and after each ClientData or ClientTextbox atom the object
  // record due (OBJ for client data, TXO for text boxes: XlsErr 30 otherwise) becomes its client
  // data; drawing bytes the client data kept behind its records are read into the tree. A text box
  // with no TXO where it is due gets empty client data. An OBJ due while drawing bytes are left,
  // or none at all, raises XlsErr 4. The context's client
  // records, when null, are the product's ClientData and ClientTextbox atoms.
  static void LoadSheetStream(std::unique_ptr<TEscherContainerRecord>& root,
                              std::unique_ptr<TxBaseRecord> first, std::int32_t recordId,
                              std::int32_t prefixSize, const TEscherLoadContext& context,
                              IDrawingRecordSource& source);
};

}  // namespace tabulon
