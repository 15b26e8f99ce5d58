/*
 * Keeps the drawing properties of one shape as a map from numeric id to value, and converts
 * between these raw values and numbers, flags, text, bytes, pictures and links. The SetValue
 * overloads, SetImage and SetBytes look the id up in a sorted table and raise an error when its
 * type does not fit; the lower-level setters below them store without that check. Readers go
 * through Item and fall back to a default or an empty result when the entry is absent or of
 * another kind. Flags have no entry of their own: neighbouring flag ids share one number. A link
 * given as an object is held beside the map and wins over stored link bytes.
 */
#include "engine/shapes/shape_options.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/graphics/image_utils.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// One row of the id table. Rows do more than name an id: FindOption needs them in ascending order,
// the typed setters accept or refuse a value by Kind, and CalcBoolKey derives bit positions from
// runs of consecutive Bool ids. Adding a Bool row directly after such a run would move every flag
// of the run to another group and bit.
struct TOptionInfo {
  std::int32_t Id;
  // Points to a string literal, so a row owns nothing and the text lives as long as the program.
  // It is also the name shown in the wrong-type error.
  const char16_t* Name;
  TShapeOptionType Kind;
};

// Sorted by id.
const TOptionInfo kOptions[] = {{0x000, u"None", TShapeOptionType::Unknown},
                                {0x004, u"Rotation", TShapeOptionType::Fixed1616},
                                {0x077, u"LockRotation", TShapeOptionType::Bool},
                                {0x078, u"fLockAspectRatio", TShapeOptionType::Bool},
                                {0x079, u"fLockPosition", TShapeOptionType::Bool},
                                {0x07A, u"fLockAgainstSelect", TShapeOptionType::Bool},
                                {0x07B, u"fLockCropping", TShapeOptionType::Bool},
                                {0x07C, u"fLockVertices", TShapeOptionType::Bool},
                                {0x07D, u"fLockText", TShapeOptionType::Bool},
                                {0x07E, u"fLockAdjustHandles", TShapeOptionType::Bool},
                                {0x07F, u"fLockAgainstGrouping", TShapeOptionType::Bool},
                                {0x080, u"lTxid", TShapeOptionType::Signed},
                                {0x081, u"dxTextLeft", TShapeOptionType::Signed},
                                {0x082, u"dyTextTop", TShapeOptionType::Signed},
                                {0x083, u"dxTextRight", TShapeOptionType::Signed},
                                {0x084, u"dyTextBottom", TShapeOptionType::Signed},
                                {0x085, u"WrapText", TShapeOptionType::Signed},
                                {0x086, u"scaleText", TShapeOptionType::Signed},
                                {0x087, u"anchorText", TShapeOptionType::Signed},
                                {0x088, u"txflTextFlow", TShapeOptionType::Signed},
                                {0x089, u"cdirFont", TShapeOptionType::Signed},
                                {0x08A, u"hspNext", TShapeOptionType::Unsigned},
                                {0x08B, u"txdir", TShapeOptionType::Signed},
                                {0x0BB, u"fSelectText", TShapeOptionType::Bool},
                                {0x0BC, u"fAutoTextMargin", TShapeOptionType::Bool},
                                {0x0BD, u"fRotateText", TShapeOptionType::Bool},
                                {0x0BE, u"fFitShapeToText", TShapeOptionType::Bool},
                                {0x0BF, u"fFitTextToShape", TShapeOptionType::Bool},
                                {0x0C0, u"gtextUNICODE", TShapeOptionType::Text},
                                {0x0C1, u"gtextRTF", TShapeOptionType::Text},
                                {0x0C2, u"gtextAlign", TShapeOptionType::Unsigned},
                                {0x0C3, u"gtextSize", TShapeOptionType::Fixed1616},
                                {0x0C4, u"gtextSpacing", TShapeOptionType::Fixed1616},
                                {0x0C5, u"gtextFont", TShapeOptionType::Text},
                                {0x0F0, u"gtextFReverseRows", TShapeOptionType::Bool},
                                {0x0F1, u"fGtext", TShapeOptionType::Bool},
                                {0x0F2, u"gtextFVertical", TShapeOptionType::Bool},
                                {0x0F3, u"gtextFKern", TShapeOptionType::Bool},
                                {0x0F4, u"gtextFTight", TShapeOptionType::Bool},
                                {0x0F5, u"gtextFStretch", TShapeOptionType::Bool},
                                {0x0F6, u"gtextFShrinkFit", TShapeOptionType::Bool},
                                {0x0F7, u"gtextFBestFit", TShapeOptionType::Bool},
                                {0x0F8, u"gtextFNormalize", TShapeOptionType::Bool},
                                {0x0F9, u"gtextFDxMeasure", TShapeOptionType::Bool},
                                {0x0FA, u"gtextFBold", TShapeOptionType::Bool},
                                {0x0FB, u"gtextFItalic", TShapeOptionType::Bool},
                                {0x0FC, u"gtextFUnderline", TShapeOptionType::Bool},
                                {0x0FD, u"gtextFShadow", TShapeOptionType::Bool},
                                {0x0FE, u"gtextFSmallcaps", TShapeOptionType::Bool},
                                {0x0FF, u"gtextFStrikethrough", TShapeOptionType::Bool},
                                {0x100, u"cropFromTop", TShapeOptionType::Fixed1616},
                                {0x101, u"cropFromBottom", TShapeOptionType::Fixed1616},
                                {0x102, u"cropFromLeft", TShapeOptionType::Fixed1616},
                                {0x103, u"cropFromRight", TShapeOptionType::Fixed1616},
                                {0x104, u"pib", TShapeOptionType::Image},
                                {0x105, u"pibName", TShapeOptionType::Text},
                                {0x106, u"pibFlags", TShapeOptionType::Signed},
                                {0x107, u"pictureTransparent", TShapeOptionType::Unsigned},
                                {0x108, u"pictureContrast", TShapeOptionType::Signed},
                                {0x109, u"pictureBrightness", TShapeOptionType::Signed},
                                {0x10A, u"pictureGamma", TShapeOptionType::Signed},
                                {0x10B, u"pictureId", TShapeOptionType::Signed},
                                {0x10C, u"pictureDblCrMod", TShapeOptionType::Unsigned},
                                {0x110, u"pibPrintName", TShapeOptionType::Text},
                                {0x111, u"pibPrintFlags", TShapeOptionType::Unsigned},
                                {0x13C, u"fNoHitTestPicture", TShapeOptionType::Bool},
                                {0x13D, u"pictureGray", TShapeOptionType::Bool},
                                {0x13E, u"pictureBiLevel", TShapeOptionType::Bool},
                                {0x13F, u"pictureActive", TShapeOptionType::Bool},
                                {0x140, u"geoLeft", TShapeOptionType::Signed},
                                {0x141, u"geoTop", TShapeOptionType::Signed},
                                {0x142, u"geoRight", TShapeOptionType::Signed},
                                {0x143, u"geoBottom", TShapeOptionType::Signed},
                                {0x144, u"shapePath", TShapeOptionType::Signed},
                                {0x145, u"pVertices", TShapeOptionType::Bytes},
                                {0x146, u"pSegmentInfo", TShapeOptionType::Bytes},
                                {0x147, u"adjustValue", TShapeOptionType::Signed},
                                {0x148, u"adjust2Value", TShapeOptionType::Signed},
                                {0x149, u"adjust3Value", TShapeOptionType::Signed},
                                {0x14A, u"adjust4Value", TShapeOptionType::Signed},
                                {0x14B, u"adjust5Value", TShapeOptionType::Signed},
                                {0x14C, u"adjust6Value", TShapeOptionType::Signed},
                                {0x14D, u"adjust7Value", TShapeOptionType::Signed},
                                {0x14E, u"adjust8Value", TShapeOptionType::Signed},
                                {0x14F, u"adjust9Value", TShapeOptionType::Signed},
                                {0x150, u"adjust10Value", TShapeOptionType::Signed},
                                {0x151, u"pConnectionSites", TShapeOptionType::Bytes},
                                {0x152, u"pConnectionSitesDir", TShapeOptionType::Bytes},
                                {0x153, u"xLimo", TShapeOptionType::Signed},
                                {0x154, u"yLimo", TShapeOptionType::Signed},
                                {0x155, u"pAdjustHandles", TShapeOptionType::Bytes},
                                {0x156, u"pGuides", TShapeOptionType::Bytes},
                                {0x157, u"pInscribe", TShapeOptionType::Bytes},
                                {0x17A, u"fShadowOK", TShapeOptionType::Bool},
                                {0x17B, u"f3DOK", TShapeOptionType::Bool},
                                {0x17C, u"fLineOK", TShapeOptionType::Bool},
                                {0x17D, u"fGtextOK", TShapeOptionType::Bool},
                                {0x17E, u"fFillShadeShapeOK", TShapeOptionType::Bool},
                                {0x17F, u"fFillOK", TShapeOptionType::Bool},
                                {0x180, u"fillType", TShapeOptionType::Unsigned},
                                {0x181, u"fillColor", TShapeOptionType::Unsigned},
                                {0x182, u"fillOpacity", TShapeOptionType::Fixed1616},
                                {0x183, u"fillBackColor", TShapeOptionType::Unsigned},
                                {0x184, u"fillBackOpacity", TShapeOptionType::Fixed1616},
                                {0x185, u"fillCrMod", TShapeOptionType::Unsigned},
                                {0x186, u"fillBlip", TShapeOptionType::Image},
                                {0x187, u"fillBlipName", TShapeOptionType::Text},
                                {0x188, u"fillBlipFlags", TShapeOptionType::Unsigned},
                                {0x189, u"fillWidth", TShapeOptionType::Signed},
                                {0x18A, u"fillHeight", TShapeOptionType::Signed},
                                {0x18B, u"fillAngle", TShapeOptionType::Fixed1616},
                                {0x18C, u"fillFocus", TShapeOptionType::Signed},
                                {0x18D, u"fillToLeft", TShapeOptionType::Fixed1616},
                                {0x18E, u"fillToTop", TShapeOptionType::Fixed1616},
                                {0x18F, u"fillToRight", TShapeOptionType::Fixed1616},
                                {0x190, u"fillToBottom", TShapeOptionType::Fixed1616},
                                {0x191, u"fillRectLeft", TShapeOptionType::Signed},
                                {0x192, u"fillRectTop", TShapeOptionType::Signed},
                                {0x193, u"fillRectRight", TShapeOptionType::Signed},
                                {0x194, u"fillRectBottom", TShapeOptionType::Signed},
                                {0x195, u"fillDztype", TShapeOptionType::Unsigned},
                                {0x196, u"fillShadePreset", TShapeOptionType::Signed},
                                {0x197, u"fillShadeColors", TShapeOptionType::Bytes},
                                {0x198, u"fillOriginX", TShapeOptionType::Fixed1616},
                                {0x199, u"fillOriginY", TShapeOptionType::Fixed1616},
                                {0x19A, u"fillShapeOriginX", TShapeOptionType::Fixed1616},
                                {0x19B, u"fillShapeOriginY", TShapeOptionType::Fixed1616},
                                {0x19C, u"fillShadeType", TShapeOptionType::Unsigned},
                                {0x1BB, u"fFilled", TShapeOptionType::Bool},
                                {0x1BC, u"fHitTestFill", TShapeOptionType::Bool},
                                {0x1BD, u"fillShape", TShapeOptionType::Bool},
                                {0x1BE, u"fillUseRect", TShapeOptionType::Bool},
                                {0x1BF, u"fNoFillHitTest", TShapeOptionType::Bool},
                                {0x1C0, u"lineColor", TShapeOptionType::Unsigned},
                                {0x1C1, u"lineOpacity", TShapeOptionType::Signed},
                                {0x1C2, u"lineBackColor", TShapeOptionType::Unsigned},
                                {0x1C3, u"lineCrMod", TShapeOptionType::Unsigned},
                                {0x1C4, u"lineType", TShapeOptionType::Unsigned},
                                {0x1C5, u"lineFillBlip", TShapeOptionType::Image},
                                {0x1C6, u"lineFillBlipName", TShapeOptionType::Text},
                                {0x1C7, u"lineFillBlipFlags", TShapeOptionType::Unsigned},
                                {0x1C8, u"lineFillWidth", TShapeOptionType::Signed},
                                {0x1C9, u"lineFillHeight", TShapeOptionType::Signed},
                                {0x1CA, u"lineFillDztype", TShapeOptionType::Unsigned},
                                {0x1CB, u"lineWidth", TShapeOptionType::Signed},
                                {0x1CC, u"lineMiterLimit", TShapeOptionType::Fixed1616},
                                {0x1CD, u"lineStyle", TShapeOptionType::Unsigned},
                                {0x1CE, u"lineDashing", TShapeOptionType::Unsigned},
                                {0x1CF, u"lineDashStyle", TShapeOptionType::Bytes},
                                {0x1D0, u"lineStartArrowhead", TShapeOptionType::Unsigned},
                                {0x1D1, u"lineEndArrowhead", TShapeOptionType::Unsigned},
                                {0x1D2, u"lineStartArrowWidth", TShapeOptionType::Unsigned},
                                {0x1D3, u"lineStartArrowLength", TShapeOptionType::Unsigned},
                                {0x1D4, u"lineEndArrowWidth", TShapeOptionType::Unsigned},
                                {0x1D5, u"lineEndArrowLength", TShapeOptionType::Unsigned},
                                {0x1D6, u"lineJoinStyle", TShapeOptionType::Unsigned},
                                {0x1D7, u"lineEndCapStyle", TShapeOptionType::Unsigned},
                                {0x1D9, u"lineColorExt", TShapeOptionType::Unsigned},
                                {0x1F9, u"fInsetPen", TShapeOptionType::Unknown},
                                {0x1FA, u"fInsetPenOK", TShapeOptionType::Unknown},
                                {0x1FB, u"fArrowheadsOK", TShapeOptionType::Bool},
                                {0x1FC, u"fLine", TShapeOptionType::Bool},
                                {0x1FD, u"fHitTestLine", TShapeOptionType::Bool},
                                {0x1FE, u"lineFillShape", TShapeOptionType::Bool},
                                {0x1FF, u"fNoLineDrawDash", TShapeOptionType::Bool},
                                {0x200, u"shadowType", TShapeOptionType::Unsigned},
                                {0x201, u"shadowColor", TShapeOptionType::Unsigned},
                                {0x202, u"shadowHighlight", TShapeOptionType::Unsigned},
                                {0x203, u"shadowCrMod", TShapeOptionType::Unsigned},
                                {0x204, u"shadowOpacity", TShapeOptionType::Fixed1616},
                                {0x205, u"shadowOffsetX", TShapeOptionType::Signed},
                                {0x206, u"shadowOffsetY", TShapeOptionType::Signed},
                                {0x207, u"shadowSecondOffsetX", TShapeOptionType::Signed},
                                {0x208, u"shadowSecondOffsetY", TShapeOptionType::Signed},
                                {0x209, u"shadowScaleXToX", TShapeOptionType::Fixed1616},
                                {0x20A, u"shadowScaleYToX", TShapeOptionType::Fixed1616},
                                {0x20B, u"shadowScaleXToY", TShapeOptionType::Fixed1616},
                                {0x20C, u"shadowScaleYToY", TShapeOptionType::Fixed1616},
                                {0x20D, u"shadowPerspectiveX", TShapeOptionType::Fixed1616},
                                {0x20E, u"shadowPerspectiveY", TShapeOptionType::Fixed1616},
                                {0x20F, u"shadowWeight", TShapeOptionType::Unsigned},
                                {0x210, u"shadowOriginX", TShapeOptionType::Fixed1616},
                                {0x211, u"shadowOriginY", TShapeOptionType::Fixed1616},
                                {0x23E, u"fShadow", TShapeOptionType::Bool},
                                {0x23F, u"fshadowObscured", TShapeOptionType::Bool},
                                {0x240, u"perspectiveType", TShapeOptionType::Unsigned},
                                {0x241, u"perspectiveOffsetX", TShapeOptionType::Signed},
                                {0x242, u"perspectiveOffsetY", TShapeOptionType::Signed},
                                {0x243, u"perspectiveScaleXToX", TShapeOptionType::Fixed1616},
                                {0x244, u"perspectiveScaleYToX", TShapeOptionType::Fixed1616},
                                {0x245, u"perspectiveScaleXToY", TShapeOptionType::Fixed1616},
                                {0x246, u"perspectiveScaleYToY", TShapeOptionType::Fixed1616},
                                {0x247, u"perspectivePerspectiveX", TShapeOptionType::Fixed1616},
                                {0x248, u"perspectivePerspectiveY", TShapeOptionType::Fixed1616},
                                {0x249, u"perspectiveWeight", TShapeOptionType::Unsigned},
                                {0x24A, u"perspectiveOriginX", TShapeOptionType::Fixed1616},
                                {0x24B, u"perspectiveOriginY", TShapeOptionType::Fixed1616},
                                {0x27F, u"fPerspective", TShapeOptionType::Bool},
                                {0x280, u"c3DSpecularAmt", TShapeOptionType::Fixed1616},
                                {0x281, u"c3DDiffuseAmt", TShapeOptionType::Fixed1616},
                                {0x282, u"c3DShininess", TShapeOptionType::Fixed1616},
                                {0x283, u"c3DEdgeThickness", TShapeOptionType::Signed},
                                {0x284, u"c3DExtrudeForward", TShapeOptionType::Signed},
                                {0x285, u"c3DExtrudeBackward", TShapeOptionType::Signed},
                                {0x286, u"c3DExtrudePlane", TShapeOptionType::Unsigned},
                                {0x287, u"c3DExtrusionColor", TShapeOptionType::Unsigned},
                                {0x288, u"c3DCrMod", TShapeOptionType::Unsigned},
                                {0x2BC, u"f3D", TShapeOptionType::Bool},
                                {0x2BD, u"fc3DMetallic", TShapeOptionType::Bool},
                                {0x2BE, u"fc3DUseExtrusionColor", TShapeOptionType::Bool},
                                {0x2BF, u"fc3DLightFace", TShapeOptionType::Bool},
                                {0x2C0, u"c3DYRotationAngle", TShapeOptionType::Fixed1616},
                                {0x2C1, u"c3DXRotationAngle", TShapeOptionType::Fixed1616},
                                {0x2C2, u"c3DRotationAxisX", TShapeOptionType::Fixed1616},
                                {0x2C3, u"c3DRotationAxisY", TShapeOptionType::Fixed1616},
                                {0x2C4, u"c3DRotationAxisZ", TShapeOptionType::Fixed1616},
                                {0x2C5, u"c3DRotationAngle", TShapeOptionType::Fixed1616},
                                {0x2C6, u"c3DRotationCenterX", TShapeOptionType::Fixed1616},
                                {0x2C7, u"c3DRotationCenterY", TShapeOptionType::Fixed1616},
                                {0x2C8, u"c3DRotationCenterZ", TShapeOptionType::Fixed1616},
                                {0x2C9, u"c3DRenderMode", TShapeOptionType::Unsigned},
                                {0x2CA, u"c3DTolerance", TShapeOptionType::Fixed1616},
                                {0x2CB, u"c3DXViewpoint", TShapeOptionType::Fixed1616},
                                {0x2CC, u"c3DYViewpoint", TShapeOptionType::Fixed1616},
                                {0x2CD, u"c3DZViewpoint", TShapeOptionType::Fixed1616},
                                {0x2CE, u"c3DOriginX", TShapeOptionType::Fixed1616},
                                {0x2CF, u"c3DOriginY", TShapeOptionType::Fixed1616},
                                {0x2D0, u"c3DSkewAngle", TShapeOptionType::Fixed1616},
                                {0x2D1, u"c3DSkewAmount", TShapeOptionType::Signed},
                                {0x2D2, u"c3DAmbientIntensity", TShapeOptionType::Fixed1616},
                                {0x2D3, u"c3DKeyX", TShapeOptionType::Fixed1616},
                                {0x2D4, u"c3DKeyY", TShapeOptionType::Fixed1616},
                                {0x2D5, u"c3DKeyZ", TShapeOptionType::Fixed1616},
                                {0x2D6, u"c3DKeyIntensity", TShapeOptionType::Fixed1616},
                                {0x2D7, u"c3DFillX", TShapeOptionType::Fixed1616},
                                {0x2D8, u"c3DFillY", TShapeOptionType::Fixed1616},
                                {0x2D9, u"c3DFillZ", TShapeOptionType::Fixed1616},
                                {0x2DA, u"c3DFillIntensity", TShapeOptionType::Fixed1616},
                                {0x2FB, u"fc3DConstrainRotation", TShapeOptionType::Bool},
                                {0x2FC, u"fc3DRotationCenterAuto", TShapeOptionType::Bool},
                                {0x2FD, u"fc3DParallel", TShapeOptionType::Bool},
                                {0x2FE, u"fc3DKeyHarsh", TShapeOptionType::Bool},
                                {0x2FF, u"fc3DFillHarsh", TShapeOptionType::Bool},
                                {0x301, u"hspMaster", TShapeOptionType::Unsigned},
                                {0x303, u"cxstyle", TShapeOptionType::Unsigned},
                                {0x304, u"bWMode", TShapeOptionType::Unsigned},
                                {0x305, u"bWModePureBW", TShapeOptionType::Unsigned},
                                {0x306, u"bWModeBW", TShapeOptionType::Unsigned},
                                {0x30C, u"wzEquationXML", TShapeOptionType::Text},
                                {0x33A, u"fOleIcon", TShapeOptionType::Bool},
                                {0x33B, u"fPreferRelativeResize", TShapeOptionType::Bool},
                                {0x33C, u"fLockShapeType", TShapeOptionType::Bool},
                                {0x33D, u"fInitiator", TShapeOptionType::Bool},
                                {0x33E, u"fDeleteAttachedObject", TShapeOptionType::Bool},
                                {0x33F, u"fBackground", TShapeOptionType::Bool},
                                {0x340, u"spcot", TShapeOptionType::Signed},
                                {0x341, u"dxyCalloutGap", TShapeOptionType::Signed},
                                {0x342, u"spcoa", TShapeOptionType::Unsigned},
                                {0x343, u"spcod", TShapeOptionType::Unsigned},
                                {0x344, u"dxyCalloutDropSpecified", TShapeOptionType::Signed},
                                {0x345, u"dxyCalloutLengthSpecified", TShapeOptionType::Signed},
                                {0x379, u"fCallout", TShapeOptionType::Bool},
                                {0x37A, u"fCalloutAccentBar", TShapeOptionType::Bool},
                                {0x37B, u"fCalloutTextBorder", TShapeOptionType::Bool},
                                {0x37C, u"fCalloutMinusX", TShapeOptionType::Bool},
                                {0x37D, u"fCalloutMinusY", TShapeOptionType::Bool},
                                {0x37E, u"fCalloutDropAuto", TShapeOptionType::Bool},
                                {0x37F, u"fCalloutLengthSpecified", TShapeOptionType::Bool},
                                {0x380, u"wzName", TShapeOptionType::Text},
                                {0x381, u"wzDescription", TShapeOptionType::Text},
                                {0x382, u"pihlShape", TShapeOptionType::Hyperlink},
                                {0x383, u"pWrapPolygonVertices", TShapeOptionType::Bytes},
                                {0x384, u"dxWrapDistLeft", TShapeOptionType::Signed},
                                {0x385, u"dyWrapDistTop", TShapeOptionType::Signed},
                                {0x386, u"dxWrapDistRight", TShapeOptionType::Signed},
                                {0x387, u"dyWrapDistBottom", TShapeOptionType::Signed},
                                {0x388, u"lidRegroup", TShapeOptionType::Unsigned},
                                {0x38D, u"hyperlinkHint", TShapeOptionType::Text},
                                {0x3A0, u"tableRowProperties", TShapeOptionType::Bytes},
                                {0x3A9, u"xlsxShapeDefinition", TShapeOptionType::Bytes},
                                {0x3B0, u"fLayoutInCell", TShapeOptionType::Bool},
                                {0x3B1, u"fIsBullet", TShapeOptionType::Bool},
                                {0x3B2, u"fStandardHR", TShapeOptionType::Bool},
                                {0x3B3, u"fNoshadeHR", TShapeOptionType::Bool},
                                {0x3B4, u"fHorizRule", TShapeOptionType::Bool},
                                {0x3B5, u"fUserDrawn", TShapeOptionType::Bool},
                                {0x3B6, u"fAllowOverlap", TShapeOptionType::Bool},
                                {0x3B7, u"fReallyHidden", TShapeOptionType::Bool},
                                {0x3B8, u"fScriptAnchor", TShapeOptionType::Bool},
                                {0x3B9, u"fEditedWrap", TShapeOptionType::Bool},
                                {0x3BA, u"fBehindDocument", TShapeOptionType::Bool},
                                {0x3BB, u"fOnDblClickNotify", TShapeOptionType::Bool},
                                {0x3BC, u"fIsButton", TShapeOptionType::Bool},
                                {0x3BD, u"fOneD", TShapeOptionType::Bool},
                                {0x3BE, u"fHidden", TShapeOptionType::Bool},
                                {0x3BF, u"fPrint", TShapeOptionType::Bool},
                                {0x504, u"pRelationTbl", TShapeOptionType::Bytes},
                                {0x508, u"dgmConstrainBounds", TShapeOptionType::Bytes},
                                {0x54F, u"lineLeftDashStyle", TShapeOptionType::Bytes},
                                {0x58F, u"lineTopDashStyle", TShapeOptionType::Bytes},
                                {0x5CF, u"lineRightDashStyle", TShapeOptionType::Bytes},
                                {0x60F, u"lineBottomDashStyle", TShapeOptionType::Bytes}};

