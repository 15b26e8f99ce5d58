/*
 * Keeps the notes of a sheet as records by row and column, and keeps them in step with the text
 * boxes the sheet drawing holds for them. A note refers to its box by ObjId; a note just copied
 * has ObjId 0 and names its source box in CopyOfObjId until it gets a box of its own. Range edits
 * therefore run in three steps: collect the box ids, let the base list change the records, then
 * have FixBoxesAfterEdit remove and copy boxes. The records also write themselves in binary form,
 * where the announced size and the bytes written must agree.
 */
#include "engine/model/notes.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/bit_ops.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"
#include "engine/records/excel_string.h"
#include "platform/rtl/checked.h"

namespace tabulon {

// ---- TNoteRecord

std::unique_ptr<TNoteRecord> TNoteRecord::CreateFromBiff8(TxBaseRecord& record) {
  // The first four bytes, row and column, are not read here. Flags follow at 4, the object id at 6
  // and the author at 8, the string having a two-byte length.
  const std::int32_t options = record.GetWord(4);
  const std::int32_t objId = record.GetWord(6);
  TxBaseRecord* at = &record;
  std::int32_t pos = 8;
  const TExcelString author = TExcelString::Create(2, at, pos, false);
  auto note = std::make_unique<TNoteRecord>(options, objId, author.Data);
  // Remembered so that an author stored with two-byte characters is written back that way even
  // when one byte each would do.
  note->Author16Bit = author.Get_CharSize() == 2;
  return note;
}

// The author as binary files get it: never empty, and cut to kMaxNoteAuthorLength. The Author
// field itself keeps the full text.
std::u16string TNoteRecord::GetAuthor() const {
  if (Author.empty()) return u"a";
  return Author.substr(0, kMaxNoteAuthorLength);
}

// Two length bytes, low first, a width flag, the characters and a pad byte. "Ann" in narrow form
// gives 3, 0, 0, then its three letters, then 0: seven bytes.
std::vector<std::uint8_t> TNoteRecord::Biff8Author() const {
  const std::u16string author = GetAuthor();
  // One character above 0xFF makes the whole string wide. TotalSizeNoHeaders repeats this test, so
  // the two must change together.
  const bool wide =
      Author16Bit || std::any_of(author.begin(), author.end(), [](char16_t c) { return c > 0xFF; });
  std::vector<std::uint8_t> bytes;
  bytes.reserve(4 + author.size() * 2);
  bytes.push_back(static_cast<std::uint8_t>(author.size() & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(author.size() >> 8));
  bytes.push_back(wide ? 1 : 0);
  for (const char16_t c : author) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    if (wide) bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  // Files carry 0x00, 0x0D or 0xD0 here; it means nothing.
  bytes.push_back(0);
  return bytes;
}

std::unique_ptr<TBaseRecord> TNoteRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  static_cast<void>(sheetInfo);
  // A copy must not share the source's box, so it starts with object id 0 and without saved
  // coordinates. FixBoxesAfterEdit later gives it both.
  auto copy = std::make_unique<TNoteRecord>(Options, 0, Author);
  copy->Author16Bit = Author16Bit;
  // A copy of a copy still points at the real box: from box 7 the first copy has CopyOfObjId 7,
  // and a copy of that one, whose ObjId is 0, also gets 7.
  copy->CopyOfObjId = CopyOfObjId != 0 ? CopyOfObjId : ObjId;
  return copy;
}

// Unlike DoCopyTo, this keeps the same object id, so the clone names the same box. The coordinates
// are duplicated because each record owns its own.
std::unique_ptr<TBaseRecord> TNoteRecord::MemberwiseClone() const {
  auto copy = std::make_unique<TNoteRecord>(Options, ObjId, Author);
  copy->Author16Bit = Author16Bit;
  copy->CopyOfObjId = CopyOfObjId;
  if (CommentCoords != nullptr) copy->CommentCoords = std::make_unique<TNoteBoxCoords>(*CommentCoords);
  return copy;
}

// Row and column are already in the stream: SaveRangeToStream writes them after the header, before
// calling this.
void TNoteRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  static_cast<void>(saveData);
  static_cast<void>(row);
  stream.Write16(static_cast<std::uint16_t>(Options));
  stream.Write16(static_cast<std::uint16_t>(ObjId));
  const std::vector<std::uint8_t> author = Biff8Author();
  stream.Write(author, static_cast<std::int32_t>(author.size()));
}

