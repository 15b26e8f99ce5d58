#include "engine/xlsx/xlsx_workbook_load.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/excel_file.h"
#include "engine/core/rich_string.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_group.h"
#include "engine/drawing/drawing_notes.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/filter_database_names.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_guid.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/package/encrypted_package.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/records/encryption_data.h"
#include "engine/records/future_storage.h"
#include "engine/records/stream_records.h"
#include "engine/storage/file_props.h"
#include "engine/storage/protection.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/theme_record.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/xls/virtual_reader.h"
#include "engine/xlsx/xlsx_custom_parts.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_external_links.h"
#include "engine/xlsx/xlsx_legacy_drawing.h"
#include "engine/xlsx/xlsx_shared_strings.h"
#include "engine/xlsx/xlsx_sheet_reader.h"
#include "engine/xlsx/xlsx_slicers.h"
#include "engine/xlsx/xlsx_styles_part.h"
#include "engine/xlsx/xlsx_workbook_globals.h"
#include "engine/xlsx/xlsx_workbook_part.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

TWorkbookGlobals& Globals(TWorkbook& book) { return book.Globals(); }

// The macro project's relationship, in the Office extension namespace in both package kinds.
constexpr char16_t kLoadVbaProjectRelType[] =
    u"http://schemas.microsoft.com/office/2006/relationships/vbaProject";

// A cell of the current part names a shared string the package does not give: the refusal names
// what lacks it, the workbook's relationship, the part, or the string.
[[noreturn]] void RaiseNoSharedString(const TOpenXmlReader& r, std::int64_t index) {
  const std::u16string user = r.CurrentPart() == nullptr ? std::u16string() : r.CurrentPart()->Uri();
  const std::u16string uses = u", which the part \"" + user + u"\" uses.";
  const std::u16string& workbook = r.WorkbookPartName();
  const std::vector<TRelationship> rels =
      r.Package()->GetRelationshipsByType(workbook, r.Namespaces().SharedStringsRelType);
  if (rels.empty() || !rels[0].LeadsToPart())
    throw ETabulonXlsAdapterException(
        u"The part \"" + workbook + u"\" has no relationship to its shared strings" + uses, 86);
  const std::u16string part = TOpenXmlManager::ResolvePartUri(workbook, rels[0].Target);
  if (!r.Package()->PartExists(part)) XlsMessages::ThrowException(XlsErr{86}, {r.FileName(), part});
  throw ETabulonXlsAdapterException(
      u"The part \"" + part + u"\" has no string " + rtl::IntToStr(index) + uses, 86);
}

// Cells take their texts from the table the shared-strings part filled.
class TSSTCellStrings final : public IXlsxCellStrings {
 public:
  TSSTCellStrings(TSST& sst, TExcelFile* workbook, const TOpenXmlReader& reader)
      : sst_(sst), workbook_(workbook), reader_(reader) {}
  TSSTEntry* Attach(std::int64_t index) override {
    try {
      return sst_.AttachToSST(index);
    } catch (const ETabulonXlsAdapterException&) {
      RaiseNoSharedString(reader_, index);
    }
  }
  TSSTEntry* Add(const TRichString& text) override { return sst_.AddString(text, workbook_); }

 private:
  TSST& sst_;
  TExcelFile* workbook_;
  const TOpenXmlReader& reader_;
};

// sheetName: references without a sheet are made references to it, so the name means the same
// cells wherever it is used; empty for none.
std::unique_ptr<TParsedTokenList> ParseNameText(TExcelFile* xls, std::int32_t sheet,
                                                const std::u16string& text,
                                                const std::u16string& sheetName = std::u16string()) {
  // Relative references in a name are offsets from the cell that uses it.
  TFormulaConvertTextToInternal parser(xls, sheet + 1, u"=" + text, true, true, !sheetName.empty(),
                                       sheetName);
  parser.SetReadingXlsx();
  parser.Parse();
  return parser.GetTokens();
}

