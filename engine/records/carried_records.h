#pragma once
// Records the engine does not model, kept as read and written back unchanged; the classes come from
// the table in carried_records.def. Those that read a field or two live beside the records of
// their kind and derive from TTypedRawRecord as well.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/records/base_record.h"
#include "engine/records/chart_base_record.h"

namespace tabulon {

// A raw record whose copies keep its class (Self takes identifier and body). Every typed raw
// record without fields of its own derives from it.
template <class Self, class Base = TxBaseRecord>
class TTypedRawRecord : public Base {
 public:
  using Base::Base;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override {
    return std::make_unique<Self>(this->Id, this->Data);
  }
};

// A record of a chart substream kept as read (unknown identifiers above 0x1000), and the base of
// the typed chart records; it may hold a BEGIN block as children.
class TxChartBaseRecord : public TTypedRawRecord<TxChartBaseRecord, TChartBaseRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
};

// Bases of the pivot-table records and of the records that describe ranges.
class TPivotTableRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
};
class TRangeRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
};

#define TABULON_CARRIED(Name, Base, ...)                  \
  class Name final : public TTypedRawRecord<Name, Base> { \
   public:                                                \
    using TTypedRawRecord<Name, Base>::TTypedRawRecord;   \
  };
#define TABULON_CARRIED_OWN(Name, ...)
#include "engine/records/carried_records.def"
#undef TABULON_CARRIED
#undef TABULON_CARRIED_OWN

// Opens a query table for the records that follow it.
class TQSIRecord final : public TTypedRawRecord<TQSIRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  // The identifiers that may belong to a query table.
  static bool IsQuery(std::int32_t id);
};

// The used area of a sheet as read; a save writes one computed from the cells instead.
class TDimensionsRecord final : public TTypedRawRecord<TDimensionsRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;
  std::int64_t FirstRow() const { return GetCardinal(0); }
  // The last used row (column) plus one.
  std::int64_t LastRow() const { return GetCardinal(4); }
  std::int32_t FirstCol() const { return GetWord(8); }
  std::int32_t LastCol() const { return GetWord(10); }
};

// The UNITS record of a chart sheet, written from the value the chart keeps.
struct TUnitsRecord {
  static void SaveRecord(IDataStream& stream, std::int32_t value);
};

struct TCarriedRecords {
  // The record of the table's class for the identifier, taking over body and chain; none for an
  // identifier the table does not list.
  static std::unique_ptr<TxBaseRecord> Create(std::int32_t id, std::vector<std::uint8_t> data,
                                              std::unique_ptr<TContinueRecord>& continueChain);
  // Every identifier the table lists, in table order.
  static std::span<const std::uint16_t> AllIds();
};

}  // namespace tabulon
