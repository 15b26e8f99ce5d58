/*
 * Evaluates worksheet functions that pick records of a database range by a criteria range and
 * combine one field of them into a single value. LoopRecords reads the arguments, turns the
 * criteria rows into ICriteria lists inside a TDbState and hands over to CalcValue, which feeds
 * passing records to the virtual Aggregate; FinalValue then turns the accumulated state into the
 * result. Between these steps an empty TFormulaValue means go on, and a non-empty one ends the
 * evaluation with that value. TDVarStDevToken runs CalcValue twice on one state, so the place and
 * criteria stored there must outlive the first pass.
 */
#include "engine/functions/database_functions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/keyed_lists.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/formula_errors.h"
#include "engine/formula/formula_parser.h"
#include "engine/functions/criteria.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// Throws instead of returning an error value, so callers can use the reference without a null
// check.
TExcelFile& DatabaseBookOf(const TWorkbookInfo& context) {
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  return *context.Xls;
}

// Inclusive corners in sheet coordinates. Once ReadDbArea has succeeded, Row1 < Row2 and Col1 <=
// Col2 hold, and the loops below rely on that.
struct TDbArea {
  std::int32_t Sheet = 0;
  std::int32_t Row1 = 0;
  std::int32_t Col1 = 0;
  std::int32_t Row2 = 0;
  std::int32_t Col2 = 0;
};

// The database and criteria arguments: one sheet, at least a header row and one row below it.
TFormulaValue ReadDbArea(const TFormulaValue& value, TDbArea& area) {
  // Whatever error the argument carries, the function reports #VALUE!.
  if (value.IsError()) return TFormulaValue(TErr::ErrValue);
  TAddress first;
  TAddress last;
  const std::int32_t error = TBaseParsedToken::GetRange(value, first, last, TErr::ErrValue);
  if (error != kNoError) return TFormulaValue(static_cast<TErr>(error));
  if (first.IsNull() || last.IsNull() || first.Sheet != last.Sheet || first.Xls != last.Xls ||
      first.BookName != last.BookName)
    return TFormulaValue(TErr::ErrValue);
  // The corners may come in any order: B5:A1 becomes rows 1 to 5 and columns 1 to 2.
  area.Sheet = first.Sheet;
  area.Row1 = std::min(first.Row, last.Row);
  area.Row2 = std::max(first.Row, last.Row);
  area.Col1 = std::min(first.Col, last.Col);
  area.Col2 = std::max(first.Col, last.Col);
  if (area.Row1 >= area.Row2) return TFormulaValue(TErr::ErrValue);
  return {};
}

// Maps a blank cell to empty text, which FillCriteria takes as "no header here".
std::u16string DatabaseTextOf(const TFormulaValue& value) {
  return value.IsEmpty() ? std::u16string() : value.ToString();
}

// Drops arguments that an early return leaves unread; count must equal the number still in the
// list, or the tokens after this function would be read out of step.
void DatabaseFlushArguments(TParsedTokenList& list, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) list.Flush();
}

// The 1-based field index named by the field argument; an error value when there is none.
TFormulaValue FieldIndex(const TFormulaValue& field, TExcelFile& xls, const TDbArea& db, bool dates1904,
                         TCalcState& state, TCalcStack stack, std::int32_t& index) {
  const std::int32_t width = db.Col2 - db.Col1 + 1;
  // Text is looked up in the header row without regard to case, and the leftmost match wins when
  // two headers are equal.
  if (field.IsString()) {
    const std::u16string name = field.AsString();
    for (std::int32_t col = db.Col1; col <= db.Col2; ++col) {
      if (String_Compare(DatabaseTextOf(CriteriaCellValue(xls, db.Sheet, db.Row1, col, state, stack)), name,
                         CurrentCultureIgnoreCase) == 0) {
        index = col - db.Col1 + 1;
        return {};
      }
    }
    return TFormulaValue(TErr::ErrValue);
  }
  double number = 0;
  if (field.IsDateTime()) {
    number = field.AsDateTime();
  } else if (!TBaseParsedToken::GetDouble(field, dates1904, number)) {
    return TFormulaValue(TErr::ErrValue);
  }
  // Fractions are cut off, so 2.9 selects field 2.
  number = std::floor(number);
  // Must come before the cast, since converting a double outside the int32 range is undefined. The
  // negated form also turns away NaN.
  if (!(number >= -2147483648.0 && number <= 2147483647.0)) return TFormulaValue(TErr::ErrNum);
  index = static_cast<std::int32_t>(number);
  if (index < 1 || index > width) return TFormulaValue(TErr::ErrValue);
  return {};
}

