/*
 * Evaluates ADDRESS and the functions that ask about a reference itself: CELL, SHEET, SHEETS,
 * ISREF, ISFORMULA and FORMULATEXT. Arguments come off the token list last first, so an Evaluate
 * method here skips surplus ones, reads the reference, then whatever stands before it. The list
 * has to end up before the whole call on early exits too, or the next token read would be the
 * wrong one. ReferenceArgument gets the reference, Areas turns it into corner addresses and BookOf
 * finds the workbook they point into. ISFORMULA and FORMULATEXT then go through ForEachCell to
 * answer for each cell.
 */
#include "engine/functions/cell_info_functions.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/excel_file.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/formula_errors.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

std::size_t Index(std::int32_t i) { return static_cast<std::size_t>(i); }

// The argument as a reference; the list is left before it whatever the argument's token did.
TFormulaValue ReferenceArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                TCalcStack stack, std::int32_t& start) {
  // start is handed back so that ValueArgument can evaluate the same argument a second time. Flush
  // moves the list past the argument, not the evaluation, so it does not matter how far the
  // evaluation read.
  start = list.SavePosition();
  const TFormulaValue v = list.EvaluateTokenRef(context, state, stack);
  list.RestorePosition(start);
  list.Flush();
  return v;
}

// The same argument again, as a value.
TFormulaValue ValueArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack, std::int32_t start) {
  // ReferenceArgument has already stepped over this argument, so the list must return to where it
  // stands now; otherwise the argument would be consumed twice.
  const std::int32_t end = list.SavePosition();
  list.RestorePosition(start);
  const TFormulaValue v = list.EvaluateToken(context, state, stack);
  list.RestorePosition(end);
  return v;
}

// The pointer alone is not enough: it may be null for an address known only by workbook name, and
// two such addresses differ in BookName alone.
bool SameBook(const TAddress& a, const TAddress& b) { return a.Xls == b.Xls && a.BookName == b.BookName; }

// The areas of a reference value as corner pairs; false when it is none.
bool Areas(const TFormulaValue& v, TAddressArray& corners) {
  if (v.IsArray() || v.IsError()) return false;
  // Two corners are stored per area, so a union of two areas gives four. Callers that accept a
  // single area test for a size of 2.
  return TBaseParsedToken::GetRange(v, corners, TErr::ErrRef) == kNoError && !corners.empty();
}

// The workbook an address points into; null when it is not loaded.
TExcelFile* BookOf(const TAddress& a, const TWorkbookInfo& context) {
  // The address's own pointer comes first. Without one, an empty name means the workbook being
  // calculated and any other name is looked up among its supporting files.
  if (a.Xls != nullptr) return a.Xls;
  if (context.Xls == nullptr) return nullptr;
  return a.BookName.empty() ? context.Xls : context.Xls->GetSupportingFile(a.BookName);
}

// Steps over arguments without evaluating them. Callers pass ArgCount less the number they read,
// and a count of zero or below does nothing.
void SkipArguments(TParsedTokenList& list, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) list.Flush();
}

// One answer per cell of a reference (rows by columns), unpacked when there is one.
template <class PerCell>
TFormulaValue ForEachCell(const TFormulaValue& reference, TWorkbookInfo& context, const TFormulaValue& notRef,
                          PerCell&& perCell) {
  TAddressArray corners;
  if (!Areas(reference, corners) || corners.size() != 2) return notRef;
  TAddress first = corners[0];
  TAddress last = corners[1];
  // The corners may come in any order, so they are sorted by row and column separately; the result
  // then starts at the top left cell.
  const std::int32_t row1 = std::min(first.Row, last.Row);
  const std::int32_t row2 = std::max(first.Row, last.Row);
  const std::int32_t col1 = std::min(first.Col, last.Col);
  const std::int32_t col2 = std::max(first.Col, last.Col);
  if (row1 == row2 && col1 == col2) return TFormulaValue(perCell(first, context));
  // The size is tested before the array is created, so a reference to too many cells costs no
  // memory and gives #NUM!.
  if (TBaseParsedToken::ArrayTooLarge(row2 - row1 + 1, col2 - col1 + 1)) return TFormulaValue(TErr::ErrNum);
  TFormulaValueArray result = FormulaValueArrayCreate(row2 - row1 + 1, col2 - col1 + 1);
  for (std::int32_t r = row1; r <= row2; ++r) {
    for (std::int32_t c = col1; c <= col2; ++c) {
      // Starting from a copy of the corner carries its sheet and workbook over to each cell.
      TAddress cell = first;
      cell.Row = r;
      cell.Col = c;
      (*result)[Index(r - row1)][Index(c - col1)] = perCell(cell, context);
    }
  }
  return TBaseParsedToken::UnPack(TFormulaValue(result));
}

