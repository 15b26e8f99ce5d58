// Recalculation and user-defined functions of the workbook object.
#include <memory>
#include <mutex>
#include <string>

#include "engine/api/engine_install.h"
#include "engine/api/workspace.h"
#include "engine/api/xls_file.h"
#include "engine/core/messages.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/calc_context.h"
#include "engine/functions/addin_registry.h"
#include "engine/functions/worksheet_functions.h"
#include "engine/model/cell_list.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/name_record_list.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/tables/table_header_names.h"

namespace tabulon {

namespace {

// The analysis add-ins, built once and never changed afterwards: read without a lock.
const TCustomFormulaList& BuiltInAddIns() {
  // The language runs this initializer once even when several threads arrive together: the others
  // wait until the list is filled. If filling it throws, the static stays uninitialized and the
  // next call tries again.
  static const std::unique_ptr<TCustomFormulaList> list = [] {
    auto made = std::make_unique<TCustomFormulaList>();
    GetBuiltInUserDefFunctions(*made);
    return made;
  }();
  return *list;
}

// Functions registered for every workbook of the process, read and changed under the lock.
std::mutex& GlobalFunctionsLock() {
  static std::mutex lock;
  return lock;
}
// Takes no lock itself. Callers hold GlobalFunctionsLock() before they use the returned reference.
TCustomFormulaList& GlobalFunctions() {
  static TCustomFormulaList list;
  return list;
}

// The file name without its folders.
std::u16string WithoutFolders(const std::u16string& fileName) {
  // Both separators count, so "C:\data/Book2.xls" gives "Book2.xls". A name that ends in a
  // separator gives an empty string.
  const std::size_t slash = fileName.find_last_of(u"/\\");
  return slash == std::u16string::npos ? fileName : fileName.substr(slash + 1);
}

// Keeps the recalculating flag set while it lives, also when the recalculation fails.
class TRecalculatingScope {
 public:
  explicit TRecalculatingScope(TExcelFile& xls) : xls_(xls) { xls_.SetRecalculating(true); }
  ~TRecalculatingScope() { xls_.SetRecalculating(false); }
  // Copying is barred because the destructor of a copy would clear the flag while the
  // recalculation is still running.
  TRecalculatingScope(const TRecalculatingScope&) = delete;
  TRecalculatingScope& operator=(const TRecalculatingScope&) = delete;

 private:
  TExcelFile& xls_;
};

}  // namespace

bool TXlsFile::InstallProcessWide() {
  InstallTabulon();
  // Fills the add-in list ahead of the first formula that needs it. The static limits this to one
  // run, while InstallTabulon is called each time.
  static const bool addIns = [] {
    static_cast<void>(BuiltInAddIns());
    return true;
  }();
  return addIns;
}

// --- recalculation ---

void TXlsFile::Recalc(bool forced) {
  // The mutex is recursive, so a thread that is already recalculating this workbook can enter
  // again without blocking itself, while other threads wait.
  std::lock_guard<std::recursive_mutex> guard(recalcLock_);
  CheckWorkbook();
  // The workspace recalculates all its workbooks together, this one among them.
  if (Workspace != nullptr) {
    Workspace->Recalc(forced);
    return;
  }
  // States left over from an earlier run would otherwise be handed out by CurrentCalcState.
  calcStates_.clear();
  TRecalculatingScope recalculating(*this);
  if (forced || needsRecalc_) {
    workbook_->CleanFlags();
    workbook_->Recalc(this, nullptr);
  }
  // Reached only when no exception was thrown. After a failed recalculation the flag stays set, so
  // the next unforced call tries again.
  needsRecalc_ = false;
}

// Does the bare recalculation of this one workbook: it takes no lock, sets no recalculating flag
// and does not turn to the workspace. Callers that need any of these arrange them first.
void TXlsFile::InternalRecalc(bool forced, TUnsupportedFormulaList* unsupported) {
  if (!forced && !needsRecalc_) return;
  workbook_->CleanFlags();
  workbook_->Recalc(this, unsupported);
  needsRecalc_ = false;
}

std::unique_ptr<TUnsupportedFormulaList> TXlsFile::RecalcAndVerify() {
  std::lock_guard<std::recursive_mutex> guard(recalcLock_);
  CheckWorkbook();
  if (Workspace != nullptr) return Workspace->RecalcAndVerify();
  TRecalculatingScope recalculating(*this);
  // The workbook only borrows the list during the run. Ownership goes to the caller on return, and
  // an exception frees the list.
  auto list = std::make_unique<TUnsupportedFormulaList>();
  workbook_->CleanFlags();
  workbook_->Recalc(this, list.get());
  return list;
}

TCellValue TXlsFile::RecalcCell(std::int32_t sheet, std::int32_t row, std::int32_t col, bool forced) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  std::int32_t XF = -1;
  TCellValue value;
  if (forced || needsRecalc_) {
    workbook_->CleanFlags();
    // needsRecalc_ is left as it was, because only this cell was asked for and the rest of the
    // workbook still awaits its recalculation.
    value = GetCellValueAndRecalc(sheet, row, col, XF, nullptr, TCalcStack::Create());
    return value;
  }
  value = GetCellValue(sheet, row, col, XF);
  // Without a recalculation only a formula's stored result is known.
  return value.IsFormula() ? TCellValue::FromFormulaValue(value.FormulaResult) : TCellValue();
}

