/*
 * Turns one sheet of the model into its part of an xlsx package, then adds the parts that hang off
 * it. WriteSheet creates the part and relates it to the workbook; WriteSheetContent resets the
 * per-sheet state, streams the markup through WriteActualSheet and, once that document is closed,
 * writes the related parts. The two phases are joined by member state: the markup takes
 * relationship ids from the counter nextId_, and the later part writers must use those same ids.
 * Elements kept from a loaded package go back through WriteKept, which takes out references to
 * parts that will not be written. What the file cannot hold is told through the LeftOut callback.
 */
#include "engine/xlsx/xlsx_sheet_writer.h"
#include "engine/xlsx/xlsx_chart_part.h"
#include "engine/xlsx/xlsx_chart_user_shapes.h"
#include "engine/xlsx/xlsx_cond_formats.h"
#include "engine/xlsx/xlsx_sheet_drawing_objects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/condfmt/cf_list.h"
#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/excel_color.h"
#include "engine/core/excel_file.h"
#include "engine/core/hyperlink.h"
#include "engine/core/object_records.h"
#include "engine/core/protection_options.h"
#include "engine/core/sheet_records.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_notes.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/formula_to_text.h"
#include "engine/model/auto_filter.h"
#include "engine/model/cell_list.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/col_info.h"
#include "engine/model/data_validation.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/legacy_objects.h"
#include "engine/model/merged_cells.h"
#include "engine/model/notes.h"
#include "engine/model/page_breaks.h"
#include "engine/model/page_setup.h"
#include "engine/model/row_cell_lists.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/package/kept_relationship_ids.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/bg_pic_record.h"
#include "engine/records/future_storage.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/xlsx/xlsx_auto_filter.h"
#include "engine/xlsx/xlsx_data_validation.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_drawing_objects.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_legacy_drawing.h"
#include "engine/xlsx/xlsx_media.h"
#include "engine/xlsx/xlsx_print_elements.h"
#include "engine/xlsx/xlsx_slicers.h"
#include "engine/xlsx/xlsx_style_elements.h"
#include "engine/xlsx/xlsx_table_part.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// Row heights are in twentieths of a point, so 8192 / 20 gives the limit. WriteRow clamps to it
// before it divides.
constexpr std::int32_t kMaxRowHeight = 8192;  // 409.6 points
// Both limits are one-based numbers, which makes them exclusive bounds for the model's zero-based
// indexes: column index 16383 is the last that fits.
constexpr std::int32_t kLastCol = 16384;
constexpr std::int32_t kLastRow = 1048576;
// In characters, while the model keeps widths in 1/256 of a character; a stored width above 65280
// is cut to this.
constexpr double kMaxColWidth = 255.0;
constexpr char16_t kMacroNamespace[] = u"http://schemas.microsoft.com/office/excel/2006/main";

// Takes zero-based indexes: row 9, column 27 gives AB10. The row is widened to 64 bits before the
// 1 is added, so the largest 32-bit row cannot overflow.
std::u16string CellRef(std::int32_t row, std::int32_t col) {
  std::u16string text = TCellAddress::EncodeColumn(col + 1);
  const std::string digits = std::to_string(static_cast<std::int64_t>(row) + 1);
  text.append(digits.begin(), digits.end());
  return text;
}

// The text NumberChars gives for an inline number. A whole number or a number of hundredths is
// written from its own digits: under 2^29 hundredths no shorter decimal reads back as the same
// double, so these are the digits the general conversion finds, without the double.
std::size_t InlineNumberChars(std::int32_t rk, char (&buffer)[32]) {
  // Bit 1 marks a payload that is an integer. Without it the payload is part of a double, which
  // needs the general conversion.
  if ((rk & 2) == 0) return TOpenXmlWriter::NumberChars(TRKRecord::GetValue(rk), buffer).size();
  // The shift drops the two flag bits and keeps the sign, leaving a 30-bit integer.
  const std::int32_t n = rk >> 2;
  if ((rk & 1) == 0)
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, n).ptr - buffer);
  // Bit 0 says the integer counts hundredths. For example 4939 is 1234 * 4 + 3, so both flags are
  // set and 1234 goes out with two decimals as 12.34. The sign is passed apart from the magnitude.
  const std::uint32_t whole = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  return TOpenXmlWriter::DecimalChars(whole, 2, n < 0, buffer);
}

// A row's common cells as ASCII, written in one piece: packed numbers and shared texts, most of a
// sheet's cells, in the same bytes SaveToXlsx writes through the element calls. The row number's
// digits are made once for all its references.
class TRowText {
 public:
  // Has to run before a row's other calls, since they copy the digits made here. It does not empty
  // the buffer: WriteRow has already sent out the row before.
  void StartRow(std::int32_t row) {
    digitCount_ = static_cast<std::size_t>(
        std::to_chars(digits_, digits_ + sizeof digits_, std::int64_t{row} + 1).ptr - digits_);
  }
  // The start tag of a row whose only attribute is its number.
  void AddRowStart() {
    // Put does not check bounds, so each method that adds a piece calls Room first.
    Room();
    Put("<row r=\"");
    Put(digits_, digitCount_);
    Put("\">");
  }
  void AddRowEnd() {
    Room();
    Put("</row>");
  }
  // False for any other cell, which takes the element calls (texts too long for a cell among them,
  // so that it raises its error).
  bool AddCommonCell(const TCellRecordTable& table, TCell cell) {
    // Excel's limit for the text of one cell. A text of exactly this length still takes the short
    // way.
    constexpr std::size_t kLongestCellText = 32767;
    char value[32];
    std::size_t valueCount = 0;
    bool text = false;
    // A packed number sits in the cell itself, so no record has to be looked up.
    if (cell.IsRK()) {
      valueCount = InlineNumberChars(cell.Get_RK(), value);
      // A number the conversion gives no text for is left to the element calls.
      if (valueCount == 0) return false;
    } else {
      const TBaseRowColRecord* record = cell.Get_Record(table);
      // The exact type is asked for, not a base class: a record derived from TSSTEntry may write
      // itself differently. It also makes the static_cast below valid.
      if (record == nullptr || typeid(*record) != typeid(TSSTEntry)) return false;
      const auto& entry = static_cast<const TSSTEntry&>(*record);
      if (entry.Value.Data.size() > kLongestCellText) return false;
      // The cell holds the index of the text in the shared string table, not the text, so
      // PosInTable must have its final value before any sheet is written.
      valueCount =
          static_cast<std::size_t>(std::to_chars(value, value + sizeof value, entry.PosInTable).ptr - value);
      text = true;
    }
    // Nothing goes into the buffer until all the checks have passed, so a false result leaves it
    // as it was and the caller can write the cell another way.
    Room();
    Put("<c r=\"");
    // Column letters are a base 26 without a zero, found from the last letter back and then
    // reversed. Column index 27 starts with c = 28: 27 % 26 gives B, c becomes 1 and gives A, c
    // becomes 0, and the result is AB.
    char letters[4];
    std::size_t n = 0;
    for (std::int32_t c = cell.Get_Col() + 1; c > 0 && n < 4; c = (c - 1) / 26)
      letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0) buf_[size_++] = letters[--n];
    Put(digits_, digitCount_);
    // Format 0 is the default and is left out, as the element calls in WriteRow do for the same
    // attribute.
    if (const std::int32_t xf = cell.Get_XF(); xf != 0) {
      Put("\" s=\"");
      // The number is formatted straight into the buffer. The 16 bytes allowed hold any 32-bit
      // integer and lie within what Room reserved.
      char* end = buf_.data() + size_;
      size_ += static_cast<std::size_t>(std::to_chars(end, end + 16, xf).ptr - end);
    }
    // Each piece begins by closing the quote the piece before it left open. That is why these
    // lines cannot be reordered or dropped one by one without breaking the attribute syntax.
    if (text) Put("\" t=\"s");
    Put("\"><v>");
    Put(value, valueCount);
    Put("</v></c>");
    return true;
  }
  // What was gathered goes out, before an element the calls write or at the row's end.
  void WriteTo(TOpenXmlWriter& writer) {
    // Whoever calls the writer directly must call this first, or the gathered cells would land
    // after the element that follows them.
    if (size_ == 0) return;
    writer.WriteRawAscii({buf_.data(), size_});
    // The buffer keeps its size, so later rows reuse the memory.
    size_ = 0;
  }

 private:
  // Room for the longest piece one call adds.
  void Room() {
    // The longest piece is a full cell: up to 4 letters, 10 row digits, 11 characters of format
    // and 32 of value plus about 30 of markup, which stays below 100. Raise this if a cell gets
    // more attributes.
    constexpr std::size_t kLongestPiece = 128;
    // An empty buffer grows to 4096 bytes at once and doubles after that. Resizing moves the data,
    // so pointers into the buffer must be taken after this call.
    if (buf_.size() - size_ < kLongestPiece) buf_.resize(std::max<std::size_t>(4096, 2 * buf_.size()));
  }
  // For string literals: N counts the terminating zero, which must not reach the file.
  template <std::size_t N>
  void Put(const char (&text)[N]) {
    std::memcpy(buf_.data() + size_, text, N - 1);
    size_ += N - 1;
  }
  void Put(const char* text, std::size_t n) {
    std::memcpy(buf_.data() + size_, text, n);
    size_ += n;
  }

  // The vector's size is the room there is; size_ counts the bytes in use.
  std::vector<char> buf_;
  std::size_t size_ = 0;
  char digits_[24] = {};
  std::size_t digitCount_ = 0;
};

