/*
 * Holds the in-memory shape tree: each node carries its text, options, anchor, geometry and flags,
 * and owns a list of child shapes. TShapeProperties is hidden behind IShapeProperties and is
 * created through TShapeProperties_Create(). Child positions start at 1 in the shape interface and
 * at 0 in TShapePropertiesList. The recursive depth check guards both AddChild() and Clone(),
 * since a subtree can grow after it has been attached. Some getters look past a group to its first
 * child when the group has no anchor of its own.
 */
#include "engine/shapes/shape_properties.h"

#include <algorithm>

#include "engine/core/core_errors.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/graphics/image_utils.h"
#include "platform/rtl/stream.h"

namespace tabulon {
namespace {

// The levels from shape down, shape at level; raises past the cap and when forbidden is met (a
// shape made its own descendant). Bounded by the cap, so deep or cyclic data cannot run away.
std::int32_t DepthFrom(const IShapeProperties& shape, std::int32_t level, const IShapeProperties* forbidden) {
  // The cap is tested before descending, which is what ends the recursion on a cycle. A lone shape
  // entered at level 1 returns 1; a group holding a group that holds a shape returns 3.
  CheckShapeGroupDepth(level);
  if (&shape == forbidden) throw ETabulonCoreException(u"A shape group cannot contain itself");
  std::int32_t deepest = level;
  for (std::int32_t i = 1; i <= shape.ChildrenCount(); ++i)
    deepest = std::max(deepest, DepthFrom(*shape.Children(i), level + 1, forbidden));
  return deepest;
}

// The export code of a BLIP record instance; -1 for a kind that is no picture file.
std::int32_t PictureKind(std::int32_t instance) {
  // These are the instance values of the record header, already shifted clear of the version bits
  // by the caller. The returned codes go straight to SaveGraphicToStream(), so their numbering has
  // to match what it expects.
  switch (instance) {
    case 0x3D4:
      return 0;  // EMF
    case 0x216:
      return 1;  // WMF
    case 0x46A:
      return 2;  // JPEG
    case 0x6E0:
      return 3;  // PNG
    case 0x7A8:
      return 4;  // DIB, exported as BMP
    default:
      return -1;
  }
}

// Called just where a picture is about to be read, so a shape without a picture fill can be
// queried with a null workbook.
TExcelFile& NeedWorkbook(TExcelFile* workbook) {
  if (workbook == nullptr) throw ETabulonException(u"A workbook is needed to read the shape's picture");
  return *workbook;
}

class TShapeProperties final : public IShapeProperties {
 public:
  TShapeProperties() = default;

