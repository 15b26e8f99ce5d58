#pragma once
// The notes (cell comments) of a sheet. A note has two halves: the NOTE record, kept here by row and
// column like a cell so that every range edit of the cell store moves, copies and deletes notes too,
// and a text box in the sheet drawing, which the note names by its object id and reaches through
// INoteShapes.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/rich_string.h"
#include "engine/model/cell_list.h"
#include "engine/model/note_shapes.h"
#include "engine/model/row_col_list.h"
#include "engine/model/sheet_range_part.h"
#include "engine/records/future_storage.h"

namespace tabulon {

class TxBaseRecord;
class TNoteList;

inline constexpr std::int32_t kNoteRecordId = 0x001C;
// The NOTE flag of a shown note.
inline constexpr std::int32_t kNoteShown = 0x0002;
// Longer authors are cut when written to binary files.
inline constexpr std::int32_t kMaxNoteAuthorLength = 54;

class TNoteRecord final : public TBaseRowColRecord {
 public:
  TNoteRecord(std::int32_t options, std::int32_t objId, std::u16string author)
      : Options(options), ObjId(objId), Author(std::move(author)) {}
  // A NOTE record read from a file: its body holds row, column, flags, object id and author. An
  // author the body cannot hold raises XlsErr 14.
  static std::unique_ptr<TNoteRecord> CreateFromBiff8(TxBaseRecord& record);

  // The box position, saved while rows and columns change size; none until the box is linked.
  std::unique_ptr<TNoteBoxCoords> CommentCoords;
  std::int32_t Options = 0;
  std::int32_t ObjId = 0;
  std::u16string Author;
  // The author was read with 16-bit characters: written back so, whatever its characters.
  bool Author16Bit = false;
  // A copy waiting for its own box: the object id of the box to copy; 0 for none.
  std::int32_t CopyOfObjId = 0;

  bool Get_Shown() const { return (Options & kNoteShown) != 0; }
  // The author as written: at most 54 characters, "a" for none.
  std::u16string GetAuthor() const;
  // The author field as written: character count, flags, characters and a zero pad byte.
  std::vector<std::uint8_t> Biff8Author() const;

  std::int32_t Get_GetId() const override { return kNoteRecordId; }
  // Notes are not written to Pocket Excel.
  std::int32_t GetPxlId() const override { return 0; }
  bool Get_AllowCopyOnOnlyFormula() const override { return true; }
  // A copy waits for its own box (ObjId 0) and keeps flags and author.
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  // Flags, object id and author: the note list writes header, row and column.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSizeNoHeaders() const override;
};

// A note of a BIFF5 (or older) file, only read: the reader turns it into a note with a box.
class TBiff5NoteRecord final : public TBaseRowColRecord {
 public:
  TBiff5NoteRecord(std::int32_t row, std::int32_t col, std::int32_t length)
      : Row(row), Col(col), Length(length) {}
  // 0-based, as the readers hand them on.
  std::int32_t Row;
  std::int32_t Col;
  // Characters the file announced; a longer note goes on in records of its own.
  std::int32_t Length;
  std::u16string Text;

  std::int32_t Get_GetId() const override { return kNoteRecordId; }
  std::int32_t GetPxlId() const override { return 0; }
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  // Never written as such: core error 0.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
};

// The notes of one row, by column. The list writes each record's header, row and column and the
// note the rest: no cell format.
class TNoteRecordList final : public TBaseRowColRecordList {
 public:
  using TBaseRowColRecordList::TBaseRowColRecordList;
  std::int32_t Get_SaveXF() const override { return -1; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t top, std::int32_t left,
                         std::int32_t bottom, std::int32_t right, std::int32_t row) const override;
  TNoteRecord* Note(std::int32_t index) const;
};

// The distinct authors of a sheet's notes, ids 0, 1, 2 ... in the order they were first added.
class TNoteAuthorList : public TTabulonObject {
 public:
  void AddAuthor(const std::u16string& name);
  // -1 for a name never added.
  std::int32_t GetId(const std::u16string& name) const;
  const std::vector<std::u16string>& AuthorsById() const { return authors_; }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(authors_.size()); }

