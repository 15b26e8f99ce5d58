// Cell values of the workbook object: reading and writing typed values, text turned into the most
// fitting value and number format, and the text a cell shows.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/calc_state.h"
#include "engine/core/date_time_parser.h"
#include "engine/core/messages.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/value_conversions.h"
#include "engine/core/xls_messages.h"
#include "engine/format/html_entities.h"
#include "engine/format/html_writer.h"
#include "engine/format/number_format.h"
#include "engine/format/rich_string_html.h"
#include "engine/format/text_to_number.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_parser.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/format_records.h"
#include "engine/styles/tbn_format.h"
#include "engine/tables/table_header_names.h"

namespace tabulon {

namespace {

// A cell given a format index past the list would be saved pointing at no format, which other
// programs refuse to read; a negative index keeps the cell's own.
void CheckCellFormatIndex(TExcelFile& xls, std::int32_t XF) {
  // With 20 formats, indices 0 to 19 pass and 20 is refused, while -1 skips the test.
  if (XF >= 0) TExcelFile::CheckRange(XF, 0, xls.Get_FormatCount() - 1, TbnParam::FormatIndex);
}

// Raises only the letters a to z. Accented and other letters stay as they are, so comparisons made
// through it still depend on case for those.
std::u16string Upper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

// The built-in date or time format that fits how the text was typed.
std::int32_t CalcInternalFormatId(const std::u16string& text) {
  const rtl::TFormatSettings& fs = TTabulonFormatSettings::Current().Settings();
  std::u16string am = Upper(fs.TimeAMString);
  std::u16string pm = Upper(fs.TimePMString);
  // A culture may define no AM or PM text. The fallback matters because searching for an empty
  // string succeeds in any text long enough, which would make a 24-hour time look like a 12-hour
  // one.
  if (am.empty()) am = Upper(TTbnMessages::GetString(TbnMessage::AM));
  if (pm.empty()) pm = Upper(TTbnMessages::GetString(TbnMessage::PM));

  std::int32_t dateSeparators = 0;
  std::size_t from = 0;
  // Counting stops at three because the choices below only tell none, one, and two or more apart.
  // The variable from ends up just past the last date separator counted, so the time separators
  // are looked for only after the date part.
  for (std::size_t p = text.find(fs.DateSeparator); p != std::u16string::npos && dateSeparators < 3;
       p = text.find(fs.DateSeparator, p + 1)) {
    ++dateSeparators;
    from = p + 1;
  }
  std::int32_t timeSeparators = 0;
  for (std::size_t p = text.find(fs.TimeSeparator, from); p != std::u16string::npos && timeSeparators < 3;
       p = text.find(fs.TimeSeparator, p + 1))
    ++timeSeparators;

  // With / and : as separators, "1/2/2020" gives 14, "1/2/2020 10:30" gives 22 and "1/2020" gives
  // 17. AM or PM plays no part once a date separator is present.
  if (dateSeparators >= 2) return timeSeparators > 0 ? 22 : 14;
  if (dateSeparators == 1) return timeSeparators > 0 ? 22 : 17;
  const std::u16string upper = Upper(text);
  // The search starts at the second character, so a marker at the very start of the text does not
  // count.
  const bool amPm = (upper.size() > 1 && (upper.find(am, 1) != std::u16string::npos ||
                                          upper.find(pm, 1) != std::u16string::npos));
  // Times without a date: "10:30:15" gives 21 and "10:30:15 PM" gives 19, while "10:30" gives 20
  // and "10:30 PM" gives 18.
  if (timeSeparators >= 2) return amPm ? 19 : 21;
  if (timeSeparators == 1) return amPm ? 18 : 20;
  // The text was read as a date but holds neither separator, for example because it matched a
  // pattern written with other characters.
  return 22;
}

// A currency format in the culture's own way of writing amounts.
std::u16string CurrencyFormat(const rtl::TFormatSettings& fs, bool withDecimals) {
  // The comma and point belong to the syntax of number formats and are not the culture's own
  // separators. With two currency decimals this becomes ###,###.00.
  std::u16string n = u"###,###";
  if (withDecimals && fs.CurrencyDecimals > 0) n += u"." + std::u16string(fs.CurrencyDecimals, u'0');
  const std::u16string& s = fs.CurrencyString;
  // The backslash makes the space a literal character of the format.
  const std::u16string b = u"\\ ";
  std::u16string result;
  // Builds the section for positive amounts. The default branch also takes any value not listed
  // and puts the symbol directly before the number.
  switch (fs.CurrencyFormat) {
    case 1:
      result = n + s;
      break;
    case 2:
      result = s + b + n;
      break;
    case 3:
      result = n + b + s;
      break;
    default:
      result = s + n;
      break;
  }
  const std::u16string red = u";[Red]";
  // Used by the styles that put negative amounts in parentheses. The part before the semicolon
  // still belongs to the positive section: _) leaves the width of a closing parenthesis, so that
  // positive and negative digits line up.
  const std::u16string open = u"_);[Red]\\(";
  const std::u16string close = u"\\)";
  // Adds the negative section, in red. For the symbol $, two decimals and both settings at 0, the
  // whole format is $###,###.00_);[Red]\($###,###.00\). With the negative setting at 1 it is
  // $###,###.00;[Red]-$###,###.00.
  switch (fs.NegCurrFormat) {
    case 1:
      return result + red + u"-" + s + n;
    case 2:
      return result + red + s + u"-" + n;
    case 3:
      return result + red + s + n + u"-";
    case 4:
      return result + open + n + s + close;
    case 5:
      return result + red + u"-" + n + s;
    case 6:
      return result + red + n + u"-" + s;
    case 7:
      return result + red + n + s + u"-";
    case 8:
      return result + red + u"-" + n + b + s;
    case 9:
      return result + red + u"-" + s + b + n;
    case 10:
      return result + red + n + b + s + u"-";
    case 11:
      return result + red + s + b + n + u"-";
    case 12:
      return result + red + s + b + u"-" + n;
    case 13:
      return result + red + n + u"-" + b + s;
    case 14:
      return result + open + s + b + n + close;
    case 15:
      return result + open + n + b + s + close;
    default:
      return result + open + s + n + close;
  }
}

// A quick test on the first character only. A lone "=" stays text, and text such as "{abc}" passes
// here but is settled by the trial parse in ReadString.
bool IsFormulaText(const std::u16string& text) {
  return text.size() >= 2 && (text[0] == u'=' || text[0] == u'{');
}

// Writing the one cell (1-based) would change part of an array formula or data table it belongs to.
void CheckOneCellWrite(const TSheet& sheet, std::int32_t row, std::int32_t col) {
  sheet.Cells->CheckTakesBlocksWhole(TXlsCellRange::Create(row - 1, col - 1, row - 1, col - 1));
}

}  // namespace

// Takes 1-based positions. The limits are the highest 0-based indices, hence the + 1: if
// Max_Rows() were 99, row 100 would pass and row 101 would throw. The row is tested first, so when
// both are wrong only the row is reported.
void TXlsFile::CheckRowAndCol(std::int32_t row, std::int32_t col) {
  if (row < 1 || row > TTbnConsts::Max_Rows() + 1) TTbnMessages::ThrowException(TbnErr{3}, {row});
  if (col < 1 || col > TTbnConsts::Max_Columns() + 1) TTbnMessages::ThrowException(TbnErr{4}, {col});
}

void TXlsFile::CheckImportedCell(std::int32_t row, std::int32_t col) {
  // The position is checked first because the block check turns it into 0-based indices.
  CheckRowAndCol(row, col);
  CheckOneCellWrite(ActiveSheetModel(), row, col);
}

std::int32_t TXlsFile::PartialSheetCount() { return workbook_->Sheets().Get_Count(); }

// --- rows and columns, as the formula engine walks them ---

std::int32_t TXlsFile::GetRowCount(std::int32_t sheet) {
  CheckWorkbook();
  CheckSheet(sheet);
  // Row entries are held by position, entry 0 for row 1, so the count is also the number of the
  // last row with an entry. Entries without cells are counted too.
  return SheetModel(sheet).Cells->Get_Count();
}

std::int32_t TXlsFile::NextRowWithCells(std::int32_t sheet, std::int32_t row) {
  CheckWorkbook();
  CheckSheet(sheet);
  const TCellList& cells = *SheetModel(sheet).Cells;
  // A row below 1 starts the search at the first row.
  const std::int32_t next = cells.NextRowList(std::max(row, 1) - 1);
  // When no row is left, the result lies past the last entry and is not smaller than the row asked
  // for. With 10 entries, asking from row 5 gives 11 and from row 20 gives 20, so a walk by rows
  // ends instead of turning back.
  return next < cells.Get_Count() ? next + 1 : std::max(row, cells.Get_Count() + 1);
}

std::int32_t TXlsFile::GetColCount(std::int32_t sheet, bool includeFormats) {
  CheckWorkbook();
  CheckSheet(sheet);
  TSheet& model = SheetModel(sheet);
  const std::int32_t cells = model.Cells->Get_ColCount();
  // Columns can carry formats beyond the last cell. With cells up to column 5 and column records
  // up to 8, the result is 8 with formats and 5 without.
  return includeFormats ? std::max(cells, model.Columns->Get_ColCount()) : cells;
}

// Turns a 1-based column into a 1-based position among the cells the row holds. Zero means that
// the row has no cells.
std::int32_t TXlsFile::ColToIndex(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  CheckWorkbook();
  CheckSheet(sheet);
  const TCellList& cells = *SheetModel(sheet).Cells;
  if (row < 1 || row > cells.Get_Count() || cells.Get_Item(row - 1).Count() == 0) return 0;
  std::int32_t index = 0;
  // Whether the column was found is dropped and index is used either way, so a result above zero
  // does not prove that there is a cell at col.
  static_cast<void>(cells.Get_Item(row - 1).Find(col - 1, index));
  return index + 1;
}

// Goes from position back to column, with 0 for a position the row does not have. In a row with
// cells in columns 2 and 5, index 2 gives 5.
std::int32_t TXlsFile::ColFromIndex(std::int32_t sheet, std::int32_t row, std::int32_t index) {
  CheckWorkbook();
  CheckSheet(sheet);
  const TCellList& cells = *SheetModel(sheet).Cells;
  if (row < 1 || row > cells.Get_Count()) return 0;
  const TBaseRowColRecordList& entry = cells.Get_Item(row - 1);
  if (index < 1 || index > entry.Count()) return 0;
  return entry.Get_Item(index - 1).Get_Col() + 1;
}

// --- reading ---

TCellValue TXlsFile::GetCellValue(std::int32_t row, std::int32_t col, std::int32_t& XF) {
  CheckWorkbook();
  return GetCellValue(activeSheet_, row, col, XF);
}

TCellValue TXlsFile::GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& XF) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  TCellValue value;
  TWState options;
  // Formula text in the value is to be written in the reference style set on this workbook object.
  options.ReferenceStyle = FormulaReferenceStyle;
  // The -1 stands where GetCellValueIndexed passes a position in the row, so here the cell is
  // looked up by its column.
  SheetModel(sheet).Cells->GetValue(row - 1, col - 1, -1, value, XF, &options);
  return value;
}

