/*
 * Turns an in-memory workbook into an XLSX package. SaveWorkbookAsXlsx wires a save model, a set
 * of part writers and a package writer together and hands them to TXlsxRecordWriter, which drives
 * the save. The model answers questions about the book and changes it where the format demands,
 * while the part writers emit the theme, styles, sheets, drawings, caches and macros. Both work on
 * the same TWorkbook by reference, so names and ids settled in PrepareToSave are the ones written
 * later. Relationship numbers come from the caller, and the counts and order given by
 * DescribeWorkbookPart have to agree with what the part writers produce.
 */
#include "engine/xlsx/xlsx_workbook_save.h"

#include <unordered_set>
#include <utility>

#include "engine/core/excel_file.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_group.h"
#include "engine/drawing/drawing_notes.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/formula_to_text.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/filter_database_names.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/kept_threads.h"
#include "engine/model/page_breaks.h"
#include "engine/model/references.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_list.h"
#include "engine/model/supbook_record.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/storage/file_props.h"
#include "engine/styles/theme_record.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/tables/xlsx_table.h"
#include "engine/xlsx/xlsx_custom_parts.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_drawing_objects.h"
#include "engine/xlsx/xlsx_external_links.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_picture_store.h"
#include "engine/xlsx/xlsx_sheet_writer.h"
#include "engine/xlsx/xlsx_slicers.h"
#include "engine/xlsx/xlsx_style_elements.h"
#include "engine/xlsx/xlsx_styles_part.h"
#include "engine/xlsx/xlsx_workbook_globals.h"
#include "engine/xlsx/xlsx_workbook_part.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// What a save report calls a kept workbook relationship, by the last segment of its type.
std::u16string WorkbookPartKind(const std::u16string& type) {
  // With no slash, rfind returns npos and adding 1 wraps to 0, so the whole text is taken. A type
  // ending in a slash gives an empty segment, as does an empty type. "a/b/vbaProject" gives
  // "vbaProject", reported as macros.
  const std::u16string last = type.substr(type.rfind(u'/') + 1);
  if (last == u"pivotCacheDefinition") return u"pivot caches";
  if (last == u"connections") return u"connections";
  if (last == u"customXml") return u"custom XML";
  if (last == u"externalLink") return u"external links";
  if (last == u"slicerCache") return u"slicer caches";
  if (last == u"timelineCache") return u"timeline caches";
  if (last == u"vbaProject") return u"macros";
  // Unrecognised segments are still reported under their own name, so a new kind of kept part does
  // not vanish silently from the report.
  return last.empty() ? std::u16string(u"workbook parts of an unknown kind")
                      : u"workbook parts of kind " + last;
}

}  // namespace

// ---------------------------------------------------------------- the model

TWorkbookXlsxSaveModel::TWorkbookXlsxSaveModel(TWorkbook& book) : book_(book) {
  // Workbook() dereferences this pointer without a check, so the null case has to be stopped here,
  // before any other method can run.
  if (book_.Globals().Get_Workbook() == nullptr)
    throw ETabulonException(u"A workbook without its workbook interface cannot be saved as XLSX.");
}

// Defined here rather than in the header, which only forward-declares TKeptPackageParts: deleting
// it through the unique_ptr needs the complete type.
TWorkbookXlsxSaveModel::~TWorkbookXlsxSaveModel() = default;

