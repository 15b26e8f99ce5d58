/*
 * Walks the active sheet's cells and hands them to a searcher. Search settles the bounds and the
 * first cell, then one of two walkers calls Go for each cell; Go decides on a match and passes it
 * to OnFound, whose result says whether to stop. A walker calls Clear only when it runs out of
 * cells. TSearch stops at its first match and so keeps Found, while TReplace never stops, gathers
 * its replacements and writes them in Clear.
 */
#include "engine/api/search_replace.h"

#include <algorithm>
#include <utility>

#include "engine/core/cell_range.h"
#include "engine/core/excel_file.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/value_conversions.h"
#include "engine/format/number_format.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

namespace {

bool CellShowsDateOrTime(TExcelFile& workbook, std::int32_t row, std::int32_t col) {
  const std::int32_t XF = workbook.GetCellFormat(row, col);
  // A negative XF, meaning the cell has no format of its own, is looked up as format 0.
  return TTbnNumberFormat::HasDateOrTime(workbook.GetFormat(XF < 0 ? 0 : XF).Format);
}

void SearchByRows(TExcelFile& workbook, std::int32_t sheet, std::int32_t top, std::int32_t bottom,
                  std::int32_t right, std::int32_t startRow, std::int32_t startCol,
                  TSearchOrReplace& searcher) {
  const std::int32_t lastRow = std::min(bottom, workbook.Get_RowCount());
  // Columns past the last used one hold nothing; the first two columns tell how far that is.
  std::int32_t lastUsedCol = 0;
  for (std::int32_t col = startCol; col <= right; ++col) {
    // Two columns are measured because the first is walked only from startRow; the second starts
    // at top and so takes in the rows above. With startRow 5, a row 2 reaching to column 9 is
    // noticed only in the second column.
    const bool measuring = col < startCol + 2;
    if (!measuring && col > lastUsedCol) break;
    for (std::int32_t row = col == startCol ? startRow : top; row <= lastRow; ++row) {
      if (measuring)
        lastUsedCol =
            std::max(lastUsedCol, workbook.ColFromIndex(sheet, row, workbook.ColCountInRow(sheet, row)));
      std::int32_t XF = -1;
      const TCellValue value = workbook.GetCellValue(sheet, row, col, XF);
      if (searcher.Go(workbook, value, row, col)) return;
    }
  }
  searcher.Clear();
}

// Goes by the indexes of the cells each row holds, so gaps between them are not visited.
void SearchByCols(TExcelFile& workbook, std::int32_t sheet, std::int32_t left, std::int32_t bottom,
                  std::int32_t right, std::int32_t startRow, std::int32_t startCol,
                  TSearchOrReplace& searcher) {
  const std::int32_t lastRow = std::min(bottom, workbook.Get_RowCount());
  for (std::int32_t row = startRow; row <= lastRow; ++row) {
    const std::int32_t count = workbook.ColCountInRow(sheet, row);
    if (count == 0) continue;
    // Only the starting row begins at startCol; every later row begins at left.
    for (std::int32_t index = workbook.ColToIndex(sheet, row, row == startRow ? startCol : left);
         index >= 1 && index <= count; ++index) {
      const std::int32_t col = workbook.ColFromIndex(sheet, row, index);
      if (col < left) continue;
      if (col > right) break;
      std::int32_t XF = -1;
      const TCellValue value = workbook.GetCellValueIndexed(sheet, row, index, XF);
      if (searcher.Go(workbook, value, row, col)) return;
    }
  }
  searcher.Clear();
}

}  // namespace

TSearchOrReplace::TSearchOrReplace(bool dates1904, const TCellValue& searchValue, bool caseInsensitive,
                                   bool searchInFormulas, bool wholeCellContents)
    : dates1904_(dates1904),
      searchIsDateTime_(searchValue.IsDateTime()),
      caseInsensitive_(caseInsensitive),
      searchInFormulas_(searchInFormulas),
      wholeCellContents_(wholeCellContents) {
  // When this gives an empty value the simple texts stay empty too, and Go settles the match
  // before it would use them.
  TExcelTypes::ConvertToAllowedObject(searchValue, dates1904, searchConverted_);
  if (searchValue.IsString()) searchText_ = searchValue.AsPlainString();
  if (!searchConverted_.IsEmpty()) {
    searchSimple_ = searchValue.ToSimpleString();
    // Made once here, so that a search ignoring case converts only the cell's text at each cell.
    searchSimpleUpper_ = String_ToUpperInvariant(searchSimple_);
  }
}