// The workbook relationships the load order reads, and the calculation chain, which is dropped.
std::vector<std::u16string> ReadWorkbookRelTypes(const TOpenXmlNamespaces& ns, bool macrosRead) {
  std::vector<std::u16string> types{
      ns.WorksheetRelType,
      ns.ChartsheetRelType,
      ns.DialogsheetRelType,
      ns.SharedStringsRelType,
      ns.StylesRelType,
      ns.ThemeRelType,
      ns.PivotCacheDefinitionRelType,
      ns.ConnectionsRelType,
      ns.ExternalLinkRelType,
      ns.CustomXmlRelType,
      u"http://schemas.microsoft.com/office/2007/relationships/customDataProps"};
  types.emplace_back(u"http://schemas.microsoft.com/office/2007/relationships/slicerCache");
  types.emplace_back(u"http://schemas.microsoft.com/office/2011/relationships/timelineCache");
  const std::u16string base = ns.WorksheetRelType.substr(0, ns.WorksheetRelType.rfind(u'/') + 1);
  for (const char16_t* kind : {u"xlMacrosheet", u"xlIntlMacrosheet", u"calcChain"})
    types.push_back(base + kind);
  if (macrosRead) types.emplace_back(kLoadVbaProjectRelType);
  return types;
}

// The ids a legacy drawing part gives its shapes ("_x0000_s" and the digits, as id or o:spid), in
// each such part of the tree.
void AddLegacyShapeIds(const TPartsAndRelationships& tree, std::vector<std::int64_t>& ids) {
  static constexpr std::string_view kPrefix = "_x0000_s";
  std::vector<const TPartsAndRelationships*> pending{&tree};
  while (!pending.empty()) {
    const TPartsAndRelationships* parts = pending.back();
    pending.pop_back();
    if (parts->Children != nullptr)
      for (const auto& child : *parts->Children)
        if (child != nullptr) pending.push_back(child.get());
    if (parts->Data == nullptr ||
        (parts->Relationship.Type != kVmlDrawingRelType && !parts->PartName.ends_with(u".vml")))
      continue;
    const std::string_view text(reinterpret_cast<const char*>(parts->Data->data()), parts->Data->size());
    for (std::size_t at = text.find(kPrefix); at != std::string_view::npos; at = text.find(kPrefix, at + 1)) {
      std::int64_t id = 0;
      const char* digits = text.data() + at + kPrefix.size();
      const auto [end, ec] = std::from_chars(digits, text.data() + text.size(), id);
      if (ec == std::errc() && end != digits) ids.push_back(id);
    }
  }
}

// Legacy drawings kept as read keep the ids of their shapes: the drawing groups hand them out no
// more, and shapes read before it was known that a drawing stays give them up.
void ReserveKeptShapeIds(TWorkbook& book) {
  std::vector<std::int64_t> ids;
  TSheetList& sheets = book.Sheets();
  for (std::int32_t i = 0; i < sheets.Get_Count(); ++i) {
    const TSheet* sheet = sheets.Get_Item(i);
    if (sheet == nullptr || sheet->XlsxKeep == nullptr) continue;
    for (const auto* list : {&sheet->XlsxKeep->Parts, &sheet->XlsxKeep->BoundParts})
      for (const auto& tree : *list)
        if (tree != nullptr) AddLegacyShapeIds(*tree, ids);
  }
  if (ids.empty()) return;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  TWorkbookGlobals& g = book.Globals();
  // Header pictures take their ids from a group of their own, and a legacy drawing shows them too.
  for (TDrawingGroup* group : {g.DrawingGroup.get(), g.HeaderImageGroup.get()})
    if (group != nullptr) group->ReserveShapeIds(ids);
  for (std::int32_t i = 0; i < sheets.Get_Count(); ++i) {
    TSheet* sheet = sheets.Get_Item(i);
    if (sheet == nullptr) continue;
    for (TDrawing* drawing : {sheet->ObjectDrawing.get(), sheet->HeaderDrawing.get()})
      if (drawing != nullptr) drawing->MoveShapesOffIds(ids);
  }
}

}  // namespace

// ---------------------------------------------------------------- the model

TWorkbookXlsxLoadModel::TWorkbookXlsxLoadModel(TWorkbook& book) : book_(book) {
  if (Globals(book_).Get_Workbook() == nullptr)
    throw ETabulonException(u"A workbook without its workbook interface cannot be read from XLSX.");
}

TWorkbookXlsxLoadModel::~TWorkbookXlsxLoadModel() = default;