void TWorkbookXlsxSaveModel::CheckSaveRefusals() {
  // Whatever refuses the save refuses it here, before the preparation or any part changes the
  // workbook (sheet names, the tables' column names): a refused save leaves it as it was.
  book_.CheckSheetVisible();
  // Bit 0 of ErrorActions decides whether too many page breaks refuse the save. With the bit
  // clear, the break counts are not even looked at here.
  const bool tooManyBreaksRefused = (Workbook().ErrorActions & 1) != 0;
  for (std::int32_t i = 0; i < book_.Sheets().Get_Count(); ++i) {
    const TXlsxSheetKind kind = SheetKind(i);
    // Chart sheets and sheets that will be left out skip the break and table checks, so their
    // content cannot refuse the save here.
    if (kind != TXlsxSheetKind::Worksheet && kind != TXlsxSheetKind::Macrosheet) continue;
    const TSheet& sheet = *book_.Sheets().Get_Item(i);
    if (tooManyBreaksRefused && sheet.SheetGlobals != nullptr &&
        (sheet.SheetGlobals->HPageBreaks.TooManyPageBreaks() ||
         sheet.SheetGlobals->VPageBreaks.TooManyPageBreaks()))
      XlsMessages::ThrowException(XlsErr{36});
    // The null test sits in the loop condition, so a sheet without a table list simply runs no
    // iterations.
    for (std::int32_t t = 0; sheet.Tables != nullptr && t < sheet.Tables->Get_Count(); ++t) {
      const TXlsxTable& table = *sheet.Tables->Get_Item(t);
      table.Columns->CheckColumns(table, *sheet.Cells);
    }
  }
}

// The order matters. Refusals come first, while the book is still untouched. Orphaned pivot tables
// are reported next, because book_.PrepareToSave() drops them and they could not be found
// afterwards. Sheet names and table ids are then settled before the book's own preparation, and
// the shared strings are cleaned up last.
void TWorkbookXlsxSaveModel::PrepareToSave() {
  CheckSaveRefusals();
  // The preparation drops pivot tables whose cache id matched no cache of the file: say so.
  TXlsxLeftOutReporter orphans;
  // A pivot table counts as orphaned when its Cache pointer is null. The report is made per table
  // under the sheet's name, before that sheet can be renamed below, so it carries the name the
  // user knows.
  for (std::int32_t i = 0; i < book_.Sheets().Get_Count(); ++i) {
    const TXlsxPivotTableList* tables = book_.Sheets().Get_Item(i)->PivotTables.get();
    for (std::int32_t k = 0; tables != nullptr && k < tables->Get_Count(); ++k)
      if (tables->Get_Item(k)->Cache == nullptr)
        orphans.Report(book_.Globals().GetSheetName(i), u"the pivot tables without a pivot cache");
  }
  RenameInvalidSheets();
  GiveTablesUniqueIds();
  book_.PrepareToSave();
  // Entries no cell refers to any more are dropped before the strings part counts them.
  book_.Globals().Get_SST().FixRefs();
}

void TWorkbookXlsxSaveModel::RenameInvalidSheets() {
  // Names read from older files (characters their code page lost, say) may be ones a package
  // cannot hold: the sheet takes the name a rename would give it, unique among the others.
  TBoundSheetList& sheets = book_.Globals().Get_BoundSheets();
  for (std::int32_t i = 0; i < sheets.Get_Count(); ++i) {
    const std::u16string name = sheets.Get_Records().GetSheetName(i);
    // Validity is tested by comparison: a name that MakeValidSheetName returns unchanged is
    // already valid and is left alone, without a trace message.
    std::u16string valid = TSheetNameList::MakeValidSheetName(name);
    if (valid == name) continue;
    // An index of zero or more means another sheet already has the corrected name. Two different
    // invalid names can be corrected to the same text, so this does happen. The name is cut to at
    // most 26 characters before a unique one is asked for, five below Excel's limit of 31 for
    // sheet names.
    if (sheets.Get_SheetNames().Get_Item(valid) >= 0)
      valid = sheets.Get_SheetNames().UniqueName(valid.substr(0, 26));
    sheets.SetSheetName(i, valid);
    // The rename happens whether or not anyone listens; only building the message is skipped when
    // there are no listeners.
    if (TTabulonTrace::HasListeners())
      TTabulonTrace::Write(
          std::make_unique<TXlsxSheetRenamedError>(u"The sheet \"" + name + u"\" is saved as \"" + valid +
                                                       u"\": its name is not valid in this file format.",
                                                   name, valid));
  }
}

