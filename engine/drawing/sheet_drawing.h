#pragma once
// The drawing of one sheet: the OfficeArt tree of its objects (or of its header and footer
// pictures), the cache bundle over it and the link to the workbook's drawing group. It loads from
// and saves to the binary format's drawing stream, copies with its sheet, follows range edits,
// finds objects by index, path and shape id, and adds new objects to its tree.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/client_anchor.h"
#include "engine/core/crop_area.h"
#include "engine/core/image_properties.h"
#include "engine/core/tbn_consts.h"
#include "engine/drawing/drawing_group.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_opt.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/auto_filter.h"
#include "engine/model/sheet_range_part.h"
#include "engine/shapes/drawing_values.h"
#include "engine/shapes/shape_properties.h"
#include "engine/styles/drawing_color.h"

namespace rtl {
class TStream;
}

namespace tabulon {

class IDataStream;
class IDrawingRecordSource;
class IObjChartSheet;
class TBaseClientData;
class TEscherClientDataRecord;
class TEscherClientTextBoxRecord;
class TExcelFile;
class TObjectTextProperties;
class TRichString;
class TEscherContainerRecord;
class TEscherOPTRecord;
class TEscherSpContainerRecord;
class TEscherSpgrContainerRecord;
class TExcelObjectList;
class TSheet;
class TSheetInfo;
class TxBaseRecord;
struct TSaveData;
class IObjChartSheet;
class IShapeProperties;
class TImageProperties;
class TLegacyInfo;
struct TLegacyObject;
class TMsObj;
class TObjectProperties;
class TParsedTokenList;
class TPartsAndRelationships;
struct TSpinProperties;
class TWorkbookGlobals;

// The pixel position and size of a member inside its group, in the group's own coordinates.
struct TDrawingChildPlace {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
};

class TDrawing : public TTabulonObject, public IDrawingGroupUser, public IFilterDropDowns {
 public:
  // group: not owned, must outlive the drawing. A prefix longer than 12 bytes is the header-picture
  // prefix (0x66 0x08, zeros, 1 at byte 12).
  TDrawing(TDrawingGroup* group, std::int32_t recordId, std::int32_t prefixLength);
  ~TDrawing() override;
  TDrawing(const TDrawing&) = delete;
  TDrawing& operator=(const TDrawing&) = delete;

  // Records freed from now on skip their cache upkeep; the sheet calls it before it frees the drawing.
  void StartDestroying();
  // No root, and a fresh cache bundle.
  void Clear();
  bool Get_HeaderImage() const { return !prefix_.empty(); }
  // Still true while the tree is being freed: the charts it embeds free drawings of their own.
  bool HasRoot() const override { return root_ != nullptr || freeingTree_; }

  // The sheet's piece reader: the root from first and the further pieces and object records the
  // source gives. A second stream raises XlsErr 4.
  void LoadFromStream(IDrawingRecordSource& source, std::unique_ptr<TxBaseRecord> first, bool chartSheet);
  // 0 and nothing written without a root.
  std::int64_t TotalSize() const;
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;

  // Every anchor but comments' keeps (or takes back) its absolute coordinates.
  void SaveObjectCoords(TSheet* sheet);
  void RestoreObjectCoords(TSheet* sheet);
  bool HasExternRefs() const;
  // Whether an object's OBJ record is of the kind (5 a chart).
  bool HasObjectOfType(std::int32_t objType) const;

  // This drawing becomes a copy of source, bound to this drawing's group.
  void CopyFrom(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo,
                const TDrawing& source);
  // Appends copies of the top-level objects of source whose anchors range selects. The context's
  // object list, when given, hears of them as copy copyNumber (the source's objects with copy 1).
  void CopyObjectsFrom(bool copyFlag, std::int32_t rowOffset, TSheetInfo& sheetInfo,
                       const TXlsCellRange& sourceRange, const TDrawing& source, std::int32_t colOffset,
                       std::int32_t copyNumber = 1);
  void ArrangeCopySheet(TSheetInfo& sheetInfo);

