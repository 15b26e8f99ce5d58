#pragma once
// A shape's property table: OfficeArt property ids mapped to numbers, flag groups, complex data
// (strings, arrays, hyperlink streams) and references to picture-store entries. The body is parsed
// into the dictionary once loaded and regenerated from it at each save.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/client_anchor.h"
#include "engine/core/crop_area.h"
#include "engine/core/dictionary.h"
#include "engine/core/image_properties.h"
#include "engine/drawing/escher_record.h"
#include "engine/graphics/image_utils.h"
#include "engine/shapes/line_styles.h"
#include "engine/shapes/shape_geom.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_theme_refs.h"
#include "engine/styles/drawing_color.h"

namespace rtl {
class TStream;
}

namespace tabulon {

class TEscherBSERecord;
class TEscherBaseChildAnchorRecord;
class TExcelFile;
class TBaseClientData;
class IBlipFill;
class TPartsAndRelationships;
class TSheet;
class TBodyPr;
class TDrawingRichString;
class TDrawingHyperlink;
class IXlsxShapeDefinitionReader;
struct TEscherOptKeptDrawingML;

inline constexpr std::int32_t kEscherOptId = 0xF00B;

enum class TEscherSubRecordValueType : std::int32_t {
  Empty = 0,
  Number = 1,
  BSE = 2,
  ComplexData = 3,
  EmptyBlip = 4
};
// "Empty", "Number", "BSE", "ComplexData", "EmptyBlip"; empty for any other value.
std::u16string TEscherSubRecordValueTypeName(std::int32_t value);

using TEscherComplexData = std::shared_ptr<const std::vector<std::uint8_t>>;

// One stored value. Plain copies share the byte array, which is never changed in place.
struct TEscherSubRecordValue {
  TEscherSubRecordValueType ValueType = TEscherSubRecordValueType::Empty;
  // The number; for complex data the picture bit (1: written with bit 14 of the id word).
  std::int32_t Number = 0;
  TEscherComplexData ComplexData;
  TEscherBSERecord* BSE = nullptr;  // not owned

  TEscherSubRecordValue() = default;
  // true: an empty picture reference; false: no value.
  explicit TEscherSubRecordValue(bool emptyBlip)
      : ValueType(emptyBlip ? TEscherSubRecordValueType::EmptyBlip : TEscherSubRecordValueType::Empty) {}
  explicit TEscherSubRecordValue(std::int32_t number)
      : ValueType(TEscherSubRecordValueType::Number), Number(number) {}
  explicit TEscherSubRecordValue(TEscherBSERecord* bse)
      : ValueType(TEscherSubRecordValueType::BSE), BSE(bse) {}
  TEscherSubRecordValue(bool pictureBit, TEscherComplexData data)
      : ValueType(TEscherSubRecordValueType::ComplexData),
        Number(pictureBit ? 1 : 0),
        ComplexData(std::move(data)) {}

  static TEscherSubRecordValue EmptyBlip() { return TEscherSubRecordValue(true); }
  // A copy with a private byte array.
  TEscherSubRecordValue Clone() const;

  bool IsNull() const { return ValueType == TEscherSubRecordValueType::Empty; }
  bool IsNumber() const { return ValueType == TEscherSubRecordValueType::Number; }
  bool IsBSE() const { return ValueType == TEscherSubRecordValueType::BSE; }
  bool IsComplexData() const { return ValueType == TEscherSubRecordValueType::ComplexData; }
  bool IsEmptyBlip() const { return ValueType == TEscherSubRecordValueType::EmptyBlip; }

  // Each raises core error 190 for a value of another kind.
  std::int32_t AsNumber() const;
  TEscherBSERecord* AsBSE() const;
  const TEscherComplexData& AsComplexDataArray() const;
  bool AsComplexDataSetBlip() const;

