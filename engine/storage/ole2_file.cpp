/*
 * Opens a compound file, finds its directory entries and serves the bytes of one selected stream.
 * The constructor loads the header, then the FAT, the mini FAT and the root entry, each step
 * needing the ones before it. SelectStream puts an entry in dirEntry_ and sets position_ to zero;
 * Read, SeekForward and OverWrite then work from that pair. Streams below the header's cut-off are
 * found in two steps, through the mini FAT and then the root entry's own FAT chain; larger ones
 * use the FAT alone. Directory searches and stream reads share sectorBuffer_, so each loads its
 * sector before using it. Once writing_ is set, SelectStream, Set_Position and NextEof raise.
 */
#include "engine/storage/ole2_file.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/core/buffered_streams.h"
#include "engine/core/messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/records/encryption_data.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

constexpr XlsErr kFileInvalidFile{4};
constexpr XlsErr kFileNotXls{7};
constexpr XlsErr kInvalidOleOp{12};
constexpr XlsErr kEndOfStream{13};
// With 512-byte sectors and 128-byte entries this is 4, so entry 9 sits in the third directory
// sector, slot 1.
constexpr std::int32_t kEntriesPerDirSector = kOle2SectorSize / kOle2DirEntrySize;

[[noreturn]] void RaiseInvalidOleOp(const std::u16string& name = {}) {
  XlsMessages::ThrowException(kInvalidOleOp, {name});
}

}  // namespace

TOle2File::TOle2File(rtl::TStream& stream, bool tryOnly)
    : source_(&stream), work_(std::make_unique<TBufferedReadStream>(stream)) {
  const std::int64_t p = stream.Position();
  header_ = std::make_unique<TOle2Header>(*work_, tryOnly);
  // On this path the tables, root_, sectorBuffer_ and encryption_ stay null, so a caller must test
  // NotOle2 before using anything that needs them.
  if (header_->NotOle2()) {
    notOle2_ = true;
    stream.SetPosition(p);
    return;
  }
  fat_ = TOle2FAT::CreateNew(*header_, work_.get());
  miniFat_ = TOle2MiniFAT::CreateNew(*header_, work_.get(), *fat_);
  // FindRoot reads through work_ directly because sectorBuffer_ does not exist yet.
  root_ = FindRoot();
  sectorBuffer_ = std::make_unique<TSectorBuffer>(*work_, *header_);
  encryption_ = std::make_unique<TEncryptionData>();
}

// Does nothing unless a write is still open, as FinishStream returns at once when writing_ is
// false.
TOle2File::~TOle2File() {
  try {
    FinishStream();
  } catch (...) {
    // A destructor cannot report it; the caller deletes the partial output on its own error path.
  }
}

// The root entry's chain holds the mini stream, so this is where each mini-sector lookup begins.
// PrepareForWrite resets root_, which limits the call to the reading side.
std::int64_t TOle2File::RootStart() const { return root_->Get_SectStart(); }

// ---------------------------------------------------------------------------------------------
// Reading

bool TOle2File::SelectStream(const std::u16string& name, bool quiet) {
  if (writing_) RaiseInvalidOleOp(name);
  // The old selection goes first, so a failed lookup leaves no stream selected and Get_Length
  // gives 0.
  dirEntry_.reset();
  if (!name.empty() && name[0] == u'\0') {
    dirEntry_ = FindDirWithPath(name);
  } else {
    dirEntry_ = FindDir(name);
  }
  if (!dirEntry_) {
    if (quiet) return false;
    XlsMessages::ThrowException(kFileNotXls);
  }
  // A size past every sector the table lists cannot be read, and callers size their buffers by it.
  if (Get_Length() >= header_->Get_FulMiniSectorCutoff() &&
      Get_Length() > (static_cast<std::int64_t>(fat_->Count()) << header_->Get_FuSectorShift())) {
    // Deselects before raising, so a caller that catches the error is not left with a length that
    // cannot be read.
    dirEntry_.reset();
    XlsMessages::ThrowException(kFileInvalidFile);
  }
  position_ = 0;
  return true;
}

// Storages, the root and a missing selection count as empty; only a stream entry has a length
// here.
std::int64_t TOle2File::Get_Length() const {
  if (!dirEntry_ || dirEntry_->Get_ObjType() != STGTY::Stream) return 0;
  return dirEntry_->Get_xulSize();
}