void TWorkbookXlsxSaveModel::GiveTablesUniqueIds() {
  TXlsxTableCache& cache = book_.Globals().Get_TableCache();
  // Ids are collected across all sheets, since a table id has to be unique in the whole workbook
  // and not just within its sheet.
  std::unordered_set<std::int32_t> used;
  for (std::int32_t i = 0; i < book_.Sheets().Get_Count(); ++i) {
    const TXlsxTableList* tables = book_.Sheets().Get_Item(i)->Tables.get();
    for (std::int32_t t = 0; tables != nullptr && t < tables->Get_Count(); ++t) {
      TXlsxTable& table = *tables->Get_Item(t);
      // insert().second is false when the id was seen before, so one call both tests and records
      // it. With ids 3, 3 and -1 in sheet order, the first table keeps 3 and the other two get new
      // ids. Zero counts as an id; only negative values mean none.
      if (table.Id < 0 || !used.insert(table.Id).second) {
        table.Id = cache.GetNextId();
        // The new id is recorded as well, so a later table that already carries the same number is
        // treated as the duplicate and renumbered in turn.
        used.insert(table.Id);
      }
    }
  }
}

TExcelFile& TWorkbookXlsxSaveModel::Workbook() { return *book_.Globals().Get_Workbook(); }

TSST& TWorkbookXlsxSaveModel::SST() { return book_.Globals().Get_SST(); }

// The fallback set is created on first use and kept in the model, so repeated calls return the
// same object and changes made through it last for the save. The workbook itself is not given one.
TFileProps& TWorkbookXlsxSaveModel::FileProps() {
  if (book_.FileProps != nullptr) return *book_.FileProps;
  if (ownProps_ == nullptr) ownProps_ = std::make_unique<TFileProps>();
  return *ownProps_;
}

// Returns null when there is nothing kept to report. Loaded parts belong to the workbook and are
// updated in place with the current customization bytes; otherwise a holder with only those bytes
// is built and owned by the model.
const TKeptPackageParts* TWorkbookXlsxSaveModel::KeptPackageParts() {
  const std::vector<std::uint8_t>& customization = book_.Globals().UserCustomization;
  if (TKeptPackageParts* loaded = book_.Globals().KeptPackageParts.get(); loaded != nullptr) {
    loaded->UserCustomization = customization;
    return loaded;
  }
  if (customization.empty()) return nullptr;
  // Each call that gets here replaces the previous holder, so a pointer returned earlier is valid
  // only until the next call.
  kept_ = std::make_unique<TKeptPackageParts>();
  kept_->UserCustomization = customization;
  return kept_.get();
}

std::int32_t TWorkbookXlsxSaveModel::SheetCount() { return book_.Sheets().Get_Count(); }

// CheckSaveRefusals relies on this too, so a change in the classification also changes which
// sheets are checked before the save.
TXlsxSheetKind TWorkbookXlsxSaveModel::SheetKind(std::int32_t sheet) {
  // A chart of binary records has no Open XML form: the sheet is left out and reported.
  const TCoreChartDef* chart = book_.Sheets().Get_Item(sheet)->ChartDef.get();
  // The chart test has to come before the cast: the sheet type alone does not tell a binary chart
  // from an Open XML one.
  if (chart != nullptr && !chart->IsXlsxChart()) return TXlsxSheetKind::Unsupported;
  // The sheet kinds of the model and of the save share their numbers.
  return static_cast<TXlsxSheetKind>(book_.SheetType(sheet));
}

std::u16string TWorkbookXlsxSaveModel::LeftOutSheetKind(std::int32_t sheet) {
  // Binary charts are not converted to chart parts.
  const TCoreChartDef* chart = book_.Sheets().Get_Item(sheet)->ChartDef.get();
  // The same condition as in SheetKind. The two must stay in step, or a sheet left out for its
  // chart would be reported under the base class's wording.
  if (chart != nullptr && !chart->IsXlsxChart()) return u"charts";
  return IXlsxSaveModel::LeftOutSheetKind(sheet);
}

std::u16string TWorkbookXlsxSaveModel::SheetName(std::int32_t sheet) {
  return book_.Globals().GetSheetName(sheet);
}

