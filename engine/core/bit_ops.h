#pragma once
// Little-endian access to binary record bodies, counters kept inside them, bit packing, reads
// across continuation pieces, and the binary grid's limits.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "engine/core/messages.h"

namespace tabulon {

class TxBaseRecord;
class TCoreBaseRecordLoader;

struct BitOps {
  using Bytes = std::span<const std::uint8_t>;
  using MutBytes = std::span<std::uint8_t>;

  // Every accessor needs its whole span inside the array, else rtl::ERangeError.
  static std::int32_t GetWord(Bytes data, std::int32_t pos);
  static void SetWord(MutBytes data, std::int32_t pos, std::uint16_t value);
  static std::int64_t GetCardinal(Bytes data, std::int32_t pos);
  static std::int32_t GetInt32(Bytes data, std::int32_t pos);
  // Stores the low 32 bits.
  static void SetCardinal(MutBytes data, std::int32_t pos, std::int64_t value);

  // Adds offset to the 16-bit counter at pos; a result outside 0..max raises the adapter error
  // given with (result + 1, max + 1) and leaves the bytes as they were.
  static void IncWord(MutBytes data, std::int32_t pos, std::int32_t offset, std::int32_t max, XlsErr error);
  static void IncWord(std::int32_t& value, std::int32_t offset, std::int32_t max, XlsErr error);
  static void IncCardinal(MutBytes data, std::int32_t pos, std::int64_t offset);
  // value + increment, capped at max first, then raised to min.
  static std::int32_t GetIncMaxMin(std::int32_t value, std::int32_t increment, std::int32_t max,
                                   std::int32_t min);
  static std::int32_t BoolToBit(bool flag, std::int32_t bit) { return flag ? 1 << bit : 0; }
  static std::int32_t GetBool(std::initializer_list<bool> flags);

  // Reads count bytes of a logical record from pos on, moving record and pos into the following
  // continuation pieces as each one is used up. Without a following piece, a loader (when given)
  // fetches the next record of the stream, which must carry the same identifier. A null target
  // skips the bytes. A record that ends first raises XlsErr 14 "Error reading record".
  static void ReadMem(TxBaseRecord*& record, std::int32_t& pos, std::uint8_t* target,
                      std::int32_t targetOffset, std::int32_t count, TCoreBaseRecordLoader* loader);
  static void ReadMem(TxBaseRecord*& record, std::int32_t& pos, std::vector<std::uint8_t>& target,
                      std::int32_t targetOffset, std::int32_t count, TCoreBaseRecordLoader* loader);
  // Fills the whole array.
  static void ReadMem(TxBaseRecord*& record, std::int32_t& pos, std::vector<std::uint8_t>& target);

  static bool CompareMem(Bytes a, Bytes b);
  // The bytes of b from bOffset on begin with a; false when b is too short.
  static bool CompareMem(Bytes a, Bytes b, std::int32_t bOffset);
  static bool CompareMem(const std::uint8_t* first, std::int32_t firstLength, const std::uint8_t* second,
                         std::int32_t secondLength);
  // Shorter first; equal lengths byte by byte, unsigned. A null buffer counts as empty.
  static std::int32_t CompareMemOrdinal(const std::uint8_t* first, std::int32_t firstLength,
                                        const std::uint8_t* second, std::int32_t secondLength);
};

// The binary format's smaller grid (65,536 rows, 256 columns) against the engine's.
struct Biff8Utils {
  static std::int32_t ExpandBiff8Row(std::int32_t row);
  static std::int32_t ExpandBiff8Col(std::int32_t col);
  static std::int32_t CheckAndContractBiff8Row(std::int32_t row);
  static std::int32_t CheckAndContractBiff8Col(std::int32_t col);
  // XlsErr 49 / 50 with (value + 1, limit).
  static void CheckRow(std::int32_t row);
  static void CheckCol(std::int32_t col);
  // Relative offsets in two's complement; outside the range XlsErr 49 / 50 with (offset, limit).
  static std::uint16_t CheckAndContractRelativeBiff8Row(std::int32_t offset);
  static std::uint8_t CheckAndContractRelativeBiff8Col(std::int32_t offset);
  // XlsErr 72 above 4,000 cell formats.
  static void CheckXF(std::int32_t index);
  // Chart-sheet anchors run from 0 to 4,000; a clamped position loses its offset.
  static void CheckChart(std::int32_t& position, std::int32_t& offset);
};

}  // namespace tabulon
