#include "engine/xlsx/xlsx_chart_part.h"

#include <memory>
#include <utility>

#include "engine/charts/chart_def.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/model/sheet.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/xlsx/xlsx_drawing.h"

namespace tabulon {

namespace {

constexpr const char16_t* kColorMapNames[] = {u"bg1",     u"tx1",     u"bg2",     u"tx2",
                                              u"accent1", u"accent2", u"accent3", u"accent4",
                                              u"accent5", u"accent6", u"hlink",   u"folHlink"};

void Skip(TOpenXmlReader& r) { r.FinishTagAndIgnoreChildren(); }

bool ValAsBool(TOpenXmlReader& r, bool absent) { return r.GetAttributeAsBool(u"val", absent); }

struct TPrefixGuard {
  TOpenXmlWriter& W;
  std::u16string Old;
  TPrefixGuard(TOpenXmlWriter& w, std::u16string_view prefix) : W(w), Old(w.DefaultElementPrefix) {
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

bool IsAnchor(std::u16string_view name) {
  return name == u"twoCellAnchor" || name == u"oneCellAnchor" || name == u"absoluteAnchor";
}

}  // namespace

// ---------------------------------------------------------------- reading

void TXlsxChartReader::ReadChart(const std::u16string& relId, TXlsxChartSpace& space) {
  r_.SelectFromCurrentPartAndPush(relId, r_.Namespaces().ChartNamespace);
  struct TPop {
    TOpenXmlReader& R;
    ~TPop() { R.PopPart(); }
  } pop{r_};
  while (r_.NextTag() && r_.AtEndElement()) {
  }
  while (!r_.Get_Eof() && !r_.AtEndElement()) {
    if (r_.RecordLocalName() == u"chartSpace" && r_.RecordNamespace() == r_.Namespaces().ChartNamespace)
      ReadChartSpace(space);
    else
      Skip(r_);
  }
}

void TXlsxChartReader::ReadChartSpace(TXlsxChartSpace& space) {
  space.Style = 2;
  const std::u16string& chartNs = r_.Namespaces().ChartNamespace;
  ForEachChildElement(r_, [&](const std::u16string& name) {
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
        bool* flag = child == u"chartObject"     ? &protection->ChartObject
                     : child == u"data"          ? &protection->Data
                     : child == u"formatting"    ? &protection->Formatting
                     : child == u"selection"     ? &protection->Selection
                     : child == u"userInterface" ? &protection->UserInterface
                                                 : nullptr;
        if (flag != nullptr) *flag = ValAsBool(r_, true);
        Skip(r_);
      });
      space.Protection = std::move(protection);
    } else if (name == u"chart") {
      auto chart = std::make_unique<TXlsxChart>();
      TXChartLoadData data;
      data.Workbook = workbook_;
      data.ReadBlip = [](TOpenXmlReader& r) { return TXlsxDrawingLoader(r).ReadBlip(); };
      chart->LoadFromStream(r_, std::move(data));
      space.Chart = std::move(chart);
    } else if (name == u"spPr") {
      space.ShapeProperties = r_.GetXml();
    } else if (name == u"txPr") {
      space.TextProperties = r_.GetXml();
    } else if (name == u"externalData") {
      space.HadExternalData = true;
      Skip(r_);
    } else if (name == u"printSettings") {
      space.PrintSettings = r_.GetXml();
    } else if (name == u"userShapes") {
      const std::u16string id = r_.GetRelationship(u"id");
      space.UserShapes = id.empty() ? nullptr : r_.ReadAllParts(id);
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
  const std::u16string uri = w_.Get_CurrentUri();
  const bool userShapes = space.UserShapes != nullptr && !space.UserShapes->IsEmpty();
  // The picture relationships of the part count from 1; 0 stays free for the user shapes.
  const std::u16string userShapesId = userShapes ? w_.GetRId(0) : std::u16string();
  w_.WriteStartDocument(u"chartSpace", u"c", ns.ChartNamespace);
  w_.WriteAtt(u"xmlns", u"r", {}, ns.RelationshipsNamespace);
  w_.WriteAtt(u"xmlns", u"a", {}, ns.DrawingMainNamespace);
  {
    TPrefixGuard prefix(w_, u"c");
    WriteChartSpace(space, userShapesId);
  }
  w_.WriteEndDocument();
  if (userShapes) w_.WriteAllParts(userShapesId, uri, *space.UserShapes);
  if (space.HadExternalData && leftOut_) leftOut_(kChartExternalDataKind);
}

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
  if (!space.ShapeProperties.empty()) w_.WriteRaw(space.ShapeProperties);
  if (!space.TextProperties.empty()) w_.WriteRaw(space.TextProperties);
  if (!space.PrintSettings.empty()) w_.WriteRaw(space.PrintSettings);
  if (!userShapesId.empty()) {
    w_.WriteStartElement(u"userShapes", false);
    w_.WriteAtt(u"id", w_.Namespaces().RelationshipsNamespace, userShapesId);
    w_.WriteEndElement();
  }
  w_.WriteFutureStorage(space.ExtLst.get());
}

// ---------------------------------------------------------------- chart sheets

bool ReadChartSheetDrawing(TOpenXmlReader& r, TSheet& sheet, TExcelFile* workbook) {
  if (r.Package() == nullptr || r.CurrentPart() == nullptr) return false;
  const std::u16string relId = r.GetRelationship(u"id");
  if (relId.empty() || !r.HasRelatedPart(relId)) return false;
  const TOpenXmlNamespaces& ns = r.Namespaces();
  auto space = std::make_unique<TXlsxChartSpace>();
  r.SelectFromCurrentPartAndPush(relId, ns.SpreadsheetDrawingNamespace);
  {
    struct TPop {
      TOpenXmlReader& R;
      ~TPop() { R.PopPart(); }
    } pop{r};
    // Only a drawing of one chart frame is the chart sheet's model; anything else stays kept.
    std::int32_t anchors = 0;
    std::u16string chartId;
    while (r.NextTag()) {
      if (r.AtEndElement()) continue;
      const std::u16string recordNs = r.RecordNamespace();
      if (recordNs == ns.SpreadsheetDrawingNamespace && IsAnchor(r.RecordLocalName())) ++anchors;
      if (recordNs == ns.ChartNamespace && r.RecordLocalName() == u"chart" && chartId.empty())
        chartId = r.GetRelationship(u"id");
    }
    if (anchors != 1 || chartId.empty() || !r.HasRelatedPart(chartId)) return false;
    TXlsxChartReader(r, workbook).ReadChart(chartId, *space);
  }
  r.FinishTagAndIgnoreChildren();
  sheet.ChartDef = std::make_unique<TChartDef>(sheet.Globals, std::move(space));
  return true;
}

const TXlsxChartSpace* ChartSheetSpace(const TSheet& sheet) {
  if (sheet.Get_SheetType() != kChartSheetKind) return nullptr;
  const auto* def = dynamic_cast<const TChartDef*>(sheet.ChartDef.get());
  return def != nullptr ? dynamic_cast<const TXlsxChartSpace*>(def->GetXlsxChart()) : nullptr;
}

void WriteChartSheetParts(TOpenXmlWriter& w, const TXlsxChartSpace& space, std::u16string_view sheetUri,
                          std::int32_t relNumber, TExcelFile* workbook, TXlsxDrawingWriter* drawing,
                          std::function<void(std::u16string_view kind)> leftOut) {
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
  w.WriteEndDocument();
  const std::u16string chartUri = w.CreateUniqueUri(u"/xl/charts/chart1.xml");
  w.CreatePart(chartUri, kChartPartContentType);
  w.CreateRelationshipFromUri(drawingUri, ns.ChartRelType, 1);
  TXlsxChartWriter(w, workbook, drawing, std::move(leftOut)).WriteChartPart(space);
}

}  // namespace tabulon
