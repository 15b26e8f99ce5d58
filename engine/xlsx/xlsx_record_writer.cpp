/*
 * Saves a workbook model as an Open XML package by calling the part writers in a fixed order.
 * Relationship numbers are computed from the counts of sheets, external books, custom parts and
 * caches, and must agree with what the workbook part was told, so that part is described
 * completely before it is written. Sheets that cannot be written are reported, and one of them may
 * remain as an empty worksheet to keep a sheet visible. Kept package parts go in near the end,
 * numbered after the rest.
 */
#include "engine/xlsx/xlsx_record_writer.h"

#include <utility>

#include "engine/core/tabulon_exception.h"
#include "engine/model/kept_package_parts.h"
#include "engine/xlsx/xlsx_kept_parts.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_shared_strings.h"
#include "engine/xlsx/xlsx_workbook_part.h"

namespace tabulon {

TXlsxRecordWriter::TXlsxRecordWriter(TOpenXmlWriter& writer, IXlsxSaveModel& model, IXlsxPartWriters& parts,
                                     TUtcClock clock)
    : w_(writer), model_(model), parts_(parts), clock_(std::move(clock)) {}

std::int32_t TXlsxRecordWriter::KeepOneSheetVisible(TXlsxWorkbookPart& part) {
  // A package without a visible sheet is refused by its readers. When no sheet written is visible,
  // the first visible sheet that cannot be written (a chart of binary records) stays as an empty
  // worksheet; without one, the first sheet written is shown, or the first sheet kept empty.
  const auto visible = [](const TXlsxSheetEntry& s) { return (s.Options & 0x03) == 0; };
  // Both stay -1 until a candidate turns up. With sheets hidden-written, visible-unwritten, they
  // end as 0 and 1, and sheet 1 becomes the placeholder.
  std::int32_t firstWritten = -1, firstVisible = -1;
  for (std::size_t i = 0; i < part.Sheets.size(); ++i) {
    const TXlsxSheetEntry& s = part.Sheets[i];
    if (s.Written && visible(s)) return -1;
    if (s.Written && firstWritten < 0) firstWritten = static_cast<std::int32_t>(i);
    if (!s.Written && visible(s) && firstVisible < 0) firstVisible = static_cast<std::int32_t>(i);
  }
  if (part.Sheets.empty()) return -1;
  if (firstVisible < 0 && firstWritten >= 0) {
    // Clearing the two low bits makes the sheet visible, as the test above reads them. The other
    // option bits stay.
    part.Sheets[static_cast<std::size_t>(firstWritten)].Options &= ~0x03;
    return -1;
  }
  const std::int32_t placeholder = firstVisible >= 0 ? firstVisible : 0;
  TXlsxSheetEntry& kept = part.Sheets[static_cast<std::size_t>(placeholder)];
  // From here on the workbook part lists the sheet as written, so Save has to create a part for
  // it.
  kept.Written = true;
  kept.Options &= ~0x03;
  return placeholder;
}

// Kind 0 is an ordinary worksheet. The part holds an empty sheetData element, and the number
// passed in must be the one the workbook part uses for this sheet.
void TXlsxRecordWriter::WriteEmptyWorksheet(std::int32_t relationshipNumber) {
  const TSheetRelationship rel = w_.GetSheetRelationship(0, false);
  w_.CreatePart(rel.Uri, rel.ContentType);
  w_.CreateRelationshipFromUri(TOpenXmlNamespaces::WorkbookUri, rel.RelationshipType, relationshipNumber);
  w_.WriteStartDocument(rel.ElementName, false);
  w_.WriteStartElement(u"sheetData", false);
  w_.WriteEndElement();
  w_.WriteEndDocument();
}

// The model is prepared before anything is counted or described, because that step may change what
// is saved.
void TXlsxRecordWriter::Save(bool macroEnabled, bool isTemplate) {
  model_.PrepareToSave();
  TXlsxLeftOutReporter leftOut;
  const std::int32_t n = model_.SheetCount();

  TXlsxWorkbookPart part;
  model_.DescribeWorkbookPart(part);
  part.Sheets.resize(static_cast<std::size_t>(n));
  const auto externalBooks = static_cast<std::int32_t>(part.ExternalBooksSaved.size());
  const std::int32_t customParts = part.CustomXmlCount + part.CustomDataCount;
  // With 3 sheets, 1 external book and 2 custom parts this gives 12. The external link then has
  // number 7, the macros 9 and the custom parts 10 and 11, so the ranges do not meet.
  part.FirstPivotCacheNumber = n + externalBooks + customParts + 6;
  for (std::int32_t i = 0; i < n; ++i)
    part.Sheets[static_cast<std::size_t>(i)].Written = model_.SheetKind(i) != TXlsxSheetKind::Unsupported;
  // Runs after Written is filled in, which it reads, and before the workbook part is written,
  // since it may change both Written and Options.
  const std::int32_t placeholder = KeepOneSheetVisible(part);
  WriteWorkbookPart(w_, part, macroEnabled, isTemplate);
  parts_.WriteCustomParts(w_, n + externalBooks + 6);

  // The string table goes out before the sheets, whose cells write positions in it.
  WriteSST(w_, model_.Workbook(), model_.SST(), n);
  parts_.WriteTheme(w_, n + 3);
  parts_.WritePivotCacheParts(w_, part.FirstPivotCacheNumber);
  parts_.WriteStyles(w_, n + 2);

  for (std::int32_t i = 0; i < n; ++i) {
    const TXlsxSheetKind kind = model_.SheetKind(i);
    if (kind == TXlsxSheetKind::Unsupported) {
      // The report is made even when the sheet stays as an empty placeholder, because its content
      // is lost either way.
      leftOut.Report(model_.SheetName(i), model_.LeftOutSheetKind(i));
      if (i == placeholder) WriteEmptyWorksheet(i + 1);
      continue;
    }
    parts_.WriteSheet(w_, i, i + 1, leftOut);
  }
  parts_.WriteDrawingParts(w_);

  parts_.WriteExternalLinks(w_, n + 4);
  const auto caches = static_cast<std::int32_t>(part.PivotCaches.size());
  parts_.WriteConnections(w_, n + externalBooks + customParts + caches + 7);
  parts_.WriteMacros(w_, n + externalBooks + 5, macroEnabled);

  TFileProps& props = model_.FileProps();
  WriteCoreFileProperties(w_, model_.Workbook(), props, clock_);
  WriteExtendedFileProperties(w_, model_.Workbook(), props);
  WriteCustomFileProperties(w_, props);
  parts_.WriteSlicerCacheParts(w_, part);

  if (const TKeptPackageParts* kept = model_.KeptPackageParts(); kept != nullptr) {
    WriteUserCustomization(w_, *kept);
    WriteWebAddinTaskPanes(w_, *kept);
    WriteUnknownParts(w_, *kept);
    // Numbered after every relationship of the workbook part's own.
    WritePersons(w_, *kept,
                 part.FirstPivotCacheNumber + caches + part.SlicerCaches2009 + part.SlicerCaches2010 +
                     part.TimelineCaches + 8);
  }
  // The empty sheet name marks content that belongs to the workbook as a whole.
  for (const std::u16string& kind : model_.LeftOutWorkbookContent()) leftOut.Report({}, kind);
}

}  // namespace tabulon