std::int32_t TNoteRecord::TotalSizeNoHeaders() const {
  const std::u16string author = GetAuthor();
  const bool wide =
      Author16Bit || std::any_of(author.begin(), author.end(), [](char16_t c) { return c > 0xFF; });
  // Row and column, flags and object id, count and flags byte, characters, pad byte.
  return 4 + 4 + 3 + static_cast<std::int32_t>(author.size()) * (wide ? 2 : 1) + 1;
}

// ---- TBiff5NoteRecord

std::unique_ptr<TBaseRecord> TBiff5NoteRecord::MemberwiseClone() const {
  auto copy = std::make_unique<TBiff5NoteRecord>(Row, Col, Length);
  copy->Text = Text;
  return copy;
}

void TBiff5NoteRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  static_cast<void>(stream);
  static_cast<void>(saveData);
  static_cast<void>(row);
  // Records of this kind cannot be written; an attempt raises an error rather than leaving a
  // broken record in the stream.
  TTbnMessages::ThrowException(TbnErr{0});
}

// ---- TNoteRecordList

TNoteRecord* TNoteRecordList::Note(std::int32_t index) const {
  // The cast is unchecked: use this only on lists whose records are TNoteRecord.
  return static_cast<TNoteRecord*>(Get_Item(index).Get_Record(Get_Table()));
}

void TNoteRecordList::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  // One row as a range: top and bottom are both row, so the row test passes and every column up to
  // the maximum is taken.
  SaveRangeToStream(stream, saveData, row, 0, row, TTbnConsts::Max_Columns(), row);
}

void TNoteRecordList::SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t top,
                                        std::int32_t left, std::int32_t bottom, std::int32_t right,
                                        std::int32_t row) const {
  if (row < top || row > bottom) return;
  for (std::int32_t i = 0; i < Count(); ++i) {
    const TCell cell = Get_Item(i);
    if (cell.Get_Col() < left || cell.Get_Col() > right) continue;
    const TBaseRowColRecord* note = cell.Get_Record(Get_Table());
    if (note == nullptr) continue;
    // Both checks come before the header, so a position they refuse leaves no half-written record
    // behind.
    Biff8Utils::CheckRow(row);
    Biff8Utils::CheckCol(cell.Get_Col());
    // The size announced here includes the four bytes of row and column written next.
    stream.WriteHeader(static_cast<std::uint16_t>(note->Get_GetId()),
                       static_cast<std::uint16_t>(note->TotalSizeNoHeaders()));
    stream.Write16(static_cast<std::uint16_t>(row));
    stream.Write16(static_cast<std::uint16_t>(cell.Get_Col()));
    note->SaveToStream(stream, saveData, row);
  }
}

// ---- TNoteAuthorList

void TNoteAuthorList::AddAuthor(const std::u16string& name) {
  // The id is the count before the name is added, which is its index in authors_. Adding A, B and
  // A again gives A 0 and B 1; the repeat changes nothing.
  if (authorIds_.try_emplace(name, Get_Count()).second) authors_.push_back(name);
}

std::int32_t TNoteAuthorList::GetId(const std::u16string& name) const {
  const auto it = authorIds_.find(name);
  return it == authorIds_.end() ? -1 : it->second;
}

// ---- TNoteList

