/*
 * Keeps workbooks under case-insensitive names and recalculates them as one group. Formulas reach
 * another workbook by name through GetLinkedFile, which may load and add it while a recalculation
 * is running, so the list can grow during a run.
 */
#include "engine/api/workspace.h"
#include "engine/core/tbn_strings.h"

#include <algorithm>

#include "engine/core/excel_file.h"
#include "engine/core/tbn_messages.h"

namespace tabulon {

namespace {
constexpr TbnErr kAlreadyInWorkspace{144};
}  // namespace

TWorkspace::TWorkspace() = default;

TWorkspace::~TWorkspace() {
  // Workbooks added from outside must outlive the workspace, since their pointers are used here.
  // Loaded ones still exist, as members are destroyed after this body. One that has since joined
  // another workspace keeps its link.
  for (TExcelFile* w : workbooks_)
    if (w->Workspace == this) w->Workspace = nullptr;
}

void TWorkspace::Add(const std::u16string& name, TExcelFile* workbook) {
  // File names compare ignoring case, as formulas keep them in whatever case they were typed.
  const std::u16string key = String_ToUpperInvariant(name);
  // Both tests come before any change, so a refused workbook leaves the workspace as it was.
  if (byName_.contains(key) || std::find(workbooks_.begin(), workbooks_.end(), workbook) != workbooks_.end())
    TTbnMessages::ThrowException(kAlreadyInWorkspace, {name});
  byName_[key] = workbook;
  workbooks_.push_back(workbook);
  workbook->Workspace = this;
}

TExcelFile* TWorkspace::Get_Item(const std::u16string& name) const {
  const auto it = byName_.find(String_ToUpperInvariant(name));
  return it == byName_.end() ? nullptr : it->second;
}

TExcelFile* TWorkspace::GetLinkedFile(const std::u16string& name) {
  if (TExcelFile* known = Get_Item(name)) return known;
  TLoadLinkedFileEventArgs e(name);
  OnLoadLinkedFile(e);
  if (!e.Workbook) return nullptr;
  TExcelFile* workbook = e.Workbook.get();
  // Until Add succeeds the event object owns the workbook, so a refused one is freed with it.
  Add(name, workbook);
  loaded_.push_back(std::move(e.Workbook));
  // A file loaded during a run missed the preparing pass of InternalRecalc.
  PrepareFile(*workbook);
  return workbook;
}

void TWorkspace::PrepareFile(TExcelFile& workbook) {
  workbook.CleanFlags();
  workbook.SetRecalculating(true);
}

void TWorkspace::InternalRecalc(bool forced, TUnsupportedFormulaList* list) {
  // A linked file loaded during the run joins the list; iterate by index.
  struct TStopRecalculating {
    TWorkspace& self;
    // Runs when an evaluation throws as well, and covers files that joined during the run.
    ~TStopRecalculating() {
      for (TExcelFile* w : self.workbooks_) w->SetRecalculating(false);
    }
  } stop{*this};
  // All workbooks are prepared before the first is evaluated, because its formulas may refer to
  // any of the others.
  for (std::size_t i = 0; i < workbooks_.size(); ++i) PrepareFile(*workbooks_[i]);
  for (std::size_t i = 0; i < workbooks_.size(); ++i) workbooks_[i]->InternalRecalc(forced, list);
}

void TWorkspace::Recalc(bool forced) { InternalRecalc(forced, nullptr); }

std::unique_ptr<TUnsupportedFormulaList> TWorkspace::RecalcAndVerify() {
  auto list = std::make_unique<TUnsupportedFormulaList>();
  InternalRecalc(true, list.get());
  return list;
}

}  // namespace tabulon
