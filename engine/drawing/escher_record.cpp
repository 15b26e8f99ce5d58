/*
 * Holds the tree of binary drawing records and carries it through loading, copying, ordering and
 * saving. A body arrives through LoadPiece until LoadedDataSize reaches TotalDataSize, and saving
 * refuses a record before that. Saving takes two passes: SplitRecords counts bytes and lays down
 * breaks in a TBreakList, then SaveToStream writes and opens a new record of the binary format at
 * each break, so both must see the same records, sizes and order. A record's last copy, gathered
 * bytes and kept object lie in a locked table keyed by its address.
 */
#include "engine/drawing/escher_record.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "engine/core/fixed_size_pool.h"
#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/break_list.h"
#include "engine/drawing/escher_caches.h"
#include "engine/records/buffered_data_stream.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

namespace {

// For broken invariants, such as a stream that has run past a planned break.
[[noreturn]] void EscherInternalError() { XlsMessages::ThrowException(XlsErr{0}); }

// Compares instead of subtracting, so no difference can overflow and turn the order round.
std::int32_t CompareInts(std::int64_t a, std::int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEscherRecordHeader

void TEscherRecordHeader::RaiseRangeError() { throw rtl::ERangeError(u"Range check error"); }

// ---------------------------------------------------------------------------------------------
// TEscherRecord

// Every record of a drawing starts with these bytes; the most numerous records then fit the pool's
// 80-byte class.
static_assert(sizeof(void*) != 8 || sizeof(TEscherRecord) == 48);

// The pool works by size, so operator delete has to be given the same size that was allocated
// here.
void* TEscherRecord::operator new(std::size_t size) { return PooledSmallNew<TEscherRecord>(size); }

void TEscherRecord::operator delete(void* p, std::size_t size) noexcept {
  PooledSmallDelete<TEscherRecord>(p, size);
}

TEscherRecord::TEscherRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                             TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : Parent(parent),
      DwgCache(dwgCache),
      DwgGroupCache(groupCache),
      Pre(header.Pre),
      Id(header.Id),
      // A body past 2 GB cannot be held; the loader's bound refuses it before it gets here.
      TotalDataSize(static_cast<std::int32_t>(std::min<std::uint32_t>(header.Size, 0x7FFFFFFF))) {}

// Serves MemberwiseClone. Parent and the caches are taken over as they are, and DoCopyTo then
// replaces them. The side part is not shared: the copy gets its own, and an object kept aside
// stays with the source.
TEscherRecord::TEscherRecord(const TEscherRecord& source)
    : TTabulonObject(),
      Parent(source.Parent),
      DwgCache(source.DwgCache),
      DwgGroupCache(source.DwgGroupCache),
      Pre(source.Pre),
      Id(source.Id),
      TotalDataSize(source.TotalDataSize),
      LoadedDataSize(source.LoadedDataSize) {
  // The copy knows the source's last copy, as the source did; a body being gathered is not copied.
  if (const TSide* from = source.FindSide(); from != nullptr && from->CopiedTo != nullptr) {
    TSide& side = Side();
    side.CopiedTo = from->CopiedTo;
    side.CopiedGen = from->CopiedGen;
  }
}

namespace {

// The side parts of every record that has one. Records of any drawing, on any thread, share it; a
// record's part stays at its place while others come and go, and only its record uses it.
template <typename TSide>
struct TSideTable {
  // Held while the map is searched or changed, not while a part is being used.
  std::mutex Lock;
  std::unordered_map<const TEscherRecord*, TSide> Parts;
};

// Never destroyed: a record held by a static may be freed after the table's statics are gone.
template <typename TSide>
TSideTable<TSide>& SideTable() {
  // A union does not destroy its members by itself, so the empty destructor leaves the table alive
  // at exit.
  union TImmortal {
    TSideTable<TSide> table;
    TImmortal() : table() {}
    ~TImmortal() {}
  };
  static TImmortal holder;
  return holder.table;
}

}  // namespace

TEscherRecord::TSide& TEscherRecord::Side() {
  TSideTable<TSide>& table = SideTable<TSide>();
  std::lock_guard<std::mutex> guard(table.Lock);
  // Makes the entry if it is missing. References into an unordered_map survive a rehash, so the
  // part can be used after the lock is released while other threads add theirs.
  TSide& side = table.Parts[this];
  // A part this record did not make is not its own: whatever lay at this address before.
  if (!hasSide_) side = TSide{};
  hasSide_ = true;
  return side;
}

// Looks without making a part: null when this address has no entry.
TEscherRecord::TSide* TEscherRecord::FindSideSlow() const {
  TSideTable<TSide>& table = SideTable<TSide>();
  std::lock_guard<std::mutex> guard(table.Lock);
  const auto at = table.Parts.find(this);
  return at == table.Parts.end() ? nullptr : &at->second;
}

// The record keeps ownership; the pointer is good until KeepAside replaces the object or the part
// is dropped.
TTabulonObject* TEscherRecord::KeptAside() const {
  const TSide* side = FindSide();
  return side == nullptr ? nullptr : side->Kept.get();
}

void TEscherRecord::KeepAside(std::unique_ptr<TTabulonObject> object) {
  // Clearing something that was never kept must not create a part just to hold null.
  if (object == nullptr && !hasSide_) return;
  Side().Kept = std::move(object);
}

// Extracting the node keeps the lock short and lets the kept object's destructor use the table
// itself, which would deadlock under a std::mutex already held by this thread. With no entry, the
// node is empty and nothing is freed.
void TEscherRecord::DropSide() noexcept {
  TSideTable<TSide>& table = SideTable<TSide>();
  // The part leaves the table under the lock, and is freed outside it.
  std::unordered_map<const TEscherRecord*, TSide>::node_type part;
  {
    std::lock_guard<std::mutex> guard(table.Lock);
    part = table.Parts.extract(this);
  }
  hasSide_ = false;
}

// Clones this record alone and notes the clone in the side part, which is how children and CopyDwg
// later find it. The caller owns the copy; CopiedTo is a plain pointer.
std::unique_ptr<TEscherRecord> TEscherRecord::DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                                       TCoreEscherDwgCache* newDwgCache,
                                                       TEscherDwgGroupCache* newGroupCache,
                                                       TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy = MemberwiseClone();
  copy->DwgGroupCache = newGroupCache;
  copy->DwgCache = newDwgCache;
  copy->Parent = nullptr;
  if (Parent != nullptr) {
    // A parent is copied before its children, so within one copy operation its CopiedTo already
    // leads to the new parent. If the parent was not copied in this generation, the copy stays
    // under the old one.
    TEscherRecord* parentCopy = Parent->Get_CopiedTo(sheetInfo.CopiedGen());
    copy->Parent = parentCopy != nullptr ? static_cast<TEscherContainerRecord*>(parentCopy) : Parent;
  }
  TSide& side = Side();
  side.CopiedTo = copy.get();
  side.CopiedGen = sheetInfo.CopiedGen();
  return copy;
}

void TEscherRecord::LoadedPastSize() { EscherInternalError(); }

// A plain record takes no client data: it never reports waiting, and AssignClientData throws. A
// container passes both calls on to its last child.
bool TEscherRecord::WaitingClientData(TBaseClientData*& clientData) {
  clientData = nullptr;
  return false;
}

void TEscherRecord::AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool flag) {
  XlsMessages::ThrowException(XlsErr{20});
}

void TEscherRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) {
  SaveHeaderAndBody(stream, saveData, breaks, {});
}

// For records whose size TotalSizeNoSplit() gives. The overload with totalSize does not check
// Loaded(), so its callers do that first.
void TEscherRecord::SaveHeaderAndBody(IDataStream& stream, TSaveData& saveData, TBreakList* breaks,
                                      std::span<const std::uint8_t> body) {
  if (!Loaded()) XlsMessages::ThrowException(XlsErr{19});
  SaveHeaderAndBody(stream, saveData, breaks, body, TotalSizeNoSplit());
}

namespace {

template <class TStream>
void WriteNewRecordTo(TStream& stream, TBreakList& breaks);

}  // namespace

// totalSize covers the header and everything inside the record, while body is only what is written
// now: a container passes an empty body with the size of all its children. The fast path at the
// end writes straight into the buffer, and whatever meets a break or lacks room goes to slowly.
void TEscherRecord::SaveHeaderAndBody(IDataStream& stream, TSaveData& saveData, TBreakList* breaks,
                                      std::span<const std::uint8_t> body, std::int64_t totalSize) {
  const TEscherRecordHeader h = TEscherRecordHeader::Create(Pre, Id, totalSize - kEscherHeaderSize);
  // One 8-byte value, stored byte by byte in file order: the compiler joins the stores.
  const std::uint64_t header =
      std::uint64_t{h.Pre} | (std::uint64_t{h.Id} << 16) | (std::uint64_t{h.Size} << 32);
  // Stores the lowest byte first: Pre 0x000F, Id 0xF002 and Size 16 become 0F 00 02 F0 10 00 00
  // 00.
  const auto putHeader = [](std::uint8_t* at, std::uint64_t value) {
    for (std::size_t i = 0; i < kEscherHeaderSize; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  // A record that opens a record of the binary format (the first after each object's OBJ) writes
  // that record's header first, as the split writing would. Out of line, so that the common path
  // below keeps no frame.
  const auto slowly = [putHeader](TEscherRecord & record, IDataStream & to, TSaveData & data,
                                  TBreakList * plan, std::span<const std::uint8_t> bytesAfter,
                                  std::uint64_t value) __attribute__((noinline)) {
    const std::size_t total = kEscherHeaderSize + bytesAfter.size();
    if (TBufferedDataStream* own = plan == nullptr ? nullptr : plan->BufferedFor(to)) {
      // The bytes that still fit before the next break. Zero means that a new record of the binary
      // format has to be opened first.
      std::int64_t beforeBreak = plan->AcumSize() - own->Get_Position();
      if (beforeBreak == 0) {
        // Written before IncCurrent, because the header takes its id and size from the current
        // break. The distance is then worked out again, since both the position and the break have
        // moved.
        WriteNewRecordTo(*own, *plan);
        plan->IncCurrent();
        beforeBreak = plan->AcumSize() - own->Get_Position();
      }
      // A record that crosses a break, or finds no room, falls through to WriteSplit. A header
      // already written above is not repeated there, as the plan has moved on to the next break.
      if (beforeBreak >= static_cast<std::int64_t>(total)) {
        if (std::uint8_t* room = own->Room(total)) {
          putHeader(room, value);
          if (!bytesAfter.empty())
            std::memcpy(room + kEscherHeaderSize, bytesAfter.data(), bytesAfter.size());
          own->Advance(total);
          return;
        }
      }
    }
    constexpr std::size_t kJoined = 256;
    // Left uninitialised: only the bytes written are set, and a record's save should not clear 256.
    std::uint8_t bytes[kJoined];
    putHeader(bytes, value);
    // Header and body go out as one piece when they fit in 256 bytes together, which means a body
    // of up to 248; a longer body is written by itself after the header.
    if (bytesAfter.size() <= kJoined - kEscherHeaderSize) {
      std::copy(bytesAfter.begin(), bytesAfter.end(), bytes + kEscherHeaderSize);
      record.WriteSplit(to, data, plan,
                        std::span<const std::uint8_t>(bytes, kEscherHeaderSize + bytesAfter.size()));
      return;
    }
    record.WriteSplit(to, data, plan, std::span<const std::uint8_t>(bytes, kEscherHeaderSize));
    record.WriteSplit(to, data, plan, bytesAfter);
  };
  // Most records lie wholly before the next break and fit in the save's buffer: written in place.
  const std::size_t total = kEscherHeaderSize + body.size();
  if (TBufferedDataStream* own = breaks == nullptr ? nullptr : breaks->BufferedFor(stream)) {
    std::uint8_t* room = own->Room(total);
    // A record that ends exactly at the break still fits. One that starts at a break has 0 bytes
    // left, fewer than its header needs, and so goes to slowly, which opens the new record.
    if (room != nullptr && breaks->KeptAcumSize() - own->Get_Position() >= static_cast<std::int64_t>(total)) {
      putHeader(room, header);
      own->Advance(total);
      if (!body.empty()) std::memcpy(room + kEscherHeaderSize, body.data(), body.size());
      return;
    }
  }
  slowly(*this, stream, saveData, breaks, body, header);
}

namespace {

// Passes the offset and count on to a stream of unknown kind, as 32-bit numbers.
void WritePiece(IDataStream& stream, std::span<const std::uint8_t> data, std::size_t offset,
                std::size_t count) {
  stream.Write(data, static_cast<std::int32_t>(offset), static_cast<std::int32_t>(count));
}

// Over the save's own stream the pieces are copied straight into its buffer.
void WritePiece(TBufferedDataStream& stream, std::span<const std::uint8_t> data, std::size_t offset,
                std::size_t count) {
  stream.WriteBytes(data.data() + offset, count);
}

// Writes the 4-byte header and the prefix of the next planned record. These are the 4 + extraLen
// bytes that the counting pass adds to realPos for each record it opens.
template <class TStream>
void WriteNewRecordTo(TStream& stream, TBreakList& breaks) {
  stream.WriteHeader(static_cast<std::uint16_t>(breaks.Get_CurrentId()),
                     static_cast<std::uint16_t>(breaks.Get_CurrentSize()));
  const std::vector<std::uint8_t>& extra = breaks.Get_GetExtraData();
  if (!extra.empty()) WritePiece(stream, extra, 0, extra.size());
}

// Over the save's own stream (a final class) every call here is direct: a sheet's save writes a
// hundred thousand small pieces.
template <class TStream>
void WriteSplitTo(TStream& stream, TBreakList& breaks, std::span<const std::uint8_t> data) {
  // The position and the next break are asked once per piece, not once per check.
  std::size_t done = 0;
  std::int64_t pos = stream.Get_Position();
  std::int64_t next = breaks.AcumSize();
  // Each round opens a record if the position is at a break, then writes up to the next one: with
  // 10 bytes left and 25 to write, it writes 10, a header and, if the next record has room, the
  // other 15.
  while (true) {
    // Being past a break means that the counting pass and the save disagree about some size; the
    // output could no longer be split as planned.
    if (pos > next) EscherInternalError();
    if (pos == next) {
      WriteNewRecordTo(stream, breaks);
      breaks.IncCurrent();
      // Asked again because the header and prefix have moved the stream on.
      pos = stream.Get_Position();
      next = breaks.AcumSize();
    }
    // Tested after the break is handled, so that empty data at a break still opens the record.
    if (done == data.size()) return;
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::int64_t>(next - pos, data.size() - done));
    WritePiece(stream, data, done, piece);
    done += piece;
    pos += static_cast<std::int64_t>(piece);
    // Leaves at once when the data ends exactly at a break. The next record is opened by whatever
    // is written next, so no empty record trails at the end.
    if (done == data.size()) return;
  }
}

}  // namespace

void TEscherRecord::WriteSplit(IDataStream& stream, TSaveData& saveData, TBreakList* breaks,
                               std::span<const std::uint8_t> data) {
  // Without a plan nothing is split: the bytes go out in one write.
  if (breaks == nullptr) {
    stream.Write(data, 0, static_cast<std::int32_t>(data.size()));
    return;
  }
  if (TBufferedDataStream* own = breaks->BufferedFor(stream))
    WriteSplitTo(*own, *breaks, data);
  else
    WriteSplitTo(stream, *breaks, data);
}

// A positive pendingId says that a record of the binary format is still to be opened before the
// next drawing bytes. The break is added with nextPos, the fill of the record before it, and
// pendingId is cleared so that only the first drawing record after it opens one.
void TEscherRecord::StartPending(std::int32_t& nextPos, std::int32_t extraLen, TBreakList* breaks,
                                 std::int32_t& pendingId, std::int64_t& realPos) {
  if (pendingId <= 0) return;
  if (breaks != nullptr) breaks->Add(pendingId, nextPos);
  // Each record of the stream carries the prefix behind its header: the first its own, a record
  // opened after object records the continuation's, as a continuation does.
  realPos += 4 + extraLen;
  nextPos = 0;
  pendingId = -1;
}

// Counts one record of bodySize bytes plus its header. It must be called for the same records, in
// the same order, as the save writes them.
void TEscherRecord::SplitHeaderAndBody(std::int64_t bodySize, std::int32_t& nextPos, std::int32_t extraLen,
                                       std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                                       std::int64_t& realPos) {
  const std::int64_t count = kEscherHeaderSize + bodySize;
  // Most records open no record of the binary format and end before the next break: counted
  // without a frame, the rest out of line.
  if (pendingId <= 0 && nextPos + count <= kMaxDrawingRecordData - extraLen) {
    realPos += count;
    if (breaks != nullptr) breaks->CountOfficeArtBytes(count);
    nextPos = static_cast<std::int32_t>(nextPos + count);
    return;
  }
  const auto slowly =
      [](std::int64_t n, std::int32_t & pos, std::int32_t extra, std::int32_t id, TBreakList * plan,
         std::int32_t & pending, std::int64_t & real) __attribute__((noinline)) {
    // Comes first because it sets the position to 0; otherwise the bytes would be counted into the
    // record before.
    StartPending(pos, extra, plan, pending, real);
    IncNextPos(pos, n, real, extra, id, plan);
  };
  slowly(count, nextPos, extraLen, continueId, breaks, pendingId, realPos);
}

// Counts a header without a body. TEscherDataRecord adds its bytes, and a container goes on to its
// children.
void TEscherRecord::SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                                 std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                                 std::int64_t& realPos) {
  SplitHeaderAndBody(0, nextPos, extraLen, continueId, breaks, pendingId, realPos);
}