TCellValue TXlsFile::GetCellValueIndexed(std::int32_t sheet, std::int32_t row, std::int32_t index,
                                         std::int32_t& XF) {
  CheckWorkbook();
  CheckSheet(sheet);
  // A row cannot hold more cells than there are columns, so the column limits serve for the
  // position as well.
  CheckRowAndCol(row, index);
  TCellList& cells = *SheetModel(sheet).Cells;
  TCellValue value;
  XF = -1;
  // Past the last row or the last cell, the caller gets the empty value and an XF of -1. The row
  // is tested first, since its entry can only be fetched if it exists.
  if (row > cells.Get_Count() || index > cells.Get_Item(row - 1).Count()) return value;
  TWState options;
  options.ReferenceStyle = FormulaReferenceStyle;
  cells.GetValue(row - 1, 0, index - 1, value, XF, &options);
  return value;
}

TCellValue TXlsFile::GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                           std::int32_t& XF, TCalcState* calcState, TCalcStack calcStack) {
  std::unique_ptr<TCalcState> own;
  // Without a state from the caller, the call makes its own, which own keeps alive until the
  // return. A state passed in is used as it is and stays the caller's.
  if (calcState == nullptr) {
    own = TCalcState::Create();
    calcState = own.get();
  }
  return SheetModel(sheet).Cells->GetValueAndRecalc(sheet, row - 1, col - 1, this, *calcState, calcStack, XF);
}

