#include "engine/package/zip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "engine/core/core_errors.h"
#include "engine/core/hash_comparers.h"
#include "engine/core/tbn_consts.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::int32_t kEndSize = 22;
constexpr std::int32_t kBufferSize = 64 * 1024;
// Raw deflate cannot expand data by more than this factor; larger declared sizes are lies.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

[[noreturn]] void RaiseInvalidZip() { RaiseBaseException(kInvalidZipFile); }

std::int32_t ReadFully(rtl::TStream& s, void* buffer, std::int32_t count) {
  std::int32_t got = 0;
  while (got < count) {
    const std::int32_t n = s.Read(static_cast<std::uint8_t*>(buffer) + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

void WriteFully(rtl::TStream& s, const void* buffer, std::int32_t count) {
  std::int32_t done = 0;
  while (done < count) {
    const std::int32_t n = s.Write(static_cast<const std::uint8_t*>(buffer) + done, count - done);
    if (n <= 0) throw rtl::EWriteError(rtl::msg::kStreamWriteError);
    done += n;
  }
}

std::uint32_t Crc(std::uint32_t crc, const void* data, std::int32_t count) {
  return static_cast<std::uint32_t>(
      crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(std::max<std::int32_t>(count, 0))));
}

// Reading window onto a stored entry. The CRC is checked when the entry has been read through
// from its start.
class TStoredStream : public rtl::TStream {
 public:
  TStoredStream(rtl::TStream& archive, std::int64_t start, std::int64_t size, std::uint32_t crc)
      : archive_(archive), start_(start), size_(size), expected_crc_(crc) {}

  std::int32_t Read(void* buffer, std::int32_t count) override {
    const std::int64_t left = size_ - pos_;
    if (count <= 0 || left <= 0) return 0;
    const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(count, left));
    if (archive_.Position() != start_ + pos_) archive_.Seek(start_ + pos_, rtl::TSeekOrigin::Beginning);
    const std::int32_t n = ReadFully(archive_, buffer, want);
    if (pos_ == crc_pos_) {
      crc_ = Crc(crc_, buffer, n);
      crc_pos_ += n;
      if (crc_pos_ == size_ && crc_ != expected_crc_) RaiseInvalidZip();
    }
    pos_ += n;
    if (n < want) RaiseInvalidZip();  // the archive ends inside the entry
    return n;
  }
  std::int32_t Write(const void*, std::int32_t) override {
    throw rtl::EWriteError(rtl::msg::kStreamWriteError);
  }
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override {
    std::int64_t target = offset;
    if (origin == rtl::TSeekOrigin::Current) target = pos_ + offset;
    if (origin == rtl::TSeekOrigin::End) target = size_ + offset;
    if (target < 0 || target > size_) RaiseBaseException(kReadAfterEnd);
    pos_ = target;
    return pos_;
  }
  std::int64_t GetSize() override { return size_; }

 private:
  rtl::TStream& archive_;
  std::int64_t start_;
  std::int64_t size_;
  std::int64_t pos_ = 0;
  std::uint32_t expected_crc_;
  std::uint32_t crc_ = 0;
  std::int64_t crc_pos_ = 0;
};

// Inflates a deflated entry; never gives more than the declared size.
class TXDecompressStream : public rtl::TStream {
 public:
  TXDecompressStream(rtl::TStream& archive, std::int64_t start, std::uint32_t compressed, std::uint32_t size,
                     std::uint32_t crc)
      : archive_(archive), start_(start), compressed_(compressed), size_(size), expected_crc_(crc) {
    std::memset(&z_, 0, sizeof z_);
    if (inflateInit2(&z_, -15) != Z_OK) throw std::bad_alloc();
  }
  ~TXDecompressStream() override { inflateEnd(&z_); }

  std::int32_t Read(void* buffer, std::int32_t count) override {
    const std::int64_t left = static_cast<std::int64_t>(size_) - out_pos_;
    if (count <= 0 || left <= 0) return 0;
    const auto want = static_cast<uInt>(std::min<std::int64_t>(count, left));
    z_.next_out = static_cast<Bytef*>(buffer);
    z_.avail_out = want;
    while (z_.avail_out > 0) {
      if (z_.avail_in == 0 && in_pos_ < compressed_) {
        if (in_.empty()) in_.resize(kBufferSize);
        const auto chunk =
            static_cast<std::int32_t>(std::min<std::int64_t>(kBufferSize, compressed_ - in_pos_));
        if (archive_.Position() != start_ + in_pos_)
          archive_.Seek(start_ + in_pos_, rtl::TSeekOrigin::Beginning);
        const std::int32_t n = ReadFully(archive_, in_.data(), chunk);
        if (n < chunk) RaiseInvalidZip();
        in_pos_ += n;
        z_.next_in = in_.data();
        z_.avail_in = static_cast<uInt>(n);
      }
      const uInt before = z_.avail_out;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        if (z_.avail_out > 0) RaiseInvalidZip();  // less data than the directory says
        break;
      }
      if (rc != Z_OK && !(rc == Z_BUF_ERROR && z_.avail_out != before)) RaiseInvalidZip();
      if (z_.avail_out == before && z_.avail_in == 0 && in_pos_ >= compressed_) RaiseInvalidZip();
    }
    const auto n = static_cast<std::int32_t>(want - z_.avail_out);
    crc_ = Crc(crc_, buffer, n);
    out_pos_ += n;
    if (out_pos_ == static_cast<std::int64_t>(size_) && crc_ != expected_crc_) RaiseInvalidZip();
    return n;
  }
  std::int32_t Write(const void*, std::int32_t) override {
    throw rtl::EWriteError(rtl::msg::kStreamWriteError);
  }
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override {
    std::int64_t target = offset;
    if (origin == rtl::TSeekOrigin::Current) target = out_pos_ + offset;
    if (origin == rtl::TSeekOrigin::End) target = static_cast<std::int64_t>(size_) + offset;
    if (target < 0 || target > static_cast<std::int64_t>(size_)) RaiseBaseException(kReadAfterEnd);
    if (target < out_pos_) {
      inflateReset(&z_);
      z_.avail_in = 0;
      in_pos_ = 0;
      out_pos_ = 0;
      crc_ = 0;
    }
    std::array<std::uint8_t, 4096> skip{};
    while (out_pos_ < target) {
      const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(skip.size(), target - out_pos_));
      if (Read(skip.data(), n) <= 0) RaiseInvalidZip();
    }
    return out_pos_;
  }
  std::int64_t GetSize() override { return size_; }

 private:
  rtl::TStream& archive_;
  std::int64_t start_;
  std::int64_t compressed_;
  std::uint32_t size_;
  std::uint32_t expected_crc_;
  z_stream z_;
  std::vector<std::uint8_t> in_;
  std::int64_t in_pos_ = 0;
  std::int64_t out_pos_ = 0;
  std::uint32_t crc_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// What goes into the archive, in order

