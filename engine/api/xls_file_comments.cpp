// TXlsFile: setting a cell's note with its author and box, and reading or replacing the box alone.
#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/model/notes.h"
#include "engine/model/sheet.h"
#include "engine/model/xlsx_sheet_keep.h"

namespace tabulon {

// Converts 1-based cells and note places into the 0-based ones of the sheet's note list, then
// writes or reads the note and its box there. SetCommentProperties goes through SetComment with
// the old text kept, while the row form reads the text and hands it back to SetCommentRow.
// GetCommentProperties finds the note's place in its row and leaves the reading to
// GetCommentPropertiesRow. The layout built here points at the caller's properties, so it must not
// outlive them.
TNoteBoxLayout TXlsFile::CommentBoxLayout(const TCommentProperties& properties) {
  TNoteBoxLayout layout;
  layout.Visible = !properties.Hidden;
  layout.Properties = &properties;
  layout.Workbook = this;
  if (properties.Anchor.has_value() && properties.Anchor->HasValue()) {
    layout.HasAnchor = true;
    // GetCommentPropertiesRow makes the opposite step with Inc().
    layout.Anchor = properties.Anchor->Dec();
  }
  return layout;
}

void TXlsFile::SetComment(std::int32_t row, std::int32_t col, const TRichString& text,
                          const std::u16string& author, const TCommentProperties* properties,
                          bool deleteWhenEmpty, bool keepExistingText) {
  TSheet& sheet = ActiveSheetModel();
  TNoteList& notes = sheet.Notes;
  CheckRowAndCol(row, col);
  TNoteRecord* existing = notes.FindNote(row - 1, col - 1);
  // The sheet's legacy drawing and comments are written back as they were read, and a note of the
  // model would need its own: the kept notes or the new one would be lost.
  if (existing == nullptr && !(text.IsEmpty() && deleteWhenEmpty) && sheet.XlsxKeep != nullptr &&
      sheet.XlsxKeep->Slot(TXlsxSheetSlot::LegacyDrawing) != nullptr)
    throw ETabulonException(u"Adding a note to a sheet whose notes are kept as read is not supported yet.");
  if (text.IsEmpty() && deleteWhenEmpty) {
    if (existing != nullptr) notes.DeleteNote(row - 1, col - 1);
    return;
  }
  // Keeping the text needs a note to take it from; a new note gets the text passed in.
  const TRichString written = existing != nullptr && keepExistingText ? notes.GetText(*existing) : text;
  // Only the text changes on this path: the author argument is not used and no box layout is
  // built.
  if (properties == nullptr && existing != nullptr) {
    notes.SetText(*existing, written);
    return;
  }
  // Without properties the drawing places the standard box beside the cell.
  const TNoteBoxLayout layout = properties != nullptr ? CommentBoxLayout(*properties) : TNoteBoxLayout();
  notes.AddNewComment(row - 1, col - 1, layout, author, written);
}

void TXlsFile::SetCommentProperties(std::int32_t row, std::int32_t col,
                                    const TCommentProperties& properties) {
  // Since deletion on empty text is off, a cell without a note gets an empty one.
  SetComment(row, col, TRichString(), u"", &properties, false, true);
}

void TXlsFile::SetCommentPropertiesRow(std::int32_t row, std::int32_t commentIndex,
                                       const TCommentProperties& properties) {
  // The note is deleted and added again with its own text, but with an empty author.
  SetCommentRow(row, commentIndex, GetCommentRow(row, commentIndex), &properties, false);
}

TCommentPropertiesPtr TXlsFile::GetCommentProperties(std::int32_t row, std::int32_t col) {
  TNoteList& notes = ActiveSheetModel().Notes;
  CheckRowAndCol(row, col);
  if (notes.FindNote(row - 1, col - 1) == nullptr) return nullptr;
  const auto& list = static_cast<const TNoteRecordList&>(notes.Get_Item(row - 1));
  // Stored columns count from 0 and comment places from 1: a match at i = 0 is comment 1.
  for (std::int32_t i = 0; i < list.Count(); ++i)
    if (list.Get_Item(i).Get_Col() == col - 1) return GetCommentPropertiesRow(row, i + 1);
  return nullptr;
}

TCommentPropertiesPtr TXlsFile::GetCommentPropertiesRow(std::int32_t row, std::int32_t commentIndex) {
  CheckCommentPlace(row, commentIndex);
  TNoteList& notes = ActiveSheetModel().Notes;
  const auto& list = static_cast<const TNoteRecordList&>(notes.Get_Item(row - 1));
  const TNoteRecord& note = *list.Note(commentIndex - 1);
  auto properties = std::make_shared<TCommentProperties>();
  properties->Hidden = !note.Get_Shown();
  const INoteShapes* shapes = notes.Get_Shapes();
  // The box's own hidden state overrides the note's flag; without a box the flag stands and Anchor
  // stays unset.
  if (shapes != nullptr && shapes->HasBox(note.ObjId)) {
    properties->Hidden = shapes->IsHidden(note.ObjId);
    TClientAnchor anchor;
    if (shapes->GetAnchor(note.ObjId, anchor)) properties->Anchor = anchor.Inc();
  }
  return properties;
}

}  // namespace tabulon
