#include "engine/model/workbook.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/charts/tbn_chart.h"
#include "engine/condfmt/cf_list.h"
#include "engine/core/core_errors.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/name_record.h"
#include "engine/formula/tokens_to_biff8.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/code_names.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/kept_threads.h"
#include "engine/model/name_record_list.h"
#include "engine/model/name_reference_walk.h"
#include "engine/model/references.h"
#include "engine/model/row_col_size.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_guid.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/workbook_record_loader.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/records/data_stream.h"
#include "engine/records/encryption_data.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/protection.h"
#include "engine/styles/style_records.h"
#include "engine/styles/theme_record.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/tables/xlsx_table.h"

namespace tabulon {

namespace {

constexpr std::int32_t kGlobalsBofType = 0x0005;
constexpr std::int32_t kWorksheetBofType = 0x0010;
constexpr std::int32_t kChartBofType = 0x0020;
constexpr std::int32_t kMacroSheetBofType = 0x0040;

[[noreturn]] void RaiseWorkbookInvalid() { XlsMessages::ThrowException(XlsErr{4}); }

}  // namespace

TWorkbook::TWorkbook(TExcelFile* owner, TFileProps* fileProps)
    : FileProps(fileProps),
      owner_(owner),
      globals_(std::make_unique<TWorkbookGlobals>(owner)),
      sheets_(std::make_unique<TSheetList>()) {}

TWorkbook::~TWorkbook() {
  // Sheets point at the globals: they go first.
  sheets_.reset();
  globals_.reset();
}

void TWorkbook::MergeFromPxlWorkbook(TWorkbook& other) {
  globals_->MergeFromPxlGlobals(*other.globals_);
  const std::int32_t count = std::min(sheets_->Get_Count(), other.sheets_->Get_Count());
  for (std::int32_t i = 0; i < count; ++i)
    sheets_->Get_Item(i)->MergeFromPxlSheet(*other.sheets_->Get_Item(i));
}

void TWorkbook::NewFile() {
  sheets_.reset();
  globals_.reset();
  sheets_ = std::make_unique<TSheetList>();
  globals_ = std::make_unique<TWorkbookGlobals>(owner_);
  globalsLoaded_ = false;
}

// ---------------------------------------------------------------- sheet questions

bool TWorkbook::IsWorkSheet(std::int32_t index) const {
  return dynamic_cast<TWorkSheet*>(sheets_->Get_Item(index)) != nullptr;
}

std::int32_t TWorkbook::SheetType(std::int32_t index) const {
  return sheets_->Get_Item(index)->Get_SheetType();
}

TWorkSheet& TWorkbook::WorkSheets(std::int32_t index) const {
  auto* sheet = dynamic_cast<TWorkSheet*>(sheets_->Get_Item(index));
  if (sheet == nullptr) throw EInvalidCast();
  return *sheet;
}

bool TWorkbook::FindSheet(const std::u16string& name, std::int32_t& index) const {
  index = globals_->Get_BoundSheets().Get_SheetNames().Get_Item(name);
  return index >= 0;
}

std::int32_t TWorkbook::Get_ActiveSheet() const { return globals_->Get_ActiveSheet(); }

void TWorkbook::Set_ActiveSheet(std::int32_t index) {
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i) sheets_->Get_Item(i)->Window->Set_Selected(false);
  globals_->SetFirstSheetVisible(0);
  globals_->Set_ActiveSheet(index);
  sheets_->Get_Item(index)->Window->Set_Selected(true);
}

bool TWorkbook::Get_IsXltTemplate() const { return globals_->IsTemplate; }
void TWorkbook::Set_IsXltTemplate(bool value) { globals_->IsTemplate = value; }
bool TWorkbook::Get_R1C1() const { return !globals_->CalcOptions.RefModeA1; }
void TWorkbook::Set_R1C1(bool value) { globals_->CalcOptions.RefModeA1 = !value; }

// ---------------------------------------------------------------- loading