// Files written by French- and German-language programs keep their info types in that language, as
// typed; each handled type's word maps to the English one. Words of types not handled here (colour,
// file name, format, parentheses) are left out, so they give #VALUE! as the English ones do.
std::u16string_view EnglishInfoType(std::u16string_view info) {
  struct TAlias {
    std::u16string_view local, english;
  };
  // Words are compared whole and exactly, so the caller must lower the case first. A word spelled
  // as in English needs no entry.
  static constexpr TAlias kAliases[] = {
      {u"adresse", u"address"}, {u"ligne", u"row"},      {u"contenu", u"contents"},
      {u"protege", u"protect"}, {u"prefixe", u"prefix"}, {u"largeur", u"width"},
      {u"spalte", u"col"},      {u"zeile", u"row"},      {u"inhalt", u"contents"},
      {u"typ", u"type"},        {u"schutz", u"protect"}, {u"pr\u00e4fix", u"prefix"},
      {u"breite", u"width"},
  };
  for (const TAlias& a : kAliases)
    if (a.local == info) return a.english;
  // An unknown word comes back as it is and ends in #VALUE! in CELL. The view then points into the
  // caller's string, which must outlive it.
  return info;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ADDRESS

TFormulaValue TAddressToken::CalcAddress(const std::u16string& sheet, double row, double col, bool a1,
                                         double absNum) {
  const double kind = std::trunc(absNum);
  // Written as a negated range so that a NaN fails too, since its comparisons are false. Under the
  // 97-2003 grid 5 to 8 are accepted as well and repeat 1 to 4: for 6, k is 5 % 4 + 1 = 2.
  if (!(kind >= 1 && kind <= (TTbnConsts::GridVersion() == TExcelVersion::Grid97_2003 ? 8 : 4)))
    return TErr::ErrValue;
  const double r = std::trunc(row);
  const double c = std::trunc(col);
  // The range is tested on the doubles, before the casts below, so that a huge row or column
  // cannot overflow an int32_t.
  if (!(c >= 1 && c <= TTbnConsts::MaxColCount() && r >= 1 && r <= TTbnConsts::MaxRowCount()))
    return TErr::ErrValue;
  const auto k = (static_cast<std::int32_t>(kind) - 1) % 4 + 1;
  // For row 3 and column 2, k from 1 to 4 gives $B$3, B$3, $B3 and B3.
  const bool rowAbsolute = k == 1 || k == 2;
  const bool colAbsolute = k == 1 || k == 3;
  const auto rowNumber = static_cast<std::int32_t>(r);
  const auto colNumber = static_cast<std::int32_t>(c);
  std::u16string text = sheet.empty() ? std::u16string() : TCellAddress::QuoteSheet(sheet) + u"!";
  const std::u16string rowText = IntToString(rowNumber);
  const std::u16string colText = IntToString(colNumber);
  if (a1) {
    text += (colAbsolute ? u"$" : u"") + TCellAddress::EncodeColumn(colNumber);
    text += (rowAbsolute ? u"$" : u"") + rowText;
  } else {
    // A relative part is the given number itself in brackets, not an offset from the formula's
    // cell: row 3, column 2 and kind 4 give R[3]C[2].
    text += u"R" + (rowAbsolute ? rowText : u"[" + rowText + u"]");
    text += u"C" + (colAbsolute ? colText : u"[" + colText + u"]");
  }
  return text;
}

// args follows the worksheet order of row, column, kind, style and sheet, while CalcAddress takes
// the sheet first and the kind last.
TFormulaValue TAddressToken::DoOneArg(TWorkbookInfo&, TArgValues& args) {
  return CalcAddress(args[4].AsString(), args[0].AsNumber(), args[1].AsNumber(), args[3].AsBoolean(),
                     args[2].AsNumber());
}

TFormulaValue TAddressToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  // The values an absent argument keeps: kind 1, A1 style and no sheet, so ADDRESS(3,2) gives
  // $B$3. This list, the kinds below and the indexes in DoOneArg must stay in the same order.
  TArgValues args{TSingleFormulaValue(0.0), TSingleFormulaValue(0.0), TSingleFormulaValue(1.0),
                  TSingleFormulaValue(true), TSingleFormulaValue(std::u16string())};
  const TArgKinds kinds{TArgumentKind::Double, TArgumentKind::Double, TArgumentKind::Double,
                        TArgumentKind::Bool, TArgumentKind::String};
  return DoArguments(list, context, state, stack, std::min<std::int32_t>(ArgCount, 5), args, kinds, false);
}

