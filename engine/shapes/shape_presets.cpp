/*
 * Links shape types, preset geometry names and adjust values, and loads the preset geometries. Two
 * constant tables feed Maps(), which builds a type-to-name map and its inverse once; the lookups
 * and counts in TDrawingPresetGeom read from those two maps. ShapeList() works apart from them: it
 * opens the embedded XML through GetPresetStream(), passes it to ReadShapes() and keeps the
 * resulting dictionary. The adjust functions hold no state and scale between the two formats by
 * the factor 0.216. Both caches are function-local statics, so no set-up call is needed, and a
 * build that throws is tried again on the next call.
 */
#include "engine/shapes/shape_presets.h"

#include "engine/core/core_errors.h"
#include "engine/core/embedded_resources.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/package/open_xml_reader.h"
#include "engine/shapes/shape_reader.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// Presets whose shape type is named like the preset with a capital first letter.
const char16_t* const kSameNamePresets[] = {u"line",
                                            u"lineInv",
                                            u"parallelogram",
                                            u"nonIsoscelesTrapezoid",
                                            u"pentagon",
                                            u"hexagon",
                                            u"heptagon",
                                            u"octagon",
                                            u"decagon",
                                            u"dodecagon",
                                            u"star6",
                                            u"star7",
                                            u"star10",
                                            u"star12",
                                            u"round1Rect",
                                            u"round2SameRect",
                                            u"round2DiagRect",
                                            u"snipRoundRect",
                                            u"snip1Rect",
                                            u"snip2SameRect",
                                            u"snip2DiagRect",
                                            u"plaque",
                                            u"ellipse",
                                            u"teardrop",
                                            u"homePlate",
                                            u"chevron",
                                            u"pieWedge",
                                            u"pie",
                                            u"blockArc",
                                            u"donut",
                                            u"noSmoking",
                                            u"rightArrow",
                                            u"leftArrow",
                                            u"upArrow",
                                            u"downArrow",
                                            u"stripedRightArrow",
                                            u"notchedRightArrow",
                                            u"bentUpArrow",
                                            u"leftRightArrow",
                                            u"upDownArrow",
                                            u"leftUpArrow",
                                            u"leftRightUpArrow",
                                            u"quadArrow",
                                            u"leftArrowCallout",
                                            u"rightArrowCallout",
                                            u"upArrowCallout",
                                            u"downArrowCallout",
                                            u"leftRightArrowCallout",
                                            u"upDownArrowCallout",
                                            u"quadArrowCallout",
                                            u"bentArrow",
                                            u"uturnArrow",
                                            u"circularArrow",
                                            u"leftCircularArrow",
                                            u"leftRightCircularArrow",
                                            u"curvedRightArrow",
                                            u"curvedLeftArrow",
                                            u"curvedUpArrow",
                                            u"curvedDownArrow",
                                            u"swooshArrow",
                                            u"cube",
                                            u"can",
                                            u"lightningBolt",
                                            u"heart",
                                            u"sun",
                                            u"moon",
                                            u"smileyFace",
                                            u"irregularSeal1",
                                            u"irregularSeal2",
                                            u"foldedCorner",
                                            u"bevel",
                                            u"frame",
                                            u"halfFrame",
                                            u"corner",
                                            u"diagStripe",
                                            u"chord",
                                            u"arc",
                                            u"leftBracket",
                                            u"rightBracket",
                                            u"leftBrace",
                                            u"rightBrace",
                                            u"bracketPair",
                                            u"bracePair",
                                            u"straightConnector1",
                                            u"bentConnector2",
                                            u"bentConnector3",
                                            u"bentConnector4",
                                            u"bentConnector5",
                                            u"curvedConnector2",
                                            u"curvedConnector3",
                                            u"curvedConnector4",
                                            u"curvedConnector5",
                                            u"callout1",
                                            u"callout2",
                                            u"callout3",
                                            u"accentCallout1",
                                            u"accentCallout2",
                                            u"accentCallout3",
                                            u"borderCallout1",
                                            u"borderCallout2",
                                            u"borderCallout3",
                                            u"accentBorderCallout1",
                                            u"accentBorderCallout2",
                                            u"accentBorderCallout3",
                                            u"wedgeRectCallout",
                                            u"wedgeEllipseCallout",
                                            u"cloudCallout",
                                            u"cloud",
                                            u"ribbon",
                                            u"ribbon2",
                                            u"ellipseRibbon",
                                            u"ellipseRibbon2",
                                            u"leftRightRibbon",
                                            u"verticalScroll",
                                            u"horizontalScroll",
                                            u"wave",
                                            u"doubleWave",
                                            u"plus",
                                            u"diamond",
                                            u"flowChartProcess",
                                            u"flowChartDecision",
                                            u"flowChartInputOutput",
                                            u"flowChartPredefinedProcess",
                                            u"flowChartInternalStorage",
                                            u"flowChartDocument",
                                            u"flowChartMultidocument",
                                            u"flowChartTerminator",
                                            u"flowChartPreparation",
                                            u"flowChartManualInput",
                                            u"flowChartManualOperation",
                                            u"flowChartConnector",
                                            u"flowChartPunchedCard",
                                            u"flowChartPunchedTape",
                                            u"flowChartSummingJunction",
                                            u"flowChartOr",
                                            u"flowChartCollate",
                                            u"flowChartSort",
                                            u"flowChartExtract",
                                            u"flowChartMerge",
                                            u"flowChartOfflineStorage",
                                            u"flowChartOnlineStorage",
                                            u"flowChartMagneticTape",
                                            u"flowChartMagneticDisk",
                                            u"flowChartMagneticDrum",
                                            u"flowChartDisplay",
                                            u"flowChartDelay",
                                            u"flowChartAlternateProcess",
                                            u"flowChartOffpageConnector",
                                            u"actionButtonBlank",
                                            u"actionButtonHome",
                                            u"actionButtonHelp",
                                            u"actionButtonInformation",
                                            u"actionButtonForwardNext",
                                            u"actionButtonBackPrevious",
                                            u"actionButtonEnd",
                                            u"actionButtonBeginning",
                                            u"actionButtonReturn",
                                            u"actionButtonDocument",
                                            u"actionButtonSound",
                                            u"actionButtonMovie",
                                            u"gear6",
                                            u"gear9",
                                            u"funnel",
                                            u"mathPlus",
                                            u"mathMinus",
                                            u"mathMultiply",
                                            u"mathDivide",
                                            u"mathEqual",
                                            u"mathNotEqual",
                                            u"cornerTabs",
                                            u"squareTabs",
                                            u"plaqueTabs",
                                            u"chartX",
                                            u"chartStar",
                                            u"chartPlus"};

