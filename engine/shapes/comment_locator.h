#pragma once
// Joins the two halves of a cell comment in an Open XML sheet: its text (the comments part) and
// its box (the legacy drawing part). Whichever half is read first waits here for the other.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/address.h"
#include "engine/core/cell_address.h"
#include "engine/core/dictionary.h"
#include "engine/core/rich_string.h"
#include "engine/core/root_object.h"
#include "engine/shapes/object_properties.h"

namespace tabulon {

// One comment read before its box is known.
class TXlsxCommentInfo : public TTabulonObject {
 public:
  TXlsxCommentInfo(const TCellAddress& cell, std::u16string author, const TRichString& text)
      : Cell(cell), Text(text), Author(std::move(author)) {}

  TCellAddress Cell;
  TRichString Text;
  // Empty when the comment's author index is outside the authors list.
  std::u16string Author;
};

// The boxes read from the legacy drawing, by cell; and the comments read before their boxes, by
// their shape id.
class TCommentLocator : public TuDictionary<TOneCellRef, TObjectPropertiesPtr> {
 public:
  TFVDictionary<std::int32_t, TXlsxCommentInfo> CommentsByShapeId;
};

}  // namespace tabulon
