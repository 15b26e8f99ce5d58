#pragma once
// The plan that cuts an OfficeArt stream into records of the binary format: each break is where one
// record ends and the next begins, with the next record's id and the ended record's size.
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/records/buffered_data_stream.h"

namespace tabulon {

// The most body bytes one record of the binary format carries, prefix included.
inline constexpr std::int32_t kMaxDrawingRecordData = 8224;
inline constexpr std::int32_t kContinueRecordId = 0x003C;

// A break as the list answers it.
struct TRBreak {
  std::int32_t Id = 0;
  std::int32_t Size = 0;
  std::int32_t AcumSize = 0;
};

class TBreakList : public TTabulonObject {
 public:
  // prefix: the bytes after the first record's header; later records carry a copy whose byte 12
  // also has the continuation flag 4.
  TBreakList(std::vector<std::uint8_t> prefix, std::int64_t zeroPos);

  void Add(std::int32_t id, std::int32_t size);
  void Add(std::unique_ptr<TRBreak> brk);
  // The stream position of break Current; XlsErr 0 past the list. Kept for the current break:
  // a save asks it once for every record it writes.
  std::int64_t AcumSize() const {
    if (acumFor_ != current_) CacheAcumSize();
    return acum_;
  }
  // AcumSize when it is kept, without the call that finds it otherwise; -1 when it is not.
  std::int64_t KeptAcumSize() const { return acumFor_ == current_ ? acum_ : -1; }
  // The kept position moves along: object records between shapes shift every later break.
  void AddToZeroPos(std::int64_t count) {
    zeroPos_ += count;
    acum_ += count;
  }
  void IncCurrent() {
    if (atFor_ == current_ && atFor_ + 1 < Get_Count()) {
      atSum_ += (++at_)->Size;
      ++atFor_;
    }
    ++current_;
  }
  // OfficeArt bytes the plan has counted so far.
  void CountOfficeArtBytes(std::int64_t count) { officeArtBytes_ += count; }
  std::int64_t OfficeArtBytes() const { return officeArtBytes_; }
  // Ready to write from the first break again, the first record starting where out stands: a plan
  // may be made before the stream position is known. Writes to out may go to it directly.
  void Restart(TBufferedDataStream& out);
  // The save's own stream, when it is stream; else null.
  TBufferedDataStream* BufferedFor(const IDataStream& stream) const {
    return buffered_ != nullptr && &stream == buffered_ ? buffered_ : nullptr;
  }
  // The bytes after the first record's header.
  const std::vector<std::uint8_t>& Prefix() const { return extraData_; }
  std::int32_t ExtraDataLen() const { return static_cast<std::int32_t>(extraData_.size()); }
  // Asked for every record written: inline, with the check out of line.
  std::int32_t Get_CurrentId() const {
    if (current_ < 0 || current_ >= Get_Count()) [[unlikely]]
      PastThePlan();
    return At()->Id;
  }
  // The body size of the record that starts at break Current.
  std::int32_t Get_CurrentSize() const {
    if (current_ < 0 || current_ + 1 >= Get_Count()) [[unlikely]]
      PastThePlan();
    return std::next(At())->Size;
  }
  const std::vector<std::uint8_t>& Get_GetExtraData() const {
    return current_ == 0 ? extraData_ : extraDataContinue_;
  }
  // Kept beside the breaks: asked with every record written, where a deque's size is a sum.
  std::int32_t Get_Count() const { return count_; }
  TRBreak Get_Item(std::int32_t index) const;
  std::int32_t Current() const { return current_; }

 private:
  void CacheAcumSize() const;
  // A break as kept: a record of the binary format has at most 65,535 bytes and a 16-bit id, and
  // the positions follow from the sizes. A sheet of ten thousand notes plans as many breaks, all
  // alive while the sheet is written: 4 bytes each are fewer fresh pages than 12.
  struct TPackedBreak {
    std::uint16_t Id;
    std::uint16_t Size;
  };
  using TBreaks = std::deque<TPackedBreak>;
  // Break Current, which the caller has checked is in the list: found once, then followed along
  // as the writing moves on, with the sizes up to it summed on the way.
  TBreaks::const_iterator At() const {
    if (atFor_ != current_) Seek();
    return at_;
  }
  void Seek() const;
  // XlsErr 0.
  [[noreturn]] static void PastThePlan();

  std::int32_t current_ = 0;
  // The break whose position acum_ holds; -1: none.
  mutable std::int32_t acumFor_ = -1;
  mutable std::int64_t acum_ = 0;
  std::int64_t zeroPos_;
  TBufferedDataStream* buffered_ = nullptr;
  std::vector<std::uint8_t> extraData_;
  std::vector<std::uint8_t> extraDataContinue_;
  // Held in blocks, not one allocation each.
  TBreaks breaks_;
  std::int32_t count_ = 0;
  // The break at_ stands on; -1: none (adding a break moves the deque's iterators).
  mutable std::int32_t atFor_ = -1;
  mutable TBreaks::const_iterator at_;
  // The sizes of the breaks up to at_, it included.
  mutable std::int64_t atSum_ = 0;
  std::int64_t officeArtBytes_ = 0;
};

}  // namespace tabulon
