// Clipboard data of ranges, page headers and footers, margins and printer-driver settings of the
// active sheet.
#include <algorithm>
#include <array>
#include <memory>

#include "engine/api/text_delim.h"
#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/tbn_messages.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/format/header_footer_html.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/model/cell_list.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/xml_stream_reader.h"
#include "engine/package/xml_writer.h"
#include "engine/records/base_record.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// Moves ranges to and from clipboard data and gives access to the page setup kept on the active
// sheet. Both paste methods load the incoming data into a temporary TXlsFile and then hand its
// filled area to InsertAndCopyRange, so text and workbook data share one way into the target.
// Header and footer strings hold three sections in one text, which the marker helpers split for
// FillPageHeaderOrFooter and the HTML output. Header pictures live in a drawing of their own on
// the sheet, addressed by page kind and section.
constexpr std::int32_t kClipboardText = 0;
constexpr std::int32_t kClipboardXls = 1;
constexpr std::int32_t kClipboardRendered = 2;
constexpr std::int32_t kClipboardTextBuffer = 8192;

// Where each of "&L", "&C" and "&R" first stands; "&&" is a literal ampersand, never the start
// of a marker, and every "&" code takes its next character with it.
std::array<std::size_t, 3> FindSectionMarkers(const std::u16string& text) {
  std::array<std::size_t, 3> found{std::u16string::npos, std::u16string::npos, std::u16string::npos};
  // Comparing i + 1 with the size keeps the read of the next character inside the text and, unlike
  // subtracting one from the unsigned size, also holds for an empty string.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    const char16_t code = text[i + 1];
    const std::size_t which = code == u'L' ? 0 : code == u'C' ? 1 : code == u'R' ? 2 : 3;
    // The first marker of a kind wins. In "&Lx&Ly" the second "&L" is not recorded, so it stays as
    // plain text inside the left section.
    if (which < 3 && found[which] == std::u16string::npos) found[which] = i;
    // Steps over the code character, so in "&&L" the second ampersand is used up and the L does
    // not open a section.
    ++i;
  }
  return found;
}

// A section runs from its marker to the nearest later marker of another kind, whatever order they
// come in. For "&LAb&RCd" the markers stand at 0 and 4, giving "Ab" and "Cd". Recorded markers are
// at least two characters apart, so the length cannot go below zero.
std::u16string SectionText(const std::u16string& text, const std::array<std::size_t, 3>& markers,
                           std::size_t which) {
  const std::size_t start = markers[which];
  if (start == std::u16string::npos) return {};
  std::size_t end = text.size();
  for (const std::size_t other : markers)
    if (other != std::u16string::npos && other > start) end = std::min(end, other);
  return text.substr(start + 2, end - start - 2);
}

bool StartsWithSectionMarker(const std::u16string& text) {
  return text.size() >= 2 && text[0] == u'&' && (text[1] == u'L' || text[1] == u'C' || text[1] == u'R');
}

}  // namespace

// --- clipboard ---

void TXlsFile::CopyToClipboardFormat(const TXlsCellRange& range, std::int32_t clipboardFormat,
                                     rtl::TStream* stream) {
  // Without a stream the call returns before any check, so it does not throw even when no workbook
  // is open.
  if (stream == nullptr) return;
  CheckWorkbook();
  CheckActiveSheet();
  CheckRowAndCol(range.Top, range.Left);
  CheckRowAndCol(range.Bottom, range.Right);
  // Pending results are calculated first, as the formats below write cell values.
  if (PendingRecalc()) Recalc(false);
  switch (clipboardFormat) {
    case kClipboardText: {
      const TEncoding utf16(rtl::kCpUtf16LE);
      TXmlStreamWriter writer(*stream, utf16, kClipboardTextBuffer, false);
      TextDelim::Write(writer, *this, u'\t', range, false);
      // Pushes out whatever the writer still buffers before it goes out of scope.
      writer.Flush();
      return;
    }
    case kClipboardXls: {
      rtl::TMemoryStream in;
      // The streams kept beside the workbook form the source container; without them the container
      // is opened over an empty stream.
      if (!otherStreams_.empty())
        in.Write(otherStreams_.data(), static_cast<std::int32_t>(otherStreams_.size()));
      // Writing left the position at the end, so it is moved back for the container to be read
      // from its start.
      in.SetPosition(0);
      TOle2File file(in);
      file.PrepareForWrite(*stream, u"Workbook", {});
      TWorkbookGlobals& g = workbook_->Globals();
      TSaveData saveData(this, &g.Get_Borders(), &g, g.XlsWriterVersion, ErrorActions);
      // Sheet index and range both count from 0 here, hence the subtractions.
      workbook_->SaveRangeToStream(
          file, saveData, activeSheet_ - 1,
          TXlsCellRange::Create(range.Top - 1, range.Left - 1, range.Bottom - 1, range.Right - 1));
      file.FinishStream();
      return;
    }
    case kClipboardRendered:
      static_cast<void>(RenderFactory());
      throw ETabulonException(u"Rendering a range for the clipboard is not supported yet.");
    // An unknown format is ignored without an error and nothing is written to the stream.
    default:
      return;
  }
}