  // ---- range edits
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, TSheetInfo& sheetInfo,
                          std::int32_t colCount);
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, TSheetInfo& sheetInfo,
                        std::int32_t newCol);
  // objects, when given, collects the copies made (when it includes copies) and the objects found.
  void InsertAndCopyRange(bool includeFixed, const TXlsCellRange& sourceRange, TSheetInfo& sheetInfo,
                          std::int32_t copyMode, std::int32_t colCount, std::int32_t rowCount,
                          std::int32_t destCol, std::int32_t destRow, TTbnInsertMode insertMode,
                          TExcelObjectList* objects = nullptr);
  void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, TSheetInfo& sheetInfo,
                   std::int32_t colCount);
  void MoveRange(const TXlsCellRange& range, std::int32_t newRow, TSheetInfo& sheetInfo, std::int32_t newCol);
  void ClearRange(const TXlsCellRange& range);
  void UpdateDeletedRanges(TDeletedRanges& deletedRanges);
  void RemoveAutoFilter();
  // Raises XlsErr 27 when a copy of range (0-based) would take an OLE object embedded in the sheet,
  // before anything is copied.
  void CheckCanCopyObjects(bool includeFixed, const TXlsCellRange& range) const;
  // The cells (0-based) under the objects a copy of range takes, notes' boxes left to the notes; null
  // when it takes none.
  TXlsCellRange CopiedObjectsBounds(bool includeFixed, const TXlsCellRange& range) const;
  // The farthest row (byRows) or column (0-based) an object's far corner reaches once shift rows
  // (columns) are inserted at range, were the grid endless; notes' boxes follow their notes. -1 with
  // no objects.
  std::int64_t FarthestAfterInsert(const TXlsCellRange& range, std::int64_t shift, bool byRows) const;
  // Anchor positions (0-based) whose objects a copy of the range takes, last first; and the objects
  // completely inside it as (1-based position, shape id), ascending.
  void GetObjectsInRange(bool includeFixed, std::int32_t firstRow, std::int32_t lastRow,
                         std::int32_t firstCol, std::int32_t lastCol, std::vector<std::int32_t>* indexes,
                         TExcelObjectList* objects);

  // ---- finding objects (object indexes 0-based)
  std::int32_t ObjectCount() const;
  TEscherOPTRecord* GetOPT(std::int32_t objectIndex);
  TEscherClientDataRecord* GetDwg(std::int32_t objectIndex);
  // XlsErr 56 when the index and path designate nothing.
  TEscherOPTRecord* FindOpt(std::int32_t objectIndex, const std::u16string& objectPath);
  std::u16string FindPath(const std::u16string& shapeName) const;
  // -2 when no anchor's shape has the id.
  std::int32_t FindShapeIdIndex(std::int64_t shapeId);
  TEscherClientDataRecord* FindObjId(std::int32_t objId);
  std::u16string ObjectName(std::int32_t objectIndex);
  std::int64_t ShapeId(std::int32_t objectIndex);
  static std::u16string CalcObjPathAbsolute(TEscherContainerRecord* container);
  static std::int32_t GetObjPath(TEscherContainerRecord* container);

  // ---- anchors, names and properties
  TClientAnchor GetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath,
                       const TClientAnchor& anchor, TSheet* sheet);
  // The anchor of a shape inside groups, relative to the sheet.
  static TClientAnchor GetObjectAnchorAbsolute(TEscherOPTRecord* opt, IRowColSize& sizes);
  void SetObjectName(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& name);
  void SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t id,
                         std::int32_t value);
  void SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t id,
                         const std::u16string& value);
  // A packed Boolean property: the value bit at position and its use bit at position + 16.
  void SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t id,
                         std::int32_t position, bool value);

  // ---- text and legacy objects
  // The text box of container takes text (an empty text drops the box and the table's text
  // properties); a shape without one gets a new one.
  void SetObjectText(TEscherContainerRecord* container, const TRichString& text,
                     const TObjectTextProperties* textProps, TExcelFile* workbook);
  // A check box's, option button's or group box's caption without a run at its start gets Tahoma 8.
  static TRichString CheckObjectFont(TEscherRecord* child, const TRichString& text);
  static void SetObjectTextProps(TEscherClientTextBoxRecord* textBox, const TObjectTextProperties* textProps);
  // The text box alignment (1 left, 2 centre, 3 right, 5 justify, 7 distributed) of the text's first
  // paragraph: the box has one for all of its text, and the first paragraph's is the one that shows.
  static std::int32_t TextBoxHAlign(const TDrawingRichString& text);
  // Whether the object is also written as a legacy (VML) object.
  bool LegacyMustBeSaved(std::int32_t objectIndex);
  static bool LegacyMustBeSaved(TEscherContainerRecord* container);
  static bool LegacyMustBeSaved(std::int32_t objectType, const TBaseClientData* clientData);

  // ---- z-order and removal
  void SwapObjects(std::int32_t i, std::int32_t j);
  void SendToBack(std::int32_t objectIndex);
  void BringToFront(std::int32_t objectIndex);
  void SendBack(std::int32_t objectIndex);
  void SendForward(std::int32_t objectIndex);
  void DeleteObject(std::int32_t objectIndex);
  // The container the path designates leaves its own parent: a group member goes alone.
  void DeleteObject(std::int32_t objectIndex, const std::u16string& objectPath);

  // ---- building objects
  // The DgContainer with a new Dg record and the patriarch with its own shape.
  void CreateBasicDrawingInfo();
  // A shape holding one of the ids takes a new one from the drawing group, which must hand out
  // none of them any more: they belong to shapes of parts kept as read.
  void MoveShapesOffIds(const std::vector<std::int64_t>& ids);
  // A new, empty shape (or group) container whose parent is parent, or the patriarch; not yet a
  // child of it. The drawing and its group get their basic records first.
  std::unique_ptr<TEscherSpContainerRecord> CreateSPContainer(TEscherContainerRecord* parent);
  std::unique_ptr<TEscherSpgrContainerRecord> CreateSPGrContainer(TEscherContainerRecord* parent);
  // Fills container (shape record, props, an anchor, the client data) and appends it to target (the
  // patriarch when null); answers the new ClientData atom, or null without client data.
  TEscherClientDataRecord* AddNewObject(TEscherContainerRecord* parentGroup, TEscherContainerRecord* target,
                                        std::unique_ptr<TEscherContainerRecord> container,
                                        std::int32_t shapeType,
                                        const std::optional<TClientAnchor>& clientAnchor,
                                        const std::optional<THeaderOrFooterAnchor>& headerAnchor,
                                        TSheet* sheet, std::unique_ptr<TEscherOPTRecord> props,
                                        std::unique_ptr<TBaseClientData> clientData,
                                        const TDrawingChildPlace& childPlace, bool isGroup);
  TEscherClientDataRecord* AddNewObject(std::unique_ptr<TEscherContainerRecord> container,
                                        std::int32_t shapeType,
                                        const std::optional<TClientAnchor>& clientAnchor, TSheet* sheet,
                                        std::unique_ptr<TEscherOPTRecord> props,
                                        std::unique_ptr<TBaseClientData> clientData);

  // ---- header and footer pictures
  static std::u16string GetSString(std::int32_t section);
  static std::u16string GetSectionString(std::int32_t pageKind, std::int32_t section);
  // The picture's table carrying the section's shape name, searched from the last; null when none.
  TEscherOPTRecord* FindHeaderImage(std::int32_t pageKind, std::int32_t section);
  // A section without a picture gets a new one; else empty bytes put the blank picture in place of
  // the section's and other bytes replace it, and it takes the size of props.
  void AssignHeaderOrFooterDrawing(std::int32_t pageKind, std::int32_t section,
                                   const THeaderOrFooterImageProperties& props, TXlsImgType imageType,
                                   std::span<const std::uint8_t> data);
  void DeleteHeaderOrFooterImage(std::int32_t pageKind, std::int32_t section);
  TEscherOPTRecord* GetBlip(std::int32_t imageIndex);

  // ---- images (image index: position in the picture cache)
  std::int32_t ImageCount();
  std::int32_t ObjectIndexToImageIndex(std::int32_t objectIndex);
  std::int32_t ImageIndexToObjectIndex(std::int32_t imageIndex);
  std::u16string DrawingName(std::int32_t imageIndex);
  // The picture at the image index, or (usePath) at the object index and path; XlsErr 20 without a
  // patriarch. The outputs stay as they are when nothing is addressed.
  void GetDrawingFromStream(std::int32_t imageIndex, const std::u16string& objectPath, bool usePath,
                            rtl::TStream* data, TXlsImgType& imageType);
  // The section's picture; the outputs stay as they are without one.
  void GetDrawingFromStream(std::int32_t pageKind, std::int32_t section, rtl::TStream* data,
                            TXlsImgType& imageType);
  TCellAddressRange GetImageLink(std::int32_t imageIndex, const std::u16string& objectPath, bool usePath,
                                 TExcelFile* workbook);
  void AssignDrawing(std::int32_t imageIndex, std::span<const std::uint8_t> data,
                     const std::u16string& objectPath, bool usePath, TXlsImgType imageType);
  void AssignDrawing(TEscherOPTRecord* opt, std::span<const std::uint8_t> data, TXlsImgType imageType);
  void ClearImage(TEscherOPTRecord* opt);
  void ClearImage(std::int32_t imageIndex);
  void DeleteImage(std::int32_t imageIndex);
  // Anchor, shape name and alternative text (0x0381), nothing else.
  void SetImageProperties(std::int32_t imageIndex, const TClientAnchor& anchor,
                          const std::u16string& shapeName, const std::u16string& altText, TSheet* sheet);

  // ---- descriptions of objects and pictures, outer text forms (drawing_props.cpp)
  // The description of container, else of the object the index and path designate: XlsErr 20
  // without a patriarch, 56 when nothing is designated. A group's own shape is its first child.
  TShapePropertiesPtr GetObjectProperties(TExcelFile* workbook, TEscherContainerRecord* container,
                                          bool getShapeOptions, const std::u16string& objectPath,
                                          std::int32_t objectIndex);
  // Null when no shape has the id.
  TShapePropertiesPtr GetObjectPropertiesByShapeId(TExcelFile* workbook, std::int64_t shapeId,
                                                   bool getShapeOptions);
  // bounds: the rectangle of the enclosing group, which a group's own shape replaces for its members.
  TShapePropertiesPtr FindProps(TExcelFile* workbook, TEscherContainerRecord* container,
                                TEscherGroupBounds& bounds, bool getShapeOptions,
                                const std::u16string& objectPath);
  // A preset's whole definition with the geometry's adjust values; null without a named geometry.
  static TShapeGeomPtr GetFinalShapeGeom(const TShapeGeomPtr& geometry);
  // The chart of the designated object's last client data; null when there is none.
  IObjChartSheet* GetChart(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t id,
                         const TDrawingHyperlink& link);
  // textMode 0: the plain text of drawingText; 1: richText; 2 and more: drawingText with its runs.
  // opt, when given, is the table written; otherwise the one the index and path designate.
  void SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath, TEscherOPTRecord* opt,
                     std::int32_t textMode, const TDrawingRichString& drawingText,
                     const TRichString& richText, const TObjectTextProperties* textProps,
                     TExcelFile* workbook);
  // The text of a new object: shapeProps (may be null) gives the theme font of the runs.
  void SetObjectTextExt(TEscherOPTRecord* opt, const TDrawingRichString& drawingText,
                        const TObjectTextProperties* textProps, const IShapeProperties* shapeProps,
                        TExcelFile* workbook);
  // The DrawingML text to keep beside text: kept unless text gained runs from its start on.
  static TDrawingRichString GetFinalText(const TDrawingRichString& kept, TDrawingAlignment alignment,
                                         std::int32_t expectedRunCount, const TRichString& text,
                                         TExcelFile* workbook);
  // Left without text properties.
  static TDrawingAlignment GetAlign(const TObjectTextProperties* textProps);
  // Empty properties when the section has no picture.
  THeaderOrFooterImageProperties GetHeaderOrFooterImageProperties(std::int32_t pageKind,
                                                                  std::int32_t section);
  static THeaderOrFooterImageProperties HeaderOrFooterProps(const TEscherOPTRecord& opt);
  // "Index out of range" outside the pictures.
  TImageProperties GetImageProperties(std::int32_t imageIndex, TExcelFile* workbook);
  // ---- form controls, their values, links, ranges and macros; legacy objects (controls area)
  // Each adding operation answers the new object's index; clientData, when given, receives the new
  // ClientData atom. props may be null; object properties among them carry the control's settings.
  std::int32_t AddCheckbox(const TClientAnchor& anchor, const TRichString& text, std::int32_t state,
                           TExcelFile* workbook, TSheet* sheet, const TImageProperties* props,
                           const std::u16string& shapeName, TEscherContainerRecord* parent,
                           TEscherClientDataRecord** clientData = nullptr);
  std::int32_t AddRadioButton(const TClientAnchor& anchor, const TRichString& text, std::int32_t state,
                              TExcelFile* workbook, TSheet* sheet, const TImageProperties* props,
                              const std::u16string& shapeName, TEscherContainerRecord* parent,
                              TEscherClientDataRecord** clientData = nullptr);
  std::int32_t AddGroupBox(const TClientAnchor& anchor, const TRichString& text, TExcelFile* workbook,
                           TSheet* sheet, const TImageProperties* props, const std::u16string& shapeName,
                           TEscherContainerRecord* parent, TEscherClientDataRecord** clientData = nullptr);
  std::int32_t AddLabel(const TClientAnchor& anchor, const TRichString& text, TExcelFile* workbook,
                        TSheet* sheet, const TImageProperties* props, const std::u16string& shapeName,
                        TEscherContainerRecord* parent, TEscherClientDataRecord** clientData = nullptr);
  std::int32_t AddComboBox(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                           const TImageProperties* props, const std::u16string& shapeName,
                           TEscherContainerRecord* parent, TEscherClientDataRecord** clientData = nullptr);
  std::int32_t AddListBox(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                          const TImageProperties* props, const std::u16string& shapeName,
                          std::int32_t selectionType, TEscherContainerRecord* parent,
                          TEscherClientDataRecord** clientData = nullptr);
  std::int32_t AddSpinner(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                          const TImageProperties* props, const std::u16string& shapeName,
                          TEscherContainerRecord* parent, TEscherClientDataRecord** clientData = nullptr);
  std::int32_t AddScrollBar(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                            const TImageProperties* props, const std::u16string& shapeName,
                            TEscherContainerRecord* parent, TEscherClientDataRecord** clientData = nullptr);
  std::int32_t AddButton(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                         const TImageProperties* props, TEscherContainerRecord* parent,
                         TEscherClientDataRecord** clientData = nullptr);
  // The common part of the adding operations: the container takes the table and the client data.
  std::int32_t AddFormsObject(const TClientAnchor& anchor, const TRichString& text,
                              TEscherClientDataRecord** clientData, TEscherContainerRecord* parent,
                              const std::u16string& shapeName, std::int32_t verticalAlignment,
                              std::unique_ptr<TMsObj> clientDataObject,
                              std::unique_ptr<TEscherOPTRecord> table,
                              std::unique_ptr<TEscherSpContainerRecord> container,
                              const TImageProperties* props, TSheet* sheet, TExcelFile* workbook,
                              bool writeText);
  static bool GetDefault3D(std::int32_t objectType);
  static bool CanHandleObjLink(const TMsObj& obj);
  static bool CanHandleFmlaRange(const TMsObj& obj);
  static bool CanHandleSpinner(std::int32_t objectType);

  // Values. Each raises XlsErr 20 without a patriarch and works on the first OBJ client data among
  // the designated container's children; objects without one keep their state, getters answer the
  // empty value.
  std::int32_t GetCheckbox(std::int32_t objectIndex, const std::u16string& objectPath);
  bool GetRadioButton(std::int32_t objectIndex, const std::u16string& objectPath);
  // 2 when no client data of the type is found.
  std::int32_t GetCheckboxOrRadioButton(std::int32_t objectIndex, const std::u16string& objectPath,
                                        std::int32_t objectType);
  bool SetCheckbox(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t state);
  bool SetCheckOrRadio(std::int32_t objectIndex, const std::u16string& objectPath,
                       TEscherContainerRecord*& container, std::int32_t objectType, std::int32_t state);
  // Answers whether the button was set; checking one unchecks the rest of its group and gives its
  // 1-based position there (0 otherwise).
  bool SetRadioButton(std::int32_t objectIndex, const std::u16string& objectPath, bool checked,
                      std::int32_t& position, IRowColSize& sizes);
  void UncheckOthersInGroup(TEscherContainerRecord* container, IRowColSize& sizes, std::int32_t& position);
  std::int32_t GetRbPosition(std::int32_t objectIndex, const std::u16string& objectPath, IRowColSize& sizes);
  std::int32_t GetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t value);
  std::int32_t GetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath);
  void SetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t value);
  TSpinProperties GetObjectSpinProperties(std::int32_t objectIndex, const std::u16string& objectPath);
  // Only controls that take spin settings change.
  void SetObjectSpinProperties(std::int32_t objectIndex, const std::u16string& objectPath,
                               const TSpinProperties& value);

  // Links, ranges and macros. A given client data record replaces the lookup by index and path.
  // An option button's link is its group's, kept on the group's first button. linked, when given,
  // tells whether there is a link at all: one to a deleted sheet reads as an empty address.
  TCellAddress GetObjectLink(std::int32_t objectIndex, const std::u16string& objectPath, TExcelFile* workbook,
                             IRowColSize& sizes, bool* linked = nullptr);
  // The link is built from linkedCell unless tokens are given; sizes null: the groups are not built.
  void SetObjectLink(TEscherClientDataRecord* clientData, std::int32_t objectIndex,
                     const std::u16string& objectPath, const TCellAddress& linkedCell,
                     std::unique_ptr<TParsedTokenList> tokens, TExcelFile* workbook, IRowColSize* sizes);
  TCellAddressRange GetObjectInputRange(std::int32_t objectIndex, const std::u16string& objectPath,
                                        TExcelFile* workbook);
  void SetFormulaRange(TEscherClientDataRecord* clientData, std::int32_t objectIndex,
                       const std::u16string& objectPath, const TCellAddressRange& range,
                       std::unique_ptr<TParsedTokenList> tokens, TExcelFile* workbook);
  std::u16string GetObjectMacro(std::int32_t objectIndex, const std::u16string& objectPath,
                                TExcelFile* workbook);
  // record, when given, is a record of the object: its parent container replaces the lookup.
  void SetButtonMacro(TEscherRecord* record, std::int32_t objectIndex, const std::u16string& objectPath,
                      std::unique_ptr<TParsedTokenList> tokens, TExcelFile* workbook);
  // Rebuilds the radio groups and checks their buttons from their linked cells; sheetIndex 0-based.
  void FixRadioButtons(TExcelFile* workbook, std::int32_t sheetIndex, IRowColSize& sizes);

  // Open XML texts (sheetIndex 1-based): null tokens for an empty text; a text that does not
  // parse raises the parser's error.
  static std::unique_ptr<TParsedTokenList> GetFmlaTokens(TExcelFile* workbook, std::int32_t sheetIndex,
                                                         const std::u16string& text);
  // A shape's text box follows the cell of tokens; nothing without a text object.
  static void SetShapeLink(TEscherContainerRecord* container, std::unique_ptr<TParsedTokenList> tokens);

  // Legacy objects: -1 unless the text is U+0000, "s" and a decimal id of 32 bits.
  static std::int32_t GetLegacyId(const std::u16string& text);
  static TClientAnchor DecAnchor(const TClientAnchor& anchor);
  static void MixShapeWithLegacy(const TObjectProperties& shapeProps, TObjectProperties& legacyProps);
  // The object that merged legacy properties describe (1-based anchor); -1 when nothing is added.
  // Every formula text is parsed before anything is added.
  // A picture-type object becomes an ActiveX control, an OLE object (each as its shape options say,
  // with a blip fill) or a camera picture (camera flag, linked-cell text and blip fill); relatedData
  // is copied.
  std::int32_t AddLegacyObject(TExcelFile* workbook, TEscherContainerRecord* parent, std::int32_t sheetIndex,
                               TSheet* sheet, TObjectProperties& props, TPartsAndRelationships* relatedData);
  // An ActiveX control or OLE object that merged properties describe (0-based anchor), drawn as the
  // picture of their blip fill (the blank one without), with a copy of relatedData; link and range
  // go to its picture formula. The OLE settings come from the properties' definition texts and flags.
  // Answers the object index.
  std::int32_t AddActiveX(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                          TObjectProperties& props, const TPartsAndRelationships* relatedData,
                          std::unique_ptr<TParsedTokenList> link, std::unique_ptr<TParsedTokenList> range,
                          TEscherContainerRecord* parent);
  std::int32_t AddOleObject(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                            TObjectProperties& props, const TPartsAndRelationships* relatedData,
                            std::unique_ptr<TParsedTokenList> link, std::unique_ptr<TParsedTokenList> range,
                            TEscherContainerRecord* parent);
  // An ActiveX control a package described (0-based anchor) with a copy of its parts, drawn as its
  // picture (the blank one without); its formulas are parsed before anything is added.
  void AddActiveX(TExcelFile* workbook, std::int32_t sheetIndex, TSheet* sheet, const TLegacyObject& object);
  // The same for an OLE object, with its program id, link, update mode and flags; a linked one has
  // no parts.
  void AddOleObject(TExcelFile* workbook, std::int32_t sheetIndex, TSheet* sheet,
                    const TLegacyObject& object);
  // Merges a DrawingML object that refers to a legacy object (by its legacy shape id text, or by a
  // control id the definitions hold) with the legacy part's properties, marked loaded, and with its
  // control definition; merged: the properties to add. False when nothing of the sheet's legacy
  // context describes it.
  // relatedData, when given, receives the definition's related data (null without).
  static bool MergeWithLegacy(TObjectProperties& props, std::int32_t controlId, TLegacyInfo& legacy,
                              std::shared_ptr<TObjectProperties>& merged,
                              TPartsAndRelationships** relatedData = nullptr);
  // The legacy branch of adding a DrawingML object: merges it with the legacy part's properties and
  // control definition of its id and adds the result; -1 when it refers to no legacy object.
  std::int32_t AddObjectWithLegacy(TExcelFile* workbook, TEscherContainerRecord* parent,
                                   std::int32_t sheetIndex, TSheet* sheet, TObjectProperties& props,
                                   std::int32_t controlId, TLegacyInfo& legacy);

  // While notes are kept as read, a comment box cannot be copied or removed without its note.
  void Set_CommentBoxesKept(bool value) { commentBoxesKept_ = value; }

  // ---- adding pictures, shapes, groups, charts, comment boxes and filter buttons
  // (drawing_add.cpp, drawing_add_notes.cpp). sheetIndex: 1-based, or -1.
  // A macro that does not parse raises before any record is added.
  void AddImage(TExcelFile* workbook, std::span<const std::uint8_t> data, TXlsImgType imageType,
                const TImageProperties* props, const std::u16string& shapeName, TSheet* sheet,
                std::int32_t sheetIndex, TEscherContainerRecord* parent, bool fromXlsx,
                std::unique_ptr<TParsedTokenList> cameraSource, TJpegOrientation orientation);
  void AddImage(TExcelFile* workbook, std::span<const std::uint8_t> data, TXlsImgType imageType,
                const TImageProperties* props, const std::u16string& shapeName, TSheet* sheet,
                std::int32_t sheetIndex, TEscherContainerRecord* parent, bool fromXlsx,
                TJpegOrientation orientation);
  // The full form. A header or footer picture (isHeaderOrFooter) takes its size from props when
  // they are THeaderOrFooterImageProperties, and has no object record; other pictures are placed by
  // the anchor of TImageProperties.
  void AddImage(TExcelFile* workbook, std::span<const std::uint8_t> data, TXlsImgType imageType,
                const TBaseImageProperties* props, bool isHeaderOrFooter, const std::u16string& shapeName,
                TSheet* sheet, std::int32_t sheetIndex, TEscherContainerRecord* parent, bool fromXlsx,
                std::unique_ptr<TParsedTokenList> cameraSource, TJpegOrientation orientation);
  // The picture of props' blip fill; nothing without one.
  void AddImage(TExcelFile* workbook, TSheet* sheet, std::int32_t sheetIndex, TObjectProperties& props,
                TEscherContainerRecord* parent, bool fromXlsx,
                std::unique_ptr<TParsedTokenList> cameraSource);
  // Nothing (null) without shape options.
  TEscherClientDataRecord* AddShape(TExcelFile* workbook, TSheet* sheet, std::int32_t sheetIndex,
                                    TObjectProperties& props, TEscherContainerRecord* parent, bool fromXlsx);
  // The chart comes from the installed object chart builder; without one, not-supported before
  // anything is added.
  void AddChart(TExcelFile* workbook, TSheet* sheet, std::int32_t sheetIndex, TObjectProperties& props,
                TEscherContainerRecord* parent, bool fromXlsx);
  // The empty group, appended to parent (the patriarch when null); members are added to it.
  TEscherSpgrContainerRecord* AddGroup(TExcelFile* workbook, TSheet* sheet, std::int32_t sheetIndex,
                                       TObjectProperties& props, TEscherContainerRecord* parent,
                                       bool fromXlsx);
  // Picks the kind props describes; answers the client data of an autoshape only. With the sheet's
  // legacy context, an object that refers to a legacy object (by its legacy shape id text, or by
  // controlId when the context defines that control) is merged with it and added through the legacy
  // road, or not at all when the context describes nothing of it; members of a group refer by text.
  TEscherClientDataRecord* AddObject(TExcelFile* workbook, TSheet* sheet, std::int32_t sheetIndex,
                                     TObjectProperties& props, TEscherContainerRecord* parent, bool fromXlsx,
                                     TLegacyInfo* legacy = nullptr, std::int32_t controlId = -1);
  // Null for no macro; the parser's error for one that does not parse.
  static std::unique_ptr<TParsedTokenList> ParseMacro(TExcelFile* workbook, std::int32_t sheetIndex,
                                                      const TBaseImageProperties* props, bool fromXlsx);
  static void SetShapeProps(const IShapeProperties* shapeOptions, TEscherOPTRecord& table,
                            TEscherContainerRecord* container);
  static void SetExtendedProps(TExcelFile* workbook, TSheet* sheet, TImageProperties* props,
                               TEscherOPTRecord& table, TSystemColor lineSystemColor,
                               TSystemColor defaultSystemColor, bool applyLine);
  static void Mirror(bool flipH, bool flipV, TEscherContainerRecord* container);
  static std::int32_t GetJpegAngle(TJpegOrientation orientation);
  static bool GetJpegFlipH(TJpegOrientation orientation);
  static bool GetJpegFlipV(TJpegOrientation orientation);
  static TCropArea GetCropArea(const TDrawingRelativeRectNullable& sourceRect);
  static TXlsImgType GetImageType(std::span<const std::uint8_t> data, std::u16string_view contentType);
  static void ProcessWebExtension(TObjectProperties* props, TMsObj* clientData);
  TEscherDwgGroupCache* Get_DwgGroupCache() const { return GroupCache(); }
  std::int32_t Get_DrawingCount() const;
  std::int32_t Get_ObjectCount() const;
  // Whether any object is also written as a legacy (VML) object.
  bool Get_HasLegacy();

  // props may be null: the box then has the table's defaults.
  TEscherClientDataRecord* AddNewComment(TExcelFile* workbook, const TImageProperties* props, TSheet* sheet,
                                         bool takeAutoFlags);
  // Each cell is the first and last column (0-based) of one header cell.
  void AddAutoFilter(std::int32_t row, std::span<const std::array<std::int32_t, 2>> cells, TSheet* sheet);
  void AddAutoFilter(std::int32_t row, const std::array<std::int32_t, 2>& cell, TSheet* sheet);
  // The sheet whose sizes the filter buttons of the sheet's autofilter store; may stay null.
  void Set_DropDownSheet(TSheet* sheet) { dropDownSheet_ = sheet; }
  void RemoveFilterDropDowns() override { RemoveAutoFilter(); }
  void AddFilterDropDown(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol) override {
    AddAutoFilter(row, std::array<std::int32_t, 2>{firstCol, lastCol}, dropDownSheet_);
  }

 private:
  TSheet* dropDownSheet_ = nullptr;

 public:
  const std::vector<std::uint8_t>& BlankPicture() const { return blankPicture_; }
  const std::vector<std::uint8_t>& Prefix() const { return prefix_; }
  std::int32_t RecordId() const { return recordId_; }
  TEscherContainerRecord* Root() const { return root_.get(); }
  TEscherDwgCache& Cache() const { return *cache_; }
  // Raises when a copy of the sheet could not carry one of the objects' charts.
  void CheckCanCopy() const;
  TDrawingGroup& Group() const { return *group_; }
  TEscherContainerRecord* Patriarch() const { return cache_->Patriarch; }

 private:
  TEscherDwgGroupCache* GroupCache() const { return &group_->GroupCache(); }
  TEscherContainerRecord* RequirePatriarch() const;
  void AddPackageObject(TExcelFile* workbook, std::int32_t sheetIndex, TSheet* sheet,
                        const TLegacyObject& object, bool ole);
  std::int32_t AddPictureControl(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                                 TObjectProperties& props, const TPartsAndRelationships* relatedData,
                                 std::unique_ptr<TParsedTokenList> link,
                                 std::unique_ptr<TParsedTokenList> range, TEscherContainerRecord* parent,
                                 bool ole);
  std::int32_t AddLegacyPicture(TExcelFile* workbook, TEscherContainerRecord* parent, std::int32_t sheetIndex,
                                TSheet* sheet, TObjectProperties& props,
                                const TPartsAndRelationships* relatedData, const TClientAnchor& anchor);
  // The picture bytes as the store takes them; the blank picture for none or an unknown kind.
  void PictureOrBlank(std::vector<std::uint8_t>& picture, TXlsImgType& type) const;
  // The top-level container of the anchor at index; null when it has none.
  TEscherContainerRecord* ObjectContainer(std::int32_t objectIndex);
  TEscherOPTRecord* OptOf(TEscherContainerRecord* container) const;
  // Frees the top-level object of the record; comment boxes stay while notes are kept as read.
  void RemoveObject(TEscherRecord* record);
  void NewCaches();
  void CopyObject(std::int32_t anchorIndex, std::int32_t rowOffset, std::int32_t colOffset,
                  TSheetInfo& sheetInfo, std::int32_t copyNumber, TExcelObjectList* objects);

  std::unique_ptr<TEscherContainerRecord> root_;
  bool freeingTree_ = false;
  std::unique_ptr<TEscherDwgCache> cache_;
  TDrawingGroup* group_;
  std::vector<std::uint8_t> prefix_;
  std::int32_t recordId_;
  // Made by the save's sizing, used by its writing.
  mutable TDrawingRecordsPlan plan_;
  std::vector<std::uint8_t> blankPicture_;
  bool commentBoxesKept_ = true;
};

// The drawing as the sheet's range part: the sheet's edits reach the drawing's range operations.
class TDrawingRangePart : public ISheetRangePart {
 public:
  explicit TDrawingRangePart(TDrawing& drawing) : drawing_(drawing) {}
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                          TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) override;
  void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                   const TSheetInfo* sheetInfo) override;
  void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                 const TSheetInfo* sheetInfo) override;
  void ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo) override;
  void ArrangeCopySheet(const TSheetInfo* sheetInfo) override;
  void UpdateDeletedRanges(TDeletedRanges& deleted) override;
  void ClearRange(const TXlsCellRange& cellRange) override;
  void CopyFrom(ISheetRangePart& source, const TSheetInfo* sheetInfo) override;

 private:
  TDrawing& drawing_;
};

}  // namespace tabulon
