#pragma once
// The format-neutral description of one drawing object (autoshape, picture, text box, control,
// comment box or group). Groups hold their children, which are shapes again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/client_anchor.h"
#include "engine/core/rich_string.h"
#include "engine/core/root_object.h"
#include "engine/shapes/drawing_text.h"
#include "engine/shapes/shape_geom.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_theme_refs.h"
#include "engine/shapes/shape_types.h"

namespace rtl {
class TStream;
}  // namespace rtl

namespace tabulon {

class TExcelFile;
class IShapeProperties;
using TShapePropertiesPtr = std::shared_ptr<IShapeProperties>;

// Deepest nesting of groups accepted from a file; deeper data raises. Readers check the level
// they descend to; AddChild checks every tree it builds.
inline constexpr std::int32_t kMaxShapeGroupDepth = 64;
// Raises the engine's error when level (1 for a top-level shape) passes kMaxShapeGroupDepth.
void CheckShapeGroupDepth(std::int32_t level);
// The drawing counts rows and columns from 0, programs from 1: the anchors of props and of every
// member below it, made to count from 1.
void IncShapeAnchors(IShapeProperties& props);

class TShapePropertiesList : public TTabulonObject {
 public:
  void Add(TShapePropertiesPtr child) { items_.push_back(std::move(child)); }
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  // Zero-based; "Index out of bounds" outside the list.
  const TShapePropertiesPtr& Item(std::int32_t index) const;
  // Each child cloned in turn.
  std::unique_ptr<TShapePropertiesList> Clone() const;

 private:
  std::vector<TShapePropertiesPtr> items_;
};

class IShapeProperties : public TRefCountObject {
 public:
  // Empty when there is no text; runs without their own font take the shape's theme font.
  virtual TRichString TextAsRichString(TExcelFile* workbook) const = 0;
  // One-based; "Index out of bounds" outside 1..ChildrenCount.
  virtual TShapePropertiesPtr Children(std::int32_t index) const = 0;
  // Raises when the group would nest deeper than kMaxShapeGroupDepth or contain itself.
  virtual void AddChild(TShapePropertiesPtr child) = 0;
  // Deep: children, options, geometry and theme font are copied.
  virtual TShapePropertiesPtr Clone() const = 0;
  // The description, else the WordArt text, else the name through the rich WordArt text's default.
  virtual std::u16string GetAlternateText() const = 0;
  // The texture or picture fill as a picture file, rewound, with its size in points; null when the
  // shape has none. The workbook exports the picture.
  virtual std::unique_ptr<rtl::TStream> GetTextureImageStream(TExcelFile* workbook, double& width,
                                                              double& height) const = 0;

  virtual TShapeType ShapeType() const = 0;
  virtual void SetShapeType(TShapeType value) = 0;
  virtual TObjectType ObjectType() const = 0;
  virtual void SetObjectType(TObjectType value) = 0;
  virtual const std::u16string& ShapeName() const = 0;
  virtual void SetShapeName(const std::u16string& value) = 0;
  virtual std::int64_t ShapeId() const = 0;
  virtual void SetShapeId(std::int64_t value) = 0;
  // The absolute path without its first step.
  virtual std::u16string ObjectPath() const = 0;
  // "\" + position per level, e.g. \3\0\2.
  virtual const std::u16string& ObjectPathAbsolute() const = 0;
  virtual void SetObjectPathAbsolute(const std::u16string& value) = 0;
  // "|" + ShapeId.
  virtual std::u16string ObjectPathShapeId() const = 0;
  virtual const TDrawingRichString& Text() const = 0;
  virtual void SetText(const TDrawingRichString& value) = 0;
  virtual std::int32_t TextFlags() const = 0;
  virtual void SetTextFlags(std::int32_t value) = 0;
  virtual std::int32_t TextRotation() const = 0;
  virtual void SetTextRotation(std::int32_t value) = 0;
  virtual bool RotateTextWithShape() const = 0;
  virtual void SetRotateTextWithShape(bool value) = 0;
  virtual const TShapeOptionListPtr& ShapeOptions() const = 0;
  virtual void SetShapeOptions(TShapeOptionListPtr value) = 0;
  virtual const TClientAnchor& Anchor() const = 0;
  virtual void SetAnchor(const TClientAnchor& value) = 0;
  virtual const TShapeGeomPtr& ShapeGeom() const = 0;
  virtual void SetShapeGeom(TShapeGeomPtr value) = 0;
  // The geometry as DrawingML XML text.
  virtual const std::u16string& ShapeGeometry() const = 0;
  virtual void SetShapeGeometry(const std::u16string& value) = 0;
  virtual const TShapeFontPtr& ShapeThemeFont() const = 0;
  virtual void SetShapeThemeFont(TShapeFontPtr value) = 0;
  // The options that describe how a group looks: the first anchored shape down the first children.
  virtual TShapeOptionListPtr NestedOptions() const = 0;
  // A group without its own anchor takes the one of its placement record (first child, one level).
  virtual TClientAnchor NestedAnchor() const = 0;
  virtual bool FlipH() const = 0;
  virtual void SetFlipH(bool value) = 0;
  virtual bool FlipV() const = 0;
  virtual void SetFlipV(bool value) = 0;
  virtual bool Print() const = 0;
  virtual void SetPrint(bool value) = 0;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool value) = 0;
  virtual bool IsActiveX() const = 0;
  virtual void SetIsActiveX(bool value) = 0;
  virtual bool IsOleObject() const = 0;
  virtual void SetIsOleObject(bool value) = 0;
  virtual bool IsInternal() const = 0;
  virtual void SetIsInternal(bool value) = 0;
  virtual std::int32_t ChildrenCount() const = 0;
  virtual std::int32_t zOrder() const = 0;
  virtual void SetzOrder(std::int32_t value) = 0;

  // Levels of groups below and including this shape (1 for a shape without children); raises past
  // kMaxShapeGroupDepth.
  virtual std::int32_t GroupDepth() const = 0;
};

TShapePropertiesPtr TShapeProperties_Create();

}  // namespace tabulon