void TXlsFile::PasteFromTextClipboardFormat(std::int32_t row, std::int32_t col, const std::u16string& text,
                                            TTbnInsertMode insertMode) {
  if (text.empty()) return;
  CheckWorkbook();
  CheckActiveSheet();
  CheckRowAndCol(row, col);
  Set_NeedsRecalc(true);
  TXlsFile pasted;
  pasted.NewFile();
  rtl::TMemoryStream in;
  // The stream counts bytes, not characters: four UTF-16 units give a length of 8.
  in.Write(text.data(), static_cast<std::int32_t>(text.size() * sizeof(char16_t)));
  in.SetPosition(0);
  const TEncoding utf16(rtl::kCpUtf16LE);
  TTabulonStreamReader reader(in, utf16, false);
  // Tabs separate cells and double quotes enclose them; reading starts at row 1, column 1 of the
  // temporary workbook, which is why the copied range below starts there too.
  TextDelim::Read(reader, pasted, u'\t', u'"', 1, 1, {}, {});
  const std::int32_t rows = pasted.Get_RowCount();
  const std::int32_t cols = pasted.Get_ColCount();
  if (rows <= 0 || cols <= 0) return;
  InsertAndCopyRange(TXlsCellRange::Create(1, 1, rows, cols), row, col, 1, insertMode, 0, &pasted, 1);
}

// Takes cells from the first sheet of the stream's workbook only. The target is marked for
// recalculation after the stream has opened, so data that fails to open leaves that mark alone.
void TXlsFile::PasteFromXlsClipboardFormat(std::int32_t row, std::int32_t col, rtl::TStream& stream,
                                           TTbnInsertMode insertMode, bool formulasAsValues) {
  CheckWorkbook();
  CheckActiveSheet();
  CheckRowAndCol(row, col);
  TXlsFile pasted;
  pasted.Open(stream);
  Set_NeedsRecalc(true);
  // A workbook without sheets, or one whose first sheet is not a worksheet, pastes nothing and
  // raises no error.
  if (pasted.Get_SheetCount() < 1 || pasted.SheetModel(1).Get_SheetType() != kWorksheetKind) return;
  pasted.Set_ActiveSheet(1);
  // The reader drops DIMENSIONS: the pasted range is where the first sheet has cells.
  const TCellList& cells = *pasted.SheetModel(1).Cells;
  // Bounds count from 0, so -1 stands for not found yet.
  std::int32_t top = -1;
  std::int32_t bottom = -1;
  std::int32_t left = -1;
  std::int32_t right = -1;
  for (std::int32_t r = cells.NextRowList(0); r < cells.Get_Count(); r = cells.NextRowList(r + 1)) {
    const TBaseRowColRecordList& entry = cells.Get_Item(r);
    if (entry.Count() == 0) continue;
    // Rows are visited in ascending order, so the first filled one is the top and the latest one
    // the bottom.
    if (top < 0) top = r;
    bottom = r;
    // Takes the first and last entries as the row's outermost columns, which relies on the list
    // being ordered by column.
    const std::int32_t first = entry.Get_Item(0).Get_Col();
    const std::int32_t last = entry.Get_Item(entry.Count() - 1).Get_Col();
    // The left bound needs the test because a minimum taken with -1 would stay at -1; a maximum
    // has no such trouble. Filled rows 2 and 5 with columns 3 to 4 and 1 to 2 give rows 2 to 5 and
    // columns 1 to 4.
    left = left < 0 ? first : std::min(left, first);
    right = std::max(right, last);
  }
  if (top < 0) return;
  // This check is given the range counted from 0, while the copy below takes it counted from 1.
  pasted.CheckAutofilters(TXlsCellRange::Create(top, left, bottom, right));
  // Converting in the temporary workbook before the copy means values arrive in the target, whose
  // own formulas are not touched.
  if (formulasAsValues) pasted.ConvertFormulasToValues(false);
  InsertAndCopyRange(TXlsCellRange::Create(top + 1, left + 1, bottom + 1, right + 1), row, col, 1, insertMode,
                     0, &pasted, 1);
}

// --- headers and footers ---

THeaderAndFooter TXlsFile::GetPageHeaderAndFooter() {
  CheckWorkbook();
  return ActiveSheetModel().PageSetup->HeaderFooter;
}

void TXlsFile::SetPageHeaderAndFooter(const THeaderAndFooter& headerAndFooter) {
  CheckWorkbook();
  ActiveSheetModel().PageSetup->HeaderFooter = headerAndFooter;
}

