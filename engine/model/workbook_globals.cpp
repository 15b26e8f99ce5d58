/*
 * Holds the workbook-wide section of a BIFF8 stream: it reads the section record by record,
 * completes what is missing, and measures and writes it again. Saving the whole workbook and
 * saving one sheet share ContentSize and Save, told apart by a sheet index of -1 or above. These
 * two must list the same records, because sheet positions are computed from the sizes before
 * anything is written. Loading ends by supplying required records and unifying borders and fills,
 * which the window and format accessors then rely on. Many optional records are null while their
 * property has its default, and the setters create or drop them.
 */
#include "engine/model/workbook_globals.h"

#include <utility>

#include "engine/core/excel_file.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_group.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/name_record.h"
#include "engine/graphics/color_spaces.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/global_record_saver.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/workbook_loader.h"
#include "engine/records/calc_option_records.h"
#include "engine/records/data_stream.h"
#include "engine/records/encryption_data.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/protection_records.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/palette_record.h"
#include "engine/styles/style_records.h"
#include "engine/styles/table_styles.h"
#include "engine/styles/theme_record.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The id of the record with an empty body that Set_HasMacro(true) creates.
constexpr std::int32_t kObProjId = 0x00D3;
// BOOKBOOL's flag for hiding the borders of unselected tables.
constexpr std::int32_t kHideBorderUnselListsFlag = 0x100;

// The window records a save writes: WINDOW1 leaves itself out of a repeatable save that asks so.
bool WritesWindows(const TSaveData& saveData) { return (saveData.RepeatableOptions & 4) == 0; }

}  // namespace

// The lists start empty, without a window, font or XF record. Accessors such as FirstWindow and
// GetCellFormat need EnsureRequiredRecords to have run, or a load, which calls it. The owner may
// be null; the save options then fall back to fixed answers.
TWorkbookGlobals::TWorkbookGlobals(TExcelFile* owner)
    : owner_(owner),
      fileEncryption_(std::make_unique<TFileEncryption>()),
      boundSheets_(std::make_unique<TBoundSheetList>()),
      workbookProtection_(std::make_unique<TWorkbookProtection>()),
      fonts_(std::make_unique<TFontRecordList>()),
      formats_(std::make_unique<TFormatRecordList>()),
      styleXFs_(std::make_unique<TXFRecordList>()),
      cellXFs_(std::make_unique<TXFRecordList>()),
      dxfs_(std::make_unique<TDXFRecordList>()),
      styles_(std::make_unique<TStyleRecordList>()),
      xlsxTableStyles_(std::make_unique<TXlsxTableStyleRecordList>()),
      references_(std::make_unique<TReferences>()),
      names_(std::make_unique<TNameRecordList>(this)),
      sst_(std::make_unique<TSST>()),
      borders_(std::make_unique<TBorderList>()),
      patterns_(std::make_unique<TPatternList>()),
      functionCache_(std::make_unique<TFunctionCache>()),
      theme_(std::make_unique<TThemeRecord>()),
      tableCache_(std::make_unique<TXlsxTableCache>()) {
  HeaderImageGroup = std::make_unique<TDrawingGroup>(0x0866, 14);
  DrawingGroup = std::make_unique<TDrawingGroup>(0x00EB, 0);
  XlsxPivotCaches = std::make_unique<TXlsxPivotCacheList>();
  // Tables and defined names share one space of names, compared as table names are.
  tableCache_->Set_NameTaken([names = names_.get()](std::u16string_view key) {
    // The function keeps a plain pointer to the name list, so that list object must not be
    // exchanged while the table cache can still ask. Its records may come and go. Each question
    // scans all names, and null slots are passed over.
    for (std::int32_t i = 0; i < names->Get_Count(); ++i)
      if (const TNameRecord* record = names->Get_Item(i);
          record != nullptr && String_FoldsTo(record->Get_Name(), key))
        return true;
    return false;
  });
}

TWorkbookGlobals::~TWorkbookGlobals() {
  // Formulas of names and external references hold tokens of the function cache: they go first.
  names_.reset();
  references_.reset();
}

void TWorkbookGlobals::SetThemeRecord(std::unique_ptr<TThemeRecord> theme) {
  // The slot is never empty.
  theme_ = theme ? std::move(theme) : std::make_unique<TThemeRecord>();
}

// The reference leads into the current theme record, which SetThemeRecord replaces. Copy the
// shared pointer to keep the theme beyond such a call.
const std::shared_ptr<ITheme>& TWorkbookGlobals::Get_Theme() const { return theme_->Theme(); }

void TWorkbookGlobals::AddStylesFutureStorage(std::unique_ptr<TFutureStorageRecord> item) {
  TFutureStorage::Add(stylesFutureStorage_, std::move(item));
}

