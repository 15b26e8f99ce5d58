/*
 * Converts the calculation settings to and from their six records. Loading takes one record at a
 * time in whatever order they come, while saving writes all six in a fixed order.
 */
#include "engine/model/calc_options.h"

#include <cstring>

#include "engine/records/calc_option_records.h"
#include "engine/records/one_value_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Low byte first; bytes after the second are ignored.
std::int32_t WordOf(std::span<const std::uint8_t> body) {
  return body.size() < 2 ? 0 : body[0] | body[1] << 8;
}

double DoubleOf(std::span<const std::uint8_t> body) {
  if (body.size() < 8) return 0;
  std::uint64_t bits = 0;
  // Builds the bit pattern from the last byte down, so the result does not depend on the byte
  // order of the machine. The copy below then reinterprets the bits without a numeric conversion.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | body[static_cast<std::size_t>(i)];
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

void TCalcOptions::SaveToStream(IDataStream& stream) const {
  TCalcModeRecord::SaveRecord(stream, CalcMode);
  TCalcCountRecord::SaveRecord(stream, CalcCount);
  TRefModeRecord::SaveRecord(stream, RefModeA1);
  TIterationRecord::SaveRecord(stream, Iteration);
  TDeltaRecord::SaveRecord(stream, Delta);
  TSaveRecalcRecord::SaveRecord(stream, SaveRecalc);
}

// Has to list the same six records as SaveToStream; a record added to one and not the other makes
// the computed size wrong.
std::int32_t TCalcOptions::TotalSize() const {
  std::int32_t size = TCalcModeRecord::StandardSize();
  size = rtl::CheckedAdd(size, TCalcCountRecord::StandardSize());
  size = rtl::CheckedAdd(size, TRefModeRecord::StandardSize());
  size = rtl::CheckedAdd(size, TIterationRecord::StandardSize());
  size = rtl::CheckedAdd(size, TDeltaRecord::StandardSize());
  return rtl::CheckedAdd(size, TSaveRecalcRecord::StandardSize());
}

bool TCalcOptions::LoadRecord(std::int32_t id, std::span<const std::uint8_t> body) {
  switch (id) {
    case kCalcModeId:
      CalcMode = WordOf(body);
      return true;
    case kCalcCountId:
      CalcCount = WordOf(body);
      return true;
    case kRefModeId:
      // Any value other than 0 counts as true.
      RefModeA1 = WordOf(body) != 0;
      return true;
    case kIterationId:
      Iteration = WordOf(body) != 0;
      return true;
    case kDeltaId:
      Delta = DoubleOf(body);
      return true;
    case kSaveRecalcId:
      SaveRecalc = WordOf(body) != 0;
      return true;
    default:
      return false;
  }
}

}  // namespace tabulon