// Pairs a type with a preset name that capitalising the first letter would not connect, such as
// Seal8 with star8 or Rectangle with rect.
struct TOtherPreset {
  TShapeType Type;
  const char16_t* Name;
};

// The name rightArrow stands here for Arrow and in the table above for RightArrow. Both types
// therefore write the same preset name, while reading that name back gives RightArrow. The preset
// trapezoid is tied to Trapezoid2007, so that is the type a lookup by name returns.
const TOtherPreset kOtherPresets[] = {
    {TShapeType::IsocelesTriangle, u"triangle"},
    {TShapeType::RightTriangle, u"rtTriangle"},
    {TShapeType::Rectangle, u"rect"},
    {TShapeType::Trapezoid2007, u"trapezoid"},
    {TShapeType::Seal4, u"star4"},
    {TShapeType::Star, u"star5"},
    {TShapeType::Seal8, u"star8"},
    {TShapeType::Seal16, u"star16"},
    {TShapeType::Seal24, u"star24"},
    {TShapeType::Seal32, u"star32"},
    {TShapeType::RoundRectangle, u"roundRect"},
    {TShapeType::Arrow, u"rightArrow"},
    {TShapeType::WedgeRRectCallout, u"wedgeRoundRectCallout"},
};

// The two directions are not exact mirrors: several types may share a name in byType, but a name
// in byName leads to a single type. The integer key in byType is the numeric value of the
// TShapeType.
struct TPresetMaps {
  std::unordered_map<std::int32_t, std::u16string> byType;
  std::unordered_map<std::u16string, TShapeType> byName;
};

