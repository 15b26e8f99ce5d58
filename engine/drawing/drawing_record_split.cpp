/*
 * Sizes a drawing's record tree or writes it as records, with both jobs resting on the same split
 * of the tree. The sizing walks the tree once and, inside a save pass, leaves its break list in
 * the caller's plan. The writing takes that list if it still matches and otherwise plans again,
 * then sends the tree through it. Sizing and writing must therefore get the same root, id, prefix
 * and context within one pass for the work to be shared.
 */
#include "engine/drawing/drawing_record_split.h"

#include <optional>

#include "engine/drawing/break_list.h"
#include "engine/drawing/escher_record.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/records/buffered_data_stream.h"

namespace tabulon {

// Bytes 0 and 1 hold the record id 0x0866 with the low byte first, byte 12 holds the flags and the
// rest stay zero: flags 2 gives 66 08, ten zeros, 02, 00.
std::vector<std::uint8_t> HeaderImagePrefix(std::uint8_t flags) {
  std::vector<std::uint8_t> prefix(14, 0);
  prefix[0] = 0x66;
  prefix[1] = 0x08;
  prefix[12] = flags;
  return prefix;
}

namespace {

// Plans root into breaks; answers every byte the save writes.
std::int64_t PlanRecords(TEscherRecord& root, std::int32_t recordId, std::int32_t context,
                         TBreakList& breaks) {
  const std::int32_t extraLen = breaks.ExtraDataLen();
  const std::int32_t continueId = recordId == kHeaderImageRecordId ? kHeaderImageRecordId : kContinueRecordId;
  std::int32_t nextPos = 0;
  std::int32_t pendingId = recordId;
  // The first record's prefix is counted with its header.
  std::int64_t realPos = 0;
  root.SplitRecords(context, nextPos, extraLen, continueId, &breaks, pendingId, realPos);
  breaks.Add(0, nextPos);
  return realPos;
}

}  // namespace

TDrawingRecordsPlan::TDrawingRecordsPlan() = default;

TDrawingRecordsPlan::~TDrawingRecordsPlan() = default;

bool TDrawingRecordsPlan::MadeFor(const TEscherRecord& root, std::int32_t recordId,
                                  const std::vector<std::uint8_t>& prefix, std::int32_t context) const {
  // Pass 0 means no pass is in force, so it matches nothing, not even a plan whose pass_ is also
  // 0. The prefix is compared by content, the root by address.
  return breaks_ != nullptr && pass_ != 0 && pass_ == TEscherSavePass::Current() && root_ == &root &&
         recordId_ == recordId && context_ == context && breaks_->Prefix() == prefix;
}

std::int64_t DrawingRecordsSize(TEscherRecord& root, std::int32_t extraLen, std::int32_t context) {
  std::int32_t nextPos = 0;
  std::int32_t pendingId = kDrawingRecordId;
  std::int64_t realPos = 0;
  // With a null break list the split only adds up realPos.
  root.SplitRecords(context, nextPos, extraLen, kContinueRecordId, nullptr, pendingId, realPos);
  return realPos;
}

std::int64_t DrawingRecordsSize(TEscherRecord& root, std::int32_t recordId,
                                const std::vector<std::uint8_t>& prefix, std::int32_t context,
                                TDrawingRecordsPlan& plan) {
  const std::uint32_t pass = TEscherSavePass::Current();
  // Outside a pass nothing vouches for the tree staying unchanged, so an older plan is dropped and
  // only the size is worked out.
  if (pass == 0) {
    plan.breaks_.reset();
    return DrawingRecordsSize(root, static_cast<std::int32_t>(prefix.size()), context);
  }
  if (plan.MadeFor(root, recordId, prefix, context)) return plan.size_;
  plan.breaks_.reset();
  // Built aside and moved in once planning is done: if planning throws, the plan stays empty
  // instead of half made.
  auto breaks = std::make_unique<TBreakList>(prefix, 0);
  plan.size_ = PlanRecords(root, recordId, context, *breaks);
  plan.breaks_ = std::move(breaks);
  plan.root_ = &root;
  plan.pass_ = pass;
  plan.recordId_ = recordId;
  plan.context_ = context;
  return plan.size_;
}

void SaveDrawingRecords(IDataStream& stream, TSaveData& saveData, TEscherRecord& root, std::int32_t recordId,
                        const std::vector<std::uint8_t>& prefix, std::int32_t context) {
  TDrawingRecordsPlan plan;
  SaveDrawingRecords(stream, saveData, root, recordId, prefix, context, plan);
}

void SaveDrawingRecords(IDataStream& stream, TSaveData& saveData, TEscherRecord& root, std::int32_t recordId,
                        const std::vector<std::uint8_t>& prefix, std::int32_t context,
                        TDrawingRecordsPlan& plan) {
  // Headers and short bodies by the hundred thousand: gathered, and handed on in large pieces.
  TBufferedDataStream buffered(stream);
  // A pass already in force holds since the sizing, which the kept plan belongs to.
  std::optional<TEscherSavePass> pass;
  if (TEscherSavePass::Current() == 0) pass.emplace();
  std::unique_ptr<TBreakList> breaks;
  // Moving the list out empties the plan before any byte is written, and the reset below drops one
  // that did not match.
  if (plan.MadeFor(root, recordId, prefix, context)) breaks = std::move(plan.breaks_);
  plan.breaks_.reset();
  if (breaks == nullptr) {
    breaks = std::make_unique<TBreakList>(prefix, 0);
    PlanRecords(root, recordId, context, *breaks);
  }
  // Planning needed no stream; the list gets the buffered one here, before the tree is written
  // through it.
  breaks->Restart(buffered);
  root.SaveToStream(buffered, saveData, breaks.get());
  buffered.Flush();
}

}  // namespace tabulon
