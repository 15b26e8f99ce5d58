/*
 * Evaluates the tokens that stand for defined names, in this workbook or through an external
 * sheet. Evaluate and EvaluateRef both enter Guarded, which stops a name that reaches itself, and
 * then call DoEvaluate. That either answers true with a formula for the caller to run, or false
 * with the value already settled. The set of names in progress is shared by all name tokens on a
 * thread.
 */
#include "engine/formula/name_tokens.h"

#include <set>
#include <tuple>

#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

TExcelFile& XlsOf(const TWorkbookInfo& context) {
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read defined names from.");
  return *context.Xls;
}

// A name being evaluated for one cell. A name used again for the same cell while it is being
// evaluated has reached itself; the same name evaluated for another cell (a relative name read by
// a cell that the first evaluation calculates) has not.
struct TNameGuardKey {
  const TExcelFile* Xls;
  std::int32_t NameIndex;
  std::int32_t ExternSheet;
  std::int32_t Sheet;
  std::int32_t Row;
  std::int32_t Col;
  std::int32_t WhatIfSheet;
  std::int32_t WhatIfRow;
  std::int32_t WhatIfCol;

  auto Tie() const {
    // Each field has to take part: one left out would make two different evaluations look the same
    // and report a circle that is not there.
    return std::tie(Xls, NameIndex, ExternSheet, Sheet, Row, Col, WhatIfSheet, WhatIfRow, WhatIfCol);
  }
  friend bool operator<(const TNameGuardKey& a, const TNameGuardKey& b) { return a.Tie() < b.Tie(); }
};

// Evaluation runs on the thread that recalculates, so each thread has its own names in progress.
std::set<TNameGuardKey>& NamesInProgress() {
  thread_local std::set<TNameGuardKey> names;
  return names;
}

}  // namespace

TBaseParsedToken* TNameToken::SetId(std::int32_t id, TFunctionCache*) {
  Id = id;
  return this;
}

bool TNameToken::Same(const TBaseParsedToken* other) const {
  if (!TBaseParsedToken::Same(other)) return false;
  // The cast relies on the base comparison having turned away tokens of another kind.
  const auto* o = static_cast<const TNameToken*>(other);
  return NameIndex == o->NameIndex && Id == o->Id;
}

bool TNameXToken::Same(const TBaseParsedToken* other) const {
  return TNameToken::Same(other) && ExternSheet == static_cast<const TNameXToken*>(other)->ExternSheet;
}

template <class F>
TFormulaValue TNameToken::Guarded(TWorkbookInfo& context, const TCalcState& state, F&& evaluate) {
  std::set<TNameGuardKey>& names = NamesInProgress();
  // The what-if position is part of the key, so the same cell evaluated for another what-if cell
  // is not taken for a circle.
  const TNameGuardKey key{context.Xls,        NameIndex,         Get_ExternSheet(),
                          context.SheetIndex, context.CellRow(), context.CellCol(),
                          state.WhatIfSheet,  state.WhatIfRow,   state.WhatIfCol};
  const auto [where, inserted] = names.insert(key);
  // The key is already there, so the name has reached itself: a circle is reported and #NAME?
  // returned instead of recursing without end. The entry stays, as it belongs to the outer
  // evaluation.
  if (!inserted) return DoError(context, TUnsupportedKind::Circular, std::u16string());
  // Leaves the name on every way out, exceptions included; a key left behind would make the next
  // evaluation look circular. Set iterators survive the inserts and erases of nested names.
  struct TLeave {
    std::set<TNameGuardKey>& names;
    std::set<TNameGuardKey>::iterator where;
    ~TLeave() { names.erase(where); }
  } leave{names, where};
  return evaluate();
}

TFormulaValue TNameToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                   TCalcState& state, TCalcStack stack) {
  return Guarded(context, state, [&] {
    TParsedTokenList* formula = nullptr;
    TFormulaValue value;
    if (!DoEvaluate(list, context, policy, formula, value, state, stack)) return value;
    return formula->EvaluateAll(context, policy, state, stack);
  });
}