void TWorkbookXlsxSaveModel::DescribeWorkbookPart(TXlsxWorkbookPart& part) {
  {
    // The inner block limits the scope object to the call below, so errors.Any() is asked while it
    // is still alive and formula texts made later in this method do not count as defined names.
    const TFormulaTextErrorsScope errors;
    // The namespace qualifier is required: inside the class the plain name finds this member
    // function, which hides the free one.
    tabulon::DescribeWorkbookPart(book_.Globals(), part);
    if (errors.Any()) TXlsxLeftOutReporter().ReportErrorValues({}, u"defined names");
  }
  // Every external-book record takes a relationship number, saved or not.
  const TWorkbookGlobals& g = book_.Globals();
  const TSupBookRecordList& books = g.Get_References().Supbooks;
  // One flag per book, at the book's own index. With three books of which the second is not saved,
  // the flags are true, false, true, and the third keeps its place.
  part.ExternalBooksSaved.assign(static_cast<std::size_t>(books.Get_Count()), false);
  for (std::int32_t j = 0; j < books.Get_Count(); ++j)
    part.ExternalBooksSaved[static_cast<std::size_t>(j)] = books.Get_Item(j)->NeedsSavingXlsx();
  part.CustomXmlCount = g.CustomXmlData.Get_Count();
  part.CustomDataCount = g.CustomData.Get_Count();
  // Cleared first, so describing the same part twice does not list the caches twice.
  part.PivotCaches.clear();
  const TXlsxPivotCacheList& caches = *g.XlsxPivotCaches;
  // Listed in the order in which WritePivotCacheParts walks the same list. That method numbers
  // cache k as firstNumber + k, so sorting or skipping entries in only one of the two would pair
  // ids with the wrong parts.
  for (std::int32_t k = 0; k < caches.Get_Count(); ++k)
    part.PivotCaches.push_back({caches.Get_Item(k)->CacheId, caches.Get_Item(k)->ListedInWorkbook, {}});
  part.SlicerCaches2009 = static_cast<std::int32_t>(g.XlsxSlicerCaches2009.size());
  part.SlicerCaches2010 = static_cast<std::int32_t>(g.XlsxSlicerCaches2010.size());
  part.TimelineCaches = static_cast<std::int32_t>(g.XlsxTimelineCaches.size());
}

// Names what the file will lack, for the save report. A kind can occur more than once, since each
// kept part adds its own entry and duplicates are not removed here.
std::vector<std::u16string> TWorkbookXlsxSaveModel::LeftOutWorkbookContent() {
  std::vector<std::u16string> kinds;
  const TWorkbookGlobals& g = book_.Globals();
  if (g.PivotCaches.Get_Count() > 0) kinds.emplace_back(u"pivot caches");
  if (g.DConnRecords.Get_Count() > 0) kinds.emplace_back(u"connections");
  // The picture stores of the binary file's drawings and header pictures, left out with them
  // until a drawing layer writes the drawings (the media step then writes both stores).
  if (IDrawingObjectsSource::Installed() == nullptr) {
    // A group only of note boxes and controls, which the legacy parts hold, is not left out.
    bool drawn = TBStorePictureStore(g.DrawingGroup->Get_BStore()).Count() > 0, anyDrawing = false;
    // Looks for a sheet drawing that holds more than legacy objects. Sheets without a drawing root
    // are passed over and do not count as having a drawing.
    for (std::int32_t i = 0; i < book_.Sheets().Get_Count(); ++i) {
      const TSheet* sheet = book_.Sheets().Get_Item(i);
      if (sheet == nullptr || sheet->ObjectDrawing == nullptr || !sheet->ObjectDrawing->HasRoot()) continue;
      anyDrawing = true;
      if (sheet->NoteShapes() == nullptr || !sheet->NoteShapes()->HoldsOnlyLegacyObjects()) drawn = true;
    }
    // The group is reported if it holds pictures, if some sheet has a real drawing, or if no sheet
    // has a drawing at all to explain it. A book whose only drawings are note boxes, with an empty
    // picture store, gives drawn false and anyDrawing true, and is not reported.
    if (g.DrawingGroup->HasRoot() && (drawn || !anyDrawing)) kinds.emplace_back(u"drawing group");
    if (g.HeaderImageGroup->HasRoot()) kinds.emplace_back(u"header picture group");
  }
  if (g.KeptPackageParts != nullptr)
    for (const auto& tree : g.KeptPackageParts->WorkbookParts)
      // An empty tree is a part the package lacked, told at the open.
      if (tree != nullptr && (!tree->IsEmpty() || tree->LeadsOutside()) && !IsKeptPersons(*tree))
        kinds.push_back(WorkbookPartKind(tree->Relationship.Type));
  return kinds;
}

