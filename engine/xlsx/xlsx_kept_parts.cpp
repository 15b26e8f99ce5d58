/*
 * Carries package-level parts through a load and a save without interpreting them. The Read
 * functions fill TKeptPackageParts from the relationships that start at the package root, sorting
 * them by relationship type. The Write functions hand the same trees back to the writer, each kind
 * in its own range of relationship numbers so that the kinds cannot collide. Persons are the
 * exception: they hang from the workbook part and take the number the caller gives.
 */
#include "engine/xlsx/xlsx_kept_parts.h"

#include <string>
#include <vector>

#include "engine/model/kept_package_parts.h"
#include "engine/model/kept_threads.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/xlsx/xlsx_left_out.h"

namespace tabulon {

namespace {

const std::u16string kOfficeRels = std::u16string(kHostM) + u"/office/";
const std::u16string kUserCustomizationRelType = kOfficeRels + u"2006/relationships/ui/userCustomization";
const std::u16string kTaskPanesRelType = kOfficeRels + u"2011/relationships/webextensiontaskpanes";
const std::u16string kCustomDataPropsRelType = kOfficeRels + u"2007/relationships/customDataProps";
const std::u16string kVbaProjectRelType = kOfficeRels + u"2006/relationships/vbaProject";
const std::u16string kCoreRelType =
    std::u16string(kHostT) + u"/package/2006/relationships/metadata/core-properties";
// Some writers relate the core part by its namespace; the properties reader finds it either way.
const std::u16string kCoreAltRelType = std::u16string(kHostT) + u"/package/2006/metadata/core-properties";
constexpr char16_t kPackageRoot[] = u"";
constexpr std::int32_t kUserCustomizationId = 5;
constexpr std::int32_t kFirstTaskPaneId = 5000;
// The unknown trees start at 10000 plus the number of task panes, and n panes end at 5000 + n - 1,
// so the two ranges stay apart whatever n is.
constexpr std::int32_t kFirstUnknownId = 10000;

}  // namespace

void ReadUserCustomization(TOpenXmlReader& r, TKeptPackageParts& kept) {
  // Emptied first, so that a package without a customization leaves no text of an earlier read
  // behind; the writer and the report take empty text as none.
  kept.UserCustomization.clear();
  r.GetPart(kPackageRoot, kUserCustomizationRelType, 0, 0, kept.UserCustomization);
}

void ReadWebAddinTaskPanes(TOpenXmlReader& r, TKeptPackageParts& kept) {
  kept.WebAddinTaskPanes = r.GetAllPartsInclusive(kPackageRoot, kTaskPanesRelType);
}

void ReadUnknownParts(TOpenXmlReader& r, TKeptPackageParts& kept) {
  const TOpenXmlNamespaces& ns = r.Namespaces();
  // Thumbnails are among the known kinds: a save makes no thumbnail, so they are dropped.
  const std::vector<std::u16string> known = {ns.OfficeDocumentRelType,
                                             kCoreRelType,
                                             kCoreAltRelType,
                                             ns.ExtendedPropertiesRelType,
                                             ns.CustomPropertiesRelType,
                                             kCustomDataPropsRelType,
                                             kVbaProjectRelType,
                                             kUserCustomizationRelType,
                                             ns.ThumbnailRelType,
                                             ns.CustomXmlRelType,
                                             kTaskPanesRelType};
  // The list shuts out kinds that are read elsewhere or dropped on purpose. A kind that gets a
  // reader and writer of its own must be added to it, or its parts are kept here too and written a
  // second time.
  kept.UnknownParts = r.GetAllParts(kPackageRoot, known);
}

void WriteUserCustomization(TOpenXmlWriter& w, const TKeptPackageParts& kept) {
  if (kept.UserCustomization.empty()) return;
  w.PushWritePart(u"/userCustomization/customUI.xml", u"application/xml", kept.UserCustomization);
  // The part is named from the package root with a leading slash, the relationship target without
  // one; both must change together.
  w.CreateRelationshipToUri(kPackageRoot, u"userCustomization/customUI.xml", 0, kUserCustomizationRelType,
                            w.GetRId(kUserCustomizationId));
}

void WriteWebAddinTaskPanes(TOpenXmlWriter& w, const TKeptPackageParts& kept) {
  std::int32_t number = kFirstTaskPaneId;
  for (const auto& tree : kept.WebAddinTaskPanes) {
    // A tree without parts is still worth writing when its relationship leads outside the package.
    // When WriteAllParts returns true, the save reports links to missing parts.
    if (tree != nullptr && (!tree->IsEmpty() || tree->LeadsOutside()))
      if (w.WriteAllParts(w.GetRId(number), kPackageRoot, *tree))
        TXlsxLeftOutReporter().Report({}, kLinksToMissingPartsKind);
    // Counted for skipped trees too, so a tree's id depends on its index alone: with tree 1 null,
    // tree 2 still gets 5002.
    ++number;
  }
}

void WriteUnknownParts(TOpenXmlWriter& w, const TKeptPackageParts& kept) {
  // The unknown trees number on after the task panes' share of ids.
  std::int32_t number = kFirstUnknownId + static_cast<std::int32_t>(kept.WebAddinTaskPanes.size());
  for (const auto& tree : kept.UnknownParts) {
    if (tree != nullptr && (!tree->IsEmpty() || tree->LeadsOutside()))
      if (w.WriteAllParts(w.GetRId(number), kPackageRoot, *tree))
        TXlsxLeftOutReporter().Report({}, kLinksToMissingPartsKind);
    // Advances past null and empty trees as well: with 2 task panes, unknown tree 3 gets 10005
    // whether or not trees 0 to 2 were written.
    ++number;
  }
}

void WritePersons(TOpenXmlWriter& w, const TKeptPackageParts& kept, std::int32_t relationshipNumber) {
  for (const auto& tree : kept.WorkbookParts)
    if (tree != nullptr && !tree->IsEmpty() && IsKeptPersons(*tree)) {
      // The first persons tree ends the search, because the caller has set aside a single
      // relationship number.
      if (w.WriteAllParts(w.GetRId(relationshipNumber), TOpenXmlNamespaces::WorkbookUri, *tree))
        TXlsxLeftOutReporter().Report({}, kLinksToMissingPartsKind);
      return;
    }
}

void ReportLeftOutPackageParts(const TKeptPackageParts& kept, TXlsxLeftOutReporter& reporter) {
  if (!kept.UserCustomization.empty()) reporter.Report({}, u"the user customization");
  if (!kept.WebAddinTaskPanes.empty()) reporter.Report({}, u"the web add-in task panes");
}

}  // namespace tabulon