  TRichString TextAsRichString(TExcelFile* workbook) const override {
    if (text_.IsNull()) return TRichString();
    return text_.ToRichString(workbook, themeFont_.get());
  }
  // Position 1 is the first child. Position 0 or one past the count ends in the argument error
  // raised by Item().
  TShapePropertiesPtr Children(std::int32_t index) const override { return children_->Item(index - 1); }
  void AddChild(TShapePropertiesPtr child) override {
    if (child == nullptr) RaiseArgEx();
    // The child would sit at level 2 below this shape, so counting starts there. The check runs
    // before the list changes, so a refused child leaves the group intact. Levels above this shape
    // are not seen, which is why Clone() measures again.
    DepthFrom(*child, 2, this);
    children_->Add(std::move(child));
  }
  TShapePropertiesPtr Clone() const override {
    // A group filled from the top down is checked here before the copy recurses.
    GroupDepth();
    // Fields are copied one by one into a default-built shape, so a new field that is not added
    // here would silently keep its default in copies.
    auto copy = std::make_shared<TShapeProperties>();
    copy->shapeId_ = shapeId_;
    copy->text_ = text_;
    copy->textFlags_ = textFlags_;
    copy->textRotation_ = textRotation_;
    copy->rotateTextWithShape_ = rotateTextWithShape_;
    copy->flipH_ = flipH_;
    copy->flipV_ = flipV_;
    copy->anchor_ = anchor_.HasValue() ? anchor_.Clone() : anchor_;
    // Copies the whole subtree: the list clones each child, which in turn clones its own list.
    copy->children_ = children_->Clone();
    copy->shapeType_ = shapeType_;
    copy->objectType_ = objectType_;
    copy->shapeName_ = shapeName_;
    copy->objectPathAbsolute_ = objectPathAbsolute_;
    // A new shape starts with an option list, so null must be assigned explicitly to keep a source
    // without options that way in the copy.
    copy->options_ = options_ ? options_->Clone() : nullptr;
    copy->print_ = print_;
    copy->visible_ = visible_;
    copy->geom_ = geom_ ? geom_->Clone() : nullptr;
    copy->themeFont_ = themeFont_ ? themeFont_->Clone() : nullptr;
    copy->shapeGeometry_ = shapeGeometry_;
    copy->isActiveX_ = isActiveX_;
    copy->isOleObject_ = isOleObject_;
    copy->isInternal_ = isInternal_;
    copy->zOrder_ = zOrder_;
    return copy;
  }
  // Tries the description, then the two text options, and takes the first that is not empty. The
  // options may come from a nested first child, but the final fallback is this shape's own name.
  // Without options the result is empty, not the name.
  std::u16string GetAlternateText() const override {
    const TShapeOptionListPtr options = NestedOptions();
    if (options == nullptr) return u"";
    std::u16string text =
        options->AsUnicodeString(static_cast<std::int32_t>(TShapeOption::wzDescription), u"");
    if (!text.empty()) return text;
    text = options->AsUnicodeString(static_cast<std::int32_t>(TShapeOption::gtextUNICODE), u"");
    if (!text.empty()) return text;
    return options->AsUnicodeString(static_cast<std::int32_t>(TShapeOption::gtextRTF), shapeName_);
  }

  // Handles a fill stored either as picture bytes or as a positive image number to be fetched from
  // the workbook. Null means there is no usable picture, and both sizes are then 0.
  std::unique_ptr<rtl::TStream> GetTextureImageStream(TExcelFile* workbook, double& width,
                                                      double& height) const override {
    width = 0;
    height = 0;
    if (options_ == nullptr) return nullptr;
    const TShapeOptionValue blip = options_->Item(static_cast<std::int32_t>(TShapeOption::fillBlip));
    auto stream = std::make_unique<rtl::TMemoryStream>();
    if (blip.IsByteArray() || blip.IsImageByteArray()) {
      const std::vector<std::uint8_t> bytes = blip.AsByteArray();
      // The first two bytes form a little-endian word whose low four bits are dropped. Bytes 00 6E
      // give 0x6E00, then 0x6E0, which is PNG. Fewer than four bytes count as no picture.
      const std::int32_t kind = bytes.size() < 4 ? -1 : PictureKind((bytes[0] | (bytes[1] << 8)) >> 4);
      if (kind < 0) return nullptr;
      NeedWorkbook(workbook).SaveGraphicToStream(bytes, kind, *stream);
    } else if (blip.IsNumber() && blip.Number > 0) {
      TXlsImgType imageType{};
      NeedWorkbook(workbook).GetImage(static_cast<std::int32_t>(blip.Number), ObjectPath(), imageType,
                                      *stream, false);
    } else {
      return nullptr;
    }
    if (stream->Size() == 0) return nullptr;
    // Writing left the position at the end, so it is reset for the caller to read from the start.
    stream->SetPosition(0);
    width =
        static_cast<double>(options_->AsLong(static_cast<std::int32_t>(TShapeOption::fillWidth), 0)) / 12700;
    height =
        static_cast<double>(options_->AsLong(static_cast<std::int32_t>(TShapeOption::fillHeight), 0)) / 12700;
    return stream;
  }