// One step of writing the archive: an entry's local header, stored bytes, a piece of an entry's
// input to deflate, or the end of the entry.
struct TZipJob {
  enum class TKind { Header, Stored, Deflate, End };
  TKind Kind = TKind::Stored;
  std::vector<std::uint8_t> Bytes;
  // Deflate: the previous piece's last 32 KB (none for an entry's first piece).
  std::vector<std::uint8_t> Dictionary;
  bool Last = false;              // Deflate: the entry's last piece
  TZipFileInfo* Entry = nullptr;  // Header, End
  std::int32_t Method = 0;        // Header
  int Level = 0;                  // Deflate
  std::uint32_t Crc = 0;          // End of a stored entry
  std::int64_t Uncompressed = 0;  // End
};

// The deflate state of one thread, kept from piece to piece.
class TPieceDeflater {
 public:
  TPieceDeflater() { std::memset(&z_, 0, sizeof z_); }
  ~TPieceDeflater() {
    if (ready_) deflateEnd(&z_);
  }
  TPieceDeflater(const TPieceDeflater&) = delete;
  TPieceDeflater& operator=(const TPieceDeflater&) = delete;

  // Deflates a piece into out as a run of deflate blocks ending on a byte boundary (full flush) or,
  // for the entry's last piece, with the final block. A piece primed with the 32 KB before it
  // deflates as it would inside one stream up to the flush, so the pieces of an entry joined in
  // order are one valid stream, whichever thread made each.
  void Deflate(const TZipJob& piece, std::vector<std::uint8_t>& out) {
    Prepare(piece.Level);
    if (!piece.Dictionary.empty() && deflateSetDictionary(&z_, piece.Dictionary.data(),
                                                          static_cast<uInt>(piece.Dictionary.size())) != Z_OK)
      throw rtl::EWriteError(rtl::msg::kStreamWriteError);
    // Parts deflate to a fraction of their size: room for a quarter first, doubled when short.
    out.resize(piece.Bytes.size() / 4 + 64);
    z_.next_in = const_cast<Bytef*>(piece.Bytes.data());
    z_.avail_in = static_cast<uInt>(piece.Bytes.size());
    const int flush = piece.Last ? Z_FINISH : Z_FULL_FLUSH;
    std::size_t used = 0;
    for (;;) {
      z_.next_out = out.data() + used;
      z_.avail_out = static_cast<uInt>(out.size() - used);
      const int rc = deflate(&z_, flush);
      if (rc == Z_STREAM_ERROR) throw rtl::EWriteError(rtl::msg::kStreamWriteError);
      used = out.size() - z_.avail_out;
      if (piece.Last ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out > 0) break;
      out.resize(out.size() * 2);
    }
    out.resize(used);
  }