// ---------------------------------------------------------------- the part writers

TWorkbookXlsxPartWriters::TWorkbookXlsxPartWriters(TWorkbook& book) : book_(book) {}

TWorkbookXlsxPartWriters::~TWorkbookXlsxPartWriters() = default;

// A missing theme stops the save with an exception instead of producing a package without one. The
// drawing writer here is a temporary, separate from the shared one that Drawing() keeps.
void TWorkbookXlsxPartWriters::WriteTheme(TOpenXmlWriter& writer, std::int32_t relationshipNumber) {
  TWorkbookGlobals& g = book_.Globals();
  const std::shared_ptr<ITheme>& theme = g.Get_Theme();
  if (theme == nullptr) throw ETabulonException(u"The workbook has no theme to save.");
  TXlsxDrawingWriter(writer).WriteTheme(*theme, &g.Get_ThemeRecord(), relationshipNumber - 3, false);
}

void TWorkbookXlsxPartWriters::WriteStyles(TOpenXmlWriter& writer, std::int32_t relationshipNumber) {
  TWorkbookGlobals& g = book_.Globals();
  // The lists come from the globals except for mruColors_, which this object owns.
  const TXlsxStyleLists lists{
      g, g.Get_DXFs(), g.Get_XlsxTableStyles(), g.Palette.get(), mruColors_, g.StylesFutureStorageSlot()};
  TXlsxStylesPartWriter(writer, lists).WriteStyles(relationshipNumber - 2);
}

void TWorkbookXlsxPartWriters::WriteSheet(TOpenXmlWriter& writer, std::int32_t sheet,
                                          std::int32_t relationshipNumber, TXlsxLeftOutReporter& leftOut) {
  TWorkbookGlobals& g = book_.Globals();
  TSheet& s = *book_.Sheets().Get_Item(sheet);
  const std::u16string name = g.GetSheetName(sheet);
  // The callbacks below capture the name and the reporter by reference, so the context must not
  // outlive this call.
  TXlsxSheetSaveContext context;
  context.Workbook = g.Get_Workbook();
  context.Dates1904 = g.Get_Dates1904();
  context.Strict = writer.Namespaces().Strict;
  context.MergedCells = s.MergedCells.get();
  context.Hyperlinks = s.HLinks.get();
  context.LeftOut = [&](std::u16string_view kind) { leftOut.Report(name, kind); };
  // An empty sheet name marks the report as concerning the workbook rather than this sheet.
  context.LeftOutOfWorkbook = [&](std::u16string_view kind) { leftOut.Report({}, kind); };
  context.ErrorValues = [&](std::u16string_view where) { leftOut.ReportErrorValues(name, where); };
  // Every sheet gets the same drawing writer, so pictures and charts are numbered across the whole
  // save instead of starting again on each sheet.
  context.Drawing = &Drawing(writer);
  // The note shapes are given their workbook just before they are handed out. The lambda copies
  // the workbook pointer, and its sheet parameter hides the outer sheet index. A sheet without
  // note shapes yields null.
  context.LegacyObjects = [workbook = context.Workbook](const TSheet& sheet) -> const ILegacyObjects* {
    TDrawingNoteShapes* shapes = sheet.NoteShapes();
    if (shapes != nullptr) shapes->Set_Workbook(workbook);
    return shapes;
  };
  if (s.HasAutoFilter() && context.Workbook != nullptr)
    context.AutoFilterRange =
        s.GetAutoFilterRange(TFilterDatabaseNames(g.Get_Names(), *context.Workbook), sheet);
  // The scope takes a sheet number counted from 1 while the index here starts at 0, so sheet 0
  // becomes 1. It has to stay alive until WriteSheet returns, because formula texts are produced
  // during that call.
  const TFormulaTextSheetScope textSheet(sheet + 1);
  TXlsxSheetWriter(writer, context).WriteSheet(s, relationshipNumber, TOpenXmlNamespaces::WorkbookUri);
}