void TWorkbookGlobals::AddUnknownExtLst(std::unique_ptr<TFutureStorageRecord> item) {
  TFutureStorage::Add(extLstFutureStorage_, std::move(item));
}

// ---------------------------------------------------------------- owner's save options

std::int32_t TWorkbookGlobals::RecalcVersion() const {
  // Without a workbook interface the record read goes back as it was.
  return owner_ == nullptr ? 1 : owner_->Get_RecalcVersion();
}

// ContentSize and Save both ask here, so the size and the stream agree on whether the two macro
// records are present. Without an owner they are kept.
bool TWorkbookGlobals::GetMacroRec() const { return owner_ == nullptr || !owner_->Get_HasXlsxMacroProject(); }

// ---------------------------------------------------------------- sizes

std::int64_t TWorkbookGlobals::TotalSize(const TSaveData& saveData) { return TotalSize(nullptr, saveData); }

// The encryption adds its own record to the section, so its size has to be included when the
// stream will be encrypted; null stands for none.
std::int64_t TWorkbookGlobals::TotalSize(TEncryptionData* encryption, const TSaveData& saveData) {
  return rtl::CheckedAdd(FramingSize(), ContentSize(-1, saveData, encryption));
}

std::int64_t TWorkbookGlobals::TotalRangeSize(std::int32_t sheetIndex, const TSaveData& saveData,
                                              TEncryptionData* encryption) {
  // Only a sheet that exists can be kept.
  boundSheets_->TotalRangeSize(sheetIndex);
  return rtl::CheckedAdd(FramingSize(), ContentSize(sheetIndex, saveData, encryption));
}

// Counts what Save writes, apart from the framing, which the callers add. A record added to or
// removed from one of the two has to change in the other under the same condition, or every
// BOUNDSHEET offset computed from the size points beside its sheet. A sheetIndex below 0 means the
// whole workbook.
std::int64_t TWorkbookGlobals::ContentSize(std::int32_t sheetIndex, const TSaveData& saveData,
                                           TEncryptionData* encryption) {
  const bool whole = sheetIndex < 0;
  const bool macroRec = GetMacroRec();
  const auto record = [](const TBaseRecord* r) -> std::int64_t { return r ? r->TotalSize() : 0; };
  std::int64_t size = 0;
  // Each addition is checked, so a sum too large raises an error instead of wrapping into a small,
  // wrong size.
  const auto add = [&size](std::int64_t part) { size = rtl::CheckedAdd(size, part); };

  add(fileEncryption_->TotalSize());
  if (encryption != nullptr) add(encryption->TotalSize());
  add(TTemplateRecord::GetSize(IsTemplate));
  add(record(CodePage.get()));
  add(LelRecords.Get_TotalSize());
  add(TDSFRecord::StandardSize());
  add(record(Excel9File.get()));
  if (whole) add(boundSheets_->TabIdsTotalSize());
  if (macroRec) {
    add(record(ObProj.get()));
    add(record(ObNoMacros.get()));
  }
  add(record(CodeName.get()));
  add(FnGroups.Get_TotalSize());
  add(record(OleSize.get()));
  add(workbookProtection_->TotalSize());
  // Save calls the window records in any case and relies on them to leave themselves out. The size
  // has to make that decision here.
  if (WritesWindows(saveData)) {
    if (whole) {
      for (const auto& w : Windows) add(record(w.get()));
    } else {
      // A one-sheet stream gets a fresh window record, so a default one is measured in place of
      // those in Windows.
      add(TWindow1Record().TotalSize());
    }
  }
  // BACKUP, HIDEOBJ, DATE1904, CALCPRECISION, REFRESHALL.
  add(5 * TBoolRecord::StandardSize());
  add(record(BookBool.get()));
  add(fonts_->Get_TotalSize());
  add(formats_->Get_TotalSize());
  // This one call covers the style XFs, the cell XFs and their extensions, as SaveAllToStream does
  // when writing; adding cellXFs_ separately would count it twice.
  add(styleXFs_->SizeWithXFExt(*this, *cellXFs_));
  add(dxfs_->Get_TotalSize());
  add(styles_->Get_TotalSize());
  add(TableStyles.Get_TotalSize());
  add(record(Palette.get()));
  add(record(ClrtClient.get()));
  add(PivotCaches.Get_TotalSize());
  add(DocRoute.Get_TotalSize());
  add(UserBViews.Get_TotalSize());
  add(TUsesELFsRecord::StandardSize());
  if (whole) {
    add(boundSheets_->TotalSize());
    add(MetaData.Get_TotalSize());
  } else {
    add(boundSheets_->TotalRangeSize(sheetIndex));
  }
  add(record(MtrSettings.get()));
  add(record(ForceFullCalc.get()));
  add(TGlobalRecordSaver::CountrySize(Country.get()));
  add(references_->TotalSize());
  add(names_->Get_TotalSize());
  add(RtdRecords.Get_TotalSize());
  add(TGlobalRecordSaver::RecalcIdSize(RecalcVersion(), RecalcId.get()));
  // A one-sheet stream carries no drawing groups, so they are neither measured nor written.
  if (whole) {
    add(HeaderImageGroup->TotalSize());
    add(DrawingGroup->TotalSize());
  }
  // The size of the string table depends on whether the save is repeatable, so the flag must be
  // the same here as in the save that follows.
  add(sst_->TotalSize(saveData.Repeatable));
  add(WebPub.Get_TotalSize());
  add(record(WOpt.get()));
  add(record(BookExt.get()));
  add(FeatHeaders.Get_TotalSize());
  add(DConnRecords.Get_TotalSize());
  add(theme_->TotalSize());
  add(record(CompressPictures.get()));
  add(record(Compat12.get()));
  add(record(GuidTypeLib.get()));
  add(OtherRecords.Get_TotalSize());
  return size;
}