 private:
  void Prepare(int level) {
    if (ready_ && level == level_) {
      deflateReset(&z_);
      return;
    }
    if (ready_) deflateEnd(&z_);
    ready_ = false;
    std::memset(&z_, 0, sizeof z_);
    if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    ready_ = true;
    level_ = level;
  }

  z_stream z_;
  bool ready_ = false;
  int level_ = 0;
};

namespace {

// The processors this process may run on.
std::int32_t AvailableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

// Runs the jobs of the whole archive in order. An entry is deflated in pieces of kChunkSize, each
// primed with the 32 KB before it, so that the pieces can be deflated at the same time: once an
// entry outgrows its first piece, worker threads (one for each processor) take the pieces while the
// caller produces the next ones, and the caller writes what they give back in order. The bytes
// written do not depend on the number of threads; with one processor the caller deflates each piece
// itself. The caller's thread alone writes to the archive.
class TZipSink {
 public:
  TZipSink(rtl::TStream& archive, std::int32_t threads) : archive_(archive), threads_(threads) {
    if (threads_ < 0) threads_ = AvailableProcessors() > 1 ? std::min(AvailableProcessors(), kMaxThreads) : 0;
  }
  ~TZipSink() {
    // Dropped with work queued (a failed save): that work is not wanted any more.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queued_.clear();
    }
    StopWorkers();
  }
  TZipSink(const TZipSink&) = delete;
  TZipSink& operator=(const TZipSink&) = delete;