void TWorkbookXlsxLoadModel::SetWorkbookPart(const TXlsxWorkbookPart& part, bool isTemplate) {
  TWorkbookGlobals& g = Globals(book_);
  ApplyWorkbookPart(g, part);
  g.IsTemplate = isTemplate;
  TNameRecordList& names = g.Get_Names();
  for (const TXlsxDefinedName& n : part.Names)
    names.Add(TNameRecord::Create(kNameRecordId, nullptr, n.Options, n.Name, n.ShortcutKey, n.LocalSheetId,
                                  n.CustomMenu, n.Description, n.Help, n.StatusBar, n.Comment));
}

TFileProps& TWorkbookXlsxLoadModel::FileProps() {
  if (book_.FileProps != nullptr) return *book_.FileProps;
  if (ownProps_ == nullptr) ownProps_ = std::make_unique<TFileProps>();
  return *ownProps_;
}

TKeptPackageParts& TWorkbookXlsxLoadModel::KeptPackageParts() {
  std::unique_ptr<TKeptPackageParts>& kept = Globals(book_).KeptPackageParts;
  if (kept == nullptr) kept = std::make_unique<TKeptPackageParts>();
  return *kept;
}

TSST& TWorkbookXlsxLoadModel::SST() { return Globals(book_).Get_SST(); }

TExcelFile* TWorkbookXlsxLoadModel::Workbook() { return Globals(book_).Get_Workbook(); }

void TWorkbookXlsxLoadModel::SetNameFormula(std::int32_t name, const std::u16string& text,
                                            std::int32_t sheet) {
  TWorkbookGlobals& g = Globals(book_);
  // A name read from a package refers to the sheet it was written for (a workbook name to the first).
  const std::u16string sheetName = sheet >= 0 && sheet < g.Get_SheetCount() ? g.GetSheetName(sheet) : u"";
  g.Get_Names().Get_Item(name)->SetTokens(ParseNameText(g.Get_Workbook(), sheet, text, sheetName));
}

void TWorkbookXlsxLoadModel::SetNameFormulaToRefError(std::int32_t name) {
  TWorkbookGlobals& g = Globals(book_);
  g.Get_Names().Get_Item(name)->SetTokens(ParseNameText(g.Get_Workbook(), 0, u"#REF!"));
}

// The workbook interface has no error action for names yet: they warn.
bool TWorkbookXlsxLoadModel::InvalidNamesRaise() { return false; }

void TWorkbookXlsxLoadModel::CompleteGlobals() {
  TWorkbookGlobals& g = Globals(book_);
  g.EnsureRequiredRecords(true);
  g.MakeXFUnique();
  // Virtual-mode handlers ask for the sheet names while the sheets are read.
  if (virtual_ != nullptr) book_.MarkGlobalsLoaded();
}

void TWorkbookXlsxLoadModel::CreateSheets(std::int32_t) {
  // Each sheet part makes its own kind of sheet; the reader appends them in order.
  book_.Sheets().Clear();
}

IWorkbookVirtualReader* TWorkbookXlsxLoadModel::VirtualReader() { return virtual_; }

bool TWorkbookXlsxLoadModel::MoveToNextSheet(std::int32_t& next) {
  return book_.MoveToNextSheet(virtual_, next);
}

void TWorkbookXlsxLoadModel::AddUnreadSheets() { book_.AddEmptySheetsUpTo(book_.Globals().Get_SheetCount()); }

// ---------------------------------------------------------------- the part readers

TWorkbookXlsxPartReaders::TWorkbookXlsxPartReaders(TWorkbook& book) : book_(book) {}

TWorkbookXlsxPartReaders::~TWorkbookXlsxPartReaders() { Globals(book_).Get_TableCache().ClearReserved(); }

void TWorkbookXlsxPartReaders::ReadTableNames(TOpenXmlReader& reader, const TXlsxWorkbookPart& part) {
  tableNames_.Read(reader, part, Globals(book_).Get_TableCache());
}

void TWorkbookXlsxPartReaders::ReadStyles(TOpenXmlReader& reader) {
  TWorkbookGlobals& g = Globals(book_);
  const std::shared_ptr<ITheme>& theme = g.Get_Theme();
  if (theme != nullptr) TXlsxDrawingLoader(reader).ReadTheme(*theme, &g.Get_ThemeRecord());
  TXlsxStyleLists lists{
      g, g.Get_DXFs(), g.Get_XlsxTableStyles(), g.Palette.get(), mruColors_, g.StylesFutureStorageSlot()};
  TXlsxStylesPartReader(reader, lists).ReadStyles();
  dxfsRead_ = g.Get_DXFs().Get_Count();
}