void TWorkbook::SetEmptySheetTemplate(ITemplateSheetLoaderFactory* factory, std::int32_t version) {
  templateLoaders_ = factory;
  templateVersion_ = version;
}

void TWorkbook::LoadFromStream(TWorkbookRecordLoader& loader, TProtection* protection) {
  globalsLoaded_ = false;
  // Fill positions 0 and 1 are reserved (none, gray 12.5%): an XF read from the file names its fill
  // by that numbering.
  globals_->Get_Patterns().EnsureRequiredFills();
  LoadBinWorkbook(loader);
  // A stream cut short leaves BOUNDSHEETs without their sheets; saving such a model would point
  // them at sheets that do not exist.
  if (sheets_->Get_Count() < globals_->Get_SheetCount()) RaiseWorkbookInvalid();
  EndLoading(protection, &loader.Get_Encryption());
}

std::unique_ptr<TSheet> TWorkbook::NewEmptyWorkSheet() {
  if (templateLoaders_ != nullptr)
    return TWorkSheet::CreateFromData(globals_.get(), *templateLoaders_, templateVersion_);
  auto sheet = std::make_unique<TWorkSheet>(globals_.get(), NewSheetGuid());
  sheet->EnsureRequiredRecords();
  return sheet;
}

void TWorkbook::AddEmptySheetsUpTo(std::int32_t count) {
  while (sheets_->Get_Count() < count) sheets_->Add(NewEmptyWorkSheet());
}

bool TWorkbook::MoveToNextSheet(IWorkbookVirtualReader* reader, std::int32_t& nextIndex) {
  nextIndex = sheets_->Get_Count();
  if (reader == nullptr) return true;
  const std::u16string next = reader->Get_NextSheetName();
  if (reader->Get_Finished() || next.empty()) {
    AddEmptySheetsUpTo(globals_->Get_SheetCount());
    return false;
  }
  const std::int32_t wanted = globals_->Get_BoundSheets().Get_SheetNames().GetSheet(next);
  if (wanted < sheets_->Get_Count()) XlsMessages::ThrowException(XlsErr{88}, {next});
  AddEmptySheetsUpTo(wanted);
  nextIndex = wanted;
  reader->ClearStopped();
  return true;
}

void TWorkbook::LoadBinWorkbook(TWorkbookRecordLoader& loader) {
  IWorkbookVirtualReader* reader = loader.HasVirtualReader() ? loader.Get_VirtualReader() : nullptr;
  bool virtualStarted = false;
  loader.ReadHeader();
  while (!loader.Get_Eof() && loader.Get_RecordHeader().Id != 0) {
    const std::int32_t id = loader.Get_RecordHeader().Id;
    std::unique_ptr<TBOFRecord> bof = loader.LoadBOFRecord();
    if (id != kBofId && !virtualStarted) {
      if (id != kEofId) RaiseWorkbookInvalid();
    } else {
      if (virtualStarted) {
        loader.SwitchSheet();
        const std::int32_t before = sheets_->Get_Count();
        std::int32_t next = 0;
        if (!MoveToNextSheet(reader, next)) break;
        if (next > before || bof == nullptr) {
          loader.MoveToSheet(next, *globals_);
          loader.ReadHeader();
          bof = loader.LoadBOFRecord();
          if (bof == nullptr) RaiseWorkbookInvalid();
        }
      }
      loader.Set_CurrentSheetIndex(sheets_->Get_Count());
      const std::int32_t type = bof->Get_BOFType();
      if (type == kGlobalsBofType) {
        globals_->LoadFromStream(loader, std::move(bof));
        globalsLoaded_ = true;
        if (reader != nullptr) {
          reader->StartReading();
          virtualStarted = true;
        }
      } else {
        // A file of one worksheet has no globals section: its cells are reported from the start.
        if (reader != nullptr && !virtualStarted && !globalsLoaded_) {
          globalsLoaded_ = true;
          reader->StartReading();
          virtualStarted = true;
        }
        std::unique_ptr<TSheet> sheet;
        if (type == kWorksheetBofType) {
          sheet = std::make_unique<TWorkSheet>(globals_.get(), NewSheetGuid());
        } else if (type == kMacroSheetBofType) {
          sheet = std::make_unique<TMacroSheet>(globals_.get(), NewSheetGuid());
        } else if (type == kChartBofType && loader.ReadsCharts()) {
          sheet = std::make_unique<TTbnChart>(globals_.get(), NewSheetGuid());
        } else {
          // Sheets of other kinds, and the charts of older formats: kept whole as read.
          sheet = std::make_unique<TTbnUnsupportedSheet>(globals_.get(), NewSheetGuid());
        }
        TSheet* s = sheet.get();
        sheets_->Add(std::move(sheet));
        s->LoadFromStream(loader, std::move(bof));
      }
      if (reader != nullptr && virtualStarted) {
        if (reader->Get_Finished()) {
          AddEmptySheetsUpTo(globals_->Get_SheetCount());
          break;
        }
        // Only a sheet has cells to report: a flush after the globals would replace the sheet the
        // start handler chose with the first one.
        if (type != kGlobalsBofType && !reader->Get_StopReading()) reader->Flush(sheets_->Get_Count());
      }
    }
    const std::int32_t bound = globals_->Get_SheetCount();
    if (bound > 0 && bound <= sheets_->Get_Count()) break;
  }
}