TCellValue TXlsFile::RecalcExpression(const std::u16string& expression, bool forced) {
  CheckWorkbook();
  if (forced || needsRecalc_) workbook_->CleanFlags();
  // The expression is calculated as if it stood in row 1, column 1 of the active sheet, so its
  // relative references count from A1.
  return ActiveSheetModel().Cells->CalcExpression(this, activeSheet_, 1, 1, expression);
}

TCellValue TXlsFile::RecalcRelativeFormula(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                           const std::u16string& formula) {
  CheckWorkbook();
  CheckSheet(sheet);
  return SheetModel(sheet).Cells->CalcExpression(this, sheet, row, col, formula);
}

std::vector<TCellAddressRange> TXlsFile::RecalcRange(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                                     const std::u16string& formula) {
  CheckWorkbook();
  // There is no forced option here: the flags are cleaned only while a recalculation is pending.
  if (needsRecalc_) workbook_->CleanFlags();
  CheckSheet(sheet);
  return SheetModel(sheet).Cells->CalcRange(this, sheet, row, col, formula);
}

std::u16string TXlsFile::OffsetRelativeFormula(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                               const std::u16string& formula) {
  CheckWorkbook();
  CheckSheet(sheet);
  return TCellList::OffsetRelativeFormula(this, sheet, row, col, formula);
}

TXlsCellRange TXlsFile::GetWhatIfTable(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                       TCellAddress& firstInputCell, TCellAddress& secondInputCell) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  TXlsCellRange range;
  // Callers count rows and columns from 1, the cell list from 0: row 5, column 3 is asked for as
  // 4, 2. The range and both input cells are filled through references.
  SheetModel(sheet).Cells->GetTable(row - 1, col - 1, firstInputCell, secondInputCell, range);
  return range;
}

void TXlsFile::SetWhatIfTable(const TXlsCellRange& range, const TCellAddress& rowInputCell,
                              const TCellAddress& colInputCell) {
  CheckWorkbook();
  CheckRowAndCol(range.Top, range.Left);
  CheckRowAndCol(range.Bottom, range.Right);
  TCellList& cells = *ActiveSheetModel().Cells;
  // Shifts the corners to the cell list's count from 0: B2:D5 arrives as 2, 2, 5, 4 and becomes 1,
  // 1, 4, 3. The input cells are passed on unshifted.
  const TXlsCellRange table =
      TXlsCellRange::Create(range.Top - 1, range.Left - 1, range.Bottom - 1, range.Right - 1);
  // Has to run before AddWhatIfTable, so that a refusal by exception leaves the cells as they
  // were.
  cells.CheckTakesBlocksWhole(table);
  // Built before the table is written and applied by Keep afterwards, so it has to see the cells
  // in their former state.
  const TShownHeaderNames headers(ActiveSheetModel().Tables.get(), table, *this, activeSheet_);
  cells.AddWhatIfTable(table, rowInputCell, colInputCell, -1);
  headers.Keep(cells);
}

