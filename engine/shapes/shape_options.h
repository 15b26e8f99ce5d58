/*
 * Separates how a shape property is identified, how its value is interpreted and how it is stored.
 * Callers pass a numeric id to the list; each stored entry is a small tagged value holding either
 * a 64-bit number or a shared byte array, and the typed getters and setters convert between that
 * storage and booleans, fixed-point numbers, texts, pictures or hyperlinks. Booleans do not get an
 * entry each: several ids are folded into bits of one group entry, so their reads and writes go
 * through a group id and a bit. The static helpers at the end hold the id-based rules for those
 * conversions and need no list.
 */
#pragma once
// The OfficeArt properties of a shape: property ids with their names and value kinds, and the
// shape option list that maps ids to small typed values (numbers, packed boolean groups, 16.16
// fixed point, texts and bytes).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/shapes/drawing_hyperlink.h"

namespace tabulon {

// OfficeArt property ids 0..0x60F; the named ones are listed.
enum class TShapeOption : std::int32_t {
  // The enum is scoped while the list takes plain int32 ids, so a caller casts a name before
  // passing it. That also lets ids without a name here be used.
  None = 0x000,
  Rotation = 0x004,
  // First of a run of packed booleans. In the OfficeArt format such a run ends at its group's own
  // id, and the distance down from that id is the bit: 0x07F - 0x077 = 8 for this one, 0 for
  // fLockAgainstGrouping. The numbers therefore carry the layout and must not be reassigned.
  LockRotation = 0x077,
  fLockAspectRatio = 0x078,
  fLockPosition = 0x079,
  fLockAgainstSelect = 0x07A,
  fLockCropping = 0x07B,
  fLockVertices = 0x07C,
  fLockText = 0x07D,
  fLockAdjustHandles = 0x07E,
  fLockAgainstGrouping = 0x07F,
  lTxid = 0x080,
  dxTextLeft = 0x081,
  dyTextTop = 0x082,
  dxTextRight = 0x083,
  dyTextBottom = 0x084,
  WrapText = 0x085,
  scaleText = 0x086,
  anchorText = 0x087,
  txflTextFlow = 0x088,
  cdirFont = 0x089,
  hspNext = 0x08A,
  txdir = 0x08B,
  fSelectText = 0x0BB,
  fAutoTextMargin = 0x0BC,
  fRotateText = 0x0BD,
  fFitShapeToText = 0x0BE,
  fFitTextToShape = 0x0BF,
  gtextUNICODE = 0x0C0,
  gtextRTF = 0x0C1,
  gtextAlign = 0x0C2,
  gtextSize = 0x0C3,
  gtextSpacing = 0x0C4,
  gtextFont = 0x0C5,
  // This run fills the lower 16 bits of its group: 0x0FF - 0x0F0 = 15 here, down to bit 0 for
  // gtextFStrikethrough.
  gtextFReverseRows = 0x0F0,
  fGtext = 0x0F1,
  gtextFVertical = 0x0F2,
  gtextFKern = 0x0F3,
  gtextFTight = 0x0F4,
  gtextFStretch = 0x0F5,
  gtextFShrinkFit = 0x0F6,
  gtextFBestFit = 0x0F7,
  gtextFNormalize = 0x0F8,
  gtextFDxMeasure = 0x0F9,
  gtextFBold = 0x0FA,
  gtextFItalic = 0x0FB,
  gtextFUnderline = 0x0FC,
  gtextFShadow = 0x0FD,
  gtextFSmallcaps = 0x0FE,
  gtextFStrikethrough = 0x0FF,
  cropFromTop = 0x100,
  cropFromBottom = 0x101,
  cropFromLeft = 0x102,
  cropFromRight = 0x103,
  pib = 0x104,
  pibName = 0x105,
  pibFlags = 0x106,
  pictureTransparent = 0x107,
  pictureContrast = 0x108,
  pictureBrightness = 0x109,
  pictureGamma = 0x10A,
  pictureId = 0x10B,
  pictureDblCrMod = 0x10C,
  pibPrintName = 0x110,
  pibPrintFlags = 0x111,
  fNoHitTestPicture = 0x13C,
  pictureGray = 0x13D,
  pictureBiLevel = 0x13E,
  pictureActive = 0x13F,
  geoLeft = 0x140,
  geoTop = 0x141,
  geoRight = 0x142,
  geoBottom = 0x143,
  shapePath = 0x144,
  pVertices = 0x145,
  pSegmentInfo = 0x146,
  // The adjust values are consecutive, so the n-th is 0x147 + n - 1; the tenth is 0x147 + 9 =
  // 0x150.
  adjustValue = 0x147,
  adjust2Value = 0x148,
  adjust3Value = 0x149,
  adjust4Value = 0x14A,
  adjust5Value = 0x14B,
  adjust6Value = 0x14C,
  adjust7Value = 0x14D,
  adjust8Value = 0x14E,
  adjust9Value = 0x14F,
  adjust10Value = 0x150,
  pConnectionSites = 0x151,
  pConnectionSitesDir = 0x152,
  xLimo = 0x153,
  yLimo = 0x154,
  pAdjustHandles = 0x155,
  pGuides = 0x156,
  pInscribe = 0x157,
  fShadowOK = 0x17A,
  f3DOK = 0x17B,
  fLineOK = 0x17C,
  fGtextOK = 0x17D,
  fFillShadeShapeOK = 0x17E,
  fFillOK = 0x17F,
  fillType = 0x180,
  fillColor = 0x181,
  fillOpacity = 0x182,
  fillBackColor = 0x183,
  fillBackOpacity = 0x184,
  fillCrMod = 0x185,
  fillBlip = 0x186,
  fillBlipName = 0x187,
  fillBlipFlags = 0x188,
  fillWidth = 0x189,
  fillHeight = 0x18A,
  fillAngle = 0x18B,
  fillFocus = 0x18C,
  fillToLeft = 0x18D,
  fillToTop = 0x18E,
  fillToRight = 0x18F,
  fillToBottom = 0x190,
  fillRectLeft = 0x191,
  fillRectTop = 0x192,
  fillRectRight = 0x193,
  fillRectBottom = 0x194,
  fillDztype = 0x195,
  fillShadePreset = 0x196,
  fillShadeColors = 0x197,
  fillOriginX = 0x198,
  fillOriginY = 0x199,
  fillShapeOriginX = 0x19A,
  fillShapeOriginY = 0x19B,
  fillShadeType = 0x19C,
  fFilled = 0x1BB,
  fHitTestFill = 0x1BC,
  fillShape = 0x1BD,
  fillUseRect = 0x1BE,
  fNoFillHitTest = 0x1BF,
  lineColor = 0x1C0,
  lineOpacity = 0x1C1,
  lineBackColor = 0x1C2,
  lineCrMod = 0x1C3,
  lineType = 0x1C4,
  lineFillBlip = 0x1C5,
  lineFillBlipName = 0x1C6,
  lineFillBlipFlags = 0x1C7,
  lineFillWidth = 0x1C8,
  lineFillHeight = 0x1C9,
  lineFillDztype = 0x1CA,
  lineWidth = 0x1CB,
  lineMiterLimit = 0x1CC,
  lineStyle = 0x1CD,
  lineDashing = 0x1CE,
  lineDashStyle = 0x1CF,
  lineStartArrowhead = 0x1D0,
  lineEndArrowhead = 0x1D1,
  lineStartArrowWidth = 0x1D2,
  lineStartArrowLength = 0x1D3,
  lineEndArrowWidth = 0x1D4,
  lineEndArrowLength = 0x1D5,
  lineJoinStyle = 0x1D6,
  lineEndCapStyle = 0x1D7,
  // 0x1D8 has no name here, so the line properties cannot be walked as an unbroken range of named
  // ids.
  lineColorExt = 0x1D9,
  fInsetPen = 0x1F9,
  fInsetPenOK = 0x1FA,
  fArrowheadsOK = 0x1FB,
  fLine = 0x1FC,
  fHitTestLine = 0x1FD,
  lineFillShape = 0x1FE,
  fNoLineDrawDash = 0x1FF,
  shadowType = 0x200,
  shadowColor = 0x201,
  shadowHighlight = 0x202,
  shadowCrMod = 0x203,
  shadowOpacity = 0x204,
  shadowOffsetX = 0x205,
  shadowOffsetY = 0x206,
  shadowSecondOffsetX = 0x207,
  shadowSecondOffsetY = 0x208,
  shadowScaleXToX = 0x209,
  shadowScaleYToX = 0x20A,
  shadowScaleXToY = 0x20B,
  shadowScaleYToY = 0x20C,
  shadowPerspectiveX = 0x20D,
  shadowPerspectiveY = 0x20E,
  shadowWeight = 0x20F,
  shadowOriginX = 0x210,
  shadowOriginY = 0x211,
  fShadow = 0x23E,
  fshadowObscured = 0x23F,
  perspectiveType = 0x240,
  perspectiveOffsetX = 0x241,
  perspectiveOffsetY = 0x242,
  perspectiveScaleXToX = 0x243,
  perspectiveScaleYToX = 0x244,
  perspectiveScaleXToY = 0x245,
  perspectiveScaleYToY = 0x246,
  perspectivePerspectiveX = 0x247,
  perspectivePerspectiveY = 0x248,
  perspectiveWeight = 0x249,
  perspectiveOriginX = 0x24A,
  perspectiveOriginY = 0x24B,
  fPerspective = 0x27F,
  c3DSpecularAmt = 0x280,
  c3DDiffuseAmt = 0x281,
  c3DShininess = 0x282,
  c3DEdgeThickness = 0x283,
  c3DExtrudeForward = 0x284,
  c3DExtrudeBackward = 0x285,
  c3DExtrudePlane = 0x286,
  c3DExtrusionColor = 0x287,
  c3DCrMod = 0x288,
  // The 3D booleans sit in two groups: this run ends at 0x2BF, which puts f3D at bit 3, while the
  // later one ends at 0x2FF.
  f3D = 0x2BC,
  fc3DMetallic = 0x2BD,
  fc3DUseExtrusionColor = 0x2BE,
  fc3DLightFace = 0x2BF,
  c3DYRotationAngle = 0x2C0,
  c3DXRotationAngle = 0x2C1,
  c3DRotationAxisX = 0x2C2,
  c3DRotationAxisY = 0x2C3,
  c3DRotationAxisZ = 0x2C4,
  c3DRotationAngle = 0x2C5,
  c3DRotationCenterX = 0x2C6,
  c3DRotationCenterY = 0x2C7,
  c3DRotationCenterZ = 0x2C8,
  c3DRenderMode = 0x2C9,
  c3DTolerance = 0x2CA,
  c3DXViewpoint = 0x2CB,
  c3DYViewpoint = 0x2CC,
  c3DZViewpoint = 0x2CD,
  c3DOriginX = 0x2CE,
  c3DOriginY = 0x2CF,
  c3DSkewAngle = 0x2D0,
  c3DSkewAmount = 0x2D1,
  c3DAmbientIntensity = 0x2D2,
  c3DKeyX = 0x2D3,
  c3DKeyY = 0x2D4,
  c3DKeyZ = 0x2D5,
  c3DKeyIntensity = 0x2D6,
  c3DFillX = 0x2D7,
  c3DFillY = 0x2D8,
  c3DFillZ = 0x2D9,
  c3DFillIntensity = 0x2DA,
  fc3DConstrainRotation = 0x2FB,
  fc3DRotationCenterAuto = 0x2FC,
  fc3DParallel = 0x2FD,
  fc3DKeyHarsh = 0x2FE,
  fc3DFillHarsh = 0x2FF,
  hspMaster = 0x301,
  cxstyle = 0x303,
  bWMode = 0x304,
  bWModePureBW = 0x305,
  bWModeBW = 0x306,
  wzEquationXML = 0x30C,
  fOleIcon = 0x33A,
  fPreferRelativeResize = 0x33B,
  fLockShapeType = 0x33C,
  fInitiator = 0x33D,
  fDeleteAttachedObject = 0x33E,
  fBackground = 0x33F,
  spcot = 0x340,
  dxyCalloutGap = 0x341,
  spcoa = 0x342,
  spcod = 0x343,
  dxyCalloutDropSpecified = 0x344,
  dxyCalloutLengthSpecified = 0x345,
  fCallout = 0x379,
  fCalloutAccentBar = 0x37A,
  fCalloutTextBorder = 0x37B,
  fCalloutMinusX = 0x37C,
  fCalloutMinusY = 0x37D,
  fCalloutDropAuto = 0x37E,
  fCalloutLengthSpecified = 0x37F,
  wzName = 0x380,
  wzDescription = 0x381,
  pihlShape = 0x382,
  pWrapPolygonVertices = 0x383,
  dxWrapDistLeft = 0x384,
  dyWrapDistTop = 0x385,
  dxWrapDistRight = 0x386,
  dyWrapDistBottom = 0x387,
  lidRegroup = 0x388,
  hyperlinkHint = 0x38D,
  tableRowProperties = 0x3A0,
  xlsxShapeDefinition = 0x3A9,
  // Another full run of 16 flags, sharing the entry of 0x3BF: fLayoutInCell is bit 15, fHidden bit
  // 1 and fPrint bit 0.
  fLayoutInCell = 0x3B0,
  fIsBullet = 0x3B1,
  fStandardHR = 0x3B2,
  fNoshadeHR = 0x3B3,
  fHorizRule = 0x3B4,
  fUserDrawn = 0x3B5,
  fAllowOverlap = 0x3B6,
  fReallyHidden = 0x3B7,
  fScriptAnchor = 0x3B8,
  fEditedWrap = 0x3B9,
  fBehindDocument = 0x3BA,
  fOnDblClickNotify = 0x3BB,
  fIsButton = 0x3BC,
  fOneD = 0x3BD,
  fHidden = 0x3BE,
  fPrint = 0x3BF,
  pRelationTbl = 0x504,
  dgmConstrainBounds = 0x508,
  // The four per-side dash styles lie 0x40 apart and keep the low six bits of lineDashStyle
  // (0x1CF), namely 0x0F.
  lineLeftDashStyle = 0x54F,
  lineTopDashStyle = 0x58F,
  lineRightDashStyle = 0x5CF,
  lineBottomDashStyle = 0x60F,
};
// The property's name; empty for an id without one.
std::u16string TShapeOptionRTTI(std::int32_t id);

// How a property is meant to be read, decided by its id. TShapeOptionValueType is the separate
// question of what an entry holds: several of these kinds share one storage kind, as a Bool and a
// Fixed1616 are both kept as numbers.
enum class TShapeOptionType : std::int32_t {
  Fixed1616 = 0,
  Signed,
  Unsigned,
  Hyperlink,
  Bool,
  Text,
  Bytes,
  Image,
  Unknown
};

enum class TShapeOptionValueType : std::int32_t { Empty = 0, Number, ByteArray, ImageByteArray };
// "Empty", "Number", "ByteArray", "ImageByteArray"; empty for any other value.
std::u16string TShapeOptionValueTypeRTTI(std::int32_t value);

using TShapeOptionBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A tagged value: Kind decides which of the other fields counts, and the factories leave the
// unused ones at zero or null. They fill the struct by position, so reordering or inserting fields
// means changing each braced list below.
struct TShapeOptionValue {
  TShapeOptionValueType Kind = TShapeOptionValueType::Empty;
  std::int64_t Number = 0;
  TShapeOptionBytes Bytes;  // shared by copies
  // Tells a number that names a picture-store entry from a plain one; it has meaning only with
  // Kind Number.
  bool IsPictureIndex = false;

