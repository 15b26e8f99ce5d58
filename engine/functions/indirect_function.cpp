/*
 * Turns text into a reference and, where a value is wanted, into the contents of that reference.
 * EvaluateRef takes the arguments off the token list and hands the text to EvaluateOneRef, which
 * tries an address first and FindNamedRange second. Evaluate builds on EvaluateRef and folds the
 * reference through CalcOneIndirect. Failures travel as error values rather than exceptions once a
 * text reaches EvaluateOneRef.
 */
#include "engine/functions/indirect_function.h"

#include <memory>

#include "engine/core/cell_address.h"
#include "engine/core/excel_file.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/formula_errors.h"
#include "engine/functions/indirect_reference.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

const TFormulaValue kRef{TErr::ErrRef};

// A reference value: one address for a single cell, two corners otherwise.
TFormulaValue Reference(TExcelFile* xls, const std::u16string& book, std::int32_t sheet1, std::int32_t sheet2,
                        std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  const TAddress first = TAddress::Create(xls, book, sheet1, row1, col1);
  // B2:B2 on one sheet collapses to a single address, while Sheet1:Sheet2!B2 differs in its sheets
  // and stays a two-corner range.
  if (sheet1 == sheet2 && row1 == row2 && col1 == col2) return TFormulaValue(first);
  return TFormulaValue::Create(first, TAddress::Create(xls, book, sheet2, row2, col2), true);
}

// The file part of a reference text ("[Book.xlsx]Sheet1!A1", quoted or not); empty for none.
std::u16string FilePart(const std::u16string& text) {
  std::u16string unquoted;
  std::size_t endPos = 0;
  if (!TCellAddress::TryUnquote(text, unquoted, endPos)) return {};
  std::u16string fileName;
  std::u16string sheetPart;
  TCellAddress::SplitFileName(unquoted, fileName, sheetPart);
  return fileName;
}

}  // namespace

void TIndirectToken::SplitSheet(const std::u16string& text, std::u16string& scope, std::u16string& name) {
  const std::size_t bang = text.rfind(u'!');
  // The last "!" is the separator because a quoted sheet name can hold one itself: 'a!b'!Total
  // splits into 'a!b' and Total, with the quotes kept.
  if (bang == std::u16string::npos) {
    scope.clear();
    name = text;
    return;
  }
  scope = text.substr(0, bang);
  name = text.substr(bang + 1);
}

// Works in three stages: pick the workbook, find the name's index in it, then evaluate the name's
// formula as a reference. A miss at one of these stages gives #REF!.
TFormulaValue TIndirectToken::FindNamedRange(const std::u16string& text, TWorkbookInfo& context,
                                             TCalcState& state, TCalcStack stack) {
  std::u16string scope;
  std::u16string name;
  SplitSheet(text, scope, name);
  std::u16string fileName;
  std::u16string sheetName;
  // "[Book.xlsx]Name" names a workbook-level name of another workbook.
  if (scope.empty()) {
    TCellAddress::SplitFileName(text, fileName, name);
  } else {
    TCellAddress::SplitFileName(scope, fileName, sheetName);
  }
  // Text such as "Sheet1!" ends here, with a scope but no name after it.
  if (name.empty()) return kRef;
  TExcelFile* xls = context.Xls;
  if (!fileName.empty()) {
    xls = context.Xls->GetSupportingFile(fileName);
    if (xls == nullptr) return kRef;
  }
  // Zero stands for no sheet. A name in another workbook given without a sheet therefore skips the
  // sheet-level lookup below, since the current sheet's index means nothing there.
  std::int32_t sheet = xls == context.Xls ? context.SheetIndex : 0;
  if (!sheetName.empty()) {
    sheet = xls->GetSheetIndex(sheetName, false);
    if (sheet < 1) return kRef;
  }
  std::int32_t index = sheet > 0 ? xls->FindNamedRange(name, sheet) : -1;
  // A sheet-level name hides a workbook-level one of the same spelling, so scope 0 is searched
  // only after the sheet gave nothing.
  if (index <= 0) index = xls->FindNamedRange(name, 0);
  if (index <= 0) return kRef;
  bool outOfRange = false;
  bool isAddin = false;
  std::u16string addinName;
  TParsedTokenList* formula = xls->GetNamedRangeData(index, outOfRange, isAddin, addinName);
  if (outOfRange || isAddin || formula == nullptr || formula->Get_IsEmpty()) return kRef;
  std::unique_ptr<TWorkbookInfo> owner;
  TWorkbookInfo* where = &context;
  // The formula of a name in another workbook has to read that workbook's cells, so a clone of the
  // context is pointed at it. The caller's context stays unchanged, and owner keeps the clone
  // alive while where points to it.
  if (xls != context.Xls) {
    owner = context.ShallowClone();
    owner->SetXls(xls);
    owner->SheetIndex = sheet > 0 ? sheet : 1;
    where = owner.get();
  }
  const TFormulaValue range = formula->EvaluateAllRef(*where, state, stack);
  TAddressArray addresses;
  // GetRange serves as a test here and its addresses are dropped: a name whose formula gives no
  // range, a constant for instance, becomes #REF!, and otherwise the evaluated value is returned
  // as it is.
  if (GetRange(range, addresses, TErr::ErrRef) != kNoError) return kRef;
  return range;
}