INameRecordList* TXlsFile::GetNameRecordList() { return &workbook_->Globals().Get_Names(); }

TExcelFile* TXlsFile::GetSupportingFile(const std::u16string& fileName) {
  // Outside a workspace no other workbook is reachable.
  if (Workspace == nullptr) return nullptr;
  // Members are looked up by bare file name, so "C:\data\Book2.xls" finds an open member
  // "Book2.xls" whatever its folder. Only when there is none does the full name go to
  // GetLinkedFile.
  if (TExcelFile* member = Workspace->Get_Item(WithoutFolders(fileName))) return member;
  return Workspace->GetLinkedFile(fileName);
}

void TXlsFile::SetRecalculating(bool value) { recalculating_ = value; }

void TXlsFile::CleanFlags() { workbook_->CleanFlags(); }

// Calculations nest, so the states form a stack. Each push needs its own PopCalcState, or the
// outer calculation would find the inner state on top.
void TXlsFile::PushCalcState(TCalcState* calcState, TCalcStack calcStack) {
  calcStates_.push_back(TCalcStateAndStack::Create(calcState, calcStack));
}

void TXlsFile::PopCalcState() {
  // Recalc empties the stack, so a pop may find nothing left, and pop_back on an empty vector is
  // undefined.
  if (!calcStates_.empty()) calcStates_.pop_back();
}

TCalcStateAndStack TXlsFile::CurrentCalcState() {
  return calcStates_.empty() ? TCalcStateAndStack() : calcStates_.back();
}

void TXlsFile::AddUnsupported(TUnsupportedFormulaErrorType errorType, const std::u16string& name) {
  // Without a list nobody is verifying, and the report is dropped. Otherwise the entry carries the
  // address last given to SetUnsupportedFormulaCellAddress, which therefore has to be set before
  // the formula is evaluated.
  if (unsupportedFormulas_ == nullptr) return;
  unsupportedFormulas_->Add(
      std::make_unique<TUnsupportedFormula>(errorType, unsupportedCellAddress_, name, activeFileName_));
}

bool TXlsFile::DoingRecalcVerify() { return unsupportedFormulas_ != nullptr; }

// The list is not owned. Pass nullptr before it is destroyed, which also ends the verifying state
// that DoingRecalcVerify reports.
void TXlsFile::SetUnsupportedFormulaList(TUnsupportedFormulaList* list) { unsupportedFormulas_ = list; }

void TXlsFile::SetUnsupportedFormulaCellAddress(const TCellAddress& address) {
  unsupportedCellAddress_ = address;
}

// --- user-defined functions ---

void TXlsFile::AddUserDefinedFunction(TUserDefinedFunctionLocation location,
                                      std::unique_ptr<TUserDefinedFunction> function) {
  AddUserDefinedFunction(TUserDefinedFunctionScope::Local, location, std::move(function));
}

void TXlsFile::AddUserDefinedFunction(TUserDefinedFunctionScope scope, TUserDefinedFunctionLocation location,
                                      std::unique_ptr<TUserDefinedFunction> function) {
  // Wrapped before the lock is taken, so the lock covers just the insertion. With a scope that is
  // neither Local nor Global, the function is destroyed on return.
  auto container = std::make_unique<TUserDefinedFunctionContainer>(location, std::move(function));
  if (scope == TUserDefinedFunctionScope::Local) {
    customFormulas_->Add(std::move(container));
  } else if (scope == TUserDefinedFunctionScope::Global) {
    std::lock_guard<std::mutex> guard(GlobalFunctionsLock());
    GlobalFunctions().Add(std::move(container));
  }
}

