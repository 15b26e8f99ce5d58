/*
 * Tells the warning listener what a save or an open leaves out, and holds two helpers for the
 * ranges of a sqref. TXlsxLeftOutReporter remembers each pair of sheet name and kind, so one
 * reporter must live for a whole save if repeats are to be dropped. ReportXlsxContentLeftOutOfXls
 * walks the sheets and then the workbook's own content with one such reporter. The two functions
 * for opens write straight to the listener and remember nothing.
 */
#include "engine/xlsx/xlsx_left_out.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/warning_listener.h"
#include "engine/drawing/drawing_notes.h"
#include "engine/model/auto_filter.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/package/open_xml_reader.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/tables/xlsx_table.h"
#include "engine/xlsx/xlsx_chart_part.h"
#include "engine/xlsx/xlsx_kept_parts.h"
#include "engine/xlsx/xlsx_sheet_drawing_objects.h"
#include "engine/xlsx/xlsx_slicers.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// "<start> <kind> of the sheet "<name>"<end>", the sheet part only for content of a sheet.
std::u16string LeftOutMessage(std::u16string_view start, std::u16string_view kind,
                              std::u16string_view sheetName, std::u16string_view end) {
  // With kind "charts" and the sheet "Data" the middle reads: charts of the sheet "Data". An empty
  // sheet name, which stands for workbook content, drops the sheet part, so start must end in a
  // space and end must bring its own punctuation.
  std::u16string message = std::u16string(start) + std::u16string(kind);
  if (!sheetName.empty()) message += u" of the sheet \"" + std::u16string(sheetName) + u"\"";
  return message + std::u16string(end);
}

}  // namespace

void TXlsxLeftOutReporter::Report(std::u16string_view sheetName, std::u16string_view kind) {
  // The insertion doubles as the test: it fails when this sheet and kind were reported before. The
  // pair is recorded even while nobody listens.
  if (!reported_.emplace(std::u16string(sheetName), std::u16string(kind)).second) return;
  if (!TTabulonTrace::HasListeners()) return;
  // A kind that is the sheet itself ("the sheet, whose kind ...") names the sheet in its place.
  constexpr std::u16string_view kTheSheet = u"the sheet,";
  // The cut begins one character before the prefix ends, which keeps the comma: "the sheet, whose
  // kind cannot be saved yet" for "Data" becomes: The file is saved without the sheet "Data",
  // whose kind cannot be saved yet.
  const std::u16string message = kind.starts_with(kTheSheet) && !sheetName.empty()
                                     ? u"The file is saved without the sheet \"" + std::u16string(sheetName) +
                                           u"\"" + std::u16string(kind.substr(kTheSheet.size() - 1)) + u"."
                                     : LeftOutMessage(u"The file is saved without ", kind, sheetName,
                                                      u": saving it is not supported yet.");
  TTabulonTrace::Write(
      std::make_unique<TXlsxContentLeftOutError>(message, std::u16string(sheetName), std::u16string(kind)));
}

void TXlsxLeftOutReporter::ReportErrorValues(std::u16string_view sheetName, std::u16string_view where) {
  // The prefix makes this a different key from a Report of the bare text, so a sheet can have both
  // messages about the same content.
  const std::u16string kind = u"parts of " + std::u16string(where);
  if (!reported_.emplace(std::u16string(sheetName), kind).second) return;
  if (!TTabulonTrace::HasListeners()) return;
  TTabulonTrace::Write(std::make_unique<TXlsxContentLeftOutError>(
      LeftOutMessage(u"The file is saved with error values in ", where, sheetName,
                     u" in place of what the workbook cannot resolve (an add-in function, a name or a sheet "
                     u"its file does not define)."),
      std::u16string(sheetName), kind));
}

// Splits at spaces and leaves the parsing of each piece to GetOneRangeAtt. "A1:B2 #REF! C3" gives
// two ranges and sets refErrors. The flag is only ever set here, so the caller must clear it
// beforehand; an empty result with the flag set means that every range was deleted.
std::vector<TXlsCellRange> RangesWithoutRefErrors(std::u16string_view text, bool oneBased, bool& refErrors) {
  std::vector<TXlsCellRange> result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find(u' ', start);
    if (stop == std::u16string_view::npos) stop = text.size();
    const std::u16string piece = rtl::Trim(std::u16string(text.substr(start, stop - start)));
    // Steps over the space found; after the last piece this lands beyond the end of the text and
    // stops the loop.
    start = stop + 1;
    // Two spaces in a row, or one at either end, give an empty piece, which must not reach the
    // range parser.
    if (piece.empty()) continue;
    if (piece == u"#REF!") {
      refErrors = true;
      continue;
    }
    result.push_back(TOpenXmlReader::GetOneRangeAtt(piece, oneBased));
  }
  return result;
}

