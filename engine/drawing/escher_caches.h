#pragma once
// What OfficeArt records reach beside their tree: the workbook's drawing-group bundle (Dgg record,
// picture store), the sheet drawing's bundle as far as records ask it, and the client data that a
// ClientData or ClientTextbox atom carries (the OBJ or TXO record of the binary format).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/cell_range.h"
#include "engine/core/root_object.h"

namespace tabulon {

class IDataStream;
class TExcelFile;
class TRichString;
class TSheetInfo;
class TXlsCellRange;
class TDeletedRanges;
class TBaseRecordLoader;
class TWorkbookGlobals;
class TBaseRecord;
class TxBaseRecord;
class TPartsAndRelationships;
class TContinueRecord;
class TEscherContainerRecord;
class TEscherDgRecord;
class TEscherDggRecord;
class TEscherDwgCache;
class TEscherBStoreRecord;
class TEscherSpRecord;
class TEscherSolverContainerRecord;
class TEscherBaseClientAnchorRecord;
struct TSaveData;
class TExcelFile;

// One per workbook; records register themselves in it, it owns nothing.
class TCoreEscherDwgGroupCache : public TTabulonObject {};

class TEscherDwgGroupCache : public TCoreEscherDwgGroupCache {
 public:
  TEscherBStoreRecord* BStore = nullptr;
  TEscherDggRecord* Dgg = nullptr;
};

// What records ask of their sheet drawing's caches. The sheet drawing's own bundle implements it.
class TCoreEscherDwgCache : public TTabulonObject {
 public:
  // Set while the whole drawing is freed: records then skip their cache upkeep.
  bool Destroying = false;

  virtual TEscherContainerRecord* GetPatriarch() = 0;
  // The first group container of the drawing claims the slot; its destruction clears it.
  virtual void SetPatriarch(TEscherContainerRecord* patriarch) = 0;
  virtual TEscherDgRecord* GetDg() = 0;
  virtual void SetDg(TEscherDgRecord* dg) = 0;
  virtual TEscherSolverContainerRecord* GetSolver() = 0;
  virtual void SetSolver(TEscherSolverContainerRecord* solver) = 0;
  // Shape records and client anchors enter when created, loaded or copied and leave when freed.
  virtual void AddShape(TEscherSpRecord* shape) = 0;
  virtual void RemoveShape(TEscherSpRecord* shape) = 0;
  // A registered shape's id was written (its body completed, or the id was set); id is the new one.
  virtual void ShapeIdChanged(TEscherSpRecord* shape, std::int64_t id) {}
  // The drawing's shape with that id, or null.
  virtual TEscherSpRecord* FindShape(std::int64_t shapeId) = 0;
  virtual void AddAnchor(TEscherBaseClientAnchorRecord* anchor) = 0;
  virtual void RemoveAnchor(TEscherBaseClientAnchorRecord* anchor) = 0;
  // The sheet drawing's own bundle, else null; records ask at every load and free.
  virtual TEscherDwgCache* AsDwgCache() { return nullptr; }
  // The drawing record as it loads tells how many shapes follow: lists kept per shape grow to that.
  virtual void ExpectShapes(std::int64_t count) {}
};

// The cell a control is linked to; Sheet empty: the control's own sheet. Rows and columns 1-based.
struct TClientCellLink {
  bool HasLink = false;
  std::u16string Sheet;
  std::int32_t Row = 0;
  std::int32_t Col = 0;
};

// Client data kinds.
enum class TClientType : std::int32_t { None = 0, Txo = 1, Obj = 2 };

class TBaseClientData : public TTabulonObject {
 public:
  TBaseClientData();
  ~TBaseClientData() override;