double TXlsFile::GetCellValueNumericAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                              TCalcState* calcState, TCalcStack calcStack,
                                              TCellValueKind& kind, std::int32_t& errorCode) {
  std::unique_ptr<TCalcState> own;
  if (calcState == nullptr) {
    own = TCalcState::Create();
    calcState = own.get();
  }
  // The number comes back as a bare double, with kind and errorCode filled in beside it, where
  // GetCellValueAndRecalc returns a whole TCellValue and the XF.
  return SheetModel(sheet).Cells->GetNumericValueAndRecalc(sheet, row - 1, col - 1, this, *calcState,
                                                           calcStack, kind, errorCode);
}

void TXlsFile::ReadAreaCells(std::int32_t sheet, const TXlsCellRange& area, TCalcState& calcState,
                             TCalcStack calcStack, IAreaCellReader& reader) {
  CheckWorkbook();
  CheckSheet(sheet);
  // The area is handed on unchanged, without the step from 1-based to 0-based that the single-cell
  // readers make.
  SheetModel(sheet).Cells->ReadArea(sheet, area, this, calcState, calcStack, reader);
}

// --- writing ---
// NeedsRecalc is set once the value is stored: with the immediate recalculation mode it
// recalculates, and must see the new value. The active-sheet forms leave the workbook check to the
// sheet forms, which make it first.