void TWorkbook::EndLoading(TProtection* protection, TEncryptionData* encryption) {
  globals_->Get_SST().ClearIndexData();
  // A drawing kept as read (a chart sheet's) refers to pictures by the numbers read: the stores
  // then keep the order read.
  bool keptDrawing = false;
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i) {
    TSheet* sheet = sheets_->Get_Item(i);
    sheet->DeleteEmptyRowRecords();
    keptDrawing = keptDrawing || sheet->Drawing.Get_Count() > 0 || sheet->HeaderImages.Get_Count() > 0;
  }
  if (!keptDrawing) globals_->SortPictureStores();
  // A file opened with a password is saved with it again unless the caller changes it.
  if (protection != nullptr && encryption != nullptr && encryption->Engine() != nullptr)
    protection->OpenPassword = encryption->Password;
  globalsLoaded_ = true;
}

// ---------------------------------------------------------------- saving

void TWorkbook::FixNames() {
  // A save keeps every defined name, used or not: a name no formula refers to may still be what a
  // macro, a link from another file or the user looks up. Nothing needs fixing before the write.
}

void TWorkbook::FixCodeNames() {
  if (!globals_->Get_HasMacro()) return;
  std::vector<std::u16string> names;
  std::vector<std::u16string> codeNames;
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i) {
    names.push_back(globals_->GetSheetName(i));
    codeNames.push_back(sheets_->Get_Item(i)->Get_CodeName());
  }
  tabulon::FixCodeNames(globals_->Get_CodeName(), names, codeNames);
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i) {
    TSheet* sheet = sheets_->Get_Item(i);
    if (sheet->Get_CodeName() != codeNames[static_cast<std::size_t>(i)])
      sheet->Set_CodeName(codeNames[static_cast<std::size_t>(i)]);
  }
}

void TWorkbook::CheckSheetVisible() const {
  bool visible = false;
  for (std::int32_t i = sheets_->Get_Count() - 1; i >= 0; --i) {
    if (globals_->GetSheetVisible(i) == TXlsSheetVisible::Visible) {
      visible = true;
    } else if (sheets_->Get_Item(i)->Window->Get_Selected()) {
      XlsMessages::ThrowException(XlsErr{41});
    }
  }
  if (!visible) XlsMessages::ThrowException(XlsErr{42});
}