// Creates the shared writer on first use. The writer argument matters only then; later calls
// return the existing object whatever they pass.
TXlsxDrawingWriter& TWorkbookXlsxPartWriters::Drawing(TOpenXmlWriter& writer) {
  if (drawing_ != nullptr) return *drawing_;
  // Pictures of the stores are related under their position, so every other number the drawing
  // writer hands out comes after them.
  std::int32_t pictures = 0;
  // Without an installed drawing source the stores are not written, so no numbers are set aside
  // for them. With 3 sheet pictures and 2 header pictures, 5 is passed on and other numbers start
  // after those.
  if (IDrawingObjectsSource::Installed() != nullptr) {
    const TWorkbookGlobals& g = book_.Globals();
    pictures = TBStorePictureStore(g.DrawingGroup->Get_BStore()).Count() +
               TBStorePictureStore(g.HeaderImageGroup->Get_BStore()).Count();
  }
  drawing_ = std::make_unique<TXlsxDrawingWriter>(writer, pictures);
  if (pictures > 0) {
    const TWorkbookGlobals& g = book_.Globals();
    const TBStorePictureStore sheets(g.DrawingGroup->Get_BStore());
    const TBStorePictureStore headers(g.HeaderImageGroup->Get_BStore());
    drawing_->ShareMedia(sheets, headers);
    drawing_->ReserveMediaNames(sheets, headers);
  }
  return *drawing_;
}

// Runs only with a drawing source installed, the reverse of the condition under which
// LeftOutWorkbookContent reports the drawing groups. Both tests must change together, or content
// would be written and reported missing, or dropped without a word.
void TWorkbookXlsxPartWriters::WriteDrawingParts(TOpenXmlWriter& writer) {
  IDrawingObjectsSource* source = IDrawingObjectsSource::Installed();
  if (source == nullptr) return;
  TXlsxDrawingWriter& drawing = Drawing(writer);
  drawing.WritePendingCharts(source->ChartParts());
  drawing.WritePendingWebExtensions();
  const TWorkbookGlobals& g = book_.Globals();
  const TBStorePictureStore sheets(g.DrawingGroup->Get_BStore());
  const TBStorePictureStore headers(g.HeaderImageGroup->Get_BStore());
  drawing.WriteMedia(&sheets, &headers);
}

void TWorkbookXlsxPartWriters::WriteCustomParts(TOpenXmlWriter& writer, std::int32_t firstNumber) {
  const TWorkbookGlobals& g = book_.Globals();
  // Custom XML takes the first numbers and custom data continues after it. With firstNumber 10 and
  // two XML items, these use 10 and 11 and the data starts at 12, matching the two counts in
  // DescribeWorkbookPart.
  WriteCustomXml(writer, g.CustomXmlData, firstNumber);
  WriteCustomData(writer, g.CustomData, firstNumber + g.CustomXmlData.Get_Count());
}

