#pragma once
// The workbook's defined names: NAME records in file order, whose positions formulas store, with a
// cache that finds a name by text and scope without scanning. Formula text and formula bytes reach
// it through INameRecordList.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/formula/formula_lookups.h"
#include "engine/formula/name_record.h"
#include "engine/records/base_record_list.h"

namespace tabulon {

class TWorkbookGlobals;
class TNameRecordList;
class TDeletedRanges;

// What only the workbook can do for a name clean-up: walk every formula. The workbook implements it
// with the reference walkers.
class INameReferenceWalker {
 public:
  virtual ~INameReferenceWalker() = default;
  // The names formulas use, outside the sheets firstSheet .. firstSheet + count - 1.
  virtual std::unique_ptr<TDeletedRanges> FindUnreferencedRanges(std::int32_t firstSheet,
                                                                 std::int32_t count) = 0;
  // Renumbers every name reference by the deleted names before it.
  virtual void UpdateDeletedRanges(std::int32_t firstSheet, std::int32_t count, TDeletedRanges& deleted) = 0;
};

class TNameCache : public TTabulonObject {
 public:
  bool IndexesValid = true;
  // Not owned; by text (locale order ignoring case), then by scope.
  std::vector<TNameRecord*> SortedNames;

  static int CompareText(std::u16string_view a, std::u16string_view b);
  // The position found, or -(insertion point) - 1. anyScope takes any name with the text.
  std::int32_t FindNearest(std::u16string_view text, std::int32_t scope, bool anyScope) const;
  std::int32_t IndexOfInFList(std::u16string_view text, std::int32_t scope) const;
  std::int32_t IndexOfInFList(const TNameRecord* record) const;
  std::int32_t GetNamePos(TNameRecordList& list, const TNameRecord* record);
  std::int32_t IndexOf(TNameRecordList& list, std::u16string_view text, std::int32_t scope);
  TNameRecord* GetName(std::u16string_view text, std::int32_t scope) const;
  bool NameAlreadyExistsInGlobal(const TNameRecord* record, std::u16string_view text) const;
  // A workbook-level name whose text another workbook-level name has becomes "ref?" n "_" text.
  void EnsureUniqueGlobalName(TNameRecord* record);
  void Add(TNameRecord* record);
  // Re-files a record whose scope has just changed.
  void AdaptSheetChanged(TNameRecord* record);
  void OnAdd(TNameRecord* record, bool atEnd);
  void OnDelete(TNameRecord* record, bool atEnd);
  // Calls back with the list position of every name with the text until the callback answers true.
  void Process(TNameRecordList& list, std::u16string_view text,
               const std::function<bool(std::int32_t)>& callback);

 private:
  void Remove(const TNameRecord* record);
};

class TNameRecordList : public TBaseRecordList<TNameRecord>, public INameRecordList {
 public:
  explicit TNameRecordList(TWorkbookGlobals* globals);
  ~TNameRecordList() override;

  TNameCache& Get_Cache() { return cache_; }
  TWorkbookGlobals* Get_Globals() const { return globals_; }

  void UpdateIndexes();
  TNameRecord* GetName(std::int32_t scope, std::u16string_view text) const {
    return cache_.GetName(text, scope);
  }
  std::int32_t GetNamePos(std::int32_t scope, std::u16string_view text) {
    return cache_.IndexOf(*this, text, scope);
  }
  bool NameAlreadyExistsInLocal(std::int32_t scope, std::u16string_view text) const {
    return cache_.GetName(text, scope) != nullptr;
  }
  // False, with the position of the name already there, when the text and scope exist; the record
  // is then dropped.
  bool AddNameIfNotExists(std::unique_ptr<TNameRecord> record, std::int32_t& position);
  // The add-in name of the function (any letter case), appended when missing.
  std::int32_t AddAddin(const std::u16string& functionName, bool hiddenFunction);
  // The comment goes to the first name of that text without one.
  void AddComment(const TNameCmtRecord& comment);
  void Process(std::u16string_view text, const std::function<bool(std::int32_t)>& callback) {
    cache_.Process(*this, text, callback);
  }
  // XlsErr 31 outside the list. The name keeps its place but loses its formula.
  void ClearName(std::int32_t position);
  void ArrangeInsertSheets(TNameRecord& record, std::int32_t firstSheet, std::int32_t count);
  // A built-in name makes the workbook drop its COUNTRY record.
  static void CheckInternalNames(std::int32_t optionFlags, TWorkbookGlobals& globals);

  // Clean-ups through the workbook's formula walker. Names still used by a formula survive:
  // DeleteName then only clears the formula, DeleteSheets makes the name workbook-level.
  void DeleteName(std::int32_t position, INameReferenceWalker& walker);
  void CleanUnusedNames(INameReferenceWalker& walker);
  void DeleteSheets(std::int32_t firstSheet, std::int32_t count, INameReferenceWalker& walker);
  // Deletes every name that which picks, whatever refers to it; those references become #REF!.
  void DeleteNamesToRefErrors(const std::function<bool(const TNameRecord&)>& which,
                              INameReferenceWalker& walker);

  // INameRecordList
  std::int32_t GetNamedRangeIndex(std::u16string_view name, std::int32_t sheet, bool searchGlobal) override;
  std::u16string GetNameText(std::int32_t index) override { return Get_Item(index)->Get_Name(); }
  std::int32_t GetNameCount() override { return Get_Count(); }
  bool IsAddinName(std::int32_t index) override { return Get_Item(index)->IsAddin(); }
  std::int32_t GetNameSheet(std::int32_t index) override { return Get_Item(index)->Sheet + 1; }

 protected:
  void OnAdd(TNameRecord* record, std::int32_t index) override;
  void OnDelete(TNameRecord* record, std::int32_t index) override;

 private:
  void CheckPosition(std::int32_t position) const;
  // Deletes the record at position and records it in deleted.
  void DeleteAt(std::int32_t position, TDeletedRanges& deleted);

  TWorkbookGlobals* globals_;
  TNameCache cache_;
};

}  // namespace tabulon