bool TSearchOrReplace::TextEquals(std::u16string_view a, std::u16string_view b) const {
  if (!caseInsensitive_) return a == b;
  return String_ToUpperInvariant(a) == String_ToUpperInvariant(b);
}

bool TSearchOrReplace::Go(TExcelFile& workbook, const TCellValue& cellValue, std::int32_t row,
                          std::int32_t col) {
  TCellValue value = cellValue;
  if (searchInFormulas_ && value.IsFormula()) {
    // Only the top left cell answers for a formula that spans several, so an array formula is
    // found once. From here on the formula is compared as plain text.
    if (!value.FormulaSpan.Get_IsTopLeft()) return false;
    value = TCellValue(value.Text.Value());
  }
  // An empty search value matches empty cells and nothing else.
  if (searchConverted_.IsEmpty()) return value.IsEmpty() && OnFound(workbook, value, row, col, false);
  if (value.IsEmpty()) return false;

  if (searchConverted_.IsString()) {
    if (value.IsString() && TextEquals(value.AsPlainString(), searchText_))
      return OnFound(workbook, value, row, col, false);
  } else if (value == searchConverted_) {
    // Dates are stored as numbers, so equal values are not enough: the cell must show a date
    // exactly when a date was sought. A number that fails this can still match by its text below.
    if (!value.IsNumber() || CellShowsDateOrTime(workbook, row, col) == searchIsDateTime_)
      return OnFound(workbook, value, row, col, false);
  }

  if (wholeCellContents_) return false;
  const std::u16string text = value.ToSimpleString();
  const bool contains = caseInsensitive_ ? IndexOf0(String_ToUpperInvariant(text), searchSimpleUpper_) >= 0
                                         : IndexOf0(text, searchSimple_) >= 0;
  if (!contains) return false;
  // Equal texts still count as a whole match: the text 12 sought in a cell with the number 12
  // arrives here because the types differ. Found inside 3124 it is a partial match.
  return OnFound(workbook, value, row, col, !TextEquals(text, searchSimple_));
}

bool TSearch::OnFound(TExcelFile&, const TCellValue&, std::int32_t row, std::int32_t col, bool) {
  Found = TCellAddress::Create(row, col);
  // True ends the walk before Clear, which would empty Found.
  return true;
}

TCellValue TReplacement::Spanned(TCellValue value) const {
  if (value.IsFormula()) value.FormulaSpan = Span;
  return value;
}

bool TReplacement::WrittenWithFormulas() const {
  if (!FromText) return Value.IsFormula();
  // Text read as a formula when it parses.
  const std::u16string& text = Text.Value();
  // Text starting with an equals sign never gets here, as OnFound has already made it a formula in
  // Value; only the brace form of an array formula is left to recognize.
  return !text.empty() && text.front() == u'{';
}

TReplace::TReplace(bool dates1904, const TCellValue& oldValue, const TCellValue& newValue,
                   bool caseInsensitive, bool searchInFormulas, bool wholeCellContents,
                   TReplaceCallback callback, TReplaceCheck check)
    : TSearchOrReplace(dates1904, oldValue, caseInsensitive, searchInFormulas, wholeCellContents),
      replacementText_(newValue.ToString()),
      callback_(std::move(callback)),
      check_(std::move(check)) {
  // A date-time is kept as it is, because conversion would make it a plain number and OnFound
  // could no longer tell that a date was meant.
  if (newValue.IsDateTime()) {
    replacement_ = newValue;
  } else {
    TExcelTypes::ConvertToAllowedObject(newValue, dates1904, replacement_);
  }
}