// A row whose only attribute is its number, as most are.
bool IsPlainRow(const TRowRecord& record, std::int32_t defaultRowHeight) {
  // These tests mirror the attributes and the trailing storage WriteRow gives to other rows. An
  // attribute added there must be tested here as well, or plain rows would lose it without a sign.
  return record.Get_XF() == 0 && !record.IsFormatted() && record.Get_Height() == defaultRowHeight &&
         record.IsAutoHeight() && !record.IsCollapsed() && !record.IsHidden() &&
         record.GetRowOutlineLevel() == 0 && !record.Phonetic && !record.ThickTop && !record.ThickBottom &&
         record.FutureStorage == nullptr;
}

// Corners are zero-based and inclusive: top 0, left 0, bottom 4, right 2 gives A1:C5. With
// collapse, a single cell is written as B2 instead of B2:B2.
std::u16string RangeRef(const TXlsCellRange& r, bool collapse) {
  std::u16string first = CellRef(r.Top, r.Left);
  if (collapse && r.Top == r.Bottom && r.Left == r.Right) return first;
  return first + u":" + CellRef(r.Bottom, r.Right);
}

// The local name of the element, past markup-compatibility wrappers.
std::u16string ElementName(std::u16string_view xml) {
  // Walks from one opening bracket to the next until it finds a name that is not a wrapper. A
  // controls element inside a Choice inside an AlternateContent therefore gives controls.
  for (std::size_t at = xml.find(u'<'); at != std::u16string_view::npos; at = xml.find(u'<', at + 1)) {
    // End tags, processing instructions, comments and a bracket at the very end of the text carry
    // no element name.
    if (at + 1 >= xml.size() || xml[at + 1] == u'/' || xml[at + 1] == u'?' || xml[at + 1] == u'!') continue;
    const std::size_t end = xml.find_first_of(u" \t\r\n/>", at + 1);
    // When no delimiter follows, npos is passed on as the length and the name runs to the end of
    // the text.
    std::u16string_view name = xml.substr(at + 1, end == std::u16string_view::npos ? end : end - at - 1);
    // The prefix is cut before the comparison, because a kept element may use whatever prefix its
    // package chose.
    if (const std::size_t colon = name.find(u':'); colon != std::u16string_view::npos)
      name.remove_prefix(colon + 1);
    if (name != u"AlternateContent" && name != u"Choice" && name != u"Fallback") return std::u16string(name);
  }
  // Text without an element gives an empty name, which matches none of the cases in WriteKept.
  return {};
}

// What a save says it left out when a kept element names a part the package it came from lacked.
std::u16string KindOfElementWithoutPart(std::u16string_view element) {
  static constexpr std::pair<std::u16string_view, std::u16string_view> kKinds[] = {
      {u"pageSetup", u"printer settings"},
      {u"drawing", u"drawing"},
      {u"legacyDrawing", u"notes and controls"},
      {u"legacyDrawingHF", u"header pictures"},
      {u"picture", u"background picture"},
      {u"oleObjects", u"OLE objects"},
      {u"controls", u"ActiveX controls"},
      {u"tableParts", u"tables"},
      {u"ext", u"extensions"}};
  for (const auto& [name, kind] : kKinds)
    if (name == element) return std::u16string(kind);
  // An element missing from the table is told under its own name, so nothing is dropped silently.
  return std::u16string(element);
}

// Callers use this to choose between what a package brought and what the model holds. A sheet that
// has no XlsxKeep simply has nothing kept.
bool HasKept(const TSheet& sheet, TXlsxSheetSlot slot) {
  return sheet.XlsxKeep != nullptr && sheet.XlsxKeep->Slot(slot) != nullptr;
}

// Pane numbers follow the binary format. Number 3 is the top left pane and shares the default
// branch with any number out of range.
const char16_t* PaneName(std::int32_t pane) {
  switch (pane) {
    case 0:
      return u"bottomRight";
    case 1:
      return u"topRight";
    case 2:
      return u"bottomLeft";
    default:
      return u"topLeft";
  }
}