// Builds both maps on the first call and returns the same object afterwards. C++ lets one thread
// run the initialiser while others wait, and nothing changes the maps later, so lookups need no
// lock. An inconsistency between the tables and the enumeration raises here, at the first lookup,
// and leaves the static unset.
const TPresetMaps& Maps() {
  static const TPresetMaps maps = [] {
    TPresetMaps m;
    std::unordered_map<std::u16string, std::int32_t> typeByName;
    // Indexes the enumeration by its type names so that the table of names can be resolved to
    // values. If two values reported the same name, the later one would win.
    const auto addType = [&](std::int32_t v) { typeByName[TShapeTypeRTTI(v)] = v; };
    // Both ranges are inclusive and written out by hand. A type with a value outside them cannot
    // be found by the same-name step below, so extending the enumeration means extending these
    // bounds too.
    for (std::int32_t v = 0; v <= 202; ++v) addType(v);
    for (std::int32_t v = 1000; v <= 1047; ++v) {
      // The value 1005 is left out of the name index, so no entry of the same-name table can
      // resolve to it.
      if (v != 1005) addType(v);
    }
    for (const char16_t* name : kSameNamePresets) {
      // The table entry is copied because its first letter is changed for the search, while the
      // original spelling is what gets stored. For example, lineInv is looked up as LineInv, and
      // the value found is mapped back to lineInv.
      std::u16string typeName = name;
      typeName[0] = Char_ToUpperInvariant(typeName[0]);
      const auto it = typeByName.find(typeName);
      // A misspelled table entry, or one whose type is absent from the ranges above, stops the
      // build instead of leaving a preset that silently cannot be found.
      if (it == typeByName.end()) RaiseBaseException(u"Unknown preset shape type");
      m.byType[it->second] = name;
    }
    // Plain assignment after the same-name pass means an entry here replaces a name already stored
    // for the same type.
    for (const TOtherPreset& p : kOtherPresets) m.byType[static_cast<std::int32_t>(p.Type)] = p.Name;
    // The inverse in enumeration order; Arrow and NotPrimitive give way to their namesakes.
    std::vector<std::int32_t> types;
    // An unordered_map has no defined iteration order, so the keys are copied out and sorted
    // before the inverse is filled in ascending type value.
    for (const auto& [type, name] : m.byType) types.push_back(type);
    std::sort(types.begin(), types.end());
    for (std::int32_t type : types) {
      // Arrow must be passed over because RightArrow already claims rightArrow; letting both
      // through would trip the duplicate check on the next line. Type 0 is likewise never a result
      // of a lookup by name.
      if (type == 0 || type == static_cast<std::int32_t>(TShapeType::Arrow)) continue;
      // emplace does not overwrite, so a false result means that two remaining types share one
      // preset name. That would make the inverse ambiguous, and it raises rather than picking one
      // of them.
      if (!m.byName.emplace(m.byType[type], static_cast<TShapeType>(type)).second) RaiseArgEx();
    }
    return m;
  }();
  return maps;
}

}  // namespace

// Returns false for a type without a preset name and leaves name as it was, so a caller can
// preload a fallback. Arrow and RightArrow both give rightArrow.
bool TDrawingPresetGeom::TryGetPresetName(TShapeType shapeType, std::u16string& name) {
  const auto& m = Maps().byType;
  const auto it = m.find(static_cast<std::int32_t>(shapeType));
  if (it == m.end()) return false;
  name = it->second;
  return true;
}

