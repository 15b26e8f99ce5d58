// Copies of a whole sheet, within its workbook or into another: every part the sheet models is
// copied; content kept as read that a copy could not carry makes the copy refuse before anything
// is made.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/condfmt/cf_list.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_dgg.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/col_info.h"
#include "engine/model/copy_format_map.h"
#include "engine/model/data_validation.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/kept_threads.h"
#include "engine/model/merged_cells.h"
#include "engine/model/notes.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_guid.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/records/future_storage.h"
#include "engine/records/stream_records.h"
#include "engine/storage/protection_records.h"
#include "engine/tables/xlsx_table.h"

namespace tabulon {

namespace {

// Builds a second sheet from an existing one: checks that may refuse come first, then an empty
// sheet of the same kind is made on the destination's globals, then its parts are cloned or
// refilled in a fixed order. DoCopyTo and CopyMiscData share the DoRealCopyTo pass, the latter
// with copyAll off, so that cells, notes and objects stay behind. The TSheetInfo handed through
// names the destination; without usable DestGlobals the copy belongs to the source's own workbook.
// Kept shape ids and thread ids still match the source afterwards, until MoveKeptLegacyShapes and
// RenewKeptThreads change them.
TWorkbookGlobals* TargetGlobals(const TSheetInfo* sheetInfo, TWorkbookGlobals* own) {
  if (sheetInfo == nullptr || sheetInfo->DestGlobals == nullptr) return own;
  auto* globals = dynamic_cast<TWorkbookGlobals*>(sheetInfo->DestGlobals);
  return globals != nullptr ? globals : own;
}

// Shape ids come from the drawing group in clusters of 1,024.
constexpr std::int64_t kClusterSize = 1024;

// Replaces the content of dest rather than adding to it. The two lists must be different objects,
// because clearing dest would otherwise empty the source.
void CopyRecordList(const TMiscRecordList& source, TMiscRecordList& dest, TSheetInfo* sheetInfo) {
  dest.Clear();
  CopyKeptRecords(source, dest, sheetInfo);
}

}  // namespace

// Dialog sheets are built as TWorkSheet too. Worksheets, dialog sheets and macro sheets get a
// fresh GUID, so a copy does not share the source's.
std::unique_ptr<TSheet> TSheet::NewOfKind(TWorkbookGlobals* globals) const {
  switch (Get_SheetType()) {
    case kWorksheetKind:
    case kDialogSheetKind:
      return std::make_unique<TWorkSheet>(globals, NewSheetGuid());
    case kMacroSheetKind: {
      auto sheet = std::make_unique<TMacroSheet>(globals, NewSheetGuid());
      // DoRealCopyTo does not carry this value, so it is set here, where the concrete type is
      // known.
      sheet->International = Get_International();
      return sheet;
    }
    default:
      return NewCopyOfKind(globals);
  }
}

// Takes over only the kind and the workbook. CheckCanCopy is not run, so content that would block
// a copy does not matter here.
std::unique_ptr<TSheet> TSheet::NewEmptyLike() const {
  std::unique_ptr<TSheet> sheet = NewOfKind(Globals);
  sheet->EnsureRequiredRecords();
  return sheet;
}

std::unique_ptr<TSheet> TSheet::NewCopyOfKind(TWorkbookGlobals*) const {
  throw ETabulonException(u"Copying a sheet of this kind is not supported yet.");
}

// Throws at the first obstacle and changes nothing. The copy methods call it before NewOfKind, so
// a refusal leaves no half-filled sheet.
void TSheet::CheckCanCopy(bool intoAnotherWorkbook) const {
  CheckKeptContentForEdit(true);
  CheckKeptRecordGroupsForCopy();
  // Even a drawing without objects holds ids of the workbook's drawing group that a copy must renumber.
  if (Drawing.Get_Count() > 0)
    throw ETabulonException(u"Copying a sheet that holds a drawing kept as read is not supported yet.");
  if (HeaderImages.Get_Count() > 0)
    throw ETabulonException(u"Copying a sheet that holds header and footer pictures is not supported yet.");
  if (ObjectDrawing != nullptr) ObjectDrawing->CheckCanCopy();
  if (XlsxKeep == nullptr) return;
  if (XlsxKeep->HoldsWhatCopiesCannotCarry())
    throw ETabulonException(u"Copying a sheet that holds Open XML parts kept as read is not supported yet.");
  // An empty string means the threads can be copied; other text is the reason, passed on as the
  // exception's message.
  if (const std::u16string refusal =
          ThreadsCopyRefusal(*XlsxKeep, Globals->KeptPackageParts.get(), intoAnotherWorkbook);
      !refusal.empty())
    throw ETabulonException(refusal);
  // Within the same workbook these two slots do not block the copy.
  if (intoAnotherWorkbook && (XlsxKeep->Slot(TXlsxSheetSlot::ConditionalFormatting) != nullptr ||
                              XlsxKeep->Slot(TXlsxSheetSlot::DataValidations) != nullptr))
    throw ETabulonException(
        u"Copying conditional formats or validations kept as read into another workbook is not supported "
        u"yet.");
}

// Works in clusters, not shape ids: taken holds cluster numbers already in use. Each number handed
// out joins the local set, so two drawings of this sheet cannot get the same one.
void TSheet::MoveKeptLegacyShapes(const std::set<std::int64_t>& taken) {
  if (XlsxKeep == nullptr) return;
  std::set<std::int64_t> used = taken;
  XlsxKeep->MoveLegacyShapes([&](std::int64_t) {
    // Without a drawing group to ask, the number after the highest used one is taken: {1, 4} gives
    // 5 and leaves the gap, an empty set gives 1.
    std::int64_t cluster = used.empty() ? 1 : *used.rbegin() + 1;
    if (ObjectDrawing != nullptr) {
      // Taken from the drawing group, so that no shape added later gets these ids; a cluster the
      // group handed out before the kept drawings were known stays taken by it.
      ObjectDrawing->Group().EnsureDwgGroup();
      // There is one more try than there are used clusters: with two used, three tries, so if each
      // call yields a different cluster, at least one is free.
      if (TEscherDggRecord* dgg = ObjectDrawing->Get_DwgGroupCache()->Dgg)
        for (std::size_t tries = 0; tries <= used.size(); ++tries) {
          std::int32_t drawingId = 0;
          std::int64_t first = 0;
          dgg->GetNewCluster(drawingId, true, kClusterSize, first);
          // Whole-number division turns the first shape id into its cluster: 3072 / 1024 is 3.
          cluster = first / kClusterSize;
          if (used.count(cluster) == 0) break;
        }
    }
    used.insert(cluster);
    return cluster;
  });
}

// Gives the kept threads new ids, then rewrites the note authors that name them, so that notes and
// threads still match.
void TSheet::RenewKeptThreads() {
  if (XlsxKeep == nullptr) return;
  const std::map<std::u16string, std::u16string> ids = RenewThreadIds(*XlsxKeep);
  if (ids.empty()) return;
  // Notes read into the model name their threads by their authors.
  constexpr std::u16string_view kThreadAuthor = u"tc=";
  Notes.ForEach([&](std::int32_t, std::int32_t, TNoteRecord& note) {
    if (!note.Author.starts_with(kThreadAuthor)) return;
    std::u16string id = note.Author.substr(kThreadAuthor.size());
    // The lookup uses upper case: an author "tc={ab12}" is searched as "{AB12}". Only this local
    // id changes; an author whose id is not in the map stays as it was.
    for (char16_t& c : id)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (const auto found = ids.find(id); found != ids.end())
      note.Author = std::u16string(kThreadAuthor) + found->second;
  });
}

std::unique_ptr<TSheet> TSheet::Clone(const TSheet* sheet, TSheetInfo* sheetInfo) {
  return sheet == nullptr ? nullptr : sheet->DoCopyTo(sheetInfo);
}

std::unique_ptr<TSheet> TSheet::DoCopyTo(TSheetInfo* sheetInfo) const {
  // Differing globals are what marks the copy as going into another workbook.
  CheckCanCopy(TargetGlobals(sheetInfo, Globals) != Globals);
  std::unique_ptr<TSheet> copy = NewOfKind(TargetGlobals(sheetInfo, Globals));
  // Set before any content is copied, so that parts cloned with sheetInfo can reach the new sheet.
  // A DestSheet given by the caller is kept. The pointer does not own the sheet.
  if (sheetInfo != nullptr && sheetInfo->DestSheet == nullptr) sheetInfo->DestSheet = copy.get();
  DoRealCopyTo(*copy, sheetInfo, true);
  CopyKindPartsTo(*copy, sheetInfo);
  // Must follow DoRealCopyTo, which replaces Window with a clone of the source's, selection
  // included.
  copy->Window->Set_Selected(false);
  return copy;
}

std::unique_ptr<TSheet> TSheet::CopyMiscData(TSheetInfo* sheetInfo) const {
  CheckCanCopy();
  std::unique_ptr<TSheet> copy = NewOfKind(TargetGlobals(sheetInfo, Globals));
  if (sheetInfo != nullptr) sheetInfo->DestSheet = copy.get();
  DoRealCopyTo(*copy, sheetInfo, false);
  // With copyAll off the column list is skipped, so the default widths are carried over
  // separately.
  copy->Columns->DefColWidth = Columns->DefColWidth;
  copy->Columns->StandardWidth = Columns->StandardWidth;
  return copy;
}

void TSheet::CopyDrawingsTo(TSheet& target, TSheetInfo* sheetInfo, bool copyAll) const {
  // The target's drawings are bound to its own workbook's drawing groups.
  TSheetInfo local(-1, -1, -1, Globals, target.Globals, const_cast<TSheet*>(this), &target, false);
  // The caller's info wins; the local one, from this sheet to target, only serves calls without
  // any.
  TSheetInfo& info = sheetInfo != nullptr ? *sheetInfo : local;
  if (HeaderDrawing != nullptr && target.HeaderDrawing != nullptr)
    target.HeaderDrawing->CopyFrom(0, 0, info, *HeaderDrawing);
  if (copyAll && ObjectDrawing != nullptr && target.ObjectDrawing != nullptr)
    target.ObjectDrawing->CopyFrom(0, 0, info, *ObjectDrawing);
}

void TSheet::DoRealCopyTo(TSheet& target, TSheetInfo* sheetInfo, bool copyAll) const {
  // Cells, rows and columns copied into another workbook take its formats.
  TCopyFormatMap formats(Globals, target.Globals);
  std::unique_ptr<TBOFRecord> bof;
  // The clone comes back as a base pointer, so ownership is released and taken up again as
  // TBOFRecord.
  if (Get_BOF() != nullptr) bof.reset(static_cast<TBOFRecord*>(Get_BOF()->MemberwiseClone().release()));
  target.SetBOF(std::move(bof));
  // Only the presence of an EOF record is carried over; the record itself is new.
  target.SetEOF(Get_EOF() != nullptr ? std::make_unique<TEOFRecord>() : nullptr);
  target.SheetGlobals = SheetGlobals->Clone();
  target.PageSetup = PageSetup->Clone();
  target.BgPic = TBaseRecord::Clone(BgPic.get(), sheetInfo);
  CopyRecordList(BigNames, target.BigNames, sheetInfo);
  target.SheetProtection = SheetProtection->Clone();
  if (copyAll) {
    target.Columns->Clear();
    target.Columns->CopyFrom(*Columns);
    // Runs after CopyFrom, since it adjusts the formats of the columns already in the target.
    // MapCells does the same for cells below.
    formats.MapColumns(*target.Columns);
  }
  target.Scenarios.ScenMan = TBaseRecord::Clone(Scenarios.ScenMan.get(), sheetInfo);
  CopyRecordList(Scenarios.ScenarioList, target.Scenarios.ScenarioList, sheetInfo);
  target.SortAndFilter = SortAndFilter->Clone(sheetInfo);
  if (copyAll) {
    target.Cells->Clear();
    // Tables first: formulas copied into another workbook take the names their tables got there.
    if (ISheetRangePart* tables = target.RangePart(TSheetPartKind::Tables))
      if (ISheetRangePart* source = RangePart(TSheetPartKind::Tables)) tables->CopyFrom(*source, sheetInfo);
    target.Cells->CopyFrom(Cells.get(), sheetInfo);
    formats.MapCells(*target.Cells);
  }
  target.DConn.DCon = TBaseRecord::Clone(DConn.DCon.get(), sheetInfo);
  CopyRecordList(DConn.DConList, target.DConn.DConList, sheetInfo);
  target.Window = Window->Clone();
  if (copyAll) {
    target.CustomViews.Views = std::move(CustomViews.Clone(sheetInfo)->Views);
    CopyRecordList(RRSorts, target.RRSorts, sheetInfo);
    target.MergedCells->CopyFrom(*MergedCells, sheetInfo);
  }
  CopyDrawingsTo(target, sheetInfo, copyAll);
  // After the drawing, which the notes give copies of their boxes.
  if (copyAll) {
    target.Notes.Clear();
    // The const_cast only serves to reach RangePart from a const sheet; the notes act as the
    // source here.
    if (Notes.NoteCount() > 0)
      target.Notes.RangePart().CopyFrom(const_cast<TNoteList&>(Notes).RangePart(), sheetInfo);
  }
  target.LRng = TBaseRecord::Clone(LRng.get(), sheetInfo);
  CopyRecordList(QueryTables.QueryRecords, target.QueryTables.QueryRecords, sheetInfo);
  if (XlsxQueryTables != nullptr) target.XlsxQueryTables = XlsxQueryTables->Clone();
  target.Phonetic = TBaseRecord::Clone(Phonetic.get(), sheetInfo);
  if (copyAll) {
    // Within this statement formats is the target's conditional format part and hides the
    // TCopyFormatMap of the same name.
    if (ISheetRangePart* formats = target.RangePart(TSheetPartKind::ConditionalFormats))
      if (ISheetRangePart* source = RangePart(TSheetPartKind::ConditionalFormats))
        formats->CopyFrom(*source, sheetInfo);
    target.HLinks->CopyFrom(*HLinks);
    target.DataValidation->CopyFrom(DataValidation.get(), sheetInfo);
  }
  // A code name names one sheet only.
  target.CodeName.reset();
  CopyRecordList(WebPub, target.WebPub, sheetInfo);
  target.SheetExt = TBaseRecord::Clone(SheetExt.get(), sheetInfo);
  CopyRecordList(Feat, target.Feat, sheetInfo);
  CopyRecordList(Feat11, target.Feat11, sheetInfo);
  CopyRecordList(UnknownRecords, target.UnknownRecords, sheetInfo);
  if (Get_FutureStorage() != nullptr) target.FutureStorageSlot() = Get_FutureStorage()->Clone();
  target.ExtLst = TFutureStorage::Clone(ExtLst.get());
  // The copy's own shape ids are given once it is in its workbook (MoveKeptLegacyShapes).
  if (copyAll) target.XlsxKeep = XlsxKeep != nullptr ? XlsxKeep->Clone() : nullptr;
}

}  // namespace tabulon