std::int64_t TOle2File::Get_Position() { return writing_ ? target_->StreamSize : position_; }

void TOle2File::Set_Position(std::int64_t value) {
  // The end itself is a valid position: in a 100-byte stream 100 is accepted and 101 raises.
  if (writing_ || value < 0 || value > Get_Length()) RaiseInvalidOleOp();
  position_ = value;
}

bool TOle2File::NextEof(std::int32_t count) {
  if (writing_) RaiseInvalidOleOp();
  // True also when the next count bytes end exactly at the stream's end: position 90, count 10 and
  // length 100 give true.
  return position_ + count >= Get_Length();
}

void TOle2File::Read(std::uint8_t* buffer, std::int32_t count) {
  if (count <= 0 || !dirEntry_) return;
  if (writing_) RaiseInvalidOleOp();
  const std::int64_t size = Get_Length();
  if (position_ + count > size) {
    // The error carries the number of missing bytes: position 90, count 20 and size 100 report 10.
    XlsMessages::ThrowException(kEndOfStream, {position_ + count - size});
  }
  const std::int64_t start = dirEntry_->Get_SectStart();
  std::int32_t done = 0;
  if (size < header_->Get_FulMiniSectorCutoff()) {
    const std::int32_t miniShift = header_->Get_uMiniSectorShift();
    // perSector is a shift, not a count. With 512-byte sectors and 64-byte mini-sectors it is 3,
    // so mini-sector 13 lies in block 1 of the mini stream at offset 5 * 64 = 320.
    const std::int32_t perSector = header_->Get_FuSectorShift() - miniShift;
    const std::int32_t miniSize = 1 << miniShift;
    // More mini blocks than the mini table has entries can only come from a chain that loops.
    if ((position_ + count - 1) >> miniShift >= miniFat_->Count())
      XlsMessages::ThrowException(kFileInvalidFile);
    std::int64_t mini = miniFat_->FindSector(start, position_ >> miniShift);
    std::int64_t sector = fat_->FindSector(RootStart(), mini >> perSector);
    while (true) {
      sectorBuffer_->Load(sector);
      const std::int32_t inSector = static_cast<std::int32_t>(mini & ((1 << perSector) - 1)) << miniShift;
      // The end limit is that of the mini-sector, not of the loaded sector, because the
      // neighbouring mini-sector may belong to another stream.
      const std::int32_t n = sectorBuffer_->Read(
          buffer, done, count - done, inSector + static_cast<std::int32_t>(position_ & (miniSize - 1)),
          inSector + miniSize);
      position_ += n;
      done += n;
      // Leaves before following the link: after the last piece the next entry may be the
      // end-of-chain mark, which is no sector.
      if (done >= count) break;
      mini = miniFat_->GetNextSector(mini);
      sector = fat_->FindSector(RootStart(), mini >> perSector);
    }
  } else {
    const std::int32_t shift = header_->Get_FuSectorShift();
    if ((position_ + count - 1) >> shift >= fat_->Count()) XlsMessages::ThrowException(kFileInvalidFile);
    std::int64_t sector = fat_->FindSector(start, position_ >> shift);
    while (true) {
      sectorBuffer_->Load(sector);
      const std::int32_t n =
          sectorBuffer_->Read(buffer, done, count - done,
                              static_cast<std::int32_t>(position_ & (kOle2SectorSize - 1)), kOle2SectorSize);
      position_ += n;
      done += n;
      if (done >= count) break;
      // The next piece starts at offset 0, since position_ has just reached a sector boundary.
      sector = fat_->GetNextSector(sector);
    }
  }
}

void TOle2File::SeekForward(std::int64_t position) {
  // Only moves forward; a target behind the position is taken as a damaged file.
  if (position_ > position) XlsMessages::ThrowException(kFileInvalidFile);
  while (position_ < position) {
    // Read takes a 32-bit count, so a longer distance is skipped in pieces of at most INT32_MAX
    // bytes. Going past the end raises there.
    Read(nullptr, static_cast<std::int32_t>(std::min<std::int64_t>(position - position_, INT32_MAX)));
  }
}