bool TXlsFile::RemoveUserDefinedFunction(const std::u16string& name) {
  return RemoveUserDefinedFunction(TUserDefinedFunctionScope::Local, name);
}

bool TXlsFile::RemoveUserDefinedFunction(TUserDefinedFunctionScope scope, const std::u16string& name) {
  if (scope == TUserDefinedFunctionScope::Local) return customFormulas_->Remove(name);
  if (scope != TUserDefinedFunctionScope::Global) return false;
  std::lock_guard<std::mutex> guard(GlobalFunctionsLock());
  return GlobalFunctions().Remove(name);
}

void TXlsFile::ClearUserDefinedFunctions() { ClearUserDefinedFunctions(TUserDefinedFunctionScope::Local); }

// Neither scope touches the built-in add-ins, which are still found afterwards. Clearing Global
// takes the functions away from every workbook of the process.
void TXlsFile::ClearUserDefinedFunctions(TUserDefinedFunctionScope scope) {
  if (scope == TUserDefinedFunctionScope::Local) {
    customFormulas_->Clear();
  } else if (scope == TUserDefinedFunctionScope::Global) {
    std::lock_guard<std::mutex> guard(GlobalFunctionsLock());
    GlobalFunctions().Clear();
  }
}

// The first match wins: built-in add-ins, then this workbook's functions, then the global ones. A
// local function thus hides a global one of the same name, but cannot replace an add-in. The lock
// is taken only when the first two searches fail.
TUserDefinedFunctionContainer* TXlsFile::FindUserDefinedFunction(const std::u16string& name) {
  if (TUserDefinedFunctionContainer* found = BuiltInAddIns().GetValue(name)) return found;
  if (TUserDefinedFunctionContainer* found = customFormulas_->GetValue(name)) return found;
  std::lock_guard<std::mutex> guard(GlobalFunctionsLock());
  return GlobalFunctions().GetValue(name);
}

TUserDefinedFunction* TXlsFile::GetUserDefinedFunction(const std::u16string& name) {
  TUserDefinedFunctionContainer* found = FindUserDefinedFunction(name);
  return found == nullptr ? nullptr : found->Function.get();
}

// Searches in the same order as FindUserDefinedFunction, but by display name.
TUserDefinedFunctionContainer* TXlsFile::GetUserDefinedFunctionFromDisplayName(const std::u16string& name) {
  if (TUserDefinedFunctionContainer* found = BuiltInAddIns().GetValueFromDisplayName(name)) return found;
  if (TUserDefinedFunctionContainer* found = customFormulas_->GetValueFromDisplayName(name)) return found;
  std::lock_guard<std::mutex> guard(GlobalFunctionsLock());
  return GlobalFunctions().GetValueFromDisplayName(name);
}

bool TXlsFile::IsDefinedFunction(const std::u16string& name, TUserDefinedFunctionLocation& location) {
  TUserDefinedFunctionContainer* found = FindUserDefinedFunction(name);
  // Written only on success; for an unknown name the caller's variable keeps its value.
  if (found != nullptr) location = found->Location;
  return found != nullptr;
}

TFormulaValue TXlsFile::EvaluateUserDefinedFunction(const std::u16string& name,
                                                    const TUdfEventArgs& arguments,
                                                    std::span<const TFormulaValue> parameters) {
  TUserDefinedFunction* function = GetUserDefinedFunction(name);
  // An unknown name becomes the #NAME? error as the formula's result, not an exception.
  if (function == nullptr) return TFormulaValue(TTbnFormulaErrorValue::ErrName);
  // The global lock was released when the lookup returned. Holding it here would deadlock a
  // function that registers or looks up another one, since that mutex is not recursive.
  return function->Evaluate(arguments, parameters);
}

}  // namespace tabulon
