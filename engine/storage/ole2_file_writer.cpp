// The writing side of the compound-file object: the copy that opens the target stream, the record
// output stream, and the allocation tables written at the end.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/bit_ops.h"
#include "engine/core/buffered_streams.h"
#include "engine/core/core_errors.h"
#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/records/encryption_data.h"
#include "engine/storage/ole2_bytes.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

constexpr XlsErr kWriterInvalidFile{4};
constexpr XlsErr kWriterInvalidOleOp{12};
constexpr std::int32_t kWriterEntriesPerDirSector = kOle2SectorSize / kOle2DirEntrySize;
// Longest buffer WriteMem accepts when an encryption engine is set; it is the size of its local
// copy.
constexpr std::int32_t kEncodeBufferSize = 21;
// Each FAT entry takes four bytes, so a 512-byte sector holds 128.
constexpr std::int64_t kFatPerSector = kOle2SectorSize / 4;
// One entry fewer than a FAT sector, because the last slot of a DIFAT sector links to the next
// one.
constexpr std::int64_t kDifPerSector = kFatPerSector - 1;

// Turns a short write into an error, so the sector counts kept by the callers cannot run ahead of
// the bytes written.
void WriteAll(rtl::TStream& stream, const std::uint8_t* bytes, std::int32_t count) {
  if (stream.Write(bytes, count) != count) throw rtl::EWriteError(rtl::msg::kStreamWriteError);
}

// Rounds up for a non-negative a: 512 by 512 gives 1, 513 gives 2 and 0 gives 0.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// FAT and DIFAT sector counts for d sectors of data.
void FatAndDifSizes(std::int64_t d, std::int64_t& fat, std::int64_t& dif) {
  // FAT and DIFAT sectors need FAT entries themselves, so both counts are raised until they stop
  // changing. With 128 entries per sector, 127 data sectors fit in one FAT sector that also lists
  // itself; 128 need two, as 128 + 1 entries no longer fit in one.
  dif = 0;
  while (true) {
    const std::int64_t total = d + dif;
    fat = CeilDiv(total, kFatPerSector);
    for (std::int64_t next = CeilDiv(total + fat, kFatPerSector); next != fat;
         next = CeilDiv(total + fat, kFatPerSector))
      fat = next;
    // The header lists the first FAT sectors itself, and only the excess needs DIFAT sectors. With
    // 109 header slots, 109 FAT sectors need none and 110 need one.
    const std::int64_t nextDif =
        fat > kOle2HeaderDifatSlots ? CeilDiv(fat - kOle2HeaderDifatSlots, kDifPerSector) : 0;
    if (nextDif == dif) return;
    dif = nextDif;
  }
}

// The links of one entry, for re-linking a tree without the deleted entries.
std::int32_t& LinkOf(TOneDirEntry& e, int which) {
  // Returns a reference so that PrepareDeletion can overwrite the link in place.
  return which == 0 ? e.Left : which == 1 ? e.Right : e.Child;
}

}  // namespace

// Guards the record writers. It raises again after FinishStream, which clears writing_.
void TOle2File::CheckWriting() const {
  if (!writing_ || !target_) XlsMessages::ThrowException(kWriterInvalidOleOp, {std::u16string()});
}

// ---------------------------------------------------------------------------------------------
// Deleting entries while copying