class TNoteList::TRangePart final : public ISheetRangePart {
 public:
  explicit TRangePart(TNoteList& notes) : notes_(notes) {}

  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                          TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) override {
    // Refused before the records change, so a sheet whose notes cannot be edited keeps them as
    // they were. The other edits below do the same.
    if (!notes_.CanEdit()) RaiseNoDrawing();
    const std::vector<std::int32_t> before = notes_.BoxIds();
    notes_.TBaseRowColList::InsertAndCopyRange(sourceRange, insertMode, destRow, destCol, rowCount, colCount,
                                               copyMode, const_cast<TSheetInfo*>(sheetInfo));
    // Copies made by this edit come from notes of this sheet, so its own drawing is the source of
    // their boxes.
    notes_.FixBoxesAfterEdit(before, notes_.shapes_);
  }
  void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                   const TSheetInfo* sheetInfo) override {
    if (!notes_.CanEdit()) RaiseNoDrawing();
    const std::vector<std::int32_t> before = notes_.BoxIds();
    notes_.TBaseRowColList::DeleteRange(cellRange, rowCount, colCount, const_cast<TSheetInfo*>(sheetInfo));
    notes_.FixBoxesAfterEdit(before, notes_.shapes_);
  }
  // A moved note that keeps its object id appears in the lists before and after, so its box is not
  // removed.
  void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                 const TSheetInfo* sheetInfo) override {
    if (!notes_.CanEdit()) RaiseNoDrawing();
    const std::vector<std::int32_t> before = notes_.BoxIds();
    notes_.TBaseRowColList::MoveRange(cellRange, newRow, newCol, const_cast<TSheetInfo*>(sheetInfo), true);
    notes_.FixBoxesAfterEdit(before, notes_.shapes_);
  }
  // Notes hold no references: edits elsewhere leave them alone.
  void ArrangeInsertRange(const TXlsCellRange&, std::int32_t, std::int32_t, const TSheetInfo*) override {}
  void ArrangeMoveRange(const TXlsCellRange&, std::int32_t, std::int32_t, const TSheetInfo*) override {}
  void ArrangeCopySheet(const TSheetInfo*) override {}
  void UpdateDeletedRanges(TDeletedRanges&) override {}
  void ClearRange(const TXlsCellRange& cellRange) override {
    if (!notes_.CanEdit()) RaiseNoDrawing();
    const std::vector<std::int32_t> before = notes_.BoxIds();
    notes_.TBaseRowColList::ClearRange(cellRange);
    notes_.FixBoxesAfterEdit(before, notes_.shapes_);
  }
  // The source must be the range part of another note list; anything else raises an error. A
  // source without notes can be copied even when a drawing is lacking.
  void CopyFrom(ISheetRangePart& source, const TSheetInfo* sheetInfo) override {
    auto* part = dynamic_cast<TRangePart*>(&source);
    if (part == nullptr) TTbnMessages::ThrowException(TbnErr{0});
    TNoteList& from = part->notes_;
    if (from.NoteCount() > 0 && (from.shapes_ == nullptr || notes_.shapes_ == nullptr)) RaiseNoDrawing();
    const std::vector<std::int32_t> before = notes_.BoxIds();
    notes_.TBaseRowColList::CopyFrom(&from, const_cast<TSheetInfo*>(sheetInfo));
    notes_.FutureStorage = TFutureStorage::Clone(from.FutureStorage.get());
    // The pending ids were taken from the other sheet's notes, so they must be looked up in that
    // sheet's drawing, not in this one.
    notes_.FixBoxesAfterEdit(before, from.shapes_);
  }

 private:
  TNoteList& notes_;
};

// The range part holds a reference to this list, so it is valid only as long as the list stays at
// its address.
TNoteList::TNoteList() : rangePart_(std::make_unique<TRangePart>(*this)) {}

TNoteList::~TNoteList() = default;

ISheetRangePart& TNoteList::RangePart() { return *rangePart_; }

void TNoteList::RaiseNoDrawing() {
  throw ETabulonException(u"Notes need the sheet drawing for their boxes, which is not supported yet.");
}

std::unique_ptr<TBaseRowColRecordList> TNoteList::CreateRecord(std::int32_t capacity) {
  return std::make_unique<TNoteRecordList>(records_, capacity);
}

