#pragma once
// The client data of a ClientData atom: the shape's OBJ record with, for a chart, the chart sheet
// behind it and, for an old picture, its IMDATA record; the templates of new objects; and what the
// sheet drawing, the workbook interface and the Open XML writers ask of an object's kind, flags,
// control values, links, ranges and macros.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/obj_record.h"
#include "engine/shapes/object_extension.h"
#include "engine/shapes/object_properties.h"

namespace tabulon {

class TBOFRecord;
class TNameXToken;
class TBaseImageProperties;
class IXlsxChartSpace;

// The chart sheet of a chart object: the chart model implements it. Until it does, the kept
// substream below stands in.
class IObjChartSheet {
 public:
  virtual ~IObjChartSheet() = default;
  // Reads the chart substream, the BOF already read, up to its EOF.
  virtual void LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) = 0;
  virtual void Save(IDataStream& stream, TSaveData& saveData) = 0;
  virtual std::int64_t TotalSize() const = 0;
  virtual std::unique_ptr<IObjChartSheet> Clone(TSheetInfo& sheetInfo) const = 0;
  // The chart definition's references follow a copy.
  virtual void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) = 0;
  virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                  TSheetInfo& sheetInfo) = 0;
  virtual void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                                TSheetInfo& sheetInfo) = 0;
  virtual void ArrangeCopySheet(TSheetInfo& sheetInfo) = 0;
  virtual void UpdateDeletedRanges(TDeletedRanges& deletedRanges) = 0;
  virtual bool HasExternRefs() const = 0;
  // A chart definition exists and came from an Open XML file.
  virtual bool IsXlsxChart() const = 0;
  // The CONTINUE records behind the substream: the next bytes of the sheet's drawing.
  virtual std::unique_ptr<TContinueRecord> TakeRemainingData() = 0;
  // Raises when a copy of the sheet could not carry the chart; called before a copy makes anything.
  virtual void CheckCanCopy() const {}
  // The Open XML chart model held, or null for a chart of binary records.
  virtual IXlsxChartSpace* XlsxChartSpace() const { return nullptr; }

  // The chart model's sheets, once installed; without one, loaded charts keep their substream.
  using TFactory = std::unique_ptr<IObjChartSheet> (*)(TWorkbookGlobals& globals);
  // Gives back the factory installed before.
  static TFactory InstallFactory(TFactory factory);
  static std::unique_ptr<IObjChartSheet> Create(TWorkbookGlobals& globals);
};

// A chart substream kept record by record as read, BOF to EOF, and written back unchanged. Its
// references do not follow range edits.
class TKeptChartSubstream final : public IObjChartSheet {
 public:
  TKeptChartSubstream();
  ~TKeptChartSubstream() override;

  void LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) override;
  void Save(IDataStream& stream, TSaveData& saveData) override;
  std::int64_t TotalSize() const override;
  std::unique_ptr<IObjChartSheet> Clone(TSheetInfo& sheetInfo) const override;
  void ArrangeCopyRange(std::int32_t, std::int32_t, TSheetInfo&) override {}
  void ArrangeInsertRange(const TXlsCellRange&, std::int32_t, std::int32_t, TSheetInfo&) override {}
  void ArrangeMoveRange(const TXlsCellRange&, std::int32_t, std::int32_t, TSheetInfo&) override {}
  void ArrangeCopySheet(TSheetInfo&) override {}
  void UpdateDeletedRanges(TDeletedRanges&) override {}
  bool HasExternRefs() const override { return false; }
  bool IsXlsxChart() const override { return false; }
  std::unique_ptr<TContinueRecord> TakeRemainingData() override;

  const std::vector<std::unique_ptr<TxBaseRecord>>& Records() const { return records_; }

 private:
  std::vector<std::unique_ptr<TxBaseRecord>> records_;
  std::unique_ptr<TContinueRecord> remaining_;
};

class TMsObj : public TBaseClientData {
 public:
  TMsObj();
  ~TMsObj() override;