 private:
  void CheckType(TEscherSubRecordValueType expected) const;
};

using TEscherPropertyDictionary = TuDictionary<std::int32_t, TEscherSubRecordValue>;
// A group's coordinate rectangle (left, top, right, bottom) handed from a group to its members.
using TEscherGroupBounds = std::optional<std::array<std::int64_t, 4>>;

// What few tables hold: entries parsed (a loaded table is read from its body until changed),
// pictures, DrawingML kept for the Open XML writer, a row of their own. A sheet's tables are as
// many as its shapes, and most are notes holding none of it.
struct TEscherOptSide {
  TEscherOptSide();
  ~TEscherOptSide();
  std::unique_ptr<TEscherPropertyDictionary> Props;
  std::optional<std::int32_t> Row;
  // 1-based place in the drawing's list of picture tables, as of its last renumbering.
  std::int64_t ImagePos = 0;
  // Ids of picture values in the order met; each holds one reference on its entry.
  std::vector<std::int32_t> BlipProperties;
  // The picture-table list the table is in, so registering asks no list (whose index by identity
  // would then be built and kept up for every table of a loading drawing). A copy starts outside.
  const void* InBlips = nullptr;
  // Kept DrawingML objects; an OfficeArt fill colour drops the fill.
  TShapeFillPtr ShapeFill;
  TShapeLinePtr ShapeLine;
  TShapeGeomPtr ShapeGeom;
  std::u16string Title;
  // The rest of the kept DrawingML, made on first use.
  std::unique_ptr<TEscherOptKeptDrawingML> Kept;
};

class TEscherOPTRecord : public TEscherRecord {
 public:
  // The loader's form: the body comes whole to LoadBiff8 and is parsed in AfterCreate. Caches and
  // parent may be absent (tables embedded in chart records); nothing is registered then.
  TEscherOPTRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                   TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  ~TEscherOPTRecord() override;

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  void Set_Parent(TEscherContainerRecord* parent) override;
  // Keeps the body until AfterCreate; a body equal to that of the table loaded just before in the
  // same group is shared with it.
  void LoadBiff8(std::span<const std::uint8_t> body) override;
  std::int64_t TotalSizeNoSplit() const override { return kEscherHeaderSize + std::int64_t{TotalDataSize}; }
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override {
    SplitHeaderAndBody(TotalDataSize, nextPos, extraLen, continueId, breaks, pendingId, realPos);
  }
  // Parses the body into the dictionary and frees it. An entry past the body, complex data past
  // it, or a picture position outside the store (or with no store) raises XlsErr 20.
  void AfterCreate() override;
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override;
  // As any record by header: the body is not compared, kept or not.
  std::int32_t CompareRec(const TEscherRecord& other) const override {
    return TEscherRecord::CompareRec(other);
  }

