/*
 * Keeps one entry for each distinct string and hands out plain pointers to it, counting the cells
 * that hold it. Strings come from an SST record, an Open XML item or a cell edit, and equal ones
 * are folded together on the way in. Saving numbers the entries, writes them through one buffer
 * that splits strings over CONTINUE records, and last writes EXTSST from the positions noted
 * meanwhile. Sizes come from the same walk without a stream. A count of zero frees nothing until
 * FixRefs runs.
 */
#include "engine/model/shared_string_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "engine/core/bit_ops.h"
#include "engine/core/cell_value.h"
#include "engine/core/hash_coder.h"
#include "engine/core/rich_string.h"
#include "engine/core/str_ops.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/model/cell_list_interface.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/data_stream.h"
#include "engine/records/future_storage.h"
#include "platform/rtl/checked.h"

namespace tabulon {

// ---- TSSTEntry

TSSTEntry::TSSTEntry(TxBaseRecord*& record, std::int32_t& pos)
    : Value(TExcelString::Create(2, record, pos, true)) {}

TSSTEntry::TSSTEntry(TExcelFile* workbook, const std::u16string& text, std::span<const TRTFRun> runs,
                     bool force16Bit)
    : Value(TExcelString::Create(workbook, 2, text, runs, force16Bit)) {}

void TSSTEntry::AddRef() { Refs = rtl::CheckedAdd(Refs, 1); }

void TSSTEntry::ReleaseRef() { Refs = rtl::CheckedSub(Refs, 1); }

std::unique_ptr<TBaseRecord> TSSTEntry::DoCopyTo(TSheetInfo* sheetInfo) const {
  // Another workbook has a table of its own: the text is entered there, its runs' fonts with it.
  if (sheetInfo != nullptr && sheetInfo->DiffWorkbook()) {
    auto* source = dynamic_cast<TWorkbookGlobals*>(sheetInfo->SourceGlobals);
    auto* dest = dynamic_cast<TWorkbookGlobals*>(sheetInfo->DestGlobals);
    if (source == nullptr || dest == nullptr) XlsMessages::ThrowException(XlsErr{0});
    TExcelFile* sourceBook = source->Get_Workbook();
    const TCellValue value =
        Value.RichRuns != nullptr && Value.RichRunsSize > 0 && sourceBook != nullptr
            ? TCellValue(TRichString(Value.Data, std::span<const std::uint8_t>(*Value.RichRuns), *sourceBook))
            : TCellValue(Value.Data);
    return std::unique_ptr<TBaseRecord>(
        dest->Get_SST().CreateEntryFromOtherString(dest->Get_Workbook(), value));
  }
  // The table owns this entry, so the returned pointer must end in ReleaseRecVirt, which lets go
  // of it without deleting; an ordinary delete would free the entry under the table and the other
  // cells.
  auto* self = const_cast<TSSTEntry*>(this);
  self->AddRef();
  return std::unique_ptr<TBaseRecord>(self);
}

std::unique_ptr<TBaseRecord> TSSTEntry::MemberwiseClone() const {
  auto copy = std::make_unique<TSSTEntry>(Value);
  copy->Refs = Refs;
  copy->StreamPos = StreamPos;
  copy->RecordOffset = RecordOffset;
  copy->PosInTable = PosInTable;
  return copy;
}

void TSSTEntry::ReleaseRecVirt(std::unique_ptr<TBaseRecord> self) {
  // self is let go, not destroyed, because the table owns the object; at zero references it can
  // still be found until FixRefs.
  static_cast<void>(self.release());
  ReleaseRef();
}

void TSSTEntry::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  // PosInTable comes from the last PrepareToSave, so the table has to be numbered before its cells
  // are written.
  stream.Write32(PosInTable);
}

namespace {

std::int32_t CompareBuffers(const TExcelString::TBuffer& a, std::int32_t aSize,
                            const TExcelString::TBuffer& b, std::int32_t bSize) {
  return BitOps::CompareMemOrdinal(a ? a->data() : nullptr, a ? aSize : 0, b ? b->data() : nullptr,
                                   b ? bSize : 0);
}

}  // namespace