std::unique_ptr<TDirEntryList> TOle2File::PrepareDeletion(const std::vector<std::u16string>& deleteNames,
                                                          bool& deletedBlack) {
  // Names, colours and links are enough here, so the full directory entries are not kept.
  std::unique_ptr<TDirEntryList> list = ListDirs(false);
  // Mark each named entry with everything below it; below the named entry siblings belong to the
  // deleted storage, while the named entry's own siblings stay.
  for (std::int32_t id = 1; id < list->Count(); ++id) {
    TOneDirEntry* named = list->GetItemTyped(id);
    // Names must match exactly, case included, and match at any depth. The loop starts at 1, so
    // the root cannot be deleted.
    if (std::find(deleteNames.begin(), deleteNames.end(), named->Name) == deleteNames.end()) continue;
    // Taking out a black entry can upset the balance of the siblings' red-black tree; the caller
    // then paints each entry black. Entries below the named one do not matter, as their whole tree
    // goes.
    if (named->Color == DECOLOR::Black) deletedBlack = true;
    named->Deleted = true;
    TDirWalkGuard guard;
    guard.Enter(id);
    std::vector<std::int64_t> pending{named->Child};
    while (!pending.empty()) {
      const std::int64_t at = pending.back();
      pending.pop_back();
      TOneDirEntry* e = list->Find(at);
      if (e == nullptr) continue;
      guard.Enter(at);
      e->Deleted = true;
      pending.push_back(e->Left);
      pending.push_back(e->Right);
      pending.push_back(e->Child);
    }
  }
  // Re-link from the root down: a link to a deleted entry takes the entry's place in the search
  // tree of its siblings, as a binary-search-tree deletion does.
  auto removeEntry = [&](std::int32_t id) -> std::int32_t {
    // Returns the entry that takes the place of id, or -1. With one usable subtree that subtree
    // moves up; with two, the leftmost entry of the right subtree does. A link that names no entry
    // counts as absent.
    TOneDirEntry* d = list->GetItemTyped(id);
    if (d->Left < 0 && d->Right < 0) return -1;
    if (d->Right < 0 || list->Find(d->Right) == nullptr) return d->Left;
    if (d->Left < 0 || list->Find(d->Left) == nullptr) return d->Right;
    std::int32_t parent = -1;
    std::int32_t s = d->Right;
    TDirWalkGuard guard;
    while (true) {
      guard.Enter(s);
      TOneDirEntry* e = list->Find(s);
      if (e == nullptr) XlsMessages::ThrowException(kWriterInvalidFile);
      if (e->Left < 0 || list->Find(e->Left) == nullptr) break;
      parent = s;
      s = e->Left;
    }
    TOneDirEntry* succ = list->GetItemTyped(s);
    // Example: the removed entry has Left 3 and Right 7, 7 has Left 5, and 5 has Right 6. Then 5
    // moves up, 7 takes 6 as its Left, and 5 gets 3 and 7 as its links. When the right child
    // itself has no left link, parent stays -1 and that child keeps its own right link.
    if (parent >= 0) {
      list->GetItemTyped(parent)->Left = succ->Right;
      succ->Right = d->Right;
    }
    succ->Left = d->Left;
    return s;
  };
  TDirWalkGuard guard;
  std::vector<std::int32_t> pending{0};
  while (!pending.empty()) {
    const std::int32_t at = pending.back();
    pending.pop_back();
    TOneDirEntry* e = list->Find(at);
    if (e == nullptr) continue;
    guard.Enter(at);
    for (int which = 0; which < 3; ++which) {
      std::int32_t& link = LinkOf(*e, which);
      TDirWalkGuard removed;
      while (link >= 0 && list->Find(link) != nullptr && list->GetItemTyped(link)->Deleted) {
        // The replacement may be marked deleted as well, so the link is resolved again until it
        // holds a kept entry or none.
        removed.Enter(link);
        link = removeEntry(link);
      }
      // Pushed after it has been resolved, so the walk continues through kept entries only.
      pending.push_back(link);
    }
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// The copy

void TOle2File::PrepareForWrite(rtl::TStream& output, const std::u16string& streamName,
                                const std::vector<std::u16string>& deleteNames) {
  if (writing_) XlsMessages::ThrowException(kWriterInvalidOleOp, {std::u16string()});
  // Starts empty and gets one entry per sector written, so newFat->Count() is at each point the
  // number of the next sector in the output. The new start sectors and links below are taken from
  // it.
  std::unique_ptr<TOle2FAT> newFat = TOle2FAT::CreateNew(*header_, nullptr);
  // The compound file may begin anywhere in the output; positions are counted from here.
  const std::int64_t start = output.Position();
  std::array<std::uint8_t, kOle2SectorSize> dirSector{};
  std::array<std::uint8_t, kOle2SectorSize> dataSector{};

  bool deletedBlack = false;
  std::unique_ptr<TDirEntryList> relinked;
  if (!deleteNames.empty()) relinked = PrepareDeletion(deleteNames, deletedBlack);
  // Searches the source's own tree, which the re-linking above leaves as it was.
  std::int32_t target = GetFirstLevelChild(streamName);
  // A target the file does not hold yet is made: in the first unused entry, else in a directory
  // sector added at the end, and linked into the root's tree of children as a leaf.
  const bool created = target < 0;
  if (created) {
    if (!relinked) relinked = ListDirs(false);
    // One past the last entry: unless a free slot turns up, the copy loop never meets this number
    // and the added directory sector supplies it.
    target = relinked->Count();
    for (std::int32_t i = 1; i < relinked->Count(); ++i)
      if (relinked->GetItemTyped(i)->Type == STGTY::Invalid && !relinked->GetItemTyped(i)->Deleted) {
        // Entries deleted in this call are passed over, because the copy clears them and moves on
        // before it would make the stream. Entry 0 is the root and is not considered.
        target = i;
        break;
      }
    // Points at the link to fill rather than at an entry, so an empty tree and a leaf are handled
    // alike. Going right on anything not less follows the order GetFirstLevelChild searches by.
    std::int32_t* link = &relinked->GetItemTyped(0)->Child;
    TDirWalkGuard guard;
    while (*link >= 0) {
      guard.Enter(*link);
      TOneDirEntry* e = relinked->Find(*link);
      if (e == nullptr) XlsMessages::ThrowException(kWriterInvalidFile);
      link = Less(streamName, e->Name) < 0 ? &e->Left : &e->Right;
    }
    *link = target;
  }
  const std::uint32_t cutoff = header_->Get_FulMiniSectorCutoff();

  // Leaves the first sector free for the header, which can be written only when the table sizes
  // are known.
  output.SetPosition(start + kOle2SectorSize);
  std::unique_ptr<TOle2Directory> targetEntry;
  std::int64_t previousDir = -1;
  std::int64_t id = 0;
  // For each directory sector the data of its large streams goes out first and the directory
  // sector after it, since its entries must already hold their new start sectors.
  for (std::int64_t s = header_->Get_sectDirStart(); s != kOle2EndOfChain; s = fat_->GetNextSector(s)) {
    Ole2ReadSector(*work_, header_->SectToStPos(s), dirSector.data());
    std::int32_t targetOffset = -1;
    for (std::int32_t i = 0; i < kWriterEntriesPerDirSector; ++i, ++id) {
      std::uint8_t* e = dirSector.data() + i * kOle2DirEntrySize;
      // An all-black tree needs no recolouring around the removed entry.
      if (deletedBlack) TOle2Directory::SetColor(e, DECOLOR::Black);
      if (relinked) {
        TOneDirEntry* parsed = relinked->Find(id);
        if (parsed->Deleted) {
          TOle2Directory::Clear(e);
          continue;
        }
        TOle2Directory::SetLeftSid(e, parsed->Left);
        TOle2Directory::SetRightSid(e, parsed->Right);
        TOle2Directory::SetChildSid(e, parsed->Child);
      }
      if (created && id == target) TOle2Directory::MakeStream(e, streamName);
      const STGTY type = TOle2Directory::GetType(e);
      const std::uint32_t size = TOle2Directory::GetSize(e);
      // The target's old data is not copied. Its entry is written empty for now, and FinishStream
      // overwrites it with the final start and size.
      if (id == target && type == STGTY::Stream) {
        TOle2Directory::SetSectStart(e, kOle2EndOfChain);
        TOle2Directory::SetSize(e, 0);
        targetEntry = std::make_unique<TOle2Directory>(e);
        targetOffset = i * kOle2DirEntrySize;
      } else if ((type == STGTY::Stream && size >= cutoff) || type == STGTY::Root) {
        // Small streams are not copied one by one: their bytes travel with the root's chain, which
        // is the mini stream, and their mini-sector numbers stay valid because the mini FAT is
        // copied with its contents unchanged.
        std::int64_t src = TOle2Directory::GetSectStart(e);
        if (src != kOle2EndOfChain)
          TOle2Directory::SetSectStart(e, static_cast<std::uint32_t>(newFat->Count()));
        // Counts whole sectors, so it may end above size: 1000 bytes take two 512-byte sectors and
        // end at 1024.
        std::int64_t copied = 0;
        while (src != kOle2EndOfChain && copied < size) {
          Ole2ReadSector(*work_, header_->SectToStPos(src), dataSector.data());
          WriteAll(output, dataSector.data(), kOle2SectorSize);
          copied += kOle2SectorSize;
          // The link is followed only while bytes are still due, so a chain longer than the
          // stream's size is cut off.
          if (copied < size) src = fat_->GetNextSector(src);
          // Before the call Count() is the number of the sector just written, so Count() + 1 names
          // the one that follows it.
          newFat->Add(copied < size && src != kOle2EndOfChain
                          ? static_cast<std::uint32_t>(newFat->Count() + 1)
                          : kOle2EndOfChain);
          // Table and output must advance together: after k entries the output stands k sectors
          // past the header sector. Otherwise each later sector number would point to the wrong
          // place.
          if (output.Position() != start + kOle2SectorSize + std::int64_t{kOle2SectorSize} * newFat->Count())
            RaiseBaseException(u"New Stream IO Error");
        }
        // Writing the entry's size over a shorter copy would hand out bytes that are not there.
        if (copied < size) XlsMessages::ThrowException(kWriterInvalidFile);
      }
    }
    // Taken before the sector is written, while the output still stands at its start.
    if (targetOffset >= 0) targetDirPos_ = output.Position() + targetOffset;
    WriteAll(output, dirSector.data(), kOle2SectorSize);
    newFat->Add(kOle2EndOfChain);
    const std::int64_t written = newFat->Count() - 1;
    if (previousDir >= 0) {
      // Data sectors may lie between two directory sectors, so the link is filled in only when the
      // next one's number is known.
      newFat->SetItem(static_cast<std::int32_t>(previousDir), static_cast<std::uint32_t>(written));
    } else {
      // The loop read the old start once at its beginning, so changing the header here does not
      // disturb it.
      header_->Set_sectDirStart(static_cast<std::uint32_t>(written));
    }
    previousDir = written;
  }
  if (created && !targetEntry) {
    // No unused entry: a directory sector of its own, chained after the others.
    dirSector.fill(0);
    for (std::int32_t i = 0; i < kWriterEntriesPerDirSector; ++i)
      TOle2Directory::Clear(dirSector.data() + i * kOle2DirEntrySize);
    // Directory sectors are whole, so the first slot of an added one has the number
    // relinked->Count(), the same one the tree link was given above.
    TOle2Directory::MakeStream(dirSector.data(), streamName);
    targetEntry = std::make_unique<TOle2Directory>(dirSector.data());
    targetDirPos_ = output.Position();
    WriteAll(output, dirSector.data(), kOle2SectorSize);
    newFat->Add(kOle2EndOfChain);
    // previousDir is set by now: GetFirstLevelChild has already raised for a file without any
    // directory sector.
    newFat->SetItem(static_cast<std::int32_t>(previousDir), static_cast<std::uint32_t>(newFat->Count() - 1));
  }
  // Reached when the name belongs to something other than a stream, or when the target itself was
  // among the deleted names.
  if (!targetEntry) XlsMessages::ThrowException(kWriterInvalidOleOp, {std::u16string()});

  std::int64_t previousMini = -1;
  // Copies the mini FAT sector by sector. Its contents count mini-sectors and need no change, but
  // the sectors have moved, so their chain is built anew.
  for (std::int64_t s = header_->Get_sectMiniFatStart(); s != kOle2EndOfChain; s = fat_->GetNextSector(s)) {
    Ole2ReadSector(*work_, header_->SectToStPos(s), dataSector.data());
    WriteAll(output, dataSector.data(), kOle2SectorSize);
    newFat->Add(kOle2EndOfChain);
    const std::int64_t written = newFat->Count() - 1;
    if (previousMini >= 0) {
      newFat->SetItem(static_cast<std::int32_t>(previousMini), static_cast<std::uint32_t>(written));
    } else {
      header_->Set_sectMiniFatStart(static_cast<std::uint32_t>(written));
    }
    previousMini = written;
  }

  // The buffer works on the old work_ stream, so it goes before that stream is replaced and is
  // made again on the new one.
  sectorBuffer_.reset();
  output_ = &output;
  work_ = std::make_unique<TBufferedWriteStream>(output);
  // From here on SectToStPos gives positions in the output. Moving this above the copy loops would
  // make them read the source at the wrong places.
  header_->SetBase(start);
  fat_ = std::move(newFat);
  sectorBuffer_ = std::make_unique<TSectorBuffer>(*work_, *header_);
  root_.reset();
  dirEntry_.reset();
  target_ = std::move(targetEntry);
  // The target comes last, right after the copied sectors, so it can grow without moving anything.
  target_->Set_SectStart(static_cast<std::uint32_t>(fat_->Count()));
  target_->StreamSize = 0;
  // Set last, so if a step above raises, the destructor does not try to finish a half-made file.
  writing_ = true;
}

// ---------------------------------------------------------------------------------------------
// The record output stream

void TOle2File::Append(const std::uint8_t* bytes, std::int32_t count) {
  // Makes no check of writing_, because FinishStream still pads through here after clearing it.
  // StreamSize grows with each call and serves as the position handed to the encryption engine.
  if (count <= 0) return;
  WriteAll(*work_, bytes, count);
  target_->StreamSize += count;
}

void TOle2File::WriteHeader(std::uint16_t id, std::uint16_t size) {
  // Unlike the body writes this one carries no check of its own in the design; without it a header
  // written while reading would land in the source file.
  CheckWriting();
  std::uint8_t b[4];
  ole2::Set16(b, id);
  ole2::Set16(b + 2, size);
  // Appended directly, so the four header bytes stay unencoded even when an engine is set.
  Append(b, 4);
  // The body writes that follow pass this size to the engine, so a record's header has to be
  // written before its body.
  encryption_->CurrentRecordSize = size;
}

void TOle2File::WriteRow(std::int32_t row) {
  // Checked before the cast, as narrowing to 16 bits drops the high bits without notice.
  Biff8Utils::CheckRow(row);
  Write16(static_cast<std::uint16_t>(row));
}

void TOle2File::WriteCol(std::int32_t col) {
  Biff8Utils::CheckCol(col);
  Write16(static_cast<std::uint16_t>(col));
}

void TOle2File::WriteColByte(std::int32_t col) {
  Biff8Utils::CheckCol(col);
  const std::uint8_t b = static_cast<std::uint8_t>(col);
  // Goes through Write rather than Append, so the byte is encoded when an engine is set.
  Write(std::span<const std::uint8_t>(&b, 1), 1);
}

void TOle2File::Write16(std::uint16_t value) {
  CheckWriting();
  // Get_Position is the stream size before these bytes are added, so the engine gets the position
  // where the value starts.
  if (TEncryptionEngine* engine = encryption_->Engine())
    value = engine->Encode(value, encryption_->CurrentRecordSize, Get_Position());
  std::uint8_t b[2];
  ole2::Set16(b, value);
  Append(b, 2);
}

void TOle2File::Write32(std::uint32_t value) {
  CheckWriting();
  // The value is encoded as one unit of four bytes before it is split, not as two 16-bit halves.
  if (TEncryptionEngine* engine = encryption_->Engine())
    value = engine->Encode(value, encryption_->CurrentRecordSize, Get_Position());
  std::uint8_t b[4];
  ole2::Set32(b, value);
  Append(b, 4);
}

// Keeps the bit pattern: -1 is written as 0xFFFFFFFF.
void TOle2File::Write32(std::int32_t value) { Write32(static_cast<std::uint32_t>(value)); }

void TOle2File::WriteMem(const void* buffer, std::int32_t count) {
  CheckWriting();
  if (count <= 0) return;
  TEncryptionEngine* engine = encryption_->Engine();
  if (engine == nullptr) {
    Append(static_cast<const std::uint8_t*>(buffer), count);
    return;
  }
  // The limit holds only for encoded data; without an engine a buffer of any length has been
  // appended above.
  if (count > kEncodeBufferSize) XlsMessages::ThrowException(kWriterInvalidFile);
  std::uint8_t local[kEncodeBufferSize];
  // Encode changes the bytes in place, so it works on a copy and the caller's buffer stays as it
  // was.
  std::memcpy(local, buffer, static_cast<std::size_t>(count));
  engine->Encode(local, count, Get_Position(), encryption_->CurrentRecordSize);
  Append(local, count);
}

void TOle2File::Write(std::span<const std::uint8_t> data, std::int32_t count) {
  // Outside writing no engine is asked for, and the check in WriteRaw raises for a positive count.
  TEncryptionEngine* engine = writing_ ? encryption_->Engine() : nullptr;
  if (engine == nullptr || count <= 0) {
    WriteRaw(data, count);
    return;
  }
  const std::vector<std::uint8_t> encoded =
      engine->Encode(data, 0, Get_Position(), count, encryption_->CurrentRecordSize);
  WriteRaw(encoded, count);
}

void TOle2File::Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
  CheckWriting();
  TEncryptionEngine* engine = encryption_->Engine();
  if (engine == nullptr || count <= 0) {
    WriteRaw(data, offset, count);
    return;
  }
  const std::vector<std::uint8_t> encoded =
      engine->Encode(data, offset, Get_Position(), count, encryption_->CurrentRecordSize);
  // The encoded data is read at the same offset as the original, unlike the overload above, which
  // starts at 0.
  WriteRaw(encoded, offset, count);
}

void TOle2File::WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) { WriteRaw(data, 0, count); }

