/*
 * Copies, writes and measures groups of sheet records that are carried along as raw records. For
 * each group, Clone makes a deep copy in a sheet context, SaveToStream writes the records in their
 * stored order, and TotalSize gives the bytes they take. The last two must stay in step: a record
 * that one skips, the other must leave out too. The groups with a leading record of their own
 * write it before their list.
 */
#include "engine/model/kept_sheet_records.h"

#include <algorithm>

#include "platform/rtl/checked.h"

namespace tabulon {

void CopyKeptRecords(const TMiscRecordList& source, TMiscRecordList& dest, TSheetInfo* sheetInfo) {
  dest.CopyFrom(&source, sheetInfo);
}

namespace {

// An absent record counts as zero bytes, which lets the totals add an optional record without
// testing it first.
std::int64_t SizeOf(const std::unique_ptr<TBaseRecord>& record) { return record ? record->TotalSize() : 0; }

}  // namespace

std::unique_ptr<TScenarios> TScenarios::Clone(TSheetInfo* sheetInfo) const {
  auto result = std::make_unique<TScenarios>();
  result->ScenMan = TBaseRecord::Clone(ScenMan.get(), sheetInfo);
  CopyKeptRecords(ScenarioList, result->ScenarioList, sheetInfo);
  return result;
}

void TScenarios::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  // Without ScenMan the list is still written, and TotalSize likewise counts the list alone.
  if (ScenMan) ScenMan->SaveToStream(stream, saveData, 0);
  ScenarioList.SaveToStream(stream, saveData, 0);
}

std::int64_t TScenarios::TotalSize() const {
  return rtl::CheckedAdd(SizeOf(ScenMan), ScenarioList.Get_TotalSize());
}

std::unique_ptr<TPivotViewList> TPivotViewList::Clone(TSheetInfo* sheetInfo) const {
  auto result = std::make_unique<TPivotViewList>();
  CopyKeptRecords(PivotRecords, result->PivotRecords, sheetInfo);
  return result;
}

void TPivotViewList::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  PivotRecords.SaveToStream(stream, saveData, 0);
}

std::int64_t TPivotViewList::TotalSize() const { return PivotRecords.Get_TotalSize(); }

std::unique_ptr<TQueryTableList> TQueryTableList::Clone(TSheetInfo* sheetInfo) const {
  auto result = std::make_unique<TQueryTableList>();
  CopyKeptRecords(QueryRecords, result->QueryRecords, sheetInfo);
  return result;
}

void TQueryTableList::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  QueryRecords.SaveToStream(stream, saveData, 0);
}

std::int64_t TQueryTableList::TotalSize() const { return QueryRecords.Get_TotalSize(); }

// A list without its DCon is copied too, so the copy holds what the source holds even though
// neither would write it.
std::unique_ptr<TDConn> TDConn::Clone(TSheetInfo* sheetInfo) const {
  auto result = std::make_unique<TDConn>();
  result->DCon = TBaseRecord::Clone(DCon.get(), sheetInfo);
  CopyKeptRecords(DConList, result->DConList, sheetInfo);
  return result;
}

void TDConn::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  if (!DCon) return;
  DCon->SaveToStream(stream, saveData, 0);
  DConList.SaveToStream(stream, saveData, 0);
}

std::int64_t TDConn::TotalSize() const {
  // The same test as in SaveToStream: with no DCon the list is not written, so its bytes must not
  // be counted.
  if (!DCon) return 0;
  return rtl::CheckedAdd(SizeOf(DCon), DConList.Get_TotalSize());
}

}  // namespace tabulon