// Refs and positions play no part, so a sorted save gives the same order for the same set of
// strings.
std::int32_t TSSTEntry::CompareTo(const TBaseRecord* other) const {
  const auto* o = dynamic_cast<const TSSTEntry*>(other);
  if (o == nullptr) return -1;
  if (Value.OptionFlags != o->Value.OptionFlags) return Value.OptionFlags < o->Value.OptionFlags ? -1 : 1;
  const std::int32_t text = String_Compare(Value.Data, o->Value.Data, Ordinal);
  if (text != 0) return text;
  const std::int32_t runs =
      CompareBuffers(Value.RichRuns, Value.RichRunsSize, o->Value.RichRuns, o->Value.RichRunsSize);
  if (runs != 0) return runs;
  return CompareBuffers(Value.FarEastData, Value.FarEastDataSize, o->Value.FarEastData,
                        o->Value.FarEastDataSize);
}

TCellValue TSSTEntry::GetValue(ICellList* cellList, const TWState* options) const {
  TExcelFile* workbook = cellList != nullptr ? cellList->Get_Workbook() : nullptr;
  if (Value.RichRuns != nullptr && Value.RichRunsSize > 0 && workbook != nullptr)
    return TCellValue(TRichString(Value.Data, std::span<const std::uint8_t>(*Value.RichRuns), *workbook));
  return TCellValue(Value.Data);
}

double TSSTEntry::GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const {
  kind = TCellValueKind::StringValue;
  errorCode = 0xFF;
  // The text is not parsed: the number only tells an empty text, 0, from any other, 1.
  return Value.Data.empty() ? 0 : 1;
}

// ---- Writing

namespace {

constexpr std::int32_t kBufferSize = 8227;  // header and the longest body the table writes

// Fills records of at most 8,223 body bytes and flushes them as SST, then CONTINUE records. Without
// a stream it only counts, so that sizes and bytes come from one walk.
class TSSTWriter {
 public:
  explicit TSSTWriter(IDataStream* stream) : stream_(stream) {
    if (stream_ != nullptr) recordStart_ = stream_->Get_Position();
  }

  void Start(std::int64_t totalRefs, std::int32_t count) {
    // Indexes 0 to 3 of the buffer stand for the record header, so the body's two counts sit at 4
    // and 8 and the first string starts at 12.
    BitOps::SetCardinal(buffer_, 4, totalRefs);
    BitOps::SetCardinal(buffer_, 8, count);
    p_ = 12;
  }

  // Flushes the bytes gathered so far, the first time as SST and afterwards as CONTINUE, and
  // starts an empty record. buffer_[4] must be zeroed because WriteEntry uses it as the flags byte
  // of a continued string and only changes its lowest bit.
  void AddContinue() {
    if (stream_ != nullptr) {
      stream_->WriteHeader(headerId_, static_cast<std::uint16_t>(p_ - 4));
      stream_->Write(buffer_, 4, p_ - 4);
      recordStart_ = stream_->Get_Position();
    }
    runningSize_ += p_;
    headerId_ = 0x003C;
    buffer_[4] = 0;
    buffer_[5] = 0;
    p_ = 4;
  }