// Moves the position on by count bytes and plans a continuation each time a record is full.
// realPos also grows by the header and prefix of each continuation.
void TEscherRecord::IncNextPos(std::int32_t& nextPos, std::int64_t count, std::int64_t& realPos,
                               std::int32_t extraLen, std::int32_t continueId, TBreakList* breaks) {
  const std::int32_t max = kMaxDrawingRecordData - extraLen;
  if (nextPos > max) EscherInternalError();
  // Whole records at once: a body of many megabytes is not walked record by record.
  std::int64_t pos = nextPos + count;
  realPos += count;
  if (breaks != nullptr) breaks->CountOfficeArtBytes(count);
  if (pos > max) {
    // The -1 leaves an exactly full record open instead of starting an empty one. With max = 100,
    // nextPos = 90 and count = 250, pos is 340, full is 3 and nextPos ends at 40; with pos = 300,
    // full is 2 and nextPos ends at 100.
    const std::int64_t full = (pos - 1) / max;
    if (breaks != nullptr)
      for (std::int64_t i = 0; i < full; ++i) breaks->Add(continueId, max);
    realPos += full * (extraLen + 4);
    pos -= full * max;
  }
  nextPos = static_cast<std::int32_t>(pos);
}

// Opens the next record when the stream stands exactly at a break, and writes no drawing data
// itself. Without a plan it does nothing.
void TEscherRecord::CheckSplit(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) {
  if (breaks == nullptr) return;
  const std::int64_t pos = stream.Get_Position();
  const std::int64_t next = breaks->AcumSize();
  if (pos > next) EscherInternalError();
  if (pos == next) {
    WriteNewRecord(stream, saveData, *breaks);
    breaks->IncCurrent();
  }
}