// ---------------------------------------------------------------------------------------------
// CELL

TFormulaValue TCellToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  if (ArgCount < 2) {
    // The form without a reference answers about the cell last changed, which a file does not keep.
    SkipArguments(list, ArgCount);
    return TErr::ErrNA;
  }
  // The reference is the second argument and so is read before the info type.
  SkipArguments(list, ArgCount - 2);
  std::int32_t start = 0;
  const TFormulaValue reference = ReferenceArgument(list, context, state, stack, start);
  if (reference.IsError()) {
    // The info type is still unread here and on the next two exits, so it has to be stepped over
    // before returning.
    list.Flush();
    return reference;
  }
  TAddressArray corners;
  if (!Areas(reference, corners)) {
    list.Flush();
    return TErr::ErrNA;
  }
  // Of a union, only the first area is looked at.
  const TAddress& first = corners[0];
  if (!SameBook(first, corners[1]) || first.Sheet != corners[1].Sheet) {
    list.Flush();
    return TErr::ErrValue;
  }
  // Evaluated after the reference, so an error in the reference wins over one in the info type.
  const TFormulaValue infoValue = UnPackToFirstElement(list.EvaluateToken(context, state, stack));
  if (infoValue.IsError()) return infoValue;
  std::u16string lowered = String_ToLowerInvariant(ToText(infoValue.ToSingleValue()));
  if (lowered.empty()) return TErr::ErrValue;
  // The one non-ASCII letter among the words above.
  for (char16_t& ch : lowered)
    if (ch == u'\u00c4') ch = u'\u00e4';
  const std::u16string_view info = EnglishInfoType(lowered);

  TExcelFile* xls = BookOf(first, context);
  if (xls == nullptr) return TErr::ErrRef;
  // CELL answers for the top left cell of the area, whichever corners were given.
  const std::int32_t row = std::min(first.Row, corners[1].Row);
  const std::int32_t col = std::min(first.Col, corners[1].Col);
  // A lambda, so that the cell is calculated only for the info types that need its value; address,
  // row, col, protect and width do without. state and stack go along because this calculation runs
  // inside the current one.
  const auto value = [&] {
    std::int32_t xf = -1;
    return xls->GetCellValueAndRecalc(first.Sheet, row, col, xf, &state, stack).ToFormulaValue();
  };
  // Reads the cell without recalculating, since only its format index is wanted. An index still
  // negative after the read falls back to format 0.
  const auto format = [&] {
    std::int32_t xf = -1;
    xls->GetCellValue(first.Sheet, row, col, xf);
    return xls->GetFormat(xf < 0 ? 0 : xf);
  };

  if (info == u"address") {
    std::u16string text;
    // The sheet is named only for a cell on another sheet or in another workbook. Book name and
    // sheet are joined before quoting, because the quotes of a reference enclose both: '[Book
    // 2]Data'!$B$3.
    if (xls != context.Xls || first.Sheet != context.SheetIndex) {
      std::u16string sheetPart = xls->GetSheetName(first.Sheet);
      if (xls != context.Xls && !first.BookName.empty()) sheetPart = u"[" + first.BookName + u"]" + sheetPart;
      text = TCellAddress::QuoteSheet(sheetPart) + u"!";
    }
    if (context.Xls != nullptr && context.Xls->Get_OptionsR1C1())
      return text + u"R" + IntToString(row) + u"C" + IntToString(col);
    return text + u"$" + TCellAddress::EncodeColumn(col) + u"$" + IntToString(row);
  }
  if (info == u"col") return static_cast<double>(col);
  if (info == u"row") return static_cast<double>(row);
  if (info == u"contents") return value();
  // Empty gives b and text gives l; everything else, errors and logical values included, gives v.
  if (info == u"type") {
    const TFormulaValue v = value();
    if (v.IsEmpty()) return u"b";
    return v.IsString() ? u"l" : u"v";
  }
  if (info == u"protect") return format().Locked ? 1.0 : 0.0;
  if (info == u"prefix") {
    // Only text has a prefix, so a centred number gives an empty string, as does text with an
    // alignment not listed below.
    if (!value().IsString()) return std::u16string();
    switch (format().HAlignment) {
      case THTbnAlignment::Center:
        return u"^";
      case THTbnAlignment::Right:
        return u"\"";
      case THTbnAlignment::Fill:
        return u"\\";
      case THTbnAlignment::CenterContinuous:
        return u"'";
      default:
        return std::u16string();
    }
  }
  if (info == u"width") {
    // A stored width of 2340 gives 2340 / 256 - 0.75 = 8.39, rounded to 8. A width of 0 would come
    // out negative, which the next line turns into 0.
    const double width = TbnMath::Round(xls->GetColWidth(first.Sheet, col, false) / 256.0 - 0.75);
    return width <= 0 ? 0.0 : width;
  }
  return TErr::ErrValue;
}

