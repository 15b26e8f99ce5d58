#pragma once
// What the DrawingML text-body writer reads from a shape and what its reader hands back.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/object_records.h"
#include "engine/shapes/drawing_text.h"

namespace tabulon {

// The text settings of a shape's property table and its text object, as the text-body writer
// needs them. Implemented by the drawing layer.
class IShapeTextSource {
 public:
  virtual ~IShapeTextSource() = default;

  // The property table's kept DrawingML text; null (no paragraphs) when there is none.
  virtual TDrawingRichString KeptText() const = 0;
  virtual std::u16string KeptBodyPr() const = 0;
  virtual std::u16string KeptLstStyle() const = 0;
  // The text-anchor value; 0 or less when the table has none.
  virtual std::int32_t TextAnchor() const = 0;
  // Whether the shape uses its own text margins, and those margins in EMU.
  virtual bool OwnTextMargins() const = 0;
  virtual std::int64_t TextMargin(std::int32_t side) const = 0;  // 0 left, 1 top, 2 right, 3 bottom
  virtual std::int32_t WrapText() const = 0;
  virtual std::uint32_t TextBooleans() const = 0;

  virtual bool HasTextObject() const = 0;
  virtual TDrawingAlignment TextObjectHAlign() const = 0;
  // 0 top, 1 centre, 2 bottom, 3 justify, 4 distributed.
  virtual std::int32_t TextObjectVAlign() const = 0;
  // The text object's cell rich string in drawing form, with the alignment applied.
  virtual TDrawingRichString TextObjectText(TDrawingAlignment alignment) const = 0;
};

// A text body as read, for the drawing reader to put on its shape.
struct TTxBodyRecord {
  TDrawingRichString Text = TDrawingRichString::Null();
  std::unique_ptr<TBodyPr> BodyPr;
  std::u16string BodyPrXml;
  std::u16string LstStyle;
  // 0 top, 1 centre, 2 bottom, 3 justify, 4 distributed.
  std::int32_t VAlign = 0;
  // 1 left, 2 centre, 3 right, 5 justify, 7 distributed.
  std::int32_t HAlign = 1;
};

}  // namespace tabulon