void TWorkbookXlsxPartReaders::ReadSharedStrings(TOpenXmlReader& reader, TSST& sst) {
  TWorkbookGlobals& g = Globals(book_);
  TXlsxStylesRunFontReader fonts;
  TXlsxSharedStringsReader(fonts, g.GetDefaultFont()).ReadSST(reader, sst, g.Get_Workbook());
}

void TWorkbookXlsxPartReaders::ReadCustomParts(TOpenXmlReader& reader) {
  TWorkbookGlobals& g = Globals(book_);
  ReadCustomXmlData(reader, g.CustomXmlData);
  ReadCustomData(reader, g.CustomData);
}

void TWorkbookXlsxPartReaders::ReadExternalLinks(TOpenXmlReader& reader, const TXlsxWorkbookPart& part) {
  if (part.ExternalReferenceIds.empty()) return;
  TWorkbookGlobals& g = Globals(book_);
  TReferences& refs = g.Get_References();
  refs.EnsureLocalSupBook(static_cast<std::int32_t>(part.Sheets.size()));
  for (const std::u16string& id : part.ExternalReferenceIds)
    ReadExternalLink(reader, id, refs, g.Get_Dates1904());
}

void TWorkbookXlsxPartReaders::ReadPivotCachesAndConnections(TOpenXmlReader& reader,
                                                             const TXlsxWorkbookPart& part) {
  TWorkbookGlobals& g = Globals(book_);
  const std::u16string& ns = reader.Namespaces().MainNamespace;
  if (!part.PivotCaches.empty()) {
    reader.SelectMasterPartFromUri(reader.WorkbookPartName(), ns);
    for (const TXlsxPivotCacheEntry& entry : part.PivotCaches)
      g.XlsxPivotCaches->Load(reader, entry.CacheId, entry.RelationshipId, !entry.ListedInWorkbook);
  }
  g.XlsxSlicerCaches2009.clear();
  g.XlsxSlicerCaches2010.clear();
  g.XlsxTimelineCaches.clear();
  if (!part.SlicerCacheIds2009.empty() || !part.SlicerCacheIds2010.empty() ||
      !part.TimelineCacheIds.empty()) {
    reader.SelectMasterPartFromUri(reader.WorkbookPartName(), ns);
    ReadSlicerCacheParts(reader, part, g.XlsxSlicerCaches2009, g.XlsxSlicerCaches2010, g.XlsxTimelineCaches);
  }
  g.XlsxConnections.clear();
  if (reader.HasWorkbookPart(reader.Namespaces().ConnectionsRelType)) {
    reader.SelectConnections();
    while (reader.NextTag() && reader.AtEndElement()) {
    }
    if (!reader.AtEndElement()) g.XlsxConnections = reader.GetXml();
  }
}

