// The store's formula-text operations (evaluating a text in a cell, moving a formula's relative
// references, a text as a reference) and its array formulas and data tables.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/address.h"
#include "engine/core/cell_range.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/formula_value.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/array_record.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_cache.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/table_record.h"
#include "engine/formula/table_tokens.h"
#include "engine/model/cell_list.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// Reads formula texts through ParseFormulaText and then evaluates them, rewrites them for another
// cell, or stores them as array formulas and data tables. CalcExpression, OffsetRelativeFormula
// and CalcRange take 1-based cells and subtract one, while the writing methods work with 0-based
// cells. SetValueWithArrays sorts a written text into data table, array or plain formula. Both
// kinds of block have the same layout: every cell holds one token pointing at the top-left cell,
// and that cell's formula alone owns the ARRAY or TABLE record. A block must therefore be written
// before its record is attached.
std::u16string Token(TFormulaToken token) { return std::u16string(TFormulaMessages::TokenString(token)); }

// No workbook means A1 style, the same fallback IsWhatIf uses.
bool R1C1Style(TExcelFile* xls) {
  return xls != nullptr && xls->Get_FormulaReferenceStyle() == TReferenceStyle::R1C1;
}

// The result serves as a pattern: the block writers clone it once per cell, so that no two cells
// share a list.
std::unique_ptr<TParsedTokenList> OneToken(TTokenPtr token) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(std::move(token));
  return std::make_unique<TParsedTokenList>(std::move(tokens));
}

}  // namespace

// ---- formula texts

TCellValue TCellList::CalcExpression(TExcelFile* xls, std::int32_t sheetIndex, std::int32_t row,
                                     std::int32_t col, const std::u16string& text) {
  // An empty text is a valid input with an empty result and never reaches the parser.
  if (text.empty()) return TCellValue::Empty();
  // The parser and the record count from 0. Cell C5 comes in as 5, 3 and goes on as 4, 2; relative
  // references are read from there.
  auto tokens = ParseFormulaText(xls, sheetIndex, text, false, row - 1, col - 1);
  // A record of its own, never added to the store or its recalculation list.
  std::unique_ptr<TFormulaRecord> formula =
      TFormulaRecord::Create(row - 1, col - 1, std::move(tokens), TSingleFormulaValue(), 0, false);
  formula->NotRecalculated();
  formula->NotRecalculating();
  // A calculation state and stack of this call's own, so the evaluation does not join one already
  // under way.
  std::unique_ptr<TCalcState> state = TCalcState::Create();
  formula->Recalc(*this, xls, sheetIndex, *state, TCalcStack::Create());
  return formula->Get_WhatIfFormulaValue();
}

// Moves a formula by writing it as R1C1 text and parsing it again elsewhere. With target B3 (row
// 3, col 2), =A1+$B$2 read at A1 becomes =RC+R2C2, and read back at B3 it gives =B3+$B$2.
std::u16string TCellList::OffsetRelativeFormula(TExcelFile* xls, std::int32_t sheetIndex, std::int32_t row,
                                                std::int32_t col, const std::u16string& text) {
  if (text.empty()) return std::u16string();
  // The workbook's style governs the text that comes in and the text that goes out; the step
  // between them is R1C1 in either case.
  const bool r1c1 = R1C1Style(xls);
  // Written relative to the first cell, a formula's R1C1 text is the same in every cell: reading
  // that text back in the target cell moves exactly the relative references.
  auto fromFirst = ParseFormulaText(xls, sheetIndex, text, false, 0, 0, r1c1);
  TFormulaTextOptions relative;
  relative.R1C1 = true;
  const std::u16string moving = TFormulaConvertInternalToText::AsString(*fromFirst, 0, 0, xls, relative);
  // The last argument asks for R1C1 whatever the workbook's style, because the text was written
  // that way just above. Read as A1, it would give other references or fail.
  auto moved = ParseFormulaText(xls, sheetIndex, moving, false, row - 1, col - 1, true);
  TFormulaTextOptions out;
  // The caller gets the result in the notation it passed in.
  out.R1C1 = r1c1;
  return TFormulaConvertInternalToText::AsString(*moved, row - 1, col - 1, xls, out);
}

