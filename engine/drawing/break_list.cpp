/*
 * Plans where a long drawing stream is cut into records, then follows that plan while the records
 * are written. Add fills the list, and Restart puts the walk back at the first break of a given
 * stream. Seek moves a kept iterator and a running sum to the current break, from which
 * CacheAcumSize derives its stream position.
 */
#include "engine/drawing/break_list.h"

#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

TBreakList::TBreakList(std::vector<std::uint8_t> prefix, std::int64_t zeroPos)
    : zeroPos_(zeroPos), extraData_(std::move(prefix)), extraDataContinue_(extraData_) {
  if (extraDataContinue_.size() > 12) extraDataContinue_[12] |= 4;
}

void TBreakList::Add(std::int32_t id, std::int32_t size) {
  // The first size goes in as given; later ones also count the prefix: with 24 prefix bytes, 100
  // becomes 124.
  const std::int32_t full = breaks_.empty() ? size : size + ExtraDataLen();
  // A record header holds no more: such a plan could not be written.
  if (id < 0 || id > 0xFFFF || full < 0 || full > 0xFFFF) PastThePlan();
  breaks_.push_back(TPackedBreak{static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(full)});
  ++count_;
  atFor_ = -1;
}

TRBreak TBreakList::Get_Item(std::int32_t index) const {
  if (index < 0 || index >= Get_Count()) throw rtl::ERangeError(u"List index out of bounds");
  std::int32_t acum = 0;
  for (std::int32_t i = 0; i <= index; ++i) acum += breaks_[static_cast<std::size_t>(i)].Size;
  const TPackedBreak& b = breaks_[static_cast<std::size_t>(index)];
  return TRBreak{b.Id, b.Size, acum};
}

void TBreakList::Seek() const {
  // Forward from where the list stands when it can: a save moves on one break at a time.
  if (atFor_ < 0 || atFor_ > current_) {
    at_ = breaks_.begin();
    atSum_ = at_->Size;
    atFor_ = 0;
  }
  while (atFor_ < current_) {
    atSum_ += (++at_)->Size;
    ++atFor_;
  }
}

void TBreakList::Add(std::unique_ptr<TRBreak> brk) { Add(brk->Id, brk->Size); }

void TBreakList::Restart(TBufferedDataStream& out) {
  zeroPos_ = out.Get_Position();
  current_ = 0;
  acumFor_ = -1;
  buffered_ = &out;
}

void TBreakList::CacheAcumSize() const {
  if (current_ < 0 || current_ >= Get_Count()) PastThePlan();
  At();
  // The sum includes the current break, and each earlier one adds a 4-byte header: sizes 10 and 20
  // from position 100 put break 1 at 134.
  acum_ = atSum_ + zeroPos_ + 4LL * current_;
  acumFor_ = current_;
}

void TBreakList::PastThePlan() { XlsMessages::ThrowException(XlsErr{0}); }

}  // namespace tabulon
