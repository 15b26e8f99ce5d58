#include "engine/drawing/drawing_records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/bit_ops.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_record_split.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_client_data.h"

namespace tabulon {

namespace {

[[noreturn]] void RaiseDrawingFileInvalid() { XlsMessages::ThrowException(XlsErr{4}); }
[[noreturn]] void RaiseEscherLoadError() { XlsMessages::ThrowException(XlsErr{20}); }

// A 0x0866 piece fetched while a header is read repeats the fixed part; CONTINUE records do not.
std::int32_t ContinuationStart(const TxBaseRecord& piece) {
  return piece.Id == kHeaderImageRecordId ? kHeaderImagePrefixSize : 0;
}

// Body bytes left from the position to the end of the piece's chain; negative when the offset lies
// past the piece.
std::int64_t ChainRemaining(const TEscherReadPos& pos) {
  std::int64_t n = std::int64_t{pos.Piece->Get_DataSize()} - pos.Offset;
  if (n < 0) return n;
  for (const TxBaseRecord* p = pos.Piece->Continue.get(); p != nullptr; p = p->Continue.get())
    n += std::max(0, p->Get_DataSize() - ContinuationStart(*p));
  return n;
}

// The product's ClientData and ClientTextbox atoms, which wait for their object records.
class TWaitingClientAtoms final : public IEscherClientRecords {
 public:
  std::unique_ptr<TEscherRecord> Create(const TEscherRecordHeader& header, const TEscherLoadContext& context,
                                        TEscherContainerRecord* parent) override {
    if (header.Id == kEscherClientTextboxId)
      return std::make_unique<TEscherClientTextBoxRecord>(header, context.GroupCache, context.DwgCache,
                                                          parent);
    return std::make_unique<TEscherClientDataRecord>(header, context.GroupCache, context.DwgCache, parent);
  }
};

std::unique_ptr<TEscherContainerRecord> ReadStreamRoot(TEscherReadPos& pos, std::int32_t prefixSize,
                                                       const TEscherLoadContext& context,
                                                       TCoreBaseRecordLoader* loader) {
  if (prefixSize > 0) BitOps::ReadMem(pos.Piece, pos.Offset, nullptr, 0, prefixSize, loader);
  std::array<std::uint8_t, kEscherHeaderSize> bytes{};
  BitOps::ReadMem(pos.Piece, pos.Offset, bytes.data(), 0, kEscherHeaderSize, loader);
  const TEscherRecordHeader header = TEscherRecordHeader::Create(bytes);
  if (header.Size > 0x7FFFFFFFu - kEscherHeaderSize) RaiseEscherLoadError();
  return std::make_unique<TEscherContainerRecord>(header, context.GroupCache, context.DwgCache, nullptr);
}

// Moves to the next record of the stream once the chain is used up; that record must have the
// stream's id and is read behind its prefix.
void FetchPieceIfUsedUp(TEscherReadPos& pos, std::unique_ptr<TxBaseRecord>& fetched, std::int32_t recordId,
                        std::int32_t prefixSize, TCoreBaseRecordLoader& loader) {
  if (ChainRemaining(pos) != 0) return;
  std::unique_ptr<TxBaseRecord> next = loader.LoadxBaseRecord();
  if (next == nullptr || next->Id != recordId) RaiseDrawingFileInvalid();
  fetched = std::move(next);
  pos = {fetched.get(), prefixSize};
}

// Whether the chain holds a byte from the position on; most positions lie inside their piece.
bool ChainHasBytes(const TEscherReadPos& pos) {
  return (pos.Offset >= 0 && pos.Offset < pos.Piece->Get_DataSize()) || ChainRemaining(pos) > 0;
}

// The containers being filled, from the container a reading started at down to the innermost one.
// A drawing is read piece by piece and stops at every ClientData or ClientTextbox atom: the next
// reading goes on where the last one stopped instead of walking down from the root again.
class TOpenContainers {
 public:
  TOpenContainers(TEscherContainerRecord& top, std::int32_t depth) : depth_(depth) {
    open_.reserve(8);
    open_.push_back(&top);
    Sync();
  }

