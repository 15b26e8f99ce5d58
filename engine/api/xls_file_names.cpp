// Defined names through the workbook's formula walk (which names formulas use, deleting names,
// dropping names that point into other files), and counts of the active sheet's lists.
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_list.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/data_validation.h"
#include "engine/model/deleted_ranges.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/name_reference_walk.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"

namespace tabulon {

namespace {

class TLocalSheets final : public ILocalSheets {
 public:
  explicit TLocalSheets(const TReferences& refs) : refs_(refs) {}
  bool IsLocalSheet(std::int32_t externSheet) override { return refs_.IsLocalSheet(externSheet); }

 private:
  const TReferences& refs_;
};

bool HoldsText(const TFutureStorage* storage, std::u16string_view text) {
  if (storage == nullptr) return false;
  for (std::int32_t i = 0; i < storage->Get_Count(); ++i)
    if (storage->Get_Item(i)->Xml.find(text) != std::u16string::npos) return true;
  return false;
}

[[noreturn]] void RaiseKeptCount(const char16_t* what) {
  throw ETabulonException(u"Counting the " + std::u16string(what) +
                          u" of a sheet kept as read from an Open XML file is not supported yet.");
}

}  // namespace

// --- Defined names ---

void TXlsFile::DeleteNamedRange(std::int32_t index) {
  CheckWorkbook();
  TNameRecordList& names = workbook_->Globals().Get_Names();
  CheckRange(index, 1, names.Get_Count(), TbnParam::NamedRangeIndex);
  TWorkbookNameWalker walker(*workbook_);
  names.DeleteName(index - 1, walker);
  Set_NeedsRecalc(true);
}

std::vector<bool> TXlsFile::GetUsedNamedRanges() {
  CheckWorkbook();
  TWorkbookNameWalker walker(*workbook_);
  const std::unique_ptr<TDeletedRanges> used = walker.FindUnreferencedRanges(-1, 0);
  std::vector<bool> result(static_cast<std::size_t>(used->Get_NamesCount()));
  for (std::int32_t i = 0; i < used->Get_NamesCount(); ++i)
    result[static_cast<std::size_t>(i)] = used->Referenced(i);
  return result;
}

// --- Recalculation ---

void TXlsFile::ConvertExternalNamesToRefErrors() {
  CheckWorkbook();
  TWorkbookGlobals& globals = workbook_->Globals();
  TLocalSheets local(globals.Get_References());
  TWorkbookNameWalker walker(*workbook_);
  // Only names that reach into another file: a 3-D reference to this workbook's own sheets is no
  // external reference, and nearly every range name is stored as one.
  globals.Get_Names().DeleteNamesToRefErrors(
      [&local](const TNameRecord& name) {
        TParsedTokenList* tokens = name.EvaluableTokens();
        return tokens != nullptr && TTokenManipulator::HasExternLinks(*tokens, &local);
      },
      walker);
  Set_NeedsRecalc(true);
}

// --- Counts of the active sheet ---

std::int32_t TXlsFile::Get_DataValidationCount() {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  if (sheet.XlsxKeep != nullptr && sheet.XlsxKeep->Slot(TXlsxSheetSlot::DataValidations) != nullptr)
    RaiseKeptCount(u"data validations");
  return sheet.DataValidation->Count();
}

std::int32_t TXlsFile::Get_HyperLinkCount() {
  CheckWorkbook();
  return ActiveSheetModel().HLinks->Count();
}

std::int32_t TXlsFile::Get_ConditionalFormatCount() {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  std::int32_t count = 0;
  if (sheet.XlsxKeep != nullptr) {
    // The newer rules of an extension list merge into these blocks or add their own.
    if (HoldsText(sheet.XlsxKeep->Extensions.get(), u"conditionalFormattings") ||
        HoldsText(sheet.ExtLst.get(), u"conditionalFormattings"))
      RaiseKeptCount(u"conditional formats of an extension list");
    if (const TFutureStorage* kept = sheet.XlsxKeep->Slot(TXlsxSheetSlot::ConditionalFormatting))
      count += kept->Get_Count();
  }
  return count + sheet.ConditionalFormatList->Get_Count();
}

}  // namespace tabulon