void TOle2File::WriteRaw(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
  CheckWriting();
  if (count <= 0) return;
  // The sum is taken in 64 bits: offset 2147483000 and count 1000 would overflow 32 bits and could
  // slip past the check.
  if (offset < 0 || std::int64_t{offset} + count > static_cast<std::int64_t>(data.size())) RaiseRangeError();
  Append(data.data() + offset, count);
}

void TOle2File::ExpectSize(std::int64_t bytes) {
  if (!writing_ || bytes <= 0) return;
  // As FinishStream lays the file out: padded stream sectors after the copied ones, then the tables.
  const std::int64_t n =
      CeilDiv(std::max<std::int64_t>(bytes, header_->Get_FulMiniSectorCutoff()), kOle2SectorSize);
  // Here d counts the copied sectors plus the expected target. With 512-byte sectors, 5000
  // expected bytes add 10.
  const std::int64_t d = fat_->Count() + n;
  std::int64_t fat = 0;
  std::int64_t dif = 0;
  FatAndDifSizes(d, fat, dif);
  // The position of the first sector after the last table sector is the end of the file, which is
  // the size the output has to reach.
  output_->Reserve(header_->SectToStPos(d + dif + fat));
}

// ---------------------------------------------------------------------------------------------
// Completing the file

void TOle2File::FinishStream() {
  if (!writing_) return;
  // Cleared first, so a second call, or the destructor after a failure here, does not start the
  // work again.
  writing_ = false;
  const std::int64_t cutoff = header_->Get_FulMiniSectorCutoff();
  std::array<std::uint8_t, kOle2SectorSize> zeros{};
  // A short stream is padded to the cut-off so that it never belongs in the mini stream.
  while (target_->StreamSize < cutoff) {
    const auto n =
        static_cast<std::int32_t>(std::min<std::int64_t>(cutoff - target_->StreamSize, kOle2SectorSize));
    // Append counts the padding, so the entry records the padded size: with a cut-off of 4096, a
    // 100-byte stream is stored as 4096 bytes.
    Append(zeros.data(), n);
  }
  const std::int64_t size = target_->StreamSize;
  const std::int64_t n = CeilDiv(size, kOle2SectorSize);
  const auto tail = static_cast<std::int32_t>(n * kOle2SectorSize - size);
  // Written around Append on purpose, because filling up the last sector must not change the
  // stream's size. For 5000 bytes n is 10 and the tail is 5120 - 5000 = 120.
  if (tail > 0) WriteAll(*work_, zeros.data(), tail);

  if (n == 0) target_->Set_SectStart(kOle2EndOfChain);
  // Goes back into the directory sector written during the copy, now that the target's size is
  // final.
  work_->SetPosition(targetDirPos_);
  target_->Save(*work_);
  WriteHeaderAndTables(*work_, n);
  // The cast holds because PrepareForWrite put a buffered write stream in work_. Flushing here
  // lets a write error reach the caller.
  static_cast<TBufferedWriteStream&>(*work_).Flush();
}