void TXlsFile::SetCellValue(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t XF) {
  SetCellValue(activeSheet_, row, col, value, XF);
}
void TXlsFile::SetCellValue(std::int32_t row, std::int32_t col, const std::u16string& value,
                            std::int32_t XF) {
  SetCellValue(activeSheet_, row, col, value, XF);
}
void TXlsFile::SetCellValue(std::int32_t row, std::int32_t col, const TRichString& value, std::int32_t XF) {
  // There is no form with a sheet number for rich text, so this one makes all the checks itself.
  // They come before the write, so a refused call leaves the cell as it was.
  CheckWorkbook();
  CheckActiveSheet();
  CheckRowAndCol(row, col);
  CheckCellFormatIndex(*this, XF);
  CheckOneCellWrite(ActiveSheetModel(), row, col);
  ActiveSheetModel().Cells->SetValue(row - 1, col - 1, value, XF);
  Set_NeedsRecalc(true);
}
void TXlsFile::SetCellValue(std::int32_t row, std::int32_t col, double value, std::int32_t XF) {
  SetCellValue(activeSheet_, row, col, value, XF);
}
void TXlsFile::SetCellValue(std::int32_t row, std::int32_t col, std::int32_t value, std::int32_t XF) {
  CheckWorkbook();
  // Each 32-bit integer has an exact double, so nothing is lost by storing it as one.
  SetCellValue(activeSheet_, row, col, static_cast<double>(value), XF);
}

void TXlsFile::SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, const TCellValue& value,
                            std::int32_t XF) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  CheckCellFormatIndex(*this, XF);
  // Array formulas and data tables cover their whole span, and take the blocks they meet whole.
  TSheet& model = SheetModel(sheet);
  TCellList& cells = *model.Cells;
  // The span depends on the value, so the block check here covers the whole range to be written
  // and not just the cell named by row and col.
  const TXlsCellRange written = TCellList::CellsWritten(row - 1, col - 1, value);
  cells.CheckTakesBlocksWhole(written);
  if (!value.IsFormula()) {
    cells.SetValueWithArrays(row - 1, col - 1, value, XF);
  } else {
    // Has to be built before the write and settled with Keep after it, so that it can deal with
    // the table headers in the written range across the change.
    const TShownHeaderNames headers(model.Tables.get(), written, *this, sheet);
    // Writing a formula can add entries to the workbook's shared lists, and a refused write must
    // not leave them there.
    WithFormulaEntriesTakenBackIfRefused([&] { cells.SetValueWithArrays(row - 1, col - 1, value, XF); });
    headers.Keep(cells);
  }
  Set_NeedsRecalc(true);
}
void TXlsFile::SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col,
                            const std::u16string& value, std::int32_t XF) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  CheckCellFormatIndex(*this, XF);
  CheckOneCellWrite(SheetModel(sheet), row, col);
  SheetModel(sheet).Cells->SetValue(row - 1, col - 1, value, XF);
  Set_NeedsRecalc(true);
}
void TXlsFile::SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, double value,
                            std::int32_t XF) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  CheckCellFormatIndex(*this, XF);
  CheckOneCellWrite(SheetModel(sheet), row, col);
  SheetModel(sheet).Cells->SetValue(row - 1, col - 1, value, XF);
  Set_NeedsRecalc(true);
}
void TXlsFile::SetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t value,
                            std::int32_t XF) {
  SetCellValue(sheet, row, col, static_cast<double>(value), XF);
}