// Binary search, which is valid only while kOptions stays sorted by id. The returned pointer
// refers to the static table, so it never dangles and must not be freed; null means that the id
// has no row.
const TOptionInfo* FindOption(std::int32_t id) {
  const auto it = std::lower_bound(std::begin(kOptions), std::end(kOptions), id,
                                   [](const TOptionInfo& e, std::int32_t v) { return e.Id < v; });
  // lower_bound stops at the first row that is not below the id, so a hit still has to be
  // compared. Id 0x001 lands on the row for 0x004 and gives null; an id above 0x60F reaches the
  // end, which is tested first because it must not be dereferenced.
  return it != std::end(kOptions) && it->Id == id ? &*it : nullptr;
}

// The two text ids that are not kept as UTF-16: this one is stored with one byte per character,
// kEquationXML as UTF-8. SetString and AsUnicodeString both choose their encoding through these
// constants, so writing and reading stay in step.
constexpr std::int32_t kGtextRTF = 0x0C1;
constexpr std::int32_t kEquationXML = 0x30C;
// The table's only id of type Hyperlink, and the one for which AsHyperLink looks at
// drawingHyperlink_ before the map.
constexpr std::int32_t kPihlShape = 0x382;

// The only implementation of the list in this file, hidden in the unnamed namespace; outside code
// gets one from TShapeOptionList_Create or by cloning. An absent entry means "use the default",
// which is why several setters erase instead of storing.
class TShapeOptionListImpl : public IShapeOptionList {
 public:
  // Replaces an earlier value of the same id. Nothing checks here that the value's kind suits the
  // id; that is the work of the SetValue family, SetImage and SetBytes.
  void Add(std::int32_t id, const TShapeOptionValue& value) override { entries_[id] = value; }

