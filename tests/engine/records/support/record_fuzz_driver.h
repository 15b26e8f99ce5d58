#pragma once
// What the record fuzz target does with one input, shared with the test that replays its corpus:
// the bytes are cut into records with their continuation pieces as the readers do, and every
// record is read as binary-format strings, through the byte reader (also with a loader that
// serves the records that follow) and written back. Only the engine's own errors may come out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/bit_ops.h"
#include "engine/core/str_ops.h"
#include "engine/records/base_record.h"
#include "engine/records/excel_string.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/exceptions.h"

namespace tabulon::fuzzing {

inline bool IsContinueId(std::int32_t id) {
  return id == 0x3C || id == 0x812 || id == 0x875 || id == 0x87F || id == 0x43C || id == 0x89F;
}

// Records in order; raises XlsErr 4 for a length above the limit or a bare CONTINUE.
inline std::vector<std::unique_ptr<TxBaseRecord>> CutRecords(std::span<const std::uint8_t> data) {
  std::vector<std::unique_ptr<TxBaseRecord>> records;
  TxBaseRecord* last = nullptr;
  std::size_t p = 0;
  while (p + 4 <= data.size()) {
    TRecordHeader h;
    h.Id = static_cast<std::uint16_t>(data[p] | data[p + 1] << 8);
    h.Set_Size(static_cast<std::uint16_t>(data[p + 2] | data[p + 3] << 8));
    const std::size_t size =
        std::min<std::size_t>(static_cast<std::size_t>(h.Get_Size()), data.size() - p - 4);
    std::vector<std::uint8_t> body(data.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                   data.begin() + static_cast<std::ptrdiff_t>(p + 4 + size));
    p += 4 + size;
    if (IsContinueId(h.Id)) {
      if (last == nullptr) TRecordHeader::RaiseExcelInvalid();
      while (last->Continue) last = last->Continue.get();
      last->Continue = std::make_unique<TContinueRecord>(h.Id, std::move(body));
      continue;
    }
    records.push_back(std::make_unique<TxBaseRecord>(h.Id, std::move(body)));
    last = records.back().get();
  }
  return records;
}

class QueueLoader : public TCoreBaseRecordLoader {
 public:
  explicit QueueLoader(std::vector<std::unique_ptr<TxBaseRecord>>& records, std::size_t next)
      : records_(records), next_(next) {}
  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override {
    // Past the end a reader fakes an end-of-file record.
    if (next_ >= records_.size()) return std::make_unique<TxBaseRecord>(0x0A, std::vector<std::uint8_t>{});
    const TxBaseRecord& r = *records_[next_++];
    return std::make_unique<TxBaseRecord>(r.Id, r.Data);
  }

 private:
  std::vector<std::unique_ptr<TxBaseRecord>>& records_;
  std::size_t next_;
};

template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const rtl::Exception&) {
    // Damaged input is refused with the engine's or the run-time's error: that is the point.
  }
}

inline void RunRecordInput(std::span<const std::uint8_t> data) {
  std::vector<std::unique_ptr<TxBaseRecord>> records;
  Guarded([&] { records = CutRecords(data); });
  for (std::size_t i = 0; i < records.size(); ++i) {
    TxBaseRecord* rec = records[i].get();
    for (std::int32_t start : {0, 6}) {
      for (TStrLenLength len : {1, 2}) {
        Guarded([&] {
          TxBaseRecord* cur = rec;
          std::int32_t pos = start;
          const TExcelString s = TExcelString::Create(len, cur, pos, true);
          std::vector<std::uint8_t> out(static_cast<std::size_t>(s.TotalSize()));
          s.CopyToPtr(out, 0);
          TxBaseRecord back(rec->Id, out);
          TxBaseRecord* again = &back;
          std::int32_t backPos = 0;
          // What was read is written back and reads the same (an 8-byte result may read as the
          // empty label body instead).
          if (!(TExcelString::Create(len, again, backPos, true) == s) && out.size() != 8) __builtin_trap();
        });
      }
      Guarded([&] {
        std::u16string text;
        std::int64_t size;
        StrOps::GetSimpleString(true, rec->Data, start, false, 0, text, size);
      });
    }
    // Past the end of the stream the loader keeps faking empty end-of-file records, so reading
    // an end-of-file record through it would never end; no reader does that.
    if (rec->Id != 0x0A)
      Guarded([&] {
        TxBaseRecord* cur = rec;
        std::int32_t pos = 0;
        std::vector<std::uint8_t> target(
            static_cast<std::size_t>(std::min(rec->TotalSizeNoHeaders() + 16, 70000)));
        QueueLoader loader(records, i + 1);
        BitOps::ReadMem(cur, pos, target, 0, static_cast<std::int32_t>(target.size()), &loader);
      });
    Guarded([&] {
      MemOle2 out;
      TSaveData sd;
      rec->SaveToStream(out, sd, 0);
      if (out.Get_Size() != rec->TotalSize()) __builtin_trap();
    });
  }
}

}  // namespace tabulon::fuzzing
