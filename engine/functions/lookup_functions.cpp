/*
 * Implements VLOOKUP and HLOOKUP, MATCH, and LOOKUP, which finds its position through MATCH's
 * search. Arguments come off the token list last first: optional trailing ones are read before the
 * table, and the key comes at the end. An early return therefore has to flush the arguments still
 * unread, or the enclosing formula would take them for its own. A table arrives either as an array
 * or as two corner addresses, and each form wraps its entries in a small reader that feeds the
 * binary search or a linear scan. Cell reads can recalculate, so the state and stack travel down
 * to them. Array arguments are answered element by element.
 */
#include "engine/functions/lookup_functions.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

#include "engine/core/excel_file.h"
#include "engine/formula/lookup_cache.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// The workbook of a corner: its own, the formula's, or a supporting workbook the caller supplied.
TExcelFile* LookupBookOf(const TAddress& a, TWorkbookInfo& context) {
  // The pointer wins over the name. The result can be null, which callers have to test before
  // reading; they answer #REF!.
  if (a.Xls != nullptr) return a.Xls;
  if (a.BookName.empty()) return context.Xls;
  return context.Xls == nullptr ? nullptr : context.Xls->GetSupportingFile(a.BookName);
}

TFormulaValue LookupReadCell(TExcelFile* book, std::int32_t sheet, std::int32_t row, std::int32_t col,
                             TCalcState& state, TCalcStack stack) {
  // The call needs a variable for xf, but its value is not used here. Reading a cell may run that
  // cell's own formula first, which is why state and stack must be passed on.
  std::int32_t xf = -1;
  return book->GetCellValueAndRecalc(sheet, row, col, xf, &state, stack).ToFormulaValue();
}

bool LookupTwoSheets(const TAddress& a, const TAddress& b) {
  // Compares the corners as written: one that holds a workbook pointer and one that holds just a
  // name count as different, even if both lead to the same workbook.
  return a.Xls != b.Xls || a.BookName != b.BookName || a.Sheet != b.Sheet;
}

// A 32-bit integer, truncated; the conversion's error otherwise.
bool LookupToInt(const TFormulaValue& v, std::int32_t& result, TErr& error) {
  std::int64_t n = 0;
  // An array counts by its first element. On failure result keeps its old value and error says
  // why.
  if (!TBaseParsedToken::GetLong(TBaseParsedToken::UnPackToFirstElement(v).ToSingleValue(), true,
                                 std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(), n, error)) {
    return false;
  }
  // The limits given to GetLong are those of 32 bits, so this cast loses nothing.
  result = static_cast<std::int32_t>(n);
  return true;
}