bool TNoteList::GetNoteColumns(std::int32_t row, std::int32_t& first, std::int32_t& last) const {
  // An empty row has no first or last cell, so it must be turned away before the list is indexed.
  if (!HasNotes(row)) return false;
  const TBaseRowColRecordList& list = Get_Item(row);
  // Relies on the row's cells being in column order.
  first = list.Get_Item(0).Get_Col();
  last = list.Get_Item(list.Count() - 1).Get_Col();
  return true;
}

std::int32_t TNoteList::NoteCount() const {
  std::int32_t count = 0;
  for (std::int32_t r = 0; r < Get_Count(); ++r)
    if (HasRowList(r)) count += Get_Item(r).Count();
  return count;
}

bool TNoteList::HasNotes(std::int32_t row) const { return HasRowList(row) && Get_Item(row).Count() > 0; }

// Null when the row has no list or the cell has no note. The record stays owned by the list.
TNoteRecord* TNoteList::FindNote(std::int32_t row, std::int32_t col) const {
  if (!HasRowList(row)) return nullptr;
  const auto& list = static_cast<const TNoteRecordList&>(Get_Item(row));
  std::int32_t index;
  return list.Find(col, index) ? list.Note(index) : nullptr;
}

// Extends the rows when row lies past the end. It does not look for a note already in the cell:
// AddNewComment deletes that one first.
void TNoteList::AddRecord(std::int32_t row, std::int32_t col, std::unique_ptr<TNoteRecord> note) {
  if (row >= Get_Count()) AddRow(CreateRecord(LastRowCapacity(row)), row);
  GetItemForWrite(row).Add(TCell::Create(col, 0, std::move(note), records_));
}

TNoteRecord& TNoteList::AddNewComment(std::int32_t row, std::int32_t col, const TNoteBoxLayout& layout,
                                      const std::u16string& author, const TRichString& text) {
  if (col < 0 || col > TTbnConsts::Max_Columns())
    XlsMessages::ThrowException(XlsErr{31}, {col, u"Column", 0, TTbnConsts::Max_Columns()});
  if (row < 0 || row > TTbnConsts::Max_Rows())
    XlsMessages::ThrowException(XlsErr{31}, {row, u"Row", 0, TTbnConsts::Max_Rows()});
  if (shapes_ == nullptr) RaiseNoDrawing();
  // A cell keeps one note: the earlier one goes, with its box, before the new box is made.
  DeleteNote(row, col);
  const std::int32_t objId = shapes_->AddNoteBox(row, col, layout, text);
  // A shown box shows in binary files only through the note's flag.
  auto note = std::make_unique<TNoteRecord>(layout.Visible ? kNoteShown : 0, objId, author);
  // Taken before the pointer is moved away, for use below and as the result. Moving the unique_ptr
  // does not move the record.
  TNoteRecord& made = *note;
  TNoteBoxCoords coords;
  if (shapes_->SaveCommentCoords(objId, row, col, coords))
    made.CommentCoords = std::make_unique<TNoteBoxCoords>(coords);
  try {
    AddRecord(row, col, std::move(note));
  } catch (...) {
    // The box was made before the note was filed. If filing fails, no note would name it, so it is
    // removed before the error goes on.
    shapes_->RemoveBox(objId);
    throw;
  }
  return made;
}

bool TNoteList::DeleteNote(std::int32_t row, std::int32_t col) {
  const TNoteRecord* note = FindNote(row, col);
  if (note == nullptr) return false;
  if (shapes_ == nullptr) RaiseNoDrawing();
  // Copied out first, as removing the cell may free the note that holds it.
  const std::int32_t objId = note->ObjId;
  TBaseRowColRecordList& list = GetItemForWrite(row);
  std::int32_t index;
  // FindNote proved the note exists but gave no index, so it is looked up again in the writable
  // list.
  list.Find(col, index);
  list.RemoveAt(index);
  shapes_->RemoveBox(objId);
  return true;
}

// Reading is lenient: without a drawing, or when the box is gone, the text is empty. SetText
// raises an error without a drawing and does nothing when only the box is missing.
TRichString TNoteList::GetText(const TNoteRecord& note) const {
  if (shapes_ == nullptr || !shapes_->HasBox(note.ObjId)) return TRichString();
  return shapes_->GetText(note.ObjId);
}