// Lays out the end of the file: d sectors of data, then the DIFAT sectors, then the FAT sectors. n
// counts target sectors that were written but are not yet in fat_; GetStorages passes 0 because
// its table is already complete.
void TOle2File::WriteHeaderAndTables(rtl::TStream& out, std::int64_t n) {
  const std::int64_t copied = fat_->Count();
  const std::int64_t d = copied + n;
  std::int64_t fat = 0;
  std::int64_t dif = 0;
  FatAndDifSizes(d, fat, dif);

  header_->Set_csectFat(static_cast<std::uint32_t>(fat));
  header_->Set_csectDif(static_cast<std::uint32_t>(dif));
  header_->Set_sectDifStart(dif > 0 ? static_cast<std::uint32_t>(d) : kOle2EndOfChain);
  out.SetPosition(header_->Base());
  header_->Save(out);
  std::array<std::uint8_t, kOle2SectorSize - TOle2Header::kKeptBytes> headerDifat{};
  // These slots complete the header sector after the part Save writes. With d = 300 and 128
  // entries per sector, three FAT sectors and no DIFAT are needed, and the first slots hold 300,
  // 301 and 302.
  for (std::int64_t i = 0; i < kOle2HeaderDifatSlots; ++i)
    ole2::Set32(headerDifat.data() + 4 * i,
                i < fat ? static_cast<std::uint32_t>(d + dif + i) : kOle2FreeSect);
  WriteAll(out, headerDifat.data(), static_cast<std::int32_t>(headerDifat.size()));

  // The data sectors are already in place, so the output skips over them to the first table
  // sector.
  out.SetPosition(header_->SectToStPos(d));
  std::array<std::uint8_t, kOle2SectorSize> block{};
  for (std::int64_t k = 0; k < dif; ++k) {
    for (std::int64_t j = 0; j < kDifPerSector; ++j) {
      // Carries on where the header's slots end: with 109 slots and 127 entries per sector, the
      // first DIFAT sector starts at FAT sector 109 and the second at 236.
      const std::int64_t listed = kOle2HeaderDifatSlots + kDifPerSector * k + j;
      ole2::Set32(block.data() + 4 * j,
                  listed < fat ? static_cast<std::uint32_t>(d + dif + listed) : kOle2FreeSect);
    }
    // The last slot chains to the next DIFAT sector, and the final one carries the free mark.
    ole2::Set32(block.data() + kOle2SectorSize - 4,
                k + 1 < dif ? static_cast<std::uint32_t>(d + k + 1) : kOle2FreeSect);
    WriteAll(out, block.data(), kOle2SectorSize);
  }

  std::int32_t filled = 0;
  // Gathers entries into a sector and writes it when full. Old contents of block do not matter, as
  // each slot is set again before the sector goes out.
  auto put = [&](std::uint32_t v) {
    ole2::Set32(block.data() + filled, v);
    filled += 4;
    if (filled == kOle2SectorSize) {
      WriteAll(out, block.data(), kOle2SectorSize);
      filled = 0;
    }
  };
  // Entries must follow the order of the sectors: copied data, target, DIFAT, FAT. FatAndDifSizes
  // has counted all of them, so the padded result fills exactly the fat sectors announced in the
  // header.
  for (std::uint32_t v : *fat_) put(v);
  // The target lies in one unbroken run, so its chain is plain counting: with 40 copied sectors
  // and n = 3, entry 40 holds 41, entry 41 holds 42 and entry 42 ends the chain.
  for (std::int64_t i = 0; i < n; ++i)
    put(i + 1 < n ? static_cast<std::uint32_t>(copied + i + 1) : kOle2EndOfChain);
  for (std::int64_t i = 0; i < dif; ++i) put(kOle2DifSect);
  for (std::int64_t i = 0; i < fat; ++i) put(kOle2FatSect);
  while (filled != 0) put(kOle2FreeSect);
}

