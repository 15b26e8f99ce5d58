// A property table's geometry, text body, hyperlinks and the DrawingML it keeps for the Open XML
// writer; tooltips live in the container's 0xF122 record.
#include <cmath>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_opt_kept.h"
#include "engine/drawing/escher_path_geom.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/escher_xlsx_shape.h"
#include "engine/model/hyperlinks.h"
#include "engine/shapes/shape_presets.h"
#include "engine/shapes/shape_types.h"

namespace tabulon {

namespace {

// Only this id also updates the kept HLinkClick and the tooltip; for another id SetHLinkProperty
// stores just the link's byte stream.
constexpr std::int32_t kTextHLinkId = 898;

// Null both for a record without a parent and for a container that holds no such record, so the
// result is tested before use.
TEscherXlsxShapeRecord* TextXlsxShape(const TEscherContainerRecord* parent) {
  return parent == nullptr ? nullptr : parent->FindRec<TEscherXlsxShapeRecord>();
}

}  // namespace

// Makes the kept part on first need and hands out a reference to it. The setters go through here;
// the getters test Kept() instead, so that reading a property never allocates a part.
TEscherOptKeptDrawingML& TEscherOPTRecord::KeptPart() {
  TEscherOptSide& extra = Extra();
  if (!extra.Kept) extra.Kept = std::make_unique<TEscherOptKeptDrawingML>();
  return *extra.Kept;
}

void TEscherOPTRecord::SetShapeFont(const TShapeFontPtr& value) { KeptPart().ShapeFont = value; }
TShapeFontPtr TEscherOPTRecord::GetRawShapeFont() const { return Kept() ? Kept()->ShapeFont : nullptr; }
void TEscherOPTRecord::SetShapeEffects(const TShapeEffectsPtr& value) { KeptPart().ShapeEffects = value; }
TShapeEffectsPtr TEscherOPTRecord::GetRawShapeEffects() const {
  return Kept() ? Kept()->ShapeEffects : nullptr;
}
void TEscherOPTRecord::SetEffectProps(const TEffectProperties& value) { KeptPart().EffectProps = value; }
TEffectProperties TEscherOPTRecord::GetRawEffectProps() const {
  return Kept() ? Kept()->EffectProps : TEffectProperties::Null();
}
void TEscherOPTRecord::SetTextExt(const TDrawingRichString& value) { KeptPart().TextExt = value; }
TDrawingRichString TEscherOPTRecord::GetRawTextExt() const {
  return Kept() ? Kept()->TextExt : TDrawingRichString::Null();
}
void TEscherOPTRecord::SetHlinkHover(const TDrawingHyperlink& value) { KeptPart().HLinkHover = value; }
TDrawingHyperlink TEscherOPTRecord::GetRawHLinkHover() const {
  return Kept() ? Kept()->HLinkHover : TDrawingHyperlink::Null();
}
void TEscherOPTRecord::SetLstStyle(const std::u16string& value) { KeptPart().LstStyle = value; }
std::u16string TEscherOPTRecord::GetRawLstStyle() const {
  return Kept() ? Kept()->LstStyle : std::u16string();
}
const TBodyPr* TEscherOPTRecord::GetRawBodyPr() const { return Kept() ? Kept()->BodyPr.get() : nullptr; }

// Takes ownership of the body properties and mirrors them into the numbered binary properties, so
// that both forms agree. A null value empties the kept part and leaves the numbered properties as
// they were.
void TEscherOPTRecord::SetBodyPr(std::unique_ptr<TBodyPr> value) {
  TEscherOptKeptDrawingML& kept = KeptPart();
  kept.BodyPr = std::move(value);
  const TBodyPr* b = kept.BodyPr.get();
  if (b == nullptr) return;
  SetIntProperty(129, static_cast<std::int32_t>(b->LeftInset), 91440);
  SetIntProperty(130, static_cast<std::int32_t>(b->TopInset), 45720);
  SetIntProperty(131, static_cast<std::int32_t>(b->RightInset), 91440);
  SetIntProperty(132, static_cast<std::int32_t>(b->BottomInset), 45720);
  SetIntProperty(135, b->Get_AnchorText(), 0);
  // Each mask concerns one flag in both 16-bit halves of the property: 0xFFF7FFF7 leaves out bits
  // 3 and 19, while 0x00020002 and its complement 0xFFFDFFFD deal with bits 1 and 17.
  SetBoolProperty(191, 0xFFF7FFF7u, true, false);
  if (b->AutoFit)
    SetBoolProperty(191, 0x00020002u, false, true);
  else
    SetBoolProperty(191, 0xFFFDFFFDu, true, false);
  if (!b->Wrap) SetIntProperty(133, 2, 0);
}

// An existing shape record takes any text, also an empty one, which clears the old hint. A new
// record is made only for a text that is not empty.
void TEscherOPTRecord::SetHint(const std::u16string& text) {
  if (Parent == nullptr) return;
  if (TEscherXlsxShapeRecord* shape = TextXlsxShape(Parent)) {
    shape->SetHint(text);
    return;
  }
  if (text.empty()) return;
  // The new record goes right behind this one. IndexOf gives -1 when the parent does not list this
  // record, and the new one then becomes the first.
  const std::int32_t at = Parent->ContainedRecords.IndexOf(this);
  Parent->ContainedRecords.Insert(
      at + 1, TEscherXlsxShapeRecord::FromHyperlinkHint(text, DwgGroupCache, DwgCache, Parent));
}

// Stores a link in up to three places: the kept part, the property's byte stream and, for the text
// link, the tooltip in the shape record. A null link clears all of them, so no old tooltip
// outlives its link.
void TEscherOPTRecord::SetHLinkProperty(std::int32_t id, const TDrawingHyperlink& link) {
  if (id == kTextHLinkId) KeptPart().HLinkClick = link;
  if (link.IsNull()) {
    RemoveProperty(id);
    if (id == kTextHLinkId) SetHint(u"");
    return;
  }
  // The hyperlink record needs a cell range to be built; a default one serves, since the stream
  // stored below does not contain it.
  const std::unique_ptr<THLinkRecord> record = THLinkRecord::CreateNew(TXlsCellRange::Create(), link);
  SetByteArrayProperty(id, record->GetHLinkStream());
  if (id == kTextHLinkId) SetHint(link.Tooltip);
}

// The kept link wins and is returned as a clone. Without one, the link is decoded from the binary
// property, and its tooltip is fetched from the shape record if there is one.
TDrawingHyperlink TEscherOPTRecord::GetRawHLinkClick() const {
  if (Kept() && !Kept()->HLinkClick.IsNull()) return Kept()->HLinkClick.Clone();
  const TEscherComplexData stream = GetByteArrayProp(kTextHLinkId);
  if (stream->empty()) return TDrawingHyperlink::Null();
  // The stream is a cell hyperlink record without its cell range.
  std::vector<std::uint8_t> body(8, 0);
  // The eight zeros fill the place of the cell range, so the stream's first byte lands at offset
  // 8, where the record's parser expects what follows the range.
  body.insert(body.end(), stream->begin(), stream->end());
  const std::unique_ptr<THLinkRecord> record = THLinkRecord::CreateFromBiff8(kHLinkId, body);
  TDrawingHyperlink link = record->GetProperties();
  if (TEscherXlsxShapeRecord* shape = TextXlsxShape(Parent)) link.Tooltip = shape->HLinkHint(nullptr);
  return link;
}

// Looks the title up in the shape record once and caches it through SetTitle. An empty title
// counts as not cached and is looked up again; extra_ is tested a second time because it may still
// be null.
std::u16string TEscherOPTRecord::GetTitle(IXlsxShapeDefinitionReader* reader) {
  if (extra_ == nullptr || extra_->Title.empty()) {
    if (TEscherXlsxShapeRecord* shape = TextXlsxShape(Parent)) SetTitle(shape->Title(reader));
  }
  return extra_ != nullptr ? extra_->Title : std::u16string();
}

// Tries three sources in order: the kept geometry, the preset named by the shape type, and the
// freeform's vertices. A kept geometry is returned as it is, not cloned as in GetFinalShapeGeom.
TShapeGeomPtr TEscherOPTRecord::GetGeom(IRowColSize* rowColSize) const {
  // Is2007() has to imply that extra_ is set, for it is dereferenced here without a test.
  if (Is2007()) return extra_->ShapeGeom;
  std::u16string name;
  if (TDrawingPresetGeom::TryGetPresetName(static_cast<TShapeType>(Get_ShapeType()), name))
    return CreateGeom(name, rowColSize);
  // A freeform draws the path of its vertices.
  if (!ContainsProperty(static_cast<std::int32_t>(TShapeOption::pVertices))) return nullptr;
  const auto option = [this](TShapeOption id, std::int32_t defaultValue) {
    return GetInt(static_cast<std::int32_t>(id), defaultValue);
  };
  const TEscherGeoBox box{option(TShapeOption::geoLeft, 0), option(TShapeOption::geoTop, 0),
                          option(TShapeOption::geoRight, 21600), option(TShapeOption::geoBottom, 21600)};
  return GeomFromEscherPath(*GetByteArrayProp(static_cast<std::int32_t>(TShapeOption::pVertices)),
                            *GetByteArrayProp(static_cast<std::int32_t>(TShapeOption::pSegmentInfo)), box);
}

// Builds a preset's geometry with its adjust values, taken from the numbered properties where
// present and from the preset's defaults otherwise. A name without a preset gives a geometry with
// no adjusts added.
TShapeGeomPtr TEscherOPTRecord::CreateGeom(const std::u16string& presetName, IRowColSize* rowColSize) const {
  TShapeGeomPtr geom = TShapeGeom_Create(presetName);
  const TShapeGeomDictionary& presets = TShapePresets::ShapeList();
  const auto preset = presets.find(presetName);
  if (preset == presets.end()) return geom;
  const TShapeGuideList& adjusts = preset->second->AvList();
  for (std::int32_t i = 0; i < adjusts.Get_Count(); ++i) {
    const TShapeGuidePtr& guide = adjusts.Get_Item(i);
    std::int32_t id = 0;
    // A guide that has no binary property is left out.
    if (!TShapePresets::GetBiff8Adjust(guide->Name(), id)) continue;
    std::int32_t v = 0;
    if (ContainsProperty(id)) {
      v = GetInt(id, 0);
    } else {
      // Brings the preset's default to the scale of the stored properties, as the conversion below
      // expects: 50000 becomes 10800, and 16667 gives 3600.072, rounded to 3600.
      const double d = guide->Value(0, TDrawingRelativeRect(), NewShapeEvalKey()) * 0.216;
      v = static_cast<std::int32_t>(std::nearbyint(d));
    }
    geom->AvList().Add(
        TShapeGuide::Create(guide->Name(), TShapeVal::Create(ConvertAdjustFromBiff8(rowColSize, id, v))));
  }
  return geom;
}

// For a known preset, the preset's own definition is cloned with the kept adjust list; otherwise
// the kept geometry is cloned whole. Null means that there is no kept geometry to prefer.
TShapeGeomPtr TEscherOPTRecord::GetFinalShapeGeom() const {
  if (!Is2007()) return nullptr;
  const TShapeGeomPtr& kept = extra_->ShapeGeom;
  std::u16string name;
  if (TDrawingPresetGeom::TryGetPresetName(static_cast<TShapeType>(Get_ShapeType()), name)) {
    const TShapeGeomDictionary& presets = TShapePresets::ShapeList();
    const auto preset = presets.find(name);
    if (preset != presets.end()) return preset->second->Clone(kept->AvList());
  }
  return kept->Clone();
}

}  // namespace tabulon