void TEscherRecord::WriteNewRecord(IDataStream& stream, TSaveData& saveData, TBreakList& breaks) {
  WriteNewRecordTo(stream, breaks);
}

// Null in, null out: a list's empty entries survive a copy in their places.
std::unique_ptr<TEscherRecord> TEscherRecord::Clone(TEscherRecord* record, std::int32_t rowOffset,
                                                    std::int32_t colOffset, TCoreEscherDwgCache* newDwgCache,
                                                    TEscherDwgGroupCache* newGroupCache,
                                                    TSheetInfo& sheetInfo) {
  if (record == nullptr) return nullptr;
  return record->DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
}

// Answers only for the copy operation that gen stands for. A pointer from another generation is
// cleared, because this record does not own the copy and cannot tell whether it still exists.
TEscherRecord* TEscherRecord::Get_CopiedTo(const TCopiedGen& gen) {
  TSide* side = FindSide();
  if (side == nullptr) return nullptr;
  if (!(side->CopiedGen == gen)) side->CopiedTo = nullptr;
  return side->CopiedTo;
}

TEscherContainerRecord* TEscherRecord::Patriarch() const {
  return DwgCache == nullptr ? nullptr : DwgCache->GetPatriarch();
}

// Climbs to the ancestor directly under the patriarch, or returns the record itself when there is
// no drawing cache. Null means that the record is not below the patriarch, which includes the
// patriarch itself.
TEscherRecord* TEscherRecord::FindRoot() {
  if (DwgCache == nullptr) return this;
  TEscherContainerRecord* patriarch = Patriarch();
  // The null test matters when there is no patriarch: a topmost record's null Parent would
  // otherwise match it.
  for (TEscherRecord* r = this; r != nullptr; r = r->Parent)
    if (r->Parent != nullptr && r->Parent == patriarch) return r;
  return nullptr;
}