  void WriteEntry(TSSTEntry& entry) {
    const TExcelString& s = entry.Value;
    // A string never starts in the last 31 bytes of a record.
    if (kBufferSize - p_ < 32) AddContinue();
    if (stream_ != nullptr) {
      // p_ counts the header's four bytes and recordStart_ is where that header goes, so their sum
      // is the string's place in the stream; EXTSST needs both values later.
      entry.StreamPos = recordStart_ + p_;
      entry.RecordOffset = static_cast<std::uint16_t>(entry.StreamPos - recordStart_);
    }
    const auto n = static_cast<std::int32_t>(s.Data.size());
    if (n > 32767) {
      // The message names the string by a short start, not its whole 32 KB and more.
      constexpr std::size_t kShown = 40;
      XlsMessages::ThrowException(XlsErr{60}, {s.Data.substr(0, kShown) + u"...", 32767});
    }
    Put16(n);
    std::int32_t f = p_;
    buffer_[p_++] = s.OptionFlags;
    if (s.Get_HasRichText()) Put16(s.RichRunsSize / 4);
    if (s.Get_HasFarInfo()) {
      BitOps::SetCardinal(buffer_, p_, s.FarEastDataSize);
      p_ += 4;
    }
    // Each piece takes the width that fits more characters. With 100 bytes of room and 80
    // characters left in a wide string, 60 leading characters up to 0xFF beat the 50 that fit at
    // two bytes, so 60 go out as single bytes; with only 30 such characters, 50 go out as two-byte
    // ones. Room is at least 23 bytes at the start and 8,222 after a continuation, so the loop
    // always advances.
    const bool wide = (s.OptionFlags & 1) != 0;
    std::int32_t written = 0;
    while (written < n) {
      const std::int32_t room = kBufferSize - p_;
      std::int32_t c8 = std::min(n - written, room);
      const std::int32_t c16 = std::min(n - written, room / 2);
      if (wide) {
        std::int32_t narrow = 0;
        while (narrow < c8 && s.Data[written + narrow] <= 0xFF) ++narrow;
        c8 = narrow;
      }
      if (c8 >= c16) {
        buffer_[f] &= 0xFE;
        for (std::int32_t i = 0; i < c8; ++i) buffer_[p_++] = static_cast<std::uint8_t>(s.Data[written + i]);
        written += c8;
      } else {
        buffer_[f] |= 1;
        for (std::int32_t i = 0; i < c16; ++i) {
          const char16_t c = s.Data[written + i];
          buffer_[p_++] = static_cast<std::uint8_t>(c);
          buffer_[p_++] = static_cast<std::uint8_t>(c >> 8);
        }
        written += c16;
      }
      if (written < n) {
        // The piece that follows repeats the flags byte, holding only its own width bit.
        AddContinue();
        f = 4;
        p_ = 5;
      }
    }
    if (s.Get_HasRichText()) WriteArray(s.RichRuns, s.RichRunsSize);
    if (s.Get_HasFarInfo()) WriteArray(s.FarEastData, s.FarEastDataSize);
  }

  // Flushes the last record; the total size of SST and CONTINUE records.
  std::int64_t Finish() {
    // Size must not be asked after this: the flush leaves p_ at 4, which it would count again.
    AddContinue();
    return runningSize_;
  }
  // Without flushing: what the records would take.
  std::int64_t Size() const { return runningSize_ + p_; }

 private:
  void Put16(std::int32_t v) {
    buffer_[p_++] = static_cast<std::uint8_t>(v);
    buffer_[p_++] = static_cast<std::uint8_t>(v >> 8);
  }

  // In chunks of whole 4-byte units, a flush between chunks; no flags byte in these pieces.
  void WriteArray(const TExcelString::TBuffer& data, std::int32_t size) {
    std::int32_t done = 0;
    while (done < size) {
      // With 10 bytes free, 8 are used and the rest moves on, so a 4-byte unit is never split
      // between records. Fewer than 4 free bytes give a chunk of 0 and a fresh record.
      const std::int32_t chunk = std::min(size - done, (kBufferSize - p_) & ~3);
      if (chunk <= 0) {
        AddContinue();
        continue;
      }
      if (data != nullptr) {
        std::copy(data->begin() + done, data->begin() + done + chunk, buffer_.begin() + p_);
      } else if (stream_ != nullptr) {
        XlsMessages::ThrowException(XlsErr{0});
      }
      p_ += chunk;
      done += chunk;
      if (done < size) AddContinue();
    }
  }

  IDataStream* stream_;
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::int32_t p_ = 12;
  std::int64_t recordStart_ = 0;
  std::int64_t runningSize_ = 0;
  std::uint16_t headerId_ = 0x00FC;
};

// The dictionary's keys are plain pointers, yet they are matched by the strings behind them, so a
// new entry finds its equal. A stored entry's Value must therefore not change while it is in the
// table.
class TEntryComparer final : public IEqualityComparer<TSSTEntry*> {
 public:
  bool Equals(TSSTEntry* const& a, TSSTEntry* const& b) const override { return a->Value.Equals(b->Value); }
  std::int32_t GetHashCode(TSSTEntry* const& key) const override { return key->Value.GetHashCode(); }
};

}  // namespace

// ---- TSST

TSST::TSST() : data_(CreateData(16)) {}

TSST::~TSST() = default;

std::unique_ptr<TSST::TData> TSST::CreateData(std::int32_t capacity) {
  static const auto comparer = std::make_shared<const TEntryComparer>();
  return std::make_unique<TData>(capacity, comparer);
}

