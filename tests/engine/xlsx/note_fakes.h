/*
 * Keeps note boxes in memory so that what is done through INoteShapes can be read back through
 * ILegacyObjects. AddNoteBox and CopyBox take ids from one counter, and the other box methods find
 * a box by that id. NoteBox builds its legacy object from the box at each call, so a later SetText
 * shows in the next result. Objects and HeaderPictures return their own lists, which hold no boxes
 * unless a test adds them.
 */
#pragma once
// A sheet drawing as the notes and the legacy part writers see it: boxes by object id, shape ids
// 1024 + object id, and a list of other legacy objects and header pictures.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/legacy_objects.h"
#include "engine/model/note_shapes.h"

namespace tabulon::test {

class TFakeNoteDrawing : public INoteShapes, public ILegacyObjects {
 public:
  struct Box {
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    TRichString Text;
    bool Visible = false;
    bool HasAnchor = false;
    TClientAnchor Anchor;
  };
  std::map<std::int32_t, Box> boxes;
  // RemoveBox does not give an id back: after adding 1 and 2 and removing 2, the next box is 3.
  std::int32_t nextId = 1;
  std::vector<TLegacyObject> objects;
  std::vector<TLegacyHeaderPicture> headerPictures;

  std::int32_t AddNoteBox(std::int32_t row, std::int32_t col, const TNoteBoxLayout& layout,
                          const TRichString& text) override {
    const std::int32_t id = nextId++;
    Box box{row, col, text, layout.Visible, layout.HasAnchor, layout.Anchor};
    // Without an anchor in the layout, a note at row 5, column 2 gets one from row 5, column 3 to
    // row 9, column 5.
    if (!box.HasAnchor) {
      box.HasAnchor = true;
      box.Anchor =
          TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row, 10, col + 1, 15, row + 4, 2, col + 3, 15);
    }
    boxes[id] = box;
    return id;
  }
  bool HasBox(std::int32_t objId) const override { return boxes.count(objId) > 0; }
  void RemoveBox(std::int32_t objId) override { boxes.erase(objId); }
  std::int32_t CopyBox(const INoteShapes& source, std::int32_t objId, std::int32_t row,
                       std::int32_t col) override {
    // The source must be a TFakeNoteDrawing, as the cast is unchecked. Copying by value lets it be
    // this same drawing; text, visibility and anchor stay as they were.
    Box box = static_cast<const TFakeNoteDrawing&>(source).boxes.at(objId);
    box.Row = row;
    box.Col = col;
    boxes[nextId] = box;
    return nextId++;
  }
  // An unknown id throws std::out_of_range here, while RemoveBox ignores it and NoteBox returns
  // nullopt.
  TRichString GetText(std::int32_t objId) const override { return boxes.at(objId).Text; }
  void SetText(std::int32_t objId, const TRichString& text) override { boxes.at(objId).Text = text; }
  bool IsHidden(std::int32_t objId) const override { return !boxes.at(objId).Visible; }
  bool GetAnchor(std::int32_t objId, TClientAnchor& anchor) const override {
    anchor = boxes.at(objId).Anchor;
    return boxes.at(objId).HasAnchor;
  }
  bool SaveCommentCoords(std::int32_t, std::int32_t, std::int32_t, TNoteBoxCoords&) const override {
    return false;
  }
  void RestoreCommentCoords(std::int32_t, std::int32_t, std::int32_t, const TNoteBoxCoords&) override {}

  std::optional<TLegacyObject> NoteBox(std::int32_t objId) const override {
    const auto it = boxes.find(objId);
    if (it == boxes.end()) return std::nullopt;
    TLegacyObject o;
    o.ObjectType = TLegacyObjectType::Note;
    o.ShapeId = 1024 + objId;
    o.Visible = it->second.Visible;
    o.HasFill = true;
    o.FillColor.IsSet = true;
    o.FillColor.IsSystem = true;
    o.FillColor.SystemName = u"infoBackground";
    o.FillColor.SystemIndex = 80;
    o.HasAnchor = it->second.HasAnchor;
    o.Anchor = it->second.Anchor;
    o.HasTextBox = true;
    o.HasText = true;
    o.Text = it->second.Text;
    return o;
  }
  std::vector<TLegacyObject> Objects() const override { return objects; }
  std::vector<TLegacyHeaderPicture> HeaderPictures() const override { return headerPictures; }
  void AddObject(const TLegacyObject& object) override { objects.push_back(object); }
};

}  // namespace tabulon::test
