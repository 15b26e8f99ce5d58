#pragma once
// The owner's side of a drawing's save: plan where records of the binary format begin, then write
// the tree through that plan; or size it without writing. Drawing groups (0x00EB), sheet drawings
// (0x00EC) and header/footer pictures (0x0866, with a 14-byte prefix) are saved this way.
#include <cstdint>
#include <vector>

namespace tabulon {

class IDataStream;
class TEscherRecord;
struct TSaveData;

inline constexpr std::int32_t kDrawingGroupRecordId = 0x00EB;
inline constexpr std::int32_t kDrawingRecordId = 0x00EC;
inline constexpr std::int32_t kHeaderImageRecordId = 0x0866;

// The 14-byte prefix of a 0x0866 record: flags 1 for a sheet's header/footer drawing, 2 for its group.
std::vector<std::uint8_t> HeaderImagePrefix(std::uint8_t flags);

// Every byte the save writes: record headers, prefixes, OfficeArt bytes and object records.
std::int64_t DrawingRecordsSize(TEscherRecord& root, std::int32_t extraLen, std::int32_t context);

// Writes root as records of id recordId (continued as CONTINUE, or as 0x0866 for 0x0866).
void SaveDrawingRecords(IDataStream& stream, TSaveData& saveData, TEscherRecord& root, std::int32_t recordId,
                        const std::vector<std::uint8_t>& prefix, std::int32_t context);

}  // namespace tabulon