  TShapeType ShapeType() const override { return shapeType_; }
  void SetShapeType(TShapeType value) override { shapeType_ = value; }
  TObjectType ObjectType() const override { return objectType_; }
  void SetObjectType(TObjectType value) override { objectType_ = value; }
  const std::u16string& ShapeName() const override { return shapeName_; }
  void SetShapeName(const std::u16string& value) override { shapeName_ = value; }
  std::int64_t ShapeId() const override { return shapeId_; }
  void SetShapeId(std::int64_t value) override { shapeId_ = value; }
  // Drops the first segment of the absolute path: \A\B\C gives B\C. A path with one segment, or
  // without a leading backslash, gives an empty string.
  std::u16string ObjectPath() const override {
    if (objectPathAbsolute_.empty() || objectPathAbsolute_[0] != u'\\') return u"";
    const std::size_t second = objectPathAbsolute_.find(u'\\', 1);
    if (second == std::u16string::npos) return u"";
    return objectPathAbsolute_.substr(second + 1);
  }
  const std::u16string& ObjectPathAbsolute() const override { return objectPathAbsolute_; }
  void SetObjectPathAbsolute(const std::u16string& value) override { objectPathAbsolute_ = value; }
  // Builds a path from the id instead of the name, so id 1025 gives |1025.
  std::u16string ObjectPathShapeId() const override {
    const std::string digits = std::to_string(shapeId_);
    std::u16string path(1, u'|');
    path.append(digits.begin(), digits.end());
    return path;
  }
  const TDrawingRichString& Text() const override { return text_; }
  void SetText(const TDrawingRichString& value) override { text_ = value; }
  std::int32_t TextFlags() const override { return textFlags_; }
  void SetTextFlags(std::int32_t value) override { textFlags_ = value; }
  std::int32_t TextRotation() const override { return textRotation_; }
  void SetTextRotation(std::int32_t value) override { textRotation_ = value; }
  bool RotateTextWithShape() const override { return rotateTextWithShape_; }
  void SetRotateTextWithShape(bool value) override { rotateTextWithShape_ = value; }
  const TShapeOptionListPtr& ShapeOptions() const override { return options_; }
  void SetShapeOptions(TShapeOptionListPtr value) override { options_ = std::move(value); }
  const TClientAnchor& Anchor() const override { return anchor_; }
  void SetAnchor(const TClientAnchor& value) override { anchor_ = value; }
  const TShapeGeomPtr& ShapeGeom() const override { return geom_; }
  void SetShapeGeom(TShapeGeomPtr value) override { geom_ = std::move(value); }
  const std::u16string& ShapeGeometry() const override { return shapeGeometry_; }
  void SetShapeGeometry(const std::u16string& value) override { shapeGeometry_ = value; }
  const TShapeFontPtr& ShapeThemeFont() const override { return themeFont_; }
  void SetShapeThemeFont(TShapeFontPtr value) override { themeFont_ = std::move(value); }
  // Descends until a shape has an anchor or no children, and returns that shape's options, which
  // may be null. The raw pointer stays valid because each parent's list keeps its child alive.
  TShapeOptionListPtr NestedOptions() const override {
    // Down the first children; the depth is bounded by AddChild.
    const IShapeProperties* shape = this;
    while (!shape->Anchor().HasValue() && shape->ChildrenCount() > 0) shape = shape->Children(1).get();
    return shape->ShapeOptions();
  }
  // A group without an anchor borrows that of its first child, provided it has at least two
  // children and the first is of type NotPrimitive. Otherwise the result is its own anchor,
  // possibly null.
  TClientAnchor NestedAnchor() const override {
    if (anchor_.HasValue() || children_->Count() < 2) return anchor_;
    const TShapePropertiesPtr& first = children_->Item(0);
    return first->ShapeType() == TShapeType::NotPrimitive ? first->Anchor() : anchor_;
  }
  bool FlipH() const override { return flipH_; }
  void SetFlipH(bool value) override { flipH_ = value; }
  bool FlipV() const override { return flipV_; }
  void SetFlipV(bool value) override { flipV_ = value; }
  bool Print() const override { return print_; }
  void SetPrint(bool value) override { print_ = value; }
  bool Visible() const override { return visible_; }
  void SetVisible(bool value) override { visible_ = value; }
  bool IsActiveX() const override { return isActiveX_; }
  void SetIsActiveX(bool value) override { isActiveX_ = value; }
  bool IsOleObject() const override { return isOleObject_; }
  void SetIsOleObject(bool value) override { isOleObject_ = value; }
  bool IsInternal() const override { return isInternal_; }
  void SetIsInternal(bool value) override { isInternal_ = value; }
  std::int32_t ChildrenCount() const override { return children_->Count(); }
  std::int32_t zOrder() const override { return zOrder_; }
  void SetzOrder(std::int32_t value) override { zOrder_ = value; }