void TWorkbook::FixSheetVisible() {
  CheckSheetVisible();
  std::int32_t firstVisible = 0;
  while (globals_->GetSheetVisible(firstVisible) != TXlsSheetVisible::Visible) ++firstVisible;
  const std::int32_t tab = globals_->GetFirstSheetVisible();
  if (tab < 0 || tab >= sheets_->Get_Count() || globals_->GetSheetVisible(tab) != TXlsSheetVisible::Visible)
    globals_->SetFirstSheetVisible(firstVisible);
}

void TWorkbook::FixSheets() {
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i) {
    TSheet* sheet = sheets_->Get_Item(i);
    sheet->DeleteEmptyRowRecords();
    sheet->FixNotes();
    sheet->ConditionalFormatList->FixPriorities();
    if (sheet->ObjectDrawing != nullptr) {
      RowColSize sizes(100, 1, 1, *sheet);
      sheet->ObjectDrawing->FixRadioButtons(owner_, i, sizes);
    }
  }
}

void TWorkbook::FixBlockMembers() {
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i)
    if (TSheet* sheet = sheets_->Get_Item(i); sheet->Cells != nullptr)
      sheet->Cells->MembersWithoutBlockToValues();
}

void TWorkbook::FixTheme() { globals_->Get_ThemeRecord().CalcData(owner_, IThemePackageWriter::Writer()); }

void TWorkbook::FixPivotTables() {
  // Caches of binary files stay as the records read. Open XML pivot tables without a cache are not
  // written, and the caches no pivot table uses (unless timelines use them) go.
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i)
    if (TSheet* sheet = sheets_->Get_Item(i); sheet->PivotTables != nullptr)
      sheet->PivotTables->MarkUsedCacheIds();
  globals_->XlsxPivotCaches->RemoveUnusedCaches();
}

void TWorkbook::PrepareToSave() {
  FixTheme();
  FixNames();
  FixCodeNames();
  FixSheets();
  FixPivotTables();
  globals_->Get_Styles().SortOptional();
  globals_->FixBSEPositions();
  FixSheetVisible();
}

std::int64_t TWorkbook::FixBoundSheetsOffset(TEncryptionData* encryption, const TSaveData& saveData) {
  globals_->Get_SST().FixRefs();
  std::int64_t offset = globals_->TotalSize(encryption, saveData);
  if (globals_->Get_SheetCount() != sheets_->Get_Count()) RaiseWorkbookInvalid();
  const std::vector<std::int32_t> entries =
      globals_->Get_References().LocalSheetEntries(sheets_->Get_Count());
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i) {
    // BOUNDSHEET holds a 32-bit position: a larger one would point into the wrong place.
    if (offset > 0xFFFFFFFFLL) RaiseIntOverflow();
    globals_->SheetSetOffset(i, offset);
    // Measured at the place the sheet is written at, as table references take their size there.
    const TBiff8PlaceScope place(TBiff8FormulaPlace{saveData.ExcelFile, i + 1, 0, &entries});
    offset += sheets_->Get_Item(i)->TotalSize(saveData);
  }
  return offset;
}

void TWorkbook::SaveToStream(IDataStream& stream, TSaveData& saveData) {
  PrepareToSave();
  FixBlockMembers();
  // From the sizing to the last byte written nothing changes: each drawing is planned once.
  const TEscherSavePass pass;
  stream.ExpectSize(FixBoundSheetsOffset(&stream.Get_Encryption(), saveData));
  globals_->SaveToStream(stream, saveData);
  sheets_->SaveToStream(stream, saveData);
}

void TWorkbook::SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t sheetIndex,
                                  const TXlsCellRange& range) {
  FixNames();
  FixCodeNames();
  FixSheets();
  FixBlockMembers();
  globals_->Get_SST().FixRefs();
  if (globals_->Get_SheetCount() != sheets_->Get_Count()) RaiseWorkbookInvalid();
  const std::int64_t offset = globals_->TotalRangeSize(sheetIndex, saveData, &stream.Get_Encryption());
  if (offset > 0xFFFFFFFFLL) RaiseIntOverflow();
  globals_->SheetSetOffset(sheetIndex, offset);
  globals_->SaveRangeToStream(stream, saveData, sheetIndex);
  TSheet* sheet = sheets_->Get_Item(sheetIndex);
  saveData.CurrentSheet = sheet;
  const std::vector<std::int32_t> entries =
      globals_->Get_References().LocalSheetEntries(sheets_->Get_Count());
  const TBiff8PlaceScope place(TBiff8FormulaPlace{saveData.ExcelFile, sheetIndex + 1, 0, &entries});
  sheet->SaveRangeToStream(stream, saveData, range);
}