// ---------------------------------------------------------------- save

void TWorkbookGlobals::SaveToStream(IDataStream& stream, TSaveData& saveData) { Save(stream, saveData, -1); }

void TWorkbookGlobals::SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t sheetIndex) {
  // Checked before anything is written.
  boundSheets_->TotalRangeSize(sheetIndex);
  // The index passed on is now known to be a sheet, so it is not negative and cannot be mistaken
  // for the -1 that means the whole workbook.
  Save(stream, saveData, sheetIndex);
}

// Writes the section in the order of the file format, from BOF to EOF, and changes none of its
// records. The order of the calls is part of the format: a new record needs its proper place here
// as well as its size in ContentSize.
void TWorkbookGlobals::Save(IDataStream& stream, TSaveData& saveData, std::int32_t sheetIndex) {
  // Comes before the first byte, so a section that is not loaded leaves the stream untouched.
  CheckLoaded();
  const bool whole = sheetIndex < 0;
  const bool macroRec = GetMacroRec();
  TGlobalRecordSaver saver(stream, saveData);
  // Optional records are null when absent, and this helper skips them, just as the size helper
  // counts them as 0.
  const auto save = [&](const TBaseRecord* r) {
    if (r != nullptr) r->SaveToStream(stream, saveData, 0);
  };

  save(Get_BOF());
  fileEncryption_->SaveFirstPart(stream, saveData);
  // A reader needs this record before it can decrypt anything, so it stands near the start and is
  // written raw, already in its final form. The stream has an engine only when the save is
  // encrypted.
  if (TEncryptionEngine* engine = stream.Get_Encryption().Engine()) {
    const std::vector<std::uint8_t> filePass = engine->GetFilePassRecord();
    stream.WriteRaw(filePass, static_cast<std::int32_t>(filePass.size()));
  }
  if (IsTemplate) TTemplateRecord::SaveNewRecord(stream);
  fileEncryption_->SaveSecondPart(stream, saveData);
  save(CodePage.get());
  LelRecords.SaveToStream(stream, saveData, 0);
  TDSFRecord::SaveDSF(stream);
  save(Excel9File.get());
  // The tab ids list every sheet of the workbook, so they would not fit a stream that holds one.
  if (whole) boundSheets_->SaveTabIds(stream);
  if (macroRec) {
    save(ObProj.get());
    save(ObNoMacros.get());
  }
  save(CodeName.get());
  FnGroups.SaveToStream(stream, saveData, 0);
  save(OleSize.get());
  workbookProtection_->SaveToStream(stream, saveData);
  if (whole) {
    for (const auto& w : Windows) save(w.get());
  } else {
    // The stored windows hold tab positions, such as the active sheet, that count all sheets. A
    // new record starts from defaults that suit a single sheet.
    TWindow1Record().SaveToStream(stream, saveData, 0);
  }
  TBackupRecord::SaveRecord(stream, Backup);
  THideObjRecord::SaveRecord(stream, HideObj);
  T1904Record::SaveRecord(stream, Date1904);
  TPrecisionRecord::SaveRecord(stream, PrecisionAsDisplayed);
  TRefreshAllRecord::SaveRecord(stream, RefreshAll);
  save(BookBool.get());
  fonts_->SaveToStream(stream, saveData, 0);
  formats_->SaveToStream(stream, saveData);
  // The style list writes both kinds of XF, its own and the cell list passed in, because the
  // extensions after them concern the two together.
  styleXFs_->SaveAllToStream(stream, saveData, *cellXFs_, *this);
  dxfs_->SaveToStream(stream, saveData, 0);
  styles_->SaveToStream(stream, saveData, 0);
  TableStyles.SaveToStream(stream, saveData, 0);
  save(Palette.get());
  save(ClrtClient.get());
  PivotCaches.SaveToStream(stream, saveData, 0);
  DocRoute.SaveToStream(stream, saveData, 0);
  UserBViews.SaveToStream(stream, saveData, 0);
  TUsesELFsRecord::SaveRecord(stream, UsesElfs);
  if (whole) {
    boundSheets_->SaveToStream(stream, saveData);
    MetaData.SaveToStream(stream, saveData, 0);
  } else {
    boundSheets_->SaveRangeToStream(stream, saveData, sheetIndex);
  }
  save(MtrSettings.get());
  save(ForceFullCalc.get());
  saver.SaveCountry(Country.get());
  // The references precede the names because the formulas of names point into them by index.
  references_->SaveToStream(stream, saveData);
  names_->SaveToStream(stream, saveData, 0);
  RtdRecords.SaveToStream(stream, saveData, 0);
  saver.SaveRecalcId(RecalcVersion(), RecalcId.get());
  if (whole) {
    HeaderImageGroup->SaveToStream(stream, saveData);
    DrawingGroup->SaveToStream(stream, saveData);
  }
  sst_->SaveToStream(stream, saveData);
  WebPub.SaveToStream(stream, saveData, 0);
  save(WOpt.get());
  save(BookExt.get());
  FeatHeaders.SaveToStream(stream, saveData, 0);
  DConnRecords.SaveToStream(stream, saveData, 0);
  theme_->SaveToStream(stream, saveData, 0);
  save(CompressPictures.get());
  save(Compat12.get());
  save(GuidTypeLib.get());
  OtherRecords.SaveToStream(stream, saveData, 0);
  // EOF closes the section; the first sheet's BOF follows it in the stream, which is why the
  // section's total size gives that sheet's offset.
  save(Get_EOF());
}