  // One per shape, made and freed with the shape's records: carved from their pool.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  virtual std::int32_t GetId() const { return 0; }
  virtual void SetId(std::int32_t id) {}
  virtual std::unique_ptr<TBaseClientData> DoCopyTo(TSheetInfo& sheetInfo) const = 0;
  virtual void ArrangeId(std::int32_t& maxId) {}
  virtual void Clear() = 0;
  // first: the OBJ or TXO record the loader's LoadDrawingRecord answered.
  virtual void LoadFromStream(TBaseRecordLoader& loader, TWorkbookGlobals& globals,
                              std::unique_ptr<TBaseRecord> first) = 0;
  virtual void SaveToStream(IDataStream& stream, TSaveData& saveData) = 0;
  virtual std::int64_t TotalSize() const = 0;
  virtual void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) {}
  virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                  TSheetInfo& sheetInfo) = 0;
  virtual void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                                TSheetInfo& sheetInfo) = 0;
  virtual void ArrangeCopySheet(TSheetInfo& sheetInfo) = 0;
  virtual void UpdateDeletedRanges(TDeletedRanges& deletedRanges) = 0;
  virtual bool HasExternRefs() const { return false; }
  virtual TClientType ObjRecord() const { return TClientType::None; }
  virtual bool IsXlsxChart() const { return false; }
  // The OBJ record's object type; -1 for client data that is not an OBJ.
  virtual std::int32_t ObjectType() const { return -1; }
  // What an OBJ record tells of OLE objects, ActiveX and form controls and camera pictures; false
  // for other client data.
  virtual bool IsOleIcon() const { return false; }
  virtual bool IsOleDDE() const { return false; }
  virtual bool IsOleAutoload() const { return false; }
  virtual bool IsActiveXWithData() const { return false; }
  virtual bool IsFormControl() const { return false; }
  virtual bool IsOleObject() const { return false; }
  virtual bool IsActiveXOrFormControl() const { return false; }
  virtual bool IsCamera() const { return false; }
  // The package parts an ActiveX control or OLE object carries; null for anything else.
  virtual TPartsAndRelationships* GetRelatedParts() const { return nullptr; }
  // The range of the formula subrecord of that type; the null range when there is none.
  virtual TCellAddressRange GetObjectInputRange(TExcelFile* workbook, std::int32_t subrecordType) const;

  // What the OBJ and TXO records carry of option buttons, controls and text boxes; client data
  // without them answers the neutral values and ignores the setters.
  virtual bool GetRbFirstInGroup() const { return false; }
  virtual void SetRbFirstInGroup(bool value) {}
  virtual std::int32_t GetRbNextId() const { return 0; }
  virtual void SetRbNextId(std::int32_t value) {}
  virtual void SetCheckbox(std::int32_t state) {}
  virtual TClientCellLink GetObjectLink() const { return {}; }
  virtual void SetObjectLink(const TClientCellLink& link) {}
  // The cell-link formula moves to target: target takes it, this one loses it.
  virtual void RemoveObjectFmlas(TBaseClientData& target) {}
  virtual bool GetLockText() const { return false; }
  virtual void SetLockText(bool value) {}
  // Text alignment and rotation in the TXO's own codes (option bits 1-3, 4-6; rotation 0-3).
  virtual std::int32_t GetTxoHAlign() const { return 0; }
  virtual void SetTxoHAlign(std::int32_t value) {}
  virtual std::int32_t GetTxoVAlign() const { return 0; }
  virtual void SetTxoVAlign(std::int32_t value) {}
  virtual std::int32_t GetTxoRotation() const { return 0; }
  virtual void SetTxoRotation(std::int32_t value) {}
  // The text of a TXO; empty for other client data.
  virtual TRichString GetText(TExcelFile* workbook) const;
  virtual void SetText(const TRichString& text, TExcelFile* workbook) {}

  static std::unique_ptr<TBaseClientData> Clone(const TBaseClientData* data, TSheetInfo& sheetInfo) {
    return data == nullptr ? nullptr : data->DoCopyTo(sheetInfo);
  }
  std::int32_t Get_Id() const { return GetId(); }
  void Set_Id(std::int32_t id) { SetId(id); }

  // The CONTINUE records after the client data's own records: the next bytes of the drawing.
  std::unique_ptr<TContinueRecord> RemainingData;
};

}  // namespace tabulon
