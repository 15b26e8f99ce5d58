#pragma once
// The sheet drawing as the sheet's notes and the legacy (VML) part writers see it. A note's box is
// a comment shape of the drawing: an OBJ of type 25 with a TXO text box, anchored beside its cell.
// The other legacy objects are the drawing's form controls, ActiveX controls and OLE objects.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/model/legacy_objects.h"
#include "engine/model/note_shapes.h"

namespace tabulon {

class TDrawing;
class TEscherContainerRecord;
class TEscherOPTRecord;
class TEscherSpContainerRecord;
class TExcelFile;
class TSheet;

class TDrawingNoteShapes final : public INoteShapes, public ILegacyObjects {
 public:
  // Neither is owned; both outlive the adapter.
  TDrawingNoteShapes(TDrawing& drawing, TSheet& sheet);

  // Texts are read and written with the workbook's fonts, formulas of controls as text, when given.
  void Set_Workbook(TExcelFile* workbook) { workbook_ = workbook; }

  // ---- INoteShapes
  std::int32_t AddNoteBox(std::int32_t row, std::int32_t col, const TNoteBoxLayout& layout,
                          const TRichString& text) override;
  bool HasBox(std::int32_t objId) const override;
  void RemoveBox(std::int32_t objId) override;
  std::int32_t CopyBox(const INoteShapes& source, std::int32_t objId, std::int32_t row,
                       std::int32_t col) override;
  TRichString GetText(std::int32_t objId) const override;
  void SetText(std::int32_t objId, const TRichString& text) override;
  bool IsHidden(std::int32_t objId) const override;
  bool GetAnchor(std::int32_t objId, TClientAnchor& anchor) const override;
  bool SaveCommentCoords(std::int32_t objId, std::int32_t row, std::int32_t col,
                         TNoteBoxCoords& coords) const override;
  void RestoreCommentCoords(std::int32_t objId, std::int32_t row, std::int32_t col,
                            const TNoteBoxCoords& coords) override;

  // ---- ILegacyObjects
  std::optional<TLegacyObject> NoteBox(std::int32_t objId) const override;
  std::vector<TLegacyObject> Objects() const override;
  // The pictures of the sheet's header and footer drawing, in picture order. Their store positions
  // follow the workbook's object pictures, as the media of a package number them.
  std::vector<TLegacyHeaderPicture> HeaderPictures() const override;
  // Form controls, ActiveX controls and OLE objects with parts of their own, linked OLE objects
  // (by link text or DDE) and camera pictures with their source and picture become objects of the
  // drawing, on top of the others; any other object raises the not-supported error (CanAddObject
  // tells them apart first). A formula that does not parse raises the parser's error before
  // anything is added.
  void AddObject(const TLegacyObject& object) override;
  // Whether AddObject builds the object: one of those kinds, anchored, whose formulas parse.
  bool CanAddObject(const TLegacyObject& object) const;
  // The 1-based index of the sheet in its workbook, which the controls' formulas are read for.
  void Set_SheetIndex(std::int32_t value) { sheetIndex_ = value; }

  // Whether every object of the drawing is a note box or an object the legacy writers save (so
  // that the legacy parts hold the whole drawing); true for an empty drawing.
  bool HoldsOnlyLegacyObjects() const;
  // The comment shape whose OBJ id is objId; null when there is none.
  TEscherSpContainerRecord* BoxShape(std::int32_t objId) const;

 private:
  // The cell a box was last placed for and where its anchor started then: a copy keeps its box's
  // place beside its own cell, also after the anchor followed row and column edits.
  struct TBoxPlace {
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    std::int32_t AnchorRow = 0;
    std::int32_t AnchorCol = 0;
  };
  void RememberPlace(std::int32_t objId, std::int32_t row, std::int32_t col) const;
  // The note cell of the box as its anchor shows it now; false when nothing is known of it.
  bool CurrentCell(std::int32_t objId, std::int32_t& row, std::int32_t& col) const;
  TLegacyObject Describe(TEscherSpContainerRecord& shape) const;
  // The table's stored picture; storeOffset is added to its store position (header pictures
  // follow the sheets' store).
  static TLegacyPicture DescribePicture(const TEscherOPTRecord& opt, std::int32_t storeOffset);

  TDrawing& drawing_;
  TSheet& sheet_;
  TExcelFile* workbook_ = nullptr;
  std::int32_t sheetIndex_ = 1;
  mutable std::unordered_map<std::int32_t, TBoxPlace> places_;
};

}  // namespace tabulon