  // Brings the path in line with the tree after others had it (client data was assigned): it
  // ends where the last child is no open container.
  void Sync() {
    // Only reading completes a container: the path can only have lost its last children.
    std::size_t keep = 1;
    while (keep < open_.size() && LastChild(*open_[keep - 1]) == open_[keep]) ++keep;
    open_.resize(keep);
    for (;;) {
      TEscherRecord* last = LastChild(*open_.back());
      if (last == nullptr || !last->IsContainer() || last->Loaded()) return;
      open_.push_back(static_cast<TEscherContainerRecord*>(last));
    }
  }

  // The top container's wait: its last child's, down the path.
  bool WaitingClientKind(std::int32_t& kind) const { return open_.back()->WaitingClientKind(kind); }
  // To the waiting atom: the last child of the top container, or of its completed last child.
  void AssignClientData(std::unique_ptr<TBaseClientData> clientData) {
    TEscherRecord* atom = LastChild(*open_.back());
    while (atom != nullptr && atom->IsContainer())
      atom = LastChild(static_cast<TEscherContainerRecord&>(*atom));
    if (atom == nullptr) RaiseEscherLoadError();
    atom->AssignClientData(std::move(clientData), false);
  }

  // Reads as many records as the chain holds, until the top container is complete or an atom
  // waits for its object record. With carryCutHeader, a header the chain ends in is kept and
  // completed by the next reading: the bytes behind an object record are a chain of their own, and
  // the drawing goes on in the next drawing record.
  void Read(TEscherReadPos& pos, const TEscherLoadContext& context, TCoreBaseRecordLoader* loader,
            bool carryCutHeader = false) {
    if (pos.Piece == nullptr || ChainRemaining(pos) < 0) RaiseDrawingFileInvalid();
    std::int32_t kind = 0;
    // Whether the top container's last child may wait: where the reading starts and where a
    // container ends. After an atom the atom itself is asked, once.
    bool mayWait = true;
    for (;;) {
      TEscherContainerRecord& container = *open_.back();
      if (container.Loaded()) {
        if (open_.size() == 1) return;
        open_.pop_back();
        open_.back()->LoadedDataSize += kEscherHeaderSize + container.TotalDataSize;
        container.AfterCreate();
        mayWait = true;
        continue;
      }
      // A completed ClientData or ClientTextbox atom stops the reading until its object record came.
      if (!ChainHasBytes(pos) || (mayWait && container.WaitingClientKind(kind))) return;
      mayWait = false;
      TEscherRecord* last = LastChild(container);
      if (last == nullptr || last->Loaded()) {
        TEscherRecordHeader header;
        if (!ReadChildHeader(container, pos, loader, carryCutHeader, header)) return;
        last = container.ContainedRecords.Add(CreateEscherRecord(header, context, &container));
      }
      if (last->IsContainer()) {
        open_.push_back(static_cast<TEscherContainerRecord*>(last));
        mayWait = true;
        continue;
      }
      if (last->TotalDataSize > 0 && !ChainHasBytes(pos)) {
        // The body follows in the next record of the stream.
        return;
      }
      TEscherLoader::LoadDataRecord(*last, pos);
      if (last->Loaded()) {
        container.LoadedDataSize += kEscherHeaderSize + last->TotalDataSize;
        last->AfterCreate();
        // A container the atom completed ends first, as above.
        if (!container.Loaded() && last->WaitingClientKind(kind)) return;
      }
    }
  }

 private:
  static TEscherRecord* LastChild(const TEscherContainerRecord& container) {
    const auto children = container.ContainedRecords.Items();
    return children.empty() ? nullptr : children.back().get();
  }

