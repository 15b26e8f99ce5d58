#pragma once
// A set of workbooks that refer to each other and recalculate together.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/root_object.h"

namespace tabulon {

class TExcelFile;
class TUnsupportedFormulaList;

// Asks the handler for a workbook the workspace does not hold yet.
class TLoadLinkedFileEventArgs : public TTabulonObject {
 public:
  explicit TLoadLinkedFileEventArgs(std::u16string fileName) : FileName(std::move(fileName)) {}
  const std::u16string FileName;
  // The handler puts the opened workbook here; the workspace keeps it.
  std::unique_ptr<TExcelFile> Workbook;
};

class TWorkspace : public TTabulonObject {
 public:
  TWorkspace();
  ~TWorkspace() override;
  TWorkspace(const TWorkspace&) = delete;
  TWorkspace& operator=(const TWorkspace&) = delete;

  // Not owned. Core error 144 when the name or the workbook is already there.
  void Add(const std::u16string& name, TExcelFile* workbook);
  // Null for an unknown name.
  TExcelFile* Get_Item(const std::u16string& name) const;
  // The workbook of the name, asking the load-linked-file event for one when there is none; null
  // when the handler gives none.
  TExcelFile* GetLinkedFile(const std::u16string& name);

  void Recalc(bool forced);
  // The formulas that could not be evaluated; the caller owns the list.
  std::unique_ptr<TUnsupportedFormulaList> RecalcAndVerify();

  std::function<void(TWorkspace& sender, TLoadLinkedFileEventArgs& e)> LoadLinkedFile;
  virtual void OnLoadLinkedFile(TLoadLinkedFileEventArgs& e) {
    if (LoadLinkedFile) LoadLinkedFile(*this, e);
  }

 private:
  void InternalRecalc(bool forced, TUnsupportedFormulaList* list);
  static void PrepareFile(TExcelFile& workbook);

  // By upper-cased name.
  std::unordered_map<std::u16string, TExcelFile*> byName_;
  std::vector<TExcelFile*> workbooks_;
  // Workbooks the load-linked-file handler gave.
  std::vector<std::unique_ptr<TExcelFile>> loaded_;
};

}  // namespace tabulon
