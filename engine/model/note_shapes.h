#pragma once
// What the notes of a sheet ask of the sheet's drawing. A note's text box is a drawing object that
// the note names by its object id; the sheet drawing keeps the box, its text, its anchor and its
// look. Without a drawing installed, notes are still read and written as records, but nothing that
// needs a box can be done (the note list raises the not-supported error).
#include <cstdint>

#include "engine/core/client_anchor.h"
#include "engine/core/rich_string.h"

namespace tabulon {

// A box's position in absolute terms, kept while rows and columns change size so that the box can
// be put back where it was. The drawing decides the units.
struct TNoteBoxCoords {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
  friend bool operator==(const TNoteBoxCoords&, const TNoteBoxCoords&) = default;
};

struct TLegacyObject;
class TCommentProperties;
class TExcelFile;

// How a new box is placed and shown.
struct TNoteBoxLayout {
  bool Visible = false;
  // Without an anchor the drawing places the standard box beside the cell.
  bool HasAnchor = false;
  TClientAnchor Anchor;
  // The box's look as a file gave it (not owned); none for the standard look.
  const TLegacyObject* Look = nullptr;
  // The box's look as a caller describes it (fill, line, text layout, object flags; not owned),
  // with the colours and fonts of workbook; Visible and the anchor above still place it.
  const TCommentProperties* Properties = nullptr;
  TExcelFile* Workbook = nullptr;
};

// The sheet drawing as its notes see it. Rows and columns are 0-based.
class INoteShapes {
 public:
  virtual ~INoteShapes() = default;
  // A new text box for a note of the cell, holding text; its object id.
  virtual std::int32_t AddNoteBox(std::int32_t row, std::int32_t col, const TNoteBoxLayout& layout,
                                  const TRichString& text) = 0;
  virtual bool HasBox(std::int32_t objId) const = 0;
  // Nothing when there is no such box (a range edit of the drawing may have removed it already).
  virtual void RemoveBox(std::int32_t objId) = 0;
  // A copy, in this drawing, of the box objId of source (which may be this drawing), for the
  // cell; its object id.
  virtual std::int32_t CopyBox(const INoteShapes& source, std::int32_t objId, std::int32_t row,
                               std::int32_t col) = 0;
  // Empty for a box without text.
  virtual TRichString GetText(std::int32_t objId) const = 0;
  virtual void SetText(std::int32_t objId, const TRichString& text) = 0;
  // Whether the box is hidden; the note's own flag says the same in binary files.
  virtual bool IsHidden(std::int32_t objId) const = 0;
  // False for a box without an anchor.
  virtual bool GetAnchor(std::int32_t objId, TClientAnchor& anchor) const = 0;
  // The box's position for the note of the cell; false for a box without an anchor.
  virtual bool SaveCommentCoords(std::int32_t objId, std::int32_t row, std::int32_t col,
                                 TNoteBoxCoords& coords) const = 0;
  // Moves the box back to the position saved for the note of the cell.
  virtual void RestoreCommentCoords(std::int32_t objId, std::int32_t row, std::int32_t col,
                                    const TNoteBoxCoords& coords) = 0;
};

}  // namespace tabulon