// ---------------------------------------------------------------- load

void TWorkbookGlobals::LoadFromStream(TGlobalsRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) {
  // Noted now because bof is moved away at the end, while EnsureRequiredRecords must know before
  // that whether a BOF will arrive.
  const bool hadBof = bof != nullptr;
  {
    TWorkbookLoader workbookLoader;
    loader.SetWorkbookLoader(&workbookLoader);
    try {
      // The id is read before the record is loaded, since loading moves the loader on. EOF is
      // loaded like any other record and then ends the loop, so the loop body runs at least once.
      std::int32_t id = 0;
      do {
        id = loader.NextRecordId();
        loader.LoadGlobalsRecord();
      } while (id != kEofId);
    } catch (...) {
      // The workbook loader lives on this stack frame; on an error the outer loader would
      // otherwise be left pointing to a destroyed object.
      loader.SetWorkbookLoader(nullptr);
      throw;
    }
    // Extensions written for other XF records than the ones read would format the wrong cells.
    const bool extensionsMatch = workbookLoader.XFCount == loader.Get_XFCount() &&
                                 workbookLoader.XFChecksum == loader.Get_XFChecksum() &&
                                 workbookLoader.XFExtensions.Count() > 0 &&
                                 loader.Get_BiffVersionSetting() != 1;
    // XFMap exists only if InitBiff8X was called. Without it, or without a match, the extensions
    // are dropped and the XF records keep their plain BIFF8 formatting.
    if (extensionsMatch && XFMap != nullptr) XFMap->AddExt(workbookLoader.XFExtensions, *this);
    // The workbook loader goes now; the loader must not keep it.
    loader.SetWorkbookLoader(nullptr);
  }
  // Supplies a BOF only when the caller passed none. It precedes MakeXFUnique so that XF records
  // added here are unified as well.
  EnsureRequiredRecords(!hadBof);
  styles_->AddBiff8Outlines();
  MakeXFUnique();
  if (hadBof) SetBOF(std::move(bof));
}