// The match is exact and case-sensitive: rightArrow finds RightArrow, but the spelling with a
// capital R finds nothing. On failure shapeType keeps its earlier value. A round trip from type to
// name and back can change the type, as it does for Arrow.
bool TDrawingPresetGeom::TryGetShapeType(const std::u16string& name, TShapeType& shapeType) {
  const auto& m = Maps().byName;
  const auto it = m.find(name);
  if (it == m.end()) return false;
  shapeType = it->second;
  return true;
}

// Lower than ShapeTypeCount(), because Arrow has an entry in byType but none in byName.
std::int32_t TDrawingPresetGeom::PresetNameCount() { return static_cast<std::int32_t>(Maps().byName.size()); }
std::int32_t TDrawingPresetGeom::ShapeTypeCount() { return static_cast<std::int32_t>(Maps().byType.size()); }

// The returned reference stays valid until static destruction at program exit. If opening or
// parsing the definitions throws, the static remains unset and the next call reads them again.
const TShapeGeomDictionary& TShapePresets::ShapeList() {
  // Read on first use only: the definitions are half a megabyte of XML.
  static const std::unique_ptr<TShapeGeomDictionary> list = [] {
    // The stream is a local that must outlive the parse; it is released when the lambda returns
    // with the finished dictionary.
    const std::unique_ptr<rtl::TStream> stream = GetPresetStream();
    return ReadShapes(*stream);
  }();
  return *list;
}

// The caller owns the returned stream and has to keep it alive while ReadShapes() works on it.
std::unique_ptr<rtl::TStream> TShapePresets::GetPresetStream() {
  return GetResourceStream(u"PresetShapes_xml");
}

// Walks the children of the root element in turn, using each element's local name as the
// dictionary key and letting the shape reader parse its content. Any exception discards the partly
// filled dictionary, so a caller gets a complete result or none.
std::unique_ptr<TShapeGeomDictionary> TShapePresets::ReadShapes(rtl::TStream& stream) {
  auto dict = std::make_unique<TShapeGeomDictionary>();
  const std::unique_ptr<TOpenXmlReader> reader = TOpenXmlReader::CreateFromSimpleStream(stream);
  // The comparison is exact, so the root has to carry precisely this spelling. Correcting the
  // literal alone would make the definitions be rejected.
  if (!reader->NextTag() || reader->RecordLocalName() != u"presetShapeDefinitons") {
    TTbnMessages::ThrowException(TbnErr{0});
  }
  // The raw name is kept because the loop below uses it to recognise the root's end tag after the
  // reader has moved on to other elements.
  const std::u16string root = reader->RecordRawName();
  // A self-closing root has no end tag for the loop to stop at, so it is rejected before the
  // reader steps to the first child. Input that ends right after the root tag is rejected as well.
  if (reader->Get_IsSimpleTag() || !reader->NextTag()) TTbnMessages::ThrowException(TbnErr{0});
  // Shares the reader with this loop, so whatever it consumes also moves the loop's position.
  TXlsxShapeReader shapes(*reader);
  while (!reader->AtEndElement(root)) {
    // ReadShapeDef() has to leave the reader beyond the element it was given, since nothing else
    // in the loop advances it. The name is held in a local because it is still needed as the key
    // after that move.
    const std::u16string name = reader->RecordLocalName();
    (*dict)[name] = shapes.ReadShapeDef(name);
  }
  return dict;
}

// Accepts the bare prefix or the prefix with a number from 1 to 10, and returns false for anything
// else without touching propertyId. The length test comes first so that shorter names are turned
// away before the prefix is compared.
bool TShapePresets::GetBiff8Adjust(const std::u16string& name, std::int32_t& propertyId) {
  if (name.size() < 3 || String_ToLowerInvariant(std::u16string_view(name).substr(0, 3)) != u"adj")
    return false;
  // A bare adj stands for the first adjust value and gets the same id as adj1.
  if (name.size() == 3) {
    propertyId = 327;
    return true;
  }
  std::int32_t n = 0;
  // Text after the prefix that does not parse as a number is refused, as are adj0 and adj11, which
  // would fall just outside the id range.
  if (!TbnMisc::TryParse(std::u16string_view(name).substr(3), n) || n < 1 || n > 10) return false;
  // Numbering starts at 1, hence the base of 326: adj1 gives 327, adj3 gives 329 and adj10 gives
  // 336.
  propertyId = 326 + n;
  return true;
}