  void Submit(TZipJob job) {
    auto slot = std::make_unique<TSlot>();
    TSlot& s = *slot;
    s.Job = std::move(job);
    if (s.Job.Kind == TZipJob::TKind::Deflate && workers_.empty() && s.Job.Bytes.size() >= kChunkSize)
      StartWorkers();
    const bool toWorkers = s.Job.Kind == TZipJob::TKind::Deflate && !workers_.empty();
    if (!toWorkers) {
      if (s.Job.Kind == TZipJob::TKind::Deflate) Run(s, own_);
      s.Ready = true;
      // Nothing waits before it: straight to the archive.
      if (pending_.empty()) {
        Write(s);
        return;
      }
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (error_) std::rethrow_exception(error_);
      pending_.push_back(std::move(slot));
      if (toWorkers) {
        s.Queued = true;
        queued_.push_back(&s);
        ++in_flight_;
      }
    }
    if (toWorkers) work_.notify_one();
    WriteReady(false);
  }
  // Stored bytes, written at once while nothing waits before them.
  void Store(const void* buffer, std::int32_t count) {
    if (pending_.empty()) {
      WriteFully(archive_, buffer, count);
      return;
    }
    TZipJob job;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    job.Bytes.assign(p, p + count);
    Submit(std::move(job));
  }
  // Waits for the workers to finish what is queued and writes the rest; afterwards the archive
  // position is the end of everything submitted.
  void Flush() {
    WriteReady(true);
    StopWorkers();
  }
  // A buffer for the next piece of input, from those already deflated when there is one.
  std::vector<std::uint8_t> TakeChunk() {
    std::vector<std::uint8_t> chunk;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      chunk = std::move(spare_.back());
      spare_.pop_back();
    }
    chunk.clear();
    return chunk;
  }

  // Each piece hashes the 32 KB before it again and starts a fresh deflate state: at 256 KB that
  // costs a few percent, and a sheet of a few megabytes still gives every worker pieces.
  static constexpr std::size_t kChunkSize = 256 * 1024;
  static constexpr std::size_t kDictionarySize = 32 * 1024;

 private:
  static constexpr std::int32_t kMaxThreads = 8;

  // A job and, once Ready, what it gives the archive.
  struct TSlot {
    TZipJob Job;
    std::vector<std::uint8_t> Deflated;
    std::uint32_t Crc = 0;  // of a piece's input
    std::size_t Length = 0;
    bool Queued = false;  // given to the workers
    bool Ready = false;
  };

  void StartWorkers() {
    for (std::int32_t i = 0; i < threads_; ++i) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads to be had: those there are do the work
      }
    }
  }

  void StopWorkers() {
    if (workers_.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    stopping_ = false;
  }

  void Work() {
    TPieceDeflater deflater;
    for (;;) {
      TSlot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return !queued_.empty() || stopping_; });
        if (queued_.empty()) return;
        slot = queued_.front();
        queued_.pop_front();
      }
      try {
        Run(*slot, deflater);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->Ready = true;
      }
      done_.notify_one();
    }
  }

  // Deflates a piece; its checksum is taken here too, so that the caller only produces.
  void Run(TSlot& slot, TPieceDeflater& deflater) {
    TZipJob& job = slot.Job;
    slot.Length = job.Bytes.size();
    slot.Crc = Crc(0, job.Bytes.data(), static_cast<std::int32_t>(job.Bytes.size()));
    deflater.Deflate(job, slot.Deflated);
    // Whole pieces come back for the input to follow; a small part's bytes are let go.
    if (job.Bytes.capacity() >= kChunkSize) {
      job.Bytes.clear();
      std::lock_guard<std::mutex> lock(mutex_);
      spare_.push_back(std::move(job.Bytes));
    }
  }

  // Writes the slots that are ready, in order. While more pieces are in flight than the workers
  // have room for (or all of them, when wait), waits for the first.
  void WriteReady(bool all) {
    for (;;) {
      TSlot* first = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto mustWait = [&] { return all ? !pending_.empty() : in_flight_ >= workers_.size() + 2; };
        done_.wait(lock, [&] {
          return error_ != nullptr || (!pending_.empty() && pending_.front()->Ready) || !mustWait();
        });
        if (error_) std::rethrow_exception(error_);
        if (pending_.empty() || !pending_.front()->Ready) return;
        first = pending_.front().get();
      }
      Write(*first);
      std::unique_ptr<TSlot> done;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (first->Queued) --in_flight_;
        done = std::move(pending_.front());
        pending_.pop_front();
      }
    }
  }

  void Write(TSlot& slot) {
    TZipJob& job = slot.Job;
    switch (job.Kind) {
      case TZipJob::TKind::Header:
        method_ = job.Method;
        entry_crc_ = 0;
        job.Entry->Offset = archive_.Position();
        WriteBytes(job.Bytes);
        data_start_ = archive_.Position();
        break;
      case TZipJob::TKind::Stored:
        WriteBytes(job.Bytes);
        break;
      case TZipJob::TKind::Deflate:
        WriteBytes(slot.Deflated);
        entry_crc_ = static_cast<std::uint32_t>(
            crc32_combine(entry_crc_, slot.Crc, static_cast<z_off_t>(slot.Length)));
        break;
      case TZipJob::TKind::End:
        EndEntry(*job.Entry, method_ == 8 ? entry_crc_ : job.Crc, job.Uncompressed);
        break;
    }
  }

  void WriteBytes(const std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty()) WriteFully(archive_, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }

  // The entry's data ends here: its sizes and CRC go into its local header.
  void EndEntry(TZipFileInfo& info, std::uint32_t crc, std::int64_t uncompressed) {
    const std::int64_t here = archive_.Position();
    const std::int64_t compressed = here - data_start_;
    constexpr std::int64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    if (compressed > kMax32 || uncompressed > kMax32 || info.Offset > kMax32) RaiseRangeError();
    info.Crc32 = crc;
    info.CompressedSize = static_cast<std::uint32_t>(compressed);
    info.UncompressedSize = static_cast<std::uint32_t>(uncompressed);
    std::uint8_t patch[12];
    Put32(patch, info.Crc32);
    Put32(patch + 4, info.CompressedSize);
    Put32(patch + 8, info.UncompressedSize);
    archive_.Seek(info.Offset + 14, rtl::TSeekOrigin::Beginning);
    WriteFully(archive_, patch, 12);
    archive_.Seek(here, rtl::TSeekOrigin::Beginning);
  }

  rtl::TStream& archive_;
  std::int32_t threads_;
  std::int64_t data_start_ = 0;
  std::int32_t method_ = 0;
  std::uint32_t entry_crc_ = 0;
  // The caller's own deflate state, for pieces it deflates itself.
  TPieceDeflater own_;

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  // Every job not yet written, in archive order; the slots stay where they are while workers run.
  std::deque<std::unique_ptr<TSlot>> pending_;
  std::deque<TSlot*> queued_;
  std::size_t in_flight_ = 0;
  std::vector<std::vector<std::uint8_t>> spare_;
  bool stopping_ = false;
  std::exception_ptr error_;
};