// Evaluates a text as a reference and returns the ranges it names. A text with any other result,
// such as a number, gives an empty list, not an exception.
std::vector<TCellAddressRange> TCellList::CalcRange(TExcelFile* xls, std::int32_t sheetIndex,
                                                    std::int32_t row, std::int32_t col,
                                                    const std::u16string& text) {
  std::vector<TCellAddressRange> result;
  if (text.empty()) return result;
  auto tokens = ParseFormulaText(xls, sheetIndex, text, false, row - 1, col - 1);
  TWorkbookInfo context(xls, sheetIndex, row - 1, col - 1, 0, 0, false);
  // The context starts without the store's date system, so it is set before the evaluation, which
  // may compute with dates on the way to a reference.
  context.Dates1904 = Get_Dates1904();
  std::unique_ptr<TCalcState> state = TCalcState::Create();
  const TFormulaValue value = tokens->EvaluateAllRef(context, *state, TCalcStack::Create());
  // One cell or one range is tried first. A null answer means another kind of value, which the
  // list branch below then tests.
  const TCellAddressRange one = ConvertAddress(xls, value);
  if (one.HasValue()) {
    result.push_back(one);
    return result;
  }
  if (!value.IsCellRange()) return result;
  const TAddressArray addresses = value.AsCellRange();
  // The list holds corners in pairs: four addresses make two ranges. The bound i + 1 keeps the
  // second corner of a pair inside the list.
  for (std::size_t i = 0; i + 1 < addresses.size(); i += 2)
    result.push_back(TCellAddressRange::Create(TAddressToCellAddress(xls, addresses[i]),
                                               TAddressToCellAddress(xls, addresses[i + 1])));
  return result;
}

TCellAddressRange TCellList::ConvertAddress(TExcelFile* xls, const TFormulaValue& value) {
  // A cell is one address, a range its two corners; lists of ranges are another kind.
  if (!value.IsCellAddress()) return TCellAddressRange::Null();
  const TAddressArray addresses = value.AsCellAddress();
  // With one address, front and back are the same element, so B2 comes out as the range B2:B2.
  // Other counts than one or two are no single range.
  if (addresses.empty() || addresses.size() > 2) return TCellAddressRange::Null();
  return TCellAddressRange::Create(TAddressToCellAddress(xls, addresses.front()),
                                   TAddressToCellAddress(xls, addresses.back()));
}

TCellAddress TCellList::TAddressToCellAddress(TExcelFile* xls, const TAddress& address) {
  // An address into another open workbook names that workbook's sheet.
  TExcelFile* book = address.Xls != nullptr ? address.Xls : xls;
  // Without any workbook the sheet name stays empty. Row and column are passed on unchanged, with
  // no step between 0-based and 1-based here.
  std::u16string sheet = book != nullptr ? book->GetSheetName(address.Sheet) : std::u16string();
  return TCellAddress::Create(std::move(sheet), address.Row, address.Col, false, false);
}

// ---- array formulas and data tables