// ---------------------------------------------------------------------------------------------
// SHEET and SHEETS

TFormulaValue TSheetToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  if (ArgCount == 0) return static_cast<double>(context.SheetIndex);
  SkipArguments(list, ArgCount - 1);
  std::int32_t start = 0;
  const TFormulaValue reference = ReferenceArgument(list, context, state, stack, start);
  // #N/A is taken to mean that the argument is not a reference, so it gets a second reading as a
  // value. Other errors are final.
  if (reference.IsError() && reference.AsError() != TErr::ErrNA) return reference;
  if (reference.IsError()) {
    // A true #N/A in the argument shows up again in this reading and is returned as it is.
    const TFormulaValue v = UnPackToFirstElement(ValueArgument(list, context, state, stack, start));
    if (v.IsError()) return v;
    if (context.Xls == nullptr) return TErr::ErrNA;
    // The value is taken as a sheet name in the workbook being calculated; a result of 0 or less
    // counts as not found.
    const std::int32_t sheet = context.Xls->GetSheetIndex(ToText(v.ToSingleValue()), false);
    return sheet > 0 ? TFormulaValue(static_cast<double>(sheet)) : TFormulaValue(TErr::ErrNA);
  }
  TAddressArray corners;
  if (!Areas(reference, corners) || corners.size() != 2 || !SameBook(corners[0], corners[1]))
    return TErr::ErrName;
  return static_cast<double>(corners[0].Sheet);
}