// --- text to value ---

std::int32_t TXlsFile::ChangeCellFormat(std::int32_t XF, const std::u16string& format) {
  // Only the number format is replaced. A bold cell that is given a percentage format stays bold,
  // under the index that AddFormat returns. If the format is the same already, the index comes
  // back unchanged and nothing is added.
  TTbnFormat f = GetFormat(XF);
  if (f.Format == format) return XF;
  f.Format = format;
  return AddFormat(f);
}

// Tells whether the cell's present format would show the date exactly as it was typed. Under
// yyyy-mm-dd the text "2020-03-05" matches and the format can stay, while "3/5/2020" does not
// match and ReadString picks a built-in format.
bool TXlsFile::TryGetExactDate(double dateTime, std::int32_t XF, const std::u16string& text) {
  const std::u16string format = GetFormatString(XF);
  if (!TTbnNumberFormat::HasDateOrTime(format)) return false;
  return TTbnNumberFormat::FormatValue(TCellValue::CreateDateTime(dateTime), format, this) == text;
}

TXlsFile::TStringRead TXlsFile::ReadString(const TRichString& text, std::int32_t XF,
                                           std::span<const std::u16string> dateFormats) {
  // The readings are tried in a fixed order: formula, number, TRUE or FALSE, date, and last plain
  // text; the first that fits wins. Format and Wrap only report what the cell would need, and
  // ConvertString applies them.
  const std::u16string& s = text.Value();
  TStringRead read;
  if (s.empty()) return read;

  if (IsFormulaText(s)) {
    // Text that does not parse is no formula: it goes on to the other readings. The trial read
    // leaves nothing behind; the write that follows reads the formula again.
    TWorkbookGlobals& globals = workbook_->Globals();
    // The mark is set before the parser runs, since parsing can add references and names to the
    // workbook's globals.
    TFormulaEntriesMark entries(globals.Get_References(), globals.Get_Names());
    bool parsed = false;
    try {
      TFormulaConvertTextToInternal parser(this, Get_ActiveSheet(), s, false);
      parser.Parse();
      // Parsing can fail in two ways, by throwing or by ending with errors noted. Both leave
      // parsed false.
      parsed = !parser.Get_HasErrors();
    } catch (const ETabulonException&) {
    }
    // Placed after the try block so that it runs for a good parse, a parse with errors and a
    // thrown one alike.
    entries.TakeBack();
    if (parsed) {
      read.Value = TCellValue(TFormula::Create(s));
      return read;
    }
  }

  const rtl::TFormatSettings& fs = TTabulonFormatSettings::Current().Settings();
  double number = 0;
  TNumberFormat found;
  if (ConvertToNumber(s, true, number, found)) {
    // The first flag that is set decides, so an exponent goes before a percent sign and that
    // before a currency symbol. A plain number leaves Format empty and the cell keeps its number
    // format.
    if (found.HasExp) {
      read.Format = TFormatRecordList::GetInternalFormat(11);
    } else if (found.HasPercent) {
      // With a point as decimal separator, "12.5%" takes format 10 and "12%" takes format 9.
      const bool decimals = s.find(fs.DecimalSeparator) != std::u16string::npos;
      read.Format = TFormatRecordList::GetInternalFormat(decimals ? 10 : 9);
    } else if (found.HasCurrency) {
      read.Format = CurrencyFormat(fs, s.find(fs.DecimalSeparator) != std::u16string::npos);
    }
    read.Value = TCellValue(number);
    return read;
  }

  const std::u16string upper = Upper(s);
  // The whole text has to match, in any mix of upper and lower case: "True" is a boolean, "True "
  // with a trailing space is not.
  if (upper == u"TRUE" || upper == u"FALSE") {
    read.Value = TCellValue(upper == u"TRUE");
    return read;
  }

  double dateTime = 0;
  const std::vector<std::u16string> patterns(dateFormats.begin(), dateFormats.end());
  // A null pointer, and not an empty list, tells the conversion that the caller gave no patterns.
  if (ConvertDateToNumber(s, patterns.empty() ? nullptr : &patterns, dateTime)) {
    // A date format that already shows the text as typed is kept, so entering a date does not undo
    // the cell's own style.
    if (!TryGetExactDate(dateTime, XF, s))
      read.Format = TFormatRecordList::GetInternalFormat(CalcInternalFormatId(s));
    read.Value = TCellValue::CreateDateTime(dateTime);
    return read;
  }

  // Wrapping is asked for only if the format does not wrap yet, which avoids adding a format for
  // nothing.
  read.Wrap = s.find(u'\n') != std::u16string::npos && !GetFormat(XF).WrapText;
  // Takes the rich string and not its bare characters, so formatting inside the text is passed on.
  read.Value = TCellValue(text);
  return read;
}