  static TShapeOptionValue Null() { return {}; }
  static TShapeOptionValue Create(std::int64_t number) {
    return {TShapeOptionValueType::Number, number, {}, false};
  }
  // The flag comes first here but last in the byte overload. Create(true, 3) refers to picture
  // entry 3, while Create(3) is just the number 3; Equals treats the two as the same.
  static TShapeOptionValue Create(bool isPictureIndex, std::int64_t number) {
    return {TShapeOptionValueType::Number, number, {}, isPictureIndex};
  }
  // Takes over the pointer without copying the array. Kind is set whatever the pointer holds, so a
  // null or empty array still gives a value for which HasValue is true. Two arrays built
  // separately from the same bytes do not compare equal.
  static TShapeOptionValue Create(TShapeOptionBytes bytes, bool isImage = false) {
    return {isImage ? TShapeOptionValueType::ImageByteArray : TShapeOptionValueType::ByteArray, 0,
            std::move(bytes), false};
  }
  // The copy points at the same byte array. Sharing works because the array is const: replacing
  // the bytes of one value means giving it a new array, which leaves its copies as they were.
  TShapeOptionValue Clone() const { return *this; }

  // Looks at Kind alone, so a stored 0 or a zero-length array is not null.
  bool IsNull() const { return Kind == TShapeOptionValueType::Empty; }
  bool IsEmpty() const { return IsNull(); }
  bool HasValue() const { return !IsNull(); }
  bool IsNumber() const { return Kind == TShapeOptionValueType::Number; }
  // False for picture bytes, which have a kind of their own; AsByteArray accepts both.
  bool IsByteArray() const { return Kind == TShapeOptionValueType::ByteArray; }
  bool IsImageByteArray() const { return Kind == TShapeOptionValueType::ImageByteArray; }
  // Tests the storage kind only and does not look into the bytes, so true means the value may be
  // tried as a hyperlink, not that it holds one.
  bool IsHyperlink() const { return IsByteArray(); }
  // Core message 190 for a value of another kind.
  std::int64_t AsNumber() const;
  // The bytes of either byte kind; empty otherwise.
  std::vector<std::uint8_t> AsByteArray() const;
  // The stored binary hyperlink object read through the installed hyperlink factory; core message
  // 190 for a value of another kind.
  TDrawingHyperlink AsHyperlink() const;
  void CheckValueType(TShapeOptionValueType expected) const;
  // Numbers by value, bytes by identity of the shared array; the picture flag takes no part.
  bool Equals(const TShapeOptionValue& other) const;
};

// Used only through a pointer below, so the workbook's full definition is not needed here.
class TExcelFile;
// Declared ahead because the pointer alias needs the name, and the class in turn uses the alias as
// the return type of Clone.
class IShapeOptionList;
using TShapeOptionListPtr = std::shared_ptr<IShapeOptionList>;

// The interface callers work with; they hold it through shared pointers from
// TShapeOptionList_Create or Clone. Readers take the default from the caller because a property
// that equals its default may have no entry at all.
class IShapeOptionList : public TRefCountObject {
 public:
  virtual void Add(std::int32_t id, const TShapeOptionValue& value) = 0;
  // Use the same default here as in SetLong. SetLong(id, 5, 5) leaves no entry, so a later
  // AsLong(id, 7) answers 7, not 5.
  virtual std::int64_t AsLong(std::int32_t id, std::int64_t defaultValue) const = 0;
  // Removed when the value is the default.
  virtual void SetLong(std::int32_t id, std::int64_t value, std::int64_t defaultValue) = 0;
  // Stored with a closing NUL: ASCII for gtextRTF, UTF-8 for wzEquationXML, else UTF-16LE.
  virtual void SetString(std::int32_t id, const std::u16string& text) = 0;
  // The span owns nothing, while an entry keeps its own shared array, so the caller's buffer need
  // not outlive the call.
  virtual void SetByteArray(std::int32_t id, std::span<const std::uint8_t> bytes, bool isImage) = 0;
  virtual std::int64_t AsSignedLong(std::int32_t id, std::int64_t defaultValue) const = 0;
  virtual std::int32_t AsInt32(std::int32_t id, std::int32_t defaultValue) const = 0;
  virtual std::uint32_t AsUInt32(std::int32_t id, std::uint32_t defaultValue) const = 0;
  virtual double As1616(std::int32_t id, double defaultValue) const = 0;
  // Values whose whole part does not fit 16 bits are clipped to the nearest one that does.
  virtual void Set1616(std::int32_t id, double value, double defaultValue) = 0;
  // Addresses a bit directly. The two-argument form takes the boolean's own id instead, which
  // CalcBoolKey turns into such a pair: fHidden (0x3BE) becomes group 0x3BF, bit 1.
  virtual bool AsBool(std::int32_t groupId, bool defaultValue, std::int32_t bit) const = 0;
  virtual bool AsBool(std::int32_t id, bool defaultValue) const = 0;
  // The entry written is shared with the group's other flags, so an update has to change one bit
  // and keep the rest: setting fHidden must not disturb fPrint.
  virtual void SetBool(std::int32_t id, bool value) = 0;
  virtual void SetBool(std::int32_t groupId, bool value, std::int32_t bit) = 0;
  // The bytes carry no mark of their encoding; it follows from the id, so reading must choose by
  // the same IsASCII and IsUTF8 rules as SetString.
  virtual std::u16string AsUnicodeString(std::int32_t id, const std::u16string& defaultValue) const = 0;
  virtual std::vector<std::uint8_t> AsByteArray(std::int32_t id) const = 0;
  virtual TShapeOptionListPtr Clone() const = 0;
  // Core message 194 when the id holds another kind of value.
  virtual void SetValue(std::int32_t id, double number) = 0;
  virtual void SetValue(std::int32_t id, bool flag) = 0;
  // Pass a std::u16string, not a bare literal: a pointer converts to bool by a standard
  // conversion, which outranks building a string, so a literal would select the flag overload.
  // Likewise an int fits the double and bool overloads equally well and needs a cast to double.
  virtual void SetValue(std::int32_t id, const std::u16string& text) = 0;
  virtual void SetImage(std::int32_t id, std::span<const std::uint8_t> bytes) = 0;
  virtual void SetBytes(std::int32_t id, std::span<const std::uint8_t> bytes) = 0;
  virtual std::vector<std::int32_t> Keys() const = 0;
  // Returned by value, so changing the result's fields does not alter the list; write it back with
  // Add.
  virtual TShapeOptionValue Item(std::int32_t id) const = 0;
  // Kept beside the entries, not among them.
  virtual void SetDrawingHyperLink(const TDrawingHyperlink& link) = 0;
  // For pihlShape the stored drawing link first; else the entry's binary hyperlink object, read
  // through the installed hyperlink factory; the default when the entry holds no bytes.
  virtual TDrawingHyperlink AsHyperLink(std::int32_t id, const TDrawingHyperlink& defaultValue) const = 0;
  // Core message 194 unless the id holds a hyperlink.
  virtual void SetValue(std::int32_t id, const TDrawingHyperlink& link) = 0;
  // The entry's picture bytes, or the picture-store entry a picture index names, read through the
  // workbook; empty for anything else.
  virtual std::vector<std::uint8_t> AsImage(TExcelFile* workbook, const std::u16string& objectPath,
                                            std::int32_t id) const = 0;
};

TShapeOptionListPtr TShapeOptionList_Create();
// Together with the UTF-8 test this picks the text encoding from the id; an id that passes neither
// is UTF-16LE.
bool TShapeOptionList_IsASCII(std::int32_t id);
bool TShapeOptionList_IsUTF8(std::int32_t id);

// Not the list itself but a stateless set of rules keyed by id or value, usable without creating a
// list.
struct TShapeOptionList {
  // Depends on the id alone, so it can be asked before an entry exists and says nothing about what
  // one holds.
  static TShapeOptionType ShapeOptionType(std::int32_t id);
  // The group property that holds the id's bit, and the bit; an id that is no boolean is its own
  // group at bit 0.
  static void CalcBoolKey(std::int32_t id, std::int32_t& groupId, std::int32_t& bit);
  // The stored number counts 1/65536 steps, the upper 16 bits being the whole part: 0x18000 is
  // 98304, and 98304 / 65536 = 1.5.
  static double Get1616(std::int64_t stored);
  // The reverse step: 45.0 becomes 45 * 65536 = 2949120. Fractions finer than 1/65536 are lost;
  // 0.1 would need 6553.6 steps, so it does not read back exactly and should not be compared for
  // equality.
  static std::int64_t Set1616Value(double value);
  static bool IsASCII(std::int32_t id) { return TShapeOptionList_IsASCII(id); }
  static bool IsUTF8(std::int32_t id) { return TShapeOptionList_IsUTF8(id); }
};

}  // namespace tabulon