// Moves the content rather than copying it: afterwards the source holds this section's former
// string table, references and sheet list, an empty window list and null name slots, and is of no
// further use as a workbook. Merging a section with itself is refused, since it would empty
// itself.
void TWorkbookGlobals::MergeFromPxlGlobals(TWorkbookGlobals& source) {
  if (&source == this) XlsMessages::ThrowException(XlsErr{0});
  if (source.Get_BOF() != nullptr)
    SetBOF(
        std::unique_ptr<TBOFRecord>(static_cast<TBOFRecord*>(source.Get_BOF()->MemberwiseClone().release())));
  std::swap(sst_, source.sst_);
  std::swap(references_, source.references_);
  std::swap(boundSheets_, source.boundSheets_);
  // The source's font numbers continue after this section's last font; its first font replaces
  // this section's default one.
  cellXFs_->MergeFromPxlXF(*source.cellXFs_, fonts_->Get_Count() - 1, source, *this);
  // Must follow the XF merge, which was given the font count from before this call. With one font
  // here it received 1 - 1 = 0; read after this line, the count would include the source's fonts
  // and shift every font number.
  fonts_->MergeFromPxlFont(*source.fonts_);
  fonts_->InvalidateCache();
  // A name list belongs to its globals: the records move, the lists stay.
  names_->Clear();
  // NilRecord takes the record out and leaves its slot, so the index and count stay valid during
  // the loop. Null records are not carried over.
  for (std::int32_t i = 0; i < source.names_->Get_Count(); ++i) {
    std::unique_ptr<TNameRecord> name = source.names_->NilRecord(i);
    if (name != nullptr) names_->Add(std::move(name));
  }
  Windows = std::move(source.Windows);
  // A vector that was moved from has unspecified content by the language rules, so it is emptied
  // explicitly.
  source.Windows.clear();
  std::swap(CodePage, source.CodePage);
  std::swap(Country, source.Country);
}

// Adds only what is absent, so it may run on a loaded, a partly filled or a new section, and
// repeating it is harmless. A caller that sets its own BOF passes false.
void TWorkbookGlobals::EnsureRequiredRecords(bool needsBof) {
  if (needsBof && Get_BOF() == nullptr) SetBOF(TBOFRecord::CreateEmptyWorkbook(4, -1));
  if (Get_EOF() == nullptr) SetEOF(std::make_unique<TEOFRecord>());
  // FirstWindow raises an error without this record, and the active sheet and window options are
  // reached through it.
  if (Windows.empty()) Windows.push_back(std::make_unique<TWindow1Record>());
  cellXFs_->EnsureMinimumCellXFs(*this);
  styleXFs_->EnsureMinimumStyles(*this);
  if (fonts_->Get_Count() == 0) fonts_->AddFont(TTbnFont::Create());
}

// Equal borders or fills can be stored under several indexes, which makes XF records that look
// alike compare as different. Each XF is pointed to the index MakeUnique answers: if that is 3 for
// border 7, an XF with border 7 gets 3. The border and pattern lists stay, so other indexes into
// them remain valid.
void TWorkbookGlobals::MakeXFUnique() {
  for (TXFRecordList* list : {cellXFs_.get(), styleXFs_.get()}) {
    for (std::int32_t i = 0; i < list->Get_Count(); ++i) {
      const TXFRecord* xf = list->Get_Item(i);
      if (xf == nullptr) continue;
      const std::int32_t border = borders_->MakeUnique(xf->BorderIndex);
      const std::int32_t fill = patterns_->MakeUnique(xf->FillIndex);
      // Records that already use the unique indexes are left alone, which saves invalidating the
      // list's cache for them.
      if (border == xf->BorderIndex && fill == xf->FillIndex) continue;
      // The change goes through the list because its cache depends on the content of the records;
      // writing to the record directly would leave it filed under its old value.
      list->InvalidateCache(i, [border, fill](TXFRecord& r) {
        // The record also remembers its own hash code, which has to be dropped along with the old
        // indexes.
        r.InvalidateCachedHashCode();
        r.BorderIndex = border;
        r.FillIndex = fill;
      });
    }
  }
}

// Has to be called before LoadFromStream if XF extensions are to be applied, because the load
// skips them while XFMap is null. Calling it again replaces the earlier map.
void TWorkbookGlobals::InitBiff8X() { XFMap = std::make_unique<TBiff8XFMap>(*styleXFs_, *cellXFs_); }

// The BookBool setters call this first. The getters do not, so reading a property never adds a
// record to the file.
void TWorkbookGlobals::EnsureBookBool() {
  if (BookBool == nullptr) BookBool = std::make_unique<TBookBoolRecord>();
}

// ---------------------------------------------------------------- sheets

std::int32_t TWorkbookGlobals::Get_SheetCount() const { return boundSheets_->Get_Count(); }

std::u16string TWorkbookGlobals::GetSheetName(std::int32_t index) const {
  return boundSheets_->Get_Records().GetSheetName(index);
}

void TWorkbookGlobals::SetSheetName(std::int32_t index, const std::u16string& name) {
  boundSheets_->SetSheetName(index, name);
}

TXlsSheetVisible TWorkbookGlobals::GetSheetVisible(std::int32_t index) const {
  return boundSheets_->Get_Records().GetSheetVisible(index);
}

void TWorkbookGlobals::SetSheetVisible(std::int32_t index, TXlsSheetVisible value) {
  boundSheets_->Get_Records().SetSheetVisible(index, value);
}

std::int32_t TWorkbookGlobals::SheetOptionFlags(std::int32_t index) const {
  return boundSheets_->Get_Records().Get_Item(index)->Get_OptionFlags();
}