// Sorted search over positions [lo, hi) as a binary search: the last entry at most the key (at
// least the key when descending); -1 when there is none. The probe halves [lo, hi - 1] rounding
// down, and stops at the first entry equal to the key, then walks on over the equal entries that
// follow it, so keys that are not sorted give the answer spreadsheets give. Entries of another
// kind than the key's, and empty ones when skipEmpty, are passed over.
std::int32_t Bisect(const std::function<TFormulaValue(std::int32_t)>& read, const TFormulaValue& key,
                    std::int32_t lo, std::int32_t hi, bool skipEmpty, bool descending = false) {
  // Kept apart from the shrinking bounds below, because the walk over equal entries may run past
  // the half being searched, up to the end of the whole range.
  const std::int32_t end = hi;
  // Reads one entry and sets c to its side of the key: negative means the answer lies here or
  // further on. Negating for descending order lets one loop serve both directions. False means the
  // entry gives no direction, and c is then not set.
  const auto steer = [&](std::int32_t pos, double& c) {
    const TFormulaValue v = read(pos);
    const TFormulaValue cmp = TBaseParsedToken::CompareValues(v, key);
    if ((skipEmpty && v.IsEmpty()) || !cmp.IsNumber() || !TBaseParsedToken::SameType(v, key)) return false;
    c = descending ? -cmp.AsNumber() : cmp.AsNumber();
    return true;
  };
  const std::function<std::int32_t(std::int32_t, std::int32_t)> search = [&](std::int32_t low,
                                                                             std::int32_t high) {
    // The last entry seen on the near side of the key. With 10, 20, 30, 40 and key 25, the probe
    // at 1 sets best to 1, the probe at 2 finds 30 and lowers high to 1, and the loop ends with 1.
    std::int32_t best = -1;
    while (low <= high) {
      std::int32_t mid = low + (high - low) / 2;
      double c = 0;
      if (!steer(mid, c)) {
        // Nothing to steer by here: the part above answers if it can, else the part below.
        const std::int32_t above = search(mid + 1, high);
        // With 1, "a", 3 and key 2, the middle gives no direction; the part above holds just 3,
        // which is too large, so the part below answers with position 0. If nothing in the range
        // compares, both parts are searched and each entry is read once.
        if (above >= 0) return above;
        const std::int32_t below = search(low, mid - 1);
        // best was found before low, so it is nearer the start than anything in this part and
        // counts last.
        return below >= 0 ? below : best;
      }
      if (c == 0) {
        double next = 0;
        while (mid + 1 < end && steer(mid + 1, next) && next == 0) ++mid;
        // With 1, 2, 2, 2, 3 and key 2 the first probe hits position 2, and the walk moves on to
        // 3, the last of the equal entries.
        return mid;
      }
      if (c < 0) {
        best = mid;
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    return best;
  };
  // hi is exclusive while the search takes an inclusive bound. An empty range makes low greater
  // than high, so it returns -1 without a read.
  return search(lo, hi - 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// HLOOKUP and VLOOKUP

bool TBaseLookupToken::SameValues(const TFormulaValue& cell, const TFormulaValue& key) {
  // Decided before the comparer is asked, so that a blank cell cannot pass for zero or empty text.
  if (cell.IsEmpty()) return key.IsEmpty();
  return TLookupCacheValueComparer::SameValue(cell, key);
}

namespace {

// A text key with *, ? or ~ is a pattern in an exact search, as it is for MATCH.
bool IsPattern(const TFormulaValue& key) {
  return key.IsString() && key.AsString().find_first_of(u"*?~") != std::u16string::npos;
}

bool PatternMatches(const TFormulaValue& cell, const TFormulaValue& key) {
  // A number does not match a pattern, even if its digits would: the key "1*" does not find the
  // number 12.
  if (!cell.IsString()) return false;
  const TFormulaValue cmp = TBaseParsedToken::CompareWithWildcards(cell, key, true, false);
  return cmp.IsNumber() && cmp.AsNumber() == 0;
}

}  // namespace

namespace {

// range_lookup as a truth value; #VALUE! when it is none. Only an argument left out altogether asks
// for the sorted search: one written empty, or a blank cell, is FALSE.
TFormulaValue ReadSorted(const TFormulaValue& v, bool& sorted) {
  // An empty return value means success here and in ReadIndex; anything else is the error to hand
  // back. Setting sorted first covers the missing and blank cases below.
  sorted = false;
  if (v.IsError()) return v;
  if (v.IsMissingArg() || v.IsEmpty()) return {};
  if (!TBaseParsedToken::ExtToBool(v, sorted)) return TErr::ErrValue;
  return {};
}

// The column (row for HLOOKUP) index, 1 or more.
TFormulaValue ReadIndex(const TFormulaValue& v, std::int32_t& index) {
  if (v.IsError()) return v;
  TErr error = TErr::ErrValue;
  if (!LookupToInt(v, index, error)) return error;
  // An index of 0.5 truncates to 0 and ends here. The upper limit depends on the table, so
  // LookupRange and LookupArray test it.
  if (index < 1) return TErr::ErrValue;
  return {};
}

// An array of answers, one per element of the array arguments.
template <class TAnswer>
TFormulaValue AnswerEach(std::int32_t rows, std::int32_t cols, bool dates1904, TAnswer answer) {
  // answer is called row by row, and its result is reduced to a single value, because an element
  // cannot itself hold an array.
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          TBaseParsedToken::ConvertToAllowedObject(answer(r, c), dates1904).ToSingleValue();
    }
  }
  return TBaseParsedToken::UnPack(TFormulaValue(result));
}

}  // namespace

TFormulaValue TBaseLookupToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                         TCalcState& state, TCalcStack stack) {
  // Stands when the fourth argument is left out, which makes the sorted search the default.
  bool sorted = true;
  TFormulaValue sortedValue;
  if (ArgCount > 3) {
    sortedValue = list.EvaluateToken(context, state, stack);
    // An array of kinds cannot be judged as a whole, so its elements are checked one at a time in
    // the array path at the end.
    const TFormulaValue error = sortedValue.IsArray() ? TFormulaValue() : ReadSorted(sortedValue, sorted);
    if (error.HasValue()) {
      // Index, table and key are still unread.
      for (std::int32_t i = 0; i < 3; ++i) list.Flush();
      return error;
    }
  }
  const TFormulaValue indexValue = list.EvaluateToken(context, state, stack);
  std::int32_t index = 0;
  const TFormulaValue indexError = indexValue.IsArray() ? TFormulaValue() : ReadIndex(indexValue, index);
  if (indexError.HasValue()) {
    list.Flush();
    list.Flush();
    return indexError;
  }
  TAddress first;
  TAddress last;
  TFormulaValueArray array;
  const std::int32_t code =
      GetRangeOrArray(list, context, state, stack, first, last, array, TErr::ErrNA, true);
  // From here on, a non-null array means the table is an array; otherwise first and last are its
  // corners.
  if (code != kNoError) {
    list.Flush();
    return static_cast<TErr>(code);
  }
  const TFormulaValue rawKey = list.EvaluateToken(context, state, stack);
  if (rawKey.IsError()) return rawKey;
  const auto lookupOne = [&](const TFormulaValue& keyValue, std::int32_t column,
                             bool approximate) -> TFormulaValue {
    // The key goes through the same conversion as the entries it is compared with, so that the
    // kinds of value on both sides agree.
    const TFormulaValue key = ConvertToAllowedObject(keyValue, context.Dates1904);
    // Tested after the key has been read, so an error in the key takes precedence over #REF!.
    if (!array && LookupTwoSheets(first, last)) return TErr::ErrRef;
    // An exact search for nothing finds nothing, so blank cells in the table are not matched. The
    // sorted search does let an empty key through.
    if (!approximate && (key.IsEmpty() || keyValue.IsMissingArg())) return TErr::ErrNA;
    if (array) return LookupArray(array, key, column, approximate, context.Dates1904);
    return LookupRange(context, first, last, key, column, approximate, state, stack);
  };
  if (!rawKey.IsArray() && !indexValue.IsArray() && !sortedValue.IsArray()) {
    return lookupOne(rawKey, index, sorted);
  }
  // An array of keys, indexes or search kinds gives an array of answers, one per element.
  std::int32_t rows = 1;
  std::int32_t cols = 1;
  GetMaxArrayDim(rawKey, rows, cols);
  GetMaxArrayDim(indexValue, rows, cols);
  GetMaxArrayDim(sortedValue, rows, cols);
  return AnswerEach(rows, cols, context.Dates1904, [&](std::int32_t r, std::int32_t c) {
    const TFormulaValue k = GetItem(rawKey, r, c);
    // sorted and index are shared by all elements and set anew for each. Errors rank as in the
    // single case: search kind, then index, then key. Without a fourth argument sorted stays true.
    TFormulaValue element = ArgCount > 3 ? ReadSorted(GetItem(sortedValue, r, c), sorted) : TFormulaValue();
    if (!element.HasValue()) element = ReadIndex(GetItem(indexValue, r, c), index);
    if (!element.HasValue()) element = k.IsError() ? k : lookupOne(k, index, sorted);
    return element;
  });
}

TFormulaValue TBaseLookupToken::LookupRange(TWorkbookInfo& context, const TAddress& firstIn,
                                            const TAddress& lastIn, const TFormulaValue& key,
                                            std::int32_t index, bool sorted, TCalcState& state,
                                            TCalcStack stack) const {
  TExcelFile* book = LookupBookOf(firstIn, context);
  if (book == nullptr) return TErr::ErrRef;
  std::int32_t sheet1 = firstIn.Sheet;
  std::int32_t sheet2 = lastIn.Sheet;
  std::int32_t row1 = firstIn.Row;
  std::int32_t col1 = firstIn.Col;
  std::int32_t row2 = lastIn.Row;
  std::int32_t col2 = lastIn.Col;
  // Works on copies, since the corners may be given in any order, and the bounds below count on
  // the first being the smaller.
  OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  const bool across = Horizontal();
  // The search runs along the key line (first column, or first row for HLOOKUP); the answer lies
  // index - 1 lines further.
  const std::int32_t used = book->GetRowCount(sheet1);
  const std::int32_t start = across ? col1 : row1;
  std::int32_t end = across ? col2 : row2;
  // A table of whole columns is searched just as far as the sheet has rows. If it starts below
  // them, end falls before start and the answer is #N/A.
  if (!across) end = std::min(end, used);
  // Checked against the table's size first: row or column plus a huge index would overflow.
  const bool indexInside = index - 1 <= (across ? row2 - row1 : col2 - col1);
  // For B2:D10 the first column is 2. Index 3 passes, since 2 <= 2, and gives column 2 + 3 - 1 =
  // 4, which is D; index 4 fails, since 3 > 2.
  const std::int32_t answerLine = indexInside ? (across ? row1 : col1) + index - 1 : 0;
  auto answer = [&](std::int32_t pos) -> TFormulaValue {
    // Reported when an answer is asked for, so a key that is not found gives #N/A even if the
    // index is too large.
    if (!indexInside) return TErr::ErrRef;
    return across ? LookupReadCell(book, sheet1, answerLine, pos, state, stack)
                  : LookupReadCell(book, sheet1, pos, answerLine, state, stack);
  };
  auto keyCell = [&](std::int32_t pos) -> TFormulaValue {
    const TFormulaValue v = across ? LookupReadCell(book, sheet1, row1, pos, state, stack)
                                   : LookupReadCell(book, sheet1, pos, col1, state, stack);
    return ConvertToAllowedObject(v, context.Dates1904);
  };
  if (sorted) {
    // Positions are sheet rows or columns here, not offsets, so the result goes straight to
    // answer. Blank cells are passed over.
    const std::int32_t pos = Bisect(keyCell, key, start, end + 1, true);
    if (pos < 0) return TErr::ErrNA;
    return answer(pos);
  }
  const bool pattern = IsPattern(key);
  // A pattern matches many keys: the cache, which finds one key by its value, cannot answer it.
  TLookupCache* cache = across || pattern ? nullptr : book->LookupCache.get();
  std::int32_t from = start;
  if (cache != nullptr) {
    std::int32_t row = -1;
    // A hit saves the scan; row is the sheet row of the key, as AddVal was given it.
    if (cache->TryGetValue(sheet1, row1, col1, row2, col2, key, row) && row >= 0) return answer(row);
    // Rows that earlier scans put in the cache need no second look, so the scan resumes from the
    // last of them, but not above the table.
    from = std::max(start, cache->GetLastRow(sheet1, row1, col1, row2, col2));
  }
  for (std::int32_t pos = from; pos <= end; ++pos) {
    const TFormulaValue v = keyCell(pos);
    // Added before the comparison, so the matching row is in the cache too when the loop returns
    // from it.
    if (cache != nullptr) cache->AddVal(sheet1, row1, col1, row2, col2, pos, v, &state);
    if (pattern ? PatternMatches(v, key) : SameValues(v, key)) return answer(pos);
  }
  return TErr::ErrNA;
}

TFormulaValue TBaseLookupToken::LookupArray(const TFormulaValueArray& array, const TFormulaValue& key,
                                            std::int32_t index, bool sorted, bool dates1904) const {
  const bool across = Horizontal();
  const std::int32_t rows = GetArrayLength(array, 0);
  const std::int32_t cols = GetArrayLength(array, 1);
  const std::int32_t count = across ? cols : rows;
  auto element = [&](std::int32_t pos) -> TFormulaValue {
    const auto& item =
        across ? (*array)[0][static_cast<std::size_t>(pos)] : (*array)[static_cast<std::size_t>(pos)][0];
    return ConvertToAllowedObject(TFormulaValue(item), dates1904);
  };
  auto answer = [&](std::int32_t pos) -> TFormulaValue {
    // index is at least 1 by now, so the subtractions below cannot wrap. For {1,"a";2,"b"}, key 2
    // and index 2, pos is 1 and the element at row 1, column 1 is "b".
    if (index > (across ? rows : cols)) return TErr::ErrRef;
    const std::size_t r = static_cast<std::size_t>(across ? index - 1 : pos);
    const std::size_t c = static_cast<std::size_t>(across ? pos : index - 1);
    return TFormulaValue((*array)[r][c]);
  };
  if (sorted) {
    // Unlike cells of a range, empty elements are not passed over merely for being empty.
    const std::int32_t pos = Bisect(element, key, 0, count, false);
    if (pos < 0) return TErr::ErrNA;
    return answer(pos);
  }
  const bool pattern = IsPattern(key);
  for (std::int32_t pos = 0; pos < count; ++pos) {
    if (pattern ? PatternMatches(element(pos), key) : SameValues(element(pos), key)) return answer(pos);
  }
  return TErr::ErrNA;
}

// ---------------------------------------------------------------------------------------------
// MATCH

TFormulaValue TMatchToken::ToRef(const TFormulaValue& error) {
  // Used for an error value given as the match type. Errors other than #VALUE! pass unchanged.
  if (error.IsError() && error.AsError() == TErr::ErrValue) return TErr::ErrRef;
  return error;
}

namespace {

// A text key holding * or ?.
bool HasWildcard(const TFormulaValue& key) {
  // Leaves out ~, unlike IsPattern: this test just decides whether the match type is overridden,
  // and the exact search compares with wildcards in either case.
  return key.IsString() && key.AsString().find_first_of(u"*?") != std::u16string::npos;
}

// MATCH's exact search: a text key is a pattern.
bool MatchesExactly(const TFormulaValue& v, const TFormulaValue& key) {
  // A result that is not a number means the two cannot be compared, which counts as no match.
  const TFormulaValue cmp = TBaseParsedToken::CompareWithWildcards(v, key, true, false);
  return cmp.IsNumber() && cmp.AsNumber() == 0;
}

}  // namespace

// Returns the position within the vector, counted from 1, not a sheet row or column. The corners
// are passed by value, so ordering them leaves the caller's untouched.
TFormulaValue TMatchToken::Match(TWorkbookInfo& context, TAddress first, TAddress last,
                                 const TFormulaValue& key, std::int32_t matchType, TCalcState& state,
                                 TCalcStack stack, bool twoDimensional) {
  TExcelFile* book = LookupBookOf(first, context);
  if (book == nullptr) return TErr::ErrRef;
  std::int32_t sheet1 = first.Sheet;
  std::int32_t sheet2 = last.Sheet;
  OrderRange(sheet1, sheet2, first.Row, first.Col, last.Row, last.Col);
  // MATCH needs a single row or column. LOOKUP sets twoDimensional, and then the first column or
  // first row of the block is searched, whichever runs along the longer side.
  if (!twoDimensional && last.Row > first.Row && last.Col > first.Col) return TErr::ErrNA;
  const bool down = last.Row - first.Row >= last.Col - first.Col;
  std::int32_t count = down ? last.Row - first.Row + 1 : last.Col - first.Col + 1;
  // For A5:A1000 on a sheet with 20 rows, count is 20 - 5 + 1 = 16. A range that starts below the
  // rows gives 0, so no cell is read.
  if (down) count = std::min(count, std::max(0, book->GetRowCount(sheet1) - first.Row + 1));
  auto cell = [&](std::int32_t pos) {
    return ConvertToAllowedObject(
        down ? LookupReadCell(book, sheet1, first.Row + pos, first.Col, state, stack)
             : LookupReadCell(book, sheet1, first.Row, first.Col + pos, state, stack),
        context.Dates1904);
  };
  if (matchType != 0) {
    // Just the sign of matchType counts. With 40, 30, 20, 10, key 25 and a negative type, position
    // 1 (30) is the last entry not below the key, and the result is 2.
    const std::int32_t pos = Bisect(cell, key, 0, count, true, matchType < 0);
    if (pos < 0) return TErr::ErrNA;
    return pos + 1;
  }
  for (std::int32_t pos = 0; pos < count; ++pos) {
    const TFormulaValue v = cell(pos);
    // Blank cells still take up a position: a match in the third cell is 3 even when the first two
    // are blank.
    if (v.IsEmpty()) continue;
    if (MatchesExactly(v, key)) return pos + 1;
  }
  return TErr::ErrNA;
}

TFormulaValue TMatchToken::Match(const TFormulaValueArray& array, const TFormulaValue& key,
                                 std::int32_t matchType, bool dates1904) {
  const std::int32_t rows = GetArrayLength(array, 0);
  const std::int32_t cols = GetArrayLength(array, 1);
  if (rows > 1 && cols > 1) return TErr::ErrNA;
  // A single element counts as a row of one, since rows is then 1 and count comes from cols.
  const bool down = rows > 1;
  const std::int32_t count = down ? rows : cols;
  auto element = [&](std::int32_t pos) {
    const auto& item =
        down ? (*array)[static_cast<std::size_t>(pos)][0] : (*array)[0][static_cast<std::size_t>(pos)];
    return ConvertToAllowedObject(TFormulaValue(item), dates1904);
  };
  if (matchType != 0) {
    const std::int32_t pos = Bisect(element, key, 0, count, false, matchType < 0);
    if (pos < 0) return TErr::ErrNA;
    return pos + 1;
  }
  for (std::int32_t pos = 0; pos < count; ++pos) {
    if (MatchesExactly(element(pos), key)) return pos + 1;
  }
  return TErr::ErrNA;
}

TFormulaValue TMatchToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  std::int32_t matchType = 1;
  TFormulaValue typeValue;
  bool typeIsArray = false;
  if (ArgCount > 2) {
    typeValue = list.EvaluateToken(context, state, stack);
    if (typeValue.IsError()) {
      // Table and key are still unread.
      list.Flush();
      list.Flush();
      return ToRef(typeValue);
    }
    typeIsArray = typeValue.IsArray();
    // Written empty, the match type is 0 (a blank cell reads as 0 too); left out, it stays 1.
    if (typeValue.IsMissingArg()) {
      matchType = 0;
    } else if (!typeIsArray) {
      TErr error = TErr::ErrValue;
      // The type is truncated, so 0.5 becomes 0 and asks for the exact search.
      if (!LookupToInt(typeValue, matchType, error)) {
        list.Flush();
        list.Flush();
        return error;
      }
    }
  }
  TAddress first;
  TAddress last;
  TFormulaValueArray array;
  const std::int32_t code =
      GetRangeOrArray(list, context, state, stack, first, last, array, TErr::ErrNA, true);
  if (code != kNoError) {
    list.Flush();
    return static_cast<TErr>(code);
  }
  // Tested before the key is read, so #REF! takes precedence over an error in the key.
  if (!array && LookupTwoSheets(first, last)) {
    list.Flush();
    return TErr::ErrRef;
  }
  const TFormulaValue key = list.EvaluateToken(context, state, stack);
  if (key.IsError()) return key;
  auto matchOne = [&](const TFormulaValue& k, std::int32_t type) -> TFormulaValue {
    const TFormulaValue converted = ConvertToAllowedObject(k, context.Dates1904);
    // A pattern has no place in a sorted order: whatever the type, it finds the first text it matches.
    if (HasWildcard(converted)) type = 0;
    if (array) return Match(array, converted, type, context.Dates1904);
    return Match(context, first, last, converted, type, state, stack, false);
  };
  if (!key.IsArray() && !typeIsArray) return matchOne(key, matchType);
  // Keys and types are paired by position, so shapes that do not fit fail as a whole rather than
  // element by element.
  if (!CompatibleDimensions(key, typeValue)) return TErr::ErrNA;
  std::int32_t rows = 1;
  std::int32_t cols = 1;
  GetMaxArrayDim(key, rows, cols);
  GetMaxArrayDim(typeValue, rows, cols);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      const TFormulaValue k = GetItem(key, r, c);
      // A single type was already converted to matchType above; the raw value may be a missing
      // argument, which must count as 0.
      const TFormulaValue t = typeIsArray ? GetItem(typeValue, r, c) : TFormulaValue(matchType);
      TFormulaValue element;
      std::int32_t type = matchType;
      TErr error = TErr::ErrValue;
      if (k.IsError()) {
        element = k;
      } else if (t.IsError()) {
        element = t;
      } else if (!LookupToInt(t, type, error)) {
        element = error;
      } else {
        element = ConvertToAllowedObject(matchOne(k, type), context.Dates1904);
      }
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = element.ToSingleValue();
    }
  }
  return UnPack(TFormulaValue(result));
}