TFormulaValue TIndirectToken::EvaluateOneRef(const TSingleFormulaValue& value, bool a1,
                                             TWorkbookInfo& context, TCalcState& state, TCalcStack stack) {
  // An error in the argument is passed on unchanged, not turned into #REF!.
  if (value.IsError()) return TFormulaValue(value);
  if (context.Xls == nullptr) return kRef;
  try {
    const std::u16string text = ToText(value);
    if (text.empty()) return kRef;
    TExcelFile* target = nullptr;
    std::int32_t sheet1 = 0;
    std::int32_t sheet2 = 0;
    std::int32_t row1 = 0;
    std::int32_t col1 = 0;
    std::int32_t row2 = 0;
    std::int32_t col2 = 0;
    // An address wins over a name: text that parses in the chosen style never reaches the name
    // lookup. The current cell is passed along because relative R1C1 text such as R[1]C is counted
    // from it.
    if (TCellAddress::TryParseAddress(context.Xls, text, context.SheetIndex, target, sheet1, sheet2, row1,
                                      col1, row2, col2, a1 ? TReferenceStyle::A1 : TReferenceStyle::R1C1,
                                      context.CellRow(), context.CellCol())) {
      // The book name stays empty for the context's own workbook, and is read back from the text
      // for another one.
      const std::u16string book = target == context.Xls ? std::u16string() : FilePart(text);
      return Reference(target, book, sheet1, sheet2, row1, col1, row2, col2);
    }
    return FindNamedRange(text, context, state, stack);
  } catch (...) {
    // Whatever the text does to the parsers, it is no reference.
    return kRef;
  }
}

TFormulaValue TIndirectToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                          TCalcStack stack) {
  bool a1 = true;
  TFormulaValue a1Error;
  // Arguments come off the list last one first, so the style is read before the text.
  if (ArgCount >= 2) {
    const TFormulaValue v = UnPackToFirstElement(list.EvaluateToken(context, state, stack));
    if (v.IsError()) {
      // The error is held back instead of returned, because the text argument is still on the list
      // and must be consumed first. It then takes precedence over an error in the text.
      a1Error = v;
    } else if (!v.IsMissingArg() && !ExtToBool(v, a1)) {
      a1Error = TFormulaValue(TErr::ErrValue);
    }
  }
  for (std::int32_t i = ArgCount - 1; i >= 2; --i) list.Flush();
  const TFormulaValue text = list.EvaluateToken(context, state, stack);
  if (a1Error.HasValue()) return a1Error;
  if (text.IsError()) return text;
  // An array of texts becomes an array of references only in an array formula inside a range
  // function; elsewhere the first element alone is used.
  if (text.IsArray() && context.IsArrayFormula && state.InsideRangeFunction) {
    const std::int32_t rows = text.GetLength(0);
    const std::int32_t cols = text.GetLength(1);
    TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t c = 0; c < cols; ++c) {
        (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
            EvaluateOneRef(text.GetItems(r, c), a1, context, state, stack).ToSingleValue();
      }
    }
    // Tells the consumer that the elements are references still to be resolved, not finished
    // values.
    state.ReferenceArrayReturned = true;
    return TFormulaValue(result);
  }
  return EvaluateOneRef(UnPackToFirstElement(text).ToSingleValue(), a1, context, state, stack);
}

TFormulaValue TIndirectToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                       TCalcState& state, TCalcStack stack) {
  const TFormulaValue reference = EvaluateRef(list, context, state, stack);
  if (reference.IsError()) return reference;
  // An array of references goes back unresolved.
  if (reference.IsArray()) return reference;
  TBaseAggregate* aggregate = policy;
  // Without a caller's aggregate, an array formula takes the array one and an ordinary formula
  // takes TErr2Aggregate.
  if (aggregate == nullptr) {
    aggregate = context.IsArrayFormula ? static_cast<TBaseAggregate*>(TArrayAggregate::Instance())
                                       : static_cast<TBaseAggregate*>(TErr2Aggregate::Instance());
  }
  return CalcOneIndirect(reference, context, aggregate, state, stack);
}

}  // namespace tabulon
