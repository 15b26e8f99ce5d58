// Copies of one cell, or only its format, from another sheet or workbook into the cell store.
#include <memory>

#include "engine/core/cell_value.h"
#include "engine/core/model_bases.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/name_record.h"
#include "engine/model/cell_list.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/name_record_list.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/style_records.h"
#include "engine/styles/tbn_format.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

// Mode 2 copies nothing and mode 5 only the format. Modes 0 and 4 take any cell, other modes only
// what Get_AllowCopyOnOnlyFormula accepts. The copy is complete before the destination is cleared,
// then it is shifted to its new place and added.
void TCellList::CopyCell(std::int32_t sourceSheet, std::int32_t destSheet, const TCellList& source,
                         std::int32_t srcRow, std::int32_t srcCol, std::int32_t destRow, std::int32_t destCol,
                         std::int32_t copyMode, TSheet* sourceSheetObject, TSheet* destSheetObject) {
  if (copyMode == 2) return;
  if (copyMode == 5) {
    CopyFmt(sourceSheet, destSheet, source, srcRow, srcCol, destRow, destCol, sourceSheetObject,
            destSheetObject);
    return;
  }
  const TCell c = source.GetCell(srcRow, srcCol);
  // A refused cell leaves the destination as it is, while an empty source cell clears it.
  if (copyMode != 0 && copyMode != 4 && !c.Get_AllowCopyOnOnlyFormula(source.records_)) return;
  if (c.Get_IsEmpty()) {
    ClearCell(destRow, destCol);
    return;
  }
  TSheetInfo info(destSheet, sourceSheet, destSheet, source.globals_, globals_, sourceSheetObject,
                  destSheetObject, false);
  // XF indexes count within one workbook, so they carry over unchanged unless the globals differ.
  const bool otherBook = source.globals_ != globals_;
  std::int32_t xf = c.Get_XF();
  // Read before the destination is cleared: source and destination may be the same cell.
  TCell copy;
  if (TSSTEntry* label = c.Get_AsLabel(source.records_)) {
    if (otherBook) FixCopyFormat(source.globals_, globals_, c.Get_XF(), xf);
    const TCellValue value = label->GetValue(const_cast<TCellList*>(&source), nullptr);
    // The string goes over by value, because the entry has to belong to this workbook's string
    // table.
    TSSTEntry* entry = globals_->Get_SST().CreateEntryFromOtherString(Get_Workbook(), value);
    copy = TCell::Create(destCol, xf, std::unique_ptr<TBaseRowColRecord>(entry), records_);
  } else if (c.Get_IsBlank()) {
    if (otherBook) FixCopyFormat(source.globals_, globals_, c.Get_XF(), xf);
    // Tested after the format is mapped: a blank with XF 0 has neither content nor format, so no
    // cell is stored for it.
    if (xf == 0) {
      ClearCell(destRow, destCol);
      return;
    }
    copy = c.Clone(source.records_, records_, &info, destCol, xf);
  } else {
    // Cloned before the format moves: a record that cannot go to this workbook raises while
    // nothing here has changed yet.
    TNameRecordList& names = globals_->Get_Names();
    // Cloning can append names. With 3 names before and 5 after, indexes 3 and 4 are the new ones
    // to shift.
    const std::int32_t namesBefore = names.Get_Count();
    copy = c.Clone(source.records_, records_, &info, destCol, xf);
    if (otherBook) {
      // Names the copy brought along move with it; names this workbook had stay as they are.
      for (std::int32_t i = namesBefore; i < names.Get_Count(); ++i)
        if (TNameRecord* name = names.Get_Item(i)) name->ArrangeCopyRange(destRow - srcRow, destCol - srcCol);
      try {
        FixCopyFormat(source.globals_, globals_, c.Get_XF(), xf);
      } catch (...) {
        // No row holds the copy yet, so its record has to be freed here before the error goes on.
        copy.FreeRec(records_);
        throw;
      }
      // The clone was made with the source's XF index, which has no meaning in this workbook.
      copy = copy.ChangeXF(xf);
    }
  }
  ClearCell(destRow, destCol);
  try {
    // Moves the record by the distance copied: from row 4, column 2 to row 9, column 1 the offsets
    // are 5 and -1.
    if (TBaseRowColRecord* record = copy.Get_Record(records_))
      record->ArrangeCopyRange(TXlsCellRange::Null(), destRow, destRow - srcRow, destCol - srcCol, &info);
    // Inside the try, so that a failure here also frees the copy.
    AddRow(destRow);
  } catch (...) {
    copy.FreeRec(records_);
    throw;
  }
  AddRecord(copy, destRow, nullptr);
}