// ---------------------------------------------------------------------------------------------
// A new file from one storage

void TOle2File::GetStorages(const std::u16string& path, rtl::TStream& output) {
  if (writing_) XlsMessages::ThrowException(kWriterInvalidOleOp, {std::u16string()});
  // Full entries are needed, since their bytes are changed below and saved as the new directory.
  std::unique_ptr<TDirEntryList> list = ListDirs(true);
  const std::int64_t storageId = FindPathId(*list, path);
  if (storageId < 0) return;
  TOneDirEntry* storage = list->GetItemTyped(static_cast<std::int32_t>(storageId));
  // The root has a type of its own, so a path that names only the root raises here too.
  if (storage->Type != STGTY::Storage) RaiseBaseException(u"This method must be called only for a directory");

  std::unique_ptr<TOle2FAT> newFat = TOle2FAT::CreateNew(*header_, nullptr);
  // The new mini table and mini stream grow together in memory, one table entry per mini-sector,
  // and are written after the large streams.
  std::vector<std::uint32_t> newMini;
  std::vector<std::uint8_t> miniStream;
  const std::int64_t start = output.Position();
  const std::int64_t cutoff = header_->Get_FulMiniSectorCutoff();
  const std::int32_t miniShift = header_->Get_uMiniSectorShift();
  const std::int32_t miniSize = 1 << miniShift;
  const std::int32_t perSector = header_->Get_FuSectorShift() - miniShift;
  const std::int64_t rootStart = RootStart();
  output.SetPosition(start + kOle2SectorSize);
  std::array<std::uint8_t, kOle2SectorSize> data{};

  // Data in the order entry, left and right subtrees, child subtree.
  std::vector<std::int32_t> preorder;
  {
    TDirWalkGuard guard;
    std::vector<std::int32_t> pending{static_cast<std::int32_t>(storageId)};
    while (!pending.empty()) {
      const std::int32_t at = pending.back();
      pending.pop_back();
      TOneDirEntry* e = list->Find(at);
      if (e == nullptr) continue;
      guard.Enter(at);
      preorder.push_back(at);
      pending.push_back(e->Child);
      // The storage's own siblings are outside the part to be copied, so only its children are
      // followed. Below it the siblings belong to the storage.
      if (at != storageId) {
        pending.push_back(e->Right);
        pending.push_back(e->Left);
      }
    }
  }
  for (std::int32_t at : preorder) {
    TOneDirEntry* e = list->GetItemTyped(at);
    std::uint8_t* bytes = e->Dir->MutableData();
    TOle2Directory::SetColor(bytes, DECOLOR::Black);
    if (e->Type != STGTY::Stream) continue;
    const std::int64_t size = TOle2Directory::GetSize(bytes);
    std::int64_t src = TOle2Directory::GetSectStart(bytes);
    std::int64_t copied = 0;
    if (size >= cutoff) {
      TOle2Directory::SetSectStart(
          bytes, src == kOle2EndOfChain ? kOle2EndOfChain : static_cast<std::uint32_t>(newFat->Count()));
      while (src != kOle2EndOfChain && copied < size) {
        Ole2ReadSector(*work_, header_->SectToStPos(src), data.data());
        WriteAll(output, data.data(), kOle2SectorSize);
        copied += kOle2SectorSize;
        if (copied < size) src = fat_->GetNextSector(src);
        newFat->Add(copied < size && src != kOle2EndOfChain ? static_cast<std::uint32_t>(newFat->Count() + 1)
                                                            : kOle2EndOfChain);
      }
    } else {
      TOle2Directory::SetSectStart(bytes,
                                   size == 0 ? kOle2EndOfChain : static_cast<std::uint32_t>(newMini.size()));
      // More mini-sectors than the table has entries means a chain that loops, so this raises
      // before memory fills with repeated data.
      if (size > 0 && (size - 1) >> miniShift >= miniFat_->Count())
        XlsMessages::ThrowException(kWriterInvalidFile);
      while (src != kOle2EndOfChain && copied < size) {
        // Two steps: the high bits of the mini-sector number choose the block along the root's
        // chain, the low bits the place within that sector.
        sectorBuffer_->Load(fat_->FindSector(rootStart, src >> perSector));
        const std::int32_t offset = static_cast<std::int32_t>(src & ((1 << perSector) - 1)) << miniShift;
        // Takes the whole mini-sector, including unused bytes after the stream's end, so a
        // position in miniStream stays a multiple of miniSize.
        miniStream.insert(miniStream.end(), sectorBuffer_->Data() + offset,
                          sectorBuffer_->Data() + offset + miniSize);
        copied += miniSize;
        if (copied < size) src = miniFat_->GetNextSector(src);
        newMini.push_back(copied < size && src != kOle2EndOfChain
                              ? static_cast<std::uint32_t>(newMini.size() + 1)
                              : kOle2EndOfChain);
      }
    }
    // The chain ended before the size the entry states.
    if (copied < size) XlsMessages::ThrowException(kWriterInvalidFile);
  }

  // Adds entries for count consecutive sectors. Callers take the start number from newFat->Count()
  // before calling it, because the count moves on here.
  auto chain = [&](std::int64_t count) {
    const std::int64_t first = newFat->Count();
    for (std::int64_t i = 0; i < count; ++i)
      newFat->Add(i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : kOle2EndOfChain);
  };
  // The new root starts from the old root's bytes, so it keeps that name rather than taking the
  // storage's.
  std::unique_ptr<TOle2Directory> newRoot =
      std::make_unique<TOle2Directory>(list->GetItemTyped(0)->Dir->Data());
  if (miniStream.empty()) {
    newRoot->Set_SectStart(kOle2EndOfChain);
    newRoot->StreamSize = 0;
  } else {
    newRoot->Set_SectStart(static_cast<std::uint32_t>(newFat->Count()));
    // Set before the resize, so the root records the mini stream's real length and not the padding
    // to a whole sector.
    newRoot->StreamSize = static_cast<std::int64_t>(miniStream.size());
    miniStream.resize(
        static_cast<std::size_t>(CeilDiv(static_cast<std::int64_t>(miniStream.size()), kOle2SectorSize)) *
            kOle2SectorSize,
        0);
    WriteAll(output, miniStream.data(), static_cast<std::int32_t>(miniStream.size()));
    chain(static_cast<std::int64_t>(miniStream.size()) / kOle2SectorSize);
  }

  // The mini FAT; without small streams the empty values of the published format.
  const std::int64_t m = CeilDiv(4 * static_cast<std::int64_t>(newMini.size()), kOle2SectorSize);
  header_->Set_sectMiniFatStart(m > 0 ? static_cast<std::uint32_t>(newFat->Count()) : kOle2EndOfChain);
  header_->Set_csectMiniFat(static_cast<std::uint32_t>(m));
  if (m > 0) {
    // Entries after the last mini-sector stay 0xFFFFFFFF, the format's mark for a free one. At 4
    // bytes each, 200 entries fill 800 bytes and so take two 512-byte sectors.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(m * kOle2SectorSize), 0xFF);
    for (std::size_t i = 0; i < newMini.size(); ++i) ole2::Set32(raw.data() + 4 * i, newMini[i]);
    WriteAll(output, raw.data(), static_cast<std::int32_t>(raw.size()));
    chain(m);
  }

  // The directory: the root, then the storage's children numbered in post-order.
  std::vector<std::int32_t> postorder;
  // Maps old entry numbers to new ones; -1 stays for entries that are not copied.
  std::vector<std::int32_t> newId(static_cast<std::size_t>(list->Count()), -1);
  {
    std::vector<std::pair<std::int32_t, bool>> pending{{storage->Child, false}};
    while (!pending.empty()) {
      // Each entry is met twice: first it puts itself back below its subtrees, then it is numbered
      // once they are done. The links are the same ones the guarded walk above went through.
      auto [at, expanded] = pending.back();
      pending.pop_back();
      TOneDirEntry* e = list->Find(at);
      if (e == nullptr) continue;
      if (expanded) {
        postorder.push_back(at);
        // Taken after the push, so the first child gets 1; number 0 is the root.
        newId[static_cast<std::size_t>(at)] = static_cast<std::int32_t>(postorder.size());
        continue;
      }
      pending.emplace_back(at, true);
      pending.emplace_back(e->Right, false);
      pending.emplace_back(e->Left, false);
      pending.emplace_back(e->Child, false);
    }
  }
  // The lookup comes before the index, so a link of -1 or one that names no entry gives -1 and
  // never reaches newId.
  auto mapped = [&](std::int32_t id) {
    return list->Find(id) == nullptr ? -1 : newId[static_cast<std::size_t>(id)];
  };
  // The 1 is for the root: with 4 entries per sector, 9 copied entries make 10 and take 3 sectors.
  const std::int64_t d = CeilDiv(1 + static_cast<std::int64_t>(postorder.size()), kWriterEntriesPerDirSector);
  header_->Set_sectDirStart(static_cast<std::uint32_t>(newFat->Count()));
  // The format wants zero here for files with 512-byte sectors.
  header_->Set_csectDir(0);
  // The storage gets no entry of its own; its children hang directly from the new root.
  newRoot->Set_ChildSid(mapped(storage->Child));
  newRoot->Set_LeftSid(-1);
  newRoot->Set_RightSid(-1);
  newRoot->Save(output);
  // Saved in the order the numbers were given, so an entry's place in the directory matches the
  // links that name it.
  for (std::int32_t at : postorder) {
    TOneDirEntry* e = list->GetItemTyped(at);
    TOle2Directory& dir = *e->Dir;
    dir.Set_LeftSid(mapped(e->Left));
    dir.Set_RightSid(mapped(e->Right));
    dir.Set_ChildSid(mapped(e->Child));
    dir.Save(output);
  }
  const std::array<std::uint8_t, kOle2DirEntrySize> empty{};
  // Fills the last directory sector, so the tables that follow begin on a sector boundary.
  for (std::int64_t i = 1 + static_cast<std::int64_t>(postorder.size()); i < d * kWriterEntriesPerDirSector;
       ++i)
    WriteAll(output, empty.data(), kOle2DirEntrySize);
  chain(d);

  // The header and the tables count positions from the output's start; the source's table is
  // not needed again, as the object is not used for reading afterwards.
  header_->SetBase(start);
  fat_ = std::move(newFat);
  // No sectors are pending: each one written above has its entry in the table, hence 0.
  WriteHeaderAndTables(output, 0);
}