namespace {

// The stream of the entry being written.
class TEntryWriteStream : public rtl::TStream {
 public:
  explicit TEntryWriteStream(TZipSink& sink) : sink_(sink) {}
  std::int32_t Read(void*, std::int32_t) override { RaiseBaseException(kCantReadCompression); }
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override {
    if (offset != 0 || origin != rtl::TSeekOrigin::Current) RaiseBaseException(kCantSeekCompression);
    return written_;
  }
  std::int64_t GetSize() override { return written_; }
  // Hands on what is still held back.
  virtual void Finish() {}
  std::uint32_t CrcValue() const { return crc_; }
  std::int64_t UnCompressedLength() const { return written_; }

 protected:
  TZipSink& sink_;
  std::int64_t written_ = 0;
  std::uint32_t crc_ = 0;
};

class TStoredWriteStream : public TEntryWriteStream {
 public:
  using TEntryWriteStream::TEntryWriteStream;
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    if (count <= 0) return 0;
    sink_.Store(buffer, count);
    crc_ = Crc(crc_, buffer, count);
    written_ += count;
    return count;
  }
};

// Gathers an entry's input in pieces for the sink to deflate, each with the 32 KB before it.
class TXCompressStream : public TEntryWriteStream {
 public:
  TXCompressStream(TZipSink& sink, int level) : TEntryWriteStream(sink), level_(level) {}

  std::int32_t Write(const void* buffer, std::int32_t count) override {
    if (count <= 0) return 0;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::size_t left = static_cast<std::size_t>(count);
    while (left > 0) {
      // Most parts are small: grow towards a whole piece instead of reserving one for every entry.
      const std::size_t want = std::min(kChunkSize, filling_.size() + left);
      if (filling_.capacity() < want)
        filling_.reserve(std::min(kChunkSize, std::max(want, 2 * filling_.capacity())));
      const std::size_t n = std::min(left, kChunkSize - filling_.size());
      filling_.insert(filling_.end(), p, p + n);
      p += n;
      left -= n;
      if (filling_.size() == kChunkSize) {
        HandOver(false);
        filling_ = sink_.TakeChunk();
      }
    }
    written_ += count;
    return count;
  }
  void Finish() override {
    if (finished_) return;
    finished_ = true;
    // Always a last piece, empty or not: it ends the stream.
    HandOver(true);
  }

 private:
  static constexpr std::size_t kChunkSize = TZipSink::kChunkSize;

  void HandOver(bool last) {
    TZipJob job;
    job.Kind = TZipJob::TKind::Deflate;
    job.Level = level_;
    job.Last = last;
    job.Dictionary = std::move(dictionary_);
    dictionary_.clear();
    if (!last) {
      const std::size_t keep = std::min(filling_.size(), TZipSink::kDictionarySize);
      dictionary_.assign(filling_.end() - static_cast<std::ptrdiff_t>(keep), filling_.end());
    }
    job.Bytes = std::move(filling_);
    filling_.clear();
    sink_.Submit(std::move(job));
  }

  int level_;
  std::vector<std::uint8_t> filling_;
  std::vector<std::uint8_t> dictionary_;
  bool finished_ = false;
};