// ---------------------------------------------------------------- editing

void TWorkbook::CheckSheetIndex(std::int32_t index) const {
  if (index < 0 || index >= sheets_->Get_Count())
    XlsMessages::ThrowException(XlsErr{34}, {index, 0, sheets_->Get_Count() - 1});
}

void TWorkbook::InsertSheets(bool copyNames, std::int32_t copyFrom, TWorkbook* sourceWorkbook,
                             std::int32_t sheetCount, std::int32_t position) {
  TWorkbook* source = sourceWorkbook == nullptr || copyFrom == -1 ? this : sourceWorkbook;
  if (copyFrom >= source->sheets_->Get_Count())
    XlsMessages::ThrowException(XlsErr{34}, {copyFrom, -1, source->sheets_->Get_Count() - 1});
  if (position < 0 || position > sheets_->Get_Count())
    XlsMessages::ThrowException(XlsErr{34}, {position, 0, sheets_->Get_Count()});
  if (sheetCount <= 0) return;
  const bool copying = copyFrom >= 0;
  TSheet* sourceSheet = copying ? source->sheets_->Get_Item(copyFrom) : nullptr;
  // Refused before anything changes.
  if (copying) sourceSheet->CheckCanCopy(source != this);
  if (copying && source != this && sourceSheet->XlsxKeep != nullptr &&
      !ThreadPersons(*sourceSheet->XlsxKeep).empty())
    if (const std::u16string refusal =
            PersonsCarryRefusal(globals_->KeptPackageParts.get(), source->globals_->KeptPackageParts.get());
        !refusal.empty())
      throw ETabulonException(refusal);
  // Sheet positions of another workbook mean nothing here: its formulas and names are mapped as
  // they are copied (sheets found by name), and nothing is moved to the copy afterwards.
  const bool sameBook = source == this;
  const std::int32_t optionFlags =
      copying ? source->globals_->Get_BoundSheets().Get_Records().Get_Item(copyFrom)->Get_OptionFlags() : 0;
  // The source's place once the new sheets are in.
  const std::int32_t sourceIndex =
      copying && source == this && position <= copyFrom ? copyFrom + sheetCount : copyFrom;
  const bool fromOtherBook = copying && source != this;
  const std::u16string defaultName =
      fromOtherBook ? source->globals_->GetSheetName(copyFrom) : XlsMessages::GetString(XlsErr{46});
  // Workbook names that refer to the copied sheet go with it; asked before any sheet moves (the
  // references of a copy put in front of its source would name the sheet after it).
  TNameRecordList& sourceNames = source->globals_->Get_Names();
  std::vector<bool> followsCopy;
  if (copying && copyNames && source->owner_ != nullptr) {
    followsCopy.resize(static_cast<std::size_t>(sourceNames.Get_Count()));
    for (std::int32_t i = 0; i < sourceNames.Get_Count(); ++i) {
      const TNameRecord* name = sourceNames.Get_Item(i);
      followsCopy[static_cast<std::size_t>(i)] = name != nullptr && name->Sheet < 0 && !name->IsAddin() &&
                                                 name->RefersToSheet(*source->owner_) == copyFrom;
    }
  }
  TBoundSheetList& bound = globals_->Get_BoundSheets();
  for (std::int32_t k = 0; k < sheetCount; ++k) bound.InsertSheet(position + k, optionFlags, defaultName);
  // A copy from another workbook keeps its name where it is free: a default name could be that of
  // a sheet its formulas name in the source, and they are mapped into this workbook by name.
  // Taken here, the numbered form stays.
  if (fromOtherBook && bound.Get_SheetNames().Get_Item(TSheetNameList::MakeValidSheetName(defaultName)) < 0)
    bound.SetSheetName(position, defaultName);
  globals_->Get_References().InsertSheets(position, sheetCount);
  // Names scoped to the sheets that move keep following them, whether or not names are copied.
  TNameRecordList& names = globals_->Get_Names();
  for (std::int32_t i = names.Get_Count() - 1; i >= 0; --i) {
    if (TNameRecord* name = names.Get_Item(i)) names.ArrangeInsertSheets(*name, position, sheetCount);
  }
  if (!copying) {
    for (std::int32_t k = 0; k < sheetCount; ++k) sheets_->Insert(position, NewEmptyWorkSheet());
    return;
  }
  TSheetInfo info(-1, sourceIndex, -1, source->globals_.get(), globals_.get(), sourceSheet, nullptr, false);
  std::int32_t made = 0;
  try {
    for (std::int32_t k = 0; k < sheetCount; ++k) {
      info.InsSheet = position + k;
      info.SourceFormulaSheet = sourceIndex;
      info.DestFormulaSheet = position + k;
      info.DestSheet = nullptr;
      const std::vector<std::int32_t> copiedNames =
          copyNames ? CopySheetNames(info, sourceNames, followsCopy) : std::vector<std::int32_t>();
      std::unique_ptr<TSheet> copy = sourceSheet->DoCopyTo(&info);
      TSheet* placed = copy.get();
      sheets_->Insert(position + k, std::move(copy));
      ++made;
      info.DestSheet = placed;
      if (sameBook) placed->ArrangeCopySheet(&info);
      if (placed->Tables != nullptr) {
        // The sheet's names were copied before its tables were: they name the copies now.
        for (const std::int32_t at : copiedNames)
          names.Get_Item(at)->RenameTables(
              [&](std::u16string& name) { return placed->Tables->RenameCopied(name); });
        placed->Tables->ForgetCopiedNames();
      }
      if (placed->XlsxKeep != nullptr) {
        std::set<std::int64_t> taken;
        for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i)
          if (const TSheet* other = sheets_->Get_Item(i); other != placed && other->XlsxKeep != nullptr)
            taken.merge(other->XlsxKeep->LegacyShapeClusters());
        placed->MoveKeptLegacyShapes(taken);
        placed->RenewKeptThreads();
        // The people the copy's threads name are this workbook's to hold.
        if (!sameBook && source->globals_->KeptPackageParts != nullptr)
          CarryPersons(*source->globals_->KeptPackageParts, globals_->KeptPackageParts,
                       ThreadPersons(*placed->XlsxKeep));
      }
    }
  } catch (...) {
    // No BOUNDSHEET may stay without its sheet: the places left get empty sheets, then every new
    // sheet goes again with its names. Should that be refused too (a macro project), the workbook
    // keeps them, still whole; the copy's own error is the one reported.
    for (std::int32_t k = made; k < sheetCount; ++k) sheets_->Insert(position + k, NewEmptyWorkSheet());
    try {
      DeleteSheets(position, sheetCount);
    } catch (const rtl::Exception&) {
    }
    throw;
  }
}