void TCellList::SetValueWithArrays(std::int32_t row, std::int32_t col, const TCellValue& value,
                                   std::int32_t xf) {
  // Constants and other plain values have no span to look at, so they go straight to SetValue.
  if (!value.IsFormula()) {
    SetValue(row, col, value, xf, nullptr);
    return;
  }
  const TFormulaSpan& span = value.FormulaSpan;
  const std::u16string& text = value.Text.Value();
  TCellAddress first;
  TCellAddress second;
  // Tested before IsArray, because a table text such as {=TABLE(B1,B2)} opens with the same token
  // as an array and would be taken for one.
  if (IsWhatIf(Get_Workbook(), text, first, second)) {
    // The top-left cell writes the whole span: 2 rows by 3 columns at row 4, col 1 fill rows 4 to
    // 5 and cols 1 to 3. The other cells then bring only their format, since a value written there
    // would replace their link to the table. Cells are best written top-left first: the block
    // write gives its own format to the whole span.
    if (span.Get_IsTopLeft())
      AddWhatIfTable(
          TXlsCellRange::Create(row, col, row + span.Get_RowSpan() - 1, col + span.Get_ColSpan() - 1), first,
          second, xf);
    else
      SetFormat(row, col, xf);
    return;
  }
  if (IsArray(text)) {
    // Same division as for tables: the first cell stores the block, a later one changes only its
    // own format.
    if (span.Get_IsTopLeft())
      AddArrayFmla(row, col, value, xf);
    else
      SetFormat(row, col, xf);
    return;
  }
  SetValue(row, col, value, xf, nullptr);
}

// Tells which cells a write of value fills, without writing. A data table's text passes IsArray
// too, so it is also measured by its span.
TXlsCellRange TCellList::CellsWritten(std::int32_t row, std::int32_t col, const TCellValue& value) {
  if (!value.IsFormula() || !IsArray(value.Text.Value())) return TXlsCellRange::Create(row, col, row, col);
  const TFormulaSpan& span = value.FormulaSpan;
  // Null stands for no cell filled: the top-left cell's write already accounts for this one.
  if (!span.Get_IsTopLeft()) return TXlsCellRange::Null();
  return TXlsCellRange::Create(row, col, row + span.Get_RowSpan() - 1, col + span.Get_ColSpan() - 1);
}

// Parses the text as a write would and throws the tokens away, so a text that does not parse is
// refused before any cell changes. It skips the texts that SetValueWithArrays would not parse
// either.
void TCellList::ReadFormulaWritten(std::int32_t row, std::int32_t col, const TCellValue& value) const {
  if (!value.IsFormula()) return;
  const std::u16string& text = value.Text.Value();
  TExcelFile* xls = Get_Workbook();
  TCellAddress first;
  TCellAddress second;
  // A data table's cells read no text; another cell of an array's span takes only the format.
  if (IsWhatIf(xls, text, first, second)) return;
  if (IsArray(text) && !value.FormulaSpan.Get_IsTopLeft()) return;
  const std::int32_t sheet = xls != nullptr ? xls->Get_ActiveSheet() : 1;
  // Row and column are already 0-based here, so nothing is subtracted as CalcExpression does.
  static_cast<void>(ParseFormulaText(xls, sheet, text, false, row, col));
}

// Replaces array and table cells that no block covers any more by the value their formula last
// held. They would otherwise point at a record that is gone or that ends before them.
void TCellList::MembersWithoutBlockToValues() {
  // Without formulas, or with a formula store of another type, there is no list to walk and the
  // method does nothing.
  auto* cache = formulas_ != nullptr ? dynamic_cast<TFormulaCache*>(&formulas_->Get_Cache()) : nullptr;
  if (cache == nullptr) return;
  struct TLost {
    std::int32_t Row;
    std::int32_t Col;
    TCellValue Value;
  };
  // Listed first: each value takes its formula's place in the list walked.
  std::vector<TLost> lost;
  for (const TFormulaRecord* f = cache->Get_First(); f != nullptr; f = f->NextFormula) {
    // BlockOf is false both when no record is found and when the record's range leaves this cell
    // out. Either way the cell belongs to no block.
    TXlsCellRange block;
    bool isTable = false;
    if ((f->IsArrayFormula() || f->IsTableFormula()) &&
        !BlockOf(*f, f->Get_Row(), f->Get_Col(), block, isTable))
      lost.push_back({f->Get_Row(), f->Get_Col(), TCellValue::FromFormulaValue(f->Get_FormulaValue())});
  }
  // The cell's present format is read and handed back to SetValue, so only the content changes.
  for (const TLost& cell : lost)
    SetValue(cell.Row, cell.Col, cell.Value, GetXFFormat(cell.Row, cell.Col, -1));
}