  // Does not raise on a wrong kind: an id that holds bytes gives the default, just like a missing
  // one. TShapeOptionValue::AsNumber is the strict counterpart.
  std::int64_t AsLong(std::int32_t id, std::int64_t defaultValue) const override {
    const TShapeOptionValue v = Item(id);
    return v.IsNumber() ? v.Number : defaultValue;
  }
  // A value equal to the default is represented by having no entry. Reader and writer must
  // therefore agree on the default: after SetLong(id, 5, 5), AsLong(id, 0) returns 0, not 5.
  void SetLong(std::int32_t id, std::int64_t value, std::int64_t defaultValue) override {
    if (value == defaultValue) {
      // Erasing, rather than just returning, also removes an older value that would otherwise
      // still be read. Erasing an id that is not there does nothing.
      entries_.erase(id);
    } else {
      Add(id, TShapeOptionValue::Create(value));
    }
  }
  // Turns text into the byte form its id calls for and stores it as plain bytes. Empty text
  // removes the entry, so a later read gives the caller's default and not an empty string.
  void SetString(std::int32_t id, const std::u16string& text) override {
    if (text.empty()) {
      entries_.erase(id);
      return;
    }
    // The terminator becomes part of the stored bytes in all three encodings; AsUnicodeString
    // strips it again. "A" is stored as 41 00 in one-byte form and as 41 00 00 00 in UTF-16.
    const std::u16string withNul = text + u'\0';
    std::vector<std::uint8_t> bytes;
    if (TShapeOptionList_IsASCII(id)) {
      // Characters outside ASCII cannot be kept in this form and become a question mark. The loop
      // runs over UTF-16 units, so a character made of a surrogate pair yields two of them.
      for (char16_t c : withNul)
        bytes.push_back(c < 0x80 ? static_cast<std::uint8_t>(c) : static_cast<std::uint8_t>('?'));
    } else if (TShapeOptionList_IsUTF8(id)) {
      const std::string u8 = rtl::Utf16ToUtf8(withNul);
      bytes.assign(u8.begin(), u8.end());
    } else {
      // The low byte goes first whatever the byte order of the machine, matching how
      // AsUnicodeString puts the pairs together. U+20AC is stored as AC 20.
      for (char16_t c : withNul) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
      }
    }
    Add(id, TShapeOptionValue::Create(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))));
  }
  // Copies the bytes, so the caller's buffer may go away afterwards. An empty span removes the
  // entry. The isImage flag sets the kind of the value, and that decides who can read it:
  // AsByteArray of this list returns plain bytes only, AsImage returns both kinds.
  void SetByteArray(std::int32_t id, std::span<const std::uint8_t> bytes, bool isImage) override {
    if (bytes.empty()) {
      entries_.erase(id);
      return;
    }
    Add(id, TShapeOptionValue::Create(
                std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), isImage));
  }
  // Keeps the low 32 bits and reads them as a signed number, so a stored 0xFFFFFFFF comes back as
  // -1. The default takes the same path, and one that does not fit in 32 bits is cut as well.
  std::int64_t AsSignedLong(std::int32_t id, std::int64_t defaultValue) const override {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(AsLong(id, defaultValue) & 0xFFFFFFFF));
  }
  // Same bits as AsSignedLong, only returned in a 32-bit type.
  std::int32_t AsInt32(std::int32_t id, std::int32_t defaultValue) const override {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(AsLong(id, defaultValue) & 0xFFFFFFFF));
  }
  // The unsigned reading of the low 32 bits: an entry stored as -1 gives 4294967295.
  std::uint32_t AsUInt32(std::int32_t id, std::uint32_t defaultValue) const override {
    return static_cast<std::uint32_t>(AsLong(id, static_cast<std::int64_t>(defaultValue)) & 0xFFFFFFFF);
  }
  // Reads the number as 16.16 fixed point, so a stored 0x00018000 gives 1.5. The default is
  // returned as it is, without being rounded to a multiple of 1/65536.
  double As1616(std::int32_t id, double defaultValue) const override {
    const TShapeOptionValue v = Item(id);
    return v.IsNumber() ? TShapeOptionList::Get1616(v.Number) : defaultValue;
  }
  // The comparison uses the exact double, before rounding to 1/65536. A value that differs from
  // the default only by a smaller step is therefore still stored. As with SetLong, the reader has
  // to pass the same default.
  void Set1616(std::int32_t id, double value, double defaultValue) override {
    if (value == defaultValue) {
      entries_.erase(id);
    } else {
      Add(id, TShapeOptionValue::Create(TShapeOptionList::Set1616Value(value)));
    }
  }
  // Each flag uses two bits of the group's number: its value at position bit, and at bit + 16 a
  // mark saying that the value was set. Without the mark the value bit is ignored. For bit 4,
  // 0x00100010 is true, 0x00100000 is an explicit false, and 0x00000010 gives the default.
  bool AsBool(std::int32_t groupId, bool defaultValue, std::int32_t bit) const override {
    const TShapeOptionValue v = Item(groupId);
    if (!v.IsNumber()) return defaultValue;
    // The shift is done in 64 bits because the mark of bit 15, which the longest flag runs in the
    // table reach, is bit 31, the sign bit of a 32-bit integer.
    if ((v.Number & (std::int64_t{1} << (bit + 16))) == 0) return defaultValue;
    return (v.Number & (std::int64_t{1} << bit)) != 0;
  }
  // Takes the id of the flag itself and finds its group first. The three-argument overload expects
  // the group id instead; passing it a flag id would read a number that is not stored under that
  // id.
  bool AsBool(std::int32_t id, bool defaultValue) const override {
    std::int32_t group = 0, bit = 0;
    TShapeOptionList::CalcBoolKey(id, group, bit);
    return AsBool(group, defaultValue, bit);
  }
  void SetBool(std::int32_t id, bool value) override {
    std::int32_t group = 0, bit = 0;
    TShapeOptionList::CalcBoolKey(id, group, bit);
    SetBool(group, value, bit);
  }
  // Changes one flag inside the shared number and writes the number back, so the other flags of
  // the group keep their state. With bit 4 on an empty group, true stores 0x00100010, and a
  // following false leaves 0x00100000.
  void SetBool(std::int32_t groupId, bool value, std::int32_t bit) override {
    const TShapeOptionValue v = Item(groupId);
    // A group with no number yet starts with no marks set, so its other flags go on reading as
    // their defaults.
    std::int64_t n = v.IsNumber() ? v.Number : 0;
    n |= std::int64_t{1} << (bit + 16);
    if (value) {
      n |= std::int64_t{1} << bit;
    } else {
      // Only the value bit is cleared; the mark set above stays. Unlike the number setters, false
      // never removes the entry, because an explicit false must win over a default of true.
      n &= ~(std::int64_t{1} << bit);
    }
    Add(groupId, TShapeOptionValue::Create(n));
  }
  // Decodes with the encoding that SetString uses for the id, then drops the trailing NULs,
  // however many there are. The default is for an entry that is missing or is not plain bytes;
  // stored bytes that hold nothing but NULs give an empty string instead.
  std::u16string AsUnicodeString(std::int32_t id, const std::u16string& defaultValue) const override {
    const TShapeOptionValue v = Item(id);
    if (!v.IsByteArray() || !v.Bytes) return defaultValue;
    const std::vector<std::uint8_t>& b = *v.Bytes;
    std::u16string text;
    if (TShapeOptionList_IsASCII(id)) {
      // Each byte becomes the character with the same code, so bytes from 0x80 up turn into U+0080
      // to U+00FF, although SetString itself does not write such bytes.
      for (std::uint8_t c : b) text.push_back(c);
    } else if (TShapeOptionList_IsUTF8(id)) {
      text = rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    } else {
      // The bound i + 1 < size keeps the read of the high byte inside the buffer, and a single
      // byte left over at the end is ignored. Five bytes give two characters.
      for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        text.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
    }
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
  }
  // Returns a copy of plain bytes only. An entry stored as a picture gives an empty vector here
  // and has to be read with AsImage.
  std::vector<std::uint8_t> AsByteArray(std::int32_t id) const override {
    const TShapeOptionValue v = Item(id);
    return v.IsByteArray() && v.Bytes ? *v.Bytes : std::vector<std::uint8_t>();
  }
  // Builds an independent list, entry by entry. The link has to be copied separately because it
  // lives outside entries_, and a new field of this class would need the same care.
  TShapeOptionListPtr Clone() const override {
    auto r = std::make_shared<TShapeOptionListImpl>();
    for (const auto& [id, value] : entries_) r->Add(id, value.Clone());
    // A cloned shape keeps its link.
    r->drawingHyperlink_ = drawingHyperlink_;
    return r;
  }
  // Picks the storage form from the id's type and raises an error for flags, text, bytes,
  // pictures, links and unknown ids. Zero is passed on as the default, so setting 0 removes the
  // entry.
  void SetValue(std::int32_t id, double number) override {
    switch (TShapeOptionList::ShapeOptionType(id)) {
      case TShapeOptionType::Fixed1616:
        Set1616(id, number, 0);
        break;
      case TShapeOptionType::Signed:
      case TShapeOptionType::Unsigned:
        // Drops the fraction toward zero: 2.7 is stored as 2 and -2.7 as -2, while 0.9 becomes 0
        // and removes the entry.
        SetLong(id, static_cast<std::int64_t>(std::trunc(number)), 0);
        break;
      default:
        // Needs no break after it, since InvalidType does not return.
        InvalidType(id);
    }
  }
  // Expects the id of the single flag, not a group and bit; SetBool works those out. The type
  // check matters because CalcBoolKey accepts other ids too and would give bit 0 of the id's own
  // number.
  void SetValue(std::int32_t id, bool flag) override {
    if (TShapeOptionList::ShapeOptionType(id) != TShapeOptionType::Bool) InvalidType(id);
    SetBool(id, flag);
  }
  void SetValue(std::int32_t id, const std::u16string& text) override {
    if (TShapeOptionList::ShapeOptionType(id) != TShapeOptionType::Text) InvalidType(id);
    SetString(id, text);
  }
  // Accepts only ids of type Image and marks the bytes as a picture. This replaces a picture index
  // stored under the same id, and an empty span removes the entry.
  void SetImage(std::int32_t id, std::span<const std::uint8_t> bytes) override {
    if (TShapeOptionList::ShapeOptionType(id) != TShapeOptionType::Image) InvalidType(id);
    SetByteArray(id, bytes, true);
  }
  void SetBytes(std::int32_t id, std::span<const std::uint8_t> bytes) override {
    if (TShapeOptionList::ShapeOptionType(id) != TShapeOptionType::Bytes) InvalidType(id);
    SetByteArray(id, bytes, false);
  }
  // The order is that of an unordered map, so a caller that needs ascending ids must sort them.
  // Flags show up under their group id, not their own, and a link held in drawingHyperlink_ adds
  // no key.
  std::vector<std::int32_t> Keys() const override {
    std::vector<std::int32_t> keys;
    for (const auto& [id, value] : entries_) keys.push_back(id);
    return keys;
  }
  // Uses find rather than operator[], which would insert an empty entry for every id that is
  // merely asked for. The result is returned by value, so changing it leaves the list as it was;
  // write it back with Add.
  TShapeOptionValue Item(std::int32_t id) const override {
    const auto it = entries_.find(id);
    return it == entries_.end() ? TShapeOptionValue::Null() : it->second;
  }
  // Keeps the link as an object and leaves any link bytes in the map untouched. AsHyperLink hides
  // those bytes for as long as this link has a value.
  void SetDrawingHyperLink(const TDrawingHyperlink& link) override { drawingHyperlink_ = link; }
  TDrawingHyperlink AsHyperLink(std::int32_t id, const TDrawingHyperlink& defaultValue) const override {
    // A link set as an object comes before the bytes in the map. If that link has no value, the
    // stored bytes are decoded instead, and the default is used only when there are none.
    if (id == kPihlShape && drawingHyperlink_.HasValue()) return drawingHyperlink_.CloneLink();
    const TShapeOptionValue v = Item(id);
    if (!v.IsByteArray() || !v.Bytes) return defaultValue;
    return v.AsHyperlink();
  }
  // Finds the picture in one of two places: in the entry's own bytes, or in the workbook when the
  // entry is a picture index. A workbook is needed only for the second case.
  std::vector<std::uint8_t> AsImage(TExcelFile* workbook, const std::u16string& objectPath,
                                    std::int32_t id) const override {
    const TShapeOptionValue v = Item(id);
    // Pictures stored by SetImage are returned too: they are this entry's picture.
    if (v.IsByteArray() || v.IsImageByteArray()) return v.AsByteArray();
    // Picture indexes start at 1, so 0 or less means no picture. An ordinary number that is not
    // marked as an index gives an empty result too. This comes before the workbook test, so a
    // shape without a picture can be read with a null workbook.
    if (!v.IsNumber() || !v.IsPictureIndex || v.Number < 1) return {};
    if (workbook == nullptr) throw ETabulonException(u"A workbook is needed to read the shape's picture");
    rtl::TMemoryStream stream;
    // GetImage takes this argument along with the stream, but only the bytes are handed back; a
    // caller that needs the picture format must find it in another way.
    TXlsImgType imageType{};
    workbook->GetImage(static_cast<std::int32_t>(v.Number), objectPath, imageType, stream, false);
    return {stream.Bytes().begin(), stream.Bytes().end()};
  }
  // The id is used only for the type check. The link itself goes to the single field
  // drawingHyperlink_, which is enough while the table has one Hyperlink id; a second one would
  // overwrite the first.
  void SetValue(std::int32_t id, const TDrawingHyperlink& link) override {
    if (TShapeOptionList::ShapeOptionType(id) != TShapeOptionType::Hyperlink) InvalidType(id);
    SetDrawingHyperLink(link);
  }
  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TShapeOptionListImpl*>(other);
    // With equal sizes it is enough to look up this list's ids in the other one: if each of them
    // is found there, the other list has no room for an extra id. The order of the maps plays no
    // part.
    if (o == nullptr || o->entries_.size() != entries_.size()) return false;
    for (const auto& [id, value] : entries_) {
      const auto it = o->entries_.find(id);
      if (it == o->entries_.end() || !value.Equals(it->second)) return false;
    }
    return true;
  }

 private:
  // The typed setters rely on this never returning, because they go on to store the value right
  // after the check. The message carries the option's name, which is empty for an id without a row
  // in the table.
  [[noreturn]] static void InvalidType(std::int32_t id) {
    TTbnMessages::ThrowException(TbnErr{194}, {TShapeOptionRTTI(id)});
  }

  // At most one value per id. A group of flags is one Number, stored under the last id of its run.
  std::unordered_map<std::int32_t, TShapeOptionValue> entries_;
  TDrawingHyperlink drawingHyperlink_;
};

}  // namespace