  // Default tables of new objects, parsed as loaded ones. Check boxes and option buttons share one
  // table, spinners and scroll bars another.
  using TCreated = std::unique_ptr<TEscherOPTRecord>;
  static TCreated CreateFromDataNote(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                     TEscherContainerRecord* p);
  static TCreated CreateFromDataShape(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                      TEscherContainerRecord* p);
  static TCreated CreateFromDataGroup(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                      TEscherContainerRecord* p);
  static TCreated CreateFromDataGlobalGroup(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                            TEscherContainerRecord* p);
  static TCreated CreateFromDataAutoFilter(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                           TEscherContainerRecord* p);
  static TCreated CreateFromDataRadioOrCheckbox(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                                TEscherContainerRecord* p);
  static TCreated CreateFromDataButton(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                       TEscherContainerRecord* p);
  static TCreated CreateFromDataGroupBox(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                         TEscherContainerRecord* p);
  static TCreated CreateFromDataComboBox(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                         TEscherContainerRecord* p);
  static TCreated CreateFromDataListBox(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                        TEscherContainerRecord* p);
  static TCreated CreateFromDataLabel(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                      TEscherContainerRecord* p);
  static TCreated CreateFromDataSpinScroll(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                           TEscherContainerRecord* p);
  static TCreated CreateFromDataChart(TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                      TEscherContainerRecord* p);
  // Pictures, ActiveX controls and OLE objects: the picture is stored (or an equal one reused) and
  // the table takes props' picture settings. An OLE table stores 831 as 0 unless
  // preferRelativeResize.
  static TCreated CreateFromDataImg(std::span<const std::uint8_t> data, TXlsImgType dataType,
                                    const TBaseImageProperties& props, const std::u16string& shapeName,
                                    TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                    TEscherContainerRecord* p);
  // A picture table that stores no picture: the picture is only linked to.
  static TCreated CreateFromLinkImg(const TBaseImageProperties& props, const std::u16string& shapeName,
                                    TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                    TEscherContainerRecord* p);
  static TCreated CreateFromDataActiveX(std::span<const std::uint8_t> data, TXlsImgType dataType,
                                        const TImageProperties& props, const std::u16string& shapeName,
                                        TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                        TEscherContainerRecord* p);
  static TCreated CreateFromDataOleObject(std::span<const std::uint8_t> data, TXlsImgType dataType,
                                          const TImageProperties& props, const std::u16string& shapeName,
                                          bool preferRelativeResize, TEscherDwgGroupCache* g,
                                          TCoreEscherDwgCache* d, TEscherContainerRecord* p);
  // The store step of adding a picture: the store's equal entry (entry is then freed) or entry
  // inserted in order, with one more reference; answers its 0-based position. "BStore can't be
  // null" without a store.
  static std::int32_t AddImgEntry(TEscherDwgGroupCache* groupCache, std::unique_ptr<TEscherBSERecord> entry);

  // Picture bytes stored through the picture store: an equal picture is reused; the entry gets one
  // more reference. Answers its 0-based position, valid until the store changes.
  static std::int32_t AddImg(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                             std::span<const std::uint8_t> data, TXlsImgType dataType);
  std::int32_t AddImg(std::span<const std::uint8_t> data, TXlsImgType dataType) {
    return AddImg(DwgGroupCache, DwgCache, data, dataType);
  }
  // The table's one picture: more than one raises XlsErr 25; none answers -1, Unknown and nothing
  // written.
  bool HasBlip() const { return extra_ != nullptr && !extra_->BlipProperties.empty(); }
  std::int32_t BStorePos() const;
  TXlsImgType ImageType() const;
  void GetImageFromStream(rtl::TStream* stream, TXlsImgType& imageType) const;
  // Every picture reference of the table moves to the stored picture of data; a table without one
  // raises XlsErr 25 before anything is stored.
  void ReplaceImg(std::span<const std::uint8_t> data, TXlsImgType dataType);
  void ChangeRef(TEscherBSERecord* entry);

  // The copied value of one entry: into another workbook, palette colours (also the colour of each
  // stop of a shaded fill) whose palette entry differs there become the source's RGB colour.
  static TEscherSubRecordValue CloneProp(const TSheetInfo& sheetInfo, std::int32_t id,
                                         const TEscherSubRecordValue& value);

  // Picture settings and names. The two lock-style flags answer PictureFlagDefault while their use
  // bit is clear.
  std::u16string Get_ShapeName() const { return GetString(896); }
  void Set_ShapeName(const std::u16string& name);
  std::u16string Get_FileName() const { return GetString(261); }
  void Set_FileName(const std::u16string& text) { SetStringProperty(261, text); }
  // The description, else the file name.
  std::u16string Get_AltText() const;
  bool Get_Visible() const { return !GetBool(959, 0x00020002u); }
  void Set_Visible(bool value);
  bool Get_PreferRelativeSize() const { return GetBool(831, std::uint16_t{0x10}, PictureFlagDefault); }
  void Set_PreferRelativeSize(bool value);
  bool Get_LockAspectRatio() const { return GetBool(127, std::uint16_t{0x80}, PictureFlagDefault); }
  void Set_LockAspectRatio(bool value);
  bool Get_Grayscale() const { return GetBool(319, 0x00040004u); }
  void Set_Grayscale(bool value);
  bool Get_BiLevel() const { return GetBool(319, 0x00020002u); }
  void Set_BiLevel(bool value);
  std::int32_t Get_Brightness() const { return GetInt(265, 0); }
  void Set_Brightness(std::int32_t value) { SetIntProperty(265, value, 0); }
  std::int32_t Get_Contrast() const { return GetInt(264, 0x10000); }
  void Set_Contrast(std::int32_t value) { SetIntProperty(264, value, 0x10000); }
  std::int32_t Get_Gamma() const { return GetInt(266, 0); }
  void Set_Gamma(std::int32_t value) { SetIntProperty(266, value, 0); }
  // -1 for none.
  std::int64_t Get_TransparentColor() const;
  void Set_TransparentColor(std::int64_t value);
  double Get_Rotation() const { return Get1616(4, 0.0); }
  // The shape record's id; -1 without one.
  std::int64_t ShapeId() const;