// Copies the whole tree that holds this record, appends it under the same patriarch, and returns
// this record's counterpart in it, not the copied root.
TEscherRecord* TEscherRecord::CopyDwg(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) {
  TEscherContainerRecord* patriarch = Patriarch();
  TEscherRecord* root = patriarch == nullptr ? nullptr : FindRoot();
  if (root == nullptr) XlsMessages::ThrowException(XlsErr{20});
  std::unique_ptr<TEscherRecord> copy = Clone(root, rowOffset, colOffset, DwgCache, DwgGroupCache, sheetInfo);
  // Set outright, since DoCopyTo may have chosen another parent if the patriarch itself was copied
  // in this generation.
  copy->Parent = patriarch;
  patriarch->ContainedRecords.Add(std::move(copy));
  // Works because cloning the root also clones its descendants, and each DoCopyTo notes its copy.
  return Get_CopiedTo(sheetInfo.CopiedGen());
}

// Orders by Id, then Pre, then stated size; TEscherDataRecord goes on to the bytes. Records with
// equal results are the same to a list's Find.
std::int32_t TEscherRecord::CompareRec(const TEscherRecord& other) const {
  if (std::int32_t c = CompareInts(Id, other.Id)) return c;
  if (std::int32_t c = CompareInts(Pre, other.Pre)) return c;
  return CompareInts(TotalDataSize, other.TotalDataSize);
}

// Takes the next bytes of the body and calls LoadBiff8 once all are there. They collect in the
// record's own buffer if GetData() gives one, and otherwise in the side part.
void TEscherRecord::LoadPiece(std::span<const std::uint8_t> piece) {
  // Refusing a piece that is too long keeps LoadedDataSize from passing TotalDataSize, so the
  // difference is never negative when it is cast.
  if (piece.size() > static_cast<std::size_t>(TotalDataSize - LoadedDataSize))
    XlsMessages::ThrowException(XlsErr{20});
  TEscherBody* data = GetData();
  if (data == nullptr && LoadedDataSize == 0 && piece.size() == static_cast<std::size_t>(TotalDataSize)) {
    // The whole body in one piece: read where it lies.
    LoadedDataSize = TotalDataSize;
    // The count is set before this call, as in the other paths, so that the record is already
    // complete when LoadBiff8 runs.
    LoadBiff8(piece);
    return;
  }
  if (data != nullptr) {
    // Grown as pieces arrive: a stated size is never allocated ahead of the bytes that fill it.
    const std::size_t end = static_cast<std::size_t>(LoadedDataSize) + piece.size();
    if (LoadedDataSize == 0 && data->empty()) {
      // Most bodies come in one piece: copied straight, not cleared first.
      data->assign(piece.begin(), piece.end());
    } else {
      if (data->size() < end) data->resize(end);
      std::copy(piece.begin(), piece.end(), data->begin() + LoadedDataSize);
    }
  } else {
    std::vector<std::uint8_t>& gathered = Side().Gathered;
    // Only a body that comes in several pieces gets here; one that comes whole was read in place
    // above.
    gathered.insert(gathered.end(), piece.begin(), piece.end());
  }
  LoadedDataSize += static_cast<std::int32_t>(piece.size());
  if (LoadedDataSize < TotalDataSize) return;
  if (data != nullptr) {
    LoadBiff8(*data);
  } else {
    TSide& side = *FindSide();
    // Moved out first, because DropSide frees the part along with its bytes. The part goes only if
    // it holds neither a copy nor a kept object, and side must not be used after that.
    const std::vector<std::uint8_t> body = std::move(side.Gathered);
    if (side.CopiedTo == nullptr && side.Kept == nullptr) DropSide();
    LoadBiff8(body);
  }
}

// ---------------------------------------------------------------------------------------------
// TEscherRecordList

namespace {

// Nil entries after every record.
std::int32_t CompareEntries(const TEscherRecord* a, const TEscherRecord* b) {
  if (a == nullptr) return b == nullptr ? 0 : 1;
  if (b == nullptr) return -1;
  return a->CompareTo(*b);
}

}  // namespace

// One per container: kept at 16 bytes.
static_assert(sizeof(TEscherRecordList) == 16);

// The records are destroyed in any case, but the slots are freed only if the list allocated them;
// lent slots remain the lender's.
TEscherRecordList::~TEscherRecordList() {
  Clear();
  if (items_ != nullptr && lent_ == 0)
    TEscherListAllocator<std::unique_ptr<TEscherRecord>>().deallocate(items_, capacity_);
}

