/*
 * Expands one list, record_ids.def, into several constant arrays by including it repeatedly under
 * different macro definitions. A pass leaves the macros it doesn't want empty, so an entry adds
 * nothing to the arrays of the other passes. The accessors at the end return views of these
 * arrays, which have static storage and therefore stay valid for the whole run.
 */
#include "engine/xls/record_id_table.h"

namespace tabulon {

namespace {

// The first pass gives a record its own named array of identifiers, since the span in its row
// needs storage to point at.
#define TABULON_XLS_RECORD(name, how, cls, side, notes, ...) \
  constexpr std::uint16_t kIds_##name[] = {__VA_ARGS__};
#define TABULON_XLS_VALUE(id, name, side)
#define TABULON_XLS_DROPPED(id, name)
#define TABULON_XLS_CHART(id, name, how, cls)
#include "engine/xls/record_ids.def"
#undef TABULON_XLS_RECORD

// The second pass stringizes the first four fields, passes notes through unchanged and turns the
// identifier array into a span.
constexpr TXlsRecordIdRow kRows[] = {
#define TABULON_XLS_RECORD(name, how, cls, side, notes, ...) {#name, #how, #cls, #side, notes, kIds_##name},
#include "engine/xls/record_ids.def"
#undef TABULON_XLS_RECORD
};

#undef TABULON_XLS_VALUE
#undef TABULON_XLS_DROPPED
#undef TABULON_XLS_CHART
// Empty from here on, so that the remaining passes skip the record entries.
#define TABULON_XLS_RECORD(name, how, cls, side, notes, ...)

constexpr std::uint16_t kValueIds[] = {
#define TABULON_XLS_VALUE(id, name, side) id,
#define TABULON_XLS_DROPPED(id, name)
#define TABULON_XLS_CHART(id, name, how, cls)
#include "engine/xls/record_ids.def"
#undef TABULON_XLS_VALUE
#undef TABULON_XLS_DROPPED
#undef TABULON_XLS_CHART
};

constexpr std::uint16_t kDroppedIds[] = {
#define TABULON_XLS_VALUE(id, name, side)
#define TABULON_XLS_DROPPED(id, name) id,
#define TABULON_XLS_CHART(id, name, how, cls)
#include "engine/xls/record_ids.def"
#undef TABULON_XLS_VALUE
#undef TABULON_XLS_DROPPED
#undef TABULON_XLS_CHART
};

constexpr std::uint16_t kChartIds[] = {
#define TABULON_XLS_VALUE(id, name, side)
#define TABULON_XLS_DROPPED(id, name)
#define TABULON_XLS_CHART(id, name, how, cls) id,
#include "engine/xls/record_ids.def"
#undef TABULON_XLS_VALUE
#undef TABULON_XLS_DROPPED
#undef TABULON_XLS_CHART
};

// Built from the same entries as kChartIds, so index i means the same record in both.
constexpr TXlsChartIdRow kChartRows[] = {
#define TABULON_XLS_VALUE(id, name, side)
#define TABULON_XLS_DROPPED(id, name)
#define TABULON_XLS_CHART(id, name, how, cls) {id, #name, #how, #cls},
#include "engine/xls/record_ids.def"
#undef TABULON_XLS_VALUE
#undef TABULON_XLS_DROPPED
#undef TABULON_XLS_CHART
};

#undef TABULON_XLS_RECORD

}  // namespace

std::span<const TXlsRecordIdRow> TXlsRecordIdTable::Rows() { return kRows; }
std::span<const std::uint16_t> TXlsRecordIdTable::ValueIds() { return kValueIds; }
std::span<const std::uint16_t> TXlsRecordIdTable::DroppedIds() { return kDroppedIds; }
std::span<const std::uint16_t> TXlsRecordIdTable::ChartIds() { return kChartIds; }
std::span<const TXlsChartIdRow> TXlsRecordIdTable::ChartRows() { return kChartRows; }

}  // namespace tabulon
