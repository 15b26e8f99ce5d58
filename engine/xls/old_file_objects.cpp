/*
 * Puts the comments and pictures of an older file into the workbook model. SetComment acts at
 * once, while AddPicture only queues its bytes until Finish turns them into picture records and
 * sends them to each sheet's drawing. Content that finds no place goes to the reporter under the
 * sheet's name, so Finish must run after the last AddPicture.
 */
#include "engine/xls/old_file_objects.h"

#include <memory>
#include <utility>

#include "engine/core/rich_string.h"
#include "engine/drawing/old_object_records.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/notes.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/xls/old_picture_dispatch.h"

namespace tabulon {

namespace {

TSheet* OldFileSheet(TWorkbook& model, std::int32_t sheet) {
  if (sheet < 0 || sheet >= model.Sheets().Get_Count()) return nullptr;
  return model.Sheets().Get_Item(sheet);
}

}  // namespace

std::u16string TOldFileObjects::SheetName(std::int32_t sheet) const {
  // Bounded by the count in the globals, not by the sheet list that OldFileSheet checks; an index
  // outside it gives an empty name.
  if (sheet < 0 || sheet >= model_.Globals().Get_SheetCount()) return u"";
  return model_.Globals().GetSheetName(sheet);
}

void TOldFileObjects::SetComment(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                 const std::u16string& text) {
  TSheet* target = OldFileSheet(model_, sheet);
  if (target == nullptr || target->Notes.Get_Shapes() == nullptr) {
    reporter_.Report(SheetName(sheet), u"notes");
    return;
  }
  // No anchor: the drawing places the standard box beside the cell, hidden, without an author.
  target->Notes.AddNewComment(row, col, TNoteBoxLayout(), u"", TRichString(text));
}

void TOldFileObjects::AddPicture(std::int32_t sheet, std::span<const std::uint8_t> obj,
                                 std::span<const std::uint8_t> imData) {
  // The spans belong to the caller, so both bodies are copied to last until Finish.
  pictures_.push_back(TPendingPicture{sheet, std::vector<std::uint8_t>(obj.begin(), obj.end()),
                                      std::vector<std::uint8_t>(imData.begin(), imData.end())});
}

void TOldFileObjects::Finish() {
  // Taking the list first leaves the queue empty, so a second call adds nothing twice.
  std::vector<TPendingPicture> pictures = std::move(pictures_);
  pictures_.clear();
  for (TPendingPicture& picture : pictures) {
    TSheet* target = OldFileSheet(model_, picture.Sheet);
    bool added = false;
    if (target != nullptr && target->ObjectDrawing != nullptr) {
      std::unique_ptr<TContinueRecord> none;
      auto object = std::make_unique<TMsObj95>(std::move(picture.Obj), none, nullptr);
      auto record = std::make_unique<TImDataRecord>(std::move(picture.ImData), none, std::move(object));
      // The queue counts sheets from 0, the drawing from 1: Sheet 0 is passed as 1.
      added = DispatchImDataRecord(std::move(record), *target->ObjectDrawing, workbook_, picture.Sheet + 1,
                                   target);
    }
    if (!added) reporter_.Report(SheetName(picture.Sheet), u"pictures");
  }
}

}  // namespace tabulon