// Text that does not open with a section marker belongs to the centre: "Draft&RPage" is read as
// "&CDraft&RPage", giving "Draft" and "Page". Empty text becomes "&C" and yields three empty
// sections.
void TXlsFile::FillPageHeaderOrFooter(const std::u16string& text, std::u16string& left,
                                      std::u16string& center, std::u16string& right) {
  const std::u16string marked = StartsWithSectionMarker(text) ? text : u"&C" + text;
  const std::array<std::size_t, 3> markers = FindSectionMarkers(marked);
  left = SectionText(marked, markers, 0);
  center = SectionText(marked, markers, 1);
  right = SectionText(marked, markers, 2);
}

namespace {

// Checks both indexes before looking for the drawing, and throws if the sheet has none instead of
// creating one. Sections 0 to 2 are the header and 3 to 5 the footer.
TDrawing& HeaderPicturesOf(TSheet& sheet, std::int32_t pageKind, std::int32_t section) {
  TExcelFile::CheckRange(pageKind, 0, 2, TbnParam::Index);
  TExcelFile::CheckRange(section, 0, 5, TbnParam::Position);
  if (sheet.HeaderDrawing == nullptr)
    throw ETabulonException(u"This sheet cannot hold header and footer pictures.");
  return *sheet.HeaderDrawing;
}

}  // namespace

std::vector<std::uint8_t> TXlsFile::GetHeaderOrFooterImage(std::int32_t pageKind, std::int32_t section,
                                                           TXlsImgType& imageType) {
  CheckWorkbook();
  rtl::TMemoryStream stream;
  HeaderPicturesOf(ActiveSheetModel(), pageKind, section)
      .GetDrawingFromStream(pageKind, section, &stream, imageType);
  // The bytes are copied out because the stream ends with the call; the picture type comes back
  // through imageType.
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

THeaderOrFooterImageProperties TXlsFile::GetHeaderOrFooterImageProperties(std::int32_t pageKind,
                                                                          std::int32_t section) {
  CheckWorkbook();
  return HeaderPicturesOf(ActiveSheetModel(), pageKind, section)
      .GetHeaderOrFooterImageProperties(pageKind, section);
}

void TXlsFile::SetHeaderOrFooterImage(std::int32_t pageKind, std::int32_t section,
                                      std::span<const std::uint8_t> data, TXlsImgType imageType,
                                      const THeaderOrFooterImageProperties& props) {
  CheckWorkbook();
  // Fetched before the branch, so a deletion gets the same index checks as an assignment.
  TDrawing& pictures = HeaderPicturesOf(ActiveSheetModel(), pageKind, section);
  // Empty data means delete, in which case imageType and props are not used.
  if (data.empty())
    pictures.DeleteHeaderOrFooterImage(pageKind, section);
  else
    pictures.AssignHeaderOrFooterDrawing(pageKind, section, props, imageType, data);
}

std::u16string TXlsFile::GetPageHeaderOrFooterAsHtml(std::int32_t pageKind, std::int32_t section,
                                                     const std::u16string& imageTag, std::int32_t pageNumber,
                                                     std::int32_t pageCount, THtmlVersion version,
                                                     const TEncoding* encoding) {
  CheckWorkbook();
  CheckRange(pageKind, 0, 2, TbnParam::Index);
  CheckRange(section, 0, 5, TbnParam::Position);
  const THeaderAndFooter& texts = ActiveSheetModel().PageSetup->HeaderFooter;
  const bool footer = section >= 3;
  const std::u16string* text = nullptr;
  switch (pageKind) {
    case 1:
      text = footer ? &texts.FirstFooter : &texts.FirstHeader;
      break;
    case 2:
      text = footer ? &texts.EvenFooter : &texts.EvenHeader;
      break;
    // Only page kind 0 arrives here, as the range check has refused the rest.
    default:
      text = footer ? &texts.DefaultFooter : &texts.DefaultHeader;
      break;
  }
  std::array<std::u16string, 3> parts;
  FillPageHeaderOrFooter(*text, parts[0], parts[1], parts[2]);
  // The remainder picks the part: section 4 is a footer and 4 % 3 is 1, the centre.
  return TPageHeaderFooterHtml::AsHtml(this, parts[static_cast<std::size_t>(section % 3)], imageTag,
                                       pageNumber, pageCount, version, encoding);
}

// --- print settings ---

TXlsMargins TXlsFile::GetPrintMargins() {
  CheckWorkbook();
  return ActiveSheetModel().PageSetup->Get_Margins();
}

void TXlsFile::SetPrintMargins(const TXlsMargins& margins) {
  CheckWorkbook();
  ActiveSheetModel().PageSetup->Set_Margins(margins);
}

TPrinterDriverSettings TXlsFile::GetPrinterDriverSettings() {
  CheckWorkbook();
  return ActiveSheetModel().PageSetup->Get_PrinterDriverSettings();
}

void TXlsFile::SetPrinterDriverSettings(const TPrinterDriverSettings& settings) {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  // The page setup is told whether this is a chart sheet, something only the sheet knows.
  sheet.PageSetup->Set_PrinterDriverSettings(settings, sheet.Get_SheetType() == kChartSheetKind);
}

}  // namespace tabulon