// Only the opening token is looked at; the parser judges the rest. A lone opening token, one
// character long, does not count as an array.
bool TCellList::IsArray(const std::u16string& text) {
  return text.size() >= 2 && text[0] == TFormulaMessages::TokenChar(TFormulaToken::tokArrayOpen);
}

// Recognises a data table's text and reads its two input cells, either of which may be left out.
// {=TABLE(,B3)} has the inner text ",B3", so firstInput stays empty and secondInput is B3.
bool TCellList::IsWhatIf(TExcelFile* xls, const std::u16string& text, TCellAddress& firstInput,
                         TCellAddress& secondInput) {
  firstInput = TCellAddress::Empty();
  secondInput = TCellAddress::Empty();
  if (text.empty()) return false;
  const std::u16string prefix = Token(TFormulaToken::tokArrayOpen) + Token(TFormulaToken::tokFormulaStart) +
                                Token(TFormulaToken::tokTable) + Token(TFormulaToken::tokParenOpen);
  const std::u16string suffix = Token(TFormulaToken::tokParenClose) + Token(TFormulaToken::tokArrayClose);
  // Keeps prefix and suffix from overlapping and the unsigned subtraction for inner from wrapping
  // below zero.
  if (text.size() < prefix.size() + suffix.size()) return false;
  if (!rtl::StartsText(prefix, text)) return false;
  if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::u16string inner = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  const std::u16string sep = Token(TFormulaToken::tokArgSep);
  const std::size_t comma = inner.find(sep);
  // Exactly one separator is required: TABLE(B1) and TABLE(B1,B2,B3) are not data tables, while a
  // bare separator with both inputs missing is.
  if (comma == std::u16string::npos || inner.find(sep, comma + sep.size()) != std::u16string::npos)
    return false;
  const TReferenceStyle style = xls != nullptr ? xls->Get_FormulaReferenceStyle() : TReferenceStyle::A1;
  // An input that names no cell, such as #REF!, leaves its address empty and the text still counts
  // as a table. CalcTableFlags turns the empty address into flags.
  GetInputCell(inner.substr(0, comma), style, firstInput);
  GetInputCell(inner.substr(comma + sep.size()), style, secondInput);
  return true;
}

void TCellList::GetInputCell(const std::u16string& text, TReferenceStyle style, TCellAddress& address) {
  address = TCellAddress::Empty();
  const std::u16string trimmed = rtl::Trim(text);
  if (trimmed.empty()) return;
  // Parsed into a local, so a failed attempt leaves address empty, not half filled.
  TCellAddress cell;
  // Relative R1C1 parts count from the first cell: an input cell has no cell of its own.
  if (cell.TrySetCellRef(trimmed, style, 1, 1)) address = cell;
}

// Stores an array formula in three steps: parse the text, fill the span with pointers to its first
// cell, then give that cell the record with the parsed tokens. Row 2, col 1 with a span of 3 by 2
// covers rows 2 to 4 and cols 1 to 2.
void TCellList::AddArrayFmla(std::int32_t row, std::int32_t col, const TCellValue& formula, std::int32_t xf) {
  const std::int32_t lastRow = row + formula.FormulaSpan.Get_RowSpan() - 1;
  const std::int32_t lastCol = col + formula.FormulaSpan.Get_ColSpan() - 1;
  // Parsed before any cell is written: a text that does not parse changes nothing.
  TExcelFile* xls = Get_Workbook();
  const std::int32_t sheet = xls != nullptr ? xls->Get_ActiveSheet() : 1;
  auto arrayTokens = ParseFormulaText(xls, sheet, formula.Text.Value(), false, row, col);
  // The token names the top-left cell; through it a member finds the record that holds the real
  // formula.
  const auto tokens = OneToken(MakeToken<TExp_Token>(row, col));
  // The walk runs from the bottom-right cell back, so the top-left cell is written last and keeps
  // the formula that receives the record below.
  for (std::int32_t r = lastRow; r >= row; --r)
    for (std::int32_t c = lastCol; c >= col; --c)
      SetValue(r, c, TCellValue(TFormula::Create()), xf, tokens->Clone(false, nullptr));
  // SetValue made the formula inside the store, so it is fetched from there. The cast fails when
  // the store keeps formulas in records of another type, which cannot own an ARRAY record.
  auto* anchor = dynamic_cast<TFormulaRecord*>(GetCell(row, col).Get_AsFormula(records_));
  if (anchor == nullptr) throw ETabulonException(u"Array formulas are not supported by this cell store.");
  anchor->Set_ArrayRecord(TArrayRecord::Create(
      TArrayRecord::kId, TXlsCellRange::Create(row, col, lastRow, lastCol), std::move(arrayTokens), 0));
}