  // The table as a format-neutral option list: a picture as image reference 0, complex data as a
  // private copy of its bytes, numbers as unsigned 32-bit values.
  TShapeOptionListPtr ShapeOptions() const;

  void Init();
  void SetParent(TEscherContainerRecord* parent);
  // The drawing's picture-table list (when the table holds a picture) and its name and id indexes;
  // tables outside a full drawing bundle register nowhere.
  void RegisterInDrawing();
  void LeaveDrawing();
  void AddShapeId();
  // Gives a table built in code its body and parses it.
  void CreateEmpty(std::vector<std::uint8_t> data);

  // Reads; an absent id answers the default.
  std::int32_t GetInt(std::int32_t id, std::int32_t defaultValue) const;
  std::uint32_t GetUInt(std::int32_t id, std::uint32_t defaultValue) const;
  double Get1616(std::int32_t id, double defaultValue) const;
  // True when every bit of mask (flag and use bits) is set.
  bool GetBool(std::int32_t id, std::uint32_t mask) const;
  // With a use bit of mask set, whether every flag bit of mask is set; otherwise the default.
  bool GetBool(std::int32_t id, std::uint16_t mask, std::optional<bool> defaultValue) const;
  bool HasFill(std::optional<bool> defaultValue) const;
  // "Key not found in uDictionary" for an absent id.
  TEscherBSERecord* GetBlip(std::int32_t id) const;
  // Empty when absent or not complex data.
  TEscherComplexData GetByteArrayProp(std::int32_t id) const;
  // Trailing NULs dropped; empty when absent or not complex data.
  std::u16string GetString(std::int32_t id) const;
  std::int32_t PropLen(std::int32_t id) const;
  bool ContainsProperty(std::int32_t id) const {
    TEscherSubRecordValue v;
    return FindProp(id, v);
  }
  const TEscherSubRecordValue& Property(std::int32_t id) const { return Props().GetItem(id); }
  std::int32_t PropertyCount() const { return Props().Count(); }
  std::vector<std::int32_t> SortedIds() const;

  static bool IsIMSOArray(std::int32_t id);
  // The stored length of a complex part; for an array property the length its array header
  // implies. XlsErr 20 when the array header is not inside body.
  static std::uint32_t GetComplexLen(std::int32_t id, std::span<const std::uint8_t> body,
                                     std::size_t valuePos, std::size_t complexPos);
  // Truncated toward zero, low 32 bits kept.
  static std::uint32_t To1616(double value);

  // Writes; each keeps the instance and the body length in step with the entries.
  void SetIntProperty(std::int32_t id, std::int32_t value, std::optional<std::int32_t> defaultValue);
  void SetUIntProperty(std::int32_t id, std::uint32_t value, std::optional<std::uint32_t> defaultValue);
  void SetLongProperty(std::int32_t id, std::int32_t value) { SetIntProperty(id, value, std::nullopt); }
  void SetInt1616Property(std::int32_t id, double value, std::optional<double> defaultValue);
  void SetBoolProperty(std::int32_t id, std::uint32_t bits, bool andWithExisting, bool orWithExisting);
  void SetStringProperty(std::int32_t id, const std::u16string& text);
  void SetByteArrayProperty(std::int32_t id, std::span<const std::uint8_t> bytes);
  // A picture value gives back its store reference.
  void RemoveProperty(std::int32_t id);
  void RemoveProperties(std::int32_t fromId, std::int32_t toId);