// Gives the table's name for an id, or empty text when the id has no row, so it can be used in
// error messages without checking the id first.
std::u16string TShapeOptionRTTI(std::int32_t id) {
  const TOptionInfo* o = FindOption(id);
  return o ? std::u16string(o->Name) : std::u16string();
}

std::u16string TShapeOptionValueTypeRTTI(std::int32_t value) {
  // Indexed by the numeric value of the kind, as CheckValueType passes it. The names must
  // therefore keep the order of the enum, and a new kind needs a name here and a higher upper
  // bound below.
  static const char16_t* const kNames[] = {u"Empty", u"Number", u"ByteArray", u"ImageByteArray"};
  return value >= 0 && value <= 3 ? std::u16string(kNames[value]) : std::u16string();
}

// Rebuilds a complete hyperlink record from the stored part, so that the ordinary record reader
// can decode it. Raises an error for any kind but plain bytes, pictures included.
TDrawingHyperlink TShapeOptionValue::AsHyperlink() const {
  CheckValueType(TShapeOptionValueType::ByteArray);
  // The stored object lacks the cell range that precedes it in a hyperlink record.
  std::vector<std::uint8_t> record(8, 0);
  // The stored bytes start at offset 8, after the zeros that fill the place of the range: 20
  // stored bytes make a record of 28. With no bytes the record is just the eight zeros.
  if (Bytes) record.insert(record.end(), Bytes->begin(), Bytes->end());
  THyperLink link;
  HLinkFactory().GetHyperlinkProperties(record, link);
  return TDrawingHyperlink(link);
}

