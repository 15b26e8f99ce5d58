#pragma once
// The identifier table of the binary workbook loader (record_ids.def) as data, for the code that
// lists or checks what the loader understands.
#include <cstdint>
#include <span>

namespace tabulon {

struct TXlsRecordIdRow {
  const char* Name;
  // Typed, Cell, Own, Raw, Kept or Refused (see record_ids.def).
  const char* How;
  const char* Class;
  // W, S, WS or None.
  const char* Side;
  const char* Notes;
  std::span<const std::uint16_t> Ids;
};

// A record of a chart substream: Typed (the class's loading constructor) or Own.
struct TXlsChartIdRow {
  std::uint16_t Id;
  const char* Name;
  const char* How;
  const char* Class;
};

struct TXlsRecordIdTable {
  // The records LoadRecord builds, in table order.
  static std::span<const TXlsRecordIdRow> Rows();
  // Records whose body goes to the dispatcher as a value.
  static std::span<const std::uint16_t> ValueIds();
  static std::span<const std::uint16_t> DroppedIds();
  // The records LoadChartRecord knows.
  static std::span<const std::uint16_t> ChartIds();
  static std::span<const TXlsChartIdRow> ChartRows();
};

}  // namespace tabulon