  // The body; an arrow with kept DrawingML geometry writes its two adjust values recomputed for its
  // size (rowColSize may be null: no size known).
  std::vector<std::uint8_t> GetBiff8Data(IRowColSize* rowColSize = nullptr) const;

  // Arrows and anchors.
  bool Is2007() const { return extra_ != nullptr && extra_->ShapeGeom != nullptr; }
  // The type of the shape record beside the table; 4095 without one.
  std::int32_t Get_ShapeType() const;
  bool IsArrow() const { return IsArrow(Get_ShapeType()); }
  static bool IsArrow(std::int32_t shapeType);
  bool IsVertArrow() const;
  bool IsReverseArrow() const;
  // The head and shaft adjust ids: 327 and 328, swapped for the up-down arrow.
  std::int32_t GetArrowAdj1() const;
  std::int32_t GetArrowAdj2() const;
  // In pixels; both 0 without a client anchor or without rowColSize.
  void CalcArrowDimensions(IRowColSize* rowColSize, double& length, double& minSide) const;
  std::unique_ptr<TEscherPropertyDictionary> GetArrowExtra(IRowColSize* rowColSize) const;
  // The DrawingML adjust value (1/100000) for adjustId (327 first, 328 second), inverse to the save.
  std::int32_t ConvertAdjustFromBiff8(IRowColSize* rowColSize, std::int32_t adjustId,
                                      std::int32_t value) const;
  // Clamped to 32 bits.
  std::int32_t GetArrowAdjust1FromBiff8(std::int32_t adjust, IRowColSize* rowColSize) const;
  // Callers walk a group's children in order with the same groupBounds: the group's own shape
  // sets the rectangle its members are placed in.
  void GetAnchor(TEscherGroupBounds& groupBounds, TClientAnchor& anchor) const;
  static void CalcChildCoords(const TEscherGroupBounds& groupBounds,
                              const TEscherBaseChildAnchorRecord& child, TClientAnchor& anchor);

  // Fills, lines and colours between the OfficeArt properties and DrawingML (escher_opt_fills.cpp).
  // workbook may be null: palette entries then come from the default palette and theme colours
  // resolve to the empty colour.
  void SetFillColor(TExcelFile* workbook, const TShapeFillPtr& fill, TSystemColor defaultSystemColor,
                    bool defaultFilled);
  void SetLineStyle(TExcelFile* workbook, const TShapeLinePtr& line, TSystemColor defaultSystemColor);
  void SetGradient(const IGradientFill& gradient, TExcelFile* workbook, TSystemColor defaultSystemColor);
  // 384 becomes 3 (stretched) or 2 (tiled) and 390 refers to the fill's picture in the store.
  void SetBlipFill(const IBlipFill& fill);
  // The picture is stored (an equal one reused) and property id refers to it; a picture the
  // property held before gives back its reference. The first picture joins the image list.
  void AddBlip(std::int32_t id, std::span<const std::uint8_t> data);
  // Writes one packed boolean with its use bit; an absent group reads as true.
  void SetBoolFillProp(bool value, std::int32_t id, std::int32_t bit);
  void SetBiff8Fill(TExcelFile* workbook, std::int32_t id, const TDrawingColor& color,
                    TSystemColor defaultSystemColor);
  // The last alpha transform sets the fill's (or back colour's) opacity.
  void SetBiff8Transform(const std::vector<TColorTransform>& transforms, bool back);
  // The OfficeArt colour value; 0xFFFFFFFF (as -1) for a system colour without a binary index.
  static std::int64_t GetBiff8Fill(TExcelFile* workbook, TSystemColor defaultSystemColor,
                                   const TDrawingColor& color);
  // The bytes of property 407; inverted: last stop first, positions mirrored.
  static std::vector<std::uint8_t> GetBiff8Blending(std::span<const TDrawingGradientStop> stops,
                                                    TExcelFile* workbook, bool invert,
                                                    TSystemColor defaultSystemColor);