std::u16string DecodeName(const std::uint8_t* p, std::int32_t n, bool utf8) {
  const std::string_view bytes(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
  if (utf8) return rtl::DecodeBytesLenient(bytes, rtl::kCpUtf8);
  static const int kNamePage = rtl::IsCodePageSupported(437) ? 437 : rtl::kCpAscii;
  return rtl::DecodeBytesLenient(bytes, kNamePage);
}

std::u16string NormalizeName(std::u16string_view name) {
  std::u16string s(name);
  std::replace(s.begin(), s.end(), u'\\', u'/');
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TZipFileList::TZipFileList(bool ignoreCase)
    : names_(ignoreCase
                 ? TuDictionary<std::u16string, TZipFileInfo*>::Comparer(TTbnIStringComparer::Ordinal())
                 : nullptr) {}

void TZipFileList::Add(std::unique_ptr<TZipFileInfo> info) {
  names_.SetItem(info->Name, info.get());
  list_.push_back(std::move(info));
}

void TZipFileList::Clear() {
  names_.Clear();
  list_.clear();
}

TZipFileInfo& TZipFileList::Last() const {
  if (list_.empty()) RaiseBaseException(kInvalidIndex);
  return *list_.back();
}

bool TZipFileList::TryGet(const std::u16string& name, TZipFileInfo*& info) const {
  return names_.TryGetValue(name, info);
}

void DateTimeToDos(rtl::TDateTime value, std::uint16_t& date, std::uint16_t& time) {
  date = 0;
  time = 0;
  if (!std::isfinite(value) || value < -657434.0 || value > 2958466.0) return;
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0, ms = 0;
  rtl::DecodeDate(value, y, m, d);
  if (y < 1980 || y > 2107) return;
  rtl::DecodeTime(value, hh, mm, ss, ms);
  date = static_cast<std::uint16_t>(d + m * 32 + (y - 1980) * 512);
  time = static_cast<std::uint16_t>(ss / 2 + mm * 32 + hh * 2048);
}

rtl::TDateTime DosToDateTime(std::uint16_t date, std::uint16_t time) {
  const int year = std::clamp(date / 512 + 1980, 1980, 9999);
  const int month = std::clamp((date / 32) % 16, 1, 12);
  // A day the month does not have (30 February) is taken as the month's last day.
  const int day = std::clamp(date % 32, 1, rtl::DaysInMonth(year, month));
  const int hour = std::min(time / 2048, 23);
  const int minute = std::min((time / 32) % 64, 59);
  const int second = std::min((time % 32) * 2, 59);
  return rtl::EncodeDateTime(year, month, day, hour, minute, second, 0);
}

// ---------------------------------------------------------------------------------------------
// TZippyReader

TZippyReader::TZippyReader(bool ignoreCase) : files_(ignoreCase) {}

TZippyReader::~TZippyReader() { Close(); }

void TZippyReader::Close() {
  files_.Clear();
  stream_ = nullptr;
  owned_.reset();
  archive_size_ = 0;
}

void TZippyReader::Open(rtl::TStream& stream, bool ownsStream) {
  if (!TryOpen(stream, ownsStream)) RaiseInvalidZip();
}

void TZippyReader::Open(std::unique_ptr<rtl::TStream> stream) { Open(*stream.release(), true); }

bool TZippyReader::TryOpen(rtl::TStream& stream, bool ownsStream) {
  Close();
  stream_ = &stream;
  if (ownsStream) owned_.reset(&stream);
  archive_size_ = stream.Size();
  if (archive_size_ > std::numeric_limits<std::int32_t>::max()) RaiseRangeError();
  bool ok = false;
  try {
    ok = ReadDirectory();
  } catch (const rtl::EReadError&) {
    ok = false;
  }
  if (!ok) files_.Clear();
  return ok;
}

bool TZippyReader::ReadDirectory() {
  const auto size = static_cast<std::int32_t>(archive_size_);
  if (size < kEndSize) return false;
  // The end record, searched from the end: first the last 1,024 bytes, then all a comment may span.
  std::vector<std::uint8_t> tail;
  std::int32_t endPos = -1;
  for (const std::int32_t span : {1024, 0xFFFF + kEndSize}) {
    const std::int32_t len = std::min(size, span);
    tail.resize(static_cast<std::size_t>(len));
    stream_->Seek(size - len, rtl::TSeekOrigin::Beginning);
    if (ReadFully(*stream_, tail.data(), len) != len) return false;
    for (std::int32_t i = len - kEndSize; i >= 0; --i) {
      const std::uint8_t* p = tail.data() + i;
      if (Get32(p) == kEndSig && Get16(p + 20) == len - i - kEndSize) {
        endPos = size - len + i;
        break;
      }
    }
    if (endPos >= 0 || len == size) break;
  }
  if (endPos < 0) return false;
  const std::uint8_t* end = tail.data() + (endPos - (size - static_cast<std::int32_t>(tail.size())));
  const std::int32_t count = Get16(end + 10);
  const std::uint32_t dirOffset = Get32(end + 16);
  if (dirOffset >= static_cast<std::uint32_t>(endPos)) return false;

  // The whole directory in one read: it lies inside the archive, so its size is bounded by it.
  std::vector<std::uint8_t> dir(static_cast<std::size_t>(endPos) - dirOffset);
  stream_->Seek(dirOffset, rtl::TSeekOrigin::Beginning);
  if (ReadFully(*stream_, dir.data(), static_cast<std::int32_t>(dir.size())) !=
      static_cast<std::int32_t>(dir.size()))
    return false;
  files_.Clear();
  std::size_t at = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (dir.size() - at < 46) return false;
    const std::uint8_t* h = dir.data() + at;
    if (Get32(h) != kCentralSig) return false;
    const std::size_t nameLen = Get16(h + 28);
    const std::size_t rest = static_cast<std::size_t>(Get16(h + 30)) + Get16(h + 32);
    if (dir.size() - at - 46 < nameLen + rest) return false;
    auto info = std::make_unique<TZipFileInfo>();
    info->Name =
        NormalizeName(DecodeName(h + 46, static_cast<std::int32_t>(nameLen), (Get16(h + 8) & 0x0800) != 0));
    info->Method = Get16(h + 10);
    info->DateTime = DosToDateTime(Get16(h + 14), Get16(h + 12));
    info->Crc32 = Get32(h + 16);
    info->CompressedSize = Get32(h + 20);
    info->UncompressedSize = Get32(h + 24);
    info->Offset = Get32(h + 42);
    files_.Add(std::move(info));
    at += 46 + nameLen + rest;
  }
  return true;
}

bool TZippyReader::FileExists(std::u16string_view name) const {
  TZipFileInfo* info = nullptr;
  return files_.TryGet(NormalizeName(name), info);
}

std::unique_ptr<rtl::TStream> TZippyReader::GetFile(std::u16string_view name) const {
  TZipFileInfo* info = nullptr;
  if (!files_.TryGet(NormalizeName(name), info)) RaiseBaseException(kKeyNotFound);
  return GetFile(*info);
}

std::unique_ptr<rtl::TStream> TZippyReader::GetFile(const TZipFileInfo& entry) const {
  if (stream_ == nullptr) RaiseInvalidZip();
  std::uint8_t h[30];
  if (entry.Offset + 30 > archive_size_) RaiseBaseException(kInvalidLocalHeader);
  stream_->Seek(entry.Offset, rtl::TSeekOrigin::Beginning);
  if (ReadFully(*stream_, h, 30) != 30 || Get32(h) != kLocalSig) RaiseBaseException(kInvalidLocalHeader);
  const std::int64_t start = entry.Offset + 30 + Get16(h + 26) + Get16(h + 28);
  if (start > archive_size_) RaiseBaseException(kInvalidLocalHeader);
  if (entry.Method != 0 && entry.Method != 8) RaiseBaseException(kCompressionNotSupported);
  // Sizes from the directory are checked against what the archive can hold before anyone reads.
  if (start + entry.CompressedSize > archive_size_) RaiseInvalidZip();
  if (entry.Method == 0) {
    return std::make_unique<TStoredStream>(*stream_, start, entry.CompressedSize, entry.Crc32);
  }
  if (entry.UncompressedSize > (static_cast<std::uint64_t>(entry.CompressedSize) + 1) * kMaxDeflateRatio)
    RaiseInvalidZip();
  return std::make_unique<TXDecompressStream>(*stream_, start, entry.CompressedSize, entry.UncompressedSize,
                                              entry.Crc32);
}

// ---------------------------------------------------------------------------------------------
// TZippyWriter

TZippyWriter::TZippyWriter() : files_(false) {}

TZippyWriter::~TZippyWriter() {
  try {
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot report; callers Close first.
  }
}

void TZippyWriter::CreateZip(rtl::TStream& stream, bool ownsStream) {
  Close();
  stream_ = &stream;
  if (ownsStream) owned_.reset(&stream);
  sink_ = std::make_unique<TZipSink>(stream, deflate_threads_);
}

std::int32_t TZippyWriter::ChooseMethod(std::u16string_view name) {
  if (!name.empty() && name.back() == u'/') return 0;
  static constexpr std::u16string_view kStored[] = {
      u".png", u".jpg", u".jpeg", u".xlsx", u".xlsm", u".xlsb", u".xltx", u".xltm", u".7z", u".rar", u".zip"};
  for (std::u16string_view ext : kStored)
    if (rtl::EndsText(ext, name)) return 0;
  return 8;
}

rtl::TStream& TZippyWriter::Add(std::u16string_view name, std::int32_t method) {
  return Add(name, method, rtl::EncodeDate(1980, 1, 1));
}

rtl::TStream& TZippyWriter::Add(std::u16string_view name, std::int32_t method, rtl::TDateTime dateTime) {
  FinishEntry();
  if (method == -1) method = ChooseMethod(name);
  if (method != 0 && method != 8) RaiseBaseException(kCompressionNotSupported);
  const std::string utf8 = rtl::Utf16ToUtf8(name);
  if (utf8.size() > 0xFFFF) RaiseBaseException(kFileNameTooLong);
  auto info = std::make_unique<TZipFileInfo>();
  info->Name = std::u16string(name);
  info->Method = method;
  info->DateTime = dateTime;
  std::uint16_t date = 0, time = 0;
  DateTimeToDos(dateTime, date, time);
  TZipJob header;
  header.Kind = TZipJob::TKind::Header;
  header.Entry = info.get();
  header.Method = method;
  std::vector<std::uint8_t>& h = header.Bytes;
  h.resize(30 + utf8.size());
  Put32(h.data(), kLocalSig);
  Put16(h.data() + 4, 20);
  Put16(h.data() + 6, 0x0800);
  Put16(h.data() + 8, static_cast<std::uint32_t>(method));
  Put16(h.data() + 10, time);
  Put16(h.data() + 12, date);
  Put16(h.data() + 26, static_cast<std::uint32_t>(utf8.size()));
  std::memcpy(h.data() + 30, utf8.data(), utf8.size());
  files_.Add(std::move(info));
  sink_->Submit(std::move(header));
  if (method == 0) {
    entry_ = std::make_unique<TStoredWriteStream>(*sink_);
  } else {
    entry_ = std::make_unique<TXCompressStream>(*sink_, TTbnConsts::XlsxCompressionLevelZLib());
  }
  return *entry_;
}

void TZippyWriter::FinishEntry() {
  if (entry_ == nullptr) return;
  auto& e = static_cast<TEntryWriteStream&>(*entry_);
  e.Finish();
  TZipJob end;
  end.Kind = TZipJob::TKind::End;
  end.Entry = &files_.Last();
  end.Crc = e.CrcValue();
  end.Uncompressed = e.UnCompressedLength();
  entry_.reset();
  sink_->Submit(std::move(end));
}

void TZippyWriter::Close() {
  if (stream_ == nullptr) return;
  FinishEntry();
  sink_->Flush();
  if (files_.Count() > 0xFFFF) RaiseRangeError();
  const std::int64_t dirStart = stream_->Position();
  std::vector<std::uint8_t> dir;
  for (std::int32_t i = 0; i < files_.Count(); ++i) {
    const TZipFileInfo& f = files_.Item(i);
    const std::string utf8 = rtl::Utf16ToUtf8(f.Name);
    std::uint16_t date = 0, time = 0;
    DateTimeToDos(f.DateTime, date, time);
    const std::size_t at = dir.size();
    dir.resize(at + 46 + utf8.size());
    std::uint8_t* h = dir.data() + at;
    Put32(h, kCentralSig);
    Put16(h + 4, 20);
    Put16(h + 6, 20);
    Put16(h + 8, 0x0800);
    Put16(h + 10, static_cast<std::uint32_t>(f.Method));
    Put16(h + 12, time);
    Put16(h + 14, date);
    Put32(h + 16, f.Crc32);
    Put32(h + 20, f.CompressedSize);
    Put32(h + 24, f.UncompressedSize);
    Put16(h + 28, static_cast<std::uint32_t>(utf8.size()));
    Put32(h + 42, static_cast<std::uint32_t>(f.Offset));
    std::memcpy(h + 46, utf8.data(), utf8.size());
  }
  if (dirStart > std::numeric_limits<std::uint32_t>::max() ||
      dir.size() > std::numeric_limits<std::uint32_t>::max())
    RaiseRangeError();
  std::uint8_t end[kEndSize] = {};
  Put32(end, kEndSig);
  Put16(end + 8, static_cast<std::uint32_t>(files_.Count()));
  Put16(end + 10, static_cast<std::uint32_t>(files_.Count()));
  Put32(end + 12, static_cast<std::uint32_t>(dir.size()));
  Put32(end + 16, static_cast<std::uint32_t>(dirStart));
  if (!dir.empty()) WriteFully(*stream_, dir.data(), static_cast<std::int32_t>(dir.size()));
  WriteFully(*stream_, end, kEndSize);
  files_.Clear();
  stream_ = nullptr;
  sink_.reset();
  owned_.reset();
}

}  // namespace tabulon
