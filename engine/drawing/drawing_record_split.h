#pragma once
// The owner's side of a drawing's save: plan where records of the binary format begin, then write
// the tree through that plan; or size it without writing. Drawing groups (0x00EB), sheet drawings
// (0x00EC) and header/footer pictures (0x0866, with a 14-byte prefix) are saved this way.
#include <cstdint>
#include <memory>
#include <vector>

namespace tabulon {

class IDataStream;
class TBreakList;
class TEscherRecord;
struct TSaveData;

inline constexpr std::int32_t kDrawingGroupRecordId = 0x00EB;
inline constexpr std::int32_t kDrawingRecordId = 0x00EC;
inline constexpr std::int32_t kHeaderImageRecordId = 0x0866;

// The 14-byte prefix of a 0x0866 record: flags 1 for a sheet's header/footer drawing, 2 for its group.
std::vector<std::uint8_t> HeaderImagePrefix(std::uint8_t flags);

// The plan a save's sizing made of one drawing, kept for the writing that follows in the same save
// pass (TEscherSavePass): the tree cannot change in between, and planning a drawing of ten thousand
// shapes again costs as much as sizing it. A plan of another pass, root, id, prefix or context is
// made afresh; the writing takes the plan, so nothing stays kept after the save.
class TDrawingRecordsPlan {
 public:
  TDrawingRecordsPlan();
  ~TDrawingRecordsPlan();
  TDrawingRecordsPlan(const TDrawingRecordsPlan&) = delete;
  TDrawingRecordsPlan& operator=(const TDrawingRecordsPlan&) = delete;

  // Whether a plan is kept, whatever it was made for.
  bool Kept() const { return breaks_ != nullptr; }

 private:
  friend std::int64_t DrawingRecordsSize(TEscherRecord&, std::int32_t, const std::vector<std::uint8_t>&,
                                         std::int32_t, TDrawingRecordsPlan&);
  friend void SaveDrawingRecords(IDataStream&, TSaveData&, TEscherRecord&, std::int32_t,
                                 const std::vector<std::uint8_t>&, std::int32_t, TDrawingRecordsPlan&);
  bool MadeFor(const TEscherRecord& root, std::int32_t recordId, const std::vector<std::uint8_t>& prefix,
               std::int32_t context) const;

  std::unique_ptr<TBreakList> breaks_;
  const TEscherRecord* root_ = nullptr;
  std::uint32_t pass_ = 0;
  std::int32_t recordId_ = 0;
  std::int32_t context_ = 0;
  std::int64_t size_ = 0;
};

// Every byte the save writes: record headers, prefixes, OfficeArt bytes and object records.
std::int64_t DrawingRecordsSize(TEscherRecord& root, std::int32_t extraLen, std::int32_t context);
// The same, keeping the plan in plan while a save pass is in force.
std::int64_t DrawingRecordsSize(TEscherRecord& root, std::int32_t recordId,
                                const std::vector<std::uint8_t>& prefix, std::int32_t context,
                                TDrawingRecordsPlan& plan);

// Writes root as records of id recordId (continued as CONTINUE, or as 0x0866 for 0x0866).
void SaveDrawingRecords(IDataStream& stream, TSaveData& saveData, TEscherRecord& root, std::int32_t recordId,
                        const std::vector<std::uint8_t>& prefix, std::int32_t context);
// The same, through the plan the sizing kept in this save pass, if it did.
void SaveDrawingRecords(IDataStream& stream, TSaveData& saveData, TEscherRecord& root, std::int32_t recordId,
                        const std::vector<std::uint8_t>& prefix, std::int32_t context,
                        TDrawingRecordsPlan& plan);

}  // namespace tabulon