// Each criteria row holds one entry per filled cell; a row without entries passes every record, and
// so makes every other row irrelevant.
void FillCriteria(TExcelFile& xls, const TDbArea& db, const TDbArea& criteria, TDbState& dbState,
                  TCalcState& state, TCalcStack stack) {
  // Maps header text to its sheet column, not to the 1-based field index. Blank headers are left
  // out and the first of several equal headers is kept.
  TCaseInsensitiveHashtableStrInt headers;
  for (std::int32_t col = db.Col1; col <= db.Col2; ++col) {
    const std::u16string text = DatabaseTextOf(CriteriaCellValue(xls, db.Sheet, db.Row1, col, state, stack));
    if (!text.empty() && !headers.ContainsKey(text)) headers.Add(text, col);
  }
  // Runs parallel to the criteria columns: the database column that the header names, or -1 when
  // the header is blank or names no field. A -1 column holds computed criteria.
  std::vector<std::int32_t> fields;
  for (std::int32_t col = criteria.Col1; col <= criteria.Col2; ++col) {
    const std::u16string text =
        DatabaseTextOf(CriteriaCellValue(xls, criteria.Sheet, criteria.Row1, col, state, stack));
    std::int32_t field = -1;
    // Sets -1 again on a failed lookup, so the mark does not depend on what TryGetValue leaves in
    // field.
    if (!text.empty() && !headers.TryGetValue(text, field)) field = -1;
    fields.push_back(field);
  }

  auto& rows = dbState.Criteria;
  // With criteria rows 2 to 10 and cells stored down to row 4, lastRow is 4 and passesAll starts
  // true, so the loop below is skipped.
  const std::int32_t lastRow = std::min(criteria.Row2, xls.GetRowCount(criteria.Sheet));
  // Rows past the last stored one are empty.
  bool passesAll = lastRow < criteria.Row2;
  for (std::int32_t row = criteria.Row1 + 1; row <= lastRow && !passesAll; ++row) {
    std::vector<std::unique_ptr<ICriteria>> entries;
    for (std::int32_t col = criteria.Col1; col <= criteria.Col2; ++col) {
      const std::int32_t field = fields[static_cast<std::size_t>(col - criteria.Col1)];
      if (field >= 0) {
        const TFormulaValue value = CriteriaCellValue(xls, criteria.Sheet, row, col, state, stack);
        // A formula's empty text sets no condition, just as a blank cell sets none.
        const bool blank = value.IsEmpty() || (value.IsString() && value.AsString().empty());
        if (!blank) entries.push_back(TValueCriteria::Create(value, field, true));
        continue;
      }
      // A computed criterion: a formula is kept as formula, a constant only blocks or passes.
      std::int32_t xf = 0;
      // Reads the cell itself rather than its calculated value, because the formula is needed to
      // test it against each record.
      const TCellValue cell = xls.GetCellValue(criteria.Sheet, row, col, xf);
      if (cell.Kind == TCellValueKind::Empty) continue;
      if (cell.IsFormula()) {
        // The parser gets the cell position counted from 0, while the criteria object gets the
        // 1-based one together with the database's header row.
        entries.push_back(TFormulaCriteria::Create(
            ParseFormulaText(&xls, criteria.Sheet, cell.Text.Value(), false, row - 1, col - 1), &xls,
            criteria.Sheet, row, col, db.Row1));
        continue;
      }
      bool passes = false;
      if (TBaseParsedToken::ExtToBool(cell.ToFormulaValue(), passes) && passes) continue;
      // A constant that is false or cannot be read as a boolean fails the whole row. The
      // conditions gathered so far no longer matter, but one entry has to remain, because an empty
      // list would mean that the row passes.
      entries.clear();
      entries.push_back(TFalseCriteria::Create());
      break;
    }
    if (entries.empty()) passesAll = true;
    rows.push_back(std::move(entries));
  }
  // A single empty row stands for "no condition", so PassesCriteria returns true on its first turn
  // without evaluating anything.
  if (passesAll) {
    rows.clear();
    rows.emplace_back();
  }
}