  std::int32_t GroupDepth() const override { return DepthFrom(*this, 1, nullptr); }

 private:
  std::int64_t shapeId_ = 0;
  TDrawingRichString text_ = TDrawingRichString::Null();
  std::int32_t textFlags_ = 0;
  std::int32_t textRotation_ = 0;
  bool rotateTextWithShape_ = false;
  bool flipH_ = false;
  bool flipV_ = false;
  // Not set until the drawing layer places the shape.
  TClientAnchor anchor_ = TClientAnchor::Null();
  // Must not be null, since the methods use it unchecked; Clone() replaces it with another list.
  std::unique_ptr<TShapePropertiesList> children_ = std::make_unique<TShapePropertiesList>();
  TShapeType shapeType_ = TShapeType::NotPrimitive;
  TObjectType objectType_ = TObjectType::Undefined;
  std::u16string shapeName_;
  std::u16string objectPathAbsolute_;
  TShapeOptionListPtr options_ = TShapeOptionList_Create();
  bool print_ = true;
  bool visible_ = true;
  TShapeGeomPtr geom_;
  TShapeFontPtr themeFont_;
  std::u16string shapeGeometry_;
  bool isActiveX_ = false;
  bool isOleObject_ = false;
  bool isInternal_ = false;
  std::int32_t zOrder_ = 0;
};

}  // namespace

// Visits the whole subtree, so children are still moved on when their group has no anchor itself.
void IncShapeAnchors(IShapeProperties& props) {
  if (props.Anchor().HasValue()) props.SetAnchor(props.Anchor().Inc());
  for (std::int32_t i = 1; i <= props.ChildrenCount(); ++i)
    if (const std::shared_ptr<IShapeProperties> child = props.Children(i)) IncShapeAnchors(*child);
}

// A level equal to the maximum is accepted. The digits are widened one by one because to_string()
// yields narrow characters.
void CheckShapeGroupDepth(std::int32_t level) {
  if (level > kMaxShapeGroupDepth) {
    throw ETabulonCoreException(u"Shape groups are nested deeper than " + [] {
      const std::string digits = std::to_string(kMaxShapeGroupDepth);
      return std::u16string(digits.begin(), digits.end());
    }() + u" levels");
  }
}

const TShapePropertiesPtr& TShapePropertiesList::Item(std::int32_t index) const {
  if (index < 0 || index >= Count()) RaiseArgEx();
  return items_[static_cast<std::size_t>(index)];
}

std::unique_ptr<TShapePropertiesList> TShapePropertiesList::Clone() const {
  auto list = std::make_unique<TShapePropertiesList>();
  // Null entries are kept as null, so positions in the copy match those in the source.
  for (const TShapePropertiesPtr& item : items_) list->Add(item ? item->Clone() : nullptr);
  return list;
}

TShapePropertiesPtr TShapeProperties_Create() { return std::make_shared<TShapeProperties>(); }

}  // namespace tabulon