// An offset of 0xFFFFFFFF is the largest accepted. A refusal comes before the record changes, so
// its former offset remains.
void TWorkbookGlobals::SheetSetOffset(std::int32_t index, std::int64_t offset) {
  // The BOF position is a 32-bit field: a larger one would point into the wrong sheet.
  if (offset < 0 || offset > 0xFFFFFFFFLL) rtl::RaiseIntOverflow();
  boundSheets_->Get_Records().Get_Item(index)->SetOffset(offset);
}

std::u16string TWorkbookGlobals::SheetRelationshipId(std::int32_t index) const {
  return boundSheets_->Get_Records().Get_Item(index)->RelationshipId;
}

// The sheet list and the tab id list run in parallel, so both grow by one entry in the same call.
void TWorkbookGlobals::AddBoundSheetFromFile(std::int32_t tabId, std::unique_ptr<TBoundSheetRecord> record) {
  boundSheets_->AddFromFile(std::move(record));
  boundSheets_->AddTabIdFromFile(static_cast<std::uint32_t>(tabId));
}

// Inserting 3 sheets at position 2 places them at 2, 3 and 4. The references are renumbered once
// for the whole block, so the count passed there must equal the number of sheets inserted.
void TWorkbookGlobals::InsertSheets(std::int32_t position, std::int32_t optionFlags, std::int32_t count,
                                    const std::u16string& defaultName) {
  for (std::int32_t k = 0; k < count; ++k)
    boundSheets_->InsertSheet(rtl::CheckedAdd(position, k), optionFlags, defaultName);
  references_->InsertSheets(position, count);
}

// All refusals come before the first change. With 5 sheets and a count of 2 the last valid first
// is 5 - 2 = 3; comparing with the difference avoids the overflow that first + count could have. A
// count of 0 passes and removes no sheet.
void TWorkbookGlobals::DeleteSheets(std::int32_t first, std::int32_t count, INameReferenceWalker& walker) {
  if (Get_HasMacro()) XlsMessages::ThrowException(XlsErr{47});
  // Checked whole before the first change.
  if (first < 0 || count < 0 || first > Get_SheetCount() - count)
    XlsMessages::ThrowException(XlsErr{34}, {first, 0, Get_SheetCount()});
  // The index stays the same because each removal moves the next sheet down: first 1 with count 2
  // removes the sheets that were at 1 and 2.
  for (std::int32_t k = 0; k < count; ++k) boundSheets_->DeleteSheet(first);
  // A negative count tells the references that the sheets go away. The names follow afterwards,
  // and the walker gives them access to the formulas that refer to names.
  references_->InsertSheets(first, -count);
  names_->DeleteSheets(first, count, walker);
}

// ---------------------------------------------------------------- windows

void TWorkbookGlobals::AddNewWindow1() { Windows.push_back(nullptr); }

// AddNewWindow1 leaves a null placeholder in the list, so an entry alone is not enough. The active
// sheet, the first visible tab and the window options all pass through this check.
TWindow1Record& TWorkbookGlobals::FirstWindow() const {
  if (Windows.empty() || Windows.front() == nullptr) rtl::RaiseRangeError();
  return *Windows.front();
}

std::int32_t TWorkbookGlobals::Get_ActiveSheet() const { return FirstWindow().Get_ActiveSheet(); }
void TWorkbookGlobals::Set_ActiveSheet(std::int32_t value) { FirstWindow().Set_ActiveSheet(value); }
std::int32_t TWorkbookGlobals::GetFirstSheetVisible() const { return FirstWindow().Get_FirstSheetVisible(); }
void TWorkbookGlobals::SetFirstSheetVisible(std::int32_t value) {
  FirstWindow().Set_FirstSheetVisible(value);
}

// The mask 0x3B hides the other bits of the record; Set_WindowOptions uses the same mask, so a
// value read here can be written back unchanged.
std::int32_t TWorkbookGlobals::Get_WindowOptions() const { return FirstWindow().Get_Options() & 0x3B; }

void TWorkbookGlobals::Set_WindowOptions(std::int32_t flags) {
  TWindow1Record& w = FirstWindow();
  // In the low byte, 0xC4 is the exact complement of 0x3B: those bits are kept and only the others
  // come from flags. Options 0x44 with flags 0xFF give 0x44 | 0x3B = 0x7F.
  w.Set_Options((w.Get_Options() & 0xC4) | (flags & 0x3B));
}

// ---------------------------------------------------------------- styles

TTbnFormat TWorkbookGlobals::GetStyleFormat(std::int32_t xf) const {
  // An index outside the list reads as format 0 instead of failing. Record 0 must therefore exist,
  // which EnsureRequiredRecords sees to.
  if (xf < 0 || xf >= styleXFs_->Get_Count()) xf = 0;
  return styleXFs_->Get_Item(xf)->TbnFormat(*styles_, *fonts_, *patterns_, *borders_, *formats_);
}