// Stops at the first failing entry of a row and at the first passing row. An empty entry list
// passes, while a Criteria without rows would reject every record, which is why FillCriteria
// leaves at least one row.
bool PassesCriteria(TExcelFile& xls, TDbState& dbState, std::int32_t row, TCalcState& state,
                    TCalcStack stack) {
  for (auto& entries : dbState.Criteria) {
    bool all = true;
    for (auto& entry : entries) {
      if (!entry->Evaluate(xls, state, row, dbState.Sheet, stack)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

}  // namespace

// Constructor and destructor are defined here because destroying the unique_ptr members needs the
// complete ICriteria, which the header only forward declares.
TDbState::TDbState() = default;
TDbState::~TDbState() = default;

// The list yields the arguments last first: criteria, field, database. That order fixes how many
// are left to flush on each early return: two, then one, then none.
TFormulaValue TDatabaseBaseToken::LoopRecords(TParsedTokenList& list, TDbState& dbState,
                                              TWorkbookInfo& context, TCalcState& state, TCalcStack stack) {
  TDbArea criteria;
  TFormulaValue error = ReadDbArea(list.EvaluateTokenRef(context, state, stack), criteria);
  if (error.IsError()) {
    DatabaseFlushArguments(list, 2);
    return error;
  }
  const TFormulaValue field = list.EvaluateToken(context, state, stack);
  if (field.IsError()) {
    DatabaseFlushArguments(list, 1);
    return field;
  }
  TDbArea db;
  error = ReadDbArea(list.EvaluateTokenRef(context, state, stack), db);
  if (error.IsError()) return error;

  TExcelFile& xls = DatabaseBookOf(context);
  std::int32_t index = 0;
  error = FieldIndex(field, xls, db, context.Dates1904, state, stack, index);
  if (error.IsError()) return error;

  // For a database in C3:F10 and field 2, the records are rows 4 to 10 and the field column is 3 +
  // 2 - 1 = 4, which is D.
  dbState.Sheet = db.Sheet;
  dbState.FirstRecord = db.Row1 + 1;
  dbState.LastRecord = db.Row2;
  dbState.FieldCol = db.Col1 + index - 1;
  FillCriteria(xls, db, criteria, dbState, state, stack);
  return CalcValue(xls, dbState, state, stack);
}

TFormulaValue TDatabaseBaseToken::CalcValue(TExcelFile& xls, TDbState& dbState, TCalcState& state,
                                            TCalcStack stack) const {
  // Past the last stored row every field is empty, which no function counts.
  const std::int32_t last = std::min(dbState.LastRecord, xls.GetRowCount(dbState.Sheet));
  // Jumps from one stored row to the next, so large gaps cost nothing. Continuing at row + 1 keeps
  // the same row from being found again.
  for (std::int32_t row = xls.NextRowWithCells(dbState.Sheet, dbState.FirstRecord); row <= last;
       row = xls.NextRowWithCells(dbState.Sheet, row + 1)) {
    if (!PassesCriteria(xls, dbState, row, state, stack)) continue;
    TFormulaValue stop;
    // The field is read after the criteria have passed, so an error in a rejected record has no
    // effect.
    Aggregate(CriteriaCellValue(xls, dbState.Sheet, row, dbState.FieldCol, state, stack), dbState, stop);
    if (!stop.IsEmpty()) return stop;
  }
  return {};
}

TFormulaValue TDatabaseBaseToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                           TCalcState& state, TCalcStack stack) {
  // The accumulator lives in this call and not in the token, so repeated evaluations start from
  // zero.
  TDbState dbState;
  const TFormulaValue stop = LoopRecords(list, dbState, context, state, stack);
  if (!stop.IsEmpty()) return stop;
  return FinalValue(dbState);
}

// ---------------------------------------------------------------------------------------------
// The accumulators: errors in the field stop every function that adds values up.

void TDCountToken::Aggregate(const TFormulaValue& value, TDbState& s, TFormulaValue&) const {
  // Text, errors and blanks are passed over, and nothing ends the loop early.
  if (value.IsNumber()) ++s.Count;
}
TFormulaValue TDCountToken::FinalValue(const TDbState& s) const { return static_cast<double>(s.Count); }

void TDCountAToken::Aggregate(const TFormulaValue& value, TDbState& s, TFormulaValue&) const {
  // Counts errors and empty text too, since only the empty value is left out.
  if (!value.IsEmpty()) ++s.Count;
}
TFormulaValue TDCountAToken::FinalValue(const TDbState& s) const { return static_cast<double>(s.Count); }

void TDSumToken::Aggregate(const TFormulaValue& value, TDbState& s, TFormulaValue& stop) const {
  if (value.IsError())
    stop = value;
  else if (value.IsNumber())
    s.Value += value.AsNumber();
}
// Without any number this is the initial 0.
TFormulaValue TDSumToken::FinalValue(const TDbState& s) const { return s.Value; }

void TDAverageToken::Aggregate(const TFormulaValue& value, TDbState& s, TFormulaValue& stop) const {
  if (value.IsError()) {
    stop = value;
  } else if (value.IsNumber()) {
    ++s.Count;
    s.Value += value.AsNumber();
  }
}
TFormulaValue TDAverageToken::FinalValue(const TDbState& s) const {
  if (s.Count == 0) return TFormulaValue(TErr::ErrDiv0);
  return s.Value / s.Count;
}

namespace {

// First marks that no number has been seen yet. Without it the initial 0 would compete: the
// minimum of 5 and 3 would come out as 0 instead of 3. If no number is found, Value stays 0 and
// that is the result.
void DatabaseKeepExtreme(const TFormulaValue& value, TDbState& s, TFormulaValue& stop, bool isMax) {
  if (value.IsError()) {
    stop = value;
    return;
  }
  if (!value.IsNumber()) return;
  const double number = value.AsNumber();
  if (s.First || (isMax ? number > s.Value : number < s.Value)) {
    s.Value = number;
    s.First = false;
  }
}

}  // namespace

void TDMinToken::Aggregate(const TFormulaValue& value, TDbState& s, TFormulaValue& stop) const {
  DatabaseKeepExtreme(value, s, stop, false);
}
TFormulaValue TDMinToken::FinalValue(const TDbState& s) const { return s.Value; }

void TDMaxToken::Aggregate(const TFormulaValue& value, TDbState& s, TFormulaValue& stop) const {
  DatabaseKeepExtreme(value, s, stop, true);
}
TFormulaValue TDMaxToken::FinalValue(const TDbState& s) const { return s.Value; }

void TDProductToken::Aggregate(const TFormulaValue& value, TDbState& s, TFormulaValue& stop) const {
  if (value.IsError()) {
    stop = value;
  } else if (value.IsNumber()) {
    // The first number replaces the initial 0, which would otherwise hold the product at 0: 2, 3,
    // 4 gives 2, 6, 24.
    s.Value = s.First ? value.AsNumber() : s.Value * value.AsNumber();
    s.First = false;
  }
}
TFormulaValue TDProductToken::FinalValue(const TDbState& s) const { return s.First ? 0.0 : s.Value; }

void TDGetToken::Aggregate(const TFormulaValue& value, TDbState& s, TFormulaValue& stop) const {
  // A record with nothing in its field is no answer, so it neither answers nor makes two.
  if (value.IsEmpty() || (value.IsString() && value.AsString().empty())) return;
  // The second filled field settles the outcome, so the loop ends with #NUM!. A single error value
  // is kept as the answer like any other value.
  if (++s.Count > 1) {
    stop = TFormulaValue(TErr::ErrNum);
    return;
  }
  s.Result = value;
}
TFormulaValue TDGetToken::FinalValue(const TDbState& s) const {
  if (s.Count == 0) return TFormulaValue(TErr::ErrValue);
  return s.Result;
}

// The variance: the first pass counts and sums, the second adds the squared deviations from the mean.
// The second pass reuses the arguments and criteria of the first, which give the same records.
TFormulaValue TDVarStDevToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  // Must be the derived state, because Aggregate and FinalValue cast to it without a check.
  TDbStDevState dbState;
  TFormulaValue stop = LoopRecords(list, dbState, context, state, stack);
  if (!stop.IsEmpty()) return stop;
  // Guards both divisions that follow. One number gives 1 - 1 = 0 and #DIV/0! in the sample forms,
  // but is enough for the population forms, which fail on no numbers at all.
  if (dbState.Count - Correction() <= 0) return TFormulaValue(TErr::ErrDiv0);
  dbState.Mean = dbState.Value / dbState.Count;
  // Mean has to be set before this switch takes effect, since Aggregate now subtracts it. Count
  // stays as the first pass left it.
  dbState.FirstPass = false;
  // Calls CalcValue and not LoopRecords, because the arguments have already been taken from the
  // list.
  stop = CalcValue(DatabaseBookOf(context), dbState, state, stack);
  if (!stop.IsEmpty()) return stop;
  return FinalValue(dbState);
}

void TDVarStDevToken::Aggregate(const TFormulaValue& value, TDbState& s, TFormulaValue& stop) const {
  if (value.IsError()) {
    stop = value;
    return;
  }
  if (!value.IsNumber()) return;
  auto& dev = static_cast<TDbStDevState&>(s);
  const double number = value.AsNumber();
  if (dev.FirstPass) {
    ++dev.Count;
    dev.Value += number;
  } else {
    dev.SumSquares += (number - dev.Mean) * (number - dev.Mean);
  }
}

TFormulaValue TDVarStDevToken::FinalValue(const TDbState& s) const {
  const auto& dev = static_cast<const TDbStDevState&>(s);
  // For 2, 4 and 6 the mean is 4 and the squares add up to 8: the sample variance is 8 / 2 = 4
  // with deviation 2, the population variance 8 / 3.
  const double variance = dev.SumSquares / (dev.Count - Correction());
  return SquareRoot() ? std::sqrt(variance) : variance;
}

}  // namespace tabulon