void TWorkbookXlsxPartReaders::ReadSheet(TOpenXmlReader& reader, std::int32_t sheet,
                                         const std::u16string& relationshipId) {
  TWorkbookGlobals& g = Globals(book_);
  TSSTCellStrings strings(g.Get_SST(), g.Get_Workbook(), reader);
  TXlsxStylesRunFontReader fonts;
  TXlsxSharedStringsReader richText(fonts, g.GetDefaultFont());
  TXlsxSheetLoadContext context;
  context.Workbook = g.Get_Workbook();
  context.SheetIndex = sheet + 1;
  context.Dates1904 = g.Get_Dates1904();
  context.Strings = &strings;
  context.RichText = &richText;
  context.CellXFCount = g.Get_CellXFs().Get_Count();
  context.DxfCount = dxfsRead_;
  context.TableNames = &tableNames_;
  // Note texts keep their runs' fonts.
  context.SheetMade = [workbook = context.Workbook](TSheet& made) {
    if (TDrawingNoteShapes* shapes = made.NoteShapes()) shapes->Set_Workbook(workbook);
  };
  std::int32_t placeholder = -1;
  if (virtual_ != nullptr) {
    virtual_->ClearSheet();
    context.Virtual = virtual_;
    // The cells report the sheet they belong to by the count of sheets so far: it must be there.
    placeholder = book_.Sheets().Add(std::make_unique<TWorkSheet>(&g, NewSheetGuid()));
  }
  TXlsCellRange filterRange = TXlsCellRange::Null();
  context.AutoFilterRange = &filterRange;
  std::unique_ptr<TSheet> s =
      TXlsxSheetReader::ReadSheetPart(reader, relationshipId, &g, NewSheetGuid(), context);
  s->EnsureRequiredRecords();
  // A binary save names the sheet's kind in its BOUNDSHEET, which must match its substream.
  if (s->Get_SheetType() == kChartSheetKind && sheet < g.Get_BoundSheets().Get_Records().Get_Count())
    g.Get_BoundSheets().Get_Records().Get_Item(sheet)->Set_OptionFlags2(2);
  if (placeholder >= 0) {
    book_.Sheets().SetThis(placeholder, std::move(s));
  } else {
    book_.Sheets().Add(std::move(s));
  }
  // A package may give the filter's range without the name that holds it in the model.
  if (!filterRange.IsNull() && g.Get_Workbook() != nullptr) {
    TFilterDatabaseNames names(g.Get_Names(), *g.Get_Workbook());
    if (!names.HasFilterDatabase(sheet)) names.SetFilterDatabaseRange(sheet, filterRange);
  }
}

// ---------------------------------------------------------------- the entry point

bool LoadWorkbookFromXlsx(TWorkbook& book, rtl::TStream& stream, const TXlsxLoadOptions& options) {
  book.NewFile();
  TWorkbookXlsxLoadModel model(book);
  TWorkbookXlsxPartReaders parts(book);
  TExcelFile* xls = book.Globals().Get_Workbook();
  bool strict = false;
  // An encrypted package is a compound file around the real one.
  EncryptedDocReader encrypted;
  TOpenXmlReader reader(stream, true, std::make_unique<TEncryptionData>(options.Protection), options.FileName,
                        xls->ErrorActions, false, true, strict, &encrypted);
  if (reader.NotAPackage) XlsMessages::ThrowException(XlsErr{4});
  // An encrypted package may hold a binary workbook: refused as a plain one is.
  if (reader.WorkbookPartName().ends_with(u".bin"))
    throw ETabulonException(u"Opening binary workbooks (.xlsb) is not supported yet.");
  std::unique_ptr<TVirtualReader> virtualReader;
  if (options.Virtual) {
    virtualReader = std::make_unique<TVirtualReader>(*xls, &book.Globals());
    model.SetVirtualReader(virtualReader.get());
    parts.SetVirtualReader(virtualReader.get());
  }
  try {
    TXlsxRecordLoader(reader, model, parts, options.FileName).Load();
  } catch (const ETabulonXlsAdapterException& e) {
    if (reader.Decrypted() && e.ErrorCode() == 4) TEncryptedPackageReader::RaiseDamagedOrWrongPassword();
    throw;
  } catch (const ETabulonException&) {
    throw;
  } catch (const rtl::Exception&) {
    // Parts that decrypt into nonsense break the readers' own checks.
    if (reader.Decrypted()) TEncryptedPackageReader::RaiseDamagedOrWrongPassword();
    throw;
  }
  if (options.MacroProject != nullptr) {
    reader.GetPartFromWorkbook(kLoadVbaProjectRelType, 0, 0, *options.MacroProject);
    if (!options.MacroProject->empty()) book.Globals().Set_HasMacro(true);
  }
  const std::vector<std::u16string> read =
      ReadWorkbookRelTypes(reader.Namespaces(), options.MacroProject != nullptr);
  model.KeptPackageParts().WorkbookParts = reader.GetAllParts(reader.WorkbookPartName(), read);
  // The globals own the user customization; the kept parts hold the rest.
  TWorkbookGlobals& g = book.Globals();
  if (g.KeptPackageParts != nullptr) g.UserCustomization = std::move(g.KeptPackageParts->UserCustomization);
  ReserveKeptShapeIds(book);
  book.EndXlsxLoading();
  // A save encrypts again, with the password that opened the package.
  if (reader.Decrypted() && options.Protection != nullptr)
    options.Protection->OpenPassword = reader.Encryption()->Password;
  return strict;
}

}  // namespace tabulon