// When an equal entry exists, the one passed in is destroyed on return, so callers must go on with
// the returned pointer.
TSSTEntry* TSST::AddEntry(std::unique_ptr<TSSTEntry> entry, bool addRef) {
  TSSTEntry* existing = nullptr;
  if (data_->TryGetValue(entry.get(), existing)) {
    if (addRef) existing->AddRef();
    return existing;
  }
  TSSTEntry* e = entry.get();
  if (addRef) e->AddRef();
  data_->Add(e, std::move(entry));
  return e;
}

namespace {

bool NoBytes(const TExcelString::TBuffer& buffer, std::int32_t size) {
  return size == 0 && (buffer == nullptr || buffer->empty());
}

// What TExcelString::Equals says of value and the entry TExcelString::Create makes of a plain text.
bool EqualsPlainText(const TExcelString& value, std::u16string_view text) {
  // The flags must be exactly 0 or 1, so an entry with other bits set never matches, even when its
  // characters do.
  return value.Data.size() == text.size() &&
         std::memcmp(value.Data.data(), text.data(), text.size() * sizeof(char16_t)) == 0 &&
         NoBytes(value.RichRuns, value.RichRunsSize) && NoBytes(value.FarEastData, value.FarEastDataSize) &&
         value.OptionFlags == (StrOps::IsWide(text) ? 1 : 0);
}

}  // namespace

TSSTEntry* TSST::AddString(TExcelFile* workbook, const std::u16string& text, std::span<const TRTFRun> runs) {
  if (data_ == nullptr) data_ = CreateData(16);
  if (!runs.empty() || text.size() > 0xFFFF)
    return AddEntry(std::make_unique<TSSTEntry>(workbook, text, runs, false), true);
  // A plain text already in the table is found by its hash and characters, with no entry filled
  // to look it up with: most texts a sheet is given are there already.
  const std::int32_t hash = HashCoder::Hash(text);
  if (TSSTEntry* existing =
          data_->FindValue(hash, [&](TSSTEntry* entry) { return EqualsPlainText(entry->Value, text); })) {
    existing->AddRef();
    return existing;
  }
  // A new one is filled as TExcelString::Create fills it.
  auto entry = std::make_unique<TSSTEntry>(TExcelString());
  TExcelString& value = entry->Value;
  value.StrLenLength = 2;
  value.OptionFlags = StrOps::IsWide(text) ? 1 : 0;
  value.Data.assign(text);
  value.Hash = hash;
  return AddEntry(std::move(entry), true);
}

TSSTEntry* TSST::AddString(const TRichString& text, TExcelFile* workbook) {
  return AddString(workbook, text.Value(), text.Runs());
}

TSSTEntry* TSST::CreateEntryFromOtherString(TExcelFile* workbook, const TCellValue& value) {
  if (value.IsString() && value.Text.Get_RTFRunCount() > 0) return AddString(value.Text, workbook);
  return AddString(workbook, value.ToString().Value(), {});
}

// The old table is freed here, so no cell may still hold its entries. Loaded entries start with no
// references and gain them through AttachToSST.
void TSST::Load(TSSTRecord& record) {
  // The unique count is the file's word: no more strings can come than the chain has room for
  // (three bytes at least each), so that is all the room taken in advance.
  std::int64_t chainBytes = std::int64_t{record.TotalSizeNoHeaders()} - 8;
  // A chain of 308 bytes leaves 300 after the two counts, room for 100 strings, even if the file
  // claims a million.
  const std::int64_t capacity =
      std::clamp<std::int64_t>(std::min(record.Get_Count(), chainBytes / 3), 0, INT32_MAX);
  data_ = CreateData(static_cast<std::int32_t>(capacity));
  indexData_ = std::make_unique<TFOList<TSSTEntry>>();
  indexData_->SetCapacity(static_cast<std::int32_t>(capacity));
  TxBaseRecord* current = &record;
  std::int32_t pos = 8;
  // The entry constructor moves current and pos past the string it reads, over continuation pieces
  // too; the loop ends at the end of the last piece.
  while (current->Continue != nullptr || pos < current->Get_DataSize()) {
    auto entry = std::make_unique<TSSTEntry>(current, pos);
    // A repeated string shares its entry but still takes a position, so cell indexes keep matching
    // the file.
    indexData_->Add(AddEntry(std::move(entry), false));
  }
}