TCellValue TXlsFile::ConvertString(const TRichString& text, std::int32_t& XF,
                                   std::span<const std::u16string> dateFormats) {
  TStringRead read = ReadString(text, XF, dateFormats);
  // XF goes in as the format to start from and comes out as the one to write with. Only the plain
  // text reading sets Wrap, and it leaves Format empty, so at most one of the two steps here
  // changes XF.
  if (!read.Format.empty()) XF = ChangeCellFormat(XF, read.Format);
  if (read.Wrap) {
    TTbnFormat f = GetFormat(XF);
    f.WrapText = true;
    XF = AddFormat(f);
  }
  return std::move(read.Value);
}

void TXlsFile::SetCellFromString(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t XF,
                                 std::span<const std::u16string> dateFormats) {
  CheckWorkbook();
  CheckActiveSheet();
  CheckRowAndCol(row, col);
  // Refused before the text adds a format.
  CheckOneCellWrite(ActiveSheetModel(), row, col);
  // Reading the text compares and changes formats, which needs a real index, so a negative XF is
  // replaced by the cell's format here and not left to the write.
  if (XF < 0) XF = GetCellFormat(row, col);
  const TCellValue value = ConvertString(text, XF, dateFormats);
  // Goes through the general form because the text may have become a formula, a number, a boolean,
  // a date or text.
  SetCellValue(row, col, value, XF);
}

// --- value to text ---

TRichString TXlsFile::GetStringFromCell(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                        std::int32_t& XF, TExcelColor& color) {
  const TCellValue value = GetCellValue(sheet, row, col, XF);
  // An index outside the list, such as -1, falls back to format 0. XF is a reference, so the
  // caller sees 0 as well.
  if (XF < 0 || XF >= Get_FormatCount()) XF = 0;
  TUIColor shown = TUIColor::Empty();
  TRichString result = TTbnNumberFormat::FormatValue(value, GetFormatString(XF), shown, this);
  // The colour stays empty if the number format sets none, and is then reported as automatic.
  color = shown.IsEmpty() ? TExcelColor::Automatic() : TExcelColor::FromUIColor(shown);
  return result;
}

TRichString TXlsFile::GetStringFromCell(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  // While this map is set, a text it holds for a cell of the active sheet is returned in place of
  // what the cell itself would show. Other sheets and cells not in the map are read as usual.
  if (shownAfterReplace_ != nullptr && sheet == activeSheet_) {
    const auto shown = shownAfterReplace_->find(ShownCellKey(row, col));
    if (shown != shownAfterReplace_->end()) return TRichString(shown->second);
  }
  std::int32_t XF = -1;
  TExcelColor color;
  return GetStringFromCell(sheet, row, col, XF, color);
}

bool TXlsFile::CellHoldsFormula(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  // Kept in step with GetStringFromCell: a cell whose shown text comes from the map counts as
  // holding no formula.
  if (shownAfterReplace_ != nullptr && sheet == activeSheet_ &&
      shownAfterReplace_->contains(ShownCellKey(row, col)))
    return false;
  return SheetModel(sheet).Cells->GetFormulaTokens(row - 1, col - 1) != nullptr;
}