void TCellList::AddWhatIfTable(const TXlsCellRange& range, const TCellAddress& firstInput,
                               const TCellAddress& secondInput, std::int32_t xf) {
  // An inverted range has no cells and so no top-left formula to own the record; nothing is
  // written.
  if (range.Left > range.Right || range.Top > range.Bottom) return;
  // Unlike an array, a table has no formula text to parse: its record needs only the range and the
  // input cells.
  const auto tokens = OneToken(MakeToken<TTableToken>(range.Top, range.Left));
  for (std::int32_t r = range.Bottom; r >= range.Top; --r)
    for (std::int32_t c = range.Right; c >= range.Left; --c)
      SetValue(r, c, TCellValue(TFormula::Create()), xf, tokens->Clone(false, nullptr));
  std::int32_t flags = 0, firstRow = 0, firstCol = 0, secondRow = 0, secondCol = 0;
  CalcTableFlags(firstInput, secondInput, flags, firstRow, firstCol, secondRow, secondCol);
  auto* anchor = dynamic_cast<TFormulaRecord*>(GetCell(range.Top, range.Left).Get_AsFormula(records_));
  if (anchor == nullptr) throw ETabulonException(u"Data tables are not supported by this cell store.");
  anchor->Set_TableRecord(TTableRecord::Create(TTableRecord::kId, flags, range.Top, range.Left, range.Bottom,
                                               range.Right, firstRow, firstCol, secondRow, secondCol));
}

// Encodes the two inputs as a TABLE record's flags and 0-based cells; GetTable decodes them.
void TCellList::CalcTableFlags(const TCellAddress& firstInput, const TCellAddress& secondInput,
                               std::int32_t& flags, std::int32_t& firstRow, std::int32_t& firstCol,
                               std::int32_t& secondRow, std::int32_t& secondCol) {
  const bool hasFirst = firstInput.HasValue();
  const bool hasSecond = secondInput.HasValue();
  // Two inputs set kTwoInputs. A single input is told apart by kInputIsRow, set when it was the
  // first argument and clear when it was the second. With none, both inputs are marked deleted.
  if (hasFirst && hasSecond)
    flags = TTableRecord::kTwoInputs;
  else if (hasSecond)
    flags = 0;
  else if (hasFirst)
    flags = TTableRecord::kInputIsRow;
  else
    flags = TTableRecord::kInputIsRow | TTableRecord::kDeleted1 | TTableRecord::kDeleted2;
  if (!hasFirst && !hasSecond) {
    firstRow = -1;
    firstCol = -1;
  } else {
    // A single input goes into the first pair whichever argument it was. {=TABLE(,B3)} gives flags
    // 0, firstRow 2, firstCol 1 and zeros in the second pair.
    const TCellAddress& input = hasFirst ? firstInput : secondInput;
    firstRow = input.Row - 1;
    firstCol = input.Col - 1;
  }
  // The zeros are filler, not cell A1: GetTable reads the second pair only for a table with two
  // entries.
  secondRow = hasFirst && hasSecond ? secondInput.Row - 1 : 0;
  secondCol = hasFirst && hasSecond ? secondInput.Col - 1 : 0;
}

