#pragma once
// Groups of sheet records the engine does not model: they are kept as read and written back at
// their place in the sheet.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "engine/core/root_object.h"
#include "engine/model/cell_list.h"
#include "engine/records/base_record_list.h"

namespace tabulon {

class IDataStream;
class TSheetInfo;
struct TSaveData;

inline constexpr std::int32_t kScenManId = 0x00AE;
inline constexpr std::int32_t kScenarioId = 0x00AF;
inline constexpr std::int32_t kSxViewId = 0x00B0;
inline constexpr std::int32_t kQsiId = 0x01AD;
inline constexpr std::int32_t kDConId = 0x0050;

// Copies of the records of source, made with the sheet context.
void CopyKeptRecords(const TMiscRecordList& source, TMiscRecordList& dest, TSheetInfo* sheetInfo);

class TScenarios : public TTabulonObject {
 public:
  std::unique_ptr<TBaseRecord> ScenMan;
  TMiscRecordList ScenarioList;

  std::unique_ptr<TScenarios> Clone(TSheetInfo* sheetInfo) const;
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  std::int64_t TotalSize() const;
};

class TPivotViewList : public TTabulonObject {
 public:
  TMiscRecordList PivotRecords;

  std::unique_ptr<TPivotViewList> Clone(TSheetInfo* sheetInfo) const;
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  std::int64_t TotalSize() const;
};

class TQueryTableList : public TTabulonObject {
 public:
  TMiscRecordList QueryRecords;

  std::unique_ptr<TQueryTableList> Clone(TSheetInfo* sheetInfo) const;
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  std::int64_t TotalSize() const;
};

// Nothing is written without the DCON record, whatever the list holds.
class TDConn : public TTabulonObject {
 public:
  std::unique_ptr<TBaseRecord> DCon;
  TMiscRecordList DConList;

  std::unique_ptr<TDConn> Clone(TSheetInfo* sheetInfo) const;
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  std::int64_t TotalSize() const;
};

}  // namespace tabulon