  // False when the chain ended inside the header and carryCutHeader kept its first bytes.
  bool ReadChildHeader(const TEscherContainerRecord& container, TEscherReadPos& pos,
                       TCoreBaseRecordLoader* loader, bool carryCutHeader, TEscherRecordHeader& header) {
    const std::int32_t have = std::exchange(carried_, 0);
    // Most headers lie whole in the piece: read in place, without the straddling walk.
    if (have == 0 && pos.Offset >= 0 && pos.Piece->Get_DataSize() - pos.Offset >= kEscherHeaderSize) {
      header = TEscherRecordHeader::Create(
          std::span<const std::uint8_t>(pos.Piece->Data.data() + pos.Offset, kEscherHeaderSize));
      pos.Offset += kEscherHeaderSize;
    } else {
      std::array<std::uint8_t, kEscherHeaderSize> bytes{};
      std::copy_n(carriedBytes_.begin(), have, bytes.begin());
      std::int32_t want = kEscherHeaderSize - have;
      if (carryCutHeader) {
        const std::int32_t held =
            static_cast<std::int32_t>(std::min<std::int64_t>(want, ChainRemaining(pos)));
        BitOps::ReadMem(pos.Piece, pos.Offset, bytes.data(), have, held, nullptr);
        if (held < want) {
          carried_ = have + held;
          carriedBytes_ = bytes;
          return false;
        }
        want = 0;
      }
      if (want > 0) BitOps::ReadMem(pos.Piece, pos.Offset, bytes.data(), have, want, loader);
      header = TEscherRecordHeader::Create(bytes);
    }
    // The stated size is trusted only within what the parent still has to hold.
    const std::int64_t room =
        std::int64_t{container.TotalDataSize} - container.LoadedDataSize - kEscherHeaderSize;
    if (header.Size > room) RaiseEscherLoadError();
    const std::int32_t depth = depth_ + static_cast<std::int32_t>(open_.size()) - 1;
    if (TEscherLoader::IsContainer(header.Pre) && depth + 1 >= kMaxEscherDepth) RaiseEscherLoadError();
    return true;
  }

