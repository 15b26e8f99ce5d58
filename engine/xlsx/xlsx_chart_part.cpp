/*
 * Reads a c:chartSpace part into a TXlsxChartSpace and writes it back, with the print settings and
 * user shapes that belong to it. Elements with a model are parsed into it, while spPr, txPr and
 * extension lists travel through as XML text. For chart sheets, ReadChartSheetDrawing looks
 * through the drawing for its chart and hands the id to TXlsxChartReader; WriteChartSheetParts
 * goes the other way, drawing part first, then the chart part through TXlsxChartWriter. The
 * reading code takes attributes before it moves into or past an element, and content that is
 * dropped on reading leaves a flag in the space so that the save can report it.
 */
#include "engine/xlsx/xlsx_chart_part.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/charts/chart_def.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/page_setup_records.h"
#include "engine/xlsx/xlsx_chart_user_shapes.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_print_elements.h"

namespace tabulon {

namespace {

// The attributes of clrMapOvr in slot order: entry i belongs to Colors[i] both in reading and in
// writing. Reordering the names would move colours to other slots, and the table needs a name for
// each entry of Colors.
constexpr const char16_t* kColorMapNames[] = {u"bg1",     u"tx1",     u"bg2",     u"tx2",
                                              u"accent1", u"accent2", u"accent3", u"accent4",
                                              u"accent5", u"accent6", u"hlink",   u"folHlink"};

// Moves past the element, so attributes that are still wanted have to be read before the call.
void Skip(TOpenXmlReader& r) { r.FinishTagAndIgnoreChildren(); }

// absent is the result when the element has no val; callers choose it, false for roundedCorners
// and true for the protection flags. The reader stays on the element, so the caller still has to
// skip it.
bool ValAsBool(TOpenXmlReader& r, bool absent) { return r.GetAttributeAsBool(u"val", absent); }

// Switches the writer's default element prefix for one scope. The destructor puts the old one
// back, also when writing throws; a copy would restore it a second time, hence the deleted copy
// operations.
struct TPrefixGuard {
  TOpenXmlWriter& W;
  std::u16string Old;
  TPrefixGuard(TOpenXmlWriter& w, std::u16string_view prefix) : W(w), Old(w.DefaultElementPrefix) {
    // Old has already taken the previous prefix in the initialiser list, so it can be overwritten
    // here.
    w.DefaultElementPrefix = prefix;
  }
  ~TPrefixGuard() { W.DefaultElementPrefix = std::move(Old); }
  TPrefixGuard(const TPrefixGuard&) = delete;
  TPrefixGuard& operator=(const TPrefixGuard&) = delete;
};

// c:x with val "1" or "0".
void WriteBoolVal(TOpenXmlWriter& w, std::u16string_view name, bool value) {
  w.WriteStartElement(name);
  w.WriteAtt(u"val", value);
  w.WriteEndElement();
}

// Compares the local name alone; the caller checks the namespace.
bool IsAnchor(std::u16string_view name) {
  return name == u"twoCellAnchor" || name == u"oneCellAnchor" || name == u"absoluteAnchor";
}

// The print options word of the page setup record.
constexpr std::int32_t kLeftToRight = 0x0001;
// A clear bit means landscape.
constexpr std::int32_t kPortrait = 0x0002;
// While this bit is set, WriteChartPageSetup writes no pageSetup element.
constexpr std::int32_t kNotInitialised = 0x0004;
constexpr std::int32_t kBlackAndWhite = 0x0008;
constexpr std::int32_t kDraft = 0x0010;
// Set together with kPortrait when the file names no definite orientation, so that the writer can
// leave the attribute out again.
constexpr std::int32_t kNoOrientation = 0x0040;
constexpr std::int32_t kUseStartPage = 0x0080;
// The word of the setup record that holds the first page number; reading and writing have to use
// the same one.
constexpr std::int32_t kFirstPageWord = 4;

// The attributes come first, because the walk over the children moves the reader off the
// headerFooter tag.
void ReadChartHeaderFooter(TOpenXmlReader& r, THeaderAndFooter& hf) {
  hf.AlignWithMargins = r.GetAttributeAsBool(u"alignWithMargins", true);
  hf.DifferentOddEven = r.GetAttributeAsBool(u"differentOddEven", false);
  hf.DifferentFirst = r.GetAttributeAsBool(u"differentFirst", false);
  ForEachChildElement(r, [&](const std::u16string& name) {
    // Points at the member of hf that the element name stands for; null means the element is not
    // one of the texts and is skipped.
    std::u16string* text = HeaderFooterText(hf, name);
    if (text != nullptr)
      *text = r.ReadValueAsString();
    else
      Skip(r);
  });
}

// Values the record cannot hold (out of range, not whole numbers) keep the format's defaults.
void ReadChartPageSetup(TOpenXmlReader& r, TSetupRecord& setup) {
  // Takes a value that fits an unsigned 16-bit word, otherwise the fallback: copies="70000" or
  // copies="-1" both give 1, as does a missing attribute.
  const auto word = [&](std::u16string_view name, std::int32_t fallback) {
    const std::int64_t v = r.GetAttributeAsInt(name, fallback);
    return v >= 0 && v <= 65535 ? static_cast<std::int32_t>(v) : fallback;
  };
  setup.Set_PaperSize(word(u"paperSize", 1));
  setup.Set_HPrintRes(word(u"horizontalDpi", 600));
  setup.Set_VPrintRes(word(u"verticalDpi", 600));
  setup.Set_Copies(word(u"copies", 1));
  // The first page number is held to the positive range of a signed 16-bit word: 40000 passes the
  // lambda and is stored as 32767.
  setup.SetWord(kFirstPageWord, std::min(word(u"firstPageNumber", 1), 32767));
  // Clears the bits decided below and keeps the others. Clearing kNotInitialised is what marks the
  // setup as stated, so that WriteChartPageSetup writes it.
  std::int32_t o = setup.GetPrintOptions(true) & ~(kLeftToRight | kPortrait | kNotInitialised |
                                                   kBlackAndWhite | kDraft | kNoOrientation | kUseStartPage);
  // Three outcomes: "portrait" sets 0x0002, "landscape" sets neither orientation bit, and a
  // missing or other value sets 0x0042. WriteChartPageSetup turns these back into "portrait",
  // "landscape" and no attribute.
  const std::u16string orientation = r.GetAttribute(u"orientation");
  if (orientation == u"portrait")
    o |= kPortrait;
  else if (orientation != u"landscape")
    o |= kPortrait | kNoOrientation;
  if (r.GetAttributeAsBool(u"blackAndWhite", false)) o |= kBlackAndWhite;
  if (r.GetAttributeAsBool(u"draft", false)) o |= kDraft;
  if (r.GetAttributeAsBool(u"useFirstPageNumber", false)) o |= kUseStartPage;
  setup.SetPrintOptions(o);
  Skip(r);
}

// Writes nothing for a setup still marked as not initialised, the state ReadChartPrintSettings
// leaves when the chart has no pageSetup. The defaults passed as last arguments match the
// fallbacks of ReadChartPageSetup; changing one side alone would change values over a load and
// save.
void WriteChartPageSetup(TOpenXmlWriter& w, const TSetupRecord& setup) {
  if (setup.Get_PrintOptionsNotInit()) return;
  const std::int32_t o = setup.GetPrintOptions(true);
  w.WriteStartElement(u"pageSetup");
  w.WriteAtt(u"paperSize", setup.Get_PaperSize(), 1);
  w.WriteAtt(u"firstPageNumber", setup.GetWord(kFirstPageWord), 1);
  // Upright pages without a stated orientation leave it to the printer.
  if ((o & kPortrait) == 0)
    w.WriteAtt(u"orientation", u"landscape");
  else if ((o & kNoOrientation) == 0)
    w.WriteAtt(u"orientation", u"portrait");
  w.WriteAtt(u"blackAndWhite", (o & kBlackAndWhite) != 0, false);
  w.WriteAtt(u"draft", (o & kDraft) != 0, false);
  w.WriteAtt(u"useFirstPageNumber", (o & kUseStartPage) != 0, false);
  w.WriteAtt(u"horizontalDpi", setup.Get_HPrintRes(), 600);
  w.WriteAtt(u"verticalDpi", setup.Get_VPrintRes(), 600);
  w.WriteAtt(u"copies", setup.Get_Copies(), 1);
  w.WriteEndElement();
}

}  // namespace

// The required records are created first because Setup is dereferenced right after. Its print
// options then start as not initialised, and ReadChartPageSetup lifts that mark if the element
// turns up. hadPictures is never reset to false here, so the caller has to initialise it.
std::unique_ptr<TPageSetup> ReadChartPrintSettings(TOpenXmlReader& r, bool& hadPictures) {
  auto settings = std::make_unique<TPageSetup>();
  settings->EnsureRequiredRecords(true);
  settings->Setup->UnInitPrintOptions();
  // The chart schema's default, also without c:headerFooter.
  settings->HeaderFooter.AlignWithMargins = true;
  ForEachChildElement(r, [&](const std::u16string& name) {
    if (name == u"headerFooter") {
      ReadChartHeaderFooter(r, settings->HeaderFooter);
    } else if (name == u"pageMargins") {
      // Reading the margins leaves the reader on the element, so it is skipped afterwards.
      settings->Set_Margins(ReadMarginsElement(r, TMarginNames::Chart));
      Skip(r);
    } else if (name == u"pageSetup") {
      ReadChartPageSetup(r, *settings->Setup);
    } else {
      // legacyDrawingHF: the pictures of the header and footer, which a chart does not keep.
      if (name == u"legacyDrawingHF") hadPictures = true;
      Skip(r);
    }
  });
  return settings;
}

// The children follow the sequence the chart schema demands: headerFooter, pageMargins, pageSetup.
// A single negative margin is enough to leave out the whole pageMargins element.
void WriteChartPrintSettings(TOpenXmlWriter& w, const TPageSetup& settings) {
  w.WriteStartElement(u"printSettings");
  const THeaderAndFooter& hf = settings.HeaderFooter;
  w.WriteStartElement(u"headerFooter");
  w.WriteAtt(u"alignWithMargins", hf.AlignWithMargins, true);
  w.WriteAtt(u"differentOddEven", hf.DifferentOddEven, false);
  w.WriteAtt(u"differentFirst", hf.DifferentFirst, false);
  WriteHeaderFooterTexts(w, hf);
  w.WriteEndElement();
  // Margins that were never set are not stated.
  if (settings.LeftMargin >= 0 && settings.RightMargin >= 0 && settings.TopMargin >= 0 &&
      settings.BottomMargin >= 0) {
    WriteMarginsElement(w, settings.Get_Margins(), TMarginNames::Chart);
  }
  // Settings may come without a setup record; they then have no pageSetup element.
  if (settings.Setup != nullptr) WriteChartPageSetup(w, *settings.Setup);
  w.WriteEndElement();
}

// ---------------------------------------------------------------- reading

void TXlsxChartReader::ReadChart(const std::u16string& relId, TXlsxChartSpace& space) {
  r_.SelectFromCurrentPartAndPush(relId, r_.Namespaces().ChartNamespace);
  // Declared after the push has succeeded, so a part that could not be selected is not popped.
  struct TPop {
    TOpenXmlReader& R;
    ~TPop() { R.PopPart(); }
  } pop{r_};
  // Moves on to the first start tag of the part.
  while (r_.NextTag() && r_.AtEndElement()) {
  }
  // A root other than chartSpace in the chart namespace is skipped without an error, and space
  // stays as the caller passed it.
  while (!r_.Get_Eof() && !r_.AtEndElement()) {
    if (r_.RecordLocalName() == u"chartSpace" && r_.RecordNamespace() == r_.Namespaces().ChartNamespace)
      ReadChartSpace(space);
    else
      Skip(r_);
  }
}

void TXlsxChartReader::ReadChartSpace(TXlsxChartSpace& space) {
  // Stands when the style element is missing. WriteChartSpace leaves the element out for 2, so a
  // chart without a style is written without one.
  space.Style = 2;
  const std::u16string& chartNs = r_.Namespaces().ChartNamespace;
  ForEachChildElement(r_, [&](const std::u16string& name) {
    // A child of another namespace is skipped even when its local name matches one handled below.
    if (r_.RecordNamespace() != chartNs) {
      Skip(r_);
    } else if (name == u"date1904") {
      space.Date1904 = ValAsBool(r_, false);
      Skip(r_);
    } else if (name == u"lang") {
      space.Lang = r_.GetAttribute(u"val");
      Skip(r_);
    } else if (name == u"roundedCorners") {
      space.RoundedCorners = ValAsBool(r_, false);
      Skip(r_);
    } else if (name == u"style") {
      space.Style = r_.GetAttributeAsInt(u"val", 2);
      Skip(r_);
    } else if (name == u"clrMapOvr") {
      // The colours are attributes of clrMapOvr itself and are read before its children. The map
      // goes into space once it is complete.
      auto map = std::make_unique<TColorMapOvr>();
      for (std::size_t i = 0; i < map->Colors.size(); ++i)
        map->Colors[i] = GetThemeColorSlot(r_.GetAttribute(kColorMapNames[i]));
      ForEachChildElement(r_, [&](const std::u16string& child) {
        if (child == u"extLst")
          TFutureStorage::Add(map->ExtLst, std::make_unique<TFutureStorageRecord>(r_.GetXml()));
        else
          Skip(r_);
      });
      space.ColorMapOvr = std::move(map);
    } else if (name == u"pivotSource") {
      // An empty element sets no PivotSource, so WriteChartSpace writes no pivotSource for it. An
      // empty protection element below is treated the same way.
      if (r_.Get_IsSimpleTag()) {
        Skip(r_);
        return;
      }
      auto source = std::make_unique<TPivotSource>();
      ForEachChildElement(r_, [&](const std::u16string& child) {
        if (child == u"name") {
          source->Name = r_.ReadValueAsString();
        } else if (child == u"fmtId") {
          source->FmtId = r_.GetAttributeAsInt(u"val", 0);
          Skip(r_);
        } else if (child == u"extLst") {
          TFutureStorage::Add(source->ExtLst, std::make_unique<TFutureStorageRecord>(r_.GetXml()));
        } else {
          Skip(r_);
        }
      });
      space.PivotSource = std::move(source);
    } else if (name == u"protection") {
      if (r_.Get_IsSimpleTag()) {
        Skip(r_);
        return;
      }
      auto protection = std::make_unique<TChartProtection>();
      ForEachChildElement(r_, [&](const std::u16string& child) {
        // Maps the child's name to the flag it sets; null marks an unknown child, which is just
        // skipped.
        bool* flag = child == u"chartObject"     ? &protection->ChartObject
                     : child == u"data"          ? &protection->Data
                     : child == u"formatting"    ? &protection->Formatting
                     : child == u"selection"     ? &protection->Selection
                     : child == u"userInterface" ? &protection->UserInterface
                                                 : nullptr;
        // A flag element without val counts as true; a flag whose element is missing keeps the
        // value TChartProtection starts with.
        if (flag != nullptr) *flag = ValAsBool(r_, true);
        Skip(r_);
      });
      space.Protection = std::move(protection);
    } else if (name == u"chart") {
      auto chart = std::make_unique<TXlsxChart>();
      TXChartLoadData data;
      data.Workbook = workbook_;
      // Lets the chart tree read pictures through the drawing loader. The lambda captures nothing,
      // so it stays valid after data is moved into the chart.
      data.ReadBlip = [](TOpenXmlReader& r) { return TXlsxDrawingLoader(r).ReadBlip(); };
      chart->LoadFromStream(r_, std::move(data));
      space.Chart = std::move(chart);
    } else if (name == u"spPr") {
      space.ShapeProperties = r_.GetXml();
    } else if (name == u"txPr") {
      space.TextProperties = r_.GetXml();
    } else if (name == u"externalData") {
      // The link itself is dropped; the flag makes WriteChartPart report it.
      space.HadExternalData = true;
      Skip(r_);
    } else if (name == u"printSettings") {
      space.PrintSettings = ReadChartPrintSettings(r_, space.HadHeaderFooterPictures);
    } else if (name == u"userShapes") {
      // User shapes end up either as a modelled list or as the raw parts. Both are cleared first
      // so that nothing from an earlier state of space remains.
      const std::u16string id = r_.GetRelationship(u"id");
      space.UserShapes.reset();
      space.UserShapeList.reset();
      // A chart goes without shapes its package lacks.
      if (!id.empty() && !r_.ReportUnreachablePart(id, u"the chart goes without its shapes")) {
        if (UserShapesHost != nullptr) space.UserShapeList = ReadChartUserShapes(r_, id, *UserShapesHost);
        // Without a host, or when a shape could not be imported, the parts are kept whole, so the
        // shapes survive a save unmodelled.
        if (space.UserShapeList == nullptr) space.UserShapes = r_.ReadAllParts(id);
      }
      Skip(r_);
    } else if (name == u"extLst") {
      TFutureStorage::Add(space.ExtLst, std::make_unique<TFutureStorageRecord>(r_.GetXml()));
    } else {
      Skip(r_);
    }
  });
}

// ---------------------------------------------------------------- writing

void TXlsxChartWriter::WriteChartPart(const TXlsxChartSpace& space) {
  const TOpenXmlNamespaces& ns = w_.Namespaces();
  // Taken before other parts are written, since the user shapes are related from this URI after
  // the chart document has ended.
  const std::u16string uri = w_.Get_CurrentUri();
  // A non-empty modelled list takes precedence over kept parts; an empty one counts as no list.
  const bool modelShapes = space.UserShapeList != nullptr && !space.UserShapeList->IsEmpty();
  // Checked before any markup of the chart part is written.
  if (modelShapes && UserShapesHost == nullptr)
    throw ETabulonException(
        u"Writing the shapes of a chart without the drawing that holds them is not supported yet.");
  const bool keptShapes = !modelShapes && space.UserShapes != nullptr && !space.UserShapes->IsEmpty();
  const bool userShapes = modelShapes || keptShapes;
  // The picture relationships of the part count from 1; 0 stays free for the user shapes.
  const std::u16string userShapesId = userShapes ? w_.GetRId(0) : std::u16string();
  w_.WriteStartDocument(u"chartSpace", u"c", ns.ChartNamespace);
  w_.WriteAtt(u"xmlns", u"r", {}, ns.RelationshipsNamespace);
  w_.WriteAtt(u"xmlns", u"a", {}, ns.DrawingMainNamespace);
  {
    // The block ends before the user shape parts are written, so the c prefix does not reach them.
    TPrefixGuard prefix(w_, u"c");
    WriteChartSpace(space, userShapesId);
  }
  w_.WriteEndDocument();
  // WriteAllParts stands before leftOut_ in the condition so that the parts are written even when
  // no callback is set. When it returns true, the save reports links to missing parts.
  if (keptShapes && w_.WriteAllParts(userShapesId, uri, *space.UserShapes) && leftOut_)
    leftOut_(kLinksToMissingPartsKind);
  // Relationship number 0 has to match the id that userShapesId put into the userShapes element.
  if (modelShapes) WriteChartUserShapes(w_, drawing_, uri, 0, *space.UserShapeList, *UserShapesHost);
  if (space.HadExternalData && leftOut_) leftOut_(kChartExternalDataKind);
  if (space.HadHeaderFooterPictures && leftOut_) leftOut_(kChartHeaderFooterPicturesKind);
}

// The order of the children is the sequence the chart schema fixes for chartSpace, so a new
// element has to go in at its schema position. An empty userShapesId means that no userShapes
// element is written.
void TXlsxChartWriter::WriteChartSpace(const TXlsxChartSpace& space, std::u16string_view userShapesId) {
  WriteBoolVal(w_, u"date1904", space.Date1904);
  w_.WriteStartElement(u"lang");
  w_.WriteAtt(u"val", std::u16string_view(space.Lang));
  w_.WriteEndElement();
  WriteBoolVal(w_, u"roundedCorners", space.RoundedCorners);
  if (space.Style != 2) {
    w_.WriteStartElement(u"style");
    w_.WriteAtt(u"val", static_cast<std::int64_t>(space.Style));
    w_.WriteEndElement();
  }
  if (const TColorMapOvr* map = space.ColorMapOvr.get()) {
    w_.WriteStartElement(u"clrMapOvr", false);
    for (std::size_t i = 0; i < map->Colors.size(); ++i)
      w_.WriteAtt(kColorMapNames[i], std::u16string_view(GetThemeColorName(map->Colors[i])));
    w_.WriteFutureStorage(map->ExtLst.get());
    w_.WriteEndElement();
  }
  if (const TPivotSource* source = space.PivotSource.get()) {
    w_.WriteStartElement(u"pivotSource", false);
    w_.WriteElement(u"name", source->Name);
    w_.WriteStartElement(u"fmtId");
    w_.WriteAtt(u"val", static_cast<std::int64_t>(source->FmtId));
    w_.WriteEndElement();
    w_.WriteFutureStorage(source->ExtLst.get());
    w_.WriteEndElement();
  }
  if (const TChartProtection* p = space.Protection.get()) {
    w_.WriteStartElement(u"protection", false);
    WriteBoolVal(w_, u"chartObject", p->ChartObject);
    WriteBoolVal(w_, u"data", p->Data);
    WriteBoolVal(w_, u"formatting", p->Formatting);
    WriteBoolVal(w_, u"selection", p->Selection);
    WriteBoolVal(w_, u"userInterface", p->UserInterface);
    w_.WriteEndElement();
  }
  if (space.Chart != nullptr && space.Chart->Root() != nullptr) {
    // Stands in when the caller passed no drawing writer. It is declared outside the inner block
    // because the WriteBlip callback holds a plain pointer to it until SaveToStream returns.
    std::unique_ptr<TXlsxDrawingWriter> own;
    TXlsxDrawingWriter* drawing = drawing_;
    if (drawing == nullptr) {
      own = std::make_unique<TXlsxDrawingWriter>(w_);
      drawing = own.get();
    }
    TXChartSaveData data;
    data.Workbook = workbook_;
    data.WriteBlip = [drawing](TOpenXmlWriter&, const IBlip& blip) { drawing->WriteBlip(blip); };
    space.Chart->SaveToStream(w_, data);
  }
  // The XML text that ReadChartSpace kept goes out unchanged.
  if (!space.ShapeProperties.empty()) w_.WriteRaw(space.ShapeProperties);
  if (!space.TextProperties.empty()) w_.WriteRaw(space.TextProperties);
  if (space.PrintSettings != nullptr) WriteChartPrintSettings(w_, *space.PrintSettings);
  if (!userShapesId.empty()) {
    w_.WriteStartElement(u"userShapes", false);
    w_.WriteAtt(u"id", w_.Namespaces().RelationshipsNamespace, userShapesId);
    w_.WriteEndElement();
  }
  w_.WriteFutureStorage(space.ExtLst.get());
}

// ---------------------------------------------------------------- chart sheets

bool ReadChartSheetDrawing(TOpenXmlReader& r, TSheet& sheet, TExcelFile* workbook) {
  // The refusals up to the push below leave the reader on the drawing element, so the caller can
  // still treat it in another way.
  if (r.Package() == nullptr || r.CurrentPart() == nullptr) return false;
  const std::u16string relId = r.GetRelationship(u"id");
  if (relId.empty() || !r.HasRelatedPart(relId)) return false;
  const TOpenXmlNamespaces& ns = r.Namespaces();
  auto space = std::make_unique<TXlsxChartSpace>();
  r.SelectFromCurrentPartAndPush(relId, ns.SpreadsheetDrawingNamespace);
  {
    // Closing this block returns to the sheet's part, also on the early return and on exceptions.
    // The final FinishTagAndIgnoreChildren relies on that, as it has to finish the sheet's drawing
    // element.
    struct TPop {
      TOpenXmlReader& R;
      ~TPop() { R.PopPart(); }
    } pop{r};
    // Only a drawing of one chart frame is the chart sheet's model; anything else stays kept.
    std::int32_t anchors = 0;
    std::u16string chartId;
    while (r.NextTag()) {
      // End tags are passed over; otherwise one anchor would count as 2 and a valid chart sheet
      // would be refused.
      if (r.AtEndElement()) continue;
      const std::u16string recordNs = r.RecordNamespace();
      if (recordNs == ns.SpreadsheetDrawingNamespace && IsAnchor(r.RecordLocalName())) ++anchors;
      // The id has to be fetched here, while the reader stands on the chart tag of the drawing
      // part. The first one found is used.
      if (recordNs == ns.ChartNamespace && r.RecordLocalName() == u"chart" && chartId.empty())
        chartId = r.GetRelationship(u"id");
    }
    // A chart part the package lacks leaves the sheet without a chart; the open says so.
    if (anchors != 1 || chartId.empty() ||
        r.ReportUnreachablePart(chartId, u"the chart sheet goes without its chart") ||
        !r.HasRelatedPart(chartId))
      return false;
    TXlsxChartReader reader(r, workbook);
    // TSheetChartUserShapes::Import needs the sheet's ObjectDrawing, so a sheet without one gets
    // no host and its shapes are kept as raw parts. The reader holds a plain pointer, so the host
    // has to live until ReadChart returns.
    std::unique_ptr<TSheetChartUserShapes> host;
    if (sheet.ObjectDrawing != nullptr) host = std::make_unique<TSheetChartUserShapes>(sheet);
    reader.UserShapesHost = host.get();
    reader.ReadChart(chartId, *space);
  }
  r.FinishTagAndIgnoreChildren();
  // Set after everything has been read, so a failure further up leaves the sheet's previous
  // definition in place.
  sheet.ChartDef = std::make_unique<TChartDef>(sheet.Globals, std::move(space));
  return true;
}

// Returns null for a sheet of another kind, for a missing definition and for one whose chart is of
// another type; dynamic_cast passes a null pointer through as null. The result is owned by the
// sheet.
const TXlsxChartSpace* ChartSheetSpace(const TSheet& sheet) {
  if (sheet.Get_SheetType() != kChartSheetKind) return nullptr;
  const auto* def = dynamic_cast<const TChartDef*>(sheet.ChartDef.get());
  return def != nullptr ? dynamic_cast<const TXlsxChartSpace*>(def->GetXlsxChart()) : nullptr;
}

// The sheet is related to the drawing by relNumber, and the drawing to the chart by number 1. Each
// part is created before the relationship that points to it.
void WriteChartSheetParts(TOpenXmlWriter& w, const TXlsxChartSpace& space, std::u16string_view sheetUri,
                          std::int32_t relNumber, TExcelFile* workbook, TXlsxDrawingWriter* drawing,
                          std::function<void(std::u16string_view kind)> leftOut,
                          IChartUserShapesHost* userShapes) {
  const TOpenXmlNamespaces& ns = w.Namespaces();
  const std::u16string drawingUri = w.CreateUniqueUri(u"/xl/drawings/drawing1.xml");
  w.CreatePart(drawingUri, kDrawingPartContentType);
  w.CreateRelationshipFromUri(sheetUri, ns.DrawingRelType, relNumber);
  w.WriteStartDocument(u"wsDr", u"xdr", ns.SpreadsheetDrawingNamespace);
  w.WriteAtt(u"xmlns", u"a", {}, ns.DrawingMainNamespace);
  // The chart fills the sheet: one absolute anchor of the size a new chart sheet gets.
  w.WriteRaw(
      u"<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"8582025\" cy=\"5838825\"/>"
      u"<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/>"
      u"<xdr:cNvGraphicFramePr><a:graphicFrameLocks "
      u"noGrp=\"1\"/></xdr:cNvGraphicFramePr></xdr:nvGraphicFramePr>"
      u"<xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData "
      u"uri=\"" +
      ns.ChartNamespace + u"\"><c:chart xmlns:c=\"" + ns.ChartNamespace + u"\" xmlns:r=\"" +
      ns.RelationshipsNamespace + u"\" r:id=\"" + w.GetRId(1) +
      u"\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor>");
  // The drawing document has to end before CreatePart starts the chart part.
  w.WriteEndDocument();
  // A given drawing writer supplies the name, so this chart shares the numbering of the charts
  // that writer names.
  const std::u16string chartUri =
      drawing != nullptr ? drawing->NextChartUri() : w.CreateUniqueUri(u"/xl/charts/chart1.xml");
  w.CreatePart(chartUri, kChartPartContentType);
  // Number 1 is the one the frame above refers to through GetRId(1); the two have to change
  // together.
  w.CreateRelationshipFromUri(drawingUri, ns.ChartRelType, 1);
  TXlsxChartWriter writer(w, workbook, drawing, std::move(leftOut));
  writer.UserShapesHost = userShapes;
  writer.WriteChartPart(space);
}

}  // namespace tabulon
