/*
 * The table in carried_records.def is expanded here into one array that pairs each record
 * identifier with a function creating its class. Create searches that array, and AllIds hands out
 * a second array holding just the identifiers. A new row in the table therefore reaches both
 * without a change here.
 */
#include "engine/records/carried_records.h"

#include <algorithm>
#include <array>

#include "engine/records/filter_records.h"
#include "engine/records/one_value_records.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/window_records.h"

namespace tabulon {

namespace {

using TCreator = std::unique_ptr<TxBaseRecord> (*)(std::int32_t, std::vector<std::uint8_t>,
                                                   std::unique_ptr<TContinueRecord>&);

// Gives every class a creator of the same plain function type, so that one array can hold them
// all. The chain stays a reference all the way to the record's constructor.
template <class T>
std::unique_ptr<TxBaseRecord> Make(std::int32_t id, std::vector<std::uint8_t> data,
                                   std::unique_ptr<TContinueRecord>& chain) {
  return std::make_unique<T>(id, std::move(data), chain);
}

struct TEntry {
  std::uint16_t Id;
  TCreator Creator;
};

// Both kinds of row yield entries. They differ in the header, where an OWN row declares no class
// because the class is written by hand.
#define TABULON_CARRIED_OWN(Name, ...) ENTRIES(Name, __VA_ARGS__)
#define TABULON_CARRIED(Name, Base, ...) ENTRIES(Name, __VA_ARGS__)

// One entry per identifier of every row.
template <class T, class... Ids>
constexpr auto EntriesOf(Ids... ids) {
  return std::array<TEntry, sizeof...(Ids)>{TEntry{static_cast<std::uint16_t>(ids), &Make<T>}...};
}

// Concatenates arrays of different lengths: parts of 1, 2 and 1 entries give an array of 4, filled
// from positions 0, 1 and 3.
template <std::size_t... N>
constexpr auto Join(const std::array<TEntry, N>&... parts) {
  std::array<TEntry, (N + ...)> all{};
  std::size_t i = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + i), i += N), ...);
  return all;
}

// Each row leaves a trailing comma, which is why the list of arguments to Join ends with an empty
// array.
#define ENTRIES(Name, ...) EntriesOf<Name>(__VA_ARGS__),
const auto kEntries = Join(
#include "engine/records/carried_records.def"
    std::array<TEntry, 0>{});
#undef ENTRIES
#undef TABULON_CARRIED
#undef TABULON_CARRIED_OWN

// Has to stay below kEntries, which it reads while being initialized. It is static, so the span
// from AllIds stays valid.
const auto kIds = [] {
  std::array<std::uint16_t, kEntries.size()> ids{};
  for (std::size_t i = 0; i < kEntries.size(); ++i) ids[i] = kEntries[i].Id;
  return ids;
}();

}  // namespace

std::unique_ptr<TxBaseRecord> TCarriedRecords::Create(std::int32_t id, std::vector<std::uint8_t> data,
                                                      std::unique_ptr<TContinueRecord>& continueChain) {
  // The first match wins if an identifier is listed twice. Without a match continueChain is left
  // as it was.
  for (const TEntry& e : kEntries)
    if (e.Id == id) return e.Creator(id, std::move(data), continueChain);
  return nullptr;
}

std::span<const std::uint16_t> TCarriedRecords::AllIds() { return kIds; }

bool TQSIRecord::IsQuery(std::int32_t id) {
  switch (id) {
    case 0x00CD:
    case 0x00DC:
    case 0x01AD:
    case 0x0802:
    case 0x0803:
    case 0x0804:
    case 0x0805:
    case 0x0806:
    case 0x0807:
    case 0x080A:
    case 0x0864:
    case 0x0895:
      return true;
    default:
      return false;
  }
}

void TUnitsRecord::SaveRecord(IDataStream& stream, std::int32_t value) {
  TOneValueRecordWriter::SaveWord(stream, 0x1001, value);
}

}  // namespace tabulon
