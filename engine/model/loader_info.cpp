/*
 * Links a record to the ones read just before it: setters and public fields note the last formula,
 * link and record id, and the Require, Take and Joins calls check or use up that state, so they
 * have to run before the next note overwrites it.
 */
#include "engine/model/loader_info.h"

#include "engine/core/xls_messages.h"
#include "engine/formula/table_record.h"
#include "engine/records/base_record.h"
#include "engine/records/carried_records.h"

namespace tabulon {

bool IsQueryTableRecordId(std::int32_t id) { return TQSIRecord::IsQuery(id); }

TLoaderInfo::TLoaderInfo() = default;
TLoaderInfo::~TLoaderInfo() = default;
TLoaderInfo::TLoaderInfo(TLoaderInfo&&) noexcept = default;
TLoaderInfo& TLoaderInfo::operator=(TLoaderInfo&&) noexcept = default;

void TLoaderInfo::KeepTableForCell(std::int32_t row, std::int32_t col, std::unique_ptr<TTableRecord> table) {
  waitingTables_.try_emplace({row, col}, std::move(table));
}

std::unique_ptr<TTableRecord> TLoaderInfo::TakeTableForCell(std::int32_t row, std::int32_t col) {
  if (waitingTables_.empty()) return nullptr;
  const auto found = waitingTables_.find({row, col});
  if (found == waitingTables_.end()) return nullptr;
  // The table is moved out before the erase, which destroys the map node and whatever it still
  // owns.
  std::unique_ptr<TTableRecord> table = std::move(found->second);
  waitingTables_.erase(found);
  return table;
}

TShrFmlaRecordList& TLoaderInfo::MakeShrFmlas() {
  shrFmlas_ = std::make_unique<TShrFmlaRecordList>();
  return *shrFmlas_;
}

TCellRecord& TLoaderInfo::RequireLastFormula() const {
  if (lastFormula_ == nullptr) XlsMessages::ThrowException(XlsErr{4});
  return *lastFormula_;
}

void TLoaderInfo::CellLoaded(std::int32_t row, std::int32_t col) {
  if (lastFormula_ != nullptr && row == lastFormulaRow_ && col == lastFormulaCol_) lastFormula_ = nullptr;
}

void TLoaderInfo::CellSentToVirtualReader() { lastFormula_ = nullptr; }

TBaseRecord& TLoaderInfo::RequireHLinkForTooltip() const {
  if (LastId != 0x01B8 || LastHLink == nullptr) XlsMessages::ThrowException(XlsErr{4});
  return *LastHLink;
}

bool TLoaderInfo::JoinsQueryTable(std::int32_t id) {
  // Once false, the flag stays false here until a caller sets InQueryTable again. LastId must
  // still hold the previous record's id, so call this before SetLastId.
  InQueryTable = InQueryTable && IsQueryTableRecordId(id) && IsQueryTableRecordId(LastId);
  return InQueryTable;
}

}  // namespace tabulon