std::vector<TXlsCellRange> CornerRangeFirst(std::vector<TXlsCellRange> ranges) {
  // Top and left are sought separately, so the corner may belong to no range. D5:E6, B2:C3, B7
  // have the corner B2 and become B2:C3, D5:E6, B7; B5 and D2 also have the corner B2, where
  // neither starts, and stay as they are.
  std::int32_t top = std::numeric_limits<std::int32_t>::max();
  std::int32_t left = top;
  for (const TXlsCellRange& r : ranges) {
    // A null range has no corner of its own, so it takes no part in the minimum nor in the search
    // below.
    if (r.IsNull()) continue;
    top = std::min(top, r.Top);
    left = std::min(left, r.Left);
  }
  const auto corner = std::find_if(ranges.begin(), ranges.end(), [&](const TXlsCellRange& r) {
    return !r.IsNull() && r.Top == top && r.Left == left;
  });
  // Rotating just the stretch up to the corner range brings it to the front and moves those before
  // it back by one, which a swap would not do in order.
  if (corner != ranges.end()) std::rotate(ranges.begin(), corner, corner + 1);
  return ranges;
}

// Nothing is remembered between calls: two deleted ranges of the same kind on one sheet give two
// warnings.
void ReportRefRangeLeftOut(std::u16string_view sheetName, std::u16string_view kind) {
  if (!TTabulonTrace::HasListeners()) return;
  TTabulonTrace::Write(std::make_unique<TXlsContentDroppedError>(
      LeftOutMessage(u"The file is opened without ", kind, sheetName,
                     u" whose cells were deleted (its range is #REF!)."),
      std::u16string(sheetName), std::u16string(kind)));
}

void ReportLegacyShapesLeftOut(std::u16string_view sheetName) {
  if (!TTabulonTrace::HasListeners()) return;
  // Serves both as words of the message and as the kind the error carries, so the two always
  // agree.
  constexpr std::u16string_view kind = u"legacy drawing shapes";
  TTabulonTrace::Write(std::make_unique<TXlsContentDroppedError>(
      LeftOutMessage(u"The file is opened without ", kind, sheetName,
                     u" that are neither a note's box nor a control: reading them is not supported yet."),
      std::u16string(sheetName), std::u16string(kind)));
}

namespace {

struct TSlotKind {
  TXlsxSheetSlot Slot;
  const char16_t* Kind;
};

// Row and column breaks share one kind on purpose: a sheet with both is reported once, since the
// reporter compares the texts.
constexpr TSlotKind kSlotKinds[] = {
    {TXlsxSheetSlot::SheetViews, u"the sheet views"},
    {TXlsxSheetSlot::ProtectedRanges, u"the protected ranges"},
    {TXlsxSheetSlot::AutoFilter, u"the autofilter"},
    {TXlsxSheetSlot::ConditionalFormatting, u"the conditional formats"},
    {TXlsxSheetSlot::DataValidations, u"the data validations"},
    {TXlsxSheetSlot::PrintOptions, u"the print options"},
    {TXlsxSheetSlot::PageMargins, u"the page margins"},
    {TXlsxSheetSlot::PageSetup, u"the printer settings"},
    {TXlsxSheetSlot::HeaderFooter, u"the header and footer"},
    {TXlsxSheetSlot::RowBreaks, u"the page breaks"},
    {TXlsxSheetSlot::ColBreaks, u"the page breaks"},
    {TXlsxSheetSlot::Drawing, u"the drawings"},
    {TXlsxSheetSlot::LegacyDrawing, u"the comments and legacy drawings"},
    {TXlsxSheetSlot::LegacyDrawingHF, u"the header and footer pictures"},
    {TXlsxSheetSlot::Picture, u"the background picture"},
    {TXlsxSheetSlot::OleObjects, u"the embedded objects"},
    {TXlsxSheetSlot::Controls, u"the controls"},
    {TXlsxSheetSlot::TableParts, u"the tables"},
};

// The last segment of a relationship type ("externalLink"), which names the kind of part.
std::u16string PartKind(const TPartsAndRelationships& tree) {
  const std::u16string& type = tree.Relationship.Type;
  // A type ending in "/relationships/externalLink" gives "externalLink"; a type without a slash is
  // taken whole.
  const std::size_t slash = type.rfind(u'/');
  return u"the parts of type \"" + (slash == std::u16string::npos ? type : type.substr(slash + 1)) + u"\"";
}

// A kept part tree that reaches a chart part (a drawing with a chart frame).
bool ReachesChart(const TPartsAndRelationships& tree) {
  // Walks the tree with a stack of its own instead of recursion. Visited parts are not marked, so
  // the children must form a true tree that never leads back to a parent.
  std::vector<const TPartsAndRelationships*> work{&tree};
  while (!work.empty()) {
    const TPartsAndRelationships* p = work.back();
    work.pop_back();
    // Comparing only the ending accepts the type under either namespace a package may use, and the
    // slash keeps out longer names that merely end in "chart".
    if (p->Relationship.Type.ends_with(u"/chart")) return true;
    if (p->Children == nullptr) continue;
    for (const auto& child : *p->Children)
      if (child != nullptr) work.push_back(child.get());
  }
  return false;
}

}  // namespace