void TOle2File::OverWrite(const std::uint8_t* bytes, std::int32_t count) {
  // A range that would pass the stream's end is dropped whole, not shortened.
  if (!dirEntry_ || writing_ || count <= 0 || position_ + count > Get_Length()) return;
  const std::int64_t start = dirEntry_->Get_SectStart();
  const bool mini = Get_Length() < header_->Get_FulMiniSectorCutoff();
  const std::int32_t miniShift = header_->Get_uMiniSectorShift();
  const std::int32_t unitShift = mini ? miniShift : header_->Get_FuSectorShift();
  const std::int32_t unitSize = 1 << unitShift;
  // Each piece goes to the (mini-)sector the stream's chain puts it in: the next unit of a stream is
  // seldom the physically next one, and a write across a sector end would be lost.
  std::int64_t pos = position_;
  std::int32_t done = 0;
  while (done < count) {
    const std::int32_t inUnit = static_cast<std::int32_t>(pos & (unitSize - 1));
    // Cuts the piece at the unit's end: with 64-byte units, position 60 and 10 bytes give pieces
    // of 4 and 6.
    const std::int32_t n = std::min(count - done, unitSize - inUnit);
    std::int64_t sector;
    std::int32_t offset;
    if (mini) {
      const std::int32_t perSector = header_->Get_FuSectorShift() - miniShift;
      const std::int64_t m = miniFat_->FindSector(start, pos >> miniShift);
      sector = fat_->FindSector(RootStart(), m >> perSector);
      offset = (static_cast<std::int32_t>(m & ((1 << perSector) - 1)) << miniShift) + inUnit;
    } else {
      sector = fat_->FindSector(start, pos >> unitShift);
      offset = inUnit;
    }
    // Load, change and save once per piece, so the rest of the sector keeps its bytes.
    sectorBuffer_->Load(sector);
    sectorBuffer_->Modify(bytes + done, n, offset);
    sectorBuffer_->Save();
    done += n;
    pos += n;
  }
}

std::u16string TOle2File::Get_FileName() {
  if (auto* file = dynamic_cast<rtl::TFileStream*>(source_)) return file->FileName();
  return {};
}

// ---------------------------------------------------------------------------------------------
// Directory

std::unique_ptr<TOle2Directory> TOle2File::FindRoot() {
  std::uint8_t block[kOle2SectorSize];
  // The root is the first entry of the first directory sector, so the start of this block is all
  // the entry needs.
  Ole2ReadSector(*work_, header_->SectToStPos(header_->Get_sectDirStart()), block);
  return std::make_unique<TOle2Directory>(block);
}

std::unique_ptr<TDirEntryList> TOle2File::ListDirs(bool withEntries) {
  auto list = std::make_unique<TDirEntryList>();
  std::int64_t s = header_->Get_sectDirStart();
  while (s != kOle2EndOfChain) {
    sectorBuffer_->Load(s);
    for (std::int32_t i = 0; i < kEntriesPerDirSector; ++i) {
      const std::uint8_t* e = sectorBuffer_->Data() + i * kOle2DirEntrySize;
      // Unused entries are listed too. That keeps an entry's index in the list equal to its number
      // in the directory, which the left, right and child links refer to.
      list->Add(std::make_unique<TOneDirEntry>(TOle2Directory::GetName(e), TOle2Directory::GetLeftSid(e),
                                               TOle2Directory::GetRightSid(e), TOle2Directory::GetChildSid(e),
                                               TOle2Directory::GetColor(e), TOle2Directory::GetType(e),
                                               withEntries ? std::make_unique<TOle2Directory>(e) : nullptr));
    }
    s = fat_->GetNextSector(s);
  }
  return list;
}

std::unique_ptr<TOle2Directory> TOle2File::FindDir(const std::u16string& name) {
  std::int64_t s = header_->Get_sectDirStart();
  while (s != kOle2EndOfChain) {
    sectorBuffer_->Load(s);
    for (std::int32_t i = 0; i < kEntriesPerDirSector; ++i) {
      const std::uint8_t* e = sectorBuffer_->Data() + i * kOle2DirEntrySize;
      // Compares without regard to case and ignores the tree, so the first entry of that name at
      // any level wins.
      if (rtl::SameText(TOle2Directory::GetName(e), name)) return std::make_unique<TOle2Directory>(e);
    }
    s = fat_->GetNextSector(s);
  }
  return nullptr;
}

