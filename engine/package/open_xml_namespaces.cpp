#include "engine/package/open_xml_namespaces.h"

#include <memory>

namespace tabulon {

std::unique_ptr<TOpenXmlNamespaces> TOpenXmlNamespaces::GetStrictOrTransitionalNamespace(
    bool strict, std::u16string_view spreadsheetMl, std::u16string_view officeDocument,
    std::u16string_view drawingMl, std::u16string_view package, std::u16string_view customPropertiesWord,
    std::u16string_view extendedPropertiesWord) {
  auto n = std::make_unique<TOpenXmlNamespaces>(strict);
  const std::u16string sml(spreadsheetMl), od(officeDocument), dml(drawingMl), pkg(package);
  const std::u16string rel = od + u"relationships/";
  n->MainNamespace = sml + u"main";
  n->OfficeDocumentRelType = rel + u"officeDocument";
  n->SharedStringsRelType = rel + u"sharedStrings";
  n->StylesRelType = rel + u"styles";
  n->ExternalLinkPathRelType = rel + u"externalLinkPath";
  n->ImageRelType = rel + u"image";
  n->ThemeRelType = rel + u"theme";
  n->RelationshipsNamespace = od + u"relationships";
  n->DrawingMainNamespace = dml + u"main";
  n->SpreadsheetDrawingNamespace = dml + u"spreadsheetDrawing";
  n->ChartNamespace = dml + u"chart";
  n->ChartDrawingNamespace = dml + u"chartDrawing";
  n->ChartUserShapesRelType = rel + u"chartUserShapes";
  n->ConnectionsRelType = rel + u"connections";
  n->QueryTableRelType = rel + u"queryTable";
  n->ExtendedPropertiesRelType = rel + std::u16string(extendedPropertiesWord);
  n->ExtendedPropertiesNamespace = od + std::u16string(extendedPropertiesWord);
  n->DocPropsVTypesNamespace = od + u"docPropsVTypes";
  n->CustomPropertiesRelType = rel + std::u16string(customPropertiesWord);
  n->CustomPropertiesNamespace = od + std::u16string(customPropertiesWord);
  n->CustomXmlRelType = rel + u"customXml";
  n->CustomXmlPropsRelType = rel + u"customXmlProps";
  n->CustomXmlDataPropsNamespace = od + u"customXmlDataProps";
  n->CustomXmlNamespace = od + u"customXml";
  n->PrinterSettingsRelType = rel + u"printerSettings";
  n->PivotCacheDefinitionRelType = rel + u"pivotCacheDefinition";
  n->PivotTableRelType = rel + u"pivotTable";
  n->PivotNamespace = n->MainNamespace;
  n->TableRelType = rel + u"table";
  n->HyperlinkRelType = rel + u"hyperlink";
  n->CommentsRelType = rel + u"comments";
  n->DrawingRelType = rel + u"drawing";
  n->WorksheetRelType = rel + u"worksheet";
  n->DialogsheetRelType = rel + u"dialogsheet";
  n->ChartsheetRelType = rel + u"chartsheet";
  n->ChartRelType = rel + u"chart";
  n->ExternalLinkRelType = rel + u"externalLink";
  n->OleObjectRelType = rel + u"oleObject";
  n->ThumbnailRelType = pkg + u"relationships/metadata/thumbnail";
  return n;
}

const TOpenXmlNamespaces& TOpenXmlNamespaces::GetNamespaces(bool strict) {
  static const std::unique_ptr<TOpenXmlNamespaces> kStrict = GetStrictOrTransitionalNamespace(
      true, std::u16string(kHostS) + u"/ooxml/spreadsheetml/",
      std::u16string(kHostS) + u"/ooxml/officeDocument/", std::u16string(kHostS) + u"/ooxml/drawingml/",
      std::u16string(kHostS) + u"/ooxml/officeDocument/", u"customProperties", u"extendedProperties");
  static const std::unique_ptr<TOpenXmlNamespaces> kTransitional = GetStrictOrTransitionalNamespace(
      false, std::u16string(kHostT) + u"/spreadsheetml/2006/",
      std::u16string(kHostT) + u"/officeDocument/2006/", std::u16string(kHostT) + u"/drawingml/2006/",
      std::u16string(kHostT) + u"/package/2006/", u"custom-properties", u"extended-properties");
  return strict ? *kStrict : *kTransitional;
}

std::u16string TOpenXmlManager::ResolvePartUri(std::u16string_view sourceUri, std::u16string_view targetUri) {
  if (!targetUri.empty() && targetUri[0] == u'/') return std::u16string(targetUri);
  if (sourceUri.empty()) sourceUri = u"/";
  const std::size_t slash = sourceUri.rfind(u'/');
  std::u16string result(sourceUri.substr(0, slash));
  result += u'/';
  result += targetUri;
  for (;;) {
    const std::size_t p = result.find(u"/../");
    if (p == std::u16string::npos) break;
    // Back from the character before p to the nearest "/", or to the start.
    const std::size_t back = p == 0 ? std::u16string::npos : result.rfind(u'/', p - 1);
    const std::size_t keep = back == std::u16string::npos ? 0 : back + 1;
    result.erase(keep, p + 4 - keep);
  }
  return result;
}

}  // namespace tabulon