void TWorkbookXlsxPartWriters::WritePivotCacheParts(TOpenXmlWriter& writer, std::int32_t firstNumber) {
  TXlsxPivotCacheList& caches = *book_.Globals().XlsxPivotCaches;
  for (std::int32_t k = 0; k < caches.Get_Count(); ++k) {
    TXlsxPivotCache& cache = *caches.Get_Item(k);
    // Part names count from 1 and relationship numbers from firstNumber, so the first cache is
    // pivotCacheDefinition1.xml under firstNumber itself. The URI is stored in the cache before
    // the part is created from it.
    cache.PartUri = u"/xl/pivotCache/pivotCacheDefinition" + IntToString(k + 1) + u".xml";
    writer.CreatePart(
        cache.PartUri,
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml");
    writer.CreateRelationshipFromUri(TOpenXmlNamespaces::WorkbookUri,
                                     writer.Namespaces().PivotCacheDefinitionRelType, firstNumber + k);
    cache.SaveToXlsx(writer, u"pivotCacheDefinition", true);
  }
}

void TWorkbookXlsxPartWriters::WriteExternalLinks(TOpenXmlWriter& writer, std::int32_t firstNumber) {
  TWorkbookGlobals& g = book_.Globals();
  tabulon::WriteExternalLinks(writer, g, firstNumber, g.Get_SaveExternalLinkValues());
}

void TWorkbookXlsxPartWriters::WriteSlicerCacheParts(TOpenXmlWriter& writer, const TXlsxWorkbookPart& part) {
  const TWorkbookGlobals& g = book_.Globals();
  tabulon::WriteSlicerCacheParts(writer, part, g.XlsxSlicerCaches2009, g.XlsxSlicerCaches2010,
                                 g.XlsxTimelineCaches);
}

void TWorkbookXlsxPartWriters::WriteConnections(TOpenXmlWriter& writer, std::int32_t relationshipNumber) {
  const std::u16string& connections = book_.Globals().XlsxConnections;
  // Without connection text neither the part nor its relationship is created, so the package holds
  // no empty part.
  if (connections.empty()) return;
  writer.CreatePart(TOpenXmlNamespaces::ConnectionsUri,
                    u"application/vnd.openxmlformats-officedocument.spreadsheetml.connections+xml");
  writer.CreateRelationshipFromUri(TOpenXmlNamespaces::WorkbookUri, writer.Namespaces().ConnectionsRelType,
                                   relationshipNumber);
  // The stored text is written as it stands, without escaping, so it has to be complete XML for
  // the part already.
  writer.WriteRaw(connections);
}

void TWorkbookXlsxPartWriters::WriteMacros(TOpenXmlWriter& writer, std::int32_t relationshipNumber,
                                           bool macroEnabled) {
  // All conditions must hold: a macro-enabled target, a project with bytes in it, and a workbook
  // marked as having macros. Otherwise nothing is written, relationship included.
  if (!macroEnabled || MacroProject == nullptr || MacroProject->empty() || !book_.Globals().Get_HasMacro())
    return;
  writer.PushWritePart(TOpenXmlNamespaces::VbaProjectUri, u"application/vnd.ms-office.vbaProject",
                       *MacroProject);
  writer.CreateRelationshipToUri(TOpenXmlNamespaces::WorkbookUri, u"vbaProject.bin", 0,
                                 u"http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                                 writer.GetRId(relationshipNumber));
}

// ---------------------------------------------------------------- the entry point

void SaveWorkbookAsXlsx(TWorkbook& book, rtl::TStream& stream, const TXlsxSaveOptions& options) {
  // Built before the package writer, so a workbook without its interface raises before the stream
  // is handed to anything.
  TWorkbookXlsxSaveModel model(book);
  TWorkbookXlsxPartWriters parts(book);
  parts.MacroProject = options.MacroProject;
  TOpenXmlWriter writer(&stream, true, TOpenXmlNamespaces::GetNamespaces(options.Strict));
  // Rich-text runs of the shared strings write their fonts through it.
  TXlsxFontReaderWriter fonts;
  // Set before Save, which is when the shared strings are written; fonts is a local and has to
  // live until the writing is done.
  writer.FontWriter = &fonts;
  TXlsxRecordWriter(writer, model, parts, options.Clock).Save(options.MacroEnabled, options.Template);
  // Reached only when Save returns normally; an exception from a refused save leaves the function
  // before this call.
  writer.Close();
}

}  // namespace tabulon