  TShapeFillPtr GetFillColor(TExcelFile* workbook, bool defaultFilled) const;
  // The fill of each fill type, read from the properties alone (no kept fill).
  TShapeFillPtr GetSolidBrush(TExcelFile* workbook, bool defaultFilled) const;
  TShapeFillPtr GetPatternBrush(TExcelFile* workbook, bool defaultFilled) const;
  // kind: the fill type, 2 (texture) or 3 (picture); both read as a stretched picture fill. Not
  // filled without a picture.
  TShapeFillPtr GetTextureBrush(TExcelFile* workbook, std::int32_t kind, bool defaultFilled) const;
  // kind: the fill type, 4 to 8.
  TShapeFillPtr GetGradientBrush(TExcelFile* workbook, std::int32_t kind, bool defaultFilled) const;
  TShapeLinePtr GetLine(TExcelFile* workbook) const { return GetLine(workbook, false, true, false, 0); }
  // useShadow: the shadow colour (513 for kinds up to 1, else 514) replaces the line colour.
  TShapeLinePtr GetLine(TExcelFile* workbook, bool keepHidden, bool defaultHasLine, bool useShadow,
                        std::int32_t shadowKind) const;
  const TShapeFillPtr& GetRawShapeFill() const;
  const TShapeLinePtr& GetRawShapeLine() const;
  void SetRawShapeFill(const TShapeFillPtr& fill);
  void SetRawShapeLine(const TShapeLinePtr& line);
  bool Get_HasLine() const { return GetBool(511, 0x00080008u); }
  // Property id's colour (default when absent) with the opacity of opacityId (none when 0).
  TDrawingColor ColorFromLong(std::int32_t id, std::uint32_t defaultValue, TExcelFile* workbook,
                              bool whiteFallback, std::int32_t depth, std::int32_t opacityId) const;
  TDrawingColor ColorFromLong(std::uint32_t value, TExcelFile* workbook, bool whiteFallback,
                              std::int32_t depth, double opacity) const;
  TDrawingColor InternalColorFromLong(std::uint32_t value, TExcelFile* workbook, bool whiteFallback,
                                      std::int32_t depth) const;
  // A colour that names another colour of this shape and modifies it.
  TDrawingColor GetSysIndexColor(TExcelFile* workbook, std::int32_t depth, std::uint32_t value) const;
  static TDrawingColor SolidPalette(std::int32_t index);
  // The DrawingML system colours 0-20 of the older system index; the decoding does not use them.
  static TDrawingColor GetSystemColor(std::int32_t index);
  static std::uint8_t Light(std::int32_t component, double factor);
  static std::int32_t ChangeComponent(std::int32_t component, std::int32_t delta);
  static TDrawingColor DarkColor(TExcelFile* workbook, const TDrawingColor& color, double factor);
  static TDrawingColor LightColor(TExcelFile* workbook, const TDrawingColor& color, double factor);
  static TDrawingColor ChangeColor(TExcelFile* workbook, const TDrawingColor& color, std::int32_t delta);
  static TDrawingColor ChangeColor(TExcelFile* workbook, const TDrawingColor& color, std::int32_t deltaRed,
                                   std::int32_t deltaGreen, std::int32_t deltaBlue);
  // Gradient steps of the read direction.
  std::vector<TDrawingGradientStop> GetBlending(TExcelFile* workbook, std::span<const std::uint8_t> shades,
                                                double o1, double o2, double f, bool invert,
                                                const TDrawingColor& minimumColor,
                                                const TDrawingColor& maximumColor) const;
  static std::vector<TDrawingGradientStop> EnsureMinimumAndMaximum(
      const TDrawingColor& minimumColor, const TDrawingColor& maximumColor,
      const std::vector<TDrawingGradientStop>& stops);
  static void InvertColorBlend(std::vector<TDrawingGradientStop>& stops);
  static std::vector<TDrawingGradientStop> ChangeFocus(const std::vector<TDrawingGradientStop>& stops,
                                                       double f);

