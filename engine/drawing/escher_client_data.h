#pragma once
// The atoms that stand for data kept outside the OfficeArt stream: ClientData (its OBJ record) and
// ClientTextbox (its TXO record); the sheet's cache of ClientData atoms by OBJ id; and the option
// buttons grouped by the group boxes that hold them.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/client_anchor.h"
#include "engine/core/rich_string.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_shapes.h"

namespace tabulon {

inline constexpr std::int32_t kEscherClientTextboxId = 0xF00D;
inline constexpr std::int32_t kObjTypeOptionButton = 12;
inline constexpr std::int32_t kObjTypeGroupBox = 19;
inline constexpr std::int32_t kObjTypeListBox = 18;

class TDeletedRanges;

class TEscherClientDataRecord : public TEscherClientRecord {
 public:
  // The reader's form.
  TEscherClientDataRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                          TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  // A new empty ClientData atom.
  TEscherClientDataRecord(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                          TEscherContainerRecord* parent);
  ~TEscherClientDataRecord() override;

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  // The copy has no client data.
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  bool HasExternRefs() const override;
  // The atom, then the client data's records, which count outside the OfficeArt bytes.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override;
  bool WaitingClientData(TBaseClientData*& clientData) override;
  bool WaitingClientKind(std::int32_t& kind) override;
  // Raises the drawing's highest OBJ id and places an option button or group box in the radio cache
  // (copied: flag true).
  void AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool flag) override;
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override;
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo& sheetInfo, bool flag) override;
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        TSheetInfo& sheetInfo) override;
  TBaseClientData* ClientData() const override { return clientData_.get(); }

  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo);
  std::int32_t Get_ObjId() const { return clientData_ == nullptr ? 0 : clientData_->GetId(); }
  bool Get_IsFirstRadioButton() const { return clientData_ != nullptr && clientData_->GetRbFirstInGroup(); }
  void Set_IsFirstRadioButton(bool value) {
    if (clientData_ != nullptr) clientData_->SetRbFirstInGroup(value);
  }
  std::int32_t Get_NextRbId() const { return clientData_ == nullptr ? 0 : clientData_->GetRbNextId(); }
  void Set_NextRbId(std::int32_t value) {
    if (clientData_ != nullptr) clientData_->SetRbNextId(value);
  }
  // The OBJ type, -1 without client data.
  std::int32_t ObjectType() const { return clientData_ == nullptr ? -1 : clientData_->ObjectType(); }

 protected:
  TEscherClientDataRecord(const TEscherClientDataRecord& source) : TEscherClientRecord(source) {}
  void Init();

 private:
  std::unique_ptr<TBaseClientData> clientData_;
};

class TEscherClientTextBoxRecord : public TEscherClientDataRecord {
 public:
  TEscherClientTextBoxRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                             TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  // A new empty ClientTextbox atom.
  TEscherClientTextBoxRecord(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                             TEscherContainerRecord* parent);

  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  bool WaitingClientKind(std::int32_t& kind) override;

  // The TXO's text; empty without client data.
  TRichString GetValue(TExcelFile* workbook) const;
  void SetValue(const TRichString& text, TExcelFile* workbook);
  bool Get_LockText() const { return ClientData() != nullptr && ClientData()->GetLockText(); }
  void Set_LockText(bool value) {
    if (ClientData() != nullptr) ClientData()->SetLockText(value);
  }
  std::int32_t Get_HAlign() const { return ClientData() == nullptr ? 0 : ClientData()->GetTxoHAlign(); }
  // Engine alignment: 2 centre, 3 right, 5 justify, 7 distributed; any other stores left.
  void Set_HAlign(std::int32_t value);
  std::int32_t Get_VAlign() const { return ClientData() == nullptr ? 0 : ClientData()->GetTxoVAlign(); }
  // Engine alignment: 1 middle, 2 bottom, 3 justify, 4 distributed; any other stores top.
  void Set_VAlign(std::int32_t value);
  // Engine rotation: 0 none, 1 90 degrees counter-clockwise, 2 clockwise, 3 stacked.
  std::int32_t Get_TextRotation() const;
  // A value outside 0..3 leaves the rotation as it is.
  void Set_TextRotation(std::int32_t value);

 private:
  TEscherClientTextBoxRecord(const TEscherClientTextBoxRecord& source) : TEscherClientDataRecord(source) {}
};

class TEscherObjCache : public TTabulonObject {
 public:
  TEscherObjCache();
  ~TEscherObjCache() override;

