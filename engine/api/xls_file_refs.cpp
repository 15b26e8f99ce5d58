// External references, add-in names and defined names of the workbook object: what the formula
// parser and evaluator ask the workbook while they read and calculate formula text.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/workspace.h"
#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/cell_list.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"

namespace tabulon {

namespace {

constexpr char16_t kRangeChar = u':';

// The references as the token walker asks them: which entries stay inside this workbook.
class TRefsLocalSheets final : public ILocalSheets {
 public:
  explicit TRefsLocalSheets(const TReferences& refs) : refs_(refs) {}
  bool IsLocalSheet(std::int32_t externSheet) override { return refs_.IsLocalSheet(externSheet); }

 private:
  const TReferences& refs_;
};

// Digits alone, few enough for a book position.
bool IsLinkNumber(const std::u16string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// A file named without folders, as workspace members are.
std::u16string RefsFileOnly(const std::u16string& fileName) {
  const std::size_t slash = fileName.find_last_of(u"\\/");
  return slash == std::u16string::npos ? fileName : fileName.substr(slash + 1);
}

}  // namespace

// --- Sheet texts ---

bool TXlsFile::GetExternalFileLink(const std::u16string& sheetText, std::u16string& fileName,
                                   std::u16string& sheetPart) {
  fileName.clear();
  sheetPart = sheetText;
  const std::size_t close = sheetText.rfind(u']');
  if (close == std::u16string::npos) return false;
  const std::size_t open = sheetText.rfind(u'[', close);
  if (open == std::u16string::npos) return false;
  // The formula reader has already undone the doubled quotes of a quoted text; doing it again
  // would change file names that hold two quotes in a row.
  fileName = sheetText.substr(0, open) + sheetText.substr(open + 1, close - open - 1);
  sheetPart = sheetText.substr(close + 1);
  return true;
}

std::vector<std::u16string> TXlsFile::SplitSheetNames(const std::u16string& sheets) {
  std::vector<std::u16string> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = sheets.find(kRangeChar, start);
    names.push_back(sheets.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) break;
    start = at + 1;
  }
  if (names.size() > 2) TTbnMessages::ThrowException(TbnErr{26}, {sheets});
  return names;
}

void TXlsFile::GetExternSheetIndexes(const std::u16string& sheets, std::int32_t& firstSheet,
                                     std::int32_t& lastSheet) {
  CheckWorkbook();
  const std::vector<std::u16string> names = SplitSheetNames(sheets);
  firstSheet = GetSheetIndex(names.front(), true);
  lastSheet = GetSheetIndex(names.back(), true);
}

bool TXlsFile::LocalSheetSpan(const std::u16string& sheets, bool allowSpan, bool emptyMeansMacroSheet,
                              std::int32_t& first, std::int32_t& last) {
  const std::vector<std::u16string> names = SplitSheetNames(sheets);
  if (names.size() > 1 && !allowSpan) TTbnMessages::ThrowException(TbnErr{26}, {sheets});
  if (names.front().empty()) {
    if (emptyMeansMacroSheet) {
      first = last = kNoSheet;
      return true;
    }
    CheckActiveSheet();
    first = last = activeSheet_ - 1;
    return true;
  }
  if (!workbook_->FindSheet(names.front(), first)) return false;
  last = first;
  if (names.size() > 1 && !workbook_->FindSheet(names.back(), last))
    TTbnMessages::ThrowException(TbnErr{9}, {names.back()});
  // A span typed backwards covers the same sheets.
  if (last < first) std::swap(first, last);
  return true;
}

void TXlsFile::WithFormulaEntriesTakenBackIfRefused(const std::function<void()>& edit) {
  TWorkbookGlobals& globals = workbook_->Globals();
  TFormulaEntriesMark entries(globals.Get_References(), globals.Get_Names());
  try {
    edit();
  } catch (...) {
    entries.TakeBack();
    throw;
  }
}

// --- External-sheet entries ---
// These serve the formula reader, also while a file is being loaded: no open-workbook check.

std::int32_t TXlsFile::GetExternSheet(const std::u16string& sheets, bool readingXlsx, bool isCFOrDV,
                                      bool isMacroSheet) {
  TWorkbookGlobals& g = workbook_->Globals();
  TReferences& refs = g.Get_References();
  std::u16string file, sheetPart;
  if (!GetExternalFileLink(sheets, file, sheetPart)) {
    std::int32_t first = 0, last = 0;
    // A sheet that does not exist is kept as a reference to a deleted sheet (#REF! when evaluated).
    if (!LocalSheetSpan(sheets, true, readingXlsx && isMacroSheet, first, last)) first = last = kDeletedSheet;
    return refs.AddSheet(g.Get_SheetCount(), first, last);
  }
  bool isLocal = false;
  std::int32_t localSheet = -1;
  return GetExternSheet(sheets, true, readingXlsx, isCFOrDV, isMacroSheet, isLocal, localSheet);
}

std::int32_t TXlsFile::GetExternSheet(const std::u16string& sheets, bool allowSpan, bool readingXlsx, bool,
                                      bool isMacroSheet, bool& isLocal, std::int32_t& localSheet) {
  isLocal = false;
  localSheet = -1;
  TWorkbookGlobals& g = workbook_->Globals();
  TReferences& refs = g.Get_References();
  std::u16string file, sheetPart;
  if (GetExternalFileLink(sheets, file, sheetPart)) {
    if (file.empty()) return -1;
    const std::vector<std::u16string> names = SplitSheetNames(sheetPart);
    if (names.size() > 1 && !allowSpan) TTbnMessages::ThrowException(TbnErr{26}, {sheets});
    // Open XML numbers the other files of a package ("[1]Sheet1"): link n is book n, and "[0]" this
    // workbook. Any formula text names this workbook's own names so ("[0]!Name"), where a local name
    // of the formula's sheet hides the bare one.
    const bool ownNames = file == u"0" && sheetPart.empty();
    if ((readingXlsx && IsLinkNumber(file)) || ownNames) {
      std::int32_t book = 0;
      for (char16_t c : file) book = book * 10 + (c - u'0');
      if (book != 0 && !refs.IsLocal(book))
        return refs.AddSheetFromXlsxFile(book, names.front(), names.back());
      // "[0]!Name": a name of this workbook's own, on no sheet.
      if (sheetPart.empty()) {
        isLocal = true;
        return refs.AddSheet(g.Get_SheetCount(), kNoSheet, kNoSheet);
      }
      std::int32_t first = 0, last = 0;
      if (!LocalSheetSpan(sheetPart, allowSpan, isMacroSheet, first, last)) return -1;
      isLocal = true;
      localSheet = first == kNoSheet ? -1 : first;
      return refs.AddSheet(g.Get_SheetCount(), first, last);
    }
    // The file's SUPBOOK comes after this workbook's own, as files written by others have it.
    refs.EnsureLocalSupBook(g.Get_SheetCount());
    return refs.AddSheetFromExternalFile(file, names.front(), names.back());
  }
  std::int32_t first = 0, last = 0;
  if (LocalSheetSpan(sheets, allowSpan, readingXlsx && isMacroSheet, first, last)) {
    isLocal = true;
    localSheet = first == kNoSheet ? -1 : first;
    return refs.AddSheet(g.Get_SheetCount(), first, last);
  }
  // No sheet of that name: a workbook of the workspace by its file name ("Book2.xls!Name").
  if (Workspace != nullptr && Workspace->Get_Item(RefsFileOnly(sheets)) != nullptr) {
    refs.EnsureLocalSupBook(g.Get_SheetCount());
    return refs.AddSheetFromExternalFile(sheets, std::u16string(), std::u16string());
  }
  // A name on a sheet that does not exist cannot be resolved.
  return -1;
}

std::int32_t TXlsFile::AddSheetRef(std::int32_t sheetCode) {
  TWorkbookGlobals& g = workbook_->Globals();
  // Codes kNoSheet and up stand for no sheet of this workbook (macro names use them).
  if (sheetCode < kNoSheet) CheckSheet(sheetCode);
  const std::int32_t sheet = sheetCode >= kNoSheet ? sheetCode : sheetCode - 1;
  return g.Get_References().AddSheet(g.Get_SheetCount(), sheet);
}

// --- Add-in and external names ---

void TXlsFile::EnsureAddInExternalName(const std::u16string& name, std::int32_t& externSheet,
                                       std::int32_t& nameIndex) {
  TWorkbookGlobals& g = workbook_->Globals();
  TReferences& refs = g.Get_References();
  // Entries of this workbook's own SUPBOOK come first in files made by others.
  refs.EnsureLocalSupBook(g.Get_SheetCount());
  externSheet = refs.AddAddinExternalName(name, nameIndex);
}

void TXlsFile::EnsureAddInInternalName(const std::u16string& name, bool isFuture, std::int32_t& nameIndex) {
  nameIndex = workbook_->Globals().Get_Names().AddAddin(name, isFuture);
}

std::int32_t TXlsFile::EnsureExternName(std::int32_t externSheet, const std::u16string& name) {
  TReferences& refs = workbook_->Globals().Get_References();
  if (externSheet < 0 || externSheet >= refs.Get_ExternRefsCount()) return -1;
  const TExternRef& entry = refs.ExternRefs.Get_Item(externSheet);
  // Only a name of another file, on one sheet or the whole book, can be made here.
  if (refs.IsLocal(entry.SupBook) || refs.IsAddin(entry.SupBook) || entry.FirstSheet != entry.LastSheet)
    return -1;
  return refs.EnsureExternName(externSheet, name);
}

// --- Links to other files ---

namespace {

// The SUPBOOK positions that name another file, in order.
std::vector<std::int32_t> LinkBooks(const TReferences& refs) {
  std::vector<std::int32_t> books;
  for (std::int32_t i = 0; i < refs.Supbooks.Get_Count(); ++i) {
    const TSupBookRecord* book = refs.Supbooks.Get_Item(i);
    if (!book->Get_IsLocal() && !book->Get_IsAddin() && !book->BookName().empty()) books.push_back(i);
  }
  return books;
}

}  // namespace

std::int32_t TXlsFile::Get_LinkCount() {
  CheckWorkbook();
  return static_cast<std::int32_t>(LinkBooks(workbook_->Globals().Get_References()).size());
}

std::u16string TXlsFile::GetLink(std::int32_t index) {
  CheckWorkbook();
  const TReferences& refs = workbook_->Globals().Get_References();
  const std::vector<std::int32_t> books = LinkBooks(refs);
  CheckRange(index, 1, static_cast<std::int32_t>(books.size()), TbnParam::Index);
  return refs.BookName(books[static_cast<std::size_t>(index) - 1]);
}

void TXlsFile::SetLink(std::int32_t index, const std::u16string& fileName) {
  CheckWorkbook();
  TReferences& refs = workbook_->Globals().Get_References();
  const std::vector<std::int32_t> books = LinkBooks(refs);
  CheckRange(index, 1, static_cast<std::int32_t>(books.size()), TbnParam::Index);
  refs.Supbooks.Get_Item(books[static_cast<std::size_t>(index) - 1])->SetBookName(fileName);
}

// --- Defined names for the formula engine ---

TParsedTokenList* TXlsFile::GetNamedRangeData(std::int32_t nameIndex, bool& outOfRange, bool& isAddin,
                                              std::u16string& addinName) {
  TNameRecordList& names = workbook_->Globals().Get_Names();
  isAddin = false;
  addinName.clear();
  outOfRange = nameIndex < 1 || nameIndex > names.Get_Count();
  if (outOfRange) return nullptr;
  TNameRecord* name = names.Get_Item(nameIndex - 1);
  if (name->IsAddin()) {
    isAddin = true;
    addinName = name->Get_Name();
    return nullptr;
  }
  return name->EvaluableTokens();
}

bool TXlsFile::HasExternSheet(std::int32_t externSheet) {
  return workbook_->Globals().Get_References().HasEntry(externSheet, 0, 0);
}

bool TXlsFile::HasExternName(std::int32_t externSheet, std::int32_t nameIndex) {
  const TWorkbookGlobals& g = workbook_->Globals();
  return nameIndex > 0 && g.Get_References().HasEntry(externSheet, nameIndex, g.Get_Names().Get_Count());
}

TParsedTokenList* TXlsFile::GetNamedRangeData(std::int32_t externSheet, std::int32_t nameIndex,
                                              std::u16string& nameText, bool& isAddin,
                                              std::u16string& externBookName, std::int32_t& nameSheet) {
  const TReferences& refs = workbook_->Globals().Get_References();
  nameText.clear();
  externBookName.clear();
  isAddin = false;
  nameSheet = 0;
  if (refs.IsLocalSheet(externSheet)) {
    TNameRecordList& names = workbook_->Globals().Get_Names();
    if (nameIndex < 1 || nameIndex > names.Get_Count()) return nullptr;
    TNameRecord* name = names.Get_Item(nameIndex - 1);
    nameText = name->Get_Name();
    isAddin = name->IsAddin();
    nameSheet = name->Sheet + 1;
    return isAddin ? nullptr : name->EvaluableTokens();
  }
  const TExternNameInfo info = refs.GetExternName(externSheet, nameIndex);
  nameText = info.Name;
  isAddin = refs.IsAddinSheet(externSheet);
  if (!isAddin) {
    externBookName = info.BookName;
    nameSheet = info.SheetIndex;
  }
  return nullptr;
}

TCellValue TXlsFile::EvaluateNamedRange(std::int32_t nameIndex, std::int32_t sheet, TBaseAggregate* aggregate,
                                        TCalcState* calcState, TCalcStack calcStack) {
  bool outOfRange = false, isAddin = false;
  std::u16string addinName;
  TParsedTokenList* tokens = GetNamedRangeData(nameIndex, outOfRange, isAddin, addinName);
  if (tokens == nullptr || tokens->Get_IsEmpty()) return TCellValue();
  // A book-level name is evaluated from the active sheet.
  TWorkbookInfo context(this, sheet > 0 ? sheet : activeSheet_, 0, 0, 0, 0, false);
  std::unique_ptr<TCalcState> own;
  if (calcState == nullptr) {
    own = TCalcState::Create();
    calcState = own.get();
  }
  return TCellValue::FromFormulaValue(tokens->EvaluateAll(context, aggregate, *calcState, calcStack));
}

std::int32_t TXlsFile::AddEmptyName(const std::u16string& name, std::int32_t sheet, std::int32_t options) {
  std::unique_ptr<TNameRecord> record = TNameRecord::CreateTempName(name, sheet - 1);
  record->OptionFlags = options;
  std::int32_t position = -1;
  workbook_->Globals().Get_Names().AddNameIfNotExists(std::move(record), position);
  return position;
}

std::int32_t TXlsFile::FindNamedRange(const std::u16string& name, std::int32_t sheet) {
  CheckWorkbook();
  const std::int32_t position = workbook_->Globals().Get_Names().GetNamePos(sheet - 1, name);
  return position < 0 ? -1 : position + 1;
}

// The formula reader and writer reach the names through these.
std::int32_t TXlsFile::GetNamedRangeIndex(std::u16string_view name, std::int32_t sheet, bool searchGlobal) {
  return workbook_->Globals().Get_Names().GetNamedRangeIndex(name, sheet, searchGlobal);
}
std::u16string TXlsFile::GetNameText(std::int32_t index) {
  return workbook_->Globals().Get_Names().GetNameText(index);
}
std::int32_t TXlsFile::GetNameCount() { return workbook_->Globals().Get_Names().GetNameCount(); }
bool TXlsFile::IsAddinName(std::int32_t index) { return workbook_->Globals().Get_Names().IsAddinName(index); }
std::int32_t TXlsFile::GetNameSheet(std::int32_t index) {
  return workbook_->Globals().Get_Names().GetNameSheet(index);
}

// --- Formulas to values ---

void TXlsFile::ConvertFormulasToValues(bool onlyExternal) { ConvertFormulasToValues(onlyExternal, true); }

void TXlsFile::ConvertFormulasToValues(bool onlyExternal, bool recalculateFirst) {
  CheckWorkbook();
  CheckActiveSheet();
  if (recalculateFirst) Recalc(false);
  TCellList& cells = *ActiveSheetModel().Cells;
  TRefsLocalSheets local(workbook_->Globals().Get_References());
  const std::int32_t sheet = activeSheet_;
  for (std::int32_t row = GetRowCount(sheet); row >= 1; --row) {
    std::vector<std::int32_t> cols;
    for (std::int32_t i = 1;; ++i) {
      const std::int32_t col = ColFromIndex(sheet, row, i);
      if (col <= 0) break;
      cols.push_back(col);
    }
    for (auto it = cols.rbegin(); it != cols.rend(); ++it) {
      const TParsedTokenList* tokens = cells.GetFormulaTokens(row - 1, *it - 1);
      if (tokens == nullptr) continue;
      // A 3-D reference to a sheet of this workbook is no link to another file.
      if (onlyExternal) {
        std::unique_ptr<TParsedTokenList> walked = tokens->Clone(false, nullptr);
        if (!TTokenManipulator::HasExternLinks(*walked, &local)) continue;
      }
      std::int32_t xf = -1;
      const TCellValue value = GetCellValue(sheet, row, *it, xf);
      if (!value.IsFormula()) continue;
      cells.SetValue(row - 1, *it - 1, TCellValue::FromFormulaValue(value.AsFormula().Result), xf);
    }
  }
}

}  // namespace tabulon