void TEscherRecordList::OutOfRange() { throw std::out_of_range("TEscherRecordList index out of range"); }

// Allocates before touching the old slots, so a failed allocation leaves the list as it was. Lent
// slots are emptied but not freed, and from then on the list owns its storage.
void TEscherRecordList::Grow(std::size_t capacity) {
  if (capacity > kMaxCapacity) throw std::length_error("TEscherRecordList too long");
  TEscherListAllocator<std::unique_ptr<TEscherRecord>> allocator;
  std::unique_ptr<TEscherRecord>* items = allocator.allocate(capacity);
  std::uninitialized_move(items_, items_ + count_, items);
  if (items_ != nullptr) {
    std::destroy(items_, items_ + count_);
    if (lent_ == 0) allocator.deallocate(items_, capacity_);
  }
  items_ = items;
  capacity_ = static_cast<std::uint32_t>(capacity);
  lent_ = 0;
}

// Gives the list raw memory for its first count entries, which saves an allocation. It is allowed
// only while the list has no storage, and the memory must last until the list grows out of it or
// is destroyed.
void TEscherRecordList::Lend(void* slots, std::uint32_t count) {
  if (items_ != nullptr || count == 0 || count > kMaxCapacity) EscherInternalError();
  items_ = static_cast<std::unique_ptr<TEscherRecord>*>(slots);
  capacity_ = count;
  lent_ = 1;
}

// Only ever grows; zero, a negative count or one already covered does nothing.
void TEscherRecordList::Reserve(std::int32_t count) {
  if (count > 0 && static_cast<std::uint32_t>(count) > capacity_) Grow(static_cast<std::size_t>(count));
}

TEscherRecord* TEscherRecordList::Add(std::unique_ptr<TEscherRecord> record) {
  // Doubles when full. The product is formed as a size_t, so it cannot wrap at 32 bits before Grow
  // compares it with kMaxCapacity.
  if (count_ == capacity_) Grow(count_ == 0 ? kFirstCapacity : std::size_t{2} * count_);
  TEscherRecord* added = std::construct_at(items_ + count_, std::move(record))->get();
  ++count_;
  sorted_ = 0;
  changed_ = 1;
  return added;
}

// Unlike Add, leaves sorted_ as it stands: in a sorted list the index has to be the one that Find
// gave, or later searches go astray.
TEscherRecord* TEscherRecordList::Insert(std::int32_t index, std::unique_ptr<TEscherRecord> record) {
  if (index < 0 || index > Count()) throw rtl::ERangeError(u"List index out of bounds");
  changed_ = 1;
  if (static_cast<std::uint32_t>(index) == count_) {
    // Add clears sorted_, so the flag is put back to keep the end position consistent with the
    // others.
    const bool sorted = sorted_ != 0;
    TEscherRecord* added = Add(std::move(record));
    sorted_ = sorted ? 1 : 0;
    return added;
  }
  if (count_ == capacity_) Grow(std::size_t{2} * count_);
  // The slot past the end is raw memory and needs a construction; the rest can be moved by
  // assignment. Inserting at 1 in A, B, C puts C in slot 3 and B in slot 2, and slot 1 takes the
  // new record.
  std::construct_at(items_ + count_, std::move(items_[count_ - 1]));
  std::move_backward(items_ + index, items_ + count_ - 1, items_ + count_);
  ++count_;
  items_[index] = std::move(record);
  return items_[index].get();
}

void TEscherRecordList::Swap(std::int32_t a, std::int32_t b) {
  // As an unsigned number a negative index is huge, so one comparison catches both ends.
  if (static_cast<std::uint32_t>(a) >= count_ || static_cast<std::uint32_t>(b) >= count_) OutOfRange();
  std::swap(items_[a], items_[b]);
  sorted_ = 0;
  changed_ = 1;
}

// Reorders the list itself, with empty entries last. A stable sort leaves records that compare
// equal in their old order.
void TEscherRecordList::Sort() {
  std::stable_sort(items_, items_ + count_,
                   [](const auto& a, const auto& b) { return CompareEntries(a.get(), b.get()) < 0; });
  sorted_ = 1;
  changed_ = 1;
}