// Only the XF moves; the destination's content stays. A source without format resets an existing
// cell to XF 0 and leaves an empty one empty.
void TCellList::CopyFmt(std::int32_t sourceSheet, std::int32_t destSheet, const TCellList& source,
                        std::int32_t srcRow, std::int32_t srcCol, std::int32_t destRow, std::int32_t destCol,
                        TSheet*, TSheet*) {
  (void)sourceSheet;
  (void)destSheet;
  const TCell s = source.GetCell(srcRow, srcCol);
  const TCell d = GetCell(destRow, destCol);
  std::int32_t xf = s.Get_XF();
  if (s.Get_IsEmpty() || xf == 0) {
    if (d.Get_IsEmpty()) return;
    xf = 0;
  } else if (source.globals_ != globals_) {
    // Only a format of the source moves; "no format" stays XF 0 in any workbook.
    FixCopyFormat(source.globals_, globals_, s.Get_XF(), xf);
  }
  if (d.Get_IsEmpty()) {
    AddRow(destRow);
    AddRecord(TCell::CreateBlank(destCol, xf), destRow, nullptr);
    return;
  }
  // Both indexes belong to this workbook by now, so they can be compared directly.
  if (d.Get_XF() == xf) return;
  TCellAndRowRecordList* entry = RowEntry(destRow);
  std::int32_t index;
  // The destination was found not empty above, so a missing row or column here means the store
  // contradicts itself.
  if (entry == nullptr || !entry->Find(destCol, index)) XlsMessages::ThrowException(XlsErr{0});
  entry->SetXF(index, xf);
}

// Finds or adds in dst the format that srcXF has in src. When src is null or the same workbook
// dstXF is left untouched, so callers set it to the source index first.
void TCellList::FixCopyFormat(const TWorkbookGlobals* src, TWorkbookGlobals* dst, std::int32_t srcXF,
                              std::int32_t& dstXF) {
  if (src == nullptr || src == dst) return;
  TTbnFormat format = src->GetCellFormat(srcXF);
  format.FixColors(src->Get_Workbook(), dst->Get_Workbook());
  const std::u16string parent = format.Get_NotNullParentStyle();
  // The parent style is matched by name, and one that dst already has is kept. It has to exist
  // before the XF record is created against dst.
  if (dst->Get_Styles().GetStyle(parent) < 0) {
    TTbnFormat styleFormat = src->GetStyleFormat(src->Get_Styles().GetStyle(parent));
    styleFormat.FixColors(src->Get_Workbook(), dst->Get_Workbook());
    dst->Get_Styles().SetStyle(parent, dst->AddStyleFormat(styleFormat, parent));
  }
  std::unique_ptr<TXFRecord> record = TXFRecord::Create(format, *dst, true, false);
  TXFRecordList& xfs = dst->Get_CellXFs();
  std::int32_t existing = -1;
  // Reusing an equal XF keeps the list from growing with every cell copied in the same format.
  if (xfs.FindFormat(record.get(), existing)) {
    dstXF = existing;
    return;
  }
  xfs.Add(std::move(record));
  dstXF = xfs.Get_Count() - 1;
}

}  // namespace tabulon