  std::vector<TEscherContainerRecord*> open_;
  std::int32_t depth_;
  // The first bytes of a header whose chain ended in it.
  std::array<std::uint8_t, kEscherHeaderSize> carriedBytes_{};
  std::int32_t carried_ = 0;
};

}  // namespace

void TEscherLoader::LoadContainerRecord(TEscherContainerRecord& container, TEscherReadPos& pos,
                                        const TEscherLoadContext& context, TCoreBaseRecordLoader* loader,
                                        std::int32_t depth) {
  TOpenContainers open(container, depth);
  open.Read(pos, context, loader);
}

void TEscherLoader::LoadDataRecord(TEscherRecord& atom, TEscherReadPos& pos) {
  if (atom.TotalDataSize == 0) {
    atom.LoadBiff8(std::span<const std::uint8_t>());
    return;
  }
  const std::int64_t want = std::int64_t{atom.TotalDataSize} - atom.LoadedDataSize;
  if (want > 0 && pos.Offset >= 0 && pos.Piece->Get_DataSize() - pos.Offset >= want) {
    // Most bodies lie whole in the piece being read: handed over at once, the chain not measured.
    atom.LoadPiece(std::span<const std::uint8_t>(pos.Piece->Data)
                       .subspan(static_cast<std::size_t>(pos.Offset), static_cast<std::size_t>(want)));
    pos.Offset += static_cast<std::int32_t>(want);
    return;
  }
  const std::int64_t available = ChainRemaining(pos);
  if (available <= 0) RaiseEscherLoadError();
  std::int64_t count = std::min<std::int64_t>(available, want);
  // Handed over piece by piece, without a copy of its own.
  while (count > 0) {
    if (pos.Offset >= pos.Piece->Get_DataSize()) {
      TxBaseRecord* next = pos.Piece->Continue.get();
      if (next == nullptr) XlsMessages::ThrowException(XlsErr{14});
      pos = {next, ContinuationStart(*next)};
      continue;
    }
    const std::int32_t n =
        static_cast<std::int32_t>(std::min<std::int64_t>(count, pos.Piece->Get_DataSize() - pos.Offset));
    atom.LoadPiece(std::span<const std::uint8_t>(pos.Piece->Data)
                       .subspan(static_cast<std::size_t>(pos.Offset), static_cast<std::size_t>(n)));
    pos.Offset += n;
    count -= n;
  }
}

void TEscherLoader::LoadGroupStream(std::unique_ptr<TEscherContainerRecord>& root, TxBaseRecord& first,
                                    std::int32_t recordId, std::int32_t prefixSize,
                                    const TEscherLoadContext& context, TCoreBaseRecordLoader& loader) {
  if (root != nullptr) RaiseDrawingFileInvalid();
  std::unique_ptr<TxBaseRecord> fetched;
  TEscherReadPos pos{&first, 0};
  root = ReadStreamRoot(pos, prefixSize, context, &loader);
  TOpenContainers open(*root, 0);
  while (!root->Loaded()) {
    FetchPieceIfUsedUp(pos, fetched, recordId, prefixSize, loader);
    open.Read(pos, context, &loader);
  }
}

void TEscherLoader::LoadSheetStream(std::unique_ptr<TEscherContainerRecord>& root,
                                    std::unique_ptr<TxBaseRecord> first, std::int32_t recordId,
                                    std::int32_t prefixSize, const TEscherLoadContext& context,
                                    IDrawingRecordSource& source) {
  if (root != nullptr) RaiseDrawingFileInvalid();
  TWaitingClientAtoms atoms;
  TEscherLoadContext sheetContext = context;
  if (sheetContext.ClientRecords == nullptr) sheetContext.ClientRecords = &atoms;

  std::unique_ptr<TxBaseRecord> fetched;
  TEscherReadPos pos{first.get(), 0};
  root = ReadStreamRoot(pos, prefixSize, sheetContext, &source);
  TOpenContainers open(*root, 0);
  // A text box whose TXO is not where it is due (the drawing goes on, or another record follows):
  // other readers open such files, so the box is kept, with no text.
  const auto keepTextBoxWithoutText = [&](bool drawingGoesOn) {
    std::int32_t kind = 0;
    if (!open.WaitingClientKind(kind) || kind != static_cast<std::int32_t>(TClientType::Txo)) return false;
    if (!drawingGoesOn && source.NextRecordId() == kTxoRecordId) return false;
    std::unique_ptr<TBaseClientData> clientData = source.CreateClientData(kind);
    if (clientData == nullptr) XlsMessages::ThrowException(XlsErr{30});
    open.AssignClientData(std::move(clientData));
    open.Sync();
    return true;
  };
  for (;;) {
    std::int32_t kind = 0;
    const bool waiting = open.WaitingClientKind(kind);
    if (!waiting) {
      if (root->Loaded()) break;
      FetchPieceIfUsedUp(pos, fetched, recordId, prefixSize, source);
      open.Read(pos, sheetContext, &source);
      continue;
    }
    if (keepTextBoxWithoutText(ChainRemaining(pos) != 0)) {
      if (ChainRemaining(pos) != 0) open.Read(pos, sheetContext, &source);
      continue;
    }
    if (ChainRemaining(pos) != 0) RaiseDrawingFileInvalid();
    std::unique_ptr<TBaseRecord> record = source.LoadDrawingRecord();
    if (record == nullptr) RaiseDrawingFileInvalid();
    const std::int32_t id = record->Get_GetId();
    const bool expected = (id == kObjRecordId && kind == static_cast<std::int32_t>(TClientType::Obj)) ||
                          (id == kTxoRecordId && kind == static_cast<std::int32_t>(TClientType::Txo));
    if (!expected) XlsMessages::ThrowException(XlsErr{30});
    std::unique_ptr<TBaseClientData> clientData = source.CreateClientData(kind);
    if (clientData == nullptr) XlsMessages::ThrowException(XlsErr{30});
    source.LoadClientData(*clientData, std::move(record));
    TBaseClientData* assigned = clientData.get();
    open.AssignClientData(std::move(clientData));
    // The client data is another's code: the tree is taken as it left it.
    open.Sync();
    if (assigned->RemainingData != nullptr) {
      // Drawing bytes that went on in CONTINUE records behind the object record.
      TEscherReadPos rest{assigned->RemainingData.get(), 0};
      open.Read(rest, sheetContext, &source, true);
      while (ChainRemaining(rest) > 0 && keepTextBoxWithoutText(true))
        open.Read(rest, sheetContext, &source, true);
      // The next object record is due while these bytes are left: they would be lost.
      if (ChainRemaining(rest) > 0 && open.WaitingClientKind(kind)) RaiseDrawingFileInvalid();
    }
  }
}

}  // namespace tabulon