void TXlsFile::SetCellFromHtml(std::int32_t row, std::int32_t col, const std::u16string& html,
                               std::int32_t XF) {
  CheckWorkbook();
  CheckActiveSheet();
  CheckRowAndCol(row, col);
  CheckOneCellWrite(ActiveSheetModel(), row, col);
  // The base format is what the HTML is read against. The write below still gets the original XF,
  // so a negative one keeps the cell's own format.
  const TTbnFormat base = XF >= 0 ? GetFormat(XF) : GetFormat(GetCellVisibleFormat(row, col));
  SetCellValue(row, col, TRichStringHtml::FromHtml(html, base, this), XF);
}

std::u16string TXlsFile::GetHtmlFromCell(std::int32_t row, std::int32_t col, THtmlVersion version,
                                         THtmlStyle style, const TEncoding* encoding) {
  CheckWorkbook();
  CheckActiveSheet();
  CheckRowAndCol(row, col);
  std::int32_t XF = -1;
  TCellValue value = GetCellValue(row, col, XF);
  if (value.IsFormula()) {
    const TSheet& sheet = ActiveSheetModel();
    // The window or its record may be absent, so both are tested before the setting is read. If
    // the sheet shows formulas, the formula text itself is the output.
    if (sheet.Window && sheet.Window->Window2 && sheet.Window->Window2->Get_ShowFormulaText())
      return THtmlEntities::EncodeAsHtml(value.Text.Value(), version, encoding);
    // From here on the formula's result is treated like a value typed into the cell.
    value = TCellValue::FromFormulaValue(value.FormulaResult);
  }
  if (value.IsString())
    return TRichStringHtml::ToHtml(value.Text, this, GetFormat(GetCellVisibleFormat(row, col)), version,
                                   style, encoding);
  if (XF < 0 || XF >= Get_FormatCount()) XF = 0;
  TUIColor color = TUIColor::Empty();
  const std::u16string shown = TTbnNumberFormat::FormatValue(value, GetFormatString(XF), color, this).Value();
  // Returning here avoids a pair of font tags around nothing.
  if (shown.empty()) return {};
  std::u16string html = THtmlEntities::EncodeAsHtml(shown, version, encoding);
  if (color.IsEmpty()) return html;
  // The colour is the one the number format gave for this value, as a [Red] section does for a
  // negative amount.
  return THtmlTagCreator::StartFontColor(THtmlColors::GetColor(color), style) + html +
         THtmlTagCreator::EndFontColor(style);
}

void TXlsFile::CopyCell(TExcelFile* sourceWorkbook, std::int32_t sourceSheet, std::int32_t destSheet,
                        std::int32_t sourceRow, std::int32_t sourceCol, std::int32_t destRow,
                        std::int32_t destCol, std::int32_t copyMode) {
  CheckWorkbook();
  CheckRowAndCol(sourceRow, sourceCol);
  CheckRowAndCol(destRow, destCol);
  CheckSheet(destSheet);
  auto* source = dynamic_cast<TXlsFile*>(sourceWorkbook);
  // A null source, or one that is not a TXlsFile, ends the call without copying or throwing.
  if (source == nullptr) return;
  source->CheckWorkbook();
  source->CheckSheet(sourceSheet);
  TSheet& from = source->SheetModel(sourceSheet);
  TSheet& to = SheetModel(destSheet);
  // Mode 2 copies nothing, 5 only the format.
  if (copyMode != 2 && copyMode != 5) {
    // Both ends are checked: one cell of an array formula or data table can neither be taken out
    // of its block nor be overwritten alone.
    CheckOneCellWrite(from, sourceRow, sourceCol);
    CheckOneCellWrite(to, destRow, destCol);
  }
  // Built before the copy and settled with Keep after it, in the same order as for a formula write
  // in SetCellValue.
  const TShownHeaderNames headers(to.Tables.get(),
                                  TXlsCellRange::Create(destRow - 1, destCol - 1, destRow - 1, destCol - 1),
                                  *this, destSheet);
  // Sheets, rows and columns all become 0-based here.
  to.Cells->CopyCell(sourceSheet - 1, destSheet - 1, *from.Cells, sourceRow - 1, sourceCol - 1, destRow - 1,
                     destCol - 1, copyMode, &from, &to);
  headers.Keep(*to.Cells);
}

}  // namespace tabulon