 private:
  std::map<std::u16string, std::int32_t> authorIds_;
  std::vector<std::u16string> authors_;
};

// The notes of a sheet, one row list per row. Rows and columns are 0-based.
class TNoteList final : public TBaseRowColList, public INoteRows {
 public:
  TNoteList();
  ~TNoteList() override;

  std::unique_ptr<TBaseRowColRecordList> CreateRecord(std::int32_t capacity) override;

  // One past the last row with a row list.
  std::int32_t Get_Count() const override { return TBaseRowColList::Get_Count(); }
  bool GetNoteColumns(std::int32_t row, std::int32_t& first, std::int32_t& last) const override;

  // The drawing that holds the boxes; none until one is installed. Not owned.
  INoteShapes* Get_Shapes() const { return shapes_; }
  void Set_Shapes(INoteShapes* shapes) { shapes_ = shapes; }

  // The number of notes (Get_Count counts rows).
  std::int32_t NoteCount() const;
  bool HasNotes(std::int32_t row) const;
  // Null when the cell holds none.
  TNoteRecord* FindNote(std::int32_t row, std::int32_t col) const;
  // Stores a note read from a file (its box is linked later); a note already in the cell goes.
  void AddRecord(std::int32_t row, std::int32_t col, std::unique_ptr<TNoteRecord> note);
  // A new note with a new box. A column outside the grid raises XlsErr 31; without a drawing, the
  // not-supported error. A note the cell held goes with its box.
  TNoteRecord& AddNewComment(std::int32_t row, std::int32_t col, const TNoteBoxLayout& layout,
                             const std::u16string& author, const TRichString& text);
  // Removes the cell's note and its box; false when there was none.
  bool DeleteNote(std::int32_t row, std::int32_t col);
  // The box's text; empty without a drawing or a box.
  TRichString GetText(const TNoteRecord& note) const;
  void SetText(TNoteRecord& note, const TRichString& text);

  // Every note's author, row by row and column by column.
  std::unique_ptr<TNoteAuthorList> GetAuthors() const;
  // Calls f(row, col, note) for every note in order.
  template <typename F>
  void ForEach(F&& f) const {
    for (std::int32_t r = 0; r < Get_Count(); ++r) {
      if (!HasRowList(r)) continue;
      const auto& list = static_cast<const TNoteRecordList&>(Get_Item(r));
      for (std::int32_t i = 0; i < list.Count(); ++i) f(r, list.Get_Item(i).Get_Col(), *list.Note(i));
    }
  }

  // After a load: every note's box must be in the drawing (else XlsErr 20), and its position is
  // saved. Nothing without a drawing.
  void FixDwgIds();
  // Before a save: every box goes back to its saved position.
  void FixDwgOfs();

  // Unknown XML of the comments part, written back unchanged.
  std::unique_ptr<TFutureStorage> FutureStorage;
  void AddFutureStorage(const std::u16string& xml);

  // The range edits the sheet hands to its notes.
  ISheetRangePart& RangePart();
  // Whether a range edit or a copy can carry the notes: no notes, or a drawing for their boxes.
  bool CanEdit() const { return shapes_ != nullptr || NoteCount() == 0; }

  void Clear() override;

 private:
  class TRangePart;
  friend class TRangePart;

  [[noreturn]] static void RaiseNoDrawing();
  // Object ids of every note's box.
  std::vector<std::int32_t> BoxIds() const;
  // Removes the boxes of before that no note names any more, then gives each copied note a box.
  void FixBoxesAfterEdit(const std::vector<std::int32_t>& before, const INoteShapes* source);

  INoteShapes* shapes_ = nullptr;
  std::unique_ptr<TRangePart> rangePart_;
};

}  // namespace tabulon