  void Add(TEscherClientDataRecord* record);
  void Remove(TEscherClientDataRecord* record);
  // The count of client atoms the drawing announced: the list grows to it at once.
  void Expect(std::size_t count) { records_.Expect(count); }
  // The record with that OBJ id; of two with one id, the one that had it first. Records without
  // client data have no id and are not found.
  TEscherClientDataRecord* GetObj(std::int32_t objId) const;
  // A record got its client data: its id joins the index.
  void Assigned(TEscherClientDataRecord* record);
  // A record's client data is about to be replaced: its id leaves the index.
  void Unassigning(TEscherClientDataRecord* record);
  std::int32_t Get_Count() const { return records_.Get_Count(); }
  TEscherClientDataRecord* Get_Item(std::int32_t index) { return records_.Get_Item(index); }
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo& sheetInfo, bool flag) {
    records_.ArrangeInsertRange(range, rowCount, colCount, sheetInfo, flag);
  }
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        TSheetInfo& sheetInfo) {
    records_.ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
  }
  void ArrangeCopySheet(TSheetInfo& sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deletedRanges);

 private:
  void File(TEscherClientDataRecord* record);
  void Unfile(TEscherClientDataRecord* record);
  // Where the record of an id goes in the index, made when missing.
  TEscherClientDataRecord*& Slot(std::int32_t objId);
  void GrowDense(std::size_t size);
  // How far the ids kept by place reach: OBJ ids are small and mostly dense.
  std::size_t DenseReach() const { return 2 * static_cast<std::size_t>(records_.Get_Count()) + 1024; }

  TEscherRecordCache<TEscherClientDataRecord> records_;
  // The index by id, kept up as records get and lose their client data, while each record is at
  // hand: a first look-up then reads no record, and a look-up changes nothing, so look-ups from
  // several threads need no lock while nobody edits. An id within reach is its own place in a flat
  // table; other ids are mapped. Null is no record.
  TEscherRecordPtrs<TEscherClientDataRecord> dense_;
  std::unordered_map<std::int32_t, TEscherClientDataRecord*> sparse_;
};

// Where option buttons and group boxes are on the sheet, resolved through their groups.
class IRadioButtonAnchors {
 public:
  virtual ~IRadioButtonAnchors() = default;
  virtual TClientAnchor GetObjectAnchorAbsolute(TEscherClientDataRecord& record) = 0;
};

// The cells a group's link reads.
class IRadioLinkCells {
 public:
  virtual ~IRadioLinkCells() = default;
  // 1-based; 0 or less for a sheet that does not exist.
  virtual std::int32_t GetSheetIndex(const std::u16string& sheetName) = 0;
  virtual TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
  virtual bool Dates1904() = 0;
};

struct TRadioGroupCache {
  TEscherClientDataRecord* GroupBox = nullptr;
  std::vector<TEscherClientDataRecord*> Buttons;
};

class TRadioButtonCache : public TTabulonObject {
 public:
  TRadioButtonCache();
  ~TRadioButtonCache() override;

  void Add(TEscherClientDataRecord* record, bool copied);
  void Remove(TEscherClientDataRecord* record);
  // Places every pending button in a group. Two pending buttons that are not first in their group
  // and share an OBJ id: the second is placed by position, as a copied button is.
  void BuildTree(IRadioButtonAnchors& sizes);
  // The group of the option button in container.
  bool Find(TEscherContainerRecord* container, TRadioGroupCache*& group, IRadioButtonAnchors& sizes);
  // Checks the buttons of every linked group from its cell; sheetIndex is 0-based.
  void FixLinks(IRadioLinkCells& workbook, IRadioButtonAnchors& sizes, std::int32_t sheetIndex);
  void CheckRadioButtons(IRadioLinkCells& workbook, std::int32_t sheetIndex, const TClientCellLink& link,
                         std::int32_t groupIndex);
  // Button position (1-based) checked, the others unchecked.
  void CheckGroup(std::int32_t groupIndex, std::int32_t position);
  // The link goes to the first button of the button's group (the button itself while unplaced).
  void ChangeFmla(IRadioButtonAnchors& sizes, TEscherClientDataRecord* record, bool skipBuild,
                  const TClientCellLink& linkedCell);
  bool AddToTree(TEscherClientDataRecord* button, bool copied, IRadioButtonAnchors& sizes);
  void AddRadioButton(TEscherClientDataRecord* button, std::int32_t groupIndex);

  std::int32_t GroupCount() const { return static_cast<std::int32_t>(groups_.size()); }
  TRadioGroupCache& Group(std::int32_t index) { return *groups_.at(static_cast<std::size_t>(index)); }
  std::int32_t PendingCount() const { return static_cast<std::int32_t>(new_.size() + moved_.size()); }

 private:
  void ProcessNewEntries(IRadioButtonAnchors& sizes);
  void ProcessCopiedEntries(std::vector<TEscherClientDataRecord*>& list, IRadioButtonAnchors& sizes);

  std::unordered_map<std::int32_t, TRadioGroupCache*> groupOf_;
  std::vector<std::unique_ptr<TRadioGroupCache>> groups_;
  std::vector<TEscherClientDataRecord*> new_;
  std::vector<TEscherClientDataRecord*> moved_;
};

}  // namespace tabulon