TSSTEntry* TSST::AttachToSST(std::int64_t position) {
  if (indexData_ == nullptr || position < 0 || position >= indexData_->Count())
    XlsMessages::ThrowException(XlsErr{4});
  TSSTEntry* entry = (*indexData_)[static_cast<std::int32_t>(position)];
  entry->AddRef();
  return entry;
}

void TSST::LoadXml(TExcelFile* workbook, const TRichString& text) {
  if (indexData_ == nullptr) indexData_ = std::make_unique<TFOList<TSSTEntry>>();
  if (data_ == nullptr) data_ = CreateData(16);
  // AddString hands out a reference for a cell; positions are only looked up, so it goes back.
  TSSTEntry* entry = AddString(workbook, text.Value(), text.Runs());
  entry->ReleaseRef();
  indexData_->Add(entry);
}

// Unused entries are collected first, so that the keys are not changed while they are walked.
// Removal deletes them, and indexData_ keeps plain pointers, so a freed entry must not be looked
// up by position afterwards.
void TSST::FixRefs() {
  std::vector<TSSTEntry*> unused;
  for (TSSTEntry* e : data_->Keys())
    if (e->Refs <= 0) unused.push_back(e);
  for (TSSTEntry* e : unused) data_->Remove(e);
}

std::vector<TSSTEntry*> TSST::Entries() const { return data_->Keys().ToArray(); }

// Although const, this renumbers the entries themselves, and cells write those numbers; a later
// call with another sort flag changes what the cells would write.
std::vector<TSSTEntry*> TSST::PrepareToSave(bool sort, std::int64_t& totalRefs) const {
  std::vector<TSSTEntry*> order = Entries();
  if (sort)
    std::stable_sort(order.begin(), order.end(),
                     [](const TSSTEntry* a, const TSSTEntry* b) { return a->CompareTo(b) < 0; });
  totalRefs = 0;
  std::int32_t index = 0;
  for (TSSTEntry* e : order) {
    e->PosInTable = index++;
    totalRefs += e->Refs;
  }
  return order;
}

void TSST::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  std::int64_t total = 0;
  const std::vector<TSSTEntry*> order = PrepareToSave(saveData.Repeatable, total);
  TSSTWriter writer(&stream);
  writer.Start(total, static_cast<std::int32_t>(order.size()));
  for (TSSTEntry* e : order) writer.WriteEntry(*e);
  writer.Finish();

  const auto n = static_cast<std::int32_t>(order.size());
  // For 1,000 strings a bucket holds 8 and there are 125 buckets; for 2,000 it holds 16 and there
  // are again 125. The size grows so that buckets stay at 128 or fewer and the record's length
  // fits in 16 bits.
  const std::int32_t perBucket = ExtSSTBucketSize(n);
  const std::int32_t buckets = ExtSSTBucketCount(n);
  stream.WriteHeader(0x00FF, static_cast<std::uint16_t>(8 * buckets + 2));
  stream.Write16(static_cast<std::uint16_t>(perBucket));
  for (std::int32_t k = 0; k < buckets; ++k) {
    const TSSTEntry* first = order[static_cast<std::size_t>(k) * perBucket];
    stream.Write32(static_cast<std::uint32_t>(first->StreamPos));
    stream.Write32(static_cast<std::uint32_t>(first->RecordOffset));
  }
}

// Walks the whole table as a save would, since the order decides where strings split. It renumbers
// the entries but leaves StreamPos alone.
std::int64_t TSST::SSTRecordSize(bool sort) const {
  std::int64_t total = 0;
  const std::vector<TSSTEntry*> order = PrepareToSave(sort, total);
  TSSTWriter writer(nullptr);
  writer.Start(total, static_cast<std::int32_t>(order.size()));
  for (TSSTEntry* e : order) writer.WriteEntry(*e);
  return writer.Size();
}

std::int64_t TSST::ExtSSTRecordSize(bool sort) const {
  // Four header bytes, two for the bucket size and eight per bucket: 1,006 for 1,000 strings.
  return 6 + 8 * std::int64_t{ExtSSTBucketCount(Get_Count())};
}

}  // namespace tabulon