bool TReplace::OnFound(TExcelFile& workbook, const TCellValue& cellValue, std::int32_t row, std::int32_t col,
                       bool partialMatch) {
  // When formulas are searched, Go has already turned the formula into text, so this refuses only
  // formula cells matched by their result.
  if (!searchInFormulas_ && cellValue.IsFormula()) return false;
  // Go can match empty cells, but a replace leaves them alone.
  if (cellValue.IsEmpty()) return false;
  workbook_ = &workbook;

  TReplacement found;
  found.Row = row;
  found.Col = col;
  found.XF = workbook.GetCellFormat(row, col);
  // The typed value is used only when the whole cell matched and is of the same kind. Replacing 5
  // by 7 in a cell holding 5 stores the number 7; in 152 the match is partial, so the text 172 is
  // built and converted when the cell is written.
  const bool direct =
      !partialMatch && ((replacement_.IsBoolean() && cellValue.IsBoolean()) ||
                        (replacement_.IsNumber() && cellValue.IsNumber()) ||
                        (replacement_.IsDateTime() && CellShowsDateOrTime(workbook, row, col)));
  if (direct) {
    found.Value = replacement_;
  } else {
    TRichString newText;
    if (!partialMatch) {
      newText = replacementText_;
    } else {
      const TRichString cellText =
          cellValue.IsString() ? cellValue.Text : TRichString(cellValue.ToSimpleString());
      newText = cellText.Replace(searchSimple_, replacementText_.Value(), caseInsensitive_);
    }
    const std::u16string& text = newText.Value();
    if (!text.empty() && text.front() == u'=') {
      found.Value = TCellValue(TFormula::Create(text));
    } else {
      found.FromText = true;
      found.Text = std::move(newText);
    }
  }
  std::int32_t cellXF = -1;
  // The cell is read again because cellValue may be the text Go made of a formula, which no longer
  // carries the span.
  const TCellValue old = workbook.GetCellValue(workbook.Get_ActiveSheet(), row, col, cellXF);
  if (old.IsFormula()) found.Span = old.FormulaSpan;
  found.Value = found.Spanned(std::move(found.Value));
  found_.push_back(std::move(found));
  // Keeps the walk going, so that it reaches Clear.
  return false;
}

void TReplace::Clear() {
  if (found_.empty()) return;
  // Runs before the first write, so an exception from it leaves every cell as it was.
  if (check_) check_(found_);
  // Two passes over the same list: plain values first, then formulas, each in the order the walk
  // found them.
  for (const bool formulas : {false, true})
    for (const TReplacement& replacement : found_)
      if (replacement.WrittenWithFormulas() == formulas) Make(replacement);
  found_.clear();
}

void TReplace::Make(const TReplacement& replacement) {
  TExcelFile& workbook = *workbook_;
  std::int32_t XF = replacement.XF;
  TCellValue newValue = replacement.Value;
  // Text gets its span only now, since until it is converted there is no formula to carry one. XF
  // is a local copy that the conversion and the callback may change before the write.
  if (replacement.FromText) newValue = replacement.Spanned(workbook.ConvertString(replacement.Text, XF, {}));
  bool handled = false;
  if (callback_) {
    TReplaceAction action(replacement.Row, replacement.Col, workbook.Get_ActiveSheet(), 0, newValue);
    action.ReplacementNumber = ReplaceCount + 1;
    action.XF = XF;
    callback_(action);
    XF = action.XF;
    newValue = action.NewValue;
    handled = action.Handled;
  }
  if (!handled) workbook.SetCellValue(replacement.Row, replacement.Col, newValue, XF);
  // Counts replacements the callback handled itself as well, so the numbers it is given run on
  // without gaps from 1.
  ++ReplaceCount;
}

void TSearchAndReplace::Search(TExcelFile& workbook, const TXlsCellRange& range, const TCellAddress& start,
                               bool byRows, TSearchOrReplace& searcher) {
  const std::int32_t sheet = workbook.Get_ActiveSheet();
  std::int32_t top = 1, left = 1, bottom = 0, right = 0;
  if (range.IsNull()) {
    bottom = workbook.Get_RowCount();
    right = workbook.GetColCount(sheet, false);
  } else {
    top = range.Top;
    left = range.Left;
    bottom = range.Bottom;
    right = range.Right;
  }
  std::int32_t row = top;
  std::int32_t col = left;
  // The start cell itself is skipped. In rows 2 to 5, walking by columns from row 5 of column 3
  // goes on at row 2 of column 4. From the last cell of the range the step leaves the bounds, the
  // walker visits nothing and Clear is called at once.
  if (!start.IsNull()) {
    row = start.Row;
    col = start.Col;
    if (byRows) {
      if (++row > bottom) {
        row = top;
        ++col;
      }
    } else if (++col > right) {
      col = left;
      ++row;
    }
  }
  if (byRows) {
    SearchByRows(workbook, sheet, top, bottom, right, row, col, searcher);
  } else {
    SearchByCols(workbook, sheet, left, bottom, right, row, col, searcher);
  }
}

}  // namespace tabulon