TFormulaValue TNameToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                      TCalcStack stack) {
  return Guarded(context, state, [&] {
    TParsedTokenList* formula = nullptr;
    TFormulaValue value;
    // No policy is passed for a reference, and the formula is run with EvaluateAllRef so that its
    // result can stay an address.
    if (!DoEvaluate(list, context, nullptr, formula, value, state, stack)) return value;
    return formula->EvaluateAllRef(context, state, stack);
  });
}

TFormulaValue TNameToken::DoError(const TWorkbookInfo& context, std::int32_t kind,
                                  const std::u16string& name) {
  context.AddUnsupported(kind, name);
  return TFormulaValue(TErr::ErrName);
}

TFormulaValue TNameToken::AddinValue(TWorkbookInfo& context, const std::u16string& name) {
  // A defined function answers its own name as a text value; an unknown one is reported and gives
  // #NAME?.
  if (XlsOf(context).IsDefinedFunction(name)) return TFormulaValue(name);
  return DoError(context, TUnsupportedKind::Function, name);
}

bool TNameToken::DoEvaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate*,
                            TParsedTokenList*& nameFormula, TFormulaValue& value, TCalcState& state,
                            TCalcStack) {
  bool outOfRange = false;
  bool isAddin = false;
  std::u16string addinName;
  nameFormula = XlsOf(context).GetNamedRangeData(NameIndex, outOfRange, isAddin, addinName);
  if (outOfRange) {
    value = TFormulaValue(TErr::ErrNA);
    return false;
  }
  // Has to come before the empty-formula test, or an add-in name without a formula would end as
  // #NAME? unasked.
  if (isAddin) {
    value = AddinValue(context, addinName);
    return false;
  }
  if (nameFormula == nullptr || nameFormula->Get_IsEmpty()) {
    value = TFormulaValue(TErr::ErrName);
    return false;
  }
  // While a function name is being evaluated only add-in names, handled above, give a usable
  // value; a name with an ordinary formula gives #REF!.
  if (state.EvaluatingFunctionName) {
    value = TFormulaValue(TErr::ErrRef);
    return false;
  }
  return true;
}

bool TNameXToken::DoEvaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy,
                             TParsedTokenList*& nameFormula, TFormulaValue& value, TCalcState& state,
                             TCalcStack stack) {
  TExcelFile& xls = XlsOf(context);
  std::u16string nameText;
  std::u16string bookName;
  bool isAddin = false;
  std::int32_t nameSheet = 0;
  nameFormula = xls.GetNamedRangeData(ExternSheet, NameIndex, nameText, isAddin, bookName, nameSheet);
  if (isAddin) {
    value = AddinValue(context, nameText);
    return false;
  }
  if (!bookName.empty()) {
    TExcelFile* other = xls.GetSupportingFile(bookName);
    // A workbook that cannot be supplied is reported by its name and gives #NAME?, while a
    // workbook without the wanted name gives #REF! below.
    if (other == nullptr) {
      value = DoError(context, TUnsupportedKind::Name, bookName);
      return false;
    }
    const std::int32_t index = other->FindNamedRange(nameText, nameSheet);
    if (index < 0) {
      value = TFormulaValue(TErr::ErrRef);
      return false;
    }
    // The other workbook evaluates its own name, sharing policy and state, so false is returned:
    // no formula is left to run here.
    value = other->EvaluateNamedRange(index, nameSheet, policy, &state, stack).ToFormulaValue();
    return false;
  }
  // Name indexes are 1-based. With five names, index 6 without a formula gives #N/A, whereas index
  // 5 without one falls through to #NAME?.
  if (nameFormula == nullptr && (NameIndex < 1 || NameIndex > xls.Get_NamedRangeCount())) {
    value = TFormulaValue(TErr::ErrNA);
    return false;
  }
  if (nameFormula == nullptr || nameFormula->Get_IsEmpty()) {
    value = TFormulaValue(TErr::ErrName);
    return false;
  }
  if (state.EvaluatingFunctionName) {
    value = TFormulaValue(TErr::ErrRef);
    return false;
  }
  return true;
}

}  // namespace tabulon