std::int64_t TOle2File::FindPathId(const TDirEntryList& list, const std::u16string& path) {
  if (path.empty()) return -1;
  std::vector<std::u16string> parts;
  // A leading U+0000 is optional. A path of U+0000, "Root Entry", U+0000, "A" splits into two
  // parts, and the first is compared with the root entry itself.
  std::size_t from = path[0] == u'\0' ? 1 : 0;
  while (true) {
    const std::size_t at = path.find(u'\0', from);
    parts.push_back(path.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from));
    if (at == std::u16string::npos) break;
    from = at + 1;
  }
  const std::int64_t levels = static_cast<std::int64_t>(parts.size());
  // Left subtree before right subtree, as a recursive search would go, but with an explicit stack
  // so that a deep or hostile tree cannot exhaust the call stack.
  std::vector<std::pair<std::int64_t, std::int64_t>> pending{{0, 0}};
  TDirWalkGuard visited;
  while (!pending.empty()) {
    const auto [id, level] = pending.back();
    pending.pop_back();
    TOneDirEntry* e = list.Find(id);
    if (e == nullptr || level >= levels) continue;
    visited.Enter(id);
    if (rtl::SameText(e->Name, parts[static_cast<std::size_t>(level)])) {
      if (level == levels - 1) return id;
      // After a match only the children are searched for the next part; the siblings of the
      // matched entry are left out.
      pending.emplace_back(e->Child, level + 1);
    } else {
      // Both sides are searched instead of choosing one by name order, so an entry is found even
      // in a tree that is not sorted.
      pending.emplace_back(e->Right, level);
      pending.emplace_back(e->Left, level);
    }
  }
  return -1;
}

}  // namespace tabulon