  // The neighbouring records of the shape container (escher_opt_objects.cpp).
  // The client data of the ClientData atom when it is an OBJ record; null otherwise.
  TBaseClientData* GetObj() const;
  // The client data of the ClientTextbox atom when it is a TXO record; null otherwise.
  TBaseClientData* GetTXO() const;
  bool Get_IsOleIcon() const;
  bool Get_IsOleDDE() const;
  bool Get_IsOleAutoload() const;
  bool Get_IsActiveXWithData() const;
  bool Get_IsFormControl() const;
  bool Get_IsOleObject() const;
  bool Get_IsActiveXOrFormControl() const;
  // The package parts of an ActiveX control or OLE object; null without client data.
  TPartsAndRelationships* GetRelatedParts() const;
  // The linked cells of a camera picture; the null range for anything else.
  TCellAddressRange GetImageLink(TExcelFile* workbook) const;
  // The Row override, else the client anchor's first row (with a patriarch), else 0.
  std::int32_t Get_Row() const;
  std::int32_t Get_BwMode() const { return GetInt(772, 0); }
  // Zeros where a crop property is absent.
  TCropArea Get_CropArea() const;
  // A null area removes the four properties; zeros are not stored.
  void Set_CropArea(const TCropArea& area);
  // A client anchor of another class raises EInvalidCast; no anchor: an empty one, or nothing set.
  THeaderOrFooterAnchor GetHeaderAnchor() const;
  void SetAnchor(const TClientAnchor& anchor, TSheet* sheet);
  void SetAnchor(const THeaderOrFooterAnchor& anchor);

  // Geometry, text body, hyperlinks and other kept DrawingML (escher_opt_text.cpp).
  // Geometry does not reach the binary format: only the table keeps it.
  void SetShapeGeom(const TShapeGeomPtr& geometry);
  // The kept geometry itself, else one of the shape type's preset with the table's adjust values,
  // else null.
  TShapeGeomPtr GetGeom(IRowColSize* rowColSize) const;
  TShapeGeomPtr CreateGeom(const std::u16string& presetName, IRowColSize* rowColSize) const;
  // The preset's whole definition with the kept adjust values, for drawing; null without a kept geometry.
  TShapeGeomPtr GetFinalShapeGeom() const;
  void SetShapeFont(const TShapeFontPtr& value);
  TShapeFontPtr GetRawShapeFont() const;
  void SetShapeEffects(const TShapeEffectsPtr& value);
  TShapeEffectsPtr GetRawShapeEffects() const;
  void SetEffectProps(const TEffectProperties& value);
  TEffectProperties GetRawEffectProps() const;
  void SetTextExt(const TDrawingRichString& value);
  TDrawingRichString GetRawTextExt() const;
  void SetHlinkHover(const TDrawingHyperlink& value);
  TDrawingHyperlink GetRawHLinkHover() const;
  void SetLstStyle(const std::u16string& value);
  std::u16string GetRawLstStyle() const;
  // Writes the margins, anchoring, fit and wrap the binary format holds, and keeps the settings.
  void SetBodyPr(std::unique_ptr<TBodyPr> value);
  const TBodyPr* GetRawBodyPr() const;
  // False when the margins are automatic.
  bool UseTextMargins() const { return !GetBool(191, std::uint16_t{0x8}, false); }
  void SetHlinkClick(const TDrawingHyperlink& link) { SetHLinkProperty(898, link); }
  // The kept click link, else the one stored in 898 with its tooltip from the 0xF122 record.
  TDrawingHyperlink GetRawHLinkClick() const;
  // Stores the link as a hyperlink stream; 898 also keeps it and its tooltip.
  void SetHLinkProperty(std::int32_t id, const TDrawingHyperlink& link);
  // The tooltip goes into the container's 0xF122 record, made after this table when needed.
  void SetHint(const std::u16string& text);
  // The kept title, else the 0xF122 record's (then kept).
  std::u16string GetTitle(IXlsxShapeDefinitionReader* reader);
  void SetTitle(const std::u16string& title);

