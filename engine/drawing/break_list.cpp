#include "engine/drawing/break_list.h"

#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"

namespace tabulon {

TBreakList::TBreakList(std::vector<std::uint8_t> prefix, std::int64_t zeroPos)
    : zeroPos_(zeroPos), extraData_(std::move(prefix)), extraDataContinue_(extraData_) {
  if (extraDataContinue_.size() > 12) extraDataContinue_[12] |= 4;
}

void TBreakList::Add(std::int32_t id, std::int32_t size) {
  const std::int32_t before = breaks_.empty() ? 0 : breaks_.back().AcumSize;
  const std::int32_t full = breaks_.empty() ? size : size + ExtraDataLen();
  breaks_.push_back(TRBreak{id, full, full + before});
  atFor_ = -1;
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
  acum_ = At()->AcumSize + zeroPos_ + 4LL * current_;
  acumFor_ = current_;
}

void TBreakList::PastThePlan() { XlsMessages::ThrowException(XlsErr{0}); }

}  // namespace tabulon