  // ---- new objects: every creator gives the object the counter's next id
  static std::unique_ptr<TMsObj> CreateEmptyImg(std::int32_t& counter, const TBaseImageProperties* flags);
  static std::unique_ptr<TMsObj> CreateEmptyShape(std::int32_t& counter, const TBaseImageProperties* flags,
                                                  bool autoFillAndLine);
  static std::unique_ptr<TMsObj> CreateEmptyGroup(std::int32_t& counter, const TBaseImageProperties* flags,
                                                  bool autoFillAndLine);
  static std::unique_ptr<TMsObj> CreateEmptyNote(std::int32_t& counter, const TBaseImageProperties* flags,
                                                 bool autoFillAndLine);
  // The chart model builds the chart sheet; the object takes it over.
  static std::unique_ptr<TMsObj> CreateEmptyChart(std::int32_t& counter, const TBaseImageProperties* flags,
                                                  bool autoFillAndLine,
                                                  std::unique_ptr<IObjChartSheet> chart);
  static std::unique_ptr<TMsObj> CreateEmptyAutoFilter(std::int32_t& counter);
  static std::unique_ptr<TMsObj> CreateEmptyCheckbox(std::int32_t& counter,
                                                     const TBaseImageProperties* flags);
  static std::unique_ptr<TMsObj> CreateEmptyRadioButton(std::int32_t& counter,
                                                        const TBaseImageProperties* flags);
  static std::unique_ptr<TMsObj> CreateEmptyGroupBox(std::int32_t& counter,
                                                     const TBaseImageProperties* flags);
  static std::unique_ptr<TMsObj> CreateEmptyButton(std::int32_t& counter, const TBaseImageProperties* flags);
  static std::unique_ptr<TMsObj> CreateEmptyComboBox(std::int32_t& counter,
                                                     const TBaseImageProperties* flags);
  static std::unique_ptr<TMsObj> CreateEmptyListBox(std::int32_t& counter, const TBaseImageProperties* flags);
  static std::unique_ptr<TMsObj> CreateEmptyLabel(std::int32_t& counter, const TBaseImageProperties* flags);
  static std::unique_ptr<TMsObj> CreateEmptySpinner(std::int32_t& counter, const TBaseImageProperties* flags);
  static std::unique_ptr<TMsObj> CreateEmptyScrollBar(std::int32_t& counter,
                                                      const TBaseImageProperties* flags);
  static std::unique_ptr<TMsObj> CreateEmptyActiveX(std::int32_t& counter, const TBaseImageProperties* flags,
                                                    const std::u16string& className,
                                                    TPartsAndRelationships* relatedParts,
                                                    std::unique_ptr<TParsedTokenList> link,
                                                    std::unique_ptr<TParsedTokenList> listRange);
  // The OLE settings come from the object's properties.
  static std::unique_ptr<TMsObj> CreateEmptyOleObject(
      std::int32_t& counter, const TBaseImageProperties* flags, TPartsAndRelationships* relatedParts,
      std::unique_ptr<TParsedTokenList> link, std::unique_ptr<TParsedTokenList> listRange, bool icon,
      bool dde, bool autoLoad, const std::u16string& progId, const std::u16string& oleLink,
      const std::u16string& oleUpdate);
  static std::unique_ptr<TMsObj> CreateEmptyCamera(std::int32_t& counter, const TBaseImageProperties* flags,
                                                   std::unique_ptr<TParsedTokenList> formula);
  // The template bodies, for whoever checks them.
  static std::vector<std::uint8_t> TemplateBytes(std::int32_t objType, std::int32_t variant = 0);