TTbnFormat TWorkbookGlobals::GetCellFormat(std::int32_t xf) const {
  // Cells with an unknown format index show the default cell format, by the same rule as for
  // styles.
  if (xf < 0 || xf >= cellXFs_->Get_Count()) xf = 0;
  return cellXFs_->Get_Item(xf)->TbnFormat(*styles_, *fonts_, *patterns_, *borders_, *formats_);
}

TTbnFont TWorkbookGlobals::GetDefaultFont() const {
  // The default font is that of cell format 0. Only when there is no such record does the first
  // font stand in.
  if (cellXFs_->Get_Count() == 0 || cellXFs_->Get_Item(0) == nullptr) return fonts_->GetFont(0);
  return fonts_->GetFont(cellXFs_->Get_Item(0)->GetActualFontIndex(*fonts_));
}

// Returns the index of the style XF. A style that exists under the name is replaced in place, so
// its index stays valid; otherwise a record is appended. The name itself is not registered here,
// so the caller has to tie a new index to it.
std::int32_t TWorkbookGlobals::AddStyleFormat(const TTbnFormat& format, const std::u16string& styleName) {
  TTbnFormat styleFormat = format;
  styleFormat.IsStyle = true;
  const std::int32_t xf = styles_->GetStyle(styleName);
  if (xf >= 0 && xf < styleXFs_->Get_Count()) {
    std::unique_ptr<TXFRecord> record = TXFRecord::Create(styleFormat, *this, false, xf == 0);
    // Taken before the move below empties the unique pointer; the list owns the record from then
    // on.
    const TXFRecord* added = record.get();
    styleXFs_->SetThis(xf, std::move(record));
    // Cell formats based on the style hold their own copies of its settings, so they are updated
    // after the style record has been replaced.
    cellXFs_->UpdateChangedStyleInCellXF(xf, added, false);
    return xf;
  }
  styleXFs_->Add(TXFRecord::Create(styleFormat, *this, false, false));
  return styleXFs_->Get_Count() - 1;
}

// The index returned belongs to this workbook and may differ from sourceIndex: an equal record
// already present is used instead of adding a second one. A source of another globals class makes
// the reference cast throw.
std::int32_t TWorkbookGlobals::AddDXFCopyFrom(TCoreWorkbookGlobals& source, std::int32_t sourceIndex) {
  TDXFRecordList& sourceList = dynamic_cast<TWorkbookGlobals&>(source).Get_DXFs();
  const TDXFRecord* original = sourceList.Get_Item(sourceIndex);
  std::unique_ptr<TBaseRecord> copy = TBaseRecord::Clone(original, nullptr);
  // Clone returns the base type, so ownership is handed over by release and a cast to the type
  // that was cloned.
  std::unique_ptr<TDXFRecord> dxf(static_cast<TDXFRecord*>(copy.release()));
  bool existed = false;
  return dxfs_->AddIfNotExists(dxf, existed);
}

// ---------------------------------------------------------------- palette

const TPaletteRecord& TWorkbookGlobals::PaletteOrDefault() const {
  // Reading falls back on the shared default without creating a record, so a workbook without its
  // own palette stays that way.
  return Palette ? *Palette : TPaletteRecord::DefaultPalette();
}

std::int64_t TWorkbookGlobals::GetLongColorPalette(std::int32_t index, std::int64_t defaultColor) const {
  // Only this getter answers with a fallback for a bad index; the RGB and Lab getters pass the
  // index on as it is.
  if (index < 0 || index >= TPaletteRecord::Get_Count()) return defaultColor;
  return PaletteOrDefault().GetColor(index);
}

TUIColor TWorkbookGlobals::GetRgbColorPalette(std::int32_t index) const {
  return PaletteOrDefault().GetRgbColor(index);
}

const TLabColor& TWorkbookGlobals::GetLabColorPalette(std::int32_t index) const {
  return PaletteOrDefault().GetLabColor(index);
}

bool TWorkbookGlobals::PaletteContainsColor(TUIColor color) const {
  return PaletteOrDefault().ContainsColor(color);
}

void TWorkbookGlobals::SetColorPalette(std::int32_t position, TUIColor color) {
  // The first change starts from a full standard palette, so the positions not set keep their
  // standard colors.
  if (Palette == nullptr) Palette = TPaletteRecord::CreateStandard();
  Palette->SetColor(position, color);
}

// ---------------------------------------------------------------- properties in optional records

void TWorkbookGlobals::Set_HasMacro(bool value) {
  // Switching on keeps a record that is already there, with its content. Switching off removes
  // both macro records, so a later switching on starts from an empty body.
  if (value) {
    if (ObProj == nullptr) ObProj = std::make_unique<TxBaseRecord>(kObProjId, std::vector<std::uint8_t>{});
    return;
  }
  ObProj.reset();
  ObNoMacros.reset();
}