// Binary search that sorts the list first if needed, so a lookup can change the records'
// positions. On a miss, index is where the record would go: among 10, 20 and 30, a search for 25
// gives 2.
bool TEscherRecordList::Find(const TEscherRecord& record, std::int32_t& index) {
  if (sorted_ == 0) Sort();
  std::int32_t lo = 0;
  std::int32_t hi = Count() - 1;
  while (lo <= hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const std::int32_t c = CompareEntries(items_[mid].get(), &record);
    if (c == 0) {
      index = mid;
      return true;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  index = lo;
  return false;
}

void TEscherRecordList::SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) const {
  for (const auto& r : Items())
    if (r != nullptr) r->SaveToStream(stream, saveData, breaks);
}

void TEscherRecordList::CopyFrom(std::int32_t rowOffset, std::int32_t colOffset,
                                 const TEscherRecordList* source, TCoreEscherDwgCache* newDwgCache,
                                 TEscherDwgGroupCache* newGroupCache, TSheetInfo& sheetInfo) {
  if (source == nullptr) return;
  // Adding while walking the same list would move the slots under the loop.
  if (source == this) EscherInternalError();
  for (const auto& r : source->Items())
    Add(TEscherRecord::Clone(r.get(), rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo));
}

// Sums the sizes as they are without breaks, since record headers state those; headers and
// prefixes added by splitting are counted in realPos instead.
std::int64_t TEscherRecordList::TotalSizeNoSplit() const {
  std::int64_t total = 0;
  for (const auto& r : Items()) {
    if (r == nullptr) continue;
    if (__builtin_add_overflow(total, r->TotalSizeNoSplit(), &total))
      throw rtl::EIntOverflow(u"Arithmetic overflow");
  }
  return total;
}

// Extract closes the gap before the record is destroyed, so its destructor finds the list already
// without it.
void TEscherRecordList::Delete(std::int32_t index) { Extract(index).reset(); }

// Hands ownership to the caller and moves later records down by one. Their order does not change,
// so sorted_ can stay as it is.
std::unique_ptr<TEscherRecord> TEscherRecordList::Extract(std::int32_t index) {
  if (index < 0 || index >= Count()) throw rtl::ERangeError(u"List index out of bounds");
  std::unique_ptr<TEscherRecord> r = std::move(items_[index]);
  std::move(items_ + index + 1, items_ + count_, items_ + index);
  std::destroy_at(items_ + --count_);
  changed_ = 1;
  return r;
}

// Does nothing for a record that is not in the list.
void TEscherRecordList::Remove(TEscherRecord* record) {
  const std::int32_t i = IndexOf(record);
  if (i >= 0) Delete(i);
}

// Goes from last to first and takes each record out before destroying it, so a destructor that
// looks at the list meets only live records. The slots are kept for reuse.
void TEscherRecordList::Clear() {
  while (count_ > 0) {
    std::unique_ptr<TEscherRecord> last = std::move(items_[count_ - 1]);
    std::destroy_at(items_ + --count_);
    // Set before the record goes: its destructor may ask its parent what it holds.
    changed_ = 1;
    last.reset();
  }
}

// Searches by identity, not by CompareRec: an equal record at another address does not count.
std::int32_t TEscherRecordList::IndexOf(const TEscherRecord* record) const {
  for (std::uint32_t i = 0; i < count_; ++i)
    if (items_[i].get() == record) return static_cast<std::int32_t>(i);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// TEscherContainerRecord

TEscherContainerRecord::TEscherContainerRecord(const TEscherRecordHeader& header,
                                               TEscherDwgGroupCache* groupCache,
                                               TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherRecord(header, groupCache, dwgCache, parent) {}

std::unique_ptr<TEscherRecord> TEscherContainerRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherContainerRecord(*this));
}

void TEscherContainerRecord::CopyChildrenTo(TEscherContainerRecord& copy, std::int32_t rowOffset,
                                            std::int32_t colOffset, TCoreEscherDwgCache* newDwgCache,
                                            TEscherDwgGroupCache* newGroupCache,
                                            TSheetInfo& sheetInfo) const {
  copy.ContainedRecords.CopyFrom(rowOffset, colOffset, &ContainedRecords, newDwgCache, newGroupCache,
                                 sheetInfo);
}

std::unique_ptr<TEscherRecord> TEscherContainerRecord::DoCopyTo(std::int32_t rowOffset,
                                                                std::int32_t colOffset,
                                                                TCoreEscherDwgCache* newDwgCache,
                                                                TEscherDwgGroupCache* newGroupCache,
                                                                TSheetInfo& sheetInfo) {
  // The base part comes first: it notes this container's copy, which the children look up to find
  // their new parent.
  std::unique_ptr<TEscherRecord> copy =
      TEscherRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  // The cast relies on MemberwiseClone returning a container, so a derived container's override
  // has to do so too.
  CopyChildrenTo(static_cast<TEscherContainerRecord&>(*copy), rowOffset, colOffset, newDwgCache,
                 newGroupCache, sheetInfo);
  return copy;
}

bool TEscherContainerRecord::HasExternRefs() const {
  for (std::int32_t i = 0; i < ContainedRecords.Count(); ++i)
    if (ContainedRecords[i] != nullptr && ContainedRecords[i]->HasExternRefs()) return true;
  return false;
}

void TEscherContainerRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) {
  SaveContainer(stream, saveData, breaks, TotalSizeNoSplit());
}

// Takes the size ready-made, so a caller that has already worked it out need not walk the subtree
// again. The header goes first, stating the size of all children, and the children follow.
void TEscherContainerRecord::SaveContainer(IDataStream& stream, TSaveData& saveData, TBreakList* breaks,
                                           std::int64_t totalSize) {
  if (!Loaded()) XlsMessages::ThrowException(XlsErr{19});
  SaveHeaderAndBody(stream, saveData, breaks, {}, totalSize);
  ContainedRecords.SaveToStream(stream, saveData, breaks);
}

// The header plus the children, through all levels: children of 20 and 30 bytes with the 8-byte
// header make 58.
std::int64_t TEscherContainerRecord::TotalSizeNoSplit() const {
  std::int64_t total = 0;
  if (__builtin_add_overflow(std::int64_t{kEscherHeaderSize}, ContainedRecords.TotalSizeNoSplit(), &total))
    throw rtl::EIntOverflow(u"Arithmetic overflow");
  return total;
}