namespace {

// Finds the formula at a 0-based cell or throws, so its callers need no null check. Bounds are
// tested before GetCell, rows against the stored count and not the sheet's limit.
const TFormulaRecord& FormulaOwning(const TCellList& cells, const TCellRecordTable& records, std::int32_t row,
                                    std::int32_t col) {
  if (row < 0 || row >= cells.Get_Count()) XlsMessages::ThrowException(XlsErr{37}, {row});
  if (col < 0 || col > TTbnConsts::Max_Columns()) XlsMessages::ThrowException(XlsErr{38}, {col});
  const TCellRecord* cell = cells.GetCell(row, col).Get_AsFormula(records);
  if (cell == nullptr) XlsMessages::ThrowException(XlsErr{40}, {});
  const auto* formula = dynamic_cast<const TFormulaRecord*>(cell);
  if (formula == nullptr) XlsMessages::ThrowException(XlsErr{8}, {row, col, 1});
  return *formula;
}

}  // namespace

// The cell must be the array's top-left one: a member has no ARRAY record of its own and is
// refused. The reference points into that record and ends with it.
TParsedTokenList& TCellList::ArrayFormula(std::int32_t row, std::int32_t col) const {
  const TFormulaRecord& formula = FormulaOwning(*this, records_, row, col);
  if (formula.Get_ArrayRecord() == nullptr) XlsMessages::ThrowException(XlsErr{8}, {row, col, 1});
  return formula.Get_ArrayRecord()->Get_Tokens();
}

// As for arrays, only the top-left cell of the table answers; the record stays the formula's.
TTableRecord& TCellList::TableFormula(std::int32_t row, std::int32_t col) const {
  const TFormulaRecord& formula = FormulaOwning(*this, records_, row, col);
  if (formula.Get_TableRecord() == nullptr) XlsMessages::ThrowException(XlsErr{8}, {row, col, 1});
  return *formula.Get_TableRecord();
}

// Reads a table's inputs and range back as 1-based addresses. When the cell owns no table, the
// outputs are empty and null, which callers can test without catching anything.
void TCellList::GetTable(std::int32_t row, std::int32_t col, TCellAddress& rowInput, TCellAddress& colInput,
                         TXlsCellRange& range) const {
  rowInput = TCellAddress::Empty();
  colInput = TCellAddress::Empty();
  range = TXlsCellRange::Null();
  const TTableRecord* table = FoundTableFormula(row, col);
  if (table == nullptr) return;
  const TTableRecord::TFields& f = table->F;
  const TCellAddress first =
      table->IsDeleted1() ? TCellAddress::Empty() : TCellAddress::Create(f.Input1Row + 1, f.Input1Col + 1);
  if (table->Has2Entries()) {
    rowInput = first;
    if (!table->IsDeleted2()) colInput = TCellAddress::Create(f.Input2Row + 1, f.Input2Col + 1);
  } else if (table->CellInputIsRow()) {
    // With one input, the first pair holds it and the flag says which output it belongs to; the
    // other output stays empty.
    rowInput = first;
  } else {
    colInput = first;
  }
  range = TXlsCellRange::Create(f.FirstRow + 1, f.FirstCol + 1, f.LastRow + 1, f.LastCol + 1);
}

// The formula cache does the search; without one there are no table cells and the answer is false.
bool TCellList::HasTableCellsWithoutTable() const {
  auto* cache = formulas_ != nullptr ? dynamic_cast<TFormulaCache*>(&formulas_->Get_Cache()) : nullptr;
  return cache != nullptr && cache->HasTableCellsWithoutTable(*this);
}

std::vector<TCellAddress> TCellList::GetTables() const {
  auto* cache = formulas_ != nullptr ? dynamic_cast<TFormulaCache*>(&formulas_->Get_Cache()) : nullptr;
  return cache != nullptr ? cache->GetTables() : std::vector<TCellAddress>();
}

}  // namespace tabulon