std::vector<std::int32_t> TWorkbook::CopySheetNames(TSheetInfo& info, TNameRecordList& sourceNames,
                                                    const std::vector<bool>& followsCopy) {
  std::vector<std::int32_t> added;
  TNameRecordList& names = globals_->Get_Names();
  const bool otherBook = info.DiffWorkbook();
  // Only the names of the copied sheet: those added below are the copy's. The sheet's own names go
  // first: in the source they hide workbook names of the same text, and so must they in the copy.
  const std::int32_t count = sourceNames.Get_Count();
  for (const bool workbookNames : {false, true}) {
    for (std::int32_t i = 0; i < count; ++i) {
      const TNameRecord* name = sourceNames.Get_Item(i);
      if (name == nullptr || name->IsAddin()) continue;
      const bool follows = workbookNames ? static_cast<std::size_t>(i) < followsCopy.size() &&
                                               followsCopy[static_cast<std::size_t>(i)]
                                         : name->Sheet == info.SourceFormulaSheet;
      if (!follows || names.NameAlreadyExistsInLocal(info.InsSheet, name->Get_Name())) continue;
      std::unique_ptr<TBaseRecord> cloned = name->DoCopyTo(&info);
      std::unique_ptr<TNameRecord> copy(static_cast<TNameRecord*>(cloned.release()));
      // A copy for another workbook has its references mapped into it already.
      if (otherBook)
        copy->Sheet = info.InsSheet;
      else
        copy->ArrangeCopySheet(info);
      std::int32_t at = 0;
      const std::int32_t flags = name->OptionFlags;
      // The workbook that takes the built-in name; the source stays as it is.
      if (names.AddNameIfNotExists(std::move(copy), at)) {
        added.push_back(at);
        TNameRecordList::CheckInternalNames(flags, *globals_);
      }
    }
  }
  return added;
}