// Follows the last child down through nested containers. Records are read in order, so only the
// most recent one can still be waiting.
bool TEscherContainerRecord::WaitingClientData(TBaseClientData*& clientData) {
  clientData = nullptr;
  if (ContainedRecords.Count() == 0) return false;
  TEscherRecord* last = ContainedRecords[ContainedRecords.Count() - 1];
  return last != nullptr && last->WaitingClientData(clientData);
}

bool TEscherContainerRecord::WaitingClientKind(std::int32_t& kind) {
  kind = 0;
  // Asked at every stop of a drawing's reading: the last child without an index check.
  const auto children = ContainedRecords.Items();
  if (children.empty()) return false;
  TEscherRecord* last = children.back().get();
  return last != nullptr && last->WaitingClientKind(kind);
}

// Goes to the same last child that WaitingClientData asked. An empty container throws.
void TEscherContainerRecord::AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool flag) {
  Get_LastRecord()->AssignClientData(std::move(clientData), flag);
}

// Counts the header and then the children in list order, skipping empty entries, exactly as
// SaveContainer writes them. A change to one needs the same change to the other.
void TEscherContainerRecord::SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                                          std::int32_t continueId, TBreakList* breaks,
                                          std::int32_t& pendingId, std::int64_t& realPos) {
  TEscherRecord::SplitRecords(context, nextPos, extraLen, continueId, breaks, pendingId, realPos);
  for (const auto& r : ContainedRecords.Items())
    if (r != nullptr) r->SplitRecords(context, nextPos, extraLen, continueId, breaks, pendingId, realPos);
}

void TEscherContainerRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                                std::int32_t colCount, TSheetInfo& sheetInfo, bool flag) {
  // Walks by index and asks for Count() each round, so the loop holds no iterator that a change to
  // the list could invalidate.
  for (std::int32_t i = 0; i < ContainedRecords.Count(); ++i)
    if (ContainedRecords[i] != nullptr)
      ContainedRecords[i]->ArrangeInsertRange(range, rowCount, colCount, sheetInfo, flag);
}

void TEscherContainerRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset,
                                              std::int32_t colOffset, TSheetInfo& sheetInfo) {
  for (std::int32_t i = 0; i < ContainedRecords.Count(); ++i)
    if (ContainedRecords[i] != nullptr)
      ContainedRecords[i]->ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
}

// Throws on an empty container instead of returning null.
TEscherRecord* TEscherContainerRecord::Get_LastRecord() const {
  if (ContainedRecords.Count() == 0) XlsMessages::ThrowException(XlsErr{20});
  return ContainedRecords[ContainedRecords.Count() - 1];
}

// ---------------------------------------------------------------------------------------------
// TEscherDataRecord

TEscherDataRecord::TEscherDataRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                     TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherRecord(header, groupCache, dwgCache, parent) {
  // The body grows as its pieces are loaded; a stated size alone allocates nothing.
}

std::unique_ptr<TEscherRecord> TEscherDataRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherDataRecord(*this));
}

// Sets both sizes along with the bytes, so the record counts as loaded and its header states the
// new length.
void TEscherDataRecord::SetBody(const std::vector<std::uint8_t>& body) {
  Data.assign(body.begin(), body.end());
  TotalDataSize = static_cast<std::int32_t>(Data.size());
  LoadedDataSize = TotalDataSize;
}

void TEscherDataRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) {
  // A record still loading holds less than its stated size: no span over the missing bytes.
  if (!Loaded()) XlsMessages::ThrowException(XlsErr{19});
  std::span<const std::uint8_t> body;
  // The span covers the stated size, the same number that SplitRecords counted, and not whatever
  // length Data has.
  if (TotalDataSize > 0)
    body = std::span<const std::uint8_t>(Data).first(static_cast<std::size_t>(TotalDataSize));
  SaveHeaderAndBody(stream, saveData, breaks, body);
}

void TEscherDataRecord::SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                                     std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                                     std::int64_t& realPos) {
  SplitHeaderAndBody(TotalDataSize, nextPos, extraLen, continueId, breaks, pendingId, realPos);
}

// Equal base results mean equal Id, Pre and stated size, so the bytes decide, compared as unsigned
// values from the front. Against a record of another type the base result stands.
std::int32_t TEscherDataRecord::CompareRec(const TEscherRecord& other) const {
  const std::int32_t c = TEscherRecord::CompareRec(other);
  if (c != 0 || Data.empty()) return c;
  const auto* o = dynamic_cast<const TEscherDataRecord*>(&other);
  if (o == nullptr) return c;
  // The shorter of the two buffers sets the limit, because a record still loading may hold fewer
  // bytes than it states.
  const std::size_t n = std::min({static_cast<std::size_t>(TotalDataSize), Data.size(), o->Data.size()});
  for (std::size_t i = 0; i < n; ++i)
    if (Data[i] != o->Data[i]) return Data[i] < o->Data[i] ? -1 : 1;
  return 0;
}

// Zeroes the bytes but keeps the length, so the counted size and the saved header stay right.
void TEscherDataRecord::ClearData() { std::fill(Data.begin(), Data.end(), std::uint8_t{0}); }

}  // namespace tabulon