std::unique_ptr<TOle2Directory> TOle2File::FindDirWithPath(const std::u16string& path) {
  if (path.empty()) return nullptr;
  // Asks for full entries, because the one found is moved out of the list before the list is
  // destroyed.
  std::unique_ptr<TDirEntryList> list = ListDirs(true);
  const std::int64_t id = FindPathId(*list, path);
  if (id < 0) return nullptr;
  return std::move(list->GetItemTyped(static_cast<std::int32_t>(id))->Dir);
}

std::vector<std::u16string> TOle2File::ListStreams() {
  std::unique_ptr<TDirEntryList> list = ListDirs(false);
  std::vector<std::u16string> result;
  std::vector<std::pair<std::int64_t, std::u16string>> pending{{0, u""}};
  TDirWalkGuard visited;
  while (!pending.empty()) {
    // An explicit stack yields an entry first, then its left subtree, right subtree and children.
    // Siblings share the prefix, while children get the entry's own path as theirs.
    auto [id, prefix] = std::move(pending.back());
    pending.pop_back();
    TOneDirEntry* e = list->Find(id);
    if (e == nullptr) continue;
    visited.Enter(id);
    std::u16string path = prefix + u'\0' + e->Name;
    if (e->Type == STGTY::Stream) result.push_back(path);
    pending.emplace_back(e->Child, std::move(path));
    pending.emplace_back(e->Right, prefix);
    pending.emplace_back(e->Left, std::move(prefix));
  }
  return result;
}

// Length decides before the letters do, so "Zed" sorts before "Alpha". PrepareForWrite places a
// new entry by this order and GetFirstLevelChild searches by it, so the two must agree.
std::int32_t TOle2File::Less(const std::u16string& a, const std::u16string& b) {
  if (a.size() < b.size()) return -1;
  if (a.size() > b.size()) return 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t x = Char_ToUpperInvariant(a[i]);
    const char16_t y = Char_ToUpperInvariant(b[i]);
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

// Turns an index along the directory chain into a sector number; a chain that ends too early
// raises.
std::int64_t TOle2File::DirSectorOf(std::int64_t chainIndex) {
  std::int64_t s = header_->Get_sectDirStart();
  for (std::int64_t i = 0; i < chainIndex; ++i) {
    if (s == kOle2EndOfChain) XlsMessages::ThrowException(kFileInvalidFile);
    s = fat_->GetNextSector(s);
  }
  if (s == kOle2EndOfChain) XlsMessages::ThrowException(kFileInvalidFile);
  return s;
}

// Searches the binary tree below the root and returns the entry number, or -1. The sector in hand
// is kept with its chain index, so a step to a later directory sector continues from there.
std::int32_t TOle2File::GetFirstLevelChild(const std::u16string& name) {
  std::int64_t heldIndex = 0;
  std::int64_t held = DirSectorOf(0);
  sectorBuffer_->Load(held);
  std::int64_t sid = TOle2Directory::GetChildSid(sectorBuffer_->Data());
  TDirWalkGuard visited;
  while (sid >= 0) {
    const std::int64_t index = sid / kEntriesPerDirSector;
    if (index > heldIndex) {
      for (; heldIndex < index; ++heldIndex) {
        if (held == kOle2EndOfChain) XlsMessages::ThrowException(kFileInvalidFile);
        held = fat_->GetNextSector(held);
      }
      if (held == kOle2EndOfChain) XlsMessages::ThrowException(kFileInvalidFile);
    } else if (index < heldIndex) {
      // The chain links only forward, so an earlier sector means starting again from the first.
      held = DirSectorOf(index);
      heldIndex = index;
    }
    sectorBuffer_->Load(held);
    visited.Enter(sid);
    const std::uint8_t* e = sectorBuffer_->Data() + (sid % kEntriesPerDirSector) * kOle2DirEntrySize;
    const std::int32_t c = Less(name, TOle2Directory::GetName(e));
    if (c == 0) return static_cast<std::int32_t>(sid);
    sid = c < 0 ? TOle2Directory::GetLeftSid(e) : TOle2Directory::GetRightSid(e);
  }
  return -1;
}

}  // namespace tabulon