// The strict check behind AsNumber and AsHyperlink. The message names the kind found first and the
// expected one second, and swapping the two arguments would turn its meaning around.
void TShapeOptionValue::CheckValueType(TShapeOptionValueType expected) const {
  if (Kind == expected) return;
  TTbnMessages::ThrowException(TbnErr{190}, {TShapeOptionValueTypeRTTI(static_cast<std::int32_t>(Kind)),
                                             TShapeOptionValueTypeRTTI(static_cast<std::int32_t>(expected))});
}

std::int64_t TShapeOptionValue::AsNumber() const {
  CheckValueType(TShapeOptionValueType::Number);
  return Number;
}

// The lenient reader: plain bytes and pictures are both returned as a copy, while any other kind,
// or a null byte pointer, gives an empty vector and no error.
std::vector<std::uint8_t> TShapeOptionValue::AsByteArray() const {
  if ((IsByteArray() || IsImageByteArray()) && Bytes) return *Bytes;
  return {};
}

bool TShapeOptionValue::Equals(const TShapeOptionValue& other) const {
  // Plain bytes and a picture count as different kinds, so they are unequal even when their
  // content is the same.
  if (Kind != other.Kind) return false;
  if (IsNumber()) return Number == other.Number;
  if (IsByteArray() || IsImageByteArray()) return Bytes == other.Bytes;
  return false;
}