// Dividing by 0.216 is the same as multiplying by 100000/21600, so 21600 becomes 100000, 10800
// becomes 50000 and 5400 becomes 25000. The result is over four times the input, so a large 32-bit
// input can overflow the result type.
std::int32_t TShapePresets::ConvertAdjustFromBiff8(std::int32_t value) {
  return Convert::ToInt32(value / 0.216);
}

// Names the types for which ConvertAdjustToBiff8() lets the second adjust value exceed 21600.
// Other arrow-like types, such as BentArrow or QuadArrow, are not in the list and stay capped.
bool TShapePresets::IsArrow(TShapeType shapeType) {
  switch (shapeType) {
    case TShapeType::Arrow:
    case TShapeType::ThickArrow:
    case TShapeType::LeftArrow:
    case TShapeType::DownArrow:
    case TShapeType::UpArrow:
    case TShapeType::LeftRightArrow:
    case TShapeType::UpDownArrow:
    case TShapeType::StripedRightArrow:
    case TShapeType::NotchedRightArrow:
    case TShapeType::RightArrow:
      return true;
    default:
      return false;
  }
}

// Scales a DrawingML adjust value to the binary unit, caps it and adds an offset for one shape. It
// also reports the shape's default through defaultValue, which depends on the shape type alone;
// propertyId matters just for the cap. Negative results are not raised to zero.
std::int64_t TShapePresets::ConvertAdjustToBiff8(std::int32_t propertyId, TShapeType shapeType, double value,
                                                 std::int64_t& defaultValue) {
  defaultValue = 10800;
  const double rounded = TbnMath::Round(0.216 * value);
  // The test is written as a negated range so that NaN, for which every comparison is false, also
  // raises. The bounds lie slightly inside the 64-bit range, which keeps the cast below defined.
  if (!(rounded >= -9.2e18 && rounded <= 9.2e18)) RaiseRangeError();
  auto result = static_cast<std::int64_t>(rounded);
  // Property 328 is the second adjust value, which arrows may carry past the full size. With an
  // input of 150000 the scaled value is 32400: it is kept for an arrow's 328 and cut to 21600 for
  // its 327 or for another shape.
  if (result > 21600 && !(IsArrow(shapeType) && propertyId == 328)) result = 21600;
  // Shapes without a case keep the default of 10800, which corresponds to 50000 in DrawingML. In
  // the same way 5400 corresponds to 25000 and 4320 to 20000.
  switch (shapeType) {
    case TShapeType::RoundRectangle:
      defaultValue = 3424;
      break;
    case TShapeType::Parallelogram:
    case TShapeType::Trapezoid:
    case TShapeType::Hexagon:
    case TShapeType::Plus:
    case TShapeType::Can:
    case TShapeType::FlowChartMagneticDisk:
    case TShapeType::Trapezoid2007:
      defaultValue = 5400;
      break;
    case TShapeType::Octagon:
      defaultValue = 6171;
      break;
    case TShapeType::FlowChartInputOutput:
    case TShapeType::FlowChartPreparation:
    case TShapeType::FlowChartManualOperation:
      defaultValue = 4320;
      break;
    case TShapeType::SmileyFace:
      defaultValue = 17400;
      // The binary value for this shape is shifted, and the shift comes after the cap. An input of
      // 4000 scales to 864 and is returned as 17379, in the same range as the default of 17400.
      result += 16515;
      break;
    default:
      break;
  }
  return result;
}

}  // namespace tabulon