void TWorkbook::DeleteSheets(std::int32_t firstSheet, std::int32_t sheetCount) {
  if (firstSheet < 0 || firstSheet > sheets_->Get_Count())
    XlsMessages::ThrowException(XlsErr{34}, {firstSheet, 0, sheets_->Get_Count()});
  if (globals_->Get_HasMacro()) XlsMessages::ThrowException(XlsErr{47});
  if (sheetCount < 1) return;
  const std::int32_t count = std::min(sheetCount, sheets_->Get_Count() - firstSheet);
  if (count < 1) return;
  // The names' clean-up walks every other sheet: refused there, it must be refused before a change.
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i)
    if (i < firstSheet || i >= firstSheet + count) CheckNamesWalkable(*sheets_->Get_Item(i), i);
  TWorkbookNameWalker walker(*this);
  std::vector<std::u16string> lostTables;
  for (std::int32_t i = firstSheet; i < firstSheet + count; ++i)
    if (const TXlsxTableList* tables = sheets_->Get_Item(i)->Tables.get())
      for (std::int32_t k = 0; k < tables->Get_Count(); ++k)
        lostTables.push_back(tables->Get_Item(k)->DisplayName);
  walker.SetLostTables(std::move(lostTables));
  globals_->DeleteSheets(firstSheet, count, walker);
  sheets_->DeleteSheets(firstSheet, count);
  ClearFormulaBounds();
}

void TWorkbook::ClearFormulaBounds() {
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i)
    if (auto* formulas = dynamic_cast<TCellFormulas*>(sheets_->Get_Item(i)->Cells->Get_Formulas()))
      formulas->Get_FormulaCache().ClearBounds();
}

void TWorkbook::Recalc(TExcelFile* xls, TUnsupportedFormulaList* list) {
  xls->SetUnsupportedFormulaList(list);
  try {
    for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i) sheets_->Get_Item(i)->Cells->Recalc(xls, i + 1);
  } catch (...) {
    xls->SetUnsupportedFormulaList(nullptr);
    throw;
  }
  xls->SetUnsupportedFormulaList(nullptr);
}

void TWorkbook::ClearFormulaResults() {
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i) sheets_->Get_Item(i)->Cells->ClearFormulaResult();
}

void TWorkbook::CleanFlags() {
  for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i) sheets_->Get_Item(i)->Cells->CleanFlags();
}

TGuid NewSheetGuid() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  const std::uint64_t a = engine();
  const std::uint64_t b = engine();
  TGuid g;
  g.D1 = static_cast<std::uint32_t>(a);
  g.D2 = static_cast<std::uint16_t>(a >> 32);
  g.D3 = static_cast<std::uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<std::uint8_t>(b >> (8 * i));
  g.D4[0] = static_cast<std::uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace tabulon