TShapeOptionListPtr TShapeOptionList_Create() { return std::make_shared<TShapeOptionListImpl>(); }
bool TShapeOptionList_IsASCII(std::int32_t id) { return id == kGtextRTF; }
bool TShapeOptionList_IsUTF8(std::int32_t id) { return id == kEquationXML; }

// Ids without a row are Unknown, which has two effects: the typed setters refuse them, and the
// walk in CalcBoolKey stops at a gap in the table.
TShapeOptionType TShapeOptionList::ShapeOptionType(std::int32_t id) {
  const TOptionInfo* o = FindOption(id);
  return o ? o->Kind : TShapeOptionType::Unknown;
}

// Finds where a flag is stored. The group is the last id of the unbroken run of Bool ids that
// contains the flag, and the bit is the flag's distance from that end. For fFilled, 0x1BB, the
// walk passes 0x1BC to 0x1BF and stops at 0x1C0, which is no flag: group 0x1BF, bit 4.
void TShapeOptionList::CalcBoolKey(std::int32_t id, std::int32_t& groupId, std::int32_t& bit) {
  groupId = id;
  // Starts one below zero because the first pass, on the flag itself, already adds one. The last
  // flag of a run, such as 0x1BF, thus gets bit 0.
  bit = -1;
  for (std::int32_t walk = id; ShapeOptionType(walk) == TShapeOptionType::Bool; ++walk) {
    groupId = walk;
    ++bit;
  }
  // Still -1 means that the id is not a flag at all. It is then treated as its own group with bit
  // 0, so callers never shift by a negative amount.
  if (bit < 0) {
    bit = 0;
    groupId = id;
  }
}

