#pragma once
// The namespace URIs and relationship types of the two Open XML conformance classes, and the base
// of the part reader and writer that resolves part names against each other.
#include <string>
#include <string_view>

#include "engine/core/root_object.h"

namespace tabulon {

// Schema host of the transitional namespaces, namespace host of the strict ones, and the host of the
// Office extension namespaces.
inline constexpr char16_t kHostT[] = u"http://schemas.openxmlformats.org";
inline constexpr char16_t kHostS[] = u"http://purl.oclc.org";
inline constexpr char16_t kHostM[] = u"http://schemas.microsoft.com";

class TOpenXmlNamespaces : public TTabulonObject {
 public:
  explicit TOpenXmlNamespaces(bool strict) : Strict(strict) {}

  // The shared set of a conformance class; never freed by callers.
  static const TOpenXmlNamespaces& GetNamespaces(bool strict);
  static std::unique_ptr<TOpenXmlNamespaces> GetStrictOrTransitionalNamespace(
      bool strict, std::u16string_view spreadsheetMl, std::u16string_view officeDocument,
      std::u16string_view drawingMl, std::u16string_view package, std::u16string_view customPropertiesWord,
      std::u16string_view extendedPropertiesWord);

  const bool Strict;
  std::u16string MainNamespace;
  std::u16string OfficeDocumentRelType;
  std::u16string SharedStringsRelType;
  std::u16string StylesRelType;
  std::u16string ExternalLinkPathRelType;
  std::u16string ImageRelType;
  std::u16string ThemeRelType;
  std::u16string RelationshipsNamespace;
  std::u16string DrawingMainNamespace;
  std::u16string SpreadsheetDrawingNamespace;
  std::u16string ChartNamespace;
  std::u16string ChartDrawingNamespace;
  std::u16string ChartUserShapesRelType;
  std::u16string ConnectionsRelType;
  std::u16string QueryTableRelType;
  std::u16string ExtendedPropertiesRelType;
  std::u16string ExtendedPropertiesNamespace;
  std::u16string DocPropsVTypesNamespace;
  std::u16string CustomPropertiesRelType;
  std::u16string CustomPropertiesNamespace;
  std::u16string CustomXmlRelType;
  std::u16string CustomXmlPropsRelType;
  std::u16string CustomXmlDataPropsNamespace;
  std::u16string CustomXmlNamespace;
  std::u16string PrinterSettingsRelType;
  std::u16string PivotCacheDefinitionRelType;
  std::u16string PivotTableRelType;
  std::u16string PivotNamespace;
  std::u16string TableRelType;
  std::u16string HyperlinkRelType;
  std::u16string CommentsRelType;
  std::u16string DrawingRelType;
  std::u16string WorksheetRelType;
  std::u16string DialogsheetRelType;
  std::u16string ChartsheetRelType;
  std::u16string ChartRelType;
  std::u16string ExternalLinkRelType;
  std::u16string OleObjectRelType;
  std::u16string ThumbnailRelType;

  // Parts the engine always places at the same path.
  static constexpr std::u16string_view WorkbookUri = u"/xl/workbook.xml";
  static constexpr std::u16string_view SharedStringsUri = u"/xl/sharedStrings.xml";
  static constexpr std::u16string_view ConnectionsUri = u"/xl/connections.xml";
  static constexpr std::u16string_view QueryTableUriPrefix = u"/xl/queryTables/queryTable";
  static constexpr std::u16string_view StylesUri = u"/xl/styles.xml";
  static constexpr std::u16string_view ThemeUri = u"/xl/theme/theme1.xml";
  static constexpr std::u16string_view VbaProjectUri = u"/xl/vbaProject.bin";
  static constexpr std::u16string_view CorePropertiesUri = u"/docProps/core.xml";
  static constexpr std::u16string_view ExtendedPropertiesUri = u"/docProps/app.xml";
  static constexpr std::u16string_view CustomPropertiesUri = u"/docProps/custom.xml";
  static constexpr std::u16string_view ThemeManagerUri = u"/xl/theme/theme/themeManager.xml";
};

class TOpenXmlManager : public TTabulonObject {
 public:
  explicit TOpenXmlManager(const TOpenXmlNamespaces& namespaces) : namespaces_(&namespaces) {}
  const TOpenXmlNamespaces& Namespaces() const { return *namespaces_; }

  // A relationship target made an absolute part name against its source; "/../" steps are folded.
  static std::u16string ResolvePartUri(std::u16string_view sourceUri, std::u16string_view targetUri);

 protected:
  const TOpenXmlNamespaces* namespaces_;
};

}  // namespace tabulon