void ReportXlsxContentLeftOutOfXls(const TWorkbook& book) {
  // Without a listener the whole walk would have no effect, so it is skipped.
  if (!TTabulonTrace::HasListeners()) return;
  // One reporter serves the whole walk. Charts, for example, can be met both in the sheet's
  // drawing and in its kept parts, yet are reported once.
  TXlsxLeftOutReporter reporter;
  const TSheetList& sheets = book.Sheets();
  for (std::int32_t i = 0; i < sheets.Get_Count(); ++i) {
    const TSheet& sheet = *sheets.Get_Item(i);
    const std::u16string name = book.Globals().GetSheetName(i);
    if (sheet.Get_SheetType() == kUnsupportedSheetKind)
      reporter.Report(name, u"the sheet, whose kind cannot be saved yet");
    // Open XML charts are not converted to chart records.
    if (ChartSheetSpace(sheet) != nullptr || SheetDrawingHasChart(sheet, true))
      reporter.Report(name, u"charts");
    // No binary record holds a table: the cells stay, the tables go.
    if (sheet.Tables != nullptr && sheet.Tables->Get_Count() > 0) reporter.Report(name, u"the tables");
    if (sheet.PivotTables != nullptr && sheet.PivotTables->Get_Count() > 0)
      reporter.Report(name, u"the pivot tables");
    if (sheet.XlsxQueryTables != nullptr && sheet.XlsxQueryTables->Get_Count() > 0)
      reporter.Report(name, u"the query tables");
    if (HasSheetSlicers(sheet)) reporter.Report(name, u"the slicers and timelines");
    // Criteria no AUTOFILTER record describes (value lists, dates, colours, icons, dynamic rules).
    if (sheet.SortAndFilter->AutoFilter->HasKeptFilterColumns())
      reporter.Report(name, u"the autofilter criteria");
    // Controls and embedded objects read from a package keep their data in its parts, and its
    // linked objects name their links as the package does: the binary file gets their pictures
    // alone.
    if (const TDrawingNoteShapes* shapes = sheet.NoteShapes())
      for (const TLegacyObject& o : shapes->Objects()) {
        // Passes over objects marked PartsOfFileData and those with neither package parts nor a
        // package link; what remains is reported once per kind, however many objects there are.
        if (o.PartsOfFileData || (o.RelatedParts == nullptr && !o.PackageLink)) continue;
        reporter.Report(name, o.OleObject ? u"the embedded objects" : u"ActiveX controls");
      }
    const TXlsxSheetKeep* keep = sheet.XlsxKeep.get();
    // The checks below need the kept content of the sheet. A check that does not depend on it
    // belongs above this line, or sheets without kept content would miss it.
    if (keep == nullptr) continue;
    for (const TSlotKind& k : kSlotKinds)
      if (keep->Slot(k.Slot) != nullptr) reporter.Report(name, k.Kind);
    if (keep->Extensions != nullptr) reporter.Report(name, u"the sheet extensions");
    // A drawing kept as a part tree is not seen by the chart test above, so its parts are searched
    // here.
    for (const auto& tree : keep->Parts)
      if (tree != nullptr && ReachesChart(*tree)) reporter.Report(name, u"charts");
    if (!keep->BoundParts.empty() || keep->BoundExtensions != nullptr)
      reporter.Report(name, u"the pivot tables, slicers and timelines");
  }
  // From here on the content belongs to the workbook, hence the empty sheet name.
  if (book.Globals().XlsxPivotCaches->Get_Count() > 0) reporter.Report({}, u"the pivot caches");
  if (!book.Globals().XlsxSlicerCaches2009.empty() || !book.Globals().XlsxSlicerCaches2010.empty() ||
      !book.Globals().XlsxTimelineCaches.empty())
    reporter.Report({}, u"the slicer and timeline caches");
  if (!book.Globals().XlsxConnections.empty()) reporter.Report({}, u"the connections");
  if (book.Globals().CustomXmlData.Get_Count() > 0) reporter.Report({}, u"the custom XML parts");
  if (book.Globals().CustomData.Get_Count() > 0) reporter.Report({}, u"the custom data parts");
  const TKeptPackageParts* kept = book.Globals().KeptPackageParts.get();
  // Only the checks on kept package parts may follow this return, since it is taken when the
  // workbook has none.
  if (kept == nullptr) return;
  ReportLeftOutPackageParts(*kept, reporter);
  // These trees have no fixed wording, so the relationship type names them; several trees of one
  // type come out as a single report.
  for (const TKeptPackageParts::TTrees* trees : {&kept->WorkbookParts, &kept->UnknownParts})
    for (const auto& tree : *trees)
      if (tree != nullptr && !tree->IsEmpty()) reporter.Report({}, PartKind(*tree));
}

}  // namespace tabulon