double TShapeOptionList::Get1616(std::int64_t stored) {
  // Takes bits 16 to 31 and reads them as a signed 16-bit number, so anything above bit 31 has no
  // effect. It does not matter whether a negative value was stored sign-extended or as an unsigned
  // 32-bit number.
  const auto whole = static_cast<std::int16_t>(static_cast<std::uint16_t>((stored >> 16) & 0xFFFF));
  // The fraction is always added, also for negative numbers. 0xFFFF8000 has whole part -1 and
  // fraction 0.5, which gives -0.5.
  return whole + static_cast<double>(stored & 0xFFFF) / 65536.0;
}

// The inverse of Get1616. Not-a-number is stored as 0, and a fraction finer than 1/65536 is cut
// off.
std::int64_t TShapeOptionList::Set1616Value(double value) {
  // A whole part beyond 16 bits cannot be stored: clip to the nearest value that can.
  if (std::isnan(value)) value = 0;
  // The largest number the format can hold, 32767 + 65535/65536. The limit on the next line is the
  // smallest, exactly -32768. Both tests come before the conversion to an integer, which is
  // undefined for a double far out of range.
  if (value >= 32768) return 0x7FFFFFFF;
  if (value < -32768) return -32768LL * 65536;
  // Rounds down rather than toward zero, so that the fraction is never negative, as Get1616
  // expects. For -0.5 the whole part is -1 and the fraction 32768, and the result -65536 + 32768 =
  // -32768 has the low 32 bits 0xFFFF8000.
  const double i = std::floor(value);
  const auto f = static_cast<std::int64_t>(std::trunc((value - i) * 65536)) & 0xFFFF;
  return static_cast<std::int64_t>(i) * 65536 + f;
}

}  // namespace tabulon
