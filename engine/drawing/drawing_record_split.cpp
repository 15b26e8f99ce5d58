#include "engine/drawing/drawing_record_split.h"

#include "engine/drawing/break_list.h"
#include "engine/drawing/escher_record.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/records/buffered_data_stream.h"

namespace tabulon {

std::vector<std::uint8_t> HeaderImagePrefix(std::uint8_t flags) {
  std::vector<std::uint8_t> prefix(14, 0);
  prefix[0] = 0x66;
  prefix[1] = 0x08;
  prefix[12] = flags;
  return prefix;
}

std::int64_t DrawingRecordsSize(TEscherRecord& root, std::int32_t extraLen, std::int32_t context) {
  std::int32_t nextPos = 0;
  std::int32_t pendingId = kDrawingRecordId;
  std::int64_t realPos = extraLen;
  root.SplitRecords(context, nextPos, extraLen, kContinueRecordId, nullptr, pendingId, realPos);
  return realPos;
}

void SaveDrawingRecords(IDataStream& stream, TSaveData& saveData, TEscherRecord& root, std::int32_t recordId,
                        const std::vector<std::uint8_t>& prefix, std::int32_t context) {
  // Headers and short bodies by the hundred thousand: gathered, and handed on in large pieces.
  TBufferedDataStream buffered(stream);
  const TEscherSavePass pass;
  TBreakList breaks(prefix, buffered.Get_Position());
  const std::int32_t extraLen = breaks.ExtraDataLen();
  const std::int32_t continueId = recordId == kHeaderImageRecordId ? kHeaderImageRecordId : kContinueRecordId;
  std::int32_t nextPos = 0;
  std::int32_t pendingId = recordId;
  std::int64_t realPos = extraLen;
  root.SplitRecords(context, nextPos, extraLen, continueId, &breaks, pendingId, realPos);
  breaks.Add(0, nextPos);
  root.SaveToStream(buffered, saveData, &breaks);
  buffered.Flush();
}

}  // namespace tabulon