void TNoteList::SetText(TNoteRecord& note, const TRichString& text) {
  if (shapes_ == nullptr) RaiseNoDrawing();
  if (shapes_->HasBox(note.ObjId)) shapes_->SetText(note.ObjId, text);
}

std::unique_ptr<TNoteAuthorList> TNoteList::GetAuthors() const {
  auto authors = std::make_unique<TNoteAuthorList>();
  // Takes the Author field as it is, not GetAuthor, so empty and overlong names are listed
  // unchanged and GetId must be asked with that same text.
  ForEach([&](std::int32_t, std::int32_t, const TNoteRecord& note) { authors->AddAuthor(note.Author); });
  return authors;
}

// Records where each box is now, for FixDwgOfs to put it back after rows or columns change size. A
// note whose box is missing or has no anchor keeps the coordinates it had.
void TNoteList::FixDwgIds() {
  if (shapes_ == nullptr) return;
  ForEach([&](std::int32_t row, std::int32_t col, TNoteRecord& note) {
    TNoteBoxCoords coords;
    if (shapes_->HasBox(note.ObjId) && shapes_->SaveCommentCoords(note.ObjId, row, col, coords))
      note.CommentCoords = std::make_unique<TNoteBoxCoords>(coords);
  });
}

// The second half of the pair: only notes with saved coordinates and an existing box are moved.
void TNoteList::FixDwgOfs() {
  if (shapes_ == nullptr) return;
  ForEach([&](std::int32_t row, std::int32_t col, const TNoteRecord& note) {
    if (note.CommentCoords != nullptr && shapes_->HasBox(note.ObjId))
      shapes_->RestoreCommentCoords(note.ObjId, row, col, *note.CommentCoords);
  });
}

void TNoteList::AddFutureStorage(const std::u16string& xml) {
  TFutureStorage::Add(FutureStorage, std::make_unique<TFutureStorageRecord>(xml));
}

void TNoteList::Clear() {
  TBaseRowColList::Clear();
  FutureStorage.reset();
}

std::vector<std::int32_t> TNoteList::BoxIds() const {
  std::vector<std::int32_t> ids;
  ForEach([&](std::int32_t, std::int32_t, const TNoteRecord& note) {
    // A note still waiting for its box has no id of its own, so it is left out; its source's box
    // is counted only through the source note.
    if (note.CopyOfObjId == 0) ids.push_back(note.ObjId);
  });
  return ids;
}

// before must be taken with BoxIds ahead of the edit. source is the drawing that holds the boxes
// named by CopyOfObjId; null means this sheet's own.
void TNoteList::FixBoxesAfterEdit(const std::vector<std::int32_t>& before, const INoteShapes* source) {
  if (shapes_ == nullptr) return;
  // Boxes go here rather than when their notes are freed: freeing must not fail.
  const std::vector<std::int32_t> after = BoxIds();
  const std::unordered_set<std::int32_t> kept(after.begin(), after.end());
  // With 5 and 8 before and only 8 after, box 5 is removed. RemoveBox accepts an id whose box has
  // already gone.
  for (const std::int32_t id : before)
    if (kept.count(id) == 0) shapes_->RemoveBox(id);
  ForEach([&](std::int32_t row, std::int32_t col, TNoteRecord& note) {
    if (note.CopyOfObjId == 0) return;
    note.ObjId = shapes_->CopyBox(source != nullptr ? *source : *shapes_, note.CopyOfObjId, row, col);
    // Clears the pending mark: from here the note owns its box, so BoxIds counts it and the next
    // edit does not copy it again.
    note.CopyOfObjId = 0;
    TNoteBoxCoords coords;
    // The new box has its own position by its own cell, so its coordinates are read afresh.
    if (shapes_->SaveCommentCoords(note.ObjId, row, col, coords))
      note.CommentCoords = std::make_unique<TNoteBoxCoords>(coords);
  });
}

}  // namespace tabulon