// ---------------------------------------------------------------------------------------------
// LOOKUP

TFormulaValue TLookupToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  TAddress resultFirst;
  TAddress resultLast;
  TFormulaValueArray resultArray;
  // The result vector is the last argument, so it is read first, with table and key still to come.
  if (ArgCount > 2) {
    const std::int32_t code =
        GetRangeOrArray(list, context, state, stack, resultFirst, resultLast, resultArray, TErr::ErrNA, true);
    if (code != kNoError) {
      list.Flush();
      list.Flush();
      return static_cast<TErr>(code);
    }
    if (!resultArray && LookupTwoSheets(resultFirst, resultLast)) {
      list.Flush();
      list.Flush();
      return TErr::ErrValue;
    }
  }
  TAddress first;
  TAddress last;
  TFormulaValueArray array;
  const std::int32_t code =
      GetRangeOrArray(list, context, state, stack, first, last, array, TErr::ErrNA, true);
  if (code != kNoError) {
    list.Flush();
    return static_cast<TErr>(code);
  }
  if (!array && LookupTwoSheets(first, last)) {
    list.Flush();
    return TErr::ErrValue;
  }
  if (ArgCount <= 2) {
    // The longer side is searched; the answer comes from the opposite edge of the table.
    if (array) {
      const std::int32_t rows = GetArrayLength(array, 0);
      const std::int32_t cols = GetArrayLength(array, 1);
      const bool down = rows >= cols;
      // Both vectors get the same length, so a position found in one is valid in the other. A 2 by
      // 3 array is searched along its top row and answered from its bottom row.
      TFormulaValueArray search = FormulaValueArrayCreate(down ? rows : 1, down ? 1 : cols);
      resultArray = FormulaValueArrayCreate(down ? rows : 1, down ? 1 : cols);
      for (std::int32_t i = 0; i < (down ? rows : cols); ++i) {
        const auto s = static_cast<std::size_t>(i);
        if (down) {
          (*search)[s][0] = (*array)[s][0];
          (*resultArray)[s][0] = (*array)[s][static_cast<std::size_t>(cols - 1)];
        } else {
          (*search)[0][s] = (*array)[0][s];
          (*resultArray)[0][s] = (*array)[static_cast<std::size_t>(rows - 1)][s];
        }
      }
      // From here the array is a single line; Match refuses an array with several rows and
      // columns.
      array = search;
    } else {
      std::int32_t sheet1 = first.Sheet;
      std::int32_t sheet2 = last.Sheet;
      // Has to come before the copies below, which take the far edge from last. A1:C10 becomes a
      // search in A1:A10 with results from C1:C10.
      OrderRange(sheet1, sheet2, first.Row, first.Col, last.Row, last.Col);
      resultFirst = first;
      resultLast = last;
      if (last.Row - first.Row >= last.Col - first.Col) {
        last.Col = first.Col;
        resultFirst.Col = resultLast.Col;
      } else {
        last.Row = first.Row;
        resultFirst.Row = resultLast.Row;
      }
    }
  }
  const TFormulaValue rawKey = list.EvaluateToken(context, state, stack);
  if (rawKey.IsError()) return rawKey;
  const auto lookupOne = [&](const TFormulaValue& keyValue) -> TFormulaValue {
    const TFormulaValue key = ConvertToAllowedObject(keyValue, context.Dates1904);
    // The type is fixed at 1, and a key with wildcards is not switched to the exact search as
    // MATCH does it.
    const TFormulaValue position = array
                                       ? TMatchToken::Match(array, key, 1, context.Dates1904)
                                       : TMatchToken::Match(context, first, last, key, 1, state, stack, true);
    if (position.IsError()) return position;
    if (!position.IsNumber()) return TErr::ErrValue;
    const auto pos = static_cast<std::int32_t>(position.AsNumber());
    if (resultArray) {
      const std::int32_t rows = GetArrayLength(resultArray, 0);
      const std::int32_t cols = GetArrayLength(resultArray, 1);
      if (rows > 1 && cols > 1) return TErr::ErrNA;
      const std::int32_t length = rows == 1 ? cols : rows;
      // An array has nothing beyond its end, so a position past it is #N/A.
      if (pos < 1 || pos > length) return TErr::ErrNA;
      return rows == 1 ? TFormulaValue((*resultArray)[0][static_cast<std::size_t>(pos - 1)])
                       : TFormulaValue((*resultArray)[static_cast<std::size_t>(pos - 1)][0]);
    }
    TExcelFile* book = LookupBookOf(resultFirst, context);
    if (book == nullptr) return TErr::ErrRef;
    TAddress from = resultFirst;
    TAddress to = resultLast;
    std::int32_t sheet1 = from.Sheet;
    std::int32_t sheet2 = to.Sheet;
    // Orders fresh copies, because a result vector may be written backwards and this runs once for
    // each key.
    OrderRange(sheet1, sheet2, from.Row, from.Col, to.Row, to.Col);
    // A result vector shorter than the position reads on past its end.
    if (from.Row == to.Row && from.Col != to.Col)
      return LookupReadCell(book, sheet1, from.Row, from.Col + pos - 1, state, stack);
    // A single result cell also lands here and is extended downwards: with D2 and position 4, row
    // 2 + 4 - 1 = 5 is read.
    if (from.Col == to.Col) return LookupReadCell(book, sheet1, from.Row + pos - 1, from.Col, state, stack);
    return TErr::ErrNA;
  };
  if (!rawKey.IsArray()) return lookupOne(rawKey);
  // An array of keys gives an array of answers.
  std::int32_t rows = 1;
  std::int32_t cols = 1;
  GetMaxArrayDim(rawKey, rows, cols);
  return AnswerEach(rows, cols, context.Dates1904, [&](std::int32_t r, std::int32_t c) {
    const TFormulaValue k = GetItem(rawKey, r, c);
    // An error among the keys stays in its own element and leaves the other answers intact.
    return k.IsError() ? k : lookupOne(k);
  });
}

}  // namespace tabulon