TFormulaValue TSheetsToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  // Without an argument the answer is the workbook's sheet count, or 0 when there is no workbook.
  if (ArgCount == 0) return context.Xls == nullptr ? 0.0 : static_cast<double>(context.Xls->Get_SheetCount());
  SkipArguments(list, ArgCount - 1);
  std::int32_t start = 0;
  const TFormulaValue reference = ReferenceArgument(list, context, state, stack, start);
  // The same split as in SHEET: only #N/A leads to a second reading as a value.
  if (reference.IsError() && reference.AsError() != TErr::ErrNA) return reference;
  if (reference.IsError()) {
    // An error argument is the result, as everywhere else.
    const TFormulaValue v = UnPackToFirstElement(ValueArgument(list, context, state, stack, start));
    if (v.IsError()) return v;
    // Text is not looked up as a sheet name here, unlike in SHEET, and gives #VALUE!; other plain
    // values give #N/A.
    return v.IsString() ? TErr::ErrValue : TErr::ErrNA;
  }
  TAddressArray corners;
  if (!Areas(reference, corners) || corners.size() != 2 || !SameBook(corners[0], corners[1]))
    return TErr::ErrName;
  // Counts both end sheets: corners on sheets 2 and 4 give 2 + 1 = 3. The absolute value covers
  // corners given in reverse order.
  return static_cast<double>(std::abs(corners[1].Sheet - corners[0].Sheet) + 1);
}

// ---------------------------------------------------------------------------------------------
// ISREF, ISFORMULA and FORMULATEXT

TFormulaValue TIsRefToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  SkipArguments(list, ArgCount - 1);
  std::int32_t start = 0;
  const TFormulaValue reference = ReferenceArgument(list, context, state, stack, start);
  TAddressArray corners;
  // An error in the argument gives FALSE instead of being passed on, because Areas rejects errors.
  // A union gives FALSE as well.
  if (!Areas(reference, corners) || corners.size() != 2) return false;
  return SameBook(corners[0], corners[1]) && corners[0].Sheet == corners[1].Sheet;
}

TSingleFormulaValue TIsFormulaToken::AddrIsFormula(const TAddress& address, TWorkbookInfo& context) {
  TExcelFile* xls = BookOf(address, context);
  // For a workbook that is not loaded ISFORMULA says FALSE, while FORMULATEXT gives #N/A.
  if (xls == nullptr) return false;
  std::int32_t xf = -1;
  // Looks at the stored cell without recalculating it, so a formula may ask about its own cell.
  return xls->GetCellValue(address.Sheet, address.Row, address.Col, xf).IsFormula();
}

TSingleFormulaValue TFormulaTextToken::FormulaText(const TAddress& address, TWorkbookInfo& context) {
  TExcelFile* xls = BookOf(address, context);
  if (xls == nullptr) return TErr::ErrNA;
  std::int32_t xf = -1;
  const TCellValue cell = xls->GetCellValue(address.Sheet, address.Row, address.Col, xf);
  // A cell with a constant or nothing in it has no formula text to show, hence #N/A and not an
  // empty string.
  if (!cell.IsFormula()) return TErr::ErrNA;
  return cell.AsFormula().Text;
}

TFormulaValue TIsFormulaToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  SkipArguments(list, ArgCount - 1);
  std::int32_t start = 0;
  const TFormulaValue reference = ReferenceArgument(list, context, state, stack, start);
  // Anything but a single area gives #NAME?, an error argument included. For A1:A3 the result is
  // an array of three rows and one column.
  return ForEachCell(reference, context, TFormulaValue(TErr::ErrName), AddrIsFormula);
}

TFormulaValue TFormulaTextToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState& state, TCalcStack stack) {
  SkipArguments(list, ArgCount - 1);
  std::int32_t start = 0;
  const TFormulaValue reference = ReferenceArgument(list, context, state, stack, start);
  // Works as ISFORMULA does, except that an argument other than a single area gives #VALUE!.
  return ForEachCell(reference, context, TFormulaValue(TErr::ErrValue), FormulaText);
}

}  // namespace tabulon