  // The row a table was given (see Get_Row); none by default.
  std::optional<std::int32_t> RowOverride() const { return extra_ != nullptr ? extra_->Row : std::nullopt; }
  void SetRowOverride(std::optional<std::int32_t> row);
  // 1-based place in the drawing's list of picture tables, as of its last renumbering.
  std::int64_t ImagePos() const { return extra_ != nullptr ? extra_->ImagePos : 0; }
  void SetImagePos(std::int64_t pos);
  // Ids of picture values in the order met; each holds one reference on its entry.
  const std::vector<std::int32_t>& BlipProperties() const;

 private:
  TEscherOPTRecord(const TEscherOPTRecord& source);
  void AddEntrySize(std::int32_t bytes, std::int32_t entries);
  void LeaveDrawingNames();
  void EnterDrawingNames();
  // Into the drawing's image list, once, when the table holds a picture.
  void JoinImageList();
  // Takes id out of BlipProperties and gives back its reference.
  void ReleaseBlip(std::int32_t id);
  void ClearBlips();
  TEscherBSERecord* StoreEntry(std::int64_t index) const;
  std::int32_t StorePosition(const TEscherBSERecord* bse) const;

  // The entries, made on first need. A loaded body in the form a save writes (ids ascending and
  // unique, lengths as stored, no picture references) stays as bytes until then: most
  // tables are read and written back untouched, and the bytes are far smaller than the entries.
  TEscherPropertyDictionary& Props() const;
  // One entry, from the entries or straight from the kept body.
  bool FindProp(std::int32_t id, TEscherSubRecordValue& value) const;
  bool KeepsRawBody(std::span<const std::uint8_t> body);
  // The loaded body kept in saved form.
  bool Raw() const { return body_ != nullptr && body_->Count >= 0; }
  std::span<const std::uint8_t> RawBytes() const { return body_->Bytes(); }
  // The table of the shape loaded just before this one's in the same group.
  const TEscherOPTRecord* PreviousTable() const;
  TEscherOptSide& Extra() const;
  TEscherOptKeptDrawingML& KeptPart();
  const TEscherOptKeptDrawingML* Kept() const { return extra_ != nullptr ? extra_->Kept.get() : nullptr; }

  // A loaded body, its bytes behind it. Tables of one drawing with equal bodies (a sheet's notes
  // mostly have) share one; it is never changed and goes with its last table.
  struct TRawBody {
    std::uint32_t Refs = 1;
    std::uint32_t Size = 0;
    // The entries once the body was found in the form a save writes; -1 before.
    std::int32_t Count = -1;
    // Whether it names the shape: most tables do not, and need no look-up in the name index.
    bool Named = false;
    std::span<const std::uint8_t> Bytes() const {
      return {reinterpret_cast<const std::uint8_t*>(this + 1), Size};
    }
  };
  struct TRawBodyRelease {
    void operator()(TRawBody* body) const noexcept;
  };

  // The loaded body the entries are read from until first changed.
  mutable std::unique_ptr<TRawBody, TRawBodyRelease> body_;
  mutable std::unique_ptr<TEscherOptSide> extra_;
  // This table's link in its drawing's name index, so that leaving it needs neither the name nor a
  // search; the index checks that the link still holds this table.
  friend class TEscherOptByNameCache;
  std::uint32_t nameLink_ = 0xFFFFFFFF;

 public:
  // Last, beside the link: no padding after the base fields (a table is made per shape).
  std::optional<bool> PictureFlagDefault;
};

}  // namespace tabulon