// The sheet's window as the model holds it: frozen or split panes, their selections, zooms and flags.
void WriteSheetView(TOpenXmlWriter& w, const TSheet& sheet, bool chart, TExcelFile* workbook) {
  w.WriteStartElement(u"sheetView", false);
  const TWindow* window = sheet.Window.get();
  const TWindow2Record* w2 = window != nullptr ? window->Window2.get() : nullptr;
  // Without a window record there is nothing to describe, but the element still has to name the
  // workbook view it belongs to, so that one attribute is written.
  if (w2 == nullptr) {
    w.WriteAtt(u"workbookViewId", std::int32_t{0});
    w.WriteEndElement();
    return;
  }
  // Window protection is a setting of the workbook, not of the sheet, and is missing when the
  // sheet has no globals.
  const TWorkbookProtection* protection =
      sheet.Globals != nullptr ? &sheet.Globals->Get_WorkbookProtection() : nullptr;
  w.WriteAtt(u"windowProtection",
             protection != nullptr && protection->WindowProtect != nullptr &&
                 protection->WindowProtect->Get_Protected(),
             false);
  // The last argument of these calls is the value the format assumes when the attribute is absent;
  // it must match the schema's default, or a reader would see another setting than the model
  // holds.
  const std::int32_t f = w2->Get_Flags();
  w.WriteAtt(u"showFormulas", (f & 0x0001) != 0, false);
  w.WriteAtt(u"showGridLines", (f & 0x0002) != 0, true);
  w.WriteAtt(u"showRowColHeaders", (f & 0x0004) != 0, true);
  w.WriteAtt(u"showZeros", (f & 0x0010) != 0, true);
  w.WriteAtt(u"rightToLeft", (f & 0x0040) != 0, false);
  w.WriteAtt(u"tabSelected", w2->Get_Selected(), false);
  const TPlvRecord* plv = window->Plv.get();
  if (plv != nullptr) w.WriteAtt(u"showRuler", plv->Get_ShowRuler(), true);
  w.WriteAtt(u"showOutlineSymbols", (f & 0x0080) != 0, true);
  w.WriteAtt(u"defaultGridColor", (f & 0x0020) != 0, true);
  if (plv != nullptr) w.WriteAtt(u"showWhiteSpace", plv->Get_ShowWhitespace(), true);
  // When both previews are on, the page break preview wins, since the attribute takes a single
  // value.
  if ((f & 0x0800) != 0) {
    w.WriteAtt(u"view", u"pageBreakPreview");
  } else if (plv != nullptr && plv->Get_PageLayoutPreview()) {
    w.WriteAtt(u"view", u"pageLayout");
  }
  // A chart sheet has no cells to scroll to.
  if (!chart) w.WriteAtt(u"topLeftCell", CellRef(w2->FirstRow, w2->FirstCol));
  // Bit 0x0020 says the grid has its default colour, so an index is needed just when it is clear.
  // Index 64 is the default of the attribute and is left out too.
  if ((f & 0x0020) == 0)
    w.WriteAtt(u"colorId",
               w2->GridLinesColor.GetBiff8ColorIndex(workbook, TAutomaticColor::DefaultForeground), 64);
  if (window->Scl != nullptr) w.WriteAtt(u"zoomScale", window->Scl->Get_Zoom(), 100);
  // A zoom of 0 means none was set for that view, and the attribute is left out.
  w.WriteAtt(u"zoomScaleNormal", w2->ZoomNormal, 0);
  if (plv != nullptr) w.WriteAtt(u"zoomScalePageLayoutView", plv->Get_ZoomPageLayout(), 0);
  w.WriteAtt(u"zoomScaleSheetLayoutView", w2->ZoomPageBreak, 0);
  w.WriteAtt(u"workbookViewId", std::int32_t{0});

  if (const TPaneRecord* pane = window->Pane.get()) {
    w.WriteStartElement(u"pane", false);
    w.WriteAtt(u"xSplit", pane->X, 0);
    w.WriteAtt(u"ySplit", pane->Y, 0);
    w.WriteAtt(u"topLeftCell", CellRef(pane->FirstRow, pane->FirstCol));
    // Pane 3 is the top left one, which the format assumes when the attribute is absent.
    if (pane->ActivePane >= 0 && pane->ActivePane <= 2) w.WriteAtt(u"activePane", PaneName(pane->ActivePane));
    // A pane that is not frozen gets no state, which reads as a plain split. The second test tells
    // panes frozen directly from those frozen out of an existing split.
    if (w2->Get_IsFrozen()) w.WriteAtt(u"state", w2->Get_IsFrozenButNoSplit() ? u"frozen" : u"frozenSplit");
    w.WriteEndElement();
  }
  for (std::int32_t p = 0; p < 4; ++p) {
    // Which panes have a selection to save depends on how the window is split, so the whole window
    // is passed along.
    if (!window->Selection.MustSavePane(p, *window)) continue;
    const TPaneSelection& selection = *window->Selection.Panes[static_cast<std::size_t>(p)];
    // Without ranges the sqref list would be empty, so the selection is skipped.
    if (selection.Ranges.empty()) continue;
    w.WriteStartElement(u"selection", false);
    if (p != 3) w.WriteAtt(u"pane", PaneName(p));
    w.WriteAtt(u"activeCell", CellRef(selection.ActiveRow, selection.ActiveCol));
    w.WriteAtt(u"activeCellId", selection.ActiveCellId, 0);
    // The ranges are joined by blanks: cell A1 and the block C3 to D4 become A1 C3:D4.
    std::u16string sqref;
    for (const TXlsCellRange& r : selection.Ranges) {
      if (!sqref.empty()) sqref += u' ';
      sqref += RangeRef(r, true);
    }
    w.WriteAtt(u"sqref", sqref);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

// Attributes and children are written only where they differ from their defaults; an element
// left empty is dropped.
void WriteSheetPr(TOpenXmlWriter& w, const TSheet& sheet, bool dialog) {
  const TSheetGlobals* g = sheet.SheetGlobals.get();
  // A sheet without globals gets the initial flags, so the comparisons below still work.
  const TWsBool ws = g != nullptr ? g->WsBool : TWsBool::Init();
  // The casts give null both for a missing record and for one of another type; either way the
  // attributes that depend on it are skipped.
  const auto* ext = dynamic_cast<const TSheetExtRecord*>(sheet.SheetExt.get());
  const auto* sync = g != nullptr ? dynamic_cast<const TSyncRecord*>(g->Sync.get()) : nullptr;
  w.WriteStartElement(u"sheetPr");
  w.WriteAtt(u"syncHorizontal", ws.SyncHoriz, false);
  w.WriteAtt(u"syncVertical", ws.SyncVert, false);
  if (sync != nullptr) w.WriteAtt(u"syncRef", CellRef(sync->Row, sync->Col));
  w.WriteAtt(u"transitionEvaluation", ws.AltExprEval, false);
  w.WriteAtt(u"transitionEntry", ws.AltFormulaEntry, false);
  // The record stores the negative, hence the inversion.
  if (ext != nullptr) w.WriteAtt(u"published", !ext->NotPublished, true);
  if (!dialog) w.WriteAtt(u"codeName", sheet.Get_CodeName());
  w.WriteAtt(u"filterMode", sheet.SortAndFilter != nullptr && sheet.SortAndFilter->FilterMode, false);
  if (ext != nullptr) w.WriteAtt(u"enableFormatConditionsCalculation", ext->CondFmtCalc, true);
  // The children follow in the order the schema asks for: tab colour, outline settings, page setup
  // settings.
  if (ext != nullptr && !ext->TabColor.IsAutomatic()) {
    w.WriteStartElement(u"tabColor", false);
    TXlsxColorReaderWriter::WriteColor(w, ext->TabColor);
    w.WriteEndElement();
  }
  // The condition lists the same four settings as the attributes inside. If one is added to the
  // element it must be added here too, or a change in that setting alone would not be written.
  if (ws.ApplyStyles || !ws.RowSumsBelow || !ws.ColSumsRight || !ws.DisplayGuts) {
    w.WriteStartElement(u"outlinePr", false);
    w.WriteAtt(u"applyStyles", ws.ApplyStyles, false);
    w.WriteAtt(u"summaryBelow", ws.RowSumsBelow, true);
    w.WriteAtt(u"summaryRight", ws.ColSumsRight, true);
    w.WriteAtt(u"showOutlineSymbols", ws.DisplayGuts, true);
    w.WriteEndElement();
  }
  // Printing to fit a number of pages takes effect through this flag; the page counts themselves
  // are in the pageSetup element.
  if (!ws.ShowAutoBreaks || ws.FitToPage) {
    w.WriteStartElement(u"pageSetUpPr", false);
    w.WriteAtt(u"autoPageBreaks", ws.ShowAutoBreaks, true);
    w.WriteAtt(u"fitToPage", ws.FitToPage, false);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

// More breaks than a binary list holds raise error 36 when the error actions say so; else the
// listener hears of it and every break is written.
void WriteBreaks(TOpenXmlWriter& w, TPageBreakList& list, std::u16string_view name, TExcelFile* workbook) {
  const std::int32_t n = list.RealCount();
  if (n == 0) return;
  if (list.TooManyPageBreaks()) {
    // Thrown before the element is started, so no half-written list is left behind.
    if (workbook != nullptr && (workbook->ErrorActions & 1) != 0) XlsMessages::ThrowException(XlsErr{36});
    if (TTabulonTrace::HasListeners())
      TTabulonTrace::Write(
          std::make_unique<TXlsTooManyPageBreaksError>(XlsMessages::GetString(XlsErr{36}), std::u16string()));
  }
  // Sorting changes the model's list in place, which is why the list is not const.
  list.Sort();
  w.WriteStartElement(name, false);
  // Both counts are the same because each break below is written as a manual one.
  w.WriteAtt(u"count", n);
  w.WriteAtt(u"manualBreakCount", n);
  for (std::int32_t i = 0; i < n; ++i) {
    const TPageBreak& b = list.GetItem(i);
    w.WriteStartElement(u"brk", false);
    w.WriteAtt(u"id", b.Id);
    w.WriteAtt(u"min", b.Min, 0);
    w.WriteAtt(u"max", b.Max, 0);
    w.WriteAtt(u"man", true);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void WritePrintOptions(TOpenXmlWriter& w, const TSheet& sheet) {
  const bool hCenter = sheet.PageSetup != nullptr && sheet.PageSetup->HCenter;
  const bool vCenter = sheet.PageSetup != nullptr && sheet.PageSetup->VCenter;
  const TSheetGlobals* g = sheet.SheetGlobals.get();
  const bool headings = g != nullptr && g->PrintHeaders;
  const bool gridLines = g != nullptr && g->PrintGridLines;
  // Grid lines count as set when there are no globals. The format's default is true as well, so
  // such a sheet writes no element on account of this value.
  const bool gridSet = g == nullptr || g->GridSet;
  // With all five settings at their defaults the element is left out altogether.
  if (!hCenter && !vCenter && !headings && !gridLines && gridSet) return;
  w.WriteStartElement(u"printOptions", false);
  w.WriteAtt(u"horizontalCentered", hCenter, false);
  w.WriteAtt(u"verticalCentered", vCenter, false);
  w.WriteAtt(u"headings", headings, false);
  w.WriteAtt(u"gridLines", gridLines, false);
  w.WriteAtt(u"gridLinesSet", gridSet, true);
  w.WriteEndElement();
}

void WritePageMargins(TOpenXmlWriter& w, const TPageSetup& setup) {
  const TXlsMargins m = setup.Get_Margins();
  // The element needs all six margins, so a single negative one leaves it out and the reader falls
  // back to its own margins.
  if (m.Left < 0 || m.Right < 0 || m.Top < 0 || m.Bottom < 0 || m.Header < 0 || m.Footer < 0) return;
  WriteMarginsElement(w, m, TMarginNames::Sheet);
}

// printerSettingsId: the relationship of the sheet's printer-settings part, 0 for none.
void WritePageSetup(TOpenXmlWriter& w, const TSetupRecord& setup, bool chart, bool usePrinterDefaults,
                    std::int32_t printerSettingsId) {
  // When the record says its print options were not initialised, its paper size, scale,
  // orientation, resolutions and copies mean nothing and are skipped.
  const bool init = !setup.Get_PrintOptionsNotInit();
  const std::int32_t o = setup.GetPrintOptions(!chart);
  w.WriteStartElement(u"pageSetup", false);
  if (init) w.WriteAtt(u"paperSize", setup.Get_PaperSize(), 1);
  if (init) w.WriteAtt(u"scale", setup.Get_Scale(), 100);
  if (const std::optional<std::int32_t> start = setup.Get_PageStart()) w.WriteAtt(u"firstPageNumber", *start);
  w.WriteAtt(u"fitToWidth", setup.Get_FitWidth(), 1);
  w.WriteAtt(u"fitToHeight", setup.Get_FitHeight(), 1);
  if ((o & 0x0001) != 0) w.WriteAtt(u"pageOrder", u"overThenDown");
  // Uninitialised options count as not using the printer's defaults, so the attribute is then
  // written as false.
  w.WriteAtt(u"usePrinterDefaults", init && usePrinterDefaults, true);
  w.WriteAtt(u"blackAndWhite", (o & 0x0008) != 0, false);
  w.WriteAtt(u"draft", (o & 0x0010) != 0, false);
  // A set bit means portrait. It is written out in both cases, because an absent attribute would
  // read as the printer's default orientation.
  if (init) w.WriteAtt(u"orientation", (o & 0x0002) != 0 ? u"portrait" : u"landscape");
  w.WriteAtt(u"useFirstPageNumber", (o & 0x0080) != 0, false);
  // Bit 0x0020 turns the printing of comments on; bit 0x0200 then chooses where they go and has no
  // effect alone.
  if ((o & 0x0020) != 0) w.WriteAtt(u"cellComments", (o & 0x0200) != 0 ? u"atEnd" : u"asDisplayed");
  // Bits 10 and 11 choose how cell errors print. An option value of 0x0800 gives 2, which is dash;
  // 0 gives the null entry, the default, and writes nothing.
  static constexpr const char16_t* kErrors[] = {nullptr, u"blank", u"dash", u"NA"};
  if (const char16_t* errors = kErrors[(o >> 10) & 3]) w.WriteAtt(u"errors", errors);
  if (init) w.WriteAtt(u"horizontalDpi", setup.Get_HPrintRes(), 600);
  if (init) w.WriteAtt(u"verticalDpi", setup.Get_VPrintRes(), 600);
  if (init) w.WriteAtt(u"copies", setup.Get_Copies(), 1);
  if (printerSettingsId > 0) w.WriteRelationship(u"id", printerSettingsId);
  w.WriteEndElement();
}

void WriteHeaderFooter(TOpenXmlWriter& w, const THeaderAndFooter& hf) {
  w.WriteStartElement(u"headerFooter", false);
  w.WriteAtt(u"differentOddEven", hf.DifferentOddEven, false);
  w.WriteAtt(u"differentFirst", hf.DifferentFirst, false);
  w.WriteAtt(u"scaleWithDoc", hf.ScaleWithDoc, true);
  w.WriteAtt(u"alignWithMargins", hf.AlignWithMargins, true);
  // The texts are child elements, so every attribute of the element must be written before this
  // call.
  WriteHeaderFooterTexts(w, hf);
  w.WriteEndElement();
}

}  // namespace

namespace {

// Writes one zero-based row by one of two routes: a plain row goes out wholly as gathered text,
// its own tags included, while another row is opened and closed by the writer and only its common
// cells are gathered.
void WriteRow(TOpenXmlWriter& writer, const TCellList& cells, std::int32_t row, std::int32_t defaultRowHeight,
              TExcelFile* workbook, bool dates1904, TRowText& text) {
  if (!cells.HasRow(row)) return;
  const TCellAndRowRecordList& entry = cells.CellsConst(row);
  const TRowRecord* record = entry.Get_RowRecord();
  // Without a row record the row is skipped, cells included, because its attributes come from that
  // record.
  if (record == nullptr) return;
  const TCellRecordTable& table = entry.Get_Table();
  // The gathered text is plain markup: it has no room for an element prefix.
  const bool gather = writer.DefaultElementPrefix.empty();
  // A plain row with cells comes out as the element calls would write it: its start tag closed by
  // its first cell, its end tag after the last.
  const bool plain = gather && entry.Count() > 0 && IsPlainRow(*record, defaultRowHeight);
  // Needed on both routes: gathered cells use the row's digits even when the row tag is written by
  // element calls.
  text.StartRow(row);
  if (plain) {
    text.AddRowStart();
  } else {
    writer.WriteStartElement(u"row", false);
    writer.WriteAtt(u"r", static_cast<std::int64_t>(row) + 1);
    writer.WriteAtt(u"s", record->Get_XF(), 0);
    writer.WriteAtt(u"customFormat", record->IsFormatted(), false);
    // The height is clamped before the division: 300 becomes 15 points, while 9000 is cut to 8192
    // and becomes 409.6.
    if (record->Get_Height() != defaultRowHeight)
      writer.WriteAtt(u"ht", std::min(record->Get_Height(), kMaxRowHeight) / 20.0);
    writer.WriteAtt(u"customHeight", !record->IsAutoHeight(), false);
    writer.WriteAtt(u"collapsed", record->IsCollapsed(), false);
    writer.WriteAtt(u"hidden", record->IsHidden(), false);
    writer.WriteAtt(u"outlineLevel", record->GetRowOutlineLevel(), 0);
    writer.WriteAtt(u"ph", record->Phonetic, false);
    writer.WriteAtt(u"thickTop", record->ThickTop, false);
    writer.WriteAtt(u"thickBot", record->ThickBottom, false);
  }
  for (std::int32_t i = 0; i < entry.Count(); ++i) {
    const TCell cell = entry.Get_Item(i);
    // Cells must reach the file in column order. With a number, a formula and a number, the first
    // is gathered, sent out before the formula's element starts, and the third is gathered again
    // until the row ends.
    if (gather && text.AddCommonCell(table, cell)) continue;
    text.WriteTo(writer);
    writer.WriteStartElement(u"c", false);
    writer.WriteAtt(u"r", CellRef(row, cell.Get_Col()));
    writer.WriteAtt(u"s", cell.Get_XF(), 0);
    // The record behind the cell writes its own type attribute, formula and value into the element
    // just opened.
    cell.SaveToXlsx(table, writer, row, cells, workbook, dates1904);
    writer.WriteEndElement();
  }
  if (plain) {
    // The writer does not know of a row tag that went out as raw text, so the end tag must go the
    // same way and not through WriteEndElement.
    text.AddRowEnd();
    text.WriteTo(writer);
    return;
  }
  // The gathered cells must be inside the row before its trailing storage and its end tag are
  // written.
  text.WriteTo(writer);
  writer.WriteFutureStorage(record->FutureStorage.get());
  writer.WriteEndElement();
}

}  // namespace

// --- rows and cells

void TXlsxCellWriter::WriteSheetData(TOpenXmlWriter& writer, const TCellList& cells,
                                     std::int32_t defaultRowHeight, TExcelFile* workbook, bool dates1904) {
  // The format requires this element even when the sheet has no cells, hence the false, which
  // keeps an empty element.
  writer.WriteStartElement(u"sheetData", false);
  const std::int32_t count = cells.Get_Count();
  TRowText text;
  // Moves from one stored row to the next instead of testing each index, so a sheet with cells in
  // rows 0 and 1000000 takes two steps. One TRowText serves all rows and its buffer is reused.
  for (std::int32_t row = cells.NextRowList(0); row < count; row = cells.NextRowList(row + 1))
    WriteRow(writer, cells, row, defaultRowHeight, workbook, dates1904, text);
  writer.WriteEndElement();
}

// --- the sheet part

TXlsxSheetWriter::TXlsxSheetWriter(TOpenXmlWriter& writer, const TXlsxSheetSaveContext& context)
    : w_(writer), context_(context) {}

// Defined here, where the types its smart pointers own are complete.
TXlsxSheetWriter::~TXlsxSheetWriter() = default;

// A writer given by the context comes first. Otherwise one is made on first use and kept, so that
// all the calls for this object share its state.
TXlsxDrawingWriter& TXlsxSheetWriter::Drawing() {
  if (context_.Drawing != nullptr) return *context_.Drawing;
  if (ownDrawing_ == nullptr) ownDrawing_ = std::make_unique<TXlsxDrawingWriter>(w_);
  return *ownDrawing_;
}

std::u16string TXlsxSheetWriter::WriteSheet(TSheet& sheet, std::int32_t position,
                                            std::u16string_view workbookUri) {
  const std::int32_t kind = sheet.Get_SheetType();
  // An unsupported kind creates no part and no relationship; the empty result tells the caller
  // there is nothing to list.
  if (kind == kUnsupportedSheetKind) return {};
  const TSheetRelationship rel = w_.GetSheetRelationship(kind, sheet.Get_International());
  w_.CreatePart(rel.Uri, rel.ContentType);
  // The position becomes the number of the relationship id in the workbook part, so it has to
  // match the id the workbook's sheet list uses.
  w_.CreateRelationshipFromUri(workbookUri, rel.RelationshipType, position);
  // Taken now, because the parts written after the sheet change the writer's current URI.
  const std::u16string uri = w_.Get_CurrentUri();
  WriteSheetContent(sheet, rel.ElementName);
  return uri;
}

// Expects the sheet's part to be the writer's current one. WriteSheet sees to that; a caller that
// comes here directly must do the same.
void TXlsxSheetWriter::WriteSheetContent(TSheet& sheet, std::u16string_view rootName) {
  const std::int32_t kind = sheet.Get_SheetType();
  const std::u16string uri = w_.Get_CurrentUri();
  // A macro sheet's root belongs to another namespace with its own prefix, while its children use
  // the main namespace. Both the default and the relationship prefix are therefore declared by
  // hand.
  if (kind == kMacroSheetKind) {
    w_.WriteStartDocument(rootName, u"xm", kMacroNamespace);
    w_.WriteAtt(u"xmlns", u"", {}, w_.Namespaces().MainNamespace);
    w_.WriteAtt(u"xmlns", u"r", {}, w_.Namespaces().RelationshipsNamespace);
  } else {
    w_.WriteStartDocument(rootName, true);
  }
  // Kept parts go back under their old ids, so new ids continue after the keep's highest number:
  // with 3 there, the first new id is 4.
  nextId_ = sheet.XlsxKeep != nullptr ? sheet.XlsxKeep->MaxPartNumber() : 0;
  // These are the ids WriteRelatedParts will write; it skips empty trees by the same test.
  // WriteKept relies on the set to know which references still lead somewhere.
  keptPartIds_.clear();
  if (sheet.XlsxKeep != nullptr)
    for (const auto& tree : sheet.XlsxKeep->Parts)
      if (tree != nullptr && !tree->IsEmpty()) keptPartIds_.insert(tree->Relationship.Id);
  // One writer object can serve several sheets. An id left from the sheet before would make the
  // later steps write a part that this sheet's markup does not name.
  tableIds_.clear();
  legacyDrawingId_ = 0;
  legacyDrawingHFId_ = 0;
  keptLegacyParts_.clear();
  printerSettingsId_ = 0;
  printerSettings_.clear();
  controls_.clear();
  chartDrawingId_ = 0;
  Drawing().ClearRelatedImages();
  WriteActualSheet(sheet, kind);
  w_.WriteEndDocument();
  // The place matters: the report looks at drawingObjects_ and legacyDrawingHFId_, which the
  // markup sets, and WriteRelatedParts below gives drawingObjects_ up.
  ReportLeftOut(sheet);
  // A positive id means WriteActualSheet found a chart space and wrote the drawing element for it,
  // so the dereference below has something to point at.
  if (chartDrawingId_ > 0) {
    std::unique_ptr<TSheetChartUserShapes> userShapes;
    if (sheet.ObjectDrawing != nullptr) userShapes = std::make_unique<TSheetChartUserShapes>(sheet);
    WriteChartSheetParts(w_, *ChartSheetSpace(sheet), uri, chartDrawingId_, context_.Workbook, &Drawing(),
                         context_.LeftOutOfWorkbook ? context_.LeftOutOfWorkbook : context_.LeftOut,
                         userShapes.get());
  }
  TXlsxTablePartWriter::WriteTableParts(w_, sheet, uri, tableIds_, context_.Workbook);
  // From here on new ids may still be drawn. They go to parts that are found by the type of their
  // relationship, with no element in the sheet to name them.
  TXlsxTablePartWriter::WriteSheetQueryTables(w_, sheet, uri, nextId_);
  WritePivotTableParts(sheet, uri);
  WriteSheetSlicerParts(w_, sheet, uri, slicerIds_);
  WriteRelatedParts(sheet, uri);
  WriteLegacyParts(sheet, uri);
}

// The source of legacy objects is an optional callback; without one the answer is null, and
// callers take that as nothing to write.
const ILegacyObjects* TXlsxSheetWriter::LegacyObjectsOf(const TSheet& sheet) const {
  return context_.LegacyObjects ? context_.LegacyObjects(sheet) : nullptr;
}

// Gives the legacy objects only when the model has both notes and the shapes that show them. The
// legacy drawing element, the comments part and the left-out report all ask here, so they agree on
// whether notes are written.
const ILegacyObjects* TXlsxSheetWriter::ModelNotesObjects(const TSheet& sheet) const {
  if (sheet.Notes.NoteCount() == 0 || sheet.Notes.Get_Shapes() == nullptr) return nullptr;
  return LegacyObjectsOf(sheet);
}

void TXlsxSheetWriter::WriteLegacyParts(const TSheet& sheet, const std::u16string& sheetUri) {
  const ILegacyObjects* legacy = LegacyObjectsOf(sheet);
  if (legacy == nullptr) return;
  // A zero id means the markup did not refer to such a part, so writing one would leave it without
  // a user.
  if (legacyDrawingId_ > 0)
    TXlsxLegacyDrawingWriter::WriteLegacyDrawingPart(w_, sheet, *legacy, sheetUri, legacyDrawingId_,
                                                     context_.Workbook, &Drawing(),
                                                     IDrawingObjectsSource::Installed() != nullptr);
  if (legacyDrawingHFId_ > 0)
    TXlsxLegacyDrawingWriter::WriteLegacyDrawingHFPart(w_, *legacy, sheetUri, legacyDrawingHFId_, &Drawing(),
                                                       IDrawingObjectsSource::Installed() != nullptr);
  // Uses the list WriteActualSheet collected, in which OLE objects come before controls; it is
  // emptied afterwards.
  TXlsxControlsWriter::WriteControlParts(w_, sheetUri, controls_);
  controls_.clear();
  if (ModelNotesObjects(sheet) == nullptr) return;
  // The author list is shared by all the notes of the part and has to live until the part is
  // written.
  const std::unique_ptr<TNoteAuthorList> authors = sheet.Notes.GetAuthors();
  TXlsxCommentsWriter::WriteCommentPart(w_, sheet, *authors, legacy, sheetUri, ++nextId_, context_.Strict,
                                        context_.Workbook);
}

void TXlsxSheetWriter::WriteKept(const TSheet& sheet, TXlsxSheetSlot slot) {
  if (sheet.XlsxKeep != nullptr) WriteKept(sheet.XlsxKeep->Slot(slot));
}

void TXlsxSheetWriter::WriteKept(const TFutureStorage* kept) {
  if (kept == nullptr) return;
  // Most kept elements name no part, or parts that are kept with them: those go as they are.
  std::vector<std::vector<TNamedId>> ids;
  bool unwritten = false;
  for (std::int32_t i = 0; i < kept->Get_Count(); ++i) {
    ids.push_back(NamedRelationshipIds(kept->Get_Item(i)->Xml));
    // One id without a kept part is enough to send the whole storage down the slower path below.
    for (const TNamedId& id : ids.back()) unwritten = unwritten || !keptPartIds_.contains(id.Id);
  }
  if (!unwritten) {
    w_.WriteFutureStorage(kept);
    return;
  }
  std::unique_ptr<TFutureStorage> written;
  for (std::int32_t i = 0; i < kept->Get_Count(); ++i) {
    // The edits are made on a copy, because the kept storage belongs to the model and must be
    // unchanged for the next save.
    auto record = std::unique_ptr<TFutureStorageRecord>(
        static_cast<TFutureStorageRecord*>(kept->Get_Item(i)->MemberwiseClone().release()));
    const std::u16string element = ElementName(record->Xml);
    bool leftOut = false;
    if (element == u"oleObjects" || element == u"controls") {
      // Each object or control stands alone: only those whose parts are missing go.
      bool childLeftOut = false;
      record->Xml = WithoutChildrenNamingUnwrittenIds(
          std::move(record->Xml), [&](const std::u16string& id) { return keptPartIds_.contains(id); },
          childLeftOut);
      if (childLeftOut && context_.LeftOut) context_.LeftOut(KindOfElementWithoutPart(element));
      // The text is empty when no child survived, and then the wrapper is dropped as well.
      if (!record->Xml.empty()) TFutureStorage::Add(written, std::move(record));
      continue;
    }
    // A page setup reads whole without its printer settings; any other element is nothing
    // without its part.
    for (const TNamedId& id : ids[static_cast<std::size_t>(i)]) {
      if (keptPartIds_.contains(id.Id)) continue;
      // Only an attribute on the root itself can be cut out this way. The same element with a
      // missing id deeper inside is left out whole.
      if (id.OnRoot && element == u"pageSetup")
        record->Xml = WithoutRootAttribute(std::move(record->Xml), id.Attribute);
      else
        leftOut = true;
      if (context_.LeftOut) context_.LeftOut(KindOfElementWithoutPart(element));
    }
    if (!leftOut) TFutureStorage::Add(written, std::move(record));
  }
  // Null when every record was dropped.
  w_.WriteFutureStorage(written.get());
}

// Called where a kept legacy element goes back. The ids noted here are what later lets
// WriteRelatedParts write the drawings behind that element.
void TXlsxSheetWriter::KeepLegacyParts(const TSheet& sheet, TXlsxSheetSlot slot) {
  if (sheet.XlsxKeep == nullptr) return;
  for (std::u16string& id : sheet.XlsxKeep->RelationshipIds(slot)) keptLegacyParts_.push_back(std::move(id));
}

void TXlsxSheetWriter::WriteProtectedRanges(const TSheet& sheet) {
  const TProtectedRangeList* list =
      sheet.SheetProtection != nullptr ? sheet.SheetProtection->ProtectedRanges.get() : nullptr;
  if (list == nullptr || list->Get_Count() == 0) {
    // Ranges the list refused when they were read.
    WriteKept(sheet, TXlsxSheetSlot::ProtectedRanges);
    return;
  }
  // The model's ranges replace the kept ones, so the kept ones are reported as left out.
  if (HasKept(sheet, TXlsxSheetSlot::ProtectedRanges) && context_.LeftOut)
    context_.LeftOut(u"protected ranges");
  w_.WriteStartElement(u"protectedRanges");
  for (std::int32_t i = 0; i < list->Get_Count(); ++i) {
    const TProtectedRange range = list->Get_Item(i);
    w_.WriteStartElement(u"protectedRange", false);
    std::u16string sqref;
    for (const TXlsCellRange& r : range.Get_Ranges()) {
      if (!sqref.empty()) sqref += u' ';
      sqref += RangeRef(r, true);
    }
    w_.WriteAtt(u"sqref", sqref);
    w_.WriteAtt(u"name", range.Name);
    w_.WriteAtt(u"password", range.Get_PasswordHash());
    w_.WriteAtt(u"securityDescriptor", range.SecurityDescriptor);
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

// CHART, which starts each chart block a binary sheet drawing holds.
constexpr std::int32_t kBinaryChartRecordId = 0x1002;

// The range is zero-based, so its last row must be below 1048576. WriteActualSheet reads the
// sheet's filter object after this test, which means the context may set a range only for a sheet
// that has one.
bool TXlsxSheetWriter::AutoFilterWritten() const {
  const TXlsCellRange& range = context_.AutoFilterRange;
  return !range.IsNull() && range.Bottom < kLastRow && range.Right < kLastCol;
}

// The scope is opened before the callback runs and notes formulas that could not be turned into
// text. However many there are, the section named by where is reported once.
void TXlsxSheetWriter::WriteFormulas(std::u16string_view where, const std::function<void()>& write) {
  const TFormulaTextErrorsScope errors;
  write();
  if (errors.Any() && context_.ErrorValues) context_.ErrorValues(where);
}

void TXlsxSheetWriter::ReportLeftOut(const TSheet& sheet) {
  // Without a listener the checks below would have no effect, so the work is saved.
  if (!context_.LeftOut) return;
  // Told unless a drawing layer gave the drawing part to write; with one, what the part cannot
  // hold is told kind by kind, and note boxes go with the notes.
  const bool hasObjects = sheet.ObjectDrawing != nullptr && sheet.ObjectDrawing->HasRoot();
  // Note boxes and controls go to the legacy parts.
  const auto* legacyOnly = dynamic_cast<const TDrawingNoteShapes*>(LegacyObjectsOf(sheet));
  // A drawing that holds nothing but note boxes and controls is covered by the legacy parts and is
  // not counted as lost.
  const bool drawingObjects = hasObjects && (legacyOnly == nullptr || !legacyOnly->HoldsOnlyLegacyObjects());
  if ((sheet.Drawing.Get_Count() > 0 || (drawingObjects && IDrawingObjectsSource::Installed() == nullptr)) &&
      drawingObjects_ == nullptr)
    context_.LeftOut(u"drawing");
  // Charts of binary records are not converted to chart parts; the drawing part's writer tells
  // those of the drawing it is given.
  bool binaryChart = hasObjects && drawingObjects_ == nullptr && SheetDrawingHasChart(sheet, false);
  // The raw records are searched only if the object drawing has not already answered the question.
  for (std::int32_t i = 0; !binaryChart && i < sheet.Drawing.Get_Count(); ++i)
    if (const TBaseRecord* r = sheet.Drawing.Get_Item(i);
        r != nullptr && r->Get_GetId() == kBinaryChartRecordId)
      binaryChart = true;
  if (binaryChart) context_.LeftOut(u"charts");
  if (sheet.Notes.NoteCount() > 0 && ModelNotesObjects(sheet) == nullptr) context_.LeftOut(u"notes");
  if (sheet.Cells != nullptr && sheet.Cells->HasTableCellsWithoutTable())
    context_.LeftOut(u"the what-if tables");
  // Tables of the binary format are kept as their records, which have no part in a package.
  if (sheet.Feat11.Get_Count() > 0) context_.LeftOut(u"tables");
  // An autofilter whose filter-database name is missing or unusable has no range to be written with.
  if (sheet.SortAndFilter != nullptr && sheet.SortAndFilter->HasAutoFilter() && !AutoFilterWritten())
    context_.LeftOut(u"the autofilter");
  if (const ILegacyObjects* legacy = LegacyObjectsOf(sheet)) {
    const std::vector<TLegacyObject> objects = legacy->Objects();
    // Those with parts of their own are written; the others have nothing to relate.
    if (std::any_of(objects.begin(), objects.end(),
                    [](const TLegacyObject& o) { return o.ActiveXWithData && !IsWrittenActiveX(o); }))
      context_.LeftOut(u"ActiveX controls");
  }
  // The header drawing's pictures go to their own legacy part, which strict files do not have.
  if (sheet.HeaderImages.Get_Count() > 0 ||
      (sheet.HeaderDrawing != nullptr && sheet.HeaderDrawing->Get_DrawingCount() > 0 &&
       (context_.Strict || legacyDrawingHFId_ == 0)))
    context_.LeftOut(u"header pictures");
  if (sheet.XlsxKeep == nullptr) return;
  std::vector<std::u16string> kinds;
  // Several bound parts can be of one kind, and the caller should hear of each kind once. An empty
  // kind is not reported.
  const auto once = [&](const std::u16string& kind) {
    if (kind.empty() || std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) return;
    kinds.push_back(kind);
    context_.LeftOut(kind);
  };
  for (const auto& tree : sheet.XlsxKeep->BoundParts) once(BoundPartKind(tree->Relationship.Type));
  // The lists name the slicers and timelines even when their parts were missing.
  if (const TFutureStorage* bound = sheet.XlsxKeep->BoundExtensions.get())
    for (std::int32_t i = 0; i < bound->Get_Count(); ++i) {
      const std::u16string& xml = bound->Get_Item(i)->Xml;
      // The marker is looked for in both letter cases; an extension without it counts as slicers.
      once(xml.find(u"7E03D99C") != std::u16string::npos || xml.find(u"7e03d99c") != std::u16string::npos
               ? u"timelines"
               : u"slicers");
    }
}

// The schema fixes the order of a sheet's child elements, so a block cannot be moved. Ids are
// drawn on the way and stored in members, so the order also decides which number each part gets.
void TXlsxSheetWriter::WriteActualSheet(TSheet& sheet, std::int32_t kind) {
  const bool chart = kind == kChartSheetKind;
  const bool dialog = kind == kDialogSheetKind;
  // True for worksheets and macro sheets, the kinds that have a cell grid.
  const bool cellsToo = !chart && !dialog;

  WriteSheetPr(w_, sheet, dialog);

  if (cellsToo) {
    TXlsCellRange used;
    sheet.Cells->UsedRange(used);
    const std::int32_t top = used.Top, left = used.Left;
    // Negative corners are raised to 0, so a range of top 0, left 0, bottom -1, right -1 comes out
    // as A1. One with top 1, left 1, bottom 4, right 2 gives B2:C5.
    const std::int32_t bottom = std::max(used.Bottom, 0), right = std::max(used.Right, 0);
    std::u16string first = CellRef(std::max(top, 0), std::max(left, 0));
    std::u16string last = CellRef(bottom, right);
    w_.WriteStartElement(u"dimension", false);
    // An inverted range or a single cell is written as one reference.
    w_.WriteAtt(u"ref", bottom < top || right < left || first == last ? first : first + u":" + last);
    w_.WriteEndElement();
  }

  if (HasKept(sheet, TXlsxSheetSlot::SheetViews)) {
    WriteKept(sheet, TXlsxSheetSlot::SheetViews);
  } else {
    w_.WriteStartElement(u"sheetViews", false);
    WriteSheetView(w_, sheet, chart, context_.Workbook);
    w_.WriteEndElement();
  }

  if (!chart) {
    w_.WriteStartElement(u"sheetFormatPr", false);
    // The stored width counts 1/256 of a character, so 2560 means 10. Row heights below count
    // twentieths of a point, so 300 means 15.
    w_.WriteAtt(u"defaultColWidth", sheet.Columns->Get_DefColWidth() / 256.0);
    const std::int32_t flags = sheet.SheetGlobals->Get_DefRowFlags();
    w_.WriteAtt(u"defaultRowHeight", sheet.SheetGlobals->Get_DefRowHeight() / 20.0);
    w_.WriteAtt(u"customHeight", (flags & 1) != 0, false);
    w_.WriteAtt(u"zeroHeight", (flags & 2) != 0, false);
    w_.WriteAtt(u"thickTop", (flags & 4) != 0, false);
    w_.WriteAtt(u"thickBottom", (flags & 8) != 0, false);
    // The deepest outline levels, as the binary gutters count them (levels + 1).
    TGutsRecord guts;
    if (sheet.Cells != nullptr) sheet.Cells->CalcRowGuts(guts);
    sheet.Columns->CalcGuts(guts);
    // With levels down to 2 the gutter count is 3, and 2 is written. Without any outline the count
    // may be 0, which would give -1, hence the lower bound.
    w_.WriteAtt(u"outlineLevelRow", std::max(guts.Get_RowLevel() - 1, 0), 0);
    w_.WriteAtt(u"outlineLevelCol", std::max(guts.Get_ColLevel() - 1, 0), 0);
    w_.WriteEndElement();
  }

  if (cellsToo) {
    const TColInfoList& columns = *sheet.Columns;
    w_.WriteStartElement(u"cols");
    for (std::int32_t i = 0; i < columns.Get_Count(); ++i) {
      const TColInfo* c = columns.ColumnAtPos(i);
      if (c == nullptr) continue;
      // The model counts columns from 0, the file from 1. The end is cut at the last column, and
      // an entry that starts beyond it is skipped by the test below.
      const std::int32_t min = c->First + 1;
      const std::int32_t max = std::min(c->Last + 1, kLastCol);
      if (max < min) continue;
      w_.WriteStartElement(u"col", false);
      w_.WriteAtt(u"min", min);
      w_.WriteAtt(u"max", max);
      // A stored width of 2340 gives 9.140625 characters.
      w_.WriteAtt(u"width", std::min(c->Width / 256.0, kMaxColWidth));
      w_.WriteAtt(u"style", c->XF, 0);
      w_.WriteAtt(u"hidden", (c->Options & 0x0001) != 0, false);
      w_.WriteAtt(u"bestFit", (c->Options & 0x0004) != 0, false);
      w_.WriteAtt(u"customWidth", (c->Options & 0x0002) != 0, false);
      w_.WriteAtt(u"phonetic", (c->Options & 0x0008) != 0, false);
      w_.WriteAtt(u"outlineLevel", c->GetColOutlineLevel(), 0);
      w_.WriteAtt(u"collapsed", (c->Options & 0x1000) != 0, false);
      w_.WriteEndElement();
    }
    w_.WriteEndElement();

    WriteFormulas(u"cell formulas", [&] {
      TXlsxCellWriter::WriteSheetData(w_, *sheet.Cells, sheet.DefaultRowHeight(), context_.Workbook,
                                      context_.Dates1904);
    });
  }

  // The element is written only if the contents are protected; protection of objects or scenarios
  // alone does not produce one.
  const TSheetProtectionOptions o = sheet.GetSheetProtectionOptions();
  if (o.Contents) {
    w_.WriteStartElement(u"sheetProtection", false);
    const TPasswordRecord* password = sheet.SheetProtection->Password.get();
    // The file takes the hash of the password. Without a value the sheet is protected with no
    // password attribute.
    if (password != nullptr && password->Get_HasValue()) w_.WriteAttHex(u"password", password->GetHash(), 0);
    w_.WriteAtt(u"sheet", true, false);
    // These two already say what is locked, so unlike the permissions below they are not negated.
    w_.WriteAtt(u"objects", o.Objects, false);
    w_.WriteAtt(u"scenarios", o.Scenarios, false);
    // The model says what a user may still do, the attributes what is locked.
    w_.WriteAtt(u"formatCells", !o.FormatCells, true);
    w_.WriteAtt(u"formatColumns", !o.FormatColumns, true);
    w_.WriteAtt(u"formatRows", !o.FormatRows, true);
    w_.WriteAtt(u"insertColumns", !o.InsertColumns, true);
    w_.WriteAtt(u"insertRows", !o.InsertRows, true);
    w_.WriteAtt(u"insertHyperlinks", !o.InsertHyperlinks, true);
    w_.WriteAtt(u"deleteColumns", !o.DeleteColumns, true);
    w_.WriteAtt(u"deleteRows", !o.DeleteRows, true);
    // Selecting cells is allowed by default even on a protected sheet, so the default here and for
    // unlocked cells is false, while the other permissions default to locked.
    w_.WriteAtt(u"selectLockedCells", !o.SelectLockedCells, false);
    w_.WriteAtt(u"sort", !o.SortCellRange, true);
    w_.WriteAtt(u"autoFilter", !o.EditAutoFilters, true);
    w_.WriteAtt(u"pivotTables", !o.EditPivotTables, true);
    w_.WriteAtt(u"selectUnlockedCells", !o.SelectUnlockedCells, false);
    w_.WriteEndElement();
  }

  if (cellsToo) {
    WriteProtectedRanges(sheet);
    if (AutoFilterWritten()) {
      w_.WriteStartElement(u"autoFilter", false);
      w_.WriteAtt(u"ref", RangeRef(context_.AutoFilterRange, true));
      WriteXlsxAutoFilterChildren(w_, *sheet.SortAndFilter->AutoFilter, context_.LeftOut);
      w_.WriteEndElement();
    }
    // A list in the context takes the place of the sheet's own, for merged cells here and for
    // hyperlinks below.
    const TMergedCellsList* merged =
        context_.MergedCells != nullptr ? context_.MergedCells : sheet.MergedCells.get();
    if (merged != nullptr) {
      w_.WriteStartElement(u"mergeCells");
      // The two indexes are the cursor of the walk: CellMergedNext moves them on and returns a
      // null range at the end.
      std::int32_t rangeIndex = 0, entryIndex = 0;
      for (;;) {
        const TXlsCellRange oneBased = merged->CellMergedNext(rangeIndex, entryIndex);
        if (oneBased.IsNull()) break;
        const TXlsCellRange r = TXlsCellRange::Create(oneBased.Top - 1, oneBased.Left - 1,
                                                      oneBased.Bottom - 1, oneBased.Right - 1);
        // A range outside the grid or turned inside out is skipped. The cursor has already moved
        // on, so continue does not loop on the same entry.
        if (r.Top < 0 || r.Left < 0 || r.Bottom < r.Top || r.Right < r.Left || r.Bottom >= kLastRow ||
            r.Right >= kLastCol)
          continue;
        w_.WriteStartElement(u"mergeCell", false);
        w_.WriteAtt(u"ref", RangeRef(r, true));
        w_.WriteEndElement();
      }
      w_.WriteEndElement();
    }
    TConditionalFormatDXFList& formats = *sheet.ConditionalFormatList;
    // Has to come before both places that write rules, the block below and the 2010 entries in the
    // extension list, so that they see the same priorities.
    formats.FixPriorities();
    WriteFormulas(u"conditional format formulas", [&] {
      TXlsxConditionalFormatWriter(w_, context_.Workbook, sheet.Globals, context_.NewRuleId)
          .WriteConditionalFormatting(formats, false);
    });
    // Elements a caller kept by hand still go back rather than being dropped.
    WriteKept(sheet, TXlsxSheetSlot::ConditionalFormatting);
    // Kept only when the model refused it on reading.
    if (sheet.XlsxKeep != nullptr && sheet.XlsxKeep->Slot(TXlsxSheetSlot::DataValidations) != nullptr)
      WriteKept(sheet, TXlsxSheetSlot::DataValidations);
    else
      WriteFormulas(u"data validation formulas",
                    [&] { TXlsxDataValidations::Write(w_, sheet, false, context_.Workbook); });
    const THLinkList* links = context_.Hyperlinks != nullptr ? context_.Hyperlinks : sheet.HLinks.get();
    if (links != nullptr && links->Count() > 0) {
      w_.WriteStartElement(u"hyperlinks");
      for (std::int32_t i = 0; i < links->Count(); ++i) {
        const THLinkRecord& link = links->Item(i);
        const THyperLink p = link.GetProperties();
        w_.WriteStartElement(u"hyperlink", false);
        w_.WriteAtt(u"ref", RangeRef(link.GetCellRange(), true));
        // Drawn for every link, also for one with no target of its own. If the counter stands at 0
        // and the second of three links has no target, the relationships are 1 and 3.
        ++nextId_;
        if (!p.Text.empty()) {
          // A network path becomes a file URI by prefixing it; other targets go as they are.
          const std::u16string target = p.LinkType == THyperLinkType::Unc ? u"file:///" + p.Text : p.Text;
          // The 1 marks a target outside the package; the pivot cache's relationship, which stays
          // inside, passes 0.
          w_.CreateRelationshipToUri(target, 1, w_.Namespaces().HyperlinkRelType, w_.GetRId(nextId_));
          w_.WriteRelationship(u"id", nextId_);
        }
        w_.WriteAtt(u"location", p.TextMark);
        w_.WriteAtt(u"tooltip", p.ScreenTip);
        w_.WriteAtt(u"display", p.Description);
        w_.WriteEndElement();
      }
      w_.WriteEndElement();
    }
  }

  // Print settings read from a package go back as kept; the others come from the model.
  if (HasKept(sheet, TXlsxSheetSlot::PrintOptions)) {
    WriteKept(sheet, TXlsxSheetSlot::PrintOptions);
  } else {
    WritePrintOptions(w_, sheet);
  }
  const TPageSetup* setup = sheet.PageSetup.get();
  // Margins, page setup and header texts from the model all depend on a setup record being there.
  // Without one they are left out together.
  const bool printSettings = setup != nullptr && setup->Setup != nullptr;
  if (HasKept(sheet, TXlsxSheetSlot::PageMargins)) {
    WriteKept(sheet, TXlsxSheetSlot::PageMargins);
  } else if (printSettings) {
    WritePageMargins(w_, *setup);
  }
  if (HasKept(sheet, TXlsxSheetSlot::PageSetup)) {
    WriteKept(sheet, TXlsxSheetSlot::PageSetup);
  } else if (printSettings) {
    // The bytes are held until WriteRelatedParts can create a part for them. An id is drawn only
    // if there are any; 0 makes WritePageSetup leave the reference out.
    printerSettings_ = TXlsxControlsWriter::GetPrinterSettings(*setup);
    if (!printerSettings_.empty()) printerSettingsId_ = ++nextId_;
    WritePageSetup(w_, *setup->Setup, chart, setup->UsePrinterDefaults, printerSettingsId_);
  }
  if (HasKept(sheet, TXlsxSheetSlot::HeaderFooter)) {
    WriteKept(sheet, TXlsxSheetSlot::HeaderFooter);
  } else if (printSettings) {
    WriteHeaderFooter(w_, setup->HeaderFooter);
  }
  if (cellsToo) {
    WriteKept(sheet, TXlsxSheetSlot::RowBreaks);
    WriteKept(sheet, TXlsxSheetSlot::ColBreaks);
    if (sheet.SheetGlobals != nullptr) {
      WriteBreaks(w_, sheet.SheetGlobals->HPageBreaks, u"rowBreaks", context_.Workbook);
      WriteBreaks(w_, sheet.SheetGlobals->VPageBreaks, u"colBreaks", context_.Workbook);
    }
  }
  // For a chart sheet the drawing holds the chart itself. WriteSheetContent writes the part under
  // this id after the sheet's document is closed.
  if (chart && ChartSheetSpace(sheet) != nullptr) {
    chartDrawingId_ = ++nextId_;
    w_.WriteStartElement(u"drawing", false);
    w_.WriteRelationship(u"id", chartDrawingId_);
    w_.WriteEndElement();
  } else if (!WriteDrawingElement(sheet)) {
    WriteKept(sheet, TXlsxSheetSlot::Drawing);
  }
  // Strict files have no VML parts, so neither new nor kept legacy drawings are referred to.
  if (!context_.Strict) {
    const ILegacyObjects* legacy = LegacyObjectsOf(sheet);
    // A single legacy drawing serves both notes and other legacy objects, so either is reason
    // enough for the element, and it replaces a kept one.
    if (ModelNotesObjects(sheet) != nullptr || (legacy != nullptr && !legacy->Objects().empty())) {
      legacyDrawingId_ = ++nextId_;
      w_.WriteStartElement(u"legacyDrawing", false);
      w_.WriteRelationship(u"id", legacyDrawingId_);
      w_.WriteEndElement();
    } else {
      WriteKept(sheet, TXlsxSheetSlot::LegacyDrawing);
      KeepLegacyParts(sheet, TXlsxSheetSlot::LegacyDrawing);
    }
    if (legacy != nullptr && !legacy->HeaderPictures().empty()) {
      legacyDrawingHFId_ = ++nextId_;
      w_.WriteStartElement(u"legacyDrawingHF", false);
      w_.WriteRelationship(u"id", legacyDrawingHFId_);
      w_.WriteEndElement();
    } else {
      WriteKept(sheet, TXlsxSheetSlot::LegacyDrawingHF);
      KeepLegacyParts(sheet, TXlsxSheetSlot::LegacyDrawingHF);
    }
  }
  if (!dialog) WriteBackgroundPicture(sheet);
  const ILegacyObjects* legacy = cellsToo ? LegacyObjectsOf(sheet) : nullptr;
  const std::vector<TLegacyObject> legacyObjects =
      legacy != nullptr ? legacy->Objects() : std::vector<TLegacyObject>();
  // Tells the writers below whether a drawing layer is installed, the same question
  // WriteLegacyParts asks when it writes their parts.
  const bool mediaFromStore = IDrawingObjectsSource::Installed() != nullptr;
  // The OLE objects' parts come first among the related parts, as their ids do.
  controls_ =
      TXlsxControlsWriter::WriteOleObjects(w_, sheet, legacyObjects, nextId_, &Drawing(), mediaFromStore);
  // The kept element goes back only if the model wrote no OLE objects, since the sheet can hold
  // one such element.
  if (controls_.empty()) WriteKept(sheet, TXlsxSheetSlot::OleObjects);
  if (cellsToo) {
    const std::vector<TControlSaveInfo> controls =
        TXlsxControlsWriter::WriteControls(w_, sheet, legacyObjects, nextId_, &Drawing(), mediaFromStore);
    controls_.insert(controls_.end(), controls.begin(), controls.end());
    // The test is on the local list: controls_ may already hold OLE objects, which say nothing
    // about whether a controls element was written.
    if (controls.empty()) WriteKept(sheet, TXlsxSheetSlot::Controls);
    // The ids returned here are passed to WriteTableParts, which must relate the table parts under
    // the same numbers.
    if (sheet.Tables != nullptr && sheet.Tables->Get_Count() > 0)
      tableIds_ = TXlsxTablePartWriter::WriteTablePartList(w_, sheet, nextId_);
    else
      WriteKept(sheet, TXlsxSheetSlot::TableParts);
  }
  const bool formats2010 = cellsToo && sheet.ConditionalFormatList->Has2010Entries();
  const bool keptExtensions = sheet.XlsxKeep != nullptr && sheet.XlsxKeep->Extensions != nullptr;
  // Cleared even when the extension list is not written, because WriteSheetSlicerParts reads it
  // for every sheet.
  slicerIds_.clear();
  const bool slicers = !chart && HasSheetSlicers(sheet);
  // The list is opened if at least one of four sources has something: newer conditional formats,
  // kept extensions, slicers or newer data validations.
  if (formats2010 || keptExtensions || slicers || TXlsxDataValidations::Has2010(sheet)) {
    w_.WriteStartElement(u"extLst");
    if (formats2010)
      WriteFormulas(u"conditional format formulas", [&] {
        TXlsxConditionalFormatWriter(w_, context_.Workbook, sheet.Globals, context_.NewRuleId)
            .WriteConditionalFormats2010(*sheet.ConditionalFormatList);
      });
    if (keptExtensions) WriteKept(sheet.XlsxKeep->Extensions.get());
    WriteFormulas(u"data validation formulas",
                  [&] { TXlsxDataValidations::Write2010(w_, sheet, context_.Workbook); });
    if (slicers) slicerIds_ = WriteSheetSlicerExts(w_, sheet, nextId_);
    w_.WriteEndElement();
  }
  // Comes last and also passes through WriteKept, so its references to parts are checked like
  // those of the slots.
  WriteKept(sheet.Get_FutureStorage());
}

// The model's picture goes as an image part of its own; a picture element kept from a package
// only when the model has none.
void TXlsxSheetWriter::WriteBackgroundPicture(const TSheet& sheet) {
  const auto* picture = dynamic_cast<const TBgPicRecord*>(sheet.BgPic.get());
  // The cast is null for a missing record and for one of another type, and both fall back to the
  // kept element.
  if (picture == nullptr) {
    WriteKept(sheet, TXlsxSheetSlot::Picture);
    return;
  }
  // Taken also when nothing is written, so the ids after it stay where they are.
  const std::int32_t id = ++nextId_;
  TXlsImgType type = TXlsImgType::Unknown;
  std::vector<std::uint8_t> data;
  picture->GetXlsxData(type, data);
  // An unknown image type or empty data writes neither the element nor the image, so no reference
  // is left without a target.
  if (type == TXlsImgType::Unknown || data.empty()) return;
  const std::u16string contentType = GetContentType(type);
  w_.WriteStartElement(u"picture", false);
  w_.WriteRelationship(u"id", id);
  w_.WriteEndElement();
  // The image is related under the id the element has just named.
  Drawing().WriteBlipData(contentType, id, false, data, -1);
}

void TXlsxSheetWriter::WritePivotTableParts(TSheet& sheet, const std::u16string& sheetUri) {
  if (sheet.PivotTables == nullptr) return;
  for (std::int32_t i = 0; i < sheet.PivotTables->Get_Count(); ++i) {
    const TXlsxPivotTable& table = *sheet.PivotTables->Get_Item(i);
    // A pivot table cannot be read without its cache, so one whose cache has no part is skipped.
    // The cache parts must therefore have been written before the sheets.
    if (table.Cache == nullptr || table.Cache->PartUri.empty()) continue;
    w_.CreatePart(w_.CreateUniqueUri(u"/xl/pivotTables/pivotTable1.xml"),
                  u"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml");
    w_.CreateRelationshipFromUri(sheetUri, w_.Namespaces().PivotTableRelType, ++nextId_);
    // The path is relative to the pivot table part, which is the current one at this point. Ids
    // are counted per part, so this relationship can be number 1 regardless of the sheet's
    // counter.
    w_.CreateRelationshipToUri(TOpenXmlWriter::MakeRelativeUri(table.Cache->PartUri, w_.Get_CurrentUri()), 0,
                               w_.Namespaces().PivotCacheDefinitionRelType, w_.GetRId(1));
    table.SaveToXlsx(w_, u"pivotTableDefinition", false);
  }
}

void TXlsxSheetWriter::WriteRelatedParts(TSheet& sheet, const std::u16string& sheetUri) {
  // The id was given out with the pageSetup element, and this is where the part it names comes
  // into being.
  if (printerSettingsId_ > 0) {
    rtl::TStream& stream =
        w_.CreateBinPart(w_.CreateUniqueUri(u"/xl/printerSettings/printerSettings1.bin"),
                         u"application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings");
    stream.Write(printerSettings_.data(), static_cast<std::int32_t>(printerSettings_.size()));
    w_.CreateRelationshipFromUri(sheetUri, w_.Namespaces().PrinterSettingsRelType, printerSettingsId_);
    printerSettings_.clear();
  }
  if (sheet.XlsxKeep != nullptr)
    for (const auto& tree : sheet.XlsxKeep->Parts) {
      // Must stay the same test as the one that fills keptPartIds_, or WriteKept would let through
      // references to parts that are skipped here.
      if (tree == nullptr || tree->IsEmpty()) continue;
      // A legacy drawing only an element of the sheet refers to; one whose element was replaced
      // (or never there) would stand in the package unused.
      if (tree->Relationship.Type.ends_with(u"/vmlDrawing") &&
          std::find(keptLegacyParts_.begin(), keptLegacyParts_.end(), tree->Relationship.Id) ==
              keptLegacyParts_.end())
        continue;
      // The part goes back under its old id, because the kept elements still name it so.
      if (w_.WriteAllParts(tree->Relationship.Id, sheetUri, *tree) && context_.LeftOut)
        context_.LeftOut(kLinksToMissingPartsKind);
    }
  if (drawingObjects_ != nullptr) {
    // Relationships belong to the part that holds them. Images related from the sheet must not
    // count as related from the drawing.
    Drawing().ClearRelatedImages();
    Drawing().WriteDrawing(drawingId_, *drawingObjects_, sheetUri, Drawing().NextDrawingNumber());
    // Gives up the exported objects once the part is written. A later report would find none and
    // take the drawing for lost.
    drawingObjects_.reset();
  }
}

// The sheet's drawing from the installed drawing layer; a drawing kept from a loaded package
// goes back as it was.
bool TXlsxSheetWriter::WriteDrawingElement(TSheet& sheet) {
  // Objects from an earlier sheet must not be written as this one's drawing.
  drawingObjects_.reset();
  IDrawingObjectsSource* source = IDrawingObjectsSource::Installed();
  // False sends the caller to the kept element, so a drawing from a loaded package outranks the
  // installed layer.
  if (source == nullptr || HasKept(sheet, TXlsxSheetSlot::Drawing)) return false;
  // A transitional drawing of nothing but note boxes needs no part: the boxes go to the VML (and
  // exporting thousands of boxes only to count them costs most of such a save).
  if (const auto* legacy = dynamic_cast<const TDrawingNoteShapes*>(LegacyObjectsOf(sheet));
      !context_.Strict && legacy != nullptr && sheet.Notes.NoteCount() > 0 &&
      sheet.ObjectDrawing != nullptr && sheet.ObjectDrawing->HasRoot() && legacy->HoldsOnlyLegacyObjects() &&
      legacy->Objects().empty())
    return false;
  std::unique_ptr<IDrawingObjects> objects = source->ForSheet(sheet);
  // Note boxes count only in strict files, which have no VML to hold them. No objects and two
  // boxes give a drawing in a strict file and none in a transitional one.
  if (objects == nullptr ||
      (objects->ObjectCount() == 0 && (!context_.Strict || objects->NoteBoxCount() == 0)))
    return false;
  // Drawn after the last reason to turn back, so a sheet without a drawing uses up no number.
  drawingId_ = ++nextId_;
  w_.WriteStartElement(u"drawing", false);
  w_.WriteRelationship(u"id", drawingId_);
  w_.WriteEndElement();
  // Held until WriteRelatedParts writes the part; ReportLeftOut takes a non-null pointer as the
  // sign that the drawing is being written.
  drawingObjects_ = std::move(objects);
  return true;
}

}  // namespace tabulon