std::u16string TWorkbookGlobals::Get_CodeName() const { return CodeName ? CodeName->Get_SheetName() : u""; }

void TWorkbookGlobals::Set_CodeName(const std::u16string& value) {
  // An empty name drops the record, and the getter returns an empty text for a missing one, so the
  // two agree.
  if (value.empty()) {
    CodeName.reset();
    return;
  }
  CodeName = std::make_unique<TCodeNameRecord>(value);
}

bool TWorkbookGlobals::Get_SaveExternalLinkValues() const {
  // A missing record means true here, yet false for the border flag and 0 for the link updates
  // below.
  return BookBool == nullptr || BookBool->Get_SaveExternalLinkValues();
}

void TWorkbookGlobals::Set_SaveExternalLinkValues(bool value) {
  EnsureBookBool();
  BookBool->Set_SaveExternalLinkValues(value);
}

bool TWorkbookGlobals::Get_HideBorderUnselLists() const {
  return BookBool != nullptr && BookBool->GetFlag(kHideBorderUnselListsFlag);
}

void TWorkbookGlobals::Set_HideBorderUnselLists(bool value) {
  EnsureBookBool();
  BookBool->SetFlag(kHideBorderUnselListsFlag, value);
}

std::int32_t TWorkbookGlobals::Get_UpdateLinks() const { return BookBool ? BookBool->Get_UpdateLinks() : 0; }

void TWorkbookGlobals::Set_UpdateLinks(std::int32_t value) {
  EnsureBookBool();
  BookBool->Set_UpdateLinks(value);
}

std::int32_t TWorkbookGlobals::Get_MultithreadRecalc() const {
  return MtrSettings ? MtrSettings->Get_NumberOfThreads() : -1;
}

void TWorkbookGlobals::Set_MultithreadRecalc(std::int32_t value) {
  // Any negative number removes the record, and the getter then reports -1. Zero is stored as a
  // thread count and is not the same as no setting.
  if (value < 0) {
    MtrSettings.reset();
    return;
  }
  if (MtrSettings == nullptr) MtrSettings = std::make_unique<TMTRSettingsRecord>();
  MtrSettings->Set_NumberOfThreads(value);
}

bool TWorkbookGlobals::Get_ForceFullRecalc() const {
  return ForceFullCalc && ForceFullCalc->Get_FullRecalc();
}

void TWorkbookGlobals::Set_ForceFullRecalc(bool value) {
  // No record already reads as false, so false is stored by removing it; a record written by this
  // setter always says true.
  if (!value) {
    ForceFullCalc.reset();
    return;
  }
  if (ForceFullCalc == nullptr) ForceFullCalc = std::make_unique<TForceFullCalculationRecord>();
  ForceFullCalc->Set_FullRecalc(true);
}

bool TWorkbookGlobals::Get_AutoCompressPictures() const {
  return CompressPictures && CompressPictures->Get_Compression();
}

void TWorkbookGlobals::Set_AutoCompressPictures(bool value) {
  if (!value) {
    CompressPictures.reset();
    return;
  }
  if (CompressPictures == nullptr) CompressPictures = std::make_unique<TCompressPicturesRecord>();
  CompressPictures->Set_Compression(true);
}

bool TWorkbookGlobals::Get_CheckCompatibility() const {
  // The default is the reverse of the two settings above: no record means that the check is on.
  return Compat12 == nullptr || Compat12->Get_CompatCheck();
}

void TWorkbookGlobals::Set_CheckCompatibility(bool value) {
  // True therefore removes the record, and one is created only to store false.
  if (value) {
    Compat12.reset();
    return;
  }
  if (Compat12 == nullptr) Compat12 = std::make_unique<TCompat12Record>();
  Compat12->Set_CompatCheck(false);
}

void TWorkbookGlobals::FixBSEPositions() {
  // Either group may be null here, in which case the other is still fixed.
  if (DrawingGroup != nullptr) DrawingGroup->FixBSEPositions();
  if (HeaderImageGroup != nullptr) HeaderImageGroup->FixBSEPositions();
}

// Sorts the pictures of both groups, each within its own store. A missing group or a group without
// a store is passed over. Sorting changes positions in the store, so anything that holds such
// positions has to be brought up to date afterwards.
void TWorkbookGlobals::SortPictureStores() {
  for (TDrawingGroup* group : {DrawingGroup.get(), HeaderImageGroup.get()})
    if (TEscherBStoreRecord* store = group == nullptr ? nullptr : group->Get_BStore())
      store->ContainedRecords.Sort();
}

}  // namespace tabulon