  // ---- client data protocol
  std::int32_t GetId() const override;
  void SetId(std::int32_t id) override;
  std::unique_ptr<TBaseClientData> DoCopyTo(TSheetInfo& sheetInfo) const override;
  void ArrangeId(std::int32_t& maxId) override;
  void Clear() override;
  // first must be an OBJ record (TObjRecord, else XlsErr 4); a chart reads its substream from
  // loader, a picture its IMDATA.
  void LoadFromStream(TBaseRecordLoader& loader, TWorkbookGlobals& globals,
                      std::unique_ptr<TBaseRecord> first) override;
  // Without an OBJ record: XlsErr 4. An ActiveX control or OLE object whose data are parts of a
  // package has no place for them in a binary file: it is saved as the picture it shows.
  void SaveToStream(IDataStream& stream, TSaveData& saveData) override;
  std::int64_t TotalSize() const override;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) override;
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo& sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        TSheetInfo& sheetInfo) override;
  void ArrangeCopySheet(TSheetInfo& sheetInfo) override;
  void UpdateDeletedRanges(TDeletedRanges& deletedRanges) override;
  bool HasExternRefs() const override;
  TClientType ObjRecord() const override { return TClientType::Obj; }
  bool IsXlsxChart() const override { return chart_ != nullptr && chart_->IsXlsxChart(); }
  IObjChartSheet* Chart() const { return chart_.get(); }
  void SetChart(std::unique_ptr<IObjChartSheet> chart) { chart_ = std::move(chart); }

  // ---- kind and flags
  std::int32_t ObjectType() const override { return Get_ObjType(); }
  std::int32_t Get_ObjType() const { return obj_ == nullptr ? -1 : obj_->Get_ObjType(); }
  std::int32_t Get_ObjFlags() const { return obj_ == nullptr ? 0 : obj_->Get_ObjFlags(); }
  bool Get_IsLocked() const { return (Get_ObjFlags() & 0x0001) != 0; }
  bool Get_IsDefaultSize() const { return (Get_ObjFlags() & 0x0004) != 0; }
  bool Get_IsPublished() const { return (Get_ObjFlags() & 0x0008) != 0; }
  bool Get_IsPrintable() const { return (Get_ObjFlags() & 0x0010) != 0 && !IsExtension(); }
  bool Get_IsDisabled() const { return (Get_ObjFlags() & 0x0080) != 0; }
  bool Get_IsAutoFill() const { return (Get_ObjFlags() & 0x2000) != 0; }
  bool Get_IsAutoLine() const { return (Get_ObjFlags() & 0x4000) != 0; }
  bool Get_IsAutoPic() const { return obj_ == nullptr || obj_->Get_IsAutoPic(); }
  bool Get_HasPictFormula() const { return obj_ != nullptr && obj_->Get_HasPictFormula(); }
  bool IsOleIcon() const override { return obj_ != nullptr && obj_->Get_IsOleIcon(); }
  bool IsOleDDE() const override { return obj_ != nullptr && obj_->Get_IsOleDDE(); }
  bool IsOleAutoload() const override { return obj_ != nullptr && obj_->Get_IsOleAutoLoad(); }
  bool Get_IsActiveX() const { return obj_ != nullptr && obj_->Get_IsActiveX(); }
  bool IsCamera() const override { return obj_ != nullptr && obj_->Get_IsCamera(); }
  bool IsActiveXWithData() const override { return Get_IsActiveX() && GetRelatedParts() != nullptr; }
  bool IsOleObject() const override;
  bool IsFormControl() const override;
  bool IsActiveXOrFormControl() const override { return IsActiveXWithData() || IsFormControl(); }
  bool IsActiveXOrFormControlOrOle() const { return IsActiveXOrFormControl() || IsOleObject(); }
  bool IsActiveXOrFormControlOrCameraOrOle() const {
    return IsActiveXOrFormControl() || IsCamera() || IsOleObject();
  }
  bool Get_IsAutoFilter() const { return obj_ != nullptr && obj_->IsAutoFilter(); }
  bool Get_IsSpecialDropdown() const { return obj_ != nullptr && obj_->IsSpecialDropdown(); }
  // An object extension exists with a name and a kind.
  bool IsExtension() const {
    return ObjectExtension != nullptr && !ObjectExtension->Xml.empty() &&
           ObjectExtension->ExtensionType != TExtensionType::None;
  }
  bool Get_IsWebExtension() const {
    return ObjectExtension != nullptr && ObjectExtension->ExtensionType == TExtensionType::WebExtension;
  }
  // The related parts were made from data the binary file keeps itself.
  bool HasPartsOfFileData() const;
  TPartsAndRelationships* GetRelatedParts() const override {
    return obj_ == nullptr ? nullptr : obj_->GetRelatedParts();
  }

  // ---- control values
  std::int32_t GetCheckbox() const { return obj_ == nullptr ? 2 : obj_->GetCheckbox(); }
  bool SetCheckboxState(std::int32_t state) { return obj_ != nullptr && obj_->SetCheckbox(state); }
  void SetCheckbox(std::int32_t state) override { SetCheckboxState(state); }
  bool GetObject3D() const { return obj_ == nullptr || obj_->Get_Obj3D(); }
  void SetObject3D(bool value) {
    if (obj_ != nullptr) obj_->Set_Obj3D(value);
  }
  bool GetRbFirstInGroup() const override;
  void SetRbFirstInGroup(bool value) override;
  std::int32_t GetRbNextId() const override;
  void SetRbNextId(std::int32_t value) override;
  std::int32_t Get_SelectionType() const;
  void Set_SelectionType(std::int32_t value);
  std::int32_t GetObjectSelection() const;
  void SetObjectSelection(std::int32_t value);
  std::vector<bool> GetObjectMultiSelection() const;
  void SetObjectMultiSelection(std::vector<bool> flags);
  // The drop-down line count of a combo box (the selection type and item have their own calls).
  std::int32_t GetComboLines() const;
  void SetComboLines(std::int32_t lines);
  // Null without list data; the drop-down lines only for a combo box.
  std::unique_ptr<TComboBoxProperties> GetComboProps() const;
  void SetComboProps(const TComboBoxProperties* properties);
  bool HasSpinProps() const { return obj_ != nullptr && obj_->recx(ft::Sbs) != nullptr; }
  // Null without FtSbs.
  TSpinProperties GetSpinProps() const;
  // Nothing for null settings; min and max only for scroll bars and spinners.
  void SetSpinProps(const TSpinProperties& values);
  std::int32_t GetObjectSpinValue(bool fix, double height);
  void SetObjectSpinValue(std::int32_t value);

  // ---- links, ranges and macros
  std::int32_t GetFmlaLinkId() const;
  TCellAddress GetObjectLink(TExcelFile* workbook) const;
  // A link formula with tokens, whether or not it still names a cell of the workbook.
  bool HasLinkFormula() const;
  // Without a workbook: a link on another sheet reads as none.
  TClientCellLink GetObjectLink() const override;
  // A link on a named sheet needs the workbook: not supported here.
  void SetObjectLink(const TClientCellLink& link) override;
  TCellAddressRange GetObjectInputRange(TExcelFile* workbook) const {
    return GetObjectInputRange(workbook, ft::LbsData);
  }
  TCellAddressRange GetObjectInputRange(TExcelFile* workbook, std::int32_t subrecordType) const override;
  std::u16string GetObjectMacro(TExcelFile* workbook) const;
  std::u16string GetObjFmlaXlsx(TExcelFile* workbook, std::int32_t type) const;
  std::u16string GetObjPicFmlaXlsx(TExcelFile* workbook, bool range) const;
  std::u16string GetFmlaLinkXlsx(TExcelFile* workbook) const;
  std::u16string GetFmlaRangeXlsx(TExcelFile* workbook) const;
  std::u16string GetFmlaMacroXlsx(TExcelFile* workbook) const { return GetObjFmlaXlsx(workbook, ft::Macro); }
  void SetObjFormula(std::int32_t type, std::unique_ptr<TParsedTokenList> tokens, bool range);
  void SetObjFormulaLink(TExcelFile* workbook, const TCellAddress& address,
                         std::unique_ptr<TParsedTokenList> tokens);
  // Ends on two sheets: XlsErr 85 naming both.
  void SetObjFormulaRange(TExcelFile* workbook, const TCellAddressRange& range,
                          std::unique_ptr<TParsedTokenList> tokens, bool picture);
  void SetObjFormulaMacro(std::unique_ptr<TParsedTokenList> tokens);
  static std::unique_ptr<TParsedTokenList> GetTokensFromAddress(TExcelFile* workbook,
                                                                const TCellAddress& address);
  static std::unique_ptr<TParsedTokenList> GetTokensFromRange(TExcelFile* workbook,
                                                              const TCellAddressRange& range);
  // The cell link of type moves to other when given; then this object's subrecord goes.
  void RemoveObjectFmlas(std::int32_t type, TMsObj* other);
  void RemoveObjectFmlas(TBaseClientData& target) override;

  TObjRecord* Obj() const { return obj_.get(); }
  void SetObj(std::unique_ptr<TObjRecord> obj) { obj_ = std::move(obj); }
  TxBaseRecord* PictureData() const { return imData_.get(); }

  // Open XML data of the object: its kept graphic frame, the kept extension XML of its non-visual
  // properties and the OLE texts of a new OLE object.
  std::unique_ptr<TXlsxObjectExtension> ObjectExtension;
  std::u16string KeptExtensionXml;
  // A picture that is a camera picture of a legacy drawing kept as read: the range and the legacy
  // shape id of its camera extension, as read.
  std::u16string KeptCameraRange;
  std::u16string KeptCameraShapeId;
  std::u16string OleProgId;
  std::u16string OleLink;
  std::u16string OleUpdate;
  // A linked OLE object read from a package: its link text, or its DDE mark without a link formula,
  // names it; it has no parts.
  bool IsPackageLink() const {
    return !OleLink.empty() || (IsOleDDE() && !HasLinkFormula() && !HasDdeName());
  }
  // A binary DDE object names its link by an external name in its picture formula.
  bool HasDdeName() const { return DdeName() != nullptr; }
  // That link as a package writes it ("[1]!'item'", the book by its link number); empty without one
  // or when the name's book is not a package link.
  std::u16string GetDdeLinkXlsx(TExcelFile* workbook) const;

 private:
  static std::unique_ptr<TMsObj> CreateEmpty(std::int32_t& counter, std::vector<std::uint8_t> bytes,
                                             const TBaseImageProperties* flags, bool autoFillAndLine);
  // The picture OBJ a binary save writes in place of the object's own; null when it writes that.
  std::unique_ptr<TObjRecord> SavedAsPicture() const;
  const TNameXToken* DdeName() const;

  std::unique_ptr<TObjRecord> obj_;
  std::unique_ptr<IObjChartSheet> chart_;
  std::unique_ptr<TxBaseRecord> imData_;
};

}  // namespace tabulon
